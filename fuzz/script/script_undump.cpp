// The precompiled-chunk loader and its verifier: any bytes give a function or an error.
// Accepted functions are not run (the verifier guards memory safety, not termination).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Script/lua/lauxlib.h"
#include "Script/lua/lua.h"

namespace
{

int Writer(lua_State*, const void* p, size_t sz, void* ud)
{
    static_cast<std::string*>(ud)->append(static_cast<const char*>(p), sz);
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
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
        lua_dump(L, Writer, &again);
    }
    else if (lua_type(L, -1) != LUA_TSTRING)
    {
        abort();
    }
    lua_close(L);
    return 0;
}
