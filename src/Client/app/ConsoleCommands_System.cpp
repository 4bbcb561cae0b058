// The script table "System": console variables, local strings and the game pad from scripts, and
// the text form of an object handed to scripts.
#include <cstdint>
#include <unordered_map>

#include "Client/app/ConsoleCommands.h"
#include "Client/app/ScriptSave.h"
#include "Core/BufString.h"
#include "Script/ScriptBinding.h"
#include "Script/ScriptArgs.h"
#include "Script/ScriptManager.h"
#include "Script/lua/lua.h"
#include "UI/ConVar.h"
#include "UI/UIServer.h"

namespace Vesk::kavrel
{

void LinkSystemScript() {}

namespace
{

// Objects reach scripts as addresses; their text form is a 32-bit handle of this table, given
// on first use and kept for the address, so two objects never share a text. (An address is 64
// bits wide here: its low 32 bits alone could be those of another object.)
std::unordered_map<const void*, uint32_t> g_ObjectHandles;
uint32_t g_NextObjectHandle = 1;

uint32_t ObjectHandle(const void* object)
{
    if (object == nullptr)
        return 0;
    auto [it, added] = g_ObjectHandles.try_emplace(object, g_NextObjectHandle);
    if (added)
        ++g_NextObjectHandle;
    return it->second;
}

bool Checked(lua_State* L, const char* function, const char* signature)
{
    return ScriptArgs::Check(L, function, signature);
}

int ConsoleCommand(lua_State* L)
{
    Checked(L, "System.ConsoleCommand", "ts");
    return 0;
}

int GetLocalString(lua_State* L)
{
    if (!Checked(L, "System.GetLocalString", "ts"))
    {
        lua_pushstring(L, "");
        return 1;
    }
    const char* code = ScriptArgs::StringOf(L, 2);
    const char* text = ui::g_sgUI != nullptr && code != nullptr ? ui::g_sgUI->GetLocalString(StringToFourCC(code)) : nullptr;
    lua_pushstring(L, text != nullptr ? text : "");
    return 1;
}

int SetVar(lua_State* L)
{
    const char* name = lua_type(L, 2) == LUA_TSTRING ? ScriptArgs::StringOf(L, 2) : nullptr;
    ConVar* var = name != nullptr ? ConVar::Find(name) : nullptr;
    if (var == nullptr)
        return 0;
    switch (var->GetType())
    {
    case ConVar::T_BOOL:
        var->SetBool(ScriptArgs::BoolOf(L, 3));
        break;
    case ConVar::T_FLOAT:
        var->SetFloat(ScriptArgs::FloatOf(L, 3));
        break;
    case ConVar::T_STRING:
    {
        const char* text = ScriptArgs::StringOf(L, 3);
        var->SetString(text != nullptr ? text : "");
        break;
    }
    case ConVar::T_INT:
        var->SetInt(ScriptArgs::IntOf(L, 3));
        break;
    default:
        break;
    }
    return 0;
}

int GetVar(lua_State* L)
{
    const char* name = lua_type(L, 2) == LUA_TSTRING ? ScriptArgs::StringOf(L, 2) : nullptr;
    const ConVar* var = name != nullptr ? ConVar::Find(name) : nullptr;
    if (var == nullptr)
        return 0;
    switch (var->GetType())
    {
    case ConVar::T_BOOL:
        lua_pushboolean(L, var->GetBool() ? 1 : 0);
        return 1;
    case ConVar::T_FLOAT:
        lua_pushnumber(L, var->GetFloat());
        return 1;
    case ConVar::T_STRING:
        lua_pushstring(L, var->GetString());
        return 1;
    case ConVar::T_INT:
        lua_pushinteger(L, var->GetInt());
        return 1;
    default:
        return 0;
    }
}

int PointerToString(lua_State* L)
{
    if (!Checked(L, "System.PointerToString", "tu"))
        return 0;
    const uint32_t handle = ObjectHandle(lua_touserdata(L, 2));
    const char text[4] = {char(handle >> 24), char(handle >> 16), char(handle >> 8), char(handle)};
    lua_pushlstring(L, text, sizeof(text));
    return 1;
}

int HasXboxController(lua_State* L)
{
    ICommandHost* host = GetCommandHost();
    lua_pushboolean(L, host != nullptr && host->HasGamePad() ? 1 : 0);
    return 1;
}

const ScriptFunctionList kSystemFunctions[] = {
    {"ConsoleCommand", ConsoleCommand},
    {"GetLocalString", GetLocalString},
    {"SetVar", SetVar},
    {"GetVar", GetVar},
    {"PointerToString", PointerToString},
    {"HasXboxController", HasXboxController},
    {nullptr, nullptr},
};

class SystemScript : public IScriptRegistrator
{
public:
    const char* GetName() override { return "System"; }
    // The "Stream" table of saved games comes and goes with it.
    void Register(ScriptManager* manager) override
    {
        if (manager == nullptr)
            return;
        manager->SetCurrentTable("System");
        manager->RegisterFunction(kSystemFunctions);
        manager->SetCurrentTable(nullptr);
        ScriptSave::Register(manager);
    }
    void Unregister(ScriptManager* manager) override
    {
        if (manager == nullptr)
            return;
        manager->SetCurrentTable("System");
        manager->UnregisterFunctions(kSystemFunctions);
        manager->SetCurrentTable(nullptr);
        ScriptSave::Unregister(manager);
    }
};
SystemScript g_SystemScript;

} // namespace
} // namespace Vesk::kavrel
