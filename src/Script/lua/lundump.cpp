// Loading of precompiled chunks, and the verifier that every loaded function must pass.
//
// Every field is read on its own (4-byte integers, lengths and instructions, byte-reversed
// when the chunk was written on a machine of the other byte order). Counts come from the
// chunk, so arrays grow with the bytes actually read instead of being sized from a count
// up front: a short chunk can never make the loader reserve more than it holds.

#include "Script/lua/lundump.h"

#include <cstdarg>
#include <cstring>
#include <string>

#include "Script/lua/ldo.h"
#include "Script/lua/lfunc.h"
#include "Script/lua/lmem.h"
#include "Script/lua/lopcodes.h"
#include "Script/lua/lstring.h"

namespace
{

struct LoadState
{
    lua_State* L;
    ZIO* Z;
    int swap;         // the chunk's byte order differs from ours
    const char* name; // chunk name used in messages
};

[[noreturn]] void loaderror(LoadState* S, const char* fmt, ...)
{
    va_list argp;
    va_start(argp, fmt);
    luaO_pushvfstring(S->L, fmt, argp);
    va_end(argp);
    luaD_throw(S->L, LUA_ERRRUN);
}

void LoadBlock(LoadState* S, void* b, size_t size)
{
    if (luaZ_read(S->Z, b, size) != 0)
        loaderror(S, "unexpected end of file in %s", S->name);
}

int LoadByte(LoadState* S)
{
    int c = zgetc(S->Z);
    if (c == EOZ)
        loaderror(S, "unexpected end of file in %s", S->name);
    return c;
}

// Four bytes in the chunk's byte order.
uint32_t LoadWord(LoadState* S)
{
    unsigned char b[4];
    LoadBlock(S, b, 4);
    if (S->swap)
    {
        unsigned char t = b[0];
        b[0] = b[3];
        b[3] = t;
        t = b[1];
        b[1] = b[2];
        b[2] = t;
    }
    uint32_t x;
    memcpy(&x, b, 4);
    return x;
}

int32_t LoadRawInt(LoadState* S)
{
    return static_cast<int32_t>(LoadWord(S));
}

// A count, line or position: never negative.
int LoadInt(LoadState* S)
{
    int32_t x = LoadRawInt(S);
    if (x < 0)
        loaderror(S, "bad integer in %s", S->name);
    return x;
}

float LoadFloat(LoadState* S)
{
    uint32_t w = LoadWord(S);
    float f;
    memcpy(&f, &w, 4);
    return f;
}

// A string (its length counts the terminating NUL); null for length 0.
TString* LoadString(LoadState* S)
{
    uint32_t size = LoadWord(S);
    if (size == 0)
        return nullptr;
    std::string text;
    size_t left = size;
    while (left > 0)
    { // read in slices so that a bogus length cannot reserve memory by itself
        size_t piece = left < 65536 ? left : 65536;
        size_t old = text.size();
        text.resize(old + piece);
        LoadBlock(S, &text[old], piece);
        left -= piece;
    }
    return luaS_newlstr(S->L, text.data(), size - 1); // the NUL is not part of the string
}

// Grows an array of a prototype to hold at least `need' elements (doubling, capped by
// `total'); the size field always tells the real allocation, so a partly read prototype is
// released correctly by the collector.
template <class T> void GrowArray(lua_State* L, T*& v, int& size, int need, int total, const T& blank)
{
    if (need <= size)
        return;
    int64_t n = size < 16 ? 16 : static_cast<int64_t>(size) * 2;
    if (n > total)
        n = total;
    if (n < need)
        n = need;
    int newsize = static_cast<int>(n);
    luaM_reallocvector(L, v, size, newsize, T);
    for (int i = size; i < newsize; i++)
        v[i] = blank;
    size = newsize;
}

// Cuts an array back to exactly n elements after reading.
template <class T> void FitArray(lua_State* L, T*& v, int& size, int n)
{
    if (size != n)
    {
        luaM_reallocvector(L, v, size, n, T);
        size = n;
    }
}

void LoadLines(LoadState* S, Proto* f)
{
    int n = LoadInt(S);
    for (int i = 0; i < n; i++)
    {
        GrowArray(S->L, f->lineinfo, f->sizelineinfo, i + 1, n, 0);
        f->lineinfo[i] = LoadInt(S);
    }
    FitArray(S->L, f->lineinfo, f->sizelineinfo, n);
}

void LoadLocals(LoadState* S, Proto* f)
{
    int n = LoadInt(S);
    const LocVar blank = {nullptr, 0, 0};
    for (int i = 0; i < n; i++)
    {
        GrowArray(S->L, f->locvars, f->sizelocvars, i + 1, n, blank);
        f->locvars[i].varname = LoadString(S);
        f->locvars[i].startpc = LoadInt(S);
        f->locvars[i].endpc = LoadInt(S);
        if (f->locvars[i].varname == nullptr)
            loaderror(S, "bad code in %s", S->name);
    }
    FitArray(S->L, f->locvars, f->sizelocvars, n);
}

void LoadUpvalues(LoadState* S, Proto* f)
{
    int n = LoadInt(S);
    if (n != 0 && n != f->nups)
        loaderror(S, "bad nupvalues in %s: read %d; expected %d", S->name, n, static_cast<int>(f->nups));
    TString* const blank = nullptr;
    for (int i = 0; i < n; i++)
    {
        GrowArray(S->L, f->upvalues, f->sizeupvalues, i + 1, n, blank);
        f->upvalues[i] = LoadString(S);
        if (f->upvalues[i] == nullptr)
            loaderror(S, "bad code in %s", S->name);
    }
    FitArray(S->L, f->upvalues, f->sizeupvalues, n);
}

Proto* LoadFunction(LoadState* S, TString* p);

void LoadConstants(LoadState* S, Proto* f)
{
    int n = LoadInt(S);
    TObject blank;
    setnilvalue(&blank);
    for (int i = 0; i < n; i++)
    {
        GrowArray(S->L, f->k, f->sizek, i + 1, n, blank);
        TObject* o = &f->k[i];
        int t = LoadByte(S);
        switch (t)
        {
        case LUA_TNIL:
            setnilvalue(o);
            break;
        case LUA_TNUMBER:
            setivalue(o, LoadRawInt(S)); // any 32-bit integer, negative ones included
            break;
        case LUA_TFLOAT:
            setfvalue(o, LoadFloat(S));
            break;
        case LUA_TSTRING:
        {
            TString* s = LoadString(S);
            if (s == nullptr)
                loaderror(S, "bad code in %s", S->name);
            setsvalue2n(o, s);
            break;
        }
        default:
            loaderror(S, "bad constant type (%d) in %s", t, S->name);
        }
    }
    FitArray(S->L, f->k, f->sizek, n);
    n = LoadInt(S);
    Proto* const noproto = nullptr;
    for (int i = 0; i < n; i++)
    {
        GrowArray(S->L, f->p, f->sizep, i + 1, n, noproto);
        f->p[i] = LoadFunction(S, f->source);
    }
    FitArray(S->L, f->p, f->sizep, n);
}

void LoadCode(LoadState* S, Proto* f)
{
    int n = LoadInt(S);
    for (int i = 0; i < n; i++)
    {
        GrowArray(S->L, f->code, f->sizecode, i + 1, n, Instruction(0));
        f->code[i] = LoadWord(S);
    }
    FitArray(S->L, f->code, f->sizecode, n);
}

Proto* LoadFunction(LoadState* S, TString* p)
{
    Proto* f = luaF_newproto(S->L);
    f->source = LoadString(S);
    if (f->source == nullptr)
        f->source = p; // same source as the enclosing function
    f->lineDefined = LoadInt(S);
    f->nups = static_cast<lu_byte>(LoadByte(S));
    f->numparams = static_cast<lu_byte>(LoadByte(S));
    f->is_vararg = static_cast<lu_byte>(LoadByte(S));
    f->maxstacksize = static_cast<lu_byte>(LoadByte(S));
    LoadLines(S, f);
    LoadLocals(S, f);
    LoadUpvalues(S, f);
    LoadConstants(S, f);
    LoadCode(S, f);
    if (!luaU_checkcode(f))
        loaderror(S, "bad code in %s", S->name);
    return f;
}

void TestSize(LoadState* S, int s, const char* what)
{
    int r = LoadByte(S);
    if (r != s)
        loaderror(S, "virtual machine mismatch in %s: size of %s is %d but read %d", S->name, what, s, r);
}

void LoadHeader(LoadState* S)
{
    const char* sig = LUA_SIGNATURE;
    while (*sig != 0 && LoadByte(S) == static_cast<unsigned char>(*sig))
        ++sig;
    if (*sig != 0)
        loaderror(S, "bad signature in %s", S->name);
    int version = LoadByte(S);
    if (version > LUAC_VERSION)
        loaderror(S, "%s too new: read version %d.%d; expected at most %d.%d", S->name, version >> 4,
                  version & 0xF, LUAC_VERSION >> 4, LUAC_VERSION & 0xF);
    if (version < LUAC_VERSION)
        loaderror(S, "%s too old: read version %d.%d; expected at least %d.%d", S->name, version >> 4,
                  version & 0xF, LUAC_VERSION >> 4, LUAC_VERSION & 0xF);
    S->swap = (luaU_endianness() != LoadByte(S)); // need to swap bytes?
    TestSize(S, 4, "int");
    TestSize(S, 4, "size_t");
    TestSize(S, 4, "Instruction");
    TestSize(S, SIZE_OP, "OP");
    TestSize(S, SIZE_A, "A");
    TestSize(S, SIZE_B, "B");
    TestSize(S, SIZE_C, "C");
    TestSize(S, 4, "number");
    if (LoadRawInt(S) != LUAC_TEST_NUMBER)
        loaderror(S, "unknown number format in %s", S->name);
}

// ---------------------------------------------------------------------------------------
// The verifier: every operand that the virtual machine uses as a register, constant,
// upvalue, prototype or jump target must lie inside the function, so that running an
// accepted chunk never reaches outside its frame or its tables.

struct Checker
{
    const Proto* pt;

    bool reg(int r) const { return r >= 0 && r < pt->maxstacksize; }
    bool rk(int x) const { return x < MAXSTACK ? reg(x) : (x - MAXSTACK) < pt->sizek; }
    bool target(int pc, int offset) const
    {
        int64_t dest = static_cast<int64_t>(pc) + 1 + offset;
        return dest >= 0 && dest < pt->sizecode;
    }
    OpCode op(int pc) const { return GET_OPCODE(pt->code[pc]); }
    // A call whose results stay open (up to the stack top) for the next instruction.
    bool openproducer(int pc) const
    {
        if (pc < 0)
            return false;
        OpCode o = op(pc);
        return (o == OP_CALL || o == OP_TAILCALL) && GETARG_C(pt->code[pc]) == 0;
    }
    bool openconsumer(int pc) const
    {
        if (pc >= pt->sizecode)
            return false;
        Instruction i = pt->code[pc];
        switch (GET_OPCODE(i))
        {
        case OP_CALL:
        case OP_TAILCALL:
        case OP_RETURN:
            return GETARG_B(i) == 0;
        case OP_SETLISTO:
            return true;
        default:
            return false;
        }
    }
    // The instruction after a test must be the jump it skips or takes.
    bool followedbyjump(int pc) const { return pc + 1 < pt->sizecode && op(pc + 1) == OP_JMP; }

    bool instruction(int pc) const;
    bool all() const;
};

bool Checker::instruction(int pc) const
{
    Instruction i = pt->code[pc];
    int o = static_cast<int>(GET_OPCODE(i));
    if (o >= NUM_OPCODES)
        return false;
    int a = GETARG_A(i);
    int b = GETARG_B(i);
    int c = GETARG_C(i);
    int bx = GETARG_Bx(i);
    int sbx = GETARG_sBx(i);
    switch (static_cast<OpCode>(o))
    {
    case OP_MOVE:
    case OP_UNM:
    case OP_NOT:
        return reg(a) && reg(b);
    case OP_LOADK:
        return reg(a) && bx < pt->sizek;
    case OP_LOADBOOL:
        return reg(a) && (c == 0 || pc + 2 < pt->sizecode); // a skip must land inside the code
    case OP_LOADNIL:
        return reg(a) && reg(b);
    case OP_GETUPVAL:
    case OP_SETUPVAL:
        return reg(a) && b < pt->nups;
    case OP_GETGLOBAL:
    case OP_SETGLOBAL:
        return reg(a) && bx < pt->sizek && ttisstring(&pt->k[bx]);
    case OP_GETTABLE:
        return reg(a) && reg(b) && rk(c);
    case OP_SETTABLE:
        return reg(a) && rk(b) && rk(c);
    case OP_NEWTABLE:
        // sizes: the array size in its float-byte form, the hash size as a power of two
        return reg(a) && (b >> 3) <= 24 && c < 32;
    case OP_SELF:
        return reg(a) && reg(a + 1) && reg(b) && rk(c);
    case OP_ADD:
    case OP_SUB:
    case OP_MUL:
    case OP_DIV:
    case OP_POW:
        return reg(a) && rk(b) && rk(c);
    case OP_CONCAT:
        return reg(a) && b < c && reg(b) && reg(c);
    case OP_JMP:
        return target(pc, sbx);
    case OP_EQ:
    case OP_LT:
    case OP_LE:
        return rk(b) && rk(c) && followedbyjump(pc);
    case OP_TEST:
        return reg(a) && reg(b) && followedbyjump(pc);
    case OP_CALL:
    case OP_TAILCALL:
        if (!reg(a))
            return false;
        if (b == 0 ? !openproducer(pc - 1) : !reg(a + b - 1))
            return false;
        if (c == 0)
            return openconsumer(pc + 1);
        return c < 2 || reg(a + c - 2);
    case OP_RETURN:
        if (b == 0)
            return openproducer(pc - 1);
        return b < 2 || (reg(a) && reg(a + b - 2));
    case OP_FORLOOP:
        return reg(a + 2) && target(pc, sbx);
    case OP_TFORLOOP:
        // the results go to R(A+2)..R(A+2+C); the call itself is set up right above them
        return reg(a + c + 5) && followedbyjump(pc);
    case OP_TFORPREP:
        return reg(a + 1) && target(pc, sbx);
    case OP_SETLIST:
        return reg(a) && reg(a + 1 + (bx & (LFIELDS_PER_FLUSH - 1)));
    case OP_SETLISTO:
        return reg(a) && openproducer(pc - 1);
    case OP_CLOSE:
        return a <= pt->maxstacksize;
    case OP_CLOSURE:
    {
        if (!reg(a) || bx >= pt->sizep || pt->p[bx] == nullptr)
            return false;
        int nup = pt->p[bx]->nups;
        if (pc + nup >= pt->sizecode)
            return false;
        for (int j = 1; j <= nup; j++)
        { // the pseudo-instructions that name the upvalues
            Instruction u = pt->code[pc + j];
            if (GET_OPCODE(u) == OP_MOVE)
            {
                if (!reg(GETARG_B(u)))
                    return false;
            }
            else if (GET_OPCODE(u) == OP_GETUPVAL)
            {
                if (GETARG_B(u) >= pt->nups)
                    return false;
            }
            else
            {
                return false;
            }
        }
        return true;
    }
    }
    return false;
}

bool Checker::all() const
{
    if (pt->maxstacksize > MAXSTACK)
        return false;
    if (pt->numparams + pt->is_vararg > pt->maxstacksize)
        return false;
    if (pt->nups > MAXUPVALUES)
        return false;
    if (pt->sizeupvalues != 0 && pt->sizeupvalues != pt->nups)
        return false;
    if (pt->sizelineinfo != 0 && pt->sizelineinfo != pt->sizecode)
        return false;
    if (pt->sizecode <= 0 || op(pt->sizecode - 1) != OP_RETURN)
        return false;
    for (int pc = 0; pc < pt->sizecode; pc++)
        if (!instruction(pc))
            return false;
    return true;
}

} // namespace

int luaU_checkcode(const Proto* pt)
{
    return Checker{pt}.all() ? 1 : 0;
}

int luaU_endianness(void)
{
    int x = 1;
    return *reinterpret_cast<char*>(&x);
}

Proto* luaU_undump(lua_State* L, ZIO* Z, Mbuffer* buff)
{
    (void)buff; // strings are gathered in a buffer of the loader's own
    LoadState S;
    const char* s = zname(Z);
    if (s == nullptr)
        s = "?";
    if (*s == '@' || *s == '=')
        S.name = s + 1;
    else if (*s == LUA_SIGNATURE[0])
        S.name = "binary string";
    else
        S.name = s;
    S.L = L;
    S.Z = Z;
    S.swap = 0;
    LoadHeader(&S);
    // the main function's source is always written; should it be missing, the chunk name
    // stands in so that messages never meet a null source
    Proto* f = LoadFunction(&S, luaS_new(L, zname(Z) ? zname(Z) : "=?"));
    // the loaded main function gets a closure without upvalues, so it may not use any
    if (f->nups != 0)
        loaderror(&S, "bad code in %s", S.name);
    return f;
}
