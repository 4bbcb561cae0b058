// The blur post-process on the demo's blur programs, compiled from their HLSL: the weights, the
// constants each pass sets (read back from a recorded state block), the filter the server makes,
// and a downsampled, blurred target against a checked-in picture.
#include "Platform/gpu/tests/ReferenceImage.h"
#include "RenderSystem/BlurPostProcess.h"
#include "RenderSystem/RenderTarget.h"
#include "RenderSystem/Shaders.h"
#include "RenderSystem/Texture.h"
#include "RenderTestSupport.h"

#include <cmath>
#include <filesystem>
#include <map>
#include <vector>

using namespace RenderTest;

namespace
{

// The normalised weights of a Gaussian of sigma over k distinct taps, in double precision.
std::vector<double> Weights(double sigma, int k)
{
    // k counts the centre and one side only: k = 3 describes five taps.
    std::vector<double> w(static_cast<size_t>(k));
    double total = 0;
    for (int i = 0; i < k; ++i)
    {
        w[size_t(i)] = std::exp(-i * i / (2 * sigma * sigma));
        // Each tap but the centre occurs on both sides, so it enters the sum twice. For sigma 2.7
        // and k = 3 the raw values 1, 0.934 and 0.760 add up to 4.388, giving weights of about
        // 0.228, 0.213 and 0.173.
        total += i == 0 ? w[size_t(i)] : 2 * w[size_t(i)];
    }
    for (double& x : w)
        x /= total;
    return w;
}

// Gives each test the demo shaders and, on request, a running server. Start is left to the test so
// that shader files can be removed before the filter compiles them.
class BlurTest : public DataTest
{
protected:
    void SetUp() override
    {
        DataTest::SetUp();
        CopyDemoShaders();
    }
    // Starts the server with the quad buffer and the blur filter.
    BlurPostProcess* Start()
    {
        if (!StartServer(Mode(64, 64)))
            return nullptr;
        m_Server->CreateVertexBuffers();
        m_Server->InitPostProcessFilters();
        return static_cast<BlurPostProcess*>(m_Server->FindPostProcessFilter(BlurPostProcess::kFilterId));
    }
    void TearDown() override
    {
        // The filter's programs hold references to the server, so they go before the base class
        // tears down.
        if (m_Server != nullptr)
            m_Server->ClearPostProcessFilters();
        DataTest::TearDown();
    }
    // The vertex (kind 3) and pixel (kind 4) constants a call sets, by register.
    using Constants = std::map<uint32_t, std::array<float, 4>>;
    // Captures what the call sets by wrapping it in a state block. Results are merged into the
    // maps: a register the call leaves alone keeps its value from an earlier Record, so a test
    // that expects no constants clears the maps first.
    template <class Call> void Record(Call call, Constants& vs, Constants& ps)
    {
        ASSERT_EQ(Device()->BeginStateBlock(), D3D_OK);
        call();
        IDirect3DStateBlock9* block = nullptr;
        ASSERT_EQ(Device()->EndStateBlock(&block), D3D_OK);
        for (const auto& e : block->m_Entries)
            if (e.kind == 3)
                vs[e.state] = e.constant;
            else if (e.kind == 4)
                ps[e.state] = e.constant;
        block->Release();
    }
};

void ExpectXY(const std::array<float, 4>& c, float x, float y)
{
    EXPECT_FLOAT_EQ(c[0], x);
    EXPECT_FLOAT_EQ(c[1], y);
    EXPECT_EQ(c[2], 0.0f);
    EXPECT_EQ(c[3], 0.0f);
}

} // namespace

TEST(Blur, FiveTapWeightsRepeatTheOuterWeight)
{
    BlurPostProcess blur;
    EXPECT_EQ(blur.GetNumTaps(), 5);
    blur.ComputeWeights(2.7f);
    // Five taps have three distinct weights: the centre in a[0], and in b the order outer, inner,
    // inner, outer.
    const std::vector<double> n = Weights(2.7, 3);
    const float* a = blur.GetWeightsA();
    const float* b = blur.GetWeightsB();
    EXPECT_NEAR(a[0], n[0], 1e-6);
    EXPECT_EQ(a[1], 0.0f);
    EXPECT_EQ(a[3], 0.0f);
    EXPECT_NEAR(b[0], n[2], 1e-6);
    EXPECT_NEAR(b[1], n[1], 1e-6);
    EXPECT_EQ(b[1], b[2]);
    EXPECT_EQ(b[0], b[3]);
    EXPECT_NEAR(a[0] + 2 * (b[1] + b[0]), 1.0, 1e-6);
}

TEST_F(BlurTest, TheServerMakesTheFilterWithNineTapsAndItsProgramsHoldTheServer)
{
    BlurPostProcess* blur = Start();
    ASSERT_NE(blur, nullptr);
    EXPECT_EQ(blur->GetFilterId(), 0x424C5552u);
    EXPECT_EQ(blur->GetTypeTag(), MakeTypeTag('T', 'P', 'P', 'S'));
    EXPECT_EQ(blur->GetNumTaps(), 9);
    // Eight programs of their own (two keys of each Gaussian program).
    EXPECT_EQ(m_Server->GetRefCount(), 8);
    // Nine taps have five distinct weights; here b holds the four side weights from the nearest
    // outwards, each used twice.
    const std::vector<double> n = Weights(2.7, 5);
    const float* a = blur->GetWeightsA();
    const float* b = blur->GetWeightsB();
    EXPECT_NEAR(a[0], n[0], 1e-6);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(b[i], n[size_t(i) + 1], 1e-6) << i;
    EXPECT_NEAR(a[0] + 2 * (b[0] + b[1] + b[2] + b[3]), 1.0, 1e-6);
    EXPECT_GT(a[0], b[0]);
    for (int i = 0; i < 3; ++i)
        EXPECT_GT(b[i], b[i + 1]);
    m_Server->ClearPostProcessFilters();
    EXPECT_EQ(m_Server->GetRefCount(), 0);
}

TEST_F(BlurTest, MissingProgramsFailTheFilterOrOnlyTheirPasses)
{
    // Removed before Start, because the filter compiles its programs while the server initialises
    // it.
    std::filesystem::remove(m_Dir + "/Shaders/BlurGauss.psh");
    std::filesystem::remove(m_Dir + "/Shaders/BlurGauss.vsh");
    LogLines log;
    BlurPostProcess* blur = Start();
    ASSERT_NE(blur, nullptr);
    EXPECT_TRUE(log.Has("WARNING: Failed to compile gauss pixel shader <ps:BlurGauss.psh,0>.."));
    EXPECT_TRUE(log.Has("WARNING: Failed to compile gauss vertex shader <vs:BlurGauss.vsh,1>.."));
    // Without its programs a Gaussian pass draws nothing.
    Gpu::ResetDeviceCallCounts();
    RenderTarget rt;
    ASSERT_TRUE(rt.Create(16, 16, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN, 0, 0));
    blur->GaussPass(BlurPostProcess::BLUR_HORIZONTAL, rt.GetColorTexture(), true, nullptr);
    EXPECT_EQ(Calls(DeviceCall::DrawIndexedPrimitive), 0u);
    m_Server->ClearPostProcessFilters();

    // This program is required, so without it no filter is registered. The log is emptied next to
    // prove that the warning belongs to the second attempt.
    std::filesystem::remove(m_Dir + "/Shaders/PostProcessBlur.psh");
    log.lines.clear();
    m_Server->InitPostProcessFilters();
    EXPECT_TRUE(log.Has("WARNING: Failed to initialize blur post process interface")) << log.All();
    EXPECT_EQ(m_Server->FindPostProcessFilter(BlurPostProcess::kFilterId), nullptr);
}

TEST_F(BlurTest, GaussianPassesSetTheirConstantsOnlyWhenAsked)
{
    BlurPostProcess* blur = Start();
    ASSERT_NE(blur, nullptr);
    // The two targets share no dimension, so each constant shows which size it came from.
    RenderTarget source, target;
    ASSERT_TRUE(source.Create(32, 16, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN, 0, 0));
    ASSERT_TRUE(target.Create(8, 4, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN, 0, 0));
    m_Server->SetRenderTarget(&target, true);
    Constants vs, ps;
    Record([&] { blur->GaussPass(BlurPostProcess::BLUR_VERTICAL, source.GetColorTexture(), true, nullptr); },
           vs, ps);
    ASSERT_EQ(vs.count(0), 1u);
    // x and y follow the target: in clip space its 8 columns span 2 units, so 1/8 is half a pixel
    // across, and 1/4 is half of one of its 4 rows. z and w are the size of one source texel.
    EXPECT_FLOAT_EQ(vs[0][0], -1.0f / 8);
    EXPECT_FLOAT_EQ(vs[0][1], 1.0f / 4);
    EXPECT_FLOAT_EQ(vs[0][2], 1.0f / 32);
    EXPECT_FLOAT_EQ(vs[0][3], 1.0f / 16);
    ASSERT_EQ(ps.size(), 2u);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(ps[0][size_t(i)], blur->GetWeightsA()[i]);
        EXPECT_EQ(ps[1][size_t(i)], blur->GetWeightsB()[i]);
    }
    // Cleared because Record merges: leftovers of the first pass would fail the empty checks
    // below.
    vs.clear();
    ps.clear();
    Record([&]
           { blur->GaussPass(BlurPostProcess::BLUR_HORIZONTAL, source.GetColorTexture(), false, nullptr); },
           vs, ps);
    EXPECT_TRUE(vs.empty());
    EXPECT_TRUE(ps.empty());
    // Against the back buffer the target sizes are the back buffer's.
    m_Server->SetRenderTarget(nullptr, false);
    Record([&] { blur->Downsample4x(source.GetColorTexture()); }, vs, ps);
    EXPECT_FLOAT_EQ(vs[0][0], -1.0f / 64);
    EXPECT_FLOAT_EQ(vs[0][3], 1.0f / 16);

    EXPECT_FATAL(blur->GaussPass(2, source.GetColorTexture(), true, nullptr),
                 "type == BLUR_HORIZONTAL || type == BLUR_VERTICAL");
    TextureRT empty;
    EXPECT_FATAL(blur->GaussPass(BlurPostProcess::BLUR_HORIZONTAL, &empty, true, nullptr),
                 "pTexture->GetTextureWidth() > 0 && pTexture->GetTextureHeight() > 0");
    EXPECT_FATAL(blur->Downsample4x(&empty),
                 "pSource->GetTextureWidth() > 0 && pSource->GetTextureHeight() > 0");
}

TEST_F(BlurTest, OffsetPassesSampleTheirPatterns)
{
    BlurPostProcess* blur = Start();
    ASSERT_NE(blur, nullptr);
    RenderTarget source;
    ASSERT_TRUE(source.Create(32, 16, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN, 0, 0));
    Texture* t = source.GetColorTexture();
    // The size passed in differs from the 32 by 16 texture, which shows that the offsets follow
    // the arguments. Half a texel is 0.0125 by 0.025 and the scaled step 0.01875 by 0.0375, so the
    // first diagonal offset is (-0.00625, -0.0125).
    const float w = 40, h = 20, s = 0.75f, hx = 0.5f / w, hy = 0.5f / h;
    blur->SetOffsetParams(s, false);
    Constants vs, ps;
    Record([&] { blur->DrawOffsets(t, w, h); }, vs, ps);
    ASSERT_EQ(vs.size(), 4u);
    ExpectXY(vs[0], hx - s / w, hy - s / h);
    ExpectXY(vs[1], hx - s / w, hy + s / h);
    ExpectXY(vs[2], hx + s / w, hy + s / h);
    ExpectXY(vs[3], hx + s / w, hy - s / h);
    blur->m_OffsetType = BlurPostProcess::OFFSETS_HORIZONTAL;
    Record([&] { blur->DrawOffsets(t, w, h); }, vs, ps);
    // In a line the outer taps lie two steps away: 2 * 0.75 / 40 = 0.0375 to either side of the
    // half texel.
    ExpectXY(vs[1], hx - 2 * s / w, hy);
    ExpectXY(vs[3], hx + 2 * s / w, hy);
    blur->m_OffsetType = BlurPostProcess::OFFSETS_VERTICAL;
    Record([&] { blur->DrawOffsets(t, w, h); }, vs, ps);
    ExpectXY(vs[0], hx, hy - s / h);
    ExpectXY(vs[3], hx, hy + 2 * s / h);
    blur->m_OffsetType = BlurPostProcess::OFFSETS_DIAGONAL;
    // Only stages 0 to 3 sample the texture.
    EXPECT_EQ(m_Server->GetStageTexture(3), t->GetTexture());
    EXPECT_EQ(m_Server->GetStageTexture(4), nullptr);
    // Diagonal and rotated: the three directions around the centre, shifted by the half texel.
    blur->SetOffsetParams(s, true);
    Record([&] { blur->DrawOffsets(t, w, h); }, vs, ps);
    ASSERT_EQ(vs.size(), 4u);
    // The directions are 120 degrees apart, taken as (sin, -cos), and one texel long: the scale s
    // does not enter. Register 3 lies at 240 degrees, about (-0.866, +0.5) texels from the centre.
    ExpectXY(vs[0], hx, hy);
    ExpectXY(vs[1], hx, hy - 1 / h);
    ExpectXY(vs[3], hx + std::sin(4 * 3.14159265f / 3) / w, hy - std::cos(4 * 3.14159265f / 3) / h);
    blur->SetOffsetParams(s, false);

    Record([&] { blur->Process(t, w, h); }, vs, ps);
    // Process leaves out the half texel that DrawOffsets adds, so the pattern is centred on zero.
    ExpectXY(vs[0], -s / w, -s / h);
    ExpectXY(vs[2], s / w, s / h);
    blur->SetOffsetParams(s, true);
    Record([&] { blur->Process(t, w, h); }, vs, ps);
    ExpectXY(vs[0], 0, 0);
    ExpectXY(vs[1], 0, -1 / h);
    ExpectXY(vs[2], std::sin(2 * 3.14159265f / 3) / w, -std::cos(2 * 3.14159265f / 3) / h);
    // Process binds the offset programs (through BeginOffsets).
    VertexShader* offsets = m_Server->GetVertexShader("vs:PostProcessOffsets.vsh");
    PixelShader* blurPs = m_Server->GetPixelShader("ps:PostProcessBlur.psh");
    ASSERT_TRUE(offsets != nullptr && blurPs != nullptr);
    EXPECT_EQ(m_Server->GetCurrentVertexShader(), offsets->GetShader());
    EXPECT_EQ(m_Server->GetCurrentPixelShader(), blurPs->GetShader());
    offsets->Release();
    blurPs->Release();
    // Process leaves the stages wrapping again; BeginGauss clamps stage 0 only.
    uint32_t mode = 0;
    Device()->GetSamplerState(3, D3DSAMP_ADDRESSU, &mode);
    EXPECT_EQ(mode, uint32_t(D3DTADDRESS_WRAP));
    blur->BeginGauss();
    Device()->GetSamplerState(0, D3DSAMP_ADDRESSV, &mode);
    EXPECT_EQ(mode, uint32_t(D3DTADDRESS_CLAMP));
    Device()->GetSamplerState(1, D3DSAMP_ADDRESSV, &mode);
    EXPECT_EQ(mode, uint32_t(D3DTADDRESS_WRAP));
    blur->EndGauss();
    Device()->GetSamplerState(0, D3DSAMP_ADDRESSV, &mode);
    EXPECT_EQ(mode, uint32_t(D3DTADDRESS_WRAP));
}

TEST_F(BlurTest, ADownsampledTargetBlursLikeItsPicture)
{
    BlurPostProcess* blur = Start();
    ASSERT_NE(blur, nullptr);
    // Neither winding nor depth may keep the quads from being drawn.
    Device()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_Server->SetZEnable(false);
    RenderTarget scene, small, pass;
    ASSERT_TRUE(scene.Create(128, 128, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN, 0, 0));
    ASSERT_TRUE(small.Create(32, 32, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN, 0, 0));
    ASSERT_TRUE(pass.Create(32, 32, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN, 0, 0));
    Frame(
        [&]
        {
            // The scene: a dark frame with a white square, a red bar and a thin green line.
            m_Server->SetRenderTarget(&scene, true);
            Device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF101020u, 1.0f, 0);
            // The edges are multiples of 4, so each shape covers whole texels after downsampling:
            // the square runs from 6 to 16 on both axes and the line is one row, y = 24.
            const RECT square = {24, 24, 64, 64}, bar = {80, 16, 96, 112}, line = {8, 96, 120, 100};
            Device()->Clear(1, &square, D3DCLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0);
            Device()->Clear(1, &bar, D3DCLEAR_TARGET, 0xFFE02010u, 1.0f, 0);
            Device()->Clear(1, &line, D3DCLEAR_TARGET, 0xFF20F040u, 1.0f, 0);
            // A quarter of its size, then blurred across and down.
            m_Server->SetRenderTarget(&small, true);
            blur->Downsample4x(scene.GetColorTexture());
            blur->BeginGauss();
            // The passes go from small to pass and back, as a texture must not be read while it is
            // the render target.
            m_Server->SetRenderTarget(&pass, true);
            blur->GaussPass(BlurPostProcess::BLUR_HORIZONTAL, small.GetColorTexture(), true, nullptr);
            m_Server->SetRenderTarget(&small, true);
            // No constants are needed again: both passes have a 32 by 32 source and target, and
            // the weights are the same.
            blur->GaussPass(BlurPostProcess::BLUR_VERTICAL, pass.GetColorTexture(), false, nullptr);
            blur->EndGauss();
            m_Server->SetRenderTarget(nullptr, false);
        });
    IDirect3DSurface9* result = small.GetRenderSurface();
    std::vector<uint32_t> pixels(32 * 32);
    // Copied row by row, since the surface pitch may exceed the 128 bytes of a row.
    for (uint32_t y = 0; y < 32; ++y)
        std::memcpy(&pixels[y * 32], result->Bits() + size_t(y) * uint32_t(result->Pitch()), 32 * 4);
    GpuTest::ExpectFrameMatchesReferenceIn("src/RenderSystem/tests/data", "blur", pixels, 32, 32);
    // The square's middle stays nearly white; the blur spreads it a few texels outside.
    auto red = [&](uint32_t x, uint32_t y) { return (pixels[y * 32 + x] >> 16) & 0xFF; };
    // Texel 11 is the middle of the square's span from 6 to 16; 17 lies just outside its right
    // edge, where white and background mix. (30, 2) is away from the shapes and stays near the
    // background's red of 0x10.
    EXPECT_GT(red(11, 11), 0xE0u);
    EXPECT_GT(red(17, 11), 0x20u);
    EXPECT_LT(red(17, 11), 0xC0u);
    EXPECT_LT(red(30, 2), 0x20u);
}
