// Running timing statistics of the AI: the length of each AI frame and, for every named counter,
// the amount it accumulated in each frame, each over a window of the last 64 frames with a
// running sum and a peak. One process-wide instance; every access is locked.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "Core/CriticalSection.h"

namespace Vesk::kavrel::ai
{

class ProfilerManager
{
public:
    static constexpr uint16_t WINDOW_SIZE = 64;

    struct SampleWindow
    {
        uint16_t filled = 0;
        uint16_t position = 0;
        float samples[WINDOW_SIZE] = {};
        float sum = 0.0f;

        void Add(float value);
        float Mean() const { return filled != 0 ? sum / float(filled) : 0.0f; }
    };

    struct Counter
    {
        float current = 0.0f;
        float last = 0.0f;
        float peak = 0.0f;
        SampleWindow window;
    };

    // A copy of one counter's statistics.
    struct CounterReport
    {
        bool found = false;
        float last = 0.0f;
        float peak = 0.0f;
        float mean = 0.0f;
        uint16_t filled = 0;
    };

    ProfilerManager();
    ~ProfilerManager();
    ProfilerManager(const ProfilerManager&) = delete;
    ProfilerManager& operator=(const ProfilerManager&) = delete;

    // The frame step on the program clock.
    void Update();
    // The frame step with the clock reading given (seconds).
    void Update(float now);

    // The counter of that name, registered on first use; returns its index.
    uint32_t RegisterCounter(const char* name);
    // Adds to a counter's amount of the current frame (registering it when new).
    void Add(const char* name, float amount);
    void Add(uint32_t counter, float amount);

    CounterReport GetCounter(const char* name);
    uint32_t NumCounters();
    float GetFrameInterval();
    SampleWindow GetFrameStatistic();

private:
    CriticalSection m_Lock;
    std::vector<Counter*> m_Counters;
    std::unordered_map<std::string, uint32_t> m_CounterNames;
    float m_LastTime;
    float m_FrameInterval;
    SampleWindow m_FrameStatistic;
};

// The process-wide profiler (null before the global objects are built).
ProfilerManager* GetProfiler();
// The frame step of the process-wide profiler; nothing when it does not exist.
void UpdateProfiler();

} // namespace Vesk::kavrel::ai
