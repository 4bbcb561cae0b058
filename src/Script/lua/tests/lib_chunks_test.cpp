// Precompiled chunks: the header layout, round trips that keep integers and floats apart,
// chunks of the other byte order, and the loader's and verifier's refusals of malformed
// chunks (which must never run). Also writes the fuzz seeds of the parser and the loader.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Script/lua/lopcodes.h"
#include "Script/lua/tests/lib_harness.h"

namespace
{

using Vesk::ScriptTest::ScriptState;

// Compiles scripts into binary chunks, changes them and checks what the loader accepts. Compile
// collects the output of lua_dump through StringWriter, Parse turns the bytes into a Function tree
// with Reader, and Build writes a tree back with Writer in either byte order. Load only loads and
// reports the status and message, while CallRendered also calls the chunk and renders its results.
// Reader and Writer have to follow the same field order, or an unchanged tree would no longer give
// a valid chunk. The last test writes source texts and chunks to disk as fuzz seeds.
int StringWriter(lua_State*, const void* p, size_t sz, void* ud)
{
    // The dump may arrive in several pieces, so each one is appended; the explicit size keeps zero
    // bytes inside the data.
    static_cast<std::string*>(ud)->append(static_cast<const char*>(p), sz);
    return 1;
}

// Compiles source text and returns its precompiled form ("" on failure).
std::string Compile(lua_State* L, const std::string& source, const char* name = "=src")
{
    if (luaL_loadbuffer(L, source.data(), source.size(), name) != 0)
    {
        // The failure is recorded without leaving the test, and the text is copied into it before
        // the message is popped.
        ADD_FAILURE() << lua_tostring(L, -1);
        lua_pop(L, 1);
        return "";
    }
    std::string out;
    EXPECT_EQ(lua_dump(L, StringWriter, &out), 1);
    // lua_dump leaves the function on the stack; popping it gives the caller back the stack it
    // had.
    lua_pop(L, 1);
    return out;
}

// Loads a chunk; returns the status and leaves the message (or nothing) in msg.
int Load(lua_State* L, const std::string& chunk, std::string* msg, const char* name = "=chunk")
{
    int status = luaL_loadbuffer(L, chunk.data(), chunk.size(), name);
    if (status != 0)
    {
        // The message is copied before the pop below, and an error value with no text becomes an
        // empty string.
        const char* m = lua_tostring(L, -1);
        *msg = m ? m : "";
    }
    // Removes whichever of the two is there, the message or the loaded function, which is not
    // called. On success msg keeps its earlier content, so the status has to be looked at first.
    lua_pop(L, 1);
    return status;
}

// ---------------------------------------------------------------------------------------
// A model of the chunk format for building altered chunks: parses a little-endian chunk
// and writes it back in either byte order.

struct Constant
{
    // Decides which of the other fields counts: i for LUA_TNUMBER, fbits for LUA_TFLOAT, s for
    // LUA_TSTRING. With any other tag, only the tag byte is read and written.
    int tag = 0;
    int32_t i = 0;
    // The raw bits, not a float, so a value passes through unchanged whatever it is.
    uint32_t fbits = 0;
    std::string s;
};

// The name of a local variable and the range that goes with it; the model carries them along
// without checking them.
struct Local
{
    std::string name;
    int32_t start = 0, end = 0;
};

// One function of a chunk with its nested functions held by value in p. Copying a Function
// therefore copies the whole tree, and the tests rely on this to alter a copy while the parsed
// original stays intact.
struct Function
{
    // False when the stored length was zero, which is how a nested function says that it has the
    // same source as the one around it.
    bool hasSource = false;
    std::string source; // with its NUL
    int32_t line = 0;
    // Four single bytes that stand in the chunk in this order.
    uint8_t nups = 0, nparams = 0, vararg = 0, maxstack = 0;
    std::vector<int32_t> lines;
    std::vector<Local> locals;
    std::vector<std::string> upnames;
    std::vector<Constant> k;
    std::vector<Function> p;
    std::vector<uint32_t> code;
};

// Walks through a little-endian chunk by moving pos forward. It checks no values, since its input
// comes from Compile.
struct Reader
{
    // A reference, so the chunk has to outlive the Reader.
    const std::string& b;
    size_t pos = 0;
    // at() throws beyond the end, so a mistake in the model fails the test and does not read stray
    // memory.
    uint8_t byte() { return static_cast<uint8_t>(b.at(pos++)); }
    uint32_t word()
    {
        uint32_t v = 0;
        // The lowest byte comes first: 76 5E DF 01 becomes 0x01DF5E76, which is 31415926.
        for (int i = 0; i < 4; i++)
            v |= static_cast<uint32_t>(byte()) << (8 * i);
        return v;
    }
    std::string str(bool* present)
    {
        // The length includes the closing zero byte, so even an empty string has length 1, and 0
        // is free to mean that the string is absent.
        uint32_t n = word();
        *present = n != 0;
        // substr shortens its result at the end of the data, but pos still moves by the full
        // length, so the next read throws or the position check in Parse fails.
        std::string s = b.substr(pos, n);
        pos += n;
        return s;
    }
    // Reads the fields in the order in which they are stored; every list is a count followed by
    // its items. Writer::fn mirrors this, so a change in one has to be made in the other.
    Function fn()
    {
        Function f;
        f.source = str(&f.hasSource);
        f.line = static_cast<int32_t>(word());
        f.nups = byte();
        f.nparams = byte();
        f.vararg = byte();
        f.maxstack = byte();
        // The count is read once, when the loop starts, and the items follow straight after it.
        // The lists below use the same form.
        for (uint32_t n = word(); n > 0; n--)
            f.lines.push_back(static_cast<int32_t>(word()));
        for (uint32_t n = word(); n > 0; n--)
        {
            Local l;
            bool present;
            l.name = str(&present);
            l.start = static_cast<int32_t>(word());
            l.end = static_cast<int32_t>(word());
            f.locals.push_back(l);
        }
        for (uint32_t n = word(); n > 0; n--)
        {
            bool present;
            f.upnames.push_back(str(&present));
        }
        for (uint32_t n = word(); n > 0; n--)
        {
            Constant c;
            // The tag decides how many bytes follow, so it has to be read before the value.
            c.tag = byte();
            if (c.tag == LUA_TNUMBER)
                c.i = static_cast<int32_t>(word());
            if (c.tag == LUA_TFLOAT)
                c.fbits = word();
            if (c.tag == LUA_TSTRING)
            {
                bool present;
                c.s = str(&present);
            }
            f.k.push_back(c);
        }
        // Nested functions are whole records of their own, which makes the reading recursive; the
        // code of the outer function comes after all of them.
        for (uint32_t n = word(); n > 0; n--)
            f.p.push_back(fn());
        for (uint32_t n = word(); n > 0; n--)
            f.code.push_back(word());
        return f;
    }
};

struct Writer
{
    // Affects only four-byte words; single bytes and string contents are the same in both orders.
    bool big = false;
    std::string out;
    void byte(int v) { out.push_back(static_cast<char>(v)); }
    void word(uint32_t v)
    {
        // For 70000, which is 0x00011170, the little order gives 70 11 01 00 and the big order
        // gives 00 01 11 70.
        for (int i = 0; i < 4; i++)
            byte(static_cast<int>((v >> (8 * (big ? 3 - i : i))) & 0xFF));
    }
    void str(const std::string& s, bool present = true)
    {
        // An absent string is a zero length with nothing after it. The size is that of s as it
        // stands, so the closing zero byte has to be part of s.
        word(present ? static_cast<uint32_t>(s.size()) : 0);
        if (present)
            out += s;
    }
    // Each count comes from the vector itself, so a test that adds or removes items still gets a
    // well-formed list. Wrong counts have to be patched into the bytes afterwards.
    void fn(const Function& f)
    {
        str(f.source, f.hasSource);
        word(static_cast<uint32_t>(f.line));
        byte(f.nups);
        byte(f.nparams);
        byte(f.vararg);
        byte(f.maxstack);
        word(static_cast<uint32_t>(f.lines.size()));
        for (int32_t l : f.lines)
            word(static_cast<uint32_t>(l));
        word(static_cast<uint32_t>(f.locals.size()));
        for (const Local& l : f.locals)
        {
            str(l.name);
            word(static_cast<uint32_t>(l.start));
            word(static_cast<uint32_t>(l.end));
        }
        word(static_cast<uint32_t>(f.upnames.size()));
        for (const std::string& u : f.upnames)
            str(u);
        word(static_cast<uint32_t>(f.k.size()));
        for (const Constant& c : f.k)
        {
            byte(c.tag);
            if (c.tag == LUA_TNUMBER)
                word(static_cast<uint32_t>(c.i));
            if (c.tag == LUA_TFLOAT)
                word(c.fbits);
            if (c.tag == LUA_TSTRING)
                str(c.s);
        }
        word(static_cast<uint32_t>(f.p.size()));
        for (const Function& g : f.p)
            fn(g);
        word(static_cast<uint32_t>(f.code.size()));
        for (uint32_t i : f.code)
            word(i);
    }
    void header(int order)
    {
        // The octal escape is the ESC byte, 27, which marks a chunk as binary.
        out += "\033Lua";
        byte(0x50);
        // 1 stands for the little byte order and 0 for the big one; it has to agree with the big
        // flag, which Build sees to.
        byte(order);
        // In order, the sizes of int, size_t and Instruction, the bit widths of OP, A, B and C,
        // and the size of a number. The refusal messages tested below name them one by one.
        for (int v : {4, 4, 4, 6, 8, 9, 9, 4})
            byte(v);
        // A known number written in the chosen byte order, which lets the loader check the number
        // format.
        word(31415926);
    }
};

// Four signature bytes, version, byte order, eight sizes and the four-byte test number: 4 + 1 + 1
// + 8 + 4 = 18.
constexpr size_t kHeaderSize = 18;

Function Parse(const std::string& chunk)
{
    Reader r{chunk};
    // The header is skipped without a look at the byte order, so a chunk built as big-endian must
    // not be passed in here.
    r.pos = kHeaderSize;
    Function f = r.fn();
    // Bytes left over would mean that the model and the real format have drifted apart.
    EXPECT_EQ(r.pos, chunk.size());
    return f;
}

std::string Build(const Function& f, bool bigEndian = false)
{
    Writer w;
    w.big = bigEndian;
    w.header(bigEndian ? 0 : 1);
    w.fn(f);
    return w.out;
}

class ChunkTest : public ::testing::Test
{
protected:
    // The test framework makes a new fixture object for every test, so each one starts with a
    // state of its own.
    ScriptState m_state;
    lua_State* L() { return m_state.L(); }

    // Runs the function on top of the stack and renders its results through the harness.
    std::string CallRendered(const std::string& chunk)
    {
        std::string msg;
        // The key is pushed before the chunk is loaded, because lua_settable expects the key below
        // the value.
        lua_pushliteral(L(), "__chunk");
        if (luaL_loadbuffer(L(), chunk.data(), chunk.size(), "=chunk") != 0)
            return lua_tostring(L(), -1);
        // Storing the function as a global lets a script call it, so its results go through the
        // same rendering as those of ordinary snippets. A refused chunk returned its message
        // before this point.
        lua_settable(L(), LUA_GLOBALSINDEX);
        return Vesk::ScriptTest::RunSnippet(L(), "return __chunk()");
    }
};

TEST_F(ChunkTest, HeaderHasTheFourByteLayout)
{
    std::string chunk = Compile(L(), "return 1");
    // The comparison below reads eighteen bytes, so a shorter chunk has to stop the test here.
    ASSERT_GE(chunk.size(), kHeaderSize);
    // The last four bytes are 31415926 with the lowest byte first.
    const unsigned char expected[kHeaderSize] = {27, 'L', 'u', 'a', 0x50, 1,    4,    4,    4,
                                                 6,  8,   9,   9,   4,    0x76, 0x5E, 0xDF, 0x01};
    EXPECT_EQ(0, memcmp(chunk.data(), expected, kHeaderSize));
    Function f = Parse(chunk);
    EXPECT_TRUE(f.hasSource);
    // The stored name keeps its "=" mark and its closing zero byte, five bytes in all.
    EXPECT_EQ(f.source, std::string("=src") + '\0');
}

TEST_F(ChunkTest, RoundTripKeepsIntegerAndFloatConstantsApart)
{
    // 1 and 1.0 have equal values but different types, so merging them in the constant table would
    // lose one of the two.
    std::string chunk =
        Compile(L(), "local a, b, c, d = 1, 1.0, -5, 2.5 return a, b, c, d, -2147483647, 'x'");
    Function f = Parse(chunk);
    int ints = 0, floats = 0;
    bool sawOne = false, sawOneFloat = false;
    for (const Constant& c : f.k)
    {
        if (c.tag == LUA_TNUMBER)
        {
            ints++;
            sawOne |= c.i == 1;
        }
        if (c.tag == LUA_TFLOAT)
        {
            floats++;
            float v;
            // Copies the bits into a float, as converting the integer would give a different
            // value.
            memcpy(&v, &c.fbits, 4);
            sawOneFloat |= v == 1.0f;
        }
    }
    EXPECT_TRUE(sawOne);
    EXPECT_TRUE(sawOneFloat);
    // Only a lower bound, so the test does not depend on how the negative literals are stored.
    EXPECT_GE(ints, 2);
    // Exactly 1.0 and 2.5.
    EXPECT_EQ(floats, 2);
    // The rendering marks floats with an "f", so 1 and 1f show that the types survived the trip.
    EXPECT_EQ(CallRendered(chunk), R"~(1, 1f, -5, 2.5f, -2147483647, "x")~");
    // dumping the loaded function again gives the same bytes
    ASSERT_EQ(luaL_loadbuffer(L(), chunk.data(), chunk.size(), "=again"), 0);
    std::string again;
    lua_dump(L(), StringWriter, &again);
    lua_pop(L(), 1);
    // The chunk was loaded under the name "=again", yet the bytes match, so the source name has to
    // come from the chunk itself.
    EXPECT_EQ(again, chunk);
}

TEST_F(ChunkTest, NestedFunctionsShareTheSourceAndKeepDebugInfo)
{
    std::string chunk = Compile(
        L(), "local up = 3\nlocal function f(x)\n  return x * up, up\nend\nreturn f(2)", "@scripts/a.lua");
    Function f = Parse(chunk);
    ASSERT_EQ(f.p.size(), 1u);
    EXPECT_FALSE(f.p[0].hasSource); // written as absent: same as the enclosing function's
    // up is the one outer variable that the function uses; its name is kept in upnames.
    EXPECT_EQ(f.p[0].nups, 1);
    EXPECT_EQ(f.p[0].upnames.size(), 1u);
    // One line number belongs to each instruction.
    EXPECT_EQ(f.p[0].lines.size(), f.p[0].code.size());
    EXPECT_FALSE(f.locals.empty());
    EXPECT_EQ(CallRendered(chunk), "6, 3");
}

TEST_F(ChunkTest, BigEndianChunkLoads)
{
    // Covers what the byte order touches: code, floats, string lengths and 70000, an integer that
    // fills more than one byte.
    std::string chunk =
        Compile(L(), "local t = {} for i = 1, 3 do t[i] = i * 1.5 end return t[1], t[3], 'ok', 70000");
    std::string big = Build(Parse(chunk), true);
    // Offset 5 holds the byte order mark.
    EXPECT_EQ(big[5], 0);
    EXPECT_NE(big, chunk);
    EXPECT_EQ(CallRendered(big), R"~(1.5f, 4.5f, "ok", 70000)~");
}

// One header byte to overwrite, the value to put there and the message that must follow.
struct BadHeader
{
    size_t offset;
    int value;
    const char* message;
};

TEST_F(ChunkTest, MalformedHeadersAreRefusedWithTheirMessages)
{
    std::string chunk = Compile(L(), "return 1");
    // Every row damages one byte of a good header, so the message can be tied to that byte. The
    // first byte is left alone, as it is what makes the text count as a chunk at all. The last row
    // changes the lowest byte of the test number.
    const BadHeader cases[] = {
        {3, 'b', "bad signature in chunk"},
        {4, 0x51, "chunk too new: read version 5.1; expected at most 5.0"},
        {4, 0x40, "chunk too old: read version 4.0; expected at least 5.0"},
        {6, 8, "virtual machine mismatch in chunk: size of int is 4 but read 8"},
        {7, 8, "virtual machine mismatch in chunk: size of size_t is 4 but read 8"},
        {8, 2, "virtual machine mismatch in chunk: size of Instruction is 4 but read 2"},
        {9, 7, "virtual machine mismatch in chunk: size of OP is 6 but read 7"},
        {10, 9, "virtual machine mismatch in chunk: size of A is 8 but read 9"},
        {11, 8, "virtual machine mismatch in chunk: size of B is 9 but read 8"},
        {12, 8, "virtual machine mismatch in chunk: size of C is 9 but read 8"},
        {13, 8, "virtual machine mismatch in chunk: size of number is 4 but read 8"}, // a stock chunk
        {14, 0x77, "unknown number format in chunk"},
    };
    for (const BadHeader& c : cases)
    {
        std::string bad = chunk;
        bad[c.offset] = static_cast<char>(c.value);
        std::string msg;
        // A damaged chunk is reported as LUA_ERRRUN, unlike faulty source text, which gives
        // LUA_ERRSYNTAX.
        EXPECT_EQ(Load(L(), bad, &msg), LUA_ERRRUN) << c.message;
        EXPECT_EQ(msg, c.message);
    }
}

TEST_F(ChunkTest, EveryTruncationFailsCleanly)
{
    std::string chunk = Compile(L(), "local function f(a) return a .. 'x', 2.5 end return f(1)");
    // The shortest piece is the bare signature and the longest lacks one byte, so a cut falls
    // inside every field after the signature.
    for (size_t n = 4; n < chunk.size(); n++)
    {
        std::string msg;
        ASSERT_EQ(Load(L(), chunk.substr(0, n), &msg), LUA_ERRRUN) << n;
        EXPECT_EQ(msg, "unexpected end of file in chunk") << n;
    }
    // the chunk name of a binary string given as its own name
    std::string part = chunk.substr(0, 10);
    std::string msg;
    // The first ten bytes contain no zero, so c_str() passes all of them as the name. A name that
    // starts with ESC is not printed but shown as "binary string".
    EXPECT_EQ(Load(L(), part, &msg, part.c_str()), LUA_ERRRUN);
    EXPECT_EQ(msg, "unexpected end of file in binary string");
}

TEST_F(ChunkTest, HugeCountsWithoutDataFailWithoutReserving)
{
    // a code count of 2^31 - 1 followed by nothing: the loader must run out of bytes, not memory
    std::string chunk = Compile(L(), "return 1");
    Function f = Parse(chunk);
    std::string head = Build(f);
    // The code of the main function ends the chunk, so its count lies four bytes per instruction,
    // plus four for itself, before the end.
    size_t codeCountAt = head.size() - 4 * f.code.size() - 4;
    // FF FF FF 7F is 2147483647 with the lowest byte first, and the four letters after it make up
    // a single instruction. The length is given explicitly for the raw bytes.
    std::string bad = head.substr(0, codeCountAt) + std::string("\xFF\xFF\xFF\x7F", 4) + "abcd";
    std::string msg;
    EXPECT_EQ(Load(L(), bad, &msg), LUA_ERRRUN);
    EXPECT_EQ(msg, "unexpected end of file in chunk");
    // a string length of 4 GB - 1 likewise
    std::string badSource = head.substr(0, kHeaderSize) + std::string("\xFF\xFF\xFF\xFF", 4) + "tiny";
    // The source length is the first field after the header, so four FF bytes there announce
    // 4294967295 bytes while only four follow.
    EXPECT_EQ(Load(L(), badSource, &msg), LUA_ERRRUN);
    EXPECT_EQ(msg, "unexpected end of file in chunk");
}

TEST_F(ChunkTest, MalformedRecordsAreRefused)
{
    std::string chunk = Compile(L(), "local x = 1 return x");
    Function good = Parse(chunk);
    std::string msg;

    // A copy is damaged each time, so every case has one fault only.
    Function f = good;
    f.lines.assign(1, -1);
    // The list is filled up to its old length, so the count is right and the -1 alone is at fault.
    f.lines.resize(good.lines.size(), 1);
    EXPECT_EQ(Load(L(), Build(f), &msg), LUA_ERRRUN);
    EXPECT_EQ(msg, "bad integer in chunk");

    f = good;
    // The explicit length of 2 keeps the closing zero byte in each name. The main function has no
    // upvalues, so two names contradict the declared number.
    f.upnames = {std::string("a\0", 2), std::string("b\0", 2)};
    EXPECT_EQ(Load(L(), Build(f), &msg), LUA_ERRRUN);
    EXPECT_EQ(msg, "bad nupvalues in chunk: read 2; expected 0");

    f = good;
    Constant boolean;
    boolean.tag = LUA_TBOOLEAN;
    // Booleans are not stored as constants. Writer puts out the tag 1 with no value, and the
    // loader has to stop at the tag.
    f.k.push_back(boolean);
    EXPECT_EQ(Load(L(), Build(f), &msg), LUA_ERRRUN);
    EXPECT_EQ(msg, "bad constant type (1) in chunk");

    // a negative count
    std::string bad = Build(good);
    // Header, source length, source text, line and the four single bytes come first; for "=src"
    // the count is at 18 + 4 + 5 + 4 + 4 = 35.
    size_t linesCountAt = kHeaderSize + 4 + good.source.size() + 4 + 4;
    // FE FF FF FF is -2 as a signed integer.
    bad.replace(linesCountAt, 4, std::string("\xFE\xFF\xFF\xFF", 4));
    EXPECT_EQ(Load(L(), bad, &msg), LUA_ERRRUN);
    EXPECT_EQ(msg, "bad integer in chunk");
}

// Code that the verifier must refuse; each chunk would set the global "ran" if it ran.
TEST_F(ChunkTest, VerifierRefusesBadCodeAndNothingRuns)
{
    std::string chunk = Compile(L(), "ran = true local t = {1, 2} local s = t[1] return s");
    Function good = Parse(chunk);
    // The rows write to places 0, 1, last - 1 and last, so these have to exist.
    ASSERT_GE(good.code.size(), 3u);
    const int last = static_cast<int>(good.code.size()) - 1;
    // One past the last constant, and so the smallest index that is out of range; regs below does
    // the same for registers.
    const int ks = static_cast<int>(good.k.size());
    const int regs = good.maxstack;
    struct Mutation
    {
        const char* what;
        int pc;
        Instruction code;
    };
    // Each row replaces one instruction. Jump distances are stored with MAXARG_sBx added and count
    // from the following instruction, so -3 at place 1 aims at 1 + 1 - 3 = -1. Operands from
    // MAXSTACK upward refer to constants, hence MAXSTACK + ks for the first missing one. The
    // loadbool at last - 1 skips one instruction and would go on at last + 1, past the end.
    const Mutation cases[] = {
        {"jump past the end", 0, CREATE_ABx(OP_JMP, 0, static_cast<unsigned>(MAXARG_sBx + last + 5))},
        {"jump before the start", 1, CREATE_ABx(OP_JMP, 0, static_cast<unsigned>(MAXARG_sBx - 3))},
        {"constant index", 0, CREATE_ABx(OP_LOADK, 0, static_cast<unsigned>(ks))},
        {"register", 0, CREATE_ABC(OP_MOVE, regs, 0, 0)},
        {"source register", 0, CREATE_ABC(OP_MOVE, 0, regs, 0)},
        {"rk constant", 0, CREATE_ABC(OP_ADD, 0, MAXSTACK + ks, 0)},
        {"global name not a string", 0, CREATE_ABx(OP_GETGLOBAL, 0, 0)}, // k[0] must be a string
        {"test without jump", 0, CREATE_ABC(OP_EQ, 0, 0, 0)},
        {"upvalue index", 0, CREATE_ABC(OP_GETUPVAL, 0, 0, 0)},
        {"closure index", 0, CREATE_ABx(OP_CLOSURE, 0, 0)},
        {"unknown opcode", 0, CREATE_ABC(NUM_OPCODES, 0, 0, 0)},
        {"no final return", last, CREATE_ABC(OP_MOVE, 0, 0, 0)},
        {"call with too many arguments", 0, CREATE_ABC(OP_CALL, 0, regs + 1, 1)},
        {"open call without consumer", 0, CREATE_ABC(OP_CALL, 0, 1, 0)},
        {"loadbool skipping past the end", last - 1, CREATE_ABC(OP_LOADBOOL, 0, 1, 1)},
    };
    for (const Mutation& m : cases)
    {
        // Starts from the good function again, so damage does not pile up from row to row.
        Function f = good;
        // This row needs a non-string as constant 0, which the compiled script does not promise,
        // so an integer is put in front.
        if (std::string(m.what) == "global name not a string")
        {
            Constant n;
            n.tag = LUA_TNUMBER;
            f.k.insert(f.k.begin(), n); // shifts the real constants; the first is now an integer
        }
        f.code[static_cast<size_t>(m.pc)] = m.code;
        // Sets the global "ran" to nil. The value is pushed first, so lua_insert moves the key
        // below it, as lua_settable expects.
        lua_pushnil(L());
        lua_pushliteral(L(), "ran");
        lua_insert(L(), -2);
        lua_settable(L(), LUA_GLOBALSINDEX);
        std::string msg;
        EXPECT_EQ(Load(L(), Build(f), &msg), LUA_ERRRUN) << m.what;
        EXPECT_EQ(msg, "bad code in chunk") << m.what;
        // Load does not call the chunk, so the global can only have been set if loading had run
        // some of its code.
        lua_pushliteral(L(), "ran");
        lua_gettable(L(), LUA_GLOBALSINDEX);
        EXPECT_TRUE(lua_isnil(L(), -1)) << m.what;
        lua_pop(L(), 1);
    }
    // the unaltered chunk passes and runs
    std::string msg;
    // The unchanged tree loads, so the refusals above come from the altered instructions and not
    // from parsing and building the chunk again.
    EXPECT_EQ(Load(L(), Build(good), &msg), 0) << msg;
}

TEST_F(ChunkTest, VerifierChecksNestedFunctions)
{
    std::string chunk = Compile(L(), "local function f() return 1 end return f()");
    Function f = Parse(chunk);
    ASSERT_EQ(f.p.size(), 1u);
    // Constant 99 does not exist in the small inner function, while the main function stays
    // correct, so the check has to go down into nested functions.
    f.p[0].code[0] = CREATE_ABx(OP_LOADK, 0, 99);
    std::string msg;
    EXPECT_EQ(Load(L(), Build(f), &msg), LUA_ERRRUN);
    EXPECT_EQ(msg, "bad code in chunk");
}

// A loaded chunk's main function is given no upvalues, so a chunk whose main function
// declares some (here a nested function promoted to main) is refused instead of reading
// upvalues that do not exist.
TEST_F(ChunkTest, MainFunctionMayNotDeclareUpvalues)
{
    std::string chunk = Compile(L(), "local up = 1 return function() up = up + 1 return up end");
    Function f = Parse(chunk);
    ASSERT_EQ(f.p.size(), 1u);
    Function inner = f.p[0];
    ASSERT_EQ(inner.nups, 1);
    // Inside its parent the function had no source of its own; as the main function it needs one,
    // so that the upvalue is the only thing wrong with it.
    inner.hasSource = true;
    inner.source = f.source;
    std::string msg;
    EXPECT_EQ(Load(L(), Build(inner), &msg), LUA_ERRRUN);
    EXPECT_EQ(msg, "bad code in chunk");
}

// Constructs the code generator emits in less common forms (flushed constructors, open
// calls into constructors, constants beyond the operand range, nested upvalues, loops with
// closures) pass the verifier and give the same results after the round trip.
TEST_F(ChunkTest, VerifierAcceptsTheCompilersOutput)
{
    // Seventy items are more than the constructor stores in one go, and the call in last place
    // adds all its results: 73 items with the sum 2415 + 6 = 2421.
    std::string many = "local t = {";
    for (int i = 0; i < 70; i++)
        many += std::to_string(i) + ", ";
    many +=
        "unpack({1, 2, 3})} local s = 0 for i = 1, table.getn(t) do s = s + t[i] end return s, table.getn(t)";
    // The first statement already fails, because 'k0' is not a number, so pcall gives false. The
    // other statements are there to be compiled and verified, with more constants than an operand
    // can name.
    std::string constants = "local t = {}";
    for (int i = 0; i < 300; i++)
        constants += " t[" + std::to_string(i) + "] = 'k" + std::to_string(i) + "' + 0.5";
    constants = "local ok = pcall(function() " + constants + " end) local u = {}";
    // The same number of constants in code that does run: u.f299 is 299.5 and u.f0 is 0.5.
    for (int i = 0; i < 300; i++)
        constants += " u['f" + std::to_string(i) + "'] = " + std::to_string(i) + ".5";
    constants += " return ok, u.f299, u.f0";
    const std::string sources[] = {
        many,
        constants,
        "local a = 1 local function f() local b = 2 return function() a = a + b return a end end local g = "
        "f() g() return g()",
        "local fs = {} local i = 1 while true do local j = i fs[i] = function() return j end i = i + 1 if i "
        "> 3 then break end end return fs[1](), fs[3]()",
        "local r = {} repeat local x = table.getn(r) r[x + 1] = function() return x end until table.getn(r) "
        ">= 2 return r[1](), r[2]()",
        "local o = {v = 4} function o.m(self, k) return self.v * k end function o:n(k) return self:m(k) + 1 "
        "end return o:n(2), o.n(o, 3)",
        "local function f(...) return arg.n, unpack(arg) end local function g(...) return f(unpack(arg)) end "
        "return g(1, 2.5, 'z')",
        "local s = '' for k, v in pairs({a = 1}) do s = s .. k .. v end for i, v in ipairs({5, 6}) do s = s "
        ".. i .. v end return s",
        "local x, y = 3, 4.5 local z = (x > 2 and y < 5.0) or (x == 0) return z, not z, x != 3, -x, -y, x .. "
        "y, (x + 1) * 2 - 1 / 1",
        "local t = setmetatable({}, {__index = function(t, k) return k end}) return t.a .. t[1] .. t[2.5]",
    };
    for (const std::string& src : sources)
    {
        std::string direct = Vesk::ScriptTest::RunSnippet(L(), src);
        std::string viaDump = Vesk::ScriptTest::RunSnippetViaDump(L(), src);
        // A script that failed in the same way on both routes would pass the comparison below, so
        // a failed direct run is ruled out first.
        EXPECT_EQ(direct.rfind("error:", 0) == std::string::npos &&
                      direct.rfind("load:", 0) == std::string::npos,
                  true)
            << src << " -> " << direct;
        EXPECT_EQ(viaDump, direct) << src;
    }
}

// Seeds for the fuzz targets of the parser and of the chunk loader.
TEST(ScriptFuzzSeeds, WriteSeeds)
{
    ScriptState state;
    // Not all of these compile: 1e5 is a malformed number, which is a useful input for the parser
    // but gives no chunk.
    const char* sources[] = {
        "local t = {1, 2.5, 'x', n = 3} for i, v in ipairs(t) do t[i] = v end return t",
        "function f(a, ...) if a != nil then return arg.n end while true do break end end",
        "local s = string.format('%d %.5g', 1, 2.5) return s .. 1 .. [[long]] -- comment",
        "x = 1e5",
        "repeat local a = {} a.b = function(self) return self end until a:b() == a",
        "local n = 0 local function f(...) n = n + arg.n return unpack(arg) end for k, v in pairs({f(1, 2)}) "
        "do n = n .. k .. v end return n",
        "local t = setmetatable({}, {__index = function(t, k) return k * 2 end}) local s = '' for i = 10, 1, "
        "-3 do s = s .. t[i] end return s, {f(), g()}",
        "local a, b = 1, 2.5 local c = a < 2 and b >= 1.5 or not a return c, -a, -b, a / 2, 2 ^ b, a .. b",
    };
    namespace fs = std::filesystem;
    fs::path parseDir = fs::path(VESK_FUZZ_SEED_DIR) / "script_parse";
    fs::path undumpDir = fs::path(VESK_FUZZ_SEED_DIR) / "script_undump";
    // Directories that already exist are no error, so the test can be run again and again.
    fs::create_directories(parseDir);
    fs::create_directories(undumpDir);
    int n = 0;
    for (const char* src : sources)
    {
        // Every source is written, valid or not. The temporary stream closes the file at the end
        // of the statement, and binary mode keeps the bytes as they are.
        std::ofstream(parseDir / ("seed" + std::to_string(n) + ".lua"), std::ios::binary) << src;
        // Only a source that compiles gets a chunk file. The number goes up in either case, so
        // seed3.lua has no seed3.luc beside it and equal numbers belong together.
        if (luaL_loadbuffer(state.L(), src, strlen(src), "=seed") == 0)
        {
            std::string chunk;
            lua_dump(state.L(), StringWriter, &chunk);
            std::ofstream(undumpDir / ("seed" + std::to_string(n) + ".luc"), std::ios::binary) << chunk;
        }
        // Removes the function or the error message before the next source.
        lua_settop(state.L(), 0);
        n++;
    }
    EXPECT_TRUE(fs::exists(undumpDir / "seed0.luc"));
}

} // namespace
