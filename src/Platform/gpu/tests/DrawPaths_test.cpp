// The device's fast drawing paths against the pixel-by-pixel one: the same scenes through each
// give the same frame, bit for bit, and the same count of visible pixels. The narrow path is
// what a machine without wide vectors runs.
#include "Platform/d3dx/D3DXShader.h"
#include "Platform/gpu/Device3D.h"
#include "Platform/gpu/tests/SceneGeometry.h"
#include "Platform/gpu/tests/VectorWidths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
using Vesk::Gpu::DrawPath;

// One vertex of the test scene, already in screen space, with 44 bytes and no padding. The offsets
// in kDecl (0, 16, 20, 24, 32) follow this layout, and the buffer is filled by copying the
// structs, so a field added or moved here must be moved there too.
struct Vertex
{
    float x, y, z, rhw;
    D3DCOLOR diffuse, specular;
    float u0, v0;
    float u1, v1, w1;
};

// The second coordinate set has three components, which the programs read as t1.xyz or v2 and the
// fixed stage reads when its coordinate index is 1.
const D3DVERTEXELEMENT9 kDecl[] = {
    {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
    {0, 16, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    {0, 20, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 1},
    {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    {0, 32, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
    D3DDECL_END,
};

// Overlapping triangles with perspective (rhw varies), depth that crosses, thin slivers and
// edges off the frame, so that blocks are partly covered and quads straddle edges.
std::vector<Vertex> Scene()
{
    // Derives the specular colour and the second coordinate set from the other values, so that the
    // two sets have different gradients. For the first vertex (u -0.3, t -0.2) the second set is
    // (-0.5, -0.21, -0.5), and its specular colour is 0x80402010 xor 0xFFFF8040, which is
    // 0x7FBFA050.
    auto v = [](float x, float y, float z, float rhw, D3DCOLOR c, float u, float t)
    { return Vertex{x, y, z, rhw, c, 0x80402010u ^ c, u, t, t * 1.5f - 0.2f, u * 0.7f, u + t}; };
    // Fifteen vertices make five triangles, drawn in this order. The third is the sliver, about
    // three pixels high at its left end. Texture coordinates run from -4 to 6, so the addressing
    // mode matters, and alphas from 0x10 to 0xFF fall on both sides of the alpha test references
    // used below. Render draws five triangles; the stored-depth test draws the first four.
    return {
        v(-10, -6, 0.2f, 1.0f, 0xFFFF8040, -0.3f, -0.2f),  v(110, 4, 0.9f, 0.25f, 0x8040FF80, 3.1f, 0.1f),
        v(8, 84, 0.5f, 0.6f, 0x208040FF, 0.2f, 2.7f),      v(20, 10, 0.4f, 1.0f, 0xC0FFFFFF, 0.0f, 0.0f),
        v(90, 30, 0.1f, 1.0f, 0xFF000000, 1.0f, 0.25f),    v(40, 70, 0.7f, 1.0f, 0x40FF00FF, 0.5f, 1.0f),
        v(2, 40, 0.3f, 0.5f, 0xFF00FFFF, 0.9f, 0.0f),      v(95, 41, 0.3f, 2.0f, 0xFFFFFF00, 0.0f, 0.9f),
        v(3, 43.5f, 0.3f, 1.0f, 0xFF0000FF, 0.4f, 0.4f),   v(60, -20, 0.05f, 0.8f, 0x90808080, 5.0f, -3.0f),
        v(100, 90, 0.95f, 0.3f, 0xFF123456, -4.0f, 6.0f),  v(30, 95, 0.6f, 1.5f, 0x10FEDCBA, 0.1f, 0.2f),
        // Faces away (counter-clockwise on screen), over the others.
        v(5, 50, 0.15f, 1.0f, 0xFF80FF40, 0.1f, 0.3f),     v(50, 74, 0.35f, 0.7f, 0xA0204080, 1.2f, 1.9f),
        v(97, 47, 0.25f, 1.2f, 0xFFC08020, 2.3f, -0.4f),
    };
}

// Fills every level of a texture with bytes of a fixed pseudo-random sequence.
void Fill(IDirect3DTexture9* tex, uint32_t seed)
{
    // The sequence runs on from level to level, so each level has contents of its own and a read
    // from the wrong level changes the picture.
    for (uint32_t level = 0; level < tex->GetLevelCount(); ++level)
    {
        D3DLOCKED_RECT lr;
        ASSERT_EQ(tex->LockRect(level, &lr, nullptr, 0), D3D_OK);
        D3DSURFACE_DESC desc;
        tex->GetLevelDesc(level, &desc);
        // DXT1 stores rows of 4 x 4 blocks, and the pitch is that of a block row. A height of 16
        // gives 4 rows, and a height of 1 still gives (1 + 3) / 4 = 1.
        uint32_t rows = (desc.Format == D3DFMT_DXT1) ? (desc.Height + 3) / 4 : desc.Height;
        uint8_t* p = static_cast<uint8_t*>(lr.pBits);
        for (uint32_t i = 0; i < rows * uint32_t(lr.Pitch); ++i)
        {
            // A linear congruential step, with the wrap of unsigned arithmetic as its modulus. The
            // top byte is taken because the low bits of such a sequence repeat after a short
            // period. The same seed gives the same bytes, which is what lets separate Render calls
            // be compared.
            seed = seed * 1664525u + 1013904223u;
            p[i] = uint8_t(seed >> 24);
        }
        tex->UnlockRect(level);
    }
}

// One scene setup to be drawn through each path. The formats are those of the textures at stages 0
// and 1. The states function may be empty; it runs after Render has set its own defaults, so it
// need set no more than what differs from them.
struct Case
{
    const char* name;
    const char* program; // null: the fixed texture stages
    std::array<D3DFORMAT, 2> formats;
    std::function<void(IDirect3DDevice9*)> states;
};

class DrawPathsTest : public ::testing::Test
{
protected:
    // Neither side is a multiple of 64, so the tiles beyond (64, 64) are cut off by the frame's
    // edge.
    static constexpr uint32_t kW = 100, kH = 75;

    // Makes what the cases share: device, declaration, the scene's vertex buffer and an occlusion
    // query. Textures and shaders belong to a single Render call and are made there.
    void SetUp() override
    {
        // The programs of the cases run on this machine, so it is installed before a device exists
        // and taken away in TearDown after the device has gone.
        Vesk::Gpu::InstallShaderMachine();
        m_D3D = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp = GpuTest::WindowedParams(kW, kH, true);
        ASSERT_EQ(m_D3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &m_Dev), D3D_OK);
        ASSERT_EQ(m_Dev->CreateVertexDeclaration(kDecl, &m_Decl), D3D_OK);
        std::vector<Vertex> verts = Scene();
        ASSERT_EQ(m_Dev->CreateVertexBuffer(uint32_t(verts.size() * sizeof(Vertex)), 0, 0, D3DPOOL_MANAGED, &m_VB,
                                            nullptr),
                  D3D_OK);
        void* p = nullptr;
        // An offset and size of zero lock the whole buffer.
        m_VB->Lock(0, 0, &p, 0);
        std::memcpy(p, verts.data(), verts.size() * sizeof(Vertex));
        m_VB->Unlock();
        m_Dev->CreateQuery(D3DQUERYTYPE_OCCLUSION, &m_Query);
    }

    // Bindings are dropped first and the objects released next, so that the device's own count can
    // be checked at the end. An object still held by a test shows up there.
    void TearDown() override
    {
        m_Dev->SetStreamSource(0, nullptr, 0, 0);
        m_Dev->SetVertexDeclaration(nullptr);
        m_Dev->SetPixelShader(nullptr);
        for (uint32_t s = 0; s < 2; ++s)
            m_Dev->SetTexture(s, nullptr);
        m_Query->Release();
        m_VB->Release();
        m_Decl->Release();
        // A count above zero means that a test of the fixture kept a reference, for example by
        // leaving out a Release.
        EXPECT_EQ(m_Dev->Release(), 0u);
        m_D3D->Release();
        Vesk::Gpu::SetShaderMachine(nullptr);
    }

    // Assembles shader text and creates the pixel shader, which the caller must release. It
    // reports failures with EXPECT, since gtest's fatal ASSERT needs a function returning void;
    // after a failure it returns null, and Render then draws without a program.
    IDirect3DPixelShader9* Program(const char* text)
    {
        ID3DXBuffer* code = nullptr;
        ID3DXBuffer* errors = nullptr;
        HRESULT hr =
            D3DXAssembleShader(text, uint32_t(std::strlen(text)), nullptr, nullptr, 0, &code, &errors);
        // The assembler's own message is added to the failure when there is one, after the program
        // text it refers to.
        EXPECT_EQ(hr, D3D_OK) << text << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
        IDirect3DPixelShader9* ps = nullptr;
        if (code)
        {
            EXPECT_EQ(m_Dev->CreatePixelShader(static_cast<const uint32_t*>(code->GetBufferPointer()), &ps), D3D_OK);
            code->Release();
        }
        if (errors)
            errors->Release();
        return ps;
    }

    // Draws the scene of a case through a path: the frame and the visible pixel count.
    std::vector<uint32_t> Render(const Case& c, DrawPath path, uint32_t& visible)
    {
        // Each call builds its textures, shader, sampler states and constants afresh, so a case
        // starts from the same state whichever path or case ran before it. That is what makes two
        // calls comparable.
        m_Dev->SetDrawPath(path);
        // The depth of 0.75 lies inside the scene's own range of 0.05 to 0.95, so some pixels fail
        // against the clear itself. The stencil value 3 is the one that the stencil case compares
        // with.
        m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0x80102030, 0.75f, 3);
        IDirect3DTexture9* tex[2] = {};
        for (uint32_t s = 0; s < 2; ++s)
        {
            // The second is not a power of two on either side, each one short of one (the sizes
            // a faulty power-of-two test takes for one).
            m_Dev->CreateTexture(s ? 31 : 16, s ? 15 : 16, 0, 0, c.formats[s], D3DPOOL_MANAGED, &tex[s], nullptr);
            // If a format were refused the pointer would stay null and the stage would draw
            // without a texture.
            if (tex[s])
                Fill(tex[s], 7 + s);
            m_Dev->SetTexture(s, tex[s]);
        }
        // A null program leaves the fixed texture stages in charge.
        IDirect3DPixelShader9* ps = c.program ? Program(c.program) : nullptr;
        m_Dev->SetPixelShader(ps);
        m_Dev->SetVertexDeclaration(m_Decl);
        m_Dev->SetStreamSource(0, m_VB, 0, sizeof(Vertex));
        m_Dev->SetRenderState(D3DRS_LIGHTING, 0);
        m_Dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        m_Dev->SetRenderState(D3DRS_ZENABLE, 1);
        m_Dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        // Sampler states are put back here, at the start, and not after the draw. A case may
        // therefore change filters, addressing, bias, largest level or border colour without
        // undoing it. A sampler state that a new case changes must be added to this list.
        for (uint32_t s = 0; s < 2; ++s)
        {
            m_Dev->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
            m_Dev->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
            m_Dev->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
            m_Dev->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
            m_Dev->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
            m_Dev->SetSamplerState(s, D3DSAMP_MIPMAPLODBIAS, 0);
            m_Dev->SetSamplerState(s, D3DSAMP_MAXMIPLEVEL, 0);
            m_Dev->SetSamplerState(s, D3DSAMP_BORDERCOLOR, 0);
            m_Dev->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, s);
        }
        // These fill c0 to c3, four values each. Programs use them for scaling and for choosing,
        // for example c1.y = 2 and c2.z = 0.9. The constants c10 and c11 are defined inside the
        // programs and are not touched here.
        const float constants[] = {0.5f, 0.25f, 1.5f, 0.75f, -0.5f, 2.0f, 0.125f, 1.0f,
                                   0.3f, 0.6f,  0.9f, 0.2f,  1.0f,  -1.0f, 0.5f, 0.0f};
        m_Dev->SetPixelShaderConstantF(0, constants, 4);
        // Integer registers hold count, start and step. i0 = (3, 1, 1) makes aL run 1, 2, 3, so
        // the loop that adds c[aL] sums c1, c2 and c3: in x that is -0.5 + 0.3 + 1 = 0.8. i1 gives
        // a rep of up to 4 turns.
        const int32_t loops[] = {3, 1, 1, 0, 4, 0, 2, 0};
        m_Dev->SetPixelShaderConstantI(0, loops, 2);
        // b0 is true and b1 false, so "if b0" and "callnz l1, b0" are taken while "callnz l0, !b0"
        // is not.
        const int32_t flags[] = {1, 0};
        m_Dev->SetPixelShaderConstantB(0, flags, 2);
        // Runs after the defaults above and just before the draw, so whatever the case sets wins.
        if (c.states)
            c.states(m_Dev);
        // The query encloses the draw alone, so the count is of pixels that passed the tests of
        // these five triangles.
        m_Query->Issue(D3DISSUE_BEGIN);
        m_Dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 5);
        m_Query->Issue(D3DISSUE_END);
        visible = 0;
        m_Query->GetData(&visible, sizeof(visible), D3DGETDATA_FLUSH);
        m_Dev->Present(nullptr, nullptr, nullptr, nullptr);
        // Kept as a copy, because the frame is compared after later calls have presented frames of
        // their own.
        std::vector<uint32_t> frame = m_Dev->PresentedFrame();
        // Back to the device's defaults for the next case.
        m_Dev->SetPixelShader(nullptr);
        // The textures are unbound before they are released, so the device holds no reference to
        // them when the next case makes its own.
        for (uint32_t s = 0; s < 2; ++s)
        {
            m_Dev->SetTexture(s, nullptr);
            if (tex[s])
                tex[s]->Release();
        }
        if (ps)
            ps->Release();
        // The switches that cases turn on go off again here. Depth test, depth function and
        // culling are not in the list because the start of each call sets them. Stage operations
        // and the blend operation are not restored at all: the tests that change them do that
        // themselves.
        for (D3DRENDERSTATETYPE rs : {D3DRS_ALPHABLENDENABLE, D3DRS_ALPHATESTENABLE, D3DRS_STENCILENABLE,
                                      D3DRS_FOGENABLE, D3DRS_SCISSORTESTENABLE, D3DRS_SPECULARENABLE})
            m_Dev->SetRenderState(rs, 0);
        m_Dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
        m_Dev->SetRenderState(D3DRS_ZWRITEENABLE, 1);
        m_Dev->SetRenderState(D3DRS_DEPTHBIAS, 0);
        m_Dev->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, 0);
        return frame;
    }

    // Draws each case once through the scalar path as the reference, then once for each vector
    // width, and compares both the frame and the visible count. The tolerance is zero: one bit of
    // one pixel is a failure.
    void ExpectSamePixels(const std::vector<Case>& cases)
    {
        for (const Case& c : cases)
        {
            uint32_t want = 0;
            std::vector<uint32_t> reference = Render(c, DrawPath::Scalar, want);
            size_t drawn = 0;
            // Guards against a comparison that proves nothing: if a case rejected nearly every
            // pixel, two empty frames would agree. At least a tenth of the frame, 750 pixels, must
            // differ from the clear colour.
            for (uint32_t px : reference)
                drawn += px != 0x80102030u;
            EXPECT_GT(drawn, size_t(kW * kH / 10)) << c.name << ": the scene draws too little to compare";
            for (const Vesk::Gpu::Test::VectorWidth& width : Vesk::Gpu::Test::VectorWidths())
            {
                Vesk::Gpu::Test::VectorLimit limit(width);
                // A width marked narrow goes through the Narrow path and the others through Fast,
                // each against the same reference.
                DrawPath path = width.narrow ? DrawPath::Narrow : DrawPath::Fast;
                uint32_t visible = 0;
                std::vector<uint32_t> frame = Render(c, path, visible);
                // Fatal, because the loop below indexes the reference by the frame's size.
                ASSERT_EQ(frame.size(), reference.size());
                // The counter is raised just for pixels that differ, and the first of them leaves
                // its index in "first". The message turns it into a position: index 350 in rows of
                // 100 is (50, 3). Without a difference "first" stays 0 and nothing is printed.
                size_t differing = 0, first = 0;
                for (size_t i = 0; i < frame.size(); ++i)
                    if (frame[i] != reference[i] && differing++ == 0)
                        first = i;
                EXPECT_EQ(differing, 0u) << c.name << " (" << width.name << ")"
                                         << ": first at (" << first % kW << ", " << first / kW << ") "
                                         << std::hex << frame[first] << " instead of " << reference[first];
                // The count can differ when the frames do not: a pixel may pass the tests and
                // still leave the colour as it was, for example at alpha 0 in a blend.
                EXPECT_EQ(visible, want) << c.name;
            }
        }
    }

    // A managed vertex buffer and 16-bit index buffer holding the vertices and indices given.
    template <class V>
    void MakeMeshBuffers(const std::vector<V>& verts, const std::vector<uint16_t>& indices,
                         IDirect3DVertexBuffer9*& vb, IDirect3DIndexBuffer9*& ib)
    {
        // An ASSERT in a helper returns from the helper alone, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop as well. On success the caller owns both buffers and
        // must release them.
        ASSERT_EQ(m_Dev->CreateVertexBuffer(uint32_t(verts.size() * sizeof(V)), 0, 0, D3DPOOL_MANAGED, &vb, nullptr),
                  D3D_OK);
        // Two bytes for each index. An index above 65535 cannot be held, so the vertices that are
        // indexed must lie within that range.
        ASSERT_EQ(m_Dev->CreateIndexBuffer(uint32_t(indices.size() * 2), 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib,
                                           nullptr),
                  D3D_OK);
        void* p = nullptr;
        vb->Lock(0, 0, &p, 0);
        std::memcpy(p, verts.data(), verts.size() * sizeof(V));
        vb->Unlock();
        ib->Lock(0, 0, &p, 0);
        std::memcpy(p, indices.data(), indices.size() * 2);
        ib->Unlock();
    }

    // References held from SetUp to TearDown. Tests borrow them and must leave their counts as
    // they were.
    IDirect3D9* m_D3D = nullptr;
    IDirect3DDevice9* m_Dev = nullptr;
    IDirect3DVertexDeclaration9* m_Decl = nullptr;
    IDirect3DVertexBuffer9* m_VB = nullptr;
    IDirect3DQuery9* m_Query = nullptr;
};

// Alpha-over blending: source times its alpha plus target times one minus that alpha. The blend
// operation is not set, so this relies on it being addition, and a test that changes the operation
// has to put it back. Render turns blending off after each case; a test that calls this directly
// must do so itself.
void Blend(IDirect3DDevice9* d)
{
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
}

// Nearest texel, and no choice between mip levels by distance: with the mip filter at NONE one
// level serves the whole draw. Both stages are set, so a case can use it whichever texture its
// program reads.
void PointSampling(IDirect3DDevice9* d)
{
    for (uint32_t s = 0; s < 2; ++s)
    {
        d->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        d->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        d->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    }
}

// Screen-space vertices with a colour and a texture coordinate, in quads of two triangles.
struct QuadVertex
{
    // 28 bytes without padding, matching the offsets 0, 16 and 20 of kQuadDecl.
    float x, y, z, rhw;
    D3DCOLOR c;
    float u, v;
};

const D3DVERTEXELEMENT9 kQuadDecl[] = {
    {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
    {0, 16, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    {0, 20, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END,
};

// The quad's corners take the texture coordinates of their position over w x h.
void AddQuad(std::vector<QuadVertex>& verts, float x0, float y0, float x1, float y1, D3DCOLOR c, float w, float h)
{
    // Six vertices for each quad, so quad q of a buffer starts at vertex 6q, which the draws below
    // rely on. Depth 0.5 and rhw 1 give no perspective. A corner at x = 320 over a width of 640
    // gets u = 0.5, so a quad over the whole area maps the texture onto it once.
    for (auto [x, y] : {std::pair{x0, y0}, {x1, y0}, {x0, y1}, {x1, y0}, {x1, y1}, {x0, y1}})
        verts.push_back({x, y, 0.5f, 1.0f, c, x / w, y / h});
}

// A managed vertex buffer holding the vertices (null if the device refuses it).
IDirect3DVertexBuffer9* QuadBuffer(IDirect3DDevice9* d, const std::vector<QuadVertex>& verts)
{
    // The caller owns the buffer and releases it. The size is taken from the vertices, so the list
    // must not be empty.
    IDirect3DVertexBuffer9* vb = nullptr;
    const auto bytes = uint32_t(verts.size() * sizeof(QuadVertex));
    if (d->CreateVertexBuffer(bytes, 0, 0, D3DPOOL_MANAGED, &vb, nullptr) != D3D_OK)
        return nullptr;
    void* p = nullptr;
    vb->Lock(0, 0, &p, 0);
    std::memcpy(p, verts.data(), bytes);
    vb->Unlock();
    return vb;
}

} // namespace

// Runs pixel programs of shader models 2 and 3 through the paths. The programs mix instructions
// that treat pixels alike with branches, kills and gradients, where the pixels of a block take
// different ways or need their neighbours' values.
TEST_F(DrawPathsTest, PixelProgramsGiveTheSamePixels)
{
    const std::array<D3DFORMAT, 2> argb = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8};
    // Each entry is a name, a program, the two texture formats and the states. In the NaN program,
    // r2.x becomes 0 where the texture's red is at least 0.5 and 1 elsewhere. The reciprocal of 0
    // is infinity, and infinity times 0 is NaN, so red and alpha are NaN on part of the pixels and
    // 1 on the rest. The paths must turn a NaN into the same target value.
    std::vector<Case> cases = {
        {"two texture reads", "ps_2_0\ndcl v0\ndcl t0.xy\ndcl t1.xyz\ndcl_2d s0\ndcl_2d s1\n"
                              "texld r0, t0, s0\ntexld r1, t1, s1\nmad r0, r0, v0, r1\nmul r0, r0, c0\n"
                              "mov oC0, r0\n",
         {D3DFMT_A8R8G8B8, D3DFMT_R5G6B5}, nullptr},
        {"straight arithmetic: masks, modifiers, saturation, temporaries read before they are written",
         "ps_3_0\ndcl_color0 v0\ndcl_texcoord0 v1.xy\ndcl_2d s0\ndcl vPos.xy\n"
         "def c10, 0, 1, 0.5, -2\ndef c11, 0.015625, 0.25, 0.75, 0\n"
         "mov r4.x, v0.y\nadd r3, r3, r4\ntexld r0, v1, s0\nmad_sat r1.xyw, r0, -c10.w, -v0.wzyx\n"
         "mul r2.xy, vPos, c11.x\nadd r2.zw, -r2_abs.xyxy, c11.yyzz\ndp3 r5, r2, r1\n"
         "max r5.y, r5.x, -r3_abs.x\nadd r6, r0, -c10.z\ncmp r5.zw, -r6.xyxy, r2, r3\n"
         "lrp r0, c11.z, r5, r1\nadd r7, r0, -c11.y\ncmp r7, r7, c10.y, c10.x\nmul_sat r0.xyz, r0, r7\nmov oC0, r0\n",
         {D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8}, Blend},
        {"dependent read, projected and biased reads", "ps_2_0\ndcl v0\ndcl v1\ndcl t0\ndcl t1\ndcl_2d s0\n"
                                                        "dcl_2d s1\ntexld r0, t0, s0\nmad r1, r0, c1, t1\n"
                                                        "texld r2, r1, s1\ntexldp r3, t1, s0\ntexldb r4, t0, s1\n"
                                                        "add r2, r2, r3\nlrp r2, v1, r2, r4\nrcp r5.x, t1.z\n"
                                                        "rsq r5.y, t0.x\nmul r5, r5.xyxy, c2\nadd r2, r2, r5\n"
                                                        "mov oC0, r2\n",
         {D3DFMT_A4R4G4B4, D3DFMT_L8}, Blend},
        {"texture reads of coordinates in place and copied",
         "ps_3_0\ndcl_texcoord0 v1.xy\ndcl_texcoord1 v2\ndcl_2d s0\ndcl_2d s1\n"
         "mul r0, v1.xyxy, c2\ntexld r0, r0, s0\ndsx r1, r0\ntexld r2.yw, v2, s1\ntexld r3, v2.yx, s0\n"
         "texld r4, -v1, s1\nmul r5.xy, v2, c1.x\ntexld r5, r5, s1\nadd r0, r0, r1\nmad r0, r2, c0, r0\n"
         "add r0, r0, r3\nmad r0, r4, c3, r0\nadd r0, r0, r5\nmul r0, r0, c0.y\nmov oC0, r0\n",
         {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8}, nullptr},
        {"branches, loops and relative addressing",
         "ps_3_0\ndcl_color0 v0\ndcl_texcoord0 v1.xy\ndcl_texcoord1 v2\ndcl_2d s0\ndcl_2d s1\ndcl vFace\n"
         "dcl vPos.xy\ndef c10, 0, 1, 0.5, 16\n"
         "mov r0, c10.x\nloop aL, i0\nadd r0, r0, c[aL]\nendloop\n"
         "rep i1\nmul r0, r0, c0\nbreak_gt r0.x, c10.z\nendrep\n"
         "if_gt vFace, c10.x\ntexld r1, v1, s0\nelse\ntexld r1, v2, s1\nendif\n"
         "if b0\nmad r1, r1, v0, r0\nendif\n"
         "frc r2, vPos.xyxy\ncmp r1, r2.x, r1, -r1\nmov oC0, r1\n",
         argb, nullptr},
        {"predication, kill and gradients",
         "ps_3_0\ndcl_color0 v0\ndcl_texcoord0 v1.xy\ndcl_texcoord1 v2\ndcl_2d s0\ndcl_2d s1\n"
         "def c10, 0, 1, 0.5, 0.25\n"
         "texld r0, v1, s0\nsub r1, r0, c10.w\ntexkill r1\n"
         "setp_gt p0, v0, c10.z\n(p0) mul r0, r0, v0\n(!p0.x) add r0.x, r0.y, c10.w\n"
         "dsx r2, v2\ndsy r3, v2\nmul r4.xy, v1, c1.y\ntexldd r5, r4, s1, r2, r3\n"
         "texldl r6, v2, s1\nadd r0, r0, r5\nlrp r0, c10.z, r0, r6\nmov oC0, r0\n",
         {D3DFMT_DXT1, D3DFMT_A8R8G8B8}, nullptr},
        {"gradients of computed values and depth output",
         "ps_3_0\ndcl_color0 v0\ndcl_texcoord0 v1.xy\ndcl_texcoord1 v2\ndcl_2d s0\ndcl_2d s1\n"
         "def c10, 0, 1, 0.5, 3\n"
         "mul r0, v1.xyxy, v1.yxyx\nadd r0, r0, v2\ntexld r1, r0, s0\ndsx r2, r1\nadd r3, r0, r2\n"
         "texld r4, r3, s1\nnrm r5.xyz, v2\nmad r4.xyz, r5, c10.z, r4\nexp r6.x, v1.x\nlog r6.y, v1.y\n"
         "pow r6.z, v0.x, c10.w\nadd r4.w, r6.x, r6.y\nmov oC0, r4\nmul oDepth, r6.z, c10.z\n",
         argb, [](IDirect3DDevice9* d) { d->SetRenderState(D3DRS_ZWRITEENABLE, 1); }},
        {"subroutines", "ps_3_0\ndcl_color0 v0\ndcl_texcoord0 v1.xy\ndcl_2d s0\ndef c10, 0, 1, 0.5, 0\n"
                        "mov r0, c10.x\ncall l0\ncallnz l1, b0\ncallnz l0, !b0\nmov oC0, r0\nret\n"
                        "label l0\nadd r0, r0, v0\nret\n"
                        "label l1\ntexld r1, v1, s0\nmad r0, r1, c0, r0\ncall l0\nret\n",
         argb, nullptr},
        {"relative inputs, alpha test and stencil",
         "ps_3_0\ndcl_color0 v0\ndcl_texcoord0 v1\ndcl_texcoord1 v2\ndcl_2d s0\ndef c10, 0, 1, 0.5, 0\n"
         "defi i2, 2, 0, 1, 0\nmov r0, c10.x\nloop aL, i2\nadd r0, r0, v[aL]\nendloop\n"
         "texld r1, r0, s0\nmul r1, r1, v0\nmov oC0, r1\n",
         {D3DFMT_A16B16G16R16F, D3DFMT_A8R8G8B8},
         [](IDirect3DDevice9* d)
         {
             d->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
             d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
             d->SetRenderState(D3DRS_ALPHAREF, 0x40);
             // The clear left 3 in the stencil, so the first triangle to reach a pixel passes the
             // EQUAL test. It then raises the value to 4, or lowers it to 2 if the depth test
             // fails, and either way later triangles are refused there. The order of triangles
             // therefore shows in the picture.
             d->SetRenderState(D3DRS_STENCILENABLE, 1);
             d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
             d->SetRenderState(D3DRS_STENCILREF, 3);
             d->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_INCR);
             d->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_DECR);
         }},
        {"blended and alpha tested without depth (blocks write the pixels that pass)",
         "ps_2_0\ndcl v0\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\nmul r0, r0, v0\nmov oC0, r0\n", argb,
         [](IDirect3DDevice9* d)
         {
             Blend(d);
             d->SetRenderState(D3DRS_ZENABLE, 0);
             d->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
             d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
             // With GREATER an alpha of 0x20 itself fails and 0x21 passes.
             d->SetRenderState(D3DRS_ALPHAREF, 0x20);
         }},
        {"a colour and alpha of NaN blended over the target",
         "ps_2_0\ndef c10, 0, 1, 0.5, 0\ndcl v0\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\n"
         "add r2.x, r0.x, -c10.z\ncmp r2.x, r2.x, c10.x, c10.y\nrcp r1.x, r2.x\nmul r1.x, r1.x, r2.x\n"
         "mul r0, r0, v0\nmov r0.xw, r1.x\nmov oC0, r0\n",
         argb, Blend},
        {"point sampling, fog and a colour mask", "ps_2_0\ndcl v0\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\n"
                                                   "mul r0, r0, v0\nmov oC0, r0\n",
         argb,
         [](IDirect3DDevice9* d)
         {
             PointSampling(d);
             d->SetRenderState(D3DRS_FOGENABLE, 1);
             d->SetRenderState(D3DRS_FOGCOLOR, 0xFF336699);
             // The mask 0x7 lets red, green and blue through and keeps the target's alpha from the
             // clear.
             d->SetRenderState(D3DRS_COLORWRITEENABLE, 0x7);
             // Left, top, right and bottom, the last two exclusive: columns 5 to 89 and rows 7 to
             // 69 can be drawn. The edges lie on no multiple of four except none by design of the
             // scene, so the scissor cuts across groups of pixels.
             RECT scissor = {5, 7, 90, 70};
             d->SetScissorRect(&scissor);
             d->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
         }},
        // The second texture is 31 x 15: wrapped reads of it cannot mask their coordinates.
        {"point reads wrapped over sides of no power of two, far outside the texture",
         "ps_2_0\ndcl v0\ndcl t0.xy\ndcl t1.xy\ndcl_2d s0\ndcl_2d s1\n"
         "mul r1.xy, t1, c2.z\ntexld r0, t1, s1\ntexld r1, r1, s1\nmad r0, r1, c0, r0\nmov oC0, r0\n",
         {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8}, PointSampling},
        {"point reads wrapped across and clamped down, a single level chosen by the largest level",
         "ps_2_0\ndcl v0\ndcl t0.xy\ndcl t1.xy\ndcl_2d s0\ndcl_2d s1\n"
         "texld r0, t1, s1\nmul r0, r0, v0\nmov oC0, r0\n",
         {D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8},
         [](IDirect3DDevice9* d)
         {
             PointSampling(d);
             d->SetSamplerState(1, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
             // With no mip filter this fixes the level that is read. Level 1 of the 31 x 15
             // texture is 15 x 7, again without a side that is a power of two.
             d->SetSamplerState(1, D3DSAMP_MAXMIPLEVEL, 1);
         }},
        // Two-channel reads (shadow maps) of a single level: linear and point, wrapped over a side
        // of no power of two, clamped and bordered.
        {"two-channel linear reads without mips, wrapped",
         "ps_2_0\ndcl v0\ndcl t0.xy\ndcl t1.xy\ndcl_2d s0\ndcl_2d s1\n"
         "mul r1.xy, t1, c2.z\ntexld r0, t0, s0\ntexld r1, r1, s1\nmad r0, r1, c0, r0\nmov oC0, r0\n",
         {D3DFMT_G16R16, D3DFMT_G16R16},
         [](IDirect3DDevice9* d)
         {
             // Turning off the mip filter alone leaves the linear filter and the wrapping set by
             // Render.
             for (uint32_t s = 0; s < 2; ++s)
                 d->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
         }},
        {"two-channel reads, point and clamped, linear and bordered",
         "ps_2_0\ndcl v0\ndcl t0.xy\ndcl t1.xy\ndcl_2d s0\ndcl_2d s1\n"
         "texld r0, t0, s0\ntexld r1, t1, s1\nlrp r0, c0.x, r0, r1\nmov oC0, r0\n",
         {D3DFMT_G16R16, D3DFMT_G16R16},
         [](IDirect3DDevice9* d)
         {
             for (uint32_t s = 0; s < 2; ++s)
             {
                 // Sampler 0 reads points and clamps both ways. Sampler 1 filters linearly, takes
                 // the border colour across and wraps down, so one draw mixes two kinds of
                 // addressing within a single sampler.
                 const uint32_t filter = s ? D3DTEXF_LINEAR : D3DTEXF_POINT;
                 const uint32_t mode = s ? D3DTADDRESS_BORDER : D3DTADDRESS_CLAMP;
                 d->SetSamplerState(s, D3DSAMP_MINFILTER, filter);
                 d->SetSamplerState(s, D3DSAMP_MAGFILTER, filter);
                 d->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
                 d->SetSamplerState(s, D3DSAMP_ADDRESSU, mode);
                 d->SetSamplerState(s, D3DSAMP_ADDRESSV, s ? D3DTADDRESS_WRAP : mode);
                 d->SetSamplerState(s, D3DSAMP_BORDERCOLOR, 0x80FF4020u);
             }
         }},
        {"magnified point and minified linear reads, clamped, over a block's changing levels",
         "ps_2_0\ndcl v0\ndcl t0.xy\ndcl t1.xy\ndcl_2d s0\ndcl_2d s1\n"
         "mul r1.xy, t0, t0.x\nmul r1.xy, r1, c1.y\nmul r2.xy, t1, c1.w\nmul r3.xy, r1, r1\n"
         "texld r0, t0, s0\ntexld r1, r1, s1\ntexld r2, r2, s1\ntexld r3, r3, s0\n"
         "add r0, r0, r1\nmad r0, r2, c0, r0\nmad r0, r3, c0.y, r0\nmov oC0, r0\n",
         {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8},
         [](IDirect3DDevice9* d)
         {
             // The filter depends on whether a pixel magnifies or minifies the texture. The
             // program squares its coordinates, so their gradients grow across the picture and
             // neighbouring pixels can fall on different sides of that choice or on different
             // levels. One sampler blends between levels and the other picks the nearest.
             for (uint32_t s = 0; s < 2; ++s)
             {
                 d->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
                 d->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
                 d->SetSamplerState(s, D3DSAMP_MIPFILTER, s ? D3DTEXF_POINT : D3DTEXF_LINEAR);
                 d->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
                 d->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
             }
         }},
    };
    ExpectSamePixels(cases);
}

// Blends other than alpha-over and adding, which the blocks write themselves too: each factor,
// each operation, separate alpha and the blend factor, with and without an alpha test.
TEST_F(DrawPathsTest, EveryBlendGivesTheSamePixels)
{
    const std::array<D3DFORMAT, 2> argb = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8};
    const char* const program = "ps_2_0\ndcl v0\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\nmul r0, r0, v0\nmov oC0, r0\n";
    // One blend setup. The first fields go to the colour, and to alpha as well unless separate is
    // set.
    struct Mode
    {
        const char* name;
        uint32_t src, dst, op;
        bool separate = false;
        // These count just when separate is true. Rows that need alphaTest but no separate alpha
        // fill them with 0 to reach the last field.
        uint32_t srcAlpha = D3DBLEND_ONE, dstAlpha = D3DBLEND_ZERO, opAlpha = D3DBLENDOP_ADD;
        bool alphaTest = false; // and no depth, as a menu's multiplied layer draws
    };
    // In the first row the source factor is zero and the target's factor is the source colour, so
    // the result is target times source. Minimum and maximum ignore the factors in Direct3D 9: the
    // row for the largest has a source factor of zero and must still take the source into account.
    const Mode modes[] = {
        {"multiplied by the source colour, alpha tested", D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD, false,
         0, 0, 0, true},
        {"multiplied by the target colour", D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD},
        {"screen", D3DBLEND_ONE, D3DBLEND_INVSRCCOLOR, D3DBLENDOP_ADD},
        {"target alpha", D3DBLEND_DESTALPHA, D3DBLEND_INVDESTALPHA, D3DBLENDOP_ADD},
        {"inverse target colour, saturated source alpha", D3DBLEND_SRCALPHASAT, D3DBLEND_INVDESTCOLOR,
         D3DBLENDOP_ADD},
        {"blend factor", D3DBLEND_BLENDFACTOR, D3DBLEND_INVBLENDFACTOR, D3DBLENDOP_ADD},
        {"subtracted", D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_SUBTRACT},
        {"subtracted from the target, alpha tested", D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT, false,
         0, 0, 0, true},
        {"smallest", D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_MIN},
        {"largest", D3DBLEND_ZERO, D3DBLEND_ONE, D3DBLENDOP_MAX},
        {"both source alpha", D3DBLEND_BOTHINVSRCALPHA, D3DBLEND_ZERO, D3DBLENDOP_ADD},
        {"alpha over with alpha of its own", D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, true,
         D3DBLEND_ONE, D3DBLEND_INVSRCALPHA, D3DBLENDOP_MAX},
        {"added colour, alpha multiplied", D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD, true, D3DBLEND_DESTALPHA,
         D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD},
    };
    std::vector<Case> cases;
    // Each mode is drawn twice, once with the pixel program and once with the fixed stages, so
    // thirteen modes give 26 cases. The two share a name in messages. The cast gives the null
    // entry the same type as the other, which the braced list needs.
    for (const Mode& m : modes)
        for (const char* ps : {program, static_cast<const char*>(nullptr)})
            cases.push_back({m.name, ps, argb,
                             [m](IDirect3DDevice9* d)
                             {
                                 // Each case sets the whole group of blend states, so nothing of
                                 // the previous mode remains.
                                 d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
                                 d->SetRenderState(D3DRS_SRCBLEND, m.src);
                                 d->SetRenderState(D3DRS_DESTBLEND, m.dst);
                                 d->SetRenderState(D3DRS_BLENDOP, m.op);
                                 d->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, m.separate ? 1 : 0);
                                 d->SetRenderState(D3DRS_SRCBLENDALPHA, m.srcAlpha);
                                 d->SetRenderState(D3DRS_DESTBLENDALPHA, m.dstAlpha);
                                 d->SetRenderState(D3DRS_BLENDOPALPHA, m.opAlpha);
                                 // The four channels differ (0x90, 0x40, 0xC0, 0xE0), so a factor
                                 // taken from the wrong channel changes the result.
                                 d->SetRenderState(D3DRS_BLENDFACTOR, 0x9040C0E0u);
                                 if (m.alphaTest)
                                 {
                                     // Depth goes off together with the alpha test, so whether a
                                     // pixel is written rests on its alpha: 0x20 fails and 0x21
                                     // passes.
                                     d->SetRenderState(D3DRS_ZENABLE, 0);
                                     d->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
                                     d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
                                     d->SetRenderState(D3DRS_ALPHAREF, 0x20);
                                 }
                             }});
    ExpectSamePixels(cases);
    // Render does not restore these two. Left as they were, they would change the plain alpha
    // blending of whatever is drawn next on this device.
    m_Dev->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    m_Dev->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, 0);
}

// The same comparison for draws without a pixel program, where the colour comes from texture stage
// 0. The cases vary the stage operation, the sampler, fog, blending and the depth and alpha tests,
// alone and together.
TEST_F(DrawPathsTest, FixedStagesGiveTheSamePixels)
{
    // Makes a function that gives stage 0 one operation and one pair of arguments for both colour
    // and alpha. Cases that want another alpha operation set it after calling the result.
    auto stage = [](uint32_t op, uint32_t arg1, uint32_t arg2)
    {
        // Captures by value, because the returned function runs after stage has returned and its
        // parameters are gone.
        return [=](IDirect3DDevice9* d)
        {
            d->SetTextureStageState(0, D3DTSS_COLOROP, op);
            d->SetTextureStageState(0, D3DTSS_COLORARG1, arg1);
            d->SetTextureStageState(0, D3DTSS_COLORARG2, arg2);
            d->SetTextureStageState(0, D3DTSS_ALPHAOP, op);
            d->SetTextureStageState(0, D3DTSS_ALPHAARG1, arg1);
            d->SetTextureStageState(0, D3DTSS_ALPHAARG2, arg2);
        };
    };
    auto modulate = stage(D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    // The program is null in each entry. Stage operations carry over from case to case, so an
    // entry sets the operation it needs even when it is the usual one. The "no stage" entry
    // switches stage 0 off, which leaves the vertex colour.
    std::vector<Case> cases = {
        {"gouraud",
         nullptr,
         {D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8},
         stage(D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE)},
        {"no stage",
         nullptr,
         {D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8},
         [](IDirect3DDevice9* d) { d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE); }},
        {"modulated, mip-mapped", nullptr, {D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8}, modulate},
        {"modulated, clamped across",
         nullptr,
         {D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8},
         [=](IDirect3DDevice9* d)
         {
             modulate(d);
             // Across is clamped while down still wraps. The scene's u runs from -4 to 5, so large
             // parts lie outside the texture.
             d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
         }},
        {"texture alone, point sampled and clamped",
         nullptr,
         {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8},
         [=](IDirect3DDevice9* d)
         {
             // The function that stage returns is called at once on the device. Selecting argument
             // 1 makes the vertex colour irrelevant.
             stage(D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE)(d);
             PointSampling(d);
             d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
             d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR);
         }},
        {"blended, borders, linear without mips",
         nullptr,
         {D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8},
         [=](IDirect3DDevice9* d)
         {
             modulate(d);
             Blend(d);
             d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
             d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_BORDER);
             // A border colour with alpha 0x80, so that where u lies outside 0 to 1 the blend
             // shows the border and the target together, scaled by the vertex colour.
             d->SetSamplerState(0, D3DSAMP_BORDERCOLOR, 0x80FF0000);
         }},
        {"point mips, bias, fog and alpha test",
         nullptr,
         {D3DFMT_A4R4G4B4, D3DFMT_A8R8G8B8},
         [=](IDirect3DDevice9* d)
         {
             modulate(d);
             d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
             // The sampler state takes the float's bit pattern in an integer: 0.75 is passed as
             // 0x3F400000. Converting the value instead would give 0. The bias moves the choice of
             // level towards the smaller ones, and Render sets it back to 0 for the next case.
             float bias = 0.75f;
             uint32_t bits;
             std::memcpy(&bits, &bias, 4);
             d->SetSamplerState(0, D3DSAMP_MIPMAPLODBIAS, bits);
             d->SetRenderState(D3DRS_FOGENABLE, 1);
             d->SetRenderState(D3DRS_FOGCOLOR, 0xFF804020);
             d->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
             d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
             // With GREATEREQUAL the reference itself passes: 0x30 is drawn and 0x2F is not.
             d->SetRenderState(D3DRS_ALPHAREF, 0x30);
         }},
        {"alpha test without depth, opaque",
         nullptr,
         {D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8},
         [=](IDirect3DDevice9* d)
         {
             modulate(d);
             d->SetRenderState(D3DRS_ZENABLE, 0);
             d->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
             // The opposite direction from the other alpha tests: alphas up to and including 0x50
             // are kept and the more opaque pixels are dropped.
             d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_LESSEQUAL);
             d->SetRenderState(D3DRS_ALPHAREF, 0x50);
         }},
        {"16-bit texture", nullptr, {D3DFMT_R5G6B5, D3DFMT_A8R8G8B8}, modulate},
        {"depth bias, greater, no depth writes",
         nullptr,
         {D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8},
         [=](IDirect3DDevice9* d)
         {
             modulate(d);
             // Both values are passed as float bits. Direct3D adds the constant bias plus the
             // slope factor times the triangle's steepest depth change. On a flat triangle at
             // depth 0.85 that gives 0.80, which is greater than the cleared 0.75 and passes,
             // while 0.78 becomes 0.73 and fails.
             float bias = -0.05f, slope = 0.5f;
             uint32_t bits;
             std::memcpy(&bits, &bias, 4);
             d->SetRenderState(D3DRS_DEPTHBIAS, bits);
             std::memcpy(&bits, &slope, 4);
             d->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, bits);
             d->SetRenderState(D3DRS_ZFUNC, D3DCMP_GREATER);
             // Without depth writes each triangle is compared with the cleared 0.75 and not with
             // the triangles before it.
             d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
         }},
        {"no depth test",
         nullptr,
         {D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8},
         [=](IDirect3DDevice9* d)
         {
             modulate(d);
             // Triangles now cover each other in the order of the buffer, whatever their depth.
             d->SetRenderState(D3DRS_ZENABLE, 0);
         }},
        // Colour and alpha in forms of their own, the current colour standing for the diffuse one.
        {"modulated colour, texture alpha",
         nullptr,
         {D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8},
         [=](IDirect3DDevice9* d)
         {
             stage(D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT)(d);
             // Set after the stage function, which has just given alpha the modulate operation
             // too. Alpha now comes from the texture alone.
             d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
             Blend(d);
         }},
        {"texture colour, diffuse alpha",
         nullptr,
         {D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8},
         [=](IDirect3DDevice9* d)
         {
             stage(D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE)(d);
             // Argument 2 is the diffuse colour, so the blend takes its alpha from the vertices
             // and its colour from the texture.
             d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
             Blend(d);
         }},
        // Without a texture the stage gives one colour to every pixel.
        {"no texture, modulated colour, texture alpha",
         nullptr,
         {D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8},
         [=](IDirect3DDevice9* d)
         {
             stage(D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE)(d);
             d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
             // This unbinds the texture that Render has just set. Render keeps its own pointer to
             // it and still releases it after the draw.
             d->SetTexture(0, nullptr);
         }},
        {"modulated, fogged and blended",
         nullptr,
         {D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8},
         [=](IDirect3DDevice9* d)
         {
             modulate(d);
             Blend(d);
             d->SetRenderState(D3DRS_FOGENABLE, 1);
             // Fog and blending together check their order: the fog colour must be mixed into the
             // source before the source is blended with the target.
             d->SetRenderState(D3DRS_FOGCOLOR, 0xFF2040C0);
         }},
        {"modulated, added onto the target",
         nullptr,
         {D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8},
         [=](IDirect3DDevice9* d)
         {
             modulate(d);
             // Both factors are one, so channels can pass the maximum and must be held there: 200
             // + 100 gives 255.
             d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
             d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
             d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
         }},
        {"no texture, fogged",
         nullptr,
         {D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8},
         [=](IDirect3DDevice9* d)
         {
             // The operation selects the texture although none is bound, so fog is the one thing
             // that can vary from pixel to pixel.
             stage(D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE)(d);
             d->SetTexture(0, nullptr);
             d->SetRenderState(D3DRS_FOGENABLE, 1);
             d->SetRenderState(D3DRS_FOGCOLOR, 0xFF804020);
         }},
        {"second coordinate set, specular sum",
         nullptr,
         {D3DFMT_L8, D3DFMT_A8R8G8B8},
         [=](IDirect3DDevice9* d)
         {
             modulate(d);
             // The stage reads the first two components of the second coordinate set. Render puts
             // the index back for the next case.
             d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 1);
             d->SetRenderState(D3DRS_SPECULARENABLE, 1);
         }},
    };
    ExpectSamePixels(cases);
    // Stage states back to the defaults for the other tests of the fixture.
    stage(D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT)(m_Dev);
}

// Vertex programs on blocks of vertices against one vertex at a time: an indexed mesh (with
// vertices it never uses, and vertices behind the near plane that clipping transforms again).
TEST_F(DrawPathsTest, VertexProgramsGiveTheSamePixels)
{
    // 24 bytes without padding, matching the offsets 0, 12 and 16 of the declaration below.
    struct MeshVertex
    {
        float x, y, z;
        D3DCOLOR color;
        float u, v;
    };
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
        {0, 16, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        D3DDECL_END,
    };
    // Seven vertices before the mesh that no index names. They shift the mesh so that its first
    // vertex has index 7, and they would stand far outside the view if a path used them by
    // mistake.
    std::vector<MeshVertex> verts(7, MeshVertex{9, 9, 9, 0, 0, 0}); // never drawn
    const int n = 13;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
        {
            // Positions reach 1.3 across and 1.2 down. The depth grows along the diagonal with a
            // ripple on top, so the mesh is uneven and parts of it can lie in front of others.
            float x = -1.3f + 2.6f * float(i) / float(n - 1), y = -1.2f + 2.4f * float(j) / float(n - 1);
            verts.push_back({x, y, 0.2f + 0.25f * float(i + j) / 2.0f + 0.3f * std::sin(float(i * j)),
                             0xFF000000u | uint32_t(i * 19) << 16 | uint32_t(j * 19) << 8 | uint32_t((i ^ j) * 16),
                             float(i) / 4.0f, float(j) / 3.0f});
        }
    std::vector<uint16_t> indices;
    for (int j = 0; j + 1 < n; ++j)
        for (int i = 0; i + 1 < n; ++i)
        {
            // The four corners of a cell, with the 7 unused vertices added. The first cell has
            // corners 7, 8, 20 and 21 and gives the triangles 7, 8, 20 and 8, 21, 20, which wind
            // the same way. Twelve by twelve cells make 288 triangles.
            uint16_t a = uint16_t(7 + j * n + i), b = uint16_t(a + 1), c = uint16_t(a + n), d = uint16_t(c + 1);
            for (uint16_t k : {a, b, c, b, d, c})
                indices.push_back(k);
        }
    IDirect3DVertexDeclaration9* decl = nullptr;
    ASSERT_EQ(m_Dev->CreateVertexDeclaration(elements, &decl), D3D_OK);
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    // Stops the test if the helper failed, since the draws below need both buffers.
    ASSERT_NO_FATAL_FAILURE(MakeMeshBuffers(verts, indices, vb, ib));

    // One program for each vertex shader model. In the first, u runs from 0 to 3 and is scaled by
    // c12.x = 2.5, so the address reaches 7.5, truncated to 7. With the offset of 4 it picks one
    // of c4 to c11, and neighbouring vertices in a block read different constants.
    const char* programs[] = {
        // Model 1.1: the address register (truncated) picks constants, and the older forms.
        "vs_1_1\ndcl_position v0\ndcl_color v1\ndcl_texcoord v2\nm4x4 oPos, v0, c0\n"
        "mul r0.x, v2.x, c12.x\nmov a0.x, r0.x\nmul oD0, v1, c[a0.x + 4]\nexpp r1, v2.y\nlogp r2, v1.x\n"
        "lit r3, v1\ndst r4, v1, v2\nfrc r5, v2\nmad oT0, r1, r2, r5\nadd oT1, r3, r4\n",
        // Model 2.0: loops, branches, rounding into a0, and the newer arithmetic.
        "vs_2_0\ndcl_position v0\ndcl_color v1\ndcl_texcoord v2\nm4x4 oPos, v0, c0\ndefi i0, 3, 0, 1, 0\n"
        "mov r0, c13.x\nloop aL, i0\nmad r0, v1, c[aL + 4], r0\nendloop\nif b0\nnrm r1.xyz, v0\nelse\n"
        "mov r1, v1\nendif\nmul r2.x, v2.y, c12.x\nmova a0.x, r2.x\nadd r0, r0, c[a0.x + 4]\n"
        "pow r3.x, v1.x, c12.y\nsge r4, v1, c13.y\nslt r5, v2.xyxy, c13.y\nmin r4, r4, r5\nmax r3.yzw, r4, r1\n"
        "mov oD0, r0\nmov oT0, r3\nmov oT1, r1\nmov oFog, v2.x\n",
        // Model 3.0: outputs by semantics, predication, a break out of a rep.
        "vs_3_0\ndcl_position v0\ndcl_color v1\ndcl_texcoord v2\ndcl_position o0\ndcl_color o1\n"
        "dcl_texcoord0 o2\ndcl_texcoord1 o3\ndefi i1, 4, 0, 0, 0\nm4x4 o0, v0, c0\nmov r0, c13.x\nrep i1\n"
        "add r0, r0, v1\nbreak_gt r0.x, c12.y\nendrep\nsetp_gt p0, v2, c13.y\n(p0) mul r0, r0, c5\n"
        "(!p0.y) mov r0.y, c6.z\nmov o1, r0\nmov o2, v2\nsincos r1.xy, v2.x\nmov o3, r1\n",
    };
    // c0 to c3 turn a position into x, y, z - 0.3 and w = z. The first mesh vertex has z 0.2 and
    // gets depth -0.1, which is behind the near plane. A vertex at z 0.6 gets 0.3 / 0.6 = 0.5. c4
    // to c11 are the values picked by address, and c12 and c13 hold scales and thresholds.
    const float vsConstants[] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -0.3f, 0, 0, 1, 0,
                                 0.9f, 0.5f, 0.2f, 1, 0.3f, 0.8f, 0.6f, 1, 0.1f, 0.4f, 0.9f, 0.5f, 0.7f, 0.7f, 0.1f, 0.9f,
                                 0.5f, 0.2f, 0.8f, 0.3f, 0.6f, 0.1f, 0.3f, 0.7f, 0.2f, 0.9f, 0.4f, 0.6f, 0.8f, 0.3f, 0.5f, 0.1f,
                                 2.5f, 1.5f, 0, 0, 0.0f, 0.5f, 0, 0};
    for (const char* text : programs)
    {
        ID3DXBuffer* code = nullptr;
        ID3DXBuffer* errors = nullptr;
        // Fatal, because the code buffer is used right after. The streamed message is built when
        // the assertion fails.
        ASSERT_EQ(D3DXAssembleShader(text, uint32_t(std::strlen(text)), nullptr, nullptr, 0, &code, &errors), D3D_OK)
            << text << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
        IDirect3DVertexShader9* vs = nullptr;
        ASSERT_EQ(m_Dev->CreateVertexShader(static_cast<const uint32_t*>(code->GetBufferPointer()), &vs), D3D_OK);
        code->Release();
        std::vector<uint32_t> reference;
        uint32_t want = 0;
        // The scalar path must come first here: it fills the reference that the other two are
        // compared with.
        for (DrawPath path : {DrawPath::Scalar, DrawPath::Fast, DrawPath::Narrow})
        {
            m_Dev->SetDrawPath(path);
            m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x80102030, 1.0f, 0);
            m_Dev->SetVertexDeclaration(decl);
            m_Dev->SetStreamSource(0, vb, 0, sizeof(MeshVertex));
            m_Dev->SetIndices(ib);
            m_Dev->SetVertexShader(vs);
            // Fourteen registers, c0 to c13, which is the length of the array above.
            m_Dev->SetVertexShaderConstantF(0, vsConstants, 14);
            const int32_t flags[] = {1};
            m_Dev->SetVertexShaderConstantB(0, flags, 1);
            m_Dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
            m_Dev->SetRenderState(D3DRS_ZENABLE, 1);
            m_Dev->SetRenderState(D3DRS_FOGENABLE, 1);
            m_Dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF20A060);
            // Argument 2 is the vertex colour at this stage, so the frame shows what the vertex
            // program wrote to its colour output, with fog over it.
            m_Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
            m_Dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
            m_Query->Issue(D3DISSUE_BEGIN);
            // The vertex range covers the unused vertices too, so a path may shade them but must
            // not let them reach the picture.
            m_Dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, uint32_t(verts.size()), 0,
                                        uint32_t(indices.size() / 3));
            m_Query->Issue(D3DISSUE_END);
            uint32_t visible = 0;
            m_Query->GetData(&visible, sizeof(visible), D3DGETDATA_FLUSH);
            m_Dev->Present(nullptr, nullptr, nullptr, nullptr);
            const std::vector<uint32_t>& frame = m_Dev->PresentedFrame();
            // The scalar frame is copied into the reference, since the next Present changes what
            // the device returns. At least a quarter of the frame, 1875 pixels, must be drawn for
            // the comparison to mean something.
            if (path == DrawPath::Scalar)
            {
                reference = frame;
                want = visible;
                size_t drawn = 0;
                for (uint32_t px : frame)
                    drawn += px != 0x80102030u;
                EXPECT_GT(drawn, size_t(kW * kH / 4)) << text;
                continue;
            }
            size_t differing = 0;
            for (size_t i = 0; i < frame.size(); ++i)
                differing += frame[i] != reference[i];
            EXPECT_EQ(differing, 0u) << text << (path == DrawPath::Fast ? " (fast)" : " (narrow)");
            EXPECT_EQ(visible, want) << text;
        }
        // Unbound before release, so that the next program starts with the device holding no
        // reference to this one.
        m_Dev->SetVertexShader(nullptr);
        vs->Release();
    }
    // Stage 0 goes back to modulated colour and the texture's alpha, and fog goes off, as the
    // tests that draw after this expect.
    m_Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    m_Dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    m_Dev->SetRenderState(D3DRS_FOGENABLE, 0);
    m_Dev->SetIndices(nullptr);
    m_Dev->SetStreamSource(0, nullptr, 0, 0);
    m_Dev->SetVertexDeclaration(nullptr);
    ib->Release();
    vb->Release();
    decl->Release();
}

// Vertex blocks read each element form as the one-at-a-time path does (its components, their
// order and the defaults of those it lacks), with user clip planes and varyings at the fog slot,
// in draws small and large (those shared out among threads in pieces).
TEST_F(DrawPathsTest, VertexBlocksReadEveryElementForm)
{
    // One kind of vertex element with the mesh to try it on. The defaults give a small mesh inside
    // the depth range, and an entry names more fields just where it departs from that.
    struct Form
    {
        const char* name;
        uint8_t type;
        float scale; // brings the element's values into a colour's range
        bool clipPlane = false;
        int grid = 13;       // vertices along each side of the mesh
        float spread = 1.0f; // of the positions: past 4 some leave the guard band
        float depth = 0.4f;  // range of z from 0.3: past 0.7 some are beyond the far plane
    };
    // Types whose values arrive as plain integers are scaled down: 1/255 for ubyte4 and 1/32767
    // for the shorts. The colour and ubyte4n types arrive already between 0 and 1. A grid of 72
    // has 5184 vertices and 10082 triangles.
    const Form forms[] = {
        {"float1", D3DDECLTYPE_FLOAT1, 1.0f},
        {"float2", D3DDECLTYPE_FLOAT2, 1.0f},
        {"float2, past the guard band and the far plane", D3DDECLTYPE_FLOAT2, 1.0f, false, 40, 7.0f, 1.3f},
        {"float3, a user clip plane", D3DDECLTYPE_FLOAT3, 1.0f, true},
        {"float4", D3DDECLTYPE_FLOAT4, 1.0f},
        {"colour", D3DDECLTYPE_D3DCOLOR, 1.0f},
        {"ubyte4", D3DDECLTYPE_UBYTE4, 1.0f / 255.0f},
        {"ubyte4n, a large mesh", D3DDECLTYPE_UBYTE4N, 1.0f, false, 72},
        {"short2", D3DDECLTYPE_SHORT2, 1.0f / 32767.0f},
        {"short4, a large mesh and a clip plane", D3DDECLTYPE_SHORT4, 1.0f / 32767.0f, true, 72},
    };
    // The element's w, z and y feed the colour and its x, through the fog output, the fog (a
    // varying of its own, with no texture coordinates beside it).
    const char* text = "vs_1_1\ndcl_position v0\ndcl_texcoord v1\nm4x4 oPos, v0, c0\nmul r0, v1, c4\n"
                       "mad oD0, r0.wzyx, c5, c6\nmov oFog, r0.x\n";
    // The one program serves each form. Components that the element lacks come from the
    // declaration's defaults of 0 for y and z and 1 for w.
    ID3DXBuffer* code = nullptr;
    ASSERT_EQ(D3DXAssembleShader(text, uint32_t(std::strlen(text)), nullptr, nullptr, 0, &code, nullptr),
              D3D_OK);
    IDirect3DVertexShader9* vs = nullptr;
    ASSERT_EQ(m_Dev->CreateVertexShader(static_cast<const uint32_t*>(code->GetBufferPointer()), &vs), D3D_OK);
    code->Release();
    // Twelve bytes of position and sixteen for the element, which is room for the widest form,
    // float4. Narrower forms read the first bytes and skip the rest, so the stride is the same for
    // each form.
    constexpr uint32_t kStride = 12 + 16;
    for (const Form& form : forms)
    {
        const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
            {0, 12, form.type, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
            D3DDECL_END,
        };
        // The scrambling below multiplies by 37 and takes the remainder by n * n. This gives each
        // point a slot of its own as long as n is no multiple of 37, which holds for 13, 40 and
        // 72. With n = 13, point 5 goes to 185 - 169 = slot 16.
        const int n = form.grid;
        std::vector<uint8_t> bytes(size_t(n * n) * kStride);
        // Grid point k is vertex slot(k) (the order scrambled, so that blocks take points from all
        // over the mesh), and its depth varies from point to point.
        auto slot = [&](int k) { return uint16_t(k * 37 % (n * n)); };
        uint32_t seed = 99;
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
            {
                uint8_t* v = bytes.data() + size_t(slot(j * n + i)) * kStride;
                // The depth takes one of eleven steps from 0.3 upwards. With a range of 0.4 the
                // deepest is 0.7. With 1.3 it is 1.6, beyond the far plane at 1, because the
                // matrix below leaves z as it is and w at 1.
                float pos[3] = {form.spread * (-1.3f + 2.6f * float(i) / float(n - 1)),
                                form.spread * (-1.2f + 2.4f * float(j) / float(n - 1)),
                                0.3f + form.depth * float((i * i * 3 + j * 5 + i * j * 7) % 11) / 10.0f};
                std::memcpy(v, pos, sizeof(pos));
                for (int b = 0; b < 16; ++b)
                {
                    // The sixteen bytes are filled whatever the form uses, so a path that reads
                    // too many components picks up noise and not zeros.
                    seed = seed * 1664525u + 1013904223u;
                    v[12 + b] = uint8_t(seed >> 24);
                }
                // The float types are the first four of the enumeration, which this comparison
                // relies on. Random bytes taken as floats could be NaN or enormous, so they are
                // replaced by values from 0 to 1.
                if (form.type <= D3DDECLTYPE_FLOAT4)
                    for (int k = 0; k < 4; ++k)
                    {
                        // Takes the first byte of each group of four, before the group is
                        // overwritten: a byte of 51 becomes 0.2.
                        float f = float(v[12 + 4 * k]) / 255.0f;
                        std::memcpy(v + 12 + 4 * k, &f, 4);
                    }
            }
        std::vector<uint16_t> indices;
        for (int j = 0; j + 1 < n; ++j)
            for (int i = 0; i + 1 < n; ++i)
            {
                // Cells are walked in grid order, but their corners are stored through slot, so
                // the indices of one triangle lie far apart in the buffer.
                int a = j * n + i, b = a + 1, c = a + n, d = c + 1;
                for (int k : {a, b, c, b, d, c})
                    indices.push_back(slot(k));
            }
        IDirect3DVertexDeclaration9* decl = nullptr;
        ASSERT_EQ(m_Dev->CreateVertexDeclaration(elements, &decl), D3D_OK);
        IDirect3DVertexBuffer9* vb = nullptr;
        IDirect3DIndexBuffer9* ib = nullptr;
        ASSERT_EQ(m_Dev->CreateVertexBuffer(uint32_t(bytes.size()), 0, 0, D3DPOOL_MANAGED, &vb, nullptr),
                  D3D_OK);
        ASSERT_EQ(m_Dev->CreateIndexBuffer(uint32_t(indices.size() * 2), 0, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                           &ib, nullptr),
                  D3D_OK);
        void* p = nullptr;
        vb->Lock(0, 0, &p, 0);
        std::memcpy(p, bytes.data(), bytes.size());
        vb->Unlock();
        ib->Lock(0, 0, &p, 0);
        std::memcpy(p, indices.data(), indices.size() * 2);
        ib->Unlock();
        const float s = form.scale;
        // c0 to c3 are the identity, c4 is the scale, and c5 and c6 bring the result into range.
        // Values up to 1 give colours of 0.95 at most, so clamping at the top hides no difference.
        // A float1 element, with y and z 0 and w 1, gives red 0.95, green 0.1 and blue 0.15.
        const float constants[] = {1, 0, 0, 0, 0, 1, 0,    0,    0,    0,    1,     0,    0,     0,
                                   0, 1, s, s, s, s, 0.9f, 0.7f, 0.8f, 0.6f, 0.05f, 0.1f, 0.15f, 0.3f};
        // Points are kept where 0.6x - 0.5y + 0.2z + 0.1w is not negative. The centre at depth 0.5
        // gives 0.2 and stays; the corner (-1, 1) at that depth gives -0.9 and is cut away.
        const float plane[4] = {0.6f, -0.5f, 0.2f, 0.1f};
        // The reference comes last, so that no block path finds its vertices left by it.
        const DrawPath paths[] = {DrawPath::Fast, DrawPath::Narrow, DrawPath::Scalar};
        std::vector<uint32_t> frames[3];
        for (int pass = 0; pass < 3; ++pass)
        {
            m_Dev->SetDrawPath(paths[pass]);
            // The clear colour has alpha 0, and a pixel counts as drawn below when it differs from
            // it.
            m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00102030, 1.0f, 0);
            m_Dev->SetVertexDeclaration(decl);
            m_Dev->SetStreamSource(0, vb, 0, kStride);
            m_Dev->SetIndices(ib);
            m_Dev->SetVertexShader(vs);
            m_Dev->SetVertexShaderConstantF(0, constants, 7);
            m_Dev->SetClipPlane(0, plane);
            // The state is a mask with one bit for each plane, so 1 turns on plane 0. The plane
            // itself is set for each form but has no effect while its bit is off.
            m_Dev->SetRenderState(D3DRS_CLIPPLANEENABLE, form.clipPlane ? 1 : 0);
            m_Dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
            // Without a depth test what passes the far plane would show.
            m_Dev->SetRenderState(D3DRS_ZENABLE, 0);
            m_Dev->SetRenderState(D3DRS_FOGENABLE, 1);
            m_Dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF20A060);
            m_Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
            m_Dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
            m_Dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, uint32_t(n * n), 0,
                                        uint32_t(indices.size() / 3));
            m_Dev->Present(nullptr, nullptr, nullptr, nullptr);
            frames[pass] = m_Dev->PresentedFrame();
        }
        // The third pass is the scalar one, so the comparison below runs over passes 0 and 1.
        const std::vector<uint32_t>& reference = frames[2];
        size_t drawn = 0;
        for (uint32_t px : reference)
            drawn += px != 0x00102030u;
        EXPECT_GT(drawn, size_t(kW * kH / 4)) << form.name;
        for (int pass = 0; pass < 2; ++pass)
        {
            size_t differing = 0;
            for (size_t i = 0; i < reference.size(); ++i)
                differing += frames[pass][i] != reference[i];
            EXPECT_EQ(differing, 0u) << form.name << (pass == 0 ? " (fast)" : " (narrow)");
        }
        // Put back after each form, because the next one binds a declaration and buffers of its
        // own and these are about to be released.
        m_Dev->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
        m_Dev->SetRenderState(D3DRS_ZENABLE, 1);
        m_Dev->SetRenderState(D3DRS_FOGENABLE, 0);
        m_Dev->SetVertexShader(nullptr);
        m_Dev->SetIndices(nullptr);
        m_Dev->SetStreamSource(0, nullptr, 0, 0);
        m_Dev->SetVertexDeclaration(nullptr);
        ib->Release();
        vb->Release();
        decl->Release();
    }
    m_Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    m_Dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    vs->Release();
}

// Many small draws in quick succession on many threads: each draw's tiles are all drawn, as one
// thread draws them (a worker coming late to a finished draw must not take the next one's tile).
TEST_F(DrawPathsTest, ManyThreadsDrawEveryTileOfQuickDraws)
{
    // 20 bytes without padding: a screen position and a colour, with no texture coordinates.
    struct V
    {
        float x, y, z, rhw;
        D3DCOLOR c;
    };
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
        {0, 16, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
        D3DDECL_END,
    };
    std::vector<V> verts;
    for (int q = 0; q < 400; ++q)
    {
        // Quads of 70 x 60 pixels across the tile corner at (64, 64), each another colour.
        float x0 = float(q % 7), y0 = float(q % 5) + 10.0f, x1 = x0 + 70, y1 = y0 + 60;
        // An alpha of 0x60 lets the quads beneath show through, so a tile left out, drawn twice or
        // drawn out of order changes the final colour. The multiplier gives each of the three
        // channels its own step: quad 2 has the colour 0x02060A.
        D3DCOLOR c = 0x60000000u | uint32_t(q * 0x010305u & 0xFFFFFF);
        for (auto [x, y] : {std::pair{x0, y0}, {x1, y0}, {x0, y1}, {x1, y0}, {x1, y1}, {x0, y1}})
            verts.push_back({x, y, 0.5f, 1.0f, c});
    }
    IDirect3DVertexDeclaration9* decl = nullptr;
    ASSERT_EQ(m_Dev->CreateVertexDeclaration(elements, &decl), D3D_OK);
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(m_Dev->CreateVertexBuffer(uint32_t(verts.size() * sizeof(V)), 0, 0, D3DPOOL_MANAGED, &vb, nullptr),
              D3D_OK);
    void* p = nullptr;
    vb->Lock(0, 0, &p, 0);
    std::memcpy(p, verts.data(), verts.size() * sizeof(V));
    vb->Unlock();
    // Draws the whole scene with the given number of threads and returns the frame by value, so
    // the one-thread frame survives the later calls.
    auto render = [&](unsigned threads)
    {
        m_Dev->SetRasterThreads(threads);
        m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        m_Dev->SetVertexDeclaration(decl);
        m_Dev->SetStreamSource(0, vb, 0, sizeof(V));
        // Without a depth test the result depends on the blending order alone, since the quads all
        // lie at the same depth.
        m_Dev->SetRenderState(D3DRS_ZENABLE, 0);
        Blend(m_Dev);
        m_Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        m_Dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
        // Four hundred draws of two triangles each, with no state change between them, so one draw
        // follows the last as quickly as possible.
        for (uint32_t q = 0; q < 400; ++q)
            m_Dev->DrawPrimitive(D3DPT_TRIANGLELIST, q * 6, 2);
        m_Dev->Present(nullptr, nullptr, nullptr, nullptr);
        return m_Dev->PresentedFrame();
    };
    // One thread gives the reference. The faults looked for depend on timing, so the eight-thread
    // drawing is repeated.
    std::vector<uint32_t> one = render(1);
    for (int round = 0; round < 3; ++round)
        EXPECT_TRUE(render(8) == one) << "round " << round;
    // Blending and the two stage operations were changed outside Render, so they are undone here.
    m_Dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    m_Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    m_Dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    m_Dev->SetStreamSource(0, nullptr, 0, 0);
    m_Dev->SetVertexDeclaration(nullptr);
    vb->Release();
    decl->Release();
    m_Dev->SetRasterThreads(0);
}

// A large draw recorded while the workers draw the frame before it (another target): its
// vertices are shaded meanwhile on the calling thread, then on all threads. The frames are the
// same at any thread count, the large draw's and the one the earlier frame drew, read back last.
TEST_F(DrawPathsTest, LargeDrawsRecordedWhileAFrameIsDrawnGiveTheSamePixels)
{
    // One buffer holds three parts one after another: the layer's quads, the grid of the large
    // draw and a quad over the whole frame. The variables large and full mark the first vertex of
    // the second and third part.
    std::vector<QuadVertex> verts;
    auto quad = [&](float x0, float y0, float x1, float y1, D3DCOLOR c)
    { AddQuad(verts, x0, y0, x1, y1, c, float(kW), float(kH)); };
    // The earlier frame: 300 overlapping blended quads over a target of 80 tiles, more than there
    // are threads.
    constexpr uint32_t kLayerW = 640, kLayerH = 480;
    for (int q = 0; q < 300; ++q)
    {
        // The remainders keep each quad inside the 640 x 480 target: x is at most 559 and y at
        // most 419 before 80 and 60 are added. Quad 10 starts at (370, 230).
        const float x = float(q * 37 % 560), y = float(q * 23 % 420);
        quad(x, y, x + 80, y + 60, 0x60000000u | uint32_t(q * 0x010305u & 0xFFFFFF));
    }
    // The large draw: a grid of 40 x 30 small quads, 7200 vertices.
    const uint32_t large = uint32_t(verts.size());
    // The quads are 3 wide but 2.5 apart, so each overlaps its neighbours by half a pixel and
    // later ones win there. The grid reaches 100.5 by 75.5 and so covers the frame.
    for (int j = 0; j < 30; ++j)
        for (int i = 0; i < 40; ++i)
            quad(float(i) * 2.5f, float(j) * 2.5f, float(i) * 2.5f + 3.0f, float(j) * 2.5f + 3.0f,
                 0xFF000000u | uint32_t((i * 6) << 16 | (j * 8) << 8 | ((i + j) & 255)));
    // 300 and 1200 quads of six vertices come before this, so it is 9000.
    const uint32_t full = uint32_t(verts.size());
    quad(0, 0, float(kW), float(kH), 0x80FFFFFFu);
    IDirect3DVertexDeclaration9* decl = nullptr;
    ASSERT_EQ(m_Dev->CreateVertexDeclaration(kQuadDecl, &decl), D3D_OK);
    IDirect3DVertexBuffer9* vb = QuadBuffer(m_Dev, verts);
    ASSERT_NE(vb, nullptr);
    IDirect3DTexture9* layer = nullptr;
    ASSERT_EQ(m_Dev->CreateTexture(kLayerW, kLayerH, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                   &layer, nullptr),
              D3D_OK);
    IDirect3DSurface9* layerSurface = layer->Level(0, 0);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(m_Dev->GetRenderTarget(0, &back), D3D_OK);
    // Draws the three parts in order: the layer, the large grid into the back buffer, then the
    // layer as a texture over the grid. No call between them waits for the layer to be finished,
    // and the device has to see to that itself when the layer is read.
    auto render = [&](unsigned threads)
    {
        m_Dev->SetRasterThreads(threads);
        m_Dev->SetVertexDeclaration(decl);
        m_Dev->SetStreamSource(0, vb, 0, sizeof(QuadVertex));
        m_Dev->SetRenderState(D3DRS_ZENABLE, 0);
        m_Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        m_Dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
        m_Dev->SetRenderTarget(0, layerSurface);
        m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060, 1.0f, 0);
        Blend(m_Dev);
        m_Dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, large / 3);
        m_Dev->SetRenderTarget(0, back);
        m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        // The grid is opaque, so its overlaps show which quad came last.
        m_Dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        m_Dev->DrawPrimitive(D3DPT_TRIANGLELIST, large, (full - large) / 3);
        // The earlier frame's target, read over the large draw.
        Blend(m_Dev);
        // The covering quad is white with alpha 0x80. Modulated by the layer it lets both the
        // layer and the grid show in the final frame, so one comparison checks both.
        m_Dev->SetTexture(0, layer);
        m_Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        m_Dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        m_Dev->DrawPrimitive(D3DPT_TRIANGLELIST, full, 2);
        // The layer is the render target at the start of the next call and must not stay bound as
        // a texture.
        m_Dev->SetTexture(0, nullptr);
        m_Dev->Present(nullptr, nullptr, nullptr, nullptr);
        return m_Dev->PresentedFrame();
    };
    // The reference from a single thread. The eight-thread drawing is repeated because what
    // overlaps in time may differ from round to round.
    const std::vector<uint32_t> one = render(1);
    for (int round = 0; round < 3; ++round)
        EXPECT_TRUE(render(8) == one) << "round " << round;
    m_Dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    m_Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    m_Dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    m_Dev->SetStreamSource(0, nullptr, 0, 0);
    m_Dev->SetVertexDeclaration(nullptr);
    back->Release();
    layer->Release();
    vb->Release();
    decl->Release();
    m_Dev->SetRasterThreads(0);
}

// Draws of more vertices than one thread shades alone, recorded while the workers draw another
// target: their vertices are shaded in pieces on every thread, and their triangles, many across
// the pieces' borders, some clipped by the near and far planes, overlap and blend, so a tile that
// took them out of order shows it. Lists and strips, indexed and not, through a vertex program
// and the fixed transform, give the picture the same triangles give drawn in small pieces on
// one thread.
TEST_F(DrawPathsTest, LargeDrawsSharedOutGiveTheOneThreadPicture)
{
    // 16 bytes without padding, matching the offsets 0 and 12 below.
    struct MeshVertex
    {
        float x, y, z;
        D3DCOLOR color;
    };
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
        D3DDECL_END,
    };
    // A grid of 81 x 81 vertices whose positions wander a few cells, so neighbouring triangles
    // overlap; z runs from before the near plane to past the far one.
    constexpr int n = 81;
    std::vector<MeshVertex> grid;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
        {
            // A cell is 2.4 / 80 = 0.03 wide and the added waves reach 0.12, which is the four
            // cells by which a vertex can wander.
            const float x = -1.2f + 2.4f * float(i) / float(n - 1) + 0.12f * std::sin(float(i * 7 + j * 3));
            const float y = -1.2f + 2.4f * float(j) / float(n - 1) + 0.12f * std::cos(float(i * 5 - j * 11));
            // Runs from -0.15 to 1.15, outside the range 0 to 1 at both ends, so triangles are
            // clipped by either plane.
            const float z = 0.5f + 0.65f * std::sin(float(i + 2 * j) * 0.37f);
            // The products stay within a byte (80 * 3 = 240), and the alpha of 0x80 below makes
            // the order of overlapping triangles visible.
            const uint32_t rgb = uint32_t(i * 3) << 16 | uint32_t(j * 3) << 8 | uint32_t(i * j & 255);
            grid.push_back({x, y, z, 0x80000000u | rgb});
        }
    std::vector<uint16_t> list, strip;
    for (int j = 0; j + 1 < n; ++j)
        for (int i = 0; i + 1 < n; ++i)
        {
            // The first cell has corners 0, 1, 81 and 82. The 80 x 80 cells give 12800 triangles
            // and 38400 indices.
            const auto a = uint16_t(j * n + i), b = uint16_t(a + 1), c = uint16_t(a + n), d = uint16_t(c + 1);
            for (uint16_t k : {a, b, c, b, d, c})
                list.push_back(k);
        }
    // The rows as one strip, joined by repeated vertices (triangles of no area).
    for (int j = 0; j + 1 < n; ++j)
    {
        // The strip repeats the last vertex of a row and the first of the next. Row 0 has 162
        // vertices and one repeat, and the next row starts with its repeat at place 163, so its
        // real vertices start at 164. That place is even, so the winding stays the same from row
        // to row.
        if (j > 0)
            strip.push_back(uint16_t(j * n));
        for (int i = 0; i < n; ++i)
        {
            strip.push_back(uint16_t(j * n + i));
            strip.push_back(uint16_t((j + 1) * n + i));
        }
        strip.push_back(uint16_t((j + 1) * n + n - 1));
    }
    // The list's vertices one by one, and the strip's: the draws without indices.
    std::vector<MeshVertex> verts = grid;
    // The grid itself takes the first 6561 places, and the indices refer to these alone. They fit
    // 16 bits although the copies make the buffer much longer.
    const auto listAt = uint32_t(verts.size());
    for (uint16_t k : list)
        verts.push_back(grid[k]);
    const auto stripAt = uint32_t(verts.size());
    for (uint16_t k : strip)
        verts.push_back(grid[k]);
    // The list's indices come first and the strip's after them, so the indexed strip starts at
    // list.size().
    std::vector<uint16_t> indices = list;
    indices.insert(indices.end(), strip.begin(), strip.end());

    IDirect3DVertexDeclaration9* decl = nullptr;
    ASSERT_EQ(m_Dev->CreateVertexDeclaration(elements, &decl), D3D_OK);
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_NO_FATAL_FAILURE(MakeMeshBuffers(verts, indices, vb, ib));
    ID3DXBuffer* code = nullptr;
    const char* text = "vs_1_1\ndcl_position v0\ndcl_color v1\nm4x4 oPos, v0, c0\nmov oD0, v1\n";
    ASSERT_EQ(D3DXAssembleShader(text, uint32_t(std::strlen(text)), nullptr, nullptr, 0, &code, nullptr), D3D_OK);
    IDirect3DVertexShader9* vs = nullptr;
    ASSERT_EQ(m_Dev->CreateVertexShader(static_cast<const uint32_t*>(code->GetBufferPointer()), &vs), D3D_OK);
    code->Release();
    // Serves both as the program's constants and as the three fixed transforms. Both ways
    // therefore see the same positions.
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    // The other target's frame: overlapping blended quads over more tiles than there are threads.
    constexpr uint32_t kLayerW = 640, kLayerH = 480;
    std::vector<QuadVertex> quads;
    for (int q = 0; q < 300; ++q)
    {
        // As in the test before, the remainders keep the quads of 80 x 60 inside the layer.
        const float x = float(q * 37 % 560), y = float(q * 23 % 420);
        AddQuad(quads, x, y, x + 80, y + 60, 0x60000000u | uint32_t(q * 0x010305u & 0xFFFFFF), float(kLayerW),
                float(kLayerH));
    }
    IDirect3DVertexDeclaration9* quadDecl = nullptr;
    ASSERT_EQ(m_Dev->CreateVertexDeclaration(kQuadDecl, &quadDecl), D3D_OK);
    IDirect3DVertexBuffer9* quadVB = QuadBuffer(m_Dev, quads);
    ASSERT_NE(quadVB, nullptr);
    IDirect3DTexture9* layer = nullptr;
    ASSERT_EQ(m_Dev->CreateTexture(kLayerW, kLayerH, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                   &layer, nullptr),
              D3D_OK);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(m_Dev->GetRenderTarget(0, &back), D3D_OK);

    struct Draw
    {
        const char* name;
        D3DPRIMITIVETYPE type;
        bool indexed;
        uint32_t first, count; // the first vertex or index, and how many
    };
    // The first field is a place in the index buffer for the indexed draws and a place in the
    // vertex buffer for the others.
    const Draw draws[] = {
        {"indexed list", D3DPT_TRIANGLELIST, true, 0, uint32_t(list.size())},
        {"indexed strip", D3DPT_TRIANGLESTRIP, true, uint32_t(list.size()), uint32_t(strip.size())},
        {"list", D3DPT_TRIANGLELIST, false, listAt, uint32_t(list.size())},
        {"strip", D3DPT_TRIANGLESTRIP, false, stripAt, uint32_t(strip.size())},
    };
    for (const Draw& draw : draws)
        for (bool program : {true, false})
        {
            // Draws the layer and then the mesh. With pieces set, the mesh goes out in many small
            // draws instead of one. Both ways must give the same frame.
            auto render = [&](unsigned threads, bool pieces)
            {
                m_Dev->SetRasterThreads(threads);
                m_Dev->SetRenderState(D3DRS_ZENABLE, 0);
                m_Dev->SetRenderState(D3DRS_LIGHTING, 0);
                m_Dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
                m_Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
                m_Dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
                Blend(m_Dev);
                // The layer's quads are drawn to keep the workers busy while the mesh is recorded.
                // The layer is not read afterwards, so it does not affect the compared frame.
                m_Dev->SetRenderTarget(0, layer->Level(0, 0));
                m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060, 1.0f, 0);
                m_Dev->SetVertexDeclaration(quadDecl);
                m_Dev->SetStreamSource(0, quadVB, 0, sizeof(QuadVertex));
                m_Dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, uint32_t(quads.size() / 3));
                m_Dev->SetRenderTarget(0, back);
                m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
                m_Dev->SetVertexDeclaration(decl);
                m_Dev->SetStreamSource(0, vb, 0, sizeof(MeshVertex));
                m_Dev->SetIndices(ib);
                // Without a program the vertex shader is null from the end of the previous call,
                // and the fixed transforms apply.
                if (program)
                {
                    m_Dev->SetVertexShader(vs);
                    m_Dev->SetVertexShaderConstantF(0, identity, 4);
                }
                for (D3DTRANSFORMSTATETYPE t : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION})
                    m_Dev->SetTransform(t, reinterpret_cast<const D3DMATRIX*>(identity));
                const bool isList = draw.type == D3DPT_TRIANGLELIST;
                // A list uses three vertices for each triangle. A strip makes one from each vertex
                // after the first two: 13119 vertices give 13117 triangles.
                const uint32_t primitives = isList ? draw.count / 3 : draw.count - 2;
                // In pieces: the same triangles in the same order, each piece small enough for
                // one thread (a strip's pieces begin on even triangles, keeping their winding).
                const uint32_t piece = pieces ? 1000 : primitives;
                for (uint32_t at = 0; at < primitives; at += piece)
                {
                    // The last piece takes what is left: the list's 12800 triangles end with a
                    // piece of 800.
                    const uint32_t k = std::min(piece, primitives - at);
                    // Triangle 1000 of a list starts at its vertex 3000, but in a strip at its
                    // vertex 1000. Neighbouring strip pieces therefore share two vertices and
                    // leave no gap.
                    const uint32_t start = draw.first + (isList ? 3 * at : at);
                    if (!draw.indexed)
                    {
                        m_Dev->DrawPrimitive(draw.type, start, k);
                        continue;
                    }
                    // Finds the smallest and largest index that a piece uses; k triangles of a
                    // strip need k + 2 indices. The range is not empty, as k is at least 1.
                    const auto used = std::minmax_element(indices.begin() + start,
                                                          indices.begin() + start + (isList ? 3 * k : k + 2));
                    // A piece states the narrow range it uses, so that few vertices need shading.
                    // The whole draw states the full grid, 0 to 6560.
                    const uint32_t low = pieces ? *used.first : 0;
                    const uint32_t high = pieces ? *used.second : uint32_t(grid.size() - 1);
                    m_Dev->DrawIndexedPrimitive(draw.type, 0, low, high - low + 1, start, k);
                }
                m_Dev->SetVertexShader(nullptr);
                m_Dev->Present(nullptr, nullptr, nullptr, nullptr);
                return m_Dev->PresentedFrame();
            };
            const char* how = program ? ", vertex program" : ", fixed transform";
            // The reference is the mesh in pieces on one thread. The whole draw on one thread is
            // compared first, so a failure there points to the large draw itself and not to the
            // sharing among threads.
            const std::vector<uint32_t> one = render(1, true);
            size_t drawn = 0;
            for (uint32_t px : one)
                drawn += px != 0xFF000000u;
            // More than half of the frame, 3750 pixels, must differ from the black clear.
            EXPECT_GT(drawn, size_t(kW * kH / 2)) << draw.name;
            EXPECT_TRUE(render(1, false) == one) << draw.name << how << ", one thread";
            for (int round = 0; round < 2; ++round)
                EXPECT_TRUE(render(8, false) == one) << draw.name << how << ", round " << round;
        }
    // The states changed outside Render are undone, and the buffers are unbound before their
    // release.
    m_Dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    m_Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    m_Dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    m_Dev->SetIndices(nullptr);
    m_Dev->SetStreamSource(0, nullptr, 0, 0);
    m_Dev->SetVertexDeclaration(nullptr);
    m_Dev->SetRasterThreads(0);
    back->Release();
    layer->Release();
    quadVB->Release();
    quadDecl->Release();
    vs->Release();
    ib->Release();
    vb->Release();
    decl->Release();
}

// A frame of draws over one depth surface, each tested against what the last ones stored:
// again at the same depths (less-equal and equal pass, less fails, equal behind them fails), after
// draws that store greater depths (always, greater), after partial clears and after a draw of
// the depth alone; in each depth format. The fast paths skip blocks that cannot pass and must skip
// nothing else.
TEST_F(DrawPathsTest, DrawsOverStoredDepthsGiveTheSamePixels)
{
    // Gives stage 0 the operation passed in, with the texture and the vertex colour as arguments,
    // for colour and alpha alike. Steps use it to select either argument as well as to multiply
    // them.
    auto modulate = [](IDirect3DDevice9* d, uint32_t op)
    {
        d->SetTextureStageState(0, D3DTSS_COLOROP, op);
        d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, op);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    };
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(m_Dev->CreateTexture(16, 16, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
    Fill(tex, 11);
    // The device's own depth surface is kept so that it can be bound again before each test
    // surface is released.
    IDirect3DSurface9* autoDepth = nullptr;
    m_Dev->GetDepthStencilSurface(&autoDepth);
    // The formats store depth with different precision, so equality between a stored depth and a
    // recomputed one is tested at each.
    for (D3DFORMAT format : {D3DFMT_D24S8, D3DFMT_D16, D3DFMT_D32})
    {
        IDirect3DSurface9* depth = nullptr;
        ASSERT_EQ(m_Dev->CreateDepthStencilSurface(kW, kH, format, D3DMULTISAMPLE_NONE, 0, 0, &depth, nullptr),
                  D3D_OK);
        std::vector<uint32_t> reference;
        uint32_t want = 0;
        for (DrawPath path : {DrawPath::Scalar, DrawPath::Fast, DrawPath::Narrow})
        {
            // The scalar path comes first and fills the reference. The texture is shared by the
            // three paths, and depth and colour are cleared for each.
            m_Dev->SetDrawPath(path);
            m_Dev->SetDepthStencilSurface(depth);
            m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x80102030, 0.75f, 0);
            m_Dev->SetVertexDeclaration(m_Decl);
            m_Dev->SetStreamSource(0, m_VB, 0, sizeof(Vertex));
            m_Dev->SetTexture(0, tex);
            m_Dev->SetRenderState(D3DRS_LIGHTING, 0);
            m_Dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
            m_Dev->SetRenderState(D3DRS_ZENABLE, 1);
            m_Dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
            m_Dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
            // The query spans the steps together, so the count is the sum over them. It also
            // covers the steps that write no colour.
            m_Query->Issue(D3DISSUE_BEGIN);
            // One draw of the frame: its depth function and stage operation, whether it stores
            // depth, the bias added to it, and an optional rectangle to clear beforehand.
            struct Step
            {
                uint32_t func, op;
                bool write;
                float bias;
                const RECT* clear;         // cleared (to depth 0.4) before the draw
                uint32_t colourMask = 0xF; // 0: the depth alone
                bool untextured = false;   // the stage reads no texture: one colour for every pixel
            };
            // The right and lower edges, and the band's left and top ones, lie on no multiple of
            // four, so the clears end inside groups of pixels. What is known about the depths of
            // such a group must cover both the cleared and the older values.
            const RECT corner = {0, 0, 37, 29}, band = {13, 30, 87, 45};
            // Take a pixel covered by one triangle at depth 0.4, outside both rectangles. The
            // first draw stores 0.4; the second passes at the same depth, the third fails and the
            // fourth passes. The fifth compares 0.525 with 0.4 for equality and fails. The sixth
            // stores 0.525, the seventh passes with 0.4625 and stores nothing, and the eighth
            // stores 0.65.
            const Step steps[] = {
                {D3DCMP_LESSEQUAL, D3DTOP_MODULATE, true, 0.0f, nullptr},
                {D3DCMP_LESSEQUAL, D3DTOP_SELECTARG2, true, 0.0f, nullptr}, // the same depths pass
                {D3DCMP_LESS, D3DTOP_SELECTARG1, true, 0.0f, nullptr},      // and fail
                {D3DCMP_EQUAL, D3DTOP_MODULATE, false, 0.0f, nullptr},      // equal ones pass
                {D3DCMP_EQUAL, D3DTOP_SELECTARG1, false, 0.125f, nullptr},  // deeper ones fail
                {D3DCMP_ALWAYS, D3DTOP_MODULATE, true, 0.125f, nullptr},    // stores greater depths
                {D3DCMP_LESSEQUAL, D3DTOP_SELECTARG2, false, 0.0625f, &corner},
                {D3DCMP_GREATER, D3DTOP_SELECTARG1, true, 0.25f, &band},
                {D3DCMP_LESS, D3DTOP_MODULATE, true, -0.046875f, nullptr, 0}, // nearer, unseen
                {D3DCMP_LESS, D3DTOP_MODULATE, true, -0.03125f, nullptr},
                // One colour, written with the depth where the test passes.
                {D3DCMP_LESSEQUAL, D3DTOP_SELECTARG1, true, -0.03125f, nullptr, 0xF, true},
                {D3DCMP_GREATER, D3DTOP_SELECTARG1, true, 0.1875f, nullptr, 0xF, true},
                {D3DCMP_LESSEQUAL, D3DTOP_MODULATE, false, 0.1875f, nullptr}, // over what those stored
                {D3DCMP_EQUAL, D3DTOP_SELECTARG1, false, 0.25f, &band, 0xF, true},
                {D3DCMP_LESS, D3DTOP_SELECTARG1, true, 0.125f, &corner, 0, true},
                {D3DCMP_LESSEQUAL, D3DTOP_MODULATE, false, 0.125f, nullptr},
            };
            // The same pixel goes on: the depth-only draw stores 0.353, so the next two at 0.369
            // fail behind it. GREATER stores 0.5875, which the draw after it meets exactly and
            // passes. The equality test at 0.65 fails, the second depth-only draw stores 0.525,
            // and the last draw passes at that depth. Inside the corner rectangle, cleared to 0.4,
            // 0.525 fails both times.
            for (const Step& s : steps)
            {
                // The count of 1 limits the clear to this rectangle, and just the depth is
                // cleared; the colours drawn so far remain.
                if (s.clear)
                    m_Dev->Clear(1, s.clear, D3DCLEAR_ZBUFFER, 0, 0.4f, 0);
                m_Dev->SetRenderState(D3DRS_ZFUNC, s.func);
                m_Dev->SetRenderState(D3DRS_ZWRITEENABLE, s.write ? 1 : 0);
                // The bias is handed over as the float's bits, not as a converted number.
                uint32_t bits;
                std::memcpy(&bits, &s.bias, 4);
                m_Dev->SetRenderState(D3DRS_DEPTHBIAS, bits);
                m_Dev->SetRenderState(D3DRS_COLORWRITEENABLE, s.colourMask);
                modulate(m_Dev, s.op);
                m_Dev->SetTexture(0, s.untextured ? nullptr : tex);
                // Four of the scene's five triangles; the one that faces away is left out.
                m_Dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 4);
            }
            // The colour mask returns to all channels before the next path starts, since a step
            // may have set it to 0.
            m_Dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
            m_Query->Issue(D3DISSUE_END);
            uint32_t visible = 0;
            m_Query->GetData(&visible, sizeof(visible), D3DGETDATA_FLUSH);
            m_Dev->Present(nullptr, nullptr, nullptr, nullptr);
            const std::vector<uint32_t>& frame = m_Dev->PresentedFrame();
            if (path == DrawPath::Scalar)
            {
                reference = frame;
                want = visible;
                continue;
            }
            size_t differing = 0;
            for (size_t i = 0; i < frame.size(); ++i)
                differing += frame[i] != reference[i];
            EXPECT_EQ(differing, 0u) << "format " << format << (path == DrawPath::Fast ? " (fast)" : " (narrow)");
            EXPECT_EQ(visible, want) << "format " << format;
        }
        // The device gets its own depth surface back before the test's surface is released, so
        // that the next format starts without it.
        m_Dev->SetDepthStencilSurface(autoDepth);
        depth->Release();
    }
    m_Dev->SetTexture(0, nullptr);
    tex->Release();
    autoDepth->Release();
    // Puts back what the steps changed outside Render: first the operations and arguments of stage
    // 0, then the depth function, depth writes and bias.
    modulate(m_Dev, D3DTOP_MODULATE);
    m_Dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
    m_Dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    m_Dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    m_Dev->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    m_Dev->SetRenderState(D3DRS_DEPTHBIAS, 0);
}

// Frames into two targets apart are drawn side by side on many threads, a target's own texture
// bound to a stage their draws leave disabled, and the first target's second frame (after the
// second target's) blends over its first one tile by tile, one of them long in drawing; a third
// frame multiplies the two into a third
// target (one through a second stage) and is copied and read back while they may still be drawn.
// The layers' quads leave much of the cleared layers uncovered. Each round clears to other colours,
// so what a frame read too early is the last round's; the read-back is that of one thread.
TEST_F(DrawPathsTest, FramesIntoTargetsApartAreDrawnTogetherAndReadWhole)
{
    // The layers are larger than the device's frame. At 40 quads each, far from all of a layer is
    // covered.
    constexpr uint32_t kLayerW = 640, kLayerH = 480, kQuads = 40;
    std::vector<QuadVertex> verts;
    auto quad = [&](float x0, float y0, float x1, float y1, D3DCOLOR c)
    { AddQuad(verts, x0, y0, x1, y1, c, float(kLayerW), float(kLayerH)); };
    // Quads 0 to 39 belong to the first layer and 40 to 79 to the second. The stack of 600
    // follows, and the full quad comes last. The draws below address them by quad number times
    // six.
    for (int layer = 0; layer < 2; ++layer)
        for (uint32_t q = 0; q < kQuads; ++q)
        {
            // The second layer's offsets of 101 and 59 put its quads elsewhere, so that mixing up
            // the two layers would show.
            const float x = float((q * 37 + uint32_t(layer) * 101) % 560), y = float((q * 23 + uint32_t(layer) * 59) % 420);
            quad(x, y, x + 80, y + 60, 0x70000000u | ((q + uint32_t(layer) * 7) * 0x030507u & 0xFFFFFF));
        }
    // A stack of quads over the first layer's first tile, drawn with its first half: the tile is
    // long in drawing, while its second half's tiles are taken.
    const uint32_t stack = uint32_t(verts.size() / 6), kStack = 600;
    // Each of the 600 is nearly transparent, and the tile's final colour depends on their order
    // and number.
    for (uint32_t q = 0; q < kStack; ++q)
        quad(0, 0, 64, 64, 0x20000000u | (q * 0x050301u & 0xFFFFFF));
    // The product turned half a turn: its first tiles read the layers' last.
    const uint32_t full = uint32_t(verts.size());
    quad(0, 0, float(kLayerW), float(kLayerH), 0xFFFFFFFFu);
    // Exchanges 0 and 1 in both coordinates: the corner at (0, 0) reads the texture at (1, 1). A
    // product started before the layers are complete would thus read the tiles likely to be
    // finished last.
    for (size_t i = full; i < verts.size(); ++i)
    {
        verts[i].u = 1.0f - verts[i].u;
        verts[i].v = 1.0f - verts[i].v;
    }
    IDirect3DVertexDeclaration9* decl = nullptr;
    ASSERT_EQ(m_Dev->CreateVertexDeclaration(kQuadDecl, &decl), D3D_OK);
    IDirect3DVertexBuffer9* vb = QuadBuffer(m_Dev, verts);
    ASSERT_NE(vb, nullptr);
    IDirect3DTexture9* layers[3] = {}; // the two drawn, and their product
    for (IDirect3DTexture9*& t : layers)
        ASSERT_EQ(m_Dev->CreateTexture(kLayerW, kLayerH, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                       D3DPOOL_DEFAULT, &t, nullptr),
                  D3D_OK);
    // The product is copied here and then locked, so the test reads a whole target without
    // presenting it.
    IDirect3DSurface9* copy = nullptr;
    ASSERT_EQ(m_Dev->CreateOffscreenPlainSurface(kLayerW, kLayerH, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &copy, nullptr),
              D3D_OK);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(m_Dev->GetRenderTarget(0, &back), D3D_OK);
    IDirect3DSurface9* depth = nullptr; // the back buffer's, smaller than the layers: set aside
    // Taking this hands over a reference, which is released at the end. In between, render unbinds
    // the surface and binds it again.
    ASSERT_EQ(m_Dev->GetDepthStencilSurface(&depth), D3D_OK);
    // Records the frames into the layers, their product and the copy, then locks the copy. The
    // lock is the first point at which the pixels are needed on the calling thread.
    auto render = [&](unsigned threads, uint32_t round)
    {
        m_Dev->SetRasterThreads(threads);
        m_Dev->SetDepthStencilSurface(nullptr);
        m_Dev->SetVertexDeclaration(decl);
        m_Dev->SetStreamSource(0, vb, 0, sizeof(QuadVertex));
        m_Dev->SetRenderState(D3DRS_ZENABLE, 0);
        m_Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        m_Dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
        m_Dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        // The first layer's quads in two halves, the second layer between them.
        for (int step = 0; step < 3; ++step)
        {
            // Steps 0 and 2 draw into layer 0, and step 1 into layer 1.
            const int layer = step == 1;
            m_Dev->SetRenderTarget(0, layers[layer]->Level(0, 0));
            m_Dev->SetTexture(1, layers[layer]); // bound, never sampled
            if (step < 2)
            {
                // The third step does not clear, since it must blend over what the first step
                // drew. The round shifts the clear colour by 0x10 in each channel: the first
                // layer's 0x204060 becomes 0x507090 in round 3, with no carry between channels.
                m_Dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
                m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET, (layer ? 0xFF604020u : 0xFF204060u) + round * 0x101010u,
                             1.0f, 0);
            }
            Blend(m_Dev);
            // Step 0 draws quads 0 to 19, step 1 quads 40 to 79 and step 2 quads 20 to 39.
            const uint32_t first = step == 0 ? 0 : step == 1 ? kQuads : kQuads / 2;
            const uint32_t count = step == 1 ? kQuads : kQuads / 2;
            m_Dev->DrawPrimitive(D3DPT_TRIANGLELIST, first * 6, count * 2);
            if (step == 0)
                m_Dev->DrawPrimitive(D3DPT_TRIANGLELIST, stack * 6, kStack * 2);
        }
        m_Dev->SetRenderTarget(0, layers[2]->Level(0, 0));
        m_Dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        m_Dev->SetTexture(0, layers[0]);
        m_Dev->SetTexture(1, layers[1]);
        // Stage 0 passes the first layer on unchanged and stage 1 multiplies it by the second.
        // Stage 1 is told to use coordinate set 0, as the vertices have no other. With blending
        // off the product replaces the old contents of the third target.
        m_Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        m_Dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        m_Dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
        m_Dev->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
        m_Dev->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
        m_Dev->DrawPrimitive(D3DPT_TRIANGLELIST, full, 2);
        // The layers become render targets again in the next call, so they are unbound as textures
        // here.
        m_Dev->SetTexture(0, nullptr);
        m_Dev->SetTexture(1, nullptr);
        m_Dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        // Asked for while the draws before it may still be under way. The copy has to wait for the
        // product, and the product for both layers.
        EXPECT_EQ(m_Dev->StretchRect(layers[2]->Level(0, 0), nullptr, copy, nullptr, D3DTEXF_POINT), D3D_OK);
        m_Dev->SetRenderTarget(0, back);
        m_Dev->SetDepthStencilSurface(depth);
        D3DLOCKED_RECT lr{};
        EXPECT_EQ(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        std::vector<uint32_t> readBack(size_t(kLayerW) * kLayerH);
        // Copied row by row because the pitch is given in bytes and need not equal the width times
        // four.
        for (uint32_t y = 0; y < kLayerH; ++y)
            std::memcpy(readBack.data() + size_t(y) * kLayerW, static_cast<const uint8_t*>(lr.pBits) + y * lr.Pitch,
                        kLayerW * 4);
        copy->UnlockRect();
        return readBack;
    };
    // The clear colours depend on the round, so stale pixels from the round before differ from the
    // right ones even where no quad covers the layer.
    for (uint32_t round = 0; round < 4; ++round)
    {
        // Many threads first: the layers hold the last round's pixels when they begin.
        const std::vector<uint32_t> many = render(8, round);
        const std::vector<uint32_t> one = render(1, round);
        // The layers were drawn and multiplied: the product is not one colour throughout.
        EXPECT_NE(std::count(one.begin(), one.end(), one[0]), std::ptrdiff_t(one.size()));
        EXPECT_TRUE(many == one) << "round " << round;
    }
    // Blending and the operations of stage 0 are undone for whatever draws next. Stage 1 was
    // already switched off at the end of render.
    m_Dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    m_Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    m_Dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    m_Dev->SetStreamSource(0, nullptr, 0, 0);
    m_Dev->SetVertexDeclaration(nullptr);
    // References taken from the device are given back along with the objects made here, so that
    // TearDown finds the device's count at zero.
    back->Release();
    depth->Release();
    copy->Release();
    for (IDirect3DTexture9* t : layers)
        t->Release();
    vb->Release();
    decl->Release();
    m_Dev->SetRasterThreads(0);
}
