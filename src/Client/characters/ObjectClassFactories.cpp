// The actor factory's one operation: a new combat character for sub-class 1 (the factory's global
// object lives beside the registry, with the other families').
#include "Client/objects/ObjectClassFactories.h"

#include "Client/characters/BaseCombatActor.h"

namespace Vesk::kavrel
{

ObjectClass* ActorFactory::Allocate(uint16_t subClass)
{
    if (subClass != BASEACTOR_SUB_CLASSID)
        return nullptr;
    return new BaseCombatActor();
}

} // namespace Vesk::kavrel
