// The HLSL parser: tokens of the preprocessed lines into the syntax tree.
#include "Platform/d3dx/HlslCompiler.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace Vesk::D3dx::Hlsl
{

// Turns preprocessed HLSL lines into a Program of structs, globals and functions. Parse has Lex
// cut the lines into tokens closed by an End token, and Parser then reads them by recursive
// descent, stepping back only when a supposed cast turns out to be a parenthesised expression.
// Expressions pass from the loosest binding to the tightest: Expression, Assignment, Conditional,
// Binary, Unary, Postfix, Primary. Finished structs go into Program at once because later type
// names are looked up there, so a struct must be defined before its use. A failure travels up as
// false through each caller, and whatever was stored before it stays in Program.
void Diagnostics::Error(Loc loc, const std::string& what)
{
    ++m_Count;
    const SourceLine* l = Line(loc);
    if (!l && !m_Lines.empty())
        l = &m_Lines.back();
    AppendError(m_Errors, l ? l->file : std::string(), l ? l->line : 1, what);
}

namespace
{

// One lexical unit. Operators and brackets share the kind Punct and are told apart by text, so the
// parser compares strings such as "<<=" rather than separate kinds.
struct Token
{
    enum K : uint8_t
    {
        End,
        Ident,
        Int,
        Float,
        Punct,
    };
    K k = End;
    // The spelling as written, with any number suffix: 1.5f keeps "1.5f" here while num holds 1.5.
    // It stays empty for End.
    std::string text;
    // Set for Int and Float tokens only. A double holds whole numbers exactly up to 2^53, so one
    // field serves both kinds.
    double num = 0;
    // Index into the vector of source lines, not a line number of the user's file; Diagnostics
    // maps it to file and line.
    Loc loc = 0;
};

// Scans each line on its own, so no token can span two lines. It stops at the first bad character
// or number after reporting it, and in that case out has no End token and must not be handed to
// Parser.
bool Lex(const std::vector<SourceLine>& lines, Diagnostics& diag, std::vector<Token>& out)
{
    // The first match wins, so longer spellings stand before their own prefixes: with "<<" ahead
    // of "<<=", the text a <<= 2 would split into "<<" and "=".
    static const char* const kPuncts[] = {"<<=", ">>=", "++", "--", "+=", "-=", "*=", "/=", "%=", "&=", "|=",
                                          "^=",  "==",  "!=", "<=", ">=", "&&", "||", "<<", ">>", "::"};
    for (Loc li = 0; li < lines.size(); ++li)
    {
        const std::string& s = lines[li].text;
        for (size_t i = 0; i < s.size();)
        {
            char c = s[i];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v')
            {
                ++i;
                continue;
            }
            Token t;
            t.loc = li;
            // The uint8_t casts matter: the ctype functions are undefined for negative values,
            // which a plain char can hold for bytes above 127.
            if (std::isalpha(uint8_t(c)) || c == '_')
            {
                size_t j = i;
                while (j < s.size() && (std::isalnum(uint8_t(s[j])) || s[j] == '_'))
                    ++j;
                t.k = Token::Ident;
                t.text = s.substr(i, j - i);
                i = j;
            }
            else if (std::isdigit(uint8_t(c)) || (c == '.' && i + 1 < s.size() && std::isdigit(uint8_t(s[i + 1]))))
            {
                size_t j = i;
                bool isFloat = false;
                // Hexadecimal digits are converted apart from the prefix: 0x1F passes "1F" to
                // strtoull and gives 31. A bare 0x has no digits, leaves j at i + 2 and is
                // refused.
                if (c == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X'))
                {
                    j = i + 2;
                    while (j < s.size() && std::isxdigit(uint8_t(s[j])))
                        ++j;
                    t.num = double(std::strtoull(s.substr(i + 2, j - i - 2).c_str(), nullptr, 16));
                    if (j == i + 2)
                    {
                        diag.Error(li, "bad number '" + s.substr(i, j - i) + "'");
                        return false;
                    }
                }
                else
                {
                    while (j < s.size() && std::isdigit(uint8_t(s[j])))
                        ++j;
                    if (j < s.size() && s[j] == '.')
                    {
                        isFloat = true;
                        ++j;
                        while (j < s.size() && std::isdigit(uint8_t(s[j])))
                            ++j;
                    }
                    if (j < s.size() && (s[j] == 'e' || s[j] == 'E'))
                    {
                        // The exponent is looked at through k first and taken only if a digit
                        // follows the optional sign. 2e-3 is read whole, while in 2e the position
                        // stays on the e and the check after the suffixes reports a bad number.
                        size_t k = j + 1;
                        if (k < s.size() && (s[k] == '+' || s[k] == '-'))
                            ++k;
                        if (k < s.size() && std::isdigit(uint8_t(s[k])))
                        {
                            isFloat = true;
                            j = k;
                            while (j < s.size() && std::isdigit(uint8_t(s[j])))
                                ++j;
                        }
                    }
                    // Converted before the suffix is read, so strtod sees the digits, point and
                    // exponent alone.
                    t.num = std::strtod(s.substr(i, j - i).c_str(), nullptr);
                }
                // Suffixes: f, h (floats), u, l (integers).
                if (j < s.size() && (s[j] == 'f' || s[j] == 'F' || s[j] == 'h' || s[j] == 'H'))
                {
                    isFloat = true;
                    ++j;
                }
                else
                    while (j < s.size() && (s[j] == 'u' || s[j] == 'U' || s[j] == 'l' || s[j] == 'L'))
                        ++j;
                // A number must not run into letters, digits, underscores or another point. For
                // 1.5.2 the scan stops at the second point, and the loop below gathers the rest so
                // that the message shows 1.5.2 in full.
                if (j < s.size() && (std::isalnum(uint8_t(s[j])) || s[j] == '_' || s[j] == '.'))
                {
                    size_t k = j;
                    while (k < s.size() && (std::isalnum(uint8_t(s[k])) || s[k] == '_' || s[k] == '.'))
                        ++k;
                    diag.Error(li, "bad number '" + s.substr(i, k - i) + "'");
                    return false;
                }
                t.k = isFloat ? Token::Float : Token::Int;
                t.text = s.substr(i, j - i);
                i = j;
            }
            else
            {
                t.k = Token::Punct;
                // One character unless the table has a longer match. Only single characters need
                // the check against the allowed set below, since a table match is known to be
                // valid.
                size_t n = 1;
                for (const char* p : kPuncts)
                    if (s.compare(i, std::strlen(p), p) == 0)
                    {
                        n = std::strlen(p);
                        break;
                    }
                t.text = s.substr(i, n);
                if (n == 1 && !std::strchr("{}()[];,.:?=+-*/%<>!~&|^", c))
                {
                    diag.Error(li, std::string("unexpected character '") + (std::isprint(uint8_t(c)) ? std::string(1, c) : "?") + "'");
                    return false;
                }
                i += n;
            }
            out.push_back(std::move(t));
        }
    }
    // The End token is the parser's stop mark: it lets Cur and Ahead read without bounds checks at
    // each call. It takes the last line as its place so that errors about missing text point
    // there, or 0 for empty input.
    Token end;
    end.loc = lines.empty() ? 0 : Loc(lines.size() - 1);
    out.push_back(end);
    return true;
}

// Scalar type names.
bool ScalarBase(const std::string& s, Base& b)
{
    // Several names fall together here: half and double become Float, uint and dword become Int.
    // The tree therefore does not tell these spellings apart. b is left untouched when the name is
    // not a scalar type.
    if (s == "float" || s == "half" || s == "double")
        b = Base::Float;
    else if (s == "int" || s == "uint" || s == "dword")
        b = Base::Int;
    else if (s == "bool")
        b = Base::Bool;
    else
        return false;
    return true;
}

// Recursive descent over the token list. Methods returning bool give false only after an error has
// been recorded, except for tests such as Accept, Is and AtType, whose false is just an answer.
// Callers pass a failure on without adding a message.
class Parser
{
public:
    // Keeps references only, so the tokens, diagnostics and program must outlive the parser. The
    // token vector must not change during parsing either, since methods hold references to its
    // elements.
    Parser(std::vector<Token>& tokens, Diagnostics& diag, Program& p) : m_T(tokens), m_D(diag), m_P(p) {}

    bool Run()
    {
        while (!AtEnd())
            if (!TopLevel())
                return false;
        // Also false if the diagnostics already counted as failed before parsing began, even when
        // each declaration parsed.
        return !m_D.Failed();
    }

private:
    // m_Pos stays in range because each step forward follows a test that the current token is some
    // word, number or punctuation, never End.
    const Token& Cur() const { return m_T[m_Pos]; }
    // Clamped to the End token, so looking past the end yields End again instead of reading
    // outside the vector.
    const Token& Ahead(size_t n) const { return m_T[std::min(m_Pos + n, m_T.size() - 1)]; }
    bool AtEnd() const { return Cur().k == Token::End; }
    bool Is(const char* p) const { return Cur().k == Token::Punct && Cur().text == p; }
    bool IsWord(const char* w) const { return Cur().k == Token::Ident && Cur().text == w; }
    bool Accept(const char* p)
    {
        if (!Is(p))
            return false;
        ++m_Pos;
        return true;
    }
    // Records the error at the current token, and only if nothing has failed yet, so that
    // follow-up errors do not bury the first. It returns false in all cases, which lets callers
    // write return Fail(...).
    bool Fail(const std::string& what)
    {
        if (!m_D.Failed())
            m_D.Error(Cur().loc, what);
        return false;
    }
    std::string Shown() const
    {
        if (AtEnd())
            return "the end of the text";
        return "'" + Cur().text + "'";
    }
    // Consumes the punctuation or fails the parse; use Accept where the token is optional.
    bool Expect(const char* p)
    {
        if (Accept(p))
            return true;
        return Fail(std::string("'") + p + "' expected before " + Shown());
    }
    bool Ident(std::string& out)
    {
        if (Cur().k != Token::Ident)
            return Fail("name expected before " + Shown());
        out = Cur().text;
        ++m_Pos;
        return true;
    }

    // The index returned becomes Type::structId. It stays valid because structs are only appended
    // during parsing. -1 means no such struct, at least not one completed so far.
    int FindStruct(const std::string& name) const
    {
        for (size_t i = 0; i < m_P.structs.size(); ++i)
            if (m_P.structs[i].name == name)
                return int(i);
        return -1;
    }

    // Whether the current token starts a type.
    bool AtType(size_t ahead = 0) const
    {
        const Token& t = Ahead(ahead);
        if (t.k != Token::Ident)
            return false;
        // b, ty and used are scratch outputs; only the yes or no answer counts, and the position
        // does not move.
        Base b;
        Type ty;
        size_t used = 0;
        return BuiltinType(t.text, ty, used) || t.text == "vector" || t.text == "matrix" || FindStruct(t.text) >= 0 ||
               ScalarBase(t.text, b) || t.text == "void" || t.text == "struct";
    }

    // Names of built-in types: float, float3, float4x3, half2, int4, bool, sampler2D ...
    static bool BuiltinType(const std::string& s, Type& t, size_t& used)
    {
        used = 1;
        if (s == "void")
        {
            t = Type();
            return true;
        }
        if (s == "sampler" || s == "sampler1D" || s == "sampler2D" || s == "sampler3D" || s == "samplerCUBE" ||
            s == "sampler_state" || s == "texture")
        {
            // Answering false sends these two names on to ParseType, which has a message of its
            // own for them.
            if (s == "sampler_state" || s == "texture")
                return false;
            t = Type();
            t.kind = Kind::Sampler;
            t.sampler = s == "sampler"     ? SamplerKind::Any
                        : s == "sampler1D" ? SamplerKind::Tex1D
                        : s == "sampler2D" ? SamplerKind::Tex2D
                        : s == "sampler3D" ? SamplerKind::Tex3D
                                           : SamplerKind::Cube;
            return true;
        }
        static const char* const kBases[] = {"float", "half", "double", "int", "uint", "bool", "dword"};
        for (const char* b : kBases)
        {
            size_t n = std::strlen(b);
            // Matches only at the start, so "uint3" is not taken for int. A name that merely
            // begins like a type, such as "interval", fails the tests on the remainder and the
            // loop goes on to the next base.
            if (s.compare(0, n, b) != 0)
                continue;
            Base base;
            ScalarBase(b, base);
            std::string rest = s.substr(n);
            if (rest.empty())
            {
                t = Type::Scalar(base);
                return true;
            }
            if (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '4')
            {
                t = Type::Vector(base, rest[0] - '0');
                // float1 stays a Vector with one column, so it remains distinct from the plain
                // scalar float.
                if (rest[0] == '1')
                    t.kind = Kind::Vector, t.cols = 1;
                return true;
            }
            // Rows come first: float4x3 leaves "4x3", giving 4 rows and 3 columns. A size outside
            // 1 to 4, as in float5x3, matches nothing, so the name is not built in.
            if (rest.size() == 3 && rest[0] >= '1' && rest[0] <= '4' && rest[1] == 'x' && rest[2] >= '1' &&
                rest[2] <= '4')
            {
                t = Type::Matrix(base, rest[0] - '0', rest[2] - '0');
                return true;
            }
        }
        return false;
    }

    // Reads one literal and no expression. The limit of 65535 is tested on the double, before the
    // conversion, because a value beyond the range of uint32_t could not be converted.
    bool ParseInt(uint32_t& v)
    {
        if (Cur().k != Token::Int)
            return Fail("whole number expected before " + Shown());
        if (Cur().num > 65535.0)
            return Fail("number " + Cur().text + " is too large");
        v = uint32_t(Cur().num);
        ++m_Pos;
        return true;
    }

    // Reads qualifiers and one type, leaving the position at the declarator. Only the matrix order
    // is kept from the qualifiers; callers that need static, const, uniform or the parameter
    // direction must look at those words before calling. An array suffix belongs to the declarator
    // and is read by ArraySuffix.
    bool ParseType(Type& t)
    {
        bool rowMajor = false, colMajor = false;
        for (;;)
        {
            if (IsWord("row_major"))
                rowMajor = true;
            else if (IsWord("column_major"))
                colMajor = true;
            else if (!(IsWord("const") || IsWord("uniform") || IsWord("static") || IsWord("extern") ||
                       IsWord("in") || IsWord("out") || IsWord("inout") || IsWord("inline")))
                break;
            ++m_Pos;
        }
        if (Cur().k != Token::Ident)
            return Fail("type expected before " + Shown());
        std::string name = Cur().text;
        size_t used = 0;
        if (name == "vector" || name == "matrix")
        {
            ++m_Pos;
            // Defaults for the bare words: vector alone means float with 4 components, matrix
            // alone means float4x4.
            Base b = Base::Float;
            uint32_t r = 4, c = 4;
            if (Accept("<"))
            {
                std::string bn;
                if (!Ident(bn))
                    return false;
                if (!ScalarBase(bn, b))
                    return Fail("'" + bn + "' is not a scalar type");
                if (!Expect(","))
                    return false;
                if (!ParseInt(r))
                    return false;
                // Only matrix has a third argument: vector<float, 3> goes straight to the closing
                // bracket, matrix<float, 3, 4> reads 3 rows and then 4 columns.
                if (name == "matrix" && (!Expect(",") || !ParseInt(c)))
                    return false;
                if (!Expect(">"))
                    return false;
            }
            if (name == "vector")
            {
                if (r < 1 || r > 4)
                    return Fail("vectors have 1 to 4 components");
                t = Type::Vector(b, int(r));
            }
            else
            {
                if (r < 1 || r > 4 || c < 1 || c > 4)
                    return Fail("matrices have 1 to 4 rows and columns");
                t = Type::Matrix(b, int(r), int(c));
            }
        }
        else if (BuiltinType(name, t, used))
        {
            // BuiltinType knows the double names, so they arrive here and get this clear message
            // rather than "unknown type".
            if (name.compare(0, 6, "double") == 0)
                return Fail("type '" + name + "' is not available in these shader models");
            ++m_Pos;
        }
        else if (FindStruct(name) >= 0)
        {
            // Starts from a fresh Type, so nothing the caller left in t survives.
            t = Type();
            t.kind = Kind::Struct;
            t.structId = FindStruct(name);
            ++m_Pos;
        }
        else if (name == "texture" || name == "sampler_state" || name == "Texture2D" || name == "SamplerState")
            return Fail("'" + name + "' objects are not supported; use sampler, sampler2D, sampler3D or samplerCUBE");
        else
            return Fail("unknown type '" + name + "'");
        // Matrix order means nothing for other kinds, where the words are accepted and ignored.
        // column_major wins if both are given.
        if (t.kind == Kind::Matrix)
            t.rowMajor = rowMajor && !colMajor;
        return true;
    }

    // Whole-number expressions known when parsing (array sizes): numbers, + - * / %, ().
    bool ConstantInt(long& v, int depth)
    {
        // Each pair of parentheses raises depth by one, which bounds the recursion.
        if (depth > 64)
            return Fail("expression nested too deeply");
        if (!ConstantTerm(v, depth))
            return false;
        while (Is("+") || Is("-"))
        {
            bool add = Is("+");
            ++m_Pos;
            // Applied at once to the running value, so the operators group from the left: 10 - 4 -
            // 3 is 6 - 3 = 3.
            long r;
            if (!ConstantTerm(r, depth))
                return false;
            v = add ? v + r : v - r;
            if (v > (1L << 30) || v < -(1L << 30))
                return Fail("array size out of range");
        }
        return true;
    }
    bool ConstantTerm(long& v, int depth)
    {
        if (!ConstantFactor(v, depth))
            return false;
        while (Is("*") || Is("/") || Is("%"))
        {
            std::string op = Cur().text;
            ++m_Pos;
            long r;
            if (!ConstantFactor(r, depth))
                return false;
            // Tested before the division because dividing an integer by zero, also with %, is
            // undefined in C++.
            if (op != "*" && r == 0)
                return Fail("division by zero in a constant");
            v = op == "*" ? v * r : op == "/" ? v / r : v % r;
            if (v > (1L << 30) || v < -(1L << 30))
                return Fail("array size out of range");
        }
        return true;
    }
    bool ConstantFactor(long& v, int depth)
    {
        if (Accept("("))
            return ConstantInt(v, depth + 1) && Expect(")");
        if (Accept("-"))
        {
            if (!ConstantFactor(v, depth + 1))
                return false;
            v = -v;
            return true;
        }
        // The size is tested on the double first, since a literal may be larger than long can
        // hold.
        if (Cur().k != Token::Int || Cur().num > double(1 << 30))
            return Fail("array size must be a whole number known when compiling");
        v = long(Cur().num);
        ++m_Pos;
        return true;
    }

    // Does nothing and succeeds if no bracket follows, so callers can run it after each name. The
    // length goes into t, which is why each declarator needs its own copy of the type.
    bool ArraySuffix(Type& t)
    {
        if (!Accept("["))
            return true;
        long value = 0;
        // Taken before the size is read: by the time the range is tested the position is past the
        // closing bracket, perhaps on a later line. For that reason the range error below goes to
        // Error with this place and not through Fail.
        Loc at = Cur().loc;
        if (!ConstantInt(value, 0) || !Expect("]"))
            return false;
        // Negative and huge values become 0 ahead of the unsigned conversion, so one test rejects
        // them all: [2 * 3] gives 6, while [1 - 2] gives 0 and fails.
        uint32_t n = value < 0 || value > 1 << 20 ? 0 : uint32_t(value);
        if (n == 0 || n > 4096)
        {
            m_D.Error(at, "array size must be 1 to 4096");
            return false;
        }
        if (Is("["))
            return Fail("arrays of arrays are not supported");
        if (t.IsArray())
            return Fail("arrays of arrays are not supported");
        t.arrayLen = n;
        return true;
    }

    // ": SEMANTIC", ": register(c4)", "<annotations>" after a declarator.
    bool Decorations(VarDecl& d)
    {
        // Semantics and registers may follow each other, as in ": TEXCOORD0 : register(s1)". A
        // repeated one replaces the earlier.
        while (Accept(":"))
        {
            if (IsWord("register"))
            {
                ++m_Pos;
                if (!Expect("("))
                    return false;
                std::string r;
                if (!Ident(r))
                    return false;
                // Lowered so that C4 and c4 mean the same. An identifier token has at least one
                // character, so r[0] exists.
                char set = char(std::tolower(uint8_t(r[0])));
                if (r.size() < 2 || !std::strchr("csbi", set) ||
                    r.find_first_not_of("0123456789", 1) != std::string::npos || r.size() > 5)
                    return Fail("bad register '" + r + "'");
                d.reg.set = set;
                d.reg.index = uint32_t(std::strtoul(r.c_str() + 1, nullptr, 10));
                if (!Expect(")"))
                    return false;
                continue;
            }
            if (!Ident(d.semantic))
                return false;
        }
        return true;
    }

    // Reads one declaration at file level. Functions and variables look alike up to the name, so
    // type and name are read first and the next token decides.
    bool TopLevel()
    {
        if (Accept(";"))
            return true;
        if (IsWord("struct"))
        {
            if (!StructDefinition())
                return false;
            // Tested apart from the semicolon so that "struct A { ... } a;" gets an explanation
            // instead of a bare "';' expected".
            if (Cur().k == Token::Ident)
                return Fail("declare variables of a struct apart from its definition");
            return Expect(";");
        }
        if (IsWord("typedef"))
            return Fail("typedef is not supported");
        if (IsWord("technique") || IsWord("technique10") || IsWord("pass"))
            return Fail("effect techniques are not supported by the shader compiler");
        // Qualifiers, type and a name; then a function or global variables.
        VarDecl proto;
        proto.loc = Cur().loc;
        // Looks ahead without moving, since ParseType will skip these words itself but does not
        // report them. The End token is no identifier, so the loop stops there at the latest.
        for (size_t k = m_Pos; m_T[k].k == Token::Ident; ++k)
        {
            const std::string& q = m_T[k].text;
            if (q == "uniform")
                proto.isUniform = true;
            else if (q == "static")
                proto.isStatic = true;
            else if (q == "const")
                proto.isConst = true;
            else if (q == "extern")
                proto.isExtern = true;
            else if (!(q == "row_major" || q == "column_major" || q == "inline" || q == "shared" ||
                       q == "volatile"))
                break;
        }
        // ParseType does not know these two words and would take them for a type name, so leading
        // ones are skipped first.
        while (IsWord("shared") || IsWord("volatile"))
            ++m_Pos;
        if (!ParseType(proto.type))
            return false;
        std::string name;
        Loc nameLoc = Cur().loc;
        if (!Ident(name))
            return false;
        // The parenthesis is left for FunctionDefinition to consume. Only the return type, name
        // and place go along; the storage qualifiers are not passed.
        if (Is("("))
            return FunctionDefinition(proto.type, name, nameLoc);
        for (;;)
        {
            VarDecl d;
            d.loc = nameLoc;
            // Copied from the shared type each time, so a suffix stays with its own name: in
            // "float a[2], b;" only a becomes an array.
            d.type = proto.type;
            d.name = name;
            d.isUniform = proto.isUniform;
            d.isStatic = proto.isStatic;
            d.isConst = proto.isConst;
            d.isExtern = proto.isExtern;
            if (!ArraySuffix(d.type) || !Decorations(d))
                return false;
            // Tested after the decorations, where an annotation would stand; otherwise the user
            // would see only a missing semicolon.
            if (Is("<"))
                return Fail("annotations are not supported");
            if (Accept("="))
            {
                if (IsWord("sampler_state"))
                    return Fail("sampler_state blocks are not supported; bind samplers with register(sN)");
                if (!Initializer(d.init))
                    return false;
            }
            // Stored before the closing semicolon has been seen, so a later failure in the same
            // statement leaves this variable in Program.
            m_P.globals.push_back(std::move(d));
            if (!Accept(","))
                break;
            nameLoc = Cur().loc;
            if (!Ident(name))
                return false;
        }
        return Expect(";");
    }

    // Expects the position on the word struct. The definition is collected in a local and added at
    // the end, so a struct cannot name itself as a member type: FindStruct does not find it yet.
    bool StructDefinition()
    {
        ++m_Pos; // struct
        StructDef s;
        if (!Ident(s.name))
            return false;
        if (FindStruct(s.name) >= 0)
            return Fail("struct '" + s.name + "' is defined twice");
        if (!Expect("{"))
            return false;
        while (!Accept("}"))
        {
            if (AtEnd())
                return Fail("'}' expected at the end of the text");
            // Interpolation modifiers are skipped and not recorded in the member.
            for (;;)
            {
                if (IsWord("linear") || IsWord("centroid") || IsWord("nointerpolation") || IsWord("noperspective"))
                {
                    ++m_Pos;
                    continue;
                }
                break;
            }
            Type t;
            if (!ParseType(t))
                return false;
            if (t.kind == Kind::Void)
                return Fail("a struct member cannot be void");
            for (;;)
            {
                VarDecl m;
                m.loc = Cur().loc;
                m.type = t;
                if (!Ident(m.name) || !ArraySuffix(m.type) || !Decorations(m))
                    return false;
                // A linear search is enough here and keeps the members in their declared order.
                for (const VarDecl& o : s.members)
                    if (o.name == m.name)
                        return Fail("member '" + m.name + "' is declared twice");
                s.members.push_back(std::move(m));
                if (!Accept(","))
                    break;
            }
            if (!Expect(";"))
                return false;
        }
        if (s.members.empty())
            return Fail("struct '" + s.name + "' has no members");
        m_P.structs.push_back(std::move(s));
        return true;
    }

    // Expects the position on the opening parenthesis. Prototypes and full definitions both end up
    // in m_P.functions; repeated names or signatures are not compared here.
    bool FunctionDefinition(const Type& ret, const std::string& name, Loc loc)
    {
        Function f;
        f.loc = loc;
        f.ret = ret;
        f.name = name;
        if (ret.IsArray())
            return Fail("a function cannot return an array");
        ++m_Pos; // (
        // Only "void" directly followed by ")" is an empty parameter list. With a name after it,
        // void goes on to the parameter loop and is refused there.
        if (!(IsWord("void") && Ahead(1).k == Token::Punct && Ahead(1).text == ")"))
        {
            if (!Is(")"))
                for (;;)
                {
                    VarDecl p;
                    p.loc = Cur().loc;
                    bool sawIn = false, sawOut = false, sawUniform = false;
                    for (;;)
                    {
                        if (IsWord("in"))
                            sawIn = true;
                        else if (IsWord("out"))
                            sawOut = true;
                        else if (IsWord("inout"))
                            sawIn = sawOut = true;
                        else if (IsWord("uniform"))
                            sawUniform = true;
                        else if (!(IsWord("const") || IsWord("linear") || IsWord("centroid") ||
                                   IsWord("nointerpolation")))
                            break;
                        ++m_Pos;
                    }
                    // A parameter without a direction is an input: none gives in only, "out" gives
                    // out only, "inout" or both words give both.
                    p.in = sawIn || !sawOut;
                    p.out = sawOut;
                    p.isUniform = sawUniform;
                    if (!ParseType(p.type))
                        return false;
                    if (p.type.kind == Kind::Void)
                        return Fail("a parameter cannot be void");
                    // Moved from the qualifiers to the name, so later messages about the parameter
                    // point at the name itself.
                    p.loc = Cur().loc;
                    if (!Ident(p.name) || !ArraySuffix(p.type) || !Decorations(p))
                        return false;
                    if (Accept("="))
                    {
                        // Calls Assignment and not Expression, since a comma here separates
                        // parameters. Brace lists are not accepted as defaults.
                        if (!Assignment(p.init))
                            return false;
                    }
                    f.params.push_back(std::move(p));
                    if (!Accept(","))
                        break;
                }
        }
        else
            ++m_Pos;
        if (!Expect(")"))
            return false;
        if (Accept(":"))
        {
            if (!Ident(f.semantic))
                return false;
        }
        if (Accept(";"))
        {
            // A prototype is stored with no body set, so users of the list must test body before
            // following it.
            m_P.functions.push_back(std::move(f));
            return true;
        }
        if (!Is("{"))
            return Fail("'{' expected before " + Shown());
        if (!Block(f.body))
            return false;
        m_P.functions.push_back(std::move(f));
        return true;
    }

    // Checks the brace itself, so it can be called on any token. Statements are added in source
    // order.
    bool Block(StmtP& out)
    {
        out = std::make_unique<Stmt>();
        out->k = Stmt::Block;
        out->loc = Cur().loc;
        if (!Expect("{"))
            return false;
        while (!Accept("}"))
        {
            // Without this test the missing brace would surface as a failed expression at the end
            // of the text.
            if (AtEnd())
                return Fail("'}' expected at the end of the text");
            StmtP s;
            if (!Statement(s))
                return false;
            out->body.push_back(std::move(s));
        }
        return true;
    }

    // A declaration statement starts with a qualifier or a type followed by a name.
    bool AtDeclaration() const
    {
        // Separates "float3 v = ..." from an expression such as "float3(1, 2, 3) * x;", which
        // begins with a type too. The test only looks ahead and moves nothing.
        const Token& t = Cur();
        if (t.k != Token::Ident)
            return false;
        if (t.text == "const" || t.text == "static" || t.text == "uniform" || t.text == "row_major" ||
            t.text == "column_major")
            return true;
        if (!AtType())
            return false;
        // These two may carry arguments in angle brackets before the name, so "<" counts as well.
        if (t.text == "vector" || t.text == "matrix")
            return Ahead(1).k == Token::Ident || (Ahead(1).k == Token::Punct && Ahead(1).text == "<");
        return Ahead(1).k == Token::Ident;
    }

    // One Stmt holds all variables of the statement, in order. It consumes the semicolon, which
    // the for loop relies on when it uses this for its first part.
    bool Declaration(StmtP& out)
    {
        out = std::make_unique<Stmt>();
        out->k = Stmt::Decl;
        out->loc = Cur().loc;
        bool isStatic = false, isConst = false;
        // Looks ahead only; ParseType consumes the qualifiers afterwards.
        for (size_t k = m_Pos; m_T[k].k == Token::Ident; ++k)
        {
            if (m_T[k].text == "static")
                isStatic = true;
            else if (m_T[k].text == "const")
                isConst = true;
            else if (m_T[k].text == "uniform")
                return Fail("local variables cannot be uniform");
            else
                break;
        }
        Type t;
        if (!ParseType(t))
            return false;
        if (t.kind == Kind::Void)
            return Fail("a variable cannot be void");
        for (;;)
        {
            VarDecl d;
            d.loc = Cur().loc;
            d.type = t;
            d.isStatic = isStatic;
            d.isConst = isConst;
            if (!Ident(d.name) || !ArraySuffix(d.type))
                return false;
            // Caught here because ArraySuffix is not followed by Decorations for locals; the colon
            // would otherwise give a vaguer message.
            if (Is(":"))
                return Fail("local variables take no semantic or register");
            if (Accept("="))
                if (!Initializer(d.init))
                    return false;
            out->decls.push_back(std::move(d));
            if (!Accept(","))
                break;
        }
        return Expect(";");
    }

    // Calls itself for each element, so "{{1, 2}, {3, 4}}" becomes an InitList of two InitLists.
    // Whether the element count fits the type is not tested here.
    bool Initializer(ExprP& out)
    {
        if (!Is("{"))
            return Assignment(out);
        out = std::make_unique<Expr>();
        out->k = Expr::InitList;
        out->loc = Cur().loc;
        ++m_Pos;
        while (!Accept("}"))
        {
            ExprP e;
            if (!Initializer(e))
                return false;
            out->args.push_back(std::move(e));
            // A comma before the closing brace is allowed: after it, the loop condition meets the
            // brace and ends. "{}" gives a list with no elements.
            if (Accept("}"))
                break;
            if (!Expect(","))
                return false;
        }
        return true;
    }

    bool Statement(StmtP& out)
    {
        // m_Depth is shared with Assignment and Unary, so nested statements and the expressions
        // inside them draw on one limit of 200, which bounds the native stack. The early return
        // leaves the counter raised, which does no harm as a failure ends the parse.
        if (++m_Depth > 200)
            return Fail("statements nested too deeply");
        bool ok = StatementInner(out);
        --m_Depth;
        return ok;
    }

    bool StatementInner(StmtP& out)
    {
        std::string attribute;
        // Several attributes may stand in a row; each is checked and the last name is the one
        // kept.
        while (Is("["))
        {
            ++m_Pos;
            if (!Ident(attribute))
                return false;
            if (attribute != "unroll" && attribute != "loop" && attribute != "branch" && attribute != "flatten" &&
                attribute != "fastopt" && attribute != "forcecase" && attribute != "call")
                return Fail("unknown attribute '" + attribute + "'");
            if (Accept("("))
            {
                // The count, as in [unroll(8)], must be a valid number but is not stored.
                uint32_t n;
                if (!ParseInt(n) || !Expect(")"))
                    return false;
            }
            if (!Expect("]"))
                return false;
        }
        Loc loc = Cur().loc;
        if (Is("{"))
            return Block(out);
        if (AtDeclaration())
            return Declaration(out);
        out = std::make_unique<Stmt>();
        out->loc = loc;
        out->attribute = attribute;
        if (Accept(";"))
        {
            out->k = Stmt::Empty;
            return true;
        }
        if (IsWord("if"))
        {
            ++m_Pos;
            out->k = Stmt::If;
            if (!Expect("(") || !Expression(out->expr) || !Expect(")") || !Statement(out->then))
                return false;
            // The inner Statement call has already taken any else it could, so an else belongs to
            // the nearest if: in "if (a) if (b) x; else y;" it goes with b.
            if (IsWord("else"))
            {
                ++m_Pos;
                if (!Statement(out->els))
                    return false;
            }
            return true;
        }
        if (IsWord("for"))
        {
            ++m_Pos;
            out->k = Stmt::For;
            if (!Expect("("))
                return false;
            // Each of the three parts may be missing and then stays unset, so for (;;) yields a
            // For with no init, expr or step. The loop body goes into then, as it does for while
            // and do.
            if (!Accept(";"))
            {
                if (AtDeclaration())
                {
                    if (!Declaration(out->init))
                        return false;
                }
                else
                {
                    // An expression as first part is wrapped in an ExprS statement, so init has
                    // the same type as when it is a declaration.
                    out->init = std::make_unique<Stmt>();
                    out->init->k = Stmt::ExprS;
                    out->init->loc = Cur().loc;
                    if (!Expression(out->init->expr) || !Expect(";"))
                        return false;
                }
            }
            if (!Is(";") && !Expression(out->expr))
                return false;
            if (!Expect(";"))
                return false;
            if (!Is(")") && !Expression(out->step))
                return false;
            return Expect(")") && Statement(out->then);
        }
        if (IsWord("while"))
        {
            ++m_Pos;
            out->k = Stmt::While;
            return Expect("(") && Expression(out->expr) && Expect(")") && Statement(out->then);
        }
        if (IsWord("do"))
        {
            ++m_Pos;
            out->k = Stmt::Do;
            if (!Statement(out->then))
                return false;
            if (!IsWord("while"))
                return Fail("'while' expected before " + Shown());
            ++m_Pos;
            return Expect("(") && Expression(out->expr) && Expect(")") && Expect(";");
        }
        if (IsWord("break") || IsWord("continue") || IsWord("discard"))
        {
            // The word must be examined before the position moves on. Whether break or continue
            // stands inside a loop is not tested here.
            out->k = IsWord("break") ? Stmt::Break : IsWord("continue") ? Stmt::Continue : Stmt::Discard;
            ++m_Pos;
            return Expect(";");
        }
        if (IsWord("return"))
        {
            ++m_Pos;
            out->k = Stmt::Return;
            // A plain return leaves expr unset; matching it against the function's return type is
            // not done here.
            if (Accept(";"))
                return true;
            return Expression(out->expr) && Expect(";");
        }
        if (IsWord("switch") || IsWord("goto"))
            return Fail("'" + Cur().text + "' is not supported");
        if (IsWord("else"))
            return Fail("'else' without 'if'");
        out->k = Stmt::ExprS;
        return Expression(out->expr) && Expect(";");
    }

    ExprP Make(Expr::K k, Loc loc, std::string text = {})
    {
        auto e = std::make_unique<Expr>();
        e->k = k;
        e->loc = loc;
        e->text = std::move(text);
        return e;
    }

    // The comma operator, grouped from the left: "a, b, c" becomes Comma(Comma(a, b), c). Where
    // commas separate items, as in arguments and initializers, callers must use Assignment
    // instead.
    bool Expression(ExprP& out)
    {
        if (!Assignment(out))
            return false;
        while (Is(","))
        {
            Loc loc = Cur().loc;
            ++m_Pos;
            ExprP rhs;
            if (!Assignment(rhs))
                return false;
            ExprP c = Make(Expr::Comma, loc);
            c->args.push_back(std::move(out));
            c->args.push_back(std::move(rhs));
            out = std::move(c);
        }
        return true;
    }

    bool Assignment(ExprP& out)
    {
        // Parentheses go through both Assignment and Unary, costing two levels each. In a global
        // initializer 99 nested pairs reach exactly 200, and the hundredth is refused.
        if (++m_Depth > 200)
            return Fail("expression nested too deeply");
        bool ok = AssignmentInner(out);
        --m_Depth;
        return ok;
    }

    // Reads the left side as an ordinary conditional and then looks for an operator. The right
    // side calls Assignment again, so "a = b = c" groups as a = (b = c). Whether the left side can
    // be assigned to is not tested here.
    bool AssignmentInner(ExprP& out)
    {
        if (!Conditional(out))
            return false;
        static const char* const kOps[] = {"=", "+=", "-=", "*=", "/=", "%=", "<<=", ">>=", "&=", "|=", "^="};
        for (const char* op : kOps)
            if (Is(op))
            {
                Loc loc = Cur().loc;
                ++m_Pos;
                ExprP rhs;
                if (!Assignment(rhs))
                    return false;
                // One node kind covers plain and compound assignment; the text, such as "+=",
                // tells them apart.
                ExprP a = Make(Expr::Assign, loc, op);
                a->args.push_back(std::move(out));
                a->args.push_back(std::move(rhs));
                out = std::move(a);
                return true;
            }
        return true;
    }

    bool Conditional(ExprP& out)
    {
        if (!Binary(out, 0))
            return false;
        if (!Is("?"))
            return true;
        Loc loc = Cur().loc;
        ++m_Pos;
        ExprP a, b;
        // Both arms accept a full assignment, and the last one can hold another conditional, so "a
        // ? b : c ? d : e" groups as a ? b : (c ? d : e).
        if (!Assignment(a) || !Expect(":") || !Assignment(b))
            return false;
        ExprP c = Make(Expr::Cond, loc);
        c->args.push_back(std::move(out));
        c->args.push_back(std::move(a));
        c->args.push_back(std::move(b));
        out = std::move(c);
        return true;
    }

    // Higher numbers bind tighter. -1 marks a token that is no binary operator, such as ")" or
    // "=", and ends the loop in Binary.
    static int Precedence(const std::string& op)
    {
        static const struct
        {
            const char* op;
            int prec;
        } kTable[] = {{"||", 1}, {"&&", 2}, {"|", 3},  {"^", 4},  {"&", 5},  {"==", 6}, {"!=", 6},
                      {"<", 7},  {">", 7},  {"<=", 7}, {">=", 7}, {"<<", 8}, {">>", 8}, {"+", 9},
                      {"-", 9},  {"*", 10}, {"/", 10}, {"%", 10}};
        for (const auto& e : kTable)
            if (op == e.op)
                return e.prec;
        return -1;
    }

    // Precedence climbing: reads an operand, then takes operators as long as their level is at
    // least minPrec. A call with 0 therefore takes every binary operator.
    bool Binary(ExprP& out, int minPrec)
    {
        if (!Unary(out))
            return false;
        for (;;)
        {
            if (Cur().k != Token::Punct)
                return true;
            int prec = Precedence(Cur().text);
            if (prec < 0 || prec <= minPrec - 1 || prec < minPrec)
                return true;
            std::string op = Cur().text;
            Loc loc = Cur().loc;
            ++m_Pos;
            ExprP rhs;
            // One level higher makes equal operators group from the left: in a - b - c the right
            // side stops at the second minus, as 9 < 10, giving (a - b) - c. In a + b * c the
            // level 10 of * is enough, so the right side becomes b * c.
            if (!Binary(rhs, prec + 1))
                return false;
            ExprP b = Make(Expr::Binary, loc, op);
            b->args.push_back(std::move(out));
            b->args.push_back(std::move(rhs));
            out = std::move(b);
        }
    }

    bool Unary(ExprP& out)
    {
        if (++m_Depth > 200)
            return Fail("expression nested too deeply");
        bool ok = UnaryInner(out);
        --m_Depth;
        return ok;
    }

    bool UnaryInner(ExprP& out)
    {
        Loc loc = Cur().loc;
        if (Is("-") || Is("+") || Is("!") || Is("~") || Is("++") || Is("--"))
        {
            std::string op = Cur().text;
            ++m_Pos;
            ExprP arg;
            // Takes only the next unary operand, so -a * b is (-a) * b. Postfix parts bind
            // tighter: -a.x negates a.x. A negative number is thus a Unary node around a positive
            // literal.
            if (!Unary(arg))
                return false;
            out = Make(Expr::Unary, loc, op);
            out->args.push_back(std::move(arg));
            return true;
        }
        // A cast: '(' type ')' followed by an operand.
        if (Is("(") && AtType(1) && !(Ahead(1).text == "struct"))
        {
            // Saved for the case where the type begins an expression: in "(float3(1, 2, 3) * x)"
            // ParseType succeeds on float3, but "(" follows where ")" would end a cast.
            size_t save = m_Pos;
            ++m_Pos;
            Type t;
            if (ParseType(t) && ArraySuffix(t) && Accept(")"))
            {
                ExprP arg;
                // Like the sign operators, a cast covers one unary operand: "(int)a * b" converts
                // a only.
                if (!Unary(arg))
                    return false;
                out = Make(Expr::Cast, loc);
                out->type = t;
                out->args.push_back(std::move(arg));
                return true;
            }
            // ParseType and ArraySuffix report errors themselves, so a recorded error ends the
            // parse here. Stepping back is meant for the case where both succeeded and only the
            // ")" was absent.
            if (m_D.Failed())
                return false;
            m_Pos = save;
        }
        return Postfix(out);
    }

    // Wraps the operand again for each suffix, so the last one is outermost: "a.b[1]++" becomes
    // Postfix(Index(Member(a, b), 1)).
    bool Postfix(ExprP& out)
    {
        if (!Primary(out))
            return false;
        for (;;)
        {
            Loc loc = Cur().loc;
            if (Accept("."))
            {
                std::string name;
                if (!Ident(name))
                    return false;
                // Struct members and vector components such as .xyz give the same node; telling
                // them apart needs the type of the operand, which is not known at this stage.
                ExprP m = Make(Expr::Member, loc, name);
                m->args.push_back(std::move(out));
                out = std::move(m);
            }
            else if (Accept("["))
            {
                ExprP idx;
                if (!Expression(idx) || !Expect("]"))
                    return false;
                ExprP m = Make(Expr::Index, loc);
                m->args.push_back(std::move(out));
                m->args.push_back(std::move(idx));
                out = std::move(m);
            }
            else if (Is("++") || Is("--"))
            {
                // The operator text is copied into the node before the position moves to the next
                // token.
                ExprP m = Make(Expr::Postfix, loc, Cur().text);
                ++m_Pos;
                m->args.push_back(std::move(out));
                out = std::move(m);
            }
            else
                return true;
        }
    }

    // Expects the position on "(" and appends to call.args. A comma must be followed by another
    // argument, unlike in an initializer list.
    bool Arguments(Expr& call)
    {
        ++m_Pos; // (
        if (Accept(")"))
            return true;
        for (;;)
        {
            ExprP a;
            if (!Assignment(a))
                return false;
            call.args.push_back(std::move(a));
            if (Accept(")"))
                return true;
            if (!Expect(","))
                return false;
        }
    }

    bool Primary(ExprP& out)
    {
        // The reference stays on this token when m_Pos moves, so t can still be read after a step
        // forward.
        const Token& t = Cur();
        Loc loc = t.loc;
        if (t.k == Token::Int || t.k == Token::Float)
        {
            out = Make(t.k == Token::Int ? Expr::IntLit : Expr::FloatLit, loc, t.text);
            out->num = t.num;
            ++m_Pos;
            return true;
        }
        // Parentheses leave no node of their own; the grouping shows only in the shape of the
        // tree.
        if (Accept("("))
            return Expression(out) && Expect(")");
        if (t.k != Token::Ident)
            return Fail("expression expected before " + Shown());
        if (t.text == "true" || t.text == "false")
        {
            out = Make(Expr::BoolLit, loc, t.text);
            out->num = t.text == "true" ? 1 : 0;
            ++m_Pos;
            return true;
        }
        Type type;
        size_t used;
        // Only a test: the position has not moved, and ParseType reads the type again, including
        // the angle brackets of vector and matrix. Struct names are not covered, so S(...) becomes
        // a Call.
        bool isType = BuiltinType(t.text, type, used) || t.text == "vector" || t.text == "matrix";
        if (isType && t.text != "void")
        {
            if (!ParseType(type))
                return false;
            if (!Is("("))
                return Fail("'(' expected after the type name '" + TypeName(type, m_P) + "'");
            out = Make(Expr::Construct, loc);
            out->type = type;
            return Arguments(*out);
        }
        // Names are not resolved here, so an undeclared variable or function passes the parser
        // without a message.
        std::string name = t.text;
        ++m_Pos;
        if (Is("("))
        {
            out = Make(Expr::Call, loc, name);
            return Arguments(*out);
        }
        out = Make(Expr::Name, loc, name);
        return true;
    }

    std::vector<Token>& m_T;
    Diagnostics& m_D;
    Program& m_P;
    // Index of the current token; the cast test in UnaryInner is the one place that moves it back.
    size_t m_Pos = 0;
    // Current nesting of statements, assignments and unary operands together, raised on entry and
    // lowered on return.
    int m_Depth = 0;
};

} // namespace

// Builds the name shown in messages, such as float3x4, sampler2D or float4[8]. It follows the
// stored base, so a half3 is shown as float3 and a uint as int.
std::string TypeName(const Type& t, const Program& p)
{
    std::string s;
    const char* base = t.base == Base::Float ? "float" : t.base == Base::Int ? "int" : "bool";
    switch (t.kind)
    {
    case Kind::Void:
        s = "void";
        break;
    case Kind::Scalar:
        s = base;
        break;
    case Kind::Vector:
        // One digit is enough because ParseType limits sizes to 1 to 4.
        s = std::string(base) + char('0' + t.cols);
        break;
    case Kind::Matrix:
        s = std::string(base) + char('0' + t.rows) + "x" + char('0' + t.cols);
        break;
    case Kind::Struct:
        // An index outside the list falls back to the word "struct", so a message can still be
        // built for an incomplete type.
        s = t.structId >= 0 && size_t(t.structId) < p.structs.size() ? p.structs[size_t(t.structId)].name : "struct";
        break;
    case Kind::Sampler:
        s = t.sampler == SamplerKind::Tex1D   ? "sampler1D"
            : t.sampler == SamplerKind::Tex2D ? "sampler2D"
            : t.sampler == SamplerKind::Tex3D ? "sampler3D"
            : t.sampler == SamplerKind::Cube  ? "samplerCUBE"
                                              : "sampler";
        break;
    }
    if (t.IsArray())
        s += "[" + std::to_string(t.arrayLen) + "]";
    return s;
}

// Returns true only if the whole text was read without an error. Results are added to program as
// they are parsed, so after false it may hold a part of the declarations.
bool Parse(const std::vector<SourceLine>& lines, Diagnostics& diag, Program& program)
{
    // Lives to the end of this function and so outlasts the parser that refers to it; the tree
    // keeps copies of the texts it needs.
    std::vector<Token> tokens;
    if (!Lex(lines, diag, tokens))
        return false;
    Parser p(tokens, diag, program);
    return p.Run();
}

} // namespace Vesk::D3dx::Hlsl
