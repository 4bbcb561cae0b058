// FXParser: the statement grammar over the token list (commands, values, value lists, blocks and
// annotations) and the evaluation of values and arithmetic expressions.
#include <cmath>
#include <cstring>

#include "Core/FXParser.h"
#include "Core/FloatToInt.h"

namespace Vesk
{

bool FXReadNumber(const char* text, bool& isFloat, int32_t& i, float& f);
bool FXIsNumber(const char* text);
// The parser relies on this returning the same pointer for the same character every time, because
// separators are recognised by comparing addresses, not characters. A token whose text merely
// reads the same but is stored elsewhere does not count as a separator.
const char* FXSeparatorText(char c);

namespace
{

constexpr int kMaxCommandArgs = 64;
constexpr int kMaxParamTokens = FXParser::kMaxValueParams * 2;
// Checked with >=, so 126 tokens is the longest list EvaluateExpression folds itself; from 127 on
// the list goes to EvaluateFormula.
constexpr int kMaxExpressionTokens = 127;
// Bounds both the total number of groups and the nesting. The check adds one and uses >=, so 31
// groups pass and the 32nd '(' is an error even when the groups stand side by side.
constexpr int kMaxExpressionGroups = 32;

enum NodeKind
{
    N_FLOAT = 0,
    N_INT = 1,
    N_ADD = 2,
    N_SUB = 3,
    N_MUL = 4,
    N_DIV = 5,
    N_OPEN = 6,
    N_CLOSE = 7,
    N_OR = 8,
    N_SENTINEL = 9,
};

bool IsDigitText(const char* t)
{
    return t[0] >= '0' && t[0] <= '9';
}

// Keeps the low 32 bits, so integer results wrap instead of overflowing: 2147483647 + 1 is
// computed in 64 bits as 2147483648 and comes back as -2147483648.
int32_t Wrap(int64_t v)
{
    return int32_t(uint32_t(uint64_t(v)));
}

} // namespace

// One element of an expression, held in a vector and chained by index, with -1 ending the chain at
// either side. Folding only changes the links and never erases from the vector, so indices stored
// in the groups stay usable throughout.
struct FXParser::Node
{
    int kind;
    int32_t i;
    float f;
    int depth;
    int32_t prev;
    int32_t next;
    bool IsOperand() const { return kind == N_FLOAT || kind == N_INT; }
    double AsDouble() const { return kind == N_FLOAT ? double(f) : double(i); }
};

// An index outside the token list gives false, so callers may probe one past a token without a
// bounds check of their own.
bool FXParser::IsSep(int32_t index, char c) const
{
    return index >= 0 && index < int32_t(m_Tokens.size()) &&
           m_Tokens[size_t(index)].Text == FXSeparatorText(c);
}

bool FXParser::IsSeparator(int32_t index) const
{
    if (index < 0 || index >= int32_t(m_Tokens.size()))
        return false;
    const char* t = m_Tokens[size_t(index)].Text;
    return t[0] != '\0' && t[1] == '\0' && FXSeparatorText(t[0]) == t;
}

// Both ends are token indices and inclusive. The pair (-1, -1) means that no range applies, and
// callers set it again once the tokens they were working on are done.
void FXParser::SetRange(int32_t first, int32_t last)
{
    m_ErrorFirst = first;
    m_ErrorLast = last;
}

// Pass '\0' when no single character can be named as the missing one; the report then gets a null
// text.
bool FXParser::SyntaxError(char expected)
{
    char text[2] = {expected, '\0'};
    return ReportError(m_Line, 4, expected != '\0' ? text : nullptr);
}

// --- Statements ---------------------------------------------------------------------------------

bool FXParser::ParseStatements(int32_t first, int32_t end)
{
    // 'start' is the first token of the current statement and 'i' the scanning position. They part
    // while a head is being read and meet again after each ';' or assignment.
    int32_t start = first;
    int32_t i = first;
    while (i < end)
    {
        // An annotation is jumped over because its own ';' and '=' would otherwise end the
        // statement early. 'start' stays put, so ParseAssignment still sees the whole head and
        // reads the annotation from it later.
        if (IsSep(i, '<'))
        {
            int32_t close = i + 1;
            while (close < end && !IsSep(close, '>'))
                ++close;
            if (close >= end)
            {
                SetRange(i, i + 16 < end ? i + 16 : end - 1);
                return SyntaxError('>');
            }
            i = close + 1;
            continue;
        }
        if (IsSep(i, ';'))
        {
            if (!ParseCommand(start, i))
                return false;
            start = ++i;
            continue;
        }
        if (IsSep(i, '='))
        {
            int32_t next = ParseAssignment(start, i, end, false, -1);
            // ParseAssignment also returns -1 without a report of its own when nothing follows the
            // '=', so the failure is reported here as well. Errors inside nested blocks are
            // therefore reported again at each enclosing level.
            if (next < 0)
            {
                SetRange(start, i);
                return SyntaxError('\0');
            }
            start = i = next;
            continue;
        }
        ++i;
    }
    return true;
}

bool FXParser::ParseCommand(int32_t first, int32_t end)
{
    // This is also what accepts the ';' after a closing brace: in "x = { 1, 2 };" the assignment
    // ends behind the '}', and the ';' then arrives with first equal to end.
    if (first >= end)
        return true; // an empty statement
    if (IsSeparator(first))
    {
        SetRange(first, end - 1);
        return SyntaxError('\0');
    }
    const char* args[kMaxCommandArgs];
    int32_t count = 0;
    for (int32_t i = first + 1; i < end; ++i)
    {
        // Separators are dropped rather than checked, so "Cmd(a, b);" and "Cmd a b;" hand the
        // reader the same two arguments.
        if (IsSeparator(i))
            continue;
        if (count >= kMaxCommandArgs)
            return ReportError(m_Tokens[size_t(i)].Line, 1, nullptr);
        args[count++] = m_Tokens[size_t(i)].Text;
    }
    // The args array lives on this stack frame, so the reader must not keep the array pointer
    // after the call.
    m_Reader->OnCommand(m_Tokens[size_t(first)].Text, args, count);
    return true;
}

// Handles one "head = value" whose head is the tokens from start up to eq. Returns the index just
// past the closing ';' or '}', or -1 on failure. With hasParent set, the statement is an
// annotation of the value whose handle is 'parent', and 'end' is the index of the closing '>'.
int32_t FXParser::ParseAssignment(int32_t start, int32_t eq, int32_t end, bool hasParent, int32_t parent)
{
    if (eq + 1 >= end)
        return -1;
    int32_t valuesFirst, valuesEnd, next;
    if (IsSep(eq + 1, '{'))
    {
        int32_t depth = 1;
        int32_t close = eq + 2;
        // Tells a block from a value list by content: a nested '{', a ';' or an '=' before the
        // matching '}' makes it a block. "{ 1, 2, 3 }" is a value list, "{ a = 1; }" is a block,
        // and "{ }" is a value list with no parameters.
        bool statements = false;
        for (; close < end; ++close)
        {
            if (IsSep(close, '{'))
            {
                ++depth;
                statements = true;
            }
            else if (IsSep(close, '}'))
            {
                if (--depth == 0)
                    break;
            }
            else if (IsSep(close, ';') || IsSep(close, '='))
            {
                statements = true;
            }
        }
        if (close >= end)
        {
            if (end - eq - 1 > 10)
                SetRange(eq + 2, eq + 10);
            else
                SetRange(start, eq + 2 < end ? eq + 2 : end - 1);
            SyntaxError('}');
            return -1;
        }
        if (statements)
        {
            if (hasParent)
                return close + 1; // blocks inside annotations are skipped
            // Steps back from the '=' over separators to the last word of the head. For "technique
            // T = {" that gives name T and type technique; for "pass = {" only the type is left
            // and the name is null.
            int32_t n = eq - 1;
            while (n > start && IsSeparator(n))
                --n;
            const char* type;
            const char* name;
            if (n > start)
            {
                name = m_Tokens[size_t(n)].Text;
                type = m_Tokens[size_t(n - 1)].Text;
            }
            else
            {
                type = m_Tokens[size_t(start)].Text;
                name = nullptr;
            }
            int32_t handle = m_Reader->OnNewBlock(type, name);
            bool ok = ParseStatements(eq + 2, close);
            // Called even if the body failed to parse, so the reader sees an end for each block it
            // was told about.
            m_Reader->OnEndBlock(type, name, handle);
            return ok ? close + 1 : -1;
        }
        valuesFirst = eq + 2;
        valuesEnd = close;
        next = close + 1;
    }
    else
    {
        // A value without braces has to reach its ';' before any brace or second '='. "a = b = 3;"
        // stops at the second '=' and is reported as a missing ';'.
        int32_t semi = eq + 1;
        while (semi < end && !IsSep(semi, ';') && !IsSep(semi, '{') && !IsSep(semi, '}') && !IsSep(semi, '='))
            ++semi;
        if (semi >= end || !IsSep(semi, ';'))
        {
            int32_t last = (end - (eq + 1) > 16) ? eq + 11 : end - 1;
            SetRange(eq + 1, last);
            SyntaxError(';');
            return -1;
        }
        valuesFirst = eq + 1;
        valuesEnd = semi;
        next = semi + 1;
    }

    // The head: type, name, annotation start, array size.
    const char* type = m_Tokens[size_t(start)].Text;
    int32_t headEnd = eq;
    int32_t lt = -1, lb = -1, rb = -1;
    for (int32_t k = start; k < headEnd; ++k)
    {
        if (lt < 0 && IsSep(k, '<'))
            lt = k;
        if (lb < 0 && IsSep(k, '['))
            lb = k;
    }
    if (lb >= 0)
    {
        for (int32_t k = lb + 1; k < headEnd; ++k)
        {
            if (IsSep(k, ']'))
            {
                rb = k;
                break;
            }
        }
        if (rb < 0)
        {
            SetRange(start, valuesFirst);
            SyntaxError(']');
            return -1;
        }
    }
    // The name's place depends on the head: "float m[4]" has it before the '[', "float[4] m" after
    // the ']', "float x <...>" before the '<', and "float x" right after the type. A head of one
    // word, as in "x = 1;", passes x as the type and leaves the name empty.
    const char* name = "";
    if (lb >= 0)
    {
        if (lb - 1 > start)
            name = m_Tokens[size_t(lb - 1)].Text;
        else if (rb + 1 < eq)
            name = m_Tokens[size_t(rb + 1)].Text;
    }
    else if (lt >= 0)
    {
        if (lt - 1 > start)
            name = m_Tokens[size_t(lt - 1)].Text;
    }
    else if (start + 1 < eq)
    {
        name = m_Tokens[size_t(start + 1)].Text;
    }

    // The parameters, split at ','.
    SetRange(valuesFirst, valuesEnd - 1);
    int32_t numParams = 0;
    int32_t k = valuesFirst;
    // The part from k to the next ',' is one parameter. Running up to and including valuesEnd is
    // harmless, since a part of zero tokens adds nothing; for the same reason "1,,2" yields two
    // parameters.
    while (k <= valuesEnd)
    {
        int32_t partEnd = k;
        while (partEnd < valuesEnd && !IsSep(partEnd, ','))
            ++partEnd;
        int32_t partFirst = k;
        const char* label = nullptr;
        // In "x: 1" the word before the ':' becomes the parameter's Name and is not part of the
        // value.
        if (partEnd - partFirst >= 2 && IsSep(partFirst + 1, ':'))
        {
            label = m_Tokens[size_t(partFirst)].Text;
            partFirst += 2;
        }
        int32_t count = partEnd - partFirst;
        if (count > kMaxParamTokens)
        {
            ReportError(m_Tokens[size_t(partFirst)].Line, 1, nullptr);
            SetRange(-1, -1);
            return -1;
        }
        if (count > 0)
        {
            if (numParams >= kMaxValueParams)
            {
                ReportError(m_Tokens[size_t(partFirst)].Line, 1, nullptr);
                SetRange(-1, -1);
                return -1;
            }
            Param& p = m_Params[numParams];
            // m_Params is reused by each assignment, so the slot is cleared before it is filled;
            // otherwise fields of an earlier value would remain.
            p = Param();
            // A parameter that cannot be evaluated is left out and its slot is taken by the next
            // one. It does not make the assignment fail.
            if (EvaluateValue(type, p, &m_Tokens[size_t(partFirst)], count, true, true))
            {
                p.Name = label;
                ++numParams;
            }
        }
        k = partEnd + 1;
    }
    SetRange(-1, -1);

    int32_t size = 0;
    bool hasSize = false;
    // "m[2*3]" gives size 6 and "m[1.9]" gives 1, while a size that is not a number becomes 0. An
    // empty "m[]" counts as no size, which OnValue sees as a null pointer and OnAnnotation as 0.
    if (lb >= 0 && rb > lb + 1)
    {
        Param s;
        if (EvaluateValue(nullptr, s, &m_Tokens[size_t(lb + 1)], rb - lb - 1, true, true))
        {
            hasSize = true;
            size = s.Type == VP_INT ? s.ValueI : s.Type == VP_FLOAT ? TruncToInt(s.ValueF) : 0;
        }
    }

    if (hasParent)
    {
        m_Reader->OnAnnotation(parent, type, name, hasSize ? size : 0, m_Params, numParams);
        return next;
    }
    // This has to come before the annotations are parsed: they need the returned handle as their
    // parent, and parsing them overwrites m_Params.
    int32_t handle = m_Reader->OnValue(type, name, hasSize ? &size : nullptr, m_Params, numParams);
    // A handle of -1 from the reader means the annotations are skipped without being parsed.
    if (handle != -1 && lt >= 0)
    {
        int32_t gt = lt + 1;
        while (gt < end && !IsSep(gt, '>'))
            ++gt;
        if (gt >= end)
        {
            SetRange(lt, valuesFirst);
            SyntaxError('>');
            return -1;
        }
        int32_t s = lt + 1;
        for (int32_t j = lt + 1; j < gt;)
        {
            if (IsSep(j, ';'))
            {
                s = ++j;
            }
            else if (IsSep(j, '='))
            {
                // With hasParent set, the call returns right after OnAnnotation, so the recursion
                // goes only one level deep. Passing gt as the end forces the annotation's ';' or
                // '}' to lie before the '>'.
                int32_t r = ParseAssignment(s, j, gt, true, handle);
                if (r < 0)
                {
                    SetRange(s, gt);
                    SyntaxError('\0');
                    return -1;
                }
                s = j = r;
            }
            else if (IsSep(j, '<'))
            {
                SetRange(lt + 1, gt);
                SyntaxError('\0');
                return -1;
            }
            else
            {
                ++j;
            }
        }
    }
    return next;
}

// --- Values -------------------------------------------------------------------------------------

const char* FXParser::GetDefineAt(const char* name, int32_t line) const
{
    if (m_Defines.Size() == 0 || line < m_Defines[0].Position)
        return m_Macros->GetValue(name, false);
    for (int32_t i = m_Defines.Size(); i-- > 0;)
    {
        const DefineOp& op = m_Defines[i];
        // Walking backwards makes the latest entry at or before the line win. An entry with
        // Operation 8 ends the search with null and does not fall through to m_Macros.
        if (op.Position <= line && op.Name == name)
            return op.Operation == 8 ? nullptr : op.Value.c_str();
    }
    return m_Macros->GetValue(name, false);
}

const char* FXParser::LookUp(const char* name, const Token& token, bool lines) const
{
    return lines ? GetDefineAt(name, token.Line) : m_Macros->GetValue(name, true);
}

namespace
{

void SetNumber(FXParser::Param& target, const char* text, bool negate)
{
    bool isFloat = false;
    int32_t i = 0;
    float f = 0;
    FXReadNumber(text, isFloat, i, f);
    if (isFloat)
    {
        target.Type = FXParser::VP_FLOAT;
        target.ValueF = negate ? -f : f;
    }
    else
    {
        target.Type = FXParser::VP_INT;
        // Negating in 64 bits avoids signed overflow: -2147483648 negates to 2147483648 and wraps
        // back to -2147483648.
        target.ValueI = negate ? Wrap(-int64_t(i)) : i;
    }
}

} // namespace

// Tries the cheap shapes first: a negated literal, then a single token, then a formula or
// expression by token count. A false result means there is no value to use. 'lines' selects
// line-dependent defines, and 'resolve' permits asking the reader about unknown names.
bool FXParser::EvaluateValue(const char* typeName, Param& target, const Token* tokens, int32_t count,
                             bool lines, bool resolve)
{
    if (count <= 0)
        return false;
    // The minus sign is a token of its own, so "-5" arrives as two tokens. A minus before a name
    // does not match here and goes through EvaluateExpression.
    if (count == 2 && tokens[0].Text == FXSeparatorText('-') && IsDigitText(tokens[1].Text))
    {
        SetNumber(target, tokens[1].Text, true);
        return true;
    }
    if (count == 1)
    {
        const char* text = tokens[0].Text;
        if (IsDigitText(text))
        {
            SetNumber(target, text, false);
            return true;
        }
        const char* value = LookUp(text, tokens[0], lines);
        if (value != nullptr)
        {
            if (FXIsNumber(value))
            {
                // SetNumber takes the sign separately, so "-2.5" is read as "2.5" and then
                // negated.
                SetNumber(target, value[0] == '-' ? value + 1 : value, value[0] == '-');
                return true;
            }
            target.Type = value[0] == '"' ? VP_STRING : VP_NAME;
            target.ValueS = value;
            return true;
        }
        if (m_Reader != nullptr && m_WantsNames && resolve)
        {
            float f = 0;
            int32_t i = 0;
            int32_t type = m_Reader->ResolveName(typeName, text, &f, &i);
            if (type == VP_FLOAT)
            {
                target.Type = VP_FLOAT;
                target.ValueF = f;
                return true;
            }
            if (type == VP_INT)
            {
                target.Type = VP_INT;
                target.ValueI = i;
                return true;
            }
            // Any other answer is not a value the parser can hold; the token stands for itself.
        }
        target.Type = text[0] == '"' ? VP_STRING : VP_NAME;
        target.ValueS = text;
        return true;
    }
    if (count >= kMaxExpressionTokens)
        return EvaluateFormula(target, tokens, count);
    return EvaluateExpression(target, tokens, count, lines, resolve);
}

bool FXParser::EvaluateFormula(Param& target, const Token* tokens, int32_t count)
{
    // EvaluateConstant clears m_Reader for its duration, so a formula there fails here instead of
    // reaching the reader.
    if (m_Reader == nullptr)
        return false;
    std::vector<const char*> texts(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        texts[size_t(i)] = tokens[i].Text;
    int32_t handle = m_Reader->ResolveFormula(texts.data(), count);
    if (handle == -1)
        return false;
    target.Type = VP_HANDLE;
    target.Handle = handle;
    return true;
}

bool FXParser::EvaluateExpression(Param& target, const Token* tokens, int32_t count, bool lines, bool resolve)
{
    std::vector<Node> nodes;
    nodes.reserve(size_t(count) + 1);
    // Node 0 plays the part an opening bracket plays for a group. It is not an operand, so a '-'
    // right behind it is taken as unary, and after the last fold it holds the result.
    nodes.push_back(Node{N_SENTINEL, 0, 0.0f, 0, -1, -1});
    struct Group
    {
        int32_t open, close, depth;
    };
    std::vector<Group> groups;
    std::vector<int32_t> stack;
    for (int32_t t = 0; t < count; ++t)
    {
        const char* text = tokens[t].Text;
        Node node{N_INT, 0, 0.0f, int(stack.size()), int32_t(nodes.size()) - 1, -1};
        if (text == FXSeparatorText('('))
        {
            if (int(groups.size()) + 1 >= kMaxExpressionGroups ||
                int(stack.size()) + 1 >= kMaxExpressionGroups)
                return ReportError(tokens[t].Line, 1, nullptr);
            node.kind = N_OPEN;
            node.depth = int(stack.size()) + 1;
            groups.push_back({int32_t(nodes.size()), -1, node.depth});
            stack.push_back(int32_t(groups.size()) - 1);
        }
        else if (text == FXSeparatorText(')'))
        {
            if (stack.empty())
                return SyntaxError('(');
            // The node for this ')' has not been pushed yet, so the current size is the index it
            // is about to get.
            groups[size_t(stack.back())].close = int32_t(nodes.size());
            stack.pop_back();
            node.kind = N_CLOSE;
            node.depth = int(stack.size());
        }
        else if (text == FXSeparatorText('*'))
            node.kind = N_MUL;
        else if (text == FXSeparatorText('+'))
            node.kind = N_ADD;
        else if (text == FXSeparatorText('-'))
            node.kind = N_SUB;
        else if (text == FXSeparatorText('/'))
            node.kind = N_DIV;
        else if (text == FXSeparatorText('|'))
            node.kind = N_OR;
        else
        {
            const char* value = IsDigitText(text) ? text : LookUp(text, tokens[t], lines);
            if (value == nullptr)
            {
                // With resolve false an undefined name keeps the node's initial integer 0, so "X +
                // 1" evaluates to 1 in EvaluateConstant when X has no definition.
                if (resolve)
                {
                    int32_t type = -1;
                    float f = 0;
                    int32_t i = 0;
                    if (m_Reader != nullptr && m_WantsNames)
                        type = m_Reader->ResolveName(nullptr, text, &f, &i);
                    if (type == VP_FLOAT)
                    {
                        node.kind = N_FLOAT;
                        node.f = f;
                    }
                    else if (type == VP_INT)
                    {
                        node.i = i;
                    }
                    else
                    {
                        // One unresolved name makes the whole token list a formula; the nodes
                        // built so far are dropped and the reader gets the original texts.
                        return EvaluateFormula(target, tokens, count);
                    }
                }
            }
            else
            {
                bool isFloat = false;
                FXReadNumber(value, isFloat, node.i, node.f);
                node.kind = isFloat ? N_FLOAT : N_INT;
            }
        }
        nodes.back().next = int32_t(nodes.size());
        nodes.push_back(node);
    }
    if (!stack.empty())
        return SyntaxError(')');
    int maxDepth = 0;
    for (const Group& g : groups)
        maxDepth = g.depth > maxDepth ? g.depth : maxDepth;
    // Inner groups must be folded before outer ones, because folding turns a group's '(' node into
    // a plain operand. In "2*(3+4)" the '(' becomes 7, and the outer range then sees just 2 * 7.
    for (int depth = maxDepth; depth >= 1; --depth)
    {
        for (const Group& g : groups)
        {
            if (g.depth == depth && !EvaluateRange(nodes, g.open, g.close))
                return SyntaxError('\0');
        }
    }
    // If the expression ends in ')', this last node was already unlinked with its group. The walks
    // in EvaluateRange then finish at a next index of -1 instead of meeting 'last'.
    if (!EvaluateRange(nodes, 0, int32_t(nodes.size()) - 1))
        return SyntaxError('\0');
    if (nodes[0].kind == N_FLOAT)
    {
        target.Type = VP_FLOAT;
        target.ValueF = nodes[0].f;
    }
    else
    {
        target.Type = VP_INT;
        target.ValueI = nodes[0].i;
    }
    return true;
}

// Folds the linked nodes from first to last into the node 'first', which must be the sentinel or a
// '('. Returns false when an operator lacks an operand. Any groups inside the range must have been
// folded already.
bool FXParser::EvaluateRange(std::vector<Node>& nodes, int32_t first, int32_t last)
{
    // The nodes still linked from first to last (inclusive).
    auto inRange = [&](int32_t index)
    {
        for (int32_t n = first; n != -1; n = nodes[size_t(n)].next)
        {
            if (n == index)
                return true;
            if (n == last)
                break;
        }
        return false;
    };
    auto unlink = [&](int32_t index)
    {
        Node& node = nodes[size_t(index)];
        if (node.prev >= 0)
            nodes[size_t(node.prev)].next = node.next;
        if (node.next >= 0)
            nodes[size_t(node.next)].prev = node.prev;
        if (index == last)
            last = node.prev;
    };
    auto operand = [&](int32_t index)
    { return index >= 0 && nodes[size_t(index)].IsOperand() && inRange(index); };
    // Decided once for the range before any folding: a single float makes all its arithmetic
    // except '|' floating point. "1/2 + 0.5" gives 1.0, but "(1/2) + 0.5" gives 0.5, because the
    // bracket is a range of its own and divides integers to 0.
    bool useFloat = false;
    for (int32_t n = first; n != -1; n = nodes[size_t(n)].next)
    {
        if (nodes[size_t(n)].kind == N_FLOAT)
            useFloat = true;
        if (n == last)
            break;
    }
    auto setResult = [&](Node& out, double fv, int64_t iv, bool asFloat)
    {
        if (asFloat)
        {
            out.kind = N_FLOAT;
            out.f = float(fv);
        }
        else
        {
            out.kind = N_INT;
            out.i = Wrap(iv);
        }
    };
    // Unary minus.
    for (int32_t n = nodes[size_t(first)].next; n != -1 && inRange(n);)
    {
        int32_t following = nodes[size_t(n)].next;
        // A '-' is unary when no operand stands before it. In "5 - -3" the first '-' is left for
        // the binary pass, and the second turns 3 into -3 and disappears, giving 8. This runs
        // first so that "2 * -3" finds an operand behind the '*'.
        if (nodes[size_t(n)].kind == N_SUB && !operand(nodes[size_t(n)].prev))
        {
            if (!operand(following))
                return false;
            Node& v = nodes[size_t(following)];
            if (v.kind == N_FLOAT)
                v.f = -v.f;
            else
                v.i = Wrap(-int64_t(v.i));
            unlink(n);
        }
        n = following;
    }
    // Two passes of binary operators: '*' '/' first, then '+' '-' '|'.
    for (int pass = 0; pass < 2; ++pass)
    {
        for (int32_t n = nodes[size_t(first)].next; n != -1 && inRange(n);)
        {
            Node& op = nodes[size_t(n)];
            int32_t following = op.next;
            bool mul = op.kind == N_MUL || op.kind == N_DIV;
            bool add = op.kind == N_ADD || op.kind == N_SUB || op.kind == N_OR;
            if ((pass == 0 && !mul) || (pass == 1 && !add))
            {
                n = following;
                continue;
            }
            int32_t left = op.prev;
            if (!operand(following))
                return false;
            Node& b = nodes[size_t(following)];
            // Only a leading '+' or '|' can be dropped this way, as in "+5"; a '*' or '/' needs a
            // left operand.
            if (!operand(left))
            {
                if (mul)
                    return false;
                if (op.kind == N_SUB)
                {
                    if (b.kind == N_FLOAT)
                        b.f = -b.f;
                    else
                        b.i = Wrap(-int64_t(b.i));
                }
                unlink(n);
                n = following;
                continue;
            }
            Node& a = nodes[size_t(left)];
            // '|' shares the pass of '+' and '-' and runs left to right with them, unlike in C:
            // "1|2+1" is (1|2)+1 = 4. Float operands are truncated to integers first.
            if (op.kind == N_OR)
            {
                int32_t x = a.kind == N_FLOAT ? TruncToInt(a.f) : a.i;
                int32_t y = b.kind == N_FLOAT ? TruncToInt(b.f) : b.i;
                b.kind = N_INT;
                b.i = x | y;
            }
            else if (useFloat)
            {
                double x = a.AsDouble(), y = b.AsDouble();
                double r = op.kind == N_MUL   ? x * y
                           : op.kind == N_DIV ? (y == 0.0 ? 0.0 : x / y)
                           : op.kind == N_ADD ? x + y
                                              : x - y;
                setResult(b, r, 0, true);
            }
            else
            {
                int64_t x = a.i, y = b.i;
                // The 64-bit operands hold any product of two 32-bit values and let -2147483648 /
                // -1 be computed before it is wrapped. Division by zero yields 0 here, as it does
                // in the float branch.
                int64_t r = op.kind == N_MUL   ? x * y
                            : op.kind == N_DIV ? (y == 0 ? 0 : x / y)
                            : op.kind == N_ADD ? x + y
                                               : x - y;
                setResult(b, 0.0, r, false);
            }
            // The result sits in the right operand, so dropping the operator and the left operand
            // leaves it as the left operand of the next operator. "10-4-3" becomes "6-3" and then
            // 3.
            unlink(n);
            unlink(left);
            n = following;
        }
    }
    // The first operand becomes the range's value, held by its first node.
    Node& head = nodes[size_t(first)];
    // A range without operands, such as "()", evaluates to 0.
    int32_t found = -1;
    for (int32_t n = head.next; n != -1 && inRange(n); n = nodes[size_t(n)].next)
    {
        if (nodes[size_t(n)].IsOperand())
        {
            found = n;
            break;
        }
    }
    if (found >= 0)
    {
        head.kind = nodes[size_t(found)].kind;
        head.i = nodes[size_t(found)].i;
        head.f = nodes[size_t(found)].f;
    }
    else
    {
        head.kind = N_INT;
        head.i = 0;
    }
    // Remove everything after the head up to the last node of the range.
    int32_t stop = nodes[size_t(last)].next;
    if (last == first)
        stop = head.next;
    // The head now links straight to whatever follows the range, so the enclosing range meets the
    // folded group as one operand.
    head.next = stop;
    if (stop >= 0)
        nodes[size_t(stop)].prev = first;
    return true;
}

// Evaluates a standalone text and succeeds only if it comes to an integer or a float. Use target
// only on true: it may have been written on failure too, and the local copy of the text is gone by
// then.
bool FXParser::EvaluateConstant(const char* text, Param& target)
{
    if (std::strlen(text) >= 1024)
        return false;
    std::string copy(text);
    std::vector<const char*> texts;
    if (!PrepareArgs(copy.data(), texts) || texts.empty())
        return false;
    // The tokens of the constant are evaluated on their own list; the statement tokens are kept.
    std::vector<Token> saved;
    // From here until the swap back there must be no early return, or the parser would be left
    // with the wrong tokens, a null reader and a range that refers to the temporary list.
    saved.swap(m_Tokens);
    for (const char* t : texts)
        m_Tokens.push_back(Token{t, 0});
    IFXParserReader* reader = m_Reader;
    m_Reader = nullptr;
    int32_t errorFirst = m_ErrorFirst, errorLast = m_ErrorLast;
    SetRange(0, int32_t(m_Tokens.size()) - 1);
    bool ok = EvaluateValue(nullptr, target, m_Tokens.data(), int32_t(m_Tokens.size()), false, false);
    SetRange(errorFirst, errorLast);
    m_Reader = reader;
    m_Tokens.swap(saved);
    return ok && (target.Type == VP_INT || target.Type == VP_FLOAT);
}

} // namespace Vesk
