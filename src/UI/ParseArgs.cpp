/*
 * Cuts a console line into arguments and converts single arguments on request. Parse copies the
 * line into the object's own buffer, ends each argument there with a terminator and records its
 * start in m_Args, so arguments are pointers into that buffer and the next Parse overwrites them.
 * The getters depend on the count Parse leaves; before the first Parse it is zero and they return
 * their fallback values. For example, the line: say "a b" 3 gives three arguments, the second
 * still with its quotes, which GetString later takes off.
 */
#include "UI/ParseArgs.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "Core/BufString.h"
#include "Core/Log.h"
#include "Core/Memory.h"

namespace Vesk
{

namespace
{

const char* SkipSpaces(const char* text)
{
    while (*text == ' ')
        ++text;
    return text;
}

} // namespace

ParseArgs::ParseArgs(int32_t maxArgs, int32_t bufferSize)
    : m_MaxArgs(maxArgs > 0 ? maxArgs : 0), m_BufferSize(bufferSize > 0 ? bufferSize : 0)
{
    VESK_MARK_ALLOCATION_SITE("ParseArgs");
    // At least one element is allocated even for a zero or negative size, so the terminator
    // written below has a place.
    m_Args = new char*[size_t(m_MaxArgs > 0 ? m_MaxArgs : 1)];
    VESK_MARK_ALLOCATION_SITE("ParseArgs");
    m_Buffer = new char[size_t(m_BufferSize > 0 ? m_BufferSize : 1)];
    m_Buffer[0] = '\0';
}

ParseArgs::~ParseArgs()
{
    VESK_DELETE_ARRAY("~ParseArgs", m_Args);
    VESK_DELETE_ARRAY("~ParseArgs", m_Buffer);
}

int32_t ParseArgs::Parse(const char* str)
{
    VESK_ASSERT(str);
    m_nNumArgs = 0;
    if (str == nullptr || *str == '\0' || m_BufferSize == 0)
        return 0;
    SafeStrCopy(m_Buffer, str, size_t(m_BufferSize));
    char* p = m_Buffer;
    while (*p == ' ')
        ++p;
    // The terminator is written before the slot count is tested again, so the last argument taken
    // does not carry the ignored rest of the line.
    while (*p != '\0' && m_nNumArgs < m_MaxArgs)
    {
        m_Args[m_nNumArgs++] = p;
        if (*p == '"' || *p == '\'')
        {
            char* close = std::strchr(p + 1, *p);
            // Without a closing quote the argument runs to the end of the buffer; GetString then
            // returns null for it.
            p = close != nullptr ? close + 1 : p + std::strlen(p);
        }
        else
        {
            while (*p != '\0' && *p != ' ')
                ++p;
        }
        if (*p == '\0')
            break;
        *p++ = '\0';
        while (*p == ' ')
            ++p;
    }
    return m_nNumArgs;
}

bool ParseArgs::CheckIndex(int32_t arg) const
{
    VESK_ASSERT(arg >= 0 && arg < m_nNumArgs);
    return arg >= 0 && arg < m_nNumArgs;
}

const char* ParseArgs::GetArg(int32_t i) const
{
    VESK_ASSERT(i < m_nNumArgs);
    if (i < 0 || i >= m_nNumArgs)
        return "";
    return m_Args[i];
}

int32_t ParseArgs::GetInt(int32_t arg) const
{
    if (!CheckIndex(arg))
        return 0;
    const char* text = m_Args[arg];
    // An empty argument must leave here, because the next test reads the second character.
    if (text[0] == '\0')
        return 0;
    if (text[1] == 'x' || text[1] == 'X')
    {
        // Hexadecimal with its 0x prefix; a value beyond 32 bits keeps its low 32 bits.
        return int32_t(uint32_t(std::strtoull(text, nullptr, 16)));
    }
    errno = 0;
    long long value = std::strtoll(text, nullptr, 10);
    // Clamped before narrowing: 99999999999 gives 2147483647 instead of its low 32 bits.
    if (value > INT_MAX)
        value = INT_MAX;
    if (value < INT_MIN)
        value = INT_MIN;
    return int32_t(value);
}

float ParseArgs::GetFloat(int32_t arg) const
{
    if (!CheckIndex(arg))
        return 0.0f;
    char* end = nullptr;
    const float value = std::strtof(m_Args[arg], &end);
    // strtof leaves end at the start when it found no number.
    return end == m_Args[arg] ? 0.0f : value;
}

bool ParseArgs::GetBool(int32_t arg) const
{
    if (!CheckIndex(arg))
        return false;
    const char* text = SkipSpaces(m_Args[arg]);
    if (*text == '\0')
        return false;
    if (*text == '1')
        return true;
    return faststricmp(text, "true");
}

char* ParseArgs::GetString(int32_t arg, char* buffer, size_t size) const
{
    if (!CheckIndex(arg) || buffer == nullptr || size == 0)
        return nullptr;
    const char* text = SkipSpaces(m_Args[arg]);
    const char quote = *text;
    if (quote != '"' && quote != '\'')
        return nullptr;
    const char* close = std::strchr(text + 1, quote);
    if (close == nullptr)
        return nullptr;
    const size_t length = size_t(close - (text + 1));
    // The terminator counts too: a quoted text of four characters needs a size of five.
    if (length + 1 > size)
        return nullptr;
    std::memcpy(buffer, text + 1, length);
    buffer[length] = '\0';
    return buffer;
}

char* ParseArgs::GetWord(int32_t arg, char* buffer, size_t size) const
{
    if (!CheckIndex(arg) || buffer == nullptr || size == 0)
        return nullptr;
    const char* text = SkipSpaces(m_Args[arg]);
    size_t length = 0;
    // As signed values, bytes from 128 up are negative and end the word, as blanks, control
    // characters and the terminator do.
    while (static_cast<signed char>(text[length]) > 32)
        ++length;
    if (length == 0 || length + 1 > size)
        return nullptr;
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    return buffer;
}

} // namespace Vesk
