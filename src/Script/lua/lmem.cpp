// The allocation entry point: every block of the interpreter goes through the host's hooks.
#include "Script/lua/lmem.h"

#include <cstdlib>

#include "Script/lua/ldebug.h"
#include "Script/lua/ldo.h"
#include "Script/lua/lstate.h"

static lua_ReallocHook g_reallocHook = nullptr;
static lua_FreeHook g_freeHook = nullptr;

void lua_setallochooks(lua_ReallocHook reallocf, lua_FreeHook freef)
{
    g_reallocHook = reallocf;
    g_freeHook = freef;
}

void* l_realloc(void* block, size_t newsize)
{
    if (g_reallocHook)
        return g_reallocHook(block, newsize);
    return realloc(block, newsize);
}

void l_free(void* block)
{
    if (g_freeHook)
        g_freeHook(block);
    else
        free(block);
}

#define MINSIZEARRAY 4

void* luaM_growaux(lua_State* L, void* block, int* size, int size_elems, int limit, const char* errormsg)
{
    void* newblock;
    int newsize = (*size) * 2;
    if (newsize < MINSIZEARRAY)
        newsize = MINSIZEARRAY; // minimum size
    else if (*size >= limit / 2)
    {                                     // cannot double it?
        if (*size < limit - MINSIZEARRAY) // try something smaller...
            newsize = limit;              // still have at least MINSIZEARRAY free places
        else
            luaG_runerror(L, "%s", errormsg);
    }
    newblock = luaM_realloc(L, block, cast(lu_mem, *size) * cast(lu_mem, size_elems),
                            cast(lu_mem, newsize) * cast(lu_mem, size_elems));
    *size = newsize; // update only when everything else is OK
    return newblock;
}

// The largest block the interpreter asks for (its sizes are 32-bit quantities).
#define MAXBLOCK ((lu_mem)4294967293u)

void* luaM_realloc(lua_State* L, void* block, lu_mem oldsize, lu_mem size)
{
    if (size == 0)
    {
        if (block != NULL)
        {
            l_free(block);
            block = NULL;
        }
        else
            return NULL; // that's all
    }
    else if (size >= MAXBLOCK)
    {
        if (L)
            luaG_runerror(L, "memory allocation error: block too big");
        return NULL;
    }
    else
    {
        block = l_realloc(block, size);
        if (block == NULL)
        {
            if (L && G(L))
                luaD_throw(L, LUA_ERRMEM);
            else
                return NULL; // error before creating the state!
        }
    }
    if (L && G(L))
    {
        G(L)->nblocks -= oldsize;
        G(L)->nblocks += size;
    }
    return block;
}
