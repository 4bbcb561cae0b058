// The actor on a real combat character and the real manager: its defaults and lifetime, the
// paths delivered for its tasks, the set-up from its components and the character's "AI_" keys,
// the view cones, and the step (its order with an empty queue, the events it handles, the sound
// it would react to, the excitement's decay, the end of a wait and the logic's choice of task).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "AI/actors/AI_Actor.h"
#include "AI/npc/AI_AnimationConfigurator.h"
#include "AI/actors/AI_ActorProperties.h"
#include "AI/actors/AI_BaseMemory.h"
#include "AI/logic/AI_Conditions.h"
#include "AI/logic/AI_ConditionsSystem.h"
#include "AI/manager/AI_EventScriptSystem.h"
#include "AI/logic/AI_LogicAlloc.h"
#include "AI/manager/AI_Manager.h"
#include "AI/perception/AI_MemoryManager.h"
#include "AI/manager/AI_Player.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/tactics/AI_TacticalLevel.h"
#include "AI/tests/AI_ZoneTestData.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "support/FatalTrap.h"
#include "support/LogLines.h"
#include "AI/tasks/AI_TaskManager.h"
#include "AI/tasks/AI_TaskSystem.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/actors/AI_UC_Path.h"
#include "AI/tests/AI_ActorParamsImage.h"
#include "AI/tests/AI_TaskDoubles.h"
#include "AI/tests/LogicTestSupport.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/Rand.h"
#include "Core/VScript.h"
#include "Core/VScriptSave.h"
#include "UI/ConVar.h"
#include "World/SimpleWorld.h"

namespace Vesk::kavrel::ai
{
namespace
{

using testkit::CallLog;

// Radians in one degree. Multiplying turns degrees into the radians the cones store (110 * kDeg is
// about 1.92), and dividing a cone's angle by it turns the result back into degrees for the
// expectations.
constexpr float kDeg = 3.14159265358979323846f / 180.0f;

// A task that also notes the paths and updates it receives.
class StepTask : public testkit::RecordingTask
{
public:
    using RecordingTask::RecordingTask;
    void Update() override { Note("Update"); }
    // Notes the hand-over but keeps neither the pointer nor a reference. A path delivered to this
    // task therefore dies as soon as the actor gives up its own reference, which is what the
    // destruction counts in the path tests rely on.
    IPath* SetPath(IPath*) override
    {
        Note("SetPath");
        return nullptr;
    }
    void OnAlertMemory() override { Note("Alert"); }
    // The table may be null, and the animation name is optional. The name is noted before the base
    // class reads the table, so the log shows which parameters the task was started with, for
    // example "TASK_SYNCHRO_INFO:Animation ANIMATION_HAND_SHOW".
    bool ReadParams(const utility::VariantTableParams* params) override
    {
        const auto* animation = params != nullptr ? params->Find("AnimationName") : nullptr;
        if (animation != nullptr)
            Note(std::string("Animation ") + animation->value.GetString());
        return RecordingTask::ReadParams(params);
    }
};

// Where the task-creation procedure of the test's declarations writes.
CallLog* g_Log = nullptr;

// Installed as the creation procedure of each declaration in MakeTasks. Its two arguments leave no
// room for the fixture, so the log has to come through g_Log. Every task made this way keeps the
// g_Log value of its creation, so the log must outlive the tasks.
IBaseTaskData* CreateStepTask(Actor* actor, TaskDeclaration* declaration)
{
    // The creation is noted separately from the task's own calls, so a test can tell that the
    // logic chose a task even while that task is still waiting to start.
    if (g_Log != nullptr)
        g_Log->push_back(std::string(declaration->m_Name.Get()) + ":Created");
    return new StepTask(actor, declaration, declaration->m_Name.Get(), g_Log);
}

// A path that counts its destruction.
class CountedPath : public IPath
{
public:
    explicit CountedPath(int* destroyed) : IPath(false), m_Destroyed(destroyed) {}
    void Update(const Vector3&, const Vector3&) override {}
    void Restart() override {}
    void RestartNear(const Vector3&, const Vector3&) override {}
    void DebugDraw(const Vector3&, float, DebugOutputDevice*) override {}
    int32_t ForEachWayPoint(const std::function<void(const Vector3&)>&) override { return 0; }
    float GetCurvature() override { return 0.0f; }
    int32_t Sample(Vector3*, int32_t) override { return 0; }
    WayPointList* GetWayPointList() override { return nullptr; }
    bool Save(ISave*, void*) override { return true; }
    bool Load(ILoad*, void*) override { return true; }
    // Counts first and then deletes the object, since no member may be touched after the delete.
    // Paths of this class must therefore come from new, and the counter they point to must outlive
    // them.
    void Destroy() override
    {
        ++*m_Destroyed;
        delete this;
    }

private:
    int* m_Destroyed;
};

// The actor with the test's hands on its parts.
class TestActor : public Actor
{
public:
    using Actor::Actor;
    using Actor::m_Conditions;
    using Actor::m_EnemyInfos;
    using Actor::m_EnemyMark;
    using Actor::m_Logic;
    using Actor::m_Memory;
    using Actor::m_SpecialTasks;
    using Actor::m_TaskSystem;
    AnimationState& Animations() { return m_AnimationState; }
    void SetGait(uint8_t gait) { m_BaseActorState.Gait = gait; }
    void SetStateWord(uint16_t word) { m_BaseActorState.StateWord = word; }
    // Writes the position and the room directly. The room matters for room events, where the step
    // compares the event's value with it; the view cone tests pass -1 because they only need the
    // position.
    void Place(const Vector3& position, int32_t room)
    {
        m_Position = position;
        m_Room = room;
    }
};

class TestPlayer : public Player
{
public:
    using Player::Player;
    void Place(const Vector3& position) { m_Position = position; }
    void SetStance(uint8_t stance) { m_Stance = stance; }
};

// A manager whose level the test sets, without starting the AI.
class LevelManager : public Manager
{
public:
    // The manager only gets the pointer. A test that passes a local level must set null again
    // before that level goes out of scope, because the manager is a fixture member and lives
    // longer.
    void SetLevel(ILevel* level) { m_Level = level; }
};

// A world of named level objects: the object of id i is handle i + 1.
class NamedObjectsWorld : public SimpleWorld
{
public:
    std::vector<std::pair<uint32_t, std::string>> objects;
    // Handles start at 1 so that 0 can mean that no object has the id. With two objects, the
    // second is handle 2. Should an id appear twice, the first entry is the one found.
    WorldObject FindObjectByID(uint32_t id) override
    {
        for (size_t i = 0; i < objects.size(); ++i)
            if (objects[i].first == id)
                return WorldObject(i + 1);
        return 0;
    }
    const char* GetObjectModelName(WorldObject object) override
    {
        // Undoes the shift of FindObjectByID: handle 1 reads entry 0. Handle 0 and handles past
        // the end give an empty name instead of an index outside the vector.
        return object >= 1 && object <= objects.size() ? objects[object - 1].second.c_str() : "";
    }
};

class WorldLevel : public ILevel
{
public:
    float GetLevelTime() const override { return 0.0f; }
    const char* GetMissionName() const override { return nullptr; }
    IWorld* GetWorld() const override { return world; }
    IWorld* world = nullptr;
};

// Holds the manager, the combat character and, for tests that call MakeActor, one actor with its
// own task system. Tests that need another actor build it locally and have to call Detach on it
// themselves, since TearDown only looks after m_Actor.
class ActorTest : public logic::testkit::LogicTest
{
protected:
    ActorTest() : LogicTest("actor") {}

    void SetUp() override
    {
        LogicTest::SetUp();
        // Every test starts at AI time 10 with a frame step of 0.1. Expectations such as a wait
        // ending just after 12, or a recompute after 11, are counted from this start.
        SetAITime(10.0f);
        SetAITimeStep(0.1f);
        g_Log = &m_Calls;
    }
    void TearDown() override
    {
        // Cleared first, so that a task created from here on notes nothing. Tasks made earlier
        // still point at m_Calls, which is a member and remains valid until the fixture itself is
        // destroyed.
        g_Log = nullptr;
        if (m_Actor != nullptr)
        {
            // The order matters: the actor gives its parts back and is destroyed while its task
            // system still exists, and only then is the system deleted. Its schedule may still
            // hold tasks made from that system's declarations.
            m_Actor->Detach();
            m_Actor.reset();
        }
        // The fixture owns this system. The pointer is still null in tests that never call
        // MakeActor, so Delete is called with null there.
        TaskSystem::Delete(m_Tasks);
        LogicTest::TearDown();
    }

    // A task system with the named declarations (after its service declaration), each making a
    // StepTask.
    TaskSystem* MakeTasks(std::initializer_list<const char*> names)
    {
        // Builds the declaration file in memory, writes it to the test's directory and reads it
        // back, so the declarations take the same route through the script parser as real ones.
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        for (const char* name : names)
            root.NewBlock("Task", name)->NewKey("InternalTask")->AddString("&SERVICE_INT_TASK_DISABLE");
        m_Script = std::make_unique<VScript>();
        // The parsed script is kept in a member, so it stays alive as long as the task system that
        // was loaded from it and goes only after TearDown has deleted that system.
        EXPECT_TRUE(m_Script->Load(Write("tasks.veskvs", root).c_str()));
        TaskSystem* system = TaskSystem::New();
        EXPECT_TRUE(system->Load("test:tasks.veskvs", m_Script->GetRootBlock()));
        // Covers every declaration, including the service declaration at index 0, so whichever one
        // a test or the logic picks makes a logging StepTask. The named tasks follow from index 1
        // in the order given.
        for (uint32_t i = 0; i < system->GetNumDeclarations(); ++i)
            system->GetDeclarationAt(i)->m_CreateTaskProc = CreateStepTask;
        return system;
    }

    // An actor over a task system of its own, condition registers from the logic space, and a
    // running first task when one is named.
    TestActor& MakeActor(std::initializer_list<const char*> tasks = {"TASK_IDLE", "TASK_PATROL"},
                         const char* running = "TASK_IDLE")
    {
        // Meant to be called once in a test: a second call would overwrite m_Tasks while the first
        // system is still undeleted. It does the wiring by hand that Initialize does for a real
        // actor, but gives no memory, logic or properties; tests add those they need.
        m_Tasks = MakeTasks(tasks);
        m_Actor = std::make_unique<TestActor>(&m_Manager, &m_Entity);
        m_Actor->m_TaskSystem = m_Tasks;
        // The registers are constructed in a block from the logic space's own allocator instead of
        // by plain new, because the actor takes them over and disposes of them when it detaches.
        void* block = logic::lgc_new(sizeof(logic::Conditions));
        m_Actor->m_Conditions = ::new (block) logic::Conditions(m_Conds.Get());
        if (running != nullptr)
        {
            // Passing null as the running task skips this and leaves the schedule empty. The gtest
            // ASSERT in Start needs a function returning void, so it sits there and not here,
            // where a reference is returned.
            Start(*m_Actor, running);
        }
        return *m_Actor;
    }

    // Pushes the named task and lets the schedule start it.
    void Start(TestActor& actor, const char* name)
    {
        // PushTask only puts the task among the new ones; ChangeTasks then makes it the current
        // one. Without that second call, GetCurrentTask would not give this task and the logic
        // would see one still waiting.
        ASSERT_NE(actor.PushTask(m_Tasks->CreateTask(actor.FindTask(name), &actor), nullptr), nullptr);
        actor.GetTaskSchedule()->ChangeTasks();
    }
    // Like Start, but without ChangeTasks, so the task stays waiting behind the running one.
    // Returns the id under which paths are delivered to it, or VESK_INVALID when the schedule did
    // not take it.
    uint32_t Queue(TestActor& actor, const char* name)
    {
        IBaseTaskData* task = actor.PushTask(m_Tasks->CreateTask(actor.FindTask(name), &actor), nullptr);
        return task != nullptr ? static_cast<IDifficultTask*>(task)->GetUid() : VESK_INVALID;
    }

    // A logic over the task system's registers that always moves from "from" to "to".
    logic::ILogic* MoveLogic(const char* from, const char* to)
    {
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        root.NewKey("ClassId")->AddString("CFSM");
        root.NewKey("Name")->AddString("move");
        root.NewKey("UseRandom")->AddBool(false);
        root.NewBlock("State", from)->NewBlock("Transition", to);
        logic::LogicCache cache{m_Tasks->GetRegCache(), m_Conds.Get()};
        return logic::LogicManager::GetSg().GetLogic(Write("move.veskvs", root).c_str(), cache, 0);
    }

    bool Called(const std::string& line) const
    {
        for (const std::string& c : m_Calls)
            if (c == line)
                return true;
        return false;
    }
    // A line that was not logged gives the size of the log, which is greater than any index found.
    // A comparison such as "SetPath before Update" therefore fails when SetPath was never called.
    size_t CallIndex(const std::string& line) const
    {
        for (size_t i = 0; i < m_Calls.size(); ++i)
            if (m_Calls[i] == line)
                return i;
        return m_Calls.size();
    }

    // The manager and the character are declared before the actor that points at them, so they are
    // destroyed after it even without TearDown's explicit reset.
    LevelManager m_Manager;
    BaseCombatActor m_Entity;
    std::unique_ptr<TestActor> m_Actor;
    TaskSystem* m_Tasks = nullptr;
    std::unique_ptr<VScript> m_Script;
    CallLog m_Calls;
};

// ---- lifecycle -----------------------------------------------------------------------------------

TEST_F(ActorTest, NewActorHasItsDefaultsAndItsOwnParts)
{
    TestActor actor(&m_Manager, &m_Entity);
    EXPECT_EQ(actor.GetAttentionSource(), uint32_t(SOURCE_UNKNOWN));
    EXPECT_EQ(actor.GetActorFlags(), 0u);
    // The constructor sets only the bits 4 and 16. InitializeCustomParams with a table raises this
    // to 1077 (1 + 4 + 16 + 32 + 1024), so 20 also shows that no parameter table has been read
    // yet.
    EXPECT_EQ(actor.GetConfig(), 20u);
    EXPECT_STREQ(actor.GetJobName().Get(), "default");
    EXPECT_EQ(actor.NumEvents(), 0u);
    for (uint32_t i = 0; i < Actor::MAX_PLAYERS; ++i)
    {
        EXPECT_EQ(actor.GetEnemyInfo(i), nullptr);
        EXPECT_EQ(actor.GetThreat(i), nullptr);
    }
    for (uint32_t i = 0; i < Actor::NUM_SPECIAL_TASKS; ++i)
        EXPECT_EQ(actor.GetSpecialTask(i), -1);
    // The limit is checked as a range because it is not the same for all actors; the lower end is
    // three quarters of the upper. Tests that depend on the rhythm read GetLimit() instead of
    // assuming a number.
    const float limit = actor.GetImplBlock().m_ThinkTimer.GetLimit();
    EXPECT_GE(limit, 0.1125f);
    EXPECT_LE(limit, 0.15f);
    // An inactive timer lets the first ThinkTasks call run the logic at once instead of waiting
    // out a full period.
    EXPECT_FALSE(actor.GetImplBlock().m_ThinkTimer.IsActive());
    EXPECT_EQ(actor.GetImplBlock().m_LastVoiceId, -1);
    ASSERT_NE(actor.GetTaskSchedule(), nullptr);
    ASSERT_NE(actor.GetTacticalData(), nullptr);
    EXPECT_EQ(actor.GetTacticalData()->GetParent(), &actor);
    EXPECT_FLOAT_EQ(actor.GetTacticalData()->m_GroupRadius, 200.0f);
    EXPECT_EQ(actor.GetMessageReceiver(), static_cast<IMessageReceiver*>(&actor));
    EXPECT_EQ(actor.GetClassTag(), 0x50414354u);
    EXPECT_EQ(actor.GetMemory(), nullptr);
    EXPECT_EQ(actor.GetConditions(), nullptr);

    // Actors are numbered in the order they are made; a never set-up actor detaches and goes.
    auto later = std::make_unique<TestActor>(&m_Manager, &m_Entity);
    // Only the order is promised here, not consecutive numbers, since other actors may have been
    // made in the same process.
    EXPECT_GT(later->GetSerial(), actor.GetSerial());
    later->Detach();
    later.reset();
    actor.Detach();
}

// Without the tactics' keeper an actor gets no tactical data: the warning, then the report of
// its missing record.
TEST_F(ActorTest, WithoutTheTacticalDataKeeperAnActorIsReportedWithoutTacticalData)
{
    // The registration is shared by the whole process. The keeper is saved here and registered
    // again below, or the actors of all later tests would have no tactical data either.
    ITacticalDataKeeper* registered = ITacticalDataKeeper::Get();
    ASSERT_NE(registered, nullptr);
    ITacticalDataKeeper::Register(nullptr);
    ::Vesk::test::LogLines log;
    // The actor is constructed inside the macro because the report comes from the constructor
    // itself. The warning about the keeper is logged before it, which is why the log is examined
    // afterwards.
    EXPECT_FATAL(TestActor actor(&m_Manager, &m_Entity), "m_TacticalData != NULL");
    ITacticalDataKeeper::Register(registered);
    EXPECT_TRUE(log.Contains("WARNING: No tactical data keeper: the actors keep no tactical data"));
}

TEST_F(ActorTest, PathsAreKeptOnlyForTasksOfTheSchedule)
{
    TestActor& actor = MakeActor({"TASK_IDLE", "TASK_PATROL"});
    const uint32_t runningId = actor.GetCurrentTask()->GetUid();
    const uint32_t queuedId = Queue(actor, "TASK_PATROL");
    struct Case
    {
        const char* what;
        uint32_t taskId;
        bool kept;
    };
    // The order of the rows counts. The expected size grows 0, 1, 2 across them, and the queued
    // task comes last so that its path is at the back of the list, where delivery begins.
    const Case cases[] = {
        {"an unknown task", 0x4321u, false},
        {"the running task", runningId, true},
        {"a queued task", queuedId, true},
    };
    int destroyed = 0;
    uint32_t expected = 0;
    for (const Case& c : cases)
    {
        auto* path = new CountedPath(&destroyed); // made with one reference, the test's
        actor.OnPathFound(c.taskId, path);
        // Two references mean that the actor took one of its own beside the test's. A refused path
        // still has only the test's.
        EXPECT_EQ(path->GetRefCount(), c.kept ? 2u : 1u) << c.what;
        expected += c.kept ? 1u : 0u;
        EXPECT_EQ(actor.GetImplBlock().m_FoundedPaths.Size(), expected) << c.what;
        // Gives up the test's reference. The path for the unknown task dies here, which makes the
        // count 1, while the two kept paths live on through the actor's reference.
        IPath::Release(path);
    }
    // A search may end without a path. Null must not be stored, because delivery would otherwise
    // find an entry with nothing to hand over.
    actor.OnPathFound(runningId, nullptr); // a search that found nothing
    EXPECT_EQ(actor.GetImplBlock().m_FoundedPaths.Size(), expected);
    EXPECT_EQ(destroyed, 1) << "only the path for the unknown task went at once";

    // One path a step, the last first: the queued task's path waits for its task, the running
    // task's path is handed over and dropped.
    actor.DeliverFoundPaths();
    EXPECT_EQ(actor.GetImplBlock().m_FoundedPaths.Size(), 2u);
    EXPECT_FALSE(Called("TASK_IDLE:SetPath"));
    // The test takes the waiting path out and gives its reference back.
    IPath* waiting = actor.GetImplBlock().m_FoundedPaths.Back().path;
    // Removing the entry does not release the path, so the pointer is read beforehand and the
    // actor's reference is given back by hand. The counter is then reset so that the next delivery
    // starts from zero.
    actor.GetImplBlock().m_FoundedPaths.PopBack();
    IPath::Release(waiting);
    destroyed = 0;
    // Now the running task's path is at the back. It is handed to SetPath and the actor drops its
    // reference, the last one, so the counter goes from 0 to 1.
    actor.DeliverFoundPaths();
    EXPECT_TRUE(Called("TASK_IDLE:SetPath"));
    EXPECT_EQ(actor.GetImplBlock().m_FoundedPaths.Size(), 0u);
    EXPECT_EQ(destroyed, 1);
}

TEST_F(ActorTest, APathForATaskRemovedMeanwhileIsDroppedAtTheNextStep)
{
    TestActor& actor = MakeActor({"TASK_IDLE", "TASK_PATROL"});
    const uint32_t queuedId = Queue(actor, "TASK_PATROL");
    int destroyed = 0;
    auto* path = new CountedPath(&destroyed);
    actor.OnPathFound(queuedId, path);
    IPath::Release(path);
    // Emptying the schedule does not touch the found paths, hence the count is still 0 after it.
    // The new TASK_IDLE gets an id of its own, so the old path's id matches no task when
    // DeliverFoundPaths looks it up.
    actor.GetTaskSchedule()->Clear(); // every task goes; then a new one runs
    Start(actor, "TASK_IDLE");
    EXPECT_EQ(destroyed, 0);
    actor.DeliverFoundPaths();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(actor.GetImplBlock().m_FoundedPaths.Size(), 0u);
}

// ---- the step --------------------------------------------------------------------------------------

TEST_F(ActorTest, StepWithAnEmptyQueueRunsEveryPhaseInOrder)
{
    TestActor& actor = MakeActor({"TASK_IDLE", "TASK_PATROL"});
    actor.m_Logic = MoveLogic("TASK_IDLE", "TASK_PATROL");
    ASSERT_NE(actor.m_Logic, nullptr) << m_Capture.log;
    // With this bit set the actor thinks whenever its timer allows. Without it only about half of
    // the thoughts take place, and the choice expected below would depend on chance.
    actor.SetStateWord(BaseNPC::AS_IN_WORLD);
    actor.SetExcitement(10.0f);
    actor.SetActorFlags(Actor::F_WAITING);
    utility::LimitedTimer& wait = actor.GetImplBlock().m_WaitTimer;
    // The test never moves the clock on from 10, so the wait has to be over already when the step
    // looks at it. The step must then both clear the waiting flag and stop the timer.
    wait.SetLimit(0.5f);
    wait.Start(1.0f);
    int destroyed = 0;
    auto* path = new CountedPath(&destroyed);
    actor.OnPathFound(actor.GetCurrentTask()->GetUid(), path);
    IPath::Release(path);

    // A step of a whole second makes the decay easy to check: at an excitement of 10 the rate is
    // 0.86 a second, so 10 becomes 9.14.
    SetAITimeStep(1.0f);
    actor.Step();

    // The path reaches the task before its update; the logic then chooses the patrol.
    ASSERT_LT(CallIndex("TASK_IDLE:SetPath"), CallIndex("TASK_IDLE:Update"))
        << testing::PrintToString(m_Calls);
    EXPECT_LT(CallIndex("TASK_IDLE:Update"), CallIndex("TASK_PATROL:Created"));
    EXPECT_EQ(actor.GetTaskSchedule()->GetNumNewTasks(), 1u);
    EXPECT_TRUE(actor.GetImplBlock().m_ThinkTimer.IsActive());
    EXPECT_EQ(destroyed, 1);
    EXPECT_NEAR(actor.GetExcitement(), 9.14f, 1e-5f);
    // The register holds 10 while the actor itself is already at 9.14. The step samples the fear,
    // lets the excitement decay and runs the logic afterwards, so conditions see the value from
    // the start of the frame.
    const uint32_t fear = m_Conds->GetFloatCache().Find("fear_level");
    ASSERT_NE(fear, VESK_INVALID);
    EXPECT_FLOAT_EQ(actor.m_Conditions->GetFloat(fear), 10.0f) << "the logic reads the fear sampled before its decay";
    EXPECT_FALSE(actor.IsWaiting());
    EXPECT_FALSE(wait.IsActive());
    EXPECT_EQ(actor.NumEvents(), 0u);
    // The registers are refreshed even without events, and an empty queue must leave no sound
    // reported.
    EXPECT_FALSE(actor.m_Conditions->GetBool(m_Conds->GetBoolCache().Find("EVENT_SOUND")));
}

// The step raises the attention to what the current task's declaration asks for, with the task as
// its source; a task that asks for none leaves it.
TEST_F(ActorTest, TheStepTakesTheAttentionTheCurrentTaskAsksFor)
{
    struct Case
    {
        uint8_t wanted;
        int32_t attention;
        bool fromTask;
    };
    // The rows rise on purpose. The step only raises the attention, and the source stays with the
    // task once set, so the row asking for nothing must come first, while the actor is still
    // relaxed with an unknown source.
    const Case cases[] = {{0, ATTENTION_RELAX, false}, {1, ATTENTION_GUARDER, true}, {2, ATTENTION_ALARM, true}};
    TestActor& actor = MakeActor({"TASK_IDLE"});
    actor.SetStateWord(BaseNPC::AS_IN_WORLD);
    ASSERT_NE(actor.GetCurrentTask(), nullptr);
    // The declaration belongs to the task system and not to this one task. The test changes it in
    // place and sets it back to 0 at the end.
    TaskDeclaration* declaration = actor.GetCurrentTask()->GetDeclaration();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.wanted));
        declaration->m_DefaultAttention = c.wanted;
        actor.Step();
        EXPECT_EQ(actor.GetAttention(), c.attention);
        EXPECT_EQ(actor.GetAttentionSource() == SOURCE_TASK, c.fromTask);
    }
    declaration->m_DefaultAttention = 0;
}

// The interface's animation slots read the record the NPC plays and its front command.
TEST_F(ActorTest, TheAnimationSlotsReadThePlayedRecordAndTheFrontCommand)
{
    TestActor& actor = MakeActor({"TASK_IDLE"});
    EXPECT_TRUE(actor.IsAvailable(true)) << "no animation: the body is free";
    EXPECT_FALSE(actor.IsAnimationFlagged());
    // 77 is just a marker. It has to survive a call that returns false, which shows that the
    // output is written only when there is a partner.
    int32_t partner = 77;
    EXPECT_FALSE(actor.GetAnimationPartnerId(&partner));
    EXPECT_EQ(actor.GetUsedObjectId(), -1);
    EXPECT_TRUE(actor.IsInterruptible());

    AnimInfo info;
    info.DatabaseId = 12;
    Animation played;
    BaseNPC::AnimationState& state = actor.Animations();
    // The state points at locals of this test. Both pointers are set to null again before the test
    // ends, because the actor outlives them and is detached only in TearDown.
    state.CurrentInfo = &info;
    state.CurrentAnim = &played;
    struct Case
    {
        uint32_t flags;
        uint32_t special;
        bool available;
        bool flagged;
        bool partnered;
        bool interruptible;
    };
    // Each row sets at most one bit, so each answer is tied to its cause. A playing record takes
    // the body unless it has F_CAN_TOUCH. Either the pivot flag or the bad-position flag makes it
    // flagged, the virtual ragdoll flag gives the partner, and the fiber wire flag alone forbids
    // interruption.
    const Case cases[] = {
        {0, 0, false, false, false, true},
        {AnimInfo::F_CAN_TOUCH, 0, true, false, false, true},
        {AnimInfo::F_VIRTUAL_DYNAMIC_PIVOT, 0, false, true, false, true},
        {0, AnimInfo::SF_BAD_POSITION, false, true, false, true},
        {0, AnimInfo::SF_VIRTUAL_RAGDOLL, false, false, true, true},
        {0, AnimInfo::SF_CANT_FIBER_WIRE, false, false, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.flags << " " << c.special);
        played.Flags = c.flags;
        played.SpecialFlags = c.special;
        EXPECT_EQ(actor.IsAvailable(true), c.available);
        EXPECT_EQ(actor.IsAnimationFlagged(), c.flagged);
        partner = 77;
        EXPECT_EQ(actor.GetAnimationPartnerId(&partner), c.partnered);
        // The partner id is the DatabaseId of the current info, 12 here, and otherwise the marker
        // is untouched.
        EXPECT_EQ(partner, c.partnered ? 12 : 77);
        EXPECT_EQ(actor.IsInterruptible(), c.interruptible);
    }
    // The used object is the front command's level object, and only with a record playing.
    played.Flags = played.SpecialFlags = 0;
    BaseNPC::AnimationState::AC command;
    command.LevelObjectId = 31;
    command.Flags = BaseNPC::AnimationState::AC::F_CANT_FIBER_WIRE;
    state.AnimationQueue.PushBack(command);
    EXPECT_EQ(actor.GetUsedObjectId(), 31);
    // The record's own flags are zero at this point, so the answer comes from the front command
    // alone: either of the two can forbid the interruption.
    EXPECT_FALSE(actor.IsInterruptible());
    // The command is still in the queue, yet the used object is gone. Both a playing record and a
    // front command are needed for an object id.
    state.CurrentAnim = nullptr;
    EXPECT_EQ(actor.GetUsedObjectId(), -1);
    state.AnimationQueue.Clear();
    state.CurrentInfo = nullptr;
}

TEST_F(ActorTest, ATopEntryThatIsNotRunningEndsAsAFailure)
{
    TestActor& actor = MakeActor();
    TaskSchedule::TaskClass& top = actor.GetTaskSchedule()->GetCurrentTask();
    // Marks the current entry as failed without telling the task. The step has to notice this
    // before updating: it stops the entry with result 1 and the task gets no Update.
    top.Flags |= TaskSchedule::TaskClass::F_FAILED;
    actor.Step();
    EXPECT_NE(top.Flags & TaskSchedule::TaskClass::F_STOPPED, 0u);
    EXPECT_EQ(top.Result, 1u);
    EXPECT_FALSE(Called("TASK_IDLE:Update"));
}

TEST_F(ActorTest, ADeadActorDoesNotStep)
{
    TestActor& actor = MakeActor();
    actor.SetExcitement(5.0f);
    // This replaces the whole state word, so no other bit is set. The unchanged excitement of 5
    // shows that the step ends before the decay, not merely before the task's update.
    actor.SetStateWord(BaseNPC::AS_DEAD);
    actor.Step();
    EXPECT_FLOAT_EQ(actor.GetExcitement(), 5.0f);
    EXPECT_FALSE(Called("TASK_IDLE:Update"));
}

TEST_F(ActorTest, ExcitementDecaysTowardZeroWithoutCrossingIt)
{
    struct Case
    {
        float value;
        float dt;
        float expected;
    };
    // The two rates named in the rows both fit 0.01 plus 0.085 for each unit of excitement,
    // counted up to 10: 0.5 gives 0.0525 and 10 gives 0.86. At 0.005 the rate is slightly above
    // 0.01 a second, more than what is left, so the result is held at 0.
    const Case cases[] = {
        {10.0f, 1.0f, 9.14f},                             // 0.86 a second at the top
        {0.5f, 1.0f, 0.4475f},                            // 0.0525 a second at 0.5
        {-10.0f, 1.0f, -9.14f},                           // fear below zero comes back up the same way
        {10.0f, 0.1f, 9.914f},                            // by the frame's step
        {0.005f, 1.0f, 0.0f},                             // a step past zero stops on it
        {-0.005f, 1.0f, 0.0f},  {0.0000005f, 0.1f, 0.0f}, // below a millionth it is zero
        {20.0f, 1.0f, 19.14f},                            // the rate stops growing at 10
    };
    for (const Case& c : cases)
        EXPECT_NEAR(Actor::DecayExcitement(c.value, c.dt), c.expected, 1e-5f) << c.value << " over " << c.dt;
}

TEST_F(ActorTest, AWaitOfTwoSecondsEndsInTheFirstStepPastThem)
{
    TestActor& actor = MakeActor();
    struct Case
    {
        float now;
        bool waiting;
    };
    // The limit counts as passed only when more than two seconds have gone by. Started at 10, the
    // wait still holds at exactly 12 and ends at 12.01. The rows must run in this order, as the
    // timer is started once.
    const Case cases[] = {{10.0f, true}, {11.0f, true}, {12.0f, true}, {12.01f, false}};
    actor.SetActorFlags(Actor::F_WAITING | Actor::F_WATCH_ACTORS);
    actor.GetImplBlock().m_WaitTimer.SetLimit(2.0f);
    actor.GetImplBlock().m_WaitTimer.Start();
    for (const Case& c : cases)
    {
        SetAITime(c.now);
        actor.Step();
        EXPECT_EQ(actor.IsWaiting(), c.waiting) << c.now;
    }
    EXPECT_NE(actor.GetActorFlags() & Actor::F_WATCH_ACTORS, 0u) << "only the wait bit goes";
}

TEST_F(ActorTest, TheSoundToReactToIsTheLoudestThenTheNearest)
{
    struct Sound
    {
        int32_t kind;
        int32_t type;
        Vector3 at;
    };
    struct Case
    {
        const char* what;
        std::vector<Sound> events;
        int32_t chosen;
        float distance;
    };
    // Kind 3 is the sound event in these rows. The heights show the limit: at 29.9 the first sound
    // counts as 30 away and beats 31, while at 30 it is sqrt(900 + 900), about 42.4, and loses to
    // 40. On the flat, (30, 40) is 50 away and loses to 45.
    const Case cases[] = {
        {"no sound", {{Actor::EVENT_HIT, 0, {1, 0, 0}}}, -1, 0.0f},
        {"equal priorities: the nearer",
         {{3, 0, {100, 0, 0}}, {3, 0, {50, 0, 0}}, {3, 0, {80, 0, 0}}},
         1,
         50.0f},
        {"equal and as near: the first", {{3, 0, {50, 0, 0}}, {3, 0, {0, 0, 50}}}, 0, 50.0f},
        {"a higher priority wins farther away", {{3, 0, {10, 0, 0}}, {3, 2, {300, 0, 0}}}, 1, 300.0f},
        {"and then sets the distance for ties",
         {{3, 0, {10, 0, 0}}, {3, 2, {300, 0, 0}}, {3, 2, {200, 0, 0}}, {3, 0, {5, 0, 0}}},
         2,
         200.0f},
        {"other events are skipped", {{Actor::EVENT_BULLET, 9, {1, 0, 0}}, {3, 1, {40, 0, 0}}}, 1, 40.0f},
        // Heights under 30 apart do not count in the distance; 30 and more do.
        {"a small height difference is ignored", {{3, 0, {30, 29.9f, 0}}, {3, 0, {31, 0, 0}}}, 0, 30.0f},
        {"a height of 30 counts", {{3, 0, {30, 30.0f, 0}}, {3, 0, {40, 0, 0}}}, 1, 40.0f},
        {"the flat distance runs over x and z", {{3, 0, {30, 0, 40}}, {3, 0, {45, 0, 0}}}, 1, 45.0f},
    };
    // The test's sound types: the type number is its priority.
    auto priority = [](void*, int32_t type) { return type; };
    // ChooseSound is static and gets its priorities through a callback, so the choice can be
    // tested without an actor or real sound definitions.
    for (const Case& c : cases)
    {
        std::vector<Actor::Event> events;
        for (const Sound& s : c.events)
        {
            Actor::Event e;
            e.kind = s.kind;
            e.value = s.type;
            e.position = s.at;
            events.push_back(e);
        }
        // Starts at -1, which no row expects. When there is no sound the function must therefore
        // write 0 itself and not leave the output alone.
        float distance = -1.0f;
        EXPECT_EQ(Actor::ChooseSound(events.data(), uint32_t(events.size()), Vector3(0, 0, 0), priority,
                                     nullptr, &distance),
                  c.chosen)
            << c.what;
        EXPECT_NEAR(distance, c.distance, 1e-3f) << c.what;
    }
}

TEST_F(ActorTest, EventsReachTheirHandlersAndTheQueueEmpties)
{
    TestActor& actor = MakeActor();
    actor.Place(Vector3(0, 0, 0), 7);
    auto* events = m_Manager.GetComponent<EventScriptSystem>();
    // Ties the handler to this actor. The seen object can then be observed as one more entry in
    // the script system's queue, so the count before the step is kept for comparison.
    events->RegisterLocal(ESS_SEE_CUSTOM_OBJECT, &actor, "OnGuardSeesSomething");
    const uint32_t queued = events->NumQueuedEvents();
    struct Case
    {
        int32_t kind;
        int32_t value;
    };
    const Case cases[] = {
        {Actor::EVENT_ROOM, 3},                                 // another room: nothing
        {Actor::EVENT_ROOM, int32_t(VESK_INVALID)},             // no room: nothing
        {Actor::EVENT_ROOM, 7},                                 // this room: the task hears it
        {Actor::EVENT_SEE_CUSTOM_OBJECT, int32_t(0x42414F58u)}, // the level script is told
        {Actor::EVENT_KIND_NUMBER + 3, 1},                      // unknown kinds mean nothing
    };
    for (const Case& c : cases)
    {
        Actor::Event e;
        e.kind = c.kind;
        e.value = c.value;
        actor.AddEvent(e);
    }
    // Together with the five rows this makes eight events, so the queue has to grow beyond its
    // built-in storage without losing or reordering the earlier ones.
    for (uint32_t i = 0; i < 3; ++i) // past the four records kept in place
        actor.AddEvent(Actor::Event{});
    actor.Step();
    // Three room events were queued, but only the one whose value equals the actor's room 7
    // reaches the task.
    EXPECT_EQ(std::count(m_Calls.begin(), m_Calls.end(), "TASK_IDLE:Room"), 1);
    ASSERT_EQ(events->NumQueuedEvents(), queued + 1);
    const auto& posted = events->GetQueuedEvent(events->NumQueuedEvents() - 1);
    EXPECT_EQ(posted.kind, uint32_t(ESS_SEE_CUSTOM_OBJECT));
    // Handled, ignored and unknown events all leave the queue in the same step; none is carried
    // over to the next one.
    EXPECT_EQ(actor.NumEvents(), 0u);
}

TEST_F(ActorTest, TheGlobalAlertIsRememberedOnceAndForgottenWhenItEnds)
{
    auto* memories = dynamic_cast<KavrelMemoryManager*>(GetComponentAt(&m_Manager, MemoryManager::CLASS_ID));
    ASSERT_NE(memories, nullptr);
    // The memory registers must exist before NewMemory is called and before the alert's register
    // is asked for.
    memories->Initialize();
    TestActor& actor = MakeActor();
    BaseMemory* memory = memories->NewMemory();
    ASSERT_NE(memory, nullptr);
    actor.m_Memory = memory; // as the set-up gives it
    const uint32_t reg = memories->GetGameRegister(MEMORY_ALERT_2);
    // Sends one alert event, on or off, and runs a full step, so each call leaves the actor with
    // the event already handled.
    auto alert = [&](bool on)
    {
        Actor::Event e;
        e.kind = Actor::EVENT_GLOBAL_ALERT;
        e.value = on ? 1 : 0;
        actor.AddEvent(e);
        actor.Step();
    };
    auto held = [&]
    {
        // The register has no object array until something is stored in it, so null counts as
        // nothing held.
        const BaseMemory::ObjectArray* a = memory->FindRegister(reg);
        return a != nullptr ? a->Size() : 0u;
    };
    alert(true);
    EXPECT_EQ(held(), 1u);
    alert(true);
    // The second alert event finds the first one still in memory. It neither adds an entry nor
    // calls the task's OnAlertMemory again, so an alert that is repeated does not restart the
    // task's reaction.
    EXPECT_EQ(held(), 1u);
    EXPECT_EQ(std::count(m_Calls.begin(), m_Calls.end(), "TASK_IDLE:Alert"), 1) << "the task hears it once";
    // Moves the clock from 10 to 500 so that any entry with a lifetime would have expired. The
    // alert has none and goes only with the event that ends it.
    SetAITime(500.0f);
    actor.Step();
    EXPECT_EQ(held(), 1u) << "an alert is kept until it ends";
    alert(false);
    EXPECT_EQ(held(), 0u);
}

TEST_F(ActorTest, TheLogicRunsOnItsOwnRhythmAndOnlyOverARunningTask)
{
    TestActor& actor = MakeActor({"TASK_IDLE", "TASK_PATROL"});
    actor.m_Logic = MoveLogic("TASK_IDLE", "TASK_PATROL");
    ASSERT_NE(actor.m_Logic, nullptr);
    actor.SetStateWord(BaseNPC::AS_IN_WORLD);
    // The timer has not been started yet, so this first call thinks at once, at time 10, and
    // starts the timer. The later clock values are counted from there.
    actor.ThinkTasks();
    EXPECT_EQ(actor.GetTaskSchedule()->GetNumNewTasks(), 1u);
    // While a task waits to start, the logic does not choose again.
    actor.ThinkTasks();
    EXPECT_EQ(std::count(m_Calls.begin(), m_Calls.end(), "TASK_PATROL:Created"), 1);
    // With the queue emptied, the logic waits for its timer.
    TaskSchedule* schedule = actor.GetTaskSchedule();
    // Clear also removes the patrol that was waiting, and TASK_IDLE has to be started again: the
    // logic's only state is that of TASK_IDLE, and it chooses only over a running task.
    schedule->Clear();
    Start(actor, "TASK_IDLE");
    const float limit = actor.GetImplBlock().m_ThinkTimer.GetLimit();
    SetAITime(10.0f + limit * 0.5f);
    actor.ThinkTasks();
    EXPECT_EQ(schedule->GetNumNewTasks(), 0u) << "the think timer has not run out";
    // A hundredth of a second past the limit keeps the comparison away from the exact end of the
    // period, where rounding could decide.
    SetAITime(10.0f + limit + 0.01f);
    actor.ThinkTasks();
    EXPECT_EQ(schedule->GetNumNewTasks(), 1u);
}

// The used object's place is the chair its world object's model is named after.
TEST_F(ActorTest, TheUsedObjectIsPlacedByTheChairOfItsModelsName)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    VScriptSave::Block* chair = root.NewBlock("chair", "GuardChair");
    chair->NewKey("x")->AddFloat(3.0f);
    chair->NewKey("y")->AddFloat(4.0f);
    chair->NewKey("z")->AddFloat(5.0f);
    ASSERT_TRUE(root.Save((m_Dir / "chair.veskvs").string().c_str()));
    // The chair is read from a file through the configurator, so the lookup runs on a real chair
    // record. Its name, GuardChair, differs in case from the first object's model name, and the
    // two must still match.
    m_Manager.GetComponent<AnimationConfigurator>()->LoadChairs("test:chair.veskvs");
    NamedObjectsWorld world;
    world.objects = {{StringToFourCC("SEAT"), "guardCHAIR"}, {StringToFourCC("SOFA"), "sofa"}};
    WorldLevel level;
    level.world = &world;
    m_Manager.SetLevel(&level);

    TestActor& actor = MakeActor();
    // The place given when nothing applies. It is not the origin, so callers must not take a zero
    // vector as the sign that no object is used.
    const Vector3 none(0.0f, 0.0f, 1.0f);
    EXPECT_EQ(actor.GetUsedObjectPosition(), none) << "no animation uses an object";
    Animation playing;
    actor.Animations().CurrentAnim = &playing;
    actor.Animations().AnimationQueue.PushBack(BaseNPC::AnimationState::AC{});
    const struct
    {
        const char* code;
        Vector3 expected;
    } cases[] = {
        {"SEAT", Vector3(3.0f, 4.0f, 5.0f)}, // the chair's name in another case
        {"SOFA", none},                      // a model that is no chair
        {"GONE", none},                      // no world object of that id
    };
    for (const auto& c : cases)
    {
        // The same front command is changed in place for each row, so the queue keeps one entry
        // and only the object id varies. The place is found in steps: the id gives a world object,
        // the object its model name, and the name the chair.
        actor.Animations().AnimationQueue[0].LevelObjectId = int32_t(StringToFourCC(c.code));
        EXPECT_EQ(actor.GetUsedObjectPosition(), c.expected) << c.code;
    }
    // The actor and the manager outlive this test's locals. The playing record and the level are
    // taken away from them here, before TearDown detaches the actor.
    actor.Animations().AnimationQueue.Clear();
    actor.Animations().CurrentAnim = nullptr;
    m_Manager.SetLevel(nullptr);
}

// The task the logic chooses starts with the actor's own parameters for it: the synchro
// information shows the exchanged form to the partner, and the choice spends the one-shot
// register and the partner mark.
TEST_F(ActorTest, TheChosenTaskTakesTheActorsOwnParameters)
{
    TestActor& actor = MakeActor({"TASK_IDLE", "TASK_SYNCHRO_INFO"});
    BaseCombatActor partnerEntity;
    TestActor partner(&m_Manager, &partnerEntity);
    // The mark names only the partner and has no player. It is what lets the exchange task know
    // whom the information is shown to, and it is used up by a single choice.
    actor.StoreEnemyMark(Actor::EnemyMark{nullptr, &partner, -1});
    actor.m_Logic = MoveLogic("TASK_IDLE", "TASK_SYNCHRO_INFO");
    ASSERT_NE(actor.m_Logic, nullptr);
    const uint32_t synchro = m_Tasks->GetRegCache()->GetCache().Find("TASK_SYNCHRO_INFO");
    ASSERT_NE(synchro, VESK_INVALID);
    // Fills by hand the slot that Initialize would fill from the declarations. Without it the
    // actor could not recognise the chosen task as the synchro one and would pass none of its own
    // parameters.
    actor.m_SpecialTasks[Actor::TASK_SYNCHRO_INFO] = int32_t(synchro);
    actor.SetStateWord(BaseNPC::AS_IN_WORLD);
    actor.m_Conditions->SetBool("EVENT_SYNCHRO_FORM", VESK_INVALID, true);
    const uint32_t form = m_Conds->GetBoolCache().Find("EVENT_SYNCHRO_FORM");
    ASSERT_NE(form, VESK_INVALID);
    actor.ThinkTasks();
    EXPECT_EQ(actor.GetTaskSchedule()->GetNumNewTasks(), 1u);
    EXPECT_TRUE(Called("TASK_SYNCHRO_INFO:Animation ANIMATION_HAND_SHOW")) << testing::PrintToString(m_Calls);
    // Both must be spent by the choice, or the next thought would start the same exchange again.
    // The empty mark also means that the actor no longer points at the partner, which is a local
    // of this test.
    EXPECT_FALSE(actor.m_Conditions->GetBool(form));
    EXPECT_EQ(actor.m_EnemyMark, nullptr);
    // The waiting task goes first, while the partner it was given parameters for is still attached
    // and alive.
    actor.GetTaskSchedule()->Clear();
    partner.Detach();
}

TEST_F(ActorTest, AnUnmarkedCharacterThinksAboutEveryOtherTime)
{
    TestActor& actor = MakeActor({"TASK_IDLE", "TASK_PATROL"});
    actor.m_Logic = MoveLogic("TASK_IDLE", "TASK_PATROL");
    ASSERT_NE(actor.m_Logic, nullptr);
    // A fixed seed makes the count the same in every run, so the limits at the end cannot fail by
    // chance.
    SeedRand(7);
    int thought = 0;
    for (int i = 0; i < 200; ++i)
    {
        // Stops the timer before each try, so that only the random choice decides whether the
        // logic runs.
        actor.GetImplBlock().m_ThinkTimer.Stop();
        actor.ThinkTasks();
        if (actor.GetTaskSchedule()->GetNumNewTasks() != 0)
        {
            ++thought;
            TaskSchedule* schedule = actor.GetTaskSchedule();
            // A task left waiting would block every following thought. The schedule is emptied and
            // TASK_IDLE started again so that all 200 tries begin alike.
            schedule->Clear();
            Start(actor, "TASK_IDLE");
        }
    }
    // At even odds, 200 tries give about 100 thoughts with a deviation of about 7, so 70 and 130
    // lie some four deviations out. The check is for roughly half, not for an exact share.
    EXPECT_GT(thought, 70);
    EXPECT_LT(thought, 130);
}

// ---- set-up -----------------------------------------------------------------------------------------

utility::VariantTableParams Params(std::initializer_list<std::pair<const char*, utility::Variant>> entries)
{
    // Builds the key table a character would carry. The tests read it through
    // InitializeCustomParams exactly as the level's keys are read.
    utility::VariantTableParams params;
    for (const auto& e : entries)
        params.Set(e.first, e.second);
    return params;
}

TEST_F(ActorTest, ConfigurationKeysSetAndClearTheirBits)
{
    using V = utility::Variant;
    constexpr uint32_t defaults = Actor::CONFIG_CAN_GO_ASIDE | Actor::CONFIG_CAN_LOOK_PLAYER |
                                  Actor::CONFIG_CAN_LOOK_AROUND | Actor::CONFIG_CAN_CALL_ALERT |
                                  Actor::CONFIG_CAN_PICKUP_DECOY;
    static_assert(defaults == 1077u);
    struct Case
    {
        const char* key;
        V value;
        uint32_t config;
        uint32_t flags;
    };
    // Each row sets one key, and every key not given takes its default. That is why the expected
    // value is built from the full 1077 and not from the constructor's 20. The lower-case row
    // shows that key names match in any case.
    const Case cases[] = {
        {"AI_Nothing", V::MakeBool(true), defaults, 0},
        {"AI_Subordinate", V::MakeBool(true), defaults | Actor::CONFIG_SUBORDINATE, 0},
        {"AI_CanGoAside", V::MakeBool(false), defaults & ~Actor::CONFIG_CAN_GO_ASIDE, 0},
        {"AI_CanGoAside", V::MakeInt(0), defaults, 0}, // the wrong type keeps the default
        {"AI_CanLookPlayer", V::MakeBool(false), defaults & ~Actor::CONFIG_CAN_LOOK_PLAYER, 0},
        {"AI_CanLookAround", V::MakeBool(false), defaults & ~Actor::CONFIG_CAN_LOOK_AROUND, 0},
        {"AI_CanCallAlert", V::MakeBool(false), defaults & ~Actor::CONFIG_CAN_CALL_ALERT, 0},
        {"AI_EnableAlways", V::MakeBool(true), defaults | Actor::CONFIG_ENABLE_ALWAYS, 0},
        {"ai_enablealways", V::MakeBool(true), defaults | Actor::CONFIG_ENABLE_ALWAYS, 0},
        {"AI_DontWalkGuarder", V::MakeBool(true), defaults | Actor::CONFIG_DONT_WALK_GUARDER, 0},
        {"AI_CanMoveBody", V::MakeBool(true), defaults | Actor::CONFIG_CAN_MOVE_BODY, 0},
        {"AI_CanPickupDecoy", V::MakeBool(false), defaults & ~Actor::CONFIG_CAN_PICKUP_DECOY, 0},
        {"AI_IgnoreLightSwitch", V::MakeBool(true), defaults | Actor::CONFIG_IGNORE_LIGHT_SWITCH, 0},
        {"AI_ProtectAutoEnable", V::MakeBool(true), defaults, Actor::F_PROTECT_AUTO_ENABLE},
        {"AI_WatchActors", V::MakeBool(true), defaults, Actor::F_WATCH_ACTORS},
    };
    for (const Case& c : cases)
    {
        // A new actor for each row keeps the bits set by one key from showing up in the next.
        TestActor actor(&m_Manager, &m_Entity);
        // The follower bits belong to the player's commands and stay as they are.
        actor.SetConfig(actor.GetConfig() | Actor::CONFIG_FOLLOWER_1);
        const utility::VariantTableParams params = Params({{c.key, c.value}});
        EXPECT_TRUE(actor.InitializeCustomParams(&params));
        EXPECT_EQ(actor.GetConfig(), c.config | Actor::CONFIG_FOLLOWER_1) << c.key;
        EXPECT_EQ(actor.GetActorFlags(), c.flags) << c.key;
        EXPECT_FLOAT_EQ(actor.GetFire().m_Accuracy, 0.5f) << c.key;
        actor.Detach();
    }
}

TEST_F(ActorTest, FireAccuracyGradesAndTheirLimits)
{
    using V = utility::Variant;
    struct Case
    {
        V value;
        float accuracy;
        bool warned;
    };
    // A grade n from 1 to 4 gives 1 - n / 4, so 1 gives 0.75 and 4 gives 0. Both integer types are
    // read as grades. A float is the wrong type and keeps 0.5 without a warning, while an integer
    // outside the range keeps 0.5 with one.
    const Case cases[] = {
        {V::MakeInt(1), 0.75f, false},   {V::MakeInt(2), 0.5f, false},
        {V::MakeInt(3), 0.25f, false},   {V::MakeInt(4), 0.0f, false},
        {V::MakeDWORD(1), 0.75f, false}, {V::MakeFloat(1.0f), 0.5f, false},
        {V::MakeInt(0), 0.5f, true},     {V::MakeInt(5), 0.5f, true},
        {V::MakeInt(-3), 0.5f, true},    {V::MakeDWORD(0x80000000u), 0.5f, true},
    };
    for (const Case& c : cases)
    {
        // The log collects across rows, so it is emptied first; otherwise the warning of an
        // earlier row would be found again.
        m_Capture.log.clear();
        TestActor actor(&m_Manager, &m_Entity);
        // Starts away from both the default and all the grades. A result of 0.5 then proves that
        // the set-up writes the default and does not just leave the old accuracy in place.
        actor.SetAccuracy(0.9f);
        const utility::VariantTableParams params = Params({{"AI_FireAccurancy", c.value}});
        EXPECT_TRUE(actor.InitializeCustomParams(&params));
        EXPECT_FLOAT_EQ(actor.GetFire().m_Accuracy, c.accuracy) << c.value.GetInt();
        EXPECT_EQ(m_Capture.log.find("is outside 1 to 4; 0.5 is kept") != std::string::npos, c.warned)
            << c.value.GetInt() << m_Capture.log;
        actor.Detach();
        SetAITime(GetAITime() + 60.0f); // past the repeated-warning window
    }
}

TEST_F(ActorTest, VisionGroupsAndGroupRadiusFromTheKeys)
{
    using V = utility::Variant;
    TestActor actor(&m_Manager, &m_Entity);
    // The angle is given in degrees and stored in radians, so 90 becomes 1.5707964. The near range
    // is half the radius: 300 gives 150. The group of 300 does not fit eight bits and wraps to 300
    // - 256 = 44.
    const utility::VariantTableParams params = Params({{"AI_VisionFOV", V::MakeFloat(90.0f)},
                                                       {"AI_VisionRadius", V::MakeFloat(300.0f)},
                                                       {"AI_AlertGroup", V::MakeInt(300)},
                                                       {"AI_IdleGroup", V::MakeDWORD(7)},
                                                       {"AI_DisableGroup", V::MakeInt(254)},
                                                       {"AI_GroupRadius", V::MakeFloat(350.0f)}});
    ASSERT_TRUE(actor.InitializeCustomParams(&params));
    for (uint32_t i = 0; i < Sense::NUM_CONES; ++i)
    {
        EXPECT_NEAR(actor.GetSense().GetCone(i).m_fFov, 1.5707964f, 1e-6f) << i;
        EXPECT_FLOAT_EQ(actor.GetSense().GetCone(i).m_fRange, 300.0f) << i;
        EXPECT_FLOAT_EQ(actor.GetSense().GetCone(i).m_fNearRange, 150.0f) << i;
    }
    EXPECT_EQ(actor.GetAlertGroup(), 44u); // the low eight bits
    EXPECT_EQ(actor.GetIdleGroup(), 7u);
    EXPECT_EQ(actor.GetDisableGroup(), 254u);
    EXPECT_FLOAT_EQ(actor.GetTacticalData()->m_GroupRadius, 350.0f);

    // Without the keys the cones keep their distance and field of view; -1 keeps the radius.
    TestActor plain(&m_Manager, &m_Entity);
    // Only the first cone is changed, yet the expectation looks at cone 4: without an angle key
    // the first cone's field of view is given to all the others.
    plain.GetSense().GetCone(0).m_fFov = 100.0f * kDeg;
    const utility::VariantTableParams minus = Params({{"AI_GroupRadius", V::MakeFloat(-1.0f)}});
    ASSERT_TRUE(plain.InitializeCustomParams(&minus));
    EXPECT_NEAR(plain.GetSense().GetCone(4).m_fFov, 100.0f * kDeg, 1e-5f);
    EXPECT_FLOAT_EQ(plain.GetSense().GetCone(4).m_fRange, 500.0f);
    EXPECT_FLOAT_EQ(plain.GetTacticalData()->m_GroupRadius, 200.0f);
    EXPECT_EQ(plain.GetAlertGroup(), 0u);
    actor.Detach();
    plain.Detach();
}

TEST_F(ActorTest, FormKeysNameTheZoneFormsOfTheActorAndItsBody)
{
    using V = utility::Variant;
    // A form's id is its position in this list: "guard" is 0 and "civil" is 1. The value -1 in the
    // rows stands for no form.
    testkit::ZoneTree tree({}, {"guard", "civil"});
    testkit::ConfigureZones(m_Manager, tree.root);
    struct Case
    {
        const char* what;
        const char* form;     // null: no key
        const char* bodyForm; // null: no key
        int32_t expectForm;
        int32_t expectBody;
        const char* warning; // null: none
    } cases[] = {
        {"both known", "guard", "civil", 0, 1, nullptr},
        {"the body takes the actor's form", "civil", nullptr, 1, 1, nullptr},
        {"an unknown body form falls back", "guard", "nun", 0, 0, "WARNING: Can't find body form nun. Actor <"},
        {"an empty body form falls back silently", "civil", "", 1, 1, nullptr},
        {"an unknown form is none for both", "nun", nullptr, -1, -1, "WARNING: Can't find form nun. Actor <"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ::Vesk::test::LogLines log;
        TestActor actor(&m_Manager, &m_Entity);
        // Starts the actor with a form already set, so the row with the unknown name shows that
        // the form is reset to -1 and not left at its old value.
        actor.SetForm(1);
        utility::VariantTableParams params;
        if (c.form != nullptr)
            params.Set("AI_Form", V::MakeString(c.form));
        if (c.bodyForm != nullptr)
            params.Set("AI_BodyForm", V::MakeString(c.bodyForm));
        ASSERT_TRUE(actor.InitializeCustomParams(&params));
        EXPECT_EQ(actor.GetFormId(nullptr), c.expectForm);
        EXPECT_EQ(actor.GetBodyForm(), c.expectBody);
        // Rows without a warning also check that none was written. This separates an empty body
        // form, which falls back silently, from an unknown one, which is reported.
        if (c.warning != nullptr)
            EXPECT_TRUE(log.Contains(c.warning));
        else
            EXPECT_FALSE(log.Contains("WARNING: Can't find"));
        actor.Detach();
    }
}

TEST_F(ActorTest, TheCharactersScriptEventsRegisterTheActor)
{
    using V = utility::Variant;
    auto* events = m_Manager.GetComponent<EventScriptSystem>();
    events->Initialize();
    TestActor actor(&m_Manager, &m_Entity);
    // One valid handler, one empty name and one value of the wrong type. Only the first may
    // register, and the set-up as a whole must still succeed.
    const utility::VariantTableParams params = Params({{"EssSeeBody", V::MakeString("OnGuardSeesBody")},
                                                       {"EssSeePlayer", V::MakeString("")},
                                                       {"EssStopMove", V::MakeInt(3)}});
    ASSERT_TRUE(actor.InitializeCustomParams(&params));
    EXPECT_STREQ(events->GetLocalFunction(ESS_SEE_BODY, &actor), "OnGuardSeesBody");
    EXPECT_EQ(events->NumLocalHandlers(ESS_SEE_PLAYER), 0u) << "an empty name registers nothing";
    EXPECT_EQ(events->NumLocalHandlers(ESS_STOP_MOVE), 0u) << "only texts name handlers";
    actor.Detach();
}

TEST_F(ActorTest, TheLogicKeyNamesAPropertiesRecordExactly)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    root.NewBlock("Logic", "Player")->NewKey("Mask")->AddString("player");
    root.NewBlock("Logic", "Guard")->NewKey("Mask")->AddString("guard");
    VScript script;
    ASSERT_TRUE(script.Load(Write("logic.veskvs", root).c_str()));
    auto* properties =
        dynamic_cast<ActorPropertiesManager*>(GetComponentAt(&m_Manager, ActorPropertiesManager::ClassId));
    ASSERT_NE(properties, nullptr);
    ASSERT_TRUE(properties->LoadConfig(script.GetRootBlock()));
    // The record is compared by address further down: actors share the manager's records and do
    // not hold copies of them.
    const ActorProperties* guard = properties->GetActorProperties("Guard");
    ASSERT_NE(guard, nullptr);
    struct Case
    {
        const char* value; // null: no key
        const ActorProperties* record;
    };
    // The rows depend on one another because a single actor passes through all of them. The row
    // without a key follows "Guard" so that there is a record to keep, and "Guard" comes back
    // between the failing names so that each fall to the default is a real change.
    const Case cases[] = {
        {"Guard", guard},
        {nullptr, guard},                     // without the key the record in use stays
        {"guard", &properties->GetDefault()}, // names are compared exactly
        {"Guard", guard},
        {"", &properties->GetDefault()},
        {"Guard", guard},
        {"Nobody", &properties->GetDefault()},
    };
    TestActor actor(&m_Manager, &m_Entity);
    for (const Case& c : cases)
    {
        utility::VariantTableParams params;
        if (c.value != nullptr)
            params.Set("AI_Logic", utility::Variant::MakeString(c.value));
        ASSERT_TRUE(actor.InitializeCustomParams(&params));
        EXPECT_EQ(actor.GetProperties(), c.record) << (c.value != nullptr ? c.value : "(none)");
        // Moves the clock on so that a warning from one row does not suppress that of a later one.
        SetAITime(GetAITime() + 60.0f);
    }
    actor.Detach();
}

TEST_F(ActorTest, ParameterTablesAsBytesAreTheFuzzSeeds)
{
    using testkit::ActorParamsImage;
    // The byte images refer to keys by their index in the shared table. A name that is not in it
    // records a test failure and gives index 0, because a lambda returning a value cannot use
    // ASSERT.
    auto key = [](const char* name)
    {
        for (uint8_t i = 0; i < testkit::kNumActorParamKeys; ++i)
            if (std::strcmp(testkit::kActorParamKeys[i], name) == 0)
                return i;
        ADD_FAILURE() << name;
        return uint8_t(0);
    };
    struct Case
    {
        const char* name;
        ActorParamsImage image;
        float accuracy;
        uint32_t config;
    };
    // Each image is checked against the actor it produces before it is stored as a seed. In the
    // "bits" row 1077 loses 4 for CanGoAside and gains 8 for Subordinate, which makes 1081. The
    // grade 9 lies outside 1 to 4 and leaves the accuracy at 0.5.
    const Case cases[] = {
        {"empty", ActorParamsImage(), 0.5f, 1077u},
        {"accuracy", ActorParamsImage().Int(key("AI_FireAccurancy"), 3), 0.25f, 1077u},
        {"bad_accuracy", ActorParamsImage().Dword(key("AI_FireAccurancy"), 9), 0.5f, 1077u},
        {"bits",
         ActorParamsImage()
             .Bool(key("AI_CanGoAside"), false)
             .Bool(key("AI_Subordinate"), true)
             .Text(key("AI_Logic"), ""),
         0.5f, 1077u - 4u + 8u},
        {"vision",
         ActorParamsImage()
             .Float(key("AI_VisionFOV"), 90.0f)
             .Float(key("AI_VisionRadius"), 300.0f)
             .Text(key("EssSeeBody"), "OnBody"),
         0.5f, 1077u},
    };
    const std::filesystem::path seeds = std::filesystem::path(VESK_FUZZ_SEED_DIR) / "ai_actor_params";
    // An output file stream does not create directories, so without this line the seeds would
    // silently not be written in a fresh tree.
    std::filesystem::create_directories(seeds);
    for (const Case& c : cases)
    {
        utility::VariantTableParams params;
        testkit::DecodeActorParams(c.image.bytes.data(), c.image.bytes.size(), params);
        TestActor actor(&m_Manager, &m_Entity);
        ASSERT_TRUE(actor.InitializeCustomParams(&params));
        EXPECT_FLOAT_EQ(actor.GetFire().m_Accuracy, c.accuracy) << c.name;
        EXPECT_EQ(actor.GetConfig(), c.config) << c.name;
        actor.Detach();
        // Binary mode matters: the bytes are raw data, and a translation of line ends would change
        // the image the fuzzer decodes.
        std::ofstream(seeds / c.name, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.image.bytes.data()),
                   std::streamsize(c.image.bytes.size()));
        SetAITime(GetAITime() + 60.0f);
    }
    // A cut entry ends the table without reading past the bytes.
    const ActorParamsImage cut =
        ActorParamsImage().Int(key("AI_AlertGroup"), 5).Text(key("AI_Logic"), "Guard");
    utility::VariantTableParams params;
    // Dropping two bytes cuts into the text "Guard" of the second entry. The first entry is
    // complete and stays, and the damaged one is left out altogether, so one key remains.
    testkit::DecodeActorParams(cut.bytes.data(), cut.bytes.size() - 2, params);
    EXPECT_EQ(params.Size(), 1u);
}

TEST_F(ActorTest, InitializeConnectsTheComponentsAndDetachGivesThemBack)
{
    // The level's default declaration file and logic, as the manager's components find them.
    VScriptSave::Block tasks{VScriptSave::Block::Root{}};
    // Declares only two of the tasks the actor looks for by name. The slots for these get real
    // indices, while the slot for picking up a decoy has to stay at -1.
    for (const char* name : {"TASK_IDLE", "TASK_LOOK_AROUND", "TASK_GO_ASIDE"})
        tasks.NewBlock("Task", name)->NewKey("InternalTask")->AddString("&SERVICE_INT_TASK_DISABLE");
    Write("tasks.veskvs", tasks);
    VScriptSave::Block logicRoot{VScriptSave::Block::Root{}};
    logicRoot.NewKey("ClassId")->AddString("CFSM");
    logicRoot.NewKey("Name")->AddString("default");
    logicRoot.NewBlock("State", "TASK_IDLE")->NewBlock("Transition", "TASK_LOOK_AROUND");
    std::filesystem::create_directories(m_Dir / "logic");
    Write("logic/default.veskvs", logicRoot);
    // Points the script root at the test's directory, so the default names the components ask for
    // lead to the two files written above.
    m_Server->SetRootPath("scripts", (m_Dir.string() + "/").c_str());
    // The conditions and the memories must be initialized before the actor, since its Initialize
    // asks these components for its registers and its memory.
    m_Manager.GetComponent<ConditionsSystem>()->Initialize();
    GetComponentAt(&m_Manager, MemoryManager::CLASS_ID)->Initialize();

    TestActor actor(&m_Manager, &m_Entity);
    // Null means that the character has no key table at all. The set-up still succeeds, and the
    // configuration stays at 20 because the defaults of the keys, 1077, are applied only when
    // there is a table to read.
    ASSERT_TRUE(actor.Initialize(nullptr)) << m_Capture.log;
    ASSERT_NE(actor.GetTaskSystem(), nullptr);
    ASSERT_NE(actor.GetMemory(), nullptr);
    // The actor makes itself the listener of its memory, which means the memory holds a pointer to
    // it. Detach has to run before the actor is destroyed.
    EXPECT_EQ(actor.GetMemory()->GetListener(), static_cast<IMemoryListener*>(&actor));
    ASSERT_NE(actor.GetConditions(), nullptr);
    EXPECT_NE(actor.GetLogic(), nullptr) << m_Capture.log;
    EXPECT_NE(actor.GetProperties(), nullptr);
    EXPECT_FLOAT_EQ(actor.GetFire().m_Accuracy, 0.5f);
    EXPECT_EQ(actor.GetSpecialTask(Actor::TASK_LOOK_AROUND), actor.FindTask("TASK_LOOK_AROUND"));
    EXPECT_EQ(actor.GetSpecialTask(Actor::TASK_GO_ASIDE), actor.FindTask("TASK_GO_ASIDE"));
    EXPECT_EQ(actor.GetSpecialTask(Actor::TASK_PICKUP_DECOY), -1) << "the declaration file has none";
    EXPECT_NEAR(actor.GetSense().GetCone(3).m_fFov, 110.0f * kDeg, 1e-5f);
    EXPECT_FLOAT_EQ(actor.GetSense().GetCone(3).m_fRange, 500.0f);
    EXPECT_EQ(actor.GetConfig(), 20u) << "no parameters: the configuration is the constructor's";
    EXPECT_FALSE(actor.GetConditions()->GetBool(
        actor.GetConditions()->GetCache()->GetBoolCache().Find("ACTOR_HAS_WEAPON")));

    actor.Detach();
    EXPECT_EQ(actor.GetMemory(), nullptr);
    EXPECT_EQ(actor.GetConditions(), nullptr);
    EXPECT_EQ(actor.GetLogic(), nullptr);
    EXPECT_EQ(actor.GetTaskSystem(), nullptr);
    actor.Detach(); // a second detach finds nothing to give back

    // A rifle on the shoulder is a weapon the actor has, raised or not.
    BaseCombatWeapon rifle;
    // The slot gets the address of a local rifle. It must be filled before Initialize, which sets
    // the register checked below, and emptied before the rifle goes, as the character is a fixture
    // member and lives on.
    m_Entity.m_WeaponSlots[WEAPON_SLOT_SHOULDER] = &rifle;
    TestActor armed(&m_Manager, &m_Entity);
    ASSERT_TRUE(armed.Initialize(nullptr));
    EXPECT_TRUE(armed.GetConditions()->GetBool(
        armed.GetConditions()->GetCache()->GetBoolCache().Find("ACTOR_HAS_WEAPON")));
    armed.Detach();
    m_Entity.m_WeaponSlots[WEAPON_SLOT_SHOULDER] = nullptr;
}

// ---- view cones ------------------------------------------------------------------------------------

TEST_F(ActorTest, ViewConeTargetsFollowAttentionAndActivity)
{
    struct Case
    {
        const char* what;
        int32_t attention;
        uint8_t gait;
        uint16_t state;
        float distance;
        float fovDegrees;
    };
    // The targets are products of the base cone of 500 and 110 degrees. Relaxed keeps the distance
    // and takes 0.8 of the angle, guarding takes 1.35 and 0.9, alarm 1.85 and 1. Running
    // multiplies both by a further 0.8, so an alarmed runner gets 925 * 0.8 = 740 and 88 degrees.
    const Case cases[] = {
        {"relaxed, standing", ATTENTION_RELAX, BaseNPC::GAIT_STANDING, 0, 500.0f, 88.0f},
        {"relaxed, running", ATTENTION_RELAX, BaseNPC::GAIT_RUNNING, 0, 400.0f, 70.4f},
        {"relaxed, walking", ATTENTION_RELAX, BaseNPC::GAIT_WALKING, 0, 500.0f, 88.0f},
        {"relaxed, crouched walk", ATTENTION_RELAX, BaseNPC::GAIT_WALKING, BaseNPC::AS_STAND_TYPE_1, 500.0f,
         88.0f},
        {"guarding", ATTENTION_GUARDER, BaseNPC::GAIT_STANDING, 0, 675.0f, 99.0f},
        {"alarmed", ATTENTION_ALARM, BaseNPC::GAIT_STANDING, 0, 925.0f, 110.0f},
        {"alarmed and running", ATTENTION_ALARM, BaseNPC::GAIT_RUNNING, 0, 740.0f, 88.0f},
    };
    for (const Case& c : cases)
    {
        TestActor actor(&m_Manager, &m_Entity);
        actor.SetAttentionLevel(c.attention);
        actor.SetGait(c.gait);
        actor.SetStateWord(c.state);
        ViewconeTransformer cone;
        Sense::Cone base;
        base.m_fFov = 110.0f * kDeg;
        base.m_fRange = 500.0f;
        cone.Initialize(base);
        cone.ComputeTarget(&actor, nullptr);
        EXPECT_NEAR(cone.GetTarget().m_fRange, c.distance, 1e-3f) << c.what;
        EXPECT_NEAR(cone.GetTarget().m_fFov / kDeg, c.fovDegrees, 1e-3f) << c.what;
        actor.Detach();
    }
}

TEST_F(ActorTest, ViewConeTargetsStayWithinTheEyeLimits)
{
    struct Case
    {
        float fovDegrees;
        float distance;
        float baseFov;
        float baseDistance;
    };
    // The default eye set allows 200 to 1000 and 60 to 160 degrees.
    const Case cases[] = {{30.0f, 100.0f, 60.0f, 200.0f}, {170.0f, 5000.0f, 160.0f, 1000.0f}};
    TestActor actor(&m_Manager, &m_Entity);
    for (const Case& c : cases)
    {
        ViewconeTransformer cone;
        Sense::Cone base;
        base.m_fFov = c.fovDegrees * kDeg;
        base.m_fRange = c.distance;
        cone.Initialize(base);
        EXPECT_NEAR(cone.GetBase().m_fFov / kDeg, c.baseFov, 1e-3f);
        EXPECT_FLOAT_EQ(cone.GetBase().m_fRange, c.baseDistance);
        EXPECT_FLOAT_EQ(cone.GetBase().m_fNearRange, c.distance * 0.5f) << "half the unclamped distance";
    }
    actor.Detach();
}

TEST_F(ActorTest, AWatchedPlayersHeightAndVisibilityChangeTheTarget)
{
    TestActor actor(&m_Manager, &m_Entity);
    BaseCombatActor playerEntity;
    TestPlayer player(&playerEntity, &m_Manager, 0);
    player.SetStance(0);
    ViewconeTransformer cone;
    Sense::Cone base;
    base.m_fFov = 110.0f * kDeg;
    base.m_fRange = 500.0f;
    cone.Initialize(base);
    player.Place(Vector3(300, 0, 0));
    cone.ComputeTarget(&actor, &player);
    // The range for a player at equal height is kept as the baseline. The later checks compare
    // with it and so do not depend on how the stance weighs in.
    const float level = cone.GetTarget().m_fRange;
    player.Place(Vector3(300, 40, 0));
    cone.ComputeTarget(&actor, &player);
    EXPECT_NEAR(cone.GetTarget().m_fRange - level, 40.0f, 1e-3f);
    // The difference of the heights counts, wherever the two stand.
    actor.Place(Vector3(0, 100, 0), -1);
    // The actor stands at 100 and the player at 140, so the difference is 40 as before and the
    // gain must be 40 again.
    player.Place(Vector3(300, 140, 0));
    cone.ComputeTarget(&actor, &player);
    EXPECT_NEAR(cone.GetTarget().m_fRange - level, 40.0f, 1e-3f);
    actor.Place(Vector3(0, 0, 0), -1);
    player.Place(Vector3(300, 0, 0));

    // A player hardly visible shrinks the distance to 2%, which ends at the least distance.
    ConVar* vision = ConVar::Find("ai_use_vision_level");
    ASSERT_NE(vision, nullptr);
    player.SetVisionResult(0.1f);
    cone.ComputeTarget(&actor, &player);
    EXPECT_FLOAT_EQ(cone.GetTarget().m_fRange, 200.0f);
    // With the vision levels switched off the player's visibility does not count.
    const bool before = vision->GetBool();
    vision->SetBool(false);
    cone.ComputeTarget(&actor, &player);
    EXPECT_NEAR(cone.GetTarget().m_fRange, level, 1e-3f);
    vision->SetBool(before);

    // At ALARM a player whose place the actor knows is seen better: 0.02 becomes 0.54.
    EnemyInformation record(&actor, &player);
    record.SetFlags(EnemyInformation::F_KNOW_POSITION);
    // The actor's table points at a record local to this test. The entry is set to null below,
    // before Detach, so that the actor neither uses nor disposes of it.
    actor.m_EnemyInfos[0] = &record;
    actor.SetAttentionLevel(ATTENTION_ALARM);
    // The range is measured first with the vision levels off and then with them on. Their ratio
    // isolates the visibility factor from the alarm's and the stance's own shares.
    vision->SetBool(false);
    cone.ComputeTarget(&actor, &player);
    const float alarmed = cone.GetTarget().m_fRange;
    vision->SetBool(true);
    cone.ComputeTarget(&actor, &player);
    EXPECT_NEAR(cone.GetTarget().m_fRange / alarmed, 0.54f, 1e-3f);
    vision->SetBool(before);
    actor.m_EnemyInfos[0] = nullptr;
    actor.Detach();
}

TEST_F(ActorTest, ConesCloseOnTheirTargetsAtLimitedSpeeds)
{
    TestActor actor(&m_Manager, &m_Entity);
    actor.SetAttentionLevel(ATTENTION_ALARM);
    ViewconeTransformer transformer;
    Sense::Cone base;
    base.m_fFov = 110.0f * kDeg;
    base.m_fRange = 500.0f;
    transformer.Initialize(base);
    transformer.ComputeTarget(&actor, nullptr); // 925, 110 degrees
    struct Case
    {
        float from;
        float dt;
        float to;
    };
    // The speeds in the rows fit 15 a second for gaps up to 50 and one more for each unit beyond,
    // up to 165 at a gap of 200. A gap of 100 gives 15 + 50 = 65, so 825 becomes 890; a gap of 75
    // gives 40, and half a second takes 1000 to 980.
    const Case cases[] = {
        {895.0f, 1.0f, 910.0f},                          // a gap of 30 closes at 15 a second
        {725.0f, 1.0f, 890.0f},                          // 200 or more at 165
        {825.0f, 1.0f, 890.0f},                          // 100: a third of the way to the fastest
        {920.0f, 1.0f, 925.0f},                          // a step past the target lands on it
        {925.0f, 1.0f, 925.0f}, {1000.0f, 0.5f, 980.0f}, // from above: a gap of 75 at 40 a second
    };
    for (const Case& c : cases)
    {
        // Each row blends a fresh copy, while the transformer keeps the target computed once
        // above. Blend changes only the cone passed to it.
        Sense::Cone cone = base;
        cone.m_fRange = c.from;
        cone.m_fFov = 100.0f * kDeg;
        transformer.Blend(cone, c.dt);
        EXPECT_NEAR(cone.m_fRange, c.to, 1e-3f) << c.from;
        // The near range follows the blended distance and not the target, so the two stay in
        // proportion on the way as well.
        EXPECT_FLOAT_EQ(cone.m_fNearRange, cone.m_fRange * 0.5f);
        // 20 degrees a second, stopping on the target.
        EXPECT_NEAR(cone.m_fFov / kDeg, c.dt >= 0.5f ? 110.0f : 100.0f + 20.0f * c.dt, 1e-3f);
    }
    actor.Detach();
}

TEST_F(ActorTest, ATransformerComputesItsTargetFirstThenOncePerSecond)
{
    TestActor actor(&m_Manager, &m_Entity);
    ViewconeTransformer transformer;
    Sense::Cone cone;
    cone.m_fFov = 110.0f * kDeg;
    transformer.Initialize(cone);
    // The inactive timer makes the first Update compute a target at once, so a new transformer is
    // not left for a second without a valid one.
    EXPECT_FALSE(transformer.GetRecomputeTimer().IsActive());
    transformer.Update(cone, &actor, nullptr);
    EXPECT_TRUE(transformer.GetRecomputeTimer().IsActive());
    EXPECT_FLOAT_EQ(transformer.GetTarget().m_fRange, 500.0f);
    // A change of attention does not restart the timer. The cone keeps its old target of 500 until
    // more than a second has passed since time 10, which is why 11.0 still shows 500 and 11.01
    // shows 925.
    actor.SetAttentionLevel(ATTENTION_ALARM);
    SetAITime(11.0f);
    transformer.Update(cone, &actor, nullptr);
    EXPECT_FLOAT_EQ(transformer.GetTarget().m_fRange, 500.0f) << "one second is not past the period";
    SetAITime(11.01f);
    transformer.Update(cone, &actor, nullptr);
    EXPECT_FLOAT_EQ(transformer.GetTarget().m_fRange, 925.0f);
    actor.Detach();
}

// ---- the tactical record and the task systems -------------------------------------------------------

TEST_F(ActorTest, TacticalRecordsLoseNeighboursThatGo)
{
    TestActor actor(&m_Manager, &m_Entity);
    BaseCombatActor otherEntity;
    TestActor other(&m_Manager, &otherEntity);
    TacticalData* data = actor.GetTacticalData();
    // Neighbours and sound distances are parallel arrays: entry i of one belongs to entry i of the
    // other. A neighbour that goes must be taken out of both, or the remaining distances would
    // belong to the wrong actors.
    data->m_Neighbours.PushBack(&other);
    data->m_fSoundDistance.PushBack(12.0f);
    // The actor itself, and another kind of object, are not neighbours to remove.
    data->OnEvent(
        0, utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_OBJECT, static_cast<Object*>(&actor)),
        {});
    EXPECT_EQ(data->NumNeighbours(), 1);
    // The same kind of call with the actor type and a listed neighbour removes it. The earlier
    // call carried the record's own actor as a plain object and left the list alone.
    data->OnEvent(2, utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_ACTOR, &other), {});
    EXPECT_EQ(data->NumNeighbours(), 0);
    EXPECT_EQ(data->m_fSoundDistance.Size(), 0);
    actor.Detach();
    other.Detach();
}

TEST_F(ActorTest, TaskSystemsLoadOnceAndAfterTheirParents)
{
    VScriptSave::Block parent{VScriptSave::Block::Root{}};
    parent.NewBlock("Task", "TASK_IDLE")->NewKey("InternalTask")->AddString("&SERVICE_INT_TASK_DISABLE");
    parent.NewBlock("Task", "TASK_PATROL")->NewKey("InternalTask")->AddString("&SERVICE_INT_TASK_DISABLE");
    Write("base.veskvs", parent);
    VScriptSave::Block child{VScriptSave::Block::Root{}};
    child.NewKey("Inherits")->AddString("test:base.veskvs");
    child.NewBlock("Task", "TASK_GUARD")->NewKey("InternalTask")->AddString("&SERVICE_INT_TASK_DISABLE");
    // Repeats a task of the parent in lower case. Names are compared without regard to case, so
    // this is a duplicate and not a new task, and the parent's entry stays.
    child.NewBlock("Task", "task_patrol")->NewKey("InternalTask")->AddString("&SERVICE_INT_TASK_DISABLE");
    Write("child.veskvs", child);
    VScriptSave::Block loop{VScriptSave::Block::Root{}};
    loop.NewKey("Inherits")->AddString("test:loop.veskvs");
    Write("loop.veskvs", loop);

    TaskSystemManager* manager = m_Manager.GetComponent<TaskSystemManager>();
    TaskSystem* system = manager->GetTaskSystem("test:child.veskvs");
    ASSERT_NE(system, nullptr);
    // The second request for the same name returns the same object, so actors naming one file
    // share its declarations.
    EXPECT_EQ(manager->GetTaskSystem("test:child.veskvs"), system);
    EXPECT_EQ(manager->GetNumTaskSystems(), 2u) << "the parent first, then the child";
    // Four declarations: the service one at index 0, the parent's TASK_IDLE and TASK_PATROL, then
    // the child's TASK_GUARD. The child's repeated patrol adds nothing.
    ASSERT_EQ(system->GetNumDeclarations(), 4u);
    EXPECT_STREQ(system->GetDeclarationAt(1)->m_Name.Get(), "TASK_IDLE");
    EXPECT_STREQ(system->GetDeclarationAt(2)->m_Name.Get(), "TASK_PATROL") << "the parent's declaration wins";
    EXPECT_STREQ(system->GetDeclarationAt(3)->m_Name.Get(), "TASK_GUARD");
    EXPECT_EQ(manager->GetTaskSystem("test:missing.veskvs"), nullptr);
    // A file that inherits from itself has to be noticed while it is loading. The request ends
    // with null and a message instead of recursing without end.
    EXPECT_EQ(manager->GetTaskSystem("test:loop.veskvs"), nullptr);
    EXPECT_NE(m_Capture.log.find("inherit from themselves"), std::string::npos);
}

} // namespace
} // namespace Vesk::kavrel::ai
