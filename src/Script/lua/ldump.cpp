// Writing of precompiled chunks: the header, then the main function record with its nested
// functions. Multi-byte fields are written in the machine's byte order, which the header's
// byte-order flag announces to the reader.

#include <cstring>

#include "Script/lua/lobject.h"
#include "Script/lua/lopcodes.h"
#include "Script/lua/lstate.h"
#include "Script/lua/lundump.h"

namespace
{

struct DumpState
{
    lua_State* L;
    lua_Chunkwriter write;
    void* data;
};

void DumpBlock(const void* b, size_t size, DumpState* D)
{
    D->write(D->L, b, size, D->data);
}

void DumpByte(int y, DumpState* D)
{
    char x = static_cast<char>(y);
    DumpBlock(&x, 1, D);
}

void DumpWord(uint32_t x, DumpState* D)
{
    unsigned char b[4];
    memcpy(b, &x, 4); // the machine's own byte order
    DumpBlock(b, 4, D);
}

void DumpInt(int32_t x, DumpState* D)
{
    DumpWord(static_cast<uint32_t>(x), D);
}

void DumpFloat(float f, DumpState* D)
{
    uint32_t w;
    memcpy(&w, &f, 4);
    DumpWord(w, D);
}

void DumpString(const TString* s, DumpState* D)
{
    if (s == nullptr)
    {
        DumpWord(0, D);
        return;
    }
    size_t size = s->tsv.len + 1; // include the trailing NUL
    DumpWord(static_cast<uint32_t>(size), D);
    DumpBlock(getstr(s), size, D);
}

void DumpFunction(const Proto* f, const TString* p, DumpState* D);

void DumpConstants(const Proto* f, DumpState* D)
{
    DumpInt(f->sizek, D);
    for (int i = 0; i < f->sizek; i++)
    {
        const TObject* o = &f->k[i];
        DumpByte(ttype(o), D);
        switch (ttype(o))
        {
        case LUA_TNUMBER:
            DumpInt(ivalue(o), D);
            break;
        case LUA_TFLOAT:
            DumpFloat(fvalue(o), D);
            break;
        case LUA_TSTRING:
            DumpString(tsvalue(o), D);
            break;
        default:
            break; // nil: the tag alone
        }
    }
    DumpInt(f->sizep, D);
    for (int i = 0; i < f->sizep; i++)
        DumpFunction(f->p[i], f->source, D);
}

void DumpFunction(const Proto* f, const TString* p, DumpState* D)
{
    DumpString((f->source == p) ? nullptr : f->source, D);
    DumpInt(f->lineDefined, D);
    DumpByte(f->nups, D);
    DumpByte(f->numparams, D);
    DumpByte(f->is_vararg, D);
    DumpByte(f->maxstacksize, D);
    DumpInt(f->sizelineinfo, D);
    for (int i = 0; i < f->sizelineinfo; i++)
        DumpInt(f->lineinfo[i], D);
    DumpInt(f->sizelocvars, D);
    for (int i = 0; i < f->sizelocvars; i++)
    {
        DumpString(f->locvars[i].varname, D);
        DumpInt(f->locvars[i].startpc, D);
        DumpInt(f->locvars[i].endpc, D);
    }
    DumpInt(f->sizeupvalues, D);
    for (int i = 0; i < f->sizeupvalues; i++)
        DumpString(f->upvalues[i], D);
    DumpConstants(f, D);
    DumpInt(f->sizecode, D);
    for (int i = 0; i < f->sizecode; i++)
        DumpWord(f->code[i], D);
}

void DumpHeader(DumpState* D)
{
    DumpBlock(LUA_SIGNATURE, 4, D);
    DumpByte(LUAC_VERSION, D);
    DumpByte(luaU_endianness(), D);
    DumpByte(4, D); // int
    DumpByte(4, D); // length (size_t)
    DumpByte(4, D); // Instruction
    DumpByte(SIZE_OP, D);
    DumpByte(SIZE_A, D);
    DumpByte(SIZE_B, D);
    DumpByte(SIZE_C, D);
    DumpByte(4, D); // number
    DumpInt(LUAC_TEST_NUMBER, D);
}

} // namespace

void luaU_dump(lua_State* L, const Proto* Main, lua_Chunkwriter w, void* data)
{
    DumpState D;
    D.L = L;
    D.write = w;
    D.data = data;
    DumpHeader(&D);
    DumpFunction(Main, nullptr, &D);
}
