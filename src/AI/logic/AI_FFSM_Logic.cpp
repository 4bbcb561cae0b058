/*
 * Loads fuzzy transition rules from script blocks, scores links against float condition registers
 * and narrows a state's links to one. LoadSettings fills the operators, the limit and the set and
 * transform tables first, because LoadTransition resolves the words of a rule to indices into
 * those tables. At run time PrepareProcess gives the current state a weight of 1, and
 * FilterTransitions then scores each link through EvaluateFuzzyRule, TermValue and Membership. A
 * link's score is combined with the weight of the state it leaves and merged into the weight of
 * the state it enters, so the records carry scores along a chain of states. Cloning repeats the
 * tables unchanged and translates only the register indices.
 */
#include "AI/logic/AI_FFSM_Logic.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>
#include <utility>

#include "AI/logic/AI_Conditions.h"
#include "AI/logic/AI_LogicAlloc.h"
#include "Core/Log.h"
#include "Core/Rand.h"
#include "Core/VScript.h"

namespace Vesk::kavrel::ai::logic
{

// A rule owns its sub-rules, so destroying the top rule takes down the whole tree. A plain member
// copy would give two rules the same children; CopyRule builds a separate tree instead.
FFSM_Logic::FuzzyRule::~FuzzyRule()
{
    for (FuzzyRule* r : m_OrRules)
        lgc_destroy(r);
    for (FuzzyRule* r : m_NotRules)
        lgc_destroy(r);
}

// The transition part is the single owner of its rule, which is why the struct forbids copying and
// why replacing the rule means destroying the old one first.
FFSM_Logic::FuzzyParts::~FuzzyParts()
{
    lgc_destroy(m_FuzzyRule);
}

// The built-in sets and modifiers go in before anything is loaded, so a rule can use them without
// a fuzzy block. For an input x, small is 1 at 0 and reaches 0 at 2/3, while large leaves 0 at 1/3
// and reaches 1 at 1.
FFSM_Logic::FFSM_Logic(const LogicCache& cache) : BaseFSM(cache)
{
    Set small;
    small.m_Name = "small";
    small.a = -1.5f;
    small.b = 1.0f;
    Set large;
    large.m_Name = "large";
    large.a = 1.5f;
    large.b = -0.5f;
    // A two-piece line peaking in the middle: up to X0 it is 1.5x + 0.25, beyond it 1 - 1.5(x -
    // 0.5). Both pieces give 1 at x = 0.5, and both ends of [0, 1] give 0.25.
    Set medium;
    medium.m_Name = "medium";
    medium.m_Type = Set::SET_LINEAR_2;
    medium.a = 1.5f;
    medium.b = 0.25f;
    medium.a_ = -1.5f;
    medium.b_ = 1.0f;
    medium.X0 = 0.5f;
    m_Sets.push_back(std::move(small));
    m_Sets.push_back(std::move(large));
    m_Sets.push_back(std::move(medium));
    const struct
    {
        int32_t kind;
        const char* name;
    } hedges[] = {{Modificator::MOD_COMPLEMENT, "not"},
                  {Modificator::MOD_SQRT, "near"},
                  {Modificator::MOD_SQUARE, "very"}};
    for (const auto& h : hedges)
    {
        Modificator m;
        m.m_Kind = h.kind;
        m.m_Name = h.name;
        m_Modificators.push_back(std::move(m));
    }
}

FFSM_Logic::~FFSM_Logic() = default;

// The type made here must match the static_cast in GetFuzzyParts. A class that overrides one of
// the two with another transition type has to override the other as well.
BaseFSM::Transition* FFSM_Logic::NewTransition()
{
    return lgc_create<Transition>();
}

// Products are formed in double and rounded once to float. An unknown operator code returns p,
// leaving the accumulated value unchanged.
float FFSM_Logic::Combine(uint8_t op, float p, float q)
{
    switch (op)
    {
    case OP_MIN:
        return p < q ? p : q;
    case OP_MAX:
        return p > q ? p : q;
    case OP_PROD:
        return float(double(p) * double(q));
    default:
        return p;
    }
}

// Searches from the front, so the first entry of a name wins: a loaded set that repeats a built-in
// name is stored but not found here. The returned index is kept in terms instead of a pointer,
// since the table may still grow while sets load.
int32_t FFSM_Logic::FindSet(const char* name) const
{
    for (size_t i = 0; i < m_Sets.size(); ++i)
        if (m_Sets[i].m_Name == name)
            return int32_t(i);
    return -1;
}

int32_t FFSM_Logic::FindModificator(const char* name) const
{
    for (size_t i = 0; i < m_Modificators.size(); ++i)
        if (m_Modificators[i].m_Name == name)
            return int32_t(i);
    return -1;
}

// Leaves min and max untouched when the register has no transform, so callers may read them only
// after a true result. The first entry for a register wins.
bool FFSM_Logic::FindValueTransform(uint32_t reg, float& min, float& max) const
{
    for (const ValueTransform& t : m_ValueTransforms)
        if (t.reg == reg)
        {
            min = t.min;
            max = t.max;
            return true;
        }
    return false;
}

// The block's id becomes the set name, and a block without one is refused. Missing numbers give a
// = 0 and b = 1, a flat line with full membership everywhere. An unrecognized type is reported and
// the set stays linear.
bool FFSM_Logic::LoadSet(Set& set, const VScriptBlock* block)
{
    if (block->GetId()[0] == '\0')
        return false;
    set.m_Name = block->GetId();
    set.a = ReadLogicFloat(block, "a", 0.0f);
    set.a_ = ReadLogicFloat(block, "a_", 0.0f);
    set.b = ReadLogicFloat(block, "b", 1.0f);
    set.b_ = ReadLogicFloat(block, "b_", 1.0f);
    set.X0 = ReadLogicFloat(block, "X0", 0.0f);
    set.m_Type = Set::SET_LINEAR;
    if (const VScriptKey* type = block->GetKeyOfType("type", VScriptKey::T_STRING))
    {
        const char* t = type->GetString(0);
        if (strcasecmp(t, "linear") == 0 || strcasecmp(t, "linear_1") == 0)
            set.m_Type = Set::SET_LINEAR;
        else if (strcasecmp(t, "linear_2") == 0)
            set.m_Type = Set::SET_LINEAR_2;
        else
            LogPrintf("Warning: can't recognize fuzzy set type <%s>", t);
    }
    return true;
}

// A set that fails to load is reported and skipped without failing the block. Entries are appended
// to what the tables already hold.
bool FFSM_Logic::LoadFuzzyBlock(const VScriptBlock* block)
{
    for (uint32_t b = 0; b < block->GetNumBlocks(); ++b)
    {
        const VScriptBlock* child = block->GetBlock(int32_t(b));
        if (strcasecmp(child->GetName(), "Set") != 0)
            continue;
        Set set;
        if (LoadSet(set, child))
            m_Sets.push_back(std::move(set));
        else
            LogWarning("WARNING: Can't load fuzzy set <%s>...", child->GetName());
    }
    for (uint32_t b = 0; b < block->GetNumBlocks(); ++b)
    {
        const VScriptBlock* child = block->GetBlock(int32_t(b));
        if (strcasecmp(child->GetName(), "ValTransform") != 0 || child->GetId()[0] == '\0')
            continue;
        // A register the name list refuses (it is full) has no transform; the list has warned.
        const uint32_t reg = m_CondRegsCash->GetFloatCache().GetCondReg(child->GetId());
        if (reg >= MAX_REGISTERS)
            continue;
        m_ValueTransforms.push_back(
            ValueTransform{reg, ReadLogicFloat(child, "min", 0.0f), ReadLogicFloat(child, "max", 1.0f)});
    }
    return true;
}

// Parses a key such as "health [0, 100]" into the register of health with the range 0 to 100. A
// bare "health" is valid too and leaves m_Range false. Only the space character counts as a blank,
// and text after the closing bracket is not examined.
bool FFSM_Logic::ParseTermName(RuleAndToken& term, const char* text)
{
    const char* p = text;
    while (*p == ' ')
        ++p;
    if (*p == '\0' || (*p >= '0' && *p <= '9') || *p == '-' || *p == '[' || *p == ']')
        return false;
    std::string name;
    while (*p != '\0' && *p != ' ' && *p != '[')
    {
        if (*p == ']' || name.size() >= MAX_WORD)
            return false;
        name += *p++;
    }
    term.m_Reg = m_CondRegsCash->GetFloatCache().GetCondReg(name.c_str());
    if (term.m_Reg >= MAX_REGISTERS)
        return false;
    while (*p == ' ')
        ++p;
    if (*p == '\0')
        return true;
    if (*p != '[')
        return false;
    ++p;
    term.m_Range = true;
    // Numbers are gathered from digits, dots and minus signs only, so a plus sign or an exponent
    // ends the number and makes the separator check that follows fail.
    auto isNum = [](char c) { return c == '-' || c == '.' || (c >= '0' && c <= '9'); };
    std::string lo, hi;
    while (*p == ' ')
        ++p;
    while (isNum(*p) && lo.size() < MAX_WORD)
        lo += *p++;
    if (lo.empty())
        return false;
    while (*p == ' ')
        ++p;
    if (*p != ',')
        return false;
    ++p;
    while (*p == ' ' || *p == ']')
        ++p;
    while (isNum(*p) && hi.size() < MAX_WORD)
        hi += *p++;
    if (hi.empty())
        return false;
    while (*p == ' ')
        ++p;
    if (*p != ']')
        return false;
    term.m_Min = float(std::strtod(lo.c_str(), nullptr));
    term.m_Max = float(std::strtod(hi.c_str(), nullptr));
    return true;
}

// Splits text such as "very not small" into words: the last names the set, those before it are
// modifiers kept in written order. One unknown word fails the whole term.
bool FFSM_Logic::ParseTermValue(RuleAndToken& term, const char* text)
{
    std::vector<std::string> words;
    const char* p = text;
    for (;;)
    {
        while (*p == ' ')
            ++p;
        if (*p == '\0')
            return false; // empty, blanks only, or a trailing blank
        std::string w;
        while (*p != '\0' && *p != ' ')
        {
            if (w.size() >= MAX_WORD)
                return false;
            w += *p++;
        }
        words.push_back(w);
        if (*p == '\0')
            break;
    }
    const int32_t set = FindSet(words.back().c_str());
    if (set < 0)
    {
        LogWarning("WARNING: Can't find fuzzy set: %s", words.back().c_str());
        return false;
    }
    term.m_Set = set;
    for (size_t i = 0; i + 1 < words.size(); ++i)
    {
        const int32_t m = FindModificator(words[i].c_str());
        if (m < 0)
        {
            LogWarning("WARNING: Can't find fuzzy modificator: %s", words[i].c_str());
            return false;
        }
        term.m_Modificators.push_back(m);
    }
    return true;
}

// Each key with a single string value that is not reserved becomes a term, and child blocks become
// sub-rules by recursion. For example, the key "health [0, 100]" with the value "is very small"
// tests health scaled to [0, 1] against the squared small set. One bad term or sub-rule fails the
// entire rule.
bool FFSM_Logic::LoadFuzzyRule(FuzzyRule& rule, const VScriptBlock* block)
{
    for (uint32_t k = 0; k < block->GetNumKeys(); ++k)
    {
        const VScriptKey* key = block->GetKey(int32_t(k));
        if (key->GetNumValues() != 1 || key->GetValues()[0]->Type != VScriptKey::T_STRING ||
            IsReservedKey(key, CLASS_ID))
            continue;
        RuleAndToken term;
        if (!ParseTermName(term, key->GetName()))
        {
            LogWarning("WARNING: Can't parse rule name: <%s>", key->GetName());
            return false;
        }
        float lo, hi;
        // A range written in the key takes precedence; the register's shared transform applies
        // only to a term without one.
        if (!term.m_Range && FindValueTransform(term.m_Reg, lo, hi))
        {
            term.m_Min = lo;
            term.m_Max = hi;
            term.m_Range = true;
        }
        const char* value = key->GetString(0);
        // The first three characters ("is ") are skipped; a shorter value has no term text.
        const char* rest = std::strlen(value) >= 3 ? value + 3 : "";
        if (!ParseTermValue(term, rest))
        {
            LogWarning("WARNING: Can't parse rule name: <%s>", rest);
            return false;
        }
        rule.m_Terms.push_back(term);
    }
    // Blocks named with a leading '!' hold negated sub-rules, "!Rule" for the default name. At
    // most 62 characters of the name follow the mark, so a longer block name is matched by its
    // beginning.
    std::string negated(1, '!');
    negated.append(m_FuzzyRuleBlock, 0, 62);
    for (int pass = 0; pass < 2; ++pass)
    {
        const char* name = pass == 0 ? m_FuzzyRuleBlock.c_str() : negated.c_str();
        for (uint32_t b = 0; b < block->GetNumBlocks(); ++b)
        {
            const VScriptBlock* child = block->GetBlock(int32_t(b));
            if (strcasecmp(child->GetName(), name) != 0)
                continue;
            // The smart pointer holds the sub-rule until it is in the list, so an early return on
            // a parse failure does not leak it. It lets go only after push_back has succeeded.
            LgcPtr<FuzzyRule> sub(lgc_create<FuzzyRule>());
            if (sub == nullptr)
            {
                LogWarning("WARNING: Out of logic memory loading <%s>", GetName());
                return false;
            }
            if (!LoadFuzzyRule(*sub, child))
                return false;
            (pass == 0 ? rule.m_OrRules : rule.m_NotRules).push_back(sub.get());
            sub.release();
        }
    }
    return true;
}

// Evaluates the set's line at x, clamps it, then applies the modifiers. With "very small" and x =
// 0.4 the line gives -1.5 * 0.4 + 1 = 0.4, and squaring makes 0.16. A term without a set has no
// membership.
float FFSM_Logic::Membership(float x, const RuleAndToken& term) const
{
    if (term.m_Set < 0)
        return 0.0f;
    const Set& s = m_Sets[size_t(term.m_Set)];
    float y;
    if (s.m_Type == Set::SET_LINEAR)
        y = float(double(s.a) * double(x) + double(s.b));
    else if (s.m_Type == Set::SET_LINEAR_2)
        y = x > s.X0 ? float((double(x) - double(s.X0)) * double(s.a_) + double(s.b_))
                     : float(double(s.a) * double(x) + double(s.b));
    else
        y = 1.0f;
    // Clamped to [0, 1]; a register holding no number (NaN) counts as no membership.
    y = y > 1.0f ? 1.0f : y >= 0.0f ? y : 0.0f;
    // Modifiers run from the last to the first, so the word nearest the set acts first: "very not
    // small" squares the complement. The clamp above has to come before this loop, as it keeps the
    // square root from seeing a negative number.
    for (size_t i = term.m_Modificators.size(); i-- > 0;)
    {
        switch (m_Modificators[size_t(term.m_Modificators[i])].m_Kind & 0xFF)
        {
        case Modificator::MOD_COMPLEMENT:
            y = float(1.0 - double(y));
            break;
        case Modificator::MOD_SQRT:
            y = float(std::sqrt(double(y)));
            break;
        case Modificator::MOD_SQUARE:
            y = float(double(y) * double(y));
            break;
        default:
            break;
        }
    }
    return y;
}

float FFSM_Logic::TermValue(const LogicInput& input, const RuleAndToken& term) const
{
    float v = input.pConditions != nullptr ? input.pConditions->GetFloat(term.m_Reg) : 0.0f;
    if (term.m_Range)
    {
        // The register value mapped onto [0, 1] through the range; a range of zero width takes
        // the limit of the mapping (1 above the bound) instead of dividing by zero, and an
        // inverted range maps as written.
        if (!(v > term.m_Min))
            v = 0.0f;
        else if (term.m_Max == term.m_Min)
            v = 1.0f;
        else
        {
            v = (v - term.m_Min) / (term.m_Max - term.m_Min);
            v = v > 1.0f ? 1.0f : v;
        }
    }
    return Membership(v, term);
}

// Joins the terms with the AND operator, starting from 1, the neutral value for min and prod; a
// rule with no terms therefore begins at full strength.
float FFSM_Logic::EvaluateFuzzyRule(const FuzzyRule& rule, const LogicInput& input) const
{
    float acc = 1.0f;
    for (const RuleAndToken& t : rule.m_Terms)
        acc = Combine(m_OperatorAnd, acc, TermValue(input, t));
    // A rule already under the limit skips its sub-rules. With min or prod as AND they could only
    // lower the value further.
    if (m_TransitionLimit > acc)
        return acc;
    // The sub-rules are joined with OR and the result is ANDed with the terms. This branch
    // returns, so negated sub-rules count only in a rule that has no plain ones.
    if (!rule.m_OrRules.empty())
    {
        float o = 0.0f;
        for (const FuzzyRule* r : rule.m_OrRules)
            o = Combine(m_OperatorOr, o, EvaluateFuzzyRule(*r, input));
        return Combine(m_OperatorAnd, acc, o);
    }
    if (!rule.m_NotRules.empty())
    {
        float o = 0.0f;
        // Each sub-rule is complemented before the join. With min and max, terms at 0.8 and
        // sub-rules at 0.3 and 0.6 give max(0.7, 0.4) = 0.7, then min(0.8, 0.7) = 0.7.
        for (const FuzzyRule* r : rule.m_NotRules)
            o = Combine(m_OperatorOr, o, 1.0f - EvaluateFuzzyRule(*r, input));
        return Combine(m_OperatorAnd, acc, o);
    }
    return acc;
}

// Missing keys keep the current limit, operators and rule block name, and an unrecognized operator
// word does the same.
bool FFSM_Logic::LoadSettings(const VScriptBlock* root)
{
    m_TransitionLimit = ReadLogicFloat(root, "TransitionLimit", m_TransitionLimit);
    auto parseOp = [&](const char* key, uint8_t& op)
    {
        const VScriptKey* k = root->GetKeyOfType(key, VScriptKey::T_STRING);
        if (k == nullptr)
            return;
        const char* v = k->GetString(0);
        if (strcasecmp(v, "min") == 0)
            op = OP_MIN;
        else if (strcasecmp(v, "max") == 0)
            op = OP_MAX;
        else if (strcasecmp(v, "prod") == 0)
            op = OP_PROD;
    };
    parseOp("OperatorAnd", m_OperatorAnd);
    parseOp("OperatorOr", m_OperatorOr);
    if (const char* rb = root->GetString("RuleBlock"); rb != nullptr && m_FuzzyRuleBlock != rb)
        m_FuzzyRuleBlock = rb;
    if (ReadLogicFlag(root, "ConcatenateParentScore", true))
        m_FuzzyFlags |= FFSM_CONCATENATE_PARENT_SCORE;
    else
        m_FuzzyFlags &= uint16_t(~FFSM_CONCATENATE_PARENT_SCORE);
    if (const VScriptBlock* fuzzy = root->GetChildBlock("fuzzy"))
        LoadFuzzyBlock(fuzzy);
    return true;
}

bool FFSM_Logic::Load(const VScriptBlock* root)
{
    // Settings are read before the base load so that the sets, transforms and rule block name are
    // in place when transitions look them up.
    if (root == nullptr || !LoadSettings(root))
        return false;
    if (!BaseFSM::Load(root))
        return false;
    LoadFlag(root, UseRandom, false);
    return true;
}

// The new rule is parsed completely before the old one is destroyed, so a failure leaves the
// transition with the rule it had.
bool FFSM_Logic::LoadTransition(BaseFSM::Transition* base, const VScriptBlock* block)
{
    FuzzyParts* t = GetFuzzyParts(base);
    LgcPtr<FuzzyRule> rule(lgc_create<FuzzyRule>());
    if (rule == nullptr)
    {
        LogWarning("WARNING: Out of logic memory loading <%s>", GetName());
        return false;
    }
    if (!LoadFuzzyRule(*rule, block))
        return false;
    lgc_destroy(t->m_FuzzyRule);
    t->m_FuzzyRule = rule.release();
    return true;
}

// BaseFSM is a virtual base, so only dynamic_cast can go down to this class. The base copy must
// run before the fuzzy part, which pairs transitions by index.
bool FFSM_Logic::CopyInto(BaseFSM* clone, const LogicCache& target)
{
    auto* fuzzy = dynamic_cast<FFSM_Logic*>(clone);
    return fuzzy != nullptr && BaseFSM::CopyInto(clone, target) && CopyFuzzyInto(*fuzzy);
}

// Indices are meaningful only within one cache. With a shared cache the index passes through;
// otherwise the register is found by name in the clone's list, and VESK_INVALID is returned if it
// has no name here.
uint32_t FFSM_Logic::CopyRegister(uint32_t reg, const FFSM_Logic& clone) const
{
    if (reg == VESK_INVALID)
        return VESK_INVALID;
    if (clone.m_CondRegsCash.Get() == m_CondRegsCash.Get())
        return reg;
    const char* name = m_CondRegsCash->GetFloatCache().GetName(reg);
    return name != nullptr ? clone.m_CondRegsCash->GetFloatCache().GetCondReg(name) : VESK_INVALID;
}

// The set and modifier indices are copied as they are, which holds because CopyFuzzyInto gives the
// clone the same tables in the same order. A source term without a register is accepted; a
// register that cannot be mapped is a failure.
bool FFSM_Logic::CopyTerm(const RuleAndToken& source, RuleAndToken& target, const FFSM_Logic& clone) const
{
    target = source;
    target.m_Reg = CopyRegister(source.m_Reg, clone);
    return source.m_Reg == VESK_INVALID || target.m_Reg < MAX_REGISTERS;
}

bool FFSM_Logic::CopyRule(const FuzzyRule& source, FuzzyRule& target, const FFSM_Logic& clone) const
{
    target.m_Terms.resize(source.m_Terms.size());
    for (size_t i = 0; i < source.m_Terms.size(); ++i)
        if (!CopyTerm(source.m_Terms[i], target.m_Terms[i], clone))
            return false;
    for (int pass = 0; pass < 2; ++pass)
    {
        const LgcVector<FuzzyRule*>& from = pass == 0 ? source.m_OrRules : source.m_NotRules;
        LgcVector<FuzzyRule*>& into = pass == 0 ? target.m_OrRules : target.m_NotRules;
        // Room is reserved ahead because the sub-rule is released inside the push_back call below;
        // a reallocation failing at that point would leave it without an owner.
        into.reserve(from.size());
        for (const FuzzyRule* r : from)
        {
            LgcPtr<FuzzyRule> sub(lgc_create<FuzzyRule>());
            if (sub == nullptr || !CopyRule(*r, *sub, clone))
                return false;
            into.push_back(sub.release());
        }
    }
    return true;
}

// Assigning the tables replaces the built-in entries that the clone's constructor added, so they
// do not appear twice. A false result can leave the clone partly filled.
bool FFSM_Logic::CopyFuzzyInto(FFSM_Logic& clone) const
{
    clone.m_OperatorAnd = m_OperatorAnd;
    clone.m_OperatorOr = m_OperatorOr;
    clone.m_FuzzyFlags = m_FuzzyFlags;
    clone.m_TransitionLimit = m_TransitionLimit;
    clone.m_FuzzyRuleBlock = m_FuzzyRuleBlock;
    clone.m_Sets = m_Sets;
    clone.m_Modificators = m_Modificators;
    // Transforms are rebuilt one by one instead of assigned, because each holds a register index
    // that may differ in the clone's cache.
    clone.m_ValueTransforms.resize(0);
    for (const ValueTransform& t : m_ValueTransforms)
    {
        const uint32_t reg = CopyRegister(t.reg, clone);
        if (reg >= MAX_REGISTERS)
            return false;
        clone.m_ValueTransforms.push_back(ValueTransform{reg, t.min, t.max});
    }
    // The base copy makes the clone's transitions in the order of this machine's.
    if (clone.m_Transitions.size() != m_Transitions.size())
        return false;
    for (size_t i = 0; i < m_Transitions.size(); ++i)
    {
        const FuzzyParts* from = GetFuzzyParts(m_Transitions[i]);
        if (from->m_FuzzyRule == nullptr)
            continue;
        LgcPtr<FuzzyRule> rule(lgc_create<FuzzyRule>());
        if (rule == nullptr || !CopyRule(*from->m_FuzzyRule, *rule, clone))
            return false;
        FuzzyParts* into = clone.GetFuzzyParts(clone.m_Transitions[i]);
        lgc_destroy(into->m_FuzzyRule);
        into->m_FuzzyRule = rule.release();
    }
    return true;
}

// The current state is the root of the scoring. A weight of 1 lets its links keep their own rule
// values under min or prod.
void FFSM_Logic::PrepareProcess(const State* current, StateParseData* records)
{
    records[current->m_Id].weight = 1.0f;
}

uint32_t FFSM_Logic::ScoreLinks(Link* links, uint32_t count, const LogicInput& input, StateParseData* records,
                                float* scores)
{
    return ScoreRanked(links, count, input, records, scores, nullptr);
}

// Scores the links in place, compacts the kept ones to the front and returns their number. All
// links must leave the same state, since the parent weight comes from the first. The arrays scores
// and ranks, when ranks is given, need room for count entries.
uint32_t FFSM_Logic::ScoreRanked(Link* links, uint32_t count, const LogicInput& input,
                                 StateParseData* records, float* scores, uint32_t* ranks)
{
    uint32_t sequence = 0;
    if (count == 0)
        return 0;
    // Read once before the loop, because a link leading back to its own state changes this same
    // record while scoring.
    const float parent = records[links[0].pFrom->m_Id].weight;
    for (uint32_t i = count; i-- > 0;)
    {
        // A link without a transition or a rule counts as fully true, so its score depends on the
        // parent weight alone.
        const FuzzyParts* t = links[i].pTransition != nullptr ? GetFuzzyParts(links[i].pTransition) : nullptr;
        const float s =
            t != nullptr && t->m_FuzzyRule != nullptr ? EvaluateFuzzyRule(*t->m_FuzzyRule, input) : 1.0f;
        const float score = Combine(m_OperatorAnd, s, parent);
        // The last entry fills the gap. Walking backwards means that entry has already been
        // scored, so its score and rank move with it and nothing is skipped. With scores 0.5, 0.05
        // and 0.8 and a limit of 0.1, the third link moves to index 1 and the kept ranks are 1 and
        // 0. A score equal to the limit stays.
        if (m_TransitionLimit > score)
        {
            links[i] = links[count - 1];
            scores[i] = scores[count - 1];
            if (ranks != nullptr)
                ranks[i] = ranks[count - 1];
            --count;
            continue;
        }
        // Several links may reach the same state, so its weight gathers their scores through the
        // OR operator instead of being overwritten.
        float& w = records[links[i].pTo->m_Id].weight;
        w = Combine(m_OperatorOr, w, score);
        scores[i] = score;
        if (ranks != nullptr)
            ranks[i] = sequence++;
    }
    return count;
}

// Leaves the chosen link at links[0] and returns 1, or returns 0 when no link reaches the limit.
// With a single survivor nothing is drawn, so no random number is used up.
uint32_t FFSM_Logic::FilterTransitions(Link* links, uint32_t count, const LogicInput& input,
                                       StateParseData* records)
{
    LgcScratch<float> scoreArray(count);
    LgcScratch<uint32_t> rankArray(count);
    float* scores = scoreArray.data();
    uint32_t* ranks = rankArray.data();
    const uint32_t kept = ScoreRanked(links, count, input, records, scores, ranks);
    if (kept <= 1)
        return kept;
    // The kept links in the order they were scored (the last of the list first).
    LgcScratch<uint32_t> orderArray(kept);
    uint32_t* order = orderArray.data();
    // Inverts the ranks: order[n] is the index of the link scored n-th. Ranks of 1 and 0 give an
    // order of 1, 0. Removals shuffle the array, so both selection methods below walk this order.
    for (uint32_t i = 0; i < kept; ++i)
        order[ranks[i] < kept ? ranks[i] : 0] = i;
    uint32_t chosen = 0;
    if ((m_Flags & UseRandom) != 0)
    {
        float sum = 0.0f;
        for (uint32_t i = kept; i-- > 0;)
            sum = float(double(sum) + double(scores[i]));
        const double r = double(Vesk::Rand());
        // The factor just under 1 keeps x below the sum even when r is 32767, so the strict
        // comparison in the loop can still succeed.
        const float x = float(double(sum) * double(float(r / 32767.0 * 0.9999899864196777)));
        float running = 0.0f;
        // The last link in scoring order is the fallback if rounding keeps the running total from
        // passing x.
        chosen = order[kept - 1];
        // Each link owns a stretch as long as its score. With 0.8 and 0.5 in scoring order the sum
        // is 1.3: an x of 0.6 takes the first link, an x of 0.9 the second.
        for (uint32_t n = 0; n < kept; ++n)
        {
            running = float(double(running) + double(scores[order[n]]));
            if (running > x)
            {
                chosen = order[n];
                break;
            }
        }
    }
    else
    {
        // The comparison is strict, so on a tie the link scored first wins, which is the one later
        // in the incoming list. If no score is above 0, index 0 stays chosen.
        float best = 0.0f;
        for (uint32_t n = 0; n < kept; ++n)
            if (scores[order[n]] > best)
            {
                best = scores[order[n]];
                chosen = order[n];
            }
    }
    links[0] = links[chosen];
    return 1;
}

} // namespace Vesk::kavrel::ai::logic
