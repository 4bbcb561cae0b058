/*
 * Checks two flag containers that pack 32 flags into a word: a set of 128 flags and an array sized
 * at run time. Flag i sits in word i / 32 at bit i % 32, and the tests compare the raw words with
 * what Test answers. Whole-set comparisons follow, then the limits, where EXPECT_FATAL names the
 * condition that must fail.
 */
#include "Core/BitArray.h"
#include "Core/BitSet.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "tests/support/FatalTrap.h"

namespace Vesk
{
namespace
{

using Flags = BitSet<1>;

Flags Of(std::initializer_list<uint32_t> indices)
{
    Flags set;
    for (uint32_t i : indices)
        set.Set(i, true);
    return set;
}

TEST(BitSet, FlagsMapToWordsAndBits)
{
    Flags set;
    EXPECT_TRUE(set.IsEmpty());
    set.Set(127, true);
    set.Set(0, true);
    set.Set(33, true);
    // Flag 33 is 32 + 1, so it is bit 1 of word 1 and gives 2. Flag 127 is 3 * 32 + 31, the top
    // bit of word 3.
    EXPECT_EQ(set.GetWords()[0], 1u);
    EXPECT_EQ(set.GetWords()[1], 2u);
    EXPECT_EQ(set.GetWords()[2], 0u);
    EXPECT_EQ(set.GetWords()[3], 0x80000000u);
    EXPECT_TRUE(set.Test(127));
    EXPECT_FALSE(set.Test(126));

    Flags all;
    for (uint32_t i = 0; i < 128; ++i)
        all.Set(i, true);
    // Clearing one flag in a full set shows that its 31 neighbours in the word survive.
    all.Set(5, false);
    for (uint32_t i = 0; i < 128; ++i)
        EXPECT_EQ(all.Test(i), i != 5) << i;

    Flags copy(all);
    EXPECT_FALSE(copy.Test(5));
    // The copy has its own words: clearing it leaves the source as it was.
    copy.Clear();
    EXPECT_TRUE(copy.IsEmpty());
    EXPECT_TRUE(all.Test(6));
}

TEST(BitSet, ConstructionFromWords)
{
    const uint32_t words[4] = {1u, 0u, 0u, 0x80000000u};
    Flags set(words, 4);
    for (uint32_t i = 0; i < 128; ++i)
        EXPECT_EQ(set.Test(i), i == 0 || i == 127) << i;
    EXPECT_FATAL(Flags(words, 128), "n < 32 * BASE_BITSET_SIZE");
}

TEST(BitSet, WholeSetTests)
{
    const Flags empty;
    const Flags some = Of({1, 40, 100});
    // The empty set is included in any set, itself too, and shares no flag with any.
    EXPECT_TRUE(empty.Includes(empty));
    EXPECT_TRUE(some.Includes(empty));
    EXPECT_TRUE(empty.Excludes(some));
    EXPECT_TRUE(some.Excludes(empty));
    EXPECT_FALSE(empty.Intersects(some));
    EXPECT_FALSE(some.Intersects(empty));

    EXPECT_TRUE(Of({1, 2, 3}).Includes(Of({1, 2})));
    EXPECT_FALSE(Of({1}).Includes(Of({1, 2})));
    EXPECT_FALSE(Of({1, 2, 3}).Includes(Of({1, 2, 99})));
    EXPECT_FALSE(Of({40}).Excludes(Of({40})));
    EXPECT_TRUE(Of({41}).Excludes(Of({40})));
    // The first words, with flags 3 and 0, do not overlap. The shared flag 127 in the last word
    // alone decides, so the comparison may not stop early.
    EXPECT_FALSE(Of({3, 127}).Excludes(Of({0, 127})));
    EXPECT_TRUE(Of({3, 127}).Intersects(Of({0, 127})));
    EXPECT_FALSE(Of({3, 126}).Intersects(Of({0, 127})));

    const Flags both = Of({1, 40, 70, 127}) & Of({40, 71, 127});
    for (uint32_t i = 0; i < 128; ++i)
        EXPECT_EQ(both.Test(i), i == 40 || i == 127) << i;
}

TEST(BitSet, BoundsAreReported)
{
    Flags set;
    EXPECT_FATAL(set.Set(128, true), "index < BASE_BITSET_SIZE * 32");
    // Converted to unsigned, -1 is the largest index, so the upper bound catches it too.
    EXPECT_FATAL(set.Test(uint32_t(-1)), "index < BASE_BITSET_SIZE * 32");
    set.Resize(127);
    // A registry of 128 names does not fit: the size bound is one below the flag count.
    EXPECT_FATAL(set.Resize(128), "size < BASE_BITSET_SIZE * 32");
    EXPECT_TRUE(set.IsEmpty());
}

TEST(BitArray, HoldsItsWordsAndReleasesThem)
{
    BitArray none; // destroyed without any release
    EXPECT_EQ(none.GetWords(), nullptr);

    BitArray bits;
    // 40 flags take two words. Flag 39 is 32 + 7, so it shows up as 0x80 in the second.
    bits.Resize(40);
    ASSERT_NE(bits.GetWords(), nullptr);
    bits.Set(39, true);
    bits.Set(0, true);
    bits.Set(0, false);
    EXPECT_EQ(bits.GetWords()[0], 0u);
    EXPECT_EQ(bits.GetWords()[1], 0x80u);
    EXPECT_TRUE(bits.Test(39));
    EXPECT_FATAL(bits.Set(40, true), "index < m_NumBits");
    EXPECT_FATAL(bits.Test(40), "index < m_NumBits");
    // Size zero gives the words back, and the pointer is null again as in a new array.
    bits.Resize(0);
    EXPECT_EQ(bits.GetWords(), nullptr);
    EXPECT_EQ(bits.GetNumBits(), 0u);
}

} // namespace
} // namespace Vesk
