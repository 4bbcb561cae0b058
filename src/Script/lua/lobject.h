// Type definitions for script objects: values, strings, userdata, prototypes, closures,
// upvalues and tables.
#pragma once

#include <cstring>

#include "Script/lua/llimits.h"

// tags for values visible only inside the interpreter
#define NUM_TAGS LUA_TTHREAD
#define LUA_TPROTO (NUM_TAGS + 1)
#define LUA_TUPVAL (NUM_TAGS + 2)

union GCObject;

// Common header of every collectable object.
#define CommonHeader                                                                                         \
    GCObject* next;                                                                                          \
    lu_byte tt;                                                                                              \
    lu_byte marked

struct GCheader
{
    CommonHeader;
};

// The payload of a value: wide enough for a pointer; numbers stay 32 bits.
union Value
{
    GCObject* gc;
    void* p;
    int32_t i; // integer (LUA_TNUMBER)
    float f;   // float (LUA_TFLOAT)
    int b;     // boolean
};

// A script value: a tag and a payload.
struct TObject
{
    int tt;
    Value value;
};

// Macros to test type
#define ttisnil(o) (ttype(o) == LUA_TNIL)
#define ttisnumber(o) (ttype(o) == LUA_TNUMBER)
#define ttisinteger(o) (ttype(o) == LUA_TNUMBER)
#define ttisfloat(o) (ttype(o) == LUA_TFLOAT)
#define ttisstring(o) (ttype(o) == LUA_TSTRING)
#define ttistable(o) (ttype(o) == LUA_TTABLE)
#define ttisfunction(o) (ttype(o) == LUA_TFUNCTION)
#define ttisboolean(o) (ttype(o) == LUA_TBOOLEAN)
#define ttisuserdata(o) (ttype(o) == LUA_TUSERDATA)
#define ttisthread(o) (ttype(o) == LUA_TTHREAD)
#define ttislightuserdata(o) (ttype(o) == LUA_TLIGHTUSERDATA)

// Macros to access values
#define ttype(o) ((o)->tt)
#define gcvalue(o) ((o)->value.gc)
#define pvalue(o) ((o)->value.p)
#define ivalue(o) ((o)->value.i)
#define nvalue(o) ((o)->value.i)
#define fvalue(o) ((o)->value.f)
#define tsvalue(o) (&(o)->value.gc->ts)
#define uvalue(o) (&(o)->value.gc->u)
#define clvalue(o) (&(o)->value.gc->cl)
#define hvalue(o) (&(o)->value.gc->h)
#define bvalue(o) ((o)->value.b)
#define thvalue(o) (&(o)->value.gc->th)

#define l_isfalse(o) (ttisnil(o) || (ttisboolean(o) && bvalue(o) == 0))

// Macros to set values
#define setivalue(obj, x)                                                                                    \
    {                                                                                                        \
        TObject* i_o = (obj);                                                                                \
        i_o->tt = LUA_TNUMBER;                                                                               \
        i_o->value.i = (x);                                                                                  \
    }
#define setnvalue(obj, x) setivalue(obj, x)
#define setfvalue(obj, x)                                                                                    \
    {                                                                                                        \
        TObject* i_o = (obj);                                                                                \
        i_o->tt = LUA_TFLOAT;                                                                                \
        i_o->value.f = (x);                                                                                  \
    }
#define chgivalue(obj, x) ((obj)->value.i = (x))
#define chgfvalue(obj, x) ((obj)->value.f = (x))

#define setpvalue(obj, x)                                                                                    \
    {                                                                                                        \
        TObject* i_o = (obj);                                                                                \
        i_o->tt = LUA_TLIGHTUSERDATA;                                                                        \
        i_o->value.p = (x);                                                                                  \
    }
#define setbvalue(obj, x)                                                                                    \
    {                                                                                                        \
        TObject* i_o = (obj);                                                                                \
        i_o->tt = LUA_TBOOLEAN;                                                                              \
        i_o->value.b = (x);                                                                                  \
    }
#define setsvalue(obj, x)                                                                                    \
    {                                                                                                        \
        GCObject* i_x = cast(GCObject*, (x));                                                                \
        TObject* i_o = (obj);                                                                                \
        i_o->tt = LUA_TSTRING;                                                                               \
        i_o->value.gc = i_x;                                                                                 \
    }
#define setuvalue(obj, x)                                                                                    \
    {                                                                                                        \
        GCObject* i_x = cast(GCObject*, (x));                                                                \
        TObject* i_o = (obj);                                                                                \
        i_o->tt = LUA_TUSERDATA;                                                                             \
        i_o->value.gc = i_x;                                                                                 \
    }
#define setthvalue(obj, x)                                                                                   \
    {                                                                                                        \
        GCObject* i_x = cast(GCObject*, (x));                                                                \
        TObject* i_o = (obj);                                                                                \
        i_o->tt = LUA_TTHREAD;                                                                               \
        i_o->value.gc = i_x;                                                                                 \
    }
#define setclvalue(obj, x)                                                                                   \
    {                                                                                                        \
        GCObject* i_x = cast(GCObject*, (x));                                                                \
        TObject* i_o = (obj);                                                                                \
        i_o->tt = LUA_TFUNCTION;                                                                             \
        i_o->value.gc = i_x;                                                                                 \
    }
#define sethvalue(obj, x)                                                                                    \
    {                                                                                                        \
        GCObject* i_x = cast(GCObject*, (x));                                                                \
        TObject* i_o = (obj);                                                                                \
        i_o->tt = LUA_TTABLE;                                                                                \
        i_o->value.gc = i_x;                                                                                 \
    }
#define setnilvalue(obj) ((obj)->tt = LUA_TNIL)

#define setobj(obj1, obj2)                                                                                   \
    {                                                                                                        \
        const TObject* o2 = (obj2);                                                                          \
        TObject* o1 = (obj1);                                                                                \
        o1->tt = o2->tt;                                                                                     \
        o1->value = o2->value;                                                                               \
    }

// different types of sets, according to destination
#define setobjs2s setobj // from stack to (same) stack
#define setobj2s setobj  // to stack (not from same stack)
#define setsvalue2s setsvalue
#define setobjt2t setobj // from table to same table
#define setobj2t setobj  // to table
#define setobj2n setobj  // to new object
#define setsvalue2n setsvalue

#define setttype(obj, tt) (ttype(obj) = (tt))

#define iscollectable(o) (ttype(o) >= LUA_TSTRING)

typedef TObject* StkId; // index to stack elements

// String headers for string table
union TString
{
    L_Umaxalign dummy; // ensures maximum alignment for strings
    struct
    {
        CommonHeader;
        lu_byte reserved;
        lu_hash hash;
        size_t len;
    } tsv;
};

#define getstr(ts) cast(const char*, (ts) + 1)
#define svalue(o) getstr(tsvalue(o))

union Udata
{
    L_Umaxalign dummy; // ensures maximum alignment for `local' udata
    struct
    {
        CommonHeader;
        struct Table* metatable;
        size_t len;
    } uv;
};

struct LocVar
{
    TString* varname;
    int startpc; // first point where variable is active
    int endpc;   // first point where variable is dead
};

// Function prototypes
struct Proto
{
    CommonHeader;
    TObject* k; // constants used by the function
    Instruction* code;
    Proto** p;          // functions defined inside the function
    int* lineinfo;      // map from opcodes to source lines
    LocVar* locvars;    // information about local variables
    TString** upvalues; // upvalue names
    TString* source;
    int sizeupvalues;
    int sizek; // size of `k'
    int sizecode;
    int sizelineinfo;
    int sizep; // size of `p'
    int sizelocvars;
    int lineDefined;
    GCObject* gclist;
    lu_byte nups; // number of upvalues
    lu_byte numparams;
    lu_byte is_vararg;
    lu_byte maxstacksize;
};

// Upvalues
struct UpVal
{
    CommonHeader;
    TObject* v;    // points to stack or to its own value
    TObject value; // the value (when closed)
};

// Closures
#define ClosureHeader                                                                                        \
    CommonHeader;                                                                                            \
    lu_byte isC;                                                                                             \
    lu_byte nupvalues;                                                                                       \
    GCObject* gclist

struct CClosure
{
    ClosureHeader;
    lua_CFunction f;
    TObject upvalue[1];
};

struct LClosure
{
    ClosureHeader;
    Proto* p;
    TObject g; // global table for this closure
    UpVal* upvals[1];
};

union Closure
{
    CClosure c;
    LClosure l;
};

#define iscfunction(o) (ttype(o) == LUA_TFUNCTION && clvalue(o)->c.isC)
#define isLfunction(o) (ttype(o) == LUA_TFUNCTION && !clvalue(o)->c.isC)

// Tables
struct Node
{
    TObject i_key;
    TObject i_val;
    Node* next; // for chaining
};

struct Table
{
    CommonHeader;
    lu_byte flags;     // 1<<p means tagmethod(p) is not present
    lu_byte lsizenode; // log2 of size of `node' array
    Table* metatable;
    TObject* array; // array part
    Node* node;
    Node* firstfree; // this position is free; all positions after it are full
    GCObject* gclist;
    int sizearray; // size of `array' array
};

// `module' operation for hashing (size is always a power of 2)
#define lmod(s, size) (cast(int, (s) & ((size)-1)))

#define twoto(x) (1 << (x))
#define sizenode(t) (twoto((t)->lsizenode))

extern const TObject luaO_nilobject;

int luaO_log2(unsigned int x);
int luaO_int2fb(unsigned int x);
#define fb2int(x) (((x)&7) << ((x) >> 3))

int luaO_rawequalObj(const TObject* t1, const TObject* t2);
// Integer coercion of text: the whole text must be a base-10 integer (saturating).
int luaO_str2d(const char* s, int32_t* result);

const char* luaO_pushvfstring(lua_State* L, const char* fmt, va_list argp);
const char* luaO_pushfstring(lua_State* L, const char* fmt, ...);
void luaO_chunkid(char* out, const char* source, int len);

// Text of a number: integers "%d", floats "%.5g" (C locale); buff holds 32 characters.
#define LUAI_NUMBUFSIZE 32
void luaO_int2str(int32_t i, char* buff);
void luaO_float2str(float f, char* buff);
