// Infix condition expressions over condition registers, compiled once against a
// ConditionsRegCache into a postfix node array and evaluated against Conditions built over the
// same cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "AI/logic/AI_Conditions.h"
#include "AI/logic/AI_LogicAlloc.h"
#include "AI/logic/AI_RegCash.h"

namespace Vesk::kavrel::ai::logic
{

enum class ValueType : uint32_t
{
    T_STRING = 0,
    T_FLOAT = 1,
    T_INT = 2,
    T_BOOL = 3,
};

struct Value
{
    ValueType type = ValueType::T_INT;
    union
    {
        const char* s;
        float f;
        int32_t i;
        uint8_t b;
    };
    Value() : i(0) {}
    static Value Int(int32_t v)
    {
        Value r;
        r.type = ValueType::T_INT;
        r.i = v;
        return r;
    }
    static Value Float(float v)
    {
        Value r;
        r.type = ValueType::T_FLOAT;
        r.f = v;
        return r;
    }
    static Value Bool(bool v)
    {
        Value r;
        r.type = ValueType::T_BOOL;
        r.b = v ? 1 : 0;
        return r;
    }
    static Value String(const char* v)
    {
        Value r;
        r.type = ValueType::T_STRING;
        r.s = v;
        return r;
    }
};

// An operator's user meaning: first operand, second operand (the operand again for a unary
// operator), the user data of Evaluate. The callback sets the result and returns false to fail
// the evaluation.
using OperatorCallback = bool (*)(const Value& v1, const Value& v2, void* userData, Value& result);

struct Operator
{
    const char* text;
    int32_t priority;
    OperatorCallback callback;
    uint32_t code;
    int32_t binary;
};

class IExpression
{
public:
    struct RegUses
    {
        ValueType type;
        uint32_t reg;
    };

    // A new expression over the cache (holding a reference), in the logic space; null when the
    // space is full. A null cache is a broken invariant.
    static IExpression* Create(ConditionsRegCache* cash);

    // Expressions live in the logic space: a new-expression gives null when the space is full,
    // and delete returns the block.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* ptr) noexcept;

    explicit IExpression(ConditionsRegCache* cash) : m_ConditionsRegCash(cash) {}
    virtual ~IExpression() = default;
    IExpression(const IExpression&) = delete;
    IExpression& operator=(const IExpression&) = delete;

    // False with the message in GetError() when the text does not compile. Never throws: an
    // exhausted logic space fails the parse with "Out of logic memory: expression: <text>",
    // IsOutOfMemory() set and everything the parse took given back.
    virtual bool Parse(const char* text) = 0;
    // False when the expression has no nodes, the conditions use another cache, an operand has
    // the wrong type, the value stack overflows or a callback fails.
    virtual bool Evaluate(const Conditions& conds, Value& result, void* userData) const = 0;
    virtual void GetRegUses(std::vector<RegUses>& /*uses*/) const {}
    virtual bool SetOperatorCallback(const char* /*text*/, OperatorCallback /*callback*/) { return false; }

    const char* GetError() const { return m_Error.c_str(); }
    const char* GetText() const { return m_Text.c_str(); }
    ConditionsRegCache* GetCache() const { return m_ConditionsRegCash.Get(); }
    // Whether the last Parse failed for want of logic memory (callers fail the load then).
    bool IsOutOfMemory() const { return m_OutOfMemory; }

protected:
    RefPointer<ConditionsRegCache> m_ConditionsRegCash;
    // The message stays on the general heap so that a full logic space can still be reported.
    std::string m_Error;
    LgcString m_Text;
    bool m_OutOfMemory = false;
};

class Expression : public IExpression
{
public:
    static constexpr uint32_t STACK_SIZE = 256;
    // Deepest nesting of brackets and of operators over operands that a text may have, so that
    // compiling a long or hostile text never runs out of machine stack.
    static constexpr uint32_t MAX_DEPTH = 512;

    // A constant's value, or for a register its value type (in type), index and name list.
    struct Constant : Value
    {
        uint32_t m_RegId = VESK_INVALID;
        const RegCache* m_Cash = nullptr;

        Constant& operator=(const Value& v)
        {
            static_cast<Value&>(*this) = v;
            return *this;
        }
    };

    struct Node
    {
        enum Type : uint32_t
        {
            T_CONSTANT = 0,
            T_REGISTER = 1,
            T_OPERATOR = 2,
            T_EMPTY = 3,
        };
        Type m_Type = T_EMPTY;
        Constant m_Constant;
        const Operator* m_Operator = nullptr;
        Node* m_Left = nullptr;
        Node* m_Right = nullptr;
    };

    struct Token
    {
        enum Kind : uint32_t
        {
            K_FLOAT = 0,
            K_OPERATOR = 1,
            K_INT = 2,
            K_STRING = 3,
            K_NAME = 4,
            K_GROUP = 5,
        };
        Kind kind = K_NAME;
        uint32_t start = 0;
        uint32_t end = 0;
        LgcString text;
        Node m_Node;
        LgcVector<LgcPtr<Token>> inner;
    };
    using TokenList = LgcVector<LgcPtr<Token>>;

    explicit Expression(ConditionsRegCache* cash) : IExpression(cash) {}
    ~Expression() override { Release(); }

    bool Parse(const char* text) override;
    bool Evaluate(const Conditions& conds, Value& result, void* userData) const override;
    void GetRegUses(std::vector<RegUses>& uses) const override;
    bool SetOperatorCallback(const char* text, OperatorCallback callback) override;

    uint32_t NumNodes() const { return uint32_t(m_Nodes.size()); }

    // The shared operator tables (tests save and restore the callbacks through them).
    static Operator* OneCharOperators(uint32_t& count);
    static Operator* TwoCharOperators(uint32_t& count);

private:
    bool Compile();
    bool Tokenize(uint32_t begin, uint32_t end, uint32_t depth, TokenList& out);
    bool Emit(Token::Kind kind, uint32_t start, uint32_t end, TokenList& out);
    bool CompileToken(Token& token);
    bool Fail(const char* format, uint32_t pos);
    bool FailChar(const char* format, char c, uint32_t pos);
    Node* Build(const LgcPtr<Token>* begin, const LgcPtr<Token>* end, uint32_t depth);
    void Flatten(Node* node);
    // Gives back the nodes, tokens and constants (and their logic memory).
    void Release();

    Node* m_Root = nullptr;
    LgcVector<Node*> m_Nodes;
    TokenList m_Tokens;
    LgcVector<LgcPtr<LgcString>> m_Strings;
    // Set when a text nests past MAX_DEPTH, so that enclosing operators keep that message.
    bool m_TooDeep = false;
};

// For loaders: a new expression over the cache; a full logic space throws std::bad_alloc, which
// fails the whole load rather than dropping the expression.
IExpression* NewExpression(ConditionsRegCache* cache);
// For loaders: an expression whose parse ran out of logic memory is deleted and std::bad_alloc
// thrown; any other one is left to the caller.
void FailIfOutOfMemory(IExpression* e);

} // namespace Vesk::kavrel::ai::logic
