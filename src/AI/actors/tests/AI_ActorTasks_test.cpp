// The actor's task side on a real actor, schedule and task system: admission and superseding,
// the named entry points and their warnings, the disable machine, the listener's registers, the
// frame hooks that touch the schedule, and the log line.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorProperties.h"
#include "AI/logic/AI_Conditions.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/manager/AI_AttentionNames.h"
#include "AI/manager/AI_Manager.h"
#include "AI/logic/AI_RegCash.h"
#include "AI/tactics/AI_TacticalLevel.h"
#include "AI/tasks/AI_TaskSystem.h"
#include "AI/actors/AI_Threat.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/tests/AIConfigTree.h"
#include "AI/tests/AI_TaskDoubles.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Core/VScriptSave.h"
#include "tests/support/LogLines.h"

namespace Vesk::kavrel::ai
{
namespace
{

using testkit::CallLog;
using testkit::RecordingTask;

CallLog* g_Log = nullptr;

IBaseTaskData* MakeRecordingTask(Actor* actor, TaskDeclaration* declaration)
{
    return new RecordingTask(actor, declaration, declaration->m_Name.Get(), g_Log);
}

class TestActor : public Actor
{
public:
    using Actor::Actor;
    void Use(TaskSystem* system, logic::Conditions* conditions)
    {
        m_TaskSystem = system;
        m_Conditions = conditions;
    }
    void Kill() { m_ObjectFlags |= OBJECT_DEAD; }
    void UseProperties(const ActorProperties* properties) { m_Properties = properties; }
    void UseAlertGroup(uint8_t group) { m_AlertGroup = group; }
};

struct TaskDecl
{
    const char* name;
    int32_t priority;
    const char* flags[3];
};

// The declarations every case runs with: the names say what they are.
const TaskDecl kDeclarations[] = {
    {"TASK_IDLE", 255, {"Root", "CanDisabled", nullptr}},
    {"TASK_LOW", 10, {nullptr, nullptr, nullptr}},
    {"TASK_LOW2", 10, {"LocalSinglethon", nullptr, nullptr}},
    {"TASK_HIGH", 50, {nullptr, nullptr, nullptr}},
    {"TASK_ROOTED", 5, {"Root", "LocalSinglethon", nullptr}},
    {"TASK_GUARD", 200, {"Protected", "Root", nullptr}},
    {"TASK_ALERT", 1, {"CallAlert", "Root", nullptr}},
    {"TASK_COMBAT", 60, {"Combat", "Root", nullptr}},
    {"TASK_SCRIPT", 100, {"Scripted", "Root", nullptr}},
    {"TASK_NEUTRAL_SCRIPT", 100, {"Scripted", "Root", nullptr}},
};

struct ActorFixture : ::testing::Test
{
    ActorFixture()
    {
        g_Log = &log;
        SetAITime(100.0f);
        SetAITimeStep(0.1f);
        client.SetName("guard_7");
        VScriptSave::Block root(VScriptSave::Block::Root{});
        for (const TaskDecl& d : kDeclarations)
        {
            VScriptSave::Block* block = root.NewBlock("Task", d.name);
            block->NewKey("InternalTask")->AddString("&SERVICE_INT_TASK_DISABLE");
            block->NewKey("CoverPriority")->AddInt(d.priority);
            bool single = false;
            for (const char* flag : d.flags)
                if (flag != nullptr)
                {
                    block->NewKey(flag)->AddBool(true);
                    single = single || std::string(flag) == "LocalSinglethon";
                }
            if (!single)
                block->NewKey("LocalSinglethon")->AddBool(false);
            if (std::string(d.name) == "TASK_NEUTRAL_SCRIPT")
                block->NewKey("TaskScriptNeutral")->AddBool(true);
            if (std::string(d.name) == "TASK_HIGH")
                block->NewKey("DisableCoeff")->AddFloat(2.0f);
        }
        ai::test::LoadedTree tree(root);
        system = TaskSystem::New();
        EXPECT_TRUE(system->Load("tasks", tree.block));
        for (uint32_t i = 0; i < system->GetNumDeclarations(); ++i)
            system->GetDeclarationAt(i)->m_CreateTaskProc = &MakeRecordingTask;
        cache = ConditionsRegCache::New();
        conditions = std::make_unique<logic::Conditions>(cache);
        cache->Release(); // the registers hold the cache now
        actor = std::make_unique<TestActor>(&manager, &client);
        actor->Use(system, conditions.get());
    }
    ~ActorFixture() override
    {
        actor.reset();
        conditions.reset();
        TaskSystem::Delete(system);
        g_Log = nullptr;
    }
    TaskSchedule& Schedule() { return *actor->GetTaskSchedule(); }
    // Runs one task change, as the actor's post-step does.
    void Change() { actor->PostStep(); }
    const char* CurrentName()
    {
        ITask* t = actor->GetCurrentTask();
        return t != nullptr ? t->GetDeclaration()->m_Name.Get() : "";
    }
    bool Has(const std::string& line) const
    {
        for (const std::string& l : log)
            if (l == line)
                return true;
        return false;
    }

    CallLog log;
    Manager manager;
    BaseCombatActor client;
    TaskSystem* system = nullptr;
    ConditionsRegCache* cache = nullptr;
    std::unique_ptr<logic::Conditions> conditions;
    std::unique_ptr<TestActor> actor;
};

TEST_F(ActorFixture, ANewTaskSupersedesByPriorityAndSingleInstance)
{
    struct Case
    {
        const char* running;
        const char* pushed;
        bool runningStays;
    };
    const Case cases[] = {
        {"TASK_LOW", "TASK_LOW2", false},      // equal priority, not root: removed
        {"TASK_HIGH", "TASK_LOW", true},       // a higher priority byte stays
        {"TASK_LOW", "TASK_HIGH", false},      // a lower one goes
        {"TASK_ROOTED", "TASK_ROOTED", false}, // one instance only, even when root
        {"TASK_ROOTED", "TASK_HIGH", true},    // root tasks are not superseded by priority
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.running) + " then " + c.pushed);
        Schedule().Clear();
        ASSERT_NE(actor->RunTask(c.running, nullptr), nullptr);
        Change();
        ASSERT_STREQ(CurrentName(), c.running);
        ASSERT_NE(actor->RunTask(c.pushed, nullptr), nullptr);
        Change();
        EXPECT_STREQ(CurrentName(), c.pushed);
        EXPECT_EQ(Schedule().GetNumTasks(), c.runningStays ? 2u : 1u);
    }
    // A queued task is superseded as well as a running one.
    Schedule().Clear();
    actor->RunTask("TASK_LOW", nullptr);
    actor->RunTask("TASK_LOW2", nullptr);
    Change();
    EXPECT_EQ(Schedule().GetNumTasks(), 1u);
    EXPECT_STREQ(CurrentName(), "TASK_LOW2");
}

TEST_F(ActorFixture, AProtectedTaskRefusesNewcomersQuietly)
{
    actor->RunTask("TASK_GUARD", nullptr);
    Change();
    ::Vesk::test::LogLines lines;
    log.clear();

    IBaseTaskData* made = system->CreateTask("TASK_HIGH", actor.get());
    EXPECT_EQ(actor->PushTask(made, nullptr), nullptr);
    EXPECT_TRUE(Has("TASK_HIGH:Delete"));
    log.clear();
    EXPECT_EQ(actor->RunTask("TASK_HIGH", nullptr), nullptr);
    EXPECT_TRUE(log.empty()); // nothing was even created

    utility::VariantTableParams params;
    params.Set("$TaskName", utility::Variant::MakeString("TASK_HIGH"));
    EXPECT_EQ(actor->ExecuteJob("patrol_gate", &params, "gate"), nullptr);
    utility::VariantTableParams none;
    EXPECT_EQ(actor->ExecuteJob("patrol_gate", &none, nullptr), nullptr);
    EXPECT_TRUE(lines.lines.empty());
    EXPECT_STREQ(CurrentName(), "TASK_GUARD");
}

TEST_F(ActorFixture, JobsAndNamedTasksReportWhatTheyCannotRun)
{
    struct Case
    {
        const char* taskName; // null: no "$TaskName"; "#": one of another type
        const char* job;
        const char* warning;
    };
    // (Each case names its own job: the warning log drops a line repeated at once.)
    const Case cases[] = {
        {nullptr, "job_1", "WARNING: Can't find task for job <job_1>. Actor <guard_7>"},
        {"#", "job_2", "WARNING: Can't find task for job <job_2>. Actor <guard_7>"},
        {"TASK_NOWHERE", "job_3", "WARNING: Can't execute job <job_3>. Actor <guard_7>"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.warning);
        ::Vesk::test::LogLines lines;
        utility::VariantTableParams params;
        if (c.taskName != nullptr)
            params.Set("$TaskName", std::string(c.taskName) == "#"
                                        ? utility::Variant::MakeInt(3)
                                        : utility::Variant::MakeString(c.taskName));
        EXPECT_EQ(actor->ExecuteJob(c.job, &params, "named"), nullptr);
        EXPECT_TRUE(lines.Contains(c.warning));
        EXPECT_STREQ(actor->GetJobName().Get(), "default");
    }
    ::Vesk::test::LogLines lines;
    EXPECT_EQ(actor->RunTask("TASK_NOWHERE", nullptr), nullptr);
    EXPECT_TRUE(lines.Contains("WARNING: Can't create task TASK_NOWHERE for actor guard_7"));

    utility::VariantTableParams params;
    params.Set("$TaskName", utility::Variant::MakeString("TASK_HIGH"));
    EXPECT_NE(actor->ExecuteJob("job_2", &params, "sweeper"), nullptr);
    EXPECT_STREQ(actor->GetJobName().Get(), "sweeper");
}

// The level's jobs file reaches the actor: the manager finds the block of its entity's id and the
// job level, and the actor runs the block's task under the level's name.
TEST_F(ActorFixture, TheManagerAppliesTheJobOfTheActorsEntityFromTheJobsFile)
{
    VScriptSave::Block root(VScriptSave::Block::Root{});
    VScriptSave::Block* guard = root.NewBlock("Actor", "GRD7");
    VScriptSave::Block* job = guard->NewBlock("Job", "attention_alarm");
    job->NewKey("$JobName")->AddString("run_to_alarm");
    job->NewKey("$TaskName")->AddString("TASK_HIGH");
    client.m_UniqueID = StringToFourCC("GRD7");
    TestActor named(&manager, &client);
    named.Use(system, conditions.get());
    // Without a jobs file nobody has a job.
    EXPECT_FALSE(manager.ApplyJobs(&named, "attention_alarm"));

    ai::test::LoadedTree tree(root);
    VScript& jobs = const_cast<VScript&>(manager.GetJobs());
    ASSERT_NE(jobs.Load(tree.image.data(), uint32_t(tree.image.size()), "jobs"), nullptr);
    // An actor whose entity has no id has no job, nor one of a level the file does not hold.
    EXPECT_FALSE(manager.ApplyJobs(actor.get(), "attention_alarm"));
    EXPECT_FALSE(manager.ApplyJobs(&named, "default"));
    EXPECT_TRUE(manager.ApplyJobs(&named, "attention_alarm"));
    named.PostStep();
    ITask* current = named.GetCurrentTask();
    ASSERT_NE(current, nullptr);
    EXPECT_STREQ(current->GetDeclaration()->m_Name.Get(), "TASK_HIGH");
    EXPECT_STREQ(named.GetJobName().Get(), "attention_alarm");
    jobs.ClearAll(); // the tree reads the image, which goes with this test
}

TEST_F(ActorFixture, ScriptTasksTakeTheNeutralDeclarationOnlyForTheNeutralMode)
{
    struct Case
    {
        const char* mode;
        const char* declaration;
    };
    const Case cases[] = {
        {"NEUTRAL", "TASK_NEUTRAL_SCRIPT"},
        {"neutral", "TASK_NEUTRAL_SCRIPT"},
        {"relaxed", "TASK_SCRIPT"},
        {nullptr, "TASK_SCRIPT"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode != nullptr ? c.mode : "(none)");
        Schedule().Clear();
        EXPECT_TRUE(actor->RunScriptTask("", c.mode, nullptr)); // a task without its script
        Change();
        EXPECT_STREQ(CurrentName(), c.declaration);
    }
}

TEST_F(ActorFixture, TheDisableMachineGoesThroughItsStates)
{
    const uint32_t states = Actor::F_DISABLED | Actor::F_DISABLING | Actor::F_DISABLE_FINISHED;
    EXPECT_TRUE(actor->Disable(false));
    EXPECT_EQ(actor->GetActorFlags() & states, uint32_t(Actor::F_DISABLING));
    Change();
    EXPECT_STREQ(CurrentName(), "TASK_DISABLE");
    EXPECT_TRUE(actor->Disable(false)); // already on its way

    // The disable task's end takes the actor out of his tactical group.
    BaseCombatActor otherClient;
    TestActor other(&manager, &otherClient);
    TacticalData* group = actor->GetTacticalData();
    ASSERT_NE(group, nullptr);
    group->AddNeighbour(&other, 12.0f);
    group->m_Flags = TacticalData::F_NEIGHBOUR_KNOWS_PLAYER;
    actor->EndCurrentTask(2, 0);
    EXPECT_EQ(actor->GetActorFlags() & states, uint32_t(Actor::F_DISABLE_FINISHED));
    EXPECT_EQ(group->NumNeighbours(), 0);
    EXPECT_EQ(group->GetFlags(), 0u);
    actor->CompleteDisable();
    EXPECT_EQ(actor->GetActorFlags() & (states | Actor::F_DISABLED_NOTICE),
              uint32_t(Actor::F_DISABLED | Actor::F_DISABLED_NOTICE));
    actor->SendDisabledEvent();
    EXPECT_EQ(actor->GetActorFlags() & Actor::F_DISABLED_NOTICE, 0u);

    // A task pushed onto a disabled actor enables it and removes the disable task.
    EXPECT_NE(actor->RunTask("TASK_IDLE", nullptr), nullptr);
    EXPECT_EQ(actor->GetActorFlags() & states, 0u);
    Change();
    EXPECT_STREQ(CurrentName(), "TASK_IDLE");
    EXPECT_EQ(Schedule().GetNumTasks(), 1u);

    // Immediate disabling skips the task.
    EXPECT_TRUE(actor->Disable(true));
    EXPECT_EQ(actor->GetActorFlags() & (states | Actor::F_DISABLED_NOTICE),
              uint32_t(Actor::F_DISABLED | Actor::F_DISABLED_NOTICE));
}

// A current task that refuses newcomers refuses the disable task too: the actor keeps running and
// is not left half-way, marked as disabling with no task to end it.
TEST_F(ActorFixture, ARefusedDisableTaskLeavesTheActorRunning)
{
    const uint32_t states = Actor::F_DISABLED | Actor::F_DISABLING | Actor::F_DISABLE_FINISHED;
    ASSERT_NE(actor->RunTask("TASK_GUARD", nullptr), nullptr);
    Change();
    ::Vesk::test::LogLines lines;
    EXPECT_FALSE(actor->Disable(false));
    EXPECT_EQ(actor->GetActorFlags() & states, 0u);
    EXPECT_FALSE(lines.Contains("runs TASK_DISABLE"));
    EXPECT_TRUE(actor->Disable(true)) << "the caller's fall-back still switches it off";
}

// A body the actor sees reaches his current task as the body itself.
TEST_F(ActorFixture, TheCurrentTaskHearsOfASeenBody)
{
    ASSERT_NE(actor->RunTask("TASK_HIGH", nullptr), nullptr);
    Change();
    BaseCombatActor corpse;
    Object body(Object::OBJECT_TYPE_BODY, &corpse, &manager);
    actor->OnSeeBody(&body);
    EXPECT_TRUE(Has("TASK_HIGH:SeeBody"));
}

TEST_F(ActorFixture, AnEnabledActorStaysEnabledForThirtySeconds)
{
    actor->Disable(true);
    actor->RunTask("TASK_IDLE", nullptr); // enables: the enable timer starts now (100 s)
    Change();
    struct Case
    {
        float time;
        bool protect;
        bool canDisable;
    };
    const Case cases[] = {
        {110.0f, false, false}, {130.0f, false, false}, {130.5f, false, true}, {110.0f, true, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.time);
        SetAITime(c.time);
        actor->SetProtectAutoEnable(c.protect);
        EXPECT_EQ(actor->CanBeDisabled(), c.canDisable);
    }
    // Past the hold, each of these alone keeps the actor enabled.
    Threat threat(actor.get(), nullptr);
    EnemyInformation record(actor.get(), nullptr);
    actor->SetProtectAutoEnable(false);
    SetAITime(130.5f);
    ASSERT_TRUE(actor->CanBeDisabled());
    struct Hold
    {
        const char* what;
        std::function<void()> set;
        std::function<void()> undo;
    };
    const Hold holds[] = {
        {"alarm", [&] { actor->SetAttentionLevel(ATTENTION_ALARM); },
         [&] { actor->SetAttentionLevel(ATTENTION_RELAX); }},
        {"a queued task", [&] { actor->RunTask("TASK_IDLE", nullptr); }, [&] { Change(); }},
        {"a queued event", [&] { actor->AddEvent(Actor::Event{}); }, [&] { actor->ProcessEvents(); }},
        {"always enabled", [&] { actor->SetConfig(actor->GetConfig() | Actor::CONFIG_ENABLE_ALWAYS); },
         [&] { actor->SetConfig(actor->GetConfig() & ~Actor::CONFIG_ENABLE_ALWAYS); }},
        {"already disabled", [&] { actor->SetActorFlags(Actor::F_DISABLED); },
         [&] { actor->SetActorFlags(0); }},
        {"a vision threat over 0.05", [&] { threat.GetChannel(Threat::THREAT_VISION).value = 0.06f; },
         [&] { threat.GetChannel(Threat::THREAT_VISION).value = 0.05f; }},
        {"a decamouflage threat over 0.05",
         [&] { threat.GetChannel(Threat::THREAT_DECAMOUFLAGE).value = 0.06f; },
         [&] { threat.GetChannel(Threat::THREAT_DECAMOUFLAGE).value = 0.05f; }},
        {"an alert of its group started 9 s ago",
         [&] {
             actor->UseAlertGroup(3);
             manager.GetAlertTimer(3)->Start(9.0f);
         },
         [&] { manager.GetAlertTimer(3)->Start(10.0f); }},
        {"a player seen", [&] { record.SetFlags(EnemyInformation::F_SEE); },
         [&] { record.ClearFlags(EnemyInformation::F_SEE); }},
        {"a player missed", [&] { record.SetFlags(EnemyInformation::F_MISSED); },
         [&] { record.ClearFlags(EnemyInformation::F_MISSED); }},
        {"a player placed", [&] { record.SetFlags(EnemyInformation::F_KNOW_POSITION); },
         [&] { record.ClearFlags(EnemyInformation::F_KNOW_POSITION); }},
    };
    // The third player's records, quiet: a sound threat and a known form hold nothing.
    threat.GetChannel(Threat::THREAT_SOUND).value = 1.0f;
    record.SetFlags(EnemyInformation::F_KNOW_FORM);
    actor->AttachEnemyRecords(2, &record, &threat);
    EXPECT_TRUE(actor->CanBeDisabled());
    for (const Hold& h : holds)
    {
        SCOPED_TRACE(h.what);
        h.set();
        EXPECT_FALSE(actor->CanBeDisabled());
        h.undo();
        EXPECT_TRUE(actor->CanBeDisabled());
    }
    actor->AttachEnemyRecords(2, nullptr, nullptr);
    // A current task that may not be disabled holds it, and so does a call-alert task.
    actor->RunTask("TASK_HIGH", nullptr); // the idle task is root: it stays below
    Change();
    EXPECT_FALSE(actor->CanBeDisabled());
    Schedule().Clear();
    EXPECT_TRUE(actor->CanBeDisabled());
    actor->RunTask("TASK_ALERT", nullptr);
    EXPECT_TRUE(actor->HasCallAlertTask()); // only queued, not yet started
    EXPECT_FALSE(actor->CanBeDisabled());
    Change();
    EXPECT_FALSE(actor->CanBeDisabled());
    SetAITime(100.0f);
}

TEST_F(ActorFixture, TheDisableFactorFallsWithWhatTheActorKnowsOfHisEnemy)
{
    ActorProperties properties;
    properties.m_Flags = ActorProperties::DEFAULT_FLAGS & ~uint32_t(ActorProperties::F_PLAYER_IS_ENEMY);
    EXPECT_FLOAT_EQ(actor->GetDisableCoefficient(), 1.2f); // no properties
    actor->UseProperties(&properties);
    EXPECT_FLOAT_EQ(actor->GetDisableCoefficient(), 1.2f); // the player is no enemy
    properties.m_Flags |= ActorProperties::F_PLAYER_IS_ENEMY;
    EXPECT_FLOAT_EQ(actor->GetDisableCoefficient(), 1.0f); // nothing runs
    actor->RunTask("TASK_HIGH", nullptr);
    Change();
    ASSERT_STREQ(CurrentName(), "TASK_HIGH");
    EXPECT_FLOAT_EQ(actor->GetDisableCoefficient(), 2.0f); // the task's own factor, no enemy

    EnemyInformation record(actor.get(), nullptr);
    actor->SetCurrentEnemyRecord(&record);
    struct Case
    {
        uint32_t flags;
        int32_t mark;
        float coefficient;
    };
    const Case cases[] = {
        {0, 0, 2.0f},
        {EnemyInformation::F_MISSED | EnemyInformation::F_MISSED_INFO, 1, 2.0f * (1.0f - 0.15f / 7.0f)},
        {EnemyInformation::F_KNOW_POSITION, 6, 2.0f * (1.0f - 0.15f * 6.0f / 7.0f)},
        {EnemyInformation::F_SEE, 7, 1.7f},
        {EnemyInformation::F_KNOW_FORM | EnemyInformation::F_AGGRESSION | EnemyInformation::F_SEE, 23, 1.7f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mark);
        record.ClearFlags(0xFFFFFFFFu);
        record.SetFlags(c.flags);
        ASSERT_EQ(record.GetMark(), c.mark);
        EXPECT_FLOAT_EQ(actor->GetDisableCoefficient(), c.coefficient);
    }
    actor->SetCurrentEnemyRecord(nullptr);
    actor->UseProperties(nullptr);
}

TEST_F(ActorFixture, EndingTasksAndTheListenersRegisters)
{
    for (int32_t kind = 0; kind < 3; ++kind)
    {
        actor->EndCurrentTask(kind, 0); // nothing runs: nothing happens
        EXPECT_EQ(actor->GetActorFlags(), 0u);
    }
    EXPECT_STREQ(actor->GetResultName(-1), "success");
    EXPECT_STREQ(actor->GetResultName(1), "failed");

    ConditionsRegCache* c = conditions->GetCache();
    actor->RunTask("TASK_LOW", nullptr);
    Change();
    actor->RunTask("TASK_ROOTED", nullptr); // TASK_LOW stays (its priority byte is above)
    actor->RunTask("TASK_IDLE", nullptr);   // TASK_LOW goes, the root task stays
    Change();
    EXPECT_STREQ(conditions->GetString(c->GetStringCache().Find("TASK_NAME")), "TASK_IDLE");
    EXPECT_EQ(conditions->GetInt(c->GetIntCache().Find("TASK_SCHEDULE_DEPTH")), 2);
    actor->EndCurrentTask(1, 0);
    Change();
    EXPECT_STREQ(CurrentName(), "TASK_ROOTED");
    EXPECT_STREQ(conditions->GetString(c->GetStringCache().Find("TASK_NAME")), "TASK_ROOTED");
    EXPECT_EQ(conditions->GetInt(c->GetIntCache().Find("TASK_SCHEDULE_DEPTH")), 1);
    EXPECT_EQ(Schedule().FindFinished(uint32_t(actor->FindTask("TASK_IDLE")))->Result, 1u);
}

// Without a pending path, a tactical answer or a movement target, an actor heads where he stands.
TEST_F(ActorFixture, AnActorWithNowhereToGoHeadsWhereHeStands)
{
    EXPECT_EQ(actor->GetDestinationPoint(), actor->GetPosition());
}

TEST_F(ActorFixture, ScheduleBridgeAndHooks)
{
    EXPECT_NE(actor->RunIdle(nullptr), nullptr);
    Change();
    EXPECT_STREQ(CurrentName(), "TASK_IDLE");
    Schedule().Clear();

    actor->RunTask("TASK_COMBAT", nullptr);
    Change();
    EXPECT_TRUE(actor->IsInCombatTask());
    EXPECT_FALSE(actor->IsAvailable(false)); // the task cannot be touched
    log.clear();
    actor->NotifyRoomEvent();
    EXPECT_EQ(log, (CallLog{"TASK_COMBAT:Room"}));

    // RemoveTasksOfRegister takes every task of it, queued or running.
    actor->RunTask("TASK_ROOTED", nullptr);
    Change();
    actor->RemoveTasksOfRegister(uint32_t(actor->FindTask("TASK_COMBAT")));
    Change();
    EXPECT_EQ(Schedule().GetNumTasks(), 1u);
    EXPECT_STREQ(CurrentName(), "TASK_ROOTED");
    EXPECT_FALSE(actor->IsInCombatTask());
    EXPECT_EQ(actor->FindTask("task_rooted"), -1); // names are exact

    // A dead actor's post-step leaves the schedule alone.
    actor->RunTask("TASK_HIGH", nullptr);
    actor->Kill();
    Change();
    EXPECT_STREQ(CurrentName(), "TASK_ROOTED");
    EXPECT_EQ(Schedule().GetNumNewTasks(), 1u);
}

TEST_F(ActorFixture, TheLogLineHoldsTheNameTimeTextsTaskAndAttention)
{
    {
        ::Vesk::test::LogLines lines;
        actor->Log("saw", "noise");
        ASSERT_EQ(lines.lines.size(), 1u);
        EXPECT_NE(lines.lines[0].find("guard_7;100.000000;AI_LOG;saw;noise;;ATTENTION_RELAX;"),
                  std::string::npos);
    }
    actor->RunTask("TASK_HIGH", nullptr);
    Change();
    ::Vesk::test::LogLines lines;
    actor->Log(nullptr, "x");
    ASSERT_EQ(lines.lines.size(), 1u);
    EXPECT_NE(lines.lines[0].find("guard_7;100.000000;AI_LOG;;x;TASK_HIGH;;ATTENTION_RELAX;"),
              std::string::npos);
    // A task that names its state puts it after the declaration name.
    static_cast<RecordingTask*>(actor->GetCurrentTask())->m_State = "Search";
    actor->Log("a", "b");
    ASSERT_EQ(lines.lines.size(), 2u);
    EXPECT_NE(lines.lines[1].find("guard_7;100.000000;AI_LOG;a;b;TASK_HIGH;Search;ATTENTION_RELAX;"),
              std::string::npos);
}

TEST_F(ActorFixture, LogLinesFromTwoThreadsStayWhole)
{
    ::Vesk::test::LogLines lines;
    auto writer = [this](const char* text)
    {
        for (int i = 0; i < 200; ++i)
            actor->Log(text, text);
    };
    std::thread first(writer, "first_thread_text");
    std::thread second(writer, "second_thread_text");
    first.join();
    second.join();
    const std::vector<std::string> all = lines.Lines();
    ASSERT_EQ(all.size(), 400u);
    for (const std::string& line : all)
    {
        const bool one =
            line.find("AI_LOG;first_thread_text;first_thread_text;;ATTENTION_RELAX;") != std::string::npos;
        const bool two =
            line.find("AI_LOG;second_thread_text;second_thread_text;;ATTENTION_RELAX;") != std::string::npos;
        EXPECT_TRUE(one != two) << line;
    }
}

TEST_F(ActorFixture, ADeadActorsMainStepChangesNothing)
{
    actor->Kill();
    const uint32_t changes = conditions->GetChangeFlags();
    actor->StepMain();
    EXPECT_EQ(conditions->GetChangeFlags(), changes);
    EXPECT_FALSE(actor->GetImplBlock().m_RoomTimer.IsActive());
}

// The main step writes what the think step turned before it reads the character back: read
// first, the body's turn would be overwritten by the character's old yaw and never reach him.
TEST_F(ActorFixture, TheMainStepHandsTheBodysTurnToTheCharacter)
{
    client.m_Angle = client.m_TargetAngle = 0.5f;
    actor->StepMain(); // the body adopts the character's yaw
    BaseNPC::Body& body = actor->GetImpl()->body;
    ASSERT_NEAR(body.m_BodyAngle.Get(), 0.5f, 1e-5f);
    body.m_BodyAngle = 2.0f; // the think step turned him
    actor->StepMain();
    EXPECT_NEAR(client.m_TargetAngle, 2.0f, 1e-5f);
}

TEST_F(ActorFixture, TheSmoothedViewAngleTurnsTheShortWayAndLandsOnItsTarget)
{
    ActorImpl& impl = actor->GetImplBlock();
    client.m_Angle = client.m_TargetAngle = 1.0f; // a heading whose neighbours need no wrapping
    actor->StepMain();
    const float target = impl.m_TargetAngle; // the character's heading
    struct Case
    {
        float offset; // where the smoothed angle starts, from the target
        float step;   // the AI step: one full turn a second at most
        float expected;
    };
    const float turn = 6.2831853f;
    const Case cases[] = {
        {0.05f, 0.1f, 0.0f},                   // closer than a step: lands on the target
        {0.3f, 0.005f, 0.3f - turn * 0.005f},  // ahead: turns back
        {-0.3f, 0.005f, turn * 0.005f - 0.3f}, // behind: turns on
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.offset);
        SetAITimeStep(c.step);
        impl.m_SmoothedAngle = target + c.offset;
        actor->StepMain();
        EXPECT_NEAR(impl.m_SmoothedAngle, target + c.expected, 1e-4f);
    }
    SetAITimeStep(0.1f);
}

TEST_F(ActorFixture, TheWeaponRegistersAreWrittenTogetherOnlyOnAChange)
{
    RegCache& bools = conditions->GetCache()->GetBoolCache();
    actor->StepMain();
    EXPECT_EQ(bools.Find("ACTOR_HAS_WEAPON"), VESK_INVALID); // nothing changed: nothing written
    EXPECT_EQ(bools.Find("ACTOR_AT_ROOM"), VESK_INVALID);

    BaseCombatWeapon rifle;
    struct Case
    {
        const char* what;
        BaseCombatWeapon* inHand;
        BaseCombatWeapon* onShoulder;
        bool has;
        bool raised;
    };
    const Case cases[] = {
        {"raised", &rifle, nullptr, true, true},
        {"shouldered: only the raised one changes", nullptr, &rifle, true, false},
        {"gone", nullptr, nullptr, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        client.m_CurrentWeapon = c.inHand;
        client.m_WeaponSlots[WEAPON_SLOT_SHOULDER] = c.onShoulder;
        actor->StepMain();
        ASSERT_NE(bools.Find("ACTOR_HAS_WEAPON"), VESK_INVALID);
        ASSERT_NE(bools.Find("ACTOR_WEAPON_RAISED"), VESK_INVALID);
        EXPECT_EQ(conditions->GetBool(bools.Find("ACTOR_HAS_WEAPON")), c.has);
        EXPECT_EQ(conditions->GetBool(bools.Find("ACTOR_WEAPON_RAISED")), c.raised);
    }
    client.m_WeaponSlots[WEAPON_SLOT_SHOULDER] = nullptr;
}

TEST(ActorNames, SourcesAndLevelsAreFoundByTheirExactNames)
{
    struct Case
    {
        const char* name;
        int32_t source;
        int32_t level;
    };
    const Case cases[] = {
        {"SOURCE_DIRTY_ONCE", 0x3000a, -1},
        {"source_dirty_once", -1, -1},
        {"SOURCE_UNKNOWN", 5, -1},
        {"SOURCE_STRANGE_SOUND", 0x20000, -1},
        {"ATTENTION_ALARM", -1, 2},
        {"ATTENTION_relax", -1, -1},
        {"", -1, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetSourceByName(c.name), c.source);
        EXPECT_EQ(GetAttentionByName(c.name), c.level);
    }
}

} // namespace
} // namespace Vesk::kavrel::ai
