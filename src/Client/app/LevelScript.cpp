// The script table "Level": the level script's way into the running level. The functions are
// closures over the level they serve (their first upvalue), registered for one level at a time
// with the table's constants. Each family of functions joins the table with the part of the
// game it drives; those here are the ones whose level side exists.
#include "Client/app/Level.h"
#include "Client/app/BaseEntity.h"

#include "Client/app/CombatActorScript.h"
#include "Client/app/ConsoleCommands.h"
#include "Client/app/LevelCharacters.h"
#include "Client/app/LevelScriptArgs.h"
#include "Client/app/LevelScriptFamilies.h"
#include "Client/app/WorldObjects.h"
#include "Core/Log.h"
#include "Script/ScriptManager.h"
#include "Visibility/QuadTree.h"
#include "World/ITraceCollision.h"

namespace Vesk::kavrel
{

using namespace levelscript;

namespace
{

constexpr int32_t kNearWeaponClass = 8;
// This one number sizes the result array, limits the query and bounds the loop, so FindNearWeapon
// looks at no more than 16 nodes. A box holding more can therefore give an incomplete table.
constexpr int32_t kNearWeaponCapacity = 16;

// The first object of the list whose entity has that identifier.
ObjectClass* FindInList(const ListStructContainer& list, uint32_t id)
{
    // The walk stops at the first match, so if two objects share an identifier the one nearer the
    // head of the list wins.
    for (ListStruct* l = list.BeginIt; l != nullptr; l = l->NextIt)
    {
        // The static cast is unchecked and needs every node of the list to be an ObjectClass. The
        // dynamic cast after it may fail, and an object that is no BaseEntity is then passed over.
        auto* object = static_cast<ObjectClass*>(l);
        auto* entity = dynamic_cast<BaseEntity*>(object);
        if (entity != nullptr && entity->m_UniqueID == id)
            return object;
    }
    return nullptr;
}

// ---- player control ----

int FindActor(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "level.FindActor", "s");
    const uint32_t id = ArgFourCC(L, 1);
    // The identifier is already a plain integer here, so the arguments can go. What is pushed
    // afterwards is the only thing on the stack.
    lua_settop(L, 0);
    if (level == nullptr || id == kNone)
        return 0;
    // A missing actor gives the script no value at all, whereas FindDoor and the item searches
    // push an explicit nil.
    BaseActor* actor = level->FindActorById(id);
    return actor != nullptr ? PushHandle(L, actor) : 0;
}

// Takes effect only for a character in one of the level's player slots. An identifier found in
// none of them changes nothing, and a switch already pending stays pending. The script gets no
// result in any case.
int SetControl(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "level.SetControl", "s");
    const uint32_t id = ArgFourCC(L, 1);
    lua_settop(L, 0);
    if (level == nullptr || id == kNone)
        return 0;
    // Asking for the character already under control cancels a pending switch. If B is pending
    // while A is played, SetControl with A's identifier drops B, so the level's update does not
    // change over to B later.
    if (const BaseActor* player = CharacterOf(level->GetPlayer());
        player != nullptr && Characters().IdOf(*player) == id)
    {
        level->m_PendingControlId = -1;
        return 0;
    }
    for (int32_t i = 0; i < level->m_NumPlayers; ++i)
    {
        BaseActor* actor = CharacterOf(level->m_PlayerControls[i].GetActor());
        if (actor == nullptr || Characters().IdOf(*actor) != id)
            continue;
        // The lock is lifted before the attempt and stays lifted when the attempt fails, so the
        // later retry also finds the character unlocked.
        Characters().SetSwitchLocked(*actor, false);
        // A switch that cannot happen now is retried by the level's update.
        level->m_PendingControlId = level->SetControlledPlayer(id) ? -1 : int32_t(id);
    }
    return 0;
}

int GetPlayer(lua_State* L)
{
    Level* level = LevelOf(L);
    lua_settop(L, 0);
    if (level == nullptr || level->GetPlayer() == nullptr)
        return 0;
    return PushHandle(L, level->GetPlayer());
}

// ---- missions and statistics ----

int GetDifficulty(lua_State* L)
{
    lua_settop(L, 0);
    // The difficulty is global to the game, so this function needs no level and works even when
    // the closure's upvalue is missing.
    return PushInt(L, GetGameDifficulty());
}

// ---- doors ----

int FindDoor(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.FindDoor", "s");
    const uint32_t id = ArgFourCC(L, 1);
    lua_settop(L, 0);
    // An argument that is no text reads as kNone. It is sorted out before the search, so the
    // "none" value is never looked up as a door's identifier.
    BaseDoor* door = level != nullptr && id != kNone ? level->FindDoorById(id) : nullptr;
    return PushHandle(L, door);
}

// ---- items ----

int FindItem(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.FindItem", "s");
    const uint32_t id = ArgFourCC(L, 1);
    lua_settop(L, 0);
    // Only the general items are searched. A weapon lying in the level is not found here but
    // through FindWeaponItem, which walks the other list.
    return PushHandle(L, level != nullptr && id != kNone ? FindInList(level->m_GeneralItems, id) : nullptr);
}

int FindWeaponItem(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.FindWeaponItem", "s");
    const uint32_t id = ArgFourCC(L, 1);
    lua_settop(L, 0);
    return PushHandle(L, level != nullptr && id != kNone ? FindInList(level->m_WeaponItems, id) : nullptr);
}

// The table index must be absolute: the key is pushed before the lookup, which would shift what a
// negative index refers to. A missing field reads as nil and so becomes 0.
float TableNumber(lua_State* L, int table, const char* key)
{
    lua_pushstring(L, key);
    lua_gettable(L, table);
    const float value = ArgFloat(L, -1);
    // Setting the top to -2 removes just the value read, so the stack is as it was and the calls
    // for the six fields can follow one another.
    lua_settop(L, -2);
    return value;
}

// The result is a table in every case, empty when there is no level, world or trace context, so a
// script can walk it without testing for nil.
int FindNearWeapon(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.FindNearWeapon", "t");
    Box3 box{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    // CheckArgs only reports a mismatch, and indexing a value that is no table could raise a Lua
    // error. Without a table the box stays a point at the origin and the query still runs.
    if (lua_type(L, 1) == LUA_TTABLE)
    {
        // The corners are used as given and not sorted, so the script has to put the smaller
        // coordinates in x1, y1 and z1.
        box.min = Vector3(TableNumber(L, 1, "x1"), TableNumber(L, 1, "y1"), TableNumber(L, 1, "z1"));
        box.max = Vector3(TableNumber(L, 1, "x2"), TableNumber(L, 1, "y2"), TableNumber(L, 1, "z2"));
    }
    // Emptying the stack first puts the new table at index 1, the index lua_rawseti uses below.
    lua_settop(L, 0);
    lua_newtable(L);
    ITraceCollision* trace =
        level != nullptr && level->GetWorld() != nullptr ? level->GetWorld()->GetTraceContext(0) : nullptr;
    if (trace == nullptr)
        return 1;
    QTreeData* found[kNearWeaponCapacity] = {};
    const int32_t count = trace->CollectNodes(box, found, kNearWeaponCapacity, kNearWeaponClass, 0, nullptr);
    int n = 0;
    for (int32_t i = 0; i < count && i < kNearWeaponCapacity; ++i)
    {
        // Only the level's own items are handed out.
        void* owner = found[i] != nullptr ? found[i]->m_Owner : nullptr;
        if (!level->HasItem(owner))
            continue;
        lua_pushlightuserdata(L, owner);
        // The counter grows only for accepted items, so the array has no holes: of three nodes
        // with the second refused, the script gets entries 1 and 2. The call also pops the handle,
        // leaving the table on top.
        lua_rawseti(L, 1, ++n);
    }
    return 1;
}

// The table as the library lists it; "FindNearWeapon" stands in it twice (the second
// registration replaces the first with the same function).
const ScriptFunctionList kLevelLibrary[] = {
    {"FindActor", FindActor},
    {"SetControl", SetControl},
    {"GetPlayer", GetPlayer},
    {"GetDifficulty", GetDifficulty},
    {"FindDoor", FindDoor},
    {"FindItem", FindItem},
    {"FindWeaponItem", FindWeaponItem},
    {"FindNearWeapon", FindNearWeapon},
    {"FindNearWeapon", FindNearWeapon},
    {nullptr, nullptr},
};

struct Constant
{
    const char* name;
    int32_t value;
};
// The table's integer constants in the order they are set: these twenty-four are all of them
// (no further value is known to the game's scripts).
const Constant kLevelConstants[] = {
    {"AH_ACTOR_KILLED", 0},       {"AH_ACTOR_HITTED", 1},
    {"AH_FINISH_CHANGECLOTH", 4}, {"AH_ACTOR_ALL_KILLED", 16},
    {"AH_CHANGED_WEAPONINV", 17}, {"AH_CHANGE_CLOTH", 12},
    {"AH_PLAYER_INVENTORY", 11},  {"AH_EXPLOSION", 15},
    {"AH_FOTO_CAMERA", 8},        {"AH_ACTOR_NUMKILLED", 1313556812}, // 'NKIL'
    {"AH_DYNAMITE_FUSE", 9},      {"MUSIC_MOOD_NONE", 0},
    {"MUSIC_MOOD_DEFAULT", 1},    {"MUSIC_MOOD_ACTION", 2},
    {"MUSIC_MOOD_STEALTH", 3},    {"MUSIC_MOOD_ATTENTION", 4},
    {"MUSIC_MOOD_CLEARALL", 5},   {"WEAPON_CLASS_EXPLOSIVE", 8},
    {"WEAPON_CLASS_KNIFE", 4},    {"WEAPON_CLASS_PISTOL", 1},
    {"WEAPON_CLASS_RIFLE", 2},    {"WEAPON_CLASS_MACHINEGUN", 3},
    {"F_WATER_ONLYWALK", 2},      {"F_WATER_CAMERAONLY", 8},
};

// Shared by all levels and not owned: whoever sets it must keep the object alive while levels
// register and unregister. Null means that there is no "Actor" table.
const ILevelActorScript* s_ActorScript = nullptr;

} // namespace

const ILevelActorScript* GetLevelActorScript()
{
    return s_ActorScript;
}

// Only stores the pointer. A level that is already registered gains nothing from it, so it has to
// be called before RegisterScriptLibrary.
void SetLevelActorScript(const ILevelActorScript* script)
{
    s_ActorScript = script;
}

// Each registration goes to the table chosen last by SetCurrentTable, so the order of the calls
// decides where a function or constant lands. Whatever is added here needs its counterpart in
// UnregisterScriptLibrary.
void Level::RegisterScriptLibrary()
{
    if (g_ScriptMgr == nullptr)
    {
        LogWarning("WARNING: The \"Level\" table needs the script host (pScriptMgr != NULL)");
        return;
    }
    ScriptLock lock;
    levelscript::SetCutSceneLevel(this);
    g_ScriptMgr->SetCurrentTable("Level");
    // The level is handed over as a bare pointer, which LevelOf later reads back from the closure.
    // The functions must therefore be unregistered before the level is destroyed.
    g_ScriptMgr->RegisterFunction(kLevelLibrary, this);
    for (const ScriptFunctionList* family :
         {levelscript::TimerFunctions(), levelscript::MissionFunctions(), levelscript::ItemFunctions(),
          levelscript::SoundFunctions(), levelscript::CinemaFunctions(), levelscript::HudFunctions(),
          levelscript::DoorFunctions(), levelscript::PlayerFunctions(), levelscript::WorldFunctions(),
          levelscript::ActorCameraFunctions(), levelscript::HandsFunctions(),
          // the player's custom animations and tasks
          levelscript::TaskFunctions(), levelscript::EffectFunctions()})
        g_ScriptMgr->RegisterFunction(family, this);
    // This has to stay ahead of the switch to "AI", or the constants would end up in that table.
    for (const Constant& c : kLevelConstants)
        g_ScriptMgr->SetInteger(c.name, c.value);
    g_ScriptMgr->SetCurrentTable("AI");
    g_ScriptMgr->RegisterFunction(levelscript::AIItemFunctions(), this);
    g_ScriptMgr->SetCurrentTable(nullptr);
    TriggerScript::Register();
    if (const ILevelActorScript* actors = GetLevelActorScript())
        actors->Register(g_ScriptMgr, this);
    else
        LogWarning("WARNING: No \"Actor\" table registered for the level's scripts");
}

void Level::UnregisterScriptLibrary()
{
    // These two calls come before the test for the script host, so the cut-scene level and the
    // script handles are dropped even when there is no host.
    levelscript::SetCutSceneLevel(nullptr);
    levelscript::ForgetScriptHandles(nullptr);
    // Without a script host there is no table to take the functions from.
    if (g_ScriptMgr == nullptr)
        return;
    ScriptLock lock;
    g_ScriptMgr->SetCurrentTable("Level");
    g_ScriptMgr->UnregisterFunctions(kLevelLibrary);
    // The list must name the same families as the one in RegisterScriptLibrary. A family left out
    // here would keep closures that point to a level already gone.
    for (const ScriptFunctionList* family :
         {levelscript::TimerFunctions(), levelscript::MissionFunctions(), levelscript::ItemFunctions(),
          levelscript::SoundFunctions(), levelscript::CinemaFunctions(), levelscript::HudFunctions(),
          levelscript::DoorFunctions(), levelscript::PlayerFunctions(), levelscript::WorldFunctions(),
          levelscript::ActorCameraFunctions(), levelscript::HandsFunctions(),
          // the player's custom animations and tasks
          levelscript::TaskFunctions(), levelscript::EffectFunctions()})
        g_ScriptMgr->UnregisterFunctions(family);
    g_ScriptMgr->SetCurrentTable("AI");
    g_ScriptMgr->UnregisterFunctions(levelscript::AIItemFunctions());
    g_ScriptMgr->SetCurrentTable(nullptr);
    TriggerScript::Unregister();
    if (const ILevelActorScript* actors = GetLevelActorScript())
        actors->Unregister(g_ScriptMgr);
    else
        LogWarning("WARNING: No \"Actor\" table registered to take away from the level's scripts");
}

} // namespace Vesk::kavrel
