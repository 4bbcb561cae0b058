/*
 * Builds the register layout for actor conditions and hands out condition objects over it.
 * Initialize creates one register cache, wraps its bool, float, int and string lists in four maps,
 * fills each map from a static table, and stores cache and maps as one group record in
 * m_RegsSystem. The map getters, NewConditions and GetRegCache read that record back, so
 * Initialize has to run before them. The destructor deletes the maps and releases the cache.
 */
#include "AI/logic/AI_ConditionsSystem.h"

#include "AI/foundation/AI_Alloc.h"
#include "AI/logic/AI_Conditions.h"
#include "AI/logic/AI_LogicAlloc.h"
#include "Core/AssertText.h"

namespace Vesk::kavrel::ai
{

namespace
{
struct Name
{
    // Independent of the row's position: in the bool table 16 stands before 14 and 15, and 10
    // comes after 22. Look a row up by this number, not by its index in the table.
    uint32_t constant;
    const char* name;
};

// The registers of the actor conditions, in the order they are registered.
const Name kBools[] = {
    {0, "ENEMY_INFO_SEE"},
    {1, "ENEMY_INFO_MISS"},
    {2, "ENEMY_INFO_SEE_NOW"},
    {3, "ENEMY_INFO_KNOW_POSITION"},
    {4, "ENEMY_INFO_KNOW_POSITION_THINK"},
    {5, "ENEMY_INFO_KNOW_POSITION_INFO"},
    {6, "ENEMY_INFO_MISS_INFO"},
    {7, "ENEMY_INFO_WAS_GUARD_TERRITORY"},
    {8, "ENEMY_INFO_KNOW_FORM"},
    {9, "ENEMY_INFO_AT_ONE_ROOM"},
    {11, "ENEMY_INFO_AGGRESSION"},
    {12, "ENEMY_INFO_NEUTRALIZED"},
    {13, "ENEMY_INFO_DEAD"},
    {16, "SOUND_COMBAT"},
    {14, "SOUND_RAYTRACED"},
    {15, "SOUND_SEE_SOURCE"},
    {17, "ACTOR_AT_ROOM"},
    {18, "ACTOR_SLIPPING"},
    {19, "TACTIC_SEE_PLAYER"},
    {20, "TACTIC_KNOW_PLAYER"},
    {21, "TACTIC_FIRE_POINT"},
    {22, "TACTIC_ONE_ROOM"},
    {10, "ENEMY_INFO_READY_TO_FIRE"},
    {23, "BODY_DANGEROUS"},
    {24, "BODY_ACCIDENT"},
    {25, "ACTOR_HAS_WEAPON"},
    {26, "ACTOR_HAS_PREFERRED_WEAPON"},
    {37, "ACTOR_WEAPON_RAISED"},
    {27, "EVENT_SYNCHRO_BODY"},
    {28, "EVENT_SYNCHRO_FORM"},
    {29, "EVENT_SOUND"},
    {30, "EVENT_SEE_BODY"},
    {31, "ACTOR_NO_BULLETS"},
    {32, "ACTOR_USE_FIRE_POINT"},
    {33, "ACTOR_USE_ANCHOR"},
    {34, "ACTOR_NEAR_FIRE_POINT"},
    {35, "ACTOR_FIRE_POINT_VALID"},
    {36, "UTILITY_TIME_LIMIT"},
    {38, "ENEMY_INFO_SEE_CONTACT"},
    {39, "ENEMY_LOCKPICK"},
    {40, "LIGHTOFF_SEE_SOURCE"},
    {41, "LIGHTOFF_TRACED"},
    {42, "WATCH_ACTOR"},
    {43, "WATCH_ACTOR_ACTUAL_PLAYER_ME"},
    {44, "WATCH_ACTOR_FIGHT_ME"},
    {45, "WATCH_ACTOR_FIGHT_PLAYER"},
    {46, "WATCH_ACTOR_SEE"},
    {47, "WATCH_ACTOR_SEE_ME"},
    {48, "WATCH_ACTOR_THREAT_ME_AGGRESSION"},
    {49, "WATCH_ACTOR_THREAT_PLAYER_AGGRESSION"},
    {50, "WATCH_ACTOR_HAS_WEAPON"},
    {51, "ACTOR_PICKUP_BODY"},
    {52, "ACTOR_CLIMB"},
    {53, "ACTOR_ITEM"},
};
const Name kFloats[] = {
    {0, "enemy_info_missed_time"},
    {1, "enemy_info_newform_time"},
    {2, "enemy_info_fire_distance"},
    {3, "enemy_info_balance_distance"},
    {5, "enemy_info_fire_angle"},
    {4, "enemy_info_path_distance"},
    {6, "sound_path_balance_distance"},
    {7, "sound_path_distance"},
    {8, "task_state_time"},
    {9, "state_time"},
    {10, "body_death_time"},
    {11, "body_path_distance"},
    {13, "body_sniper_distance"},
    {12, "body_balance_distance"},
    {14, "global_danger_level"},
    {15, "threat_sound"},
    {16, "threat_vision"},
    {17, "threat_decamouflage"},
    {18, "fear_level"},
    {19, "lightoff_distance"},
    {20, "lightoff_path_distance"},
    {21, "watch_actor_threat_me"},
    {22, "watch_actor_threat_player"},
    {23, "watch_actor_distance_me"},
    {24, "watch_actor_distance_player"},
};
const Name kInts[] = {{0, "ATTENTION"}, {1, "TASK_SCHEDULE_DEPTH"}, {2, "TACTICAL_COUNT"}};
const Name kStrings[] = {
    {0, "SOUND_NAME"},
    {1, "STATE_NAME"},
    {2, "ATTENTION_SOURCE"},
    {3, "TASK_NAME"},
    {4, "ZONE_REACTION"},
    {8, "ENEMY_INFO_ZONE_REACTION"},
    {5, "ANCHOR_STATE"},
    {6, "FIRE_POINT_VALID_STATE"},
    {7, "FIRE_POINT_CLASS_NAME"},
    {9, "WATCH_ACTOR_TASK"},
    {10, "WATCH_ACTOR_TASK_STATE"},
};

// The array size is deduced, so a new row needs no count changed elsewhere. Rows reach the map in
// table order, and the table has to match the kind of list the map was built over.
template <size_t N> void RegisterAll(RegsMap* map, const Name (&names)[N])
{
    for (const Name& n : names)
        map->Register(n.constant, n.name);
}

// The list belongs to a register cache, so that cache has to stay alive while the map is in use.
// Maps come from new_static, which is why the destructor hands them to delete_static.
RegsMap* NewMap(RegCache* list)
{
    VESK_ASSERT_TEXT(list != nullptr, "m_Cache != NULL");
    return utility::new_static<RegsMap>(list);
}
} // namespace

ConditionsSystem::ConditionsSystem(Manager* manager) : IComponent(manager) {}

ConditionsSystem::~ConditionsSystem()
{
    // Without a registered group Initialize never got as far as storing anything, so there is
    // nothing to free.
    if (!m_RegsSystem.Has(ACTOR_CONDITIONS))
        return;
    const RegCondCacheSys& record = m_RegsSystem.Get(ACTOR_CONDITIONS);
    // The maps go before the cache because they were built over lists that live inside it.
    for (RegsMap* map : record.pCondsMap)
        utility::delete_static(map);
    if (record.cache != nullptr)
        record.cache->Release();
}

bool ConditionsSystem::Initialize()
{
    // A repeated call keeps the existing group. Rebuilding it would replace the maps and cache
    // whose pointers callers may already hold.
    if (m_RegsSystem.Has(ACTOR_CONDITIONS))
        return true;
    RegCondCacheSys record;
    record.cache = ConditionsRegCache::New();
    // The slot numbers are a contract with the getters: 0 is bool, 1 float, 2 int and 3 string,
    // the same values GetBoolMap to GetStringMap pass to GetMap.
    record.pCondsMap[0] = NewMap(&record.cache->GetBoolCache());
    record.pCondsMap[1] = NewMap(&record.cache->GetFloatCache());
    record.pCondsMap[2] = NewMap(&record.cache->GetIntCache());
    record.pCondsMap[3] = NewMap(&record.cache->GetStringCache());
    RegisterAll(record.pCondsMap[0], kBools);
    RegisterAll(record.pCondsMap[1], kFloats);
    RegisterAll(record.pCondsMap[2], kInts);
    RegisterAll(record.pCondsMap[3], kStrings);
    m_RegsSystem.Register(ACTOR_CONDITIONS, "ActorConditions", record);
    // These lookups go through m_RegsSystem, so they have to follow the Register call. The members
    // then let the actor getters return a map without a group lookup.
    m_BoolMap = GetBoolMap(ACTOR_CONDITIONS);
    m_FloatMap = GetFloatMap(ACTOR_CONDITIONS);
    m_IntMap = GetIntMap(ACTOR_CONDITIONS);
    m_StringMap = GetStringMap(ACTOR_CONDITIONS);
    return true;
}

// Shared body of the four typed getters. It expects a registered classId and a kind from 0 to 3,
// since kind indexes both the map array and the assertion texts.
RegsMap* ConditionsSystem::GetMap(uint32_t classId, uint32_t kind) const
{
    static const char* const rules[4] = {
        "m_RegsSystem.Get(classId).pCondsMap[0] != NULL", "m_RegsSystem.Get(classId).pCondsMap[1] != NULL",
        "m_RegsSystem.Get(classId).pCondsMap[2] != NULL", "m_RegsSystem.Get(classId).pCondsMap[3] != NULL"};
    RegsMap* map = m_RegsSystem.Get(classId).pCondsMap[kind];
    VESK_ASSERT_TEXT(map != nullptr, rules[kind]);
    return map;
}

logic::Conditions* ConditionsSystem::NewConditions(uint32_t gameReg)
{
    VESK_ASSERT_TEXT(m_RegsSystem.Has(gameReg), "m_RegsSystem.Has(gameReg)");
    // The assertion only reports, so the test is repeated to return null for an unknown group.
    if (!m_RegsSystem.Has(gameReg))
        return nullptr;
    // Allocation and construction are separate steps, so a failed allocation is caught before the
    // constructor would run on a null block.
    void* block = logic::lgc_new(sizeof(logic::Conditions));
    if (block == nullptr)
        return nullptr;
    return ::new (block) logic::Conditions(m_RegsSystem.Get(gameReg).cache);
}

// Takes no reference for the caller; the group keeps its own until the destructor releases it.
ConditionsRegCache* ConditionsSystem::GetRegCache(uint32_t gameReg) const
{
    VESK_ASSERT_TEXT(m_RegsSystem.Has(gameReg), "m_RegsSystem.Has(gameReg) != false");
    return m_RegsSystem.Has(gameReg) ? m_RegsSystem.Get(gameReg).cache : nullptr;
}

} // namespace Vesk::kavrel::ai
