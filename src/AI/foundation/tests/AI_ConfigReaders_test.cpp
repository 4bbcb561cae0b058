// Configuration readers and the simple logic's loader over VScript trees built in memory.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "AI/foundation/AI_SimpleLogic.h"
#include "AI/foundation/AI_Utility.h"
#include "Core/Rand.h"
#include "Core/VScript.h"
#include "AI/tests/AIConfigTree.h"
#include "Core/VScriptSave.h"

namespace Vesk::kavrel::ai::utility
{
namespace
{

using test::LoadedTree;

TEST(AIConfigReaders, FlagsFloatsAndInts)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    // Keys of several value kinds share one block, so each reader below can also be pointed at a
    // key of the wrong kind.
    root.NewKey("Run")->AddBool(true);
    root.NewKey("Hide")->AddBool(false);
    root.NewKey("Speed")->AddFloat(2.5f);
    root.NewKey("Count")->AddInt(7);
    root.NewKey("IntSpeed")->AddInt(3);
    VScriptSave::Key* two = root.NewKey("Two");
    two->AddBool(true);
    two->AddBool(true);
    LoadedTree tree(root);
    const VScriptBlock* b = tree.block;

    uint32_t flags = 0;
    // The key was added as "Run", so this passes only if lookup ignores case. Of the four calls,
    // "run" sets 0x1 and the missing key takes its default and sets 0x2. "Hide" stays clear
    // because its stored false beats the default of true, and "Two" falls back to its default of
    // false. That leaves 0x3.
    ReadFlag(b, &flags, "run", 0x1, false);
    ReadFlag(b, &flags, "Absent", 0x2, true);
    ReadFlag(b, &flags, "Hide", 0x4, true);
    ReadFlag(b, &flags, "Two", 0x8, false); // two values: not a single-valued key
    EXPECT_EQ(flags, 0x3u);
    flags = 0x4;
    // This reader takes no default: a missing key must leave the bit as the caller had it, while a
    // stored false must clear it.
    ReadFlagIfPresent(b, &flags, "Absent", 0x4);
    EXPECT_EQ(flags, 0x4u);
    ReadFlagIfPresent(b, &flags, "Hide", 0x4);
    EXPECT_EQ(flags, 0u);

    // Starting from all ones shows that only the named bit changes: 0xFFFF without 0x100 is
    // 0xFEFF.
    uint16_t f16 = 0xFFFF;
    ReadFlag16(b, &f16, "Hide", 0x100, true);
    EXPECT_EQ(f16, 0xFEFF);
    uint8_t f8 = 0;
    ReadFlag8(b, &f8, "Run", 0x80, false);
    EXPECT_EQ(f8, 0x80);

    // A stored false goes into the second word and a missing key into neither, so a caller can
    // tell "off" from "not given". The 0x10 set beforehand must survive.
    uint32_t on = 0x10, off = 0;
    ReadFlagOnOff(b, &on, &off, "Hide", 0x1);
    ReadFlagOnOff(b, &on, &off, "Absent", 0x2);
    EXPECT_EQ(on, 0x10u);
    EXPECT_EQ(off, 0x1u);
    uint8_t on8 = 0, off8 = 0;
    ReadFlagOnOff8(b, &on8, &off8, "Run", 0x4);
    EXPECT_EQ(on8, 0x4);

    EXPECT_EQ(ReadFloat(b, "speed", 1.0f), 2.5f);
    EXPECT_EQ(ReadFloat(b, "IntSpeed", 1.0f), 1.0f); // an integer value is not a float
    EXPECT_EQ(ReadInt(b, "Count", 0), 7);
    // The float 2.5 is not truncated to 2; the default comes back instead.
    EXPECT_EQ(ReadInt(b, "Speed", -1), -1);
}

// The conversation-like machine of the edge cases.
void BuildLogic(VScriptSave::Block& root)
{
    // States are numbered in the order they appear, Idle 0 and Talk 1, and the Step calls in the
    // tests use those numbers.
    VScriptSave::Block* idle = root.NewBlock("State", "Idle");
    VScriptSave::Block* toTalk = idle->NewBlock("Transition", "Talk");
    toTalk->NewKey("Priority")->AddInt(2);
    toTalk->NewKey("Probability")->AddFloat(0.5f);
    toTalk->NewKey("Heard")->AddBool(true);
    // A rule starts from its transition's values and adds or overrides its own. This one keeps
    // priority 2, probability 0.5 and Heard true, and adds Seen false.
    VScriptSave::Block* rule1 = toTalk->NewBlock("Rule");
    rule1->NewKey("Seen")->AddBool(false);
    VScriptSave::Block* rule2 = toTalk->NewBlock("Rule");
    rule2->NewKey("Priority")->AddInt(5);
    rule2->NewKey("Heard")->AddBool(false); // true in the transition, false here: never fires
    idle->NewBlock("Transition", "Nowhere")->NewKey("Seen")->AddBool(true);
    VScriptSave::Block* talk = root.NewBlock("State", "Talk");
    VScriptSave::Block* back = talk->NewBlock("Transition", "Idle");
    back->NewKey("Done")->AddBool(true);
}

TEST(AISimpleLogicLoad, RulesTransitionsAndConditions)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    BuildLogic(root);
    LoadedTree tree(root);
    SimpleLogic logic(1);
    SimpleLogic::NameList states, conditions;
    ASSERT_TRUE(logic.Load(tree.block, &states, &conditions, true, true));
    ASSERT_EQ(states.Size(), 2u);
    EXPECT_STREQ(states[0].Get(), "Idle");
    // A condition's place in this list is its bit in the masks: Heard 0x1, Seen 0x2, Done 0x4.
    // Reordering the keys in BuildLogic would change every mask expected below.
    ASSERT_EQ(conditions.Size(), 3u);
    EXPECT_STREQ(conditions[0].Get(), "Heard");
    EXPECT_STREQ(conditions[1].Get(), "Seen");
    EXPECT_STREQ(conditions[2].Get(), "Done");
    // Two rules give two transitions (not the transition itself); the unknown target is skipped.
    ASSERT_EQ(logic.GetNumTransitions(), 3u);
    const SimpleLogic::Transition* t = logic.GetTransitions();
    EXPECT_EQ(t[0].Priority, 2);
    EXPECT_EQ(t[0].Probability, 0.5f);
    EXPECT_EQ(t[0].TrueConditions, 0x1);
    EXPECT_EQ(t[0].FalseConditions, 0x2);
    EXPECT_EQ(t[1].Priority, 5);
    EXPECT_EQ(t[1].TrueConditions, 0x1);
    // Heard is required both set and clear, so no input can satisfy this entry, whatever its
    // priority of 5.
    EXPECT_EQ(t[1].FalseConditions, 0x1);
    EXPECT_EQ(logic.Step(0, 0x1), 1);
    // With 0x3 Seen is set, which blocks the first entry, and the second can never match, so the
    // logic stays in state 0.
    EXPECT_EQ(logic.Step(0, 0x3), 0);
    EXPECT_EQ(logic.Step(1, 0x4), 0);
}

TEST(AISimpleLogicLoad, CallerListsWithoutAdding)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    BuildLogic(root);
    LoadedTree tree(root);
    SimpleLogic logic(2);
    SimpleLogic::NameList states, conditions;
    // The name put in beforehand takes bit 0, so Seen is 0x1 here where the previous test has it
    // at 0x2. The last argument of Load, false here, keeps the list from growing.
    conditions.PushBack("Seen");
    ASSERT_TRUE(logic.Load(tree.block, &states, &conditions, true, false));
    EXPECT_EQ(conditions.Size(), 1u);
    // "Heard" is not in the list: the rules load as if the key were absent.
    EXPECT_EQ(logic.GetTransitions()[0].TrueConditions, 0);
    EXPECT_EQ(logic.GetTransitions()[0].FalseConditions, 0x1);
    // Without caller lists the load still succeeds and both states are counted.
    SimpleLogic own(0);
    EXPECT_TRUE(own.Load(tree.block, nullptr, nullptr, false, false));
    EXPECT_EQ(own.GetNumStates(), 2u);
}

TEST(AISimpleLogicLoad, SeventeenthConditionIsRefusedAndDuplicateStatesRejected)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    VScriptSave::Block* a = root.NewBlock("State", "A");
    // The transition targets its own state, so one state is enough for it to be kept.
    VScriptSave::Block* t = a->NewBlock("Transition", "A");
    char name[16];
    for (int i = 0; i < 17; ++i)
    {
        std::snprintf(name, sizeof(name), "c%d", i);
        t->NewKey(name)->AddBool(true);
    }
    {
        LoadedTree tree(root);
        SimpleLogic logic(1);
        SimpleLogic::NameList conditions;
        ASSERT_TRUE(logic.Load(tree.block, nullptr, &conditions, true, true));
        EXPECT_EQ(conditions.Size(), 16u);
        // The masks have 16 bits, so c0 to c15 fill them to 0xFFFF. The key c16 is left out
        // without failing the load.
        EXPECT_EQ(logic.GetTransitions()[0].TrueConditions, 0xFFFF);
    }
    // The same tree loaded above, so the second state named "A" is the only reason for this load
    // to fail.
    root.NewBlock("State", "A");
    LoadedTree dup(root);
    SimpleLogic logic(1);
    EXPECT_FALSE(logic.Load(dup.block, nullptr, nullptr, true, true));
}

} // namespace
} // namespace Vesk::kavrel::ai::utility
