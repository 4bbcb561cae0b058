// Not yet: the control's later features (ladders and ledges, cover, animation tasks and the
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

// ---- ladders, ledges and climbing
void ActorControl::UpdateLadder(float dt)
{
    (void)dt;
}

void ActorControl::UpdateHang(float dt)
{
    (void)dt;
}

// The end of a blend: the climb is over; a takedown's victim is taken down or released.
void ActorControl::FinishPositionBlend()
{
    if (m_ClimbKind == 3)
    {
        FinishTakedownBlend();
        return;
    }
    if (MoveCommand(m_CurrentMoveCommand) == MOVE_CLIMB)
        m_CurrentMoveCommand = MOVE_NONE;
    m_ClimbKind = 0;
    m_ClimbModeMove = MOVE_IDLE;
    m_Flags &= ~(F_BLENDVICTIM | F_COVEREXIT);
}

// ---- cover
bool ActorControl::SetCover(WallSnapHelper* helper, bool animate)
{
    if (helper == nullptr)
        return LeaveCover(animate);
    return false;
}

// ---- custom animations and tasks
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

} // namespace Vesk::kavrel
