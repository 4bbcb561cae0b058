// A script host for fuzz input: every script run is stopped with an error after a bounded number
// of instructions, so no input loops for ever.
#pragma once

#include "Script/ScriptManager.h"

namespace vfuzz
{

inline void StopLongScripts(lua_State* L, lua_Debug*)
{
    luaL_error(L, "the fuzz budget of instructions is spent");
}

// The host with its budget: 200,000 instructions per hook period.
inline void LimitScripts(Vesk::ScriptManager& host)
{
    Vesk::ScriptLock lock;
    lua_sethook(host.GetState(), &StopLongScripts, LUA_MASKCOUNT, 200000);
}

} // namespace vfuzz
