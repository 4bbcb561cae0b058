// Stand-ins for the NPC's movement step and its path vote until they are built (not yet): the
// NPC's per-step work and its templates call them. The movement goal is the plain rule on the
// NPC's current target; the step itself, the vote and the dirty position do nothing yet.
// This file goes away when the movement step's own sources come.
#include "AI/AI_BaseNPC.h"
#include "AI/AI_UC_Path.h"

namespace Vesk::kavrel::ai
{

void BaseNPC::Step(bool, bool, bool)
{
    // The movement step: not yet.
}

bool BaseNPC::GetMovementGoal(Vector3* goal) const
{
    if (m_Status.dwStatusKind != STATUS_MOVE)
        return false;
    switch (m_Status.dwPolicy[MOVETYPE_POLICY])
    {
    case MOVETYPE_POLICY_ARRIVE:
        if (!m_Status.vArrivePoint.IsSet())
            return false;
        *goal = m_Status.vArrivePoint.v;
        return true;
    case MOVETYPE_POLICY_PATH:
        if (m_Status.pPath == nullptr || m_Status.pPath->m_vFinish == nullptr)
            return false;
        *goal = *m_Status.pPath->m_vFinish;
        return true;
    default:
        // The follow point comes with the movement step: not yet.
        return false;
    }
}

bool BaseNPC::ChooseMovePolicies(uint32_t*, uint32_t*)
{
    // The path vote comes with the course sampling: not yet, so no vote is taken.
    return false;
}

void BaseNPC::SetTargetPosition(const Vector3* position)
{
    // Only leaving a dirty position is asked before the dirty blend comes (not yet).
    if (position == nullptr)
        m_dwFlag &= ~(F_DIRTY_POSITION | F_DIRTY_SET | F_DIRTY_RETURN);
}

} // namespace Vesk::kavrel::ai
