// The finite-state machine every logic class derives from: states named by the registers of the
// logic's state cache, transitions read from the logic file, links from source to target states,
// state groups, the any-state, anonymous and hierarchic states, and the step that chooses the
// next state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "AI/logic/AI_Logic.h"
#include "AI/logic/AI_LogicAlloc.h"
#include "AI/foundation/AI_Variant.h"
#include "Core/BitSet.h"
#include "Core/Rand.h"

namespace Vesk
{
class VScriptBlock;
class VScriptKey;
} // namespace Vesk

namespace Vesk::kavrel::ai::logic
{

struct CustomOut
{
    struct NamedVariant
    {
        LgcString name;
        utility::Variant value;
    };
    LgcVector<NamedVariant> values;
    int32_t count = 0;

    // The value of the first entry of a name, or null.
    const utility::Variant* Find(const char* name) const;
};

class BaseFSM : public ILogic
{
public:
    enum : uint32_t
    {
        NonDetermine = 0x001,
        Recursive = 0x002,
        UsePriority = 0x004,
        UseRandom = 0x008,
        StateTest = 0x010,
        UseHeirarhic = 0x020,
        F_NEW_STATE_BLOCK_NAME = 0x040,
        F_NEW_TRANSITION_BLOCK_NAME = 0x080,
        F_NEW_STATE_GROUP_BLOCK_NAME = 0x100,
    };
    // State ids are 8-bit; 255 marks a state not yet in the table.
    static constexpr uint32_t MAX_STATES = 255;
    // Nesting of Process through hierarchic sub-logics on one thread.
    static constexpr uint32_t MAX_PROCESS_DEPTH = 16;

    struct State;
    struct Transition
    {
        // How the step tests the transition: through the class's TestTransition, or, where a
        // class's test of it comes down to that, as always passing or as masks over the boolean
        // registers (every bit of m_GuardTrue set, none of m_GuardFalse, and the registers given).
        // GUARD_BOOL_WORD is GUARD_BOOLS where every register of both masks lies in one word
        // of the set: that word's bits alone decide.
        enum : uint8_t
        {
            GUARD_CLASS = 0,
            GUARD_OPEN = 1,
            GUARD_BOOLS = 2,
            GUARD_BOOL_WORD = 3,
        };
        virtual ~Transition();
        // Sets the boolean guard of the two masks, in one word where they fit.
        void SetBoolGuard(const BitSet<1>& mustBeTrue, const BitSet<1>& mustBeFalse);
        uint32_t m_Priority = 0;
        uint8_t m_Guard = GUARD_CLASS;
        uint8_t m_GuardWord = 0;
        uint32_t m_GuardTrueBits = 0;
        uint32_t m_GuardFalseBits = 0;
        CustomOut* m_Custom = nullptr;
        const char* m_RefLink = nullptr;
        BitSet<1> m_GuardTrue;
        BitSet<1> m_GuardFalse;
    };
    struct Link
    {
        State* pFrom;
        State* pTo;
        Transition* pTransition;
    };
    struct State
    {
        enum : uint8_t
        {
            STATE_TYPE_NORMAL = 0,
            STATE_TYPE_GROUP = 1,
            STATE_TYPE_ANY = 2,
            STATE_TYPE_ANONYMOUS = 3,
            STATE_TYPE_HIERARHIC = 4,
        };
        enum : uint8_t
        {
            STATE_IGNORE_ANY = 0x01,
        };
        virtual ~State();
        LgcVector<Link> m_Links;
        uint8_t m_StateType = STATE_TYPE_NORMAL;
        uint8_t m_Id = 255;
        uint8_t m_Priority = 0;
        uint8_t m_StateFlags = 0;
        LgcString m_StateName;
        LgcString m_HierarchicLevel;
        LgcVector<State*> m_Groups;
        LgcVector<State*>* m_Members = nullptr;
        ILogic* m_SubLogic = nullptr;
    };

    enum : uint32_t
    {
        PARSE_REJECTED = 0x1,
        PARSE_REACHED = 0x2,
        PARSE_EVALUATED = 0x4,
        PARSE_CANDIDATE = 0x8,
        // Free for a class's own pass over the records once the walk is done.
        PARSE_PATH = 0x10,
    };
    struct StateParseData
    {
        // A step clears a record for every state: zero bytes are a fresh record.
        static constexpr bool kZeroBytesAreDefault = true;
        uint32_t flags = 0;
        float weight = 0.0f;
        State* pFrom = nullptr;
        Transition* pTransition = nullptr;
    };
    // The states a step may end in, in the order they were found. A state is a candidate at most
    // once, so the list never holds more than the state ids: it lives in the step's frame, its
    // entries written before they are read.
    struct CandidateList
    {
        size_t size() const { return m_Count; }
        bool empty() const { return m_Count == 0; }
        State*& operator[](size_t i) { return m_Entries[i]; }
        State*& back() { return m_Entries[m_Count - 1]; }
        State** begin() { return m_Entries; }
        State** end() { return m_Entries + m_Count; }
        void push_back(State* s) { m_Entries[m_Count++] = s; }
        void pop_back() { --m_Count; }
        // Takes entry i out, the later ones moved up a place.
        void erase(size_t i)
        {
            for (size_t j = i; j + 1 < m_Count; ++j)
                m_Entries[j] = m_Entries[j + 1];
            --m_Count;
        }

    private:
        State* m_Entries[MAX_STATES + 1];
        size_t m_Count = 0;
    };

    explicit BaseFSM(const LogicCache& cache);
    ~BaseFSM() override;

    bool Process(const LogicInput& input, LogicOutput& output, IFilterCallback* filter) override;
    ILogic* Clone(const LogicCache* cache) override;
    bool CanChangeState(const LogicInput& input) override;
    uint32_t GetNextStates(const LogicInput& input, const char** names, uint32_t maxCount,
                           IFilterCallback* filter) override;
    uint32_t GetObjectSize() const override { return sizeof(BaseFSM); }
    bool Load(const VScriptBlock* root) override;

    virtual uint32_t GetTargetNames(const State* state, const char** names, uint32_t maxCount,
                                    IFilterCallback* filter);
    virtual Transition* NewTransition() = 0;
    virtual State* NewState();
    virtual void CopyState(const State* source, State* target, const LogicCache* cache);
    virtual void CopyTransition(const Transition* source, Transition* target, const LogicCache* cache);
    virtual void PrepareProcess(const State* /*current*/, StateParseData* /*records*/) {}
    virtual bool TestState(const State* /*state*/, const LogicInput& /*input*/) { return true; }
    // A class that overrides TestState says so here: its logics never take the plain step.
    virtual bool TestsStates() const { return false; }
    // A class that overrides FilterTransitions says whether it filters: without a filter the
    // plain walk leaves the call out.
    virtual bool FiltersTransitions() const { return false; }
    virtual bool TestTransition(const Link& /*link*/, const LogicInput& /*input*/) { return true; }
    virtual uint32_t FilterTransitions(Link* /*links*/, uint32_t count, const LogicInput& /*input*/,
                                       StateParseData* /*records*/)
    {
        return count;
    }
    virtual bool LoadTransition(Transition* transition, const VScriptBlock* block);
    virtual bool LoadState(State* state, const VScriptBlock* block);
    virtual bool CanLeaveState(const LogicInput& input, const State* state);
    virtual void OnStateChanged(const State* /*chosen*/, LogicOutput& /*output*/, StateParseData* /*records*/)
    {
    }
    virtual std::string GetStateName(const char* text);
    virtual Link* AddLink(State* source, State* target);
    // Whether a loader of the class must skip the key.
    virtual bool IsReservedKey(const VScriptKey* key, uint32_t classId) const;

    // Finds or makes the state of a name; null (with a warning) when the state ids are spent or
    // logic memory is exhausted.
    State* GetState(const char* name);
    void LoadFlag(const VScriptBlock* block, uint32_t flag, bool def);
    bool LoadTransitionCustom(Transition* transition, const VScriptBlock* custom);

    // Splits a state list: comma-separated arguments, blanks and tabs around them skipped,
    // apostrophes enclose blanks, "@" ends the list. False for a syntax error.
    static bool ParseStateList(const char* text, std::vector<std::string>& out);

    // Read access for users and tests.
    uint32_t GetFlags() const { return m_Flags; }
    uint32_t NumStateSlots() const { return uint32_t(m_States.size()); }
    const State* GetStateById(uint32_t id) const { return id < m_States.size() ? m_States[id] : nullptr; }
    const State* FindState(const char* name) const;
    uint32_t NumTransitions() const { return uint32_t(m_Transitions.size()); }
    const Transition* GetTransition(uint32_t i) const { return m_Transitions[i]; }
    uint16_t GetAnyState() const { return m_AnyState; }
    uint16_t GetMaxRecursionCall() const { return m_MaxRecursionCall; }

    // Whether the logic's steps take the plain walk: decided once it is loaded or cloned, for a
    // logic of normal states only (no groups, any-state, anonymous or hierarchic states), no
    // priorities, a class that tests no states, and a handful of links a state. A step given a
    // filter takes the general walk. Both walks choose the same states, write the same registers
    // and draw the same random numbers; turning the plain one off is for comparing them.
    bool TakesPlainStep() const { return m_PlainStep && m_PlainStepAllowed; }
    void AllowPlainStep(bool allowed) { m_PlainStepAllowed = allowed; }

protected:
    // The step itself; Process runs it and reports a logic space that runs out on the way.
    bool Step(const LogicInput& input, LogicOutput& output, IFilterCallback* filter);
    // The checks every step makes first: conditions over the logic's registers, nesting in bounds.
    bool StepAllowed(const LogicInput& input);
    // Copies states, groups, transitions and links into a fresh machine of the class (made over
    // target); false when a state id or the logic space runs out. Classes with parts of their own
    // extend it, the base copy first; Clone reports a failure and deletes the clone.
    virtual bool CopyInto(BaseFSM* clone, const LogicCache& target);
    // The transition's guard, as its m_Guard says; boolWords are the words of the conditions'
    // boolean registers, null when the step has no conditions.
    bool PassesGuard(const Link& link, const LogicInput& input, const uint32_t* boolWords);
    // What one step's evaluation of the states shares, handed down the recursion as one.
    struct StepWalk
    {
        const LogicInput& input;
        StateParseData* records;
        IFilterCallback* filter;
        CandidateList& candidates;
        uint32_t counter;
        const uint32_t* boolWords; // of the input's conditions, or null
    };
    // A state has a handful of links: so many live in the walk's frame.
    static constexpr size_t FRAME_LINKS = 16;
    // A state's evaluation; the plain walk leaves out what a plain logic never has.
    template <bool Plain> uint32_t EvaluateState(State* state, StepWalk& walk);
    // The plain walk in two halves, so that a state with no passing link costs its parent no call:
    // entering a state (its count against the walk's bound, its mark, its passing links noted in
    // passing, copied into links for a class's filter) gives the number of links to follow, and
    // following them finds the candidates through each. The first levels of the walk each have
    // their own copy of the code, whose jumps the branch predictor then learns apart.
    uint32_t EnterPlain(State* state, StepWalk& walk, const Link** passing, Link* links);
    template <int Depth>
    uint32_t FollowPlain(State* state, const Link* const* passing, uint32_t count, StepWalk& walk);
    State* SelectState(State* def, CandidateList& candidates);
    // The draw among the candidates left once the priorities have had their say.
    State* DrawCandidate(State* def, CandidateList& candidates);
    // The same draw in the caller's code, for the plain step, whose time goes as much to its calls
    // and jumps as to its work.
    State* DrawAmong(State* def, CandidateList& candidates) const
    {
        if (candidates.empty())
            return def;
        if (candidates.size() == 1)
            return candidates[0];
        if ((m_Flags & UseRandom) != 0)
        {
            const size_t index = DrawIndex(Vesk::Rand(), candidates.size());
            return candidates[index < candidates.size() ? index : candidates.size() - 1];
        }
        return candidates[0];
    }

public:
    // The candidate a draw r (0 to 32767) picks among count: r / 32767 * 0.9999 (the single-
    // precision constant) * count, rounded down. The quotient and the constant are folded into one
    // factor: for every draw and every count up to the state ids' 256 the product rounds down to
    // the same index, at two multiplications where the division alone takes several times longer.
    static size_t DrawIndex(int32_t r, size_t count)
    {
        constexpr double kScale = 1.0 / 32767.0 * double(0.9999f);
        return size_t(double(r) * kScale * double(count));
    }

protected:
    // The step of a logic that takes the plain walk, with no filter.
    bool PlainStep(const LogicInput& input, LogicOutput& output);
    // The chosen state and its transition's values into the output.
    void WriteChoice(const LogicInput& input, LogicOutput& output, const State* chosen, const State* result,
                     const StateParseData* records) const;
    void DecidePlainStep();
    State* ResolveState(State* state, StateParseData* records) const;
    // The state id in the logic's own state registers and back, for a caller over other ones.
    uint32_t MapIn(const LogicInput& input) const
    {
        return input.pStateRegCache == nullptr || input.pStateRegCache == m_StateRegsCash.Get() ? input.stateId
                                                                                                 : MapInOther(input);
    }
    uint32_t MapOut(StateRegCache* callerCache, uint32_t id) const
    {
        return callerCache == nullptr || callerCache == m_StateRegsCash.Get() ? id : MapOutOther(callerCache, id);
    }
    uint32_t MapInOther(const LogicInput& input) const;
    uint32_t MapOutOther(StateRegCache* callerCache, uint32_t id) const;
    bool ReadStateNames(const VScriptBlock* block, std::vector<std::string>& names) const;
    const VScriptBlock* ResolveReference(const VScriptBlock* root, const VScriptBlock* block) const;
    const char* OwnText(const char* text);

    LgcVector<State*> m_States;
    LgcVector<Transition*> m_Transitions;
    LgcVector<LgcVector<State*>*> m_GroupMembers;
    uint32_t m_Flags;
    LgcString m_StateBlockName = "State";
    LgcString m_TransitionBlockName = "Transition";
    LgcString m_StateGroupBlockName = "StateGroup";
    uint16_t m_MaxRecursionCall = 16;
    uint16_t m_AnyState = 0xFFFF;
    // Texts the machine keeps pointers to (string custom values, reference links), copied into
    // the logic space.
    LgcVector<char*> m_OwnedTexts;
    bool m_OutOfMemory = false;
    bool m_PlainStep = false;
    bool m_PlainFilter = false;
    // Every transition's guard is one word of the boolean registers or open with empty masks: the
    // plain walk then tests the words straight, with no call in its loop.
    bool m_PlainWordGuards = false;
    bool m_PlainStepAllowed = true;
};

// Reads a bool or integer key with one value of that type; the default stands otherwise.
bool ReadLogicFlag(const VScriptBlock* block, const char* name, bool def);
int32_t ReadLogicInt(const VScriptBlock* block, const char* name, int32_t def);
float ReadLogicFloat(const VScriptBlock* block, const char* name, float def);

} // namespace Vesk::kavrel::ai::logic
