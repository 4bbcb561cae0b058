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

bool EquipmentFactory::Accepts(uint16_t subClass) const
{
    switch (subClass)
    {
    case EQUIPMENT_FOTOCAMERA:
    case EQUIPMENT_THROWABLE:
    case EQUIPMENT_CUSTOM:
    case EQUIPMENT_HELPPOINTER:
    case EQUIPMENT_USER:
    case EQUIPMENT_WIRECUT:
    case EQUIPMENT_WEARFORM:
        return true;
    default:
        return false;
    }
}

void EquipmentFactory::OnUnknown(uint16_t subClass) const
{
    // Equipment kinds come from data: an unknown one is a warning, not a broken invariant.
    LogWarning("WARNING: ObjectClass (%d,%d): no such equipment kind", int(BASEEQUIPMENT_SUPER_CLASSID), int(subClass));
}


} // namespace Vesk::kavrel
