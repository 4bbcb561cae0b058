// The auxiliary library: helpers for native functions built on the C interface.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "Script/lua/lua.h"

struct luaL_reg
{
    const char* name;
    lua_CFunction func;
};

void luaL_openlib(lua_State* L, const char* libname, const luaL_reg* l, int nup);
int luaL_getmetafield(lua_State* L, int obj, const char* e);
int luaL_callmeta(lua_State* L, int obj, const char* e);
int luaL_typerror(lua_State* L, int narg, const char* tname);
int luaL_argerror(lua_State* L, int numarg, const char* extramsg);
const char* luaL_checklstring(lua_State* L, int numArg, size_t* l);
const char* luaL_optlstring(lua_State* L, int numArg, const char* def, size_t* l);
// An integer argument (an integer or an integer string); a float is a type error.
lua_Integer luaL_checkinteger(lua_State* L, int numArg);
lua_Integer luaL_optinteger(lua_State* L, int nArg, lua_Integer def);
// A float argument; an integer is converted, a string reads 0.0.
lua_Number luaL_checkfloat(lua_State* L, int numArg);

void luaL_checkstack(lua_State* L, int sz, const char* msg);
void luaL_checktype(lua_State* L, int narg, int t);
void luaL_checkany(lua_State* L, int narg);

void luaL_getmetatable(lua_State* L, const char* tname);
void* luaL_checkudata(lua_State* L, int ud, const char* tname);

void luaL_where(lua_State* L, int lvl);
int luaL_error(lua_State* L, const char* fmt, ...);

int luaL_findstring(const char* st, const char* const lst[]);

int luaL_ref(lua_State* L, int t);
void luaL_unref(lua_State* L, int t, int ref);

int luaL_getn(lua_State* L, int t);
void luaL_setn(lua_State* L, int t, int n);

// Loads a script file through the engine's file system; chunk name "@" + name.
int luaL_loadfile(lua_State* L, const char* filename);
int luaL_loadbuffer(lua_State* L, const char* buff, size_t sz, const char* name);

// some useful macros
#define luaL_argcheck(L, cond, numarg, extramsg)                                                             \
    if (!(cond))                                                                                             \
    luaL_argerror(L, numarg, extramsg)
#define luaL_checkstring(L, n) (luaL_checklstring(L, (n), NULL))
#define luaL_optstring(L, n, d) (luaL_optlstring(L, (n), (d), NULL))
#define luaL_checkint(L, n) ((int)luaL_checkinteger(L, n))
#define luaL_optint(L, n, d) ((int)luaL_optinteger(L, n, d))

// Generic buffer manipulation
#define LUAL_BUFFERSIZE 512

struct luaL_Buffer
{
    char* p; // current position in buffer
    int lvl; // number of strings in the stack (level)
    lua_State* L;
    char buffer[LUAL_BUFFERSIZE];
};

#define luaL_putchar(B, c)                                                                                   \
    ((void)((B)->p < ((B)->buffer + LUAL_BUFFERSIZE) || luaL_prepbuffer(B)), (*(B)->p++ = (char)(c)))
#define luaL_addsize(B, n) ((B)->p += (n))

void luaL_buffinit(lua_State* L, luaL_Buffer* B);
char* luaL_prepbuffer(luaL_Buffer* B);
void luaL_addlstring(luaL_Buffer* B, const char* s, size_t l);
void luaL_addstring(luaL_Buffer* B, const char* s);
void luaL_addvalue(luaL_Buffer* B);
void luaL_pushresult(luaL_Buffer* B);

// references kept in the registry
#define lua_ref(L, lock)                                                                                     \
    ((lock) ? luaL_ref(L, LUA_REGISTRYINDEX)                                                                 \
            : (lua_pushstring(L, "unlocked references are obsolete"), lua_error(L), 0))
#define lua_unref(L, ref) luaL_unref(L, LUA_REGISTRYINDEX, (ref))
#define lua_getref(L, ref) lua_rawgeti(L, LUA_REGISTRYINDEX, ref)
