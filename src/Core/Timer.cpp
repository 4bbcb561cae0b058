/*
 * Measures time in two ways from shared clock readers. The global clock derives its time from a
 * start reading; pausing holds the current reading still, and resuming moves the start forward.
 * Each frame timer keeps its own last reading and returns the distance to the next one. A test
 * clock, where set, replaces the system sources for both.
 */
#include "Core/Timer.h"

#include <atomic>
#include <cstdlib>

#include "Core/Log.h"
#include "Platform/os/Os.h"

namespace Vesk
{

namespace
{

std::atomic<int64_t> g_Start{0};
// Nonzero from the outset and kept at 1 or more by Start, so GetTimeUnits can divide by it even
// before Start has run.
std::atomic<int64_t> g_TicksPerHundredth{10000000};
std::atomic<bool> g_Paused{false};
std::atomic<int64_t> g_PausedAt{0};

std::atomic<const TimerTestClock*> g_TestClock{nullptr};

int64_t ReadCounter()
{
    if (const TimerTestClock* clock = g_TestClock.load())
        return clock->counter;
    int64_t count = 0;
    os::QueryPerformanceCounter(&count);
    return count;
}

bool ReadFrequency(int64_t* frequency)
{
    if (const TimerTestClock* clock = g_TestClock.load())
    {
        *frequency = clock->frequency;
        return clock->frequency > 0;
    }
    return os::QueryPerformanceFrequency(frequency) && *frequency > 0;
}

} // namespace

void SetTimerTestClock(const TimerTestClock* clock)
{
    // Only the pointer is kept, so the clock object must stay alive until another one or null is
    // set.
    g_TestClock = clock;
}

void GlobalTimer::Start()
{
    int64_t frequency = 0;
    if (!ReadFrequency(&frequency))
        frequency = 1000;
    int64_t perHundredth = frequency / 100;
    g_TicksPerHundredth = perHundredth > 0 ? perHundredth : 1;
    g_Paused = false;
    g_Start = ReadCounter();
}

int64_t GlobalTimer::GetTimeUnits()
{
    int64_t reading = g_Paused.load() ? g_PausedAt.load() : ReadCounter();
    int64_t elapsed = reading - g_Start.load();
    int64_t perHundredth = g_TicksPerHundredth.load();
    // elapsed * 100 / perHundredth without overflow for any session length.
    int64_t whole = elapsed / perHundredth;
    int64_t rest = elapsed % perHundredth;
    // With 100000 ticks per hundredth, 12345678 elapsed ticks give whole 123 and rest 45678, so
    // 12300 + 45 = 12345 units, or 1.2345 s.
    return whole * 100 + (rest * 100) / perHundredth;
}

float GlobalTimer::GetTime()
{
    // Converted from the exact 64-bit count in double, so no resolution is lost before the one
    // rounding to float.
    return float(double(GetTimeUnits()) / 10000.0);
}

void GlobalTimer::Pause()
{
    g_PausedAt = ReadCounter();
    // Set after the reading is stored, so a thread that sees the clock paused also finds a frozen
    // reading.
    g_Paused = true;
}

void GlobalTimer::Resume()
{
    if (!g_Paused.load())
        return;
    // A start of 100, paused at 500 and resumed at 800, becomes 400: 800 - 400 gives the same 400
    // ticks as 500 - 100.
    g_Start = g_Start.load() + (ReadCounter() - g_PausedAt.load());
    g_Paused = false;
}

bool GlobalTimer::IsPaused()
{
    return g_Paused.load();
}

// ---------------------------------------------------------------------------------------------

uint32_t Timer::ReadMilliseconds()
{
    if (const TimerTestClock* clock = g_TestClock.load())
        return clock->milliseconds;
    return os::timeGetTime();
}

void Timer::SetFPS(float tFPS)
{
    VESK_ASSERT(tFPS > 0.0f);
    m_FrameRate = tFPS;
    m_FrameTime = 1.0f / tFPS;
    m_HighResolution = 1;
    if (m_ForceMilliseconds || !ReadFrequency(&m_Frequency))
    {
        m_HighResolution = 0;
        LogWarning("WARNING: High resoulution timer not supported!");
    }
    if (m_HighResolution)
        m_Last = ReadCounter();
    else
        m_LastMs = ReadMilliseconds();
}

float Timer::Tick()
{
    if (m_Paused)
        return 0.0f;
    if (m_HighResolution)
    {
        m_Current = ReadCounter();
        float dt = float(double(m_Current - m_Last) / double(m_Frequency));
        m_Last = m_Current;
        return dt;
    }
    uint32_t reading = ReadMilliseconds();
    uint32_t difference = reading >= m_LastMs ? reading - m_LastMs : m_LastMs - reading;
    m_LastMs = m_CurrentMs = reading;
    return float(difference) * 0.001f;
}

void Timer::Pause()
{
    if (m_HighResolution)
        m_PausedAt = ReadCounter();
    else
        m_PausedAtMs = ReadMilliseconds();
    m_Paused = 1;
}

void Timer::Resume()
{
    m_Paused = 0;
    // A fresh last reading keeps the paused span out of the next Tick.
    if (m_HighResolution)
        m_Last = ReadCounter();
    else
        m_LastMs = ReadMilliseconds();
}

} // namespace Vesk
