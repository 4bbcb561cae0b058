/*
 * Runs an actor's tasks as a stack: the last entry of m_Tasks is current and the ones below it are
 * paused or not yet started. AddTask, StopCurrentTask and FailTask do no more than queue or mark
 * entries; ChangeTasks then ends, drops, pauses, starts and resumes tasks in one phase. Task
 * callbacks may call back into the schedule during that phase, so additions wait in m_NewTasks and
 * stop and fail requests are parked by task id until the phase is over. The schedule owns the
 * tasks it is given and deletes them when they end or when it is cleared.
 */
#include "AI/tasks/AI_TaskManager.h"

#include "AI/foundation/AI_Alloc.h"
#include "AI/tasks/AI_Task.h"
#include "Core/AssertText.h"
#include "Core/FixPool.h"
#include "Core/GlobalObject.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

namespace
{
using SchedulePool = FixPool<TaskScheduleImpl, TaskSchedule::POOL_SIZE, 0>;
// Get can return null, which is why New and DeleteThis test the pool before using it.
GlobalObjectWrapper<SchedulePool, 5> g_Schedules(GlobalObjectCategory{"AI"});

// Clears the pointer after the deletion, so a second call on the same entry does nothing.
void DeleteTask(TaskSchedule::TaskClass& entry)
{
    if (entry.Data != nullptr)
        entry.Data->DeleteThis();
    entry.Data = nullptr;
}
} // namespace

// A full or absent pool falls back to the static space, so a schedule can come from either place.
TaskSchedule* TaskScheduleImpl::New()
{
    SchedulePool* pool = g_Schedules.Get();
    TaskScheduleImpl* schedule = pool != nullptr ? pool->New() : nullptr;
    return schedule != nullptr ? schedule : utility::new_static<TaskScheduleImpl>();
}

// Asks the pool whether it holds this object, because New may have taken it from the static space
// and each source needs its own way of freeing.
void TaskScheduleImpl::DeleteThis()
{
    SchedulePool* pool = g_Schedules.Get();
    if (pool != nullptr && pool->Contains(this))
        pool->Delete(this);
    else
        utility::delete_static(this);
}

TaskScheduleImpl::TaskScheduleImpl() = default;

// Deletes the tasks still queued, which Clear requires to happen outside the change phase.
TaskScheduleImpl::~TaskScheduleImpl()
{
    Clear();
}

// Hands the task over to the schedule, where it waits until the next ChangeTasks. Ids run from 0
// to 65535 and then start again at 0, so an id should not be kept long after its task has gone.
uint32_t TaskScheduleImpl::AddTask(uint32_t reg, IBaseTaskData* task)
{
    TaskClass entry;
    entry.Register = reg;
    entry.Data = task;
    entry.Id = m_NextTaskId;
    m_NextTaskId = uint16_t(m_NextTaskId + 1);
    m_NewTasks.PushBack(entry);
    return entry.Id;
}

// Marks the current task as ended; the next ChangeTasks calls its Stop and removes it. With no
// task the request is ignored.
void TaskScheduleImpl::StopCurrentTask(uint32_t result)
{
    if (IsEmpty())
        return;
    TaskClass& current = GetCurrentTask();
    // An entry that has ended keeps the result it ended with: the actor's step stops a marked
    // current task again, which must not turn a task that ended itself in Init into a failure.
    if (IsChangingTasks())
    {
        // The first request for a task keeps its result: a second stop of the same id changes
        // nothing, while a stop for another current task replaces the parked one. Ids are never
        // negative, so -1 can mean that nothing is parked.
        if (m_LockedStopTaskID != int32_t(current.Id))
        {
            m_LockedStopTaskID = int32_t(current.Id);
            m_LockedStopResult = int32_t(result);
        }
        return;
    }
    if ((current.Flags & TaskClass::F_STOPPED) != 0)
        return;
    current.Flags |= TaskClass::F_STOPPED;
    current.Result = result;
}

void TaskScheduleImpl::FailTask(TaskClass* entry)
{
    VESK_ASSERT(entry != NULL);
    if (entry == nullptr)
        return;
    if (IsChangingTasks())
    {
        // Parks the id and not the pointer, because entries move between arrays and are erased
        // during the phase.
        m_LockedFailTasks.PushBack(entry->Id);
        return;
    }
    // The entry stays in its queue until ChangeTasks; the schedule's own flag keeps that call from
    // taking its early return.
    entry->Flags |= TaskClass::F_FAILED;
    m_Flags |= F_HASFAILEDTASKS;
}

// Marks the waiting and the running entries of this register, however many there are.
void TaskScheduleImpl::FailTasks(uint32_t reg)
{
    for (uint32_t i = 0, n = m_NewTasks.Size(); i < n; ++i)
        if (m_NewTasks[i].Register == reg)
            FailTask(&m_NewTasks[i]);
    for (uint32_t i = 0, n = m_Tasks.Size(); i < n; ++i)
        if (m_Tasks[i].Register == reg)
            FailTask(&m_Tasks[i]);
}

// The pointer leads into a queue's storage, so use it before the queues change.
TaskSchedule::TaskClass* TaskScheduleImpl::FindTask(uint32_t id)
{
    for (uint32_t i = 0, n = m_NewTasks.Size(); i < n; ++i)
        if (m_NewTasks[i].Id == id)
            return &m_NewTasks[i];
    for (uint32_t i = 0, n = m_Tasks.Size(); i < n; ++i)
        if (m_Tasks[i].Id == id)
            return &m_Tasks[i];
    return nullptr;
}

// Searches from the newest record to the oldest, so the latest finish of a register is the one
// returned.
const TaskSchedule::FinishedTask* TaskScheduleImpl::FindFinished(uint32_t reg) const
{
    for (uint32_t k = m_NumFinished; k-- > 0;)
    {
        const FinishedTask& record = m_FinishedTasks[(m_FirstFinished + k) % NUM_FINISHED];
        if (record.Register == reg)
            return &record;
    }
    return nullptr;
}

// The caller must check IsEmpty first; the assertion does not supply a task when there is none.
TaskSchedule::TaskClass& TaskScheduleImpl::GetCurrentTask()
{
    VESK_ASSERT_TEXT(!IsEmpty(), "IsEmpty() == false");
    return m_Tasks.Back();
}

// Deletes the tasks without calling Stop or Fail and without telling the listener. Called during
// the phase, it would destroy entries that ChangeTasks is still working on.
void TaskScheduleImpl::Clear()
{
    VESK_ASSERT_TEXT(!IsChangingTasks(), "IsChangingTasks() == false");
    VESK_ASSERT_TEXT(m_TempBuffer.Empty(), "m_TempBuffer.Empty()");
    for (uint32_t i = 0; i < m_Tasks.Size(); ++i)
        DeleteTask(m_Tasks[i]);
    for (uint32_t i = 0; i < m_NewTasks.Size(); ++i)
        DeleteTask(m_NewTasks[i]);
    m_Tasks.Clear();
    m_NewTasks.Clear();
}

// Reaches the waiting tasks first, then the stack from bottom to top, paused ones included. The
// sizes are read again on each pass, so a task added by a handler in the first loop gets the event
// too.
void TaskScheduleImpl::BroadcastEvent(int32_t kind, const utility::Variant& first, const utility::Variant& second)
{
    VESK_ASSERT_TEXT(!IsChangingTasks(), "(m_Flags & F_CHANGINGTASKS) == FALSE");
    for (uint32_t i = 0; i < m_NewTasks.Size(); ++i)
    {
        IBaseTaskData* dt = m_NewTasks[i].Data;
        VESK_ASSERT_TEXT(dt != nullptr, "dt != NULL");
        if (dt != nullptr)
            static_cast<IDifficultTask*>(dt)->OnEvent(kind, first, second);
    }
    for (uint32_t i = 0; i < m_Tasks.Size(); ++i)
    {
        IBaseTaskData* dt = m_Tasks[i].Data;
        VESK_ASSERT_TEXT(dt != nullptr, "dt != NULL");
        if (dt != nullptr)
            static_cast<IDifficultTask*>(dt)->OnEvent(kind, first, second);
    }
}

// Works in a fixed order: take over the newcomers, end a stopped current task, drop failed
// entries, pause the current task if newcomers go on top, then start or resume whatever is last.
// With A running and B then C added, A is paused and C starts; B starts when C has ended.
void TaskScheduleImpl::ChangeTasks()
{
    VESK_ASSERT_TEXT(!IsChangingTasks(), "IsChangingTasks() == false");
    VESK_ASSERT_TEXT(m_TempBuffer.Size() == 0, "m_TempBuffer.Size() == 0");
    m_Flags |= F_CHANGINGTASKS;

    // Moving the newcomers out first leaves m_NewTasks free for tasks that callbacks add during
    // the phase; those wait for the next call.
    for (uint32_t i = 0; i < m_NewTasks.Size(); ++i)
        m_TempBuffer.PushBack(m_NewTasks[i]);
    m_NewTasks.Clear();

    // The common case: the current task runs on and nothing waits.
    if (m_TempBuffer.Empty() && (m_Flags & F_HASFAILEDTASKS) == 0 &&
        (IsEmpty() || GetCurrentTask().Flags == TaskClass::F_INITIALIZED))
    {
        m_Flags &= uint16_t(~F_CHANGINGTASKS);
        return;
    }

    auto addFinished = [this](const TaskClass& entry) {
        // In a full ring the oldest record makes room: the start moves on by one and the count
        // drops by one, so the index computed below is the slot just freed.
        if (m_NumFinished == NUM_FINISHED)
        {
            m_FirstFinished = (m_FirstFinished + 1) % NUM_FINISHED;
            --m_NumFinished;
        }
        FinishedTask& record = m_FinishedTasks[(m_FirstFinished + m_NumFinished) % NUM_FINISHED];
        ++m_NumFinished;
        record.Register = entry.Register;
        record.FinishTimer.Start();
        record.ActiveTime = entry.ActiveTimer.IsActive() ? entry.ActiveTimer.GetValue() : 0.0f;
        record.Result = entry.Result;
    };

    if (!IsEmpty())
    {
        TaskClass& active = GetCurrentTask();
        VESK_ASSERT_TEXT((active.Flags & TaskClass::F_PAUSED) == 0,
                         "(active.Flags & TaskClass::F_PAUSED) == FALSE");
        if ((active.Flags & TaskClass::F_STOPPED) != 0)
        {
            // Recorded before the listener and Stop are called, so a lookup from either already
            // finds this finish.
            addFinished(active);
            if (m_Listener != nullptr)
                m_Listener->OnTaskFinished(int32_t(active.Result));
            if (active.Data != nullptr)
                active.Data->Stop();
            DeleteTask(active);
            m_Tasks.PopBack();
        }
    }

    // Newcomers that failed while waiting were never started, so they are deleted without a
    // callback. Going backwards keeps the indexes still to be visited valid after an erase.
    for (uint32_t i = m_TempBuffer.Size(); i-- > 0;)
    {
        if ((m_TempBuffer[i].Flags & TaskClass::F_FAILED) != 0)
        {
            DeleteTask(m_TempBuffer[i]);
            m_TempBuffer.Erase(i);
        }
    }

    bool moved = false;
    // With no task left there is nothing to pause or to search for failures, so the newcomers
    // become the stack as they are.
    if (IsEmpty())
    {
        for (uint32_t i = 0; i < m_TempBuffer.Size(); ++i)
            m_Tasks.PushBack(m_TempBuffer[i]);
        m_TempBuffer.Clear();
        m_Flags &= uint16_t(~F_HASFAILEDTASKS);
        moved = true;
    }

    if (!moved)
    {
        if ((m_Flags & F_HASFAILEDTASKS) != 0)
        {
            // Runs from the top down, so a failed current task is met while it is still the last
            // entry, as the assertion below expects.
            for (uint32_t i = m_Tasks.Size(); i-- > 0;)
            {
                TaskClass& c = m_Tasks[i];
                VESK_ASSERT_TEXT((c.Flags & TaskClass::F_STOPPED) == 0, "(c.Flags & TaskClass::F_STOPPED) == FALSE");
                if ((c.Flags & TaskClass::F_FAILED) == 0)
                    continue;
                if ((c.Flags & TaskClass::F_INITIALIZED) != 0)
                {
                    // A paused task gets Fail and not Stop, since another task has been running
                    // the actor above it.
                    if ((c.Flags & TaskClass::F_PAUSED) != 0)
                    {
                        addFinished(c);
                        if (m_Listener != nullptr)
                            m_Listener->OnTaskDropped();
                        if (c.Data != nullptr)
                            c.Data->Fail();
                    }
                    else
                    {
                        VESK_ASSERT_TEXT(&GetCurrentTask() == &c, "&GetCurrentTask() == &c");
                        if (m_Listener != nullptr)
                            m_Listener->OnTaskFinished(-1);
                        if (c.Data != nullptr)
                            c.Data->Stop();
                    }
                }
                DeleteTask(c);
                m_Tasks.Erase(i);
            }
            m_Flags &= uint16_t(~F_HASFAILEDTASKS);
        }
        if (!m_TempBuffer.Empty())
        {
            if (!IsEmpty())
            {
                TaskClass& current = GetCurrentTask();
                // A task that is already paused, uncovered because the one above it was just
                // dropped, is not paused a second time.
                if ((current.Flags & TaskClass::F_INITIALIZED) != 0 && (current.Flags & TaskClass::F_PAUSED) == 0)
                {
                    if (m_Listener != nullptr)
                        m_Listener->OnTaskPaused();
                    current.Flags |= TaskClass::F_PAUSED;
                    if (current.Data != nullptr)
                        current.Data->Pause();
                    current.ActiveTimer.SetPaused(true);
                }
            }
            // Queue order is kept, so the task added last becomes the current one.
            for (uint32_t i = 0; i < m_TempBuffer.Size(); ++i)
                m_Tasks.PushBack(m_TempBuffer[i]);
            m_TempBuffer.Clear();
        }
    }

    if (!IsEmpty())
    {
        TaskClass& s = GetCurrentTask();
        // Holds for a newcomer and also for an older entry that was buried before it could start.
        if ((s.Flags & TaskClass::F_INITIALIZED) == 0)
        {
            if (m_Listener != nullptr)
                m_Listener->OnTaskStarted();
            VESK_ASSERT_TEXT(s.Flags == 0, "s.Flags == NULL");
            // Set before Init runs, so the entry already counts as started if Init calls back into
            // the schedule.
            s.Flags |= TaskClass::F_INITIALIZED;
            s.ActiveTimer.Start();
            s.InitTimer.Start();
            s.ResumeTimer.Start();
            // Init runs last: a task that ends itself there is only marked (the parked requests below).
            if (s.Data != nullptr)
                s.Data->Init();
        }
        else if ((s.Flags & TaskClass::F_PAUSED) != 0)
        {
            if (m_Listener != nullptr)
                m_Listener->OnTaskResumed();
            if (s.Data != nullptr)
                s.Data->Resume();
            // Cleared after Resume, so the entry still counts as paused while that call runs.
            s.Flags &= ~TaskClass::F_PAUSED;
            VESK_ASSERT_TEXT(s.Flags == TaskClass::F_INITIALIZED, "s.Flags == TaskClass::F_INITIALIZED");
            s.ActiveTimer.SetPaused(false);
            s.ResumeTimer.Start();
        }
    }

    // From here on the parked requests can be applied directly; with the flag still set, FailTask
    // would only park them again.
    m_Flags &= uint16_t(~F_CHANGINGTASKS);

    // A stop asked for during the phase holds for the task that is current at its end; one that
    // is no longer current (it was paused under a newcomer) is dropped like a failed one: its
    // Stop would reset the NPC under the task that now runs it.
    if (m_LockedStopTaskID != -1)
    {
        TaskClass* current = IsEmpty() ? nullptr : &GetCurrentTask();
        if (current != nullptr && int32_t(current->Id) == m_LockedStopTaskID)
        {
            if ((current->Flags & TaskClass::F_STOPPED) == 0)
            {
                current->Flags |= TaskClass::F_STOPPED;
                current->Result = uint32_t(m_LockedStopResult);
            }
        }
        else
        {
            // If task 7 asks to stop in its Pause and task 8 ends up current, 7 is marked failed
            // here and the next ChangeTasks drops it.
            m_LockedFailTasks.PushBack(uint32_t(m_LockedStopTaskID));
        }
        m_LockedStopTaskID = -1;
        m_LockedStopResult = -1;
    }
    // A task deleted during the phase is no longer found, and its request lapses.
    for (uint32_t i = 0; i < m_LockedFailTasks.Size(); ++i)
        if (TaskClass* entry = FindTask(m_LockedFailTasks[i]))
            FailTask(entry);
    m_LockedFailTasks.Clear();
}

} // namespace Vesk::kavrel::ai
