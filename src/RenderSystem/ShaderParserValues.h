// How the effect parser reads the values of a statement: integers, floats, truth, string texts
// without their quotes, and values written back as text.
#pragma once

#include "Core/FXParser.h"
#include "Core/FloatToInt.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace Vesk
{

namespace Shader
{

inline char UpperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// Equality with the ASCII letters compared without case; null equals nothing.
inline bool EqualsNoCase(const char* a, const char* b)
{
    if (a == nullptr || b == nullptr)
        return false;
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
    {
        if (UpperAscii(*a) != UpperAscii(*b))
            return false;
    }
    return *a == *b;
}

inline bool IsNumber(const FXParser::Param& p)
{
    return p.Type == FXParser::VP_INT || p.Type == FXParser::VP_FLOAT;
}

// An integer as it is, a float truncated toward zero, anything else 0.
inline int32_t IntValue(const FXParser::Param& p)
{
    if (p.Type == FXParser::VP_INT)
        return p.ValueI;
    if (p.Type == FXParser::VP_FLOAT)
        return TruncToInt(p.ValueF);
    return 0;
}

inline float FloatValue(const FXParser::Param& p)
{
    if (p.Type == FXParser::VP_FLOAT)
        return p.ValueF;
    if (p.Type == FXParser::VP_INT)
        return float(p.ValueI);
    return 0.0f;
}

inline bool IsTrue(const FXParser::Param& p)
{
    return IntValue(p) != 0;
}

// A string value's text: the first character (its opening quote) dropped, cut at the last quote.
inline std::string StringValue(const FXParser::Param& p)
{
    if (p.Type != FXParser::VP_STRING || p.ValueS == nullptr || p.ValueS[0] == '\0')
        return std::string();
    std::string text(p.ValueS + 1);
    const size_t quote = text.rfind('"');
    if (quote != std::string::npos)
        text.resize(quote);
    return text;
}

// A value written back: floats with the format, integers in decimal, words as written, strings
// with or without their quotes.
inline std::string ValueText(const FXParser::Param& p, const char* floatFormat, bool keepQuotes)
{
    char buffer[64];
    switch (p.Type)
    {
    case FXParser::VP_FLOAT:
        std::snprintf(buffer, sizeof buffer, floatFormat, double(p.ValueF));
        return buffer;
    case FXParser::VP_INT:
        std::snprintf(buffer, sizeof buffer, "%d", p.ValueI);
        return buffer;
    case FXParser::VP_STRING:
        return keepQuotes ? std::string(p.ValueS != nullptr ? p.ValueS : "") : StringValue(p);
    case FXParser::VP_NAME:
        return p.ValueS != nullptr ? p.ValueS : "";
    default:
        std::snprintf(buffer, sizeof buffer, "%d", p.Handle);
        return buffer;
    }
}

} // namespace Shader

} // namespace Vesk
