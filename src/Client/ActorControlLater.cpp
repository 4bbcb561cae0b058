// Not yet: the control's later features (ladders and ledges, cover). Each operation here does
// the least its callers rely on: it refuses, or ends what it is asked to end.
#include "Client/ActorControl.h"

#include "Client/BaseCombatActor.h"

namespace Vesk::kavrel
{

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

} // namespace Vesk::kavrel
