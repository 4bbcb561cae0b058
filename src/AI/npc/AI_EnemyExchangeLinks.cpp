// The enemy records' questions to the zone manager: the guard flag and the type name of a zone
// reaction and which forms hear of a peaceful disguise (indices outside its tables, or no zone
// manager, are no reaction).
#include "AI/npc/AI_EnemyExchange.h"

#include "AI/actors/AI_Actor.h"
#include "AI/manager/AI_Manager.h"
#include "AI/perception/AI_ZoneManager.h"

namespace Vesk::kavrel::ai::enemyinfo
{

namespace
{

const ZoneManager* Zones(Manager* manager)
{
    return dynamic_cast<const ZoneManager*>(GetComponentAt(manager, ZoneManager::ClassId));
}

const ZoneManager::ReactionType* Reaction(Manager* manager, uint32_t reaction)
{
    const ZoneManager* zones = Zones(manager);
    if (zones == nullptr || reaction >= uint32_t(zones->GetNumReactionTypes()))
        return nullptr;
    return zones->GetReactionType(int32_t(reaction));
}

} // namespace

bool ReactionHasGuardFlag(Manager* manager, uint32_t reaction)
{
    const ZoneManager::ReactionType* type = Reaction(manager, reaction);
    return type != nullptr && (type->flags & ZoneManager::ReactionType::F_GUARD_TERRITORY) != 0;
}

const char* ReactionTypeName(Manager* manager, uint32_t reaction)
{
    const ZoneManager::ReactionType* type = Reaction(manager, reaction);
    return type != nullptr ? type->name.Get() : "";
}

bool FormHearsPeacefulNews(Manager* manager, int32_t giverForm, int32_t olderForm)
{
    const ZoneManager* zones = Zones(manager);
    return zones != nullptr && zones->IsSynchroNotAggrForm(giverForm, olderForm);
}

} // namespace Vesk::kavrel::ai::enemyinfo
