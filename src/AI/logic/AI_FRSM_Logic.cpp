/*
 * Loads fuzzy output terms onto states and transitions and turns them into float register values
 * when a step changes the state. The terms come from a block's id text or its Output child blocks,
 * and both routes end in MakeOutputTerm, which resolves names to indices while loading.
 * OnStateChanged walks the step's records back from the chosen state, gathers weighed terms in a
 * Collector, groups them by register and lets Defuzzify reduce each group to one number. Register
 * indices hold only for the condition cache the logic was built on, so output conditions over
 * another cache are refused.
 */
#include "AI/logic/AI_FRSM_Logic.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "AI/logic/AI_Conditions.h"
#include "AI/logic/AI_LogicAlloc.h"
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
        // The terminating zero takes the same branch as a blank, so the last token is flushed
        // before the loop ends. With colon set, "Run:speed is fast" gives "Run", ":", "speed",
        // "is", "fast"; without it, "Run:speed" stays one token.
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
} // namespace

// States and transitions must be created as the derived types here and in NewState, because
// loading, copying and OnStateChanged static_cast the base pointers to them to reach m_Outputs.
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
    // A missing DfMethod, or a text other than these two, leaves the method as it was.
    if (const VScriptKey* k = root->GetKeyOfType("DfMethod", VScriptKey::T_STRING))
    {
        if (std::strcmp(k->GetString(0), "max") == 0)
            m_DfMethod = DF_MAX;
        else if (std::strcmp(k->GetString(0), "masscenter") == 0)
            m_DfMethod = DF_MASSCENTER;
    }
    m_DfDt = ReadLogicFloat(root, "DfDt", m_DfDt);
    // The comparison is negated so that a NaN step fails it too and is replaced.
    if (!(m_DfDt >= 0.0001f))
    {
        // A step too small to advance x in single precision would sample without end, and a tiny
        // one for very long.
        LogWarning("WARNING: DfDt of logic <%s> must be at least 0.0001; 0.1 is used", GetName());
        m_DfDt = 0.1f;
    }
    // Sets or clears the bit explicitly, so a key in the script can switch off a flag that is on
    // by default.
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

// Cuts the state name off the front of an id that may also carry outputs: "Run : speed is fast"
// gives "Run". An id that starts with a colon names the anonymous state and gives an empty string,
// while a blank id is returned unchanged.
std::string FRSM_Logic::GetStateName(const char* text)
{
    const std::vector<std::string> tokens = Words(text, true);
    if (tokens.empty())
        return text;
    if (tokens[0] == ":")
        return std::string();
    return tokens[0];
}

// Resolves one output to indices. The last word is the fuzzy set and the words before it are
// modificators kept in written order, so "very very fast" stores two modificators and the set
// "fast". On failure the term may be half filled, so callers drop it.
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
    // OnStateChanged and Collector index arrays of MAX_REGISTERS by this number, so a register
    // past the end is refused at load time.
    if (term.m_Reg >= MAX_REGISTERS)
        return false;
    float lo, hi;
    // A register with a value transform has its range stored in the term as well; OnStateChanged
    // looks up the same transform to scale the result.
    if (FindValueTransform(term.m_Reg, lo, hi))
    {
        term.m_Min = lo;
        term.m_Max = hi;
        term.m_Range = true;
    }
    return true;
}

// Parses "name : reg is words and reg is words", where the name may be left out before the colon
// and the outputs may be left out after the name. The name is cleared first, but outputs are
// appended to whatever the list already holds. Text without tokens returns false, which LoadState
// and LoadTransition accept for an empty id.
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
    // Each state names what was read last, and so what may follow. For "Run : speed is very fast"
    // the path is START, AFTER_NAME, REGISTER, AFTER_REGISTER, then TERM for both "very" and
    // "fast".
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
            if (t == "and")
            {
                // An "and" needs at least one word before it, since MakeOutputTerm has no set to
                // look up in an empty list.
                if (current.words.empty())
                    return false;
                complete.push_back(current);
                current = Pending();
                state = REGISTER;
            }
            else
            {
                current.words.push_back(t);
                // No "and" follows the last term, so the end of the tokens closes it.
                if (i + 1 == tokens.size())
                    complete.push_back(current);
            }
            break;
        }
    }
    // Names are resolved only after the whole text has passed the grammar, so a syntax error
    // leaves outputs untouched. An unknown set or modificator can still fail after earlier terms
    // were appended.
    for (const Pending& p : complete)
    {
        RuleAndToken term;
        if (!MakeOutputTerm(p.reg.c_str(), p.words, term))
            return false;
        outputs.push_back(term);
    }
    return true;
}

// Reads outputs written as keys: the key name is the register and its text holds the modificators
// and the set. Colons are not split here, as the register does not come from the text.
bool FRSM_Logic::ReadFuzzyOutputBlock(Outputs& outputs, const VScriptBlock* block)
{
    for (uint32_t k = 0; k < block->GetNumKeys(); ++k)
    {
        const VScriptKey* key = block->GetKey(int32_t(k));
        // Keys that don't hold exactly one string are skipped, not treated as errors.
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

// A block with an empty own name declares the anonymous state (or, for a transition, the
// anonymous target): it names no outputs, which is not an output syntax error. Refusing it would
// make every anonymous state and every transition into one fail the whole logic.
bool FRSM_Logic::LoadState(BaseFSM::State* base, const VScriptBlock* block)
{
    State* state = static_cast<State*>(base);
    std::string name;
    if (!ParseFuzzyOutputText(block->GetId(), name, state->m_Outputs) && block->GetId()[0] != '\0')
    {
        LogPrintf("Can't parse state %s", block->GetId());
        return false;
    }
    // Terms from Output blocks join the same list behind those of the id text. That order matters
    // in preemptive mode, where the first term for a register shuts out later ones.
    for (uint32_t b = 0; b < block->GetNumBlocks(); ++b)
    {
        const VScriptBlock* child = block->GetBlock(int32_t(b));
        if (strcasecmp(child->GetName(), "Output") == 0 && !ReadFuzzyOutputBlock(state->m_Outputs, child))
            return false;
    }
    return BaseFSM::LoadState(base, block);
}

// Mirrors LoadState: outputs from the id text first, then from Output blocks, and the base class
// reads the rest of the block last.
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

bool FRSM_Logic::CopyFuzzyInto(FFSM_Logic& base) const
{
    auto* clone = dynamic_cast<FRSM_Logic*>(&base);
    // The base copy has to come first, since the loops below write into transitions and states
    // that it creates in the clone.
    if (clone == nullptr || !FFSM_Logic::CopyFuzzyInto(base))
        return false;
    clone->m_OutputFlags = m_OutputFlags;
    clone->m_DfMethod = m_DfMethod;
    clone->m_DfDt = m_DfDt;
    // Terms go through CopyTerm with the clone at hand instead of being assigned, and one term
    // that can't be copied fails the whole clone.
    auto copy = [&](const Outputs& from, Outputs& into)
    {
        into.resize(from.size());
        for (size_t i = 0; i < from.size(); ++i)
            if (!CopyTerm(from[i], into[i], *clone))
                return false;
        return true;
    };
    // Transitions are matched by index, so the base copy must keep their order; states are matched
    // by name instead.
    for (size_t i = 0; i < m_Transitions.size(); ++i)
        if (!copy(static_cast<const Transition*>(m_Transitions[i])->m_Outputs,
                  static_cast<Transition*>(clone->m_Transitions[i])->m_Outputs))
            return false;
    // The base copy puts each state at the slot its name has in the clone's state cache.
    const RegCache& names = clone->m_StateRegsCash->GetCache();
    for (const BaseFSM::State* s : m_States)
    {
        if (s == nullptr)
            continue;
        const uint32_t slot = names.Find(s->m_StateName.c_str());
        if (slot >= clone->m_States.size() || clone->m_States[slot] == nullptr)
            return false;
        if (!copy(static_cast<const State*>(s)->m_Outputs,
                  static_cast<State*>(clone->m_States[slot])->m_Outputs))
            return false;
    }
    return true;
}

// The weighed outputs of one output step: every pair in the order it was added and the number
// of pairs per register; the pairs live in the step's frame and, past that, in the logic space
// for the length of the step.
struct FRSM_Logic::Collector
{
    explicit Collector(uint32_t registers) : registers(registers) {}

    LgcBufArray<TransResult, 256> pairs;
    uint32_t registers; // registers at or past this are not collected
    uint32_t counts[MAX_REGISTERS] = {};

    // Pairs must be added through here so that counts stays in step with pairs: the grouping in
    // OnStateChanged sizes its slices from the counts. The pair keeps a pointer to the term, so
    // output lists must not change during the step.
    void Add(const RuleAndToken& term, float weight)
    {
        if (term.m_Reg >= registers)
            return;
        pairs.push_back({&term, weight});
        ++counts[term.m_Reg];
    }
};

void FRSM_Logic::AddOutputs(Collector& buckets, const Outputs& outputs, float weight) const
{
    for (const RuleAndToken& term : outputs)
        buckets.Add(term, weight);
}

// With emptyOnly set, takes only terms whose register has no pair yet; without it, only terms
// whose register already has one. The count is read anew for each term, so with emptyOnly a list
// holding two terms for one register contributes just the first.
void FRSM_Logic::AddOutputsIf(Collector& buckets, const Outputs& outputs, float weight, bool emptyOnly) const
{
    for (const RuleAndToken& term : outputs)
        if (term.m_Reg < buckets.registers && (buckets.counts[term.m_Reg] == 0) == emptyOnly)
            buckets.Add(term, weight);
}

// Samples the combined shape of the terms over 0 to 1 in steps of m_DfDt. Each term's membership
// is limited by its weight through the AND operator, and the terms are joined by the OR operator.
// With a step of 0.5 and heights 0, 0.5 and 1 at x = 0, 0.5 and 1, DF_MAX gives 1 and
// DF_MASSCENTER gives 1.25 / 1.5, about 0.83.
float FRSM_Logic::Defuzzify(const TransResult* bucket, uint32_t count) const
{
    float result = 0.5f, best = 0.0f, mass = 0.0f, moment = 0.0f;
    for (float x = 0.0f; !(x > 1.0f); x = float(double(x) + double(m_DfDt)))
    {
        float a = 0.0f;
        for (uint32_t i = 0; i < count; ++i)
            a = Combine(m_OperatorOr, a,
                        Combine(m_OperatorAnd, Membership(x, *bucket[i].term), bucket[i].weight));
        if (m_DfMethod == DF_MAX)
        {
            // The strict comparison keeps the lowest x among equal peaks, and a shape that is zero
            // throughout leaves the result at 0.5.
            if (a > best)
            {
                best = a;
                result = x;
            }
        }
        else if (m_DfMethod == DF_MASSCENTER)
        {
            mass = float(double(mass) + double(a));
            moment = float(double(moment) + double(a) * double(x));
        }
    }
    if (m_DfMethod == DF_MAX)
        return result;
    // A shape with almost no mass has no usable centre, so the middle of the range is returned
    // instead of dividing by nearly zero.
    if (m_DfMethod == DF_MASSCENTER)
        return mass > 0.0001f ? moment / mass : 0.5f;
    return 0.5f;
}

void FRSM_Logic::OnStateChanged(const BaseFSM::State* chosen, LogicOutput& output, StateParseData* records)
{
    Conditions* out = output.pOutputConditions;
    if (out == nullptr || out->GetCache() == nullptr)
        return;
    // The outputs name registers of this logic's cache; over another list the indices would
    // write registers of other names.
    if (out->GetCache() != m_CondRegsCash.Get())
    {
        LogWarning("WARNING: Logic <%s> given output conditions over other registers", GetName());
        return;
    }
    const uint32_t n = out->GetCache()->GetFloatCache().Size();

    // The chain from the new state back to the state where the step began.
    LgcScratch<const BaseFSM::State*, 64> chainArray(m_States.size() + 1);
    const BaseFSM::State** chain = chainArray.data();
    size_t chainSize = 0;
    // The length check ends the walk even if the pFrom records form a loop; the array has one slot
    // more than there are states to hold the longest walk it allows.
    for (const BaseFSM::State* p = chosen; p != nullptr && chainSize <= m_States.size();
         p = records[p->m_Id].pFrom)
        chain[chainSize++] = p;

    // The outputs in the order they are weighed in: along the chain, then the alternatives.
    Collector buckets(n < MAX_REGISTERS ? n : MAX_REGISTERS);
    // In preemptive mode the first term met for a register wins. The chain starts at the new
    // state, so outputs nearest the end of the step take precedence, and the transition into a
    // state comes before that state's own outputs.
    const bool preemptive = (m_OutputFlags & FRSM_PREEMPTIVE_VALUE) != 0;
    for (size_t c = 0; c < chainSize; ++c)
    {
        const BaseFSM::State* p = chain[c];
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
        // With the flag set, alternatives may bring in registers the chain did not touch. With it
        // clear, they only blend into registers that already have a pair.
        const bool everyRegister = (m_OutputFlags & FRSM_MODIFY_ONLY_RESULT_VALUES) != 0;
        auto add = [&](const Outputs& o, float w)
        { everyRegister ? AddOutputs(buckets, o, w) : AddOutputsIf(buckets, o, w, false); };
        for (size_t c = 0; c < chainSize; ++c)
        {
            const BaseFSM::State* p = chain[c];
            // The alternatives are the other links out of the states the step passed through, so
            // links leaving the chosen state don't count.
            if (p == chosen)
                continue;
            for (const Link& link : p->m_Links)
            {
                const BaseFSM::State* e = link.pTo;
                if (e == p || e == chosen)
                    continue;
                const float w = records[e->m_Id].weight;
                // A target whose weight is below the transition limit was not a real alternative
                // in this step and adds nothing.
                if (w < m_TransitionLimit)
                    continue;
                add(static_cast<const State*>(e)->m_Outputs, w);
                if (link.pTransition != nullptr)
                    add(static_cast<const Transition*>(link.pTransition)->m_Outputs, w);
            }
        }
    }

    // The pairs of each register together, each register's in the order they were added.
    uint32_t first[MAX_REGISTERS];
    uint32_t next = 0;
    // The running sum gives each register its slice of the sorted array: counts 2, 0, 3 give
    // starts 0, 2, 2 and a total of 5.
    for (uint32_t i = 0; i < buckets.registers; ++i)
    {
        first[i] = next;
        next += buckets.counts[i];
    }
    LgcScratch<TransResult, 256> sortedArray(buckets.pairs.size());
    TransResult* sorted = sortedArray.data();
    uint32_t fill[MAX_REGISTERS];
    // fill is the moving write position of each slice, while first keeps the starts for the loop
    // below.
    std::copy(first, first + buckets.registers, fill);
    for (const TransResult& pair : buckets.pairs)
        sorted[fill[pair.term->m_Reg]++] = pair;

    for (uint32_t i = 0; i < buckets.registers; ++i)
    {
        // A register without outputs is skipped and keeps its present value.
        if (buckets.counts[i] == 0)
            continue;
        float v = Defuzzify(sorted + first[i], buckets.counts[i]);
        float lo, hi;
        // Stretches the 0 to 1 result to the register's range: 0.25 over 10 to 50 becomes 20.
        if (FindValueTransform(i, lo, hi))
            v = (hi - lo) * v + lo;
        out->SetFloat(i, v);
    }
}

} // namespace Vesk::kavrel::ai::logic
