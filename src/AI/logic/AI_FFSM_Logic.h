// The fuzzy state machine ('FFSM'): transitions carry fuzzy rules over the float condition
// registers; every possible link of a state is scored, weak links are dropped and one of the rest
// is taken (the strongest, or one drawn in proportion to its score).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "AI/logic/AI_BaseFSM.h"

namespace Vesk::kavrel::ai::logic
{

class FFSM_Logic : public virtual BaseFSM
{
public:
    static constexpr uint32_t CLASS_ID = MakeClassId('F', 'F', 'S', 'M');
    enum : uint16_t
    {
        FFSM_CONCATENATE_PARENT_SCORE = 0x1,
    };
    enum : uint8_t
    {
        OP_MIN = 0,
        OP_MAX = 1,
        OP_PROD = 2,
    };
    // Parse buffers of names, numbers and words hold 79 characters.
    static constexpr size_t MAX_WORD = 79;

    struct Set
    {
        enum : int32_t
        {
            SET_LINEAR = 0,
            SET_LINEAR_2 = 1,
        };
        float a = 0.0f, a_ = 0.0f, b = 1.0f, b_ = 1.0f, X0 = 0.0f;
        LgcString m_Name;
        int32_t m_Type = SET_LINEAR;
    };
    struct Modificator
    {
        enum : int32_t
        {
            MOD_COMPLEMENT = 0,
            MOD_SQRT = 1,
            MOD_SQUARE = 2,
        };
        int32_t m_Kind = MOD_COMPLEMENT;
        LgcString m_Name;
    };
    struct ValueTransform
    {
        uint32_t reg = VESK_INVALID;
        float min = 0.0f;
        float max = 1.0f;
    };
    struct RuleAndToken
    {
        float m_Min = 0.0f;
        float m_Max = 1.0f;
        uint32_t m_Reg = VESK_INVALID;
        // Indices into the machine's tables (stable while the machine lives).
        int32_t m_Set = -1;
        LgcVector<int32_t> m_Modificators;
        bool m_Range = false;
    };
    struct FuzzyRule
    {
        ~FuzzyRule();
        LgcVector<RuleAndToken> m_Terms;
        LgcVector<FuzzyRule*> m_OrRules;
        LgcVector<FuzzyRule*> m_NotRules;
    };
    // The fuzzy rule of a transition; a machine that joins fuzzy rules with another kind of
    // guard keeps it beside its other parts.
    struct FuzzyParts
    {
        FuzzyParts() = default;
        FuzzyParts(const FuzzyParts&) = delete;
        FuzzyParts& operator=(const FuzzyParts&) = delete;
        ~FuzzyParts();
        FuzzyRule* m_FuzzyRule = nullptr;
    };
    struct Transition : BaseFSM::Transition, FuzzyParts
    {
    };
    virtual FuzzyParts* GetFuzzyParts(BaseFSM::Transition* t) const { return static_cast<Transition*>(t); }

    explicit FFSM_Logic(const LogicCache& cache);
    ~FFSM_Logic() override;

    uint32_t GetClassId() const override { return CLASS_ID; }
    uint32_t GetObjectSize() const override { return sizeof(FFSM_Logic); }
    bool Load(const VScriptBlock* root) override;
    BaseFSM::Transition* NewTransition() override;
    void PrepareProcess(const State* current, StateParseData* records) override;
    bool FiltersTransitions() const override { return true; }
    uint32_t FilterTransitions(Link* links, uint32_t count, const LogicInput& input,
                               StateParseData* records) override;
    bool LoadTransition(BaseFSM::Transition* transition, const VScriptBlock* block) override;

    bool LoadSettings(const VScriptBlock* root);
    uint32_t ScoreLinks(Link* links, uint32_t count, const LogicInput& input, StateParseData* records,
                        float* scores);

    int32_t FindSet(const char* name) const;
    int32_t FindModificator(const char* name) const;
    bool FindValueTransform(uint32_t reg, float& min, float& max) const;
    bool LoadFuzzyBlock(const VScriptBlock* block);
    bool LoadSet(Set& set, const VScriptBlock* block);
    bool LoadFuzzyRule(FuzzyRule& rule, const VScriptBlock* block);
    bool ParseTermName(RuleAndToken& term, const char* text);
    bool ParseTermValue(RuleAndToken& term, const char* text);
    float Membership(float x, const RuleAndToken& term) const;
    float TermValue(const LogicInput& input, const RuleAndToken& term) const;
    float EvaluateFuzzyRule(const FuzzyRule& rule, const LogicInput& input) const;
    static float Combine(uint8_t op, float p, float q);

    uint8_t GetOperatorAnd() const { return m_OperatorAnd; }
    uint8_t GetOperatorOr() const { return m_OperatorOr; }
    float GetTransitionLimit() const { return m_TransitionLimit; }
    const LgcBufArray<Set, 4>& GetSets() const { return m_Sets; }

protected:
    // The base copy of states and transitions, then the fuzzy part (CopyFuzzyInto).
    bool CopyInto(BaseFSM* clone, const LogicCache& target) override;
    // Copies the fuzzy settings, tables and rules into a fresh clone of the class, with the
    // registers named again in the clone's register cache; false when a register name or the
    // logic space runs out.
    virtual bool CopyFuzzyInto(FFSM_Logic& clone) const;
    // The index of a float register of this machine in the clone's register cache.
    uint32_t CopyRegister(uint32_t reg, const FFSM_Logic& clone) const;
    bool CopyTerm(const RuleAndToken& source, RuleAndToken& target, const FFSM_Logic& clone) const;
    bool CopyRule(const FuzzyRule& source, FuzzyRule& target, const FFSM_Logic& clone) const;

    // Scores as ScoreLinks and, when ranks is given, the order in which each kept link was scored.
    uint32_t ScoreRanked(Link* links, uint32_t count, const LogicInput& input, StateParseData* records,
                         float* scores, uint32_t* ranks);

    uint8_t m_OperatorAnd = OP_MIN;
    uint8_t m_OperatorOr = OP_MAX;
    // Read from the logic file and kept; scoring always combines a link's value with the weight
    // of the state it leaves.
    uint16_t m_FuzzyFlags = FFSM_CONCATENATE_PARENT_SCORE;
    float m_TransitionLimit = 0.1f;
    LgcString m_FuzzyRuleBlock = "Rule";
    // The first four entries of each table live inside the machine.
    LgcBufArray<Set, 4> m_Sets;
    LgcBufArray<Modificator, 4> m_Modificators;
    LgcBufArray<ValueTransform, 4> m_ValueTransforms;
};

} // namespace Vesk::kavrel::ai::logic
