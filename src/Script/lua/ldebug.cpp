// Debug interface: stack inspection, hooks, variable names in error messages, runtime errors.
#include "Script/lua/ldebug.h"

#include <cstdarg>
#include <cstring>

#include "Script/lua/lapi.h"
#include "Script/lua/ldo.h"
#include "Script/lua/lfunc.h"
#include "Script/lua/lobject.h"
#include "Script/lua/lopcodes.h"
#include "Script/lua/lstate.h"
#include "Script/lua/lstring.h"
#include "Script/lua/ltable.h"
#include "Script/lua/ltm.h"
#include "Script/lua/lvm.h"

static const char* getfuncname(CallInfo* ci, const char** name);

static int currentpc(CallInfo* ci)
{
    if (!isLua(ci))
        return -1; // function is not a Lua function?
    if (ci->savedpc == NULL)
        return 0;
    return pcRel(ci->savedpc, ci_func(ci)->l.p);
}

static int currentline(CallInfo* ci)
{
    int pc = currentpc(ci);
    if (pc < 0)
        return -1; // only active lua functions have current-line information
    Proto* p = ci_func(ci)->l.p;
    if (pc >= p->sizelineinfo)
        return p->sizelineinfo > 0 ? p->lineinfo[p->sizelineinfo - 1] : 0;
    return getline(p, pc);
}

int luaG_currentline(lua_State* L, CallInfo* ci)
{
    (void)L;
    return currentline(ci);
}

void luaG_traceexec(lua_State* L, const Instruction* pc)
{
    lu_byte mask = L->hookmask;
    CallInfo* ci = L->ci;
    ci->savedpc = pc + 1; // the instruction about to run is the current one
    if (L->hookinit)
    { // resumed after a hook yielded here: the hooks already ran
        L->hookinit = 0;
        return;
    }
    if (mask & LUA_MASKCOUNT)
    {
        if (--L->hookcount <= 0)
        {
            resethookcount(L);
            luaD_callhook(L, LUA_HOOKCOUNT, -1);
            ci = L->ci;
        }
    }
    if (mask & LUA_MASKLINE)
    {
        Proto* p = ci_func(ci)->l.p;
        int npc = cast(int, pc - p->code);
        int newline = getline(p, npc);
        const Instruction* last = L->hooklastpc;
        bool sameFunc = last != NULL && last >= p->code && last < p->code + p->sizecode;
        // calls the line hook when entering a new line, a new function or jumping back (loop)
        if (!sameFunc || npc == 0 || pc <= last || newline != getline(p, cast(int, last - p->code)))
        {
            luaD_callhook(L, LUA_HOOKLINE, newline);
        }
        L->hooklastpc = pc;
    }
}

int lua_sethook(lua_State* L, lua_Hook func, int mask, int count)
{
    if (func == NULL || mask == 0)
    { // turn off hooks?
        mask = 0;
        func = NULL;
    }
    L->hook = func;
    L->basehookcount = count;
    resethookcount(L);
    L->hookmask = cast(lu_byte, mask);
    L->hookinit = 0;
    L->hooklastpc = NULL;
    return 1;
}

lua_Hook lua_gethook(lua_State* L)
{
    return L->hook;
}
int lua_gethookmask(lua_State* L)
{
    return L->hookmask;
}
int lua_gethookcount(lua_State* L)
{
    return L->basehookcount;
}

int lua_getstack(lua_State* L, int level, lua_Debug* ar)
{
    int status;
    CallInfo* ci;
    for (ci = L->ci; level > 0 && ci > L->base_ci; ci--)
    {
        level--;
        if (!(ci->state & CI_C))    // Lua function?
            level -= ci->tailcalls; // skip lost tail calls
    }
    if (level > 0 || ci == L->base_ci)
        status = 0; // there is no such level
    else if (level < 0)
    { // level is of a lost tail call
        status = 1;
        ar->i_ci = 0;
    }
    else
    {
        status = 1;
        ar->i_ci = cast(int, ci - L->base_ci);
    }
    return status;
}

static Proto* getluaproto(CallInfo* ci)
{
    return (isLua(ci) ? ci_func(ci)->l.p : NULL);
}

const char* lua_getlocal(lua_State* L, const lua_Debug* ar, int n)
{
    const char* name;
    CallInfo* ci;
    Proto* fp;
    name = NULL;
    ci = L->base_ci + ar->i_ci;
    fp = getluaproto(ci);
    if (fp)
    { // is a Lua function?
        name = luaF_getlocalname(fp, n, currentpc(ci));
        if (name)
            luaA_pushobject(L, ci->base + (n - 1)); // push value
    }
    return name;
}

const char* lua_setlocal(lua_State* L, const lua_Debug* ar, int n)
{
    const char* name;
    CallInfo* ci;
    Proto* fp;
    name = NULL;
    ci = L->base_ci + ar->i_ci;
    fp = getluaproto(ci);
    L->top--; // pop new value
    if (fp)
    { // is a Lua function?
        name = luaF_getlocalname(fp, n, currentpc(ci));
        if (!name || name[0] == '(') // `(' starts private locals
            name = NULL;
        else
            setobjs2s(ci->base + (n - 1), L->top);
    }
    return name;
}

static void funcinfo(lua_Debug* ar, StkId func)
{
    Closure* cl = clvalue(func);
    if (cl->c.isC)
    {
        ar->source = "=[C]";
        ar->linedefined = -1;
        ar->what = "C";
    }
    else
    {
        ar->source = getstr(cl->l.p->source);
        ar->linedefined = cl->l.p->lineDefined;
        ar->what = (ar->linedefined == 0) ? "main" : "Lua";
    }
    luaO_chunkid(ar->short_src, ar->source, LUA_IDSIZE);
}

static const char* travglobals(lua_State* L, const TObject* o)
{
    Table* g = hvalue(gt(L));
    int i = sizenode(g);
    while (i--)
    {
        Node* n = gnode(g, i);
        if (luaO_rawequalObj(o, gval(n)) && ttisstring(gkey(n)))
            return getstr(tsvalue(gkey(n)));
    }
    return NULL;
}

static void info_tailcall(lua_State* L, lua_Debug* ar)
{
    (void)L;
    ar->name = ar->namewhat = "";
    ar->what = "tail";
    ar->linedefined = ar->currentline = -1;
    ar->source = "=(tail call)";
    luaO_chunkid(ar->short_src, ar->source, LUA_IDSIZE);
    ar->nups = 0;
}

static int getinfo(lua_State* L, const char* what, lua_Debug* ar, StkId f, CallInfo* ci)
{
    int status = 1;
    for (; *what; what++)
    {
        switch (*what)
        {
        case 'S':
        {
            funcinfo(ar, f);
            break;
        }
        case 'l':
        {
            ar->currentline = (ci) ? currentline(ci) : -1;
            break;
        }
        case 'u':
        {
            ar->nups = clvalue(f)->c.nupvalues;
            break;
        }
        case 'n':
        {
            ar->namewhat = (ci) ? getfuncname(ci, &ar->name) : NULL;
            if (ar->namewhat == NULL)
            {
                // try to find a global name
                if ((ar->name = travglobals(L, f)) != NULL)
                    ar->namewhat = "global";
                else
                    ar->namewhat = ""; // not found
            }
            break;
        }
        case 'f':
        {
            setobj2s(L->top, f);
            status = 2;
            break;
        }
        default:
            status = 0; // invalid option
        }
    }
    return status;
}

int lua_getinfo(lua_State* L, const char* what, lua_Debug* ar)
{
    int status = 1;
    if (*what == '>')
    {
        StkId f = L->top - 1;
        if (!ttisfunction(f))
            luaG_runerror(L, "value for `lua_getinfo' is not a function");
        status = getinfo(L, what + 1, ar, f, NULL);
        L->top--; // pop function
    }
    else if (ar->i_ci != 0)
    { // no tail call?
        CallInfo* ci = L->base_ci + ar->i_ci;
        status = getinfo(L, what, ar, ci->base - 1, ci);
    }
    else
        info_tailcall(L, ar);
    if (status == 2)
        incr_top(L);
    return status;
}

// Symbolic execution: the instruction that last set register `reg' before `lastpc'.
static Instruction symbexec(const Proto* pt, int lastpc, int reg)
{
    int pc;
    int last = pt->sizecode - 1; // stores position of last instruction that changed `reg'
    for (pc = 0; pc < lastpc; pc++)
    {
        const Instruction i = pt->code[pc];
        OpCode op = GET_OPCODE(i);
        int a = GETARG_A(i);
        int b = 0;
        if (op >= NUM_OPCODES)
            break;
        switch (getOpMode(op))
        {
        case iABC:
            b = GETARG_B(i);
            break;
        case iABx:
            b = GETARG_Bx(i);
            break;
        case iAsBx:
            b = GETARG_sBx(i);
            break;
        }
        if (testOpMode(op, OpModesetA))
        {
            if (a == reg)
                last = pc; // change register `a'
        }
        switch (op)
        {
        case OP_LOADNIL:
        {
            if (a <= reg && reg <= b)
                last = pc; // set registers from `a' to `b'
            break;
        }
        case OP_TFORLOOP:
        {
            if (reg >= a)
                last = pc; // affect all registers above base
            break;
        }
        case OP_CALL:
        case OP_TAILCALL:
        {
            if (reg >= a)
                last = pc; // affect all registers above base
            break;
        }
        case OP_JMP:
        {
            int dest = pc + 1 + b;
            // jump is forward and does not skip `lastpc'?
            if (pc < dest && dest <= lastpc)
                pc += b; // do the jump
            break;
        }
        case OP_CLOSURE:
        {
            if (b >= 0 && b < pt->sizep)
                pc += pt->p[b]->nups; // do not `execute' the pseudo-instructions
            break;
        }
        default:
            break;
        }
    }
    return pt->code[last];
}

static const char* kname(Proto* p, int c)
{
    c = c - MAXSTACK;
    if (c >= 0 && c < p->sizek && ttisstring(&p->k[c]))
        return svalue(&p->k[c]);
    else
        return "?";
}

static const char* getobjname(CallInfo* ci, int stackpos, const char** name)
{
    if (isLua(ci))
    { // a Lua function?
        Proto* p = ci_func(ci)->l.p;
        int pc = currentpc(ci);
        Instruction i;
        *name = luaF_getlocalname(p, stackpos + 1, pc);
        if (*name) // is a local?
            return "local";
        if (pc < 0 || pc >= p->sizecode)
            return NULL;
        i = symbexec(p, pc, stackpos); // try symbolic execution
        switch (GET_OPCODE(i))
        {
        case OP_GETGLOBAL:
        {
            int g = GETARG_Bx(i); // global index
            if (g < p->sizek && ttisstring(&p->k[g]))
            {
                *name = svalue(&p->k[g]);
                return "global";
            }
            break;
        }
        case OP_MOVE:
        {
            int a = GETARG_A(i);
            int b = GETARG_B(i); // move from `b' to `a'
            if (b < a)
                return getobjname(ci, b, name); // get name for `b'
            break;
        }
        case OP_GETTABLE:
        {
            int k = GETARG_C(i); // key index
            *name = kname(p, k);
            return "field";
        }
        case OP_SELF:
        {
            int k = GETARG_C(i); // key index
            *name = kname(p, k);
            return "method";
        }
        default:
            break;
        }
    }
    return NULL; // no useful name found
}

static const char* getfuncname(CallInfo* ci, const char** name)
{
    Instruction i;
    if ((isLua(ci) && ci->tailcalls > 0) || !isLua(ci - 1))
        return NULL; // calling function is not Lua (or is unknown)
    ci--;            // calling function
    int pc = currentpc(ci);
    Proto* p = ci_func(ci)->l.p;
    if (pc < 0 || pc >= p->sizecode)
        return NULL;
    i = p->code[pc];
    if (GET_OPCODE(i) == OP_CALL || GET_OPCODE(i) == OP_TAILCALL)
        return getobjname(ci, GETARG_A(i), name);
    else
        return NULL; // no useful name can be found
}

// only ANSI way to check whether a pointer points to an array
static int isinstack(CallInfo* ci, const TObject* o)
{
    StkId p;
    for (p = ci->base; p < ci->top; p++)
        if (o == p)
            return 1;
    return 0;
}

void luaG_typeerror(lua_State* L, const TObject* o, const char* op)
{
    const char* name = NULL;
    const char* t = luaT_typenames[ttype(o)];
    const char* kind = (isinstack(L->ci, o)) ? getobjname(L->ci, cast(int, o - L->base), &name) : NULL;
    if (kind)
        luaG_runerror(L, "attempt to %s %s `%s' (a %s value)", op, kind, name, t);
    else
        luaG_runerror(L, "attempt to %s a %s value", op, t);
}

void luaG_concaterror(lua_State* L, StkId p1, StkId p2)
{
    if (ttisstring(p1) || ttisnumber(p1) || ttisfloat(p1))
        p1 = p2;
    luaG_typeerror(L, p1, "concatenate");
}

void luaG_aritherror(lua_State* L, const TObject* p1, const TObject* p2)
{
    TObject temp;
    if (ttisfloat(p1) || luaV_tonumber(p1, &temp) != NULL)
        p1 = p2; // first operand is OK?
    luaG_typeerror(L, p1, "perform arithmetic on");
}

void luaG_ordererror(lua_State* L, const TObject* p1, const TObject* p2)
{
    const char* t1 = luaT_typenames[ttype(p1)];
    const char* t2 = luaT_typenames[ttype(p2)];
    if (strcmp(t1, t2) == 0)
        luaG_runerror(L, "attempt to compare two %s values", t1);
    else
        luaG_runerror(L, "attempt to compare %s with %s", t1, t2);
}

static void addinfo(lua_State* L, const char* msg)
{
    CallInfo* ci = L->ci;
    if (isLua(ci))
    {                          // is Lua code?
        char buff[LUA_IDSIZE]; // add file:line information
        int line = currentline(ci);
        Proto* p = getluaproto(ci);
        luaO_chunkid(buff, p->source ? getstr(p->source) : "?", LUA_IDSIZE);
        luaO_pushfstring(L, "%s:%d: %s", buff, line, msg);
    }
}

void luaG_errormsg(lua_State* L)
{
    if (L->errfunc != 0)
    { // is there an error handling function?
        StkId errfunc = restorestack(L, L->errfunc);
        if (!ttisfunction(errfunc))
            luaD_throw(L, LUA_ERRERR);
        setobjs2s(L->top, L->top - 1);  // move argument
        setobjs2s(L->top - 1, errfunc); // push function
        incr_top(L);
        luaD_call(L, L->top - 2, 1); // call it
    }
    luaD_throw(L, LUA_ERRRUN);
}

void luaG_runerror(lua_State* L, const char* fmt, ...)
{
    va_list argp;
    va_start(argp, fmt);
    addinfo(L, luaO_pushvfstring(L, fmt, argp));
    va_end(argp);
    luaG_errormsg(L);
}
