// The command parser: splits one command text of the AI's data into a value, named arguments,
// the parameters of each argument and the extra information of a parameter, all as texts in one
// pooled buffer. The separators are settings of the parser object. CommandArgs is a packed copy
// of a list of texts that tasks keep and save.
#pragma once

#include <cstdint>

#include "Core/BufString.h"

namespace Vesk
{
class ISave;
class ILoad;
} // namespace Vesk

namespace Vesk::kavrel::ai::utility
{

// Copies a quoted parameter with its character codes decoded ("`65`" is 'A', 1 to 255) to out,
// which may be begin itself (the text never grows); a backtick with no closing one before the
// end of the text is dropped. Returns the length written (no terminator).
size_t DecodeCharacterCodes(const char* begin, const char* end, char* out);

class CommandParser
{
public:
    enum : uint8_t
    {
        F_CALLER_POOL = 1, // the pool belongs to the caller: never freed or grown
        F_VALUE_MODE = 2,  // the command begins with a value
        F_GROWABLE = 4,    // the pool may be replaced by a larger one
    };

    // Over a caller's buffer (never freed or grown).
    CommandParser(char* pool, uint32_t poolSize);
    // With a pool of its own from the memory of kind (0 static, 1 dynamic, 2 engine heap).
    CommandParser(uint32_t poolSize, uint8_t allocKind, bool growable);
    ~CommandParser();
    CommandParser(const CommandParser&) = delete;
    CommandParser& operator=(const CommandParser&) = delete;

    bool Parse(const char* text);

    const char* GetValue() const { return m_ParseResult.m_Value; }
    const char* operator()() const { return GetValue(); }
    uint32_t GetNumArgs() const { return m_ParseResult.m_NumArgs; }
    const char* GetArg(uint32_t n) const;
    const char* operator[](uint32_t n) const { return GetArg(n); }
    uint32_t GetNumParams(uint32_t arg) const;
    const char* GetParam(uint32_t arg, uint32_t param) const;
    const char* operator()(uint32_t arg, uint32_t param) const { return GetParam(arg, param); }
    // The extra information of a parameter, the empty text when it has none.
    const char* GetParamEx(uint32_t arg, uint32_t param) const;
    bool IsArgQuoted(uint32_t arg) const;
    bool HasArg(const char* arg) const;
    // The first parameter of the first argument of that name, null when none.
    const char* FindArgParam(const char* arg) const;
    const char* FindArgParamNoCase(const char* arg) const;

    const char* GetErrorText() const { return m_ErrorText; }
    int32_t GetErrorPosition() const { return m_ErrorPosition; }
    uint32_t GetPoolSize() const { return m_PoolSize; }
    const char* GetPool() const { return m_Pool; }
    // The bytes Parse needs for a text.
    static uint32_t RequiredPoolSize(const char* text, char argSep, char paramSep, char opener, char closer,
                                     char valueSep, char exSep, bool valueMode);

    // Settings, set by the user before Parse.
    char m_ArgSeparator = ';';
    char m_ParamSeparator = ',';
    char m_ParamsOpener = '=';
    char m_ParamsCloser = 0;
    char m_Quote = '\'';
    char m_ValueSeparator = ':';
    char m_ExInfoSeparator = ':';
    char m_Terminator = 0;
    uint8_t m_Flags = 0;

private:
    struct ParseResult
    {
        const char** m_Texts = nullptr;
        uint32_t m_NumTexts = 0;
        const char* m_Value = "";
        const char** m_Args = nullptr;
        uint32_t m_NumArgs = 0;
        const char** m_Params = nullptr;
        uint32_t m_NumParams = 0;
        uint32_t* m_FirstParam = nullptr;
        uint32_t* m_ParamCount = nullptr;
        const char** m_ExInfo = nullptr;
        uint32_t m_NumExInfo = 0;
        uint16_t* m_ExMask = nullptr;
        uint32_t m_QuotedMask = 0;
        char* m_TextArea = nullptr;
        uint32_t m_TextAreaSize = 0;
        uint32_t m_BufferPointer = 0;
        // Table capacities of this parse.
        uint32_t m_MaxTexts = 0, m_MaxArgs = 0, m_MaxParams = 0, m_MaxExInfo = 0;
    };

    bool Prepare(const char* text);
    const char* StoreText(const char* begin, const char* end, bool decode);
    bool Fail(const char* error, int32_t position);
    void Reset();

    char* m_Pool = nullptr;
    uint32_t m_PoolSize = 0;
    ParseResult m_ParseResult;
    uint8_t m_AllocKind = 2;
    const char* m_ErrorText = "";
    int32_t m_ErrorPosition = 0;
};

// The global parser (1024-byte pool on the engine heap, not growable); one thread at a time.
CommandParser* GetCommandParser();

// A packed, read-only list of texts in the AI dynamic memory: one 16-bit offset per text, then
// the texts with their terminators.
class CommandArgs
{
public:
    CommandArgs() = default;
    CommandArgs(const char* const* texts, uint32_t count);
    CommandArgs(const CommandArgs& other);
    CommandArgs& operator=(const CommandArgs& other);
    ~CommandArgs();

    uint32_t GetNumArgs() const { return m_NumArgs; }
    uint32_t GetSize() const { return m_Size; }
    const char* operator[](uint32_t id) const;

    // WORD count, WORD block size, the block.
    bool Save(ISave* stream) const;
    // Reads the same back, checking the offsets and terminators; false (and an empty list) for
    // a block that does not hold what its offsets say.
    bool Load(ILoad* stream);

    // Checks a block: every offset inside it, past the offset table, and every text terminated.
    static bool IsValidBlock(const uint8_t* block, uint32_t count, uint32_t size);

    // Exchanges the lists of the two, copying nothing.
    void Swap(CommandArgs& other);

private:
    void Free();
    bool Build(const char* const* texts, uint32_t count);

    uint8_t* m_Block = nullptr;
    uint16_t m_NumArgs = 0;
    uint16_t m_Size = 0;
};

// "custom_animation" -> "CustomAnimation".
void NameToCamelCase(const char* text, BufString<32, 0>& out);

} // namespace Vesk::kavrel::ai::utility
