/*
 * Checks the AI profiler by feeding it made-up clock times and reading back its statistics. Each
 * Update closes a frame: it records the time since the previous one and turns what was added to
 * each counter into one sample. Adds must therefore come before the Update that is to count them.
 */
#include "AI/foundation/AI_Profiler.h"

#include <gtest/gtest.h>

namespace Vesk::kavrel::ai
{
namespace
{

TEST(AIProfiler, FrameWindowKeepsTheLastSixtyFourIntervals)
{
    ProfilerManager profiler;
    float now = 0.0f;
    for (int i = 1; i <= 65; ++i)
    {
        // The clock advances by i, so the i-th interval is exactly i.
        now += float(i);
        profiler.Update(now);
    }
    const ProfilerManager::SampleWindow frames = profiler.GetFrameStatistic();
    EXPECT_EQ(frames.filled, 64);
    // The 65th interval wraps round and replaces the 1 in slot 0, leaving 2 to 65 with a sum of
    // 2144.
    EXPECT_EQ(frames.position, 1);
    EXPECT_EQ(frames.samples[0], 65.0f);
    float expected = 0.0f;
    for (int i = 2; i <= 65; ++i)
        expected += float(i);
    EXPECT_FLOAT_EQ(frames.sum, expected);
    EXPECT_FLOAT_EQ(profiler.GetFrameInterval(), 65.0f);
}

TEST(AIProfiler, CountersTakeOneSamplePerFrame)
{
    ProfilerManager profiler;
    profiler.Update(1.0f); // no counters: the frame statistic still runs
    EXPECT_EQ(profiler.GetFrameStatistic().filled, 1);
    const uint32_t think = profiler.RegisterCounter("think");
    EXPECT_EQ(profiler.RegisterCounter("think"), think);
    profiler.Add(think, 2.0f);
    profiler.Add("think", 3.0f);
    profiler.Update(2.0f);
    ProfilerManager::CounterReport report = profiler.GetCounter("think");
    ASSERT_TRUE(report.found);
    EXPECT_EQ(report.last, 5.0f);
    EXPECT_EQ(report.peak, 5.0f);
    profiler.Update(3.0f); // nothing this frame
    report = profiler.GetCounter("think");
    EXPECT_EQ(report.last, 0.0f);
    EXPECT_EQ(report.peak, 5.0f);
    // Two samples, not three: the first Update ran before the counter was registered. The idle
    // frame counts as 0, so the mean is (5 + 0) / 2.
    EXPECT_EQ(report.filled, 2);
    EXPECT_FLOAT_EQ(report.mean, 2.5f);
    EXPECT_FALSE(profiler.GetCounter("missing").found);
    profiler.Add(profiler.NumCounters(), 1.0f); // no such counter: nothing happens
    ASSERT_NE(GetProfiler(), nullptr);
    UpdateProfiler();
}

} // namespace
} // namespace Vesk::kavrel::ai
