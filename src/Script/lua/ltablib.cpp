// The table library: concat, foreach, foreachi, getn, setn, sort, insert and remove.
// Sizes and positions are integers; sizes come from luaL_getn (field "n" or the sizes table).

#include <cstdint>

#include "Script/lua/lauxlib.h"
#include "Script/lua/lua.h"
#include "Script/lua/lualib.h"

namespace
{

#define aux_getn(L, n) (luaL_checktype(L, n, LUA_TTABLE), luaL_getn(L, n))

int luaB_foreachi(lua_State* L)
{
    int n = aux_getn(L, 1);
    luaL_checktype(L, 2, LUA_TFUNCTION);
    for (int i = 1; i <= n; i++)
    {
        lua_pushvalue(L, 2);   // function
        lua_pushinteger(L, i); // 1st argument
        lua_rawgeti(L, 1, i);  // 2nd argument
        lua_call(L, 2, 1);
        if (!lua_isnil(L, -1))
            return 1;
        lua_pop(L, 1); // remove nil result
    }
    return 0;
}

int luaB_foreach(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_checktype(L, 2, LUA_TFUNCTION);
    lua_pushnil(L); // first key
    for (;;)
    {
        if (lua_next(L, 1) == 0)
            return 0;
        lua_pushvalue(L, 2);  // function
        lua_pushvalue(L, -3); // key
        lua_pushvalue(L, -3); // value
        lua_call(L, 2, 1);
        if (!lua_isnil(L, -1))
            return 1;
        lua_pop(L, 2); // remove value and result
    }
}

int luaB_getn(lua_State* L)
{
    lua_pushinteger(L, aux_getn(L, 1));
    return 1;
}

int luaB_setn(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_setn(L, 1, luaL_checkint(L, 2));
    return 0;
}

int luaB_tinsert(lua_State* L)
{
    int v = lua_gettop(L); // number of elements, and the index of the value
    int64_t n = static_cast<int64_t>(aux_getn(L, 1)) + 1;
    int64_t pos; // where to insert new element
    if (v == 2)
    {            // called with only 2 arguments
        pos = n; // insert new element at the end
    }
    else
    {
        pos = luaL_checkint(L, 2); // 2nd argument is the position
        if (pos > n)
            n = pos; // `grows' array if necessary
        v = 3;       // function may be called with more than 3 args
    }
    if (n > INT32_MAX)
        return luaL_error(L, "table overflow");
    luaL_setn(L, 1, static_cast<int>(n)); // new size
    while (--n >= pos)
    { // move up elements
        lua_rawgeti(L, 1, static_cast<int>(n));
        lua_rawseti(L, 1, static_cast<int>(n + 1)); // t[n+1] = t[n]
    }
    lua_pushvalue(L, v);
    lua_rawseti(L, 1, static_cast<int>(pos)); // t[pos] = v
    return 0;
}

int luaB_tremove(lua_State* L)
{
    int n = aux_getn(L, 1);
    int pos = luaL_optint(L, 2, n);
    if (n <= 0)
        return 0;           // table is `empty'
    luaL_setn(L, 1, n - 1); // t.n = n-1
    lua_rawgeti(L, 1, pos); // result = t[pos]
    for (int64_t i = pos; i < n; i++)
    {
        lua_rawgeti(L, 1, static_cast<int>(i + 1));
        lua_rawseti(L, 1, static_cast<int>(i)); // t[i] = t[i+1]
    }
    lua_pushnil(L);
    lua_rawseti(L, 1, n); // t[n] = nil
    return 1;
}

int str_concat(lua_State* L)
{
    luaL_Buffer b;
    size_t lsep;
    const char* sep = luaL_optlstring(L, 2, "", &lsep);
    luaL_checktype(L, 1, LUA_TTABLE);
    int64_t i = luaL_optint(L, 3, 1);
    int64_t last = luaL_optint(L, 4, luaL_getn(L, 1));
    luaL_buffinit(L, &b);
    for (; i <= last; i++)
    {
        lua_rawgeti(L, 1, static_cast<int>(i));
        luaL_argcheck(L, lua_isstring(L, -1), 1, "table contains non-strings");
        luaL_addvalue(&b);
        if (i != last)
            luaL_addlstring(&b, sep, lsep);
    }
    luaL_pushresult(&b);
    return 1;
}

// ---------------------------------------------------------------------------------------
// sort: a quicksort with the median of three as pivot, working on the table in place through
// raw access. An order function that is not a consistent "less than" makes the scans run off
// their range, which is reported instead of reading outside it.

void set2(lua_State* L, int i, int j)
{ // t[i] = top-1, t[j] = top
    lua_rawseti(L, 1, i);
    lua_rawseti(L, 1, j);
}

// Whether the value at index a sorts before the one at index b (negative indices allowed).
int sort_comp(lua_State* L, int a, int b)
{
    if (!lua_isnil(L, 2))
    { // function?
        lua_pushvalue(L, 2);
        lua_pushvalue(L, a - 1); // -1 to compensate function
        lua_pushvalue(L, b - 2); // -2 to compensate function and `a'
        lua_call(L, 2, 1);
        int res = lua_toboolean(L, -1);
        lua_pop(L, 1);
        return res;
    }
    return lua_lessthan(L, a, b); // the order of the values themselves
}

void invalid_order(lua_State* L)
{
    luaL_error(L, "invalid order function for sorting");
}

void auxsort(lua_State* L, int lo, int up)
{
    while (lo < up)
    { // loop for tail recursion
        // put the median of t[lo], t[mid], t[up] in the middle, the others at the ends
        lua_rawgeti(L, 1, lo);
        lua_rawgeti(L, 1, up);
        if (sort_comp(L, -1, -2)) // t[up] < t[lo]?
            set2(L, lo, up);      // swap them
        else
            lua_pop(L, 2);
        if (up - lo == 1)
            break; // only 2 elements
        int mid = lo + (up - lo) / 2;
        lua_rawgeti(L, 1, mid);
        lua_rawgeti(L, 1, lo);
        if (sort_comp(L, -2, -1))
        { // t[mid] < t[lo]?
            set2(L, mid, lo);
        }
        else
        {
            lua_pop(L, 1); // remove t[lo]
            lua_rawgeti(L, 1, up);
            if (sort_comp(L, -1, -2)) // t[up] < t[mid]?
                set2(L, mid, up);
            else
                lua_pop(L, 2);
        }
        if (up - lo == 2)
            break; // only 3 elements
        // the pivot P = t[mid] goes to up-1; partition t[lo+1 .. up-2] around it
        lua_rawgeti(L, 1, mid); // Pivot
        lua_pushvalue(L, -1);
        lua_rawgeti(L, 1, up - 1);
        set2(L, mid, up - 1);
        int i = lo;
        int j = up - 1;
        for (;;)
        {
            // scan up while t[i] < P; t[up-1] is P itself, so a valid order stops there
            for (;;)
            {
                ++i;
                if (i >= up)
                    invalid_order(L);
                lua_rawgeti(L, 1, i);
                if (!sort_comp(L, -1, -2))
                    break;
                lua_pop(L, 1);
            }
            // scan down while P < t[j]; t[lo] is not above P, so a valid order stops there
            for (;;)
            {
                --j;
                if (j < lo)
                    invalid_order(L);
                lua_rawgeti(L, 1, j);
                if (!sort_comp(L, -3, -1))
                    break;
                lua_pop(L, 1);
            }
            if (j < i)
            {
                lua_pop(L, 3); // pop pivot, t[i] and t[j]
                break;
            }
            set2(L, i, j); // swap t[i] and t[j]
        }
        // put the pivot in its place: swap t[up-1] and t[i]
        lua_rawgeti(L, 1, up - 1);
        lua_rawgeti(L, 1, i);
        set2(L, up - 1, i);
        // recurse into the smaller part, loop on the larger one
        if (i - lo < up - i)
        {
            auxsort(L, lo, i - 1);
            lo = i + 1;
        }
        else
        {
            auxsort(L, i + 1, up);
            up = i - 1;
        }
    }
}

int luaB_sort(lua_State* L)
{
    int n = aux_getn(L, 1);
    luaL_checkstack(L, 40, ""); // assume array is smaller than 2^40
    if (!lua_isnoneornil(L, 2)) // is there a 2nd argument?
        luaL_checktype(L, 2, LUA_TFUNCTION);
    lua_settop(L, 2); // make sure there is two arguments
    auxsort(L, 1, n);
    return 0;
}

const luaL_reg tab_funcs[] = {
    {"concat", str_concat},   {"foreach", luaB_foreach}, {"foreachi", luaB_foreachi},
    {"getn", luaB_getn},      {"setn", luaB_setn},       {"sort", luaB_sort},
    {"insert", luaB_tinsert}, {"remove", luaB_tremove},  {nullptr, nullptr}};

} // namespace

int luaopen_table(lua_State* L)
{
    luaL_openlib(L, LUA_TABLIBNAME, tab_funcs, 0);
    return 1;
}
