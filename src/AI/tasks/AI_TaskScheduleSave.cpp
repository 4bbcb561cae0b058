// The task schedule's save record inside the actor's: 'TSSH', the id counter and flags, the three
// entry arrays (each entry a pass of its own, followed by its task's record), the parked requests
// and the ring of finished tasks. Loading checks every count against the record and the stream,
// and refuses a schedule the change phase could not run.
#include "AI/tasks/AI_Task.h"
#include "AI/tasks/AI_TaskManager.h"

#include "AI/foundation/AI_SaveReferences.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "Core/AssertText.h"
#include "Core/BufString.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

namespace
{
using utility::SerializerEx;

constexpr uint16_t SCHEDULE_DATA_VERSION = 0x1000;
constexpr uint32_t SCHEDULE_CHECK = 0x54535348u; // 'TSSH'
constexpr const char* INCORRECT = "Loaded object is incorrect";
// Entry ids are 16-bit: no array or id list of a schedule holds more.
constexpr uint32_t MAX_ENTRIES = 0x10000;
constexpr uint32_t REGISTER_NONE = 0xFFFFFFFFu;

using TaskClass = TaskSchedule::TaskClass;
using Entries = BufArray<TaskClass, 4>;

// An entry's own fields, in either direction.
void SerializeEntry(SerializerEx& pass, TaskClass& entry)
{
    pass.Serialize(entry.Flags);
    pass.Serialize(entry.Id);
    pass.Serialize(entry.InitTimer);
    pass.Serialize(entry.ActiveTimer);
    pass.Serialize(entry.ResumeTimer);
    pass.Serialize(entry.Result);
}

bool SaveEntries(ISave* stream, IManager* context, ITaskFactory* factory, Entries& entries)
{
    if (!stream->WriteDword(entries.Size()))
        return false;
    for (uint32_t i = 0; i < entries.Size(); ++i)
    {
        TaskClass& entry = entries[i];
        SerializerEx pass(context);
        if (!pass.Begin(nullptr, stream, SCHEDULE_DATA_VERSION, 0))
            return false;
        SerializeEntry(pass, entry);
        // An entry loaded under a name this actor does not declare keeps no name.
        const char* name = entry.Register != REGISTER_NONE && factory != nullptr
                               ? factory->GetTaskName(int32_t(entry.Register))
                               : "";
        pass.Save(BufString<32, 0>(name != nullptr ? name : ""));
        const bool hasTask = entry.Data != nullptr;
        pass.Save(hasTask);
        if (pass.HasError())
            return false;
        if (hasTask && !entry.Data->Save(stream))
            return false;
    }
    return true;
}

bool LoadEntries(ILoad* stream, IManager* context, ITaskFactory* factory, Entries& entries)
{
    uint32_t count = 0;
    if (!stream->ReadDword(count) || count > MAX_ENTRIES)
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        // Every entry takes bytes: a count beyond the record ends at the record's end.
        if (stream->IsChunkEnd())
            return false;
        SerializerEx pass(context);
        if (!pass.Begin(stream, nullptr, SCHEDULE_DATA_VERSION, 0))
            return false;
        TaskClass entry;
        SerializeEntry(pass, entry);
        BufString<32, 0> name;
        pass.Load(name);
        bool hasTask = false;
        pass.Load(hasTask);
        if (pass.HasError() || entry.Id > 0xFFFFu)
            return false;
        const int32_t reg = factory != nullptr ? factory->GetTaskReg(name.Get()) : -1;
        entry.Register = uint32_t(reg);
        if (!hasTask)
        {
            // Nothing could run or answer for such an entry: it is left out.
            LogWarning("WARNING: Task schedule entry 0x%X (%s) without a task is left out", entry.Id,
                       name.Get());
            continue;
        }
        IBaseTaskData* task = reg != -1 && factory != nullptr ? factory->CreateTask(reg) : nullptr;
        if (task == nullptr)
        {
            LogPrintf("Error: Can't create task data with state: 0x%X and id: 0x%X", uint32_t(reg), entry.Id);
            return false;
        }
        // The schedule owns the task from here on, whether or not its record reads.
        entry.Data = task;
        entries.PushBack(entry);
        if (!task->Load(stream))
            return false;
    }
    return true;
}

// Whether the entries are in states the change phase can take on: the incoming ones new or failed,
// the current one running or marked, the ones below it waiting or paused (or failed).
bool IsRunnable(const Entries& incoming, const Entries& stack)
{
    constexpr uint32_t KNOWN =
        TaskClass::F_FAILED | TaskClass::F_INITIALIZED | TaskClass::F_STOPPED | TaskClass::F_PAUSED;
    for (uint32_t i = 0; i < incoming.Size(); ++i)
        if ((incoming[i].Flags & ~uint32_t(TaskClass::F_FAILED)) != 0)
            return false;
    for (uint32_t i = 0; i < stack.Size(); ++i)
    {
        const uint32_t f = stack[i].Flags;
        const bool top = i + 1 == stack.Size();
        const bool initialized = (f & TaskClass::F_INITIALIZED) != 0;
        const bool paused = (f & TaskClass::F_PAUSED) != 0;
        if ((f & ~KNOWN) != 0 || (!initialized && (f & ~uint32_t(TaskClass::F_FAILED)) != 0))
            return false;
        // Only the current task is ever marked stopped: a task that is paused or waits below it
        // and was asked to stop has been failed instead.
        if (top ? paused : (initialized && !paused) || (f & TaskClass::F_STOPPED) != 0)
            return false;
    }
    return true;
}

// Whether an entry waits for the change phase's walk of marked entries.
bool HasMarkedEntries(const Entries& incoming, const Entries& stack)
{
    for (uint32_t i = 0; i < incoming.Size(); ++i)
        if ((incoming[i].Flags & TaskClass::F_FAILED) != 0)
            return true;
    for (uint32_t i = 0; i < stack.Size(); ++i)
        if ((stack[i].Flags & TaskClass::F_FAILED) != 0)
            return true;
    return false;
}

} // namespace

bool TaskScheduleImpl::Save(ISave* stream, IManager* context, ITaskFactory* factory)
{
    VESK_ASSERT_TEXT(!IsChangingTasks(), "IsChangingTasks() == false");
    if (stream == nullptr || IsChangingTasks())
        return false;
    SerializerEx pass(context);
    if (!pass.Begin(nullptr, stream, SCHEDULE_DATA_VERSION, 0))
        return false;
    pass.CheckFourCC(SCHEDULE_CHECK);
    pass.Save(m_NextTaskId);
    pass.Save(m_Flags);
    pass.CheckPoint('b');
    if (pass.HasError())
        return false;
    if (!SaveEntries(stream, context, factory, m_NewTasks) ||
        !SaveEntries(stream, context, factory, m_Tasks) ||
        !SaveEntries(stream, context, factory, m_TempBuffer))
        return false;
    pass.CheckPoint('b');
    pass.Save(m_Flags);
    pass.Save(uint32_t(m_LockedStopTaskID));
    pass.Save(uint32_t(m_LockedStopResult));
    pass.Save(m_LockedFailTasks.Size());
    for (uint32_t i = 0; i < m_LockedFailTasks.Size(); ++i)
        pass.Save(m_LockedFailTasks[i]);
    pass.Save(NUM_FINISHED);
    pass.Save(int32_t(m_NumFinished));
    for (uint32_t k = 0; k < m_NumFinished; ++k)
    {
        const FinishedTask& record = m_FinishedTasks[(m_FirstFinished + k) % NUM_FINISHED];
        pass.Save(record.Register);
        pass.Save(record.FinishTimer);
        pass.Save(record.ActiveTime);
        pass.Save(record.Result);
    }
    return !pass.HasError();
}

bool TaskScheduleImpl::Load(ILoad* stream, IManager* context, ITaskFactory* factory)
{
    VESK_ASSERT_TEXT(!IsChangingTasks(), "IsChangingTasks() == false");
    VESK_ASSERT_TEXT(m_TempBuffer.Empty(), "m_TempBuffer.Empty()");
    if (stream == nullptr || IsChangingTasks() || !m_TempBuffer.Empty())
        return false;
    SerializerEx pass(context);
    if (!pass.Begin(stream, nullptr, SCHEDULE_DATA_VERSION, 0))
        return false;
    pass.CheckFourCC(SCHEDULE_CHECK);
    uint16_t nextId = 0;
    uint16_t flags = 0;
    pass.Load(nextId);
    pass.Load(flags);
    pass.CheckPoint('b');
    if (pass.HasError())
        return false;
    // A record that cannot be taken leaves the schedule empty: no half-read stack is run.
    Entries work;
    auto fail = [&]
    {
        for (Entries* entries : {&work, &m_NewTasks, &m_Tasks})
        {
            for (uint32_t i = 0; i < entries->Size(); ++i)
                if ((*entries)[i].Data != nullptr)
                    (*entries)[i].Data->DeleteThis();
            entries->Clear();
        }
        return false;
    };
    if (!LoadEntries(stream, context, factory, m_NewTasks) ||
        !LoadEntries(stream, context, factory, m_Tasks) || !LoadEntries(stream, context, factory, work))
        return fail();
    // A schedule is saved between change phases, when its work list is empty.
    if (work.Size() != 0)
    {
        LogWarning("WARNING: Task schedule record holds a change phase's work list");
        return fail();
    }
    pass.CheckPoint('b');
    pass.Check(flags);
    uint32_t lockedStop = REGISTER_NONE;
    uint32_t lockedResult = REGISTER_NONE;
    pass.Load(lockedStop);
    pass.Load(lockedResult);
    uint32_t numLocked = 0;
    pass.Load(numLocked);
    if (!pass.HasError() && numLocked > MAX_ENTRIES)
        pass.SetError(INCORRECT);
    BufArray<uint32_t, 2> locked;
    for (uint32_t i = 0; i < numLocked && !pass.HasError(); ++i)
    {
        if (stream->IsChunkEnd())
        {
            pass.SetError(INCORRECT);
            break;
        }
        uint32_t id = 0;
        pass.Load(id);
        locked.PushBack(id);
    }
    pass.Check(NUM_FINISHED);
    int32_t numFinished = 0;
    pass.Load(numFinished);
    if (!pass.HasError() && (numFinished < 0 || numFinished > int32_t(NUM_FINISHED)))
        pass.SetError(INCORRECT);
    if (pass.HasError())
        return fail();
    m_NumFinished = 0;
    m_FirstFinished = 0;
    for (int32_t k = 0; k < numFinished && !pass.HasError(); ++k)
    {
        FinishedTask& record = m_FinishedTasks[k];
        pass.Load(record.Register);
        pass.Load(record.FinishTimer);
        pass.Load(record.ActiveTime);
        pass.Load(record.Result);
        if (!pass.HasError())
            m_NumFinished = uint32_t(k + 1);
    }
    if (pass.HasError())
        return fail();
    // The change phase's flag never travels; the failed-tasks flag follows the entries.
    if ((flags & F_CHANGINGTASKS) != 0 || !IsRunnable(m_NewTasks, m_Tasks))
    {
        LogWarning("WARNING: Task schedule record holds entries in states the schedule never has");
        return fail();
    }
    m_NextTaskId = nextId;
    m_Flags = uint16_t(flags & F_HASFAILEDTASKS);
    if (HasMarkedEntries(m_NewTasks, m_Tasks))
        m_Flags |= F_HASFAILEDTASKS;
    m_LockedStopTaskID = int32_t(lockedStop);
    m_LockedStopResult = int32_t(lockedResult);
    m_LockedFailTasks.Clear();
    for (uint32_t i = 0; i < locked.Size(); ++i)
        m_LockedFailTasks.PushBack(locked[i]);
    return true;
}

} // namespace Vesk::kavrel::ai
