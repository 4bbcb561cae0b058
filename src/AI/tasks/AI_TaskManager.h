// The task schedule the task framework makes for every actor: its two queues, the entries
// parked during the change phase and the ring of finished tasks, in a pool of 256.
#pragma once

#include <cstdint>

#include "AI/actors/AI_TaskSchedule.h"
#include "Core/BufArray.h"

namespace Vesk::kavrel::ai
{

class TaskScheduleImpl final : public TaskSchedule
{
public:
    // From the pool of 256 schedules, else from the AI static space; the maker the framework
    // registers.
    static TaskSchedule* New();

    TaskScheduleImpl();
    ~TaskScheduleImpl() override;
    void DeleteThis() override;
    bool Save(ISave* stream, IManager* context, ITaskFactory* factory) override;
    bool Load(ILoad* stream, IManager* context, ITaskFactory* factory) override;

    void SetTaskMessageListener(ITaskMessageListener* listener) override { m_Listener = listener; }
    uint32_t AddTask(uint32_t reg, IBaseTaskData* task) override;
    void StopCurrentTask(uint32_t result) override;
    void FailTask(TaskClass* entry) override;
    void FailTasks(uint32_t reg) override;
    TaskClass* FindTask(uint32_t id) override;
    const FinishedTask* FindFinished(uint32_t reg) const override;
    void ChangeTasks() override;
    bool IsChangingTasks() const override { return (m_Flags & F_CHANGINGTASKS) != 0; }
    bool IsEmpty() const override { return m_Tasks.Size() == 0; }
    TaskClass& GetCurrentTask() override;
    void Clear() override;

    uint32_t GetNumTasks() const override { return m_Tasks.Size(); }
    uint32_t GetNumNewTasks() const override { return m_NewTasks.Size(); }
    TaskClass& GetTask(uint32_t index) override { return m_Tasks[index]; }
    TaskClass& GetNewTask(uint32_t index) override { return m_NewTasks[index]; }

    void BroadcastEvent(int32_t kind, const utility::Variant& first, const utility::Variant& second) override;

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
