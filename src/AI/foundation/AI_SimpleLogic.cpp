/*
 * Builds a compact state machine from script blocks or descriptors and then steps it. Load turns
 * the blocks into a temporary vector of descriptors, Build checks them and packs them into two
 * flat arrays, and Step only reads those arrays. Each state points at a contiguous run in the
 * shared transition array, so descriptors must arrive grouped by source state. The machine keeps
 * no current state: the caller holds the number and passes it to each Step. Names serve loading
 * alone, where a name's index in its list becomes the state number or condition bit.
 */
#include "AI/foundation/AI_SimpleLogic.h"

#include <cstring>
#include <vector>

#include "AI/foundation/AI_Alloc.h"
#include "AI/foundation/AI_Utility.h"
#include "Core/Log.h"
#include "Core/Memory.h"
#include "Core/Rand.h"
#include "Core/Types.h"
#include "Core/VScript.h"

namespace Vesk::kavrel::ai::utility
{

namespace
{

// Narrows a descriptor word to the 16 bits a Transition stores. Callers must pass values up to
// 0xFFFF, since 0x12345 would be cut to 0x2345.
uint16_t Pack16(uint32_t source)
{
    VESK_ASSERT((source & 0xFFFF0000) == 0);
    return uint16_t(source & 0xFFFF);
}

} // namespace

// The kind is set here and nowhere else, because a block has to go back to the same memory it was
// taken from.
SimpleLogic::SimpleLogic(int32_t allocKind)
    : m_States(nullptr), m_Transitions(nullptr), m_NumStates(0), m_NumTransitions(0), m_AllocKind(allocKind)
{
}

SimpleLogic::~SimpleLogic()
{
    Clear();
}

// Returns raw, uninitialised bytes, or null for an unknown kind; Allocate does the zeroing and
// handles the null.
void* SimpleLogic::AllocBlock(size_t size) const
{
    switch (m_AllocKind)
    {
    case 0:
        VESK_MARK_ALLOCATION_SITE("Vesk::kavrel::ai::utility::SimpleLogic::Allocate");
        // The nothrow form reports exhaustion as null, which lets Allocate undo its work and
        // return false rather than throw.
        return new (std::nothrow) uint8_t[size];
    case 1:
        return AllocStatic(size);
    case 2:
        return AllocDynamic(size);
    default:
        VESK_ASSERT(FALSE);
        return nullptr;
    }
}

// The cases must mirror AllocBlock. Null is accepted, so Clear can run on a machine with one array
// or none.
void SimpleLogic::FreeBlock(void* block) const
{
    if (block == nullptr)
        return;
    switch (m_AllocKind)
    {
    case 0:
        VESK_MARK_ALLOCATION_SITE("Vesk::kavrel::ai::utility::SimpleLogic::Clear");
        // The cast restores the element type used by the array new. State and Transition have
        // trivial destructors, so none are skipped.
        delete[] static_cast<uint8_t*>(block);
        break;
    case 1:
        FreeStatic(block);
        break;
    case 2:
        FreeDynamic(block);
        break;
    default:
        break;
    }
}

// Nulling the pointers makes a repeated call harmless, which matters because Allocate, Build and
// the destructor all come through here.
void SimpleLogic::Clear()
{
    FreeBlock(m_States);
    FreeBlock(m_Transitions);
    m_States = nullptr;
    m_Transitions = nullptr;
    m_NumStates = 0;
    m_NumTransitions = 0;
}

// Ends with both arrays ready or with an empty machine. A zero count leaves its pointer null and
// still succeeds.
bool SimpleLogic::Allocate(uint32_t numStates, uint32_t numTransitions)
{
    Clear();
    // The counts are kept in uint16_t members, where 65536 would wrap to 0.
    if (numStates > 0xFFFF || numTransitions > 0xFFFF)
        return false;
    if (numStates > 0)
    {
        m_States = static_cast<State*>(AllocBlock(sizeof(State) * numStates));
        if (m_States == nullptr)
        {
            Clear();
            return false;
        }
        // A zeroed State has a null run and a count of 0, which Step takes as a state with no way
        // out.
        std::memset(static_cast<void*>(m_States), 0, sizeof(State) * numStates);
    }
    if (numTransitions > 0)
    {
        m_Transitions = static_cast<Transition*>(AllocBlock(sizeof(Transition) * numTransitions));
        if (m_Transitions == nullptr)
        {
            // Gives back the state array as well, so a failure halfway does not leave half a
            // machine.
            Clear();
            return false;
        }
        std::memset(static_cast<void*>(m_Transitions), 0, sizeof(Transition) * numTransitions);
    }
    m_NumStates = uint16_t(numStates);
    m_NumTransitions = uint16_t(numTransitions);
    return true;
}

// With three states and sources 0, 0, 2, state 0 points at entry 0 with count 2, state 1 keeps a
// null run, and state 2 points at entry 2 with count 1.
bool SimpleLogic::Build(uint32_t numStates, uint32_t numTransitions, const TransitionDscr* dscr)
{
    // Clearing before the checks means that rejected descriptors leave an empty machine, not the
    // previous one.
    Clear();
    if (numTransitions > 0 && dscr == nullptr)
        return false;
    // Every transition must start from a known state, in ascending order of source.
    for (uint32_t i = 0; i < numTransitions; ++i)
    {
        if (dscr[i].SourceStateId >= numStates)
            return false;
        // A state stores only a pointer and a count, so a source that came back later could not be
        // described by its one run.
        if (i > 0 && dscr[i].SourceStateId < dscr[i - 1].SourceStateId)
        {
            VESK_ASSERT(dscr[i].SourceStateId >= dscr[i - 1].SourceStateId);
            return false;
        }
    }
    if (!Allocate(numStates, numTransitions))
        return false;
    for (uint32_t i = 0; i < numTransitions; ++i)
    {
        const uint32_t stateId = dscr[i].SourceStateId;
        // A change of source marks the first entry of a new run; the entries after it only raise
        // the count.
        if (i == 0 || stateId != dscr[i - 1].SourceStateId)
            m_States[stateId].Transitions = &m_Transitions[i];
        ++m_States[stateId].NumTransitions;
        Transition& t = m_Transitions[i];
        t.TargetStateId = Pack16(dscr[i].TargetStateId);
        t.TrueConditions = Pack16(dscr[i].TrueConditions);
        t.FalseConditions = Pack16(dscr[i].FalseConditions);
        t.Priority = Pack16(dscr[i].Priority);
        t.Probability = dscr[i].Probability;
    }
    return true;
}

// Returns the index of the first match, or -1 when the name is absent and may not be added.
// Indices serve as state numbers and condition bits, so names are appended and existing ones keep
// their place.
int32_t SimpleLogic::FindOrAddName(NameList* list, const char* name, bool add)
{
    if (list == nullptr || name == nullptr)
        return -1;
    for (uint32_t i = 0; i < list->Size(); ++i)
        if (faststrcmp((*list)[i].Get(), name))
            return int32_t(i);
    if (!add)
        return -1;
    list->PushBack(BufString<32, 0>(name));
    return int32_t(list->Size() - 1);
}

// Lays a block's keys over what dscr already holds: the present priority and probability are the
// fallbacks, and condition bits are only added. Load relies on this to let a rule inherit from its
// transition.
void SimpleLogic::LoadTransition(TransitionDscr& dscr, const VScriptBlock* block, NameList* conditionNames,
                                 bool addConditions)
{
    VESK_ASSERT(block != NULL);
    if (block == nullptr)
        return;
    int32_t priority = ReadInt(block, "Priority", int32_t(dscr.Priority));
    if (priority < 0 || priority > 0xFFFF)
    {
        LogPrintf("WARNING: Simple logic: priority %d of <%s> is out of range", priority, block->GetId());
        // Clamped to what the packed 16-bit field can hold: -5 becomes 0 and 70000 becomes 65535.
        priority = priority < 0 ? 0 : 0xFFFF;
    }
    dscr.Priority = uint32_t(priority);
    float probability = ReadFloat(block, "Probability", dscr.Probability);
    // Written as a negated comparison so that NaN, which fails every ordering test, becomes 0
    // along with negative values.
    if (!(probability >= 0.0f))
        probability = 0.0f;
    dscr.Probability = probability;

    for (uint32_t k = 0; k < block->GetNumKeys(); ++k)
    {
        const VScriptKey* key = block->GetKey(int32_t(k));
        // Only keys with a single boolean value are conditions; numeric keys such as the priority
        // pass by here.
        if (key == nullptr || key->GetNumValues() != 1 || key->GetValues()[0]->Type != VScriptKey::T_BOOL)
            continue;
        int32_t cond = FindOrAddName(conditionNames, key->GetName(), false);
        if (cond < 0 && addConditions && conditionNames != nullptr)
        {
            // With 16 names present a new one would get index 16, one past the last bit. The check
            // comes before adding, so the list is not filled with unusable names.
            if (conditionNames->Size() >= MAX_CONDITIONS)
            {
                LogPrintf("WARNING: Simple logic: condition <%s> is beyond the 16 conditions a machine has",
                          key->GetName());
                continue;
            }
            cond = FindOrAddName(conditionNames, key->GetName(), true);
        }
        if (cond < 0)
            continue;
        // A list supplied by the caller may already be longer than 16, so even a name that was
        // found can have no bit.
        if (cond >= int32_t(MAX_CONDITIONS))
        {
            LogPrintf("WARNING: Simple logic: condition <%s> is beyond the 16 conditions a machine has",
                      key->GetName());
            continue;
        }
        // The condition at index 3 is bit 0x8. A true key demands that the bit is set, a false key
        // that it is clear.
        const uint32_t bit = 1u << cond;
        if (key->GetBool(0))
            dscr.TrueConditions |= bit;
        else
            dscr.FalseConditions |= bit;
    }
}

// Works in two passes: all state names are registered first, so a transition may target a state
// whose block comes later.
bool SimpleLogic::Load(const VScriptBlock* block, NameList* stateNames, NameList* conditionNames,
                       bool addStates, bool addConditions)
{
    VESK_ASSERT(block != NULL);
    if (block == nullptr)
        return false;
    NameList ownStates;
    NameList ownConditions;
    if (stateNames == nullptr)
    {
        stateNames = &ownStates;
        // A fresh list is empty, so without adding to it no name would ever resolve.
        addStates = true;
    }
    if (conditionNames == nullptr)
    {
        conditionNames = &ownConditions;
        addConditions = true;
    }

    if (addStates)
    {
        // Kept apart from stateNames, which may already hold these names from the caller without
        // that being a repeat.
        NameList seen;
        VScriptIterator it;
        for (const VScriptBlock* state = block->FindFirstBlock("State", it); state != nullptr;
             state = block->FindNextBlock(it))
        {
            const char* id = state->GetId();
            if (id == nullptr || id[0] == 0)
            {
                LogPrintf("WARNING: Simple logic: a state has no name");
                return false;
            }
            // The n-th state block is state n; a second block of one name would break that.
            if (FindOrAddName(&seen, id, false) >= 0)
            {
                LogPrintf("WARNING: Simple logic: state <%s> is given twice", id);
                return false;
            }
            FindOrAddName(&seen, id, true);
            FindOrAddName(stateNames, id, true);
        }
    }

    std::vector<TransitionDscr> transitions;
    // Counts State blocks, including those without transitions, so the descriptors come out in the
    // ascending source order Build demands.
    uint32_t n = 0;
    VScriptIterator it;
    for (const VScriptBlock* state = block->FindFirstBlock("State", it); state != nullptr;
         state = block->FindNextBlock(it), ++n)
    {
        VScriptIterator it2;
        for (const VScriptBlock* transition = state->FindFirstBlock("Transition", it2); transition != nullptr;
             transition = state->FindNextBlock(it2))
        {
            const char* id = transition->GetId();
            if (id == nullptr || id[0] == 0)
            {
                LogPrintf("WARNING: Simple logic: a transition of <%s> has no target", state->GetId());
                // A bad transition is dropped and loading goes on, whereas a bad state ends the
                // load, since it would upset the numbering.
                continue;
            }
            // Looked up without adding, so a misspelt target cannot create a state.
            const int32_t target = FindOrAddName(stateNames, id, false);
            if (target < 0)
            {
                LogPrintf("WARNING: Simple logic: transition of <%s> to unknown state <%s> is skipped",
                          state->GetId(), id);
                continue;
            }
            // Without any keys a transition has no conditions and so passes on every step, at the
            // lowest priority and with weight 1.
            TransitionDscr dscr{n, uint32_t(target), 0, 0, 0, 1.0f};
            LoadTransition(dscr, transition, conditionNames, addConditions);
            VScriptIterator it3;
            const VScriptBlock* rule = transition->FindFirstBlock("Rule", it3);
            if (rule == nullptr)
            {
                transitions.push_back(dscr);
                continue;
            }
            for (; rule != nullptr; rule = transition->FindNextBlock(it3))
            {
                // Each rule starts from the transition's own values, so conditions of one rule do
                // not leak into the next. Rules act as alternatives: three of them give three
                // entries with one target.
                TransitionDscr copy = dscr;
                LoadTransition(copy, rule, conditionNames, addConditions);
                transitions.push_back(copy);
            }
        }
    }
    return Build(stateNames->Size(), uint32_t(transitions.size()),
                 transitions.empty() ? nullptr : transitions.data());
}

// Returns the next state, or the same number when nothing passes or the state is out of range.
int32_t SimpleLogic::Step(int32_t state, uint32_t conditions) const
{
    VESK_ASSERT(state >= 0 && state < m_NumStates);
    if (state < 0 || state >= m_NumStates)
        return state;
    const uint32_t source = conditions;
    VESK_ASSERT((source & 0xFFFF0000) == 0);
    const uint16_t bits = uint16_t(conditions & 0xFFFF);
    const State& s = m_States[state];
    if (s.Transitions == nullptr || s.NumTransitions <= 0)
        return state;

    // Candidates: 16 inline, then a growing heap list, so every passing transition counts.
    const Transition* inlineCandidates[16];
    std::vector<const Transition*> more;
    uint32_t count = 0;
    uint16_t best = 0;
    auto push = [&](const Transition* t)
    {
        if (count < 16)
            inlineCandidates[count] = t;
        else
        {
            // The seventeenth candidate moves the first sixteen over, so the heap list is complete
            // by itself and smaller steps need no heap memory.
            if (more.empty())
                more.assign(inlineCandidates, inlineCandidates + 16);
            more.push_back(t);
        }
        ++count;
    };
    for (int32_t i = 0; i < s.NumTransitions; ++i)
    {
        const Transition& t = s.Transitions[i];
        // The bar only rises during the scan. Priorities 1, 3, 2, 3 collect 1, 3, 3, and the
        // second pass then removes the 1.
        if (t.Priority < best)
            continue;
        // With TrueConditions 0x5 and FalseConditions 0x8, the input 0x7 passes, while 0x4 lacks a
        // needed bit and 0xD has a forbidden one.
        if ((t.TrueConditions & bits) != t.TrueConditions || (t.FalseConditions & bits) != 0)
            continue;
        best = t.Priority;
        push(&t);
    }
    if (count == 0)
        return state;
    const Transition* const* all = count <= 16 ? inlineCandidates : more.data();

    // Keep the candidates of the final best priority, in order, compacted in place.
    const Transition* keptInline[16];
    std::vector<const Transition*> keptMore;
    uint32_t num = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (all[i]->Priority < best)
            continue;
        if (num < 16)
            keptInline[num] = all[i];
        else
        {
            if (keptMore.empty())
                keptMore.assign(keptInline, keptInline + 16);
            keptMore.push_back(all[i]);
        }
        ++num;
    }
    VESK_ASSERT(num > 0);
    const Transition* const* kept = num <= 16 ? keptInline : keptMore.data();

    // Adds in the same order and with the same rounding as the running total below, so that total
    // ends exactly at sum.
    float sum = 0.0f;
    for (uint32_t i = 0; i < num; ++i)
        sum = float(double(sum) + double(kept[i]->Probability));
    // Weights that sum to nothing leave the choice to the last candidate.
    if (!(sum > 0.0f))
        return kept[num - 1]->TargetStateId;
    // Drawn even for a single candidate, but not when nothing passed or the weights sum to zero.
    const int32_t r = Rand();
    // The factor just under 1 keeps x below sum for draws up to 32767. With weights 1 and 3, a
    // draw of 16384 gives x of about 2, which passes over the first and picks the second.
    const float x = float(double(sum) * double(float(double(r) / 32767.0 * double(0.99999f))));
    float running = 0.0f;
    for (uint32_t i = 0; i < num; ++i)
    {
        running = float(double(running) + double(kept[i]->Probability));
        // The strict comparison keeps a leading candidate of weight 0 from being picked when x is
        // 0.
        if (running > x)
            return kept[i]->TargetStateId;
    }
    return kept[num - 1]->TargetStateId;
}

} // namespace Vesk::kavrel::ai::utility
