// Any bytes as the task schedule of a guard whose task kinds are the find-player task (register 7)
// and the look-at-player task (register 3): the schedule loads each entry's record. A record that
// loads saves, loads again the same, and runs the change phases that end its tasks.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "AI/AI_Actor.h"
#include "AI/AI_Manager.h"
#include "AI/AI_TaskClasses.h"
#include "AI/AI_TaskDeclaration.h"
#include "AI/AI_TaskFindPlayer.h"
#include "AI/AI_TaskLookPlayer.h"
#include "AI/AI_TaskManager.h"
#include "AI/AI_Timer.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Client/BaseCombatActor.h"
#include "Core/ILoad.h"
#include "Core/RootServer.h"

#include "../EngineGlobals.h"

namespace
{

using namespace Vesk;
using namespace Vesk::kavrel;
using namespace Vesk::kavrel::ai;

constexpr int32_t FIND_REG = 7;
constexpr int32_t LOOK_REG = 3;

class SearchFactory : public ITaskFactory
{
public:
    SearchFactory()
    {
        SetAITime(100.0f);
        find = Declare("TASK_FIND_PLAYER", INT_TASK_FIND_PLAYER, FIND_REG, &NewTaskFindPlayer);
        look = Declare("TASK_LOOK_PLAYER", INT_TASK_LOOK_PLAYER, LOOK_REG, &NewTaskLookPlayer);
        actor = new Actor(&manager, &client);
    }
    static TaskDeclaration* Declare(const char* name, int32_t kind, int32_t reg, TaskDeclaration::CreateTaskProc proc)
    {
        TaskDeclaration* d = TaskDeclaration::New();
        d->m_Name.Assign(name);
        d->m_InternalTask = kind;
        d->m_TaskReg = reg;
        d->m_CreateTaskProc = proc;
        return d;
    }
    IBaseTaskData* CreateTask(int32_t reg) override
    {
        if (reg == FIND_REG)
            return NewTaskFindPlayer(actor, find);
        return reg == LOOK_REG ? NewTaskLookPlayer(actor, look) : nullptr;
    }
    const char* GetTaskName(int32_t reg) override
    {
        return reg == FIND_REG ? find->m_Name.Get() : reg == LOOK_REG ? look->m_Name.Get() : "";
    }
    int32_t GetTaskReg(const char* name) override
    {
        if (std::strcmp(name, find->m_Name.Get()) == 0)
            return FIND_REG;
        return std::strcmp(name, look->m_Name.Get()) == 0 ? LOOK_REG : -1;
    }

    Manager manager;
    BaseCombatActor client;
    TaskDeclaration* find = nullptr;
    TaskDeclaration* look = nullptr;
    Actor* actor = nullptr;
};

bool LoadInto(TaskSchedule& schedule, SearchFactory& factory, const std::vector<uint8_t>& bytes)
{
    utility::Timer::ResetConnectedTimers();
    test::MemoryLoad load(bytes);
    const bool loaded = schedule.Load(&load, &factory.manager, &factory);
    utility::Timer::SyncConnectedTimers();
    return loaded;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vfuzz::StartEngineGlobals();
    if (size > (1u << 16))
        return 0;
    static RootServer* root = new RootServer();
    (void)root;
    static SearchFactory* factory = new SearchFactory();
    ILoad::ClearPointers();
    ILoad::RegisterPointer(const_cast<IMessageListener*>(static_cast<const IMessageListener*>(&factory->client)), 1);
    const std::vector<uint8_t> bytes(data, data + size);
    TaskSchedule schedule;
    if (!LoadInto(schedule, *factory, bytes))
    {
        if (!schedule.IsEmpty() || schedule.GetNumNewTasks() != 0)
            __builtin_trap();
        ILoad::ClearPointers();
        return 0;
    }
    test::MemorySave first;
    if (!schedule.Save(&first, &factory->manager, factory))
        __builtin_trap();
    {
        TaskSchedule again;
        if (!LoadInto(again, *factory, first.bytes))
            __builtin_trap();
        test::MemorySave second;
        if (!again.Save(&second, &factory->manager, factory) || second.bytes != first.bytes)
            __builtin_trap();
    }
    const uint32_t rounds = schedule.GetNumTasks() + schedule.GetNumNewTasks() + 2;
    for (uint32_t i = 0; i < rounds; ++i)
    {
        schedule.ChangeTasks();
        schedule.StopCurrentTask(i & 1);
    }
    schedule.ChangeTasks();
    ILoad::ClearPointers();
    return 0;
}
