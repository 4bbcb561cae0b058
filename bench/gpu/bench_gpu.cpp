// Frame times of the software device against Mesa's llvmpipe drawing the same scenes in the
// same run, at 1, 4 and all threads: geometry-bound (100k and 1M small triangles), fill-bound
// (large triangles at 1024x768 and 2048x1536, opaque and blended), shader-bound (full-screen
// pixel programs of 5, 20 and 60 instructions with two texture reads) and a game-like mix.
// Both sides keep their vertices in vertex buffers and draw into one surface made once; the
// read-back is outside the timed loop (the device's timed frame ends with its Present, which
// draws the frame, llvmpipe's with glFinish). Each benchmark draws a scene on both sides, two
// untimed warm-up frames each and then one frame of each per iteration (either first in turn),
// and reports the device's median frame time over llvmpipe's ("vs_llvmpipe", 1 = as fast; goal at
// most 1 for the geometry scenes and at most 2 for the others), the share of pixels within 3
// levels of llvmpipe's image and the width of the vectors its blocks ran on ("vector_bytes"). "All
// threads" are the cores the process is allowed to run on; each side runs that many threads in
// all, its calling thread among them.
#include "Platform/d3dx/D3DXShader.h"
#include "Platform/gpu/Device3D.h"
#include "Platform/gpu/WideShader.h"
#include "../BenchTiming.h"

#include "Platform/gpu/gl/GlCalls.h"
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

// A vertex as both sides take it in: x and y are pixels of the frame with y growing downwards, z
// is a depth from 0 (near) to 1 (far), and argb holds alpha in its top byte. DeviceSide and
// MesaSide each repack it into a layout of their own, so a new field has to be added in both
// constructors.
struct Vtx
{
    float x, y, z;
    uint32_t argb;
    float u, v;
};

// One draw call over a run of Scene::verts. The vertices form a triangle list, so count has to be
// a multiple of 3: DeviceSide::Draw passes count / 3 as the number of triangles. Passes are drawn
// in the order of the list, which matters as soon as one of them blends.
struct Pass
{
    uint32_t first = 0, count = 0; // vertices
    bool blend = false;
    bool textured = true;
    int program = 0; // instructions of the pixel program; 0: the fixed stages
};

// What one benchmark draws. DeviceSide and MesaSide keep a reference to it rather than a copy, so
// it has to outlive both.
struct Scene
{
    std::string name;
    uint32_t w, h;
    bool geometry = false; // counts against 1x llvmpipe rather than 2x
    std::vector<Vtx> verts;
    std::vector<Pass> passes;
};

// Mixes the bits of x into a repeatable pseudo-random number. It keeps no state, so a scene comes
// out the same on each run and its frame times can be compared between runs. The multiplications
// wrap modulo 2^32, which is well defined for unsigned numbers.
uint32_t Hash(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    return x ^ (x >> 16);
}

// Appends six vertices: the triangles (x0,y0) (x1,y0) (x0,y1) and (x1,y0) (x1,y1) (x0,y1), both
// wound the same way. The two corners on the shared diagonal get the same colour in both
// triangles, so the shading runs on across it. The XOR masks have a zero top byte and leave the
// alpha of c as it is.
void Quad(std::vector<Vtx>& out, float x0, float y0, float x1, float y1, float z, uint32_t c, float u0, float v0,
          float u1, float v1)
{
    out.push_back({x0, y0, z, c, u0, v0});
    out.push_back({x1, y0, z, c ^ 0x00204080u, u1, v0});
    out.push_back({x0, y1, z, c ^ 0x00408020u, u0, v1});
    out.push_back({x1, y0, z, c ^ 0x00204080u, u1, v0});
    out.push_back({x1, y1, z, c, u1, v1});
    out.push_back({x0, y1, z, c ^ 0x00408020u, u0, v1});
}

// A grid of nx * ny quads (two triangles each) over the frame, with depths that vary.
Scene Grid(const char* name, uint32_t w, uint32_t h, int nx, int ny)
{
    Scene s{name, w, h, true, {}, {}};
    // Six vertices a quad: 250 x 200 quads give 300,000 vertices, or 100,000 triangles, and 1000 x
    // 500 quads give a million triangles.
    s.verts.reserve(size_t(nx) * ny * 6);
    float cw = float(w) / float(nx), ch = float(h) / float(ny);
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
        {
            float x0 = float(i) * cw, y0 = float(j) * ch;
            // The product of sine and cosine stays within -1 and 1, so z stays within 0.1 and 0.9,
            // inside the cleared depth of 1.0.
            float z = 0.5f + 0.4f * std::sin(float(i) * 0.1f) * std::cos(float(j) * 0.13f);
            uint32_t c = 0xFF000000u | (uint32_t(i * 7) & 255) << 16 | (uint32_t(j * 5) & 255) << 8 | 0x80;
            float u0 = float(i) / 16.0f, v0 = float(j) / 16.0f;
            // Quads are 1.3 cells wide and high, so each reaches over its right and lower
            // neighbours and the depth test has to choose between them. On a 1024-wide frame with
            // 250 columns a cell is 4.096 pixels wide and its quad about 5.3. The last column and
            // row run past the frame's edge.
            Quad(s.verts, x0, y0, x0 + cw * 1.3f, y0 + ch * 1.3f, z, c, u0, v0, u0 + 0.1f, v0 + 0.1f);
        }
    s.passes.push_back({0, uint32_t(s.verts.size()), false, true, 0});
    return s;
}

// 2,000 large triangles, each about a tenth of the frame across, overlapping many times.
Scene Large(const char* name, uint32_t w, uint32_t h, bool blend)
{
    Scene s{name, w, h, false, {}, {}};
    for (uint32_t i = 0; i < 2000; ++i)
    {
        // The three hashed numbers i * 3, i * 3 + 1 and i * 3 + 2 are used by no other triangle,
        // so x, y and depth vary independently of each other. The centre lies inside the frame,
        // but corners may fall up to r outside it and be cut off.
        float cx = float(Hash(i * 3) % w), cy = float(Hash(i * 3 + 1) % h), r = float(w) * 0.1f;
        float z = float(Hash(i * 3 + 2) % 1000) / 1000.0f;
        // Half alpha (0x80) for the blended scene, full alpha for the opaque one. The XOR with k *
        // 0x3F3F3F below is at most 0x7E7E7E, so it changes the colour from corner to corner but
        // not the alpha.
        uint32_t c = (blend ? 0x80000000u : 0xFF000000u) | (Hash(i) & 0xFFFFFF);
        for (int k = 0; k < 3; ++k)
        {
            // 2.0944 is a third of a turn in radians, which puts the corners evenly on a circle of
            // radius r. For a 1024-wide frame r is 102.4 pixels and a side about 177. The 0.7
            // turns each triangle a little further than the one before.
            float a = float(i) * 0.7f + float(k) * 2.0944f;
            s.verts.push_back({cx + r * std::cos(a), cy + r * std::sin(a), z, c ^ uint32_t(k * 0x3F3F3F),
                               std::cos(a) * 2.0f, std::sin(a) * 2.0f});
        }
    }
    s.passes.push_back({0, uint32_t(s.verts.size()), blend, true, 0});
    return s;
}

// A full-frame quad through a pixel program of `instructions` instructions (two texture reads).
Scene Shaded(const char* name, int instructions)
{
    Scene s{name, 1024, 768, false, {}, {}};
    // The coordinates run to 3 and 2.25, that is 768 x 576 texels of a 256 x 256 texture over 1024
    // x 768 pixels. A texel covers 4/3 of a pixel both ways, so the textures are slightly
    // magnified and repeat across the frame.
    Quad(s.verts, 0, 0, 1024, 768, 0.5f, 0xFF808080u, 0, 0, 3, 2.25f);
    s.passes.push_back({0, 6, false, true, instructions});
    return s;
}

// A frame of a game: 600 objects of 200 small triangles (a quarter blended), then a full-frame
// pass of a 20-instruction pixel program over what they drew.
Scene Mix()
{
    Scene s{"mix", 1024, 768, false, {}, {}};
    for (uint32_t o = 0; o < 600; ++o)
    {
        uint32_t first = uint32_t(s.verts.size());
        // An object is 10 x 10 quads of 6.4 pixels, 64 x 64 in all. With its corner below 960 and
        // 704 it ends at 1024 and 768 at the latest, so no object is cut by the frame's edge.
        float ox = float(Hash(o) % 960), oy = float(Hash(o + 7) % 704);
        float z = float(Hash(o + 13) % 1000) / 1000.0f;
        bool blend = o % 4 == 3;
        uint32_t c = (blend ? 0x90000000u : 0xFF000000u) | (Hash(o + 21) & 0xFFFFFF);
        for (int j = 0; j < 10; ++j)
            for (int i = 0; i < 10; ++i)
                Quad(s.verts, ox + float(i) * 6.4f, oy + float(j) * 6.4f, ox + float(i + 1) * 6.4f,
                     oy + float(j + 1) * 6.4f, z, c, float(i) * 0.1f, float(j) * 0.1f, float(i + 1) * 0.1f,
                     float(j + 1) * 0.1f);
        // One pass an object, so this scene also measures the cost of 600 small draw calls with
        // changes of blend state between them. The blended objects are not sorted by depth; both
        // sides draw them in this same order.
        s.passes.push_back({first, uint32_t(s.verts.size()) - first, blend, true, 0});
    }
    uint32_t first = uint32_t(s.verts.size());
    // Depth 0 is the nearest there is, so this quad passes the less-or-equal test over the objects
    // whatever their depths.
    Quad(s.verts, 0, 0, 1024, 768, 0.0f, 0xFF808080u, 0, 0, 3, 2.25f);
    s.passes.push_back({first, 6, true, true, 20});
    return s;
}

// Two 256x256 textures with their full mip chains (box-filtered), the same on both sides.
struct Texture
{
    std::vector<std::vector<uint32_t>> levels; // ARGB
};

// Red is a ramp shifted by the seed, green a ramp down the rows, and blue alternates in squares of
// 16 texels between 255 and seed * 40. The two seeds therefore give textures that can be told
// apart.
Texture MakeTexture(uint32_t seed)
{
    Texture t;
    std::vector<uint32_t> l0(256 * 256);
    for (uint32_t y = 0; y < 256; ++y)
        for (uint32_t x = 0; x < 256; ++x)
            l0[y * 256 + x] = 0xFF000000u | ((x * 3 + seed) & 255) << 16 | ((y * 5) & 255) << 8 |
                              (((x ^ y) & 16) ? 255u : uint32_t(seed * 40) & 255);
    t.levels.push_back(l0);
    // The last pass makes the 1 x 1 level, after which size / 2 is 0 and the loop ends. OpenGL
    // needs the whole chain: with a mipmapping filter a texture that lacks a level counts as
    // incomplete.
    for (uint32_t size = 128; size >= 1; size /= 2)
    {
        // This reference points into t.levels, and the push_back at the end of the pass may move
        // the levels. It is therefore not read after that call and is taken afresh in each pass.
        const std::vector<uint32_t>& up = t.levels.back();
        std::vector<uint32_t> l(size * size);
        for (uint32_t y = 0; y < size; ++y)
            for (uint32_t x = 0; x < size; ++x)
            {
                // The channels are added up separately because four bytes can reach 1020, which
                // would carry into the next channel of a packed colour.
                uint32_t sum[4] = {};
                for (uint32_t k = 0; k < 4; ++k)
                {
                    // The row length of the level above is size * 2; k / 2 and k % 2 step through
                    // the 2 x 2 block whose top left texel is (2x, 2y).
                    uint32_t c = up[(2 * y + k / 2) * size * 2 + 2 * x + k % 2];
                    for (int b = 0; b < 4; ++b)
                        sum[b] += (c >> (8 * b)) & 255;
                }
                uint32_t c = 0;
                // Adding 2 before the division rounds to the nearest value. The texels 255, 255,
                // 40 and 40 sum to 590, and 592 / 4 gives 148. Four times 255 gives 1022 / 4 =
                // 255, so the result still fits its byte.
                for (int b = 0; b < 4; ++b)
                    c |= ((sum[b] + 2) / 4) << (8 * b);
                l[y * size + x] = c;
            }
        t.levels.push_back(l);
    }
    return t;
}

// Both textures are made at the first call and kept until the program ends, so later benchmarks
// reuse them and the reference stays valid. i has to be 0 or 1.
const Texture& TextureOf(int i)
{
    static const Texture t[2] = {MakeTexture(1), MakeTexture(2)};
    return t[i];
}

// Four rows of four: c0 to c3 of the assembly text and c[0] to c[3] of the GLSL text. Both sides
// pass a count of 4 vectors, not 16 floats.
const float kConstants[16] = {0.9f, 0.8f, 0.7f, 1.0f, 0.1f, 0.2f, 0.3f, 0.5f,
                              0.3f, 0.6f, 0.1f, 0.4f, 0.25f, 0.5f, 0.75f, 0.6f};

// The same pixel program for both sides: two texture reads, arithmetic, the colour output.
void ProgramText(int instructions, std::string& asmText, std::string& glsl)
{
    asmText = "ps_2_0\ndcl v0\ndcl t0.xy\ndcl t1.xy\ndcl_2d s0\ndcl_2d s1\ntexld r0, t0, s0\ntexld r1, t1, s1\n";
    glsl = "#version 120\nuniform sampler2D s0, s1;\nuniform vec4 c[4];\nvoid main() {\n"
           "vec4 r0 = texture2D(s0, gl_TexCoord[0].xy);\nvec4 r1 = texture2D(s1, gl_TexCoord[1].xy);\n"
           "vec4 r2 = gl_Color, r3 = r0, r4 = r1, r5 = r0;\n";
    asmText += "mov r2, v0\n";
    // Four instructions are fixed: the two texld, the mov into r2 and the mov into oC0. A program
    // of 20 thus gets 16 arithmetic steps and one of 5 gets a single step; the dcl lines are not
    // counted.
    int steps = instructions - 4;
    std::string prev = "r2";
    for (int i = 0; i < steps; ++i)
    {
        // The results go round r3, r4 and r5, and each step reads the result of the one before
        // through prev, so the steps form one chain that ends in the output colour. r0, r1 and the
        // constants are only read. Step 0 comes out as "mad r3, r2, r1, c0" and "r3 = r2 * r1 +
        // c[0]".
        static const char* const kTemps[] = {"r3", "r4", "r5"};
        static const char* const kConsts[] = {"c0", "c1", "c2", "c3"};
        static const char* const kGlslConsts[] = {"c[0]", "c[1]", "c[2]", "c[3]"};
        const std::string d = kTemps[i % 3], b = i % 2 ? "r0" : "r1", c = kConsts[i % 4], gc = kGlslConsts[i % 4];
        switch (i % 7)
        {
        case 0:
            asmText += "mad " + d + ", " + prev + ", " + b + ", " + c + "\n";
            glsl += d + " = " + prev + " * " + b + " + " + gc + ";\n";
            break;
        case 1:
            asmText += "mul " + d + ", " + prev + ", " + c + "\n";
            glsl += d + " = " + prev + " * " + gc + ";\n";
            break;
        case 2:
            asmText += "add " + d + ", " + prev + ", -" + c + "\n";
            glsl += d + " = " + prev + " - " + gc + ";\n";
            break;
        case 3:
            asmText += "max " + d + ", " + prev + ", " + c + "\n";
            glsl += d + " = max(" + prev + ", " + gc + ");\n";
            break;
        case 4:
            asmText += "min " + d + ", " + prev + ", " + b + "\n";
            glsl += d + " = min(" + prev + ", " + b + ");\n";
            break;
        case 5:
            // The operands change places: lrp takes the weight first and then the value at weight
            // 1, while mix takes the value at weight 0, the value at weight 1 and the weight last.
            // Both give b + c * (prev - b).
            asmText += "lrp " + d + ", " + c + ", " + prev + ", " + b + "\n";
            glsl += d + " = mix(" + b + ", " + prev + ", " + gc + ");\n";
            break;
        default:
            asmText += "dp3 " + d + ", " + prev + ", " + c + "\n";
            // dp3 writes its one result to all four components, hence the vec4 around the dot
            // product.
            glsl += d + " = vec4(dot(" + prev + ".xyz, " + gc + ".xyz));\n";
            break;
        }
        prev = d;
    }
    asmText += "mov oC0, " + prev + "\n";
    glsl += "gl_FragColor = " + prev + ";\n}\n";
}

// ---------------------------------------------------------------------------------------
// The software device

class DeviceSide
{
public:
    // Builds all that Draw needs, so that no creation or upload falls into a timed frame. The
    // thread count is fixed here for the life of the device.
    DeviceSide(const Scene& s, unsigned threads) : m_S(s)
    {
        Vesk::Gpu::InstallShaderMachine();
        m_D3D = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = s.w;
        pp.BackBufferHeight = s.h;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.Windowed = 1;
        pp.EnableAutoDepthStencil = 1;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        m_D3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &m_Dev);
        m_Dev->SetRasterThreads(threads);
        // The offsets have to match struct V below: 16 bytes of position, 4 of colour and 8 of
        // coordinates, 28 in all. Both texture coordinate sets read the same two floats at offset
        // 20. POSITIONT marks positions already in pixels, which skip the transform.
        const D3DVERTEXELEMENT9 decl[] = {
            {0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0},
            {0, 16, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
            {0, 20, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
            {0, 20, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 1},
            D3DDECL_END,
        };
        m_Dev->CreateVertexDeclaration(decl, &m_Decl);
        struct V
        {
            float x, y, z, rhw;
            uint32_t c;
            float u, v;
        };
        std::vector<V> verts;
        verts.reserve(s.verts.size());
        // An rhw of 1 makes interpolation plain and linear across the screen, as it is on the
        // OpenGL side, where the orthographic projection leaves w at 1.
        for (const Vtx& o : s.verts)
            verts.push_back({o.x, o.y, o.z, 1.0f, o.argb, o.u, o.v});
        m_Dev->CreateVertexBuffer(uint32_t(verts.size() * sizeof(V)), D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &m_VB,
                                  nullptr);
        void* p = nullptr;
        // An offset and a size of 0 lock the whole buffer.
        m_VB->Lock(0, 0, &p, 0);
        std::memcpy(p, verts.data(), verts.size() * sizeof(V));
        m_VB->Unlock();
        m_Stride = sizeof(V);
        for (int t = 0; t < 2; ++t)
        {
            const Texture& src = TextureOf(t);
            m_Dev->CreateTexture(256, 256, uint32_t(src.levels.size()), 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &m_Tex[t],
                                 nullptr);
            for (uint32_t l = 0; l < src.levels.size(); ++l)
            {
                D3DLOCKED_RECT lr;
                m_Tex[t]->LockRect(l, &lr, nullptr, 0);
                uint32_t size = 256u >> l;
                // Rows are copied one at a time because the locked level's Pitch may be larger
                // than size * 4. The texels need no conversion: the packed ARGB of Texture is the
                // layout of D3DFMT_A8R8G8B8.
                for (uint32_t y = 0; y < size; ++y)
                    std::memcpy(static_cast<uint8_t*>(lr.pBits) + size_t(y) * uint32_t(lr.Pitch),
                                &src.levels[l][y * size], size * 4);
                m_Tex[t]->UnlockRect(l);
            }
        }
        // Programs are keyed by their number of instructions, so passes that ask for the same
        // length share one shader.
        for (const Pass& pass : s.passes)
            if (pass.program && !m_Programs.count(pass.program))
            {
                std::string text, glsl;
                ProgramText(pass.program, text, glsl);
                ID3DXBuffer* code = nullptr;
                D3DXAssembleShader(text.c_str(), uint32_t(text.size()), nullptr, nullptr, 0, &code, nullptr);
                IDirect3DPixelShader9* ps = nullptr;
                if (code)
                {
                    m_Dev->CreatePixelShader(static_cast<const uint32_t*>(code->GetBufferPointer()), &ps);
                    code->Release();
                }
                m_Programs[pass.program] = ps;
            }
    }

    // Unbinds the buffer, shader, textures and declaration before releasing them, since a Direct3D
    // device holds on to what is bound to it. The device goes after its resources and the Direct3D
    // object after the device.
    ~DeviceSide()
    {
        m_Dev->SetStreamSource(0, nullptr, 0, 0);
        m_Dev->SetPixelShader(nullptr);
        for (int t = 0; t < 2; ++t)
            m_Dev->SetTexture(uint32_t(t), nullptr);
        m_Dev->SetVertexDeclaration(nullptr);
        for (auto& p : m_Programs)
            if (p.second)
                p.second->Release();
        for (IDirect3DTexture9* t : m_Tex)
            t->Release();
        m_VB->Release();
        m_Decl->Release();
        m_Dev->Release();
        m_D3D->Release();
        Vesk::Gpu::SetShaderMachine(nullptr);
    }

    IDirect3DDevice9* Device() { return m_Dev; }

    // Draws and presents one whole frame. The state set here mirrors MesaSide::Draw line for line:
    // depth test less or equal, no culling, source alpha blending, linear filtering and modulated
    // textures. A state changed on one side only would make the times and images incomparable.
    void Draw()
    {
        IDirect3DDevice9* d = m_Dev;
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        d->SetVertexDeclaration(m_Decl);
        d->SetStreamSource(0, m_VB, 0, m_Stride);
        d->SetRenderState(D3DRS_LIGHTING, 0);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        d->SetRenderState(D3DRS_ZENABLE, 1);
        d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        for (uint32_t s = 0; s < 2; ++s)
        {
            d->SetTexture(s, m_Tex[s]);
            d->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
            d->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
            d->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
        }
        // The passes without a program multiply texture 0 by the vertex colour. Stage 1 is left at
        // its Direct3D default, disabled, so texture 1 is read by the pixel programs alone.
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        d->SetPixelShaderConstantF(0, kConstants, 4);
        for (const Pass& p : m_S.passes)
        {
            d->SetRenderState(D3DRS_ALPHABLENDENABLE, p.blend ? 1 : 0);
            // A null shader selects the fixed stages set up above. Setting it in each pass keeps
            // the program of one pass from leaking into the next, or into the next frame.
            d->SetPixelShader(p.program ? m_Programs[p.program] : nullptr);
            d->DrawPrimitive(D3DPT_TRIANGLELIST, p.first, p.count / 3);
        }
        // The device draws the frame's tiles when it is presented and waits for them, as llvmpipe
        // does at glFinish.
        d->Present(nullptr, nullptr, nullptr, nullptr);
        // Comes before Draw returns, so BenchScene stops its clock only after this call.
        Vesk::Gpu::FinishDeferredDrawing(d);
    }

    std::vector<uint32_t> Frame() { return m_Dev->PresentedFrame(); }

private:
    const Scene& m_S;
    IDirect3D9* m_D3D = nullptr;
    IDirect3DDevice9* m_Dev = nullptr;
    IDirect3DVertexDeclaration9* m_Decl = nullptr;
    IDirect3DVertexBuffer9* m_VB = nullptr;
    uint32_t m_Stride = 0;
    IDirect3DTexture9* m_Tex[2] = {};
    std::map<int, IDirect3DPixelShader9*> m_Programs;
};

// ---------------------------------------------------------------------------------------
// llvmpipe through surfaceless EGL

class MesaSide
{
public:
    // Sets up EGL, the context and the same vertices and textures as DeviceSide. A failed EGL step
    // returns early with m_Ok still false; BenchScene then skips the benchmark, and the destructor
    // tidies up as much as was made.
    MesaSide(const Scene& s, unsigned threads) : m_S(s)
    {
        // llvmpipe's rasteriser threads come on top of the calling thread (which does the vertex
        // work and the binning), while the device's calling thread is one of its `threads`: the
        // same count of threads on both sides is threads - 1 of llvmpipe's, none at one thread
        // (llvmpipe then rasterises on the calling thread).
        setenv("LP_NUM_THREADS", std::to_string(threads - 1).c_str(), 1);
        auto getDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!getDisplay)
            return;
        m_Display = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0, minor = 0;
        if (m_Display == EGL_NO_DISPLAY || !eglInitialize(m_Display, &major, &minor))
            return;
        const EGLint attrs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                EGL_RED_SIZE,     8,               EGL_GREEN_SIZE,      8,
                                EGL_BLUE_SIZE,    8,               EGL_DEPTH_SIZE,      24,
                                EGL_NONE};
        EGLConfig config;
        EGLint count = 0;
        if (!eglChooseConfig(m_Display, attrs, &config, 1, &count) || count == 0 || !eglBindAPI(EGL_OPENGL_API))
            return;
        // The eglBindAPI call above has to come first: EGL creates OpenGL ES contexts until told
        // otherwise.
        m_Context = eglCreateContext(m_Display, config, EGL_NO_CONTEXT, nullptr);
        const EGLint pb[] = {EGL_WIDTH, EGLint(s.w), EGL_HEIGHT, EGLint(s.h), EGL_NONE};
        m_Surface = eglCreatePbufferSurface(m_Display, config, pb);
        if (m_Context == EGL_NO_CONTEXT || m_Surface == EGL_NO_SURFACE ||
            !eglMakeCurrent(m_Display, m_Surface, m_Surface, m_Context))
            return;
        glGenBuffers(1, &m_Buffer);
        glBindBuffer(GL_ARRAY_BUFFER, m_Buffer);
        std::vector<uint8_t> bytes;
        bytes.reserve(s.verts.size() * 24);
        for (const Vtx& v : s.verts)
        {
            // OpenGL samples pixel centres at half-integers, the device at integers.
            float xyz[3] = {v.x + 0.5f, v.y + 0.5f, v.z};
            // OpenGL reads colour bytes in the order red, green, blue, alpha, so the packed value
            // is taken apart: 0xFF112233 becomes 11 22 33 FF. The texels below are turned round in
            // the same way.
            uint8_t rgba[4] = {uint8_t(v.argb >> 16), uint8_t(v.argb >> 8), uint8_t(v.argb), uint8_t(v.argb >> 24)};
            float uv[2] = {v.u, v.v};
            const uint8_t* parts[3] = {reinterpret_cast<const uint8_t*>(xyz), rgba,
                                       reinterpret_cast<const uint8_t*>(uv)};
            // 24 bytes a vertex, with the colour at offset 12 and the coordinates at 16; the
            // pointer calls in Draw repeat these numbers.
            size_t sizes[3] = {12, 4, 8};
            for (int k = 0; k < 3; ++k)
                bytes.insert(bytes.end(), parts[k], parts[k] + sizes[k]);
        }
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes.size()), bytes.data(), GL_STATIC_DRAW);
        glGenTextures(2, m_Tex);
        for (int t = 0; t < 2; ++t)
        {
            glActiveTexture(GLenum(GL_TEXTURE0 + t));
            glBindTexture(GL_TEXTURE_2D, m_Tex[t]);
            const Texture& src = TextureOf(t);
            for (size_t l = 0; l < src.levels.size(); ++l)
            {
                std::vector<uint8_t> rgba;
                for (uint32_t c : src.levels[l])
                {
                    rgba.push_back(uint8_t(c >> 16));
                    rgba.push_back(uint8_t(c >> 8));
                    rgba.push_back(uint8_t(c));
                    rgba.push_back(uint8_t(c >> 24));
                }
                GLsizei size = GLsizei(256u >> l);
                glTexImage2D(GL_TEXTURE_2D, GLint(l), GL_RGBA8, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
            }
            // Repeat is what Direct3D does by default, and DeviceSide sets no address mode. The
            // scenes rely on it, as their coordinates leave the range from 0 to 1.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        }
        glActiveTexture(GL_TEXTURE0);
        for (const Pass& pass : s.passes)
            if (pass.program && !m_Programs.count(pass.program))
                m_Programs[pass.program] = Program(pass.program);
        // Set last, so that it vouches for the context and for the buffer and textures that the
        // destructor deletes.
        m_Ok = true;
    }

    // The OpenGL objects are deleted while their context is still current. The context is then
    // detached from the thread, as EGL would otherwise put off destroying it. After eglTerminate
    // the next MesaSide initialises the display again, with its own LP_NUM_THREADS already set.
    ~MesaSide()
    {
        if (m_Display == EGL_NO_DISPLAY)
            return;
        if (m_Ok)
        {
            glDeleteTextures(2, m_Tex);
            glDeleteBuffers(1, &m_Buffer);
        }
        eglMakeCurrent(m_Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (m_Surface != EGL_NO_SURFACE)
            eglDestroySurface(m_Display, m_Surface);
        if (m_Context != EGL_NO_CONTEXT)
            eglDestroyContext(m_Display, m_Context);
        eglTerminate(m_Display);
    }

    bool Ok() const { return m_Ok; }

    void Draw()
    {
        glViewport(0, 0, GLsizei(m_S.w), GLsizei(m_S.h));
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // Bottom is h and top is 0, so y grows downwards as on the device. Near 0 and far -1 turn
        // z into 2z - 1, which the default depth range maps back to z: a vertex at 0.5 is stored
        // with depth 0.5, as on the device.
        glOrtho(0, m_S.w, m_S.h, 0, 0, -1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_CULL_FACE);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glClearColor(0, 0, 0, 1);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glBindBuffer(GL_ARRAY_BUFFER, m_Buffer);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glVertexPointer(3, GL_FLOAT, 24, reinterpret_cast<const void*>(0));
        glColorPointer(4, GL_UNSIGNED_BYTE, 24, reinterpret_cast<const void*>(12));
        for (int t = 0; t < 2; ++t)
        {
            // Both units take their coordinates from offset 16, as both sets of the device's
            // declaration share one offset.
            glClientActiveTexture(GLenum(GL_TEXTURE0 + t));
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glTexCoordPointer(2, GL_FLOAT, 24, reinterpret_cast<const void*>(16));
        }
        glClientActiveTexture(GL_TEXTURE0);
        // Applies to unit 0, which the constructor left active. Unit 1 stays off for the fixed
        // passes; a GLSL program samples it through its uniform all the same.
        glEnable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        for (const Pass& p : m_S.passes)
        {
            if (p.blend)
                glEnable(GL_BLEND);
            else
                glDisable(GL_BLEND);
            glUseProgram(p.program ? m_Programs[p.program] : 0);
            glDrawArrays(GL_TRIANGLES, GLint(p.first), GLsizei(p.count));
        }
        glUseProgram(0);
        glFinish();
    }

    // Reads the last frame back in the layout BenchScene compares: packed colours, top row first,
    // alpha set to 255. OpenGL hands the rows over from the bottom up, so in a frame 768 high row
    // 0 comes from row 767 of what was read.
    std::vector<uint32_t> Frame()
    {
        std::vector<uint8_t> rgba(size_t(m_S.w) * m_S.h * 4);
        glReadPixels(0, 0, GLsizei(m_S.w), GLsizei(m_S.h), GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        std::vector<uint32_t> out(size_t(m_S.w) * m_S.h);
        for (uint32_t y = 0; y < m_S.h; ++y)
            for (uint32_t x = 0; x < m_S.w; ++x)
            {
                const uint8_t* p = &rgba[(size_t(m_S.h - 1 - y) * m_S.w + x) * 4];
                out[size_t(y) * m_S.w + x] = 0xFF000000u | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
            }
        return out;
    }

private:
    // Links the GLSL text with a vertex shader that repeats the fixed transform (ftransform) and
    // passes the colour and both coordinate sets on, so a programmed pass covers the same pixels
    // as a fixed one.
    GLuint Program(int instructions)
    {
        std::string text, glsl;
        ProgramText(instructions, text, glsl);
        const char* vs = "#version 120\nvoid main() { gl_Position = ftransform(); gl_FrontColor = gl_Color;\n"
                         "gl_TexCoord[0] = gl_MultiTexCoord0; gl_TexCoord[1] = gl_MultiTexCoord1; }\n";
        const char* fs = glsl.c_str();
        GLuint v = glCreateShader(GL_VERTEX_SHADER), f = glCreateShader(GL_FRAGMENT_SHADER);
        glShaderSource(v, 1, &vs, nullptr);
        glShaderSource(f, 1, &fs, nullptr);
        glCompileShader(v);
        glCompileShader(f);
        GLuint p = glCreateProgram();
        glAttachShader(p, v);
        glAttachShader(p, f);
        glLinkProgram(p);
        // glUniform calls act on the program in use, hence the glUseProgram around them. The
        // values stay with the program, so Draw need not set them again. A uniform that the linked
        // program does not use has location -1, which glUniform ignores.
        glUseProgram(p);
        glUniform1i(glGetUniformLocation(p, "s0"), 0);
        glUniform1i(glGetUniformLocation(p, "s1"), 1);
        glUniform4fv(glGetUniformLocation(p, "c"), 4, kConstants);
        glUseProgram(0);
        return p;
    }

    const Scene& m_S;
    bool m_Ok = false;
    EGLDisplay m_Display = EGL_NO_DISPLAY;
    EGLContext m_Context = EGL_NO_CONTEXT;
    EGLSurface m_Surface = EGL_NO_SURFACE;
    GLuint m_Buffer = 0, m_Tex[2] = {};
    std::map<int, GLuint> m_Programs;
};

// ---------------------------------------------------------------------------------------

// The threads this process may run on (its affinity mask), not the machine's cores.
unsigned AllowedCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // If the mask cannot be read, the count falls back to the machine's threads.
    // hardware_concurrency may return 0, and the result must be at least 1 because MesaSide
    // subtracts one from it.
    if (sched_getaffinity(0, sizeof(set), &set) != 0)
        return std::max(1u, std::thread::hardware_concurrency());
    return std::max(1, CPU_COUNT(&set));
}

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Takes a copy because nth_element reorders it. An even count gives the upper of the two middle
// values: 1, 2, 3, 4 gives 3. The vector must not be empty, which BenchScene checks first.
double Median(std::vector<double> v)
{
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// Both sides draw the scene in the one benchmark: each gets two untimed warm-up frames (llvmpipe
// compiles its shaders there, the device sets up its tiles and wide programs), then every
// iteration draws one frame of each side, timed apart, so that both see the same load.
void BenchScene(benchmark::State& state, const Scene* scene, unsigned threads)
{
    DeviceSide dev(*scene, threads);
    // The fast paths must give what the pixel-by-pixel path gives: checked once, untimed.
    dev.Device()->SetDrawPath(Vesk::Gpu::DrawPath::Scalar);
    dev.Draw();
    // Kept as the reference for the whole benchmark: the fast path's first frame and, after the
    // loop, the last timed frame have to equal it bit for bit.
    const std::vector<uint32_t> scalar = dev.Frame();
    dev.Device()->SetDrawPath(Vesk::Gpu::DrawPath::Fast);
    dev.Draw();
    if (dev.Frame() != scalar)
    {
        state.SkipWithError("the fast paths drew other pixels than the scalar path");
        return;
    }
    MesaSide mesa(*scene, threads);
    if (!mesa.Ok())
    {
        state.SkipWithError("Mesa's OpenGL is not available");
        return;
    }
    mesa.Draw(); // as many warm-up frames as the device had
    mesa.Draw();

    std::vector<double> deviceTimes, mesaTimes;
    for (auto _ : state)
    {
        // Either side first in turn, so that neither always finds the caches as the other left them.
        const bool deviceFirst = (deviceTimes.size() & 1) == 0;
        double deviceSeconds = 0;
        // Iteration 0 times the device and then Mesa, iteration 1 Mesa and then the device.
        // deviceTimes grows only after both turns, so its parity, and with it the order, holds for
        // the whole iteration.
        for (int turn = 0; turn < 2; ++turn)
        {
            const auto start = std::chrono::steady_clock::now();
            if ((turn == 0) == deviceFirst)
            {
                dev.Draw();
                deviceSeconds = Seconds(start);
            }
            else
            {
                mesa.Draw();
                mesaTimes.push_back(Seconds(start));
            }
        }
        deviceTimes.push_back(deviceSeconds);
        // Only the device's seconds count as the iteration's time, so the library's reported time
        // and its choice of iteration count follow the device; Mesa's times reach the result
        // through the counters alone.
        state.SetIterationTime(deviceSeconds);
    }
    if (deviceTimes.empty())
        return;
    // Each side's median frame: a frame of either side that the machine's other work held up moves
    // its side's mean, and the ratio with it, but not its median.
    const double seconds = Median(deviceTimes), mesaSeconds = Median(mesaTimes);
    const std::vector<uint32_t> frame = dev.Frame();
    if (frame != scalar)
    {
        state.SkipWithError("a timed frame differs from the first one");
        return;
    }
    const std::vector<uint32_t> other = mesa.Frame();
    // Counts the pixels whose worst colour channel is off by at most 3: 0x80 against 0x83 still
    // agrees, 0x84 does not. Alpha is left out, since MesaSide::Frame fills it in. The share is
    // reported but fails nothing, as two renderers may round differently.
    size_t close = 0;
    for (size_t i = 0; i < frame.size() && i < other.size(); ++i)
    {
        int worst = 0;
        for (int shift : {0, 8, 16})
            worst = std::max(worst, std::abs(int((frame[i] >> shift) & 255) - int((other[i] >> shift) & 255)));
        close += worst <= 3;
    }
    state.counters["fps"] = 1.0 / seconds;
    state.counters["llvmpipe_fps"] = 1.0 / mesaSeconds;
    // kDefaults shows the number as it stands, since it is already a rate; kIs1000 makes its k and
    // M steps of 1000 rather than 1024.
    state.counters["pixels_per_second"] = benchmark::Counter(
        double(scene->w) * scene->h / seconds, benchmark::Counter::kDefaults, benchmark::Counter::kIs1000);
    state.counters["vector_bytes"] = double(Vesk::Gpu::WideVectorBytes());
    state.counters["agreeing_pixels"] = double(close) / double(frame.size());
    // Device time over Mesa time, so smaller is better: 10 ms against 8 ms is 1.25, which misses
    // the goal of a geometry scene and meets that of the others.
    vbench::ReportGoal(state, "vs_llvmpipe", seconds / mesaSeconds, vbench::Goal::AtMost,
                       scene->geometry ? 1.0 : 2.0);
}

} // namespace

int main(int argc, char** argv)
{
    // The benchmarks are registered with pointers to these elements, so the vector has to be
    // complete before the loop below: a later push_back could move the scenes and leave the
    // pointers dangling.
    static std::vector<Scene> scenes;
    scenes.push_back(Grid("geometry_100k", 1024, 768, 250, 200));
    scenes.push_back(Grid("geometry_1m", 1024, 768, 1000, 500));
    scenes.push_back(Large("fill_1024x768", 1024, 768, false));
    scenes.push_back(Large("fill_1024x768_blend", 1024, 768, true));
    scenes.push_back(Large("fill_2048x1536", 2048, 1536, false));
    scenes.push_back(Large("fill_2048x1536_blend", 2048, 1536, true));
    scenes.push_back(Shaded("shader_5", 5));
    scenes.push_back(Shaded("shader_20", 20));
    scenes.push_back(Shaded("shader_60", 60));
    scenes.push_back(Mix());
    const unsigned all = AllowedCores();
    std::vector<unsigned> counts = {1, 4, all};
    // Keeps the counts within the cores allowed: 16 cores give 1, 4 and 16; 4 cores give 1 and 4,
    // without a second 4; 2 cores give 1 and 2, as the 4 is replaced.
    if (all <= 4)
        counts.pop_back();
    if (all < 4)
        counts.back() = all;
    // The reference matters: &s has to be the address of the vector's element, not of a copy that
    // ends with the loop. The names come out as "device/mix/threads:4". UseManualTime goes with
    // the SetIterationTime call in BenchScene.
    for (const Scene& s : scenes)
        for (unsigned t : counts)
            benchmark::RegisterBenchmark(("device/" + s.name + "/threads:" + std::to_string(t)).c_str(), BenchScene,
                                         &s, t)
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
