// Any bytes as the task schedule of a guard whose only task kind is the script task: the
// schedule loads each entry's record, which binds its script again. The target's own file is the
// one records can name ("scripts:Jobs/record.lua"); the script host stops long runs. A record that
// loads saves, loads again the same, and runs the change phases that end its tasks.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "AI/actors/AI_Actor.h"
#include "AI/manager/AI_Manager.h"
#include "AI/tasks/combat/AI_LevelAI.h"
#include "AI/tasks/AI_TaskClasses.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/tasks/AI_TaskManager.h"
#include "AI/tasks/routine/AI_TaskScript.h"
#include "AI/tasks/routine/AI_TaskScriptScript.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/ILoad.h"
#include "Core/RootServer.h"
#include "Script/ScriptManager.h"

#include "../EngineGlobals.h"
#include "ScriptBudget.h"

namespace
{

using namespace Vesk;
using namespace Vesk::kavrel;
using namespace Vesk::kavrel::ai;

// The script lists two states but defines a state function for STATE_WALK alone, so records can
// also name a state that has none.
const char kRecordJob[] = "ScriptJob = {}\n"
                          "ScriptJob_States = { 'STATE_WALK', 'STATE_GO_AWAY' }\n"
                          "function ScriptJob:OnInit() end\n"
                          "function ScriptJob:OnStateWalk() end\n"
                          "function ScriptJob:Name() return 'job' end\n";

// Knows the one register number 0, under the name "TASK_SCRIPT"; other numbers give no task and an
// empty name, and other names give -1.
class ScriptFactory : public ITaskFactory
{
public:
    ScriptFactory()
    {
        // The clock is set here, once for the static factory, and not again for each input.
        SetAITime(100.0f);
        declaration = TaskDeclaration::New();
        declaration->m_Name.Assign("TASK_SCRIPT");
        declaration->m_InternalTask = INT_TASK_SCRIPT;
        declaration->m_TaskReg = 0;
        declaration->m_CreateTaskProc = &NewTaskScript;
        // manager and client are members, already constructed when the body runs, so the actor can
        // take their addresses.
        actor = new Actor(&manager, &client);
    }
    IBaseTaskData* CreateTask(int32_t reg) override { return reg == 0 ? NewTaskScript(actor, declaration) : nullptr; }
    const char* GetTaskName(int32_t reg) override { return reg == 0 ? declaration->m_Name.Get() : ""; }
    int32_t GetTaskReg(const char* name) override { return std::strcmp(name, "TASK_SCRIPT") == 0 ? 0 : -1; }

    Manager manager;
    BaseCombatActor client;
    TaskDeclaration* declaration = nullptr;
    Actor* actor = nullptr;
};

// The connected timers are reset before the load and synced after it, also when the load fails, so
// a refused record goes through the same sequence as an accepted one.
bool LoadInto(TaskSchedule& schedule, ScriptFactory& factory, const std::vector<uint8_t>& bytes)
{
    utility::Timer::ResetConnectedTimers();
    test::MemoryLoad load(bytes);
    const bool loaded = schedule.Load(&load, &factory.manager, &factory);
    utility::Timer::SyncConnectedTimers();
    return loaded;
}

RootServer* StartRoot()
{
    auto* root = new RootServer();
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vesk-fuzz-script-task-record";
    std::error_code ec;
    // With the error code given, a folder that cannot be made does not throw.
    std::filesystem::create_directories(folder / "Jobs", ec);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the root path is set and a script can be read.
    std::ofstream(folder / "Jobs" / "record.lua", std::ios::binary) << kRecordJob;
    root->SetRootPath("scripts", (folder.string() + "/").c_str());
    return root;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vfuzz::StartEngineGlobals();
    vfuzz::StartLoadBuffer();
    Vesk::kavrel::ai::RegisterLevelAI();
    if (size > (1u << 16))
        return 0;
    // The root path is set up first, then the script host with its loader, and last the factory.
    // All three are created once and never freed.
    static RootServer* root = StartRoot();
    (void)root;
    static ScriptManager* host = []
    {
        auto* made = new ScriptManager();
        // The instruction limit is in place before the loader is given the host.
        vfuzz::LimitScripts(*made);
        if (TaskScriptScript* loader = TaskScriptScript::Get())
            loader->Register(made);
        return made;
    }();
    (void)host;
    static ScriptFactory* factory = new ScriptFactory();
    ILoad::ClearPointers();
    // The guard's client is the only object registered, under id 1, through its IMessageListener
    // base.
    ILoad::RegisterPointer(const_cast<IMessageListener*>(static_cast<const IMessageListener*>(&factory->client)), 1);
    const std::vector<uint8_t> bytes(data, data + size);
    TaskScheduleImpl schedule;
    if (!LoadInto(schedule, *factory, bytes))
    {
        // A refused record must leave neither current nor new tasks in the schedule.
        if (!schedule.IsEmpty() || schedule.GetNumNewTasks() != 0)
            __builtin_trap();
        ILoad::ClearPointers();
        return 0;
    }
    test::MemorySave first;
    if (!schedule.Save(&first, &factory->manager, factory))
        __builtin_trap();
    {
        // The copy lives only in this block, so it is destroyed before the first schedule runs its
        // change phases.
        TaskScheduleImpl again;
        if (!LoadInto(again, *factory, first.bytes))
            __builtin_trap();
        test::MemorySave second;
        // The two saves must match byte for byte; the fuzz input itself is not compared, since a
        // loadable record may be written back differently.
        if (!again.Save(&second, &factory->manager, factory) || second.bytes != first.bytes)
            __builtin_trap();
    }
    // Two rounds more than there are tasks: 3 current and 1 new give 6. The bound is fixed before
    // the loop, so tasks added meanwhile cannot prolong it.
    const uint32_t rounds = schedule.GetNumTasks() + schedule.GetNumNewTasks() + 2;
    for (uint32_t i = 0; i < rounds; ++i)
    {
        schedule.ChangeTasks();
        // The flag alternates, starting with 0 in the first round, so both kinds of stop are
        // exercised.
        schedule.StopCurrentTask(i & 1);
    }
    // The loop ends on a stop, so one more change phase follows to take it up.
    schedule.ChangeTasks();
    ILoad::ClearPointers();
    return 0;
}
