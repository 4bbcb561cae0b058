// The NPC's frame over a real combat character: status kinds and their timing, the wait that is
// asked to wait on, an actor event that may not start, the slope gait; the fight and run-far
// templates; and the NPC's save record (save, load, save; the counts; the queues).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "AI/manager/AI_Manager.h"
#include "AI/actors/AI_NPC.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Client/characters/BaseCombatActor.h"
#include "support/LogLines.h"

namespace Vesk::kavrel::ai
{
namespace
{

using test::MemoryLoad;
using test::MemorySave;

// Puts an NPC over a real combat character into chosen situations, steps it by whole frames or
// single calls, and checks its policy words, the moves it asks of the character, its queued events
// and its save bytes. FrameNPC opens the NPC's protected state, so a test can start in the middle
// of a situation. NPCFrameTest owns the manager and the character and moves the AI clock. A test
// either lets Frame run the full read and update, or settles the state with Put and calls the
// method under test directly. The character is shared by the NPCs of a test, so loops reset what a
// case leaves on it.
class FrameNPC : public NPC
{
public:
    using NPC::NPC;
    // Writes the same words as current and as requested and clears the change flags, so the NPC
    // looks settled and no switch is pending. Other policy groups keep what they had. Where
    // current and requested must differ, call SetCurrent or Request afterwards, since Put would
    // overwrite both move words again.
    void Put(uint32_t kind, uint32_t move, uint32_t movetype)
    {
        m_Status.dwStatusKind = kind;
        m_NewStatusKind = kind;
        m_Status.dwPolicy[MOVE_POLICY] = m_NewPolicy[MOVE_POLICY] = move;
        m_Status.dwPolicy[MOVETYPE_POLICY] = m_NewPolicy[MOVETYPE_POLICY] = movetype;
        m_dwFlag &= ~(F_STATUS_CHANGED | F_POLICY_CHANGED | F_STATE_INVALID);
    }
    // Touches the current word alone and raises no change flag, so the group may now differ from
    // its requested word.
    void SetCurrent(int32_t group, uint32_t word) { m_Status.dwPolicy[group] = word; }
    // The direction check needs the active flag as well as the point: it answers false until a
    // reference is active.
    void SetReference(const Vector3& r)
    {
        m_MoveTemplateRef.active = true;
        m_MoveTemplateRef.point = r;
    }
    // Writes the NPC's own copy of the position, not the character's. Tests that use it go on with
    // direct calls or Update rather than Frame, because Frame reads the character's state anew.
    void Place(const Vector3& p) { m_BaseActorState.Position = p; }
    void SetHome(const Vector3& p) { m_HomePosition = p; }
    void SetArrive(const Vector3& p) { m_Status.vArrivePoint.Set(p); }
    void Record(uint32_t move) { RecordFightMove(move); }
    bool MayChange() const { return CanChangeFightMove(); }
    int32_t History() const { return m_FightMoveHistory.Size(); }
    uint32_t HistoryMove(int32_t i) const { return m_FightMoveHistory[i].dwMove; }
    void QueueCommand() { m_ActorCommands.PushBack(BaseActorCommand{0, 1}); }
    // Goes straight into the queue without SendEvent. Fields other than the id keep their
    // defaults, so an item event queued here has had no item set.
    void QueueEvent(uint32_t id)
    {
        BaseActorEvent event;
        event.Id = id;
        m_ActorEvents.PushBack(event);
    }
    void SetStateWord(uint16_t word) { m_BaseActorState.StateWord = word; }
    // Sets the requested word directly, leaving out whatever SetPolicy does besides, such as
    // marking a change.
    void Request(int32_t group, uint32_t word) { m_NewPolicy[group] = word; }
    void Remember(uint32_t move) { m_dwBaseMovePolicy = move; }
    uint32_t FinishRoom() const { return m_dwFinishRoomId; }
    void SetFinishRoom(uint32_t room) { m_dwFinishRoomId = room; }
    void SetRoom(int32_t room) { m_BaseActorState.RoomId = room; }
    // Gives recognisable values to fields the save record has to bring back. One that the load
    // failed to restore would show in the getters or as different bytes in the second save.
    void Detail()
    {
        m_Impl->Velocity.count = 3;
        // Index 2 is the last sample that a count of 3 covers.
        m_Impl->Velocity.samples[2] = Vector3(1.0f, 2.0f, 3.0f);
        m_Impl->StrafeTimer.interval = 1.15f;
        m_Impl->StrafeTimer.timer.Start();
        m_GaitTimer.timer.Start();
        m_CustomDangerAnimation = "Wait_Here";
        m_dwBaseMovePolicy = MOVE_POLICY_RUN;
        m_CameraDistance = 12.5f;
        m_FixPoint = Vector3(4.0f, 0.0f, -2.0f);
        m_dwMoveTemplates = TEMPLATE_RUN_FARDIST;
    }
};

class NPCFrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The clock and the set of loaded timers outlive a single test, so both start from a known
        // state. Tests with absolute times, such as the fight history at 101 to 104.05, count from
        // this 100.
        SetAITime(100.0f);
        utility::Timer::ResetConnectedTimers();
    }
    void TearDown() override
    {
        utility::Timer::SyncConnectedTimers(); // the set of loaded timers goes
        SetAITime(0.0f);
    }
    // The NPC receives pointers to the fixture's manager and character, so it must not outlive the
    // test that made it.
    std::unique_ptr<FrameNPC> Make() { return std::make_unique<FrameNPC>(&m_Manager, &m_Actor); }
    // One frame: the clock moves, the character adopts what it was asked, the NPC reads it and
    // updates.
    void Frame(FrameNPC& npc, float dt = 0.1f)
    {
        SetAITime(GetAITime() + dt);
        // The move asked for in the previous frame becomes the current one here, before the NPC
        // reads the character. A request therefore shows in m_Move one frame after it was made.
        m_Actor.m_Move = m_Actor.m_NextMove;
        npc.ReadActorState();
        npc.Update();
    }
    // Hands over kind, move word, movetype and arrive point as one status, because an arriving
    // movetype needs its point. The turn target is the same point, 50 along x.
    static void RequestMove(FrameNPC& npc, uint32_t move)
    {
        BaseNPC::PolicyStatus status;
        status.dwStatusKind = BaseNPC::STATUS_MOVE;
        status.SetPolicy(BaseNPC::MOVE_POLICY, move);
        status.SetPolicy(BaseNPC::MOVETYPE_POLICY, BaseNPC::MOVETYPE_POLICY_ARRIVE);
        status.vArrivePoint.Set(Vector3(50.0f, 0.0f, 0.0f));
        npc.SetPolicyStatus(status);
        npc.SetTurnTarget(Vector3(50.0f, 0.0f, 0.0f));
    }

    Manager m_Manager;
    BaseCombatActor m_Actor;
};

// ---- status kinds ----------------------------------------------------------------------------

TEST_F(NPCFrameTest, StandToMoveLeavesThenEntersAndHoldsTheKindHalfASecond)
{
    auto npc = Make();
    // Ten frames of 0.1 s make one second. That is longer than the 0.5 s a kind is held, so the
    // walk requested next can make the NPC leave its stand in the very next frame.
    for (int i = 0; i < 10; ++i)
        Frame(*npc);
    ASSERT_EQ(npc->GetStatus().dwStatusKind, BaseNPC::STATUS_STAND);

    RequestMove(*npc, BaseNPC::MOVE_POLICY_WALK);
    // A change of kind takes two frames: the first leaves the old kind and shows none, the second
    // enters the new one.
    Frame(*npc);
    EXPECT_EQ(npc->GetStatus().dwStatusKind, BaseNPC::STATUS_NONE);
    Frame(*npc);
    EXPECT_EQ(npc->GetStatus().dwStatusKind, BaseNPC::STATUS_MOVE);
    EXPECT_EQ(npc->GetStatus().dwPolicy[BaseNPC::MOVE_POLICY], BaseNPC::MOVE_POLICY_WALK);
    EXPECT_EQ(npc->GetBaseMovePolicy(), BaseNPC::MOVE_POLICY_WALK);
    // No time passes in this frame. It is there so that m_Move takes over the forward move
    // requested by the frame before, without using up any of the half second measured below.
    Frame(*npc, 0.0f);
    EXPECT_EQ(m_Actor.m_Move, MOVE_FORWARD) << "walking asks the character forward";

    // Back to standing: the kind entered holds for 0.5 s, at exactly 0.5 s too.
    npc->Stand();
    // The move kind was entered at the second frame after the request, and the frame of 0 s added
    // nothing. The steps reach 0.25 s and 0.5 s, both still moving, then 0.51 s, which leaves the
    // kind, and one more frame enters the stand.
    struct Step
    {
        float dt;
        uint32_t kind;
    } steps[] = {{0.25f, BaseNPC::STATUS_MOVE},
                 {0.25f, BaseNPC::STATUS_MOVE},
                 {0.01f, BaseNPC::STATUS_NONE},
                 {0.1f, BaseNPC::STATUS_STAND}};
    for (const Step& s : steps)
    {
        Frame(*npc, s.dt);
        EXPECT_EQ(npc->GetStatus().dwStatusKind, s.kind) << GetAITime();
    }
    EXPECT_EQ(m_Actor.m_NextMove, MOVE_IDLE);
}

TEST_F(NPCFrameTest, AStandingNPCInACustomAnimationStopsItBeforeItLeaves)
{
    auto npc = Make();
    for (int i = 0; i < 10; ++i)
        Frame(*npc);
    // An id of -1 stands for no custom animation, here and in the case table further down; 3 is
    // one that is playing.
    m_Actor.m_CustomAnimId = 3;
    RequestMove(*npc, BaseNPC::MOVE_POLICY_WALK);
    Frame(*npc);
    m_Actor.m_CustomAnimId = -1;
    // The kind has not even gone to none: the leave is put off, and the stop event is queued in
    // its place.
    EXPECT_EQ(npc->GetStatus().dwStatusKind, BaseNPC::STATUS_STAND);
    const BaseNPC::BaseActorEvent* event = npc->GetActorEvent(0);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->Id, BaseNPC::EVENT_STOP_CUSTOM_ANIMATION);
}

TEST_F(NPCFrameTest, AnIdleAnimationIsDoneAtOnceAndAStopWithNothingToStopMakesNoPause)
{
    auto npc = Make();
    Frame(*npc);
    BaseNPC::BaseActorEvent idle;
    idle.Id = BaseNPC::EVENT_PLAY_IDLE_ANIMATION;
    // A true result means the event is done with and needs no later frame.
    EXPECT_TRUE(npc->ProcessEvent(idle));
    BaseNPC::BaseActorEvent stop;
    stop.Id = BaseNPC::EVENT_STOP_CUSTOM_ANIMATION;
    EXPECT_TRUE(npc->ProcessEvent(stop));
    EXPECT_FALSE(npc->GetImpl()->EventDelay.IsActive()) << "no custom animation: no pause after it";
}

TEST_F(NPCFrameTest, MovingWhileWaitingAndAskedToWaitWarnsAndWalksOn)
{
    auto npc = Make();
    // With no kind entered and both move words a wait, the status requested below asks for a wait
    // again, so no word in it would get the NPC walking. The NPC has to change the request by
    // itself.
    npc->Put(BaseNPC::STATUS_NONE, BaseNPC::MOVE_POLICY_WAIT, BaseNPC::MOVETYPE_POLICY_ARRIVE);
    npc->SetArrive(Vector3(30.0f, 0.0f, 0.0f));
    BaseNPC::PolicyStatus status;
    status.dwStatusKind = BaseNPC::STATUS_MOVE;
    status.SetPolicy(BaseNPC::MOVE_POLICY, BaseNPC::MOVE_POLICY_WAIT);
    status.SetPolicy(BaseNPC::MOVETYPE_POLICY, BaseNPC::MOVETYPE_POLICY_ARRIVE);
    status.vArrivePoint.Set(Vector3(30.0f, 0.0f, 0.0f));
    npc->SetPolicyStatus(status);

    // Set up before the frame, so that the lines the frame logs are collected.
    Vesk::test::LogLines log;
    Frame(*npc);
    EXPECT_TRUE(log.Contains("WARNING: Hack. policy == newpolicy == MOVE_POLICY_WAIT"));
    EXPECT_FALSE(log.Contains("Assertion failed!")) << "normal play: a warning, not an assertion";
    // No move was remembered for this NPC, and a walk is requested. The test further down
    // remembers a crouch first and gets the crouch instead.
    EXPECT_EQ(npc->GetNewPolicy(BaseNPC::MOVE_POLICY), BaseNPC::MOVE_POLICY_WALK);
    // Bounded to 20 frames, 2 s of play, so an NPC that never walks fails the checks below instead
    // of hanging the test.
    for (int i = 0; i < 20 && npc->GetStatus().dwPolicy[BaseNPC::MOVE_POLICY] != BaseNPC::MOVE_POLICY_WALK; ++i)
        Frame(*npc);
    EXPECT_EQ(npc->GetStatus().dwStatusKind, BaseNPC::STATUS_MOVE);
    EXPECT_EQ(npc->GetStatus().dwPolicy[BaseNPC::MOVE_POLICY], BaseNPC::MOVE_POLICY_WALK);
}

TEST_F(NPCFrameTest, AnEventThatMayNotStartLeavesThePolicyChangeToTheFrame)
{
    auto npc = Make();
    for (int i = 0; i < 10; ++i)
        Frame(*npc);
    // busy goes onto the character as F_BUSY, head and fire are the current words expected after
    // the frame, and events is the number still queued.
    struct Case
    {
        bool busy;
        uint32_t head;
        uint32_t fire;
        uint32_t events;
    } cases[] = {
        // Refused (a weapon event while busy): every pending policy applies, the event waits.
        {true, BaseNPC::HEAD_POLICY_FROM_TARGET, BaseNPC::FIRE_POLICY_AGGRESIVE, 1},
        // Allowed: only the body and head groups apply beside the event.
        {false, BaseNPC::HEAD_POLICY_FROM_TARGET, BaseNPC::FIRE_POLICY_IDLE, 0},
    };
    for (const Case& c : cases)
    {
        // A new NPC for each case, because the policies applied and the event left waiting by one
        // case would decide the next.
        auto fresh = Make();
        for (int i = 0; i < 10; ++i)
            Frame(*fresh);
        // Set after the settling frames, so those run alike in both cases and the flag affects
        // just the frame under test.
        m_Actor.SetFlag(BaseActor::F_BUSY, c.busy);
        ASSERT_TRUE(fresh->SendEvent(BaseNPC::EVENT_RAISE_WEAPON));
        fresh->SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_TARGET);
        fresh->SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_AGGRESIVE);
        Frame(*fresh, 1.0f);
        EXPECT_EQ(fresh->GetStatus().dwPolicy[BaseNPC::HEAD_POLICY], c.head) << c.busy;
        EXPECT_EQ(fresh->GetStatus().dwPolicy[BaseNPC::FIRE_POLICY], c.fire) << c.busy;
        EXPECT_EQ(fresh->NumActorEvents(), c.events) << c.busy;
        // The next case settles its NPC on this same character, so the flag must be off before
        // that.
        m_Actor.SetFlag(BaseActor::F_BUSY, false);
    }
}

TEST_F(NPCFrameTest, TheWalkingGaitFollowsTheSlope)
{
    // The slope is the rise divided by the length of the way moved. 3/sqrt(109) is about 0.29 and
    // counts as a slope, while 1/sqrt(101) is about 0.10 and counts as level. A change is asked
    // for when the slope bit of the current move does not fit, so a forward move that already has
    // no bit on level ground asks for nothing.
    struct Case
    {
        Vector3 moved;
        uint32_t stateBefore;
        uint32_t requested;
    } cases[] = {
        {{10.0f, 3.0f, 0.0f}, MOVE_FORWARD, MOVE_FORWARD | 0x40},          // 3/sqrt(109) up
        {{10.0f, -3.0f, 0.0f}, MOVE_FORWARD, MOVE_FORWARD | 0x80},         // down
        {{10.0f, -1.0f, 0.0f}, MOVE_FORWARD | 0x80, MOVE_FORWARD},         // level again
        {{10.0f, -1.0f, 0.0f}, MOVE_FORWARD, MOVE_IDLE},                   // level: nothing asked
        {{0.0f, 0.0f, 0.0f}, MOVE_FORWARD | 0x40, MOVE_FORWARD},           // standing still is level
        {{10.0f, 3.0f, 0.0f}, MOVE_IDLE, MOVE_IDLE},                       // not walking forward
    };
    for (const Case& c : cases)
    {
        auto npc = Make();
        npc->Put(BaseNPC::STATUS_MOVE, BaseNPC::MOVE_POLICY_WALK, BaseNPC::MOVETYPE_POLICY_PATH);
        // With home at the origin, the position itself is the way moved.
        npc->SetHome(Vector3(0.0f, 0.0f, 0.0f));
        npc->Place(c.moved);
        m_Actor.m_Move = c.stateBefore;
        // Starts as idle, so an expected MOVE_IDLE in the table means the call asked for nothing.
        m_Actor.m_NextMove = MOVE_IDLE;
        npc->UpdateWalkGait();
        EXPECT_EQ(m_Actor.m_NextMove, c.requested) << c.moved.y << " " << c.stateBefore;
    }
}

TEST_F(NPCFrameTest, PolicyWordsAskTheCharacterOrWait)
{
    struct Case
    {
        const char* what;
        uint32_t word;
        // 0 keeps the idle move word that Put wrote; another value makes the requested move differ
        // from the current one.
        uint32_t requestedMove;
        uint16_t stateWord;
        int32_t customAnim;
        bool noRun;
        // Walking after a kneel needs more than 2.5 s: exactly 2.5 is refused, 2.6 is accepted.
        float kneltAgo; // < 0: not kneeling
        bool accepted;
        // 0 is the value set before the call, so a 0 here means the character's next move was left
        // as it was.
        uint32_t nextMove;
        int32_t queuedEvent; // 0: none
    } cases[] = {
        {"walk", BaseNPC::MOVE_POLICY_WALK, 0, 0, -1, false, -1.0f, true, MOVE_FORWARD, 0},
        {"run, the character may not run", BaseNPC::MOVE_POLICY_RUN, 0, 0, -1, true, -1.0f, false, MOVE_IDLE, 0},
        {"walk backward", BaseNPC::MOVE_POLICY_RUN_BACKWARD, 0, 0, -1, false, -1.0f, true, MOVE_BACK, 0},
        {"kneel with an item", BaseNPC::STAND_POLICY_KNEEL, 0, BaseNPC::AS_HOLDS_ITEM, -1, false, -1.0f, false,
         0, BaseNPC::EVENT_DROP_ITEM}, // standing already: no request
        {"walk 2.5 s after kneeling", BaseNPC::MOVE_POLICY_WALK, 0, 0, -1, false, 2.5f, false, 0, 0},
        {"walk 2.6 s after kneeling", BaseNPC::MOVE_POLICY_WALK, 0, 0, -1, false, 2.6f, true, MOVE_FORWARD, 0},
        {"walk during a custom animation", BaseNPC::MOVE_POLICY_WALK, 0, 0, 3, false, -1.0f, false, 0,
         BaseNPC::EVENT_STOP_CUSTOM_ANIMATION},
        {"wait during a custom animation", BaseNPC::MOVE_POLICY_WAIT, 0, 0, 3, false, -1.0f, true, 0, 0},
        {"strafe left, no strafe move", BaseNPC::STRAFE_POLICY_LEFT, BaseNPC::MOVE_POLICY_WALK, 0, -1, false,
         -1.0f, true, 0, 0},
        {"strafe left", BaseNPC::STRAFE_POLICY_LEFT, BaseNPC::MOVE_POLICY_STRAFE, 0, -1, false, -1.0f, true,
         MOVE_LEFT, 0},
        {"movetype before its move word", BaseNPC::MOVETYPE_POLICY_ARRIVE, BaseNPC::MOVE_POLICY_RUN, 0, -1, false,
         -1.0f, false, 0, 0},
        {"movetype with its move word", BaseNPC::MOVETYPE_POLICY_ARRIVE, 0, 0, -1, false, -1.0f, true, 0, 0},
    };
    for (const Case& c : cases)
    {
        auto npc = Make();
        npc->Put(BaseNPC::STATUS_MOVE, BaseNPC::MOVE_POLICY_IDLE, BaseNPC::MOVETYPE_POLICY_IDLE);
        // This is what separates the two movetype rows. A requested run over a current idle means
        // the move word has not arrived yet and the movetype is refused; with both idle there is
        // nothing to wait for and it is accepted.
        if (c.requestedMove != 0)
            npc->Request(BaseNPC::MOVE_POLICY, c.requestedMove);
        npc->SetStateWord(c.stateWord);
        if (c.kneltAgo >= 0.0f)
        {
            npc->SetCurrent(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_KNEEL);
            // Started as if the kneel had begun kneltAgo seconds earlier, so the clock need not
            // move between cases.
            npc->GetImpl()->PolicyTimers[BaseNPC::STAND_POLICY].Start(c.kneltAgo);
        }
        m_Actor.m_CustomAnimId = c.customAnim;
        m_Actor.SetFlag(BaseActor::F_NORUN, c.noRun);
        m_Actor.SetFlag(BaseActor::F_RUN, false);
        m_Actor.m_Move = MOVE_IDLE;
        m_Actor.m_NextMove = 0;
        EXPECT_EQ(npc->StartPolicyAnimation(c.word), c.accepted) << c.what;
        EXPECT_EQ(m_Actor.m_NextMove, c.nextMove) << c.what;
        const BaseNPC::BaseActorEvent* event = npc->GetActorEvent(0);
        // No queued event counts as id 0, which lets one comparison cover both outcomes.
        EXPECT_EQ(event != nullptr ? event->Id : 0, c.queuedEvent) << c.what;
        // Checked just for the strafe under a strafe move. The strafe under a walk is accepted
        // too, but asks the character for no sideways move.
        if (c.word == BaseNPC::STRAFE_POLICY_LEFT && c.requestedMove == BaseNPC::MOVE_POLICY_STRAFE)
        {
            EXPECT_EQ(npc->GetImpl()->StrafeTimer.interval, 1.15f);
        }
    }
    // The loop below uses the same character, and a custom animation or a no-run flag left on it
    // could change the result of the strafes.
    m_Actor.m_CustomAnimId = -1;
    m_Actor.SetFlag(BaseActor::F_NORUN, false);

    // A strafe word runs the character for the fast strafe and walks it for the plain one.
    for (const uint32_t move : {BaseNPC::MOVE_POLICY_FAST_STRAFE, BaseNPC::MOVE_POLICY_STRAFE})
    {
        auto npc = Make();
        npc->Put(BaseNPC::STATUS_MOVE, BaseNPC::MOVE_POLICY_IDLE, BaseNPC::MOVETYPE_POLICY_IDLE);
        npc->Request(BaseNPC::MOVE_POLICY, move);
        const bool fast = move == BaseNPC::MOVE_POLICY_FAST_STRAFE;
        // Begins with the opposite flag, so the check passes only if the start really switches it:
        // off before the fast strafe, on before the plain one.
        m_Actor.SetFlag(BaseActor::F_RUN, !fast);
        EXPECT_TRUE(npc->StartPolicyAnimation(BaseNPC::STRAFE_POLICY_RIGHT));
        EXPECT_EQ(m_Actor.HasFlag(BaseActor::F_RUN), fast) << move;
    }
    m_Actor.SetFlag(BaseActor::F_RUN, false);
}

TEST_F(NPCFrameTest, AMovetypeStartRemembersItsMoveAndAWaitOnAWaitAsksForTheRememberedOne)
{
    for (const uint32_t movetype : {BaseNPC::MOVETYPE_POLICY_ARRIVE, BaseNPC::MOVETYPE_POLICY_FOLLOW})
    {
        auto npc = Make();
        npc->Put(BaseNPC::STATUS_MOVE, BaseNPC::MOVE_POLICY_RUN, movetype);
        npc->SetArrive(Vector3(0.0f, 0.0f, 20.0f));
        // An ordinary room number, so the invalid room expected below shows that the start cleared
        // it.
        npc->SetFinishRoom(7);
        // The current move word is already the requested run, so the movetype may start at once.
        // The start then copies that run into the remembered move.
        EXPECT_TRUE(npc->StartPolicyAnimation(movetype)) << movetype;
        EXPECT_EQ(npc->GetBaseMovePolicy(), BaseNPC::MOVE_POLICY_RUN) << movetype;
        EXPECT_EQ(npc->FinishRoom(), VESK_INVALID) << movetype;
    }
    // Both move words a wait: the remembered move is asked for and forgotten; the start waits.
    auto npc = Make();
    npc->Put(BaseNPC::STATUS_MOVE, BaseNPC::MOVE_POLICY_WAIT, BaseNPC::MOVETYPE_POLICY_ARRIVE);
    npc->Remember(BaseNPC::MOVE_POLICY_CROUCH);
    EXPECT_FALSE(npc->StartPolicyAnimation(BaseNPC::MOVETYPE_POLICY_ARRIVE));
    EXPECT_EQ(npc->GetNewPolicy(BaseNPC::MOVE_POLICY), BaseNPC::MOVE_POLICY_CROUCH);
    // Idle is the remembered move's empty value. The crouch has been handed over to the requested
    // word and is not kept for a second wait.
    EXPECT_EQ(npc->GetBaseMovePolicy(), BaseNPC::MOVE_POLICY_IDLE);
}

TEST_F(NPCFrameTest, TheDangerAnimationsAreStoredOneByOneAndTheWaitOnePlaysWhileWaiting)
{
    auto npc = Make();
    // The NPC has to be waiting already for the new wait animation to be queued at once, so the
    // wait is made its current word.
    npc->Put(BaseNPC::STATUS_MOVE, BaseNPC::MOVE_POLICY_WAIT, BaseNPC::MOVETYPE_POLICY_ARRIVE);
    npc->SetCustomDangerAnimations(nullptr, "Guard_Wait");
    EXPECT_STREQ(npc->GetCustomDangerAnimation().Get(), "Guard_Wait");
    // The name a fresh NPC starts with, untouched by the null passed in its place.
    EXPECT_STREQ(npc->GetCustomDangerWalkAnimation().Get(), "Custom_Danger1_Walk") << "a null name keeps";
    const BaseNPC::BaseActorEvent* event = npc->GetActorEvent(0);
    ASSERT_NE(event, nullptr) << "a waiting NPC plays the new wait animation at once";
    EXPECT_EQ(event->Id, BaseNPC::EVENT_ANIMATION_COMMAND);
    EXPECT_STREQ(event->Text.Get(), "Guard_Wait");

    // The nulls the other way round: now the walk name changes and the wait name set above must
    // survive.
    npc->SetCustomDangerAnimations("Guard_Walk", nullptr);
    EXPECT_STREQ(npc->GetCustomDangerWalkAnimation().Get(), "Guard_Walk");
    EXPECT_STREQ(npc->GetCustomDangerAnimation().Get(), "Guard_Wait");
}

TEST_F(NPCFrameTest, MayRunByTheTurnTheRoomTheNoRunTimerAndTheRunningMoves)
{
    // Angles are in radians. 144 degrees is about 2.513, between the 2.50 and 2.52 tried outdoors,
    // and 90 degrees is about 1.571, between the 1.56 and 1.58 tried in a room. Room -1 means
    // outdoors.
    struct Case
    {
        int32_t room;
        float angle;
        uint32_t requested;
        bool noRun, ignoreObstacles, may;
    } const cases[] = {
        {-1, 2.50f, BaseNPC::MOVE_POLICY_RUN, false, false, true}, // outdoors up to 144 degrees
        {-1, 2.52f, BaseNPC::MOVE_POLICY_RUN, false, false, false},
        {3, 1.56f, BaseNPC::MOVE_POLICY_RUN, false, false, true}, // in a room up to 90 degrees
        {3, 1.58f, BaseNPC::MOVE_POLICY_RUN, false, false, false},
        {3, 0.5f, BaseNPC::MOVE_POLICY_RUN, true, false, false}, // the no-run timer holds it
        {3, 0.5f, BaseNPC::MOVE_POLICY_RUN, true, true, true},   // unless obstacles are ignored
        {3, 3.0f, BaseNPC::MOVE_POLICY_FAST_STRAFE, true, false, true}, // the running moves always
        {3, 3.0f, BaseNPC::MOVE_POLICY_RUN_CROUCH, true, false, true},
    };
    for (const Case& c : cases)
    {
        auto npc = Make();
        npc->SetRoom(c.room);
        npc->Request(BaseNPC::MOVE_POLICY, c.requested);
        if (c.noRun)
        {
            // The limit goes in before the start. The clock stands still in this test, so the one
            // second has not run out when MayRun asks.
            npc->GetImpl()->NoRunTimer.SetLimit(1.0f);
            npc->GetImpl()->NoRunTimer.Start();
        }
        npc->SetMode(BaseNPC::MODE_IGNORE_OBSTACLES, c.ignoreObstacles);
        EXPECT_EQ(npc->MayRun(c.angle, nullptr, nullptr), c.may)
            << c.room << " " << c.angle << " " << std::hex << c.requested << " " << c.noRun;
    }
}

// ---- templates ---------------------------------------------------------------------------------

TEST_F(NPCFrameTest, TheFightTemplateDirectionScoresForwardBackwardAndSideways)
{
    // Each direction is scored by the cosine between the way to the point and the way to the
    // reference or its side, weighted 1.2 for forward, 0.5 for backward and 1 for sideways. At 45
    // degrees forward gets 0.71 * 1.2 = 0.85 and beats 0.71 for the right. Beyond 200 from the
    // reference nothing is scored and the NPC runs, even when the way leads away from it.
    struct Case
    {
        Vector3 reference;
        Vector3 point;
        uint32_t move;
        uint32_t strafe;
    } cases[] = {
        {{250.0f, 0.0f, 0.0f}, {-5.0f, 0.0f, 0.0f}, BaseNPC::MOVE_POLICY_RUN, BaseNPC::STRAFE_POLICY_IDLE},
        {{200.0f, 0.0f, 0.0f}, {-5.0f, 0.0f, 0.0f}, BaseNPC::MOVE_POLICY_RUN_BACKWARD,
         BaseNPC::STRAFE_POLICY_IDLE}, // exactly 200 is scored
        {{0.0f, 0.0f, 10.0f}, {0.0f, 0.0f, -5.0f}, BaseNPC::MOVE_POLICY_RUN_BACKWARD,
         BaseNPC::STRAFE_POLICY_IDLE}, // away: backward 0.5 against forward -1.2
        {{0.0f, 0.0f, 10.0f}, {0.0f, 0.0f, 5.0f}, BaseNPC::MOVE_POLICY_RUN, BaseNPC::STRAFE_POLICY_IDLE},
        {{0.0f, 0.0f, 10.0f}, {5.0f, 0.0f, 0.0f}, BaseNPC::MOVE_POLICY_FAST_STRAFE,
         BaseNPC::STRAFE_POLICY_RIGHT},
        {{0.0f, 0.0f, 10.0f}, {-5.0f, 0.0f, 0.0f}, BaseNPC::MOVE_POLICY_FAST_STRAFE,
         BaseNPC::STRAFE_POLICY_LEFT},
        {{0.0f, 0.0f, 10.0f}, {5.0f, 0.0f, 5.0f}, BaseNPC::MOVE_POLICY_RUN,
         BaseNPC::STRAFE_POLICY_IDLE}, // 0.85 forward against 0.71 right
        {{0.0f, 0.0f, 10.0f}, {0.0f, 0.0f, 0.0f}, BaseNPC::MOVE_POLICY_RUN,
         BaseNPC::STRAFE_POLICY_IDLE}, // all scores 0: the tie keeps forward
    };
    for (const Case& c : cases)
    {
        auto npc = Make();
        npc->Place(Vector3(0.0f, 0.0f, 0.0f));
        uint32_t move = 0, strafe = 0;
        // Has to come before SetReference. Each case makes a new NPC, which has no active
        // reference yet.
        EXPECT_FALSE(npc->CheckMoveTemplateDirection(c.point, &move, &strafe)) << "no reference point";
        npc->SetReference(c.reference);
        ASSERT_TRUE(npc->CheckMoveTemplateDirection(c.point, &move, &strafe));
        EXPECT_EQ(move, c.move) << c.reference.x << " " << c.point.x << " " << c.point.z;
        EXPECT_EQ(strafe, c.strafe) << c.reference.x << " " << c.point.x << " " << c.point.z;
    }
}

TEST_F(NPCFrameTest, FightMoveChangesAreSpacedByTheirHistory)
{
    auto npc = Make();
    EXPECT_TRUE(npc->MayChange());
    npc->Record(BaseNPC::MOVE_POLICY_RUN); // at 100
    struct Check
    {
        float at;
        bool may;
    };
    // Moves the clock to absolute times and only asks; it records nothing, so the checks in a list
    // do not affect each other.
    const auto expect = [&](std::initializer_list<Check> checks) {
        for (const Check& c : checks)
        {
            SetAITime(c.at);
            EXPECT_EQ(npc->MayChange(), c.may) << c.at;
        }
    };
    // The single entry dates from 100. At 101 it is exactly 1 s old, which is not enough; at
    // 101.05 it is.
    expect({{101.0f, false}, {101.05f, true}});
    // The entries now date from 100 and 102. At 102.9 the newest is 0.9 s old and refuses; at
    // 103.5 it is old enough but the older one has 3.5 s; at 104 that one has exactly 4 s and
    // still refuses; at 104.05 both are old enough.
    SetAITime(102.0f);
    npc->Record(BaseNPC::MOVE_POLICY_FAST_STRAFE);
    // The newest must be over 1 s old, the one before it over 4 s.
    expect({{102.9f, false}, {103.5f, false}, {104.0f, false}, {104.05f, true}});

    // Recording does not check the spacing, so ten entries at one clock time are accepted and
    // twelve have been recorded in all. In a list of eight, i = 2 to 9 remain: index 0 is an even
    // i, a run, and index 7 an odd one, a run backward.
    for (int i = 0; i < 10; ++i)
        npc->Record(i % 2 == 0 ? BaseNPC::MOVE_POLICY_RUN : BaseNPC::MOVE_POLICY_RUN_BACKWARD);
    EXPECT_EQ(npc->History(), NPC::FIGHT_MOVE_HISTORY);
    EXPECT_EQ(npc->HistoryMove(0), BaseNPC::MOVE_POLICY_RUN) << "the oldest were dropped";
    EXPECT_EQ(npc->HistoryMove(7), BaseNPC::MOVE_POLICY_RUN_BACKWARD);
}

TEST_F(NPCFrameTest, AFightTemplateSwitchesItsModesAndStartsWithTheDefaultPair)
{
    auto npc = Make();
    npc->Put(BaseNPC::STATUS_MOVE, BaseNPC::MOVE_POLICY_WALK, BaseNPC::MOVETYPE_POLICY_ARRIVE);
    npc->ApplyMoveTemplate(NPC::TEMPLATE_MOVE_FIGHT | NPC::TEMPLATE_MOVE_FIGHT_FIX);
    EXPECT_FALSE(npc->HasFlag(BaseNPC::F_CUSTOM_MOVE_DIRECTION)) << "a combination only sets the bits";
    // Takes the combined bits off again, so the single template below is applied to an NPC with
    // none.
    npc->ResetMoveTemplates();

    // Must be set before the template is applied, since applying it takes this point over as the
    // reference point.
    npc->m_FixPoint = Vector3(0.0f, 0.0f, 30.0f);
    npc->ApplyMoveTemplate("TEMPLATE_MOVE_FIGHT_FIX");
    const uint32_t modes = BaseNPC::F_CUSTOM_MOVE_DIRECTION | BaseNPC::F_IGNORE_PATH_DELTA_MUST_WAIT |
                           BaseNPC::F_FORCE_MOVE;
    EXPECT_EQ(npc->GetFlag() & modes, modes);
    ASSERT_TRUE(npc->GetTemplateReferencePoint().IsSet());
    EXPECT_EQ(npc->GetTemplateReferencePoint().v.z, 30.0f);
    // Without the vote's permission the first step takes the default pair: run, strafing left.
    npc->Update(true, false, false);
    EXPECT_EQ(npc->GetNewPolicy(BaseNPC::MOVE_POLICY), BaseNPC::MOVE_POLICY_RUN);
    EXPECT_EQ(npc->GetNewPolicy(BaseNPC::STRAFE_POLICY), BaseNPC::STRAFE_POLICY_LEFT);

    // The name is matched without regard to case: it was applied in capitals and is removed in
    // small letters. Removing it also takes back the three modes and the reference point.
    npc->RemoveMoveTemplate("template_move_fight_fix");
    EXPECT_EQ(npc->GetFlag() & modes, 0u);
    EXPECT_EQ(npc->GetMoveTemplates(), 0u);
    EXPECT_FALSE(npc->GetTemplateReferencePoint().IsSet());
}

TEST_F(NPCFrameTest, AFightTemplateOnAShortCourseTakesTheCurrentStrafeSide)
{
    // 20 to go: four samples close together, no vote; the strafe keeps the current side.
    auto npc = Make();
    npc->Place(Vector3(0.0f, 0.0f, 0.0f));
    npc->Put(BaseNPC::STATUS_MOVE, BaseNPC::MOVE_POLICY_STRAFE, BaseNPC::MOVETYPE_POLICY_ARRIVE);
    npc->SetArrive(Vector3(0.0f, 0.0f, 20.0f));
    // Current left against requested right, so the result tells which of the two the template
    // follows.
    npc->SetCurrent(BaseNPC::STRAFE_POLICY, BaseNPC::STRAFE_POLICY_LEFT);
    npc->Request(BaseNPC::STRAFE_POLICY, BaseNPC::STRAFE_POLICY_RIGHT);
    npc->m_FixPoint = Vector3(30.0f, 0.0f, 0.0f);
    npc->ApplyMoveTemplate(NPC::TEMPLATE_MOVE_FIGHT_FIX);
    EXPECT_EQ(npc->GetNewPolicy(BaseNPC::MOVE_POLICY), BaseNPC::MOVE_POLICY_STRAFE);
    EXPECT_EQ(npc->GetNewPolicy(BaseNPC::STRAFE_POLICY), BaseNPC::STRAFE_POLICY_LEFT);
    EXPECT_EQ(npc->History(), 1) << "the strafe change is recorded once";
}

TEST_F(NPCFrameTest, ThreeSecondsOfRunningBackwardGiveFourOfRunningForward)
{
    // The way leads away from the fixed point: the vote asks to run backward.
    auto npc = Make();
    npc->Place(Vector3(0.0f, 0.0f, 0.0f));
    npc->Put(BaseNPC::STATUS_MOVE, BaseNPC::MOVE_POLICY_RUN, BaseNPC::MOVETYPE_POLICY_ARRIVE);
    npc->SetArrive(Vector3(0.0f, 0.0f, -50.0f));
    npc->m_FixPoint = Vector3(0.0f, 0.0f, 30.0f);
    npc->ApplyMoveTemplate(NPC::TEMPLATE_MOVE_FIGHT_FIX);
    // The way goes along -z and the fixed point lies along +z. Forward would score -1.2 and
    // backward 0.5, so the starting pair runs backward.
    npc->Update(true, true, true); // the starting pair
    ASSERT_EQ(npc->GetNewPolicy(BaseNPC::MOVE_POLICY), BaseNPC::MOVE_POLICY_RUN_BACKWARD);

    // The steps fall at 101.5, 105, 107 and 109.5. The backward run asked for at 101.5 is 3.5 s
    // old at 105 and gives way to a run that holds for 4 s, until 109. At 107 it still holds, and
    // at 109.5 the vote asks for backward again. The steps build on each other and cannot be
    // reordered.
    struct Step
    {
        float after;       // seconds since the previous step
        uint32_t request;  // the move requested before the step
        uint32_t expected; // the move requested after it
        const char* what;
    } steps[] = {
        {1.5f, BaseNPC::MOVE_POLICY_RUN, BaseNPC::MOVE_POLICY_RUN_BACKWARD, "a new choice is requested"},
        {3.5f, BaseNPC::MOVE_POLICY_RUN_BACKWARD, BaseNPC::MOVE_POLICY_RUN, "over 3 s backward: run"},
        {2.0f, BaseNPC::MOVE_POLICY_RUN, BaseNPC::MOVE_POLICY_RUN, "within the 4 s the run holds"},
        {2.5f, BaseNPC::MOVE_POLICY_RUN, BaseNPC::MOVE_POLICY_RUN_BACKWARD, "after them the vote again"},
    };
    for (const Step& step : steps)
    {
        SetAITime(GetAITime() + step.after);
        // Requested and current are set alike, as if the NPC had fully taken up the move before
        // this step. Update is called without Frame, so nothing else would bring them together.
        npc->Request(BaseNPC::MOVE_POLICY, step.request);
        npc->SetCurrent(BaseNPC::MOVE_POLICY, step.request);
        npc->Update(true, true, true);
        EXPECT_EQ(npc->GetNewPolicy(BaseNPC::MOVE_POLICY), step.expected) << step.what;
    }
    EXPECT_EQ(npc->GetNewPolicy(BaseNPC::BODY_POLICY), BaseNPC::BODY_POLICY_MOVEMENT_FIRING);
}

TEST_F(NPCFrameTest, RunFarRunsWhileTheGoalIsFarAndWalksNearIt)
{
    auto npc = Make();
    npc->Put(BaseNPC::STATUS_MOVE, BaseNPC::MOVE_POLICY_WALK, BaseNPC::MOVETYPE_POLICY_ARRIVE);
    npc->Place(Vector3(0.0f, 0.0f, 0.0f));
    npc->ApplyMoveTemplate("template_run_fardist");
    ASSERT_EQ(npc->GetMoveTemplates(), NPC::TEMPLATE_RUN_FARDIST);
    // One NPC goes through the cases in order, and the request carries over. At 25 the run is left
    // from the first case, and in the last case the walk is left from the third, because a waiting
    // NPC gets no new request even with its goal 50 away.
    struct Case
    {
        float distance;
        uint32_t current;
        uint32_t requested;
    } cases[] = {
        {50.0f, BaseNPC::MOVE_POLICY_WALK, BaseNPC::MOVE_POLICY_RUN},
        {25.0f, BaseNPC::MOVE_POLICY_RUN, BaseNPC::MOVE_POLICY_RUN}, // between 10 and 40: nothing
        {5.0f, BaseNPC::MOVE_POLICY_RUN, BaseNPC::MOVE_POLICY_WALK},
        {50.0f, BaseNPC::MOVE_POLICY_WAIT, BaseNPC::MOVE_POLICY_WALK}, // a wait is left alone
    };
    for (const Case& c : cases)
    {
        npc->SetCurrent(BaseNPC::MOVE_POLICY, c.current);
        npc->SetArrive(Vector3(0.0f, 100.0f * 0.0f, c.distance));
        // 2.5 s is past the 2 s between checks, so each case gets a check of its own.
        SetAITime(GetAITime() + 2.5f);
        npc->Update(false, false, false);
        EXPECT_EQ(npc->GetNewPolicy(BaseNPC::MOVE_POLICY), c.requested) << c.distance;
    }
    // The check is paced: within its 2 s nothing is asked.
    npc->SetCurrent(BaseNPC::MOVE_POLICY, BaseNPC::MOVE_POLICY_WALK);
    npc->SetArrive(Vector3(0.0f, 0.0f, 50.0f));
    // One second after the last check. The situation is that of the first case, which asked for a
    // run, so the walk that stays requested shows that no check was made.
    SetAITime(GetAITime() + 1.0f);
    npc->Update(false, false, false);
    EXPECT_EQ(npc->GetNewPolicy(BaseNPC::MOVE_POLICY), BaseNPC::MOVE_POLICY_WALK);
}

TEST_F(NPCFrameTest, OnlyAMovingNPCHasAMovementGoal)
{
    const Vector3 point(30.0f, 0.0f, -12.0f);
    const struct
    {
        uint32_t kind, movetype;
        bool arriveSet, expected;
    } cases[] = {
        {BaseNPC::STATUS_MOVE, BaseNPC::MOVETYPE_POLICY_ARRIVE, true, true},
        {BaseNPC::STATUS_STAND, BaseNPC::MOVETYPE_POLICY_ARRIVE, true, false}, // a standing NPC
        {BaseNPC::STATUS_MOVE, BaseNPC::MOVETYPE_POLICY_ARRIVE, false, false}, // no arrive point
        {BaseNPC::STATUS_MOVE, BaseNPC::MOVETYPE_POLICY_PATH, true, false},    // no path
        {BaseNPC::STATUS_MOVE, BaseNPC::MOVETYPE_POLICY_IDLE, true, false},
    };
    for (const auto& c : cases)
    {
        auto npc = Make();
        npc->Put(c.kind, BaseNPC::MOVE_POLICY_WALK, c.movetype);
        if (c.arriveSet)
            npc->SetArrive(point);
        // Starts away from the point, so equality shows that the call wrote it.
        Vector3 goal(-1.0f, -1.0f, -1.0f);
        EXPECT_EQ(npc->GetMovementGoal(&goal), c.expected) << c.kind << " " << c.movetype;
        if (c.expected)
        {
            EXPECT_EQ(goal, point);
        }
        // A null output is refused even in the case that has a goal.
        EXPECT_FALSE(npc->GetMovementGoal(nullptr));
    }
}

// ---- the save record -----------------------------------------------------------------------------

TEST_F(NPCFrameTest, SaveLoadSaveGivesTheSameBytesAndEmptyQueues)
{
    auto npc = Make();
    for (int i = 0; i < 3; ++i)
        Frame(*npc);
    // Comes after the frames, which could change these values again.
    npc->Detail();
    MemorySave first;
    ASSERT_TRUE(npc->Save(&first, &m_Manager));
    test::WriteFuzzSeed("ai_npc_record", {}, first.bytes);

    auto loaded = Make();
    MemoryLoad load(first.bytes);
    ASSERT_TRUE(loaded->Load(&load, &m_Manager));
    // The timers a load brings in are kept in a shared set. It is synced before the second save
    // writes them, then started afresh for the loads further down.
    utility::Timer::SyncConnectedTimers();
    utility::Timer::ResetConnectedTimers();
    EXPECT_EQ(loaded->GetCameraDistance(), 12.5f);
    EXPECT_STREQ(loaded->GetCustomDangerAnimation().Get(), "Wait_Here");
    EXPECT_EQ(loaded->GetBaseMovePolicy(), BaseNPC::MOVE_POLICY_RUN);
    EXPECT_EQ(loaded->GetMoveTemplates(), NPC::TEMPLATE_RUN_FARDIST);
    EXPECT_EQ(loaded->m_FixPoint.x, 4.0f);
    MemorySave second;
    ASSERT_TRUE(loaded->Save(&second, &m_Manager));
    // Comparing whole records covers every field written, including those without a getter checked
    // above.
    EXPECT_EQ(second.bytes, first.bytes);

    // Queued commands, events (a dropped item among them) and a fight history are
    // written; after the load both queues are empty and the history is back.
    npc->QueueCommand();
    // Through the NPC's own calls rather than QueueEvent, so the events are saved as the game
    // would queue them.
    ASSERT_TRUE(npc->DropItem(true));
    ASSERT_TRUE(npc->DoAnimationCommand("Talk_Idle"));
    npc->Record(BaseNPC::MOVE_POLICY_RUN);
    npc->Record(BaseNPC::MOVE_POLICY_FAST_STRAFE);
    MemorySave queued;
    ASSERT_TRUE(npc->Save(&queued, &m_Manager));
    test::WriteFuzzSeed("ai_npc_record", {}, queued.bytes);
    auto third = Make();
    MemoryLoad again(queued.bytes);
    ASSERT_TRUE(third->Load(&again, &m_Manager));
    EXPECT_EQ(third->NumActorEvents(), 0u);
    EXPECT_EQ(third->NumActorCommands(), 0u);
    ASSERT_EQ(third->History(), 2);
    // Index 1 is the newer of the two, so the order came back as well as the count.
    EXPECT_EQ(third->HistoryMove(1), BaseNPC::MOVE_POLICY_FAST_STRAFE);

    // Every cut of the record fails cleanly.
    for (size_t cut : {size_t(0), size_t(7), queued.bytes.size() / 2, queued.bytes.size() - 1})
    {
        // A failed load may leave an NPC partly filled, so each cut gets a new one.
        auto broken = Make();
        MemoryLoad part(std::vector<uint8_t>(queued.bytes.begin(), queued.bytes.begin() + long(cut)));
        EXPECT_FALSE(broken->Load(&part, &m_Manager)) << cut;
    }
    // The NPC's own record fails by itself when it is cut among its items, after its parts.
    MemorySave parts, own;
    // Body, head and fire come first in the NPC's own record. Saving them apart gives the length
    // at which its own items begin.
    ASSERT_TRUE(npc->GetBody().Save(&parts, &m_Manager));
    ASSERT_TRUE(npc->GetHead().Save(&parts, &m_Manager));
    ASSERT_TRUE(npc->GetFire().Save(&parts, &m_Manager));
    ASSERT_TRUE(npc->BaseNPC::Save(&own, &m_Manager));
    // The cuts fall 40 bytes into the NPC's own items, halfway through them, and one byte before
    // the end. The three parts are whole each time, so the failure has to come from the NPC's own
    // reading.
    for (size_t cut : {parts.bytes.size() + 40, (parts.bytes.size() + own.bytes.size()) / 2, own.bytes.size() - 1})
    {
        auto broken = Make();
        MemoryLoad part(std::vector<uint8_t>(own.bytes.begin(), own.bytes.begin() + long(cut)));
        EXPECT_FALSE(broken->BaseNPC::Load(&part, &m_Manager)) << cut;
    }
}

TEST_F(NPCFrameTest, BothItemEventsWriteAnEntityReferenceAndTheOthersTheirValue)
{
    // The pick-up and the drop write the same reference item; an event without an item writes
    // its 16-byte value, which is longer.
    auto recordWith = [this](uint32_t id)
    {
        // A fresh NPC each time, so the records differ just in the one event and a difference in
        // size comes from that event's value.
        auto npc = Make();
        npc->QueueEvent(id);
        MemorySave saved;
        EXPECT_TRUE(npc->Save(&saved, &m_Manager));
        return saved.bytes.size();
    };
    const size_t pickup = recordWith(BaseNPC::EVENT_PICKUP_ITEM);
    EXPECT_EQ(recordWith(BaseNPC::EVENT_DROP_ITEM), pickup);
    EXPECT_GT(recordWith(BaseNPC::EVENT_CUSTOM_ANIMATION_EVENT), pickup);
}

TEST_F(NPCFrameTest, APolicyTimerCountOtherThanTenFailsTheLoad)
{
    auto npc = Make(); // a fresh NPC: its strafe timer's interval is endless
    MemorySave parts;
    ASSERT_TRUE(npc->GetBody().Save(&parts, &m_Manager));
    ASSERT_TRUE(npc->GetHead().Save(&parts, &m_Manager));
    ASSERT_TRUE(npc->GetFire().Save(&parts, &m_Manager));
    MemorySave whole;
    ASSERT_TRUE(npc->Save(&whole, &m_Manager));
    // The count of ten follows the pass's head, the three parts and the status timer.
    size_t at = parts.bytes.size();
    // The bytes of a 32-bit 10, low byte first, as the count is stored.
    const uint8_t ten[4] = {10, 0, 0, 0};
    // The search starts at the combined length of the parts. The count cannot lie before that,
    // since the parts precede it, and a 10 among their earlier bytes is passed over.
    while (at + 4 <= whole.bytes.size() && std::memcmp(&whole.bytes[at], ten, 4) != 0)
        ++at;
    // Stops the test if the count was not found; the lines below would otherwise change some other
    // byte.
    ASSERT_LT(at + 4, whole.bytes.size());
    // 10 goes last as the control: the same copied and patched record loads when the count is
    // right, so 9 and 11 fail because of the count and not the patching.
    for (uint8_t count : {uint8_t(9), uint8_t(11), uint8_t(10)})
    {
        std::vector<uint8_t> bytes = whole.bytes;
        bytes[at] = count;
        auto loaded = Make();
        MemoryLoad load(bytes);
        EXPECT_EQ(loaded->Load(&load, &m_Manager), count == 10) << int(count);
    }
}

} // namespace
} // namespace Vesk::kavrel::ai
