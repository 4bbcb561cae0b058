/*
 * Builds small CRSM logics in memory, writes each to a file, loads it and checks which output
 * registers a step writes, with what values and in what order. A step starts from a named state,
 * follows the transitions that pass and applies the changes of every link and state it enters to
 * the output conditions. Changes come from the text after ":" in a name and from Output blocks.
 * Most tests let input and output share the fixture's register cache; those that set
 * InternalOutputRegCache must look output names up in the logic's own cache.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "AI/logic/AI_Conditions.h"
#include "AI/logic/AI_CRSM_Logic.h"
#include "AI/logic/AI_Logic.h"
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
// Holds the one logic a test loads, so that its reference is dropped however the test ends, a
// failed ASSERT included.
class LogicRegisterMachine : public testkit::LogicTest
{
protected:
    LogicRegisterMachine() : LogicTest("crsm") {}
    void TearDown() override
    {
        // Still null when the test stopped before Build or the load gave nothing. The logic is
        // released before the base fixture takes down its own state.
        if (m_Logic != nullptr)
            m_Logic->Release();
        LogicTest::TearDown();
    }
    // Writes the tree to a file and loads it back, so the tests go through the real loader. The
    // result is null when the load fails or gives another class. The reference stays with m_Logic,
    // so callers must not release the pointer, and a test calls this once, as there is room for
    // one reference only.
    CRSM_Logic* Build(VScriptSave::Block& root, const char* file)
    {
        m_Logic = Get(Write(file, root));
        return dynamic_cast<CRSM_Logic*>(m_Logic);
    }

    ILogic* m_Logic = nullptr;
};
} // namespace

TEST_F(LogicRegisterMachine, WritesAlongThePathInOrder)
{
    // One step crosses two links here: S0 to S1 once "go" is true, then S1 to S2, which has no
    // guard. "mood" is written as walk, wary and run, and "speed" as 1 and then 2, so a wrong
    // order would show in the final values.
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    root.NewKey("ClassId")->AddString("CRSM");
    root.NewKey("Name")->AddString("writes");
    root.NewKey("InternalOutputRegCache")->AddBool(true);
    root.NewBlock("State", "S0:mood=calm");
    VScriptSave::Block* t1 = root.GetBlock(0)->NewBlock("Transition", "S1:mood=walk;speed=1");
    t1->NewKey("go")->AddBool(true);
    VScriptSave::Block* s1 = root.NewBlock("State", "S1:mood=wary;alert=true");
    VScriptSave::Block* out1 = s1->NewBlock("Output");
    out1->NewKey("count")->AddInt(2);
    s1->NewBlock("Transition", "S2:speed=2");
    VScriptSave::Block* s2 = root.NewBlock("State", "S2:mood=run");
    // The expression reads the output registers as they stand during the step: S1 has just set
    // count to 2, so double becomes 2 * 2 = 4, an int.
    s2->NewBlock("Output")->NewKey("double")->AddString("@count * 2");
    VScriptSave::Block* bad = root.NewBlock("State", "S3:x=1;"); // trailing ";": refused
    (void)bad;
    CRSM_Logic* logic = Build(root, "writes.veskvs");
    ASSERT_NE(logic, nullptr);
    ConditionsRegCache* outCache = logic->GetConditionsRegCash();
    ASSERT_NE(outCache, m_Conds.Get());

    Conditions in(m_Conds.Get());
    Conditions out(outCache);
    LogicInput input;
    // Looked up after the load, which registers the state under its bare name: the ":mood=calm"
    // part is not in the id's name.
    input.stateId = m_States->GetCache().Find("S0");
    input.pConditions = &in;
    input.pStateRegCache = m_States.Get();
    LogicOutput output;
    output.pOutputConditions = &out;
    // "go" is false: the step stays and writes nothing.
    in.SetBool("go", VESK_INVALID, false);
    ASSERT_TRUE(logic->Process(input, output, nullptr));
    EXPECT_STREQ(output.stateName, "S0");
    // S0 has a change of its own, mood=calm, so a zero here also shows that staying in a state
    // does not apply that state's changes.
    EXPECT_EQ(out.GetChangeFlags(), 0u);

    // The input still names S0 and points at the same conditions, so changing this one register is
    // enough to repeat the step with the guard open.
    in.SetBool("go", VESK_INVALID, true);
    ASSERT_TRUE(logic->Process(input, output, nullptr));
    EXPECT_STREQ(output.stateName, "S2");
    // T1, S1, T2, S2: the last write of each register stands.
    EXPECT_STREQ(out.GetString(outCache->GetStringCache().Find("mood")), "run");
    EXPECT_FLOAT_EQ(out.GetFloat(outCache->GetFloatCache().Find("speed")), 2.0f);
    EXPECT_TRUE(out.GetBool(outCache->GetBoolCache().Find("alert")));
    EXPECT_EQ(out.GetInt(outCache->GetIntCache().Find("count")), 2);
    EXPECT_EQ(out.GetInt(outCache->GetIntCache().Find("double")), 4);
    // The output names live in the private cache, not in the input's.
    EXPECT_EQ(m_Conds->GetStringCache().Find("mood"), VESK_INVALID);
}

TEST_F(LogicRegisterMachine, OutputSyntax)
{
    // A logic with a single state is enough, since the parser is called directly and no step is
    // taken.
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    root.NewKey("ClassId")->AddString("CRSM");
    root.NewBlock("State", "A");
    CRSM_Logic* logic = Build(root, "syntax.veskvs");
    ASSERT_NE(logic, nullptr);
    const std::string longName(300, 'n');
    struct Case
    {
        const char* text;
        bool ok;
        const char* name;
        // Expected number of changes of each kind. There is no column for ints because a number in
        // the text becomes a float: "a=1.5;b=7;c=True" gives two floats, and one string because
        // only lower-case "true" and "false" are bools.
        size_t bools, floats, strings;
    };
    const Case cases[] = {
        {"", true, "", 0, 0, 0},
        {"Idle", true, "Idle", 0, 0, 0},
        {"Idle:a=true", true, "Idle", 1, 0, 0},
        {"Idle:a=1.5;b=7;c=True", true, "Idle", 0, 2, 1},
        {":a=false", true, "", 1, 0, 0},
        {"Idle:a=1;", false, "", 0, 0, 0},
        {"Idle:", false, "", 0, 0, 0},
        {"Idle:true=1", false, "", 0, 0, 0},
        {"Idle Walk", false, "", 0, 0, 0},
        {"Idle:a=@b +", false, "", 0, 0, 0},
        {"Idle:a=@(b", false, "", 0, 0, 0},
        {"Idle : a = 2 ; b = x", true, "Idle", 0, 1, 1},
        {"Idle:a=10;b=0.9;c=1a", true, "Idle", 0, 2, 1}, // only digits and dots make a number
        {longName.c_str(), false, "", 0, 0, 0}, // a token past the tokenizer's 255 characters
    };
    // Drops what the load logged, so the search after the loop sees the parser's messages alone.
    m_Capture.log.clear();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        // Both are made anew for each case, so no count can carry over from the text before.
        std::string name;
        CRSM_Logic::OutputChanges changes;
        EXPECT_EQ(logic->ParseOutputText(c.text, name, changes), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(changes.m_BoolChanges.size(), c.bools);
        EXPECT_EQ(changes.m_FloatChanges.size(), c.floats);
        EXPECT_EQ(changes.m_StringChanges.size(), c.strings);
    }
    // The expression that does not compile is named by its own text, without the "@".
    EXPECT_NE(m_Capture.log.find("WARNING: Can't compile expression (b. "), std::string::npos) << m_Capture.log;
}

TEST_F(LogicRegisterMachine, PathEndsAtTheStartingState)
{
    // The any-state leads back into the starting state A, which gives A an entered-from record of
    // its own; neither A's changes nor those of the way into it belong to this step.
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    root.NewKey("ClassId")->AddString("CRSM");
    root.NewKey("Name")->AddString("path");
    root.NewBlock("State", "*")->NewBlock("Transition", "A:viaAny=true");
    root.NewBlock("State", "A:fromA=true")->NewBlock("Transition", "B:step=1");
    root.NewBlock("State", "B:inB=true");
    CRSM_Logic* logic = Build(root, "path.veskvs");
    ASSERT_NE(logic, nullptr);
    Conditions in(m_Conds.Get()), out(m_Conds.Get());
    EXPECT_EQ(Step(logic, "A", in, &out), "B");
    ConditionsRegCache& c = *m_Conds;
    // The assigned bits tell whether the step wrote a register at all, which is what matters here,
    // whatever value it holds.
    const BitSet<1>& bools = out.GetAssigned(Conditions::TYPE_BOOL);
    EXPECT_TRUE(bools.Test(c.GetBoolCache().Find("inB")));
    EXPECT_FALSE(bools.Test(c.GetBoolCache().Find("fromA")));
    EXPECT_FALSE(bools.Test(c.GetBoolCache().Find("viaAny")));
    EXPECT_FLOAT_EQ(out.GetFloat(c.GetFloatCache().Find("step")), 1.0f);
}

TEST_F(LogicRegisterMachine, OutputRegistersPastTheLimitAreRefusedOnLoad)
{
    // Fills the shared string list to its limit with s0, s1 and so on. The logic below asks for no
    // private cache, so its output names must fit in this same full list.
    for (int i = 0; i < int(MAX_REGISTERS); ++i)
        m_Conds->GetStringCache().GetReg(("s" + std::to_string(i)).c_str());
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    root.NewKey("ClassId")->AddString("CRSM");
    // "extra" and, in the block below, "more" would need new registers and are dropped, while "s0"
    // already has one, so its write is kept. The transition itself still works.
    VScriptSave::Block* t = root.NewBlock("State", "A")->NewBlock("Transition", "B:extra=abc;s0=first");
    t->NewBlock("Output")->NewKey("more")->AddString("text");
    CRSM_Logic* logic = Build(root, "limit.veskvs");
    ASSERT_NE(logic, nullptr);
    EXPECT_EQ(m_Conds->GetStringCache().Find("extra"), VESK_INVALID);
    const auto* transition = dynamic_cast<const CRSM_Logic::Transition*>(logic->GetTransition(0));
    ASSERT_NE(transition, nullptr);
    ASSERT_NE(transition->m_OutputChanges, nullptr);
    ASSERT_EQ(transition->m_OutputChanges->m_StringChanges.size(), 1u); // s0 alone
    Conditions in(m_Conds.Get()), out(m_Conds.Get());
    // Cleared after the load, so the last check shows that the step does not repeat the limit
    // message.
    m_Capture.log.clear();
    EXPECT_EQ(Step(logic, "A", in, &out), "B");
    // s0 was the first name registered, so its index is 0.
    EXPECT_STREQ(out.GetString(0), "first");
    EXPECT_EQ(m_Capture.log.find("past the register limit"), std::string::npos) << m_Capture.log;
}

TEST_F(LogicRegisterMachine, ExpressionOutputCopiesATextThatMoves)
{
    // The copy's register lies past the registers the output holds inside itself, so writing it
    // moves the text it copies.
    RegCache& names = m_Conds->GetStringCache();
    // The order of registration fixes the indexes: src is 0 and copy is 3. The two pads only push
    // copy further out, and without them the text might not move.
    for (const char* n : {"src", "pad1", "pad2", "copy"})
        names.GetReg(n);
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    root.NewKey("ClassId")->AddString("CRSM");
    VScriptSave::Block* out = root.NewBlock("State", "A")->NewBlock("Transition", "B")->NewBlock("Output");
    out->NewKey("src")->AddString("a text longer than a string keeps inside");
    // Reads the text that this same block wrote to src earlier in the step.
    out->NewKey("copy")->AddString("@src");
    CRSM_Logic* logic = Build(root, "copy.veskvs");
    ASSERT_NE(logic, nullptr);
    Conditions in(m_Conds.Get()), outputs(m_Conds.Get());
    EXPECT_EQ(Step(logic, "A", in, &outputs), "B");
    EXPECT_STREQ(outputs.GetString(names.Find("copy")), "a text longer than a string keeps inside");
}

TEST_F(LogicRegisterMachine, OutputBlocksFollowTheNameAndRewritesOnlyAssign)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    root.NewKey("ClassId")->AddString("CRSM");
    root.NewKey("InternalOutputRegCache")->AddBool(true);
    // Three writes of v compete: 1 from the name, 2 from the first block and 3 from the second.
    // The value left at the end tells which was applied last.
    VScriptSave::Block* t = root.NewBlock("State", "A")->NewBlock("Transition", "B:v=1;word=True");
    VScriptSave::Block* first = t->NewBlock("Output");
    // Added as a float to meet the v=1 of the name in one register, as numbers in a name are
    // floats. An int would go to a separate int register.
    first->NewKey("v")->AddFloat(2.0f);
    first->NewKey("n")->AddInt(5);
    t->NewBlock("output")->NewKey("v")->AddFloat(3.0f); // read after the first, whatever its case
    first->NewKey("broken")->AddString("@(n"); // does not compile: the key alone is skipped
    m_Capture.log.clear();
    CRSM_Logic* logic = Build(root, "blocks.veskvs");
    ASSERT_NE(logic, nullptr);
    EXPECT_NE(m_Capture.log.find("WARNING: Can't compile expression (n. "), std::string::npos) << m_Capture.log;
    ConditionsRegCache* outCache = logic->GetConditionsRegCash();
    Conditions in(m_Conds.Get()), out(outCache);
    ASSERT_EQ(Step(logic, "A", in, &out), "B");
    const uint32_t v = outCache->GetFloatCache().Find("v"), n = outCache->GetIntCache().Find("n");
    EXPECT_FLOAT_EQ(out.GetFloat(v), 3.0f);
    EXPECT_EQ(out.GetInt(n), 5);
    EXPECT_STREQ(out.GetString(outCache->GetStringCache().Find("word")), "True"); // not a bool
    EXPECT_EQ(outCache->GetBoolCache().Find("word"), VESK_INVALID);
    EXPECT_EQ(outCache->GetIntCache().Find("broken"), VESK_INVALID);
    EXPECT_EQ(outCache->GetStringCache().Find("broken"), VESK_INVALID);

    // The same step again writes the same values: assigned, not changed (v alone changes, as the
    // step writes it three times).
    out.ResetChanges();
    // v starts at 3 and goes through 1 and 2 back to 3, so it counts as changed although it ends
    // where it began. n is 5 over 5 and word is "True" over "True", so neither raises a change
    // flag.
    ASSERT_EQ(Step(logic, "A", in, &out), "B");
    EXPECT_EQ(out.GetChangeFlags(), uint32_t(Conditions::CHANGE_FLOAT));
    EXPECT_TRUE(out.GetAssigned(Conditions::TYPE_INT).Test(n));
    EXPECT_FALSE(out.GetChanges(Conditions::TYPE_INT).Test(n));
}

// An expression output writes the register of its value's kind: an int beside a float register of
// the same name, a comparison as a bool.
TEST_F(LogicRegisterMachine, ExpressionOutputsWriteTheKindOfTheirValue)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    root.NewKey("ClassId")->AddString("CRSM");
    root.NewKey("InternalOutputRegCache")->AddBool(true);
    VScriptSave::Block* first = root.NewBlock("State", "A")->NewBlock("Transition", "B")->NewBlock("Output");
    first->NewKey("n")->AddInt(3);
    first->NewKey("v")->AddFloat(1.5f);
    // The state's block is applied after that of the transition leading into it, so n is already 3
    // when these expressions run.
    VScriptSave::Block* second = root.NewBlock("State", "B")->NewBlock("Output");
    second->NewKey("v")->AddString("@n");
    second->NewKey("big")->AddString("@n > 2");
    second->NewKey("small")->AddString("@n < 2");
    CRSM_Logic* logic = Build(root, "kinds.veskvs");
    ASSERT_NE(logic, nullptr);
    ConditionsRegCache* outCache = logic->GetConditionsRegCash();
    Conditions in(m_Conds.Get()), out(outCache);
    ASSERT_EQ(Step(logic, "A", in, &out), "B");
    // "@n" gives the int 3, which goes to an int register named v. The float v keeps its 1.5, so a
    // name alone does not identify a register: its kind is needed too.
    EXPECT_EQ(out.GetInt(outCache->GetIntCache().Find("v")), 3);
    EXPECT_FLOAT_EQ(out.GetFloat(outCache->GetFloatCache().Find("v")), 1.5f);
    const uint32_t big = outCache->GetBoolCache().Find("big"), small = outCache->GetBoolCache().Find("small");
    ASSERT_NE(big, VESK_INVALID);
    ASSERT_NE(small, VESK_INVALID);
    EXPECT_TRUE(out.GetBool(big));
    EXPECT_FALSE(out.GetBool(small));
    // A false value alone would not prove that the write took place, so the assigned bit is
    // checked as well.
    EXPECT_TRUE(out.GetAssigned(Conditions::TYPE_BOOL).Test(small));
}
