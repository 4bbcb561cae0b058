// The parser: function states, expression descriptors and the entry point.
#pragma once

#include "Script/lua/llimits.h"
#include "Script/lua/lobject.h"
#include "Script/lua/lzio.h"

// Expression descriptor
enum expkind
{
    VVOID, // no value
    VNIL,
    VTRUE,
    VFALSE,
    VK,         // info = index of constant in `k'
    VLOCAL,     // info = local register
    VUPVAL,     // info = index of upvalue in `upvalues'
    VGLOBAL,    // info = index of global name in `k'
    VINDEXED,   // info = table register; aux = index register (or `k')
    VJMP,       // info = instruction pc
    VRELOCABLE, // info = instruction pc
    VNONRELOC,  // info = result register
    VCALL       // info = result register
};

struct expdesc
{
    expkind k;
    int info, aux;
    int t; // patch list of `exit when true'
    int f; // patch list of `exit when false'
};

struct BlockCnt; // defined in lparser.cpp
struct LexState;

// state needed to generate code for a given function
struct FuncState
{
    Proto* f;                      // current function header
    Table* h;                      // table to find (and reuse) elements in `k'
    FuncState* prev;               // enclosing function
    LexState* ls;                  // lexical state
    lua_State* L;                  // copy of the Lua state
    BlockCnt* bl;                  // chain of current blocks
    int pc;                        // next position to code (equivalent to `ncode')
    int lasttarget;                // `pc' of last `jump target'
    int jpc;                       // list of pending jumps to `pc'
    int freereg;                   // first free register
    int nk;                        // number of elements in `k'
    int np;                        // number of elements in `p'
    int nlocvars;                  // number of elements in `locvars'
    int nactvar;                   // number of active local variables
    expdesc upvalues[MAXUPVALUES]; // upvalues
    int actvar[MAXVARS];           // declared-variable stack
};

Proto* luaY_parser(lua_State* L, ZIO* z, Mbuffer* buff);
