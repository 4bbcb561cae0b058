#include <gtest/gtest.h>

#include "TerrainWorld/NodeVirtualRagdollTiming.h"

using namespace Vesk;

namespace
{

VirtualRagdollAnimation Record(float start, float end, float speed, float loopStart, float loopEnd)
{
    VirtualRagdollAnimation a;
    a.StartTime = start;
    a.EndTime = end;
    a.Speed = speed;
    a.LoopStart = loopStart;
    a.LoopEnd = loopEnd;
    a.Flags = VirtualRagdollAnimation::F_SPEED;
    return a;
}

} // namespace

TEST(VirtualRagdollTiming, AnimationTimeRunsThenLoopsBetweenTheLoopTimes)
{
    struct Case
    {
        float elapsed;
        float time;
        float loopEnd = 4.0f;
    };
    // Speed 2 from 1 to 5 takes two seconds; then it loops from 3 to 4 (or 4.5: the loop counts
    // from the animation's end, not from the start of the clock).
    const Case cases[] = {{0.5f, 2.0f},  {1.5f, 4.0f},        {2.5f, 3.0f}, {2.75f, 3.5f},
                          {3.2f, 3.4f},  {2.75f, 3.0f, 4.5f}, {2.5f, 4.0f, 4.5f}};
    for (const Case& c : cases)
    {
        VirtualRagdollTiming clock;
        clock.Start(Record(1.0f, 5.0f, 2.0f, 3.0f, c.loopEnd));
        EXPECT_TRUE(clock.Looping);
        const VirtualRagdollTiming::Frame f = clock.Advance(c.elapsed, false);
        EXPECT_TRUE(f.Pose) << c.elapsed;
        EXPECT_NEAR(f.Time, c.time, 1e-4f) << c.elapsed;
        EXPECT_NEAR(clock.CurrentTime, c.time, 1e-4f) << c.elapsed;
    }
}

TEST(VirtualRagdollTiming, LoopNeedsAPositiveStartAndTheEndHoldsOnceBlended)
{
    VirtualRagdollTiming clock;
    clock.Start(Record(0.0f, 2.0f, 1.0f, 0.0f, 2.0f));
    EXPECT_FALSE(clock.Looping);
    EXPECT_FLOAT_EQ(clock.CurrentTime, 0.0f);
    EXPECT_FLOAT_EQ(clock.Advance(3.0f, false).Time, 2.0f);
    // Blend done (time 0 blends at once) and the animation at its end: nothing more to pose...
    const VirtualRagdollTiming::Frame idle = clock.Advance(0.5f, false);
    EXPECT_FALSE(idle.Pose);
    EXPECT_FLOAT_EQ(idle.Time, 2.0f);
    // ...unless forced.
    EXPECT_TRUE(clock.Advance(0.0f, true).Pose);

    // Loop end not above loop start: no loop either.
    VirtualRagdollTiming flat;
    flat.Start(Record(0.0f, 2.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_FALSE(flat.Looping);
}

TEST(VirtualRagdollTiming, WeightGrowsOverTheBlendTimeAndStopsAtOne)
{
    VirtualRagdollAnimation a = Record(0.0f, 4.0f, 1.0f, -1.0f, -1.0f);
    a.BlendTime = 2.0f;
    VirtualRagdollTiming clock;
    clock.Start(a);
    EXPECT_FLOAT_EQ(clock.Advance(0.5f, false).Weight, 0.25f);
    EXPECT_FLOAT_EQ(clock.Advance(1.0f, false).Weight, 0.75f);
    EXPECT_FLOAT_EQ(clock.Advance(1.0f, false).Weight, 1.0f);

    // No blend time: the animation pose at the first update.
    VirtualRagdollTiming at_once;
    at_once.Start(Record(0.0f, 4.0f, 1.0f, -1.0f, -1.0f));
    EXPECT_FLOAT_EQ(at_once.Advance(0.0f, true).Weight, 1.0f);

    // Still blending at the end of the animation: it keeps posing.
    VirtualRagdollTiming slow;
    a.BlendTime = 10.0f;
    slow.Start(a);
    EXPECT_TRUE(slow.Advance(5.0f, false).Pose);
    EXPECT_TRUE(slow.Advance(1.0f, false).Pose);
}

TEST(VirtualRagdollTiming, RecordFlagsDecideSpeedAndNotifyTime)
{
    VirtualRagdollAnimation a = Record(1.0f, 3.0f, 2.0f, -1.0f, -1.0f);
    a.Flags = 0;         // no speed given: the animation does not play
    a.NotifyTime = 0.5f; // ignored without its flag
    VirtualRagdollTiming clock;
    clock.Start(a);
    EXPECT_FLOAT_EQ(clock.Speed, -1.0f);
    EXPECT_FLOAT_EQ(clock.NotifyTime, -1.0f);
    const VirtualRagdollTiming::Frame f = clock.Advance(1.0f, true);
    EXPECT_FLOAT_EQ(f.Time, 1.0f);
    EXPECT_FALSE(f.Notify);

    // Notify after 1 s: sent on every update past it.
    a.Flags = VirtualRagdollAnimation::F_SPEED | VirtualRagdollAnimation::F_NOTIFY;
    a.NotifyTime = 1.0f;
    a.LoopStart = 1.5f;
    a.LoopEnd = 2.5f;
    VirtualRagdollTiming notify;
    notify.Start(a);
    EXPECT_FALSE(notify.Advance(1.0f, false).Notify); // exactly at it: not yet past
    EXPECT_TRUE(notify.Advance(0.1f, false).Notify);
    EXPECT_TRUE(notify.Advance(0.1f, false).Notify);
}

TEST(VirtualRagdollTiming, AStepPastTheBlendsEndStillGivesTheFullPose)
{
    // The animation is at its end after one second, the blend after two.
    VirtualRagdollAnimation a = Record(0.0f, 1.0f, 1.0f, -1.0f, -1.0f);
    a.BlendTime = 2.0f;
    VirtualRagdollTiming clock;
    clock.Start(a);
    const VirtualRagdollTiming::Frame half = clock.Advance(1.0f, false);
    EXPECT_TRUE(half.Pose);
    EXPECT_FLOAT_EQ(half.Weight, 0.5f);
    // One long step to past the blend's end: the last pose was half-way, so it poses once more.
    const VirtualRagdollTiming::Frame full = clock.Advance(1.5f, false);
    EXPECT_TRUE(full.Pose);
    EXPECT_FLOAT_EQ(full.Weight, 1.0f);
    EXPECT_FALSE(clock.Advance(0.5f, false).Pose);
}
