// The sun's cascades: the split distances and their log, recalculated only when something
// changed; "SetCSM"; and on the real server and device the receivers' split marks (a receiver
// wholly inside the first split is done there, one across the split plane is drawn in both, one
// beyond the last split is marked 16) and the refusal on a device with too few clip planes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "Platform/d3dx/D3DXShader.h"
#include "Platform/gpu/DeviceTestHooks.h"
#include "RenderSystem/RenderManager.h"
#include "RenderSystem/RenderTarget.h"
#include "RenderSystem/ShaderParameters.h"
#include "TerrainWorld/TWorldCreator.h"
#include "TerrainWorld/TWorldRenderVars.h"
#include "TerrainWorld/TWorldUtility.h"
#include "RenderSystem/ShaderEffect.h"
#include "RenderSystem/ShaderPass.h"
#include "RenderSystem/ShaderRenderState.h"
#include "TerrainWorld/tests/PostEffectsFixture.h"
#include "TerrainWorld/tests/ShadowPassFixture.h"
#include "TerrainWorld/tests/ShaderCompileCheck.h"
#include "UI/ConCommand.h"
#include "World/INodeAnimationController.h"
#include "World/VmfNode.h"
#include "world/SmallLevelWriters.h"

namespace Vesk
{
int32_t TWorldSetCSM(ParseArgs& args, OutputDevice* output, void* userData);
}

namespace Vesk::test
{
namespace
{

using RenderTest::LogLines;
using TWorldUtility::ShadowSpliter;

float Expected(int32_t i, int32_t count, float lambda, float nearDistance, float farDistance,
               float factor = 1.0f)
{
    const float t = float(i) / float(count);
    return lambda * nearDistance * std::pow(farDistance / nearDistance, t) +
           (1.0f - lambda) * (nearDistance + (farDistance - nearDistance) * t * factor);
}

TEST(ShadowSpliterTest, SplitDistancesAndTheirLinesForOneToThreeSplits)
{
    for (int32_t count = 1; count <= 3; ++count)
    {
        SCOPED_TRACE(count);
        ShadowSpliter s;
        LogLines log;
        ASSERT_TRUE(s.CalculateSplits(count, 2.0f, 1000.0f));
        ASSERT_EQ(s.Count, count);
        EXPECT_EQ(s.Splits[0], 2.0f);
        EXPECT_EQ(s.Splits[count], 1000.0f);
        for (int32_t i = 1; i < count; ++i)
            EXPECT_FLOAT_EQ(s.Splits[i], Expected(i, count, 0.65f, 2.0f, 1000.0f));
        EXPECT_EQ(log.Count("CSM_SplitDistance"), count);
        for (int32_t i = 0; i < count; ++i)
        {
            char line[64];
            std::snprintf(line, sizeof line, "CSM_SplitDistance %d = %f", i + 1,
                          double(Expected(i, count, 0.65f, 2.0f, 1000.0f) / 1000.0f));
            EXPECT_TRUE(log.Has(line)) << line << "\n" << log.All();
        }
    }
}

TEST(ShadowSpliterTest, RecalculatesOnlyWhenSomethingChanged)
{
    ShadowSpliter s;
    ASSERT_TRUE(s.CalculateSplits(3, 1.0f, 500.0f));
    s.Extents[1] = Vector3(4.0f, 5.0f, 6.0f);
    {
        LogLines log;
        const float second = s.Splits[1];
        s.Splits[1] = -1.0f; // shows a rewrite
        EXPECT_FALSE(s.CalculateSplits(3, 1.0f, 500.0f));
        EXPECT_EQ(s.Splits[1], -1.0f);
        EXPECT_EQ(log.Count("CSM_SplitDistance"), 0);
        s.Splits[1] = second;
    }
    struct Case
    {
        const char* what;
        int32_t count;
        float nearDistance, farDistance;
        bool dirty;
        bool extentsKept;
    };
    const Case cases[] = {
        {"dirty", 3, 1.0f, 500.0f, true, true},
        {"another near", 3, 2.0f, 500.0f, false, true},
        {"another far", 3, 2.0f, 400.0f, false, true},
        {"another count zeroes the extents", 2, 2.0f, 400.0f, false, false},
    };
    for (const Case& c : cases)
    {
        if (c.dirty)
            s.Invalidate();
        s.Extents[1] = Vector3(4.0f, 5.0f, 6.0f);
        EXPECT_TRUE(s.CalculateSplits(c.count, c.nearDistance, c.farDistance)) << c.what;
        EXPECT_EQ(s.Dirty, 0) << c.what;
        EXPECT_EQ(s.Extents[1].x, c.extentsKept ? 4.0f : 0.0f) << c.what;
    }
    // Lambda is kept within 0..1.
    s.Lambda = 3.0f;
    s.Invalidate();
    s.CalculateSplits(2, 2.0f, 400.0f);
    EXPECT_EQ(s.Lambda, 1.0f);
    EXPECT_FLOAT_EQ(s.Splits[1], 2.0f * std::sqrt(200.0f)) << "the logarithmic scheme alone";
    // No splits: nothing held.
    EXPECT_FALSE(s.CalculateSplits(0, 2.0f, 400.0f));
    EXPECT_EQ(s.Splits, nullptr);
}

TEST(ShadowSpliterTest, MoreThanSixSplitsAndANearOfZeroAreBounded)
{
    ShadowSpliter s;
    ASSERT_TRUE(s.CalculateSplits(9, 0.0f, 100.0f));
    EXPECT_EQ(s.Count, ShadowSpliter::MAX_SPLITS);
    EXPECT_EQ(s.Splits[0], ShadowSpliter::MIN_NEAR);
    for (int32_t i = 0; i <= s.Count; ++i)
        EXPECT_TRUE(std::isfinite(s.Splits[i])) << i;
    for (int32_t i = 1; i <= s.Count; ++i)
        EXPECT_GT(s.Splits[i], s.Splits[i - 1]) << i;
    ShadowSpliter negative;
    ASSERT_TRUE(negative.CalculateSplits(2, -5.0f, 100.0f));
    EXPECT_EQ(negative.Splits[0], ShadowSpliter::MIN_NEAR);
    EXPECT_TRUE(std::isfinite(negative.Splits[1]));
}

// The cascade shader files compile in the compiler's subset and read what the cascades set:
// the groups' shadow matrix, "ShadowBuffer", "DepthBias" and "CSMShadowRange".
TEST(CascadeShadersTest, CompileWithWhatTheCascadesSet)
{
    const ShaderCompileCase cases[] = {
        {"CascadeCaster.vsh", "VS", "vs_2_0", {"TWorldViewProjection"}},
        {"CascadeCaster.psh", "PS", "ps_2_0", {}},
        {"CascadeReceiver.vsh", "VS", "vs_2_0", {"TWorldViewProjection", "TProjectmapID1"}},
        {"CascadeReceiver.psh", "PS", "ps_2_0", {"ShadowBuffer", "DepthBias", "CSMShadowRange"}},
    };
    for (const ShaderCompileCase& c : cases)
        ExpectShaderCompiles(c);
}

class CascadeTest : public ShadowPassTest
{
protected:
    void TearDown() override
    {
        if (m_Caster != nullptr)
        {
            m_Server->GetDefaultEffect()->m_SpecialRenderStates[Shader::Effect::SPECIAL_SHADOWMAP] = nullptr;
            m_Caster->Release();
            m_Caster = nullptr;
            RemoveFolder(m_ShaderDir);
        }
        ShadowPassTest::TearDown();
    }
    // The crates' effect (the server's default) gets the sun casters' technique of the demo's
    // world effect: the data builder's caster programs, writing the depth into the map.
    bool CasterState()
    {
        m_ShaderDir = MakeDemoShaderFolder("cascade_casters");
        m_Caster = new Shader::RenderState;
        m_Caster->SetName("renderShadowMap");
        Shader::Pass* pass = m_Caster->CreatePass();
        pass->AddRenderState(D3DRS_ZENABLE, 1, false);
        pass->AddRenderState(D3DRS_ZWRITEENABLE, 1, false);
        pass->AddRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL, false);
        pass->AddRenderState(D3DRS_ALPHABLENDENABLE, 0, false);
        pass->SetVertexShader("vs:CascadeCaster.vsh", int32_t(D3DVS_VERSION(2, 0)), nullptr);
        pass->SetPixelShader("ps:CascadeCaster.psh", int32_t(D3DPS_VERSION(2, 0)), nullptr);
        if (!m_Caster->Validate())
            return false;
        m_Caster->Prepare();
        m_Server->GetDefaultEffect()->m_SpecialRenderStates[Shader::Effect::SPECIAL_SHADOWMAP] = m_Caster;
        return true;
    }
    // The world's receivers and sun casters by save id, then the cascades with the camera at
    // (5, 2, 0) looking along z.
    bool Cascades(const std::vector<uint32_t>& receivers, const std::vector<uint32_t>& casters,
                  const std::vector<VmfNode*>& nodeCasters = {}, float timeStep = 0.0f)
    {
        m_World->m_ShadowManager = m_Shadow.get();
        m_World->m_RenderManager = m_Server->GetRenderManager();
        TWorldSceneLists& lists = m_World->m_SceneLists;
        lists.ReceiverBrushes = m_World->m_ShadowReceiverBrushes; // as the frame's start gives it
        lists.NumReceiverBrushes = 0;
        for (uint32_t id : receivers)
        {
            TWorldModel* b = BySaveId(id);
            b->GetModel().m_ChannelByte = TECHNIQUE_RECEIVER;
            b->GetModel().m_RenderStateKey = LIGHTMODE_RECEIVER;
            lists.ReceiverBrushes[lists.NumReceiverBrushes++] = b;
        }
        ViewFrame& frame = m_World->m_ViewFrames[m_World->m_RenderViewFrame];
        frame.m_Visible.ResetCounts();
        for (uint32_t id : casters)
        {
            TWorldModel* b = BySaveId(id);
            b->UpdateShadowBox(m_World->m_SunDirection);
            frame.m_Visible.Add(TERRVIS_STATIC_SHADOW_CHANNEL, &b->m_QtreeData);
        }
        for (VmfNode* n : nodeCasters)
            frame.m_Visible.Add(TERRVIS_NODE_SHADOW_CHANNEL, &m_World->GetNodeData(n)->ShadowInfo->Item);
        m_Camera.SetProjection(1.2f, 0.75f, 1.0f, 500.0f);
        m_Camera.SetPosition({5, 2, 0});
        m_Camera.SetTarget({5, 2, 10});
        m_Camera.Update();
        m_Server->BeginFrame();
        const bool drawn = m_World->RenderCascadeShadowMaps(m_Camera, timeStep, false, false, false);
        m_Server->EndFrame();
        return drawn;
    }
    uint8_t Mark(uint32_t id) { return BySaveId(id)->GetModel().m_ChannelByte; }
    bool ReceiverBit(uint32_t id)
    {
        return (BySaveId(id)->GetModel().m_RenderStateKey & LIGHTMODE_RECEIVER) != 0;
    }

    Camera m_Camera;
    Shader::RenderState* m_Caster = nullptr;
    std::string m_ShaderDir;
};

// A node animation that counts the steps the world gives it.
class CountingAnimation : public INodeAnimationController
{
public:
    void Update(float dt) override
    {
        ++steps;
        lastStep = dt;
    }
    int32_t steps = 0;
    float lastStep = 0.0f;
};

// An entity whose shadow alone the frame sees is posed for the frame before it casts, once
// however many splits it casts into, and an entity posed already is not stepped again; its
// attached child casts with it only when it draws its children.
TEST_F(CascadeTest, ANodeCasterIsPosedOnceForTheFrameAndCastsWithTheChildrenItDraws)
{
    ScopedInt size(r_shadowmapsize, 1024);
    ScopedFloat dist(r_csmdist, 100.0f);
    ASSERT_TRUE(LoadRooms(BrushesPayload({Crate(1, {5, 2, -40})})));
    BySaveId(1)->m_WorldBox = Box3{{4.5f, 1.5f, 9.5f}, {5.5f, 2.5f, 10.5f}};
    m_World->Update(0.0f, 0.0f, 0); // the loading thread owns the world
    ASSERT_TRUE(CasterState());
    const auto model = [&](const Vector3& at)
    {
        auto n = std::make_unique<VmfNode>();
        EXPECT_TRUE(n->LoadModel("skinnedcrate.vmf", 0));
        n->GetModel().m_Skin = 0;
        n->m_CastShadow = 1;
        n->m_ShadowLength = 2.0f;
        n->m_Position = at;
        n->UpdateLocalTransform();
        n->m_INodeFlags |= INode::TRANSFORM_CHANGED;
        n->TransformChanged(3);
        return n;
    };
    // Across the first split's far plane (near z = 24 of two), so both splits take it.
    const float first = Expected(1, 2, 0.65f, 1.0f, 100.0f);
    auto node = model({5, 2, first});
    auto child = model({5, 2, first});
    m_World->AddNode(node.get(), 0);
    ASSERT_NE(m_World->GetNodeData(node.get())->ShadowInfo, nullptr);
    ASSERT_TRUE(node->AttachTagNode(0, child.get()));
    CountingAnimation animation;
    node->SetController(1, &animation, false);
    ScopedInt count(r_csmsplits, 2);

    struct Case
    {
        const char* what;
        bool drawTags, posed;
        int32_t steps, contexts;
    };
    const Case cases[] = {
        {"not posed, children not drawn", false, false, 1, 1},
        {"not posed, children drawn", true, false, 1, 2},
        {"posed by the frame already", true, true, 0, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_World->m_RenderStamp += 1;
        if (c.posed)
            animation.RunForFrame(m_World->m_RenderStamp, 0.5f); // the frame drew it
        animation.steps = 0;
        node->SetDrawTagNodes(c.drawTags);
        const uint32_t draws = Gpu::GetDeviceCallCount(Gpu::DeviceCall::DrawIndexedPrimitive);
        ASSERT_TRUE(Cascades({1}, {}, {node.get()}, 0.25f));
        EXPECT_EQ(m_World->m_CascadeSplitsCast, 2);
        EXPECT_EQ(animation.steps, c.steps);
        EXPECT_TRUE(animation.IsStamped(m_World->m_RenderStamp));
        if (c.steps > 0)
        {
            EXPECT_EQ(animation.lastStep, 0.25f) << "the frame's time step";
        }
        EXPECT_EQ(Gpu::GetDeviceCallCount(Gpu::DeviceCall::DrawIndexedPrimitive) - draws,
                  uint32_t(2 * c.contexts))
            << "the casters of both splits";
    }
    node->SetController(1, nullptr, false);
    child->DetachTagNode();
    m_World->RemoveNode(node.get());
}

TEST_F(CascadeTest, ReceiversAreMarkedBySplitAndThoseBeyondTheLastBy16)
{
    ScopedInt size(r_shadowmapsize, 1024);
    ScopedFloat dist(r_csmdist, 100.0f);
    // The first split of two ends near z = 24: 1 inside it, 2 across it, 3 beyond the splits. The
    // caster 9 casts into the depth maps when it can be drawn; a split without casters draws
    // its receivers unshadowed and gives them their receiver bit back.
    for (const bool drawnCaster : {false, true})
    {
        FreshWorld();
        ASSERT_TRUE(
            LoadRooms(BrushesPayload({Crate(1, {5, 2, -40}), Crate(2, {5, 2, -30}), Crate(3, {5, 2, -20}),
                                      drawnCaster ? Drawn(9, {5, 2, 12}) : Crate(9, {5, 2, 12})})));
        const float first = Expected(1, 2, 0.65f, 1.0f, 100.0f);
        BySaveId(1)->m_WorldBox = Box3{{4.5f, 1.5f, 9.5f}, {5.5f, 2.5f, 10.5f}};
        BySaveId(2)->m_WorldBox = Box3{{4.5f, 1.5f, first - 1.0f}, {5.5f, 2.5f, first + 1.0f}};
        BySaveId(3)->m_WorldBox = Box3{{4.5f, 1.5f, 149.5f}, {5.5f, 2.5f, 150.5f}};
        for (const int32_t splits : {1, 2})
        {
            SCOPED_TRACE(testing::Message() << splits << (drawnCaster ? " splits, drawn caster" : " splits"));
            ScopedInt count(r_csmsplits, splits);
            ASSERT_TRUE(Cascades({1, 2, 3}, {9}));
            EXPECT_EQ(m_World->m_ShadowSpliter.Count, splits);
            EXPECT_EQ(m_World->m_CascadeSplitsCast, drawnCaster ? 1 : 0)
                << "the caster inside the first split is needed by no later one";
            EXPECT_EQ(Mark(1), 1) << "done in the first split and never looked at again";
            EXPECT_EQ(Mark(2), splits) << "inside the only split, or across the first one's far plane";
            EXPECT_EQ(m_World->m_SplitReceivers[0], 2);
            EXPECT_EQ(m_World->m_SplitReceivers[1], splits == 2 ? 1 : 0) << "the one across is drawn again";
            EXPECT_EQ(Mark(3), 16);
            EXPECT_FALSE(ReceiverBit(3)) << "beyond the splits it receives no sun shadow";
            EXPECT_TRUE(ReceiverBit(1));
            EXPECT_EQ(m_World->m_SceneLists.NumReceiverBrushes, 0)
                << "the lists are empty after the cascades";
            EXPECT_EQ(m_World->m_RenderManager->m_ChannelFilter, 16);
            EXPECT_NE(m_World->m_ShadowTarget, nullptr);
        }
    }
}

// After the splits the device keeps only what lies beyond the last one: its clip plane, in clip
// space, must cut the camera's view where the world plane does.
TEST_F(CascadeTest, TheClipPlaneBeyondTheSplitsCutsTheViewAtTheLastSplitsFarPlane)
{
    ASSERT_TRUE(
        LoadRooms(BrushesPayload({Crate(1, {5, 2, -40}), Crate(3, {5, 2, -20}), Crate(9, {5, 2, 12})})));
    BySaveId(1)->m_WorldBox = Box3{{4.5f, 1.5f, 9.5f}, {5.5f, 2.5f, 10.5f}};
    BySaveId(3)->m_WorldBox = Box3{{4.5f, 1.5f, 149.5f}, {5.5f, 2.5f, 150.5f}};
    ScopedInt count(r_csmsplits, 1);
    ASSERT_TRUE(Cascades({1, 3}, {9}));
    float plane[4] = {};
    ASSERT_EQ(m_Server->GetDevice()->GetClipPlane(0, plane), D3D_OK);
    Matrix4 viewProjection;
    m_Camera.GetView().Multiply(m_Camera.GetProjection(), viewProjection);
    const auto side = [&](const Vector3& p)
    {
        float clip[4];
        for (int32_t c = 0; c < 4; ++c)
            clip[c] = p.x * viewProjection.m[0][c] + p.y * viewProjection.m[1][c] +
                      p.z * viewProjection.m[2][c] + viewProjection.m[3][c];
        return plane[0] * clip[0] + plane[1] * clip[1] + plane[2] * clip[2] + plane[3] * clip[3];
    };
    const float far = m_World->m_ShadowSpliter.Splits[1];
    EXPECT_LT(side({5, 2, 10}), 0.0f) << "inside the split";
    EXPECT_LT(side({7, 3, far - 1.0f}), 0.0f) << "just before its far plane, off the view's axis";
    EXPECT_GT(side({3, 1, far + 1.0f}), 0.0f) << "just beyond it";
    EXPECT_GT(side({5, 2, far * 1.5f}), 0.0f);
}

// The map the receivers sample holds the caster's depth where the caster stands between the sun
// and the receiver, and the cleared far value beside it: a receiver point under the caster reads
// a nearer depth than its own through its split's shadow matrix, one beside it does not.
TEST_F(CascadeTest, ACasterDarkensTheReceiverBelowItThroughTheSplitsShadowMatrix)
{
    ScopedInt size(r_shadowmapsize, 1024);
    ScopedInt count(r_csmsplits, 1);
    ScopedFloat dist(r_csmdist, 100.0f);
    // The sun straight down; the caster hangs over receiver 1, receiver 2 is in the open.
    ASSERT_TRUE(
        LoadRooms(BrushesPayload({Crate(1, {5, 0, 10}), Crate(2, {8, 0, 10}), Drawn(9, {5, 3, 10})})));
    const float zero[4] = {0, 0, 0, 0};
    Shader::Parameters* params = Shader::g_pShaderParameters;
    const int32_t found = params->FindIndex("DepthBias");
    m_World->m_ShaderHandles[SHADERH_DEPTHBIAS] =
        uint32_t(found >= 0 ? found : params->AddFloat4("DepthBias", zero));
    ASSERT_TRUE(CasterState());
    ASSERT_TRUE(Cascades({1, 2}, {9}));
    ASSERT_EQ(m_World->m_CascadeSplitsCast, 1);
    const float* bias = params->GetFloat4(m_World->m_ShaderHandles[SHADERH_DEPTHBIAS]).Value;

    IDirect3DSurface9* map = m_World->m_ShadowTarget->GetRenderSurface();
    ASSERT_NE(map, nullptr);
    const uint8_t* bits = map->Bits();
    const float width = float(m_World->m_ShadowTarget->m_rtWidth),
                height = float(m_World->m_ShadowTarget->m_rtHeight);
    const Matrix4& shadow = m_World->m_SplitShadowMatrices[0];
    // The receiver's test as its pixel program makes it: true where the point is in shadow.
    const auto shadowed = [&](const Vector3& p)
    {
        float v[4];
        for (int32_t c = 0; c < 4; ++c)
            v[c] = p.x * shadow.m[0][c] + p.y * shadow.m[1][c] + p.z * shadow.m[2][c] + shadow.m[3][c];
        const float u = v[0] / v[3], t = v[1] / v[3], depth = v[2] / v[3];
        EXPECT_TRUE(u >= 0.0f && u < 1024.0f / width && t >= 0.0f && t < 1.0f) << u << ", " << t;
        const int32_t x = std::clamp(int32_t(u * width), 0, int32_t(width) - 1);
        const int32_t y = std::clamp(int32_t(t * height), 0, int32_t(height) - 1);
        float texel = 0.0f;
        std::memcpy(&texel, bits + size_t(y) * size_t(map->Pitch()) + size_t(x) * 4, 4);
        const float stored = texel * bias[1] + bias[3];
        return depth - bias[0] > stored;
    };
    EXPECT_TRUE(shadowed({5, 0.5f, 10})) << "under the caster";
    EXPECT_TRUE(shadowed({5.3f, 0.5f, 9.8f}));
    EXPECT_FALSE(shadowed({8, 0.5f, 10})) << "in the open";
    EXPECT_FALSE(shadowed({5, 4.0f, 10})) << "above the caster";
}

TEST_F(CascadeTest, DeclinedWithoutCastersReceiversOrEnoughClipPlanes)
{
    ScopedInt size(r_shadowmapsize, 1024);
    ScopedInt count(r_csmsplits, 2);
    ASSERT_TRUE(LoadRooms(BrushesPayload({Crate(1, {5, 2, 10}), Crate(9, {5, 2, 20})})));
    EXPECT_FALSE(Cascades({1}, {})) << "no casters";
    EXPECT_FALSE(Cascades({}, {9})) << "no receivers, no terrain";
    {
        ScopedInt none(r_shadowmapsize, 0);
        EXPECT_FALSE(Cascades({1}, {9}));
    }
    g_TWorldGlobals.RenderSwitches[1] = false; // the game's shadow option takes the last split
    {
        ScopedInt one(r_csmsplits, 1);
        EXPECT_FALSE(Cascades({1}, {9}));
    }
    g_TWorldGlobals.RenderSwitches[1] = true;

    // A device with one user clip plane: warned, and the splits are switched off.
    auto& caps = const_cast<D3DCAPS9&>(m_Server->GetDeviceCaps());
    const uint32_t planes = caps.MaxUserClipPlanes;
    caps.MaxUserClipPlanes = 1;
    LogLines log;
    EXPECT_FALSE(Cascades({1}, {9}));
    caps.MaxUserClipPlanes = planes;
    EXPECT_TRUE(log.Has("WARNING: MaxUserClipPlanes = 1 for current device.. Shadows not supported."))
        << log.All();
    EXPECT_EQ(r_csmsplits.GetInt(), 0);
}

TEST_F(CascadeTest, SetCsmBiasTakesEffectWithoutNewSplitsAndFactorAsksForThem)
{
    ScopedInt size(r_shadowmapsize, 1024);
    ScopedInt count(r_csmsplits, 2);
    ASSERT_TRUE(LoadRooms(BrushesPayload({Crate(1, {5, 2, 10}), Crate(9, {5, 2, 20})})));
    ConCommand command("SetCSM", &TWorldSetCSM, nullptr, m_World);
    ShadowSpliter& s = m_World->m_ShadowSpliter;
    ASSERT_TRUE(Cascades({1}, {9}));
    ASSERT_EQ(s.Dirty, 0);
    struct Case
    {
        const char* line;
        bool dirty;
        float ShadowSpliter::*field;
        int32_t index; // of the per-split arrays, or -1
        float value;
    };
    const Case cases[] = {
        {"SetCSM bias 1 0.5", false, nullptr, 1, 0.5f},
        {"SetCSM bias 9 0.25", false, nullptr, 5, 0.25f},
        {"SetCSM lightcamerabias 70", false, &ShadowSpliter::LightCameraBias, -1, 70.0f},
        {"SetCSM offnearbias 300", false, &ShadowSpliter::OffNearBias, -1, 300.0f},
        {"SetCSM depthbias 0.002", false, &ShadowSpliter::DepthBias, -1, 0.002f},
        {"SetCSM depthslope 2", false, &ShadowSpliter::DepthSlope, -1, 2.0f},
        {"SetCSM factor 1 0.5", true, nullptr, -2, 0.5f},
        {"SetCSM lambda 0.25", true, &ShadowSpliter::Lambda, -1, 0.25f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        s.Dirty = 0;
        ConCommand::Execute(c.line, nullptr);
        EXPECT_EQ(s.Dirty != 0, c.dirty);
        if (c.field != nullptr)
            EXPECT_FLOAT_EQ(s.*(c.field), c.value);
        else if (c.index >= 0)
            EXPECT_FLOAT_EQ(s.Biases[c.index], c.value);
        else
            EXPECT_FLOAT_EQ(s.Factors[1], c.value);
    }
    // The next frame's comparison bias of the second split follows "bias" without new splits.
    ASSERT_TRUE(Cascades({1}, {9}));
    EXPECT_FLOAT_EQ(s.Splits[1], Expected(1, 2, 0.25f, 1.0f, r_csmdist.GetFloat(), 0.5f))
        << "factor and lambda";
    LogLines log;
    ConCommand::Execute("SetCSM", nullptr);
    EXPECT_TRUE(log.Has("SetCSM <value name> <value>.."));
}

} // namespace
} // namespace Vesk::test
