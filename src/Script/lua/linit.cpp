// Opens the standard script libraries in the order the host expects.

#include "Script/lua/lua.h"
#include "Script/lua/lualib.h"

void luaopen_stdlibs(lua_State* L)
{
    static const lua_CFunction openers[] = {luaopen_base, luaopen_string, luaopen_table};
    for (lua_CFunction open : openers)
    {
        int top = lua_gettop(L);
        open(L);
        lua_settop(L, top);
    }
}
