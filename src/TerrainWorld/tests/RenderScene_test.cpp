// The scene passes on the real render server and device: the light modes the brushes and model
// nodes are queued with, the sun-shadow receivers, the box-plane rule and the stamp reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "Core/VScriptSave.h"
#include "RenderSystem/RenderManager.h"
#include "RenderSystem/ShaderEffect.h"
#include "RenderSystem/ShaderRenderState.h"
#include "mesh/ModelWriters.h"
#include "TerrainWorld/TWorldLight.h"
#include "TerrainWorld/VisibleArea.h"
#include "TerrainWorld/tests/RenderSceneFixture.h"
#include "World/INodeAnimationController.h"
#include "world/SmallLevelWriters.h"

namespace Vesk::test
{
namespace
{

using namespace worldfile;

TEST(BoxNotBehindPlaneTest, OnlyNegativeSignsAreBehind)
{
    // The plane y = 0 facing up (distance -0, so a corner at y = -0 gives -0); the box's top
    // face at the given height.
    const TWorldPlane up{{0.0f, 1.0f, 0.0f}, -0.0f};
    struct Case
    {
        float top;
        bool notBehind;
    } cases[] = {{1.0f, true}, {0.0f, true}, {-0.0f, false}, {-1e-30f, false}, {-1.0f, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.top);
        // Wholly at negative x and z, so the zero terms are -0 too.
        const Box3 box{{-2.0f, c.top - 2.0f, -2.0f}, {-1.0f, c.top, -1.0f}};
        EXPECT_EQ(BoxNotBehindPlane(box, up), c.notBehind);
    }
}

TEST_F(RenderSceneTest, BrushLightModesFollowTheirLights)
{
    struct Case
    {
        const char* what;
        int32_t lights;
        uint32_t brushFlags;
        uint32_t mode;
        int32_t constants;
        int32_t managerLights; // of the brush's own list (the sun alone uses the world's)
    } cases[] = {
        {"no light, no sun", 0, 0x100, 0, 0, 0}, {"no light, sun", 0, 0, 0x10, 0, 0},
        {"one light", 1, 0x100, 1, 0, 1},        {"sun and one light", 1, 0, 0x10 | 1, 6, 2},
        {"three lights", 3, 0x100, 3, 9, 3},     {"sun and three lights", 3, 0, 0x10 | 3, 12, 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        FreshWorld();
        BrushDesc crate = Crate(1, {5, 2, 5});
        crate.flags = c.brushFlags;
        std::vector<LightDesc> lights;
        for (int32_t i = 0; i < c.lights; ++i)
            lights.push_back(PointLight({4.0f + float(i), 3.0f, 5.0f}));
        ASSERT_TRUE(LoadScene({crate}, lights));
        Camera camera = At({5, 2, -5});
        DrawFrame(camera, false);
        TWorldModel* brush = BySaveId(1);
        ASSERT_NE(brush, nullptr);
        EXPECT_EQ(brush->GetModel().m_RenderStateKey, c.mode);
        EXPECT_EQ(ConstantsUsed(), c.constants);
        EXPECT_EQ(m_World->m_RenderManager->GetNumModelContexts(), 1);
        if (c.lights == 1 && (c.brushFlags & 0x100))
        {
            // One light draws from its own vectors.
            const TWorldLight& light = m_World->m_Lights[0];
            EXPECT_EQ(brush->m_Render.List.Colors, &light.m_Render.Color);
        }
        if (c.constants > 0)
        {
            // Colours, then second vectors, then parameter blocks, the sun first.
            const auto* base = reinterpret_cast<const ShaderVector*>(m_World->m_ShaderConstants);
            const int32_t n = c.constants / 3;
            EXPECT_EQ(brush->m_Render.List.Colors, base);
            EXPECT_EQ(brush->m_Render.List.Seconds, base + n);
            EXPECT_EQ(brush->m_Render.List.Params, base + 2 * n);
            EXPECT_FLOAT_EQ(base[2 * n + n - 1].v[0], m_World->m_Lights[c.lights - 1].m_InvRadius);
        }
        EXPECT_EQ(brush->m_Render.List.Manager.NumLights, c.managerLights);
    }
}

TEST_F(RenderSceneTest, DisabledAndBakedLightsAreLeftOut)
{
    LightDesc off = PointLight({5, 3, 4});
    off.flags = 0; // not enabled
    LightDesc shadowed = PointLight({5, 3, 5});
    shadowed.flags = 0x1 | 0x2; // drawn by the shadow-light passes
    LightDesc lit = PointLight({5, 3, 6});
    ASSERT_TRUE(LoadScene({Crate(1, {5, 2, 5})}, {off, shadowed, lit}));
    TWorldModel* brush = BySaveId(1);
    ASSERT_NE(brush, nullptr);
    brush->m_TMFlags |= 0x100;

    Camera facing = At({5, 2, -5});
    DrawFrame(facing, false);
    EXPECT_EQ(brush->m_Render.NumCandidates, 2) << "the shadow light and the plain one";
    EXPECT_EQ(brush->GetModel().m_RenderStateKey, 2u);

    EXPECT_EQ(m_World->m_Lights[1].m_Flags & 0x10000000u, 0u);

    // A static light of a lightmapped single-room brush is baked into its lightmap; with bit
    // 0x8 the lights it meets are marked, and both bits go with the collect.
    brush->m_Lightmap = 0;
    brush->m_TMState |= 0x2 | 0x8;
    DrawFrame(facing, false);
    EXPECT_EQ(brush->m_Render.NumCandidates, 1);
    EXPECT_EQ(brush->GetModel().m_RenderStateKey & 0xF, 1u);
    EXPECT_NE(m_World->m_Lights[1].m_Flags & 0x10000000u, 0u);
    EXPECT_EQ(m_World->m_Lights[2].m_Flags & 0x10000000u, 0u) << "not a static light";
    EXPECT_EQ(brush->m_TMState & (0x2u | 0x8u), 0u);

    // A black brush takes no lights, not even the sun.
    brush->m_Lightmap = 0xFFFF;
    brush->m_TMFlags &= ~0x100u;
    const uint32_t colour = brush->m_Color;
    brush->m_Color = 0xFF000000u;
    m_World->CollectBrushLights(brush);
    EXPECT_EQ(brush->m_Render.NumCandidates, 0);
    EXPECT_EQ(brush->m_Render.NumSunEntries, 0);
    brush->m_Color = colour;
    m_World->CollectBrushLights(brush);
    EXPECT_EQ(brush->m_Render.NumSunEntries, 1) << "any other colour is lit";
}

TEST_F(RenderSceneTest, ARoomsOwnLightReachesABrushOfSeveralRoomsInAnyOfThem)
{
    ASSERT_TRUE(LoadScene({Crate(1, {5, 2, 5})}, {PointLight({5, 3, 5})}));
    TWorldModel* brush = BySaveId(1);
    ASSERT_NE(brush, nullptr);
    TWorldLight& light = m_World->m_Lights[0];
    VisibleArea rooms[4]; // the brush's own, its second, its third reference, one it is not in
    light.m_Flags |= TWorldLight::F_PLACE_BY_POSITION;
    brush->m_TMFlags |= 0x100; // no sun entry: the candidates alone
    brush->m_VisArea = &rooms[0];
    brush->m_AreaProxies[0].Area = &rooms[0];
    const int32_t start = m_World->m_VisAreaProxy.Size();
    for (int32_t k = 0; k < 3; ++k)
    {
        TWorldAreaProxy reference;
        reference.Area = &rooms[k];
        m_World->m_VisAreaProxy.Add(reference);
    }
    struct Case
    {
        const char* what;
        bool severalRooms;
        int32_t references;
        VisibleArea* second;
        int32_t lightRoom;
        int32_t candidates;
    } cases[] = {
        {"its own room", false, 0, nullptr, 0, 1},
        {"one room only: the second is not looked at", false, 0, &rooms[1], 1, 0},
        {"no references: its second room", true, 0, &rooms[1], 1, 1},
        {"no references, no second room", true, 0, nullptr, 1, 0},
        {"the second of its references", true, 3, &rooms[1], 1, 1},
        {"the third reference, held by the world", true, 3, &rooms[1], 2, 1},
        {"a room it is not in", true, 3, &rooms[1], 3, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        brush->m_TMFlags = c.severalRooms ? (brush->m_TMFlags | 0x1000000) : (brush->m_TMFlags & ~0x1000000u);
        brush->m_VisAreaProxyCount = uint16_t(c.references);
        brush->m_VisAreaProxyStart = c.references > 0 ? uint16_t(start) : uint16_t(0xFFFF);
        brush->m_AreaProxies[1].Area = c.second;
        light.m_AreaProxy.Area = &rooms[c.lightRoom];
        m_World->CollectBrushLights(brush);
        EXPECT_EQ(brush->m_Render.NumCandidates, c.candidates);
    }
    brush->m_VisAreaProxyCount = 0;
    brush->m_VisAreaProxyStart = 0xFFFF;
    brush->m_AreaProxies[0].Area = brush->m_AreaProxies[1].Area = nullptr;
    brush->m_VisArea = nullptr;
    light.m_AreaProxy.Area = nullptr;
}

TEST_F(RenderSceneTest, ModelNodesTakeTheSpecularSunAndTheirOwnLights)
{
    ASSERT_TRUE(LoadScene({}, {PointLight({5, 3, 5})}));
    m_World->m_HasSun = 1;
    VmfNode* node = ModelNode({5, 2, 5});
    DrawFrame(m_Camera, false);
    DrawFrame(m_Camera, false);
    TWorldNodeData* data = m_World->GetNodeData(node);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->Render.List.Count, 2) << "the sun, then the light";
    EXPECT_EQ(node->GetModel().m_RenderStateKey, 0x10u | 1u);
    // Node lists use the specular colours.
    const auto* base = reinterpret_cast<const ShaderVector*>(m_World->m_ShaderConstants);
    EXPECT_FLOAT_EQ(base[0].v[0], m_World->m_SunSpecularCopy.x);
    EXPECT_FLOAT_EQ(base[1].v[0], m_World->m_Lights[0].m_Specular.x);
    EXPECT_EQ(node->GetModel().m_DrawnFrame, int32_t(m_World->m_RenderStamp));

    // Outside every room a light reaches the node whatever its room mask.
    m_World->m_Lights[0].m_Render.AreaMask = 0;
    m_World->CollectNodeLights(data, node->m_WorldBox, true);
    EXPECT_EQ(data->Render.List.Count, 2);
}

// The scene passes keep the level of detail they drew each brush and node at: the passes that
// add onto their pixels draw them at the same one.
TEST_F(RenderSceneTest, BrushesAndNodesKeepTheLevelOfDetailTheyWereDrawnAt)
{
    ASSERT_TRUE(LoadScene({Crate(1, {5, 2, 5}), Crate(2, {5, 2, 40})}, {}));
    for (uint32_t id : {1u, 2u})
        BySaveId(id)->m_LodDistanceSq = 20.0f * 20.0f;
    VmfNode* nearNode = ModelNode({4, 2, 5});
    VmfNode* farNode = ModelNode({4, 2, 40});
    for (VmfNode* n : {nearNode, farNode})
    {
        n->m_VmfNodeFlags |= VmfNode::VMFNODE_LOD_DISTANCE;
        n->m_LodDistanceSq = 20.0f * 20.0f;
    }
    DrawFrame(m_Camera, false);
    DrawFrame(m_Camera, false);
    EXPECT_EQ(BySaveId(1)->m_Render.Lod, 0);
    EXPECT_EQ(BySaveId(2)->m_Render.Lod, 1);
    ASSERT_NE(m_World->GetNodeData(nearNode), nullptr);
    ASSERT_NE(m_World->GetNodeData(farNode), nullptr);
    EXPECT_EQ(m_World->GetNodeData(nearNode)->Render.Lod, 0);
    EXPECT_EQ(m_World->GetNodeData(farNode)->Render.Lod, 1);
}

TEST_F(RenderSceneTest, ReceiversLieWithinTheShadowDistance)
{
    // The camera looks along +z from z = -5; the shadow distance ends 20 units ahead.
    std::vector<BrushDesc> brushes = {Crate(1, {5, 2, 5}), Crate(2, {5, 2, 40})};
    ASSERT_TRUE(LoadScene(brushes, {}));
    m_ShadowDistance = 20.0f;
    DrawFrame(m_Camera, true);
    TWorldModel* near = BySaveId(1);
    TWorldModel* far = BySaveId(2);
    EXPECT_EQ(near->m_Render.Technique, TECHNIQUE_RECEIVER);
    EXPECT_EQ(near->GetModel().m_ChannelByte, TECHNIQUE_RECEIVER);
    EXPECT_EQ(far->m_Render.Technique, TECHNIQUE_PLAIN);
    EXPECT_EQ(far->GetModel().m_ChannelByte, TECHNIQUE_PLAIN);
    EXPECT_EQ(m_World->GetSceneLists().NumReceiverBrushes, 1);
    EXPECT_EQ(m_World->m_ReceiverMatrix, nullptr) << "the last brush queued was no receiver";
    // The fade vector: 1, then 1 near the camera.
    const auto* v = reinterpret_cast<const ShaderVector*>(m_World->m_ShaderConstants);
    EXPECT_EQ(ConstantsUsed(), 1);
    EXPECT_FLOAT_EQ(v[0].v[0], 1.0f);
    EXPECT_FLOAT_EQ(v[0].v[1], 1.0f);

    // Sun shadows off: nobody receives.
    DrawFrame(m_Camera, false);
    EXPECT_EQ(near->m_Render.Technique, TECHNIQUE_PLAIN);
    EXPECT_EQ(m_World->GetSceneLists().NumReceiverBrushes, 0);
}

TEST_F(RenderSceneTest, The257thEntityReceiverIsDrawnWithoutSunShadow)
{
    ASSERT_TRUE(LoadScene({}, {}));
    m_World->m_HasSun = 1;
    std::vector<VmfNode*> nodes;
    for (int32_t i = 0; i < 257; ++i)
        nodes.push_back(ModelNode({1.0f + float(i % 16) * 0.6f, 1.0f + float(i / 16) * 0.6f, 8.0f}));
    DrawFrame(m_Camera, true);
    DrawFrame(m_Camera, true);
    int32_t receivers = 0, plain = 0;
    for (VmfNode* n : nodes)
    {
        (n->GetModel().m_ChannelByte == TECHNIQUE_RECEIVER ? receivers : plain) += 1;
        EXPECT_EQ(n->GetModel().m_RenderStateKey & LIGHTMODE_RECEIVER, 0u) << "the cascades declined";
    }
    EXPECT_EQ(receivers, 256);
    EXPECT_EQ(plain, 1);
    EXPECT_EQ(m_World->GetSceneLists().NumReceiverEntities, 256);
}

TEST_F(RenderSceneTest, StampWrapRestartsAtOneAndForgetsTheLightTests)
{
    ASSERT_TRUE(LoadScene({Crate(1, {5, 2, 5})}, {PointLight({5, 3, 4})}));
    m_World->m_RenderStamp = 0xFFFFFFFDu;
    DrawFrame(m_Camera, false);
    EXPECT_EQ(m_World->m_Lights[0].m_Render.VisibleStamp, 0xFFFFFFFEu);
    DrawFrame(m_Camera, false); // 0xFFFFFFFF: reset to 1
    EXPECT_EQ(m_World->m_RenderStamp, 1u);
    EXPECT_EQ(BySaveId(1)->m_RenderStamp, 1u);
    EXPECT_EQ(m_World->m_Lights[0].m_Render.VisibleStamp, 1u) << "tested again in the frame after the reset";
}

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

TEST_F(RenderSceneTest, ADrawnNodesAnimationRunsOnceAFrameAndCarriesTheFrameStamp)
{
    ASSERT_TRUE(LoadScene({}, {}));
    struct Case
    {
        const char* what;
        Vector3 at;
        bool active, hidden, drawn, stamped;
    };
    const Case cases[] = {
        {"in view", {5, 2, 5}, true, false, true, true},
        {"in view, inactive", {6, 2, 5}, false, false, true, true},
        {"in view, hidden", {4, 2, 5}, true, true, false, false},
        {"behind the camera", {5, 2, -40}, true, false, false, false},
    };
    std::vector<VmfNode*> nodes;
    std::vector<std::unique_ptr<CountingAnimation>> animations;
    for (const Case& c : cases)
    {
        nodes.push_back(ModelNode(c.at));
        animations.push_back(std::make_unique<CountingAnimation>());
        animations.back()->m_Active = c.active ? 1 : 0;
        nodes.back()->SetController(1, animations.back().get(), false);
        nodes.back()->SetHidden(c.hidden);
    }
    DrawFrame(m_Camera, false);
    DrawFrame(m_Camera, false);
    // The frame counter the world answers is the stamp of the frame it drew.
    const uint32_t frame = m_World->GetFrameCounter();
    ASSERT_EQ(frame, m_World->m_RenderStamp);
    std::vector<int32_t> before;
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const Case& c = cases[i];
        EXPECT_EQ(nodes[i]->IsDrawnThisFrame(), c.drawn) << c.what;
        EXPECT_EQ(animations[i]->IsStamped(frame), c.stamped) << c.what;
        EXPECT_EQ(animations[i]->steps > 0, c.stamped && c.active) << c.what;
        before.push_back(animations[i]->steps);
    }
    EXPECT_FLOAT_EQ(animations[0]->lastStep, 0.016f) << "the frame's time step";
    DrawFrame(m_Camera, false);
    EXPECT_EQ(animations[0]->steps, before[0] + 1) << "one step a frame";
    EXPECT_EQ(animations[1]->steps, 0);

    // A frame the level does not draw marks nobody.
    m_World->AdvanceFrame();
    EXPECT_FALSE(animations[0]->IsStamped(m_World->GetFrameCounter()));
    EXPECT_FALSE(nodes[0]->IsDrawnThisFrame());

    // The stamps wrap: the controllers forget theirs, and a node drawn again is stamped with 1.
    nodes[1]->SetHidden(true);
    m_World->m_RenderStamp = 0xFFFFFFFEu;
    DrawFrame(m_Camera, false);
    EXPECT_EQ(m_World->m_RenderStamp, 1u);
    EXPECT_EQ(m_World->GetFrameCounter(), 1u);
    EXPECT_EQ(animations[0]->m_NoticeStamp, 1);
    EXPECT_EQ(animations[1]->m_NoticeStamp, 0) << "hidden in the frame of the reset";
    for (VmfNode* n : nodes)
        n->SetController(1, nullptr, false);
}

TEST_F(RenderSceneTest, LightColourAtAPointSumsTheLightsReachingIt)
{
    LightDesc warm = PointLight({5, 3, 5});
    warm.diffuse = {0.6f, 0.3f, 0.1f, 1.0f};
    LightDesc off = PointLight({5, 3, 6});
    off.flags = 0; // switched off
    LightDesc second = PointLight({7, 3, 5});
    ASSERT_TRUE(LoadScene({}, {warm, off, second}));
    m_World->m_SunAmbient = Vector3(0.1f, 0.1f, 0.1f);
    const TWorldLight& w = m_World->m_Lights[0];
    const TWorldLight& s2 = m_World->m_Lights[2];
    ASSERT_GT(w.m_Radius, 0.0f);
    auto channel = [](float v) { return v >= 1.0f ? 255 : int(v * 255.0f); };
    // A light's share at a point: 1 at its centre, down to 0 at its radius.
    auto share = [](const TWorldLight& l, const Vector3& p)
    {
        const Vector3 d = p - l.m_Position;
        return std::max(0.0f, 1.0f - std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) / l.m_Radius);
    };
    const Vector3 halfway(5, 3, 5 - 0.5f * w.m_Radius);
    struct Case
    {
        const char* what;
        Vector3 point;
        bool found;
        float fWarm, fSecond;
    } cases[] = {
        {"at the warm light", {5, 3, 5}, true, 1.0f, share(s2, {5, 3, 5})},
        {"half its radius off", halfway, true, 0.5f, share(s2, halfway)},
        {"out of reach", {5, 3, 20}, false, 0.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        uint8_t r = 0, g = 0, b = 0;
        EXPECT_EQ(m_World->GetLightColorAt(c.point, r, g, b), c.found);
        if (!c.found)
        {
            EXPECT_EQ(int(r) + int(g) + int(b), 3 * 255) << "white when nothing was found";
            continue;
        }
        EXPECT_NEAR(r, channel(0.1f + w.m_Diffuse.x * c.fWarm + s2.m_Diffuse.x * c.fSecond), 1);
        EXPECT_NEAR(b, channel(0.1f + w.m_Diffuse.z * c.fWarm + s2.m_Diffuse.z * c.fSecond), 1);
    }

    // A node outside the rooms with sampling on takes half that colour within 0.1 s.
    VmfNode* node = ModelNode({5, 3, 5 - 0.5f * w.m_Radius});
    uint8_t r = 0, g = 0, b = 0;
    ASSERT_TRUE(m_World->GetLightColorAt(node->GetWorldPosition(), r, g, b));
    for (int frame = 0; frame < 10; ++frame)
        DrawFrame(m_Camera, false, 0.016f * float(frame));
    EXPECT_EQ(node->m_TargetLightColor & 0x00FFFFFFu,
              uint32_t(r / 2) << 16 | uint32_t(g / 2) << 8 | uint32_t(b / 2));
}

TEST_F(RenderSceneTest, InsideARoomTheLightColourStartsFromItsOwnAmbient)
{
    ASSERT_TRUE(LoadRooms(BrushesPayload({})));
    m_World->m_SunAmbient = Vector3(0.9f, 0.9f, 0.9f);
    VisibleArea& hall = m_World->m_VisAreas[0];
    hall.m_Flags |= 0x10;
    hall.m_AmbientRGBA = TWorldFloat4{0.2f, 0.4f, 0.6f, 1.0f};
    uint8_t r = 0, g = 0, b = 0;
    ASSERT_TRUE(m_World->GetLightColorAt(Vector3(5, 2, 5), r, g, b)) << "a room holds the point";
    EXPECT_EQ(r, 51);
    EXPECT_EQ(g, 102);
    EXPECT_EQ(b, 153);
    hall.m_Flags &= ~0x10u;
    ASSERT_TRUE(m_World->GetLightColorAt(Vector3(5, 2, 5), r, g, b));
    EXPECT_EQ(r, 229) << "without its own ambient, the sun's";
}

// A crate with one skin whose material names no effect, so that its group is drawn with the
// server's default effect; the test gives that effect render states under the keys it checks.
class SceneTechniqueTest : public RenderSceneTest
{
protected:
    void SetUp() override
    {
        RenderSceneTest::SetUp();
        const writers::Bytes bytes = SkinnedBoxModelFile({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f});
        void* block = std::malloc(bytes.size());
        std::memcpy(block, bytes.data(), bytes.size());
        ASSERT_TRUE(VFS_AddMemoryFile("litcrate.vmf", block, int(bytes.size())));
    }
    void TearDown() override
    {
        Shader::Effect* def = m_Server->GetDefaultEffect();
        for (auto& [key, rs] : m_Added)
        {
            def->m_StateMap.erase(key);
            rs->Release();
        }
        m_Added.clear();
        RenderSceneTest::TearDown();
        VFS_RemoveMemoryFile("litcrate.vmf", 1);
    }
    Shader::RenderState* AddState(uint32_t key)
    {
        auto* rs = new Shader::RenderState;
        m_Server->GetDefaultEffect()->m_StateMap[key] = rs;
        m_Added.emplace_back(key, rs);
        return rs;
    }
    static BrushDesc LitCrate(uint32_t saveId, const Vec3& at)
    {
        BrushDesc b = Crate(saveId, at);
        b.name = "litcrate.vmf";
        return b;
    }
    // The queued opaque group of a brush.
    const RenderGroup* GroupOf(TWorldModel* brush)
    {
        RenderManager::Pipeline* p = m_World->m_RenderManager->GetPipeline(PIPELINE_OPAQUE);
        for (int32_t i = 0; i < p->m_NumGroups; ++i)
            if (p->m_RenderGroups[i].Channel == &brush->GetModel().m_ChannelByte)
                return &p->m_RenderGroups[i];
        return nullptr;
    }
    std::vector<std::pair<uint32_t, Shader::RenderState*>> m_Added;
};

TEST_F(SceneTechniqueTest, GroupsAreDrawnWithTheTechniqueAndTheRenderStateOfTheirFlags)
{
    Shader::RenderState* sun = AddState(0x10);
    Shader::RenderState* sunLights = AddState(0x08000010); // the sun with any number of lights
    Shader::RenderState* receiving = AddState(0x80000010);
    // Crate 1 alone, crate 2 beside two lights; crate 3 far beyond the shadow distance.
    ASSERT_TRUE(LoadScene({LitCrate(1, {5, 2, 5}), LitCrate(2, {9, 2, 5}), LitCrate(3, {5, 2, 60})},
                          {PointLight({10, 3, 5}), PointLight({10, 3, 6})}));
    TWorldModel* alone = BySaveId(1);
    TWorldModel* lit = BySaveId(2);
    TWorldModel* far = BySaveId(3);
    m_ShadowDistance = 20.0f;

    DrawFrame(m_Camera, false);
    for (TWorldModel* b : {alone, lit, far})
    {
        const RenderGroup* g = GroupOf(b);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(*g->Channel, TECHNIQUE_PLAIN);
        EXPECT_EQ(g->RenderState, b == lit ? sunLights : sun)
            << "key " << std::hex << b->GetModel().m_RenderStateKey;
    }
    EXPECT_EQ(lit->GetModel().m_RenderStateKey, 0x12u);

    // Sun shadows asked for: the near crates are queued as receivers under the receiving key;
    // the cascades decline, so they are drawn with the plain state of their lights after all.
    DrawFrame(m_Camera, true);
    EXPECT_EQ(*GroupOf(alone)->Channel, TECHNIQUE_RECEIVER);
    EXPECT_EQ(*GroupOf(far)->Channel, TECHNIQUE_PLAIN);
    EXPECT_EQ(GroupOf(alone)->SavedRenderState, receiving) << "the state it was queued with";
    EXPECT_EQ(GroupOf(alone)->RenderState, sun);
    EXPECT_EQ(GroupOf(lit)->RenderState, sunLights);
    EXPECT_EQ(alone->GetModel().m_RenderStateKey & LIGHTMODE_RECEIVER, 0u);
    EXPECT_EQ(alone->m_Render.RenderFlags & LIGHTMODE_RECEIVER, 0u);
    EXPECT_EQ(m_World->GetSceneLists().NumReceiverBrushes, 2);
}

} // namespace
} // namespace Vesk::test
