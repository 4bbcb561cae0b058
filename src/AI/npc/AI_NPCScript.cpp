// The script table "NPC": thirteen functions on a computer-controlled character and the named
// policy words and actor event ids. Every function takes the NPC as its first argument: a light
// user data holding the NPC's script-object address, or the NPC's script handle (an integer). A
// value that names no live NPC does nothing.
#include "AI/npc/AI_NPCScript.h"

#include "AI/actors/AI_BaseNPC.h"
#include "AI/manager/AI_Manager.h"
#include "AI/actors/AI_ObjectsManager.h"
#include "AI/manager/AI_Player.h"
#include "Client/app/BaseEntity.h"
#include "Core/Log.h"
#include "Script/ScriptBinding.h"
#include "Script/ScriptArgs.h"
#include "Script/ScriptManager.h"

namespace Vesk::kavrel::ai
{

namespace
{

// The first argument's NPC, after the argument check (a mismatch is reported and the call goes
// on with what it can read).
BaseNPC* NpcArgument(lua_State* L, const char* function, const char* signature)
{
    ScriptArgs::Check(L, function, signature);
    return ScriptObjectToNPC(L, 1);
}

// The rule of the functions that change an NPC: not while the AI thread runs its step, unless on
// that thread. A violation is reported and the call goes on.
void CheckThread(const BaseNPC* npc, const char* function)
{
    const Manager* manager = npc->GetManager();
    if (manager != nullptr && manager->IsThreadProcessing() && !manager->IsThisThread())
        LogWarning("WARNING: %s changes an NPC while the AI thread is processing", function);
}

// The policy word of argument 2: its number, or the word of a constant's name. VESK_INVALID when
// the text is missing or names no constant.
uint32_t PolicyArgument(lua_State* L, const char* function)
{
    if (lua_type(L, 2) != LUA_TSTRING)
        return uint32_t(ScriptArgs::IntOf(L, 2));
    const char* name = ScriptArgs::StringOf(L, 2);
    const uint32_t policy = BaseNPC::PolicyFromName(name);
    if (policy == VESK_INVALID)
        LogWarning("WARNING: %s: <%s> names no policy", function, name != nullptr ? name : "");
    return policy;
}

float TableFloat(lua_State* L, int index, const char* field)
{
    lua_pushstring(L, field);
    lua_gettable(L, index);
    const float value = float(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return value;
}

Vector3 TablePoint(lua_State* L, int index)
{
    return Vector3(TableFloat(L, index, "x"), TableFloat(L, index, "y"), TableFloat(L, index, "z"));
}

// The AI object a script value names, when it is a live NPC, a player of the NPC's manager or an
// object of its objects manager; null otherwise.
Object* ObjectArgument(lua_State* L, int index, const BaseNPC* npc)
{
    if (BaseNPC* other = ScriptObjectToNPC(L, index))
        return other;
    const void* pointer = lua_type(L, index) == LUA_TLIGHTUSERDATA ? lua_touserdata(L, index) : nullptr;
    Manager* manager = npc->GetManager();
    if (pointer == nullptr || manager == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < MAX_PLAYERS; ++i)
        if (Player* player = manager->GetPlayer(i);
            player != nullptr && static_cast<const ::Vesk::ILuaObject*>(player) == pointer)
            return player;
    ObjectsManager* objects = manager->GetComponent<ObjectsManager>();
    return objects != nullptr
               ? objects->FindObjectByLuaObject(static_cast<const ::Vesk::ILuaObject*>(pointer))
               : nullptr;
}

int Stand(lua_State* L)
{
    BaseNPC* npc = NpcArgument(L, "NPC.Stand", "u");
    if (npc == nullptr)
    {
        LogWarning("WARNING: NPC.Stand names no NPC");
        return 0;
    }
    CheckThread(npc, "NPC.Stand");
    lua_pushboolean(L, npc->Stand() ? 1 : 0);
    return 1;
}

int ChangePolicy(lua_State* L)
{
    BaseNPC* npc = NpcArgument(L, "NPC.ChangePolicy", "un|us");
    if (npc == nullptr)
        return 0;
    CheckThread(npc, "NPC.ChangePolicy");
    const uint32_t policy = PolicyArgument(L, "NPC.ChangePolicy");
    if (policy != VESK_INVALID)
        npc->SetPolicy(int32_t(policy >> 16), policy);
    return 0;
}

int IsPolicy(lua_State* L)
{
    BaseNPC* npc = NpcArgument(L, "NPC.IsPolicy", "un|us");
    if (npc == nullptr)
        return 0;
    CheckThread(npc, "NPC.IsPolicy");
    const uint32_t policy = PolicyArgument(L, "NPC.IsPolicy");
    lua_pushboolean(L, policy != VESK_INVALID && npc->IsPolicy(policy) ? 1 : 0);
    return 1;
}

int SetMode(lua_State* L)
{
    BaseNPC* npc = NpcArgument(L, "NPC.SetMode", "usb");
    if (npc == nullptr)
        return 0;
    CheckThread(npc, "NPC.SetMode");
    npc->SetMode(BaseNPC::ModeFromName(ScriptArgs::StringOf(L, 2)), ScriptArgs::BoolOf(L, 3));
    return 0;
}

int DoCustomAnimation(lua_State* L)
{
    BaseNPC* npc = NpcArgument(L, "NPC.DoCustomAnimation", "us");
    if (npc == nullptr)
        return 0;
    CheckThread(npc, "NPC.DoCustomAnimation");
    const char* command = ScriptArgs::StringOf(L, 2);
    if (command == nullptr)
        LogWarning("WARNING: NPC.DoCustomAnimation without a command");
    else if (command[0] != '\0')
        npc->DoCustomAnimation(command);
    return 0;
}

int IsUsingCustomAnimation(lua_State* L)
{
    BaseNPC* npc = NpcArgument(L, "NPC.IsUsingCustomAnimation", "u");
    if (npc == nullptr)
        return 0;
    lua_pushboolean(L, npc->IsUsingCustomAnimation() ? 1 : 0);
    return 1;
}

int StopCustomAnimation(lua_State* L)
{
    BaseNPC* npc = NpcArgument(L, "NPC.StopCustomAnimation", "u|uf");
    if (npc == nullptr)
        return 0;
    CheckThread(npc, "NPC.StopCustomAnimation");
    const float blend = lua_gettop(L) >= 2 ? ScriptArgs::FloatOf(L, 2) : 0.0f;
    npc->StopCustomAnimation(blend);
    return 0;
}

int SetHeadTarget(lua_State* L)
{
    BaseNPC* npc = NpcArgument(L, "NPC.SetHeadTarget", "uu|ut");
    if (npc == nullptr)
        return 0;
    CheckThread(npc, "NPC.SetHeadTarget");
    if (lua_type(L, 2) == LUA_TTABLE)
        npc->SetHeadTargetPosition(TablePoint(L, 2));
    else if (Object* object = ObjectArgument(L, 2, npc))
        npc->SetHeadTargetObject(object);
    return 0;
}

int SetFireCustomTarget(lua_State* L)
{
    BaseNPC* npc = NpcArgument(L, "NPC.SetFireCustomTarget", "ut");
    if (npc == nullptr || lua_type(L, 2) != LUA_TTABLE)
        return 0;
    npc->SetFireCustomTarget(TablePoint(L, 2));
    return 0;
}

int PickupItem(lua_State* L)
{
    BaseNPC* npc = NpcArgument(L, "NPC.PickupItem", "uu");
    if (npc == nullptr)
        return 0;
    // A pick-up queues an event that names an entity of the world: it keeps the thread rule of
    // the functions that change the NPC (the drop, which carries a flag only, does not check).
    CheckThread(npc, "NPC.PickupItem");
    // Only a live entity is handed on (a script's value is never followed blindly); the NPC takes
    // loose items and bodies only, and warns of anything else.
    void* item = lua_type(L, 2) == LUA_TLIGHTUSERDATA ? lua_touserdata(L, 2) : nullptr;
    npc->PickupItem(BaseEntity::IsLiveEntity(item) ? static_cast<BaseEntity*>(item) : nullptr);
    return 0;
}

int DropItem(lua_State* L)
{
    BaseNPC* npc = NpcArgument(L, "NPC.DropItem", "ub");
    if (npc != nullptr)
        npc->DropItem(ScriptArgs::BoolOf(L, 2));
    return 0;
}

int IsDirtyPosition(lua_State* L)
{
    BaseNPC* npc = NpcArgument(L, "NPC.IsDirtyPosition", "u");
    if (npc == nullptr)
        return 0;
    lua_pushboolean(L, npc->IsDirtyPosition() ? 1 : 0);
    return 1;
}

int GetPosition(lua_State* L)
{
    BaseNPC* npc = NpcArgument(L, "NPC.GetPosition", "u");
    if (npc == nullptr)
    {
        LogWarning("WARNING: NPC.GetPosition names no NPC");
        return 0;
    }
    const Vector3 position = npc->GetBaseActorState().Position;
    lua_settop(L, 0);
    lua_newtable(L);
    lua_pushstring(L, "x");
    lua_pushnumber(L, position.x);
    lua_settable(L, 1);
    lua_pushstring(L, "y");
    lua_pushnumber(L, position.y);
    lua_settable(L, 1);
    lua_pushstring(L, "z");
    lua_pushnumber(L, position.z);
    lua_settable(L, 1);
    return 1;
}

const ScriptFunctionList g_NPCFunctions[] = {
    {"Stand", Stand},
    {"ChangePolicy", ChangePolicy},
    {"IsPolicy", IsPolicy},
    {"SetMode", SetMode},
    {"DoCustomAnimation", DoCustomAnimation},
    {"IsUsingCustomAnimation", IsUsingCustomAnimation},
    {"StopCustomAnimation", StopCustomAnimation},
    {"SetHeadTarget", SetHeadTarget},
    {"SetFireCustomTarget", SetFireCustomTarget},
    {"PickupItem", PickupItem},
    {"DropItem", DropItem},
    {"IsDirtyPosition", IsDirtyPosition},
    {"GetPosition", GetPosition},
    {nullptr, nullptr},
};

class BaseNPCScript : public IScriptRegistrator
{
public:
    const char* GetName() override { return "NPC"; }
    void Register(ScriptManager* manager) override { RegisterNPCScript(manager); }
    void Unregister(ScriptManager* manager) override
    {
        manager->SetCurrentTable("NPC");
        manager->UnregisterFunctions(g_NPCFunctions);
        manager->SetCurrentTable(nullptr);
    }
};

BaseNPCScript g_BaseNPCScript;

} // namespace

BaseNPC* ScriptObjectToNPC(lua_State* L, int index)
{
    switch (lua_type(L, index))
    {
    case LUA_TLIGHTUSERDATA:
        return BaseNPC::FromScriptObject(static_cast<const ::Vesk::ILuaObject*>(lua_touserdata(L, index)));
    case LUA_TNUMBER:
        // Numbers are 32-bit integers in this host; floats are another type.
        return BaseNPC::FromScriptHandle(uint32_t(ScriptArgs::IntOf(L, index)));
    default:
        return nullptr;
    }
}

void RegisterNPCScript(ScriptManager* manager)
{
    if (manager == nullptr)
        return;
    manager->SetCurrentTable("NPC");
    manager->RegisterFunction(g_NPCFunctions);
    // The constants in ascending word order.
    for (uint32_t i = 0; i < BaseNPC::NUM_POLICY_NAMES; ++i)
    {
        const BaseNPC::PolicyName& entry = BaseNPC::GetPolicyNameByIndex(i);
        manager->SetInteger(entry.name, int32_t(entry.word));
    }
    manager->SetCurrentTable(nullptr);
}

} // namespace Vesk::kavrel::ai
