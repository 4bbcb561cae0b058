// The argument scope of native functions: the check of the signature and the reads.
#include "Script/ScriptArgs.h"

#include "Script/LuaTable.h"
#include "Script/ScriptManager.h"

namespace Vesk
{

// The delegated constructor runs first and sets the count and the read position, so a mismatch
// changes m_Matched alone and the reads still begin at argument 1.
ScriptArgs::ScriptArgs(lua_State* L, const char* name, const char* signature) : ScriptArgs(L)
{
    m_Matched = Check(L, name, signature);
}

// A null state gives a count of 0, so Has refuses each index and the indexed reads return their
// fallbacks without touching the state.
ScriptArgs::ScriptArgs(lua_State* L)
    : m_State(L), m_Count(L != nullptr ? lua_gettop(L) : 0), m_Next(1), m_Matched(true)
{
}

bool ScriptArgs::Check(lua_State* L, const char* name, const char* signature)
{
    if (ScriptManager::CheckArguments(L, signature))
        return true;
    ScriptManager::ReportBadArguments(L, name, signature, false);
    return false;
}

bool ScriptArgs::Recheck(const char* name, const char* signature)
{
    // Looks at the stack as it is now, so call it before pushing anything; m_Next stays where it
    // is and arguments already taken are not read again.
    m_Matched = Check(m_State, name, signature);
    return m_Matched;
}

int ScriptArgs::TypeAt(int index) const
{
    return Has(index) ? lua_type(m_State, index) : LUA_TNONE;
}

int32_t ScriptArgs::IntOf(lua_State* L, int index)
{
    return int32_t(lua_tointeger(L, index));
}

float ScriptArgs::FloatOf(lua_State* L, int index)
{
    return float(lua_tonumber(L, index));
}

bool ScriptArgs::BoolOf(lua_State* L, int index)
{
    return lua_toboolean(L, index) != 0;
}

const char* ScriptArgs::StringOf(lua_State* L, int index)
{
    const int type = lua_type(L, index);
    // The kinds are tested first because lua_tostring turns a number into a string in its slot:
    // after this read an argument 12 is the text "12" and TypeAt gives LUA_TSTRING.
    if (type != LUA_TSTRING && type != LUA_TNUMBER && type != LUA_TFLOAT)
        return nullptr;
    return lua_tostring(L, index);
}

const char* ScriptArgs::TextOf(lua_State* L, int index)
{
    const char* text = StringOf(L, index);
    return text != nullptr ? text : "";
}

Vector3 ScriptArgs::VectorOf(lua_State* L, int index)
{
    Vector3 result(0.0f, 0.0f, 0.0f);
    if (lua_type(L, index) != LUA_TTABLE)
        return result;
    // A relative index moves as the key is pushed.
    const int table = index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
    static const char* const kFields[3] = {"x", "y", "z"};
    float* out[3] = {&result.x, &result.y, &result.z};
    for (int i = 0; i < 3; ++i)
    {
        lua_pushstring(L, kFields[i]);
        // The raw read runs no metamethod. It replaces the pushed key by the value, so the single
        // pop below leaves the stack as it was found.
        lua_rawget(L, table);
        const int type = lua_type(L, -1);
        *out[i] = type == LUA_TNUMBER || type == LUA_TFLOAT ? float(lua_tonumber(L, -1)) : 0.0f;
        lua_pop(L, 1);
    }
    return result;
}

int32_t ScriptArgs::IntAt(int index) const
{
    return Has(index) ? IntOf(m_State, index) : 0;
}

float ScriptArgs::FloatAt(int index) const
{
    return Has(index) ? FloatOf(m_State, index) : 0.0f;
}

bool ScriptArgs::BoolAt(int index) const
{
    return Has(index) && BoolOf(m_State, index);
}

const char* ScriptArgs::StringAt(int index) const
{
    return Has(index) ? StringOf(m_State, index) : nullptr;
}

Vector3 ScriptArgs::VectorAt(int index) const
{
    return Has(index) ? VectorOf(m_State, index) : Vector3(0.0f, 0.0f, 0.0f);
}

bool ScriptArgs::ReadTable(LuaTable& table)
{
    // The position moves on even when the argument is no table, so the reads after it keep their
    // places.
    const int index = m_Next++;
    if (TypeAt(index) != LUA_TTABLE)
        return false;
    table.ReadFromStack(m_State, index);
    return true;
}

void ScriptArgs::Clear()
{
    // This drops the stack's references to the arguments, so a text from StringAt, which points
    // into script memory, has to be used or copied before.
    lua_settop(m_State, 0);
}

} // namespace Vesk
