// The combined machine ('UFSM'): every transition carries a rule and a fuzzy rule over one shared
// machine. The rule decides whether a link is a candidate, the fuzzy rule scores and filters the
// candidates, and one is taken by the best score or by a wheel of per-transition probabilities.
#pragma once

#include "AI/logic/AI_CFSM_Logic.h"
#include "AI/logic/AI_FFSM_Logic.h"

namespace Vesk::kavrel::ai::logic
{

class UFSM_Logic : public CFSM_Logic, public FFSM_Logic
{
public:
    static constexpr uint32_t CLASS_ID = MakeClassId('U', 'F', 'S', 'M');

    struct Transition : BaseFSM::Transition, CFSM_Logic::RuleParts, FFSM_Logic::FuzzyParts
    {
        float m_WheelProbability = 1.0f;
        float m_PassProbability = 1.0f; // kept; no step reads it
    };

    explicit UFSM_Logic(const LogicCache& cache) : BaseFSM(cache), CFSM_Logic(cache), FFSM_Logic(cache) {}

    uint32_t GetClassId() const override { return CLASS_ID; }
    uint32_t GetObjectSize() const override { return sizeof(UFSM_Logic); }
    bool Load(const VScriptBlock* root) override;
    BaseFSM::Transition* NewTransition() override;
    void PrepareProcess(const State* current, StateParseData* records) override
    {
        FFSM_Logic::PrepareProcess(current, records);
    }
    bool TestTransition(const Link& link, const LogicInput& input) override
    {
        return CFSM_Logic::TestTransition(link, input);
    }
    bool FiltersTransitions() const override { return true; }
    uint32_t FilterTransitions(Link* links, uint32_t count, const LogicInput& input,
                               StateParseData* records) override;
    bool LoadTransition(BaseFSM::Transition* transition, const VScriptBlock* block) override;
    bool CanLeaveState(const LogicInput& input, const State* state) override;
    bool IsReservedKey(const VScriptKey* key, uint32_t classId) const override;
    RuleParts* GetRuleParts(BaseFSM::Transition* t) const override { return static_cast<Transition*>(t); }
    FuzzyParts* GetFuzzyParts(BaseFSM::Transition* t) const override { return static_cast<Transition*>(t); }

    // The wheel over the weights for one draw: the chosen index (the last when none).
    static uint32_t SpinWheel(const float* weights, uint32_t count, double draw);

    // A clone's transitions keep their wheel and pass probabilities (the fuzzy part comes with the
    // fuzzy machine's copy; the rules of the classic part are what the base copy gives them).
    void CopyTransition(const BaseFSM::Transition* source, BaseFSM::Transition* target,
                        const LogicCache* cache) override;
};

} // namespace Vesk::kavrel::ai::logic
