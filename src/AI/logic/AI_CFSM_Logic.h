// The rule-driven state machine ('CFSM'): transitions guarded by rules over the condition
// registers, compiled expressions and nested alternative or negated sub-rules.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "AI/logic/AI_BaseFSM.h"
#include "AI/logic/AI_Expression.h"
#include "Core/BitSet.h"

namespace Vesk::kavrel::ai::logic
{

struct Rule
{
    enum : uint32_t
    {
        RULE_BOOLS = 0x01,
        RULE_FLOATS = 0x02,
        RULE_INTS = 0x04,
        RULE_STRINGS = 0x08,
        RULE_EXPRESSIONS = 0x10,
        RULE_NEGATED = 0x20,
        RULE_CALLBACK = 0x40,
        RULE_CONDITIONS = 0x5F,
    };
    // The comparison lists in the order they are checked.
    enum Compare : uint32_t
    {
        CMP_GREATER = 0,
        CMP_GREATER_EQUAL = 1,
        CMP_LESS = 2,
        CMP_LESS_EQUAL = 3,
        CMP_EQUAL = 4,
        CMP_COUNT = 5,
    };
    template <class T> struct Pair
    {
        uint32_t reg;
        T value;
    };

    ~Rule();

    BitSet<1> m_TrueMask;
    BitSet<1> m_FalseMask;
    LgcVector<Pair<float>> m_FloatValues[CMP_COUNT];
    LgcVector<Pair<int32_t>> m_IntValues[CMP_COUNT];
    LgcVector<Pair<LgcString>> m_StringEqual;
    LgcVector<Pair<LgcString>> m_StringNotEqual;
    uint32_t m_Flags = 0;
    LgcVector<Rule*> m_SubRules;
    LgcVector<IExpression*> m_Expressions;
    LgcString m_CallbackTable;
    LgcString m_CallbackFunction;
};

// What an expression evaluation receives as its user data: the input of the logic that runs it
// and the texts that "@" and "$" values hand to the evaluation.
struct ExpressionContext
{
    LogicInput input;
    explicit ExpressionContext(const LogicInput& in) : input(in) {}
    // A copy of the text that lives until the evaluation ends: script texts, state names and
    // output registers may go or move before the expression has used every value. Each value
    // keeps its own copy, so two texts of one expression never share a buffer.
    const char* Keep(const char* text);

private:
    std::deque<std::string> m_Texts;
};

class CFSM_Logic : public virtual BaseFSM
{
public:
    static constexpr uint32_t CLASS_ID = MakeClassId('C', 'F', 'S', 'M');

    // The rule data of a transition; a machine that joins rules with another kind of guard
    // keeps it beside its other parts.
    struct RuleParts
    {
        RuleParts() = default;
        RuleParts(const RuleParts&) = delete;
        RuleParts& operator=(const RuleParts&) = delete;
        ~RuleParts();
        LgcVector<Rule*> m_Rules;
        Rule* m_MainRule = nullptr;
    };
    struct Transition : BaseFSM::Transition, RuleParts
    {
    };
    virtual RuleParts* GetRuleParts(BaseFSM::Transition* t) const { return static_cast<Transition*>(t); }

    explicit CFSM_Logic(const LogicCache& cache);
    ~CFSM_Logic() override;

    uint32_t GetClassId() const override { return CLASS_ID; }
    uint32_t GetObjectSize() const override { return sizeof(CFSM_Logic); }
    bool Load(const VScriptBlock* root) override;
    BaseFSM::Transition* NewTransition() override;
    bool TestTransition(const Link& link, const LogicInput& input) override;
    bool LoadTransition(BaseFSM::Transition* transition, const VScriptBlock* block) override;
    bool CanLeaveState(const LogicInput& input, const State* state) override;

    bool LoadRule(Rule& rule, const VScriptBlock* block);
    bool TestRule(const Rule& rule, const LogicInput& input) const;
    // The guard the step may test in place of TestTransition for a transition of these rules.
    static void SetGuard(BaseFSM::Transition* base, const RuleParts& parts);
    bool AddFloatCondition(Rule& rule, const char* name, const char* op, float value);
    bool AddIntCondition(Rule& rule, const char* name, const char* op, int32_t value);
    static bool ParseComparison(const char* text, std::string& op, float& value);

    bool HasTestConditionMask() const { return m_HasMask; }
    const char* GetRuleBlock() const { return m_RuleBlock.c_str(); }

protected:
    void MarkTestedIndex(uint32_t kind, uint32_t index);
    void SetCallback(Rule& rule, const char* table, const char* function);
    bool LoadRuleChildren(LgcVector<Rule*>& into, const VScriptBlock* block);

    LgcString m_RuleBlock = "Rule";
    bool m_HasMask = false;
    // Bool, float, int, string: the registers some rule tests.
    BitSet<1> m_TestConditionMask[4];
};

// "$" inside an expression: runs the logic named by the operand over the caller's caches and
// gives its chosen state's name, or with "[logic].register" one of its output registers.
bool LogicValueCallback(const Value& v1, const Value& v2, void* userData, Value& result);
// Splits "[name].register"; false for a malformed operand.
bool SplitLogicReference(const char* text, std::string& logic, std::string& reg);

} // namespace Vesk::kavrel::ai::logic
