// The world's post effects on the headless device with the data builder's programs: what each
// pass copies, binds and draws, where it declines (missing targets, programs or copies), the
// colour table's smoothing and cross-fade worked by hand, the motion blur's history and weight,
// and the pixels of the luminance filter and the radial blur.
#include <gtest/gtest.h>

#include <string>

#include "Platform/gpu/DeviceTestHooks.h"
#include "RenderSystem/RenderTarget.h"
#include "RenderSystem/Shaders.h"
#include "RenderSystem/Texture.h"
#include "RenderSystem/tests/RenderTestSupport.h"
#include "TerrainWorld/tests/PostEffectsFixture.h"
#include "TerrainWorld/TWorldCreator.h"
#include "TerrainWorld/TWorldRenderVars.h"
#include "TerrainWorld/TerrainWorld.h"
#include "Visibility/Camera.h"

namespace
{

using namespace Vesk;
using Gpu::DeviceCall;
using RenderTest::LogLines;

// Sets a variable for one test and gives its value back after.
class ScopedBool
{
public:
    // The old value is read in the initialiser list, before the body sets the new one. The
    // destructor gives it back even when a failed ASSERT leaves the test early.
    ScopedBool(ConVar& var, bool value) : m_Var(var), m_Old(var.GetBool()) { var.SetBool(value); }
    ~ScopedBool() { m_Var.SetBool(m_Old); }

private:
    ConVar& m_Var;
    bool m_Old;
};

class PostEffectsTest : public test::PostEffectsServerTest
{
protected:
    // The shader folder is made once for all tests of the suite and removed after the last, hence
    // the static s_Dir.
    static void SetUpTestSuite() { s_Dir = test::MakeDemoShaderFolder("post_effects"); }
    static void TearDownTestSuite() { test::RemoveFolder(s_Dir); }
    void SetUp() override
    {
        PostEffectsServerTest::SetUp();
        // Plain copies of the pointers in m_Targets, which saves the tests the longer names;
        // nothing is added to their reference counts here.
        m_Post = m_Targets.Post;
        m_Bloom[0] = m_Targets.Bloom[0];
        m_Bloom[1] = m_Targets.Bloom[1];
        m_Simple = m_Targets.Simple;
    }
    // Both kinds of draw call are added up, so a count does not depend on which of them a pass
    // uses for its quad.
    static uint32_t Draws()
    {
        return Gpu::GetDeviceCallCount(DeviceCall::DrawPrimitive) +
               Gpu::GetDeviceCallCount(DeviceCall::DrawIndexedPrimitive);
    }
    static uint32_t Copies() { return Gpu::GetDeviceCallCount(DeviceCall::StretchRect); }
    uint32_t State(D3DRENDERSTATETYPE s) const
    {
        uint32_t v = 0;
        Device()->GetRenderState(s, &v);
        return v;
    }
    uint32_t Sampler(uint32_t stage, D3DSAMPLERSTATETYPE s) const
    {
        uint32_t v = 0;
        Device()->GetSamplerState(stage, s, &v);
        return v;
    }
    // A null program never counts as bound. Without that test, a missing program could pass for
    // bound whenever the device has no pixel shader set.
    bool Bound(PixelShader* ps) const { return ps != nullptr && m_Server->GetCurrentPixelShader() == ps->GetShader(); }
    bool OnStage(uint32_t stage, RenderTarget* t) const
    {
        return m_Server->GetStageTexture(stage) == t->GetColorTexture()->GetTexture();
    }
    // The back buffer cleared to a colour, the passes, and the presented pixel at the centre.
    template <class Draw> uint32_t CentrePixel(uint32_t clear, Draw draw)
    {
        Device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear, 1.0f, 0);
        return PixelAt(m_Server->GetWidth() / 2, m_Server->GetHeight() / 2, draw);
    }
    // The passes over the back buffer as it is, and the presented pixel at (x, y).
    template <class Draw> uint32_t PixelAt(uint32_t x, uint32_t y, Draw draw)
    {
        // The image can be read only once it is presented, so the frame is ended, presented and a
        // new one begun, which leaves the test inside an open frame as before. A position outside
        // the image gives 0.
        draw();
        m_Server->EndFrame();
        m_Server->Present(nullptr);
        m_Server->BeginFrame();
        const auto& frame = Device()->PresentedFrame();
        const uint32_t w = Device()->PresentedWidth();
        return y * w + x < frame.size() ? frame[y * w + x] : 0u;
    }
    // For an ARGB pixel, shift 16 is red, 8 green and 0 blue.
    static int32_t Channel(uint32_t argb, int32_t shift) { return int32_t((argb >> shift) & 0xFF); }

    static inline std::string s_Dir;
    RenderTarget* m_Post = nullptr;
    RenderTarget* m_Bloom[2] = {};
    RenderTarget* m_Simple = nullptr;
};

TEST_F(PostEffectsTest, TheDataBuildersPostProgramsAllCompile)
{
    // The fixture has already created the programs from the suite's folder; a null here means that
    // one was not found or did not compile.
    const TWorldGlobals& g = g_TWorldGlobals;
    EXPECT_NE(g.RadialBlurPShader, nullptr);
    EXPECT_NE(g.RadialBlurVShader, nullptr);
    EXPECT_NE(g.LuminanceShader, nullptr);
    EXPECT_NE(g_MotionBlurShader, nullptr);
    EXPECT_NE(g_BloomColorShader, nullptr);
    EXPECT_NE(g.SSAOBlurShader, nullptr);
    for (int32_t i = 0; i < NUM_TABLE_FILTER_KEYS; ++i)
    {
        EXPECT_NE(g.TableFilterShaders[i], nullptr) << i;
        EXPECT_NE(g.TableFilterLerpShaders[i], nullptr) << i;
    }
    // The world must have picked up the very targets of the fixture, since the tests below look
    // for them on the texture stages.
    EXPECT_EQ(m_World->m_PostSceneTarget, m_Post);
    EXPECT_EQ(m_World->m_BloomTargets[1], m_Bloom[1]);
}

// ---- Glow ------------------------------------------------------------------------------------

TEST_F(PostEffectsTest, GlowBlursAnUnfilteredCopyIntoTheFirstBloomTargetAndComposites)
{
    Gpu::ResetDeviceCallCounts();
    ASSERT_TRUE(m_World->RenderGlow());
    EXPECT_EQ(Copies(), 1u) << "one unfiltered copy";
    EXPECT_EQ(Draws(), 3u) << "down-sample, horizontal, vertical";
    // A null render target stands for the back buffer.
    EXPECT_EQ(m_Server->GetCurrentRenderTarget(), nullptr) << "the back buffer again";
    EXPECT_EQ(State(D3DRS_ZENABLE), 0u);

    // The plain glow is added by its alpha.
    bool dirty = false;
    // The flag passes between the post effects. True says that the shared post states are in
    // place, and false makes the next pass set them again. The plain glow leaves it true and the
    // tinted glow leaves it false.
    m_World->CompositeGlow(&dirty);
    EXPECT_TRUE(dirty);
    EXPECT_TRUE(Bound(m_World->m_SimpleTexturePShader));
    EXPECT_TRUE(OnStage(0, m_Bloom[0]));
    EXPECT_EQ(State(D3DRS_ALPHABLENDENABLE), 1u);
    // Adding needs another destination factor, which must not stay behind for whatever blends
    // next.
    EXPECT_EQ(State(D3DRS_DESTBLEND), uint32_t(D3DBLEND_INVSRCALPHA)) << "given back after the draw";
    EXPECT_EQ(State(D3DRS_ALPHATESTENABLE), 0u);
    EXPECT_EQ(Sampler(0, D3DSAMP_ADDRESSU), uint32_t(D3DTADDRESS_WRAP));

    // With a tint the glow and a copy of the frame are mixed by the tinted program.
    m_World->m_Params[16] = TWorldFloat4{1.0f, 0.5f, 0.0f, 0.5f};
    dirty = false;
    // The counters have been running since the reset at the top, so the tinted glow's own copy is
    // found as a difference.
    const uint32_t copies = Copies();
    m_World->CompositeGlow(&dirty);
    EXPECT_FALSE(dirty);
    EXPECT_EQ(Copies(), copies + 1);
    EXPECT_TRUE(Bound(m_World->m_BloomColorPShader));
    // The tinted program replaces the frame instead of blending over it, so it reads the frame
    // from a copy on stage 1 with the glow on stage 0.
    EXPECT_TRUE(OnStage(1, m_Post));
    EXPECT_EQ(Sampler(1, D3DSAMP_MINFILTER), uint32_t(D3DTEXF_LINEAR)) << "point only for the draw";

    // A tint of strength 0.01 is no tint: the plain glow is added.
    m_World->m_Params[16].w = 0.01f;
    dirty = false;
    m_World->CompositeGlow(&dirty);
    EXPECT_TRUE(dirty);
    EXPECT_TRUE(Bound(m_World->m_SimpleTexturePShader));
    m_World->m_Params[16] = TWorldFloat4{0.0f, 0.0f, 1.0f, 0.0f};
}

TEST_F(PostEffectsTest, GlowDeclines)
{
    // A failed copy switches glow off; a missing target only skips it.
    ScopedBool glow(r_glow, true);
    // One failure is enough: the glow makes a single copy and does not try again.
    Gpu::FailNextDeviceCall(DeviceCall::StretchRect, E_FAIL);
    EXPECT_FALSE(m_World->RenderGlow());
    EXPECT_FALSE(r_glow.GetBool());

    // The failed copy has just switched the variable off, and the cases below need it on to reach
    // the checks of the targets.
    r_glow.SetBool(true);
    RenderTarget* bloom = m_World->m_BloomTargets[0];
    m_World->m_BloomTargets[0] = nullptr;
    Gpu::ResetDeviceCallCounts();
    EXPECT_FALSE(m_World->RenderGlow());
    bool dirty = false;
    // The composite checks the target for itself, so calling it after a declined glow neither
    // copies nor draws, and the flag stays as it was.
    m_World->CompositeGlow(&dirty);
    EXPECT_EQ(Copies() + Draws(), 0u);
    EXPECT_FALSE(dirty);
    m_World->m_BloomTargets[0] = bloom;

    RenderTarget* post = m_World->m_PostSceneTarget;
    m_World->m_PostSceneTarget = nullptr;
    EXPECT_FALSE(m_World->RenderGlow()) << "no post-scene target";
    // Counted since the reset above, so this covers both missing targets.
    EXPECT_EQ(Copies(), 0u);
    m_World->m_PostSceneTarget = post;
    EXPECT_TRUE(r_glow.GetBool());
}

TEST_F(PostEffectsTest, TheTintedGlowAddsTheGlowInTheTintByItsStrength)
{
    // The bloom target is filled with white by hand, which makes the glow a known 1.0 and leaves
    // the blur out of the sum.
    m_Server->SetRenderTarget(m_Bloom[0], true);
    Device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0);
    m_Server->SetRenderTarget(nullptr, false);
    m_World->m_Params[16] = TWorldFloat4{1.0f, 0.5f, 0.0f, 0.5f};
    Device()->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    const uint32_t pixel = CentrePixel(0xFF000000u, [&] {
        bool dirty = false;
        m_World->CompositeGlow(&dirty);
    });
    // White glow x tint x strength over black: red 1 x 0.5 x 255 = 127.5, green 0.5 x 0.5 x 255 =
    // 63.75, blue 0.
    EXPECT_NEAR(Channel(pixel, 16), 128, 3);
    EXPECT_NEAR(Channel(pixel, 8), 64, 3);
    EXPECT_NEAR(Channel(pixel, 0), 0, 3);
}

// ---- Colour table ----------------------------------------------------------------------------

class TableFilterTest : public PostEffectsTest
{
protected:
    void SetUp() override
    {
        PostEffectsTest::SetUp();
        // Stamp 1 would take a new table at once. The tests that want this set the stamp to 1
        // themselves and then go back to 10.
        m_World->m_RenderStamp = 10; // past the level's first frames
    }
    // Returns whether the filter drew. Each call begins with the flag false, so the post states
    // are set afresh.
    bool Filter(Texture* table, float weight, float step, bool glowReady = false)
    {
        bool dirty = false;
        return m_World->RenderTableFilter(table, weight, &dirty, step, glowReady);
    }
    // Empty tables do here, since only their identity and reference counts are looked at. The
    // fixture owns them without a counted reference, so 1 is the world's hold and 0 means that the
    // world has let go.
    TextureVolume m_A, m_B;
};

TEST_F(TableFilterTest, TheWeightFadesOutInHalfASecondAndRisesAtTwoPerSecond)
{
    ASSERT_TRUE(Filter(&m_A, 1.0f, 1000.0f)); // A at once (see the next test), at full weight
    // Steps of 1/8 s: the weight moves by 1/4.
    for (float w : {0.75f, 0.5f, 0.25f})
    {
        // 2 per second x 0.125 s = 0.25. Steps and weights are exact binary fractions, which is
        // why they can be compared without a tolerance.
        EXPECT_TRUE(Filter(&m_A, 0.0f, 0.125f));
        EXPECT_EQ(m_World->m_TableSmoothedWeight, w);
        EXPECT_TRUE(Bound(g_TWorldGlobals.TableFilterShaders[1])) << "a partial weight: variant 1";
    }
    Gpu::ResetDeviceCallCounts();
    // At weight 0 the filter returns before the copy, so a table faded out costs no device calls.
    EXPECT_FALSE(Filter(&m_A, 0.0f, 0.125f)) << "0.5 s: faded out";
    EXPECT_EQ(m_World->m_TableSmoothedWeight, 0.0f);
    EXPECT_EQ(Copies() + Draws(), 0u);
    // The weight rises from 0 to 0.25. The next step would reach 0.5, past the 0.4 asked for, and
    // is cut to 0.4.
    EXPECT_TRUE(Filter(&m_A, 0.4f, 0.125f));
    EXPECT_EQ(m_World->m_TableSmoothedWeight, 0.25f);
    EXPECT_TRUE(Filter(&m_A, 0.4f, 0.125f));
    EXPECT_EQ(m_World->m_TableSmoothedWeight, 0.4f) << "taken when the step would pass it";
}

TEST_F(TableFilterTest, AtTheStartOfALevelTheTableIsTakenWithoutAFade)
{
    m_World->m_RenderStamp = 1;
    ASSERT_TRUE(Filter(&m_A, 1.0f, 1000.0f));
    EXPECT_EQ(m_World->m_TablePostTexture, &m_A);
    EXPECT_EQ(m_World->m_TablePostTextureDest, nullptr);
    EXPECT_FALSE(m_World->m_TablePostCrossFading);
    // Exactly one reference: taking the table straight away must not leave a second one from the
    // destination's slot.
    EXPECT_EQ(m_A.GetRef(), 1);
    EXPECT_TRUE(Bound(g_TWorldGlobals.TableFilterShaders[0]));

    // From the second frame on even a long step starts a fade.
    m_World->m_RenderStamp = 2;
    TextureVolume c;
    // The call that starts a fade does not advance it, however long the step; the second long step
    // then ends it.
    ASSERT_TRUE(Filter(&c, 1.0f, 1000.0f));
    EXPECT_TRUE(m_World->m_TablePostCrossFading);
    EXPECT_EQ(m_World->m_TablePostTexture, &m_A);
    ASSERT_TRUE(Filter(&c, 1.0f, 1000.0f));
    ASSERT_EQ(m_World->m_TablePostTexture, &c);
    // Back to stamp 1 so that A replaces c at once. The world has to drop c before this local is
    // destroyed at the end of the test.
    m_World->m_RenderStamp = 1;
    ASSERT_TRUE(Filter(&m_A, 1.0f, 1000.0f));
    ASSERT_EQ(m_World->m_TablePostTexture, &m_A);
    EXPECT_EQ(c.GetRef(), 0);

    // Later, a new table fades in over half a second.
    m_World->m_RenderStamp = 10;
    ASSERT_TRUE(Filter(&m_B, 1.0f, 0.1f));
    EXPECT_TRUE(m_World->m_TablePostCrossFading);
    // The fade is the share of the old table and runs from 1 down to 0.
    EXPECT_EQ(m_World->m_TablePostFade, 1.0f);
    EXPECT_EQ(m_B.GetRef(), 1) << "the destination is held";
    // A fade uses the programs that read two tables, with the same numbering for weight and glow
    // as the others.
    EXPECT_TRUE(Bound(g_TWorldGlobals.TableFilterLerpShaders[0]));
    EXPECT_EQ(Sampler(2, D3DSAMP_ADDRESSW), uint32_t(D3DTADDRESS_WRAP)) << "the second table's stage";

    // The single-table draw leaves stage 2 alone.
    for (int32_t i = 0; i < 5; ++i)
        ASSERT_TRUE(Filter(&m_B, 1.0f, 0.125f));
    // Five steps of 0.25 take the fade from 1 to -0.25. Four would stop at 0, where it is still
    // running.
    ASSERT_FALSE(m_World->m_TablePostCrossFading);
    // A deliberately different value: if the single-table draw touched stage 2, the clamp would
    // not survive.
    Device()->SetSamplerState(2, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
    ASSERT_TRUE(Filter(&m_B, 1.0f, 0.125f));
    EXPECT_EQ(Sampler(2, D3DSAMP_ADDRESSW), uint32_t(D3DTADDRESS_CLAMP));
}

TEST_F(TableFilterTest, ACrossFadeEndsOnTheNewTableAndReversesFromWhereItGot)
{
    m_World->m_RenderStamp = 1;
    ASSERT_TRUE(Filter(&m_A, 1.0f, 1000.0f));
    m_World->m_RenderStamp = 10;
    // Steps of 1/8 s: the fade moves by 1/4.
    ASSERT_TRUE(Filter(&m_B, 1.0f, 0.125f)); // fade 1
    ASSERT_TRUE(Filter(&m_B, 1.0f, 0.125f)); // 0.75
    ASSERT_TRUE(Filter(&m_B, 1.0f, 0.125f)); // 0.5
    EXPECT_EQ(m_World->m_TablePostFade, 0.5f);

    // Back to A: the fade steps to 0.25 and turns: 1 - 0.25 = 0.75 left toward A.
    ASSERT_TRUE(Filter(&m_A, 1.0f, 0.125f));
    // The picture does not jump at the turn. At 0.25 the mix is a quarter A and three quarters B;
    // with the two swapped, 0.75 of the new source B is the same mix.
    EXPECT_EQ(m_World->m_TablePostTexture, &m_B);
    EXPECT_EQ(m_World->m_TablePostTextureDest, &m_A);
    EXPECT_EQ(m_World->m_TablePostFade, 0.75f);
    for (int32_t i = 0; i < 3; ++i)
        ASSERT_TRUE(Filter(&m_A, 1.0f, 0.125f)); // 0.5, 0.25, 0
    EXPECT_TRUE(m_World->m_TablePostCrossFading) << "0 is not below 0 yet";
    ASSERT_TRUE(Filter(&m_A, 1.0f, 0.125f));
    EXPECT_FALSE(m_World->m_TablePostCrossFading);
    EXPECT_EQ(m_World->m_TablePostTexture, &m_A);
    EXPECT_EQ(m_World->m_TablePostTextureDest, nullptr);
    // The world must hold A once, although A has been source, then destination, then source again.
    EXPECT_EQ(m_A.GetRef(), 1);
    EXPECT_EQ(m_B.GetRef(), 0) << "the table faded away is released";
    EXPECT_TRUE(Bound(g_TWorldGlobals.TableFilterShaders[0]));

    // A third table asked for during a fade waits for it: the fade neither turns nor restarts.
    TextureVolume c;
    ASSERT_TRUE(Filter(&m_B, 1.0f, 0.125f)); // from A to B: fade 1
    // The fade toward B goes on and steps to 0.75; c is not remembered and has to be asked for
    // again each frame.
    ASSERT_TRUE(Filter(&c, 1.0f, 0.125f));
    EXPECT_EQ(m_World->m_TablePostTexture, &m_A);
    EXPECT_EQ(m_World->m_TablePostTextureDest, &m_B);
    EXPECT_EQ(m_World->m_TablePostFade, 0.75f);
    for (int32_t i = 0; i < 4; ++i)
        ASSERT_TRUE(Filter(&c, 1.0f, 0.125f));
    EXPECT_EQ(m_World->m_TablePostTexture, &m_B) << "the fade ended on B";
    // The last step passes 0 and the fade is set to exactly 0. The call that ends one fade does
    // not start the next, so C waits for one more.
    EXPECT_EQ(m_World->m_TablePostFade, 0.0f);
    ASSERT_TRUE(Filter(&c, 1.0f, 0.125f));
    EXPECT_EQ(m_World->m_TablePostTextureDest, &c) << "then C's fade starts";
    for (int32_t i = 0; i < 5; ++i)
        ASSERT_TRUE(Filter(&m_A, 1.0f, 1000.0f)); // back to A at once, releasing B and C
    // Three of the five calls do the work: the first ends the fade on C, the second starts the one
    // to A and the third ends it.
    ASSERT_EQ(m_World->m_TablePostTexture, &m_A);
    EXPECT_EQ(c.GetRef(), 0);
    EXPECT_EQ(m_B.GetRef(), 0);

    // Fading out to no table scales the weight by the fade.
    ASSERT_TRUE(Filter(nullptr, 1.0f, 0.125f));
    ASSERT_TRUE(Filter(nullptr, 1.0f, 0.125f)); // fade 0.75: weight 0.75
    // With no second table there is nothing to mix, so the single-table program is used, in the
    // variant for a partial weight.
    EXPECT_TRUE(Bound(g_TWorldGlobals.TableFilterShaders[1]));
}

TEST_F(TableFilterTest, VariantsFollowWeightGlowAndTint)
{
    m_World->m_RenderStamp = 1;
    ASSERT_TRUE(Filter(&m_A, 1.0f, 1000.0f));
    m_World->m_RenderStamp = 10;
    const struct
    {
        // A weight below 1 adds 1 to the variant, a ready glow adds 2, and a tint adds 2 more but
        // only together with the glow. Weight 0.5 with glow and tint is 1 + 2 + 2 = 5; a tint
        // alone stays at 0.
        float weight;
        bool glow;
        float tint;
        int32_t variant;
    } cases[] = {{1.0f, false, 0.0f, 0}, {0.5f, false, 0.0f, 1}, {1.0f, true, 0.0f, 2},
                 {0.5f, true, 0.0f, 3},  {1.0f, true, 1.0f, 4},  {0.5f, true, 1.0f, 5},
                 {1.0f, false, 1.0f, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.variant);
        // Set directly to the weight asked for, so the smoothing has nothing to move and the row's
        // variant shows at once.
        m_World->m_TableSmoothedWeight = c.weight;
        m_World->m_Params[16].w = c.tint;
        ASSERT_TRUE(Filter(&m_A, c.weight, 0.1f, c.glow));
        EXPECT_TRUE(Bound(g_TWorldGlobals.TableFilterShaders[c.variant]));
        EXPECT_EQ(m_Server->GetStageTexture(3) == m_Bloom[0]->GetColorTexture()->GetTexture(), c.glow);
        // Stage 3 is emptied so that the glow texture of this row is not taken for the next row's.
        m_Server->SetTexture(3, nullptr);
    }
    EXPECT_EQ(Sampler(0, D3DSAMP_MINFILTER), uint32_t(D3DTEXF_LINEAR)) << "stage 0 linear again";
}

TEST_F(TableFilterTest, TheOverrideTakesItsOwnWeightOverTheWorldsTable)
{
    m_World->m_RenderStamp = 1;
    ASSERT_TRUE(Filter(&m_A, 1.0f, 1000.0f));
    m_World->m_RenderStamp = 10;
    TextureVolume over;
    // Pointer parameter 4 is the override table and 5 its weight. The world's own table goes on
    // being passed to Filter as before.
    ASSERT_TRUE(m_World->SetParamPointer(4, &over));
    const float half = 0.5f;
    ASSERT_TRUE(m_World->SetParamPointer(5, &half));
    ASSERT_TRUE(Filter(&m_A, 1.0f, 0.1f));
    // At half weight the override is mixed with the world's table, so two tables are read; at full
    // weight nothing of the other is left and the single-table program is enough.
    EXPECT_TRUE(Bound(g_TWorldGlobals.TableFilterLerpShaders[0])) << "variant 1 - 1, mixed with the world's table";
    const float full = 1.0f;
    ASSERT_TRUE(m_World->SetParamPointer(5, &full));
    ASSERT_TRUE(Filter(&m_A, 1.0f, 0.1f));
    EXPECT_TRUE(Bound(g_TWorldGlobals.TableFilterShaders[0]));
    // The override is its own: the world's table is not replaced by it.
    EXPECT_EQ(m_World->m_TablePostTexture, &m_A);
    // Clearing the parameter gives up the world's reference, which must happen before the local
    // table is destroyed.
    ASSERT_TRUE(m_World->SetParamPointer(4, nullptr));
    EXPECT_EQ(over.GetRef(), 0);
}

TEST_F(TableFilterTest, Declines)
{
    {
        ScopedBool off(r_tablefilter, false);
        EXPECT_FALSE(Filter(&m_A, 1.0f, 0.1f));
    }
    PixelShader* first = g_TWorldGlobals.TableFilterShaders[0];
    g_TWorldGlobals.TableFilterShaders[0] = nullptr;
    EXPECT_FALSE(Filter(&m_A, 1.0f, 0.1f)) << "variant 0 missing";
    // Put back at once, because the remaining cases must be declined for their own reasons and not
    // for a missing program.
    g_TWorldGlobals.TableFilterShaders[0] = first;
    EXPECT_FALSE(Filter(nullptr, 1.0f, 0.1f)) << "no table";
    // The filter tries its copy a second time, so both attempts have to fail before it declines.
    Gpu::FailNextDeviceCall(DeviceCall::StretchRect, E_FAIL);
    Gpu::FailNextDeviceCall(DeviceCall::StretchRect, E_FAIL);
    // The table is taken at once, so the call gets as far as the copies.
    m_World->m_RenderStamp = 1;
    EXPECT_FALSE(Filter(&m_A, 1.0f, 1000.0f)) << "both copies failed";
    // Unlike the glow, the filter leaves its variable on after failed copies and can draw again in
    // a later frame.
    EXPECT_TRUE(r_tablefilter.GetBool());
}

// ---- Luminance and radial blur ----------------------------------------------------------------

TEST_F(PostEffectsTest, LuminanceBlendsTheFramesGreyByItsStrength)
{
    // The strength of the effect: 1 replaces the frame by its grey and 0.5 mixes the two equally.
    m_World->m_Params[14].x = 1.0f;
    const uint32_t full = CentrePixel(0xFFFF0000u, [&] {
        bool dirty = false;
        m_World->RenderLuminanceFilter(&dirty);
        EXPECT_TRUE(dirty);
        EXPECT_TRUE(Bound(m_World->m_LuminancePShader));
    });
    // 0.299 x 255 is about 76, and grey puts the same value into green, which was 0 before.
    EXPECT_NEAR(Channel(full, 16), 76, 2) << "0.299 of red";
    EXPECT_NEAR(Channel(full, 8), 76, 2);
    m_World->m_Params[14].x = 0.5f;
    const uint32_t half = CentrePixel(0xFFFF0000u, [&] {
        bool dirty = false;
        m_World->RenderLuminanceFilter(&dirty);
    });
    // Half of red and half of grey: (255 + 76) / 2 = 165 in red and 76 / 2 = 38 in green.
    EXPECT_NEAR(Channel(half, 16), (255 + 76) / 2, 3);
    EXPECT_NEAR(Channel(half, 8), 38, 3);

    // Without the post-process vertex program no quad is drawn.
    VertexShader* vs = g_PostVertexShader;
    g_PostVertexShader = nullptr;
    Gpu::ResetDeviceCallCounts();
    bool dirty = true;
    m_World->RenderLuminanceFilter(&dirty);
    EXPECT_EQ(Draws(), 0u);
    // Restored by hand, since the program is shared with the tests that follow.
    g_PostVertexShader = vs;
}

TEST_F(PostEffectsTest, RadialBlurKeepsAnEvenFrameAndNeedsItsAngle)
{
    // Parameter 12 is the intensity and 13 the angle in degrees.
    m_World->m_Params[12].x = 1.0f;
    m_World->m_Params[13].x = 5.0f;
    const uint32_t pixel = CentrePixel(0xFF3060C0u, [&] {
        bool dirty = true;
        // Reset inside the draw, so that only the blur's own copies are counted.
        Gpu::ResetDeviceCallCounts();
        m_World->RenderRadialBlur(&dirty);
        EXPECT_FALSE(dirty);
        EXPECT_EQ(Copies(), 2u) << "the frame into the post-scene and first bloom targets";
        EXPECT_TRUE(Bound(g_TWorldGlobals.RadialBlurPShader));
        EXPECT_EQ(State(D3DRS_ALPHABLENDENABLE), 0u);
    });
    // Each tap reads the same colour in an even frame, so any change would come from the weights:
    // 0.2 for the pixel itself and 4 x 0.2 for the turned taps.
    EXPECT_NEAR(Channel(pixel, 16), 0x30, 2) << "the five taps' weights add up to one";
    // The post states are set only when the frame has not set them yet.
    for (const bool set : {true, false})
    {
        SCOPED_TRACE(set);
        // Depth testing is switched on as a marker: it stays on if the pass trusts the flag and
        // goes off if the pass sets the post states.
        Device()->SetRenderState(D3DRS_ZENABLE, 1);
        bool dirty = set;
        m_World->RenderRadialBlur(&dirty);
        EXPECT_EQ(State(D3DRS_ZENABLE), set ? 1u : 0u);
    }
    EXPECT_NEAR(Channel(pixel, 8), 0x60, 2);
    EXPECT_NEAR(Channel(pixel, 0), 0xC0, 2);

    // Left half red, right half blue, turned by 30 and 60 degrees: a pixel left of the centre near
    // the top has two turned taps on each side; it keeps 1 - 4k of itself and takes k of each tap
    // (k = 0.2 x the intensity 1).
    m_World->m_Params[13].x = 30.0f;
    const uint32_t w = m_Server->GetWidth(), h = m_Server->GetHeight();
    Device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
    const RECT left = {0, 0, int32_t(w / 2), int32_t(h)};
    // The last column of the red half. Its own 0.2 and two taps of 0.2 are red, 0.6 x 255 = 153;
    // the two taps across the middle are blue, 0.4 x 255 = 102.
    const uint32_t mixed = PixelAt(w / 2 - 1, 4, [&] {
        Device()->Clear(1, &left, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0);
        bool dirty = true;
        m_World->RenderRadialBlur(&dirty);
    });
    EXPECT_NEAR(Channel(mixed, 16), 153, 6) << "0.6 of red";
    EXPECT_NEAR(Channel(mixed, 0), 102, 6) << "0.4 of blue";

    m_World->m_Params[13].x = 0.005f;
    Gpu::ResetDeviceCallCounts();
    bool dirty = true;
    m_World->RenderRadialBlur(&dirty);
    EXPECT_EQ(Copies() + Draws(), 0u) << "an angle below 0.01";
    // A pass that does nothing must also leave the flag alone, because the states it describes
    // still stand.
    EXPECT_TRUE(dirty);
}

// ---- Ambient occlusion and depth of field -------------------------------------------------------

TEST_F(PostEffectsTest, AmbientOcclusionDrawsIntoThePostTargetThenMultipliesTheFrame)
{
    ScopedBool ssao(r_ssao, true);
    // Without a depth target nothing is drawn and the variable stays.
    Gpu::ResetDeviceCallCounts();
    m_World->RenderAmbientOcclusion();
    EXPECT_EQ(Draws(), 0u);
    // A missing depth target is only skipped, since the target may be made later; the missing
    // noise texture further down switches the variable off.
    EXPECT_TRUE(r_ssao.GetBool());

    ASSERT_TRUE(m_World->CheckCreateDepthBuffer());
    {
        ScopedBool depth(r_depthmap, false);
        m_World->RenderAmbientOcclusion();
        EXPECT_EQ(Draws(), 0u) << "r_depthmap off";
    }
    // The noise texture is missing here (no textures folder): the effect switches itself off.
    ASSERT_EQ(g_TWorldGlobals.SSAOFilterTexture, nullptr);
    m_World->RenderAmbientOcclusion();
    EXPECT_FALSE(r_ssao.GetBool());
    EXPECT_EQ(Draws(), 0u);

    // Needed again because the missing texture has just switched the effect off.
    r_ssao.SetBool(true);
    IDirect3DTexture9* noise = nullptr;
    // The texture's contents are never filled in: the test looks at draws, bindings and states,
    // not at pixels.
    ASSERT_TRUE(SUCCEEDED(Device()->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &noise, nullptr)));
    auto* texture = new TextureRT();
    texture->SetTexture(noise, 4, 4);
    g_TWorldGlobals.SSAOFilterTexture = texture;
    Gpu::ResetDeviceCallCounts();
    EXPECT_EQ(m_World->RenderAmbientOcclusion(), 1);
    EXPECT_EQ(Draws(), 2u) << "occlusion, then blur and apply";
    EXPECT_TRUE(Bound(g_TWorldGlobals.SSAOBlurShader));
    // The second draw reads the occlusion from the post target, where the first one has put it,
    // while drawing to the back buffer.
    EXPECT_TRUE(OnStage(2, m_Post));
    EXPECT_EQ(m_Server->GetCurrentRenderTarget(), nullptr);
    EXPECT_EQ(State(D3DRS_SRCBLEND), uint32_t(D3DBLEND_SRCALPHA)) << "blend factors given back";
    EXPECT_EQ(State(D3DRS_DESTBLEND), uint32_t(D3DBLEND_INVSRCALPHA));
    EXPECT_TRUE(r_ssao.GetBool());
}

TEST_F(PostEffectsTest, DepthOfFieldBlursThroughTheIntermediateAndBlendsByDepth)
{
    ScopedBool dof(r_dof, true);
    Gpu::ResetDeviceCallCounts();
    m_World->RenderDepthOfField(1);
    EXPECT_EQ(Draws(), 0u) << "no depth target";
    ASSERT_TRUE(m_World->CheckCreateDepthBuffer());

    // The effect works on the back buffer only, so any other current target makes it decline.
    m_Server->SetRenderTarget(m_Simple, true);
    m_World->RenderDepthOfField(1);
    EXPECT_EQ(Draws(), 0u) << "a target other than the back buffer is set";
    m_Server->SetRenderTarget(nullptr, false);

    for (int32_t type = 1; type <= 3; ++type)
    {
        SCOPED_TRACE(type);
        Gpu::ResetDeviceCallCounts();
        m_World->RenderDepthOfField(type);
        EXPECT_EQ(Draws(), 3u) << "two blur passes and the blend";
        EXPECT_EQ(Copies(), 1u);
        // Types count from 1 and the programs from 0, so type 1 uses entry 0; type 0 means that
        // the effect is off.
        EXPECT_TRUE(Bound(g_TWorldGlobals.DepthOfFieldShaders[type - 1]));
        EXPECT_TRUE(OnStage(0, m_Bloom[0]));
        EXPECT_EQ(State(D3DRS_ALPHABLENDENABLE), 0u);
        EXPECT_EQ(Sampler(1, D3DSAMP_MINFILTER), uint32_t(D3DTEXF_LINEAR));
    }

    // A missing type program switches the effect off.
    PixelShader* third = g_TWorldGlobals.DepthOfFieldShaders[2];
    g_TWorldGlobals.DepthOfFieldShaders[2] = nullptr;
    // Type 1 is asked for while the program of type 3 is missing: the effect needs all three,
    // whichever type it draws.
    m_World->RenderDepthOfField(1);
    EXPECT_FALSE(r_dof.GetBool());
    g_TWorldGlobals.DepthOfFieldShaders[2] = third;
}

// ---- Motion blur -----------------------------------------------------------------------------

TEST(MotionBlurAlpha, IsTheAmountAtAThirtiethOrLongerAndScaledDownForShorterSteps)
{
    ConVar& amount = r_motionblur;
    const float old = amount.GetFloat();
    amount.SetFloat(0.6f);
    const struct
    {
        // The weight is the amount x step / 0.03333 and is held at the amount: 0.016665 is half of
        // that time, so 0.6 becomes 0.3. Steps of 0 or close to it take the full amount and are
        // not scaled.
        float step, alpha;
    } cases[] = {{0.03333f, 0.6f}, {0.016665f, 0.3f}, {0.1f, 0.6f}, {1.0f, 0.6f}, {0.0f, 0.6f}, {1e-7f, 0.6f}};
    for (const auto& c : cases)
        EXPECT_NEAR(TerrainWorld::MotionBlurAlpha(c.step), c.alpha, 1e-4f) << c.step;
    amount.SetFloat(old);
}

TEST_F(PostEffectsTest, MotionBlurCapturesFirstThenBlendsAndRebuildsForANewSize)
{
    const float amount = r_motionblur.GetFloat();
    r_motionblur.SetFloat(0.5f);
    Gpu::ResetDeviceCallCounts();
    m_World->RenderMotionBlurEffect(0.01f);
    ASSERT_NE(m_World->m_MotionBlurTarget, nullptr);
    EXPECT_EQ(m_World->m_MotionBlurTarget->GetId(), TWorldTag("MBLR"));
    EXPECT_EQ(Draws(), 0u) << "the first frame has no history";
    EXPECT_EQ(Copies(), 1u) << "and captures one";
    // The frame number of the capture marks the history as present; -1 stands for none.
    EXPECT_EQ(m_World->m_MotionBlurFrame, int32_t(m_World->m_RenderFrameCount));

    // 0.01 s steps: blended each frame, captured once more than 1/30 s has gathered. After the
    // first capture the time is 0.01 - 0.0333; the sixth step brings it to 0.0367.
    Gpu::ResetDeviceCallCounts();
    for (uint32_t i = 1; i <= 6; ++i)
    {
        m_World->RenderMotionBlurEffect(0.01f);
        // The blend is drawn on each frame, also on those that keep the older capture.
        EXPECT_EQ(Draws(), i);
        // The gathered time after step i is -0.0233 + 0.01 x i. The fifth step gives 0.0267, still
        // below 1/30 s, so the capture waits for the sixth.
        EXPECT_EQ(Copies(), i < 6 ? 0u : 1u) << i;
    }
    EXPECT_EQ(Copies(), 1u);
    EXPECT_TRUE(Bound(m_World->m_MotionBlurPixelShader));
    EXPECT_EQ(Sampler(0, D3DSAMP_MINFILTER), uint32_t(D3DTEXF_LINEAR));

    // A history of another size is made again; that frame draws nothing and captures.
    RenderTarget* old = m_World->m_MotionBlurTarget;
    auto* small = new RenderTarget();
    ASSERT_TRUE(small->Create(32, 24, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN, 0, TWorldTag("MBLR")));
    m_World->m_MotionBlurTarget = small;
    // The world now points to the small target and will release that one, so the old one is
    // released here.
    old->Release();
    Gpu::ResetDeviceCallCounts();
    m_World->RenderMotionBlurEffect(0.01f);
    ASSERT_NE(m_World->m_MotionBlurTarget, nullptr);
    EXPECT_EQ(m_World->m_MotionBlurTarget->m_rtWidth, m_Server->GetWidth());
    EXPECT_EQ(Draws(), 0u);
    EXPECT_EQ(Copies(), 1u);

    // A failed capture leaves no history.
    Gpu::FailNextDeviceCall(DeviceCall::StretchRect, E_FAIL);
    Gpu::FailNextDeviceCall(DeviceCall::StretchRect, E_FAIL);
    // More than 1/30 s has gathered, which makes a capture due in this very frame.
    m_World->m_MotionBlurBlend = 1.0f;
    m_World->RenderMotionBlurEffect(0.01f);
    // Both attempts at the copy failed, so the older capture is given up too and the next frame
    // starts without a history.
    EXPECT_EQ(m_World->m_MotionBlurFrame, -1);
    r_motionblur.SetFloat(amount);
}

TEST_F(PostEffectsTest, AHistoryThatCannotBeMadeEndsMotionBlurForTheWorld)
{
    LogLines log;
    // Several failures are queued so that a repeated attempt to make the texture fails as well;
    // those left over are cleared below.
    for (int32_t i = 0; i < 3; ++i)
        Gpu::FailNextDeviceCall(DeviceCall::CreateTexture, E_OUTOFMEMORY);
    m_World->RenderMotionBlurEffect(0.01f);
    EXPECT_TRUE(log.Has("WARNING: Failed to initialize render target for motion blur effect.."));
    EXPECT_EQ(m_World->m_MotionBlurTarget, nullptr);
    // The dropped program is what ends the effect: without it, later calls return before they try
    // to make the target again.
    EXPECT_EQ(m_World->m_MotionBlurPixelShader, nullptr);
    Gpu::ClearDeviceCallFailures();
    Gpu::ResetDeviceCallCounts();
    // The device works again by now, so the zero counts show that the world does not retry.
    m_World->RenderMotionBlurEffect(0.01f);
    EXPECT_EQ(Gpu::GetDeviceCallCount(DeviceCall::CreateTexture) + Copies() + Draws(), 0u);
}

} // namespace
