// Tables: an array part for dense integer keys and a hash part of chained nodes.
#pragma once

#include "Script/lua/lobject.h"
#include "Script/lua/lstate.h" // GCObject, for the inline lookups

#define gnode(t, i) (&(t)->node[i])
#define gkey(n) (&(n)->i_key)
#define gval(n) (&(n)->i_val)

// largest integer key that may live in the array part
#define MAXARRAYKEY (1 << 24)

TObject* luaH_setnum(lua_State* L, Table* t, int key);

// The two hot lookups are inline: integer keys (array part first) and interned strings.
inline const TObject* luaH_getnum(Table* t, int key)
{
    // in unsigned arithmetic, so that the smallest integer key wraps instead of overflowing
    const unsigned int slot = cast(unsigned int, key) - 1u;
    if (slot < cast(unsigned int, t->sizearray))
        return &t->array[slot];
    Node* n = gnode(t, (cast(lu_hash, key) + 1u) % ((sizenode(t) - 1) | 1));
    do
    { // check whether `key' is somewhere in the chain
        if (ttisnumber(gkey(n)) && ivalue(gkey(n)) == key)
            return gval(n);
        n = n->next;
    } while (n);
    return &luaO_nilobject;
}

inline const TObject* luaH_getstr(Table* t, TString* key)
{
    Node* n = gnode(t, lmod(key->tsv.hash, sizenode(t)));
    do
    { // check whether `key' is somewhere in the chain
        if (ttisstring(gkey(n)) && tsvalue(gkey(n)) == key)
            return gval(n);
        n = n->next;
    } while (n);
    return &luaO_nilobject;
}
const TObject* luaH_get(Table* t, const TObject* key);
TObject* luaH_set(lua_State* L, Table* t, const TObject* key);
Table* luaH_new(lua_State* L, int narray, int lnhash);
void luaH_free(lua_State* L, Table* t);
int luaH_next(lua_State* L, Table* t, StkId key);

// exported only for debugging
Node* luaH_mainposition(const Table* t, const TObject* key);
