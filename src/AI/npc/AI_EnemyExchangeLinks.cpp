// The enemy records' questions to the zone manager: the guard flag and the type name of a zone
// reaction and which forms hear of a peaceful disguise (indices outside its tables, or no zone
// manager, are no reaction).
#include "AI/actors/AI_EnemyExchange.h"

#include "AI/actors/AI_Actor.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/manager/AI_Manager.h"
#include "AI/npc/AI_ZoneReactions.h"

namespace Vesk::kavrel::ai::enemyinfo
{

namespace
{

const IZoneReactions* Zones(Manager* manager)
{
    return dynamic_cast<const IZoneReactions*>(GetComponentAt(manager, COMPONENT_ZONE_MANAGER));
}

} // namespace

bool ReactionHasGuardFlag(Manager* manager, uint32_t reaction)
{
    const IZoneReactions* zones = Zones(manager);
    return zones != nullptr && zones->ReactionGuardsTerritory(reaction);
}

const char* ReactionTypeName(Manager* manager, uint32_t reaction)
{
    const IZoneReactions* zones = Zones(manager);
    return zones != nullptr ? zones->ReactionTypeName(reaction) : "";
}

bool FormHearsPeacefulNews(Manager* manager, int32_t giverForm, int32_t olderForm)
{
    const IZoneReactions* zones = Zones(manager);
    return zones != nullptr && zones->FormHearsPeacefulNews(giverForm, olderForm);
}

} // namespace Vesk::kavrel::ai::enemyinfo
