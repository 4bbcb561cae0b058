// The world frame on the real render server and device: the frame drawn is the cull's, one frame
// behind after the first; nothing is touched without a world; the fog end is scaled only for the
// frame; the stamp wraps to 1; changed clip distances reach the camera and the rooms' fog once;
// a post-scene target of the wrong size is made again whatever its shape; animated sun casters
// are marked past a caster without animation; the opaque pass's depth map and equal-depth mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "Platform/gpu/DeviceTestHooks.h"
#include "RenderSystem/RenderManager.h"
#include "RenderSystem/RenderTarget.h"
#include "RenderSystem/ShaderParameters.h"
#include "TerrainWorld/TWorldAnimationController.h"
#include "TerrainWorld/TWorldCreator.h"
#include "TerrainWorld/TWorldRenderVars.h"
#include "TerrainWorld/TWorldUtility.h"
#include "TerrainWorld/tests/BrushWorldFixture.h"
#include "tests/support/LogLines.h"
#include "tests/support/ScopedConVar.h"

namespace Vesk::test
{
namespace
{

using Gpu::DeviceCall;

class WorldFrameTest : public BrushWorldTest
{
protected:
    Camera At(const Vector3& eye, const Vector3& target = {5, 2, 9})
    {
        Camera c;
        c.SetProjection(1.2f, 4.0f / 3.0f, 0.1f, 500.0f);
        c.SetPosition(eye);
        c.SetTarget(target);
        return c;
    }
    int32_t Queued() { return m_Server->GetRenderManager()->GetNumModelContexts(); }
    uint32_t State(D3DRENDERSTATETYPE state)
    {
        uint32_t value = 0;
        m_Server->GetDevice()->GetRenderState(state, &value);
        return value;
    }
    static float AsFloat(uint32_t bits)
    {
        float f = 0.0f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    // One frame between the server's begin and end.
    void Frame(Camera& camera, float time = 0.0f)
    {
        m_Server->BeginFrame();
        m_World->Render(time, 0.016f, &camera, 0);
        m_Server->EndFrame();
    }
};

TEST_F(WorldFrameTest, DrawsTheCulledFrameOneFrameBehindTheCamera)
{
    std::vector<BrushDesc> b = {Crate(1, {5, 2, 5})};
    ASSERT_TRUE(LoadRooms(BrushesPayload(b)));
    for (const bool withThread : {false, true})
    {
        SCOPED_TRACE(withThread ? "cull thread" : "main thread");
        if (withThread)
        {
            FreshWorld();
            ASSERT_TRUE(LoadRooms(BrushesPayload(b)));
            m_World->StartCullThread();
        }
        Camera facing = At({5, 2, 1}, {5, 2, 9}); // the crate ahead
        Camera past = At({5, 2, 8}, {5, 2, 9});   // the crate behind
        m_Server->BeginFrame();
        m_World->Render(0.0f, 0.016f, &facing, 0);
        EXPECT_EQ(Queued(), 1) << "the first frame draws its own camera's set";
        m_World->Render(0.016f, 0.016f, &past, 0);
        EXPECT_EQ(Queued(), 1) << "culled with the previous camera";
        EXPECT_EQ(m_World->GetCurrentCamera()->GetPosition().z, 1.0f) << "and drawn with it";
        m_World->Render(0.032f, 0.016f, &past, 0);
        EXPECT_EQ(Queued(), 0);
        m_Server->EndFrame();
    }
}

TEST_F(WorldFrameTest, WithoutAWorldNothingReachesTheDevice)
{
    Camera camera = At({5, 2, 1});
    Gpu::ResetDeviceCallCounts();
    m_World->Render(0.0f, 0.016f, &camera, 0);
    for (const DeviceCall call : {DeviceCall::Clear, DeviceCall::SetRenderState, DeviceCall::SetTransform,
                                  DeviceCall::DrawIndexedPrimitive, DeviceCall::SetRenderTarget})
        EXPECT_EQ(Gpu::GetDeviceCallCount(call), 0u) << Gpu::DeviceCallName(call);
    EXPECT_EQ(m_World->GetRenderStamp(), 0u);
}

TEST_F(WorldFrameTest, FogEndIsScaledForTheFrameOnly)
{
    ASSERT_TRUE(LoadRooms(BrushesPayload({Crate(1, {5, 2, 5})})));
    const float fogEnd = m_World->m_FogEnd;
    const struct
    {
        float endScale, minScale, fogFactor, applied;
    } cases[] = {
        {2.0f, 0.0f, 1.0f, 2.0f},  {0.0f, 0.0f, 1.0f, 1.0f}, {-1.0f, 0.0f, 1.0f, 1.0f},
        {0.5f, 1.5f, 1.0f, 1.5f},  {1.0f, 0.0f, 2.0f, 2.0f}, {0.25f, 0.0f, 2.0f, 0.5f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.endScale << " " << c.minScale << " " << c.fogFactor);
        ScopedVar factor(r_fogfactor, c.fogFactor);
        m_World->m_Params[19].x = c.endScale;
        m_World->m_Params[20].x = c.minScale;
        Camera camera = At({5, 2, 1});
        for (int32_t frame = 0; frame < 2; ++frame)
        {
            Frame(camera);
            EXPECT_FLOAT_EQ(m_World->m_FogEnd, fogEnd) << "the stored fog end never takes the scale";
            EXPECT_FLOAT_EQ(AsFloat(State(D3DRS_FOGEND)), fogEnd * c.applied * r_farclip.GetFloat());
            EXPECT_FLOAT_EQ(AsFloat(State(D3DRS_FOGSTART)), m_World->m_FogStart * r_farclip.GetFloat());
        }
    }
}

TEST_F(WorldFrameTest, StampWrapsToOneAndClearsTheStoredStamps)
{
    // The crate ahead is drawn; the one behind the camera is not.
    ASSERT_TRUE(LoadRooms(BrushesPayload({Crate(1, {5, 2, 5}), Crate(2, {5, 2, 0.5f})})));
    TWorldModel* ahead = BySaveId(1);
    TWorldModel* behind = BySaveId(2);
    ASSERT_NE(ahead, nullptr);
    ASSERT_NE(behind, nullptr);
    Camera camera = At({5, 2, 2});
    Frame(camera);
    Frame(camera);
    EXPECT_EQ(m_World->GetRenderStamp(), 2u);
    EXPECT_EQ(ahead->m_RenderStamp, 2u);
    m_World->m_RenderStamp = 0xFFFFFFFDu;
    behind->m_RenderStamp = 77;
    Frame(camera);
    EXPECT_EQ(m_World->GetRenderStamp(), 0xFFFFFFFEu);
    EXPECT_EQ(behind->m_RenderStamp, 77u);
    Frame(camera);
    EXPECT_EQ(m_World->GetRenderStamp(), 1u) << "0xFFFFFFFF is never a frame's stamp";
    EXPECT_EQ(m_World->GetLastRenderedStamp(), 1u);
    EXPECT_EQ(behind->m_RenderStamp, 0u);
    EXPECT_EQ(ahead->m_RenderStamp, 1u) << "drawn after the reset";
    Frame(camera);
    EXPECT_EQ(m_World->GetRenderStamp(), 2u);
}

TEST_F(WorldFrameTest, ClipDistancesReachTheCameraAndTheRoomsFogOnce)
{
    ASSERT_TRUE(LoadRooms(BrushesPayload({Crate(1, {5, 2, 5})})));
    Camera camera = At({5, 2, 1});
    ScopedVar farClip(r_farclip, 3000.0f);
    ScopedVar nearClip(r_nearclip, 0.75f);
    Frame(camera);
    EXPECT_FLOAT_EQ(camera.m_Far, 3000.0f);
    EXPECT_FLOAT_EQ(camera.m_Near, 0.75f);
    EXPECT_FLOAT_EQ(m_World->GetCurrentCamera()->m_Far, 3000.0f) << "copied into the request after the change";
    // And its projection is made again for the new distances.
    Camera fresh = At({5, 2, 1});
    fresh.SetProjection(1.2f, 4.0f / 3.0f, 0.75f, 3000.0f);
    fresh.UpdateProjection();
    for (int32_t r = 2; r < 4; ++r)
        EXPECT_FLOAT_EQ(m_World->GetCurrentCamera()->GetProjection().m[r][2], fresh.GetProjection().m[r][2]);
    // A near distance changed alone makes the projection again too.
    camera.UpdateProjection();
    {
        ScopedVar nearOnly(r_nearclip, 2.0f);
        Frame(camera);
        Frame(camera);
        Camera nearer = At({5, 2, 1});
        nearer.SetProjection(1.2f, 4.0f / 3.0f, 2.0f, 3000.0f);
        nearer.UpdateProjection();
        EXPECT_FLOAT_EQ(m_World->GetCurrentCamera()->GetProjection().m[3][2], nearer.GetProjection().m[3][2]);
    }
    Frame(camera);
    const uint32_t updates = m_World->m_RoomFogUpdates;
    EXPECT_EQ(updates, 1u);
    Frame(camera);
    EXPECT_EQ(m_World->m_RoomFogUpdates, updates) << "unchanged: not given again";
    r_farclip.SetFloat(2500.0f);
    Frame(camera);
    EXPECT_EQ(m_World->m_RoomFogUpdates, updates + 1);
    {
        ScopedVar factor(r_fogfactor, 0.5f);
        Frame(camera);
        EXPECT_EQ(m_World->m_RoomFogUpdates, updates + 2);
        Frame(camera);
        EXPECT_EQ(m_World->m_RoomFogUpdates, updates + 2);
    }
}

TEST_F(WorldFrameTest, SunColorsAreAnArrayPointedAtTheWorldsThreeColours)
{
    Shader::Parameters& params = *Shader::g_pShaderParameters;
    const float zero[4] = {0, 0, 0, 0};
    params.AddFloat4("SunDirection", zero);
    params.AddArray("SunColorsPadding", 4, zero); // the array table's index differs from the vector table's
    const int32_t colors = params.AddArray("SunColors", 12, nullptr);
    ASSERT_GE(colors, 0);
    ASSERT_TRUE(g_TerrainWorldCreator.InitWorldGlobals());
    auto* world = new TerrainWorld();
    ASSERT_TRUE(world->Initialize());
    EXPECT_EQ(world->GetShaderHandle(SHADERH_SUNCOLORS), uint32_t(colors));
    world->m_SunDiffuseCopy = TWorldFloat4{0.5f, 0.25f, 0.125f, 1.0f};
    world->m_SunDirection = Vector3(0.0f, -0.6f, 0.8f);
    world->UploadSunParameters();
    const Shader::ArrayParam& array = params.GetArray(uint32_t(colors));
    EXPECT_EQ(array.Count, 12);
    EXPECT_EQ(array.Data, &world->m_SunColorsBlock[0].x);
    EXPECT_FLOAT_EQ(array.Data != nullptr ? array.Data[1] : 0.0f, 0.25f);
    const int32_t direction = params.FindIndex("SunDirection");
    EXPECT_FLOAT_EQ(params.GetFloat4(uint32_t(direction)).Value[2], 0.8f);
    EXPECT_EQ(params.GetArray(uint32_t(params.FindArrayIndex("SunColorsPadding"))).Count, 4) << "left alone";
    world->Shutdown();
    delete world;
    g_TerrainWorldCreator.ReleaseWorldGlobals();
}

// Each frame refreshes the ocean's constants for the frame camera's distances and hands the
// water shaders the whole block.
TEST_F(WorldFrameTest, TheOceansConstantsReachTheWaterShadersEachFrame)
{
    ASSERT_TRUE(LoadRooms(BrushesPayload({Crate(1, {5, 2, 5})})));
    Shader::Parameters& params = *Shader::g_pShaderParameters;
    int32_t ocean = params.FindArrayIndex("OceanParams");
    if (ocean < 0)
        ocean = params.AddArray("OceanParams", OceanParams::NUM_CONSTANTS, nullptr);
    ASSERT_GE(ocean, 0);
    const uint32_t handle = m_World->m_ShaderHandles[SHADERH_OCEANPARAMS];
    m_World->m_ShaderHandles[SHADERH_OCEANPARAMS] = uint32_t(ocean);
    Camera camera = At({5, 2, 1});
    Frame(camera);
    const Shader::ArrayParam& array = params.GetArray(uint32_t(ocean));
    EXPECT_EQ(array.Data, m_World->GetOcean().GetConstants());
    EXPECT_EQ(array.Count, 72);
    m_World->m_ShaderHandles[SHADERH_OCEANPARAMS] = handle;
}

// After a saved game was loaded the world rebinds its render data (through its interface): its
// values go into the shader parameter table again, whatever was written there meanwhile, and its
// render managers are marked used.
TEST_F(WorldFrameTest, RebindingTheRenderDataWritesTheWorldsValuesAgain)
{
    Shader::Parameters& params = *Shader::g_pShaderParameters;
    const float zero[4] = {0, 0, 0, 0};
    if (params.FindIndex("SunDirection") < 0)
        params.AddFloat4("SunDirection", zero);
    const uint32_t direction = uint32_t(params.FindIndex("SunDirection"));
    ASSERT_TRUE(g_TerrainWorldCreator.InitWorldGlobals());
    auto* world = new TerrainWorld();
    ASSERT_TRUE(world->Initialize());
    world->m_SunDirection = Vector3(0.0f, -0.6f, 0.8f);
    world->UploadSunParameters();
    params.GetFloat4(direction).Value[2] = 5.0f; // another writer
    RenderManager* const shared = world->m_ShadowManager;
    RenderManager manager(true);
    world->m_ShadowManager = &manager;
    static_cast<IWorld*>(world)->RefreshRenderData();
    EXPECT_FLOAT_EQ(params.GetFloat4(direction).Value[2], 0.8f);
    EXPECT_TRUE(manager.WasUsed());
    world->m_ShadowManager = shared;
    world->Shutdown();
    delete world;
    g_TerrainWorldCreator.ReleaseWorldGlobals();
}

TEST_F(WorldFrameTest, TextureFilteringFollowsTheVariablePlusOne)
{
    ASSERT_TRUE(LoadRooms(BrushesPayload({Crate(1, {5, 2, 5})})));
    Camera camera = At({5, 2, 1});
    // r_tex_filter 0 asks for mode 1 (linear, point mips), 1 for mode 2 (linear mips).
    for (const auto& [filter, mip] : {std::pair{0, D3DTEXF_POINT}, std::pair{1, D3DTEXF_LINEAR}})
    {
        ScopedVar var(r_tex_filter, float(filter));
        Frame(camera);
        uint32_t value = 0;
        m_Server->GetDevice()->GetSamplerState(3, D3DSAMP_MIPFILTER, &value);
        EXPECT_EQ(value, uint32_t(mip)) << filter;
        EXPECT_EQ(m_Server->GetCurrentSamplerStateSet(3), -1) << "the stages' sets are reset to none";
    }
}

TEST_F(WorldFrameTest, PostSceneTargetOfTheWrongSizeIsMadeAgainWhateverItsShape)
{
    ASSERT_TRUE(LoadRooms(BrushesPayload({Crate(1, {5, 2, 5})})));
    const uint32_t width = m_Server->GetWidth(), height = m_Server->GetHeight();
    const struct
    {
        uint32_t w, h;
    } wrong[] = {{64, 64}, {width / 2, height}, {width, height / 2}};
    for (const auto& size : wrong)
    {
        SCOPED_TRACE(testing::Message() << size.w << "x" << size.h);
        auto* small = new RenderTarget();
        ASSERT_TRUE(small->Create(size.w, size.h, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN, 0, TWorldTag("POST")));
        m_Server->AddRenderTarget(small);
        ASSERT_EQ(m_World->TakePostSceneTarget(), small);
        // The server makes its target again at the back buffer's size; the world still holds the old.
        m_Server->RemoveRenderTarget(small);
        auto* right = new RenderTarget();
        ASSERT_TRUE(right->Create(width, height, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN, 0, TWorldTag("POST")));
        m_Server->AddRenderTarget(right);
        const uint32_t before = m_World->m_PostSceneRebuilds;
        LogLines log;
        Camera camera = At({5, 2, 1});
        Frame(camera);
        Frame(camera);
        EXPECT_EQ(m_World->m_PostSceneRebuilds, before + 1) << "once";
        EXPECT_EQ(m_World->GetPostSceneTarget(), right);
        char line[128];
        std::snprintf(line, sizeof line, "Post scene render target size mismatch. Rebuilding..(%ux%u -> %ux%u)", width,
                      height, size.w, size.h);
        EXPECT_TRUE(log.Contains(line));
        // Hand the world's reference back for the next case.
        m_World->m_PostSceneTarget->Release();
        m_World->m_PostSceneTarget = nullptr;
        m_Server->RemoveRenderTarget(right);
        right->Release();
        small->Release();
    }
}

TEST_F(WorldFrameTest, SunCastersWithoutAnimationAreSkippedNotTheEndOfTheWalk)
{
    ASSERT_TRUE(LoadRooms(BrushesPayload({Crate(1, {5, 2, 5}), Crate(2, {6, 2, 5}), Crate(3, {7, 2, 5})})));
    TWorldAnimationController animated[2];
    TWorldModel* casters[3] = {BySaveId(1), BySaveId(2), BySaveId(3)};
    casters[0]->m_AnimationController = &animated[0];
    casters[2]->m_AnimationController = &animated[1];
    ViewFrame& frame = m_World->GetViewFrame(0);
    frame.m_Visible.ResetCounts();
    for (TWorldModel* m : casters)
    {
        m->m_TMState &= ~TMS_ADVANCE_IN_VIEW;
        ASSERT_TRUE(frame.m_Visible.Add(TERRVIS_STATIC_SHADOW_CHANNEL, &m->m_ShadowData));
        m->m_ShadowData.m_Owner = m;
    }
    m_World->MarkAnimatedSunCasters(frame);
    EXPECT_NE(casters[0]->m_TMState & TMS_ADVANCE_IN_VIEW, 0u);
    EXPECT_EQ(casters[1]->m_TMState & TMS_ADVANCE_IN_VIEW, 0u);
    EXPECT_NE(casters[2]->m_TMState & TMS_ADVANCE_IN_VIEW, 0u) << "the walk goes past the caster without animation";
    for (TWorldModel* m : casters)
        m->m_AnimationController = nullptr;
    frame.m_Visible.ResetCounts();
}

TEST_F(WorldFrameTest, OpaquePassDepthMapAndEqualDepth)
{
    ASSERT_TRUE(LoadRooms(BrushesPayload({Crate(1, {5, 2, 5})})));
    // Indoors no sun shadows are asked for; outdoors (beside the rooms) they are unless r_csmsplits
    // or r_shadowmapsize is 0, and the cascades decline. The depth map has no depth surface of its
    // own, so its pass lays down the frame's depth. With a separate pass and sun shadows the
    // frame's depth is cleared again before the cascades: one clear more.
    const struct
    {
        const char* name;
        bool outdoors, depthmap, depthmappass;
        int32_t splits, shadowSize;
        uint32_t clears, depthPasses;
    } cases[] = {
        {"no depth map", false, false, false, 3, 1024, 1, 0},
        {"indoors: depth pass, then equal depth", false, true, false, 3, 1024, 2, 1},
        {"outdoors, cascades declined: the depth map after them", true, true, false, 3, 1024, 2, 1},
        {"outdoors with a separate pass: the frame's depth cleared again", true, true, true, 3, 1024, 3, 1},
        {"indoors with a separate pass: no sun shadows", false, true, true, 3, 1024, 2, 1},
        {"outdoors without splits: no sun shadows", true, true, true, 0, 1024, 2, 1},
        {"outdoors without shadow maps: no sun shadows", true, true, true, 3, 0, 2, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScopedVar depthmap(r_depthmap, c.depthmap ? 1.0f : 0.0f);
        ScopedVar pass(r_depthmappass, c.depthmappass ? 1.0f : 0.0f);
        ScopedVar splits(r_csmsplits, float(c.splits));
        ScopedVar size(r_shadowmapsize, float(c.shadowSize));
        Camera camera = c.outdoors ? At({5, 2, -30}, {5, 2, 0}) : At({5, 2, 1});
        Frame(camera); // the cull is one frame behind: draw each case's camera twice
        const uint32_t passes = m_World->m_DepthMapPasses;
        Gpu::ResetDeviceCallCounts();
        Frame(camera);
        EXPECT_EQ(m_World->GetViewFrame(m_World->GetRenderViewFrame()).m_NoOutsideView != 0, !c.outdoors);
        EXPECT_EQ(Gpu::GetDeviceCallCount(DeviceCall::Clear), c.clears);
        EXPECT_EQ(m_World->m_DepthMapPasses - passes, c.depthPasses);
        EXPECT_EQ(State(D3DRS_ZFUNC), uint32_t(D3DCMP_LESSEQUAL)) << "restored after equal depth";
        EXPECT_EQ(State(D3DRS_ZWRITEENABLE), 1u);
        EXPECT_EQ(Queued(), c.outdoors ? 0 : 1) << "the rooms have no way out";
    }
}

TEST_F(WorldFrameTest, ParticleFogKeepsItsFloorsAndTheShadowRangeFollowsTheDistance)
{
    ASSERT_TRUE(LoadRooms(BrushesPayload({Crate(1, {5, 2, 5})})));
    const float far = r_farclip.GetFloat();
    const struct
    {
        float fogStart, fogEnd, start, end;
    } cases[] = {
        {0.5f, 0.95f, 0.5f, 0.95f}, // as the world's
        {0.1f, 0.95f, 0.3f, 0.95f}, // the start at least 0.3 of the far distance
        {0.5f, 0.85f, 0.5f, 0.9f},  // an end below 0.86 becomes 0.9
        {0.95f, 0.9f, 0.95f, 0.9f}, // the end before the start: the range is kept at 0.001
    };
    Camera camera = At({5, 2, 1});
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.fogStart << " " << c.fogEnd);
        m_World->m_FogStart = c.fogStart;
        m_World->m_FogEnd = c.fogEnd;
        Frame(camera);
        const TWorldFloat4& fog = m_World->m_LastParticleFog;
        EXPECT_FLOAT_EQ(fog.x, c.start * far);
        EXPECT_FLOAT_EQ(fog.y, c.end * far);
        EXPECT_FLOAT_EQ(fog.z, 1.0f / std::max((c.end - c.start) * far, 0.001f));
        EXPECT_FLOAT_EQ(fog.w, 1.0f);
    }
    ScopedVar distance(r_csmdist, 500.0f);
    Frame(camera);
    EXPECT_FLOAT_EQ(m_World->m_CSMShadowRange.x, 490.0f);
    EXPECT_NEAR(m_World->m_CSMShadowRange.y, 0.1f, 1e-5f);
    // The sun-shadow limit plane faces the eye, r_csmdist ahead of it along the frame camera's view.
    const TWorldPlane& limit = m_World->m_SunLimitPlane;
    const Vector3 eye = m_World->GetCurrentCamera()->GetPosition();
    const Vector3 forward = m_World->GetCurrentCamera()->GetDirection();
    EXPECT_NEAR(TWorldUtility::PlaneValue(limit, eye + forward * 499.0f), 1.0f, 1e-2f);
    EXPECT_NEAR(TWorldUtility::PlaneValue(limit, eye + forward * 501.0f), -1.0f, 1e-2f);
}

} // namespace
} // namespace Vesk::test
