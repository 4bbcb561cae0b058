/*
 * Builds small logic descriptions in memory, loads them through the shared LogicTest fixture and
 * checks the scores, chosen states and written outputs of the FFSM, FRSM and UFSM machines. A test
 * fills a VScriptSave block, Build saves and loads it, and Step or Process runs it over Conditions
 * whose registers come from the fixture's caches. Expected numbers follow from the straight-line
 * sets small(x) = 1 - 1.5x and large(x) = 1.5x - 0.5, cut to 0..1. A logic returned by Build stays
 * valid until the next Build or TearDown, so pointers must not be carried across either.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "AI/logic/AI_Conditions.h"
#include "AI/logic/AI_FFSM_Logic.h"
#include "AI/logic/AI_FRSM_Logic.h"
#include "AI/logic/AI_Logic.h"
#include "AI/logic/AI_LogicAlloc.h"
#include "AI/logic/AI_UFSM_Logic.h"
#include "Core/Log.h"
#include "Core/OutputDevice.h"
#include "Core/Rand.h"
#include "Core/RootServer.h"
#include "Core/VScriptSave.h"
#include "AI/tests/LogicTestSupport.h"

using namespace Vesk;
using namespace Vesk::kavrel::ai;
using namespace Vesk::kavrel::ai::logic;
namespace fs = std::filesystem;

namespace
{
// Fixture that owns at most one loaded logic at a time through m_Held. The base class supplies the
// state and condition caches, the captured log and the load and step helpers.
class LogicFuzzy : public testkit::LogicTest
{
protected:
    LogicFuzzy() : LogicTest("fuzzy") {}
    void TearDown() override
    {
        // The logic has to go before the base teardown runs. Left to the destructor of m_Held, its
        // Release would come only after LogicTest::TearDown had finished.
        m_Held.reset();
        LogicTest::TearDown();
    }

    // Loads the logic and holds it until the next build or the end of the test.
    FFSM_Logic* Build(VScriptSave::Block& root, const char* file)
    {
        ILogic* logic = Get(Write(file, root));
        // The logic is held before the cast, so one of another class is still released although
        // the caller gets null. A failed load gives null as well and leaves m_Held empty. The new
        // logic is loaded first and the previous one released after that, which ends the life of
        // any pointer from an earlier Build.
        m_Held.reset(logic);
        return dynamic_cast<FFSM_Logic*>(logic);
    }
    // Runs one step that also fills out with the machine's output registers, and returns the name
    // of the state reached. A step that could not run shows as "-", which the test of the
    // exhausted logic space relies on.
    std::string StepOut(ILogic* logic, const char* from, const Conditions& conds, Conditions& out)
    {
        return Step(logic, from, conds, &out);
    }

    // Writes the two keys that begin most descriptions here: the class to create and the logic's
    // name, which its warnings quote. It returns the same block so that calls can be chained.
    static VScriptSave::Block& Root(VScriptSave::Block& root, const char* classId, const char* name)
    {
        root.NewKey("ClassId")->AddString(classId);
        root.NewKey("Name")->AddString(name);
        return root;
    }
    // A fuzzy set of one value everywhere.
    static void ConstantSet(VScriptSave::Block& root, const char* name, float value)
    {
        // An existing "fuzzy" block is reused, so two calls on one root put both sets side by side
        // in a single block instead of opening a second one.
        VScriptSave::Block* fuzzy = root.FindBlock("fuzzy");
        if (fuzzy == nullptr)
            fuzzy = root.NewBlock("fuzzy");
        // Only the offset b is written and no slope, so the set gives the same value whatever the
        // register holds. Tests can then fix a link's score without assigning x.
        fuzzy->NewBlock("Set", name)->NewKey("b")->AddFloat(value);
    }
    // Reads an output by name through the fixture's own cache. The name must already be
    // registered, because the found index is passed on without a check, and c must be built over
    // m_Conds for the index to fit.
    float Float(const Conditions& c, const char* reg) const
    {
        return c.GetFloat(m_Conds->GetFloatCache().Find(reg));
    }
    // Tells a register that a step wrote from one that merely reads as some value. An unknown name
    // counts as not assigned, and its invalid index is kept away from the bit test.
    bool Assigned(const Conditions& c, const char* reg) const
    {
        const uint32_t r = m_Conds->GetFloatCache().Find(reg);
        return r != VESK_INVALID && c.GetAssigned(Conditions::TYPE_FLOAT).Test(r);
    }

    // Logics are reference counted, so the unique_ptr must give back its reference with Release
    // instead of deleting the object.
    struct Releaser
    {
        void operator()(ILogic* l) const { l->Release(); }
    };
    std::unique_ptr<ILogic, Releaser> m_Held;
};
} // namespace

// Covers the lowest layer without running a step: loading sets and transforms, parsing term text
// and names, and the arithmetic of Membership, TermValue and Combine.
TEST_F(LogicFuzzy, SetsHedgesAndTerms)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    root.NewKey("ClassId")->AddString("FFSM");
    root.NewKey("Name")->AddString("terms");
    VScriptSave::Block* fuzzy = root.NewBlock("fuzzy");
    fuzzy->NewBlock("Set", "flat")->NewKey("type")->AddString("linear_2");
    fuzzy->NewBlock("Set", "small")->NewKey("a")->AddFloat(5.0f); // never found: the built-in wins
    fuzzy->NewBlock("Set", "");                                   // refused
    VScriptSave::Block* odd = fuzzy->NewBlock("Set", "odd");      // an unknown type is linear
    odd->NewKey("type")->AddString("cubic");
    odd->NewKey("a")->AddFloat(0.5f);
    odd->NewKey("b")->AddFloat(0.0f);
    odd->NewKey("a_")->AddFloat(-2.0f); // not read by a linear set
    odd->NewKey("X0")->AddFloat(0.5f);
    VScriptSave::Block* vt = fuzzy->NewBlock("ValTransform", "dist");
    vt->NewKey("min")->AddFloat(10.0f);
    vt->NewKey("max")->AddFloat(20.0f);
    // The log is emptied just before the load, so the warnings searched for below can only come
    // from this description.
    m_Capture.log.clear();
    FFSM_Logic* f = Build(root, "terms.veskvs");
    ASSERT_NE(f, nullptr);
    EXPECT_NE(m_Capture.log.find("WARNING: Can't load fuzzy set <Set>..."), std::string::npos)
        << m_Capture.log;
    EXPECT_NE(m_Capture.log.find("Warning: can't recognize fuzzy set type <cubic>"), std::string::npos);

    struct Case
    {
        const char* value;
        float x;
        float expect;
    };
    // The last word names the set, and the words before it apply from right to left. With
    // small(0.5) = 0.25, very squares to 0.0625 and near takes the root, 0.5. "not very small" is
    // 1 - 0.0625 = 0.9375, while "very not small" is 0.75 squared, 0.5625, so the order of the
    // words matters. The set odd is 0.5 * 0.8 + 0 = 0.4.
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
        {"odd", 0.8f, 0.4f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        FFSM_Logic::RuleAndToken term;
        ASSERT_TRUE(f->ParseTermValue(term, c.value));
        EXPECT_NEAR(f->Membership(c.x, term), c.expect, 1e-6);
    }

    FFSM_Logic::RuleAndToken bad;
    // A trailing space leaves no set name after the modifier, so the text is refused. "verylarge"
    // is one word and is looked up as a set, whereas "odd large" takes odd for a modifier although
    // a set of that name was loaded.
    EXPECT_FALSE(f->ParseTermValue(bad, "very large "));
    m_Capture.log.clear();
    EXPECT_FALSE(f->ParseTermValue(bad, "verylarge"));
    EXPECT_NE(m_Capture.log.find("WARNING: Can't find fuzzy set: verylarge"), std::string::npos);
    m_Capture.log.clear();
    EXPECT_FALSE(f->ParseTermValue(bad, "odd large"));
    EXPECT_NE(m_Capture.log.find("WARNING: Can't find fuzzy modificator: odd"), std::string::npos);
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
    // A bare name keeps the bounds 0 and 1 with m_Range false. A bracketed range needs both bounds
    // and the comma between them, may have a space before the bracket and may be negative, and a
    // name may not begin with a digit. Bounds are compared only for rows that parse.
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
    // A bare name brings no range of its own, so the test looks up the bounds of the ValTransform
    // block, 10 and 20, by register and copies them into the term by hand. TermValue then scales
    // the register before the set sees it: 15 becomes (15 - 10) / 10 = 0.5, and large gives 0.25.
    ASSERT_TRUE(f->ParseTermName(ranged, "dist"));
    float lo, hi;
    ASSERT_TRUE(f->FindValueTransform(ranged.m_Reg, lo, hi));
    ranged.m_Min = lo;
    ranged.m_Max = hi;
    ranged.m_Range = true;
    ASSERT_TRUE(f->ParseTermValue(ranged, "large"));
    Conditions conds(m_Conds.Get());
    LogicInput in;
    in.pConditions = &conds;
    const float values[] = {5.0f, 15.0f, 30.0f};
    const float expect[] = {0.0f, 0.25f, 1.0f}; // large(0), large(0.5), large(1)
    for (int i = 0; i < 3; ++i)
    {
        conds.SetFloat(ranged.m_Reg, values[i]);
        EXPECT_NEAR(f->TermValue(in, ranged), expect[i], 1e-6);
    }
    EXPECT_FLOAT_EQ(FFSM_Logic::Combine(FFSM_Logic::OP_PROD, 0.8f, 0.3f), 0.24f);
    EXPECT_FLOAT_EQ(FFSM_Logic::Combine(FFSM_Logic::OP_MIN, 0.8f, 0.3f), 0.3f);
}

// Checks how a plain FFSM picks among links whose scores compete: by strength alone, with no
// priority and no random draw.
TEST_F(LogicFuzzy, StrongestLinkWinsAndWeakLinksDrop)
{
    // Registering threat before anything else gives it index 0, which the writes to register 0u
    // below depend on.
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
    // Links are numbered in the order they were written, so index 1 is Relax. Its Priority of 5
    // must leave m_Priority at 0, unlike in the UFSM, where the same key is read.
    EXPECT_EQ(f->GetTransition(1)->m_Priority, 0u);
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
    // All links but one listen to threat, which scores large(0.5) = 0.25, while link 150 listens
    // to alarm and scores large(0.9) = 0.85. The winner lies deep inside the list, so losing or
    // misplacing scores when the list outgrows the step's own storage would change the result.
    for (int i = 0; i < 200; ++i)
        from->NewBlock("Transition", ("Hide" + std::to_string(i)).c_str())
            ->NewKey(i == 150 ? "alarm" : "threat")
            ->AddString("is large");
    FFSM_Logic* h = Build(hub, "hub.veskvs");
    ASSERT_NE(h, nullptr);
    conds.SetFloat("threat", VESK_INVALID, 0.5f);
    // The write goes by name because the hub brings in alarm only after conds was made. The
    // invalid index beside it stands for a register that has not been looked up.
    conds.SetFloat("alarm", VESK_INVALID, 0.9f);
    EXPECT_EQ(Step(h, "Idle", conds), "Hide150");
}

// Checks how a rule joins its own terms with nested Rule blocks, how block names are matched, and
// that a bad term stops the load.
TEST_F(LogicFuzzy, RulesWithSubRulesAndLimit)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    root.NewKey("ClassId")->AddString("FFSM");
    root.NewKey("Name")->AddString("rules");
    root.NewKey("OperatorAnd")->AddString("PROD");
    root.NewKey("TransitionLimit")->AddFloat(0.2f);
    VScriptSave::Block* t = root.NewBlock("State", "A")->NewBlock("Transition", "B");
    t->NewKey("x")->AddString("is large");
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
    // Plain sub-rules are alternatives, so the larger of 0.4 and 0.7 counts, and PROD joins it to
    // the term: 1.0 * 0.7 = 0.7. Had the negated block taken part with 1 - 0.4 = 0.6, the product
    // would have dropped to 0.42.
    EXPECT_NEAR(f->EvaluateFuzzyRule(*tr->m_FuzzyRule, in), 0.7f, 1e-6);
    // Below the limit the terms' value stands without the sub-rules.
    conds.SetFloat(c.GetFloatCache().Find("x"), 0.4f); // large 0.1
    // The term alone gives 0.1, below the TransitionLimit of 0.2, so the result is returned at
    // once. Going on into the sub-rules would give 0.1 * 0.7 = 0.07 instead.
    EXPECT_NEAR(f->EvaluateFuzzyRule(*tr->m_FuzzyRule, in), 0.1f, 1e-6);

    // The negated form of a long rule block name keeps its first 62 characters after the "!".
    const std::string longName(70, 'R');
    VScriptSave::Block named{VScriptSave::Block::Root{}};
    named.NewKey("ClassId")->AddString("FFSM");
    named.NewKey("RuleBlock")->AddString(longName.c_str());
    VScriptSave::Block* nt = named.NewBlock("State", "A")->NewBlock("Transition", "B");
    nt->NewBlock(("!" + longName.substr(0, 62)).c_str())->NewKey("x")->AddString("is large");
    // This block is one character too long to match. It carries two terms where the matching one
    // carries a single term, so the term count checked below shows which of the two was taken.
    VScriptSave::Block* longer = nt->NewBlock(("!" + longName.substr(0, 63)).c_str());
    longer->NewKey("x")->AddString("is large");
    longer->NewKey("y")->AddString("is large");
    FFSM_Logic* n = Build(named, "named.veskvs");
    ASSERT_NE(n, nullptr);
    const auto* nr = static_cast<const FFSM_Logic::Transition*>(n->GetTransition(0))->m_FuzzyRule;
    ASSERT_NE(nr, nullptr);
    ASSERT_EQ(nr->m_NotRules.size(), 1u);
    EXPECT_EQ(nr->m_NotRules[0]->m_Terms.size(), 1u);

    // A rule that does not parse fails the whole logic.
    VScriptSave::Block broken{VScriptSave::Block::Root{}};
    broken.NewKey("ClassId")->AddString("FFSM");
    broken.NewBlock("State", "A")->NewBlock("Transition", "B")->NewKey("x")->AddString("is unknownset");
    // Build returns null here because the load failed. The logic held before is released all the
    // same, so n and nr are no longer valid after this call.
    EXPECT_EQ(Build(broken, "broken.veskvs"), nullptr);
}

// Runs one free transition into a state that sets speed, and checks how the output set is turned
// into a single number by each method.
TEST_F(LogicFuzzy, RegisterMachineDefuzzifiesOutputs)
{
    struct Case
    {
        const char* method;
        const char* set;
        bool transform;
        float expect;
    };
    // The numbers fit samples at 0, 0.1 and so on up to 0.9, with 1 itself not sampled. That is
    // why the peak of large lies at 0.9. Its mass centre is 2.115 / 2.85 = 0.742, and that of
    // small is 0.735 / 3.85 = 0.191. The last row scales the result back into the register's range
    // of 2 to 12, giving 11.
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
        // The transition has no terms and so is open whatever the registers hold. It names Alert
        // alone, and the step reports Alert, although the state's block name also carries "@" and
        // the output text.
        root.NewBlock("State", "Idle")->NewBlock("Transition", "Alert");
        root.NewBlock("State", (std::string("Alert@ : speed is ") + c.set).c_str());
        // The counter moves on only here, after the logic's name was made from it, so that the
        // name and the file of one round share a number and differ from those of the other rounds.
        const std::string file = "out" + std::to_string(n++) + ".veskvs";
        FFSM_Logic* f = Build(root, file.c_str());
        ASSERT_NE(f, nullptr);
        Conditions in(m_Conds.Get());
        Conditions out(m_Conds.Get());
        LogicInput input;
        input.stateId = m_States->GetCache().Find("Idle");
        input.pConditions = &in;
        input.pStateRegCache = m_States.Get();
        LogicOutput output;
        output.pOutputConditions = &out;
        ASSERT_TRUE(f->Process(input, output, nullptr));
        EXPECT_STREQ(output.stateName, "Alert");
        const uint32_t reg = m_Conds->GetFloatCache().Find("speed");
        ASSERT_NE(reg, VESK_INVALID);
        EXPECT_NEAR(out.GetFloat(reg), c.expect, 1e-3);
        EXPECT_TRUE(out.GetAssigned(Conditions::TYPE_FLOAT).Test(reg));
        // The manager is emptied between rounds while m_Held still has this round's logic. That
        // last reference goes with the next Build or with TearDown.
        LogicManager::GetSg().Clear();
    }
}

// A UFSM link must pass its ordinary conditions and also score above the limit on its fuzzy terms.
// This test checks that the keys of one transition are sorted into the right one of the two rules.
TEST_F(LogicFuzzy, CombinedMachineJoinsRulesAndScores)
{
    const float w[] = {1.0f, 3.0f};
    // The draw is scaled by the sum of the weights, here 4. 0.9 gives 3.6, which lies past the
    // first weight of 1 and selects index 1, while 0.2 gives 0.8 and stays inside the first.
    EXPECT_EQ(UFSM_Logic::SpinWheel(w, 2, 0.9), 1u);
    EXPECT_EQ(UFSM_Logic::SpinWheel(w, 2, 0.2), 0u);
    const float zero[] = {0.0f, 0.0f};
    EXPECT_EQ(UFSM_Logic::SpinWheel(zero, 2, 0.5), 1u); // nothing chosen: the last

    VScriptSave::Block root{VScriptSave::Block::Root{}};
    root.NewKey("ClassId")->AddString("UFSM");
    root.NewKey("Name")->AddString("joined");
    // With the random draw off the steps below have one possible result each and need no seed.
    root.NewKey("UseRandom")->AddBool(false);
    VScriptSave::Block* a = root.NewBlock("State", "A");
    VScriptSave::Block* toB = a->NewBlock("Transition", "B");
    toB->NewKey("go")->AddBool(true);
    toB->NewKey("threat")->AddString("is large");
    // The key is written in lower case on purpose: it must still be taken as the probability
    // setting and not as a condition.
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
    // Only threat becomes a fuzzy term of B; go belongs to m_MainRule. The two cache lookups below
    // show the same split by type: the plain text of mood makes a string register, and the "is
    // ..." text of threat must not.
    EXPECT_EQ(tb->m_FuzzyRule->m_Terms.size(), 1u);
    ASSERT_NE(tb->m_MainRule, nullptr);
    EXPECT_NE(m_Conds->GetStringCache().Find("mood"), VESK_INVALID);
    EXPECT_EQ(m_Conds->GetStringCache().Find("threat"), VESK_INVALID);

    Conditions conds(m_Conds.Get());
    ConditionsRegCache& c = *m_Conds;
    conds.SetString("mood", VESK_INVALID, "calm");
    conds.SetFloat(c.GetFloatCache().Find("threat"), 0.9f);
    conds.SetBool("go", VESK_INVALID, true);
    EXPECT_EQ(Step(u, "A", conds), "B");
    // The rule of B fails: C scores small(0.9) = 0 and drops, so the machine stays.
    conds.SetBool(c.GetBoolCache().Find("go"), false);
    EXPECT_EQ(Step(u, "A", conds), "A");
    // With go still false B stays closed, while small(0.1) = 0.85 and the matching mood open C.
    conds.SetFloat(c.GetFloatCache().Find("threat"), 0.1f);
    EXPECT_EQ(Step(u, "A", conds), "C");
}

// Goes through the limits of the term parser and of TermValue: keys that are no terms, longest
// words, odd ranges, values outside 0..1, and a register list with no room left.
TEST_F(LogicFuzzy, TermEdgesAndIgnoredKeys)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    Root(root, "FFSM", "edges");
    VScriptSave::Block* t = root.NewBlock("State", "A")->NewBlock("Transition", "B");
    t->NewKey("x")->AddString("is large");
    VScriptSave::Key* pair = t->NewKey("pair"); // two values: not a term
    pair->AddString("is small");
    pair->AddString("is small");
    t->NewKey("count")->AddInt(3);
    t->NewKey("flag")->AddBool(true);
    FFSM_Logic* f = Build(root, "edges.veskvs");
    ASSERT_NE(f, nullptr);
    const auto* tr = static_cast<const FFSM_Logic::Transition*>(f->GetTransition(0));
    ASSERT_NE(tr->m_FuzzyRule, nullptr);
    // Only x counts. The key with two values, the integer and the bool are passed over without
    // failing the load, and pair does not even take up a register.
    EXPECT_EQ(tr->m_FuzzyRule->m_Terms.size(), 1u);
    EXPECT_EQ(m_Conds->GetFloatCache().Find("pair"), VESK_INVALID);

    // Words and names of 79 characters are read; 80 are refused.
    const std::string word79(79, 'w'), word80(80, 'w');
    FFSM_Logic::RuleAndToken term;
    EXPECT_TRUE(f->ParseTermName(term, word79.c_str()));
    EXPECT_FALSE(f->ParseTermName(term, word80.c_str()));
    EXPECT_FALSE(f->ParseTermValue(term, (word80 + " large").c_str()));
    EXPECT_FALSE(f->ParseTermValue(term, "   "));

    // A range not wider than zero is a step at its bound instead of a division by zero.
    FFSM_Logic::RuleAndToken step;
    // Without special treatment (4 - 5) / (5 - 5) would divide by zero. As a step at 5, the value
    // 4 counts as 0 and 6 counts as 1, which large turns into 0 and 1.
    ASSERT_TRUE(f->ParseTermName(step, "dist[5,5]"));
    ASSERT_TRUE(f->ParseTermValue(step, "large"));
    Conditions conds(m_Conds.Get());
    LogicInput in;
    in.pConditions = &conds;
    conds.SetFloat(step.m_Reg, 4.0f);
    EXPECT_FLOAT_EQ(f->TermValue(in, step), 0.0f);
    conds.SetFloat(step.m_Reg, 6.0f);
    EXPECT_FLOAT_EQ(f->TermValue(in, step), 1.0f);
    // An inverted range maps as written: 25 through [20, 10] is -0.5, where "small" is 1.
    FFSM_Logic::RuleAndToken inverted;
    ASSERT_TRUE(f->ParseTermName(inverted, "dist[20,10]"));
    ASSERT_TRUE(f->ParseTermValue(inverted, "small"));
    conds.SetFloat(inverted.m_Reg, 25.0f);
    EXPECT_FLOAT_EQ(f->TermValue(in, inverted), 1.0f);
    // A term without range over a value past 1 gives the clamped line.
    FFSM_Logic::RuleAndToken plain;
    ASSERT_TRUE(f->ParseTermName(plain, "x"));
    ASSERT_TRUE(f->ParseTermValue(plain, "large"));
    conds.SetFloat(plain.m_Reg, 1.5f);
    EXPECT_FLOAT_EQ(f->TermValue(in, plain), 1.0f);
    // Comparisons with NaN are false, so a NaN score would slip past tests against the limit or
    // another score. The term therefore has to give a plain 0.
    conds.SetFloat(plain.m_Reg, std::nanf(""));
    EXPECT_FLOAT_EQ(f->TermValue(in, plain), 0.0f);

    // Term values shorter than the skipped "is " have no term text and fail the logic.
    for (const char* value : {"is", "", "is "})
    {
        SCOPED_TRACE(value);
        VScriptSave::Block shortRoot{VScriptSave::Block::Root{}};
        Root(shortRoot, "FFSM", "short");
        shortRoot.NewBlock("State", "A")->NewBlock("Transition", "B")->NewKey("x")->AddString(value);
        // Clearing the log in each round keeps a warning from an earlier value from satisfying the
        // check below.
        m_Capture.log.clear();
        EXPECT_EQ(Build(shortRoot, "short.veskvs"), nullptr);
        EXPECT_NE(m_Capture.log.find("WARNING: Can't parse rule name: <>"), std::string::npos)
            << m_Capture.log;
        LogicManager::GetSg().Clear();
    }

    // A value transform for a register the full float list refuses is not kept.
    for (int i = 0; m_Conds->GetFloatCache().Size() < MAX_REGISTERS; ++i)
        m_Conds->GetFloatCache().GetReg(("r" + std::to_string(i)).c_str());
    VScriptSave::Block full{VScriptSave::Block::Root{}};
    Root(full, "FFSM", "full");
    full.NewBlock("fuzzy")->NewBlock("ValTransform", "onemore")->NewKey("max")->AddFloat(5.0f);
    full.NewBlock("State", "A")->NewBlock("Transition", "B");
    m_Capture.log.clear();
    FFSM_Logic* g = Build(full, "full.veskvs");
    ASSERT_NE(g, nullptr);
    EXPECT_NE(m_Capture.log.find("WARNING: register <onemore> refused"), std::string::npos) << m_Capture.log;
    float lo, hi;
    // A transform stored in spite of the refusal would sit under the invalid index, so that index
    // is the one to ask for. The logic itself still loads.
    EXPECT_FALSE(g->FindValueTransform(VESK_INVALID, lo, hi));
}

// Covers the choice between links in three settings: equal scores, a random draw in proportion to
// the scores, and several links followed within one step.
TEST_F(LogicFuzzy, TiesDrawsAndChains)
{
    // Equal scores: the link scored first (the later in the list) is chosen.
    {
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        Root(root, "FFSM", "tie");
        VScriptSave::Block* a = root.NewBlock("State", "A");
        a->NewBlock("Transition", "B");
        a->NewBlock("Transition", "C");
        FFSM_Logic* f = Build(root, "tie.veskvs");
        ASSERT_NE(f, nullptr);
        Conditions conds(m_Conds.Get());
        EXPECT_EQ(Step(f, "A", conds), "C");
    }
    // Rule values 0.3 and 0.7: the stronger without UseRandom, in proportion with it.
    for (bool random : {false, true})
    {
        SCOPED_TRACE(random);
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        Root(root, "FFSM", random ? "draw" : "best");
        if (random)
            root.NewKey("UseRandom")->AddBool(true);
        ConstantSet(root, "weak", 0.3f);
        ConstantSet(root, "strong", 0.7f);
        VScriptSave::Block* a = root.NewBlock("State", "A");
        // The stronger link is listed first because equal scores favour the later one. B can
        // therefore win only by its score, not by its place in the list.
        a->NewBlock("Transition", "B")->NewKey("x")->AddString("is strong");
        a->NewBlock("Transition", "C")->NewKey("x")->AddString("is weak");
        FFSM_Logic* f = Build(root, random ? "draw.veskvs" : "best.veskvs");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ((f->GetFlags() & BaseFSM::UseRandom) != 0, random);
        Conditions conds(m_Conds.Get());
        // A fixed seed makes the draws repeatable. B is expected in 1400 of 2000 steps with a
        // standard deviation of about 20, so the bounds of 1300 and 1500 leave room for a
        // different random sequence but not for an even split.
        SeedRand(11);
        int strong = 0;
        const int steps = 2000;
        for (int i = 0; i < steps; ++i)
            strong += Step(f, "A", conds) == "B" ? 1 : 0;
        if (random)
        {
            EXPECT_GT(strong, steps * 65 / 100);
            EXPECT_LT(strong, steps * 75 / 100);
        }
        else
            EXPECT_EQ(strong, steps);
        LogicManager::GetSg().Clear();
    }
    // A chain A -> B -> C of rule values 0.5 each: the product 0.25 falls below a limit of 0.3,
    // the minimum 0.5 does not. A lone link below the limit leaves the machine where it is.
    struct Case
    {
        const char* op;
        float c;
        const char* expect;
    };
    // One step goes on from B as long as the value joined along the chain stays at the limit or
    // above. In the last row min(0.5, 0.2) = 0.2 is below 0.3, so the machine stops at B. The
    // mixed spelling also shows that operator names are read without regard to case.
    for (const Case& c : {Case{"Prod", 0.5f, "B"}, Case{"min", 0.5f, "C"}, Case{"min", 0.2f, "B"}})
    {
        SCOPED_TRACE(std::string(c.op) + std::to_string(c.c));
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        Root(root, "FFSM", "chain");
        root.NewKey("OperatorAnd")->AddString(c.op);
        root.NewKey("TransitionLimit")->AddFloat(0.3f);
        ConstantSet(root, "half", 0.5f);
        ConstantSet(root, "tail", c.c);
        root.NewBlock("State", "A")->NewBlock("Transition", "B")->NewKey("x")->AddString("is half");
        root.NewBlock("State", "B")->NewBlock("Transition", "C")->NewKey("x")->AddString("is tail");
        FFSM_Logic* f = Build(root, "chain.veskvs");
        ASSERT_NE(f, nullptr);
        Conditions conds(m_Conds.Get());
        EXPECT_EQ(Step(f, "A", conds), c.expect);
        LogicManager::GetSg().Clear();
    }
}

// Checks which states add to an output register and with what weight: the chosen state, the state
// the step began in, and the targets that were open but not chosen.
TEST_F(LogicFuzzy, RegisterMachineWeighsTheChainAndAlternatives)
{
    // A -> B always (rule value 1), A -> C with large(x). B is chosen; A is where the step began;
    // C is an alternative whose weight is large(x).
    struct Case
    {
        const char* name;
        bool preemptive, alternatives, everyRegister;
        float x;
        float speed;
        bool otherAssigned;
        float other;
    };
    // Mass centres of the sampled aggregates: small alone 0.191; small or large 0.42; small or
    // min(large, 0.4) 0.3505; min(large, 0.4) alone 0.7.
    const Case cases[] = {
        {"defaults", true, true, false, 0.6f, 0.3505f, false, 0},
        {"no preemption, no alternatives", false, false, false, 0.6f, 0.42f, false, 0},
        {"no preemption", false, true, false, 0.6f, 0.42f, false, 0},
        {"every register", true, true, true, 0.6f, 0.3505f, true, 0.7f},
        {"alternative below the limit", true, true, true, 0.3f, 0.191f, false, 0},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        Root(root, "FRSM", ("weigh" + std::to_string(n)).c_str());
        root.NewKey("DfMethod")->AddString("masscenter");
        root.NewKey("PreemptiveValue")->AddBool(c.preemptive);
        root.NewKey("AllPossibleStates")->AddBool(c.alternatives);
        // With this key true, a register that only an alternative names is written too, so other
        // receives 0.7 from C. With it false, other stays unassigned because the chosen state B
        // does not mention it.
        root.NewKey("ModifyOnlyResultValues")->AddBool(c.everyRegister);
        VScriptSave::Block* a = root.NewBlock("State", "A@ : speed is large");
        a->NewBlock("Transition", "B");
        a->NewBlock("Transition", "C")->NewKey("x")->AddString("is large");
        root.NewBlock("State", "B@ : speed is small");
        root.NewBlock("State", "C@ : speed is large and other is large");
        FFSM_Logic* f = Build(root, ("weigh" + std::to_string(n++) + ".veskvs").c_str());
        ASSERT_NE(f, nullptr);
        Conditions in(m_Conds.Get());
        in.SetFloat("x", VESK_INVALID, c.x);
        Conditions out(m_Conds.Get());
        EXPECT_EQ(StepOut(f, "A", in, out), "B");
        EXPECT_NEAR(Float(out, "speed"), c.speed, 1e-3);
        EXPECT_EQ(Assigned(out, "other"), c.otherAssigned);
        if (c.otherAssigned)
        {
            EXPECT_NEAR(Float(out, "other"), c.other, 1e-3);
        }
        LogicManager::GetSg().Clear();
    }
}

// A transition may lead to a target without a name that only carries outputs. The test tells apart
// staying because nothing was open and staying after passing through such a target.
TEST_F(LogicFuzzy, RegisterMachineAnonymousTargetsAndStaying)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    Root(root, "FRSM", "anon");
    root.NewKey("DfMethod")->AddString("masscenter");
    VScriptSave::Block* idle = root.NewBlock("State", "Idle@ : speed is small");
    idle->NewBlock("Transition", "@ : other is large")->NewKey("x")->AddString("is large");
    FFSM_Logic* f = Build(root, "anon.veskvs");
    ASSERT_NE(f, nullptr);
    Conditions in(m_Conds.Get());
    // No candidate: the step stays and writes nothing.
    in.SetFloat("x", VESK_INVALID, 0.0f);
    Conditions out(m_Conds.Get());
    EXPECT_EQ(StepOut(f, "Idle", in, out), "Idle");
    EXPECT_FALSE(Assigned(out, "speed"));
    EXPECT_FALSE(Assigned(out, "other"));
    // Through the anonymous target the machine stays, but the outputs are written.
    in.SetFloat("x", VESK_INVALID, 1.0f);
    // The same out is used again, which is sound because the first step was shown to assign
    // nothing. Now speed comes from Idle's own outputs, the centre of small, and other from the
    // transition's, the centre of large.
    EXPECT_EQ(StepOut(f, "Idle", in, out), "Idle");
    EXPECT_NEAR(Float(out, "speed"), 0.191f, 1e-3);
    EXPECT_NEAR(Float(out, "other"), 0.742f, 1e-3);

    // Output registers over another name list are refused, not written by index.
    ConditionsRegCache* c = ConditionsRegCache::New();
    RefPointer<ConditionsRegCache> other;
    other = c;
    // The RefPointer has taken its own reference, so the one that came with New is given back here
    // and the cache lives as long as other does.
    c->Release();
    other->GetFloatCache().GetReg("speed");
    other->GetFloatCache().GetReg("other");
    // This list holds the same two names, but it is another cache object. Matching names are not
    // enough: the machine must warn and leave both registers, 0 and 1, unassigned.
    Conditions foreign(other.Get());
    m_Capture.log.clear();
    StepOut(f, "Idle", in, foreign);
    EXPECT_NE(m_Capture.log.find("WARNING: Logic <anon> given output conditions over other registers"),
              std::string::npos);
    EXPECT_FALSE(foreign.GetAssigned(Conditions::TYPE_FLOAT).Test(0));
    EXPECT_FALSE(foreign.GetAssigned(Conditions::TYPE_FLOAT).Test(1));
}

// Checks the settings of the register machine and the parser of the "name : register is term"
// texts, then a description whose output text is wrong.
TEST_F(LogicFuzzy, RegisterMachineOutputTextsAndSettings)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    Root(root, "FRSM", "texts");
    root.NewKey("DfMethod")->AddString("MASSCENTER"); // compared case-sensitively: ignored
    root.NewKey("DfDt")->AddFloat(0.0f);              // would never advance: the default stands
    VScriptSave::Block* idle = root.NewBlock("State", "Idle");
    idle->NewBlock("Transition", "Run");
    root.NewBlock("State", "Run")->NewBlock("Output")->NewKey("speed")->AddString("very large");
    m_Capture.log.clear();
    auto* f = dynamic_cast<FRSM_Logic*>(Build(root, "texts.veskvs"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetDfMethod(), FRSM_Logic::DF_MAX);
    EXPECT_NE(m_Capture.log.find("WARNING: DfDt of logic <texts> must be at least 0.0001"),
              std::string::npos);
    Conditions in(m_Conds.Get());
    Conditions out(m_Conds.Get());
    EXPECT_EQ(StepOut(f, "Idle", in, out), "Run");
    // The peak of "very large" is still the last sample, 0.9, which also shows that both ignored
    // settings left the default method and step width in place.
    EXPECT_NEAR(Float(out, "speed"), 0.9f, 1e-3);
    EXPECT_EQ(f->GetObjectSize(), sizeof(FRSM_Logic));

    struct Case
    {
        const char* text;
        bool ok;
        const char* name;
        size_t outputs;
    };
    // A register without a value is accepted and adds no output, while a dangling "and", a second
    // colon, a missing colon or a word other than "is" is refused. The set odd belongs to another
    // test's description and is unknown here. The output list must be empty after a failure; the
    // name is compared only on success.
    const Case cases[] = {
        {"Alert@ : speed is", true, "Alert@", 0},
        {"Alert@ : speed", true, "Alert@", 0},
        {"Alert@ : speed is and", false, "", 0},
        {": speed is very large and mood is small", true, "", 2},
        {"Alert : speed is odd", false, "Alert", 0},
        {"Alert : speed is very", false, "Alert", 0},
        {"Alert speed", false, "", 0},
        {"Alert : : speed", false, "", 0},
        {"Alert : speed was small", false, "", 0},
        {"", false, "", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        std::string name;
        FRSM_Logic::Outputs outputs;
        EXPECT_EQ(f->ParseFuzzyOutputText(c.text, name, outputs), c.ok);
        if (c.ok)
        {
            EXPECT_EQ(name, c.name);
        }
        EXPECT_EQ(outputs.size(), c.outputs);
    }
    // The name part is cut at the colon but keeps its "@", and a text that starts with the colon
    // gives an empty name.
    EXPECT_EQ(f->GetStateName("Alert@ : speed is small"), "Alert@");
    EXPECT_EQ(f->GetStateName(": speed is small"), "");

    // An output block whose value is no term fails its transition, and with it the logic.
    VScriptSave::Block bad{VScriptSave::Block::Root{}};
    Root(bad, "FRSM", "bad");
    // Output blocks hold the bare term, such as "very large". The leading "is" that a transition's
    // term needs is read here as a modifier, and no modifier has that name.
    bad.NewBlock("State", "Idle")
        ->NewBlock("Transition", "Run")
        ->NewBlock("Output")
        ->NewKey("speed")
        ->AddString("is large");
    m_Capture.log.clear();
    EXPECT_EQ(Build(bad, "bad.veskvs"), nullptr);
    EXPECT_NE(m_Capture.log.find("Can't find fuzzy modificator: is"), std::string::npos) << m_Capture.log;
    EXPECT_NE(m_Capture.log.find("Can't parse rule is large for value speed"), std::string::npos);
}

// Checks that a UFSM with the random draw on spins a wheel by WheelProbability among the links
// that stay open, and that a clone behaves the same way.
TEST_F(LogicFuzzy, CombinedMachineWheelAndProbabilityKeys)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    Root(root, "UFSM", "wheel"); // UseRandom keeps the base default, true
    VScriptSave::Block* a = root.NewBlock("State", "A");
    VScriptSave::Block* toB = a->NewBlock("Transition", "B");
    toB->NewKey("threat")->AddString("is small"); // scores only filter
    toB->NewKey("PASSPROBABILITY")->AddFloat(0.25f);
    a->NewBlock("Transition", "C")->NewKey("WheelProbability")->AddFloat(3.0f);
    auto* u = dynamic_cast<UFSM_Logic*>(Build(root, "wheel.veskvs"));
    ASSERT_NE(u, nullptr);
    EXPECT_NE(u->GetFlags() & BaseFSM::UseRandom, 0u);
    const auto* tb = static_cast<const UFSM_Logic::Transition*>(u->GetTransition(0));
    EXPECT_FLOAT_EQ(tb->m_PassProbability, 0.25f);
    EXPECT_FLOAT_EQ(tb->m_WheelProbability, 1.0f);
    // The upper-case key must be taken as the probability setting. Had it been read as a
    // condition, its name would have appeared among the float registers.
    EXPECT_EQ(m_Conds->GetFloatCache().Find("PASSPROBABILITY"), VESK_INVALID);

    Conditions conds(m_Conds.Get());
    conds.SetFloat("threat", VESK_INVALID, 0.5f); // small 0.25: B is kept with its wheel weight 1
    SeedRand(5);
    int c = 0;
    const int steps = 2000;
    for (int i = 0; i < steps; ++i)
        c += Step(u, "A", conds) == "C" ? 1 : 0;
    // The weights 1 and 3 give C three quarters of the draws, 1500 of 2000. Weighing by the scores
    // as well would give 3 / 3.25, about 92 percent, which is outside the bounds.
    EXPECT_GT(c, steps * 70 / 100);
    EXPECT_LT(c, steps * 80 / 100);
    // B scoring below the limit leaves C alone.
    conds.SetFloat("threat", VESK_INVALID, 0.9f);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(Step(u, "A", conds), "C");

    // A clone keeps the fuzzy rules and the probabilities.
    ILogic* made = u->Clone(nullptr);
    ASSERT_NE(made, nullptr);
    // The test takes its own reference on the clone and gives it back with Release at the end.
    // Without a target cache the clone runs over the same registers, so conds serves both
    // machines.
    made->AddRef();
    auto* clone = dynamic_cast<UFSM_Logic*>(made);
    ASSERT_NE(clone, nullptr);
    const auto* cb = static_cast<const UFSM_Logic::Transition*>(clone->GetTransition(0));
    const auto* cc = static_cast<const UFSM_Logic::Transition*>(clone->GetTransition(1));
    EXPECT_FLOAT_EQ(cb->m_PassProbability, 0.25f);
    EXPECT_FLOAT_EQ(cc->m_WheelProbability, 3.0f);
    ASSERT_NE(cb->m_FuzzyRule, nullptr);
    EXPECT_EQ(cb->m_FuzzyRule->m_Terms.size(), 1u);
    // threat is still 0.9 here, so B's rule scores 0 in the clone too. If the clone had lost that
    // rule, B would take about one draw in four and would very likely show up within 20 steps.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(Step(clone, "A", conds), "C");
    made->Release();
}

// Clones an FRSM onto other caches and runs the original and the clone side by side on the same
// inputs; state and output must agree.
TEST_F(LogicFuzzy, ClonesKeepRulesTablesAndOutputs)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    Root(root, "FRSM", "cloned");
    root.NewKey("OperatorAnd")->AddString("prod");
    root.NewKey("DfMethod")->AddString("masscenter");
    VScriptSave::Block* fuzzy = root.NewBlock("fuzzy");
    fuzzy->NewBlock("Set", "most")->NewKey("b")->AddFloat(0.8f);
    VScriptSave::Block* vt = fuzzy->NewBlock("ValTransform", "speed");
    vt->NewKey("min")->AddFloat(2.0f);
    vt->NewKey("max")->AddFloat(12.0f);
    VScriptSave::Block* idle = root.NewBlock("State", "Idle");
    VScriptSave::Block* toRun = idle->NewBlock("Transition", "Run@ : speed is large");
    toRun->NewKey("threat")->AddString("is most");
    toRun->NewBlock("Rule")->NewKey("alarm")->AddString("is large");
    idle->NewBlock("Transition", "Hide")->NewKey("threat")->AddString("is small");
    root.NewBlock("State", "Hide")->NewBlock("Output")->NewKey("speed")->AddString("small");
    FFSM_Logic* f = Build(root, "cloned.veskvs");
    ASSERT_NE(f, nullptr);

    // The clone works over caches whose registers lie elsewhere.
    StateRegCache* s = StateRegCache::New();
    RefPointer<StateRegCache> states;
    states = s;
    s->Release();
    ConditionsRegCache* cc = ConditionsRegCache::New();
    RefPointer<ConditionsRegCache> conds;
    conds = cc;
    cc->Release();
    // An extra name is registered first in each cache so that the indexes shift. A clone that
    // copied register numbers instead of mapping them by name would then read or write the wrong
    // register.
    states->GetCache().GetReg("Other");
    conds->GetFloatCache().GetReg("unrelated");
    const LogicCache target{states.Get(), conds.Get()};
    ILogic* made = f->Clone(&target);
    ASSERT_NE(made, nullptr);
    made->AddRef();
    auto* clone = dynamic_cast<FRSM_Logic*>(made);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetOperatorAnd(), FFSM_Logic::OP_PROD);
    EXPECT_EQ(clone->GetDfMethod(), FRSM_Logic::DF_MASSCENTER);
    EXPECT_EQ(clone->GetSets().size(), f->GetSets().size());

    struct Case
    {
        float threat, alarm;
        const char* expect;
    };
    // The link to Run scores 0.8 * large(alarm), since the set most is a constant 0.8. With alarm
    // at 1 that beats small(0.5) = 0.25; with alarm at 0 it drops out and Hide is left. At threat
    // 0.9 small is 0 and Run stands alone.
    for (const Case& c : {Case{0.5f, 1.0f, "Run"}, Case{0.5f, 0.0f, "Hide"}, Case{0.9f, 1.0f, "Run"}})
    {
        SCOPED_TRACE(c.expect);
        Conditions in1(m_Conds.Get()), out1(m_Conds.Get());
        in1.SetFloat("threat", VESK_INVALID, c.threat);
        in1.SetFloat("alarm", VESK_INVALID, c.alarm);
        const std::string original = StepOut(f, "Idle", in1, out1);
        EXPECT_EQ(original, c.expect);

        Conditions in2(conds.Get()), out2(conds.Get());
        in2.SetFloat("threat", VESK_INVALID, c.threat);
        in2.SetFloat("alarm", VESK_INVALID, c.alarm);
        LogicInput input;
        input.stateId = states->GetCache().Find("Idle");
        // The input and output are put together by hand here because they have to point at the
        // clone's own state and condition caches.
        input.pConditions = &in2;
        input.pStateRegCache = states.Get();
        LogicOutput output;
        output.pOutputConditions = &out2;
        ASSERT_TRUE(clone->Process(input, output, nullptr));
        EXPECT_EQ(std::string(output.stateName), original);
        const uint32_t speed = conds->GetFloatCache().Find("speed");
        ASSERT_NE(speed, VESK_INVALID);
        EXPECT_NEAR(out2.GetFloat(speed), Float(out1, "speed"), 1e-5);
        EXPECT_GE(out2.GetFloat(speed), 2.0f); // through the value transform
    }
    made->Release();
}

using testkit::LogicSpaceFiller;

// Register and combined machines take all they keep, and the output step's arrays past its own
// frame, from the logic space: a load, a step or a clone that finds it full fails and gives back
// what it took.
TEST_F(LogicFuzzy, ExhaustedLogicSpaceFailsCleanly)
{
    // The same structure is loaded as both classes, with the output texts only for the FRSM and
    // the bool condition only for the UFSM, so that each class allocates what it alone keeps.
    for (const char* classId : {"FRSM", "UFSM"})
    {
        SCOPED_TRACE(classId);
        const bool frsm = std::string(classId) == "FRSM";
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        Root(root, classId, frsm ? "oom_outputs" : "oom_joined");
        root.NewKey("PreemptiveValue")->AddBool(false);
        VScriptSave::Block* fuzzy = root.NewBlock("fuzzy");
        fuzzy->NewBlock("Set", "a_set_named_past_the_inline_text")->NewKey("b")->AddFloat(0.5f);
        fuzzy->NewBlock("Set", "flat")->NewKey("type")->AddString("linear_2");
        for (int i = 0; i < 6; ++i)
            fuzzy->NewBlock("ValTransform", ("range" + std::to_string(i)).c_str())
                ->NewKey("max")
                ->AddFloat(4.0f);
        VScriptSave::Block* idle = root.NewBlock("State", frsm ? "Idle@ : speed is small" : "Idle");
        VScriptSave::Block* toRun =
            idle->NewBlock("Transition", frsm ? "Run@ : range0 is very large" : "Run");
        toRun->NewKey("x")->AddString("is very large");
        toRun->NewBlock("Rule")->NewKey("y")->AddString("is a_set_named_past_the_inline_text");
        toRun->NewBlock("!Rule")->NewKey("z")->AddString("is small");
        if (!frsm)
            toRun->NewKey("go")->AddBool(true);
        VScriptSave::Block* run = root.NewBlock("State", "Run");
        if (frsm)
        {
            // More outputs than the step keeps in its own frame.
            VScriptSave::Block* out = run->NewBlock("Output");
            for (int i = 0; i < 300; ++i)
                out->NewKey("speed")->AddString(i % 2 == 0 ? "very large" : "not flat");
        }
        // At x = 1 small gives 0, so this link back is closed and the step ends in Run.
        run->NewBlock("Transition", "Idle")->NewKey("x")->AddString("is small");

        const std::string file = std::string(classId) + "_oom.veskvs";
        const std::string path = (m_Dir / file).string();
        ASSERT_TRUE(root.Save(path.c_str()));
        // Taken before the filler exists and before anything is loaded; the final release must
        // bring the figure back to this.
        const uint32_t before = LogicSpaceAllocated();
        ILogic* logic = nullptr;
        {
            LogicSpaceFiller filler;
            // The count of failed tries must be above zero, otherwise the load never met a full
            // space and the check would prove nothing. The inner scope drops the filler before the
            // allocated size is read again, so that loaded counts the logic without it.
            EXPECT_GT(filler.RetryUntilItFits([&] { return (logic = Get(path)) != nullptr; }, "load"), 0u);
        }
        ASSERT_NE(logic, nullptr);
        const uint32_t loaded = LogicSpaceAllocated();
        {
            Conditions in(m_Conds.Get());
            in.SetFloat("x", VESK_INVALID, 1.0f);
            in.SetFloat("y", VESK_INVALID, 1.0f);
            in.SetBool("go", VESK_INVALID, true);
            Conditions out(m_Conds.Get());
            LogicSpaceFiller filler;
            if (frsm)
            {
                // The step fails before it writes anything, then runs once the space has room.
                m_Capture.log.clear();
                EXPECT_EQ(StepOut(logic, "Idle", in, out), "-");
                EXPECT_NE(m_Capture.log.find("WARNING: Out of logic memory running <oom_outputs>"),
                          std::string::npos);
                EXPECT_FALSE(Assigned(out, "speed"));
                std::string reached;
                while ((reached = StepOut(logic, "Idle", in, out)) == "-")
                    ASSERT_TRUE(filler.GiveBack()) << "the step never ran";
                EXPECT_EQ(reached, "Run");
                EXPECT_TRUE(Assigned(out, "speed"));
                EXPECT_TRUE(Assigned(out, "range0"));
            }
            else
                EXPECT_EQ(Step(logic, "Idle", in), "Run");
            testkit::ExpectCloneNeedsRoom(filler, logic);
        }
        // The filler and both Conditions are gone at this point, so any difference would be memory
        // that a failed step or clone kept.
        EXPECT_EQ(LogicSpaceAllocated(), loaded);
        testkit::ExpectReleaseGivesBack(logic, before);
    }
}

// A state block whose own name does not parse as outputs is refused: its keys are not read and
// the rest of the file still loads.
TEST_F(LogicFuzzy, RegisterMachineStateIdsThatDoNotParseAreRefused)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    Root(root, "FRSM", "badid");
    // The second colon makes the name unreadable as outputs, as in the text cases above.
    VScriptSave::Block* bad = root.NewBlock("State", "Alert::speed");
    bad->NewKey("Priority")->AddInt(3);
    root.NewBlock("State", "Idle")->NewBlock("Transition", "Run");
    m_Capture.log.clear();
    FFSM_Logic* f = Build(root, "badid.veskvs");
    ASSERT_NE(f, nullptr);
    EXPECT_NE(m_Capture.log.find("Can't parse state Alert::speed"), std::string::npos) << m_Capture.log;
    // Every slot is looked at because a Priority of 3 read in spite of the refusal could have
    // landed on any state. Slots without a state are skipped.
    for (uint32_t id = 0; id < f->NumStateSlots(); ++id)
    {
        if (const BaseFSM::State* s = f->GetStateById(id))
        {
            EXPECT_EQ(s->m_Priority, 0u) << s->m_StateName;
        }
    }
    EXPECT_NE(f->FindState("Run"), nullptr);
}

// Blocks with an empty own name (the anonymous state, a transition into it) carry no outputs in
// their name and still load; their "Output" blocks count.
TEST_F(LogicFuzzy, RegisterMachineEmptyOwnNamesLoad)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    Root(root, "FRSM", "emptyid");
    VScriptSave::Block* idle = root.NewBlock("State", "Idle");
    // The empty target means that the machine stays in Idle, yet the step still passes through the
    // transition and collects outputs on the way.
    VScriptSave::Block* t = idle->NewBlock("Transition", "");
    t->NewKey("x")->AddString("is large");
    t->NewBlock("Output")->NewKey("speed")->AddString("large");
    root.NewBlock("State", "")->NewBlock("Output")->NewKey("other")->AddString("small");
    m_Capture.log.clear();
    FFSM_Logic* f = Build(root, "emptyid.veskvs");
    ASSERT_NE(f, nullptr) << m_Capture.log;
    EXPECT_EQ(m_Capture.log.find("Can't parse"), std::string::npos) << m_Capture.log;
    Conditions in(m_Conds.Get());
    in.SetFloat("x", VESK_INVALID, 1.0f);
    Conditions out(m_Conds.Get());
    EXPECT_EQ(StepOut(f, "Idle", in, out), "Idle");
    // speed comes from the transition's Output block, the peak of large at 0.9, and other from the
    // anonymous state's block, where small peaks at 0.
    EXPECT_NEAR(Float(out, "speed"), 0.9f, 1e-4);
    EXPECT_NEAR(Float(out, "other"), 0.0f, 1e-4);
}
