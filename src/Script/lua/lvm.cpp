// The virtual machine: a register machine executing 32-bit instructions.
#include "Script/lua/lvm.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Script/lua/ldebug.h"
#include "Script/lua/ldo.h"
#include "Script/lua/lfunc.h"
#include "Script/lua/lgc.h"
#include "Script/lua/lobject.h"
#include "Script/lua/lopcodes.h"
#include "Script/lua/lstate.h"
#include "Script/lua/lstring.h"
#include "Script/lua/ltable.h"
#include "Script/lua/ltm.h"

// limit for table tag-method chains (to avoid loops)
#define MAXTAGLOOP 100

// Yields a pointer to an integer value: obj itself when it already holds one, or n after a string
// has been parsed into it. Callers must use the returned pointer, because n stays unwritten in the
// first case. Anything else, a float included, gives NULL.
const TObject* luaV_tonumber(const TObject* obj, TObject* n)
{
    int32_t num;
    if (ttisnumber(obj))
        return obj;
    // strlen stops at the first zero byte, so comparing it with the stored length rejects strings
    // with embedded zeros; luaO_str2d would otherwise see only the part before the zero. For
    // example, "12\0x" has strlen 2 but length 4 and is not a number.
    if (ttisstring(obj) && strlen(svalue(obj)) == tsvalue(obj)->tsv.len && luaO_str2d(svalue(obj), &num))
    {
        setivalue(n, num);
        return n;
    }
    return NULL;
}

// Converts in place: the stack slot itself becomes a string, so later reads of that register see
// the string and not the number. Returns 1 if an integer or float was converted and 0, with the
// slot untouched, for any other type.
int luaV_tostring(lua_State* L, StkId obj)
{
    char s[LUAI_NUMBUFSIZE];
    if (ttisnumber(obj))
        luaO_int2str(ivalue(obj), s);
    else if (ttisfloat(obj))
        luaO_float2str(fvalue(obj), s);
    else
        return 0;
    setsvalue2s(obj, luaS_new(L, s));
    return 1;
}

// Calls the metamethod f with (p1, p2); leaves its result at L->top (just above the top).
static void callTMres(lua_State* L, const TObject* f, const TObject* p1, const TObject* p2)
{
    setobj2s(L->top, f);      // push function
    setobj2s(L->top + 1, p1); // 1st argument
    setobj2s(L->top + 2, p2); // 2nd argument
    // Growing the stack may move it, so the three values are copied first, into slots above the
    // top, and the pointers p1 and p2 are not used afterwards.
    luaD_checkstack(L, 3);    // cannot check before (could invalidate p1, p2)
    L->top += 3;
    luaD_call(L, L->top - 3, 1);
    // After the call the single result sits just below the top. Dropping the top by one makes
    // L->top point at it, so callers must copy it before anything else is pushed.
    L->top--; // result will be in L->top
}

// Three-argument variant for assignments. It asks for zero results, so nothing is left above the
// top and there is no value to fetch afterwards.
static void callTM(lua_State* L, const TObject* f, const TObject* p1, const TObject* p2, const TObject* p3)
{
    setobj2s(L->top, f);      // push function
    setobj2s(L->top + 1, p1); // 1st argument
    setobj2s(L->top + 2, p2); // 2nd argument
    setobj2s(L->top + 3, p3); // 3th argument
    luaD_checkstack(L, 4);    // cannot check before (could invalidate p1...p3)
    L->top += 4;
    luaD_call(L, L->top - 4, 0);
}

// Follows a chain of index metamethods: a function is called and its result stored in val, while
// any other handler becomes the next object to index with the same key. The lookup is tried at
// most MAXTAGLOOP times, so metatables that refer to each other in a circle end in an error
// instead of an endless loop.
void luaV_gettable(lua_State* L, const TObject* t, TObject* key, StkId val)
{
    int loop;
    for (loop = 0; loop < MAXTAGLOOP; loop++)
    {
        const TObject* tm;
        if (ttistable(t))
        { // `t' is a table?
            Table* h = hvalue(t);
            const TObject* res = luaH_get(h, key); // do a primitive get
            // tm is assigned only when the primitive lookup gave nil, which is the only case where
            // it is read below. A present value wins over the metamethod, and nil without a
            // metamethod is a valid result.
            if (!ttisnil(res) || (tm = fasttm(L, h->metatable, TM_INDEX)) == NULL)
            { // or no TM?
                setobj2s(val, res);
                return;
            }
            // else will try the tag method
        }
        else if (ttisnil(tm = luaT_gettmbyobj(L, t, TM_INDEX)))
            luaG_typeerror(L, t, "index");
        if (ttisfunction(tm))
        {
            // val points into the Lua stack, which the metamethod may reallocate. It is kept as an
            // offset across the call and turned back into a pointer before the result is written.
            ptrdiff_t r = savestack(L, val);
            callTMres(L, tm, t, key);
            val = restorestack(L, r);
            setobj2s(val, L->top);
            return;
        }
        t = tm; // else repeat with `tm'
    }
    luaG_runerror(L, "loop in gettable");
}

// Mirrors luaV_gettable for writes: the metamethod is consulted only if the key currently holds
// nil, so overwriting an existing field does not trigger it. A handler that is not a function
// becomes the next target of the assignment.
void luaV_settable(lua_State* L, const TObject* t, TObject* key, const TObject* val)
{
    int loop;
    for (loop = 0; loop < MAXTAGLOOP; loop++)
    {
        const TObject* tm;
        if (ttistable(t))
        { // `t' is a table?
            Table* h = hvalue(t);
            // luaH_set returns the slot for the key, so the value can be written straight through
            // oldval once the metamethod check has passed.
            TObject* oldval = luaH_set(L, h, key); // do a primitive set
            if (!ttisnil(oldval) ||                // result is no nil?
                (tm = fasttm(L, h->metatable, TM_NEWINDEX)) == NULL)
            { // or no TM?
                setobj2t(oldval, val);
                return;
            }
            // else will try the tag method
        }
        else if (ttisnil(tm = luaT_gettmbyobj(L, t, TM_NEWINDEX)))
            luaG_typeerror(L, t, "index");
        if (ttisfunction(tm))
        {
            callTM(L, tm, t, key, val);
            return;
        }
        t = tm; // else repeat with `tm'
    }
    luaG_runerror(L, "loop in settable");
}

// Returns 1 after storing the metamethod's result in res, or 0 if neither operand supplies a
// function, leaving the caller to raise the fitting error. The left operand's handler takes
// precedence, yet both operands are passed in their original order whichever one supplied it.
static int call_binTM(lua_State* L, const TObject* p1, const TObject* p2, StkId res, TMS event)
{
    // res is a stack slot and is saved as an offset, since looking up and calling the handler may
    // move the stack.
    ptrdiff_t result = savestack(L, res);
    const TObject* tm = luaT_gettmbyobj(L, p1, event); // try first operand
    if (ttisnil(tm))
        tm = luaT_gettmbyobj(L, p2, event); // try second operand
    if (!ttisfunction(tm))
        return 0;
    callTMres(L, tm, p1, p2);
    res = restorestack(L, result); // previous call may change stack
    setobj2s(res, L->top);
    return 1;
}

// Picks a handler for equality only if both operands agree on it: either they share a metatable or
// their two handlers are raw-equal. NULL means that the objects are to be treated as different.
static const TObject* get_compTM(lua_State* L, Table* mt1, Table* mt2, TMS event)
{
    const TObject* tm1 = fasttm(L, mt1, event);
    const TObject* tm2;
    if (tm1 == NULL)
        return NULL; // no metamethod
    if (mt1 == mt2)
        return tm1; // same metatables => same metamethods
    tm2 = fasttm(L, mt2, event);
    if (tm2 == NULL)
        return NULL;                // no metamethod
    if (luaO_rawequalObj(tm1, tm2)) // same metamethods?
        return tm1;
    return NULL;
}

// Three-way result: -1 when there is no common handler, otherwise 0 or 1 for the truth of what the
// handler returned. Callers must test for -1 before using the value as a boolean.
static int call_orderTM(lua_State* L, const TObject* p1, const TObject* p2, TMS event)
{
    const TObject* tm1 = luaT_gettmbyobj(L, p1, event);
    const TObject* tm2;
    if (ttisnil(tm1))
        return -1; // no metamethod?
    tm2 = luaT_gettmbyobj(L, p2, event);
    // If only the second operand lacks a handler, tm2 is nil and differs from tm1, so this test
    // covers that case too.
    if (!luaO_rawequalObj(tm1, tm2)) // different metamethods?
        return -1;
    callTMres(L, tm1, p1, p2);
    return !l_isfalse(L->top);
}

// Orders strings by the current locale while allowing embedded zeros. strcoll stops at a zero
// byte, so the strings are compared piece by piece. For "a\0b" and "a\0c" the first round finds
// "a" equal with len 1, both pointers advance by 2, and the second round compares "b" with "c".
static int luaV_strcmp(const TString* ls, const TString* rs)
{
    const char* l = getstr(ls);
    size_t ll = ls->tsv.len;
    const char* r = getstr(rs);
    size_t lr = rs->tsv.len;
    for (;;)
    {
        int temp = strcoll(l, r);
        if (temp != 0)
            return temp;
        else
        {                           // strings are equal up to a `\0'
            size_t len = strlen(l); // index of first `\0' in both strings
            // The piece ends at r's full length, so r has no more bytes. The strings are equal if
            // l ends here as well; otherwise l is longer and counts as greater.
            if (len == lr)          // r is finished?
                return (len == ll) ? 0 : 1;
            else if (len == ll) // l is finished?
                return -1;      // l is smaller than r (because r is not finished)
            // both strings longer than `len'; go on comparing (after the `\0')
            len++;
            l += len;
            ll -= len;
            r += len;
            lr -= len;
        }
    }
}

// Both operands must have the same type tag. Integers and floats carry different tags, so
// comparing 1 with 1.5 raises an order error rather than converting, and a number is not compared
// with a string either. Types without a built-in order need a shared metamethod.
int luaV_lessthan(lua_State* L, const TObject* l, const TObject* r)
{
    int res;
    if (ttype(l) != ttype(r))
        luaG_ordererror(L, l, r);
    else if (ttisnumber(l))
        return ivalue(l) < ivalue(r);
    else if (ttisfloat(l))
        return fvalue(l) < fvalue(r);
    else if (ttisstring(l))
        return luaV_strcmp(tsvalue(l), tsvalue(r)) < 0;
    else if ((res = call_orderTM(L, l, r, TM_LT)) != -1)
        return res;
    luaG_ordererror(L, l, r);
}

// Follows the same type rules as luaV_lessthan. Without a "less or equal" handler, l <= r is
// computed as not (r < l), which is why the operands are swapped and the result negated in the
// fallback. That equivalence holds only for handlers that define a total order.
static int luaV_lessequal(lua_State* L, const TObject* l, const TObject* r)
{
    int res;
    if (ttype(l) != ttype(r))
        luaG_ordererror(L, l, r);
    else if (ttisnumber(l))
        return ivalue(l) <= ivalue(r);
    else if (ttisfloat(l))
        return fvalue(l) <= fvalue(r);
    else if (ttisstring(l))
        return luaV_strcmp(tsvalue(l), tsvalue(r)) <= 0;
    else if ((res = call_orderTM(L, l, r, TM_LE)) != -1) // first try `le'
        return res;
    else if ((res = call_orderTM(L, r, l, TM_LT)) != -1) // else try `lt'
        return !res;
    luaG_ordererror(L, l, r);
}

// Only the type of t1 is examined, so the caller must have established that both values have the
// same type. Tables and userdata are equal by identity first, and only distinct objects reach the
// metamethod.
int luaV_equalval(lua_State* L, const TObject* t1, const TObject* t2)
{
    const TObject* tm;
    switch (ttype(t1))
    {
    case LUA_TNIL:
        return 1;
    case LUA_TNUMBER:
        return ivalue(t1) == ivalue(t2);
    case LUA_TFLOAT:
        return fvalue(t1) == fvalue(t2);
    case LUA_TBOOLEAN:
        // Both sides are reduced to 0 or 1 so that two different nonzero representations of true
        // still compare equal.
        return (bvalue(t1) != 0) == (bvalue(t2) != 0);
    case LUA_TLIGHTUSERDATA:
        return pvalue(t1) == pvalue(t2);
    case LUA_TUSERDATA:
    {
        if (uvalue(t1) == uvalue(t2))
            return 1;
        tm = get_compTM(L, uvalue(t1)->uv.metatable, uvalue(t2)->uv.metatable, TM_EQ);
        break; // will try TM
    }
    case LUA_TTABLE:
    {
        if (hvalue(t1) == hvalue(t2))
            return 1;
        tm = get_compTM(L, hvalue(t1)->metatable, hvalue(t2)->metatable, TM_EQ);
        break; // will try TM
    }
    default:
        // The remaining collectable types are compared by address. This works for strings because
        // Lua interns them, so equal contents mean the same object.
        return gcvalue(t1) == gcvalue(t2);
    }
    if (tm == NULL)
        return 0;             // no TM?
    callTMres(L, tm, t1, t2); // call TM
    return !l_isfalse(L->top);
}

// Concatenates total values ending at register last, working from right to left, and leaves the
// result in the leftmost register. Joining as many strings as possible per pass avoids an
// intermediate string for each pair. For "a", "b", "c" with total 3, one pass gathers n = 3,
// writes "abc" over "a", and total becomes 1.
void luaV_concat(lua_State* L, int total, int last)
{
    do
    {
        // Recomputed in each pass because a metamethod call may move the stack, and because last
        // shrinks as operands are consumed.
        StkId top = L->base + last + 1;
        int n = 2; // number of elements handled in this pass (at least 2)
        // tostring converts integers and floats in their registers. If either operand cannot
        // become a string, the pair goes to the concat metamethod, whose result replaces the left
        // operand and takes part in the next pass.
        if (!tostring(L, top - 2) || !tostring(L, top - 1))
        {
            if (!call_binTM(L, top - 2, top - 1, top - 2, TM_CONCAT))
                luaG_concaterror(L, top - 2, top - 1);
        }
        else if (tsvalue(top - 1)->tsv.len > 0)
        { // if len=0, do nothing
            // at least two string values; get as many as possible
            lu_mem tl = cast(lu_mem, tsvalue(top - 1)->tsv.len) + cast(lu_mem, tsvalue(top - 2)->tsv.len);
            char* buffer;
            int i;
            // Extends the run leftwards until the operands run out or one is not convertible. That
            // operand is left for the next pass, where it meets the joined string as its right
            // neighbour.
            while (n < total && tostring(L, top - n - 1))
            { // collect total length
                tl += tsvalue(top - n - 1)->tsv.len;
                n++;
            }
            if (tl >= cast(lu_mem, 4294967294u))
                luaG_runerror(L, "string size overflow");
            buffer = luaZ_openspace(L, &G(L)->buff, tl);
            // tl is reused as the write offset. It grows back to the same total, which then serves
            // as the length of the new string.
            tl = 0;
            // i counts down from the deepest operand, so the bytes are laid out in source order
            // from left to right.
            for (i = n; i > 0; i--)
            { // concat all strings
                size_t l = tsvalue(top - i)->tsv.len;
                memcpy(buffer + tl, svalue(top - i), l);
                tl += l;
            }
            setsvalue2s(top - n, luaS_newlstr(L, buffer, tl));
        }
        // n values were replaced by one, so n - 1 fewer remain. When the right operand was empty,
        // n is still 2 and the left operand, already a string, stands as the result.
        total -= n - 1; // got `n' strings to create 1 new
        last -= n - 1;
    } while (total > 1); // repeat until only 1 result left
}

// Integer arithmetic wraps modulo 2^32. The detour through uint32_t is needed because signed
// overflow is undefined in C++, while unsigned arithmetic is defined to wrap: 2147483647 + 1 gives
// -2147483648.
static inline int32_t iadd(int32_t a, int32_t b)
{
    return cast(int32_t, cast(uint32_t, a) + cast(uint32_t, b));
}
static inline int32_t isub(int32_t a, int32_t b)
{
    return cast(int32_t, cast(uint32_t, a) - cast(uint32_t, b));
}
static inline int32_t imul(int32_t a, int32_t b)
{
    return cast(int32_t, cast(uint32_t, a) * cast(uint32_t, b));
}

// Screens out the two divisions that C++ leaves undefined: by zero, and INT32_MIN by -1, whose
// quotient 2147483648 does not fit in 32 bits. Both raise a Lua error. Other quotients drop the
// fraction, so -7 / 2 is -3.
static int32_t idiv(lua_State* L, int32_t a, int32_t b)
{
    if (b == 0)
        luaG_runerror(L, "attempt to divide by zero");
    if (b == -1)
    {
        if (a == INT32_MIN)
            luaG_runerror(L, "integer overflow in division");
        return -a;
    }
    return a / b; // truncates toward zero
}

// Float counterpart of the integer helpers. Whatever is not one of the four listed operations is
// computed as a power, so callers may pass only arithmetic events that fit this.
static float fop(TMS op, float a, float b)
{
    switch (op)
    {
    case TM_ADD:
        return a + b;
    case TM_SUB:
        return a - b;
    case TM_MUL:
        return a * b;
    case TM_DIV:
        return a / b;
    default:
        return cast(float, pow(cast(double, a), cast(double, b)));
    }
}

// Integer power: the global "__pow" of the running thread is called with the two integers.
static void intpow(lua_State* L, StkId ra, int32_t b, int32_t c)
{
    // The call below may move the stack, so the target register is remembered as an offset.
    ptrdiff_t res = savestack(L, ra);
    const TObject* f = luaH_getstr(hvalue(gt(L)), luaS_newliteral(L, "__pow"));
    if (!ttisfunction(f))
        luaG_runerror(L, "`__pow' (`^' operator) is not a function");
    // The operands live in C++ locals, which is enough because callTMres copies them to the Lua
    // stack before making the call.
    TObject tb, tc;
    setivalue(&tb, b);
    setivalue(&tc, c);
    callTMres(L, f, &tb, &tc);
    ra = restorestack(L, res);
    setobj2s(ra, L->top);
}

// The slow path of the arithmetic opcodes (mixed, string and metamethod cases).
static void Arith(lua_State* L, StkId ra, const TObject* rb, const TObject* rc, TMS op)
{
    // An integer power also enters this block but fails the inner test, which asks for at least
    // one float, and continues to the integer path below.
    if (op == TM_POW || ttisfloat(rb) || ttisfloat(rc))
    {
        if ((ttisfloat(rb) || ttisnumber(rb)) && (ttisfloat(rc) || ttisnumber(rc)) &&
            (ttisfloat(rb) || ttisfloat(rc)))
        {
            // A mixed pair is computed in float, so 1 + 0.5 gives 1.5. Integers of large magnitude
            // may lose low digits in the conversion, since a 32-bit float has only 24 bits of
            // precision.
            float b = ttisfloat(rb) ? fvalue(rb) : cast(float, ivalue(rb));
            float c = ttisfloat(rc) ? fvalue(rc) : cast(float, ivalue(rc));
            setfvalue(ra, fop(op, b, c));
            return;
        }
    }
    TObject tempb, tempc;
    const TObject *b, *c;
    // Integer path, where numeric strings are converted first: "10" + 5 gives 15. A float on
    // either side rules it out, so a string combined with a float goes to the metamethod instead,
    // and raises an error if there is none.
    if (!ttisfloat(rb) && !ttisfloat(rc) && (b = luaV_tonumber(rb, &tempb)) != NULL &&
        (c = luaV_tonumber(rc, &tempc)) != NULL)
    {
        int32_t x = ivalue(b), y = ivalue(c);
        switch (op)
        {
        case TM_ADD:
            setivalue(ra, iadd(x, y));
            break;
        case TM_SUB:
            setivalue(ra, isub(x, y));
            break;
        case TM_MUL:
            setivalue(ra, imul(x, y));
            break;
        case TM_DIV:
            setivalue(ra, idiv(L, x, y));
            break;
        case TM_POW:
            intpow(L, ra, x, y);
            break;
        default:
            break;
        }
    }
    else if (!call_binTM(L, rb, rc, ra, op))
        luaG_aritherror(L, rb, rc);
}

// Some macros for common tasks in `luaV_execute'

#define runtime_check(L, c)                                                                                  \
    {                                                                                                        \
        if (!(c))                                                                                            \
            return 0;                                                                                        \
    }

// Register operands are relative to the cached base, so these pointers become stale as soon as the
// stack moves.
#define RA(i) (base + GETARG_A(i))
// to be used after possible stack reallocation
#define XRA(i) (L->base + GETARG_A(i))
#define RB(i) (base + GETARG_B(i))
// One operand field addresses both registers and constants: values below MAXSTACK are registers,
// and the rest index the constant table after MAXSTACK is subtracted. An operand of MAXSTACK + 3
// therefore means k[3].
#define RKB(i) ((GETARG_B(i) < MAXSTACK) ? RB(i) : k + GETARG_B(i) - MAXSTACK)
#define RC(i) (base + GETARG_C(i))
#define RKC(i) ((GETARG_C(i) < MAXSTACK) ? RC(i) : k + GETARG_C(i) - MAXSTACK)
#define KBx(i) (k + GETARG_Bx(i))

// Offsets count from the instruction after the one being executed, because vmfetch has already
// advanced pc.
#define dojump(pc, i) ((pc) += (i))

// Stores the local pc in the call frame, where code outside the interpreter loop can find it. It
// must run before anything that can raise an error or call back into Lua.
#define SAVEPC() (L->ci->savedpc = pc)
// Wraps an operation that may raise an error or move the stack: pc is saved before it and base
// reloaded after it. ra, rb and rc are not refreshed, so they must not be used afterwards without
// being recomputed.
#define Protect(x)                                                                                           \
    {                                                                                                        \
        SAVEPC();                                                                                            \
        x;                                                                                                   \
        base = L->base;                                                                                      \
    }

// Dispatch: computed goto where the compiler offers it (one indirect jump per opcode),
// else a switch.
#if defined(__GNUC__)
#define VM_COMPUTED_GOTO 1
#else
#define VM_COMPUTED_GOTO 0
#endif

// Fetches one instruction and sets i, pc and ra. Line and count hooks run first; if one yields, pc
// has not been advanced yet, so execution resumes at the instruction that was about to run. base
// is reloaded before ra is computed, because a hook may move the stack.
#define vmfetch()                                                                                            \
    {                                                                                                        \
        if (L->hookmask & (LUA_MASKLINE | LUA_MASKCOUNT))                                                    \
        {                                                                                                    \
            luaG_traceexec(L, pc);                                                                           \
            if (L->ci->state & CI_YIELD)                                                                     \
            { /* did hook yield? */                                                                          \
                L->ci->savedpc = pc;                                                                         \
                return NULL;                                                                                 \
            }                                                                                                \
            base = L->base;                                                                                  \
        }                                                                                                    \
        i = *pc++;                                                                                           \
        ra = RA(i);                                                                                          \
    }

#if VM_COMPUTED_GOTO
// The table is indexed by opcode, and the block that follows is entered only through its labels.
#define vmdispatch(o) goto* disptab[o];
#define vmcase(l) L_##l:
#define vmdefault L_default
// Ends an opcode by fetching and jumping directly to the next one, without going back to the top
// of the loop. In the switch build it is a plain break, so it must not be used inside a loop or
// switch nested in an opcode's body, where the two forms would behave differently.
#define vmbreak                                                                                              \
    {                                                                                                        \
        vmfetch();                                                                                           \
        goto* disptab[GET_OPCODE(i)];                                                                        \
    }
#else
#define vmdispatch(o) switch (o)
#define vmcase(l) case l:
#define vmdefault default
#define vmbreak break
#endif

static void forerror(lua_State* L, const char* what)
{
    luaG_runerror(L, "`for' %s must be a number", what);
}

// Runs the Lua function in the current call frame. Calls from Lua to Lua do not recurse here: they
// switch frames and jump to callentry, and returns jump to retentry. The result is a pointer to
// the first returned value when a frame not marked CI_CALLING is reached, or NULL when the
// coroutine yields.
StkId luaV_execute(lua_State* L)
{
    LClosure* cl;
    TObject* k;
    StkId base;
    const Instruction* pc;
    Instruction i;
    StkId ra;
#if VM_COMPUTED_GOTO
    // Entries must stand in the numeric order of the opcodes, since the opcode is the index. The
    // first 35 slots are real instructions and the remaining 29 lead to the error handler, so
    // adding an opcode means replacing a default entry at its position.
    static const void* const disptab[64] = {
        &&L_OP_MOVE,      &&L_OP_LOADK,    &&L_OP_LOADBOOL,  &&L_OP_LOADNIL,  &&L_OP_GETUPVAL,
        &&L_OP_GETGLOBAL, &&L_OP_GETTABLE, &&L_OP_SETGLOBAL, &&L_OP_SETUPVAL, &&L_OP_SETTABLE,
        &&L_OP_NEWTABLE,  &&L_OP_SELF,     &&L_OP_ADD,       &&L_OP_SUB,      &&L_OP_MUL,
        &&L_OP_DIV,       &&L_OP_POW,      &&L_OP_UNM,       &&L_OP_NOT,      &&L_OP_CONCAT,
        &&L_OP_JMP,       &&L_OP_EQ,       &&L_OP_LT,        &&L_OP_LE,       &&L_OP_TEST,
        &&L_OP_CALL,      &&L_OP_TAILCALL, &&L_OP_RETURN,    &&L_OP_FORLOOP,  &&L_OP_TFORLOOP,
        &&L_OP_TFORPREP,  &&L_OP_SETLIST,  &&L_OP_SETLISTO,  &&L_OP_CLOSE,    &&L_OP_CLOSURE,
        &&L_default,      &&L_default,     &&L_default,      &&L_default,     &&L_default,
        &&L_default,      &&L_default,     &&L_default,      &&L_default,     &&L_default,
        &&L_default,      &&L_default,     &&L_default,      &&L_default,     &&L_default,
        &&L_default,      &&L_default,     &&L_default,      &&L_default,     &&L_default,
        &&L_default,      &&L_default,     &&L_default,      &&L_default,     &&L_default,
        &&L_default,      &&L_default,     &&L_default,      &&L_default};
#endif
callentry: // entry point when calling new functions
    if (L->hookmask & LUA_MASKCALL)
    {
        // The state is set before the hook runs, so that the hook finds a frame whose saved pc is
        // valid.
        L->ci->state = CI_HASFRAME | CI_SAVEDPC;
        luaD_callhook(L, LUA_HOOKCALL, -1);
    }
retentry:                                    // entry point when returning to old functions
    L->ci->state = CI_HASFRAME | CI_SAVEDPC; // activate frame
    pc = L->ci->savedpc;
    base = L->base;
    // The function being executed sits in the slot just below its first register. Its closure and
    // constants are fetched again on each entry, because calls and returns change the current
    // frame.
    cl = &clvalue(base - 1)->l;
    k = cl->p->k;
    // main loop of interpreter
    for (;;)
    {
        vmfetch();
        vmdispatch(GET_OPCODE(i))
        {
            vmcase(OP_MOVE)
            {
                setobjs2s(ra, RB(i));
                vmbreak;
            }
            vmcase(OP_LOADK)
            {
                setobj2s(ra, KBx(i));
                vmbreak;
            }
            vmcase(OP_LOADBOOL)
            {
                setbvalue(ra, GETARG_B(i) != 0);
                // Lets a true/false pair be emitted for a comparison: the first load skips the
                // second, so only one of them takes effect.
                if (GETARG_C(i))
                    pc++; // skip next instruction (if C)
                vmbreak;
            }
            vmcase(OP_LOADNIL)
            {
                TObject* rb = RB(i);
                // Clears registers from B down to A. The body runs before the test, so at least
                // one register is set, and B must not be lower than A.
                do
                {
                    setnilvalue(rb--);
                } while (rb >= ra);
                vmbreak;
            }
            vmcase(OP_GETUPVAL)
            {
                int b = GETARG_B(i);
                // An upvalue is read through its pointer v, which refers to the live stack slot
                // while the variable is open and to the upvalue's own copy once it is closed.
                setobj2s(ra, cl->upvals[b]->v);
                vmbreak;
            }
            vmcase(OP_GETGLOBAL)
            {
                TObject* rb = KBx(i);
                // Fast path: a global with a value needs no metamethod check. A nil result falls
                // through to luaV_gettable, which handles the index metamethod as well as a
                // missing variable.
                if (ttistable(&cl->g))
                {
                    const TObject* v = luaH_getstr(hvalue(&cl->g), tsvalue(rb));
                    if (!ttisnil(v))
                    {
                        setobj2s(ra, v);
                        vmbreak;
                    }
                }
                Protect(luaV_gettable(L, &cl->g, rb, ra));
                vmbreak;
            }
            vmcase(OP_GETTABLE)
            {
                StkId rb = RB(i);
                TObject* rc = RKC(i);
                if (ttistable(rb))
                {
                    Table* h = hvalue(rb);
                    // Chooses the lookup by key type to avoid the general one for the common
                    // integer and string keys.
                    const TObject* v = ttisnumber(rc)   ? luaH_getnum(h, ivalue(rc))
                                       : ttisstring(rc) ? luaH_getstr(h, tsvalue(rc))
                                                        : luaH_get(h, rc);
                    // Nil is a final answer only if no index metamethod exists; otherwise
                    // luaV_gettable repeats the lookup and runs the handler.
                    if (!ttisnil(v) || fasttm(L, h->metatable, TM_INDEX) == NULL)
                    {
                        setobj2s(ra, v);
                        vmbreak;
                    }
                }
                Protect(luaV_gettable(L, rb, rc, ra));
                vmbreak;
            }
            vmcase(OP_SETGLOBAL)
            {
                TObject* rb = KBx(i);
                if (ttistable(&cl->g))
                {
                    TObject* v = cast(TObject*, luaH_getstr(hvalue(&cl->g), tsvalue(rb)));
                    // Only an existing non-nil field is overwritten directly, which needs no
                    // metamethod. For a missing key the lookup may return a shared nil object
                    // rather than a slot in the table, so it must not be written through;
                    // luaV_settable creates the key.
                    if (!ttisnil(v))
                    {
                        setobj2t(v, ra);
                        vmbreak;
                    }
                }
                Protect(luaV_settable(L, &cl->g, rb, ra));
                vmbreak;
            }
            vmcase(OP_SETUPVAL)
            {
                UpVal* uv = cl->upvals[GETARG_B(i)];
                // Writes through the pointer, so other closures sharing this upvalue see the new
                // value at once.
                setobj(uv->v, ra);
                vmbreak;
            }
            vmcase(OP_SETTABLE)
            {
                TObject* rb = RKB(i);
                TObject* rc = RKC(i);
                if (ttistable(ra))
                {
                    Table* h = hvalue(ra);
                    TObject* v = cast(TObject*, ttisnumber(rb)   ? luaH_getnum(h, ivalue(rb))
                                                : ttisstring(rb) ? luaH_getstr(h, tsvalue(rb))
                                                                 : luaH_get(h, rb));
                    // As for globals, the const cast is used only to replace a value already
                    // present. New keys and the newindex metamethod are left to luaV_settable.
                    if (!ttisnil(v))
                    {
                        setobj2t(v, rc);
                        vmbreak;
                    }
                }
                Protect(luaV_settable(L, ra, rb, rc));
                vmbreak;
            }
            vmcase(OP_NEWTABLE)
            {
                int b = GETARG_B(i);
                // The array size is packed into the small operand field and expanded by fb2int,
                // while C is handed on unchanged.
                b = fb2int(b);
                SAVEPC();
                // The new table is stored in its register before the collector may run; otherwise
                // nothing would refer to it and it could be freed.
                sethvalue(ra, luaH_new(L, b, GETARG_C(i)));
                Protect(luaC_checkGC(L));
                vmbreak;
            }
            vmcase(OP_SELF)
            {
                StkId rb = RB(i);
                TObject* rc = RKC(i);
                // The object is copied to ra + 1 as the first argument before ra receives the
                // method, because rb may be the same register as ra.
                setobjs2s(ra + 1, rb);
                if (ttistable(rb) && ttisstring(rc))
                {
                    Table* h = hvalue(rb);
                    const TObject* v = luaH_getstr(h, tsvalue(rc));
                    if (!ttisnil(v) || fasttm(L, h->metatable, TM_INDEX) == NULL)
                    {
                        setobj2s(ra, v);
                        vmbreak;
                    }
                }
                // Indexed from the object's own register, so that an error names the variable.
                Protect(luaV_gettable(L, rb, rc, ra));
                vmbreak;
            }
            vmcase(OP_ADD)
            {
                TObject* rb = RKB(i);
                TObject* rc = RKC(i);
                // Two integers or two floats are handled inline. Mixed types, strings and
                // metamethods go through Arith, which may call Lua code and so needs Protect.
                if (ttisnumber(rb) && ttisnumber(rc))
                {
                    setivalue(ra, iadd(ivalue(rb), ivalue(rc)));
                }
                else if (ttisfloat(rb) && ttisfloat(rc))
                {
                    setfvalue(ra, fvalue(rb) + fvalue(rc));
                }
                else
                    Protect(Arith(L, ra, rb, rc, TM_ADD));
                vmbreak;
            }
            vmcase(OP_SUB)
            {
                TObject* rb = RKB(i);
                TObject* rc = RKC(i);
                if (ttisnumber(rb) && ttisnumber(rc))
                {
                    setivalue(ra, isub(ivalue(rb), ivalue(rc)));
                }
                else if (ttisfloat(rb) && ttisfloat(rc))
                {
                    setfvalue(ra, fvalue(rb) - fvalue(rc));
                }
                else
                    Protect(Arith(L, ra, rb, rc, TM_SUB));
                vmbreak;
            }
            vmcase(OP_MUL)
            {
                TObject* rb = RKB(i);
                TObject* rc = RKC(i);
                if (ttisnumber(rb) && ttisnumber(rc))
                {
                    setivalue(ra, imul(ivalue(rb), ivalue(rc)));
                }
                else if (ttisfloat(rb) && ttisfloat(rc))
                {
                    setfvalue(ra, fvalue(rb) * fvalue(rc));
                }
                else
                    Protect(Arith(L, ra, rb, rc, TM_MUL));
                vmbreak;
            }
            vmcase(OP_DIV)
            {
                TObject* rb = RKB(i);
                TObject* rc = RKC(i);
                if (ttisnumber(rb) && ttisnumber(rc))
                {
                    int32_t c = ivalue(rc);
                    // A positive divisor can neither be zero nor cause overflow, so it is divided
                    // inline. Zero and negative divisors go through idiv for its checks, with pc
                    // saved because it may raise an error.
                    if (c > 0)
                    {
                        setivalue(ra, ivalue(rb) / c);
                    }
                    else
                        Protect(setivalue(ra, idiv(L, ivalue(rb), c)));
                }
                else if (ttisfloat(rb) && ttisfloat(rc))
                {
                    setfvalue(ra, fvalue(rb) / fvalue(rc));
                }
                else
                    Protect(Arith(L, ra, rb, rc, TM_DIV));
                vmbreak;
            }
            vmcase(OP_POW)
            {
                // Power has no inline case: two integers are passed to the global __pow function,
                // and a pair with at least one float is computed by fop.
                Protect(Arith(L, ra, RKB(i), RKC(i), TM_POW));
                vmbreak;
            }
            vmcase(OP_UNM)
            {
                const TObject* rb = RB(i);
                TObject temp;
                if (ttisfloat(rb))
                {
                    setfvalue(ra, -fvalue(rb));
                }
                else if (tonumber(rb, &temp))
                {
                    setivalue(ra, isub(0, ivalue(rb)));
                }
                else
                {
                    // The failed conversion has left rb as NULL, so the operand is taken from its
                    // register again.
                    rb = RB(i);
                    SAVEPC();
                    // Negation has one operand; nil stands in for the second, so that the binary
                    // metamethod helper can be reused.
                    if (!call_binTM(L, RB(i), &luaO_nilobject, ra, TM_UNM))
                        luaG_aritherror(L, RB(i), &luaO_nilobject);
                    base = L->base;
                }
                vmbreak;
            }
            vmcase(OP_NOT)
            {
                int res = l_isfalse(RB(i)); // next assignment may change this value
                setbvalue(ra, res);
                vmbreak;
            }
            vmcase(OP_CONCAT)
            {
                int b = GETARG_B(i);
                int c = GETARG_C(i);
                SAVEPC();
                luaV_concat(L, c - b + 1, c); // may change `base' (and `ra')
                base = L->base;
                // The operands were registers B to C and the result lies in B. RA is evaluated
                // again here because ra was computed from the base before the concatenation.
                setobjs2s(RA(i), base + b);
                Protect(luaC_checkGC(L));
                vmbreak;
            }
            vmcase(OP_JMP)
            {
                // Address of the instruction behind this jump, which is the first one of the loop
                // body if the jump enters a numeric for.
                const Instruction* after = pc;
                dojump(pc, GETARG_sBx(i));
                // Recognises that entry jump by its shape: it lands on an OP_FORLOOP whose own
                // backward jump leads exactly to the instruction after this one.
                if (GET_OPCODE(*pc) == OP_FORLOOP && pc + 1 + GETARG_sBx(*pc) == after)
                {
                    // the entry jump of a numeric for: its first pass may wrap back to the start value
                    const Instruction fi = *pc++;
                    ra = RA(fi);
                    if (ttisnumber(ra) && ttisnumber(ra + 1) && ttisnumber(ra + 2))
                    {
                        int32_t step = ivalue(ra + 2);
                        // Wrapping addition is intended here, unlike in OP_FORLOOP. A counter of
                        // 2147483647 with step 1 becomes -2147483648 and is then tested against
                        // the limit, whereas OP_FORLOOP would take that overflow as the end of the
                        // loop.
                        int32_t idx = iadd(ivalue(ra), step);
                        chgivalue(ra, idx);
                        // The direction of the test follows the sign of the step, and a step of
                        // zero is tested like a downward one. If the test fails, pc already points
                        // past the OP_FORLOOP and the body is skipped.
                        if (step > 0 ? idx <= ivalue(ra + 1) : idx >= ivalue(ra + 1))
                            dojump(pc, GETARG_sBx(fi));
                    }
                    else
                    {
                        pc--; // the general case below checks and reports
                    }
                }
                vmbreak;
            }
            vmcase(OP_EQ)
            { // skip next instruction if test fails
                SAVEPC();
                TObject* rb = RKB(i);
                TObject* rc = RKC(i);
                // A comparison is followed by a jump instruction. On a mismatch with A that jump
                // is skipped; otherwise it is carried out right here without being dispatched:
                // with an offset of 4, pc moves by 5, the extra one stepping over the jump itself.
                if (equalobj(L, rb, rc) != GETARG_A(i))
                    pc++;
                else
                    dojump(pc, GETARG_sBx(*pc) + 1);
                // equalobj may have run an equality metamethod that moved the stack.
                base = L->base;
                vmbreak;
            }
            vmcase(OP_LT)
            {
                TObject* rb = RKB(i);
                TObject* rc = RKC(i);
                int res;
                if (ttisnumber(rb) && ttisnumber(rc))
                    res = ivalue(rb) < ivalue(rc);
                else
                    Protect(res = luaV_lessthan(L, rb, rc));
                // res must be exactly 0 or 1, because it is compared with the operand A rather
                // than tested for truth. Both comparison helpers normalise metamethod results for
                // this reason.
                if (res != GETARG_A(i))
                    pc++;
                else
                    dojump(pc, GETARG_sBx(*pc) + 1);
                vmbreak;
            }
            vmcase(OP_LE)
            {
                TObject* rb = RKB(i);
                TObject* rc = RKC(i);
                int res;
                // Only integer pairs are compared inline; floats, strings and metamethods go
                // through luaV_lessequal.
                if (ttisnumber(rb) && ttisnumber(rc))
                    res = ivalue(rb) <= ivalue(rc);
                else
                    Protect(res = luaV_lessequal(L, rb, rc));
                if (res != GETARG_A(i))
                    pc++;
                else
                    dojump(pc, GETARG_sBx(*pc) + 1);
                vmbreak;
            }
            vmcase(OP_TEST)
            {
                TObject* rb = RB(i);
                // Serves the short-circuit operators. With C = 1 a true value is copied and the
                // jump taken, as "or" needs, while a false one skips the jump so that the next
                // operand is evaluated. C = 0 reverses this for "and".
                if (l_isfalse(rb) == GETARG_C(i))
                    pc++;
                else
                {
                    setobjs2s(ra, rb);
                    dojump(pc, GETARG_sBx(*pc) + 1);
                }
                vmbreak;
            }
            vmcase(OP_CALL) vmcase(OP_TAILCALL)
            {
                StkId firstResult;
                int b = GETARG_B(i);
                int nresults;
                // B counts the function plus its arguments, so B = 3 means two arguments. Zero
                // means that the argument list ends with an open call or similar, and L->top
                // already marks its end.
                if (b != 0)
                    L->top = ra + b; // else previous instruction set top
                // C is stored with one added, so C = 1 asks for no results and C = 0 gives -1,
                // which keeps all of them.
                nresults = GETARG_C(i) - 1;
                SAVEPC();
                // luaD_precall runs a C function to completion and returns its first result. For a
                // Lua function it only prepares a new frame and returns NULL, and the code is then
                // executed by this same loop.
                firstResult = luaD_precall(L, ra);
                if (firstResult)
                {
                    if (firstResult > L->top)
                    { // yield?
                        (L->ci - 1)->state = CI_SAVEDPC;
                        return NULL;
                    }
                    // it was a C function (`precall' called it); adjust results
                    luaD_poscall(L, nresults, firstResult);
                    // With a fixed number of results the top returns to the frame's limit. With -1
                    // it stays behind the last result, where the next instruction with an open
                    // count expects it.
                    if (nresults >= 0)
                        L->top = L->ci->top;
                    base = L->base;
                }
                else
                { // it is a Lua function
                    if (GET_OPCODE(i) == OP_CALL)
                    { // regular call?
                        (L->ci - 1)->state = (CI_SAVEDPC | CI_CALLING);
                    }
                    else
                    { // tail call: put new frame in place of previous one
                        CallInfo* nci = L->ci;
                        CallInfo* pci = nci - 1;
                        StkId func = pci->base - 1; // previous function
                        StkId nfunc = nci->base - 1;
                        int aux;
                        // Captured locals of the old frame must be closed, that is moved into
                        // their upvalues, before the copy below overwrites their registers.
                        if (L->openupval)
                            luaF_close(L, pci->base);
                        // The function and its arguments slide down over the old frame. The
                        // destination lies below the source, so copying upwards does not overwrite
                        // values still to be moved.
                        for (aux = 0; nfunc + aux < L->top; aux++) // move frame down
                            setobjs2s(func + aux, nfunc + aux);
                        pci->base = func + 1;
                        pci->top = L->top = func + aux; // correct top
                        // The reused frame now starts at the callee's first instruction. callentry
                        // loads pc, base and constants from this frame, so its fields must be
                        // complete before the jump.
                        pci->savedpc = nci->savedpc;
                        pci->tailcalls++; // one more call lost
                        pci->state = CI_SAVEDPC;
                        L->ci--; // remove new frame
                        L->base = L->ci->base;
                    }
                    goto callentry;
                }
                vmbreak;
            }
            vmcase(OP_RETURN)
            {
                CallInfo* ci = L->ci - 1; // previous function frame
                int b = GETARG_B(i);
                // B is the number of results plus one, so B = 1 returns nothing. With zero the
                // previous instruction has already set the top behind the last result.
                if (b != 0)
                    L->top = ra + b - 1;
                // Open upvalues still point into this frame's registers, so they are closed before
                // the results are moved and the slots reused.
                if (L->openupval)
                    luaF_close(L, base);
                L->ci->state = CI_SAVEDPC; // deactivate current function
                L->ci->savedpc = pc;
                // previous function was running `here'?
                if (!(ci->state & CI_CALLING))
                    return ra; // no: return
                else
                { // yes: continue its execution
                    int nresults;
                    // The caller's saved pc points behind its call instruction, so the one before
                    // it holds the wanted result count: C = 2 there means one result. luaD_poscall
                    // then adjusts the results to that number, and retentry reloads the caller's
                    // state.
                    nresults = GETARG_C(*(ci->savedpc - 1)) - 1;
                    luaD_poscall(L, nresults, ra);
                    if (nresults >= 0)
                        L->top = L->ci->top;
                    goto retentry;
                }
            }
            vmcase(OP_FORLOOP)
            {
                // ra holds the index, ra + 1 the limit and ra + 2 the step. All three must be
                // integers for the fast path.
                if (ttisnumber(ra) && ttisnumber(ra + 1) && ttisnumber(ra + 2))
                {
                    int32_t step = ivalue(ra + 2);
                    // The sum is taken in 64 bits, so leaving the 32-bit range can be detected.
                    // With limit and index both 2147483647 and step 1, the sum 2147483648 ends the
                    // loop; a 32-bit sum would wrap to a value below the limit and go on.
                    int64_t idx = cast(int64_t, ivalue(ra)) + step;
                    if (idx > INT32_MAX || idx < INT32_MIN)
                    {
                        // the index would wrap around past the limit: the loop is over
                        chgivalue(ra, cast(int32_t, idx));
                        vmbreak;
                    }
                    chgivalue(ra, cast(int32_t, idx));
                    if (step > 0 ? idx <= ivalue(ra + 1) : idx >= ivalue(ra + 1))
                        dojump(pc, GETARG_sBx(i));
                    vmbreak;
                }
                SAVEPC();
                // The index itself gets no conversion, so anything but an integer is reported.
                // Limit and step may still be numeric strings, which are converted below.
                if (!ttisnumber(ra))
                    forerror(L, "initial value");
                TObject tmp;
                const TObject* plimit = ra + 1;
                // On success tonumber makes plimit point at the integer, possibly in tmp. It is
                // written back to its register before tmp is reused for the step.
                if (!tonumber(plimit, &tmp))
                    forerror(L, "limit");
                setobjs2s(ra + 1, plimit);
                const TObject* pstep = ra + 2;
                if (!tonumber(pstep, &tmp))
                    forerror(L, "step");
                setobjs2s(ra + 2, pstep);
                pc--; // run again with the converted values
                vmbreak;
            }
            vmcase(OP_TFORLOOP)
            {
                // Register layout: ra holds the iterator, ra + 1 the state, and the loop variables
                // start at ra + 2, the first of them being the control value. The call is built
                // just above the variables, so the iterator and state survive for the next pass.
                int nvar = GETARG_C(i) + 1;
                StkId cb = ra + nvar + 2;
                setobjs2s(cb, ra);
                setobjs2s(cb + 1, ra + 1);
                setobjs2s(cb + 2, ra + 2);
                L->top = cb + 3; // func. + 2 args (state and index)
                SAVEPC();
                luaD_call(L, cb, nvar);
                L->top = L->ci->top;
                base = L->base;
                // The iterator may have moved the stack, so both pointers are derived again from
                // the current base.
                ra = XRA(i) + 2; // final position of first result
                cb = ra + nvar;
                do
                { // move results to proper positions
                    nvar--;
                    setobjs2s(ra + nvar, cb + nvar);
                } while (nvar > 0);
                // A nil first result ends the loop. Otherwise the jump that follows is performed
                // here and leads back to the loop body.
                if (ttisnil(ra)) // break loop?
                    pc++;        // skip jump (break loop)
                else
                    dojump(pc, GETARG_sBx(*pc) + 1); // jump back
                vmbreak;
            }
            vmcase(OP_TFORPREP)
            { // for compatibility only
                // Supports a loop over a bare table: the table becomes the state and the global
                // function next becomes the iterator. An iterator that is not a table is left as
                // it is.
                if (ttistable(ra))
                {
                    setobjs2s(ra + 1, ra);
                    SAVEPC();
                    setobj2s(ra, luaH_getstr(hvalue(gt(L)), luaS_newliteral(L, "next")));
                }
                dojump(pc, GETARG_sBx(i));
                vmbreak;
            }
            vmcase(OP_SETLIST) vmcase(OP_SETLISTO)
            {
                int bc;
                int n;
                Table* h;
                SAVEPC();
                if (!ttistable(ra))
                    luaG_runerror(L, "table expected");
                h = hvalue(ra);
                bc = GETARG_Bx(i);
                if (GET_OPCODE(i) == OP_SETLIST)
                    n = (bc & (LFIELDS_PER_FLUSH - 1)) + 1;
                else
                {
                    // Open form: the items reach up to the top left by the preceding instruction.
                    // The count must be taken before the top is reset on the next line.
                    n = cast(int, L->top - ra) - 1;
                    L->top = L->ci->top;
                }
                bc &= ~(LFIELDS_PER_FLUSH - 1); // bc = bc - bc%FPF
                // Items are stored directly with luaH_setnum, without consulting metamethods,
                // going from the last one to the first.
                for (; n > 0; n--)
                    setobj2t(luaH_setnum(L, h, bc + n), ra + n);
                vmbreak;
            }
            vmcase(OP_CLOSE)
            {
                // Ends the scope of captured locals from ra upwards, so that closures keep their
                // own variables when the registers are used again, as in each pass of a loop.
                luaF_close(L, ra);
                vmbreak;
            }
            vmcase(OP_CLOSURE)
            {
                Proto* p;
                Closure* ncl;
                int nup, j;
                p = cl->p->p[GETARG_Bx(i)];
                nup = p->nups;
                SAVEPC();
                // The new closure takes over the global table of the function that creates it.
                ncl = luaF_newLclosure(L, nup, &cl->g);
                ncl->l.p = p;
                // The nup instructions after this one are not executed but describe the upvalues,
                // one each. OP_GETUPVAL shares an upvalue of the enclosing function; otherwise the
                // operand names a local register of this frame. Advancing pc together with j steps
                // over them.
                for (j = 0; j < nup; j++, pc++)
                {
                    if (GET_OPCODE(*pc) == OP_GETUPVAL)
                        ncl->l.upvals[j] = cl->upvals[GETARG_B(*pc)];
                    else
                        ncl->l.upvals[j] = luaF_findupval(L, base + GETARG_B(*pc));
                }
                // The closure goes into its register only once its upvalues are filled in, and
                // before the collector gets a chance to run.
                setclvalue(ra, ncl);
                Protect(luaC_checkGC(L));
                vmbreak;
            }
        // Reached for opcode numbers without a handler, through the default entries of the jump
        // table or the default case of the switch.
        vmdefault:
            SAVEPC();
            luaG_runerror(L, "bad opcode");
        }
    }
}
