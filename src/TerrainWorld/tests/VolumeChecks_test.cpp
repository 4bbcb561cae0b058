// The two sweeps of the trace service (an ellipsoid, a sphere with its touch callback) in the
// house of the trace tests, and the triangle gathering they share with the standard movement.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TerrainWorld/tests/TraceWorldFixture.h"
#include "World/NodePhysicsController.h"
#include "support/LogLines.h"
#include "World/VmfNode.h"
#include "game/DemoScale.h"
#include "landscape/LandscapeDemo.h"

namespace Vesk::test
{
namespace
{

class VolumeCheckTest : public TraceWorldTest
{
protected:
    void SetUp() override
    {
        TraceWorldTest::SetUp();
        // A unit box in the hall (faces at 4.5 and 5.5 on x and z, 0.5 and 1.5 in y), one in the
        // cellar, one outdoors in front of the window.
        ASSERT_TRUE(LoadHouse({Solid(1, {5, 1, 5}), Solid(2, {5, 1, 15}), Solid(3, {5, 1, -5})}));
    }
    TWorldModel& HallBox() { return *BySaveId(1); }
};

TEST_F(VolumeCheckTest, TheEllipsoidStopsBeforeTheFirstFaceAndEmptySpaceIsFree)
{
    struct Case
    {
        const char* what;
        Vector3 radii, start, end;
        bool free;
        Vector3 out;
    };
    const Vector3 r(0.5f, 0.5f, 0.5f);
    const Case cases[] = {
        {"empty space outdoors", r, {50, 1, 50}, {55, 1, 50}, true, {55, 1, 50}},
        {"the hall box ahead", r, {5, 1, 2}, {5, 1, 8}, true, {5, 1, 4.0f}},
        {"the box within reach of the end only", r, {5, 1, 8}, {5, 1, 5.8f}, true, {5, 1, 6.0f}},
        {"a flat ellipsoid stops by its own radius", {0.5f, 0.5f, 1.5f}, {5, 1, 1.6f}, {5, 1, 8}, true, {5, 1, 3.0f}},
        {"passing beside the box", r, {3, 1, 2}, {3, 1, 8}, true, {3, 1, 8}},
        {"the cellar box behind the door", r, {5, 1, 11}, {5, 1, 18}, true, {5, 1, 14.0f}},
        {"the outdoor box", r, {5, 1, -8}, {5, 1, -2}, true, {5, 1, -6.0f}},
        {"no length beside a face", r, {5, 1, 4.2f}, {5, 1, 4.2f}, false, {5, 1, 4.2f}},
        {"already touching, moving into it", r, {5, 1, 4.0f}, {5, 1, 6}, false, {5, 1, 4.0f}},
    };
    for (const Case& c : cases)
    {
        Vector3 out(-1, -1, -1);
        EXPECT_EQ(c.free, Tracer(0).CheckQuad(c.radii, c.start, c.end, &out, 3, 0, nullptr)) << c.what;
        EXPECT_NEAR(c.out.x, out.x, 2e-3f) << c.what;
        EXPECT_NEAR(c.out.y, out.y, 2e-3f) << c.what;
        EXPECT_NEAR(c.out.z, out.z, 2e-3f) << c.what;
    }
    // A mask that collects no world model sees no box.
    Vector3 out;
    EXPECT_TRUE(Tracer(0).CheckQuad(r, {5, 1, 2}, {5, 1, 8}, &out, 0x10, 0, nullptr));
    EXPECT_FLOAT_EQ(8.0f, out.z);
    // A filter with another category word gathers through the second variant, whose mask must
    // name the quad-tree items (0x40).
    TraceFilter filter;
    filter.Categories = 1;
    filter.Mask1 = 0xFF;
    EXPECT_TRUE(Tracer(0).CheckQuad(r, {5, 1, 2}, {5, 1, 8}, &out, 3, 0, &filter));
    EXPECT_FLOAT_EQ(8.0f, out.z);
    filter.Categories = 0x41;
    EXPECT_TRUE(Tracer(0).CheckQuad(r, {5, 1, 2}, {5, 1, 8}, &out, 3, 0, &filter));
    EXPECT_NEAR(4.0f, out.z, 2e-3f);
}

TEST_F(VolumeCheckTest, SweepsOnAnotherSlotThanTheMainThreadsAreRefused)
{
    test::LogLines log;
    for (int32_t slot = 1; slot < THREAD_NUM_SUPPORTED; ++slot)
    {
        Vector3 out;
        EXPECT_FALSE(Tracer(slot).CheckQuad({0.5f, 0.5f, 0.5f}, {50, 1, 50}, {55, 1, 50}, &out, 3, 0, nullptr));
        EXPECT_FLOAT_EQ(50.0f, out.x);
        EXPECT_FALSE(Tracer(slot).CheckSphere(0.5f, {50, 1, 50}, {55, 1, 50}, &out, 3, nullptr, nullptr));
        EXPECT_FLOAT_EQ(50.0f, out.x);
    }
    EXPECT_TRUE(log.Contains("Assertion failed! (m_ThreadId == THREAD_ID0)"));
}

TEST_F(VolumeCheckTest, AnEllipsoidWithoutASizeCannotMove)
{
    Vector3 out;
    EXPECT_FALSE(Tracer(0).CheckQuad({0.5f, 0.0f, 0.5f}, {50, 1, 50}, {55, 1, 50}, &out, 3, 0, nullptr));
    EXPECT_FLOAT_EQ(50.0f, out.x);
    EXPECT_FALSE(Tracer(0).CheckSphere(-1.0f, {50, 1, 50}, {55, 1, 50}, &out, 3, nullptr, nullptr));
    EXPECT_FLOAT_EQ(50.0f, out.x);
}

TEST_F(VolumeCheckTest, TheSphereMeetsTheRoomsItReachesWithItsStartRoomFirst)
{
    struct Case
    {
        const char* what;
        Vector3 start, end;
        bool free;
        float z;
    };
    const Case cases[] = {
        {"in the hall", {5, 1, 2}, {5, 1, 8}, true, 4.0f},
        {"through the open door", {5, 1, 9}, {5, 1, 18}, true, 14.0f},
        {"out of the window", {5, 1, 1}, {5, 1, -8}, true, -4.0f},
        {"in contact with the box, moving into it", {5, 1, 4.0f}, {5, 1, 6}, false, 4.0f},
    };
    for (const Case& c : cases)
    {
        Vector3 out;
        EXPECT_EQ(c.free, Tracer(0).CheckSphere(0.5f, c.start, c.end, &out, 3, nullptr, nullptr)) << c.what;
        EXPECT_NEAR(c.z, out.z, 2e-3f) << c.what;
    }
    // The start room comes first among the near rooms.
    Vector3 out;
    Tracer(0).CheckSphere(0.5f, {5, 1, 11}, {5, 1, 9}, &out, 3, nullptr, nullptr);
    ASSERT_EQ(2, m_World->m_CollisionBuffers.NumNearAreas);
    EXPECT_EQ(&Cellar(), m_World->m_CollisionBuffers.NearAreas[0]);
    Tracer(0).CheckSphere(0.5f, {5, 1, 9}, {5, 1, 11}, &out, 3, nullptr, nullptr);
    EXPECT_EQ(&Hall(), m_World->m_CollisionBuffers.NearAreas[0]);
}

// Answers the sphere's touches as a test asks and records them.
struct TouchAnswer : ISweepTouchCallback
{
    uint8_t OnTouch(INode* node, float radius, const Vector3& start, const Vector3& end, uint8_t* flag) override
    {
        asked.push_back(node);
        seenFlag = *flag;
        seenRadius = radius;
        seenEnd = end;
        (void)start;
        *flag = setFlag;
        return result;
    }
    uint8_t result = 0;
    uint8_t setFlag = 0;
    uint8_t seenFlag = 0xFF;
    float seenRadius = 0.0f;
    Vector3 seenEnd{0, 0, 0};
    std::vector<INode*> asked;
};

TEST_F(VolumeCheckTest, CollisionControllerNodesAreHandedToTheTouchCallback)
{
    // A node with a template (id 1) and a collision controller, in the hall's node list.
    PhysicsTemplateParams tmpl{0, 0x1, 0, 0, 0, 0, 0, 0, 0xFF, nullptr};
    NodePhysicsController physics;
    physics.m_Template = &tmpl;
    NodePhysicsController collision;
    INode* node = AddRoomNode(Hall(), {3, 1, 5}, 0x4);
    node->m_PhysicsController = &physics;
    node->m_CollisionController = &collision;
    m_Records.back()->Item.m_Category = 0x4;

    struct Case
    {
        uint8_t result, setFlag;
        bool free;
    };
    // Indoors the flag comes in as 0: only an answer of 0 that sets it lets the sphere on.
    for (const Case c : {Case{1, 1, false}, Case{0, 0, false}, Case{0, 1, true}})
    {
        TouchAnswer answer;
        answer.result = c.result;
        answer.setFlag = c.setFlag;
        Vector3 out;
        EXPECT_EQ(c.free, Tracer(0).CheckSphere(0.5f, {3, 1, 2}, {3, 1, 8}, &out, 0x5, &answer, nullptr))
            << int(c.result) << int(c.setFlag);
        ASSERT_EQ(1u, answer.asked.size());
        EXPECT_EQ(node, answer.asked[0]);
        EXPECT_EQ(0, answer.seenFlag);
        EXPECT_FLOAT_EQ(0.5f, answer.seenRadius);
        EXPECT_FLOAT_EQ(8.0f, answer.seenEnd.z); // the node has no triangles of its own
    }
    // Without a callback the listed node does not stop the sphere; a mask that leaves the
    // node's kind out lists nothing.
    Vector3 out;
    EXPECT_TRUE(Tracer(0).CheckSphere(0.5f, {3, 1, 2}, {3, 1, 8}, &out, 0x5, nullptr, nullptr));
    EXPECT_EQ(1, Tracer(0).GetNumTouched());
    TouchAnswer answer;
    EXPECT_TRUE(Tracer(0).CheckSphere(0.5f, {3, 1, 2}, {3, 1, 8}, &out, 0x1, &answer, nullptr));
    EXPECT_TRUE(answer.asked.empty());
    node->m_PhysicsController = nullptr;
    node->m_CollisionController = nullptr;
}

TEST_F(VolumeCheckTest, TheGatherersFilterWorldModelsEachByItsOwnRule)
{
    const Box3 box{{3, 0, 3}, {7, 2, 7}};
    TWorldModel& solid = HallBox();
    EllipsoidCollisionSolver& solver = m_World->m_EllipsoidSolver;
    const uint32_t category = (solid.m_TMFlags & TMF_BRUSH_COLLISION) ? 2u : 1u;
    // The mover's templates (a model without a template is in every mask): blocked by the box and
    // meeting it as triangles, only blocked, or blocked by static categories only.
    const PhysicsTemplateParams both{0, 0x1, 0, 0, 0x1, 0x1, 0, 0, 0, nullptr};
    const PhysicsTemplateParams blockOnly{0, 0x1, 0, 0, 0x1, 0, 0, 0, 0xFF, nullptr};
    const PhysicsTemplateParams staticOnly{0, 0x1, 0, 0, 0, 0, 0, 0, category, nullptr};
    const PhysicsTemplateParams otherStatic{0, 0x1, 0, 0, 0x1, 0x1, 0, 0, category ^ 3u, nullptr};
    struct Case
    {
        const char* what;
        uint32_t nodraw, mode, worldFlags;
        int which; // 0 std, 1 trace, 2 trace ex
        uint32_t mask, mask2;
        bool gathered;
        const PhysicsTemplateParams* templ = nullptr;
    };
    const Case cases[] = {
        {"std, no template", 0, 0, 0, 0, 0, 0, true},
        {"std takes hidden models", TMF_NODRAW, 0, 0, 0, 0, 0, true},
        {"std, its static category", 0, 0, 0, 0, 0, 0, true, &staticOnly},
        {"std, another static category", 0, 0, 0, 0, 0, 0, false, &otherStatic},
        {"std, a physics block in both masks", TMF_PHYSICS, 0, 0, 0, 0, 0, true, &both},
        {"std, a physics block only blocking", TMF_PHYSICS, 0, 0, 0, 0, 0, false, &blockOnly},
        {"std, a physics block whatever the category", TMF_PHYSICS, 0, 0, 0, 0, 0, false, &staticOnly},
        {"trace, a physics block whatever the category", TMF_PHYSICS, 0, 0, 1, category ^ 3u, 0, true},
        {"trace, its category", 0, 0, 0, 1, category, 0, true},
        {"trace, another category", 0, 0, 0, 1, category ^ 3u, 0, false},
        {"trace skips hidden models", TMF_NODRAW, 0, 0, 1, 0xFF, 0, false},
        {"trace takes them in the ground test", TMF_NODRAW, 0, TWF_PRECISE_GROUND_TEST, 1, 0xFF, 0, true},
        {"ex needs the item bit", 0, 0, 0, 2, 0x3F, 1, false},
        {"ex, items and a second mask", 0, 0, 0, 2, 0x40, 1, true},
        {"ex, no second mask", 0, 0, 0, 2, 0x40, 0, false},
        {"ex, collision mode 2 without mask bit 2", 0, 0x2, 0, 2, 0x40, 1, false},
        {"ex, collision mode 2 with mask bit 2", 0, 0x2, 0, 2, 0x42, 1, true},
    };
    const uint32_t flags = solid.m_TMFlags;
    for (const Case& c : cases)
    {
        solid.m_TMFlags = flags | c.nodraw;
        solid.m_CollisionMode = c.mode;
        m_World->m_Flags = (m_World->m_Flags & ~TWF_PRECISE_GROUND_TEST) | c.worldFlags;
        // The box alone among the candidates, as a collection leaves it.
        TWorldCollisionBuffers& b = m_World->m_CollisionBuffers;
        b.NumLandscape = b.NumVegetation = 0;
        b.Candidates[0] = &solid.m_QtreeData;
        b.NumCandidates = 1;
        solver.ClearTriangles();
        bool got = false;
        if (c.which == 0)
            got = m_World->GatherStdTriangles(box, c.templ);
        else if (c.which == 1)
            got = m_World->GatherTraceTriangles(box, c.mask);
        else
            got = m_World->GatherTraceTrianglesEx(box, c.mask, c.mask2);
        EXPECT_EQ(c.gathered, got) << c.what;
        EXPECT_EQ(c.gathered ? 12 : 0, solver.GetNumTriangles()) << c.what;
    }
    solid.m_TMFlags = flags;
    solid.m_CollisionMode = 0;
    m_World->m_Flags &= ~TWF_PRECISE_GROUND_TEST;
}

TEST_F(VolumeCheckTest, AModelNodeBlocksWithItsTrianglesOnlyWithItsModelCollisionFlag)
{
    auto* node = new VmfNode();
    ASSERT_TRUE(node->LoadModel("solid.vmf", 0x1F8));
    node->m_Position = Vector3(3, 1, 3); // its faces at z = 2.5 and 3.5, beside the hall box
    node->UpdateLocalTransform();
    node->m_INodeFlags |= INode::TRANSFORM_CHANGED;
    node->TransformChanged(3);
    m_Nodes.push_back(node);
    PhysicsTemplateParams tmpl{0, 0x1, 0, 0, 0, 0, 0, 0, 0xFF, nullptr};
    NodePhysicsController physics;
    physics.m_Template = &tmpl;
    node->m_PhysicsController = &physics;
    auto* record = new TWorldNodeData();
    record->Node = node;
    record->Area = &Hall();
    record->Item.m_VisChannel = TERRVIS_NODE_CHANNEL;
    record->Item.m_Owner = node;
    record->Item.m_WorldAABB = &node->m_WorldBox;
    record->Item.m_Category = 0x10;
    Hall().m_Lists[VisibleArea::LIST_NODES].AddTail(&record->AreaLink);
    m_Records.push_back(record);

    Vector3 out;
    EXPECT_TRUE(Tracer(0).CheckQuad({0.5f, 0.5f, 0.5f}, {3, 1, 1}, {3, 1, 5}, &out, 0x11, 0, nullptr));
    EXPECT_FLOAT_EQ(5.0f, out.z);
    EXPECT_EQ(0, Tracer(0).GetNumTouched()) << "no collision controller: not listed either";
    node->SetModelCollision(true);
    EXPECT_TRUE(Tracer(0).CheckQuad({0.5f, 0.5f, 0.5f}, {3, 1, 1}, {3, 1, 5}, &out, 0x11, 0, nullptr));
    EXPECT_NEAR(2.0f, out.z, 2e-3f);
    EXPECT_TRUE(Tracer(0).CheckSphere(0.5f, {3, 1, 1}, {3, 1, 5}, &out, 0x11, nullptr, nullptr));
    EXPECT_NEAR(2.0f, out.z, 2e-3f);
    node->m_PhysicsController = nullptr;
}

TEST_F(TraceWorldTest, SweepsOutdoorsMeetTheLandscapeWhenTheMaskAsksForIt)
{
    ASSERT_TRUE(LoadLandscape());
    const float x = 40.0f * kDemoScale, z = -30.0f * kDemoScale;
    const float ground = landscape::DemoHeight(x, z);
    const Vector3 start(x, ground + 3.0f, z), end(x, ground - 3.0f, z);
    Vector3 out;
    EXPECT_TRUE(Tracer(0).CheckQuad({0.5f, 0.5f, 0.5f}, start, end, &out, 3, 0, nullptr));
    EXPECT_NEAR(ground + 0.5f, out.y, 0.3f * kDemoScale);
    EXPECT_TRUE(Tracer(0).CheckSphere(0.5f, start, end, &out, 3, nullptr, nullptr));
    EXPECT_NEAR(ground + 0.5f, out.y, 0.3f * kDemoScale);
    // The terrain bit (8) of the triangle mask, or the landscape kind (1) of the collection.
    TraceFilter filter;
    filter.Mask1 = 0x7;
    EXPECT_TRUE(Tracer(0).CheckQuad({0.5f, 0.5f, 0.5f}, start, end, &out, 3, 0, &filter));
    EXPECT_FLOAT_EQ(end.y, out.y);
    EXPECT_TRUE(Tracer(0).CheckSphere(0.5f, start, end, &out, 2, nullptr, nullptr));
    EXPECT_FLOAT_EQ(end.y, out.y);

    // A solver holding 511 triangles takes one face of the ground more and stops.
    const float r = 5.0f * kDemoScale; // a few of the ground's faces
    const Box3 box{{x - r, ground - r, z - r}, {x + r, ground + r, z + r}};
    m_World->CollectInBox(box, 1, false, 0xFFFFFFFFu, 0xFF);
    ASSERT_GT(m_World->m_CollisionBuffers.NumLandscape, 0);
    EllipsoidCollisionSolver& solver = m_World->m_EllipsoidSolver;
    solver.ClearTriangles();
    ASSERT_TRUE(m_World->GatherTraceTriangles(box, 0x8));
    ASSERT_GT(solver.GetNumTriangles(), 1);
    solver.ClearTriangles();
    for (int i = 0; i < 511; ++i)
        solver.AddTriangle({0, 0, 0}, {1, 0, 0}, {0, 0, 1});
    ASSERT_TRUE(m_World->GatherTraceTriangles(box, 0x8));
    EXPECT_EQ(512, solver.GetNumTriangles());
    DropLandscape();
}

} // namespace
} // namespace Vesk::test
