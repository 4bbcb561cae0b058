// The manager table's registration, the actor table's registrator and the script handles of AI
// objects, anchors and doors.
#include "AI/manager/AI_ManagerScript.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "AI/manager/AI_ActorRoster.h"
#include "AI/manager/AI_Anchor.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_ManagerScriptLists.h"
#include "AI/manager/AI_ObjectRegistry.h"
#include "AI/manager/AI_Player.h"
#include "AI/manager/AI_DoorRegistry.h"
#include "Core/AssertText.h"
#include "Script/ScriptBinding.h"

namespace Vesk::kavrel::ai
{

namespace
{

// Managers whose table is registered: an upvalue is used only while its manager is here, so a
// closure a script kept past the level's end finds no manager instead of a freed one.
std::vector<Manager*>& LiveManagers()
{
    static std::vector<Manager*> managers;
    return managers;
}

bool IsLive(const Manager* manager)
{
    const auto& live = LiveManagers();
    return manager != nullptr && std::find(live.begin(), live.end(), manager) != live.end();
}

// The lists the folders above the manager added, in the order they came.
std::mutex g_AddedListsLock;
std::vector<const ScriptFunctionList*>& AddedLists()
{
    static std::vector<const ScriptFunctionList*> lists;
    return lists;
}

// The table lists of the manager table, in registration order: the manager's own, then the
// added ones; the last entry is null.
std::vector<const ScriptFunctionList*> ManagerLists()
{
    std::vector<const ScriptFunctionList*> lists = {ManagerScript::GetScriptFunctions(), GetWorldScriptFunctions()};
    {
        const std::lock_guard<std::mutex> lock(g_AddedListsLock);
        lists.insert(lists.end(), AddedLists().begin(), AddedLists().end());
    }
    lists.push_back(nullptr);
    return lists;
}

// Handles of doors share the manager's table: the table only stores and compares the pointer,
// and a door's pointer is given back only after it was found among the room analyzer's doors.
::Vesk::ILuaObject* DoorKey(Door* door)
{
    return reinterpret_cast<::Vesk::ILuaObject*>(door);
}

// What a script value names, as a key to compare with the live registries (never followed): the
// object of a handle id. Anything else (an address, a forged value) names nothing.
const ::Vesk::ILuaObject* KeyOf(lua_State* L, int index, Manager* manager)
{
    if (lua_type(L, index) != LUA_TLIGHTUSERDATA || manager == nullptr)
        return nullptr;
    const uintptr_t value = reinterpret_cast<uintptr_t>(lua_touserdata(L, index));
    if (value == 0 || value > 0xFFFFFFFFu)
        return nullptr;
    return manager->GetScriptHandles().Resolve(uint32_t(value));
}

// The script form of an AI object or actor that a value hands to scripts (the event script
// system's senders and arguments): its handle id in the current manager's table.
void* HandleOfPointer(int32_t type, void* pointer)
{
    // The level's manager; without one set as the level's, the one manager the table serves.
    Manager* manager = ManagerScript::GetCurrentManager();
    if (manager == nullptr && LiveManagers().size() == 1)
        manager = LiveManagers().front();
    if (manager == nullptr || pointer == nullptr)
        return nullptr;
    Object* object = static_cast<Object*>(pointer);
    if (type == utility::Variant::VARIANT_TYPE_ACTOR)
    {
        IActorRoster* actors = ManagerScript::GetComponentOf<IActorRoster>(manager);
        object = actors != nullptr ? actors->ObjectOf(static_cast<Actor*>(pointer)) : nullptr;
    }
    if (object == nullptr)
        return nullptr;
    return reinterpret_cast<void*>(uintptr_t(ManagerScript::HandleOf(manager, object)));
}

// The key of a table's field, or of the value itself when it is not a table.
const ::Vesk::ILuaObject* KeyOfField(lua_State* L, int index, const char* field, Manager* manager)
{
    if (lua_type(L, index) != LUA_TTABLE)
        return KeyOf(L, index, manager);
    const int table = index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
    lua_pushstring(L, field);
    lua_rawget(L, table);
    const ::Vesk::ILuaObject* key = KeyOf(L, -1, manager);
    lua_pop(L, 1);
    return key;
}

void PushHandle(lua_State* L, uint32_t handle)
{
    lua_pushlightuserdata(L, reinterpret_cast<void*>(uintptr_t(handle)));
}

} // namespace

// ---- registration ------------------------------------------------------------------------

bool AddManagerScriptFunctions(const ScriptFunctionList* list)
{
    if (list == nullptr)
    {
        VESK_ASSERT_TEXT(false, "list != NULL");
        return false;
    }
    const std::lock_guard<std::mutex> lock(g_AddedListsLock);
    std::vector<const ScriptFunctionList*>& added = AddedLists();
    if (std::find(added.begin(), added.end(), list) == added.end())
        added.push_back(list);
    return true;
}

void ManagerScript::Register(Manager* manager)
{
    if (g_ScriptMgr == nullptr || manager == nullptr)
        return;
    ScriptLock lock;
    if (!IsLive(manager))
        LiveManagers().push_back(manager);
    utility::Variant::SetLuaObjectConversion(&HandleOfPointer);
    g_ScriptMgr->SetCurrentTable("AI");
    const std::vector<const ScriptFunctionList*> lists = ManagerLists();
    for (const ScriptFunctionList* const* list = lists.data(); *list != nullptr; ++list)
        g_ScriptMgr->RegisterFunction(*list, manager);
    g_ScriptMgr->SetCurrentTable(nullptr);
}

void ManagerScript::Unregister(Manager* manager)
{
    auto& live = LiveManagers();
    live.erase(std::remove(live.begin(), live.end(), manager), live.end());
    if (live.empty())
        utility::Variant::SetLuaObjectConversion(nullptr);
    if (g_ScriptMgr == nullptr)
        return;
    ScriptLock lock;
    g_ScriptMgr->SetCurrentTable("AI");
    const std::vector<const ScriptFunctionList*> lists = ManagerLists();
    for (const ScriptFunctionList* const* list = lists.data(); *list != nullptr; ++list)
        g_ScriptMgr->UnregisterFunctions(*list);
    g_ScriptMgr->SetCurrentTable(nullptr);
}

Manager* ManagerScript::GetManager(lua_State* L)
{
    if (lua_type(L, lua_upvalueindex(1)) != LUA_TLIGHTUSERDATA)
        return nullptr;
    auto* manager = static_cast<Manager*>(lua_touserdata(L, lua_upvalueindex(1)));
    return IsLive(manager) ? manager : nullptr;
}

IComponent* ManagerScript::FindComponent(Manager* manager, uint32_t classId)
{
    IComponent* component = manager != nullptr ? manager->GetComponentSlot(classId) : nullptr;
    return component != nullptr && component->GetClassId() == classId ? component : nullptr;
}

Manager* ManagerScript::GetCurrentManager()
{
    auto* manager = dynamic_cast<Manager*>(IManager::Get());
    return IsLive(manager) ? manager : nullptr;
}

// ---- handles -----------------------------------------------------------------------------

uint32_t ManagerScript::ToHandle(lua_State* L, int index)
{
    if (lua_type(L, index) != LUA_TLIGHTUSERDATA)
        return 0;
    const uintptr_t value = reinterpret_cast<uintptr_t>(lua_touserdata(L, index));
    return value <= 0xFFFFFFFFu ? uint32_t(value) : 0;
}

Object* ManagerScript::ToObject(lua_State* L, int index, Manager* manager)
{
    const ::Vesk::ILuaObject* key = KeyOf(L, index, manager);
    if (key == nullptr)
        return nullptr;
    // Only pointers of the live registries are given back; the key itself is never followed.
    for (uint32_t i = 0; i < MAX_PLAYERS; ++i)
        if (Player* player = manager->GetPlayer(i);
            player != nullptr && static_cast<const ::Vesk::ILuaObject*>(player) == key)
            return player;
    if (Actor* actor = ToActor(L, index, manager))
        return ManagerScript::GetComponentOf<IActorRoster>(manager)->ObjectOf(actor);
    if (IObjectRegistry* objects = ManagerScript::GetComponentOf<IObjectRegistry>(manager))
        for (uint32_t i = 0; i < objects->GetNumObjects(); ++i)
            if (Object* object = objects->GetObjectByIndex(i);
                object != nullptr && static_cast<const ::Vesk::ILuaObject*>(object) == key)
                return object;
    return nullptr;
}

Player* ManagerScript::ToPlayer(lua_State* L, int index, Manager* manager)
{
    const ::Vesk::ILuaObject* key = KeyOf(L, index, manager);
    for (uint32_t i = 0; key != nullptr && i < MAX_PLAYERS; ++i)
        if (Player* player = manager->GetPlayer(i);
            player != nullptr && static_cast<const ::Vesk::ILuaObject*>(player) == key)
            return player;
    return nullptr;
}

Actor* ManagerScript::ToActor(lua_State* L, int index, Manager* manager)
{
    const ::Vesk::ILuaObject* key = KeyOf(L, index, manager);
    IActorRoster* actors = key != nullptr ? ManagerScript::GetComponentOf<IActorRoster>(manager) : nullptr;
    for (uint32_t i = 0; actors != nullptr && i < actors->NumActors(); ++i)
        if (Actor* actor = actors->GetActor(i);
            actor != nullptr && static_cast<const ::Vesk::ILuaObject*>(actors->ObjectOf(actor)) == key)
            return actor;
    return nullptr;
}

BaseAnchor* ManagerScript::ToAnchor(lua_State* L, int index, Manager* manager, const char* field)
{
    const ::Vesk::ILuaObject* key = KeyOfField(L, index, field != nullptr ? field : "anchor", manager);
    return key != nullptr ? FindLiveAnchor(manager, key) : nullptr;
}

Door* ManagerScript::ToDoor(lua_State* L, int index, Manager* manager)
{
    const ::Vesk::ILuaObject* key = KeyOfField(L, index, "object", manager);
    IDoorRegistry* rooms = key != nullptr ? ManagerScript::GetComponentOf<IDoorRegistry>(manager) : nullptr;
    for (uint32_t i = 0; rooms != nullptr && i < rooms->GetDoorCount(); ++i)
        if (Door* door = rooms->GetDoor(i); door != nullptr && DoorKey(door) == key)
            return door;
    return nullptr;
}

uint32_t ManagerScript::HandleOf(Manager* manager, Object* object)
{
    return manager != nullptr ? manager->GetScriptHandles().Acquire(object) : 0;
}

uint32_t ManagerScript::HandleOf(Manager* manager, BaseAnchor* anchor)
{
    return manager != nullptr ? manager->GetScriptHandles().Acquire(anchor) : 0;
}

uint32_t ManagerScript::HandleOf(Manager* manager, Door* door)
{
    return manager != nullptr && door != nullptr ? manager->GetScriptHandles().Acquire(DoorKey(door)) : 0;
}

void ManagerScript::PushObject(lua_State* L, Manager* manager, Object* object)
{
    PushHandle(L, HandleOf(manager, object));
}

void ManagerScript::PushAnchor(lua_State* L, Manager* manager, BaseAnchor* anchor)
{
    PushHandle(L, HandleOf(manager, anchor));
}

void ManagerScript::PushDoor(lua_State* L, Manager* manager, Door* door)
{
    PushHandle(L, HandleOf(manager, door));
}

} // namespace Vesk::kavrel::ai
