// The tokenizer of console lines: splits a line into space-separated arguments (a quoted
// argument keeps its spaces and its quotes) and reads them as numbers, booleans, quoted texts
// or words. Console lines are outside input: the argument count and the copied text are
// bounded by the slots and the buffer the tokenizer was built with.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Vesk
{

class ParseArgs
{
public:
    ParseArgs(int32_t maxArgs, int32_t bufferSize);
    ~ParseArgs();
    ParseArgs(const ParseArgs&) = delete;
    ParseArgs& operator=(const ParseArgs&) = delete;

    // Splits the text; returns the number of arguments. At most the slot count of arguments are
    // taken; the rest of a longer line is ignored.
    int32_t Parse(const char* str);

    int32_t GetNumArgs() const { return m_nNumArgs; }
    int32_t GetMaxArgs() const { return m_MaxArgs; }
    const char* GetArg(int32_t i) const;
    int32_t GetInt(int32_t arg) const;
    float GetFloat(int32_t arg) const;
    bool GetBool(int32_t arg) const;
    // The text between the argument's quotes; null without quotes or when it does not fit.
    char* GetString(int32_t arg, char* buffer, size_t size) const;
    // The argument's first word (characters above the blank); null when none or it does not fit.
    char* GetWord(int32_t arg, char* buffer, size_t size) const;

private:
    bool CheckIndex(int32_t arg) const;

    int32_t m_nNumArgs = 0;
    char** m_Args;
    char* m_Buffer;
    int32_t m_MaxArgs;
    int32_t m_BufferSize;
};

} // namespace Vesk
