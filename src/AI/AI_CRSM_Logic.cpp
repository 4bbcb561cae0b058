/*
 * Gives the states and transitions of a logic machine lists of register changes, and replays them
 * along the path a step has taken. LoadState and LoadTransition both go through LoadChanges, which
 * gathers the changes from the block's id text and from its "Output" blocks. Names are turned into
 * register numbers of m_OutputCondRegCache while loading, so that cache has to be settled first
 * and the registers written later must be built over the same one. Compiled expressions belong to
 * m_Expressions; the change lists only point at them.
 */
#include "AI/AI_CRSM_Logic.h"

#include <cstdlib>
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
// Blanks separate tokens; "=", ";" and ":" are tokens of their own.
std::vector<std::string> Tokens(const char* text)
{
    // "Run:a=1;b=@x" gives Run : a = 1 ; b = @x as nine tokens. An expression inside such a text
    // therefore can't hold blanks or any of the three separators.
    std::vector<std::string> out;
    std::string current;
    for (const char* p = text;; ++p)
    {
        const char c = *p;
        if (c == '\0' || c == ' ' || c == '\t' || c == '=' || c == ';' || c == ':')
        {
            // Two separators in a row leave nothing between them, so no empty token is stored.
            if (!current.empty())
                out.push_back(current);
            current.clear();
            if (c == '=' || c == ';' || c == ':')
                out.emplace_back(1, c);
            // The end of the text is handled like a separator, so that the last token is stored
            // before the loop stops.
            if (c == '\0')
                break;
            continue;
        }
        current += c;
    }
    return out;
}

// Deletes the expressions a parse compiled into scratch changes, unless they were handed on.
struct ScratchExpressions
{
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

// Takes digits and dots only: "12" and "0.5" pass, while a text with a sign or an exponent goes on
// as a string value.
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

CRSM_Logic::State::~State()
{
    lgc_destroy(m_OutputChanges);
}
CRSM_Logic::Transition::~Transition()
{
    lgc_destroy(m_OutputChanges);
}

CRSM_Logic::CRSM_Logic(const LogicCache& cache)
    : BaseFSM(cache), CFSM_Logic(cache), m_OutputCondRegCache(cache.pCondRegCache)
{
}

CRSM_Logic::~CRSM_Logic()
{
    // The one place where expressions of loaded states and transitions are deleted.
    for (IExpression* e : m_Expressions)
        delete e;
}

// Both factories return this class's own types; the static casts in LoadState, LoadTransition and
// OnStateChanged rely on it.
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
    // Must come before the base class loads: that calls for register numbers, and numbers taken
    // from the shared cache would mean nothing in the private one.
    if (ReadLogicFlag(root, "InternalOutputRegCache", false))
    {
        ConditionsRegCache* own = ConditionsRegCache::New();
        if (own == nullptr)
            return false;
        m_OutputCondRegCache = own;
        // The member holds its own reference by now, so the one that came from New is given back.
        own->Release();
    }
    return CFSM_Logic::Load(root);
}

// Reads "name:reg=value;reg=value" with one state per expected token. "Run:speed=2;armed=true"
// gives the name Run, a float change and a bool change; ":speed=2" has no name, and an empty text
// is valid. On failure the plain changes read so far stay in the list, so callers must drop it.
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
    auto fail = [&]()
    {
        // Clearing the list after the deletes matters: the caller's ScratchExpressions walks the
        // same list later and would delete them again.
        for (ExpressionOutput& e : changes.m_ExpressionOutputs)
            delete e.expression;
        changes.m_ExpressionOutputs.clear();
        return false;
    };
    for (const std::string& t : Tokens(text))
    {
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
        case VALUE:
            if (t == "true" || t == "false")
            {
                const uint32_t r = out.GetBoolCache().GetCondReg(reg.c_str());
                changes.m_BoolChanges.push_back({t == "true", r});
            }
            else if (IsNumber(t))
            {
                // A number in this text is a float even without a dot, so "a=1" writes the float
                // register a. Int changes come only from "Output" blocks.
                const uint32_t r = out.GetFloatCache().GetCondReg(reg.c_str());
                changes.m_FloatChanges.push_back({float(std::strtod(t.c_str(), nullptr)), r});
            }
            else if (t[0] == '@')
            {
                // The entry's room and name first: once compiled, the expression is stored
                // without anything left that can fail.
                changes.m_ExpressionOutputs.reserve(changes.m_ExpressionOutputs.size() + 1);
                LgcString target(reg.c_str());
                IExpression* e = IExpression::Create(&out);
                if (e == nullptr || !e->Parse(t.c_str() + 1))
                {
                    LogWarning("WARNING: Can't compile expression %s. %s", t.c_str() + 1,
                               e != nullptr ? e->GetError() : "");
                    delete e;
                    return fail();
                }
                changes.m_ExpressionOutputs.push_back({std::move(target), e});
            }
            else if (!special)
            {
                const uint32_t r = out.GetStringCache().GetCondReg(reg.c_str());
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
    // The text may end after nothing, a name or a value. "Run:", "Run:a=" and "Run:a=1;" all stop
    // halfway and are refused.
    if (state != START && state != AFTER_NAME && state != AFTER_VALUE)
        return fail();
    return true;
}

// Here the key's own type picks the register type, and an expression is a whole string value, so
// it may hold blanks and separators.
void CRSM_Logic::ReadOutputBlock(OutputChanges& changes, const VScriptBlock* block)
{
    ConditionsRegCache& out = *m_OutputCondRegCache;
    for (uint32_t k = 0; k < block->GetNumKeys(); ++k)
    {
        const VScriptKey* key = block->GetKey(int32_t(k));
        // Keys without a value or with several are skipped.
        if (key->GetNumValues() != 1)
            continue;
        const char* name = key->GetName();
        switch (key->GetValues()[0]->Type)
        {
        case VScriptKey::T_STRING:
        {
            const char* text = key->GetString(0);
            if (text[0] == '@')
            {
                // Room in both lists is made before compiling, so that neither push_back below can
                // fail and leave the expression without an owner.
                changes.m_ExpressionOutputs.reserve(changes.m_ExpressionOutputs.size() + 1);
                m_Expressions.reserve(m_Expressions.size() + 1);
                LgcString target(name);
                IExpression* e = IExpression::Create(&out);
                if (e == nullptr || !e->Parse(text + 1))
                {
                    LogWarning("WARNING: Can't compile expression %s. %s", text + 1,
                               e != nullptr ? e->GetError() : "");
                    delete e;
                    // Leaves only the switch: a bad expression in a block costs that one key,
                    // whereas in an id text it fails the whole load.
                    break;
                }
                changes.m_ExpressionOutputs.push_back({std::move(target), e});
                m_Expressions.push_back(e);
            }
            else
                changes.m_StringChanges.push_back({LgcString(text), out.GetStringCache().GetCondReg(name)});
            break;
        }
        case VScriptKey::T_FLOAT:
            changes.m_FloatChanges.push_back({key->GetFloat(0), out.GetFloatCache().GetCondReg(name)});
            break;
        case VScriptKey::T_INT:
            changes.m_IntChanges.push_back({key->GetInt(0), out.GetIntCache().GetCondReg(name)});
            break;
        case VScriptKey::T_BOOL:
            changes.m_BoolChanges.push_back({key->GetBool(0), out.GetBoolCache().GetCondReg(name)});
            break;
        default:
            break;
        }
    }
}

bool CRSM_Logic::LoadChanges(const VScriptBlock* block, OutputChanges*& target)
{
    OutputChanges scratch;
    std::string name;
    {
        // The guard's scope ends before the "Output" blocks are read, because their expressions go
        // straight to m_Expressions and must not be deleted through the scratch list.
        ScratchExpressions parsed{scratch};
        if (!ParseOutputText(block->GetId(), name, scratch))
        {
            LogPrintf("Can't parse state id: %s", block->GetId());
            return false;
        }
        // With the room reserved, the loop can't fail partway and leave an expression owned by
        // both the machine and the guard.
        m_Expressions.reserve(m_Expressions.size() + scratch.m_ExpressionOutputs.size());
        for (const ExpressionOutput& e : scratch.m_ExpressionOutputs)
            m_Expressions.push_back(e.expression);
        // The machine owns them now; the scratch keeps its entries for the copy below.
        parsed.handedOn = true;
    }
    // Block changes are added behind those of the id text and are applied in that order: with
    // "Run:a=1" and a float key a of 2.5 in the block, a ends at 2.5.
    for (uint32_t b = 0; b < block->GetNumBlocks(); ++b)
    {
        const VScriptBlock* child = block->GetBlock(int32_t(b));
        if (strcasecmp(child->GetName(), "Output") == 0)
            ReadOutputBlock(scratch, child);
    }
    // Without any change the target is left alone, so a state that writes nothing needs no list.
    if (!scratch.Empty())
    {
        OutputChanges* copy = lgc_create<OutputChanges>(scratch);
        if (copy == nullptr)
        {
            LogWarning("WARNING: Out of logic memory loading <%s>", GetName());
            return false;
        }
        // The old list goes only once the copy exists; when memory runs out, the target keeps what
        // it had.
        lgc_destroy(target);
        target = copy;
    }
    return true;
}

bool CRSM_Logic::LoadState(BaseFSM::State* base, const VScriptBlock* block)
{
    if (!LoadChanges(block, static_cast<State*>(base)->m_OutputChanges))
        return false;
    return BaseFSM::LoadState(base, block);
}

bool CRSM_Logic::LoadTransition(BaseFSM::Transition* base, const VScriptBlock* block)
{
    if (!LoadChanges(block, static_cast<Transition*>(base)->m_OutputChanges))
        return false;
    return CFSM_Logic::LoadTransition(base, block);
}

// Parses the whole text just for its name and lets the guard delete the expressions compiled on
// the way. An empty result means a failed parse or a text without a name.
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

// Collects from the chosen state back to where the step began, then applies in reverse. For A, t1,
// B, t2, C it collects C, t2, B, t1 and applies t1, B, t2, C, so the latest write to a register
// wins.
void CRSM_Logic::OnStateChanged(const BaseFSM::State* chosen, LogicOutput& output, StateParseData* records)
{
    if (output.pOutputConditions == nullptr)
        return;
    std::vector<const OutputChanges*> collected;
    collected.reserve(32);
    const BaseFSM::State* s = chosen;
    // Each step goes back along the path of this step; the bound guards a loop in the records.
    for (size_t guard = 0; s != nullptr && guard <= m_States.size(); ++guard)
    {
        const StateParseData& r = records[s->m_Id];
        // The state the step started from has no predecessor; its own changes are not applied
        // again.
        if (r.pFrom == nullptr)
            break;
        if (const OutputChanges* c = static_cast<const State*>(s)->m_OutputChanges)
            collected.push_back(c);
        if (r.pTransition != nullptr)
            if (const OutputChanges* c = static_cast<const Transition*>(r.pTransition)->m_OutputChanges)
                collected.push_back(c);
        s = r.pFrom;
    }
    for (size_t i = collected.size(); i-- > 0;)
        ApplyOutputChanges(*collected[i], output);
}

void CRSM_Logic::ApplyOutputChanges(const OutputChanges& changes, LogicOutput& output) const
{
    Conditions* out = output.pOutputConditions;
    // The stored numbers are indexes into one cache; over another cache they would write unrelated
    // registers.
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
    // Expressions run last and read the same registers they write, so they see the plain changes
    // above and the results of earlier expressions.
    for (const ExpressionOutput& e : changes.m_ExpressionOutputs)
    {
        Value v;
        // A failed evaluation leaves its register as it was.
        if (!e.expression->Evaluate(*out, v, nullptr))
            continue;
        switch (v.type)
        {
        case ValueType::T_STRING:
            // The register is looked up by name here, since the result's type, known only now,
            // decides which set of registers it belongs to.
            out->SetString(e.name.c_str(), VESK_INVALID, v.s);
            break;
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
