// Texture reads of blocks whose pixels all take one level: a quad mapped with exact gradients
// (every pixel of it gets the same level of detail) through the fast paths against the
// pixel-by-pixel one, bit for bit, over wrapped seams, clamped edges, rows that are not a power
// of two apart, and reads that blend two levels. Reads of packed texels (volumes of colours,
// two-channel textures) against reads of the same texels stored as floats, which take the
// general path.
#include "Platform/d3dx/D3DXShader.h"
#include "Platform/gpu/Device3D.h"
#include "Platform/gpu/PixelFormat.h"
#include "Platform/gpu/Sampler.h"
#include "Platform/gpu/tests/SceneGeometry.h"
#include "Platform/gpu/tests/VectorWidths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace
{
using Vesk::Gpu::DrawPath;

struct Vertex
{
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float u, v;
};

const D3DVERTEXELEMENT9 kDecl[] = {
    {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
    {0, 16, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    {0, 20, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END,
};

struct Case
{
    const char* name;
    uint32_t width, height; // of level 0 (a full chain of levels below it)
    D3DFORMAT format;
    uint32_t address; // both directions
    uint32_t mipFilter;
    float u0, v0, gradient; // texture coordinates at the quad's corner and per pixel
    bool program;           // through a pixel program (else the fixed texture stage)
    uint32_t magFilter = D3DTEXF_LINEAR, minFilter = D3DTEXF_LINEAR;
    uint32_t levels = 0; // 0: the full chain
};

constexpr uint32_t kW = 96, kH = 80;

class TextureReadsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Vesk::Gpu::InstallShaderMachine();
        m_D3D = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp = GpuTest::WindowedParams(kW, kH, false);
        ASSERT_EQ(m_D3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &m_Dev), D3D_OK);
        ASSERT_EQ(m_Dev->CreateVertexDeclaration(kDecl, &m_Decl), D3D_OK);
        const char* text = "ps_2_0\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\nmov oC0, r0\n";
        ID3DXBuffer* code = nullptr;
        ASSERT_EQ(D3DXAssembleShader(text, uint32_t(std::strlen(text)), nullptr, nullptr, 0, &code, nullptr),
                  D3D_OK);
        ASSERT_EQ(m_Dev->CreatePixelShader(static_cast<const uint32_t*>(code->GetBufferPointer()), &m_PS),
                  D3D_OK);
        code->Release();
    }

    void TearDown() override
    {
        m_Dev->SetPixelShader(nullptr);
        m_Dev->SetTexture(0, nullptr);
        m_Dev->SetVertexDeclaration(nullptr);
        m_PS->Release();
        m_Decl->Release();
        EXPECT_EQ(m_Dev->Release(), 0u);
        m_D3D->Release();
        Vesk::Gpu::SetShaderMachine(nullptr);
    }

    // A 64 x 64 quad whose corners are not on a block's edges, and a triangle over part of it
    // whose slanted edge leaves blocks partly covered.
    std::vector<uint32_t> Render(const Case& c, DrawPath path)
    {
        IDirect3DTexture9* tex = MakeTexture(c);
        std::vector<uint32_t> frame = Draw(c, tex, path);
        if (tex)
            tex->Release();
        return frame;
    }

    // A texture of the case's size and format, every level filled with the same random bytes (with
    // random depths from 0 to 1 for R32F).
    IDirect3DTexture9* MakeTexture(const Case& c)
    {
        IDirect3DTexture9* tex = nullptr;
        EXPECT_EQ(m_Dev->CreateTexture(c.width, c.height, c.levels, 0, c.format, D3DPOOL_MANAGED, &tex, nullptr),
                  D3D_OK);
        uint32_t seed = 11;
        for (uint32_t level = 0; tex && level < tex->GetLevelCount(); ++level)
        {
            D3DLOCKED_RECT lr;
            D3DSURFACE_DESC desc;
            tex->GetLevelDesc(level, &desc);
            tex->LockRect(level, &lr, nullptr, 0);
            auto* p = static_cast<uint8_t*>(lr.pBits);
            const uint32_t bytes = Vesk::Gpu::RowCount(c.format, desc.Height) * uint32_t(lr.Pitch);
            for (uint32_t i = 0; i < bytes; ++i)
            {
                seed = seed * 1664525u + 1013904223u;
                p[i] = uint8_t(seed >> 24);
            }
            if (c.format == D3DFMT_R32F)
                for (uint32_t i = 0; i + 4 <= bytes; i += 4)
                {
                    seed = seed * 1664525u + 1013904223u;
                    const float depth = float(seed >> 8) / 16777216.0f;
                    std::memcpy(p + i, &depth, 4);
                }
            tex->UnlockRect(level);
        }
        return tex;
    }

    std::vector<uint32_t> Draw(const Case& c, IDirect3DBaseTexture9* tex, DrawPath path)
    {
        m_Dev->SetDrawPath(path);
        m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80102030, 1.0f, 0);
        m_Dev->SetTexture(0, tex);
        m_Dev->SetSamplerState(0, D3DSAMP_MINFILTER, c.minFilter);
        m_Dev->SetSamplerState(0, D3DSAMP_MAGFILTER, c.magFilter);
        m_Dev->SetSamplerState(0, D3DSAMP_MIPFILTER, c.mipFilter);
        m_Dev->SetSamplerState(0, D3DSAMP_BORDERCOLOR, 0x80FF4020u);
        m_Dev->SetSamplerState(0, D3DSAMP_ADDRESSU, c.address);
        m_Dev->SetSamplerState(0, D3DSAMP_ADDRESSV, c.address);
        m_Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        m_Dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        m_Dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        m_Dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        m_Dev->SetPixelShader(c.program ? m_PS : nullptr);
        m_Dev->SetVertexDeclaration(m_Decl);
        m_Dev->SetRenderState(D3DRS_LIGHTING, 0);
        m_Dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        m_Dev->SetRenderState(D3DRS_ZENABLE, 0);
        const float x0 = 5, y0 = 3, size = 64;
        auto at = [&](float x, float y) {
            return Vertex{
                x, y, 0.5f, 1.0f, 0xFFFFFFFFu, c.u0 + (x - x0) * c.gradient, c.v0 + (y - y0) * c.gradient};
        };
        const Vertex quad[] = {at(x0, y0),          at(x0 + size, y0),        at(x0, y0 + size),
                               at(x0 + size, y0),   at(x0 + size, y0 + size), at(x0, y0 + size),
                               at(x0 + 70, y0 + 2), at(x0 + 86, y0 + 75),     at(x0 + 30, y0 + 40)};
        IDirect3DVertexBuffer9* vb = nullptr;
        EXPECT_EQ(m_Dev->CreateVertexBuffer(sizeof(quad), 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
        void* p = nullptr;
        vb->Lock(0, 0, &p, 0);
        std::memcpy(p, quad, sizeof(quad));
        vb->Unlock();
        m_Dev->SetStreamSource(0, vb, 0, sizeof(Vertex));
        m_Dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 3);
        m_Dev->Present(nullptr, nullptr, nullptr, nullptr);
        std::vector<uint32_t> frame = m_Dev->PresentedFrame();
        m_Dev->SetStreamSource(0, nullptr, 0, 0);
        m_Dev->SetTexture(0, nullptr);
        vb->Release();
        return frame;
    }

    // A scene drawn by the scalar path, then by the block machine at every vector width: the same
    // pixels. Returns the scalar path's picture.
    std::vector<uint32_t> ExpectEveryPathLikeTheScalarOne(const std::function<std::vector<uint32_t>(DrawPath)>& draw,
                                                          const std::string& name)
    {
        const std::vector<uint32_t> reference = draw(DrawPath::Scalar);
        for (const Vesk::Gpu::Test::VectorWidth& width : Vesk::Gpu::Test::VectorWidths())
        {
            Vesk::Gpu::Test::VectorLimit limit(width);
            const std::vector<uint32_t> frame = draw(width.narrow ? DrawPath::Narrow : DrawPath::Fast);
            if (frame.size() != reference.size())
            {
                ADD_FAILURE() << name << " (" << width.name << "): " << frame.size() << " pixels instead of "
                              << reference.size();
                continue;
            }
            size_t differing = 0, first = 0;
            for (size_t i = 0; i < frame.size(); ++i)
                if (frame[i] != reference[i] && differing++ == 0)
                    first = i;
            EXPECT_EQ(differing, 0u) << name << " (" << width.name << "): first at (" << first % kW << ", "
                                     << first / kW << ") " << std::hex << frame[first] << " instead of "
                                     << reference[first];
        }
        return reference;
    }

    // The case drawn by the scalar path and by the block machine at every vector width: the same
    // pixels.
    void ExpectFastReadsLikeTheScalarOnes(const Case& c, const std::string& name)
    {
        const std::vector<uint32_t> reference =
            ExpectEveryPathLikeTheScalarOne([&](DrawPath path) { return Render(c, path); }, name);
        ASSERT_FALSE(reference.empty()) << name;
        // The top left corner is outside the scene: the cleared colour as presented.
        size_t drawn = 0;
        for (uint32_t px : reference)
            drawn += px != reference.front();
        EXPECT_GT(drawn, size_t(64 * 64)) << name << ": the scene draws too little to compare";
    }

    IDirect3D9* m_D3D = nullptr;
    IDirect3DDevice9* m_Dev = nullptr;
    IDirect3DVertexDeclaration9* m_Decl = nullptr;
    IDirect3DPixelShader9* m_PS = nullptr;
};

TEST_F(TextureReadsTest, ReadsOfOneLevelForEveryPixelGiveTheSamePixels)
{
    const Case cases[] = {
        // 3 texels a pixel: between levels 1 and 2, both read and blended.
        {"wrapped, between two levels", 16, 16, D3DFMT_A8R8G8B8, D3DTADDRESS_WRAP, D3DTEXF_LINEAR, -0.5f,
         0.25f, 3.0f / 16.0f, true},
        {"wrapped, between two levels, fixed stage", 16, 16, D3DFMT_X8R8G8B8, D3DTADDRESS_WRAP,
         D3DTEXF_LINEAR, -0.5f, 0.25f, 3.0f / 16.0f, false},
        {"wrapped across the seam, magnified", 32, 16, D3DFMT_A8R8G8B8, D3DTADDRESS_WRAP, D3DTEXF_LINEAR,
         0.625f, 0.75f, 1.0f / 128.0f, true},
        {"clamped past both edges, magnified", 16, 16, D3DFMT_X8R8G8B8, D3DTADDRESS_CLAMP, D3DTEXF_POINT,
         -0.25f, -0.25f, 1.0f / 32.0f, true},
        {"clamped rows not a power of two apart, between two levels", 31, 15, D3DFMT_A8R8G8B8,
         D3DTADDRESS_CLAMP, D3DTEXF_LINEAR, -0.125f, 0.5f, 5.0f / 64.0f, true},
        {"two levels only, minified onto the second", 16, 16, D3DFMT_A8R8G8B8, D3DTADDRESS_WRAP,
         D3DTEXF_LINEAR, -0.5f, 0.25f, 3.0f / 16.0f, true, D3DTEXF_LINEAR, D3DTEXF_LINEAR, 2},
    };
    for (const Case& c : cases)
        ExpectFastReadsLikeTheScalarOnes(c, c.name);
}

// A program's read of a sampler with no texture set gives opaque black in every lane it covers,
// the partly covered blocks along the triangle's edge included, and leaves the others alone. The
// read's colour is blended over the cleared one by its alpha, so that the alpha shows.
TEST_F(TextureReadsTest, ReadsWithNoTextureGiveOpaqueBlack)
{
    const Case c{"no texture", 16, 16, D3DFMT_A8R8G8B8, D3DTADDRESS_WRAP, D3DTEXF_LINEAR, 0.0f, 0.0f, 1.0f / 16.0f,
                 true};
    const std::vector<uint32_t> frame = ExpectEveryPathLikeTheScalarOne(
        [&](DrawPath path)
        {
            m_Dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
            m_Dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
            m_Dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
            std::vector<uint32_t> picture = Draw(c, nullptr, path);
            m_Dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
            return picture;
        },
        c.name);
    ASSERT_FALSE(frame.empty());
    size_t black = 0, other = 0;
    for (uint32_t px : frame)
    {
        black += px == 0xFF000000u;
        other += px != 0xFF000000u && px != frame[0];
    }
    EXPECT_GT(black, size_t(64 * 64));
    EXPECT_EQ(other, 0u);
}

// Every format, filter, address mode and footprint the fast reads tell apart, against the reads of
// one pixel at a time: each format with each filter and footprint, the address mode and size
// picked by a fixed seed (a format no fast read takes is there to show the general read still
// serves).
TEST_F(TextureReadsTest, FastReadsOfEveryFormFilterAndAddressingEqualThoseOfOnePixelAtATime)
{
    const D3DFORMAT formats[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_G16R16, D3DFMT_R32F, D3DFMT_A1R5G5B5};
    struct Filters
    {
        uint32_t mag, min;
    };
    const Filters filters[] = {
        {D3DTEXF_POINT, D3DTEXF_POINT}, {D3DTEXF_LINEAR, D3DTEXF_LINEAR}, {D3DTEXF_LINEAR, D3DTEXF_POINT}};
    const uint32_t modes[] = {D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP, D3DTADDRESS_BORDER, D3DTADDRESS_MIRROR};
    struct Footprint
    {
        const char* name;
        uint32_t mipFilter;
        float u0, v0, gradient;
    };
    const Footprint footprints[] = {
        {"magnified across the edge", D3DTEXF_LINEAR, 0.625f, 0.75f, 1.0f / 128.0f},
        {"between two levels", D3DTEXF_LINEAR, -0.5f, 0.25f, 3.0f / 16.0f},
        {"the nearest level", D3DTEXF_POINT, -0.125f, 0.5f, 5.0f / 64.0f},
        {"minified, no mip filter", D3DTEXF_NONE, -0.3f, -0.2f, 3.0f / 16.0f},
    };
    const uint32_t sizes[][2] = {{16, 16}, {31, 15}, {32, 8}};
    uint32_t seed = 2027;
    auto pick = [&seed](uint32_t count)
    {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 16) % count;
    };
    // A program or the fixed stage by turns, shifted by one with each format, so that each filter
    // and footprint takes both.
    uint32_t drawn = 0;
    for (const D3DFORMAT format : formats)
    for (const Filters& filter : filters)
    for (const Footprint& f : footprints)
    {
        const uint32_t mode = modes[pick(std::size(modes))];
        const uint32_t* size = sizes[pick(std::size(sizes))];
        const uint32_t formatIndex = drawn / uint32_t(std::size(filters) * std::size(footprints));
        const bool program = (drawn++ + formatIndex) % 3 != 2;
        const Case c{"", size[0], size[1], format, mode, f.mipFilter, f.u0, f.v0, f.gradient, program, filter.mag,
                     filter.min};
        const std::string name = "format " + std::to_string(format) + ", filters " + std::to_string(filter.mag) +
                                 "/" + std::to_string(filter.min) +
                                 ", address " + std::to_string(mode) + ", " + f.name + ", " +
                                 std::to_string(size[0]) + "x" + std::to_string(size[1]) +
                                 (program ? "" : ", fixed stage");
        ExpectFastReadsLikeTheScalarOnes(c, name);
    }
}

// A texture of the block texture's size holding its texels decoded one by one.
IDirect3DTexture9* DecodedCopy(IDirect3DDevice9* dev, IDirect3DTexture9* blocks)
{
    D3DSURFACE_DESC top;
    blocks->GetLevelDesc(0, &top);
    IDirect3DTexture9* copy = nullptr;
    EXPECT_EQ(dev->CreateTexture(top.Width, top.Height, blocks->GetLevelCount(), 0, D3DFMT_A8R8G8B8,
                                 D3DPOOL_MANAGED, &copy, nullptr),
              D3D_OK);
    for (uint32_t level = 0; copy && level < blocks->GetLevelCount(); ++level)
    {
        D3DSURFACE_DESC desc;
        blocks->GetLevelDesc(level, &desc);
        D3DLOCKED_RECT from, to;
        blocks->LockRect(level, &from, nullptr, D3DLOCK_READONLY);
        copy->LockRect(level, &to, nullptr, 0);
        for (uint32_t y = 0; y < desc.Height; ++y)
            for (uint32_t x = 0; x < desc.Width; ++x)
            {
                const uint32_t texel = ColorToARGB(
                    Vesk::Gpu::ReadTexel(desc.Format, static_cast<const uint8_t*>(from.pBits), from.Pitch, x, y));
                std::memcpy(static_cast<uint8_t*>(to.pBits) + size_t(y) * size_t(to.Pitch) + x * 4, &texel, 4);
            }
        copy->UnlockRect(level);
        blocks->UnlockRect(level);
    }
    return copy;
}

// Block-compressed textures are read through a copy of their texels decoded once: every read
// gives what the blocks decoded texel by texel give, partial blocks of the small levels included,
// and a level written again after a draw is read as written.
TEST_F(TextureReadsTest, ReadsOfBlockTexturesEqualThoseOfTheSameTexelsDecoded)
{
    const Case cases[] = {
        {"DXT1, between two levels", 16, 16, D3DFMT_DXT1, D3DTADDRESS_WRAP, D3DTEXF_LINEAR, -0.5f, 0.25f,
         3.0f / 16.0f, true},
        {"DXT5, fixed stage, down to the 1x1 level", 16, 8, D3DFMT_DXT5, D3DTADDRESS_CLAMP, D3DTEXF_LINEAR,
         -0.125f, 0.5f, 1.0f / 2.0f, false},
        {"DXT3, rows of partial blocks, magnified", 12, 20, D3DFMT_DXT3, D3DTADDRESS_WRAP, D3DTEXF_POINT, 0.625f,
         0.75f, 1.0f / 128.0f, true},
        {"ATI2, between two levels", 16, 16, D3DFMT_ATI2, D3DTADDRESS_MIRROR, D3DTEXF_LINEAR, -0.5f, 0.25f,
         3.0f / 16.0f, true},
    };
    for (const Case& c : cases)
    {
        IDirect3DTexture9* blocks = MakeTexture(c);
        ASSERT_NE(blocks, nullptr) << c.name;
        IDirect3DTexture9* decoded = DecodedCopy(m_Dev, blocks);
        ASSERT_NE(decoded, nullptr) << c.name;
        for (DrawPath path : {DrawPath::Scalar, DrawPath::Fast})
        {
            const std::vector<uint32_t> expected = Draw(c, decoded, path);
            EXPECT_EQ(Draw(c, blocks, path), expected) << c.name;
        }
        // Level 0 rewritten: the next draw reads the new blocks, not the copy of the old ones.
        D3DLOCKED_RECT lr;
        ASSERT_EQ(blocks->LockRect(0, &lr, nullptr, 0), D3D_OK);
        D3DSURFACE_DESC desc;
        blocks->GetLevelDesc(0, &desc);
        for (uint32_t i = 0; i < Vesk::Gpu::RowCount(desc.Format, desc.Height) * uint32_t(lr.Pitch); ++i)
            static_cast<uint8_t*>(lr.pBits)[i] ^= 0x5A;
        blocks->UnlockRect(0);
        decoded->Release();
        decoded = DecodedCopy(m_Dev, blocks);
        EXPECT_EQ(Draw(c, blocks, DrawPath::Fast), Draw(c, decoded, DrawPath::Fast)) << c.name << ", rewritten";
        decoded->Release();
        blocks->Release();
    }
}

// A full-screen pass through a colour-grade volume (a pixel program reading a 3D table with the
// colour it is given): the block machine reads it in the lanes, pixel for pixel what the read of
// one pixel at a time gives, across every way of addressing past the table's edges.
TEST_F(TextureReadsTest, ReadsOfAVolumeInTheLanesEqualThoseOfOnePixelAtATime)
{
    struct GradeVertex
    {
        float x, y, z, rhw;
        float u, v, w;
    };
    const D3DVERTEXELEMENT9 decl[] = {
        {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
        {0, 16, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        D3DDECL_END,
    };
    IDirect3DVertexDeclaration9* gradeDecl = nullptr;
    ASSERT_EQ(m_Dev->CreateVertexDeclaration(decl, &gradeDecl), D3D_OK);
    const char* text = "ps_2_0\ndcl t0.xyz\ndcl_volume s0\ntexld r0, t0, s0\nmov oC0, r0\n";
    ID3DXBuffer* code = nullptr;
    ASSERT_EQ(D3DXAssembleShader(text, uint32_t(std::strlen(text)), nullptr, nullptr, 0, &code, nullptr), D3D_OK);
    IDirect3DPixelShader9* ps = nullptr;
    ASSERT_EQ(m_Dev->CreatePixelShader(static_cast<const uint32_t*>(code->GetBufferPointer()), &ps), D3D_OK);
    code->Release();
    struct Size
    {
        uint32_t w, h, d;
    };
    // Sizes that are not powers of two, so that wrapping takes the remainder, and powers of two.
    for (const Size size : {Size{5, 4, 3}, Size{8, 4, 2}})
    for (D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8})
    {
        IDirect3DVolumeTexture9* grade = nullptr;
        ASSERT_EQ(m_Dev->CreateVolumeTexture(size.w, size.h, size.d, 1, 0, format, D3DPOOL_MANAGED, &grade, nullptr),
                  D3D_OK);
        D3DLOCKED_BOX box;
        ASSERT_EQ(grade->LockBox(0, &box, 0), D3D_OK);
        uint32_t seed = 3;
        for (uint32_t i = 0; i < size.d * uint32_t(box.SlicePitch); ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            static_cast<uint8_t*>(box.pBits)[i] = uint8_t(seed >> 24);
        }
        grade->UnlockBox(0);
        // The same mode on every axis, then clamped across and wrapped in depth.
        const uint32_t kMixed = 0;
        for (uint32_t mode : {uint32_t(D3DTADDRESS_WRAP), uint32_t(D3DTADDRESS_CLAMP), uint32_t(D3DTADDRESS_BORDER),
                              uint32_t(D3DTADDRESS_MIRROR), uint32_t(D3DTADDRESS_MIRRORONCE), kMixed})
        {
            auto draw = [&](DrawPath path)
            {
                m_Dev->SetDrawPath(path);
                m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80102030, 1.0f, 0);
                m_Dev->SetTexture(0, grade);
                m_Dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
                m_Dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
                m_Dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
                m_Dev->SetSamplerState(0, D3DSAMP_BORDERCOLOR, 0x80FF4020u);
                for (D3DSAMPLERSTATETYPE a : {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_ADDRESSW})
                    m_Dev->SetSamplerState(0, a,
                                           mode != kMixed             ? mode
                                           : a == D3DSAMP_ADDRESSW ? uint32_t(D3DTADDRESS_WRAP)
                                                                   : uint32_t(D3DTADDRESS_CLAMP));
                m_Dev->SetPixelShader(ps);
                m_Dev->SetVertexDeclaration(gradeDecl);
                m_Dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
                m_Dev->SetRenderState(D3DRS_ZENABLE, 0);
                // From outside the table on one side to outside it on the other in every direction.
                const GradeVertex quad[] = {{0, 0, 0.5f, 1, -0.4f, -0.3f, -0.5f},  {kW, 0, 0.5f, 1, 1.45f, -0.3f, 0.4f},
                                            {0, kH, 0.5f, 1, -0.4f, 1.35f, 0.6f},  {kW, 0, 0.5f, 1, 1.45f, -0.3f, 0.4f},
                                            {kW, kH, 0.5f, 1, 1.45f, 1.35f, 1.55f}, {0, kH, 0.5f, 1, -0.4f, 1.35f, 0.6f}};
                IDirect3DVertexBuffer9* vb = nullptr;
                EXPECT_EQ(m_Dev->CreateVertexBuffer(sizeof(quad), 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
                void* p = nullptr;
                vb->Lock(0, 0, &p, 0);
                std::memcpy(p, quad, sizeof(quad));
                vb->Unlock();
                m_Dev->SetStreamSource(0, vb, 0, sizeof(GradeVertex));
                m_Dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
                m_Dev->Present(nullptr, nullptr, nullptr, nullptr);
                m_Dev->SetStreamSource(0, nullptr, 0, 0);
                vb->Release();
                return m_Dev->PresentedFrame();
            };
            ExpectEveryPathLikeTheScalarOne(draw, std::to_string(size.w) + "x" + std::to_string(size.h) + "x" +
                                                      std::to_string(size.d) + ", format " +
                                                      std::to_string(format) + ", mode " + std::to_string(mode));
        }
        m_Dev->SetTexture(0, nullptr);
        grade->Release();
    }
    m_Dev->SetPixelShader(nullptr);
    m_Dev->SetVertexDeclaration(nullptr);
    ps->Release();
    gradeDecl->Release();
}

TEST_F(TextureReadsTest, ReadsOfPackedTexelsEqualThoseOfTheSameTexelsAsFloats)
{
    // Sizes that are not powers of two, so that wrapping takes the remainder.
    constexpr uint32_t kW3 = 5, kH3 = 4, kD3 = 3;
    // A volume (or, with one slice, a plain texture) of the format; a float one holds what the
    // packed texels decode to.
    auto texture = [&](bool isVolume, D3DFORMAT format, D3DFORMAT packedFormat) -> IDirect3DBaseTexture9*
    {
        IDirect3DVolumeTexture9* vol = nullptr;
        IDirect3DTexture9* flat = nullptr;
        uint8_t* bits = nullptr;
        uint32_t rowPitch = 0, slicePitch = 0;
        if (isVolume)
        {
            EXPECT_EQ(m_Dev->CreateVolumeTexture(kW3, kH3, kD3, 1, 0, format, D3DPOOL_MANAGED, &vol, nullptr),
                      D3D_OK);
            D3DLOCKED_BOX box;
            EXPECT_EQ(vol->LockBox(0, &box, 0), D3D_OK);
            bits = static_cast<uint8_t*>(box.pBits);
            rowPitch = uint32_t(box.RowPitch);
            slicePitch = uint32_t(box.SlicePitch);
        }
        else
        {
            EXPECT_EQ(m_Dev->CreateTexture(kW3, kH3, 1, 0, format, D3DPOOL_MANAGED, &flat, nullptr), D3D_OK);
            D3DLOCKED_RECT lr;
            EXPECT_EQ(flat->LockRect(0, &lr, nullptr, 0), D3D_OK);
            bits = static_cast<uint8_t*>(lr.pBits);
            rowPitch = uint32_t(lr.Pitch);
        }
        uint32_t seed = 5;
        for (uint32_t z = 0; z < (isVolume ? kD3 : 1u); ++z)
            for (uint32_t y = 0; y < kH3; ++y)
                for (uint32_t x = 0; x < kW3; ++x)
                {
                    seed = seed * 1664525u + 1013904223u;
                    uint8_t* at = bits + z * slicePitch + y * rowPitch;
                    if (format == D3DFMT_A32B32G32R32F)
                    {
                        uint8_t packed[4];
                        std::memcpy(packed, &seed, 4);
                        const Vesk::Gpu::Color4 c = Vesk::Gpu::ReadTexel(packedFormat, packed, 4, 0, 0);
                        const float texel[4] = {c.r, c.g, c.b, c.a};
                        std::memcpy(at + x * 16, texel, 16);
                    }
                    else
                        std::memcpy(at + x * 4, &seed, 4);
                }
        if (vol != nullptr)
        {
            vol->UnlockBox(0);
            return vol;
        }
        flat->UnlockRect(0);
        return flat;
    };
    const uint32_t modes[] = {D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP, D3DTADDRESS_BORDER, D3DTADDRESS_MIRROR,
                              D3DTADDRESS_MIRRORONCE};
    struct Kind
    {
        bool isVolume;
        D3DFORMAT format;
    };
    for (const Kind& kind : {Kind{true, D3DFMT_A8R8G8B8}, Kind{true, D3DFMT_X8R8G8B8}, Kind{false, D3DFMT_G16R16}})
    {
        IDirect3DBaseTexture9* packed = texture(kind.isVolume, kind.format, kind.format);
        IDirect3DBaseTexture9* floats = texture(kind.isVolume, D3DFMT_A32B32G32R32F, kind.format);
        int differing = 0, reads = 0;
        for (uint32_t mode : modes)
            for (uint32_t filter : {D3DTEXF_LINEAR, D3DTEXF_POINT})
            {
                Vesk::Gpu::SamplerState s;
                s.addressU = s.addressV = s.addressW = mode;
                s.border = 0x80FF4020u;
                s.magFilter = s.minFilter = filter;
                // From outside the texture on one side to outside it on the other, on and between
                // texel centres.
                for (float u = -0.45f; u < 1.5f; u += 0.0937f)
                    for (float v = -0.3f; v < 1.4f; v += 0.1121f)
                        for (float w = -0.5f; w < 1.6f; w += 0.0833f)
                        {
                            const Vesk::Gpu::Color4 a = Vesk::Gpu::SampleTexture(packed, s, u, v, w, 0.0f);
                            const Vesk::Gpu::Color4 b = Vesk::Gpu::SampleTexture(floats, s, u, v, w, 0.0f);
                            ++reads;
                            if (std::memcmp(&a, &b, sizeof(a)) != 0 && differing++ < 3)
                                ADD_FAILURE() << "format " << kind.format << ", mode " << mode << ", filter "
                                              << filter << " at (" << u << ", " << v << ", " << w << "): " << a.r
                                              << " " << a.g << " " << a.b << " " << a.a << " instead of " << b.r
                                              << " " << b.g << " " << b.b << " " << b.a;
                        }
            }
        EXPECT_EQ(differing, 0) << "of " << reads << " reads";
        packed->Release();
        floats->Release();
    }
}

} // namespace

// A pixel program reading a cube map in the directions it is given: the block machine finds the
// faces and reads them in the lanes, pixel for pixel what the read of one pixel at a time gives,
// over every face and the edges between them, directions on ties between axes and the zero
// direction, for each format and filter it takes and one it leaves to the general read.
TEST_F(TextureReadsTest, ReadsOfACubeInTheLanesEqualThoseOfOnePixelAtATime)
{
    struct CubeVertex
    {
        float x, y, z, rhw;
        float u, v, w;
    };
    const D3DVERTEXELEMENT9 decl[] = {
        {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
        {0, 16, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        D3DDECL_END,
    };
    IDirect3DVertexDeclaration9* cubeDecl = nullptr;
    ASSERT_EQ(m_Dev->CreateVertexDeclaration(decl, &cubeDecl), D3D_OK);
    const char* text = "ps_2_0\ndcl t0.xyz\ndcl_cube s0\ntexld r0, t0, s0\nmov oC0, r0\n";
    ID3DXBuffer* code = nullptr;
    ASSERT_EQ(D3DXAssembleShader(text, uint32_t(std::strlen(text)), nullptr, nullptr, 0, &code, nullptr), D3D_OK);
    IDirect3DPixelShader9* ps = nullptr;
    ASSERT_EQ(m_Dev->CreatePixelShader(static_cast<const uint32_t*>(code->GetBufferPointer()), &ps), D3D_OK);
    code->Release();
    struct CubeCase
    {
        const char* name;
        D3DFORMAT format;
        uint32_t magFilter, minFilter, mipFilter;
        uint32_t levels, maxMipLevel;
    };
    const CubeCase cases[] = {
        {"G16R16, linear", D3DFMT_G16R16, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE, 1, 0},
        {"G16R16, point", D3DFMT_G16R16, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE, 1, 0},
        {"A8R8G8B8, linear, the second of its levels", D3DFMT_A8R8G8B8, D3DTEXF_LINEAR, D3DTEXF_LINEAR,
         D3DTEXF_NONE, 0, 1},
        {"X8R8G8B8, point, one level and a mip filter", D3DFMT_X8R8G8B8, D3DTEXF_POINT, D3DTEXF_POINT,
         D3DTEXF_LINEAR, 1, 0},
        {"A8R8G8B8, magnified and minified apart", D3DFMT_A8R8G8B8, D3DTEXF_LINEAR, D3DTEXF_POINT, D3DTEXF_NONE,
         1, 0},
    };
    for (const CubeCase& c : cases)
    {
        IDirect3DCubeTexture9* cube = nullptr;
        ASSERT_EQ(m_Dev->CreateCubeTexture(7, c.levels, 0, c.format, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
        uint32_t seed = 17;
        for (uint32_t face = 0; face < 6; ++face)
            for (uint32_t level = 0; level < cube->GetLevelCount(); ++level)
            {
                D3DLOCKED_RECT lr;
                ASSERT_EQ(cube->LockRect(D3DCUBEMAP_FACES(face), level, &lr, nullptr, 0), D3D_OK);
                const uint32_t edge = std::max(7u >> level, 1u);
                for (uint32_t i = 0; i < edge * uint32_t(lr.Pitch); ++i)
                {
                    seed = seed * 1664525u + 1013904223u;
                    static_cast<uint8_t*>(lr.pBits)[i] = uint8_t(seed >> 24);
                }
                cube->UnlockRect(D3DCUBEMAP_FACES(face), level);
            }
        auto draw = [&](DrawPath path)
        {
            m_Dev->SetDrawPath(path);
            m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80102030, 1.0f, 0);
            m_Dev->SetTexture(0, cube);
            m_Dev->SetSamplerState(0, D3DSAMP_MAGFILTER, c.magFilter);
            m_Dev->SetSamplerState(0, D3DSAMP_MINFILTER, c.minFilter);
            m_Dev->SetSamplerState(0, D3DSAMP_MIPFILTER, c.mipFilter);
            m_Dev->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, c.maxMipLevel);
            m_Dev->SetPixelShader(ps);
            m_Dev->SetVertexDeclaration(cubeDecl);
            m_Dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
            m_Dev->SetRenderState(D3DRS_ZENABLE, 0);
            // Two halves sweeping the directions across all six faces, and two small squares of one
            // direction each: equal on every axis, and zero.
            const float half = kW / 2.0f;
            auto square = [](float x0, float y0, float x1, float y1, const float (*dir)[3], CubeVertex* out)
            {
                const CubeVertex tl{x0, y0, 0.5f, 1, dir[0][0], dir[0][1], dir[0][2]},
                    tr{x1, y0, 0.5f, 1, dir[1][0], dir[1][1], dir[1][2]},
                    bl{x0, y1, 0.5f, 1, dir[2][0], dir[2][1], dir[2][2]},
                    br{x1, y1, 0.5f, 1, dir[3][0], dir[3][1], dir[3][2]};
                const CubeVertex six[] = {tl, tr, bl, tr, br, bl};
                std::memcpy(out, six, sizeof(six));
            };
            const float left[4][3] = {{-1, 1, 0.3f}, {1, 1, -0.4f}, {-1, -1, -0.5f}, {1, -1, 0.6f}};
            const float right[4][3] = {{0.2f, -0.3f, 1}, {-0.7f, 0.5f, -1}, {0.9f, 1.1f, 1}, {-1.2f, -0.8f, -0.9f}};
            const float ties[4][3] = {{1, -1, 1}, {1, -1, 1}, {1, -1, 1}, {1, -1, 1}};
            const float zero[4][3] = {};
            CubeVertex quads[24];
            square(0, 0, half, kH, left, quads);
            square(half, 0, kW, kH, right, quads + 6);
            square(2, 2, 10, 10, ties, quads + 12);
            square(kW - 10, 2, kW - 2, 10, zero, quads + 18);
            IDirect3DVertexBuffer9* vb = nullptr;
            EXPECT_EQ(m_Dev->CreateVertexBuffer(sizeof(quads), 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
            void* p = nullptr;
            vb->Lock(0, 0, &p, 0);
            std::memcpy(p, quads, sizeof(quads));
            vb->Unlock();
            m_Dev->SetStreamSource(0, vb, 0, sizeof(CubeVertex));
            m_Dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 8);
            m_Dev->Present(nullptr, nullptr, nullptr, nullptr);
            m_Dev->SetStreamSource(0, nullptr, 0, 0);
            vb->Release();
            return m_Dev->PresentedFrame();
        };
        ExpectEveryPathLikeTheScalarOne(draw, c.name);
        m_Dev->SetTexture(0, nullptr);
        cube->Release();
    }
    m_Dev->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, 0);
    m_Dev->SetPixelShader(nullptr);
    m_Dev->SetVertexDeclaration(nullptr);
    ps->Release();
    cubeDecl->Release();
}
