// Infix condition expressions over condition registers, compiled once against a
// ConditionsRegCache into a postfix node array and evaluated against Conditions built over the
// same cache.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AI/AI_Conditions.h"
#include "AI/AI_RegCash.h"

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

    // A new expression over the cache (holding a reference); null for a null cache.
    static IExpression* Create(ConditionsRegCache* cash);

    explicit IExpression(ConditionsRegCache* cash) : m_ConditionsRegCash(cash) {}
    virtual ~IExpression() = default;
    IExpression(const IExpression&) = delete;
    IExpression& operator=(const IExpression&) = delete;

    virtual bool Parse(const char* text) = 0;
    // False when the expression has no nodes, the conditions use another cache, an operand has
    // the wrong type, the value stack overflows or a callback fails.
    virtual bool Evaluate(const Conditions& conds, Value& result, void* userData) const = 0;
    virtual void GetRegUses(std::vector<RegUses>& /*uses*/) const {}
    virtual bool SetOperatorCallback(const char* /*text*/, OperatorCallback /*callback*/) { return false; }

    const char* GetError() const { return m_Error.c_str(); }
    const char* GetText() const { return m_Text.c_str(); }
    ConditionsRegCache* GetCache() const { return m_ConditionsRegCash.Get(); }

protected:
    RefPointer<ConditionsRegCache> m_ConditionsRegCash;
    std::string m_Error;
    std::string m_Text;
};

class Expression : public IExpression
{
public:
    static constexpr uint32_t STACK_SIZE = 256;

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
        Value m_Value;
        uint32_t m_RegId = VESK_INVALID;
        ValueType m_RegType = ValueType::T_FLOAT;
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
        std::string text;
        Node m_Node;
        std::vector<std::unique_ptr<Token>> inner;
    };

    explicit Expression(ConditionsRegCache* cash) : IExpression(cash) {}

    bool Parse(const char* text) override;
    bool Evaluate(const Conditions& conds, Value& result, void* userData) const override;
    void GetRegUses(std::vector<RegUses>& uses) const override;
    bool SetOperatorCallback(const char* text, OperatorCallback callback) override;

    uint32_t NumNodes() const { return uint32_t(m_Nodes.size()); }

    // The shared operator tables (tests restore callbacks through SetOperatorCallback).
    static Operator* OneCharOperators(uint32_t& count);
    static Operator* TwoCharOperators(uint32_t& count);

private:
    bool Tokenize(uint32_t begin, uint32_t end, std::vector<std::unique_ptr<Token>>& out);
    bool CompileToken(Token& token);
    bool Fail(const char* format, uint32_t pos);
    Node* Build(std::vector<Token*> range);
    void Flatten(Node* node);

    Node* m_Root = nullptr;
    std::vector<Node*> m_Nodes;
    std::vector<std::unique_ptr<Token>> m_Tokens;
    std::vector<std::unique_ptr<std::string>> m_Strings;
};

} // namespace Vesk::kavrel::ai::logic
