/*
 * Checks that the generator behind Rand keeps its state per thread, starts from seed 1 and repeats
 * its values after SeedRand, and that RandSequence produces the same values from a state of its
 * own.
 */
#include "Core/Rand.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace Vesk
{
namespace
{

std::vector<int32_t> Draw(int n)
{
    std::vector<int32_t> values;
    for (int i = 0; i < n; ++i)
        values.push_back(Rand());
    return values;
}

TEST(Rand, EveryThreadStartsFromSeedOneAndSeedingRestarts)
{
    const std::vector<int32_t> first = {41, 18467, 6334, 26500, 19169};
    std::vector<int32_t> fresh;
    std::thread t([&]() { fresh = Draw(5); }); // a new thread, whatever this one drew
    t.join();
    EXPECT_EQ(fresh, first);

    SeedRand(1);
    // Moves this thread's generator on by three; if threads shared one state, t2 would begin with
    // 26500 instead of 41.
    Draw(3);
    std::vector<int32_t> other;
    std::thread t2([&]() { other = Draw(5); });
    t2.join();
    EXPECT_EQ(other, first);

    SeedRand(1);
    EXPECT_EQ(Draw(5), first);
    SeedRand(12345);
    std::vector<int32_t> seeded = Draw(1000);
    SeedRand(12345);
    EXPECT_EQ(Draw(1000), seeded);
    for (int32_t v : seeded)
        EXPECT_TRUE(v >= 0 && v <= VESK_RAND_MAX);
}

// A sequence of its own gives Rand's results from its seed and leaves the thread's own draws alone.
TEST(Rand, ASequenceOfItsOwnFollowsRandWithoutTouchingTheThreadsState)
{
    SeedRand(1);
    RandSequence sequence;
    std::vector<int32_t> own;
    for (int i = 0; i < 5; ++i)
        own.push_back(sequence.Next());
    EXPECT_EQ(own, (std::vector<int32_t>{41, 18467, 6334, 26500, 19169}));
    // The five draws above came from the sequence, so this is still the first value after seed 1.
    EXPECT_EQ(Rand(), 41) << "the thread's generator did not move";
    SeedRand(777);
    const std::vector<int32_t> seeded = Draw(50);
    sequence.Seed(777);
    for (int32_t v : seeded)
        EXPECT_EQ(sequence.Next(), v);
}

} // namespace
} // namespace Vesk
