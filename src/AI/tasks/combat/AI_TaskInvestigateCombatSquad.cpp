// The investigate-combat task's squad: which comrades run the task, how many of them are busy,
// who may give the command, the group ready to storm the room, its leader and the assault order.
#include <cmath>
#include <strings.h>

#include "AI/actors/AI_Actor.h"
#include "AI/npc/AI_BaseNPC_Move.h"
#include "AI/tactics/AI_TacticalLevel.h"
#include "AI/tasks/AI_TaskClasses.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/tasks/combat/AI_TaskInvestigateCombat.h"
#include "AI/tasks/AI_TaskManager.h"

namespace Vesk::kavrel::ai
{

namespace
{
// An actor without a task has no current task to compare.
bool HasTask(const Actor* actor)
{
    return actor != nullptr && actor->GetTaskSchedule() != nullptr && !actor->GetTaskSchedule()->IsEmpty();
}

bool IsActiveState(int32_t state)
{
    switch (state)
    {
    case TaskInvestigateCombat::STATE_RUN_POINT:
    case TaskInvestigateCombat::STATE_RUN_TO_ROOM_DOOR:
    case TaskInvestigateCombat::STATE_WAIT_NEAR_DOOR:
    case TaskInvestigateCombat::STATE_ASSAULT_ROOM:
    case TaskInvestigateCombat::STATE_ASSAULT_ROOM_COMMAND:
    case TaskInvestigateCombat::STATE_RUN_POINT_COMMAND:
        return true;
    default:
        return false;
    }
}

float Distance3(const Vector3& a, const Vector3& b)
{
    const Vector3 d = a - b;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

bool HasCommanderFlag(const Actor* actor)
{
    return (actor->GetActorFlags() & TaskInvestigateCombat::COMMANDER_FLAG) != 0;
}
} // namespace

TaskInvestigateCombat* TaskInvestigateCombat::InvestigationOf(Actor* comrade) const
{
    // The same register may be held by a task of another class (a script task, a job): only a task
    // of this declaration's register and class is read and ordered as an investigation.
    ITask* task = HasTask(comrade) ? comrade->GetCurrentTask() : nullptr;
    const TaskDeclaration* theirs = task != nullptr ? task->GetDeclaration() : nullptr;
    if (theirs == nullptr || m_Declaration == nullptr || theirs->m_TaskReg != m_Declaration->m_TaskReg ||
        theirs->m_InternalTask != INT_TASK_INVESTIGATE_COMBAT)
        return nullptr;
    return dynamic_cast<TaskInvestigateCombat*>(task);
}

bool TaskInvestigateCombat::IsComrade(Actor* member) const
{
    if (member == nullptr || member == m_Parent || m_Parent == nullptr || !HasTask(member) ||
        !HasTask(m_Parent))
        return false;
    return m_Parent->HasSameCurrentTask(member) && InvestigationOf(member) != nullptr;
}

bool TaskInvestigateCombat::Filter(int32_t state)
{
    if (state == STATE_IDLE || state == STATE_INVESTIGATE_ZONE || state == STATE_AFFRAID)
        return true;
    const TacticalData* squad = m_Parent != nullptr ? m_Parent->GetTacticalData() : nullptr;
    if (squad == nullptr || squad->NumNeighbours() == 0)
        return true;
    int32_t busy = 0;
    for (int32_t i = 0; i < squad->NumNeighbours(); ++i)
    {
        Actor* member = squad->GetNeighbour(i);
        if (IsComrade(member) && IsActiveState(InvestigationOf(member)->GetState()))
            ++busy;
    }
    return busy < MAX_ACTIVE_COMRADES;
}

bool TaskInvestigateCombat::IsCommandCandidate()
{
    if (m_Parent == nullptr)
        return false;
    const float d = npcmove::AIDistance(m_CombatPoint, m_Parent->GetPositionRef());
    if (d < COMMAND_RANGE)
        return false;
    const TacticalData* squad = m_Parent->GetTacticalData();
    const int32_t members = squad != nullptr ? squad->NumNeighbours() : 0;
    // A flagged comrade nearer the fight gives the command.
    for (int32_t i = 0; i < members; ++i)
    {
        Actor* member = squad->GetNeighbour(i);
        if (IsComrade(member) && HasCommanderFlag(member) &&
            npcmove::AIDistance(m_CombatPoint, member->GetPositionRef()) < d)
            return false;
    }
    if (HasCommanderFlag(m_Parent))
        return true;
    // So does a nearer comrade who is not too close to the fight himself.
    for (int32_t i = 0; i < members; ++i)
    {
        Actor* member = squad->GetNeighbour(i);
        if (!IsComrade(member) || HasCommanderFlag(member))
            continue;
        const float dc = npcmove::AIDistance(m_CombatPoint, member->GetPositionRef());
        if (dc >= COMMAND_RANGE && dc < d)
            return false;
    }
    return true;
}

bool TaskInvestigateCombat::CollectAssaultGroup(AssaultGroup* group)
{
    group->Clear();
    const TacticalData* squad = m_Parent != nullptr ? m_Parent->GetTacticalData() : nullptr;
    if (squad == nullptr)
        return true;
    for (int32_t i = 0; i < squad->NumNeighbours(); ++i)
    {
        Actor* member = squad->GetNeighbour(i);
        if (!IsComrade(member))
            continue;
        TaskInvestigateCombat* theirs = InvestigationOf(member);
        const char* const state = theirs->GetCurrentStateName();
        const char* name = state != nullptr ? state : "";
        if (strcasecmp(name, "STATE_RUN_TO_ROOM_DOOR") == 0 || strcasecmp(name, "STATE_IDLE") == 0)
            return false;
        if (strcasecmp(name, "STATE_WAIT_NEAR_DOOR") == 0)
        {
            if (theirs->GetActiveTime() < COMRADE_READY_TIME)
                return false;
            group->PushBack(member);
        }
    }
    return true;
}

Actor* TaskInvestigateCombat::ChooseLeader()
{
    AssaultGroup group;
    if (!CollectAssaultGroup(&group) || group.Size() == 0)
        return nullptr;
    group.PushBack(m_Parent);
    Actor* leader = nullptr;
    float best = 0.0f;
    // The nearest flagged member; without one, the nearest of all. The earlier wins a tie.
    for (int pass = 0; pass < 2 && leader == nullptr; ++pass)
        for (uint32_t i = 0; i < group.Size(); ++i)
        {
            Actor* member = group[i];
            if (pass == 0 && !HasCommanderFlag(member))
                continue;
            const float d = Distance3(member->GetPositionRef(), m_CombatPoint);
            if (leader == nullptr || d < best)
            {
                leader = member;
                best = d;
            }
        }
    return leader;
}

void TaskInvestigateCombat::OrderAssault(const AssaultGroup& group)
{
    for (uint32_t i = 0; i < group.Size(); ++i)
        if (TaskInvestigateCombat* theirs = InvestigationOf(group[i]))
            theirs->ChangeState("STATE_ASSAULT_ROOM", 0.0f);
}

} // namespace Vesk::kavrel::ai
