// The factories of the game's object families (their global objects live beside the registry).
#include "Client/ObjectClassFactories.h"

#include "Client/BaseCombatActor.h"
#include "Core/Log.h"

namespace Vesk::kavrel
{

ObjectClass* PendingObjectFactory::Allocate(uint16_t subClass)
{
    if (!Accepts(subClass))
    {
        OnUnknown(subClass);
        return nullptr;
    }
    LogWarning("WARNING: ObjectClass (%d,%d): %s are not made yet", int(m_SuperClass), int(subClass), m_Family);
    return nullptr;
}

ObjectClass* ActorFactory::Allocate(uint16_t subClass)
{
    if (subClass != BASEACTOR_SUB_CLASSID)
        return nullptr;
    return new BaseCombatActor();
}

} // namespace Vesk::kavrel
