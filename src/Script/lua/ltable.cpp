// Tables (associative arrays).
//
// A table has an array part for the integer keys 1..sizearray and a hash part of chained
// nodes (a chained scatter table with Brent's variation): a key not in its main position
// is moved out when another key needs that position. Integer and float keys are different
// keys; floats are hashed by their bit pattern, with -0.0 taken as 0.0.
#include "Script/lua/ltable.h"

#include <cstddef>
#include <cstring>

#include "Script/lua/ldebug.h"
#include "Script/lua/ldo.h"
#include "Script/lua/lgc.h"
#include "Script/lua/lmem.h"
#include "Script/lua/lobject.h"
#include "Script/lua/lstate.h"

// max size of array part is 2^MAXBITS
#define MAXBITS 24

#define hashpow2(t, n) (gnode(t, lmod((n), sizenode(t))))
#define hashstr(t, str) hashpow2(t, (str)->tsv.hash)
#define hashboolean(t, p) hashpow2(t, p)

// for some types, it is better to avoid modulus by power of 2, as they tend to have many 2 factors
#define hashmod(t, n) (gnode(t, ((n) % ((sizenode(t) - 1) | 1))))
#define hashpointer(t, p) hashmod(t, IntPoint(p))

static inline Node* hashnum(const Table* t, int32_t k)
{
    return hashmod(t, cast(lu_hash, k) + 1u);
}

static inline lu_hash floatbits(float f)
{
    if (f == 0.0f)
        return 0; // -0.0 and 0.0 are one key
    lu_hash u;
    memcpy(&u, &f, sizeof(u));
    return u;
}

Node* luaH_mainposition(const Table* t, const TObject* key)
{
    switch (ttype(key))
    {
    case LUA_TNUMBER:
        return hashnum(t, ivalue(key));
    case LUA_TFLOAT:
        return hashmod(t, floatbits(fvalue(key)));
    case LUA_TSTRING:
        return hashstr(t, tsvalue(key));
    case LUA_TBOOLEAN:
        return hashboolean(t, cast(lu_hash, bvalue(key)));
    case LUA_TLIGHTUSERDATA:
        return hashpointer(t, pvalue(key));
    default:
        return hashpointer(t, gcvalue(key));
    }
}

// returns the index for `key' if `key' is an appropriate key to live in the array part
// of the table, -1 otherwise.
static int arrayindex(const TObject* key)
{
    if (ttisnumber(key))
    {
        int32_t k = ivalue(key);
        if (k >= 1 && k <= MAXARRAYKEY)
            return k;
    }
    return -1;
}

// returns the index of a `key' for table traversals. First goes all elements in the array
// part, then elements in the hash part. The beginning and end of a traversal are signalled
// by -1.
static int luaH_index(lua_State* L, Table* t, StkId key)
{
    int i;
    if (ttisnil(key))
        return -1; // first iteration
    i = arrayindex(key);
    if (0 <= i && i <= t->sizearray)
    {                 // is `key' inside array part?
        return i - 1; // yes; that's the index (corrected to C)
    }
    else
    {
        const TObject* v = luaH_get(t, key);
        if (v == &luaO_nilobject)
            luaG_runerror(L, "invalid key for `next'");
        const Node* n =
            reinterpret_cast<const Node*>(reinterpret_cast<const char*>(v) - offsetof(Node, i_val));
        i = cast(int, n - t->node);
        return i + t->sizearray; // hash elements are numbered after array ones
    }
}

int luaH_next(lua_State* L, Table* t, StkId key)
{
    int i = luaH_index(L, t, key); // find original element
    for (i++; i < t->sizearray; i++)
    { // try first array part
        if (!ttisnil(&t->array[i]))
        { // a non-nil value?
            setivalue(key, i + 1);
            setobj2s(key + 1, &t->array[i]);
            return 1;
        }
    }
    for (i -= t->sizearray; i < sizenode(t); i++)
    { // then hash part
        if (!ttisnil(gval(gnode(t, i))))
        { // a non-nil value?
            setobj2s(key, gkey(gnode(t, i)));
            setobj2s(key + 1, gval(gnode(t, i)));
            return 1;
        }
    }
    return 0; // no more elements
}

// Rehash

static void computesizes(int nums[], int ntotal, int* narray, int* nhash)
{
    int i;
    int a = nums[0];            // number of elements smaller than 2^i
    int na = a;                 // number of elements to go to array part
    int n = (na == 0) ? -1 : 0; // (log of) optimal size for array part
    for (i = 1; i <= MAXBITS && a < *narray && *narray >= twoto(i - 1); i++)
    {
        if (nums[i] > 0)
        {
            a += nums[i];
            if (a >= twoto(i - 1))
            { // more than half elements in use?
                n = i;
                na = a;
            }
        }
    }
    *nhash = ntotal - na;
    *narray = (n == -1) ? 0 : twoto(n);
}

static void numuse(const Table* t, int* narray, int* nhash)
{
    int nums[MAXBITS + 1];
    int i, lg;
    int totaluse = 0;
    // count elements in array part
    for (i = 0, lg = 0; lg <= MAXBITS; lg++)
    {                         // for each slice [2^(lg-1) to 2^lg)
        int ttlg = twoto(lg); // 2^lg
        if (ttlg > t->sizearray)
        {
            ttlg = t->sizearray;
            if (i >= ttlg)
                break;
        }
        nums[lg] = 0;
        for (; i < ttlg; i++)
        {
            if (!ttisnil(&t->array[i]))
            {
                nums[lg]++;
                totaluse++;
            }
        }
    }
    for (; lg <= MAXBITS; lg++)
        nums[lg] = 0;   // reset other counts
    *narray = totaluse; // all previous uses were in array part
    // count elements in hash part
    i = sizenode(t);
    while (i--)
    {
        Node* n = &t->node[i];
        if (!ttisnil(gval(n)))
        {
            int k = arrayindex(gkey(n));
            if (k >= 0)
            {                                 // is `key' an appropriate array index?
                nums[luaO_log2(k - 1) + 1]++; // count as such
                (*narray)++;
            }
            totaluse++;
        }
    }
    computesizes(nums, totaluse, narray, nhash);
}

static void setarrayvector(lua_State* L, Table* t, int size)
{
    int i;
    luaM_reallocvector(L, t->array, t->sizearray, size, TObject);
    for (i = t->sizearray; i < size; i++)
        setnilvalue(&t->array[i]);
    t->sizearray = size;
}

static void setnodevector(lua_State* L, Table* t, int lsize)
{
    int i;
    int size = twoto(lsize);
    if (lsize > MAXBITS)
        luaG_runerror(L, "table overflow");
    if (lsize == 0)
    {                              // no elements to hash part?
        t->node = G(L)->dummynode; // use common `dummynode'
    }
    else
    {
        t->node = luaM_newvector(L, size, Node);
        for (i = 0; i < size; i++)
        {
            t->node[i].next = NULL;
            setnilvalue(gkey(gnode(t, i)));
            setnilvalue(gval(gnode(t, i)));
        }
    }
    t->lsizenode = cast(lu_byte, lsize);
    t->firstfree = gnode(t, size - 1); // first free position to be used
}

static void resize(lua_State* L, Table* t, int nasize, int nhsize)
{
    int i;
    int oldasize = t->sizearray;
    int oldhsize = t->lsizenode;
    Node* nold;
    Node temp[1];
    if (oldhsize)
        nold = t->node; // save old hash ...
    else
    {                         // old hash is `dummynode'
        temp[0] = t->node[0]; // copy it to `temp'
        nold = temp;
        setnilvalue(gkey(G(L)->dummynode)); // restate invariant
        setnilvalue(gval(G(L)->dummynode));
        G(L)->dummynode->next = NULL;
    }
    if (nasize > oldasize) // array part must grow?
        setarrayvector(L, t, nasize);
    // create new hash part with appropriate size
    setnodevector(L, t, nhsize);
    // re-insert elements
    if (nasize < oldasize)
    { // array part must shrink?
        t->sizearray = nasize;
        // re-insert elements from vanishing slice
        for (i = nasize; i < oldasize; i++)
        {
            if (!ttisnil(&t->array[i]))
                setobjt2t(luaH_setnum(L, t, i + 1), &t->array[i]);
        }
        // shrink array
        luaM_reallocvector(L, t->array, oldasize, nasize, TObject);
    }
    // re-insert elements in hash part
    for (i = twoto(oldhsize) - 1; i >= 0; i--)
    {
        Node* old = nold + i;
        if (!ttisnil(gval(old)))
            setobjt2t(luaH_set(L, t, gkey(old)), gval(old));
    }
    if (oldhsize)
        luaM_freearray(L, nold, twoto(oldhsize), Node); // free old array
}

static void rehash(lua_State* L, Table* t)
{
    int nasize, nhsize;
    numuse(t, &nasize, &nhsize); // compute new sizes for array and hash parts
    resize(L, t, nasize, luaO_log2(nhsize) + 1);
}

Table* luaH_new(lua_State* L, int narray, int lnhash)
{
    Table* t = luaM_new(L, Table);
    luaC_link(L, valtogco(t), LUA_TTABLE);
    t->metatable = ttistable(defaultmeta(L)) ? hvalue(defaultmeta(L)) : NULL;
    t->flags = cast(lu_byte, ~0);
    // temporary values (kept only if some malloc fails)
    t->array = NULL;
    t->sizearray = 0;
    t->lsizenode = 0;
    t->node = G(L)->dummynode;
    t->firstfree = t->node;
    setarrayvector(L, t, narray);
    setnodevector(L, t, lnhash);
    return t;
}

void luaH_free(lua_State* L, Table* t)
{
    if (t->lsizenode)
        luaM_freearray(L, t->node, sizenode(t), Node);
    luaM_freearray(L, t->array, t->sizearray, TObject);
    luaM_freelem(L, t);
}

// inserts a new key into a hash table; first, check whether key's main position is free.
// If not, check whether colliding node is in its main position or not: if it is not, move
// colliding node to an empty place and put new key in its main position; otherwise
// (colliding node is in its main position), new key goes to an empty position.
static TObject* newkey(lua_State* L, Table* t, const TObject* key)
{
    TObject* val;
    Node* mp = luaH_mainposition(t, key);
    if (!ttisnil(gval(mp)))
    {                                                  // main position is not free?
        Node* othern = luaH_mainposition(t, gkey(mp)); // `mp' of colliding node
        Node* n = t->firstfree;                        // get a free place
        if (othern != mp)
        { // is colliding node out of its main position?
            // yes; move colliding node into free position
            while (othern->next != mp)
                othern = othern->next; // find previous
            othern->next = n;          // redo the chain with `n' in place of `mp'
            *n = *mp;                  // copy colliding node into free pos. (mp->next also goes)
            mp->next = NULL;           // now `mp' is free
            setnilvalue(gval(mp));
        }
        else
        { // colliding node is in its own main position
            // new node will go into free position
            n->next = mp->next; // chain new position
            mp->next = n;
            mp = n;
        }
    }
    setobj2t(gkey(mp), key);
    for (;;)
    { // correct `firstfree'
        if (ttisnil(gkey(t->firstfree)))
            return gval(mp); // OK; table still has a free place
        else if (t->firstfree == t->node)
            break; // cannot decrement from here
        else
            (t->firstfree)--;
    }
    // no more free places; must create one
    setbvalue(gval(mp), 0);                 // avoid new key being removed
    rehash(L, t);                           // grow table
    val = cast(TObject*, luaH_get(t, key)); // get new position
    setnilvalue(val);
    return val;
}

// generic search function
static const TObject* luaH_getany(Table* t, const TObject* key)
{
    if (ttisnil(key))
        return &luaO_nilobject;
    Node* n = luaH_mainposition(t, key);
    do
    { // check whether `key' is somewhere in the chain
        if (luaO_rawequalObj(gkey(n), key))
            return gval(n); // that's it
        n = n->next;
    } while (n);
    return &luaO_nilobject;
}

const TObject* luaH_get(Table* t, const TObject* key)
{
    switch (ttype(key))
    {
    case LUA_TSTRING:
        return luaH_getstr(t, tsvalue(key));
    case LUA_TNUMBER:
        return luaH_getnum(t, ivalue(key));
    default:
        return luaH_getany(t, key);
    }
}

TObject* luaH_set(lua_State* L, Table* t, const TObject* key)
{
    const TObject* p = luaH_get(t, key);
    t->flags = 0;
    if (p != &luaO_nilobject)
        return cast(TObject*, p);
    if (ttisnil(key))
        luaG_runerror(L, "table index is nil");
    if (ttisfloat(key) && fvalue(key) != fvalue(key))
        luaG_runerror(L, "table index is NaN");
    return newkey(L, t, key);
}

TObject* luaH_setnum(lua_State* L, Table* t, int key)
{
    const TObject* p = luaH_getnum(t, key);
    if (p != &luaO_nilobject)
        return cast(TObject*, p);
    TObject k;
    setivalue(&k, key);
    return newkey(L, t, &k);
}
