// The script task on a guard of the demo configuration: binding through the task system, shared
// class tables with instance tables of their own (gone with their task), the callbacks of events
// and states, "RunLogic", the parameters the script sets, and a save and load that binds again.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "AI/foundation/AI_SaveReferences.h"
#include "AI/tasks/AI_TaskManager.h"
#include "AI/tasks/routine/AI_TaskScript.h"
#include "AI/tasks/routine/AI_TaskScriptScript.h"
#include "AI/tasks/AI_TaskSystem.h"
#include "AI/tests/AI_ScriptTableFixture.h"
// After the fixture: its log type is the one of the support library.
#include "AI/tests/AI_MemoryStreams.h"
#include "Core/ILoad.h"
#include "Core/LoadBuffer.h"
#include "support/FuzzSeeds.h"
#include "databuilder/AIScriptJobDemo.h"

namespace Vesk::kavrel::ai
{
namespace
{

const char kCallbacks[] = "ScriptJob = {}\n"
                          "ScriptJob_States = { 'STATE_WALK', 'STATE_GO_AWAY' }\n"
                          "local function note(text) trace = (trace or '') .. text .. ' ' end\n"
                          "function ScriptJob:OnInit() note('init:' .. type(self.Object) .. ':' .. type(self.Parent)) end\n"
                          "function ScriptJob:OnStateIdle() note('idle') end\n"
                          "function ScriptJob:OnStateWalk() note('walk') end\n"
                          "function ScriptJob:OnStateGoAway() note('away') end\n"
                          "function ScriptJob:CanStateGoAway() if allowAway == 3 then return 3 end return allowAway == true end\n"
                          "function ScriptJob:OnPause() note('pause') end\n"
                          "function ScriptJob:OnResume() note('resume') end\n"
                          "function ScriptJob:OnStop() note('stop') end\n"
                          "function ScriptJob:OnActionOver(first, extra) note('action:' .. tostring(first) .. ':' .. tostring(extra)) end\n"
                          "function ScriptJob:Twice(a, b) return a * 2 end\n"
                          "function ScriptJob:Name() return 'job' .. tostring(count) end\n";

const char kLogic[] = "ScriptJob = {}\n"
                      "ScriptJob_States = { 'STATE_WALK' }\n"
                      "function ScriptJob:RunLogic(state, time, conditions)\n"
                      "  trace = state .. ':' .. string.format('%.1f', time) .. ':' .. type(conditions)\n"
                      "  return nextState\n"
                      "end\n"
                      "function ScriptJob:OnScheduleOver(state, ok) trace = 'over:' .. state .. ':' .. tostring(ok) end\n";

class AITaskScript : public testkit::ScriptTableTest
{
protected:
    void SetUp() override
    {
        ScriptTableTest::SetUp();
        // The records' object ids are kept in the load buffer.
        m_OwnLoadBuffer = !LoadBuffer::IsInitialized();
        if (m_OwnLoadBuffer)
            LoadBuffer::Initialize(1 << 20);
        loader = TaskScriptScript::Get();
        ASSERT_NE(loader, nullptr);
        loader->Register(m_Script.get());
        // A combat character: the records find the guard again through it.
        clients[0].m_ClassID = ObjectClassID(utility::COMBAT_ACTOR_CLASS_ID);
        guard = MakeActor(clients[0], StringToFourCC("GRD1"));
        ASSERT_NE(guard, nullptr);
        ASSERT_NE(guard->GetTaskSystem(), nullptr);
    }
    void TearDown() override
    {
        for (TaskScript* task : tasks)
            if (task != nullptr)
                task->DeleteThis();
        tasks.clear();
        loader->Unregister(m_Script.get());
        ScriptTableTest::TearDown();
        ILoad::ClearPointers();
        if (m_OwnLoadBuffer)
            LoadBuffer::Dispose();
    }

    // Writes a script-task file below "scripts:Jobs" and gives its data name.
    std::string Job(const std::string& name, const std::string& text)
    {
        const std::filesystem::path path = m_Dir / "Scripts" / "Jobs" / name;
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        std::ofstream(path, std::ios::binary) << text;
        return "scripts:Jobs/" + name;
    }
    // A script task of the neutral declaration bound to the file.
    TaskScript* Make(const std::string& file)
    {
        auto* task = dynamic_cast<TaskScript*>(guard->GetTaskSystem()->CreateScriptTask(file.c_str(), guard, nullptr));
        tasks.push_back(task);
        return task;
    }
    void Delete(TaskScript* task)
    {
        for (TaskScript*& t : tasks)
            if (t == task)
                t = nullptr;
        task->DeleteThis();
    }
    std::string Trace() { return Run("out = trace or ''\ntrace = nil"); }
    std::string Type(const std::string& global) { return Run("out = type(" + global + ")"); }

    TaskScriptScript* loader = nullptr;
    Actor* guard = nullptr;
    bool m_OwnLoadBuffer = false;
    std::vector<TaskScript*> tasks;
};

TEST_F(AITaskScript, TasksOfOneFileShareTheClassAndKeepTheirOwnInstanceTables)
{
    const std::string file = Job("shared.lua", kCallbacks);
    TaskScript::SetInstanceCounter(0xFFFFFFFDu);
    TaskScript* first = Make(file);
    TaskScript* second = Make(file);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // (The demo job, preloaded with the declarations, took the first class table.)
    const std::string table = first->GetClassTable();
    EXPECT_EQ(table.rfind("ScriptJob_Table_", 0), 0u);
    EXPECT_STREQ(second->GetClassTable(), table.c_str());
    // The counter skips -1 and starts again at 0.
    EXPECT_EQ(first->GetInstanceTable(), table + "_0xFFFFFFFE");
    EXPECT_EQ(second->GetInstanceTable(), table + "_0x0");
    EXPECT_EQ(first->GetStateNames(), second->GetStateNames());
    EXPECT_NE(first->GetStateNames(), nullptr);
    EXPECT_EQ(Type(first->GetInstanceTable()) + Type(second->GetInstanceTable()), "tabletable");

    // The instance table leaves the globals with its task.
    const std::string gone = first->GetInstanceTable();
    Delete(first);
    EXPECT_EQ(Type(gone), "nil");
    EXPECT_EQ(Type(second->GetInstanceTable()), "table");
}

TEST_F(AITaskScript, EventsAndStatesCallTheirCallbacks)
{
    TaskScript* task = Make(Job("callbacks.lua", kCallbacks));
    ASSERT_NE(task, nullptr);
    TaskScript* other = Make(Job("callbacks.lua", kCallbacks));
    ASSERT_NE(other, nullptr);
    task->Init();
    other->Init();
    EXPECT_EQ(Trace(), "idle init:userdata:userdata idle init:userdata:userdata ");
    EXPECT_STREQ(task->GetCurrentStateName(), "STATE_IDLE");

    // Two tasks in different states call different callbacks of the same class.
    task->ChangeState("STATE_WALK", 0.0f);
    other->ChangeState("state_go_away", 0.0f);
    EXPECT_EQ(Trace(), "walk away ");
    EXPECT_STREQ(task->GetStateName(3), "STATE_WALK");
    EXPECT_STREQ(task->GetStateName(9), "");

    // The "Can" callback vetoes; a state without one may be entered.
    EXPECT_FALSE(task->CanEnterStateByName("STATE_GO_AWAY"));
    Run("allowAway = true");
    EXPECT_TRUE(task->CanEnterStateByName("STATE_GO_AWAY"));
    EXPECT_TRUE(task->CanEnterStateByName("STATE_WALK"));
    // A "Can" answer that is no boolean lets the state be entered.
    Run("allowAway = 3");
    EXPECT_TRUE(task->CanEnterStateByName("STATE_GO_AWAY"));
    EXPECT_TRUE(Logged("WARNING: Assertion failed! (v.Type == Variant::VARIANT_TYPE_BOOL)"));

    task->Pause();
    task->Resume();
    EXPECT_EQ(Trace(), "pause idle resume ");

    // One action over goes to the script; the end of the schedule without "OnScheduleOver" goes
    // back to STATE_IDLE.
    task->OnActionOver(ActionTask::OVER_ACTION, 1, 0);
    EXPECT_EQ(Trace(), "action:true:0 ");
    task->ChangeState("STATE_WALK", 0.0f);
    Trace();
    task->OnActionOver(ActionTask::OVER_SCHEDULE, 1, 0);
    EXPECT_EQ(task->GetState(), StateTask::STATE_IDLE);
    EXPECT_EQ(Trace(), "idle ");

    // The action command "call" reaches the script's own functions.
    utility::Variant result;
    const utility::Variant a = utility::Variant::MakeInt(21);
    task->CallFunction(&result, "Twice", &a, &a);
    ASSERT_TRUE(result.Type == utility::Variant::VARIANT_TYPE_INT || result.Type == utility::Variant::VARIANT_TYPE_FLOAT);
    EXPECT_EQ(result.Type == utility::Variant::VARIANT_TYPE_INT ? float(result.GetInt()) : result.GetFloat(), 42.0f);

    task->Stop();
    EXPECT_EQ(Trace(), "stop ");
}

TEST_F(AITaskScript, RunLogicChoosesTheNextState)
{
    TaskScript* task = Make(Job("logic.lua", kLogic));
    ASSERT_NE(task, nullptr);
    task->Init();
    const struct
    {
        const char* next;
        int32_t state;
    } cases[] = {{"'STATE_WALK'", 3}, {"'state_exit'", StateTask::STATE_EXIT}, {"'nonsense'", -1}};
    for (const auto& c : cases)
    {
        Run(std::string("nextState = ") + c.next);
        EXPECT_EQ(task->SelectNextState(StateTask::STATE_IDLE, 1.5f), c.state) << c.next;
        EXPECT_EQ(Trace(), "STATE_IDLE:1.5:userdata");
    }
    // A script's answer that is no name keeps the state and warns; the game goes on.
    Run("nextState = nil");
    EXPECT_EQ(task->SelectNextState(StateTask::STATE_IDLE, 1.5f), StateTask::STATE_IDLE);
    EXPECT_TRUE(Logged("WARNING: Assertion failed! (v.Type == Variant::VARIANT_TYPE_STRING)"));
    Trace();
    // The schedule's end goes to "OnScheduleOver" with the state's name.
    task->OnActionOver(ActionTask::OVER_SCHEDULE, 0, 0);
    EXPECT_EQ(Trace(), "over:STATE_IDLE:false");

    // Without "RunLogic" the state task's rules choose (no logic: the task stays).
    TaskScript* plain = Make(Job("plain.lua", kCallbacks));
    ASSERT_NE(plain, nullptr);
    plain->Init();
    plain->ChangeState("STATE_WALK", 0.0f);
    EXPECT_EQ(plain->SelectNextState(3, 1.0f), 3);
}

TEST_F(AITaskScript, ALogicIsRefusedToAFileWithoutStateList)
{
    // The file runs on the common states, but names none a logic could choose: the logic is
    // refused with a warning and the task goes on.
    const std::string file =
        Job("stateless.lua", "ScriptJob = {}\nfunction ScriptJob:OnInit() trace = 'init' end\n");
    TaskScript* task = Make(file);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->GetStateNames(), nullptr);
    EXPECT_FALSE(task->SetLogicByName("scripts:Jobs/guard.logic"));
    EXPECT_TRUE(Logged("WARNING: Script task file <" + file +
                       "> has no state list: can't use logic "
                       "<scripts:Jobs/guard.logic>"))
        << LogText();
    EXPECT_FALSE(Logged("Assertion failed")) << LogText();
    task->Init();
    EXPECT_EQ(Trace(), "init");
}

TEST_F(AITaskScript, ParametersSwitchTheFlagsCaseSensitively)
{
    TaskScript* task = Make(Job("params.lua", kCallbacks));
    ASSERT_NE(task, nullptr);
    const struct
    {
        const char* name;
        const char* value;
        bool decamouflage, aside, touched;
    } steps[] = {
        {"dc_state", "wait", true, false, false},     {"dc_state", "WAIT", true, false, false},
        {"dc_state", "default", false, false, false}, {"dc_state", "WAIT", false, false, false},
        {"can_go_aside", "true", false, true, false}, {"CAN_GO_ASIDE", "false", false, true, false},
        {"can_be_touched", "true", false, true, true}, {"can_go_aside", "false", false, false, true},
        {"can_be_touched", "yes", false, false, true}, {"unknown", "true", false, false, true},
    };
    for (const auto& s : steps)
    {
        const utility::Variant value = utility::Variant::MakeString(s.value);
        task->SetParam(s.name, &value);
        EXPECT_EQ(task->GetDecamouflageState(), s.decamouflage ? 1 : 0) << s.name << "=" << s.value;
        EXPECT_EQ(task->CanGoAside(nullptr), s.aside) << s.name << "=" << s.value;
        EXPECT_EQ(task->CanBeTouched(), s.touched) << s.name << "=" << s.value;
    }
    const utility::Variant on = utility::Variant::MakeString("true");
    for (const char* name : {"cpb_know_player", "cpb_guarder_territory", "cpb_zone_priority", "ccwp_combat_pass"})
        task->SetParam(name, &on);
    EXPECT_EQ(task->GetScriptFlags() & 0x780u, 0x780u);
}

TEST_F(AITaskScript, FileNamesStayInsideTheDataFolders)
{
    const std::string file = Job("params.lua", kCallbacks);
    TaskScript* task = Make(file);
    ASSERT_NE(task, nullptr);
    utility::VariantTableParams params;
    params.Set("FileName", utility::Variant::MakeString(file.c_str()));
    params.Set("Speed", utility::Variant::MakeFloat(2.0f));
    EXPECT_TRUE(task->ReadParams(&params));
    EXPECT_EQ(task->GetInitParams().Size(), 2u);
    EXPECT_TRUE((task->GetScriptFlags() & TaskScript::F_SCRIPT_BOUND) != 0);

    const std::string outside = (m_Dir / "Scripts" / "Jobs" / "params.lua").string();
    for (const std::string& name : {outside, std::string("scripts:Jobs/../Jobs/params.lua"), std::string("../params.lua")})
    {
        params.Set("FileName", utility::Variant::MakeString(name.c_str()));
        EXPECT_FALSE(task->ReadParams(&params)) << name;
        EXPECT_TRUE(Logged("WARNING: Script task file <" + name + "> is outside the data folders")) << name;
        EXPECT_EQ(task->GetScriptFlags() & TaskScript::F_SCRIPT_BOUND, 0u);
        EXPECT_EQ(guard->GetTaskSystem()->CreateScriptTask(name.c_str(), guard, nullptr), nullptr) << name;
    }
    // A null table is accepted as it is.
    EXPECT_TRUE(task->ReadParams(nullptr));
}

TEST_F(AITaskScript, ToScriptName)
{
    const struct
    {
        const char* state;
        const char* name;
    } cases[] = {{"STATE_GO_AWAY", "StateGoAway"}, {"STATE_IDLE", "StateIdle"}, {"state_x_", "StateX"}, {"IDLE", "Idle"}};
    char buffer[80];
    for (const auto& c : cases)
        EXPECT_STREQ(TaskScript::ToScriptName(c.state, buffer, sizeof(buffer)), c.name) << c.state;
    // A name from a script's list too long for its callbacks has none.
    EXPECT_EQ(TaskScript::ToScriptName(std::string(78, 'A').c_str(), buffer, sizeof(buffer)), nullptr);
    EXPECT_TRUE(Logged("WARNING: Assertion failed! (strlen(stateName) < _countof(buf) - 2)"));
}

TEST_F(AITaskScript, SectionsAndLabelsOfTheNextAction)
{
    TaskScript* task = Make(Job("labels.lua", kCallbacks));
    ASSERT_NE(task, nullptr);
    EXPECT_STREQ(task->ActionFlagsText(), "F_DEPENDS_PREVIOUS");
    task->SetScriptFlags(task->GetScriptFlags() | TaskScript::F_ACTION_EXCEPT_MODE);
    EXPECT_STREQ(task->ActionFlagsText(), "F_PREVIOUS_FAILED");
    task->SetScriptFlags(task->GetScriptFlags() | TaskScript::F_ACTION_FINALLY_MODE);
    EXPECT_STREQ(task->ActionFlagsText(), "''");
    task->SetPendingLabel(int32_t(StringToFourCC("WALK")));
    EXPECT_EQ(task->TakeActionId(), int32_t(StringToFourCC("WALK")));
    EXPECT_EQ(task->TakeActionId(), int32_t(task->GetUid() >> 16));
}

TEST_F(AITaskScript, SaveAndLoadBindTheScriptAgain)
{
    const std::string file = Job("saved.lua", kCallbacks);
    TaskScript* task = Make(file);
    ASSERT_NE(task, nullptr);
    utility::VariantTableParams params;
    params.Set("Speed", utility::Variant::MakeFloat(2.0f));
    params.Set("Name", utility::Variant::MakeString("north"));
    ASSERT_TRUE(task->ReadParams(&params));
    task->Init();
    task->ChangeState("STATE_WALK", 0.0f);
    const utility::Variant wait = utility::Variant::MakeString("wait");
    task->SetParam("dc_state", &wait);
    task->SetPendingLabel(int32_t(StringToFourCC("BACK")));
    task->GetScriptParams().Set("rounds", utility::Variant::MakeInt(2));
    task->GetScriptParams().Set("where", utility::Variant::MakeString("gate"));
    Run("count = 7");
    EXPECT_EQ(task->CallScript("Name").value.Type, utility::Variant::VARIANT_TYPE_STRING);
    EXPECT_STREQ(task->GetStringResult(), "job7");
    Trace();

    test::SerialSave save;
    ASSERT_TRUE(task->Save(&save));
    ::Vesk::test::WriteFuzzSeed("ai_script_task_record", "00-bound-task", save.bytes);

    auto* loaded = static_cast<TaskScript*>(NewTaskScript(guard, task->GetDeclaration()));
    tasks.push_back(loaded);
    ILoad::ClearPointers();
    for (const auto& [object, id] : save.ids)
        ILoad::RegisterPointer(const_cast<void*>(object), id);
    test::MemoryLoad load(save.bytes);
    utility::Timer::ResetConnectedTimers();
    const bool ok = loaded->Load(&load);
    utility::Timer::SyncConnectedTimers();
    ASSERT_TRUE(ok) << LogText();
    EXPECT_STREQ(loaded->GetFileName(), file.c_str());
    EXPECT_STREQ(loaded->GetClassTable(), task->GetClassTable());
    EXPECT_STRNE(loaded->GetInstanceTable(), task->GetInstanceTable());
    EXPECT_EQ(Type(loaded->GetInstanceTable()), "table");
    EXPECT_EQ(loaded->GetScriptFlags(), task->GetScriptFlags());
    EXPECT_EQ(loaded->GetDecamouflageState(), 1);
    EXPECT_EQ(loaded->GetPendingLabel(), int32_t(StringToFourCC("BACK")));
    EXPECT_EQ(loaded->GetInitParams().Size(), 2u);
    ASSERT_NE(loaded->GetScriptParams().Find("where"), nullptr);
    EXPECT_STREQ(loaded->GetScriptParams().Find("where")->value.GetString(), "gate");
    EXPECT_EQ(loaded->GetScriptParams().Find("ROUNDS")->value.GetInt(), 2);
    EXPECT_STREQ(loaded->GetStringResult(), "job7");
    EXPECT_EQ(loaded->GetState(), 3);
    // The loaded task runs its script.
    loaded->ChangeState("STATE_GO_AWAY", 0.0f);
    EXPECT_EQ(Trace(), "away ");

    // A record that names a file outside the data folders is refused.
    std::vector<uint8_t> forged = save.bytes;
    const std::string name = file;
    auto at = std::search(forged.begin(), forged.end(), name.begin(), name.end());
    ASSERT_NE(at, forged.end());
    std::copy_n("/etc/passwd/..", std::min<size_t>(name.size(), 14), at);
    auto* refused = static_cast<TaskScript*>(NewTaskScript(guard, task->GetDeclaration()));
    tasks.push_back(refused);
    test::MemoryLoad forgedLoad(forged);
    utility::Timer::ResetConnectedTimers();
    EXPECT_FALSE(refused->Load(&forgedLoad));
    utility::Timer::SyncConnectedTimers();
    ILoad::ClearPointers();
}

TEST_F(AITaskScript, TheScheduleRecordBindsTheRunningJobAgain)
{
    // The file the record fuzzer's own script stands in for.
    const std::string file = Job("record.lua", kCallbacks);
    ASSERT_TRUE(guard->RunScriptTask(file.c_str(), "neutral", nullptr)) << LogText();
    guard->GetTaskSchedule()->ChangeTasks();
    auto* running = dynamic_cast<TaskScript*>(guard->GetCurrentTask());
    ASSERT_NE(running, nullptr);
    EXPECT_EQ(Trace(), "idle init:userdata:userdata ");

    test::SerialSave schedule;
    ASSERT_TRUE(guard->GetTaskSchedule()->Save(&schedule, manager.get(), guard));
    ::Vesk::test::WriteFuzzSeed("ai_script_task_record", "00-running-job", schedule.bytes);
    ILoad::ClearPointers();
    for (const auto& [object, id] : schedule.ids)
        ILoad::RegisterPointer(const_cast<void*>(object), id);
    TaskScheduleImpl loaded;
    test::MemoryLoad load(schedule.bytes);
    utility::Timer::ResetConnectedTimers();
    const bool ok = loaded.Load(&load, manager.get(), guard);
    utility::Timer::SyncConnectedTimers();
    ASSERT_TRUE(ok) << LogText();
    ILoad::ClearPointers();
    ASSERT_EQ(loaded.GetNumTasks(), 1u);
    auto* again = dynamic_cast<TaskScript*>(loaded.GetTask(0).Data);
    ASSERT_NE(again, nullptr);
    EXPECT_STREQ(again->GetFileName(), file.c_str());
    EXPECT_TRUE((again->GetScriptFlags() & TaskScript::F_SCRIPT_BOUND) != 0);
    loaded.Clear();
}

TEST_F(AITaskScript, TheDemoJobBindsThroughItsDeclaration)
{
    ITaskSystem* system = guard->GetTaskSystem();
    auto* task = dynamic_cast<TaskScript*>(system->CreateTask(demo::kDemoScriptJobTask, guard));
    tasks.push_back(task);
    ASSERT_NE(task, nullptr) << LogText();
    EXPECT_TRUE((task->GetScriptFlags() & TaskScript::F_SCRIPT_BOUND) != 0);
    EXPECT_STREQ(task->GetStateName(3), "STATE_ROUND");
    EXPECT_STREQ(task->GetStateName(4), "STATE_REST");
    // The neutral declaration has no file: a job by an empty name is a task without script.
    auto* empty = dynamic_cast<TaskScript*>(system->CreateScriptTask("", guard, nullptr));
    tasks.push_back(empty);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetScriptFlags() & TaskScript::F_SCRIPT_BOUND, 0u);
    EXPECT_EQ(system->CreateScriptTask("scripts:Jobs/missing.lua", guard, nullptr), nullptr);
    EXPECT_TRUE(Logged("WARNING: Failed to load script task file <scripts:Jobs/missing.lua>"));
}

} // namespace
} // namespace Vesk::kavrel::ai
