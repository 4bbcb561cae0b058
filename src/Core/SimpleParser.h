// A reader of plain text data files (subtitles, surface lists, rich text): loads the file, cuts
// it into lines in place and splits a chosen line into arguments separated by blanks, with
// quoted texts and angle-bracket groups kept whole and "//" comments cut off.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Core/BufString.h"

namespace Vesk
{

class SimpleParser
{
public:
    static constexpr uint32_t PARSER_MAXARGS = 256;
    static constexpr uint32_t kLineBufferSize = 1024;

    SimpleParser();
    ~SimpleParser();
    SimpleParser(const SimpleParser&) = delete;
    SimpleParser& operator=(const SimpleParser&) = delete;

    // Loads the file through the file system library and cuts it into lines; false when it
    // cannot be opened or read, is empty, or has no lines.
    bool StartParseFile(const char* name);
    void Release();

    // Copies the line into the line buffer and splits it; an index beyond the lines does nothing.
    void SetLine(uint32_t index);
    // Splits the line buffer; 0 when there was nothing to split.
    int32_t ParseLine();

    uint32_t GetNumLines() const { return m_NumLines; }
    const char* GetLine(uint32_t index) const;
    uint32_t GetNumArgs() const { return m_dwNumArgs; }
    uint32_t GetCurrentLine() const { return m_CurrentLine; }
    const char* GetFileName() const { return m_FileName.Get(); }
    // Where the argument starts in the line buffer (arguments are not terminated).
    const char* GetArgStart(uint32_t dwArgN) const;

    float GetFloat(uint32_t dwArgN);
    // The text between the argument's double quotes; null when it has none or it does not fit.
    char* GetString(uint32_t dwArgN, char* szStrTo, size_t dwMaxLen) const;

private:
    char* m_Text = nullptr;
    char* m_TextEnd = nullptr;
    char** m_Lines = nullptr;
    uint32_t m_NumLines = 0;
    char* m_LineBuffer = nullptr;
    char** m_Args = nullptr;
    uint32_t m_dwNumArgs = 0;
    uint32_t m_CurrentLine = 0;
    BufString<32, 0> m_FileName;
};

} // namespace Vesk
