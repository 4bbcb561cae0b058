// The factories of the game's object families (their global objects live beside the registry).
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
