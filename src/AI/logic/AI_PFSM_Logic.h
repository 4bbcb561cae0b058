// The probabilistic state machine ('PFSM'): each transition passes with its own probability, or
// in wheel mode one passing transition is drawn by roulette weighted by the probabilities.
#pragma once

#include "AI/logic/AI_BaseFSM.h"

namespace Vesk::kavrel::ai::logic
{

class Prob_FSM_Logic : public BaseFSM
{
public:
    static constexpr uint32_t CLASS_ID = MakeClassId('P', 'F', 'S', 'M');
    enum : uint32_t
    {
        UseWheel = 1,
    };

    struct Transition : BaseFSM::Transition
    {
        float m_Probability = 1.0f;
    };

    explicit Prob_FSM_Logic(const LogicCache& cache) : BaseFSM(cache) {}

    uint32_t GetClassId() const override { return CLASS_ID; }
    bool Load(const VScriptBlock* root) override;
    BaseFSM::Transition* NewTransition() override;
    bool TestTransition(const Link& link, const LogicInput& input) override;
    uint32_t FilterTransitions(Link* links, uint32_t count, const LogicInput& input,
                               StateParseData* records) override;
    bool FiltersTransitions() const override { return (m_ProbFlags & UseWheel) != 0; }
    bool LoadTransition(BaseFSM::Transition* transition, const VScriptBlock* block) override;
    // A clone keeps the wheel setting and every transition's probability.
    bool CopyInto(BaseFSM* clone, const LogicCache& target) override;
    void CopyTransition(const BaseFSM::Transition* source, BaseFSM::Transition* target,
                        const LogicCache* cache) override;

    uint32_t GetProbFlags() const { return m_ProbFlags; }
    // The wheel over the probabilities for one draw r in [0, 1]: the chosen index or -1.
    static int32_t SpinWheel(const float* probabilities, uint32_t count, float r);
    // The same wheel over count probabilities read through probability(i).
    template <class Probability> static int32_t SpinWheelOf(uint32_t count, float r, Probability probability);

private:
    uint32_t m_ProbFlags = 0;
};

} // namespace Vesk::kavrel::ai::logic
