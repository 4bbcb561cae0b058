// The garbage collector (stop-the-world mark and sweep).
#pragma once

#include "Script/lua/lobject.h"

// some useful bit tricks
#define resetbit(x, b) ((x) &= cast(lu_byte, ~(1 << (b))))
#define setbit(x, b) ((x) |= (1 << (b)))
#define testbit(x, b) ((x) & (1 << (b)))

// Layout for bit use in `marked' field: bit 0 marked; bit 1 finalized (userdata);
// bit 2 keys weak; bit 3 values weak; bit 4 fixed (never collected).
#define ismarked(x) ((x)->gch.marked & ((1 << 4) | 1))

#define luaC_checkGC(L)                                                                                      \
    {                                                                                                        \
        if (G(L)->nblocks >= G(L)->GCthreshold)                                                              \
            luaC_collectgarbage(L);                                                                          \
    }

size_t luaC_separateudata(lua_State* L);
void luaC_callGCTM(lua_State* L);
void luaC_sweep(lua_State* L, int all);
void luaC_collectgarbage(lua_State* L);
void luaC_link(lua_State* L, GCObject* o, lu_byte tt);
