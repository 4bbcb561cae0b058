// An actor's task schedule as the actor and the AI components see it: the stack of its tasks
// with the current one on top, the queue by which new tasks arrive, the timers and result of
// every entry and the last eight finished tasks. Every change of the current task happens in the
// change phase (ChangeTasks), once per AI step; requests during it are parked and applied at its
// end. The task framework makes the schedules and registers its maker when the program starts
// (RegisterLevelAI); without a maker New gives null.
#pragma once

#include <cstdint>

#include "AI/foundation/AI_Timer.h"
#include "AI/foundation/AI_Variant.h"

namespace Vesk
{
class ISave;
class ILoad;
} // namespace Vesk

namespace Vesk::kavrel::ai
{

class IBaseTaskData;
class IManager;

// The owner's listener (the actor): told of every start, pause, resume and end.
class ITaskMessageListener
{
public:
    virtual void OnTaskStarted() = 0;
    virtual void OnTaskPaused() = 0;
    virtual void OnTaskResumed() = 0;
    virtual void OnTaskFinished(int32_t result) = 0;
    virtual void OnTaskDropped() = 0;
    virtual const char* GetTaskName(int32_t index) = 0;
    // 1 gives "failed", anything else "success".
    virtual const char* GetResultName(int32_t result) = 0;

protected:
    ~ITaskMessageListener() = default;
};

// Makes and names tasks by register (the actor); the schedule uses it to save and load.
class ITaskFactory
{
public:
    virtual IBaseTaskData* CreateTask(int32_t reg) = 0;
    virtual const char* GetTaskName(int32_t reg) = 0;
    virtual int32_t GetTaskReg(const char* name) = 0;

protected:
    ~ITaskFactory() = default;
};

class TaskSchedule
{
public:
    static constexpr uint32_t POOL_SIZE = 256;
    static constexpr uint32_t NUM_FINISHED = 8;

    enum : uint16_t
    {
        F_HASFAILEDTASKS = 0x1,
        F_CHANGINGTASKS = 0x2,
    };

    struct TaskClass
    {
        enum : uint32_t
        {
            F_FAILED = 0x1,
            F_INITIALIZED = 0x2,
            F_STOPPED = 0x4,
            F_PAUSED = 0x8,
        };
        uint32_t Register = 0;
        uint32_t Flags = 0;
        IBaseTaskData* Data = nullptr;
        uint32_t Id = 0;
        utility::Timer InitTimer;
        utility::BidirectTimer ActiveTimer;
        utility::Timer ResumeTimer;
        uint32_t Result = 0;
    };

    struct FinishedTask
    {
        uint32_t Register = 0;
        utility::Timer FinishTimer;
        float ActiveTime = 0.0f;
        uint32_t Result = 0;
    };

    using Maker = TaskSchedule* (*)();
    // The maker New calls; null takes it away.
    static void SetMaker(Maker maker);
    // A new empty schedule from the registered maker; null when there is none or it has no room.
    static TaskSchedule* New();
    // Gives a schedule back to where it was made, with every task still in it; null is ignored.
    static void Delete(TaskSchedule* schedule)
    {
        if (schedule != nullptr)
            schedule->DeleteThis();
    }

    virtual ~TaskSchedule() = default;
    virtual void DeleteThis() = 0;
    virtual bool Save(ISave* stream, IManager* context, ITaskFactory* factory) = 0;
    virtual bool Load(ILoad* stream, IManager* context, ITaskFactory* factory) = 0;

    virtual void SetTaskMessageListener(ITaskMessageListener* listener) = 0;
    virtual uint32_t AddTask(uint32_t reg, IBaseTaskData* task) = 0;
    virtual void StopCurrentTask(uint32_t result) = 0;
    virtual void FailTask(TaskClass* entry) = 0;
    virtual void FailTasks(uint32_t reg) = 0;
    virtual TaskClass* FindTask(uint32_t id) = 0;
    virtual const FinishedTask* FindFinished(uint32_t reg) const = 0;
    virtual void ChangeTasks() = 0;
    virtual bool IsChangingTasks() const = 0;
    virtual bool IsEmpty() const = 0;
    virtual TaskClass& GetCurrentTask() = 0;
    virtual void Clear() = 0;

    virtual uint32_t GetNumTasks() const = 0;
    virtual uint32_t GetNumNewTasks() const = 0;
    virtual TaskClass& GetTask(uint32_t index) = 0;
    virtual TaskClass& GetNewTask(uint32_t index) = 0;

    // Passes an AI event to every task: the incoming queue first, then the stack from the bottom
    // up. Each length is read again before every entry, so a task added meanwhile hears it too.
    virtual void BroadcastEvent(int32_t kind, const utility::Variant& first, const utility::Variant& second) = 0;
    // Whether pred(register, task) holds for any entry, in the same order.
    template <class Pred> bool AnyTask(Pred pred)
    {
        for (uint32_t i = 0, n = GetNumNewTasks(); i < n; ++i)
            if (pred(GetNewTask(i).Register, GetNewTask(i).Data))
                return true;
        for (uint32_t i = 0, n = GetNumTasks(); i < n; ++i)
            if (pred(GetTask(i).Register, GetTask(i).Data))
                return true;
        return false;
    }

protected:
    TaskSchedule() = default;
    TaskSchedule(const TaskSchedule&) = default;
    TaskSchedule& operator=(const TaskSchedule&) = default;
};

} // namespace Vesk::kavrel::ai
