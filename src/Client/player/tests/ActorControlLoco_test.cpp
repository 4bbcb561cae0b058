// The player control steering the demo figure: turn and stop animations of the move switch, the
// turn's progression, run reversals, locomotion ids per animator, and the third-person camera's
// limits, field of view, zoom and placement against walls.
#include "Client/player/ActorControl.h"
#include "Client/player/ActorControlMotion.h"
#include "Client/player/ActorControlSteps.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/objects/BaseCombatWeaponTemplate.h"
#include "Client/hud/Hud.h"
#include "Client/app/CameraObject.h"
#include "Client/app/GameConfig.h"
#include "Input/InputControl.h"
#include "Input/InputServer.h"
#include "Input/InputXPad.h"
#include "Platform/input/InputSource.h"
#include "Platform/window/Window.h"
#include "Client/app/Level.h"
#include "Client/app/LevelMap.h"
#include "Core/LoadBuffer.h"
#include "Core/RootServer.h"
#include "RenderSystem/ShaderParameters.h"
#include "MeshSystem/tests/ModelTestSupport.h"
#include "World/ITraceCollision.h"
#include "World/SimpleWorld.h"

#include "mesh/MeshDemo.h"
#include "mesh/StateMachineWriters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Vesk::kavrel
{
namespace
{

using namespace motion;

float Deg(float d) { return d * kRadians; }

constexpr const char* kSwappedMachinePath = "Players\\swapped.vsm";

// A wall across +z at m_Wall (none when very far): a sphere stops its radius short of it.
class WallTrace : public ITraceCollision
{
public:
    float m_Wall = 1e9f;
    bool CheckSphere(float radius, const Vector3& start, const Vector3& end, Vector3* out, int32_t,
                     ISweepTouchCallback*, const TraceFilter*) override
    {
        *out = end;
        if (start.z > m_Wall - radius)
        {
            *out = start;
            return false;
        }
        if (end.z > m_Wall - radius)
            *out = start + (end - start) * ((m_Wall - radius - start.z) / (end.z - start.z));
        return true;
    }
};

class RoomWorld : public SimpleWorld
{
public:
    ITraceCollision* GetTraceContext(uint32_t) override { return &m_Trace; }
    WorldHandle GetNodeArea(INode*) override { return m_Room; }
    WallTrace m_Trace;
    WorldHandle m_Room = VESK_INVALID;
};

class ControlTest : public test::ModelTest
{
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        if (g_opServerSingleton == nullptr)
            m_Root = std::make_unique<RootServer>();
        if (!LoadBuffer::IsInitialized())
            LoadBuffer::Initialize(1 << 22);
        AddFile(writers::kDemoFigurePath, writers::SkeletonFile(writers::DemoFigure()));
        AddFile(writers::kDemoFigureModelPath, writers::DemoFigureModel());
        AddFile(writers::kDemoFigureMachinePath, writers::StateMachineFile(writers::DemoFigureMachineDesc()));
        // The same machine with its first two turns' names swapped: another animator's numbering.
        writers::StateMachineDesc swapped = writers::DemoFigureMachineDesc();
        std::swap(swapped.animator.animations[writers::kFigLocomotionFirst].name,
                  swapped.animator.animations[writers::kFigLocomotionFirst + 1].name);
        AddFile(kSwappedMachinePath, writers::StateMachineFile(swapped));
        SetUpTemplate(m_Template, writers::kDemoFigureMachinePath);
        ASSERT_TRUE(m_Actor.Initialize(nullptr, nullptr, &m_Template));
        m_Control.SetControlActor(&m_Actor);
        m_Control.m_Level = &m_Level;
        m_Level.m_World = &m_World;
    }
    void TearDown() override
    {
        m_Level.m_World = nullptr;
        m_Control.m_Level = nullptr;
        m_Control.SetControlActor(nullptr);
        m_ActorOwn.reset();
        for (BaseActorTemplate* t : {&m_Template, &m_Other})
        {
            if (t->m_StateMachine != nullptr)
                t->m_StateMachine->Release();
            t->m_StateMachine = nullptr;
        }
        ModelTest::TearDown();
        m_Root.reset();
    }
    static void SetUpTemplate(BaseActorTemplate& t, const char* machine)
    {
        t.SetName("Walker");
        t.m_Model = writers::kDemoFigureModelPath;
        t.m_StateMachine = AnimationStateMachine::Load(machine);
        ASSERT_NE(t.m_StateMachine, nullptr);
        std::memset(t.m_States, 255, sizeof(t.m_States));
        t.m_States[BaseActorTemplate::ST_IDLE] = writers::kStIdle;
        t.m_StateGroups[BaseActorTemplate::SG_STAND] = 0;
        t.m_StateGroups[BaseActorTemplate::SG_CROUCH] = 1;
        t.m_StateGroups[BaseActorTemplate::SG_BODY] = 2;
        std::memset(t.m_Events, 255, sizeof(t.m_Events));
        t.m_BlenderLegs = 0;
        t.m_BlenderTorso = 1;
    }
    // The walk request of a frame in which a move key is held.
    void Walk(float dt)
    {
        m_Control.m_NextMoveCommand = ActorControl::WalkCommand(2);
        SwitchMoveCommandStep(m_Control, dt);
    }
    std::string CustomAnimName()
    {
        if (m_Actor.m_CustomAnimRunning <= 0 || m_Actor.m_CustomAnimId < 0)
            return "";
        return m_Actor.GetAnimContext().m_AnimatorContext.GetAnimationInfo(m_Actor.m_CustomAnimId)->m_Name;
    }
    int32_t AnimId(const char* name)
    {
        return m_Actor.GetAnimContext().m_AnimatorContext.GetAnimator()->FindAnimation(name);
    }
    bool Hidden() { return (m_Actor.GetModelNode().m_INodeFlags & INode::HIDDEN) != 0; }
    void StartFacing(float wantedDegrees)
    {
        m_Actor.m_Angle = m_Actor.m_TargetAngle = 0.0f;
        m_Control.m_CameraYaw = Deg(wantedDegrees);
        m_Control.m_MoveAngle = 0.0f;
    }

    std::unique_ptr<RootServer> m_Root;
    BaseActorTemplate m_Template, m_Other;
    std::unique_ptr<BaseCombatActor> m_ActorOwn = std::make_unique<BaseCombatActor>();
    BaseCombatActor& m_Actor = *m_ActorOwn;
    Level m_Level;
    RoomWorld m_World;
    ActorControl m_Control;
};

// ---- turns ----

TEST_F(ControlTest, AWalkFarFromTheFacingStartsWithATurn)
{
    struct Case
    {
        const char* what;
        float degrees;
        bool running, crouched;
        int32_t kind;
        const char* anim; // null: no turn, the walk starts at once
    };
    const Case cases[] = {
        {"69.99 walking", 69.99f, false, false, 0, nullptr},
        {"80 walking", 80, false, false, 4, "Stand_Walk_R_Turn90"},
        {"-80 walking", -80, false, false, 3, "Stand_Walk_L_Turn90"},
        {"150 walking", 150, false, false, 2, "Stand_Walk_R_Turn180"},
        {"120 running", 120, true, false, 0, nullptr},
        {"150 running", 150, true, false, 2, "Stand_Idle_R_Turn180_Run"},
        {"100 crouched", 100, false, true, 0, nullptr},
        {"-150 crouched", -150, false, true, 1, "Crouch_Walk_L_Turn180"},
        {"150 crouched running", 150, true, true, 2, "Crouch_Run_R_Turn180"},
    };
    for (const Case& c : cases)
    {
        m_Control.m_CurrentMoveCommand = ActorControl::MOVE_NONE;
        m_Control.m_TurnKind = 0;
        m_Actor.StopCustomAnimation(0.0f);
        m_Actor.m_CustomAnimRunning = 0;
        m_Actor.SetFlag(BaseActor::F_RUN, c.running);
        m_Actor.SetFlag(BaseActor::F_NORUN, false);
        m_Actor.m_StandType = c.crouched ? STAND_CROUCH : STAND_STAND;
        StartFacing(c.degrees);
        Walk(0.01f);
        EXPECT_EQ(c.kind, m_Control.m_TurnKind) << c.what;
        if (c.anim == nullptr)
        {
            EXPECT_EQ(ActorControl::WalkCommand(2), m_Control.m_CurrentMoveCommand) << c.what;
            continue;
        }
        EXPECT_EQ(ActorControl::MOVE_NONE, m_Control.m_CurrentMoveCommand) << c.what << ": it stands first";
        EXPECT_EQ(std::string(c.anim), CustomAnimName()) << c.what;
        EXPECT_EQ(MOVE_IDLE, m_Actor.m_NextMove) << c.what;
    }
}

TEST_F(ControlTest, TheWalkFollowsTheTurnAfterItsStartFrames)
{
    StartFacing(150.0f);
    Walk(0.01f);
    ASSERT_EQ(2, m_Control.m_TurnKind);
    // The upright half turn's walk starts after 8 of its 36 frames a second.
    for (int i = 0; i < 21; ++i)
        Walk(0.01f);
    EXPECT_EQ(ActorControl::MOVE_NONE, m_Control.m_CurrentMoveCommand) << "0.22 s";
    Walk(0.01f);
    Walk(0.01f);
    EXPECT_EQ(ActorControl::WalkCommand(2), m_Control.m_CurrentMoveCommand) << "0.24 s";
    EXPECT_TRUE(m_Actor.HasFlag2(BaseActor::F2_FIXEDVELOCITY)) << "it walks out along the turn's direction";
    // That is the way a forward walk takes at the yaw after the turn: against the node's third axis.
    {
        Quaternion q;
        q.SetAxisAngle(Deg(150.0f), Vector3(0.0f, 1.0f, 0.0f));
        Matrix4 after;
        q.ToMatrix(after);
        const Vector3 forward = -after.GetRow(2);
        EXPECT_NEAR(forward.x, m_Actor.m_FixedVelocity.x, 1e-5f);
        EXPECT_NEAR(0.0f, m_Actor.m_FixedVelocity.y, 1e-5f);
        EXPECT_NEAR(forward.z, m_Actor.m_FixedVelocity.z, 1e-5f);
    }

    // The walk waits until the delay has gone below zero, not at zero.
    m_Control.m_CurrentMoveCommand = ActorControl::MOVE_NONE;
    m_Control.m_TurnKind = 0;
    m_Actor.StopCustomAnimation(0.0f);
    m_Actor.m_CustomAnimRunning = 0;
    StartFacing(150.0f);
    Walk(0.01f);
    ASSERT_EQ(2, m_Control.m_TurnKind);
    Walk(m_Control.m_TurnStartDelay);
    EXPECT_EQ(ActorControl::MOVE_NONE, m_Control.m_CurrentMoveCommand) << "the delay at zero";
    Walk(0.001f);
    EXPECT_EQ(ActorControl::WalkCommand(2), m_Control.m_CurrentMoveCommand);
}

// The switch leaves alone what its own steps do not start: a fall, a climb, a fist fight, a
// custom animation or a takedown, a stand-still request while standing, and other requests.
TEST_F(ControlTest, TheSwitchLeavesOtherCommandsAlone)
{
    struct Case
    {
        const char* what;
        uint32_t current, next;
        bool takedown;
    };
    const Case cases[] = {
        {"falling", ActorControl::MOVE_FALLING, ActorControl::WalkCommand(2), false},
        {"climbing", ActorControl::MOVE_CLIMB, ActorControl::WalkCommand(2), false},
        {"boxing", ActorControl::MOVE_BOXING, ActorControl::WalkCommand(2), false},
        {"a custom animation", ActorControl::MOVE_CUSTOMANIM, ActorControl::WalkCommand(2), false},
        {"a takedown", ActorControl::MOVE_NONE, ActorControl::WalkCommand(2), true},
        {"standing, asked to stand", ActorControl::MOVE_NONE, ActorControl::MOVE_NONE, false},
        {"walking, asked to box", ActorControl::WalkCommand(2), ActorControl::MOVE_BOXING, false},
    };
    for (const Case& c : cases)
    {
        m_Control.m_CurrentMoveCommand = c.current;
        m_Control.m_NextMoveCommand = c.next;
        m_Control.m_Flags = c.takedown ? ActorControl::F_TAKEDOWNACTION : 0u;
        m_Control.m_WalkStartDelay = 0.35f;
        m_Control.m_FireRetryDelay = 0.5f;
        m_Control.m_TurnKind = 0;
        StartFacing(0.0f);
        SwitchMoveCommandStep(m_Control, 0.01f);
        EXPECT_EQ(c.current, m_Control.m_CurrentMoveCommand) << c.what;
        EXPECT_FLOAT_EQ(0.35f, m_Control.m_WalkStartDelay) << c.what;
        EXPECT_FLOAT_EQ(0.5f, m_Control.m_FireRetryDelay) << c.what;
    }
    m_Control.m_Flags = 0;
}

TEST_F(ControlTest, TheTurnCarriesTheYawToTheWantedDirection)
{
    StartFacing(150.0f);
    Walk(0.01f);
    ASSERT_EQ(2, m_Control.m_TurnKind);
    m_Actor.SetFlag2(BaseActor::F2_FIXEDVELOCITY, true);
    for (int i = 0; i < 100 && m_Control.m_TurnKind != 0; ++i)
    {
        m_Control.m_NextMoveCommand = ActorControl::WalkCommand(2);
        StepTurnProgress(m_Control, 0.01f);
    }
    EXPECT_EQ(0, m_Control.m_TurnKind) << "ended after 18.5 frames";
    EXPECT_FALSE(m_Actor.HasFlag2(BaseActor::F2_FIXEDVELOCITY)) << "the walk out of the turn is over";
    float a = m_Actor.m_Angle, b = Deg(150.0f);
    NormalizeYawPair(a, b);
    EXPECT_NEAR(b, a, Deg(1.0f));
    EXPECT_FLOAT_EQ(m_Actor.m_Angle, m_Actor.m_TargetAngle);
}

// Long frames (a loaded machine's, up to the 0.4 s a frame is held to): a frame that carries the
// quarter turn past its end still turns him all the way, and the walk follows. (A frame of 0.4 s
// passes the whole curve at once: without its angle he stood facing the old way, and the move
// switch started the same turn again in every such frame.)
TEST_F(ControlTest, ATurnPassedInLongFramesStillFacesTheWalkAndTheWalkFollows)
{
    for (const float dt : {0.4f, 0.3f, 0.25f})
    {
        m_Control.m_CurrentMoveCommand = ActorControl::MOVE_NONE;
        m_Control.m_TurnKind = 0;
        m_Actor.StopCustomAnimation(0.0f);
        m_Actor.m_CustomAnimRunning = 0;
        StartFacing(90.0f);
        int frames = 0;
        for (; frames < 10 && m_Control.m_CurrentMoveCommand != ActorControl::WalkCommand(2); ++frames)
        {
            Walk(dt);
            if (m_Control.m_TurnKind != 0)
                StepTurnProgress(m_Control, dt);
        }
        EXPECT_LE(frames, 3) << dt << " s frames: he walks";
        float a = m_Actor.m_Angle, b = Deg(90.0f);
        NormalizeYawPair(a, b);
        EXPECT_NEAR(b, a, Deg(1.0f)) << dt << " s frames: he faces the walk";
    }
}

// While a turn plays, the camera's own turn carries the character along; a turn that is over
// ends its special move only when no walk follows it.
TEST_F(ControlTest, TheCameraCarriesTheTurnAndItsEndKeepsAFollowingWalk)
{
    auto startTurn = [&]() {
        m_Control.m_TurnKind = 2;
        m_Control.m_TurnRate = 0.0f;
        m_Control.m_TurnProgress = 5.0f;
        m_Control.m_TurnRemain = TurnCurveRemain(5.0f);
        m_Control.m_TurnAngle = Deg(-150.0f);
        m_Control.m_TurnEndDelay = -1.0f;
        m_Control.m_TurnRephaseDelay = -1.0f;
        m_Control.m_TurnMoveAngle = m_Control.m_MoveAngle = 0.0f;
        m_Control.m_CameraYaw = m_Control.m_TurnCameraYaw = 0.0f;
        m_Actor.m_Angle = m_Actor.m_TargetAngle = 1.0f;
    };
    startTurn();
    m_Control.m_NextMoveCommand = ActorControl::WalkCommand(2);
    m_Control.m_CameraYaw = 0.1f;
    StepTurnProgress(m_Control, 0.01f);
    EXPECT_NEAR(1.1f, m_Actor.m_Angle, 1e-5f) << "the curve stood still, the camera turned";
    EXPECT_FLOAT_EQ(0.1f, m_Control.m_TurnCameraYaw);
    // The move direction steered a little: the turn follows it, at most pi a second.
    m_Control.m_MoveAngle = 0.02f;
    StepTurnProgress(m_Control, 0.01f);
    EXPECT_NEAR(1.12f, m_Actor.m_Angle, 1e-5f);
    EXPECT_NEAR(0.02f, m_Control.m_TurnMoveAngle, 1e-6f);
    m_Control.m_MoveAngle = 0.2f;
    StepTurnProgress(m_Control, 0.01f);
    EXPECT_NEAR(1.12f + kPi * 0.01f, m_Actor.m_Angle, 1e-5f);
    m_Control.m_MoveAngle = 0.0f;

    struct Case
    {
        const char* what;
        uint32_t next, current;
        bool specialMoveEnds;
    };
    const Case cases[] = {
        {"standing", ActorControl::MOVE_NONE, ActorControl::MOVE_NONE, true},
        {"the walk asked for", ActorControl::WalkCommand(2), ActorControl::MOVE_NONE, false},
        {"walking on", ActorControl::MOVE_NONE, ActorControl::WalkCommand(2), false},
    };
    for (const Case& c : cases)
    {
        startTurn();
        m_Control.m_TurnProgress = 18.45f;
        m_Control.m_TurnRate = 10.0f;
        m_Control.m_NextMoveCommand = c.next;
        m_Control.m_CurrentMoveCommand = c.current;
        m_Control.m_Flags |= ActorControl::F_SPECIALMOVE;
        m_Actor.SetFlag2(BaseActor::F2_FIXEDVELOCITY, true);
        StepTurnProgress(m_Control, 0.01f);
        EXPECT_EQ(0, m_Control.m_TurnKind) << c.what;
        EXPECT_FALSE(m_Actor.HasFlag2(BaseActor::F2_FIXEDVELOCITY)) << c.what;
        EXPECT_EQ(c.specialMoveEnds, (m_Control.m_Flags & ActorControl::F_SPECIALMOVE) == 0) << c.what;
    }
    m_Control.m_Flags = 0;
    m_Control.m_CurrentMoveCommand = m_Control.m_NextMoveCommand = ActorControl::MOVE_NONE;
}

// Switching the run ends a running turn and its animation; without a turn only the control's own
// turn or stop animation ends. A cancel in cover keeps the fixed walk along the wall.
TEST_F(ControlTest, TheRunSwitchAndACancelEndTheTurn)
{
    m_Actor.SetFlag(BaseActor::F_RUN, false);
    StartFacing(150.0f);
    Walk(0.01f);
    ASSERT_EQ(2, m_Control.m_TurnKind);
    ASSERT_EQ("Stand_Walk_R_Turn180", CustomAnimName());
    m_Control.m_Flags |= ActorControl::F_SPECIALMOVE;
    m_Actor.SetFlag2(BaseActor::F2_FIXEDVELOCITY, true);
    SetControlRunning(m_Control, false);
    EXPECT_EQ(2, m_Control.m_TurnKind) << "no switch, nothing ends";
    SetControlRunning(m_Control, true);
    EXPECT_TRUE(m_Actor.HasFlag(BaseActor::F_RUN));
    EXPECT_EQ(0, m_Control.m_TurnKind);
    EXPECT_FLOAT_EQ(-1.0f, m_Control.m_TurnEndDelay);
    EXPECT_EQ(0u, m_Control.m_Flags & ActorControl::F_SPECIALMOVE);
    EXPECT_FALSE(m_Actor.HasFlag2(BaseActor::F2_FIXEDVELOCITY));
    EXPECT_EQ("", CustomAnimName());

    // No turn: the control's stop animation ends, another custom animation plays on.
    ASSERT_TRUE(m_Actor.StartCustomAnimation(m_Control.m_TurnAnim, 0.0f, -1, false, 1, 0.2f, false, 0));
    SetControlRunning(m_Control, false);
    EXPECT_FALSE(m_Actor.HasFlag(BaseActor::F_RUN));
    EXPECT_EQ("", CustomAnimName());
    ASSERT_TRUE(m_Actor.StartCustomAnimation(AnimId("Stand_Run_L_Stop"), 0.0f, -1, false, 1, 0.2f, false, 0));
    SetControlRunning(m_Control, true);
    EXPECT_EQ("Stand_Run_L_Stop", CustomAnimName());
    m_Actor.StopCustomAnimation(0.0f);

    m_Control.m_Flags = ActorControl::F_WALLSNAP;
    m_Control.m_TurnKind = 1;
    m_Actor.SetFlag2(BaseActor::F2_FIXEDVELOCITY, true);
    m_Control.CancelSpecialMove();
    EXPECT_EQ(0, m_Control.m_TurnKind);
    EXPECT_TRUE(m_Actor.HasFlag2(BaseActor::F2_FIXEDVELOCITY)) << "in cover";
    m_Control.m_Flags = 0;
    m_Actor.SetFlag(BaseActor::F_RUN, false);
}

// Facing the move direction turns the character at once, his node leaning with the lean angle.
TEST_F(ControlTest, FacingTheMoveDirectionTurnsTheNodeAtOnce)
{
    m_Actor.m_Angle = m_Actor.m_TargetAngle = 0.0f;
    m_Control.m_CameraYaw = 2.5f;
    m_Control.m_MoveAngle = 1.0f; // 3.5, the short way round -2.78
    m_Control.m_LeanAngle = 0.2f;
    m_Control.FaceMoveDirection(0.0f);
    float a = m_Actor.m_Angle, b = 3.5f;
    NormalizeYawPair(a, b);
    EXPECT_NEAR(a, b, 1e-5f);
    EXPECT_FLOAT_EQ(m_Actor.m_Angle, m_Actor.m_TargetAngle);
    Quaternion yaw, lean;
    yaw.SetAxisAngle(m_Actor.m_Angle, Vector3(0.0f, 1.0f, 0.0f));
    lean.SetAxisAngle(0.2f, Vector3(0.0f, 0.0f, 1.0f));
    const Quaternion want = yaw * lean;
    const Quaternion& got = m_Actor.GetModelNode().m_Rotation;
    EXPECT_NEAR(want.x, got.x, 1e-5f);
    EXPECT_NEAR(want.y, got.y, 1e-5f);
    EXPECT_NEAR(want.z, got.z, 1e-5f);
    EXPECT_NEAR(want.w, got.w, 1e-5f);
    m_Control.m_LeanAngle = 0.0f;
}

TEST_F(ControlTest, LettingGoOrSteeringAwayEndsTheTurn)
{
    // Let go during a half turn: the walk ends and the turn fades over 0.35 s.
    StartFacing(150.0f);
    Walk(0.01f);
    m_Control.m_NextMoveCommand = ActorControl::MOVE_NONE;
    StepTurnProgress(m_Control, 0.01f);
    EXPECT_NEAR(0.34f, m_Control.m_TurnEndDelay, 1e-5f) << "0.35 s, the first frame's part gone";
    EXPECT_EQ(ActorControl::MOVE_NONE, m_Control.m_CurrentMoveCommand);
    for (int i = 0; i < 40; ++i)
        StepTurnProgress(m_Control, 0.01f);
    EXPECT_EQ(0, m_Control.m_TurnKind);

    // Steering more than 30 degrees away gives the turn up within 0.1 s.
    m_Control.m_CurrentMoveCommand = ActorControl::MOVE_NONE;
    StartFacing(150.0f);
    Walk(0.01f);
    ASSERT_EQ(2, m_Control.m_TurnKind);
    m_Control.m_MoveAngle = Deg(31.0f);
    m_Control.m_NextMoveCommand = ActorControl::WalkCommand(2);
    StepTurnProgress(m_Control, 0.01f);
    EXPECT_NEAR(0.09f, m_Control.m_TurnEndDelay, 1e-5f) << "0.1 s, the first frame's part gone";
    for (int i = 0; i < 11 && m_Control.m_TurnKind != 0; ++i)
        StepTurnProgress(m_Control, 0.01f);
    EXPECT_EQ(0, m_Control.m_TurnKind);
}

// Without a turn the yaw follows the wanted yaw at a rate that grows with the distance; far from
// it the walk ends for a new turn (the yaw still follows in that frame); standing, only a ready
// gun turns the character, and a turn in place of more than 10 degrees plays a turn event.
TEST_F(ControlTest, TheYawFollowsTheWantedYawAtItsRate)
{
    BaseCombatWeaponTemplate gunTemplate;
    gunTemplate.m_CanShoot = true;
    BaseCombatWeapon rifle;
    rifle.m_WeaponClass = BaseCombatWeaponTemplate::CLASS_PISTOL;
    rifle.m_Template = &gunTemplate;
    const float dt = 0.01f;
    auto curve = [](float degrees) {
        const float k = Deg(degrees) / 2.443461f + 0.71f;
        return kTwoPi * k * k;
    };
    struct Case
    {
        const char* what;
        float degrees;
        uint32_t mask;
        bool crouched, gun, ready, aiming;
        float lookDelta;
        float rate;    // radians a second the yaw moves
        bool walkEnds; // the walk ended for a new turn
        bool body = false;
    };
    BaseCombatActor body;
    const Case cases[] = {
        {"90 walking", 90, 2, false, false, false, false, 0.0f, curve(90), false},
        {"-90 walking", -90, 2, false, false, false, false, 0.0f, curve(90), false},
        {"90 walking while the mouse turns", 90, 2, false, false, false, false, 0.02f, kTwoPi + 0.02f / dt, false},
        {"99 walking", 99, 2, false, false, false, false, 0.0f, curve(99), false},
        {"101 walking", 101, 2, false, false, false, false, 0.0f, curve(101), true},
        {"105 crouched", 105, 2, true, false, false, false, 0.0f, curve(105), false},
        {"111 crouched", 111, 2, true, false, false, false, 0.0f, curve(111), true},
        {"120 walking with a gun", 120, 2, false, true, false, false, 0.0f, curve(120), false},
        {"120 walking with a body", 120, 2, false, false, false, false, 0.0f, curve(120), false, true},
        {"standing", 90, MOVE_IDLE, false, false, false, false, 0.0f, 0.0f, false},
        {"standing, gun not ready", 90, MOVE_IDLE, false, true, false, false, 0.0f, 0.0f, false},
        {"standing, gun ready", 90, MOVE_IDLE, false, true, true, false, 0.0f, 8.0f * kPi, false},
        {"aiming, not ready", 90, 2, false, true, false, true, 0.0f, 4.0f * kPi, false},
    };
    for (const Case& c : cases)
    {
        m_Actor.m_CurrentWeapon = c.gun ? &rifle : nullptr;
        m_Actor.m_PickupBody = c.body ? &body : nullptr;
        m_Actor.m_WeaponReady = c.ready;
        m_Actor.m_StandType = c.crouched ? STAND_CROUCH : STAND_STAND;
        m_Actor.m_NextMove = c.mask;
        m_Actor.SetFlag(BaseActor::F_RESPEED, false);
        m_Control.m_CurrentMoveCommand = m_Control.m_NextMoveCommand = ActorControl::WalkCommand(2);
        m_Control.m_LookYawDelta = c.lookDelta;
        m_Control.m_InPlaceTurn = 0.0f;
        StartFacing(c.degrees);
        FollowCameraYaw(m_Control, dt, c.aiming, false);
        const float expected = std::min(Deg(std::fabs(c.degrees)), c.rate * dt) * (c.degrees < 0 ? -1.0f : 1.0f);
        EXPECT_NEAR(expected, WrapAngle(m_Actor.m_Angle), 1e-4f) << c.what;
        EXPECT_FLOAT_EQ(m_Actor.m_Angle, m_Actor.m_TargetAngle) << c.what;
        EXPECT_EQ(c.walkEnds, m_Control.m_CurrentMoveCommand == ActorControl::MOVE_NONE) << c.what;
        EXPECT_EQ(c.walkEnds, m_Actor.HasFlag(BaseActor::F_RESPEED)) << c.what;
        if (c.walkEnds)
        {
            EXPECT_EQ(MOVE_IDLE, m_Actor.m_NextMove) << c.what;
        }
    }

    m_Actor.m_PickupBody = nullptr;
    // Turning in place with a weapon adds up; past 10 degrees the turn event plays and the sum
    // starts again, below it the sum is kept.
    m_Actor.m_CurrentWeapon = &rifle;
    m_Actor.m_WeaponReady = true;
    m_Actor.m_StandType = STAND_STAND;
    m_Actor.m_NextMove = MOVE_IDLE;
    m_Control.m_LookYawDelta = 0.0f;
    m_Control.m_InPlaceTurn = 0.0f;
    StartFacing(6.0f);
    FollowCameraYaw(m_Control, dt, false, false);
    EXPECT_NEAR(Deg(6.0f), m_Control.m_InPlaceTurn, 1e-5f);
    m_Control.m_CameraYaw = Deg(11.0f);
    FollowCameraYaw(m_Control, dt, false, false);
    EXPECT_FLOAT_EQ(0.0f, m_Control.m_InPlaceTurn) << "11 degrees in all: the event played";
    m_Control.m_CameraYaw = Deg(5.0f);
    FollowCameraYaw(m_Control, dt, false, false);
    EXPECT_NEAR(Deg(-6.0f), m_Control.m_InPlaceTurn, 1e-5f);
    m_Control.m_CameraYaw = Deg(-0.5f);
    FollowCameraYaw(m_Control, dt, false, false);
    EXPECT_FLOAT_EQ(0.0f, m_Control.m_InPlaceTurn) << "-11.5 degrees: the other side's event";
    m_Actor.m_CurrentWeapon = nullptr;
    m_Actor.m_WeaponReady = false;
}

// Once its delay has run out, a turn puts the walk loop of every blender at its re-phase frame,
// counted from the loop's start when the character is crouched and the animation loops.
TEST_F(ControlTest, TheRephaseFrameCountsFromTheLoopStartWhenCrouched)
{
    VmfAnimator::Context& ac = m_Actor.GetAnimContext().m_AnimatorContext;
    const int32_t run = AnimId("run");
    auto* info = const_cast<VmfAnimator::Animation*>(ac.GetAnimationInfo(run));
    ASSERT_NE(info, nullptr);
    const float loopStart = info->m_LoopStart;
    info->m_LoopStart = 4.0f;
    ASSERT_TRUE(ac.IsAnimationLooped(run));
    struct Case
    {
        const char* what;
        bool crouched;
        float frame;
    };
    const Case cases[] = {{"crouched", true, 20.0f}, {"upright", false, 16.0f}};
    for (const Case& c : cases)
    {
        for (int32_t b = 0; b < 2; ++b)
            ASSERT_TRUE(ac.PlayAnimation(b, run, 0.0f, 0, 1.0f, 0));
        m_Actor.m_StandType = c.crouched ? STAND_CROUCH : STAND_STAND;
        m_Control.m_TurnKind = 2;
        m_Control.m_TurnRate = 0.0f;
        m_Control.m_TurnProgress = 0.0f;
        m_Control.m_TurnRemain = 1.0f;
        m_Control.m_TurnEndDelay = -1.0f;
        m_Control.m_TurnRephaseFrame = 16.0f;
        m_Control.m_TurnRephaseDelay = 0.02f;
        m_Control.m_NextMoveCommand = ActorControl::WalkCommand(2);
        StepTurnProgress(m_Control, 0.01f);
        float t = -1.0f;
        ASSERT_NE(nullptr, ac.GetChannelAnimationInfo(0, 0, t));
        EXPECT_FLOAT_EQ(0.0f, t) << c.what << ": the delay has not run out";
        StepTurnProgress(m_Control, 0.015f);
        for (int32_t b = 0; b < 2; ++b)
        {
            ASSERT_NE(nullptr, ac.GetChannelAnimationInfo(b, 0, t));
            EXPECT_FLOAT_EQ(c.frame, t) << c.what << ", blender " << b;
        }
    }
    info->m_LoopStart = loopStart;
    m_Control.m_TurnKind = 0;
}

TEST_F(ControlTest, ARunReversedWithinHalfASecondPlaysTheRunTurn)
{
    struct Case
    {
        float sinceRunEnd;
        const char* anim;
    };
    const Case cases[] = {{0.4f, "Stand_Run_R_Turn180"}, {0.6f, "Stand_Idle_R_Turn180_Run"}};
    for (const Case& c : cases)
    {
        m_Control.m_CurrentMoveCommand = ActorControl::MOVE_NONE;
        m_Control.m_TurnKind = 0;
        m_Actor.SetFlag(BaseActor::F_RUN, true);
        m_Actor.SetFlag(BaseActor::F_NORUN, false);
        m_Level.m_Time = 10.0f + c.sinceRunEnd;
        m_Control.m_LastRunEndTime = 10.0f;
        StartFacing(150.0f);
        Walk(0.01f);
        EXPECT_EQ(std::string(c.anim), CustomAnimName()) << c.sinceRunEnd;
        EXPECT_FLOAT_EQ(-1.0f, m_Control.m_LastRunEndTime) << "a run end serves once";
    }
    EXPECT_FLOAT_EQ(10.4f, m_Control.m_RunReverseTime);
    EXPECT_TRUE((m_Control.m_Flags & ActorControl::F_RUNREVERSE) != 0);

    // A walk that ends for a new turn arms the next reversal only 0.75 s after the last one.
    m_Control.m_RunReverseTime = 10.0f;
    m_Level.m_Time = 10.7f;
    EndControlWalk(m_Control, true);
    EXPECT_FLOAT_EQ(-1.0f, m_Control.m_LastRunEndTime);
    m_Level.m_Time = 10.8f;
    EndControlWalk(m_Control, true);
    EXPECT_FLOAT_EQ(10.8f, m_Control.m_LastRunEndTime);
    EXPECT_TRUE(m_Actor.HasFlag(BaseActor::F_RESPEED));
    EndControlWalk(m_Control, false);
    EXPECT_FLOAT_EQ(-1.0f, m_Control.m_LastRunEndTime);
}

TEST_F(ControlTest, LocomotionIdsAreCachedPerAnimator)
{
    EXPECT_EQ(AnimId("Stand_Walk_L_Turn180"), m_Control.GetLocomotionAnim(1));
    EXPECT_EQ(-1, m_Control.GetLocomotionAnim(25)) << "the figure has no crouched knife turns";
    EXPECT_EQ(-1, m_Control.GetLocomotionAnim(0));
    EXPECT_EQ(-1, m_Control.GetLocomotionAnim(44));

    SetUpTemplate(m_Other, kSwappedMachinePath);
    BaseCombatActor other;
    ASSERT_TRUE(other.Initialize(nullptr, nullptr, &m_Other));
    m_Control.SetControlActor(&other);
    const int32_t first = writers::kFigLocomotionFirst;
    EXPECT_EQ(first + 1, m_Control.GetLocomotionAnim(1)) << "the other animator's own id";
    EXPECT_EQ(first, m_Control.GetLocomotionAnim(2));
    m_Control.SetControlActor(&m_Actor);
    EXPECT_EQ(first, m_Control.GetLocomotionAnim(1));

    // A female character looks for her own walk turns, once a new animator asks.
    m_Other.m_Flags |= BaseActorTemplate::AF_FEMALE;
    m_Control.SetControlActor(&other);
    EXPECT_EQ(-1, m_Control.GetLocomotionAnim(3));
    EXPECT_EQ(-1, m_Control.GetLocomotionAnim(9));
    EXPECT_EQ(AnimId("Stand_Idle_L_Turn180_Run"), m_Control.GetLocomotionAnim(13)) << "no female variant";
}

// ---- landing ----

// The landing animation plays faster the deeper the fall: 0.8 of its speed from no height, its
// full speed from 12 units on; the wait before a walk may cut it grows with the height too.
TEST_F(ControlTest, TheLandingPlaysAtTheSpeedOfItsHeight)
{
    struct Case
    {
        float drop, speed;
    };
    const Case cases[] = {{0.0f, 0.8f}, {6.0f, 0.9f}, {12.0f, 1.0f}, {30.0f, 1.0f}};
    const int32_t land = AnimId("Fall_Down");
    ASSERT_GE(land, 0);
    VmfAnimator::Context& ac = m_Actor.GetAnimContext().m_AnimatorContext;
    const VmfAnimator::Animation& anim = *ac.GetAnimationInfo(land);
    const float length = (anim.m_EndFrame - anim.m_StartFrame) / anim.m_FPS;
    for (const Case& k : cases)
    {
        m_Actor.StopCustomAnimation(0.0f);
        ac.Update(1.0f);
        m_Actor.SetFlag(BaseActor::F_FALLING, false);
        m_Control.m_Flags &= ~(ActorControl::F_FALLINGSTOP | ActorControl::F_SPECIALMOVE);
        m_Control.m_CurrentMoveCommand = ActorControl::MOVE_FALLING;
        m_Control.m_FallTopHeight = m_Actor.GetModelNode().m_Position.y + k.drop;
        m_Control.UpdateControl(0.01f);
        ASSERT_EQ("Fall_Down", CustomAnimName()) << k.drop;
        EXPECT_NE(0u, m_Control.m_Flags & ActorControl::F_FALLINGSTOP);
        EXPECT_NEAR(k.speed, m_Control.m_LandingSpeed, 1e-5f) << k.drop;
        EXPECT_NEAR(ActorControl::LandingWait(k.drop) * length, m_Control.m_StopWaitTime, 1e-5f) << k.drop;
        EXPECT_FLOAT_EQ(1.0f, ac.GetSpeed()) << "the animator's own speed comes back";
        // A tenth of the animation's length in time moves it on by a tenth of its speed.
        const float start = ac.GetChannelPhase(0, 2, false);
        ac.Update(0.1f * length);
        EXPECT_NEAR(0.1f * k.speed, std::fabs(ac.GetChannelPhase(0, 2, false) - start), 2e-3f) << k.drop;
    }
}

// ---- stops ----

TEST_F(ControlTest, ARunStopsInAFootWindowWithAStopAnimation)
{
    VmfAnimator::Context& ac = m_Actor.GetAnimContext().m_AnimatorContext;
    const int32_t run = AnimId("run");
    ASSERT_TRUE(ac.PlayAnimation(1, run, 0.0f, 0, 1.0f, 0));
    m_Actor.SetFlag(BaseActor::F_RUN, true);
    m_Actor.SetFlag(BaseActor::F_NORUN, false);
    // The run loops over frames 0 to 24; frame 6 (a quarter) lies in no window.
    ac.SetAnimationTime(1, run, 6.0f, false);
    m_Control.m_CurrentMoveCommand = ActorControl::WalkCommand(2);
    m_Control.m_NextMoveCommand = ActorControl::MOVE_NONE;
    m_Control.m_StopDelay = -1.0f;
    for (int i = 0; i < 10; ++i)
        SwitchMoveCommandStep(m_Control, 0.05f);
    EXPECT_EQ(ActorControl::WalkCommand(2), m_Control.m_CurrentMoveCommand) << "it runs on between the windows";
    ac.SetAnimationTime(1, run, 13.0f, false); // past half: the B foot
    SwitchMoveCommandStep(m_Control, 0.01f);
    EXPECT_EQ(ActorControl::MOVE_NONE, m_Control.m_CurrentMoveCommand);
    EXPECT_EQ("Stand_Run_R_Stop", CustomAnimName()) << "the figure's own cycle leads with the other foot";
    EXPECT_FLOAT_EQ(0.0f, m_Control.m_StopWaitTime);

    // A stop that waits its 0.07 s takes effect when the wait reaches zero.
    m_Control.m_CurrentMoveCommand = ActorControl::WalkCommand(2);
    m_Control.m_StopDelay = 0.07f;
    SwitchMoveCommandStep(m_Control, 0.07f);
    EXPECT_EQ(ActorControl::MOVE_NONE, m_Control.m_CurrentMoveCommand);
    EXPECT_FLOAT_EQ(-1.0f, m_Control.m_StopDelay);

    // Running with the run forbidden is walking: 0.54 of the loop is in no walking window.
    m_Actor.SetFlag(BaseActor::F_NORUN, true);
    m_Control.m_CurrentMoveCommand = ActorControl::WalkCommand(2);
    m_Control.m_StopWaitTime = 0.0f;
    ac.SetAnimationTime(1, run, 13.0f, false);
    SwitchMoveCommandStep(m_Control, 0.01f);
    EXPECT_EQ(ActorControl::WalkCommand(2), m_Control.m_CurrentMoveCommand);
    m_Actor.SetFlag(BaseActor::F_NORUN, false);

    // Outside every window the stop comes once the wait is over a second.
    m_Control.m_CurrentMoveCommand = ActorControl::WalkCommand(2);
    m_Control.m_StopWaitTime = 0.0f;
    ac.SetAnimationTime(1, run, 6.0f, false);
    SwitchMoveCommandStep(m_Control, 0.5f);
    SwitchMoveCommandStep(m_Control, 0.5f);
    EXPECT_EQ(ActorControl::WalkCommand(2), m_Control.m_CurrentMoveCommand) << "a second exactly";
    SwitchMoveCommandStep(m_Control, 0.05f);
    EXPECT_EQ(ActorControl::MOVE_NONE, m_Control.m_CurrentMoveCommand);
    EXPECT_FLOAT_EQ(0.0f, m_Control.m_StopWaitTime);
}

// ---- the camera ----

TEST_F(ControlTest, CameraPitchLimits)
{
    struct Case
    {
        float push;
        bool ladder;
        float expect;
    };
    const Case cases[] = {{2.0f, false, 55.0f}, {2.0f, true, 65.0f}, {-2.0f, false, -40.0f}};
    for (const Case& c : cases)
    {
        m_Control.m_CurrentMoveCommand = c.ladder ? ActorControl::MOVE_CLIMB : ActorControl::MOVE_NONE;
        m_Control.m_ClimbKind = c.ladder ? 1 : 0;
        m_Control.m_LookPitchDelta = c.push;
        m_Control.Update(0.016f);
        EXPECT_NEAR(c.expect, m_Control.m_CameraPitch * kDegrees, 1e-3f) << c.push << " " << c.ladder;
        EXPECT_FLOAT_EQ(0.0f, m_Control.m_LookPitchDelta) << "the look input is used up";
    }
}

TEST_F(ControlTest, CameraFieldOfViewWidensInRoomsWhileMoving)
{
    m_World.m_Room = 7;
    m_Control.m_CameraFov = kFovOutside;
    for (int i = 0; i < 50; ++i)
        m_Control.Update(0.02f);
    EXPECT_FLOAT_EQ(kFovOutside, m_Control.m_CameraFov) << "standing still keeps it";
    m_Actor.m_NextMove = 2;
    for (int i = 0; i < 50; ++i)
        m_Control.Update(0.02f);
    EXPECT_NEAR(48.5f, m_Control.m_CameraFov * kDegrees, 0.01f);
    m_World.m_Room = VESK_INVALID;
    for (int i = 0; i < 50; ++i)
        m_Control.Update(0.02f);
    EXPECT_NEAR(45.0f, m_Control.m_CameraFov * kDegrees, 0.01f);
}

TEST_F(ControlTest, CameraZoomsInAThirdOfASecond)
{
    m_Actor.m_CombatFlags |= COMBAT_RAISE_PENDING;
    for (int i = 0; i < 10; ++i)
        m_Control.Update(0.033f);
    EXPECT_LT(m_Control.m_AimZoom, 1.0f);
    m_Control.Update(0.004f);
    EXPECT_FLOAT_EQ(1.0f, m_Control.m_AimZoom);
    m_Actor.m_CombatFlags &= ~COMBAT_RAISE_PENDING;
    m_Actor.m_PickupBody = &m_Actor; // carrying a body: no aim view
    m_Actor.m_CombatFlags |= COMBAT_RAISE_PENDING;
    m_Control.Update(0.1f);
    m_Actor.m_PickupBody = nullptr;
    EXPECT_NEAR(0.7f, m_Control.m_AimZoom, 1e-5f);
}

TEST_F(ControlTest, TheRimLightFollowsTheZoomAndLeavesTheBlockFightsStrengthAlone)
{
    Shader::Parameters parameters;
    parameters.AddFloat("Other", 0.0f);
    const int32_t index = parameters.AddFloat("RimLightPower", 0.5f);
    Shader::Parameters* previous = Shader::g_pShaderParameters;
    Shader::g_pShaderParameters = &parameters;
    ActorControl::s_RimLightParam = index;
    float& rim = parameters.GetFloat(uint32_t(index)).Value;

    m_Control.Update(0.1f);
    EXPECT_NEAR(rim, 0.17f, 1e-6f) << "no aim view";
    struct Step
    {
        bool raise;
        float dt, zoom, rim;
    };
    const Step steps[] = {
        {true, 0.1f, 0.3f, (1.0f - 0.75f * 0.3f) * 0.15f},  // zooming in
        {true, 0.3f, 1.0f, 0.25f * 0.15f},                  // full zoom: a quarter
        {false, 0.1f, 0.7f, (1.0f - 0.75f * 0.7f) * 0.17f}, // zooming out
        {false, 0.5f, 0.0f, 0.17f},
    };
    for (const Step& s : steps)
    {
        if (s.raise)
            m_Actor.m_CombatFlags |= COMBAT_RAISE_PENDING;
        else
            m_Actor.m_CombatFlags &= ~COMBAT_RAISE_PENDING;
        m_Control.Update(s.dt);
        EXPECT_NEAR(m_Control.m_AimZoom, s.zoom, 1e-5f);
        EXPECT_NEAR(rim, s.rim, 1e-6f) << s.zoom;
    }
    // A block fight's strength holds while the fight's flag is up; the camera takes over after.
    rim = ActorControl::kRimLightBlockFight;
    m_Control.m_Flags |= ActorControl::F_BLOCKFIGHT;
    m_Control.Update(0.1f);
    EXPECT_EQ(rim, ActorControl::kRimLightBlockFight);
    m_Control.m_Flags &= ~ActorControl::F_BLOCKFIGHT;
    m_Control.Update(0.1f);
    EXPECT_NEAR(rim, 0.17f, 1e-6f);

    // Without the table, or with an index the table no longer holds, nothing is written.
    Shader::Parameters shorter;
    for (Shader::Parameters* table : {static_cast<Shader::Parameters*>(nullptr), &shorter})
    {
        Shader::g_pShaderParameters = table;
        rim = 0.5f;
        m_Control.Update(0.1f);
        EXPECT_EQ(rim, 0.5f);
    }
    Shader::g_pShaderParameters = previous;
    ActorControl::s_RimLightParam = -1;
}

TEST_F(ControlTest, TheCrosshairShowsWithTheAimViewOfAWeaponAndWidensWithTheSway)
{
    BaseCombatWeapon weapon;
    m_Actor.m_CurrentWeapon = &weapon;
    m_Actor.m_CombatFlags |= COMBAT_RAISE_PENDING;
    hud::s_CrosshairAlpha = 0.0f;
    m_Control.Update(0.1f);
    EXPECT_NEAR(0.3f, hud::s_CrosshairAlpha, 1e-5f) << "the aim view's blend";
    EXPECT_FLOAT_EQ(1.0f, hud::s_CrosshairSizeTarget);
    m_Actor.SetFlag(BaseActor::F_RUN, true);
    m_Actor.m_NextMove = 2;
    m_Control.Update(0.1f);
    EXPECT_NEAR(0.6f, hud::s_CrosshairAlpha, 1e-5f);
    EXPECT_FLOAT_EQ(1.25f, hud::s_CrosshairSizeTarget) << "running with the aim sways it";
    m_Actor.SetFlag(BaseActor::F_RUN, false);
    m_Actor.m_NextMove = 0;
    m_Actor.m_CurrentWeapon = nullptr;
    m_Control.Update(0.1f);
    EXPECT_GT(m_Control.m_AimZoom, 0.6f) << "a raise still pending keeps the aim view";
    EXPECT_EQ(0.0f, hud::s_CrosshairAlpha) << "no crosshair without a weapon";
    EXPECT_FLOAT_EQ(1.0f, hud::s_CrosshairSizeTarget);
    EXPECT_EQ(0.0f, hud::s_CrosshairTargetX);
    m_Actor.m_CombatFlags &= ~COMBAT_RAISE_PENDING;
}

// Whichever way the orbit has turned, the view looks along the camera's direction at the pivot:
// the pivot is in the middle of the picture, what lies far ahead is in view and what lies behind
// is not.
TEST_F(ControlTest, TheViewLooksAtThePivotWhicheverWayTheCameraHasTurned)
{
    m_Control.m_CameraPitch = 0.2f;
    m_Control.m_CameraHeight = 18.0f;
    for (const float degrees : {0.0f, 60.0f, 90.0f, 135.0f, 180.0f, -90.0f})
    {
        SCOPED_TRACE(degrees);
        m_Control.m_CameraYaw = degrees / kDegrees;
        m_Control.Update(0.016f);
        Camera& camera = *m_Control.GetCamera();
        camera.Update();
        const Vector3 forward = camera.GetView().GetColumn(2);
        EXPECT_NEAR(forward.Dot(camera.GetDirection()), 1.0f, 1e-4f);
        EXPECT_NEAR(camera.GetRight().Dot(camera.GetDirection()), 0.0f, 1e-4f);
        EXPECT_NEAR(camera.GetUp().Dot(camera.GetDirection()), 0.0f, 1e-4f);
        const Vector3 toPivot = m_Control.m_CameraTarget - camera.GetPosition();
        EXPECT_NEAR(toPivot.Dot(camera.GetRight()), 0.0f, 1e-3f) << "the pivot is in the middle";
        EXPECT_NEAR(toPivot.Dot(camera.GetUp()), 0.0f, 1e-3f);
        const Vector3 eye = camera.GetPosition(), ahead = camera.GetDirection() * 500.0f;
        EXPECT_TRUE(camera.IsSphereVisible(eye + ahead, 0.1f)) << "far ahead, past the near plane";
        EXPECT_FALSE(camera.IsSphereVisible(eye - ahead, 0.1f)) << "behind";
    }
}

TEST_F(ControlTest, CameraKeepsOutOfWallsAndHidesTheCharacterWithoutRoom)
{
    m_Control.m_CameraYaw = 0.0f;
    m_Control.m_CameraPitch = 0.0f;
    m_Control.m_CameraHeight = 18.0f;
    m_Control.Update(0.016f);
    const Camera* camera = m_Control.GetCamera();
    EXPECT_NEAR(30.0f, camera->GetPosition().z, 0.5f) << "open: the full distance behind";
    EXPECT_FALSE(Hidden());

    m_World.m_Trace.m_Wall = 10.0f;
    m_Control.Update(0.016f);
    EXPECT_NEAR(9.2f, camera->GetPosition().z, 1e-3f) << "the sphere meets the wall";
    EXPECT_FALSE(Hidden()) << "9 units away is room enough";

    m_World.m_Trace.m_Wall = 0.5f;
    m_Control.Update(0.016f);
    EXPECT_TRUE(Hidden());
    EXPECT_NEAR(0.5f, (camera->GetPosition() - m_Control.m_CameraTarget).GetLength(), 1e-3f);

    m_World.m_Trace.m_Wall = 1e9f;
    m_Control.Update(0.016f);
    EXPECT_FALSE(Hidden()) << "shown again once there is room";
}

} // namespace
} // namespace Vesk::kavrel

// ---- the controls, through the headless input ----

namespace Vesk::kavrel
{
namespace
{

namespace script = input::script;

class ControlInputTest : public ControlTest
{
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        script::Reset();
        window::RegisterClassEx("ControlInputTest", window::DefWindowProc);
        m_Window = window::CreateWindow("ControlInputTest", "control", window::WS_CAPTION, 0, 0, 320, 240);
        ASSERT_NE(nullptr, m_Window);
        m_Input = std::make_unique<InputServer>();
        ASSERT_TRUE(m_Input->Initialize(nullptr, m_Window, false, true));
        m_Config = std::make_unique<Config>();
        m_Config->InitKeys();
        m_Control.Initialize(&m_Level);
        ASSERT_NE(nullptr, m_Control.m_InputControl);
        m_Level.m_ActiveCamera = &m_Control;
        m_Control.ActivateInput(true);
    }
    void TearDown() override
    {
        m_Control.ActivateInput(false);
        SetPlayerPad(nullptr);
        m_Pad.reset();
        m_Actor.m_CurrentWeapon = nullptr;
        m_Level.m_ActiveCamera = nullptr;
        m_Input->DeleteCtrl("actorcontrol");
        ActorControl::s_InputCtrl = nullptr;
        ActorControl::s_InputCtrlShares = 0;
        m_Control.m_InputControl = nullptr;
        m_Control.m_Config = nullptr;
        m_Config.reset();
        m_Input.reset();
        window::MSG m;
        while (window::PeekMessageA(&m, m_Window, 0, 0, window::PM_REMOVE))
        {
        }
        window::DestroyWindow(m_Window);
        window::UnregisterClass("ControlInputTest");
        script::Reset();
        ControlTest::TearDown();
    }
    // One frame of the keyboard reader over what the script holds.
    void KeyFrame(float dt = 0.02f)
    {
        m_Input->Update(dt);
        m_Control.m_NextMoveCommand = ActorControl::MOVE_NONE;
        m_Control.ReadKeyboardMouse(m_Input.get(), dt, false);
        m_Input->EndFrame();
    }
    void PlugPad(const input::XINPUT_GAMEPAD& state)
    {
        script::PlugPad(0);
        script::MovePad(0, state);
        if (m_Pad == nullptr)
            m_Pad = std::make_unique<InputXPad>(0);
        InputXPad::PollPads(0.02f);
        SetPlayerPad(m_Pad.get());
    }
    void PadFrame(const input::XINPUT_GAMEPAD& state, float dt = 0.02f)
    {
        script::MovePad(0, state);
        InputXPad::PollPads(dt);
        m_Control.m_NextMoveCommand = ActorControl::MOVE_NONE;
        m_Control.ReadGamePad(m_Pad.get(), dt, false);
    }

    window::HWND m_Window = nullptr;
    std::unique_ptr<InputServer> m_Input;
    std::unique_ptr<Config> m_Config;
    std::unique_ptr<InputXPad> m_Pad;
};

TEST_F(ControlInputTest, MoveAndRunKeys)
{
    struct Case
    {
        std::vector<uint8_t> keys;
        uint32_t command;
        float angle;
        bool run;
    };
    const float q = kPi / 4.0f;
    const Case cases[] = {
        {{17}, ActorControl::WalkCommand(2), 0.0f, false},            // W
        {{17, 30}, ActorControl::WalkCommand(10), -q, false},         // W A
        {{31}, ActorControl::WalkCommand(4), kPi, false},             // S
        {{31, 32}, ActorControl::WalkCommand(20), kPi - q, false},    // S D
        {{30}, ActorControl::WalkCommand(8), -2.0f * q, false},       // A
        {{17, 42}, ActorControl::WalkCommand(2), 0.0f, true},         // W and left Shift
        {{}, ActorControl::MOVE_NONE, 0.0f, false},                   // nothing held
    };
    for (const Case& c : cases)
    {
        for (uint8_t k : c.keys)
            script::PressKey(k);
        KeyFrame();
        EXPECT_EQ(c.command, m_Control.m_NextMoveCommand) << c.keys.size();
        if (c.command != ActorControl::MOVE_NONE)
        {
            EXPECT_NEAR(c.angle, m_Control.m_MoveAngle, 1e-5f) << c.keys.size();
        }
        EXPECT_EQ(c.run, m_Actor.HasFlag(BaseActor::F_RUN)) << c.keys.size();
        for (uint8_t k : c.keys)
            script::ReleaseKey(k);
        KeyFrame();
    }
}

TEST_F(ControlInputTest, TheMouseLooksAndAnInvertedMouseLooksTheOtherWay)
{
    script::MoveMouse(50, -20);
    KeyFrame();
    const float yaw = m_Control.m_LookYawDelta, pitch = m_Control.m_LookPitchDelta;
    EXPECT_GT(yaw, 0.0f);
    EXPECT_LT(pitch, 0.0f);
    EXPECT_NEAR(-0.4f, pitch / yaw, 1e-4f);
    KeyFrame();
    EXPECT_FLOAT_EQ(yaw, m_Control.m_LookYawDelta) << "a still mouse leaves the value for the camera";
    m_Config->m_InvertMouse = 1;
    script::MoveMouse(50, -20);
    KeyFrame();
    EXPECT_FLOAT_EQ(-pitch, m_Control.m_LookPitchDelta);
}

// In the sniper scope the mouse looks ten times and the stick five times slower, and the stick at
// full tilt does not speed up; aiming at a knife target it does not speed up either.
TEST_F(ControlInputTest, TheScopeSlowsTheMouseAndTheStick)
{
    script::MoveMouse(50, -20);
    KeyFrame();
    const float yaw = m_Control.m_LookYawDelta, pitch = m_Control.m_LookPitchDelta;
    hud::SetSteadyAim(true);
    ASSERT_NE(0, hud::GetScopeState());
    script::MoveMouse(50, -20);
    KeyFrame();
    EXPECT_NEAR(0.1f * yaw, m_Control.m_LookYawDelta, 1e-6f);
    EXPECT_NEAR(0.1f * pitch, m_Control.m_LookPitchDelta, 1e-6f);
    hud::SetSteadyAim(false);

    struct Case
    {
        const char* what;
        bool scope, zoomed, target;
        uint32_t move;
        bool run;
        int frames;       // of 0.1 s at full tilt
        float yaw, pitch; // per second
    };
    // Full tilt standing: 1 + 3 T and 1.5 + 2 T^2 (T up to 1 after a second); walking 1 + 2 T^2
    // (the pad's own run, A held, is not looked at here); halved zoomed (T grows at half the rate then); in the scope a fifth of
    // 1 and 1.5.
    const Case cases[] = {
        {"standing", false, false, false, MOVE_IDLE, false, 5, 1.0f + 3.0f * 0.5f, 1.5f + 2.0f * 0.25f},
        {"standing long", false, false, false, MOVE_IDLE, false, 15, 4.0f, 3.5f},
        {"walking", false, false, false, MOVE_FORWARD, false, 5, 1.0f + 2.0f * 0.25f, 1.5f + 2.0f * 0.25f},
        {"zoomed", false, true, false, MOVE_IDLE, false, 5, 0.5f * (1.0f + 3.0f * 0.25f), 0.5f * (1.5f + 2.0f * 0.25f)},
        {"zoomed at a knife target", false, true, true, MOVE_IDLE, false, 5, 1.0f, 0.5f * (1.5f + 2.0f * 0.25f)},
        {"in the scope", true, true, false, MOVE_IDLE, false, 5, 0.2f, 0.2f * 1.5f},
    };
    BaseCombatActor target;
    input::XINPUT_GAMEPAD state{};
    PlugPad(state);
    for (const Case& c : cases)
    {
        hud::SetSteadyAim(c.scope);
        m_Control.m_AutoTarget = c.target ? &target : nullptr;
        m_Actor.m_NextMove = c.move;
        m_Actor.SetFlag(BaseActor::F_RUN, c.run);
        m_Actor.SetFlag(BaseActor::F_NORUN, false);
        ActorControl::s_PadLookTime[0] = ActorControl::s_PadLookTime[1] = 0.0f;
        state.sThumbRX = -32768;
        state.sThumbRY = 32767;
        for (int i = 0; i < c.frames; ++i)
        {
            script::MovePad(0, state);
            InputXPad::PollPads(0.1f);
            m_Control.ReadGamePad(m_Pad.get(), 0.1f, c.zoomed);
        }
        EXPECT_NEAR(-c.yaw * 0.1f, m_Control.m_LookYawDelta, 2e-4f) << c.what;
        EXPECT_NEAR(-c.pitch * 0.1f, m_Control.m_LookPitchDelta, 2e-4f) << c.what;
    }
    m_Actor.m_NextMove = MOVE_IDLE;
    m_Actor.SetFlag(BaseActor::F_RUN, false);
    m_Control.m_AutoTarget = nullptr;
    hud::SetSteadyAim(false);
}

TEST_F(ControlInputTest, BoundKeysReachTheDispatcher)
{
    script::PressKey(46); // C: crouch
    KeyFrame();
    EXPECT_TRUE(m_Control.m_CrouchToggled);
    script::ReleaseKey(46);
    KeyFrame();

    m_Control.m_InstinctEnergy = ActorControl::kInstinctFull;
    script::PressKey(56); // left Alt, then Tab
    KeyFrame();
    script::PressKey(15);
    KeyFrame();
    EXPECT_EQ(0u, m_Control.m_Flags & ActorControl::F_SPYINSTINCT) << "Alt-Tab is the desktop's";
    script::ReleaseKey(15);
    script::ReleaseKey(56);
    KeyFrame();
    script::PressKey(15);
    KeyFrame();
    EXPECT_NE(0u, m_Control.m_Flags & ActorControl::F_SPYINSTINCT);
    script::ReleaseKey(15);
    KeyFrame();

    // Not the active camera: the keys are dropped.
    m_Level.m_ActiveCamera = nullptr;
    script::PressKey(15);
    KeyFrame();
    EXPECT_NE(0u, m_Control.m_Flags & ActorControl::F_SPYINSTINCT);
}

TEST_F(ControlInputTest, TheMapAndObjectivesKeysOpenSwitchAndCloseTheMapWhichHoldsTheKeys)
{
    auto tap = [this](uint8_t key)
    {
        script::PressKey(key);
        KeyFrame();
        script::ReleaseKey(key);
        KeyFrame();
    };
    struct Step
    {
        uint8_t key;
        int32_t state, tab;
    };
    const Step steps[] = {
        {50, hud::HUD_STATE_MAP, 1},  // M opens the map on its map tab
        {24, hud::HUD_STATE_MAP, 0},  // O switches to the objectives
        {24, hud::HUD_STATE_IDLE, 0}, // O again closes it
        {24, hud::HUD_STATE_MAP, 0},  // O opens on the objectives
        {50, hud::HUD_STATE_MAP, 1},  {50, hud::HUD_STATE_IDLE, 1},
    };
    for (const Step& s : steps)
    {
        const int32_t before = hud::s_State;
        script::PressKey(s.key);
        KeyFrame();
        EXPECT_EQ(hud::s_State, before) << "the key acts on its release";
        script::ReleaseKey(s.key);
        KeyFrame();
        EXPECT_EQ(hud::s_State, s.state) << int(s.key);
        EXPECT_EQ(hud::GetMapTab(), s.tab) << int(s.key);
    }
    // While the map is up the bound keys and the move keys are not the player's.
    tap(50);
    ASSERT_EQ(hud::s_State, hud::HUD_STATE_MAP);
    script::PressKey(46); // C
    script::PressKey(17); // W
    KeyFrame();
    EXPECT_FALSE(m_Control.m_CrouchToggled);
    EXPECT_EQ(m_Control.m_NextMoveCommand, ActorControl::MOVE_NONE);
    script::ReleaseKey(46);
    script::ReleaseKey(17);
    KeyFrame();
    tap(50);
    EXPECT_EQ(hud::s_State, hud::HUD_STATE_IDLE);
    hud::ClearAll();
}

TEST_F(ControlInputTest, WhileTheLevelBlocksActionsThePressesAreDroppedAndTheReleasesStillCount)
{
    m_Control.m_InstinctEnergy = ActorControl::kInstinctFull;
    m_Level.SetBlockPlayerActions(true);
    script::PressKey(46); // C: crouch
    script::PressKey(15); // Tab: instinct
    KeyFrame();
    EXPECT_FALSE(m_Control.m_CrouchToggled);
    EXPECT_EQ(0u, m_Control.m_Flags & ActorControl::F_SPYINSTINCT);
    // F1's release lets go of the objective's card, blocked or not.
    hud::s_TaskMarkerForced = true;
    script::PressKey(59);
    KeyFrame();
    script::ReleaseKey(59);
    KeyFrame();
    EXPECT_FALSE(hud::s_TaskMarkerForced);
    script::ReleaseKey(46);
    script::ReleaseKey(15);
    KeyFrame();

    m_Level.SetBlockPlayerActions(false);
    script::PressKey(46);
    KeyFrame();
    EXPECT_TRUE(m_Control.m_CrouchToggled) << "unblocked, the press acts again";
    script::ReleaseKey(46);
    KeyFrame();
    hud::ClearAll();
}

// The level the HUD's objective services read in the task-key tests.
Level* s_TaskLevel = nullptr;

TEST_F(ControlInputTest, TheTaskKeyStepsThroughTheTrackedObjectivesAndItsReleaseLetsTheCardGo)
{
    constexpr uint32_t kTracked =
        LevelMap::Mark::FLAG_ENABLED | LevelMap::Mark::FLAG_LINK_TASK | LevelMap::Mark::FLAG_COMPASS;
    for (uint32_t id : {101u, 102u, 103u})
        m_Level.AddMissionTask("task", id, "", 0);
    auto* map = new LevelMap(&m_Level);
    map->m_Marks = new LevelMap::Mark[2];
    map->m_NumMarks = 2;
    map->m_Marks[0].Id = 101;
    map->m_Marks[0].Flags = kTracked;
    map->m_Marks[1].Id = 103;
    map->m_Marks[1].Flags = kTracked;
    m_Level.m_Map = map;
    s_TaskLevel = &m_Level;
    const hud::Host host = hud::s_Host;
    hud::s_Host.activeLevel = [] { return s_TaskLevel; };
    hud::ClearAll();

    // F1 held shows the card on the first tracked objective; its release lets the card go after
    // its last two seconds. The pad's left shoulder does both at once.
    script::PressKey(59);
    KeyFrame();
    EXPECT_EQ(hud::s_TaskMarkerIndex, 0);
    EXPECT_TRUE(hud::s_TaskMarkerForced);
    script::ReleaseKey(59);
    KeyFrame();
    EXPECT_FALSE(hud::s_TaskMarkerForced);
    EXPECT_FLOAT_EQ(hud::s_TaskMarkerShowTime, 2.0f);
    hud::s_TaskMarkerAlpha = 1.0f; // the card shows: the next press steps on
    input::XINPUT_GAMEPAD state{};
    PlugPad(state);
    state.wButtons = InputXPad::BUTTON_LEFT_SHOULDER;
    PadFrame(state);
    EXPECT_EQ(hud::s_TaskMarkerIndex, 0) << "the button acts on its release";
    state.wButtons = 0;
    PadFrame(state);
    EXPECT_EQ(hud::s_TaskMarkerIndex, 2) << "task 102 has no tracked mark";
    EXPECT_FALSE(hud::s_TaskMarkerForced);

    hud::s_Host = host;
    s_TaskLevel = nullptr;
    m_Level.m_Map = nullptr;
    map->Release();
    hud::ClearAll();
}

TEST_F(ControlInputTest, OnThePadBackOpensAndClosesTheMapWhichHoldsThePad)
{
    input::XINPUT_GAMEPAD state{};
    PlugPad(state);
    auto back = [&]
    {
        state.wButtons = InputXPad::BUTTON_BACK;
        PadFrame(state);
        state.wButtons = 0;
        PadFrame(state);
    };
    back();
    ASSERT_EQ(hud::s_State, hud::HUD_STATE_MAP);
    EXPECT_EQ(hud::GetMapTab(), 1);
    // Neither the sticks nor the buttons reach the player meanwhile.
    state.sThumbLY = 30000;
    state.sThumbRX = 30000;
    m_Control.m_LookYawDelta = 0.0f;
    PadFrame(state);
    EXPECT_EQ(m_Control.m_NextMoveCommand, ActorControl::MOVE_NONE);
    EXPECT_EQ(m_Control.m_LookYawDelta, 0.0f);
    state = {};
    PadFrame(state);
    back();
    EXPECT_EQ(hud::s_State, hud::HUD_STATE_IDLE);
    // Letting go of the right shoulder closes the player-switch panel and records when.
    m_Level.m_Time = 7.0f;
    ASSERT_TRUE(hud::ShowPlayerSelect(true, &m_Control));
    state.wButtons = InputXPad::BUTTON_RIGHT_SHOULDER;
    PadFrame(state);
    EXPECT_EQ(hud::s_State, hud::HUD_STATE_PLAYER_SELECT);
    state.wButtons = 0;
    PadFrame(state);
    EXPECT_EQ(hud::s_State, hud::HUD_STATE_IDLE);
    EXPECT_FLOAT_EQ(ActorControl::s_SwitchPanelClosedTime, 7.0f);
    EXPECT_EQ(m_Control.m_Flags & ActorControl::F_SPYINSTINCT, 0u) << "the release is the panel's";
    hud::ClearAll();
}

TEST_F(ControlInputTest, TheOpenWeaponChoiceFollowsTheArrowsTheSideKeysAndTheWheelAlone)
{
    int a = 0, b = 0, c = 0;
    const void* items[] = {&a, &b, &c};
    hud::ShowWeaponChoice(items, 3, 0);
    struct Step
    {
        uint8_t key;
        int32_t wheel;
        const void* selected;
    };
    const Step steps[] = {
        {205, 0, &b},   // right arrow
        {32, 0, &c},    // D, the right move key
        {203, 0, &b},   // left arrow
        {30, 0, &a},    // A
        {0, -120, &b},  // the wheel down
        {0, 120, &a},   // and up
        {30, -120, &c}, // the key before the wheel
    };
    for (const Step& s : steps)
    {
        if (s.key != 0)
            script::PressKey(s.key);
        if (s.wheel != 0)
            script::TurnWheel(s.wheel);
        KeyFrame();
        EXPECT_EQ(hud::GetWeaponChoiceSelected(), s.selected) << int(s.key) << " " << s.wheel;
        EXPECT_EQ(m_Control.m_NextMoveCommand, ActorControl::MOVE_NONE) << "nothing else is read";
        if (s.key != 0)
            script::ReleaseKey(s.key);
        KeyFrame();
    }
    hud::CloseWeaponChoice();
}

TEST_F(ControlInputTest, HoldingThePlayerKeyOpensTheSwitchPanelWhichItsReleaseCloses)
{
    m_Level.m_Time = 10.0f;
    script::PressKey(34); // G
    KeyFrame();
    EXPECT_NE(m_Control.m_Flags2 & ActorControl::F2_SWITCHKEYHELD, 0u);
    for (int i = 0; i < 18; ++i)
        KeyFrame();
    EXPECT_EQ(hud::s_State, hud::HUD_STATE_IDLE) << "0.38 s";
    for (int i = 0; i < 3; ++i)
        KeyFrame();
    ASSERT_EQ(hud::s_State, hud::HUD_STATE_PLAYER_SELECT);
    EXPECT_EQ(m_Control.m_Flags2 & ActorControl::F2_SWITCHKEYHELD, 0u);
    script::ReleaseKey(34);
    KeyFrame();
    EXPECT_EQ(hud::s_State, hud::HUD_STATE_IDLE);
    EXPECT_FLOAT_EQ(ActorControl::s_SwitchPanelClosedTime, 10.0f);
    // A tap marks the key and its release clears the mark; no panel opens afterwards.
    script::PressKey(34);
    KeyFrame();
    script::ReleaseKey(34);
    KeyFrame();
    EXPECT_EQ(m_Control.m_Flags2 & ActorControl::F2_SWITCHKEYHELD, 0u);
    for (int i = 0; i < 30; ++i)
        KeyFrame();
    EXPECT_EQ(hud::s_State, hud::HUD_STATE_IDLE);
    // A character that may not switch (disabled once the key is down) opens no panel however long
    // the key is held.
    script::PressKey(34);
    KeyFrame();
    ASSERT_NE(m_Control.m_Flags2 & ActorControl::F2_SWITCHKEYHELD, 0u);
    m_Actor.SetFlag(BaseActor::F_DISABLED, true);
    for (int i = 0; i < 30; ++i)
        KeyFrame();
    EXPECT_EQ(hud::s_State, hud::HUD_STATE_IDLE);
    script::ReleaseKey(34);
    KeyFrame();
    m_Actor.SetFlag(BaseActor::F_DISABLED, false);
    hud::ClearAll();
}

TEST_F(ControlInputTest, RefreshBindingsFollowsTheSettingsAndRecreatesMissingOnes)
{
    InputControl& control = *m_Control.m_InputControl;
    control.RemoveBinding(control.FindBinding(ActorControl::INPUT_CROUCH));
    m_Config->m_KeysConfig.Crouch = 29;
    m_Control.RefreshBindings();
    ASSERT_GE(control.FindBinding(ActorControl::INPUT_CROUCH), 0);
    script::PressKey(29);
    KeyFrame();
    EXPECT_TRUE(m_Control.m_CrouchToggled);
}

TEST_F(ControlInputTest, PadSticksMoveAndRun)
{
    struct Case
    {
        int16_t x, y;
        uint32_t command;
    };
    const Case cases[] = {
        {0, 30000, ActorControl::WalkCommand(2)},
        {30000, 0, ActorControl::WalkCommand(2)}, // steered by the move angle, not strafing
        {0, 12000, ActorControl::MOVE_NONE},      // inside the dead zone
    };
    input::XINPUT_GAMEPAD state{};
    PlugPad(state);
    for (const Case& c : cases)
    {
        state = {};
        state.sThumbLX = c.x;
        state.sThumbLY = c.y;
        m_Control.m_MoveAngle = 0.0f;
        PadFrame(state);
        EXPECT_EQ(c.command, m_Control.m_NextMoveCommand) << c.x << "," << c.y;
    }
    state.sThumbLX = 30000;
    state.sThumbLY = 0;
    PadFrame(state);
    EXPECT_NEAR(kPi / 2.0f, m_Control.m_MoveAngle, 1e-4f) << "a far stick angle is taken at once";

    // A held with the stick out runs after 0.17 s.
    state.wButtons = InputXPad::BUTTON_A;
    for (int i = 0; i < 8; ++i)
        PadFrame(state);
    EXPECT_FALSE(m_Actor.HasFlag(BaseActor::F_RUN)) << "0.16 s";
    PadFrame(state);
    EXPECT_TRUE(m_Actor.HasFlag(BaseActor::F_RUN));
    state.wButtons = 0;
    PadFrame(state);
    EXPECT_FALSE(m_Actor.HasFlag(BaseActor::F_RUN));

    // The right stick looks, squared with its sign.
    state = {};
    state.sThumbRX = 16384;
    PadFrame(state, 0.1f);
    EXPECT_NEAR(0.25f * 0.1f, m_Control.m_LookYawDelta, 1e-5f);
}

TEST_F(ControlInputTest, TheTriggerFiresAt241AndReleasesBelow)
{
    BaseCombatWeapon weapon;
    m_Actor.m_CurrentWeapon = &weapon;
    input::XINPUT_GAMEPAD state{};
    state.bLeftTrigger = 200; // aiming keeps the weapon up
    PlugPad(state);
    state.bRightTrigger = 240;
    PadFrame(state);
    EXPECT_FALSE(m_Control.m_FireRequest);
    state.bRightTrigger = 241;
    PadFrame(state);
    EXPECT_TRUE(m_Control.m_FireRequest);
    EXPECT_TRUE(m_Control.m_FireLatch);
    m_Control.m_FireRequest = false;
    PadFrame(state);
    EXPECT_FALSE(m_Control.m_FireRequest) << "once per pull";
    m_Control.m_FireRequest = true;
    state.bRightTrigger = 200;
    PadFrame(state);
    EXPECT_FALSE(m_Control.m_FireRequest);
    EXPECT_FALSE(m_Control.m_FireLatch);
    m_Actor.m_CurrentWeapon = nullptr;
}

} // namespace
} // namespace Vesk::kavrel
