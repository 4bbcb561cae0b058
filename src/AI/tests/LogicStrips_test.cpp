/*
 * Tests a planner that searches a graph of states, each with conditions it requires (Predictor)
 * and conditions it sets (Effector). Each test describes its states in a script block; the fixture
 * saves that to disk, loads it back through the logic manager and runs single planning steps on
 * the result. State names and condition registers are resolved through two caches shared by the
 * loaded logic and the queries. Build therefore has to succeed before a plan is asked for.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AI/AI_Conditions.h"
#include "AI/AI_Logic.h"
#include "AI/AI_StripsLogic.h"
#include "Core/RootServer.h"
#include "Core/VScriptSave.h"

using namespace Vesk;
using namespace Vesk::kavrel::ai;
using namespace Vesk::kavrel::ai::logic;
namespace fs = std::filesystem;

namespace
{
// Closes exactly one state to the search and accepts every other id.
struct Refuse : IFilterCallback
{
    uint32_t refused;
    explicit Refuse(uint32_t id) : refused(id) {}
    bool Accept(uint32_t stateId) override { return stateId != refused; }
};

class LogicStrips : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Server = std::make_unique<RootServer>();
        // The global objects register the logic classes; without them the test does.
        if (LogicManager::GetSg().NumCreators() == 0)
            RegisterLogicClasses();
        // The RefPointer takes its reference before Release gives up the one from New; the reverse
        // order could destroy the cache in between.
        StateRegCache* s = StateRegCache::New();
        m_States = s;
        s->Release();
        ConditionsRegCache* c = ConditionsRegCache::New();
        m_Conds = c;
        c->Release();
        // Both tests save under the same file name, so the test's name in the path keeps their
        // images apart.
        m_Dir = fs::path(VESK_TEST_TMP_DIR) / "ailogic-strips" /
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(m_Dir);
    }
    // The logic goes first, while the manager and server still exist. It is null when Build was
    // not reached or returned nothing. The caches are members, so they outlive this call.
    void TearDown() override
    {
        if (m_Logic != nullptr)
            m_Logic->Release();
        LogicManager::GetSg().Clear();
        m_Server.reset();
    }

    // A state with predictors and effectors: "+x" true, "-x" false.
    static void AddState(VScriptSave::Block& root, const char* name, std::vector<const char*> pred,
                         std::vector<const char*> eff)
    {
        VScriptSave::Block* s = root.NewBlock("State", name);
        auto fill = [](VScriptSave::Block* b, const std::vector<const char*>& regs)
        {
            // The first character is the sign and the rest the register name: "+key" writes key =
            // true, "-key" writes key = false.
            for (const char* r : regs)
                b->NewKey(r + 1)->AddBool(r[0] == '+');
        };
        // An empty list writes no block at all, so such a state can be entered in any world.
        if (!pred.empty())
            fill(s->NewBlock("Predictor"), pred);
        if (!eff.empty())
            fill(s->NewBlock("Effector"), eff);
    }

    // Keeps the result in m_Logic for TearDown to release. Call it once per test, since a second
    // call would overwrite that pointer.
    ILogic* Build(VScriptSave::Block& root)
    {
        const std::string path = (m_Dir / "plan.veskvs").string();
        EXPECT_TRUE(root.Save(path.c_str()));
        m_Logic = LogicManager::GetSg().GetLogic(path.c_str(), {m_States.Get(), m_Conds.Get()}, 0);
        return m_Logic;
    }

    uint32_t Reg(const char* name) { return m_Conds->GetBoolCache().GetReg(name); }
    uint32_t Id(const char* name) { return m_States->GetCache().Find(name); }

    // Plans from the named state to the goal ("+x" / "-x"); the plan's state names, empty on failure.
    std::vector<std::string> Plan(const char* from, std::vector<const char*> goal,
                                  IFilterCallback* filter = nullptr, std::string* next = nullptr)
    {
        LogicGoals goals;
        goals.regs = &m_Conds->GetBoolCache();
        // {"+inside", "-noise"} sets the inside bit in mustBeTrue and the noise bit in
        // mustBeFalse; registers not named stay out of the goal.
        for (const char* g : goal)
            (g[0] == '+' ? goals.mustBeTrue : goals.mustBeFalse).Set(Reg(g + 1), true);
        // Fresh conditions for each call, so the effects of one plan never leak into the next.
        Conditions conds(m_Conds.Get());
        LogicInput in;
        in.stateId = Id(from);
        in.pConditions = &conds;
        in.pGoals = &goals;
        LogicOutput out;
        out.pPlan = &m_Plan;
        std::vector<std::string> names;
        // On failure next is left untouched and m_Plan is not read, which lets a test check what
        // the failed search left there.
        if (!m_Logic->Process(in, out, filter))
            return names;
        for (uint32_t s : m_Plan.states)
            names.push_back(m_States->GetCache().GetName(s));
        if (next != nullptr)
            *next = out.stateName;
        return names;
    }

    std::unique_ptr<RootServer> m_Server;
    RefPointer<StateRegCache> m_States;
    RefPointer<ConditionsRegCache> m_Conds;
    fs::path m_Dir;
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
    // The start state's own effector counts: GetKey already sets key, so the plan is that one
    // state and the next state is the start itself.
    EXPECT_EQ(Plan("GetKey", {"+key"}, nullptr, &next), (Names{"GetKey"}));
    EXPECT_EQ(next, "GetKey");
    // Smash would also give open in two states; the expected step is OpenDoor, which was added
    // earlier.
    EXPECT_EQ(Plan("GetKey", {"+open"}, nullptr, &next), (Names{"GetKey", "OpenDoor"}));
    EXPECT_EQ(next, "OpenDoor");
    // The shortest way in. A state is entered once per search, with the world of the first
    // path to it: the noisy way reaches Enter first, so a quiet goal finds no plan.
    EXPECT_EQ(Plan("Drop", {"+inside"}), (Names{"Drop", "Smash", "Enter"}));
    // Smash brings the search to Enter as the third state, with noise set. The quiet route Drop,
    // GetKey, OpenDoor, Enter needs four, and by then Enter is taken.
    EXPECT_TRUE(Plan("Drop", {"+inside", "-noise"}).empty());
    // The filter closes a state for the search; a way around it is still found.
    Refuse noSmash(Id("Smash"));
    EXPECT_EQ(Plan("Drop", {"+inside"}, &noSmash), (Names{"Drop", "GetKey", "OpenDoor", "Enter"}));
    // Only GetKey sets key, so without it OpenDoor's predictor cannot hold, and Smash breaks the
    // "-noise" half of the goal.
    Refuse noKey(Id("GetKey"));
    const Names before = Plan("Drop", {"+open", "-noise"});
    ASSERT_FALSE(before.empty());
    // Unreachable: false, and the previous plan stays.
    EXPECT_TRUE(Plan("Drop", {"+open", "-noise"}, &noKey).empty());
    EXPECT_EQ(m_Plan.states.size(), before.size());

    // Automatic links follow the effects: dropping the key cannot lead to opening the door.
    auto* fsm = dynamic_cast<BaseFSM*>(m_Logic);
    // Drop sets key to false while OpenDoor requires it true, so a plan between them has to pass
    // through GetKey.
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
    // Two Predictor blocks demand opposite values of x; the build must still return a logic.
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
    // RestrictGoal edits the sets in place. With a and b both wanted, goal 1 (b) outranks goal 0
    // (a), so only b remains.
    strip->RestrictGoal(t, f);
    EXPECT_FALSE(t.Test(Reg("a")));
    EXPECT_TRUE(t.Test(Reg("b")));
    BitSet<1> onlyC, none;
    onlyC.Set(Reg("c"), true);
    // The entries naming c were refused, so no priority goal matches and the set stays as it was.
    strip->RestrictGoal(onlyC, none);
    EXPECT_TRUE(onlyC.Test(Reg("c")));
    // Process narrows the goal the same way: meeting both a and b would need MakeA too, yet the
    // plan stops after MakeB.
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
    // The start is valid again here, so the missing goals alone make the step fail.
    in.pGoals = nullptr;
    in.stateId = Id("S");
    EXPECT_FALSE(m_Logic->Process(in, out, nullptr));
}
