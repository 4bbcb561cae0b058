/*
 * Builds small transition tables and steps through them with condition bits. Build takes a state
 * count and an array of descriptors; Step then maps a state and the current bits to the next
 * state, and the caller carries the state between calls. Among transitions whose conditions pass,
 * the highest priority wins and weights divide the chance within it, which is why the random
 * generator is seeded where a sequence must repeat.
 */
#include "AI/foundation/AI_SimpleLogic.h"

#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Rand.h"

namespace Vesk::kavrel::ai::utility
{
namespace
{

using D = SimpleLogic::TransitionDscr;

TEST(AISimpleLogic, ConditionTests)
{
    SimpleLogic logic(2);
    // The third value holds bits that must be set and the fourth bits that must be clear: 0x0003
    // contains 0x0001 and lacks 0x0004, so state 0 moves to 1.
    const D dscr[] = {{0, 1, 0x0001, 0x0004, 0, 1.0f}, {1, 0, 0x0000, 0x0002, 0, 1.0f}};
    ASSERT_TRUE(logic.Build(2, 2, dscr));
    EXPECT_EQ(logic.Step(0, 0x0003), 1);
    EXPECT_EQ(logic.Step(1, 0x0003), 1); // false conditions 0x0002 fail: the state stays
    EXPECT_EQ(logic.Step(0, 0x0000), 0);
}

TEST(AISimpleLogic, HighestPriorityWinsAndWeightsShareTheChoice)
{
    SimpleLogic logic(1);
    // Priority 3 shuts out the transition to state 1. The other two weigh 1 and 3 out of 4, hence
    // the shares 0.25 and 0.75.
    const D dscr[] = {{0, 1, 0, 0, 1, 1.0f}, {0, 2, 0, 0, 3, 1.0f}, {0, 3, 0, 0, 3, 3.0f}};
    ASSERT_TRUE(logic.Build(4, 3, dscr));
    SeedRand(7);
    std::map<int32_t, int> counts;
    for (int i = 0; i < 4000; ++i)
        ++counts[logic.Step(0, 0)];
    EXPECT_EQ(counts[1], 0);
    EXPECT_NEAR(counts[2] / 4000.0, 0.25, 0.03);
    EXPECT_NEAR(counts[3] / 4000.0, 0.75, 0.03);
    // The same seed gives the same sequence.
    SeedRand(7);
    std::vector<int32_t> first, second;
    for (int i = 0; i < 20; ++i)
        first.push_back(logic.Step(0, 0));
    SeedRand(7);
    for (int i = 0; i < 20; ++i)
        second.push_back(logic.Step(0, 0));
    EXPECT_EQ(first, second);
}

TEST(AISimpleLogic, StatesWithoutPassingTransitionsStepToThemselves)
{
    SimpleLogic logic(0);
    const D dscr[] = {{1, 0, 0x8, 0, 0, 1.0f}};
    ASSERT_TRUE(logic.Build(3, 1, dscr));
    EXPECT_EQ(logic.Step(0, 0xFFFF), 0);
    EXPECT_EQ(logic.Step(1, 0), 1);
    EXPECT_EQ(logic.Step(1, 0x8), 0);
    EXPECT_EQ(logic.Step(2, 0x8), 2);
}

TEST(AISimpleLogic, MoreThanThirtyTwoCandidates)
{
    std::vector<D> dscr;
    // The forty candidates share one priority and only the last, i = 39, has weight. A choice that
    // looked at just the first 32 would miss its target, state 40.
    for (uint32_t i = 0; i < 40; ++i)
        dscr.push_back({0, i + 1, 0, 0, 2, i == 39 ? 1.0f : 0.0f});
    SimpleLogic logic(2);
    ASSERT_TRUE(logic.Build(41, uint32_t(dscr.size()), dscr.data()));
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(logic.Step(0, 0), 40);
}

TEST(AISimpleLogic, BuildRefusesBrokenTables)
{
    SimpleLogic logic(2);
    // With two states the valid indices are 0 and 1, so 2 is the first one out of range.
    for (uint32_t source : {2u, 5u})
    {
        const D outOfRange[] = {{source, 0, 0, 0, 0, 1.0f}};
        EXPECT_FALSE(logic.Build(2, 1, outOfRange)) << source;
        EXPECT_EQ(logic.GetNumStates(), 0);
    }
    // The counts are 16-bit.
    EXPECT_FALSE(logic.Allocate(0x10000, 1));
    EXPECT_FALSE(logic.Allocate(1, 0x10000));
    EXPECT_TRUE(logic.Allocate(0, 0));
    const D grouped[] = {{0, 1, 0, 0, 0, 1.0f}, {0, 0, 0, 0, 0, 1.0f}, {1, 0, 0, 0, 0, 1.0f}};
    ASSERT_TRUE(logic.Build(2, 3, grouped));
    EXPECT_EQ(logic.GetStates()[0].NumTransitions, 2);
    EXPECT_EQ(logic.GetStates()[1].NumTransitions, 1);
    // State 0 owns the first two entries, so the span of state 1 starts at offset 2 of the common
    // array.
    EXPECT_EQ(logic.GetStates()[1].Transitions, logic.GetTransitions() + 2);
    logic.Clear();
    EXPECT_EQ(logic.GetTransitions(), nullptr);
}

TEST(AISimpleLogic, NameLists)
{
    SimpleLogic::NameList names;
    EXPECT_EQ(SimpleLogic::FindOrAddName(&names, "a", false), -1);
    EXPECT_EQ(SimpleLogic::FindOrAddName(&names, "a", true), 0);
    EXPECT_EQ(SimpleLogic::FindOrAddName(&names, "b", true), 1);
    EXPECT_EQ(SimpleLogic::FindOrAddName(&names, "a", true), 0);
    EXPECT_EQ(SimpleLogic::FindOrAddName(&names, "A", false), -1);
}

} // namespace
} // namespace Vesk::kavrel::ai::utility
