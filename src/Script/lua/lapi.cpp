// The C interface: the stack-based functions through which native code uses the interpreter.
#include "Script/lua/lapi.h"

#include <cstring>

#include "Script/lua/ldebug.h"
#include "Script/lua/ldo.h"
#include "Script/lua/lfunc.h"
#include "Script/lua/lgc.h"
#include "Script/lua/lmem.h"
#include "Script/lua/lobject.h"
#include "Script/lua/lstate.h"
#include "Script/lua/lstring.h"
#include "Script/lua/ltable.h"
#include "Script/lua/ltm.h"
#include "Script/lua/lundump.h"
#include "Script/lua/lvm.h"

// Keeps the stack growing when native code pushes past its guaranteed slots.
#define api_incr_top(L)                                                                                      \
    {                                                                                                        \
        if (L->top >= L->stack_last)                                                                         \
            luaD_growstack(L, 1);                                                                            \
        L->top++;                                                                                            \
        if (L->ci->top < L->top)                                                                             \
            L->ci->top = L->top;                                                                             \
    }

// The slot that an index outside the valid range refers to: reads as nil, writes vanish.
static TObject g_nonvalid;

// The slot is set back to nil at each request, because an earlier caller may have written to it
// through luaA_index. It is one static object shared by all states, so the pointer is meant for
// immediate use.
static TObject* nonvalid()
{
    setnilvalue(&g_nonvalid);
    return &g_nonvalid;
}

// Resolves index 0, negative stack indices and pseudo-indices. NULL means that nothing is there,
// and the two callers differ in how they pass that on: luaA_index swaps in the nil slot,
// luaA_indexAcceptable returns the NULL.
static TObject* negindex(lua_State* L, int idx)
{
    if (idx > LUA_REGISTRYINDEX)
    {
        // With three values on the stack, -1 to -3 are accepted and -4 gives NULL, which keeps the
        // result from falling below base.
        if (idx == 0 || -idx > L->top - L->base)
            return NULL;
        return L->top + idx;
    }
    else
        switch (idx)
        { // pseudo-indices
        case LUA_REGISTRYINDEX:
            return registry(L);
        case LUA_GLOBALSINDEX:
            return gt(L);
        default:
        {
            // The running function sits just below base, and its upvalues are what the remaining
            // pseudo-indices refer to.
            TObject* func = (L->base - 1);
            // Turns the pseudo-index into a 1-based upvalue number: LUA_GLOBALSINDEX - 1 becomes 1
            // and selects upvalue[0].
            idx = LUA_GLOBALSINDEX - idx;
            if (!iscfunction(func))
                return NULL;
            return (idx <= clvalue(func)->c.nupvalues) ? &clvalue(func)->c.upvalue[idx - 1] : NULL;
        }
        }
}

// Used where the caller needs a slot in every case; the result is not NULL, so the macros that
// read its type can be applied without a check.
static TObject* luaA_index(lua_State* L, int idx)
{
    if (idx > 0)
    {
        // Positive indices are bounded by the allocated stack, not by top. With stack_last 40
        // slots above base, index 41 is the last one accepted and maps to stack_last itself.
        if (idx > L->stack_last - L->base + 1)
            return nonvalid();
        return L->base + idx - 1;
    }
    else
    {
        TObject* o = negindex(L, idx);
        return o ? o : nonvalid();
    }
}

// Used by the queries that must tell a missing value from nil: a positive index at or above top
// gives NULL, which lua_type reports as LUA_TNONE.
static TObject* luaA_indexAcceptable(lua_State* L, int idx)
{
    if (idx > 0)
    {
        TObject* o = L->base + (idx - 1);
        if (o >= L->top)
            return NULL;
        return o;
    }
    else
        return negindex(L, idx);
}

void luaA_pushobject(lua_State* L, const TObject* o)
{
    // The copy comes before the top is raised, since o may point into the stack and growing can
    // move the stack to another block.
    setobj2s(L->top, o);
    incr_top(L);
}

int lua_checkstack(lua_State* L, int size)
{
    int res;
    // The limit counts the slots in use above base plus the requested ones, and nothing is changed
    // when it is exceeded.
    if ((L->top - L->base + size) > LUA_MAXCSTACK)
        res = 0; // stack overflow
    else
    {
        luaD_checkstack(L, size);
        // The call frame's own limit has to cover the reserved slots too, or it would lie below
        // values that native code is now entitled to push.
        if (L->ci->top < L->top + size)
            L->ci->top = L->top + size;
        res = 1;
    }
    return res;
}

void lua_xmove(lua_State* from, lua_State* to, int n)
{
    int i;
    // Lowering the source top first makes from->top + i run from the deepest moved value upwards,
    // so the values keep their order on the target stack.
    from->top -= n;
    for (i = 0; i < n; i++)
    {
        setobj2s(to->top, from->top + i);
        api_incr_top(to);
    }
}

// Returns the previous handler so that a caller can put it back later. The handler is kept in the
// global state, which all threads of one interpreter share.
lua_CFunction lua_atpanic(lua_State* L, lua_CFunction panicf)
{
    lua_CFunction old;
    old = G(L)->panic;
    G(L)->panic = panicf;
    return old;
}

lua_State* lua_newthread(lua_State* L)
{
    lua_State* L1;
    // The collection step runs before the thread is created. Until it is pushed, the new object is
    // referenced from nowhere the collector looks, so a step between creation and push could free
    // it. The other creating functions keep the same order.
    luaC_checkGC(L);
    L1 = luaE_newthread(L);
    setthvalue(L->top, L1);
    api_incr_top(L);
    return L1;
}

// basic stack manipulation

int lua_gettop(lua_State* L)
{
    return cast(int, L->top - L->base);
}

// A non-negative index is the new height, with new slots filled with nil; a negative one names the
// value that becomes the top, so -1 changes nothing and -3 drops two values.
void lua_settop(lua_State* L, int idx)
{
    if (idx >= 0)
    {
        while (L->top < L->base + idx)
        {
            setnilvalue(L->top);
            api_incr_top(L);
        }
        L->top = L->base + idx;
    }
    else
    {
        // Limits the drop to what is on the stack: with two values, -5 would remove four, so idx
        // becomes -3 and the stack ends up empty.
        if (-(idx + 1) > L->top - L->base)
            idx = -cast(int, L->top - L->base) - 1;
        L->top += idx + 1; // `subtract' index (index is negative)
    }
}

void lua_remove(lua_State* L, int idx)
{
    StkId p;
    p = luaA_indexAcceptable(L, idx);
    // Pseudo-indices resolve to objects outside the stack, which cannot be shifted, so they are
    // ignored together with missing values.
    if (p == NULL || p < L->base || p >= L->top)
        return;
    while (++p < L->top)
        setobjs2s(p - 1, p);
    L->top--;
}

void lua_insert(lua_State* L, int idx)
{
    StkId p;
    StkId q;
    p = luaA_indexAcceptable(L, idx);
    if (p == NULL || p < L->base || p >= L->top)
        return;
    // Shifts the values from p upwards by one, using the free slot at top. The old top value lands
    // in that slot and is then copied to p, so the height stays the same.
    for (q = L->top; q > p; q--)
        setobjs2s(q, q - 1);
    setobjs2s(p, L->top);
}

void lua_replace(lua_State* L, int idx)
{
    if (idx == LUA_GLOBALSINDEX && !ttistable(L->top - 1))
    { // the globals must stay a table
        L->top--;
        return;
    }
    // The target is resolved while the new value is still on the stack, so negative indices count
    // with that value included: -2 is the slot just below it.
    setobj(luaA_index(L, idx), L->top - 1);
    L->top--;
}

void lua_pushvalue(lua_State* L, int idx)
{
    // Copied before the top is raised, because growing the stack may move the slot that idx refers
    // to.
    setobj2s(L->top, luaA_index(L, idx));
    api_incr_top(L);
}

// access functions (stack -> C)

int lua_type(lua_State* L, int idx)
{
    StkId o = luaA_indexAcceptable(L, idx);
    return (o == NULL) ? LUA_TNONE : ttype(o);
}

const char* lua_typename(lua_State* L, int t)
{
    (void)L;
    if (t == LUA_TNONE)
        return "no value";
    // The range check protects the lookup in luaT_typenames from a tag that has no entry.
    if (t < 0 || t > LUA_TTHREAD)
        return "?";
    return luaT_typenames[t];
}

int lua_iscfunction(lua_State* L, int idx)
{
    StkId o = luaA_indexAcceptable(L, idx);
    return (o == NULL) ? 0 : iscfunction(o);
}

int lua_isnumber(lua_State* L, int idx)
{
    TObject n;
    const TObject* o = luaA_indexAcceptable(L, idx);
    // A string passes if it converts to a number; n receives the converted value, so the stack
    // slot keeps its string.
    return (o != NULL && tonumber(o, &n));
}

int lua_isfloat(lua_State* L, int idx)
{
    const TObject* o = luaA_indexAcceptable(L, idx);
    // Strings pass without being parsed, so this is a test of kind only. lua_tonumber does not
    // convert text and gives 0.0 for it; luaL_checkfloat parses strings itself before it gets
    // here.
    return o != NULL && (ttisnumber(o) || ttisfloat(o) || ttisstring(o));
}

int lua_isbool(lua_State* L, int idx)
{
    const TObject* o = luaA_indexAcceptable(L, idx);
    // Narrower than lua_toboolean, which gives a truth value for other kinds too: nil and strings
    // fail here.
    return o != NULL && (ttisboolean(o) || ttisnumber(o));
}

int lua_isstring(lua_State* L, int idx)
{
    int t = lua_type(L, idx);
    // Numbers count as strings because lua_tostring can convert them.
    return (t == LUA_TSTRING || t == LUA_TNUMBER || t == LUA_TFLOAT);
}

int lua_isuserdata(lua_State* L, int idx)
{
    const TObject* o = luaA_indexAcceptable(L, idx);
    return (o != NULL && (ttisuserdata(o) || ttislightuserdata(o)));
}

int lua_rawequal(lua_State* L, int index1, int index2)
{
    StkId o1 = luaA_indexAcceptable(L, index1);
    StkId o2 = luaA_indexAcceptable(L, index2);
    // A missing value equals nothing, not even another missing value.
    return (o1 == NULL || o2 == NULL) ? 0 : luaO_rawequalObj(o1, o2);
}

int lua_lessthan(lua_State* L, int index1, int index2)
{
    StkId o1, o2;
    o1 = luaA_indexAcceptable(L, index1);
    o2 = luaA_indexAcceptable(L, index2);
    // The comparison can call a metamethod, so script code may run here and errors may be raised.
    return (o1 == NULL || o2 == NULL) ? 0 : luaV_lessthan(L, o1, o2);
}

lua_Integer lua_tointeger(lua_State* L, int idx)
{
    TObject n;
    const TObject* o = luaA_indexAcceptable(L, idx);
    // A result of 0 can mean the number 0, a missing value or a failed conversion;
    // luaL_checkinteger calls lua_isnumber to tell them apart.
    if (o != NULL && tonumber(o, &n))
        return ivalue(o);
    return 0;
}

lua_Number lua_tonumber(lua_State* L, int idx)
{
    const TObject* o = luaA_indexAcceptable(L, idx);
    if (o == NULL)
        return 0.0f;
    if (ttisfloat(o))
        return fvalue(o);
    if (ttisnumber(o))
        return cast(float, ivalue(o));
    return 0.0f;
}

int lua_toboolean(lua_State* L, int idx)
{
    const TObject* o = luaA_indexAcceptable(L, idx);
    return (o != NULL) && !l_isfalse(o);
}

const char* lua_tostring(lua_State* L, int idx)
{
    StkId o = luaA_indexAcceptable(L, idx);
    if (o == NULL)
        return NULL;
    if (ttisstring(o))
        return svalue(o);
    const char* s = NULL;
    // The conversion replaces the number in its stack slot with the string. Doing this to a key
    // during a lua_next traversal would change the key and confuse the next step, so convert a
    // copy instead.
    if (luaV_tostring(L, o))
        s = svalue(o);
    // The conversion may have allocated a string, so the collector gets its turn now; the string
    // survives because the slot at idx refers to it. The pointer stays valid only while the string
    // remains reachable.
    luaC_checkGC(L);
    return s;
}

size_t lua_strlen(lua_State* L, int idx)
{
    StkId o = luaA_indexAcceptable(L, idx);
    if (o == NULL)
        return 0;
    if (ttisstring(o))
        return tsvalue(o)->tsv.len;
    // Numbers are converted in place as in lua_tostring, so the length matches the text that a
    // later lua_tostring returns.
    if (luaV_tostring(L, o))
        return tsvalue(o)->tsv.len;
    return 0;
}

void* lua_touserdata(lua_State* L, int idx)
{
    StkId o = luaA_indexAcceptable(L, idx);
    if (o == NULL)
        return NULL;
    switch (ttype(o))
    {
    case LUA_TUSERDATA:
        // The user block starts right after the Udata header, which matches the pointer that
        // lua_newuserdata returned.
        return (uvalue(o) + 1);
    case LUA_TLIGHTUSERDATA:
        return pvalue(o);
    default:
        return NULL;
    }
}

lua_State* lua_tothread(lua_State* L, int idx)
{
    StkId o = luaA_indexAcceptable(L, idx);
    return (o == NULL || !ttisthread(o)) ? NULL : thvalue(o);
}

// Gives an address for identity or display. Strings, numbers, booleans and nil have none here and
// give NULL.
const void* lua_topointer(lua_State* L, int idx)
{
    StkId o = luaA_indexAcceptable(L, idx);
    if (o == NULL)
        return NULL;
    switch (ttype(o))
    {
    case LUA_TTABLE:
        return hvalue(o);
    case LUA_TFUNCTION:
        return clvalue(o);
    case LUA_TTHREAD:
        return thvalue(o);
    case LUA_TUSERDATA:
    case LUA_TLIGHTUSERDATA:
        return lua_touserdata(L, idx);
    default:
        return NULL;
    }
}

Table* lua_totable(lua_State* L, int idx)
{
    StkId o = luaA_indexAcceptable(L, idx);
    // Hands out the interpreter's own table without anchoring it, so the table must stay reachable
    // from the Lua side while the pointer is used.
    return (o != NULL && ttistable(o)) ? hvalue(o) : NULL;
}

// push functions (C -> stack)

void lua_pushnil(lua_State* L)
{
    // The value is written at top first and the macro then makes room for the next push. This
    // works because the interpreter keeps spare slots beyond stack_last.
    setnilvalue(L->top);
    api_incr_top(L);
}

void lua_pushnumber(lua_State* L, lua_Number n)
{
    setfvalue(L->top, n);
    api_incr_top(L);
}

void lua_pushinteger(lua_State* L, lua_Integer n)
{
    setivalue(L->top, n);
    api_incr_top(L);
}

void lua_pushlstring(lua_State* L, const char* s, size_t len)
{
    luaC_checkGC(L);
    // With length 0 the source pointer is not used, so s may then be NULL. Since the length is
    // explicit, embedded NUL bytes are kept.
    setsvalue2s(L->top, luaS_newlstr(L, len ? s : "", len));
    api_incr_top(L);
}

void lua_pushstring(lua_State* L, const char* s)
{
    // NULL text is pushed as nil, so the stack still grows by one value.
    if (s == NULL)
        lua_pushnil(L);
    else
        lua_pushlstring(L, s, strlen(s));
}

const char* lua_pushvfstring(lua_State* L, const char* fmt, va_list argp)
{
    const char* ret;
    luaC_checkGC(L);
    ret = luaO_pushvfstring(L, fmt, argp);
    return ret;
}

const char* lua_pushfstring(lua_State* L, const char* fmt, ...)
{
    const char* ret;
    va_list argp;
    luaC_checkGC(L);
    va_start(argp, fmt);
    ret = luaO_pushvfstring(L, fmt, argp);
    va_end(argp);
    return ret;
}

void lua_pushcclosure(lua_State* L, lua_CFunction fn, int n)
{
    Closure* cl;
    luaC_checkGC(L);
    if (n < 0)
        n = 0;
    // The count is limited to the values above base, so the closure cannot take slots that belong
    // to the caller's frame.
    if (n > L->top - L->base)
        n = cast(int, L->top - L->base);
    cl = luaF_newCclosure(L, n);
    cl->c.f = fn;
    // Pops the upvalues and then copies them from above the new top. For n = 2 the loop fills
    // upvalue[1] and then upvalue[0], the value pushed first. The closure is stored last because
    // its slot held upvalue[0].
    L->top -= n;
    while (n--)
        setobj2n(&cl->c.upvalue[n], L->top + n);
    setclvalue(L->top, cl);
    api_incr_top(L);
}

void lua_pushboolean(lua_State* L, int b)
{
    setbvalue(L->top, (b != 0)); // ensure that true is 1
    api_incr_top(L);
}

void lua_pushlightuserdata(lua_State* L, void* p)
{
    setpvalue(L->top, p);
    api_incr_top(L);
}

void lua_pushtable(lua_State* L, Table* t)
{
    if (t == NULL)
    {
        setnilvalue(L->top);
    }
    else
    {
        sethvalue(L->top, t);
    }
    api_incr_top(L);
}

// get functions (Lua -> stack)

void lua_gettable(lua_State* L, int idx)
{
    StkId t = luaA_index(L, idx);
    // The key's slot also receives the result, so the height does not change. Metamethods are
    // honoured, unlike in lua_rawget.
    luaV_gettable(L, t, L->top - 1, L->top - 1);
}

void lua_rawget(lua_State* L, int idx)
{
    StkId t = luaA_index(L, idx);
    // luaG_runerror raises a Lua error and does not return, so hvalue below is applied to a real
    // table.
    if (!ttistable(t))
        luaG_runerror(L, "table expected");
    setobj2s(L->top - 1, luaH_get(hvalue(t), L->top - 1));
}

void lua_rawgeti(lua_State* L, int idx, int n)
{
    // Resolved before the push, so a negative index counts from the old top.
    StkId o = luaA_index(L, idx);
    if (!ttistable(o))
        luaG_runerror(L, "table expected");
    setobj2s(L->top, luaH_getnum(hvalue(o), n));
    api_incr_top(L);
}

void lua_newtable(lua_State* L)
{
    luaC_checkGC(L);
    sethvalue(L->top, luaH_new(L, 0, 0));
    api_incr_top(L);
}

int lua_getmetatable(lua_State* L, int objindex)
{
    const TObject* obj;
    Table* mt = NULL;
    int res;
    obj = luaA_indexAcceptable(L, objindex);
    if (obj != NULL)
    {
        switch (ttype(obj))
        {
        case LUA_TTABLE:
            mt = hvalue(obj)->metatable;
            break;
        case LUA_TUSERDATA:
            mt = uvalue(obj)->uv.metatable;
            break;
        }
    }
    // The shared default metatable is reported as no metatable. In that case nothing is pushed, so
    // callers may pop a value only after a result of 1.
    if (mt == NULL || mt == hvalue(defaultmeta(L)))
        res = 0;
    else
    {
        sethvalue(L->top, mt);
        api_incr_top(L);
        res = 1;
    }
    return res;
}

void lua_getfenv(lua_State* L, int idx)
{
    StkId o = luaA_index(L, idx);
    // A Lua function has its own table of globals; a C function or a value of another kind gives
    // the globals of the thread.
    setobj2s(L->top, isLfunction(o) ? &clvalue(o)->l.g : gt(L));
    api_incr_top(L);
}

// set functions (stack -> Lua)

void lua_settable(lua_State* L, int idx)
{
    StkId t = luaA_index(L, idx);
    // Key and value stay on the stack during the store, which keeps them reachable while a
    // metamethod may run; they are popped afterwards.
    luaV_settable(L, t, L->top - 2, L->top - 1);
    L->top -= 2; // pop index and value
}

void lua_rawset(lua_State* L, int idx)
{
    StkId t = luaA_index(L, idx);
    if (!ttistable(t))
        luaG_runerror(L, "table expected");
    // luaH_set finds or creates the entry for the key at top - 2 and returns its value slot, which
    // then takes the value from the top.
    setobj2t(luaH_set(L, hvalue(t), L->top - 2), L->top - 1);
    L->top -= 2;
}

void lua_rawseti(lua_State* L, int idx, int n)
{
    StkId o = luaA_index(L, idx);
    if (!ttistable(o))
        luaG_runerror(L, "table expected");
    setobj2t(luaH_setnum(L, hvalue(o), n), L->top - 1);
    L->top--;
}

int lua_setmetatable(lua_State* L, int objindex)
{
    TObject *obj, *mt;
    int res = 1;
    // The object is looked up before the metatable is popped, so an object directly below the
    // metatable has index -2.
    obj = luaA_index(L, objindex);
    // Nil restores the shared default metatable instead of a null pointer, which is what
    // lua_getmetatable later recognises as none.
    mt = (!ttisnil(L->top - 1)) ? L->top - 1 : defaultmeta(L);
    if (!ttistable(mt))
    {
        // The pushed value is popped on failure as well, so the height after the call does not
        // depend on the result.
        L->top--;
        return 0;
    }
    switch (ttype(obj))
    {
    case LUA_TTABLE:
    {
        hvalue(obj)->metatable = hvalue(mt);
        break;
    }
    case LUA_TUSERDATA:
    {
        uvalue(obj)->uv.metatable = hvalue(mt);
        break;
    }
    default:
    {
        res = 0; // cannot set
        break;
    }
    }
    L->top--;
    return res;
}

int lua_setfenv(lua_State* L, int idx)
{
    StkId o;
    int res = 0;
    o = luaA_index(L, idx);
    // The popped slot still holds its value until the next push, so it can be tested and copied
    // below. It is popped even if the function cannot take it.
    L->top--;
    if (isLfunction(o) && ttistable(L->top))
    {
        res = 1;
        clvalue(o)->l.g = *(L->top);
    }
    return res;
}

// `load' and `call' functions (run Lua code)

void lua_call(lua_State* L, int nargs, int nresults)
{
    StkId func;
    // The function lies below its arguments: with two arguments it is at top - 3. Errors are not
    // caught here and pass to the nearest protected call.
    func = L->top - (nargs + 1);
    luaD_call(L, func, nresults);
}

// Execute a protected call.
struct CallS
{ // data to `f_call'
    StkId func;
    int nresults;
};

// Fits luaD_call to the callback form that luaD_pcall expects, with the call's data passed through
// the untyped pointer.
static void f_call(lua_State* L, void* ud)
{
    CallS* c = cast(CallS*, ud);
    luaD_call(L, c->func, c->nresults);
}

int lua_pcall(lua_State* L, int nargs, int nresults, int errfunc)
{
    CallS c;
    int status;
    ptrdiff_t func;
    // The handler is kept as an offset from the start of the stack because the stack may move
    // during the call; an offset of 0 means no handler.
    func = (errfunc == 0) ? 0 : savestack(L, luaA_index(L, errfunc));
    c.func = L->top - (nargs + 1); // function to be called
    c.nresults = nresults;
    // The function's offset tells luaD_pcall where to cut the stack after an error, so function
    // and arguments are gone and the error message takes their place.
    status = luaD_pcall(L, f_call, &c, savestack(L, c.func), func);
    return status;
}

int lua_load(lua_State* L, lua_Chunkreader reader, void* data, const char* chunkname)
{
    ZIO z;
    int status;
    int c;
    if (!chunkname)
        chunkname = "?";
    luaZ_init(&z, reader, data, chunkname);
    // Peeks at the first character without consuming it. If it matches the start of the binary
    // signature, the chunk is loaded as precompiled code, otherwise it is parsed as source text.
    c = luaZ_lookahead(&z);
    status = luaD_protectedparser(L, &z, (c == LUA_SIGNATURE[0]));
    return status;
}

int lua_dump(lua_State* L, lua_Chunkwriter writer, void* data)
{
    int status;
    TObject* o;
    o = L->top - 1;
    // The height is tested first, so the top slot is not examined on an empty stack. Functions
    // with upvalues are refused because the prototype alone does not carry their values. The
    // function stays on the stack.
    if (lua_gettop(L) >= 1 && isLfunction(o) && clvalue(o)->l.nupvalues == 0)
    {
        luaU_dump(L, clvalue(o)->l.p, writer, data);
        status = 1;
    }
    else
        status = 0;
    return status;
}

// Garbage-collection functions

// GC values are expressed in Kbytes: #bytes/2^10
#define GCscalel(x) ((x) >> 10)
// Rounds down to whole Kbytes: 2047 bytes give 1.
#define GCscale(x) (cast(int, GCscalel(x)))
// The cast comes before the shift; in a 32-bit int, 2097152 << 10 would already overflow.
#define GCunscale(x) (cast(lu_mem, x) << 10)

int lua_getgcthreshold(lua_State* L)
{
    return GCscale(G(L)->GCthreshold);
}

int lua_getgccount(lua_State* L)
{
    return GCscale(G(L)->nblocks);
}

void lua_setgcthreshold(lua_State* L, int newthreshold)
{
    // With a 32-bit int the largest threshold taken literally is 2147483647 >> 10 = 2097151
    // Kbytes; larger and negative values both switch to the huge limit.
    if (newthreshold < 0 || cast(lu_mem, newthreshold) > GCscalel(cast(lu_mem, INT_MAX)))
        G(L)->GCthreshold = cast(lu_mem, INT_MAX) << 10; // effectively never
    else
        G(L)->GCthreshold = GCunscale(newthreshold);
    // The new threshold may already be below the memory in use, so it is checked at once; a
    // threshold of 0 therefore starts a collection immediately.
    luaC_checkGC(L);
}

// miscellaneous functions

int lua_error(lua_State* L)
{
    // Takes the error value from the top of the stack and leaves by a non-local jump to the
    // nearest protected call.
    luaG_errormsg(L);
    return 0; // to avoid warnings
}

int lua_next(lua_State* L, int idx)
{
    StkId t;
    int more;
    t = luaA_index(L, idx);
    if (!ttistable(t))
        luaG_runerror(L, "table expected");
    // luaH_next overwrites the key at top - 1 with the next key and puts its value in the slot
    // above, so raising the top once is enough to publish the pair. Start with a nil key, and pop
    // just the value before the following call.
    more = luaH_next(L, hvalue(t), L->top - 1);
    if (more)
    {
        api_incr_top(L);
    }
    else             // no more elements
        L->top -= 1; // remove key
    return more;
}

void lua_concat(lua_State* L, int n)
{
    luaC_checkGC(L);
    if (n >= 2)
    {
        // The last operand is passed as an offset from base because metamethods may move the
        // stack. The result lands in the first operand's slot, so with n = 3 two slots are then
        // dropped.
        luaV_concat(L, n, cast(int, L->top - L->base) - 1);
        L->top -= (n - 1);
    }
    else if (n == 0)
    { // push empty string
        setsvalue2s(L->top, luaS_newlstr(L, "", 0));
        api_incr_top(L);
    }
    // else n == 1; nothing to do
}

void* lua_newuserdata(lua_State* L, size_t size)
{
    Udata* u;
    luaC_checkGC(L);
    u = luaS_newudata(L, size);
    setuvalue(L->top, u);
    api_incr_top(L);
    // The memory belongs to the collector, so the pointer is valid while the pushed userdata stays
    // reachable.
    return u + 1;
}

// Finds upvalue n, counted from 1. NULL means there is none and leaves *val unset, so callers must
// test the name before using val.
static const char* aux_upvalue(lua_State* L, int funcindex, int n, TObject** val)
{
    Closure* f;
    StkId fi = luaA_index(L, funcindex);
    if (!ttisfunction(fi) || n < 1)
        return NULL;
    f = clvalue(fi);
    if (f->c.isC)
    {
        if (n > f->c.nupvalues)
            return NULL;
        *val = &f->c.upvalue[n - 1];
        // Upvalues of C functions have no names; the empty string still marks success, which is
        // why callers test the pointer and not the text.
        return "";
    }
    else
    {
        Proto* p = f->l.p;
        // Both counts are checked because both arrays are indexed below: the names in the
        // prototype and the captured variables in the closure.
        if (n > p->sizeupvalues || n > f->l.nupvalues)
            return NULL;
        *val = f->l.upvals[n - 1]->v;
        return getstr(p->upvalues[n - 1]);
    }
}

const char* lua_getupvalue(lua_State* L, int funcindex, int n)
{
    const char* name;
    TObject* val;
    name = aux_upvalue(L, funcindex, n, &val);
    if (name)
    {
        // Pushes only when the upvalue exists, so a NULL result leaves the stack as it was.
        setobj2s(L->top, val);
        api_incr_top(L);
    }
    return name;
}

const char* lua_setupvalue(lua_State* L, int funcindex, int n)
{
    const char* name;
    TObject* val;
    name = aux_upvalue(L, funcindex, n, &val);
    if (name)
    {
        // On failure the value stays on the stack and the caller has to remove it. For a Lua
        // function the write goes to the captured variable itself, so other closures sharing it
        // see the change.
        L->top--;
        setobj(val, L->top);
    }
    return name;
}
