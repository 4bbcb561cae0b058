// The world's render targets: the post-scene target taken once, the depth buffer made to the back
// buffer's size and switched off when it cannot be made, the shared shadow map of a fixed size.
#include <gtest/gtest.h>

#include "Platform/gpu/DeviceTestHooks.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/RenderTarget.h"
#include "TerrainWorld/TWorldCreator.h"
#include "TerrainWorld/tests/WorldFileTestSupport.h"
#include "UI/ConVar.h"
#include "support/LogLines.h"

namespace Vesk::test
{
namespace
{

class WorldRenderTargetTest : public WorldFileTest
{
protected:
    void SetUp() override
    {
        WorldFileTest::SetUp();
        // Uses the process's variable when there is one. Otherwise the fixture makes its own,
        // which m_OwnShadowSize keeps alive as long as the fixture, and m_ShadowSize points to
        // whichever is in use.
        m_ShadowSize = ConVar::Find("r_shadowmapsize");
        if (m_ShadowSize == nullptr)
        {
            m_OwnShadowSize = std::make_unique<ConVar>("r_shadowmapsize", int32_t(1024));
            m_ShadowSize = m_OwnShadowSize.get();
        }
        m_ShadowSize->SetInt(1024);
        ConVar::Find("r_depthmap")->SetBool(true);
    }
    void TearDown() override
    {
        FreshWorld(); // the world's references go before the shared target
        if (g_TWorldGlobals.ShadowMapTarget != nullptr)
            g_TWorldGlobals.ShadowMapTarget->Release();
        // The pointer is global and outlives the fixture, so it is cleared after the release; a
        // later test would otherwise find a target that was already given back.
        g_TWorldGlobals.ShadowMapTarget = nullptr;
        // The variables are the process's: later tests in the same run see their defaults again.
        m_ShadowSize->SetInt(1024);
        ConVar::Find("r_depthmap")->SetBool(true);
        WorldFileTest::TearDown();
    }
    ConVar* m_ShadowSize = nullptr;
    std::unique_ptr<ConVar> m_OwnShadowSize;
};

TEST_F(WorldRenderTargetTest, ThePostSceneTargetIsTakenOnceAndItsAbsenceReported)
{
    {
        LogLines log;
        EXPECT_EQ(m_World->TakePostSceneTarget(), nullptr);
        EXPECT_TRUE(log.Contains("ERROR: Failed to initialize postscene render target"));
    }
    auto* post = new RenderTarget();
    ASSERT_TRUE(post->Create(16, 16, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN, 0, TWorldTag("POST")));
    m_Server->AddRenderTarget(post);
    EXPECT_EQ(m_World->TakePostSceneTarget(), post);
    // This count is the world's reference alone: creating the target and adding it to the server
    // leave it at 0, as the check after FreshWorld shows.
    EXPECT_EQ(post->m_RefCount, 1);
    EXPECT_EQ(m_World->TakePostSceneTarget(), nullptr) << "one held: nothing changes";
    EXPECT_EQ(m_World->GetPostSceneTarget(), post);
    EXPECT_EQ(post->m_RefCount, 1);
    FreshWorld();
    EXPECT_EQ(post->m_RefCount, 0) << "the world's reference went with it";
    m_Server->RemoveRenderTarget(post);
    post->Release();
}

TEST_F(WorldRenderTargetTest, TheDepthBufferFollowsTheBackBufferAndAFailedOneAnswersFalse)
{
    ASSERT_TRUE(m_World->CheckCreateDepthBuffer());
    RenderTarget* depth = m_World->GetDepthBuffer();
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->m_rtWidth, m_Server->GetWidth());
    EXPECT_EQ(depth->m_rtHeight, m_Server->GetHeight());
    EXPECT_EQ(depth->m_ColorFormat, D3DFMT_R32F);
    EXPECT_EQ(depth->GetId(), TWorldTag("DPTH"));
    // The back buffer has not changed size, so the call must answer true without making a new
    // target.
    EXPECT_TRUE(m_World->CheckCreateDepthBuffer());
    EXPECT_EQ(m_World->GetDepthBuffer(), depth) << "the same size keeps the target";

    FreshWorld();
    LogLines log;
    // Armed after FreshWorld, when no depth target is held, so the world has to create one and
    // meets the failure.
    Gpu::FailNextDeviceCall(Gpu::DeviceCall::CreateTexture, D3DERR_INVALIDCALL);
    EXPECT_FALSE(m_World->CheckCreateDepthBuffer());
    EXPECT_TRUE(log.Contains("WARNING: Failed to create depth buffer render target (64,48)"));
    EXPECT_FALSE(ConVar::Find("r_depthmap")->GetBool());
    ASSERT_NE(m_World->GetDepthBuffer(), nullptr) << "the failed target is kept with the size asked for";
    // No failure is armed for this call. The variable is already off and the failed target still
    // held, and the answer must stay false.
    EXPECT_FALSE(m_World->CheckCreateDepthBuffer()) << "and still answers false";
}

TEST_F(WorldRenderTargetTest, TheShadowMapIsSharedOfOneSizeAndSwitchedOffWhenItFails)
{
    // The value works as a switch, not as a size: with 2048 set, the target is still 1536 by 1024,
    // and only 0 turns the shadow map off.
    m_ShadowSize->SetInt(2048);
    ASSERT_TRUE(m_World->InitShadowBuffer());
    RenderTarget* shadow = g_TWorldGlobals.ShadowMapTarget;
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(m_World->GetShadowTarget(), shadow);
    EXPECT_EQ(shadow->m_rtWidth, 1536u);
    EXPECT_EQ(shadow->m_rtHeight, 1024u);
    EXPECT_EQ(shadow->m_DepthFormat, D3DFMT_D24X8);
    EXPECT_EQ(shadow->m_RefCount, 1);
    // The second call takes a reference to the same shared target. Without giving up the old one
    // first, the count would climb to 2.
    ASSERT_TRUE(m_World->InitShadowBuffer());
    EXPECT_EQ(shadow->m_RefCount, 1) << "the world's old reference went first";

    // Switched off: false, and the held target stays.
    m_ShadowSize->SetInt(0);
    EXPECT_FALSE(m_World->InitShadowBuffer());
    EXPECT_EQ(m_World->GetShadowTarget(), shadow);

    // A fresh world whose shared target cannot be made.
    FreshWorld();
    // FreshWorld dropped the world's reference but the global still names the target. Releasing
    // and clearing it forces InitShadowBuffer to create a new one, which is where the armed
    // failure strikes.
    shadow->Release();
    g_TWorldGlobals.ShadowMapTarget = nullptr;
    m_ShadowSize->SetInt(1024);
    LogLines log;
    Gpu::FailNextDeviceCall(Gpu::DeviceCall::CreateTexture, D3DERR_INVALIDCALL);
    EXPECT_FALSE(m_World->InitShadowBuffer());
    EXPECT_TRUE(log.Contains("WARNING: Failed to create shadow map r32f render target"));
    EXPECT_EQ(g_TWorldGlobals.ShadowMapTarget, nullptr);
    EXPECT_EQ(m_World->GetShadowTarget(), nullptr);
    // The failure itself writes 0 to the variable, which is why SetUp and TearDown put 1024 back.
    EXPECT_EQ(m_ShadowSize->GetInt(), 0);
}

} // namespace
} // namespace Vesk::test
