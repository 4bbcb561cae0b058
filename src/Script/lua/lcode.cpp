// The code generator: expression descriptors to instructions, jump lists, constants.
#include "Script/lua/lcode.h"

#include <cstdlib>

#include "Script/lua/ldebug.h"
#include "Script/lua/lgc.h"
#include "Script/lua/llex.h"
#include "Script/lua/lmem.h"
#include "Script/lua/lobject.h"
#include "Script/lua/lopcodes.h"
#include "Script/lua/lparser.h"
#include "Script/lua/ltable.h"

// Builds instructions for the current FuncState from expression descriptors, putting off the
// choice of target register or jump destination as long as it can. A descriptor is first
// discharged from a variable or call into a value, which may be an instruction whose A operand is
// still open, and is then placed in a register or folded into an operand. Unresolved jumps form
// lists linked through their own offset fields: `t` and `f` hold an expression's true and false
// exits, fs->jpc those due at the next instruction. luaK_code appends every instruction and
// resolves jpc first. Temporary registers work as a stack topped by fs->freereg, so they must be
// released in reverse order.
#define hasjumps(e) ((e)->t != (e)->f)

// Sets n registers starting at `from` to nil, widening a preceding LOADNIL when the ranges touch.
// With LOADNIL 2..3 before it, from = 4 and n = 2 only move B to 5. At a jump target this is not
// allowed: code jumping there would skip the earlier instruction and leave the registers unset.
void luaK_nil(FuncState* fs, int from, int n)
{
    Instruction* previous;
    if (fs->pc > fs->lasttarget && // no jumps to current position?
        GET_OPCODE(*(previous = &fs->f->code[fs->pc - 1])) == OP_LOADNIL)
    {
        int pfrom = GETARG_A(*previous);
        int pto = GETARG_B(*previous);
        if (pfrom <= from && from <= pto + 1)
        { // can connect both?
            if (from + n - 1 > pto)
                SETARG_B(*previous, from + n - 1);
            return;
        }
    }
    luaK_codeABC(fs, OP_LOADNIL, from, from + n - 1, 0); // else no optimization
}

// Emits a jump with an open target. Jumps waiting to land here are taken out of jpc first, so
// luaK_code does not resolve them to this JMP; they join its list and later go straight to the
// final destination.
int luaK_jump(FuncState* fs)
{
    int jpc = fs->jpc; // save list of jumps to here
    int j;
    fs->jpc = NO_JUMP;
    j = luaK_codeAsBx(fs, OP_JMP, 0, NO_JUMP);
    luaK_concat(fs, &j, jpc); // keep them on hold
    return j;
}

// The JMP must directly follow its test, since getjumpcontrol looks for the test at pc - 1.
static int luaK_condjump(FuncState* fs, OpCode op, int A, int B, int C)
{
    luaK_codeABC(fs, op, A, B, C);
    return luaK_jump(fs);
}

static void luaK_fixjump(FuncState* fs, int pc, int dest)
{
    Instruction* jmp = &fs->f->code[pc];
    // Offsets count from the instruction after the jump: a jump at 10 to target 15 stores 4.
    int offset = dest - (pc + 1);
    if (abs(offset) > MAXARG_sBx)
        luaX_syntaxerror(fs->ls, "control structure too long");
    SETARG_sBx(*jmp, offset);
}

// returns current `pc' and marks it as a jump target (to avoid wrong optimizations with
// consecutive instructions not in the same basic block).
int luaK_getlabel(FuncState* fs)
{
    // While lasttarget equals pc, luaK_nil cannot merge with the instruction before the label.
    fs->lasttarget = fs->pc;
    return fs->pc;
}

// Follows one link of a jump list. The link sits in the field that later holds the real target, so
// a list can be walked only until it is patched.
static int luaK_getjump(FuncState* fs, int pc)
{
    int offset = GETARG_sBx(fs->f->code[pc]);
    if (offset == NO_JUMP) // point to itself represents end of list
        return NO_JUMP;    // end of list
    else
        return (pc + 1) + offset; // turn offset into absolute position
}

// Returns the test that controls the jump at pc, or the jump itself when it is unconditional.
static Instruction* getjumpcontrol(FuncState* fs, int pc)
{
    Instruction* pi = &fs->f->code[pc];
    if (pc >= 1 && testOpMode(GET_OPCODE(*(pi - 1)), OpModeT))
        return pi - 1;
    else
        return pi;
}

// check whether list has any jump that do not produce a value (or produce an inverted value)
static int need_value(FuncState* fs, int list, int cond)
{
    for (; list != NO_JUMP; list = luaK_getjump(fs, list))
    {
        // A TEST whose C matches cond can copy the tested value itself when it jumps. Comparisons
        // and plain jumps leave no value in a register, so they need a LOADBOOL.
        Instruction i = *getjumpcontrol(fs, list);
        if (GET_OPCODE(i) != OP_TEST || GETARG_C(i) != cond)
            return 1;
    }
    return 0; // not found
}

static void patchtestreg(Instruction* i, int reg)
{
    // With NO_REG nobody wants the value, so the test's destination becomes its own source
    // register and the copy changes nothing.
    if (reg == NO_REG)
        reg = GETARG_B(*i);
    SETARG_A(*i, reg);
}

// Resolves each jump in the list by its control: a TEST with C set goes to ttarget and writes
// treg, one with C clear goes to ftarget and writes freg, and anything else goes to dtarget.
static void luaK_patchlistaux(FuncState* fs, int list, int ttarget, int treg, int ftarget, int freg,
                              int dtarget)
{
    while (list != NO_JUMP)
    {
        // Read the link now, because luaK_fixjump overwrites it.
        int next = luaK_getjump(fs, list);
        Instruction* i = getjumpcontrol(fs, list);
        if (GET_OPCODE(*i) != OP_TEST)
        {
            luaK_fixjump(fs, list, dtarget); // jump to default target
        }
        else
        {
            if (GETARG_C(*i))
            {
                patchtestreg(i, treg);
                luaK_fixjump(fs, list, ttarget);
            }
            else
            {
                patchtestreg(i, freg);
                luaK_fixjump(fs, list, ftarget);
            }
        }
        list = next;
    }
}

// Lands the held jumps on pc, the slot about to be filled. No register is passed, as these jumps
// only move control.
static void luaK_dischargejpc(FuncState* fs)
{
    luaK_patchlistaux(fs, fs->jpc, fs->pc, NO_REG, fs->pc, NO_REG, fs->pc);
    fs->jpc = NO_JUMP;
}

void luaK_patchlist(FuncState* fs, int list, int target)
{
    // A jump to the current position is held in jpc rather than fixed, so that a JMP emitted next
    // can still take it over.
    if (target == fs->pc)
        luaK_patchtohere(fs, list);
    else
    {
        luaK_patchlistaux(fs, list, target, NO_REG, target, NO_REG, target);
    }
}

// Writes no offset yet: the list waits in jpc until luaK_code or luaK_jump deals with it.
void luaK_patchtohere(FuncState* fs, int list)
{
    luaK_getlabel(fs);
    luaK_concat(fs, &fs->jpc, list);
}

// Appends list l2 to *l1, changing *l1 itself only when it was empty. If the last jump of l1 is at
// 5 and l2 starts at 9, jump 5 gets offset 3 as its link.
void luaK_concat(FuncState* fs, int* l1, int l2)
{
    if (l2 == NO_JUMP)
        return;
    if (*l1 == NO_JUMP)
        *l1 = l2;
    else
    {
        int list = *l1;
        int next;
        while ((next = luaK_getjump(fs, list)) != NO_JUMP) // find last element
            list = next;
        luaK_fixjump(fs, list, l2);
    }
}

// Raises the function's recorded stack size when n more registers need it, and never lowers it.
// Register numbers stay below MAXSTACK, where luaK_exp2RK starts numbering constants.
void luaK_checkstack(FuncState* fs, int n)
{
    int newstack = fs->freereg + n;
    if (newstack > fs->f->maxstacksize)
    {
        if (newstack >= MAXSTACK)
            luaX_syntaxerror(fs->ls, "function or expression too complex");
        fs->f->maxstacksize = cast(lu_byte, newstack);
    }
}

void luaK_reserveregs(FuncState* fs, int n)
{
    luaK_checkstack(fs, n);
    fs->freereg += n;
}

static void freereg(FuncState* fs, int reg)
{
    // Locals lie below nactvar and constant operands start at MAXSTACK; neither is a temporary.
    // Release is a plain decrement, so reg must be the topmost one in use.
    if (reg >= fs->nactvar && reg < MAXSTACK)
    {
        fs->freereg--;
    }
}

static void freeexp(FuncState* fs, expdesc* e)
{
    if (e->k == VNONRELOC)
        freereg(fs, e->info);
}

// Returns the index of constant v, using fs->h as a map from key k to index so that equal
// constants share a slot. Key and value differ only for nil.
static int addk(FuncState* fs, TObject* k, TObject* v)
{
    const TObject* idx = luaH_get(fs->h, k);
    if (ttisnumber(idx))
    {
        return ivalue(idx);
    }
    else
    { // constant not found; create a new entry
        Proto* f = fs->f;
        int oldsize = f->sizek;
        luaM_growvector(fs->L, f->k, fs->nk, f->sizek, TObject, MAXARG_Bx, "constant table overflow");
        // Growth can add more slots than are used at once; each gets a defined value.
        for (int i = oldsize; i < f->sizek; i++)
            setnilvalue(&f->k[i]);
        setobj2n(&f->k[fs->nk], v);
        setivalue(luaH_set(fs->L, fs->h, k), fs->nk);
        return fs->nk++;
    }
}

int luaK_stringK(FuncState* fs, TString* s)
{
    TObject o;
    setsvalue(&o, s);
    return addk(fs, &o, &o);
}

int luaK_numberK(FuncState* fs, int32_t r)
{
    TObject o;
    setivalue(&o, r);
    return addk(fs, &o, &o);
}

int luaK_floatK(FuncState* fs, float r)
{
    TObject o;
    setfvalue(&o, r);
    return addk(fs, &o, &o);
}

// The table works as nil's key because no string or number constant can equal it, so nil also
// takes just one slot.
static int nil_constant(FuncState* fs)
{
    TObject k;
    TObject v = luaO_nilobject;
    sethvalue(&k, fs->h); // cannot use nil as key; instead use table itself
    return addk(fs, &k, &v);
}

// Fixes how many results an open call delivers. C holds the count plus one, so one result is
// stored as 2 and LUA_MULTRET (-1) as 0. Other kinds of expression are left alone.
void luaK_setcallreturns(FuncState* fs, expdesc* e, int nresults)
{
    if (e->k == VCALL)
    { // expression is an open function call?
        SETARG_C(getcode(fs, e), nresults + 1);
        if (nresults == 1)
        { // `regular' expression?
            e->k = VNONRELOC;
            // A single result lands in the call's base register, so from here on the expression is
            // an ordinary value there.
            e->info = GETARG_A(getcode(fs, e));
        }
    }
}

// Turns a variable or call into a value. Loads are emitted with A = 0 and marked VRELOCABLE; info
// then holds the instruction's position, and discharge2reg fills in A later.
void luaK_dischargevars(FuncState* fs, expdesc* e)
{
    switch (e->k)
    {
    case VLOCAL:
    {
        e->k = VNONRELOC;
        break;
    }
    case VUPVAL:
    {
        e->info = luaK_codeABC(fs, OP_GETUPVAL, 0, e->info, 0);
        e->k = VRELOCABLE;
        break;
    }
    case VGLOBAL:
    {
        e->info = luaK_codeABx(fs, OP_GETGLOBAL, 0, e->info);
        e->k = VRELOCABLE;
        break;
    }
    case VINDEXED:
    {
        // The key is released before the table because it was allocated above it. Both calls do
        // nothing for locals, and the first does nothing for a constant key.
        freereg(fs, e->aux);
        freereg(fs, e->info);
        e->info = luaK_codeABC(fs, OP_GETTABLE, 0, e->info, e->aux);
        e->k = VRELOCABLE;
        break;
    }
    case VCALL:
    {
        luaK_setcallreturns(fs, e, 1);
        break;
    }
    default:
        break; // there is one value available (somewhere)
    }
}

static int code_label(FuncState* fs, int A, int b, int jump)
{
    luaK_getlabel(fs); // those instructions may be jump targets
    return luaK_codeABC(fs, OP_LOADBOOL, A, b, jump);
}

// Puts the plain value in reg without looking at the jump lists. A VJMP has no value yet and stays
// as it is for luaK_exp2reg to finish.
static void discharge2reg(FuncState* fs, expdesc* e, int reg)
{
    luaK_dischargevars(fs, e);
    switch (e->k)
    {
    case VNIL:
    {
        luaK_nil(fs, reg, 1);
        break;
    }
    case VFALSE:
    case VTRUE:
    {
        luaK_codeABC(fs, OP_LOADBOOL, reg, e->k == VTRUE, 0);
        break;
    }
    case VK:
    {
        luaK_codeABx(fs, OP_LOADK, reg, e->info);
        break;
    }
    case VRELOCABLE:
    {
        Instruction* pc = &getcode(fs, e);
        // The instruction already exists, so setting its destination saves a MOVE.
        SETARG_A(*pc, reg);
        break;
    }
    case VNONRELOC:
    {
        if (reg != e->info)
            luaK_codeABC(fs, OP_MOVE, reg, e->info, 0);
        break;
    }
    default:
    {
        return; // nothing to do...
    }
    }
    e->info = reg;
    e->k = VNONRELOC;
}

static void discharge2anyreg(FuncState* fs, expdesc* e)
{
    if (e->k != VNONRELOC)
    {
        luaK_reserveregs(fs, 1);
        discharge2reg(fs, e, fs->freereg - 1);
    }
}

// Places the final value in reg, including what arrives through the true and false exits, and
// leaves a descriptor without jumps.
static void luaK_exp2reg(FuncState* fs, expdesc* e, int reg)
{
    discharge2reg(fs, e, reg);
    if (e->k == VJMP)
        luaK_concat(fs, &e->t, e->info); // put this jump in `t' list
    if (hasjumps(e))
    {
        int final;         // position after whole expression
        int p_f = NO_JUMP; // position of an eventual LOAD false
        int p_t = NO_JUMP; // position of an eventual LOAD true
        // Some exit brings no usable value, so a pair of LOADBOOLs is needed. For `a < b` with LT
        // at 4 and JMP at 5, false is loaded at 6, true at 7, and the end is 8: the JMP goes to 7
        // when the comparison holds, otherwise control falls into 6.
        if (need_value(fs, e->t, 1) || need_value(fs, e->f, 0))
        {
            int fj = NO_JUMP; // first jump (over LOAD ops.)
            // A value already in reg must jump over the pair. A VJMP has none, and its
            // fall-through is the false case.
            if (e->k != VJMP)
                fj = luaK_jump(fs);
            // The last argument makes this LOADBOOL skip the next one, which would otherwise
            // overwrite false with true.
            p_f = code_label(fs, reg, 0, 1);
            p_t = code_label(fs, reg, 1, 0);
            luaK_patchtohere(fs, fj);
        }
        final = luaK_getlabel(fs);
        // Tests that carry the right value write reg and go to the end; the remaining exits go to
        // the matching LOADBOOL.
        luaK_patchlistaux(fs, e->f, p_f, NO_REG, final, reg, p_f);
        luaK_patchlistaux(fs, e->t, final, reg, p_t, NO_REG, p_t);
    }
    e->f = e->t = NO_JUMP;
    e->info = reg;
    e->k = VNONRELOC;
}

void luaK_exp2nextreg(FuncState* fs, expdesc* e)
{
    luaK_dischargevars(fs, e);
    // Releasing before reserving lets a temporary on top keep its place: in register 5 with
    // freereg 6, it is freed and given 5 again, with no MOVE.
    freeexp(fs, e);
    luaK_reserveregs(fs, 1);
    luaK_exp2reg(fs, e, fs->freereg - 1);
}

int luaK_exp2anyreg(FuncState* fs, expdesc* e)
{
    luaK_dischargevars(fs, e);
    if (e->k == VNONRELOC)
    {
        if (!hasjumps(e))
            return e->info; // exp is already in a register
        // A local must not be the target, since the loaded true or false would overwrite the
        // variable; such a value goes to a new register.
        if (e->info >= fs->nactvar)
        {                                 // reg. is not a local?
            luaK_exp2reg(fs, e, e->info); // put value on it
            return e->info;
        }
    }
    luaK_exp2nextreg(fs, e); // default
    return e->info;
}

// Makes a value available but leaves constants unloaded. Pending exits force a register, as they
// have to meet in one place.
void luaK_exp2val(FuncState* fs, expdesc* e)
{
    if (hasjumps(e))
        luaK_exp2anyreg(fs, e);
    else
        luaK_dischargevars(fs, e);
}

// Returns an operand that is either a register or a constant index plus MAXSTACK, so constant 3
// gives MAXSTACK + 3. A constant too large for argument C is loaded into a register instead.
int luaK_exp2RK(FuncState* fs, expdesc* e)
{
    luaK_exp2val(fs, e);
    switch (e->k)
    {
    case VNIL:
    {
        // Tested against nk because nil may need a new entry at exactly that index.
        if (fs->nk + MAXSTACK <= MAXARG_C)
        { // constant fit in argC?
            e->info = nil_constant(fs);
            e->k = VK;
            return e->info + MAXSTACK;
        }
        else
            break;
    }
    case VK:
    {
        if (e->info + MAXSTACK <= MAXARG_C) // constant fit in argC?
            return e->info + MAXSTACK;
        else
            break;
    }
    default:
        break;
    }
    // not a constant in the right range: put it in a register
    return luaK_exp2anyreg(fs, e);
}

void luaK_storevar(FuncState* fs, expdesc* var, expdesc* exp)
{
    switch (var->k)
    {
    case VLOCAL:
    {
        // No store instruction is needed: the value is computed straight into the local's
        // register. The temporary is released first because luaK_exp2reg replaces info with that
        // register.
        freeexp(fs, exp);
        luaK_exp2reg(fs, exp, var->info);
        return;
    }
    case VUPVAL:
    {
        int e = luaK_exp2anyreg(fs, exp);
        luaK_codeABC(fs, OP_SETUPVAL, e, var->info, 0);
        break;
    }
    case VGLOBAL:
    {
        int e = luaK_exp2anyreg(fs, exp);
        luaK_codeABx(fs, OP_SETGLOBAL, e, var->info);
        break;
    }
    case VINDEXED:
    {
        int e = luaK_exp2RK(fs, exp);
        // The registers of the table and key stay reserved; only the stored value is released
        // below.
        luaK_codeABC(fs, OP_SETTABLE, var->info, var->aux, e);
        break;
    }
    default:
    {
        break; // invalid var kind to store
    }
    }
    freeexp(fs, exp);
}

// Prepares a method call: SELF puts the function in `func` and the object in the register after
// it, hence the two reserved together. The key is evaluated after that, so any temporary it needs
// lies above the pair.
void luaK_self(FuncState* fs, expdesc* e, expdesc* key)
{
    int func;
    luaK_exp2anyreg(fs, e);
    freeexp(fs, e);
    func = fs->freereg;
    luaK_reserveregs(fs, 2);
    luaK_codeABC(fs, OP_SELF, func, e->info, luaK_exp2RK(fs, key));
    freeexp(fs, key);
    e->info = func;
    e->k = VNONRELOC;
}

// Negates a comparison by flipping the outcome it expects in A, without new code. This suits
// comparisons only, as A of a TEST is a register.
static void invertjump(FuncState* fs, expdesc* e)
{
    Instruction* pc = getjumpcontrol(fs, e->info);
    SETARG_A(*pc, !(GETARG_A(*pc)));
}

// Emits a test that jumps when the truth of e equals cond. Its destination register stays NO_REG
// until patchtestreg sets it.
static int jumponcond(FuncState* fs, expdesc* e, int cond)
{
    if (e->k == VRELOCABLE)
    {
        Instruction ie = getcode(fs, e);
        if (GET_OPCODE(ie) == OP_NOT)
        {
            // `not x` is tested as x with the opposite condition. This relies on the NOT being the
            // last instruction emitted.
            fs->pc--; // remove previous OP_NOT
            return luaK_condjump(fs, OP_TEST, NO_REG, GETARG_B(ie), !cond);
        }
        // else go through
    }
    discharge2anyreg(fs, e);
    freeexp(fs, e);
    return luaK_condjump(fs, OP_TEST, NO_REG, e->info, cond);
}

// Makes control continue when e is true and leave through the `f` list when it is false.
void luaK_goiftrue(FuncState* fs, expdesc* e)
{
    int pc; // pc of last jump
    luaK_dischargevars(fs, e);
    switch (e->k)
    {
    case VK:
    case VTRUE:
    {
        pc = NO_JUMP; // always true; do nothing
        break;
    }
    case VFALSE:
    {
        pc = luaK_jump(fs); // always jump
        break;
    }
    case VJMP:
    {
        // A comparison jumps when it holds; here it has to jump when it fails.
        invertjump(fs, e);
        pc = e->info;
        break;
    }
    default:
    {
        pc = jumponcond(fs, e, 0);
        break;
    }
    }
    luaK_concat(fs, &e->f, pc); // insert last jump in `f' list
}

// The mirror of luaK_goiftrue: control continues when e is false and leaves through `t`. A
// comparison already jumps the right way and is used unchanged.
void luaK_goiffalse(FuncState* fs, expdesc* e)
{
    int pc; // pc of last jump
    luaK_dischargevars(fs, e);
    switch (e->k)
    {
    case VNIL:
    case VFALSE:
    {
        pc = NO_JUMP; // always false; do nothing
        break;
    }
    case VTRUE:
    {
        pc = luaK_jump(fs); // always jump
        break;
    }
    case VJMP:
    {
        pc = e->info;
        break;
    }
    default:
    {
        pc = jumponcond(fs, e, 1);
        break;
    }
    }
    luaK_concat(fs, &e->t, pc); // insert last jump in `t' list
}

static void codenot(FuncState* fs, expdesc* e)
{
    luaK_dischargevars(fs, e);
    switch (e->k)
    {
    case VNIL:
    case VFALSE:
    {
        e->k = VTRUE;
        break;
    }
    case VK:
    case VTRUE:
    {
        e->k = VFALSE;
        break;
    }
    case VJMP:
    {
        invertjump(fs, e);
        break;
    }
    case VRELOCABLE:
    case VNONRELOC:
    {
        discharge2anyreg(fs, e);
        freeexp(fs, e);
        e->info = luaK_codeABC(fs, OP_NOT, 0, e->info, 0);
        e->k = VRELOCABLE;
        break;
    }
    default:
    {
        break; // cannot happen
    }
    }
    // interchange true and false lists
    {
        // What left as true now leaves as false. Tests in the swapped lists no longer match the
        // condition need_value asks for, so `not` yields a real boolean rather than the operand.
        int temp = e->f;
        e->f = e->t;
        e->t = temp;
    }
}

// Emits no access yet, as reading or storing is decided later. The table must already be in the
// register named by t->info; aux receives the key as a register or constant operand.
void luaK_indexed(FuncState* fs, expdesc* t, expdesc* k)
{
    t->aux = luaK_exp2RK(fs, k);
    t->k = VINDEXED;
}

void luaK_prefix(FuncState* fs, UnOpr op, expdesc* e)
{
    if (op == OPR_MINUS)
    {
        luaK_exp2val(fs, e);
        if (e->k == VK && ttisnumber(&fs->f->k[e->info]))
        {
            // fold the minus into an integer constant (two's complement)
            int32_t v = ivalue(&fs->f->k[e->info]);
            // Unsigned subtraction wraps: 5 becomes 0xFFFFFFFB, that is -5, and the smallest
            // integer maps to itself without signed overflow.
            e->info = luaK_numberK(fs, cast(int32_t, 0u - cast(uint32_t, v)));
        }
        else
        {
            luaK_exp2anyreg(fs, e);
            freeexp(fs, e);
            e->info = luaK_codeABC(fs, OP_UNM, 0, e->info, 0);
            e->k = VRELOCABLE;
        }
    }
    else // op == NOT
        codenot(fs, e);
}

// Runs between the two operands, so code emitted here executes before the second one.
void luaK_infix(FuncState* fs, BinOpr op, expdesc* v)
{
    switch (op)
    {
    case OPR_AND:
    {
        // A false first operand jumps past the second; its true exits are landed here, where the
        // second begins.
        luaK_goiftrue(fs, v);
        luaK_patchtohere(fs, v->t);
        v->t = NO_JUMP;
        break;
    }
    case OPR_OR:
    {
        luaK_goiffalse(fs, v);
        luaK_patchtohere(fs, v->f);
        v->f = NO_JUMP;
        break;
    }
    case OPR_CONCAT:
    {
        luaK_exp2nextreg(fs, v); // operand must be on the `stack'
        break;
    }
    default:
    {
        // Fixes the first operand in a register or constant before the second operand's code is
        // emitted.
        luaK_exp2RK(fs, v);
        break;
    }
    }
}

static void codebinop(FuncState* fs, expdesc* res, BinOpr op, int o1, int o2)
{
    if (op <= OPR_POW)
    {                                                       // arithmetic operator?
        // Works only while the arithmetic operators and their opcodes are declared in the same
        // order.
        OpCode opc = cast(OpCode, (op - OPR_ADD) + OP_ADD); // ORDER OP
        res->info = luaK_codeABC(fs, opc, 0, o1, o2);
        res->k = VRELOCABLE;
    }
    else
    { // test operator
        // Indexed from OPR_NE. There are only equal, less and less-or-equal opcodes: `a ~= b` is
        // EQ expecting 0, and `a > b` is LT with the operands exchanged.
        static const OpCode ops[] = {OP_EQ, OP_EQ, OP_LT, OP_LE, OP_LT, OP_LE};
        int cond = 1;
        if (op >= OPR_GT)
        {             // `>' or `>='?
            int temp; // exchange args and replace by `<' or `<='
            temp = o1;
            o1 = o2;
            o2 = temp; // o1 <==> o2
        }
        else if (op == OPR_NE)
            cond = 0;
        res->info = luaK_condjump(fs, ops[op - OPR_NE], cond, o1, o2);
        res->k = VJMP;
    }
}

// Completes a binary operator once both operands are read, leaving the result in e1. Op must be
// the one given to luaK_infix for the same e1.
void luaK_posfix(FuncState* fs, BinOpr op, expdesc* e1, expdesc* e2)
{
    switch (op)
    {
    case OPR_AND:
    {
        luaK_dischargevars(fs, e2);
        // Either operand being false ends the `and`, so both false lists merge; everything else
        // about the result comes from e2.
        luaK_concat(fs, &e1->f, e2->f);
        e1->k = e2->k;
        e1->info = e2->info;
        e1->aux = e2->aux;
        e1->t = e2->t;
        break;
    }
    case OPR_OR:
    {
        luaK_dischargevars(fs, e2);
        luaK_concat(fs, &e1->t, e2->t);
        e1->k = e2->k;
        e1->info = e2->info;
        e1->aux = e2->aux;
        e1->f = e2->f;
        break;
    }
    case OPR_CONCAT:
    {
        luaK_exp2val(fs, e2);
        // Concatenation chains collapse into one instruction. For a..b..c in registers 3, 4 and 5,
        // the inner CONCAT covers 4 to 5, and lowering B to 3 makes it join all three.
        if (e2->k == VRELOCABLE && GET_OPCODE(getcode(fs, e2)) == OP_CONCAT)
        {
            freeexp(fs, e1);
            SETARG_B(getcode(fs, e2), e1->info);
            e1->k = e2->k;
            e1->info = e2->info;
        }
        else
        {
            luaK_exp2nextreg(fs, e2);
            freeexp(fs, e2);
            freeexp(fs, e1);
            e1->info = luaK_codeABC(fs, OP_CONCAT, 0, e1->info, e2->info);
            e1->k = VRELOCABLE;
        }
        break;
    }
    default:
    {
        int o1 = luaK_exp2RK(fs, e1);
        int o2 = luaK_exp2RK(fs, e2);
        // The second operand was allocated last, so it is released first.
        freeexp(fs, e2);
        freeexp(fs, e1);
        codebinop(fs, e1, op, o1, o2);
    }
    }
}

// Replaces the line recorded for the last instruction emitted; at least one must exist.
void luaK_fixline(FuncState* fs, int line)
{
    fs->f->lineinfo[fs->pc - 1] = line;
}

int luaK_code(FuncState* fs, Instruction i, int line)
{
    Proto* f = fs->f;
    // Must come before the write: the held jumps land on the current pc, which is this
    // instruction's position.
    luaK_dischargejpc(fs); // `pc' will change
    // put new instruction in code array
    luaM_growvector(fs->L, f->code, fs->pc, f->sizecode, Instruction, MAX_INT, "code size overflow");
    f->code[fs->pc] = i;
    // save corresponding line information
    luaM_growvector(fs->L, f->lineinfo, fs->pc, f->sizelineinfo, int, MAX_INT, "code size overflow");
    // lineinfo runs parallel to code, one entry per instruction, and so grows with the same index.
    f->lineinfo[fs->pc] = line;
    return fs->pc++;
}

int luaK_codeABC(FuncState* fs, OpCode o, int a, int b, int c)
{
    return luaK_code(fs, CREATE_ABC(o, a, b, c), fs->ls->lastline);
}

int luaK_codeABx(FuncState* fs, OpCode o, int a, unsigned int bc)
{
    return luaK_code(fs, CREATE_ABx(o, a, bc), fs->ls->lastline);
}
