// Bodies against the world: collections through rooms and portals and from the quad tree, their
// limits, the query stamps' wrap, the per-pass candidate pools, the contacts of a collision object
// with the candidates and the merging of near-duplicate contacts.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Collision/CollisionMesh.h"
#include "TerrainWorld/VisPortal.h"
#include "World/NodePhysicsController.h"
#include "BodyCollisionFixture.h"

namespace Vesk
{
namespace
{

using test::BodyCollisionTest;

constexpr uint32_t kModels = 1;      // the collision kinds of world models
constexpr uint8_t kStaticModels = 1; // a static model's category

Box3 Around(const Vector3& lo, const Vector3& hi)
{
    return Box3{lo, hi};
}

TEST_F(BodyCollisionTest, RoomCollectionFollowsOpenPortalsAndLeavesOutTheNodeItself)
{
    Load({Box(1, {5, 2, 7}), Box(2, {5, 2, 9}), Box(3, {5, 2, 12}), Box(4, {50, 2, 30})});
    TWorldModel* self = BySaveId(1);
    ASSERT_EQ(self->m_VisArea, &Hall());
    const Box3 box = Around({3, 0, 6}, {7, 4, 13});

    m_World->CollectForController(kModels, self, box, 0, kStaticModels);
    EXPECT_EQ(Buffers().NumCandidates, 2);
    EXPECT_TRUE(Collected(BySaveId(2)));
    EXPECT_TRUE(Collected(BySaveId(3))); // behind the open door
    EXPECT_FALSE(Collected(self));
    EXPECT_FALSE(Collected(BySaveId(4))); // outdoors: no outdoor portal was touched
    EXPECT_EQ(Buffers().NumNearAreas, 2);
    EXPECT_EQ(self->m_QtreeData.m_Category, 1u); // restored after the collection

    m_World->m_Portals[0].m_Flags &= ~VisPortal::F_OPEN;
    m_World->CollectForController(kModels, self, box, 0, kStaticModels);
    EXPECT_EQ(Buffers().NumCandidates, 1);
    EXPECT_TRUE(Collected(BySaveId(2)));

    // A static block category the template does not block leaves the brushes out.
    m_World->CollectForController(kModels, self, box, 0, 0);
    EXPECT_EQ(Buffers().NumCandidates, 0);
}

TEST_F(BodyCollisionTest, RoomCollectionThatTouchesNoOutdoorPortalLeavesTheQuadTreeOut)
{
    // Box 2 stands outdoors beside the hall's wall; the query box reaches it.
    Load({Box(1, {9, 2, 5}), Box(2, {11, 2, 5})});
    ASSERT_EQ(BySaveId(2)->m_VisArea, nullptr);
    const Box3 box = Around({8, 0, 3}, {12, 4, 7});
    EXPECT_EQ(m_World->CollectInArea(&Hall(), box, kModels, 0, kStaticModels), 0u) << "indoors";
    EXPECT_TRUE(Collected(BySaveId(1)));
    EXPECT_FALSE(Collected(BySaveId(2)));
    // Without a start room the quad tree gives it.
    m_World->CollectInBox(box, kModels, false, 0, kStaticModels);
    EXPECT_TRUE(Collected(BySaveId(2)));
}

TEST_F(BodyCollisionTest, DynamicModelsJoinByTheirTemplate)
{
    Load({Box(1, {5, 2, 5}), Box(2, {5, 2, 7})});
    MakeDynamic(*BySaveId(2));
    const Box3 box = Around({3, 0, 3}, {7, 4, 9});
    m_World->CollectInArea(&Hall(), box, kModels, 0, kStaticModels);
    EXPECT_FALSE(Collected(BySaveId(2)));
    m_World->CollectInArea(&Hall(), box, kModels, 2, kStaticModels);
    EXPECT_TRUE(Collected(BySaveId(2)));
}

TEST_F(BodyCollisionTest, BoxCollectionStopsAtNinetySixCandidates)
{
    std::vector<worldfile::BrushDesc> boxes;
    for (int32_t i = 0; i < 100; ++i)
        boxes.push_back(Box(uint32_t(i + 1), {40.0f + 2.0f * float(i % 10), 2, 30.0f + 2.0f * float(i / 10)}));
    Load(boxes);
    const int32_t n = m_World->CollectInBox(Around({30, 0, 20}, {70, 4, 60}), kModels, false, 0, kStaticModels);
    EXPECT_EQ(n, MAX_COLLECT_CANDIDATES);
    EXPECT_EQ(m_World->CollectInBox(Around({30, 0, 20}, {41, 4, 31}), kModels, false, 0, kStaticModels), 1);
}

TEST_F(BodyCollisionTest, CollisionStampThatWrapsRestartsAtOne)
{
    Load({Box(1, {5, 2, 7}), Box(2, {5, 2, 12})});
    m_World->m_CollisionStamps[0] = 0xFFFFFFFEu;
    m_World->m_VisAreas[1].m_Stamps[0] = 1; // a stale mark equal to the restarted stamp
    m_World->CollectInArea(&Hall(), Around({3, 0, 6}, {7, 4, 13}), kModels, 0, kStaticModels);
    EXPECT_EQ(m_World->m_CollisionStamps[0], 1u);
    EXPECT_EQ(Hall().m_Stamps[0], 1u);
    // The stale mark was cleared before the walk, so the cellar was still entered.
    EXPECT_TRUE(Collected(BySaveId(2)));
}

TEST_F(BodyCollisionTest, CandidateSetsShareThePassPoolsAndAreCutWhenFull)
{
    Load({Box(1, {5, 2, 5}), Box(2, {5, 2, 7}), Box(3, {5, 2, 9})});
    MakeDynamic(*BySaveId(3));
    m_World->CollectInArea(&Hall(), Around({3, 0, 3}, {7, 4, 9.6f}), kModels, 2, kStaticModels);
    ASSERT_EQ(Buffers().NumCandidates, 3);

    CollisionCandidates a, b;
    m_World->BuildCollisionCandidates(a, 2, BySaveId(1));
    EXPECT_EQ(a.NumStaticModels, 1); // itself left out
    EXPECT_EQ(a.StaticModels[0], BySaveId(2));
    EXPECT_EQ(a.NumDynamicModels, 1);
    m_World->BuildCollisionCandidates(b, 0, nullptr);
    EXPECT_EQ(b.NumStaticModels, 2);
    EXPECT_EQ(b.StaticModels, a.StaticModels + 1); // one after another
    EXPECT_EQ(b.NumDynamicModels, 0);             // not in the mask

    Buffers().NumFrameStatic = MAX_FRAME_STATIC_MODELS - 1;
    m_World->BuildCollisionCandidates(b, 0, nullptr);
    EXPECT_EQ(b.NumStaticModels, 1);
    Buffers().ResetFramePools();
    m_World->BuildCollisionCandidates(b, 0, nullptr);
    EXPECT_EQ(b.NumStaticModels, 2);
    EXPECT_EQ(b.StaticModels, Buffers().FrameStatic);
}

TEST_F(BodyCollisionTest, CandidateSetsTakeSceneNodesByTemplateAndPlantsOneAfterAnother)
{
    Load({});
    INode node;
    NodePhysicsController std;
    node.SetController(0, &std, false);
    std.SetNode(&node);
    std.m_Template = TPhysicsManager::m_Sg->GetTemplate(1);
    const uint32_t id = std.m_Template->TemplateMaskID;
    QTreeData item;
    item.m_VisChannel = COLLECT_KIND_SCENE_NODE;
    item.m_Owner = &node;
    VegetationCollisionInstance* plant = reinterpret_cast<VegetationCollisionInstance*>(uintptr_t(0x40));
    Buffers().Candidates[0] = &item;
    Buffers().NumCandidates = 1;
    Buffers().Vegetation[0] = plant;
    Buffers().NumVegetation = 1;

    struct Case
    {
        uint32_t mask;
        INode* self;
        int32_t nodes;
    } cases[] = {
        {id, nullptr, 1},  // its template is in the mask
        {~id, nullptr, 0}, // not in the mask
        {id, &node, 0},    // the set's own node
    };
    Buffers().ResetFramePools();
    CollisionCandidates previous;
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
    {
        const Case& c = cases[i];
        CollisionCandidates set;
        m_World->BuildCollisionCandidates(set, c.mask, c.self);
        EXPECT_EQ(set.NumNodes, c.nodes) << i;
        if (c.nodes > 0)
        {
            EXPECT_EQ(set.Nodes[0], &node);
        }
        ASSERT_EQ(set.NumVegetation, 1);
        EXPECT_EQ(set.Vegetation[0], plant);
        if (i > 0)
        {
            EXPECT_EQ(set.Vegetation, previous.Vegetation + 1) << "one after another in the pass pool";
        }
        previous = set;
    }

    // A moving body wakes the scene nodes of the collection whose template is in its mask.
    for (const uint32_t mask : {~id, id})
    {
        m_World->WakeObjectsNearBody(mask);
        EXPECT_EQ((node.m_FramePhysicsFlags & INode::FRAME_PHYSICS_ACTIVATE) != 0, mask == id) << mask;
    }
    EXPECT_EQ(m_World->m_FramePhysicsHead, &node);
    node.m_FramePhysicsFlags = 0;
    node.m_NextFramePhysics = nullptr;
    m_World->m_FramePhysicsHead = m_World->m_FramePhysicsTail = nullptr;

    Buffers().NumCandidates = Buffers().NumVegetation = 0;
    Buffers().ResetFramePools();
    node.SetController(0, nullptr, false);
}

// A box collection without a start room takes the rooms the box reaches from the quad tree, not
// the rooms some earlier walk left in the near-room list.
TEST_F(BodyCollisionTest, BoxCollectionWithRoomsTakesTheRoomsTheBoxReaches)
{
    Load({Box(1, {5, 2, 5}), Box(2, {5, 2, 15})});
    const Box3 hall = Around({4, 1, 4}, {6, 3, 6});
    ASSERT_EQ(Buffers().NumNearAreas, 0) << "no walk ran yet";
    EXPECT_EQ(m_World->CollectInBox(hall, kModels, true, 0, kStaticModels), 1);
    EXPECT_TRUE(Collected(BySaveId(1)));
    ASSERT_EQ(Buffers().NumNearAreas, 1);
    EXPECT_EQ(Buffers().NearAreas[0], &Hall());

    // A walk in the cellar, then the hall's box again.
    m_World->CollectInArea(&m_World->m_VisAreas[1], Around({4, 1, 14}, {6, 3, 16}), kModels, 0, kStaticModels);
    ASSERT_TRUE(Collected(BySaveId(2)));
    EXPECT_EQ(m_World->CollectInBox(hall, kModels, true, 0, kStaticModels), 1);
    EXPECT_TRUE(Collected(BySaveId(1)));
    EXPECT_FALSE(Collected(BySaveId(2)));

    // Without rooms only the quad tree answers: both brushes are in rooms.
    EXPECT_EQ(m_World->CollectInBox(hall, kModels, false, 0, kStaticModels), 0);
    bool outdoor = false;
    m_World->CollectExcept(kModels, hall, nullptr, nullptr, &outdoor, 0, kStaticModels);
    EXPECT_TRUE(Collected(BySaveId(1)));
    EXPECT_TRUE(outdoor) << "a room was reached without a start room";
}

// A box over more rooms than the near list holds takes the first eight.
TEST_F(BodyCollisionTest, BoxCollectionWithRoomsKeepsAtMostEightNearRooms)
{
    std::vector<worldfile::RoomDesc> rooms;
    for (int32_t i = 0; i < 10; ++i)
        rooms.push_back(worldfile::BoxRoomDesc("room", {2.0f * float(i), 0, 0}, {2.0f * float(i) + 2.0f, 4, 2}));
    worldfile::WorldComposer file;
    file.AddChunk(worldfile::ChunkTag("PROP"), test::QuadTreeProperties());
    file.AddChunk(worldfile::ChunkTag("VISA"), worldfile::VisAreasPayload(rooms));
    file.AddChunk(worldfile::ChunkTag("BRSH"), worldfile::BrushesPayload({Box(1, {19, 1, 1})}));
    ASSERT_TRUE(LoadWorld(file.Build()));
    m_World->CollectInBox(Around({0.5f, 0.5f, 0.5f}, {19.5f, 3, 1.5f}), kModels, true, 0, kStaticModels);
    EXPECT_EQ(Buffers().NumNearAreas, MAX_NEAR_AREAS);
}

// A floor is offered to what stands on it however large it is: in its room, outdoors, and past the
// edges of the quad tree (256 wide).
TEST_F(BodyCollisionTest, FloorsOfEverySizeAreCandidatesAboveThem)
{
    for (const float side : {10.0f, 24.0f, 60.0f, 300.0f})
    {
        worldfile::BrushDesc room = Box(1, {5, 0.5f, 5});
        room.scale = {side, 1, side};
        room.subChunks = {worldfile::BrushVisAreaSub(0)};
        worldfile::BrushDesc yard = Box(2, {60, 0.5f, 60});
        yard.scale = {side, 1, side};
        Load({room, yard});
        ASSERT_EQ(BySaveId(1)->m_VisArea, &Hall()) << side;
        ASSERT_NE(BySaveId(2)->m_QtreeData.m_Tree, nullptr) << side << ": outdoors, in the quad tree";

        const Box3 above = Around({4, 0.8f, 4}, {6, 2, 6});
        m_World->CollectInArea(&Hall(), above, 3, 0, 0xFF);
        EXPECT_TRUE(Collected(BySaveId(1))) << side;
        // The widest yard reaches over the hall: the quad tree gives it too.
        EXPECT_EQ(m_World->CollectInBox(above, 3, true, 0, 0xFF), side > 100.0f ? 2 : 1) << side;
        EXPECT_TRUE(Collected(BySaveId(1))) << side;
        const Box3 outside = Around({59, 0.8f, 59}, {61, 2, 61});
        EXPECT_EQ(m_World->CollectInBox(outside, 3, false, 0, 0xFF), 1) << side << ": the room's floor is not";
        EXPECT_TRUE(Collected(BySaveId(2))) << side;
        TearDown();
        SetUp();
    }
}

// A unit box object at a point.
struct BoxObject
{
    explicit BoxObject(const Vector3& at)
    {
        InitCollisionGeom(&geom);
        geom.Size = Vector3(1, 1, 1);
        matrix.SetTranslationPart(at);
        object = CollisionObject{&geom, &matrix, nullptr, &geom};
    }
    CollisionGeomBox geom{};
    Matrix4 matrix = Matrix4::IDENTITY;
    CollisionObject object{};
};

TEST_F(BodyCollisionTest, ObjectTouchingABrushGetsUnitContactsNamingIt)
{
    Load({Box(1, {5, 2, 5}), Box(2, {8, 2, 5})});
    BoxObject body(Vector3(5, 2.9f, 5)); // sinks 0.1 into the top of brush 1
    m_World->CollectInArea(&Hall(), Around({4, 1, 4}, {6, 4, 6}), kModels, 0, kStaticModels);
    CollisionCandidates set;
    m_World->BuildCollisionCandidates(set, 0, nullptr);
    ASSERT_EQ(set.NumStaticModels, 1);

    WorldContact contacts[MAX_COLLISION_CONTACTS];
    const int32_t n = m_World->CollideWithWorld(&body.object, set, contacts, MAX_COLLISION_CONTACTS, nullptr, nullptr,
                                                0xFFFFFFFFu, 0);
    ASSERT_GT(n, 0);
    for (int32_t i = 0; i < n; ++i)
    {
        EXPECT_EQ(contacts[i].TouchedNode, BySaveId(1));
        EXPECT_NEAR(contacts[i].Normal.GetLength(), 1.0f, 1e-3f);
        EXPECT_GT(contacts[i].Normal.y, 0.9f); // pushes the body up
        EXPECT_NEAR(contacts[i].Depth, 0.1f, 0.02f);
    }
    EXPECT_EQ(m_World->CollideWithWorld(&body.object, set, contacts, 1, nullptr, nullptr, 0xFFFFFFFFu, 0), 1);
}

TEST_F(BodyCollisionTest, FullLandscapeStageEndsTheCollision)
{
    Load({Box(1, {5, 2, 5})});
    // A ground square at y = 2.5 under the body, as a landscape cell.
    static const Vector3 verts[4] = {{0, 2.5f, 0}, {10, 2.5f, 0}, {10, 2.5f, 10}, {0, 2.5f, 10}};
    static const uint16_t faces[6] = {0, 2, 1, 0, 3, 2};
    CollisionGeomMesh ground;
    ASSERT_TRUE(ground.Create(2, faces, 4, verts, false, false, 0));
    ground.ComputeFaceNormals();

    BoxObject body(Vector3(5, 2.9f, 5));
    m_World->CollectInArea(&Hall(), Around({4, 1, 4}, {6, 4, 6}), kModels, 0, kStaticModels);
    CollisionCandidates set;
    m_World->BuildCollisionCandidates(set, 0, nullptr);
    CollisionGeomMesh* cells[1] = {&ground};
    set.Landscape = cells;
    set.NumLandscape = 1;

    WorldContact contacts[MAX_COLLISION_CONTACTS];
    const int32_t all = m_World->CollideWithWorld(&body.object, set, contacts, MAX_COLLISION_CONTACTS, nullptr, nullptr,
                                                  0xFFFFFFFFu, 0);
    int32_t ofGround = 0;
    for (int32_t i = 0; i < all; ++i)
        ofGround += contacts[i].TouchedNode == nullptr ? 1 : 0;
    ASSERT_GT(ofGround, 0);
    ASSERT_GT(all, ofGround); // the brush too, when there is room
    const int32_t cut = m_World->CollideWithWorld(&body.object, set, contacts, ofGround, nullptr, nullptr, 0xFFFFFFFFu, 0);
    EXPECT_EQ(cut, ofGround);
    ASSERT_GT(ofGround, 1) << "the box's corners on the ground";
    for (int32_t i = 0; i < cut; ++i)
        EXPECT_EQ(contacts[i].TouchedNode, nullptr);
    EXPECT_EQ(m_World->CollideWithWorld(&body.object, set, contacts, ofGround - 1, nullptr, nullptr, 0xFFFFFFFFu, 0),
              ofGround - 1)
        << "the ground's contacts are cut to the capacity";
    // One place left after the ground: the brush fills just that one.
    EXPECT_EQ(m_World->CollideWithWorld(&body.object, set, contacts, ofGround + 1, nullptr, nullptr, 0xFFFFFFFFu, 0),
              ofGround + 1);
    EXPECT_EQ(contacts[ofGround].TouchedNode, BySaveId(1));
    // A second cell gets the one place left after the first.
    CollisionGeomMesh* twoCells[2] = {&ground, &ground};
    set.Landscape = twoCells;
    set.NumLandscape = 2;
    EXPECT_EQ(m_World->CollideWithWorld(&body.object, set, contacts, ofGround + 1, nullptr, nullptr, 0xFFFFFFFFu, 0),
              ofGround + 1);
    EXPECT_EQ(contacts[ofGround].TouchedNode, nullptr) << "the second cell's, not the brush's";
}

TEST_F(BodyCollisionTest, DynamicModelsCollideByTheBlockMaskWithTheirOwnMaterial)
{
    Load({Box(1, {5, 2, 5})});
    MakeDynamic(*BySaveId(1)); // no controller yet: its mesh answers
    BoxObject body(Vector3(5, 2.9f, 5));
    m_World->CollectInArea(&Hall(), Around({4, 1, 4}, {6, 4, 6}), kModels, 2, kStaticModels);
    CollisionCandidates set;
    m_World->BuildCollisionCandidates(set, 2, nullptr);
    ASSERT_EQ(set.NumDynamicModels, 1);
    ASSERT_EQ(set.NumStaticModels, 0);

    WorldContact contacts[MAX_COLLISION_CONTACTS];
    EXPECT_EQ(m_World->CollideWithWorld(&body.object, set, contacts, MAX_COLLISION_CONTACTS, nullptr, nullptr, 1, 0), 0)
        << "a block mask without the model's template";
    const int32_t n = m_World->CollideWithWorld(&body.object, set, contacts, MAX_COLLISION_CONTACTS, nullptr, nullptr, 2, 0);
    ASSERT_GT(n, 0);
    EXPECT_EQ(contacts[0].TouchedNode, BySaveId(1));
    EXPECT_EQ(contacts[0].Material, TPhysicsManager::m_Sg->GetMaterial(0));
    EXPECT_EQ(contacts[0].TouchedBody, nullptr);
}

TEST_F(BodyCollisionTest, SceneNodesWithAStdControllerCollideThroughItAndTheFilter)
{
    Load({});
    INode node;
    NodePhysicsController std;
    node.SetController(0, &std, false);
    const Vector3 centre(0.0f, 2.0f, 0.0f);
    std.SetSize(Vector3(1, 2, 1), 1.0f, &centre, true);
    std.SetNode(&node);
    std.m_Template = TPhysicsManager::m_Sg->GetTemplate(1);

    BoxObject body(Vector3(0, 4.4f, 0)); // sinks 0.1 into the top of the node's box
    INode* nodes[1] = {&node};
    CollisionCandidates set;
    set.Nodes = nodes;
    set.NumNodes = 1;
    WorldContact contacts[MAX_COLLISION_CONTACTS];
    const int32_t n = m_World->CollideWithWorld(&body.object, set, contacts, MAX_COLLISION_CONTACTS, nullptr, nullptr, 2, 0);
    ASSERT_GT(n, 0);
    EXPECT_EQ(contacts[0].TouchedNode, &node);
    EXPECT_GT(contacts[0].Normal.y, 0.9f);
    EXPECT_EQ(m_World->CollideWithWorld(&body.object, set, contacts, MAX_COLLISION_CONTACTS, nullptr, nullptr, 1, 0), 0)
        << "a block mask without the node's template";
    auto refuse = [](INode*, void*) { return false; };
    EXPECT_EQ(m_World->CollideWithWorld(&body.object, set, contacts, MAX_COLLISION_CONTACTS, refuse, nullptr, 2, 0), 0)
        << "the filter leaves the node out";
    node.SetController(0, nullptr, false);
}

TEST_F(BodyCollisionTest, SceneNodesWithASimulatedControllerCollideThroughItsCollisionObject)
{
    Load({});
    // A scripted-motion controller whose collision object is a unit box at (0, 2, 0), with its
    // material.
    struct Physics : INodePhysicsController
    {
        Physics() { m_ClassID = 7; }
        Vector3& GetLinearVelocity(Vector3& out) const override { return out = Vector3(0, 0, 0); }
        Vector3& GetAngularVelocity(Vector3& out) const override { return out = Vector3(0, 0, 0); }
        void Enable(bool) override {}
        bool IsDisabled() const override { return false; }
        void Give(PhysicsTemplateParams* t, PhysicsMaterialParams* m)
        {
            m_Template = t;
            m_Material = m;
        }
    } physics;
    BoxObject shape(Vector3(0, 2, 0));
    physics.SetCollision(&shape.object);
    PhysicsMaterialParams material{};
    physics.Give(TPhysicsManager::m_Sg->GetTemplate(1), &material);
    INode node;
    node.m_PhysicsController = &physics;

    BoxObject body(Vector3(0, 2.9f, 0)); // sinks 0.1 into the top of the node's box
    INode* nodes[1] = {&node};
    CollisionCandidates set;
    set.Nodes = nodes;
    set.NumNodes = 1;
    WorldContact contacts[MAX_COLLISION_CONTACTS];
    const int32_t n = m_World->CollideWithWorld(&body.object, set, contacts, MAX_COLLISION_CONTACTS, nullptr, nullptr, 2, 0);
    ASSERT_GT(n, 0);
    for (int32_t i = 0; i < n; ++i)
    {
        EXPECT_EQ(contacts[i].TouchedNode, &node);
        EXPECT_EQ(contacts[i].Material, &material) << "the controller's material";
        EXPECT_NEAR(std::fabs(contacts[i].Normal.y), 1.0f, 1e-3f);
    }
    node.m_PhysicsController = nullptr;
}

TEST_F(BodyCollisionTest, ClothTrianglesComeFromTheBlockedModelsNearTheBox)
{
    Load({Box(1, {5, 2, 5}), Box(2, {8, 2, 5})});
    MakeDynamic(*BySaveId(2));
    // A box over the top of brush 1 only, reaching a little past its sides.
    const Box3 box = Around({4.4f, 2.4f, 4.4f}, {5.6f, 2.6f, 5.6f});
    m_World->CollectInArea(&Hall(), Around({3, 0, 3}, {9, 4, 7}), kModels, 2, kStaticModels);
    ASSERT_EQ(Buffers().NumCandidates, 2);
    PhysicsTemplateParams cloth{};
    cloth.BlockMask = 2;
    ClothTriangle tris[64];
    const int32_t n = m_World->GatherClothTriangles(box, tris, 64, cloth);
    ASSERT_GT(n, 0);
    for (int32_t i = 0; i < n; ++i)
        for (const Vector3& v : tris[i].Vertices)
        {
            EXPECT_NEAR(v.x, 5.0f, 0.51f); // world space, and all of brush 1
            EXPECT_NEAR(v.z, 5.0f, 0.51f);
        }
    EXPECT_EQ(m_World->GatherClothTriangles(box, tris, 1, cloth), 1) << "cut at the capacity";

    // The dynamic brush joins where the box reaches it and the template blocks it.
    const Box3 both = Around({4.4f, 2.4f, 4.4f}, {8.6f, 2.6f, 5.6f});
    const int32_t withStatic = m_World->GatherClothTriangles(both, tris, 64, cloth);
    cloth.BlockMask = 0;
    EXPECT_LT(m_World->GatherClothTriangles(both, tris, 64, cloth), withStatic);
}

TEST(WorldContactMerge, NearDuplicatesOfOnePairMergeByDistanceAndKeepTheDeeperOrTheLower)
{
    physics::Body* a = reinterpret_cast<physics::Body*>(uintptr_t(0x10));
    physics::Body* b = reinterpret_cast<physics::Body*>(uintptr_t(0x20));
    struct Case
    {
        float threshold;
        physics::Body* secondBody2;
        Vector3 secondAt;
        float secondDepth;
        int32_t expected;
        float keptDepth;
    } cases[] = {
        {0.1f, nullptr, {0.2f, 0, 0}, 0.05f, 1, 0.05f},    // 0.2 apart (0.04 squared) merge at 0.1
        {0.01f, nullptr, {0.2f, 0, 0}, 0.05f, 2, 0.05f},   // and stay apart at 0.01
        {0.1f, nullptr, {0.2f, 0, 0}, 0.2f, 1, 0.2f},      // a deeper duplicate replaces the kept one
        {0.1f, nullptr, {0.2f, 0, 0}, 0.0505f, 1, 0.05f},  // deeper by no more than 0.001: dropped
        {0.1f, nullptr, {0.2f, 0, 0}, 0.05f + 0.001f, 1, 0.05f}, // deeper by exactly 0.001: dropped
        {0.1f, b, {0.2f, 0, 0}, 0.05f, 2, 0.05f},          // another pair of bodies is no duplicate
        {0.1f, nullptr, {0, -0.25f, 0}, 0.03f, 1, 0.03f},  // more than 0.2 lower replaces, though shallower
        {0.1f, nullptr, {0, -0.15f, 0}, 0.03f, 1, 0.05f},  // less than 0.2 lower: dropped
        {0.1f, nullptr, {0, 0.25f, 0}, 0.03f, 1, 0.05f},   // higher: dropped
    };
    for (const Case& c : cases)
    {
        WorldContact w[2];
        w[0].Position = Vector3(0, 0, 0);
        w[0].Depth = 0.05f;
        w[0].Body1 = a;
        w[1].Position = c.secondAt;
        w[1].Normal = Vector3(0, 1, 0);
        w[1].Depth = c.secondDepth;
        w[1].Body1 = a;
        w[1].Body2 = c.secondBody2;
        int32_t n = 2;
        MergeWorldContacts(c.threshold, w, n);
        EXPECT_EQ(n, c.expected) << c.threshold << " " << c.secondDepth << " " << c.secondAt.y;
        EXPECT_FLOAT_EQ(w[0].Depth, c.keptDepth) << c.secondAt.y;

        CollisionContact p[2] = {{Vector3(0, 0, 0), Vector3(0, 1, 0), 0.05f, 0, a, nullptr},
                                 {c.secondAt, Vector3(0, 1, 0), c.secondDepth, 0, a, c.secondBody2}};
        int32_t m = 2;
        MergeCollisionContacts(c.threshold, p, m);
        EXPECT_EQ(m, c.expected);
        EXPECT_FLOAT_EQ(p[0].depth, c.keptDepth) << c.secondAt.y;
        if (c.secondAt.y < -0.2f)
        {
            EXPECT_FLOAT_EQ(p[0].position.y, c.secondAt.y);
        }
    }
}

} // namespace
} // namespace Vesk
