// The program translator: pairs of assembled programs drawn by the software device and, through
// their translations, by Mesa's OpenGL (llvmpipe through EGL), compared pixel by pixel; the
// cache; the programs it refuses; every program of the demo data compiling on the driver.
#include "Platform/gpu/gl/GlCalls.h"
#include "Platform/gpu/gl/GlBackend.h"
#include "Platform/gpu/gl/GlslTranslator.h"
#include "MesaScene.h"
#include "Platform/d3dx/D3DXShader.h"
#include "Platform/gpu/Device3D.h"
#include "Platform/gpu/tests/ShaderAssembly.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace
{
using Vesk::Gpu::GlslProgram;
using Vesk::Gpu::TranslateToGlsl;

// The size of both pictures. It also sets the half-pixel shift in GlDraw and turns an index into a
// position in Differing, so the device and the OpenGL side must both use it.
constexpr uint32_t kW = 64, kH = 48;
// A channel may differ by this much (rounding of the two drivers' arithmetic and filtering)...
constexpr int kChannelTolerance = 2;
// ...and this share of pixels may differ by more (triangle edges, texel boundaries).
constexpr double kPixelShare = 0.01;

// 48 bytes, with the members at offsets 0, 16 and 32. The same offsets stand in kDecl for the
// device and in GlDraw's attribute setup for OpenGL; a change here has to be made in all three
// places.
struct Vertex
{
    float pos[4];
    float color[4];
    float tex[4];
};

// The vertex layout as the device reads it, one stream with three four-float elements.
const D3DVERTEXELEMENT9 kDecl[] = {
    {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 16, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    {0, 32, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END,
};

// Two triangles over most of the target, one of them tilted in depth, colours and texture
// coordinates varying over both.
std::vector<Vertex> Scene()
{
    // Positions and coordinates off the pixel and texel grids: a pixel centre exactly on a
    // texel edge is a tie each driver may break its own way.
    return {
        {{-0.913f, -0.871f, 0.2f, 1}, {1, 0, 0.2f, 1}, {0.031f, 1.013f, 0.5f, 1}},
        {{-0.927f, 0.889f, 0.2f, 1}, {0, 1, 0.4f, 0.5f}, {0.017f, 0.009f, 0.25f, 1}},
        {{0.883f, 0.907f, 0.8f, 1}, {0.2f, 0.3f, 1, 0}, {2.037f, 0.021f, 1, 1}},
        {{-0.53f, -0.97f, 0.5f, 2}, {0.9f, 0.9f, 0.1f, 1}, {-1.013f, 2.029f, 0, 2}},
        {{1.81f, 1.63f, 0.5f, 2}, {0.1f, 0.6f, 0.6f, 0.3f}, {1.007f, -1.011f, 0.5f, 2}},
        {{1.93f, -1.87f, 0.5f, 2}, {0.5f, 0.2f, 0.9f, 1}, {3.019f, 2.983f, 1, 2}},
    };
}

// A 16x16 texture of tinted cells with a gradient, ARGB.
std::vector<uint32_t> Texels()
{
    std::vector<uint32_t> t;
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
        {
            // Cells are 4x4 texels. At (5, 2) the cell value is (1 ^ 0) & 1 = 1, giving red 230,
            // green 30 + 24 = 54, blue 60 and alpha 255 - 50 = 205. All channels stay within a
            // byte up to x = y = 15, so the shifts below cannot spill into a neighbouring channel.
            uint32_t cell = ((x / 4) ^ (y / 4)) & 1;
            uint32_t r = cell ? 230 : 40 + x * 8, g = 30 + y * 12, b = cell ? 60 : 200, a = 255 - x * 10;
            t.push_back((a << 24) | (r << 16) | (g << 8) | b);
        }
    return t;
}

// The faces of an 8x8 cube texture (+x, -x, +y, -y, +z, -z), each its own tint with a gradient.
std::vector<uint32_t> CubeTexels(int face)
{
    // Red tells the face (40 for the first, 240 for the last), green the column and blue the row,
    // so a swapped face or a turned one changes the picture.
    std::vector<uint32_t> t;
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            t.push_back(0xFF000000u | (uint32_t(40 + 40 * face) << 16) | ((20 + x * 28) << 8) |
                        (20 + y * 28));
    return t;
}

// A 4x4x4 volume texture, its slices in their own tints.
std::vector<uint32_t> VolumeTexels()
{
    // Stored slice by slice, then row by row, so the texel (x, y, z) is at (z * 4 + y) * 4 + x.
    // DeviceDraw copies rows out by this rule and glTexImage3D takes the whole array as it is.
    std::vector<uint32_t> t;
    for (uint32_t z = 0; z < 4; ++z)
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x)
                t.push_back(0xFF000000u | ((30 + z * 70) << 16) | ((20 + x * 60) << 8) | (20 + y * 60));
    return t;
}

// The kind of texture a scene binds to sampler `index` of a pixel program: the kind the
// translation reads it as.
uint8_t KindOf(const std::vector<Vesk::Gpu::GlslSampler>& samplers, uint32_t index)
{
    for (const Vesk::Gpu::GlslSampler& s : samplers)
        if (uint32_t(s.index) == index)
            return s.kind;
    // Samplers the program does not read count as 2D, so DeviceDraw has a texture to bind on each
    // of its stages.
    return Vesk::Gpu::Sh::TEX_2D;
}

// Constants both devices get: floats 0..15, integers 0..3, booleans 0..3.
std::vector<float> Floats()
{
    std::vector<float> c(16 * 4);
    // Gives values from -0.375 to 0.875 in steps of 0.125 that do not follow the register order,
    // so that reading a wrong register or component tends to show. The third value is (14 % 11 -
    // 3) * 0.125 = 0: that is c0.z, the zero the "special values" pair relies on.
    for (size_t i = 0; i < c.size(); ++i)
        c[i] = float(int(i * 7 % 11) - 3) * 0.125f;
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The programs that transform the position by m4x4 with c8 therefore pass it on unchanged.
    std::memcpy(&c[8 * 4], identity, sizeof identity); // c8..c11: an identity matrix
    return c;
}
// Four integer registers of four components. A loop reads them as count, start and step: i0 runs
// three times from 0 by 1. A rep takes the count alone. A defi in a program replaces the register
// for that program.
const int kInts[16] = {3, 0, 1, 0, 2, 1, 2, 0, 0, 0, 0, 0, 4, 2, -1, 0};
const int kBools[4] = {1, 0, 1, 0};
// Bump-environment states of every stage: the matrix (00, 01, 10, 11), luminance scale and offset.
const float kBumpMat[4] = {0.5f, 0.25f, -0.25f, 0.375f};
// Scale first, then offset; DeviceDraw and GlDraw both send them in this order.
const float kBumpLum[2] = {0.75f, 0.125f};

// A text that does not assemble is recorded as a failure with the assembler's messages, and the
// result is empty. Tests that go on to draw check for that, since a device would be given a null
// or empty token stream.
std::vector<uint32_t> Assemble(const std::string& text)
{
    std::string errors;
    std::vector<uint32_t> t = GpuTest::AssembleTokens(text, &errors);
    EXPECT_FALSE(t.empty()) << errors << "\n" << text;
    return t;
}

// Decodes the tokens and translates the decoded program. A decoding failure is returned in the
// same `error` member as a translation failure, so callers have one place to look.
GlslProgram Translate(const std::vector<uint32_t>& tokens)
{
    std::string error;
    auto p = Vesk::Gpu::DecodeShader(tokens.data(), tokens.size(), &error);
    if (!p)
    {
        GlslProgram g;
        g.error = error;
        return g;
    }
    return TranslateToGlsl(*p);
}

// How DeviceDraw draws: on the software device alone or with the OpenGL back-end (its counts
// returned), and whether the 2D samplers read a render target drawn just before (a clear of
// four rectangles) instead of the texture in memory.
struct DeviceOptions
{
    // Doubles as the switch: null draws on the software device, anything else attaches the OpenGL
    // back-end and receives its counts.
    Vesk::Gpu::Gl::BackendCounts* gl = nullptr;
    bool targetTexture = false;
};

// The device's picture of the scene drawn with a pair of programs, ARGB top row first.
std::vector<uint32_t> DeviceDraw(const std::vector<uint32_t>& vs, const std::vector<uint32_t>& ps,
                                 const std::vector<Vesk::Gpu::GlslSampler>& kinds = {}, bool depth = false,
                                 bool projected = false, DeviceOptions options = {})
{
    // Installed for the whole process, not for one device; it is taken out again at the end of
    // this function, after the device is gone.
    Vesk::Gpu::InstallShaderMachine();
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = kW;
    pp.BackBufferHeight = kH;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.Windowed = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.EnableAutoDepthStencil = 1;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    IDirect3DDevice9* dev = nullptr;
    d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &dev);
    // Attached before any texture is made or drawn to, so the target texture's clears below also
    // go through the back-end.
    if (options.gl)
    {
        EXPECT_TRUE(Vesk::Gpu::Gl::UseHeadlessGl(dev));
    }
    IDirect3DVertexShader9* v = nullptr;
    IDirect3DPixelShader9* p = nullptr;
    dev->CreateVertexShader(vs.data(), &v);
    dev->CreatePixelShader(ps.data(), &p);
    IDirect3DVertexDeclaration9* decl = nullptr;
    dev->CreateVertexDeclaration(kDecl, &decl);
    IDirect3DTexture9* tex = nullptr;
    dev->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr);
    D3DLOCKED_RECT lr;
    tex->LockRect(0, &lr, nullptr, 0);
    std::vector<uint32_t> texels = Texels();
    // Copied row by row because the locked pitch may be wider than the 16 * 4 = 64 bytes of a row.
    for (uint32_t y = 0; y < 16; ++y)
        std::memcpy(static_cast<uint8_t*>(lr.pBits) + size_t(y) * uint32_t(lr.Pitch), &texels[y * 16], 64);
    tex->UnlockRect(0);
    if (options.targetTexture)
    {
        // Four rectangles of their own colours, so that a picture upside down shows.
        tex->Release();
        // Replaces the texture in memory by one of the same size and format. A render target has
        // to live in the default pool, so it cannot be locked and filled like the managed one;
        // clears give it its content.
        dev->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &tex, nullptr);
        IDirect3DSurface9 *level = nullptr, *back = nullptr;
        tex->GetSurfaceLevel(0, &level);
        // The current target is kept and set again after the clears. Without that the scene would
        // be drawn into the texture it is meant to read.
        dev->GetRenderTarget(0, &back);
        dev->SetRenderTarget(0, level);
        // The rectangles cover all 16x16 texels and meet at (9, 5), off the middle. Turned upside
        // down, the border between the rows would lie at 11 instead of 5, so a flip shows in the
        // border as well as in the colours.
        const RECT quarters[4] = {{0, 0, 9, 5}, {9, 0, 16, 5}, {0, 5, 9, 16}, {9, 5, 16, 16}};
        const D3DCOLOR colours[4] = {0xFFE03010, 0x8020C040, 0x402050F0, 0xC0F0F020};
        for (int q = 0; q < 4; ++q)
            dev->Clear(1, &quarters[q], D3DCLEAR_TARGET, colours[q], 1.0f, 0);
        dev->SetRenderTarget(0, back);
        level->Release();
        back->Release();
    }
    IDirect3DCubeTexture9* cube = nullptr;
    dev->CreateCubeTexture(8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr);
    for (int f = 0; f < 6; ++f)
    {
        cube->LockRect(D3DCUBEMAP_FACES(f), 0, &lr, nullptr, 0);
        std::vector<uint32_t> face = CubeTexels(f);
        for (uint32_t y = 0; y < 8; ++y)
            std::memcpy(static_cast<uint8_t*>(lr.pBits) + size_t(y) * uint32_t(lr.Pitch), &face[y * 8], 32);
        cube->UnlockRect(D3DCUBEMAP_FACES(f), 0);
    }
    IDirect3DVolumeTexture9* volume = nullptr;
    dev->CreateVolumeTexture(4, 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &volume, nullptr);
    D3DLOCKED_BOX box;
    volume->LockBox(0, &box, 0);
    std::vector<uint32_t> voxels = VolumeTexels();
    // Each row is 4 texels of 4 bytes, 16 in all. For z = 2 and y = 3 the source starts at texel
    // (2 * 4 + 3) * 4 = 44, while the destination follows the slice and row pitches of the lock.
    for (uint32_t z = 0; z < 4; ++z)
        for (uint32_t y = 0; y < 4; ++y)
            std::memcpy(static_cast<uint8_t*>(box.pBits) + size_t(z) * uint32_t(box.SlicePitch) +
                            size_t(y) * uint32_t(box.RowPitch),
                        &voxels[(z * 4 + y) * 4], 16);
    volume->UnlockBox(0);
    for (uint32_t s = 0; s < 8; ++s)
    {
        // The kind comes from the translation of the pixel program, because a sampler that reads a
        // cube or a volume needs that kind of texture bound.
        uint8_t kind = KindOf(kinds, s);
        if (kind == Vesk::Gpu::Sh::TEX_CUBE)
            dev->SetTexture(s, cube);
        else if (kind == Vesk::Gpu::Sh::TEX_VOLUME)
            dev->SetTexture(s, volume);
        else
            dev->SetTexture(s, tex);
        // Point sampling without mip levels leaves no filter arithmetic in which the two sides
        // could differ; GlDraw sets GL_NEAREST for the same textures.
        dev->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        dev->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        dev->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    }
    const D3DTEXTURESTAGESTATETYPE bump[] = {D3DTSS_BUMPENVMAT00,  D3DTSS_BUMPENVMAT01,
                                             D3DTSS_BUMPENVMAT10,  D3DTSS_BUMPENVMAT11,
                                             D3DTSS_BUMPENVLSCALE, D3DTSS_BUMPENVLOFFSET};
    // Must stay in the order of the `bump` array above, as the loop below pairs the two by index.
    const float bumpValues[] = {kBumpMat[0], kBumpMat[1], kBumpMat[2], kBumpMat[3], kBumpLum[0], kBumpLum[1]};
    for (uint32_t s = 0; s < 8; ++s)
        for (int k = 0; k < 6; ++k)
            dev->SetTextureStageState(s, bump[k], std::bit_cast<uint32_t>(bumpValues[k]));
    // The four vertex samplers have their own numbers after D3DVERTEXTEXTURESAMPLER0 and get the
    // 2D texture, the one kind GlDraw binds for vertex programs.
    for (uint32_t s = 0; s < 4; ++s)
    {
        dev->SetTexture(D3DVERTEXTEXTURESAMPLER0 + s, tex);
        dev->SetSamplerState(D3DVERTEXTEXTURESAMPLER0 + s, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        dev->SetSamplerState(D3DVERTEXTEXTURESAMPLER0 + s, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        dev->SetSamplerState(D3DVERTEXTEXTURESAMPLER0 + s, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    }
    // Set for stage 0 alone. GlDraw's pk_TexProj array says the same to the translation, so the
    // two have to change together.
    dev->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, projected ? D3DTTFF_PROJECTED : 0);
    std::vector<float> c = Floats();
    // The vertex program gets all 16 float registers, the pixel program the first 8. GlDraw
    // uploads the same 8 to pk_C; a pixel program that needs more has to define them itself.
    dev->SetVertexShaderConstantF(0, c.data(), 16);
    dev->SetPixelShaderConstantF(0, c.data(), 8);
    dev->SetVertexShaderConstantI(0, kInts, 4);
    dev->SetPixelShaderConstantI(0, kInts, 4);
    dev->SetVertexShaderConstantB(0, kBools, 4);
    dev->SetPixelShaderConstantB(0, kBools, 4);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // With the plain position programs the second triangle lies at depth 0.5 / 2 = 0.25, while the
    // first runs from 0.2 to 0.8. Under the less test the second one is seen only where the first
    // is deeper, so a wrong depth moves the line where they meet.
    dev->SetRenderState(D3DRS_ZENABLE, depth ? 1 : 0);
    dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    dev->SetRenderState(D3DRS_LIGHTING, 0);
    // The clear comes after the target texture has been filled and the back buffer set again. Its
    // colour is the one GlDraw passes to RenderWith, so pixels outside the triangles agree.
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    dev->SetVertexDeclaration(decl);
    dev->SetVertexShader(v);
    dev->SetPixelShader(p);
    std::vector<Vertex> verts = Scene();
    IDirect3DVertexBuffer9* vb = nullptr;
    dev->CreateVertexBuffer(uint32_t(verts.size() * sizeof(Vertex)), D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED,
                            &vb, nullptr);
    void* bytes = nullptr;
    vb->Lock(0, 0, &bytes, 0);
    std::memcpy(bytes, verts.data(), verts.size() * sizeof(Vertex));
    vb->Unlock();
    dev->SetStreamSource(0, vb, 0, sizeof(Vertex));
    dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, uint32_t(verts.size() / 3));
    dev->Present(nullptr, nullptr, nullptr, nullptr);
    std::vector<uint32_t> frame = dev->PresentedFrame();
    // Taken while the device still exists, since the back-end is reached through it.
    if (options.gl)
        *options.gl = Vesk::Gpu::Gl::Counts(dev->DrawBackend());
    // The bindings are cleared before the objects are released, so that the device keeps no
    // reference to them when its own turn comes.
    dev->SetVertexShader(nullptr);
    dev->SetPixelShader(nullptr);
    dev->SetVertexDeclaration(nullptr);
    dev->SetStreamSource(0, nullptr, 0, 0);
    vb->Release();
    for (uint32_t s = 0; s < 8; ++s)
        dev->SetTexture(s, nullptr);
    for (uint32_t s = 0; s < 4; ++s)
        dev->SetTexture(D3DVERTEXTEXTURESAMPLER0 + s, nullptr);
    tex->Release();
    cube->Release();
    volume->Release();
    decl->Release();
    v->Release();
    p->Release();
    dev->Release();
    d3d->Release();
    // Undoes InstallShaderMachine, so that tests running later in this process do not find the
    // machine set.
    Vesk::Gpu::SetShaderMachine(nullptr);
    return frame;
}

// Keeps one Mesa renderer per test. The tests that loop over the pairs draw them all with it, so
// each draw has to clean up after itself.
class GlslDraw : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!m_Mesa.Available())
            GTEST_SKIP() << "no OpenGL context through EGL here: " << m_Mesa.Error();
    }

    // The same scene through the translations of the pair; empty with `log` set when they do
    // not translate, compile or link.
    std::vector<uint32_t> GlDraw(const std::vector<uint32_t>& vsTokens, const std::vector<uint32_t>& psTokens,
                                 std::string& log, bool depth = false, bool projected = false)
    {
        // Both programs are translated before either is checked, so `log` names the errors of both
        // at once.
        GlslProgram vs = Translate(vsTokens), ps = Translate(psTokens);
        if (!vs.Ok() || !ps.Ok())
        {
            log = vs.error + ps.error;
            return {};
        }
        // The callback cannot return a result, and RenderWith hands back a picture either way.
        // This flag lets a pair that did not link come back as an empty vector and not as a
        // picture of the clear colour.
        bool linked = false;
        std::vector<uint32_t> frame = m_Mesa.RenderWith(
            kW, kH, 0xFF000000,
            [&]
            {
                GLuint prog = Vesk::Gpu::Gl::LinkPair(vs.text, ps.text, log);
                if (!prog)
                {
                    // The translated sources follow the driver's log, as its messages refer to
                    // lines in them.
                    log += "\n" + vs.text + "\n" + ps.text;
                    return;
                }
                linked = true;
                glUseProgram(prog);
                std::vector<float> c = Floats();
                // Padded with zeros to 256 registers, since the upload below reads that many from
                // the array; the first 16 are those the device gets.
                c.resize(256 * 4);
                // A uniform that a program does not have gets the location -1, which OpenGL
                // ignores without an error. That is why the whole set can be sent for each pair
                // without asking what it uses.
                glUniform4fv(glGetUniformLocation(prog, "vk_C"), 256, c.data());
                glUniform4fv(glGetUniformLocation(prog, "pk_C"), 8, c.data());
                glUniform4iv(glGetUniformLocation(prog, "vk_I"), 4, kInts);
                glUniform4iv(glGetUniformLocation(prog, "pk_I"), 4, kInts);
                glUniform1iv(glGetUniformLocation(prog, "vk_B"), 4, kBools);
                glUniform1iv(glGetUniformLocation(prog, "pk_B"), 4, kBools);
                std::vector<float> bumpMat, bumpLum;
                for (int st = 0; st < 8; ++st)
                {
                    bumpMat.insert(bumpMat.end(), kBumpMat, kBumpMat + 4);
                    // The uniform is an array of four-component vectors, so the two values of each
                    // stage are filled up with zeros; without them stage 1 would start inside
                    // stage 0's vector.
                    bumpLum.insert(bumpLum.end(), {kBumpLum[0], kBumpLum[1], 0, 0});
                }
                glUniform4fv(glGetUniformLocation(prog, "pk_BumpMat"), 8, bumpMat.data());
                glUniform4fv(glGetUniformLocation(prog, "pk_BumpLum"), 8, bumpLum.data());
                // The first element is set from `projected`; the other seven become zero by the
                // array initialisation.
                const int texProj[8] = {projected ? 1 : 0};
                glUniform1iv(glGetUniformLocation(prog, "pk_TexProj"), 8, texProj);
                // Clip space is 2 wide over 64 pixels, so 1/64 is half a pixel, and 1/48 is half a
                // pixel in height. Direct3D 9 puts pixel centres on whole coordinates and OpenGL
                // on halves; without this shift the edges and texel borders of the two pictures
                // would not line up.
                const float fix[4] = {1.0f / kW, -1.0f / kH, 0, 0};
                glUniform4fv(glGetUniformLocation(prog, "vk_PosFix"), 1, fix);

                GLuint tex = 0;
                glGenTextures(1, &tex);
                std::vector<uint32_t> texels = Texels();
                // Vertex samplers on units 16 and up, after the pixel ones.
                for (const Vesk::Gpu::GlslSampler& s : vs.samplers)
                {
                    // Sampler 0 of the vertex program is read from unit 16 through vk_S0, and
                    // sampler 0 of the pixel program from unit 0 through pk_S0, so the two stages
                    // may use the same numbers.
                    glActiveTexture(GLenum(GL_TEXTURE16 + s.index));
                    glBindTexture(GL_TEXTURE_2D, tex);
                    glUniform1i(glGetUniformLocation(prog, ("vk_S" + std::to_string(s.index)).c_str()),
                                 16 + s.index);
                }
                GLuint cube = 0, volume = 0;
                glGenTextures(1, &cube);
                glGenTextures(1, &volume);
                // Binds a texture of the kind the translation declared for each sampler. The cube
                // and the volume are filled here, when a program reads them, while the 2D texture
                // is just bound and gets its texels after the loop.
                for (const Vesk::Gpu::GlslSampler& s : ps.samplers)
                {
                    glActiveTexture(GLenum(GL_TEXTURE0 + s.index));
                    if (s.kind == Vesk::Gpu::Sh::TEX_CUBE)
                    {
                        glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
                        for (int f = 0; f < 6; ++f)
                        {
                            std::vector<uint32_t> face = CubeTexels(f);
                            // The six face targets are consecutive values in the order of
                            // CubeTexels. GL_BGRA with bytes matches 0xAARRGGBB words as they lie
                            // in little-endian memory: blue, green, red, alpha.
                            glTexImage2D(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f), 0, GL_RGBA8, 8, 8, 0,
                                         GL_BGRA, GL_UNSIGNED_BYTE, face.data());
                        }
                        // Needed, not a refinement: the default minifying filter uses mip levels,
                        // and a texture with level 0 alone would then be incomplete and not give
                        // its texels.
                        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
                        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
                    }
                    else if (s.kind == Vesk::Gpu::Sh::TEX_VOLUME)
                    {
                        glBindTexture(GL_TEXTURE_3D, volume);
                        std::vector<uint32_t> voxels = VolumeTexels();
                        glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, 4, 4, 4, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                                     voxels.data());
                        glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
                        glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
                        // Coordinates of the scene go below 0 and above 1. The device's samplers
                        // are left at their default addressing, which wraps, so the volume has to
                        // repeat here too.
                        for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
                            glTexParameteri(GL_TEXTURE_3D, wrap, GL_REPEAT);
                    }
                    else
                        glBindTexture(GL_TEXTURE_2D, tex);
                    glUniform1i(glGetUniformLocation(prog, ("pk_S" + std::to_string(s.index)).c_str()),
                                 s.index);
                }
                // Reaches `tex` through the unit left active by the last sampler handled. The 2D
                // samplers share this one object, so a single upload serves all the units it is
                // bound to.
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);

                GLuint vao = 0, vbo = 0;
                // A core profile context has no default vertex array, so the attributes below need
                // one of their own.
                glGenVertexArrays(1, &vao);
                glBindVertexArray(vao);
                glGenBuffers(1, &vbo);
                glBindBuffer(GL_ARRAY_BUFFER, vbo);
                std::vector<Vertex> verts = Scene();
                glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(verts.size() * sizeof(Vertex)), verts.data(),
                              GL_STATIC_DRAW);
                // Goes by the inputs the translation reports and not by a fixed list, as the
                // attribute locations are the translator's choice. The usage picks the member of
                // Vertex; anything that is neither colour nor texture coordinate reads the
                // position at offset 0.
                for (const Vesk::Gpu::GlslVertexInput& in : vs.inputs)
                {
                    size_t offset = in.usage == D3DDECLUSAGE_COLOR      ? 16
                                    : in.usage == D3DDECLUSAGE_TEXCOORD ? 32
                                                                        : 0;
                    glVertexAttribPointer(GLuint(in.location), 4, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                                           reinterpret_cast<const void*>(offset));
                    glEnableVertexAttribArray(GLuint(in.location));
                }
                // Set both ways, because the context is used again and would keep the previous
                // pair's setting.
                if (depth)
                    glEnable(GL_DEPTH_TEST);
                else
                    glDisable(GL_DEPTH_TEST);
                glDepthFunc(GL_LESS);
                glDisable(GL_CULL_FACE);
                // The device's front faces turn clockwise on the picture.
                glFrontFace(GL_CW);
                glDrawArrays(GL_TRIANGLES, 0, GLsizei(verts.size()));
                glBindVertexArray(0);
                // The renderer outlives this draw, so what the draw made is deleted before the
                // next pair uses the context.
                glDeleteBuffers(1, &vbo);
                glDeleteVertexArrays(1, &vao);
                glDeleteTextures(1, &tex);
                glDeleteTextures(1, &cube);
                glDeleteTextures(1, &volume);
                glUseProgram(0);
                glDeleteProgram(prog);
            });
        return linked ? frame : std::vector<uint32_t>{};
    }

    // Share of pixels whose channels differ by more than the tolerance; the first such pixel
    // described in `first`.
    static double Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
                            std::string& first)
    {
        size_t bad = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        {
            bool off = false;
            // Goes over blue, green and red. The top byte is left out, as the device's back buffer
            // is X8R8G8B8 and has no alpha to compare.
            for (int sh = 0; sh < 24; sh += 8)
                off |= std::abs(int((a[i] >> sh) & 255) - int((b[i] >> sh) & 255)) > kChannelTolerance;
            // The count goes up for bad pixels alone, since `off` is tested first, and the old
            // value 0 marks the first of them.
            if (off && bad++ == 0)
            {
                char buf[96];
                // The index becomes a column and a row: with a width of 64, pixel 200 is reported
                // as (8, 3).
                std::snprintf(buf, sizeof buf, "(%zu, %zu): software %08X, OpenGL %08X", i % kW, i / kW, a[i],
                              b[i]);
                first = buf;
            }
        }
        // Pictures of different sizes, or empty ones, count as wholly different. A draw that gave
        // nothing therefore fails the comparison with kPixelShare and does not pass for lack of
        // bad pixels. For full pictures the limit is 0.01 * 3072, so up to 30 pixels may be off.
        return a.size() == b.size() && !a.empty() ? double(bad) / double(a.size()) : 1.0;
    }

    GpuOracle::MesaRenderer m_Mesa;
};

// VESK_GLSL_TEST_IMAGES=1 writes both pictures of each pair into the working folder, to look at.
void WritePpm(std::string name, const std::vector<uint32_t>& argb)
{
    // The names of the pairs hold spaces, which become underscores in the file name.
    std::replace(name.begin(), name.end(), ' ', '_');
    std::ofstream f(name, std::ios::binary);
    // Binary PPM: a text header with the size and the largest channel value, then three bytes per
    // pixel. The loop writes red, green and blue from the ARGB word and drops the alpha.
    f << "P6\n" << kW << " " << kH << "\n255\n";
    for (uint32_t c : argb)
        f << char(c >> 16) << char(c >> 8) << char(c);
}

// One vertex and one pixel program, as assembly text, with the states the draw needs. The name
// labels failures and the picture files, so it should be unique and fit for a file name.
struct Pair
{
    const char* name;
    std::string vs, ps;
    bool depth = false;     // depth-tested (less): the second triangle hides the first where nearer
    bool projected = false; // stage 0's coordinates divided by their w (models 1.x)
};

// Passes the position straight through. The second texture set is v2 * c1 + c2 and the second
// colour is v1 reversed, so pixel programs that mix up the two sets or colours give another
// picture.
const std::string kVs11 =
    "vs_1_1\ndcl_position v0\ndcl_color v1\ndcl_texcoord v2\nmov oPos, v0\nmov oD0, v1\n"
    "mov oT0, v2\nmad oT1, v2, c1, c2\nmov oD1, v1.wzyx\n";
// Sends the position through the identity matrix at c8, and the coordinates a second time with x
// and y swapped.
const std::string kVs20 = "vs_2_0\ndcl_position v0\ndcl_color v1\ndcl_texcoord v2\nm4x4 oPos, v0, c8\n"
                          "mov oD0, v1\nmov oT0, v2\nmov oT1, v2.yxzw\n";
// In this model outputs are numbered registers whose meaning is given by their declarations, so
// the translator has to link o2 and o3 to the pixel program's inputs by usage and not by number.
// The second set is scaled by c3 to tell it from the first.
const std::string kVs30 = "vs_3_0\ndcl_position v0\ndcl_color v1\ndcl_texcoord v2\ndcl_position o0\n"
                          "dcl_color o1\ndcl_texcoord0 o2\ndcl_texcoord1 o3\nm4x4 o0, v0, c8\nmov o1, v1\n"
                          "mov o2, v2\nmul o3, v2, c3\n";

// Rows of a 3x3 texture matrix and a direction that vary over the scene, for the cube reads.
const std::string kVsCube =
    "vs_1_1\ndcl_position v0\ndcl_color v1\ndcl_texcoord v2\nmov oPos, v0\nmov oT0, v2\n"
    "add oT1, v1, c4.wwww\nmov oT2, v2.yzxw\nsub oT3, v1.zxyw, c6.yyyy\n";

// Sums what a vertex program passes in all its texture sets and colours, each with its weight,
// brought into the range of a colour.
const std::string kPsSum =
    "ps_2_0\ndef c15, 0.25, 0.5, 0.0, 0.0\ndcl v0\ndcl v1\ndcl t0\ndcl t1\ndcl t2\ndcl t3\ndcl t4\ndcl "
    "t5\ndcl t6\ndcl t7\n"
    "mul r0, t0, c0\nmad r0, t1, c1, r0\nmad r0, t2, c2, r0\nmad r0, t3, c3, r0\n"
    "mad r0, t4, c4, r0\nmad r0, t5, c5, r0\nmad r0, t6, c6, r0\nmad r0, t7, c7, r0\n"
    "mad r0, v0, c1.w, r0\nmad r0, v1, c3.x, r0\nmad_sat r0, r0, c15.x, c15.y\nmov oC0, r0\n";

// The programs drawn on both devices: every family of instruction and modifier at least once.
const Pair kPairs[] = {
    {"ps_1_1 modifiers and shifts", kVs11,
     "ps_1_1\ntex t0\ntexkill t1\nmul_x2 r0, t0, v0\nmad_sat r1, v0_bx2, c1, 1-t0\nsub_d2 r0.rgb, r0, "
     "r1_bias\n"
     "+mov r0.a, v1.b\ncnd r0, r0.a, r0, -r1\n"},
    {"ps_1_1 texture-address forms", kVs11,
     "ps_1_1\ntexcoord t0\ntexm3x2pad t1, t0\ntexm3x2tex t2, t0\ndp3_sat r0, t2, v0\nlrp r0, v1, r0, t2\n"},
    {"ps_1_1 texbem and texreg2ar", kVs11,
     "ps_1_1\ntex t0\ntexbem t1, t0\ntexbeml t2, t0\ntexreg2gb t3, t0\nadd r0, t1, t2\nadd r0, r0, t3\n"},
    {"ps_1_1 reads of a cube", kVsCube,
     "ps_1_1\ntexcoord t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3tex t3, t0\nmov r0, t3\n"},
    {"ps_1_1 reflections in a cube", kVsCube,
     "ps_1_1\ntexcoord t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3vspec t3, t0\nmov r0, t3\n"},
    {"ps_1_1 reflections of a constant eye", kVsCube,
     "ps_1_1\ntexcoord t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3spec t3, t0, c5\nmov r0, t3\n"},
    {"ps_2_0 cube", kVs20,
     "ps_2_0\ndef c7, 0.5, 0.5, 0.5, 0.0\ndcl t0\ndcl_cube s3\nsub r0, t0, c7\ntexld r0, r0, s3\nmov oC0, "
     "r0\n"},
    {"vertex depth", kVs20, "ps_2_0\ndcl v0\nmov oC0, v0\n", true},
    {"depth clipping",
     "vs_2_0\ndcl_position v0\ndcl_color v1\ndcl_texcoord v2\nmov r0, v0\nadd r0.z, v2.x, c4.w\nmov oPos, "
     "r0\n"
     "mov oD0, v1\n",
     "ps_2_0\ndcl v0\nmov oC0, v0\n"},
    {"ps_2_0 depth output", kVs20,
     "ps_2_0\ndcl v0\ndcl t0\nmul r0, t0.x, c1.x\nmov oDepth, r0.x\nmov oC0, v0\n", true},
    {"ps_1_4 texdepth", kVs11, "ps_1_4\ntexcrd r5.rgb, t1\nphase\ntexdepth r5\nmov r0, v0\n", true},
    {"ps_1_1 projected stage", kVs11, "ps_1_1\ntex t0\nmul r0, t0, v0\n", false, true},
    {"ps_1_2 texreg2rgb on a volume", kVs11, "ps_1_2\ntexcoord t0\ntexreg2rgb t3, t0\nmov r0, t3\n"},
    {"ps_2_0 volume", kVs20, "ps_2_0\ndcl t0\ndcl_volume s3\ntexld r0, t0, s3\nmov oC0, r0\n"},
    {"ps_1_4 phases", kVs11,
     "ps_1_4\ndef c7, 0.5, -0.25, 1.0, 0.75\ntexld r0, t0\ntexcrd r1.rgb, t1\nmul r2, r0, c7\ncmp r3, "
     "r2_bias, r0, r1\n"
     "phase\ntexld r4, r1\nlrp r0, c7.w, r4, r3\ncnd r0.rgb, r0, r0, v0\n"},
    {"ps_2_0 arithmetic", kVs20,
     "ps_2_0\ndcl v0\ndcl t0\ndcl t1\ndcl_2d s0\ndef c7, 0.5, 2.0, 0.0, -1.5\ntexld r0, t0, s0\ntexldp r1, "
     "t1, s0\n"
     "rcp r2.x, v0.y\nrsq r2.y, v0.x\nlog r2.z, r0.x\nexp r2.w, c7.w\nmul r2, r2, c7.x\nnrm r3.xyz, t1\n"
     "pow r4.x, v0.x, c7.y\nmin r4.y, r0.y, v0.z\nmax r4.z, r1.z, -v0.w\nfrc r4.w, t0.x\ndp2add r5, t0, t1, "
     "c7.x\n"
     "cmp r6, r0_abs, r2, r4\nlrp r7, v0.w, r6, r3\nmad_sat r0, r7, r5, c0\nmov oC0, r0\n"},
    {"ps_2_0 bias and sincos", kVs20,
     "ps_2_0\ndcl v0\ndcl t0\ndcl_2d s0\ndef c6, 1.0, 0.0, 0.5, 0.25\ntexldb r0, t0, s0\nsub r8, t0.x, "
     "c6.w\ntexkill r8\n"
     "sincos r1.xy, t0.x, c4, c5\nabs r1.zw, c3\nadd r0, r0, r1\nmul_sat r0, r0, v0\nmov oC0, r0\n"},
    // Where GLSL leaves results open the machine's are kept: reciprocals and logarithms of zero,
    // powers of negative bases, comparisons with NaN, the normal of a zero vector. (The zero is
    // the device's c0.z: a literal zero lets the driver fold zero times infinity to zero.)
    {"special values", kVs20,
     "ps_2_0\ndcl t0\ndef c7, 0.0, 1.0, -2.0, 0.5\nrcp r0.x, c0.z\nlog r0.z, c0.z\npow r0.w, c7.z, c7.w\n"
     "mov_sat r6.x, r0.x\nadd_sat r6.y, r0.z, c7.y\nmul r6.z, r0.w, c7.w\nmov r6.w, c7.y\n"
     "mul r1, r0.x, c0.z\nmin r2, r1, t0\nmax r3, r1, t0_abs\nnrm r4.xyz, c0.z\ncmp r5, r4.x, c7.y, c7.x\n"
     "rsq r5.y, c0.z\nmul_sat r5.y, r5.y, c7.w\nmad r5.x, r5.x, c7.w, r5.y\nfrc r2.x, r2.x\nfrc r3.y, r3.y\n"
     "cmp r7, t0.z, r6, c7.yxxy\nlrp r7.x, c7.w, r7.x, r2.x\nlrp r7.y, c7.w, r7.y, r3.y\nlrp r7.z, c7.w, "
     "r7.z, r5.x\n"
     "mov oC0, r7\n"},
    {"vs_1_1 lighting and matrix forms",
     "vs_1_1\ndcl_position v0\ndcl_color v1\ndcl_texcoord v2\nm4x4 oPos, v0, c8\nmad r9, v2, c6, c1\nlit "
     "oT0, r9\n"
     "dst oT1, v1, v2\nexpp oT2, r9.y\nlogp oT3, v2.x\nm3x3 oT4.xyz, v1, c0\nm3x2 oT5.xy, v2, c3\nm4x3 "
     "oT6.xyz, v2, c4\n"
     "m3x4 oT7, v1, c1\nexp oD0.x, v2.y\nlog oD0.y, v2.w\nmov oD0.zw, v1\nmin oD1, v2, v1\nmax oD1.w, v2.y, "
     "v1.z\n",
     kPsSum},
    {"vs_2_0 vector forms",
     "vs_2_0\ndcl_position v0\ndcl_color v1\ndcl_texcoord v2\nm4x4 oPos, v0, c8\ncrs r0.xyz, v1, v2\nmov "
     "oT0, r0\n"
     "sgn oT1, -v2, r1, r2\nabs oT2, c2\nnrm oT3.xyz, v2\nmov r3, v2\nsincos r3.xy, v2.x, c4, c5\nmov oT4, "
     "r3\n"
     "frc r5, v2.xyzx\nmov oT5, r5.wzyx\nsge oT6, v2, v1\nslt oT7, v1, v2\nrsq oD0, v2.x\nrcp oD1, v2.y\n",
     kPsSum},
    {"vs_2_0 flow with aL and address register",
     "vs_2_0\ndcl_position v0\ndcl_color v1\ndcl_texcoord v2\n"
     "defi i4, 3, 1, 2, 0\nm4x4 oPos, v0, c8\nmov r0, c0\nloop aL, i4\nadd r0, r0, c[aL]\nendloop\n"
     "if b0\nmul r0, r0, v1\nelse\nmov r0, v2\nendif\nif b1\nmov r0, c5\nendif\nrep i0\nadd r0, r0, "
     "c1\nendrep\n"
     "mova a0.x, v2.x\nmov r1, c[a0.x + 3]\nsge r2, v2, c2\nslt r3, v1, c4\nmad oD0, r0, c6, r1\nmad oT0, "
     "r2, r3, v2\n"
     "mov oT1, v2\n",
     "ps_2_0\ndcl v0\ndcl t0\ndcl_2d s0\ntexld r0, t0, s0\nmul r0, r0, v0\nadd_sat r0, r0, v0\nmov oC0, "
     "r0\n"},
    {"vs_3_0 texture reads and relative outputs",
     "vs_3_0\ndcl_position v0\ndcl_color v1\ndcl_texcoord v2\ndcl_position o0\ndcl_color o1\ndcl_texcoord0 "
     "o2\n"
     "dcl_texcoord1 o3\ndcl_2d s0\ndefi i0, 2, 2, 1, 0\nm4x4 o0, v0, c8\nmov r1, v2\nmov r1.w, c0.z\n"
     "texldl r0, r1, s0\nmov o1, r0\nloop aL, i0\nmul o[aL], v1, c[aL]\nendloop\n",
     "ps_3_0\ndcl_color v0\ndcl_texcoord0 v1\ndcl_texcoord1 v2\nmad r0, v1, c1, v0\nmad_sat oC0, v2, c2, "
     "r0\n"},
    {"models 3.0 with calls, predicates and gradients", kVs30,
     "ps_3_0\ndcl_color v0\ndcl_texcoord0 v1\ndcl_texcoord1 v2\ndcl vPos.xy\ndcl vFace\ndcl_2d s0\n"
     "defi i0, 4, 0, 1, 0\ndefb b3, true\nmov r0, c0\nsetp_gt p0, v0, c1\n(p0) mov r0, v0\n(!p0.y) add r0.y, "
     "r0.y, c2.y\n"
     "loop aL, i0\nif_lt v1.x, c[aL].x\nadd r0, r0, c4\nbreak_gt r0.x, c5.x\nendif\nendloop\n"
     "call l1\ncallnz l2, b3\ncallnz l2, !b1\nmul r1, vPos.xyxy, c6\nfrc r1, r1\ndsx r2, v1\ndsy r3, v1\n"
     "texldd r4, v1, s0, r2, r3\ntexldl r5, v2, s0\ntexld r6, v1, s0\nmul r0, r0, vFace\n"
     "lrp r0, c7.x, r0, r4\nadd r0, r0, r5\nmad r0, r6, c3, r0\nmad r0, r1, c2, r0\nmov_sat oC0, r0\nret\n"
     "label l1\nadd r0, r0, c2\nret\nlabel l2\nmul r0, r0, c7\nrep i1\nadd r0, r0, c1\nendrep\nret\n"},
};

// Runs each translation in a plain OpenGL context, with uniforms and textures set up by GlDraw,
// and holds it against the software device. The device's own OpenGL back-end has no part in it, so
// a failure here points at the translated text or at GlDraw's setup.
TEST_F(GlslDraw, PairsDrawAsOnTheSoftwareDevice)
{
    for (const Pair& p : kPairs)
    {
        SCOPED_TRACE(p.name);
        std::vector<uint32_t> vs = Assemble(p.vs), ps = Assemble(p.ps);
        ASSERT_FALSE(vs.empty() || ps.empty());
        std::string log;
        std::vector<uint32_t> gl = GlDraw(vs, ps, log, p.depth, p.projected);
        ASSERT_FALSE(gl.empty()) << log;
        // The samplers of the translated pixel program tell DeviceDraw which kind of texture to
        // bind on each stage, so both sides read the same one.
        std::vector<uint32_t> soft = DeviceDraw(vs, ps, Translate(ps).samplers, p.depth, p.projected);
        std::string first;
        double share = Differing(soft, gl, first);
        EXPECT_LE(share, kPixelShare) << "first differing pixel " << first;
        // Any value of the variable turns the pictures on, as only its presence is tested.
        if (std::getenv("VESK_GLSL_TEST_IMAGES"))
        {
            WritePpm(std::string(p.name) + ".soft.ppm", soft);
            WritePpm(std::string(p.name) + ".gl.ppm", gl);
        }
    }
}

// The same pairs drawn by the device with its OpenGL back-end: the programs' constants, samplers,
// inputs and states reach the translations, and every draw is the back-end's own. With the
// textures drawn on the back-end just before, the pairs that read 2D textures show that rows
// stored bottom first are read the right way up.
TEST_F(GlslDraw, PairsDrawThroughTheBackEnd)
{
    // The whole list runs twice: with the 2D texture filled from memory, then with it cleared as a
    // render target.
    for (bool target : {false, true})
        for (const Pair& p : kPairs)
        {
            SCOPED_TRACE(std::string(p.name) + (target ? ", textures drawn on the device" : ""));
            std::vector<uint32_t> vs = Assemble(p.vs), ps = Assemble(p.ps);
            ASSERT_FALSE(vs.empty() || ps.empty());
            const auto kinds = Translate(ps).samplers;
            DeviceOptions soft, gl;
            Vesk::Gpu::Gl::BackendCounts counts;
            // Both devices get the same kind of texture; what sets the two runs apart is the `gl`
            // pointer given next.
            soft.targetTexture = gl.targetTexture = target;
            gl.gl = &counts;
            std::vector<uint32_t> a = DeviceDraw(vs, ps, kinds, p.depth, p.projected, soft);
            std::vector<uint32_t> b = DeviceDraw(vs, ps, kinds, p.depth, p.projected, gl);
            // DeviceDraw makes one draw call, and the picture alone would not show who drew it: a
            // draw left to the rasteriser would match the software picture trivially.
            EXPECT_EQ(counts.drawn, 1u);
            EXPECT_EQ(counts.declined, 0u);
            std::string first;
            EXPECT_LE(Differing(a, b, first), kPixelShare) << "first differing pixel " << first;
            if (std::getenv("VESK_GLSL_TEST_IMAGES"))
            {
                WritePpm(std::string(p.name) + (target ? ".target" : "") + ".soft.ppm", a);
                WritePpm(std::string(p.name) + (target ? ".target" : "") + ".device.ppm", b);
            }
        }
}

// The comparison catches a program that is wrong in one swizzle.
TEST_F(GlslDraw, AWrongSwizzleShows)
{
    const std::string ps =
        "ps_2_0\ndcl v0\ndcl t0\ndcl_2d s0\ntexld r0, t0, s0\nmul r0, r0, v0.%s\nmov oC0, r0\n";
    // The text is a format string whose one conversion is the swizzle, so no other percent sign
    // may stand in it. The two programs differ in nothing but the order of x and z.
    char right[256], wrong[256];
    std::snprintf(right, sizeof right, ps.c_str(), "xyzw");
    std::snprintf(wrong, sizeof wrong, ps.c_str(), "zyxw");
    std::vector<uint32_t> vs = Assemble(kVs20), good = Assemble(right), bad = Assemble(wrong);
    std::string log;
    std::vector<uint32_t> gl = GlDraw(vs, good, log);
    ASSERT_FALSE(gl.empty()) << log;
    std::string first;
    // No sampler kinds are passed, so every stage gets the 2D texture, which is what s0 of this
    // program reads.
    EXPECT_LE(Differing(DeviceDraw(vs, good), gl, first), kPixelShare) << first;
    // The wrong program must differ in more than a fifth of the picture, over 614 of 3072 pixels,
    // far above the 1% that the other tests let pass. That shows the tolerances are not so wide as
    // to hide such a mistake.
    EXPECT_GT(Differing(DeviceDraw(vs, bad), gl, first), 0.2);
}

// The routine l1 calls itself under `if b0`. A refused program must come back without text and
// with a message that gives both the place and the cause, as GLSL functions may not recurse.
TEST(GlslTranslator, ProgramsItCannotTakeGiveTheInstruction)
{
    // A routine that calls itself has no GLSL form.
    std::vector<uint32_t> t = Assemble("vs_3_0\ndcl_position v0\ndcl_position o0\nmov o0, v0\ncall l1\nret\n"
                                       "label l1\nif b0\ncall l1\nendif\nret\n");
    GlslProgram g = Translate(t);
    EXPECT_FALSE(g.Ok());
    EXPECT_TRUE(g.text.empty());
    EXPECT_NE(g.error.find("instruction 5"), std::string::npos) << g.error;
    EXPECT_NE(g.error.find("recursive"), std::string::npos) << g.error;
}

TEST(GlslTranslator, TheInterfaceFollowsTheDeclarations)
{
    GlslProgram vs = Translate(Assemble(kVs30));
    ASSERT_TRUE(vs.Ok()) << vs.error;
    // Position, colour and texture coordinates, in the order the program declares them; the entry
    // at index 1 is thus the colour, at location 1.
    ASSERT_EQ(vs.inputs.size(), 3u);
    EXPECT_EQ(vs.inputs[1].usage, D3DDECLUSAGE_COLOR);
    EXPECT_EQ(vs.inputs[1].location, 1);
    EXPECT_TRUE(vs.inputs[1].declared);
    // Values between the stages are named by usage and index, which is how a pixel program finds
    // them. The position is left out of these names, as the next check shows.
    EXPECT_NE(vs.text.find("out vec4 vk_V_TEXCOORD_1;"), std::string::npos);
    EXPECT_EQ(vs.text.find("out vec4 vk_V_POSITION_0;"), std::string::npos);

    GlslProgram ps =
        Translate(Assemble("ps_3_0\ndcl_texcoord0 v0\ndcl_cube s2\ndcl_volume s3\ntexld r0, v0, s2\n"
                           "texld r1, v0, s3\nadd oC1, r0, r1\nmov oC0, r0\n"));
    ASSERT_TRUE(ps.Ok()) << ps.error;
    // The list holds just the samplers the program declares, so the place in the list is not the
    // sampler number: the first entry is s2.
    ASSERT_EQ(ps.samplers.size(), 2u);
    EXPECT_EQ(ps.samplers[0].index, 2);
    EXPECT_EQ(ps.samplers[0].kind, Vesk::Gpu::Sh::TEX_CUBE);
    EXPECT_EQ(ps.samplers[1].kind, Vesk::Gpu::Sh::TEX_VOLUME);
    EXPECT_NE(ps.text.find("uniform samplerCube pk_S2;"), std::string::npos);
    // The second colour output has to be tied to location 1 in the text, so that oC1 reaches the
    // second render target.
    EXPECT_NE(ps.text.find("layout(location = 1) out vec4 pk_Out1;"), std::string::npos);
}

TEST(GlslCache, TranslatesEachStreamOnce)
{
    // Room for two programs, one fewer than the test puts in.
    Vesk::Gpu::GlslCache cache(2);
    std::vector<uint32_t> a = Assemble(kVs20), b = Assemble(kVs30), c = Assemble(kVs11);
    auto first = cache.Get(a.data(), a.size());
    // Compares the returned handles and not the texts: the second request must give the very same
    // entry, and the count of translations below must stay at one.
    EXPECT_EQ(cache.Get(a.data(), a.size()), first);
    EXPECT_EQ(cache.Translations(), 1u);
    EXPECT_TRUE(first->Ok());
    cache.Get(b.data(), b.size());
    // The third different stream goes over the limit, so an older entry has to make room and the
    // size stays at two.
    cache.Get(c.data(), c.size());
    EXPECT_EQ(cache.Size(), 2u); // bounded
    std::vector<uint32_t> broken = a;
    // Three tokens cut the program off early. The cache must still return an entry, one that
    // carries the error, because its callers read Ok() through the result without a null check.
    broken.resize(3);
    auto bad = cache.Get(broken.data(), broken.size());
    EXPECT_FALSE(bad->Ok());
    EXPECT_FALSE(bad->error.empty());
}

} // namespace
