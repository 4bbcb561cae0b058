// The two clocks: GlobalTimer, the program-wide time in seconds since the root server started,
// which can be frozen (the frozen span is cut out of the time line), and Timer, the time
// between two frames.
#pragma once

#include <cstdint>

namespace Vesk
{

// Process-wide clock. Its fields change on the main thread only (start, pause, resume) and are
// read by any thread; every field is atomic.
class GlobalTimer
{
public:
    static void Start();
    // Seconds since Start, with a resolution of 1/10,000 s; constant while paused.
    static float GetTime();
    static void Pause();
    static void Resume();
    static bool IsPaused();

    // The same time in whole 1/10,000 s units, exact over any session length.
    static int64_t GetTimeUnits();
};

class Timer
{
public:
    Timer() = default;

    // Records the target rate (asserted above 0), selects the clock and takes the first reading.
    void SetFPS(float tFPS);
    // Seconds since the previous reading; 0 while paused.
    float Tick();
    void Pause();
    void Resume();

    bool IsPaused() const { return m_Paused != 0; }
    bool IsHighResolution() const { return m_HighResolution != 0; }
    float GetFPS() const { return m_FrameRate; }
    float GetFrameTime() const { return m_FrameTime; }

    // Tests select the millisecond clock as if no high-resolution counter existed.
    void UseMillisecondClockForTest() { m_ForceMilliseconds = true; }

private:
    static uint32_t ReadMilliseconds();

    int64_t m_Last = 0;
    int64_t m_Frequency = 1000;
    int64_t m_Current = 0;
    int64_t m_PausedAt = 0;
    int32_t m_Paused = 0;
    int32_t m_HighResolution = 0;
    uint32_t m_LastMs = 0;
    uint32_t m_CurrentMs = 0;
    uint32_t m_PausedAtMs = 0;
    float m_FrameRate = 85.0f;
    float m_FrameTime = 1.0f;
    bool m_ForceMilliseconds = false;
};

// A stand-in clock for tests: while set, the counter and the millisecond clock read these values.
// Null restores the system clocks.
struct TimerTestClock
{
    int64_t counter = 0;
    int64_t frequency = 1000000000;
    uint32_t milliseconds = 0;
};
void SetTimerTestClock(const TimerTestClock* clock);

} // namespace Vesk
