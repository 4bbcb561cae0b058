// The planner ('STRI'): every state is an action with preconditions and effects over the bool
// condition registers; Process searches the shortest sequence of states whose preconditions hold
// in the simulated world and whose effects reach the goal, and names its second state.
#pragma once

#include <cstdint>
#include <vector>

#include "AI/logic/AI_BaseFSM.h"
#include "Core/BitSet.h"

namespace Vesk::kavrel::ai::logic
{

struct LogicGoals
{
    const RegCache* regs = nullptr; // the bool register names the sets are expressed in
    BitSet<1> mustBeTrue;
    BitSet<1> mustBeFalse;
    const RegCache* GetRegCash() const { return regs; }
};

struct LogicPlan
{
    std::vector<uint32_t> states;
};

class Strips_Logic : public BaseFSM
{
public:
    static constexpr uint32_t CLASS_ID = MakeClassId('S', 'T', 'R', 'I');
    // Goal numbers above this are refused: each number sizes the goal table.
    static constexpr int32_t MAX_GOAL_NUMBER = 1023;

    struct PriorityGoal
    {
        uint32_t m_Number = 0;
        BitSet<1> m_Registers;
    };
    struct State : BaseFSM::State
    {
        BitSet<1> m_PredictorTrue;
        BitSet<1> m_PredictorFalse;
        BitSet<1> m_EffectorTrue;
        BitSet<1> m_EffectorFalse;
    };
    struct Transition : BaseFSM::Transition
    {
    };
    struct PathFindData
    {
        enum : int32_t
        {
            COLOR_BLACK = 0,
            COLOR_OPEN = 1,
            COLOR_CLOSED = 2,
        };
        const Strips_Logic::State* State = nullptr;  // the state of the record
        const Strips_Logic::State* Parent = nullptr; // where the cheapest path came from
        int32_t Color = COLOR_BLACK;                 // 0 not reached, 1 open, 2 closed
        int32_t Cost = 0;                            // links from the start
        BitSet<1> World;                             // bool registers true after the path
    };

    // A search keeps its records and its queue inside its own frame up to this many states
    // (every state id of a machine fits).
    static constexpr uint32_t INLINE_SEARCH_STATES = 256;

    explicit Strips_Logic(const LogicCache& cache) : BaseFSM(cache) {}

    uint32_t GetClassId() const override { return CLASS_ID; }
    bool Process(const LogicInput& input, LogicOutput& output, IFilterCallback* filter) override;
    bool Load(const VScriptBlock* root) override;
    // A full copy: predictors, effectors and priority goals come along, their registers found
    // again by name in the target's condition cache.
    bool CopyInto(BaseFSM* clone, const LogicCache& target) override;
    void CopyState(const BaseFSM::State* source, BaseFSM::State* target, const LogicCache* cache) override;
    BaseFSM::Transition* NewTransition() override;
    BaseFSM::State* NewState() override;
    bool LoadState(BaseFSM::State* state, const VScriptBlock* block) override;

    bool LoadPriorityGoals(const VScriptBlock* block);
    bool LoadPriorityGoal(const VScriptBlock* block);
    void ReadConditionBits(const VScriptBlock* block, BitSet<1>& trueSet, BitSet<1>& falseSet);
    // False when the logic space has no room for a link.
    bool LinkCompatibleStates(State* state);
    void RestrictGoal(BitSet<1>& trueSet, BitSet<1>& falseSet) const;
    // table holds count records, one per state slot in state order.
    const State* FindPlan(const LogicInput& input, PathFindData* table, uint32_t count,
                          const BitSet<1>& goalTrue, const BitSet<1>& goalFalse,
                          IFilterCallback* filter) const;

    uint32_t NumPriorityGoals() const { return uint32_t(m_PriorityGoals.size()); }
    const PriorityGoal& GetPriorityGoal(uint32_t number) const { return m_PriorityGoals[number]; }

private:
    // Copies a register set of this logic's condition cache into target's, by name.
    BitSet<1> MapRegisters(const BitSet<1>& set, ConditionsRegCache* target) const;

    LgcVector<PriorityGoal> m_PriorityGoals;
};

} // namespace Vesk::kavrel::ai::logic
