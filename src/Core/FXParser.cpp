// FXParser: the macro set, loading texts, the preprocessor with its conditions, the tokenizer,
// error reports and the order of a parse. The statement grammar is in FXParserGrammar.cpp.
#include "Core/FXParser.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Core/AssertText.h"
#include "Core/GlobalObject.h"
#include "Core/Log.h"
#include "resvault/resvault.h"

namespace Vesk
{
namespace
{

GlobalObjectWrapper<IFXParserMacros, 3> g_FXParserMacros;

// Open #if, #ifdef and #ifndef levels allowed in one text; an include or a played macro starts
// with a fresh stack of its own.
constexpr int kMaxCondDepth = 64;
// Counts operators as well as operands: "A && B" uses three of the 64.
constexpr int kMaxCondOperands = 64;
// Limits the parenthesis groups of a condition to 32 and, through the test in
// EvaluateConditionLine, their nesting to 31.
constexpr int kMaxCondGroups = 32;
// The lengths of name and value together must stay below this; DoDefine and
// IFXParserMacros::Define test the same sum.
constexpr size_t kMaxDefinition = 510;

bool IsBlank(char c)
{
    // Space, tab and the other control characters are blanks, and so is the terminating zero,
    // which is why loops over C strings test for it separately. The cast keeps bytes from 0x80 up
    // from turning negative and passing as blanks.
    return static_cast<unsigned char>(c) < '!';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

const char* SkipBlanks(const char* p)
{
    while (*p != '\0' && IsBlank(*p))
        ++p;
    return p;
}

bool EqualsNoCase(const char* a, const char* b)
{
    // Folds the ASCII letters a to z and leaves other bytes as they are, so the result does not
    // depend on the locale.
    for (;; ++a, ++b)
    {
        char ca = (*a >= 'a' && *a <= 'z') ? char(*a - 32) : *a;
        char cb = (*b >= 'a' && *b <= 'z') ? char(*b - 32) : *b;
        if (ca != cb)
            return false;
        if (ca == '\0')
            return true;
    }
}

// A directive argument: leading blanks stripped and cut at the first "//".
std::string ArgumentText(const char* argument)
{
    // The first "//" cuts the text even between quotes. Blanks in front of the comment stay: "5 //
    // five" becomes "5 ".
    const char* p = SkipBlanks(argument);
    const char* comment = std::strstr(p, "//");
    return comment != nullptr ? std::string(p, size_t(comment - p)) : std::string(p);
}

// The name of a directive argument and the text after it and its blanks.
bool SplitName(const char* argument, std::string& name, std::string& rest)
{
    // Fails when the argument holds nothing but blanks or a comment. A name without a value
    // succeeds with an empty rest, and "SIZE 4 + 4" splits into "SIZE" and "4 + 4".
    std::string text = ArgumentText(argument);
    if (text.empty())
        return false;
    size_t end = 0;
    while (end < text.size() && !IsBlank(text[end]))
        ++end;
    name = text.substr(0, end);
    while (end < text.size() && IsBlank(text[end]))
        ++end;
    rest = text.substr(end);
    return true;
}

} // namespace

// A number as the preprocessor and the evaluator read it: "0x..." hexadecimal, a '.' makes a
// float, else a decimal integer up to the first non-digit.
bool FXReadNumber(const char* text, bool& isFloat, int32_t& i, float& f)
{
    // Just one of i and f is written, as isFloat tells, so callers set both beforehand.
    if (text[0] != '\0' && text[1] == 'x')
    {
        unsigned int v = 0;
        std::sscanf(text, "0x%x", &v);
        isFloat = false;
        i = int32_t(v);
        return true;
    }
    // A '.' anywhere decides: "2.5" is a float, while "1e3" has none and is read as the integer 1.
    if (std::strchr(text, '.') != nullptr)
    {
        isFloat = true;
        f = float(std::strtod(text, nullptr));
        return true;
    }
    isFloat = false;
    long long v = std::strtoll(text, nullptr, 10);
    // Keeps the low 32 bits: 4294967295 becomes -1.
    i = int32_t(uint32_t(uint64_t(v)));
    return true;
}

bool FXIsNumber(const char* text)
{
    // Looks at the start of the text alone: "3abc" counts as a number, ".5" and a lone "-" do not.
    return text != nullptr && (IsDigit(text[0]) || (text[0] == '-' && IsDigit(text[1])));
}

// --- Macro set ----------------------------------------------------------------------------------

IFXParserMacros* GetGlobalFXParserMacros()
{
    // Parse does not turn to this set by itself: without a macro set from the caller it uses the
    // parser's own.
    return g_FXParserMacros.Get();
}

int32_t IFXParserMacros::Find(const char* name, bool skipMarked) const
{
    if (name == nullptr)
        return -1;
    // An entry's text starts with its name, so the lengths are compared first: "FOG" must not
    // match an entry named "FOGCOLOR". Where a name was defined twice without replacing, the
    // earliest entry that qualifies wins.
    size_t length = std::strlen(name);
    for (uint32_t i = 0; i < m_Macros.Size(); ++i)
    {
        const Macro& m = m_Macros[i];
        if (skipMarked && m.Undefined != 0)
            continue;
        if (m.NameLength == length && std::memcmp(m.Text.Get(), name, length) == 0)
            return int32_t(i);
    }
    return -1;
}

const char* IFXParserMacros::GetValue(const char* name, bool skipMarked) const
{
    // Null means unknown, an empty string means defined without a value. The result can point into
    // the entry's text, so it must be used before the entry changes or goes.
    int32_t index = Find(name, skipMarked);
    if (index >= 0)
    {
        const Macro& m = m_Macros[uint32_t(index)];
        // Steps over the name and the one space that Define puts behind it.
        return m.Text.Length() > m.NameLength ? m.Text.Get() + m.NameLength + 1 : "";
    }
    // An entry named "true" or "false" comes before these built-in values.
    if (name != nullptr && EqualsNoCase(name, "true"))
        return "1";
    if (name != nullptr && EqualsNoCase(name, "false"))
        return "0";
    return nullptr;
}

bool IFXParserMacros::Define(const char* name, const char* value, bool replace)
{
    VESK_ASSERT_TEXT(name != nullptr, "Name");
    if (name == nullptr || name[0] == '\0')
        return false;
    if (value == nullptr)
        value = "";
    size_t nl = std::strlen(name);
    if (nl + std::strlen(value) >= kMaxDefinition || nl > 0xFFFF)
        return false;
    Macro* target = nullptr;
    if (replace)
    {
        // Marked entries are searched too, so defining a name again after an #undef reuses its
        // entry and clears the mark. Without replace, a second entry of the same name is added.
        int32_t index = Find(name, false);
        if (index >= 0)
            target = &m_Macros[uint32_t(index)];
    }
    if (target == nullptr)
    {
        if (m_Macros.Size() == m_Macros.Capacity() && m_Macros.GrowSize() == 0)
            return false;
        target = &m_Macros.PushBack();
    }
    // Built in a separate string first, so name and value may point into the very entry that is
    // overwritten here.
    std::string text = std::string(name) + " " + value;
    target->Text = text.c_str();
    target->NameLength = uint16_t(nl);
    target->Undefined = 0;
    return true;
}

void IFXParserMacros::Undefine(const char* name, bool markOnly)
{
    // A name that is not found gives index -1, which the overload ignores.
    Undefine(Find(name, false), markOnly);
}

void IFXParserMacros::Undefine(int32_t index, bool markOnly)
{
    if (index < 0 || uint32_t(index) >= m_Macros.Size())
        return;
    // A marked entry keeps its slot, so the other indices hold until RemoveMarked; Find passes
    // over it only when asked to.
    if (markOnly)
        m_Macros[uint32_t(index)].Undefined = 1;
    else
        m_Macros.Erase(uint32_t(index));
}

void IFXParserMacros::RemoveMarked()
{
    // Runs from the last entry down, so an erase disturbs only slots already looked at.
    for (uint32_t i = m_Macros.Size(); i-- > 0;)
    {
        if (m_Macros[i].Undefined != 0)
            m_Macros.Erase(i);
    }
}

// --- Reader defaults ----------------------------------------------------------------------------

int32_t IFXParserReader::OnNewBlock(const char*, const char*)
{
    return -1;
}
void IFXParserReader::OnEndBlock(const char*, const char*, int32_t) {}
void IFXParserReader::OnCommand(const char*, const char* const*, int32_t) {}
int32_t IFXParserReader::OnValue(const char*, const char*, const int32_t*, const FXParser::Param*, int32_t)
{
    return -1;
}
void IFXParserReader::OnAnnotation(int32_t, const char*, const char*, int32_t, const FXParser::Param*,
                                   int32_t)
{
}
int32_t IFXParserReader::ResolveFormula(const char* const*, int32_t)
{
    return -1;
}
void IFXParserReader::OnError(const char* message)
{
    LogError("%s", message);
}
void IFXParserReader::OnWarning(const char* message)
{
    LogWarning("WARNING: %s", message);
}
int32_t IFXParserReader::ResolveName(const char*, const char*, float*, int32_t*)
{
    return -1;
}
bool IFXParserReader::WantsNameResolution()
{
    // Parse asks once, before preprocessing, and keeps the answer until it ends.
    return false;
}
const char* IFXParserReader::ResolveIncludePath(const char* name)
{
    // DoInclude copies the path at once, so an override may return a buffer it uses again; on null
    // the name as written is taken.
    return name;
}
IFXParserReader::~IFXParserReader() = default;

// --- Parser -------------------------------------------------------------------------------------

struct FXParser::RunState
{
    // True while ordinary lines are emitted and directives such as #define act; false inside a
    // branch that is not taken.
    bool active = true;
    // Tells #elif and #else whether they may still open a branch. It is false once a condition was
    // true, and throughout an #if nested in inactive text.
    bool pending = false;
    // The pair of the surrounding text, saved when a condition opens and restored by #endif.
    struct Level
    {
        bool active, pending;
    };
    Level stack[kMaxCondDepth];
    int depth = 0;
    // Index into m_MacrosRecorded of the macro being recorded, -1 for none. An index stays right
    // when that list grows, where a pointer might not.
    int recording = -1;
};

FXParser::FXParser() : m_Defines(32), m_MacrosRecorded(32) {}

FXParser::~FXParser()
{
    Clear();
}

void FXParser::Clear()
{
    // The main and included texts go together with the tokens, because the tokens can be bare
    // pointers into them.
    m_Main = LoadedText();
    m_MainLoaded = false;
    m_Reader = nullptr;
    m_Macros = nullptr;
    m_Line = 0;
    m_NumArgs = 0;
    m_ErrorFirst = m_ErrorLast = -1;
    m_Texts.clear();
    m_Tokens.clear();
}

bool FXParser::LoadText(const char* name, LoadedText& text)
{
    text = LoadedText();
    IFileStream* stream = name != nullptr ? VFS_OpenFile(name, VFS_OPEN_EXISTING) : nullptr;
    if (stream == nullptr)
        return false;
    uint32_t size = stream->GetSize();
    // An empty file fails like one that does not open, so including one reports an error.
    if (size == 0)
    {
        VFS_CloseFile(stream);
        return false;
    }
    // The zeros behind the data end a last line that has no line break, and let the line after a
    // final break be read as empty.
    text.Buffer.assign(size_t(size) + 10, '\0');
    bool read = stream->Read(text.Buffer.data(), size) == 1;
    VFS_CloseFile(stream);
    if (!read)
    {
        text = LoadedText();
        return false;
    }
    // Lines end at CR (CR LF in the data) or at a lone LF.
    char* p = text.Buffer.data();
    char* end = p + size;
    // The entries point into Buffer, which therefore must not be resized from here on. "a\r\nb"
    // gives the lines "a" and "b", "a\n" gives "a" and "".
    text.Strings.push_back(p);
    for (; p < end; ++p)
    {
        if (*p == '\r')
        {
            *p = '\0';
            if (p + 1 < end && p[1] == '\n')
                ++p;
            text.Strings.push_back(p + 1);
        }
        else if (*p == '\n')
        {
            *p = '\0';
            text.Strings.push_back(p + 1);
        }
    }
    return true;
}

void FXParser::Warn(const char* message)
{
    if (m_Reader != nullptr)
        m_Reader->OnWarning(message);
    else
        LogWarning("WARNING: %s", message);
}

bool FXParser::ReportError(int32_t line, int kind, const char* text)
{
    // The result is false in every case, so callers can report and fail in one statement. Line
    // numbers come in zero-based and are printed from 1. Kinds without a case of their own, such
    // as 1, which the limits use, print as an unknown error.
    char message[1024];
    const char* file = m_FileName.Get();
    const char* t = text != nullptr ? text : "null";
    switch (kind)
    {
    case 0:
        std::snprintf(message, sizeof(message), "FXParser error at line (%s,%d), expected '%s' .. ", file,
                      line + 1, t);
        break;
    case 2:
        std::snprintf(message, sizeof(message), "FXParser failed to include file (%s,%s)..", file, t);
        break;
    case 3:
        std::snprintf(message, sizeof(message), "FXParser error at line (%s,%d), unknown symbol '%s'", file,
                      line + 1, t);
        break;
    case 4:
    {
        // Rebuilds the source from the tokens m_ErrorFirst to m_ErrorLast, since the lines
        // themselves have been cut up by PrepareArgs. It is held to 511 characters, so that one
        // long statement cannot fill the message.
        std::string range;
        if (m_ErrorFirst >= 0 && m_ErrorLast >= m_ErrorFirst)
        {
            for (int32_t i = m_ErrorFirst; i <= m_ErrorLast && i < int32_t(m_Tokens.size()); ++i)
            {
                const char* tok = m_Tokens[size_t(i)].Text;
                size_t length = std::strlen(tok);
                if (length >= 506)
                    break;
                if (IsSep(i, '='))
                    range += " = ";
                else if (IsSep(i, ';'))
                    range += "; ";
                else if (IsSep(i, '{'))
                    range += "{ ";
                else
                    range += tok;
                if (range.size() > 511)
                {
                    range.resize(511);
                    break;
                }
            }
        }
        if (range.empty())
            range = "???";
        if (text != nullptr && text[0] != '\0')
            std::snprintf(message, sizeof(message), "FXParser syntax error (%s) in (%s), expected('%s')..",
                          file, range.c_str(), text);
        else
            std::snprintf(message, sizeof(message), "FXParser syntax error (%s) in (%s)..", file,
                          range.c_str());
        break;
    }
    default:
        std::snprintf(message, sizeof(message), "FXParser error at line (%s,%d), unknown error..", file,
                      line + 1);
        break;
    }
    if (m_Reader != nullptr)
        m_Reader->OnError(message);
    else
        LogWarning("WARNING: %s", message);
    return false;
}

namespace
{

struct DirectiveEntry
{
    const char* word;
    int number;
};

// The numbers are the case labels in Directive, and Preprocess tests 13 by value; 0 is kept for
// words not in the table. Whole words are compared, so "#if" does not catch "#ifdef" and the order
// of the rows is free.
const DirectiveEntry kDirectives[] = {
    {"#define", 1},   {"#ifdef", 2},       {"#ifndef", 3},    {"#if", 4},     {"#else", 5},
    {"#elif", 6},     {"#endif", 7},       {"#undef", 8},     {"#error", 9},  {"#warning", 10},
    {"#include", 11}, {"#beginmacro", 12}, {"#endmacro", 13}, {"#macro", 14}, {"#param", 15},
};

int LookUpDirective(const char* word)
{
    for (const DirectiveEntry& d : kDirectives)
    {
        if (EqualsNoCase(d.word, word))
            return d.number;
    }
    return 0;
}

} // namespace

bool FXParser::Preprocess(const LoadedText& text, std::vector<char*>& out, int nesting)
{
    // Counts the runs of a whole parse, includes and macro plays together; the nesting limit alone
    // would still let plays that sit side by side multiply from level to level.
    if (++m_Runs > kMaxRuns)
        return ReportError(m_Line, 1, nullptr);
    // The state belongs to this run and is not shared with nested ones. An #if or #beginmacro must
    // therefore be closed in the text that opened it, and the checks after the loop report what is
    // still open.
    RunState state;
    int32_t numLines = int32_t(text.Strings.size());
    for (int32_t i = 0; i < numLines; ++i)
    {
        // Reports made further down take their line from here. Nested runs overwrite it, hence the
        // second assignment after Directive.
        m_Line = i;
        char* line = text.Strings[size_t(i)];
        while (*line != '\0' && IsBlank(*line))
            ++line;
        if (*line == '\0' || (line[0] == '/' && line[1] == '/'))
            continue;
        if (line[0] == '#')
        {
            size_t length = 0;
            while (line[length] != '\0' && !IsBlank(line[length]))
                ++length;
            // Leaves room for the terminating zero in word.
            if (length > 255)
                return ReportError(i, 3, "#");
            char word[256];
            std::memcpy(word, line, length);
            word[length] = '\0';
            int number = LookUpDirective(word);
            // While recording, directives are neither carried out nor checked; they take effect
            // when the macro is played. #endmacro is the one exception, so recordings do not nest.
            if (state.recording >= 0 && number != 13)
                continue;
            // Comes before any test of state.active, so an unknown directive is an error even in a
            // branch that is not taken.
            if (number == 0)
                return ReportError(i, 3, word);
            if (!Directive(number, line + length, state, text, out, nesting))
                return false;
            m_Line = i;
            continue;
        }
        if (state.active && state.recording < 0)
        {
            if (out.size() >= kMaxEmittedLines)
                return ReportError(i, 1, nullptr);
            // What is stored is a pointer into the text's buffer, which PrepareArgs later writes
            // to. The same line must therefore not be emitted twice.
            out.push_back(line);
        }
    }
    if (state.depth > 0)
        return ReportError(numLines - 1, 0, "#endif");
    if (state.recording >= 0)
        return ReportError(numLines - 1, 0, "#endmacro");
    return true;
}

bool FXParser::Directive(int number, const char* argument, RunState& state, const LoadedText& text,
                         std::vector<char*>& out, int nesting)
{
    int32_t line = m_Line;
    // Used in inactive text as well, so that each #endif finds the level of its own #if.
    auto push = [&]() -> bool
    {
        if (state.depth >= kMaxCondDepth)
            return ReportError(line, 1, nullptr);
        state.stack[state.depth++] = {state.active, state.pending};
        return true;
    };
    std::string name, rest;
    switch (number)
    {
    case 1: // #define
        if (state.active)
            return DoDefine(argument, int32_t(out.size()));
        return true;
    case 2: // #ifdef
    case 3: // #ifndef
    {
        bool wasActive = state.active;
        if (!push())
            return false;
        if (wasActive)
        {
            // A missing name counts as undefined, so a bare #ifndef opens its branch.
            bool defined = SplitName(argument, name, rest) && IsDefined(name);
            if (number == 3)
                defined = !defined;
            state.active = defined;
            state.pending = !defined;
        }
        else
        {
            // Nothing nested in inactive text may open, so its #elif and #else must find pending
            // false.
            state.pending = false;
        }
        return true;
    }
    case 4: // #if
    {
        bool wasActive = state.active;
        int condition = 0;
        // Conditions in inactive text are not evaluated, so mistakes in them do not end the parse.
        if (wasActive)
        {
            condition = EvaluateConditionLine(argument);
            if (condition < 0)
                return false;
        }
        if (!push())
            return false;
        if (wasActive)
        {
            state.active = condition != 0;
            state.pending = condition == 0;
        }
        else
        {
            state.pending = false;
        }
        return true;
    }
    case 5: // #else
        if (state.depth == 0)
            return ReportError(line, 3, "#else");
        // After "#if 0" pending is true and the branch opens; after a true condition it is false
        // and the branch stays shut.
        state.active = state.pending;
        return true;
    case 6: // #elif
        if (state.depth == 0)
            return ReportError(line, 3, "#elif");
        // The branch taken so far ends here. Its true condition has already set pending to false,
        // so the branches that follow stay shut without their conditions being evaluated.
        if (state.active)
        {
            state.active = false;
        }
        else if (state.pending)
        {
            int condition = EvaluateConditionLine(argument);
            if (condition < 0)
                return false;
            if (condition != 0)
            {
                state.active = true;
                state.pending = false;
            }
        }
        return true;
    case 7: // #endif
        if (state.depth == 0)
            return ReportError(line, 3, "#endif");
        --state.depth;
        state.active = state.stack[state.depth].active;
        state.pending = state.stack[state.depth].pending;
        return true;
    case 8: // #undef
        if (state.active && SplitName(argument, name, rest))
        {
            // Marking hides the name at once from lookups that skip marked entries; the entry
            // itself is removed when the parse ends.
            m_Macros->Undefine(name.c_str(), true);
            DefineOp op;
            op.Name = name;
            op.Operation = 8;
            op.Position = int32_t(out.size());
            AddDefineOp(op);
        }
        return true;
    case 9:  // #error
    case 10: // #warning
        if (state.active)
        {
            // Neither directive fails the parse; the text is passed on, and an empty one is
            // dropped.
            std::string message = ArgumentText(argument);
            while (!message.empty() && IsBlank(message.back()))
                message.pop_back();
            if (!message.empty())
            {
                if (number == 9)
                {
                    if (m_Reader != nullptr)
                        m_Reader->OnError(message.c_str());
                }
                else
                {
                    Warn(message.c_str());
                }
            }
        }
        return true;
    case 11: // #include
        if (state.active)
            return DoInclude(argument, out, nesting);
        return true;
    case 12: // #beginmacro
        if (state.active && state.recording < 0 && SplitName(argument, name, rest))
        {
            int32_t found = -1;
            for (int32_t r = 0; r < m_MacrosRecorded.Size(); ++r)
            {
                if (m_MacrosRecorded[r].Name == name)
                    found = r;
            }
            if (found < 0)
            {
                m_MacrosRecorded.Add(MacroRecord{name, &text, line + 1, line + 1});
                found = m_MacrosRecorded.Size() - 1;
            }
            else
            {
                // A second recording of a name replaces the macro's text.
                m_MacrosRecorded[found].Source = &text;
                m_MacrosRecorded[found].FirstLine = line + 1;
            }
            state.recording = found;
        }
        return true;
    case 13: // #endmacro
        if (state.active)
        {
            if (state.recording < 0 || state.recording >= m_MacrosRecorded.Size())
                return ReportError(line, 1, nullptr); // no recording open
            m_MacrosRecorded[state.recording].EndLine = line;
            state.recording = -1;
        }
        return true;
    case 14: // #macro
        if (state.active)
            return DoMacro(argument, out, nesting);
        return true;
    case 15: // #param
        if (state.active)
            DoParam(argument, out);
        return true;
    default:
        return true;
    }
}

bool FXParser::IsDefined(const std::string& name) const
{
    if (name.empty())
        return false;
    // A leading digit makes it a number, with no macro lookup: "#ifdef 0" and "#ifdef 0.5" are
    // false, "#ifdef 2" is true.
    if (IsDigit(name[0]))
    {
        bool isFloat = false;
        int32_t i = 0;
        float f = 0;
        FXReadNumber(name.c_str(), isFloat, i, f);
        return isFloat ? std::fabs(f) >= 1.0f : i != 0; // true when its whole part is not 0
    }
    return m_Macros->Find(name.c_str(), true) >= 0 || name.compare(0, 4, "true") == 0;
}

// Macros played many times over record many operations: the list doubles as it grows, so
// recording stays linear in their number.
void FXParser::AddDefineOp(const DefineOp& op)
{
    if (m_Defines.Size() == m_Defines.Capacity())
        m_Defines.GrowTo(std::max<int32_t>(32, m_Defines.Capacity() * 2));
    m_Defines.Add(op);
}

bool FXParser::DoDefine(const char* argument, int32_t position)
{
    std::string name, value;
    if (!SplitName(argument, name, value))
        return true;
    // A value with an operator or parenthesis is tried as a constant expression, and the number
    // replaces the text if that works; otherwise the text stays as written. Values that begin with
    // a quote are left alone. An integer result 8 is stored as "8", a float result 2.5 as
    // "2.500000".
    if (!value.empty() && value[0] != '"' && value.find_first_of("+-*/()|") != std::string::npos)
    {
        Param result;
        if (EvaluateConstant(value.c_str(), result))
        {
            char number[64];
            if (result.Type == VP_INT)
                std::snprintf(number, sizeof(number), "%d", result.ValueI);
            else
                std::snprintf(number, sizeof(number), "%f", double(result.ValueF));
            value = number;
        }
    }
    // Checked here because the result of Define is not looked at below; the macro set and the list
    // of operations would otherwise drift apart.
    if (name.size() + value.size() >= kMaxDefinition)
        return ReportError(m_Line, 1, nullptr); // a definition longer than the set holds
    m_Macros->Define(name.c_str(), value.c_str(), true);
    DefineOp op;
    op.Name = name;
    op.Value = value;
    op.Operation = 1;
    op.Position = position;
    AddDefineOp(op);
    return true;
}

bool FXParser::DoInclude(const char* argument, std::vector<char*>& out, int nesting)
{
    // A name that is refused or a file that cannot be loaded is reported and the parse goes on, so
    // the result is still true. Nesting too deep or too much text ends the parse with false.
    std::string text = ArgumentText(argument);
    if (text.empty())
        return true;
    std::string name;
    if (text[0] == '"')
    {
        // Runs from the first quote to the last, so a quoted name may hold blanks. With no closing
        // quote, rfind finds the opening one at 0 and the rest of the text is the name.
        size_t last = text.rfind('"');
        name = last > 0 ? text.substr(1, last - 1) : text.substr(1);
    }
    else
    {
        size_t end = 0;
        while (end < text.size() && !IsBlank(text[end]))
            ++end;
        name = text.substr(0, end);
    }
    int32_t line = m_Line;
    // The name comes from the effect file: one outside the data roots includes nothing.
    if (!VFS_IsSafeName(name.c_str()))
    {
        ReportError(line, 2, name.c_str());
        return true;
    }
    const char* resolved = m_Reader != nullptr ? m_Reader->ResolveIncludePath(name.c_str()) : name.c_str();
    std::string path = resolved != nullptr ? resolved : name;
    if (nesting + 1 > kMaxNesting)
    {
        // A file that includes itself (directly or through others) ends here.
        ReportError(line, 2, path.c_str());
        return false;
    }
    std::unique_ptr<LoadedText> loaded(new LoadedText);
    if (!LoadText(path.c_str(), *loaded))
    {
        ReportError(line, 2, path.c_str());
        return true;
    }
    // Summed over the included and played texts of a parse. It bounds memory where many includes
    // sit side by side and the nesting limit does not help.
    m_TextBytes += loaded->Buffer.size();
    if (m_TextBytes > kMaxTextBytes)
        return ReportError(line, 1, nullptr);
    // Stored before the run, because emitted lines and macro records go on pointing into the text
    // after it. The list holds its elements through unique_ptr, so the reference passed to
    // Preprocess stays valid while nested includes enlarge the list.
    m_Texts.push_back(std::move(loaded));
    BufString<32, 0> outerName = m_FileName;
    // Errors inside the included text should name that file; name and line are put back afterwards
    // for the rest of the outer text.
    m_FileName = path.c_str();
    bool ok = Preprocess(*m_Texts.back(), out, nesting + 1);
    m_FileName = outerName;
    m_Line = line;
    return ok;
}

bool FXParser::DoMacro(const char* argument, std::vector<char*>& out, int nesting)
{
    std::string name, rest;
    if (!SplitName(argument, name, rest))
        return true;
    int32_t line = m_Line;
    const MacroRecord* record = nullptr;
    for (const MacroRecord& r : m_MacrosRecorded)
    {
        if (r.Name == name)
        {
            record = &r;
            break;
        }
    }
    // An unknown macro is a warning, not an error, and emits nothing.
    if (record == nullptr)
    {
        char message[1024];
        std::snprintf(message, sizeof(message), "FXParser (%s,%d) failed to include macro (%s)..",
                      m_FileName.Get(), line + 1, name.c_str());
        Warn(message);
        return true;
    }
    if (record->EndLine <= record->FirstLine)
        return true;
    if (nesting + 1 > kMaxNesting)
        return ReportError(line, 1, nullptr); // a macro that plays itself
    // Each play gets its own copy, since PrepareArgs cuts lines up in place: after a first pass
    // over "a = 1;" a second would find just "a".
    std::unique_ptr<LoadedText> text(new LoadedText);
    size_t size = 0;
    for (int32_t i = record->FirstLine; i < record->EndLine; ++i)
        size += std::strlen(record->Source->Strings[size_t(i)]) + 1;
    m_TextBytes += size;
    if (m_TextBytes > kMaxTextBytes)
        return ReportError(line, 1, nullptr);
    // Sized in full before a pointer into it is taken. The lines "a" and "bc" need 2 + 3 bytes,
    // plus a final zero.
    text->Buffer.assign(size + 1, '\0');
    char* p = text->Buffer.data();
    for (int32_t i = record->FirstLine; i < record->EndLine; ++i)
    {
        const char* source = record->Source->Strings[size_t(i)];
        size_t length = std::strlen(source);
        std::memcpy(p, source, length + 1);
        text->Strings.push_back(p);
        p += length + 1;
    }
    m_Texts.push_back(std::move(text));
    // From here on record must not be used: the played lines may reach a #beginmacro that adds to
    // m_MacrosRecorded and moves its entries. The file name stays as it is, while lines in error
    // reports count from the start of the macro.
    bool ok = Preprocess(*m_Texts.back(), out, nesting + 1);
    m_Line = line;
    return ok;
}

void FXParser::DoParam(const char* argument, std::vector<char*>& out)
{
    std::string name, rest;
    if (!SplitName(argument, name, rest) || rest.empty())
        return;
    // Turns those of the listed names that are macros into one line of source. With A defined as
    // 4, B without a value and C unknown, "#param P A B C" yields "P = { A: 4, B: 1 };".
    std::string line = name + " = { ";
    bool first = true;
    size_t p = 0;
    while (p < rest.size())
    {
        while (p < rest.size() && IsBlank(rest[p]))
            ++p;
        size_t end = p;
        while (end < rest.size() && !IsBlank(rest[end]))
            ++end;
        if (end == p)
            break;
        std::string word = rest.substr(p, end - p);
        p = end;
        int32_t index = m_Macros->Find(word.c_str(), true);
        if (index < 0)
            continue;
        const IFXParserMacros::Macro& m = m_Macros->GetMacro(uint32_t(index));
        const char* value = m.Text.Length() > m.NameLength ? m.Text.Get() + m.NameLength + 1 : "";
        if (!first)
            line += ", ";
        first = false;
        line += word;
        line += ": ";
        line += value[0] != '\0' ? value : "1";
    }
    line += " };";
    if (out.size() >= kMaxEmittedLines)
        return;
    // The output receives a bare pointer into the stored string, so m_ParamLines has to leave
    // earlier strings where they are as it grows.
    m_ParamLines.push_back(line);
    out.push_back(m_ParamLines.back().data());
}

// --- Conditions ---------------------------------------------------------------------------------

int FXParser::EvaluateConditionLine(const char* argument)
{
    // Gives 1 or 0 for the condition and -1 after a reported error. Blanks are removed first, then
    // the groups are replaced by their results from the innermost out, and what remains is a
    // condition without parentheses.
    std::string text = ArgumentText(argument);
    int32_t line = m_Line;
    // ReportError returns false, so this form always yields -1.
    if (text.size() >= 1024)
        return ReportError(line, 1, nullptr) ? 0 : -1;
    std::string compact;
    for (char c : text)
    {
        if (!IsBlank(c))
            compact += c;
    }
    // An #if without a condition is false.
    if (compact.empty())
        return 0;
    struct Group
    {
        size_t open, close;
        int depth;
    };
    std::vector<Group> groups;
    std::vector<size_t> stack;
    for (size_t i = 0; i < compact.size(); ++i)
    {
        if (compact[i] == '(')
        {
            if (int(stack.size()) + 1 >= kMaxCondGroups || int(groups.size()) >= kMaxCondGroups)
                return ReportError(line, 1, nullptr) ? 0 : -1;
            // The depth is 1 for an outermost group; close is filled in when the matching
            // parenthesis is met.
            groups.push_back({i, 0, int(stack.size()) + 1});
            stack.push_back(groups.size() - 1);
        }
        else if (compact[i] == ')')
        {
            if (stack.empty())
                return ReportError(line, 0, ")") ? 0 : -1;
            groups[stack.back()].close = i;
            stack.pop_back();
        }
    }
    if (!stack.empty())
        return ReportError(line, 0, ")") ? 0 : -1;
    int maxDepth = 0;
    for (const Group& g : groups)
        maxDepth = g.depth > maxDepth ? g.depth : maxDepth;
    // Deepest first, so that a group's text holds no parentheses when its turn comes.
    for (int depth = maxDepth; depth >= 1; --depth)
    {
        for (const Group& g : groups)
        {
            if (g.depth != depth)
                continue;
            std::string inner = compact.substr(g.open + 1, g.close - g.open - 1);
            if (inner.size() > 511)
                inner.resize(511);
            int value = EvaluateCondition(inner);
            if (value < 0)
                return -1;
            // The result takes the place of the opening parenthesis and blanks fill the rest, so
            // the stored positions of the other groups stay right: with A true, "((A)&&B)" becomes
            // "(1  &&B)".
            compact[g.open] = value != 0 ? '1' : '0';
            for (size_t k = g.open + 1; k <= g.close; ++k)
                compact[k] = ' ';
        }
    }
    return EvaluateCondition(compact);
}

int FXParser::EvaluateCondition(const std::string& input)
{
    // After splitting the text into a flat list, operands receive a value and a truth, comparisons
    // write their result into both neighbours, and the last loop joins the truths.
    int32_t line = m_Line;
    // Measured before the blanks are dropped, so those written over evaluated groups count towards
    // the limit.
    if (input.size() >= 512)
        return ReportError(line, 1, nullptr) ? 0 : -1;
    std::string text;
    for (char c : input)
    {
        if (!IsBlank(c))
            text += c;
    }
    if (text.empty())
        return 0;
    if (text.size() == 1)
    {
        if (text == "!" || text == "0")
            return 0;
        if (text == "1")
            return 1;
    }
    // The comparisons must stay behind AND and OR, as the comparison pass picks them out by their
    // order from EQ on.
    enum Kind
    {
        OPERAND,
        AND,
        OR,
        EQ,
        NE,
        LT,
        LE,
        GT,
        GE
    };
    struct Element
    {
        Kind kind;
        std::string text;
        bool negated = false;
        // The truth is what && and || work on; the number in i or f is what comparisons work on.
        bool truth = false;
        bool isFloat = false;
        int32_t i = 0;
        float f = 0;
    };
    std::vector<Element> elements;
    // True while further characters extend the last operand; an operator ends that.
    bool inOperand = false;
    bool negateNext = false;
    auto addOperator = [&](Kind kind) -> bool
    {
        inOperand = false;
        if (int(elements.size()) >= kMaxCondOperands)
            return false;
        Element e;
        e.kind = kind;
        elements.push_back(e);
        return true;
    };
    for (size_t p = 0; p < text.size(); ++p)
    {
        char c = text[p];
        char next = p + 1 < text.size() ? text[p + 1] : '\0';
        bool ok = true;
        // Tested before the single '!', otherwise "A!=B" would read as a negation.
        if (c == '!' && next == '=')
        {
            ok = addOperator(NE);
            ++p;
        }
        else if (c == '!')
        {
            inOperand = false;
            negateNext = true;
        }
        else if (c == '&' || c == '|')
        {
            if (next != c)
                return ReportError(line, 0, c == '&' ? "&" : "|") ? 0 : -1;
            ok = addOperator(c == '&' ? AND : OR);
            ++p;
        }
        else if (c == '=')
        {
            if (next != '=')
                return ReportError(line, 0, "=") ? 0 : -1;
            ok = addOperator(EQ);
            ++p;
        }
        else if (c == '<' || c == '>')
        {
            bool orEqual = next == '=';
            ok = addOperator(c == '<' ? (orEqual ? LE : LT) : (orEqual ? GE : GT));
            if (orEqual)
                ++p;
        }
        else
        {
            // The first character of an operand opens an element and takes over a waiting '!'.
            // "A>=2&&!B" gives A, >=, 2, && and a negated B.
            if (!inOperand)
            {
                if (int(elements.size()) >= kMaxCondOperands)
                    ok = false;
                else
                {
                    Element e;
                    e.kind = OPERAND;
                    e.negated = negateNext;
                    negateNext = false;
                    elements.push_back(e);
                    inOperand = true;
                }
            }
            if (ok)
                elements.back().text += c;
        }
        if (!ok)
            return ReportError(line, 1, nullptr) ? 0 : -1; // more elements than a condition holds
    }
    // Operand values and truths.
    for (Element& e : elements)
    {
        if (e.kind != OPERAND)
            continue;
        // A literal or a macro with numeric text has that value, a macro with other or no text
        // counts as 1, and an unknown name other than "true" stays 0 and false.
        const char* value = nullptr;
        if (FXIsNumber(e.text.c_str()))
            value = e.text.c_str();
        else
        {
            int32_t index = m_Macros->Find(e.text.c_str(), true);
            if (index >= 0)
            {
                const IFXParserMacros::Macro& m = m_Macros->GetMacro(uint32_t(index));
                const char* v = m.Text.Length() > m.NameLength ? m.Text.Get() + m.NameLength + 1 : "";
                if (FXIsNumber(v))
                    value = v;
                else
                {
                    e.i = 1;
                    e.truth = true;
                }
            }
            else if (e.text == "true")
            {
                e.i = 1;
                e.truth = true;
            }
        }
        if (value != nullptr)
        {
            FXReadNumber(value, e.isFloat, e.i, e.f);
            // Truth means greater than 0: 0.5 is true, 0 and -1 are not.
            e.truth = e.isFloat ? e.f > 0 : e.i > 0;
        }
        if (e.negated)
        {
            // The value is turned as well as the truth, so that a comparison sees it: with A as 3,
            // "!A==0" compares 0 with 0 and is true.
            e.truth = !e.truth;
            if (e.isFloat)
                e.f = e.f > 0 ? 0.0f : 1.0f;
            else
                e.i = e.i == 0 ? 1 : 0;
        }
    }
    // Comparisons, each on its direct neighbours.
    for (size_t k = 0; k < elements.size(); ++k)
    {
        Kind kind = elements[k].kind;
        if (kind < EQ)
            continue;
        Element* left = k > 0 ? &elements[k - 1] : nullptr;
        Element* right = k + 1 < elements.size() ? &elements[k + 1] : nullptr;
        if (left != nullptr && right != nullptr && left->kind == OPERAND && right->kind == OPERAND)
        {
            bool result;
            if (!left->isFloat && !right->isFloat)
            {
                int32_t a = left->i, b = right->i;
                result = kind == EQ   ? a == b
                         : kind == NE ? a != b
                         : kind == LT ? a < b
                         : kind == LE ? a <= b
                         : kind == GT ? a > b
                                      : a >= b;
            }
            else
            {
                // One float operand is enough to compare both sides as floats.
                float a = left->isFloat ? left->f : float(left->i);
                float b = right->isFloat ? right->f : float(right->i);
                result = kind == EQ   ? a == b
                         : kind == NE ? a != b
                         : kind == LT ? a < b
                         : kind == LE ? a <= b
                         : kind == GT ? a > b
                                      : a >= b;
            }
            // The last loop reads the first element and the one right behind an && or ||, which
            // for a comparison is its left operand: in "B&&A==2" that is A.
            left->truth = right->truth = elements[k].truth = result;
        }
        else
        {
            // A comparison without an operand on both sides makes its neighbours false, so "A=="
            // is false whatever A holds.
            elements[k].truth = false;
            if (left != nullptr && left->kind == OPERAND)
                left->truth = false;
            if (right != nullptr && right->kind == OPERAND)
                right->truth = false;
        }
    }
    // A condition that starts with && or || has no left side and is false; so is one without
    // elements, such as "!!".
    if (elements.empty() || elements[0].kind == AND || elements[0].kind == OR)
        return 0;
    bool result = elements[0].truth;
    // Comparison operators are stepped over, their results being in the operands already; the
    // bound keeps the element behind an operator in range.
    for (size_t k = 0; k + 1 < elements.size(); ++k)
    {
        if (elements[k].kind == AND)
            result = result && elements[k + 1].truth;
        else if (elements[k].kind == OR)
        {
            if (result || elements[k + 1].truth)
                return 1;
            result = false;
        }
    }
    return result ? 1 : 0;
}

// --- Tokenizer ----------------------------------------------------------------------------------

namespace
{

// The position of a character here is its row in kSeparatorTexts, so the two tables change
// together. '-' is among them, so "-5" becomes the tokens "-" and "5".
const char kSeparatorChars[] = "+/-*;,(){}<>=[]|:";
// One terminated text per separator; tokens point at these.
const char kSeparatorTexts[17][2] = {{'+', 0}, {'/', 0}, {'-', 0}, {'*', 0}, {';', 0}, {',', 0},
                                     {'(', 0}, {')', 0}, {'{', 0}, {'}', 0}, {'<', 0}, {'>', 0},
                                     {'=', 0}, {'[', 0}, {']', 0}, {'|', 0}, {':', 0}};

const char* SeparatorText(char c)
{
    // Zero must be kept out, since strchr would find the string's own terminator and give row 17,
    // one past the table.
    const char* p = c != '\0' ? std::strchr(kSeparatorChars, c) : nullptr;
    return p != nullptr ? kSeparatorTexts[p - kSeparatorChars] : nullptr;
}

} // namespace

const char* FXSeparatorText(char c)
{
    return SeparatorText(c);
}

bool FXParser::PrepareArgs(char* line, std::vector<const char*>& tokens)
{
    // Cuts the line up in place: tokens other than separators point into it, ended by zeros
    // written behind them. The line size = "a b"; yields four tokens: size, =, "a b" with its
    // quotes, and ;.
    tokens.clear();
    char* p = line;
    while (*p != '\0')
    {
        if (p[0] == '/' && p[1] == '/')
            break;
        if (IsBlank(*p))
        {
            ++p;
            continue;
        }
        if (const char* sep = SeparatorText(*p))
        {
            // The token uses the static text, as the separator's place in the line is overwritten
            // next.
            tokens.push_back(sep);
            *p++ = '\0';
        }
        else if (*p == '"')
        {
            tokens.push_back(p);
            // Blanks, separators and "//" between the quotes belong to the token.
            char* close = std::strchr(p + 1, '"');
            if (close == nullptr)
                break; // runs to the end of the line
            char* after = close + 1;
            if (const char* sep = SeparatorText(*after))
                tokens.push_back(sep);
            if (*after == '\0')
                break;
            *after = '\0';
            p = after + 1;
        }
        else
        {
            tokens.push_back(p);
            while (*p != '\0' && !IsBlank(*p) && SeparatorText(*p) == nullptr)
                ++p;
            if (*p == '\0')
                break;
            // Read before the zero is written, as the separator both ends this token and is one
            // itself.
            if (const char* sep = SeparatorText(*p))
                tokens.push_back(sep);
            *p++ = '\0';
        }
        if (int(tokens.size()) > kMaxArgs)
        {
            tokens.clear();
            return false;
        }
    }
    // The breaks above leave the loop without passing the test inside it.
    if (int(tokens.size()) > kMaxArgs)
    {
        tokens.clear();
        return false;
    }
    return true;
}

// --- Parse --------------------------------------------------------------------------------------

bool FXParser::Parse(const char* fileName, IFXParserReader* reader, IFXParserMacros* macros)
{
    // The stages have a fixed order: load the main text, preprocess it into a list of lines, cut
    // these into tokens, then parse the statements. Cutting waits until preprocessing is done,
    // because it writes into lines that a later #macro might still have to copy.
    if (reader == nullptr || fileName == nullptr)
        return false;
    if (m_MainLoaded)
        Clear();
    if (!LoadText(fileName, m_Main))
        return false;
    m_MainLoaded = true;
    m_FileName = fileName;
    m_Reader = reader;
    // Definitions made by the text stay in the chosen set after the parse, so a later parse with
    // the same set sees them.
    m_Macros = macros != nullptr ? macros : &m_OwnMacros;
    m_WantsNames = reader->WantsNameResolution();
    m_Defines.Delete();
    // Records of an earlier parse hold the addresses of texts that are no longer there.
    m_MacrosRecorded.Delete();
    // Drops entries marked before this parse, for example through Undefine with markOnly.
    m_Macros->RemoveMarked();
    m_ParamLines.clear();
    m_Runs = 0;
    m_TextBytes = 0;

    // The reader and a macro set passed in belong to the caller, so the exits below go through
    // this and leave no pointer to them behind.
    auto release = [this]()
    {
        m_Macros->RemoveMarked();
        m_Reader = nullptr;
        m_WantsNames = false;
        m_Macros = nullptr;
    };
    std::vector<char*> lines;
    lines.reserve(1024);
    if (!Preprocess(m_Main, lines, 0))
    {
        release();
        return false;
    }
    // A text with nothing but comments or definitions is a success.
    if (lines.empty())
    {
        release();
        return true;
    }
    m_Tokens.clear();
    m_Tokens.reserve(512);
    std::vector<const char*> lineTokens;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        // A line with too many tokens comes back empty: it is left out with a warning and the
        // parse goes on.
        if (!PrepareArgs(lines[i], lineTokens))
        {
            char message[256];
            std::snprintf(message, sizeof(message), "FXParser (%s) line %d has more than %d tokens..",
                          m_FileName.Get(), int(i) + 1, kMaxArgs);
            Warn(message);
        }
        m_NumArgs = int32_t(lineTokens.size());
        if (m_Tokens.size() + lineTokens.size() > kMaxTokens)
        {
            ReportError(int32_t(i), 1, nullptr);
            release();
            m_Tokens.clear();
            return false;
        }
        // The line stored with a token is its index among the emitted lines, which differs from
        // the line in a file as soon as a directive, a blank line or an include came before.
        for (const char* t : lineTokens)
            m_Tokens.push_back(Token{t, int32_t(i)});
    }
    bool ok = ParseStatements(0, int32_t(m_Tokens.size()));
    release();
    m_Tokens.clear();
    return ok;
}

} // namespace Vesk
