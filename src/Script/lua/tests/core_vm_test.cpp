// Virtual machine, number rules, parser messages and the fixed faults, driven through the
// C interface only (no standard library is opened).
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "Script/lua/lauxlib.h"
#include "Script/lua/lua.h"

namespace
{

// Drives short scripts through the C interface and compares their results, value types and error
// texts with fixed expectations. SetUp opens a new state for each test and TearDown closes it, so
// globals and registered functions last for one test only. Run is the common path: it clears the
// stack, compiles the text and calls it under protection, leaving results from index 1 upward or a
// message on top. Eval and Error turn that outcome into a string, which lets tables of cases be
// checked in one loop. Values left by one Run have to be read before the next, since the next one
// clears them.
class CoreVm : public ::testing::Test
{
protected:
    void SetUp() override
    {
        L = lua_open();
        ASSERT_NE(L, nullptr);
    }
    void TearDown() override { lua_close(L); }

    // Loads and runs src; returns the status and leaves the results (or the message).
    int Run(const std::string& src, int nres = LUA_MULTRET)
    {
        // Emptying the stack first is what lets the tests read results by absolute index, with the
        // first one at 1. Globals are untouched, so a name set by one script is still there for
        // the next one in the same test.
        lua_settop(L, 0);
        // The leading "=" makes the rest of the name appear as it stands, so every position in the
        // expected texts reads "t:<line>:".
        int st = luaL_loadbuffer(L, src.data(), src.size(), "=t");
        // After a failed load there is no function to call: the call is skipped and the compiler's
        // status and message are handed back as they are.
        if (st == 0)
            st = lua_pcall(L, 0, nres, 0);
        return st;
    }

    // Runs "return <expr>" and renders the one result as "type:text".
    std::string Eval(const std::string& expr)
    {
        // Asking for exactly one result pads a missing one with nil and drops extras, so index -1
        // below refers to a value even if the expression yields nothing.
        if (Run("return " + expr, 1) != 0)
            return std::string("error:") + lua_tostring(L, -1);
        // The type has to be taken before any conversion, because lua_tostring turns a number on
        // the stack into a string in place.
        std::string type = lua_typename(L, lua_type(L, -1));
        // The conversion works on this copy; the original one slot below keeps its type for the
        // boolean test that follows.
        lua_pushvalue(L, -1);
        const char* s = lua_tostring(L, -1);
        // lua_tostring gives null for anything but strings and numbers. Booleans are then spelled
        // out and the rest become "-", so nil renders as "nil:-" and true as "boolean:true".
        std::string out =
            type + ":" +
            (s ? s : (lua_type(L, -2) == LUA_TBOOLEAN ? (lua_toboolean(L, -2) ? "true" : "false") : "-"));
        // Drops the copy and the original. The text was already copied into out, so it does not
        // depend on the popped string staying alive.
        lua_pop(L, 2);
        return out;
    }

    // Runs src and returns its message. A script that succeeds yields "no error", so a case that
    // unexpectedly works fails its comparison with a readable text, and "?" stands for an error
    // value that has no string form.
    std::string Error(const std::string& src)
    {
        int st = Run(src);
        if (st == 0)
            return "no error";
        const char* s = lua_tostring(L, -1);
        return s ? s : "?";
    }

    // Owned by the fixture: opened in SetUp, closed in TearDown.
    lua_State* L = nullptr;
};

// Integers report the type name "number" and floats "float". Equality looks at the type first, so
// 1 and 1.0 differ, while mixed arithmetic moves to float. Integer division drops the fraction
// toward zero (-7 / 2 gives -3) and addition wraps at 32 bits.
TEST_F(CoreVm, NumberRules)
{
    struct Case
    {
        const char* expr;
        const char* expected;
    };
    // Floats print with five significant digits, hence 12345.67 as 12346, and 1.0 prints as plain
    // "1", which is why 1.0 .. 1 gives "11". An integer literal that is too large is held at
    // 2147483647; the minus sign is applied afterwards, so "-2147483648" ends as -2147483647. That
    // is why these tests write the smallest integer as -2147483647 - 1.
    const Case cases[] = {
        {"1", "number:1"},
        {"1.0", "float:1"},
        {"-0.5", "float:-0.5"},
        {"'1'", "string:1"},
        {"1 == 1.0", "boolean:false"},
        {"1 != 1.0", "boolean:true"},
        {"'1' == 1", "boolean:false"},
        {"7 / 2", "number:3"},
        {"7 / 2.0", "float:3.5"},
        {"-7 / 2", "number:-3"},
        {"2147483647 + 1", "number:-2147483648"},
        {"-2147483647 - 1", "number:-2147483648"},
        {"65536 * 65536", "number:0"},
        {"'10' + 5", "number:15"},
        {"'10' * '2'", "number:20"},
        {"-'3'", "number:-3"},
        {"-(0.0)", "float:-0"},
        {"0.5", "float:0.5"},
        {"3.14159", "float:3.1416"},
        {"12345.67", "float:12346"},
        {"1.0 / 3", "float:0.33333"},
        {"2 ^ 0.5", "float:1.4142"},
        {"1.5e3", "float:1500"},
        {".5", "float:0.5"},
        {"5.", "float:5"},
        {"3000000000", "number:2147483647"},
        {"-2147483648", "number:-2147483647"},
        {"1 .. 2", "string:12"},
        {"2.5 .. 1", "string:2.51"},
        {"1.0 .. 1", "string:11"},
        {"'a' < 'b'", "boolean:true"},
        {"1 < 2", "boolean:true"},
        {"2.5 <= 2.5", "boolean:true"},
        {"(0/0.0) == (0/0.0)", "boolean:false"},
        {"0.0 == -0.0", "boolean:true"},
        {"1 + 0.5", "float:1.5"},
        {"0.5 * 4", "float:2"},
    };
    // The expression is added to the failure text, as the row could not be told from the expected
    // value alone.
    for (const Case& c : cases)
        EXPECT_EQ(Eval(c.expr), c.expected) << c.expr;
}

// Mixed operands may be added but not ordered: 1 + 0.5 works, yet 1 < 1.5 is an error that names
// both types. Strings take part in arithmetic only as integers with integers, so '1.5' + 1 and
// '10' + 1.5 both fail.
TEST_F(CoreVm, ArithmeticAndOrderErrors)
{
    struct Case
    {
        const char* src;
        const char* expected;
    };
    // Where the faulty value came from a local, global, field or method, the message quotes that
    // name, so these rows also check the debug information. With '10' + 1.5 and 1.5 + '10' it is
    // the second operand that gets blamed. The 2 ^ 3 row needs a state in which no global __pow
    // has been defined, and a fractional loop step is reported through the initial value.
    const Case cases[] = {
        {"return 1 < 1.5", "t:1: attempt to compare number with float"},
        {"return 2.5 < 1", "t:1: attempt to compare float with number"},
        {"return true < 1.5", "t:1: attempt to compare boolean with float"},
        {"return {} < {}", "t:1: attempt to compare two table values"},
        {"return 1.5 + {}", "t:1: attempt to perform arithmetic on a table value"},
        {"local t = {} return 1.5 + t", "t:1: attempt to perform arithmetic on local `t' (a table value)"},
        {"return '1.5' + 1", "t:1: attempt to perform arithmetic on a string value"},
        {"return '10' + 1.5", "t:1: attempt to perform arithmetic on a float value"},
        {"return 1.5 + '10'", "t:1: attempt to perform arithmetic on a string value"},
        {"return 2 ^ 3", "t:1: `__pow' (`^' operator) is not a function"},
        {"return {} .. 'x'", "t:1: attempt to concatenate a table value"},
        {"return -{}", "t:1: attempt to perform arithmetic on a table value"},
        {"local q; q.x = 1", "t:1: attempt to index local `q' (a nil value)"},
        {"undefinedfunc()", "t:1: attempt to call global `undefinedfunc' (a nil value)"},
        {"local t = {} t.a.b = 1", "t:1: attempt to index field `a' (a nil value)"},
        {"local t = {} t:m()", "t:1: attempt to call method `m' (a nil value)"},
        {"local s = 1 s:upper()", "t:1: attempt to index local `s' (a number value)"},
        {"s = 1.5 s:upper()", "t:1: attempt to index global `s' (a float value)"},
        {"local t = {a = true} t.a:m()", "t:1: attempt to index field `a' (a boolean value)"},
        {"local s = 1 return s.x", "t:1: attempt to index local `s' (a number value)"},
        {"for i = 1, 3.5 do end", "t:1: `for' limit must be a number"},
        {"for i = 1, 3, 0.5 do end", "t:1: `for' initial value must be a number"},
        {"for i = 1, 3, {} do end", "t:1: attempt to perform arithmetic on a table value"},
        {"local t = {} t[nil] = 1", "t:1: table index is nil"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Error(c.src), c.expected) << c.src;
}

// With two integer operands, ^ is handed to a global function named __pow. The function here gives
// 2 * 100 + 3 = 203, which shows both the call and the order of the arguments; a swap would give
// 302. The string '2' takes the same route.
TEST_F(CoreVm, IntegerPowerCallsGlobalPow)
{
    ASSERT_EQ(Run("function __pow(a, b) return a * 100 + b end return 2 ^ 3, '2' ^ 3"), 0);
    EXPECT_EQ(lua_tointeger(L, 1), 203);
    EXPECT_EQ(lua_tointeger(L, 2), 203);
}

// Integer division by zero and INT_MIN / -1 raise errors instead of trapping.
TEST_F(CoreVm, IntegerDivisionFaultsAreErrors)
{
    // The zero divisor is tried as a constant, from a local and from a converted string, and each
    // way has to end in the same message.
    EXPECT_EQ(Error("return 1 / 0"), "t:1: attempt to divide by zero");
    EXPECT_EQ(Error("local z = 0 return 5 / z"), "t:1: attempt to divide by zero");
    EXPECT_EQ(Error("return '4' / '0'"), "t:1: attempt to divide by zero");
    // The smallest integer has no positive counterpart: the quotient would be 2147483648, one
    // above the largest integer.
    EXPECT_EQ(Error("local m = -2147483647 - 1 return m / -1"), "t:1: integer overflow in division");
    // The same dividend over 1 stays in range, so the overflow check must look at the divisor too
    // and not only at the dividend.
    EXPECT_EQ(Eval("(-2147483647 - 1) / 1"), "number:-2147483648");
    // A float divisor turns the operation into float division, where dividing by zero gives
    // infinity and no error.
    EXPECT_EQ(Eval("1 / 0.0"), "float:inf");
}

// The limit is inclusive and all loop values are integers. The cases near the ends of the range
// matter most, because a plain add-and-compare would wrap there and never pass the limit.
TEST_F(CoreVm, NumericForLoops)
{
    ASSERT_EQ(Run("local s = '' for i = 1, 3 do s = s .. i end return s"), 0);
    EXPECT_STREQ(lua_tostring(L, 1), "123");
    // A string limit is converted to an integer, so '3' gives three passes.
    ASSERT_EQ(Run("local n = 0 for i = 1, '3' do n = n + 1 end return n"), 0);
    EXPECT_EQ(lua_tointeger(L, 1), 3);
    // Counting down visits 10, 7, 4 and 1; the next value, -2, lies below the limit of 1, which
    // leaves a sum of 22.
    ASSERT_EQ(Run("local n = 0 for i = 10, 1, -3 do n = n + i end return n"), 0);
    EXPECT_EQ(lua_tointeger(L, 1), 10 + 7 + 4 + 1);
    // A loop reaching the top of the integer range ends instead of wrapping around forever.
    ASSERT_EQ(Run("local n = 0 for i = 2147483640, 2147483647 do n = n + 1 end return n"), 0);
    // From 2147483640 to 2147483647 inclusive there are eight values.
    EXPECT_EQ(lua_tointeger(L, 1), 8);
    // The mirror case at the bottom: -2147483640 down to -2147483648 makes nine passes.
    ASSERT_EQ(Run("local n = 0 for i = -2147483640, -2147483647 - 1, -1 do n = n + 1 end return n"), 0);
    EXPECT_EQ(lua_tointeger(L, 1), 9);
    // One step from 2147483600 would reach 2147483700, beyond the largest integer, so the loop has
    // to stop after its first pass.
    ASSERT_EQ(Run("local n = 0 for i = 2147483600, 2147483647, 100 do n = n + 1 end return n"), 0);
    EXPECT_EQ(lua_tointeger(L, 1), 1);
    // Start values whose entry subtraction wraps still run from the start value.
    ASSERT_EQ(
        Run("local n, f = 0 for i = -2147483647 - 1, -2147483646 do f = f or i n = n + 1 end return n, f"),
        0);
    // The values are -2147483648, -2147483647 and -2147483646.
    EXPECT_EQ(lua_tointeger(L, 1), 3);
    // f keeps the first index the body saw, so this catches a loop that makes the right number of
    // passes from a wrong start.
    EXPECT_EQ(lua_tointeger(L, 2), INT32_MIN);
    // Taking the step of -1 away from 2147483647 wraps as well, this time at the top of the range.
    ASSERT_EQ(Run("local n = 0 for i = 2147483647, 2147483645, -1 do n = n + 1 end return n"), 0);
    EXPECT_EQ(lua_tointeger(L, 1), 3);
    // The index seen by the body is an integer.
    ASSERT_EQ(Run("for i = 1, 1 do return i end"), 0);
    // LUA_TNUMBER is the tag of integers alone here; a float index would carry LUA_TFLOAT.
    EXPECT_EQ(lua_type(L, 1), LUA_TNUMBER);
}

// 1 and 1.0 are unequal and therefore separate keys, while 0.0 and -0.0 compare equal and must
// share one entry even though their bits differ.
TEST_F(CoreVm, TableKeysKeepIntegersAndFloatsApart)
{
    ASSERT_EQ(Run("local t = {} t[1] = 'i' t[1.0] = 'f' return t[1], t[1.0], t"), 0);
    EXPECT_STREQ(lua_tostring(L, 1), "i");
    EXPECT_STREQ(lua_tostring(L, 2), "f");
    // -0.0 and 0.0 are one key.
    ASSERT_EQ(Run("local t = {} t[0.0] = 'z' t[-0.0] = 'm' return t[0.0], t"), 0);
    EXPECT_STREQ(lua_tostring(L, 1), "m");
    int n = 0;
    // A nil key starts the traversal; the table is the second result, so it sits at index 2.
    lua_pushnil(L);
    while (lua_next(L, 2))
    {
        n++;
        // Only the value is popped. The key has to stay on top because lua_next uses it to find
        // the following entry.
        lua_pop(L, 1);
    }
    // A count of two would mean that the store through -0.0 had made a second entry, which the
    // lookup above could miss.
    EXPECT_EQ(n, 1);
    // A NaN key raises an error; reading with it finds nothing.
    EXPECT_EQ(Error("local t = {} t[0/0.0] = 1"), "t:1: table index is NaN");
    // NaN is not equal to itself, so no stored key can match it; the read gives nil where the
    // store raises an error.
    EXPECT_EQ(Eval("({})[0/0.0]"), "nil:-");
}

TEST_F(CoreVm, IntegerKeysAtBothEndsOfTheRange)
{
    // The smallest and largest integers are keys like any other, through the virtual machine's
    // fast paths, the generic set and a traversal; so are the keys next to the array part.
    ASSERT_EQ(Run("local lo, hi = -2147483647 - 1, 2147483647 "
                  "local t = {10, 20} t[lo] = 'lo' t[hi] = 'hi' t[0] = 'zero' t[lo + 1] = 'lo1' "
                  "return t[lo], t[hi], t[0], t[lo + 1], t[1], t[2], t[3], t"),
              0)
        << lua_tostring(L, -1);
    // 10 and 20 are integers in the table; lua_tostring converts their stack slots to text and
    // leaves the table's own values alone.
    const char* expected[] = {"lo", "hi", "zero", "lo1", "10", "20"};
    for (int i = 0; i < 6; i++)
        EXPECT_STREQ(lua_tostring(L, i + 1), expected[i]) << i;
    // t[3] is the first key after the two constructor items and was never set.
    EXPECT_TRUE(lua_isnil(L, 7));
    // Two constructor items and four assigned keys make six. A key held in both parts of the
    // table, or lost from one, would change the count.
    int n = 0;
    lua_pushnil(L);
    while (lua_next(L, 8))
    {
        n++;
        lua_pop(L, 1);
    }
    EXPECT_EQ(n, 6);
    // The C interface's integer-keyed access takes the same keys.
    lua_settop(L, 0);
    lua_newtable(L);
    lua_pushinteger(L, 7);
    // lua_rawseti pops the value it stores, which leaves the table at index 1 for the next call;
    // the two reads then land at 2 and 3.
    lua_rawseti(L, 1, INT_MIN);
    lua_pushinteger(L, 8);
    lua_rawseti(L, 1, INT_MAX);
    lua_rawgeti(L, 1, INT_MIN);
    lua_rawgeti(L, 1, INT_MAX);
    EXPECT_EQ(lua_tointeger(L, 2), 7);
    EXPECT_EQ(lua_tointeger(L, 3), 8);
}

// Each chunk is run for one result, which is compared as "type:text", or as the bare message when
// the chunk fails.
TEST_F(CoreVm, LexerEdges)
{
    struct Case
    {
        const char* src;
        const char* expected;
    };
    const Case cases[] = {
        {"#!/first/line is skipped\nreturn 1", "number:1"},
        {"return [[a[[b]]c]]", "string:a[[b]]c"}, // long brackets nest
        {"return [[a[b]]", "string:a[b"},         // a lone bracket opens nothing
        {"return\v1\f+\r2\t", "number:3"},        // every white space between the tokens
        {"return \x7f", "t:1: invalid control char near `char(127)'"},
    };
    for (const Case& c : cases)
    {
        // One result is requested, so index -1 holds either that result or the message.
        const int st = Run(c.src, 1);
        std::string got;
        if (st != 0)
            got = lua_tostring(L, -1);
        else
        {
            // As in Eval, the type is read before lua_tostring can change the number in place.
            const std::string type = lua_typename(L, lua_type(L, -1));
            got = type + ":" + lua_tostring(L, -1);
        }
        EXPECT_EQ(got, c.expected) << c.src;
    }
    // A first line that runs to the end of the chunk leaves an empty chunk.
    EXPECT_EQ(Run("#no line end"), 0);
    // Run asked for as many results as the chunk returns, so an empty stack shows that the chunk
    // returned nothing.
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(CoreVm, ShrinkingArrayPartsKeepTheirKeys)
{
    // The array part of 1..8 gives way to a hash part when most of it is emptied and new keys
    // arrive: the entries that remain keep their keys.
    ASSERT_EQ(Run("local t = {1, 2, 3, 4, 5, 6, 7, 8} "
                  "for i = 1, 6 do t[i] = nil end "
                  "for i = 1, 40 do t['k' .. i] = i end "
                  "return t[7], t[8], t[9], t.k40"),
              0)
        << lua_tostring(L, -1);
    // 7 and 8 were the only constructor items not cleared by the first loop, so they are the ones
    // that a move between the table's parts could lose or shift.
    EXPECT_EQ(lua_tointeger(L, 1), 7);
    EXPECT_EQ(lua_tointeger(L, 2), 8);
    EXPECT_TRUE(lua_isnil(L, 3));
    // k40 is the last key added; finding it shows that the table grew far enough to take all
    // forty.
    EXPECT_EQ(lua_tointeger(L, 4), 40);
}

TEST_F(CoreVm, MultiMegabyteLiteralsLexWhole)
{
    // Quoted with escapes, and in long brackets: each token is kept whole, byte for byte.
    const size_t n = size_t(3) << 20;
    std::string body(n, 'a');
    // A letter from 'b' to 'x' is placed every 4099 bytes. Neighbouring markers differ, since 4099
    // % 23 is 5, so a block that was lost, repeated or moved shows up in the comparison. The body
    // holds letters only and needs no escaping in either form of literal.
    for (size_t i = 0; i < n; i += 4099)
        body[i] = char('b' + i % 23);
    std::string quoted = body;
    // One character becomes the two-character escape \n, so the source text is a byte longer while
    // the finished string is again n bytes long.
    quoted.replace(n / 2, 1, "\\n");
    ASSERT_EQ(Run("return '" + quoted + "', [[" + body + "]]"), 0) << lua_tostring(L, -1);
    std::string expected = body;
    expected[n / 2] = '\n';
    ASSERT_EQ(lua_strlen(L, 1), n);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two strings of three megabytes
    // each.
    EXPECT_TRUE(std::string(lua_tostring(L, 1), n) == expected);
    ASSERT_EQ(lua_strlen(L, 2), n);
    EXPECT_TRUE(std::string(lua_tostring(L, 2), n) == body);
}

TEST_F(CoreVm, ClosuresUpvaluesAndVarargs)
{
    // Each call of counter makes its own c. a has run twice before the return and b once, so the
    // final calls give 3 and 2; a shared variable would give 4 and 5.
    ASSERT_EQ(Run("local function counter() local c = 0 return function() c = c + 1 return c end end "
                  "local a, b = counter(), counter() a() a() b() return a(), b()"),
              0);
    EXPECT_EQ(lua_tointeger(L, 1), 3);
    EXPECT_EQ(lua_tointeger(L, 2), 2);
    // A fresh j exists in every pass. The weights put each closure in its own digit: 1 + 20 + 300
    // = 321.
    ASSERT_EQ(Run("local fs = {} for i = 1, 3 do local j = i fs[i] = function() return j end end "
                  "return fs[1]() + fs[2]() * 10 + fs[3]() * 100"),
              0);
    EXPECT_EQ(lua_tointeger(L, 1), 321);
    // The arguments after a are 2, nil and 4. arg.n counts the nil too and gives 3, while arg[2]
    // is that nil.
    ASSERT_EQ(Run("local function f(a, ...) return a, arg.n, arg[2] end return f(1, 2, nil, 4)"), 0);
    EXPECT_EQ(lua_tointeger(L, 1), 1);
    EXPECT_EQ(lua_type(L, 2), LUA_TNUMBER);
    EXPECT_EQ(lua_tointeger(L, 2), 3);
    EXPECT_TRUE(lua_isnil(L, 3));
    // Tail calls do not grow the frame array.
    ASSERT_EQ(Run("local function loop(n) if n == 0 then return 'done' end return loop(n - 1) end return "
                  "loop(100000)"),
              0);
    // 100000 nested calls would be far too deep if each kept its frame; StackOverflowLimits covers
    // calls that are not tail calls.
    EXPECT_STREQ(lua_tostring(L, 1), "done");
    // Multiple assignment evaluates before assigning.
    ASSERT_EQ(Run("local a, b = 1, 2 a, b = b, a return a, b"), 0);
    // Assigning one by one would have left both variables with the same value.
    EXPECT_EQ(lua_tointeger(L, 1), 2);
    EXPECT_EQ(lua_tointeger(L, 2), 1);
}

TEST_F(CoreVm, Metamethods)
{
    // Most handlers return a fixed word, so the result names the one that ran. __newindex only
    // records the key in the global rawlog, which makes "a.z = 1" visible without storing z in the
    // table. a and b are two separate tables, so their equality can only come from __eq.
    const char* src =
        "local log = '' "
        "local mt = {} "
        "mt.__add = function(a, b) return 'add' end "
        "mt.__sub = function(a, b) return 'sub' end "
        "mt.__mul = function(a, b) return 'mul' end "
        "mt.__div = function(a, b) return 'div' end "
        "mt.__pow = function(a, b) return 'pow' end "
        "mt.__unm = function(a) return 'unm' end "
        "mt.__concat = function(a, b) return 'cat' end "
        "mt.__eq = function(a, b) return true end "
        "mt.__lt = function(a, b) return true end "
        "mt.__le = function(a, b) return false end "
        "mt.__call = function(self, x) return x * 2 end "
        "mt.__index = function(t, k) return k .. '!' end "
        "mt.__newindex = function(t, k, v) rawlog = k end "
        "local a, b = setmt({}, mt), setmt({}, mt) "
        "a.z = 1 "
        "return a + 1, 1 - a, a * a, a / 2, a ^ 2, -a, a .. 'x', a == b, a < b, a <= b, a(21), a.key, rawlog";
    // No library is opened, so scripts have no setmetatable of their own; this small replacement
    // stays registered for the later scripts of the test as well.
    lua_register(L, "setmt",
                 [](lua_State* S) -> int
                 {
                     // Exactly two slots are kept. Setting the metatable pops it, which leaves the
                     // table on top as the one result.
                     lua_settop(S, 2);
                     lua_setmetatable(S, 1);
                     return 1;
                 });
    ASSERT_EQ(Run(src), 0) << lua_tostring(L, -1);
    const char* expected[] = {"add", "sub", "mul", "div", "pow", "unm", "cat"};
    for (int i = 0; i < 7; i++)
        EXPECT_STREQ(lua_tostring(L, i + 1), expected[i]);
    EXPECT_TRUE(lua_toboolean(L, 8));
    EXPECT_TRUE(lua_toboolean(L, 9));
    EXPECT_FALSE(lua_toboolean(L, 10));
    // __call gets the table as self and 21 as x, which gives 42.
    EXPECT_EQ(lua_tointeger(L, 11), 42);
    EXPECT_STREQ(lua_tostring(L, 12), "key!");
    EXPECT_STREQ(lua_tostring(L, 13), "z");
    // __le falls back to not __lt with swapped operands; an __index chain that loops is stopped.
    ASSERT_EQ(
        Run("local mt = {__lt = function(a, b) return false end} local a = setmt({}, mt) return a <= a"), 0);
    // The table has no __le, so a <= a is worked out as not (a < a); the handler returns false and
    // the answer is true.
    EXPECT_TRUE(lua_toboolean(L, 1));
    // The metatable's __index is the table itself, so a missing key is looked up in the same place
    // again and again.
    EXPECT_EQ(Error("local t = {} local mt = {} mt.__index = t setmt(t, mt) return t.x"),
              "t:1: loop in gettable");
}

// Messages quote the token at which the parser gave up, or <eof> when the text ran out. The line
// is that of the offending token, which is why the call split over three lines reports t:3.
TEST_F(CoreVm, ParserMessages)
{
    struct Case
    {
        const char* src;
        const char* expected;
    };
    // This dialect writes inequality as !=, so "~=" stops at the "~" and a lone "!" is an
    // unexpected symbol. An exponent needs a decimal point before it: 1e5 is malformed, while
    // 1.5e3 is accepted in NumberRules.
    const Case cases[] = {
        {"if a ~= b then end", "t:1: `then' expected near `~'"},
        {"x = a ! b", "t:1: unexpected symbol near `!'"},
        {"x = 1e5", "t:1: malformed number near `1e5'"},
        {"x = 1..2", "t:1: ambiguous syntax (decimal point x string concatenation) near `1..'"},
        {"x = 'abc", "t:1: unfinished string near `<eof>'"},
        {"x = 'abc\nfoo'", "t:1: unfinished string near `'abc'"},
        {"x = [[abc", "t:1: unfinished long string near `<eof>'"},
        {"--[[ abc", "t:1: unfinished long comment near `<eof>'"},
        {"x = '\\300'", "t:1: escape sequence too large near `''"},
        {"x = \x01", "t:1: invalid control char near `char(1)'"},
        {"x = = 1", "t:1: unexpected symbol near `='"},
        {"for i do end", "t:1: `=' or `in' expected near `do'"},
        {"break", "t:1: no loop to break near `<eof>'"},
        {"f(\n)\n(g)()", "t:3: ambiguous syntax (function call x new statement) near `('"},
        {"if x then\n\n", "t:3: `end' expected (to close `if' at line 1) near `<eof>'"},
        {"return 1 2", "t:1: <eof> expected near `2'"},
        {"return return", "t:1: unexpected symbol near `return'"},
        {"local function (x) end", "t:1: <name> expected near `('"},
        {"function f(a,) end", "t:1: <name> or `...' expected near `)'"},
        {"x = 1 y", "t:1: `=' expected near `<eof>'"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Error(c.src), c.expected) << c.src;
        // The second run checks the status: the fault has to come from the compiler, before
        // anything executes, and not from running the script.
        EXPECT_EQ(Run(c.src), LUA_ERRSYNTAX) << c.src;
    }
    ASSERT_EQ(Run("if 1 != 2 then return 'ne' end"), 0);
    EXPECT_STREQ(lua_tostring(L, 1), "ne");
    // Limits reported through "too many".
    std::string locals = "local a0";
    // a0 to a200 are 201 names, one more than the limit.
    for (int i = 1; i < 201; i++)
        locals += ", a" + std::to_string(i);
    EXPECT_EQ(Error(locals), "t:1: too many local variables (limit=200) near `<eof>'");
    // 300 nested parentheses go past the parser's depth limit.
    std::string deep = "x = " + std::string(300, '(') + "1" + std::string(300, ')');
    // "t:1: " is five characters long, so the text must start directly after the position.
    EXPECT_EQ(Error(deep).find("too many syntax levels"), 5u);
}

TEST_F(CoreVm, PositionPrefixShortensLongFileNames)
{
    // "@" marks a file name. The 111 characters after it are too many for a message, so the start
    // is cut and the end, which names the script, is kept.
    std::string path = "@" + std::string(100, 'd') + "/script.lua";
    const char* src = "local x = nil\nx()";
    ASSERT_EQ(luaL_loadbuffer(L, src, strlen(src), path.c_str()), 0);
    ASSERT_NE(lua_pcall(L, 0, 0, 0), 0);
    std::string msg = lua_tostring(L, -1);
    EXPECT_EQ(msg.substr(0, 3), "...");
    EXPECT_NE(msg.find("dd/script.lua:2: attempt to call local `x' (a nil value)"), std::string::npos) << msg;
    // The first colon ends the shortened name, so its place bounds the length. With no colon at
    // all, find returns npos and this fails too.
    EXPECT_LE(msg.find(':'), 60u);
    // A name with neither "=" nor "@" in front is taken as the source text itself and shown in the
    // [string "..."] form.
    const char* text = "error_here()";
    ASSERT_EQ(luaL_loadbuffer(L, text, strlen(text), text), 0);
    ASSERT_NE(lua_pcall(L, 0, 0, 0), 0);
    EXPECT_STREQ(lua_tostring(L, -1),
                 "[string \"error_here()\"]:1: attempt to call global `error_here' (a nil value)");
}

TEST_F(CoreVm, StackOverflowLimits)
{
    // The addition still waits for the result, so this is not a tail call and every level keeps a
    // frame until the limit is met.
    EXPECT_NE(Error("local function f(n) return 1 + f(n + 1) end return f(1)").find("stack overflow"),
              std::string::npos);
    // The state recovers and runs deep (but legal) recursion again.
    ASSERT_EQ(Run("local function f(n) if n == 0 then return 0 end return 1 + f(n - 1) end return f(3000)"),
              0);
    // Each of the 3000 levels adds one, so the sum also shows that no level was lost after the
    // earlier overflow.
    EXPECT_EQ(lua_tointeger(L, 1), 3000);
    // Recursion through a native function stops at the C-call limit.
    lua_register(L, "ccall",
                 [](lua_State* S) -> int
                 {
                     // The function is pushed twice, once to be called and once as its own
                     // argument, so the script can pass itself on to ccall.
                     lua_pushvalue(S, 1);
                     lua_pushvalue(S, 1);
                     lua_call(S, 1, 0);
                     return 0;
                 });
    // Every round enters a native function through lua_call, which uses the C stack, so a separate
    // and lower limit has to stop it.
    EXPECT_NE(Error("ccall(function(f) ccall(f) end)").find("C stack overflow"), std::string::npos);
}

TEST_F(CoreVm, ErrorHandlers)
{
    // luaL_error puts the position of the calling script in front of its text, giving "h:1: boom
    // 7".
    lua_register(L, "fail", [](lua_State* S) -> int { return luaL_error(S, "boom %d", 7); });
    // a handler receives the message and its result becomes the error object
    lua_pushcfunction(L,
                      [](lua_State* S) -> int
                      {
                          lua_pushfstring(S, "handled: %s", lua_tostring(S, 1));
                          return 1;
                      });
    const char* src = "fail()";
    // The handler was pushed first and stays at index 1, below the chunk. The last argument of
    // lua_pcall is that index.
    luaL_loadbuffer(L, src, strlen(src), "=h");
    EXPECT_EQ(lua_pcall(L, 0, 0, 1), LUA_ERRRUN);
    EXPECT_STREQ(lua_tostring(L, -1), "handled: h:1: boom 7");
    // Clearing the stack puts the next handler at index 1 again.
    lua_settop(L, 0);
    // a handler that is not a function
    lua_pushinteger(L, 5);
    luaL_loadbuffer(L, src, strlen(src), "=h");
    // The integer 5 cannot be called, so the failure lies in the handling itself and the original
    // "boom 7" is replaced.
    EXPECT_EQ(lua_pcall(L, 0, 0, 1), LUA_ERRERR);
    EXPECT_STREQ(lua_tostring(L, -1), "error in error handling");
    lua_settop(L, 0);
    // a handler that fails again and again
    lua_pushcfunction(L, [](lua_State* S) -> int { return luaL_error(S, "again"); });
    luaL_loadbuffer(L, src, strlen(src), "=h");
    // Each failure inside the handler calls the handler again; the status shows that this ends and
    // that control returns to the caller.
    EXPECT_EQ(lua_pcall(L, 0, 0, 1), LUA_ERRERR);
    lua_settop(L, 0);
    // error objects of any type pass through
    lua_pushcfunction(L,
                      [](lua_State* S) -> int
                      {
                          lua_newtable(S);
                          return lua_error(S);
                      });
    EXPECT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRRUN);
    // With no handler set, the table raised by the function arrives as it was, not turned into
    // text.
    EXPECT_EQ(lua_type(L, -1), LUA_TTABLE);
}

TEST_F(CoreVm, UnprotectedErrorReachesPanicAndEndsProcess)
{
    // The statement runs in a child process, so its exit does not end the test program; the exit
    // code and the text on stderr are checked from outside.
    EXPECT_EXIT(
        {
            lua_atpanic(L,
                        [](lua_State* S) -> int
                        {
                            // The error message is on top of the stack when the panic function is
                            // called. No script is running at that point, so the text carries no
                            // line position.
                            fprintf(stderr, "panic: %s\n", lua_tostring(S, -1));
                            // Returning from the panic function does not resume the script; the
                            // process then ends with code 1.
                            return 0;
                        });
            lua_pushinteger(L, 1);
            lua_call(L, 0, 0); // calling an integer outside any protected call
        },
        ::testing::ExitedWithCode(1), "panic: attempt to call a number value");
}

} // namespace
