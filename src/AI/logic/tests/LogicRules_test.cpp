// Rule machines read from logic images: what each kind of key becomes, how "@" and "$" values
// reach an expression, and the probabilistic machine's independent draws.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "AI/logic/AI_CFSM_Logic.h"
#include "AI/logic/AI_CRSM_Logic.h"
#include "AI/logic/AI_Conditions.h"
#include "AI/logic/AI_Logic.h"
#include "AI/logic/AI_PFSM_Logic.h"
#include "Core/Log.h"
#include "Core/OutputDevice.h"
#include "Core/Rand.h"
#include "Core/RootServer.h"
#include "Core/VScriptSave.h"
#include "AI/tests/LogicTestSupport.h"
#include "Script/ScriptManager.h"

using namespace Vesk;
using namespace Vesk::kavrel::ai;
using namespace Vesk::kavrel::ai::logic;
namespace fs = std::filesystem;

namespace
{
// Fixture for rule machines: a test builds a machine as blocks in memory, Load writes them to a
// file and reads that file back, and the test then looks at the stored rules or steps the machine.
// Register names are looked up through m_Conds, the same cache the Conditions of each step are
// made from.
class LogicRules : public testkit::LogicTest
{
protected:
    LogicRules() : LogicTest("rules") {}

    // A root block of the class; the file is written when the logic is loaded.
    static void Root(VScriptSave::Block& root, const char* classId, const char* name)
    {
        root.NewKey("ClassId")->AddString(classId);
        root.NewKey("Name")->AddString(name);
        // The probabilistic tests below still get their draws with this key false, so it does not
        // switch off a transition's Probability.
        root.NewKey("UseRandom")->AddBool(false);
    }
    // For a file that a test saves itself and does not load directly, such as the writer machine
    // that another machine reads through "$".
    std::string Path(const char* file) const { return (m_Dir / file).string(); }
    // Writes first, then loads, so the root must be complete before the call: keys added
    // afterwards do not reach the machine. Tests check the result for null before using it and
    // release it at their end.
    ILogic* Load(VScriptSave::Block& root, const char* file) { return Get(Write(file, root)); }
};

// Gives null for a null logic, for one that is no BaseFSM, for an index past the last transition
// and for a transition of another type, so one null check in the test covers all four. The index
// follows the order in which the transitions were added to the file.
const CFSM_Logic::Transition* TransitionOf(ILogic* logic, uint32_t i)
{
    auto* fsm = dynamic_cast<BaseFSM*>(logic);
    return fsm != nullptr && i < fsm->NumTransitions()
               ? dynamic_cast<const CFSM_Logic::Transition*>(fsm->GetTransition(i))
               : nullptr;
}
} // namespace

TEST_F(LogicRules, KeysBecomeRegisterTests)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    Root(root, "CFSM", "keys");
    // Names the nested blocks that are read as rules: with "When" set here, the "When" and "!When"
    // blocks below count and the "Rule" block does not.
    root.NewKey("RuleBlock")->AddString("When");
    VScriptSave::Block* idle = root.NewBlock("State", "Idle");
    VScriptSave::Block* t = idle->NewBlock("Transition", "Alarm");
    t->NewKey("Priority")->AddInt(2);
    t->NewKey("priority")->AddInt(5); // another case: a register
    // A bare integer is an equality test on an integer register. Where a comparison is written
    // out, the number decides the cache: ">" with the integer 3 tests an integer register, ">"
    // with 1.5 a float one, and a comparison held in a single text, as in "== 2", a float one even
    // without a fraction.
    t->NewKey("alert")->AddInt(3);
    t->NewKey("health")->AddString("== 2");
    VScriptSave::Key* ammo = t->NewKey("ammo");
    ammo->AddString(">");
    ammo->AddInt(3);
    VScriptSave::Key* range = t->NewKey("range");
    range->AddString(">");
    range->AddFloat(1.5f);
    VScriptSave::Key* odd = t->NewKey("odd");
    odd->AddString("=");
    odd->AddInt(3);
    t->NewKey("temp")->AddString("> -1");
    // The leading "!" turns the text into an inequality and is not part of the stored value, so
    // the rule ends up holding "somebody".
    t->NewKey("who")->AddString("!nobody");
    t->NewKey("who")->AddString("!somebody"); // replaces the text of the same test
    t->NewKey("speed")->AddInt(1);
    t->NewKey("speed")->AddInt(2); // replaces the value of the same comparison
    // Bool keys do not replace each other as the integers above do: true sets the register's bit
    // in the true mask and false sets it in the false mask. Both must then hold at once, so Alarm
    // can never pass, and Rest wins in spite of Alarm's priority of 2.
    t->NewKey("flag")->AddBool(true);
    t->NewKey("flag")->AddBool(false);
    t->NewKey("long")->AddString(("> " + std::string(90, '7')).c_str());
    // Both spellings are read as the callback, unlike "Priority" and "priority". Two strings are a
    // table and a function. The second key wins, with a warning that names it.
    t->NewKey("callback")->AddString("First");
    VScriptSave::Key* second = t->NewKey("Callback");
    second->AddString("Game");
    second->AddString("Second");
    t->NewBlock("!When")->NewKey("noise")->AddBool(true);
    t->NewBlock("When")->NewKey("tired")->AddBool(true);
    t->NewBlock("Rule")->NewKey("ignored")->AddBool(true); // no longer the rule block's name
    idle->NewBlock("Transition", "Rest");
    ILogic* logic = Load(root, "keys.veskvs");
    ASSERT_NE(logic, nullptr);

    const CFSM_Logic::Transition* alarm = TransitionOf(logic, 0);
    ASSERT_NE(alarm, nullptr);
    EXPECT_EQ(alarm->m_Priority, 2u);
    ASSERT_NE(alarm->m_MainRule, nullptr);
    const Rule& r = *alarm->m_MainRule;
    ConditionsRegCache& c = *m_Conds;
    // The whole value is compared, so a stray bit fails too: the main rule must not take over
    // RULE_NEGATED from the "!When" block it holds.
    EXPECT_EQ(r.m_Flags, uint32_t(Rule::RULE_BOOLS | Rule::RULE_FLOATS | Rule::RULE_INTS |
                                  Rule::RULE_STRINGS | Rule::RULE_CALLBACK));
    using Ints = std::vector<std::pair<uint32_t, int32_t>>;
    // Lists register and value pairs in stored order, so the checks cover the order of the keys as
    // well. The two speed keys must show up as one pair with the value 2.
    auto ints = [&](uint32_t cmp)
    {
        Ints out;
        for (const auto& p : r.m_IntValues[cmp])
            out.push_back({p.reg, p.value});
        return out;
    };
    EXPECT_EQ(ints(Rule::CMP_EQUAL), (Ints{{c.GetIntCache().Find("priority"), 5},
                                           {c.GetIntCache().Find("alert"), 3},
                                           {c.GetIntCache().Find("speed"), 2}}));
    EXPECT_EQ(ints(Rule::CMP_GREATER), (Ints{{c.GetIntCache().Find("ammo"), 3}}));
    // Find looks a name up without adding it, so VESK_INVALID shows that reading the file made no
    // such register. "Priority" was used up as the transition's own priority.
    EXPECT_EQ(c.GetIntCache().Find("Priority"), VESK_INVALID);
    EXPECT_EQ(c.GetIntCache().Find("odd"), VESK_INVALID); // "=" is no comparison
    ASSERT_EQ(r.m_FloatValues[Rule::CMP_EQUAL].size(), 1u);
    EXPECT_EQ(r.m_FloatValues[Rule::CMP_EQUAL][0].reg, c.GetFloatCache().Find("health"));
    EXPECT_FLOAT_EQ(r.m_FloatValues[Rule::CMP_EQUAL][0].value, 2.0f);
    ASSERT_EQ(r.m_FloatValues[Rule::CMP_GREATER].size(), 1u);
    EXPECT_EQ(r.m_FloatValues[Rule::CMP_GREATER][0].reg, c.GetFloatCache().Find("range"));
    // A sign or a number past the comparison buffer is a string equality with the whole text.
    ASSERT_EQ(r.m_StringEqual.size(), 2u);
    EXPECT_EQ(r.m_StringEqual[0].reg, c.GetStringCache().Find("temp"));
    EXPECT_EQ(r.m_StringEqual[0].value, "> -1");
    EXPECT_EQ(r.m_StringEqual[1].reg, c.GetStringCache().Find("long"));
    ASSERT_EQ(r.m_StringNotEqual.size(), 1u);
    EXPECT_EQ(r.m_StringNotEqual[0].value, "somebody");
    const uint32_t flag = c.GetBoolCache().Find("flag");
    EXPECT_TRUE(r.m_TrueMask.Test(flag));
    EXPECT_TRUE(r.m_FalseMask.Test(flag));
    EXPECT_EQ(r.m_CallbackTable, "Game");
    EXPECT_EQ(r.m_CallbackFunction, "Second");
    EXPECT_NE(m_Capture.log.find("has a second callback <Game.Second>"), std::string::npos) << m_Capture.log;
    // Plain rule blocks first, negated ones after, whatever their order in the file; the main
    // rule holds them too.
    ASSERT_EQ(alarm->m_Rules.size(), 2u);
    EXPECT_EQ(alarm->m_Rules[0]->m_Flags, uint32_t(Rule::RULE_BOOLS));
    EXPECT_TRUE(alarm->m_Rules[0]->m_TrueMask.Test(c.GetBoolCache().Find("tired")));
    EXPECT_EQ(alarm->m_Rules[1]->m_Flags, uint32_t(Rule::RULE_BOOLS | Rule::RULE_NEGATED));
    EXPECT_EQ(r.m_SubRules.size(), 2u);
    EXPECT_EQ(c.GetBoolCache().Find("ignored"), VESK_INVALID);

    // No keys and no rule blocks: no rule at all, and nothing stops the transition.
    const CFSM_Logic::Transition* rest = TransitionOf(logic, 1);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest->m_MainRule, nullptr);
    EXPECT_TRUE(rest->m_Rules.empty());
    Conditions conds(m_Conds.Get());
    EXPECT_EQ(Step(logic, "Idle", conds), "Rest"); // the flag can never be both
    logic->Release();
}

// A transition tested on boolean registers alone, beside one with a rule of another kind and one
// with no rule: each passes as its rule says, and none but the open one without registers.
TEST_F(LogicRules, BooleanRulesPassOnTheirRegistersAlone)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    Root(root, "CFSM", "bools");
    VScriptSave::Block* idle = root.NewBlock("State", "Idle");
    VScriptSave::Block* alarm = idle->NewBlock("Transition", "Alarm");
    alarm->NewKey("seen")->AddBool(true);
    alarm->NewKey("asleep")->AddBool(false);
    // Alarm and Hide can hold together, as with seen true, asleep false and range 9, so the
    // priorities have to decide: 2 beats 1, and Rest without a priority loses to both.
    alarm->NewKey("Priority")->AddInt(2);
    VScriptSave::Block* hide = idle->NewBlock("Transition", "Hide");
    hide->NewKey("seen")->AddBool(true);
    hide->NewKey("range")->AddString("> 5");
    hide->NewKey("Priority")->AddInt(1);
    idle->NewBlock("Transition", "Rest");
    ILogic* logic = Load(root, "bools.veskvs");
    ASSERT_NE(logic, nullptr);
    // The names get their registers while the machine is read, so these lookups must come after
    // Load.
    const RegCache& b = m_Conds->GetBoolCache();
    const uint32_t range = m_Conds->GetFloatCache().Find("range");
    struct Case
    {
        bool seen, asleep;
        float range;
        const char* next;
    };
    // Seen and asleep with range 9 fails Alarm on asleep, but 9 > 5 lets Hide pass; with range 1
    // Hide fails as well and only Rest is left. Without seen both rules fail, whatever the range.
    const Case cases[] = {
        {true, false, 1.0f, "Alarm"}, {true, true, 9.0f, "Hide"}, {true, true, 1.0f, "Rest"},
        {false, false, 9.0f, "Rest"}, {true, false, 9.0f, "Alarm"},
    };
    for (const Case& c : cases)
    {
        // Fresh conditions for each case, so no register value carries over from the case before.
        Conditions conds(m_Conds.Get());
        conds.SetBool(b.Find("seen"), c.seen);
        conds.SetBool(b.Find("asleep"), c.asleep);
        conds.SetFloat(range, c.range);
        EXPECT_EQ(Step(logic, "Idle", conds), c.next) << c.seen << c.asleep << c.range;
    }
    LogicOutput output;
    // Process is called directly here, without conditions. Its result is asserted first because
    // stateName is only worth reading after a step that succeeded.
    ASSERT_TRUE(logic->Process(Input("Idle", nullptr), output, nullptr));
    EXPECT_STREQ(output.stateName, "Rest");
    logic->Release();
}

TEST_F(LogicRules, TestsOnRegistersPastTheLimitAreDropped)
{
    // Both caches must be full before the load, since registers are handed out while the rules are
    // read. The string cache is left alone, so "mood" still gets its register.
    for (int i = 0; i < int(MAX_REGISTERS); ++i)
    {
        const std::string n = "r" + std::to_string(i);
        m_Conds->GetFloatCache().GetReg(n.c_str());
        m_Conds->GetBoolCache().GetReg(n.c_str());
    }
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    Root(root, "CFSM", "full");
    VScriptSave::Block* t = root.NewBlock("State", "Idle")->NewBlock("Transition", "Go");
    t->NewKey("hp")->AddString("> 0.5"); // no float register left: not a string test either
    t->NewKey("alert")->AddBool(true);   // no bool register left
    t->NewKey("mood")->AddString("calm");
    ILogic* logic = Load(root, "full.veskvs");
    ASSERT_NE(logic, nullptr);
    const CFSM_Logic::Transition* go = TransitionOf(logic, 0);
    ASSERT_NE(go, nullptr);
    ASSERT_NE(go->m_MainRule, nullptr);
    // A dropped test leaves no flag behind: the rule does not fail for want of hp or alert, it
    // simply tests mood alone.
    EXPECT_EQ(go->m_MainRule->m_Flags, uint32_t(Rule::RULE_STRINGS));
    ASSERT_EQ(go->m_MainRule->m_StringEqual.size(), 1u);
    EXPECT_EQ(go->m_MainRule->m_StringEqual[0].value, "calm");
    EXPECT_EQ(m_Conds->GetStringCache().Find("hp"), VESK_INVALID);
    logic->Release();
}

TEST_F(LogicRules, ScriptAndLogicTextsKeepTheirOwnBuffers)
{
    // Texts longer than a string keeps inside itself, so that a reused buffer shows.
    ScriptManager scripts;
    // The "@" names are functions of the global table AI, as the warning about AI.Nothing shows.
    // "AI or {}" keeps a table that already exists.
    scripts.RunString("AI = AI or {}\n"
                      "function AI.First(obj, conds) return 'the first text of this test, long' end\n"
                      "function AI.Second(obj, conds) return 'the second text of the same test' end\n"
                      "function AI.Nothing(obj, conds) end\n",
                      false);
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    Root(root, "CFSM", "texts");
    VScriptSave::Block* idle = root.NewBlock("State", "Idle");
    // A function that gives nothing is a bool false, which fails the rule.
    VScriptSave::Block* nothing = idle->NewBlock("Transition", "Nothing");
    nothing->NewKey("condition")->AddString("@'Nothing'");
    nothing->NewKey("Priority")->AddInt(3);
    VScriptSave::Block* same = idle->NewBlock("Transition", "Same");
    // If both calls returned their text in one buffer, the second would overwrite the first and
    // the comparison would see equal texts: Same would win with priority 2. With separate buffers
    // Same fails and Differ, at 1, is chosen.
    same->NewKey("condition")->AddString("@'First' == @'Second'");
    same->NewKey("Priority")->AddInt(2);
    VScriptSave::Block* differ = idle->NewBlock("Transition", "Differ");
    differ->NewKey("condition")->AddString("@'First' != @'Second'");
    differ->NewKey("Priority")->AddInt(1);
    ILogic* logic = Load(root, "texts.veskvs");
    ASSERT_NE(logic, nullptr);
    Conditions conds(m_Conds.Get());
    // Cleared after the load, so what is found below was written by the step itself: the functions
    // are called when the rule is tested.
    m_Capture.log.clear();
    EXPECT_EQ(Step(logic, "Idle", conds), "Differ");
    // A function without a result must count as a plain false and not as a failed expression, so
    // only its own warning may appear.
    EXPECT_EQ(m_Capture.log.find("Can't evaluate"), std::string::npos) << m_Capture.log;
    EXPECT_NE(m_Capture.log.find("Function <AI.Nothing> gave no usable value"), std::string::npos)
        << m_Capture.log;
    logic->Release();
}

TEST_F(LogicRules, DollarReadsTheOutputsOfAMachineWithItsOwnOutputNames)
{
    // The writer keeps its output names apart from its input names.
    VScriptSave::Block writer{VScriptSave::Block::Root{}};
    Root(writer, "CRSM", "writer");
    writer.NewKey("InternalOutputRegCache")->AddBool(true);
    // The text after the colon sets an output: a step from Idle goes to Busy with level = high,
    // and the Output block below adds count = 3. The reader's High condition asks for all three.
    VScriptSave::Block* go = writer.NewBlock("State", "Idle")->NewBlock("Transition", "Busy:level=high");
    go->NewBlock("Output")->NewKey("count")->AddInt(3);
    // The writer is only saved. The reader names it in its "$" values, so the file has to exist
    // before the reader is loaded and stepped.
    ASSERT_TRUE(writer.Save(Path("writer.veskvs").c_str()));
    // The bracketed name alone reads the state the writer moves to; with ".level" or ".count"
    // after it, that output is read instead.
    const std::string w = "[" + DataName("writer.veskvs") + "]";

    VScriptSave::Block root{VScriptSave::Block::Root{}};
    Root(root, "CFSM", "reader");
    VScriptSave::Block* idle = root.NewBlock("State", "Idle");
    struct Case
    {
        const char* target;
        std::string condition;
        int priority;
    };
    // Highest priority first: each wrong reading would win over the right ones below it.
    const Case cases[] = {
        {"Low", "$ '" + w + ".level' == 'low'", 6},
        {"Missing", "$ '" + w + ".nothing'", 5},
        {"Idle2", "$ '" + w + "' == 'Idle'", 4},
        {"High", "$ '" + w + ".level' == 'high' && $ '" + w + ".count' == 3 && $ '" + w + "' == 'Busy'", 3},
    };
    for (const Case& c : cases)
    {
        VScriptSave::Block* t = idle->NewBlock("Transition", c.target);
        t->NewKey("condition")->AddString(c.condition.c_str());
        t->NewKey("Priority")->AddInt(c.priority);
    }
    idle->NewBlock("Transition", "Fallback"); // priority 0: loses to any rule that holds
    ILogic* logic = Load(root, "reader.veskvs");
    ASSERT_NE(logic, nullptr);
    Conditions conds(m_Conds.Get());
    m_Capture.log.clear();
    // Low (6) would win on a wrong level, Missing (5) if an unknown output counted as true, Idle2
    // (4) if the writer's start state were read instead of Busy. All three must fail for High (3)
    // to be reached, and Fallback would show that High failed too.
    EXPECT_EQ(Step(logic, "Idle", conds), "High");
    EXPECT_EQ(m_Capture.log.find("another cache"), std::string::npos) << m_Capture.log;
    // The next state alone can't tell a condition that is false from one that could not be
    // evaluated, so the log has to show that the wrong readings really were tested.
    EXPECT_EQ(m_Capture.log.find("Can't evaluate"), std::string::npos) << m_Capture.log;
    logic->Release();
}

TEST_F(LogicRules, ProbabilitiesOutsideTheWheelAreIndependent)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    Root(root, "PFSM", "independent");
    // The wheel has to be switched off by key; a PFSM file without the key has it on, as the clone
    // test below shows.
    root.NewKey("UseWheel")->AddBool(false);
    VScriptSave::Block* a = root.NewBlock("State", "A");
    a->NewBlock("Transition", "Never")->NewKey("Probability")->AddFloat(0.0f);
    a->NewBlock("Transition", "Always"); // 1.0 unless the draw is exactly 1.0
    VScriptSave::Block* b = root.NewBlock("State", "B");
    b->NewBlock("Transition", "Half")->NewKey("Probability")->AddFloat(0.5f);
    ILogic* logic = Load(root, "independent.veskvs");
    ASSERT_NE(logic, nullptr);
    auto* pfsm = dynamic_cast<Prob_FSM_Logic*>(logic);
    ASSERT_NE(pfsm, nullptr);
    EXPECT_EQ(pfsm->GetProbFlags() & Prob_FSM_Logic::UseWheel, 0u);
    Conditions conds(m_Conds.Get());
    // A fixed seed makes the counts the same on each run. States A and B take their draws in turn
    // from this one sequence.
    SeedRand(777);
    int always = 0, half = 0;
    const int draws = 4000;
    for (int i = 0; i < draws; ++i)
    {
        // Step is given the start state by name each time, so a draw does not depend on where the
        // last one led. The comparison adds 1 or 0 to the count.
        always += Step(logic, "A", conds) == "Always";
        half += Step(logic, "B", conds) == "Half";
    }
    EXPECT_GE(always, draws - 2);
    // For 4000 draws at 0.5 the standard deviation of the share is about 0.008, so 0.04 leaves
    // room for five of them.
    EXPECT_NEAR(half / double(draws), 0.5, 0.04);
    logic->Release();
}

TEST_F(LogicRules, ProbabilisticClonesKeepTheWheelAndTheProbabilities)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    Root(root, "PFSM", "wheel_clone");
    VScriptSave::Block* a = root.NewBlock("State", "A");
    a->NewBlock("Transition", "B")->NewKey("Probability")->AddFloat(0.25f);
    a->NewBlock("Transition", "C")->NewKey("Probability")->AddFloat(0.0f);
    ILogic* logic = Load(root, "wheel_clone.veskvs");
    ASSERT_NE(logic, nullptr);
    // Cloned without other caches, so the registers and states of the original serve the clone too
    // and conditions made from m_Conds fit it.
    ILogic* made = logic->Clone(nullptr);
    auto* clone = dynamic_cast<Prob_FSM_Logic*>(made);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetProbFlags(), uint32_t(Prob_FSM_Logic::UseWheel));
    ASSERT_EQ(clone->NumTransitions(), 2u);
    // The static cast relies on the checks above: the clone is a Prob_FSM_Logic and has both
    // transitions, in the order B, C.
    EXPECT_FLOAT_EQ(static_cast<const Prob_FSM_Logic::Transition*>(clone->GetTransition(0))->m_Probability,
                    0.25f);
    EXPECT_FLOAT_EQ(static_cast<const Prob_FSM_Logic::Transition*>(clone->GetTransition(1))->m_Probability,
                    0.0f);
    // A quarter of the wheel moves to B, C never, the rest stays.
    Conditions conds(m_Conds.Get());
    SeedRand(99);
    int b = 0, c = 0;
    for (int i = 0; i < 2000; ++i)
    {
        // Steps the clone, not the original, so the counts show that the copied wheel and
        // probabilities are really used.
        const std::string next = Step(made, "A", conds);
        b += next == "B";
        c += next == "C";
    }
    // The standard deviation at 0.25 over 2000 draws is about 0.01, so the margin is four of them.
    // C's count has no margin, since a share of 0 must never be hit.
    EXPECT_NEAR(b / 2000.0, 0.25, 0.04);
    EXPECT_EQ(c, 0);
    made->Release();
    logic->Release();
}
