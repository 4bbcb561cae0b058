// The code generator.
#pragma once

#include "Script/lua/llex.h"
#include "Script/lua/lobject.h"
#include "Script/lua/lopcodes.h"
#include "Script/lua/lparser.h"

// Marks the end of a patch list. It is an invalid value both as an absolute address,
// and as a list link (would link an element to itself).
#define NO_JUMP (-1)

// grep "ORDER OPR" if you change these enums
enum BinOpr
{
    OPR_ADD,
    OPR_SUB,
    OPR_MULT,
    OPR_DIV,
    OPR_POW,
    OPR_CONCAT,
    OPR_NE,
    OPR_EQ,
    OPR_LT,
    OPR_LE,
    OPR_GT,
    OPR_GE,
    OPR_AND,
    OPR_OR,
    OPR_NOBINOPR
};

// Relies on enum order: this holds for OPR_NE and everything after it, so OPR_AND, OPR_OR and
// OPR_NOBINOPR pass too, while arithmetic and concatenation must stay ahead of OPR_NE.
#define binopistest(op) ((op) >= OPR_NE)

enum UnOpr
{
    OPR_MINUS,
    OPR_NOT,
    OPR_NOUNOPR
};

// Expands to the array element itself, so it can be assigned to; e->info must hold an instruction
// index here, not a register or constant.
#define getcode(fs, e) ((fs)->f->code[(e)->info])

// Bx is unsigned, so the signed offset is stored with a bias: -1 goes in as MAXARG_sBx - 1.
#define luaK_codeAsBx(fs, o, A, sBx) luaK_codeABx(fs, o, A, (sBx) + MAXARG_sBx)

int luaK_code(FuncState* fs, Instruction i, int line);
int luaK_codeABx(FuncState* fs, OpCode o, int A, unsigned int Bx);
int luaK_codeABC(FuncState* fs, OpCode o, int A, int B, int C);
void luaK_fixline(FuncState* fs, int line);
// OP_LOADNIL takes an inclusive range, so from = 2 and n = 3 means registers 2 to 4.
void luaK_nil(FuncState* fs, int from, int n);
void luaK_reserveregs(FuncState* fs, int n);
void luaK_checkstack(FuncState* fs, int n);
int luaK_stringK(FuncState* fs, TString* s);
int luaK_numberK(FuncState* fs, int32_t r);
int luaK_floatK(FuncState* fs, float r);
void luaK_dischargevars(FuncState* fs, expdesc* e);
int luaK_exp2anyreg(FuncState* fs, expdesc* e);
void luaK_exp2nextreg(FuncState* fs, expdesc* e);
void luaK_exp2val(FuncState* fs, expdesc* e);
// Constants share the operand with registers by being shifted up by MAXSTACK: constant 3 becomes
// MAXSTACK + 3, which kname in ldebug.cpp reverses.
int luaK_exp2RK(FuncState* fs, expdesc* e);
void luaK_self(FuncState* fs, expdesc* e, expdesc* key);
void luaK_indexed(FuncState* fs, expdesc* t, expdesc* k);
void luaK_goiftrue(FuncState* fs, expdesc* e);
void luaK_goiffalse(FuncState* fs, expdesc* e);
void luaK_storevar(FuncState* fs, expdesc* var, expdesc* e);
void luaK_setcallreturns(FuncState* fs, expdesc* var, int nresults);
int luaK_jump(FuncState* fs);
void luaK_patchlist(FuncState* fs, int list, int target);
void luaK_patchtohere(FuncState* fs, int list);
// Takes l1 by address because joining onto an empty list (NO_JUMP) has to replace the head itself.
void luaK_concat(FuncState* fs, int* l1, int l2);
int luaK_getlabel(FuncState* fs);
void luaK_prefix(FuncState* fs, UnOpr op, expdesc* v);
void luaK_infix(FuncState* fs, BinOpr op, expdesc* v);
// Runs once both operands are parsed, whereas luaK_infix must run between them.
void luaK_posfix(FuncState* fs, BinOpr op, expdesc* v1, expdesc* v2);
