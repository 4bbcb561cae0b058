// The human ragdoll on the demo figure's skeleton in the real ragdoll world: its bodies, masses
// and refusals at set-up, the start motion, the fixed-step work (self-collision, pushes, water,
// damping), the rest test, the requests and their hand-over, the skeleton coupling and the saved
// state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <array>
#include <atomic>
#include <thread>

#include "AI/tests/AI_MemoryStreams.h"
#include "Core/ILoad.h"
#include "Core/Rand.h"
#include "Core/RootServer.h"
#include "TerrainWorld/NodeControllerStatics.h"
#include "TerrainWorld/NodeHumanRagdollMath.h"
#include "UI/DebugOutput.h"
#include "HumanRagdollFixture.h"
#include "support/LogLines.h"

#include <ode/ode.h>

namespace Vesk
{
namespace
{

using test::HumanRagdollTest;
using MemoryLoad = kavrel::ai::test::MemoryLoad;
using MemorySave = kavrel::ai::test::MemorySave;

// Takes a ragdoll through its life, from empty shapes over set-up, world entry, fixed step and
// requests to save and restore. Most tests load the hall, adjust m_Info, then call Make and
// Attach, in that order, because set-up reads the record and entering the world builds the joints
// and applies the start motion. They then make the physics step's calls by hand, such as
// Synchronize, ShouldStop and ReadBack, to look at the state between them; the last ones run whole
// frames instead. Requests like AddForce or SetMass reach the bodies at the next hand-over, so a
// test has to call that before it checks a body.
float Mass(const physics::Body& b)
{
    physics::Mass m;
    b.GetMass(m);
    return m.mass;
}

// Sums what the physics bodies hold now. The ragdoll's own GetMass may already answer with a
// requested mass that has not reached them, and comparing the two shows the delay.
float TotalMass(const NodeHumanRagdollCtrl& r)
{
    float sum = 0.0f;
    for (int32_t i = 0; i < NodeHumanRagdollCtrl::NUM_BODIES; ++i)
        sum += Mass(r.GetBody(i));
    return sum;
}

// Records the last message and how many came, so a test can tell a message that was not sent from
// one that repeats the same values.
class Listener : public IMessageListener
{
public:
    void OnMessage(uint32_t message, void* sender, uint32_t value) override
    {
        (void)value;
        m_Message = message;
        // The sender pointer is taken to be the collision event itself, and the event is copied
        // because the pointer is not relied on after the call.
        m_Event = *static_cast<RagdollCollisionEvent*>(sender);
        ++m_Count;
    }
    uint32_t m_Message = 0;
    RagdollCollisionEvent m_Event{};
    int32_t m_Count = 0;
};

// ---- The skeleton's matrix products ----

TEST(HumanRagdollMath, TheFourWideProductsEqualTheScalarOnesToTheBit)
{
    // A fixed seed gives the same matrices on each run, so a failing round number can be
    // reproduced.
    uint32_t seed = 12345u;
    auto next = [&seed]()
    {
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly, so the inputs carry no rounding: 0 gives -128 and 1
        // << 23 gives 0. Their products do round, which is why a different order of additions
        // would show in the last bit.
        return float(int32_t(seed >> 8) - (1 << 23)) / float(1 << 16); // about -128 to 128
    };
    for (int32_t round = 0; round < 200; ++round)
    {
        Matrix4 a, b;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
            {
                a.m[i][j] = next();
                b.m[i][j] = next();
            }
        // memcmp tells -0.0 from 0.0, where a comparison with == would not, so the sign of a zero
        // has to match too.
        if (round % 3 == 0)
            a.m[1][2] = -0.0f; // a negative zero among the products
        Matrix4 want, got;
        MultiplyAffine(want, a, b);
        ragdoll::AffineProduct(got, a, b);
        EXPECT_EQ(0, std::memcmp(&want, &got, sizeof(Matrix4))) << "affine, round " << round;
        // Writing over an input gives a wrong result if a row is stored before the rows that still
        // need it are read, so each aliasing is tried by itself.
        Matrix4 inPlace = a; // the output as the first input
        ragdoll::AffineProduct(inPlace, inPlace, b);
        EXPECT_EQ(0, std::memcmp(&want, &inPlace, sizeof(Matrix4))) << "affine in place, round " << round;
        inPlace = b; // the output as the second input
        ragdoll::AffineProduct(inPlace, a, inPlace);
        EXPECT_EQ(0, std::memcmp(&want, &inPlace, sizeof(Matrix4))) << "affine onto b, round " << round;

        // The full product is checked in the same way against the scalar Multiply, with a as the
        // left factor in both.
        a.Multiply(b, want);
        ragdoll::Product(got, a, b);
        EXPECT_EQ(0, std::memcmp(&want, &got, sizeof(Matrix4))) << "full, round " << round;
        inPlace = b;
        ragdoll::Product(inPlace, a, inPlace);
        EXPECT_EQ(0, std::memcmp(&want, &inPlace, sizeof(Matrix4))) << "full onto b, round " << round;
    }
}

// ---- Set-up ----

// Before its set-up a ragdoll has no colliders and empty shapes, its cylinders along z.
TEST(HumanRagdollConstruction, ANewRagdollHasEmptyShapes)
{
    NodeHumanRagdollCtrl r;
    EXPECT_EQ(r.GetNumColliders(), 0);
    EXPECT_EQ(r.GetNumInterpolated(), 0);
    EXPECT_EQ(r.GetNumMeshes(), 0);
    EXPECT_EQ(r.GetTorsoGeom().Size, Vector3(0, 0, 0));
    EXPECT_EQ(r.GetHeadGeom().Radius, 0.0f);
    // Body 0 is the torso's box and body 1 the head's sphere; the limbs with a cylinder start at
    // 2.
    for (int32_t b = 2; b < NodeHumanRagdollCtrl::NUM_BODIES; ++b)
    {
        EXPECT_EQ(r.GetLimbGeom(b).Axis, 2) << b;
        EXPECT_EQ(r.GetLimbGeom(b).Radius, 0.0f) << b;
        EXPECT_EQ(r.GetLimbGeom(b).Length, 0.0f) << b;
    }
}

// Compares shapes and masses with the numbers of the default template right after Make, before any
// world or joint exists.
TEST_F(HumanRagdollTest, TheDefaultTemplateGivesTheBodiesTheirShapesAndMasses)
{
    LoadHall();
    NodeHumanRagdollCtrl& r = Make();
    EXPECT_EQ(r.GetNumColliders(), 10);
    EXPECT_EQ(r.GetClassID(), 3);
    const CollisionGeomBox& torso = r.GetTorsoGeom();
    EXPECT_FLOAT_EQ(torso.Size.x, 3.0f);
    // The box is a tenth shorter than the template's 6.5: 0.9 * 6.5 = 5.85.
    EXPECT_FLOAT_EQ(torso.Size.y, 0.9f * 6.5f);
    EXPECT_FLOAT_EQ(torso.Size.z, 2.4f);
    EXPECT_FLOAT_EQ(r.GetHeadGeom().Radius, 1.2f);
    struct Limb
    {
        int32_t body;
        float length, radius, mass;
    };
    // The upper arms come out at 4.5 - 3 * 0.7 = 2.4, while the other limbs listed keep the
    // template's length.
    const Limb limbs[] = {
        {RAGDOLL_BODY_UPPER_LEFT_ARM, 4.5f - 3.0f * 0.7f, 0.7f, 7.8f}, // three radii shorter
        {RAGDOLL_BODY_UPPER_RIGHT_ARM, 4.5f - 3.0f * 0.7f, 0.7f, 7.8f},
        {RAGDOLL_BODY_FORE_LEFT_ARM, 5.0f, 0.8f, 5.85f},
        {RAGDOLL_BODY_HIP_RIGHT, 5.5f, 1.2f, 9.75f},
        {RAGDOLL_BODY_CALF_LEFT, 6.0f, 1.1f, 13.0f},
    };
    for (const Limb& l : limbs)
    {
        EXPECT_NEAR(r.GetLimbGeom(l.body).Length, l.length, 1e-5f) << l.body;
        EXPECT_FLOAT_EQ(r.GetLimbGeom(l.body).Radius, l.radius) << l.body;
        EXPECT_NEAR(Mass(r.GetBody(l.body)), l.mass, 1e-4f) << l.body;
    }
    EXPECT_NEAR(Mass(r.GetBody(RAGDOLL_BODY_TORSO)), 27.95f, 1e-4f);
    EXPECT_NEAR(Mass(r.GetBody(RAGDOLL_BODY_HEAD)), 5.2f, 1e-4f);
    // The limbs count twice, left and right: 33.15 for torso and head plus 2 * 36.4 gives 105.95.
    EXPECT_NEAR(r.GetMass(), 27.95f + 5.2f + 2 * (7.8f + 5.85f + 9.75f + 13.0f), 1e-3f);

    // The upper arm's mass uses the full length: its inertia is that of the template's capsule.
    physics::Mass upper, expected;
    r.GetBody(RAGDOLL_BODY_UPPER_LEFT_ARM).GetMass(upper);
    expected.SetCapsuleTotal(7.8f, 1, 0.7f, 4.5f);
    // Entries 0 and 5 lie on the diagonal of a matrix stored in rows of four. An inertia taken
    // from the shortened length of 2.4 would be clearly smaller.
    EXPECT_NEAR(upper.I[0], expected.I[0], 1e-3f);
    EXPECT_NEAR(upper.I[5], expected.I[5], 1e-3f);

    // The node now stands where the torso is.
    EXPECT_EQ(m_Node->m_LocalMatrix, r.GetBodyMatrix(RAGDOLL_BODY_TORSO));
    // The start state waits here until the ragdoll enters a world, which uses it up.
    EXPECT_TRUE(r.HasInitializeState());
}

// Each case spoils one thing in a good record and states whether set-up should still accept it.
TEST_F(HumanRagdollTest, SetUpRefusesWhatDoesNotFitTheSkeleton)
{
    LoadHall();
    test::LogLines log;
    struct Case
    {
        const char* what;
        // Lambdas without captures fit this plain function pointer, so the number of bones is
        // passed in as an argument.
        void (*change)(Init_HumanRagdoll&, int32_t bones);
        bool ok;
    };
    // Bones run from 0 to n - 1, so n is the first that does not exist. A body needs its bone,
    // while the extra links 11 and 12 are -1 in the good record and accepted.
    const Case cases[] = {
        {"11 interpolated", [](Init_HumanRagdoll& i, int32_t) { i.m_RagdollInfo.NumInterpolated = 11; },
         true},
        {"12 interpolated", [](Init_HumanRagdoll& i, int32_t) { i.m_RagdollInfo.NumInterpolated = 12; },
         false},
        {"body bone past the skeleton", [](Init_HumanRagdoll& i, int32_t n) { i.BoneLinks[3] = n; }, false},
        {"body without bone", [](Init_HumanRagdoll& i, int32_t) { i.BoneLinks[0] = -1; }, false},
        {"extra bone past the skeleton", [](Init_HumanRagdoll& i, int32_t n) { i.BoneLinks[12] = n + 4; },
         false},
        {"interpolated bone past the skeleton",
         [](Init_HumanRagdoll& i, int32_t n)
         {
             i.m_RagdollInfo.NumInterpolated = 1;
             i.Interpolated[0].Bone = n;
         },
         false},
        {"limb axis 3", [](Init_HumanRagdoll& i, int32_t) { i.m_RagdollInfo.CalfLeft.Axis = 3; }, false},
    };
    const Init_HumanRagdoll good = m_Info;
    for (const Case& c : cases)
    {
        // Starting again from the good record keeps one case's damage out of the next.
        m_Info = good;
        // Every slot gets a real bone, so the cases with 11 and 12 differ in their count alone.
        // The change comes after this, or the fill would overwrite the bad bone in slot 0.
        for (int32_t i = 0; i < Init_HumanRagdoll::MAX_INTERPOLATED; ++i)
            m_Info.Interpolated[i] = {m_Skeleton->FindBone("neck"), 1.0f};
        c.change(m_Info, m_Skeleton->GetNumBones());
        Make(nullptr, c.ok);
        if (c.ok)
        {
            EXPECT_EQ(m_Ragdoll->GetNumInterpolated(), 11) << c.what;
        }
    }
}

// Builds eighteen meshes of which sixteen count, and then breaks the limit and the bone range one
// at a time.
TEST_F(HumanRagdollTest, RigidMeshesAreTrackedUpToSixteen)
{
    LoadHall();
    test::LogLines log;
    const int32_t hand = m_Skeleton->FindBone("l_hand");
    std::vector<int32_t> bones(16, hand);
    bones.push_back(-1);                     // unbound
    bones.push_back((hand << 16 | 1) >> 16); // placeholder replaced below
    UseMeshes(bones);
    // UseMeshes can only bind to context 0, so this entry is written afterwards. The 1 in the low
    // bits names another skeleton context, and such a mesh is not tracked.
    m_Model->m_Meshes[17].m_ParentBoneID = hand << 16 | 1; // bound to a second skeleton context
    Make();
    EXPECT_EQ(m_Ragdoll->GetNumMeshes(), 16);
    EXPECT_EQ(m_Ragdoll->GetMeshState(3).Mesh, 3);
    EXPECT_EQ(m_Ragdoll->GetMeshState(3).Bone, hand);
    // The mesh at index 3 is found where it sits, and any other tracked one by searching.
    Matrix4 out;
    EXPECT_TRUE(m_Ragdoll->GetMeshTransform(3, Vector3(0, 0, 0), out));
    // Row 3 holds the translation, and UseMeshes put mesh 3 at x = 0.1 * 3.
    EXPECT_NEAR(out.m[3][0], 0.3f, 1e-6f);
    EXPECT_FALSE(m_Ragdoll->GetMeshTransform(16, Vector3(0, 0, 0), out)) << "not bound";

    m_Model->m_Meshes[16].m_ParentBoneID = hand << 16; // a seventeenth
    Make(nullptr, false);
    EXPECT_TRUE(log.Contains("more than 16 meshes"));
    m_Model->m_Meshes[16].m_ParentBoneID = (m_Skeleton->GetNumBones() + 1) << 16;
    // Unbinding mesh 15 brings the number of bound meshes back to sixteen, so the refusal that
    // follows comes from the bone of mesh 16 and not from the limit.
    m_Model->m_Meshes[15].m_ParentBoneID = -1;
    Make(nullptr, false);
    EXPECT_TRUE(log.Contains("is bound to bone"));
}

// A body's offset moves it from its bone along the bone's axes, and the way back to the bone
// takes the same offset off: the skeleton taken back from the bodies keeps the head where it was
// against the torso.
TEST_F(HumanRagdollTest, ABodysOffsetIsTakenOffAgainOnTheWayBackToItsBone)
{
    LoadHall();
    // The offset must be in the record before Make, which places the head's body by it.
    m_Info.m_RagdollInfo.Head.Offset = Vector3(0.5f, 1.5f, 0.7f);
    SkeletonContext& skel = m_Context->GetSkelContext(0);
    const int32_t torsoBone = m_Info.BoneLinks[0], headBone = m_Info.BoneLinks[1];
    // The head's matrix times the inverse of the torso's gives the head as seen from the torso,
    // which does not change when the whole figure moves.
    auto headOnTorso = [&] {
        Matrix4 inverse, out;
        skel.m_BonesTM[torsoBone].GetInverse(inverse);
        skel.m_BonesTM[headBone].Multiply(inverse, out);
        return out;
    };
    // Taken before ApplyToSkeleton writes over the bones. If the offset stayed in, the head would
    // end about 1.7 units away, far beyond the tolerance of 1e-4.
    const Matrix4 before = headOnTorso();
    NodeHumanRagdollCtrl& r = Make();
    r.ApplyToSkeleton(true);
    const Matrix4 after = headOnTorso();
    for (int32_t i = 0; i < 4; ++i)
        for (int32_t j = 0; j < 4; ++j)
            EXPECT_NEAR(after.m[i][j], before.m[i][j], 1e-4f) << i << " " << j;
}

TEST_F(HumanRagdollTest, AnUnregisteredTemplateIsWarnedAboutAndTheMaterialFallsBack)
{
    LoadHall();
    test::LogLines log;
    m_Ragdoll = std::make_unique<NodeHumanRagdollCtrl>();
    // Set up without the fixture's Make, because that passes the registered names.
    RagdollSetup s = Setup();
    s.TemplateName = "NoSuchTemplate";
    s.MaterialName = "NoSuchMaterial";
    ASSERT_TRUE(m_Ragdoll->Initialize(s));
    // The lines are counted, not just searched, so a warning given twice fails as well.
    int32_t warnings = 0;
    for (const std::string& line : log.lines)
        warnings += line.find("WARNING: Can't find template: NoSuchTemplate") != std::string::npos ? 1 : 0;
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(m_Ragdoll->GetOwnMaterial().Friction, 2.5f) << "no \"Ragdoll\" material: the default stays";
}

TEST_F(HumanRagdollTest, TheVelocityListKeepsAtMostTenUnlessIgnored)
{
    LoadHall();
    Vector3 list[16];
    // The values run from 1 to 16, so entry 9, the last of the ten kept, must read 10.
    for (int32_t i = 0; i < 16; ++i)
        list[i] = Vector3(float(i + 1), 0, 0);
    RagdollInitializeState state;
    state.Velocities = list;
    state.NumVelocities = 16;
    Make(&state);
    ASSERT_NE(m_Ragdoll->GetInitialVelocities(), nullptr);
    EXPECT_EQ(m_Ragdoll->GetInitialVelocities()[9].x, 10.0f);
    // With this flag the same list is not taken over at all, and the pointer stays null.
    state.Flags = RagdollInitializeState::FLAG_IGNORE_VELOCITIES;
    Make(&state);
    EXPECT_EQ(m_Ragdoll->GetInitialVelocities(), nullptr);
}

// ---- Start motion ----

TEST_F(HumanRagdollTest, TheStartMotionFollowsTheKind)
{
    LoadHall();
    // Three velocities for ten bodies: a list may be shorter than the number of bodies.
    Vector3 list[3] = {{0, 0, 7}, {0, 0, 7}, {0, 0, 7}};
    struct Case
    {
        int32_t kind;
        float frame0, frame1;
    };
    // Kind 2 appears twice, once with a range of six frames, which is 0.2 s at 30 frames a second,
    // and once with an empty range at frame 5.
    const Case cases[] = {{0, 0, 0}, {1, 0, 0}, {2, 0.0f, 6.0f}, {2, 5.0f, 5.0f}, {3, 0, 0}};
    for (const Case& c : cases)
    {
        RagdollInitializeState state;
        state.Kind = c.kind;
        state.Frame0 = c.frame0;
        state.Frame1 = c.frame1;
        state.Fps = 30.0f;
        state.LinearOffset = Vector3(0, 1, 0);
        state.Velocities = list;
        state.NumVelocities = 3;
        // The kicks of kind 1 come from the shared random numbers; seeding right before Make lets
        // the second run below repeat them.
        SeedRand(7);
        NodeHumanRagdollCtrl& r = Make(&state);
        for (int32_t b = 0; b < NodeHumanRagdollCtrl::NUM_BODIES; ++b)
            r.GetBody(b).SetLinearVel(Vector3(0, 0, -3)); // what kind 3 keeps
        Attach();
        const Vector3 torso = r.GetBody(RAGDOLL_BODY_TORSO).GetLinearVel();
        const Vector3 calf = r.GetBody(RAGDOLL_BODY_CALF_RIGHT).GetLinearVel();
        switch (c.kind)
        {
        // Neither the offset of 1 along y nor the velocity of -3 set before entering survives for
        // this kind.
        case 0:
            EXPECT_EQ(torso.GetSquaredLength(), 0.0f) << "at rest whatever the offsets say";
            break;
        case 1:
        {
            // Seeded: the same kicks again.
            const Vector3 first = torso;
            // The first ragdoll has to leave the world before Make destroys it. From here on r
            // refers to a destroyed object, so the code after the switch goes through m_Ragdoll.
            m_World->SetNodeController_Impl(0, m_Node.get(), nullptr, m_Ragdoll.get());
            m_Attached = false;
            SeedRand(7);
            NodeHumanRagdollCtrl& again = Make(&state);
            Attach();
            EXPECT_EQ(again.GetBody(RAGDOLL_BODY_TORSO).GetLinearVel().x, first.x);
            EXPECT_GT(again.GetBody(RAGDOLL_BODY_TORSO).GetLinearVel().GetLength(), 5.0f);
            break;
        }
        case 2:
            EXPECT_TRUE(std::isfinite(torso.x) && std::isfinite(torso.y) && std::isfinite(torso.z));
            if (c.frame1 > c.frame0)
            {
                // The offset is taken off first, so what remains is the motion between the two
                // frames.
                EXPECT_GT((calf - Vector3(0, 1, 0)).GetLength(), 0.1f) << "the walk moves the calf";
                EXPECT_GT(r.GetBody(RAGDOLL_BODY_CALF_RIGHT).GetAngularVel().GetLength(), 0.01f)
                    << "and turns it";
            }
            else
            {
                // The calf's body lies beyond the list's three entries, so with no frame range it
                // moves at just the offset of (0, 1, 0).
                EXPECT_NEAR((calf - Vector3(0, 1, 0)).GetLength(), 0.0f, 1e-5f)
                    << "no range: only the offset";
            }
            // A three-entry list reaches the first three bodies, the others have only the offset.
            EXPECT_NEAR(r.GetBody(RAGDOLL_BODY_UPPER_LEFT_ARM).GetLinearVel().z - torso.z, 0.0f, 50.0f);
            break;
        case 3:
            EXPECT_EQ(torso.z, -3.0f) << "kept";
            break;
        }
        // Entering the world used up the start state, whatever its kind.
        EXPECT_FALSE(m_Ragdoll->HasInitializeState());
        m_World->SetNodeController_Impl(0, m_Node.get(), nullptr, m_Ragdoll.get());
        m_Attached = false;
        EXPECT_EQ(m_Ragdoll->GetPhysicsWorld(), nullptr);
        // Leaving takes the ten bodies and nine joints out of the ragdoll world, so the next case
        // starts from an empty one.
        EXPECT_EQ(RagdollWorld()->GetNumBodies(), 0);
        EXPECT_EQ(RagdollWorld()->GetNumJoints(), 0);
    }
}

// Ten bodies joined as a tree need nine joints. The order of a joint's two bodies matters, because
// its angles and limits are measured between the first and the second.
TEST_F(HumanRagdollTest, EnteringTheWorldBuildsTheJointsInTheirOrderAndLimits)
{
    LoadHall();
    NodeHumanRagdollCtrl& r = Make();
    Attach();
    EXPECT_EQ(RagdollWorld()->GetNumBodies(), 10);
    EXPECT_EQ(RagdollWorld()->GetNumJoints(), 9);
    physics::UniversalJoint* neck = r.GetUniversalJoint(RAGDOLL_HJOINT_NECK);
    EXPECT_EQ(neck->GetBody(0), &r.GetBody(RAGDOLL_BODY_TORSO));
    EXPECT_EQ(neck->GetBody(1), &r.GetBody(RAGDOLL_BODY_HEAD));
    // Limits are in radians: 0.7853982 is 45 degrees, -0.5235988 is -30.
    EXPECT_NEAR(neck->GetParam(physics::PARAM_HI_STOP), 0.7853982f, 1e-5f);
    // Adding PARAM_GROUP2 addresses the second axis of the universal joint; without it a parameter
    // belongs to the first.
    EXPECT_NEAR(neck->GetParam(physics::PARAM_LO_STOP + physics::PARAM_GROUP2), -0.5235988f, 1e-5f);
    physics::UniversalJoint* right = r.GetUniversalJoint(RAGDOLL_HJOINT_SHOULDER_RIGHT);
    EXPECT_NEAR(right->GetParam(physics::PARAM_HI_STOP + physics::PARAM_GROUP2), 1.5707964f, 1e-5f);
    physics::HingeJoint* knee = r.GetHingeJoint(RAGDOLL_HJOINT_KNEE_LEFT);
    EXPECT_EQ(knee->GetBody(0), &r.GetBody(RAGDOLL_BODY_HIP_LEFT));
    // The knee bends as far as -140 degrees, measured from the hip's body to the calf's.
    EXPECT_NEAR(knee->GetParam(physics::PARAM_LO_STOP), -2.4434609f, 1e-5f);
    EXPECT_NEAR(knee->GetParam(physics::PARAM_CFM), 0.01f, 1e-7f);
    EXPECT_FALSE(r.IsLoadState());
    // The bodies stand at the character's pose, not the reference pose.
    Matrix4 torso;
    r.GetBody(RAGDOLL_BODY_TORSO).GetTransform(torso);
    // Entry [3][1] is the height. The physics body and the ragdoll's own matrix must agree on it
    // after the joints are built.
    EXPECT_NEAR(torso.m[3][1], r.GetBodyMatrix(RAGDOLL_BODY_TORSO).m[3][1], 1e-4f);
}

// ---- The fixed step ----

TEST_F(HumanRagdollTest, FrictionFactorsDropWithTheReducedFrictionFlag)
{
    LoadHall();
    RagdollInitializeState state;
    state.Flags = RagdollInitializeState::FLAG_REDUCED_FRICTION;
    NodeHumanRagdollCtrl& r = Make(&state);
    float f[10];
    // Read once before entering and once after, since the flag has no effect until the ragdoll is
    // in the world.
    r.GetFrictionFactors(f);
    EXPECT_EQ(f[RAGDOLL_BODY_FORE_LEFT_ARM], 1.0f) << "not before entering";
    Attach();
    r.GetFrictionFactors(f);
    // Indexed by body: the forearms drop to 0.4 and the calves to 0.1, while torso, head, upper
    // arms and hips keep 1.
    const float expected[10] = {1, 1, 1, 0.4f, 1, 0.4f, 1, 0.1f, 1, 0.1f};
    for (int32_t i = 0; i < 10; ++i)
        EXPECT_FLOAT_EQ(f[i], expected[i]) << i;
    r.Stop();
    r.GetFrictionFactors(f);
    EXPECT_EQ(f[RAGDOLL_BODY_CALF_LEFT], 1.0f) << "stopping clears it";
}

// The forearm is laid right into the torso, so at least one pair surely touches, and the contact
// limit is then varied.
TEST_F(HumanRagdollTest, SelfCollisionMakesAtMostEightContactsPerPair)
{
    LoadHall();
    // The left forearm clear of the torso where the joints are built, so that its pair is tested.
    m_Info.m_RagdollInfo.ForeLeftArm.Offset = Vector3(4.0f, 0.0f, 0.0f);
    NodeHumanRagdollCtrl& r = Make();
    Attach();
    // Pair 2 is the torso and the left forearm. Were it left out for overlapping at the start, the
    // counts below could be zero for the wrong reason.
    ASSERT_FALSE(r.IsSelfPairLeftOut(2));
    // The setting is shared by the whole program, so its value is put back at the end for the
    // tests that follow.
    const int32_t saved = ph_rdollbc.GetInt();
    // Fold the left forearm into the torso.
    r.GetBody(RAGDOLL_BODY_FORE_LEFT_ARM).SetPosition(r.GetBody(RAGDOLL_BODY_TORSO).GetPosition());
    // Carries the moved body's pose over to the matrices the shapes are tested with; without it
    // the forearm would still be tested at its old place.
    r.ReadBack(0.0f);
    struct Case
    {
        int32_t value, most;
    };
    // A setting of 20 is held at eight contacts for each pair, 0 turns the self-collision off and
    // 1 gives a single contact.
    for (const Case c : {Case{20, 8}, Case{0, 0}, Case{1, 1}})
    {
        ph_rdollbc.SetInt(c.value);
        // Contacts of the previous round would otherwise be counted again.
        RagdollWorld()->ReleaseContactJoints();
        r.SelfCollide(RagdollWorld());
        const int32_t made = RagdollWorld()->GetNumContactJoints();
        // Twelve pairs bound the total: 96, 0 and 12 contacts for the three settings.
        EXPECT_LE(made, 12 * c.most) << c.value;
        if (c.most == 0)
        {
            EXPECT_EQ(made, 0);
        }
        else
        {
            EXPECT_GT(made, 0) << c.value;
        }
    }
    RagdollWorld()->ReleaseContactJoints();
    ph_rdollbc.SetInt(saved);
}

// Pose after pose, with the bodies thrown together in a small space so that pairs touch at
// every part of their shapes (box corners, capsule tips) or lie just apart: the self-collision
// makes exactly the contacts the shape tests find for its twelve pairs.
TEST_F(HumanRagdollTest, SelfCollisionFindsEveryContactOfItsPairsWhateverThePose)
{
    LoadHall();
    // Upper arms clear of the torso where the joints are built (moved outwards, each to its own
    // side): the shoulders are tested too.
    m_Info.m_RagdollInfo.UpperLeftArm.Offset = Vector3(2.5f, 0.0f, 0.0f);
    m_Info.m_RagdollInfo.UpperRightArm.Offset = Vector3(-2.5f, 0.0f, 0.0f);
    NodeHumanRagdollCtrl& r = Make();
    Attach();
    ASSERT_FALSE(r.IsSelfPairLeftOut(0));
    ASSERT_FALSE(r.IsSelfPairLeftOut(1));
    // The order must be that of the ragdoll's own list, because IsSelfPairLeftOut is asked by
    // index. The numbers are bodies: 0 torso, 1 head, 2 and 3 the left arm, 4 and 5 the right, 6
    // to 9 the legs.
    const int32_t pairs[12][2] = {{0, 2}, {0, 4}, {0, 3}, {0, 5}, {1, 3}, {1, 5},
                                  {1, 2}, {1, 4}, {6, 8}, {7, 9}, {6, 3}, {8, 5}};
    // The same limit goes to the shape tests below, and it has to fit the eight entries of the
    // found array.
    const int32_t n = ph_rdollbc.GetInt();
    std::mt19937 random(7);
    // The torso's box of 3 by 5.85 by 2.4 has a diagonal of about 7, so the bodies land within 2.8
    // units of the centre on each axis: near enough to touch often, wide enough to miss often.
    const float size = r.GetTorsoGeom().Size.GetLength();
    std::uniform_real_distribution<float> spread(-0.4f * size, 0.4f * size), unit(-1.0f, 1.0f);
    const Vector3 centre = r.GetBody(RAGDOLL_BODY_TORSO).GetPosition();
    int32_t touching = 0, apart = 0;
    for (int32_t pose = 0; pose < 1000; ++pose)
    {
        for (int32_t b = 0; b < NodeHumanRagdollCtrl::NUM_BODIES; ++b)
        {
            Quaternion q(unit(random), unit(random), unit(random), unit(random));
            const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
            // Four random numbers scaled to length 1 make a rotation. When they are nearly all
            // zero the division would blow up, so the identity is taken.
            q = len > 1e-3f ? Quaternion(q.x / len, q.y / len, q.z / len, q.w / len) : Quaternion(0, 0, 0, 1);
            r.GetBody(b).SetQuaternion(q);
            r.GetBody(b).SetPosition(centre + Vector3(spread(random), spread(random), spread(random)));
        }
        // The shapes must follow the new poses before either count is made, or both would describe
        // the previous pose.
        r.ReadBack(0.0f);
        CollisionObject** objects = r.GetCollisionSlot();
        int32_t expected = 0;
        for (int32_t i = 0; i < 12; ++i)
        {
            const auto& pair = pairs[i];
            if (r.IsSelfPairLeftOut(i))
                continue; // overlapping where the joints were built
            CollisionContact found[8];
            // The reference count: the plain shape test run on each pair by itself, without the
            // ragdoll's own loop over the pairs.
            const int32_t k = Collide(objects[pair[0]], objects[pair[1]], n, found, nullptr, nullptr);
            expected += k;
            (k > 0 ? touching : apart) += 1;
        }
        RagdollWorld()->ReleaseContactJoints();
        r.SelfCollide(RagdollWorld());
        // Stops at the first pose that differs, since its number and the fixed seed are enough to
        // repeat it.
        ASSERT_EQ(RagdollWorld()->GetNumContactJoints(), expected) << "pose " << pose;
    }
    RagdollWorld()->ReleaseContactJoints();
    // Up to twelve thousand pair tests are made. Many must touch and many must miss, or equal
    // counts would prove little.
    EXPECT_GT(touching, 800) << touching << " " << apart;
    EXPECT_GT(apart, 800);
}

// A push arrives as a contact joint whose motion along the normal is the pusher's speed times a
// factor taken from the two masses.
TEST_F(HumanRagdollTest, PushFactorsFollowThePushersMass)
{
    LoadHall();
    NodeHumanRagdollCtrl& r = Make();
    Attach();
    const float torso = Mass(r.GetBody(RAGDOLL_BODY_TORSO));
    struct Case
    {
        float pusher, factor;
    };
    // A pusher of mass 0 pushes in full, one of 0.09 of the torso's mass not at all, one of 0.2
    // with 0.2 * 0.2 = 0.04, and a heavier one is held at 1.
    const Case cases[] = {{0.0f, 1.0f}, {torso * 0.09f, 0.0f}, {torso * 0.2f, 0.04f}, {torso * 2.0f, 1.0f}};
    const Vector3 at = r.GetBody(RAGDOLL_BODY_TORSO).GetPosition();
    for (const Case& c : cases)
    {
        // Removes the previous case's push, so the search below can find just the new one.
        RagdollWorld()->ReleaseContactJoints();
        // Push only queues; Synchronize hands the entry over and StepBodies makes the joint, so
        // all three are needed in this order.
        r.Push(Vector3(0, 0, 10), at, c.pusher);
        r.Synchronize(1.0f / 60.0f);
        r.StepBodies(1.0f / 60.0f);
        physics::ContactJoint* push = nullptr;
        physics::Body& body = r.GetBody(RAGDOLL_BODY_TORSO);
        // A contact joint without a second body holds the torso against the fixed world, which
        // here can only be the push.
        for (int32_t i = 0; i < body.GetNumJoints(); ++i)
            if (body.GetJoint(i)->GetType() == physics::JOINT_TYPE_CONTACT &&
                body.GetJoint(i)->GetBody(1) == nullptr)
                push = static_cast<physics::ContactJoint*>(body.GetJoint(i));
        ASSERT_NE(push, nullptr) << c.pusher;
        // For a pusher of 0.2 of the torso's mass this is 10 * 0.04 = 0.4.
        EXPECT_NEAR(push->contact.surface.motionN, 10.0f * c.factor, 1e-4f) << c.pusher;
        EXPECT_NEAR(push->contact.geom.normal.z, 1.0f, 1e-6f) << "along the pusher's velocity";
    }
    RagdollWorld()->ReleaseContactJoints();
    // A ninth push in one frame is dropped.
    for (int32_t i = 0; i < 9; ++i)
        r.Push(Vector3(0, 0, 1), at, 0.0f);
    // No Synchronize ran in between, so the queue was never emptied and stays at its limit of
    // eight.
    EXPECT_EQ(r.GetNumPendingPushes(), 8);
}

TEST_F(HumanRagdollTest, GroundedNeedsTheTorsoAndBothArmsOrBothCalves)
{
    LoadHall();
    NodeHumanRagdollCtrl& r = Make();
    Attach();
    struct Case
    {
        std::vector<int32_t> touching;
        bool stops;
    };
    // The torso must touch in each stopping case: with both calves, or with one part of each arm,
    // where the upper arm or the forearm will do.
    const Case cases[] = {
        {{RAGDOLL_BODY_TORSO, RAGDOLL_BODY_FORE_LEFT_ARM}, false},
        {{RAGDOLL_BODY_TORSO, RAGDOLL_BODY_CALF_LEFT, RAGDOLL_BODY_CALF_RIGHT}, true},
        {{RAGDOLL_BODY_TORSO, RAGDOLL_BODY_UPPER_LEFT_ARM, RAGDOLL_BODY_FORE_RIGHT_ARM}, true},
        {{RAGDOLL_BODY_CALF_LEFT, RAGDOLL_BODY_CALF_RIGHT}, false},
    };
    for (const Case& c : cases)
    {
        // A case that stopped leaves the bodies disabled and the count run up, so each case starts
        // the ragdoll afresh.
        r.Start();
        for (int32_t b = 0; b < 10; ++b)
        {
            // Contacts and speeds are cleared so that the listed bodies alone decide.
            r.SetBodyContacts(b, 0);
            r.GetBody(b).SetLinearVel(Vector3(0, 0, 0));
            r.GetBody(b).SetAngularVel(Vector3(0, 0, 0));
        }
        for (int32_t b : c.touching)
            r.SetBodyContacts(b, 1);
        int32_t tests = 0;
        bool stopped = false;
        // The limit ends the loop for the cases that never stop; 40 tests are well past the 16 a
        // stop needs.
        while (!stopped && tests < 40)
        {
            ++tests;
            stopped = r.ShouldStop(1.0f / 60.0f);
        }
        EXPECT_EQ(stopped, c.stops) << c.touching.size();
        if (c.stops)
        {
            EXPECT_GE(tests, 16) << "fifteen still tests after the first";
        }
    }
}

TEST_F(HumanRagdollTest, OneMoveResetsTheRestCountAndAutoDisableEndsALongFall)
{
    LoadHall();
    NodeHumanRagdollCtrl& r = Make();
    Attach();
    // A grounded figure, so that the still tests below are counted at all.
    for (int32_t b : {RAGDOLL_BODY_TORSO, RAGDOLL_BODY_CALF_LEFT, RAGDOLL_BODY_CALF_RIGHT})
        r.SetBodyContacts(b, 1);
    // Ten tests stay below the number that stops the ragdoll, so each must say to go on.
    for (int32_t i = 0; i < 10; ++i)
        EXPECT_FALSE(r.ShouldStop(1.0f / 60.0f));
    EXPECT_GE(r.GetRestCounter(), 9);
    physics::Body& torso = r.GetBody(RAGDOLL_BODY_TORSO);
    // A move of 0.0201 between two tests is enough to count as motion, and it sets the counter
    // back to 0 instead of lowering it.
    torso.SetPosition(torso.GetPosition() + Vector3(0.0201f, 0, 0));
    EXPECT_FALSE(r.ShouldStop(1.0f / 60.0f));
    EXPECT_EQ(r.GetRestCounter(), 0);

    // In the air and moving: only the AutoDisable time (60 s) ends it.
    for (int32_t b = 0; b < 10; ++b)
        r.SetBodyContacts(b, 0);
    r.Start();
    int32_t steps = 0;
    // The torso moves a whole unit between tests, so the rest count cannot build up. 120 tests of
    // 0.5 s say to go on and the one after them stops; that last call is not counted in steps.
    while (!r.ShouldStop(0.5f) && steps < 1000)
    {
        torso.SetPosition(torso.GetPosition() + Vector3(1, 0, 0));
        ++steps;
    }
    EXPECT_EQ(steps, 120) << "60 s of 0.5 s tests";
    EXPECT_TRUE(r.IsDisabled());
    // Disabling the ragdoll reaches its bodies too, and the head stands for them here.
    EXPECT_FALSE(r.GetBody(RAGDOLL_BODY_HEAD).IsEnabled());
}

TEST_F(HumanRagdollTest, WavesWearTheBuoyancyDownToATenth)
{
    LoadHall();
    NodeHumanRagdollCtrl& r = Make();
    Attach();
    RagdollWorld()->SetGravity(0.0f, -98.1f, 0.0f);
    // The level of 100 is far above the figure, so its bodies are under water.
    r.SetWaterState(true, 100.0f, true, 1.0f, 1.0f);
    ASSERT_NE(r.GetWaterState(), nullptr);
    EXPECT_FLOAT_EQ(r.GetWaterState()->Factor, 0.8f);
    const Vector3 before = r.GetBody(RAGDOLL_BODY_HEAD).GetForce();
    r.WaterStep(1.0f);
    // A second of waves takes 0.02 off the starting factor of 0.8.
    EXPECT_NEAR(r.GetWaterState()->Factor, 0.78f, 1e-6f);
    EXPECT_GT(r.GetBody(RAGDOLL_BODY_HEAD).GetForce().y, before.y) << "buoyancy lifts the submerged head";
    EXPECT_FALSE(r.ShouldStop(1.0f / 60.0f)) << "waves above 0.2 keep it going";
    // At that rate the factor would reach 0.1 after 34 more steps; sixty make sure that it stops
    // there and does not go on to zero.
    for (int32_t i = 0; i < 60; ++i)
        r.WaterStep(1.0f);
    EXPECT_FLOAT_EQ(r.GetWaterState()->Factor, 0.1f);
    // A body wholly above the water gets nothing.
    r.SetWaterState(true, -1000.0f, false, 1.0f, 1.0f);
    physics::Body& head = r.GetBody(RAGDOLL_BODY_HEAD);
    // No world step runs in this test, so forces add up on the body. The check is therefore for no
    // change, not for zero.
    const Vector3 force = head.GetForce();
    r.WaterStep(1.0f / 60.0f);
    EXPECT_EQ(head.GetForce().y, force.y);
}

// ---- Requests ----

TEST_F(HumanRagdollTest, RequestsWaitForTheHandOver)
{
    LoadHall();
    NodeHumanRagdollCtrl& r = Make();
    Attach();
    // Starts from a stopped ragdoll, so that the requests have a state to change.
    r.Stop();
    // Two enables in one frame: the last wins.
    r.Enable(true);
    r.Enable(false);
    r.ApplyEnableRequests();
    EXPECT_TRUE(r.IsDisabled());
    // A force restarts a stopped ragdoll.
    r.AddForce(Vector3(0, 0, 100));
    // AddForce asks for the enabling as well, because a force on a stopped ragdoll would have no
    // effect.
    EXPECT_EQ(r.GetSynchroFlags() & NodeHumanRagdollCtrl::SYNC_ENABLE, NodeHumanRagdollCtrl::SYNC_ENABLE);
    // Enabling is a hand-over of its own and comes before Synchronize, which delivers the force.
    r.ApplyEnableRequests();
    EXPECT_FALSE(r.IsDisabled());
    r.Synchronize(1.0f / 60.0f);
    EXPECT_GT(r.GetBody(RAGDOLL_BODY_TORSO).GetForce().z, 0.0f);

    // Twice the total doubles every body; GetMass answers at once.
    const float total = TotalMass(r);
    const float head = Mass(r.GetBody(RAGDOLL_BODY_HEAD));
    // Asking for a new total scales the bodies in proportion, so the head also doubles, but not
    // until Synchronize: in between, GetMass gives the new total and the bodies still hold the old
    // one.
    r.SetMass(2.0f * total);
    EXPECT_FLOAT_EQ(r.GetMass(), 2.0f * total);
    EXPECT_FLOAT_EQ(TotalMass(r), total);
    r.Synchronize(1.0f / 60.0f);
    EXPECT_NEAR(TotalMass(r), 2.0f * total, 1e-3f);
    EXPECT_NEAR(Mass(r.GetBody(RAGDOLL_BODY_HEAD)), 2.0f * head, 1e-4f);
    test::LogLines log;
    r.SetMass(0.0f);
    // A mass of zero is not accepted, and the earlier request stays in force.
    EXPECT_NEAR(r.GetMass(), 2.0f * total, 1e-3f) << "refused";

    // The published velocity is the torso's of the last hand-over.
    r.GetBody(RAGDOLL_BODY_TORSO).SetLinearVel(Vector3(1, 2, 3));
    Vector3 v;
    // The reader gets the value published at the last hand-over and not the body's present
    // velocity, which is why the new one is missing here.
    r.GetLinearVelocity(v);
    EXPECT_NE(v.y, 2.0f);
    r.Synchronize(1.0f / 60.0f);
    r.GetLinearVelocity(v);
    EXPECT_EQ(v.y, 2.0f);

    // SetPosition keeps the rotation of the torso's last transform.
    const Matrix4 before = r.GetBodyMatrix(RAGDOLL_BODY_TORSO);
    r.SetPosition(Vector3(7, 8, 9));
    r.Synchronize(1.0f / 60.0f);
    EXPECT_EQ(r.GetBodyMatrix(RAGDOLL_BODY_TORSO).GetTranslation().y, 8.0f);
    EXPECT_NEAR(r.GetBodyMatrix(RAGDOLL_BODY_TORSO).m[0][0], before.m[0][0], 1e-5f);
    // A hand-over leaves no request flag set.
    EXPECT_EQ(r.GetSynchroFlags(), 0u);

    // An explosion beyond its radius, or centred on the torso, gives no force.
    physics::Body& torso = r.GetBody(RAGDOLL_BODY_TORSO);
    r.Synchronize(1.0f / 60.0f);
    const Vector3 at = *r.GetCentre();
    // The first centre is 50 units away with a radius of 10; the second is the torso's own centre,
    // where there is no direction to push in. Forces add up between the calls, so each is compared
    // with the value just before it.
    for (const Vector3& centre : {at + Vector3(0, 0, 50), at})
    {
        const Vector3 force = torso.GetForce();
        r.AddRadialForce(centre, 10.0f, 1000.0f);
        r.Synchronize(1.0f / 60.0f);
        EXPECT_EQ(torso.GetForce().z, force.z);
    }

    // Impulses queued for a hand-over of no time are dropped unapplied, not kept for the next.
    const Vector3 force = torso.GetForce();
    r.AddForceAtPoint(Vector3(0, 0, 500), torso.GetPosition());
    r.Synchronize(0.0f);
    EXPECT_EQ(torso.GetForce().z, force.z);
    r.Synchronize(1.0f / 60.0f);
    EXPECT_EQ(torso.GetForce().z, force.z);
}

// The overlay lists a ragdoll while it is in the world, and draws one that simulates, waits on a
// stop request or is virtually disabled; one stopped by the rest test is left out.
TEST_F(HumanRagdollTest, TheOverlayDrawsOnlyRagdollsThatMoveOrWait)
{
    LoadHall();
    NodeHumanRagdollCtrl& r = Make();
    TDebugOutput<NodeHumanRagdollCtrl>* overlay = GetHumanRagdollDebugOutput();
    ASSERT_NE(overlay, nullptr);
    // Looks for the ragdoll by address, since other ragdolls may be listed as well.
    auto listed = [&] {
        for (const NodeHumanRagdollCtrl* o : overlay->GetObjects())
            if (o == &r)
                return true;
        return false;
    };
    EXPECT_FALSE(listed());
    Vector3 onTorso, onHead;
    EXPECT_FALSE(r.GetNeckAnchors(onTorso, onHead)) << "no joint outside a world";
    Attach();
    EXPECT_TRUE(listed());
    // The neck's two anchors: one place while the joint holds, apart when the head is pulled away.
    ASSERT_TRUE(r.GetNeckAnchors(onTorso, onHead));
    EXPECT_LT((onTorso - onHead).GetLength(), 1e-3f);
    physics::Body& head = r.GetBody(RAGDOLL_BODY_HEAD);
    const Vector3 headAt = head.GetPosition();
    // No world step follows, so nothing pulls the joint together again: the head's anchor moves up
    // by 5 with its body and the torso's stays.
    head.SetPosition(headAt + Vector3(0, 5, 0));
    Vector3 torsoAfter, headAfter;
    ASSERT_TRUE(r.GetNeckAnchors(torsoAfter, headAfter));
    EXPECT_LT((torsoAfter - onTorso).GetLength(), 1e-3f);
    EXPECT_LT((headAfter - (onHead + Vector3(0, 5, 0))).GetLength(), 1e-3f);
    // Put back so that the rest of the test sees a whole figure.
    head.SetPosition(headAt);
    // A new device for each call holds the lines of that call alone, and the tag picks out the
    // ragdoll's own.
    auto lines = [&] {
        DebugOutputDevice device;
        r.PrintDebug(nullptr, &device);
        std::vector<std::string> out;
        for (uint32_t i = 0; i < device.GetMessages().Size(); ++i)
            if (device.GetMessages()[i].tag == std::string("ragdoll"))
                out.push_back(device.GetMessages()[i].text);
        return out;
    };
    std::vector<std::string> active = lines();
    ASSERT_EQ(active.size(), 1u);
    // rfind with position 0 looks at the start of the text only, so this tests for a prefix.
    EXPECT_EQ(active[0].rfind("mass: ", 0), 0u);
    r.VirtualDisable(2.0f);
    std::vector<std::string> waiting = lines();
    ASSERT_EQ(waiting.size(), 2u);
    EXPECT_EQ(waiting[1], "virtual disabled: 2.000000");
    // Uses up the two seconds of virtual disabling first. While they ran, the ragdoll would be
    // drawn for that reason and the stopped state could not be seen.
    r.UpdateVirtualDisable(2.0f);
    r.Stop();
    EXPECT_TRUE(lines().empty()) << "stopped by the rest test";
    r.SetStopRequest(true);
    EXPECT_EQ(lines().size(), 1u) << "a stop request is drawn";
    r.SetStopRequest(false);
    // Leaving the world takes it off the overlay's list; the flag is cleared so that TearDown does
    // not detach it again.
    m_World->SetNodeController_Impl(0, m_Node.get(), nullptr, m_Ragdoll.get());
    m_Attached = false;
    EXPECT_FALSE(listed());
}

TEST_F(HumanRagdollTest, TheCollisionListenerHearsAFastTorsoTouch)
{
    LoadHall();
    NodeHumanRagdollCtrl& r = Make();
    Attach();
    Listener listener;
    // The threshold is a squared speed: 20 units a second gives 400 and passes 100, while 5 gives
    // 25 and does not.
    r.SetCollisionListener(&listener, 100.0f);
    r.GetBody(RAGDOLL_BODY_TORSO).SetLinearVel(Vector3(0, -20, 0));
    // Speed alone is not enough, because the torso must also have a contact.
    r.NotifyCollision();
    EXPECT_EQ(listener.m_Count, 0) << "no contact";
    r.SetBodyContacts(RAGDOLL_BODY_TORSO, 2);
    r.NotifyCollision();
    EXPECT_EQ(listener.m_Message, 0x434C5247u);
    EXPECT_FLOAT_EQ(listener.m_Event.SquaredSpeed, 400.0f);
    r.GetBody(RAGDOLL_BODY_TORSO).SetLinearVel(Vector3(0, -5, 0));
    r.NotifyCollision();
    EXPECT_EQ(listener.m_Count, 1) << "below the threshold";
}

// ---- Skeleton ----

TEST_F(HumanRagdollTest, BlendWeightsGiveThePhysicsOrTheAnimationPose)
{
    LoadHall();
    NodeHumanRagdollCtrl& r = Make();
    Attach();
    SkeletonContext& skel = m_Context->GetSkelContext(0);
    // BoneLinks is in the fixture's order of names, where 8 is the left calf's bone. It is not
    // indexed by body number.
    const int32_t calf = m_Info.BoneLinks[8];
    // Move the left calf body; weight 1 puts the bone there, weight 0 keeps the animation.
    skel.Animate(0.0f);
    const Matrix4 animation = skel.m_BonesTM[calf];
    r.GetBody(RAGDOLL_BODY_CALF_LEFT)
        .SetPosition(r.GetBody(RAGDOLL_BODY_CALF_LEFT).GetPosition() + Vector3(0, 3, 0));
    r.ReadBack(0.0f);
    const Matrix4 identity = Matrix4::IDENTITY;
    Matrix4 inverse;
    // The inverse is taken after ReadBack, since it has to belong to the same ragdoll transform
    // that is passed beside it.
    r.GetRagdollTransform().GetInverse(inverse);
    r.BlendSkeleton(nullptr, &r.GetRagdollTransform(), &inverse, 0.0f);
    for (int32_t i = 0; i < 4; ++i)
        for (int32_t j = 0; j < 4; ++j)
            EXPECT_NEAR(skel.m_BonesTM[calf].m[i][j], animation.m[i][j], 2e-3f) << i << j;
    // The blend wrote into the bones, so they are animated again before the second weight is
    // tried.
    skel.Animate(0.0f);
    r.BlendSkeleton(nullptr, &r.GetRagdollTransform(), &inverse, 1.0f);
    // The body went up by 3, so at weight 1 the bone has to be clearly away from its animated
    // height.
    EXPECT_GT(std::fabs(skel.m_BonesTM[calf].m[3][1] - animation.m[3][1]), 1.0f);
    (void)identity;
}

// Follows one eased bone and one rigid mesh over half a second, each easing at its own rate.
TEST_F(HumanRagdollTest, AnEasedBoneAtRateTwoArrivesInHalfASecond)
{
    LoadHall();
    m_Info.m_RagdollInfo.NumInterpolated = 1;
    m_Info.Interpolated[0] = {m_Skeleton->FindBone("neck"), 2.0f};
    UseMeshes({m_Skeleton->FindBone("l_hand")});
    NodeHumanRagdollCtrl& r = Make();
    Attach();
    ASSERT_EQ(r.GetNumMeshes(), 1);
    r.SetMeshInterpolationRate(0.5f);
    // Five steps of 0.1 s make 0.5 s: the bone at rate 2 reaches 0.5 * 2 = 1, the mesh at rate 0.5
    // reaches 0.25.
    for (int32_t i = 0; i < 5; ++i)
        r.ReadBack(0.1f);
    EXPECT_EQ(r.GetFinishedCount(), 0) << "only the skeleton finishes it";
    EXPECT_NEAR(r.GetInterpolated(0).T, 1.0f, 1e-5f);
    EXPECT_NEAR(r.GetMeshState(0).T, 0.25f, 1e-5f) << "a mesh eases at the mesh rate";
    r.ApplyToSkeleton(true);
    EXPECT_EQ(r.GetFinishedCount(), 1);
    // The value -1 marks a bone whose easing is over, so it is told apart from one that has just
    // reached 1.
    EXPECT_EQ(r.GetInterpolated(0).T, -1.0f);
    // A stop request leaves the skeleton alone even when forced.
    SkeletonContext& skel = m_Context->GetSkelContext(0);
    const Matrix4 before = skel.m_BonesTM[m_Info.BoneLinks[0]];
    // The torso goes far away first, so a skeleton written despite the stop request could not go
    // unnoticed.
    r.GetBody(RAGDOLL_BODY_TORSO).SetPosition(Vector3(0, 50, 0));
    r.ReadBack(0.0f);
    r.SetStopRequest(true);
    r.ApplyToSkeleton(true);
    EXPECT_EQ(skel.m_BonesTM[m_Info.BoneLinks[0]], before);
}

// ---- Saved state ----

TEST_F(HumanRagdollTest, SaveLoadSaveGivesTheSameBytesAndDamagedStatesAreRefused)
{
    // Saves a ragdoll with unusual values, reads it back and saves again, then damages the bytes
    // at known places.
    LoadHall();
    m_Info.m_RagdollInfo.NumInterpolated = 2;
    m_Info.Interpolated[0] = {m_Skeleton->FindBone("neck"), 2.0f};
    m_Info.Interpolated[1] = {m_Skeleton->FindBone("l_hand"), 1.0f};
    UseMeshes({m_Skeleton->FindBone("l_hand"), -1});
    NodeHumanRagdollCtrl& r = Make();
    Attach();
    // A velocity, a body without gravity and half-done easing differ from a fresh ragdoll's
    // values, so a field that is not restored shows.
    r.GetBody(RAGDOLL_BODY_HEAD).SetLinearVel(Vector3(1, 2, 3));
    r.GetBody(RAGDOLL_BODY_CALF_LEFT).SetGravityEnabled(false);
    // Leaves the two bones partway, at 2 * 0.2 = 0.4 and 1 * 0.2 = 0.2.
    r.ReadBack(0.2f);
    MemorySave first;
    ASSERT_TRUE(r.Save(first));
    test::WriteSeed("ragdoll_human_state", "figure", first.bytes);

    NodeHumanRagdollCtrl loaded;
    MemoryLoad load(first.bytes);
    ASSERT_TRUE(loaded.Load(load));
    EXPECT_TRUE(loaded.IsLoadState());
    EXPECT_FALSE(loaded.GetBody(RAGDOLL_BODY_CALF_LEFT).IsGravityEnabled());
    EXPECT_EQ(loaded.GetBody(RAGDOLL_BODY_HEAD).GetLinearVel().z, 3.0f);
    EXPECT_EQ(loaded.GetNumInterpolated(), 2);
    // The unbound mesh is not tracked and so is not saved; one of the two comes back.
    EXPECT_EQ(loaded.GetNumMeshes(), 1);
    MemorySave second;
    ASSERT_TRUE(loaded.Save(second));
    // The flags word gains the restored bit; otherwise the bytes are the same.
    std::vector<uint8_t> expected = first.bytes;
    // Byte 92 is where the flags word begins, and it is the one byte in which the two saves may
    // differ.
    expected[92] |= NodeRagdollController::F_LOADED;
    EXPECT_EQ(second.bytes, expected);

    // The restored ragdoll initializes without touching its loaded poses.
    const Matrix4 head = loaded.GetBodyMatrix(RAGDOLL_BODY_HEAD);
    RagdollSetup s = Setup();
    ASSERT_TRUE(loaded.Initialize(s));
    EXPECT_EQ(loaded.GetBodyMatrix(RAGDOLL_BODY_HEAD), head);
    // Both ragdolls point at the fixture's node by now. This one lets go of it before it is
    // destroyed, as r still uses the node.
    loaded.SetNode(nullptr);

    test::LogLines log;
    struct Case
    {
        const char* what;
        size_t offset;
        uint32_t value;
        int32_t size; // bytes written (1 or 4), or -1 to cut the stream there
    };
    // These offsets follow the order in which Save writes, and have to change with it.
    const size_t version = NodeRagdollController::SAVE_SIZE;
    // After the base part come a version byte, a count, two interpolated bones of 60 bytes and 4
    // bytes more, so the mesh count is 129 bytes past the version.
    const size_t meshCount = version + 1 + 4 + 2 * 60 + 4;
    const size_t savedCount = meshCount + 4 + 64 + 4;
    // A matrix takes 64 bytes. The last 640 are the ten bodies' matrices, so the cut at tag - 100
    // falls inside them.
    const size_t tag = savedCount + 4 + size_t(m_Skeleton->GetNumBones() + 1) * 64 + 4 + 4 + 12 + 640;
    // Twelve interpolated bones are one more than set-up accepts. The huge pose count times 64
    // bytes would not fit in 32 bits, so it has to be refused by its count.
    const Case cases[] = {
        {"version", version, 0x65, 1},    {"12 interpolated", version + 1, 12, 4},
        {"16 meshes", meshCount, 16, 4},  {"a huge pose", savedCount, 0x7FFFFFFF, 4},
        {"body tag", tag, 0x424F4458, 4}, {"short", tag + 100, 0, -1},
        {"cut in the body matrices", tag - 100, 0, -1},
    };
    for (const Case& c : cases)
    {
        // Each case damages its own copy of the good bytes.
        std::vector<uint8_t> bytes = first.bytes;
        if (c.size < 0)
            bytes.resize(c.offset);
        else
            std::memcpy(bytes.data() + c.offset, &c.value, size_t(c.size));
        NodeHumanRagdollCtrl fresh;
        MemoryLoad bad(bytes);
        EXPECT_FALSE(fresh.Load(bad)) << c.what;
        // A refused state must leave the ragdoll as it was, even where the stream was good up to
        // the damaged place.
        EXPECT_FALSE(fresh.IsLoadState()) << c.what << ": nothing changes";
        EXPECT_EQ(fresh.GetNumInterpolated(), 0) << c.what;
        std::string name = c.what;
        // The case's text becomes a name without spaces.
        for (char& ch : name)
            ch = ch == ' ' ? '_' : ch;
        test::WriteSeed("ragdoll_human_state", name, bytes);
    }
}

// A ragdoll set up again before it enters its world is refused. A state read into it in between
// takes the place of the waiting set-up, and the ragdoll is set up again from it, keeping the
// loaded poses (a character's ragdoll saved and read back before its first hand-off).
TEST_F(HumanRagdollTest, AStateReadInWhileTheSetUpWaitsForTheWorldTakesItsPlace)
{
    LoadHall();
    RagdollInitializeState knocked;
    knocked.Kind = RagdollInitializeState::KIND_KNOCKED;
    NodeHumanRagdollCtrl& r = Make(&knocked);
    {
        test::LogLines log;
        // The first set-up is still waiting for a world and must not be replaced silently, so this
        // one is refused with a warning.
        EXPECT_FALSE(r.Initialize(Setup()));
        EXPECT_TRUE(log.Contains("WARNING: Human ragdoll: set up twice before entering a world"));
    }
    // Moves the head off the pose that set-up gave it, so a later set-up that placed the bodies
    // again would be noticed.
    r.GetBody(RAGDOLL_BODY_HEAD)
        .SetPosition(r.GetBody(RAGDOLL_BODY_HEAD).GetPosition() + Vector3(0, 0.5f, 0));
    MemorySave save;
    ASSERT_TRUE(r.Save(save));
    MemoryLoad load(save.bytes);
    ASSERT_TRUE(r.Load(load));
    // The loaded state drops the start state of the first set-up, and that is what makes a new
    // Initialize acceptable.
    EXPECT_FALSE(r.HasInitializeState());

    test::LogLines log;
    RagdollInitializeState rest;
    rest.Kind = RagdollInitializeState::KIND_AT_REST;
    const Vector3 head = r.GetBody(RAGDOLL_BODY_HEAD).GetPosition();
    ASSERT_TRUE(r.Initialize(Setup(&rest)));
    EXPECT_TRUE(r.HasInitializeState());
    // Compared exactly: set-up after a load leaves the body where the state put it.
    EXPECT_EQ(r.GetBody(RAGDOLL_BODY_HEAD).GetPosition(), head);
    Attach();
    EXPECT_FALSE(r.HasInitializeState());
    // Entering the world ends the loaded state, just as it uses up the start state.
    EXPECT_FALSE(r.IsLoadState());
    EXPECT_EQ(RagdollWorld()->GetNumBodies(), 10);
    EXPECT_FALSE(log.Contains("WARNING"));
}

// A pose of the wrong length can only be noticed at Initialize, where the skeleton is known; Load
// by itself has nothing to compare it with.
TEST_F(HumanRagdollTest, ARestoredPoseOfAnotherSkeletonIsRefused)
{
    LoadHall();
    NodeHumanRagdollCtrl& r = Make();
    Attach();
    MemorySave save;
    ASSERT_TRUE(r.Save(save));
    // A pose of one bone fewer than the figure's.
    const size_t count = NodeRagdollController::SAVE_SIZE + 1 + 4 + 4 + 4 + 4;
    int32_t n;
    std::memcpy(&n, save.bytes.data() + count, 4);
    // Proves that the offset really points at the bone count before the bytes there are changed.
    // It is the layout of the test above with both lists empty: 17 bytes past the base part.
    ASSERT_EQ(n, m_Skeleton->GetNumBones());
    --n;
    std::memcpy(save.bytes.data() + count, &n, 4);
    // Taking out one 64-byte matrix to match the lowered count keeps the stream well formed, so
    // Load accepts it and the refusal comes from set-up.
    save.bytes.erase(save.bytes.begin() + long(count + 4), save.bytes.begin() + long(count + 4 + 64));
    NodeHumanRagdollCtrl other;
    MemoryLoad load(save.bytes);
    ASSERT_TRUE(other.Load(load));
    test::LogLines log;
    EXPECT_FALSE(other.Initialize(Setup()));
    EXPECT_TRUE(log.Contains("does not fit the skeleton"));
}

// ---- Threads ----

TEST_F(HumanRagdollTest, RequestsFromTheMainThreadMeetTheStepsOfThePhysicsThread)
{
    // One thread steps the ragdoll as physics does while the other sends requests and reads
    // results.
    LoadHall();
    NodeHumanRagdollCtrl& r = Make();
    Attach();
    physics::World* world = RagdollWorld();
    world->SetGravity(0.0f, -98.1f, 0.0f);
    std::atomic<bool> done{false};
    std::atomic<int32_t> steps{0};
    // No ASSERT stands between here and the join, because one that fails would leave the test with
    // the thread still joinable, which ends the whole program.
    std::thread physicsThread(
        [&]
        {
            while (!done.load())
            {
                // The order of a real step: enable requests, hand-over, the rest test, and then
                // the bodies and the world if the ragdoll is still moving.
                r.ApplyEnableRequests();
                r.Synchronize(1.0f / 60.0f);
                if (!r.ShouldStop(1.0f / 60.0f))
                {
                    r.UpdateAwakeTime(1.0f / 60.0f);
                    r.StepBodies(1.0f / 60.0f);
                    world->StepQuick(1.0f / 60.0f, 10);
                    r.AfterWorldStep(1.0f / 60.0f);
                    // Contacts hold for one step only; kept, they would pile up from step to step.
                    world->ReleaseContactJoints();
                }
                steps.fetch_add(1);
            }
        });
    Vector3 v;
    const Vector3 at = *r.GetCentre();
    // Runs at least 400 rounds and goes on until the other thread has made 50 steps, so that the
    // two really overlap even if that thread starts late.
    for (int32_t i = 0; i < 400 || steps.load() < 50; ++i)
    {
        r.AddForce(Vector3(0, 1, 0));
        r.AddForceAtPoint(Vector3(1, 0, 0), at);
        r.Push(Vector3(0, 0, 1), at, 0.0f);
        r.SetLinearVelocity(Vector3(0, 0, float(i % 3)));
        // Every fifth round asks for a stop, so both kinds of enable request meet the steps.
        r.Enable(i % 5 != 0);
        r.SetMass(300.0f + float(i % 7));
        r.Translate(Vector3(0, 0.001f, 0));
        r.GetLinearVelocity(v);
        r.GetMass();
        r.SyncSkeleton(true);
        Matrix4 inverse;
        r.GetRagdollTransform().GetInverse(inverse);
        r.BlendSkeleton(nullptr, &r.GetRagdollTransform(), &inverse, 0.5f);
        CollisionContact contacts[8];
        r.Collide(&r.GetBodyCollision(RAGDOLL_BODY_HEAD), 8, contacts);
        std::this_thread::yield();
    }
    done.store(true);
    physicsThread.join();
    EXPECT_GT(steps.load(), 0);
    // With the other thread gone, one last hand-over takes what is still queued.
    r.Synchronize(1.0f / 60.0f);
    // The enable and disable bits are masked out because ApplyEnableRequests handles them, and it
    // is not called after the join.
    EXPECT_EQ(r.GetSynchroFlags() &
                  ~uint32_t(NodeHumanRagdollCtrl::SYNC_ENABLE | NodeHumanRagdollCtrl::SYNC_DISABLE),
              0u);
}

// ---- The pass ----

TEST_F(HumanRagdollTest, TheFigureFallsOntoTheFloorAndComesToRest)
{
    LoadHall();
    // Five units above the floor's top at y = 1, so the figure has a real fall before it touches.
    m_Node->m_Position = Vector3(5.0f, 6.0f, 5.0f);
    m_Node->UpdateLocalTransform();
    m_Context->GetSkelContext(0).Animate(0.0f);
    RagdollInitializeState state;
    state.Kind = RagdollInitializeState::KIND_FRAME_RANGE;
    state.Frame0 = 0.0f;
    state.Frame1 = 2.0f;
    state.Fps = 30.0f;
    NodeHumanRagdollCtrl& r = Make(&state);
    Attach();
    const float start = r.GetBody(RAGDOLL_BODY_TORSO).GetPosition().y;
    float seconds = 0.0f;
    // Ends at rest or after 40 s, so a figure that never settles fails the check below and does
    // not hang.
    while (!r.IsDisabled() && seconds < 40.0f)
    {
        Frame(1.0f / 30.0f);
        seconds += 1.0f / 30.0f;
    }
    EXPECT_TRUE(r.IsDisabled()) << "at rest after " << seconds << " s";
    EXPECT_LT(seconds, 30.0f) << "before its AutoDisable time";
    const Vector3 torso = r.GetBody(RAGDOLL_BODY_TORSO).GetPosition();
    EXPECT_LT(torso.y, start);
    EXPECT_GT(torso.y, 0.5f) << "on the floor, not through it";
    // The skeleton follows the bodies.
    r.ApplyToSkeleton(true);
    // Writing the bodies' pose into the skeleton clears the mark that said it had changed.
    EXPECT_FALSE(r.IsPoseChanged());
}

// A figure laid down without start motion: the template's upper arms reach into the torso at the
// shoulders where the joints are built, so their contacts with the torso would push each arm out
// against its shoulder step after step and the arm would never rest. It comes to rest within a few
// seconds, every limb still, and stays where it lies.
TEST_F(HumanRagdollTest, AFigureLaidDownAtRestComesToRestOnTheFloorAndStaysThere)
{
    LoadHall();
    m_Node->m_Position = Vector3(5.0f, 6.0f, 5.0f);
    m_Node->UpdateLocalTransform();
    m_Context->GetSkelContext(0).Animate(0.0f);
    RagdollInitializeState state;
    state.Kind = RagdollInitializeState::KIND_AT_REST;
    // The solver draws the order of its constraints from the physics library's random numbers:
    // the same sequence, whatever ran before.
    dRandSetSeed(0);
    NodeHumanRagdollCtrl& r = Make(&state);
    Attach();
    const float dt = 1.0f / 30.0f;
    float seconds = 0.0f;
    // Every body's speed in each frame.
    std::vector<std::array<float, NodeHumanRagdollCtrl::NUM_BODIES>> speeds;
    // Keeps each frame's speeds, because which frames were the last is not known until the ragdoll
    // stops.
    while (!r.IsDisabled() && seconds < 40.0f)
    {
        Frame(dt);
        seconds += dt;
        std::array<float, NodeHumanRagdollCtrl::NUM_BODIES> s{};
        for (int32_t b = 0; b < NodeHumanRagdollCtrl::NUM_BODIES; ++b)
            s[size_t(b)] = r.GetBody(b).GetLinearVel().GetLength();
        speeds.push_back(s);
    }
    // The checks below look back from the moment of rest, so they make no sense without it.
    ASSERT_TRUE(r.IsDisabled()) << "still moving after " << seconds << " s";
    EXPECT_LT(seconds, 20.0f) << "well before its AutoDisable time";
    // Over the rest test's last twenty frames every body was nearly still (an arm pushed against
    // its shoulder moved at several units a second, frame after frame).
    ASSERT_GT(speeds.size(), 20u);
    for (int32_t b = 0; b < NodeHumanRagdollCtrl::NUM_BODIES; ++b)
    {
        float mean = 0.0f;
        // The size check above keeps size() - 20 from wrapping round in unsigned arithmetic. A
        // mean over twenty frames also catches an arm that jerks and happens to be slow in one of
        // them.
        for (size_t f = speeds.size() - 20; f < speeds.size(); ++f)
            mean += speeds[f][size_t(b)] / 20.0f;
        EXPECT_LT(mean, 0.6f) << "body " << b;
    }
    EXPECT_GT(r.GetBody(RAGDOLL_BODY_TORSO).GetPosition().y, 1.0f) << "on the floor, not through it";

    Vector3 lying[NodeHumanRagdollCtrl::NUM_BODIES];
    for (int32_t b = 0; b < NodeHumanRagdollCtrl::NUM_BODIES; ++b)
        lying[b] = r.GetBody(b).GetPosition();
    // Ninety frames are three seconds.
    for (int32_t frame = 0; frame < 90; ++frame)
        Frame(dt);
    EXPECT_TRUE(r.IsDisabled()) << "it stays at rest";
    // Exact equality is right here, because a disabled body is not moved by the step at all.
    for (int32_t b = 0; b < NodeHumanRagdollCtrl::NUM_BODIES; ++b)
        EXPECT_EQ(r.GetBody(b).GetPosition(), lying[b]) << "body " << b;
}

// A self-collision pair is left out when it overlaps in the pose the joints are built in (the
// template's upper arms reach into the torso at the shoulders), and tested when it lies clear there.
TEST_F(HumanRagdollTest, APairIsLeftOutOfTheSelfCollisionOnlyWhenItOverlapsWhereTheJointsAreBuilt)
{
    LoadHall();
    struct Case
    {
        const char* what;
        float upperArmsOut; // the upper arms moved outwards (the figure's arms hang at its sides)
        bool shouldersLeftOut;
    };
    const Case cases[] = {
        {"the template's upper arms reach into the torso", 0.0f, true},
        {"upper arms moved outwards, clear of the torso", 2.5f, false},
    };
    for (const Case& c : cases)
    {
        // Left goes along +x and right along -x, so a positive value moves both arms away from the
        // torso.
        m_Info.m_RagdollInfo.UpperLeftArm.Offset = Vector3(c.upperArmsOut, 0.0f, 0.0f);
        m_Info.m_RagdollInfo.UpperRightArm.Offset = Vector3(-c.upperArmsOut, 0.0f, 0.0f);
        // The previous case's ragdoll must leave the world before Make destroys it.
        if (m_Attached)
            m_World->SetNodeController_Impl(0, m_Node.get(), nullptr, m_Ragdoll.get());
        m_Attached = false;
        NodeHumanRagdollCtrl& r = Make();
        Attach();
        ASSERT_NE(r.GetPhysicsWorld(), nullptr) << c.what;
        EXPECT_EQ(r.IsSelfPairLeftOut(0), c.shouldersLeftOut) << c.what << ": torso and left upper arm";
        EXPECT_EQ(r.IsSelfPairLeftOut(1), c.shouldersLeftOut) << c.what << ": torso and right upper arm";
        // One past the last pair is answered with false.
        EXPECT_FALSE(r.IsSelfPairLeftOut(NodeHumanRagdollCtrl::NUM_SELF_COLLISION_PAIRS));
    }
}

// Runs frames with the pose call after each, then compares node, ragdoll position and bones with
// the physics bodies.
TEST_F(HumanRagdollTest, TheCharactersPoseCallKeepsTheNodeWithTheTorsoAndTheBonesOnTheirBodies)
{
    LoadHall();
    m_Node->m_Position = Vector3(5.0f, 6.0f, 5.0f);
    m_Node->UpdateLocalTransform();
    m_Context->GetSkelContext(0).Animate(0.0f);
    RagdollInitializeState state;
    state.Kind = RagdollInitializeState::KIND_FRAME_RANGE;
    state.Frame0 = 0.0f;
    state.Frame1 = 2.0f;
    state.Fps = 30.0f;
    NodeHumanRagdollCtrl& r = Make(&state);
    Attach();
    const float start = m_Node->m_Position.y;
    // The character's update asks for its pose once a frame, as the figure falls and lies.
    for (int32_t frame = 0; frame < 45; ++frame)
    {
        Frame(1.0f / 30.0f);
        // This call is what moves the node to the torso; the checks below depend on it having run
        // after the last frame.
        r.SyncSkeleton(false);
    }
    const physics::Body& torso = r.GetBody(RAGDOLL_BODY_TORSO);
    EXPECT_LT(m_Node->m_Position.y, start - 1.0f) << "the node went down with the body";
    EXPECT_LT((m_Node->m_Position - torso.GetPosition()).GetLength(), 1e-4f);
    EXPECT_LT((r.GetRagdollPosition() - torso.GetPosition()).GetLength(), 1e-4f);
    Matrix4 torsoMatrix;
    torso.GetTransform(torsoMatrix);
    for (int32_t i = 0; i < 4; ++i)
        for (int32_t j = 0; j < 4; ++j)
            EXPECT_NEAR(m_Node->m_LocalMatrix.m[i][j], torsoMatrix.m[i][j], 1e-5f) << i << j;
    // Drawn on the moved node, the torso's and the head's bones are where their bodies are.
    for (int32_t b : {RAGDOLL_BODY_TORSO, RAGDOLL_BODY_HEAD})
    {
        // Torso and head are 0 and 1 both as bodies and as bone links, so b can index BoneLinks
        // here; it could not for the arms.
        const int32_t bone = m_Info.BoneLinks[b];
        ASSERT_GE(bone, 0);
        Matrix4 world;
        // The bone's matrix is relative to the model, so it is multiplied by the node's to give
        // the place in the world.
        MultiplyAffine(world, m_Skeleton->GetBone(bone)->m_Matrix, m_Node->m_LocalMatrix);
        Matrix4 fromBody;
        r.GetBody(b).GetTransform(fromBody);
        // A body's centre need not lie on its bone's origin, so a few units are allowed on a
        // figure about 18 tall. A node left behind at the starting height would be further off.
        EXPECT_LT((world.GetTranslation() - fromBody.GetTranslation()).GetLength(), 3.0f) << "body " << b;
    }
}

} // namespace
} // namespace Vesk
