// The opening functions define exactly the globals and library fields of the system: no io,
// os, debug or math, and no print, error or assert (the host supplies those).

#include <gtest/gtest.h>

#include <clocale>
#include <set>
#include <string>

#include "Script/lua/tests/lib_harness.h"

namespace
{

using Vesk::ScriptTest::ScriptState;

// index must be absolute or a pseudo-index, because the pushed key shifts relative ones. The final
// lua_next pops the last key, so the stack ends at the height it had on entry.
std::set<std::string> KeysOf(lua_State* L, int index)
{
    std::set<std::string> keys;
    lua_pushnil(L);
    while (lua_next(L, index) != 0)
    {
        // Drops the value and keeps the key, which the next lua_next needs in order to continue.
        lua_pop(L, 1);
        // The type is tested first because lua_tostring changes a number key into a string in
        // place, which would confuse lua_next.
        if (lua_type(L, -1) == LUA_TSTRING)
            keys.insert(lua_tostring(L, -1));
    }
    return keys;
}

std::set<std::string> FieldsOf(lua_State* L, const char* table)
{
    lua_pushstring(L, table);
    lua_rawget(L, LUA_GLOBALSINDEX);
    EXPECT_EQ(lua_type(L, -1), LUA_TTABLE) << table;
    // lua_gettop gives the table's absolute index, as KeysOf requires.
    std::set<std::string> keys = KeysOf(L, lua_gettop(L));
    lua_pop(L, 1);
    return keys;
}

TEST(ScriptLibraries, OpenExactlyTheListedGlobals)
{
    ScriptState state(false); // without the harness's host functions
    lua_State* L = state.L();
    ASSERT_NE(L, nullptr);
    const std::set<std::string> globals = {
        "getmetatable", "setmetatable", "getfenv",        "setfenv",  "next",     "ipairs",    "pairs",
        "tonumber",     "tostring",     "type",           "unpack",   "rawequal", "rawget",    "rawset",
        "pcall",        "xpcall",       "collectgarbage", "gcinfo",   "loadfile", "dofile",    "loadstring",
        "require",      "_G",           "_VERSION",       "newproxy", "_LOADED",  "coroutine", "string",
        "table"};
    // Comparing whole sets catches an extra global as well as a missing one.
    EXPECT_EQ(KeysOf(L, LUA_GLOBALSINDEX), globals);
    EXPECT_EQ(FieldsOf(L, "coroutine"),
              (std::set<std::string>{"create", "wrap", "resume", "yield", "status"}));
    EXPECT_EQ(FieldsOf(L, "string"),
              (std::set<std::string>{"len", "sub", "lower", "upper", "char", "rep", "byte", "format", "dump",
                                     "find", "gfind", "gsub"}));
    EXPECT_EQ(FieldsOf(L, "table"), (std::set<std::string>{"concat", "foreach", "foreachi", "getn", "setn",
                                                           "sort", "insert", "remove"}));
    EXPECT_EQ(FieldsOf(L, "_LOADED"), std::set<std::string>{});
    EXPECT_EQ(lua_gettop(L), 0); // the opening helper leaves the stack as it found it
}

TEST(ScriptLibraries, EachOpenerLeavesItsTable)
{
    lua_State* L = lua_open();
    ASSERT_NE(L, nullptr);
    luaopen_base(L);
    // Clears whatever the base opener left, so the checks below look at the tables of the later
    // openers.
    lua_settop(L, 0);
    EXPECT_EQ(luaopen_string(L), 1);
    EXPECT_EQ(lua_type(L, -1), LUA_TTABLE);
    EXPECT_EQ(luaopen_table(L), 1);
    EXPECT_EQ(lua_type(L, -1), LUA_TTABLE);
    lua_close(L);
}

} // namespace

namespace
{

// string.format writes floats with a decimal point even when the process locale uses a comma.
TEST(ScriptLibraries, FormatIgnoresTheProcessLocale)
{
    const char* saved = setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the text that saved points to.
    std::string restore = saved ? saved : "C";
    const char* commaLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE"};
    bool switched = false;
    // Systems spell locale names differently, so several are tried until one is accepted. A
    // rejected name leaves the locale unchanged, so the skip below has nothing to restore.
    for (const char* name : commaLocales)
    {
        if (setlocale(LC_NUMERIC, name) != nullptr)
        {
            switched = true;
            break;
        }
    }
    if (!switched)
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    ScriptState state;
    std::string got = Vesk::ScriptTest::RunSnippet(state.L(), "return string.format('%.2f|%g', 2.5, 0.5)");
    // The locale belongs to the whole process, so it is put back before the result is checked.
    // With a decimal comma in force, a plain C format of 2.5 would give "2,50".
    setlocale(LC_NUMERIC, restore.c_str());
    EXPECT_EQ(got, R"~("2.50|0.5")~");
}

} // namespace
