// Render states: their passes and limits, Prepare, and the device sweeps through blend variants.
#include "EffectTestSupport.h"

namespace RenderTest
{
namespace
{

using Shader::Pass;
using Shader::RenderState;

class RenderStateTest : public EffectTest
{
};

TEST_F(RenderStateTest, PassesUpToEight)
{
    RenderState* rs = new RenderState;
    for (int i = 0; i < 7; ++i)
        ASSERT_NE(rs->CreatePass(), nullptr);
    EXPECT_TRUE(rs->AddPass(new Pass));
    EXPECT_EQ(rs->GetNumPasses(), 8);
    EXPECT_FATAL(rs->CreatePass(), "m_NumPasses<MAX_NUM_PASSES");
    // A ninth pass is reported and deleted (the render state was given it to own).
    EXPECT_FATAL(rs->AddPass(new Pass), "m_NumPasses<MAX_NUM_PASSES");
    EXPECT_FATAL(rs->AddPass(nullptr), "(pass)");
    EXPECT_FATAL(rs->GetPass(8), "i<m_NumPasses");
    EXPECT_EQ(rs->GetNumPasses(), 8);
    rs->Release();
}

TEST_F(RenderStateTest, PrepareCompilesOnceAndTellsWhetherProgramsAreUsed)
{
    CopyDemoShaders();
    RenderState fixed;
    fixed.CreatePass()->AddRenderState(D3DRS_ZENABLE, 1, false);
    EXPECT_TRUE(fixed.Validate());
    ASSERT_TRUE(fixed.Prepare());
    EXPECT_EQ(fixed.GetFlags(), RenderState::F_NO_PROGRAMS | RenderState::F_PREPARED);

    {
        // (Its program holds the server until it goes.)
        RenderState programs;
        programs.CreatePass();
        programs.CreatePass()->SetVertexShader("vs:Cube.vsh", int32_t(D3DVS_VERSION(2, 0)), nullptr);
        ASSERT_TRUE(programs.Prepare());
        EXPECT_EQ(programs.GetFlags(), RenderState::F_PREPARED);
        // Prepared: the passes are not compiled again.
        programs.GetPass(0)->AddRenderState(D3DRS_ZENABLE, 1, false);
        ASSERT_TRUE(programs.Prepare());
        EXPECT_TRUE(programs.GetPass(0)->GetFlags() & Pass::F_RECORD_STATES);
    }
    fixed.GetPass(0)->ReleaseStateBlock();

    // Without a device a pass cannot compile: not prepared, and a later call tries again.
    RenderState later;
    later.CreatePass()->AddRenderState(D3DRS_ZENABLE, 1, false);
    StopServer();
    EXPECT_FALSE(later.Prepare());
    EXPECT_FALSE(later.GetFlags() & RenderState::F_PREPARED);
    ASSERT_TRUE(StartServer());
    EXPECT_TRUE(later.Prepare());
}

TEST_F(RenderStateTest, SweepsReachTheVariantsOncePerStamp)
{
    RenderState* rs = new RenderState;
    rs->CreatePass()->AddRenderState(D3DRS_ZENABLE, 1, false);
    Pass* restore = new Pass;
    restore->AddRenderState(D3DRS_CULLMODE, D3DCULL_CCW, false);
    rs->SetRestorePass(restore);
    RenderState* variant = new RenderState;
    variant->CreatePass()->AddRenderState(D3DRS_ALPHABLENDENABLE, 1, false);
    rs->SetBlendState(RenderState::BLEND_ALPHABLEND, variant);
    variant->AddRef();
    rs->SetBlendState(RenderState::BLEND_ADDITIVE, variant); // one variant in two slots
    ASSERT_TRUE(rs->Prepare());
    EXPECT_NE(variant->GetPass(0)->GetStateBlock(), nullptr);
    EXPECT_NE(restore->GetStateBlock(), nullptr);

    rs->ReleaseDeviceObjects(7);
    EXPECT_EQ(rs->GetPass(0)->GetStateBlock(), nullptr);
    EXPECT_EQ(restore->GetStateBlock(), nullptr);
    EXPECT_EQ(variant->GetPass(0)->GetStateBlock(), nullptr);
    EXPECT_EQ(variant->m_VisitStamp, 7);
    Gpu::ResetDeviceCallCounts();
    rs->RestoreDeviceObjects(8);
    // Three passes recorded again, each once.
    EXPECT_EQ(Calls(DeviceCall::SetRenderState), 3u);
    EXPECT_NE(variant->GetPass(0)->GetStateBlock(), nullptr);
    Gpu::ResetDeviceCallCounts();
    rs->RestoreDeviceObjects(8);
    EXPECT_EQ(Calls(DeviceCall::SetRenderState), 0u);
    rs->Release();
}

} // namespace
} // namespace RenderTest
