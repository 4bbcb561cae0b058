// The state task's record, after the action task's: the state and think timers, the state, the
// history of visits, the pending change by name. The logic, the conditions and the state names
// are not saved: they come from the declaration when the schedule's load makes the task again.
#include "AI/tasks/AI_StateTask.h"

#include <cstdio>

#include "AI/actors/AI_Actor.h"
#include "AI/manager/AI_Manager.h"
#include "AI/foundation/AI_SerializerEx.h"

namespace Vesk::kavrel::ai
{

namespace
{
constexpr uint16_t DATA_VERSION = 0x1000;

// A state id the task can be in: none, or one of the 32.
bool IsStateId(int32_t state)
{
    return state >= StateTask::STATE_INVALID && state < StateTask::MAX_STATES;
}

// Reads the count of a history array; one above the 32 slots fails the pass.
uint32_t LoadCount(utility::SerializerEx& pass)
{
    uint32_t count = 0;
    pass.Load(count);
    if (!pass.HasError() && count > uint32_t(StateTask::MAX_STATES))
    {
        char text[64];
        std::snprintf(text, sizeof(text), "Bad size of fix array. %d < %d", int32_t(StateTask::MAX_STATES),
                      int32_t(count));
        pass.SetError(text);
    }
    return pass.HasError() ? 0 : count;
}
} // namespace

bool StateTask::Save(ISave* stream)
{
    if (!ActionTask::Save(stream))
        return false;
    utility::SerializerEx pass(m_Parent != nullptr ? m_Parent->GetManager() : nullptr);
    if (!pass.Begin(nullptr, stream, DATA_VERSION, 0))
        return false;
    pass.Save(m_StateTimer);
    pass.Save(m_ThinkTimer);
    pass.Save(uint32_t(m_State));
    pass.Save(m_History != nullptr);
    if (m_History != nullptr)
    {
        pass.Save(m_History->size);
        for (uint32_t i = 0; i < m_History->size; ++i)
            pass.Save(m_History->entries[i]);
        pass.Save(m_History->size);
        for (uint32_t i = 0; i < m_History->size; ++i)
            pass.Save(m_History->durations[i]);
        pass.Save(m_History->leaveFlags);
    }
    pass.Save(m_ChangeStateTimer);
    pass.Save(uint32_t(m_PendingState));
    return !pass.HasError();
}

// A stored state outside the 32 ids, or a history of more than 32 slots, is a broken record: the
// load fails instead of letting the task index past its history.
bool StateTask::Load(ILoad* stream)
{
    if (!ActionTask::Load(stream))
        return false;
    utility::SerializerEx pass(m_Parent != nullptr ? m_Parent->GetManager() : nullptr);
    if (!pass.Begin(stream, nullptr, DATA_VERSION, 0))
        return false;
    pass.Load(m_StateTimer);
    pass.Load(m_ThinkTimer);
    uint32_t state = uint32_t(STATE_INVALID);
    pass.Load(state);
    if (!pass.HasError() && !IsStateId(int32_t(state)))
        pass.SetError("Loaded object is incorrect");
    pass.Check(m_History != nullptr);
    if (m_History != nullptr && !pass.HasError())
    {
        m_History->Reset();
        const uint32_t entries = LoadCount(pass);
        for (uint32_t i = 0; i < entries && !pass.HasError(); ++i)
            pass.Load(m_History->entries[i]);
        const uint32_t durations = LoadCount(pass);
        for (uint32_t i = 0; i < durations && !pass.HasError(); ++i)
            pass.Load(m_History->durations[i]);
        pass.Load(m_History->leaveFlags);
        // Both arrays cover the same ids; a shorter one reads as never entered (or never left).
        m_History->size = pass.HasError() ? 0 : (entries > durations ? entries : durations);
    }
    pass.Load(m_ChangeStateTimer);
    uint32_t pending = uint32_t(STATE_INVALID);
    pass.Load(pending);
    if (!pass.HasError() && !IsStateId(int32_t(pending)))
        pass.SetError("Loaded object is incorrect");
    if (pass.HasError())
    {
        if (m_History != nullptr)
            m_History->Reset();
        return false;
    }
    m_State = int32_t(state);
    m_PendingState = int32_t(pending);
    return true;
}

} // namespace Vesk::kavrel::ai
