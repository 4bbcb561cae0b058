// The state task on a real guard: its thinks on the AI clock, the built-in states that end the
// task, changes by name with and without a delay, unknown next states, re-entry after a rest,
// the restart from STATE_IDLE, the logic its declaration gives for the guard's weapons, and its
// record with the refusals of broken ones.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_BaseNPC.h"
#include "AI/logic/AI_Conditions.h"
#include "AI/logic/AI_ConditionsSystem.h"
#include "AI/manager/AI_Manager.h"
#include "AI/foundation/AI_SaveReferences.h"
#include "AI/tasks/AI_StateTask.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/tasks/AI_TaskManager.h"
#include "AI/tasks/AI_TaskSystem.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "AI/tests/LogicTestSupport.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/ILoad.h"
#include "Core/LoadBuffer.h"
#include "Core/VScript.h"
#include "Core/VScriptSave.h"
#include "tests/support/FuzzSeeds.h"

namespace Vesk::kavrel::ai
{
namespace
{

// Each test drives a scripted task through a real guard's schedule and reads back the state, the
// history, the schedule's entry or the saved bytes. The fixture builds the guard over one declared
// task; Start pushes a fresh task and makes it current, then StepAt sets the AI clock and calls
// the task's Update directly, so no other part of the guard runs between two checks. The task
// records its callbacks and can have its choice or a refusal forced from outside. Clock, connected
// timers and the load's pointer table are shared by the whole process, so they are put back around
// each test and around each load of a record.
constexpr int32_t LOOK = 3, WALK = 4, WAIT = 5, TALK = 6;
// Far outside the ids, so that -1, 32 and 40 can still be handed to the task as real, invalid
// choices.
constexpr int32_t NO_CHOICE = -100;
// Indexed by id minus LOOK: WAIT is 5, so it reads entry 2. The order has to match the ids above,
// because GiveStateNames registers the names in this order too.
const char* const kNames[] = {"STATE_LOOK", "STATE_WALK", "STATE_WAIT", "STATE_TALK"};

// Four states of its own; notes what the machinery asks of it.
class FourStates : public StateTask
{
public:
    FourStates(Actor* parent, TaskDeclaration* declaration, bool history = true, float think = 0.25f)
        : StateTask(parent, declaration, history, think)
    {
    }
    // The schedule disposes of a pushed task through this, so such a task must come from new. The
    // record tests also build tasks on the stack; those are never pushed.
    void DeleteThis() override { delete this; }

    void EnterState(int32_t state) override { calls.push_back("enter " + std::to_string(state)); }
    void LeaveState(int32_t state, float stateTime, bool flag) override
    {
        calls.push_back("leave " + std::to_string(state));
        // The base does the history's bookkeeping when a state is left, so the override has to
        // pass the call on after noting it.
        StateTask::LeaveState(state, stateTime, flag);
    }
    void UpdateState(int32_t, float) override { ++updates; }
    void PreSelect() override { ++thinks; }
    void OnRestoreParent() override { calls.push_back("restore"); }
    int32_t SelectNextState(int32_t state, float stateTime) override
    {
        // A forced choice goes out unchecked, valid or not; without one the base decides, which is
        // where the declaration's logic comes in.
        return choice != NO_CHOICE ? choice : StateTask::SelectNextState(state, stateTime);
    }
    const char* GetStateName(int32_t state) override
    {
        return state >= LOOK && state <= TALK ? kNames[state - LOOK] : StateTask::GetStateName(state);
    }
    // Stands for a state's own entry condition. With refused at -1 every real state id passes.
    bool Filter(int32_t state) override { return state != refused; }
    // Registers of the task's own, as a declaration with a register set of its own would give.
    void OwnConditions(ConditionsRegCache* cache)
    {
        // The memory comes from the logic library's allocator and the object is built in place, so
        // it has to be released through that library and not by a plain delete.
        void* block = logic::lgc_new(sizeof(logic::Conditions));
        m_OwnConditions = ::new (block) logic::Conditions(cache);
    }

    std::vector<std::string> calls;
    int thinks = 0;
    int updates = 0;
    int32_t choice = NO_CHOICE;
    int32_t refused = -1;
};

// Opens the guard's protected parts to the fixture. Policies in effect and policies requested for
// the next status are separate arrays, and the helpers write one or the other, so a test can tell
// a value the task asked for from one that was already there.
class Guard : public Actor
{
public:
    using Actor::Actor;
    using Actor::m_Conditions;
    using Actor::m_TaskSystem;
    void SetNpcFlag(uint32_t flag, bool on) { m_dwFlag = on ? (m_dwFlag | flag) : (m_dwFlag & ~flag); }
    void InEffect(int32_t group, uint32_t word) { m_Status.dwPolicy[group] = word; }
    void Request(int32_t group, uint32_t word) { m_NewPolicy[group] = word; }
    void PlayCustomAnimation(bool on)
    {
        // The bit operations are done in int, hence the cast back to the 16-bit word; the other
        // bits of the word are kept.
        m_BaseActorState.StateWord = uint16_t(on ? (m_BaseActorState.StateWord | AS_CUSTOM_ANIMATION)
                                                 : (m_BaseActorState.StateWord & ~AS_CUSTOM_ANIMATION));
    }
    void ClearEvents() { m_ActorEvents.Clear(); }
    bool StopQueued() const
    {
        // Looks at whatever is queued since the last ClearEvents, so a test has to clear the queue
        // just before the call it examines.
        for (uint32_t i = 0; i < NumActorEvents(); ++i)
            if (GetActorEvent(i)->Id == EVENT_STOP_CUSTOM_ANIMATION)
                return true;
        return false;
    }
};

class StateTaskTest : public logic::testkit::LogicTest
{
protected:
    StateTaskTest() : LogicTest("state") {}

    void SetUp() override
    {
        LogicTest::SetUp();
        // Timers register with a process-wide list, so what an earlier test left there is dropped
        // before the clock is set to 10 s. The step times in the tests count from that 10.
        utility::Timer::ResetConnectedTimers();
        utility::Timer::SyncConnectedTimers();
        SetAITime(10.0f);
        // Another test of the same process may have set up the load buffer already. Only a buffer
        // created here is disposed of in TearDown.
        ownLoadBuffer = !LoadBuffer::IsInitialized();
        if (ownLoadBuffer)
            LoadBuffer::Initialize(1 << 20);
        conditions = manager.GetComponent<ConditionsSystem>();
        ASSERT_TRUE(conditions->Initialize());
        // The guard's task system declares the task, as his "Tasks" file would.
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        root.NewBlock("Task", "TASK_FOUR_STATES")->NewKey("InternalTask")->AddString("&SERVICE_INT_TASK_DISABLE");
        ASSERT_TRUE(script.Load(Write("tasks.veskvs", root).c_str()));
        tasks = TaskSystem::New();
        ASSERT_TRUE(tasks->Load("test:tasks.veskvs", script.GetRootBlock()));
        // The file's one task is found at index 1, not 0.
        declaration = tasks->GetDeclarationAt(1);
        guard = std::make_unique<Guard>(&manager, &client);
        // Task system and conditions are set by hand, before any task is pushed: a task's Init
        // looks for its logic and registers through them.
        guard->m_TaskSystem = tasks;
        guard->m_Conditions = conditions->NewConditions(ConditionsSystem::ACTOR_CONDITIONS);
        client.m_ClassID = ObjectClassID(utility::COMBAT_ACTOR_CLASS_ID);
        client.m_AIActor = guard.get();
        ILoad::ClearPointers();
        // The static_cast picks the client's IMessageListener part, whose address can differ from
        // that of the whole object; the const_cast only fits the parameter's type. The table is
        // cleared first so that number 1 cannot belong to an earlier test's client.
        ILoad::RegisterPointer(const_cast<IMessageListener*>(static_cast<const IMessageListener*>(&client)), 1);
    }
    void TearDown() override
    {
        // The order matters. Tasks hold pointers to the guard and to the declaration, so they go
        // first; then the client's link to the guard is cut before the guard is destroyed, and the
        // task system, which owns the declaration, goes last.
        guard->GetTaskSchedule()->Clear();
        guard->Detach();
        client.m_AIActor = nullptr;
        guard.reset();
        TaskSystem::Delete(tasks);
        ILoad::ClearPointers();
        if (ownLoadBuffer)
            LoadBuffer::Dispose();
        utility::Timer::ResetConnectedTimers();
        utility::Timer::SyncConnectedTimers();
        LogicTest::TearDown();
    }

    // A task of the four states, admitted and made current (its Init has run).
    FourStates* Start(bool history = true)
    {
        auto* task = new FourStates(guard.get(), declaration, history);
        // PushTask only admits the task; PostStep is what makes it current. The checks are EXPECT
        // because a gtest ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(guard->PushTask(task, nullptr), task);
        guard->PostStep();
        EXPECT_EQ(guard->GetCurrentTask(), task);
        return task;
    }
    // The guard's step at the time: the current task's Update.
    void StepAt(FourStates* task, float time)
    {
        SetAITime(time);
        task->Update();
    }
    std::string StateRegister() const
    {
        // Slot 1 of the actor string map gives the register that holds the state's name. A
        // register without text reads as an empty string, so the result can be compared without a
        // null check.
        const uint32_t reg = conditions->GetActorStringMap()->Get(1);
        const char* text = guard->GetConditions()->GetString(reg);
        return text != nullptr ? text : "";
    }
    // The reference is to the schedule's own entry, so it should be fetched anew after Clear or
    // Start. Since StepAt does not run the guard's step, a stopped entry is still there to be read
    // after the think that ended it.
    TaskSchedule::TaskClass& Entry() { return guard->GetTaskSchedule()->GetCurrentTask(); }

    // The declaration's state names, in id order, as the task system seeds them.
    void GiveStateNames()
    {
        StateRegCache* names = StateRegCache::New();
        // Registers are numbered in the order they are asked for, so the built-in names must come
        // first: they take 0 to 2, and the four own names then fall on 3 to 6, matching LOOK to
        // TALK.
        for (int32_t id = 0; id < 3; ++id)
            names->GetCache().GetReg(StateTask::GetBaseStateName(id));
        for (const char* name : kNames)
            names->GetCache().GetReg(name);
        declaration->m_StateRegCache = names;
        // The declaration holds a counted reference of its own by now; this gives up the one that
        // came from New.
        names->Release();
    }
    // A logic file over those names and the guard's registers that moves from STATE_IDLE to the
    // target; its name is the logic's name.
    std::string MoveLogic(const char* name, const char* target)
    {
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        root.NewKey("ClassId")->AddString("CFSM");
        root.NewKey("Name")->AddString(name);
        root.NewKey("UseRandom")->AddBool(false);
        // The transition carries no condition and random choice is off, so a think in STATE_IDLE
        // picks the target unless the task's Filter refuses it.
        root.NewBlock("State", "STATE_IDLE")->NewBlock("Transition", target);
        Write((std::string(name) + ".veskvs").c_str(), root);
        return DataName((std::string(name) + ".veskvs").c_str());
    }

    // Members are destroyed in reverse, so the manager and the client outlive the guard that was
    // built from their addresses.
    Manager manager;
    BaseCombatActor client;
    // Borrowed from the manager; the declaration below is likewise borrowed, from the task system.
    // The task system is the one raw pointer here that the fixture itself has to delete.
    ConditionsSystem* conditions = nullptr;
    VScript script;
    TaskSystem* tasks = nullptr;
    TaskDeclaration* declaration = nullptr;
    std::unique_ptr<Guard> guard;
    bool ownLoadBuffer = false;
};

TEST_F(StateTaskTest, ThinksOnTheFirstStepAndThenOnEveryThirdStepOfATenthOfASecond)
{
    FourStates* task = Start();
    ASSERT_EQ(task->GetState(), StateTask::STATE_IDLE);
    std::vector<int> thoughtAt;
    for (int step = 0; step < 10; ++step)
    {
        const int before = task->thinks;
        // The think interval is 0.25 s and restarts at each think. After the think at 10.0 the
        // steps at 10.1 and 10.2 are too early and 10.3 is the first one past it, hence every
        // third step.
        StepAt(task, 10.0f + 0.1f * float(step));
        if (task->thinks != before)
            thoughtAt.push_back(step);
    }
    EXPECT_EQ(thoughtAt, (std::vector<int>{0, 3, 6, 9}));
    EXPECT_EQ(task->updates, 10) << "no change, so every step updates the state";

    // A think that changes the state leaves the state's update for the next step.
    task->choice = WALK;
    // The last think was at 10.9, only 0.1 s before the next step, so without the reset that step
    // would not think and the choice would not be asked for.
    task->ResetThinkTimer();
    StepAt(task, 11.0f);
    EXPECT_EQ(task->GetState(), WALK);
    EXPECT_EQ(task->updates, 10);
    EXPECT_EQ(StateRegister(), "STATE_WALK") << "the guard's registers name the state";
    EXPECT_STREQ(task->GetCurrentStateName(), "STATE_WALK");
}

TEST_F(StateTaskTest, TheBuiltInStatesEndTheTaskAndUnknownNamesChangeNothing)
{
    struct Case
    {
        const char* name;
        int32_t entered;        // by ChangeState at once
        bool ends;              // at the next think
        uint32_t result;
    };
    const Case cases[] = {
        {"STATE_EXIT", StateTask::STATE_EXIT, true, 0},
        {"state_fail", StateTask::STATE_FAIL, true, 1},
        {"STATE_TALK", TALK, false, 0},
        {"STATE_SLEEP", StateTask::STATE_IDLE, false, 0},
        {"", StateTask::STATE_IDLE, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        guard->GetTaskSchedule()->Clear();
        FourStates* task = Start();
        // Uses up the first think while the task is still idle, so the change below is seen to
        // happen at once and the end of the task only at the think of 10.5.
        StepAt(task, 10.0f);
        task->ChangeState(c.name, 0.0f);
        EXPECT_EQ(task->GetState(), c.entered);
        EXPECT_EQ(task->CanEnterStateByName(c.name), c.entered != StateTask::STATE_IDLE);
        // Bit n of leaveFlags belongs to state n, so bit 0 tells how STATE_IDLE was left. With an
        // unknown name the state was never left and the bit stays 0.
        EXPECT_EQ(task->GetHistory()->leaveFlags & 1u, c.entered != StateTask::STATE_IDLE ? 1u : 0u)
            << "a change by name leaves the state with true";
        StepAt(task, 10.5f);
        EXPECT_EQ((Entry().Flags & TaskSchedule::TaskClass::F_STOPPED) != 0, c.ends);
        if (c.ends)
        {
            EXPECT_EQ(Entry().Result, c.result);
        }
        EXPECT_EQ(task->GetState(), c.entered) << "the task stays in its last state";
    }
    // A refused state is not entered by name.
    FourStates* task = static_cast<FourStates*>(guard->GetCurrentTask());
    task->refused = WAIT;
    EXPECT_FALSE(task->CanEnterStateByName("STATE_WAIT"));
    EXPECT_TRUE(task->CanEnterStateByName("STATE_LOOK"));
}

TEST_F(StateTaskTest, ADelayedChangeComesAtTheFirstThinkAfterItsDelayUnlessTheStateChangesBefore)
{
    FourStates* task = Start();
    StepAt(task, 10.0f);
    task->ChangeState("STATE_WAIT", 2.0f);
    EXPECT_EQ(task->GetState(), StateTask::STATE_IDLE);
    EXPECT_EQ(task->GetPendingState(), WAIT);
    // The steps at 11.0 and 12.0 both think, but 1 s and then exactly 2 s have passed and the
    // delay must be exceeded. At 12.1 it is, yet the next think is due only after 12.25, so the
    // change comes with the step at 12.3.
    StepAt(task, 11.0f);
    StepAt(task, 12.0f);
    EXPECT_EQ(task->GetState(), StateTask::STATE_IDLE) << "2 s have not run longer than 2 s";
    StepAt(task, 12.1f);
    EXPECT_EQ(task->GetState(), StateTask::STATE_IDLE) << "no think before 12.25";
    StepAt(task, 12.3f);
    EXPECT_EQ(task->GetState(), WAIT);
    EXPECT_FALSE(task->GetChangeStateTimer().IsActive());

    // Cancelled: the task changes state on its own before the delay is over.
    task->ChangeState("STATE_TALK", 2.0f);
    StepAt(task, 13.0f);
    // The pending change would be due after 14.3, two seconds from 12.3. The loop runs to 16.5,
    // well past it, so LOOK at the end shows that SetState dropped the pending change and did not
    // merely postpone it.
    task->SetState(LOOK, true);
    for (float t = 13.5f; t < 17.0f; t += 0.5f)
        StepAt(task, t);
    EXPECT_EQ(task->GetState(), LOOK);
}

TEST_F(StateTaskTest, ANextStateOutsideTheIdsWarnsAndKeepsTheState)
{
    FourStates* task = Start();
    task->SetState(WALK, true);
    int expectedUpdates = 0;
    // Valid ids run from 0 to 31, so these are one below, the first one above and one well above.
    for (int32_t next : {-1, 32, 40})
    {
        SCOPED_TRACE(next);
        // Cleared each round, so the warning found below is this round's and names this round's
        // id.
        m_Capture.log.clear();
        task->choice = next;
        // The clock stays at 10.0 for all three rounds, so only the reset makes each step think.
        task->ResetThinkTimer();
        StepAt(task, 10.0f);
        EXPECT_EQ(task->GetState(), WALK);
        EXPECT_NE(m_Capture.log.find("WARNING: Task TASK_FOUR_STATES can't enter state " + std::to_string(next)),
                  std::string::npos)
            << m_Capture.log;
        EXPECT_EQ(task->updates, ++expectedUpdates) << "the state runs on";
        // Compared whole, not by bit: the bad choice must neither stop the entry nor set another
        // flag on it.
        EXPECT_EQ(Entry().Flags, uint32_t(TaskSchedule::TaskClass::F_INITIALIZED));
    }
}

TEST_F(StateTaskTest, AStateCanBeEnteredAgainOnlyAfterItsRest)
{
    FourStates* task = Start();
    SetAITime(20.0f);
    task->SetState(WALK, true);
    SetAITime(21.0f);
    task->SetState(LOOK, false);
    // For a state already left this is how long it lasted, 20 to 21; for the current state, as
    // with LOOK further down, it is the time since it was entered, 21 to 24.
    EXPECT_FLOAT_EQ(task->GetStateTime(WALK), 1.0f);
    EXPECT_EQ(task->GetHistory()->leaveFlags & (1u << WALK), 0u) << "left with false";
    EXPECT_NE(task->GetHistory()->leaveFlags & (1u << StateTask::STATE_IDLE), 0u);

    SetAITime(24.0f);
    // Rest is counted from leaving, not from entering. At 24 WALK was entered 4 s ago and lasted 1
    // s, which leaves 3 s of rest: too few for 5, enough for 2.
    EXPECT_FALSE(task->CanEnterState(WALK, 5.0f)) << "left 3 s ago";
    EXPECT_TRUE(task->CanEnterState(WALK, 2.0f));
    EXPECT_TRUE(task->CanEnterState(TALK, 5.0f)) << "never entered";
    EXPECT_TRUE(task->CanEnterState(LOOK, 0.0f)) << "the current state, no rest asked";
    // The current state has had no rest at all, so any rest asked for refuses it.
    EXPECT_FALSE(task->CanEnterState(LOOK, 5.0f));
    EXPECT_FLOAT_EQ(task->GetStateTime(LOOK), 3.0f);
    EXPECT_FLOAT_EQ(task->GetActiveTime(), 3.0f);
    SetAITime(27.0f);
    EXPECT_TRUE(task->CanEnterState(WALK, 5.0f)) << "left 6 s ago";
    EXPECT_EQ(task->GetHistory()->size, uint32_t(WALK + 1)) << "up to the highest state entered";
}

TEST_F(StateTaskTest, ResumeAndTheEndsOfMovesAndActionsRestartFromIdle)
{
    FourStates* task = Start();
    struct Case
    {
        const char* what;
        // A lambda without captures converts to a plain function pointer, so each case can carry
        // its own call.
        void (*act)(FourStates*);
        bool leaveFlag;
    };
    const Case cases[] = {
        {"resumed", [](FourStates* t) { t->Resume(); }, true},
        {"door blocked", [](FourStates* t) { t->OnDoorBlocked(nullptr); }, true},
        {"path complete", [](FourStates* t) { t->OnPathComplete(); }, true},
        {"actions over", [](FourStates* t) { t->OnActionOver(ActionTask::OVER_SCHEDULE, 1, 0); }, true},
        {"actions failed", [](FourStates* t) { t->OnActionOver(ActionTask::OVER_SCHEDULE, 0, 0); }, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        task->SetState(TALK, true);
        // Cleared after entering TALK, so the list holds just what the call under test causes: one
        // leave and one enter.
        task->calls.clear();
        c.act(task);
        EXPECT_EQ(task->GetState(), StateTask::STATE_IDLE);
        EXPECT_EQ(task->calls, (std::vector<std::string>{"leave 6", "enter 0"}));
        // The bit is written anew each time TALK is left. The earlier cases set it to 1, so the
        // failed case, with 0 as its second argument, also shows that it is cleared again.
        EXPECT_EQ((task->GetHistory()->leaveFlags >> TALK) & 1u, c.leaveFlag ? 1u : 0u);
    }
    // One action's end is not the schedule's.
    task->SetState(TALK, true);
    task->OnActionOver(ActionTask::OVER_ACTION, 7, 0);
    EXPECT_EQ(task->GetState(), TALK);
    // Each state change gives the task a new uid, and the NPC's next commands are its own.
    const uint32_t uid = task->GetUid();
    task->SetState(WAIT, true);
    EXPECT_NE(task->GetUid(), uid);
}

TEST_F(StateTaskTest, PauseAndStopPutTheNpcToRest)
{
    struct Case
    {
        const char* what;
        bool stop;
        bool keepsAnimation; // the NPC flag under which a pause leaves the animation playing
        uint32_t stand;
        bool stopsAnimation;
    };
    const Case cases[] = {
        {"pause", false, false, BaseNPC::STAND_POLICY_KNEEL, true},
        {"pause, animation kept", false, true, BaseNPC::STAND_POLICY_KNEEL, false},
        {"stop", true, false, BaseNPC::STAND_POLICY_NORMAL, true},
        {"stop, whatever the flag", true, true, BaseNPC::STAND_POLICY_NORMAL, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        guard->GetTaskSchedule()->Clear();
        FourStates* task = Start();
        task->SetState(WALK, true);
        // Set as in effect only, never requested, so the attentive fire policy checked below must
        // be a new request by the task. The three requests after it are there to be replaced,
        // except that a pause keeps the requested kneeling while a stop returns it to normal.
        guard->InEffect(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_AGGRESIVE);
        guard->Request(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_KNEEL);
        guard->Request(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_ENEMY);
        guard->Request(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_FIRING);
        guard->SetNpcFlag(0x400, c.keepsAnimation);
        guard->PlayCustomAnimation(true);
        // After the animation is started and before the call, so that a queued stop event can only
        // be the task's.
        guard->ClearEvents();
        task->calls.clear();
        if (c.stop)
            task->Stop();
        else
            task->Pause();
        EXPECT_EQ(guard->GetNewStatusKind(), uint32_t(BaseNPC::STATUS_STAND));
        EXPECT_EQ(guard->GetNewPolicy(BaseNPC::STAND_POLICY), c.stand);
        EXPECT_EQ(guard->GetNewPolicy(BaseNPC::HEAD_POLICY), BaseNPC::HEAD_POLICY_DEFAULT);
        EXPECT_EQ(guard->GetNewPolicy(BaseNPC::BODY_POLICY), BaseNPC::BODY_POLICY_SIMPLE_STANDING);
        EXPECT_EQ(guard->GetNewPolicy(BaseNPC::FIRE_POLICY), BaseNPC::FIRE_POLICY_ATTENTIVE);
        EXPECT_EQ(guard->StopQueued(), c.stopsAnimation);
        // The single entry shows that the state was not left: pausing and stopping call
        // OnRestoreParent but not LeaveState.
        EXPECT_EQ(task->calls, (std::vector<std::string>{"restore"}));
        EXPECT_EQ(task->GetState(), WALK) << "the state stays until the task is resumed";
        // The guard is shared by all the cases, so both settings are taken back before the next
        // one.
        guard->PlayCustomAnimation(false);
        guard->SetNpcFlag(0x400, false);
    }
}

TEST_F(StateTaskTest, TheLogicIsTheFirstOfTheDeclarationsThatFitsTheGuardsWeapons)
{
    GiveStateNames();
    const std::string pistol = MoveLogic("pistol", "STATE_WALK");
    const std::string noMg = MoveLogic("no_mg", "STATE_WAIT");
    const std::string any = MoveLogic("any", "STATE_TALK");
    // The first argument names weapons the guard must have, the second weapons he must not have,
    // and 0 asks nothing. Order decides among those that fit: with pistol and machine gun both the
    // first and the third fit, and the first is taken; with a machine gun alone the first two fail
    // and the last one remains.
    declaration->m_Logics.Add(StateTask::WEAPON_PISTOL, 0, BufString<32, 0>(pistol.c_str()));
    declaration->m_Logics.Add(0, StateTask::WEAPON_MG, BufString<32, 0>(noMg.c_str()));
    declaration->m_Logics.Add(0, 0, BufString<32, 0>(any.c_str()));
    struct Case
    {
        uint32_t weaponFlags;
        const char* logic;
        int32_t next;
    };
    const Case cases[] = {
        {BaseNPC::Fire::WF_ACTIVE_PISTOL, "pistol", WALK},
        {BaseNPC::Fire::WF_ACTIVE_PISTOL | BaseNPC::Fire::WF_ACTIVE_MACHINEGUN, "pistol", WALK},
        {0, "no_mg", WAIT},
        {BaseNPC::Fire::WF_ACTIVE_MACHINEGUN, "any", TALK},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.logic);
        guard->GetTaskSchedule()->Clear();
        // Must come before Start, since the logic is chosen when the task is initialized.
        guard->GetFire().m_WeaponFlags = c.weaponFlags;
        FourStates* task = Start();
        ASSERT_NE(task->GetLogic(), nullptr) << m_Capture.log;
        EXPECT_STREQ(task->GetLogic()->GetName(), c.logic);
        EXPECT_EQ(task->GetStateNames(), declaration->m_StateRegCache.Get());
        StepAt(task, 10.0f);
        EXPECT_EQ(task->GetState(), c.next) << "the logic's choice at the first think";
    }
    // The logic asks the task about each state: a refused one is not chosen.
    guard->GetTaskSchedule()->Clear();
    guard->GetFire().m_WeaponFlags = BaseNPC::Fire::WF_ACTIVE_MACHINEGUN;
    FourStates* task = Start();
    task->refused = TALK;
    StepAt(task, 10.0f);
    EXPECT_EQ(task->GetState(), StateTask::STATE_IDLE);

    // A delayed change into the state the task is in is taken once; then the logic decides again.
    task->ChangeState("STATE_IDLE", 1.0f);
    // The change was asked for at 10.0, so 1.5 s have passed and it is due. TALK is still refused
    // here, so STATE_IDLE alone would not prove that the change was taken; the stopped timer does.
    StepAt(task, 11.5f);
    EXPECT_EQ(task->GetState(), StateTask::STATE_IDLE);
    EXPECT_FALSE(task->GetChangeStateTimer().IsActive());
    task->refused = -1;
    StepAt(task, 12.0f);
    EXPECT_EQ(task->GetState(), TALK);

    // Without state names there is no logic: the task moves only by its own choice or by name.
    guard->GetTaskSchedule()->Clear();
    declaration->m_StateRegCache = nullptr;
    task = Start();
    EXPECT_EQ(task->GetLogic(), nullptr);
    StepAt(task, 10.0f);
    EXPECT_EQ(task->GetState(), StateTask::STATE_IDLE);
}

TEST_F(StateTaskTest, SetLogicTakesTheNewLogicsStateNames)
{
    GiveStateNames();
    FourStates* task = Start();
    // The declaration has state names but no logics, so the task starts without one.
    EXPECT_EQ(task->GetLogic(), nullptr);
    StateRegCache* other = StateRegCache::New();
    // The built-in names again come first so that STATE_LOOK gets id 3, the task's LOOK. A
    // different order would send the logic's choice to another state.
    for (const char* name : {"STATE_IDLE", "STATE_FAIL", "STATE_EXIT", "STATE_LOOK"})
        other->GetCache().GetReg(name);
    logic::LogicCache cache{other, conditions->GetRegCache(ConditionsSystem::ACTOR_CONDITIONS)};
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    root.NewKey("ClassId")->AddString("CFSM");
    root.NewKey("Name")->AddString("look");
    root.NewKey("UseRandom")->AddBool(false);
    root.NewBlock("State", "STATE_IDLE")->NewBlock("Transition", "STATE_LOOK");
    Write("look.veskvs", root);
    logic::ILogic* look = logic::LogicManager::GetSg().GetLogic(DataName("look.veskvs").c_str(), cache, 0);
    other->Release();
    ASSERT_NE(look, nullptr) << m_Capture.log;
    task->SetLogic(look);
    EXPECT_EQ(task->GetLogic(), look);
    EXPECT_EQ(task->GetStateNames(), look->GetStateRegCash());
    EXPECT_EQ(task->GetConditionsInUse(), guard->GetConditions());
    StepAt(task, 10.0f);
    EXPECT_EQ(task->GetState(), LOOK);

    // Own registers follow the logic: new ones over a logic's registers of its own, the guard's
    // over a logic of the guard's registers.
    RefPointer<ConditionsRegCache> ownCache(ConditionsRegCache::New());
    // New hands out one reference and the RefPointer takes another; this drops the first, leaving
    // the RefPointer as owner.
    ownCache->Release();
    logic::LogicCache ownLogicCache{task->GetStateNames(), ownCache.Get()};
    // The same file as before, asked for with other registers, gives a logic over those registers
    // and not the one made above.
    logic::ILogic* own = logic::LogicManager::GetSg().GetLogic(DataName("look.veskvs").c_str(), ownLogicCache, 0);
    ASSERT_NE(own, nullptr) << m_Capture.log;
    // Starts the task on registers over a third cache, neither the guard's nor the logic's, so
    // that the check below can only pass if SetLogic makes new ones.
    task->OwnConditions(m_Conds.Get());
    task->SetLogic(own);
    ASSERT_NE(task->GetConditionsInUse(), guard->GetConditions());
    EXPECT_EQ(task->GetConditionsInUse()->GetCache(), ownCache.Get()) << "registers over the logic's";
    task->SetLogic(look);
    EXPECT_EQ(task->GetConditionsInUse(), guard->GetConditions()) << "the guard's again";
    // The switch to the guard's registers just before gave up the task's own, so this time there
    // are none to follow the logic.
    task->SetLogic(own);
    EXPECT_EQ(task->GetConditionsInUse(), guard->GetConditions()) << "a task on the guard's keeps them";
    // GetLogic returned each logic with a reference for the caller; these two give them back.
    own->Release();
    look->Release();
}

// ---- the record ----

// The part of a record after the action task's.
size_t OwnPart(StateTask* task)
{
    test::MemorySave base;
    // The qualified call bypasses the virtual Save and writes the base part alone. That part comes
    // first in the record, so its size is the offset at which the state task's own fields begin.
    EXPECT_TRUE(task->ActionTask::Save(&base));
    return base.bytes.size();
}

void PutDword(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    ASSERT_LE(at + 4, bytes.size());
    // Fields in the record need not be aligned, so the value is copied bytewise, in the machine's
    // own byte order.
    std::memcpy(bytes.data() + at, &value, 4);
}

TEST_F(StateTaskTest, TheRecordComesBackEqualAndBrokenOnesFail)
{
    FourStates* task = Start();
    SetAITime(30.0f);
    task->SetState(WALK, true);
    StepAt(task, 30.5f);
    // WALK lasts from 30 to 31 and TALK has run for 1 s at the save. The change to LOOK, asked for
    // at 31 with 4 s of delay, is 1 s old by then.
    SetAITime(31.0f);
    task->SetState(TALK, false);
    task->ChangeState("STATE_LOOK", 4.0f);
    SetAITime(32.0f);
    test::MemorySave saved;
    ASSERT_TRUE(task->Save(&saved));
    std::vector<uint8_t> seed(1, 1);
    seed.insert(seed.end(), saved.bytes.begin(), saved.bytes.end());
    Vesk::test::WriteFuzzSeed("ai_state_task_record", "history_and_pending", seed);

    // Every load here runs between a reset and a sync of the connected timers. The record keeps
    // elapsed times, not clock times, so the loaded timers are checked only after the sync has set
    // them against the present clock.
    utility::Timer::ResetConnectedTimers();
    FourStates loaded(guard.get(), declaration);
    test::MemoryLoad load(saved.bytes);
    ASSERT_TRUE(loaded.Load(&load));
    // The load must use exactly the bytes that were written; a field left unread would shift
    // whatever follows the task in a larger save.
    EXPECT_EQ(load.Position(), saved.bytes.size());
    utility::Timer::SyncConnectedTimers();
    EXPECT_EQ(loaded.GetState(), TALK);
    EXPECT_EQ(loaded.GetPendingState(), LOOK);
    EXPECT_FLOAT_EQ(loaded.GetStateTime(TALK), 1.0f);
    EXPECT_FLOAT_EQ(loaded.GetStateTime(WALK), 1.0f);
    EXPECT_FLOAT_EQ(loaded.GetChangeStateTimer().GetLimit(), 4.0f);
    EXPECT_FLOAT_EQ(loaded.GetThinkTimer().GetParam(), 0.25f);
    EXPECT_EQ(loaded.GetHistory()->size, uint32_t(TALK + 1));
    EXPECT_EQ(loaded.GetHistory()->leaveFlags, task->GetHistory()->leaveFlags);
    EXPECT_FALSE(loaded.CanEnterState(WALK, 2.0f)) << "left 1 s before the save";
    test::MemorySave again;
    ASSERT_TRUE(loaded.Save(&again));
    // Equal only because the clock still stands at 32: the elapsed times are part of the bytes.
    EXPECT_EQ(again.bytes, saved.bytes);
    // The pending change goes on after the load: 4 s after it was asked, at a think.
    loaded.ResetThinkTimer();
    // The change was due after 35.0, so 4.5 s have passed. A delay restarted by the load at 32
    // would have run only 3.5 s and the state would still be TALK.
    SetAITime(35.5f);
    loaded.Update();
    EXPECT_EQ(loaded.GetState(), LOOK);

    // A task without a history refuses a record with one, and the other way round.
    {
        utility::Timer::ResetConnectedTimers();
        FourStates plain(guard.get(), declaration, false);
        test::MemoryLoad mismatch(saved.bytes);
        EXPECT_FALSE(plain.Load(&mismatch));
        utility::Timer::SyncConnectedTimers();
        test::MemorySave plainSaved;
        ASSERT_TRUE(plain.Save(&plainSaved));
        FourStates withHistory(guard.get(), declaration, true);
        test::MemoryLoad other(plainSaved.bytes);
        utility::Timer::ResetConnectedTimers();
        EXPECT_FALSE(withHistory.Load(&other));
        utility::Timer::SyncConnectedTimers();
    }

    // Broken fields, found by their place after the action task's part: the 16-bit version and
    // mask, the running state timer (state byte, elapsed time, mark), the think timer (the same
    // and its interval with a mark), the state, the history's flag, its entry times (a stopped
    // timer is its state byte and mark only), its durations.
    const size_t own = OwnPart(task);
    // Version and mask take 4 bytes, the state timer 1 + 4 + 1 = 6, the think timer 6 + 4 + 1 =
    // 11, so the state lies 21 bytes into the task's own part. Past its 4 bytes and the history's
    // flag comes the count of entry times. Any change to the layout has to be followed here.
    const size_t stateAt = own + 4 + 6 + 11;
    const size_t historyAt = stateAt + 4 + 1;
    size_t entryBytes = 0;
    for (uint32_t i = 0; i < task->GetHistory()->size; ++i)
        entryBytes += task->GetHistory()->entries[i].IsActive() ? 6 : 2;
    const size_t durationsAt = historyAt + 4 + entryBytes;
    struct Broken
    {
        const char* what;
        size_t at;
        uint32_t value;
    };
    const Broken broken[] = {
        {"a state of 32", stateAt, 32},
        {"a state below none", stateAt, uint32_t(-2)},
        {"33 entry times", historyAt, 33},
        {"33 durations", durationsAt, 33},
    };
    for (const Broken& b : broken)
    {
        SCOPED_TRACE(b.what);
        // A new copy for each case, so that just one field is broken at a time.
        std::vector<uint8_t> bytes = saved.bytes;
        PutDword(bytes, b.at, b.value);
        utility::Timer::ResetConnectedTimers();
        FourStates cut(guard.get(), declaration);
        test::MemoryLoad bad(bytes);
        EXPECT_FALSE(cut.Load(&bad));
        EXPECT_EQ(cut.GetState(), StateTask::STATE_INVALID) << "nothing of the broken record is taken";
        EXPECT_EQ(cut.GetHistory()->size, 0u);
        utility::Timer::SyncConnectedTimers();
    }
    // A history of all 32 states loads back; the 33rd slot was refused above.
    {
        FourStates full(guard.get(), declaration);
        // Entering the highest id alone stretches the history to all 32 slots, whether the lower
        // states were ever entered or not.
        full.SetState(StateTask::MAX_STATES - 1, true);
        test::MemorySave all;
        ASSERT_TRUE(full.Save(&all));
        utility::Timer::ResetConnectedTimers();
        FourStates back(guard.get(), declaration);
        test::MemoryLoad whole(all.bytes);
        EXPECT_TRUE(back.Load(&whole));
        utility::Timer::SyncConnectedTimers();
        EXPECT_EQ(back.GetHistory()->size, uint32_t(StateTask::MAX_STATES));
        EXPECT_EQ(back.GetState(), StateTask::MAX_STATES - 1);
    }
    // The last state id is still a pending state.
    {
        std::vector<uint8_t> bytes = saved.bytes;
        // The pending state is the last field of the record, so it is found from the end. Together
        // with the 32 written further down it pins the limit from both sides.
        PutDword(bytes, saved.bytes.size() - 4, 31);
        utility::Timer::ResetConnectedTimers();
        FourStates last(guard.get(), declaration);
        test::MemoryLoad ok(bytes);
        EXPECT_TRUE(last.Load(&ok));
        EXPECT_EQ(last.GetPendingState(), 31);
        PutDword(bytes, saved.bytes.size() - 4, 32);
        FourStates beyond(guard.get(), declaration);
        test::MemoryLoad bad(bytes);
        EXPECT_FALSE(beyond.Load(&bad)) << "a pending state of 32";
        utility::Timer::SyncConnectedTimers();
    }

    // Cuts the record at every length short of the whole, so each write in Save and each read in
    // Load has to report its failure; one unchecked field would let some n pass.
    for (size_t n = 0; n < saved.bytes.size(); ++n)
    {
        test::MemorySave full;
        full.failAfter = n;
        EXPECT_FALSE(task->Save(&full)) << "a stream full after " << n << " bytes";
        utility::Timer::ResetConnectedTimers();
        FourStates cut(guard.get(), declaration);
        test::MemoryLoad shortLoad(std::vector<uint8_t>(saved.bytes.begin(), saved.bytes.begin() + std::ptrdiff_t(n)));
        EXPECT_FALSE(cut.Load(&shortLoad)) << n << " bytes";
    }
    // The loop resets the timers on each round without a sync, so one is made here before the test
    // ends.
    utility::Timer::SyncConnectedTimers();
}

} // namespace
} // namespace Vesk::kavrel::ai
