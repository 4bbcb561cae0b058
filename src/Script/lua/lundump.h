// Precompiled chunks: reading (with the bytecode verifier) and writing.
#pragma once

#include "Script/lua/lobject.h"
#include "Script/lua/lzio.h"

// Loads a precompiled chunk from the stream; raises a run-time error for a malformed one.
Proto* luaU_undump(lua_State* L, ZIO* Z, Mbuffer* buff);

// Writes the function prototype as a precompiled chunk through the writer.
void luaU_dump(lua_State* L, const Proto* Main, lua_Chunkwriter w, void* data);

// 1 on a little-endian machine, 0 otherwise.
int luaU_endianness(void);

// Checks a loaded prototype's code (registers, constants, jumps, upvalues); 1 when sound.
int luaU_checkcode(const Proto* pt);

// the chunk header
#define LUA_SIGNATURE "\033Lua"   // binary files start with "<esc>Lua"
#define LUAC_VERSION 0x50         // version byte written and accepted
#define LUAC_TEST_NUMBER 31415926 // a 32-bit integer whose bytes reveal the byte order
