// Stack and call handling, protected execution, errors and coroutines.
#include "Script/lua/ldo.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "Script/lua/ldebug.h"
#include "Script/lua/lfunc.h"
#include "Script/lua/lgc.h"
#include "Script/lua/lmem.h"
#include "Script/lua/lobject.h"
#include "Script/lua/lopcodes.h"
#include "Script/lua/lparser.h"
#include "Script/lua/lstate.h"
#include "Script/lua/lstring.h"
#include "Script/lua/ltable.h"
#include "Script/lua/ltm.h"
#include "Script/lua/lvm.h"
#include "Script/lua/lzio.h"

// Error-recovery functions

static void seterrorobj(lua_State* L, int errcode, StkId oldtop)
{
    switch (errcode)
    {
    case LUA_ERRMEM:
    {
        setsvalue2s(oldtop, luaS_newliteral(L, MEMERRMSG));
        break;
    }
    case LUA_ERRERR:
    {
        setsvalue2s(oldtop, luaS_newliteral(L, "error in error handling"));
        break;
    }
    case LUA_ERRSYNTAX:
    case LUA_ERRRUN:
    {
        setobjs2s(oldtop, L->top - 1); // error message on current top
        break;
    }
    }
    L->top = oldtop + 1;
}

void luaD_seterrorobj(lua_State* L, int errcode, StkId oldtop)
{
    seterrorobj(L, errcode, oldtop);
}

void luaD_throw(lua_State* L, int errcode)
{
    if (L->errorJmp)
    {
        L->errorJmp->status = errcode;
        throw LuaThrow{errcode};
    }
    // no protected call: report to the panic function, then end the process
    if (G(L) && G(L)->panic)
        G(L)->panic(L);
    exit(EXIT_FAILURE);
}

int luaD_rawrunprotected(lua_State* L, Pfunc f, void* ud)
{
    lua_longjmp lj;
    lj.status = 0;
    lj.previous = L->errorJmp; // chain new error handler
    L->errorJmp = &lj;
    std::string foreign; // message of a native exception that reached the interpreter
    bool hasForeign = false;
    try
    {
        (*f)(L, ud);
    }
    catch (const LuaThrow& e)
    {
        lj.status = e.status;
    }
    catch (const std::bad_alloc&)
    {
        lj.status = LUA_ERRMEM;
    }
    catch (const std::exception& e)
    {
        // a native function let a C++ exception escape: it becomes a run-time error here
        lj.status = LUA_ERRRUN;
        foreign = e.what();
        hasForeign = true;
    }
    L->errorJmp = lj.previous; // restore old error handler
    if (hasForeign)
    {
        if (L->top >= L->stack_last)
            L->top = L->stack_last; // room for the message
        setsvalue2s(L->top, luaS_newlstr(L, foreign.data(), foreign.size()));
        L->top++;
    }
    return lj.status;
}

static void restore_stack_limit(lua_State* L)
{
    L->stack_last = L->stack + L->stacksize - 1 - EXTRA_STACK;
    if (L->size_ci > LUA_MAXCALLS)
    { // there was an overflow?
        int inuse = cast(int, L->ci - L->base_ci);
        if (inuse + 1 < LUA_MAXCALLS) // can `undo' overflow?
            luaD_reallocCI(L, LUA_MAXCALLS);
    }
}

// Stack reallocation

void luaD_reallocstack(lua_State* L, int newsize)
{
    TObject* oldstack = L->stack;
    int realsize = newsize;
    TObject* newstack = luaM_newvector(L, realsize, TObject);
    int copy = (L->stacksize < realsize) ? L->stacksize : realsize;
    memcpy(newstack, oldstack, sizeof(TObject) * copy);
    for (int i = copy; i < realsize; i++)
        setnilvalue(newstack + i);
    // correct every pointer into the stack
    L->top = (L->top - oldstack) + newstack;
    for (GCObject* up = L->openupval; up != NULL; up = up->gch.next)
        gcotouv(up)->v = (gcotouv(up)->v - oldstack) + newstack;
    for (CallInfo* ci = L->base_ci; ci <= L->ci; ci++)
    {
        ci->top = (ci->top - oldstack) + newstack;
        ci->base = (ci->base - oldstack) + newstack;
    }
    L->base = (L->base - oldstack) + newstack;
    luaM_freearray(L, oldstack, L->stacksize, TObject);
    L->stack = newstack;
    L->stacksize = realsize;
    L->stack_last = L->stack + realsize - 1 - EXTRA_STACK;
}

void luaD_reallocCI(lua_State* L, int newsize)
{
    CallInfo* oldci = L->base_ci;
    luaM_reallocvector(L, L->base_ci, L->size_ci, newsize, CallInfo);
    L->size_ci = newsize;
    L->ci = (L->ci - oldci) + L->base_ci;
    L->end_ci = L->base_ci + L->size_ci;
}

void luaD_growstack(lua_State* L, int n)
{
    if (n <= L->stacksize) // double size is enough?
        luaD_reallocstack(L, 2 * L->stacksize);
    else
        luaD_reallocstack(L, L->stacksize + n + EXTRA_STACK);
}

static void luaD_growCI(lua_State* L)
{
    if (L->size_ci > LUA_MAXCALLS) // overflow while handling overflow?
        luaD_throw(L, LUA_ERRERR);
    else
    {
        luaD_reallocCI(L, 2 * L->size_ci);
        if (L->size_ci > LUA_MAXCALLS)
            luaG_runerror(L, "stack overflow");
    }
}

void luaD_callhook(lua_State* L, int event, int line)
{
    lua_Hook hook = L->hook;
    if (hook && L->allowhook)
    {
        ptrdiff_t top = savestack(L, L->top);
        ptrdiff_t ci_top = savestack(L, L->ci->top);
        lua_Debug ar;
        ar.event = event;
        ar.currentline = line;
        if (event == LUA_HOOKTAILRET)
            ar.i_ci = 0; // tail call; no debug information about it
        else
            ar.i_ci = cast(int, L->ci - L->base_ci);
        luaD_checkstack(L, LUA_MINSTACK); // ensure minimum stack size
        L->ci->top = L->top + LUA_MINSTACK;
        L->allowhook = 0; // cannot call hooks inside a hook
        (*hook)(L, &ar);
        L->allowhook = 1;
        L->ci->top = restorestack(L, ci_top);
        L->top = restorestack(L, top);
    }
}

static void adjust_varargs(lua_State* L, int nfixargs, StkId base)
{
    int i;
    Table* htab;
    TObject nname;
    int actual = cast(int, L->top - base); // actual number of arguments
    if (actual < nfixargs)
    {
        luaD_checkstack(L, nfixargs - actual);
        for (; actual < nfixargs; ++actual)
            setnilvalue(L->top++);
    }
    actual -= nfixargs;            // number of extra arguments
    htab = luaH_new(L, actual, 1); // create `arg' table
    for (i = 0; i < actual; i++)   // put extra arguments into `arg' table
        setobj2n(luaH_setnum(L, htab, i + 1), L->top - actual + i);
    // store counter in field `n'
    setsvalue(&nname, luaS_newliteral(L, "n"));
    setivalue(luaH_set(L, htab, &nname), actual);
    L->top -= actual; // remove extra elements from the stack
    sethvalue(L->top, htab);
    incr_top(L);
}

static StkId tryfuncTM(lua_State* L, StkId func)
{
    const TObject* tm = luaT_gettmbyobj(L, func, TM_CALL);
    StkId p;
    ptrdiff_t funcr = savestack(L, func);
    if (!ttisfunction(tm))
        luaG_typeerror(L, func, "call");
    // Open a hole inside the stack at `func'
    for (p = L->top; p > func; p--)
        setobjs2s(p, p - 1);
    incr_top(L);
    func = restorestack(L, funcr); // previous call may change stack
    setobj2s(func, tm);            // tag method is the new function to be called
    return func;
}

StkId luaD_precall(lua_State* L, StkId func)
{
    LClosure* cl;
    ptrdiff_t funcr = savestack(L, func);
    if (!ttisfunction(func))       // `func' is not a function?
        func = tryfuncTM(L, func); // check the `function' tag method
    if (L->ci + 1 == L->end_ci)
        luaD_growCI(L);
    cl = &clvalue(func)->l;
    if (!cl->isC)
    { // Lua function? prepare its call
        CallInfo* ci;
        Proto* p = cl->p;
        if (p->is_vararg)
        { // varargs?
            adjust_varargs(L, p->numparams, func + 1);
            func = restorestack(L, funcr);
        }
        luaD_checkstack(L, p->maxstacksize);
        func = restorestack(L, funcr);
        ci = ++L->ci; // now `enter' new function
        L->base = L->ci->base = func + 1;
        ci->top = L->base + p->maxstacksize;
        ci->savedpc = p->code; // starting point
        ci->tailcalls = 0;
        ci->nresults = 0;
        ci->state = CI_SAVEDPC;
        while (L->top < ci->top)
            setnilvalue(L->top++);
        L->top = ci->top;
        return NULL;
    }
    else
    { // if is a C function, call it
        CallInfo* ci;
        int n;
        luaD_checkstack(L, LUA_MINSTACK); // ensure minimum stack size
        ci = ++L->ci;                     // now `enter' new function
        L->base = L->ci->base = restorestack(L, funcr) + 1;
        ci->top = L->top + LUA_MINSTACK;
        ci->state = CI_C; // a C function
        ci->savedpc = NULL;
        ci->tailcalls = 0;
        ci->nresults = 0;
        if (L->hookmask & LUA_MASKCALL)
            luaD_callhook(L, LUA_HOOKCALL, -1);
        n = (*clvalue(L->base - 1)->c.f)(L); // do the actual call
        if (n < 0)
        {
            if (L->ci->state & CI_YIELD)
                return L->top + 1; // yielding: a pointer above the top
            n = 0;                 // a negative count without a yield gives no results
        }
        if (n > L->top - L->base)
            n = cast(int, L->top - L->base); // cannot return more than it has
        return L->top - n;
    }
}

static StkId callrethooks(lua_State* L, StkId firstResult)
{
    ptrdiff_t fr = savestack(L, firstResult); // next call may change stack
    luaD_callhook(L, LUA_HOOKRET, -1);
    if (!(L->ci->state & CI_C))
    {                              // Lua function?
        while (L->ci->tailcalls--) // call hook for eventual tail calls
            luaD_callhook(L, LUA_HOOKTAILRET, -1);
    }
    return restorestack(L, fr);
}

void luaD_poscall(lua_State* L, int wanted, StkId firstResult)
{
    StkId res;
    if (L->hookmask & LUA_MASKRET)
        firstResult = callrethooks(L, firstResult);
    res = L->base - 1; // res == final position of 1st result
    L->ci--;
    L->base = L->ci->base; // restore base
    // move results to correct place
    while (wanted != 0 && firstResult < L->top)
    {
        setobjs2s(res++, firstResult++);
        wanted--;
    }
    while (wanted-- > 0)
        setnilvalue(res++);
    L->top = res;
}

// Call a function (C or Lua). The function to be called is at *func. The arguments are
// on the stack, right after the function. When returns, all the results are on the stack,
// starting at the original function position.
void luaD_call(lua_State* L, StkId func, int nResults)
{
    StkId firstResult;
    if (++L->nCcalls >= LUA_MAXCCALLS)
    {
        if (L->nCcalls == LUA_MAXCCALLS)
            luaG_runerror(L, "C stack overflow");
        else if (L->nCcalls >= (LUA_MAXCCALLS + (LUA_MAXCCALLS >> 3)))
            luaD_throw(L, LUA_ERRERR); // error while handing stack error
    }
    firstResult = luaD_precall(L, func);
    if (firstResult == NULL)
    {                                  // is a Lua function?
        firstResult = luaV_execute(L); // call it
        if (firstResult == NULL)       // it was suspended: not possible below a native call
            luaG_runerror(L, "attempt to yield across metamethod/C-call boundary");
    }
    else if (firstResult > L->top) // a C function tried to yield here
        luaG_runerror(L, "attempt to yield across metamethod/C-call boundary");
    luaD_poscall(L, nResults, firstResult);
    L->nCcalls--;
    luaC_checkGC(L);
}

static void resume(lua_State* L, void* ud)
{
    StkId firstResult;
    int nargs = *cast(int*, ud);
    CallInfo* ci = L->ci;
    if (ci == L->base_ci)
    {                                                        // no activation record?
        firstResult = luaD_precall(L, L->top - (nargs + 1)); // start coroutine
        if (firstResult != NULL)
        { // a C function as the body
            if (firstResult > L->top)
                return; // it yielded
            luaD_poscall(L, LUA_MULTRET, firstResult);
            return;
        }
    }
    else
    { // inside a yield
        if (ci->state & CI_C)
        { // `common' yield?
            // finish interrupted execution of `OP_CALL'
            int nresults;
            nresults = GETARG_C(*((ci - 1)->savedpc - 1)) - 1;
            luaD_poscall(L, nresults, L->top - nargs); // complete it
            if (nresults >= 0)
                L->top = L->ci->top;
        }
        else
        { // yielded inside a hook: just continue its execution
            ci->state &= ~CI_YIELD;
            L->hookinit = 1; // without running the hooks of that instruction again
        }
    }
    firstResult = luaV_execute(L);
    if (firstResult != NULL)                       // return?
        luaD_poscall(L, LUA_MULTRET, firstResult); // finalize this coroutine
}

static int resume_error(lua_State* L, const char* msg)
{
    L->top = L->ci->base;
    setsvalue2s(L->top, luaS_new(L, msg));
    incr_top(L);
    return LUA_ERRRUN;
}

int lua_resume(lua_State* L, int nargs)
{
    int status;
    lu_byte old_allowhooks;
    if (L->ci == L->base_ci)
    {
        if (nargs >= L->top - L->base)
            return resume_error(L, "cannot resume dead coroutine");
    }
    else if (!(L->ci->state & CI_YIELD)) // not inside a yield?
        return resume_error(L, "cannot resume non-suspended coroutine");
    old_allowhooks = L->allowhook;
    status = luaD_rawrunprotected(L, resume, &nargs);
    if (status != 0)
    {                       // error?
        L->ci = L->base_ci; // go back to initial level
        L->base = L->ci->base;
        L->nCcalls = 0;
        luaF_close(L, L->base); // close eventual pending closures
        seterrorobj(L, status, L->base);
        L->allowhook = old_allowhooks;
        restore_stack_limit(L);
    }
    return status;
}

int lua_yield(lua_State* L, int nresults)
{
    CallInfo* ci;
    ci = L->ci;
    if (L->nCcalls > 0)
        luaG_runerror(L, "attempt to yield across metamethod/C-call boundary");
    if (ci->state & CI_C)
    { // usual yield
        if (ci - 1 < L->base_ci || ((ci - 1)->state & CI_C))
            luaG_runerror(L, "cannot yield a C function");
        if (L->top - nresults > L->base)
        { // is there garbage in the stack?
            int i;
            for (i = 0; i < nresults; i++) // move down results
                setobjs2s(L->base + i, L->top - nresults + i);
            L->top = L->base + nresults;
        }
    } // else it's an yield inside a hook: nothing to do
    ci->state |= CI_YIELD;
    return -1;
}

// Execute a protected call.
int luaD_pcall(lua_State* L, Pfunc func, void* u, ptrdiff_t old_top, ptrdiff_t ef)
{
    int status;
    unsigned short oldnCcalls = L->nCcalls;
    ptrdiff_t old_ci = saveci(L, L->ci);
    lu_byte old_allowhooks = L->allowhook;
    ptrdiff_t old_errfunc = L->errfunc;
    L->errfunc = ef;
    status = luaD_rawrunprotected(L, func, u);
    if (status != 0)
    { // an error occurred?
        StkId oldtop = restorestack(L, old_top);
        luaF_close(L, oldtop); // close eventual pending closures
        seterrorobj(L, status, oldtop);
        L->nCcalls = oldnCcalls;
        L->ci = restoreci(L, old_ci);
        L->base = L->ci->base;
        L->allowhook = old_allowhooks;
        restore_stack_limit(L);
    }
    L->errfunc = old_errfunc;
    return status;
}

// Execute a protected parser.
struct SParser
{ // data to `f_parser'
    ZIO* z;
    Mbuffer buff; // buffer to be used by the scanner
    int bin;
};

static void f_parser(lua_State* L, void* ud)
{
    SParser* p;
    Proto* tf;
    Closure* cl;
    luaC_checkGC(L);
    p = cast(SParser*, ud);
    tf = p->bin ? luaU_undump(L, p->z, &p->buff) : luaY_parser(L, p->z, &p->buff);
    cl = luaF_newLclosure(L, 0, gt(L));
    cl->l.p = tf;
    setclvalue(L->top, cl);
    incr_top(L);
}

int luaD_protectedparser(lua_State* L, ZIO* z, int bin)
{
    SParser p;
    int status;
    p.z = z;
    p.bin = bin;
    luaZ_initbuffer(L, &p.buff);
    status = luaD_pcall(L, f_parser, &p, savestack(L, L->top), 0);
    luaZ_freebuffer(L, &p.buff);
    return status;
}
