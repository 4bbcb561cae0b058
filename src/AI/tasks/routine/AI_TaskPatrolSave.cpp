// The patrol task's record, after the state task's: its flags, both paths, the commander, the
// last anchor, the settings, the order and the five timers. The phrase's voice is not kept: after
// a load the task has said none.
#include "AI/tasks/routine/AI_TaskPatrol.h"

#include <cmath>

#include "AI/actors/AI_Actor.h"
#include "AI/manager/AI_Anchor.h"
#include "AI/manager/AI_Manager.h"
#include "AI/foundation/AI_SaveReferences.h"
#include "AI/foundation/AI_SerializerEx.h"

namespace Vesk::kavrel::ai
{

namespace
{
constexpr uint16_t DATA_VERSION = 0x1000;

bool Finite(float value)
{
    return std::isfinite(value);
}
} // namespace

bool TaskPatrol::SaveLoad(utility::SerializerEx& pass)
{
    pass.Serialize(m_Flags);
    utility::PathRef arrive{&m_ArrivePath};
    pass.Serialize(arrive);
    utility::PathRef patrol{&m_PatrolPath};
    pass.Serialize(patrol);
    utility::ActorRef commander{&m_Commander};
    pass.Serialize(commander);
    BaseAnchor* last = m_LastAnchor;
    utility::AnchorRef anchor{&last};
    pass.Serialize(anchor);
    if (pass.IsLoading())
        m_LastAnchor = last != nullptr && last->IsAnchor() ? static_cast<Anchor*>(last) : nullptr;
    pass.Serialize(m_fWaitPause);
    pass.Serialize(m_fAnchorRadius);
    pass.Serialize(m_fPhraseInterval);
    pass.Serialize(m_fPhraseProbability);
    pass.Serialize(m_OrderSet);
    pass.Serialize(m_Order);
    pass.Serialize(m_AnchorTimer);
    pass.Serialize(m_BackOffTimer);
    pass.Serialize(m_CommanderWaitTimer);
    pass.Serialize(m_PhraseTimer);
    pass.Serialize(m_FollowTimer);
    return !pass.HasError();
}

bool TaskPatrol::Save(ISave* stream)
{
    if (!StateTask::Save(stream))
        return false;
    utility::SerializerEx pass(m_Parent != nullptr ? m_Parent->GetManager() : nullptr);
    if (!pass.Begin(nullptr, stream, DATA_VERSION, 0))
        return false;
    return SaveLoad(pass);
}

// Settings that are no numbers, or an order that is not a point, make a broken record: the load
// fails instead of sending the guard off to nowhere. A commander that is the guard himself is
// dropped.
bool TaskPatrol::Load(ILoad* stream)
{
    if (!StateTask::Load(stream))
        return false;
    utility::SerializerEx pass(m_Parent != nullptr ? m_Parent->GetManager() : nullptr);
    if (!pass.Begin(stream, nullptr, DATA_VERSION, 0))
        return false;
    if (!SaveLoad(pass))
        return false;
    if (!Finite(m_fWaitPause) || !Finite(m_fAnchorRadius) || !Finite(m_fPhraseInterval) ||
        !Finite(m_fPhraseProbability) || !Finite(m_Order.x) || !Finite(m_Order.y) || !Finite(m_Order.z))
        return false;
    if (m_State >= NUM_PATROL_STATES || m_PendingState >= NUM_PATROL_STATES)
        return false;
    if (m_Commander == m_Parent)
        m_Commander = nullptr;
    m_PhraseVoice = -1;
    return true;
}

} // namespace Vesk::kavrel::ai
