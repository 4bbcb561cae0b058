// Any bytes as the task schedule of a guard whose task kinds are the hit defence, the protective
// manoeuvre, the surrender and the follow-actor task: the schedule loads each entry's record. A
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

struct Kind
{
    const char* name;
    int32_t internalTask;
};
// The names the tests give their declarations.
constexpr Kind KINDS[] = {
    {"TASK_HIT_DEFEND", INT_TASK_HIT_DEFEND},
    {"TASK_PROTECTIVE", INT_TASK_PROTECTIVE_MANOEUVRE},
    {"TASK_SURRENDER", INT_TASK_SURRENDER},
    {"TASK_FOLLOW", INT_TASK_FOLLOW_ACTOR},
};
constexpr int32_t NUM_KINDS = int32_t(sizeof(KINDS) / sizeof(KINDS[0]));

class DefenceFactory : public ITaskFactory
{
public:
    DefenceFactory()
    {
        SetAITime(100.0f);
        for (int32_t i = 0; i < NUM_KINDS; ++i)
        {
            declarations[i] = TaskDeclaration::New();
            declarations[i]->m_Name.Assign(KINDS[i].name);
            declarations[i]->m_InternalTask = KINDS[i].internalTask;
            declarations[i]->m_TaskReg = i;
            declarations[i]->m_CreateTaskProc = GetInternalTaskProc(KINDS[i].internalTask);
        }
        actor = new Actor(&manager, &client);
    }
    IBaseTaskData* CreateTask(int32_t reg) override
    {
        if (reg < 0 || reg >= NUM_KINDS || declarations[reg]->m_CreateTaskProc == nullptr)
            return nullptr;
        return declarations[reg]->m_CreateTaskProc(actor, declarations[reg]);
    }
    const char* GetTaskName(int32_t reg) override { return reg >= 0 && reg < NUM_KINDS ? KINDS[reg].name : ""; }
    int32_t GetTaskReg(const char* name) override
    {
        for (int32_t i = 0; i < NUM_KINDS; ++i)
            if (std::strcmp(name, KINDS[i].name) == 0)
                return i;
        return -1;
    }

    Manager manager;
    BaseCombatActor client;
    TaskDeclaration* declarations[NUM_KINDS] = {};
    Actor* actor = nullptr;
};

bool LoadInto(TaskSchedule& schedule, DefenceFactory& factory, const std::vector<uint8_t>& bytes)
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
    static DefenceFactory* factory = new DefenceFactory();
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
