// Player controls (the parts that exist: the character they hold and their state flags).
#include "Client/ActorControl.h"

#include "Client/BaseActor.h"
#include "Core/Log.h"

namespace Vesk::kavrel
{

bool ActorControl::CanPerformAction(uint32_t kind, const BaseTrigger* trigger) const
{
    (void)trigger;
    if (m_Actor == nullptr)
        return false;
    constexpr uint32_t kBusy = 0x10u, kDisabled = 0x40u, kPerformingTakedown = 0x800000u;
    switch (kind)
    {
    case 0x434F4D4Eu: // 'COMN'
        // Not yet: wall snaps and falling or climbing moves (the control moves nothing).
        if ((m_Actor->m_StateFlags & (kDisabled | kPerformingTakedown)) != 0)
            return false;
        return (m_Actor->m_StateFlags & kBusy) == 0;
    case 0x414E4D54u: // 'ANMT'
        // Not yet: carried bodies and items, and the trigger's actor lists (triggers keep no
        // parameters); nothing is carried, so the action is allowed.
        return true;
    default:
        return false;
    }
}

void ActorControl::SetActor(BaseActor* actor)
{
    if (actor != nullptr && !actor->IsClassID(BASEACTOR_CLASS_ID))
    {
        LogWarning("WARNING: ActorControl can control only combat actors");
        return;
    }
    m_Actor = actor;
}

void ActorControl::Activate(bool keepState)
{
    if (!keepState)
    {
        m_InstinctReserve = kInstinctFull;
        m_InstinctMode = false;
    }
}

} // namespace Vesk::kavrel
