// The base library (global functions) and the coroutine library.
//
// The host adds its own print, error and assert; scripts have no other access to files than
// loadfile, dofile and require, which read through the engine's file system.

#include <cctype>
#include <cstdio>
#include <cstring>

#include "Script/lua/lauxlib.h"
#include "Script/lua/lua.h"
#include "Script/lua/lualib.h"
#include "resvault/resvault.h"

namespace
{

int luaB_getmetatable(lua_State* L)
{
    luaL_checkany(L, 1);
    if (!lua_getmetatable(L, 1))
    {
        lua_pushnil(L);
        return 1;
    }
    // a "__metatable" field stands in for the real metatable
    luaL_getmetafield(L, 1, "__metatable");
    return 1;
}

int luaB_setmetatable(lua_State* L)
{
    int t = lua_type(L, 2);
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_argcheck(L, t == LUA_TNIL || t == LUA_TTABLE, 2, "nil or table expected");
    if (luaL_getmetafield(L, 1, "__metatable"))
        luaL_error(L, "cannot change a protected metatable");
    lua_settop(L, 2);
    lua_setmetatable(L, 1);
    return 1;
}

// Pushes the function named by argument 1: a function itself or a stack level (default 1).
void getfunc(lua_State* L)
{
    if (lua_isfunction(L, 1))
    {
        lua_pushvalue(L, 1);
        return;
    }
    lua_Debug ar;
    int level = luaL_optint(L, 1, 1);
    luaL_argcheck(L, level >= 0, 1, "level must be non-negative");
    if (lua_getstack(L, level, &ar) == 0)
        luaL_argerror(L, 1, "invalid level");
    lua_getinfo(L, "f", &ar);
    if (lua_isnil(L, -1))
        luaL_error(L, "no function environment for tail call at level %d", level);
}

// Replaces the environment on top by its "__fenv" field when it has one; returns whether it had.
int aux_getfenvfield(lua_State* L)
{
    lua_pushliteral(L, "__fenv");
    lua_rawget(L, -2);
    return !lua_isnil(L, -1);
}

int luaB_getfenv(lua_State* L)
{
    getfunc(L);
    lua_getfenv(L, -1);
    if (aux_getfenvfield(L))
        return 1;
    lua_pop(L, 1);
    return 1;
}

int luaB_setfenv(lua_State* L)
{
    luaL_checktype(L, 2, LUA_TTABLE);
    getfunc(L);
    lua_getfenv(L, -1);
    if (aux_getfenvfield(L))
        luaL_error(L, "`setfenv' cannot change a protected environment");
    lua_pop(L, 2);
    lua_pushvalue(L, 2);
    if (lua_isnumber(L, 1) && lua_tointeger(L, 1) == 0)
        lua_replace(L, LUA_GLOBALSINDEX);
    else if (lua_setfenv(L, -2) == 0)
        luaL_error(L, "`setfenv' cannot change environment of given function");
    return 0;
}

int luaB_rawequal(lua_State* L)
{
    luaL_checkany(L, 1);
    luaL_checkany(L, 2);
    lua_pushboolean(L, lua_rawequal(L, 1, 2));
    return 1;
}

int luaB_rawget(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_checkany(L, 2);
    lua_rawget(L, 1);
    return 1;
}

int luaB_rawset(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_checkany(L, 2);
    luaL_checkany(L, 3);
    lua_rawset(L, 1);
    return 1;
}

int luaB_gcinfo(lua_State* L)
{
    lua_pushinteger(L, lua_getgccount(L));
    lua_pushinteger(L, lua_getgcthreshold(L));
    return 2;
}

int luaB_collectgarbage(lua_State* L)
{
    lua_setgcthreshold(L, luaL_optint(L, 1, 0));
    return 0;
}

int luaB_type(lua_State* L)
{
    luaL_checkany(L, 1);
    lua_pushstring(L, lua_typename(L, lua_type(L, 1)));
    return 1;
}

int luaB_next(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_settop(L, 2); // create a 2nd argument if there isn't one
    if (lua_next(L, 1))
        return 2;
    lua_pushnil(L);
    return 1;
}

int luaB_pairs(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_pushliteral(L, "next");
    lua_rawget(L, LUA_GLOBALSINDEX); // generator,
    lua_pushvalue(L, 1);             // state,
    lua_pushnil(L);                  // and initial value
    return 3;
}

int ipairs_step(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    // the control value wraps like every integer addition instead of overflowing
    int32_t i = static_cast<int32_t>(static_cast<uint32_t>(luaL_checkinteger(L, 2)) + 1u);
    lua_pushinteger(L, i);
    lua_rawgeti(L, 1, i);
    return lua_isnil(L, -1) ? 0 : 2;
}

int luaB_ipairs(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_pushcfunction(L, ipairs_step);
    lua_pushvalue(L, 1);
    lua_pushinteger(L, 0);
    return 3;
}

int digit_value(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = tolower(static_cast<unsigned char>(c));
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    return 99;
}

// Reads text in the given base as the C library's strtoul does on a system whose unsigned long
// has 32 bits: optional blanks, an optional sign, an optional 0x before base-16 digits; a
// magnitude beyond 32 bits gives the largest value. Returns 0 when no digit was read.
int read_unsigned32(const char* s, int base, uint32_t* out, const char** end)
{
    while (isspace(static_cast<unsigned char>(*s)))
        s++;
    bool neg = false;
    if (*s == '-' || *s == '+')
        neg = (*s++ == '-');
    if (base == 16 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && digit_value(s[2]) < 16)
        s += 2;
    const char* digits = s;
    uint64_t v = 0;
    bool overflow = false;
    for (; digit_value(*s) < base; s++)
    {
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit_value(*s));
        if (v > 0xFFFFFFFFull)
        {
            overflow = true;
            v = 0xFFFFFFFFull;
        }
    }
    if (s == digits)
        return 0;
    uint32_t r = static_cast<uint32_t>(v);
    if (overflow)
        r = 0xFFFFFFFFu;
    else if (neg)
        r = 0u - r;
    *out = r;
    *end = s;
    return 1;
}

int luaB_tonumber(lua_State* L)
{
    int base = luaL_optint(L, 2, 10);
    if (base == 10)
    { // standard conversion: integers and integer strings only
        luaL_checkany(L, 1);
        if (lua_isnumber(L, 1))
        {
            lua_pushinteger(L, lua_tointeger(L, 1));
            return 1;
        }
    }
    else
    {
        const char* s1 = luaL_checkstring(L, 1);
        luaL_argcheck(L, 2 <= base && base <= 36, 2, "base out of range");
        uint32_t n = 0;
        const char* s2 = nullptr;
        if (read_unsigned32(s1, base, &n, &s2))
        {
            while (isspace(static_cast<unsigned char>(*s2)))
                s2++;
            if (*s2 == '\0')
            {
                lua_pushinteger(L, static_cast<int32_t>(n));
                return 1;
            }
        }
    }
    lua_pushnil(L); // else not a number
    return 1;
}

int luaB_tostring(lua_State* L)
{
    char buff[64];
    luaL_checkany(L, 1);
    if (luaL_callmeta(L, 1, "__tostring"))
        return 1; // the metafield's result
    switch (lua_type(L, 1))
    {
    case LUA_TNUMBER:
    case LUA_TFLOAT:
        lua_pushvalue(L, 1);
        lua_tostring(L, -1); // converts the copy in place
        return 1;
    case LUA_TSTRING:
        lua_pushvalue(L, 1);
        return 1;
    case LUA_TBOOLEAN:
        lua_pushstring(L, lua_toboolean(L, 1) ? "true" : "false");
        return 1;
    case LUA_TNIL:
        lua_pushliteral(L, "nil");
        return 1;
    default:
        snprintf(buff, sizeof(buff), "%p", lua_topointer(L, 1));
        lua_pushfstring(L, "%s: %s", lua_typename(L, lua_type(L, 1)), buff);
        return 1;
    }
}

int luaB_newproxy(lua_State* L)
{
    lua_settop(L, 1);
    lua_newuserdata(L, 0); // create proxy
    if (lua_toboolean(L, 1) == 0)
        return 1; // no metatable
    if (lua_isboolean(L, 1))
    {
        lua_newtable(L); // a new metatable `m' ...
        lua_pushvalue(L, -1);
        lua_pushboolean(L, 1);
        lua_rawset(L, lua_upvalueindex(1)); // ... remembered in the weak table as valid
    }
    else
    {
        int validproxy = 0; // the argument must be a proxy whose metatable we made
        if (lua_getmetatable(L, 1))
        {
            lua_rawget(L, lua_upvalueindex(1));
            validproxy = lua_toboolean(L, -1);
            lua_pop(L, 1);
        }
        luaL_argcheck(L, validproxy, 1, "boolean or proxy expected");
        lua_getmetatable(L, 1); // metatable is valid; get it
    }
    lua_setmetatable(L, 2);
    return 1;
}

int load_aux(lua_State* L, int status)
{
    if (status == 0)
        return 1; // the compiled chunk
    lua_pushnil(L);
    lua_insert(L, -2); // nil before the message
    return 2;
}

int luaB_loadstring(lua_State* L)
{
    size_t l;
    const char* s = luaL_checklstring(L, 1, &l);
    const char* chunkname = luaL_optstring(L, 2, s);
    return load_aux(L, luaL_loadbuffer(L, s, l, chunkname));
}

// Loads a script file named by a script. The name must stay inside the data roots (no
// absolute name, no ".." component); a refused name reads as a missing file.
int load_script_file(lua_State* L, const char* fname)
{
    if (!VFS_IsSafeName(fname))
    {
        lua_pushfstring(L, "cannot read %s: %s", fname, VFS_GetErrorString(VFS_ERROR_NOT_FOUND));
        return LUA_ERRFILE;
    }
    return luaL_loadfile(L, fname);
}

// The file name is required: without one the loader would read the standard input.
int luaB_loadfile(lua_State* L)
{
    const char* fname = luaL_checkstring(L, 1);
    return load_aux(L, load_script_file(L, fname));
}

int luaB_dofile(lua_State* L)
{
    const char* fname = luaL_checkstring(L, 1);
    int n = lua_gettop(L);
    int status = load_script_file(L, fname);
    if (status != 0)
        lua_error(L);
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - n;
}

int luaB_unpack(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    int n = luaL_getn(L, 1);
    if (n <= 0)
        return 0;
    luaL_checkstack(L, n, "table too big to unpack");
    for (int i = 1; i <= n; i++)
        lua_rawgeti(L, 1, i);
    return n;
}

int luaB_pcall(lua_State* L)
{
    luaL_checkany(L, 1);
    int status = lua_pcall(L, lua_gettop(L) - 1, LUA_MULTRET, 0);
    lua_pushboolean(L, status == 0);
    lua_insert(L, 1);
    return lua_gettop(L); // return status + all results
}

int luaB_xpcall(lua_State* L)
{
    luaL_checkany(L, 2);
    lua_settop(L, 2);
    lua_insert(L, 1); // put error function under function to be called
    int status = lua_pcall(L, 0, LUA_MULTRET, 1);
    lua_pushboolean(L, status == 0);
    lua_replace(L, 1);
    return lua_gettop(L); // return status + all results
}

// ---------------------------------------------------------------------------------------
// require: searches the templates of the global LUA_PATH (default "?;?.lua"); every file is
// read through luaL_loadfile, that is the engine's file system. The process environment is
// not consulted.

#define LUA_PATH_GLOBAL "LUA_PATH"
#define LUA_PATH_DEFAULT "?;?.lua"
#define LUA_PATH_SEP ';'
#define LUA_PATH_MARK '?'
#define REQTAB "_LOADED"

// Pushes the search path and returns it.
const char* getpath(lua_State* L)
{
    lua_pushliteral(L, LUA_PATH_GLOBAL);
    lua_gettable(L, LUA_GLOBALSINDEX);
    if (lua_type(L, -1) == LUA_TSTRING)
        return lua_tostring(L, -1);
    lua_pop(L, 1);
    lua_pushliteral(L, LUA_PATH_DEFAULT);
    return lua_tostring(L, -1);
}

// Pushes the file name made from the next template of the path; returns the rest of the path,
// or null when no template is left (nothing pushed then).
const char* pushnextpath(lua_State* L, const char* path, const char* name)
{
    while (*path == LUA_PATH_SEP)
        path++; // skip separators
    if (*path == '\0')
        return nullptr;
    const char* end = strchr(path, LUA_PATH_SEP);
    if (end == nullptr)
        end = path + strlen(path);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (const char* c = path; c < end; c++)
    {
        if (*c == LUA_PATH_MARK)
            luaL_addstring(&b, name);
        else
            luaL_putchar(&b, *c);
    }
    luaL_pushresult(&b);
    return end;
}

void getglobal(lua_State* L, const char* name)
{
    lua_pushstring(L, name);
    lua_gettable(L, LUA_GLOBALSINDEX);
}

void setglobal(lua_State* L, const char* name)
{ // value on top
    lua_pushstring(L, name);
    lua_insert(L, -2);
    lua_settable(L, LUA_GLOBALSINDEX);
}

int luaB_require(lua_State* L)
{
    luaL_checkstring(L, 1);
    lua_settop(L, 1);
    getglobal(L, REQTAB); // index 2: the table of loaded packages
    if (!lua_istable(L, 2))
        return luaL_error(L, "`" REQTAB "' is not a table");
    const char* path = getpath(L); // index 3
    lua_pushvalue(L, 1);
    lua_rawget(L, 2);
    if (lua_toboolean(L, -1))
        return 1; // package is already loaded
    lua_pop(L, 1);
    int status = LUA_ERRFILE; // not found yet
    while ((path = pushnextpath(L, path, lua_tostring(L, 1))) != nullptr)
    {
        status = load_script_file(L, lua_tostring(L, -1));
        lua_remove(L, -2); // the file name
        if (status != LUA_ERRFILE)
            break;
        lua_pop(L, 1); // the message
    }
    switch (status)
    {
    case 0:
    {
        getglobal(L, "_REQUIREDNAME"); // save the previous name
        lua_insert(L, -2);             // below the chunk
        lua_pushvalue(L, 1);
        setglobal(L, "_REQUIREDNAME"); // set the new name
        lua_call(L, 0, 1);             // run the package
        lua_insert(L, -2);             // its result below the previous name
        setglobal(L, "_REQUIREDNAME"); // restore the previous name
        if (lua_isnil(L, -1))
        { // no result: store true
            lua_pop(L, 1);
            lua_pushboolean(L, 1);
        }
        lua_pushvalue(L, 1);
        lua_pushvalue(L, -2);
        lua_rawset(L, 2); // _LOADED[name] = result
        return 1;
    }
    case LUA_ERRFILE:
        return luaL_error(L, "could not load package `%s' from path `%s'", lua_tostring(L, 1),
                          lua_tostring(L, 3));
    default:
        return luaL_error(L, "error loading package `%s' (%s)", lua_tostring(L, 1), lua_tostring(L, -1));
    }
}

const luaL_reg base_funcs[] = {{"getmetatable", luaB_getmetatable},
                               {"setmetatable", luaB_setmetatable},
                               {"getfenv", luaB_getfenv},
                               {"setfenv", luaB_setfenv},
                               {"next", luaB_next},
                               {"ipairs", luaB_ipairs},
                               {"pairs", luaB_pairs},
                               {"tonumber", luaB_tonumber},
                               {"tostring", luaB_tostring},
                               {"type", luaB_type},
                               {"unpack", luaB_unpack},
                               {"rawequal", luaB_rawequal},
                               {"rawget", luaB_rawget},
                               {"rawset", luaB_rawset},
                               {"pcall", luaB_pcall},
                               {"xpcall", luaB_xpcall},
                               {"collectgarbage", luaB_collectgarbage},
                               {"gcinfo", luaB_gcinfo},
                               {"loadfile", luaB_loadfile},
                               {"dofile", luaB_dofile},
                               {"loadstring", luaB_loadstring},
                               {"require", luaB_require},
                               {nullptr, nullptr}};

// ---------------------------------------------------------------------------------------
// Coroutines

// Resumes co with narg arguments from L; moves the results (or the error message) to L and
// returns their count, or -1 after an error.
int auxresume(lua_State* L, lua_State* co, int narg)
{
    if (!lua_checkstack(co, narg))
        luaL_error(L, "too many arguments to resume");
    lua_xmove(L, co, narg);
    int status = lua_resume(co, narg);
    if (status == 0)
    {
        int nres = lua_gettop(co);
        if (!lua_checkstack(L, nres))
            luaL_error(L, "too many results to resume");
        lua_xmove(co, L, nres); // move yielded values
        return nres;
    }
    lua_xmove(co, L, 1); // move error message
    return -1;
}

int luaB_coresume(lua_State* L)
{
    lua_State* co = lua_tothread(L, 1);
    luaL_argcheck(L, co, 1, "coroutine expected");
    int r = auxresume(L, co, lua_gettop(L) - 1);
    if (r < 0)
    {
        lua_pushboolean(L, 0);
        lua_insert(L, -2);
        return 2; // return false + error message
    }
    lua_pushboolean(L, 1);
    lua_insert(L, -(r + 1));
    return r + 1; // return true + `resume' returns
}

int luaB_auxwrap(lua_State* L)
{
    lua_State* co = lua_tothread(L, lua_upvalueindex(1));
    int r = auxresume(L, co, lua_gettop(L));
    if (r < 0)
    {
        if (lua_isstring(L, -1))
        {                     // error object is a string?
            luaL_where(L, 1); // add extra info
            lua_insert(L, -2);
            lua_concat(L, 2);
        }
        lua_error(L); // propagate error
    }
    return r;
}

int luaB_cocreate(lua_State* L)
{
    luaL_argcheck(L, lua_isfunction(L, 1) && !lua_iscfunction(L, 1), 1, "Lua function expected");
    lua_State* NL = lua_newthread(L);
    lua_pushvalue(L, 1); // move function to top
    lua_xmove(L, NL, 1); // move function from L to NL
    return 1;
}

int luaB_cowrap(lua_State* L)
{
    luaB_cocreate(L);
    lua_pushcclosure(L, luaB_auxwrap, 1);
    return 1;
}

int luaB_yield(lua_State* L)
{
    return lua_yield(L, lua_gettop(L));
}

int luaB_costatus(lua_State* L)
{
    lua_State* co = lua_tothread(L, 1);
    luaL_argcheck(L, co, 1, "coroutine expected");
    if (L == co)
    {
        lua_pushliteral(L, "running");
    }
    else
    {
        lua_Debug ar;
        if (lua_getstack(co, 0, &ar) == 0 && lua_gettop(co) == 0)
            lua_pushliteral(L, "dead");
        else
            lua_pushliteral(L, "suspended");
    }
    return 1;
}

const luaL_reg co_funcs[] = {{"create", luaB_cocreate}, {"wrap", luaB_cowrap},     {"resume", luaB_coresume},
                             {"yield", luaB_yield},     {"status", luaB_costatus}, {nullptr, nullptr}};

} // namespace

int luaopen_base(lua_State* L)
{
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    luaL_openlib(L, nullptr, base_funcs, 0); // the functions go into the global table
    lua_pushliteral(L, "_G");
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    lua_rawset(L, -3);
    lua_pushliteral(L, "_VERSION");
    lua_pushliteral(L, LUA_VERSION);
    lua_rawset(L, -3);
    // `newproxy' keeps the metatables it made in a weak-keyed table, its upvalue
    lua_pushliteral(L, "newproxy");
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setmetatable(L, -2); // the weak table is its own metatable
    lua_pushliteral(L, "__mode");
    lua_pushliteral(L, "k");
    lua_rawset(L, -3);
    lua_pushcclosure(L, luaB_newproxy, 1);
    lua_rawset(L, -3);
    lua_pop(L, 1); // the global table
    luaL_openlib(L, LUA_COLIBNAME, co_funcs, 0);
    lua_pop(L, 1);
    lua_pushliteral(L, REQTAB);
    lua_newtable(L);
    lua_rawset(L, LUA_GLOBALSINDEX);
    return 0;
}
