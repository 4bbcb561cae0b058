// The fuzzy register machine ('FRSM'): a fuzzy machine whose states and transitions carry fuzzy
// outputs for float registers; when a step changes the state, the outputs met along it are
// weighed with the states' fuzzy weights, aggregated per register and defuzzified into values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "AI/logic/AI_FFSM_Logic.h"

namespace Vesk::kavrel::ai::logic
{

class FRSM_Logic : public FFSM_Logic
{
public:
    static constexpr uint32_t CLASS_ID = MakeClassId('F', 'R', 'S', 'M');
    enum : uint32_t
    {
        FRSM_MODIFY_ONLY_RESULT_VALUES = 0x1,
        FRSM_ALL_POSSIBLE_STATES = 0x2,
        FRSM_PREEMPTIVE_VALUE = 0x4,
    };
    enum : int32_t
    {
        DF_MAX = 0,
        DF_MASSCENTER = 1,
    };

    // One weighed output; the term names its register.
    struct TransResult
    {
        const RuleAndToken* term;
        float weight;
    };
    using Outputs = LgcVector<RuleAndToken>;

    struct State : BaseFSM::State
    {
        Outputs m_Outputs;
    };
    struct Transition : FFSM_Logic::Transition
    {
        Outputs m_Outputs;
    };

    explicit FRSM_Logic(const LogicCache& cache) : BaseFSM(cache), FFSM_Logic(cache) {}

    uint32_t GetClassId() const override { return CLASS_ID; }
    uint32_t GetObjectSize() const override { return sizeof(FRSM_Logic); }
    bool Load(const VScriptBlock* root) override;
    BaseFSM::Transition* NewTransition() override;
    BaseFSM::State* NewState() override;
    bool LoadTransition(BaseFSM::Transition* transition, const VScriptBlock* block) override;
    bool LoadState(BaseFSM::State* state, const VScriptBlock* block) override;
    void OnStateChanged(const BaseFSM::State* chosen, LogicOutput& output, StateParseData* records) override;
    std::string GetStateName(const char* text) override;

    bool ParseFuzzyOutputText(const char* text, std::string& name, Outputs& outputs);
    bool ReadFuzzyOutputBlock(Outputs& outputs, const VScriptBlock* block);
    bool MakeOutputTerm(const char* reg, const std::vector<std::string>& words, RuleAndToken& term);
    // The value of one register's weighed outputs, in the order they were collected.
    float Defuzzify(const TransResult* bucket, uint32_t count) const;

    uint32_t GetOutputFlags() const { return m_OutputFlags; }
    int32_t GetDfMethod() const { return m_DfMethod; }

protected:
    bool CopyFuzzyInto(FFSM_Logic& clone) const override;

private:
    struct Collector;
    void AddOutputs(Collector& buckets, const Outputs& outputs, float weight) const;
    void AddOutputsIf(Collector& buckets, const Outputs& outputs, float weight, bool emptyOnly) const;

    uint32_t m_OutputFlags = FRSM_ALL_POSSIBLE_STATES | FRSM_PREEMPTIVE_VALUE;
    int32_t m_DfMethod = DF_MAX;
    float m_DfDt = 0.1f;
};

} // namespace Vesk::kavrel::ai::logic
