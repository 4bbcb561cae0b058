// Timers on the AI clock. A timer keeps its start time, so it needs no update. A loaded active
// timer holds its saved elapsed time and is "connected" (kept in one process-wide set) until the
// manager, once the loaded game's AI clock is known, turns the elapsed times back into start
// times (SyncConnectedTimers).
#pragma once

#include <atomic>
#include <cstdint>

#include "Core/Log.h"
#include "Core/Types.h"

namespace Vesk
{
class ISave;
class ILoad;
} // namespace Vesk

namespace Vesk::kavrel::ai
{

// The AI clock: the level's time in seconds, and the time step of the current asynchronous
// pass. The manager sets them on the AI thread at the start of each pass; every timer measures
// against the AI time, on the AI thread, the main thread and the service thread's jobs alike.
// Timers read the clock on every start and every age, so the reads are inline; the values are
// atomic, as the service thread reads them while the AI thread sets them (nothing else is
// published through them, so relaxed order is enough).
inline std::atomic<float> g_AITime{0.0f};
inline std::atomic<float> g_AITimeStep{0.0f};

inline float GetAITime()
{
    return g_AITime.load(std::memory_order_relaxed);
}
inline void SetAITime(float seconds)
{
    g_AITime.store(seconds, std::memory_order_relaxed);
}
inline float GetAITimeStep()
{
    return g_AITimeStep.load(std::memory_order_relaxed);
}
inline void SetAITimeStep(float seconds)
{
    g_AITimeStep.store(seconds, std::memory_order_relaxed);
}

} // namespace Vesk::kavrel::ai

namespace Vesk::kavrel::ai::utility
{

class Timer
{
public:
    enum : uint32_t
    {
        F_ACTIVE = 1,
        F_PLAYBACK = 2,
        F_PAUSED = 4,
        F_CONNECTED = 0x1000000,
        F_BIDIRECT = 0x2000000,
    };

    Timer() : m_StartTime(-1.0f), m_State(0) {}
    Timer(const Timer& other);
    Timer& operator=(const Timer& other);
    ~Timer() { Disconnect(); }

    void Start()
    {
        AssertNotConnected();
        m_StartTime = GetAITime();
        m_State = F_ACTIVE | (m_State & F_BIDIRECT);
    }
    void Start(float elapsed)
    {
        AssertNotConnected();
        m_StartTime = GetAITime() - elapsed;
        m_State = F_ACTIVE | (m_State & F_BIDIRECT);
    }
    void Stop()
    {
        AssertNotConnected();
        m_StartTime = 0.0f;
        m_State &= F_BIDIRECT;
    }
    bool IsActive() const { return (m_State & F_ACTIVE) != 0; }
    bool IsConnected() const { return (m_State & F_CONNECTED) != 0; }
    float GetTime() const
    {
        VESK_ASSERT(IsActive());
        return GetAITime() - m_StartTime;
    }
    bool IsEarlier(float limit) const { return GetTime() < limit; }
    bool IsLater(float limit) const { return GetTime() > limit; }

    float GetStartTime() const { return m_StartTime; }
    uint32_t GetState() const { return m_State; }

    // Removes a connected timer from the set; nothing otherwise.
    void Disconnect();

    // Save form: state byte, the elapsed time when active, the mark 't'.
    bool Save(ISave* stream) const;
    bool Load(ILoad* stream);

    // Creates (or empties) the set of connected timers.
    static void ResetConnectedTimers();
    // Turns every connected timer's stored elapsed time into a start time on the current AI
    // clock and drops the set.
    static void SyncConnectedTimers();
    // The number of connected timers (0 when there is no set).
    static uint32_t NumConnectedTimers();
    static bool HasConnectedTimers();

protected:
    void AssertNotConnected() const { VESK_ASSERT((m_State & F_CONNECTED) == FALSE); }
    void Connect();

    float m_StartTime;
    uint32_t m_State;

    friend class BidirectTimer;
};

class LimitedTimer : public Timer
{
public:
    LimitedTimer() : m_Limit(-1.0f) {}
    float GetLimit() const { return m_Limit; }
    void SetLimit(float limit) { m_Limit = limit; }
    bool IsExpired() const { return GetTime() > m_Limit; }

    bool Save(ISave* stream) const;
    bool Load(ILoad* stream);

private:
    float m_Limit;
};

class ParamTimer : public Timer
{
public:
    explicit ParamTimer(float param = 1.0f) : m_Param(param) {}
    float GetParam() const { return m_Param; }
    void SetParam(float param) { m_Param = param; }

    bool Save(ISave* stream) const;
    bool Load(ILoad* stream);

private:
    float m_Param;
};

// Counts up, can be paused (its value frozen) and can count back from the value reached.
class BidirectTimer : public Timer
{
public:
    BidirectTimer() : m_FrozenValue(0.0f), m_PlayBackTime(0.0f) { m_State = F_BIDIRECT; }
    BidirectTimer(const BidirectTimer& other)
        : Timer(other), m_FrozenValue(other.m_FrozenValue), m_PlayBackTime(other.m_PlayBackTime)
    {
        m_State |= F_BIDIRECT;
    }
    BidirectTimer& operator=(const BidirectTimer& other) = default;

    bool IsPlayBack() const { return (m_State & F_PLAYBACK) != 0; }
    bool IsPaused() const { return (m_State & F_PAUSED) != 0; }
    float GetValue() const;
    // Begins counting back from the present value, or counts up again from it.
    void SetPlayBack(bool on);
    // Freezes the present value, or lets it run on from where it was frozen.
    void SetPaused(bool on);

    float GetFrozenValue() const { return m_FrozenValue; }
    float GetPlayBackTime() const { return m_PlayBackTime; }
    // The four words as a raw record keeps them (the connected bit is never taken over).
    void SetRaw(float start, uint32_t state, float frozen, float playBack)
    {
        m_StartTime = start;
        m_State = state & ~uint32_t(F_CONNECTED);
        m_FrozenValue = frozen;
        m_PlayBackTime = playBack;
    }

    bool Save(ISave* stream) const;
    bool Load(ILoad* stream);

private:
    friend class Timer;

    float m_FrozenValue;
    float m_PlayBackTime;
};

} // namespace Vesk::kavrel::ai::utility
