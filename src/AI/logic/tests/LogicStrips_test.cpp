#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AI/logic/AI_Conditions.h"
#include "AI/logic/AI_Logic.h"
#include "AI/logic/AI_LogicAlloc.h"
#include "AI/logic/AI_StripsLogic.h"
#include "Core/Log.h"
#include "Core/OutputDevice.h"
#include "Core/RootServer.h"
#include "Core/VScriptSave.h"
#include "AI/tests/LogicTestSupport.h"

using namespace Vesk;
using namespace Vesk::kavrel::ai;
using namespace Vesk::kavrel::ai::logic;
namespace fs = std::filesystem;

namespace
{
using testkit::LogicSpaceFiller;

struct Refuse : IFilterCallback
{
    uint32_t refused;
    explicit Refuse(uint32_t id) : refused(id) {}
    bool Accept(uint32_t stateId) override { return stateId != refused; }
};

class LogicStrips : public testkit::LogicTest
{
protected:
    LogicStrips() : LogicTest("strips") {}
    void TearDown() override
    {
        if (m_Logic != nullptr)
            m_Logic->Release();
        LogicTest::TearDown();
    }

    // A state with predictors and effectors: "+x" true, "-x" false.
    static void AddState(VScriptSave::Block& root, const char* name, std::vector<const char*> pred,
                         std::vector<const char*> eff)
    {
        VScriptSave::Block* s = root.NewBlock("State", name);
        auto fill = [](VScriptSave::Block* b, const std::vector<const char*>& regs)
        {
            for (const char* r : regs)
                b->NewKey(r + 1)->AddBool(r[0] == '+');
        };
        if (!pred.empty())
            fill(s->NewBlock("Predictor"), pred);
        if (!eff.empty())
            fill(s->NewBlock("Effector"), eff);
    }

    ILogic* Build(VScriptSave::Block& root)
    {
        m_Logic = Get(Write("plan.veskvs", root));
        return m_Logic;
    }
    static void Head(VScriptSave::Block& root, const char* name)
    {
        root.NewKey("ClassId")->AddString("STRI");
        root.NewKey("Name")->AddString(name);
    }

    uint32_t Reg(const char* name) { return m_Conds->GetBoolCache().GetReg(name); }
    uint32_t Id(const char* name) { return m_States->GetCache().Find(name); }

    // Plans from the named state to the goal ("+x" / "-x"); the plan's state names, empty on failure.
    std::vector<std::string> Plan(const char* from, std::vector<const char*> goal,
                                  IFilterCallback* filter = nullptr, std::string* next = nullptr)
    {
        return PlanWith(m_Logic, m_Conds.Get(), from, goal, filter, next);
    }
    std::vector<std::string> PlanWith(ILogic* logic, ConditionsRegCache* condCache, const char* from,
                                      std::vector<const char*> goal, IFilterCallback* filter = nullptr,
                                      std::string* next = nullptr)
    {
        StateRegCache* states = logic->GetStateRegCash();
        LogicGoals goals;
        goals.regs = &condCache->GetBoolCache();
        for (const char* g : goal)
            (g[0] == '+' ? goals.mustBeTrue : goals.mustBeFalse)
                .Set(condCache->GetBoolCache().GetReg(g + 1), true);
        Conditions conds(condCache);
        LogicInput in;
        in.stateId = states->GetCache().Find(from);
        in.pConditions = &conds;
        in.pGoals = &goals;
        LogicOutput out;
        out.pPlan = &m_Plan;
        std::vector<std::string> names;
        if (!logic->Process(in, out, filter))
            return names;
        for (uint32_t s : m_Plan.states)
            names.push_back(states->GetCache().GetName(s));
        if (next != nullptr)
            *next = out.stateName;
        return names;
    }

    ILogic* m_Logic = nullptr;
    LogicPlan m_Plan;
};
using Names = std::vector<std::string>;
} // namespace

TEST_F(LogicStrips, PlansThroughPredictorsAndEffectors)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    root.NewKey("ClassId")->AddString("STRI");
    root.NewKey("Name")->AddString("plan");
    AddState(root, "GetKey", {}, {"+key"});
    AddState(root, "OpenDoor", {"+key"}, {"+open"});
    AddState(root, "Enter", {"+open"}, {"+inside"});
    AddState(root, "Drop", {}, {"-key"});
    AddState(root, "Smash", {}, {"+open", "+noise"});
    ASSERT_NE(Build(root), nullptr);

    std::string next;
    EXPECT_EQ(Plan("GetKey", {"+key"}, nullptr, &next), (Names{"GetKey"}));
    EXPECT_EQ(next, "GetKey");
    EXPECT_EQ(Plan("GetKey", {"+open"}, nullptr, &next), (Names{"GetKey", "OpenDoor"}));
    EXPECT_EQ(next, "OpenDoor");
    // The shortest way in. A state is entered once per search, with the world of the first
    // path to it: the noisy way reaches Enter first, so a quiet goal finds no plan.
    EXPECT_EQ(Plan("Drop", {"+inside"}), (Names{"Drop", "Smash", "Enter"}));
    EXPECT_TRUE(Plan("Drop", {"+inside", "-noise"}).empty());
    // The filter closes a state for the search; a way around it is still found.
    Refuse noSmash(Id("Smash"));
    EXPECT_EQ(Plan("Drop", {"+inside"}, &noSmash), (Names{"Drop", "GetKey", "OpenDoor", "Enter"}));
    Refuse noKey(Id("GetKey"));
    const Names before = Plan("Drop", {"+open", "-noise"});
    ASSERT_FALSE(before.empty());
    // Unreachable: false, and the previous plan stays.
    EXPECT_TRUE(Plan("Drop", {"+open", "-noise"}, &noKey).empty());
    EXPECT_EQ(m_Plan.states.size(), before.size());

    // Automatic links follow the effects: dropping the key cannot lead to opening the door.
    auto* fsm = dynamic_cast<BaseFSM*>(m_Logic);
    const BaseFSM::State* drop = fsm->FindState("Drop");
    for (const auto& link : drop->m_Links)
        EXPECT_NE(link.pTo->m_StateName, "OpenDoor");
}

TEST_F(LogicStrips, PriorityGoalsAndBadInput)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    root.NewKey("ClassId")->AddString("STRI");
    root.NewKey("Name")->AddString("goals");
    VScriptSave::Block* strips = root.NewBlock("STRIPS");
    strips->NewBlock("Goal", "0")->NewKey("goal")->AddString("a");
    strips->NewBlock("Goal", "1")->NewKey("goal")->AddString("b");
    strips->NewBlock("Goal", "-3")->NewKey("goal")->AddString("c");       // refused
    strips->NewBlock("Goal", "99999999")->NewKey("goal")->AddString("c"); // refused
    AddState(root, "S", {}, {});
    AddState(root, "MakeA", {}, {"+a"});
    AddState(root, "MakeB", {}, {"+b"});
    VScriptSave::Block* bad = root.NewBlock("State", "Bad");
    bad->NewBlock("Predictor")->NewKey("x")->AddBool(true);
    bad->NewBlock("Predictor")->NewKey("x")->AddBool(false);
    ASSERT_NE(Build(root), nullptr);
    auto* strip = dynamic_cast<Strips_Logic*>(m_Logic);
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->NumPriorityGoals(), 2u);

    BitSet<1> t, f;
    t.Set(Reg("a"), true);
    t.Set(Reg("b"), true);
    strip->RestrictGoal(t, f);
    EXPECT_FALSE(t.Test(Reg("a")));
    EXPECT_TRUE(t.Test(Reg("b")));
    BitSet<1> onlyC, none;
    onlyC.Set(Reg("c"), true);
    strip->RestrictGoal(onlyC, none);
    EXPECT_TRUE(onlyC.Test(Reg("c")));
    EXPECT_EQ(Plan("S", {"+a", "+b"}), (Names{"S", "MakeB"}));

    // A start index outside the states fails the step.
    LogicGoals goals;
    goals.regs = &m_Conds->GetBoolCache();
    Conditions conds(m_Conds.Get());
    LogicInput in;
    in.stateId = 200;
    in.pConditions = &conds;
    in.pGoals = &goals;
    LogicOutput out;
    out.pPlan = &m_Plan;
    EXPECT_FALSE(m_Logic->Process(in, out, nullptr));
    in.pGoals = nullptr;
    in.stateId = Id("S");
    EXPECT_FALSE(m_Logic->Process(in, out, nullptr));
}

// A planner state reads only its predictors and effectors; contradicting ones are reported and
// end the state's reading; goal blocks fill the table by their numbers.
TEST_F(LogicStrips, StatesAndGoalBlocksAsTheyAreRead)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    Head(root, "reading");
    VScriptSave::Block* strips = root.NewBlock("STRIPS");
    strips->NewBlock("Goal", "first")->NewKey("goal")->AddString("a"); // not a number: goal 0
    strips->NewBlock("Goal", "0")->NewKey("GOAL")->AddString("d");     // replaces it
    VScriptSave::Block* two = strips->NewBlock("Goal", "2");
    two->NewKey("goal")->AddString("b");
    two->NewKey("goal")->AddInt(4); // not a register name
    VScriptSave::Block* plain = root.NewBlock("State", "Plain");
    plain->NewKey("Priority")->AddInt(3);
    plain->NewKey("HierarchicLevel")->AddString("Sub");
    plain->NewBlock("Predictor")->NewKey("ready")->AddBool(true);
    plain->NewBlock("Effector")->NewKey("done")->AddBool(true);
    root.NewBlock("State", "NeedsUndone")->NewBlock("Predictor")->NewKey("done")->AddBool(false);
    VScriptSave::Block* badPred = root.NewBlock("State", "BadPred");
    badPred->NewBlock("Predictor")->NewKey("x")->AddBool(true);
    badPred->NewBlock("Predictor")->NewKey("x")->AddBool(false);
    badPred->NewBlock("Effector")->NewKey("never")->AddBool(true);
    VScriptSave::Block* badEff = root.NewBlock("State", "BadEff");
    VScriptSave::Block* eff = badEff->NewBlock("Effector");
    eff->NewKey("y")->AddBool(true);
    eff->NewKey("y")->AddBool(false);
    ASSERT_NE(Build(root), nullptr);
    EXPECT_NE(m_Capture.log.find("Bad predictors for state: BadPred"), std::string::npos) << m_Capture.log;
    EXPECT_NE(m_Capture.log.find("Bad effectors for state: BadEff"), std::string::npos) << m_Capture.log;

    auto* strip = dynamic_cast<Strips_Logic*>(m_Logic);
    ASSERT_NE(strip, nullptr);
    ASSERT_EQ(strip->NumPriorityGoals(), 3u);
    EXPECT_FALSE(strip->GetPriorityGoal(0).m_Registers.Test(Reg("a")));
    EXPECT_TRUE(strip->GetPriorityGoal(0).m_Registers.Test(Reg("d")));
    EXPECT_TRUE(strip->GetPriorityGoal(1).m_Registers.IsEmpty());
    EXPECT_EQ(strip->GetPriorityGoal(1).m_Number, 1u);
    EXPECT_TRUE(strip->GetPriorityGoal(2).m_Registers.Test(Reg("b")));

    const auto* state = static_cast<const Strips_Logic::State*>(strip->FindState("Plain"));
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->m_Priority, 0u);
    EXPECT_EQ(state->m_StateType, BaseFSM::State::STATE_TYPE_NORMAL);
    EXPECT_TRUE(state->m_HierarchicLevel.empty());
    EXPECT_TRUE(state->m_PredictorTrue.Test(Reg("ready")));
    EXPECT_TRUE(state->m_EffectorTrue.Test(Reg("done")));
    // Making done true leads nowhere that needs it false; the other way round is linked.
    auto linked = [&](const char* from, const char* to)
    {
        for (const auto& link : strip->FindState(from)->m_Links)
            if (link.pTo->m_StateName == to)
                return true;
        return false;
    };
    EXPECT_FALSE(linked("Plain", "NeedsUndone"));
    EXPECT_TRUE(linked("NeedsUndone", "Plain"));
    // No state is linked to itself, though its effects never contradict its own predictors here.
    EXPECT_FALSE(linked("Plain", "Plain"));
    EXPECT_FALSE(linked("NeedsUndone", "NeedsUndone"));
    const auto* bad = static_cast<const Strips_Logic::State*>(strip->FindState("BadPred"));
    ASSERT_NE(bad, nullptr);
    EXPECT_TRUE(bad->m_EffectorTrue.IsEmpty()); // no effectors after bad predictors
    EXPECT_EQ(m_Conds->GetBoolCache().Find("never"), VESK_INVALID);
    const auto* badE = static_cast<const Strips_Logic::State*>(strip->FindState("BadEff"));
    ASSERT_NE(badE, nullptr);
    EXPECT_TRUE(badE->m_EffectorTrue.Test(Reg("y")));
    EXPECT_TRUE(badE->m_EffectorFalse.Test(Reg("y")));
}

// Registers past the 128 a set can hold are refused: the predictor naming one is not recorded.
TEST_F(LogicStrips, RegistersPastTheLimitAreNotRecorded)
{
    for (int i = 0; i < 128; ++i)
        Reg(("r" + std::to_string(i)).c_str());
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    Head(root, "full");
    AddState(root, "A", {}, {});
    AddState(root, "B", {"+late"}, {"+r5"});
    ASSERT_NE(Build(root), nullptr);
    EXPECT_EQ(m_Conds->GetBoolCache().Find("late"), VESK_INVALID);
    EXPECT_NE(m_Capture.log.find("past the register limit"), std::string::npos) << m_Capture.log;
    EXPECT_EQ(Plan("A", {"+r5"}), (Names{"A", "B"}));
}

// Equal costs: the queue's order decides which of several goal states a search finds. From A the
// other states are queued in state order, each one link away. A state is written as a letter of
// its kind: n does nothing, g makes the goal true, o makes u true, x needs u.
TEST_F(LogicStrips, TiesGoTheWayTheQueueOrdersThem)
{
    struct Case
    {
        const char* kinds; // of the states after A, named B, C, D, ...
        const char* found;
    };
    const Case cases[] = {
        // Taking B out, the last entry D does not take part in the hole's way down: C rises.
        {"ngg", "C"},
        // The hole goes down along the right child when both cost the same: D comes first.
        {"nggg", "D"},
        {"ngggg", "D"},
        {"nnngggg", "G"},
        {"nnnggggg", "H"},
        // B, C and D let X in two links from A: the queue holds two costs, and the last entry's
        // rise after each take-out decides between E and F.
        {"oooggox", "E"},
    };
    int file = 0;
    for (const Case& c : cases)
    {
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        Head(root, "ties");
        AddState(root, "A", {}, {});
        std::vector<std::string> names;
        for (const char* k = c.kinds; *k; ++k)
            names.push_back(std::string(1, char('B' + (k - c.kinds))));
        for (size_t i = 0; i < names.size(); ++i)
        {
            const char kind = c.kinds[i];
            AddState(root, names[i].c_str(),
                     kind == 'x' ? std::vector<const char*>{"+u"} : std::vector<const char*>{},
                     kind == 'g'   ? std::vector<const char*>{"+goal"}
                     : kind == 'o' ? std::vector<const char*>{"+u"}
                                   : std::vector<const char*>{});
        }
        const std::string path = "ties" + std::to_string(file++) + ".veskvs";
        m_Logic = Get(Write(path.c_str(), root), LogicManager::GETLOGIC_NO_CACHE);
        ASSERT_NE(m_Logic, nullptr);
        EXPECT_EQ(Plan("A", {"+goal"}), (Names{"A", c.found})) << c.kinds;
        m_Logic->Release();
        m_Logic = nullptr;
    }
}

// An effector that makes a register false takes it out of the world of the path.
TEST_F(LogicStrips, FalseEffectorsClearTheirRegisters)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    Head(root, "clear");
    AddState(root, "Start", {}, {"+x"});
    AddState(root, "Clear", {}, {"-x"});
    ASSERT_NE(Build(root), nullptr);
    EXPECT_EQ(Plan("Start", {"-x"}), (Names{"Start", "Clear"}));
    EXPECT_EQ(Plan("Start", {"+x"}), (Names{"Start"}));
}

// Goal numbers run up to 1023; a larger one is refused with a warning.
TEST_F(LogicStrips, GoalNumbersUpTo1023)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    Head(root, "numbers");
    VScriptSave::Block* strips = root.NewBlock("STRIPS");
    strips->NewBlock("Goal", "1023")->NewKey("goal")->AddString("a");
    strips->NewBlock("Goal", "1024")->NewKey("goal")->AddString("b");
    AddState(root, "S", {}, {});
    ASSERT_NE(Build(root), nullptr);
    auto* strip = dynamic_cast<Strips_Logic*>(m_Logic);
    ASSERT_NE(strip, nullptr);
    ASSERT_EQ(strip->NumPriorityGoals(), 1024u);
    EXPECT_TRUE(strip->GetPriorityGoal(1023).m_Registers.Test(Reg("a")));
    EXPECT_NE(m_Capture.log.find("Goal number <1024>"), std::string::npos) << m_Capture.log;
}

// A long chain: every step needs the effect of the one before, so the only plan runs through all
// of them, while the automatic links offer every state from every other (a link and a transition
// per pair of states, so the chain stays well inside the logic space).
TEST_F(LogicStrips, LongChainsFindTheOnlyPlan)
{
    constexpr int kSteps = 40;
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    Head(root, "chain");
    std::vector<std::string> regs, names;
    for (int i = 0; i <= kSteps; ++i)
    {
        regs.push_back("+c" + std::to_string(i));
        names.push_back("Step" + std::to_string(i));
    }
    for (int i = 0; i < kSteps; ++i)
    {
        std::vector<const char*> pred;
        if (i > 0)
            pred.push_back(regs[size_t(i)].c_str());
        AddState(root, names[size_t(i)].c_str(), pred, {regs[size_t(i) + 1].c_str()});
    }
    ASSERT_NE(Build(root), nullptr) << m_Capture.log;
    std::string next;
    const Names plan = Plan("Step0", {regs[kSteps].c_str()}, nullptr, &next);
    ASSERT_EQ(plan.size(), size_t(kSteps));
    for (int i = 0; i < kSteps; ++i)
        EXPECT_EQ(plan[size_t(i)], names[size_t(i)]);
    EXPECT_EQ(next, "Step1");
}

// A clone plans as its original, also over other caches whose registers lie elsewhere, and
// keeps the priority goals.
TEST_F(LogicStrips, ClonesKeepPredictorsEffectorsAndGoals)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    Head(root, "cloned");
    VScriptSave::Block* strips = root.NewBlock("STRIPS");
    strips->NewBlock("Goal", "0")->NewKey("goal")->AddString("open");
    strips->NewBlock("Goal", "1")->NewKey("goal")->AddString("key");
    AddState(root, "Start", {}, {});
    AddState(root, "GetKey", {}, {"+key"});
    AddState(root, "OpenDoor", {"+key"}, {"+open"});
    ASSERT_NE(Build(root), nullptr);
    const Names expected{"Start", "GetKey", "OpenDoor"};
    ASSERT_EQ(Plan("Start", {"+open"}), expected);

    ILogic* same = m_Logic->Clone(nullptr);
    ASSERT_NE(same, nullptr);
    same->AddRef();
    EXPECT_EQ(PlanWith(same, m_Conds.Get(), "Start", {"+open"}), expected);
    same->Release();

    StateRegCache* s = StateRegCache::New();
    RefPointer<StateRegCache> states(s);
    s->Release();
    ConditionsRegCache* c = ConditionsRegCache::New();
    RefPointer<ConditionsRegCache> conds(c);
    c->Release();
    conds->GetBoolCache().GetReg("unrelated");
    conds->GetBoolCache().GetReg("open");
    LogicCache other{states.Get(), conds.Get()};
    ILogic* moved = m_Logic->Clone(&other);
    ASSERT_NE(moved, nullptr);
    moved->AddRef();
    EXPECT_EQ(PlanWith(moved, conds.Get(), "Start", {"+open"}), expected);
    // Goals on key and open together keep only key, the higher priority goal.
    EXPECT_EQ(PlanWith(moved, conds.Get(), "Start", {"+open", "+key"}), (Names{"Start", "GetKey"}));
    auto* strip = dynamic_cast<Strips_Logic*>(moved);
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->NumPriorityGoals(), 2u);
    moved->Release();
}

// Loads over a shrinking logic space fail with the warning and keep nothing until one succeeds
// with every automatic link; planning over a full space needs no logic memory.
TEST_F(LogicStrips, ExhaustedLogicSpaceFailsCleanly)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    Head(root, "oom_planner_with_a_name_past_the_inline_text");
    VScriptSave::Block* strips = root.NewBlock("STRIPS");
    strips->NewBlock("Goal", "3")->NewKey("goal")->AddString("open");
    AddState(root, "GetKey", {}, {"+key"});
    AddState(root, "OpenDoor", {"+key"}, {"+open"});
    AddState(root, "Enter", {"+open"}, {"+inside"});
    AddState(root, "Drop", {}, {"-key"});
    root.NewBlock("State", "Enter")->NewBlock("Transition", "GetKey");
    const std::string path = Write("oom.veskvs", root);

    ILogic* reference = Get(path, LogicManager::GETLOGIC_NO_CACHE);
    ASSERT_NE(reference, nullptr);
    const uint32_t transitions = dynamic_cast<BaseFSM*>(reference)->NumTransitions();
    reference->Release();

    const uint32_t before = LogicSpaceAllocated();
    {
        LogicSpaceFiller filler;
        const uint32_t refusals = filler.RetryUntilItFits(
            [&]
            {
                m_Capture.log.clear();
                m_Logic = Get(path, LogicManager::GETLOGIC_NO_CACHE);
                EXPECT_TRUE(m_Logic != nullptr ||
                            m_Capture.log.find("Out of logic memory") != std::string::npos)
                    << m_Capture.log;
                return m_Logic != nullptr;
            },
            "load");
        EXPECT_GT(refusals, 0u);
        ASSERT_NE(m_Logic, nullptr);
        EXPECT_EQ(dynamic_cast<BaseFSM*>(m_Logic)->NumTransitions(), transitions);
        EXPECT_EQ(Plan("Drop", {"+inside"}), (Names{"Drop", "GetKey", "OpenDoor", "Enter"}));
    }
    m_Logic->Release();
    m_Logic = nullptr;
    EXPECT_EQ(LogicSpaceAllocated(), before);
}
