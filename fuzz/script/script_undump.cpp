// The precompiled-chunk loader and its verifier: any bytes give a function or an error.
// An accepted function is then run under an instruction budget and a memory cap, so that a
// verifier gap that lets the machine reach outside a frame shows up as a sanitizer report.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Script/lua/lauxlib.h"
#include "Script/lua/lua.h"

namespace
{

// Allocation hooks that keep the interpreter under a fixed total.
constexpr size_t kHeader = 16;
constexpr size_t kCap = 64u << 20;
size_t g_inUse = 0;

void* CappedRealloc(void* block, size_t newsize)
{
    size_t old = 0;
    char* base = nullptr;
    if (block)
    {
        base = static_cast<char*>(block) - kHeader;
        memcpy(&old, base, sizeof(old));
    }
    if (newsize > kCap || g_inUse - old + newsize > kCap)
        return nullptr;
    char* p = static_cast<char*>(realloc(base, newsize + kHeader));
    if (p == nullptr)
        return nullptr;
    g_inUse = g_inUse - old + newsize;
    memcpy(p, &newsize, sizeof(newsize));
    return p + kHeader;
}

void CappedFree(void* block)
{
    if (block == nullptr)
        return;
    char* base = static_cast<char*>(block) - kHeader;
    size_t old;
    memcpy(&old, base, sizeof(old));
    g_inUse -= old;
    free(base);
}

int Writer(lua_State*, const void* p, size_t sz, void* ud)
{
    static_cast<std::string*>(ud)->append(static_cast<const char*>(p), sz);
    return 1;
}

void Budget(lua_State* L, lua_Debug*)
{
    luaL_error(L, "instruction budget used up");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lua_setallochooks(CappedRealloc, CappedFree);
    lua_State* L = lua_open();
    if (L == nullptr)
        return 0;
    // always take the loader's path, whatever the first byte
    std::string chunk(reinterpret_cast<const char*>(data), size);
    if (chunk.empty() || chunk[0] != 27)
        chunk.insert(0, 1, '\033');
    int status = luaL_loadbuffer(L, chunk.data(), chunk.size(), "=fuzz");
    if (status == 0)
    {
        if (lua_type(L, -1) != LUA_TFUNCTION)
            abort();
        std::string again; // an accepted chunk can be written out again
        lua_pushvalue(L, -1);
        lua_dump(L, Writer, &again);
        lua_pop(L, 1);
        lua_sethook(L, Budget, LUA_MASKCOUNT, 2000);
        lua_pushinteger(L, 1);
        lua_pushnumber(L, 2.5f);
        lua_pushliteral(L, "x");
        lua_pcall(L, 3, LUA_MULTRET, 0);
    }
    else if (lua_type(L, -1) != LUA_TSTRING)
    {
        abort();
    }
    lua_close(L);
    return 0;
}
