// Ray traces, blocking traces and queued traces of the trace service, on worlds written by the
// world file writers.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "TerrainWorld/NodeClothController.h"
#include "TerrainWorld/TWorldLight.h"
#include "TraceWorldFixture.h"
#include "game/DemoScale.h"
#include "landscape/LandscapeDemo.h"

namespace Vesk::test
{
namespace
{

TEST(TraceSegmentTest, EverySeparatingAxisCounts)
{
    const Box3 box{{0, 0, 0}, {1, 1, 1}};
    struct Case
    {
        const char* what;
        Vector3 from, to;
        bool overlaps;
    };
    const Case cases[] = {
        {"through the middle", {-1, 0.5f, 0.5f}, {2, 0.5f, 0.5f}, true},
        {"touching a face", {1, 0.5f, 0.5f}, {3, 0.5f, 0.5f}, true},
        {"short of the box", {-3, 0.5f, 0.5f}, {-0.1f, 0.5f, 0.5f}, false},
        {"above it", {-1, 1.5f, 0.5f}, {2, 1.5f, 0.5f}, false},
        // The boxes of these segments overlap the box: only a cross axis separates them.
        {"past the corner in x and y", {-0.5f, 1.0f, 0.5f}, {1.0f, 2.5f, 0.5f}, false},
        {"past the corner in x and z", {-0.5f, 0.5f, 1.0f}, {1.0f, 0.5f, 2.5f}, false},
        {"past the corner in y and z", {0.5f, -0.5f, 1.0f}, {0.5f, 1.0f, 2.5f}, false},
        {"across the corner in x and y", {-0.5f, 0.4f, 0.5f}, {0.6f, 1.5f, 0.5f}, true},
    };
    for (const Case& c : cases)
    {
        TraceSegment s;
        s.Set(c.from, c.to);
        EXPECT_EQ(s.Overlaps(box), c.overlaps) << c.what;
        s.Set(c.to, c.from);
        EXPECT_EQ(s.Overlaps(box), c.overlaps) << c.what << ", reversed";
    }
}

class TraceRayTest : public TraceWorldTest
{
protected:
    void SetUp() override
    {
        TraceWorldTest::SetUp();
        ASSERT_TRUE(LoadHouse({Solid(1, {5, 1, 5}),      // in the hall
                               Solid(2, {5, 1, 15}),     // in the cellar, behind the door
                               Solid(3, {5, 1, -5}),     // outdoors, in front of the window
                               Solid(4, {11.5f, 1, 5})})); // outdoors, behind the hall's wall x = 10
        ASSERT_EQ(m_World->m_NumVisAreas, 2);
    }
};

struct RayCase
{
    const char* what;
    Vector3 start, direction;
    float length;
    uint32_t hitId; // 0: no hit
    Vector3 point;
    Vector3 normal;
};

TEST_F(TraceRayTest, NearestHitsFollowTheRoomsPortalsAndTheOutdoors)
{
    const RayCase cases[] = {
        {"inside the hall", {5, 1, 1}, {0, 0, 1}, 8, 1, {5, 1, 4.5f}, {0, 0, -1}},
        {"through the door into the cellar", {5, 1, 7}, {0, 0, 1}, 12, 2, {5, 1, 14.5f}, {0, 0, -1}},
        {"out of the window", {5, 1, 1}, {0, 0, -1}, 10, 3, {5, 1, -4.5f}, {0, 0, 1}},
        {"from outdoors", {5, 1, -10}, {0, 0, 1}, 4.8f, 3, {5, 1, -5.5f}, {0, 0, -1}},
        {"from outdoors through the window", {5, 1, -3}, {0, 0, 1}, 8, 1, {5, 1, 4.5f}, {0, 0, -1}},
        {"the wall hides what is outside", {8, 1, 5}, {1, 0, 0}, 10, 0, {}, {}},
        {"the wall hides what is inside", {15, 1, 5}, {-1, 0, 0}, 9, 4, {12, 1, 5}, {1, 0, 0}},
        {"too short", {5, 1, 1}, {0, 0, 1}, 3, 0, {}, {}},
    };
    for (const RayCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        Vector3 normal(0, 0, 0);
        TraceResult r;
        r.Normal = &normal;
        r.User[0] = 77;
        const bool hit = Tracer(0).TraceRay(c.start, c.direction, c.length, 3, r, nullptr, nullptr);
        EXPECT_EQ(hit, c.hitId != 0);
        EXPECT_EQ(r.User[0], 77u);
        if (c.hitId == 0)
        {
            EXPECT_EQ(r.HitNode, nullptr);
            continue;
        }
        ASSERT_NE(r.HitObject, nullptr);
        EXPECT_EQ(r.HitObject, BySaveId(c.hitId));
        EXPECT_EQ(r.HitNode, nullptr);
        EXPECT_NEAR((r.Position - c.point).GetLength(), 0.0f, 1e-4f);
        EXPECT_NEAR((normal - c.normal).GetLength(), 0.0f, 1e-4f);
        // The blocking form agrees and reports the same point.
        Vector3 at(0, 0, 0);
        EXPECT_TRUE(Tracer(0).TraceRayFiltered(c.start, c.direction, c.length, 3, 1, nullptr, &at, nullptr, nullptr));
        EXPECT_NEAR((at - c.point).GetLength(), 0.0f, 1e-4f);
    }
}

TEST_F(TraceRayTest, TheNearerOfTwoBoxesIsHitWhateverTheirOrder)
{
    FreshWorld();
    ASSERT_TRUE(LoadHouse({Solid(1, {5, 1, 8}), Solid(2, {5, 1, 3})}));
    TraceResult r;
    ASSERT_TRUE(Tracer(0).TraceRay({5, 1, 1}, {0, 0, 1}, 8, 3, r, nullptr, nullptr));
    EXPECT_EQ(r.HitObject, BySaveId(2));
    ASSERT_TRUE(Tracer(0).TraceRay({5, 1, 9.8f}, {0, 0, -1}, 9, 3, r, nullptr, nullptr));
    EXPECT_EQ(r.HitObject, BySaveId(1));
}

TEST_F(TraceRayTest, FiltersAndMasksLeaveObjectsOut)
{
    TraceResult r;
    const Vector3 start(5, 1, 1), dir(0, 0, 1);
    // Without categories bit 6 only the terrain is tested.
    const TraceFilter terrainOnly{0, 63, VESK_INVALID, VESK_INVALID};
    EXPECT_FALSE(Tracer(0).TraceRay(start, dir, 8, 3, r, &terrainOnly, nullptr));
    // Flags bit 1 skips world models marked 0x2000, in both forms.
    BySaveId(1)->m_TMFlags |= 0x2000;
    const TraceFilter skip{2, 127, VESK_INVALID, VESK_INVALID};
    EXPECT_FALSE(Tracer(0).TraceRay(start, dir, 8, 3, r, &skip, nullptr));
    EXPECT_FALSE(Tracer(0).TraceRayFiltered(start, dir, 8, 3, 1, nullptr, nullptr, nullptr, &skip));
    EXPECT_TRUE(Tracer(0).TraceRay(start, dir, 8, 3, r, nullptr, nullptr));
    // Flags bit 2 keeps only the rooms' brushes with flag bit 29.
    const TraceFilter marked{4, 127, VESK_INVALID, VESK_INVALID};
    EXPECT_FALSE(Tracer(0).TraceRay(start, dir, 8, 3, r, &marked, nullptr));
    BySaveId(1)->m_TMFlags |= 1u << 29;
    EXPECT_TRUE(Tracer(0).TraceRay(start, dir, 8, 3, r, &marked, nullptr));
    // A mask without the world's bits finds no world model.
    EXPECT_FALSE(Tracer(0).TraceRay(start, dir, 8, 0x10, r, nullptr, nullptr));
    // The blocking trace skips world models with physics unless categories bit 2 asks for them.
    BySaveId(1)->m_PhysicsCtrl = reinterpret_cast<INodeController*>(&r);
    const TraceFilter noPhysics{0, 123, VESK_INVALID, VESK_INVALID};
    EXPECT_FALSE(Tracer(0).TraceRayFiltered(start, dir, 8, 3, 1, nullptr, nullptr, nullptr, &noPhysics));
    EXPECT_TRUE(Tracer(0).TraceRayFiltered(start, dir, 8, 3, 1, nullptr, nullptr, nullptr, nullptr));
    BySaveId(1)->m_PhysicsCtrl = nullptr;
}

TEST_F(TraceRayTest, ABrushOfTwoRoomsIsGatheredOnceAndStampsWrapSafely)
{
    // On the door's plane, listed by the hall and by the cellar.
    FreshWorld();
    BrushDesc both = Solid(1, {5, 1, 10});
    both.subChunks = {BrushVisAreaSub(0), BrushVisAreaSub(1)};
    ASSERT_TRUE(LoadHouse({both}));
    TWorldTraceCollision& t = Tracer(0);
    TraceResult r;
    ASSERT_TRUE(t.TraceRay({5, 1, 7}, {0, 0, 1}, 10, 3, r, nullptr, nullptr));
    EXPECT_EQ(t.GetNumTraceRooms(), 2);
    EXPECT_EQ(t.GetNumCandidates(), 1);
    // The slot's trace stamp about to wrap: every world model's stamp of the slot is cleared and
    // the trace still finds the brush.
    m_World->m_TraceStamps[0] = 0xFFFFFFFEu;
    ASSERT_TRUE(t.TraceRay({5, 1, 7}, {0, 0, 1}, 10, 3, r, nullptr, nullptr));
    EXPECT_EQ(r.HitObject, BySaveId(1));
    EXPECT_EQ(m_World->m_TraceStamps[0], 1u);
    EXPECT_EQ(t.GetNumCandidates(), 1);
}

TEST_F(TraceWorldTest, ARayThroughSixtyRoomsSearchesTheFirst48)
{
    // Rooms 2 units deep in a row along z, a door in each wall between two of them.
    std::vector<RoomDesc> rooms;
    std::vector<PortalDesc> doors;
    for (int32_t i = 0; i < 60; ++i)
    {
        rooms.push_back(BoxRoomDesc("room" + std::to_string(i), {0, 0, float(i) * 2}, {10, 4, float(i + 1) * 2}));
        if (i > 0)
            doors.push_back(DoorPortalDesc(uint32_t(i), uint32_t(i - 1), uint32_t(i), 4, 0, 6, 3, float(i) * 2));
    }
    WorldComposer file;
    file.AddChunk(ChunkTag("PROP"), QuadTreeProperties());
    file.AddChunk(ChunkTag("VISA"), VisAreasPayload(rooms));
    file.AddChunk(ChunkTag("PRTL"), PortalsPayload(doors));
    file.AddChunk(ChunkTag("BRSH"), BrushesPayload({Solid(1, {5, 1, 47 * 2 + 1}), Solid(2, {5, 1, 48 * 2 + 1})}));
    ASSERT_TRUE(LoadWorld(file.Build()));
    ASSERT_EQ(m_World->m_NumVisAreas, 60);
    TraceResult r;
    // The box in the 48th room is found; the one in the 49th is not searched.
    ASSERT_TRUE(Tracer(0).TraceRay({5, 1, 0.5f}, {0, 0, 1}, 110, 3, r, nullptr, nullptr));
    EXPECT_EQ(r.HitObject, BySaveId(1));
    EXPECT_EQ(Tracer(0).GetNumTraceRooms(), MAX_TRACE_ROOMS);
    BySaveId(1)->m_TMFlags |= 0x2000;
    const TraceFilter skipFirst{2, 127, VESK_INVALID, VESK_INVALID};
    EXPECT_FALSE(Tracer(0).TraceRay({5, 1, 0.5f}, {0, 0, 1}, 110, 3, r, &skipFirst, nullptr));
}

TEST_F(TraceRayTest, HitFlagsDescribeTheWorldModel)
{
    TWorldModel* box = BySaveId(1);
    box->m_UserValue = 9;
    box->m_HitNotify = 0x5A;
    TraceResult r;
    ASSERT_TRUE(Tracer(0).TraceRay({5, 1, 1}, {0, 0, 1}, 8, 3, r, nullptr, nullptr));
    EXPECT_EQ(r.HitFlags, 0x8u | (0x5Au << 16));
    box->m_TMFlags |= TMF_PHYSICS;
    ASSERT_TRUE(Tracer(0).TraceRay({5, 1, 1}, {0, 0, 1}, 8, 3, r, nullptr, nullptr));
    EXPECT_EQ(r.HitFlags & 0x2u, 0x2u);
    // The area form leaves the physics bits out.
    ASSERT_TRUE(Tracer(0).TraceRayInAreas({5, 1, 1}, {0, 0, 1}, 8, 3, r, AREA_NONE, AREA_OUTSIDE, nullptr));
    EXPECT_EQ(r.HitFlags, 0x8u | (0x5Au << 16));
    box->m_TMFlags &= ~TMF_PHYSICS;
}

TEST_F(TraceRayTest, AreaFormsStartAndEndInTheGivenRooms)
{
    TraceResult r;
    // Into the cellar as the end room: its box is found through the door.
    ASSERT_TRUE(Tracer(0).TraceRayInAreas({5, 1, 7}, {0, 0, 1}, 12, 3, r, Handle(Hall()), Handle(Cellar()), nullptr));
    EXPECT_EQ(r.HitObject, BySaveId(2));
    // A blocking trace towards the cellar that misses its door is blocked at once, 0.01 along.
    Vector3 at(0, 0, 0);
    const void* surface = &at;
    EXPECT_TRUE(Tracer(0).TraceRayFilteredInAreas({2, 1, 5}, {1, 0, 0}, 3, 3, 1, &surface, &at, nullptr, Handle(Hall()),
                                                  Handle(Cellar()), nullptr));
    EXPECT_EQ(surface, nullptr);
    EXPECT_NEAR((at - Vector3(2.01f, 1, 5)).GetLength(), 0.0f, 1e-5f);
    // Through the door it is blocked by the cellar's box.
    EXPECT_TRUE(Tracer(0).TraceRayFilteredInAreas({5, 1, 7}, {0, 0, 1}, 12, 3, 1, nullptr, &at, nullptr, Handle(Hall()),
                                                  Handle(Cellar()), nullptr));
    EXPECT_NEAR(at.z, 14.5f, 1e-4f);
    // Within one room the walk is skipped and only that room's members count.
    EXPECT_FALSE(Tracer(0).TraceRayFilteredInAreas({5, 1, 6}, {0, 0, 1}, 3, 3, 1, nullptr, nullptr, nullptr,
                                                   Handle(Hall()), Handle(Hall()), nullptr));
}

TEST_F(TraceRayTest, ARoomWithoutOutsideWayTestsOnlyItsOwnContents)
{
    TWorldTraceCollision& t = Tracer(0);
    TraceResult r;
    EXPECT_TRUE(t.TraceRay({5, 1, 1}, {0, 0, 1}, 3.8f, 3, r, nullptr, nullptr));
    ASSERT_EQ(t.GetNumTraceRooms(), 1);
    EXPECT_EQ(t.GetTraceRoom(0), &Hall());
    ASSERT_EQ(t.GetNumCandidates(), 1);
    EXPECT_EQ(t.GetCandidate(0).Object, &BySaveId(1)->m_QtreeData);
    // No room keeps a visit mark once the trace is over.
    EXPECT_EQ(Hall().m_TraceFlags[0] & 1u, 0u);
    EXPECT_EQ(Cellar().m_TraceFlags[0] & 1u, 0u);
}

TEST_F(TraceRayTest, ScenesNodesAnswerThroughTheirCollisionController)
{
    struct Controller : INodeCollisionController
    {
        bool TestSegment(const Vector3&, const Vector3&, float) override { return true; }
        bool TraceSegment(const Vector3& from, const Vector3&, float, NodeTraceResult& out) override
        {
            out.Point = from + Vector3(0, 0, 2);
            out.BoneId = 7;
            return true;
        }
        bool TraceSegmentAll(const Vector3&, const Vector3&, float, NodeTraceResult&) override { return false; }
        bool TestVolume(const Box3&) override { return false; }
        bool TestPoint(const Vector3&, const Matrix4&, NodeTraceResult&) override { return false; }
        int32_t GetAttachCode(int32_t) override { return 0; }
        bool GetBoneMatrix(int32_t, Matrix4&) override { return false; }
    } controller;
    INode* node = AddRoomNode(Hall(), {5, 1, 3}, 0x10);
    node->m_CollisionController = &controller;
    TraceResult r;
    ASSERT_TRUE(Tracer(0).TraceRay({5, 1, 1}, {0, 0, 1}, 8, 0x13, r, nullptr, nullptr));
    EXPECT_EQ(r.HitNode, node);
    EXPECT_EQ(r.HitObject, nullptr);
    EXPECT_EQ(r.Part, 7);
    // Ignored, or outside the mask, it is passed and the box behind it is hit.
    INode* ignore[] = {node, nullptr};
    ASSERT_TRUE(Tracer(0).TraceRay({5, 1, 1}, {0, 0, 1}, 8, 0x13, r, nullptr, ignore));
    EXPECT_EQ(r.HitObject, BySaveId(1));
    ASSERT_TRUE(Tracer(0).TraceRay({5, 1, 1}, {0, 0, 1}, 8, 3, r, nullptr, nullptr));
    EXPECT_EQ(r.HitNode, nullptr);
    // A mask of exactly 3 tests no scene nodes, whatever their own mask.
    INode* ground = AddRoomNode(Hall(), {5, 1, 2}, 0x1);
    ground->m_CollisionController = &controller;
    ASSERT_TRUE(Tracer(0).TraceRay({5, 1, 1}, {0, 0, 1}, 8, 3, r, nullptr, nullptr));
    EXPECT_EQ(r.HitObject, BySaveId(1));
    ASSERT_TRUE(Tracer(0).TraceRay({5, 1, 1}, {0, 0, 1}, 8, 7, r, nullptr, nullptr));
    EXPECT_EQ(r.HitNode, ground);
    ground->m_CollisionController = nullptr;
    EXPECT_TRUE(Tracer(0).TraceRayFiltered({5, 1, 1}, {0, 0, 1}, 2.5f, 0x10, 1, nullptr, nullptr, nullptr, nullptr));
    node->m_CollisionController = nullptr;
}

TEST_F(TraceRayTest, ScenesNodesAnswerThroughTheCollisionObjectOfTheirPhysics)
{
    InitCollisionTables(); // the ray meets the object through the collision tables, as in the game
    // A body-like controller whose collision object is a half-unit box at (5, 1, 3).
    struct Physics : INodePhysicsController
    {
        Physics() { m_ClassID = 5; }
        Vector3& GetLinearVelocity(Vector3& out) const override { return out = Vector3(0, 0, 0); }
        Vector3& GetAngularVelocity(Vector3& out) const override { return out = Vector3(0, 0, 0); }
        void Enable(bool) override {}
        bool IsDisabled() const override { return false; }
    } physics;
    CollisionGeomBox box{};
    InitCollisionGeom(&box);
    box.Size = Vector3(0.5f, 0.5f, 0.5f);
    Matrix4 at = Matrix4::IDENTITY;
    at.SetTranslationPart(Vector3(5, 1, 3));
    CollisionObject object{&box, &at, nullptr, nullptr};
    INode* node = AddRoomNode(Hall(), {5, 1, 3}, 0x10);

    TraceResult r;
    Vector3 normal(0, 0, 0);
    r.Normal = &normal;
    r.Part = -5;
    // Without a collision object the node has nothing to answer with.
    node->m_PhysicsController = &physics;
    ASSERT_TRUE(Tracer(0).TraceRay({5, 1, 1}, {0, 0, 1}, 8, 0x13, r, nullptr, nullptr));
    EXPECT_EQ(r.HitObject, BySaveId(1));
    EXPECT_FALSE(Tracer(0).TraceRay({5, 1, 1}, {0, 0, 1}, 2.5f, 0x13, r, nullptr, nullptr));
    physics.SetCollision(&object);
    ASSERT_TRUE(Tracer(0).TraceRay({5, 1, 1}, {0, 0, 1}, 8, 0x13, r, nullptr, nullptr));
    EXPECT_EQ(r.HitNode, node);
    EXPECT_EQ(r.HitObject, nullptr);
    EXPECT_EQ(r.HitFlags, 0u);
    EXPECT_EQ(r.Surface, nullptr);
    EXPECT_EQ(r.Part, -5) << "left as it was";
    EXPECT_NEAR(r.Position.z, 2.75f, 1e-4f);
    EXPECT_NEAR(normal.z, -1.0f, 1e-5f) << "facing the ray";
    // A slanting ray meets the box's near face where its own line does.
    const float k = 1.0f / std::sqrt(5.0f);
    ASSERT_TRUE(Tracer(0).TraceRay({4, 1, 1}, {k, 0, 2 * k}, 8, 0x13, r, nullptr, nullptr));
    EXPECT_EQ(r.HitNode, node);
    EXPECT_NEAR(r.Position.x, 4.875f, 1e-4f);
    EXPECT_NEAR(r.Position.z, 2.75f, 1e-4f);
    // A ray from above meets its top.
    ASSERT_TRUE(Tracer(0).TraceRay({5, 3, 3}, {0, -1, 0}, 4, 0x13, r, nullptr, nullptr));
    EXPECT_EQ(r.HitNode, node);
    EXPECT_NEAR(r.Position.y, 1.25f, 1e-4f);
    // A ray that passes beside it hits the brush behind.
    ASSERT_TRUE(Tracer(0).TraceRay({5.4f, 1, 1}, {0, 0, 1}, 8, 0x13, r, nullptr, nullptr));
    EXPECT_EQ(r.HitObject, BySaveId(1));

    // The blocking traces: the box blocks a ray that reaches it; a capsule, which has no overlap
    // test of its own, blocks as well.
    EXPECT_TRUE(
        Tracer(0).TraceRayFiltered({5, 1, 1}, {0, 0, 1}, 2.0f, 0x10, 1, nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(
        Tracer(0).TraceRayFiltered({5, 1, 1}, {0, 0, 1}, 1.5f, 0x10, 1, nullptr, nullptr, nullptr, nullptr));
    CollisionGeomCylinder capsule{};
    InitCollisionGeom(&capsule);
    capsule.Radius = 0.25f;
    capsule.Length = 1.0f;
    capsule.Axis = 1;
    object.Geom = &capsule;
    EXPECT_TRUE(
        Tracer(0).TraceRayFiltered({5, 1, 1}, {0, 0, 1}, 2.0f, 0x10, 1, nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(Tracer(0).TraceRay({5, 1, 1}, {0, 0, 1}, 8, 0x13, r, nullptr, nullptr));
    EXPECT_EQ(r.HitNode, node);
    EXPECT_NEAR(r.Position.z, 2.75f, 1e-4f);
    node->m_PhysicsController = nullptr;
}

TEST_F(TraceRayTest, AWorldModelWithClothAnswersThroughItsTracer)
{
    struct Tracer : ICustomTrace
    {
        bool hits = true;
        int32_t calls = 0;
        bool TraceRay(const Vector3& origin, const Vector3& direction, float, Vector3* hit,
                      Vector3* normal) override
        {
            ++calls;
            if (hits)
            {
                *hit = origin + direction * 2.0f;
                if (normal != nullptr)
                    *normal = Vector3(0, 1, 0);
            }
            return hits;
        }
    } cloth;
    TWorldModel* model = BySaveId(1);
    model->m_ClothData = static_cast<ICustomTrace*>(&cloth);
    TraceResult r;
    Vector3 normal(0, 0, 0);
    r.Normal = &normal;
    ASSERT_TRUE(TraceWorldTest::Tracer(0).TraceRay({5, 1, 1}, {0, 0, 1}, 8, 3, r, nullptr, nullptr));
    EXPECT_EQ(cloth.calls, 1);
    EXPECT_EQ(r.HitObject, model);
    EXPECT_EQ(r.HitNode, nullptr);
    EXPECT_NEAR(r.Position.z, 3.0f, 1e-5f) << "the tracer's point, not the box's face at 4.5";
    EXPECT_EQ(normal, Vector3(0, 1, 0));
    EXPECT_EQ(r.Surface, nullptr) << "a model of one collision set has no cloth surface";

    // A miss of the tracer is a miss of the model: its meshes are not asked.
    cloth.hits = false;
    EXPECT_FALSE(TraceWorldTest::Tracer(0).TraceRay({5, 1, 1}, {0, 0, 1}, 8, 3, r, nullptr, nullptr));
    // The area form and the blocking forms test the meshes.
    EXPECT_TRUE(TraceWorldTest::Tracer(0).TraceRayInAreas({5, 1, 1}, {0, 0, 1}, 8, 3, r, Handle(Hall()),
                                                          AREA_OUTSIDE, nullptr));
    EXPECT_NEAR(r.Position.z, 4.5f, 1e-4f);
    EXPECT_TRUE(TraceWorldTest::Tracer(0).TraceRayFiltered({5, 1, 1}, {0, 0, 1}, 8, 3, 1, nullptr, nullptr,
                                                           nullptr, nullptr));
    EXPECT_EQ(cloth.calls, 2);
    model->m_ClothData = nullptr;
}

TEST_F(TraceRayTest, AModelNodeAnswersWithItsOwnCollisionMeshes)
{
    auto* node = new VmfNode();
    ASSERT_TRUE(node->LoadModel("solid.vmf", 0x1F8));
    node->m_Position = Vector3(5, 1, 3);
    node->UpdateLocalTransform();
    node->m_INodeFlags |= INode::TRANSFORM_CHANGED;
    node->TransformChanged(3);
    m_Nodes.push_back(node);
    auto* record = new TWorldNodeData();
    record->Node = node;
    record->Area = &Hall();
    record->CollisionMask = 0x10;
    record->Item.m_VisChannel = TERRVIS_NODE_CHANNEL;
    record->Item.m_Owner = node;
    record->Item.m_WorldAABB = &node->m_WorldBox;
    Hall().m_Lists[VisibleArea::LIST_NODES].AddTail(&record->AreaLink);
    m_Records.push_back(record);

    TraceResult r;
    r.Part = -5;
    // Without its model-collision flag the node is not tested.
    ASSERT_TRUE(Tracer(0).TraceRay({5, 1, 1}, {0, 0, 1}, 8, 0x13, r, nullptr, nullptr));
    EXPECT_EQ(r.HitObject, BySaveId(1));
    node->SetModelCollision(true);
    ASSERT_TRUE(Tracer(0).TraceRay({5, 1, 1}, {0, 0, 1}, 8, 0x13, r, nullptr, nullptr));
    EXPECT_EQ(r.HitNode, node);
    EXPECT_EQ(r.HitObject, nullptr);
    EXPECT_EQ(r.Part, 0);
    EXPECT_NEAR(r.Position.z, 2.5f, 1e-4f);
    Vector3 at(0, 0, 0);
    EXPECT_TRUE(Tracer(0).TraceRayFiltered({5, 1, 1}, {0, 0, 1}, 2, 0x10, 1, nullptr, &at, nullptr, nullptr));
    EXPECT_NEAR(at.z, 2.5f, 1e-4f);
}

TEST_F(TraceRayTest, ShadowTracesCountOnlyShadowCastingBrushesOfTheRooms)
{
    TWorldModel* box = BySaveId(1); // at (5, 1, 5) in the hall
    const Vector3 point(5, 1, 2), light(5, 1, 8);
    struct Case
    {
        uint32_t tmFlags;
        bool lightHidden, projectorHidden;
    };
    const Case cases[] = {
        {0, false, false},
        {1u << 29, false, false},
        {(1u << 29) | 0x20, true, false},
        {(1u << 29) | 0x400, false, true},
        {0x20 | 0x400, false, false},
    };
    const uint32_t kept = box->m_TMFlags;
    for (const Case& c : cases)
    {
        box->m_TMFlags = kept | c.tmFlags;
        EXPECT_EQ(Tracer(2).IsLightHidden(point, light, SHADOW_TRACE_LIGHT), c.lightHidden) << c.tmFlags;
        EXPECT_EQ(Tracer(2).IsLightHidden(point, light, SHADOW_TRACE_PROJECTOR), c.projectorHidden) << c.tmFlags;
    }
    box->m_TMFlags = kept;
    // Outdoors the sun's ray comes down along its direction and any world model hides it.
    EXPECT_TRUE(Tracer(2).IsSunHidden({5, -0.8f, -5}, {0, -1, 0}));
    EXPECT_FALSE(Tracer(2).IsSunHidden({8, -0.8f, -5}, {0, -1, 0}));
    EXPECT_FALSE(Tracer(2).IsLightHidden(point, point, SHADOW_TRACE_LIGHT));
}

// The light level counts a shadow-casting lamp only when no shadow-casting brush stands between,
// and the sun outdoors only when nothing above hides the point.
TEST_F(TraceRayTest, TheLightLevelLeavesOutWhatShadowTracesFindHidden)
{
    TWorldModel* box = BySaveId(1); // at (5, 1, 5) in the hall, between the point and the lamp
    TWorldLight lamp;
    lamp.m_Kind = TWorldLight::KIND_POINT;
    lamp.m_Position = {5, 1, 8};
    lamp.m_Radius = 10.0f;
    lamp.m_InvRadius = 0.1f;
    lamp.m_Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    lamp.m_Intensity = 1.0f;
    lamp.m_ShadowRange = 1.0f;
    lamp.m_Box = Box3{{-5, -9, -2}, {15, 11, 18}};
    lamp.m_QTreeData.m_WorldAABB = &lamp.m_Box;
    lamp.m_QTreeData.m_Owner = &lamp;
    ASSERT_TRUE(m_World->RegisterLight(&lamp));
    const Vector3 point(5, 1, 2);
    const float lit = 1.0f - 0.6f; // six units from a lamp reaching ten
    struct Case
    {
        uint32_t lampFlags, brushFlags;
        float level;
    };
    const uint32_t kept = box->m_TMFlags;
    const Case cases[] = {
        {TWorldLight::F_ENABLED, 0, lit},
        {TWorldLight::F_ENABLED, (1u << 29) | 0x20, lit}, // the lamp casts no shadows
        {TWorldLight::F_ENABLED | TWorldLight::F_CASTSHADOWS, 0, lit},
        {TWorldLight::F_ENABLED | TWorldLight::F_CASTSHADOWS, (1u << 29) | 0x20, 0.0f},
    };
    for (const Case& c : cases)
    {
        lamp.m_Flags = c.lampFlags;
        box->m_TMFlags = kept | c.brushFlags;
        EXPECT_NEAR(m_World->GetLightLevel(point, 2), c.level, 1e-4f) << c.lampFlags << " " << c.brushFlags;
        // A slot beyond the trace slots traces nothing: the lamp counts.
        EXPECT_NEAR(m_World->GetLightLevel(point, THREAD_NUM_SUPPORTED), lit, 1e-4f);
    }
    box->m_TMFlags = kept;
    lamp.m_QTreeData.m_Tree->RemoveData(&lamp.m_QTreeData, true);

    // Outdoors, without a landscape, the ground counts 1 and the sun adds its luminance unless the
    // brush in front of the window hides it.
    m_World->m_SunDiffuseCopy = {1.0f, 1.0f, 1.0f, 1.0f};
    EXPECT_NEAR(m_World->GetLightLevel({5, -0.8f, -5}, 2), 1.0f, 1e-4f);
    EXPECT_NEAR(m_World->GetLightLevel({8, -0.8f, -5}, 2), 2.0f, 1e-4f);
}

// The demo landscape under an open sky: rays outdoors find its leaves.
TEST_F(TraceWorldTest, RaysOutdoorsHitTheLandscape)
{
    ASSERT_TRUE(LoadLandscape());
    for (const Vector3& at :
         {Vector3(0, 0, 0), Vector3(40, 0, -30) * kDemoScale, Vector3(-70, 0, 55) * kDemoScale})
    {
        SCOPED_TRACE(at.x);
        const float ground = landscape::DemoHeight(at.x, at.z);
        const Vector3 start(at.x, ground + 50.0f, at.z);
        Vector3 normal(0, 0, 0);
        TraceResult r;
        r.Normal = &normal;
        ASSERT_TRUE(Tracer(0).TraceRay(start, {0, -1, 0}, 100, 3, r, nullptr, nullptr));
        EXPECT_NEAR(r.Position.y, ground, 2.0f * kDemoScale); // the leaves' faces cut across the hills
        EXPECT_EQ(r.HitObject, nullptr);
        EXPECT_EQ(r.HitNode, nullptr);
        EXPECT_GT(normal.y, 0.5f);
        Vector3 block(0, 0, 0);
        ASSERT_TRUE(Tracer(0).TraceRayFiltered(start, {0, -1, 0}, 100, 3, 1, nullptr, &block, nullptr, nullptr));
        EXPECT_NEAR(block.y, r.Position.y, 1e-3f);
        // The ground is world geometry: a mask without its bits passes it, and so does a ray
        // that ends above it.
        EXPECT_FALSE(Tracer(0).TraceRay(start, {0, -1, 0}, 100, 0x10, r, nullptr, nullptr));
        EXPECT_FALSE(Tracer(0).TraceRay(start, {0, -1, 0}, 40, 3, r, nullptr, nullptr));
        EXPECT_FALSE(Tracer(0).TraceRayFiltered(start, {0, -1, 0}, 40, 3, 1, nullptr, nullptr, nullptr, nullptr));
    }
    DropLandscape();
}

TEST_F(TraceWorldTest, WithoutAQuadTreeNothingIsHitOrCollected)
{
    TWorldTraceCollision& t = Tracer(0);
    TraceResult r;
    r.HitNode = reinterpret_cast<INode*>(&r);
    EXPECT_FALSE(t.TraceRay({0, 0, 0}, {0, 0, 1}, 10, 3, r, nullptr, nullptr));
    EXPECT_EQ(r.HitNode, nullptr);
    EXPECT_FALSE(t.TraceRayInAreas({0, 0, 0}, {0, 0, 1}, 10, 3, r, AREA_NONE, AREA_OUTSIDE, nullptr));
    EXPECT_FALSE(t.TraceRayFiltered({0, 0, 0}, {0, 0, 1}, 10, 3, 1, nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(t.TraceRayFilteredInAreas({0, 0, 0}, {0, 0, 1}, 10, 3, 1, nullptr, nullptr, nullptr, AREA_OUTSIDE,
                                           AREA_OUTSIDE, nullptr));
    void* objects[4];
    QTreeData* items[4];
    const Vector3 p(0, 0, 0);
    EXPECT_EQ(t.CollectObjects(Box3{{-1, -1, -1}, {1, 1, 1}}, objects, 4, -1, nullptr, 0, nullptr), 0);
    EXPECT_EQ(t.CollectNodes(Box3{{-1, -1, -1}, {1, 1, 1}}, items, 4, -1, 0, nullptr), 0);
    EXPECT_EQ(t.CollectRoomObjects(&p, 5, objects, 4, -1, nullptr, nullptr, nullptr), 0);
}

// ---- Queued traces ----------------------------------------------------------------------------

TEST_F(TraceRayTest, OnlyTheCullThreadsInstanceTakesQueuedTraces)
{
    const Vector3 start(5, 1, 1), dir(0, 0, 1);
    for (int32_t slot : {0, 2, 3})
        EXPECT_EQ(Tracer(slot).QueueTrace(start, dir, 8, 3, 0, nullptr), VESK_INVALID) << slot;
    TWorldTraceCollision& cull = Tracer(1);
    const uint32_t wantsNormal = 2;
    const uint32_t h = cull.QueueTrace(start, dir, 8, 3, 0, &wantsNormal);
    ASSERT_NE(h, VESK_INVALID);
    TraceResult r;
    Vector3 normal(0, 0, 0);
    r.Normal = &normal;
    uint8_t hit = 9;
    // Not served yet: refused and kept.
    EXPECT_FALSE(cull.FetchQueuedTrace(h, &hit, r));
    EXPECT_EQ(hit, 9);
    EXPECT_EQ(cull.ProcessQueuedTraces(), 1);
    // Handles another instance gave, made-up ones and none are refused.
    EXPECT_FALSE(Tracer(2).FetchQueuedTrace(h, &hit, r));
    EXPECT_FALSE(cull.FetchQueuedTrace(0, &hit, r));
    EXPECT_FALSE(cull.FetchQueuedTrace(VESK_INVALID, &hit, r));
    EXPECT_FALSE(cull.FetchQueuedTrace(h + MAX_TRACE_REQUESTS, &hit, r));
    ASSERT_TRUE(cull.FetchQueuedTrace(h, &hit, r));
    EXPECT_EQ(hit, 1);
    EXPECT_EQ(r.HitObject, BySaveId(1));
    EXPECT_NEAR(r.Position.z, 4.5f, 1e-4f);
    EXPECT_NEAR(normal.z, -1.0f, 1e-4f);
    // A handle is fetched once, also when its record serves the next request.
    EXPECT_FALSE(cull.FetchQueuedTrace(h, &hit, r));
    const uint32_t next = cull.QueueTrace(start, dir, 8, 3, 0, nullptr);
    ASSERT_NE(next, VESK_INVALID);
    EXPECT_NE(next, h);
    EXPECT_EQ(cull.ProcessQueuedTraces(), 1);
    EXPECT_FALSE(cull.FetchQueuedTrace(h, &hit, r));
    EXPECT_TRUE(cull.FetchQueuedTrace(next, &hit, r));
}

TEST_F(TraceRayTest, TheQueueHolds128Requests)
{
    TWorldTraceCollision& cull = Tracer(1);
    uint32_t handles[MAX_TRACE_REQUESTS];
    for (uint32_t& h : handles)
    {
        h = cull.QueueTrace({5, 1, 1}, {0, 0, -1}, 0.5f, 3, 0, nullptr);
        ASSERT_NE(h, VESK_INVALID);
    }
    EXPECT_EQ(cull.QueueTrace({5, 1, 1}, {0, 0, 1}, 8, 3, 0, nullptr), VESK_INVALID);
    EXPECT_EQ(cull.ProcessQueuedTraces(), MAX_TRACE_REQUESTS);
    TraceResult r;
    uint8_t hit = 1;
    ASSERT_TRUE(cull.FetchQueuedTrace(handles[5], &hit, r));
    EXPECT_EQ(hit, 0);
    EXPECT_NE(cull.QueueTrace({5, 1, 1}, {0, 0, 1}, 8, 3, 0, nullptr), VESK_INVALID);
    EXPECT_EQ(cull.QueueTrace({5, 1, 1}, {0, 0, 1}, 8, 3, 0, nullptr), VESK_INVALID);
}

// The cull thread serves the queue after each collect through ProcessRequests; here a thread of
// the test serves it without pause (TraceThreads_test.cpp runs the world's own cull thread).
TEST_F(TraceWorldTest, FourSlotsTraceWhileTheCullSlotServesTheQueue)
{
    ASSERT_TRUE(LoadHouse({Solid(1, {5, 1, 5}), Solid(2, {5, 1, 15}), Solid(3, {5, 1, -5})}));
    constexpr int32_t kQueued = 300;
    std::atomic<bool> stop{false};
    std::thread cull([&] {
        while (!stop.load())
            Tracer(1).ProcessRequests();
    });
    const FourSlotCounts counts = RunFourSlots(kQueued, std::chrono::seconds(60), [](uint32_t) {});
    stop = true;
    cull.join();
    EXPECT_EQ(counts.wrong, 0);
    EXPECT_EQ(counts.fetched, kQueued);
}

} // namespace
} // namespace Vesk::test
