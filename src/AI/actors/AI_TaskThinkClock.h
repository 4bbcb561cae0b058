// The time the actors' running tasks and their schedules' think take in the actors' step (the
// current task's Update and the logic's choice of the next task), summed over every actor while
// the clock is on. It is off unless a caller switches it on: the step then reads no clock. The
// AI frame benchmark reads it for the tasks' share of the frame.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace Vesk::kavrel::ai::taskthinkclock
{

inline std::atomic<bool> g_On{false};
inline std::atomic<int64_t> g_Nanoseconds{0};

inline void SwitchOn(bool on)
{
    g_On.store(on, std::memory_order_relaxed);
}
inline bool IsOn()
{
    return g_On.load(std::memory_order_relaxed);
}
// The sum since the last reset, seconds.
inline double Seconds()
{
    return double(g_Nanoseconds.load(std::memory_order_relaxed)) * 1e-9;
}
inline void Reset()
{
    g_Nanoseconds.store(0, std::memory_order_relaxed);
}

// Adds the time from its making to its end to the sum when the clock was on at its making.
class Span
{
public:
    Span() : m_On(IsOn())
    {
        if (m_On)
            m_Start = std::chrono::steady_clock::now();
    }
    ~Span()
    {
        if (m_On)
            g_Nanoseconds.fetch_add(
                std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - m_Start).count(),
                std::memory_order_relaxed);
    }
    Span(const Span&) = delete;
    Span& operator=(const Span&) = delete;

private:
    bool m_On;
    std::chrono::steady_clock::time_point m_Start{};
};

} // namespace Vesk::kavrel::ai::taskthinkclock
