/*
 * Builds fuzzy state machines from configuration blocks and checks how they parse terms, score
 * transitions and fill output conditions. Each test puts a block tree together in memory; Build
 * saves it to disk and loads it through the LogicManager, and the test then calls the machine's
 * parts directly or runs a whole step with Process. The loaded machine and the test's Conditions
 * share the fixture's register caches, so a name in the configuration and a value set by the test
 * meet at the same register. Most expected scores follow from small(x) = 1 - 1.5x and large(x) =
 * 1.5x - 0.5, both held within 0 and 1.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "AI/AI_Conditions.h"
#include "AI/AI_FFSM_Logic.h"
#include "AI/AI_Logic.h"
#include "AI/AI_UFSM_Logic.h"
#include "Core/RootServer.h"
#include "Core/VScriptSave.h"

using namespace Vesk;
using namespace Vesk::kavrel::ai;
using namespace Vesk::kavrel::ai::logic;
namespace fs = std::filesystem;

namespace
{
class LogicFuzzy : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Server = std::make_unique<RootServer>();
        // The global objects register the logic classes; without them the test does.
        if (LogicManager::GetSg().NumCreators() == 0)
            RegisterLogicClasses();
        // The RefPointer takes its reference before the one that came with New is released. In the
        // other order the cache could be gone before m_States holds it.
        StateRegCache* s = StateRegCache::New();
        m_States = s;
        s->Release();
        ConditionsRegCache* c = ConditionsRegCache::New();
        m_Conds = c;
        c->Release();
        // A directory per test name keeps equal file names of different tests apart. It is not
        // removed afterwards, and create_directories accepts one that already exists.
        m_Dir = fs::path(VESK_TEST_TMP_DIR) / "ailogic-fuzzy" /
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(m_Dir);
    }
    void TearDown() override
    {
        // The manager is a singleton that outlives the fixture, so it is emptied here, while the
        // server still exists, and the next test starts without this one's machines.
        LogicManager::GetSg().Clear();
        m_Server.reset();
    }

    // Saves the tree, loads it by its path and keeps the reference in m_Held. The answer is null
    // when the load fails or the logic is not an FFSM_Logic. A further Build releases the logic
    // held before, so a pointer from the earlier call should not be used after it.
    FFSM_Logic* Build(VScriptSave::Block& root, const char* file)
    {
        const std::string path = (m_Dir / file).string();
        EXPECT_TRUE(root.Save(path.c_str()));
        ILogic* logic = LogicManager::GetSg().GetLogic(path.c_str(), {m_States.Get(), m_Conds.Get()}, 0);
        m_Held.reset(logic);
        return dynamic_cast<FFSM_Logic*>(logic);
    }

    // Runs one step from the named state and answers the state it leads to. A machine that stays
    // answers the name of its own state; "-" means that Process returned false.
    std::string Step(ILogic* logic, const char* from, const Conditions& conds)
    {
        LogicInput in;
        in.stateId = m_States->GetCache().Find(from);
        in.pConditions = &conds;
        in.pStateRegCache = m_States.Get();
        LogicOutput out;
        return logic->Process(in, out, nullptr) ? out.stateName : "-";
    }

    // Logics are reference counted, so the unique_ptr gives its reference back with Release and
    // does not delete.
    struct Releaser
    {
        void operator()(ILogic* l) const { l->Release(); }
    };
    std::unique_ptr<RootServer> m_Server;
    RefPointer<StateRegCache> m_States;
    RefPointer<ConditionsRegCache> m_Conds;
    fs::path m_Dir;
    std::unique_ptr<ILogic, Releaser> m_Held;
};
} // namespace

TEST_F(LogicFuzzy, SetsHedgesAndTerms)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    root.NewKey("ClassId")->AddString("FFSM");
    root.NewKey("Name")->AddString("terms");
    VScriptSave::Block* fuzzy = root.NewBlock("fuzzy");
    fuzzy->NewBlock("Set", "flat")->NewKey("type")->AddString("linear_2");
    fuzzy->NewBlock("Set", "small")->NewKey("a")->AddFloat(5.0f); // never found: the built-in wins
    fuzzy->NewBlock("Set", "");                                   // refused
    // A value transform belongs to a register name, not to a set; the part with "dist" below uses
    // these bounds.
    VScriptSave::Block* vt = fuzzy->NewBlock("ValTransform", "dist");
    vt->NewKey("min")->AddFloat(10.0f);
    vt->NewKey("max")->AddFloat(20.0f);
    FFSM_Logic* f = Build(root, "terms.veskvs");
    ASSERT_NE(f, nullptr);

    struct Case
    {
        const char* value;
        float x;
        float expect;
    };
    // Hedges work from the word next to the set outwards: "very" squares, "near" takes the root
    // and "not" subtracts from 1. With small(0.5) = 0.25, "not very small" is 1 - 0.0625 = 0.9375,
    // while "very not small" is 0.75 squared = 0.5625.
    const Case cases[] = {
        {"small", 0.0f, 1.0f},
        {"small", 0.5f, 0.25f},
        {"small", 1.0f, 0.0f},
        {"large", 1.0f / 3, 0.0f},
        {"large", 1.0f, 1.0f},
        {"medium", 0.0f, 0.25f},
        {"medium", 0.5f, 1.0f},
        {"medium", 1.0f, 0.25f},
        {"very small", 0.5f, 0.0625f},
        {"near small", 0.5f, 0.5f},
        {"not very small", 0.5f, 0.9375f},
        {"very not small", 0.5f, 0.5625f},
        {"flat", 0.7f, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        FFSM_Logic::RuleAndToken term;
        ASSERT_TRUE(f->ParseTermValue(term, c.value));
        EXPECT_NEAR(f->Membership(c.x, term), c.expect, 1e-6);
    }

    FFSM_Logic::RuleAndToken bad;
    // The refused texts are a space after the set, a hedge run together with its set, an unknown
    // hedge and an empty text.
    EXPECT_FALSE(f->ParseTermValue(bad, "very large "));
    EXPECT_FALSE(f->ParseTermValue(bad, "verylarge"));
    EXPECT_FALSE(f->ParseTermValue(bad, "odd large"));
    EXPECT_FALSE(f->ParseTermValue(bad, ""));

    // Register names and ranges.
    struct NameCase
    {
        const char* text;
        bool ok;
        bool range;
        float lo, hi;
    };
    // A name without brackets parses with the bounds 0 and 1 and no range flag. Brackets need both
    // bounds and the comma between them, and a name may not begin with a digit. The bounds in the
    // refused rows are not compared.
    const NameCase names[] = {
        {"speed", true, false, 0, 1},
        {"speed[0, 25]", true, true, 0, 25},
        {"speed [0,25]", true, true, 0, 25},
        {"speed[0 25]", false, false, 0, 0},
        {"speed[,25]", false, false, 0, 0},
        {"9lives", false, false, 0, 0},
        {"speed[-1.5,2]", true, true, -1.5f, 2},
    };
    for (const NameCase& n : names)
    {
        SCOPED_TRACE(n.text);
        FFSM_Logic::RuleAndToken term;
        EXPECT_EQ(f->ParseTermName(term, n.text), n.ok);
        if (n.ok)
        {
            EXPECT_EQ(term.m_Range, n.range);
            EXPECT_FLOAT_EQ(term.m_Min, n.lo);
            EXPECT_FLOAT_EQ(term.m_Max, n.hi);
        }
    }

    // A range maps 5, 15 and 30 to 0, 0.5 and 1 before the set.
    FFSM_Logic::RuleAndToken ranged;
    ASSERT_TRUE(f->ParseTermName(ranged, "dist"));
    float lo, hi;
    ASSERT_TRUE(f->FindValueTransform(ranged.m_Reg, lo, hi));
    // The plain name "dist" brings no range of its own, so the test copies the transform's bounds
    // into the term and sets the flag by hand.
    ranged.m_Min = lo;
    ranged.m_Max = hi;
    ranged.m_Range = true;
    ASSERT_TRUE(f->ParseTermValue(ranged, "large"));
    Conditions conds(m_Conds.Get());
    LogicInput in;
    in.pConditions = &conds;
    const float values[] = {5.0f, 15.0f, 30.0f};
    // For 15 the scaled value is (15 - 10) / (20 - 10) = 0.5, and large gives 1.5 * 0.5 - 0.5 =
    // 0.25. The values 5 and 30 lie outside the bounds and are held at 0 and 1.
    const float expect[] = {0.0f, 0.25f, 1.0f}; // large(0), large(0.5), large(1)
    for (int i = 0; i < 3; ++i)
    {
        conds.SetFloat(ranged.m_Reg, values[i]);
        EXPECT_NEAR(f->TermValue(in, ranged), expect[i], 1e-6);
    }
    EXPECT_FLOAT_EQ(FFSM_Logic::Combine(FFSM_Logic::OP_PROD, 0.8f, 0.3f), 0.24f);
    EXPECT_FLOAT_EQ(FFSM_Logic::Combine(FFSM_Logic::OP_MIN, 0.8f, 0.3f), 0.3f);
}

TEST_F(LogicFuzzy, StrongestLinkWinsAndWeakLinksDrop)
{
    // Registering "threat" first in the fresh cache gives it register 0, which the SetFloat(0u,
    // ...) calls below rely on.
    m_Conds->GetFloatCache().GetReg("threat");
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    root.NewKey("ClassId")->AddString("FFSM");
    root.NewKey("Name")->AddString("choose");
    VScriptSave::Block* idle = root.NewBlock("State", "Idle");
    idle->NewBlock("Transition", "Hide")->NewKey("threat")->AddString("is large");
    VScriptSave::Block* relax = idle->NewBlock("Transition", "Relax");
    relax->NewKey("threat")->AddString("is small");
    relax->NewKey("Priority")->AddInt(5); // not a term, and not read as a priority
    FFSM_Logic* f = Build(root, "choose.veskvs");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetTransition(1)->m_Priority, 0u);
    // Without the random flag the strongest link is taken every time, so the expected states are
    // fixed.
    EXPECT_EQ(f->GetFlags() & BaseFSM::UseRandom, 0u);

    Conditions conds(m_Conds.Get());
    struct Case
    {
        float threat;
        const char* expect;
    };
    // large(x) = 1.5x - 0.5, small(x) = 1 - 1.5x; links below 0.1 drop.
    for (const Case c : {Case{0.9f, "Hide"}, Case{0.1f, "Relax"}, Case{0.6f, "Hide"}, Case{0.45f, "Relax"}})
    {
        SCOPED_TRACE(c.threat);
        conds.SetFloat(0u, c.threat);
        // At 0.9 large is 0.85 and small is held at 0, so Hide wins. At 0.45 small is 0.325
        // against 0.175 for large, so Relax does.
        EXPECT_EQ(Step(f, "Idle", conds), c.expect);
    }
    // At 0.6: large 0.4, small 0.1: both kept, the stronger wins (above). At 0.65: small 0.025
    // drops and large 0.475 is alone.
    conds.SetFloat(0u, 0.65f);
    EXPECT_EQ(Step(f, "Idle", conds), "Hide");

    // More links than a step scores in its own frame: the strongest still wins.
    VScriptSave::Block hub{VScriptSave::Block::Root{}};
    hub.NewKey("ClassId")->AddString("FFSM");
    hub.NewKey("Name")->AddString("hub");
    VScriptSave::Block* from = hub.NewBlock("State", "Idle");
    // Link 150 alone listens to "alarm"; the other 199 share "threat". With the values set below
    // they score 1.5 * 0.5 - 0.5 = 0.25 each, against 0.85 for link 150.
    for (int i = 0; i < 200; ++i)
        from->NewBlock("Transition", ("Hide" + std::to_string(i)).c_str())
            ->NewKey(i == 150 ? "alarm" : "threat")
            ->AddString("is large");
    FFSM_Logic* h = Build(hub, "hub.veskvs");
    ASSERT_NE(h, nullptr);
    // These calls go by name, with VESK_INVALID in place of a register. "alarm" first appears in
    // the hub's configuration, so its value is set after the Build.
    conds.SetFloat("threat", VESK_INVALID, 0.5f);
    conds.SetFloat("alarm", VESK_INVALID, 0.9f);
    EXPECT_EQ(Step(h, "Idle", conds), "Hide150");
}

TEST_F(LogicFuzzy, RulesWithSubRulesAndLimit)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    root.NewKey("ClassId")->AddString("FFSM");
    root.NewKey("Name")->AddString("rules");
    root.NewKey("OperatorAnd")->AddString("PROD");
    root.NewKey("TransitionLimit")->AddFloat(0.2f);
    VScriptSave::Block* t = root.NewBlock("State", "A")->NewBlock("Transition", "B");
    t->NewKey("x")->AddString("is large");
    // Plain sub-rules are alternatives: the best of them is combined with the value of the rule's
    // own terms.
    t->NewBlock("Rule")->NewKey("y")->AddString("is large");
    t->NewBlock("Rule")->NewKey("z")->AddString("is large");
    t->NewBlock("!Rule")->NewKey("y")->AddString("is large"); // not evaluated beside plain rules
    FFSM_Logic* f = Build(root, "rules.veskvs");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetOperatorAnd(), FFSM_Logic::OP_PROD);

    const auto* tr = static_cast<const FFSM_Logic::Transition*>(f->GetTransition(0));
    ASSERT_NE(tr->m_FuzzyRule, nullptr);
    Conditions conds(m_Conds.Get());
    ConditionsRegCache& c = *m_Conds;
    LogicInput in;
    in.pConditions = &conds;
    conds.SetFloat(c.GetFloatCache().Find("x"), 1.0f);
    conds.SetFloat(c.GetFloatCache().Find("y"), 0.6f); // large 0.4
    conds.SetFloat(c.GetFloatCache().Find("z"), 0.8f); // large 0.7
    // The term x gives large(1) = 1 and the better sub-rule is z with 0.7, so the product is 1 *
    // 0.7.
    EXPECT_NEAR(f->EvaluateFuzzyRule(*tr->m_FuzzyRule, in), 0.7f, 1e-6);
    // Below the limit the terms' value stands without the sub-rules.
    conds.SetFloat(c.GetFloatCache().Find("x"), 0.4f); // large 0.1
    // The 0.1 of x is under the TransitionLimit of 0.2. Had the sub-rules been counted, the
    // product would be 0.1 * 0.7 = 0.07.
    EXPECT_NEAR(f->EvaluateFuzzyRule(*tr->m_FuzzyRule, in), 0.1f, 1e-6);

    // A rule that does not parse fails the whole logic.
    VScriptSave::Block broken{VScriptSave::Block::Root{}};
    broken.NewKey("ClassId")->AddString("FFSM");
    broken.NewBlock("State", "A")->NewBlock("Transition", "B")->NewKey("x")->AddString("is unknownset");
    // The load gives no machine at all, not one that lacks the transition.
    EXPECT_EQ(Build(broken, "broken.veskvs"), nullptr);
}

TEST_F(LogicFuzzy, RegisterMachineDefuzzifiesOutputs)
{
    struct Case
    {
        const char* method;
        const char* set;
        bool transform;
        float expect;
    };
    // The results fit ten samples at 0, 0.1 up to 0.9, which is why the maximum of large lies at
    // 0.9 and not at 1. The mass centre of large is the sum of x * large(x) over the sum of
    // large(x), 2.115 / 2.85 = 0.742; for small it is 0.735 / 3.85 = 0.191. The transform then
    // stretches 0.9 onto 2 to 12, which gives 11.
    const Case cases[] = {
        {"max", "large", false, 0.9f},
        {"masscenter", "large", false, 0.742f},
        {"max", "small", false, 0.0f},
        {"masscenter", "small", false, 0.191f},
        {"max", "large", true, 2.0f + 10 * 0.9f},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.method) + " " + c.set);
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        root.NewKey("ClassId")->AddString("FRSM");
        root.NewKey("Name")->AddString(("out" + std::to_string(n)).c_str());
        root.NewKey("DfMethod")->AddString(c.method);
        if (c.transform)
        {
            VScriptSave::Block* vt = root.NewBlock("fuzzy")->NewBlock("ValTransform", "speed");
            vt->NewKey("min")->AddFloat(2.0f);
            vt->NewKey("max")->AddFloat(12.0f);
        }
        // The transition has no terms, so it is taken although no input condition is set.
        root.NewBlock("State", "Idle")->NewBlock("Transition", "Alert");
        // The output is written in the state's name, after the colon. The step reports the state
        // as plain "Alert".
        root.NewBlock("State", (std::string("Alert@ : speed is ") + c.set).c_str());
        const std::string file = "out" + std::to_string(n++) + ".veskvs";
        FFSM_Logic* f = Build(root, file.c_str());
        ASSERT_NE(f, nullptr);
        Conditions in(m_Conds.Get());
        // Outputs go into a second Conditions object, so what the machine writes cannot be
        // mistaken for an input.
        Conditions out(m_Conds.Get());
        LogicInput input;
        input.stateId = m_States->GetCache().Find("Idle");
        input.pConditions = &in;
        input.pStateRegCache = m_States.Get();
        LogicOutput output;
        output.pOutputConditions = &out;
        ASSERT_TRUE(f->Process(input, output, nullptr));
        EXPECT_STREQ(output.stateName, "Alert");
        // The test never registers "speed"; finding it shows that loading the state's output did.
        const uint32_t reg = m_Conds->GetFloatCache().Find("speed");
        ASSERT_NE(reg, VESK_INVALID);
        EXPECT_NEAR(out.GetFloat(reg), c.expect, 1e-3);
        // The assigned bit tells a written 0 from an untouched register, which matters for "max
        // small", where 0 is the expected value.
        EXPECT_TRUE(out.GetAssigned(Conditions::TYPE_FLOAT).Test(reg));
        // Each case starts with an emptied manager, besides having its own machine name and file.
        LogicManager::GetSg().Clear();
    }
}

TEST_F(LogicFuzzy, CombinedMachineJoinsRulesAndScores)
{
    // The weights add up to 4. A spin of 0.9 lands at 3.6, beyond the first weight of 1, so index
    // 1 is chosen; 0.2 lands at 0.8, still inside the first.
    const float w[] = {1.0f, 3.0f};
    EXPECT_EQ(UFSM_Logic::SpinWheel(w, 2, 0.9), 1u);
    EXPECT_EQ(UFSM_Logic::SpinWheel(w, 2, 0.2), 0u);
    const float zero[] = {0.0f, 0.0f};
    EXPECT_EQ(UFSM_Logic::SpinWheel(zero, 2, 0.5), 1u); // nothing chosen: the last

    VScriptSave::Block root{VScriptSave::Block::Root{}};
    root.NewKey("ClassId")->AddString("UFSM");
    root.NewKey("Name")->AddString("joined");
    // With the random choice off, the Step results below depend on the scores alone.
    root.NewKey("UseRandom")->AddBool(false);
    VScriptSave::Block* a = root.NewBlock("State", "A");
    VScriptSave::Block* toB = a->NewBlock("Transition", "B");
    // The keys of one transition go to different places: "go" to the main rule, "threat" to the
    // fuzzy rule, and the wheel probability and priority to the transition itself. Unlike the FFSM
    // above, this class reads the priority.
    toB->NewKey("go")->AddBool(true);
    toB->NewKey("threat")->AddString("is large");
    toB->NewKey("wheelprobability")->AddFloat(3.0f);
    toB->NewKey("Priority")->AddInt(4);
    VScriptSave::Block* toC = a->NewBlock("Transition", "C");
    toC->NewKey("threat")->AddString("is small");
    toC->NewKey("mood")->AddString("calm"); // a plain text: a string condition of the rule
    FFSM_Logic* f = Build(root, "joined.veskvs");
    ASSERT_NE(f, nullptr);
    auto* u = dynamic_cast<UFSM_Logic*>(f);
    ASSERT_NE(u, nullptr);
    const auto* tb = static_cast<const UFSM_Logic::Transition*>(u->GetTransition(0));
    EXPECT_FLOAT_EQ(tb->m_WheelProbability, 3.0f);
    EXPECT_EQ(tb->m_Priority, 4u);
    ASSERT_NE(tb->m_FuzzyRule, nullptr);
    // One term means that neither "go" nor the two settings were taken for fuzzy terms.
    EXPECT_EQ(tb->m_FuzzyRule->m_Terms.size(), 1u);
    ASSERT_NE(tb->m_MainRule, nullptr);
    EXPECT_NE(m_Conds->GetStringCache().Find("mood"), VESK_INVALID);
    // A text that names a fuzzy set, such as "is large", must not leave a string condition behind
    // as "calm" does for "mood".
    EXPECT_EQ(m_Conds->GetStringCache().Find("threat"), VESK_INVALID);

    Conditions conds(m_Conds.Get());
    ConditionsRegCache& c = *m_Conds;
    conds.SetString("mood", VESK_INVALID, "calm");
    conds.SetFloat(c.GetFloatCache().Find("threat"), 0.9f);
    conds.SetBool("go", VESK_INVALID, true);
    // B passes its rule and scores large(0.9) = 0.85. C passes on "mood" but scores 0.
    EXPECT_EQ(Step(u, "A", conds), "B");
    // The rule of B fails: C scores small(0.9) = 0 and drops, so the machine stays.
    conds.SetBool(c.GetBoolCache().Find("go"), false);
    EXPECT_EQ(Step(u, "A", conds), "A");
    conds.SetFloat(c.GetFloatCache().Find("threat"), 0.1f);
    // "go" is still false, so B stays out; C now scores small(0.1) = 0.85 and its "mood" still
    // matches.
    EXPECT_EQ(Step(u, "A", conds), "C");
}
