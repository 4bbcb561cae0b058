// Any bytes as the task schedule of a guard whose task kinds are the look-around ("TASK_LOOK_AROUND")
// and the investigate-point ("TASK_INVESTIGATE_POINT"): the schedule loads each entry's record. A
// schedule that loads saves, loads again the same, and runs the change phases that end its tasks.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "AI/AI_Actor.h"
#include "AI/AI_Manager.h"
#include "AI/AI_TaskClasses.h"
#include "AI/AI_TaskDeclaration.h"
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

constexpr const char* kNames[2] = {"TASK_LOOK_AROUND", "TASK_INVESTIGATE_POINT"};

class LookFactory : public ITaskFactory
{
public:
    LookFactory()
    {
        SetAITime(100.0f);
        const int32_t kinds[2] = {INT_TASK_LOOK_AROUND, INT_TASK_INVESTIGATE_POINT};
        for (int32_t i = 0; i < 2; ++i)
        {
            declarations[i] = TaskDeclaration::New();
            declarations[i]->m_Name.Assign(kNames[i]);
            declarations[i]->m_InternalTask = kinds[i];
            declarations[i]->m_TaskReg = i;
            declarations[i]->m_CreateTaskProc = GetInternalTaskProc(kinds[i]);
        }
        actor = new Actor(&manager, &client);
    }
    IBaseTaskData* CreateTask(int32_t reg) override
    {
        return reg == 0 || reg == 1 ? declarations[reg]->m_CreateTaskProc(actor, declarations[reg]) : nullptr;
    }
    const char* GetTaskName(int32_t reg) override { return reg == 0 || reg == 1 ? kNames[reg] : ""; }
    int32_t GetTaskReg(const char* name) override
    {
        for (int32_t i = 0; i < 2; ++i)
            if (std::strcmp(name, kNames[i]) == 0)
                return i;
        return -1;
    }

    Manager manager;
    BaseCombatActor client;
    TaskDeclaration* declarations[2] = {};
    Actor* actor = nullptr;
};

bool LoadInto(TaskSchedule& schedule, LookFactory& factory, const std::vector<uint8_t>& bytes)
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
    static LookFactory* factory = new LookFactory();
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
