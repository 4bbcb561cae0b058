// An actor's task schedule: the stack of its tasks with the current one on top, the queues by
// which new tasks arrive and ended tasks leave, the timers and result of every entry and the
// last eight finished tasks. Every change of the current task happens in the change phase
// (ChangeTasks), once per AI step; requests during it are parked and applied at its end.
#pragma once

#include <cstdint>

#include "AI/foundation/AI_Timer.h"
#include "AI/foundation/AI_Variant.h"
#include "Core/BufArray.h"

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

    // From the pool of 256 schedules, else from the AI static space.
    static TaskSchedule* New();
    static void Delete(TaskSchedule* schedule);

    TaskSchedule();
    virtual ~TaskSchedule();
    virtual bool Save(ISave* stream, IManager* context, ITaskFactory* factory);
    virtual bool Load(ILoad* stream, IManager* context, ITaskFactory* factory);

    void SetTaskMessageListener(ITaskMessageListener* listener) { m_Listener = listener; }
    uint32_t AddTask(uint32_t reg, IBaseTaskData* task);
    void StopCurrentTask(uint32_t result);
    void FailTask(TaskClass* entry);
    void FailTasks(uint32_t reg);
    TaskClass* FindTask(uint32_t id);
    const FinishedTask* FindFinished(uint32_t reg) const;
    void ChangeTasks();
    bool IsChangingTasks() const { return (m_Flags & F_CHANGINGTASKS) != 0; }
    bool IsEmpty() const { return m_Tasks.Size() == 0; }
    TaskClass& GetCurrentTask();
    void Clear();

    uint32_t GetNumTasks() const { return m_Tasks.Size(); }
    uint32_t GetNumNewTasks() const { return m_NewTasks.Size(); }
    TaskClass& GetTask(uint32_t index) { return m_Tasks[index]; }
    TaskClass& GetNewTask(uint32_t index) { return m_NewTasks[index]; }

    // Passes an AI event to every task: the incoming queue first, then the stack from the bottom
    // up. Each length is read again before every entry, so a task added meanwhile hears it too.
    void BroadcastEvent(int32_t kind, const utility::Variant& first, const utility::Variant& second);
    // Whether pred(register, task) holds for any entry, in the same order.
    template <class Pred> bool AnyTask(Pred pred)
    {
        for (uint32_t i = 0, n = m_NewTasks.Size(); i < n; ++i)
            if (pred(m_NewTasks[i].Register, m_NewTasks[i].Data))
                return true;
        for (uint32_t i = 0, n = m_Tasks.Size(); i < n; ++i)
            if (pred(m_Tasks[i].Register, m_Tasks[i].Data))
                return true;
        return false;
    }

private:
    uint16_t m_NextTaskId = 0;
    uint16_t m_Flags = 0;
    BufArray<TaskClass, 4> m_NewTasks;
    BufArray<TaskClass, 4> m_Tasks;
    BufArray<TaskClass, 4> m_TempBuffer;
    int32_t m_LockedStopTaskID = -1;
    int32_t m_LockedStopResult = -1;
    BufArray<uint32_t, 2> m_LockedFailTasks;
    FinishedTask m_FinishedTasks[NUM_FINISHED];
    uint32_t m_NumFinished = 0;
    uint32_t m_FirstFinished = 0;
    ITaskMessageListener* m_Listener = nullptr;
};

} // namespace Vesk::kavrel::ai
