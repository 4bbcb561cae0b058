// The script table "Entity". Every function clears the stack before it pushes its results. An
// entity argument is used only when it is a live entity: any other pointer (a stale entity, a
// node, a forged address) counts as no entity, and the function does nothing with it.
#include "Client/objects/EntityScript.h"

#include "Client/app/BaseEntity.h"
#include "Client/objects/BaseItem.h"
#include "Client/app/Level.h"
#include "Core/BufString.h"
#include "Core/Log.h"
#include "MeshSystem/VmfModelRef.h"
#include "Script/ScriptArgs.h"
#include "Script/ScriptManager.h"
#include "World/INode.h"
#include "World/IWorld.h"
#include "World/VmfNode.h"

namespace Vesk::kavrel
{

namespace
{

// The entity of argument i, or null.
BaseEntity* EntityArg(lua_State* L, int i)
{
    void* p = lua_touserdata(L, i);
    if (!BaseEntity::IsLiveEntity(p))
    {
        if (p != nullptr)
            LogWarning("WARNING: Entity: argument %d is not an entity", i);
        return nullptr;
    }
    return static_cast<BaseEntity*>(p);
}

// Reports a mismatch with the function's full name; the function reads its arguments on (they
// are checked one by one as they are used).
void Check(lua_State* L, const char* function, const char* signature)
{
    ScriptArgs::Check(L, function, signature);
}

bool IsUserData(lua_State* L, int i)
{
    const int t = lua_type(L, i);
    return t == LUA_TLIGHTUSERDATA || t == LUA_TUSERDATA;
}

// True when the call hands exactly that many values, the first a userdata; otherwise the stack
// is cleared and the function gives nothing.
bool ExactArgs(lua_State* L, int count)
{
    if (lua_gettop(L) == count && IsUserData(L, 1))
        return true;
    lua_settop(L, 0);
    return false;
}

// The entity's node when it is a model node with a model.
VmfNode* ModelNode(BaseEntity* e)
{
    if (e == nullptr || e->m_Node == nullptr || !e->m_Node->IsClassID(NODE_CLASSID_VMF))
        return nullptr;
    auto* node = static_cast<VmfNode*>(e->m_Node);
    return node->HasModel() ? node : nullptr;
}

int GetNode(lua_State* L)
{
    if (!ExactArgs(L, 1))
        return 0;
    BaseEntity* e = EntityArg(L, 1);
    lua_settop(L, 0);
    if (e == nullptr || e->m_Node == nullptr)
        return 0;
    lua_pushlightuserdata(L, e->m_Node);
    return 1;
}

int GetUniqueID(lua_State* L)
{
    if (!ExactArgs(L, 1))
        return 0;
    BaseEntity* e = EntityArg(L, 1);
    lua_settop(L, 0);
    lua_pushinteger(L, int32_t(e != nullptr ? e->m_UniqueID : 0));
    return 1;
}

int SetUniqueID(lua_State* L)
{
    if (!ExactArgs(L, 2))
        return 0;
    BaseEntity* e = EntityArg(L, 1);
    const char* text = lua_type(L, 2) == LUA_TSTRING ? ScriptArgs::StringOf(L, 2) : "";
    if (e != nullptr)
        e->m_UniqueID = StringToFourCC(text);
    lua_settop(L, 0);
    return 0;
}

int GetUniqueIDAsString(lua_State* L)
{
    Check(L, "Entity.GetUniqueIDAsString", "u");
    BaseEntity* e = EntityArg(L, 1);
    lua_settop(L, 0);
    if (e == nullptr)
        return 0;
    char text[8];
    lua_pushstring(L, FourCCToString(e->m_UniqueID, text, sizeof(text)));
    return 1;
}

int SetName(lua_State* L)
{
    Check(L, "Entity.SetName", "us");
    BaseEntity* e = EntityArg(L, 1);
    const char* name = lua_gettop(L) >= 2 ? ScriptArgs::StringOf(L, 2) : nullptr;
    if (e != nullptr && name != nullptr)
        e->SetName(name);
    lua_settop(L, 0);
    return 0;
}

int SetSkin(lua_State* L)
{
    Check(L, "Entity.SetSkin", "un");
    VmfNode* node = ModelNode(EntityArg(L, 1));
    const int32_t skin = ScriptArgs::IntOf(L, 2);
    lua_settop(L, 0);
    if (node == nullptr)
        return 0;
    const int32_t last = node->GetModel().GetModel()->GetNumSkins() - 1;
    node->GetModel().SetSkin(skin < 0 ? 0 : (skin > last ? last : skin), VmfModelContext::SKIN_ACQUIRE);
    return 0;
}

int EnableMesh(lua_State* L)
{
    Check(L, "Entity.EnableMesh", "usb");
    VmfNode* node = ModelNode(EntityArg(L, 1));
    const char* name = lua_type(L, 2) == LUA_TSTRING ? ScriptArgs::StringOf(L, 2) : nullptr;
    const bool on = ScriptArgs::BoolOf(L, 3);
    lua_settop(L, 0);
    if (node == nullptr || name == nullptr)
        return 0;
    VmfModelContext& model = node->GetModel();
    const int32_t mesh = model.GetModel()->FindMesh(name);
    if (mesh < 0)
        return 0;
    // The mesh's matrices and what hangs on it are updated with the mask holding only this mesh;
    // then the mask is the old one with the mesh's bit as asked.
    const uint32_t saved = model.GetEnabledMask();
    const int32_t meshes = model.GetModel()->GetNumMeshes();
    for (int32_t i = 0; i < meshes; ++i)
        model.EnableMesh(i, false);
    model.EnableMesh(mesh, on);
    node->UpdateTagNodes();
    for (int32_t i = 0; i < meshes; ++i)
        model.EnableMesh(i, (saved >> i) & 1u);
    model.EnableMesh(mesh, on);
    return 0;
}

int GetRoomId(lua_State* L)
{
    Check(L, "Entity.GetRoomId", "u");
    BaseEntity* e = EntityArg(L, 1);
    lua_settop(L, 0);
    // The entity's level's world knows the room of its node; the room's code is its id.
    IWorld* world = e != nullptr && e->m_Level != nullptr ? e->m_Level->GetWorld() : nullptr;
    if (world == nullptr || e->m_Node == nullptr)
        return 0;
    const WorldHandle room = world->GetNodeArea(e->m_Node);
    if (room == VESK_INVALID || room == AREA_NONE)
    {
        lua_pushnil(L);
        return 1;
    }
    char code[8];
    lua_pushstring(L, FourCCToString(uint32_t(world->GetAreaIndex(room)), code, sizeof(code)));
    return 1;
}

int SetHidden(lua_State* L)
{
    Check(L, "Entity.SetHidden", "ub");
    BaseEntity* e = EntityArg(L, 1);
    const bool hidden = ScriptArgs::BoolOf(L, 2);
    lua_settop(L, 0);
    if (e != nullptr && e->m_Node != nullptr && e->m_Node->IsClassID(NODE_CLASSID_VMF))
        e->m_Node->SetHidden(hidden);
    return 0;
}

int GetClass(lua_State* L)
{
    Check(L, "Entity.GetClass", "u");
    BaseEntity* e = EntityArg(L, 1);
    lua_settop(L, 0);
    if (e == nullptr)
        return 0;
    // The identifier from its most significant byte down: the script sees the text up to the
    // first zero byte.
    char text[8];
    lua_pushstring(L, FourCCToString(e->GetClassID().GetValue(), text, sizeof(text)));
    return 1;
}

int GetActorOwner(lua_State* L)
{
    Check(L, "Entity.GetActorOwner", "u");
    BaseEntity* e = EntityArg(L, 1);
    lua_settop(L, 0);
    if (e == nullptr)
        return 0;
    // Weapons and equipment know the character that carries them; every other entity has none.
    const uint16_t family = e->GetClassID().SuperClassID();
    BaseCombatActor* owner = nullptr;
    if (family == BASEEQUIPMENT_SUPER_CLASSID || family == BASEWEAPON_SUPER_CLASSID)
        if (const auto* item = dynamic_cast<const BaseItem*>(e))
            owner = item->GetActorOwner();
    if (owner == nullptr)
        lua_pushnil(L);
    else
        lua_pushlightuserdata(L, owner);
    return 1;
}

const ScriptFunctionList g_EntityScriptFunctions[] = {
    {"GetNode", GetNode},
    {"GetUniqueID", GetUniqueID},
    {"SetUniqueID", SetUniqueID},
    {"GetUniqueIDAsString", GetUniqueIDAsString},
    {"SetName", SetName},
    {"SetSkin", SetSkin},
    {"EnableMesh", EnableMesh},
    {"GetRoomId", GetRoomId},
    {"SetHidden", SetHidden},
    {"GetClass", GetClass},
    {"GetActorOwner", GetActorOwner},
    {nullptr, nullptr},
};

class BaseEntityScript : public IScriptRegistrator
{
public:
    const char* GetName() override { return "BaseEntity"; }
    void Register(ScriptManager* manager) override { RegisterEntityScript(manager); }
    void Unregister(ScriptManager* manager) override { UnregisterEntityScript(manager); }
};
BaseEntityScript g_BaseEntityScript;

} // namespace

void RegisterEntityScript(ScriptManager* manager)
{
    if (manager == nullptr)
        return;
    manager->SetCurrentTable("Entity");
    manager->RegisterFunction(g_EntityScriptFunctions);
    manager->SetCurrentTable(nullptr);
}

void UnregisterEntityScript(ScriptManager* manager)
{
    if (manager == nullptr)
        return;
    manager->SetCurrentTable("Entity");
    manager->UnregisterFunctions(g_EntityScriptFunctions);
    manager->SetCurrentTable(nullptr);
}

} // namespace Vesk::kavrel
