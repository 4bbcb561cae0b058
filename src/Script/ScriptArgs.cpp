// The argument scope of native functions: the check of the signature and the reads.
#include "Script/ScriptArgs.h"

#include "Script/LuaTable.h"
#include "Script/ScriptManager.h"

namespace Vesk
{

ScriptArgs::ScriptArgs(lua_State* L, const char* name, const char* signature) : ScriptArgs(L)
{
    m_Matched = Check(L, name, signature);
}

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
    m_Matched = Check(m_State, name, signature);
    return m_Matched;
}

int ScriptArgs::TypeAt(int index) const
{
    return Has(index) ? lua_type(m_State, index) : LUA_TNONE;
}

bool ScriptArgs::IsNumber(int index) const
{
    const int type = TypeAt(index);
    return type == LUA_TNUMBER || type == LUA_TFLOAT;
}

int32_t ScriptArgs::IntAt(int index) const
{
    return Has(index) ? int32_t(lua_tointeger(m_State, index)) : 0;
}

float ScriptArgs::FloatAt(int index) const
{
    return Has(index) ? float(lua_tonumber(m_State, index)) : 0.0f;
}

bool ScriptArgs::BoolAt(int index) const
{
    return Has(index) && lua_toboolean(m_State, index) != 0;
}

const char* ScriptArgs::StringAt(int index) const
{
    const int type = TypeAt(index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER && type != LUA_TFLOAT)
        return nullptr;
    return lua_tostring(m_State, index);
}

void* ScriptArgs::UserDataAt(int index) const
{
    return Has(index) ? lua_touserdata(m_State, index) : nullptr;
}

Vector3 ScriptArgs::VectorAt(int index) const
{
    Vector3 result(0.0f, 0.0f, 0.0f);
    if (TypeAt(index) != LUA_TTABLE)
        return result;
    static const char* const kFields[3] = {"x", "y", "z"};
    float* out[3] = {&result.x, &result.y, &result.z};
    for (int i = 0; i < 3; ++i)
    {
        lua_pushstring(m_State, kFields[i]);
        lua_rawget(m_State, index);
        const int type = lua_type(m_State, -1);
        *out[i] = type == LUA_TNUMBER || type == LUA_TFLOAT ? float(lua_tonumber(m_State, -1)) : 0.0f;
        lua_pop(m_State, 1);
    }
    return result;
}

Vector3 ScriptArgs::NumbersAt(int index) const
{
    return Vector3(FloatAt(index), FloatAt(index + 1), FloatAt(index + 2));
}

bool ScriptArgs::ReadTable(LuaTable& table)
{
    const int index = m_Next++;
    if (TypeAt(index) != LUA_TTABLE)
        return false;
    table.ReadFromStack(m_State, index);
    return true;
}

void ScriptArgs::Clear()
{
    lua_settop(m_State, 0);
}

} // namespace Vesk
