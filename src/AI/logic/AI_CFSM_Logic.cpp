/*
 * Compiles rule blocks of a logic script into trees of conditions and tests them to decide whether
 * a transition of the state machine may be taken. Loading turns register names into indices of the
 * shared condition cache, so a step compares the caller's registers by index. Load settles the
 * rule block's name and the change mask before it hands over to the base, since rule loading reads
 * both. Expressions in a rule can reach script functions through "@" and other logics through "$";
 * both callbacks receive an ExpressionContext that holds the input and any texts they return.
 */
#include "AI/logic/AI_CFSM_Logic.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "AI/logic/AI_LogicAlloc.h"
#include "Core/Log.h"
#include "Core/VScript.h"
#include "Script/ScriptManager.h"
#include "resvault/resvault.h"

namespace Vesk::kavrel::ai::logic
{

namespace
{
// These values index m_TestConditionMask, so they must stay within 0 to 3 and keep the order bool,
// float, int, string.
enum Kind : uint32_t
{
    KIND_BOOL = 0,
    KIND_FLOAT = 1,
    KIND_INT = 2,
    KIND_STRING = 3,
};

// The position in the table is the Rule::Compare value, so both must keep the same order: "<=" is
// found at 3, which is CMP_LESS_EQUAL. A text outside the table, such as a lone "=", gives -1, and
// callers then add no comparison.
int CompareIndex(const char* op)
{
    static const char* const kOps[Rule::CMP_COUNT] = {">", ">=", "<", "<=", "=="};
    for (int i = 0; i < int(Rule::CMP_COUNT); ++i)
        if (std::strcmp(op, kOps[i]) == 0)
            return i;
    return -1;
}

// A cmp outside the four named cases, CMP_EQUAL included, tests equality. That equality is exact,
// with no tolerance for floats.
template <class T> bool Compare(uint32_t cmp, T a, T b)
{
    switch (cmp)
    {
    case Rule::CMP_GREATER:
        return a > b;
    case Rule::CMP_GREATER_EQUAL:
        return a >= b;
    case Rule::CMP_LESS:
        return a < b;
    case Rule::CMP_LESS_EQUAL:
        return a <= b;
    default:
        return a == b;
    }
}

// Each list holds one value per register. A second "> 5" on a register that already has "> 3"
// replaces the 3, while "> 3" and "< 10" live in different lists and so combine into a range.
template <class T> void PutPair(LgcVector<Rule::Pair<T>>& list, uint32_t reg, const T& value)
{
    for (auto& p : list)
        if (p.reg == reg)
        {
            p.value = value;
            return;
        }
    list.push_back({reg, value});
}

// Rules are made with lgc_create and must be given back the same way. The destructor of Rule then
// brings the call back here for its sub-rules, so one call frees a whole tree.
void DestroyRule(Rule* rule)
{
    lgc_destroy(rule);
}

// "@" inside an expression: the value of a function of the "AI" script table, called with the
// caller's script object and conditions.
bool ScriptValueCallback(const Value& v1, const Value&, void* userData, Value& result)
{
    // Set first because the early exits below return true with this value in place: a missing
    // function or a wrong operand reads as false in the expression.
    result = Value::Bool(false);
    if (v1.type != ValueType::T_STRING || userData == nullptr)
        return true;
    if (g_ScriptMgr == nullptr)
    {
        LogWarning("WARNING: Can't find function <AI.%s>", v1.s);
        return true;
    }
    auto* context = static_cast<ExpressionContext*>(userData);
    // Held from selecting the table until the result has been read. The current table is state of
    // the shared manager, so selection, lookup and call belong together, and each exit after the
    // selection resets the table.
    ScriptLock lock;
    g_ScriptMgr->SetCurrentTable("AI");
    if (!g_ScriptMgr->HasFunction(v1.s))
    {
        LogWarning("WARNING: Can't find function <AI.%s>", v1.s);
        g_ScriptMgr->SetCurrentTable(nullptr);
        return true;
    }
    // The script receives pointers to the caller's own objects, first the script object and then
    // the conditions. A rule callback gets the same two arguments in the same order.
    const ScriptValue args[2] = {ScriptValue::UserData(context->input.pLuaObject),
                                 ScriptValue::UserData(const_cast<Conditions*>(context->input.pConditions))};
    ScriptValue out = ScriptValue::Any();
    g_ScriptMgr->CallFunction(v1.s, args, 2, &out, 1);
    switch (out.type)
    {
    case SVT_FLOAT:
        result = Value::Float(out.f);
        break;
    case SVT_INT:
        result = Value::Int(out.i);
        break;
    case SVT_STRING:
        // The script's text may go once the lock is released: the context keeps a copy for the
        // rest of the evaluation.
        result = Value::String(context->Keep(out.s));
        break;
    case SVT_BOOL:
        result = Value::Bool(out.b != 0);
        break;
    default:
        LogWarning("WARNING: Function <AI.%s> gave no usable value", v1.s);
        break;
    }
    g_ScriptMgr->SetCurrentTable(nullptr);
    return true;
}

// Runs a rule's script callback, which passes only on a boolean true. A number such as 1, a
// missing function or a missing script manager all count as a failed condition.
bool CallRuleCallback(const LgcString& table, const LgcString& function, const LogicInput& input)
{
    if (g_ScriptMgr == nullptr)
    {
        LogWarning("WARNING: Can't find function <%s.%s>", table.c_str(), function.c_str());
        return false;
    }
    ScriptLock lock;
    g_ScriptMgr->SetCurrentTable(table.c_str());
    if (!g_ScriptMgr->HasFunction(function.c_str()))
    {
        LogWarning("WARNING: Can't find function <%s.%s>", table.c_str(), function.c_str());
        g_ScriptMgr->SetCurrentTable(nullptr);
        return false;
    }
    const ScriptValue args[2] = {ScriptValue::UserData(input.pLuaObject),
                                 ScriptValue::UserData(const_cast<Conditions*>(input.pConditions))};
    // Starting from a false boolean means a call that leaves the value untouched fails the rule.
    ScriptValue out = ScriptValue::Bool(false);
    g_ScriptMgr->CallFunction(function.c_str(), args, 2, &out, 1);
    g_ScriptMgr->SetCurrentTable(nullptr);
    return out.type == SVT_BOOL && out.b != 0;
}
} // namespace

// A rule owns both lists. Expressions are released with plain delete and sub-rules through
// DestroyRule, so neither pointer may be shared with another rule.
Rule::~Rule()
{
    for (IExpression* e : m_Expressions)
        delete e;
    for (Rule* r : m_SubRules)
        DestroyRule(r);
}

// The container must be a deque: appending to it leaves the earlier strings where they are, so
// pointers handed out before stay valid. In a vector a growing buffer would move short texts
// stored inside the string objects. A null text is kept as an empty one.
const char* ExpressionContext::Keep(const char* text)
{
    m_Texts.emplace_back(text != nullptr ? text : "");
    return m_Texts.back().c_str();
}

// Owns the main rule and the alternatives alike, so a transition that fails halfway through
// loading still frees what it had gathered.
CFSM_Logic::RuleParts::~RuleParts()
{
    DestroyRule(m_MainRule);
    for (Rule* r : m_Rules)
        DestroyRule(r);
}

CFSM_Logic::CFSM_Logic(const LogicCache& cache) : BaseFSM(cache) {}
CFSM_Logic::~CFSM_Logic() = default;

// GetRuleParts casts the base pointer to this Transition type without a check. A subclass with an
// unrelated transition type must therefore override both methods together.
BaseFSM::Transition* CFSM_Logic::NewTransition()
{
    return lgc_create<Transition>();
}

bool CFSM_Logic::Load(const VScriptBlock* root)
{
    if (root == nullptr)
        return false;
    // Without the key the present name stays, which is "Rule" by default.
    if (const char* rb = root->GetString("RuleBlock"); rb != nullptr && m_RuleBlock != rb)
        m_RuleBlock = rb;
    // The masks start empty here and are filled by MarkTestedIndex as rules load. Clearing them
    // after any rule was read would lose its registers.
    if (ReadLogicFlag(root, "TestConditionMask", false))
    {
        m_HasMask = true;
        for (auto& m : m_TestConditionMask)
            m.Clear();
    }
    return BaseFSM::Load(root);
}

// Records that some rule reads this register, for CanLeaveState. The range check lets callers pass
// an index they have not compared with MAX_REGISTERS; one past the limit has no bit in the mask
// and is ignored.
void CFSM_Logic::MarkTestedIndex(uint32_t kind, uint32_t index)
{
    if (!m_HasMask || kind > KIND_STRING || index >= MAX_REGISTERS)
        return;
    m_TestConditionMask[kind].Set(index, true);
}

// Reads an operator and an unsigned number with optional blanks around them, one character at a
// time. ">= 2.5" gives ">=" and 2.5, and "<10" gives "<" and 10, but "> -1" and "> 5 m" are
// refused. It may accept an operator that CompareIndex does not know, so callers check that as
// well. After a refusal op can hold a partial text.
bool CFSM_Logic::ParseComparison(const char* text, std::string& op, float& value)
{
    enum
    {
        START,
        OPERATOR,
        BEFORE_NUMBER,
        NUMBER,
        AFTER_NUMBER
    } state = START;
    std::string number;
    bool dot = false;
    op.clear();
    // The loop needs no end test because each state returns on the terminator: the first three
    // refuse the text, the two number states accept it.
    for (const char* p = text;; ++p)
    {
        const char c = *p;
        switch (state)
        {
        case START:
            if (c == ' ')
                continue;
            if (c == '<' || c == '=' || c == '>' || c == '!')
            {
                op = c;
                state = OPERATOR;
                continue;
            }
            return false;
        case OPERATOR:
            if (c == ' ')
            {
                state = BEFORE_NUMBER;
                continue;
            }
            if (c == '=')
            {
                op += c;
                state = BEFORE_NUMBER;
                continue;
            }
            // A digit may follow directly only after a complete one-character operator. "=5" is
            // refused here and LoadRule then treats it as plain text.
            if (c >= '0' && c <= '9' && (op == "<" || op == ">"))
            {
                number += c;
                state = NUMBER;
                continue;
            }
            return false;
        case BEFORE_NUMBER:
            if (c == ' ')
                continue;
            if ((c >= '0' && c <= '9') || c == '.')
            {
                // Remembers a leading point so that a second one, as in ".5.1", is refused later.
                dot = c == '.';
                number += c;
                state = NUMBER;
                continue;
            }
            return false;
        case NUMBER:
            // The number is collected in 80 characters with its terminator; a longer one is
            // not a comparison.
            if (c >= '0' && c <= '9')
            {
                if (number.size() >= 79)
                    return false;
                number += c;
                continue;
            }
            if (c == '.')
            {
                if (dot || number.size() >= 79)
                    return false;
                dot = true;
                number += c;
                continue;
            }
            if (c == ' ')
            {
                state = AFTER_NUMBER;
                continue;
            }
            if (c == '\0')
            {
                value = float(std::strtod(number.c_str(), nullptr));
                return true;
            }
            return false;
        case AFTER_NUMBER:
            if (c == ' ')
                continue;
            if (c == '\0')
            {
                value = float(std::strtod(number.c_str(), nullptr));
                return true;
            }
            return false;
        }
    }
}

// Leaves the rule unchanged and returns false when the operator is unknown or the name gets no
// register. LoadRule ignores that result, so the key is dropped while the rule keeps its other
// conditions.
bool CFSM_Logic::AddFloatCondition(Rule& rule, const char* name, const char* op, float value)
{
    const int cmp = CompareIndex(op);
    if (cmp < 0)
        return false;
    const uint32_t reg = m_CondRegsCash->GetFloatCache().GetCondReg(name);
    if (reg == VESK_INVALID)
        return false;
    PutPair(rule.m_FloatValues[cmp], reg, value);
    rule.m_Flags |= Rule::RULE_FLOATS;
    MarkTestedIndex(KIND_FLOAT, reg);
    return true;
}

// The int twin of AddFloatCondition. Ints have lists of their own and are compared as ints, so
// values beyond 2^24, which a float cannot always hold, still compare exactly.
bool CFSM_Logic::AddIntCondition(Rule& rule, const char* name, const char* op, int32_t value)
{
    const int cmp = CompareIndex(op);
    if (cmp < 0)
        return false;
    const uint32_t reg = m_CondRegsCash->GetIntCache().GetCondReg(name);
    if (reg == VESK_INVALID)
        return false;
    PutPair(rule.m_IntValues[cmp], reg, value);
    rule.m_Flags |= Rule::RULE_INTS;
    MarkTestedIndex(KIND_INT, reg);
    return true;
}

// Reads the child rule blocks in two passes, plain ones first and negated ones second. A "!Rule"
// written before a "Rule" is therefore still stored, and later tested, after it. The call through
// LoadRule makes this recursive to the depth of the nesting. On failure the rules already in the
// list stay there and belong to its owner.
bool CFSM_Logic::LoadRuleChildren(LgcVector<Rule*>& into, const VScriptBlock* block)
{
    std::string negated(1, '!');
    // For the default name this is "!Rule". At most 62 characters of the name are used, so the
    // negated form has at most 63.
    negated.append(m_RuleBlock, 0, 62);
    for (int pass = 0; pass < 2; ++pass)
    {
        const char* name = pass == 0 ? m_RuleBlock.c_str() : negated.c_str();
        for (uint32_t b = 0; b < block->GetNumBlocks(); ++b)
        {
            const VScriptBlock* child = block->GetBlock(int32_t(b));
            if (strcasecmp(child->GetName(), name) != 0)
                continue;
            LgcPtr<Rule> sub(lgc_create<Rule>());
            if (sub == nullptr)
            {
                LogWarning("WARNING: Out of logic memory loading <%s>", GetName());
                return false;
            }
            if (!LoadRule(*sub, child))
                return false;
            // The flag does not change how the rule tests itself; whoever walks the list reads it
            // and inverts the result.
            if (pass == 1)
                sub->m_Flags |= Rule::RULE_NEGATED;
            // Released only after the push, so that a failing push still leaves the rule with an
            // owner that frees it.
            into.push_back(sub.get());
            sub.release();
        }
    }
    return true;
}

void CFSM_Logic::SetCallback(Rule& rule, const char* table, const char* function)
{
    // A later callback of the same rule replaces the earlier one; an empty name is kept, is
    // never found and so fails the rule, as a misspelt one does.
    if ((rule.m_Flags & Rule::RULE_CALLBACK) != 0)
        LogWarning("WARNING: Rule of logic <%s> has a second callback <%s.%s>; it replaces <%s.%s>",
                   GetName(), table, function, rule.m_CallbackTable.c_str(), rule.m_CallbackFunction.c_str());
    if (function[0] == '\0')
        LogWarning("WARNING: Rule of logic <%s> has a callback without a function name", GetName());
    rule.m_CallbackTable = table;
    rule.m_CallbackFunction = function;
    rule.m_Flags |= Rule::RULE_CALLBACK;
}

// Turns each usable key into one condition, and all of them must hold together. The value's type
// picks the kind: a key with true goes into the true mask, one with "< 10" into the float list for
// "<". A key that can't be used is skipped and loading goes on; apart from a null block and lack
// of memory, only a failing child rule fails the load.
bool CFSM_Logic::LoadRule(Rule& rule, const VScriptBlock* block)
{
    if (block == nullptr)
        return false;
    ConditionsRegCache& cache = *m_CondRegsCash;
    for (uint32_t k = 0; k < block->GetNumKeys(); ++k)
    {
        const VScriptKey* key = block->GetKey(int32_t(k));
        const char* name = key->GetName();
        if (IsReservedKey(key, CLASS_ID))
            continue;
        if (key->GetNumValues() == 1)
        {
            const uint32_t type = key->GetValues()[0]->Type;
            if (type == VScriptKey::T_BOOL)
            {
                // The value chooses the mask. A name given once as true and once as false lands in
                // both, and such a rule can never hold.
                const uint32_t reg = cache.GetBoolCache().GetCondReg(name);
                if (reg >= MAX_REGISTERS)
                {
                    LogWarning("WARNING: bool register <%s> past the register limit", name);
                    continue;
                }
                (key->GetBool(0) ? rule.m_TrueMask : rule.m_FalseMask).Set(reg, true);
                rule.m_Flags |= Rule::RULE_BOOLS;
                MarkTestedIndex(KIND_BOOL, reg);
            }
            else if (type == VScriptKey::T_INT)
                AddIntCondition(rule, name, "==", key->GetInt(0));
            else if (type == VScriptKey::T_FLOAT)
                AddFloatCondition(rule, name, "==", key->GetFloat(0));
            else if (type == VScriptKey::T_STRING && strcasecmp(name, "condition") == 0)
            {
                // Room for the expression first, so that a parsed one always has its place.
                rule.m_Expressions.reserve(rule.m_Expressions.size() + 1);
                // Parsed over the condition cache, the one TestRule's registers are expected to
                // follow.
                IExpression* e = NewExpression(&cache);
                if (!e->Parse(key->GetString(0)))
                {
                    // Lack of memory is looked at before the error is treated as a syntax error,
                    // which costs only this one condition.
                    FailIfOutOfMemory(e);
                    LogWarning("WARNING: %s", e->GetError());
                    delete e;
                    continue;
                }
                rule.m_Flags |= Rule::RULE_EXPRESSIONS;
                rule.m_Expressions.push_back(e);
                // The registers the expression reads are marked too; otherwise, with the mask on,
                // a change to one of them would not let the state be left.
                std::vector<IExpression::RegUses> uses;
                e->GetRegUses(uses);
                for (const auto& u : uses)
                {
                    const uint32_t kind = u.type == ValueType::T_STRING  ? KIND_STRING
                                          : u.type == ValueType::T_FLOAT ? KIND_FLOAT
                                          : u.type == ValueType::T_INT   ? KIND_INT
                                                                         : KIND_BOOL;
                    MarkTestedIndex(kind, u.reg);
                }
                // Both callbacks cast their user data to ExpressionContext, so an expression
                // prepared here must be evaluated with one, as TestRule does.
                e->SetOperatorCallback("$", LogicValueCallback);
                e->SetOperatorCallback("@", ScriptValueCallback);
            }
            else if (type == VScriptKey::T_STRING && strcasecmp(name, "callback") == 0)
                SetCallback(rule, "AI", key->GetString(0));
            else if (type == VScriptKey::T_STRING)
            {
                const char* text = key->GetString(0);
                // The text is tried as a comparison before it is taken as a string: "> 5" becomes
                // a float condition, "idle" a string that must be equal, and "!idle" a string that
                // must differ from "idle".
                std::string op;
                float value = 0.0f;
                // A comparison whose float register is past the limit is dropped (the name list
                // warned), not turned into a string test that could never hold.
                if (ParseComparison(text, op, value) && CompareIndex(op.c_str()) >= 0)
                {
                    AddFloatCondition(rule, name, op.c_str(), value);
                    continue;
                }
                const uint32_t reg = cache.GetStringCache().GetCondReg(name);
                if (reg >= MAX_REGISTERS)
                {
                    LogWarning("WARNING: string register <%s> past the register limit", name);
                    continue;
                }
                if (text[0] == '!')
                    PutPair(rule.m_StringNotEqual, reg, LgcString(text + 1));
                else
                    PutPair(rule.m_StringEqual, reg, LgcString(text));
                rule.m_Flags |= Rule::RULE_STRINGS;
                MarkTestedIndex(KIND_STRING, reg);
            }
        }
        else if (key->GetNumValues() == 2)
        {
            // The two-value form is an operator text and a number, such as ">=" and 50. The
            // number's type chooses between float and int registers, whereas a comparison written
            // as one text, ">= 50", is a float test.
            const uint32_t t0 = key->GetValues()[0]->Type, t1 = key->GetValues()[1]->Type;
            if (strcasecmp(name, "callback") == 0)
            {
                if (t0 != VScriptKey::T_STRING || t1 != VScriptKey::T_STRING)
                {
                    LogWarning("WARNING: callback of logic <%s> needs two texts", GetName());
                    continue;
                }
                SetCallback(rule, key->GetString(0), key->GetString(1));
            }
            else if (t0 == VScriptKey::T_STRING)
            {
                if (t1 == VScriptKey::T_FLOAT)
                    AddFloatCondition(rule, name, key->GetString(0), key->GetFloat(1));
                else if (t1 == VScriptKey::T_INT)
                    AddIntCondition(rule, name, key->GetString(0), key->GetInt(1));
            }
        }
    }
    // Child rules come after the keys and are alternatives: when there are some, one of them must
    // hold in addition to the keys.
    return LoadRuleChildren(rule.m_SubRules, block);
}

// The transition's own keys form the main rule and its child blocks the alternatives. LoadRule
// also gathers the children under the main rule, but a main rule without conditions is dropped
// below, so they are read again into m_Rules, where TestTransition finds them in both cases.
bool CFSM_Logic::LoadTransition(BaseFSM::Transition* base, const VScriptBlock* block)
{
    if (base == nullptr || block == nullptr)
        return false;
    RuleParts* transition = GetRuleParts(base);
    LgcPtr<Rule> main(lgc_create<Rule>());
    if (main == nullptr)
    {
        LogWarning("WARNING: Out of logic memory loading <%s>", GetName());
        return false;
    }
    if (!LoadRule(*main, block))
        return false;
    // RULE_CONDITIONS is 0x5F, every flag but RULE_NEGATED (0x20). A main rule that only carries
    // sub-rules has none of these bits.
    if ((main->m_Flags & Rule::RULE_CONDITIONS) != 0)
        transition->m_MainRule = main.release();
    if (!LoadRuleChildren(transition->m_Rules, block))
        return false;
    // Chooses the guard from the finished parts, so it must follow the loading of both the main
    // rule and the alternatives.
    SetGuard(base, *transition);
    return BaseFSM::LoadTransition(base, block);
}

// Picks the cheapest test that gives the same answer as TestTransition. A transition whose only
// key is a boolean register becomes two masks; with a float comparison added it stays with
// GUARD_CLASS.
void CFSM_Logic::SetGuard(BaseFSM::Transition* base, const RuleParts& parts)
{
    // TestTransition with no alternatives is the main rule alone (or passes without one); a rule
    // of boolean registers only, with no expression, callback or sub-rule, is its two masks.
    base->m_Guard = BaseFSM::Transition::GUARD_CLASS;
    if (!parts.m_Rules.empty())
        return;
    const Rule* main = parts.m_MainRule;
    if (main == nullptr)
    {
        base->m_Guard = BaseFSM::Transition::GUARD_OPEN;
        return;
    }
    // A new kind of condition must be added here, or a rule using it would be reduced to its
    // boolean masks and the condition never tested. Expressions and sub-rules are recognised by
    // their lists instead.
    constexpr uint32_t OTHER_KINDS = Rule::RULE_FLOATS | Rule::RULE_INTS | Rule::RULE_STRINGS | Rule::RULE_CALLBACK;
    if ((main->m_Flags & OTHER_KINDS) != 0 || !main->m_Expressions.empty() || !main->m_SubRules.empty())
        return;
    if ((main->m_Flags & Rule::RULE_BOOLS) != 0)
        base->SetBoolGuard(main->m_TrueMask, main->m_FalseMask);
    else
        base->SetBoolGuard(BitSet<1>(), BitSet<1>());
}

// All kinds of condition must hold, checked from plain registers through expressions to the script
// callback, and the first failure ends the test. Sub-rules come last, and one of them is enough.
// The rule's own RULE_NEGATED flag is not applied here but by the caller. Without conditions the
// rule fails.
bool CFSM_Logic::TestRule(const Rule& rule, const LogicInput& input) const
{
    const Conditions* conds = input.pConditions;
    if (conds == nullptr)
        return false;
    if ((rule.m_Flags & Rule::RULE_BOOLS) != 0)
    {
        // With register 2 in the true mask and 5 in the false mask, the bits 0x04 pass, while 0x24
        // fails because register 5 is set.
        const BitSet<1>& bools = conds->GetBools();
        if (!bools.Includes(rule.m_TrueMask) || bools.Intersects(rule.m_FalseMask))
            return false;
    }
    // A register beyond those the caller supplied fails the rule instead of being read out of
    // range. The int and string lists below follow the same rule.
    if ((rule.m_Flags & Rule::RULE_FLOATS) != 0)
        for (uint32_t c = 0; c < Rule::CMP_COUNT; ++c)
            for (const auto& p : rule.m_FloatValues[c])
                if (p.reg >= conds->NumFloats() || !Compare<double>(c, conds->GetFloat(p.reg), p.value))
                    return false;
    if ((rule.m_Flags & Rule::RULE_INTS) != 0)
        for (uint32_t c = 0; c < Rule::CMP_COUNT; ++c)
            for (const auto& p : rule.m_IntValues[c])
                if (p.reg >= conds->NumInts() || !Compare<int32_t>(c, conds->GetInt(p.reg), p.value))
                    return false;
    if ((rule.m_Flags & Rule::RULE_STRINGS) != 0)
    {
        for (const auto& p : rule.m_StringEqual)
            if (p.reg >= conds->NumStrings() || p.value != conds->GetString(p.reg))
                return false;
        for (const auto& p : rule.m_StringNotEqual)
            if (p.reg >= conds->NumStrings() || p.value == conds->GetString(p.reg))
                return false;
    }
    // Only a clear false fails the rule. An expression that can't be evaluated, or that gives
    // something other than a boolean, is logged and passed over.
    for (const IExpression* e : rule.m_Expressions)
    {
        // One context for each expression: the texts kept for it are freed before the next one
        // runs.
        ExpressionContext context(input);
        Value v;
        if (!e->Evaluate(*conds, v, &context))
        {
            LogWarning("WARNING: Can't evaluate expression <%s>", e->GetText());
            continue;
        }
        if (v.type != ValueType::T_BOOL)
        {
            LogWarning("WARNING: Bad expression <%s> result", e->GetText());
            continue;
        }
        if (!v.b)
            return false;
    }
    if ((rule.m_Flags & Rule::RULE_CALLBACK) != 0)
    {
        if (!CallRuleCallback(rule.m_CallbackTable, rule.m_CallbackFunction, input))
            return false;
    }
    // The inequality applies the negation: a negated sub-rule that tests false gives false != true
    // and so holds, and one that tests true does not.
    if (!rule.m_SubRules.empty())
    {
        for (const Rule* sub : rule.m_SubRules)
            if (TestRule(*sub, input) != ((sub->m_Flags & Rule::RULE_NEGATED) != 0))
                return true;
        return false;
    }
    return true;
}

// The main rule, if any, must hold, and so must at least one alternative when there are some. A
// transition with neither always passes.
bool CFSM_Logic::TestTransition(const Link& link, const LogicInput& input)
{
    const RuleParts* t = GetRuleParts(link.pTransition);
    if (t->m_MainRule != nullptr && !TestRule(*t->m_MainRule, input))
        return false;
    if (t->m_Rules.empty())
        return true;
    for (const Rule* r : t->m_Rules)
        if (TestRule(*r, input) != ((r->m_Flags & Rule::RULE_NEGATED) != 0))
            return true;
    return false;
}

// With the mask on, the base's consent is not enough: a register that some rule reads must also
// have changed. If the rules read only boolean register 3, a change of register 7 keeps the state.
// Script callbacks mark no register, so what they look at doesn't count here. Without the mask or
// without conditions the base's answer stands.
bool CFSM_Logic::CanLeaveState(const LogicInput& input, const State* state)
{
    if (!BaseFSM::CanLeaveState(input, state))
        return false;
    if (!m_HasMask || input.pConditions == nullptr)
        return true;
    for (uint32_t kind = 0; kind < 4; ++kind)
    {
        const Conditions::RegType type = kind == KIND_BOOL    ? Conditions::TYPE_BOOL
                                         : kind == KIND_FLOAT ? Conditions::TYPE_FLOAT
                                         : kind == KIND_INT   ? Conditions::TYPE_INT
                                                              : Conditions::TYPE_STRING;
        if (m_TestConditionMask[kind].Intersects(input.pConditions->GetChanges(type)))
            return true;
    }
    return false;
}

// "patrol" gives that logic and no register, "[patrol].speed" gives "patrol" and "speed", and
// "[patrol]" leaves the register empty. A stray "]", a nested "[" or a second pair of brackets is
// malformed.
bool SplitLogicReference(const char* text, std::string& logic, std::string& reg)
{
    logic.clear();
    reg.clear();
    const char* open = std::strchr(text, '[');
    const char* close = std::strchr(text, ']');
    if (open == nullptr)
    {
        if (close != nullptr)
            return false;
        logic = text;
        return true;
    }
    if (close == nullptr)
        return true; // an unclosed bracket: empty logic name
    if (close < open)
        return false;
    if (std::memchr(open + 1, '[', size_t(close - open - 1)) != nullptr)
        return false;
    const char* rest = close + 1;
    if (std::strpbrk(rest, "[]") != nullptr)
        return false;
    // For "[patrol].speed" the brackets are at 0 and 7, so six characters are taken. The register
    // is all that follows the first point after the bracket and may contain further points.
    logic.assign(open + 1, size_t(close - open - 1));
    if (const char* dot = std::strchr(rest, '.'))
        reg = dot + 1;
    return true;
}

bool LogicValueCallback(const Value& v1, const Value&, void* userData, Value& result)
{
    result = Value::Bool(false);
    if (v1.type != ValueType::T_STRING || userData == nullptr)
        return true;
    auto* context = static_cast<ExpressionContext*>(userData);
    std::string name, reg;
    // An unclosed bracket is reported as success with an empty name, which is why the name is
    // tested as well.
    if (!SplitLogicReference(v1.s, name, reg) || name.empty())
        return true;
    // The name comes from the logic file: one outside the data roots loads nothing.
    if (!VFS_IsSafeName(name.c_str()))
    {
        LogWarning("WARNING: Can't find file <%s>", name.c_str());
        return true;
    }
    if (context->input.pStateRegCache == nullptr || context->input.pConditions == nullptr)
        return true;
    // The other logic is loaded over the caller's state names and condition registers, so the
    // indices it resolves fit the input handed to Process below.
    LogicCache cache{context->input.pStateRegCache, context->input.pConditions->GetCache()};
    ILogic* logic = LogicManager::GetSg().GetLogic(name.c_str(), cache, 0);
    // From here on the logic is held until the Release at the end, so a new early return further
    // down would have to release it too.
    if (logic == nullptr)
        return true;
    // The output registers are built over the cache the logic writes, which is its own when it
    // keeps its output names apart from its input names.
    Conditions outputs(logic->GetConditionsRegCash());
    LogicOutput output;
    output.pOutputConditions = &outputs;
    if (logic->Process(context->input, output, nullptr))
    {
        // Texts are copied: the outputs end with this call, and a state name may move when a
        // later "$" of the same expression loads a logic that adds names.
        if (reg.empty())
            result = Value::String(context->Keep(output.stateName));
        else if (ConditionsRegCache* c = outputs.GetCache())
        {
            // The kinds are searched in the order bool, float, int, string, and a name present in
            // several gives the first. A name in none leaves the result false.
            uint32_t i;
            if ((i = c->GetBoolCache().Find(reg.c_str())) != VESK_INVALID)
                result = Value::Bool(outputs.GetBool(i));
            else if ((i = c->GetFloatCache().Find(reg.c_str())) != VESK_INVALID)
                result = Value::Float(outputs.GetFloat(i));
            else if ((i = c->GetIntCache().Find(reg.c_str())) != VESK_INVALID)
                result = Value::Int(outputs.GetInt(i));
            else if ((i = c->GetStringCache().Find(reg.c_str())) != VESK_INVALID)
                result = Value::String(context->Keep(outputs.GetString(i)));
        }
    }
    logic->Release();
    return true;
}

} // namespace Vesk::kavrel::ai::logic
