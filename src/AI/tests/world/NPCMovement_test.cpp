// The NPC's movement step on the demo level with a real combat character and the level's
// navigation: arrival at a path's end, doors ahead, the stuck detector, the dirty position's
// blends, the course samples and the move vote, and the steering's waits by distance, side and
// turn.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "AI/npc/AI_BaseNPC_Move.h"
#include "AI/manager/AI_Manager.h"
#include "AI/actors/AI_NPC.h"
#include "AI/navigation/AI_PathManager.h"
#include "AI/navigation/AI_RoomAnalyzer.h"
#include "AI/actors/AI_UC_Path.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "AIWorldFixture.h"
#include "Client/objects/AnimationStateMachine.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/characters/BaseDoor.h"
#include "mesh/StateMachineWriters.h"
#include "world/DemoAIWorld.h"
#include "world/DemoCrates.h"
#include "world/DemoNavigation.h"

namespace Vesk::kavrel::ai
{
namespace
{

// SetUp stores the machine's bytes under this key and then loads the machine by the same key, so
// both uses have to name one path.
constexpr const char* kMachinePath = "models\\npc_move_test.veskvs";
// SetUp makes this the AI time step and Frame adds the same amount to the clock, so the elapsed
// time and the step's length agree.
constexpr float kStep = 1.0f / 30.0f;
constexpr float kPi = 3.14159265f;

// Stands in for the task behind an NPC: it keeps each message's code in the order sent, so a test
// can tell both that a message came and how often. The codes pile up until a test clears them.
class Receiver : public IMessageReceiver
{
public:
    // Returning true tells the NPC that the message has been dealt with. That happens for the
    // NPC-ahead message alone, and only while answerAhead is set; arrivals, door messages and the
    // rest are recorded and left unanswered.
    bool OnMessage(uint32_t id, const utility::Variant* value) override
    {
        codes.push_back(id);
        (void)value;
        return answerAhead && id == BaseNPC::MSG_NPC_AHEAD;
    }
    uint32_t Count(uint32_t code) const
    {
        uint32_t n = 0;
        for (uint32_t c : codes)
            n += c == code ? 1u : 0u;
        return n;
    }
    std::vector<uint32_t> codes;
    bool answerAhead = false; // a task that takes the NPC ahead in hand
};

// Opens the NPC's inner state to the tests, so that a case can start from exact policy words,
// gait, torso angle or flags without playing the frames that would lead there.
class TestNPC : public NPC
{
public:
    // The receiver is a member, so its address is handed over in the constructor's body, once it
    // has been built, and not through the base class's arguments.
    TestNPC(Manager* manager, BaseCombatActor* actor) : NPC(manager, actor) { SetMessageReceiver(&receiver); }
    // The actor manager takes an NPC out of the space before it goes; here the test does.
    ~TestNPC() override { LeaveSpace(); }
    // The kind and the movetype and move words made current, as the per-frame update leaves them.
    void Enter(uint32_t kind, uint32_t movetype, uint32_t move)
    {
        // The current and the requested word are set together and the change flags dropped. With a
        // change still pending the next step would not steer, as the test of a changing NPC shows.
        m_Status.dwStatusKind = m_NewStatusKind = kind;
        m_Status.dwPolicy[MOVETYPE_POLICY] = m_NewPolicy[MOVETYPE_POLICY] = movetype;
        m_Status.dwPolicy[MOVE_POLICY] = m_NewPolicy[MOVE_POLICY] = move;
        m_dwFlag &= ~(F_STATUS_CHANGED | F_POLICY_CHANGED);
    }
    // The move a waiting NPC goes back to. Tests set it to tell a resumed run from a plain walk,
    // and set it to idle again so that it does not reach the next case.
    void Remember(uint32_t move) { m_dwBaseMovePolicy = move; }
    void SetFlag(uint32_t flag, bool on) { m_dwFlag = on ? (m_dwFlag | flag) : (m_dwFlag & ~flag); }
    void SetGait(uint8_t gait, uint16_t word, int32_t room = -1)
    {
        // These go straight into the state that the movement code reads. Call this after
        // ReadActorState and before Step or Steer, as the tests do, so that the case's own gait is
        // the one in force. A room of -1 means none.
        m_BaseActorState.Gait = gait;
        m_BaseActorState.StateWord = word;
        m_BaseActorState.RoomId = room;
    }
    // A yaw in radians in the character's own convention: pi faces +z and 0 faces -z.
    void SetTorso(float angle) { m_Impl->body.m_TorsoAngle = angle; }
    void SetMoveDirection(const Vector3& d) { m_MoveDirection = d; }
    void SetStrafe(uint32_t current, uint32_t requested)
    {
        // The two words may differ on purpose: a result that falls back to the requested side can
        // then be told from one that keeps the current side.
        m_Status.dwPolicy[STRAFE_POLICY] = current;
        m_NewPolicy[STRAFE_POLICY] = requested;
    }
    void Steer()
    {
        // Old commands go first, so Command(0) afterwards is the first command of this steering
        // alone. Steering is called directly here, without the rest of the step.
        m_ActorCommands.Clear();
        DispatchSteering();
    }
    // Reads the stored value as it stands, which lets a test see what one call of
    // UpdateEnemyDistances did and did not refresh.
    float EnemyDistance2() const { return m_EnemyDistance2; }
    Vector3 Position() const { return m_BaseActorState.Position; }
    void SetBox(const Box3& box) { m_Box = box; }
    // 99 stands for no command at that index, so a table can expect silence in the same column as
    // a command's value.
    uint32_t Command(uint32_t i) const { return i < m_ActorCommands.Size() ? m_ActorCommands[i].value : 99u; }
    Receiver receiver;
};

// A followed object the test places.
class Target : public Object
{
public:
    Target(Manager* manager, BaseEntity* entity) : Object(OBJECT_TYPE_SCRIPT, entity, manager)
    {
        // The heading is fixed at +z because a follow point is worked out from position and
        // heading. With an offset of (0, 0, -2) a target at z 20 is followed at z 18, straight
        // behind it.
        m_Direction = Vector3(0.0f, 0.0f, 1.0f);
    }
    // Only the object's own position changes; the entity behind it stays where it is.
    void Place(const Vector3& p) { m_Position = p; }
};

// A door leaf 4 wide and 10 high standing at the position, its plane across z.
struct TestDoor
{
    BaseDoor object;
    TestDoor(const Vector3& at, uint32_t flags)
    {
        // Flags of 0 give a door that is shut but not locked; F_LOCKED adds the lock. The state
        // below is closed in both cases.
        object.m_Flags = flags;
        object.m_State = BaseDoor::STATE_CLOSED;
        object.m_WorldObjectHandle = 300;
        object.m_Names[0] = 0x44303120;
        object.m_LeafMatrix[0] = Matrix4::IDENTITY;
        object.m_LeafMatrix[0].SetTranslationPart(at);
        object.m_LocalBox = Box3{Vector3(-2, 0, -0.5f), Vector3(2, 10, 0.5f)};
        // The world box is written out by hand and has to match the leaf's matrix and local box. A
        // door at (40, 0, 46) fills x from 38 to 42 and z from 45.5 to 46.5.
        object.m_DoorNode.m_WorldBox = Box3{at + Vector3(-2, 0, -0.5f), at + Vector3(2, 10, 0.5f)};
    }
};

class NPCMovement : public testkit::AIWorldTest
{
protected:
    void SetUp() override
    {
        AIWorldTest::SetUp();
        SetAITime(100.0f);
        SetAITimeStep(kStep);
        // The file has to be in place before the Load below, which looks it up by the same path.
        AddFile(kMachinePath, writers::StateMachineFile(writers::DemoFigureMachineDesc()));
        m_Template.SetName("Walker");
        m_Template.m_Model = writers::kDemoFigureModelPath;
        m_Template.m_StateMachine = AnimationStateMachine::Load(kMachinePath);
        ASSERT_NE(m_Template.m_StateMachine, nullptr);
        // Each byte becomes 255, so an entry that is not filled in afterwards holds all ones and
        // cannot be taken for index 0, which is a real value in these tables.
        std::memset(m_Template.m_States, 255, sizeof(m_Template.m_States));
        m_Template.m_States[BaseActorTemplate::ST_IDLE] = writers::kStIdle;
        m_Template.m_StateGroups[BaseActorTemplate::SG_STAND] = 0;
        m_Template.m_StateGroups[BaseActorTemplate::SG_CROUCH] = 1;
        m_Template.m_StateGroups[BaseActorTemplate::SG_BODY] = 2;
        std::memset(m_Template.m_Events, 255, sizeof(m_Template.m_Events));
        m_Actor = std::make_unique<BaseCombatActor>();
        // The template must be complete by now, machine included, because the character is built
        // from it. The template also has to outlive the character.
        ASSERT_TRUE(m_Actor->Initialize(nullptr, nullptr, &m_Template));
        // He faces +z, from the hall towards the store: a yaw of pi (yaw 0 faces -z).
        m_Actor->m_Angle = m_Actor->m_TargetAngle = kPi;

        Manager& manager = TheManager();
        test::MemoryLoad global(worldfile::DemoAIChunk());
        ASSERT_TRUE(manager.LoadGlobalData(&global, 0, false));
        test::MemoryLoad wayp(worldfile::DemoWayPointChunk());
        ASSERT_TRUE(manager.LoadWayPoints(&wayp, nullptr));
        // On the hall's floor, at its west waypoint.
        Place(Vector3(-3.0f * kDemoScale, worldfile::kDemoFloorTop, -8.0f * kDemoScale));
        // Made last, once the manager has its data and the character stands in place. The NPC
        // keeps working with this character through a plain pointer, which sets the order in
        // TearDown.
        m_Npc = std::make_unique<TestNPC>(&manager, m_Actor.get());
    }
    void TearDown() override
    {
        // The NPC goes first: its destructor takes it out of the AI's space, and it refers to the
        // character released next. After a fatal failure in SetUp this still runs with some
        // members empty, hence the null checks.
        m_Npc.reset();
        if (m_Actor != nullptr)
            m_Actor->Deinitialize();
        m_Actor.reset();
        // The machine is released only after the character that plays it is gone, and the pointer
        // is cleared so that the template no longer refers to it.
        if (m_Template.m_StateMachine != nullptr)
            m_Template.m_StateMachine->Release();
        m_Template.m_StateMachine = nullptr;
        SetAITime(0.0f);
        SetAITimeStep(0.0f);
        AIWorldTest::TearDown();
    }
    // The character's node at the point.
    void Place(const Vector3& p) { Place(*m_Actor, p); }
    static void Place(BaseCombatActor& actor, const Vector3& p)
    {
        // Setting the position is not enough; the transform has to be rebuilt before the node's
        // world position follows. The NPC learns of the move only at its next ReadActorState, so a
        // test that moves the character has to read it again.
        actor.m_Node->m_Position = p;
        actor.m_Node->UpdateLocalTransform();
    }
    // A second figure of the walker's template.
    std::unique_ptr<BaseCombatActor> MakeFigure()
    {
        // Null means that the figure could not be set up. On success the caller owns it and has to
        // call Deinitialize before letting it go, as Other does.
        auto actor = std::make_unique<BaseCombatActor>();
        if (!actor->Initialize(nullptr, nullptr, &m_Template))
            return nullptr;
        actor->m_Angle = actor->m_TargetAngle = 0.0f; // facing the walker
        return actor;
    }
    // The walker on his way along the hall, one step taken: his move direction is the path's.
    Vector3 StartWalking(uint8_t gait)
    {
        // Finds a path between two points of the hall, puts the NPC on it and lets one step work
        // out the direction. Without a path the return comes early, which is why callers assert a
        // length above 0.5 before they use the result.
        PathManager& paths = *TheManager().GetComponent<PathManager>();
        IPath* path = paths.FindPath(Vector3(-3.0f, 0.0f, -8.0f) * kDemoScale,
                                     Vector3(3.0f, 0.0f, -8.0f) * kDemoScale, 0, nullptr);
        if (path == nullptr)
            return {};
        m_Npc->ReadActorState();
        m_Npc->Enter(BaseNPC::STATUS_MOVE, BaseNPC::MOVETYPE_POLICY_PATH, BaseNPC::MOVE_POLICY_WALK);
        m_Npc->SetPath(path);
        // The test gives up its own reference only after SetPath, since the NPC goes on using the
        // path in later steps.
        IPath::Release(path);
        // Set after the read and before the step, so the step already sees the gait asked for,
        // which decides how far the probe ahead reaches.
        m_Npc->SetGait(gait, BaseNPC::AS_IN_WORLD);
        m_Npc->Step(false, false, false);
        return m_Npc->GetMoveDirection();
    }
    // A figure standing (or walking) at the point, in the AI's space.
    struct Other
    {
        std::unique_ptr<BaseCombatActor> actor;
        std::unique_ptr<TestNPC> npc;
        // The NPC has to leave the space and drop its character before that character is shut
        // down. Member order alone would destroy the two in the right order but would not call
        // Deinitialize between them.
        ~Other()
        {
            npc.reset();
            if (actor != nullptr)
                actor->Deinitialize();
        }
    };
    void AddOther(Other& other, const Vector3& at, bool walking)
    {
        // The order counts: the character is placed before the NPC reads it, the box is set after
        // that read, and the step comes last so that the space receives the finished figure. A
        // failed assertion ends only this helper, so the caller continues.
        other.actor = MakeFigure();
        ASSERT_NE(other.actor, nullptr);
        Place(*other.actor, at);
        other.npc = std::make_unique<TestNPC>(&TheManager(), other.actor.get());
        other.npc->ReadActorState();
        // His box is a figure's, 0.6 wide and 1.8 high in the demo's unit (out of a world the
        // character's node has none).
        const Vector3 half(0.3f * kDemoScale, 0.0f, 0.3f * kDemoScale);
        // The box stands on the given point and does not surround it: the half extent has no
        // height, and the full 1.8 is added at the top alone. The probe runs near the walker's
        // feet, so the height of the box's bottom matters.
        other.npc->SetBox(Box3{at - half, at + half + Vector3(0.0f, 1.8f * kDemoScale, 0.0f)});
        if (walking)
            other.npc->Enter(BaseNPC::STATUS_MOVE, BaseNPC::MOVETYPE_POLICY_IDLE, BaseNPC::MOVE_POLICY_WALK);
        else
            other.npc->Enter(BaseNPC::STATUS_STAND, BaseNPC::MOVETYPE_POLICY_IDLE, BaseNPC::MOVE_POLICY_IDLE);
        other.npc->Step(false, false, false); // into the space
    }
    // The walker's next blocking check, the clock moved on past its interval.
    void CheckAhead(float seconds = 0.5f)
    {
        // The codes are cleared so that Count speaks of this check alone. The character is not
        // read again, which leaves the position and the gait from StartWalking untouched, and
        // repeated checks are made from the same spot.
        SetAITime(GetAITime() + seconds);
        m_Npc->receiver.codes.clear();
        m_Npc->Step(false, false, false);
    }
    Vector3 NodeAt() const { return m_Actor->m_Node->GetWorldPosition(); }
    // One AI frame of the NPC: the clock, the character read, the movement step.
    void Frame()
    {
        // The character is read on each frame, so a Place made just before is seen by the step
        // that follows, unlike in CheckAhead.
        SetAITime(GetAITime() + kStep);
        m_Npc->ReadActorState();
        m_Npc->Step(false, false, false);
    }

    // The order of these three matters: members are destroyed from the last to the first, so the
    // NPC goes before the character it uses, and the character before its template.
    BaseActorTemplate m_Template;
    std::unique_ptr<BaseCombatActor> m_Actor;
    std::unique_ptr<TestNPC> m_Npc;
};

// ---- the step's messages -----------------------------------------------------------------------

TEST_F(NPCMovement, APathsEndSendsTheArrivalOnceReachedAndTheNPCWaits)
{
    PathManager& paths = *TheManager().GetComponent<PathManager>();
    struct Case
    {
        const char* what;
        Vector3 at;
        bool arrives;
    };
    // Both cases use the same path to (3, 0, 8) in demo units. Only the character's place differs,
    // so an arrival must come from standing at the finish and not from having been given a path.
    const Case cases[] = {
        {"in the hall", Vector3(0.0f, 0.0f, -3.0f) * kDemoScale, false},
        {"on the finish in the store", Vector3(3.0f, 0.0f, 8.0f) * kDemoScale, true},
    };
    for (const Case& c : cases)
    {
        IPath* path = paths.FindPath(Vector3(-3.0f, 0.0f, -8.0f) * kDemoScale,
                                     Vector3(3.0f, 0.0f, 8.0f) * kDemoScale, 0, nullptr);
        ASSERT_NE(path, nullptr);
        m_Npc->receiver.codes.clear();
        m_Npc->Enter(BaseNPC::STATUS_MOVE, BaseNPC::MOVETYPE_POLICY_PATH, BaseNPC::MOVE_POLICY_WALK);
        m_Npc->SetPath(path);
        IPath::Release(path);
        Place(c.at);
        for (int i = 0; i < 3; ++i)
            Frame();
        EXPECT_EQ(m_Npc->receiver.Count(BaseNPC::MSG_ARRIVED) > 0, c.arrives) << c.what;
        EXPECT_EQ(m_Npc->GetNewPolicy(BaseNPC::MOVE_POLICY) == BaseNPC::MOVE_POLICY_WAIT, c.arrives) << c.what;
        // A held waypoint is one the path steers to; a standing NPC lets it go.
        if (!c.arrives)
        {
            ASSERT_NE(m_Npc->GetHeldWayPoint(), nullptr) << c.what;
            EXPECT_EQ(m_Npc->GetNearestWayPoint(), m_Npc->GetHeldWayPoint());
        }
        // Kept before the standing frame, since the NPC no longer returns it afterwards. The
        // waypoint itself must lose its held mark too, or it would look taken with nobody on it.
        WayPoint* held = m_Npc->GetHeldWayPoint();
        m_Npc->Enter(BaseNPC::STATUS_STAND, BaseNPC::MOVETYPE_POLICY_IDLE, BaseNPC::MOVE_POLICY_IDLE);
        Frame();
        EXPECT_EQ(m_Npc->GetHeldWayPoint(), nullptr) << c.what;
        if (held != nullptr)
        {
            EXPECT_EQ(held->m_RuntimeFlags & WayPoint::RF_HELD, 0) << c.what;
        }
    }
    EXPECT_NE(m_Npc->GetSpaceId(), -1) << "the step registered the NPC";
}

TEST_F(NPCMovement, ARunnerOnAPathRunsWhenItMayAndWalksWhenItMayNot)
{
    using N = BaseNPC;
    PathManager& paths = *TheManager().GetComponent<PathManager>();
    struct Case
    {
        const char* what;
        uint8_t gait;
        uint32_t flags;   // the NPC's mode flags for the case
        // The value of the first command after steering: 1 asks for the run and 0 for the walk. A
        // gait that already suits the waypoint needs no command.
        uint32_t command; // 99: none
    };
    // The demo level's waypoints are marked (a GUID of their own), which forbids running on them
    // unless obstacles are ignored.
    const Case cases[] = {
        {"walking, ignoring obstacles: run", N::GAIT_WALKING, N::F_IGNORE_OBSTACLES, 1},
        {"running, ignoring obstacles: nothing", N::GAIT_RUNNING, N::F_IGNORE_OBSTACLES, 99},
        {"walking on a marked waypoint: nothing", N::GAIT_WALKING, 0, 99},
        {"running on a marked waypoint: walk", N::GAIT_RUNNING, 0, 0},
    };
    for (const Case& c : cases)
    {
        IPath* path = paths.FindPath(Vector3(-3.0f, 0.0f, -8.0f) * kDemoScale,
                                     Vector3(3.0f, 0.0f, 8.0f) * kDemoScale, 0, nullptr);
        ASSERT_NE(path, nullptr);
        Place(Vector3(0.0f, 0.0f, -3.0f) * kDemoScale);
        m_Npc->ReadActorState();
        m_Npc->Enter(N::STATUS_MOVE, N::MOVETYPE_POLICY_PATH, N::MOVE_POLICY_RUN);
        m_Npc->SetPath(path);
        IPath::Release(path);
        m_Npc->SetGait(c.gait, N::AS_IN_WORLD);
        // Forcing the move keeps a large turn from ending in a wait, so the case is decided by the
        // gait and by the flag that ignores obstacles.
        m_Npc->SetFlag(N::F_FORCE_MOVE | c.flags, true);
        // A runner may not run through a large turn, so the torso is lined up with the way first;
        // an angle left between them could change the command expected here.
        m_Npc->SetTorso(utility::Angle(m_Npc->GetMoveDirection()).Get());
        m_Npc->Steer();
        EXPECT_EQ(m_Npc->Command(0), c.command) << c.what;
        // One NPC serves all the cases, so the mode flags are taken back or the next case would
        // inherit them.
        m_Npc->SetFlag(N::F_FORCE_MOVE | c.flags, false);
    }
}

TEST_F(NPCMovement, ADoorAheadIsReportedByItsStateOncePerCheck)
{
    struct Case
    {
        const char* what;
        uint32_t doorFlags;
        bool canOpenLocked;
        uint32_t closedMessages, alarmMessages, commands;
        bool doorAhead;
    };
    // The alarm comes in each case. A locked door without the key also sends the closed message
    // and is not marked as ahead. With the key, one command goes to the room analyzer and the door
    // counts as ahead. An unlocked door counts as ahead without a command.
    const Case cases[] = {
        {"locked", BaseDoor::F_LOCKED, false, 1, 1, 0, false},
        {"locked, but the NPC has the key", BaseDoor::F_LOCKED, true, 0, 1, 1, true},
        {"closed", 0, false, 0, 1, 0, true},
    };
    const Vector3 at{40.0f, 0.0f, 40.0f};
    for (const Case& c : cases)
    {
        TestDoor door(at + Vector3(0.0f, 0.0f, 6.0f), c.doorFlags);
        // A manager for each case knows this one door alone and starts with no commands, so the
        // counts need no subtraction. It is declared after the door and before the NPC, so the NPC
        // goes first and the door outlives the analyzer that refers to it.
        auto manager = std::make_unique<Manager>();
        RoomAnalyzer& rooms = *manager->GetComponent<RoomAnalyzer>();
        rooms.RegisterDoor(&door.object);
        // The registered door is taken up by this update, so it has to run before the NPC's first
        // check.
        rooms.UpdateAsync();
        Place(at);
        TestNPC npc(manager.get(), m_Actor.get());
        npc.Enter(BaseNPC::STATUS_MOVE, BaseNPC::MOVETYPE_POLICY_IDLE, BaseNPC::MOVE_POLICY_WALK);
        npc.SetFlag(BaseNPC::F_CAN_OPEN_LOCK_DOOR, c.canOpenLocked);
        // With the idle movetype no path or target supplies a direction, so the test gives it by
        // hand, straight at the door 6 units along +z.
        npc.SetMoveDirection({0.0f, 0.0f, 1.0f});
        npc.Step(false, false, false); // the first check runs at once
        EXPECT_EQ(npc.receiver.Count(BaseNPC::MSG_DOOR_CLOSED), c.closedMessages) << c.what;
        EXPECT_EQ(npc.receiver.Count(BaseNPC::MSG_DOOR_ALARM), c.alarmMessages) << c.what;
        EXPECT_EQ(rooms.GetCommandCount(), c.commands) << c.what;
        EXPECT_EQ(npc.HasFlag(BaseNPC::F_DOOR_AHEAD), c.doorAhead) << c.what;
        // The next check waits for its interval.
        npc.Step(false, false, false);
        // The clock has not moved between the two steps and the codes were not cleared, so this
        // count covers both steps; a second check would have raised it to 2 for the locked door.
        EXPECT_EQ(npc.receiver.Count(BaseNPC::MSG_DOOR_CLOSED), c.closedMessages) << c.what;
    }
}

TEST_F(NPCMovement, AWalkerFindsAShutDoorAheadEveryFifthOfASecondDrawnOrNot)
{
    // He sets out 30 before a shut door (the first check, at once, finds none) and is 6 before it
    // 0.3 s later: the next check finds it, whether his character was drawn or not (nothing in
    // the world stops him at it, so a check every 3.5 s would let him walk through it).
    const Vector3 at{40.0f, 0.0f, 40.0f};
    for (const bool drawn : {true, false})
    {
        TestDoor door(at + Vector3(0.0f, 0.0f, 6.0f), 0);
        auto manager = std::make_unique<Manager>();
        RoomAnalyzer& rooms = *manager->GetComponent<RoomAnalyzer>();
        rooms.RegisterDoor(&door.object);
        rooms.UpdateAsync();
        Place(at - Vector3(0.0f, 0.0f, 30.0f));
        TestNPC npc(manager.get(), m_Actor.get());
        npc.ReadActorState();
        npc.Enter(BaseNPC::STATUS_MOVE, BaseNPC::MOVETYPE_POLICY_IDLE, BaseNPC::MOVE_POLICY_WALK);
        npc.SetMoveDirection({0.0f, 0.0f, 1.0f});
        // The bit that says the character is in the drawn world is the only difference between the
        // two rounds, and both must give the same messages.
        npc.SetGait(BaseNPC::GAIT_WALKING, drawn ? BaseNPC::AS_IN_WORLD : 0);
        npc.Step(false, false, false);
        EXPECT_EQ(npc.receiver.Count(BaseNPC::MSG_DOOR_ALARM), 0u) << drawn;
        Place(at);
        npc.ReadActorState();
        // The state has just been read anew, so the gait and the drawn bit are written again
        // before the step that should find the door.
        npc.SetGait(BaseNPC::GAIT_WALKING, drawn ? BaseNPC::AS_IN_WORLD : 0);
        SetAITime(GetAITime() + 0.3f);
        npc.Step(false, false, false);
        // The receiver was not cleared after the first step, where the count was 0, so exactly one
        // alarm comes from the check made after 0.3 s.
        EXPECT_EQ(npc.receiver.Count(BaseNPC::MSG_DOOR_ALARM), 1u) << (drawn ? "drawn" : "not drawn");
        EXPECT_TRUE(npc.HasFlag(BaseNPC::F_DOOR_AHEAD)) << drawn;
    }
}

// ---- an NPC in the way --------------------------------------------------------------------------

TEST_F(NPCMovement, TheProbeForAnNPCAheadRunsFartherForARunnerThanForAWalker)
{
    using N = BaseNPC;
    // The probe runs along the way from just above the feet, 1.1 times 27.5 walking and 40
    // running; it meets a figure's box, so the figure is found a little beyond the probe's end.
    struct Case
    {
        uint8_t gait;
        float ahead; // the other figure's place along the walker's way
        float up;    // and above the walker's feet
        bool found;
    };
    // The reach is 30.25 for a walker and 44 for a runner. A figure 36 ahead separates the two:
    // out of the walker's reach and within the runner's. The rows at 30 and 43 lie just inside the
    // ends, and 50 lies beyond both.
    const Case cases[] = {
        {N::GAIT_WALKING, 20.0f, 0.0f, true},
        {N::GAIT_WALKING, 30.0f, 0.0f, true},
        {N::GAIT_WALKING, 36.0f, 0.0f, false},
        {N::GAIT_RUNNING, 36.0f, 0.0f, true},
        {N::GAIT_RUNNING, 43.0f, 0.0f, true},
        {N::GAIT_RUNNING, 50.0f, 0.0f, false},
        // A figure whose feet are above the probe's height is not in the way.
        {N::GAIT_WALKING, 20.0f, 3.0f, false},
    };
    for (const Case& c : cases)
    {
        // A new NPC for each case starts with its own check timer and no memory of a figure met
        // before. The old one leaves the space when it is replaced.
        m_Npc = std::make_unique<TestNPC>(&TheManager(), m_Actor.get());
        const Vector3 way = StartWalking(c.gait);
        ASSERT_GT(way.GetLength(), 0.5f);
        Other other;
        // The direction is used as a unit vector, so the number in the table is a distance along
        // the way. The height is added on its own because only the figure's feet are meant to
        // rise.
        AddOther(other, m_Npc->Position() + way * c.ahead + Vector3(0.0f, c.up, 0.0f), false);
        CheckAhead();
        EXPECT_EQ(m_Npc->receiver.Count(N::MSG_NPC_AHEAD), c.found ? 1u : 0u)
            << int(c.gait) << " " << c.ahead << " " << c.up;
    }
}

TEST_F(NPCMovement, AStandingNPCJustBeforeADoorHoldsAWalkerOnAPathUpForTenSeconds)
{
    using N = BaseNPC;
    const Vector3 way = StartWalking(N::GAIT_WALKING);
    ASSERT_GT(way.GetLength(), 0.5f);
    const Vector3 from = m_Npc->Position();
    // A door on his way, 12 ahead, and a second one 22 ahead; a door counts within 5 of the NPC
    // in the way, and only an NPC within 15 of the walker holds him.
    TestDoor door(from + way * 12.0f, 0);
    // The second door tells the two limits apart: a figure at 20 stands 2 before it, near enough
    // to a door, but is more than 15 from the walker.
    TestDoor farDoor(from + way * 22.0f, 0);
    TheManager().GetComponent<RoomAnalyzer>()->RegisterDoor(&door.object);
    TheManager().GetComponent<RoomAnalyzer>()->RegisterDoor(&farDoor.object);
    TheManager().GetComponent<RoomAnalyzer>()->UpdateAsync();
    struct Case
    {
        const char* what;
        float ahead;
        bool walking;  // the other NPC walks instead of standing
        bool waits;    // he walks but waits
        bool answered; // the walker's task answered the message
        bool held;
    };
    // Measured along the way, a figure at 10 is 2 before the first door and holds the walker. At
    // 14 it is also 2 from that door but already past it. At 3 it is 9 short of it, more than the
    // 5 allowed. Waiting counts like standing, since such a figure is not getting out of the way.
    const Case cases[] = {
        {"standing before the door", 10.0f, false, false, false, true},
        {"waiting before the door", 10.0f, true, true, false, true},
        {"walking before the door", 10.0f, true, false, false, false},
        {"the walker's task takes him in hand", 10.0f, false, false, true, false},
        {"standing beyond the door", 14.0f, false, false, false, false},
        {"standing with no door near", 3.0f, false, false, false, false},
        {"standing before the far door, beyond 15", 20.0f, false, false, false, false},
    };
    for (const Case& c : cases)
    {
        // A fresh walker each time, because a hold also blocks the next one for a while and would
        // spoil the cases after it.
        m_Npc = std::make_unique<TestNPC>(&TheManager(), m_Actor.get());
        m_Npc->receiver.answerAhead = c.answered;
        ASSERT_GT(StartWalking(N::GAIT_WALKING).GetLength(), 0.5f);
        Other other;
        AddOther(other, from + way * c.ahead, c.walking);
        // The other figure was put into the space as a walker; only his requested and current move
        // change now, so his status remains that of a moving NPC.
        if (c.waits)
            other.npc->Enter(N::STATUS_MOVE, N::MOVETYPE_POLICY_IDLE, N::MOVE_POLICY_WAIT);
        CheckAhead();
        // The message goes out for any figure found, held or not. The receiver's answer then
        // decides: a true return leaves the matter to the task, and the walker is not held.
        EXPECT_EQ(m_Npc->receiver.Count(N::MSG_NPC_AHEAD), 1u) << c.what;
        EXPECT_EQ(m_Npc->HasFlag(N::F_BLOCKED_BY_NPC), c.held) << c.what;
    }

    // The hold lasts 10 s; a new one may start once 20 s have passed since the first.
    m_Npc = std::make_unique<TestNPC>(&TheManager(), m_Actor.get());
    ASSERT_GT(StartWalking(N::GAIT_WALKING).GetLength(), 0.5f);
    Other other;
    AddOther(other, from + way * 10.0f, false);
    struct Moment
    {
        float after; // seconds since the last check
        bool held;
    };
    // Summed up, the checks come at 0.5, 5.5, 10.5, 11.1, 16.1, 21.1 and 21.6 s. The hold starts
    // at the first, still stands at 10.5, is over at 11.1, and starts again at 21.6 with the same
    // figure in the same place.
    const Moment moments[] = {{0.5f, true},  {5.0f, true},  {5.0f, true}, {0.6f, false},
                              {5.0f, false}, {5.0f, false}, {0.5f, true}};
    float at = 0.0f;
    for (const Moment& m : moments)
    {
        // Each moment is one check and not a run of frames, so the hold's state is tested only at
        // these times. The running sum serves the failure message.
        CheckAhead(m.after);
        at += m.after;
        EXPECT_EQ(m_Npc->HasFlag(N::F_BLOCKED_BY_NPC), m.held) << at << " s";
    }
    // The walker leaves while the other figure and the doors still exist; these are locals and go
    // at the end of the test, before TearDown would have removed him.
    m_Npc.reset();
}

// ---- the stuck detector ------------------------------------------------------------------------

TEST_F(NPCMovement, SlowProgressIsStuckAndMakesTheWalkerWaitFastProgressIsNot)
{
    const float walk = m_Actor->GetStateSpeed(BaseActorTemplate::ST_WALK);
    ASSERT_GT(walk, 0.0f);
    struct Case
    {
        float share; // of the walking speed
        bool stuck;
    };
    // The two shares lie well to either side of the limit, so the test fixes the outcome for a
    // crawl and for a near-normal walk without fixing the limit itself.
    const Case cases[] = {{0.1f, true}, {0.8f, false}};
    for (const Case& c : cases)
    {
        Vector3 p{-40.0f, 0.0f, 40.0f};
        Place(p);
        auto npc = std::make_unique<TestNPC>(&TheManager(), m_Actor.get());
        npc->Enter(BaseNPC::STATUS_MOVE, BaseNPC::MOVETYPE_POLICY_ARRIVE, BaseNPC::MOVE_POLICY_WALK);
        // The target is 500 away so that the NPC does not get there in these two seconds. An
        // arrival also asks for the wait, and would pass for the stuck detector's answer.
        npc->SetTurnTarget(p + Vector3(500.0f, 0.0f, 0.0f));
        // The character has to count as moving forward, as its displacement here comes from Place
        // and not from its own animation. It goes back to idle after the loop because the next
        // case uses the same character.
        m_Actor->m_Move = MOVE_FORWARD;
        bool everStuck = false;
        bool waited = false;
        for (int i = 0; i < 60; ++i)
        {
            // The true progress per frame is the share of what the walking state promises: at 0.1
            // the character covers a tenth of the expected way.
            p.x += c.share * walk * kStep;
            Place(p);
            SetAITime(GetAITime() + kStep);
            npc->ReadActorState();
            npc->Step(false, false, false);
            // Both results are gathered over the 60 frames, because the report and the wait need
            // not last until the final one.
            everStuck = everStuck || npc->IsReportedStuck();
            waited = waited || npc->GetNewPolicy(BaseNPC::MOVE_POLICY) == BaseNPC::MOVE_POLICY_WAIT;
        }
        EXPECT_EQ(everStuck, c.stuck) << c.share;
        EXPECT_EQ(waited, c.stuck) << c.share;
        m_Actor->m_Move = MOVE_IDLE;
    }
}

// ---- the dirty position ------------------------------------------------------------------------

TEST_F(NPCMovement, ADirtyPositionBlendsThereAndBackAndSwitchingOffSendsTheNodeBack)
{
    // At 30 units a second a step of 0.05 s moves the node 1.5, so the way of 3 units takes
    // exactly two blends in either direction.
    SetAITimeStep(0.05f);
    const Vector3 from = NodeAt();
    const Vector3 to = from + Vector3(3.0f, 0.0f, 0.0f);
    m_Npc->ReadActorState();
    m_Npc->SetTargetPosition(&to);
    EXPECT_EQ(m_Npc->GetBaseActorState().Position.x, to.x) << "the AI takes the NPC there at once";
    m_Npc->BlendDirtyPosition();
    EXPECT_NEAR(NodeAt().x, from.x + 1.5f, 1e-4f) << "30 units a second";
    m_Npc->BlendDirtyPosition();
    EXPECT_NEAR(NodeAt().x, to.x, 1e-4f);
    // This third blend has nothing left to move. It shows that arriving does not end the hold;
    // only a null target or switching off does.
    m_Npc->BlendDirtyPosition();
    EXPECT_TRUE(m_Npc->IsDirtyPosition()) << "a held position keeps its flags on arrival";

    m_Npc->SetTargetPosition(nullptr);
    m_Npc->BlendDirtyPosition();
    EXPECT_NEAR(NodeAt().x, to.x, 1e-4f) << "a return waits 0.1 s";
    // The clock passes the 0.1 s delay by a little, after which the return needs its two blends of
    // 1.5. The blend made before this left the node where it was.
    SetAITime(GetAITime() + 0.11f);
    m_Npc->BlendDirtyPosition();
    m_Npc->BlendDirtyPosition();
    EXPECT_NEAR(NodeAt().x, from.x, 1e-4f);
    EXPECT_FALSE(m_Npc->IsDirtyPosition());

    // Switched off while holding it: the node goes back and the flag ends, so the NPC does not
    // wait for ever once it is switched on.
    m_Npc->SetTargetPosition(&to);
    m_Npc->BlendDirtyPosition();
    m_Npc->BlendDirtyPosition();
    // The AI's position jumps back at once, while the node still needs the two blends below. For
    // that time the two places differ.
    m_Npc->SetSwitchedOff(true);
    EXPECT_EQ(m_Npc->GetBaseActorState().Position.x, from.x);
    m_Npc->BlendDirtyPosition();
    m_Npc->BlendDirtyPosition();
    EXPECT_NEAR(NodeAt().x, from.x, 1e-4f);
    EXPECT_FALSE(m_Npc->IsDirtyPosition());
    m_Npc->SetSwitchedOff(false);
    // With an angle of 0 no turn can ask for a wait, so a true result could only come from
    // something left over by the dirty position.
    EXPECT_FALSE(m_Npc->MustWait(0.0f, nullptr));
}

TEST_F(NPCMovement, TheEnemyDistancesAreInfiniteWithoutAnEnemyAndStraightInOneRoom)
{
    m_Npc->ReadActorState();
    // Without an enemy the distances are infinite and not 0, so a test for being near enough fails
    // by itself.
    m_Npc->SetEnemy(nullptr);
    EXPECT_TRUE(std::isinf(m_Npc->GetEnemyDistance()));
    EXPECT_TRUE(std::isinf(m_Npc->GetEnemySoundDistance()));
    EXPECT_TRUE(std::isinf(m_Npc->GetEnemyPathDistance()));
    BaseEntity body;
    Target enemy(&TheManager(), &body);
    // A 3-4-5 triangle on the floor gives exactly 5. The body is declared before the target that
    // refers to it, so it is destroyed after it.
    enemy.Place(m_Npc->GetBaseActorState().Position + Vector3(3.0f, 0.0f, 4.0f));
    m_Npc->SetEnemy(&enemy);
    EXPECT_FLOAT_EQ(m_Npc->GetEnemyDistance(), 5.0f);
    // The sound distance is the straight line only when both are in the same room, so it is
    // compared under that condition alone.
    if (enemy.GetRoom() == m_Npc->GetBaseActorState().RoomId)
    {
        EXPECT_FLOAT_EQ(m_Npc->GetEnemySoundDistance(), 5.0f);
    }
    EXPECT_TRUE(std::isinf(m_Npc->GetEnemyPathDistance())) << "neither a player nor an NPC";
    // Each bit refreshes its own distance.
    enemy.Place(m_Npc->GetBaseActorState().Position + Vector3(6.0f, 0.0f, 8.0f));
    // The enemy is now 10 away, but only the second distance has been asked for. The first still
    // reads 5 until bit 1 is passed, so a caller has to request each distance that it relies on.
    m_Npc->UpdateEnemyDistances(2);
    EXPECT_FLOAT_EQ(m_Npc->EnemyDistance2(), 10.0f);
    EXPECT_FLOAT_EQ(m_Npc->GetEnemyDistance(), 5.0f);
    m_Npc->UpdateEnemyDistances(1);
    EXPECT_FLOAT_EQ(m_Npc->GetEnemyDistance(), 10.0f);
    // 30 higher counts the height too.
    enemy.Place(m_Npc->GetBaseActorState().Position + Vector3(0.0f, 30.0f, 40.0f));
    // 30 up and 40 along give 50; with the height left out it would read 40.
    m_Npc->UpdateEnemyDistances(1);
    EXPECT_FLOAT_EQ(m_Npc->GetEnemyDistance(), 50.0f);
    // The target is a local of this test, so the NPC must let go of it before it is destroyed.
    m_Npc->SetEnemy(nullptr);
}

// ---- the course and the vote -------------------------------------------------------------------

TEST_F(NPCMovement, TheCourseIsSampledEvery6Point25AndASampleAtTheOriginIsKept)
{
    BaseEntity body;
    Target target(&TheManager(), &body);
    struct Case
    {
        const char* what;
        uint32_t movetype;
        Vector3 from, to;
        uint32_t samples;
    };
    // The first sample is the NPC's own place. For 10 they lie at 0 and 6.25, so 2; for 30 the
    // last is at 25, so 5; for 60 the eight slots are full at 43.75. From x -6.25 the second
    // sample falls exactly on the origin, which must not be read as an empty entry.
    const Case cases[] = {
        {"arrive 10 away", BaseNPC::MOVETYPE_POLICY_ARRIVE, {20, 0, 20}, {30, 0, 20}, 2},
        {"arrive 30 away", BaseNPC::MOVETYPE_POLICY_ARRIVE, {20, 0, 20}, {50, 0, 20}, 5},
        {"arrive 60 away", BaseNPC::MOVETYPE_POLICY_ARRIVE, {20, 0, 20}, {80, 0, 20}, 8},
        {"follow 30 away", BaseNPC::MOVETYPE_POLICY_FOLLOW, {20, 0, 20}, {50, 0, 20}, 5},
        {"through the origin", BaseNPC::MOVETYPE_POLICY_ARRIVE, {-6.25f, 0, 0}, {20, 0, 0}, 5},
        {"standing on the point", BaseNPC::MOVETYPE_POLICY_ARRIVE, {20, 0, 20}, {20, 0, 20}, 0},
    };
    for (const Case& c : cases)
    {
        Place(c.from);
        m_Npc->ReadActorState();
        m_Npc->Enter(BaseNPC::STATUS_MOVE, c.movetype, BaseNPC::MOVE_POLICY_WALK);
        // For the case on the point itself the target is lifted by 1e-9, so it is not equal to the
        // NPC's position while the course still has no usable length.
        if (c.movetype == BaseNPC::MOVETYPE_POLICY_ARRIVE)
            m_Npc->SetTurnTarget(c.to == c.from ? c.to + Vector3(0.0f, 1e-9f, 0.0f) : c.to);
        else
        {
            // Straight behind a target heading along +z: its follow point lies `to`.
            target.Place(c.to - Vector3(0.0f, 0.0f, -2.0f));
            // The target was put 2 further along +z, so that this offset leads back to the
            // intended point. The assertion below confirms it before the samples are judged.
            m_Npc->SetFollowTarget(&target, {0.0f, 0.0f, -2.0f});
            const Vector3 f = npcmove::FollowPoint(target.GetPositionRef(), target.GetDirection(), {0.0f, 0.0f, -2.0f});
            ASSERT_NEAR((f - c.to).GetLength(), 0.0f, 1e-4f) << c.what;
        }
        Vector3 v[8];
        // Eight is the room in the array and 50 the distance looked ahead; whichever is reached
        // first ends the sampling, as does the end of the course.
        const uint32_t n = m_Npc->GetPointsAhead(v, 8, 50.0f);
        EXPECT_EQ(n, c.samples) << c.what;
        for (uint32_t i = 0; i < n; ++i)
            EXPECT_NEAR((v[i] - c.from).GetLength(), 6.25f * float(i), 1e-3f) << c.what << " " << i;
    }
    m_Npc->Enter(BaseNPC::STATUS_STAND, BaseNPC::MOVETYPE_POLICY_ARRIVE, BaseNPC::MOVE_POLICY_WALK);
    Vector3 v[8];
    EXPECT_EQ(m_Npc->GetPointsAhead(v, 8, 50.0f), 0u) << "neither moving nor about to";
}

struct Ballot
{
    // One entry for each of the at most eight samples, so a case can give every point of the
    // course its own wish.
    uint32_t moves[8];
    uint32_t strafes[8];
    uint32_t next = 0;
};

// Ignores the point and hands out the prepared words in order, one pair per call, starting again
// after eight. The context has to be a Ballot, and its counter changes with each call.
bool Vote(const BaseNPC*, const Vector3&, uint32_t* move, uint32_t* strafe, void* context)
{
    Ballot& b = *static_cast<Ballot*>(context);
    *move = b.moves[b.next % 8];
    *strafe = b.strafes[b.next % 8];
    ++b.next;
    return true;
}

TEST_F(NPCMovement, TheVoteTakesTheMostAskedWordsTheLowerOnATieAndOnlyForLongSpreadCourses)
{
    using N = BaseNPC;
    const uint32_t W = N::MOVE_POLICY_WALK, R = N::MOVE_POLICY_RUN, B = N::MOVE_POLICY_WALK_BACKWARD;
    const uint32_t L = N::STRAFE_POLICY_LEFT, Rt = N::STRAFE_POLICY_RIGHT;
    struct Case
    {
        const char* what;
        float length;
        Ballot ballot;
        uint32_t move, strafe;
    };
    // At 60 there are eight samples, so each entry counts once. The first row ties at 4 to 4 in
    // both groups and takes the lower words. In the second the run has 4 votes against 3 and 1,
    // and the right side 5 against 3. At 10 there are only two samples and the backward votes are
    // not taken.
    const Case cases[] = {
        {"4 walk against 4 run", 60.0f, {{W, W, W, W, R, R, R, R}, {Rt, Rt, Rt, Rt, L, L, L, L}}, W, L},
        {"5 run", 60.0f, {{W, R, W, R, R, R, W, B}, {Rt, Rt, Rt, L, L, Rt, Rt, L}}, R, Rt},
        {"the last words of each group", 60.0f,
         {{N::MOVE_POLICY_RUN_CROUCH, N::MOVE_POLICY_RUN_CROUCH, N::MOVE_POLICY_RUN_CROUCH, W, W, R, R, B},
          {N::STRAFE_POLICY_IDLE, N::STRAFE_POLICY_IDLE, N::STRAFE_POLICY_IDLE, N::STRAFE_POLICY_IDLE, L, L, Rt, Rt}},
         N::MOVE_POLICY_RUN_CROUCH, N::STRAFE_POLICY_IDLE},
        {"10 away: no vote", 10.0f, {{B, B, B, B, B, B, B, B}, {L, L, L, L, L, L, L, L}}, N::MOVE_POLICY_RUN, Rt},
        {"20 away: too compact", 20.0f, {{B, B, B, B, B, B, B, B}, {L, L, L, L, L, L, L, L}}, N::MOVE_POLICY_RUN, L},
    };
    for (const Case& c : cases)
    {
        Place({20.0f, 0.0f, 20.0f});
        m_Npc->ReadActorState();
        // Waiting, with the run remembered: the requested move is the run.
        m_Npc->Enter(N::STATUS_MOVE, N::MOVETYPE_POLICY_ARRIVE, N::MOVE_POLICY_WAIT);
        m_Npc->Remember(N::MOVE_POLICY_RUN);
        // The current side is left and the requested one right. The course of 10 must return
        // right, which shows that without a vote the requested word is passed on.
        m_Npc->SetStrafe(L, Rt);
        m_Npc->SetTurnTarget({20.0f + c.length, 0.0f, 20.0f});
        // A copy, since the callback moves the counter on while the table is constant.
        Ballot ballot = c.ballot;
        uint32_t move = 0, strafe = 0;
        ASSERT_TRUE(m_Npc->ChooseMovePolicies(&move, &strafe, &Vote, &ballot)) << c.what;
        EXPECT_EQ(move, c.move) << c.what;
        EXPECT_EQ(strafe, c.strafe) << c.what;
    }
    m_Npc->Remember(N::MOVE_POLICY_IDLE);
}

TEST_F(NPCMovement, ABackwardVoteTowardsTheCameraTurnsForward)
{
    using N = BaseNPC;
    Place({20.0f, 0.0f, 20.0f});
    m_Npc->ReadActorState();
    m_Npc->Enter(N::STATUS_MOVE, N::MOVETYPE_POLICY_ARRIVE, N::MOVE_POLICY_WALK);
    // The course runs away from the origin: the NPC is about 28 from it and the last sample, at x
    // 63.75, about 67.
    m_Npc->SetTurnTarget({80.0f, 0.0f, 20.0f});
    const uint32_t B = N::MOVE_POLICY_WALK_BACKWARD, L = N::STRAFE_POLICY_LEFT;
    Ballot ballot{{B, B, B, B, B, B, B, B}, {L, L, L, L, L, L, L, L}};
    uint32_t move = 0, strafe = 0;
    // The manager's camera sits at the origin unless the level moves it: every sample is farther
    // from it than the NPC, so the backward votes stand.
    ASSERT_TRUE(m_Npc->ChooseMovePolicies(&move, &strafe, &Vote, &ballot));
    EXPECT_EQ(move, B);
    // Ahead of the course: every sample lies nearer the camera.
    m_Npc->SetTurnTarget({-20.0f, 0.0f, 20.0f});
    Place({50.0f, 0.0f, 20.0f});
    m_Npc->ReadActorState();
    // Given again after the move and the read, so that the course runs from the new place. It
    // leads from x 50 towards the origin, and the last sample, at x 6.25, is only about 21 from
    // it.
    m_Npc->SetTurnTarget({-20.0f, 0.0f, 20.0f});
    ballot.next = 0;
    ASSERT_TRUE(m_Npc->ChooseMovePolicies(&move, &strafe, &Vote, &ballot));
    // The backward walk is replaced by its forward counterpart, although all the votes were for
    // walking backward.
    EXPECT_EQ(move, N::MOVE_POLICY_WALK);
}

// ---- the steering ------------------------------------------------------------------------------

TEST_F(NPCMovement, AnArrivalPassedSidewaysCountsFromFartherThanHalfAUnit)
{
    using N = BaseNPC;
    struct Case
    {
        const char* what;
        Vector3 at;
        bool arrived;
    };
    // The first point is 1 short along z and does not count. The second is about 3 from the target
    // but 0.2 past it, which is enough. The third is not past it, but only about 0.36 away.
    const Case cases[] = {
        {"short of it", {3.0f, 0.0f, 9.0f}, false},
        {"beside it, past it", {3.0f, 0.0f, 10.2f}, true},
        {"within 0.5", {0.3f, 0.0f, 9.8f}, true},
    };
    const Vector3 base{20.0f, 0.0f, 20.0f};
    for (const Case& c : cases)
    {
        Place(base);
        m_Npc->ReadActorState();
        m_Npc->receiver.codes.clear();
        m_Npc->Enter(N::STATUS_MOVE, N::MOVETYPE_POLICY_ARRIVE, N::MOVE_POLICY_WALK);
        // The target is set while the NPC is still at the base, so the way runs along +z. Only
        // then is he moved; set afterwards, the way would start at the new place and he could not
        // have passed the target.
        m_Npc->SetTurnTarget(base + Vector3(0.0f, 0.0f, 10.0f));
        Place(base + c.at);
        m_Npc->ReadActorState();
        m_Npc->Steer();
        EXPECT_EQ(m_Npc->receiver.Count(N::MSG_ARRIVED), c.arrived ? 1u : 0u) << c.what;
        EXPECT_EQ(m_Npc->GetNewPolicy(N::MOVE_POLICY) == N::MOVE_POLICY_WAIT, c.arrived) << c.what;
        // An arrival turns the walk into a wait, so the remembered move is cleared before the next
        // case.
        m_Npc->Remember(N::MOVE_POLICY_IDLE);
    }
}

TEST_F(NPCMovement, ASwitchedOffOrChangingNPCDoesNotSteer)
{
    using N = BaseNPC;
    struct Case
    {
        const char* what;
        bool off, changing;
        bool steers;
    };
    const Case cases[] = {
        {"on", false, false, true},
        {"switched off", true, false, false},
        {"its status changing", false, true, false},
    };
    const Vector3 base{20.0f, 0.0f, 20.0f};
    for (const Case& c : cases)
    {
        Place(base);
        m_Npc->ReadActorState();
        m_Npc->Enter(N::STATUS_MOVE, N::MOVETYPE_POLICY_ARRIVE, N::MOVE_POLICY_WALK);
        // 0.3 ahead is within the arrival distance, so a single steering reports the arrival at
        // once. The message therefore shows whether the step steered at all.
        m_Npc->SetTurnTarget(base + Vector3(0.0f, 0.0f, 0.3f));
        m_Npc->SetSwitchedOff(c.off);
        // Set after Enter, which clears this very flag. Step is used below, and not Steer, because
        // the decision to leave the steering out is made there.
        m_Npc->SetFlag(N::F_STATUS_CHANGED, c.changing);
        m_Npc->receiver.codes.clear();
        m_Npc->Step(false, false, false);
        EXPECT_EQ(m_Npc->receiver.Count(N::MSG_ARRIVED), c.steers ? 1u : 0u) << c.what;
        // Undone in each round, as the same NPC goes on to the next case.
        m_Npc->SetSwitchedOff(false);
        m_Npc->SetFlag(N::F_STATUS_CHANGED, false);
        m_Npc->Remember(N::MOVE_POLICY_IDLE);
    }
}

TEST_F(NPCMovement, AFollowerWaitsWithinOneAndResumesBeyondForty)
{
    using N = BaseNPC;
    BaseEntity body;
    Target target(&TheManager(), &body);
    const Vector3 offset{0.0f, 0.0f, -2.0f};
    target.Place({20.0f, 0.0f, 20.0f});
    // The target at z 20 gives a follow point at z 18. The distances in the table are measured
    // from that point and not from the target itself.
    const Vector3 follow = npcmove::FollowPoint(target.GetPositionRef(), target.GetDirection(), offset);
    struct Case
    {
        float distance;
        uint32_t current, remembered, requested;
    };
    // Near the point the walk becomes a wait. A walker at 40 or 41 simply walks on, while a
    // waiting follower takes up the remembered run at 41 and not the walk, so the remembered word
    // has to survive the wait.
    const Case cases[] = {
        {1.0f, N::MOVE_POLICY_WALK, N::MOVE_POLICY_IDLE, N::MOVE_POLICY_WAIT},
        {40.0f, N::MOVE_POLICY_WALK, N::MOVE_POLICY_IDLE, N::MOVE_POLICY_WALK},
        {40.0f, N::MOVE_POLICY_WAIT, N::MOVE_POLICY_RUN, N::MOVE_POLICY_WAIT},
        {39.0f, N::MOVE_POLICY_WAIT, N::MOVE_POLICY_RUN, N::MOVE_POLICY_RUN},
        {41.0f, N::MOVE_POLICY_WAIT, N::MOVE_POLICY_RUN, N::MOVE_POLICY_RUN},
        {41.0f, N::MOVE_POLICY_WALK, N::MOVE_POLICY_IDLE, N::MOVE_POLICY_WALK},
    };
    for (const Case& c : cases)
    {
        Place(follow - Vector3(c.distance, 0.0f, 0.0f));
        m_Npc->ReadActorState();
        m_Npc->Enter(N::STATUS_MOVE, N::MOVETYPE_POLICY_FOLLOW, c.current);
        // Set after Enter, which leaves the remembered word alone. Without clearing it, each case
        // would depend on the one before.
        m_Npc->Remember(c.remembered);
        m_Npc->SetFollowTarget(&target, offset);
        m_Npc->Steer();
        EXPECT_EQ(m_Npc->GetNewPolicy(N::MOVE_POLICY), c.requested) << c.distance << " " << std::hex << c.current;
    }
    m_Npc->Remember(N::MOVE_POLICY_IDLE);
}

TEST_F(NPCMovement, ABigTurnMakesAWalkerInStandType0WaitAndRunningIsLimitedByTheRoom)
{
    using N = BaseNPC;
    m_Npc->Enter(N::STATUS_MOVE, N::MOVETYPE_POLICY_PATH, N::MOVE_POLICY_WALK);
    struct WaitCase
    {
        const char* what;
        uint8_t gait;
        uint16_t word;
        float angle;
        bool wait;
    };
    // About 2.094 radians. The last wait case uses 2.042, which is 117 degrees and must still
    // pass, so the limit is pinned between the two.
    const float a120 = 120.0f * kPi / 180.0f;
    // The angle is the same in the first four rows, so gait and stand type decide: a runner takes
    // the turn on the move, and so does a walker in stand type 1.
    const WaitCase waits[] = {
        {"walking, stand type 0", N::GAIT_WALKING, N::AS_IN_WORLD, a120, true},
        {"walking, stand type 1", N::GAIT_WALKING, N::AS_IN_WORLD | N::AS_STAND_TYPE_1, a120, false},
        {"running", N::GAIT_RUNNING, N::AS_IN_WORLD, a120, false},
        {"standing", N::GAIT_STANDING, N::AS_IN_WORLD, a120, true},
        {"walking, 117 degrees", N::GAIT_WALKING, N::AS_IN_WORLD, 2.0420351f, false},
    };
    for (const WaitCase& c : waits)
    {
        m_Npc->SetGait(c.gait, c.word);
        EXPECT_EQ(m_Npc->MustWait(c.angle, nullptr), c.wait) << c.what;
    }
    // A forced move overrides the wait for the same gait, word and angle that gave a wait in the
    // first row.
    m_Npc->SetFlag(N::F_FORCE_MOVE, true);
    m_Npc->SetGait(N::GAIT_WALKING, N::AS_IN_WORLD);
    EXPECT_FALSE(m_Npc->MustWait(a120, nullptr)) << "forced";
    m_Npc->SetFlag(N::F_FORCE_MOVE, false);

    struct RunCase
    {
        int32_t room;
        float degrees;
        bool may;
    };
    // Inside a room 80 degrees is allowed and 100 is not; without a room 100 is allowed and 150 is
    // not. The tighter limit in rooms keeps a runner from wide turns where there is less space.
    const RunCase runs[] = {{-1, 100.0f, true}, {0, 100.0f, false}, {0, 80.0f, true}, {-1, 150.0f, false}};
    for (const RunCase& c : runs)
    {
        m_Npc->SetGait(N::GAIT_RUNNING, N::AS_IN_WORLD, c.room);
        EXPECT_EQ(m_Npc->MayRun(c.degrees * kPi / 180.0f, nullptr, nullptr), c.may) << c.room << " " << c.degrees;
    }
}

TEST_F(NPCMovement, SteppingAsideChoosesTheMoveAndTheSideByTheTorso)
{
    using N = BaseNPC;
    Place({20.0f, 0.0f, 20.0f});
    m_Npc->ReadActorState();
    // Set after the read, and fixed for all the points, so that each expected move follows from
    // the point's direction alone.
    m_Npc->SetTorso(kPi); // facing +z
    const Vector3 p{20.0f, 0.0f, 20.0f};
    struct Case
    {
        Vector3 to;
        uint32_t move, side;
    };
    // Facing +z, the right-hand side is +x. Points on the axis ahead and behind give the forward
    // and the backward walk, and those at 90 degrees the strafe.
    const Case cases[] = {
        {{0.0f, 0.0f, 10.0f}, N::MOVE_POLICY_WALK, 0},
        {{0.0f, 0.0f, -10.0f}, N::MOVE_POLICY_WALK_BACKWARD, 0},
        {{10.0f, 0.0f, 0.0f}, N::MOVE_POLICY_STRAFE, N::STRAFE_POLICY_RIGHT},
        {{-10.0f, 0.0f, 0.0f}, N::MOVE_POLICY_STRAFE, N::STRAFE_POLICY_LEFT},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(m_Npc->ChooseMovePolicyForPoint(p + c.to), c.move) << c.to.x << " " << c.to.z;
        // A side of 0 in the table means that none is expected and the question is not asked, so
        // the choice made in an even case is left open.
        if (c.side != 0) // straight ahead or behind both sides lie equally far
        {
            EXPECT_EQ(m_Npc->ChooseStrafeSide(p + c.to), c.side) << c.to.x << " " << c.to.z;
        }
    }
}

} // namespace
} // namespace Vesk::kavrel::ai
