// Generic functions over script values: raw equality, number texts, message formatting.
#include "Script/lua/lobject.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Script/lua/ldo.h"
#include "Script/lua/lmem.h"
#include "Script/lua/lstate.h"
#include "Script/lua/lstring.h"
#include "Script/lua/lvm.h"

const TObject luaO_nilobject = {LUA_TNIL, {NULL}};

int luaO_int2fb(unsigned int x)
{
    int m = 0; // mantissa
    while (x >= (1 << 3))
    {
        x = (x + 1) >> 1;
        m++;
    }
    return (m << 3) | cast(int, x);
}

int luaO_log2(unsigned int x)
{
    int l = -1;
    while (x)
    {
        x >>= 1;
        l++;
    }
    return l;
}

int luaO_rawequalObj(const TObject* t1, const TObject* t2)
{
    if (ttype(t1) != ttype(t2))
        return 0;
    switch (ttype(t1))
    {
    case LUA_TNIL:
        return 1;
    case LUA_TNUMBER:
        return ivalue(t1) == ivalue(t2);
    case LUA_TFLOAT:
        return fvalue(t1) == fvalue(t2);
    case LUA_TBOOLEAN:
        return (bvalue(t1) != 0) == (bvalue(t2) != 0);
    case LUA_TLIGHTUSERDATA:
        return pvalue(t1) == pvalue(t2);
    default:
        return gcvalue(t1) == gcvalue(t2);
    }
}

static inline bool isspaceC(int c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

int luaO_str2d(const char* s, int32_t* result)
{
    while (isspaceC(cast(unsigned char, *s)))
        s++;
    bool neg = false;
    if (*s == '-')
    {
        neg = true;
        s++;
    }
    else if (*s == '+')
    {
        s++;
    }
    if (*s < '0' || *s > '9')
        return 0; // no digits
    int64_t v = 0;
    while (*s >= '0' && *s <= '9')
    {
        if (v <= 2147483648LL)
            v = v * 10 + (*s - '0'); // stays large enough to saturate
        s++;
    }
    while (isspaceC(cast(unsigned char, *s)))
        s++;
    if (*s != '\0')
        return 0; // invalid trailing characters
    if (neg)
        v = -v;
    if (v > INT32_MAX)
        v = INT32_MAX;
    if (v < INT32_MIN)
        v = INT32_MIN;
    *result = cast(int32_t, v);
    return 1;
}

void luaO_int2str(int32_t i, char* buff)
{
    auto r = std::to_chars(buff, buff + LUAI_NUMBUFSIZE - 1, i);
    *r.ptr = '\0';
}

void luaO_float2str(float f, char* buff)
{
    // "%.5g" of the value widened to double, independent of the process locale
    auto r = std::to_chars(buff, buff + LUAI_NUMBUFSIZE - 1, cast(double, f), std::chars_format::general, 5);
    if (r.ec != std::errc())
    {
        snprintf(buff, LUAI_NUMBUFSIZE, "%.5g", cast(double, f));
        return;
    }
    *r.ptr = '\0';
}

static void pushstr(lua_State* L, const char* str)
{
    if (str == NULL)
        str = "(null)";
    setsvalue2s(L->top, luaS_new(L, str));
    incr_top(L);
}

// this function handles only `%d', `%c', %f, %s and `%%' formats
const char* luaO_pushvfstring(lua_State* L, const char* fmt, va_list argp)
{
    int n = 1;
    pushstr(L, "");
    for (;;)
    {
        const char* e = strchr(fmt, '%');
        if (e == NULL)
            break;
        setsvalue2s(L->top, luaS_newlstr(L, fmt, e - fmt));
        incr_top(L);
        switch (*(e + 1))
        {
        case 's':
            pushstr(L, va_arg(argp, char*));
            break;
        case 'c':
        {
            char buff[2];
            buff[0] = cast(char, va_arg(argp, int));
            buff[1] = '\0';
            pushstr(L, buff);
            break;
        }
        case 'd':
            setivalue(L->top, va_arg(argp, int));
            incr_top(L);
            break;
        case 'f':
        {
            double d = va_arg(argp, double);
            int32_t v;
            if (!(d == d))
                v = 0;
            else if (d >= 2147483647.0)
                v = INT32_MAX;
            else if (d <= -2147483648.0)
                v = INT32_MIN;
            else
                v = cast(int32_t, d); // truncated toward zero
            setivalue(L->top, v);
            incr_top(L);
            break;
        }
        case '%':
            pushstr(L, "%");
            break;
        case '\0': // a lone percent sign at the end
            pushstr(L, "%");
            n += 2;
            fmt = e + 1;
            goto done;
        default:
        {
            char buff[3] = {'%', *(e + 1), '\0'};
            pushstr(L, buff);
            break;
        }
        }
        n += 2;
        fmt = e + 2;
    }
done:
    pushstr(L, fmt);
    luaV_concat(L, n + 1, cast(int, L->top - L->base) - 1);
    L->top -= n;
    return svalue(L->top - 1);
}

const char* luaO_pushfstring(lua_State* L, const char* fmt, ...)
{
    const char* msg;
    va_list argp;
    va_start(argp, fmt);
    msg = luaO_pushvfstring(L, fmt, argp);
    va_end(argp);
    return msg;
}

void luaO_chunkid(char* out, const char* source, int bufflen)
{
    if (*source == '=')
    {
        strncpy(out, source + 1, bufflen); // remove first char
        out[bufflen - 1] = '\0';           // ensures null termination
    }
    else
    { // out = "source", or "...source"
        if (*source == '@')
        {
            int l;
            source++; // skip the `@'
            bufflen -= sizeof(" `...' ");
            l = cast(int, strlen(source));
            strcpy(out, "");
            if (l > bufflen)
            {
                source += (l - bufflen); // get last part of file name
                strcat(out, "...");
            }
            strcat(out, source);
        }
        else
        {                                               // out = [string "string"]
            int len = cast(int, strcspn(source, "\n")); // stop at first newline
            bufflen -= sizeof(" [string \"...\"] ");
            if (len > bufflen)
                len = bufflen;
            strcpy(out, "[string \"");
            if (source[len] != '\0')
            { // must truncate?
                strncat(out, source, len);
                strcat(out, "...");
            }
            else
                strcat(out, source);
            strcat(out, "\"]");
        }
    }
}
