// A guard's task schedule whose tasks are action tasks: any bytes loaded through the schedule's
// load. What loads runs a few steps, is saved again, and that record must load again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "AI/tasks/AI_ActionTask.h"
#include "AI/actors/AI_Actor.h"
#include "AI/manager/AI_Manager.h"
#include "AI/tasks/combat/AI_LevelAI.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/tasks/AI_TaskManager.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/ILoad.h"
#include "Core/RootServer.h"

#include "../EngineGlobals.h"

namespace
{

using namespace Vesk;
using namespace Vesk::kavrel;
using namespace Vesk::kavrel::ai;

class ScheduleTask : public ActionTask
{
public:
    using ActionTask::ActionTask;
    void DeleteThis() override { delete this; }
};

// The factory the schedule is loaded and saved with. It knows one task, number 0 under the name
// "TASK_ACTIONS", and the two lookups must agree on that pair. Any other number gives a null task
// and an empty name, and any other name gives -1.
struct Guard : ITaskFactory
{
    Guard()
    {
        SetAITime(100.0f);
        declaration = TaskDeclaration::New();
        declaration->m_Name.Assign("TASK_ACTIONS");
        actor = new Actor(&manager, &client);
    }
    IBaseTaskData* CreateTask(int32_t reg) override
    {
        // Each call makes a new task, but all of them share the guard's one actor and declaration.
        return reg == 0 ? new ScheduleTask(actor, declaration) : nullptr;
    }
    const char* GetTaskName(int32_t reg) override { return reg == 0 ? "TASK_ACTIONS" : ""; }
    int32_t GetTaskReg(const char* name) override { return std::strcmp(name, "TASK_ACTIONS") == 0 ? 0 : -1; }

    Manager manager;
    BaseCombatActor client;
    TaskDeclaration* declaration = nullptr;
    Actor* actor = nullptr;
};

// Both the first load and the load of the saved record come through here. The connected timers are
// reset before the load and synced after it even when it fails, so a refused record leaves no
// unfinished timer state for the next load.
bool LoadInto(TaskSchedule& schedule, Guard& guard, const std::vector<uint8_t>& bytes)
{
    test::MemoryLoad reader(bytes);
    utility::Timer::ResetConnectedTimers();
    const bool ok = schedule.Load(&reader, &guard.manager, &guard);
    utility::Timer::SyncConnectedTimers();
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vfuzz::StartEngineGlobals();
    vfuzz::StartLoadBuffer();
    Vesk::kavrel::ai::RegisterLevelAI();
    if (size > 8192)
        return 0;
    static RootServer* root = new RootServer();
    (void)root;
    static Guard* guard = new Guard();
    ILoad::ClearPointers();
    // The character is registered by the address of its IMessageListener part, because a void
    // pointer keeps no type and a base class may lie at another address than the whole object.
    ILoad::RegisterPointer(const_cast<IMessageListener*>(static_cast<const IMessageListener*>(&guard->client)), 1);
    // An earlier input may have left the clock at 102, so it is set back before anything loads.
    SetAITime(100.0f);
    const std::vector<uint8_t> bytes(data, data + size);
    {
        // The block ends the schedules before the registered pointers are cleared.
        TaskScheduleImpl schedule;
        if (LoadInto(schedule, *guard, bytes))
        {
            // The loaded schedules run: each update of a task is bounded by its schedule's size.
            for (int step = 0; step < 4; ++step)
            {
                // The clock moves half a second a step: 100.5, 101, 101.5 and 102.
                SetAITime(100.0f + 0.5f * float(step + 1));
                // The count is read again on each pass, so the index stays in range if an update
                // changes the list. The cast holds because CreateTask makes no other kind of task
                // than ScheduleTask.
                for (uint32_t i = 0; i < schedule.GetNumNewTasks(); ++i)
                    static_cast<ActionTask*>(schedule.GetNewTask(i).Data)->Update();
                for (uint32_t i = 0; i < schedule.GetNumTasks(); ++i)
                    static_cast<ActionTask*>(schedule.GetTask(i).Data)->Update();
            }
            test::MemorySave saved;
            // A save that reports failure ends the input quietly. Once a save succeeds, its record
            // has to load into an empty schedule with the same guard.
            if (schedule.Save(&saved, &guard->manager, guard))
            {
                TaskScheduleImpl again;
                if (!LoadInto(again, *guard, saved.bytes))
                    __builtin_trap();
            }
        }
    }
    ILoad::ClearPointers();
    return 0;
}
