// Limits, basic types and small helpers shared by the interpreter's modules.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

#include "Script/lua/lua.h"

typedef uint32_t lu_hash; // type for thread-safe hash values
typedef uint32_t lu_int32;
typedef size_t lu_mem; // an unsigned integer big enough to count the total memory used
typedef int32_t l_mem;
typedef unsigned char lu_byte;

#define MAX_SIZET ((size_t)(~(size_t)0) - 2)
#define MAX_INT (INT_MAX - 2) // maximum value of an int (-2 for safety)

// conversion of pointer to integer for hashing
#define IntPoint(p) ((lu_hash)(uintptr_t)(p))

// type to ensure maximum alignment
union L_Umaxalign
{
    double u;
    void* s;
    long l;
};

#define cast(t, exp) ((t)(exp))

// type for virtual-machine instructions
typedef lu_int32 Instruction;

// maximum depth for calls (unsigned short)
#define LUA_MAXCALLS 4096
// maximum depth for C calls
#define LUA_MAXCCALLS 200
// maximum size for the C stack of a native function
#define LUA_MAXCSTACK 2048

// maximum stack for a Lua function
#define MAXSTACK 250
// maximum number of variables declared in a function
#define MAXVARS 200
// maximum number of upvalues per function
#define MAXUPVALUES 32
// maximum number of parameters
#define MAXPARAMS 100

// minimum size for the string table (must be power of 2)
#define MINSTRTABSIZE 32
// minimum size for string buffer
#define LUA_MINBUFFER 32

#define lua_assert(c) ((void)0)
#define api_check(L, o) ((void)0)
