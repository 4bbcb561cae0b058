// The rigid-body controller against a real physics world: its sweep spheres, the requests of the
// pre-step pass, pushes and impacts, speed caps, water and wind, world joints and springs, and
// the state blob with the blobs it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

#include "Collision/Collision.h"
#include "Core/LoadBuffer.h"
#include "Physics/PhysicsWorld.h"
#include "TerrainWorld/NodeBodyPhysicsControllerInternal.h"
#include "World/INode.h"
#include "resvault/AtomicFile.h"
#include "PhysicsTestSupport.h"

namespace Vesk
{
namespace
{

using namespace BodyRecords;

// Vectors compare bit for bit; these tests mean equal values.
::testing::AssertionResult Near(const Vector3& a, const Vector3& b, float tolerance = 1e-5f)
{
    // The length of the difference is compared, not each component, so -0 and 0 count as equal
    // here. A component that is not a number makes the comparison false, so such a vector fails.
    if ((a - b).GetLength() <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") is not (" << b.x << ", "
                                         << b.y << ", " << b.z << ")";
}

// Shared by the tests that need a body in a world. The fixture owns the world and the nodes; the
// bodies belong to the manager and are only listed here. gtest makes a fresh fixture for each
// test, so a test may change the gravity or the material without putting it back.
class BodyControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitCollisionTables();
        // Expected forces rest on this value: a body of mass 1 weighs 98.1, and half a second of
        // fall adds 49.05 to a speed. Tests that need a contact or a spring on its own set it to
        // zero first.
        m_World.SetGravity(0.0f, -98.1f, 0.0f);
    }
    void TearDown() override
    {
        // Bodies go back to the manager here, not in a destructor, because the world and the nodes
        // they refer to are fixture members and still exist while TearDown runs.
        for (NodeBodyPhysicsController* c : m_Bodies)
            test::Manager().DisposeController_Impl(c);
        m_Bodies.clear();
        // This comes after the loop so that it also covers what the disposals have just put up for
        // release.
        test::Manager().FlushReleases();
    }
    // A box body of the given sides (density 1) at a point, in the test's world.
    NodeBodyPhysicsController* MakeBox(const Vector3& size, const Vector3& at, bool inWorld = true)
    {
        // Each node has its own allocation, so the pointer given to the controller stays valid
        // when the vector grows.
        m_Nodes.push_back(std::make_unique<INode>());
        INode* node = m_Nodes.back().get();
        node->m_LocalMatrix.SetTranslationPart(at);
        auto* c = static_cast<NodeBodyPhysicsController*>(
            test::Manager().CreateController(NODECTRL_CLASSID_PHYSICS_BODY, 0, false));
        EXPECT_NE(c, nullptr);
        // The bounds are three minima, then three maxima, centred on the node: sides of 1 x 1 x 1
        // give -0.5 to 0.5 on each axis.
        const float box[6] = {-size.x / 2, -size.y / 2, -size.z / 2, size.x / 2, size.y / 2, size.z / 2};
        // With density 1 the mass equals the volume, which the tests use directly: 2 x 1 x 2
        // weighs 4 and the unit cube 1.
        EXPECT_TRUE(c->Initialize(&m_Material, PHYSICS_SHAPE_BOX, nullptr, 1.0f, node, box));
        // A body left out of the world has no solver joint yet, which the state tests need to see
        // a loaded joint state wait.
        if (inWorld)
            c->AttachToWorld(&m_World);
        // Listing the body here is what gets it disposed, so a test must not dispose it itself.
        m_Bodies.push_back(c);
        return c;
    }
    // One pre-step pass as the world runs it for a body.
    static void PrePass(NodeBodyPhysicsController& c, float h)
    {
        // These three calls run for a sleeping body too, and requests have to take effect among
        // them: a sleeping body given a tiny velocity leaves at the check below, yet its velocity
        // has been set by then.
        c.PrepareFrame();
        c.QueryPreStep(h);
        c.AdvanceTime(h);
        if (c.IsDisabled() || c.SkipStep(h))
            return;
        c.UpdateRest(h);
        c.PreStep(h);
    }
    // One fixed step of the physics pass.
    void PhysicsStep(NodeBodyPhysicsController& c, float h)
    {
        // Contacts and forces are built first because the step consumes them, and the pose is
        // recorded once the step has moved the body. The contact joints go back last: they serve
        // one step, and those left in the world would act again in the next.
        c.BuildContacts(h);
        m_World.Step(h, 0);
        c.RecordPose();
        m_World.ReleaseContactJoints();
    }

    // Declared first, so it is destroyed after the nodes and the lists below.
    physics::World m_World;
    // Filled by position, so the order of the struct's fields matters. The 0.2 is the value that
    // the impact test reads back as the soft ERP of a contact.
    PhysicsMaterialParams m_Material{1.0f, 0.2f, 0.3f, 1.0f, 1.0f, 0.0f, nullptr, 1.0f, 1.0f, nullptr};
    std::vector<std::unique_ptr<INode>> m_Nodes;
    std::vector<NodeBodyPhysicsController*> m_Bodies;
};

// ---- Sweep spheres ---------------------------------------------------------------------------------

TEST(BodySweepSpheres, FollowTheShapeAndKeepAtMostFour)
{
    CollisionGeomBox plate;
    InitCollisionGeom(&plate);
    // The sphere radius is half the smallest side, 0.5, and the centres are drawn in by that
    // radius from the other two sides: 6 / 2 - 0.5 = 2.5 along y and 8 / 2 - 0.5 = 3.5 along z.
    // The thin axis stays at 0.
    plate.Size = Vector3(1, 6, 8);
    CollisionGeomBox small;
    InitCollisionGeom(&small);
    // All sides are under 3, so one sphere in the middle is enough, with a radius of 0.1 / 2 =
    // 0.05.
    small.Size = Vector3(0.1f, 2.5f, 2.9f);
    CollisionGeomCylinder cylinder;
    InitCollisionGeom(&cylinder);
    cylinder.Radius = 1.0f;
    cylinder.Length = 5.0f;
    // Axis 1 is y, and the centres lie at Length - Radius = 5 - 1 = 4 on either side of the
    // middle.
    cylinder.Axis = 1;
    CollisionGeomSphere sphere;
    InitCollisionGeom(&sphere);
    sphere.Radius = 0.5f;
    CollisionGeomComplex two;
    InitCollisionGeom(&two);
    // The same plate is used twice, the second time 10 along x. The first alone yields four
    // spheres, so nothing of the second fits. Its own offset is not set here and counts as zero,
    // as the expected centres show.
    two.Count = 2;
    two.Geoms[0] = &plate;
    two.Geoms[1] = &plate;
    two.Offsets[1] = Vector3(10, 0, 0);
    CollisionGeomComplex placed;
    InitCollisionGeom(&placed);
    // The sphere takes the first place, at its offset. The plate's four centres move by -2 in z,
    // so 3.5 becomes 1.5 and -3.5 becomes -5.5; the last of them would be the fifth sphere and is
    // left out. Both parts have a radius of 0.5, which is why one expected radius per case is
    // enough.
    placed.Count = 2;
    placed.Geoms[0] = &sphere;
    placed.Geoms[1] = &plate;
    placed.Offsets[0] = Vector3(3, 0, 0);
    placed.Offsets[1] = Vector3(0, 0, -2);

    struct Case
    {
        const char* what;
        const CollisionGeom* geom;
        std::vector<Vector3> centres;
        float radius;
    };
    // The order of the centres is part of what is checked, since they are compared by index: the
    // sign of y changes slowest and the sign of z fastest.
    const std::vector<Case> cases = {
        {"a plate of 1 x 6 x 8", &plate, {{0, 2.5f, 3.5f}, {0, 2.5f, -3.5f}, {0, -2.5f, 3.5f}, {0, -2.5f, -3.5f}}, 0.5f},
        {"a longest side under 3, however flat", &small, {{0, 0, 0}}, 0.05f},
        {"a cylinder of radius 1 and length 5", &cylinder, {{0, 4, 0}, {0, -4, 0}}, 1.0f},
        {"a sphere", &sphere, {{0, 0, 0}}, 0.5f},
        {"a compound keeps the first four", &two, {{0, 2.5f, 3.5f}, {0, 2.5f, -3.5f}, {0, -2.5f, 3.5f}, {0, -2.5f, -3.5f}}, 0.5f},
        {"a compound's parts sit at their offsets", &placed, {{3, 0, 0}, {0, 2.5f, 1.5f}, {0, 2.5f, -5.5f}, {0, -2.5f, 1.5f}}, 0.5f},
    };
    for (const Case& c : cases)
    {
        SweepTest out[MAX_SWEEP_TEST];
        const int32_t n = MakeSweepSpheres(c.geom, Vector3(0, 0, 0), 80.0f, out, MAX_SWEEP_TEST);
        // This has to stop the test when it fails, because the count bounds the index into both
        // lists below.
        ASSERT_EQ(n, int32_t(c.centres.size())) << c.what;
        for (int32_t i = 0; i < n; ++i)
        {
            // An exact comparison works because these coordinates have exact float values; a
            // centre computed as -0 would already differ.
            EXPECT_EQ(out[i].Center, c.centres[size_t(i)]) << c.what << " " << i;
            EXPECT_FLOAT_EQ(out[i].Radius, c.radius) << c.what;
            // At 80 steps a second, half a radius per step is radius / 2 * 80 = radius * 40. A
            // radius of 0.5 gives 20, 0.05 gives 2 and 1 gives 40.
            EXPECT_FLOAT_EQ(out[i].Threshold, c.radius * 40.0f) << c.what << ": half its radius a step";
        }
    }
}

TEST_F(BodyControllerTest, ASphereOfHalfAUnitIsSweptOnlyAbove20AtTheDefaultRate)
{
    // A box under 3 units gets one sphere of half its smallest side.
    NodeBodyPhysicsController* c = MakeBox(Vector3(1, 1, 1), Vector3(0, 10, 0));
    ASSERT_EQ(c->GetNumSweepTests(), 1);
    EXPECT_EQ(BodyStepRate(), 80);
    // 0.5 / 2 * 80 = 20. At that speed the box moves 20 / 80 = 0.25 in one step, half the radius
    // of its sphere.
    EXPECT_FLOAT_EQ(c->GetSweepTest(0).Threshold, 20.0f);
    EXPECT_NE(c->GetFlags() & NodeBodyPhysicsController::FLAG_SWEEP_TESTS, 0u);
}

// ---- Requests ------------------------------------------------------------------------------------

TEST_F(BodyControllerTest, RequestsWaitForThePreStepPass)
{
    NodeBodyPhysicsController* c = MakeBox(Vector3(1, 1, 1), Vector3(0, 10, 0));
    // Enable then disable before the pass leaves only the disable.
    c->Enable(true);
    c->Enable(false);
    // The two low bits are compared as one value instead of testing the disable bit alone, so the
    // check also fails if the other bit stays set.
    EXPECT_EQ(c->GetRequests() & 0x3u, uint32_t(NodeBodyPhysicsController::REQ_DISABLE));
    EXPECT_FALSE(c->IsDisabled()) << "nothing changes before the pass";
    PrePass(*c, 1.0f / 60.0f);
    EXPECT_TRUE(c->IsDisabled());

    // A tiny velocity does not wake a sleeping body; the pass still gives it to the body.
    c->SetLinearVelocity(Vector3(0.0005f, 0, 0));
    // Whether to wake the body is decided when the velocity is set, not in the pass, so the
    // request can be read before the pass runs.
    EXPECT_EQ(c->GetRequests() & NodeBodyPhysicsController::REQ_ENABLE, 0u);
    PrePass(*c, 1.0f / 60.0f);
    EXPECT_TRUE(c->IsDisabled());
    EXPECT_EQ(c->GetBody()->GetLinearVel(), Vector3(0.0005f, 0, 0));
    // A real one wakes it.
    c->SetLinearVelocity(Vector3(0, 0, 5));
    PrePass(*c, 1.0f / 60.0f);
    EXPECT_FALSE(c->IsDisabled());
    EXPECT_EQ(c->GetBody()->GetLinearVel(), Vector3(0, 0, 5));

    // Position, mass and gravity requests.
    c->SetPosition(Vector3(3, 4, 5));
    c->SetMass(8.0f);
    c->SetGravityEnabled(false);
    PrePass(*c, 1.0f / 60.0f);
    // The pass applies requests without stepping the world, so the position is exactly the one
    // asked for even though the body is awake and had a speed.
    EXPECT_EQ(c->GetBody()->GetPosition(), Vector3(3, 4, 5));
    physics::Mass m;
    c->GetBody()->GetMass(m);
    EXPECT_FLOAT_EQ(m.mass, 8.0f);
    // For a cube of side 1 the inertia is m * (1 + 1) / 12 = m / 6, so raising the mass from 1 to
    // 8 must raise it eightfold.
    EXPECT_FLOAT_EQ(m.I[0], 8.0f / 6.0f) << "the inertia scales with the mass";
    EXPECT_FALSE(c->GetBody()->IsGravityEnabled());
    // One pass must use up all the requests at once; a bit left set would apply its change again
    // in the next pass.
    EXPECT_EQ(c->GetRequests(), 0u);
}

// Forces and torques wake only a sleeping body and only above 1e-6 squared; what they add acts
// as an impulse of one fixed step.
TEST_F(BodyControllerTest, ForcesWakeOnlyASleepingBodyAndActForOneStep)
{
    // Rows with a sleeping body check only the wake request; rows with an awake body go on to
    // check the amount applied. The tiny size of 0.0009 gives 8.1e-7 when squared, just under the
    // limit of 1e-6.
    struct Case
    {
        const char* what;
        int32_t kind; // 0 force, 1 torque, 2 force at a point
        float size;
        bool asleep;
        bool wakes;
    };
    const Case cases[] = {
        {"a force on a sleeping body", 0, 1.0f, true, true},
        {"a tiny force on a sleeping body", 0, 0.0009f, true, false},
        {"a force on an awake body", 0, 1.0f, false, false},
        {"a torque on a sleeping body", 1, 1.0f, true, true},
        {"a tiny torque on a sleeping body", 1, 0.0009f, true, false},
        {"a torque on an awake body", 1, 1.0f, false, false},
        {"a force at a point on a sleeping body", 2, 1.0f, true, true},
        {"a tiny force at a point on a sleeping body", 2, 0.0009f, true, false},
        {"a force at a point on an awake body", 2, 1.0f, false, false},
    };
    for (const Case& k : cases)
    {
        // A new body for each case keeps the requests and forces of one row out of the next.
        NodeBodyPhysicsController* c = MakeBox(Vector3(1, 1, 1), Vector3(0, 10, 0));
        if (k.asleep)
        {
            c->Enable(false);
            // This settles the sleep request alone, without a full pass, and clears the way for
            // the check on the wake request further down.
            c->ApplyEnableRequests();
            ASSERT_TRUE(c->IsDisabled()) << k.what;
        }
        // For the force at a point, the point used is the body's own centre, so the force has no
        // lever arm and its whole size can be read back as a force.
        const Vector3 v(0, 0, k.size);
        if (k.kind == 0)
            c->AddForce(v);
        else if (k.kind == 1)
            c->AddTorque(v);
        else
            c->AddForceAtPoint(v, Vector3(0, 10, 0));
        EXPECT_EQ((c->GetRequests() & NodeBodyPhysicsController::REQ_ENABLE) != 0, k.wakes) << k.what;
        if (k.asleep)
            continue;
        // The step length decides the scale. A force of 1 becomes 1 * 80, and a step of 1 / 80
        // turns that into a change of momentum of 1.
        c->ApplyRequests(1.0f / 80.0f);
        const Vector3 got = k.kind == 1 ? c->GetBody()->GetTorque() : c->GetBody()->GetForce();
        EXPECT_NEAR(got.z, k.size * 80.0f, 1e-3f) << k.what << ": times the step rate";
    }
}

// A collision object set from outside replaces the owned one; setting the same object again does
// nothing, and releasing the collision leaves an outside object with its owner.
TEST_F(BodyControllerTest, ACollisionObjectFromOutsideReplacesTheOwnedGeometryAndIsLeftAlone)
{
    NodeBodyPhysicsController* c = MakeBox(Vector3(1, 1, 1), Vector3(0, 10, 0));
    CollisionObject* own = *c->GetCollisionSlot();
    ASSERT_NE(own, nullptr);
    CollisionGeom* geometry = own->Geom;
    // Setting the object it already holds must be caught before the old geometry is released;
    // otherwise the controller would give away the geometry it goes on using.
    c->SetCollision(own);
    EXPECT_EQ(*c->GetCollisionSlot(), own) << "the same object: nothing changes";
    EXPECT_EQ(own->Geom, geometry);
    EXPECT_NE(c->GetFlags() & NodeBodyPhysicsController::FLAG_OWN_GEOMETRY, 0u);

    CollisionGeomSphere sphere;
    InitCollisionGeom(&sphere);
    sphere.Radius = 0.5f;
    // Only the geometry is filled in. The other pointers start as null, so the checks below show
    // that SetCollision itself binds the object to the body and to a transform.
    CollisionObject outside{&sphere, nullptr, nullptr, nullptr};
    c->SetCollision(&outside);
    EXPECT_EQ(*c->GetCollisionSlot(), &outside);
    EXPECT_EQ(c->GetFlags() & NodeBodyPhysicsController::FLAG_OWN_GEOMETRY, 0u) << "the owned geometry went back";
    // The replaced object can still be read after the change; only its geometry pointer has been
    // cleared.
    EXPECT_EQ(own->Geom, nullptr);
    EXPECT_EQ(outside.Body, c->GetBody()) << "bound to the body";
    EXPECT_NE(outside.Transform, nullptr);
    // The ownership flag is what separates the two cases: without it, releasing must not touch the
    // geometry, which is a local variable of this test.
    c->ReleaseCollision();
    EXPECT_EQ(outside.Geom, &sphere) << "an outside object stays its owner's";
    EXPECT_EQ(*c->GetCollisionSlot(), &outside);
}

// Each shape kind gets the geometry its shape description gives: a capsule its length, radius and
// axis; a compound of two parts their sizes and their offsets from the mass centre.
TEST_F(BodyControllerTest, EveryShapeKindWritesItsGeometryFromTheShapeDescription)
{
    const uint32_t kinds[] = {PHYSICS_SHAPE_SPHERE, PHYSICS_SHAPE_CAPSULE_X, PHYSICS_SHAPE_CAPSULE_Z,
                              PHYSICS_SHAPE_CHAIR,  PHYSICS_SHAPE_CYLINDER,  PHYSICS_SHAPE_BOX2};
    for (uint32_t kind : kinds)
    {
        m_Nodes.push_back(std::make_unique<INode>());
        INode* node = m_Nodes.back().get();
        auto* c = static_cast<NodeBodyPhysicsController*>(
            test::Manager().CreateController(NODECTRL_CLASSID_PHYSICS_BODY, 0, false));
        ASSERT_NE(c, nullptr);
        // Listed before the checks that can end the test, so TearDown disposes the body even when
        // one of them fails.
        m_Bodies.push_back(c);
        // The sides are 2, 2 and 4, and the middle lies at y = 0.5 instead of at the node.
        const float box[6] = {-1.0f, -0.5f, -2.0f, 1.0f, 1.5f, 2.0f};
        // Initialize fills this in with the shape it worked out. The geometry is compared with
        // that description, not with fixed numbers, so the test checks that the two agree and does
        // not depend on how the shape was fitted to the bounds.
        TPhysicsManager::ShapeParams shape{};
        ASSERT_TRUE(c->Initialize(&m_Material, int32_t(kind), nullptr, 1.0f, node, box, &shape)) << kind;
        const CollisionGeom* g = (*c->GetCollisionSlot())->Geom;
        ASSERT_NE(g, nullptr) << kind;
        if (kind == PHYSICS_SHAPE_SPHERE)
        {
            // A sphere keeps its radius in Size.x.
            ASSERT_EQ(g->ClassID, uint32_t(COLOBJ_CLASSID_SPHERE));
            EXPECT_EQ(static_cast<const CollisionGeomSphere*>(g)->Radius, shape.Size.x);
            continue;
        }
        // Both capsules become cylinder geometries and differ in their axis. Size.x holds the
        // length and Size.y the radius.
        if (kind == PHYSICS_SHAPE_CAPSULE_X || kind == PHYSICS_SHAPE_CAPSULE_Z)
        {
            ASSERT_EQ(g->ClassID, uint32_t(COLOBJ_CLASSID_CYLINDER)) << kind;
            const auto* cyl = static_cast<const CollisionGeomCylinder*>(g);
            EXPECT_EQ(cyl->Length, shape.Size.x) << kind;
            EXPECT_EQ(cyl->Radius, shape.Size.y) << kind;
            EXPECT_EQ(cyl->Axis, shape.Axis) << kind;
            continue;
        }
        // The three kinds that remain are compounds of exactly two parts, in a fixed order: the
        // first part takes Size and Offset1, the second Size2 and Offset2.
        ASSERT_EQ(g->ClassID, uint32_t(COLOBJ_CLASSID_COMPLEX)) << kind;
        const auto* two = static_cast<const CollisionGeomComplex*>(g);
        ASSERT_EQ(two->Count, 2) << kind;
        if (kind == PHYSICS_SHAPE_CYLINDER)
        {
            ASSERT_EQ(two->Geoms[0]->ClassID, uint32_t(COLOBJ_CLASSID_CYLINDER));
            const auto* cyl = static_cast<const CollisionGeomCylinder*>(two->Geoms[0]);
            EXPECT_EQ(cyl->Length, shape.Size.x);
            EXPECT_EQ(cyl->Radius, shape.Size.y);
            EXPECT_EQ(cyl->Axis, 1);
            // Size2.x is the length along the cylinder. The cylinder stands on axis 1, so that
            // length goes into y, and Size2.y fills both x and z.
            EXPECT_EQ(static_cast<const CollisionGeomBox*>(two->Geoms[1])->Size,
                      Vector3(shape.Size2.y, shape.Size2.x, shape.Size2.y))
                << "the inner box stands along the cylinder's axis";
        }
        else
        {
            ASSERT_EQ(two->Geoms[0]->ClassID, uint32_t(COLOBJ_CLASSID_BOX)) << kind;
            EXPECT_EQ(static_cast<const CollisionGeomBox*>(two->Geoms[0])->Size, shape.Size) << kind;
            EXPECT_EQ(static_cast<const CollisionGeomBox*>(two->Geoms[1])->Size, shape.Size2) << kind;
        }
        // Offsets are measured from the mass centre because the geometry is placed by the body,
        // whose origin is that centre. The subtraction may round, hence the tolerance.
        EXPECT_TRUE(Near(two->Offsets[0], shape.Offset1 - shape.CenterOfMass)) << kind;
        EXPECT_TRUE(Near(two->Offsets[1], shape.Offset2 - shape.CenterOfMass)) << kind;
    }

    // A body shaped directly takes the material it is given.
    NodeBodyPhysicsController* c = MakeBox(Vector3(1, 1, 1), Vector3(0, 10, 0), false);
    PhysicsMaterialParams other = m_Material;
    other.Friction = 0.25f;
    TPhysicsManager::ShapeParams shape{};
    const Box3 box{Vector3(-0.5f, -0.5f, -0.5f), Vector3(0.5f, 0.5f, 0.5f)};
    // The shape is built with the fixture's material while the body gets the other one, so a
    // friction of 0.25 can only come from the argument to InitializeBody.
    ASSERT_TRUE(test::Manager().BuildShapeParams(m_Material, PHYSICS_SHAPE_BOX, 1.0f, m_Nodes.back().get(), shape, &box));
    ASSERT_TRUE(c->InitializeBody(&other, (*c->GetCollisionSlot())->Geom, nullptr, shape, Matrix4::IDENTITY));
    EXPECT_FLOAT_EQ(c->GetMaterialRecord().Friction, 0.25f);

    // Shaped again, it gives its first geometry back.
    const uint32_t queued = test::Manager().GetNumQueuedGeoms();
    const float unit[6] = {-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
    ASSERT_TRUE(c->Initialize(&m_Material, PHYSICS_SHAPE_BOX, nullptr, 1.0f, m_Nodes.back().get(), unit));
    // Exactly one more: giving the old geometry back twice would queue it twice, and not at all
    // would leak it.
    EXPECT_EQ(test::Manager().GetNumQueuedGeoms(), queued + 1);
}

TEST_F(BodyControllerTest, ExplosionsReachTheirRadiusWithAZeroForce)
{
    NodeBodyPhysicsController* c = MakeBox(Vector3(1, 1, 1), Vector3(0, 10, 0));
    // The box is at y = 10, so the three centres are 4, 4.1 and 2 away from it, with a radius of
    // 4: on the edge, just outside and halfway. The first two must add nothing.
    c->AddRadialForce(Vector3(0, 6, 0), 4.0f, 100.0f);
    c->AddRadialForce(Vector3(0, 5.9f, 0), 4.0f, 100.0f);
    c->AddRadialForce(Vector3(0, 8, 0), 4.0f, 100.0f);
    PrePass(*c, 1.0f / 80.0f);
    const Vector3 f = c->GetBody()->GetForce();
    // Halfway out the strength is 100 * sqrt(0.5) = 70.7, which fits a fall-off of sqrt(1 -
    // distance / radius), zero at the edge. Times 80 for one step this is about 5657, pointing up
    // and away from the explosion.
    EXPECT_NEAR(f.y, 100.0f * std::sqrt(0.5f) * 80.0f, 0.5f) << "only the explosion at half the radius, as an impulse";
    EXPECT_NEAR(f.x, 0.0f, 1e-4f);
}

// ---- Pushes and impacts ------------------------------------------------------------------------------

TEST_F(BodyControllerTest, PushesFollowThePushFactor)
{
    NodeBodyPhysicsController* c = MakeBox(Vector3(2, 1, 2), Vector3(0, 10, 0)); // 4 kg
    ASSERT_FLOAT_EQ(c->GetMass(), 4.0f);
    // The negative velN marks a push that must not be queued. Zero cannot serve as the mark, since
    // a queued push with no speed is one of the expected results.
    struct Case
    {
        float pusherMass;
        float velN; // -1: dropped
        bool onSurface;
    };
    // The factor is the square of pusher mass over body mass, at most 1. A pusher of 2 against 4
    // gives 0.25, and 0.25 * 2 = 0.5. A pusher of 0.3 has a ratio of 0.075, under a tenth, so its
    // factor is 0.
    const Case cases[] = {
        {8.0f, 2.0f, false},   // heavier: the full velocity
        {2.0f, 0.5f, false},   // (2/4)^2
        {0.3f, 0.0f, false},   // below a tenth: queued with no speed
        {0.3f, -1.0f, true},   // ... which PushOnSurface drops
        {-1.0f, 2.0f, true},   // without a mass: fully
    };
    for (const Case& k : cases)
    {
        // The queue is not emptied between cases, so the new entry is found at the count from
        // before the push.
        const int32_t before = c->GetNumImpacts();
        if (k.onSurface)
            c->PushOnSurface(Vector3(2, 0, 0), Vector3(-1, 10, 0), Vector3(-1, 0, 0), k.pusherMass);
        else
            c->Push(Vector3(2, 0, 0), Vector3(-1, 10, 0), k.pusherMass);
        if (k.velN < 0.0f)
        {
            EXPECT_EQ(c->GetNumImpacts(), before) << k.pusherMass;
            continue;
        }
        ASSERT_EQ(c->GetNumImpacts(), before + 1) << k.pusherMass;
        const Impact& i = c->GetImpact(before);
        EXPECT_FLOAT_EQ(i.VelN, k.velN) << k.pusherMass;
        EXPECT_TRUE(Near(i.Normal, Vector3(1, 0, 0)));
        EXPECT_EQ(i.Flags, uint32_t(IMPACT_ONE_PASS));
        // A pusher mass of -1 means that none is known. The body's own mass of 4 takes its place,
        // a ratio of 1, which is why such a push keeps its full speed.
        EXPECT_FLOAT_EQ(i.PusherMass, k.pusherMass == -1.0f ? 4.0f : k.pusherMass);
    }
    // Eight at most; Step drops the pass's pushes.
    for (int32_t i = 0; i < 10; ++i)
        c->Push(Vector3(2, 0, 0), Vector3(-1, 10, 0), 8.0f);
    // Four entries are already queued from the cases above and ten more are offered, so the queue
    // must turn the surplus away and not write past its end.
    EXPECT_EQ(c->GetNumImpacts(), MAX_IMPACTS);
    c->Step(1.0f / 60.0f);
    EXPECT_EQ(c->GetNumImpacts(), 0);
}

TEST_F(BodyControllerTest, ImpactsDriveMotorisedContactsWithTheMaterialsSoftErp)
{
    NodeBodyPhysicsController* c = MakeBox(Vector3(1, 1, 1), Vector3(0, 10, 0));
    // Without gravity the contact is the only thing that can change the velocity.
    m_World.SetGravity(0, 0, 0);
    // A pooled joint left with another surface: the impact sets its own.
    physics::ContactJoint* stale = m_World.NewContactJoint();
    stale->contact.surface.soft_erp = 0.9f;
    stale->contact.surface.slip1 = 5.0f;
    m_World.ReleaseContactJoints();
    // The velocity has 3 along the push direction and 1 across it. The second part gives the
    // contact a tangent to drive, which the surface mode below depends on.
    c->PushFromContact(Vector3(3, 0, 1), Vector3(-0.5f, 10, 0), Vector3(-1, 0, 0), -1.0f, false);
    ASSERT_EQ(c->GetNumImpacts(), 1);
    // Here the impact becomes a contact joint and leaves the queue. A plain push, by contrast,
    // stays queued until Step drops it.
    c->BuildContacts(1.0f / 80.0f);
    EXPECT_EQ(c->GetNumImpacts(), 0) << "a contact's impact lasts one step";
    ASSERT_EQ(m_World.GetNumContactJoints(), 1);
    m_World.Step(1.0f / 80.0f, 0);
    EXPECT_NEAR(c->GetBody()->GetLinearVel().x, 3.0f, 0.2f) << "the contact moves the body at the push speed";
    m_World.ReleaseContactJoints();
    // The joint that was just released comes out of the pool again with its contents unchanged,
    // which lets the test read what the impact wrote.
    physics::ContactJoint* joint = m_World.NewContactJoint();
    EXPECT_FLOAT_EQ(joint->contact.surface.soft_erp, 0.2f) << "the material's";
    EXPECT_EQ(joint->contact.surface.slip1, 0.0f);
    EXPECT_EQ(joint->contact.surface.mode, 0xAA) << "with a tangent: first direction and its motion";
    m_World.ReleaseContactJoints();
}

TEST_F(BodyControllerTest, PushesIntoTheSupportAndNearTheHingeAreFiltered)
{
    NodeBodyPhysicsController* c = MakeBox(Vector3(1, 1, 1), Vector3(0, 0.5f, 0));
    // Resting on the four corners of its bottom face.
    const float s = 0.5f;
    // Four points at y = 0 with upward normals tell the controller that it stands on the ground,
    // without any real contact in the world.
    for (const Vector3& p : {Vector3(s, 0, s), Vector3(s, 0, -s), Vector3(-s, 0, s), Vector3(-s, 0, -s)})
        c->AddContactHistory(p, Vector3(0, 1, 0), -1.0f);
    c->Push(Vector3(0, -2, 0), Vector3(0.2f, 1, 0.1f), 8.0f); // straight down
    c->Push(Vector3(2, 0, 0), Vector3(-0.5f, 0.5f, 0), 8.0f); // sideways
    ASSERT_EQ(c->GetNumImpacts(), 2);
    c->FilterImpacts();
    // The downward push would only press the body into these supports, so it is the one that goes.
    ASSERT_EQ(c->GetNumImpacts(), 1);
    EXPECT_TRUE(Near(c->GetImpact(0).Normal, Vector3(1, 0, 0))) << "the sideways push stays";

    // A door on a vertical hinge at x = 0: pushes within 2 of the axis, or that would turn it
    // about another axis, are removed.
    NodeBodyPhysicsController* door = MakeBox(Vector3(4, 6, 0.2f), Vector3(2, 3, 0));
    door->SetWorldJoint(NodeBodyPhysicsController::WORLD_JOINT_HINGE, Vector3(0, 3, 0), Vector3(0, 1, 0));
    door->Push(Vector3(0, 0, 1), Vector3(1.5f, 3, 0), 80.0f);  // too near the axis
    // The arm from the hinge is (3.5, 0, 0), and its cross product with (0, 0, 1) is (0, -3.5, 0),
    // along the hinge axis.
    door->Push(Vector3(0, 0, 1), Vector3(3.5f, 3, 0), 80.0f);  // turns the door
    // The same arm crossed with (0, 1, 0) gives (0, 0, 3.5), at a right angle to the hinge axis,
    // so the joint could not follow this push.
    door->Push(Vector3(0, 1, 0), Vector3(3.5f, 3, 0), 80.0f);  // lifts it: another axis
    door->FilterImpacts();
    ASSERT_EQ(door->GetNumImpacts(), 1);
    EXPECT_EQ(door->GetImpact(0).Position, Vector3(3.5f, 3, 0));
}

// ---- Speeds, sleep, water and wind --------------------------------------------------------------

TEST_F(BodyControllerTest, SpeedsAreCappedInOneStep)
{
    NodeBodyPhysicsController* c = MakeBox(Vector3(1, 1, 1), Vector3(0, 10, 0));
    // The speeds are set on the physics body itself, not as requests, so no pass is needed and
    // BuildContacts meets them as a solver step would leave them.
    c->GetBody()->SetLinearVel(Vector3(2000, 0, 0));
    c->GetBody()->SetAngularVel(Vector3(0, 300, 0));
    c->BuildContacts(1.0f / 80.0f);
    // The vector is shortened to the cap: 2000 becomes 981, and the spin of 300 becomes 100.
    EXPECT_NEAR(c->GetBody()->GetLinearVel().GetLength(), 981.0f, 0.01f);
    EXPECT_NEAR(c->GetBody()->GetAngularVel().GetLength(), 100.0f, 0.01f);
    c->GetBody()->SetLinearVel(Vector3(900, 0, 0));
    c->BuildContacts(1.0f / 80.0f);
    EXPECT_FLOAT_EQ(c->GetBody()->GetLinearVel().x, 900.0f) << "below the cap nothing changes";
}

TEST_F(BodyControllerTest, WindKeepsABodyAwake180SecondsAndAnyBodySleepsAfter600)
{
    NodeBodyPhysicsController* c = MakeBox(Vector3(1, 1, 1), Vector3(0, 10, 0));
    struct Case
    {
        bool wind;
        float awake;
        Vector3 velocity;
        bool ready;
    };
    // The times lie a second either side of each limit: 180 with wind, 60 without, and 600
    // whatever the speed. Before 600 a body without wind must also be slow: at 61 seconds 0.5
    // counts as slow and 3 does not.
    const Case cases[] = {
        {true, 179.0f, {0, 0, 0}, false}, {true, 181.0f, {0, 0, 0.5f}, true}, {false, 59.0f, {0, 0, 0.5f}, false},
        {false, 61.0f, {0, 0, 0.5f}, true}, {false, 61.0f, {0, 0, 3}, false}, {false, 601.0f, {0, 0, 3}, true},
    };
    for (const Case& k : cases)
    {
        c->SetWindAffected(k.wind);
        c->SetAwakeTime(k.awake);
        c->GetBody()->SetLinearVel(k.velocity);
        // One body serves all rows, and a ready row is followed by one that is not, so the flag
        // must be worked out anew on each call and cleared when the conditions no longer hold.
        c->UpdateRestState(1.0f / 60.0f);
        EXPECT_EQ((c->GetFlags() & NodeBodyPhysicsController::FLAG_READY_TO_SLEEP) != 0, k.ready)
            << k.wind << " " << k.awake << " " << k.velocity.z;
    }
}

TEST_F(BodyControllerTest, BuoyancyIsAtMostTwiceTheWeightAndARestingBodyFeelsNoDrag)
{
    NodeBodyPhysicsController* c = MakeBox(Vector3(1, 1, 1), Vector3(0, -5, 0)); // 1 kg, deep under
    // The surface is at height 0 and the density 1000. Uncapped, a volume of 1 would be lifted
    // with 98100, so the result shows the cap and not the volume.
    c->SetWaterState(true, 0.0f, 1000.0f, 1.0f);
    c->BuildContacts(1.0f / 80.0f);
    EXPECT_NEAR(c->GetBody()->GetForce().y, 2.0f * 98.1f, 0.01f) << "capped at twice the weight";
    // Buoyancy on a level body that is fully under must act through its centre; a lift applied off
    // centre would show up here as a torque.
    EXPECT_EQ(c->GetBody()->GetTorque(), Vector3(0, 0, 0));

    // The centre is exactly at the surface, so half the volume is under water: 0.5 * 1 * 98.1 =
    // 49.05, well below the cap of 196.2.
    NodeBodyPhysicsController* half = MakeBox(Vector3(1, 1, 1), Vector3(5, 0, 0));
    half->SetWaterState(true, 0.0f, 1.0f, 1.0f);
    half->BuildContacts(1.0f / 80.0f);
    EXPECT_NEAR(half->GetBody()->GetForce().y, 0.5f * 98.1f, 0.05f) << "half a unit submerged, density 1";
    EXPECT_NEAR(half->GetBody()->GetForce().x, 0.0f, 1e-5f) << "no drag at rest";
    half->SetWaterState(false, 0.0f, 1.0f, 1.0f);
    // BuildContacts adds to the force already gathered, and no step has run to clear it. Adding
    // the opposite force brings it back to exactly zero, so the last check sees only what the next
    // call adds.
    half->GetBody()->AddForce(-half->GetBody()->GetForce());
    half->BuildContacts(1.0f / 80.0f);
    EXPECT_EQ(half->GetBody()->GetForce(), Vector3(0, 0, 0)) << "out of the water";
}

// ---- World joints and springs --------------------------------------------------------------------

TEST_F(BodyControllerTest, AWorldJointReplacesTheLastAndRaisesTheDamping)
{
    NodeBodyPhysicsController* c = MakeBox(Vector3(1, 1, 1), Vector3(0, 10, 0));
    c->SetWorldJoint(NodeBodyPhysicsController::WORLD_JOINT_BALL, Vector3(0, 12, 0), Vector3(0, 0, 0));
    EXPECT_FLOAT_EQ(c->GetAngularDamping(), 0.25f);
    EXPECT_EQ(m_World.GetNumJoints(), 1);
    // The axis is given with length 2 and must be stored with length 1. The anchor is stored
    // relative to the body: (0, 10, -1) less the body's (0, 10, 0) is (0, 0, -1).
    c->SetWorldJoint(NodeBodyPhysicsController::WORLD_JOINT_HINGE, Vector3(0, 10, -1), Vector3(0, 0, 2));
    // The count stays at one because the old joint is taken out before the new one is made;
    // otherwise the body would hang on both.
    EXPECT_EQ(m_World.GetNumJoints(), 1) << "the ball went first";
    EXPECT_EQ(c->GetWorldJointType(), NodeBodyPhysicsController::WORLD_JOINT_HINGE);
    EXPECT_FLOAT_EQ(c->GetAngularDamping(), 0.5f);
    ASSERT_NE(c->GetWorldJointData(), nullptr);
    EXPECT_EQ(c->GetWorldJointData()->Axis, Vector3(0, 0, 1));
    EXPECT_EQ(c->GetWorldJointData()->AnchorBody, Vector3(0, 0, -1));
    c->SetWorldJoint(NodeBodyPhysicsController::WORLD_JOINT_NONE, Vector3(0, 0, 0), Vector3(0, 0, 0));
    EXPECT_EQ(m_World.GetNumJoints(), 0);
    EXPECT_FLOAT_EQ(c->GetAngularDamping(), 0.5f) << "removing the joint keeps the damping";
}

TEST_F(BodyControllerTest, AHingedBodyTurnsOnlyAboutItsHingeAndItsNodeFollowsTheAxis)
{
    NodeBodyPhysicsController* door = MakeBox(Vector3(4, 6, 0.2f), Vector3(2, 3, 0));
    door->SetWorldJoint(NodeBodyPhysicsController::WORLD_JOINT_HINGE, Vector3(0, 3, 0), Vector3(0, 1, 0));
    // Only the y part turns about the hinge. The x part of the spin and the upward speed set below
    // are motions that the joint must stop.
    door->SetAngularVelocity(Vector3(0.5f, 2, 0));
    door->SetLinearVelocity(Vector3(0, 1, 0));
    for (int32_t i = 0; i < 40; ++i)
    {
        // The same order as in a frame: requests and queries, then the solver, then Step, which
        // brings the node up to date with the body.
        PrePass(*door, 1.0f / 80.0f);
        PhysicsStep(*door, 1.0f / 80.0f);
        door->Step(1.0f / 80.0f);
    }
    const Matrix4& n = door->GetNodeTransform();
    // The rows of the matrix are the node's axes in the world, so row 1 is the door's own y axis.
    EXPECT_NEAR(n.GetRow(1).Dot(Vector3(0, 1, 0)), 1.0f, 1e-4f) << "the node's hinge axis is the world's";
    EXPECT_NEAR(n.GetTranslation().y, 3.0f, 1e-3f) << "it does not sink";
    // In the door's space the hinge lies at (-2, 0, 0), its left edge. Wherever the door has
    // turned, that point must still land on (0, 3, 0).
    const Vector3 hingeOnNode = n.TransformPoint(Vector3(-2, 0, 0));
    EXPECT_NEAR((hingeOnNode - Vector3(0, 3, 0)).GetLength(), 0.0f, 1e-3f) << "the hinge stays where it is";
    // The z part of the first row is the sine of the turn, apart from its sign. Forty steps of 1 /
    // 80 are half a second, and at 2 radians a second the door can turn by up to about 1 radian,
    // far beyond 0.1.
    EXPECT_GT(std::fabs(n.GetRow(0).z), 0.1f) << "it has turned";
}

TEST_F(BodyControllerTest, SpringsStartRelaxedPullWhenStretchedAndStopAtFour)
{
    NodeBodyPhysicsController* c = MakeBox(Vector3(1, 1, 1), Vector3(0, 10, 0));
    m_World.SetGravity(0, 0, 0);
    Spring* s = c->AddSpring(nullptr, Vector3(0, 13, 0), Vector3(0, 0, 0), 2.0f, 1.0f);
    ASSERT_NE(s, nullptr);
    // The rest length is the distance between the two ends when the spring is added, here from y =
    // 13 to y = 10.
    EXPECT_FLOAT_EQ(s->RestLength, 3.0f);
    // The stiffness is stored multiplied by 1000, so 2 becomes 2000. The damping below then comes
    // to about 12.9.
    EXPECT_FLOAT_EQ(s->Stiffness, 2000.0f);
    EXPECT_FLOAT_EQ(s->Damping, 0.5f * std::sqrt(2000.0f * 1.0f / 3.0f));
    c->PreStep(1.0f / 80.0f);
    c->BuildContacts(1.0f / 80.0f);
    EXPECT_NEAR(c->GetBody()->GetForce().GetLength(), 0.0f, 1e-3f) << "relaxed";
    c->GetBody()->SetPosition(Vector3(0, 8, 0)); // stretched to 5: strain (5 - 3) / 3
    c->BuildContacts(1.0f / 80.0f);
    // The strain is 2 / 3, so about 6667 is expected, up towards the anchor. The body was moved
    // without a velocity, so damping adds nothing.
    EXPECT_NEAR(c->GetBody()->GetForce().y, 5.0f * 2000.0f * (2.0f / 3.0f), 1.0f);

    // Ends that meet add no force instead of a number that is not one.
    NodeBodyPhysicsController* d = MakeBox(Vector3(1, 1, 1), Vector3(5, 10, 0));
    Spring* zero = d->AddSpring(nullptr, Vector3(5, 10, 0), Vector3(0, 0, 0), 1.0f, 1.0f);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(zero->RestLength, 0.0f);
    // With a length and a rest length of zero, both the direction and the strain would be 0 / 0.
    // Such a result would spread through the solver, so a spring like this must be passed over.
    d->BuildContacts(1.0f / 80.0f);
    EXPECT_TRUE(std::isfinite(d->GetBody()->GetForce().y));
    EXPECT_EQ(d->GetBody()->GetForce(), Vector3(0, 0, 0));

    for (int32_t i = 0; i < 3; ++i)
        EXPECT_NE(d->AddSpring(nullptr, Vector3(5, 12 + float(i), 0), Vector3(0, 0, 0), 1.0f, 1.0f), nullptr);
    // Three more springs join the one of zero length, with rest lengths of 2, 3 and 4. That fills
    // the four places, so the next one gets a null pointer and takes no place from the others.
    EXPECT_EQ(d->AddSpring(nullptr, Vector3(9, 9, 9), Vector3(0, 0, 0), 1.0f, 1.0f), nullptr) << "the fifth";
    EXPECT_EQ(d->GetNumSprings(), 4);
    EXPECT_FLOAT_EQ(d->GetSpring(3)->RestLength, 4.0f) << "the four are unchanged";
    EXPECT_EQ(d->AddSpring(nullptr, Vector3(9, 9, 9), Vector3(0, 0, 0), -1.0f, 1.0f), nullptr);
}

// ---- The overlay's shapes ------------------------------------------------------------------------------

// Records the overlay's shapes by colour.
class ShapeRecord final : public IBodyOverlayShapes
{
public:
    struct Line
    {
        Vector3 from, to;
        uint32_t color;
    };
    struct Sphere
    {
        // The matrix is copied, so the record stays good after the draw call returns.
        Matrix4 world;
        float radius;
        uint32_t color;
    };
    void Line(const Vector3& from, const Vector3& to, uint32_t color) override { lines.push_back({from, to, color}); }
    void Sphere(const Matrix4& world, float radius, uint32_t color) override
    {
        spheres.push_back({world, radius, color});
    }
    template <class T> static std::vector<T> Of(const std::vector<T>& all, uint32_t color)
    {
        std::vector<T> out;
        // The shapes keep the order in which they were drawn, which the arrow checks rely on when
        // they index the shaft, the barbs and the hinge.
        std::copy_if(all.begin(), all.end(), std::back_inserter(out), [&](const T& s) { return s.color == color; });
        return out;
    }
    // The keyword struct is needed in these two declarations, because the member functions Line
    // and Sphere hide the types of the same name.
    std::vector<struct Line> lines;
    std::vector<struct Sphere> spheres;
};

TEST_F(BodyControllerTest, TheOverlayDrawsInertiaSweepsPushArrowsTheHingeAndTheSprings)
{
    constexpr uint32_t green = 0xFF00FF00u, inertia = 0xFF000FFFu, magenta = 0xFFFF00FFu, blue = 0xFF0000FFu;
    NodeBodyPhysicsController* c = MakeBox(Vector3(1, 1, 1), Vector3(0, 10, 0));
    c->SetWorldJoint(NodeBodyPhysicsController::WORLD_JOINT_HINGE, Vector3(0, 10, -0.5f), Vector3(0, 0, 1));
    // The body end is given in body space, 0.5 above the centre, so it is drawn at y = 10.5.
    ASSERT_NE(c->AddSpring(nullptr, Vector3(0, 13, 0), Vector3(0, 0.5f, 0), 1.0f, 1.0f), nullptr);
    // A pusher of 10 against a body of 1 keeps its full speed, so the arrow is 2 long.
    // FilterImpacts is not called, so the hinge does not affect which pushes are drawn.
    c->Push(Vector3(0, 0, 2), Vector3(0.4f, 10, 0), 10.0f);
    ASSERT_EQ(c->GetNumImpacts(), 1);

    ShapeRecord r;
    c->DrawShapes(r);
    const float radius = 1.0f; // the unit cube's size, as the collision library gives it
    // The cube's inertia is the same about every axis: a sphere of the bounding radius.
    const auto ellipsoid = ShapeRecord::Of(r.spheres, inertia);
    ASSERT_EQ(ellipsoid.size(), 1u);
    EXPECT_EQ(ellipsoid[0].radius, 1.0f);
    EXPECT_TRUE(Near(ellipsoid[0].world.GetTranslation(), Vector3(0, 10, 0)));
    // The size is carried by the rows of the matrix, while the radius passed stays 1. Rows of
    // unequal length would make an ellipsoid for a body with unequal inertia.
    for (int32_t row = 0; row < 3; ++row)
        EXPECT_NEAR(ellipsoid[0].world.GetRow(row).GetLength(), radius, 1e-4f) << row;
    const auto sweeps = ShapeRecord::Of(r.spheres, green);
    ASSERT_EQ(sweeps.size(), 1u);
    EXPECT_EQ(sweeps[0].radius, 0.5f);
    EXPECT_TRUE(Near(sweeps[0].world.GetTranslation(), Vector3(0, 10, 0)));

    // The push: a shaft from its point along its normal as long as its speed, and four barbs
    // ending at the tip; then the hinge along its axis.
    const auto pink = ShapeRecord::Of(r.lines, magenta);
    // One shaft, four barbs and one line for the hinge.
    ASSERT_EQ(pink.size(), 6u);
    const Vector3 q(0.4f, 10, 0), tip(0.4f, 10, 2);
    EXPECT_TRUE(Near(pink[0].from, q));
    EXPECT_TRUE(Near(pink[0].to, tip));
    // The barbs start around a point 0.2 behind the tip, at z = 1.8: one unit to either side along
    // x, then one unit either way along z, which gives 2.8 and 0.8. For a push along z the last
    // two lie on the line of the shaft itself.
    const Vector3 barbs[4] = {{1.4f, 10, 1.8f}, {-0.6f, 10, 1.8f}, {0.4f, 10, 2.8f}, {0.4f, 10, 0.8f}};
    for (int32_t i = 0; i < 4; ++i)
    {
        EXPECT_TRUE(Near(pink[1 + i].from, barbs[i])) << i;
        EXPECT_TRUE(Near(pink[1 + i].to, tip)) << i;
    }
    // The hinge line runs one radius to either side of its anchor, from z = -1.5 to z = 0.5.
    EXPECT_TRUE(Near(pink[5].from, Vector3(0, 10, -0.5f - radius), 1e-4f));
    EXPECT_TRUE(Near(pink[5].to, Vector3(0, 10, -0.5f + radius), 1e-4f));
    const auto springs = ShapeRecord::Of(r.lines, blue);
    ASSERT_EQ(springs.size(), 1u);
    EXPECT_TRUE(Near(springs[0].from, Vector3(0, 10.5f, 0)));
    EXPECT_TRUE(Near(springs[0].to, Vector3(0, 13, 0)));

    // A ball joint is a sphere of radius 1 at its anchor.
    c->SetWorldJoint(NodeBodyPhysicsController::WORLD_JOINT_BALL, Vector3(0, 11, 0), Vector3(0, 0, 0));
    ShapeRecord ball;
    c->DrawShapes(ball);
    const auto joint = ShapeRecord::Of(ball.spheres, magenta);
    ASSERT_EQ(joint.size(), 1u);
    EXPECT_EQ(joint[0].radius, 1.0f);
    EXPECT_TRUE(Near(joint[0].world.GetTranslation(), Vector3(0, 11, 0)));

    // A sleeping body draws nothing.
    c->Enable(false);
    c->ApplyEnableRequests();
    ShapeRecord asleep;
    c->DrawShapes(asleep);
    EXPECT_TRUE(asleep.lines.empty() && asleep.spheres.empty());
}

// ---- The state blob ----------------------------------------------------------------------------------

void WriteBlobSeed(const std::vector<uint8_t>& blob, const char* name)
{
    // A test run therefore also writes its blobs as seed files for fuzzing, into a directory set
    // when the test is built. Opening a file replaces what an earlier run left, so the seeds
    // follow the current format.
    const std::filesystem::path dir = std::filesystem::path(VESK_FUZZ_SEED_DIR) / "body_state";
    std::filesystem::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(blob.data()), std::streamsize(blob.size()));
}

std::vector<uint8_t> Blob(NodeBodyPhysicsController& c)
{
    // The buffer has exactly the size the controller announces, so GetStateSize and SaveState must
    // agree on which parts are written.
    std::vector<uint8_t> blob(size_t(c.GetStateSize()));
    // A check that does not stop the test is needed here, as the stopping kind returns without a
    // value and works only in functions that return nothing.
    EXPECT_TRUE(c.SaveState(blob.data()));
    return blob;
}

TEST_F(BodyControllerTest, TheBlobOfARestingBodyIsOneZeroWord)
{
    NodeBodyPhysicsController* c = MakeBox(Vector3(1, 1, 1), Vector3(0, 10, 0));
    const std::vector<uint8_t> blob = Blob(*c);
    // The first word holds a flag for each part that follows. With no springs, no joint and no
    // speed it is zero, and nothing comes after it.
    ASSERT_EQ(blob.size(), 4u);
    EXPECT_EQ(blob, std::vector<uint8_t>(4, 0));
    WriteBlobSeed(blob, "resting");
    EXPECT_TRUE(c->LoadState(blob.data(), 4));
}

TEST_F(BodyControllerTest, AHingedMovingBodyWithTwoSpringsComesBackFromItsBlob)
{
    // Both controllers are built alike because a blob fits only a controller with the same springs
    // and the same kind of joint.
    auto build = [&](bool inWorld) {
        NodeBodyPhysicsController* c = MakeBox(Vector3(4, 6, 0.2f), Vector3(2, 3, 0), inWorld);
        c->SetWorldJoint(NodeBodyPhysicsController::WORLD_JOINT_HINGE, Vector3(0, 3, 0), Vector3(0, 1, 0));
        c->AddSpring(nullptr, Vector3(4, 8, 0), Vector3(2, 2, 0), 1.0f, 0.5f);
        c->AddSpring(nullptr, Vector3(4, 8, 3), Vector3(2, 2, 0), 1.0f, 0.5f);
        return c;
    };
    NodeBodyPhysicsController* first = build(true);
    // The stop is set on the solver's joint and not through the controller, so it survives only if
    // the blob carries the joint's own state.
    static_cast<physics::HingeJoint*>(first->GetWorldJoint())->SetParam(physics::PARAM_HI_STOP, 1.25f);
    first->SetAngularVelocity(Vector3(0, 1.5f, 0));
    first->SetLinearVelocity(Vector3(0, 0, -2));
    // The pass hands the requested velocities to the body before the state is taken.
    PrePass(*first, 1.0f / 80.0f);
    const std::vector<uint8_t> blob = Blob(*first);
    // In order: the flag word, two springs of 8 bytes each, the hinge with 48 bytes of joint data
    // and 108 of solver state, and two velocities of three floats each.
    ASSERT_EQ(blob.size(), 200u) << "4 + 16 + 156 + 24";
    uint32_t flags;
    std::memcpy(&flags, blob.data(), 4);
    EXPECT_EQ(flags, 0x7u);
    WriteBlobSeed(blob, "hinge_two_springs_moving");

    // The rebuilt controller, its springs changed since, sleeping.
    NodeBodyPhysicsController* second = build(false);
    // Set to something wrong on purpose, so that the comparison below proves the load wrote the
    // value.
    const_cast<Spring*>(second->GetSpring(0))->RestLength = 9.0f;
    second->Enable(false);
    // This clears the sleep request and puts the body to sleep, so a wake request found after the
    // load can only come from the load.
    second->ApplyEnableRequests();
    ASSERT_TRUE(second->IsDisabled());
    ASSERT_TRUE(second->LoadState(blob.data(), uint32_t(blob.size())));
    for (int32_t i = 0; i < 2; ++i)
    {
        EXPECT_FLOAT_EQ(second->GetSpring(i)->RestLength, first->GetSpring(i)->RestLength) << i;
        EXPECT_FLOAT_EQ(second->GetSpring(i)->Damping, first->GetSpring(i)->Damping) << i;
    }
    EXPECT_EQ(std::memcmp(second->GetWorldJointData(), first->GetWorldJointData(), sizeof(WorldJointData)), 0);
    // Outside a world there is no solver joint to receive these 108 bytes, so the controller keeps
    // them until AttachToWorld.
    EXPECT_EQ(second->GetSavedJointStateSize(), 108) << "waits for the joint to enter a world";
    EXPECT_EQ(second->GetRequests() & NodeBodyPhysicsController::REQ_ENABLE,
              uint32_t(NodeBodyPhysicsController::REQ_ENABLE)) << "the velocities wake it";
    Vector3 v;
    EXPECT_EQ(second->GetLinearVelocity(v), first->GetLinearVelocity(v = Vector3()));
    second->AttachToWorld(&m_World);
    EXPECT_EQ(second->GetSavedJointState(), nullptr) << "applied and freed";
    EXPECT_FLOAT_EQ(static_cast<physics::HingeJoint*>(second->GetWorldJoint())->GetParam(physics::PARAM_HI_STOP),
                    1.25f);
    PrePass(*second, 1.0f / 80.0f);
    EXPECT_FALSE(second->IsDisabled());
    // Its own blob is the same, word for word: anchors, axis, relative rotation, stops.
    const std::vector<uint8_t> again = Blob(*second);
    ASSERT_EQ(again.size(), blob.size());
    // Only the joint's part is compared, bytes 20 to 175. The springs were checked above, and the
    // velocities after it may have been changed by the pass.
    for (size_t i = 4 + 16; i < 4 + 16 + 156; i += 4)
    {
        float a, b;
        std::memcpy(&a, &blob[i], 4);
        std::memcpy(&b, &again[i], 4);
        // Two equal infinities have no usable difference, since infinity minus infinity is not a
        // number, so an open stop must be compared directly.
        if (std::isinf(a))
            EXPECT_EQ(a, b) << "word " << i / 4; // an open stop
        else
            EXPECT_NEAR(a, b, 1e-4f) << "word " << i / 4;
    }
}

// A state read into a controller whose joint has not entered a world yet waits there; a save made
// before then (the exit's save of a world just read back) writes that state, not the fresh joint's.
TEST_F(BodyControllerTest, AWaitingJointStateIsSavedAsItWasRead)
{
    struct Case
    {
        const char* what;
        int32_t type;
        size_t size;
    };
    // There are no springs, so the joint follows the flag word at once: 4 + 156 + 24 = 184 bytes
    // for the hinge and 4 + 92 + 24 = 120 for the ball.
    const Case cases[] = {{"hinge", NodeBodyPhysicsController::WORLD_JOINT_HINGE, 4 + 156 + 24},
                          {"ball", NodeBodyPhysicsController::WORLD_JOINT_BALL, 4 + 92 + 24}};
    for (const Case& k : cases)
    {
        auto build = [&](bool inWorld) {
            NodeBodyPhysicsController* c = MakeBox(Vector3(4, 6, 0.2f), Vector3(2, 3, 0), inWorld);
            c->SetWorldJoint(k.type, Vector3(0, 3, 0), Vector3(0, 1, 0));
            return c;
        };
        NodeBodyPhysicsController* first = build(true);
        if (k.type == NodeBodyPhysicsController::WORLD_JOINT_HINGE)
            static_cast<physics::HingeJoint*>(first->GetWorldJoint())->SetParam(physics::PARAM_HI_STOP, 1.25f);
        first->SetAngularVelocity(Vector3(0, 1.5f, 0));
        first->SetLinearVelocity(Vector3(0, 0, -2));
        // The body turns on its joint, so that its rotation and anchors are not those of a new joint.
        for (int32_t i = 0; i < 20; ++i)
        {
            PrePass(*first, 1.0f / 80.0f);
            PhysicsStep(*first, 1.0f / 80.0f);
        }
        const std::vector<uint8_t> saved = Blob(*first);
        ASSERT_EQ(saved.size(), k.size) << k.what;

        NodeBodyPhysicsController* second = build(false);
        ASSERT_TRUE(second->LoadState(saved.data(), uint32_t(saved.size()))) << k.what;
        ASSERT_NE(second->GetSavedJointState(), nullptr) << k.what;
        // No pass has run since the load, so the velocities too must come out exactly as they were
        // read, even though the body has not been stepped with them.
        EXPECT_EQ(Blob(*second), saved) << k.what << ": saved again word for word";
        // A save must not use up the waiting state, or the joint would enter the world without it.
        EXPECT_NE(second->GetSavedJointState(), nullptr) << k.what << ": saving leaves it waiting";
        second->AttachToWorld(&m_World);
        EXPECT_EQ(second->GetSavedJointState(), nullptr) << k.what;
    }
}

TEST_F(BodyControllerTest, BlobsThatDoNotFitTheControllerAreRefusedAndChangeNothing)
{
    NodeBodyPhysicsController* ball = MakeBox(Vector3(1, 1, 1), Vector3(0, 10, 0));
    ball->SetWorldJoint(NodeBodyPhysicsController::WORLD_JOINT_BALL, Vector3(0, 12, 0), Vector3(0, 0, 0));
    ball->AddSpring(nullptr, Vector3(0, 13, 0), Vector3(0, 0, 0), 1.0f, 1.0f);
    const std::vector<uint8_t> good = Blob(*ball);
    ASSERT_EQ(good.size(), 4u + 8u + 92u);
    WriteBlobSeed(good, "ball_one_spring");

    NodeBodyPhysicsController* plain = MakeBox(Vector3(1, 1, 1), Vector3(5, 10, 0));
    NodeBodyPhysicsController* hinge = MakeBox(Vector3(1, 1, 1), Vector3(9, 10, 0));
    hinge->SetWorldJoint(NodeBodyPhysicsController::WORLD_JOINT_HINGE, Vector3(9, 12, 0), Vector3(1, 0, 0));
    // The hinge also gets one spring, so its parts match the blob's and only the kind of joint
    // differs.
    hinge->AddSpring(nullptr, Vector3(9, 13, 0), Vector3(0, 0, 0), 1.0f, 1.0f);
    std::vector<uint8_t> nan = good;
    const float bad = std::numeric_limits<float>::quiet_NaN();
    // The first word after the flags is the rest length of the first spring.
    std::memcpy(&nan[4], &bad, 4);
    std::vector<uint8_t> infinite = good;
    const float huge = std::numeric_limits<float>::infinity();
    std::memcpy(&infinite[4], &huge, 4);
    std::vector<uint8_t> unknown = good;
    // This bit stands for none of the known parts, whose flags are 1, 2 and 4.
    unknown[0] |= 0x10;
    // Velocities after the joint's state, the first of them infinite.
    std::vector<uint8_t> fast = good;
    // Bit 4 announces the velocities and the 24 bytes are really added, so the size is right and
    // only the infinite value can cause the refusal.
    fast[0] |= 0x4;
    const float velocities[6] = {huge, 0, 0, 0, 0, 0};
    fast.insert(fast.end(), reinterpret_cast<const uint8_t*>(velocities),
                reinterpret_cast<const uint8_t*>(velocities) + sizeof(velocities));
    // The ball's solver state begins with its anchor on the body, in body space.
    float anchor1[3];
    // The offset skips the flag word, one spring of 8 bytes and 48 bytes of joint data. The anchor
    // at (0, 12, 0) less the body at (0, 10, 0) gives (0, 2, 0).
    std::memcpy(anchor1, &good[4 + 8 + 48], sizeof(anchor1));
    EXPECT_TRUE(Near(Vector3(anchor1[0], anchor1[1], anchor1[2]), Vector3(0, 2, 0)));

    struct Case
    {
        const char* what;
        NodeBodyPhysicsController* into;
        std::vector<uint8_t> blob;
    };
    const std::vector<Case> cases = {
        {"springs and a joint into a plain body", plain, good},
        {"a ball's state into a hinge", hinge, good},
        {"cut short", ball, std::vector<uint8_t>(good.begin(), good.end() - 4)},
        {"with a word too many", ball, [&] { auto b = good; b.resize(b.size() + 4); return b; }()},
        {"a value that is not a number", ball, nan},
        {"an infinite rest length", ball, infinite},
        {"unknown parts", ball, unknown},
        {"an infinite velocity", ball, fast},
        {"under one word", ball, std::vector<uint8_t>(good.begin(), good.begin() + 2)},
    };
    for (const Case& k : cases)
    {
        // The plain body has no spring, so -1 stands in for its rest length both before and after.
        const float rest = k.into->GetSpring(0) != nullptr ? k.into->GetSpring(0)->RestLength : -1.0f;
        // A blob must be checked in full before anything is written. Several of these have good
        // springs and go wrong only later, so a load that wrote as it read would leave the
        // controller half changed.
        EXPECT_FALSE(k.into->LoadState(k.blob.data(), uint32_t(k.blob.size()))) << k.what;
        EXPECT_EQ(k.into->GetSavedJointState(), nullptr) << k.what;
        EXPECT_EQ(k.into->GetSpring(0) != nullptr ? k.into->GetSpring(0)->RestLength : -1.0f, rest) << k.what;
        EXPECT_EQ(k.into->GetRequests(), 0u) << k.what;
    }
    // After all the refusals the untouched blob must still load, which shows that the ball was
    // refused for the contents and not for its own state.
    EXPECT_TRUE(ball->LoadState(good.data(), uint32_t(good.size())));
}

} // namespace
} // namespace Vesk

namespace Vesk
{
namespace
{

// ---- State files -----------------------------------------------------------------------------------

int FailWrites(int stage, const char* target, uint64_t written)
{
    (void)target;
    (void)written;
    // Returning 0 makes the write stage fail; the other stages get 1 and go on as usual.
    return stage == VFS_ATOMIC_STAGE_WRITE ? 0 : 1;
}

std::vector<uint8_t> ReadFile(const char* name)
{
    // Binary mode keeps each byte as it is. A file that cannot be opened gives an empty vector,
    // which no expected size below matches.
    std::ifstream in(name, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(BodyControllerTest, StateFilesAreWrittenWholeAndReadBackWithTheirSize)
{
    // The buffer is shared by the whole process, so the test sets it up and disposes of it only if
    // nobody else has done so.
    const bool ownBuffer = !LoadBuffer::IsInitialized();
    if (ownBuffer)
        LoadBuffer::Initialize(1u << 20);
    const char* name = "body_state_file_test.bin";
    // Removes what an interrupted earlier run may have left, so that the first save starts without
    // a file.
    std::remove(name);

    NodeBodyPhysicsController* c = MakeBox(Vector3(1, 1, 1), Vector3(0, 10, 0));
    c->AddSpring(nullptr, Vector3(0, 13, 0), Vector3(0, 0, 0), 1.0f, 1.0f);
    ASSERT_TRUE(c->SaveStateToFile(name, false));
    EXPECT_EQ(ReadFile(name), Blob(*c));

    NodeBodyPhysicsController* other = MakeBox(Vector3(1, 1, 1), Vector3(4, 10, 0));
    other->AddSpring(nullptr, Vector3(4, 11, 0), Vector3(0, 0, 0), 1.0f, 1.0f);
    ASSERT_TRUE(other->LoadStateFromFile(name));
    // The spring here was made with a length of 1, so 3 can only come from the file.
    EXPECT_FLOAT_EQ(other->GetSpring(0)->RestLength, 3.0f);

    // A short write fails the save and leaves the file as it was.
    c->SetLinearVelocity(Vector3(0, 0, 5));
    VFS_SetAtomicHook(&FailWrites);
    EXPECT_FALSE(c->SaveStateToFile(name, false));
    // The hook is global, so it is taken off at once; the saves that follow would fail otherwise.
    VFS_SetAtomicHook(nullptr);
    EXPECT_EQ(ReadFile(name).size(), 12u);

    // A file longer than the blob it holds is refused; so are missing files and unsafe names.
    ASSERT_TRUE(c->SaveStateToFile(name, false));
    EXPECT_EQ(ReadFile(name).size(), 36u);
    {
        std::ofstream more(name, std::ios::binary | std::ios::app);
        // The length is given because the four bytes are zeros and would count as an empty string.
        // The file now has 40 bytes while its flags describe 36.
        more.write("\0\0\0\0", 4);
    }
    const_cast<Spring*>(other->GetSpring(0))->RestLength = 7.0f;
    EXPECT_FALSE(other->LoadStateFromFile(name));
    EXPECT_FLOAT_EQ(other->GetSpring(0)->RestLength, 7.0f) << "nothing read";
    EXPECT_FALSE(other->LoadStateFromFile("no_such_body_state.bin"));
    // A name that climbs out of the working directory and an absolute path are both refused, which
    // is why the test file itself has a plain relative name.
    EXPECT_FALSE(c->SaveStateToFile("../body_state.bin", false));
    EXPECT_FALSE(c->SaveStateToFile("/tmp/body_state.bin", false));
    std::remove(name);
    if (ownBuffer)
        LoadBuffer::Dispose();
}

} // namespace
} // namespace Vesk

namespace Vesk
{
namespace
{

TEST(BodyControllerPool, HoldsAHundredAndTwentyEightBodies)
{
    std::vector<INodePhysicsController*> made;
    for (;;)
    {
        // The last argument chooses the pool. The fixture's bodies are made with false, so they
        // take no slots from this count.
        INodePhysicsController* c = test::Manager().CreateController(NODECTRL_CLASSID_PHYSICS_BODY, 0, true);
        if (c == nullptr)
            break;
        made.push_back(c);
        // Ends the loop if the pool never runs out, which would otherwise go on forever.
        ASSERT_LE(made.size(), 128u);
    }
    EXPECT_EQ(made.size(), 128u) << "a full pool makes none";
    INodePhysicsController* heap = test::Manager().CreateController(NODECTRL_CLASSID_PHYSICS_BODY, 0, false);
    EXPECT_NE(heap, nullptr) << "the heap still does";
    made.push_back(heap);
    // Bodies from the pool and from the heap go back through the same call, so the manager has to
    // tell them apart by itself.
    for (INodePhysicsController* c : made)
        test::Manager().DisposeController_Impl(c);
    INodePhysicsController* again = test::Manager().CreateController(NODECTRL_CLASSID_PHYSICS_BODY, 0, true);
    EXPECT_NE(again, nullptr) << "slots come back";
    test::Manager().DisposeController_Impl(again);
}

TEST_F(BodyControllerTest, TheSweptBoxCoversTheGeometryTheMotionAndTheFall)
{
    NodeBodyPhysicsController* c = MakeBox(Vector3(2, 2, 2), Vector3(0, 10, 0));
    c->GetBody()->SetLinearVel(Vector3(80, 0, 0));
    Box3 geom;
    c->GetCollisionObject()->Geom->Ops->GetBounds(c->GetCollisionObject(), &geom);
    Box3 box;
    c->GetSweptBounds(0.5f, box);
    EXPECT_NEAR(box.min.x, geom.min.x - 1.0f, 1e-4f) << "the geometry widened by 1";
    // The speed of 80 over half a second adds 40, and only to the side the body moves towards.
    EXPECT_NEAR(box.max.x, geom.max.x + 1.0f + 40.0f, 1e-4f) << "moved by the velocity";
    // The fall counts as gravity times the time, 98.1 * 0.5 = 49.05, and not as half of g times t
    // squared, which would be about 12.3. It lowers only the bottom of the box.
    EXPECT_NEAR(box.min.y, geom.min.y - 1.0f - 49.05f, 1e-3f) << "and by the fall";
    EXPECT_NEAR(box.max.y, geom.max.y + 1.0f, 1e-4f);

    // Without a geometry: the unit box about the body.
    c->ReleaseCollision();
    c->GetBody()->SetLinearVel(Vector3(0, 0, 0));
    // With no speed and no time nothing is added, so the box reaches exactly 1 to each side of the
    // body at y = 10.
    c->GetSweptBounds(0.0f, box);
    EXPECT_EQ(box.min, Vector3(-1, 9, -1));
    EXPECT_EQ(box.max, Vector3(1, 11, 1));
}

} // namespace
} // namespace Vesk

#include <atomic>
#include <thread>

namespace Vesk
{
namespace
{

TEST_F(BodyControllerTest, PushesFromTwoThreadsNeverOverfillTheQueue)
{
    NodeBodyPhysicsController* c = MakeBox(Vector3(1, 1, 1), Vector3(0, 10, 0));
    // Both threads wait for this flag, so that they push at the same time instead of one finishing
    // before the other has started.
    std::atomic<bool> go{false};
    auto pusher = [&] {
        while (!go)
            std::this_thread::yield();
        // Four thousand pushes in all, against a queue of eight, keep it full most of the time.
        // The check for room and the write have to happen under one lock: two threads that both
        // saw seven entries would otherwise add a ninth.
        for (int32_t i = 0; i < 2000; ++i)
            c->Push(Vector3(1, 0, 0), Vector3(0, 10, 0), 8.0f);
    };
    std::thread a(pusher), b(pusher);
    go = true;
    int32_t most = 0;
    for (int32_t i = 0; i < 2000; ++i)
    {
        c->Step(1.0f / 80.0f); // drops the pass's pushes under the same lock
        most = std::max(most, c->GetNumImpacts());
    }
    // The threads use the body and the flag by reference, so they must end before the test does;
    // the last count is then read with nobody pushing.
    a.join();
    b.join();
    EXPECT_LE(most, MAX_IMPACTS);
    EXPECT_LE(c->GetNumImpacts(), MAX_IMPACTS);
}

} // namespace
} // namespace Vesk
