// The rigid-body layer: the contact pool, the per-island choice of solver against plain library
// worlds, rest detection, bodies and joints leaving and joining worlds by value, the pose
// layout, the solver memory of a steady world and refused input.
#include "Physics/PhysicsWorld.h"
#include "Physics/PhysicsHinge2.h"

#include <gtest/gtest.h>

#include <ode/ode.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

#include "Collision/Collision.h"
#include "Physics/PhysicsInternal.h"
#include "tests/support/GlobalObjectsEnvironment.h"
#include "tests/support/LogLines.h"

// Drives World, Body and the joint classes through their own calls and checks the outcome against
// hand-worked numbers, against ODE called directly on a twin scene, or against the lines a
// test::LogLines collects. A scene is built in a fixed order: the body joins the world, the joint
// enters the world with Attach, World::AttachJoint names its bodies, and anchors and axes given in
// world space usually follow. Contacts last for one step, so loops that use them make them, call
// Step and then ReleaseContactJoints. The owner namer is static state shared by all worlds, so a
// test that installs one sets it back to nullptr at its end.
VESK_TEST_BUILD_GLOBAL_OBJECTS();

namespace Vesk::physics
{
namespace
{

// Compares axis by axis, so the tolerance bounds each component and not the distance between the
// points. A NaN on either side fails, since EXPECT_NEAR needs a difference that compares as small
// enough. A failure is reported at these lines, not at the caller's, so look at the test name to
// find the case.
void ExpectNear(const Vector3& a, const Vector3& b, float tolerance)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// A hanging chain of bodies joined by ball joints, the first hung from the static world; its
// joint count is the number of bodies.
struct Chain
{
    // Held by pointer because the world and the joints refer to the bodies by address, which must
    // not change when the vector grows. The joints are declared after the bodies and are therefore
    // destroyed before them.
    std::vector<std::unique_ptr<Body>> bodies;
    std::vector<std::unique_ptr<BallJoint>> joints;

    // Lays the links out level, 0.5 apart, at height 10, so the chain swings down once gravity
    // acts. With x = 0, body 0 stands at 0.5 with its joint anchored at 0, and body 1 stands at
    // 1.0 anchored at 0.5, the centre of body 0. All links hang together and form one island.
    Chain(World& world, int32_t links, float x)
    {
        for (int32_t i = 0; i < links; ++i)
        {
            bodies.push_back(std::make_unique<Body>());
            Body& b = *bodies.back();
            b.SetPosition(Vector3(x + 0.5f * float(i + 1), 10.0f, 0.0f));
            Mass m;
            m.SetSphereTotal(1.0f, 0.2f);
            b.SetMass(m);
            world.AddBody(b);
            joints.push_back(std::make_unique<BallJoint>());
            BallJoint& j = *joints.back();
            // The joint must be in the world before it can be given bodies, and the anchor comes
            // last because it is a world-space point that the joint ties to the bodies it already
            // has. The ODE calls in PlainChain follow the same order.
            j.Attach(&world);
            world.AttachJoint(&j, &b, i == 0 ? nullptr : bodies[size_t(i - 1)].get());
            j.SetAnchor(Vector3(x + 0.5f * float(i), 10.0f, 0.0f));
        }
    }
};

// The same chain built with the library's own calls in a world of the same settings.
struct PlainChain
{
    // Owned by this struct: dWorldDestroy in the destructor also frees the bodies and joints made
    // in it, so the ids in the vector are dead from then on.
    dWorldID world;
    std::vector<dBodyID> bodies;

    PlainChain(int32_t links, float x)
    {
        world = dWorldCreate();
        dWorldSetGravity(world, 0.0, -98.1, 0.0);
        dWorldSetERP(world, 0.2);
        // Equal to the value World::GetCFM gives for a world nobody has changed, as a later test
        // reads back. A different softness here would let the twin chains drift apart under either
        // solver.
        dWorldSetCFM(world, 1e-5);
        // The iterative solver stops after a set number of sweeps, so its answer depends on this
        // count and on the relaxation factor below. A mismatch with the layer would show in the
        // long chain and not in the short one, because dWorldStep uses neither.
        dWorldSetQuickStepNumIterations(world, 25);
        dWorldSetQuickStepW(world, 0.1);
        dWorldSetContactMaxCorrectingVel(world, dInfinity);
        dWorldSetContactSurfaceLayer(world, 0.0);
        for (int32_t i = 0; i < links; ++i)
        {
            dBodyID b = dBodyCreate(world);
            // Positions and masses pass through the engine's floats, as the layer's do.
            dBodySetPosition(b, double(x + 0.5f * float(i + 1)), 10.0, 0.0);
            dMass m;
            dMassSetSphereTotal(&m, 1.0, double(0.2f));
            dBodySetMass(b, &m);
            bodies.push_back(b);
            dJointID j = dJointCreateBall(world, nullptr);
            dJointAttach(j, b, i == 0 ? nullptr : bodies[size_t(i - 1)]);
            dJointSetBallAnchor(j, double(x + 0.5f * float(i)), 10.0, 0.0);
        }
    }
    ~PlainChain() { dWorldDestroy(world); }
};

// --- Contact pool ------------------------------------------------------------------------------

TEST(PhysicsWorldTest, ContactPoolHolds2048PerStepAndIsWholeAgainAfterRelease)
{
    // Fills the pool to its limit, checks that one more request gives nullptr, releases and fills
    // it again. The second fill is the real proof of the release: a single joint not given back
    // would make the last request of that loop fail.
    World world;
    for (int32_t i = 0; i < World::kMaxContacts; ++i)
        ASSERT_NE(nullptr, world.NewContactJoint()) << i;
    EXPECT_EQ(nullptr, world.NewContactJoint()); // the 2049th
    // Contact joints count as joints of the world as soon as they are handed out, although none of
    // them has been attached to a body here.
    EXPECT_EQ(World::kMaxContacts, world.GetNumJoints());
    world.ReleaseContactJoints();
    EXPECT_EQ(0, world.GetNumJoints());
    EXPECT_EQ(0, world.GetNumContactJoints());
    for (int32_t i = 0; i < World::kMaxContacts; ++i)
        ASSERT_NE(nullptr, world.NewContactJoint()) << i;
    world.ReleaseContactJoints();
}

TEST(PhysicsWorldTest, ContactJointsConnectTheirBodiesUntilReleased)
{
    World world;
    Body a, b, c;
    world.AddBody(a);
    world.AddBody(b);
    world.AddBody(c);
    ContactJoint* joint = world.NewContactJoint();
    ASSERT_NE(nullptr, joint);
    // The record is filled in before AttachJoint, which examines it: a record that is not finite
    // makes the call return false, as a later test shows.
    joint->contact.surface.mode = CONTACT_APPROX1;
    joint->contact.surface.mu = 0.5f;
    joint->contact.geom.normal = Vector3(0.0f, 1.0f, 0.0f);
    world.AttachJoint(joint, &a, &b);
    // Asked in both orders, since the caller should not need to know which body was given first.
    // Body c is in the same world without a contact and guards against an answer that is merely
    // true for everything.
    EXPECT_TRUE(world.AreConnectedByContact(&a, &b));
    EXPECT_TRUE(world.AreConnectedByContact(&b, &a));
    EXPECT_FALSE(world.AreConnectedByContact(&a, &c));
    world.ReleaseContactJoints();
    EXPECT_FALSE(world.AreConnectedByContact(&a, &b));
}

// --- The solver of each island -----------------------------------------------------------------

TEST(PhysicsWorldTest, IslandsOfFifteenJointsTakeTheExactSolverAndOfSixteenTheIterative)
{
    // Each row gives a chain length and how many islands the exact and the iterative solver should
    // then take. A chain of n links has n joints, so 15 falls on the last exact size and 16 on the
    // first iterative one; the single link covers the small end.
    struct Case
    {
        int32_t links;
        int32_t standard;
        int32_t quick;
    } cases[] = {{15, 1, 0}, {16, 0, 1}, {1, 1, 0}};
    for (const Case& c : cases)
    {
        World world;
        world.SetGravity(0.0f, -98.1f, 0.0f);
        Chain chain(world, c.links, 0.0f);
        world.Step(0.0125f, 5);
        EXPECT_EQ(1, world.GetLastStepStats().islands) << c.links;
        EXPECT_EQ(c.standard, world.GetLastStepStats().standardIslands) << c.links;
        EXPECT_EQ(c.quick, world.GetLastStepStats().quickIslands) << c.links;
    }
}

TEST(PhysicsWorldTest, MixedWorldStepsEachIslandAsAPlainWorldOfItsSolverWould)
{
    World world;
    world.SetGravity(0.0f, -98.1f, 0.0f);
    Chain small(world, 15, 0.0f);
    // No joint links the two chains. Both hang from the static world, which does not merge
    // islands, so the one world holds an island for each solver.
    Chain large(world, 16, 50.0f);
    PlainChain plainSmall(15, 0.0f);
    PlainChain plainLarge(16, 50.0f);
    // Twenty steps of 0.0125 s make 0.25 s of swinging, enough for a wrong solver or setting to
    // show in the positions.
    for (int step = 0; step < 20; ++step)
    {
        // The iterative solver draws on the library's global random sequence to order its
        // constraints. Seeding before the layer's step and again right before dWorldQuickStep
        // gives both runs the same order; without it the two long chains would part by more than
        // the tolerance allows.
        dRandSetSeed(7);
        world.Step(0.0125f, 5);
        dWorldStep(plainSmall.world, double(0.0125f));
        dRandSetSeed(7);
        dWorldQuickStep(plainLarge.world, double(0.0125f));
    }
    // The counters describe the last step alone, so these two lines say that both solvers ran
    // within one Step call.
    EXPECT_EQ(1, world.GetLastStepStats().standardIslands);
    EXPECT_EQ(1, world.GetLastStepStats().quickIslands);
    for (size_t i = 0; i < small.bodies.size(); ++i)
    {
        const dReal* p = dBodyGetPosition(plainSmall.bodies[i]);
        ExpectNear(small.bodies[i]->GetPosition(), Vector3(float(p[0]), float(p[1]), float(p[2])), 1e-5f);
    }
    for (size_t i = 0; i < large.bodies.size(); ++i)
    {
        const dReal* p = dBodyGetPosition(plainLarge.bodies[i]);
        ExpectNear(large.bodies[i]->GetPosition(), Vector3(float(p[0]), float(p[1]), float(p[2])), 1e-5f);
    }
    // Every body the layer disabled for the other solver is enabled again.
    for (Body* b = world.GetFirstBody(); b != nullptr; b = b->GetNext())
        EXPECT_TRUE(b->IsEnabled());
    // The two solvers give the large chain different motions: the choice is real.
    PlainChain exact(16, 50.0f);
    // A third long chain, stepped by the exact solver, shows that the comparison above can fail.
    // Its first body must end more than 0.1 away in height, ten thousand times the 1e-5 by which
    // the layer has to match its twin.
    for (int step = 0; step < 20; ++step)
        dWorldStep(exact.world, double(0.0125f));
    EXPECT_GT(std::fabs(float(dBodyGetPosition(exact.bodies[0])[1]) - large.bodies[0]->GetPosition().y),
              0.1f);
}

TEST(PhysicsWorldTest, StepModesSplitIslandsAtTheirOwnThresholds)
{
    World world;
    world.SetGravity(0.0f, -98.1f, 0.0f);
    Chain chain(world, 20, 0.0f);
    // The same 20-joint chain would go to the iterative solver under Step, whose exact range ends
    // at 15 joints. StepVehicle still solves it exactly because its limit lies higher.
    world.StepVehicle(0.0125f);
    EXPECT_EQ(1, world.GetLastStepStats().standardIslands); // 20 < 128
    world.StepQuick(0.0125f, 25);
    EXPECT_EQ(1, world.GetLastStepStats().quickIslands);
    EXPECT_EQ(25, world.GetQuickStepIterations());
    // A smaller count after a larger one shows that the world takes over the number of the latest
    // call and does not keep the highest it has seen.
    world.StepQuick(0.0125f, 10);
    EXPECT_EQ(10, world.GetQuickStepIterations());
}

TEST(PhysicsWorldTest, IslandOfDisabledBodiesIsNotSteppedAndStaysDisabled)
{
    // The two bodies share no joint, so they would be two islands. One is counted, because an
    // island whose bodies are all disabled is passed over.
    World world;
    world.SetGravity(0.0f, -98.1f, 0.0f);
    Body resting, falling;
    resting.SetPosition(Vector3(0.0f, 5.0f, 0.0f));
    world.AddBody(resting);
    world.AddBody(falling);
    resting.Disable();
    world.Step(0.0125f, 0);
    EXPECT_EQ(1, world.GetLastStepStats().islands);
    EXPECT_FALSE(resting.IsEnabled());
    // Compared exactly, because the resting body must not be integrated at all. One step would
    // move it visibly: gravity gives a speed of 98.1 x 0.0125 = 1.226, and so a drop of about
    // 0.015, which is what the falling body from the origin shows.
    EXPECT_EQ(Vector3(0.0f, 5.0f, 0.0f), resting.GetPosition());
    EXPECT_LT(falling.GetPosition().y, 0.0f);
}

// --- Rest ---------------------------------------------------------------------------------------

TEST(PhysicsWorldTest, IsAtRestTurnsTrueOnTheTwentiethQuietPass)
{
    // The body never joins a world: rest detection works from the velocities the body itself
    // holds, and the caller passes in the step length.
    Body body;
    body.SetLinearVel(Vector3(0.01f, 0.0f, 0.0f)); // squared 1e-4, below the threshold 0.02
    for (int pass = 1; pass < 20; ++pass)
        EXPECT_FALSE(body.IsAtRest(0.0125f)) << pass;
    EXPECT_TRUE(body.IsAtRest(0.0125f));
    // One fast pass (above 100 x the step) clears the linear history: twenty more are needed.
    body.SetLinearVel(Vector3(1.3f, 0.0f, 0.0f));
    // The limit is 100 x 0.0125 = 1.25, so a speed of 1.3 clears the samples. The following slow
    // passes then start from an empty history and need the full twenty again.
    EXPECT_FALSE(body.IsAtRest(0.0125f));
    EXPECT_EQ(0, body.GetLinearHistory().count);
    // Squared this is 0.01, below the threshold of 0.02, so the number of samples is what still
    // holds the answer back, not the speed.
    body.SetLinearVel(Vector3(0.1f, 0.0f, 0.0f));
    for (int pass = 1; pass < 20; ++pass)
        EXPECT_FALSE(body.IsAtRest(0.0125f)) << pass;
    EXPECT_TRUE(body.IsAtRest(0.0125f));
    // A full history replaces its oldest sample: the sum stays that of the last twenty.
    for (int pass = 0; pass < 40; ++pass)
        EXPECT_TRUE(body.IsAtRest(0.0125f)) << pass;
    // Sixty passes at 0.1 have been made since the history was cleared. Twenty kept samples sum to
    // 20 x 0.1 = 2.0, whereas a history that added without taking the oldest away would stand at
    // 6.0.
    EXPECT_NEAR(2.0f, body.GetLinearHistory().sum.x, 1e-5f);
    EXPECT_EQ(20, body.GetLinearHistory().count);
}

TEST(PhysicsWorldTest, IsAtRestComparesTheAveragesWithTheThresholds)
{
    // A row sets constant velocities and thresholds, and after twenty passes the average equals
    // the set velocity. Its squared length is compared with the threshold: 0.15 gives 0.0225,
    // which is not below 0.02. The last field is the number of angular samples left, 0 where each
    // pass clears them. That happens above the larger of 0.05 and the angular threshold: 0.3 gives
    // 0.09, dropped for a threshold of 0.01 and kept for 0.1.
    struct Case
    {
        Vector3 linear;
        Vector3 angular;
        float linearRest;
        float angularRest;
        bool rest;
        uint16_t angularSamples;
    } cases[] = {
        {{0.1f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 0.02f, 0.02f, true, 20},   // 0.01 < 0.02
        {{0.15f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 0.02f, 0.02f, false, 20}, // 0.0225
        {{0.0f, 0.0f, 0.0f}, {0.0f, 0.2f, 0.0f}, 0.02f, 0.05f, true, 20},   // 0.04 < 0.05
        // Angular speeds up to 0.05 are kept however low the threshold; above, the history goes.
        {{0.0f, 0.0f, 0.0f}, {0.0f, 0.2f, 0.0f}, 0.02f, 0.01f, false, 20},
        {{0.0f, 0.0f, 0.0f}, {0.0f, 0.3f, 0.0f}, 0.02f, 0.01f, false, 0}, // 0.09 > 0.05
        {{0.0f, 0.0f, 0.0f}, {0.0f, 0.3f, 0.0f}, 0.02f, 0.1f, true, 20},  // 0.09 < 0.1
        // The averages must lie below the thresholds, not at them.
        {{0.25f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 0.0625f, 0.02f, false, 20},
        {{0.0f, 0.0f, 0.0f}, {0.0f, 0.25f, 0.0f}, 0.02f, 0.0625f, false, 20},
        // A linear speed of exactly 100 x the step keeps its history.
        {{1.25f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 2.0f, 0.02f, true, 20},
    };
    for (const Case& c : cases)
    {
        Body body;
        body.SetRestThresholds(c.linearRest, c.angularRest);
        body.SetLinearVel(c.linear);
        body.SetAngularVel(c.angular);
        bool rest = false;
        // Only the answer of the twentieth pass is kept, as earlier passes return false while the
        // history is still filling.
        for (int pass = 0; pass < 20; ++pass)
            rest = body.IsAtRest(0.0125f);
        EXPECT_EQ(c.rest, rest) << c.linear.x << " " << c.angular.y << " " << c.angularRest;
        EXPECT_EQ(c.angularSamples, body.GetAngularHistory().count) << c.angular.y << " " << c.angularRest;
    }
}

// --- Bodies by value ----------------------------------------------------------------------------

TEST(PhysicsWorldTest, BodyRejoiningKeepsItsVelocityOnlyWithTheKeepFlag)
{
    // Runs the same leave and rejoin twice. With the flag, both velocities and the pending force
    // return to the library's new body; without it, joining starts the body from zero.
    for (bool keep : {true, false})
    {
        World world;
        Body body;
        world.AddBody(body);
        body.SetLinearVel(Vector3(1.0f, 2.0f, 3.0f));
        body.SetAngularVel(Vector3(0.5f, 0.0f, 0.0f));
        // No step is taken before the body leaves, so this force is still waiting to be used. A
        // step would have consumed it and the check further down would prove nothing.
        body.AddForce(Vector3(0.0f, 4.0f, 0.0f));
        EXPECT_EQ(&world, body.RemoveFromWorld());
        EXPECT_EQ(nullptr, body.GetWorld());
        EXPECT_EQ(Vector3(1.0f, 2.0f, 3.0f), body.GetLinearVel()); // the state stays with the body
        body.SetKeepVelocity(keep);
        world.AddBody(body);
        EXPECT_EQ(keep ? Vector3(1.0f, 2.0f, 3.0f) : Vector3(0.0f, 0.0f, 0.0f), body.GetLinearVel());
        EXPECT_EQ(keep ? Vector3(0.5f, 0.0f, 0.0f) : Vector3(0.0f, 0.0f, 0.0f), body.GetAngularVel());
        EXPECT_EQ(keep ? Vector3(0.0f, 4.0f, 0.0f) : Vector3(0.0f, 0.0f, 0.0f), body.GetForce());
        // The flag serves for one joining. It is cleared by AddBody, so a later rejoin loses the
        // velocities again unless the flag is set anew.
        EXPECT_EQ(0u, body.GetFlags() & Body::FLAG_KEEP_VELOCITY);
    }
}

TEST(PhysicsWorldTest, ARestoredBodyJoinsTheWorldDisabledAndWithoutGravityAsItWasSaved)
{
    // The keep flag decides whether joining respects the state set on the body beforehand. With
    // it, the body arrives disabled and free of gravity; without it, AddBody turns both back on.
    for (bool keep : {true, false})
    {
        World world;
        world.SetGravity(0.0f, -10.0f, 0.0f);
        Body body; // as a saved state leaves it before it joins a world
        body.Disable();
        body.SetGravityEnabled(false);
        body.SetKeepVelocity(keep);
        world.AddBody(body);
        EXPECT_EQ(body.IsEnabled(), !keep);
        EXPECT_EQ(body.IsGravityEnabled(), !keep);
        // Waking the body separates the two settings: it may now move, but gravity must still not
        // touch it. After one step of 0.1 s under -10 the vertical speed is 0 with the flag and
        // about -1 without it.
        body.Enable();
        world.Step(0.1f, 0);
        EXPECT_EQ(body.GetLinearVel().y == 0.0f, keep) << "a restored body stays out of gravity once woken";
    }
}

TEST(PhysicsWorldTest, BodyLeavingAWorldTakesItsPoseAlong)
{
    World world;
    world.SetGravity(0.0f, -10.0f, 0.0f);
    Body body;
    body.SetPosition(Vector3(1.0f, 2.0f, 3.0f));
    world.AddBody(body);
    // Spinning at 3 for five steps of 0.01 s turns the body by 0.15 radians while it falls, so the
    // pose compared below is neither the starting one nor axis-aligned.
    body.SetAngularVel(Vector3(0.0f, 3.0f, 0.0f));
    for (int i = 0; i < 5; ++i)
        world.Step(0.01f, 0);
    Matrix4 inWorld, outside;
    body.GetTransform(inWorld);
    world.RemoveBody(body);
    body.GetTransform(outside);
    // Equality is exact, since leaving should copy the pose and not rebuild it. Any conversion
    // that rounds on the way out would fail here.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(inWorld.m[i][j], outside.m[i][j]) << i << j;
    EXPECT_EQ(0, world.GetNumBodies());
}

TEST(PhysicsWorldTest, TransformRoundTripAndRowLayout)
{
    Quaternion q;
    q.SetAxisAngle(0.5f * V3D_PI, Vector3(0.0f, 1.0f, 0.0f));
    // Every check runs once with the body's own stored state and once with the library's body
    // behind it, so the two ways of reading and writing a pose cannot drift apart in layout.
    for (bool inWorld : {false, true})
    {
        World world;
        Body body;
        if (inWorld)
            world.AddBody(body);
        body.SetQuaternion(q);
        body.SetPosition(Vector3(4.0f, 5.0f, 6.0f));
        Matrix4 m;
        body.GetTransform(m);
        // Row 0 is the body's x axis in the world: turned a quarter about y it points along -z.
        ExpectNear(m.GetRow(0), Vector3(0.0f, 0.0f, -1.0f), 1e-6f);
        ExpectNear(m.GetRow(1), Vector3(0.0f, 1.0f, 0.0f), 1e-6f);
        // The translation sits in row 3 and the last column is 0, 0, 0, 1, the layout for row
        // vectors multiplied from the left.
        EXPECT_EQ(Vector3(4.0f, 5.0f, 6.0f), m.GetTranslation());
        EXPECT_EQ(0.0f, m.m[0][3]);
        EXPECT_EQ(1.0f, m.m[3][3]);
        // A turned, moved pose survives Get and Set.
        Matrix4 r;
        r.SetRotation(0.3f, -1.1f, 2.0f);
        r.SetTranslationPart(Vector3(-7.0f, 0.25f, 9.0f));
        body.SetTransform(r);
        Matrix4 back;
        body.GetTransform(back);
        // Feeding the result back in checks that a second trip adds no further error: a pose read
        // and written repeatedly stays where it is to within 1e-6.
        body.SetTransform(back);
        Matrix4 again;
        body.GetTransform(again);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
            {
                EXPECT_NEAR(r.m[i][j], back.m[i][j], 1e-6f) << inWorld << i << j;
                EXPECT_NEAR(back.m[i][j], again.m[i][j], 1e-6f) << inWorld << i << j;
            }
    }
}

// A rotation of no length (or NaN) has no direction: the body keeps the one it had, with a warning,
// in and out of a world (the library would end the process normalising it).
TEST(PhysicsWorldTest, ARotationOfNoLengthIsNotTaken)
{
    // A quarter turn about y, since 0.7071 is the sine and cosine of half of 90 degrees. It is set
    // before the bad rotation so that keeping the old one can be told from falling back to the
    // identity.
    const Quaternion turned(0.0f, 0.70710678f, 0.0f, 0.70710678f);
    test::LogLines log; // a warning repeated at once is written once
    for (bool inWorld : {false, true})
        for (const Quaternion& bad : {Quaternion(0, 0, 0, 0), Quaternion(std::nanf(""), 0, 0, 1)})
        {
            World world;
            Body body;
            if (inWorld)
                world.AddBody(body);
            body.SetQuaternion(turned);
            body.SetQuaternion(bad);
            EXPECT_NEAR(body.GetQuaternion().y, turned.y, 1e-6f) << inWorld;
            EXPECT_NEAR(body.GetQuaternion().w, turned.w, 1e-6f) << inWorld;
        }
    EXPECT_TRUE(log.Contains("WARNING: Physics body of <no owner>: a rotation of no length is not taken"));
}

// A rotation of unit length to a float's precision reads back bit for bit, in a world, out of one
// and across joining and leaving it, so that a body restored from a save saves the same bytes; a
// step's rotation is the library's. Normalising again in double precision moves some of these
// by a rounding.
TEST(PhysicsWorldTest, AUnitRotationReadsBackAsGivenUntilTheBodyTurns)
{
    // A fixed seed and wrapping 32-bit arithmetic give the same series in every run, so the
    // rotation number in a failure message identifies the case.
    uint32_t seed = 12345u;
    // Uses the upper 24 bits, which a float holds exactly, and maps them to the range from -1 up
    // to but not including 1. A shifted value of 0 gives -1 and 2^23 gives 0.
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24) * 2.0f - 1.0f;
    };
    int moved = 0;
    for (int n = 0; n < 200; ++n)
    {
        // The compiler chooses the order of the four calls, so which draw becomes x can differ
        // between builds. Nothing below relies on it: whatever the order, the quaternion is then
        // scaled to unit length.
        Quaternion q(next(), next(), next(), next());
        const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        // Scaled in float, so the length is 1 only up to a float's rounding. That small remainder
        // is the point: scaling once more in double would change some last digits and break the
        // equality.
        q = Quaternion(q.x / length, q.y / length, q.z / length, q.w / length);
        // Uses == and no tolerance, as the test is about keeping the given values themselves.
        auto same = [&q](const Quaternion& back) {
            return back.x == q.x && back.y == q.y && back.z == q.z && back.w == q.w;
        };
        World world;
        Body body;
        body.SetQuaternion(q);
        EXPECT_TRUE(same(body.GetQuaternion())) << "outside, rotation " << n;
        world.AddBody(body);
        EXPECT_TRUE(same(body.GetQuaternion())) << "joined, rotation " << n;
        body.SetQuaternion(q);
        EXPECT_TRUE(same(body.GetQuaternion())) << "in the world, rotation " << n;
        world.RemoveBody(body);
        EXPECT_TRUE(same(body.GetQuaternion())) << "left, rotation " << n;
        world.AddBody(body);
        // The speed is about 3.16, so a step of 0.05 s turns the body by some 0.16 radians, far
        // more than rounding. If the layer kept handing out the stored quaternion after a step,
        // the count at the end would fall short of 200.
        body.SetAngularVel(Vector3(0.0f, 3.0f, 1.0f));
        world.Step(0.05f, 5);
        moved += same(body.GetQuaternion()) ? 0 : 1;
        world.RemoveBody(body);
    }
    EXPECT_EQ(moved, 200) << "a turning body reads the library's rotation";
}

TEST(PhysicsWorldTest, QuaternionFlagsAndEnablingAgreeInAndOutOfAWorld)
{
    // Four halves square and add up to exactly 1, so the rotation is of unit length and needs no
    // scaling.
    Quaternion q(0.5f, -0.5f, 0.5f, 0.5f);
    for (bool inWorld : {false, true})
    {
        World world;
        Body body;
        if (inWorld)
            world.AddBody(body);
        body.SetQuaternion(q);
        const Quaternion back = body.GetQuaternion();
        EXPECT_FLOAT_EQ(q.x, back.x) << inWorld;
        EXPECT_FLOAT_EQ(q.y, back.y) << inWorld;
        EXPECT_FLOAT_EQ(q.z, back.z) << inWorld;
        EXPECT_FLOAT_EQ(q.w, back.w) << inWorld;
        body.SetFiniteRotationMode(true);
        // The axis is not of unit length on purpose: any length other than zero switches the axis
        // flag on. The zero axis below switches it off again and leaves the rotation mode itself
        // set.
        body.SetFiniteRotationAxis(0.0f, 2.0f, 0.0f);
        // Compares the whole flag word, so a stray extra flag fails too, and the same word is
        // expected in and out of a world.
        EXPECT_EQ(Body::FLAG_FINITE_ROTATION | Body::FLAG_FINITE_ROTATION_AXIS, body.GetFlags()) << inWorld;
        body.SetFiniteRotationAxis(0.0f, 0.0f, 0.0f);
        EXPECT_EQ(uint32_t(Body::FLAG_FINITE_ROTATION), body.GetFlags()) << inWorld;
        body.Disable();
        EXPECT_FALSE(body.IsEnabled());
        EXPECT_NE(0u, body.GetFlags() & Body::FLAG_DISABLED);
        body.Enable();
        EXPECT_TRUE(body.IsEnabled());
        // By now the body is enabled with the rotation mode set and no axis. A body outside joins
        // without the keep flag and must lose these settings; a body inside leaves and must keep
        // them.
        if (!inWorld)
        {
            // Joining starts the body with its rotation modes off and enabled.
            body.SetFiniteRotationAxis(1.0f, 0.0f, 0.0f);
            body.Disable();
            world.AddBody(body);
            EXPECT_EQ(0u, body.GetFlags());
        }
        else
        {
            world.RemoveBody(body);
            EXPECT_EQ(uint32_t(Body::FLAG_FINITE_ROTATION), body.GetFlags()); // taken along
        }
    }
}

TEST(PhysicsWorldTest, ForcesAndPointVelocityAgreeInAndOutOfAWorld)
{
    for (bool inWorld : {false, true})
    {
        World world;
        Body body;
        body.SetPosition(Vector3(1.0f, 0.0f, 0.0f));
        if (inWorld)
            world.AddBody(body);
        // The lever arm runs from the body's centre at (1, 0, 0), giving (0, 0, 3). Had the point
        // been taken from the world's origin, the torque would be (-6, 0, 2), and the check would
        // catch it.
        body.AddForceAtPos(Vector3(0.0f, 2.0f, 0.0f), Vector3(1.0f, 0.0f, 3.0f));
        ExpectNear(body.GetForce(), Vector3(0.0f, 2.0f, 0.0f), 1e-6f);
        ExpectNear(body.GetTorque(), Vector3(-6.0f, 0.0f, 0.0f), 1e-6f); // (0,0,3) x (0,2,0)
        body.SetLinearVel(Vector3(1.0f, 0.0f, 0.0f));
        body.SetAngularVel(Vector3(0.0f, 0.0f, 2.0f));
        Vector3 v;
        // The point is given in world space, so its arm is (0, 1, 0). Read as an offset from the
        // body it would be (1, 1, 0), and the result would be (-1, 2, 0).
        body.GetPointVel(Vector3(1.0f, 1.0f, 0.0f), v);
        ExpectNear(v, Vector3(-1.0f, 0.0f, 0.0f), 1e-6f); // (1,0,0) + (0,0,2) x (0,1,0)
    }
}

TEST(PhysicsWorldTest, InvalidMassIsRefusedWithAWarningAndTheBodyStillSteps)
{
    World world;
    world.SetGravity(0.0f, -10.0f, 0.0f);
    Body body;
    world.AddBody(body);
    test::LogLines log;
    Mass bad;
    // A sound mass of 2 with a negative first moment of inertia, so one half of the record is good
    // and the other is not.
    bad.SetParameters(2.0f, 0.0f, 0.0f, 0.0f, -1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_FALSE(body.SetMass(bad));
    EXPECT_TRUE(log.Contains("WARNING: Physics body of <no owner>: inertia must be positive definite"));
    // SetMass returns false, yet the mass of 2 is in effect, hence 1 / 2 = 0.5. Mass and inertia
    // are judged separately, and refusing one does not discard the other.
    EXPECT_EQ(0.5f, body.GetInvMass());
    // Now the inertia is repaired and the mass spoiled, so this warning can come from the mass
    // alone.
    bad.mass = 0.0f;
    bad.I[0] = 1.0f;
    EXPECT_FALSE(body.SetMass(bad));
    EXPECT_TRUE(log.Contains("must be positive"));
    // A centre of mass off the origin is kept in the record and not handed to the library.
    Mass offset;
    offset.SetBoxTotal(3.0f, 1.0f, 1.0f, 1.0f);
    offset.c[0] = 0.5f;
    EXPECT_TRUE(body.SetMass(offset));
    world.Step(0.01f, 0);
    EXPECT_LT(body.GetPosition().y, 0.0f);
}

TEST(PhysicsWorldTest, NonPositiveStepIsRefusedWithAWarning)
{
    World world;
    world.SetGravity(0.0f, -10.0f, 0.0f);
    Body body;
    world.AddBody(body);
    test::LogLines log;
    // Zero, a negative and a NaN step, one through each stepping call. The NaN matters because it
    // compares false with everything, so a plain check for "less than or equal to zero" would let
    // it through to the solver.
    world.Step(0.0f, 0);
    world.StepQuick(-1.0f, 25);
    world.StepVehicle(std::nanf(""));
    int warnings = 0;
    // Counts lines and not just presence: three refusals must leave three warnings, each call
    // having its own step length in the text.
    for (const std::string& line : log.lines)
        warnings += line.find("is not stepped") != std::string::npos ? 1 : 0;
    EXPECT_EQ(3, warnings);
    EXPECT_TRUE(log.Contains("WARNING: Physics step of 0 s is not stepped"));
    EXPECT_EQ(Vector3(0.0f, 0.0f, 0.0f), body.GetPosition());
}

// --- Joints by value ----------------------------------------------------------------------------

TEST(PhysicsWorldTest, BodyLeavingFreesItsJointsWhichKeepTheirAnchors)
{
    World world;
    Body a, b;
    a.SetPosition(Vector3(0.0f, 0.0f, 0.0f));
    b.SetPosition(Vector3(2.0f, 0.0f, 0.0f));
    world.AddBody(a);
    world.AddBody(b);
    HingeJoint hinge;
    hinge.Attach(&world);
    world.AttachJoint(&hinge, &a, &b);
    hinge.SetAnchor(Vector3(1.0f, 0.0f, 0.0f));
    hinge.SetAxis(Vector3(0.0f, 0.0f, 1.0f));
    // The limit is set after the joint has its bodies, so both the library's joint and the joint
    // object's own copy have to receive it for the later checks to hold.
    hinge.SetParam(PARAM_HI_STOP, 0.5f);
    EXPECT_EQ(1, a.GetNumJoints());
    EXPECT_EQ(&hinge, b.GetJoint(0));

    // Taking one body away releases the joint from both, because a joint left on b alone would tie
    // it to the static world instead. The joint itself remains in the world without bodies until
    // Detach.
    world.RemoveBody(a);
    EXPECT_EQ(nullptr, hinge.GetBody(0));
    EXPECT_EQ(nullptr, hinge.GetBody(1));
    EXPECT_EQ(0, b.GetNumJoints()); // the other body lost its reference too
    EXPECT_EQ(&world, hinge.GetWorld());

    hinge.Detach();
    EXPECT_EQ(0, world.GetNumJoints());
    // The library's joint is gone here, so the answer comes from what the joint object remembered.
    // These remembered values are what the next attachment starts from.
    ExpectNear(hinge.GetAnchor(), Vector3(1.0f, 0.0f, 0.0f), 1e-6f);
    EXPECT_EQ(0.5f, hinge.GetParam(PARAM_HI_STOP));

    // Joined again, the joint hands its anchor, axis and limit to the library's new joint.
    world.AddBody(a);
    hinge.Attach(&world);
    world.AttachJoint(&hinge, &a, &b);
    ExpectNear(hinge.GetAnchor(), Vector3(1.0f, 0.0f, 0.0f), 1e-6f);
    ExpectNear(hinge.GetAxis(), Vector3(0.0f, 0.0f, 1.0f), 1e-6f);
    EXPECT_FLOAT_EQ(0.5f, hinge.GetParam(PARAM_HI_STOP));
}

// Our parameter numbers are not the library's (it put two velocities after its motor velocity):
// each must reach the library's parameter of the same meaning, on both axes of a universal joint.
TEST(PhysicsWorldTest, JointParametersReachTheLibrarysParameterOfTheSameMeaning)
{
    // The values in the table are all different, so a parameter that lands in a neighbour's place
    // is noticed when the library is asked directly.
    struct Case
    {
        int32_t ours;
        int library;
        float value;
    };
    const Case cases[] = {
        {PARAM_LO_STOP, dParamLoStop, -0.5f},
        {PARAM_HI_STOP, dParamHiStop, 0.5f},
        {PARAM_VEL, dParamVel, 1.5f},
        {PARAM_FMAX, dParamFMax, 7.0f},
        {PARAM_FUDGE_FACTOR, dParamFudgeFactor, 0.25f},
        {PARAM_BOUNCE, dParamBounce, 0.125f},
        {PARAM_CFM, dParamCFM, 0.001f},
        {PARAM_STOP_ERP, dParamStopERP, 0.75f},
        {PARAM_STOP_CFM, dParamStopCFM, 0.002f},
    };
    World world;
    Body a, b;
    b.SetPosition(Vector3(2.0f, 0.0f, 0.0f));
    world.AddBody(a);
    world.AddBody(b);
    HingeJoint hinge;
    hinge.Attach(&world);
    world.AttachJoint(&hinge, &a, &b);
    UniversalJoint universal;
    universal.Attach(&world);
    world.AttachJoint(&universal, &a, &b);
    for (const Case& c : cases)
    {
        hinge.SetParam(c.ours, c.value);
        EXPECT_FLOAT_EQ(c.value, float(dJointGetHingeParam(hinge.GetODEJoint(), c.library))) << c.ours;
        EXPECT_FLOAT_EQ(c.value, hinge.GetParam(c.ours)) << c.ours;
        // The second axis is marked by a bit in our number and by adding dParamGroup2 in the
        // library's. Both the number and the group have to be translated.
        universal.SetParam(c.ours | PARAM_GROUP2, c.value);
        EXPECT_FLOAT_EQ(c.value,
                        float(dJointGetUniversalParam(universal.GetODEJoint(), c.library + dParamGroup2)))
            << c.ours;
    }
    // A number we do not know reaches no parameter of the library's.
    const float before = float(dJointGetHingeParam(hinge.GetODEJoint(), dParamLoVel));
    // One number past the end and one below zero, the two sides on which a table lookup could run
    // out. Setting them changes nothing, and reading such a number gives 0.
    hinge.SetParam(NUM_JOINT_PARAMS, 9.0f);
    hinge.SetParam(-1, 9.0f);
    EXPECT_EQ(before, float(dJointGetHingeParam(hinge.GetODEJoint(), dParamLoVel)));
    EXPECT_EQ(0.0f, hinge.GetParam(NUM_JOINT_PARAMS));

    // Handed over again when the joint joins a world anew.
    hinge.Detach();
    hinge.Attach(&world);
    world.AttachJoint(&hinge, &a, &b);
    EXPECT_FLOAT_EQ(7.0f, float(dJointGetHingeParam(hinge.GetODEJoint(), dParamFMax)));
    EXPECT_FLOAT_EQ(0.75f, float(dJointGetHingeParam(hinge.GetODEJoint(), dParamStopERP)));
}

// An axis of no length (or NaN, as a broken save can hold) has no direction: the joint keeps the
// one it had instead of handing the library one it cannot normalise, and the warning names the
// owner of its first body.
TEST(PhysicsWorldTest, AnAxisOfNoLengthIsNotTaken)
{
    // The callback writes a name into the buffer it is handed and must respect its size. It is
    // stored on the World class and not on one world, so it stays in force until it is cleared at
    // the end of the test.
    World::SetOwnerNamer([](const INodePhysicsController* owner, char* out, size_t size)
                         { std::snprintf(out, size, "%s", owner != nullptr ? "the cart" : "none"); });
    World world;
    Body a, b;
    // The address merely serves as an owner that is not null. The namer compares it with nullptr
    // and never looks behind it, so no controller object is needed.
    a.SetOwner(reinterpret_cast<INodePhysicsController*>(&a));
    b.SetPosition(Vector3(2.0f, 0.0f, 0.0f));
    world.AddBody(a);
    world.AddBody(b);
    HingeJoint hinge;
    hinge.Attach(&world);
    world.AttachJoint(&hinge, &a, &b);
    // Every joint first receives good axes, since the checks in the loop ask whether exactly these
    // survive the bad input.
    hinge.SetAxis(Vector3(0.0f, 0.0f, 1.0f));
    UniversalJoint universal;
    universal.Attach(&world);
    world.AttachJoint(&universal, &a, &b);
    universal.SetAxis1(Vector3(1.0f, 0.0f, 0.0f));
    universal.SetAxis2(Vector3(0.0f, 1.0f, 0.0f));
    Hinge2Joint wheel;
    wheel.Attach(&world);
    world.AttachJoint(&wheel, &a, &b);
    const Vector3 up(0.0f, 1.0f, 0.0f), side(0.0f, 0.0f, 1.0f);
    wheel.SetAxes(&up, &side);
    test::LogLines log;
    // The NaN vector has a sound z of 1, so it is not caught by testing for a length of zero: its
    // length is NaN, which needs a check of its own.
    for (const Vector3& bad : {Vector3(0.0f, 0.0f, 0.0f), Vector3(std::nanf(""), 0.0f, 1.0f)})
    {
        hinge.SetAxis(bad);
        universal.SetAxis1(bad);
        universal.SetAxis2(bad);
        wheel.SetAxes(&bad, &bad);
        // A null pointer leaves that axis as it is. The next call uses this to offer a first axis
        // equal to the second one already set; each is a good direction, but together they lie on
        // one line and are refused.
        wheel.SetAxes(&bad, nullptr);
        wheel.SetAxes(&side, nullptr); // along the second axis
        ExpectNear(wheel.GetAxis1(), up, 1e-6f);
        ExpectNear(wheel.GetAxis2(), side, 1e-6f);
        ExpectNear(hinge.GetAxis(), Vector3(0.0f, 0.0f, 1.0f), 1e-6f);
        ExpectNear(universal.GetAxis1(), Vector3(1.0f, 0.0f, 0.0f), 1e-6f);
        ExpectNear(universal.GetAxis2(), Vector3(0.0f, 1.0f, 0.0f), 1e-6f);
    }
    EXPECT_TRUE(log.Contains("WARNING: Physics joint of <the cart>: an axis of no length is not taken"));
    EXPECT_TRUE(
        log.Contains("WARNING: Physics joint of <the cart>: hinge-2 axes along one line are not taken"));
    World::SetOwnerNamer(nullptr);
}

// A new hinge-2 joint of the library starts with its axes along x of the first body and y of the
// second; bodies turned so that these lie on one line still take the joint, with the anchor and
// axes it is given, and step. A hinge-2 joint on one body is refused.
TEST(PhysicsWorldTest, Hinge2JointsAttachWhateverTheBodiesRotationsAndNeedTwoBodies)
{
    const float h = std::sqrt(0.5f);
    struct Case
    {
        const char* name;
        // The first row, for example: four halves are a third of a turn about (1, 1, 1), which
        // carries x to y, and (1, 0, 0, 0) is half a turn about x, which carries y to -y. The
        // library's starting axes are then y and -y, along one line.
        Quaternion first, second; // (x, y, z, w)
    } const cases[] = {
        {"first turned x onto y, second y onto -y", {0.5f, 0.5f, 0.5f, 0.5f}, {1, 0, 0, 0}},
        {"both turned onto y", {0.5f, 0.5f, 0.5f, 0.5f}, {0, 0, 0, 1}},
        {"second turned y onto -x", {0, 0, h, h}, {h, -h, 0, 0}},
        {"second turned y onto x", {0, 0, 0, 1}, {0, 0, -h, h}},
        {"second turned y onto -x exactly", {0, 0, 0, 1}, {h, -h, 0, 0}},
        {"first turned x onto y", {0, 0, h, h}, {0, 0, 0, 1}},
        {"apart", {0, 0, 0, 1}, {0, 0, 0, 1}},
    };
    for (const Case& c : cases)
    {
        World world;
        Body chassis, wheel;
        chassis.SetPosition(Vector3(0.5f, 1.0f, -2.0f));
        wheel.SetPosition(Vector3(2.0f, 0.0f, 0.0f));
        chassis.SetQuaternion(c.first);
        wheel.SetQuaternion(c.second);
        Mass m;
        m.SetSphereTotal(1.0f, 0.5f);
        chassis.SetMass(m);
        wheel.SetMass(m);
        world.AddBody(chassis);
        world.AddBody(wheel);
        Hinge2Joint joint;
        joint.Attach(&world);
        ASSERT_TRUE(world.AttachJoint(&joint, &chassis, &wheel)) << c.name;
        EXPECT_EQ(joint.GetBody(0), &chassis) << c.name;
        // Before an anchor is given the library's is the first body's place, seen alike from both.
        Hinge2State state;
        ASSERT_TRUE(joint.GetState(state));
        Matrix4 wheelPose;
        // Anchor2 is given in the wheel's own frame, so the wheel's pose takes it to world space.
        // It must land on the chassis at (0.5, 1, -2), the same place the first body sees.
        ExpectNear(wheel.GetTransform(wheelPose).TransformPoint(state.Anchor2), Vector3(0.5f, 1.0f, -2.0f),
                   1e-5f);
        const Vector3 up(0.0f, 1.0f, 0.0f), side(0.0f, 0.0f, 1.0f);
        joint.SetAnchor(Vector3(2.0f, 0.0f, 0.0f));
        joint.SetAxes(&up, &side);
        ExpectNear(joint.GetAxis1(), up, 1e-5f);
        ExpectNear(joint.GetAxis2(), side, 1e-5f);
        ExpectNear(joint.GetAnchor(), Vector3(2.0f, 0.0f, 0.0f), 1e-5f);
        const Quaternion q = wheel.GetQuaternion();
        // The product of two unit quaternions is 1 or -1 when they mean the same rotation, since q
        // and -q turn a body alike; hence the absolute value. It is taken before any step, so it
        // tests the joining alone.
        EXPECT_NEAR(std::fabs(q.x * c.second.x + q.y * c.second.y + q.z * c.second.z + q.w * c.second.w),
                    1.0f, 1e-6f)
            << c.name << ": the wheel keeps its rotation";
        for (int32_t i = 0; i < 10; ++i)
            world.StepVehicle(0.01f);
        EXPECT_TRUE(std::isfinite(wheel.GetPosition().y)) << c.name;
    }

    World world;
    Body body;
    world.AddBody(body);
    Hinge2Joint joint;
    joint.Attach(&world);
    test::LogLines log;
    // A single body is refused in either place, and the joint is left without bodies instead of
    // half attached.
    EXPECT_FALSE(world.AttachJoint(&joint, &body, nullptr));
    EXPECT_FALSE(world.AttachJoint(&joint, nullptr, &body));
    EXPECT_EQ(joint.GetBody(0), nullptr);
    EXPECT_TRUE(
        log.Contains("WARNING: Physics joint of <no owner>: a hinge-2 joint joins two bodies, not one"));
}

TEST(PhysicsWorldTest, UniversalJointHandsItsAxesToTheLibrary)
{
    World world;
    Body a, b;
    b.SetPosition(Vector3(0.0f, -2.0f, 0.0f));
    world.AddBody(a);
    world.AddBody(b);
    UniversalJoint joint;
    // Anchor, axes and limit are given while the joint belongs to no world. The joint stores them
    // and passes them to the library when it is attached to the two bodies.
    joint.SetAnchor(Vector3(0.0f, -1.0f, 0.0f));
    joint.SetAxis1(Vector3(1.0f, 0.0f, 0.0f));
    joint.SetAxis2(Vector3(0.0f, 0.0f, 1.0f));
    joint.SetParam(PARAM_LO_STOP | PARAM_GROUP2, -0.25f);
    joint.Attach(&world);
    world.AttachJoint(&joint, &a, &b);
    ExpectNear(joint.GetAnchor(), Vector3(0.0f, -1.0f, 0.0f), 1e-6f);
    ExpectNear(joint.GetAxis1(), Vector3(1.0f, 0.0f, 0.0f), 1e-6f);
    ExpectNear(joint.GetAxis2(), Vector3(0.0f, 0.0f, 1.0f), 1e-6f);
    EXPECT_FLOAT_EQ(-0.25f, joint.GetParam(PARAM_LO_STOP | PARAM_GROUP2));
    // Turning the second body turns the library's second axis with it.
    Quaternion turn;
    turn.SetAxisAngle(0.5f * V3D_PI, Vector3(0.0f, 1.0f, 0.0f));
    b.SetQuaternion(turn);
    // The second axis is fixed in the second body, so a quarter turn about y takes it from z to x.
    // Reading the new direction shows that the answer comes from the library's joint and not from
    // the stored copy.
    ExpectNear(joint.GetAxis2(), Vector3(1.0f, 0.0f, 0.0f), 1e-5f);
}

// The library starts a universal joint with x of the first body and y of the second: a first axis
// set along the library's second (a shoulder's up axis) or a second along its first leaves the
// library no frame to make, which it reports; the axes end as they were given.
TEST(PhysicsWorldTest, UniversalAxesSetOneByOneAlongTheLibrarysOtherAxisGiveItAFrame)
{
    // The flag picks which setter runs first, as trouble depends on the order. In the first row
    // axis 1 is set to -y while the library's second axis is still y; in the last row axis 2 is
    // set to x while the first is still x.
    struct Case
    {
        Vector3 axis1, axis2;
        bool secondFirst;
    } const cases[] = {
        {{0, -1, 0}, {0, 0, -1}, false},
        {{0, 1, 0}, {1, 0, 0}, false},
        {{0, 0, 1}, {1, 0, 0}, true},
    };
    for (const Case& c : cases)
    {
        World world;
        Body a, b;
        b.SetPosition(Vector3(1.0f, 0.0f, 0.0f));
        world.AddBody(a);
        world.AddBody(b);
        UniversalJoint joint;
        joint.Attach(&world);
        world.AttachJoint(&joint, &a, &b);
        // Collecting starts after the joint is attached, so any message found below stems from the
        // two axis setters.
        test::LogLines log;
        if (c.secondFirst)
        {
            joint.SetAxis2(c.axis2);
            joint.SetAxis1(c.axis1);
        }
        else
        {
            joint.SetAxis1(c.axis1);
            joint.SetAxis2(c.axis2);
        }
        EXPECT_FALSE(log.Contains("ODE message")) << c.axis1.x << c.axis1.y << c.axis1.z;
        ExpectNear(joint.GetAxis1(), c.axis1, 1e-6f);
        ExpectNear(joint.GetAxis2(), c.axis2, 1e-6f);
    }
}

TEST(PhysicsWorldTest, JointOnOneBodyGivenSecondKeepsItFirstReversed)
{
    World world;
    Body a;
    world.AddBody(a);
    UniversalJoint joint;
    joint.Attach(&world);
    // The lone body moves to place 0 and the joint remembers the swap. Attaching again with the
    // body given first needs no Detach in between and clears the mark.
    world.AttachJoint(&joint, nullptr, &a);
    EXPECT_EQ(&a, joint.GetBody(0));
    EXPECT_EQ(nullptr, joint.GetBody(1));
    EXPECT_TRUE(joint.IsReversed());
    world.AttachJoint(&joint, &a, nullptr);
    EXPECT_FALSE(joint.IsReversed());
}

TEST(PhysicsWorldTest, WorldDestroyedFirstLetsItsBodiesAndJointsGo)
{
    // Declared outside the inner block, so body and joint outlive the world they join. The world's
    // destructor has to release them and hand the velocity back, or both would point into a world
    // that no longer exists.
    Body body;
    BallJoint joint;
    {
        World world;
        world.AddBody(body);
        joint.Attach(&world);
        world.AttachJoint(&joint, &body, nullptr);
        body.SetLinearVel(Vector3(0.0f, 1.0f, 0.0f));
    }
    EXPECT_EQ(nullptr, body.GetWorld());
    EXPECT_EQ(nullptr, joint.GetWorld());
    EXPECT_EQ(Vector3(0.0f, 1.0f, 0.0f), body.GetLinearVel());
}

// --- Solver memory ------------------------------------------------------------------------------

TEST(PhysicsWorldTest, SteadyWorldAllocatesNothingPerStepAndGivesItsMemoryBack)
{
    SolverMemory* memory = SolverMemory::Get();
    ASSERT_NE(nullptr, memory);
    // The count is taken before the world exists, so the comparison at the end holds whatever was
    // held earlier.
    const int64_t blocksBefore = memory->GetNumBlocks();
    {
        World world;
        world.SetGravity(0.0f, -98.1f, 0.0f);
        Chain chain(world, 20, 0.0f);
        std::vector<std::unique_ptr<Body>> boxes;
        // Forty boxes with four contacts each add 160 contact joints per step, well within the
        // pool, and an island per box next to the 20-joint chain. Both solvers therefore draw on
        // the memory being watched.
        for (int i = 0; i < 40; ++i)
        {
            boxes.push_back(std::make_unique<Body>());
            boxes.back()->SetPosition(Vector3(float(i) * 3.0f, 0.5f, 5.0f));
            world.AddBody(*boxes.back());
        }
        SurfaceParameters surface{};
        surface.mode = CONTACT_APPROX1 | CONTACT_BOUNCE;
        surface.mu = 0.5f;
        surface.bounce = 0.1f;
        auto stepOnce = [&]
        {
            for (auto& box : boxes)
            {
                CollisionContact contacts[4] = {};
                for (int c = 0; c < 4; ++c)
                {
                    // The two bits of c pick the corner: c = 0 lies straight below the centre, c =
                    // 1 is moved 0.4 along x, c = 2 along z and c = 3 along both.
                    contacts[c].position =
                        box->GetPosition() + Vector3(0.4f * float(c & 1), -0.5f, 0.4f * float(c >> 1));
                    contacts[c].normal = Vector3(0.0f, 1.0f, 0.0f);
                    contacts[c].depth = 0.01f;
                }
                AddContactJoints(world, contacts, 4, box.get(), nullptr, surface);
            }
            world.Step(0.0125f, 0);
            world.ReleaseContactJoints();
        };
        // The first steps may allocate while the buffers grow to the size this scene needs. The
        // counters are read afterwards, and from then on thirty steps must leave them unchanged.
        for (int i = 0; i < 3; ++i)
            stepOnce();
        const int64_t solverAllocations = memory->GetNumAllocations();
        const int64_t libraryAllocations = SolverMemory::GetNumLibraryAllocations();
        for (int i = 0; i < 30; ++i)
            stepOnce();
        EXPECT_EQ(solverAllocations, memory->GetNumAllocations());
        EXPECT_EQ(libraryAllocations, SolverMemory::GetNumLibraryAllocations());
        // While the world lives it holds on to its blocks, which is why later steps need no new
        // ones. They are returned when the world is destroyed at the end of this block.
        EXPECT_GT(memory->GetNumBlocks(), blocksBefore);
    }
    EXPECT_EQ(blocksBefore, memory->GetNumBlocks());
    EXPECT_EQ(0, memory->GetNumBytes());
}

// --- What reaches the solver ----------------------------------------------------------------------

// A body resting on the static world through one contact, as a pass leaves it before the step.
struct Resting
{
    // A unit box centred at height 0.5 has its lower face at 0, where Touch puts the contact.
    // Touch must be called before every step and the contacts released after it, as they do not
    // carry over.
    Body body;
    explicit Resting(World& world, float x)
    {
        body.SetPosition(Vector3(x, 0.5f, 0.0f));
        Mass m;
        m.SetBoxTotal(1.0f, 1.0f, 1.0f, 1.0f);
        body.SetMass(m);
        world.AddBody(body);
    }
    void Touch(World& world)
    {
        // Taken from the body's present position, so once that position is not finite the contact
        // is not finite either. The tests below rely on this to spoil both at once.
        const Vector3 at = body.GetPosition() - Vector3(0.0f, 0.5f, 0.0f);
        CollisionContact contact{};
        contact.position = at;
        contact.normal = Vector3(0.0f, 1.0f, 0.0f);
        contact.depth = 0.01f;
        SurfaceParameters surface{};
        surface.mode = 0;
        surface.mu = 1.0f;
        AddContactJoints(world, &contact, 1, &body, nullptr, surface);
    }
};

// Counts the lines that contain the text, a line counting once however often it occurs. With
// "WARNING: " as the text it shows that no other warning was written.
int CountLines(const test::LogLines& log, const char* text)
{
    int n = 0;
    for (const std::string& line : log.lines)
        n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
}

TEST(PhysicsWorldTest, ABodyOfNoFiniteStateIsStoppedBeforeTheStepWithOneWarningNamingItsOwner)
{
    World::SetOwnerNamer([](const INodePhysicsController* owner, char* out, size_t size)
                         { std::snprintf(out, size, "%s", owner != nullptr ? "the crate" : "none"); });
    struct Case
    {
        const char* what;
        void (*spoil)(Body&);
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Static so that the lambdas in the table can read it without capturing. A lambda that
    // captures could not be turned into the plain function pointer the table holds.
    static float s_Inf = inf;
    const Case cases[] = {
        {"position", [](Body& b) { b.SetPosition(Vector3(s_Inf, 0.5f, 0.0f)); }},
        {"velocity", [](Body& b) { b.SetLinearVel(Vector3(0.0f, std::nanf(""), 0.0f)); }},
        {"spin", [](Body& b) { b.SetAngularVel(Vector3(0.0f, 0.0f, -s_Inf)); }},
        {"force", [](Body& b) { b.AddForce(Vector3(s_Inf, 0.0f, 0.0f)); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        World world;
        world.SetGravity(0.0f, -10.0f, 0.0f);
        // The two boxes stand 5 apart and share no joint, so they are separate islands. The good
        // one shows that its neighbour's bad values do not reach it.
        Resting good(world, 5.0f), bad(world, 0.0f);
        INodePhysicsController* owner = reinterpret_cast<INodePhysicsController*>(&bad);
        bad.body.SetOwner(owner);
        test::LogLines log;
        const Vector3 before = bad.body.GetPosition();
        for (int step = 0; step < 3; ++step)
        {
            // Spoiled again before each of the three steps, and still one warning is expected: the
            // layer must recover each time without repeating itself in the log.
            c.spoil(bad.body);
            good.Touch(world);
            bad.Touch(world);
            world.Step(0.01f, 0);
            world.ReleaseContactJoints();
        }
        // One warning names the body, whether its contacts or the body itself gave it away.
        EXPECT_EQ(1, CountLines(log, "<the crate>"));
        EXPECT_EQ(1, CountLines(log, "WARNING: Physics"));
        EXPECT_EQ(1, CountLines(log, "WARNING: "));
        // The spoiled body starts again from where it last was sound, at rest; the other steps on.
        const Vector3 at = bad.body.GetPosition(), v = bad.body.GetLinearVel();
        EXPECT_TRUE(std::isfinite(at.x) && std::isfinite(at.y) && std::isfinite(at.z));
        ExpectNear(at, before, 0.01f);
        EXPECT_LT(v.GetLength(), 0.5f);
        EXPECT_TRUE(std::isfinite(bad.body.GetAngularVel().z));
        EXPECT_TRUE(std::isfinite(good.body.GetPosition().y));
        EXPECT_TRUE(std::isfinite(good.body.GetLinearVel().y));
    }
    World::SetOwnerNamer(nullptr);
}

TEST(PhysicsWorldTest, ALibraryCheckInsideAGuardedCallIsLoggedAndTheWorldStepsOn)
{
    World world;
    world.SetGravity(0.0f, -10.0f, 0.0f);
    Resting box(world, 0.0f);
    test::LogLines log;
    // dDebug is the library's report of a failed internal check, which by default ends the
    // process. Inside the guard it becomes a warning and a false result; a call that finishes
    // normally gives true.
    EXPECT_FALSE(GuardLibraryCall(
        world, [](void*) { dDebug(1, "assertion \"%s\" failed", "d[i] != 0"); }, nullptr));
    EXPECT_TRUE(log.Contains("WARNING: ODE error 1: assertion \"d[i] != 0\" failed"));
    EXPECT_TRUE(GuardLibraryCall(
        world, [](void*) {}, nullptr));
    // The interrupted call must leave nothing half done, so the same world is stepped with a
    // contact afterwards and the log is searched for complaints about memory.
    for (int step = 0; step < 5; ++step)
    {
        box.Touch(world);
        world.Step(0.01f, 0);
        world.ReleaseContactJoints();
    }
    EXPECT_TRUE(std::isfinite(box.body.GetPosition().y));
    EXPECT_EQ(0, CountLines(log, "out of memory"));
}

TEST(PhysicsWorldTest, AContactOrAnchorOfNoFinitePlaceIsNotTaken)
{
    World world;
    Resting box(world, 0.0f);
    box.body.SetOwner(nullptr);
    test::LogLines log;
    CollisionContact contacts[2]{};
    contacts[0].position = Vector3(0.0f, 0.0f, 0.0f);
    contacts[0].normal = Vector3(0.0f, 1.0f, 0.0f);
    contacts[1].position = Vector3(std::nanf(""), 0.0f, 0.0f);
    contacts[1].normal = Vector3(0.0f, 1.0f, 0.0f);
    SurfaceParameters surface{};
    // The result is the number of joints made, so one of the two contacts was taken. A bad contact
    // is skipped by itself and does not take the good ones of the same call with it.
    EXPECT_EQ(1, AddContactJoints(world, contacts, 2, &box.body, nullptr, surface));
    EXPECT_EQ(1, world.GetNumContactJoints());
    contacts[1].position = Vector3(0.0f, 0.0f, 0.0f);
    // The place is now sound and the normal has no length, a second reason to refuse. Both
    // refusals together leave a single line in the log.
    contacts[1].normal = Vector3(0.0f, 0.0f, 0.0f);
    EXPECT_EQ(0, AddContactJoints(world, contacts + 1, 1, &box.body, nullptr, surface));
    EXPECT_EQ(1, CountLines(log, "WARNING: Physics: a contact"));
    BallJoint ball;
    ball.Attach(&world);
    world.AttachJoint(&ball, &box.body, nullptr);
    ball.SetAnchor(Vector3(0.0f, 1.0f, 0.0f));
    ball.SetAnchor(Vector3(0.0f, std::numeric_limits<float>::infinity(), 0.0f));
    ExpectNear(ball.GetAnchor(), Vector3(0.0f, 1.0f, 0.0f), 1e-5f);
    EXPECT_TRUE(
        log.Contains("WARNING: Physics joint of <no owner>: an anchor that is not finite is not taken"));
    world.ReleaseContactJoints();
}

// Input that the library ends the process on, met outside a step (every case did end it): a
// rotation it cannot make, an axis that is not finite, a joint on one body twice or across worlds,
// a pose spoiled in a step taken to the next world. Each is refused with one warning naming the
// owner, the body keeps what it had, and the world steps on.
TEST(PhysicsWorldTest, InputTheLibraryCannotTakeIsRefusedWithOneWarningNamingItsOwner)
{
    World::SetOwnerNamer([](const INodePhysicsController* owner, char* out, size_t size)
                         { std::snprintf(out, size, "%s", owner != nullptr ? "the crate" : "none"); });
    // Built anew for every case. The worlds are declared first, so they exist before the crate
    // joins one and are destroyed after the bodies and the joint. The crate is the one under test;
    // the stranger serves the joint cases.
    struct Scene
    {
        World world;
        World other;
        Resting crate{world, 0.0f};
        Body stranger;
        HingeJoint hinge;

        // The crate's pose with its rotation part replaced.
        Matrix4 Pose(const float (&rows)[3][3]) const
        {
            Matrix4 m;
            crate.body.GetTransform(m);
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    m.m[i][j] = rows[i][j];
            return m;
        }
    };
    struct Case
    {
        const char* what;
        const char* warning;
        void (*spoil)(Scene&);
    };
    static const float nan = std::nanf("");
    const Case cases[] = {
        {"a node scaled to nothing", "a rotation that is not finite or has no direction is not taken",
         [](Scene& s) {
             s.crate.body.SetTransform(s.Pose({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}));
         }},
        {"a rotation not finite", "a rotation that is not finite",
         [](Scene& s) {
             s.crate.body.SetTransform(s.Pose({{1, 0, 0}, {0, nan, 0}, {0, 0, 1}}));
         }},
        {"axes along one line", "a rotation that is not finite",
         [](Scene& s) {
             // The second row is twice the first, so the three rows span a plane and no rotation
             // can be made of them although every number is finite.
             s.crate.body.SetTransform(s.Pose({{1, 0, 0}, {2, 0, 0}, {0, 0, 1}}));
         }},
        {"a rotation not finite out of a world, then joining", "a rotation that is not finite",
         [](Scene& s)
         {
             // Out of the world the rotation goes to the body's stored state. If it were kept
             // there, the trouble would surface only at AddBody, so the case covers both calls.
             s.world.RemoveBody(s.crate.body);
             s.crate.body.SetTransform(s.Pose({{nan, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
             s.world.AddBody(s.crate.body);
         }},
        {"a finite rotation axis not finite", "a finite rotation axis that is not finite is not taken",
         [](Scene& s)
         {
             s.crate.body.SetFiniteRotationMode(true);
             s.crate.body.SetFiniteRotationAxis(0.0f, nan, 1.0f);
         }},
        {"a finite rotation axis not finite out of a world, kept on joining", "a finite rotation axis",
         [](Scene& s)
         {
             s.world.RemoveBody(s.crate.body);
             s.crate.body.SetFiniteRotationAxis(nan, 0.0f, 0.0f);
             // Without the keep flag, joining would reset the rotation modes and the axis would
             // never reach the library, leaving the case empty.
             s.crate.body.SetKeepVelocity(true);
             s.world.AddBody(s.crate.body);
         }},
        {"a joint between a body and itself",
         "joint of <the crate>: a joint between a body and itself is not attached",
         [](Scene& s)
         {
             s.hinge.Attach(&s.world);
             EXPECT_FALSE(s.world.AttachJoint(&s.hinge, &s.crate.body, &s.crate.body));
         }},
        {"a joint with a body of another world",
         "joint of <the crate>: a joint with a body outside its world",
         [](Scene& s)
         {
             // This function runs three times on one scene, and the stranger should join the other
             // world just once.
             if (s.stranger.GetWorld() == nullptr)
                 s.other.AddBody(s.stranger);
             s.hinge.Attach(&s.world);
             EXPECT_FALSE(s.world.AttachJoint(&s.hinge, &s.crate.body, &s.stranger));
         }},
        {"a joint with a body of no world", "a joint with a body outside its world",
         [](Scene& s)
         {
             s.hinge.Attach(&s.world);
             EXPECT_FALSE(s.world.AttachJoint(&s.hinge, nullptr, &s.stranger));
         }},
        {"a pose spoiled in a step, taken to the next world",
         "a pose that is not finite; it joins the world where it last was sound",
         [](Scene& s)
         {
             // Writes to the library's body directly, past the checks of SetPosition, to stand for
             // a step that went wrong. Leaving the world then reads a pose that is not finite, and
             // the last sound one must take its place.
             dBodySetPosition(s.crate.body.GetODEBody(), 0.0, double(nan), 0.0);
             s.world.RemoveBody(s.crate.body);
             s.world.AddBody(s.crate.body);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Scene s;
        s.world.SetGravity(0.0f, -10.0f, 0.0f);
        INodePhysicsController* owner = reinterpret_cast<INodePhysicsController*>(&s);
        s.crate.body.SetOwner(owner);
        // Both bodies carry the same owner, so the warning names it whichever of the two it is
        // taken from.
        s.stranger.SetOwner(owner);
        Matrix4 before;
        s.crate.body.GetTransform(before);
        test::LogLines log;
        for (int step = 0; step < 3; ++step)
        {
            c.spoil(s);
            // In the joint cases the hinge is in the world but must have been given no body. It is
            // taken out again so that the next round can attach it afresh.
            if (s.hinge.GetWorld() != nullptr)
            {
                EXPECT_EQ(nullptr, s.hinge.GetBody(0));
                s.hinge.Detach();
            }
            s.crate.Touch(s.world);
            s.world.Step(0.01f, 0);
            s.world.ReleaseContactJoints();
        }
        // Three counts together: the expected text appears once, it is the only line naming the
        // owner, and there is no other warning, though the input came three times.
        EXPECT_EQ(1, CountLines(log, c.warning));
        EXPECT_EQ(1, CountLines(log, "<the crate>"));
        EXPECT_EQ(1, CountLines(log, "WARNING: "));
        // The crate kept its pose and rests where it was.
        Matrix4 after;
        s.crate.body.GetTransform(after);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                EXPECT_NEAR(before.m[i][j], after.m[i][j], 0.01f) << i << j;
        EXPECT_TRUE(std::isfinite(s.crate.body.GetLinearVel().GetLength()));
        // The bad values were turned away before the solver saw them, so the body must not be
        // marked as one that had to be reset.
        EXPECT_FALSE(s.crate.body.WasFaulted());
    }
    World::SetOwnerNamer(nullptr);
}

// A contact joint whose record is not finite (made by its user from a body a step spoiled) is
// left out with one warning naming the body: the body, put back where it was sound before the
// step, would be spoiled again by the solver every step.
TEST(PhysicsWorldTest, AContactJointOfNoFiniteRecordIsLeftOutAndTheBodyRecovers)
{
    World::SetOwnerNamer([](const INodePhysicsController* owner, char* out, size_t size)
                         { std::snprintf(out, size, "%s", owner != nullptr ? "the crate" : "none"); });
    World world;
    world.SetGravity(0.0f, -10.0f, 0.0f);
    Resting crate(world, 0.0f);
    crate.body.SetOwner(reinterpret_cast<INodePhysicsController*>(&crate));
    const Vector3 start = crate.body.GetPosition();
    test::LogLines log;
    // Goes past the layer's own check on positions, leaving the body as a failed step would. The
    // contact made from its place in the first round is therefore not finite.
    dBodySetPosition(crate.body.GetODEBody(), 0.0, double(std::nanf("")), 0.0);
    for (int step = 0; step < 3; ++step)
    {
        // The contact under the body, as its user makes it from the body's place.
        ContactJoint* joint = world.NewContactJoint();
        ASSERT_NE(nullptr, joint);
        joint->contact = Contact{};
        joint->contact.surface.mu = 1.0f;
        joint->contact.geom.pos = crate.body.GetPosition() - Vector3(0.0f, 0.5f, 0.0f);
        joint->contact.geom.normal = Vector3(0.0f, 1.0f, 0.0f);
        joint->contact.geom.depth = 0.01f;
        // False in round 0, where the record holds the NaN. The step that follows puts the body
        // back where it was sound, so from round 1 on the contact is finite and is attached.
        EXPECT_EQ(step > 0, world.AttachJoint(joint, &crate.body, nullptr)) << step;
        world.Step(0.01f, 0);
        world.ReleaseContactJoints();
    }
    EXPECT_EQ(1,
              CountLines(log, "WARNING: Physics: a contact of <the crate> that is not finite is left out"));
    EXPECT_EQ(1, CountLines(log, "WARNING: "));
    ExpectNear(crate.body.GetPosition(), start, 0.01f);
    World::SetOwnerNamer(nullptr);
}

// A joint parameter or a world setting that is not a number (or infinite, but for a stop: no stop
// on that side) is not taken: it would spoil the island, or every body, at every step. The joint
// and the world keep what they had, with one warning naming the owner, and step on.
TEST(PhysicsWorldTest, AJointParameterOrWorldSettingThatIsNotFiniteIsNotTaken)
{
    World::SetOwnerNamer([](const INodePhysicsController* owner, char* out, size_t size)
                         { std::snprintf(out, size, "%s", owner != nullptr ? "the door" : "none"); });
    static const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
    // Holds a joint of each kind so that one set-up serves every row. The world comes first and so
    // outlives the bodies and joints that belong to it.
    struct Scene
    {
        World world;
        Body door, wheel;
        HingeJoint hinge;
        UniversalJoint universal;
        Hinge2Joint axle;
    };
    struct Case
    {
        const char* what;
        const char* warning;
        void (*spoil)(Scene&);
        float (*read)(const Scene&);
        float kept;
    };
    // The warnings give the parameter number in hexadecimal, including the group: 0x103 is
    // PARAM_FMAX with the PARAM_GROUP2 bit. The last field of a row is the value set beforehand,
    // or the world's own default in the case of the force mixing, which must still be read back.
    const Case cases[] = {
        {"a hinge's stop not a number", "joint of <the door>: parameter 0x0 of nan is not taken",
         [](Scene& s) { s.hinge.SetParam(PARAM_LO_STOP, nan); },
         [](const Scene& s) { return s.hinge.GetParam(PARAM_LO_STOP); }, -0.5f},
        {"a hinge's motor speed infinite", "joint of <the door>: parameter 0x2 of inf is not taken",
         [](Scene& s) { s.hinge.SetParam(PARAM_VEL, inf); },
         [](const Scene& s) { return s.hinge.GetParam(PARAM_VEL); }, 1.0f},
        {"a universal joint's second force not a number", "joint of <the door>: parameter 0x103 of nan",
         [](Scene& s) { s.universal.SetParam(PARAM_FMAX | PARAM_GROUP2, nan); },
         [](const Scene& s) { return s.universal.GetParam(PARAM_FMAX | PARAM_GROUP2); }, 2.0f},
        {"an axle's suspension not a number", "joint of <the door>: parameter 0x9 of nan",
         [](Scene& s) { s.axle.SetParam(HINGE2_SUSPENSION_ERP, nan); },
         [](const Scene& s) { return s.axle.GetParam(HINGE2_SUSPENSION_ERP); }, 0.4f},
        {"gravity not a number", "WARNING: Physics world: a gravity that is not finite is not taken",
         [](Scene& s) { s.world.SetGravity(0.0f, nan, 0.0f); },
         [](const Scene& s)
         {
             float x, y, z;
             s.world.GetGravity(x, y, z);
             return y;
         },
         -10.0f},
        {"constraint force mixing infinite", "WARNING: Physics world: a constraint force mixing",
         [](Scene& s) { s.world.SetCFM(inf); }, [](const Scene& s) { return s.world.GetCFM(); }, 1e-5f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Scene s;
        s.world.SetGravity(0.0f, -10.0f, 0.0f);
        Mass m;
        m.SetSphereTotal(1.0f, 0.5f);
        for (Body* b : {&s.door, &s.wheel})
        {
            b->SetMass(m);
            b->SetOwner(reinterpret_cast<INodePhysicsController*>(&s));
            s.world.AddBody(*b);
        }
        s.wheel.SetPosition(Vector3(2.0f, 0.0f, 0.0f));
        s.hinge.Attach(&s.world);
        // The hinge holds the door to the static world, while the other two joints link door and
        // wheel. A bad value in any of them would reach both bodies through the one island they
        // form.
        ASSERT_TRUE(s.world.AttachJoint(&s.hinge, &s.door, nullptr));
        s.hinge.SetAxis(Vector3(0.0f, 0.0f, 1.0f));
        s.hinge.SetParam(PARAM_LO_STOP, -0.5f);
        s.hinge.SetParam(PARAM_VEL, 1.0f);
        s.hinge.SetParam(PARAM_FMAX, 5.0f);
        s.universal.Attach(&s.world);
        ASSERT_TRUE(s.world.AttachJoint(&s.universal, &s.door, &s.wheel));
        s.universal.SetParam(PARAM_FMAX | PARAM_GROUP2, 2.0f);
        s.axle.Attach(&s.world);
        ASSERT_TRUE(s.world.AttachJoint(&s.axle, &s.door, &s.wheel));
        s.axle.SetParam(HINGE2_SUSPENSION_ERP, 0.4f);
        test::LogLines log;
        for (int step = 0; step < 3; ++step)
        {
            c.spoil(s);
            s.world.Step(0.01f, 0);
        }
        EXPECT_NEAR(c.kept, c.read(s), 1e-6f);
        EXPECT_EQ(1, CountLines(log, c.warning));
        EXPECT_EQ(1, CountLines(log, "WARNING: "));
        EXPECT_FALSE(s.door.WasFaulted());
        EXPECT_FALSE(s.wheel.WasFaulted());
        EXPECT_TRUE(std::isfinite(s.wheel.GetPosition().GetLength()));
    }
    // A stop may be infinite: no stop on that side.
    World world;
    Body door;
    world.AddBody(door);
    HingeJoint hinge;
    hinge.Attach(&world);
    ASSERT_TRUE(world.AttachJoint(&hinge, &door, nullptr));
    test::LogLines log;
    hinge.SetParam(PARAM_HI_STOP, 0.5f);
    // The finite stop is set first, so reading infinity back shows that it was really replaced and
    // not ignored.
    hinge.SetParam(PARAM_HI_STOP, inf);
    EXPECT_EQ(inf, hinge.GetParam(PARAM_HI_STOP));
    EXPECT_EQ(0, CountLines(log, "WARNING: "));
    World::SetOwnerNamer(nullptr);
}

// A mass of a degenerate shape (a box or a capsule of no size, a total that is not a number) is
// refused by the body with one warning naming its owner, and the body steps with the default mass;
// the library does not report the record as well.
TEST(PhysicsWorldTest, ADegenerateShapesMassIsRefusedWithOneWarningNamingTheOwner)
{
    World::SetOwnerNamer([](const INodePhysicsController* owner, char* out, size_t size)
                         { std::snprintf(out, size, "%s", owner != nullptr ? "the crate" : "none"); });
    // The shapes fail in different ways. A box of 1 x 0 x 0 and mass 2 has moments of 2/12 x (0 +
    // 0) = 0 about x and 2/12 x 1 = 0.167 about y, so the mass is good and the inertia is not. A
    // capsule of no radius has no volume to scale to the wanted total, and its record ends with
    // mass 0.
    struct Case
    {
        const char* what;
        void (*make)(Mass&);
        const char* warning;
    } const cases[] = {
        {"a box of no size", [](Mass& m) { m.SetBoxTotal(2.0f, 0.0f, 0.0f, 0.0f); },
         "inertia must be positive definite"},
        {"a box along a line", [](Mass& m) { m.SetBoxTotal(2.0f, 1.0f, 0.0f, 0.0f); },
         "inertia must be positive definite"},
        {"a sphere of no mass", [](Mass& m) { m.SetSphereTotal(0.0f, 0.5f); },
         "mass 0 must be positive and inertia"},
        {"a capsule of no radius", [](Mass& m) { m.SetCapsuleTotal(2.0f, 2, 0.0f, 1.0f); },
         "mass 0 must be positive"},
        {"a total not a number", [](Mass& m) { m.SetParameters(std::nanf(""), 0, 0, 0, 1, 1, 1, 0, 0, 0); },
         "mass nan must be positive; 1 is used"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        World world;
        world.SetGravity(0.0f, -10.0f, 0.0f);
        // The crate already has a good mass from its constructor. Stepping it after the refusal
        // shows that the body is still left with values the solver can use.
        Resting crate(world, 0.0f);
        crate.body.SetOwner(reinterpret_cast<INodePhysicsController*>(&crate));
        test::LogLines log;
        Mass m;
        c.make(m);
        EXPECT_FALSE(crate.body.SetMass(m));
        EXPECT_EQ(1, CountLines(log, c.warning));
        EXPECT_EQ(1, CountLines(log, "WARNING: Physics body of <the crate>: "));
        EXPECT_EQ(1, CountLines(log, "WARNING: "));
        crate.Touch(world);
        world.Step(0.01f, 0);
        world.ReleaseContactJoints();
        EXPECT_TRUE(std::isfinite(crate.body.GetPosition().y));
        EXPECT_FALSE(crate.body.WasFaulted());
    }
    // The records are the library's.
    Mass box, sphere, given;
    box.SetBoxTotal(3.0f, 1.0f, 2.0f, 0.5f);
    sphere.SetSphereTotal(2.0f, 0.3f);
    given.SetParameters(2.0f, 0.1f, 0.2f, 0.3f, 1.0f, 2.0f, 3.0f, 0.1f, 0.2f, 0.3f);
    // Plain numbers such as 0.5 are the same in float and double, while 0.3 is not, hence the
    // double(0.3f) below: both sides must start from the same value to be compared exactly.
    dMass lb, ls, lg;
    dMassSetBoxTotal(&lb, 3.0, 1.0, 2.0, 0.5);
    dMassSetSphereTotal(&ls, 2.0, double(0.3f));
    dMassSetParameters(&lg, 2.0, double(0.1f), double(0.2f), double(0.3f), 1.0, 2.0, 3.0, double(0.1f),
                       double(0.2f), double(0.3f));
    for (const auto& [ours, theirs] :
         {std::pair<const Mass*, const dMass*>{&box, &lb}, {&sphere, &ls}, {&given, &lg}})
    {
        EXPECT_EQ(float(theirs->mass), ours->mass);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(float(theirs->c[i]), ours->c[i]) << i;
        // Twelve entries because the library stores its 3 x 3 inertia as three rows of four. The
        // fourth of each row is padding and is compared as well.
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(float(theirs->I[i]), ours->I[i]) << i;
    }
    World::SetOwnerNamer(nullptr);
}

// A capsule's mass along a direction other than 1, 2 or 3 is a zero record, which a body refuses
// (the library ended the process making it).
TEST(PhysicsWorldTest, ACapsuleMassAlongNoDirectionIsNotMade)
{
    World world;
    Resting box(world, 0.0f);
    test::LogLines log;
    // Values on both sides of the range 1 to 3. Each gives a zero record without ending the
    // process, and SetMass then refuses that record because its mass is not positive.
    for (int32_t direction : {0, 4, -1})
    {
        Mass m;
        m.SetCapsuleTotal(2.0f, direction, 0.1f, 0.5f);
        EXPECT_EQ(0.0f, m.mass) << direction;
        EXPECT_FALSE(box.body.SetMass(m));
    }
    // The direction is part of the text, so the line for 4 is looked for by itself and must appear
    // once.
    EXPECT_EQ(
        1, CountLines(log,
                      "WARNING: Physics: a capsule mass along direction 4 (1, 2 or 3 expected) is not made"));
    Mass good;
    good.SetCapsuleTotal(2.0f, 3, 0.1f, 0.5f);
    EXPECT_NEAR(2.0f, good.mass, 1e-5f);
    box.Touch(world);
    world.Step(0.01f, 0);
    world.ReleaseContactJoints();
    EXPECT_TRUE(std::isfinite(box.body.GetPosition().y));
}

} // namespace
} // namespace Vesk::physics
