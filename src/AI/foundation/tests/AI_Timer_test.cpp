/*
 * Checks timers against a clock that the tests set by hand through SetAITime. A running timer
 * reads as the clock minus its start time; a loaded one is connected, which means that its start
 * time waits for the new clock. SyncConnectedTimers ends that state for the whole connected set
 * and keeps the elapsed time that was saved. The clock and the connected set are shared by the
 * tests, so the fixture restores both, and a test that loads first resets the set.
 */
#include "AI/foundation/AI_Timer.h"

#include <gtest/gtest.h>

#include "AI/tests/AI_MemoryStreams.h"
#include "support/FatalTrap.h"

namespace Vesk::kavrel::ai::utility
{
namespace
{

using test::MemoryLoad;
using test::MemorySave;

struct TimerFixture : ::testing::Test
{
    void SetUp() override { SetAITime(10.0f); }
    void TearDown() override
    {
        // Timers left in the static set would be carried over into the next test.
        if (Timer::HasConnectedTimers())
            Timer::SyncConnectedTimers();
        SetAITime(0.0f);
    }
};

TEST_F(TimerFixture, StartStopAndElapsedTime)
{
    Timer timer;
    EXPECT_FALSE(timer.IsActive());
    // A start time of -1 goes with a timer that is not running.
    EXPECT_EQ(timer.GetStartTime(), -1.0f);
    // Starting with 2 seconds already elapsed puts the start at 10 - 2 = 8, so the timer reads 3
    // when the clock reaches 11.
    timer.Start(2.0f);
    EXPECT_TRUE(timer.IsActive());
    SetAITime(11.0f);
    EXPECT_FLOAT_EQ(timer.GetTime(), 3.0f);
    EXPECT_TRUE(timer.IsLater(2.5f));
    EXPECT_TRUE(timer.IsEarlier(3.5f));
    timer.Stop();
    EXPECT_FALSE(timer.IsActive());
    EXPECT_FATAL(timer.GetTime(), "IsActive()");
}

TEST_F(TimerFixture, InactiveTimerSavesTwoBytes)
{
    Timer timer;
    MemorySave save;
    ASSERT_TRUE(timer.Save(&save));
    EXPECT_EQ(save.bytes, (std::vector<uint8_t>{0, 't'}));
}

TEST_F(TimerFixture, LoadedTimersAreResynchronisedToTheNewClock)
{
    Timer saved;
    saved.Start(2.5f);
    MemorySave save;
    ASSERT_TRUE(saved.Save(&save));
    // Two records are written back to back because two timers are loaded from the same stream
    // below.
    ASSERT_TRUE(saved.Save(&save));
    test::WriteSaveSeed(test::READER_TIMER, save.bytes);

    Timer::ResetConnectedTimers();
    Timer loaded;
    MemoryLoad load(save.bytes);
    ASSERT_TRUE(loaded.Load(&load));
    EXPECT_TRUE(loaded.IsConnected());
    // Stop is fatal between Load and the sync, so loaded timers have to be synchronised before
    // they are controlled again.
    EXPECT_FATAL(loaded.Stop(), "(m_State & F_CONNECTED) == FALSE");
    {
        // A copy of a connected timer is connected too and outlives its source.
        Timer* source = new Timer();
        ASSERT_TRUE(source->Load(&load));
        Timer copy(*source);
        delete source;
        EXPECT_TRUE(copy.IsConnected());
        // The two are loaded and copy; the deleted source has left the set.
        EXPECT_EQ(Timer::NumConnectedTimers(), 2u);
        SetAITime(100.0f);
        Timer::SyncConnectedTimers();
        EXPECT_FALSE(copy.IsConnected());
        EXPECT_FLOAT_EQ(copy.GetTime(), 2.5f);
    }
    EXPECT_FALSE(Timer::HasConnectedTimers());
    // The saved 2.5 seconds are taken off the new clock: 100 - 2.5 = 97.5.
    EXPECT_FLOAT_EQ(loaded.GetStartTime(), 97.5f);
    EXPECT_FLOAT_EQ(loaded.GetTime(), 2.5f);
}

TEST_F(TimerFixture, DerivedTimersCheckTheirMarks)
{
    LimitedTimer limited;
    limited.SetLimit(4.0f);
    MemorySave save;
    ASSERT_TRUE(limited.Save(&save));
    // The mark of the derived class is the last byte written, which lets the test below swap it
    // for the mark of a plain timer and see the load refused.
    EXPECT_EQ(save.bytes.back(), 'l');
    test::WriteSaveSeed(test::READER_LIMITED_TIMER, save.bytes);
    Timer::ResetConnectedTimers();
    {
        LimitedTimer back;
        MemoryLoad load(save.bytes);
        ASSERT_TRUE(back.Load(&load));
        EXPECT_EQ(back.GetLimit(), 4.0f);
    }
    std::vector<uint8_t> wrongMark = save.bytes;
    wrongMark.back() = 't';
    LimitedTimer wrong;
    MemoryLoad load(wrongMark);
    EXPECT_FALSE(wrong.Load(&load));

    ParamTimer param(1.0f);
    param.SetParam(0.25f);
    MemorySave paramSave;
    ASSERT_TRUE(param.Save(&paramSave));
    test::WriteSaveSeed(test::READER_PARAM_TIMER, paramSave.bytes);
    ParamTimer paramBack;
    MemoryLoad paramLoad(paramSave.bytes);
    ASSERT_TRUE(paramBack.Load(&paramLoad));
    EXPECT_EQ(paramBack.GetParam(), 0.25f);
}

TEST_F(TimerFixture, BidirectTimerKeepsItsKindAndPlayBackThroughASave)
{
    BidirectTimer timer;
    EXPECT_NE(timer.GetState() & Timer::F_BIDIRECT, 0u);
    timer.Start();
    EXPECT_NE(timer.GetState() & Timer::F_BIDIRECT, 0u);
    SetAITime(14.0f); // value 4
    timer.SetPlayBack(true);
    EXPECT_FLOAT_EQ(timer.GetValue(), 4.0f);
    // Play-back turns the direction at the current value, so the reading does not jump: 4 at time
    // 14, then 3 one second later.
    SetAITime(15.0f); // counting back: 3
    EXPECT_FLOAT_EQ(timer.GetValue(), 3.0f);

    MemorySave save;
    ASSERT_TRUE(timer.Save(&save));
    test::WriteSaveSeed(test::READER_BIDIRECT_TIMER, save.bytes);
    Timer::ResetConnectedTimers();
    BidirectTimer loaded;
    MemoryLoad load(save.bytes);
    ASSERT_TRUE(loaded.Load(&load));
    // The clock jumps from 15 to 50 before the sync, yet the value stays at the saved 3 and counts
    // down from there.
    SetAITime(50.0f);
    Timer::SyncConnectedTimers();
    EXPECT_TRUE(loaded.IsPlayBack());
    EXPECT_NE(loaded.GetState() & Timer::F_BIDIRECT, 0u);
    EXPECT_FLOAT_EQ(loaded.GetValue(), 3.0f);
    SetAITime(51.0f);
    EXPECT_FLOAT_EQ(loaded.GetValue(), 2.0f);

    loaded.SetPaused(true);
    SetAITime(60.0f);
    EXPECT_FLOAT_EQ(loaded.GetValue(), 2.0f);
    // Resumed, it goes on from the frozen value in the direction it had.
    loaded.SetPaused(false);
    EXPECT_FLOAT_EQ(loaded.GetValue(), 2.0f);
    SetAITime(60.5f);
    EXPECT_FLOAT_EQ(loaded.GetValue(), 1.5f);
    // The direction changes at value 1.5. The pause from 60.5 to 70 adds nothing, and one second
    // forward then gives 2.5.
    loaded.SetPlayBack(false);
    loaded.SetPaused(true);
    SetAITime(70.0f);
    loaded.SetPaused(false);
    SetAITime(71.0f);
    EXPECT_FLOAT_EQ(loaded.GetValue(), 2.5f);
    loaded.Stop();
    // Stopping ends the run but not the kind: the bidirectional flag has to survive it.
    EXPECT_NE(loaded.GetState() & Timer::F_BIDIRECT, 0u);
}

TEST_F(TimerFixture, ConnectedSetGrowsPastTheArena)
{
    Timer saved;
    saved.Start(1.0f);
    MemorySave save;
    ASSERT_TRUE(saved.Save(&save));
    Timer::ResetConnectedTimers();
    // The vector gets its full size up front, so no timer moves in memory while it is connected.
    std::vector<Timer> timers(2000);
    for (Timer& timer : timers)
    {
        MemoryLoad load(save.bytes);
        ASSERT_TRUE(timer.Load(&load));
    }
    EXPECT_EQ(Timer::NumConnectedTimers(), 2000u);
    SetAITime(20.0f);
    Timer::SyncConnectedTimers();
    // One second had elapsed when the timer was saved, so a clock of 20 gives a start of 19 for
    // each of them.
    for (const Timer& timer : timers)
        EXPECT_FLOAT_EQ(timer.GetStartTime(), 19.0f);
}

} // namespace
} // namespace Vesk::kavrel::ai::utility
