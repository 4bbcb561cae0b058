// The thread state, the shared state and call frames.
#pragma once

#include "Script/lua/lobject.h"
#include "Script/lua/ltm.h"
#include "Script/lua/lzio.h"

// extra stack space to handle TM calls and some other extras
#define EXTRA_STACK 5

#define BASIC_CI_SIZE 8
#define BASIC_STACK_SIZE (2 * LUA_MINSTACK)

struct stringtable
{
    GCObject** hash;
    lu_int32 nuse; // number of elements
    int size;
};

// Information about a call.
struct CallInfo
{
    StkId base;                 // base for called function
    StkId top;                  // top for this function
    int state;                  // bit fields; see below
    const Instruction* savedpc; // Lua functions: the next instruction (kept current on calls and errors)
    int tailcalls;              // number of tail calls lost under this entry
    int nresults;               // expected results (Lua frames run by the VM loop)
};

// bit fields for `CallInfo.state'
#define CI_C (1 << 0)        // 1 if function is a C function
#define CI_HASFRAME (1 << 1) // 1 if the Lua function is run by the current luaV_execute loop
#define CI_CALLING (1 << 2)
#define CI_SAVEDPC (1 << 3) // 1 if `savedpc' is updated
#define CI_YIELD (1 << 4)   // 1 if thread is suspended

#define ci_func(ci) (clvalue((ci)->base - 1))

// `global state', shared by all threads of this state
struct global_State
{
    stringtable strt;    // hash table for strings
    GCObject* rootgc;    // list of (almost) all collectable objects
    GCObject* rootudata; // (separated) list of all userdata
    GCObject* tmudata;   // list of userdata to be GC
    Mbuffer buff;        // temporary buffer for string concatenation
    lu_mem GCthreshold;
    lu_mem nblocks;      // number of `bytes' currently allocated
    lua_CFunction panic; // to be called in unprotected errors
    TObject _registry;
    TObject _defaultmeta;
    lua_State* mainthread;
    Node dummynode[1];     // common node array for all empty tables
    TString* tmname[TM_N]; // array with tag-method names
};

struct lua_longjmp; // the protected-call record (ldo)

// `per thread' state
struct lua_State
{
    CommonHeader;
    StkId top;  // first free slot in the stack
    StkId base; // base of current function
    global_State* l_G;
    CallInfo* ci;     // call info for current function
    StkId stack_last; // last free slot in the stack
    StkId stack;      // stack base
    int stacksize;
    CallInfo* end_ci;       // points after end of ci array
    CallInfo* base_ci;      // array of CallInfo's
    int size_ci;            // size of array `base_ci'
    unsigned short nCcalls; // number of nested C calls
    lu_byte hookmask;
    lu_byte allowhook;
    lu_byte hookinit;
    int basehookcount;
    int hookcount;
    lua_Hook hook;
    const Instruction* hooklastpc; // last instruction seen by the line hook
    TObject _gt;                   // table of globals
    GCObject* openupval;           // list of open upvalues in this stack
    GCObject* gclist;
    lua_longjmp* errorJmp; // current error recover point
    ptrdiff_t errfunc;     // current error handling function (stack index)
};

#define G(L) (L->l_G)
#define registry(L) (&G(L)->_registry)
#define defaultmeta(L) (&G(L)->_defaultmeta)
#define gt(L) (&L->_gt)

// Union of all collectable objects
union GCObject
{
    GCheader gch;
    TString ts;
    Udata u;
    Closure cl;
    Table h;
    Proto p;
    UpVal uv;
    lua_State th; // thread
};

// macros to convert a GCObject into a specific value
#define gcotots(o) (reinterpret_cast<TString*>(o))
#define gcotou(o) (reinterpret_cast<Udata*>(o))
#define gcotocl(o) (reinterpret_cast<Closure*>(o))
#define gcotoh(o) (reinterpret_cast<Table*>(o))
#define gcotop(o) (reinterpret_cast<Proto*>(o))
#define gcotouv(o) (reinterpret_cast<UpVal*>(o))
#define ngcotouv(o) (reinterpret_cast<UpVal*>(o))
#define gcototh(o) (reinterpret_cast<lua_State*>(o))

// macro to convert any value into a GCObject
#define valtogco(v) (cast(GCObject*, (v)))

lua_State* luaE_newthread(lua_State* L);
void luaE_freethread(lua_State* L, lua_State* L1);
