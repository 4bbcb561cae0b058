/*
 * Compiles a text expression over condition registers into a postfix node list and evaluates it on
 * a small value stack. Parse drives the compile: Tokenize cuts the text into tokens, Emit and
 * CompileToken turn each into a constant, register or operator node, Build links the nodes into a
 * tree by operator priority, and Flatten lists them operands first. Evaluate then walks that list
 * against a Conditions object that uses the same register cache. The nodes live inside the tokens
 * and point into the operator tables, which all expressions share.
 */
#include "AI/logic/AI_Expression.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Core/Log.h"

namespace Vesk::kavrel::ai::logic
{

namespace
{
// Each row holds the text, priority, callback, character code and whether the operator is binary.
// A higher priority binds tighter, so 5 (unary) is applied first and 0 (the question mark) last.
// The tables are writable because SetOperatorCallback fills in the callback.
Operator g_OneChar[] = {
    {"/", 4, nullptr, 0x2F, 1}, {"*", 4, nullptr, 0x2A, 1}, {"+", 3, nullptr, 0x2B, 1},
    {"-", 3, nullptr, 0x2D, 1}, {"<", 2, nullptr, 0x3C, 1}, {">", 2, nullptr, 0x3E, 1},
    {"?", 0, nullptr, 0x3F, 1}, {"!", 5, nullptr, 0x21, 0}, {"$", 5, nullptr, 0x24, 0},
    {"@", 5, nullptr, 0x40, 0},
};
// The code is the first character times 256 plus the second: '<' is 0x3C and '=' is 0x3D, so "<="
// is 0x3C3D. && and || share priority 1, so a || b && c groups as (a || b) && c.
Operator g_TwoChar[] = {
    {"<=", 2, nullptr, 0x3C3D, 1}, {">=", 2, nullptr, 0x3E3D, 1}, {"==", 2, nullptr, 0x3D3D, 1},
    {"!=", 2, nullptr, 0x213D, 1}, {"&&", 1, nullptr, 0x2626, 1}, {"||", 1, nullptr, 0x7C7C, 1},
};

bool IsOperatorChar(char c)
{
    // strchr also finds the terminating NUL, so without the first test the end marker used by
    // Tokenize would count as an operator character.
    return c != '\0' && std::strchr("<=>?!$&*+-/@|", c) != nullptr;
}
bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// A double as a float; finite values past the float range become infinities (a plain conversion
// of those is undefined).
float ToFloat(double v)
{
    if (v > double(FLT_MAX))
        return INFINITY;
    if (v < -double(FLT_MAX))
        return -INFINITY;
    // NaN fails both comparisons above and passes through here as NaN.
    return float(v);
}

bool IsNumber(const Value& v)
{
    return v.type == ValueType::T_FLOAT || v.type == ValueType::T_INT;
}
// Expects a value that passed IsNumber: any type other than float is read as an int. A double
// holds every 32-bit int and every float exactly, so mixed operands lose nothing here.
double AsDouble(const Value& v)
{
    return v.type == ValueType::T_FLOAT ? double(v.f) : double(v.i);
}

const char* TypeName(ValueType t)
{
    switch (t)
    {
    case ValueType::T_STRING:
        return "string";
    case ValueType::T_FLOAT:
        return "float";
    case ValueType::T_INT:
        return "int";
    default:
        return "bool";
    }
}

// The built-in meaning of an operator; false on a type mismatch.
bool Apply(const Operator& op, const Value& v1, const Value& v2, Value& out, const char* text)
{
    // Returns false so that a case can log and fail in one statement; Evaluate then gives up on
    // the whole expression. For a unary operator Evaluate passes the same value twice, so both
    // type names in the warning agree.
    auto mismatch = [&]()
    {
        LogWarning("WARNING: operator <%s> got %s and %s operands in expression <%s>", op.text,
                   TypeName(v1.type), TypeName(v2.type), text);
        return false;
    };
    switch (op.code)
    {
    case 0x21: // !
        if (v1.type != ValueType::T_BOOL)
            return mismatch();
        out = Value::Bool(v1.b == 0);
        return true;
    case 0x24: // $
    // Without a callback these two pass their operand through unchanged, whatever its type.
    case 0x40: // @
        out = v1;
        return true;
    case 0x2A:
    case 0x2B:
    case 0x2D:
    case 0x2F:
        if (!IsNumber(v1) || !IsNumber(v2))
            return mismatch();
        // One float operand makes the result a float: 7 / 2 with two ints gives 3, but 7 / 2.0
        // gives 3.5.
        if (v1.type == ValueType::T_FLOAT || v2.type == ValueType::T_FLOAT)
        {
            const double a = AsDouble(v1), b = AsDouble(v2);
            double r = op.code == 0x2A ? a * b : op.code == 0x2B ? a + b : op.code == 0x2D ? a - b : a / b;
            out = Value::Float(ToFloat(r));
            return true;
        }
        {
            // Wrapping arithmetic in 64 bits, then back to 32, so that no overflow is undefined.
            const int64_t a = v1.i, b = v2.i;
            int64_t r = 0;
            if (op.code == 0x2A)
                r = a * b;
            else if (op.code == 0x2B)
                r = a + b;
            else if (op.code == 0x2D)
                r = a - b;
            else if (b == 0)
            {
                // Integer division by zero would be undefined, so it is logged and yields 0, and
                // the evaluation goes on.
                LogWarning("WARNING: integer division by zero in expression <%s>", text);
                r = 0;
            }
            else
                r = a / b;
            // Going through unsigned types keeps the low 32 bits: 2147483647 + 1 is 2147483648 in
            // 64 bits and comes back as -2147483648.
            out = Value::Int(int32_t(uint32_t(uint64_t(r))));
            return true;
        }
    case 0x3C:
    case 0x3E:
    case 0x3C3D:
    case 0x3E3D:
    {
        if (!IsNumber(v1) || !IsNumber(v2))
            return mismatch();
        bool r;
        if (v1.type == ValueType::T_INT && v2.type == ValueType::T_INT)
            r = op.code == 0x3C     ? v1.i < v2.i
                : op.code == 0x3E   ? v1.i > v2.i
                : op.code == 0x3C3D ? v1.i <= v2.i
                                    : v1.i >= v2.i;
        else
        {
            const double a = AsDouble(v1), b = AsDouble(v2);
            r = op.code == 0x3C ? a < b : op.code == 0x3E ? a > b : op.code == 0x3C3D ? a <= b : a >= b;
        }
        out = Value::Bool(r);
        return true;
    }
    case 0x3D3D:
    case 0x213D:
    {
        // Stays false when the types differ, so int 3 == float 3.0 is false and != is true. Unlike
        // the ordering operators, a type mismatch is not an error here.
        bool eq = false;
        if (v1.type == v2.type)
        {
            switch (v1.type)
            {
            case ValueType::T_STRING:
                // strcmp must not be given null, so a null string compares as an empty one.
                eq = std::strcmp(v1.s != nullptr ? v1.s : "", v2.s != nullptr ? v2.s : "") == 0;
                break;
            case ValueType::T_FLOAT:
                eq = v1.f == v2.f;
                break;
            case ValueType::T_INT:
                eq = v1.i == v2.i;
                break;
            case ValueType::T_BOOL:
                eq = v1.b == v2.b;
                break;
            }
        }
        out = Value::Bool(op.code == 0x3D3D ? eq : !eq);
        return true;
    }
    case 0x2626:
    case 0x7C7C:
        // Both operands have been computed by now, so nothing is short-circuited: false && 3 fails
        // on the type of 3 although the left side already decides the result.
        if (v1.type != ValueType::T_BOOL || v2.type != ValueType::T_BOOL)
            return mismatch();
        out = Value::Bool(op.code == 0x2626 ? (v1.b && v2.b) : (v1.b || v2.b));
        return true;
    case 0x3F: // ?
        // There is no else part: the result is the right operand when the condition holds,
        // otherwise the zero value of that operand's type. With a = 3, a > 2 ? 5 gives 5; with a =
        // 1 it gives 0.
        if (v1.type != ValueType::T_BOOL)
            return mismatch();
        if (v1.b)
            out = v2;
        else
        {
            switch (v2.type)
            {
            case ValueType::T_STRING:
                out = Value::String("");
                break;
            case ValueType::T_FLOAT:
                out = Value::Float(0.0f);
                break;
            case ValueType::T_INT:
                out = Value::Int(0);
                break;
            case ValueType::T_BOOL:
                out = Value::Bool(false);
                break;
            }
        }
        return true;
    default:
        return mismatch();
    }
}
} // namespace

// Hands out the shared table itself, not a copy, so a change made through the pointer reaches
// every expression using those operators.
Operator* Expression::OneCharOperators(uint32_t& count)
{
    count = sizeof(g_OneChar) / sizeof(g_OneChar[0]);
    return g_OneChar;
}

Operator* Expression::TwoCharOperators(uint32_t& count)
{
    count = sizeof(g_TwoChar) / sizeof(g_TwoChar[0]);
    return g_TwoChar;
}

IExpression* IExpression::Create(ConditionsRegCache* cash)
{
    VESK_ASSERT_TEXT(cash != nullptr, "cash != NULL");
    if (cash == nullptr)
        return nullptr;
    IExpression* e = new Expression(cash);
    // The class's operator new is noexcept, so a failed allocation gives null here instead of
    // throwing, and the constructor is skipped.
    if (e == nullptr)
        LogWarning("WARNING: Out of logic memory for an expression");
    return e;
}

void* IExpression::operator new(size_t size) noexcept
{
    return lgc_new(size);
}

void IExpression::operator delete(void* ptr) noexcept
{
    lgc_delete(ptr);
}

// The format must take the expression text as %s and then the position as %d. The constant false
// result lets callers write return Fail(...). A message longer than the buffer is cut by snprintf.
bool Expression::Fail(const char* format, uint32_t pos)
{
    char buffer[1024];
    std::snprintf(buffer, sizeof(buffer), format, m_Text.c_str(), int(pos));
    m_Error = buffer;
    return false;
}

bool Expression::FailChar(const char* format, char c, uint32_t pos)
{
    char buffer[1024];
    // The cast to uint8_t stops sign extension: a signed char with the byte E9 would otherwise
    // print as FFFFFFE9.
    std::snprintf(buffer, sizeof(buffer), format, unsigned(uint8_t(c)), m_Text.c_str(), int(pos));
    m_Error = buffer;
    return false;
}

// Fills the token's node according to its kind and returns false with m_Error set when the text
// has no meaning. Running out of memory throws bad_alloc instead, which Parse catches.
bool Expression::CompileToken(Token& token)
{
    Node& node = token.m_Node;
    switch (token.kind)
    {
    case Token::K_FLOAT:
        node.m_Type = Node::T_CONSTANT;
        node.m_Constant = Value::Float(ToFloat(std::strtod(token.text.c_str(), nullptr)));
        return true;
    case Token::K_INT:
    {
        // Only digits reach here; a literal past the 32-bit range keeps the largest value
        // rather than wrapping to a negative one.
        node.m_Type = Node::T_CONSTANT;
        // strtoll saturates on longer digit runs, so the range test below catches those too:
        // 3000000000 becomes 2147483647.
        long long v = std::strtoll(token.text.c_str(), nullptr, 10);
        if (v > INT32_MAX)
        {
            LogWarning("WARNING: integer constant <%s> past the 32-bit range in expression <%s>",
                       token.text.c_str(), m_Text.c_str());
            v = INT32_MAX;
        }
        node.m_Constant = Value::Int(int32_t(v));
        return true;
    }
    case Token::K_STRING:
    {
        // Making room first means the push_back below has nothing left to allocate.
        m_Strings.reserve(m_Strings.size() + 1);
        // Each string is its own allocation. When m_Strings grows only the pointers move, so the
        // character pointers held by the constants stay valid until Release.
        LgcPtr<LgcString> text(lgc_create<LgcString>(token.text));
        if (!text)
            throw std::bad_alloc();
        node.m_Type = Node::T_CONSTANT;
        node.m_Constant = Value::String(text->c_str());
        m_Strings.push_back(std::move(text));
        return true;
    }
    case Token::K_OPERATOR:
    {
        const Operator* found = nullptr;
        if (token.text.size() == 1)
        {
            for (const Operator& op : g_OneChar)
                if (op.code == uint32_t(uint8_t(token.text[0])))
                {
                    found = &op;
                    break;
                }
        }
        else if (token.text.size() == 2)
        {
            // Matches the codes in g_TwoChar: "&&" gives 0x26 * 256 + 0x26 = 0x2626. A single & or
            // |, or a run of three or more operator characters, matches no table and is reported
            // below.
            const uint32_t code = uint32_t(uint8_t(token.text[0])) * 256 + uint8_t(token.text[1]);
            for (const Operator& op : g_TwoChar)
                if (op.code == code)
                {
                    found = &op;
                    break;
                }
        }
        if (found == nullptr)
        {
            m_Error = std::string("Can't identify operator <") + token.text.c_str() + ">";
            return false;
        }
        node.m_Type = Node::T_OPERATOR;
        node.m_Operator = found;
        return true;
    }
    case Token::K_NAME:
    {
        // The two literals are tested before the lists, so a register called true or false cannot
        // be reached from an expression.
        if (token.text == "true" || token.text == "false")
        {
            node.m_Type = Node::T_CONSTANT;
            node.m_Constant = Value::Bool(token.text == "true");
            return true;
        }
        ConditionsRegCache* c = m_ConditionsRegCash.Get();
        const char* name = token.text.c_str();
        struct List
        {
            RegCache& cache;
            ValueType type;
        };
        // Bools first, then floats, strings and ints; the first list holding the name wins.
        const List lists[] = {{c->GetBoolCache(), ValueType::T_BOOL},
                              {c->GetFloatCache(), ValueType::T_FLOAT},
                              {c->GetStringCache(), ValueType::T_STRING},
                              {c->GetIntCache(), ValueType::T_INT}};
        node.m_Type = Node::T_REGISTER;
        node.m_Constant.m_RegId = VESK_INVALID;
        for (const List& list : lists)
        {
            const uint32_t reg = list.cache.Find(name);
            if (reg != VESK_INVALID)
            {
                node.m_Constant.type = list.type;
                node.m_Constant.m_RegId = reg;
                node.m_Constant.m_Cash = &list.cache;
                break;
            }
        }
        if (node.m_Constant.m_RegId == VESK_INVALID)
        {
            // A name no list holds yet becomes a float register.
            RegCache& floats = c->GetFloatCache();
            node.m_Constant.type = ValueType::T_FLOAT;
            // This can add to the cache shared with other users, and Release does not undo it, so
            // the register remains even if the rest of the text fails to parse. A misspelt name
            // therefore compiles without an error.
            node.m_Constant.m_RegId = floats.GetCondReg(name);
            node.m_Constant.m_Cash = &floats;
        }
        // Applies to registers found in a list as well as to one just created.
        if (node.m_Constant.m_RegId >= MAX_REGISTERS)
        {
            m_Error = std::string("Register <") + name + "> past the register limit";
            return false;
        }
        return true;
    }
    case Token::K_GROUP:
        // A bracket group has no value of its own; Build steps into its inner tokens instead.
        node.m_Type = Node::T_EMPTY;
        return true;
    }
    return false;
}

// Makes a token from the half-open range start to end of m_Text. A token that fails to compile is
// freed on return and never reaches the list.
bool Expression::Emit(Token::Kind kind, uint32_t start, uint32_t end, TokenList& out)
{
    out.reserve(out.size() + 1);
    LgcPtr<Token> token(lgc_create<Token>());
    if (!token)
        throw std::bad_alloc();
    token->kind = kind;
    token->start = start;
    token->end = end;
    token->text.assign(m_Text.c_str() + start, end - start);
    if (!CompileToken(*token))
        return false;
    out.push_back(std::move(token));
    return true;
}

// A state machine over one range of the text, calling itself for each bracket pair. BEFORE expects
// an operand or a unary operator, AFTER expects a binary operator or the end, and the other states
// collect one token. Only token order is checked here; a text such as "a +" passes and is refused
// by Build.
bool Expression::Tokenize(uint32_t begin, uint32_t end, uint32_t depth, TokenList& out)
{
    enum State
    {
        BEFORE,
        AFTER,
        OPERATOR,
        INTEGER,
        FLOAT,
        NAME,
        STRING
    };
    const char* t = m_Text.c_str();
    State state = BEFORE;
    uint32_t start = begin;
    for (uint32_t pos = begin;; ++pos)
    {
        // The end of the range reads as NUL, which flushes a pending token.
        const char c = pos < end ? t[pos] : '\0';
        switch (state)
        {
        case BEFORE:
            if (IsBlank(c))
                break;
            if (c == '\'')
            {
                state = STRING;
                start = pos + 1;
                break;
            }
            if (c == '(')
            {
                int depthCount = 0;
                bool quoted = false;
                uint32_t close = VESK_INVALID;
                // Finds the matching bracket, ignoring brackets inside quotes, so the group in (a
                // == ')') ends at the last character. An unclosed quote hides the closing bracket
                // and is reported as a missing one.
                for (uint32_t q = pos; q < end; ++q)
                {
                    if (t[q] == '\'')
                        quoted = !quoted;
                    else if (!quoted && t[q] == '(')
                        ++depthCount;
                    else if (!quoted && t[q] == ')' && --depthCount == 0)
                    {
                        close = q;
                        break;
                    }
                }
                if (close == VESK_INVALID)
                    return Fail("Can't identify close bracket: expression: %s pos: %d", pos);
                // Limits the recursion below, so a long run of opening brackets cannot exhaust the
                // call stack.
                if (depth + 1 >= MAX_DEPTH)
                    return Fail("Brackets nested too deeply: expression: %s pos: %d", pos);
                out.reserve(out.size() + 1);
                LgcPtr<Token> group(lgc_create<Token>());
                if (!group)
                    throw std::bad_alloc();
                group->kind = Token::K_GROUP;
                group->start = pos;
                group->end = close + 1;
                if (!Tokenize(pos + 1, close, depth + 1, group->inner))
                    return false;
                // The result can be ignored because a group token always compiles.
                CompileToken(*group);
                out.push_back(std::move(group));
                // The loop's increment then steps past the closing bracket.
                pos = close;
                state = AFTER;
                break;
            }
            if (c == ')')
                return Fail("Invalid close bracket: expression: %s pos: %d", pos);
            // A leading 0 starts a float, so "0" compiles to 0.0 while "10" compiles to an int.
            if (c == '.' || c == '0')
            {
                state = FLOAT;
                start = pos;
                break;
            }
            if (c >= '1' && c <= '9')
            {
                state = INTEGER;
                start = pos;
                break;
            }
            if (IsLetter(c))
            {
                state = NAME;
                start = pos;
                break;
            }
            if (IsOperatorChar(c))
            {
                state = OPERATOR;
                start = pos;
                break;
            }
            if (c == '\0')
                return true;
            return FailChar("Bad character <%X>: expression: %s pos: %d", c, pos);
        case AFTER:
            if (IsBlank(c))
                break;
            // Two operands in a row are refused: in "a b" the b arrives here and is reported as a
            // bad operator character.
            if (IsOperatorChar(c))
            {
                state = OPERATOR;
                start = pos;
                break;
            }
            if (c == '\0')
                return true;
            if (c == ')')
                return Fail("Invalid close bracket: expression: %s pos: %d", pos);
            return FailChar("Bad operator character <%X>: expression: %s pos: %d", c, pos);
        case OPERATOR:
            // Neighbouring operator characters form one token, so "a &&!b" reads "&&!" and is
            // refused, while "a && !b" works.
            if (IsOperatorChar(c))
                break;
            if (!Emit(Token::K_OPERATOR, start, pos, out))
                return false;
            state = BEFORE;
            // Also correct at the end of the range: the increment returns to the same position,
            // the NUL is read again, and BEFORE or AFTER finishes the scan.
            --pos; // read the character again
            break;
        case INTEGER:
            if (IsDigit(c))
                break;
            // A dot turns the number into a float without moving start, so the digits already read
            // stay in the token.
            if (c == '.')
            {
                state = FLOAT;
                break;
            }
            if (!Emit(Token::K_INT, start, pos, out))
                return false;
            state = AFTER;
            --pos;
            break;
        case FLOAT:
            if (IsDigit(c) || c == '.')
                break;
            if (!Emit(Token::K_FLOAT, start, pos, out))
                return false;
            state = AFTER;
            --pos;
            break;
        case NAME:
            if (IsLetter(c) || IsDigit(c) || c == '_')
                break;
            if (!Emit(Token::K_NAME, start, pos, out))
                return false;
            state = AFTER;
            --pos;
            break;
        case STRING:
            // The end came before the closing quote. The position reported is that of the first
            // character after the opening one.
            if (c == '\0')
                return Fail("Bad string constant format: expression: %s pos: %d", start);
            if (c == '\'')
            {
                // The token text leaves out both quotes. There is no escape character, so a string
                // cannot contain a quote.
                if (!Emit(Token::K_STRING, start, pos, out))
                    return false;
                state = AFTER;
            }
            break;
        }
    }
}

// Links the tokens from begin up to but not including end into a tree and returns its root, or
// null with m_Error set. Every operator costs one level, so a flat chain such as a + b + c + d
// also counts towards MAX_DEPTH, not only nested brackets.
Expression::Node* Expression::Build(const LgcPtr<Token>* begin, const LgcPtr<Token>* end, uint32_t depth)
{
    if (depth >= MAX_DEPTH)
    {
        m_TooDeep = true;
        Fail("Expression nested too deeply: expression: %s pos: %d", begin != end ? (*begin)->start : 0);
        return nullptr;
    }
    // Peels brackets in a loop, so ((a)) uses no extra depth. An empty pair leaves an empty range,
    // which ends in the "Can't find operator" error.
    while (end - begin == 1)
    {
        Token* only = begin->get();
        if (only->kind == Token::K_GROUP)
        {
            begin = only->inner.data();
            end = begin + only->inner.size();
            continue;
        }
        if (only->kind == Token::K_OPERATOR)
        {
            m_Error = std::string("Operator <") + only->text.c_str() + "> without operands";
            return nullptr;
        }
        only->m_Node.m_Left = only->m_Node.m_Right = nullptr;
        return &only->m_Node;
    }
    // The loosest operator is the root; of equal ones the rightmost, so that a chain of one
    // priority associates to the left.
    const LgcPtr<Token>* best = nullptr;
    // For 2 + 3 * 4 the plus is the root, as 3 is below 4. For 10 - 4 - 3 the second minus is,
    // giving (10 - 4) - 3 = 3. Operators inside brackets are not seen here because a group is a
    // single token.
    for (const LgcPtr<Token>* i = begin; i != end; ++i)
        if ((*i)->kind == Token::K_OPERATOR &&
            (best == nullptr || (*i)->m_Node.m_Operator->priority <= (*best)->m_Node.m_Operator->priority))
            best = i;
    if (best == nullptr)
    {
        m_Error = "Can't find operator";
        return nullptr;
    }
    Token* opToken = best->get();
    Node& node = opToken->m_Node;
    if (node.m_Operator->binary)
    {
        Node* left = Build(begin, best, depth + 1);
        Node* right = left != nullptr ? Build(best + 1, end, depth + 1) : nullptr;
        // Returns before the syntax message below would overwrite the one about nesting.
        if (m_TooDeep)
            return nullptr;
        if (left == nullptr || right == nullptr)
        {
            m_Error = std::string("Bad binary operator <") + opToken->text.c_str() + "> syntax";
            return nullptr;
        }
        node.m_Left = left;
        node.m_Right = right;
        return &node;
    }
    // A unary operator has to open its range; in a ! b it does not, and the text is refused.
    Node* operand = best == begin ? Build(best + 1, end, depth + 1) : nullptr;
    if (m_TooDeep)
        return nullptr;
    if (operand == nullptr)
    {
        m_Error = std::string("Bad unary operator <") + opToken->text.c_str() + "> syntax";
        return nullptr;
    }
    node.m_Left = operand;
    node.m_Right = nullptr;
    return &node;
}

// Writes both operands before their operator: 2 + 3 * 4 becomes 2 3 4 * +, the order Evaluate
// needs.
void Expression::Flatten(Node* node)
{
    // Depth is bounded by MAX_DEPTH; the array has room for every token's node already.
    if (node->m_Left != nullptr)
        Flatten(node->m_Left);
    if (node->m_Right != nullptr)
        Flatten(node->m_Right);
    m_Nodes.push_back(node);
}

void Expression::Release()
{
    m_Root = nullptr;
    // Swapping with an empty container gives the memory back, whereas clear would keep the
    // capacity. The node pointers are dropped before the tokens that hold the nodes.
    LgcVector<Node*>().swap(m_Nodes);
    TokenList().swap(m_Tokens);
    LgcVector<LgcPtr<LgcString>>().swap(m_Strings);
}

namespace
{
// Counts groups as well as real nodes, so the sum is never below what Flatten pushes.
size_t CountNodes(const Expression::TokenList& tokens)
{
    size_t n = 0;
    for (const auto& t : tokens)
        n += 1 + CountNodes(t->inner);
    return n;
}
} // namespace

// The steps depend on each other: Build needs the finished token list, since nodes are addressed
// inside it, and the reserve has to come before Flatten. May throw bad_alloc, so Parse is the
// place to call it from.
bool Expression::Compile()
{
    if (m_ConditionsRegCash.Get() == nullptr)
    {
        m_Error = "No condition registers to compile against";
        return false;
    }
    if (!Tokenize(0, uint32_t(m_Text.size()), 0, m_Tokens))
        return false;
    m_Root = Build(m_Tokens.data(), m_Tokens.data() + m_Tokens.size(), 0);
    if (m_Root == nullptr)
        return false;
    m_Nodes.reserve(CountNodes(m_Tokens));
    Flatten(m_Root);
    return true;
}

// Replaces whatever was compiled before, even when the new text fails. After a syntax error the
// text is kept beside m_Error; after running out of memory the text is dropped as well.
bool Expression::Parse(const char* text)
{
    Release();
    m_Error.clear();
    m_OutOfMemory = false;
    m_TooDeep = false;
    try
    {
        // A fresh copy, so that the text keeps no room of a longer one before it.
        LgcString(text != nullptr ? text : "").swap(m_Text);
        if (Compile())
            return true;
    }
    catch (const std::bad_alloc&)
    {
        m_OutOfMemory = true;
        // The message is put together in a std::string rather than an LgcString, as the logic
        // space has just run out.
        m_Error = std::string("Out of logic memory: expression: ") + (text != nullptr ? text : "");
        LgcString().swap(m_Text);
    }
    // A failed parse keeps no nodes and gives back its tokens and constants.
    Release();
    return false;
}

// Runs the postfix list: operands push one value, operators pop one or two and push their result.
// Returns false on any failure, and result is written only on success. userData is passed to
// operator callbacks and not used otherwise.
bool Expression::Evaluate(const Conditions& conds, Value& result, void* userData) const
{
    // No nodes means nothing was parsed or the last parse failed.
    if (m_Nodes.empty())
        return false;
    // Register numbers are positions in one cache's lists, so read against another cache they
    // would pick unrelated values.
    if (conds.GetCache() != m_ConditionsRegCash.Get())
    {
        LogWarning("WARNING: expression <%s> evaluated over other condition registers", m_Text.c_str());
        return false;
    }
    Value stack[STACK_SIZE];
    uint32_t index = 0;
    for (const Node* n : m_Nodes)
    {
        switch (n->m_Type)
        {
        case Node::T_CONSTANT:
        case Node::T_REGISTER:
        {
            // The depth needed follows the shape of the expression: a + b + c holds at most two
            // values, while a + (b + (c + d)) holds four.
            if (index >= STACK_SIZE)
            {
                LogWarning("WARNING: expression <%s> overflows its value stack", m_Text.c_str());
                return false;
            }
            Value v = n->m_Constant;
            if (n->m_Type == Node::T_REGISTER)
            {
                const uint32_t reg = n->m_Constant.m_RegId;
                if (n->m_Constant.m_Cash == nullptr || reg == VESK_INVALID)
                    return false;
                switch (n->m_Constant.type)
                {
                case ValueType::T_BOOL:
                    v = Value::Bool(conds.GetBool(reg));
                    break;
                case ValueType::T_FLOAT:
                    v = Value::Float(conds.GetFloat(reg));
                    break;
                case ValueType::T_INT:
                    v = Value::Int(conds.GetInt(reg));
                    break;
                case ValueType::T_STRING:
                    v = Value::String(conds.GetString(reg));
                    break;
                }
            }
            stack[index++] = v;
            break;
        }
        case Node::T_OPERATOR:
        {
            const Operator& op = *n->m_Operator;
            const uint32_t need = op.binary ? 2 : 1;
            if (index < need)
                return false;
            // The left operand was pushed first and lies deeper: for 7 - 2, v1 is 7 and v2 is 2.
            // Both are copied out before the result reuses their slot.
            const Value v1 = stack[index - need];
            const Value v2 = op.binary ? stack[index - 1] : v1;
            index -= need;
            Value out;
            // A callback replaces the built-in meaning completely, including its type checks.
            const bool ok = op.callback != nullptr ? op.callback(v1, v2, userData, out)
                                                   : Apply(op, v1, v2, out, m_Text.c_str());
            if (!ok)
                return false;
            stack[index++] = out;
            break;
        }
        case Node::T_EMPTY:
            return false;
        }
    }
    // A complete expression leaves exactly one value on the stack.
    if (index != 1)
        return false;
    result = stack[0];
    return true;
}

// Appends without clearing the vector and keeps repeats, so a + a adds the same register twice, in
// evaluation order.
void Expression::GetRegUses(std::vector<RegUses>& uses) const
{
    for (const Node* n : m_Nodes)
        if (n->m_Type == Node::T_REGISTER)
            uses.push_back({n->m_Constant.type, n->m_Constant.m_RegId});
}

// Sets the callback in the shared table, which affects all expressions, including those already
// parsed, because their nodes point at the table rows. A null callback brings back the built-in
// meaning. The result only tells whether this expression uses the operator: it can be false
// although the callback was set.
bool Expression::SetOperatorCallback(const char* text, OperatorCallback callback)
{
    if (text == nullptr)
        return false;
    for (Operator& op : g_OneChar)
        if (std::strcmp(op.text, text) == 0)
            op.callback = callback;
    for (Operator& op : g_TwoChar)
        if (std::strcmp(op.text, text) == 0)
            op.callback = callback;
    for (const Node* n : m_Nodes)
        if (n->m_Type == Node::T_OPERATOR && std::strcmp(n->m_Operator->text, text) == 0)
            return true;
    return false;
}

// Throwing form of Create. A null cache also ends in bad_alloc, since Create returns null for that
// too.
IExpression* NewExpression(ConditionsRegCache* cache)
{
    IExpression* e = IExpression::Create(cache);
    if (e == nullptr)
        throw std::bad_alloc();
    return e;
}

// Meant to follow Parse. When memory ran out it destroys e and throws, so the caller must not
// touch the pointer again; in every other case, a syntax error included, e stays with the caller.
void FailIfOutOfMemory(IExpression* e)
{
    if (!e->IsOutOfMemory())
        return;
    delete e;
    throw std::bad_alloc();
}

} // namespace Vesk::kavrel::ai::logic
