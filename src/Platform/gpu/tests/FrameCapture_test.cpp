// Frame capture: frames recorded from a device play again, bit for bit, on the replay's own
// device, in any order and as often as asked; broken files are refused with an error.
#include "Platform/gpu/Device3D.h"
#include "Platform/gpu/FrameCapture.h"
#include "Platform/gpu/FrameCaptureRecorder.h"
#include "ShaderAssembly.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace
{

using Vesk::Gpu::FrameReplay;

struct ScreenVertex
{
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};

struct ClipVertex
{
    float x, y, z;
    float u, v;
};

const D3DVERTEXELEMENT9 kScreenDecl[] = {
    {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
    {0, 16, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    {0, 20, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END,
};

const D3DVERTEXELEMENT9 kClipDecl[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END,
};

const char* const kVS = "vs_2_0\ndcl_position v0\ndcl_texcoord0 v1\nmov oPos, v0\nmul oT0.xy, v1, c0.xy\n";
const char* const kPS = "ps_2_0\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\nmul r0, r0, c0\nmov oC0, r0\n";

// Two triangles covering [x0, x1) x [y0, y1) on screen, texture coordinates 0..1.
void Quad(std::vector<ScreenVertex>& v, float x0, float y0, float x1, float y1, D3DCOLOR c)
{
    const ScreenVertex a{x0, y0, 0.5f, 1, c, 0, 0}, b{x1, y0, 0.5f, 1, c, 1, 0}, d{x1, y1, 0.5f, 1, c, 1, 1},
        e{x0, y1, 0.5f, 1, c, 0, 1};
    for (const ScreenVertex& p : {a, b, d, a, d, e})
        v.push_back(p);
}

std::string TempPath(const std::string& name)
{
    std::filesystem::path dir = std::filesystem::path(VESK_TEST_TMP_DIR) / "frame-capture";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class FrameCaptureTest : public ::testing::Test
{
protected:
    static constexpr uint32_t kW = 64, kH = 48;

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
        ASSERT_EQ(m_Dev->GetBackBuffer(0, 0, 0, &m_Back), D3D_OK);
        Keep(m_Back);
        ASSERT_EQ(m_Dev->CreateVertexDeclaration(kScreenDecl, &m_ScreenDecl), D3D_OK);
        Keep(m_ScreenDecl);
    }

    void TearDown() override
    {
        Vesk::Gpu::CancelFrameCapture(m_Dev);
        m_Dev->SetRenderTarget(0, m_Back);
        m_Dev->SetStreamSource(0, nullptr, 0, 0);
        m_Dev->SetIndices(nullptr);
        m_Dev->SetTexture(0, nullptr);
        m_Dev->SetVertexDeclaration(nullptr);
        m_Dev->SetVertexShader(nullptr);
        m_Dev->SetPixelShader(nullptr);
        for (auto it = m_Keep.rbegin(); it != m_Keep.rend(); ++it)
            (*it)->Release();
        EXPECT_EQ(m_Dev->Release(), 0u);
        m_D3D->Release();
        Vesk::Gpu::SetShaderMachine(nullptr);
    }

    template <class T> T* Keep(T* object)
    {
        m_Keep.push_back(object);
        return object;
    }

    IDirect3DVertexBuffer9* Buffer(const std::vector<ScreenVertex>& v, uint32_t usage, D3DPOOL pool)
    {
        IDirect3DVertexBuffer9* vb = nullptr;
        EXPECT_EQ(m_Dev->CreateVertexBuffer(uint32_t(v.size() * sizeof(ScreenVertex)), usage, 0, pool, &vb, nullptr),
                  D3D_OK);
        WriteVertices(vb, 0, v, 0);
        return Keep(vb);
    }

    static void WriteVertices(IDirect3DVertexBuffer9* vb, uint32_t first, const std::vector<ScreenVertex>& v,
                              uint32_t flags)
    {
        void* p = nullptr;
        ASSERT_EQ(vb->Lock(first * uint32_t(sizeof(ScreenVertex)), uint32_t(v.size() * sizeof(ScreenVertex)), &p,
                           flags),
                  D3D_OK);
        std::memcpy(p, v.data(), v.size() * sizeof(ScreenVertex));
        vb->Unlock();
    }

    IDirect3DTexture9* RenderTexture(uint32_t w, uint32_t h, IDirect3DSurface9** level0)
    {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(m_Dev->CreateTexture(w, h, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr),
                  D3D_OK);
        t->GetSurfaceLevel(0, level0);
        (*level0)->Release(); // the texture holds it
        return Keep(t);
    }

    void DrawScreen(IDirect3DVertexBuffer9* vb, uint32_t first, uint32_t triangles)
    {
        m_Dev->SetVertexDeclaration(m_ScreenDecl);
        m_Dev->SetStreamSource(0, vb, 0, sizeof(ScreenVertex));
        m_Dev->DrawPrimitive(D3DPT_TRIANGLELIST, first, triangles);
    }

    IDirect3D9* m_D3D = nullptr;
    IDirect3DDevice9* m_Dev = nullptr;
    IDirect3DSurface9* m_Back = nullptr;
    IDirect3DVertexDeclaration9* m_ScreenDecl = nullptr;
    std::vector<IUnknown*> m_Keep;
};

// A scene with what a game's frame holds: a mip-mapped texture drawn small, shader programs that
// sample a target drawn earlier in the frame, a target that carries last frame's picture, a
// dynamic buffer rewritten within and between frames, a scissored clear, a state block, copies.
class CaptureScene : public FrameCaptureTest
{
protected:
    void SetUp() override
    {
        FrameCaptureTest::SetUp();
        // 64x64 with 7 levels, each its own colour, so a small quad shows whether the lower
        // levels came through.
        ASSERT_EQ(m_Dev->CreateTexture(64, 64, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &m_Mips, nullptr), D3D_OK);
        Keep(m_Mips);
        ASSERT_EQ(m_Mips->GetLevelCount(), 7u);
        for (uint32_t l = 0; l < 7; ++l)
        {
            D3DLOCKED_RECT lr{};
            ASSERT_EQ(m_Mips->LockRect(l, &lr, nullptr, 0), D3D_OK);
            const uint32_t size = 64 >> l;
            for (uint32_t y = 0; y < size; ++y)
                for (uint32_t x = 0; x < size; ++x)
                    static_cast<uint32_t*>(lr.pBits)[y * uint32_t(lr.Pitch) / 4 + x] =
                        0xFF000000u | (l * 0x24u << 16) | ((255 - l * 0x20u) << 8) | ((x ^ y) & 1 ? 0x80u : 0u);
            m_Mips->UnlockRect(l);
        }
        ASSERT_EQ(m_Dev->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &m_White, nullptr), D3D_OK);
        Keep(m_White);
        D3DLOCKED_RECT white{};
        m_White->LockRect(0, &white, nullptr, 0);
        *static_cast<uint32_t*>(white.pBits) = 0xFFFFFFFFu;
        m_White->UnlockRect(0);
        m_Pass = RenderTexture(32, 32, &m_PassSurface);
        m_History = RenderTexture(32, 32, &m_HistorySurface);
        ASSERT_EQ(m_Dev->CreateRenderTarget(16, 12, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &m_Small, nullptr),
                  D3D_OK);
        Keep(m_Small);

        std::vector<ScreenVertex> quads;
        Quad(quads, 40, 4, 48, 12, 0xFFFFFFFF);   // the mip-mapped texture, 8x8 pixels
        Quad(quads, 34, 24, 62, 46, 0xFFC0C0C0);  // last frame's history
        Quad(quads, 0, 0, 32, 32, 0xFFFFFFFF);    // history drawn into its own target
        m_Quads = Buffer(quads, D3DUSAGE_WRITEONLY, D3DPOOL_MANAGED);
        m_Dynamic = Buffer(std::vector<ScreenVertex>(6), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT);

        const ClipVertex clip[6] = {{-1, -1, 0.5f, 0, 1}, {-1, 0, 0.5f, 0, 0}, {0, 0, 0.5f, 1, 0},
                                    {-1, -1, 0.5f, 0, 1}, {0, 0, 0.5f, 1, 0},  {0, -1, 0.5f, 1, 1}};
        ASSERT_EQ(m_Dev->CreateVertexBuffer(sizeof(clip), 0, 0, D3DPOOL_MANAGED, &m_ClipQuad, nullptr), D3D_OK);
        Keep(m_ClipQuad);
        void* p = nullptr;
        m_ClipQuad->Lock(0, 0, &p, 0);
        std::memcpy(p, clip, sizeof(clip));
        m_ClipQuad->Unlock();
        ASSERT_EQ(m_Dev->CreateVertexDeclaration(kClipDecl, &m_ClipDecl), D3D_OK);
        Keep(m_ClipDecl);
        std::string errors;
        const std::vector<uint32_t> vs = GpuTest::AssembleTokens(kVS, &errors), ps = GpuTest::AssembleTokens(kPS, &errors);
        ASSERT_FALSE(vs.empty() || ps.empty()) << errors;
        ASSERT_EQ(m_Dev->CreateVertexShader(vs.data(), &m_VS), D3D_OK);
        Keep(m_VS);
        ASSERT_EQ(m_Dev->CreatePixelShader(ps.data(), &m_PS), D3D_OK);
        Keep(m_PS);

        // Trilinear sampling, recorded once, applied in every frame.
        m_Dev->BeginStateBlock();
        m_Dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        m_Dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        m_Dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
        m_Dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        ASSERT_EQ(m_Dev->EndStateBlock(&m_Block), D3D_OK);
        Keep(m_Block);
        m_Dev->SetRenderState(D3DRS_LIGHTING, 0);
        m_Dev->SetRenderState(D3DRS_ZENABLE, 0);
        // Set once before any frame: the capture must carry them in its start state.
        m_Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
        m_Dev->SetSamplerState(0, D3DSAMP_MIPMAPLODBIAS, std::bit_cast<uint32_t>(-1.0f));
    }

    // Rows [top, bottom) of a level of the mip-mapped texture, through a lock of just them.
    void FillRows(uint32_t level, int32_t top, int32_t bottom, uint8_t byte)
    {
        D3DLOCKED_RECT lr{};
        const int32_t size = 64 >> level;
        const RECT rows = {0, top, size, bottom};
        ASSERT_EQ(m_Mips->LockRect(level, &lr, &rows, 0), D3D_OK);
        for (int32_t y = 0; y < bottom - top; ++y)
            std::memset(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, byte, size_t(size) * 4);
        m_Mips->UnlockRect(level);
    }

    // The dynamic buffer's two triangles for frame k.
    static std::vector<ScreenVertex> Triangle(int k, int which)
    {
        const float o = float(k * 5 + which * 9);
        const D3DCOLOR c = which ? 0xFF2060FF : 0xFFFF4010 + uint32_t(k) * 0x1800;
        return {{2 + o, 2, 0.5f, 1, c, 0, 0}, {30, 6 + o, 0.5f, 1, c, 1, 0}, {8, 30 - o, 0.5f, 1, c, 0, 1}};
    }

    void Frame(int k)
    {
        WriteVertices(m_Dynamic, 0, Triangle(k, 0), D3DLOCK_DISCARD);
        m_Dev->BeginScene();
        m_Block->Apply();
        // A target drawn, then sampled by the shader programs below.
        m_Dev->SetRenderTarget(0, m_PassSurface);
        m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF101010u * uint32_t(k + 1), 1.0f, 0);
        m_Dev->SetTexture(0, m_White);
        DrawScreen(m_Dynamic, 0, 1);
        // Rewritten after the first draw read it.
        WriteVertices(m_Dynamic, 3, Triangle(k, 1), D3DLOCK_NOOVERWRITE);
        DrawScreen(m_Dynamic, 3, 1);

        m_Dev->SetRenderTarget(0, m_Back);
        m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 1.0f, 0);
        m_Dev->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
        const RECT scissor = {4, 30, 28 + k, 44};
        m_Dev->SetScissorRect(&scissor);
        m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00C000u + uint32_t(k) * 0x30, 1.0f, 0);
        m_Dev->SetRenderState(D3DRS_SCISSORTESTENABLE, 0);

        m_Dev->SetTexture(0, m_Mips);
        if (k == 2)
            FillRows(2, 8, 16, 0x00); // the level the quad samples, just before it does
        DrawScreen(m_Quads, 0, 2);

        m_Dev->SetVertexShader(m_VS);
        m_Dev->SetPixelShader(m_PS);
        const float uvScale[4] = {1, 1, 0, 0}, tint[4] = {1, 0.75f, 0.5f, 1};
        m_Dev->SetVertexShaderConstantF(0, uvScale, 1);
        m_Dev->SetPixelShaderConstantF(0, tint, 1);
        m_Dev->SetTexture(0, m_Pass);
        m_Dev->SetVertexDeclaration(m_ClipDecl);
        m_Dev->SetStreamSource(0, m_ClipQuad, 0, sizeof(ClipVertex));
        m_Dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
        m_Dev->SetVertexShader(nullptr);
        m_Dev->SetPixelShader(nullptr);

        // Last frame's history shown, then this frame's added to it.
        m_Dev->SetTexture(0, m_History);
        DrawScreen(m_Quads, 6, 2);
        m_Dev->SetRenderTarget(0, m_HistorySurface);
        m_Dev->SetTexture(0, m_White);
        DrawScreen(m_Dynamic, 0, 1);

        m_Dev->SetRenderTarget(0, m_Back);
        const RECT from = {0, 0, 32, 24}, to = {48, 0, 64, 12};
        m_Dev->StretchRect(m_Back, &from, m_Small, nullptr, D3DTEXF_LINEAR);
        m_Dev->StretchRect(m_Small, nullptr, m_Back, &to, D3DTEXF_POINT);
        if (k == 1)
        {
            // Written after this frame's last use of them: the next frame starts with the new
            // contents (part of a buffer, part of a level).
            std::vector<ScreenVertex> grey;
            Quad(grey, 40, 4, 48, 12, 0xFF808080);
            grey.resize(3);
            WriteVertices(m_Quads, 0, grey, 0);
            FillRows(2, 0, 4, 0xFF);
        }
        m_Dev->EndScene();
        ASSERT_EQ(m_Dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    }

    IDirect3DTexture9* m_Mips = nullptr;
    IDirect3DTexture9* m_White = nullptr; // untextured draws: the vertex colour, doubled
    IDirect3DTexture9* m_Pass = nullptr;
    IDirect3DTexture9* m_History = nullptr;
    IDirect3DSurface9* m_PassSurface = nullptr;
    IDirect3DSurface9* m_HistorySurface = nullptr;
    IDirect3DSurface9* m_Small = nullptr;
    IDirect3DVertexBuffer9* m_Quads = nullptr;
    IDirect3DVertexBuffer9* m_Dynamic = nullptr;
    IDirect3DVertexBuffer9* m_ClipQuad = nullptr;
    IDirect3DVertexDeclaration9* m_ClipDecl = nullptr;
    IDirect3DVertexShader9* m_VS = nullptr;
    IDirect3DPixelShader9* m_PS = nullptr;
    IDirect3DStateBlock9* m_Block = nullptr;
};

TEST_F(CaptureScene, FramesReplayBitExactInAnyOrder)
{
    const std::string path = TempPath("scene.cap");
    std::filesystem::remove(path);
    Frame(0); // unrecorded: the history target carries it into the first recorded frame
    std::string error;
    ASSERT_TRUE(Vesk::Gpu::BeginFrameCapture(m_Dev, path, 2, &error)) << error;
    EXPECT_TRUE(Vesk::Gpu::FrameCaptureActive(m_Dev));
    std::vector<std::vector<uint32_t>> shown;
    for (int k = 1; k <= 2; ++k)
    {
        Frame(k);
        shown.push_back(m_Dev->PresentedFrame());
    }
    EXPECT_FALSE(Vesk::Gpu::FrameCaptureActive(m_Dev));
    EXPECT_EQ(Vesk::Gpu::LastFrameCaptureError(m_Dev), "");
    ASSERT_NE(shown[0], shown[1]);
    // The mip quad shows a lower level's colour (not level 0's green); the history quad shows
    // triangles, more of them in the second frame.
    EXPECT_NE(shown[0][8 * kW + 44] & 0x00FF0000u, 0u);
    auto history = [&](const std::vector<uint32_t>& frame)
    {
        std::vector<uint32_t> area;
        for (uint32_t y = 24; y < 46; ++y)
            area.insert(area.end(), frame.begin() + y * kW + 34, frame.begin() + y * kW + 62);
        return area;
    };
    const std::vector<uint32_t> first = history(shown[0]);
    EXPECT_NE(first, history(shown[1]));
    const auto background = std::count(first.begin(), first.end(), 0xFF000000u);
    EXPECT_GT(background, 0);
    EXPECT_LT(background, 28 * 22);

    std::unique_ptr<FrameReplay> replay = FrameReplay::Load(path, &error);
    ASSERT_TRUE(replay) << error;
    ASSERT_EQ(replay->FrameCount(), 2u);
    EXPECT_EQ(replay->Width(), kW);
    EXPECT_EQ(replay->Height(), kH);
    for (uint32_t f : {1u, 0u, 0u, 1u, 0u})
    {
        ASSERT_TRUE(replay->PlayFrame(f, &error)) << error;
        EXPECT_EQ(replay->RecordedFrame(f), shown[f]) << "frame " << f;
        EXPECT_TRUE(replay->PresentedFrame() == shown[f]) << "frame " << f;
    }
    // Played back to back without a look between them (each frame's start is written behind the
    // last frame's draws, which may still be drawing): the last picture is its frame's.
    for (uint32_t f : {0u, 1u, 1u, 0u, 0u, 1u})
        ASSERT_TRUE(replay->PlayFrame(f, &error)) << error;
    EXPECT_TRUE(replay->PresentedFrame() == shown[1]);
    // The replay's device draws the same with another number of threads.
    replay->Device()->SetRasterThreads(1);
    ASSERT_TRUE(replay->PlayFrame(0, &error)) << error;
    EXPECT_TRUE(replay->PresentedFrame() == shown[0]);

    const Vesk::Gpu::FrameCaptureStats s = replay->Stats(1);
    EXPECT_EQ(s.draws, 6u);
    EXPECT_EQ(s.primitives, 9u);
    EXPECT_EQ(s.clears, 3u);
    EXPECT_EQ(s.stretchRects, 2u);
    EXPECT_EQ(s.renderTargetSwitches, 4u);
    EXPECT_GT(s.stateCalls, 20u);
    EXPECT_FALSE(replay->PlayFrame(2, &error));
    EXPECT_NE(error.find("no frame 2"), std::string::npos) << error;
}

// A capture asked for in the middle of a frame starts with the next one; CPU writes through a
// surface's storage between its calls are kept where they happened.
TEST_F(CaptureScene, StartsAtTheNextFrameAndKeepsWritesToSurfaces)
{
    const std::string path = TempPath("next.cap");
    Frame(0);
    m_Dev->BeginScene();
    std::string error;
    ASSERT_TRUE(Vesk::Gpu::BeginFrameCapture(m_Dev, path, 1, &error)) << error;
    m_Dev->EndScene();
    m_Dev->Present(nullptr, nullptr, nullptr, nullptr); // the unfinished frame is not recorded
    EXPECT_TRUE(Vesk::Gpu::FrameCaptureActive(m_Dev));

    // Level 0 written through its storage after the texture was bound: the draw that follows
    // samples the new texels.
    m_Dev->BeginScene();
    m_Dev->SetRenderTarget(0, m_Back);
    m_Dev->SetTexture(0, m_Mips);
    m_Dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    IDirect3DSurface9* level = nullptr;
    m_Mips->GetSurfaceLevel(0, &level);
    uint8_t* bits = level->Bits();
    for (uint32_t i = 0; i < 64 * 64; ++i)
        reinterpret_cast<uint32_t*>(bits)[i] = 0xFFFF00FFu;
    level->Release();
    std::vector<ScreenVertex> big;
    Quad(big, 0, 0, 64, 48, 0xFFFFFFFF);
    DrawScreen(Buffer(big, 0, D3DPOOL_MANAGED), 0, 2);
    m_Dev->EndScene();
    m_Dev->Present(nullptr, nullptr, nullptr, nullptr);
    ASSERT_FALSE(Vesk::Gpu::FrameCaptureActive(m_Dev));
    const std::vector<uint32_t> shown = m_Dev->PresentedFrame();
    EXPECT_EQ(shown[kW * 20 + 30], 0xFFFF00FFu);

    std::unique_ptr<FrameReplay> replay = FrameReplay::Load(path, &error);
    ASSERT_TRUE(replay) << error;
    ASSERT_EQ(replay->FrameCount(), 1u);
    ASSERT_TRUE(replay->PlayFrame(0, &error)) << error;
    EXPECT_TRUE(replay->PresentedFrame() == shown);
    EXPECT_EQ(replay->Stats(0).draws, 1u);
}

// A texture written through its storage in a frame that does not use it is stored anew by the
// next frame that does, not taken from the earlier frame's copy.
TEST_F(CaptureScene, ContentsWrittenWhileUnusedAreStoredAgain)
{
    const std::string path = TempPath("unused.cap");
    std::string error;
    ASSERT_TRUE(Vesk::Gpu::BeginFrameCapture(m_Dev, path, 3, &error)) << error;
    std::vector<ScreenVertex> big;
    Quad(big, 0, 0, 64, 48, 0xFFFFFFFF);
    IDirect3DVertexBuffer9* vb = Buffer(big, 0, D3DPOOL_MANAGED);
    m_Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    m_Dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    std::vector<std::vector<uint32_t>> shown;
    for (int k = 0; k < 3; ++k)
    {
        if (k == 1)
        {
            IDirect3DSurface9* level = nullptr;
            m_Mips->GetSurfaceLevel(0, &level);
            std::memset(level->Bits(), 0x5A, 64 * 64 * 4);
            level->Release();
        }
        m_Dev->SetRenderTarget(0, m_Back);
        m_Dev->SetTexture(0, k == 1 ? nullptr : m_Mips);
        DrawScreen(vb, 0, 2);
        m_Dev->SetTexture(0, nullptr);
        m_Dev->Present(nullptr, nullptr, nullptr, nullptr);
        shown.push_back(m_Dev->PresentedFrame());
    }
    ASSERT_NE(shown[0], shown[2]);
    std::unique_ptr<FrameReplay> replay = FrameReplay::Load(path, &error);
    ASSERT_TRUE(replay) << error;
    for (uint32_t f : {2u, 0u, 2u})
    {
        ASSERT_TRUE(replay->PlayFrame(f, &error)) << error;
        EXPECT_TRUE(replay->PresentedFrame() == shown[f]) << "frame " << f;
    }
}

// A target drawn before the capture began and only read in the captured frame comes back with
// that content, also when the frame plays again after the target changed.
TEST_F(FrameCaptureTest, TargetDrawnBeforeTheCaptureReplays)
{
    IDirect3DSurface9* earlier = nullptr;
    ASSERT_EQ(m_Dev->CreateRenderTarget(kW, kH, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &earlier, nullptr),
              D3D_OK);
    Keep(earlier);
    m_Dev->SetRenderTarget(0, earlier);
    m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFA03010, 1.0f, 0);
    std::vector<ScreenVertex> tri;
    Quad(tri, 8, 8, 40, 30, 0xFF10E0E0);
    m_Dev->SetRenderState(D3DRS_LIGHTING, 0);
    m_Dev->SetRenderState(D3DRS_ZENABLE, 0);
    m_Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2); // the vertex colour
    DrawScreen(Buffer(tri, 0, D3DPOOL_MANAGED), 0, 2);
    m_Dev->SetRenderTarget(0, m_Back);
    m_Dev->Present(nullptr, nullptr, nullptr, nullptr);

    const std::string path = TempPath("earlier.cap");
    std::string error;
    ASSERT_TRUE(Vesk::Gpu::BeginFrameCapture(m_Dev, path, 2, &error)) << error;
    // Frame 1 shows the earlier target; frame 2 draws over it and shows it again.
    const RECT half = {0, 0, int32_t(kW / 2), int32_t(kH)};
    m_Dev->StretchRect(earlier, nullptr, m_Back, nullptr, D3DTEXF_POINT);
    m_Dev->Present(nullptr, nullptr, nullptr, nullptr);
    const std::vector<uint32_t> first = m_Dev->PresentedFrame();
    m_Dev->SetRenderTarget(0, earlier);
    m_Dev->Clear(1, &half, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    m_Dev->SetRenderTarget(0, m_Back);
    m_Dev->StretchRect(earlier, nullptr, m_Back, nullptr, D3DTEXF_POINT);
    m_Dev->Present(nullptr, nullptr, nullptr, nullptr);
    const std::vector<uint32_t> second = m_Dev->PresentedFrame();
    ASSERT_EQ(first[kW * 20 + 20], 0xFF10E0E0u);
    ASSERT_EQ(first[kW * 2 + 2], 0xFFA03010u);

    std::unique_ptr<FrameReplay> replay = FrameReplay::Load(path, &error);
    ASSERT_TRUE(replay) << error;
    for (uint32_t f : {0u, 1u, 0u})
    {
        ASSERT_TRUE(replay->PlayFrame(f, &error)) << error;
        EXPECT_TRUE(replay->PresentedFrame() == (f == 0 ? first : second)) << "frame " << f;
    }
}

// A replay stopped after a number of draws shows what those draws made, and the next replay of
// the frame starts afresh.
TEST_F(FrameCaptureTest, AReplayStopsAfterTheDrawsAsked)
{
    std::vector<ScreenVertex> quads;
    Quad(quads, 0, 0, 16, 16, 0xFFE01010);
    Quad(quads, 16, 0, 32, 16, 0xFF10E010);
    IDirect3DVertexBuffer9* vb = Buffer(quads, 0, D3DPOOL_MANAGED);
    m_Dev->SetRenderState(D3DRS_LIGHTING, 0);
    m_Dev->SetRenderState(D3DRS_ZENABLE, 0);
    m_Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2); // the vertex colour
    const std::string path = TempPath("draws.cap");
    std::string error;
    ASSERT_TRUE(Vesk::Gpu::BeginFrameCapture(m_Dev, path, 1, &error)) << error;
    m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF202020, 1.0f, 0);
    DrawScreen(vb, 0, 2);
    DrawScreen(vb, 6, 2);
    m_Dev->Present(nullptr, nullptr, nullptr, nullptr);
    const std::vector<uint32_t> shown = m_Dev->PresentedFrame();

    std::unique_ptr<FrameReplay> replay = FrameReplay::Load(path, &error);
    ASSERT_TRUE(replay) << error;
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(replay->Device()->GetBackBuffer(0, 0, 0, &back), D3D_OK);
    auto at = [&](uint32_t x, uint32_t y)
    {
        const IDirect3DSurface9* b = back;
        uint32_t c = 0;
        std::memcpy(&c, b->Bits() + ptrdiff_t(y) * b->Pitch() + x * 4, 4);
        return c | 0xFF000000u;
    };
    ASSERT_TRUE(replay->PlayFrame(0, &error)) << error;
    const struct
    {
        uint32_t draws, left, right;
    } kCases[] = {{2, 0xFFE01010, 0xFF10E010}, {0, 0xFF202020, 0xFF202020}, {1, 0xFFE01010, 0xFF202020}};
    for (const auto& c : kCases)
    {
        ASSERT_TRUE(replay->PlayFrameUntilDraw(0, c.draws, &error)) << error;
        EXPECT_EQ(at(8, 8), c.left) << c.draws << " draw(s)";
        EXPECT_EQ(at(24, 8), c.right) << c.draws << " draw(s)";
    }
    ASSERT_TRUE(replay->PlayFrame(0, &error)) << error;
    EXPECT_TRUE(replay->PresentedFrame() == shown);
    EXPECT_FALSE(replay->PlayFrameUntilDraw(1, 0, &error));
    EXPECT_NE(error.find("no frame 1"), std::string::npos) << error;
    back->Release();
}

// Depths and stencil values written before the capture decide what the captured frame's
// indexed draws leave; the replay has them too.
TEST_F(FrameCaptureTest, DepthAndStencilFromBeforeTheCaptureReplay)
{
    m_Dev->SetRenderState(D3DRS_LIGHTING, 0);
    m_Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    m_Dev->SetRenderState(D3DRS_STENCILENABLE, 1);
    m_Dev->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
    m_Dev->SetRenderState(D3DRS_STENCILREF, 5);
    m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 1.0f, 0);
    std::vector<ScreenVertex> marked;
    Quad(marked, 8, 8, 40, 30, 0xFF00FF00);
    for (ScreenVertex& v : marked)
        v.z = 0.2f;
    DrawScreen(Buffer(marked, 0, D3DPOOL_MANAGED), 0, 2);
    m_Dev->Present(nullptr, nullptr, nullptr, nullptr);

    // Two full-screen quads, in front of and behind the marked area, drawn through indices.
    std::vector<ScreenVertex> corners;
    for (float z : {0.1f, 0.5f})
    {
        const D3DCOLOR c = z < 0.3f ? 0xFFE00000 : 0xFF0000E0;
        for (const auto& [x, y] : {std::pair{0.f, 0.f}, {64.f, 0.f}, {64.f, 48.f}, {0.f, 48.f}})
            corners.push_back({x, y, z, 1, c, 0, 0});
    }
    IDirect3DVertexBuffer9* vb = Buffer(corners, 0, D3DPOOL_MANAGED);
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(m_Dev->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    Keep(ib);
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    void* p = nullptr;
    ib->Lock(0, 0, &p, 0);
    std::memcpy(p, indices, sizeof(indices));
    ib->Unlock();
    m_Dev->SetIndices(ib);

    const std::string path = TempPath("depth.cap");
    std::string error;
    ASSERT_TRUE(Vesk::Gpu::BeginFrameCapture(m_Dev, path, 1, &error)) << error;
    m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF404040, 1.0f, 0);
    m_Dev->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    m_Dev->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    m_Dev->SetVertexDeclaration(m_ScreenDecl);
    m_Dev->SetStreamSource(0, vb, 0, sizeof(ScreenVertex));
    m_Dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2); // where the stencil is 5
    m_Dev->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    m_Dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 4, 0, 4, 0, 2); // behind the marked depths
    // Depths and stencil values written by the CPU in the frame: the first rows come to the front
    // and take stencil value 5, and the quad in front draws there too.
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(m_Dev->GetDepthStencilSurface(&depth), D3D_OK);
    std::fill_n(depth->DepthBits(), kW * 4, 0u);
    std::fill_n(depth->StencilBits(), kW * 4, uint8_t(5));
    depth->Release();
    m_Dev->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    m_Dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    m_Dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2);
    m_Dev->Present(nullptr, nullptr, nullptr, nullptr);
    const std::vector<uint32_t> shown = m_Dev->PresentedFrame();
    ASSERT_EQ(shown[kW * 20 + 20], 0xFFE00000u);
    ASSERT_EQ(shown[kW * 40 + 50], 0xFF0000E0u);
    ASSERT_EQ(shown[kW * 2 + 50], 0xFFE00000u);

    std::unique_ptr<FrameReplay> replay = FrameReplay::Load(path, &error);
    ASSERT_TRUE(replay) << error;
    ASSERT_TRUE(replay->PlayFrame(0, &error)) << error;
    EXPECT_TRUE(replay->PresentedFrame() == shown);
    EXPECT_EQ(replay->Stats(0).draws, 3u);
    EXPECT_EQ(replay->Stats(0).primitives, 6u);
}

TEST_F(FrameCaptureTest, SwitchRefusesWhatItCannotDo)
{
    std::string error;
    EXPECT_FALSE(Vesk::Gpu::BeginFrameCapture(m_Dev, "/nonexistent-folder/x/frames.cap", 1, &error));
    EXPECT_NE(error.find("cannot write the frame capture file"), std::string::npos) << error;
    EXPECT_FALSE(Vesk::Gpu::BeginFrameCapture(m_Dev, TempPath("zero.cap"), 0, &error));
    EXPECT_FALSE(Vesk::Gpu::FrameCaptureActive(m_Dev));

    ASSERT_TRUE(Vesk::Gpu::BeginFrameCapture(m_Dev, TempPath("twice.cap"), 3, &error)) << error;
    EXPECT_FALSE(Vesk::Gpu::BeginFrameCapture(m_Dev, TempPath("twice.cap"), 1, &error));
    EXPECT_EQ(error, "a frame capture is already running");
    // A reset ends the running capture (it holds the resources a reset needs gone).
    m_Dev->Present(nullptr, nullptr, nullptr, nullptr);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = kW;
    pp.BackBufferHeight = kH;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.Windowed = 1;
    pp.EnableAutoDepthStencil = 1;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    m_Back->Release();
    m_Keep.erase(m_Keep.begin());
    EXPECT_EQ(m_Dev->Reset(&pp), D3D_OK);
    ASSERT_EQ(m_Dev->GetBackBuffer(0, 0, 0, &m_Back), D3D_OK);
    m_Keep.insert(m_Keep.begin(), m_Back);
    EXPECT_FALSE(Vesk::Gpu::FrameCaptureActive(m_Dev));
    EXPECT_NE(Vesk::Gpu::LastFrameCaptureError(m_Dev).find("reset"), std::string::npos);
}

// A small capture's bytes (one frame: a clear and a draw), also left as the reader's fuzz seed.
std::vector<uint8_t> SmallCapture(IDirect3DDevice9* dev, IDirect3DVertexDeclaration9* decl)
{
    const std::string path = TempPath("small.cap");
    std::string error;
    EXPECT_TRUE(Vesk::Gpu::BeginFrameCapture(dev, path, 1, &error)) << error;
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF405060, 1.0f, 0);
    IDirect3DVertexBuffer9* vb = nullptr;
    std::vector<ScreenVertex> v;
    Quad(v, 2, 2, 20, 14, 0xFFFF8000);
    dev->CreateVertexBuffer(uint32_t(v.size() * sizeof(ScreenVertex)), 0, 0, D3DPOOL_MANAGED, &vb, nullptr);
    void* p = nullptr;
    vb->Lock(0, 0, &p, 0);
    std::memcpy(p, v.data(), v.size() * sizeof(ScreenVertex));
    vb->Unlock();
    dev->SetRenderState(D3DRS_LIGHTING, 0);
    dev->SetVertexDeclaration(decl);
    dev->SetStreamSource(0, vb, 0, sizeof(ScreenVertex));
    IDirect3DCubeTexture9* cube = nullptr;
    dev->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr);
    dev->SetTexture(1, cube); // bound, unused: its faces are stored
    dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
    dev->Present(nullptr, nullptr, nullptr, nullptr);
    dev->SetStreamSource(0, nullptr, 0, 0);
    dev->SetTexture(1, nullptr);
    cube->Release();
    vb->Release();
    std::vector<uint8_t> bytes = ReadFile(path);
    std::filesystem::path seeds = std::filesystem::path(VESK_FUZZ_SEED_DIR) / "frame_capture";
    std::filesystem::create_directories(seeds);
    std::ofstream(seeds / "small.cap", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bytes;
}

TEST_F(FrameCaptureTest, BrokenFilesAreRefused)
{
    const std::vector<uint8_t> good = SmallCapture(m_Dev, m_ScreenDecl);
    ASSERT_GT(good.size(), 64u);
    std::string error;
    {
        std::unique_ptr<FrameReplay> replay = FrameReplay::LoadBytes(good.data(), good.size(), &error);
        ASSERT_TRUE(replay) << error;
        ASSERT_TRUE(replay->PlayFrame(0, &error)) << error;
        EXPECT_TRUE(replay->PresentedFrame() == replay->RecordedFrame(0));
    }
    // Cut anywhere: every few bytes, and just short of the end.
    for (size_t size = 0; size < good.size(); size += size < 64 ? 1 : 13)
    {
        error.clear();
        EXPECT_FALSE(FrameReplay::LoadBytes(good.data(), size, &error)) << "cut at " << size;
        EXPECT_FALSE(error.empty()) << "cut at " << size;
    }
    EXPECT_FALSE(FrameReplay::LoadBytes(good.data(), good.size() - 1, &error));

    // The first record (the presentation parameters) starts at byte 16: kind, word count, five
    // words, the data size.
    struct Case
    {
        const char* name;
        size_t at;
        std::vector<uint8_t> bytes;
        const char* expect;
    } cases[] = {
        {"magic", 0, {'X'}, "not a frame capture file"},
        {"version", 8, {9}, "unsupported version 9"},
        {"word count", 17, {200}, "cut short"},
        {"huge data size", 16 + 2 + 20 + 7, {0x40}, "cut short"},
        {"width", 18, {0xFF, 0xFF, 0xFF, 0x7F}, "presentation parameters"},
        {"first record kind", 16, {uint8_t(Vesk::Gpu::CaptureOp::Draw)}, "presentation parameters"},
        {"end counts", good.size() - 8 - 8, {7}, "counts"},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bad = good;
        ASSERT_LE(c.at + c.bytes.size(), bad.size()) << c.name;
        std::memcpy(bad.data() + c.at, c.bytes.data(), c.bytes.size());
        error.clear();
        EXPECT_FALSE(FrameReplay::LoadBytes(bad.data(), bad.size(), &error)) << c.name;
        EXPECT_NE(error.find(c.expect), std::string::npos) << c.name << ": " << error;
    }
    // Records changed in place of bytes: the first record of a kind gets other words or data.
    using Vesk::Gpu::CaptureOp;
    struct Edit
    {
        const char* name;
        CaptureOp op;
        int64_t firstWord;           // -1: any record of the kind, else the first with this first word
        std::vector<uint32_t> words; // empty: kept
        int dataSize;                // -1: kept
        const char* expect;          // null: loads and plays
    } edits[] = {
        {"boolean constants, none", CaptureOp::ConstantB, -1, {0, 0, 0}, 0, nullptr},
        {"float constants, count past the data", CaptureOp::ConstantF, -1, {0, 0, 300}, -1, "float constants"},
        {"stream of no resource", CaptureOp::Stream, -1, {0, 999, 0, 0}, -1, "stream"},
        {"declaration of no resource", CaptureOp::Declaration, -1, {999}, -1, "declaration"},
        {"contents of the wrong size", CaptureOp::StartContent, -1, {}, 12, "contents unlike"},
        {"surface level past the texture", CaptureOp::RenderTarget, -1, {0, 1, 0, 5}, -1, "render target"},
        {"viewport with a missing word", CaptureOp::Viewport, -1, {0, 0, 8, 8, 0}, -1, "viewport"},
        // Its faces' stored contents (4x4 texels) fit 8x2 levels; a cube made from it is 8x8.
        {"cube of two sizes", CaptureOp::Resource, uint32_t(Vesk::Gpu::CaptureKind::CubeTexture),
         {uint32_t(Vesk::Gpu::CaptureKind::CubeTexture), 8, 2, 1, 1, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, 0}, -1,
         "broken texture"},
    };
    for (const Edit& e : edits)
    {
        std::vector<uint8_t> out(good.begin(), good.begin() + 16);
        bool done = false;
        for (size_t at = 16; at < good.size();)
        {
            const CaptureOp op = CaptureOp(good[at]);
            const uint8_t n = good[at + 1];
            std::vector<uint32_t> words(n);
            if (n)
                std::memcpy(words.data(), &good[at + 2], n * 4u);
            uint64_t size;
            std::memcpy(&size, &good[at + 2 + n * 4u], 8);
            std::vector<uint8_t> data(good.begin() + ptrdiff_t(at + 10 + n * 4u),
                                      good.begin() + ptrdiff_t(at + 10 + n * 4u + size));
            at += 10 + n * 4u + size;
            if (op == e.op && !done && (e.firstWord < 0 || (n > 0 && words[0] == uint32_t(e.firstWord))))
            {
                done = true;
                if (!e.words.empty())
                    words = e.words;
                if (e.dataSize >= 0)
                    data.resize(size_t(e.dataSize));
            }
            out.push_back(uint8_t(op));
            out.push_back(uint8_t(words.size()));
            for (uint32_t w : words)
                out.insert(out.end(), reinterpret_cast<uint8_t*>(&w), reinterpret_cast<uint8_t*>(&w) + 4);
            uint64_t dataSize = data.size();
            out.insert(out.end(), reinterpret_cast<uint8_t*>(&dataSize), reinterpret_cast<uint8_t*>(&dataSize) + 8);
            out.insert(out.end(), data.begin(), data.end());
        }
        ASSERT_TRUE(done) << e.name;
        error.clear();
        std::unique_ptr<FrameReplay> replay = FrameReplay::LoadBytes(out.data(), out.size(), &error);
        if (!e.expect)
        {
            ASSERT_TRUE(replay) << e.name << ": " << error;
            EXPECT_TRUE(replay->PlayFrame(0, &error)) << e.name << ": " << error;
            continue;
        }
        EXPECT_FALSE(replay) << e.name;
        EXPECT_NE(error.find(e.expect), std::string::npos) << e.name << ": " << error;
    }

    // Trailing bytes, and a file that is not there.
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    EXPECT_FALSE(FrameReplay::LoadBytes(longer.data(), longer.size(), &error));
    EXPECT_FALSE(FrameReplay::Load(TempPath("missing.cap"), &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos);
}

} // namespace

// A frame that clears a target and then writes a few of its rows through a lock replays with the
// clear below those rows: only a content written whole leaves the target's pending clear unwritten.
TEST_F(FrameCaptureTest, RowsLockedAfterAClearKeepTheClearBelowThem)
{
    m_Dev->SetRasterThreads(1); // a frame of few tiles is otherwise drawn in bands, which leave no clears
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(m_Dev->CreateRenderTarget(kW, kH, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, 1, &target, nullptr),
              D3D_OK);
    Keep(target);
    m_Dev->SetRenderTarget(0, target);
    m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFA03010, 1.0f, 0);
    m_Dev->SetRenderTarget(0, m_Back);
    m_Dev->StretchRect(target, nullptr, m_Back, nullptr, D3DTEXF_POINT);
    m_Dev->Present(nullptr, nullptr, nullptr, nullptr);

    const std::string path = TempPath("locked.cap");
    std::string error;
    ASSERT_TRUE(Vesk::Gpu::BeginFrameCapture(m_Dev, path, 1, &error)) << error;
    m_Dev->SetRenderTarget(0, target);
    m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF2040C0, 1.0f, 0);
    m_Dev->SetRenderTarget(0, m_Back);
    const RECT rows = {0, 0, int32_t(kW), 2};
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(target->LockRect(&locked, &rows, 0), D3D_OK);
    for (int y = 0; y < 2; ++y)
        std::fill_n(reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch), kW,
                    0xFF00FF00u);
    target->UnlockRect();
    m_Dev->StretchRect(target, nullptr, m_Back, nullptr, D3DTEXF_POINT);
    m_Dev->Present(nullptr, nullptr, nullptr, nullptr);
    const std::vector<uint32_t> shown = m_Dev->PresentedFrame();
    ASSERT_EQ(shown[kW + 5], 0xFF00FF00u);
    ASSERT_EQ(shown[kW * 20 + 20], 0xFF2040C0u);

    std::unique_ptr<FrameReplay> replay = FrameReplay::Load(path, &error);
    ASSERT_TRUE(replay) << error;
    replay->Device()->SetRasterThreads(1);
    ASSERT_TRUE(replay->PlayFrame(0, &error)) << error;
    EXPECT_TRUE(replay->PresentedFrame() == shown);
    m_Dev->SetRasterThreads(0);
}
