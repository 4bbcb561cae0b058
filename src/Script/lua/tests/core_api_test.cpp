// The C interface and the auxiliary library: queries, conversions, pushes, tables, type
// checks, the collector, allocation failures and coroutines driven from native code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "Script/lua/lauxlib.h"
#include "Script/lua/lgc.h"
#include "Script/lua/lobject.h"
#include "Script/lua/lstate.h"
#include "Script/lua/lua.h"

namespace
{

// Drives the interpreter through its C interface and checks values, types, statuses and exact
// error texts. The fixture opens a fresh state for each of its tests, and its two helpers clear
// the stack, make a protected call and leave the result or the message on the stack for the test
// to read. The later tests outside the fixture open and close their own states. Native callbacks
// are lambdas without captures, since they must convert to plain function pointers, so data they
// share with a test goes through static variables.
class CoreApi : public ::testing::Test
{
protected:
    void SetUp() override
    {
        L = lua_open();
        ASSERT_NE(L, nullptr);
    }
    void TearDown() override
    {
        // A test may close the state itself and set L to null, as FinalizersRun does; this check
        // then prevents a second close.
        if (L)
            lua_close(L);
    }

    // The stack is emptied first, so on success the results start at index 1. A chunk that does
    // not compile is never called, and its load status is returned with the message on top. The
    // chunk name "=t" is why the messages expected below start with "t:1:".
    int Run(const char* src, int nres = LUA_MULTRET)
    {
        lua_settop(L, 0);
        int st = luaL_loadbuffer(L, src, strlen(src), "=t");
        if (st == 0)
            st = lua_pcall(L, 0, nres, 0);
        return st;
    }

    // Calls f protected with the given argument setter; returns the error text or "".
    std::string CallNative(lua_CFunction f, void (*push)(lua_State*))
    {
        lua_settop(L, 0);
        lua_pushcfunction(L, f);
        push(L);
        // Everything above the function is an argument, so the count is the stack height less one.
        // One result is always requested, which lets a caller that got "" back read the converted
        // value at index -1.
        int n = lua_gettop(L) - 1;
        if (lua_pcall(L, n, 1, 0) == 0)
            return "";
        return lua_tostring(L, -1);
    }

    lua_State* L = nullptr;
};

TEST_F(CoreApi, TypesAndQueries)
{
    lua_pushnumber(L, 1.0f);
    EXPECT_EQ(lua_type(L, -1), LUA_TFLOAT);
    EXPECT_STREQ(lua_typename(L, lua_type(L, -1)), "float");
    lua_pushinteger(L, 1);
    EXPECT_EQ(lua_type(L, -1), LUA_TNUMBER);
    EXPECT_STREQ(lua_typename(L, lua_type(L, -1)), "number");
    EXPECT_EQ(lua_type(L, 10), LUA_TNONE);
    EXPECT_STREQ(lua_typename(L, LUA_TNONE), "no value");
    // The array is indexed by type tag, so its order must follow the tag values. The name
    // "userdata" stands at both 2 and 8 because two separate tags share it.
    const char* names[] = {"nil",    "boolean", "userdata", "number",   "float",
                           "string", "table",   "function", "userdata", "thread"};
    for (int t = 0; t <= LUA_TTHREAD; t++)
        EXPECT_STREQ(lua_typename(L, t), names[t]);
    lua_settop(L, 0);

    lua_pushnumber(L, 2.5f);          // 1
    lua_pushstring(L, "12");          // 2
    lua_pushstring(L, "1.5");         // 3
    lua_pushinteger(L, 3);            // 4
    lua_pushstring(L, "3");           // 5
    lua_pushstring(L, "abc");         // 6
    lua_pushinteger(L, 0);            // 7
    lua_pushstring(L, " -7 ");        // 8
    lua_pushstring(L, "0x10");        // 9
    lua_pushstring(L, "99999999999"); // 10
    // Integer conversion takes integers and strings that spell a decimal integer, with blanks
    // around it allowed. A float, "1.5" and "0x10" all give 0, and "99999999999" is clamped to
    // 2147483647 instead of wrapping.
    EXPECT_EQ(lua_tointeger(L, 1), 0);
    EXPECT_EQ(lua_tointeger(L, 2), 12);
    EXPECT_EQ(lua_tointeger(L, 3), 0);
    EXPECT_EQ(lua_tointeger(L, 8), -7);
    EXPECT_EQ(lua_tointeger(L, 9), 0);
    EXPECT_EQ(lua_tointeger(L, 10), 2147483647);
    EXPECT_FLOAT_EQ(lua_tonumber(L, 4), 3.0f);
    // lua_tonumber does not read text: the string "3" gives 0.0, while the integer 3 one slot
    // below gives 3.0. Text is read as a float by luaL_checkfloat, tested further down.
    EXPECT_FLOAT_EQ(lua_tonumber(L, 5), 0.0f);
    EXPECT_FLOAT_EQ(lua_tonumber(L, 1), 2.5f);
    EXPECT_EQ(lua_isnumber(L, 1), 0);
    EXPECT_EQ(lua_isnumber(L, 2), 1);
    EXPECT_EQ(lua_isnumber(L, 3), 0);
    // A result of 1 here does not prove that the value is a float: the string "abc" and the
    // integer 3 pass too. Only lua_type tells the exact type.
    EXPECT_EQ(lua_isfloat(L, 6), 1);
    EXPECT_EQ(lua_isfloat(L, 4), 1);
    EXPECT_EQ(lua_isbool(L, 7), 1);
    EXPECT_EQ(lua_isbool(L, 1), 0);
    // The integer 0 counts as true, since only nil and false are false in Lua.
    EXPECT_EQ(lua_toboolean(L, 7), 1);
    EXPECT_EQ(lua_isstring(L, 1), 1);
    EXPECT_EQ(lua_isstring(L, 4), 1);
    // the string query converts numbers in place
    EXPECT_STREQ(lua_tostring(L, 1), "2.5");
    EXPECT_EQ(lua_type(L, 1), LUA_TSTRING);
    // Asking for the length also converts in place: the integer 3 becomes the string "3", of
    // length 1. That is why these queries come after the numeric checks on the same slots.
    EXPECT_EQ(lua_strlen(L, 4), 1u);
    EXPECT_EQ(lua_type(L, 4), LUA_TSTRING);
    lua_settop(L, 0);

    lua_pushinteger(L, 1);
    lua_pushnumber(L, 2.0f);
    lua_pushnumber(L, 1.0f);
    // Integer 1 and float 1.0 differ even though their values match, because the type tags are
    // compared before the values.
    EXPECT_EQ(lua_rawequal(L, 1, 3), 0);
    EXPECT_EQ(lua_rawequal(L, 1, 1), 1);
    EXPECT_NE(lua_pcall(L, 0, 0, 0), 0); // calling a float fails cleanly
    lua_settop(L, 0);
    // The comparison raises an error instead of returning a result, so it has to run inside a
    // function that lua_pcall can guard.
    lua_pushcfunction(L,
                      [](lua_State* S) -> int
                      {
                          lua_pushinteger(S, 1);
                          lua_pushnumber(S, 2.0f);
                          return lua_lessthan(S, -2, -1);
                      });
    ASSERT_NE(lua_pcall(L, 0, 0, 0), 0);
    EXPECT_STREQ(lua_tostring(L, -1), "attempt to compare number with float");
}

TEST_F(CoreApi, TableReferences)
{
    lua_pushinteger(L, 5);
    EXPECT_EQ(lua_totable(L, -1), nullptr); // not a table: no reference
    EXPECT_EQ(lua_totable(L, 7), nullptr);  // no value at all
    lua_newtable(L);
    Table* t = lua_totable(L, -1);
    ASSERT_NE(t, nullptr);
    lua_pushstring(L, "v");
    lua_rawseti(L, -2, 3);
    // From here on nothing on the stack holds the table, and the collector does not know about the
    // C++ pointer t. The pointer stays usable only because no collection is forced before the
    // table is pushed back.
    lua_settop(L, 0);
    lua_pushtable(L, nullptr);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pushtable(L, t);
    lua_rawgeti(L, -1, 3);
    EXPECT_STREQ(lua_tostring(L, -1), "v");
}

TEST_F(CoreApi, ArgumentChecks)
{
    auto checkint = [](lua_State* S) -> int
    {
        lua_pushinteger(S, luaL_checkinteger(S, 1));
        return 1;
    };
    EXPECT_EQ(CallNative(checkint, [](lua_State* S) { lua_pushnumber(S, 1.0f); }),
              "bad argument #1 to `?' (number expected, got float)");
    // Even 0.0, which has an exact integer equivalent, is refused: the check goes by type and does
    // not round or convert floats.
    EXPECT_EQ(CallNative(checkint, [](lua_State* S) { lua_pushnumber(S, 0.0f); }),
              "bad argument #1 to `?' (number expected, got float)");
    EXPECT_EQ(CallNative(checkint, [](lua_State* S) { lua_pushstring(S, "42"); }), "");
    EXPECT_EQ(lua_tointeger(L, -1), 42);
    // 0 is also what a failed conversion yields, so this case makes sure that a genuine integer 0
    // is not mistaken for a failure.
    EXPECT_EQ(CallNative(checkint, [](lua_State* S) { lua_pushinteger(S, 0); }), "");
    auto checkfloat = [](lua_State* S) -> int
    {
        lua_pushnumber(S, luaL_checkfloat(S, 1));
        return 1;
    };
    EXPECT_EQ(CallNative(checkfloat, [](lua_State* S) { lua_pushinteger(S, 2); }), "");
    EXPECT_FLOAT_EQ(lua_tonumber(L, -1), 2.0f);
    // Text reads as the number it spells; text that is no number reads 0.0 without an error.
    struct TextCase
    {
        const char* text;
        float value;
    };
    // The accepted grammar is narrower than that of strtod: hexadecimal and "inf" read 0.0, as
    // does any text with trailing characters. "1e60" is well formed but exceeds the range of a
    // float, and also reads 0.0.
    const TextCase texts[] = {{" 2.5 ", 2.5f}, {"12", 12.0f},  {"-1e2", -100.0f}, {"+.5", 0.5f},
                              {"abc", 0.0f},   {"1.5x", 0.0f}, {"", 0.0f},        {"0x10", 0.0f},
                              {"inf", 0.0f},   {"1e60", 0.0f}, {"--1", 0.0f}};
    for (const TextCase& c : texts)
    {
        // The lambda may not capture c, but it can use a static variable, so the text is handed
        // over through one.
        static const char* s_Text;
        s_Text = c.text;
        EXPECT_EQ(CallNative(checkfloat, [](lua_State* S) { lua_pushstring(S, s_Text); }), "") << c.text;
        EXPECT_EQ(lua_type(L, -1), LUA_TFLOAT);
        EXPECT_FLOAT_EQ(lua_tonumber(L, -1), c.value) << c.text;
    }
    EXPECT_EQ(CallNative(checkfloat, [](lua_State* S) { lua_pushboolean(S, 1); }),
              "bad argument #1 to `?' (float expected, got boolean)");
    auto optint = [](lua_State* S) -> int
    {
        lua_pushinteger(S, luaL_optinteger(S, 1, 77));
        return 1;
    };
    // A missing argument and an explicit nil must both select the default of 77.
    EXPECT_EQ(CallNative(optint, [](lua_State*) {}), "");
    EXPECT_EQ(lua_tointeger(L, -1), 77);
    EXPECT_EQ(CallNative(optint, [](lua_State* S) { lua_pushnil(S); }), "");
    EXPECT_EQ(lua_tointeger(L, -1), 77);
    // named functions and methods in the messages
    lua_register(L, "needint", checkint);
    ASSERT_NE(Run("needint(1.5)"), 0);
    EXPECT_STREQ(lua_tostring(L, -1), "t:1: bad argument #1 to `needint' (number expected, got float)");
    // The colon call passes o as argument 1. For methods the message does not count that hidden
    // argument, so an error in it is reported as a bad self and not as argument #1.
    ASSERT_NE(Run("local o = {m = needint} o:m()"), 0);
    EXPECT_STREQ(lua_tostring(L, -1), "t:1: calling `m' on bad self (number expected, got table)");
    auto any = [](lua_State* S) -> int
    {
        luaL_checkany(S, 2);
        return 0;
    };
    // One nil is passed and the second position is left empty. luaL_checkany accepts nil but not
    // an absent value, so the complaint is about #2.
    EXPECT_EQ(CallNative(any, [](lua_State* S) { lua_pushnil(S); }),
              "bad argument #2 to `?' (value expected)");
    auto stack = [](lua_State* S) -> int
    {
        luaL_checkstack(S, 5000, "too many");
        return 0;
    };
    EXPECT_EQ(CallNative(stack, [](lua_State*) {}), "stack overflow (too many)");
    EXPECT_EQ(lua_checkstack(L, 100), 1);
}

TEST_F(CoreApi, FormattedPushes)
{
    EXPECT_STREQ(lua_pushfstring(L, "%d|%f|%c|%s|%%", 42, 3.9, 'x', "str"), "42|3|x|str|%");
    // %f drops the fraction toward zero: 3.9 gives 3 and -2.7 gives -2, where rounding down would
    // give -3.
    EXPECT_STREQ(lua_pushfstring(L, "%f", -2.7), "-2");
    EXPECT_STREQ(lua_pushfstring(L, "%s", (const char*)nullptr), "(null)");
}

TEST_F(CoreApi, LibrariesAndReferences)
{
    static const luaL_reg funcs[] = {{"one",
                                      [](lua_State* S) -> int
                                      {
                                          lua_pushinteger(S, 1);
                                          return 1;
                                      }},
                                     {"up",
                                      [](lua_State* S) -> int
                                      {
                                          lua_pushvalue(S, lua_upvalueindex(1));
                                          return 1;
                                      }},
                                     {nullptr, nullptr}};
    lua_pushstring(L, "upvalue");
    // The 1 says that one value on the stack becomes an upvalue of the registered functions. The
    // call consumes it and leaves only the library table, hence the height of 1. The global mylib
    // keeps that table reachable after Run clears the stack.
    luaL_openlib(L, "mylib", funcs, 1);
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_EQ(lua_type(L, 1), LUA_TTABLE);
    ASSERT_EQ(Run("return mylib.one(), mylib.up()"), 0);
    EXPECT_EQ(lua_tointeger(L, 1), 1);
    EXPECT_STREQ(lua_tostring(L, 2), "upvalue");
    lua_settop(L, 0);
    lua_pushstring(L, "a");
    int ra = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushstring(L, "b");
    int rb = luaL_ref(L, LUA_REGISTRYINDEX);
    EXPECT_NE(ra, rb);
    lua_getref(L, ra);
    EXPECT_STREQ(lua_tostring(L, -1), "a");
    // Once released, the number ra may be handed out again, so code that still holds it would read
    // somebody else's value, here "c".
    luaL_unref(L, LUA_REGISTRYINDEX, ra);
    lua_pushstring(L, "c");
    EXPECT_EQ(luaL_ref(L, LUA_REGISTRYINDEX), ra); // the freed slot is reused
    lua_pushnil(L);
    EXPECT_EQ(luaL_ref(L, LUA_REGISTRYINDEX), LUA_REFNIL);
    // sizes
    ASSERT_EQ(Run("return {1, 2, 3}, {n = 7}"), 0);
    EXPECT_EQ(luaL_getn(L, 1), 3);
    // The table has no array elements, yet its size is 7: a numeric field n takes precedence over
    // counting. In the same way luaL_setn below makes a table of three elements report 10.
    EXPECT_EQ(luaL_getn(L, 2), 7);
    luaL_setn(L, 1, 10);
    EXPECT_EQ(luaL_getn(L, 1), 10);
}

TEST_F(CoreApi, StringBuffer)
{
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    std::string expected;
    for (int i = 0; i < 2000; i++)
    {
        luaL_addstring(&b, "xy");
        luaL_putchar(&b, 'z');
        expected += "xyz";
    }
    // The value to add must be on top of the stack when luaL_addvalue runs, because the buffer may
    // keep unfinished pieces of its own below it. The final string has 2000 * 3 + 700 = 6700
    // characters, and only that string may remain on the stack.
    lua_pushstring(L, std::string(700, 'q').c_str());
    luaL_addvalue(&b);
    expected += std::string(700, 'q');
    luaL_pushresult(&b);
    EXPECT_EQ(std::string(lua_tostring(L, -1), lua_strlen(L, -1)), expected);
    EXPECT_EQ(lua_gettop(L), 1);
}

TEST_F(CoreApi, TableArrayPart)
{
    ASSERT_EQ(Run("local t = {} for i = 1, 100 do t[i] = i end return t"), 0);
    EXPECT_GE(lua_totable(L, 1)->sizearray, 100);
    // Adding 0.0 turns the keys into floats. Float keys never enter the array part and are
    // distinct from integer keys, so t[1] is nil while t[1.0] holds 1.
    ASSERT_EQ(Run("local t = {} for i = 1, 100 do t[i + 0.0] = i end return t, t[1], t[1.0]"), 0);
    EXPECT_EQ(lua_totable(L, 1)->sizearray, 0);
    EXPECT_TRUE(lua_isnil(L, 2));
    EXPECT_EQ(lua_tointeger(L, 3), 1);
    // 16777217 is 2^24 + 1, the first positive integer that a 32-bit float cannot represent. If
    // integer keys passed through a float, both keys would fall together on 16777216 and one value
    // would be lost.
    ASSERT_EQ(Run("local t = {} t[16777217] = 1 t[16777216] = 2 return t"), 0);
    Table* t = lua_totable(L, 1);
    EXPECT_LE(t->sizearray, 16777216);
    lua_rawgeti(L, 1, 16777217);
    EXPECT_EQ(lua_tointeger(L, -1), 1);
    lua_rawgeti(L, 1, 16777216);
    EXPECT_EQ(lua_tointeger(L, -1), 2);
    // traversal gives integer keys from the array part, then the hash part
    ASSERT_EQ(Run("return {10, 20, 30, x = 1}"), 0);
    int seen = 0;
    lua_pushnil(L);
    while (lua_next(L, 1))
    {
        if (lua_type(L, -2) == LUA_TNUMBER)
        {
            // Reading the key with lua_tointeger leaves it unchanged. lua_tostring would turn a
            // numeric key into a string in place, and the next lua_next would then look for the
            // wrong key.
            EXPECT_EQ(lua_tointeger(L, -1), 10 * lua_tointeger(L, -2));
        }
        seen++;
        // Only the value is removed; the key must stay on top, since lua_next takes it to find the
        // following entry. After the last entry lua_next pushes nothing, so the loop ends with a
        // balanced stack.
        lua_pop(L, 1);
    }
    EXPECT_EQ(seen, 4);
    // continuing a traversal from a key that is not there
    lua_pushcfunction(L, [](lua_State* S) -> int { return lua_next(S, 1); });
    lua_pushvalue(L, 1);
    lua_pushstring(L, "missing");
    ASSERT_NE(lua_pcall(L, 2, 0, 0), 0);
    EXPECT_STREQ(lua_tostring(L, -1), "invalid key for `next'");
}

TEST_F(CoreApi, StringsAreInterned)
{
    lua_pushstring(L, "same text");
    lua_pushlstring(L, "same text!", 9);
    EXPECT_EQ(lua_topointer(L, 1), nullptr); // strings have no pointer form
    // Both arguments are char pointers, so this compares addresses, not characters: equal strings
    // must share one stored copy. The second push takes just 9 bytes of its source, which leaves
    // out the "!".
    EXPECT_EQ(lua_tostring(L, 1), lua_tostring(L, 2));
    EXPECT_EQ(lua_rawequal(L, 1, 2), 1);
}

TEST_F(CoreApi, CollectorUnderPressure)
{
    lua_setgcthreshold(L, 0); // collect now
    int base = lua_getgccount(L);
    ASSERT_EQ(Run("for i = 1, 20000 do local t = {i, tostr and 1 or 2, {}} local s = 'k' .. i end"), 0);
    lua_setgcthreshold(L, 0);
    // Collecting before both measurements makes them comparable, and the margin of 64 allows for
    // memory that the state keeps after the run. The collection also sets a new threshold at or
    // above the current use, or the next allocation would start another one.
    EXPECT_LE(lua_getgccount(L), base + 64); // the garbage went away
    EXPECT_GE(lua_getgcthreshold(L), lua_getgccount(L));
    // a weak-keyed table loses a collectable key that nothing else holds
    lua_register(L, "setmt",
                 [](lua_State* S) -> int
                 {
                     lua_settop(S, 2);
                     lua_setmetatable(S, 1);
                     return 1;
                 });
    // Of the three keys, kept is also held by the global keep, and strings are not dropped from
    // weak tables. Only the entry whose key is the anonymous table disappears, which leaves 2.
    ASSERT_EQ(Run("local w = {} setmt(w, {__mode = 'k'}) local kept = {} w[kept] = 1 w[{}] = 2 w['str'] = 3 "
                  "keep = kept return w"),
              0);
    lua_setgcthreshold(L, 0);
    int n = 0;
    lua_pushnil(L);
    while (lua_next(L, 1))
    {
        n++;
        lua_pop(L, 1);
    }
    EXPECT_EQ(n, 2);
}

TEST_F(CoreApi, FinalizersRun)
{
    static int finalized = 0;
    // The static outlives the test, so it is reset here to keep the sums right when the test is
    // repeated in one process.
    finalized = 0;
    lua_newtable(L); // metatable with __gc
    lua_pushstring(L, "__gc");
    lua_pushcfunction(L,
                      [](lua_State* S) -> int
                      {
                          finalized += *static_cast<int*>(lua_touserdata(S, 1));
                          return 0;
                      });
    lua_rawset(L, -3);
    for (int i = 1; i <= 3; i++)
    {
        *static_cast<int*>(lua_newuserdata(L, sizeof(int))) = i;
        lua_pushvalue(L, 1);
        lua_setmetatable(L, -2);
        // This drops the sole reference to the block, so the next collection finalizes it. The
        // three blocks add 1 + 2 + 3 = 6, while the block holding 100 stays on the stack and is
        // added when the state closes, giving 106.
        lua_pop(L, 1);
    }
    int* kept = static_cast<int*>(lua_newuserdata(L, sizeof(int)));
    *kept = 100;
    lua_pushvalue(L, 1);
    lua_setmetatable(L, -2);
    lua_setgcthreshold(L, 0);
    EXPECT_EQ(finalized, 6);
    lua_close(L); // the remaining one is finalized when the state closes
    L = nullptr;
    EXPECT_EQ(finalized, 106);
}

// Allocation hooks that can be told to fail.
int g_failAfter = -1;
// A negative count means that calls never fail, and 0 means that each call fails. A positive count
// lets that many calls through first: with 3, the fourth call and those after it return null until
// the count is set again.
void* FailingRealloc(void* block, size_t size)
{
    if (g_failAfter == 0)
        return nullptr;
    if (g_failAfter > 0)
        g_failAfter--;
    return realloc(block, size);
}
void PlainFree(void* block)
{
    free(block);
}

TEST_F(CoreApi, MemoryErrorsLeaveTheStateUsable)
{
    // The hooks are changed while L is open, so a block obtained under one pair may be resized or
    // freed under the other. Both pairs therefore have to work on the same heap.
    lua_setallochooks(FailingRealloc, PlainFree);
    ASSERT_EQ(Run("big = {}"), 0);
    g_failAfter = 0;
    // With the count at 0 even compiling the chunk may run out of memory, so the failure can come
    // from the load or from the loop. Run reports LUA_ERRMEM in both cases.
    int st = Run("for i = 1, 100000 do big[i] = 'x' .. i end");
    // Allocation is allowed again before anything is checked, because the calls that follow may
    // need memory themselves.
    g_failAfter = -1;
    EXPECT_EQ(st, LUA_ERRMEM);
    EXPECT_STREQ(lua_tostring(L, -1), "not enough memory");
    ASSERT_EQ(Run("big = nil local t = {} for i = 1, 1000 do t[i] = i end return t[1000]"), 0);
    EXPECT_EQ(lua_tointeger(L, 1), 1000);
    // a state cannot be created without memory
    g_failAfter = 0;
    EXPECT_EQ(lua_open(), nullptr);
    // The first attempt fails on its very first allocation, this one after three have succeeded,
    // so lua_open must also give up properly on a state that is partly built.
    g_failAfter = 3;
    EXPECT_EQ(lua_open(), nullptr);
    g_failAfter = -1;
    lua_setallochooks(nullptr, nullptr);
    // a request beyond the allocator's range is refused without calling the host
    lua_settop(L, 0);
    lua_pushcfunction(L,
                      [](lua_State* S) -> int
                      {
                          lua_newuserdata(S, static_cast<size_t>(4294967293u));
                          return 0;
                      });
    // A request that is too big is an ordinary run-time error with its own text; LUA_ERRMEM is
    // kept for a host allocator that returns null.
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRRUN);
    EXPECT_STREQ(lua_tostring(L, -1), "memory allocation error: block too big");
}

// Coroutines at the level of the virtual machine: a native yield inside a Lua body.
TEST_F(CoreApi, Coroutines)
{
    lua_register(L, "yield", [](lua_State* S) -> int { return lua_yield(S, lua_gettop(S)); });
    ASSERT_EQ(Run("return function(a, b) local c = yield(a + b) local d, e = yield(c * 2) return d .. e, "
                  "'end' end"),
              0);
    // The new thread is also pushed on L, and that stack slot is what keeps it alive. The body is
    // copied before the move, so it remains at index 1 of L.
    lua_State* co = lua_newthread(L);
    lua_pushvalue(L, 1);
    lua_xmove(L, co, 1);
    lua_pushinteger(co, 1);
    lua_pushinteger(co, 2);
    ASSERT_EQ(lua_resume(co, 2), 0);
    ASSERT_EQ(lua_gettop(co), 1);
    EXPECT_EQ(lua_tointeger(co, 1), 3);
    lua_settop(co, 0);
    lua_pushinteger(co, 5);
    // The 5 becomes the result of the first yield, so c is 5 and the body yields 10. lua_resume
    // returns 0 both for a yield and for a normal end; the stack is cleared in between so that it
    // holds nothing but the next arguments.
    ASSERT_EQ(lua_resume(co, 1), 0);
    EXPECT_EQ(lua_tointeger(co, 1), 10);
    lua_settop(co, 0);
    lua_pushstring(co, "x");
    lua_pushstring(co, "y");
    ASSERT_EQ(lua_resume(co, 2), 0);
    ASSERT_EQ(lua_gettop(co), 2);
    EXPECT_STREQ(lua_tostring(co, 1), "xy");
    EXPECT_STREQ(lua_tostring(co, 2), "end");
    lua_settop(co, 0);
    // The previous resume ran the body to its end, so no function is left to continue.
    EXPECT_EQ(lua_resume(co, 0), LUA_ERRRUN);
    EXPECT_STREQ(lua_tostring(co, -1), "cannot resume dead coroutine");
    // an error inside the body ends the coroutine with the message
    lua_State* co2 = lua_newthread(L);
    const char* bad = "local x = nil; yield(1); x()";
    ASSERT_EQ(luaL_loadbuffer(co2, bad, strlen(bad), "=co"), 0);
    ASSERT_EQ(lua_resume(co2, 0), 0);
    lua_settop(co2, 0);
    EXPECT_EQ(lua_resume(co2, 0), LUA_ERRRUN);
    EXPECT_STREQ(lua_tostring(co2, -1), "co:1: attempt to call local `x' (a nil value)");
    // yielding across a native call boundary and from the main level are refused
    lua_register(L, "callit",
                 [](lua_State* S) -> int
                 {
                     lua_call(S, 0, 0);
                     return 0;
                 });
    lua_State* co3 = lua_newthread(L);
    const char* across = "callit(function() yield() end)";
    ASSERT_EQ(luaL_loadbuffer(co3, across, strlen(across), "=co"), 0);
    // callit runs the script function through lua_call, which puts a native frame between the
    // yield and the resume. Such a frame cannot be suspended, so the yield becomes an error.
    EXPECT_EQ(lua_resume(co3, 0), LUA_ERRRUN);
    EXPECT_STREQ(lua_tostring(co3, -1), "attempt to yield across metamethod/C-call boundary");
    lua_State* co4 = lua_newthread(L);
    lua_pushcfunction(co4, [](lua_State* S) -> int { return lua_yield(S, 0); });
    EXPECT_EQ(lua_resume(co4, 0), LUA_ERRRUN);
    EXPECT_STREQ(lua_tostring(co4, -1), "cannot yield a C function");
    // collecting unreachable coroutines (suspended or dead) is safe
    lua_settop(L, 0);
    // The threads were held only by the slots just cleared, so co, co2, co3 and co4 must not be
    // used after this collection.
    lua_setgcthreshold(L, 0);
    lua_pushinteger(L, 1);
    EXPECT_EQ(lua_gettop(L), 1);
}

TEST_F(CoreApi, HooksSeeCallsAndLines)
{
    static int calls = 0, lines = 0, counts = 0;
    calls = lines = counts = 0;
    lua_sethook(
        L,
        [](lua_State*, lua_Debug* ar)
        {
            if (ar->event == LUA_HOOKCALL)
                calls++;
            if (ar->event == LUA_HOOKLINE)
                lines++;
            if (ar->event == LUA_HOOKCOUNT)
                counts++;
        },
        LUA_MASKCALL | LUA_MASKLINE | LUA_MASKCOUNT, 10);
    EXPECT_EQ(lua_gethookmask(L), LUA_MASKCALL | LUA_MASKLINE | LUA_MASKCOUNT);
    EXPECT_EQ(lua_gethookcount(L), 10);
    ASSERT_EQ(
        Run("local function f() return 1 end\nlocal s = 0\nfor i = 1, 10 do\ns = s + f()\nend\nreturn s"), 0);
    EXPECT_EQ(lua_tointeger(L, 1), 10);
    EXPECT_GE(calls, 11);
    EXPECT_GE(lines, 20);
    EXPECT_GE(counts, 5);
    lua_sethook(L, nullptr, 0, 0);
    EXPECT_EQ(lua_gethook(L), nullptr);
}

TEST_F(CoreApi, DebugQueries)
{
    lua_register(L, "where",
                 [](lua_State* S) -> int
                 {
                     lua_Debug ar;
                     // Level 0 is this function itself, and level 1 is the code that called it.
                     if (!lua_getstack(S, 1, &ar))
                         return 0;
                     lua_getinfo(S, "Sl", &ar);
                     lua_pushfstring(S, "%s:%d:%s", ar.short_src, ar.currentline, ar.what);
                     // lua_getlocal pushes the value and returns the name, so the three results
                     // are the position text, the value 5 and the name "first".
                     const char* name = lua_getlocal(S, &ar, 1);
                     lua_pushstring(S, name);
                     return 3;
                 });
    ASSERT_EQ(Run("local first = 5\n\nreturn where()"), 0);
    EXPECT_STREQ(lua_tostring(L, 1), "t:3:main");
    EXPECT_EQ(lua_tointeger(L, 2), 5);
    EXPECT_STREQ(lua_tostring(L, 3), "first");
    lua_settop(L, 0);
    lua_pushinteger(L, 3);
    lua_pushcfunction(L,
                      [](lua_State* S) -> int
                      {
                          lua_Debug ar;
                          lua_pushvalue(S, 1);
                          // The ">" makes lua_getinfo take the function to describe from the top
                          // of the stack. Here it finds the integer 3 that was passed as the
                          // argument, which has to raise an error.
                          lua_getinfo(S, ">S", &ar);
                          return 0;
                      });
    lua_insert(L, 1);
    ASSERT_NE(lua_pcall(L, 1, 0, 0), 0);
    EXPECT_STREQ(lua_tostring(L, -1), "value for `lua_getinfo' is not a function");
}

} // namespace

namespace
{

// Count and line hooks may suspend the coroutine they run in; resuming continues where it
// stopped, without running the same hook again for that instruction.
TEST(CoreHooks, HooksYieldAndResume)
{
    for (int mask : {LUA_MASKCOUNT, LUA_MASKLINE})
    {
        lua_State* L = lua_open();
        lua_State* co = lua_newthread(L);
        lua_sethook(
            co,
            [](lua_State* S, lua_Debug* ar)
            {
                if (ar->event == LUA_HOOKCOUNT || ar->event == LUA_HOOKLINE)
                    lua_yield(S, 0);
            },
            mask, 50);
        const char* src = "local s = 0\nfor i = 1, 100 do\ns = s + i\nend\nreturn s";
        ASSERT_EQ(luaL_loadbuffer(co, src, strlen(src), "=co"), 0);
        int yields = 0;
        int st;
        // A status of 0 does not tell a yield from a finished run, so the loop also checks whether
        // a call is still active: co->ci returns to base_ci once the chunk has ended. The cap
        // stops the loop if the coroutine makes no progress.
        while ((st = lua_resume(co, 0)) == 0 && co->ci != co->base_ci && yields < 100000) // still suspended
            yields++;
        ASSERT_EQ(st, 0);
        EXPECT_EQ(lua_tointeger(co, -1), 5050) << mask;
        // The lower bound shows that the run was suspended repeatedly, and the upper one that the
        // hook does not keep firing on the same instruction. The sum 5050 shows that no loop step
        // was lost or repeated.
        EXPECT_GT(yields, 3);
        EXPECT_LT(yields, 1000);
        lua_close(L);
    }
}

} // namespace

namespace
{

// Collections forced between arbitrary instructions (from a count hook) keep every live value.
TEST(CoreCollector, CollectionsBetweenInstructionsKeepLiveValues)
{
    lua_State* L = lua_open();
    lua_register(L, "setmt",
                 [](lua_State* S) -> int
                 {
                     lua_settop(S, 2);
                     lua_setmetatable(S, 1);
                     return 1;
                 });
    // With a count of 1 the hook runs at every instruction, and setting the threshold to 0 forces
    // a collection there. A live value that the collector cannot reach at such a moment would be
    // freed, and the result would be wrong.
    lua_sethook(
        L, [](lua_State* S, lua_Debug*) { lua_setgcthreshold(S, 0); }, LUA_MASKCOUNT, 1);
    const char* src = "local function mk(n) local t = {} for i = 1, n do t[i] = 'v' .. i end return t end "
                      "local mt = {__index = function(t, k) return k .. '?' end, __concat = function(a, b) "
                      "return 'cat' end} "
                      "local acc = {} "
                      "for round = 1, 30 do "
                      "  local t = mk(20) "
                      "  local f = function(x) return t[x] .. round end "
                      "  local o = setmt({}, mt) "
                      "  acc[round] = f(5) .. o.key .. (o .. 1) "
                      "  local s = '' for i = 1, 10 do s = s .. i end "
                      "  acc[round] = acc[round] .. s "
                      "end "
                      "return acc[1], acc[30]";
    ASSERT_EQ(luaL_loadbuffer(L, src, strlen(src), "=gc"), 0);
    ASSERT_EQ(lua_pcall(L, 0, 2, 0), 0) << lua_tostring(L, -1);
    // In round 1, f(5) gives "v5" .. 1, the __index function gives "key?", the __concat handler
    // gives "cat", and the inner loop appends 1 to 10. Round 30 differs only in its number.
    EXPECT_STREQ(lua_tostring(L, 1), "v51key?cat12345678910");
    EXPECT_STREQ(lua_tostring(L, 2), "v530key?cat12345678910");
    lua_close(L);
}

} // namespace

namespace
{

// A closure keeps a local of a suspended coroutine after the coroutine itself is collected.
TEST(CoreCollector, UpvaluesOutliveTheirCoroutine)
{
    lua_State* L = lua_open();
    lua_register(L, "yield", [](lua_State* S) -> int { return lua_yield(S, lua_gettop(S)); });
    const char* body = "return function(n) local t = {v = n * 10} yield(function() return t.v end) end";
    ASSERT_EQ(luaL_loadbuffer(L, body, strlen(body), "=co"), 0);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0); // 1: the coroutine body
    lua_newtable(L);                     // 2: the closures
    for (int i = 1; i <= 3; i++)
    {
        lua_State* co = lua_newthread(L);
        lua_pushvalue(L, 1);
        lua_xmove(L, co, 1);
        lua_pushinteger(co, i);
        ASSERT_EQ(lua_resume(co, 1), 0);
        // The yielded closure still refers to t in the suspended coroutine's stack. It is moved to
        // L and stored in the table before the thread is dropped, so it outlives the thread.
        lua_xmove(co, L, 1);
        lua_rawseti(L, 2, i);
        lua_pop(L, 1); // drop the thread: only the closure refers to its stack
    }
    lua_setgcthreshold(L, 0);
    // Allocating thousands of small tables makes it likely that the memory of the collected
    // threads is reused, so a closure still pointing into an old stack would not return i * 10.
    const char* churn = "local j = {} for i = 1, 5000 do j[i] = {i} end";
    ASSERT_EQ(luaL_loadbuffer(L, churn, strlen(churn), "=churn"), 0);
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0);
    lua_setgcthreshold(L, 0);
    for (int i = 1; i <= 3; i++)
    {
        lua_rawgeti(L, 2, i);
        ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
        EXPECT_EQ(lua_tointeger(L, -1), i * 10);
        lua_pop(L, 1);
    }
    lua_close(L);
}

} // namespace

namespace
{

// A C++ exception that escapes a native function becomes a run-time error of the nearest
// protected call, and the state stays usable.
TEST(CoreErrors, NativeExceptionsBecomeScriptErrors)
{
    lua_State* L = lua_open();
    lua_register(L, "throwing", [](lua_State*) -> int { throw std::runtime_error("native failure"); });
    lua_register(L, "oom", [](lua_State*) -> int { throw std::bad_alloc(); });
    const char* src = "throwing()";
    ASSERT_EQ(luaL_loadbuffer(L, src, strlen(src), "=x"), 0);
    EXPECT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRRUN);
    // The text of what() becomes the message as it is, without the "x:1:" position that script
    // errors carry. std::bad_alloc is treated apart below: it gives LUA_ERRMEM and the standard
    // memory message.
    EXPECT_STREQ(lua_tostring(L, -1), "native failure");
    lua_settop(L, 0);
    const char* src2 = "oom()";
    ASSERT_EQ(luaL_loadbuffer(L, src2, strlen(src2), "=x"), 0);
    EXPECT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRMEM);
    EXPECT_STREQ(lua_tostring(L, -1), "not enough memory");
    lua_settop(L, 0);
    const char* src3 = "return 1 + 2";
    ASSERT_EQ(luaL_loadbuffer(L, src3, strlen(src3), "=x"), 0);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
    EXPECT_EQ(lua_tointeger(L, -1), 3);
    lua_close(L);
}

} // namespace
