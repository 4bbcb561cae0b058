/*
 * Collects amounts that are added during a frame and turns them into per-counter history when the
 * frame ends. Add raises a counter's current amount; Update then folds it into the peak, the
 * window and the last value and starts again from zero. Counters are found by name through a map
 * that gives their index in a vector, and an index stays valid for the profiler's life because
 * counters are deleted only in the destructor. One lock guards this state, and readers get copies
 * of it.
 */
#include "AI/foundation/AI_Profiler.h"

#include <algorithm>

#include "Core/GlobalObject.h"
#include "Core/Memory.h"
#include "Core/Timer.h"

namespace Vesk::kavrel::ai
{

namespace
{
GlobalObjectWrapper<ProfilerManager, 3> g_Profiler;
} // namespace

ProfilerManager* GetProfiler()
{
    return g_Profiler.Get();
}

void UpdateProfiler()
{
    if (ProfilerManager* profiler = g_Profiler.Get())
        profiler->Update();
}

// Fills the slots in order, then works as a ring. After 64 samples position is 64, so the 65th
// goes to 64 % 64 = slot 0, the oldest, and position becomes 1.
void ProfilerManager::SampleWindow::Add(float value)
{
    if (filled >= WINDOW_SIZE)
    {
        const uint16_t slot = uint16_t(position % WINDOW_SIZE);
        // The old sample must leave the sum before its slot is overwritten, or Mean would keep
        // counting it.
        sum -= samples[slot];
        samples[slot] = value;
        sum += value;
        position = uint16_t(slot + 1);
        return;
    }
    sum += value;
    samples[position] = value;
    ++position;
    filled = position;
}

ProfilerManager::ProfilerManager() : m_LastTime(0.0f), m_FrameInterval(0.0f) {}

ProfilerManager::~ProfilerManager()
{
    for (Counter* counter : m_Counters)
    {
        VESK_MARK_ALLOCATION_SITE("~ProfilerManager");
        delete counter;
    }
}

void ProfilerManager::Update()
{
    Update(GlobalTimer::GetTime());
}

void ProfilerManager::Update(float now)
{
    CriticalSectionGuard guard(m_Lock);
    // m_LastTime starts at 0, so the first interval is the whole clock reading: 12.5 on the first
    // call, then 0.5 at 13.0.
    m_FrameInterval = now - m_LastTime;
    m_LastTime = now;
    m_FrameStatistic.Add(m_FrameInterval);
    for (Counter* counter : m_Counters)
    {
        counter->peak = std::max(counter->peak, counter->current);
        counter->window.Add(counter->current);
        counter->last = counter->current;
        // Cleared last, since the three steps above still read the finished frame's amount.
        counter->current = 0.0f;
    }
}

uint32_t ProfilerManager::RegisterCounter(const char* name)
{
    CriticalSectionGuard guard(m_Lock);
    // A null name and "" share one counter.
    const std::string key = name != nullptr ? name : "";
    auto found = m_CounterNames.find(key);
    if (found != m_CounterNames.end())
        return found->second;
    VESK_MARK_ALLOCATION_SITE("ProfilerManager::RegisterCounter");
    m_Counters.push_back(new Counter());
    const uint32_t index = uint32_t(m_Counters.size() - 1);
    m_CounterNames.emplace(key, index);
    return index;
}

void ProfilerManager::Add(const char* name, float amount)
{
    // The lock is released between the two calls; the index still fits because counters are not
    // removed or reordered.
    Add(RegisterCounter(name), amount);
}

void ProfilerManager::Add(uint32_t counter, float amount)
{
    CriticalSectionGuard guard(m_Lock);
    // An index that was never handed out is ignored.
    if (counter < m_Counters.size())
        m_Counters[counter]->current += amount;
}

ProfilerManager::CounterReport ProfilerManager::GetCounter(const char* name)
{
    CriticalSectionGuard guard(m_Lock);
    CounterReport report;
    auto found = m_CounterNames.find(name != nullptr ? name : "");
    // Asking does not register: an unknown name gives found false and zeros.
    if (found == m_CounterNames.end())
        return report;
    const Counter& counter = *m_Counters[found->second];
    report.found = true;
    report.last = counter.last;
    report.peak = counter.peak;
    report.mean = counter.window.Mean();
    report.filled = counter.window.filled;
    return report;
}

uint32_t ProfilerManager::NumCounters()
{
    CriticalSectionGuard guard(m_Lock);
    return uint32_t(m_Counters.size());
}

float ProfilerManager::GetFrameInterval()
{
    CriticalSectionGuard guard(m_Lock);
    return m_FrameInterval;
}

ProfilerManager::SampleWindow ProfilerManager::GetFrameStatistic()
{
    CriticalSectionGuard guard(m_Lock);
    return m_FrameStatistic;
}

} // namespace Vesk::kavrel::ai
