// Any text given to the compiler yields either a function or a syntax (or memory) error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Script/lua/lauxlib.h"
#include "Script/lua/lua.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lua_State* L = lua_open();
    if (L == nullptr)
        return 0;
    // text only: a leading escape would hand the input to the chunk loader instead
    if (size > 0 && data[0] == 27)
    {
        lua_close(L);
        return 0;
    }
    int status = luaL_loadbuffer(L, reinterpret_cast<const char*>(data), size, "=fuzz");
    if (status == 0)
    {
        if (lua_type(L, -1) != LUA_TFUNCTION)
            abort();
    }
    else
    {
        if (status != LUA_ERRSYNTAX && status != LUA_ERRMEM && status != LUA_ERRRUN)
            abort();
        if (lua_type(L, -1) != LUA_TSTRING)
            abort();
    }
    lua_close(L);
    return 0;
}
