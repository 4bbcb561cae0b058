// Stack and call handling, protected execution and errors.
#pragma once

#include "Script/lua/lobject.h"
#include "Script/lua/lstate.h"
#include "Script/lua/lzio.h"

// The exception that carries a script error (its status) to the innermost protected call.
struct lua_longjmp
{
    lua_longjmp* previous;
    volatile int status; // error code
};

struct LuaThrow
{
    int status;
};

#define luaD_checkstack(L, n)                                                                                \
    if ((char*)L->stack_last - (char*)L->top <= (n) * (int)sizeof(TObject))                                  \
        luaD_growstack(L, n);

#define incr_top(L)                                                                                          \
    {                                                                                                        \
        luaD_checkstack(L, 1);                                                                               \
        L->top++;                                                                                            \
    }

#define savestack(L, p) ((char*)(p) - (char*)L->stack)
#define restorestack(L, n) ((TObject*)((char*)L->stack + (n)))

#define saveci(L, p) ((char*)(p) - (char*)L->base_ci)
#define restoreci(L, n) ((CallInfo*)((char*)L->base_ci + (n)))

// type of protected functions, to be ran by `runprotected'
typedef void (*Pfunc)(lua_State* L, void* ud);

int luaD_protectedparser(lua_State* L, ZIO* z, int bin);
void luaD_callhook(lua_State* L, int event, int line);
StkId luaD_precall(lua_State* L, StkId func);
void luaD_call(lua_State* L, StkId func, int nResults);
int luaD_pcall(lua_State* L, Pfunc func, void* u, ptrdiff_t oldtop, ptrdiff_t ef);
void luaD_poscall(lua_State* L, int wanted, StkId firstResult);
void luaD_reallocCI(lua_State* L, int newsize);
void luaD_reallocstack(lua_State* L, int newsize);
void luaD_growstack(lua_State* L, int n);

[[noreturn]] void luaD_throw(lua_State* L, int errcode);
int luaD_rawrunprotected(lua_State* L, Pfunc f, void* ud);
void luaD_seterrorobj(lua_State* L, int errcode, StkId oldtop);

// Precompiled chunks: the loader and the writer (lundump / ldump).
Proto* luaU_undump(lua_State* L, ZIO* Z, Mbuffer* buff);
void luaU_dump(lua_State* L, const Proto* Main, lua_Chunkwriter w, void* data);
// The first byte of a precompiled chunk (followed by "Lua").
#define LUA_SIGNATURE "\033Lua"
