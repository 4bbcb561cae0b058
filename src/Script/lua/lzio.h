// Buffered input stream of chunks, and the growable scratch buffer.
#pragma once

#include "Script/lua/lua.h"
#include "Script/lua/llimits.h"

#define EOZ (-1) // end of stream

struct Zio
{
    size_t n;      // bytes still unread
    const char* p; // current position in buffer
    lua_Chunkreader reader;
    void* data; // additional data
    const char* name;
};
typedef Zio ZIO;

#define char2int(c) cast(int, cast(unsigned char, (c)))
#define zgetc(z) (((z)->n--) > 0 ? char2int(*(z)->p++) : luaZ_fill(z))
#define zname(z) ((z)->name)

void luaZ_init(ZIO* z, lua_Chunkreader reader, void* data, const char* name);
size_t luaZ_read(ZIO* z, void* b, size_t n); // read next n bytes; returns bytes missing
int luaZ_lookahead(ZIO* z);

struct Mbuffer
{
    char* buffer;
    size_t buffsize;
};

char* luaZ_openspace(lua_State* L, Mbuffer* buff, size_t n);

#define luaZ_initbuffer(L, buff) ((buff)->buffer = NULL, (buff)->buffsize = 0)
#define luaZ_sizebuffer(buff) ((buff)->buffsize)
#define luaZ_buffer(buff) ((buff)->buffer)
#define luaZ_resizebuffer(L, buff, size)                                                                     \
    (luaM_reallocvector(L, (buff)->buffer, (buff)->buffsize, size, char), (buff)->buffsize = size)
#define luaZ_freebuffer(L, buff) luaZ_resizebuffer(L, buff, 0)

int luaZ_fill(ZIO* z);
