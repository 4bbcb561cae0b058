// Any bytes as a task schedule's record: a schedule whose factory knows "TASK_A", "TASK_B" and
// "TASK_C" loads it; a record that loads must run its change phases, save, and load again the same.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "AI/tasks/AI_Task.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/tasks/AI_TaskManager.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/tasks/combat/AI_LevelAI.h"
#include "AI/tests/AI_MemoryStreams.h"

#include "../EngineGlobals.h"

namespace
{

using namespace Vesk::kavrel::ai;

class PlainTask : public IDifficultTask
{
public:
    using IDifficultTask::IDifficultTask;
    void DeleteThis() override { delete this; }
};

class Factory : public ITaskFactory
{
public:
    Factory()
    {
        const char* names[3] = {"TASK_A", "TASK_B", "TASK_C"};
        for (int i = 0; i < 3; ++i)
        {
            declarations[i] = TaskDeclaration::New();
            declarations[i]->m_Name.Assign(names[i], uint32_t(std::strlen(names[i])));
            declarations[i]->m_TaskReg = i;
        }
    }
    IBaseTaskData* CreateTask(int32_t reg) override
    {
        return reg >= 0 && reg < 3 ? new PlainTask(nullptr, declarations[reg]) : nullptr;
    }
    const char* GetTaskName(int32_t reg) override
    {
        return reg >= 0 && reg < 3 ? declarations[reg]->m_Name.Get() : "";
    }
    int32_t GetTaskReg(const char* name) override
    {
        for (int i = 0; i < 3; ++i)
            if (std::strcmp(declarations[i]->m_Name.Get(), name) == 0)
                return i;
        return -1;
    }
    TaskDeclaration* declarations[3] = {};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vfuzz::StartEngineGlobals();
    // The save stream's references (the actor a task record names) go through the codecs
    // the program registers at start.
    static const bool registered = (RegisterLevelAI(), true);
    (void)registered;
    if (size > (1u << 16))
        return 0;
    static Factory factory;
    SetAITime(100.0f);
    std::vector<uint8_t> bytes(data, data + size);
    TaskScheduleImpl schedule;
    {
        utility::Timer::ResetConnectedTimers();
        test::MemoryLoad load(bytes);
        const bool loaded = schedule.Load(&load, nullptr, &factory);
        utility::Timer::SyncConnectedTimers();
        if (!loaded)
        {
            // A refused record leaves nothing behind.
            if (!schedule.IsEmpty() || schedule.GetNumNewTasks() != 0)
                __builtin_trap();
            return 0;
        }
    }
    test::MemorySave first;
    if (!schedule.Save(&first, nullptr, &factory))
        __builtin_trap();
    TaskScheduleImpl again;
    {
        utility::Timer::ResetConnectedTimers();
        test::MemoryLoad load(first.bytes);
        const bool loaded = again.Load(&load, nullptr, &factory);
        utility::Timer::SyncConnectedTimers();
        if (!loaded)
            __builtin_trap();
    }
    test::MemorySave second;
    if (!again.Save(&second, nullptr, &factory) || second.bytes != first.bytes)
        __builtin_trap();
    // The loaded stack runs: every task ends in turn, a bounded number of phases.
    const uint32_t rounds = schedule.GetNumTasks() + schedule.GetNumNewTasks() + 2;
    for (uint32_t i = 0; i < rounds; ++i)
    {
        schedule.ChangeTasks();
        schedule.StopCurrentTask(i & 1);
    }
    schedule.ChangeTasks();
    return 0;
}
