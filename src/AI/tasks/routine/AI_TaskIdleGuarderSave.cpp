// The idle guarder's record, after the state task's: the patrol delay, the danger and head timers
// and the flags.
#include "AI/tasks/routine/AI_TaskIdleGuarder.h"

#include <cmath>

#include "AI/actors/AI_Actor.h"
#include "AI/manager/AI_Manager.h"
#include "AI/foundation/AI_SerializerEx.h"

namespace Vesk::kavrel::ai
{

namespace
{
constexpr uint16_t DATA_VERSION = 0x1000;
} // namespace

bool TaskIdleGuarder::SaveLoad(utility::SerializerEx& pass)
{
    pass.Serialize(m_fPatrolDelay);
    pass.Serialize(m_DangerTimer);
    pass.Serialize(m_HeadTimer);
    pass.Serialize(m_Flags);
    return !pass.HasError();
}

bool TaskIdleGuarder::Save(ISave* stream)
{
    if (!StateTask::Save(stream))
        return false;
    utility::SerializerEx pass(m_Parent != nullptr ? m_Parent->GetManager() : nullptr);
    if (!pass.Begin(nullptr, stream, DATA_VERSION, 0))
        return false;
    return SaveLoad(pass);
}

// A delay that is no number, or a state the guarder does not have, makes a broken record.
bool TaskIdleGuarder::Load(ILoad* stream)
{
    if (!StateTask::Load(stream))
        return false;
    utility::SerializerEx pass(m_Parent != nullptr ? m_Parent->GetManager() : nullptr);
    if (!pass.Begin(stream, nullptr, DATA_VERSION, 0))
        return false;
    if (!SaveLoad(pass))
        return false;
    return std::isfinite(m_fPatrolDelay) && m_State < NUM_GUARDER_STATES && m_PendingState < NUM_GUARDER_STATES;
}

} // namespace Vesk::kavrel::ai
