// Scenes drawn by assembled vertex and pixel programs, compared exactly with the checked-in
// images in tests/data (VESK_UPDATE_GPU_REFERENCES=1 writes them anew; look at them before
// committing them).
#include "Platform/d3dx/D3DXShader.h"
#include "Platform/gpu/Device3D.h"
#include "ReferenceImage.h"
#include "ShaderAssembly.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Drives a Direct3D 9 device through real draw calls and checks what it presents: some scenes
// against stored images, some pixels against colours worked out by hand, one scene against itself
// at two thread settings, and some programs for being refused. The fixture makes a fresh device
// for each test. UseShaders assembles and binds programs, the test sets constants and textures,
// Draw uploads vertices and issues triangles, and a Present must come before the frame is read.
// Matrices are written for row vectors and go through Columns to become shader constants. Objects
// the helpers create are held in m_Keep until TearDown has unbound them.
struct LitVertex
{
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};

// Laid out to match kBumpDecl: position at byte 0, texture coordinates at 12, tangent at 20,
// normal at 32, 44 bytes in all. The bitangent is not stored; kBumpPS builds it from normal and
// tangent.
struct BumpVertex
{
    float x, y, z;
    float u, v;
    float tx, ty, tz;
    float nx, ny, nz;
};

// Position is already in pixels, with rhw as the reciprocal of w, so no vertex program or matrix
// applies. The colour sits at byte 16 and the texture coordinates at 20, as kScreenDecl says.
struct ScreenVertex
{
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};

// The offsets repeat the layout of LitVertex by hand (12 bytes of position, 12 of normal, then the
// coordinates), and Draw takes the stride from the struct. Reordering the struct without changing
// this table would feed wrong data to the shaders without any error.
const D3DVERTEXELEMENT9 kLitDecl[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END,
};

const D3DVERTEXELEMENT9 kBumpDecl[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    {0, 20, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TANGENT, 0},
    {0, 32, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    D3DDECL_END,
};

// POSITIONT marks the vertices as already transformed, which makes the device skip vertex
// processing. It therefore goes with UseShaders(nullptr, ...).
const D3DVERTEXELEMENT9 kScreenDecl[] = {
    {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
    {0, 16, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    {0, 20, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END,
};

// A point is a row multiplied from the left, so translation sits in the last row and in Mul(a, b)
// the transform a acts first.
struct M4
{
    // The zero start matters: Mul adds into a fresh matrix, and Identity and Perspective set only
    // the entries that are not zero.
    float m[4][4] = {};
};

M4 Mul(const M4& a, const M4& b)
{
    M4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

M4 Identity()
{
    M4 m;
    for (int i = 0; i < 4; ++i)
        m.m[i][i] = 1;
    return m;
}

// Left-handed perspective projection for row vectors.
M4 Perspective(float fovY, float aspect, float zn, float zf)
{
    // Entry [2][3] copies view z into w, so the divide by w gives the perspective. Depth runs from
    // 0 at zn to 1 at zf: at z = zn the third component is zn * zf / (zf - zn) minus the same
    // amount, and at z = zf it equals zf, which is also w.
    M4 m;
    float ys = 1.0f / std::tan(fovY * 0.5f);
    m.m[0][0] = ys / aspect;
    m.m[1][1] = ys;
    m.m[2][2] = zf / (zf - zn);
    m.m[2][3] = 1.0f;
    m.m[3][2] = -zn * zf / (zf - zn);
    return m;
}

M4 RotationX(float a)
{
    // With row vectors a positive angle turns +y towards +z: the row (0, 1, 0) becomes (0, cos a,
    // sin a).
    M4 m = Identity();
    m.m[1][1] = std::cos(a);
    m.m[1][2] = std::sin(a);
    m.m[2][1] = -std::sin(a);
    m.m[2][2] = std::cos(a);
    return m;
}

M4 Translation(float x, float y, float z)
{
    M4 m = Identity();
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// The columns of a row-vector matrix, as the four constants m4x4 reads.
std::vector<float> Columns(const M4& m)
{
    // m4x4 takes the dot product of the vertex with each of four registers, so register j must
    // hold column j. Translation thus ends up in the w parts of the first three registers, which
    // is why m3x3, reading only xyz, turns a normal without moving it.
    std::vector<float> c(16);
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            c[size_t(4 * j + i)] = m.m[i][j];
    return c;
}

class ShaderRenderTest : public ::testing::Test
{
protected:
    // The stored images are compared at this size, and some tests read the centre as the literal
    // pixel (80, 60). Changing it means new images and new probe points.
    static constexpr uint32_t kW = 160, kH = 120;

    // The shader machine is installed before the device exists and removed only after the device
    // is gone. The clear at the end gives each test the same starting colour and the farthest
    // depth, so a test drawing a single frame need not clear.
    void SetUp() override
    {
        Vesk::Gpu::InstallShaderMachine();
        m_D3D = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = kW;
        pp.BackBufferHeight = kH;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.Windowed = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.EnableAutoDepthStencil = 1;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        ASSERT_EQ(m_D3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &m_Dev), D3D_OK);
        m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0);
    }

    void TearDown() override
    {
        // Everything is unbound first so that the device's own bindings do not keep objects alive.
        // Only texture stages 0 to 3 are covered: a test that binds a vertex texture has to unbind
        // it itself.
        m_Dev->SetStreamSource(0, nullptr, 0, 0);
        m_Dev->SetIndices(nullptr);
        for (uint32_t s = 0; s < 4; ++s)
            m_Dev->SetTexture(s, nullptr);
        m_Dev->SetVertexDeclaration(nullptr);
        m_Dev->SetVertexShader(nullptr);
        m_Dev->SetPixelShader(nullptr);
        for (auto it = m_Keep.rbegin(); it != m_Keep.rend(); ++it)
            (*it)->Release();
        // A count of zero shows that nothing still refers to the device. A surface, state block or
        // texture that a test forgot to release would typically hold such a reference and fail the
        // test here.
        EXPECT_EQ(m_Dev->Release(), 0u);
        m_D3D->Release();
        Vesk::Gpu::SetShaderMachine(nullptr);
    }

    // Returns an empty list on a syntax error, after recording the assembler's message. EXPECT is
    // used because gtest's fatal assertions work only in functions returning void, so callers
    // check for the empty list themselves.
    std::vector<uint32_t> Assemble(const char* text)
    {
        std::string errors;
        std::vector<uint32_t> tokens = GpuTest::AssembleTokens(text, &errors);
        EXPECT_FALSE(tokens.empty()) << errors;
        return tokens;
    }

    // Only vs may be null, which selects the fixed vertex stage. Each call creates new shader
    // objects, even for text used before, and replaces both bindings; a test that wants the fixed
    // pixel stages must therefore bind its vertex program without this helper.
    void UseShaders(const char* vs, const char* ps)
    {
        if (vs)
        {
            IDirect3DVertexShader9* v = nullptr;
            std::vector<uint32_t> t = Assemble(vs);
            ASSERT_FALSE(t.empty());
            ASSERT_EQ(m_Dev->CreateVertexShader(t.data(), &v), D3D_OK);
            m_Dev->SetVertexShader(v);
            m_Keep.push_back(v);
        }
        else
            m_Dev->SetVertexShader(nullptr);
        IDirect3DPixelShader9* p = nullptr;
        std::vector<uint32_t> t = Assemble(ps);
        ASSERT_FALSE(t.empty());
        ASSERT_EQ(m_Dev->CreatePixelShader(t.data(), &p), D3D_OK);
        m_Dev->SetPixelShader(p);
        m_Keep.push_back(p);
    }

    // Creates a declaration and a buffer for this one draw and leaves them bound. V supplies the
    // stride, so declElems may describe fewer fields than V has, but each offset must fit V. The
    // vertices form a plain triangle list: six make two triangles, and a remainder below three is
    // not drawn.
    template <class V> void Draw(const D3DVERTEXELEMENT9* declElems, const std::vector<V>& verts)
    {
        IDirect3DVertexDeclaration9* decl = nullptr;
        ASSERT_EQ(m_Dev->CreateVertexDeclaration(declElems, &decl), D3D_OK);
        m_Keep.push_back(decl);
        IDirect3DVertexBuffer9* vb = nullptr;
        ASSERT_EQ(m_Dev->CreateVertexBuffer(uint32_t(verts.size() * sizeof(V)), D3DUSAGE_WRITEONLY, 0,
                                            D3DPOOL_MANAGED, &vb, nullptr),
                  D3D_OK);
        m_Keep.push_back(vb);
        void* p = nullptr;
        vb->Lock(0, 0, &p, 0);
        std::memcpy(p, verts.data(), verts.size() * sizeof(V));
        vb->Unlock();
        m_Dev->SetVertexDeclaration(decl);
        m_Dev->SetStreamSource(0, vb, 0, sizeof(V));
        ASSERT_EQ(m_Dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, uint32_t(verts.size() / 3)), D3D_OK);
    }

    // A texture whose levels are checkers of different tints, so that the chosen mip
    // levels show.
    IDirect3DTexture9* TintedMips(uint32_t size)
    {
        // A level count of 0 asks for the full chain down to 1x1. For size 64 that is seven
        // levels, as many as there are tint pairs; a longer chain would reuse the last pair.
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(m_Dev->CreateTexture(size, size, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
                  D3D_OK);
        const uint32_t tints[][2] = {{0xFFFFFFFF, 0xFF4060C0}, {0xFFFFE0A0, 0xFF806020},
                                     {0xFFA0FFA0, 0xFF208040}, {0xFFFFA0A0, 0xFF802020},
                                     {0xFFA0A0FF, 0xFF202080}, {0xFFFFFFA0, 0xFF808020},
                                     {0xFFFFFFFF, 0xFF000000}};
        for (uint32_t l = 0; l < t->GetLevelCount(); ++l)
        {
            D3DLOCKED_RECT lr;
            t->LockRect(l, &lr, nullptr, 0);
            // Each level keeps eight cells across while it is at least 8 texels wide: 64 gives
            // cells of 8 texels, 16 gives cells of 2. Below that a cell is one texel, and the 1x1
            // level is just the first tint of its pair.
            uint32_t s = std::max(1u, size >> l), cell = std::max(1u, s / 8);
            // Rows are found through Pitch, which counts bytes and may exceed the width, hence the
            // division by 4 to step in 32-bit texels.
            for (uint32_t y = 0; y < s; ++y)
                for (uint32_t x = 0; x < s; ++x)
                    static_cast<uint32_t*>(lr.pBits)[y * (uint32_t(lr.Pitch) / 4) + x] =
                        tints[std::min(l, 6u)][((x / cell) ^ (y / cell)) & 1];
            t->UnlockRect(l);
        }
        m_Keep.push_back(t);
        return t;
    }

    // Rounded bumps in a tangent-space normal map.
    IDirect3DTexture9* Bumps(uint32_t size)
    {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(m_Dev->CreateTexture(size, size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
                  D3D_OK);
        D3DLOCKED_RECT lr;
        t->LockRect(0, &lr, nullptr, 0);
        for (uint32_t y = 0; y < size; ++y)
            for (uint32_t x = 0; x < size; ++x)
            {
                // Maps the texel centre within its 8x8 tile to the range -1 to 1: column 0 gives
                // 0.5 / 4 - 1 = -0.875, column 7 gives 0.875. The half keeps the bump symmetric
                // about the tile centre.
                float fx = (float(x % 8) + 0.5f) / 4.0f - 1.0f, fy = (float(y % 8) + 0.5f) / 4.0f - 1.0f;
                float d = fx * fx + fy * fy;
                float nx = 0, ny = 0, nz = 1;
                if (d < 0.8f)
                {
                    // Inside the circle the normal leans away from the centre in proportion to the
                    // distance. Since d is below 0.8, nx and ny squared sum to less than 0.64 *
                    // 0.8 = 0.512, so nz stays above about 0.69; outside, the normal is straight
                    // up.
                    nx = fx * 0.8f;
                    ny = fy * 0.8f;
                    nz = std::sqrt(std::max(0.0f, 1.0f - nx * nx - ny * ny));
                }
                // Packs -1..1 into a byte, which kBumpPS undoes with times 2 minus 1. Zero becomes
                // lround(127.5) = 128, so a flat texel is 0xFF8080FF and decodes to a very slight
                // tilt rather than exactly zero.
                auto enc = [](float v) { return uint32_t(std::lround((v * 0.5f + 0.5f) * 255.0f)); };
                static_cast<uint32_t*>(lr.pBits)[y * (uint32_t(lr.Pitch) / 4) + x] =
                    0xFF000000u | (enc(nx) << 16) | (enc(ny) << 8) | enc(nz);
            }
        t->UnlockRect(0);
        m_Keep.push_back(t);
        return t;
    }

    // The frame is read after Present, so everything drawn since the last clear is in it. The name
    // selects the stored image and must differ between scenes.
    void ExpectMatchesReference(const char* name)
    {
        ASSERT_EQ(m_Dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        std::vector<uint32_t> frame = m_Dev->PresentedFrame();
        GpuTest::ExpectFrameMatchesReference(name, frame, kW, kH);
    }

    // Raw pointers, released by hand in TearDown: the kept objects in reverse order of creation,
    // then the device, then this interface.
    IDirect3D9* m_D3D = nullptr;
    IDirect3DDevice9* m_Dev = nullptr;
    std::vector<IUnknown*> m_Keep;
};

// A unit sphere around the origin, so each position doubles as its normal. It yields slices *
// stacks * 6 vertices, 3072 for 32 by 16. The column i = slices repeats the positions of column 0
// with u = 1 instead of 0, without which the last slice would run the texture backwards. At the
// poles one triangle of each pair collapses to no area.
std::vector<LitVertex> Sphere(int slices, int stacks)
{
    auto at = [&](int i, int j)
    {
        float th = float(M_PI) * float(j) / float(stacks), ph = 2.0f * float(M_PI) * float(i) / float(slices);
        float x = std::sin(th) * std::cos(ph), y = std::cos(th), z = std::sin(th) * std::sin(ph);
        return LitVertex{x, y, z, x, y, z, float(i) / float(slices), float(j) / float(stacks)};
    };
    std::vector<LitVertex> v;
    for (int j = 0; j < stacks; ++j)
        for (int i = 0; i < slices; ++i)
        {
            LitVertex a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
            // Clockwise seen from outside.
            for (const LitVertex& p : {a, b, c, a, c, d})
                v.push_back(p);
        }
    return v;
}

// The normal goes through the world matrix itself, which is right only while that matrix holds
// rotation and translation; uneven scaling would need an inverse transpose. oT2 is the
// unnormalised vector from the surface to the eye, in world space like oT1.
const char* const kSphereVS = R"(vs_2_0
// world-view-projection c0..c3, world c4..c7, eye c8, texture repeat c9
dcl_position v0
dcl_normal v1
dcl_texcoord0 v2
m4x4 oPos, v0, c0
m3x3 r0.xyz, v1, c4
mov oT1.xyz, r0
m4x4 r1, v0, c4
sub oT2.xyz, c8, r1
mul oT0.xy, v2, c9.xy
)";

// c0 is the unit direction towards the light, c1 its colour, c2 the ambient light. Normal and eye
// vector are normalised again because interpolation shortens them. The highlight is the dot
// product of the normal and the half vector, raised to 24, and is added after the texture multiply
// so that the texture does not tint it.
const char* const kSpherePS = R"(ps_2_0
; per-pixel diffuse and specular light on a mip-mapped texture
dcl t0.xy
dcl t1.xyz
dcl t2.xyz
dcl_2d s0
def c3, 0, 0, 0, 24
texld r0, t0, s0
nrm r1.xyz, t1
nrm r2.xyz, t2
dp3_sat r3.x, r1, c0
add r4.xyz, r2, c0
nrm r5.xyz, r4
dp3_sat r3.y, r1, r5
pow r3.z, r3.y, c3.w
mad r6.xyz, c1, r3.x, c2
mul r6.xyz, r6, r0
mad r6.xyz, c1, r3.z, r6
mov r6.w, r0.w
mov oC0, r6
)";

TEST_F(ShaderRenderTest, LitTexturedSphere)
{
    UseShaders(kSphereVS, kSpherePS);
    IDirect3DTexture9* tex = TintedMips(64);
    m_Dev->SetTexture(0, tex);
    m_Dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    m_Dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    m_Dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    // The sphere turns about its own centre first and is then pushed 3.2 units away; the other
    // order would swing it around the eye. There is no view matrix, so world space is also view
    // space and the eye lies at the origin.
    M4 world = Mul(RotationX(0.4f), Translation(0, 0, 3.2f));
    M4 wvp = Mul(world, Perspective(1.0f, float(kW) / float(kH), 0.5f, 20.0f));
    m_Dev->SetVertexShaderConstantF(0, Columns(wvp).data(), 4);
    m_Dev->SetVertexShaderConstantF(4, Columns(world).data(), 4);
    const float eye[4] = {0, 0, 0, 1}, repeat[4] = {4, 2, 0, 0};
    m_Dev->SetVertexShaderConstantF(8, eye, 1);
    m_Dev->SetVertexShaderConstantF(9, repeat, 1);
    // Points from the surface towards the light: up, to the left and back to the viewer. It is
    // divided by its length because kSpherePS uses c0 without normalising it.
    float l[3] = {-0.5f, 0.6f, -0.62f};
    float n = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
    const float light[4] = {l[0] / n, l[1] / n, l[2] / n, 0}, color[4] = {1, 0.95f, 0.85f, 1},
                ambient[4] = {0.15f, 0.15f, 0.2f, 1};
    m_Dev->SetPixelShaderConstantF(0, light, 1);
    m_Dev->SetPixelShaderConstantF(1, color, 1);
    m_Dev->SetPixelShaderConstantF(2, ambient, 1);
    Draw(kLitDecl, Sphere(32, 16));
    ExpectMatchesReference("shader_sphere");
}

// o2 carries the untransformed position, so the pixel program lights in the quad's own space. The
// light positions in c4 and c5 are given in that space too, whatever the view matrix is.
const char* const kBumpVS = R"(vs_3_0
dcl_position v0
dcl_texcoord0 v1
dcl_tangent v2
dcl_normal v3
dcl_position o0
dcl_texcoord0 o1.xy
dcl_texcoord1 o2.xyz
dcl_normal o3.xyz
dcl_tangent o4.xyz
m4x4 o0, v0, c0
mul o1.xy, v1, c9.xy
mov o2.xyz, v0
mov o3.xyz, v3
mov o4.xyz, v2
)";

// Each of the two passes reads a position at c4 + aL and a colour at c6 + aL. Strength is the
// clamped N.L divided by 1 + 0.35 * distance squared: a flat spot 0.6 straight below a light gets
// 1 / 1.126, about 0.89. Results of 0.02 or less skip the addition. For the floor the cross
// product of normal (0, 1, 0) and tangent (1, 0, 0) is (0, 0, -1), the direction in which v grows.
const char* const kBumpPS = R"(ps_3_0
; a normal map lit by two point lights in a loop; lights too dim to matter are skipped
dcl_texcoord0 v0.xy
dcl_texcoord1 v1.xyz
dcl_normal v2.xyz
dcl_tangent v3.xyz
dcl_2d s0
dcl_2d s1
defi i0, 2, 0, 1, 0
def c20, 2, -1, 0, 1
def c21, 0.35, 0.02, 0, 0
texld r0, v0, s0
mad r0.xyz, r0, c20.x, c20.y
nrm r2.xyz, v2
nrm r3.xyz, v3
crs r4.xyz, r2, r3
mul r5.xyz, r3, r0.x
mad r5.xyz, r4, r0.y, r5
mad r5.xyz, r2, r0.z, r5
nrm r6.xyz, r5
texld r7, v0, s1
mov r8, c2
loop aL, i0
  sub r9.xyz, c4[aL], v1
  dp3 r10.x, r9, r9
  rsq r10.y, r10.x
  mul r9.xyz, r9, r10.y
  dp3_sat r10.z, r6, r9
  mad r11.x, r10.x, c21.x, c20.w
  rcp r11.x, r11.x
  mul r10.z, r10.z, r11.x
  if_gt r10.z, c21.y
    mad r8.xyz, c6[aL], r10.z, r8
  endif
endloop
mul r8.xyz, r8, r7
mov r8.w, c20.w
mov oC0, r8
)";

// Doubling makes a vertex colour of 0x80 leave the texture almost unchanged, while 0xFF brightens
// it to twice its value, clamped at white when written.
const char* const kCornerPS = R"(ps_1_1
tex t0
mul_x2 r0, t0, v0
)";

TEST_F(ShaderRenderTest, NormalMappedQuadWithLightLoop)
{
    UseShaders(kBumpVS, kBumpPS);
    m_Dev->SetTexture(0, Bumps(32));
    m_Dev->SetTexture(1, TintedMips(32));
    for (uint32_t s = 0; s < 2; ++s)
    {
        m_Dev->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        m_Dev->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        m_Dev->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    }
    // A floor in the y = 0 plane seen at a slant.
    M4 view = Mul(Translation(0, -1.0f, 2.5f), RotationX(-0.5f));
    view = Mul(Translation(0, -1.0f, 0), Mul(RotationX(-0.55f), Translation(0, 0, 2.2f)));
    M4 wvp = Mul(view, Perspective(1.1f, float(kW) / float(kH), 0.3f, 30.0f));
    m_Dev->SetVertexShaderConstantF(0, Columns(wvp).data(), 4);
    const float repeat[4] = {3, 3, 0, 0};
    m_Dev->SetVertexShaderConstantF(9, repeat, 1);
    const float ambient[4] = {0.08f, 0.08f, 0.1f, 1};
    // The first two rows are light positions and the last two their colours. They are uploaded as
    // one block to c4..c7, in the order the loop in kBumpPS indexes them.
    const float lights[4][4] = {
        {-1.0f, 0.6f, 0.3f, 1}, {1.2f, 0.5f, 1.5f, 1}, {1.0f, 0.55f, 0.3f, 1}, {0.3f, 0.6f, 1.2f, 1}};
    m_Dev->SetPixelShaderConstantF(2, ambient, 1);
    m_Dev->SetPixelShaderConstantF(4, &lights[0][0], 4);
    const float s = 2.0f;
    std::vector<BumpVertex> quad = {
        {-s, 0, -s, 0, 1, 1, 0, 0, 0, 1, 0}, {-s, 0, s, 0, 0, 1, 0, 0, 0, 1, 0},
        {s, 0, s, 1, 0, 1, 0, 0, 0, 1, 0},   {-s, 0, -s, 0, 1, 1, 0, 0, 0, 1, 0},
        {s, 0, s, 1, 0, 1, 0, 0, 0, 1, 0},   {s, 0, -s, 1, 1, 1, 0, 0, 0, 1, 0},
    };
    m_Dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    Draw(kBumpDecl, quad);

    // A model 1.1 pixel program behind the fixed vertex stage, in the corner.
    UseShaders(nullptr, kCornerPS);
    m_Dev->SetTexture(0, TintedMips(16));
    // Depth 0.1 puts this patch in front: the nearest floor edge is about 1.02 from the eye, which
    // the projection maps to a depth of about 0.71.
    std::vector<ScreenVertex> corner = {
        {4, 4, 0.1f, 1, 0xFF8080FF, 0, 0},   {44, 4, 0.1f, 1, 0xFFFF8080, 1, 0},
        {4, 34, 0.1f, 1, 0xFF80FF80, 0, 1},  {44, 4, 0.1f, 1, 0xFFFF8080, 1, 0},
        {44, 34, 0.1f, 1, 0xFF808080, 1, 1}, {4, 34, 0.1f, 1, 0xFF80FF80, 0, 1}};
    Draw(kScreenDecl, corner);
    ExpectMatchesReference("shader_normalmap");
}

// Writing a0 in a 1.1 program rounds down, so u * 3 picks the entry: 0.03 and 0.99 both give c10,
// 1.03 and 1.99 both give c11. All corners of a cell must land on the same entry for the cell to
// have one flat colour.
const char* const kWaveVS = R"(vs_1_1
; a model 1.1 program feeding the fixed pixel stages: colour from a constant table picked
; through the address register, texture coordinates scaled
dcl_position v0
dcl_texcoord0 v1
def c20, 3.0, 0.5, 0, 1
m4x4 oPos, v0, c0
mul r0.x, v1.x, c20.x
mov a0.x, r0.x
mov oD0, c[a0.x + 10]
mul oT0.xy, v1, c20.y
)";

TEST_F(ShaderRenderTest, VertexProgramFeedsTheFixedPixelStagesAndClipPlanes)
{
    // Bound by hand rather than through UseShaders, which would also bind a pixel program and so
    // bypass the texture stages set up below.
    IDirect3DVertexShader9* vs = nullptr;
    std::vector<uint32_t> t = Assemble(kWaveVS);
    ASSERT_EQ(m_Dev->CreateVertexShader(t.data(), &vs), D3D_OK);
    m_Keep.push_back(vs);
    m_Dev->SetVertexShader(vs);
    m_Dev->SetTexture(0, TintedMips(16));
    m_Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    m_Dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    m_Dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    M4 wvp = Mul(Translation(0, 0, 2.0f), Perspective(1.0f, float(kW) / float(kH), 0.5f, 10.0f));
    m_Dev->SetVertexShaderConstantF(0, Columns(wvp).data(), 4);
    const float colours[4][4] = {{1, 0.3f, 0.3f, 1}, {0.3f, 1, 0.3f, 1}, {0.3f, 0.3f, 1, 1}, {1, 1, 0.3f, 1}};
    m_Dev->SetVertexShaderConstantF(10, &colours[0][0], 4);
    // A clip-space plane cutting the right part away (x < 0.4 w is kept).
    const float plane[4] = {-1, 0, 0, 0.4f};
    m_Dev->SetClipPlane(0, plane);
    m_Dev->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
    std::vector<LitVertex> grid;
    for (int i = 0; i < 3; ++i)
    {
        // The 0.01 offset and the width of 0.32 keep u * 3 strictly between i and i + 1, at i +
        // 0.03 and i + 0.99. Exact thirds would leave the rounding down in kWaveVS to
        // floating-point error.
        float x0 = -1.2f + 0.8f * float(i), x1 = x0 + 0.8f, u0 = float(i) / 3.0f + 0.01f, u1 = u0 + 0.32f;
        LitVertex a{x0, 0.8f, 0, 0, 0, 0, u0, 0}, b{x1, 0.8f, 0, 0, 0, 0, u1, 0},
            c{x1, -0.8f, 0, 0, 0, 0, u1, 1}, d{x0, -0.8f, 0, 0, 0, 0, u0, 1};
        for (const LitVertex& p : {a, b, c, a, c, d})
            grid.push_back(p);
    }
    Draw(kLitDecl, grid);
    m_Dev->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    ExpectMatchesReference("shader_vs11");
}

// Draws the same scene with SetRasterThreads(1) and then SetRasterThreads(0) and demands identical
// pixels, so no stored image is needed. Both runs must set up the same state, including their own
// clear, or a difference would say nothing about threading.
TEST_F(ShaderRenderTest, SameFrameOnAnyNumberOfThreads)
{
    std::vector<uint32_t> frames[2];
    for (int run = 0; run < 2; ++run)
    {
        m_Dev->SetRasterThreads(run == 0 ? 1 : 0);
        m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0);
        UseShaders(kSphereVS, kSpherePS);
        m_Dev->SetTexture(0, TintedMips(64));
        m_Dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        m_Dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
        M4 world = Translation(0, 0, 2.6f);
        M4 wvp = Mul(world, Perspective(1.0f, float(kW) / float(kH), 0.5f, 20.0f));
        m_Dev->SetVertexShaderConstantF(0, Columns(wvp).data(), 4);
        m_Dev->SetVertexShaderConstantF(4, Columns(world).data(), 4);
        const float light[4] = {0, 0.6f, -0.8f, 0}, one[4] = {1, 1, 1, 1}, repeat[4] = {4, 2, 0, 0};
        m_Dev->SetVertexShaderConstantF(9, repeat, 1);
        m_Dev->SetPixelShaderConstantF(0, light, 1);
        m_Dev->SetPixelShaderConstantF(1, one, 1);
        Draw(kLitDecl, Sphere(32, 16));
        ASSERT_EQ(m_Dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        // Each frame is kept in a vector of its own because the second run presents again before
        // the two are compared.
        frames[run] = m_Dev->PresentedFrame();
    }
    EXPECT_EQ(frames[0], frames[1]);
}

TEST_F(ShaderRenderTest, VertexProgramsSampleTheVertexTextures)
{
    // texldl takes its level from the w of c0, here 0, since a vertex program has no screen
    // derivatives to choose one from. The three vertices read the same texel, so the whole
    // triangle has a single colour.
    UseShaders("vs_3_0\ndcl_position v0\ndcl_position o0\ndcl_color0 o1\ndcl_2d s0\ndef c0, 0.5, 0.5, 0, 0\n"
               "mov o0, v0\ntexldl o1, c0, s0\n",
               "ps_3_0\ndcl_color0 v0\nmov oC0, v0\n");
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(m_Dev->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
    m_Keep.push_back(tex);
    D3DLOCKED_RECT lr;
    tex->LockRect(0, &lr, nullptr, 0);
    *static_cast<uint32_t*>(lr.pBits) = 0xFF336699;
    tex->UnlockRect(0);
    // The vertex samplers have their own numbers starting at D3DVERTEXTEXTURESAMPLER0, apart from
    // the pixel stages. 300 belongs to neither range and must be refused.
    EXPECT_EQ(m_Dev->SetTexture(300, tex), D3DERR_INVALIDCALL);
    ASSERT_EQ(m_Dev->SetTexture(D3DVERTEXTEXTURESAMPLER0, tex), D3D_OK);
    // A triangle covering the whole target, positions already in clip space.
    std::vector<LitVertex> tri = {
        {-1, -1, 0.5f, 0, 0, 0, 0, 0}, {-1, 3, 0.5f, 0, 0, 0, 0, 0}, {3, -1, 0.5f, 0, 0, 0, 0, 0}};
    m_Dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    Draw(kLitDecl, tri);
    m_Dev->SetTexture(D3DVERTEXTEXTURESAMPLER0, nullptr);
    ASSERT_EQ(m_Dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // Pixel (80, 60), the centre of the target. The mask drops the top byte, which carries no
    // colour in an X8R8G8B8 back buffer.
    EXPECT_EQ(m_Dev->PresentedFrame()[kW * 60 + 80] & 0xFFFFFF, 0x336699u);
}

// A vertex program sampling a target the frame before drew into sees that frame drawn, its
// clear included, though the frame may still be drawn by the workers while the draw is recorded.
TEST_F(ShaderRenderTest, VertexTexturesDrawnJustBeforeAreSeenDrawn)
{
    IDirect3DTexture9* rt = nullptr;
    ASSERT_EQ(m_Dev->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt,
                                   nullptr),
              D3D_OK);
    IDirect3DSurface9 *rtSurface = nullptr, *back = nullptr, *depth = nullptr;
    rt->GetSurfaceLevel(0, &rtSurface);
    m_Dev->GetBackBuffer(0, 0, 0, &back);
    m_Dev->GetDepthStencilSurface(&depth);
    std::vector<LitVertex> tri = {
        {-1, -1, 0.5f, 0, 0, 0, 0, 0}, {-1, 3, 0.5f, 0, 0, 0, 0, 0}, {3, -1, 0.5f, 0, 0, 0, 0, 0}};
    m_Dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_Dev->SetRenderState(D3DRS_ZENABLE, 0);
    // The second colour is what exposes stale data: if the vertex program sampled the texture too
    // early in the second round, it would see the first round's colour. The big triangle covers
    // the whole back buffer, so no clear is needed between rounds.
    for (uint32_t color : {0xFF336699u, 0xFF996633u})
    {
        // The texture: cleared, and a corner drawn that the sample does not reach.
        m_Dev->SetRenderTarget(0, rtSurface);
        m_Dev->SetDepthStencilSurface(nullptr);
        m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET, color, 1.0f, 0);
        UseShaders("vs_3_0\ndcl_position v0\ndcl_position o0\nmov o0, v0\n",
                   "ps_3_0\ndef c0, 1, 0, 0, 1\nmov oC0, c0\n");
        // A tenth of clip space is about 3 of the 64 texels, far from the texel at the middle that
        // is sampled. Red in the result would mean the wrong place was read.
        std::vector<LitVertex> corner = {
            {-1, 1, 0.5f, 0, 0, 0, 0, 0}, {-0.9f, 1, 0.5f, 0, 0, 0, 0, 0}, {-1, 0.9f, 0.5f, 0, 0, 0, 0, 0}};
        Draw(kLitDecl, corner);
        // Setting render target 0 also resets the viewport to the full surface, so the next
        // triangle covers the back buffer and not just a 64x64 area.
        m_Dev->SetRenderTarget(0, back);
        m_Dev->SetDepthStencilSurface(depth);
        UseShaders("vs_3_0\ndcl_position v0\ndcl_position o0\ndcl_color0 o1\ndcl_2d s0\n"
                   "def c0, 0.5, 0.5, 0, 0\nmov o0, v0\ntexldl o1, c0, s0\n",
                   "ps_3_0\ndcl_color0 v0\nmov oC0, v0\n");
        ASSERT_EQ(m_Dev->SetTexture(D3DVERTEXTEXTURESAMPLER0, rt), D3D_OK);
        Draw(kLitDecl, tri);
        m_Dev->SetTexture(D3DVERTEXTEXTURESAMPLER0, nullptr);
        ASSERT_EQ(m_Dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        EXPECT_EQ(m_Dev->PresentedFrame()[kW * 60 + 80] & 0xFFFFFF, color & 0xFFFFFF);
    }
    m_Dev->SetRenderState(D3DRS_ZENABLE, 1);
    // The getters each added a reference, and the texture was never put in m_Keep. All four must
    // go before TearDown expects the device's count to reach zero.
    depth->Release();
    back->Release();
    rtSurface->Release();
    rt->Release();
}

TEST_F(ShaderRenderTest, CapsAndRefusedPrograms)
{
    D3DCAPS9 caps{};
    m_Dev->GetDeviceCaps(&caps);
    EXPECT_EQ(caps.VertexShaderVersion, D3DVS_VERSION(3, 0));
    EXPECT_EQ(caps.PixelShaderVersion, D3DPS_VERSION(3, 0));
    EXPECT_EQ(caps.MaxVertexShaderConst, 256u);
    // A program reading past the constant registers the caps report is refused at creation.
    const uint32_t tooFar[] = {0xFFFE0200u, 0x02000001u, 0xC00F0000u, 0xA0E40100u, 0x0000FFFFu};
    IDirect3DVertexShader9* vs = nullptr;
    EXPECT_EQ(m_Dev->CreateVertexShader(tooFar, &vs), D3DERR_INVALIDCALL);
    // A refused program must leave the output pointer null, so the caller has nothing to release.
    EXPECT_EQ(vs, nullptr);
    // A pixel program given as a vertex program is refused too.
    std::vector<uint32_t> ps = Assemble("ps_2_0\nmov oC0, c0\n");
    EXPECT_EQ(m_Dev->CreateVertexShader(ps.data(), &vs), D3DERR_INVALIDCALL);
    // A comment whose length runs past the end token: refused, and read no further than it.
    std::vector<uint32_t> pastEnd = {0xFFFF0200u, 0x0064FFFEu, 0x0000FFFFu};
    IDirect3DPixelShader9* psOut = nullptr;
    EXPECT_EQ(m_Dev->CreatePixelShader(pastEnd.data(), &psOut), D3DERR_INVALIDCALL);
    EXPECT_EQ(psOut, nullptr);
}

} // namespace

// A draw keeps the vertex program's constants and plan from the draw before while nothing they
// come from changed: each way of changing them between two draws must reach the second.
TEST_F(ShaderRenderTest, ConstantsChangedBetweenDrawsReachTheNextDraw)
{
    // The quad moves by c0; its colour is c1 added i0.x times, plus c2 when b0 is set.
    const char* kMovedVS = "vs_2_0\ndcl_position v0\nadd oPos, v0, c0\nmov r0, c3\nloop aL, i0\n"
                           "add r0, r0, c1\nendloop\nif b0\nadd r0, r0, c2\nendif\nmov oD0, r0\n";
    const char* kColourPS = "ps_2_0\ndcl v0\nmov oC0, v0\n";
    enum Change
    {
        Floats,
        StateBlock,
        Ints,
        Bools,
        OtherProgram,
    };
    // Constants outlive a draw, so each round sets them all again; otherwise the values changed in
    // one case would leak into the next. The trace names the failing case by its number in the
    // enum.
    for (Change change : {Floats, StateBlock, Ints, Bools, OtherProgram})
    {
        SCOPED_TRACE(int(change));
        m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        UseShaders(kMovedVS, kColourPS);
        const float left[4] = {-0.5f, 0, 0, 0}, right[4] = {0.5f, 0, 0, 0}, red[4] = {0.5f, 0, 0, 1},
                    green[4] = {0, 0.5f, 0, 0}, zero[4] = {}, half[4] = {0, 0.5f, 0, 0};
        const int32_t once[4] = {1, 0, 1, 0}, twice[4] = {2, 0, 1, 0}, off[1] = {0}, on[1] = {1};
        m_Dev->SetVertexShaderConstantF(0, left, 1);
        m_Dev->SetVertexShaderConstantF(1, red, 1);
        m_Dev->SetVertexShaderConstantF(2, green, 1);
        m_Dev->SetVertexShaderConstantF(3, zero, 1);
        m_Dev->SetVertexShaderConstantI(0, once, 1);
        m_Dev->SetVertexShaderConstantB(0, off, 1);
        IDirect3DStateBlock9* block = nullptr;
        if (change == StateBlock)
        {
            // Between Begin and End the calls are recorded and do not touch the device, so the
            // first draw still uses left and zero. Recording before that draw leaves Apply as the
            // only change between the two.
            ASSERT_EQ(m_Dev->BeginStateBlock(), D3D_OK);
            m_Dev->SetVertexShaderConstantF(0, right, 1);
            m_Dev->SetVertexShaderConstantF(3, half, 1);
            ASSERT_EQ(m_Dev->EndStateBlock(&block), D3D_OK);
        }
        std::vector<LitVertex> quad;
        LitVertex a{-0.2f, 0.2f, 0.5f, 0, 0, 0, 0, 0}, b{0.2f, 0.2f, 0.5f, 0, 0, 0, 0, 0},
            c{0.2f, -0.2f, 0.5f, 0, 0, 0, 0, 0}, d{-0.2f, -0.2f, 0.5f, 0, 0, 0, 0, 0};
        for (const LitVertex& p : {a, b, c, a, c, d})
            quad.push_back(p);
        Draw(kLitDecl, quad);
        // Moved to the right, and its colour changed as the case says.
        uint32_t expected = 0xFF800000;
        // Starting from c1 = 0.5 red added once, which shows as 0x80, the cases give: c1 replaced
        // by green, 008000; c3 = half green added, 808000; two passes, 2 * 0.5 = full red, FF0000;
        // b0 adding c2, 808000; a program that outputs c2 alone, 008000.
        switch (change)
        {
        case Floats:
            m_Dev->SetVertexShaderConstantF(0, right, 1);
            m_Dev->SetVertexShaderConstantF(1, green, 1);
            expected = 0xFF008000;
            break;
        case StateBlock:
            ASSERT_EQ(block->Apply(), D3D_OK);
            block->Release();
            expected = 0xFF808000;
            break;
        case Ints:
            m_Dev->SetVertexShaderConstantF(0, right, 1);
            m_Dev->SetVertexShaderConstantI(0, twice, 1);
            expected = 0xFFFF0000;
            break;
        case Bools:
            m_Dev->SetVertexShaderConstantF(0, right, 1);
            m_Dev->SetVertexShaderConstantB(0, on, 1);
            expected = 0xFF808000;
            break;
        case OtherProgram:
            m_Dev->SetVertexShaderConstantF(0, right, 1);
            UseShaders("vs_2_0\ndcl_position v0\nadd oPos, v0, c0\nmov oD0, c2\n", kColourPS);
            expected = 0xFF008000;
            break;
        }
        Draw(kLitDecl, quad);
        ASSERT_EQ(m_Dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        const std::vector<uint32_t>& frame = m_Dev->PresentedFrame();
        ASSERT_EQ(frame.size(), size_t(kW) * kH);
        // The centres of the two quads: -0.5 in clip space is column 40 and 0.5 is column 120. The
        // first must stay half red, which shows that later changes do not reach back to a draw
        // already issued.
        EXPECT_EQ(frame[(kH / 2) * kW + kW / 4] & 0xFFFFFF, 0x800000u);
        EXPECT_EQ(frame[(kH / 2) * kW + 3 * kW / 4] & 0xFFFFFF, expected & 0xFFFFFF);
    }
}

TEST_F(ShaderRenderTest, InputsTheDeclarationLacksReadZeroOneAfterADrawThatHadThem)
{
    // v1 is the normal where the declaration has one, (0, 0, 0, 1) where it has not: the three
    // quads (without, with and again without a normal) are black, red and black.
    const D3DVERTEXELEMENT9 kPositionOnly[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        D3DDECL_END,
    };
    UseShaders("vs_2_0\ndcl_position v0\ndcl_normal v1\nadd oPos, v0, c0\nmov oD0, v1\n",
               "ps_2_0\ndcl v0\nmov oC0, v0\n");
    m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 1.0f, 0);
    std::vector<LitVertex> quad;
    LitVertex a{-0.2f, 0.2f, 0.5f, 1, 0, 0, 0, 0}, b{0.2f, 0.2f, 0.5f, 1, 0, 0, 0, 0},
        c{0.2f, -0.2f, 0.5f, 1, 0, 0, 0, 0}, d{-0.2f, -0.2f, 0.5f, 1, 0, 0, 0, 0};
    for (const LitVertex& p : {a, b, c, a, c, d})
        quad.push_back(p);
    const float xs[3] = {-0.6f, 0.0f, 0.6f};
    for (int i = 0; i < 3; ++i)
    {
        const float offset[4] = {xs[i], 0, 0, 0};
        m_Dev->SetVertexShaderConstantF(0, offset, 1);
        // All three draws use vertices that contain the normal (1, 0, 0); only the declaration
        // hides it. The third quad is the critical one: a value left over from the second would
        // turn it red.
        Draw(i == 1 ? kLitDecl : kPositionOnly, quad);
    }
    ASSERT_EQ(m_Dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    const std::vector<uint32_t>& frame = m_Dev->PresentedFrame();
    ASSERT_EQ(frame.size(), size_t(kW) * kH);
    const uint32_t expected[3] = {0x000000, 0xFF0000, 0x000000};
    for (int i = 0; i < 3; ++i)
    {
        // Converts the quad's centre to a column, roughly 32, 80 and 128. The quads are 0.4 wide
        // and 0.6 apart, so they do not overlap, and the clear colour is not black, so a quad that
        // was not drawn cannot pass for a black one.
        uint32_t x = uint32_t((xs[i] + 1.0f) * 0.5f * kW);
        EXPECT_EQ(frame[(kH / 2) * kW + x] & 0xFFFFFF, expected[i]) << "quad " << i;
    }
}
