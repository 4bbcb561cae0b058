// Reference scenes drawn headless and compared exactly with the checked-in images in
// tests/data. Set VESK_UPDATE_GPU_REFERENCES=1 to write the images anew (and look at them
// before committing them).
#include "Platform/gpu/Device3D.h"
#include "Platform/gpu/DeviceTestHooks.h"
#include "Platform/gpu/PixelFormat.h"
#include "ReferenceImage.h"
#include "SceneGeometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace
{

using namespace GpuTest;

class RenderTest : public ::testing::Test
{
protected:
    static constexpr uint32_t kW = 128, kH = 96;

    void SetUp() override
    {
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
        ASSERT_EQ(m_Dev->CreateVertexDeclaration(kVertexDecl, &m_Decl), D3D_OK);
        ASSERT_EQ(m_Dev->CreateVertexDeclaration(kScreenDecl, &m_ScreenDecl), D3D_OK);
        m_Dev->SetRenderState(D3DRS_LIGHTING, 0);
        m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF202040, 1.0f, 0);
    }

    void TearDown() override
    {
        // Bound resources keep the device alive: unbind them first, as the renderer does.
        m_Dev->SetStreamSource(0, nullptr, 0, 0);
        m_Dev->SetIndices(nullptr);
        m_Dev->SetTexture(0, nullptr);
        m_Dev->SetVertexDeclaration(nullptr);
        for (IUnknown* r : m_Keep)
            r->Release();
        m_Decl->Release();
        m_ScreenDecl->Release();
        EXPECT_EQ(m_Dev->Release(), 0u);
        m_D3D->Release();
    }

    template <class V> IDirect3DVertexBuffer9* Buffer(const std::vector<V>& verts)
    {
        IDirect3DVertexBuffer9* vb = nullptr;
        EXPECT_EQ(m_Dev->CreateVertexBuffer(uint32_t(verts.size() * sizeof(V)), D3DUSAGE_WRITEONLY, 0,
                                            D3DPOOL_MANAGED, &vb, nullptr),
                  D3D_OK);
        void* p = nullptr;
        vb->Lock(0, 0, &p, 0);
        std::memcpy(p, verts.data(), verts.size() * sizeof(V));
        vb->Unlock();
        m_Keep.push_back(vb);
        return vb;
    }

    void DrawWorld(const std::vector<Vertex>& verts, D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST)
    {
        IDirect3DVertexBuffer9* vb = Buffer(verts);
        m_Dev->SetVertexDeclaration(m_Decl);
        m_Dev->SetStreamSource(0, vb, 0, sizeof(Vertex));
        uint32_t prims = type == D3DPT_TRIANGLELIST ? uint32_t(verts.size() / 3) : uint32_t(verts.size() - 2);
        ASSERT_EQ(m_Dev->DrawPrimitive(type, 0, prims), D3D_OK);
    }

    void DrawScreen(const std::vector<ScreenVertex>& verts, D3DPRIMITIVETYPE type = D3DPT_TRIANGLESTRIP)
    {
        IDirect3DVertexBuffer9* vb = Buffer(verts);
        m_Dev->SetVertexDeclaration(m_ScreenDecl);
        m_Dev->SetStreamSource(0, vb, 0, sizeof(ScreenVertex));
        uint32_t prims = type == D3DPT_TRIANGLELIST ? uint32_t(verts.size() / 3) : uint32_t(verts.size() - 2);
        ASSERT_EQ(m_Dev->DrawPrimitive(type, 0, prims), D3D_OK);
    }

    // A screen-space quad as a strip.
    static std::vector<ScreenVertex> Quad(float x0, float y0, float x1, float y1, D3DCOLOR c, float z = 0.5f,
                                          float u0 = 0, float v0 = 0, float u1 = 1, float v1 = 1)
    {
        return {{x0, y0, z, 1, c, u0, v0},
                {x1, y0, z, 1, c, u1, v0},
                {x0, y1, z, 1, c, u0, v1},
                {x1, y1, z, 1, c, u1, v1}};
    }

    IDirect3DTexture9* Checker(uint32_t size, D3DCOLOR a, D3DCOLOR b, uint32_t levels = 1)
    {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(m_Dev->CreateTexture(size, size, levels, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
                  D3D_OK);
        D3DLOCKED_RECT lr;
        t->LockRect(0, &lr, nullptr, 0);
        for (uint32_t y = 0; y < size; ++y)
            for (uint32_t x = 0; x < size; ++x)
                static_cast<uint32_t*>(lr.pBits)[y * (uint32_t(lr.Pitch) / 4) + x] = ((x ^ y) & 1) ? a : b;
        t->UnlockRect(0);
        m_Keep.push_back(t);
        return t;
    }

    std::vector<uint32_t> Frame()
    {
        EXPECT_EQ(m_Dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        return m_Dev->PresentedFrame();
    }

    // Passes between targets without a depth surface, point-sampled, stage 0 selecting its first
    // argument; the fixture's surfaces, states and threads come back when it goes.
    struct TargetPasses
    {
        IDirect3DDevice9* dev;
        IDirect3DSurface9* back = nullptr;
        IDirect3DSurface9* depth = nullptr;
        explicit TargetPasses(IDirect3DDevice9* d) : dev(d)
        {
            dev->GetBackBuffer(0, 0, 0, &back);
            dev->GetDepthStencilSurface(&depth);
            dev->SetRenderState(D3DRS_ZENABLE, 0);
            dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
            dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
            dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
            dev->SetDepthStencilSurface(nullptr);
        }
        ~TargetPasses()
        {
            dev->SetTexture(0, nullptr);
            dev->SetRenderTarget(0, back);
            dev->SetDepthStencilSurface(depth);
            dev->SetRenderState(D3DRS_ZENABLE, 1);
            dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
            dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
            dev->SetRasterThreads(0);
            back->Release();
            depth->Release();
        }
    };

    // Square A8R8G8B8 render-target textures of the sizes and their first levels, released together.
    struct Targets
    {
        std::vector<IDirect3DTexture9*> textures;
        std::vector<IDirect3DSurface9*> surfaces;
        Targets(IDirect3DDevice9* dev, std::initializer_list<uint32_t> sizes)
        {
            for (uint32_t size : sizes)
            {
                IDirect3DTexture9* t = nullptr;
                IDirect3DSurface9* level = nullptr;
                EXPECT_EQ(dev->CreateTexture(size, size, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                             &t, nullptr),
                          D3D_OK);
                if (t)
                    t->GetSurfaceLevel(0, &level);
                textures.push_back(t);
                surfaces.push_back(level);
            }
        }
        ~Targets()
        {
            for (size_t i = 0; i < textures.size(); ++i)
                if (textures[i])
                {
                    surfaces[i]->Release();
                    textures[i]->Release();
                }
        }
    };

    // The texels of a 32-bit target, copied into a lockable surface.
    std::vector<uint32_t> ReadBack(IDirect3DSurface9* target)
    {
        D3DSURFACE_DESC desc{};
        target->GetDesc(&desc);
        IDirect3DSurface9* copy = nullptr;
        std::vector<uint32_t> texels(size_t(desc.Width) * desc.Height);
        EXPECT_EQ(m_Dev->CreateRenderTarget(desc.Width, desc.Height, desc.Format, D3DMULTISAMPLE_NONE, 0, 1,
                                            &copy, nullptr),
                  D3D_OK);
        EXPECT_EQ(m_Dev->StretchRect(target, nullptr, copy, nullptr, D3DTEXF_POINT), D3D_OK);
        D3DLOCKED_RECT lr;
        if (copy->LockRect(&lr, nullptr, D3DLOCK_READONLY) == D3D_OK)
        {
            for (uint32_t y = 0; y < desc.Height; ++y)
                std::memcpy(&texels[size_t(y) * desc.Width],
                            static_cast<const uint8_t*>(lr.pBits) + y * lr.Pitch, size_t(desc.Width) * 4);
            copy->UnlockRect();
        }
        copy->Release();
        return texels;
    }

    // Compares the presented frame with the reference image of that name.
    void ExpectMatchesReference(const char* name)
    {
        std::vector<uint32_t> frame = Frame();
        GpuTest::ExpectFrameMatchesReference(name, frame, kW, kH);
    }

    IDirect3D9* m_D3D = nullptr;
    IDirect3DDevice9* m_Dev = nullptr;
    IDirect3DVertexDeclaration9* m_Decl = nullptr;
    IDirect3DVertexDeclaration9* m_ScreenDecl = nullptr;
    std::vector<IUnknown*> m_Keep;
};

} // namespace

TEST_F(RenderTest, DepthTestedCube)
{
    D3DMATRIX proj = Perspective(1.0f, float(kW) / float(kH), 1.0f, 20.0f);
    D3DMATRIX world = RotationYX(0.6f, 0.5f, 5.0f);
    m_Dev->SetTransform(D3DTS_PROJECTION, &proj);
    m_Dev->SetTransform(D3DTS_WORLD, &world);
    m_Dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE); // depth alone must hide the back faces
    m_Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_Dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    DrawWorld(Cube());
    ExpectMatchesReference("cube");
}

TEST_F(RenderTest, BlendedAndAlphaTestedQuads)
{
    m_Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_Dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    m_Dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    DrawScreen(Quad(8, 8, 72, 72, 0xFFFF0000));
    m_Dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    m_Dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    m_Dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    DrawScreen(Quad(40, 24, 104, 88, 0x8000FF00, 0.4f));
    m_Dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    m_Dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    DrawScreen(Quad(90, 4, 124, 40, 0xFF0000C0, 0.3f));
    m_Dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    // Alpha test against a checker with alpha 0 and 255: only the opaque squares remain.
    m_Dev->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    m_Dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    m_Dev->SetRenderState(D3DRS_ALPHAREF, 0x80);
    m_Dev->SetTexture(0, Checker(4, 0xFFFFFFFF, 0x00FFFFFF));
    m_Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    m_Dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    m_Dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    m_Dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    DrawScreen(Quad(4, 60, 52, 92, 0xFFFFFF00, 0.2f));
    m_Dev->SetTexture(0, nullptr);
    ExpectMatchesReference("blend_alphatest");
}

TEST_F(RenderTest, TextureFiltersAndAddressModes)
{
    IDirect3DTexture9* tex = Checker(4, 0xFFFFFFFF, 0xFF3060C0);
    m_Dev->SetTexture(0, tex);
    struct Case
    {
        uint32_t filter, address;
    };
    const Case cases[] = {{D3DTEXF_POINT, D3DTADDRESS_WRAP},   {D3DTEXF_LINEAR, D3DTADDRESS_WRAP},
                          {D3DTEXF_POINT, D3DTADDRESS_MIRROR}, {D3DTEXF_LINEAR, D3DTADDRESS_CLAMP},
                          {D3DTEXF_POINT, D3DTADDRESS_BORDER}, {D3DTEXF_LINEAR, D3DTADDRESS_BORDER}};
    m_Dev->SetSamplerState(0, D3DSAMP_BORDERCOLOR, 0xFFFF8000);
    for (int i = 0; i < 6; ++i)
    {
        m_Dev->SetSamplerState(0, D3DSAMP_MAGFILTER, cases[i].filter);
        m_Dev->SetSamplerState(0, D3DSAMP_MINFILTER, cases[i].filter);
        m_Dev->SetSamplerState(0, D3DSAMP_ADDRESSU, cases[i].address);
        m_Dev->SetSamplerState(0, D3DSAMP_ADDRESSV, cases[i].address);
        float x = float(4 + (i % 3) * 42), y = float(4 + (i / 3) * 46);
        DrawScreen(Quad(x, y, x + 38, y + 40, 0xFFFFFFFF, 0.5f, -0.5f, -0.5f, 1.5f, 1.5f));
    }
    m_Dev->SetTexture(0, nullptr);
    ExpectMatchesReference("filters");
}

TEST_F(RenderTest, MaterialLighting)
{
    D3DMATRIX proj = Perspective(1.0f, float(kW) / float(kH), 1.0f, 20.0f);
    D3DMATRIX world = RotationYX(-0.4f, 0.3f, 5.0f);
    m_Dev->SetTransform(D3DTS_PROJECTION, &proj);
    m_Dev->SetTransform(D3DTS_WORLD, &world);
    m_Dev->SetRenderState(D3DRS_LIGHTING, 1);
    m_Dev->SetRenderState(D3DRS_AMBIENT, 0xFF808080);
    m_Dev->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_COLOR1); // ambient colour from the vertices
    D3DMATERIAL9 mat{};
    mat.Emissive = {0.1f, 0.0f, 0.2f, 1.0f};
    mat.Diffuse = {1, 1, 1, 1};
    m_Dev->SetMaterial(&mat);
    m_Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_Dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    DrawWorld(Cube());
    ExpectMatchesReference("lighting");
}

TEST_F(RenderTest, StencilScissorAndClipPlanes)
{
    m_Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_Dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    // Write stencil 1 inside a centre square without touching colour.
    m_Dev->SetRenderState(D3DRS_STENCILENABLE, 1);
    m_Dev->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    m_Dev->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
    m_Dev->SetRenderState(D3DRS_STENCILREF, 1);
    m_Dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    m_Dev->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    DrawScreen(Quad(32, 16, 96, 80, 0xFFFFFFFF));
    // Draw a full-screen quad only where the stencil is 1.
    m_Dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    m_Dev->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    m_Dev->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    DrawScreen(Quad(0, 0, float(kW), float(kH), 0xFF00C000));
    m_Dev->SetRenderState(D3DRS_STENCILENABLE, 0);
    // The scissor cuts a red quad to a band.
    RECT sc = {0, 40, int32_t(kW), 56};
    m_Dev->SetScissorRect(&sc);
    m_Dev->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
    DrawScreen(Quad(8, 0, 24, float(kH), 0xFFFF0000));
    m_Dev->SetRenderState(D3DRS_SCISSORTESTENABLE, 0);
    // A world-space clip plane (x + y <= 0.2) cuts a diagonal off a blue square.
    float plane[4] = {-1.0f, -1.0f, 0.0f, 0.2f};
    m_Dev->SetClipPlane(0, plane);
    m_Dev->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
    m_Dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    D3DMATRIX world = Identity();
    world.m[0][0] = 0.2f;
    world.m[1][1] = 0.25f;
    world.m[3][0] = 0.7f;
    world.m[3][1] = -0.6f;
    m_Dev->SetTransform(D3DTS_WORLD, &world);
    DrawWorld({{-1, -1, 0.5f, 0xFF4040FF, 0, 0},
               {-1, 1, 0.5f, 0xFF4040FF, 0, 0},
               {1, -1, 0.5f, 0xFF4040FF, 0, 0},
               {1, 1, 0.5f, 0xFF4040FF, 0, 0}},
              D3DPT_TRIANGLESTRIP);
    m_Dev->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    ExpectMatchesReference("stencil_scissor_clip");
}

TEST_F(RenderTest, MipLevelSelection)
{
    // Each level a different colour; a plane receding into the distance shows them in bands.
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(m_Dev->CreateTexture(64, 64, 0, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
    m_Keep.push_back(tex);
    const D3DCOLOR levelColors[7] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00,
                                     0xFF00FFFF, 0xFFFF00FF, 0xFFFFFFFF};
    for (uint32_t l = 0; l < tex->GetLevelCount(); ++l)
    {
        D3DSURFACE_DESC d;
        tex->GetLevelDesc(l, &d);
        D3DLOCKED_RECT lr;
        tex->LockRect(l, &lr, nullptr, 0);
        for (uint32_t y = 0; y < d.Height; ++y)
            for (uint32_t x = 0; x < d.Width; ++x)
                static_cast<uint32_t*>(lr.pBits)[y * (uint32_t(lr.Pitch) / 4) + x] =
                    ((x ^ y) & 1) ? levelColors[l] : (levelColors[l] & 0xFF7F7F7F);
        tex->UnlockRect(l);
    }
    m_Dev->SetTexture(0, tex);
    m_Dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    m_Dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    D3DMATRIX proj = Perspective(1.2f, float(kW) / float(kH), 0.5f, 100.0f);
    m_Dev->SetTransform(D3DTS_PROJECTION, &proj);
    m_Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_Dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    // A floor from z = 1 to z = 60, textured 30 times along its depth.
    DrawWorld({{-4, -1, 1, 0xFFFFFFFF, 0, 0},
               {-4, -1, 60, 0xFFFFFFFF, 0, 30},
               {4, -1, 1, 0xFFFFFFFF, 4, 0},
               {4, -1, 60, 0xFFFFFFFF, 4, 30}},
              D3DPT_TRIANGLESTRIP);
    m_Dev->SetTexture(0, nullptr);
    ExpectMatchesReference("mips");
}

TEST_F(RenderTest, EachTextureFormat)
{
    // The same 4x4 pattern uploaded in each format, drawn in a grid.
    const D3DFORMAT formats[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,  D3DFMT_X1R5G5B5,
                                 D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_L8,      D3DFMT_A8,
                                 D3DFMT_A8L8,     D3DFMT_R32F,     D3DFMT_G16R16F, D3DFMT_A16B16G16R16F,
                                 D3DFMT_DXT1,     D3DFMT_DXT3,     D3DFMT_DXT5,    D3DFMT_ATI2};
    m_Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_Dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    for (size_t i = 0; i < sizeof(formats) / sizeof(formats[0]); ++i)
    {
        IDirect3DTexture9* tex = nullptr;
        ASSERT_EQ(m_Dev->CreateTexture(4, 4, 1, 0, formats[i], D3DPOOL_MANAGED, &tex, nullptr), D3D_OK) << i;
        m_Keep.push_back(tex);
        D3DLOCKED_RECT lr;
        tex->LockRect(0, &lr, nullptr, 0);
        uint8_t* bits = static_cast<uint8_t*>(lr.pBits);
        const Vesk::Gpu::FormatInfo* info = Vesk::Gpu::GetFormatInfo(formats[i]);
        if (info->block)
        {
            // One block: endpoints red and blue (alpha 255 and 0), indices running 0..3.
            uint8_t blk[16] = {};
            uint8_t color[8] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4};
            uint8_t alpha[8] = {255, 0, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88};
            if (formats[i] == D3DFMT_DXT1)
                std::memcpy(blk, color, 8);
            else if (formats[i] == D3DFMT_DXT3)
            {
                std::memset(blk, 0xF0, 8);
                std::memcpy(blk + 8, color, 8);
            }
            else if (formats[i] == D3DFMT_DXT5)
            {
                std::memcpy(blk, alpha, 8);
                std::memcpy(blk + 8, color, 8);
            }
            else
            {
                std::memcpy(blk, alpha, 8);
                uint8_t y[8] = {40, 220, 0x11, 0x11, 0x22, 0x22, 0x33, 0x33};
                std::memcpy(blk + 8, y, 8);
            }
            std::memcpy(bits, blk, info->bytesPerBlock);
        }
        else
        {
            for (uint32_t y = 0; y < 4; ++y)
                for (uint32_t x = 0; x < 4; ++x)
                    Vesk::Gpu::WriteTexel(formats[i], bits, lr.Pitch, x, y,
                                          {float(x) / 3.0f, float(y) / 3.0f, 0.5f, float(x + y) / 6.0f});
        }
        tex->UnlockRect(0);
        m_Dev->SetTexture(0, tex);
        float x = float(4 + (i % 4) * 31), y = float(2 + (i / 4) * 23);
        DrawScreen(Quad(x, y, x + 28, y + 21, 0xFFFFFFFF));
    }
    m_Dev->SetTexture(0, nullptr);
    ExpectMatchesReference("formats");
}

TEST_F(RenderTest, SharedEdgesAreCoveredOnce)
{
    // Additive blending of 0x80 doubles where a pixel would be drawn twice.
    m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    m_Dev->SetRenderState(D3DRS_ZENABLE, 0);
    m_Dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_Dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    m_Dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    m_Dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    m_Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_Dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    const D3DCOLOR c = 0xFF800000;
    // A fan of triangles around a centre with fractional vertex positions.
    std::vector<ScreenVertex> tris;
    const float cx = 63.3f, cy = 47.7f;
    for (int i = 0; i < 12; ++i)
    {
        float a0 = float(i) * 0.5235988f, a1 = float(i + 1) * 0.5235988f;
        tris.push_back({cx, cy, 0.5f, 1, c, 0, 0});
        tris.push_back({cx + 40.1f * std::cos(a0), cy + 40.3f * std::sin(a0), 0.5f, 1, c, 0, 0});
        tris.push_back({cx + 40.1f * std::cos(a1), cy + 40.3f * std::sin(a1), 0.5f, 1, c, 0, 0});
    }
    DrawScreen(tris, D3DPT_TRIANGLELIST);
    std::vector<uint32_t> frame = Frame();
    size_t covered = 0;
    for (uint32_t px : frame)
    {
        uint32_t r = (px >> 16) & 0xFF;
        EXPECT_TRUE(r == 0 || r == 0x80) << std::hex << px;
        covered += r == 0x80;
    }
    EXPECT_GT(covered, 4000u);
}

TEST_F(RenderTest, ThreadCountDoesNotChangePixels)
{
    D3DMATRIX proj = Perspective(1.0f, float(kW) / float(kH), 1.0f, 20.0f);
    D3DMATRIX world = RotationYX(0.9f, -0.4f, 4.0f);
    m_Dev->SetTransform(D3DTS_PROJECTION, &proj);
    m_Dev->SetTransform(D3DTS_WORLD, &world);
    m_Dev->SetTexture(0, Checker(8, 0xFFFFFFFF, 0xFF000000, 0));
    m_Dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    m_Dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    std::vector<uint32_t> frames[2];
    for (int run = 0; run < 2; ++run)
    {
        m_Dev->SetRasterThreads(run == 0 ? 1 : 7);
        m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        std::vector<Vertex> many;
        for (int k = 0; k < 4; ++k)
            for (const Vertex& v : Cube())
                many.push_back(
                    {v.x * (1.0f - 0.2f * float(k)), v.y, v.z + 0.3f * float(k), v.color, v.u, v.v});
        DrawWorld(many);
        frames[run] = Frame();
    }
    m_Dev->SetTexture(0, nullptr);
    EXPECT_EQ(frames[0], frames[1]);
}

TEST_F(RenderTest, OcclusionQueryCountsPassingPixels)
{
    IDirect3DQuery9* q = nullptr;
    ASSERT_EQ(m_Dev->CreateQuery(D3DQUERYTYPE_OCCLUSION, &q), D3D_OK);
    uint32_t count = 0;
    EXPECT_EQ(q->GetData(&count, 4, 0), D3DERR_INVALIDCALL); // never issued
    m_Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_Dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    DrawScreen(Quad(0, 0, 64, 48, 0xFFFFFFFF, 0.2f)); // an occluder in front
    q->Issue(D3DISSUE_BEGIN);
    DrawScreen(Quad(32, 0, 96, 48, 0xFFFF0000, 0.6f)); // half hidden behind it
    q->Issue(D3DISSUE_END);
    EXPECT_EQ(q->GetData(&count, 4, 0), D3D_OK);
    EXPECT_EQ(count, 32u * 48u);
    q->Release();
}

TEST_F(RenderTest, ShaderDrawsAreSkippedUntilTheShaderMachineExists)
{
    const uint32_t tokens[] = {D3DPS_VERSION(2, 0), 0x0000FFFF};
    IDirect3DPixelShader9* ps = nullptr;
    ASSERT_EQ(m_Dev->CreatePixelShader(tokens, &ps), D3D_OK);
    const uint32_t bad[] = {0x12345678, 0x0000FFFF};
    IDirect3DPixelShader9* none = nullptr;
    EXPECT_EQ(m_Dev->CreatePixelShader(bad, &none), D3DERR_INVALIDCALL);
    m_Dev->SetPixelShader(ps);
    std::vector<uint32_t> before = Frame();
    DrawScreen(Quad(0, 0, 64, 48, 0xFFFFFFFF));
    EXPECT_EQ(Frame(), before);
    m_Dev->SetPixelShader(nullptr);
    ps->Release();
}

TEST_F(RenderTest, DrawsOutsideTheBuffersAreRefused)
{
    IDirect3DVertexBuffer9* vb = Buffer(Quad(0, 0, 10, 10, 0xFFFFFFFF));
    m_Dev->SetVertexDeclaration(m_ScreenDecl);
    m_Dev->SetStreamSource(0, vb, 0, sizeof(ScreenVertex));
    EXPECT_EQ(m_Dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 3), D3DERR_INVALIDCALL); // needs 5 vertices
    EXPECT_EQ(m_Dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 3, 1), D3DERR_INVALIDCALL);
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(m_Dev->CreateIndexBuffer(6, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    uint16_t* idx = nullptr;
    ib->Lock(0, 0, reinterpret_cast<void**>(&idx), 0);
    idx[0] = 0;
    idx[1] = 1;
    idx[2] = 40; // past the vertex buffer
    ib->Unlock();
    m_Dev->SetIndices(ib);
    EXPECT_EQ(m_Dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_Dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 1, 1),
              D3DERR_INVALIDCALL); // index range
    m_Dev->SetIndices(nullptr);
    ib->Release();
}

TEST_F(RenderTest, LinesPointsFogCubeAndVolumeTextures)
{
    m_Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_Dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    // Lines and points in screen space.
    DrawScreen({{4, 4, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                {60, 30, 0.5f, 1, 0xFFFF0000, 0, 0},
                {60, 4, 0.5f, 1, 0xFF00FF00, 0, 0},
                {4, 30, 0.5f, 1, 0xFF0000FF, 0, 0}},
               D3DPT_LINELIST);
    {
        std::vector<ScreenVertex> pts;
        for (int i = 0; i < 10; ++i)
            pts.push_back({float(70 + 5 * i), 10.0f, 0.5f, 1, 0xFFFFFF00, 0, 0});
        IDirect3DVertexBuffer9* vb = Buffer(pts);
        m_Dev->SetVertexDeclaration(m_ScreenDecl);
        m_Dev->SetStreamSource(0, vb, 0, sizeof(ScreenVertex));
        ASSERT_EQ(m_Dev->DrawPrimitive(D3DPT_POINTLIST, 0, 10), D3D_OK);
    }
    // Table fog over depth: a quad from near to far fades into the fog colour.
    m_Dev->SetRenderState(D3DRS_FOGENABLE, 1);
    m_Dev->SetRenderState(D3DRS_FOGCOLOR, 0xFFC0C0C0);
    m_Dev->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
    m_Dev->SetRenderState(D3DRS_FOGSTART, std::bit_cast<uint32_t>(0.0f));
    m_Dev->SetRenderState(D3DRS_FOGEND, std::bit_cast<uint32_t>(1.0f));
    DrawScreen({{4, 40, 0.0f, 1, 0xFF0000FF, 0, 0},
                {60, 40, 1.0f, 1, 0xFF0000FF, 0, 0},
                {4, 60, 0.0f, 1, 0xFF0000FF, 0, 0},
                {60, 60, 1.0f, 1, 0xFF0000FF, 0, 0}});
    m_Dev->SetRenderState(D3DRS_FOGENABLE, 0);

    // A cube map with one colour per face, looked up with the directions in texture set 0.
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(m_Dev->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    m_Keep.push_back(cube);
    const D3DCOLOR faceColors[6] = {0xFFFF0000, 0xFF800000, 0xFF00FF00, 0xFF008000, 0xFF0000FF, 0xFF000080};
    for (uint32_t f = 0; f < 6; ++f)
    {
        D3DLOCKED_RECT lr;
        ASSERT_EQ(cube->LockRect(D3DCUBEMAP_FACES(f), 0, &lr, nullptr, 0), D3D_OK);
        for (uint32_t i = 0; i < 16; ++i)
            static_cast<uint32_t*>(lr.pBits)[(i / 4) * (uint32_t(lr.Pitch) / 4) + i % 4] = faceColors[f];
        cube->UnlockRect(D3DCUBEMAP_FACES(f), 0);
    }
    const D3DVERTEXELEMENT9 dirDecl[] = {
        {0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0},
        {0, 16, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_TEXCOORD, 0},
        D3DDECL_END,
    };
    IDirect3DVertexDeclaration9* decl = nullptr;
    ASSERT_EQ(m_Dev->CreateVertexDeclaration(dirDecl, &decl), D3D_OK);
    struct DirVertex
    {
        float x, y, z, rhw, dx, dy, dz;
    };
    const float dirs[6][3] = {{1, 0.1f, 0.2f},  {-1, 0.1f, 0.2f}, {0.1f, 1, 0.2f},
                              {0.1f, -1, 0.2f}, {0.1f, 0.2f, 1},  {0.1f, 0.2f, -1}};
    std::vector<DirVertex> quads;
    for (int f = 0; f < 6; ++f)
    {
        float x = float(66 + f * 10);
        const float* d = dirs[f];
        DirVertex a{x, 40, 0.5f, 1, d[0], d[1], d[2]}, b{x + 8, 40, 0.5f, 1, d[0], d[1], d[2]},
            c{x, 60, 0.5f, 1, d[0], d[1], d[2]}, e{x + 8, 60, 0.5f, 1, d[0], d[1], d[2]};
        quads.insert(quads.end(), {a, b, c, b, e, c});
    }
    IDirect3DVertexBuffer9* vb = Buffer(quads);
    m_Dev->SetVertexDeclaration(decl);
    m_Dev->SetStreamSource(0, vb, 0, sizeof(DirVertex));
    m_Dev->SetTexture(0, cube);
    m_Dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    ASSERT_EQ(m_Dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 12), D3D_OK);

    // A 2x2x2 volume texture: the third coordinate picks the slice.
    IDirect3DVolumeTexture9* vol = nullptr;
    ASSERT_EQ(m_Dev->CreateVolumeTexture(2, 2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &vol, nullptr),
              D3D_OK);
    m_Keep.push_back(vol);
    D3DLOCKED_BOX box;
    ASSERT_EQ(vol->LockBox(0, &box, 0), D3D_OK);
    for (int z = 0; z < 2; ++z)
        for (int i = 0; i < 4; ++i)
            static_cast<uint32_t*>(
                box.pBits)[z * (box.SlicePitch / 4) + (i / 2) * (box.RowPitch / 4) + i % 2] =
                z ? 0xFFFF8000 : 0xFF8000FF;
    vol->UnlockBox(0);
    std::vector<DirVertex> slabs;
    for (int s = 0; s < 2; ++s)
    {
        float x = float(4 + s * 30), w = 0.25f + 0.5f * float(s);
        DirVertex a{x, 66, 0.5f, 1, 0.5f, 0.5f, w}, b{x + 26, 66, 0.5f, 1, 0.5f, 0.5f, w},
            c{x, 90, 0.5f, 1, 0.5f, 0.5f, w}, e{x + 26, 90, 0.5f, 1, 0.5f, 0.5f, w};
        slabs.insert(slabs.end(), {a, b, c, b, e, c});
    }
    IDirect3DVertexBuffer9* vb2 = Buffer(slabs);
    m_Dev->SetStreamSource(0, vb2, 0, sizeof(DirVertex));
    m_Dev->SetTexture(0, vol);
    ASSERT_EQ(m_Dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 4), D3D_OK);
    m_Dev->SetTexture(0, nullptr);
    m_Dev->SetStreamSource(0, nullptr, 0, 0);
    m_Dev->SetVertexDeclaration(nullptr);
    decl->Release();
    ExpectMatchesReference("lines_fog_cube_volume");
}

// A stretched copy: linear filtering blends neighbouring texels where point sampling repeats
// them; a copy the device refuses (a queued failure) changes nothing and the next one, unfiltered
// as a caller retries, goes through.
// What goes to the screen (the present hook) is the frame through the gamma ramp, every pixel of
// it; a ramp that maps each level to itself (whatever its low bytes) shows the frame as it is;
// the kept frame never has the ramp applied.
TEST_F(RenderTest, PresentShowsTheFrameThroughTheGammaRamp)
{
    struct Shown
    {
        std::vector<uint32_t> pixels;
        static void Hook(const uint32_t* argb, uint32_t w, uint32_t h, void* user)
        {
            static_cast<Shown*>(user)->pixels.assign(argb, argb + size_t(w) * h);
        }
    } shown;
    Vesk::Gpu::SetPresentHook(&Shown::Hook, &shown);
    IDirect3DSurface9 *back = nullptr, *picture = nullptr;
    ASSERT_EQ(m_Dev->GetBackBuffer(0, 0, 0, &back), D3D_OK);
    ASSERT_EQ(
        m_Dev->CreateRenderTarget(kW, kH, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, 1, &picture, nullptr),
        D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(picture->LockRect(&lr, nullptr, 0), D3D_OK);
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + y * uint32_t(lr.Pitch))[x] =
                (x * 2) << 16 | (y * 2) << 8 | ((x + y) & 255);
    picture->UnlockRect();
    ASSERT_EQ(m_Dev->StretchRect(picture, nullptr, back, nullptr, D3DTEXF_POINT), D3D_OK);
    picture->Release();
    back->Release();
    struct Ramp
    {
        const char* name;
        uint16_t (*level)(uint32_t i, int channel);
    };
    const Ramp ramps[] = {
        {"the default", [](uint32_t i, int) { return uint16_t(i * 257); }},
        {"levels to themselves, low bytes of their own",
         [](uint32_t i, int c) { return uint16_t(i << 8 | ((i * 7 + uint32_t(c)) & 255)); }},
        {"inverted red, halved green, blue raised",
         [](uint32_t i, int c) {
             return uint16_t(c == 0   ? (255 - i) * 257
                             : c == 1 ? (i / 2) * 257
                                      : std::min(255u, i + 40) * 257);
         }},
    };
    for (const Ramp& r : ramps)
    {
        SCOPED_TRACE(r.name);
        D3DGAMMARAMP ramp{};
        for (uint32_t i = 0; i < 256; ++i)
        {
            ramp.red[i] = r.level(i, 0);
            ramp.green[i] = r.level(i, 1);
            ramp.blue[i] = r.level(i, 2);
        }
        ASSERT_EQ(m_Dev->SetGammaRamp(0, 0, &ramp), D3D_OK);
        shown.pixels.clear();
        ASSERT_EQ(m_Dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        const std::vector<uint32_t> frame = m_Dev->PresentedFrame();
        ASSERT_EQ(shown.pixels.size(), size_t(kW) * kH);
        ASSERT_EQ(frame.size(), size_t(kW) * kH);
        int wrong = 0;
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x)
            {
                const uint32_t kept = 0xFF000000u | (x * 2) << 16 | (y * 2) << 8 | ((x + y) & 255);
                const uint32_t want = 0xFF000000u | uint32_t(r.level((kept >> 16) & 255, 0) >> 8) << 16 |
                                      uint32_t(r.level((kept >> 8) & 255, 1) >> 8) << 8 |
                                      uint32_t(r.level(kept & 255, 2) >> 8);
                const size_t i = size_t(y) * kW + x;
                if ((frame[i] != kept || shown.pixels[i] != want) && wrong++ < 3)
                    ADD_FAILURE() << x << ", " << y << ": kept " << std::hex << frame[i] << ", shown "
                                  << shown.pixels[i] << " for " << want;
            }
        EXPECT_EQ(wrong, 0);
    }
    Vesk::Gpu::SetPresentHook(nullptr, nullptr);
    D3DGAMMARAMP plain{};
    for (uint32_t i = 0; i < 256; ++i)
        plain.red[i] = plain.green[i] = plain.blue[i] = uint16_t(i * 257);
    m_Dev->SetGammaRamp(0, 0, &plain);
}

TEST_F(RenderTest, StretchRectFiltersLinearlyAndAFailedCopyLeavesTheTarget)
{
    IDirect3DSurface9 *source = nullptr, *target = nullptr;
    ASSERT_EQ(m_Dev->CreateRenderTarget(2, 1, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 1, &source, nullptr),
              D3D_OK);
    ASSERT_EQ(m_Dev->CreateRenderTarget(8, 1, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 1, &target, nullptr),
              D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(source->LockRect(&lr, nullptr, 0), D3D_OK);
    static_cast<uint32_t*>(lr.pBits)[0] = 0xFF000000u;
    static_cast<uint32_t*>(lr.pBits)[1] = 0xFFFFFFFFu;
    source->UnlockRect();
    auto row = [&]
    {
        std::vector<uint32_t> r(8);
        D3DLOCKED_RECT t;
        EXPECT_EQ(target->LockRect(&t, nullptr, D3DLOCK_READONLY), D3D_OK);
        std::memcpy(r.data(), t.pBits, 8 * sizeof(uint32_t));
        target->UnlockRect();
        return r;
    };
    ASSERT_EQ(m_Dev->StretchRect(source, nullptr, target, nullptr, D3DTEXF_LINEAR), D3D_OK);
    const std::vector<uint32_t> linear = row();
    EXPECT_EQ(linear[0], 0xFF000000u) << "clamped at the edge";
    EXPECT_EQ(linear[7], 0xFFFFFFFFu);
    for (int i = 1; i < 8; ++i)
        EXPECT_GE(linear[size_t(i)] & 0xFF, linear[size_t(i - 1)] & 0xFF) << i;
    EXPECT_GT(linear[3] & 0xFF, 0u);
    EXPECT_LT(linear[3] & 0xFF, 0xFFu) << "a blend between the two texels";

    Vesk::Gpu::FailNextDeviceCall(Vesk::Gpu::DeviceCall::StretchRect, D3DERR_INVALIDCALL);
    const uint32_t before = Vesk::Gpu::GetDeviceCallCount(Vesk::Gpu::DeviceCall::StretchRect);
    EXPECT_EQ(m_Dev->StretchRect(source, nullptr, target, nullptr, D3DTEXF_POINT), D3DERR_INVALIDCALL);
    EXPECT_EQ(row(), linear);
    ASSERT_EQ(m_Dev->StretchRect(source, nullptr, target, nullptr, D3DTEXF_NONE), D3D_OK);
    EXPECT_EQ(Vesk::Gpu::GetDeviceCallCount(Vesk::Gpu::DeviceCall::StretchRect), before + 2);
    const std::vector<uint32_t> point = row();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(point[size_t(i)], i < 4 ? 0xFF000000u : 0xFFFFFFFFu) << i;
    source->Release();
    target->Release();
}

// Copies of many rows, which go in bands to the drawing threads: every row of the rectangle is
// copied and nothing outside it changes. A point copy of the same size takes each texel as it is
// (alpha too, in a format that keeps it), a halving one each second texel, a depth copy the
// depths and stencils of its rectangle.
TEST_F(RenderTest, StretchRectCopiesEveryRowOfLargeRectangles)
{
    constexpr uint32_t kSrcW = 64, kSrcH = 40, kDstW = 110, kDstH = 95;
    auto texel = [](uint32_t x, uint32_t y)
    { return ((x + y) & 0xFFu) << 24 | x << 16 | y << 8 | ((x * y) & 0xFFu); };
    struct Case
    {
        D3DFORMAT format, targetFormat;
        RECT from, to;
        D3DTEXTUREFILTERTYPE filter = D3DTEXF_POINT;
        uint32_t width = kSrcW, height = kSrcH; // the source's
    };
    const D3DFORMAT A = D3DFMT_A8R8G8B8, X = D3DFMT_X8R8G8B8, F = D3DFMT_R32F;
    const RECT inner = {3, 2, 63, 40}, moved = {10, 5, 70, 43};
    const Case cases[] = {{A, A, inner, moved},
                          {X, X, inner, moved},
                          {X, A, inner, moved},
                          {A, X, inner, moved},
                          {F, A, inner, moved},                   // decoded: no row copy between formats
                          {A, A, {0, 0, 64, 40}, {1, 3, 33, 23}}, // halved
                          {X, A, {0, 0, 64, 40}, {1, 3, 33, 23}},
                          {A, A, {0, 0, 64, 20}, {0, 0, 64, 40}}, // the same width, twice the height
                          // Up to the first texels past the drawing's 64-texel tiles.
                          {A, A, {0, 0, 64, 40}, {1, 1, 65, 65}},
                          // Linear copies of the same size give the texels as they are, also from
                          // a source whose texel centres' coordinates round.
                          {A, A, {0, 0, 100, 90}, {0, 0, 100, 90}, D3DTEXF_LINEAR, 100, 90},
                          {X, A, {2, 1, 99, 89}, {0, 3, 97, 91}, D3DTEXF_LINEAR, 100, 90},
                          {A, X, inner, moved, D3DTEXF_LINEAR}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(int(c.format)) + " to " + std::to_string(int(c.targetFormat)) + ", " +
                     std::to_string(c.to.right - c.to.left) + " x " + std::to_string(c.to.bottom - c.to.top));
        IDirect3DSurface9 *source = nullptr, *target = nullptr;
        ASSERT_EQ(m_Dev->CreateRenderTarget(c.width, c.height, c.format, D3DMULTISAMPLE_NONE, 0, 1, &source,
                                            nullptr),
                  D3D_OK);
        ASSERT_EQ(m_Dev->CreateRenderTarget(kDstW, kDstH, c.targetFormat, D3DMULTISAMPLE_NONE, 0, 1, &target,
                                            nullptr),
                  D3D_OK);
        D3DLOCKED_RECT lr;
        ASSERT_EQ(source->LockRect(&lr, nullptr, 0), D3D_OK);
        for (uint32_t y = 0; y < c.height; ++y)
            for (uint32_t x = 0; x < c.width; ++x)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + y * uint32_t(lr.Pitch))[x] =
                    texel(x, y);
        source->UnlockRect();
        ASSERT_EQ(target->LockRect(&lr, nullptr, 0), D3D_OK);
        for (uint32_t y = 0; y < kDstH; ++y)
            std::memset(static_cast<uint8_t*>(lr.pBits) + y * uint32_t(lr.Pitch), 0x5A, kDstW * 4);
        target->UnlockRect();
        ASSERT_EQ(m_Dev->StretchRect(source, &c.from, target, &c.to, c.filter), D3D_OK);
        // What the copy of one texel gives: its bytes, decoded and encoded again.
        auto copied = [&](uint32_t value)
        {
            uint8_t one[4] = {};
            Vesk::Gpu::WriteTexel(
                c.targetFormat, one, 4, 0, 0,
                Vesk::Gpu::ReadTexel(c.format, reinterpret_cast<const uint8_t*>(&value), 4, 0, 0));
            uint32_t out;
            std::memcpy(&out, one, 4);
            return out;
        };
        ASSERT_EQ(target->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        const double fw = double(c.from.right - c.from.left) / double(c.to.right - c.to.left);
        const double fh = double(c.from.bottom - c.from.top) / double(c.to.bottom - c.to.top);
        int wrong = 0;
        for (uint32_t y = 0; y < kDstH; ++y)
            for (uint32_t x = 0; x < kDstW; ++x)
            {
                const uint32_t got = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(lr.pBits) +
                                                                       y * uint32_t(lr.Pitch))[x];
                const bool inside = int32_t(x) >= c.to.left && int32_t(x) < c.to.right &&
                                    int32_t(y) >= c.to.top && int32_t(y) < c.to.bottom;
                // The source texel under the target texel's centre.
                const uint32_t sx = uint32_t(c.from.left) + uint32_t((double(x) - c.to.left + 0.5) * fw);
                const uint32_t sy = uint32_t(c.from.top) + uint32_t((double(y) - c.to.top + 0.5) * fh);
                const uint32_t want = inside ? copied(texel(sx, sy)) : 0x5A5A5A5Au;
                if (got != want && wrong++ < 3)
                    ADD_FAILURE() << x << ", " << y << ": " << std::hex << got << " for " << want;
            }
        target->UnlockRect();
        EXPECT_EQ(wrong, 0);
        source->Release();
        target->Release();
    }

    IDirect3DSurface9 *from = nullptr, *to = nullptr;
    ASSERT_EQ(m_Dev->CreateDepthStencilSurface(kSrcW, kSrcH, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, 0, &from,
                                               nullptr),
              D3D_OK);
    ASSERT_EQ(
        m_Dev->CreateDepthStencilSurface(kDstW, kDstH, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, 0, &to, nullptr),
        D3D_OK);
    for (uint32_t i = 0; i < kSrcW * kSrcH; ++i)
    {
        from->DepthBits()[i] = i * 7u;
        from->StencilBits()[i] = uint8_t(i);
    }
    std::fill(to->DepthBits(), to->DepthBits() + kDstW * kDstH, 0xABCDu);
    std::fill(to->StencilBits(), to->StencilBits() + kDstW * kDstH, uint8_t(9));
    const RECT depthFrom = {5, 4, 45, 36}, depthTo = {30, 10, 70, 42};
    ASSERT_EQ(m_Dev->StretchRect(from, &depthFrom, to, &depthTo, D3DTEXF_NONE), D3D_OK);
    int wrong = 0;
    for (uint32_t y = 0; y < kDstH; ++y)
        for (uint32_t x = 0; x < kDstW; ++x)
        {
            const bool inside = x >= 30 && x < 70 && y >= 10 && y < 42;
            const uint32_t si = (y - 10 + 4) * kSrcW + (x - 30 + 5);
            const uint32_t wantZ = inside ? si * 7u : 0xABCDu;
            const uint8_t wantS = inside ? uint8_t(si) : uint8_t(9);
            if ((to->DepthBits()[y * kDstW + x] != wantZ || to->StencilBits()[y * kDstW + x] != wantS) &&
                wrong++ < 3)
                ADD_FAILURE() << "depth " << x << ", " << y;
        }
    EXPECT_EQ(wrong, 0);
    from->Release();
    to->Release();
}

// A linear copy between the 32-bit ARGB formats (which reads its texels packed) gives, bit for
// bit, what the same copy gives from a float surface holding the texels' decoded colours (which
// goes through the general decoder): halved, grown, moved and at the clamped edges.
TEST_F(RenderTest, LinearCopiesOfPackedColoursMatchTheGeneralPath)
{
    constexpr uint32_t kW = 37, kH = 23, kDstW = 80, kDstH = 50;
    const D3DFORMAT A = D3DFMT_A8R8G8B8, X = D3DFMT_X8R8G8B8;
    struct Case
    {
        D3DFORMAT format, targetFormat;
        RECT from, to;
    };
    const Case cases[] = {
        {A, A, {0, 0, 36, 22}, {0, 0, 18, 11}}, // halved
        {X, A, {0, 0, 37, 23}, {2, 1, 79, 49}}, // grown, the source's alpha full
        {A, X, {5, 3, 30, 20}, {7, 2, 61, 47}}, // moved and stretched unevenly
        {X, X, {1, 1, 37, 23}, {0, 0, 12, 40}}, // narrowed and heightened
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(int(c.format)) + " to " + std::to_string(int(c.targetFormat)) + ", " +
                     std::to_string(c.to.right - c.to.left) + " x " + std::to_string(c.to.bottom - c.to.top));
        IDirect3DSurface9 *packed = nullptr, *floats = nullptr, *fromPacked = nullptr, *fromFloats = nullptr;
        ASSERT_EQ(m_Dev->CreateRenderTarget(kW, kH, c.format, D3DMULTISAMPLE_NONE, 0, 1, &packed, nullptr),
                  D3D_OK);
        ASSERT_EQ(m_Dev->CreateRenderTarget(kW, kH, D3DFMT_A32B32G32R32F, D3DMULTISAMPLE_NONE, 0, 1, &floats,
                                            nullptr),
                  D3D_OK);
        for (IDirect3DSurface9** t : {&fromPacked, &fromFloats})
            ASSERT_EQ(m_Dev->CreateRenderTarget(kDstW, kDstH, c.targetFormat, D3DMULTISAMPLE_NONE, 0, 1, t,
                                                nullptr),
                      D3D_OK);
        D3DLOCKED_RECT lp, lf;
        ASSERT_EQ(packed->LockRect(&lp, nullptr, 0), D3D_OK);
        ASSERT_EQ(floats->LockRect(&lf, nullptr, 0), D3D_OK);
        uint32_t seed = 17;
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x)
            {
                seed = seed * 1664525u + 1013904223u;
                uint8_t* p = static_cast<uint8_t*>(lp.pBits) + y * uint32_t(lp.Pitch) + x * 4;
                std::memcpy(p, &seed, 4);
                const Vesk::Gpu::Color4 col = Vesk::Gpu::ReadTexel(c.format, p, 4, 0, 0);
                const float texel[4] = {col.r, col.g, col.b, col.a};
                std::memcpy(static_cast<uint8_t*>(lf.pBits) + y * uint32_t(lf.Pitch) + x * 16, texel, 16);
            }
        packed->UnlockRect();
        floats->UnlockRect();
        ASSERT_EQ(m_Dev->StretchRect(packed, &c.from, fromPacked, &c.to, D3DTEXF_LINEAR), D3D_OK);
        ASSERT_EQ(m_Dev->StretchRect(floats, &c.from, fromFloats, &c.to, D3DTEXF_LINEAR), D3D_OK);
        ASSERT_EQ(fromPacked->LockRect(&lp, nullptr, D3DLOCK_READONLY), D3D_OK);
        ASSERT_EQ(fromFloats->LockRect(&lf, nullptr, D3DLOCK_READONLY), D3D_OK);
        int differing = 0;
        for (uint32_t y = 0; y < kDstH; ++y)
            for (uint32_t x = 0; x < kDstW; ++x)
            {
                uint32_t a, b;
                std::memcpy(&a, static_cast<const uint8_t*>(lp.pBits) + y * uint32_t(lp.Pitch) + x * 4, 4);
                std::memcpy(&b, static_cast<const uint8_t*>(lf.pBits) + y * uint32_t(lf.Pitch) + x * 4, 4);
                if (a != b && differing++ < 3)
                    ADD_FAILURE() << x << ", " << y << ": " << std::hex << a << " instead of " << b;
            }
        EXPECT_EQ(differing, 0);
        fromPacked->UnlockRect();
        fromFloats->UnlockRect();
        for (IDirect3DSurface9* s : {packed, floats, fromPacked, fromFloats})
            s->Release();
    }
}

TEST_F(RenderTest, CopiesAndTheFrontBuffer)
{
    // Draw into a render target texture, stretch it into the back buffer, then read the shown
    // frame back through the front-buffer copy.
    IDirect3DTexture9* rt = nullptr;
    ASSERT_EQ(m_Dev->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt,
                                   nullptr),
              D3D_OK);
    IDirect3DSurface9 *rtSurf = nullptr, *back = nullptr;
    rt->GetSurfaceLevel(0, &rtSurf);
    m_Dev->GetBackBuffer(0, 0, 0, &back);
    ASSERT_EQ(m_Dev->SetRenderTarget(0, rtSurf), D3D_OK);
    IDirect3DSurface9* depth = nullptr;
    m_Dev->GetDepthStencilSurface(&depth);
    m_Dev->SetDepthStencilSurface(nullptr);
    m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    RECT half = {0, 0, 16, 32};
    m_Dev->Clear(1, &half, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    m_Dev->SetRenderTarget(0, back);
    m_Dev->SetDepthStencilSurface(depth);
    RECT dst = {0, 0, 64, 48};
    ASSERT_EQ(m_Dev->StretchRect(rtSurf, nullptr, back, &dst, D3DTEXF_POINT), D3D_OK);
    EXPECT_EQ(m_Dev->StretchRect(rtSurf, nullptr, rtSurf, nullptr, D3DTEXF_POINT), D3DERR_INVALIDCALL);
    RECT outside = {0, 0, 500, 10};
    EXPECT_EQ(m_Dev->StretchRect(rtSurf, &outside, back, nullptr, D3DTEXF_LINEAR), D3DERR_INVALIDCALL);
    ASSERT_EQ(m_Dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    IDirect3DSurface9* shot = nullptr;
    ASSERT_EQ(m_Dev->CreateOffscreenPlainSurface(kW, kH, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &shot, nullptr),
              D3D_OK);
    ASSERT_EQ(m_Dev->GetFrontBufferData(0, shot), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(shot->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    const uint32_t* px = static_cast<const uint32_t*>(lr.pBits);
    uint32_t stride = uint32_t(lr.Pitch) / 4;
    EXPECT_EQ(px[10 * stride + 5], 0xFFFF0000u);   // left half of the stretched target
    EXPECT_EQ(px[10 * stride + 40], 0xFF00FF00u);  // right half
    EXPECT_EQ(px[60 * stride + 100], 0xFF202040u); // outside the copy: the clear colour
    shot->UnlockRect();
    shot->Release();
    depth->Release();
    back->Release();
    rtSurf->Release();
    rt->Release();
}

// Clears of targets in the other formats write the colour's texel of the format over the cleared
// area only; a draw into an R32F target stores its red alone, unless red is masked off, and
// blends as other targets do.
TEST_F(RenderTest, ClearsAndDrawsOfOtherFormatsWriteTheFormatsTexels)
{
    IDirect3DSurface9* depth = nullptr;
    m_Dev->GetDepthStencilSurface(&depth);
    m_Dev->SetDepthStencilSurface(nullptr);
    for (D3DFORMAT format : {D3DFMT_R32F, D3DFMT_A16B16G16R16F, D3DFMT_R5G6B5, D3DFMT_G16R16})
    {
        SCOPED_TRACE(int(format));
        IDirect3DSurface9* surface = nullptr; // a lockable target
        ASSERT_EQ(m_Dev->CreateRenderTarget(16, 8, format, D3DMULTISAMPLE_NONE, 0, 1, &surface, nullptr),
                  D3D_OK);
        ASSERT_EQ(m_Dev->SetRenderTarget(0, surface), D3D_OK);
        m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699u, 1.0f, 0);
        const RECT part = {4, 2, 12, 6};
        m_Dev->Clear(1, &part, D3DCLEAR_TARGET, 0x80FF0000u, 1.0f, 0);
        const Vesk::Gpu::FormatInfo* info = Vesk::Gpu::GetFormatInfo(format);
        ASSERT_NE(info, nullptr);
        uint8_t whole[16] = {}, inPart[16] = {};
        Vesk::Gpu::WriteTexel(format, whole, 0, 0, 0, Vesk::Gpu::ColorFromARGB(0xFF336699u));
        Vesk::Gpu::WriteTexel(format, inPart, 0, 0, 0, Vesk::Gpu::ColorFromARGB(0x80FF0000u));
        D3DLOCKED_RECT lr;
        ASSERT_EQ(surface->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        int32_t wrong = 0;
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 16; ++x)
            {
                const bool inside = x >= part.left && x < part.right && y >= part.top && y < part.bottom;
                const uint8_t* texel =
                    static_cast<const uint8_t*>(lr.pBits) + y * lr.Pitch + x * int32_t(info->bytesPerBlock);
                wrong += std::memcmp(texel, inside ? inPart : whole, info->bytesPerBlock) != 0 ? 1 : 0;
            }
        surface->UnlockRect();
        EXPECT_EQ(wrong, 0);

        if (format == D3DFMT_R32F)
        {
            // Red 0x80 stored as its float; with red masked off the texel stays; added on.
            auto texelAt = [&](int32_t x, int32_t y)
            {
                D3DLOCKED_RECT l;
                float v = -1.0f;
                if (surface->LockRect(&l, nullptr, D3DLOCK_READONLY) == D3D_OK)
                {
                    std::memcpy(&v, static_cast<const uint8_t*>(l.pBits) + y * l.Pitch + x * 4, 4);
                    surface->UnlockRect();
                }
                return v;
            };
            m_Dev->SetRenderState(D3DRS_ZENABLE, 0);
            m_Dev->SetTexture(0, nullptr);
            m_Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
            m_Dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
            DrawScreen(Quad(0, 0, 8, 8, 0xFF804020u));
            EXPECT_FLOAT_EQ(texelAt(1, 1), float(0x80) / 255.0f);
            m_Dev->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_GREEN);
            DrawScreen(Quad(0, 0, 8, 8, 0xFFFFFFFFu));
            EXPECT_FLOAT_EQ(texelAt(1, 1), float(0x80) / 255.0f) << "red masked off";
            m_Dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
            m_Dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
            m_Dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
            m_Dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
            DrawScreen(Quad(0, 0, 8, 8, 0xFF804020u));
            EXPECT_FLOAT_EQ(texelAt(1, 1), 2.0f * float(0x80) / 255.0f) << "blended onto the stored value";
            m_Dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
            m_Dev->SetRenderState(D3DRS_ZENABLE, 1);
            m_Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
            m_Dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        }
        surface->Release();
    }
    IDirect3DSurface9* back = nullptr;
    m_Dev->GetBackBuffer(0, 0, 0, &back);
    m_Dev->SetRenderTarget(0, back);
    m_Dev->SetDepthStencilSurface(depth);
    back->Release();
    depth->Release();
}

// A clear of a whole tile that nothing draws over in its frame is written only when something
// needs the pixels: reading them, drawing over part of the tile in a later frame, clearing part of
// it or sampling the surface all see the clear as if it had been written at once.
TEST_F(RenderTest, ClearsLeftUnwrittenAreSeenByWhatComesAfter)
{
    constexpr uint32_t w = 160, h = 80; // the rasteriser's tiles in 3 x 2, the last ones partial
    IDirect3DSurface9 *back = nullptr, *backDepth = nullptr, *target = nullptr, *depth = nullptr;
    m_Dev->GetBackBuffer(0, 0, 0, &back);
    m_Dev->GetDepthStencilSurface(&backDepth);
    ASSERT_EQ(m_Dev->CreateRenderTarget(w, h, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 1, &target, nullptr),
              D3D_OK);
    ASSERT_EQ(
        m_Dev->CreateDepthStencilSurface(w, h, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, 0, &depth, nullptr),
        D3D_OK);
    m_Dev->SetRenderTarget(0, target);
    m_Dev->SetDepthStencilSurface(depth);
    m_Dev->SetTexture(0, nullptr);
    m_Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_Dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    m_Dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    auto finish = [&] { Vesk::Gpu::FinishDeferredDrawing(m_Dev); };
    // The texels that differ from `inside` within r and from `outside` elsewhere.
    auto wrong = [&](const RECT& r, uint32_t inside, uint32_t outside)
    {
        D3DLOCKED_RECT lr;
        EXPECT_EQ(target->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        int32_t n = 0;
        for (int32_t y = 0; y < int32_t(h); ++y)
            for (int32_t x = 0; x < int32_t(w); ++x)
            {
                const bool in = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
                uint32_t texel;
                std::memcpy(&texel, static_cast<const uint8_t*>(lr.pBits) + y * lr.Pitch + x * 4, 4);
                n += texel != (in ? inside : outside) ? 1 : 0;
            }
        target->UnlockRect();
        return n;
    };
    const uint32_t a = 0xFF336699u, b = 0xFFFF0000u, c = 0xFF00FF00u, d = 0xFF808080u;

    // Read back after a draw in one tile of the frame.
    m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, a, 0.5f, 7);
    DrawScreen(Quad(70, 10, 90, 30, b, 0.25f));
    EXPECT_EQ(wrong({70, 10, 90, 30}, b, a), 0) << "read back";

    // Left unwritten by its frame, then drawn over in part: in front of the cleared depth, and
    // behind it.
    m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, c, 0.5f, 0);
    finish();
    DrawScreen(Quad(4, 4, 20, 20, b, 0.25f));
    DrawScreen(Quad(30, 4, 50, 20, 0xFF0000FFu, 0.75f));
    EXPECT_EQ(wrong({4, 4, 20, 20}, b, c), 0) << "drawn over in a later frame";

    // Cleared again in part.
    m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET, a, 0.5f, 0);
    finish();
    const RECT part = {100, 40, 120, 60};
    m_Dev->Clear(1, &part, D3DCLEAR_TARGET, d, 0.5f, 0);
    finish();
    EXPECT_EQ(wrong(part, d, a), 0) << "cleared in part";

    // A clear of the depth alone keeps the stencil of the clear before it.
    m_Dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 0.25f, 5);
    finish();
    m_Dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.75f, 0);
    finish();
    const uint32_t* z = depth->DepthBits();
    const uint8_t* st = depth->StencilBits();
    const uint32_t qz = uint32_t(0.75 * double(depth->DepthMax()) + 0.5);
    int32_t wrongDepth = 0, wrongStencil = 0;
    for (uint32_t i = 0; i < w * h; ++i)
    {
        wrongDepth += z[i] != qz ? 1 : 0;
        wrongStencil += st[i] != 5 ? 1 : 0;
    }
    EXPECT_EQ(wrongDepth, 0);
    EXPECT_EQ(wrongStencil, 0);

    // Sampled: a target texture cleared and left, drawn onto the back buffer.
    IDirect3DTexture9* rt = nullptr;
    ASSERT_EQ(m_Dev->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt,
                                   nullptr),
              D3D_OK);
    IDirect3DSurface9* rtSurface = nullptr;
    rt->GetSurfaceLevel(0, &rtSurface);
    m_Dev->SetRenderTarget(0, rtSurface);
    m_Dev->SetDepthStencilSurface(nullptr);
    m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF446688u, 1.0f, 0);
    finish();
    m_Dev->SetRenderTarget(0, back);
    m_Dev->SetDepthStencilSurface(backDepth);
    m_Dev->SetRenderState(D3DRS_ZENABLE, 0);
    m_Dev->SetTexture(0, rt);
    m_Dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    DrawScreen(Quad(0, 0, 32, 32, 0xFFFFFFFFu));
    ASSERT_EQ(m_Dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(m_Dev->PresentedFrame()[10 * kW + 10], 0xFF446688u) << "sampled";
    m_Dev->SetTexture(0, nullptr);
    m_Dev->SetRenderState(D3DRS_ZENABLE, 1);
    m_Dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    m_Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    rtSurface->Release();
    rt->Release();
    target->Release();
    depth->Release();
    back->Release();
    backDepth->Release();
}

// A clear that draws follow in the same frame is written only in the 8x8 blocks they reach: what
// they test and leave there, and every pixel no draw reached, still read as the clear.
TEST_F(RenderTest, ClearsDrawnOverInTheirFrameAreWrittenWhereTheDrawsReach)
{
    constexpr uint32_t w = 160, h = 80;
    IDirect3DSurface9 *back = nullptr, *backDepth = nullptr, *target = nullptr, *depth = nullptr;
    m_Dev->GetBackBuffer(0, 0, 0, &back);
    m_Dev->GetDepthStencilSurface(&backDepth);
    ASSERT_EQ(m_Dev->CreateRenderTarget(w, h, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 1, &target, nullptr),
              D3D_OK);
    ASSERT_EQ(
        m_Dev->CreateDepthStencilSurface(w, h, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, 0, &depth, nullptr),
        D3D_OK);
    m_Dev->SetRenderTarget(0, target);
    m_Dev->SetDepthStencilSurface(depth);
    m_Dev->SetTexture(0, nullptr);
    m_Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_Dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    m_Dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    auto quantised = [&](float z) { return uint32_t(double(z) * double(depth->DepthMax()) + 0.5); };
    // The texels (or depths, or stencil values) that differ from `inside` within r and from
    // `outside` elsewhere.
    auto wrong = [&](const RECT& r, uint32_t inside, uint32_t outside)
    {
        D3DLOCKED_RECT lr;
        EXPECT_EQ(target->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        int32_t n = 0;
        for (int32_t y = 0; y < int32_t(h); ++y)
            for (int32_t x = 0; x < int32_t(w); ++x)
            {
                const bool in = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
                uint32_t texel;
                std::memcpy(&texel, static_cast<const uint8_t*>(lr.pBits) + y * lr.Pitch + x * 4, 4);
                n += texel != (in ? inside : outside) ? 1 : 0;
            }
        target->UnlockRect();
        return n;
    };
    auto wrongDepth = [&](const RECT& r, uint32_t inside, uint32_t outside, uint8_t stencil)
    {
        const uint32_t* z = depth->DepthBits();
        const uint8_t* st = depth->StencilBits();
        int32_t n = 0;
        for (int32_t y = 0; y < int32_t(h); ++y)
            for (int32_t x = 0; x < int32_t(w); ++x)
            {
                const bool in = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
                n += z[y * w + x] != (in ? inside : outside) || st[y * w + x] != stencil ? 1 : 0;
            }
        return n;
    };
    const uint32_t a = 0xFF336699u, b = 0xFFFF0000u, c = 0xFF00FF00u, d = 0xFF808080u, e = 0xFF0000FFu;

    // In front of the cleared depth and behind it, in the frame of the clear.
    m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, a, 0.5f, 7);
    DrawScreen(Quad(4, 4, 21, 19, b, 0.25f));
    DrawScreen(Quad(30, 4, 50, 20, c, 0.75f));
    const RECT front = {4, 4, 21, 19};
    EXPECT_EQ(wrong(front, b, a), 0) << "drawn in the clear's frame";
    EXPECT_EQ(wrongDepth(front, quantised(0.25f), quantised(0.5f), 7), 0);

    // Drawn on, cleared whole again and drawn on elsewhere in one frame: nothing of the first
    // draw is left.
    m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, a, 0.5f, 0);
    DrawScreen(Quad(4, 4, 21, 19, b, 0.25f));
    m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, d, 0.5f, 0);
    const RECT other = {100, 40, 120, 60};
    DrawScreen(Quad(100, 40, 120, 60, e, 0.25f));
    EXPECT_EQ(wrong(other, e, d), 0) << "cleared again";
    EXPECT_EQ(wrongDepth(other, quantised(0.25f), quantised(0.5f), 7), 0);

    // A point (drawn pixel by pixel) after a clear in its frame sees the whole tile cleared.
    m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET, a, 0.5f, 0);
    DrawScreen(Quad(8, 40, 16, 48, b, 0.25f));
    {
        const std::vector<ScreenVertex> point = {{110.0f, 50.0f, 0.1f, 1.0f, c, 0.0f, 0.0f}};
        IDirect3DVertexBuffer9* vb = Buffer(point);
        m_Dev->SetVertexDeclaration(m_ScreenDecl);
        m_Dev->SetStreamSource(0, vb, 0, sizeof(ScreenVertex));
        ASSERT_EQ(m_Dev->DrawPrimitive(D3DPT_POINTLIST, 0, 1), D3D_OK);
    }
    D3DLOCKED_RECT lr;
    ASSERT_EQ(target->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    int32_t others = 0, points = 0;
    for (int32_t y = 0; y < int32_t(h); ++y)
        for (int32_t x = 0; x < int32_t(w); ++x)
        {
            uint32_t texel;
            std::memcpy(&texel, static_cast<const uint8_t*>(lr.pBits) + y * lr.Pitch + x * 4, 4);
            const bool quad = x >= 8 && x < 16 && y >= 40 && y < 48;
            points += texel == c ? 1 : 0;
            others += texel != c && texel != (quad ? b : a) ? 1 : 0;
        }
    target->UnlockRect();
    EXPECT_EQ(points, 1);
    EXPECT_EQ(others, 0) << "a point after the clear";

    // A clear of the depth alone after a draw in the frame of a depth and stencil clear keeps
    // that clear's stencil everywhere.
    m_Dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 0.5f, 5);
    DrawScreen(Quad(60, 10, 90, 30, b, 0.25f));
    m_Dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.75f, 0);
    DrawScreen(Quad(0, 64, 40, 80, c, 0.5f));
    EXPECT_EQ(wrongDepth({0, 64, 40, 80}, quantised(0.5f), quantised(0.75f), 5), 0) << "depth alone";

    m_Dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    m_Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    m_Dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    m_Dev->SetRenderTarget(0, back);
    m_Dev->SetDepthStencilSurface(backDepth);
    target->Release();
    depth->Release();
    back->Release();
    backDepth->Release();
}

// A frame is drawn by the workers while the next one is recorded: a later frame that samples its
// target sees it drawn (its clears too), a frame that draws into a texture an earlier frame
// sampled does so after that one read it, and read-backs and queries wait for the drawing; the
// pixels are those of a single thread.
TEST_F(RenderTest, FramesDrawnWhileTheNextIsRecordedKeepTheirOrder)
{
    IDirect3DSurface9 *back = nullptr, *backDepth = nullptr;
    m_Dev->GetBackBuffer(0, 0, 0, &back);
    m_Dev->GetDepthStencilSurface(&backDepth);
    IDirect3DTexture9* rt = nullptr;
    ASSERT_EQ(m_Dev->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt,
                                   nullptr),
              D3D_OK);
    IDirect3DSurface9* rtSurface = nullptr;
    rt->GetSurfaceLevel(0, &rtSurface);
    IDirect3DQuery9* query = nullptr;
    ASSERT_EQ(m_Dev->CreateQuery(D3DQUERYTYPE_OCCLUSION, &query), D3D_OK);
    m_Dev->SetRenderState(D3DRS_ZENABLE, 0);
    m_Dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    m_Dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    m_Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    const uint32_t c1 = 0xFF336699u, c2 = 0xFFFF0000u, c3 = 0xFF00FF00u, c4 = 0xFF0000FFu;
    auto drawInto = [&](uint32_t clear, uint32_t quad)
    {
        m_Dev->SetRenderTarget(0, rtSurface);
        m_Dev->SetDepthStencilSurface(nullptr);
        m_Dev->SetTexture(0, nullptr);
        m_Dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET, clear, 1.0f, 0);
        DrawScreen(Quad(0, 0, 16, 16, quad));
    };
    auto sampleAt = [&](float x)
    {
        m_Dev->SetRenderTarget(0, back);
        m_Dev->SetDepthStencilSurface(backDepth);
        m_Dev->SetTexture(0, rt);
        m_Dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        DrawScreen(Quad(x, 0, x + 64, 64, 0xFFFFFFFFu));
    };
    std::vector<uint32_t> frames[2];
    uint32_t counted[2] = {};
    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE(run);
        m_Dev->SetRasterThreads(run == 0 ? 1 : 7);
        m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        drawInto(c1, c2);
        sampleAt(0); // while the texture's frame may still be drawn
        query->Issue(D3DISSUE_BEGIN);
        drawInto(c3, c4); // after the back buffer's frame read the texture
        query->Issue(D3DISSUE_END);
        sampleAt(64);
        EXPECT_EQ(query->GetData(&counted[run], 4, 0), D3D_OK);
        const std::vector<uint32_t> texels = ReadBack(rtSurface);
        EXPECT_EQ(texels[8 * 64 + 8], c4);
        EXPECT_EQ(texels[40 * 64 + 40], c3);
        frames[run] = Frame();
        const std::vector<uint32_t>& f = frames[run];
        EXPECT_EQ(f[8 * kW + 8], c2);
        EXPECT_EQ(f[40 * kW + 40], c1) << "the texture's clear, left to its frame";
        EXPECT_EQ(f[8 * kW + 72], c4);
        EXPECT_EQ(f[40 * kW + 104], c3);
    }
    EXPECT_EQ(counted[0], 16u * 16u);
    EXPECT_EQ(counted[1], counted[0]);
    EXPECT_EQ(frames[0], frames[1]);
    m_Dev->SetTexture(0, nullptr);
    m_Dev->SetRenderState(D3DRS_ZENABLE, 1);
    m_Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    m_Dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    m_Dev->SetRasterThreads(0);
    query->Release();
    rtSurface->Release();
    rt->Release();
    back->Release();
    backDepth->Release();
}

// Two textures drawn in turn, each from the other, with the back buffer sampling each as it is
// drawn: every switch of target hands a frame over that reads what the one before writes, or
// writes what it reads, more of them than may be in flight at once. Read back in the middle and
// at the end, the textures and the frame are those of a single thread, the clears each frame left
// pending included.
TEST_F(RenderTest, ManyDependentTargetSwitchesDrawAsOneThreadDoes)
{
    IDirect3DSurface9 *back = nullptr, *backDepth = nullptr;
    m_Dev->GetBackBuffer(0, 0, 0, &back);
    m_Dev->GetDepthStencilSurface(&backDepth);
    IDirect3DTexture9* rt[2] = {};
    IDirect3DSurface9* rtSurface[2] = {};
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_EQ(m_Dev->CreateTexture(128, 128, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                       &rt[i], nullptr),
                  D3D_OK);
        rt[i]->GetSurfaceLevel(0, &rtSurface[i]);
    }
    m_Dev->SetRenderState(D3DRS_ZENABLE, 0);
    m_Dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    m_Dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    m_Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    m_Dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    m_Dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    constexpr int kSteps = 40;
    struct Run
    {
        std::vector<uint32_t> middle, last[2], frame;
    } runs[2];
    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE(run);
        m_Dev->SetRasterThreads(run == 0 ? 1 : 7);
        m_Dev->SetRenderTarget(0, back);
        m_Dev->SetDepthStencilSurface(backDepth);
        m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        for (int i = 0; i < 2; ++i)
        {
            m_Dev->SetRenderTarget(0, rtSurface[i]);
            m_Dev->SetDepthStencilSurface(nullptr);
            m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF808080u, 1.0f, 0);
        }
        for (int step = 0; step < kSteps; ++step)
        {
            const int to = step & 1, from = to ^ 1;
            // The target's clear stays pending outside the quad that copies the other texture,
            // shrunk, into its corner.
            m_Dev->SetRenderTarget(0, rtSurface[to]);
            m_Dev->SetDepthStencilSurface(nullptr);
            m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u | uint32_t(step * 0x050309), 1.0f, 0);
            m_Dev->SetTexture(0, rt[from]);
            DrawScreen(Quad(float(step % 3) * 8, 0, float(step % 3) * 8 + 64, 64, 0xFFFFFFFFu));
            // The back buffer blends a column of the texture just drawn over itself.
            m_Dev->SetRenderTarget(0, back);
            m_Dev->SetDepthStencilSurface(backDepth);
            m_Dev->SetTexture(0, rt[to]);
            m_Dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
            m_Dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
            m_Dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
            for (int layer = 0; layer < 4; ++layer)
                DrawScreen(Quad(float(step * 3), 0, float(step * 3 + 16), float(kH), 0x80FFFFFFu, 0.5f,
                                float(layer) * 0.25f, 0, float(layer) * 0.25f + 0.125f, 1));
            m_Dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
            if (step == kSteps / 2)
                runs[run].middle = ReadBack(rtSurface[to]); // while the frames before are drawn
        }
        m_Dev->SetTexture(0, nullptr);
        for (int i = 0; i < 2; ++i)
            runs[run].last[i] = ReadBack(rtSurface[i]);
        runs[run].frame = Frame();
    }
    // The last frame into each texture: its clear outside the corner it drew.
    EXPECT_EQ(runs[0].last[1][100 * 128 + 100], 0xFF000000u | uint32_t((kSteps - 1) * 0x050309));
    EXPECT_EQ(runs[0].last[0][100 * 128 + 100], 0xFF000000u | uint32_t((kSteps - 2) * 0x050309));
    EXPECT_EQ(runs[1].middle, runs[0].middle);
    EXPECT_EQ(runs[1].last[0], runs[0].last[0]);
    EXPECT_EQ(runs[1].last[1], runs[0].last[1]);
    EXPECT_EQ(runs[1].frame, runs[0].frame);
    m_Dev->SetRenderState(D3DRS_ZENABLE, 1);
    m_Dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
    m_Dev->SetRasterThreads(0);
    for (int i = 0; i < 2; ++i)
    {
        rtSurface[i]->Release();
        rt[i]->Release();
    }
    back->Release();
    backDepth->Release();
}

// A frame that samples a target still being drawn waits behind it, and a frame handed over after
// it that depends on nothing joins it there: once read back, both are drawn, the first from the
// target's finished pixels.
TEST_F(RenderTest, AFrameHandedOverBehindAWaitingOneIsDrawnWithIt)
{
    TargetPasses passes(m_Dev);
    IDirect3DSurface9* back = passes.back;
    std::vector<uint32_t> runs[2][2];
    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE(run);
        m_Dev->SetRasterThreads(run == 0 ? 1 : 7);
        // New targets each run: what a frame left undrawn does not show the run before.
        Targets targets(m_Dev, {512, 64, 64});
        IDirect3DTexture9** rt = targets.textures.data();
        IDirect3DSurface9** rtSurface = targets.surfaces.data();
        // A large frame that takes the workers a while: blended layers over the whole target.
        m_Dev->SetRenderTarget(0, rtSurface[0]);
        m_Dev->SetTexture(0, nullptr);
        m_Dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        m_Dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        m_Dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
        m_Dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
        for (int layer = 0; layer < 48; ++layer)
            DrawScreen(Quad(0, 0, 512, 512, 0xFF010203u));
        m_Dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        // Samples it: waits behind it.
        m_Dev->SetRenderTarget(0, rtSurface[1]);
        m_Dev->SetTexture(0, rt[0]);
        m_Dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        DrawScreen(Quad(0, 0, 64, 64, 0xFFFFFFFFu));
        // Depends on nothing: handed over while the one before waits.
        m_Dev->SetRenderTarget(0, rtSurface[2]);
        m_Dev->SetTexture(0, nullptr);
        m_Dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699u, 1.0f, 0);
        DrawScreen(Quad(0, 0, 32, 32, 0xFFFF0000u));
        m_Dev->SetRenderTarget(0, back);
        runs[run][0] = ReadBack(rtSurface[1]);
        runs[run][1] = ReadBack(rtSurface[2]);
        EXPECT_EQ(runs[run][0][40 * 64 + 40], 0xFF306090u);
        EXPECT_EQ(runs[run][1][8 * 64 + 8], 0xFFFF0000u);
        EXPECT_EQ(runs[run][1][40 * 64 + 40], 0xFF336699u);
        m_Dev->SetTexture(0, nullptr);
    }
    EXPECT_EQ(runs[1][0], runs[0][0]);
    EXPECT_EQ(runs[1][1], runs[0][1]);
}

// Frames in flight wait only for the frames they read from or that read what they draw into: a
// frame sampling a slow one waits, frames beside it begin at once (their pending clears read by
// a frame that waits for them alone), a frame into the waiting one's target draws its tiles after
// it, and frames into what the waiting ones read wait for them. A lock of a texture a waiting
// frame samples waits for that frame. Every target and the frame are those of one thread.
TEST_F(RenderTest, FramesWaitOnlyForTheFramesTheyRead)
{
    IDirect3DSurface9 *back = nullptr, *backDepth = nullptr;
    m_Dev->GetBackBuffer(0, 0, 0, &back);
    m_Dev->GetDepthStencilSurface(&backDepth);
    m_Dev->SetRenderState(D3DRS_ZENABLE, 0);
    m_Dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    m_Dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    m_Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_Dev->SetDepthStencilSurface(nullptr);
    auto into = [&](IDirect3DSurface9* target, IDirect3DBaseTexture9* texture)
    {
        m_Dev->SetRenderTarget(0, target);
        m_Dev->SetTexture(0, texture);
        m_Dev->SetTextureStageState(0, D3DTSS_COLORARG1, texture ? D3DTA_TEXTURE : D3DTA_DIFFUSE);
    };
    const uint32_t layered = 0xFF306090u, aCleared = 0xFF101010u, bCleared = 0xFF336699u, red = 0xFFFF0000u,
                   green = 0xFF00FF00u, blue = 0xFF0000FFu, lockedBefore = 0xFF445566u;
    IDirect3DTexture9* plain = Checker(8, lockedBefore, lockedBefore);
    auto fillPlain = [&](uint32_t c)
    {
        D3DLOCKED_RECT lr;
        ASSERT_EQ(plain->LockRect(0, &lr, nullptr, 0), D3D_OK);
        for (uint32_t y = 0; y < 8; ++y)
            std::fill_n(reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + y * uint32_t(lr.Pitch)),
                        8, c);
        plain->UnlockRect(0);
    };
    struct Run
    {
        std::vector<uint32_t> big, a, b, c, frame;
    } runs[2];
    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE(run);
        m_Dev->SetRasterThreads(run == 0 ? 1 : 7);
        fillPlain(lockedBefore);
        // New targets each run: what a frame left undrawn does not show the run before.
        IDirect3DTexture9* rt[4] = {};
        IDirect3DSurface9* surface[4] = {};
        const uint32_t sizes[4] = {512, 64, 64, 64};
        for (int i = 0; i < 4; ++i)
        {
            ASSERT_EQ(m_Dev->CreateTexture(sizes[i], sizes[i], 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                           D3DPOOL_DEFAULT, &rt[i], nullptr),
                      D3D_OK);
            rt[i]->GetSurfaceLevel(0, &surface[i]);
        }
        IDirect3DSurface9 *big = surface[0], *a = surface[1], *b = surface[2], *c = surface[3];
        // A large frame that takes the workers a while: blended layers over the whole target.
        into(big, nullptr);
        m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        m_Dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        m_Dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
        m_Dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
        for (int layer = 0; layer < 48; ++layer)
            DrawScreen(Quad(0, 0, 512, 512, 0xFF010203u));
        m_Dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        // Samples it, and the plain texture: waits for it.
        into(a, rt[0]);
        m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET, aCleared, 1.0f, 0);
        DrawScreen(Quad(0, 0, 40, 40, 0xFFFFFFFFu));
        m_Dev->SetTexture(0, plain);
        DrawScreen(Quad(48, 0, 64, 16, 0xFFFFFFFFu));
        // Depends on nothing: begun at once, its clear left pending outside the quad.
        into(b, nullptr);
        m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET, bCleared, 1.0f, 0);
        DrawScreen(Quad(0, 0, 32, 32, red));
        // Samples it whole: waits for it alone.
        into(c, rt[2]);
        DrawScreen(Quad(0, 0, 64, 64, 0xFFFFFFFFu));
        // Into the waiting frame's target: over its quads, tile by tile after it.
        into(a, nullptr);
        DrawScreen(Quad(16, 8, 32, 24, green));
        // Into what the waiting frames sample: after they have read it.
        into(big, nullptr);
        DrawScreen(Quad(0, 0, 512, 512, green));
        into(b, nullptr);
        m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET, blue, 1.0f, 0);
        // Written while the frame that samples it may wait: the lock waits for it.
        fillPlain(0xFFFF00FFu);
        into(back, rt[1]);
        DrawScreen(Quad(0, 0, 64, 64, 0xFFFFFFFFu));
        m_Dev->SetTexture(0, rt[3]);
        DrawScreen(Quad(64, 0, 128, 64, 0xFFFFFFFFu));
        into(back, nullptr);
        Run& r = runs[run];
        r.big = ReadBack(big);
        r.a = ReadBack(a);
        r.b = ReadBack(b);
        r.c = ReadBack(c);
        r.frame = Frame();
        EXPECT_EQ(r.a[30 * 64 + 8], layered) << "the finished pixels of the frame it samples";
        EXPECT_EQ(r.a[12 * 64 + 20], green) << "the later frame over it";
        EXPECT_EQ(r.a[8 * 64 + 56], lockedBefore) << "the texture as it was before the lock";
        EXPECT_EQ(r.a[50 * 64 + 50], aCleared);
        EXPECT_EQ(r.c[8 * 64 + 8], red);
        EXPECT_EQ(r.c[40 * 64 + 40], bCleared) << "the clear its source left pending";
        EXPECT_EQ(r.b[8 * 64 + 8], blue);
        EXPECT_EQ(r.big[300 * 512 + 300], green);
        EXPECT_EQ(r.frame[30 * kW + 8], layered);
        EXPECT_EQ(r.frame[40 * kW + 104], bCleared);
        m_Dev->SetTexture(0, nullptr);
        for (int i = 0; i < 4; ++i)
        {
            surface[i]->Release();
            rt[i]->Release();
        }
    }
    EXPECT_EQ(runs[1].big, runs[0].big);
    EXPECT_EQ(runs[1].a, runs[0].a);
    EXPECT_EQ(runs[1].b, runs[0].b);
    EXPECT_EQ(runs[1].c, runs[0].c);
    EXPECT_EQ(runs[1].frame, runs[0].frame);
    m_Dev->SetDepthStencilSurface(backDepth);
    m_Dev->SetRenderState(D3DRS_ZENABLE, 1);
    m_Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    m_Dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    m_Dev->SetRasterThreads(0);
    back->Release();
    backDepth->Release();
}

// The frames that wait for others before they begin are those that depend on them: one that
// samples a frame in flight, and one that draws into the surfaces of two frames apart (into the
// target of one and the depth of the other): it comes after the second tile by tile, and after
// the first drawn whole. Frames that read nothing in flight and share no surface begin at once.
TEST_F(RenderTest, OnlyFramesThatDependOnOthersWaitForThem)
{
    IDirect3DSurface9 *back = nullptr, *backDepth = nullptr;
    m_Dev->GetBackBuffer(0, 0, 0, &back);
    m_Dev->GetDepthStencilSurface(&backDepth);
    m_Dev->SetRenderState(D3DRS_ZENABLE, 0);
    m_Dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    m_Dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    m_Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    auto into = [&](IDirect3DSurface9* target, IDirect3DSurface9* depth, IDirect3DBaseTexture9* texture)
    {
        m_Dev->SetRenderTarget(0, target);
        m_Dev->SetDepthStencilSurface(depth);
        m_Dev->SetTexture(0, texture);
        m_Dev->SetTextureStageState(0, D3DTSS_COLORARG1, texture ? D3DTA_TEXTURE : D3DTA_DIFFUSE);
    };
    // Blended layers over the whole of a 512x512 target: a frame that takes the workers a while.
    auto layers = [&]
    {
        m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        m_Dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        m_Dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
        m_Dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
        for (int layer = 0; layer < 48; ++layer)
            DrawScreen(Quad(0, 0, 512, 512, 0xFF010203u));
        m_Dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    };
    m_Dev->SetRasterThreads(7);
    IDirect3DTexture9* rt[5] = {};
    IDirect3DSurface9* surface[5] = {};
    const uint32_t sizes[5] = {512, 64, 64, 512, 512};
    for (int i = 0; i < 5; ++i)
    {
        ASSERT_EQ(m_Dev->CreateTexture(sizes[i], sizes[i], 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                       D3DPOOL_DEFAULT, &rt[i], nullptr),
                  D3D_OK);
        rt[i]->GetSurfaceLevel(0, &surface[i]);
    }
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(
        m_Dev->CreateDepthStencilSurface(512, 512, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, 0, &depth, nullptr),
        D3D_OK);
    IDirect3DSurface9 *big = surface[0], *a = surface[1], *b = surface[2], *other = surface[3],
                      *last = surface[4];

    // The frame sampling the slow one waits; the one beside it does not; the next one into the
    // waiting frame's target samples that one: it waits.
    into(big, nullptr, nullptr);
    layers();
    into(a, nullptr, rt[0]);
    DrawScreen(Quad(0, 0, 64, 64, 0xFFFFFFFFu));
    into(b, nullptr, nullptr);
    DrawScreen(Quad(0, 0, 64, 64, 0xFFFF0000u));
    into(a, nullptr, rt[2]);
    DrawScreen(Quad(0, 0, 32, 32, 0xFFFFFFFFu));
    EXPECT_EQ(m_Dev->FramesThatWaited(), 2u);

    // Into `other` and the depth surface, then the slow frame into `last`, `other` and the depth
    // surface again (after the first, tile by tile), and `last` with the depth surface: after the
    // slow frame whole and the one before tile by tile. Its quad is in the slow frame's last tile,
    // which is still drawn as the quad's tile is taken.
    into(other, depth, nullptr);
    m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000040u, 1.0f, 0);
    DrawScreen(Quad(0, 0, 512, 512, 0xFF0000FFu));
    into(last, nullptr, nullptr);
    layers();
    into(other, depth, nullptr);
    DrawScreen(Quad(0, 0, 32, 32, 0xFF00FF00u));
    into(last, depth, nullptr);
    DrawScreen(Quad(448, 448, 512, 512, 0xFFFFFF00u));
    EXPECT_EQ(m_Dev->FramesThatWaited(), 3u);
    into(back, backDepth, nullptr);
    const std::vector<uint32_t> texels = ReadBack(last);
    EXPECT_EQ(texels[480 * 512 + 480], 0xFFFFFF00u) << "over the slow frame's layers";
    EXPECT_EQ(texels[300 * 512 + 300], 0xFF306090u);

    m_Dev->SetTexture(0, nullptr);
    for (int i = 0; i < 5; ++i)
    {
        surface[i]->Release();
        rt[i]->Release();
    }
    depth->Release();
    m_Dev->SetRenderState(D3DRS_ZENABLE, 1);
    m_Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    m_Dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    m_Dev->SetRasterThreads(0);
    back->Release();
    backDepth->Release();
}

// Frames into two large targets in turn, each after the last one into its target tile by tile:
// more tiles than the frames in flight may hold at once. Those past the limit wait for the ones
// before; the targets are those of one thread.
TEST_F(RenderTest, FramesPastWhatMayBeInFlightWaitForTheOnesBefore)
{
    IDirect3DSurface9* back = nullptr;
    m_Dev->GetBackBuffer(0, 0, 0, &back);
    m_Dev->SetRenderState(D3DRS_ZENABLE, 0);
    m_Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_Dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    IDirect3DSurface9* target[2] = {};
    for (IDirect3DSurface9*& t : target)
        ASSERT_EQ(
            m_Dev->CreateRenderTarget(2048, 2048, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &t, nullptr),
            D3D_OK);
    std::vector<uint32_t> runs[2][2];
    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE(run);
        m_Dev->SetRasterThreads(run == 0 ? 1 : 7);
        // 40 frames of 1024 tiles each.
        for (int step = 0; step < 40; ++step)
        {
            m_Dev->SetRenderTarget(0, target[step & 1]);
            m_Dev->SetDepthStencilSurface(nullptr);
            m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u | uint32_t(step * 0x030507), 1.0f, 0);
            DrawScreen(Quad(float(step * 8), 0, float(step * 8 + 8), 8, 0xFFFFFFFFu));
        }
        m_Dev->SetRenderTarget(0, back);
        for (int i = 0; i < 2; ++i)
            runs[run][i] = ReadBack(target[i]);
        EXPECT_EQ(runs[run][1][2047 * 2048 + 2047], 0xFF000000u | uint32_t(39 * 0x030507));
        EXPECT_EQ(runs[run][1][4 * 2048 + 39 * 8 + 4], 0xFFFFFFFFu);
    }
    EXPECT_EQ(runs[1][0], runs[0][0]);
    EXPECT_EQ(runs[1][1], runs[0][1]);
    m_Dev->SetRenderState(D3DRS_ZENABLE, 1);
    m_Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    m_Dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    m_Dev->SetRasterThreads(0);
    for (IDirect3DSurface9* t : target)
        t->Release();
    back->Release();
}

// A draw that samples the target its own frame draws into sees the frame drawn, and the clears
// that frame left unwritten as cleared.
TEST_F(RenderTest, ADrawSamplingItsOwnTargetSeesTheClearsBeforeIt)
{
    IDirect3DSurface9* back = nullptr;
    m_Dev->GetBackBuffer(0, 0, 0, &back);
    IDirect3DTexture9* rt = nullptr;
    ASSERT_EQ(m_Dev->CreateTexture(128, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt,
                                   nullptr),
              D3D_OK);
    IDirect3DSurface9* rtSurface = nullptr;
    rt->GetSurfaceLevel(0, &rtSurface);
    IDirect3DSurface9* depth = nullptr;
    m_Dev->GetDepthStencilSurface(&depth);
    m_Dev->SetRenderTarget(0, rtSurface);
    m_Dev->SetDepthStencilSurface(nullptr);
    m_Dev->SetRenderState(D3DRS_ZENABLE, 0);
    m_Dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    m_Dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    m_Dev->SetTexture(0, nullptr);
    m_Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_Dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    const uint32_t cleared = 0xFF336699u, drawn = 0xFFFF0000u;
    m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET, cleared, 1.0f, 0);
    DrawScreen(Quad(0, 0, 8, 8, drawn)); // the rest of the tile, and the other tile, stay as cleared
    // Copies the left tile (the drawn corner and cleared texels) into the right one.
    m_Dev->SetTexture(0, rt);
    m_Dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    DrawScreen(Quad(64, 0, 128, 64, 0xFFFFFFFFu, 0.5f, 0.0f, 0.0f, 0.5f, 1.0f));
    const std::vector<uint32_t> texels = ReadBack(rtSurface);
    EXPECT_EQ(texels[4 * 128 + 68], drawn);
    EXPECT_EQ(texels[4 * 128 + 80], cleared);
    EXPECT_EQ(texels[40 * 128 + 100], cleared);
    m_Dev->SetTexture(0, nullptr);
    m_Dev->SetRenderTarget(0, back);
    m_Dev->SetDepthStencilSurface(depth);
    m_Dev->SetRenderState(D3DRS_ZENABLE, 1);
    m_Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    depth->Release();
    rtSurface->Release();
    rt->Release();
    back->Release();
}

// Colour writes switched off: the draw's depth goes on alone and its pixels count as visible.
TEST_F(RenderTest, DrawsWithoutColourWritesWriteTheirDepthAlone)
{
    IDirect3DQuery9* query = nullptr;
    ASSERT_EQ(m_Dev->CreateQuery(D3DQUERYTYPE_OCCLUSION, &query), D3D_OK);
    m_Dev->SetTexture(0, nullptr);
    m_Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_Dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    m_Dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    query->Issue(D3DISSUE_BEGIN);
    DrawScreen(Quad(0, 0, 64, 48, 0xFFFF0000u, 0.25f));
    query->Issue(D3DISSUE_END);
    uint32_t visible = 0;
    query->GetData(&visible, sizeof visible, D3DGETDATA_FLUSH);
    EXPECT_EQ(visible, 64u * 48u);
    m_Dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    DrawScreen(Quad(0, 0, float(kW), float(kH), 0xFF00FF00u, 0.5f));
    ASSERT_EQ(m_Dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    const std::vector<uint32_t> frame = m_Dev->PresentedFrame();
    EXPECT_EQ(frame[10 * kW + 10], 0xFF202040u) << "behind the depth alone: the clear colour";
    EXPECT_EQ(frame[60 * kW + 100], 0xFF00FF00u);
    m_Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    m_Dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    query->Release();
}

// Draws wait in the device until their pixels are needed; whatever the caller does in between
// (changing or releasing a texture they read, reading what they draw, reusing a query) sees
// the same result as if each had been drawn at once.
TEST_F(RenderTest, WaitingDrawsKeepTheOrderOfTheCalls)
{
    m_Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_Dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    m_Dev->SetRenderState(D3DRS_ZENABLE, 0);
    auto fill = [](IDirect3DTexture9* t, D3DCOLOR c)
    {
        D3DLOCKED_RECT lr;
        ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
        for (uint32_t i = 0; i < 16; ++i)
            static_cast<uint32_t*>(lr.pBits)[(i / 4) * (uint32_t(lr.Pitch) / 4) + i % 4] = c;
        t->UnlockRect(0);
    };
    // A texture changed between two draws that read it.
    IDirect3DTexture9* changed = Checker(4, 0xFFFF0000, 0xFFFF0000);
    m_Dev->SetTexture(0, changed);
    DrawScreen(Quad(0, 0, 32, 32, 0xFFFFFFFF));
    fill(changed, 0xFF00FF00);
    DrawScreen(Quad(32, 0, 64, 32, 0xFFFFFFFF));
    // A texture released while a draw that reads it waits.
    IDirect3DTexture9* released = nullptr;
    ASSERT_EQ(m_Dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &released, nullptr), D3D_OK);
    fill(released, 0xFF0000FF);
    m_Dev->SetTexture(0, released);
    DrawScreen(Quad(64, 0, 96, 32, 0xFFFFFFFF));
    m_Dev->SetTexture(0, nullptr);
    released->Release();
    // A render target drawn into, then read by a draw into the back buffer and by a copy.
    IDirect3DTexture9* rt = nullptr;
    ASSERT_EQ(m_Dev->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt,
                                   nullptr),
              D3D_OK);
    IDirect3DSurface9 *rtSurf = nullptr, *back = nullptr, *lockable = nullptr;
    rt->GetSurfaceLevel(0, &rtSurf);
    m_Dev->GetBackBuffer(0, 0, 0, &back);
    ASSERT_EQ(
        m_Dev->CreateRenderTarget(16, 16, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 1, &lockable, nullptr),
        D3D_OK);
    m_Dev->SetRenderTarget(0, rtSurf);
    m_Dev->SetTexture(0, changed);
    DrawScreen(Quad(0, 0, 16, 16, 0xFFFFFFFF));
    m_Dev->SetRenderTarget(0, back);
    m_Dev->SetTexture(0, rt);
    DrawScreen(Quad(96, 0, 128, 32, 0xFFFFFFFF));
    m_Dev->SetTexture(0, nullptr);
    // The back buffer as drawn so far, copied into a surface that is read at once.
    RECT from = {0, 0, 16, 16};
    ASSERT_EQ(m_Dev->StretchRect(back, &from, lockable, nullptr, D3DTEXF_POINT), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(lockable->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(static_cast<const uint32_t*>(lr.pBits)[5], 0xFFFF0000u);
    lockable->UnlockRect();
    // A query begun again before its first result was read counts the second draw alone.
    IDirect3DQuery9* q = nullptr;
    ASSERT_EQ(m_Dev->CreateQuery(D3DQUERYTYPE_OCCLUSION, &q), D3D_OK);
    q->Issue(D3DISSUE_BEGIN);
    DrawScreen(Quad(0, 40, 40, 80, 0xFFFFFFFF));
    q->Issue(D3DISSUE_END);
    q->Issue(D3DISSUE_BEGIN);
    DrawScreen(Quad(0, 40, 10, 50, 0xFFFFFFFF));
    q->Issue(D3DISSUE_END);
    DrawScreen(Quad(50, 40, 90, 80, 0xFFFFFFFF)); // after the end: not counted
    uint32_t count = 0;
    EXPECT_EQ(q->GetData(&count, 4, 0), D3D_OK);
    EXPECT_EQ(count, 100u);
    q->Release();

    std::vector<uint32_t> frame = Frame();
    EXPECT_EQ(frame[16 * kW + 16], 0xFFFF0000u);  // drawn before the texture changed
    EXPECT_EQ(frame[16 * kW + 48], 0xFF00FF00u);  // after
    EXPECT_EQ(frame[16 * kW + 80], 0xFF0000FFu);  // the released texture
    EXPECT_EQ(frame[16 * kW + 112], 0xFF00FF00u); // the render target's pixels
    lockable->Release();
    back->Release();
    rtSurf->Release();
    rt->Release();
}

// Copies wait among the draws as draws do. One from a target still being drawn reads its finished
// pixels (the clear that frame left pending included), one into a texture a frame still samples
// waits for that frame, the draws after a copy, into its source or sampling its destination, see
// it done, and a copy into the target being drawn takes its place between the draws there. Every
// read-back and the frame equal those of a single thread.
TEST_F(RenderTest, CopiesTakeTheirPlaceAmongTheDraws)
{
    IDirect3DSurface9 *back = nullptr, *backDepth = nullptr;
    m_Dev->GetBackBuffer(0, 0, 0, &back);
    m_Dev->GetDepthStencilSurface(&backDepth);
    m_Dev->SetRenderState(D3DRS_ZENABLE, 0);
    m_Dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    m_Dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    m_Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    auto into = [&](IDirect3DSurface9* target, IDirect3DBaseTexture9* texture)
    {
        m_Dev->SetRenderTarget(0, target);
        m_Dev->SetDepthStencilSurface(target == back ? backDepth : nullptr);
        m_Dev->SetTexture(0, texture);
        m_Dev->SetTextureStageState(0, D3DTSS_COLORARG1, texture ? D3DTA_TEXTURE : D3DTA_DIFFUSE);
    };
    auto additive = [&](bool on)
    {
        m_Dev->SetRenderState(D3DRS_ALPHABLENDENABLE, on ? 1 : 0);
        m_Dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
        m_Dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    };
    const uint32_t layered = 0xFF3060A0u, bigCleared = 0xFF000010u, sampledLayers = 0xFF303030u,
                   plainTexel = 0xFF445566u;
    IDirect3DSurface9* plain = nullptr;
    ASSERT_EQ(m_Dev->CreateRenderTarget(32, 32, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 1, &plain, nullptr),
              D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(plain->LockRect(&lr, nullptr, 0), D3D_OK);
    for (uint32_t y = 0; y < 32; ++y)
        std::fill_n(reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + y * uint32_t(lr.Pitch)), 32,
                    plainTexel);
    plain->UnlockRect();
    struct Run
    {
        std::vector<uint32_t> small, reader, sampler, frame;
    } runs[2];
    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE(run);
        m_Dev->SetRasterThreads(run == 0 ? 1 : 7);
        // New surfaces each run: what a copy left undone does not show the run before.
        IDirect3DTexture9* rt[4] = {};
        IDirect3DSurface9* surface[4] = {};
        const uint32_t sizes[4] = {512, 64, 64, 64};
        for (int i = 0; i < 4; ++i)
        {
            ASSERT_EQ(m_Dev->CreateTexture(sizes[i], sizes[i], 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                           D3DPOOL_DEFAULT, &rt[i], nullptr),
                      D3D_OK);
            rt[i]->GetSurfaceLevel(0, &surface[i]);
        }
        IDirect3DSurface9 *big = surface[0], *small = surface[1], *reader = surface[2], *sampler = surface[3];
        // `reader` is sampled, many times over, by a frame into `sampler`; a copy from a surface
        // nothing draws then overwrites it.
        into(reader, nullptr);
        m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF010101u, 1.0f, 0);
        into(sampler, rt[2]);
        m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        additive(true);
        for (int layer = 0; layer < 48; ++layer)
            DrawScreen(Quad(0, 0, 64, 64, 0xFFFFFFFFu));
        ASSERT_EQ(m_Dev->StretchRect(plain, nullptr, reader, nullptr, D3DTEXF_LINEAR), D3D_OK);
        // A large frame that takes the workers a while: blended layers over the left of the target,
        // its clear left pending on the right.
        into(big, nullptr);
        m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET, bigCleared, 1.0f, 0);
        for (int layer = 0; layer < 48; ++layer)
            DrawScreen(Quad(0, 0, 320, 512, 0xFF010203u));
        additive(false);
        // Shrunk while it is drawn: the texels left of 40 come from the layers, the others from
        // the pending clear.
        ASSERT_EQ(m_Dev->StretchRect(big, nullptr, small, nullptr, D3DTEXF_POINT), D3D_OK);
        // Drawn over after the copy: it keeps what was there before.
        into(big, nullptr);
        m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0);
        DrawScreen(Quad(0, 0, 512, 512, 0xFF00FF00u));
        // The back buffer: a quad, the copy over part of it, another quad over part of the copy.
        into(back, nullptr);
        m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        DrawScreen(Quad(0, 0, 64, 64, 0xFF0000FFu));
        const RECT over = {32, 16, 96, 80};
        ASSERT_EQ(m_Dev->StretchRect(small, nullptr, back, &over, D3DTEXF_POINT), D3D_OK);
        DrawScreen(Quad(56, 40, 80, 64, 0xFFFFFF00u));
        // Samples the copy's destination beside it.
        into(back, rt[1]);
        DrawScreen(Quad(96, 0, 128, 32, 0xFFFFFFFFu, 0.5f, 0.0f, 0.0f, 0.5f, 0.5f));
        into(back, nullptr);
        Run& r = runs[run];
        r.small = ReadBack(small);
        r.reader = ReadBack(reader);
        r.sampler = ReadBack(sampler);
        r.frame = Frame();
        EXPECT_EQ(r.small[8 * 64 + 8], layered);
        EXPECT_EQ(r.small[8 * 64 + 50], bigCleared);
        EXPECT_EQ(r.reader[8 * 64 + 8], plainTexel);
        EXPECT_EQ(r.sampler[8 * 64 + 8], sampledLayers) << "sampled before the copy overwrote it";
        EXPECT_EQ(r.frame[8 * kW + 8], 0xFF0000FFu);
        EXPECT_EQ(r.frame[20 * kW + 36], layered) << "the copy over the first quad";
        EXPECT_EQ(r.frame[20 * kW + 90], bigCleared);
        EXPECT_EQ(r.frame[50 * kW + 60], 0xFFFFFF00u) << "the quad over the copy";
        EXPECT_EQ(r.frame[8 * kW + 100], layered) << "sampled from the copy";
        m_Dev->SetTexture(0, nullptr);
        for (int i = 0; i < 4; ++i)
        {
            surface[i]->Release();
            rt[i]->Release();
        }
    }
    EXPECT_EQ(runs[1].small, runs[0].small);
    EXPECT_EQ(runs[1].reader, runs[0].reader);
    EXPECT_EQ(runs[1].sampler, runs[0].sampler);
    EXPECT_EQ(runs[1].frame, runs[0].frame);
    m_Dev->SetRenderState(D3DRS_ZENABLE, 1);
    m_Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    m_Dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    m_Dev->SetRasterThreads(0);
    plain->Release();
    back->Release();
    backDepth->Release();
}

// Bytes written into a target's or a depth surface's storage behind the draws (as a frame's replay
// restores them) and a Present that keeps the frame in memory behind its draws: the draws before
// them see the old pixels, those after the new ones, and the picture kept is the frame as it was
// presented, on one thread (where the caller writes the bytes itself) and on many.
TEST_F(RenderTest, UploadsAndPresentsTakeTheirPlaceAmongTheDraws)
{
    TargetPasses passes(m_Dev);
    const uint32_t red = 0xFFFF0000u, blue = 0xFF0000FFu, green = 0xFF00FF00u, yellow = 0xFFFFFF00u,
                   magenta = 0xFFFF00FFu, white = 0xFFFFFFFFu;
    struct Run
    {
        std::vector<uint32_t> before, after, rows, depth, kept, shown;
    } runs[2];
    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE(run);
        const bool many = run == 1;
        m_Dev->SetRasterThreads(many ? 7 : 1);
        // The depth test's target has tiles enough to be drawn tile by tile on every thread.
        constexpr uint32_t kD = 512;
        Targets t(m_Dev, {64, 64, 64, 128, kD});
        IDirect3DSurface9 *sampled = t.surfaces[0], *before = t.surfaces[1], *after = t.surfaces[2],
                          *rows = t.surfaces[3], *depthTarget = t.surfaces[4];
        IDirect3DSurface9* depth = nullptr;
        ASSERT_EQ(m_Dev->CreateDepthStencilSurface(kD, kD, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, 0, &depth, nullptr),
                  D3D_OK);
        // Queued behind the draws with many threads (the bytes kept until the surface is read);
        // written by the caller through the waiting accessors with one.
        std::vector<std::vector<uint8_t>> kept;
        auto upload = [&](IDirect3DSurface9* s, std::vector<uint8_t> given, uint64_t offset)
        {
            const std::vector<uint8_t>& bytes = kept.emplace_back(std::move(given));
            const bool queued = Vesk::Gpu::UploadBehindDraws(m_Dev, s, bytes.data(), offset, bytes.size());
            EXPECT_EQ(queued, many);
            if (queued)
                return;
            if (!s->IsDepth())
            {
                std::memcpy(s->Bits() + offset, bytes.data(), bytes.size());
                return;
            }
            const size_t depthBytes = size_t(s->Width()) * s->Height() * 4;
            std::memcpy(s->DepthBits(), bytes.data(), depthBytes);
            std::memcpy(s->StencilBits(), bytes.data() + depthBytes, bytes.size() - depthBytes);
        };
        auto texels = [](size_t count, uint32_t c)
        {
            std::vector<uint8_t> bytes(count * 4);
            for (size_t i = 0; i < count; ++i)
                std::memcpy(&bytes[i * 4], &c, 4);
            return bytes;
        };
        auto into = [&](IDirect3DSurface9* target, IDirect3DTexture9* texture)
        {
            m_Dev->SetRenderTarget(0, target);
            m_Dev->SetTexture(0, texture);
            m_Dev->SetTextureStageState(0, D3DTSS_COLORARG1, texture ? D3DTA_TEXTURE : D3DTA_DIFFUSE);
        };
        // Sampled before and after its pixels are replaced.
        into(sampled, nullptr);
        m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET, red, 1.0f, 0);
        into(before, t.textures[0]);
        for (int layer = 0; layer < 8; ++layer) // keeps the threads drawing while the upload is queued
            DrawScreen(Quad(0, 0, 64, 64, white));
        upload(sampled, texels(64 * 64, blue), 0);
        into(after, t.textures[0]);
        DrawScreen(Quad(0, 0, 64, 64, white));
        // Rows 8 to 15 of a target of two tiles across whose clear is still pending, a quad drawn
        // over them after.
        into(rows, nullptr);
        m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET, green, 1.0f, 0);
        upload(rows, texels(128 * 8, yellow), uint64_t(rows->Pitch()) * 8);
        DrawScreen(Quad(0, 0, 8, 64, magenta));
        // Depths replaced after a near clear: the far half (1.0) lets a quad at 0.5 through, the
        // near half (0.0) does not, whatever the clear left the depth test believing. The stencil
        // bytes after them mark the top rows, where a quad tested against the stencil alone draws.
        m_Dev->SetRenderTarget(0, depthTarget);
        m_Dev->SetDepthStencilSurface(depth);
        m_Dev->SetTexture(0, nullptr);
        m_Dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        m_Dev->SetRenderState(D3DRS_ZENABLE, 1);
        m_Dev->SetRenderState(D3DRS_ZWRITEENABLE, 1);
        m_Dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
        m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, red, 0.1f, 0);
        std::vector<uint8_t> depths(size_t(kD) * kD * 5, 0);
        for (uint32_t y = 0; y < kD; ++y)
            for (uint32_t x = kD / 2; x < kD; ++x)
            {
                const uint32_t far = depth->DepthMax();
                std::memcpy(&depths[(y * kD + x) * 4], &far, 4);
            }
        std::fill_n(depths.begin() + ptrdiff_t(kD) * kD * 4, kD * 16, uint8_t(1));
        upload(depth, depths, 0);
        DrawScreen(Quad(0, 0, kD, kD, white, 0.5f));
        m_Dev->SetRenderState(D3DRS_ZENABLE, 0);
        m_Dev->SetRenderState(D3DRS_STENCILENABLE, 1);
        m_Dev->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
        m_Dev->SetRenderState(D3DRS_STENCILREF, 1);
        DrawScreen(Quad(0, 0, kD, kD, green));
        m_Dev->SetRenderState(D3DRS_STENCILENABLE, 0);
        m_Dev->SetRenderState(D3DRS_ZENABLE, 0);
        m_Dev->SetDepthStencilSurface(nullptr);
        // The frame presented, then drawn over before anything reads it.
        into(passes.back, nullptr);
        m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET, red, 1.0f, 0);
        ASSERT_EQ(m_Dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET, blue, 1.0f, 0);
        DrawScreen(Quad(0, 0, 8, 8, green));
        Run& r = runs[run];
        r.kept = m_Dev->PresentedFrame();
        r.shown = Frame();
        r.before = ReadBack(before);
        r.after = ReadBack(after);
        r.rows = ReadBack(rows);
        r.depth = ReadBack(depthTarget);
        depth->Release();
        EXPECT_EQ(r.before[40 * 64 + 40], red);
        EXPECT_EQ(r.after[40 * 64 + 40], blue);
        EXPECT_EQ(r.rows[4 * 128 + 20], green) << "the pending clear outside the rows";
        EXPECT_EQ(r.rows[10 * 128 + 20], yellow);
        EXPECT_EQ(r.rows[10 * 128 + 100], yellow) << "in the second tile";
        EXPECT_EQ(r.rows[16 * 128 + 100], green);
        EXPECT_EQ(r.rows[10 * 128 + 4], magenta) << "the quad drawn after the rows";
        EXPECT_EQ(r.rows[40 * 128 + 40], green);
        EXPECT_EQ(r.depth[200 * kD + 100], red) << "behind the near depths";
        EXPECT_EQ(r.depth[200 * kD + 400], white) << "in front of the far depths";
        EXPECT_EQ(r.depth[10 * kD + 100], green) << "on the stencil's marked rows";
        EXPECT_EQ(r.depth[10 * kD + 400], green);
        EXPECT_EQ(r.depth[16 * kD + 400], white);
        EXPECT_EQ(r.kept[50 * kW + 50], red) << "the frame as it was presented";
        EXPECT_EQ(r.shown[50 * kW + 50], blue);
        EXPECT_EQ(r.shown[4 * kW + 4], green);
    }
    EXPECT_EQ(runs[1].before, runs[0].before);
    EXPECT_EQ(runs[1].after, runs[0].after);
    EXPECT_EQ(runs[1].rows, runs[0].rows);
    EXPECT_EQ(runs[1].depth, runs[0].depth);
    EXPECT_EQ(runs[1].kept, runs[0].kept);
    EXPECT_EQ(runs[1].shown, runs[0].shown);
}

// A copy waits until something needs its pixels: a lock of its source, made before the copy is
// carried out, first lets the copy read what the source held.
TEST_F(RenderTest, ALockOfACopysSourceWaitsForTheCopy)
{
    IDirect3DSurface9 *source = nullptr, *back = nullptr;
    m_Dev->GetBackBuffer(0, 0, 0, &back);
    ASSERT_EQ(m_Dev->CreateRenderTarget(16, 16, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 1, &source, nullptr),
              D3D_OK);
    auto fill = [&](uint32_t c)
    {
        D3DLOCKED_RECT lr;
        ASSERT_EQ(source->LockRect(&lr, nullptr, 0), D3D_OK);
        for (uint32_t y = 0; y < 16; ++y)
            std::fill_n(reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + y * uint32_t(lr.Pitch)), 16, c);
        source->UnlockRect();
    };
    fill(0xFF123456u);
    const RECT to = {8, 8, 24, 24};
    ASSERT_EQ(m_Dev->StretchRect(source, nullptr, back, &to, D3DTEXF_POINT), D3D_OK);
    fill(0xFFFF00FFu);
    const std::vector<uint32_t> frame = Frame();
    EXPECT_EQ(frame[16 * kW + 16], 0xFF123456u);
    EXPECT_EQ(frame[30 * kW + 30], 0xFF202040u);
    source->Release();
    back->Release();
}

// The clears a large target still holds are written on every thread when a draw samples it, also
// while other frames are being drawn: the sampled picture is the one-thread one, its last tiles too.
TEST_F(RenderTest, ALargeTargetsPendingClearsAreWrittenBeforeItIsSampled)
{
    TargetPasses passes(m_Dev);
    IDirect3DSurface9* back = passes.back;
    std::vector<uint32_t> runs[2];
    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE(run);
        m_Dev->SetRasterThreads(run == 0 ? 1 : 7);
        Targets targets(m_Dev, {512, 64, 256});
        IDirect3DTexture9** rt = targets.textures.data();
        IDirect3DSurface9** rtSurface = targets.surfaces.data();
        // Cleared and drawn in one corner: the other tiles keep the clear pending.
        m_Dev->SetTexture(0, nullptr);
        m_Dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        m_Dev->SetRenderTarget(0, rtSurface[0]);
        m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060u, 1.0f, 0);
        DrawScreen(Quad(0, 0, 100, 100, 0xFFFF0000u));
        Vesk::Gpu::FinishDeviceWork(m_Dev);
        EXPECT_TRUE(rtSurface[0]->m_ClearsPending);
        // A frame that takes the workers a while is being drawn as the target is sampled.
        m_Dev->SetRenderTarget(0, rtSurface[2]);
        m_Dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        m_Dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
        m_Dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
        for (int layer = 0; layer < 32; ++layer)
            DrawScreen(Quad(0, 0, 256, 256, 0xFF010101u));
        m_Dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        m_Dev->SetRenderTarget(0, rtSurface[1]);
        m_Dev->SetTexture(0, rt[0]);
        m_Dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        DrawScreen(Quad(0, 0, 64, 64, 0xFFFFFFFFu));
        EXPECT_FALSE(rtSurface[0]->m_ClearsPending);
        m_Dev->SetRenderTarget(0, back);
        runs[run] = ReadBack(rtSurface[1]);
        EXPECT_EQ(runs[run][2 * 64 + 2], 0xFFFF0000u);
        EXPECT_EQ(runs[run][63 * 64 + 63], 0xFF204060u);
        EXPECT_EQ(runs[run][0 * 64 + 63], 0xFF204060u);
        m_Dev->SetTexture(0, nullptr);
    }
    EXPECT_EQ(runs[1], runs[0]);
}

// Dropping the depths' pending clear leaves the stencil's for the blocks nothing has drawn on: the
// blocks a draw reached keep the stencil it wrote.
TEST_F(RenderTest, DroppedDepthClearsKeepTheStencilDrawnSince)
{
    m_Dev->SetRasterThreads(1); // a frame of few tiles is otherwise drawn in bands, which leave no clears
    m_Dev->SetRenderState(D3DRS_STENCILENABLE, 1);
    m_Dev->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    m_Dev->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
    m_Dev->SetRenderState(D3DRS_STENCILREF, 5);
    m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000u, 1.0f, 9);
    DrawScreen(Quad(0, 0, 16, 16, 0xFFFFFFFFu));
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(m_Dev->GetDepthStencilSurface(&depth), D3D_OK);
    depth->DropPendingClears(IDirect3DSurface9::kPendingDepth);
    const uint8_t* stencil = depth->StencilBits();
    EXPECT_EQ(stencil[4 * kW + 4], 5u);   // drawn
    EXPECT_EQ(stencil[4 * kW + 40], 9u);  // the clear, in the same tile
    EXPECT_EQ(stencil[90 * kW + 120], 9u);
    depth->Release();
    m_Dev->SetRenderState(D3DRS_STENCILENABLE, 0);
    m_Dev->SetRasterThreads(0);
}

// A draw whose clipping makes more vertices than its screen vertices leave room for grows their
// array as it goes: it draws what its triangles give drawn one by one.
TEST_F(RenderTest, ADrawThatClipsEveryTriangleDrawsAsItsTrianglesApart)
{
    D3DMATRIX proj = Perspective(1.0f, float(kW) / float(kH), 1.0f, 20.0f);
    D3DMATRIX identity = RotationYX(0.0f, 0.0f, 0.0f);
    m_Dev->SetTransform(D3DTS_PROJECTION, &proj);
    m_Dev->SetTransform(D3DTS_WORLD, &identity);
    m_Dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_Dev->SetRenderState(D3DRS_ZENABLE, 0);
    m_Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_Dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    // Slivers with one corner behind the near plane: each is clipped into four vertices.
    std::vector<Vertex> tris;
    for (int i = 0; i < 200; ++i)
    {
        const float x = -1.5f + 0.015f * float(i);
        const D3DCOLOR c = 0xFF000000u | uint32_t(i * 0x0103070Bu & 0xFFFFFF);
        tris.push_back({x, -1.0f, 3.0f, c, 0, 0});
        tris.push_back({x + 0.4f, 1.0f, 3.0f, c, 0, 0});
        tris.push_back({x + 0.2f, 0.3f, 0.5f, c, 0, 0});
    }
    m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    DrawWorld(tris);
    const std::vector<uint32_t> whole = Frame();
    m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    for (uint32_t i = 0; i < 200; ++i)
        ASSERT_EQ(m_Dev->DrawPrimitive(D3DPT_TRIANGLELIST, 3 * i, 1), D3D_OK);
    const std::vector<uint32_t> apart = Frame();
    EXPECT_GT(std::count_if(whole.begin(), whole.end(), [](uint32_t p) { return p != 0xFF000000u; }), 2000);
    EXPECT_TRUE(whole == apart);
    m_Dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    m_Dev->SetRenderState(D3DRS_ZENABLE, 1);
}
