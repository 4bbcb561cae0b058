// Native tables, the table adapter, the value conversions and the ScriptValue readers.

#include <gtest/gtest.h>

#include <string>

#include "Script/LuaTable.h"
#include "Script/tests/ScriptHostFixture.h"

namespace
{

using namespace Vesk;
using Vesk::test::ScriptHostTest;

ScriptValue Key(int32_t i)
{
    return ScriptValue::Int(i);
}

TEST(LuaTableTest, PairsMoveFromInlineToHeapStorageInOrder)
{
    LuaTable t;
    for (int32_t i = 0; i < 16; ++i)
        ASSERT_NE(t.Set(Key(i), ScriptValue::Int(i * 10)), nullptr);
    EXPECT_FALSE(t.IsOnHeap());
    t.Set(Key(16), ScriptValue::Int(160));
    EXPECT_TRUE(t.IsOnHeap());
    EXPECT_EQ(t.GetHeapCapacity(), 32u);
    for (int32_t i = 17; i < 33; ++i)
        t.Set(Key(i), ScriptValue::Int(i * 10));
    EXPECT_EQ(t.GetHeapCapacity(), 48u);
    ASSERT_EQ(t.GetCount(), 33);
    for (int32_t i = 0; i < 33; ++i)
    {
        EXPECT_EQ(t.GetPair(i).key.i, i);
        EXPECT_EQ(t.Find(Key(i))->i, i * 10);
    }
    // replacing keeps the count
    t.Set(Key(5), ScriptValue::String("five"));
    EXPECT_EQ(t.GetCount(), 33);
    EXPECT_STREQ(t.Find(Key(5))->s, "five");
    // a copy is independent and keeps the order
    LuaTable copy(t);
    t.Reset();
    EXPECT_EQ(copy.GetCount(), 33);
    EXPECT_EQ(copy.GetPair(32).key.i, 32);
    EXPECT_EQ(t.GetCount(), 0);
    EXPECT_FALSE(t.IsOnHeap());
}

TEST(LuaTableTest, KeysCompareByKindAndPayload)
{
    LuaTable t;
    std::string a = "name", b = "name";
    t.Set(ScriptValue::String(a.c_str()), ScriptValue::Int(1));
    t.Set(ScriptValue::String(b.c_str()), ScriptValue::Int(2)); // same text, other pointer
    t.Set(ScriptValue::String("Name"), ScriptValue::Int(3));    // case sensitive
    t.Set(ScriptValue::Int(1), ScriptValue::Int(4));
    t.Set(ScriptValue::Float(1.0f), ScriptValue::Int(5)); // another kind
    t.Set(ScriptValue::Float(0.0f), ScriptValue::Int(6));
    t.Set(ScriptValue::Float(-0.0f), ScriptValue::Int(7)); // floats bit for bit
    EXPECT_EQ(t.GetCount(), 6);
    EXPECT_EQ(t.Find(ScriptValue::String("name"))->i, 2);
    EXPECT_EQ(t.Find(ScriptValue::Float(-0.0f))->i, 7);
    EXPECT_EQ(t.Find(ScriptValue::Bool(true)), nullptr);
}

TEST(ScriptValueTest, ReadersAndText)
{
    EXPECT_EQ(ScriptValue::Int(3).GetFloat(), 3.0f);
    EXPECT_EQ(ScriptValue::Float(-2.7f).GetInt(), -2);
    EXPECT_EQ(ScriptValue::Float(1e20f).GetInt(), INT32_MAX);
    EXPECT_EQ(ScriptValue::Bool(true).GetInt(), 1);
    EXPECT_TRUE(ScriptValue::Int(2).GetBool());
    EXPECT_FALSE(ScriptValue::UserData(nullptr).GetBool());
    LuaTable t;
    t.Set(ScriptValue::String("x"), ScriptValue::Float(1.5f));
    const struct
    {
        ScriptValue value;
        const char* text;
    } texts[] = {{ScriptValue::Float(2.5f), "2.500000"}, {ScriptValue::UserData(&t), "userobject"},
                 {ScriptValue::Int(-4), "-4"},           {ScriptValue::String("abc"), "abc"},
                 {ScriptValue::Bool(false), "false"},    {ScriptValue::Table(&t), "{x=1.500000 }"},
                 {ScriptValue::TableName("T"), "table"}, {ScriptValue::Any(), "unknown"}};
    for (const auto& c : texts)
        EXPECT_EQ(c.value.ToString(), c.text);

    EXPECT_FATAL(ScriptValue::String("s").GetFloat(), "FALSE && \"Bad float convert\"");
    EXPECT_FATAL(ScriptValue::String("s").GetInt(), "FALSE && \"Bad float convert\"");
    EXPECT_FATAL(ScriptValue::Float(1.0f).GetBool(), "FALSE && \"Bad float convert\"");
    EXPECT_FATAL(ScriptValue::Int(1).GetString(), "FALSE && \"Bad string convert\"");
    EXPECT_FATAL(ScriptValue::Int(1).GetUserData(), "FALSE && \"Bad user data convert\"");
    EXPECT_FATAL(ScriptValue::Int(1).GetTable(), "FALSE && \"Bad user data convert\"");
    EXPECT_FATAL(ScriptValue::Int(1).GetTableAdapter(), "FALSE && \"Bad float convert\"");
}

// --- Reading and pushing script tables ----------------------------------------------------

class LuaTableHostTest : public ScriptHostTest
{
protected:
    // Pushes the value of the global name.
    void PushGlobal(const char* name)
    {
        lua_pushstring(L(), name);
        lua_gettable(L(), LUA_GLOBALSINDEX);
    }
};

TEST_F(LuaTableHostTest, ReadFromStackSkipsFunctionsAndNestsTemporaryTables)
{
    Mgr().RunString("T = {1, 2.5, 'a', f = function() end, t = {}}", false);
    ScriptLock lock;
    PushGlobal("T");
    LuaTable t;
    t.ReadFromStack(L(), -1);
    lua_pop(L(), 1);
    ASSERT_EQ(t.GetCount(), 4);
    ASSERT_NE(t.Find(Key(1)), nullptr);
    EXPECT_EQ(t.Find(Key(1))->type, SVT_INT);
    EXPECT_EQ(t.Find(Key(2))->type, SVT_FLOAT);
    EXPECT_EQ(t.Find(Key(2))->f, 2.5f);
    EXPECT_STREQ(t.Find(Key(3))->s, "a");
    const ScriptValue* nested = t.Find(ScriptValue::String("t"));
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(nested->type, SVT_TABLE);
    EXPECT_EQ(nested->t->GetCount(), 0);
    EXPECT_EQ(t.Find(ScriptValue::String("f")), nullptr);
    EXPECT_EQ(Mgr().GetNumTempTables(), 1);

    ScriptTableAdapter adapter("T");
    EXPECT_EQ(adapter.GetSize(), 5); // the function counts
    int visited = 0;
    for (ScriptValue key = adapter.Begin(); !key.SameKey(ScriptTableAdapter::m_NilIndex); adapter.Next(key))
    {
        ++visited;
        EXPECT_NE(adapter.Get(adapter[key]).type, SVT_USERDATA);
    }
    EXPECT_EQ(visited, 4); // functions are skipped

    ScriptValue end = ScriptTableAdapter::m_NilIndex;
    EXPECT_FATAL(adapter.Next(end), "index != m_NilIndex");
}

TEST_F(LuaTableHostTest, CyclicAndSharedTablesAreReadSafely)
{
    Mgr().RunString("S = {v = 1} C = {a = S, b = S} C.self = C\n"
                    "D = {} local d = D for i = 1, 100 do d.next = {} d = d.next end",
                    false);
    ScriptLock lock;
    PushGlobal("C");
    const ScriptValue c = ToScriptValue(L(), -1);
    lua_pop(L(), 1);
    ASSERT_EQ(c.type, SVT_TABLE);
    const ScriptValue* a = c.t->Find(ScriptValue::String("a"));
    const ScriptValue* b = c.t->Find(ScriptValue::String("b"));
    ASSERT_TRUE(a != nullptr && b != nullptr);
    EXPECT_EQ(a->t, b->t); // the shared table is copied once
    const ScriptValue* self = c.t->Find(ScriptValue::String("self"));
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->type, SVT_USERDATA); // the cycle reads as nil
    EXPECT_EQ(self->u, nullptr);

    PushGlobal("D");
    ScriptValue d = ToScriptValue(L(), -1);
    lua_pop(L(), 1);
    int depth = 0;
    while (d.type == SVT_TABLE && d.t->Find(ScriptValue::String("next")) != nullptr)
    {
        d = *d.t->Find(ScriptValue::String("next"));
        ++depth;
    }
    EXPECT_LT(depth, 100); // cut off at the nesting limit
    EXPECT_GT(depth, 30);
}

TEST_F(LuaTableHostTest, PushNewBuildsScriptTablesAndKeepsCycles)
{
    LuaTable inner;
    inner.Set(ScriptValue::String("v"), ScriptValue::Int(3));
    LuaTable outer;
    outer.Set(ScriptValue::String("a"), ScriptValue::Table(&inner));
    outer.Set(ScriptValue::String("b"), ScriptValue::Table(&inner));
    outer.Set(ScriptValue::String("me"), ScriptValue::Table(&outer));
    outer.Set(ScriptValue::String("gone"), ScriptValue::UserData(nullptr)); // nil stores nothing
    outer.Set(ScriptValue::Int(1), ScriptValue::Bool(true));
    lua_pushstring(L(), "Pushed");
    outer.PushNew(L());
    lua_settable(L(), LUA_GLOBALSINDEX);
    EXPECT_EQ(
        RunAndGet("g = Pushed.a.v .. tostring(Pushed.a == Pushed.b) .. tostring(Pushed.me == Pushed) .. "
                  "tostring(Pushed.gone) .. tostring(Pushed[1])"),
        "3falsetrueniltrue"); // a shared part is pushed as two tables, a cycle as one
}

TEST_F(LuaTableHostTest, ConversionsOfNilAndVectors)
{
    lua_pushnil(L());
    const ScriptValue nil = ToScriptValue(L(), -1);
    lua_pop(L(), 1);
    EXPECT_EQ(nil.type, SVT_USERDATA);
    EXPECT_EQ(nil.u, nullptr);
    PushScriptValue(L(), nil);
    EXPECT_TRUE(lua_isnil(L(), -1));
    lua_pop(L(), 1);

    Mgr().RunString("V = {x = 1, z = 2.5} W = {x = 'a', y = 2, z = 3}", false);
    ScriptLock lock;
    Vector3 v(9, 9, 9);
    lua_pushstring(L(), "V");
    lua_gettable(L(), LUA_GLOBALSINDEX);
    LuaStack::GetVector(v, L(), -1);
    lua_pop(L(), 1);
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_EQ(v.z, 2.5f);
    lua_pushstring(L(), "W");
    lua_gettable(L(), LUA_GLOBALSINDEX);
    EXPECT_FATAL(LuaStack::GetVector(v, L(), -1), "FALSE && \"Bad float convert\"");
    lua_settop(L(), 0);

    lua_pushstring(L(), "P");
    LuaStack::PushVector(L(), Vector3(1, 2, 3));
    lua_settable(L(), LUA_GLOBALSINDEX);
    EXPECT_EQ(RunAndGet("g = type(P.x) .. type(P.y) .. type(P.z) .. P.x + P.y + P.z"), "floatfloatfloat6");
}

TEST_F(LuaTableHostTest, AnAdapterOnAMissingGlobalKeepsItsName)
{
    {
        ScriptLock lock;
        ScriptTableAdapter adapter("Created");
        EXPECT_STREQ(adapter.GetTableName(), "Created");
        adapter.Set(ScriptValue::String("n"), ScriptValue::Int(4));
        adapter.Set(ScriptValue::Int(1), ScriptValue::String("one"));
        EXPECT_EQ(adapter.Get(adapter["n"]).i, 4);
        EXPECT_EQ(adapter.GetSize(), 2);
    }
    EXPECT_EQ(RunAndGet("g = Created.n .. Created[1]"), "4one");
    // a named-table value reaches the same global
    ScriptLock lock;
    ScriptTableAdapter viaValue = ScriptValue::TableName("Created").GetTableAdapter();
    EXPECT_EQ(viaValue.Get(viaValue["n"]).i, 4);
}

TEST_F(LuaTableHostTest, AdapterErrorsAreReportedAndReadAsNil)
{
    Mgr().RunString("Num = 5 Guarded = setmetatable({}, {__index = function() error2() end})", false);
    ScriptLock lock;
    ScriptTableAdapter num("Num");
    const ScriptValue v = num.Get(num["x"]);
    EXPECT_EQ(v.type, SVT_USERDATA);
    EXPECT_TRUE(m_Out.Has("ScriptError: ")) << m_Out.All();
    m_Out.m_Texts.clear();
    num.Set(ScriptValue::String("x"), ScriptValue::Int(1));
    EXPECT_EQ(m_Out.m_Texts.size(), 1u) << m_Out.All();
    ScriptTableAdapter guarded("Guarded");
    EXPECT_EQ(guarded.Get(guarded["missing"]).u, nullptr);
    EXPECT_EQ(m_Out.m_Texts.size(), 2u) << m_Out.All();
    // a table key cannot be walked back: the walk ends with a reported error
    Mgr().RunString("K = {} K[{}] = 1", false);
    ScriptTableAdapter keys("K");
    ScriptValue key = keys.Begin();
    ASSERT_EQ(key.type, SVT_TABLE);
    keys.Next(key);
    EXPECT_TRUE(key.SameKey(ScriptTableAdapter::m_NilIndex));
    EXPECT_EQ(m_Out.m_Texts.size(), 3u) << m_Out.All();
}

TEST_F(LuaTableHostTest, AStackBoundAdapterSeesTheTable)
{
    Mgr().RunString("Local = {a = 1}", false);
    ScriptLock lock;
    PushGlobal("Local");
    ScriptTableAdapter adapter(L(), -1);
    adapter.Set(ScriptValue::String("b"), ScriptValue::Float(0.5f));
    EXPECT_EQ(adapter.Get(adapter["a"]).i, 1);
    // nested tables and vectors written and read through the adapter
    LuaTable pos;
    pos.Set(ScriptValue::String("x"), ScriptValue::Float(1.0f));
    pos.Set(ScriptValue::String("y"), ScriptValue::Float(2.0f));
    pos.Set(ScriptValue::String("z"), ScriptValue::Float(3.0f));
    LuaTable record;
    record.Set(ScriptValue::String("pos"), ScriptValue::Table(&pos));
    adapter.Set(ScriptValue::String("record"), ScriptValue::Table(&record));
    const ScriptValue back = adapter.Get(adapter["record"]);
    ASSERT_EQ(back.type, SVT_TABLE);
    const ScriptValue* backPos = back.t->Find(ScriptValue::String("pos"));
    ASSERT_NE(backPos, nullptr);
    ASSERT_EQ(backPos->type, SVT_TABLE);
    EXPECT_EQ(backPos->t->Find(ScriptValue::String("z"))->f, 3.0f);
    lua_pop(L(), 1);
    EXPECT_EQ(RunAndGet("g = Local.b .. ' ' .. Local.record.pos.x + Local.record.pos.y"), "0.5 3");
    lua_pushinteger(L(), 1);
    ScriptTableAdapter unbound(L(), -1);
    EXPECT_FATAL(unbound.Push(L()), "m_TableName");
    lua_settop(L(), 0);
}

} // namespace
