// Not yet: the control's later features (use actions, animation tasks, lock picking and the
// control's saved record). Each operation here does the least its callers
// rely on: it refuses, or ends what it is asked to end.
#include "Client/ActorControl.h"

#include "Client/BaseCombatActor.h"

namespace Vesk::kavrel
{

// ---- saved record: only the object header for now
bool ActorControl::SaveState(ISave* save)
{
    return ObjectClass::SaveState(save);
}

bool ActorControl::LoadState(ILoad* load)
{
    return ObjectClass::LoadState(load);
}

void ActorControl::RestorePointers()
{
    if (m_ControlActor != nullptr)
        m_ControlActor->m_EventListener = this;
}

// ---- custom animations, tasks, lock picking and gadgets
int32_t ActorControl::GetAnimationTaskState()
{
    if (m_AnimationTask == nullptr)
        return 0;
    return (m_Flags2 & F2_CATRANSITION_OUT) != 0 ? 2 : 1;
}

bool ActorControl::StopAnimationTask(bool smooth)
{
    (void)smooth;
    if (m_AnimationTask == nullptr)
        return false;
    FinishAnimationTask(false);
    return true;
}

void ActorControl::FinishAnimationTask(bool notify)
{
    (void)notify;
    m_AnimationTask = nullptr;
    m_AttractActor = nullptr;
    m_Flags2 &= ~(F2_CATRANSITION_IN | F2_CATRANSITION_OUT | F2_CADELAYEDANIM | F2_CUSTOMANIMBREAK | F2_TASKCAMERA);
    m_Flags &= ~F_PIVOTBONE;
    if (MoveCommand(m_CurrentMoveCommand) == MOVE_CUSTOMANIM)
        m_CurrentMoveCommand = MOVE_NONE;
    m_CustomAnimScriptId = -1;
    if (m_ControlActor != nullptr)
        m_ControlActor->StopCustomAnimation(0.2f);
}

bool ActorControl::AttractActor(BaseActor* actor, bool aiCommand)
{
    (void)actor;
    (void)aiCommand;
    return false;
}

bool ActorControl::StartLockPick(BaseDoor* door)
{
    (void)door;
    return false;
}

} // namespace Vesk::kavrel
