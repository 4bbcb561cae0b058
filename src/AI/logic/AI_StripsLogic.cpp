/*
 * Plans a sequence of states that turns the current conditions into a wanted set of true and false
 * bool registers. Load reads the bits each state requires (predictors) and produces (effectors),
 * then links the states whose bits don't contradict each other. Process narrows the goal to one
 * priority group, has FindPlan search those links while each record carries the world its path
 * would produce, and walks the parents back into a plan. Bits have meaning only within one bool
 * list, so cloning onto another condition cache translates the sets by name.
 */
#include "AI/logic/AI_StripsLogic.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <strings.h>

#include "AI/logic/AI_Conditions.h"
#include "AI/logic/AI_LogicAlloc.h"
#include "Core/Log.h"
#include "Core/VScript.h"

namespace Vesk::kavrel::ai::logic
{

namespace
{
BitSet<1> Union(const BitSet<1>& a, const BitSet<1>& b)
{
    BitSet<1> r = a;
    for (uint32_t i = 0; i < MAX_REGISTERS; ++i)
        if (b.Test(i))
            r.Set(i, true);
    return r;
}

// Callers add the true effects first and then take the false ones away: {1, 2} with 3 added and 2
// removed gives {1, 3}.
BitSet<1> Minus(const BitSet<1>& a, const BitSet<1>& b)
{
    BitSet<1> r = a;
    for (uint32_t i = 0; i < MAX_REGISTERS; ++i)
        if (b.Test(i))
            r.Set(i, false);
    return r;
}

// The open queue: a binary heap of record indices over storage the search provides, smallest
// cost at the root. Every record enters at most once, so the storage holds one entry per state.
class OpenQueue
{
public:
    // The heap holds indices and looks costs up in the table, so a record's cost must be final
    // before Push and stay unchanged while it is queued.
    OpenQueue(const Strips_Logic::PathFindData* table, uint32_t* storage) : m_Table(table), m_Heap(storage) {}
    bool Empty() const { return m_Size == 0; }
    void Push(uint32_t record)
    {
        m_Heap[m_Size++] = record;
        Rise(m_Size - 1);
    }
    // The queue must not be empty, since the size is lowered without a test.
    uint32_t Pop()
    {
        const uint32_t top = m_Heap[0];
        // The last entry leaves first; the hole at the root goes down through the others along
        // the cheaper child (the right one on a tie), then the last entry fills it and rises.
        const uint32_t last = m_Heap[--m_Size];
        if (m_Size == 0)
            return top;
        size_t hole = 0;
        for (;;)
        {
            const size_t l = 2 * hole + 1, r = l + 1;
            if (l >= m_Size)
                break;
            // With costs 1, 2, 2, 3, removing the 1 moves the right-hand 2 to the root and puts
            // the 3 in its place. The tie rule can decide which of several equally short plans is
            // found.
            size_t child = l;
            if (r < m_Size && Cost(m_Heap[r]) <= Cost(m_Heap[l]))
                child = r;
            m_Heap[hole] = m_Heap[child];
            hole = child;
        }
        m_Heap[hole] = last;
        Rise(hole);
        return top;
    }

private:
    int32_t Cost(uint32_t record) const { return m_Table[record].Cost; }
    void Rise(size_t i)
    {
        while (i > 0)
        {
            const size_t parent = (i - 1) / 2;
            if (Cost(m_Heap[i]) >= Cost(m_Heap[parent]))
                break;
            std::swap(m_Heap[i], m_Heap[parent]);
            i = parent;
        }
    }
    const Strips_Logic::PathFindData* m_Table;
    uint32_t* m_Heap;
    size_t m_Size = 0;
};
} // namespace

BaseFSM::Transition* Strips_Logic::NewTransition()
{
    return lgc_create<Transition>();
}
BaseFSM::State* Strips_Logic::NewState()
{
    return lgc_create<State>();
}

// Only keys with a single bool value count; others are skipped without a message. A name given as
// both true and false lands in both sets, which LoadState then rejects.
void Strips_Logic::ReadConditionBits(const VScriptBlock* block, BitSet<1>& trueSet, BitSet<1>& falseSet)
{
    for (uint32_t k = 0; k < block->GetNumKeys(); ++k)
    {
        const VScriptKey* key = block->GetKey(int32_t(k));
        if (key->GetNumValues() != 1 || key->GetValues()[0]->Type != VScriptKey::T_BOOL)
            continue;
        const uint32_t reg = m_CondRegsCash->GetBoolCache().GetCondReg(key->GetName());
        if (reg >= MAX_REGISTERS)
        {
            LogWarning("WARNING: bool register <%s> past the register limit", key->GetName());
            continue;
        }
        (key->GetBool(0) ? trueSet : falseSet).Set(reg, true);
    }
}

bool Strips_Logic::LoadState(BaseFSM::State* base, const VScriptBlock* block)
{
    State* state = static_cast<State*>(base);
    for (uint32_t b = 0; b < block->GetNumBlocks(); ++b)
    {
        const VScriptBlock* child = block->GetBlock(int32_t(b));
        if (strcasecmp(child->GetName(), "Predictor") == 0)
            ReadConditionBits(child, state->m_PredictorTrue, state->m_PredictorFalse);
    }
    // Several Predictor blocks add up in the same two sets. A register required both true and
    // false could never be met, so the state is refused.
    if (state->m_PredictorTrue.Intersects(state->m_PredictorFalse))
    {
        LogPrintf("Bad predictors for state: %s", state->m_StateName.c_str());
        return false;
    }
    for (uint32_t b = 0; b < block->GetNumBlocks(); ++b)
    {
        const VScriptBlock* child = block->GetBlock(int32_t(b));
        if (strcasecmp(child->GetName(), "Effector") == 0)
            ReadConditionBits(child, state->m_EffectorTrue, state->m_EffectorFalse);
    }
    if (state->m_EffectorTrue.Intersects(state->m_EffectorFalse))
    {
        LogPrintf("Bad effectors for state: %s", state->m_StateName.c_str());
        return false;
    }
    return true;
}

// Reads one group of goal registers. Its number is both its index in m_PriorityGoals and its rank,
// as RestrictGoal tries higher numbers first.
bool Strips_Logic::LoadPriorityGoal(const VScriptBlock* block)
{
    errno = 0;
    const long number = std::strtol(block->GetId(), nullptr, 10);
    if (number < 0 || number > MAX_GOAL_NUMBER || errno == ERANGE)
    {
        LogWarning("WARNING: Goal number <%s> of logic <%s> refused", block->GetId(), GetName());
        return false;
    }
    // Loading groups 0 and 3 makes four entries; 1 and 2 keep empty register sets, which
    // RestrictGoal passes over.
    if (m_PriorityGoals.size() <= size_t(number))
        m_PriorityGoals.resize(size_t(number) + 1);
    for (size_t i = 0; i < m_PriorityGoals.size(); ++i)
        m_PriorityGoals[i].m_Number = uint32_t(i);
    PriorityGoal& goal = m_PriorityGoals[size_t(number)];
    // A number that appears twice keeps only the later block's registers.
    goal.m_Registers.Clear();
    for (uint32_t k = 0; k < block->GetNumKeys(); ++k)
    {
        const VScriptKey* key = block->GetKey(int32_t(k));
        if (strcasecmp(key->GetName(), "goal") != 0 || key->GetNumValues() != 1 ||
            key->GetValues()[0]->Type != VScriptKey::T_STRING)
            continue;
        const uint32_t reg = m_CondRegsCash->GetBoolCache().GetCondReg(key->GetString(0));
        if (reg < MAX_REGISTERS)
            goal.m_Registers.Set(reg, true);
        else
            LogWarning("WARNING: bool register <%s> past the register limit", key->GetString(0));
    }
    return true;
}

bool Strips_Logic::LoadPriorityGoals(const VScriptBlock* block)
{
    for (uint32_t b = 0; b < block->GetNumBlocks(); ++b)
    {
        const VScriptBlock* child = block->GetBlock(int32_t(b));
        // A refused goal is logged and left out; the others still load.
        if (strcasecmp(child->GetName(), "Goal") == 0)
            LoadPriorityGoal(child);
    }
    return true;
}

bool Strips_Logic::LinkCompatibleStates(State* s)
{
    for (BaseFSM::State* base : m_States)
    {
        if (base == nullptr || base == s)
            continue;
        const State* q = static_cast<const State*>(base);
        // A link from s to q is left out only when s itself spoils q: s clears a register q needs
        // true, or sets one q needs false. A requirement that s doesn't touch is no obstacle here,
        // since FindPlan tests it against the world of the path.
        if (!q->m_PredictorTrue.Intersects(s->m_EffectorFalse) &&
            !s->m_EffectorTrue.Intersects(q->m_PredictorFalse) && AddLink(s, base) == nullptr)
            return false;
    }
    return true;
}

bool Strips_Logic::Load(const VScriptBlock* root)
{
    if (root == nullptr)
        return false;
    if (const VScriptBlock* strips = root->GetChildBlock("STRIPS"))
        LoadPriorityGoals(strips);
    if (!BaseFSM::Load(root))
        return false;
    // Linking waits for the base load because it compares each state with all the others; three
    // states give six ordered pairs.
    for (BaseFSM::State* s : m_States)
        if (s != nullptr && !LinkCompatibleStates(static_cast<State*>(s)))
        {
            // A planner missing some of its links would plan wrongly: the load fails.
            LogWarning("WARNING: Out of logic memory loading <%s>", GetName());
            return false;
        }
    return true;
}

// Carries a set over to another cache by name, since a name may have a different index there: if
// register 5 is "armed" here and "armed" is 2 in the target, bit 5 becomes bit 2. Names new to the
// target are appended to its list, and a name it refuses drops out of the set.
BitSet<1> Strips_Logic::MapRegisters(const BitSet<1>& set, ConditionsRegCache* target) const
{
    if (target == nullptr || target == m_CondRegsCash.Get())
        return set;
    const RegCache& own = m_CondRegsCash->GetBoolCache();
    RegCache& names = target->GetBoolCache();
    BitSet<1> mapped;
    for (uint32_t i = 0; i < MAX_REGISTERS; ++i)
    {
        if (!set.Test(i))
            continue;
        const uint32_t reg = names.GetCondReg(own.GetName(i));
        if (reg < MAX_REGISTERS)
            mapped.Set(reg, true);
    }
    return mapped;
}

void Strips_Logic::CopyState(const BaseFSM::State* source, BaseFSM::State* target, const LogicCache* cache)
{
    BaseFSM::CopyState(source, target, cache);
    const State* from = static_cast<const State*>(source);
    State* to = static_cast<State*>(target);
    ConditionsRegCache* conds = cache != nullptr ? cache->pCondRegCache : nullptr;
    to->m_PredictorTrue = MapRegisters(from->m_PredictorTrue, conds);
    to->m_PredictorFalse = MapRegisters(from->m_PredictorFalse, conds);
    to->m_EffectorTrue = MapRegisters(from->m_EffectorTrue, conds);
    to->m_EffectorFalse = MapRegisters(from->m_EffectorFalse, conds);
}

bool Strips_Logic::CopyInto(BaseFSM* clone, const LogicCache& target)
{
    auto* made = dynamic_cast<Strips_Logic*>(clone);
    if (made == nullptr || !BaseFSM::CopyInto(clone, target))
        return false;
    // Groups keep their positions, because the position is the rank RestrictGoal goes by.
    made->m_PriorityGoals.resize(m_PriorityGoals.size());
    for (size_t i = 0; i < m_PriorityGoals.size(); ++i)
    {
        made->m_PriorityGoals[i].m_Number = m_PriorityGoals[i].m_Number;
        made->m_PriorityGoals[i].m_Registers =
            MapRegisters(m_PriorityGoals[i].m_Registers, target.pCondRegCache);
    }
    return true;
}

// Keeps only the part of the goal that belongs to the highest-numbered group touching it. With
// true {1, 4}, false {2} and groups 0 = {1} and 3 = {2, 4}, group 3 wins and leaves true {4},
// false {2}. If no group touches the goal, it stays whole.
void Strips_Logic::RestrictGoal(BitSet<1>& trueSet, BitSet<1>& falseSet) const
{
    for (size_t i = m_PriorityGoals.size(); i-- > 0;)
    {
        const BitSet<1> a = trueSet & m_PriorityGoals[i].m_Registers;
        const BitSet<1> b = falseSet & m_PriorityGoals[i].m_Registers;
        if (!a.IsEmpty() || !b.IsEmpty())
        {
            trueSet = a;
            falseSet = b;
            return;
        }
    }
}

// Searches outward from the start state and returns the state whose world meets the goal, or null.
// The table must arrive freshly reset with one record per state; on success its Parent and Cost
// fields describe the path.
const Strips_Logic::State* Strips_Logic::FindPlan(const LogicInput& input, PathFindData* table,
                                                  uint32_t count, const BitSet<1>& goalTrue,
                                                  const BitSet<1>& goalFalse, IFilterCallback* filter) const
{
    const uint32_t start = input.stateId;
    if (start >= count || table[start].State == nullptr)
        return nullptr;
    LgcScratch<uint32_t, INLINE_SEARCH_STATES> storage(count);
    OpenQueue queue(table, storage.data());
    PathFindData& first = table[start];
    first.Color = PathFindData::COLOR_CLOSED;
    // The start state's effects are applied to the current conditions as if it had already run;
    // its own predictors are not tested.
    first.World = Minus(Union(input.pConditions->GetBools(), first.State->m_EffectorTrue),
                        first.State->m_EffectorFalse);
    queue.Push(start);
    while (!queue.Empty())
    {
        PathFindData& n = table[queue.Pop()];
        // Tested when a record leaves the queue, so the start state can itself be the answer and
        // the first match has the lowest cost.
        if (n.World.Includes(goalTrue) && !n.World.Intersects(goalFalse))
            return n.State;
        n.Color = PathFindData::COLOR_CLOSED;
        for (const Link& link : n.State->m_Links)
        {
            const State* t = static_cast<const State*>(link.pTo);
            if (t == nullptr || t->m_Id >= count)
                continue;
            PathFindData& r = table[t->m_Id];
            if (r.Color == PathFindData::COLOR_CLOSED)
                continue;
            // On a mismatch the record stays unclosed, because a later path may bring a world that
            // does meet these predictors.
            if (!n.World.Includes(t->m_PredictorTrue) || n.World.Intersects(t->m_PredictorFalse))
                continue;
            if (filter != nullptr && !filter->Accept(t->m_Id))
            {
                // Closed so that the filter is not asked about this state again in the same
                // search.
                r.Color = PathFindData::COLOR_CLOSED;
                continue;
            }
            if (r.Color == PathFindData::COLOR_BLACK)
            {
                // Cost has to be written before Push, which orders the heap by it. The state keeps
                // the world of this first path to reach it.
                r.Parent = n.State;
                r.Cost = n.Cost + 1;
                r.World = Minus(Union(n.World, t->m_EffectorTrue), t->m_EffectorFalse);
                r.Color = PathFindData::COLOR_OPEN;
                queue.Push(t->m_Id);
            }
            // An open record is never reached more cheaply: every link costs one.
        }
    }
    return nullptr;
}

bool Strips_Logic::Process(const LogicInput& input, LogicOutput& output, IFilterCallback* filter)
{
    // Bit numbers compare only within one list, so conditions and goals must both be built over
    // this logic's own registers.
    if (input.pGoals == nullptr || output.pPlan == nullptr || input.pConditions == nullptr ||
        input.pConditions->GetCache() != m_CondRegsCash.Get() ||
        input.pGoals->GetRegCash() != &m_CondRegsCash->GetBoolCache())
    {
        LogWarning("WARNING: Planner <%s> needs goals, a plan and conditions over its own registers",
                   GetName());
        return false;
    }
    if (input.stateId >= m_States.size() || m_States[input.stateId] == nullptr)
    {
        LogWarning("WARNING: Planner <%s> has no start state %u", GetName(), input.stateId);
        return false;
    }
    BitSet<1> goalTrue = input.pGoals->mustBeTrue, goalFalse = input.pGoals->mustBeFalse;
    RestrictGoal(goalTrue, goalFalse);
    const uint32_t count = uint32_t(m_States.size());
    try
    {
        // Up to INLINE_SEARCH_STATES records live in the stack frame; a larger table uses the
        // logic space and may throw std::bad_alloc.
        LgcScratch<PathFindData, INLINE_SEARCH_STATES> table(count);
        PathFindData* records = table.data();
        for (uint32_t i = 0; i < count; ++i)
        {
            records[i] = PathFindData();
            records[i].State = static_cast<const State*>(m_States[i]);
        }
        const State* goal = FindPlan(input, records, count, goalTrue, goalFalse, filter);
        if (goal == nullptr)
            return false;
        // Room first, so that a failure leaves the caller's plan as it was; then the path from
        // the goal back to the start, turned around.
        std::vector<uint32_t>& plan = output.pPlan->states;
        plan.reserve(size_t(records[goal->m_Id].Cost) + 1);
        plan.clear();
        // For the path 4, 7, 2 this collects 2 and 7, then the start 4 is added and the reversal
        // gives 4, 7, 2. The goal's cost of 2 reserved room for those three.
        for (const State* s = goal; s != nullptr && s->m_Id != input.stateId; s = records[s->m_Id].Parent)
            plan.push_back(s->m_Id);
        plan.push_back(input.stateId);
        std::reverse(plan.begin(), plan.end());
    }
    catch (const std::bad_alloc&)
    {
        LogWarning("WARNING: Out of logic memory running <%s>", GetName());
        return false;
    }
    const std::vector<uint32_t>& plan = output.pPlan->states;
    // The next state is the one after the start. A plan of one entry means the start state already
    // meets the goal, and the start is returned.
    output.stateId = plan.size() >= 2 ? plan[1] : plan[0];
    output.stateName = m_States[output.stateId]->m_StateName.c_str();
    return true;
}

} // namespace Vesk::kavrel::ai::logic
