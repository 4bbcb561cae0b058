// The string table (keeps all strings handled by the interpreter, interned).
#pragma once

#include "Script/lua/lobject.h"
#include "Script/lua/lstate.h"

// The extra byte holds the ending 0, so 5 characters take the header plus 6 bytes.
#define sizestring(l) (cast(lu_mem, sizeof(union TString)) + (cast(lu_mem, l) + 1) * sizeof(char))
#define sizeudata(l) (cast(lu_mem, sizeof(union Udata)) + (l))

#define luaS_new(L, s) (luaS_newlstr(L, s, strlen(s)))
// Pasting "" before s rejects pointers at compile time, since sizeof would give their size.
#define luaS_newliteral(L, s) (luaS_newlstr(L, "" s, (sizeof(s) / sizeof(char)) - 1))

#define luaS_fix(s) ((s)->tsv.marked |= (1 << 4))

void luaS_resize(lua_State* L, int newsize);
// The new block's s bytes are left uninitialised; the caller must fill them.
Udata* luaS_newudata(lua_State* L, size_t s);
void luaS_freeall(lua_State* L);
TString* luaS_newlstr(lua_State* L, const char* str, size_t l);
