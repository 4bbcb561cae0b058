// The shader preprocessor.
#include "Platform/d3dx/ShaderPreprocessor.h"
#include "Platform/d3dx/D3DXShader.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace Vesk::D3dx
{

namespace
{
// Checked before a file is opened: the main text runs at depth 0, so 16 levels of nested includes
// work and the next is refused. This also ends a file that includes itself.
constexpr int kMaxIncludeDepth = 16;
// An object-like macro uses one level and a function-like one two (Substitute, then the Expand it
// calls), so this allows about 32 nested function-like calls.
constexpr int kMaxExpansionDepth = 64;
// Limits one output string of Expand, in bytes. It is tested before each token, so the string can
// pass the limit by one token before expansion stops.
constexpr size_t kMaxLineAfterExpansion = 65536;
// Limits the sum of all expanded lines, included files counted too: 16 * 1048576 = 16777216 bytes.
constexpr size_t kMaxExpandedText = size_t(16) << 20;

// The cast to uint8_t matters here and in the other character tests: a plain char can be negative
// for bytes above 127, and the cctype functions are undefined for such values.
bool IsIdentStart(char c)
{
    return std::isalpha(uint8_t(c)) || c == '_';
}
bool IsIdent(char c)
{
    return std::isalnum(uint8_t(c)) || c == '_';
}

// Length of the number starting at s[i] (digits, letters, '.', and a sign after an exponent).
size_t NumberLength(const std::string& s, size_t i)
{
    size_t j = i;
    while (j < s.size())
    {
        char c = s[j];
        // Letters count as part of the number, so a suffix such as the f in 1.5f is never looked
        // up as a macro. A sign joins only after an exponent: "1e+5" gives 4, while "0xE+1" gives
        // 3 because the E is a hex digit there.
        if (IsIdent(c) || c == '.')
            ++j;
        else if ((c == '+' || c == '-') && j > i && (s[j - 1] == 'e' || s[j - 1] == 'E') &&
                 !(s.compare(i, 2, "0x") == 0 || s.compare(i, 2, "0X") == 0))
            ++j;
        else
            break;
    }
    return j - i;
}

// Integer expressions of #if: numbers, !, ~, unary -, + - * / %, comparisons, && and ||,
// parentheses, ?: . Names have been replaced before.
struct Expr
{
    // Held by reference, so the string has to outlive the Expr.
    const std::string& s;
    // Read position shared by all the parse methods. Each one leaves it just after the text it
    // used, which is how the caller knows where to go on.
    size_t p = 0;
    std::string error;
    void Skip()
    {
        while (p < s.size() && (s[p] == ' ' || s[p] == '\t'))
            ++p;
    }
    // Skips blanks first, so after a successful Peek s[p] is the first character of the token. Mul
    // relies on that to tell / from %.
    bool Peek(const char* t)
    {
        Skip();
        return s.compare(p, std::strlen(t), t) == 0;
    }
    bool Eat(const char* t)
    {
        if (!Peek(t))
            return false;
        p += std::strlen(t);
        return true;
    }
    // Keeps the first error only, since parsing goes on with a value of 0 and later errors may
    // just follow from the first. The result of a parse counts only if error is still empty at the
    // end.
    void Fail(const char* what)
    {
        if (error.empty())
            error = what;
    }
    // Lowest level of a recursive descent parser: Conditional calls Or, then And, Cmp, Add, Mul
    // and Primary, so operators handled nearer to Primary bind tighter. Binary levels pass depth
    // on unchanged; parentheses, unary operators and ?: add one, which bounds the recursion on
    // input such as a long run of '('.
    long Primary(int depth)
    {
        if (depth > 200)
        {
            Fail("expression nested too deeply");
            return 0;
        }
        Skip();
        if (Eat("("))
        {
            long v = Conditional(depth + 1);
            if (!Eat(")"))
                Fail("missing ')'");
            return v;
        }
        if (Eat("!"))
            return !Primary(depth + 1);
        if (Eat("~"))
            return ~Primary(depth + 1);
        if (Eat("-"))
            return -Primary(depth + 1);
        if (Eat("+"))
            return Primary(depth + 1);
        if (p < s.size() && std::isdigit(uint8_t(s[p])))
        {
            char* end = nullptr;
            long v = std::strtol(s.c_str() + p, &end, 0);
            p = size_t(end - s.c_str());
            while (p < s.size() && (s[p] == 'u' || s[p] == 'U' || s[p] == 'l' || s[p] == 'L'))
                ++p;
            return v;
        }
        Fail("number expected");
        return 0;
    }
    long Mul(int depth)
    {
        long a = Primary(depth);
        for (;;)
        {
            // The product is formed in unsigned arithmetic, which wraps, because overflow of a
            // signed long is undefined behaviour. Add does the same for sums and differences.
            if (Eat("*"))
                a = long((unsigned long)a * (unsigned long)Primary(depth));
            else if (Peek("/") || Peek("%"))
            {
                bool div = s[p] == '/';
                ++p;
                long b = Primary(depth);
                // Besides zero, LONG_MIN / -1 is refused: its result does not fit in a long and
                // the division can trap. Both cases report the same message.
                if (b == 0 || (b == -1 && a == LONG_MIN))
                {
                    Fail("division by zero");
                    return 0;
                }
                a = div ? a / b : a % b;
            }
            else
                return a;
        }
    }
    long Add(int depth)
    {
        long a = Mul(depth);
        for (;;)
        {
            if (Eat("+"))
                a = long((unsigned long)a + (unsigned long)Mul(depth));
            else if (Eat("-"))
                a = long((unsigned long)a - (unsigned long)Mul(depth));
            else
                return a;
        }
    }
    long Cmp(int depth)
    {
        long a = Add(depth);
        for (;;)
        {
            // Two-character operators are tried before < and >. Otherwise "<=" would be eaten as
            // "<" and the "=" left over would fail as an operand.
            if (Eat("=="))
                a = a == Add(depth);
            else if (Eat("!="))
                a = a != Add(depth);
            else if (Eat("<="))
                a = a <= Add(depth);
            else if (Eat(">="))
                a = a >= Add(depth);
            else if (Eat("<"))
                a = a < Add(depth);
            else if (Eat(">"))
                a = a > Add(depth);
            else
                return a;
        }
    }
    long And(int depth)
    {
        long a = Cmp(depth);
        while (Eat("&&"))
        {
            // The right side is parsed into a variable before it is combined. Written as a &&
            // Cmp(depth), a zero on the left would skip the call and leave the operand unread in
            // the text. Or does the same.
            long b = Cmp(depth);
            a = a && b;
        }
        return a;
    }
    long Or(int depth)
    {
        long a = And(depth);
        while (Eat("||"))
        {
            long b = And(depth);
            a = a || b;
        }
        return a;
    }
    long Conditional(int depth)
    {
        long c = Or(depth);
        if (!Eat("?"))
            return c;
        // Both branches are parsed whichever one is chosen, because p has to move past them. The
        // recursion makes ?: group to the right: "0 ? 1 : 0 ? 2 : 3" reads as 0 ? 1 : (0 ? 2 : 3)
        // and gives 3.
        long a = Conditional(depth + 1);
        if (!Eat(":"))
            Fail("missing ':'");
        long b = Conditional(depth + 1);
        return c ? a : b;
    }
};

// Splits the arguments of a macro call starting at text[p] == '('; p ends after the ')'.
bool SplitArguments(const std::string& text, size_t& p, std::vector<std::string>& args)
{
    int depth = 0;
    std::string cur;
    for (size_t i = p + 1; i < text.size(); ++i)
    {
        char c = text[i];
        if (c == '(')
            ++depth;
        else if (c == ')')
        {
            if (depth == 0)
            {
                args.push_back(TrimSpaces(cur));
                p = i + 1;
                return true;
            }
            --depth;
        }
        else if (c == ',' && depth == 0)
        {
            args.push_back(TrimSpaces(cur));
            cur.clear();
            continue;
        }
        cur += c;
    }
    return false;
}
} // namespace

// Strips blanks and tabs only, and gives an empty string if there is nothing else.
std::string TrimSpaces(const std::string& s)
{
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos)
        return {};
    size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

// Writes one line per error, for example "12 (a.h): error: text". The main text has an empty file
// name, so its errors read "12: error: text".
void AppendError(std::string& errors, const std::string& file, uint32_t line, const std::string& what)
{
    errors += std::to_string(line);
    if (!file.empty())
        errors += " (" + file + ")";
    errors += ": error: " + what + "\n";
}

ShaderPreprocessor::ShaderPreprocessor(ID3DXInclude* include, std::string& errors, CommentStyle style)
    : m_Include(include), m_Errors(errors), m_Style(style)
{
}

// Adds a macro without parameters and replaces one of the same name. Unlike a #define in the text,
// the value is stored untrimmed and the name is not checked.
void ShaderPreprocessor::Define(const std::string& name, const std::string& value)
{
    Macro m;
    m.body = value;
    m_Macros[name] = m;
}

// Macros are looked up as each line is read, so those set through Define have to be in place
// before this call. Nothing is reset here: the macro table, the running total and the overflow
// flag carry over from an earlier call on the same object.
bool ShaderPreprocessor::Run(const char* text, size_t length, std::vector<SourceLine>& out)
{
    return RunFile(text, length, std::string(), nullptr, 0, out);
}

void ShaderPreprocessor::Error(const std::string& file, uint32_t line, const std::string& what)
{
    AppendError(m_Errors, file, line, what);
}

// Text counts only if every open conditional block is in its chosen branch. The stack is shared by
// the main text and its includes, so an included file sees the blocks around it as well.
bool ShaderPreprocessor::Active() const
{
    for (const Cond& c : m_Conds)
        if (!c.taking)
            return false;
    return true;
}

// Works in three steps: blank out block comments, join continued lines, then pass each line to
// Directive or Expand. Directive calls back here for includes, with the same macros, conditions
// and output list. An ordinary error sets ok to false and reading goes on, so one run can report
// several errors; an overflow stops at once.
bool ShaderPreprocessor::RunFile(const char* text, size_t length, const std::string& file, const void* data,
                                 int depth, std::vector<SourceLine>& out)
{
    // The text is copied, and a null pointer counts as empty text whatever the length says.
    std::string src(text ? text : "", text ? length : 0);
    // Block comments become spaces, newlines kept so that line numbers stay right.
    std::string clean;
    clean.reserve(src.size());
    for (size_t i = 0; i < src.size(); ++i)
    {
        if (src[i] == '/' && i + 1 < src.size() && src[i + 1] == '*')
        {
            size_t end = src.find("*/", i + 2);
            // A comment that is never closed runs to the end of the text.
            size_t stop = end == std::string::npos ? src.size() : end + 2;
            for (size_t k = i; k < stop; ++k)
                clean += src[k] == '\n' ? '\n' : ' ';
            i = stop - 1;
            continue;
        }
        clean += src[i] == '\0' ? ' ' : src[i];
    }
    uint32_t lineNo = 0;
    size_t pos = 0;
    size_t condDepthAtStart = m_Conds.size();
    bool ok = true;
    // pos == clean.size() still yields a line, and size + 1 marks the end. So "a\n" gives two
    // lines, "a" and an empty one, and empty text gives one empty line.
    while (pos <= clean.size())
    {
        std::string line;
        // A joined line is reported under the number of its first part, while lineNo counts every
        // part, so the lines after it keep their true numbers.
        uint32_t first = lineNo + 1;
        // Lines that end in a backslash go on in the next one.
        for (;;)
        {
            size_t nl = clean.find('\n', pos);
            std::string part = clean.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
            pos = nl == std::string::npos ? clean.size() + 1 : nl + 1;
            ++lineNo;
            // The carriage return has to go first, or a backslash before a CRLF line end would not
            // be the last character and the lines would not be joined.
            if (!part.empty() && part.back() == '\r')
                part.pop_back();
            // A backslash on the very last line has nothing to join and is kept. Elsewhere it
            // becomes a space, so words on either side of the break stay separate.
            if (!part.empty() && part.back() == '\\' && pos <= clean.size())
            {
                part.pop_back();
                line += part;
                line += ' ';
                continue;
            }
            line += part;
            break;
        }
        // Runs after the lines are joined, so a line comment that ends in a backslash also
        // swallows the next line.
        for (size_t k = 0; k < line.size(); ++k)
        {
            if ((m_Style == CommentStyle::Assembly && line[k] == ';') ||
                (line[k] == '/' && k + 1 < line.size() && line[k + 1] == '/'))
            {
                line.resize(k);
                break;
            }
        }
        size_t firstChar = line.find_first_not_of(" \t");
        if (firstChar != std::string::npos && line[firstChar] == '#')
        {
            if (!Directive(line.substr(firstChar + 1), file, first, data, depth, out))
                ok = false;
            // Checked after every directive, because an include or an #if expression can hit a
            // size or depth limit. The flag ends the enclosing files too, one after the other.
            if (m_Overflow)
                return false;
            continue;
        }
        // Skipped lines and directives add no entry to out. Each entry carries its own file and
        // line number, so gaps do no harm.
        if (!Active())
            continue;
        std::set<std::string> disabled;
        std::string expanded;
        if (!Expand(line, disabled, expanded, 0))
        {
            Error(file, first, m_Overflow ? "text too large after macro expansion" : "bad macro call");
            if (m_Overflow)
                return false;
            ok = false;
            continue;
        }
        m_Total += expanded.size();
        out.push_back({std::move(expanded), first, file});
        if (m_Total > kMaxExpandedText)
        {
            m_Overflow = true;
            Error(file, first, "text too large after macro expansion");
            return false;
        }
    }
    if (m_Conds.size() != condDepthAtStart)
    {
        Error(file, m_Conds[condDepthAtStart].line, "#if without #endif");
        m_Conds.resize(condDepthAtStart);
        ok = false;
    }
    return ok;
}

// Appends the expansion of text to out. A false result with m_Overflow set means a limit was hit
// and the whole run ends; without it, the line held a bad macro call. In both cases out may hold
// part of the result.
bool ShaderPreprocessor::Expand(const std::string& text, std::set<std::string>& disabled, std::string& out,
                                int depth)
{
    if (depth > kMaxExpansionDepth)
    {
        m_Overflow = true;
        return false;
    }
    for (size_t i = 0; i < text.size();)
    {
        if (out.size() > kMaxLineAfterExpansion)
        {
            m_Overflow = true;
            return false;
        }
        char c = text[i];
        // Numbers are copied whole, so letters inside them are not taken for macro names.
        if (std::isdigit(uint8_t(c)) || (c == '.' && i + 1 < text.size() && std::isdigit(uint8_t(text[i + 1]))))
        {
            size_t n = NumberLength(text, i);
            out.append(text, i, n);
            i += n;
            continue;
        }
        if (!IsIdentStart(c))
        {
            out += c;
            ++i;
            continue;
        }
        size_t j = i;
        while (j < text.size() && IsIdent(text[j]))
            ++j;
        std::string word = text.substr(i, j - i);
        auto it = m_Macros.find(word);
        if (it == m_Macros.end() || disabled.count(word))
        {
            out += word;
            i = j;
            continue;
        }
        const Macro& m = it->second;
        if (!m.function)
        {
            // While its own body is expanded the name is disabled, so "#define A A+1" turns A into
            // "A+1" instead of recursing. The test above made sure the name was not in the set
            // yet, so erasing it afterwards cannot remove an entry an outer call depends on.
            disabled.insert(word);
            bool ok = Expand(m.body, disabled, out, depth + 1);
            disabled.erase(word);
            if (!ok)
                return false;
            i = j;
            continue;
        }
        size_t k = j;
        while (k < text.size() && (text[k] == ' ' || text[k] == '\t'))
            ++k;
        if (k >= text.size() || text[k] != '(')
        {
            // A function-like macro without arguments is just its name.
            out += word;
            i = j;
            continue;
        }
        std::vector<std::string> args;
        // Expand sees one joined line at a time, so the closing ')' has to be on that same line;
        // otherwise the call counts as bad.
        if (!SplitArguments(text, k, args))
            return false;
        // F() gives one empty argument. For a macro without parameters that means no arguments;
        // for a macro with one parameter it stays as an empty argument and the counts match.
        if (args.size() == 1 && args[0].empty() && m.params.empty())
            args.clear();
        if (args.size() != m.params.size())
            return false;
        Macro copy = m; // the table may change while expanding
        // Arguments expand in the caller's context, before the macro itself is disabled.
        std::vector<std::string> expandedArgs(args.size());
        for (size_t a = 0; a < args.size(); ++a)
            if (!Expand(args[a], disabled, expandedArgs[a], depth + 1))
                return false;
        disabled.insert(word);
        bool ok = Substitute(copy, args, expandedArgs, disabled, out, depth + 1);
        disabled.erase(word);
        if (!ok)
            return false;
        // SplitArguments moved k past the closing ')', so scanning goes on behind the whole call.
        i = k;
    }
    return true;
}

// Builds the body with its arguments filled in, pastes tokens, then expands the result again so
// that macros named in it, or made by pasting, are replaced too. The caller keeps the macro's own
// name disabled during this.
bool ShaderPreprocessor::Substitute(const Macro& m, const std::vector<std::string>& args,
                                    const std::vector<std::string>& expandedArgs, std::set<std::string>& disabled,
                                    std::string& out, int depth)
{
    // Parameters next to ## take the argument as written; the others take it expanded.
    std::string body;
    const std::string& b = m.body;
    // Looks past blanks on both sides of b[start, end) for "##". With body "a ## b + a", the first
    // a takes the argument as written and the last a takes the expanded one.
    auto pasteNear = [&](size_t start, size_t end)
    {
        size_t a = start;
        while (a > 0 && (b[a - 1] == ' ' || b[a - 1] == '\t'))
            --a;
        size_t z = end;
        while (z < b.size() && (b[z] == ' ' || b[z] == '\t'))
            ++z;
        return (a >= 2 && b.compare(a - 2, 2, "##") == 0) || b.compare(z, 2, "##") == 0;
    };
    for (size_t i = 0; i < b.size();)
    {
        if (std::isdigit(uint8_t(b[i])))
        {
            size_t n = NumberLength(b, i);
            body.append(b, i, n);
            i += n;
            continue;
        }
        if (!IsIdentStart(b[i]))
        {
            body += b[i++];
            continue;
        }
        size_t j = i;
        while (j < b.size() && IsIdent(b[j]))
            ++j;
        std::string word = b.substr(i, j - i);
        size_t p = 0;
        // Ends with p equal to the number of parameters if the word is not a parameter, and the
        // word is then copied as it is.
        while (p < m.params.size() && m.params[p] != word)
            ++p;
        if (p == m.params.size())
            body += word;
        else if (pasteNear(i, j))
            body += args[p];
        else
            body += expandedArgs[p];
        i = j;
    }
    // Token pasting: "a ## b" becomes "ab".
    for (size_t at = body.find("##"); at != std::string::npos; at = body.find("##", at))
    {
        size_t a = at, z = at + 2;
        while (a > 0 && (body[a - 1] == ' ' || body[a - 1] == '\t'))
            --a;
        while (z < body.size() && (body[z] == ' ' || body[z] == '\t'))
            ++z;
        body.erase(a, z - a);
        // The search resumes at the joint, so chains work: "a ## b ## c" becomes "ab ## c" and
        // then "abc".
        at = a;
    }
    return Expand(body, disabled, out, depth + 1);
}

// Gives the value of an #if or #elif expression. On failure why holds the reason and value is left
// untouched.
bool ShaderPreprocessor::Evaluate(const std::string& text, long& value, std::string& why)
{
    // defined(NAME) and defined NAME first, then macros, then names left over are 0.
    std::string out;
    for (size_t i = 0; i < text.size();)
    {
        // This pass has to come before Expand, which would replace the tested name by its body.
        // With FOO defined as 3, "defined(FOO) && FOO > 2" becomes "1 && FOO > 2", then "1 && 3 >
        // 2", which is 1. The checks on both sides keep names such as undefined or defined2 from
        // matching.
        if (text.compare(i, 7, "defined") == 0 && (i == 0 || !IsIdent(text[i - 1])) &&
            (i + 7 >= text.size() || !IsIdent(text[i + 7])))
        {
            size_t j = i + 7;
            while (j < text.size() && text[j] == ' ')
                ++j;
            bool paren = j < text.size() && text[j] == '(';
            if (paren)
                ++j;
            while (j < text.size() && text[j] == ' ')
                ++j;
            size_t k = j;
            while (k < text.size() && IsIdent(text[k]))
                ++k;
            std::string name = text.substr(j, k - j);
            while (k < text.size() && text[k] == ' ')
                ++k;
            if (name.empty() || (paren && (k >= text.size() || text[k] != ')')))
            {
                why = "bad defined()";
                return false;
            }
            if (paren)
                ++k;
            // The blanks keep the digit from merging with text next to it.
            out += m_Macros.count(name) ? " 1 " : " 0 ";
            i = k;
        }
        else
            out += text[i++];
    }
    std::set<std::string> disabled;
    std::string expanded;
    if (!Expand(out, disabled, expanded, 0))
    {
        why = "bad macro call";
        return false;
    }
    std::string final;
    for (size_t i = 0; i < expanded.size();)
    {
        if (IsIdentStart(expanded[i]))
        {
            while (i < expanded.size() && IsIdent(expanded[i]))
                ++i;
            final += " 0 ";
        }
        else
            final += expanded[i++];
    }
    Expr e{final, 0, {}};
    long v = e.Conditional(0);
    // Trailing blanks are skipped first, so that only real leftovers count as an error: "1 2"
    // stops after the 1 and fails with "unexpected text".
    e.Skip();
    if (e.error.empty() && e.p != final.size())
        e.error = "unexpected text";
    if (!e.error.empty())
    {
        why = e.error;
        return false;
    }
    value = v;
    return true;
}

// Stores the body unexpanded. Macros in it are looked up at each use, so they may be defined later
// than this one. An existing macro of the same name is replaced without a message.
bool ShaderPreprocessor::DefineDirective(const std::string& rest, const std::string& file, uint32_t line)
{
    size_t k = 0;
    while (k < rest.size() && IsIdent(rest[k]))
        ++k;
    if (k == 0 || !IsIdentStart(rest[0]))
    {
        Error(file, line, "#define without a name");
        return false;
    }
    Macro m;
    std::string name = rest.substr(0, k);
    // Only a '(' directly after the name starts a parameter list. "#define F(x) x" takes a
    // parameter, while "#define F (x)" is a plain macro with the body "(x)".
    if (k < rest.size() && rest[k] == '(')
    {
        size_t close = rest.find(')', k);
        if (close == std::string::npos)
        {
            Error(file, line, "#define " + name + ": missing ')' after the parameters");
            return false;
        }
        m.function = true;
        std::string list = rest.substr(k + 1, close - k - 1);
        if (!TrimSpaces(list).empty())
        {
            size_t a = 0;
            for (;;)
            {
                size_t b = list.find(',', a);
                std::string p = TrimSpaces(list.substr(a, b == std::string::npos ? std::string::npos : b - a));
                // Empty names, names that are not identifiers and repeated names are refused, so
                // "(a,)" and "(a, a)" both fail.
                bool good = !p.empty() && IsIdentStart(p[0]);
                for (char c : p)
                    good = good && IsIdent(c);
                for (const std::string& q : m.params)
                    good = good && q != p;
                if (!good)
                {
                    Error(file, line, "#define " + name + ": bad parameter '" + p + "'");
                    return false;
                }
                m.params.push_back(p);
                if (b == std::string::npos)
                    break;
                a = b + 1;
            }
        }
        k = close + 1;
    }
    m.body = TrimSpaces(rest.substr(k));
    m_Macros[name] = m;
    return true;
}

// Takes the text after the '#'. Conditionals come first and are handled even in skipped text, so
// that nested blocks still pair up with their #endif; everything else runs only in active text.
// False means an error was reported.
bool ShaderPreprocessor::Directive(const std::string& body, const std::string& file, uint32_t line,
                                   const void* data, int depth, std::vector<SourceLine>& out)
{
    size_t i = 0;
    while (i < body.size() && (body[i] == ' ' || body[i] == '\t'))
        ++i;
    size_t j = i;
    while (j < body.size() && std::isalpha(uint8_t(body[j])))
        ++j;
    std::string name = body.substr(i, j - i);
    std::string rest = TrimSpaces(body.substr(j));

    if (name == "endif")
    {
        if (m_Conds.empty())
        {
            Error(file, line, "#endif without #if");
            return false;
        }
        m_Conds.pop_back();
        return true;
    }
    if (name == "else" || name == "elif")
    {
        // After an #else the block accepts neither another #else nor an #elif, only #endif.
        if (m_Conds.empty() || m_Conds.back().sawElse)
        {
            Error(file, line, "#" + name + " without #if");
            return false;
        }
        Cond& c = m_Conds.back();
        if (name == "else")
        {
            c.sawElse = true;
            // The #else branch is used only if no earlier branch was. Setting taken then records
            // that the block has had its choice.
            c.taking = !c.taken;
            c.taken = true;
            return true;
        }
        // Once a branch was used, later #elif expressions are not evaluated, so errors in them are
        // not reported.
        if (c.taken)
        {
            c.taking = false;
            return true;
        }
        // An #elif inside a skipped block is not evaluated.
        bool outerActive = true;
        for (size_t k = 0; k + 1 < m_Conds.size(); ++k)
            outerActive = outerActive && m_Conds[k].taking;
        if (!outerActive)
            return true;
        long v = 0;
        std::string why;
        if (!Evaluate(rest, v, why))
        {
            Error(file, line, "bad #elif expression: " + why);
            return false;
        }
        c.taking = v != 0;
        c.taken = v != 0;
        return true;
    }
    if (name == "ifdef" || name == "ifndef" || name == "if")
    {
        if (!Active())
        {
            // A block inside skipped text is marked as already taken, so none of its #elif or
            // #else branches can turn on. It is pushed all the same, to give its #endif something
            // to pop.
            m_Conds.push_back({false, true, false, line});
            return true;
        }
        bool v = false;
        if (name == "if")
        {
            long value = 0;
            std::string why;
            if (!Evaluate(rest, value, why))
            {
                Error(file, line, "bad #if expression: " + why);
                // The block is opened even though the expression failed; otherwise its #endif
                // would close an outer block or be reported as unmatched. All its branches are
                // skipped.
                m_Conds.push_back({false, true, false, line});
                return false;
            }
            v = value != 0;
        }
        else
            v = (m_Macros.count(rest) != 0) == (name == "ifdef");
        m_Conds.push_back({v, v, false, line});
        return true;
    }
    // From here on skipped text is ignored, so an #error or an unknown directive in it is no
    // error.
    if (!Active())
        return true;
    if (name == "define")
        return DefineDirective(rest, file, line);
    if (name == "undef")
    {
        // Erasing a name that is not in the table does nothing.
        m_Macros.erase(rest);
        return true;
    }
    if (name == "include")
    {
        // The length test keeps a single quote character from counting as both the opening and the
        // closing one. The name is used as written, without macro expansion.
        if (rest.size() < 2 ||
            !((rest.front() == '"' && rest.back() == '"') || (rest.front() == '<' && rest.back() == '>')))
        {
            Error(file, line, "#include needs a name in quotes or angle brackets");
            return false;
        }
        std::string inc = rest.substr(1, rest.size() - 2);
        if (!m_Include)
        {
            Error(file, line, "#include \"" + inc + "\" without an include handler");
            return false;
        }
        if (depth >= kMaxIncludeDepth)
        {
            Error(file, line, "#include nested too deeply");
            return false;
        }
        const void* incData = nullptr;
        uint32_t bytes = 0;
        // data is the buffer of the file that holds this #include, or null in the main text, so
        // the handler can tell which file is asking.
        HRESULT hr = m_Include->Open(rest.front() == '"' ? D3DXINC_LOCAL : D3DXINC_SYSTEM, inc.c_str(), data,
                                     &incData, &bytes);
        // A null buffer is accepted only with a size of 0, and RunFile then reads it as an empty
        // file.
        if (FAILED(hr) || (!incData && bytes))
        {
            Error(file, line, "cannot open include file \"" + inc + "\"");
            return false;
        }
        // The buffer stays open during the whole call, because includes inside that file pass it
        // on as their parent data. The result is kept in ok first, so Close also runs after a
        // failure. The output lines hold their own strings and do not need the buffer afterwards.
        bool ok = RunFile(static_cast<const char*>(incData), bytes, inc, incData, depth + 1, out);
        m_Include->Close(incData);
        return ok;
    }
    // Accepted without effect, as is a lone '#'. A #line does not change the line numbers that are
    // reported.
    if (name == "line" || name == "pragma" || name.empty())
        return true;
    if (name == "error")
    {
        // Makes the run fail but does not stop it, so errors further down are still reported.
        Error(file, line, "#error " + rest);
        return false;
    }
    Error(file, line, "unknown directive #" + name);
    return false;
}

} // namespace Vesk::D3dx
