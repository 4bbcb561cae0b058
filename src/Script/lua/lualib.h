// The standard script libraries: base (with coroutine), string and table.
#pragma once

#include "Script/lua/lua.h"

#define LUA_COLIBNAME "coroutine"
#define LUA_STRLIBNAME "string"
#define LUA_TABLIBNAME "table"

int luaopen_base(lua_State* L);
int luaopen_string(lua_State* L);
int luaopen_table(lua_State* L);

// Opens the three libraries in order (base, string, table) and leaves the stack as it was.
void luaopen_stdlibs(lua_State* L);
