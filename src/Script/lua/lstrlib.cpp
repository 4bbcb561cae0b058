// The string library: lengths, sub-strings, case, characters, repetition, format, dump and
// pattern matching (find, gfind, gsub). Positions, lengths and counts are integers.

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <locale.h>

#include "Script/lua/lauxlib.h"
#include "Script/lua/lua.h"
#include "Script/lua/lualib.h"

namespace
{

typedef ptrdiff_t sdx; // a string position or length that may be negative

inline unsigned char uchar(char c)
{
    return static_cast<unsigned char>(c);
}

// Largest string the interpreter can hold (lengths of 4294967293 bytes or more are refused).
constexpr uint64_t kMaxStringSize = 4294967292ull;

int str_len(lua_State* L)
{
    size_t l;
    luaL_checklstring(L, 1, &l);
    lua_pushinteger(L, static_cast<lua_Integer>(l));
    return 1;
}

// A position counted from the end when negative (-1 is the last character).
sdx posrelat(sdx pos, size_t len)
{
    return (pos >= 0) ? pos : static_cast<sdx>(len) + pos + 1;
}

int str_sub(lua_State* L)
{
    size_t l;
    const char* s = luaL_checklstring(L, 1, &l);
    sdx start = posrelat(luaL_checkinteger(L, 2), l);
    sdx end = posrelat(luaL_optinteger(L, 3, -1), l);
    if (start < 1)
        start = 1;
    if (end > static_cast<sdx>(l))
        end = static_cast<sdx>(l);
    if (start <= end)
        lua_pushlstring(L, s + start - 1, static_cast<size_t>(end - start + 1));
    else
        lua_pushliteral(L, "");
    return 1;
}

int str_lower(lua_State* L)
{
    size_t l;
    luaL_Buffer b;
    const char* s = luaL_checklstring(L, 1, &l);
    luaL_buffinit(L, &b);
    for (size_t i = 0; i < l; i++)
        luaL_putchar(&b, tolower(uchar(s[i])));
    luaL_pushresult(&b);
    return 1;
}

int str_upper(lua_State* L)
{
    size_t l;
    luaL_Buffer b;
    const char* s = luaL_checklstring(L, 1, &l);
    luaL_buffinit(L, &b);
    for (size_t i = 0; i < l; i++)
        luaL_putchar(&b, toupper(uchar(s[i])));
    luaL_pushresult(&b);
    return 1;
}

int str_rep(lua_State* L)
{
    size_t l;
    luaL_Buffer b;
    const char* s = luaL_checklstring(L, 1, &l);
    int n = luaL_checkint(L, 2);
    if (n > 0 && static_cast<uint64_t>(l) * static_cast<uint64_t>(n) > kMaxStringSize)
        luaL_error(L, "string size overflow");
    luaL_buffinit(L, &b);
    while (n-- > 0)
        luaL_addlstring(&b, s, l);
    luaL_pushresult(&b);
    return 1;
}

int str_byte(lua_State* L)
{
    size_t l;
    const char* s = luaL_checklstring(L, 1, &l);
    sdx pos = posrelat(luaL_optinteger(L, 2, 1), l);
    if (pos <= 0 || static_cast<size_t>(pos) > l)
        return 0; // index out of range: no value
    lua_pushinteger(L, uchar(s[pos - 1]));
    return 1;
}

int str_char(lua_State* L)
{
    int n = lua_gettop(L); // number of arguments
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (int i = 1; i <= n; i++)
    {
        int c = luaL_checkint(L, i);
        luaL_argcheck(L, uchar(static_cast<char>(c)) == c, i, "invalid value");
        luaL_putchar(&b, uchar(static_cast<char>(c)));
    }
    luaL_pushresult(&b);
    return 1;
}

int writer(lua_State* L, const void* b, size_t size, void* B)
{
    (void)L;
    luaL_addlstring(static_cast<luaL_Buffer*>(B), static_cast<const char*>(b), size);
    return 1;
}

int str_dump(lua_State* L)
{
    luaL_Buffer b;
    luaL_checktype(L, 1, LUA_TFUNCTION);
    lua_settop(L, 1);
    luaL_buffinit(L, &b);
    if (!lua_dump(L, writer, &b))
        luaL_error(L, "unable to dump given function");
    luaL_pushresult(&b);
    return 1;
}

// ---------------------------------------------------------------------------------------
// Pattern matching

#define LUA_MAXCAPTURES 32
#define CAP_UNFINISHED (-1)
#define CAP_POSITION (-2)
#define L_ESC '%'
#define SPECIALS "^$*+?.([%-"
// Deepest nesting of the matcher's recursion; a deeper pattern is refused instead of
// exhausting the native stack.
#define MAXMATCHDEPTH 200

struct MatchState
{
    const char* src_init; // init of source string
    const char* src_end;  // end of source string
    const char* p_end;    // end of pattern
    lua_State* L;
    int level; // total number of captures (finished or unfinished)
    int depth; // current recursion depth of `match'
    struct
    {
        const char* init;
        sdx len;
    } capture[LUA_MAXCAPTURES];
};

int check_capture(MatchState* ms, int l)
{
    l -= '1';
    if (l < 0 || l >= ms->level || ms->capture[l].len == CAP_UNFINISHED)
        return luaL_error(ms->L, "invalid capture index");
    return l;
}

int capture_to_close(MatchState* ms)
{
    int level = ms->level;
    for (level--; level >= 0; level--)
        if (ms->capture[level].len == CAP_UNFINISHED)
            return level;
    return luaL_error(ms->L, "invalid pattern capture");
}

// The end of the single-character class that starts at p.
const char* classEnd(MatchState* ms, const char* p)
{
    if (p >= ms->p_end)
        return p;
    switch (*p++)
    {
    case L_ESC:
        if (p >= ms->p_end)
            luaL_error(ms->L, "malformed pattern (ends with `%%')");
        return p + 1;
    case '[':
        if (p < ms->p_end && *p == '^')
            p++;
        do
        { // look for a `]' (the first character of the set is taken as it is)
            if (p >= ms->p_end)
                luaL_error(ms->L, "malformed pattern (missing `]')");
            if (*(p++) == L_ESC && p < ms->p_end)
                p++; // skip escapes (e.g. `%]')
        } while (p >= ms->p_end || *p != ']');
        return p + 1;
    default:
        return p;
    }
}

int match_class(int c, int cl)
{
    int res;
    switch (tolower(cl))
    {
    case 'a':
        res = isalpha(c);
        break;
    case 'c':
        res = iscntrl(c);
        break;
    case 'd':
        res = isdigit(c);
        break;
    case 'l':
        res = islower(c);
        break;
    case 'p':
        res = ispunct(c);
        break;
    case 's':
        res = isspace(c);
        break;
    case 'u':
        res = isupper(c);
        break;
    case 'w':
        res = isalnum(c);
        break;
    case 'x':
        res = isxdigit(c);
        break;
    case 'z':
        res = (c == 0);
        break;
    default:
        return (cl == c);
    }
    if (isupper(cl))
        res = !res;
    return res;
}

// p points at the `[' of a set and ec at its closing `]'.
int matchbracketclass(int c, const char* p, const char* ec)
{
    int sig = 1;
    if (*(p + 1) == '^')
    {
        sig = 0;
        p++; // skip the `^'
    }
    while (++p < ec)
    {
        if (*p == L_ESC)
        {
            p++;
            if (match_class(c, uchar(*p)))
                return sig;
        }
        else if (*(p + 1) == '-' && (p + 2 < ec))
        {
            p += 2;
            if (uchar(*(p - 2)) <= c && c <= uchar(*p))
                return sig;
        }
        else if (uchar(*p) == c)
        {
            return sig;
        }
    }
    return !sig;
}

int singlematch(int c, const char* p, const char* ep)
{
    switch (*p)
    {
    case '.':
        return 1; // matches any char
    case L_ESC:
        return match_class(c, uchar(*(p + 1)));
    case '[':
        return matchbracketclass(c, p, ep - 1);
    default:
        return (uchar(*p) == c);
    }
}

const char* match(MatchState* ms, const char* s, const char* p);

const char* matchbalance(MatchState* ms, const char* s, const char* p)
{
    if (p + 1 >= ms->p_end)
        luaL_error(ms->L, "unbalanced pattern");
    if (s >= ms->src_end || *s != *p)
        return nullptr;
    int b = *p;
    int e = *(p + 1);
    int cont = 1;
    while (++s < ms->src_end)
    {
        if (*s == e)
        {
            if (--cont == 0)
                return s + 1;
        }
        else if (*s == b)
        {
            cont++;
        }
    }
    return nullptr; // string ends out of balance
}

const char* max_expand(MatchState* ms, const char* s, const char* p, const char* ep)
{
    sdx i = 0; // counts maximum expand for item
    while ((s + i) < ms->src_end && singlematch(uchar(*(s + i)), p, ep))
        i++;
    // keeps trying to match with the maximum repetitions
    while (i >= 0)
    {
        const char* res = match(ms, (s + i), ep + 1);
        if (res)
            return res;
        i--; // else didn't match; reduce 1 repetition to try again
    }
    return nullptr;
}

const char* min_expand(MatchState* ms, const char* s, const char* p, const char* ep)
{
    for (;;)
    {
        const char* res = match(ms, s, ep + 1);
        if (res != nullptr)
            return res;
        if (s < ms->src_end && singlematch(uchar(*s), p, ep))
            s++; // try with one more repetition
        else
            return nullptr;
    }
}

const char* start_capture(MatchState* ms, const char* s, const char* p, int what)
{
    int level = ms->level;
    if (level >= LUA_MAXCAPTURES)
        luaL_error(ms->L, "too many captures");
    ms->capture[level].init = s;
    ms->capture[level].len = what;
    ms->level = level + 1;
    const char* res = match(ms, s, p);
    if (res == nullptr)
        ms->level--; // match failed: undo capture
    return res;
}

const char* end_capture(MatchState* ms, const char* s, const char* p)
{
    int l = capture_to_close(ms);
    ms->capture[l].len = s - ms->capture[l].init; // close capture
    const char* res = match(ms, s, p);
    if (res == nullptr)
        ms->capture[l].len = CAP_UNFINISHED; // undo capture
    return res;
}

const char* match_capture(MatchState* ms, const char* s, int l)
{
    l = check_capture(ms, l);
    size_t len = static_cast<size_t>(ms->capture[l].len);
    if (static_cast<size_t>(ms->src_end - s) >= len && memcmp(ms->capture[l].init, s, len) == 0)
        return s + len;
    return nullptr;
}

struct DepthGuard
{
    MatchState* ms;
    explicit DepthGuard(MatchState* m) : ms(m)
    {
        if (++ms->depth > MAXMATCHDEPTH)
            luaL_error(ms->L, "pattern too complex");
    }
    ~DepthGuard() { ms->depth--; }
};

const char* match(MatchState* ms, const char* s, const char* p)
{
    DepthGuard guard(ms);
init: // using goto's to optimize tail recursion
    if (p >= ms->p_end)
        return s; // end of pattern
    switch (*p)
    {
    case '(':                                     // start capture
        if (p + 1 < ms->p_end && *(p + 1) == ')') // position capture?
            return start_capture(ms, s, p + 2, CAP_POSITION);
        return start_capture(ms, s, p + 1, CAP_UNFINISHED);
    case ')': // end capture
        return end_capture(ms, s, p + 1);
    case L_ESC:
        if (p + 1 < ms->p_end)
        {
            switch (*(p + 1))
            {
            case 'b': // balanced string?
                s = matchbalance(ms, s, p + 2);
                if (s == nullptr)
                    return nullptr;
                p += 4;
                goto init; // else return match(ms, s, p+4);
            case 'f':
            { // frontier?
                p += 2;
                if (p >= ms->p_end || *p != '[')
                    luaL_error(ms->L, "missing `[' after `%%f' in pattern");
                const char* ep = classEnd(ms, p); // points to what is next
                int previous = (s == ms->src_init) ? '\0' : uchar(*(s - 1));
                int current = (s < ms->src_end) ? uchar(*s) : '\0';
                if (matchbracketclass(previous, p, ep - 1) || !matchbracketclass(current, p, ep - 1))
                    return nullptr;
                p = ep;
                goto init; // else return match(ms, s, ep);
            }
            default:
                if (isdigit(uchar(*(p + 1))))
                { // capture results (%0-%9)?
                    s = match_capture(ms, s, uchar(*(p + 1)));
                    if (s == nullptr)
                        return nullptr;
                    p += 2;
                    goto init; // else return match(ms, s, p+2)
                }
                break; // an ordinary escaped class
            }
        }
        break;
    case '$':
        if (p + 1 == ms->p_end)                      // is the `$' the last char in pattern?
            return (s == ms->src_end) ? s : nullptr; // check end of string
        break;
    default:
        break;
    }
    // a single-character class, possibly followed by a repetition
    const char* ep = classEnd(ms, p); // points to what is next
    int m = s < ms->src_end && singlematch(uchar(*s), p, ep);
    int suffix = (ep < ms->p_end) ? *ep : '\0';
    switch (suffix)
    {
    case '?':
    { // optional
        const char* res;
        if (m && ((res = match(ms, s + 1, ep + 1)) != nullptr))
            return res;
        p = ep + 1;
        goto init; // else return match(ms, s, ep+1);
    }
    case '*': // 0 or more repetitions
        return max_expand(ms, s, p, ep);
    case '+': // 1 or more repetitions
        return (m ? max_expand(ms, s + 1, p, ep) : nullptr);
    case '-': // 0 or more repetitions (minimum)
        return min_expand(ms, s, p, ep);
    default:
        if (!m)
            return nullptr;
        s++;
        p = ep;
        goto init; // else return match(ms, s+1, ep);
    }
}

// Finds the first occurrence of s2 in s1 (an empty s2 is found at once).
const char* lmemfind(const char* s1, size_t l1, const char* s2, size_t l2)
{
    if (l2 == 0)
        return s1;
    if (l2 > l1)
        return nullptr;
    const char* init;
    l2--;         // 1st char will be checked by `memchr'
    l1 = l1 - l2; // `s2' cannot be found after that
    while (l1 > 0 && (init = static_cast<const char*>(memchr(s1, *s2, l1))) != nullptr)
    {
        init++; // 1st char is already checked
        if (memcmp(init, s2 + 1, l2) == 0)
            return init - 1;
        l1 -= static_cast<size_t>(init - s1); // correct `l1' and `s1' to try again
        s1 = init;
    }
    return nullptr;
}

void push_onecapture(MatchState* ms, int i, const char* s, const char* e)
{
    if (i >= ms->level)
    {
        if (i == 0)                                                // ms->level == 0, too
            lua_pushlstring(ms->L, s, static_cast<size_t>(e - s)); // add whole match
        else
            luaL_error(ms->L, "invalid capture index");
        return;
    }
    sdx l = ms->capture[i].len;
    if (l == CAP_UNFINISHED)
        luaL_error(ms->L, "unfinished capture");
    if (l == CAP_POSITION)
        lua_pushinteger(ms->L, static_cast<lua_Integer>(ms->capture[i].init - ms->src_init + 1));
    else
        lua_pushlstring(ms->L, ms->capture[i].init, static_cast<size_t>(l));
}

int push_captures(MatchState* ms, const char* s, const char* e)
{
    int nlevels = (ms->level == 0 && s) ? 1 : ms->level;
    luaL_checkstack(ms->L, nlevels, "too many captures");
    for (int i = 0; i < nlevels; i++)
        push_onecapture(ms, i, s, e);
    return nlevels; // number of strings pushed
}

bool has_specials(const char* p, size_t lp)
{
    for (size_t i = 0; i < lp; i++)
        if (p[i] != '\0' && strchr(SPECIALS, p[i]) != nullptr)
            return true;
    return false;
}

void init_matchstate(MatchState* ms, lua_State* L, const char* s, size_t ls, const char* p_end)
{
    ms->L = L;
    ms->src_init = s;
    ms->src_end = s + ls;
    ms->p_end = p_end;
    ms->level = 0;
    ms->depth = 0;
}

int str_find(lua_State* L)
{
    size_t l1, l2;
    const char* s = luaL_checklstring(L, 1, &l1);
    const char* p = luaL_checklstring(L, 2, &l2);
    sdx init = posrelat(luaL_optinteger(L, 3, 1), l1) - 1;
    if (init < 0)
        init = 0;
    else if (static_cast<size_t>(init) > l1)
        init = static_cast<sdx>(l1);
    if (lua_toboolean(L, 4) || !has_specials(p, l2))
    { // explicit request or no special characters?
        const char* s2 = lmemfind(s + init, l1 - static_cast<size_t>(init), p, l2);
        if (s2)
        {
            lua_pushinteger(L, static_cast<lua_Integer>(s2 - s + 1));
            lua_pushinteger(L, static_cast<lua_Integer>(s2 - s + static_cast<sdx>(l2)));
            return 2;
        }
    }
    else
    {
        MatchState ms;
        const char* p_end = p + l2;
        int anchor = (l2 > 0 && *p == '^') ? (p++, 1) : 0;
        const char* s1 = s + init;
        init_matchstate(&ms, L, s, l1, p_end);
        do
        {
            ms.level = 0;
            ms.depth = 0;
            const char* e = match(&ms, s1, p);
            if (e != nullptr)
            {
                lua_pushinteger(L, static_cast<lua_Integer>(s1 - s + 1)); // start
                lua_pushinteger(L, static_cast<lua_Integer>(e - s));      // end
                return push_captures(&ms, nullptr, nullptr) + 2;
            }
        } while (s1++ < ms.src_end && !anchor);
    }
    lua_pushnil(L); // not found
    return 1;
}

int gfind_aux(lua_State* L)
{
    MatchState ms;
    const char* s = lua_tostring(L, lua_upvalueindex(1));
    size_t ls = lua_strlen(L, lua_upvalueindex(1));
    const char* p = lua_tostring(L, lua_upvalueindex(2));
    size_t lp = lua_strlen(L, lua_upvalueindex(2));
    init_matchstate(&ms, L, s, ls, p + lp);
    for (const char* src = s + lua_tointeger(L, lua_upvalueindex(3)); src <= ms.src_end; src++)
    {
        ms.level = 0;
        ms.depth = 0;
        const char* e = match(&ms, src, p);
        if (e != nullptr)
        {
            sdx newstart = e - s;
            if (e == src)
                newstart++; // empty match? go at least one position
            lua_pushinteger(L, static_cast<lua_Integer>(newstart));
            lua_replace(L, lua_upvalueindex(3));
            return push_captures(&ms, src, e);
        }
    }
    return 0; // not found
}

int gfind(lua_State* L)
{
    luaL_checkstring(L, 1);
    luaL_checkstring(L, 2);
    lua_settop(L, 2);
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, gfind_aux, 3);
    return 1;
}

void add_s(MatchState* ms, luaL_Buffer* b, const char* s, const char* e)
{
    lua_State* L = ms->L;
    if (lua_isstring(L, 3))
    {
        const char* news = lua_tostring(L, 3);
        size_t l = lua_strlen(L, 3);
        for (size_t i = 0; i < l; i++)
        {
            if (news[i] != L_ESC || i + 1 >= l)
            {
                luaL_putchar(b, news[i]);
            }
            else
            {
                i++; // skip ESC
                if (!isdigit(uchar(news[i])))
                {
                    luaL_putchar(b, news[i]);
                }
                else
                {
                    int level = check_capture(ms, news[i]);
                    push_onecapture(ms, level, s, e);
                    luaL_addvalue(b); // add capture to accumulated result
                }
            }
        }
    }
    else
    { // is a function
        lua_pushvalue(L, 3);
        int n = push_captures(ms, s, e);
        lua_call(L, n, 1);
        if (lua_isstring(L, -1))
            luaL_addvalue(b); // add return to accumulated result
        else
            lua_pop(L, 1); // function result is not a string: the match is replaced by nothing
    }
}

int str_gsub(lua_State* L)
{
    size_t srcl, lp;
    const char* src = luaL_checklstring(L, 1, &srcl);
    const char* p = luaL_checklstring(L, 2, &lp);
    int max_s = luaL_optint(L, 4, static_cast<int>(srcl > 2147483646u ? 2147483647u : srcl + 1));
    const char* p_end = p + lp;
    int anchor = (lp > 0 && *p == '^') ? (p++, 1) : 0;
    int n = 0;
    MatchState ms;
    luaL_Buffer b;
    luaL_argcheck(L, lua_gettop(L) >= 3 && (lua_isstring(L, 3) || lua_isfunction(L, 3)), 3,
                  "string or function expected");
    luaL_buffinit(L, &b);
    init_matchstate(&ms, L, src, srcl, p_end);
    while (n < max_s)
    {
        ms.level = 0;
        ms.depth = 0;
        const char* e = match(&ms, src, p);
        if (e)
        {
            n++;
            add_s(&ms, &b, src, e);
        }
        if (e && e > src) // non empty match?
            src = e;      // skip it
        else if (src < ms.src_end)
            luaL_putchar(&b, *src++);
        else
            break;
        if (anchor)
            break;
    }
    luaL_addlstring(&b, src, static_cast<size_t>(ms.src_end - src));
    luaL_pushresult(&b);
    lua_pushinteger(L, n); // number of substitutions
    return 2;
}

// ---------------------------------------------------------------------------------------
// format

#define MAX_ITEM 512  // maximum size of each formatted item
#define FLAGS "-+ #0" // flags allowed in one conversion of a format text
#define MAX_FORMAT 20 // longest single conversion of a format text (such as "%-099.99d")

void addquoted(lua_State* L, luaL_Buffer* b, int arg)
{
    size_t l;
    const char* s = luaL_checklstring(L, arg, &l);
    luaL_putchar(b, '"');
    while (l--)
    {
        switch (*s)
        {
        case '"':
        case '\\':
        case '\n':
            luaL_putchar(b, '\\');
            luaL_putchar(b, *s);
            break;
        case '\0':
            luaL_addlstring(b, "\\000", 4);
            break;
        default:
            luaL_putchar(b, *s);
            break;
        }
        s++;
    }
    luaL_putchar(b, '"');
}

// Copies one directive (without its letter) into form; returns the position of the letter.
const char* scanformat(lua_State* L, const char* strfrmt, const char* end, char* form)
{
    const char* p = strfrmt;
    while (p < end && *p != '\0' && strchr(FLAGS, *p) != nullptr)
        p++; // skip flags
    auto digit = [&](const char* q) { return q < end && isdigit(uchar(*q)); };
    if (digit(p))
        p++; // skip width
    if (digit(p))
        p++; // (2 digits at most)
    if (p < end && *p == '.')
    {
        p++;
        if (digit(p))
            p++; // skip precision
        if (digit(p))
            p++; // (2 digits at most)
    }
    if (digit(p))
        luaL_error(L, "invalid format (width or precision too long)");
    if (p - strfrmt + 2 > MAX_FORMAT) // +2 to include `%' and the specifier
        luaL_error(L, "invalid format (too long)");
    form[0] = '%';
    memcpy(form + 1, strfrmt, static_cast<size_t>(p - strfrmt));
    form[p - strfrmt + 1] = '\0';
    return p;
}

// Appends the conversion letter (and nothing else) to the directive.
void addletter(char* form, char letter)
{
    size_t l = strlen(form);
    form[l] = letter;
    form[l + 1] = '\0';
}

// The "C" locale, for the decimal point of formatted floats.
locale_t CLocale()
{
    static locale_t loc = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    return loc;
}

int str_format(lua_State* L)
{
    int arg = 1;
    int top = lua_gettop(L);
    size_t sfl;
    const char* strfrmt = luaL_checklstring(L, arg, &sfl);
    const char* strfrmt_end = strfrmt + sfl;
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    while (strfrmt < strfrmt_end)
    {
        if (*strfrmt != '%')
        {
            luaL_putchar(&b, *strfrmt++);
            continue;
        }
        if (++strfrmt < strfrmt_end && *strfrmt == '%')
        {
            luaL_putchar(&b, *strfrmt++); // %%
            continue;
        }
        // a format item
        char form[MAX_FORMAT + 2]; // to store the format (`%...')
        char buff[MAX_ITEM];       // to store the formatted item
        if (strfrmt + 1 < strfrmt_end && isdigit(uchar(*strfrmt)) && *(strfrmt + 1) == '$')
            return luaL_error(L, "obsolete option (d$) to `format'");
        if (++arg > top)
            luaL_argerror(L, arg, "no value");
        strfrmt = scanformat(L, strfrmt, strfrmt_end, form);
        char letter = (strfrmt < strfrmt_end) ? *strfrmt : '\0';
        if (strfrmt < strfrmt_end)
            strfrmt++;
        buff[0] = '\0';
        int written = 0; // length of the item (it may hold a NUL, as %c of 0 does)
        switch (letter)
        {
        case 'c':
        case 'd':
        case 'i':
            addletter(form, letter);
            written = snprintf(buff, sizeof(buff), form, static_cast<int>(luaL_checkinteger(L, arg)));
            break;
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            addletter(form, letter);
            written =
                snprintf(buff, sizeof(buff), form, static_cast<unsigned int>(luaL_checkinteger(L, arg)));
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G':
        {
            addletter(form, letter);
            double v = static_cast<double>(luaL_checkfloat(L, arg));
            locale_t old = uselocale(CLocale()); // numbers use the C conventions, whatever the process locale
            written = snprintf(buff, sizeof(buff), form, v);
            uselocale(old);
            break;
        }
        case 'q':
            addquoted(L, &b, arg);
            continue; // skip the `addsize' at the end
        case 's':
        {
            size_t l;
            const char* s = luaL_checklstring(L, arg, &l);
            if (strchr(form, '.') == nullptr && l >= 100)
            {
                // no precision and string is too long to be formatted; keep original string
                lua_pushvalue(L, arg);
                luaL_addvalue(&b);
                continue; // skip the `addsize' at the end
            }
            addletter(form, letter);
            written = snprintf(buff, sizeof(buff), form, s);
            break;
        }
        default: // also treat cases `pnLlh'
            return luaL_error(L, "invalid option to `format'");
        }
        if (written < 0)
            written = 0;
        if (written >= static_cast<int>(sizeof(buff)))
            written = static_cast<int>(sizeof(buff)) - 1;
        luaL_addlstring(&b, buff, static_cast<size_t>(written));
    }
    luaL_pushresult(&b);
    return 1;
}

const luaL_reg strlib[] = {
    {"len", str_len}, {"sub", str_sub},   {"lower", str_lower},   {"upper", str_upper}, {"char", str_char},
    {"rep", str_rep}, {"byte", str_byte}, {"format", str_format}, {"dump", str_dump},   {"find", str_find},
    {"gfind", gfind}, {"gsub", str_gsub}, {nullptr, nullptr}};

} // namespace

int luaopen_string(lua_State* L)
{
    luaL_openlib(L, LUA_STRLIBNAME, strlib, 0);
    return 1;
}
