/*
 * Adds output to the rule-driven machine: states and transitions carry register changes, which are
 * written to the caller's output registers when a step chooses a state. Loading merges two
 * notations into one set of changes, a short text in the block's id and separate "Output" child
 * blocks. After a step, OnStateChanged follows the step's records back from the chosen state and
 * applies the changes in the order of travel. The machine owns the compiled expressions in one
 * list while the changes only point to them, so they must live as long as the machine.
 */
#include "AI/logic/AI_CRSM_Logic.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "AI/logic/AI_Conditions.h"
#include "AI/logic/AI_LogicAlloc.h"
#include "AI/foundation/AI_Utility.h"
#include "Core/Log.h"
#include "Core/VScript.h"

namespace Vesk::kavrel::ai::logic
{

namespace
{
// The register of a change; a name past the register limit is refused by the list (with its
// warning), and the change is then dropped rather than kept with an index nothing can hold.
bool OutputReg(RegCache& list, const char* name, uint32_t& reg)
{
    reg = list.GetCondReg(name);
    return reg < MAX_REGISTERS;
}

// Deletes the expressions a parse compiled into scratch changes, unless they were handed on.
struct ScratchExpressions
{
    // Held by reference so that expressions added after this guard was made are covered. A failed
    // parse has already emptied the list, and then nothing is left to delete twice.
    CRSM_Logic::OutputChanges& changes;
    bool handedOn = false;
    ~ScratchExpressions()
    {
        if (handedOn)
            return;
        for (CRSM_Logic::ExpressionOutput& e : changes.m_ExpressionOutputs)
            delete e.expression;
        changes.m_ExpressionOutputs.clear();
    }
};

// Accepts digits and points only. A value with a sign or an exponent, such as "-1" or "1e3", is
// not a number here and ParseOutputText stores it as text.
bool IsNumber(const std::string& t)
{
    if (t.empty())
        return false;
    for (char c : t)
        if (!(c == '.' || (c >= '0' && c <= '9')))
            return false;
    return true;
}
} // namespace

// Frees the changes but not the expressions they point to; those belong to the machine's list, and
// deleting them here too would free them twice.
CRSM_Logic::State::~State()
{
    lgc_destroy(m_OutputChanges);
}
CRSM_Logic::Transition::~Transition()
{
    lgc_destroy(m_OutputChanges);
}

// BaseFSM is a virtual base, so the most derived class has to construct it itself. Outputs share
// the input registers' cache until Load chooses otherwise.
CRSM_Logic::CRSM_Logic(const LogicCache& cache)
    : BaseFSM(cache), CFSM_Logic(cache), m_OutputCondRegCache(cache.pCondRegCache)
{
}

CRSM_Logic::~CRSM_Logic()
{
    // The single place where the expressions of loaded states and transitions are deleted.
    for (IExpression* e : m_Expressions)
        delete e;
}

// LoadTransition and OnStateChanged cast to this class's Transition without a check, so the
// machine must create that type; the same goes for NewState and State.
BaseFSM::Transition* CRSM_Logic::NewTransition()
{
    return lgc_create<Transition>();
}
BaseFSM::State* CRSM_Logic::NewState()
{
    return lgc_create<State>();
}

bool CRSM_Logic::Load(const VScriptBlock* root)
{
    if (root == nullptr)
        return false;
    // This must happen before the base loads, because output names are resolved in whichever cache
    // is set at that moment and their indices mean nothing in another.
    if (ReadLogicFlag(root, "InternalOutputRegCache", false))
    {
        ConditionsRegCache* own = ConditionsRegCache::New();
        if (own == nullptr)
        {
            LogWarning("WARNING: Can't create the output registers of logic <%s>", GetName());
            return false;
        }
        m_OutputCondRegCache = own;
        // The member holds a reference of its own, so the one from New is given back.
        own->Release();
    }
    return CFSM_Logic::Load(root);
}

// Reads a name and a list of assignments: "Run : speed = 2.5 ; loud = true" gives the name "Run",
// a float change and a bool change. The name may be left out, as in ": speed = 2.5", and an empty
// text is valid. After a failure changes holds no expressions, though plain changes read before
// the error remain in it.
bool CRSM_Logic::ParseOutputText(const char* text, std::string& name, OutputChanges& changes)
{
    name.clear();
    if (text == nullptr || text[0] == '\0')
        return true;
    enum
    {
        START,
        AFTER_NAME,
        REGISTER,
        AFTER_REGISTER,
        VALUE,
        AFTER_VALUE
    } state = START;
    std::string reg;
    ConditionsRegCache& out = *m_OutputCondRegCache;
    // Every failure goes through here, so that expressions compiled from earlier assignments are
    // freed when a later one is malformed.
    auto fail = [&]()
    {
        for (ExpressionOutput& e : changes.m_ExpressionOutputs)
            delete e.expression;
        changes.m_ExpressionOutputs.clear();
        return false;
    };
    // Blanks separate tokens; "=", ";" and ":" are tokens of their own.
    utility::TokenList tokens;
    if (!utility::SplitTokens(text, " ", "= ; :", tokens))
        return fail();
    for (uint32_t n = 0; n < tokens.Size(); ++n)
    {
        const std::string t = tokens[n].c_str();
        const bool special = t == "=" || t == ";" || t == ":";
        switch (state)
        {
        case START:
            if (t == ":")
                state = REGISTER;
            else if (t != "=" && t != ";")
            {
                name = t;
                state = AFTER_NAME;
            }
            else
                return fail();
            break;
        case AFTER_NAME:
            if (t != ":")
                return fail();
            state = REGISTER;
            break;
        case REGISTER:
            if (special || t == "true" || t == "false")
                return fail();
            reg = t;
            state = AFTER_REGISTER;
            break;
        case AFTER_REGISTER:
            if (t != "=")
                return fail();
            state = VALUE;
            break;
        // The order of the tests decides the type: true or false first, then a number, then "@"
        // for an expression, and any other word is a string.
        case VALUE:
            uint32_t r;
            if (t == "true" || t == "false")
            {
                if (OutputReg(out.GetBoolCache(), reg.c_str(), r))
                    changes.m_BoolChanges.push_back({t == "true", r});
            }
            else if (IsNumber(t))
            {
                // Numbers are float changes in this notation, even a whole one such as "5". An int
                // change comes only from an "Output" block.
                if (OutputReg(out.GetFloatCache(), reg.c_str(), r))
                    changes.m_FloatChanges.push_back({float(std::strtod(t.c_str(), nullptr)), r});
            }
            else if (t[0] == '@')
            {
                // The entry's room and name first: once compiled, the expression is stored
                // without anything left that can fail.
                changes.m_ExpressionOutputs.reserve(changes.m_ExpressionOutputs.size() + 1);
                // The target is kept by name, not index, because the kind of register is known
                // only once the expression has given a result.
                LgcString target(reg.c_str());
                // Compiled over the output cache, since ApplyOutputChanges evaluates it on the
                // output registers and not on the step's input.
                IExpression* e = NewExpression(&out);
                if (!e->Parse(t.c_str() + 1))
                {
                    FailIfOutOfMemory(e);
                    LogWarning("WARNING: Can't compile expression %s. %s", t.c_str() + 1, e->GetError());
                    delete e;
                    return fail();
                }
                changes.m_ExpressionOutputs.push_back({std::move(target), e});
            }
            else if (!special)
            {
                if (OutputReg(out.GetStringCache(), reg.c_str(), r))
                    changes.m_StringChanges.push_back({LgcString(t.c_str()), r});
            }
            else
                return fail();
            state = AFTER_VALUE;
            break;
        case AFTER_VALUE:
            if (t != ";")
                return fail();
            state = REGISTER;
            break;
        }
    }
    // The text may end before any token, after the name or after a value. "Run :" and "Run : speed
    // = 2 ;" both fail, as a register name must follow.
    if (state != START && state != AFTER_NAME && state != AFTER_VALUE)
        return fail();
    return true;
}

// Reads one change from each key with a single value, whose type selects the kind of register.
// Unlike in the short notation, an expression that doesn't compile is logged and skipped and the
// rest of the block still counts.
void CRSM_Logic::ReadOutputBlock(OutputChanges& changes, const VScriptBlock* block)
{
    ConditionsRegCache& out = *m_OutputCondRegCache;
    for (uint32_t k = 0; k < block->GetNumKeys(); ++k)
    {
        const VScriptKey* key = block->GetKey(int32_t(k));
        if (key->GetNumValues() != 1)
            continue;
        const char* name = key->GetName();
        uint32_t reg;
        switch (key->GetValues()[0]->Type)
        {
        case VScriptKey::T_STRING:
        {
            const char* text = key->GetString(0);
            if (text[0] == '@')
            {
                // Room is made in both lists before compiling, so the two pushes below can't fail
                // and leave the expression in only one list, or in neither.
                changes.m_ExpressionOutputs.reserve(changes.m_ExpressionOutputs.size() + 1);
                m_Expressions.reserve(m_Expressions.size() + 1);
                LgcString target(name);
                IExpression* e = NewExpression(&out);
                if (!e->Parse(text + 1))
                {
                    FailIfOutOfMemory(e);
                    LogWarning("WARNING: Can't compile expression %s. %s", text + 1, e->GetError());
                    delete e;
                    break;
                }
                changes.m_ExpressionOutputs.push_back({std::move(target), e});
                // The machine takes ownership at once here; the entry in changes only refers to
                // the expression.
                m_Expressions.push_back(e);
            }
            else if (OutputReg(out.GetStringCache(), name, reg))
                changes.m_StringChanges.push_back({LgcString(text), reg});
            break;
        }
        case VScriptKey::T_FLOAT:
            if (OutputReg(out.GetFloatCache(), name, reg))
                changes.m_FloatChanges.push_back({key->GetFloat(0), reg});
            break;
        case VScriptKey::T_INT:
            if (OutputReg(out.GetIntCache(), name, reg))
                changes.m_IntChanges.push_back({key->GetInt(0), reg});
            break;
        case VScriptKey::T_BOOL:
            if (OutputReg(out.GetBoolCache(), name, reg))
                changes.m_BoolChanges.push_back({key->GetBool(0), reg});
            break;
        default:
            break;
        }
    }
}

// Collects everything in a scratch object and makes a lasting copy only when there is something to
// keep, so the target of a block without outputs stays as it was. The id is read before the
// "Output" blocks: with a float speed of 1 in the id and 2.0 in a block, both are written and the
// 2.0 remains.
bool CRSM_Logic::LoadChanges(const VScriptBlock* block, OutputChanges*& target)
{
    OutputChanges scratch;
    std::string name;
    {
        ScratchExpressions parsed{scratch};
        if (!ParseOutputText(block->GetId(), name, scratch))
        {
            LogPrintf("Can't parse state id: %s", block->GetId());
            return false;
        }
        // Reserving first keeps the loop from throwing halfway, which would leave some expressions
        // owned by the machine and by the scratch guard at once.
        m_Expressions.reserve(m_Expressions.size() + scratch.m_ExpressionOutputs.size());
        for (const ExpressionOutput& e : scratch.m_ExpressionOutputs)
            m_Expressions.push_back(e.expression);
        // The machine owns them now; the scratch keeps its entries for the copy below.
        parsed.handedOn = true;
    }
    for (uint32_t b = 0; b < block->GetNumBlocks(); ++b)
    {
        const VScriptBlock* child = block->GetBlock(int32_t(b));
        if (strcasecmp(child->GetName(), "Output") == 0)
            ReadOutputBlock(scratch, child);
    }
    if (!scratch.Empty())
    {
        // A full space fails the whole load (a state that merely fails to read would not).
        OutputChanges* copy = lgc_create<OutputChanges>(scratch);
        if (copy == nullptr)
            throw std::bad_alloc();
        // The earlier changes are freed only when the copy exists, so a failed allocation leaves
        // the target intact.
        lgc_destroy(target);
        target = copy;
    }
    return true;
}

// The outputs are taken from the block first and the base then reads the same block for its own
// data. A malformed id stops the load before the base sees it.
bool CRSM_Logic::LoadState(BaseFSM::State* base, const VScriptBlock* block)
{
    if (base == nullptr || block == nullptr)
        return false;
    if (!LoadChanges(block, static_cast<State*>(base)->m_OutputChanges))
        return false;
    return BaseFSM::LoadState(base, block);
}

bool CRSM_Logic::LoadTransition(BaseFSM::Transition* base, const VScriptBlock* block)
{
    if (base == nullptr || block == nullptr)
        return false;
    if (!LoadChanges(block, static_cast<Transition*>(base)->m_OutputChanges))
        return false;
    return CFSM_Logic::LoadTransition(base, block);
}

// Returns only the name part, "Run" for "Run : speed = 2.5". The whole text is parsed for this,
// and as the expressions are not handed on, the guard deletes them on return. A malformed text
// gives an empty name.
std::string CRSM_Logic::GetStateName(const char* text)
{
    std::string name;
    OutputChanges scratch;
    ScratchExpressions parsed{scratch};
    if (!ParseOutputText(text, name, scratch))
    {
        LogPrintf("Can't parse state name: %s", text);
        return std::string();
    }
    return name;
}

// A step may pass through several states, and the records tell from where and by which transition
// each was entered. For a step from Idle through A to B, the changes are applied in the order
// transition to A, A, transition to B, B, so the state reached last has the final word on a
// register.
void CRSM_Logic::OnStateChanged(const BaseFSM::State* chosen, LogicOutput& output, StateParseData* records)
{
    if (output.pOutputConditions == nullptr)
    {
        LogWarning("WARNING: Logic <%s> given no output registers", GetName());
        return;
    }
    // The state the step began in: the any-state is entered from it when the any-state is
    // evaluated. A link of the any-state back to that state gives it an entered-from record of
    // its own, so the walk stops there rather than going round the any-state again.
    const BaseFSM::State* start = nullptr;
    if (m_AnyState != 0xFFFF)
        start = records[m_AnyState].pFrom;
    // The path back, each state at most once, then its changes applied from the far end.
    LgcBufArray<const OutputChanges*, 32> collected;
    for (const BaseFSM::State* s = chosen; s != nullptr && s != start && (records[s->m_Id].flags & PARSE_PATH) == 0;
         s = records[s->m_Id].pFrom)
    {
        StateParseData& r = records[s->m_Id];
        // The loop's condition looks at this mark, so records that form a circle still end the
        // walk.
        r.flags |= PARSE_PATH;
        // A record without an origin was not entered during this step, so its state's changes are
        // not applied again.
        if (r.pFrom == nullptr)
            break;
        if (const OutputChanges* c = static_cast<const State*>(s)->m_OutputChanges)
            collected.push_back(c);
        if (r.pTransition != nullptr)
            if (const OutputChanges* c = static_cast<const Transition*>(r.pTransition)->m_OutputChanges)
                collected.push_back(c);
    }
    // The test comes before the decrement takes effect, so the unsigned index never wraps: three
    // entries are visited as 2, 1, 0, and an empty list not at all.
    for (size_t i = collected.size(); i-- > 0;)
        ApplyOutputChanges(*collected[i], output);
}

void CRSM_Logic::ApplyOutputChanges(const OutputChanges& changes, LogicOutput& output) const
{
    Conditions* out = output.pOutputConditions;
    // The changes hold indices into this machine's output cache. In registers built over another
    // cache the same index could belong to a different name, so nothing is written.
    if (out == nullptr || out->GetCache() != m_OutputCondRegCache.Get())
    {
        LogWarning("WARNING: Logic <%s> given output registers over another cache", GetName());
        return;
    }
    for (const auto& c : changes.m_BoolChanges)
        out->SetBool(c.reg, c.value);
    for (const auto& c : changes.m_IntChanges)
        out->SetInt(c.reg, c.value);
    for (const auto& c : changes.m_FloatChanges)
        out->SetFloat(c.reg, c.value);
    for (const auto& c : changes.m_StringChanges)
        out->SetString(c.reg, c.value.c_str());
    // Expressions run after the plain changes and in their stored order, so each sees the values
    // just written: if the same changes set speed to 2, an expression reading speed gets 2. One
    // that can't be evaluated leaves its register alone.
    for (const ExpressionOutput& e : changes.m_ExpressionOutputs)
    {
        Value v;
        if (!e.expression->Evaluate(*out, v, nullptr))
            continue;
        // The result's type decides which kind of register is written. No index was stored for the
        // target, so the name is passed with VESK_INVALID in its place.
        switch (v.type)
        {
        case ValueType::T_STRING:
        {
            // The text may be one of the output registers, which move when the write grows them.
            const std::string text = v.s != nullptr ? v.s : "";
            out->SetString(e.name.c_str(), VESK_INVALID, text.c_str());
            break;
        }
        case ValueType::T_FLOAT:
            out->SetFloat(e.name.c_str(), VESK_INVALID, v.f);
            break;
        case ValueType::T_INT:
            out->SetInt(e.name.c_str(), VESK_INVALID, v.i);
            break;
        case ValueType::T_BOOL:
            out->SetBool(e.name.c_str(), VESK_INVALID, v.b != 0);
            break;
        }
    }
}

} // namespace Vesk::kavrel::ai::logic
