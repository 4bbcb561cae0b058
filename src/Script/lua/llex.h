// The lexical analyzer.
#pragma once

#include "Script/lua/lobject.h"
#include "Script/lua/lzio.h"

#define FIRST_RESERVED 257

// maximum length of a reserved word
#define TOKEN_LEN (sizeof("function") / sizeof(char))

// WARNING: if you change the order of this enumeration, grep "ORDER RESERVED"
enum RESERVED
{
    // terminal symbols denoted by reserved words
    TK_AND = FIRST_RESERVED,
    TK_BREAK,
    TK_DO,
    TK_ELSE,
    TK_ELSEIF,
    TK_END,
    TK_FALSE,
    TK_FOR,
    TK_FUNCTION,
    TK_IF,
    TK_IN,
    TK_LOCAL,
    TK_NIL,
    TK_NOT,
    TK_OR,
    TK_REPEAT,
    TK_RETURN,
    TK_THEN,
    TK_TRUE,
    TK_UNTIL,
    TK_WHILE,
    // other terminal symbols
    TK_NAME,
    TK_CONCAT,
    TK_DOTS,
    TK_EQ,
    TK_GE,
    TK_LE,
    TK_NE,
    TK_NUMBER, // integer numeral
    TK_STRING,
    TK_EOS,
    TK_FLOAT // float numeral
};

// number of reserved words
#define NUM_RESERVED (cast(int, TK_WHILE - FIRST_RESERVED + 1))

union SemInfo
{
    int32_t i;   // TK_NUMBER
    float f;     // TK_FLOAT
    TString* ts; // TK_NAME, TK_STRING
};

struct Token
{
    int token;
    SemInfo seminfo;
};

struct FuncState;

struct LexState
{
    int current;     // current character (charint)
    int linenumber;  // input line counter
    int lastline;    // line of last token `consumed'
    Token t;         // current token
    Token lookahead; // look ahead token
    FuncState* fs;   // `FuncState' is private to the parser
    lua_State* L;
    ZIO* z;          // input stream
    Mbuffer* buff;   // buffer for tokens
    TString* source; // current source name
    int nestlevel;   // level of nested non-terminals
};

void luaX_init(lua_State* L);
void luaX_setinput(lua_State* L, LexState* LS, ZIO* z, TString* source);
int luaX_lex(LexState* LS, SemInfo* seminfo);
void luaX_checklimit(LexState* ls, int val, int limit, const char* msg);
[[noreturn]] void luaX_syntaxerror(LexState* ls, const char* s);
[[noreturn]] void luaX_errorline(LexState* ls, const char* s, const char* token, int line);
const char* luaX_token2str(LexState* ls, int token);
