// Player controls (the parts that exist: the character they hold and their state flags).
#include "Client/ActorControl.h"

#include "Client/BaseActor.h"
#include "Core/Log.h"

namespace Vesk::kavrel
{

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
