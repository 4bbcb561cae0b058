/*
 * Tests the register name lists, the condition sets built over them and the expressions that read
 * those sets. A name gets its index from the shared cache, a Conditions object holds values by
 * that index, and an Expression parsed against the same cache reads them back in Evaluate. The
 * operator tables are global, so the LogicExpression fixture clears their callbacks before each
 * test and restores them after. The later tests push size limits and a full logic space, checking
 * that a failed parse reports its cause and keeps no memory.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "AI/logic/AI_Conditions.h"
#include "AI/logic/AI_Expression.h"
#include "AI/logic/AI_LogicAlloc.h"
#include "AI/logic/AI_RegCash.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Core/Log.h"
#include "Core/OutputDevice.h"
#include "AI/tests/LogicTestSupport.h"

using namespace Vesk::kavrel::ai;
using namespace Vesk::kavrel::ai::logic;

namespace
{
struct CacheHolder
{
    Vesk::RefPointer<ConditionsRegCache> cache;
    CacheHolder()
    {
        // New hands over a reference of its own and the smart pointer takes a second one.
        // Releasing the first leaves the pointer as the sole holder, so the cache goes away with
        // this struct.
        ConditionsRegCache* c = ConditionsRegCache::New();
        cache = c;
        c->Release();
    }
};
} // namespace

// Names are case-sensitive, and a known name gives its old index again, so "A", "a", "A" yields 0,
// 1, 0. GetReg appends unknown names; Find does not. The empty name is refused.
TEST(LogicRegCache, IndicesInOrderOfFirstUse)
{
    RegCache list;
    EXPECT_EQ(list.GetReg("A"), 0u);
    EXPECT_EQ(list.GetReg("a"), 1u);
    EXPECT_EQ(list.GetReg("A"), 0u);
    EXPECT_EQ(list.Size(), 2u);
    const std::string longName(40, 'x');
    EXPECT_EQ(list.GetReg(longName.c_str()), 2u);
    EXPECT_EQ(list.Find(longName.c_str()), 2u);
    EXPECT_EQ(list.GetReg(""), Vesk::VESK_INVALID);
    EXPECT_EQ(list.Find("b"), Vesk::VESK_INVALID);
    EXPECT_STREQ(list.GetName(7), "");
}

TEST(LogicRegCache, MapGrowsWithGaps)
{
    RegCache list;
    RegsMap map(&list);
    // Writing slot 40 of an empty map makes it 41 long, and the skipped slots 0 to 39 must read as
    // invalid rather than as register 0.
    map.Set(40, 7);
    EXPECT_EQ(map.Size(), 41u);
    for (uint32_t i = 0; i < 40; ++i)
        EXPECT_EQ(map.Get(i), Vesk::VESK_INVALID);
    EXPECT_EQ(map.Get(40), 7u);
    // Find goes the other way, from a stored register to its slot.
    EXPECT_EQ(map.Find(7), 40);
    EXPECT_EQ(map.Get(1000), Vesk::VESK_INVALID);
    // Register looks the name up in the list behind the map. That list is still empty, so the name
    // is appended as register 0, and slot 2 stores that number.
    map.Register(2, "REACTION_IGNORE");
    EXPECT_EQ(map.Get(2), 0u);
}

TEST(LogicRegCache, SharedCacheLivesUntilLastRelease)
{
    ConditionsRegCache* c = ConditionsRegCache::New();
    c->AddRef(); // a second holder
    // The returned count is zero-based: 0 means one holder is left, and -1 means that this call
    // dropped the last one.
    EXPECT_EQ(c->Release(), 0);
    EXPECT_EQ(c->Release(), -1);
}

TEST(LogicConditions, ChangesAndAssignments)
{
    CacheHolder h;
    // The name is registered before the set is built, so the set starts with one float.
    h.cache->GetFloatCache().GetReg("f");
    Conditions c(h.cache.Get());
    EXPECT_EQ(c.NumFloats(), 1u);
    // Writing the value already there marks the register as assigned but not as changed. The two
    // sets answer different questions.
    EXPECT_TRUE(c.SetFloat(0u, 0.0f));
    EXPECT_TRUE(c.GetAssigned(Conditions::TYPE_FLOAT).Test(0));
    EXPECT_FALSE(c.GetChanges(Conditions::TYPE_FLOAT).Test(0));
    EXPECT_EQ(c.GetChangeFlags(), 0u);

    c.SetString("s", Vesk::VESK_INVALID, "Abc");
    c.ResetChanges();
    // Only the case of one letter differs, and that must count as a change.
    c.SetString("s", Vesk::VESK_INVALID, "abc");
    EXPECT_EQ(c.GetChangeFlags(), uint32_t(Conditions::CHANGE_STRING));
    c.ResetChanges();
    // ResetChanges clears the change marks alone; the value and the assigned mark stay.
    EXPECT_STREQ(c.GetString(0), "abc");
    EXPECT_TRUE(c.GetAssigned(Conditions::TYPE_STRING).Test(0));
    EXPECT_FALSE(c.GetChanges(Conditions::TYPE_STRING).Test(0));

    // A name appended by one set is seen by another over the same cache.
    c.SetBool("fresh", Vesk::VESK_INVALID, true);
    // The second set sees the name because names live in the cache, yet reads false because values
    // belong to each set.
    Conditions other(h.cache.Get());
    EXPECT_EQ(h.cache->GetBoolCache().Find("fresh"), 0u);
    EXPECT_FALSE(other.GetBool(0));

    // Names past the 128 registers of a set are refused, not appended.
    for (uint32_t i = h.cache->GetBoolCache().Size(); i < 128; ++i)
        EXPECT_TRUE(c.SetBool(("flag" + std::to_string(i)).c_str(), Vesk::VESK_INVALID, true));
    // Slots 0 to 127 are taken now, so this name would get index 128. The refusal must also leave
    // the name list untouched.
    EXPECT_FALSE(c.SetBool("oneTooMany", Vesk::VESK_INVALID, true));
    EXPECT_EQ(h.cache->GetBoolCache().Size(), 128u);
    EXPECT_EQ(h.cache->GetBoolCache().Find("oneTooMany"), Vesk::VESK_INVALID);

    // Indices past the 128-bit sets are refused.
    EXPECT_FALSE(c.SetBool(128u, true));
    // A refused index must not grow the set either, hence the count of 0 below.
    EXPECT_FALSE(c.SetInt(500u, 1));
    EXPECT_EQ(c.NumInts(), 0u);
}

TEST(LogicConditions, SavedAndLoadedThroughTheStream)
{
    CacheHolder h;
    Conditions c(h.cache.Get());
    c.SetBool("b", Vesk::VESK_INVALID, true);
    c.SetFloat("f", Vesk::VESK_INVALID, 2.5f);
    c.SetInt("i", Vesk::VESK_INVALID, -7);
    c.SetString("s", Vesk::VESK_INVALID, "text");
    Vesk::kavrel::ai::test::MemorySave save;
    ASSERT_TRUE(c.Save(&save, nullptr));

    Conditions copy(h.cache.Get());
    Vesk::kavrel::ai::test::MemoryLoad load(save.bytes);
    ASSERT_TRUE(copy.Load(&load, nullptr));
    EXPECT_TRUE(copy.GetBool(0));
    EXPECT_EQ(copy.GetFloat(0), 2.5f);
    EXPECT_EQ(copy.GetInt(0), -7);
    EXPECT_STREQ(copy.GetString(0), "text");
    EXPECT_EQ(copy.GetChangeFlags(), c.GetChangeFlags());
    // The loop visits the four register types; register 0 of each was both assigned and changed
    // before saving.
    for (uint32_t t = 0; t < 4; ++t)
    {
        EXPECT_TRUE(copy.GetAssigned(Conditions::RegType(t)).Test(0));
        EXPECT_TRUE(copy.GetChanges(Conditions::RegType(t)).Test(0));
    }

    // A cut stream fails, and a stored count past the register limit is refused.
    for (size_t cut = 0; cut < save.bytes.size(); cut += 5)
    {
        // Each prefix is loaded into a new set, so one failed load cannot influence the next.
        Conditions other(h.cache.Get());
        Vesk::kavrel::ai::test::MemoryLoad part(
            std::vector<uint8_t>(save.bytes.begin(), save.bytes.begin() + long(cut)));
        EXPECT_FALSE(other.Load(&part, nullptr));
    }
    Conditions many(h.cache.Get());
    // The values run from 0 to 99, so no value contains the byte 100 and none can be mistaken for
    // the count searched for below.
    for (uint32_t i = 0; i < 100; ++i)
        many.SetInt(i, int32_t(i));
    Vesk::kavrel::ai::test::MemorySave big;
    ASSERT_TRUE(many.Save(&big, nullptr));
    // Find the stored int count (100) and raise it past the limit.
    bool patched = false;
    for (size_t i = 0; i + 4 <= big.bytes.size() && !patched; ++i)
        if (big.bytes[i] == 100 && big.bytes[i + 1] == 0 && big.bytes[i + 2] == 0 && big.bytes[i + 3] == 0)
        {
            // Changing the low byte turns 100 into 200, which is above the limit of 128, while the
            // stream keeps its length.
            big.bytes[i] = 200;
            patched = true;
        }
    ASSERT_TRUE(patched);
    Conditions refused(h.cache.Get());
    Vesk::kavrel::ai::test::MemoryLoad bad(big.bytes);
    EXPECT_FALSE(refused.Load(&bad, nullptr));
}

namespace
{
struct ExprCase
{
    const char* text;
    ValueType type;
    double value; // number, or bool 0/1
    // The expected text for T_STRING cases, null for the other types.
    const char* str;
};

// Collects the log while it lives.
class LogCapture : public Vesk::OutputDevice
{
public:
    LogCapture() { Vesk::SetLogOutputDevice(this); }
    // This resets the device and does not bring back the one set before, so two captures must not
    // overlap.
    ~LogCapture() override { Vesk::ResetLogOutputDevice(); }
    void Write(const char* text) override { log += text; }
    std::string log;
};

// The operator tables are shared by the whole process (logics bind "$" and "@" as they load):
// each expression test starts from the built-in meanings and puts back what it found.
class LogicExpression : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ForEachOperator(
            [this](Operator& op)
            {
                m_Saved.push_back(op.callback);
                op.callback = nullptr;
            });
    }
    void TearDown() override
    {
        // Callbacks are matched by position alone, so this walk must visit the tables in the same
        // order as SetUp did.
        size_t k = 0;
        ForEachOperator([&](Operator& op) { op.callback = m_Saved[k++]; });
    }

private:
    template <class F> static void ForEachOperator(F f)
    {
        uint32_t count = 0;
        Operator* one = Expression::OneCharOperators(count);
        for (uint32_t i = 0; i < count; ++i)
            f(one[i]);
        // count is an output and is overwritten here with the size of the second table.
        Operator* two = Expression::TwoCharOperators(count);
        for (uint32_t i = 0; i < count; ++i)
            f(two[i]);
    }
    std::vector<OperatorCallback> m_Saved;
};

// The expression stays alive with the result: a text value may point into its constants.
bool Evaluate(Expression& e, const Conditions& conds, const char* text, Value& out)
{
    // A false result can mean a failed parse or a failed evaluation. Callers that need to know
    // which one call the two steps themselves.
    if (!e.Parse(text))
        return false;
    return e.Evaluate(conds, out, nullptr);
}
} // namespace

TEST_F(LogicExpression, Table)
{
    CacheHolder h;
    h.cache->GetBoolCache().GetReg("a");
    h.cache->GetBoolCache().GetReg("b");
    h.cache->GetBoolCache().GetReg("c");
    h.cache->GetIntCache().GetReg("n");
    h.cache->GetStringCache().GetReg("name");
    Conditions conds(h.cache.Get());
    conds.SetBool(0u, true);  // a
    conds.SetBool(1u, false); // b
    conds.SetBool(2u, false); // c
    conds.SetInt(0u, 5);      // n
    conds.SetString(0u, "Guard");

    // && and || share one precedence and group from the left. With a true and b and c false, "a ||
    // b && c" is (true || false) && false, so 0, whereas the bracketed form gives 1. A literal
    // starting with 0 is a float, which is why integer division by zero is written with (3 - 3).
    // Equality between an int and a float is false even for 1 and 1.0, though < compares across
    // the two types. A false ? yields the empty value of its right operand's type.
    const ExprCase cases[] = {
        {"a && b || c", ValueType::T_BOOL, 0, nullptr}, // (a && b) || c
        {"a || b && c", ValueType::T_BOOL, 0, nullptr}, // (a || b) && c
        {"a || (b && c)", ValueType::T_BOOL, 1, nullptr},
        {"10 - 3 - 2", ValueType::T_INT, 5, nullptr},
        {"8 / 2 / 2", ValueType::T_INT, 2, nullptr},
        {"7 / 2", ValueType::T_INT, 3, nullptr},
        {"7 / 2.0", ValueType::T_FLOAT, 3.5, nullptr},
        {"7.0 / 2", ValueType::T_FLOAT, 3.5, nullptr},
        {"1 == 1.0", ValueType::T_BOOL, 0, nullptr},
        {"1 != 1.0", ValueType::T_BOOL, 1, nullptr},
        {"1 < 1.5", ValueType::T_BOOL, 1, nullptr},
        {"0", ValueType::T_FLOAT, 0, nullptr},
        {"05", ValueType::T_FLOAT, 5, nullptr},
        {"5", ValueType::T_INT, 5, nullptr},
        {"2 + 3 * 4", ValueType::T_INT, 14, nullptr},
        {"n * 2 >= 10", ValueType::T_BOOL, 1, nullptr},
        {"a && !b", ValueType::T_BOOL, 1, nullptr},
        {"name == 'Guard'", ValueType::T_BOOL, 1, nullptr},
        {"name == 'guard'", ValueType::T_BOOL, 0, nullptr},
        {"a ? 'yes'", ValueType::T_STRING, 0, "yes"},
        {"c ? 'yes'", ValueType::T_STRING, 0, ""},
        {"c ? 3", ValueType::T_INT, 0, nullptr},
        {"n / (3 - 3)", ValueType::T_INT, 0, nullptr}, // integer division by zero gives 0
        {"true && !false", ValueType::T_BOOL, 1, nullptr},
        {"$n", ValueType::T_INT, 5, nullptr},
        {"(((n)))", ValueType::T_INT, 5, nullptr},
        {"a\t&&\t!b", ValueType::T_BOOL, 1, nullptr}, // tabs are blanks too
        {"n - 7", ValueType::T_INT, -2, nullptr},
        {"0.5 * 4 == 2.0", ValueType::T_BOOL, 1, nullptr},
        {"'a' == 'a' && 'a' != 'A'", ValueType::T_BOOL, 1, nullptr},
        {"c ? 2.5", ValueType::T_FLOAT, 0, nullptr},
        {"a ? 2.5", ValueType::T_FLOAT, 2.5, nullptr},
        {"c ? a", ValueType::T_BOOL, 0, nullptr},
        // Integer arithmetic wraps in 32 bits; a literal past the range keeps the largest value.
        {"2147483647 + 1", ValueType::T_INT, double(INT32_MIN), nullptr},
        {"99999999999", ValueType::T_INT, double(INT32_MAX), nullptr},
        // Values past the float range become infinities.
        {"9999999999999999999999999999999999999999999999999.0", ValueType::T_FLOAT, double(INFINITY),
         nullptr},
        {"1.0 / 0", ValueType::T_FLOAT, double(INFINITY), nullptr},
    };
    for (const ExprCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        Value v;
        // Each case has its own expression, which must live until the switch below is done because
        // v.s may point into its constants.
        Expression e(h.cache.Get());
        ASSERT_TRUE(Evaluate(e, conds, c.text, v));
        // The type is asserted before the switch, since each branch reads only the field that
        // belongs to that type.
        ASSERT_EQ(v.type, c.type);
        switch (c.type)
        {
        case ValueType::T_BOOL:
            EXPECT_EQ(v.b, uint8_t(c.value));
            break;
        case ValueType::T_INT:
            EXPECT_EQ(v.i, int32_t(c.value));
            break;
        case ValueType::T_FLOAT:
            EXPECT_FLOAT_EQ(v.f, float(c.value));
            break;
        case ValueType::T_STRING:
            EXPECT_STREQ(v.s, c.str);
            break;
        }
    }
}

TEST_F(LogicExpression, ParseErrors)
{
    CacheHolder h;
    struct ErrCase
    {
        const char* text;
        const char* error;
    };
    // Adjacent operator characters are read as one operator, so "&&!" is unknown while "&& !"
    // works. There is no unary minus, so "-1" lacks a left operand. A doubled quote is no escape:
    // in 'it''s' the string ends at position 3 and the next quote is a bad operator at 4. Bad
    // characters appear as hexadecimal codes, 23 being # and 62 being b, and positions count from
    // 0.
    const ErrCase cases[] = {
        {"a&&!b", "Can't identify operator <&&!>"},
        {"-1", "Bad binary operator <-> syntax"},
        {"", "Can't find operator"},
        {"(a", "Can't identify close bracket: expression: (a pos: 0"},
        {"a)", "Invalid close bracket: expression: a) pos: 1"},
        {"'abc", "Bad string constant format: expression: 'abc pos: 1"},
        {"a # b", "Bad operator character <23>: expression: a # b pos: 2"},
        {"#", "Bad character <23>: expression: # pos: 0"},
        {"!!a", "Can't identify operator <!!>"},
        {"! ! a", "Bad unary operator <!> syntax"},
        {"a !b", "Bad unary operator <!> syntax"},
        {"+", "Operator <+> without operands"},
        {"(+)", "Operator <+> without operands"},
        {"()", "Can't find operator"},
        {"a b", "Bad operator character <62>: expression: a b pos: 2"},
        {"a < (b # c)", "Bad operator character <23>: expression: a < (b # c) pos: 7"},
        {"'it''s'", "Bad operator character <27>: expression: 'it''s' pos: 4"},
        {"a === b", "Can't identify operator <===>"},
        {"a ? ", "Bad binary operator <?> syntax"},
    };
    for (const ErrCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        Expression e(h.cache.Get());
        EXPECT_FALSE(e.Parse(c.text));
        EXPECT_STREQ(e.GetError(), c.error);
        // A failed parse must leave no partial tree behind.
        EXPECT_EQ(e.NumNodes(), 0u);
    }
}

// Several names are registered in two lists on purpose, so that the order in which the lists are
// searched decides the type.
TEST_F(LogicExpression, RegistersTypesAndFailures)
{
    CacheHolder h;
    h.cache->GetIntCache().GetReg("both");
    h.cache->GetFloatCache().GetReg("both");
    h.cache->GetStringCache().GetReg("flag");
    h.cache->GetBoolCache().GetReg("flag");
    h.cache->GetIntCache().GetReg("word");
    h.cache->GetStringCache().GetReg("word");
    Expression e(h.cache.Get());
    // Bools before strings, strings before ints; a register used twice is listed twice.
    ASSERT_TRUE(e.Parse("flag && word == word"));
    {
        std::vector<IExpression::RegUses> uses;
        e.GetRegUses(uses);
        ASSERT_EQ(uses.size(), 3u);
        EXPECT_EQ(uses[0].type, ValueType::T_BOOL);
        EXPECT_EQ(uses[1].type, ValueType::T_STRING);
        // "flag" took string index 0 earlier, so "word" is string register 1.
        EXPECT_EQ(uses[1].reg, 1u);
        EXPECT_EQ(uses[2].type, ValueType::T_STRING);
    }
    // Parsing again replaces the former content, so the uses listed next come from this text
    // alone.
    ASSERT_TRUE(e.Parse("both + unknown"));
    // Float list first; an unknown name becomes a float register.
    std::vector<IExpression::RegUses> uses;
    e.GetRegUses(uses);
    ASSERT_EQ(uses.size(), 2u);
    EXPECT_EQ(uses[0].type, ValueType::T_FLOAT);
    EXPECT_EQ(uses[0].reg, 0u);
    EXPECT_EQ(uses[1].type, ValueType::T_FLOAT);
    EXPECT_EQ(h.cache->GetFloatCache().Find("unknown"), 1u);
    Conditions conds(h.cache.Get());
    conds.SetFloat(0u, 1.5f);
    Value v;
    // unknown was never set and reads as 0.0, so the sum is 1.5.
    ASSERT_TRUE(e.Evaluate(conds, v, nullptr));
    EXPECT_EQ(v.type, ValueType::T_FLOAT);
    EXPECT_EQ(v.f, 1.5f);
    // Conditions built before a name was appended read it as 0.0 as well.
    ASSERT_TRUE(e.Parse("later + 1.0"));
    ASSERT_TRUE(e.Evaluate(conds, v, nullptr));
    EXPECT_EQ(v.f, 1.0f);

    // Type mismatches fail the evaluation with a warning; integer division by zero gives 0.
    {
        LogCapture capture;
        ASSERT_TRUE(e.Parse("'x' + 1"));
        EXPECT_FALSE(e.Evaluate(conds, v, nullptr));
        EXPECT_NE(
            capture.log.find("WARNING: operator <+> got string and int operands in expression <'x' + 1>"),
            std::string::npos)
            << capture.log;
        // In turn: && on an int, ! on an int, a float as the condition of ?, and < on strings. All
        // of them parse, because operand types are checked only during evaluation.
        for (const char* text : {"1 && true", "!1", "2.5 ? 1", "'a' < 'b'"})
        {
            ASSERT_TRUE(e.Parse(text));
            EXPECT_FALSE(e.Evaluate(conds, v, nullptr)) << text;
        }
        capture.log.clear();
        ASSERT_TRUE(e.Parse("7 / (1 - 1)")); // a literal 0 is a float
        ASSERT_TRUE(e.Evaluate(conds, v, nullptr));
        EXPECT_EQ(v.type, ValueType::T_INT);
        EXPECT_EQ(v.i, 0);
        EXPECT_NE(capture.log.find("WARNING: integer division by zero in expression <7 / (1 - 1)>"),
                  std::string::npos)
            << capture.log;
    }

    // Conditions over another cache are refused; an unparsed expression does not evaluate.
    CacheHolder other;
    // Register indices have meaning only within one cache, so the same number could stand for
    // another name here.
    Conditions foreign(other.cache.Get());
    EXPECT_FALSE(e.Evaluate(foreign, v, nullptr));
    Expression empty(h.cache.Get());
    EXPECT_FALSE(empty.Evaluate(conds, v, nullptr));

    // A deep right-leaning chain overflows the 256-value stack and fails.
    std::string deep = "1";
    // Each round puts a new 1 to the left of a bracket. That left operand waits on the stack until
    // the bracket is worked out, so 301 values are pending before the first addition.
    for (int i = 0; i < 300; ++i)
        deep = "1 + (" + deep + ")";
    ASSERT_TRUE(e.Parse(deep.c_str()));
    EXPECT_FALSE(e.Evaluate(conds, v, nullptr));
}

namespace
{
// Expects an int operand and a user pointer to an int, which counts the calls. The second value is
// unused because the operators it is bound to here take one operand.
bool Doubler(const Value& v1, const Value&, void* user, Value& out)
{
    ++*static_cast<int*>(user);
    out = Value::Int(v1.i * 2);
    return true;
}
} // namespace

TEST_F(LogicExpression, OperatorCallbackIsShared)
{
    CacheHolder h;
    Expression first(h.cache.Get());
    Expression second(h.cache.Get());
    ASSERT_TRUE(first.Parse("$4"));
    ASSERT_TRUE(second.Parse("@3 + $5"));
    // Set through first but effective in second, which was already parsed: the callback is looked
    // up in the shared table when evaluating.
    EXPECT_TRUE(first.SetOperatorCallback("$", Doubler));
    Conditions conds(h.cache.Get());
    int calls = 0;
    Value v;
    ASSERT_TRUE(second.Evaluate(conds, v, &calls));
    // @ has no callback and passes 3 through, while $5 is doubled to 10, making 13 with one call.
    EXPECT_EQ(v.i, 13);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(first.SetOperatorCallback("@", nullptr));
    // Without a callback, $ returns its operand again, so $4 is 4.
    first.SetOperatorCallback("$", nullptr);
    ASSERT_TRUE(first.Evaluate(conds, v, &calls));
    EXPECT_EQ(v.i, 4);
}

TEST_F(LogicExpression, NamesPastTheRegisterLimitAreRefused)
{
    CacheHolder h;
    // Fills the float list exactly to its limit with f0 to f127.
    for (uint32_t i = 0; i < 128; ++i)
        h.cache->GetFloatCache().GetReg(("f" + std::to_string(i)).c_str());
    Expression e(h.cache.Get());
    // An unknown name would become a new float register, here number 128. The parse must fail
    // without appending it.
    EXPECT_FALSE(e.Parse("f3 + extra"));
    EXPECT_STREQ(e.GetError(), "Register <extra> past the register limit");
    EXPECT_EQ(h.cache->GetFloatCache().Find("extra"), Vesk::VESK_INVALID);
    EXPECT_EQ(h.cache->GetFloatCache().Size(), 128u);
    // Index 127 is the last valid register and must still be usable.
    EXPECT_TRUE(e.Parse("f127 > 0"));

    // A list grown past the limit by other means still yields no register past the bit sets.
    for (uint32_t i = 0; i <= 128; ++i)
        h.cache->GetIntCache().GetReg(("i" + std::to_string(i)).c_str());
    // The name list itself accepts a 129th name, so the parser has to check the index of names it
    // finds as well as of those it adds.
    EXPECT_FALSE(e.Parse("i128 == 1"));
    EXPECT_STREQ(e.GetError(), "Register <i128> past the register limit");
}

// Two separate limits are probed, one for brackets and one for the depth of the tree. Each is
// tried with 400 levels, which must work, and with a larger number, which must fail with its own
// message.
TEST_F(LogicExpression, DeepTextsFailWithoutExhaustingTheStack)
{
    CacheHolder h;
    Conditions conds(h.cache.Get());
    Expression e(h.cache.Get());
    Value v;
    const auto brackets = [](int n)
    { return std::string(size_t(n), '(') + "1" + std::string(size_t(n), ')'); };
    const auto chain = [](int n)
    {
        std::string t = "1";
        for (int i = 0; i < n; ++i)
            t += "+1";
        return t;
    };

    ASSERT_TRUE(e.Parse(brackets(400).c_str()));
    ASSERT_TRUE(e.Evaluate(conds, v, nullptr));
    EXPECT_EQ(v.i, 1);
    // This chain leans left, so each sum is finished before the next operand is read and the value
    // stack stays shallow. That is why 400 additions succeed here while 300 right-leaning ones
    // overflow.
    ASSERT_TRUE(e.Parse(chain(400).c_str()));
    ASSERT_TRUE(e.Evaluate(conds, v, nullptr));
    EXPECT_EQ(v.i, 401);

    const std::string deepBrackets = brackets(5000);
    EXPECT_FALSE(e.Parse(deepBrackets.c_str()));
    // rfind with position 0 tests only the start of the message, which goes on with the long text.
    EXPECT_EQ(std::string(e.GetError()).rfind("Brackets nested too deeply: expression: ((", 0), 0u)
        << e.GetError();
    const std::string longChain = chain(600);
    EXPECT_FALSE(e.Parse(longChain.c_str()));
    EXPECT_EQ(std::string(e.GetError()).rfind("Expression nested too deeply: expression: 1+1", 0), 0u)
        << e.GetError();
    // Too much nesting is an error of the text and must not be reported as a lack of memory.
    EXPECT_FALSE(e.IsOutOfMemory());
    EXPECT_FALSE(e.Evaluate(conds, v, nullptr));

    // A text far larger than the logic space fails for want of memory, keeping none.
    const uint32_t held = LogicSpaceAllocated();
    {
        Expression big(h.cache.Get());
        // The chain is 400001 characters long.
        const std::string huge = chain(200000);
        EXPECT_FALSE(big.Parse(huge.c_str()));
        EXPECT_TRUE(big.IsOutOfMemory());
        // Checked while big is still alive, so the memory must have been returned by the failed
        // parse itself and not by the destructor.
        EXPECT_EQ(LogicSpaceAllocated(), held);
    }
}

using testkit::LogicSpaceFiller;

TEST_F(LogicExpression, LivesInTheLogicSpaceAndFailsCleanlyWhenItIsFull)
{
    CacheHolder h;
    h.cache->GetStringCache().GetReg("name");
    h.cache->GetIntCache().GetReg("count");
    h.cache->GetBoolCache().GetReg("flag");
    Conditions conds(h.cache.Get());
    conds.SetString(0u, "a constant text longer than any inline buffer");
    conds.SetInt(0u, 3);
    const char* text = "name == 'a constant text longer than any inline buffer' && (count * 2 >= 4 || !flag)";

    const uint32_t before = LogicSpaceAllocated();
    IExpression* e = IExpression::Create(h.cache.Get());
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(IsLogicPointer(e));
    // This is the level with the object but no parsed text, to which a failed parse has to return.
    const uint32_t created = LogicSpaceAllocated();
    ASSERT_TRUE(e->Parse(text));
    EXPECT_GT(LogicSpaceAllocated(), created);
    Value v;
    ASSERT_TRUE(e->Evaluate(conds, v, nullptr));
    // The names match and 3 * 2 is at least 4, so the whole condition is true.
    EXPECT_EQ(v.b, 1u);
    // A failed parse gives back the tokens, constants and text room of the one before.
    EXPECT_FALSE(e->Parse("'unterminated"));
    EXPECT_FALSE(e->IsOutOfMemory());
    // The refused text can still be read, although the space is back at its level before any
    // parse.
    EXPECT_STREQ(e->GetText(), "'unterminated");
    EXPECT_EQ(LogicSpaceAllocated(), created);
    delete e;
    EXPECT_EQ(LogicSpaceAllocated(), before);

    {
        LogicSpaceFiller filler;
        LogCapture capture;
        EXPECT_EQ(IExpression::Create(h.cache.Get()), nullptr);
        EXPECT_NE(capture.log.find("WARNING: Out of logic memory for an expression"), std::string::npos);
        // Frees the filler's memory step by step until just the object fits, so that the parse
        // after it still runs short. The assertion ends the loop if the filler has nothing left to
        // give.
        while ((e = IExpression::Create(h.cache.Get())) == nullptr)
            ASSERT_TRUE(filler.GiveBack());
        // Parses again and again as room is freed, so that memory can run out at different points
        // of the parse. Every refusal has to look the same: the flag set, the full message, and no
        // evaluation.
        const uint32_t refusals = filler.RetryUntilItFits(
            [&]
            {
                if (e->Parse(text))
                    return true;
                // EXPECT is used because ASSERT returns without a value, which a lambda returning
                // bool does not allow.
                EXPECT_TRUE(e->IsOutOfMemory());
                EXPECT_EQ(std::string(e->GetError()),
                          std::string("Out of logic memory: expression: ") + text);
                EXPECT_FALSE(e->Evaluate(conds, v, nullptr));
                return false;
            },
            "parse");
        // At least one refusal proves that the failing path was really taken.
        EXPECT_GT(refusals, 0u);
        // A successful parse must clear the flag left by the refusals.
        EXPECT_FALSE(e->IsOutOfMemory());
        ASSERT_TRUE(e->Evaluate(conds, v, nullptr));
        EXPECT_EQ(v.b, 1u);
        delete e;
    }
    EXPECT_EQ(LogicSpaceAllocated(), before);
}
