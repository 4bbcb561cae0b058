// The preprocessor shared by the shader assembler and the HLSL compiler: object-like and
// function-like macros (with token pasting), #if / #elif / #else / #endif with defined(),
// #ifdef, #ifndef, #undef, #error, #include through the caller's include handler, and the
// caller's macro list. Its output is the text's lines after expansion, each with the line and
// file it came from, so that later stages report problems where they were written.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class ID3DXInclude;

namespace Vesk::D3dx
{

struct SourceLine
{
    std::string text;
    uint32_t line = 0;
    std::string file; // empty for the main text
};

// Where comments start: the assembler also takes ';' as the start of a line comment.
enum class CommentStyle
{
    Assembly,
    Hlsl,
};

// The text without the spaces and tabs at its ends.
std::string TrimSpaces(const std::string& s);

// Appends "<line>: error: <what>" (with " (<file>)" after the line number for include text).
void AppendError(std::string& errors, const std::string& file, uint32_t line, const std::string& what);

class ShaderPreprocessor
{
public:
    ShaderPreprocessor(ID3DXInclude* include, std::string& errors, CommentStyle style);

    // An object-like macro, as the caller's macro list defines them.
    void Define(const std::string& name, const std::string& value);

    // Preprocesses the main text; false when any error was reported.
    bool Run(const char* text, size_t length, std::vector<SourceLine>& out);

private:
    struct Macro
    {
        bool function = false;
        std::vector<std::string> params;
        std::string body;
    };
    struct Cond
    {
        bool taking, taken, sawElse;
        uint32_t line = 0;
    };

    bool RunFile(const char* text, size_t length, const std::string& file, const void* data, int depth,
                 std::vector<SourceLine>& out);
    bool Active() const;
    void Error(const std::string& file, uint32_t line, const std::string& what);
    bool Expand(const std::string& text, std::set<std::string>& disabled, std::string& out, int depth);
    bool Substitute(const Macro& m, const std::vector<std::string>& args,
                    const std::vector<std::string>& expandedArgs, std::set<std::string>& disabled,
                    std::string& out, int depth);
    bool Evaluate(const std::string& text, long& value, std::string& why);
    bool Directive(const std::string& body, const std::string& file, uint32_t line, const void* data, int depth,
                   std::vector<SourceLine>& out);
    bool DefineDirective(const std::string& rest, const std::string& file, uint32_t line);

    ID3DXInclude* m_Include;
    std::string& m_Errors;
    CommentStyle m_Style;
    std::map<std::string, Macro> m_Macros;
    std::vector<Cond> m_Conds;
    size_t m_Total = 0;
    bool m_Overflow = false;
};

} // namespace Vesk::D3dx
