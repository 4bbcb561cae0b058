// FXParser: reads the text files that define effects and shaders. A preprocessor (file inclusion,
// definitions, conditional blocks, recorded text macros, generated parameter lines) runs over the
// text; the surviving lines are split into tokens and parsed into commands, typed values, blocks
// and annotations, each handed to a reader (IFXParserReader) that the caller implements. The
// parser never interprets what a statement means.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "Core/Array.h"
#include "Core/BufString.h"
#include "Core/VeskArray.h"

namespace Vesk
{

class IFXParserReader;

// A set of text macros: name, blank, value in one string; names compare exactly.
class IFXParserMacros
{
public:
    struct Macro
    {
        BufString<32, 0> Text; // "NAME VALUE"
        uint16_t NameLength = 0;
        uint16_t Undefined = 0; // 1 after #undef until the marked entries are removed
    };

    int32_t Find(const char* name, bool skipMarked) const;
    // The value text of the first entry of that name (empty for a name defined without value);
    // with no entry, "true" gives "1" and "false" gives "0" (any letter case); else null.
    const char* GetValue(const char* name, bool skipMarked) const;
    // False when the name is missing or name and value together are longer than 509 characters.
    bool Define(const char* name, const char* value, bool replace);
    void Undefine(const char* name, bool markOnly);
    void Undefine(int32_t index, bool markOnly);
    void RemoveMarked();
    uint32_t GetNumMacros() const { return m_Macros.Size(); }
    const Macro& GetMacro(uint32_t index) const { return m_Macros[index]; }

private:
    VArray<Macro> m_Macros;
};

// The process-wide macro set (a global object).
IFXParserMacros* GetGlobalFXParserMacros();

class FXParser
{
public:
    enum ValueType : int32_t
    {
        VP_FLOAT = 0,
        VP_INT = 1,
        VP_STRING = 2, // text that begins with a double quote, quotes included
        VP_NAME = 3,
        VP_HANDLE = 4, // a handle from the reader's ResolveFormula
    };

    struct Param
    {
        int32_t Type = VP_INT;
        const char* Name = nullptr; // the label, or null
        union
        {
            float ValueF;
            int32_t ValueI;
            const char* ValueS;
            int32_t Handle;
        };
        Param() : ValueS(nullptr) {}
    };

    struct Token
    {
        const char* Text;
        int32_t Line; // index of the emitted line
    };

    static constexpr int kMaxValueParams = 32;
    static constexpr int kMaxArgs = 512;
    // Nested #include and #macro runs beyond this depth are refused (a file including itself).
    static constexpr int kMaxNesting = 32;
    // Bounds on the work one parse does, so macros that play each other many times over end.
    static constexpr int kMaxRuns = 65536;
    static constexpr size_t kMaxEmittedLines = 1 << 18;
    static constexpr size_t kMaxTokens = 1 << 22;
    static constexpr size_t kMaxTextBytes = 1 << 24; // included files and played macros together

    FXParser();
    ~FXParser();
    FXParser(const FXParser&) = delete;
    FXParser& operator=(const FXParser&) = delete;

    // Preprocesses and parses one file, delivering everything to the reader. The macro set may be
    // null (the parser's own set is used).
    bool Parse(const char* fileName, IFXParserReader* reader, IFXParserMacros* macros);
    void Clear();

    const char* GetFileName() const { return m_FileName.Get(); }
    int32_t GetLine() const { return m_Line; }

private:
    struct LoadedText
    {
        std::vector<char> Buffer;
        std::vector<char*> Strings;
    };
    struct DefineOp
    {
        std::string Name;
        std::string Value;
        int32_t Operation; // 1 definition, 8 undefinition
        int32_t Position;  // lines emitted before the directive
    };
    struct MacroRecord
    {
        std::string Name;
        const LoadedText* Source;
        int32_t FirstLine;
        int32_t EndLine;
    };
    struct RunState;
    struct Node;

    // Preprocessor.
    bool LoadText(const char* name, LoadedText& text);
    bool Preprocess(const LoadedText& text, std::vector<char*>& out, int nesting);
    bool Directive(int number, const char* argument, RunState& state, const LoadedText& text,
                   std::vector<char*>& out, int nesting);
    bool IsDefined(const std::string& name) const;
    int EvaluateConditionLine(const char* argument);
    int EvaluateCondition(const std::string& text);
    bool DoDefine(const char* argument, int32_t position);
    void AddDefineOp(const DefineOp& op);
    bool DoInclude(const char* argument, std::vector<char*>& out, int nesting);
    bool DoMacro(const char* argument, std::vector<char*>& out, int nesting);
    void DoParam(const char* argument, std::vector<char*>& out);
    bool ReportError(int32_t line, int kind, const char* text);
    void Warn(const char* message);
    // Splits a line into tokens in place; false (and no tokens) beyond kMaxArgs tokens.
    bool PrepareArgs(char* line, std::vector<const char*>& tokens);

    // Grammar.
    bool ParseStatements(int32_t first, int32_t end);
    bool ParseCommand(int32_t first, int32_t end);
    int32_t ParseAssignment(int32_t start, int32_t eq, int32_t end, bool hasParent, int32_t parent);
    bool EvaluateValue(const char* typeName, Param& target, const Token* tokens, int32_t count, bool lines,
                       bool resolve);
    bool EvaluateExpression(Param& target, const Token* tokens, int32_t count, bool lines, bool resolve);
    bool EvaluateRange(std::vector<Node>& nodes, int32_t first, int32_t last);
    bool EvaluateFormula(Param& target, const Token* tokens, int32_t count);
    bool EvaluateConstant(const char* text, Param& target);
    const char* GetDefineAt(const char* name, int32_t line) const;
    const char* LookUp(const char* name, const Token& token, bool lines) const;
    bool SyntaxError(char expected);
    void SetRange(int32_t first, int32_t last);
    bool IsSep(int32_t index, char c) const;
    bool IsSeparator(int32_t index) const;

    LoadedText m_Main;
    bool m_MainLoaded = false;
    std::list<std::unique_ptr<LoadedText>> m_Texts;
    std::list<std::string> m_ParamLines; // lines generated by #param
    Array<DefineOp> m_Defines;
    Array<MacroRecord> m_MacrosRecorded;
    IFXParserReader* m_Reader = nullptr;
    IFXParserMacros* m_Macros = nullptr;
    IFXParserMacros m_OwnMacros;
    BufString<32, 0> m_FileName;
    int32_t m_Line = 0;
    Param m_Params[kMaxValueParams];
    std::vector<Token> m_Tokens;
    int32_t m_NumArgs = 0;
    int32_t m_ErrorFirst = -1;
    int32_t m_ErrorLast = -1;
    bool m_WantsNames = false;
    int32_t m_Runs = 0;
    size_t m_TextBytes = 0;
};

// The caller's side of a parse. The defaults are those of a reader that wants nothing.
class IFXParserReader
{
public:
    virtual int32_t OnNewBlock(const char* type, const char* name);
    virtual void OnEndBlock(const char* type, const char* name, int32_t handle);
    virtual void OnCommand(const char* name, const char* const* args, int32_t count);
    // size is null when no array size was given; the result is a handle for annotations or -1.
    virtual int32_t OnValue(const char* type, const char* name, const int32_t* size,
                            const FXParser::Param* params, int32_t count);
    virtual void OnAnnotation(int32_t handle, const char* type, const char* name, int32_t size,
                              const FXParser::Param* params, int32_t count);
    virtual int32_t ResolveFormula(const char* const* tokens, int32_t count);
    // Default: the error report (which ends the process).
    virtual void OnError(const char* message);
    // Default: a log warning.
    virtual void OnWarning(const char* message);
    // VP_FLOAT (float written), VP_INT (integer written) or -1.
    virtual int32_t ResolveName(const char* typeName, const char* name, float* f, int32_t* i);
    virtual bool WantsNameResolution();
    // The path to load for an include name; the text stays valid until the next call.
    virtual const char* ResolveIncludePath(const char* name);
    virtual ~IFXParserReader();
};

} // namespace Vesk
