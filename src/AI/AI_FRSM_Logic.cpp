/*
 * Gives a state machine fuzzy outputs: terms such as "speed is very high", attached to states and
 * transitions, become float values in the output conditions. While loading, terms are read from
 * block ids and from Output child blocks, and their names are resolved to register, set and
 * modificator numbers. When a state is chosen, OnStateChanged walks back along the path that led
 * to it and sorts the terms into one bucket per register, each with its state's weight. Defuzzify
 * then turns each filled bucket into one number. The buckets hold pointers into the loaded terms,
 * so the terms must stay in place during a step.
 */
#include "AI/AI_FRSM_Logic.h"

#include <cstring>
#include <strings.h>

#include "AI/AI_Conditions.h"
#include "AI/AI_LogicAlloc.h"
#include "Core/Log.h"
#include "Core/VScript.h"

namespace Vesk::kavrel::ai::logic
{

namespace
{
// Blank-separated tokens; with colon set, ":" is a token of its own.
std::vector<std::string> Words(const char* text, bool colon)
{
    std::vector<std::string> out;
    std::string current;
    for (const char* p = text;; ++p)
    {
        const char c = *p;
        // The closing null counts as a separator, so the last word is stored before the loop ends.
        // With colon set, "run:speed is high" gives "run", ":", "speed", "is", "high"; without it,
        // "run:speed" stays one word.
        if (c == '\0' || c == ' ' || c == '\t' || (colon && c == ':'))
        {
            if (!current.empty())
                out.push_back(current);
            current.clear();
            if (colon && c == ':')
                out.emplace_back(":");
            if (c == '\0')
                break;
            continue;
        }
        current += c;
    }
    return out;
}

// The buckets of one output step: per thread, so that steps on different threads never share
// them, and reused from step to step.
thread_local std::vector<FRSM_Logic::Bucket> t_Buckets;
} // namespace

// LoadTransition and OnStateChanged cast to this class's Transition without a check, so the object
// created here must be of that type. NewState has the same duty for State.
BaseFSM::Transition* FRSM_Logic::NewTransition()
{
    return lgc_create<Transition>();
}
BaseFSM::State* FRSM_Logic::NewState()
{
    return lgc_create<State>();
}

bool FRSM_Logic::Load(const VScriptBlock* root)
{
    if (root == nullptr)
        return false;
    // The comparison is case-sensitive, and any other string leaves the method as it was.
    if (const VScriptKey* k = root->GetKeyOfType("DfMethod", VScriptKey::T_STRING))
    {
        if (std::strcmp(k->GetString(0), "max") == 0)
            m_DfMethod = DF_MAX;
        else if (std::strcmp(k->GetString(0), "masscenter") == 0)
            m_DfMethod = DF_MASSCENTER;
    }
    m_DfDt = ReadLogicFloat(root, "DfDt", m_DfDt);
    // Written as a negated test so that NaN is caught along with zero, negative and tiny steps.
    if (!(m_DfDt > 0.0001f))
    {
        // A step that never advances would sample without end.
        LogWarning("WARNING: DfDt of logic <%s> must be positive; 0.1 is used", GetName());
        m_DfDt = 0.1f;
    }
    // Clears the bit as well as setting it, so a value left in m_OutputFlags from before does not
    // survive the read.
    auto flag = [&](const char* key, uint32_t mask, bool def)
    {
        if (ReadLogicFlag(root, key, def))
            m_OutputFlags |= mask;
        else
            m_OutputFlags &= ~mask;
    };
    flag("ModifyOnlyResultValues", FRSM_MODIFY_ONLY_RESULT_VALUES, false);
    flag("AllPossibleStates", FRSM_ALL_POSSIBLE_STATES, true);
    flag("PreemptiveValue", FRSM_PREEMPTIVE_VALUE, true);
    return FFSM_Logic::Load(root);
}

// Takes the name from the same id text that ParseFuzzyOutputText reads for terms: "run : speed is
// high" gives "run", and ": speed is high" gives an empty name. Text with no words comes back
// unchanged.
std::string FRSM_Logic::GetStateName(const char* text)
{
    const std::vector<std::string> tokens = Words(text, true);
    if (tokens.empty())
        return text;
    if (tokens[0] == ":")
        return std::string();
    return tokens[0];
}

// The last word names the fuzzy set and the words before it are modificators, kept in written
// order: "very high" is modificator "very" on set "high". On failure the term may be half filled,
// so callers drop it.
bool FRSM_Logic::MakeOutputTerm(const char* reg, const std::vector<std::string>& words, RuleAndToken& term)
{
    if (words.empty())
        return false;
    for (size_t i = 0; i + 1 < words.size(); ++i)
    {
        const int32_t m = FindModificator(words[i].c_str());
        if (m < 0)
        {
            LogPrintf("Can't find fuzzy modificator: %s", words[i].c_str());
            return false;
        }
        term.m_Modificators.push_back(m);
    }
    const int32_t set = FindSet(words.back().c_str());
    if (set < 0)
    {
        LogPrintf("Can't find fuzzy set: %s", words.back().c_str());
        return false;
    }
    term.m_Set = set;
    term.m_Reg = m_CondRegsCash->GetFloatCache().GetCondReg(reg);
    if (term.m_Reg >= MAX_REGISTERS)
        return false;
    float lo, hi;
    if (FindValueTransform(term.m_Reg, lo, hi))
    {
        term.m_Min = lo;
        term.m_Max = hi;
        term.m_Range = true;
    }
    return true;
}

// Reads "name : register is words and register is words" with a small state machine. "run : speed
// is very high and turn is low" gives the name "run" and two terms. A name alone succeeds with no
// terms, while empty or blank text returns false.
bool FRSM_Logic::ParseFuzzyOutputText(const char* text, std::string& name, Outputs& outputs)
{
    const std::vector<std::string> tokens = Words(text, true);
    if (tokens.empty())
        return false;
    struct Pending
    {
        std::string reg;
        std::vector<std::string> words;
    };
    std::vector<Pending> complete;
    Pending current;
    enum
    {
        START,
        AFTER_NAME,
        REGISTER,
        AFTER_REGISTER,
        TERM
    } state = START;
    name.clear();
    for (size_t i = 0; i < tokens.size(); ++i)
    {
        const std::string& t = tokens[i];
        switch (state)
        {
        case START:
            if (t != ":")
            {
                name = t;
                state = AFTER_NAME;
            }
            else
                state = REGISTER;
            break;
        case AFTER_NAME:
            if (t != ":")
                return false;
            state = REGISTER;
            break;
        case REGISTER:
            if (t == ":")
                return false;
            current = Pending{t, {}};
            state = AFTER_REGISTER;
            break;
        case AFTER_REGISTER:
            if (t != "is")
                return false;
            state = TERM;
            break;
        case TERM:
            // "and" closes a term, so it can't serve as a set or modificator name.
            if (t == "and")
            {
                if (current.words.empty())
                    return false;
                complete.push_back(current);
                current = Pending();
                state = REGISTER;
            }
            else
            {
                current.words.push_back(t);
                // No "and" follows the final term, so the last token has to close it.
                if (i + 1 == tokens.size())
                    complete.push_back(current);
            }
            break;
        }
    }
    // Names are looked up only after the whole text has parsed, so a syntax error leaves outputs
    // untouched. A failed lookup can still leave earlier terms appended.
    for (const Pending& p : complete)
    {
        RuleAndToken term;
        if (!MakeOutputTerm(p.reg.c_str(), p.words, term))
            return false;
        outputs.push_back(term);
    }
    return true;
}

// Here the key name is the register and its string holds the words, so key speed with "very high"
// equals "speed is very high" in an id. Keys without exactly one string value are skipped, not
// treated as errors.
bool FRSM_Logic::ReadFuzzyOutputBlock(Outputs& outputs, const VScriptBlock* block)
{
    for (uint32_t k = 0; k < block->GetNumKeys(); ++k)
    {
        const VScriptKey* key = block->GetKey(int32_t(k));
        if (key->GetNumValues() != 1 || key->GetValues()[0]->Type != VScriptKey::T_STRING)
            continue;
        RuleAndToken term;
        if (!MakeOutputTerm(key->GetName(), Words(key->GetString(0), false), term))
        {
            LogPrintf("Can't parse rule %s for value %s", key->GetString(0), key->GetName());
            return false;
        }
        outputs.push_back(term);
    }
    return true;
}

bool FRSM_Logic::LoadState(BaseFSM::State* base, const VScriptBlock* block)
{
    State* state = static_cast<State*>(base);
    std::string name;
    // An empty id also fails to parse but is allowed, hence the second test. Terms from the id go
    // in before those of the Output blocks, and that order matters where the first term for a
    // register wins.
    if (!ParseFuzzyOutputText(block->GetId(), name, state->m_Outputs) && block->GetId()[0] != '\0')
    {
        LogPrintf("Can't parse state %s", block->GetId());
        return false;
    }
    for (uint32_t b = 0; b < block->GetNumBlocks(); ++b)
    {
        const VScriptBlock* child = block->GetBlock(int32_t(b));
        if (strcasecmp(child->GetName(), "Output") == 0 && !ReadFuzzyOutputBlock(state->m_Outputs, child))
            return false;
    }
    return BaseFSM::LoadState(base, block);
}

bool FRSM_Logic::LoadTransition(BaseFSM::Transition* base, const VScriptBlock* block)
{
    Transition* t = static_cast<Transition*>(base);
    std::string name;
    if (!ParseFuzzyOutputText(block->GetId(), name, t->m_Outputs) && block->GetId()[0] != '\0')
    {
        LogPrintf("Can't parse transition %s", block->GetId());
        return false;
    }
    for (uint32_t b = 0; b < block->GetNumBlocks(); ++b)
    {
        const VScriptBlock* child = block->GetBlock(int32_t(b));
        if (strcasecmp(child->GetName(), "Output") == 0 && !ReadFuzzyOutputBlock(t->m_Outputs, child))
            return false;
    }
    return FFSM_Logic::LoadTransition(base, block);
}

// Stores the address of each term, not a copy. A register with no bucket is passed over.
void FRSM_Logic::AddOutputs(std::vector<Bucket>& buckets, const Outputs& outputs, float weight) const
{
    for (const RuleAndToken& term : outputs)
        if (term.m_Reg < buckets.size())
            buckets[term.m_Reg].push_back({&term, weight});
}

// With emptyOnly set, a term enters only a bucket that has nothing yet; otherwise only one that
// already has something. The test runs for each term in turn, so with emptyOnly "speed is high and
// speed is low" keeps just "high".
void FRSM_Logic::AddOutputsIf(std::vector<Bucket>& buckets, const Outputs& outputs, float weight,
                              bool emptyOnly) const
{
    for (const RuleAndToken& term : outputs)
        if (term.m_Reg < buckets.size() && buckets[term.m_Reg].empty() == emptyOnly)
            buckets[term.m_Reg].push_back({&term, weight});
}

// Samples x from 0 to 1 in steps of m_DfDt. At each x, a term's membership is combined with its
// weight by the "and" operator, and the terms are joined by the "or" operator. A smaller step
// costs more Membership calls for every filled register.
float FRSM_Logic::Defuzzify(const Bucket& bucket) const
{
    float result = 0.5f, best = 0.0f, mass = 0.0f, moment = 0.0f;
    for (float x = 0.0f; !(x > 1.0f); x = float(double(x) + double(m_DfDt)))
    {
        float a = 0.0f;
        for (const TransResult& r : bucket)
        {
            a = Combine(m_OperatorOr, a, Combine(m_OperatorAnd, Membership(x, *r.term), r.weight));
        }
        if (m_DfMethod == DF_MAX)
        {
            // The strict comparison keeps the lowest x of a flat top. If no sample rises above 0,
            // the result stays 0.5.
            if (a > best)
            {
                best = a;
                result = x;
            }
        }
        else
        {
            mass = float(double(mass) + double(a));
            moment = float(double(moment) + double(a) * double(x));
        }
    }
    if (m_DfMethod == DF_MAX)
        return result;
    // The centre is moment over mass: strengths 0.5 at x = 0.6 and 1.0 at x = 0.8 give 1.1 / 1.5,
    // about 0.73. The mass test avoids dividing by nearly zero and falls back to the middle.
    if (m_DfMethod == DF_MASSCENTER)
        return mass > 0.0001f ? moment / mass : 0.5f;
    return 0.5f;
}

void FRSM_Logic::OnStateChanged(const BaseFSM::State* chosen, LogicOutput& output, StateParseData* records)
{
    Conditions* out = output.pOutputConditions;
    if (out == nullptr || out->GetCache() == nullptr)
        return;
    const uint32_t n = out->GetCache()->GetFloatCache().Size();
    std::vector<Bucket>& buckets = t_Buckets;
    if (buckets.size() < size_t(n) + 1)
        buckets.resize(size_t(n) + 1);
    // The buckets are reused, so terms from the last step must go before any are added;
    // AddOutputsIf decides by whether a bucket is empty.
    for (uint32_t i = 0; i <= n; ++i)
        buckets[i].clear();

    std::vector<const BaseFSM::State*> chain;
    // Follows pFrom from the chosen state back to where the path began. The size limit stops the
    // walk if the records form a loop.
    for (const BaseFSM::State* p = chosen; p != nullptr && chain.size() <= m_States.size();
         p = records[p->m_Id].pFrom)
        chain.push_back(p);
    const bool preemptive = (m_OutputFlags & FRSM_PREEMPTIVE_VALUE) != 0;
    // The chosen state comes first, so in preemptive mode the nearest state claims a register and,
    // within one step, the transition goes before its state. If the chosen state sets speed and
    // its predecessor sets speed and turn, only the predecessor's turn is used.
    for (const BaseFSM::State* p : chain)
    {
        const float w = records[p->m_Id].weight;
        if (const BaseFSM::Transition* t = records[p->m_Id].pTransition)
        {
            const Outputs& o = static_cast<const Transition*>(t)->m_Outputs;
            preemptive ? AddOutputsIf(buckets, o, w, true) : AddOutputs(buckets, o, w);
        }
        const Outputs& o = static_cast<const State*>(p)->m_Outputs;
        preemptive ? AddOutputsIf(buckets, o, w, true) : AddOutputs(buckets, o, w);
    }
    if ((m_OutputFlags & FRSM_ALL_POSSIBLE_STATES) != 0)
    {
        const bool all = (m_OutputFlags & FRSM_MODIFY_ONLY_RESULT_VALUES) != 0;
        // Adds the states that the path could have gone to instead. The chosen state's own links
        // are left out because they lead onward from it.
        for (const BaseFSM::State* p : chain)
        {
            if (p == chosen)
                continue;
            for (const Link& link : p->m_Links)
            {
                const BaseFSM::State* e = link.pTo;
                if (e == p || e == chosen)
                    continue;
                const float w = records[e->m_Id].weight;
                if (w < m_TransitionLimit)
                    continue;
                const Outputs& so = static_cast<const State*>(e)->m_Outputs;
                const Outputs& to = static_cast<const Transition*>(link.pTransition)->m_Outputs;
                // With the flag set, these states may add to any register; without it, only to
                // registers that already have a term.
                all ? AddOutputs(buckets, so, w) : AddOutputsIf(buckets, so, w, false);
                all ? AddOutputs(buckets, to, w) : AddOutputsIf(buckets, to, w, false);
            }
        }
    }
    for (uint32_t i = 0; i < n && i < MAX_REGISTERS; ++i)
    {
        // A register that received no term keeps the value it had in the output conditions.
        if (buckets[i].empty())
            continue;
        float v = Defuzzify(buckets[i]);
        float lo, hi;
        // Defuzzify works in 0 to 1, and a register with a transform is stretched to its own
        // range: with lo 2 and hi 10, 0.75 becomes 8.
        if (FindValueTransform(i, lo, hi))
            v = (hi - lo) * v + lo;
        out->SetFloat(i, v);
    }
}

} // namespace Vesk::kavrel::ai::logic
