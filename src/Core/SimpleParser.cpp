/*
 * Loads a text file whole, turns its line breaks into terminators and splits one chosen line at a
 * time into arguments. StartParseFile has to succeed first; SetLine then copies a line into the
 * line buffer and has ParseLine record where each argument begins. GetFloat and GetString read
 * through those recorded pointers, so their results belong to the line set last. The stored text
 * itself is not touched by the splitting.
 */
#include "Core/SimpleParser.h"

#include <cstdlib>
#include <cstring>

#include "Core/Log.h"
#include "Core/Memory.h"
#include "resvault/resvault.h"

namespace Vesk
{

namespace
{

constexpr uint32_t kTextPadding = 10;

// Blanks, tabs, control characters and the bytes from 128 on.
bool IsSeparator(char c)
{
    // The signed cast makes byte 200 compare as -56, even where plain char is unsigned. The
    // terminator counts as a separator too, so scanning loops must test for it themselves.
    return static_cast<signed char>(c) <= 32;
}

bool IsBreak(char c)
{
    return c == '\r' || c == '\n';
}

} // namespace

SimpleParser::SimpleParser() = default;

SimpleParser::~SimpleParser()
{
    Release();
}

// Clearing the pointers and counts lets this run repeatedly, from StartParseFile as well as the
// destructor.
void SimpleParser::Release()
{
    if (m_Text != nullptr)
        VESK_DELETE_ARRAY("Release", m_Text);
    if (m_Lines != nullptr)
        VESK_DELETE_ARRAY("Release", m_Lines);
    if (m_LineBuffer != nullptr)
        VESK_DELETE_ARRAY("Release", m_LineBuffer);
    if (m_Args != nullptr)
        VESK_DELETE_ARRAY("Release", m_Args);
    m_Text = nullptr;
    m_Lines = nullptr;
    m_LineBuffer = nullptr;
    m_Args = nullptr;
    m_NumLines = 0;
    m_dwNumArgs = 0;
    m_TextEnd = nullptr;
}

bool SimpleParser::StartParseFile(const char* name)
{
    m_FileName = name;
    // The previous file is dropped before the new one is tried, so a failed load leaves no lines
    // behind.
    Release();
    if (name == nullptr)
        return false;
    IFileStream* file = VFS_OpenFile(name, VFS_OPEN_EXISTING);
    if (file == nullptr)
        return false;
    const uint32_t length = file->GetSize();
    if (length == 0)
    {
        VFS_CloseFile(file);
        return false;
    }
    VESK_MARK_ALLOCATION_SITE("StartParseFile");
    // Widening length first keeps the sum from wrapping in 32 bits. The zeroed padding terminates
    // the last line when the file doesn't end in a break.
    m_Text = new char[size_t(length) + kTextPadding];
    std::memset(m_Text, 0, size_t(length) + kTextPadding);
    if (file->Read(m_Text, length) != 1)
    {
        VESK_DELETE_ARRAY("StartParseFile", m_Text);
        m_Text = nullptr;
        VFS_CloseFile(file);
        return false;
    }
    VFS_CloseFile(file);
    m_TextEnd = m_Text + length;

    // A line ends at CR (a LF right after it belongs to the same break) or at a lone LF. The
    // breaks become terminators, so every line is a text of its own in place.
    uint32_t breaks = 0;
    for (const char* p = m_Text; p < m_TextEnd; ++p)
    {
        if (!IsBreak(*p))
            continue;
        ++breaks;
        if (*p == '\r' && p + 1 < m_TextEnd && p[1] == '\n')
            ++p;
    }
    // Text after the last break counts as a line even when empty: "a\r\nb\n" has two breaks and
    // gives "a", "b" and "".
    m_NumLines = breaks + 1;
    VESK_MARK_ALLOCATION_SITE("StartParseFile");
    m_Lines = new char*[m_NumLines];
    uint32_t line = 0;
    m_Lines[line++] = m_Text;
    // This pass must recognise breaks exactly as the counting pass did, or the line pointers would
    // overrun their array.
    for (char* p = m_Text; p < m_TextEnd; ++p)
    {
        if (!IsBreak(*p))
            continue;
        // Decided before the CR is overwritten, since the test needs to see it.
        const bool crlf = *p == '\r' && p + 1 < m_TextEnd && p[1] == '\n';
        *p = '\0';
        if (crlf)
            *++p = '\0';
        m_Lines[line++] = p + 1;
    }

    VESK_MARK_ALLOCATION_SITE("StartParseFile");
    m_LineBuffer = new char[kLineBufferSize];
    m_LineBuffer[0] = '\0';
    VESK_MARK_ALLOCATION_SITE("StartParseFile");
    m_Args = new char*[PARSER_MAXARGS];
    std::memset(m_Args, 0, sizeof(char*) * PARSER_MAXARGS);
    return true;
}

const char* SimpleParser::GetLine(uint32_t index) const
{
    if (m_Lines == nullptr || index >= m_NumLines)
        return nullptr;
    return m_Lines[index];
}

void SimpleParser::SetLine(uint32_t index)
{
    if (m_Lines == nullptr || m_LineBuffer == nullptr || index >= m_NumLines)
        return;
    SafeStrCopy(m_LineBuffer, m_Lines[index], kLineBufferSize - 1);
    // Set before the split because ParseLine reports this index, plus one, in its warning.
    m_CurrentLine = index;
    ParseLine();
}

int32_t SimpleParser::ParseLine()
{
    m_dwNumArgs = 0;
    if (m_Args == nullptr || m_LineBuffer == nullptr)
        return 0;
    std::memset(m_Args, 0, sizeof(char*) * PARSER_MAXARGS);
    if (m_LineBuffer[0] == '\0')
        return 0;
    char* p = m_LineBuffer;
    while (*p != '\0')
    {
        // Catches a comment directly behind a closing quote or bracket, as in "a"//note. Within an
        // unquoted word such as a//b the slashes stay part of the argument.
        if (p[0] == '/' && p[1] == '/')
            break;
        while (*p != '\0' && IsSeparator(*p))
            ++p;
        if (*p == '\0')
            break;
        if (p[0] == '/' && p[1] == '/')
            break;
        // Tested only once another argument is certain, so a full line followed by blanks or a
        // comment gives no warning.
        if (m_dwNumArgs >= PARSER_MAXARGS)
        {
            // A data file's line with more arguments than there are slots: reported, and the rest
            // of the line is not split.
            LogWarning("WARNING: Line %u of <%s> has more than %u arguments; the rest is ignored",
                       m_CurrentLine + 1, m_FileName.Get(), PARSER_MAXARGS);
            break;
        }
        m_Args[m_dwNumArgs++] = p;
        if (*p == '"' || *p == '<')
        {
            const char close = *p == '"' ? '"' : '>';
            char* end = std::strchr(p + 1, close);
            // Without a closing mark the argument still counts and runs to the end of the line.
            if (end == nullptr)
                break;
            p = end + 1;
        }
        else
        {
            while (*p != '\0' && !IsSeparator(*p))
                ++p;
        }
    }
    // Also returned for a line of only blanks or a comment, where the argument count stays 0.
    return 1;
}

const char* SimpleParser::GetArgStart(uint32_t dwArgN) const
{
    VESK_ASSERT(dwArgN < m_dwNumArgs);
    return dwArgN < m_dwNumArgs ? m_Args[dwArgN] : "";
}

float SimpleParser::GetFloat(uint32_t dwArgN)
{
    VESK_ASSERT(dwArgN < m_dwNumArgs);
    if (dwArgN >= m_dwNumArgs)
        return 0.0f;
    // Cuts a semicolon ending the line out of the shared buffer, so later reads of the line no
    // longer see it.
    const size_t length = std::strlen(m_LineBuffer);
    if (length > 0 && m_LineBuffer[length - 1] == ';')
        m_LineBuffer[length - 1] = '\0';
    const char* start = m_Args[dwArgN];
    char* end = nullptr;
    // Conversion stops at the first character that can't continue the number, so the argument
    // needs no terminator: "1.5 7" gives 1.5.
    const float value = std::strtof(start, &end);
    return end == start ? 0.0f : value;
}

char* SimpleParser::GetString(uint32_t dwArgN, char* szStrTo, size_t dwMaxLen) const
{
    VESK_ASSERT(dwArgN < m_dwNumArgs);
    VESK_ASSERT(szStrTo != NULL && dwMaxLen > 0);
    if (dwArgN >= m_dwNumArgs || szStrTo == nullptr || dwMaxLen == 0)
        return nullptr;
    const char* start = m_Args[dwArgN];
    if (*start != '"')
        return nullptr;
    const char* close = std::strchr(start + 1, '"');
    if (close == nullptr)
        return nullptr;
    const size_t length = size_t(close - (start + 1));
    // The terminator needs room as well: "abc" takes a dwMaxLen of at least 4. A text that is too
    // long is refused, not shortened, and szStrTo stays unchanged.
    if (length + 1 > dwMaxLen)
        return nullptr;
    std::memcpy(szStrTo, start + 1, length);
    szStrTo[length] = '\0';
    return szStrTo;
}

} // namespace Vesk
