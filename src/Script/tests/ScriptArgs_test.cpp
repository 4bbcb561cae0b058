// The argument reader of native functions: a mismatch is reported once under the function's name
// with the calling line, and the reads still give what the stack holds.
#include <gtest/gtest.h>

#include <string>

#include "Script/LuaTable.h"
#include "Script/ScriptArgs.h"
#include "Script/tests/ScriptHostFixture.h"

namespace Vesk::test
{
namespace
{

struct Seen
{
    bool matched = false;
    int count = 0;
    int32_t i = 0;
    float f = 0.0f;
    bool b = false;
    std::string s = "unset";
    Vector3 v;
    int top = -1;
};
Seen g_Seen;

// Probe(n, f, b, s, t): reads its five arguments in order and answers the stack top it left.
int Probe(lua_State* L)
{
    ScriptArgs args(L, "Host.Probe", "nfbst");
    g_Seen.matched = args.Matched();
    g_Seen.count = args.GetCount();
    g_Seen.i = args.ReadInt();
    g_Seen.f = args.ReadFloat();
    g_Seen.b = args.ReadBool();
    const char* s = args.ReadString();
    g_Seen.s = s != nullptr ? s : "null";
    g_Seen.v = args.ReadVector();
    args.Clear();
    g_Seen.top = lua_gettop(L);
    lua_pushinteger(L, 7);
    return 1;
}

class ScriptArgsTest : public ScriptHostTest
{
protected:
    void SetUp() override
    {
        ScriptHostTest::SetUp();
        lua_register(L(), "Probe", Probe);
        g_Seen = Seen();
    }
    int Errors(const std::string& part) const
    {
        int n = 0;
        for (const std::string& t : m_Out.m_Texts)
            n += t.find(part) != std::string::npos ? 1 : 0;
        return n;
    }
};

TEST_F(ScriptArgsTest, MatchingCallReadsEveryArgumentWithoutReport)
{
    EXPECT_EQ(RunAndGet("g = Probe(3, 2.5, true, 'abc', {x = 1, z = 2.5})"), "7");
    EXPECT_TRUE(g_Seen.matched);
    EXPECT_EQ(g_Seen.count, 5);
    EXPECT_EQ(g_Seen.i, 3);
    EXPECT_FLOAT_EQ(g_Seen.f, 2.5f);
    EXPECT_TRUE(g_Seen.b);
    EXPECT_EQ(g_Seen.s, "abc");
    EXPECT_FLOAT_EQ(g_Seen.v.x, 1.0f);
    EXPECT_FLOAT_EQ(g_Seen.v.y, 0.0f);
    EXPECT_FLOAT_EQ(g_Seen.v.z, 2.5f);
    EXPECT_EQ(g_Seen.top, 0);
    EXPECT_TRUE(m_Out.m_Texts.empty()) << m_Out.All();
}

// A mismatch is one report naming the function, its signature and the caller's line; the
// function still runs on the values the reads give and answers its result.
TEST_F(ScriptArgsTest, MismatchIsReportedOnceAndTheCallGoesOn)
{
    EXPECT_EQ(RunAndGet("local a = 1\ng = Probe(4, 1.5)"), "7");
    EXPECT_FALSE(g_Seen.matched);
    EXPECT_EQ(Errors("ScriptError: Function <Host.Probe> has inproper arguments, expected <nfbst>, source <"),
              1)
        << m_Out.All();
    EXPECT_TRUE(m_Out.Has(",2>")) << m_Out.All();
    EXPECT_EQ(g_Seen.count, 2);
    EXPECT_EQ(g_Seen.i, 4);
    EXPECT_FLOAT_EQ(g_Seen.f, 1.5f);
    // Past the last argument: the fallbacks.
    EXPECT_FALSE(g_Seen.b);
    EXPECT_EQ(g_Seen.s, "null");
    EXPECT_FLOAT_EQ(g_Seen.v.x, 0.0f);
    EXPECT_EQ(g_Seen.top, 0);
}

// Values of another kind read as the fallbacks; numbers read as text, an integer as a float.
TEST_F(ScriptArgsTest, ValuesOfAnotherKindReadAsFallbacks)
{
    EXPECT_EQ(RunAndGet("g = Probe('x', 'y', nil, {}, 5)"), "7");
    EXPECT_FALSE(g_Seen.matched);
    EXPECT_EQ(g_Seen.i, 0);
    EXPECT_FLOAT_EQ(g_Seen.f, 0.0f);
    EXPECT_FALSE(g_Seen.b);
    EXPECT_EQ(g_Seen.s, "null");
    EXPECT_FLOAT_EQ(g_Seen.v.x, 0.0f);

    m_Out.m_Texts.clear();
    EXPECT_EQ(RunAndGet("g = Probe(1, 2, false, 12, {x = 'a', y = 3})"), "7");
    EXPECT_TRUE(g_Seen.matched) << m_Out.All();
    EXPECT_FLOAT_EQ(g_Seen.f, 2.0f);
    EXPECT_EQ(g_Seen.s, "12");
    EXPECT_FLOAT_EQ(g_Seen.v.x, 0.0f);
    EXPECT_FLOAT_EQ(g_Seen.v.y, 3.0f);
}

// Every table reads a slot the same way: a float, even a whole one, is no integer (0), and an
// integer text is; a text is no float; only nil and false are false; numbers read as their text.
int g_KindInt = -1;
float g_KindFloat = -1.0f;
bool g_KindBool = false;
std::string g_KindText;
int Kinds(lua_State* L)
{
    g_KindInt = ScriptArgs::IntOf(L, 1);
    g_KindFloat = ScriptArgs::FloatOf(L, 1);
    g_KindBool = ScriptArgs::BoolOf(L, 1);
    // Last: a number read as text becomes that text in its slot.
    const char* text = ScriptArgs::StringOf(L, 1);
    g_KindText = text != nullptr ? text : "null";
    return 0;
}

TEST_F(ScriptArgsTest, EachKindReadsAsEveryTableSeesIt)
{
    struct Case
    {
        const char* value;
        int32_t i;
        float f;
        bool b;
        const char* text;
    };
    const Case cases[] = {
        {"7", 7, 7.0f, true, "7"},
        {"-3", -3, -3.0f, true, "-3"},
        {"0", 0, 0.0f, true, "0"},
        {"2.5", 0, 2.5f, true, "2.5"},
        {"2.0", 0, 2.0f, true, "2"},
        {"'12'", 12, 0.0f, true, "12"},
        {"'1.5'", 0, 0.0f, true, "1.5"},
        {"'abc'", 0, 0.0f, true, "abc"},
        {"true", 0, 0.0f, true, "null"},
        {"false", 0, 0.0f, false, "null"},
        {"nil", 0, 0.0f, false, "null"},
        {"{}", 0, 0.0f, true, "null"},
    };
    lua_register(L(), "Kinds", Kinds);
    for (const Case& c : cases)
    {
        EXPECT_EQ(RunAndGet((std::string("g = nil\nKinds(") + c.value + ")\ng = 1").c_str()), "1") << c.value;
        EXPECT_EQ(g_KindInt, c.i) << c.value;
        EXPECT_FLOAT_EQ(g_KindFloat, c.f) << c.value;
        EXPECT_EQ(g_KindBool, c.b) << c.value;
        EXPECT_EQ(g_KindText, c.text) << c.value;
    }
}

int g_Recheck = -1;
bool g_Unchecked = false;
// Chooses its signature by the argument count, as several tables do.
int Chooser(lua_State* L)
{
    ScriptArgs args(L);
    g_Unchecked = args.Matched();
    g_Recheck = args.Recheck("Host.Chooser", args.GetCount() == 1 ? "t" : "fff") ? 1 : 0;
    LuaTable table;
    const bool read = args.ReadTable(table);
    args.Clear();
    lua_pushboolean(L, read && table.Find(ScriptValue::String("k")) != nullptr ? 1 : 0);
    return 1;
}

TEST_F(ScriptArgsTest, RecheckAndTableRead)
{
    lua_register(L(), "Chooser", Chooser);
    EXPECT_EQ(RunAndGet("g = tostring(Chooser({k = 1}))"), "true");
    EXPECT_TRUE(g_Unchecked) << "a scope without a signature has nothing to refuse";
    EXPECT_EQ(g_Recheck, 1);
    EXPECT_EQ(RunAndGet("g = tostring(Chooser(1, 2))"), "false");
    EXPECT_EQ(g_Recheck, 0);
    EXPECT_EQ(Errors("Function <Host.Chooser> has inproper arguments, expected <fff>"), 1) << m_Out.All();
}

// A slot below the top names the same table however it is counted, and a number there is none.
TEST_F(ScriptArgsTest, SlotReadsCountFromEitherEnd)
{
    lua_State* S = L();
    lua_settop(S, 0);
    lua_newtable(S);
    lua_pushstring(S, "y");
    lua_pushnumber(S, 4.0f);
    lua_rawset(S, 1);
    lua_pushinteger(S, 9);
    EXPECT_FLOAT_EQ(ScriptArgs::VectorOf(S, 1).y, 4.0f);
    EXPECT_FLOAT_EQ(ScriptArgs::VectorOf(S, -2).y, 4.0f);
    EXPECT_FLOAT_EQ(ScriptArgs::VectorOf(S, -1).y, 0.0f);
    EXPECT_STREQ(ScriptArgs::TextOf(S, -1), "9");
    EXPECT_STREQ(ScriptArgs::TextOf(S, 1), "");
    EXPECT_EQ(lua_gettop(S), 2);
    lua_settop(S, 0);
}

} // namespace
} // namespace Vesk::test
