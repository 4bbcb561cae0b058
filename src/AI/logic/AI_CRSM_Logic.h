// The register-writing rule machine ('CRSM'): a rule-driven machine whose states and transitions
// also carry output register writes, applied in path order when a step changes the state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "AI/logic/AI_CFSM_Logic.h"

namespace Vesk::kavrel::ai::logic
{

// A clone (nothing in the game makes one) is a rule-driven copy: it carries the states, links and
// rules but none of the register writes, whose expressions belong to this logic's own list and
// cannot be compiled again without their texts.
class CRSM_Logic : public CFSM_Logic
{
public:
    static constexpr uint32_t CLASS_ID = MakeClassId('C', 'R', 'S', 'M');

    template <class T> struct RegChange
    {
        T value;
        uint32_t reg;
    };
    struct ExpressionOutput
    {
        LgcString name;
        IExpression* expression;
    };
    // The expressions are owned by the machine's list (or, while a text is parsed, by the one
    // that parses it), never by the changes.
    struct OutputChanges
    {
        LgcVector<RegChange<bool>> m_BoolChanges;
        LgcVector<RegChange<float>> m_FloatChanges;
        LgcVector<RegChange<int32_t>> m_IntChanges;
        LgcVector<RegChange<LgcString>> m_StringChanges;
        LgcVector<ExpressionOutput> m_ExpressionOutputs;
        bool Empty() const
        {
            return m_BoolChanges.empty() && m_FloatChanges.empty() && m_IntChanges.empty() &&
                   m_StringChanges.empty() && m_ExpressionOutputs.empty();
        }
    };
    struct State : BaseFSM::State
    {
        ~State() override;
        OutputChanges* m_OutputChanges = nullptr;
    };
    struct Transition : CFSM_Logic::Transition
    {
        ~Transition() override;
        OutputChanges* m_OutputChanges = nullptr;
    };

    explicit CRSM_Logic(const LogicCache& cache);
    ~CRSM_Logic() override;

    uint32_t GetClassId() const override { return CLASS_ID; }
    ConditionsRegCache* GetConditionsRegCash() const override { return m_OutputCondRegCache.Get(); }
    bool Load(const VScriptBlock* root) override;
    BaseFSM::Transition* NewTransition() override;
    BaseFSM::State* NewState() override;
    bool LoadTransition(BaseFSM::Transition* transition, const VScriptBlock* block) override;
    bool LoadState(BaseFSM::State* state, const VScriptBlock* block) override;
    void OnStateChanged(const BaseFSM::State* chosen, LogicOutput& output, StateParseData* records) override;
    std::string GetStateName(const char* text) override;

    // Name, ":" and "register=value" assignments separated by ";". Expressions compiled by the
    // parse are handed to the caller in the changes' expression outputs.
    bool ParseOutputText(const char* text, std::string& name, OutputChanges& changes);
    void ReadOutputBlock(OutputChanges& changes, const VScriptBlock* block);
    void ApplyOutputChanges(const OutputChanges& changes, LogicOutput& output) const;

private:
    bool LoadChanges(const VScriptBlock* block, OutputChanges*& target);

    LgcVector<IExpression*> m_Expressions;
    RefPointer<ConditionsRegCache> m_OutputCondRegCache;
};

} // namespace Vesk::kavrel::ai::logic
