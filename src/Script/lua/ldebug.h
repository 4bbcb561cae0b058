// Debug interface support: error messages naming variables, position prefixes, the code verifier.
#pragma once

#include "Script/lua/lstate.h"

#define pcRel(pc, p) (cast(int, (pc) - (p)->code) - 1)
#define getline(f, pc) (((f)->lineinfo) ? (f)->lineinfo[pc] : 0)
#define resethookcount(L) (L->hookcount = L->basehookcount)

[[noreturn]] void luaG_typeerror(lua_State* L, const TObject* o, const char* opname);
[[noreturn]] void luaG_concaterror(lua_State* L, StkId p1, StkId p2);
[[noreturn]] void luaG_aritherror(lua_State* L, const TObject* p1, const TObject* p2);
[[noreturn]] void luaG_ordererror(lua_State* L, const TObject* p1, const TObject* p2);
[[noreturn]] void luaG_runerror(lua_State* L, const char* fmt, ...);
[[noreturn]] void luaG_errormsg(lua_State* L);
int luaG_currentline(lua_State* L, CallInfo* ci);
// Runs the count and line hooks before the instruction at pc of the running Lua function.
void luaG_traceexec(lua_State* L, const Instruction* pc);

#define isLua(ci) (!((ci)->state & CI_C))
