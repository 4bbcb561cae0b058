// The std collision set: gathering world triangles into the solver, merging contacts, blocking
// and deflecting the motion, pushing light bodies, being carried and the fall sweep.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "TerrainWorld/TWorldPhysicsManager.h"
#include "TerrainWorld/tests/StdWorldFixture.h"
#include "Visibility/QuadTree.h"
#include "support/ByteStream.h"
#include "support/VegetationMapWriter.h"

namespace Vesk::test
{
namespace
{

using F = NodePhysicsFlags;

// A simulated body that answers collisions with scripted contacts and records what it is asked.
class FakeBody : public INodePhysicsController
{
public:
    // Its template pushes the movers of template 1 (carries them).
    FakeBody()
    {
        m_ClassID = NODECTRL_CLASSID_PHYSICS_BODY;
        m_Template = &m_Own;
    }
    PhysicsTemplateParams m_Own{0, 0x2, 0, 0x1, 0, 0, 0, 0, 0, nullptr};
    Vector3& GetLinearVelocity(Vector3& out) const override
    {
        out = velocity;
        return out;
    }
    Vector3& GetAngularVelocity(Vector3& out) const override
    {
        out = Vector3(0.0f, 0.0f, 0.0f);
        return out;
    }
    void Enable(bool on) override { (void)on; }
    bool IsDisabled() const override { return false; }
    float GetMass() const override { return mass; }
    void Push(const Vector3& direction, const Vector3& point, float strength) override
    {
        (void)point;
        pushes.push_back({direction, strength});
    }
    int32_t Collide(const CollisionObject* other, int32_t maximum, CollisionContact* contacts) override
    {
        askedAt.push_back(other->Transform->GetTranslation());
        askedDt.push_back(0.0f);
        return Answer(other, maximum, contacts);
    }
    int32_t CollideAhead(const CollisionObject* other, int32_t maximum, CollisionContact* contacts, float dt) override
    {
        askedAt.push_back(other->Transform->GetTranslation());
        askedDt.push_back(dt);
        return Answer(other, maximum, contacts);
    }
    int32_t Answer(const CollisionObject* other, int32_t maximum, CollisionContact* contacts)
    {
        int32_t n = 0;
        for (const CollisionContact& c : script)
            if (n < maximum)
                contacts[n++] = CollisionContact{c.position, c.normal, c.depth, 0, other->Body, this};
        return n;
    }

    struct PushCall
    {
        Vector3 direction;
        float strength;
    };
    Vector3 velocity{0.0f, 0.0f, 0.0f};
    float mass = 10.0f;
    std::vector<CollisionContact> script;
    std::vector<PushCall> pushes;
    std::vector<Vector3> askedAt;
    std::vector<float> askedDt;
};

CollisionContact Contact(const Vector3& at, const Vector3& normal, float depth, void* b1 = nullptr, void* b2 = nullptr)
{
    return CollisionContact{at, normal, depth, 0, b1, b2};
}

TEST(StdContacts, MergingKeepsOnePerCloseBodyPair)
{
    int a = 0, b = 0;
    struct Case
    {
        std::vector<CollisionContact> in;
        std::vector<CollisionContact> out;
    };
    const Vector3 up(0.0f, 1.0f, 0.0f);
    const float k = 1.0f / std::sqrt(2.0f);
    const Case cases[] = {
        // Same pair, 0.5 apart, same way: the mean normal and depth, the higher point.
        {{Contact({0, 0, 0}, up, 0.2f, &a, &b), Contact({0.5f, 0.3f, 0}, Vector3(k, k, 0), 0.4f, &a, &b)},
         {Contact({0, 0.3f, 0}, (up + Vector3(k, k, 0)).GetNormalized(), 0.3f)}},
        // Opposite normals: the deeper one survives.
        {{Contact({0, 0, 0}, up, 0.2f, &a, &b), Contact({0.5f, 0, 0}, up * -1.0f, 0.4f, &a, &b)},
         {Contact({0, 0, 0}, up * -1.0f, 0.4f)}},
        {{Contact({0, 0, 0}, up, 0.4f, &a, &b), Contact({0.5f, 0, 0}, up * -1.0f, 0.2f, &a, &b)},
         {Contact({0, 0, 0}, up, 0.4f)}},
        // Too far apart, or another pair: both stay.
        {{Contact({0, 0, 0}, up, 0.2f, &a, &b), Contact({1.0f, 0, 0}, up, 0.4f, &a, &b)},
         {Contact({0, 0, 0}, up, 0.2f), Contact({1.0f, 0, 0}, up, 0.4f)}},
        {{Contact({0, 0, 0}, up, 0.2f, &a, &b), Contact({0.5f, 0, 0}, up, 0.4f, &b, &a)},
         {Contact({0, 0, 0}, up, 0.2f), Contact({0.5f, 0, 0}, up, 0.4f)}},
    };
    for (const Case& c : cases)
    {
        std::vector<CollisionContact> v = c.in;
        int32_t n = int32_t(v.size());
        TerrainWorld::MergeStdContacts(v.data(), n, 1.0f);
        ASSERT_EQ(int32_t(c.out.size()), n);
        for (int32_t i = 0; i < n; ++i)
        {
            EXPECT_NEAR(c.out[i].position.y, v[i].position.y, 1e-6f);
            EXPECT_NEAR(c.out[i].normal.x, v[i].normal.x, 1e-6f);
            EXPECT_NEAR(c.out[i].normal.y, v[i].normal.y, 1e-6f);
            EXPECT_NEAR(c.out[i].depth, v[i].depth, 1e-6f);
        }
    }
}

class StdCollisionTest : public StdWorldTest
{
protected:
    // The mover's template: id 1, pushes and is blocked by template 2 (the bodies).
    StdNode& Mover(const Vector3& at)
    {
        StdNode& n = AddNode(at);
        n.ctrl.m_Template = &m_Human;
        return n;
    }
    PhysicsTemplateParams m_Human{0, 0x1, 0, 0x2, 0x2, 0, 0, 0, 0xFF, nullptr};

    // A scene node carrying the fake body, among the candidates.
    INode& BodyNode(FakeBody& body)
    {
        m_BodyNodes.push_back(std::make_unique<INode>());
        INode& n = *m_BodyNodes.back();
        n.SetController(0, &body, false);
        body.SetNode(&n);
        AddCandidate(n);
        return n;
    }
    // A scene node among the last collection's candidates, as the collection would list it.
    void AddCandidate(INode& n)
    {
        m_Items.push_back(std::make_unique<QTreeData>());
        QTreeData& item = *m_Items.back();
        item.m_VisChannel = COLLECT_KIND_SCENE_NODE;
        item.m_Owner = &n;
        item.m_Category = 1;
        TWorldCollisionBuffers& b = m_World->m_CollisionBuffers;
        b.Candidates[b.NumCandidates++] = &item;
    }
    std::vector<std::unique_ptr<QTreeData>> m_Items;
    void TearDown() override
    {
        for (auto& n : m_BodyNodes)
            n->SetController(0, nullptr, false);
        StdWorldTest::TearDown();
    }
    std::vector<std::unique_ptr<INode>> m_BodyNodes;
};

TEST_F(StdCollisionTest, AHeadOnBlockIsOnlyShortenedAndAGlancingOneSlidesAlongTheWall)
{
    ASSERT_TRUE(LoadFloor());
    StdNode& n = Mover({5.0f, 0.0f, 5.0f});
    INode wall; // no template: in every mask
    INode* nodes[] = {&wall};
    struct Case
    {
        Vector3 normal;
        float depth;
        Vector3 expect;
    };
    const Case cases[] = {
        // Head-on (n . u = -1 <= -0.75): shortened by the depth only.
        {{-1.0f, 0.0f, 0.0f}, 0.5f, {0.5f, 0.0f, 0.0f}},
        // n . u = -0.75 exactly still counts as head-on: shortened by 0.75 x 0.5.
        {{-0.75f, 0.0f, 0.6614378f}, 0.5f, {0.625f, 0.0f, 0.0f}},
        // Glancing (n . u = -0.6): the lost 0.3 goes along the wall, (0.8, 0, 0.6).
        {{-0.6f, 0.0f, 0.8f}, 0.5f, {0.94f, 0.0f, 0.18f}},
        {{-0.6f, 0.0f, -0.8f}, 0.5f, {0.94f, 0.0f, -0.18f}},
        // Facing away: nothing.
        {{1.0f, 0.0f, 0.0f}, 0.5f, {1.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases)
    {
        const CollisionContact contact = Contact({6, 1, 5}, c.normal, c.depth);
        Vector3 motion(1.0f, 0.0f, 0.0f);
        m_World->BlockStdMotion(&n.ctrl, &contact, nodes, 1, motion, true, true);
        EXPECT_NEAR(c.expect.x, motion.x, 1e-5f) << c.normal.x;
        EXPECT_NEAR(c.expect.z, motion.z, 1e-5f) << c.normal.x;
    }
    // Without depth the whole motion is lost.
    const CollisionContact contact = Contact({6, 1, 5}, {-1.0f, 0.0f, 0.0f}, 0.1f);
    Vector3 motion(1.0f, 0.0f, 0.0f);
    m_World->BlockStdMotion(&n.ctrl, &contact, nodes, 1, motion, false, false);
    EXPECT_NEAR(0.0f, motion.x, 1e-6f);
}

TEST_F(StdCollisionTest, OnlyBodiesLighterThan150ArePushedWithStrength30)
{
    ASSERT_TRUE(LoadFloor());
    StdNode& n = Mover({5.0f, 0.0f, 5.0f});
    for (const float mass : {149.0f, 150.0f})
    {
        FakeBody body;
        body.mass = mass;
        INode& node = BodyNode(body);
        INode* nodes[] = {&node};
        const CollisionContact contact = Contact({6, 1, 5}, {-1.0f, 0.0f, 0.0f}, 0.1f);
        m_World->PushStdBodies(&n.ctrl, {10.0f, 0.0f, 0.0f}, &contact, nodes, 1);
        // Moving away from the contact pushes nothing either.
        m_World->PushStdBodies(&n.ctrl, {-10.0f, 0.0f, 0.0f}, &contact, nodes, 1);
        ASSERT_EQ(mass < 150.0f ? 1u : 0u, body.pushes.size()) << mass;
        if (!body.pushes.empty())
        {
            EXPECT_FLOAT_EQ(30.0f, body.pushes[0].strength);
            EXPECT_FLOAT_EQ(10.0f, body.pushes[0].direction.x);
        }
        m_World->m_CollisionBuffers.NumCandidates = 0;
        node.SetController(0, nullptr, false);
    }
}

TEST_F(StdCollisionTest, AMovingBodyCarriesTheNodeUnlessItMovesAgainstTheContact)
{
    ASSERT_TRUE(LoadFloor());
    StdNode& n = Mover({5.0f, 0.0f, 5.0f});
    FakeBody body;
    INode& node = BodyNode(body);
    INode* nodes[] = {&node};
    const CollisionContact contact = Contact({5, 0, 5}, {0.0f, 1.0f, 0.0f}, 0.1f);
    body.velocity = Vector3(3.0f, 0.0f, 0.0f);
    m_World->CarryStdByBodies(&n.ctrl, &contact, nodes, 1);
    EXPECT_FLOAT_EQ(3.0f, n.ctrl.m_CarryVelocity.x);
    body.velocity = Vector3(9.0f, -1.0f, 0.0f);
    m_World->CarryStdByBodies(&n.ctrl, &contact, nodes, 1);
    EXPECT_FLOAT_EQ(3.0f, n.ctrl.m_CarryVelocity.x);

    // Carried through a step: the node moves with the platform.
    n.ctrl.m_CarryVelocity = Vector3(0.0f, 0.0f, 0.0f);
    Frames(2);
    n.ctrl.m_CarryVelocity = Vector3(10.0f, 0.0f, 0.0f);
    const float x = n.node.m_Position.x;
    Frame(0.05f);
    EXPECT_NEAR(x + 0.5f, n.node.m_Position.x, 1e-3f);
    EXPECT_FLOAT_EQ(0.0f, n.ctrl.m_CarryVelocity.x);
}

TEST_F(StdCollisionTest, TheColliderSlidesAlongABodyOnlyWhenAskedTo)
{
    ASSERT_TRUE(LoadFloor());
    StdNode& n = Mover({5.0f, 0.0f, 5.0f});
    FakeBody body;
    body.script = {Contact({6, 1, 5}, {-0.6f, 0.0f, 0.8f}, 0.5f)};
    BodyNode(body);
    struct Case
    {
        uint32_t flags;
        float z;
    };
    // The second collection meets the same contact again and only shortens.
    for (const Case c : {Case{STD_COLLIDE_BLOCK, 0.0f}, Case{STD_COLLIDE_BLOCK | STD_COLLIDE_SLIDE, 0.1f}})
    {
        Vector3 motion(1.0f, 0.0f, 0.0f), fall(0.0f, 0.0f, 0.0f);
        m_World->StdDynamicCollider(&n.ctrl, motion, motion, fall, 0.05f, c.flags, {0.0f, 0.0f, 0.0f});
        if (c.z == 0.0f)
            EXPECT_FLOAT_EQ(0.0f, motion.z);
        else
            EXPECT_GT(motion.z, c.z) << "slid along the body";
        EXPECT_LT(motion.x, 1.0f);
    }
    // Without the template's dynamic bit for the body, it meets the collider where it stands.
    CollisionObject o;
    Matrix4 m;
    n.ctrl.GetDynamicCollisionObject(o, m);
    EXPECT_NEAR(m.GetTranslation().x, body.askedAt[0].x, 1e-5f);
    // With it, the body meets the collider where the motion takes it.
    PhysicsTemplateParams dynamic = m_Human;
    dynamic.DynamicCollideMask = 0x2;
    n.ctrl.m_Template = &dynamic;
    body.askedAt.clear();
    Vector3 motion(1.0f, 0.0f, 0.0f), fall(0.0f, 0.0f, 0.0f);
    m_World->StdDynamicCollider(&n.ctrl, motion, motion, fall, 0.05f, STD_COLLIDE_BLOCK, {0.0f, 0.0f, 0.0f});
    ASSERT_FALSE(body.askedAt.empty());
    EXPECT_NEAR(m.GetTranslation().x + 1.0f, body.askedAt[0].x, 1e-5f);
    n.ctrl.m_Template = &m_Human;
}

TEST_F(StdCollisionTest, OtherCharactersDeflectOrBlockAndAShiftedOneLetsAMoverThrough)
{
    ASSERT_TRUE(LoadFloor());
    StdNode& mover = Mover({5.0f, 0.0f, 5.0f});
    StdNode& other = AddNode({6.5f, 0.0f, 5.0f}); // the cylinders overlap already
    PhysicsTemplateParams theirs{0, 0x2, 0, 0, 0, 0, 0, 0, 0xFF, nullptr};
    other.ctrl.m_Template = &theirs; // blocked and pushed by the mover's template
    m_World->m_CollisionBuffers.NumCandidates = 0;
    AddCandidate(mover.node);
    AddCandidate(other.node);
    CollisionObject current;
    Matrix4 m;
    mover.ctrl.GetDynamicCollisionObject(current, m);
    Matrix4 ahead = m;
    const CollisionObject moved{current.Geom, &ahead, nullptr, nullptr};
    // Deflected: the part into the other goes; blocked: everything goes.
    Vector3 motion(1.0f, 0.0f, 1.0f);
    m_World->CollideStdWithStd(&mover.ctrl, moved, current, motion, PM_MODE_VELOCITY);
    EXPECT_NEAR(0.0f, motion.x, 1e-4f);
    EXPECT_NEAR(1.0f, motion.z, 1e-4f);
    mover.ctrl.m_Flags |= F::BlockByStd;
    motion = Vector3(1.0f, 0.0f, 1.0f);
    m_World->CollideStdWithStd(&mover.ctrl, moved, current, motion, PM_MODE_VELOCITY);
    EXPECT_FLOAT_EQ(0.0f, motion.GetLength());
    // Moving away is not touched.
    motion = Vector3(-1.0f, 0.0f, 0.0f);
    m_World->CollideStdWithStd(&mover.ctrl, moved, current, motion, PM_MODE_VELOCITY);
    EXPECT_FLOAT_EQ(-1.0f, motion.x);
    // A standing, pushable neighbour shifted to the limit lets a moving one through.
    other.ctrl.SetShift({2.9f, 0.0f, 0.0f});
    motion = Vector3(1.0f, 0.0f, 0.0f);
    m_World->CollideStdWithStd(&mover.ctrl, moved, current, motion, PM_MODE_VELOCITY);
    EXPECT_FLOAT_EQ(1.0f, motion.x);
    m_World->CollideStdWithStd(&mover.ctrl, moved, current, motion, PM_MODE_DYNAMIC);
    EXPECT_FLOAT_EQ(0.0f, motion.x);
}

TEST_F(StdCollisionTest, TheColliderMeetsOtherCharactersWhereTheMotionTakesIt)
{
    ASSERT_TRUE(LoadFloor());
    StdNode& mover = Mover({5.0f, 0.0f, 5.0f});
    StdNode& other = AddNode({7.2f, 0.0f, 5.0f}); // 0.2 apart, met after a motion of 0.5
    PhysicsTemplateParams theirs{0, 0x2, 0, 0, 0, 0, 0, 0, 0xFF, nullptr};
    other.ctrl.m_Template = &theirs;
    m_World->m_CollisionBuffers.NumCandidates = 0;
    AddCandidate(mover.node);
    AddCandidate(other.node);
    Vector3 motion(0.5f, 0.0f, 0.0f), fall(0.0f, 0.0f, 0.0f);
    m_World->StdDynamicCollider(&mover.ctrl, motion, motion, fall, 0.05f, STD_COLLIDE_WITH_STD | PM_MODE_VELOCITY,
                                {0.0f, 0.0f, 0.0f});
    EXPECT_LT(motion.x, 0.45f) << "stopped where it meets the other";
    // Moving away meets nothing.
    motion = Vector3(-0.5f, 0.0f, 0.0f);
    m_World->StdDynamicCollider(&mover.ctrl, motion, motion, fall, 0.05f, STD_COLLIDE_WITH_STD | PM_MODE_VELOCITY,
                                {0.0f, 0.0f, 0.0f});
    EXPECT_FLOAT_EQ(-0.5f, motion.x);
    m_World->m_CollisionBuffers.NumCandidates = 0;
}

TEST_F(StdCollisionTest, AFallOfTwoAndAHalfIsSweptAtZeroOneTwoAndTwoAndAHalf)
{
    ASSERT_TRUE(LoadFloor());
    StdNode& n = Mover({5.0f, 10.0f, 5.0f});
    FakeBody body;
    BodyNode(body);
    Vector3 motion(0.0f, 0.0f, 0.0f);
    Vector3 fall(0.0f, -2.5f, 0.0f);
    const Vector3 base = [&] {
        CollisionObject o;
        Matrix4 m;
        n.ctrl.GetDynamicCollisionObject(o, m);
        return m.GetTranslation();
    }();
    m_World->StdDynamicCollider(&n.ctrl, motion, motion, fall, 0.1f, STD_COLLIDE_FALL, {0.0f, 0.0f, 0.0f});
    // The first question is the collider's own collection at the motion.
    ASSERT_EQ(5u, body.askedAt.size());
    const float expect[] = {0.0f, 1.0f, 2.0f, 2.5f};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_NEAR(base.y - expect[i], body.askedAt[i + 1].y, 1e-5f);
        EXPECT_NEAR(expect[i] * 0.1f / 2.5f, body.askedDt[i + 1], 1e-6f);
    }
    EXPECT_FLOAT_EQ(-2.5f, fall.y); // nothing under the node

    // A body the collider already sinks into (0.4 deep) stops the fall at once.
    body.askedAt.clear();
    body.script = {Contact({5, 9, 5}, {0.0f, 1.0f, 0.0f}, 0.4f)};
    fall = Vector3(0.0f, -2.5f, 0.0f);
    m_World->StdDynamicCollider(&n.ctrl, motion, motion, fall, 0.1f, STD_COLLIDE_FALL, {0.0f, 0.0f, 0.0f});
    EXPECT_FLOAT_EQ(0.0f, fall.y); // sample 0 is already in contact
}

TEST_F(StdCollisionTest, ADisabledDynamicColliderMeetsNothingAndCountsAsMoving)
{
    ASSERT_TRUE(LoadFloor());
    StdNode& n = Mover({5.0f, 0.0f, 5.0f});
    FakeBody body;
    body.script = {Contact({5, 0, 5}, {0.0f, 1.0f, 0.0f}, 0.4f)};
    BodyNode(body);
    n.ctrl.m_Flags |= F::DisabledDynamicCollider;
    Vector3 motion(0.0f, 0.0f, 0.0f), fall(0.0f, -1.0f, 0.0f);
    int32_t surface = -1;
    EXPECT_TRUE(m_World->CollideStdDynamic(&n.node, motion, motion, fall, surface, 0.05f, STD_COLLIDE_ALL,
                                           {0.0f, 0.0f, 0.0f}));
    EXPECT_TRUE(body.askedAt.empty());
    EXPECT_FLOAT_EQ(-1.0f, fall.y);
    EXPECT_EQ(-1, surface);

    // With the collider on, standing on the body: the fall is cut and the surface becomes 0.
    n.ctrl.m_Flags &= ~F::DisabledDynamicCollider;
    m_World->CollideStdDynamic(&n.node, motion, motion, fall, surface, 0.05f, STD_COLLIDE_ALL, {0.0f, 0.0f, 0.0f});
    EXPECT_FLOAT_EQ(0.0f, fall.y);
    EXPECT_EQ(0, surface);
}

TEST_F(StdCollisionTest, GatheringStopsWhenTheSolverIsFull)
{
    ASSERT_TRUE(LoadFloor());
    StdNode& n = AddNode({5.0f, 0.0f, 5.0f});
    const Box3 box{{0.0f, -2.0f, 0.0f}, {10.0f, 2.0f, 10.0f}};
    m_World->CollectInBox(box, 3, false, 0xFFFFFFFFu, 0xFFu); // the floor is filed in the quad tree
    (void)n;
    EllipsoidCollisionSolver& solver = m_World->m_EllipsoidSolver;
    solver.ClearTriangles();
    ASSERT_TRUE(m_World->GatherStdTriangles(box, nullptr));
    EXPECT_EQ(4, solver.GetNumTriangles()); // the floor's top and bottom

    solver.ClearTriangles();
    for (int i = 0; i < 511; ++i)
        solver.AddTriangle({0, 0, 0}, {1, 0, 0}, {0, 0, 1});
    ASSERT_TRUE(m_World->GatherStdTriangles(box, nullptr));
    EXPECT_EQ(512, solver.GetNumTriangles());

    // A template whose static bits miss the floor's category gathers nothing.
    PhysicsTemplateParams t{0, 1, 0, 0, 1, 0, 0, 0, 0x2, nullptr};
    solver.ClearTriangles();
    EXPECT_FALSE(m_World->GatherStdTriangles(box, &t));
    t.StaticBlock = 0x1;
    EXPECT_TRUE(m_World->GatherStdTriangles(box, &t));
}

// The collidable plants under a box join the collection, and their meshes give the mover
// triangles in world space, unless its template's static bits leave plants out.
TEST_F(StdCollisionTest, CollidablePlantsInTheBoxGiveTheirFacesInWorldSpace)
{
    // A cube of half size 1 as the plants' collision mesh.
    static const Vector3 verts[8] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                     {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    static const uint16_t faces[36] = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                                       3, 6, 2, 3, 7, 6, 0, 4, 7, 0, 7, 3, 1, 2, 6, 1, 6, 5};
    CollisionGeomMesh cube;
    ASSERT_TRUE(cube.Create(12, faces, 8, verts, false, false, 0));
    cube.ComputeFaceNormals();

    // Object 0 collides, object 1 (a bush) does not. Tree A at (5, 1, 5) scaled 2, tree B far
    // off, a bush beside A.
    vegmap::Map m;
    m.objects.resize(2);
    m.instances = {vegmap::Place(0, 5.0f, 1.0f, 5.0f, 2.0f), vegmap::Place(0, 30.0f, 1.0f, 30.0f),
                   vegmap::Place(1, 6.0f, 1.0f, 6.0f)};
    auto veg = std::make_unique<Vegetation>();
    {
        ByteStream stream(vegmap::Write(m));
        uint32_t magic = 0;
        stream.Read(&magic, 4);
        ASSERT_TRUE(veg->Load(&stream));
    }
    for (int32_t i = 0; i < veg->m_NumObjects; ++i)
    {
        Vegetation::Object& o = veg->m_Objects[i];
        o.Lods[0].NumGroups = 1;
        o.Lods[0].ModelBox = Box3{{-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}};
        o.Lods[0].HasBox = true;
        o.NumInstances = i == 0 ? 2 : 1;
    }
    veg->m_Objects[0].Flags |= Vegetation::FLAG_COLLIDABLE;
    veg->m_Objects[0].Collision = &cube;
    ASSERT_TRUE(veg->Initialize(256.0f, 256.0f, 16, nullptr, nullptr, 2));
    ASSERT_EQ(veg->m_Colliders.size(), 2u);
    m_World->m_Vegetation = veg.get();
    struct Detach
    {
        TerrainWorld* w;
        ~Detach() { w->m_Vegetation = nullptr; }
    } detach{m_World};

    const Box3 box{{0.0f, -2.0f, 0.0f}, {10.0f, 4.0f, 10.0f}};
    m_World->CollectInBox(box, 1, false, 0xFFFFFFFFu, 0xFFu);
    const TWorldCollisionBuffers& b = m_World->m_CollisionBuffers;
    ASSERT_EQ(b.NumVegetation, 1);
    EXPECT_EQ(b.Vegetation[0]->ColliderShape->Geom, &cube);
    m_World->CollectInBox(box, 2, false, 0xFFFFFFFFu, 0xFFu); // kinds without bit 0: no plants
    EXPECT_EQ(b.NumVegetation, 0);

    m_World->CollectInBox(box, 1, false, 0xFFFFFFFFu, 0xFFu);
    EllipsoidCollisionSolver& solver = m_World->m_EllipsoidSolver;
    solver.ClearTriangles();
    ASSERT_TRUE(m_World->GatherStdTriangles(box, nullptr));
    ASSERT_EQ(solver.GetNumTriangles(), 12);
    Box3 span{{1e9f, 1e9f, 1e9f}, {-1e9f, -1e9f, -1e9f}};
    for (int32_t i = 0; i < solver.GetNumTriangles(); ++i)
    {
        const EllipsoidCollisionSolver::Triangle& t = solver.GetTriangle(i);
        for (const Vector3& p : t.p)
        {
            span.min =
                Vector3(std::min(span.min.x, p.x), std::min(span.min.y, p.y), std::min(span.min.z, p.z));
            span.max =
                Vector3(std::max(span.max.x, p.x), std::max(span.max.y, p.y), std::max(span.max.z, p.z));
        }
    }
    EXPECT_NEAR(span.min.x, 3.0f, 1e-5f); // the cube scaled 2 about (5, 1, 5)
    EXPECT_NEAR(span.max.x, 7.0f, 1e-5f);
    EXPECT_NEAR(span.min.y, -1.0f, 1e-5f);
    EXPECT_NEAR(span.max.z, 7.0f, 1e-5f);

    // A template whose static bits lack 0x4 leaves the plants out; with 0x4 it takes them.
    PhysicsTemplateParams t{0, 1, 0, 0, 1, 0, 0, 0, 0x1, nullptr};
    solver.ClearTriangles();
    EXPECT_FALSE(m_World->GatherStdTriangles(box, &t));
    t.StaticBlock = 0x4;
    EXPECT_TRUE(m_World->GatherStdTriangles(box, &t));
    EXPECT_EQ(solver.GetNumTriangles(), 12);

    // A body's unit box sunk 0.1 into tree A's top (y 3) meets the plant: unit normals pointing
    // up, toward the body, and no node.
    CollisionGeomBox geom{};
    InitCollisionGeom(&geom);
    geom.Size = Vector3(1.0f, 1.0f, 1.0f);
    Matrix4 at = Matrix4::IDENTITY;
    at.SetTranslationPart(Vector3(5.0f, 3.4f, 5.0f));
    const CollisionObject body{&geom, &at, nullptr, &geom};
    m_World->m_CollisionBuffers.ResetFramePools();
    CollisionCandidates set;
    m_World->BuildCollisionCandidates(set, 0, nullptr);
    ASSERT_EQ(set.NumVegetation, 1);
    WorldContact contacts[MAX_COLLISION_CONTACTS];
    const int32_t got = m_World->CollideWithWorld(&body, set, contacts, MAX_COLLISION_CONTACTS, nullptr,
                                                  nullptr, 0xFFFFFFFFu, 0);
    ASSERT_GT(got, 0);
    for (int32_t i = 0; i < got; ++i)
    {
        EXPECT_NEAR(contacts[i].Normal.GetLength(), 1.0f, 1e-4f);
        EXPECT_GT(contacts[i].Normal.y, 0.9f);
        EXPECT_EQ(contacts[i].TouchedNode, nullptr);
    }
    // Out of reach above the tree: nothing.
    at.SetTranslationPart(Vector3(5.0f, 3.6f, 5.0f));
    EXPECT_EQ(m_World->CollideWithWorld(&body, set, contacts, MAX_COLLISION_CONTACTS, nullptr, nullptr,
                                        0xFFFFFFFFu, 0),
              0);
}

} // namespace
} // namespace Vesk::test
