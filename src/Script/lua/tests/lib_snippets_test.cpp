// Table-driven snippet tests: each case runs a piece of script in a fresh interpreter and
// compares the rendered results (strings quoted, floats marked with a trailing f) or the
// error message. Cases whose results do not depend on the number types or the != operator
// are also run under Debian's lua5.1 when it is installed, as an outside check.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Script/lua/tests/lib_harness.h"

namespace
{

using Vesk::ScriptTest::RunSnippet;
using Vesk::ScriptTest::ScriptState;

// One row of the tables below. The rows are written as plain brace lists, so the order of the
// fields is part of their format. The pointers refer to string literals, which live as long as the
// program, so gtest can copy rows freely. A row is run from source and again from a dump, and a
// marked one also goes through lua5.1.
struct SnippetCase
{
    // Becomes the last part of the gtest name, so it must be unique within its table and use just
    // letters, digits and underscores. RunOracle also uses it as a file name: a marked row called
    // "driver" would collide with driver.lua.
    const char* name;
    // Placed as the body of a function that begins on the first line of the chunk, so an error on
    // the snippet's first line reads "case:1:". A syntax error here would stop the whole chunk
    // from compiling and give a "load: " text. Rows about syntax errors therefore pass the bad
    // source to loadstring and return its message.
    const char* code;
    // The text that SnippetChunk renders, with results joined by a comma and a space. Strings are
    // quoted, floats end in f, and tables, functions and the like appear as their type name. For
    // example, 7 / 2 and 7 / 2.0 give "3, 3.5f". A snippet that raises gives "error: " and the
    // message, and one that returns nothing gives an empty text, as remove_empty expects.
    const char* expect; // a leading ~ asks only that the result contains the rest
    // Set it only if lua5.1 renders the very same text. Rows that show a float's f, depend on
    // integer division or use != must leave it false, and so must rows whose message quotes a name
    // as `name', which 5.1 writes differently. Library behaviour counts too: in gsub_function_nil
    // a nil result removes the match and gives "ac", while 5.1 keeps the match and gives "abc".
    bool oracle;        // same result expected from a stock lua5.1
};

// gtest finds this function through the namespace of its argument, so it has to stay beside
// SnippetCase. Without it, gtest would print a row as raw bytes, mostly pointer values that differ
// between runs.
void PrintTo(const SnippetCase& c, std::ostream* os)
{
    *os << c.name;
}

// Shared by the interpreter tests and the lua5.1 check, so expect means the same in both.
bool Matches(const std::string& got, const char* expect)
{
    // The mark itself is skipped by expect + 1. "~stack overflow" accepts a longer message with a
    // position in front and more text behind. A lone ~ would accept everything, since an empty
    // text is found at position 0, so a row needs some text after it.
    if (expect[0] == '~')
        return got.find(expect + 1) != std::string::npos;
    // Compares the characters, not the pointers, and the full length, so a trailing space or
    // newline counts as a difference.
    return got == expect;
}

// clang-format off
const SnippetCase kNumberCases[] = {
  {"type_names", R"~(return type(1), type(1.0), type(-0.5), type("1"))~", R"~("number", "float", "float", "string")~", false},
  {"int_arith", R"~(return 7 / 2, 7 / 2.0, -7 / 2, 2147483647 + 1, 3 * 4 - 5)~", R"~(3, 3.5f, -3, -2147483648, 7)~", false},
  {"float_arith", R"~(return 1.5 + 1.5, 2 * 0.25, 1.0 / 4, 10 - 0.5)~", R"~(3f, 0.5f, 0.25f, 9.5f)~", false},
  {"equality", R"~(return 1 == 1.0, 1 != 1.0, "1" == 1, 2 != 2, 0.0 == -0.0)~", R"~(false, true, false, false, true)~", false},
  {"ne_statement", R"~(local a, b = 1, 2 if a != b then return "ne" end return "eq")~", R"~("ne")~", false},
  {"string_coercion", R"~(return "10" + 5, "10" * "2", -"3", " 7 " + 0)~", R"~(15, 20, -3, 7)~", false},
  {"string_plus_float", R"~(return "10" + 1.5)~", R"~(error: case:1: attempt to perform arithmetic on a float value)~", false},
  {"float_plus_string", R"~(return 1.5 + "10")~", R"~(error: case:1: attempt to perform arithmetic on a string value)~", false},
  {"float_text_plus_int", R"~(return "1.5" + 1)~", R"~(error: case:1: attempt to perform arithmetic on a string value)~", false},
  {"arith_on_table", R"~(return 1.5 + {})~", R"~(error: case:1: attempt to perform arithmetic on a table value)~", false},
  {"neg_zero", R"~(return tostring(-(0.0)), -(-2147483647 - 1))~", R"~("-0", -2147483648)~", false},
  {"float_text", R"~(return tostring(0.5), tostring(3.14159), tostring(1.0), tostring(1), tostring(1.0 / 3), tostring(12345.67))~", R"~("0.5", "3.1416", "1", "1", "0.33333", "12346")~", false},
  {"order_mixed", R"~(return 1 < 2.5)~", R"~(error: case:1: attempt to compare number with float)~", false},
  {"order_mixed_rev", R"~(return 2.5 < 1)~", R"~(error: case:1: attempt to compare float with number)~", false},
  {"order_bool_float", R"~(return true < 1.5)~", R"~(error: case:1: attempt to compare boolean with float)~", false},
  {"order_tables", R"~(return {} < {})~", R"~(error: case:1: attempt to compare two table values)~", false},
  {"order_same", R"~(return "a" < "b", 1 < 2, 2.5 <= 2.5, 3 >= 4)~", R"~(true, true, true, false)~", true},
  {"pow_float", R"~(return 2 ^ 0.5, 2.0 ^ 2)~", R"~(1.4142f, 4f)~", false},
  {"pow_int_undefined", R"~(return 2 ^ 3)~", R"~(error: case:1: `__pow' (`^' operator) is not a function)~", false},
  {"pow_int_global", R"~(__pow = function(a, b) local r = 1 for i = 1, b do r = r * a end return r end return 2 ^ 10)~", R"~(1024)~", false},
  {"for_ints", R"~(local s = "" for i = 1, 3 do s = s .. i .. type(i) end return s)~", R"~("1number2number3number")~", false},
  {"for_float_limit", R"~(for i = 1, 3.5 do end)~", R"~(error: case:1: `for' limit must be a number)~", false},
  {"for_string_limit", R"~(local n = 0 for i = 1, "3" do n = n + 1 end return n)~", R"~(3)~", false},
  {"for_float_step", R"~(for i = 1, 3, 0.5 do end)~", R"~(error: case:1: `for' initial value must be a number)~", false},
  {"for_no_wrap", R"~(local n = 0 for i = 2147483646, 2147483647 do n = n + 1 end return n)~", R"~(2)~", false},
  {"int_div_zero", R"~(return pcall(function() return 1 / 0 end))~", R"~(~false, )~", false},
  {"concat_numbers", R"~(return 1 .. 2, 2.5 .. 1, 1.0 .. 1)~", R"~("12", "2.51", "11")~", false},
  {"numerals", R"~(return 1.5e3, .5, 5., 3000000000, 10)~", R"~(1500f, 0.5f, 5f, 2147483647, 10)~", false},
  {"numeral_exponent", R"~(return loadstring("return 1e5"))~", R"~(nil, "[string \"return 1e5\"]:1: malformed number near `1e5'")~", false},
  {"numeral_dots", R"~(return loadstring("return 1..2"))~", R"~(nil, "[string \"return 1..2\"]:1: ambiguous syntax (decimal point x string concatenation) near `1..'")~", false},
  {"tilde_eq", R"~(return loadstring("if 1 ~= 2 then end"))~", R"~(nil, "[string \"if 1 ~= 2 then end\"]:1: `then' expected near `~'")~", false},
  {"bang", R"~(return loadstring("return !x"))~", R"~(nil, "[string \"return !x\"]:1: unexpected symbol near `!'")~", false},
  {"format_text_forms", R"~(return string.format("%d|%.5g|%.5g", 42, 1 / 3.0, 2.5))~", R"~("42|0.33333|2.5")~", false},
  {"int_float_keys", R"~(local t = {} t[1] = "a" t[1.0] = "b" local n = 0 for k in pairs(t) do n = n + 1 end return n, t[1], t[1.0])~", R"~(2, "a", "b")~", false},
  {"float_keys_hash", R"~(local t = {} for i = 1, 100 do t[i + 0.0] = i end return t[1], t[1.0], t[100.0], table.getn(t))~", R"~(nil, 1, 100, 0)~", false},
  {"zero_keys", R"~(local t = {} t[0.0] = "a" return t[-0.0])~", R"~("a")~", false},
  {"nan_key", R"~(local t = {} t[0 / 0.0] = 1)~", R"~(error: case:1: table index is NaN)~", false},
  {"tonumber_rules", R"~(return tonumber(12), tonumber("12"), tonumber(1.5), tonumber("1.5"), tonumber("ff", 16), tonumber("8", 8), tonumber("  10  "), tonumber("0x10"))~", R"~(12, 12, nil, nil, 255, nil, 10, nil)~", false},
  {"tonumber_bases", R"~(return tonumber("7fffffff", 16), tonumber("ffffffff", 16), tonumber("1z", 36), tonumber("-ff", 16), tonumber(" 11 ", 2), tonumber("0x1f", 16), tonumber("", 16))~", R"~(2147483647, -1, 71, -255, 3, 31, nil)~", false},
  {"tonumber_bad_base", R"~(return tonumber("1", 99))~", R"~(error: case:1: bad argument #2 to `tonumber' (base out of range))~", false},
  {"tonumber_no_arg", R"~(return tonumber())~", R"~(error: case:1: bad argument #1 to `tonumber' (value expected))~", false},
};

const SnippetCase kLanguageCases[] = {
  {"closures", R"~(local function counter() local c = 0 return function() c = c + 1 return c end end local f, g = counter(), counter() f() f() return f(), g())~", R"~(3, 1)~", true},
  {"upvalue_per_iteration", R"~(local fs = {} for i = 1, 3 do local j = i fs[i] = function() return j end end return fs[1](), fs[3]())~", R"~(1, 3)~", true},
  {"shared_upvalue", R"~(local x = 1 local function get() return x end local function set(v) x = v end set(5) return get(), x)~", R"~(5, 5)~", true},
  {"varargs", R"~(local function f(...) return arg.n, type(arg.n), unpack(arg) end return f(1, nil, 3))~", R"~(3, "number", 1, nil, 3)~", false},
  {"varargs_empty", R"~(local function f(a, ...) return a, arg.n end return f())~", R"~(nil, 0)~", true},
  {"multiple_results", R"~(local function f() return 1, 2, 3 end local t = {f(), f()} return table.getn(t), (f()))~", R"~(4, 1)~", true},
  {"mt_arith", R"~(local mt = {__add = function() return "add" end, __sub = function() return "sub" end, __mul = function() return "mul" end, __div = function() return "div" end, __pow = function() return "pow" end, __unm = function() return "unm" end, __concat = function() return "concat" end}
local a = setmetatable({}, mt)
return a + 1, 1 + a, a - 1, a * 1, a / 1, a ^ 1, 2 ^ a, -a, a .. "x", "x" .. a)~", R"~("add", "add", "sub", "mul", "div", "pow", "pow", "unm", "concat", "concat")~", true},
  {"mt_arith_operands", R"~(local mt = {__add = function(x, y) return type(x) .. "+" .. type(y) end}
local a = setmetatable({}, mt)
return a + 2.5, "7" + a)~", R"~("table+float", "string+table")~", false},
  {"mt_eq", R"~(local e = function(a, b) return true end local x = setmetatable({}, {__eq = e}) local y = setmetatable({}, {__eq = e}) return x == y, x != y, x == 1)~", R"~(true, false, false)~", false},
  {"mt_order", R"~(local mt = {__lt = function(a, b) return a.v < b.v end} local a = setmetatable({v = 1}, mt) local b = setmetatable({v = 2}, mt) return a < b, a > b, a <= b, b <= a)~", R"~(true, false, true, false)~", false},
  {"mt_le", R"~(local mt = {__le = function(a, b) return "le" end} local a = setmetatable({}, mt) return a <= a, a >= a)~", R"~(true, true)~", true},
  {"mt_index", R"~(local t = setmetatable({}, {__index = function(t, k) return k .. "!" end}) local u = setmetatable({}, {__index = {y = 2}}) return t.x, rawget(t, "x"), u.y)~", R"~("x!", nil, 2)~", true},
  {"mt_newindex", R"~(local t = setmetatable({}, {__newindex = function(t, k, v) rawset(t, k, v * 2) end}) t.a = 5 local store = {} local u = setmetatable({}, {__newindex = store}) u.b = 1 return t.a, rawget(u, "b"), store.b)~", R"~(10, nil, 1)~", true},
  {"mt_call", R"~(local t = setmetatable({}, {__call = function(self, a, b) return a + b end}) return t(2, 3))~", R"~(5)~", true},
  {"mt_tostring", R"~(return tostring(setmetatable({}, {__tostring = function() return "obj" end})))~", R"~("obj")~", true},
  {"mt_protected", R"~(local t = setmetatable({}, {__metatable = "locked"}) return getmetatable(t), pcall(setmetatable, t, {}))~", R"~("locked", false, "cannot change a protected metatable")~", true},
  {"mt_gc", R"~(local p = newproxy(true) getmetatable(p).__gc = function() gc_ran = true end p = nil collectgarbage() collectgarbage() return gc_ran)~", R"~(true)~", true},
  {"mt_weak_keys", R"~(local w = setmetatable({}, {__mode = "k"}) w[{}] = 1 w[1] = 2 collectgarbage() local n = 0 for k in pairs(w) do n = n + 1 end return n)~", R"~(1)~", true},
  {"mt_weak_values", R"~(local w = setmetatable({}, {__mode = "v"}) w[1] = {} w[2] = "s" collectgarbage() return w[1], w[2])~", R"~(nil, "s")~", true},
  {"index_local_nil", R"~(local t = nil return t.x)~", R"~(error: case:1: attempt to index local `t' (a nil value))~", false},
  {"index_global_nil", R"~(return undefinedvar.x)~", R"~(error: case:1: attempt to index global `undefinedvar' (a nil value))~", false},
  {"call_global_nil", R"~(undefinedfn())~", R"~(error: case:1: attempt to call global `undefinedfn' (a nil value))~", false},
  {"coroutine_values", R"~(local co = coroutine.create(function(a, b) local c = coroutine.yield(a + b) local d, e = coroutine.yield(c * 2) return d + e end)
local _, v = coroutine.resume(co, 1, 2)
local _, v2 = coroutine.resume(co, 10)
local _, v3 = coroutine.resume(co, 3, 4)
local ok4, v4 = coroutine.resume(co)
return v, v2, v3, ok4, v4, coroutine.status(co))~", R"~(3, 20, 7, false, "cannot resume dead coroutine", "dead")~", true},
  {"coroutine_wrap", R"~(local gen = coroutine.wrap(function() for i = 1, 3 do coroutine.yield(i) end end) return gen(), gen(), gen())~", R"~(1, 2, 3)~", true},
  {"coroutine_status", R"~(local co co = coroutine.create(function() return coroutine.status(co) end) local s0 = coroutine.status(co) local _, s1 = coroutine.resume(co) return s0, s1, coroutine.status(co))~", R"~("suspended", "running", "dead")~", true},
  {"coroutine_c_boundary", R"~(local co = coroutine.create(function() table.foreach({1}, function() coroutine.yield() end) end) return coroutine.resume(co))~", R"~(false, "attempt to yield across metamethod/C-call boundary")~", true},
  {"coroutine_error", R"~(local co = coroutine.create(function() error("boom") end) local ok, m = coroutine.resume(co) return ok, m, coroutine.status(co))~", R"~(false, "case:1: boom", "dead")~", true},
  {"coroutine_nested_status", R"~(local outer outer = coroutine.create(function() local inner = coroutine.create(function() return coroutine.status(outer) end) local _, s = coroutine.resume(inner) return s end) local _, s = coroutine.resume(outer) return s, coroutine.status(outer))~", R"~("suspended", "dead")~", false},
  {"coroutine_wrap_error", R"~(local f = coroutine.wrap(function() error("x") end) return pcall(f))~", R"~(false, "case:1: x")~", true},
  {"coroutine_bad_arg", R"~(return pcall(function() return coroutine.create(print) end))~", R"~(false, "case:1: bad argument #1 to `create' (Lua function expected)")~", false},
  {"pcall_error", R"~(return pcall(error, "msg"))~", R"~(false, "msg")~", true},
  {"error_levels", R"~(local function f(lvl)
  error("deep", lvl)
end
local _, m1 = pcall(function()
  f(1)
end)
local _, m2 = pcall(function()
  f(2)
end)
local _, m0 = pcall(f, 0)
return m1, m2, m0)~", R"~("case:2: deep", "case:8: deep", "deep")~", true},
  {"error_table", R"~(local ok, e = pcall(error, {code = 7}) return ok, e.code)~", R"~(false, 7)~", true},
  {"xpcall_handler", R"~(return xpcall(function() error("e") end, function(m) return "handled: " .. m end))~", R"~(false, "handled: case:1: e")~", true},
  {"pcall_results", R"~(return pcall(function(a, b) return a, b end, 1, 2))~", R"~(true, 1, 2)~", true},
  {"stack_overflow", R"~(local function r() return 1 + r() end return pcall(r))~", R"~(~stack overflow)~", false},
  {"c_stack_overflow", R"~(local t = setmetatable({}, {}) getmetatable(t).__index = function(t, k) return t[k] end return pcall(function() return t.x end))~", R"~(~C stack overflow)~", false},
  {"gc_pressure_tables", R"~(local t = {} for i = 1, 20000 do t[i] = {i} if i - (i / 100) * 100 == 0 then t[i - 50] = nil end end local s = 0 for i = 1, 20000 do if t[i] then s = s + t[i][1] - i + 1 end end return s)~", R"~(19800)~", false},
  {"gc_pressure_strings", R"~(local s for i = 1, 5000 do s = string.rep("x", 100) .. i end collectgarbage() local a, b = gcinfo() return string.len(s), a <= b, type(a))~", R"~(104, true, "number")~", false},
};

// A call that is not last in a return list gives one value. So in find_init the first find adds 5
// alone, and the second adds 4, 3: the start 10 is cut back to just past "abc", where the empty
// match ends before it begins. In gfind_empty, x* matches the empty text at the four positions
// around the letters of "abc", hence 4. In insert_remove the list grows to 0,1,2,3,4, then loses 4
// from the end and 0 from the front, leaving "1,2,3" and a length of 3.
const SnippetCase kLibraryCases[] = {
  {"globals_absent", R"~(return io, os, debug, math, loadlib, _VERSION, _G._G == _G)~", R"~(nil, nil, nil, nil, nil, "Lua 5.0", true)~", false},
  {"raw_access", R"~(local t = setmetatable({}, {__index = function() return 1 end}) rawset(t, "a", 2) return rawget(t, "b"), t.b, rawget(t, "a"), rawequal(t, t), rawequal(1, 1.0))~", R"~(nil, 1, 2, true, false)~", false},
  {"next_basic", R"~(local t = {x = 1} local k, v = next(t) return k, v, next(t, k))~", R"~("x", 1, nil)~", true},
  {"ipairs_ints", R"~(local s = "" for i, v in ipairs({10, 20, nil, 40}) do s = s .. i .. type(i) .. v end return s)~", R"~("1number102number20")~", false},
  {"unpack_basic", R"~(return unpack({1, 2, 3}))~", R"~(1, 2, 3)~", true},
  {"fenv", R"~(local env = {y = 5} local f = loadstring("return y") setfenv(f, env) return f(), getfenv(f) == env, getfenv(0) == _G)~", R"~(5, true, true)~", true},
  {"fenv_protected", R"~(local f = function() end setfenv(f, {__fenv = "locked"}) return getfenv(f), pcall(setfenv, f, {}))~", R"~("locked", false, "`setfenv' cannot change a protected environment")~", false},
  {"newproxy", R"~(local p = newproxy(true) local q = newproxy(p) return type(p), getmetatable(p) == getmetatable(q), getmetatable(newproxy(false)), pcall(newproxy, {}))~", R"~("userdata", true, nil, false, "bad argument #1 to `newproxy' (boolean or proxy expected)")~", false},
  {"tostring_kinds", R"~(return string.sub(tostring({}), 1, 7), string.sub(tostring(print), 1, 10), tostring(nil), tostring(true), string.sub(tostring(coroutine.create(function() end)), 1, 8))~", R"~("table: ", "function: ", "nil", "true", "thread: ")~", true},
  {"loadstring_error", R"~(return loadstring("x = = 1"))~", R"~(nil, "[string \"x = = 1\"]:1: unexpected symbol near `='")~", false},
  {"loadstring_name", R"~(return loadstring("x =", "=mychunk"))~", R"~(nil, "mychunk:1: unexpected symbol near `<eof>'")~", false},
  {"loadstring_runs", R"~(local f = loadstring("local a, b = 2, 3 return a * b") return f())~", R"~(6)~", true},
  {"parser_messages", R"~(local r = {}
for _, s in ipairs({"for i = 1 do end", "f(", "if x then", "if x then\n\n", "break", "local function 1", "x = 'abc\n", "x = [[abc", "x = \1", "t = {1, 2", "return 1 x", "x = 1 y"}) do
  local _, m = loadstring(s, "=c")
  table.insert(r, m)
end
return table.concat(r, "|"))~", R"~("c:1: `,' expected near `do'|c:1: unexpected symbol near `<eof>'|c:1: `end' expected near `<eof>'|c:3: `end' expected (to close `if' at line 1) near `<eof>'|c:1: no loop to break near `<eof>'|c:1: <name> expected near `1'|c:1: unfinished string near `'abc'|c:1: unfinished long string near `<eof>'|c:1: invalid control char near `char(1)'|c:1: `}' expected near `<eof>'|c:1: <eof> expected near `x'|c:1: `=' expected near `<eof>'")~", false},
  {"parser_limits", R"~(local _, m1 = loadstring("local x" .. string.rep(", x", 200), "=c") local _, m2 = loadstring(string.rep("(", 300) .. "1" .. string.rep(")", 300), "=c") return m1, m2)~", R"~(~too many local variables (limit=200))~", false},
  {"parser_levels", R"~(local _, m = loadstring("x = " .. string.rep("(", 300) .. "1" .. string.rep(")", 300), "=c") return m)~", R"~(~too many syntax levels)~", false},
  {"lexer_messages", R"~(local _, m1 = loadstring("x = '\\300'", "=c") local _, m2 = loadstring("--[[ abc", "=c") return m1 .. "|" .. m2)~", R"~(~escape sequence too large)~", false},
  {"lexer_long_comment", R"~(local _, m = loadstring("x = 1 --[[ abc", "=c") return m)~", R"~("c:1: unfinished long comment near `<eof>'")~", false},
  {"format_trailing_percent", R"~(return pcall(function() return string.format("50%", 1) end))~", R"~(false, "case:1: invalid option to `format'")~", false},
  {"str_basic", R"~(return string.len("abc"), string.byte("A"), string.char(65, 66), string.sub("hello", 2, -2), string.sub("hello", -3), string.upper("abC"), string.lower("ABc"), string.rep("ab", 3))~", R"~(3, 65, "AB", "ell", "llo", "ABC", "abc", "ababab")~", true},
  {"str_positions", R"~(return string.sub("hello", 0), string.sub("hello", 10), string.sub("hello", -100, 2), string.byte("abc", -1), string.byte("abc", 10), string.rep("x", 0), string.rep("x", -1))~", R"~("hello", "", "he", 99, nil, "", "")~", false},
  {"str_int_results", R"~(return type(string.len("a")), type(string.byte("a")), type(string.find("ab", "b")))~", R"~("number", "number", "number")~", false},
  {"str_char_range", R"~(return string.char(256))~", R"~(error: case:1: bad argument #1 to `char' (invalid value))~", false},
  {"str_rep_float", R"~(return string.rep("x", 1.5))~", R"~(error: case:1: bad argument #2 to `rep' (number expected, got float))~", false},
  {"str_sub_string_pos", R"~(return string.sub("hello", "2", "3"))~", R"~("el")~", true},
  {"find_plain", R"~(return string.find("hello", "l"))~", R"~(3, 3)~", true},
  {"find_plain_flag", R"~(return string.find("a+b", "+", 1, true))~", R"~(2, 2)~", true},
  {"find_init", R"~(return string.find("abcabc", "b", 3), string.find("abc", "", 10))~", R"~(5, 4, 3)~", true},
  {"find_captures", R"~(return string.find("key = value", "(%w+)%s*=%s*(%w+)"))~", R"~(1, 11, "key", "value")~", true},
  {"find_position_captures", R"~(return string.find("hello", "()ll()"))~", R"~(3, 4, 3, 5)~", true},
  {"find_anchor", R"~(return string.find("hello", "^h"), string.find("hello", "^e"))~", R"~(1, nil)~", true},
  {"find_balance", R"~(return string.find("f(a(b)c)d", "%b()"))~", R"~(2, 8)~", true},
  {"find_backref", R"~(return string.find("xabcabcx", "(abc)%1"))~", R"~(2, 7, "abc")~", true},
  {"find_sets", R"~(return string.find("a]b", "[]]"), string.find("x-y", "[a-c-]"), string.find("abc1", "[^%a]"), string.find("A1", "%u%d"))~", R"~(2, 2, 4, 1, 2)~", true},
  {"find_classes", R"~(return string.find(" \t x", "%S"), string.find("ab_1", "%W"), string.find("..a", "%a"), string.find("a\0b", "%z"))~", R"~(4, 3, 3, 2, 2)~", true},
  {"find_quantifiers", R"~(return string.find("aaab", "a-b"), string.find("aaab", "a*"), string.find("b", "a+"), string.find("ab", "a?b"), string.find("abc", "a.c$"))~", R"~(1, 1, nil, 1, 1, 3)~", true},
  {"gsub_captures", R"~(return string.gsub("hello world", "(%w+)", "<%1>"))~", R"~("<hello> <world>", 2)~", true},
  {"gsub_function", R"~(return string.gsub("abc", "%w", function(c) return string.upper(c) .. "." end))~", R"~("A.B.C.", 3)~", true},
  {"gsub_function_nil", R"~(return string.gsub("abc", "b", function() end))~", R"~("ac", 1)~", false},
  {"gsub_max", R"~(return string.gsub("aaa", "a", "b", 2))~", R"~("bba", 2)~", true},
  {"gsub_anchor_empty", R"~(return string.gsub("abc", "^", "x"), string.gsub("ab", "", "-"))~", R"~("xabc", "-a-b-", 3)~", false},
  {"gsub_minimal", R"~(return string.gsub("<a><b>", "<(.-)>", "%1"))~", R"~("ab", 2)~", true},
  {"gsub_frontier", R"~(return string.gsub("THE (quick) fox", "%f[%a]%a+", "W"))~", R"~("W (W) W", 3)~", true},
  {"gsub_percent", R"~(return string.gsub("a", "a", "%%"))~", R"~("%", 1)~", true},
  {"gsub_bad_repl", R"~(return string.gsub("abc", "b", {}))~", R"~(error: case:1: bad argument #3 to `gsub' (string or function expected))~", false},
  {"gsub_count_int", R"~(local _, n = string.gsub("aa", "a", "b") return type(n))~", R"~("number")~", false},
  {"gfind_pairs", R"~(local r = {} for k, v in string.gfind("a=1, b=2", "(%w+)=(%w+)") do table.insert(r, k .. v) end return table.concat(r, ";"))~", R"~("a1;b2")~", true},
  {"gfind_empty", R"~(local n = 0 for w in string.gfind("abc", "x*") do n = n + 1 end return n)~", R"~(4)~", true},
  {"pattern_errors", R"~(local r = {} for _, p in ipairs({"%", "[a", "(", ".)", "%1", "%b", "%f", "(()"}) do local _, m = pcall(string.find, "abc", p) table.insert(r, m) end return table.concat(r, "|"))~", R"~("malformed pattern (ends with `%')|malformed pattern (missing `]')|unfinished capture|invalid pattern capture|invalid capture index|unbalanced pattern|missing `[' after `%f' in pattern|unfinished capture")~", false},
  {"pattern_too_many_captures", R"~(return pcall(string.find, "a", string.rep("()", 33)))~", R"~(false, "too many captures")~", true},
  {"pattern_too_complex", R"~(local s = string.rep("a", 300) return pcall(string.find, s, string.rep("a?", 300) .. "b"))~", R"~(false, "pattern too complex")~", false},
  {"format_basic", R"~(return string.format("%5.2f|%d|%x|%X|%o|%s|%5s|%-5s|%c%c|%%", 3, 42, 255, 255, 8, "hi", "ab", "cd", 72, 105))~", R"~(" 3.00|42|ff|FF|10|hi|   ab|cd   |Hi|%")~", true},
  {"format_floats", R"~(return string.format("%e|%g|%.3f|%s|%s|%f|%5.1s", 1, 0.1, 1 / 3.0, 1.5, 12, "7", "abc"))~", R"~("1.000000e+00|0.1|0.333|1.5|12|7.000000|    a")~", false},
  {"format_float_from_text", R"~(return string.format("%f|%.1f|%g", "2.5", " -3 ", "abc"))~", R"~("2.500000|-3.0|0")~", false},
  {"format_int_from_float", R"~(return string.format("%d", 2.5))~", R"~(error: case:1: bad argument #2 to `format' (number expected, got float))~", false},
  {"format_errors", R"~(local r = {} for _, f in ipairs({"%123d", "%1$d", "%y", "%d", "%-+ #0-+ #0-+ #0-+ #05d"}) do local _, m = pcall(string.format, f, nil) if f == "%d" then _, m = pcall(function() return string.format(f) end) end table.insert(r, m) end return table.concat(r, "|"))~", R"~("invalid format (width or precision too long)|obsolete option (d$) to `format'|invalid option to `format'|case:1: bad argument #2 to `format' (no value)|invalid format (too long)")~", false},
  {"format_quoted", R"~(return string.format("%q", 'a"b\\c\n\0d') == '"a\\"b\\\\c\\\n\\000d"')~", R"~(true)~", false},
  {"format_char_zero", R"~(return string.format("%c", 0) == "\0", string.len(string.format("a%cb", 0)))~", R"~(true, 3)~", false},
  {"format_long_string", R"~(local s = string.rep("x", 200) return string.len(string.format("%s", s)), string.len(string.format("%10s", s)), string.len(string.format("%.5s", s)))~", R"~(200, 200, 5)~", true},
  {"dump_keeps_types", R"~(local f = function(a) return a + 1, 1.0, 1, "s", nil end local g = loadstring(string.dump(f)) return g(2))~", R"~(3, 1f, 1, "s", nil)~", false},
  {"dump_nested", R"~(local f = loadstring("local function sq(x) return x * x end return sq(3), sq(1.5)") local g = loadstring(string.dump(f)) return g())~", R"~(9, 2.25f)~", false},
  {"dump_source_kept", R"~(local g = loadstring(string.dump(loadstring("error('x')", "=named"))) return pcall(g))~", R"~(false, "named:1: x")~", true},
  {"dump_c_function", R"~(return pcall(string.dump, tostring))~", R"~(false, "unable to dump given function")~", true},
  {"sort_default", R"~(local t = {3, 1, 2} table.sort(t) return t[1], t[2], t[3])~", R"~(1, 2, 3)~", true},
  {"sort_mixed", R"~(table.sort({1, 2.5}))~", R"~(error: attempt to compare float with number)~", false},
  {"sort_comp", R"~(local t = {5, 2, 8, 1} table.sort(t, function(a, b) return a > b end) return table.concat(t, ","))~", R"~("8,5,2,1")~", true},
  {"sort_strings", R"~(local t = {"pear", "apple", "fig", "banana"} table.sort(t) return table.concat(t, ","))~", R"~("apple,banana,fig,pear")~", true},
  {"sort_invalid", R"~(local t = {} for i = 1, 50 do t[i] = 50 - i end return pcall(table.sort, t, function(a, b) return true end))~", R"~(false, "invalid order function for sorting")~", false},
  {"sort_many", R"~(local t = {} local x = 7 for i = 1, 1000 do x = x * 37 + 11 x = x - (x / 1000) * 1000 t[i] = x end table.sort(t) for i = 2, 1000 do if t[i - 1] > t[i] then return "unsorted", i end end return "sorted", table.getn(t))~", R"~("sorted", 1000)~", false},
  {"insert_remove", R"~(local t = {1, 2, 3} table.insert(t, 4) table.insert(t, 1, 0) local r = table.remove(t) local r1 = table.remove(t, 1) return table.concat(t, ","), r, r1, table.getn(t))~", R"~("1,2,3", 4, 0, 3)~", true},
  {"remove_empty", R"~(return table.remove({}))~", R"~()~", true},
  {"concat_args", R"~(return table.concat({1, 2.5, "x"}, "-"), table.concat({"a", "b", "c"}, ",", 2, 3), table.concat({}, "x"))~", R"~("1-2.5-x", "b,c", "")~", false},
  {"concat_bad", R"~(return table.concat({1, {}, 3}))~", R"~(error: case:1: bad argument #1 to `concat' (table contains non-strings))~", false},
  {"foreachi_ints", R"~(local s = "" table.foreachi({10, 20}, function(i, v) s = s .. type(i) .. i .. "=" .. v .. ";" end) return s)~", R"~("number1=10;number2=20;")~", false},
  {"foreach_result", R"~(return table.foreach({a = 1}, function(k, v) return k .. v end))~", R"~("a1")~", true},
  {"getn_setn", R"~(local t = {} table.setn(t, 5) local u = {n = 3} return table.getn(t), table.getn(u), table.getn({1, 2}))~", R"~(5, 3, 2)~", false},
};
// clang-format on

class SnippetTest : public ::testing::TestWithParam<SnippetCase>
{
};

// Runs the row straight from source. Together with the dump test below it shows whether a failure
// lies in compiling and running, where both fail, or in the trip through the binary form, where
// just the other one does.
TEST_P(SnippetTest, GivesExpectedResult)
{
    const SnippetCase& c = GetParam();
    // A new interpreter per row keeps globals from leaking. pow_int_global defines __pow, for
    // instance, and pow_int_undefined expects it to be absent; with a shared state the result
    // would depend on the order of the tests.
    ScriptState state;
    // ScriptState keeps a null pointer when lua_open fails. ASSERT leaves the test at that point,
    // before the null state reaches RunSnippet.
    ASSERT_NE(state.L(), nullptr);
    // An error raised by the snippet is caught inside the chunk and comes back as ordinary text
    // starting with "error: ". The prefixes "load: " and "harness: " mean that the chunk did not
    // compile or that the rendering code failed, so they point at the row or the harness.
    std::string got = RunSnippet(state.L(), c.code);
    // EXPECT_TRUE sees just a bool, so both texts are added by hand; without them a failure would
    // not show how the results differ.
    EXPECT_TRUE(Matches(got, c.expect))
        << "case " << c.name << "\n  got:      " << got << "\n  expected: " << c.expect;
}

// The compiler's output always passes the chunk verifier, and the loaded copy behaves the same.
TEST_P(SnippetTest, SameResultAfterDumpAndUndump)
{
    const SnippetCase& c = GetParam();
    // Separate from the state of the source test, so nothing that run defined can help the
    // reloaded chunk along.
    ScriptState state;
    ASSERT_NE(state.L(), nullptr);
    // The chunk is compiled, dumped to a string, removed from the stack and loaded again under the
    // name "=binary". The rows still expect messages that begin with "case:1:", so the dump has to
    // carry the original source name and the line numbers. Constants have to keep their type as
    // well, or a 1.0 would come back as 1 and lose its f. A dump that is refused gives "undump: "
    // and fails the match.
    std::string got = Vesk::ScriptTest::RunSnippetViaDump(state.L(), c.code);
    EXPECT_TRUE(Matches(got, c.expect))
        << "case " << c.name << "\n  got:      " << got << "\n  expected: " << c.expect;
}

// gtest calls this once per row while it registers the tests. With no such function the names
// would end in 0, 1, 2 and would shift when a row is inserted.
std::string CaseName(const ::testing::TestParamInfo<SnippetCase>& info)
{
    return info.param.name;
}

// The prefix keeps the tables apart, as in Numbers/SnippetTest.GivesExpectedResult/int_arith. The
// rows here pin down the split between integers and floats. Two integers divide to an integer, so
// -7 / 2 is -3, and 2147483647 + 1 wraps to -2147483648. 1 == 1.0 is false, so t[1] and t[1.0] are
// two entries. Text takes part in arithmetic when it reads as an integer: "10" + 5 is 15, but
// "1.5" + 1 is an error.
INSTANTIATE_TEST_SUITE_P(Numbers, SnippetTest, ::testing::ValuesIn(kNumberCases), CaseName);
// ValuesIn copies the rows, and both TEST_P bodies run for each one, so a row added to the table
// gets its two tests with no further change.
INSTANTIATE_TEST_SUITE_P(Language, SnippetTest, ::testing::ValuesIn(kLanguageCases), CaseName);
// Some rows here rest on 32-bit integers: tonumber("ffffffff", 16) in the table of number rows
// wraps to -1, and sort_many takes its remainder as x - (x / 1000) * 1000, which works because the
// division drops the fraction.
INSTANTIATE_TEST_SUITE_P(Libraries, SnippetTest, ::testing::ValuesIn(kLibraryCases), CaseName);

// ---------------------------------------------------------------------------------------
// Cross-check with the stock interpreter: the same chunk, run by lua5.1, must render the
// same line for every case marked as independent of the dialect's changes.

const char* kOracle = "/usr/bin/lua5.1";

// Hands the chunk to lua5.1 through files and returns what the process printed, errors included.
// dir must already exist. Failures are not reported separately: they come back as text, fail the
// comparison in the caller and appear in its message.
std::string RunOracle(const std::string& chunk, const std::string& dir, const std::string& name)
{
    // One file per row, left in place afterwards, so a row that disagrees can be run again by
    // hand.
    std::string chunkFile = dir + "/" + name + ".lua";
    // The driver path is shared and rewritten with the same text on every call. That works because
    // the calls come one after another from a single test.
    std::string driverFile = dir + "/driver.lua";
    {
        // The inner block closes the stream, and so writes out its buffer, before the interpreter
        // starts. If the stream were still open, lua5.1 could read an empty or shortened file.
        std::ofstream out(chunkFile, std::ios::binary);
        out << chunk;
    }
    {
        std::ofstream out(driverFile, std::ios::binary);
        // print does nothing here, so output from a snippet cannot mix with the result. The chunk
        // is loaded as '=case', the name RunSnippet uses, so positions such as "case:1: boom"
        // agree. io.write adds no newline, which the exact comparison would count as a difference.
        // assert turns a chunk that does not compile into an error with its message.
        out << "print = function() end\n"
               "local h = io.open(arg[1], 'rb') local s = h:read('*a') h:close()\n"
               "io.write((assert(loadstring(s, '=case')))())\n";
    }
    // Standard error joins the captured output, so a message from the interpreter ends up in the
    // returned text and explains the mismatch.
    std::string cmd = std::string(kOracle) + " " + driverFile + " " + chunkFile + " 2>&1";
    std::string out;
    // popen runs the command through the shell, which is what makes the redirection work. A null
    // result means that the process or its pipe could not be set up.
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr)
        return "popen failed";
    char buf[512];
    size_t n;
    // The length is passed because buf has no closing zero and a read may be short. An output of
    // 700 bytes arrives as 512 and then 188, and the next read returns 0 and ends the loop.
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
        out.append(buf, n);
    // Waits for the process to end and frees the stream. The exit status is not needed, since a
    // failed run already shows in the text.
    pclose(p);
    return out;
}

// Checks the expected texts themselves: a marked row that passes in both interpreters does not
// merely repeat what this one happens to do. It is one test for the marked rows together, apart
// from the parameterised ones.
TEST(SnippetOracle, StockInterpreterAgreesOnPlainCases)
{
    // Where lua5.1 is absent the test is skipped rather than failed, and it leaves before any
    // folder or file is made.
    if (!std::filesystem::exists(kOracle))
        GTEST_SKIP() << "lua5.1 is not installed";
    std::string dir = std::string(VESK_TEST_TMP_DIR) + "/script_oracle";
    // Makes missing parent folders too and accepts a folder that is already there, so files from
    // an earlier run do no harm; RunOracle overwrites them.
    std::filesystem::create_directories(dir);
    int checked = 0;
    // Takes a pair of pointers because the tables are arrays of different lengths. The captures
    // are references, so the count adds up across the three calls.
    auto check = [&](const SnippetCase* begin, const SnippetCase* end)
    {
        for (const SnippetCase* c = begin; c != end; ++c)
        {
            // Skipped rows do not raise the count, so checked holds the number of rows that really
            // went through lua5.1.
            if (!c->oracle)
                continue;
            // SnippetChunk builds the same text that RunSnippet compiles, rendering code included,
            // so a difference comes from the interpreters and not from two ways of printing.
            std::string got = RunOracle(Vesk::ScriptTest::SnippetChunk(c->code), dir, c->name);
            // EXPECT rather than ASSERT, so one disagreement does not hide the rows after it. The
            // message names the row, because the gtest name is the same for all of them.
            EXPECT_TRUE(Matches(got, c->expect)) << "lua5.1 on " << c->name << ": " << got;
            checked++;
        }
    };
    // In this table order_same is the one marked row: it compares values of the same type and
    // returns booleans, so the split between integers and floats does not show.
    check(std::begin(kNumberCases), std::end(kNumberCases));
    check(std::begin(kLanguageCases), std::end(kLanguageCases));
    check(std::begin(kLibraryCases), std::end(kLibraryCases));
    // If no row were marked, the loops would compare nothing and the test would pass without
    // having checked a thing; this makes that case fail.
    EXPECT_GT(checked, 0);
}

} // namespace
