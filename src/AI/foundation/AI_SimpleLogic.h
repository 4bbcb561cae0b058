// A small table-driven state machine: states are numbers, a step's input is a word of 16
// condition bits, and each transition names the conditions that must be set and clear, its
// priority and its probability. A step picks, among the passing transitions of the current state
// with the highest priority, one at random by probability. A loaded machine is read-only.
#pragma once

#include <cstdint>

#include "Core/BufArray.h"
#include "Core/BufString.h"

namespace Vesk
{
class VScriptBlock;
}

namespace Vesk::kavrel::ai::utility
{

class SimpleLogic
{
public:
    using NameList = BufArray<BufString<32, 0>, 32>;

    struct TransitionDscr
    {
        uint32_t SourceStateId;
        uint32_t TargetStateId;
        uint32_t TrueConditions;
        uint32_t FalseConditions;
        uint32_t Priority;
        float Probability;
    };

    struct Transition
    {
        uint16_t TargetStateId;
        uint16_t TrueConditions;
        uint16_t FalseConditions;
        uint16_t Priority;
        float Probability;
    };

    struct State
    {
        Transition* Transitions;
        int32_t NumTransitions;
    };

    static constexpr uint32_t MAX_CONDITIONS = 16;

    // kind 0 engine heap, 1 AI static memory, 2 AI dynamic memory.
    explicit SimpleLogic(int32_t allocKind);
    ~SimpleLogic();
    SimpleLogic(const SimpleLogic&) = delete;
    SimpleLogic& operator=(const SimpleLogic&) = delete;

    void Clear();
    bool Allocate(uint32_t numStates, uint32_t numTransitions);
    // Descriptors sorted by source state.
    bool Build(uint32_t numStates, uint32_t numTransitions, const TransitionDscr* dscr);
    // Reads "State" blocks with their "Transition" and "Rule" blocks; a null list is a list of
    // the load's own (and its add flag is forced on).
    bool Load(const VScriptBlock* block, NameList* stateNames, NameList* conditionNames, bool addStates,
              bool addConditions);
    static void LoadTransition(TransitionDscr& dscr, const VScriptBlock* block, NameList* conditionNames,
                               bool addConditions);
    static int32_t FindOrAddName(NameList* list, const char* name, bool add);

    int32_t Step(int32_t state, uint32_t conditions) const;

    uint16_t GetNumStates() const { return m_NumStates; }
    uint16_t GetNumTransitions() const { return m_NumTransitions; }
    const State* GetStates() const { return m_States; }
    const Transition* GetTransitions() const { return m_Transitions; }

private:
    void* AllocBlock(size_t size) const;
    void FreeBlock(void* block) const;

    State* m_States;
    Transition* m_Transitions;
    uint16_t m_NumStates;
    uint16_t m_NumTransitions;
    int32_t m_AllocKind;
};

} // namespace Vesk::kavrel::ai::utility
