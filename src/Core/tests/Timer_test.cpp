/*
 * Drives the global timer and separate Timer objects from a clock set by hand, so each elapsed
 * time is known in advance. The fixture installs the clock before each test; a test moves its
 * counter or milliseconds and then asks for the time. The global timer's state is shared by the
 * whole program, so the fixture ends a pause that a test left open. Only the last test runs on the
 * system's counter.
 */
#include "Core/Timer.h"
#include "Core/Log.h"
#include "Core/OutputDevice.h"
#include "Platform/os/Os.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/FatalTrap.h"

namespace Vesk
{
namespace
{

constexpr int64_t kSecond = 1000000000; // test counter ticks per second

struct TestClock : ::testing::Test
{
    TimerTestClock clock;
    void SetUp() override { SetTimerTestClock(&clock); }
    void TearDown() override
    {
        // The pause began on the test clock, so it is ended before that clock is taken away.
        if (GlobalTimer::IsPaused())
            GlobalTimer::Resume();
        // The timers hold the address of a member of this fixture, which is about to be destroyed.
        SetTimerTestClock(nullptr);
    }
};

using GlobalTimerTest = TestClock;
using TimerTest = TestClock;

TEST_F(GlobalTimerTest, PauseIsCutOutOfTheTimeLine)
{
    clock.counter = 5 * kSecond;
    GlobalTimer::Start();
    // Time counts from Start, not from the counter's zero.
    EXPECT_EQ(GlobalTimer::GetTime(), 0.0f);
    clock.counter += kSecond + kSecond / 2;
    EXPECT_FLOAT_EQ(GlobalTimer::GetTime(), 1.5f);

    GlobalTimer::Pause();
    EXPECT_TRUE(GlobalTimer::IsPaused());
    clock.counter += 60 * kSecond;
    EXPECT_FLOAT_EQ(GlobalTimer::GetTime(), 1.5f);
    EXPECT_FLOAT_EQ(GlobalTimer::GetTime(), 1.5f);
    GlobalTimer::Resume();
    EXPECT_FALSE(GlobalTimer::IsPaused());
    EXPECT_FLOAT_EQ(GlobalTimer::GetTime(), 1.5f);
    // 61.75 seconds have passed since Start, 60 of them paused, which leaves 1.75.
    clock.counter += kSecond / 4;
    EXPECT_FLOAT_EQ(GlobalTimer::GetTime(), 1.75f);
}

TEST_F(GlobalTimerTest, ResolutionIsTenThousandthsOverAnySessionLength)
{
    GlobalTimer::Start();
    struct Case
    {
        // One unit is 100,000 ticks and a part of a unit is dropped: 123,456 ticks give 1.
        int64_t ticks;
        int64_t units;
    } cases[] = {
        {123456, 1},                                                               // 0.000123 s: one unit
        {kSecond + 99999, 10000},                                                  // just under 1.0001 s
        {kSecond + 100000, 10001},                                                 // 1.0001 s
        {int64_t(30) * 86400 * kSecond + 700000, int64_t(30) * 86400 * 10000 + 7}, // a month
        {int64_t(2000) * 86400 * kSecond, int64_t(2000) * 86400 * 10000}, // elapsed * 100 passes 2^63
    };
    for (const Case& c : cases)
    {
        clock.counter = c.ticks;
        EXPECT_EQ(GlobalTimer::GetTimeUnits(), c.units) << c.ticks;
        EXPECT_EQ(GlobalTimer::GetTime(), float(double(c.units) / 10000.0));
    }
}

TEST_F(TimerTest, TickMeasuresFromSetFpsAndResumeAndIsZeroWhilePaused)
{
    Timer timer;
    EXPECT_EQ(timer.GetFPS(), 85.0f);
    // Until SetFPS is called the frame time is 1, not 1/85.
    EXPECT_EQ(timer.GetFrameTime(), 1.0f);
    clock.counter = 10 * kSecond;
    timer.SetFPS(50.0f);
    EXPECT_TRUE(timer.IsHighResolution());
    EXPECT_FLOAT_EQ(timer.GetFrameTime(), 0.02f);
    clock.counter += kSecond / 4;
    // SetFPS took the reading at 10 seconds, so even the first Tick has a start to measure from.
    EXPECT_FLOAT_EQ(timer.Tick(), 0.25f);
    clock.counter += kSecond / 10;
    EXPECT_FLOAT_EQ(timer.Tick(), 0.1f);

    timer.Pause();
    clock.counter += 5 * kSecond;
    EXPECT_EQ(timer.Tick(), 0.0f);
    // Resume takes a new reading; without it the next Tick would include the five paused seconds.
    timer.Resume();
    clock.counter += kSecond / 2;
    EXPECT_FLOAT_EQ(timer.Tick(), 0.5f);
}

class Lines : public OutputDevice
{
public:
    void Write(const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

TEST_F(TimerTest, MillisecondClockWarnsAndTakesTheAbsoluteDifference)
{
    Lines lines;
    OutputDevice* previous = GetLogOutputDevice();
    SetLogOutputDevice(&lines);
    Timer timer;
    // Has to come before SetFPS, which writes the warning about the clock.
    timer.UseMillisecondClockForTest();
    clock.milliseconds = 1000;
    timer.SetFPS(85.0f);
    SetLogOutputDevice(previous);
    EXPECT_FALSE(timer.IsHighResolution());
    ASSERT_FALSE(lines.lines.empty());
    EXPECT_EQ(lines.lines.back(), "WARNING: High resoulution timer not supported!");

    clock.milliseconds = 1250;
    EXPECT_FLOAT_EQ(timer.Tick(), 0.25f);
    clock.milliseconds = 1200; // lower than the last reading
    // 1200 - 1250 is -50 ms, and its absolute value gives 0.05 s.
    EXPECT_FLOAT_EQ(timer.Tick(), 0.05f);
}

TEST_F(TimerTest, RateOfZeroIsAnAssertion)
{
    Timer timer;
    // The frame time is the inverse of the rate, so zero has none.
    EXPECT_FATAL(timer.SetFPS(0.0f), "tFPS > 0.0f");
    EXPECT_FATAL(timer.SetFPS(-1.0f), "tFPS > 0.0f");
}

TEST(TimerSystemClock, GlobalTimeAdvancesWithTheRealCounter)
{
    GlobalTimer::Start();
    float before = GlobalTimer::GetTime();
    os::Sleep(3);
    EXPECT_GT(GlobalTimer::GetTime(), before);
}

} // namespace
} // namespace Vesk
