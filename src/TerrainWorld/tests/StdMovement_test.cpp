// The standard movement of std nodes on writer-made worlds with the world's ellipsoid solver:
// step limits, modes, falling and landing, walls and slopes, sleep, pushes between characters
// and their touch agreement.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Collision/CollisionMesh.h"
#include "Collision/SurfaceValues.h"
#include "MeshSystem/VmfModelRef.h"
#include "TerrainWorld/tests/StdWorldFixture.h"
#include "UI/ConVar.h"
#include "support/FatalTrap.h"
#include "World/IAreaTrigger.h"
#include "World/VmfNode.h"

namespace Vesk::test
{
namespace
{

using F = NodePhysicsFlags;

struct Recorder : INodePhysicsNotify
{
    struct Call
    {
        uint32_t code;
        uintptr_t argument;
    };
    void OnPhysicsNotify(uint32_t code, uintptr_t argument, bool* result) override
    {
        calls.push_back({code, argument});
        if (result != nullptr)
            *result = code == NPC_NOTIFY_TOUCH ? touch : touchBlocked;
    }
    int Count(uint32_t code, uintptr_t argument) const
    {
        int n = 0;
        for (const Call& c : calls)
            n += c.code == code && c.argument == argument ? 1 : 0;
        return n;
    }
    std::vector<Call> calls;
    bool touch = true;
    bool touchBlocked = true;
};

TEST_F(StdWorldTest, ANodeFallsLandsOnTheFloorAndReportsTheGroundOnce)
{
    ASSERT_TRUE(LoadFloor());
    StdNode& n = AddNode({5.0f, 6.0f, 5.0f});
    Recorder rec;
    n.ctrl.m_NotifyClient = &rec;
    Frame(0.05f);
    EXPECT_LT(n.node.m_Position.y, 6.0f);
    EXPECT_GT(n.ctrl.m_FallFactor, 1.0f);
    Frames(40);
    EXPECT_NEAR(0.0f, n.node.m_Position.y, 0.05f);
    EXPECT_TRUE(n.ctrl.m_Flags & F::StandingGround);
    EXPECT_FLOAT_EQ(1.0f, n.ctrl.m_FallFactor);
    EXPECT_EQ(1, rec.Count(NPC_NOTIFY_GROUND, 1));
    EXPECT_EQ(0, rec.Count(NPC_NOTIFY_GROUND, 0));

    // Walking off the floor's edge.
    n.node.m_Position = Vector3(42.0f, 0.0f, 5.0f);
    n.node.UpdateLocalTransform();
    for (int i = 0; i < 6; ++i)
    {
        n.ctrl.m_Motion = Vector3(1.0f, 0.0f, 0.0f);
        Frame(0.05f);
    }
    EXPECT_EQ(1, rec.Count(NPC_NOTIFY_GROUND, 0));
    EXPECT_FALSE(n.ctrl.m_Flags & F::StandingGround);
}

// The ground's surface is kept as the surface's value while the node stands on it; a floor face
// without a surface gives none, and walking off the floor forgets it.
TEST_F(StdWorldTest, TheGroundKeepsTheValueOfTheSurfaceStoodOn)
{
    ASSERT_TRUE(LoadFloor());
    const VmfModelRef* model = BySaveId(1)->GetModel().GetModel();
    ASSERT_NE(model, nullptr);
    ASSERT_GT(model->GetNumCollisionSets(), 0);
    auto* mesh = const_cast<CollisionGeomMesh*>(&model->GetCollisionSet(0).m_Meshes[0]);
    static int stone = 0;
    void* table[1] = {&stone};
    void* const* before = mesh->SurfaceMaterials;
    mesh->SurfaceMaterials = table;
    StdNode& n = AddNode({5.0f, 2.0f, 5.0f});
    Frames(40);
    ASSERT_TRUE(n.ctrl.m_Flags & F::StandingGround);
    EXPECT_EQ(uint32_t(n.ctrl.m_LastSurface), SurfaceValueOf(&stone));
    EXPECT_EQ(SurfaceOfValue(uint32_t(n.ctrl.m_LastSurface)), static_cast<void*>(&stone));
    table[0] = nullptr;
    for (int i = 0; i < 2; ++i)
    {
        n.ctrl.m_Motion = Vector3(0.1f, 0.0f, 0.0f); // a sleeping node steps only when it moves
        Frame(0.05f);
    }
    EXPECT_EQ(n.ctrl.m_LastSurface, 0) << "a face without a surface";
    table[0] = &stone;
    n.node.m_Position = Vector3(42.0f, 0.0f, 5.0f);
    n.node.UpdateLocalTransform();
    for (int i = 0; i < 6; ++i)
    {
        n.ctrl.m_Motion = Vector3(1.0f, 0.0f, 0.0f);
        Frame(0.05f);
    }
    EXPECT_FALSE(n.ctrl.m_Flags & F::StandingGround);
    EXPECT_EQ(n.ctrl.m_LastSurface, 0);
    mesh->SurfaceMaterials = before;
}

TEST_F(StdWorldTest, StepsShorterThanAMillisecondMoveNothingAndLongOnesCountAsFourTenths)
{
    // No triangle near: the node moves by its motion plus the fall unchanged.
    ASSERT_TRUE(LoadRooms(BrushesPayload({})));
    StdNode& a = AddNode({0.0f, 30.0f, 0.0f});
    StdNode& b = AddNode({100.0f, 30.0f, 0.0f});
    a.ctrl.m_Motion = b.ctrl.m_Motion = Vector3(1.0f, 0.0f, 0.0f);
    m_World->PrepareStdPhysics(0.0009f, false);
    m_World->UpdateStdPhysics(0.0009f, false);
    EXPECT_EQ(0xFFFFFFFFu, a.ctrl.m_StepState);
    EXPECT_FLOAT_EQ(30.0f, a.node.m_Position.y);

    m_World->DetachStdController(&b.ctrl);
    Frame(1.0f);
    m_World->DetachStdController(&a.ctrl);
    m_World->AttachStdController(&b.ctrl);
    Frame(0.4f);
    EXPECT_FLOAT_EQ(a.node.m_Position.y, b.node.m_Position.y);
    // fall factor 1 + 2 x 0.4, gravity -80
    EXPECT_NEAR(30.0f - 1.8f * 80.0f * 0.4f, a.node.m_Position.y, 1e-3f);
    EXPECT_FLOAT_EQ(1.0f, a.node.m_Position.x);
}

TEST_F(StdWorldTest, ModeFollowsTheMotionAndTheDynamicFlags)
{
    ASSERT_TRUE(LoadFloor());
    struct Case
    {
        Vector3 motion;
        uint32_t flags;
        uint32_t mode;
    };
    const Case cases[] = {
        {{0.05f, 0.0f, 0.05f}, 0, 0},
        {{0.1f, 0.0f, 0.1f}, 0, PM_MODE_VELOCITY},
        {{0.0f, 0.0f, 0.0f}, F::Impulse, PM_MODE_VELOCITY},
        {{0.0f, 0.0f, 0.0f}, F::Shifted, PM_MODE_SHIFT},
    };
    for (const Case& c : cases)
    {
        StdNode& n = AddNode({5.0f, 0.0f, 5.0f});
        n.ctrl.m_Motion = c.motion;
        n.ctrl.m_Flags |= c.flags;
        if (c.flags & F::Shifted)
            n.ctrl.m_Shift = Vector3(1.0f, 0.0f, 0.0f);
        if (c.flags & F::Impulse)
            n.ctrl.StartPush({1.0f, 0.0f, 0.0f}, 1.0f);
        m_World->PrepareStdPhysics(0.05f, false);
        m_World->UpdateStdPhysics(0.05f, false);
        EXPECT_EQ(c.mode, n.ctrl.m_StepState >> 16) << c.motion.x;
        m_World->ApplyStdPhysics(0.05f, false);
        if (c.flags == 0)
        {
            EXPECT_NEAR(5.0f + c.motion.x, n.node.m_Position.x, 1e-4f); // applied in either mode
        }
        m_World->DetachStdController(&n.ctrl);
    }
}

TEST_F(StdWorldTest, AWallStopsTheNodeAndAMovingNodeStaysOnItsFloor)
{
    ASSERT_TRUE(LoadFloor({Brush(2, "wall.vmf", {8.0f, 0.0f, 10.0f})}));
    StdNode& n = AddNode({4.0f, 0.0f, 10.0f});
    StdNode& back = AddNode({12.0f, 0.0f, 10.0f}); // walking the other way, onto the far face
    for (int i = 0; i < 40; ++i)
    {
        n.ctrl.m_Motion = Vector3(0.5f, 0.0f, 0.0f);
        back.ctrl.m_Motion = Vector3(-0.5f, 0.0f, 0.0f);
        Frame(0.05f);
    }
    // The wall's faces are at x = 7.5 and 8.5 and the box is 1 wide.
    EXPECT_LT(n.node.m_Position.x, 6.6f);
    EXPECT_GT(n.node.m_Position.x, 6.0f);
    EXPECT_NEAR(0.0f, n.node.m_Position.y, 0.05f);
    EXPECT_GT(back.node.m_Position.x, 9.4f);
    EXPECT_LT(back.node.m_Position.x, 10.0f);
}

// A slab scaled unevenly (12 long along its own x, 4 high, 0.5 thick) and turned about y collides
// where it stands turned: a figure walking along z into its middle never gets into it, and one in
// the lane past the end of the unturned slab is stopped only where the turned slab reaches it.
TEST_F(StdWorldTest, AScaledSlabTurnedAboutYCollidesWhereItStandsTurned)
{
    AddModel("slab.vmf", worldfile::BoxModelFile({-1.0f, 0.0f, -1.0f}, {1.0f, 2.0f, 1.0f}, "slab"));
    constexpr float kHalfLength = 6.0f, kHalfThickness = 0.25f, kRadius = 0.5f, kLane = 5.4f;
    const struct
    {
        float degrees;
        bool middleStops; // straight into the slab's face or end: stopped short of it
        bool laneStops;   // the lane 5.4 off the middle, within the unturned slab's length
    } cases[] = {{0.0f, true, true}, {90.0f, true, false}, {180.0f, true, true}, {45.0f, false, false}};
    std::vector<BrushDesc> slabs;
    std::vector<Vector3> centres;
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        centres.emplace_back(-24.0f + 16.0f * float(i), 0.0f, 10.0f);
        BrushDesc b = Brush(uint32_t(2 + i), "slab.vmf", {centres[i].x, 0.0f, centres[i].z});
        b.scale = {kHalfLength, 2.0f, kHalfThickness};
        const float half = 0.5f * cases[i].degrees * 3.14159265f / 180.0f;
        b.rotation = {0.0f, std::sin(half), 0.0f, std::cos(half)};
        slabs.push_back(b);
    }
    ASSERT_TRUE(LoadFloor(slabs));
    std::vector<StdNode*> middle, lane;
    for (const Vector3& c : centres)
    {
        middle.push_back(&AddNode({c.x, 0.0f, c.z - 8.0f}, {kRadius, 2.0f, kRadius}));
        lane.push_back(&AddNode({c.x + kLane, 0.0f, c.z - 8.0f}, {kRadius, 2.0f, kRadius}));
    }
    // How deep a walker at p stands in the turned slab i: > 0 inside its outline grown by his
    // radius (a tenth of slack for the solver's skin).
    const auto depth = [&](size_t i, const Vector3& p)
    {
        const float a = cases[i].degrees * 3.14159265f / 180.0f;
        const Vector3 d = p - centres[i];
        const float along = d.x * std::cos(a) - d.z * std::sin(a), across = d.x * std::sin(a) + d.z * std::cos(a);
        return std::min(kHalfLength + kRadius - 0.1f - std::fabs(along),
                        kHalfThickness + kRadius - 0.1f - std::fabs(across));
    };
    std::vector<float> furthestMiddle(std::size(cases), -1e9f), furthestLane(std::size(cases), -1e9f);
    for (int frame = 0; frame < 30; ++frame)
    {
        for (size_t i = 0; i < std::size(cases); ++i)
            middle[i]->ctrl.m_Motion = lane[i]->ctrl.m_Motion = Vector3(0.0f, 0.0f, 0.5f);
        Frame(0.05f);
        for (size_t i = 0; i < std::size(cases); ++i)
        {
            SCOPED_TRACE(cases[i].degrees);
            EXPECT_LT(depth(i, middle[i]->node.m_Position), 0.0f) << "frame " << frame;
            EXPECT_LT(depth(i, lane[i]->node.m_Position), 0.0f) << "frame " << frame;
            furthestMiddle[i] = std::max(furthestMiddle[i], middle[i]->node.m_Position.z);
            furthestLane[i] = std::max(furthestLane[i], lane[i]->node.m_Position.z);
        }
    }
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(cases[i].degrees);
        const float z = centres[i].z;
        if (cases[i].middleStops)
        {
            EXPECT_LT(furthestMiddle[i], z) << "stopped before the slab's middle";
        }
        EXPECT_EQ(furthestLane[i] < z, cases[i].laneStops) << furthestLane[i];
    }
    // Turned a quarter, the slab runs along z: the walker into its end stops before its end.
    EXPECT_NEAR(furthestMiddle[1], centres[1].z - kHalfLength - kRadius, 0.2f);
}

TEST_F(StdWorldTest, StandingStillOnASteepSlopeSlidesDownAndMovingDoesNot)
{
    // The ramp's normal has y = 1 / sqrt(1 + 0.75^2) = 0.8 (the nodes' ellipsoids are spheres):
    // not steep for the default limit of 0.7. A stand limit above 0.8 makes it steep.
    ASSERT_TRUE(LoadRooms(BrushesPayload({Brush(1, "ramp.vmf", {0.0f, 0.0f, 0.0f})})));
    StdNode& still = AddNode({0.0f, 16.0f, -10.0f}, {1.0f, 1.0f, 1.0f});
    StdNode& steep = AddNode({0.0f, 16.0f, 10.0f}, {1.0f, 1.0f, 1.0f});
    StdNode& walker = AddNode({0.0f, 16.0f, 0.0f}, {1.0f, 1.0f, 1.0f});
    steep.ctrl.m_StandSlopeLimit = walker.ctrl.m_StandSlopeLimit = 0.9f;
    for (int i = 0; i < 40; ++i)
    {
        walker.ctrl.m_Motion = Vector3(0.0f, 0.0f, i % 2 == 0 ? 0.3f : -0.3f);
        Frame(0.05f);
    }
    EXPECT_NEAR(0.0f, still.node.m_Position.x, 0.1f);
    EXPECT_TRUE(still.ctrl.m_Flags & F::StandingGround);
    EXPECT_LT(steep.node.m_Position.x, -5.0f);
    EXPECT_NEAR(0.0f, walker.node.m_Position.x, 0.5f);
}

TEST_F(StdWorldTest, IdleNodesSleepAtTheirEleventhIdleStepAndWakeWhenAskedToMove)
{
    ASSERT_TRUE(LoadFloor());
    StdNode& n = AddNode({5.0f, 0.0f, 5.0f});
    Frames(3); // settles on the floor
    ASSERT_TRUE(n.ctrl.m_Flags & F::StandingGround);
    n.ctrl.m_IdleSteps = 0;
    Frames(6);
    n.ctrl.m_Motion = Vector3(1.0f, 0.0f, 0.0f);
    Frame(0.05f);
    Frames(4);
    EXPECT_FALSE(n.ctrl.m_Flags & F::SimulateDisabled);
    Frame(0.05f); // the 11th idle step since the count began
    EXPECT_TRUE(n.ctrl.m_Flags & F::SimulateDisabled);

    // Asleep: neither stepped nor written.
    n.node.m_Position.y = 3.0f;
    Frame(0.05f);
    EXPECT_EQ(0xFFFFFFFFu, n.ctrl.m_StepState);
    EXPECT_FLOAT_EQ(3.0f, n.node.m_Position.y);
    n.node.m_Position.y = 0.0f;

    n.ctrl.m_Motion = Vector3(0.5f, 0.0f, 0.0f);
    Frame(0.05f);
    EXPECT_FALSE(n.ctrl.m_Flags & F::SimulateDisabled);
    EXPECT_NEAR(6.5f, n.node.m_Position.x, 1e-3f);
}

TEST_F(StdWorldTest, WithoutGravityOnlyTheRotationIsAppliedAndTheMotionWaits)
{
    ASSERT_TRUE(LoadFloor());
    StdNode& n = AddNode({5.0f, 4.0f, 5.0f});
    n.ctrl.m_Flags &= ~F::Gravity;
    n.ctrl.m_Motion = Vector3(1.0f, 0.0f, 0.0f);
    n.ctrl.m_RotationDelta = Vector3(0.0f, 0.5f, 0.0f);
    Frame(0.05f);
    EXPECT_FLOAT_EQ(5.0f, n.node.m_Position.x);
    EXPECT_FLOAT_EQ(4.0f, n.node.m_Position.y);
    EXPECT_FLOAT_EQ(1.0f, n.ctrl.m_Motion.x);
    EXPECT_NEAR(std::sin(0.25f), n.node.m_Rotation.y, 1e-5f);
    EXPECT_FLOAT_EQ(0.0f, n.ctrl.m_RotationDelta.y);
}

TEST_F(StdWorldTest, RotationIncrementsComposeAboutXThenYThenZ)
{
    ASSERT_TRUE(LoadFloor());
    StdNode& n = AddNode({5.0f, 0.0f, 5.0f});
    n.ctrl.m_RotationDelta = Vector3(0.3f, 0.4f, 0.0f);
    n.ctrl.m_NewRotation = Quaternion::IDENTITY;
    ASSERT_TRUE(m_World->ApplyStdRotation(&n.ctrl));
    Quaternion x, y;
    x.SetAxisAngle(0.3f, {1.0f, 0.0f, 0.0f});
    y.SetAxisAngle(0.4f, {0.0f, 1.0f, 0.0f});
    const Quaternion expected = x * y;
    EXPECT_NEAR(expected.x, n.ctrl.m_NewRotation.x, 1e-6f);
    EXPECT_NEAR(expected.y, n.ctrl.m_NewRotation.y, 1e-6f);
    EXPECT_NEAR(expected.z, n.ctrl.m_NewRotation.z, 1e-6f);
    EXPECT_FALSE(m_World->ApplyStdRotation(&n.ctrl));
}

// A character as the world knows it: a model node registered with the world (outdoors here, so
// the quad tree files it), carrying a std controller with the template given.
struct Character
{
    Character(TerrainWorld& world, const Vector3& at, const PhysicsTemplateParams* tmpl) : m_World(world)
    {
        EXPECT_TRUE(node.LoadModel("crate.vmf", 0));
        node.m_TypeMask = 0x2;
        node.m_Position = at;
        node.UpdateLocalTransform();
        node.UpdateBox(nullptr);
        world.AddNode(&node, 0);
        const Vector3 centre(0.0f, 2.0f, 0.0f);
        ctrl.SetSize({1.0f, 2.0f, 1.0f}, 1.0f, &centre, true);
        ctrl.m_Template = tmpl;
        node.SetController(0, &ctrl, false);
        world.ExecuteNodeCommands();
    }
    ~Character()
    {
        node.SetController(0, nullptr, false);
        m_World.ExecuteNodeCommands();
        m_World.RemoveNode(&node);
    }
    TerrainWorld& m_World;
    VmfNode node;
    NodePhysicsController ctrl;
};

TEST_F(StdWorldTest, AMovingNodePushesItsNeighbourWhichMovesAtMostFourUnitsAStep)
{
    ASSERT_TRUE(LoadFloor());
    // Template 1 blocks and pushes template 1.
    const PhysicsTemplateParams human{0, 0x1, 0, 0x1, 0x1, 0, 0, 0, 0xFF, nullptr};
    Character mover(*m_World, {25.0f, 0.0f, 25.0f}, &human);
    Character other(*m_World, {26.8f, 0.0f, 25.0f}, &human);
    Frames(2);
    mover.ctrl.m_Motion = Vector3(1.0f, 0.0f, 0.0f);
    m_World->PrepareStdPhysics(0.05f, false);
    ASSERT_TRUE(other.ctrl.m_Flags & F::ChangeDynamicPosition);
    // Head-on, the push goes as far sideways as straight on.
    const float ahead = other.ctrl.m_DynamicPosition.x - 26.8f;
    EXPECT_GT(ahead, 0.0f);
    EXPECT_NEAR(25.0f - ahead, other.ctrl.m_DynamicPosition.z, 1e-3f);
    m_World->UpdateStdPhysics(0.05f, false);
    EXPECT_EQ(PM_MODE_DYNAMIC, other.ctrl.m_StepState >> 16);
    m_World->ApplyStdPhysics(0.05f, false);
    EXPECT_GT(other.node.m_Position.x, 26.8f);
    EXPECT_TRUE(other.ctrl.m_Flags & F::Shifted);
    EXPECT_NEAR(0.0f, other.node.m_Position.y, 0.05f); // on the floor the collection found

    // However far the dynamic position, one step moves 4 units.
    StdNode& far = AddNode({30.0f, 0.0f, 30.0f});
    Frames(2);
    m_World->PrepareStdPhysics(0.05f, false);
    far.ctrl.m_DynamicPosition = Vector3(40.0f, 0.0f, 30.0f);
    far.ctrl.m_Flags |= F::ChangeDynamicPosition;
    m_World->UpdateStdPhysics(0.05f, false);
    m_World->ApplyStdPhysics(0.05f, false);
    EXPECT_NEAR(34.0f, far.node.m_Position.x, 1e-3f);
    EXPECT_NEAR(4.0f, far.ctrl.m_Shift.x, 1e-3f) << "the push leaves it shifted from its own place";

    // A second push shifts it further; left alone, it walks back at most 4 units a step and
    // keeps the rest of its shift.
    m_World->PrepareStdPhysics(0.05f, false);
    far.ctrl.m_DynamicPosition = Vector3(40.0f, 0.0f, 30.0f);
    far.ctrl.m_Flags |= F::ChangeDynamicPosition;
    m_World->UpdateStdPhysics(0.05f, false);
    m_World->ApplyStdPhysics(0.05f, false);
    EXPECT_NEAR(38.0f, far.node.m_Position.x, 1e-3f);
    EXPECT_NEAR(8.0f, far.ctrl.m_Shift.x, 1e-3f);
    Frame(0.05f);
    EXPECT_EQ(PM_MODE_SHIFT, far.ctrl.m_StepState >> 16);
    EXPECT_NEAR(34.0f, far.node.m_Position.x, 1e-3f);
    EXPECT_NEAR(4.0f, far.ctrl.m_Shift.x, 1e-3f);
    EXPECT_TRUE(far.ctrl.m_Flags & F::Shifted);
}

TEST_F(StdWorldTest, AMovingBodyCarriesTheNodeAlongItsVelocityForOneStep)
{
    ASSERT_TRUE(LoadFloor());
    StdNode& n = AddNode({5.0f, 0.0f, 5.0f});
    Frames(2);
    const Vector3 at = n.node.m_Position;
    m_World->PrepareStdPhysics(0.05f, false);
    n.ctrl.m_CarryVelocity = Vector3(10.0f, 0.0f, -4.0f);
    m_World->UpdateStdPhysics(0.05f, false);
    m_World->ApplyStdPhysics(0.05f, false);
    EXPECT_NEAR(at.x + 0.5f, n.node.m_Position.x, 1e-3f);
    EXPECT_NEAR(at.z - 0.2f, n.node.m_Position.z, 1e-3f);
    EXPECT_EQ(n.ctrl.m_CarryVelocity, Vector3(0.0f, 0.0f, 0.0f)) << "used up by the step";
    Frame(0.05f);
    EXPECT_NEAR(at.x + 0.5f, n.node.m_Position.x, 1e-3f) << "and not carried again";
}

TEST_F(StdWorldTest, APushWithoutHorizontalMotionGoesStraightOut)
{
    ASSERT_TRUE(LoadFloor());
    StdNode& mover = AddNode({5.0f, 0.0f, 5.0f});
    StdNode& other = AddNode({6.5f, 0.0f, 5.0f}); // the cylinders overlap by 0.5
    Frames(2);
    CollisionObject collider;
    Matrix4 scratch;
    mover.ctrl.GetDynamicCollisionObject(collider, scratch);
    INode* neighbours[] = {&other.node};
    FatalTrap trap;
    // The horizontal part is shorter than 1e-3: no sideways term, and no report.
    ASSERT_TRUE(m_World->PushStdNeighbours(&mover.ctrl, mover.node.GetWorldMatrix(), {0.0005f, -0.01f, 0.0f},
                                           collider, neighbours, 1));
    EXPECT_EQ(0, trap.Count());
    ASSERT_TRUE(other.ctrl.m_Flags & F::ChangeDynamicPosition);
    EXPECT_GT(other.ctrl.m_DynamicPosition.x, 6.5f);
    EXPECT_NEAR(5.0f, other.ctrl.m_DynamicPosition.z, 1e-4f);

    // Too short a motion pushes nothing; a disabled collider reports done.
    other.ctrl.m_Flags &= ~F::ChangeDynamicPosition;
    EXPECT_FALSE(m_World->PushStdNeighbours(&mover.ctrl, mover.node.GetWorldMatrix(), {0.001f, 0.0f, 0.0f},
                                            collider, neighbours, 1));
    mover.ctrl.m_Flags |= F::DisabledDynamicCollider;
    EXPECT_TRUE(m_World->PushStdNeighbours(&mover.ctrl, mover.node.GetWorldMatrix(), {1.0f, 0.0f, 0.0f}, collider,
                                           neighbours, 1));
    EXPECT_FALSE(other.ctrl.m_Flags & F::ChangeDynamicPosition);
}

TEST_F(StdWorldTest, ANeighbourRefusingTheTouchIsPushedOnlyWhenTheMoverIsStuckAndItAgrees)
{
    ASSERT_TRUE(LoadFloor());
    PhysicsTemplateParams human{0x4, 0x1, 0, 0x1, 0x1, 0, 0, 0, 0xFF, nullptr}; // StdTouchNotifyClient
    StdNode& mover = AddNode({5.0f, 0.0f, 5.0f});
    StdNode& other = AddNode({6.5f, 0.0f, 5.0f});
    mover.ctrl.m_Template = other.ctrl.m_Template = &human;
    Recorder rec;
    rec.touch = false;
    rec.touchBlocked = true;
    other.ctrl.m_NotifyClient = &rec;
    CollisionObject collider;
    Matrix4 scratch;
    mover.ctrl.GetDynamicCollisionObject(collider, scratch);
    INode* neighbours[] = {&other.node};
    struct Case
    {
        float stuck;
        bool blockedAnswer;
        bool pushed;
    };
    for (const Case c : {Case{0.55f, true, false}, Case{0.6f, false, false}, Case{0.6f, true, true}})
    {
        rec.calls.clear();
        rec.touchBlocked = c.blockedAnswer;
        mover.ctrl.ClearBlockers(nullptr, 0);
        mover.ctrl.m_StuckTime = c.stuck;
        other.ctrl.m_Flags &= ~F::ChangeDynamicPosition;
        m_World->PushStdNeighbours(&mover.ctrl, mover.node.GetWorldMatrix(), {1.0f, 0.0f, 0.0f}, collider, neighbours,
                                   1);
        EXPECT_EQ(c.pushed, (other.ctrl.m_Flags & F::ChangeDynamicPosition) != 0) << c.stuck;
        EXPECT_EQ(1, rec.Count(NPC_NOTIFY_TOUCH, reinterpret_cast<uintptr_t>(&other.node)));
        EXPECT_EQ(c.stuck > 0.55f ? 1 : 0, rec.Count(NPC_NOTIFY_TOUCH_BLOCKED, reinterpret_cast<uintptr_t>(&mover.node)));
        EXPECT_EQ(c.pushed ? 1 : 0, mover.ctrl.GetNumBlockers());
    }
    // Once agreed, the neighbour is not asked again.
    rec.calls.clear();
    m_World->PushStdNeighbours(&mover.ctrl, mover.node.GetWorldMatrix(), {1.0f, 0.0f, 0.0f}, collider, neighbours, 1);
    EXPECT_TRUE(rec.calls.empty());
}

TEST_F(StdWorldTest, ARoomIsFoundAcrossTheDoor)
{
    ASSERT_TRUE(LoadFloor());
    VisibleArea* hall = &m_World->m_VisAreas[0];
    VisibleArea* cellar = &m_World->m_VisAreas[1];
    const Box3 inCellar{{4.0f, 1.0f, 12.0f}, {6.0f, 3.0f, 14.0f}};
    EXPECT_EQ(cellar, m_World->FindAreaAcrossPortals(inCellar, hall));
    const Box3 inHall{{4.0f, 1.0f, 2.0f}, {6.0f, 3.0f, 4.0f}};
    EXPECT_EQ(hall, m_World->FindAreaAcrossPortals(inHall, cellar));
    const Box3 outside{{100.0f, 1.0f, 100.0f}, {102.0f, 3.0f, 102.0f}};
    EXPECT_EQ(nullptr, m_World->FindAreaAcrossPortals(outside, nullptr));
}

} // namespace
} // namespace Vesk::test

namespace Vesk::test
{
namespace
{

TEST_F(StdWorldTest, AFigureWalkingThroughTheDoorMovesIntoTheOtherRoom)
{
    ASSERT_TRUE(LoadFloor());
    VmfNode figure;
    // Its box's centre inside the hall, not on its floor.
    ASSERT_TRUE(AddCrateNode(figure, Vector3(5.0f, 1.0f, 7.0f)));
    NodePhysicsController ctrl;
    const Vector3 centre(0.0f, 0.5f, 0.0f);
    ctrl.SetSize({0.4f, 0.5f, 0.4f}, 0.4f, &centre, true);
    ctrl.m_Flags &= ~NodePhysicsFlags::Collide; // moved as asked, without falling
    figure.SetController(0, &ctrl, false);
    m_World->ExecuteNodeCommands();
    ASSERT_EQ(&figure, ctrl.GetNode());
    ASSERT_EQ(&m_World->m_VisAreas[0], m_World->GetNodeData(&figure)->Area);
    for (int i = 0; i < 20; ++i)
    {
        ctrl.m_Motion = Vector3(0.0f, 0.0f, 0.5f);
        Frame(0.05f);
        figure.UpdateBox(nullptr);
    }
    EXPECT_NEAR(17.0f, figure.m_Position.z, 1e-3f);
    EXPECT_EQ(&m_World->m_VisAreas[1], m_World->GetNodeData(&figure)->Area);
    figure.SetController(0, nullptr, false);
    m_World->ExecuteNodeCommands();
    m_World->RemoveNode(&figure);
}

// A move that carries a figure out of its room in one step (a blend over a long way) files it
// outdoors at once: its world box still shows the room until the world places the node again,
// and a figure left in the room it left finds none of the ground it stands on and falls through.
TEST_F(StdWorldTest, AFigureCarriedOutOfItsRoomInOneStepStandsOnTheGroundOutdoors)
{
    // The hall's floor lies in the hall, which reaches below it so that a figure standing on it is
    // inside; the thick pad lies outdoors.
    AddModel("hallfloor.vmf", worldfile::BoxModelFile({-5.0f, -1.0f, -5.0f}, {5.0f, 0.0f, 5.0f}, "floor"));
    AddModel("pad.vmf", worldfile::BoxModelFile({-5.0f, -10.0f, -5.0f}, {5.0f, 0.0f, 5.0f}, "pad"));
    ASSERT_TRUE(LoadRooms(BrushesPayload({Brush(1, "hallfloor.vmf", {5.0f, 0.0f, 5.0f}),
                                          Brush(2, "pad.vmf", {60.0f, 0.0f, 60.0f})}),
                          BoxRoomDesc("hall", {0, -2, 0}, {10, 4, 10})));
    ASSERT_EQ(&m_World->m_VisAreas[0], BySaveId(1)->m_VisArea);
    ASSERT_EQ(nullptr, BySaveId(2)->m_VisArea);
    VmfNode figure;
    ASSERT_TRUE(AddCrateNode(figure, Vector3(5.0f, 0.0f, 5.0f)));
    NodePhysicsController ctrl;
    const Vector3 centre(0.0f, 0.5f, 0.0f);
    ctrl.SetSize({0.4f, 0.5f, 0.4f}, 0.4f, &centre, true);
    figure.SetController(0, &ctrl, false);
    m_World->ExecuteNodeCommands();
    ASSERT_EQ(&m_World->m_VisAreas[0], m_World->GetNodeData(&figure)->Area);
    Frames(10);
    ASSERT_NEAR(0.0f, figure.m_Position.y, 0.05f);

    ctrl.m_Motion = Vector3(55.0f, 0.0f, 55.0f);
    Frame(0.05f);
    EXPECT_NEAR(60.0f, figure.m_Position.x, 1e-3f);
    EXPECT_EQ(nullptr, m_World->GetNodeData(&figure)->Area) << "outdoors after the step that took it there";
    // Wherever that step's fall left it, it stands on the pad's top once it is set down there.
    figure.m_Position.y = 1.0f;
    figure.UpdateLocalTransform();
    for (int i = 0; i < 20; ++i)
    {
        Frame(0.2f);
        figure.UpdateBox(nullptr);
    }
    EXPECT_NEAR(0.0f, figure.m_Position.y, 0.05f);
    EXPECT_TRUE(ctrl.m_Flags & NodePhysicsFlags::StandingGround);
    figure.SetController(0, nullptr, false);
    m_World->ExecuteNodeCommands();
    m_World->RemoveNode(&figure);
}

} // namespace
} // namespace Vesk::test

namespace Vesk::test
{
namespace
{

using F = NodePhysicsFlags;

TEST_F(StdWorldTest, ThePreciseGroundTestLetsTheNodeGoOnlyAsFarAsItsSphere)
{
    // A wall inside the hall, its faces at x = 7.5 and 8.5.
    ASSERT_TRUE(LoadFloor({Brush(2, "wall.vmf", {8.0f, -8.0f, 5.0f})}));
    struct Case
    {
        const char* what;
        bool precise;
        float radius;
        float start;
        Vector3 motion;
        float x;
    };
    const Case cases[] = {
        {"without the test the motion is taken", false, 1.5f, 4.0f, {5, 0, 0}, 9.0f},
        {"the sphere stops at its radius", true, 1.5f, 4.0f, {5, 0, 0}, 6.0f},
        {"a step of 1 or less shrinks the sphere (0.85 of it here)", true, 1.5f, 5.9f, {0.5f, 0, 0}, 6.225f},
        {"a sphere without a radius tests nothing", true, 0.0f, 4.0f, {5, 0, 0}, 9.0f},
    };
    for (const Case& c : cases)
    {
        StdNode& n = AddNode({c.start, 0.0f, 5.0f});
        n.ctrl.SetExTestSphere(2.0f, c.radius);
        if (c.precise)
            n.ctrl.m_Flags |= F::PressizeTesting;
        n.ctrl.m_NewPosition = n.node.m_Position;
        n.ctrl.m_Motion = c.motion;
        EXPECT_TRUE(m_World->ApplyStdMotion(&n.ctrl, 0.05f)) << c.what;
        EXPECT_NEAR(c.x, n.ctrl.m_NewPosition.x, 2e-3f) << c.what;
        EXPECT_FLOAT_EQ(0.0f, n.ctrl.m_Motion.GetLength()) << c.what;
        EXPECT_FALSE(m_World->GetFlags() & TWF_PRECISE_GROUND_TEST) << c.what;
    }
    // Standing against the wall, the test lets nothing through; falling, the sphere is tried
    // again straight down.
    StdNode& n = AddNode({6.0f, 0.0f, 5.0f});
    n.ctrl.SetExTestSphere(2.0f, 1.5f);
    n.ctrl.m_Flags |= F::PressizeTesting | F::StandingGround;
    n.ctrl.m_NewPosition = n.node.m_Position;
    n.ctrl.m_Motion = Vector3(2.0f, -0.2f, 0.0f);
    EXPECT_FALSE(m_World->ApplyStdMotion(&n.ctrl, 0.05f));
    n.ctrl.m_Flags &= ~F::StandingGround;
    n.ctrl.m_Motion = Vector3(2.0f, -0.2f, 0.0f);
    EXPECT_TRUE(m_World->ApplyStdMotion(&n.ctrl, 0.05f));
    EXPECT_NEAR(6.0f, n.ctrl.m_NewPosition.x, 2e-3f);
    EXPECT_NEAR(-0.2f, n.ctrl.m_NewPosition.y, 2e-3f);
}

// Counts what a node does in its box.
struct CountingTrigger : IAreaTrigger
{
    explicit CountingTrigger(const Box3& box) { SetBox(box); }
    void OnEnter(INode*) override { ++enters; }
    void OnLeave(INode*) override { ++leaves; }
    int enters = 0;
    int leaves = 0;
};

TEST_F(StdWorldTest, ANodeEntersAndLeavesTheTriggersOfItsCategoriesOnce)
{
    ASSERT_TRUE(LoadFloor());
    CountingTrigger near(Box3{{2, 0, 2}, {6, 4, 6}});
    CountingTrigger other(Box3{{2, 0, 2}, {6, 4, 6}});
    other.SetCategoryMask(0x2);
    ASSERT_TRUE(m_World->RegisterAreaTrigger(&near));
    ASSERT_TRUE(m_World->RegisterAreaTrigger(&other));
    StdNode& n = AddNode({8.0f, 0.0f, 8.0f});
    n.ctrl.m_TriggerMask = 0x1;
    auto moveTo = [&](const Vector3& at) {
        n.node.m_Position = at;
        n.node.UpdateLocalTransform();
        m_World->UpdateStdTriggers(&n.ctrl);
    };
    struct Step
    {
        Vector3 at;
        bool settled; // the world's trigger set no longer marked as changed
        int enters, leaves, listed;
    };
    const Step steps[] = {
        {{8, 0, 8}, false, 0, 0, 0},
        {{4, 0, 4}, false, 1, 0, 1},
        {{4.5f, 0, 4}, true, 1, 0, 1},
        {{4.5f, 0, 4}, false, 1, 0, 1},
        {{9, 0, 9}, true, 1, 1, 0},
    };
    for (const Step& s : steps)
    {
        if (s.settled)
            m_World->m_Flags &= ~TWF_TRIGGERS_CHANGED;
        moveTo(s.at);
        EXPECT_EQ(s.enters, near.enters) << s.at.x;
        EXPECT_EQ(s.leaves, near.leaves) << s.at.x;
        EXPECT_EQ(s.listed, n.ctrl.GetNumTriggers()) << s.at.x;
        EXPECT_EQ(0, other.enters);
        EXPECT_FALSE(n.ctrl.m_Flags & F::TriggersDirty);
    }
    // A trigger taken out of the world while the node is in it is dropped without a leave.
    moveTo({4, 0, 4});
    ASSERT_EQ(1, n.ctrl.GetNumTriggers());
    m_World->RemoveAreaTrigger(&near);
    moveTo({4, 0, 4});
    EXPECT_EQ(0, n.ctrl.GetNumTriggers());
    EXPECT_EQ(1, near.leaves);
    EXPECT_EQ(0u, n.ctrl.GetTriggerSum());
    m_World->RemoveAreaTrigger(&other);

    // In nine triggers at once the node keeps the first eight it met.
    std::vector<std::unique_ptr<CountingTrigger>> many;
    for (int i = 0; i < 9; ++i)
    {
        many.push_back(std::make_unique<CountingTrigger>(Box3{{2, 0, 2}, {6, 4, 6}}));
        ASSERT_TRUE(m_World->RegisterAreaTrigger(many.back().get()));
    }
    moveTo({4, 0, 4});
    EXPECT_EQ(8, n.ctrl.GetNumTriggers());
    int entered = 0;
    for (auto& t : many)
        entered += t->enters;
    EXPECT_EQ(8, entered);
    for (auto& t : many)
        m_World->RemoveAreaTrigger(t.get());
}

TEST_F(StdWorldTest, TheStepUpdatesTheTriggersOfAMovedNode)
{
    ASSERT_TRUE(LoadFloor());
    CountingTrigger box(Box3{{2, -1, 2}, {6, 4, 6}});
    ASSERT_TRUE(m_World->RegisterAreaTrigger(&box));
    StdNode& n = AddNode({8.0f, 0.0f, 4.0f});
    n.ctrl.m_TriggerMask = 0x1;
    for (int i = 0; i < 10; ++i)
    {
        n.ctrl.m_Motion = Vector3(-0.5f, 0.0f, 0.0f);
        Frame(0.05f);
    }
    EXPECT_EQ(1, box.enters);
    EXPECT_EQ(1, n.ctrl.GetNumTriggers());
    m_World->RemoveAreaTrigger(&box);
}

// A node's room is its world record's, or, when its standard controller asks, the room at its
// position.
TEST_F(StdWorldTest, AControllerMayAskForTheRoomAtItsPosition)
{
    ASSERT_TRUE(LoadFloor());
    StdNode& n = AddNode({5.0f, 1.0f, 15.0f}); // in the cellar, in no room's list
    EXPECT_EQ(m_World->FindAreaOfNode(&n.node), nullptr);
    n.ctrl.m_Flags |= F::AreaAtPosition;
    VisibleArea* cellar = m_World->FindAreaOfNode(&n.node);
    ASSERT_NE(cellar, nullptr);
    EXPECT_EQ(cellar, m_World->FindAreaOfPoint({5.0f, 1.0f, 15.0f}));
    n.node.m_Position = {5.0f, 1.0f, 5.0f};
    n.node.UpdateLocalTransform();
    EXPECT_NE(m_World->FindAreaOfNode(&n.node), cellar) << "moved into the hall";
}

} // namespace
} // namespace Vesk::test
