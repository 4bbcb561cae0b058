// Closures, prototypes and upvalues.
#pragma once

#include "Script/lua/lobject.h"

Proto* luaF_newproto(lua_State* L);
Closure* luaF_newCclosure(lua_State* L, int nelems);
Closure* luaF_newLclosure(lua_State* L, int nelems, TObject* e);
UpVal* luaF_findupval(lua_State* L, StkId level);
void luaF_close(lua_State* L, StkId level);
void luaF_freeproto(lua_State* L, Proto* f);
void luaF_freeclosure(lua_State* L, Closure* c);
const char* luaF_getlocalname(const Proto* func, int local_number, int pc);

#define sizeCclosure(n) (cast(int, sizeof(CClosure)) + cast(int, sizeof(TObject) * ((n)-1)))
#define sizeLclosure(n) (cast(int, sizeof(LClosure)) + cast(int, sizeof(TObject*) * ((n)-1)))
