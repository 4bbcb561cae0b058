// Definitions, conditions, recorded macros and generated parameter lines.
#define TWICE (4*2)
#define HALF 0.5+0.25
#define YP Y+1
#define QUOTED "a+b"
#define A 2
#define C
#ifdef trueish
int Truish = 1;
#endif
#ifndef UNDEFINED_NAME
int NotDefined = 1;
#else
int NotDefined = 0;
#endif
#if 0
int Never = 1;
#elif A == 2
int Elif = 1;
#else
int Elif = 0;
#endif
#beginmacro DECL
float FromMacro = TWICE;
#endmacro
#beginmacro UNUSED
#bogus directive inside a recording is passed over
#endmacro
#macro DECL
#macro DECL
#macro MISSING
#param Light A B C
#warning careful // not part of the text
int Last = HALF;
