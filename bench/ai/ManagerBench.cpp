// The AI manager's two hot paths against plain baselines of the standard library, each measured in
// the same run on the same work:
//  - the message queue: four threads post 16 messages each while the main thread waits, then the
//    main thread dispatches the 64; the baseline is a std::vector of the same messages under a
//    std::mutex, swapped out and handled the same way (goal: ratio at most 1);
//  - the empty frame: WaitFrame and BeginFrame with nothing to do on either side, against a
//    condition-variable ping-pong with a worker that does nothing (goal: ratio at most 1.5).
// The "ratio" counter is our median pass time over the baseline's; passes alternate.
//
// The empty frame's ratio hangs on the scheduler: it is two thread hand-offs a frame on either
// side, and on a machine with more runnable threads than cores one run reads 0.3 and the next 5
// while the rows' own times stay within 1.5 of each other. It is only a figure on a quiet machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "../BenchTiming.h"
#include "AI/manager/AI_IManager.h"
#include "AI/tests/AI_TestManager.h"
#include "Core/GlobalObject.h"

using namespace Vesk;
using namespace Vesk::kavrel;
using namespace Vesk::kavrel::ai;
using utility::Variant;

namespace
{

// A manager with nothing behind it: the queue and the thread are the real ones.
class BenchManager : public testkit::TestManager
{
public:
    bool HandleMessage(Message& message) override
    {
        handled += message.data.GetDWORD();
        return true;
    }
    void OnThreadStart() override {}
    void OnThreadStop() override {}

    uint64_t handled = 0;
};

// The baseline queue: the same messages in a vector under a mutex.
class MutexQueue
{
public:
    void Post(uint32_t id, uint32_t value)
    {
        IManager::Message m;
        m.msgId = id;
        m.subject = Variant::MakeBool(true);
        m.data = Variant::MakeDWORD(value);
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Messages.push_back(m);
    }
    void Dispatch()
    {
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            m_Local.swap(m_Messages);
        }
        for (IManager::Message& m : m_Local)
            handled += m.data.GetDWORD();
        m_Local.clear();
    }
    uint64_t handled = 0;

private:
    std::mutex m_Lock;
    std::vector<IManager::Message> m_Messages;
    std::vector<IManager::Message> m_Local;
};

constexpr int kPosters = 4;
constexpr int kPerPoster = 16;

// Four posting threads that run one round each time the main thread starts one.
class Posters
{
public:
    template <class PostFn> explicit Posters(PostFn post)
    {
        for (int t = 0; t < kPosters; ++t)
            m_Threads.emplace_back(
                [this, post, t]
                {
                    uint32_t seen = 0;
                    for (;;)
                    {
                        uint32_t g;
                        while ((g = m_Generation.load(std::memory_order_acquire)) == seen)
                            std::this_thread::yield();
                        if (g == UINT32_MAX)
                            return;
                        seen = g;
                        for (int i = 0; i < kPerPoster; ++i)
                            post(uint32_t(t * kPerPoster + i));
                        m_Done.fetch_add(1, std::memory_order_acq_rel);
                    }
                });
    }
    ~Posters()
    {
        m_Generation.store(UINT32_MAX, std::memory_order_release);
        for (std::thread& t : m_Threads)
            t.join();
    }
    void Round()
    {
        m_Done.store(0, std::memory_order_relaxed);
        m_Generation.fetch_add(1, std::memory_order_acq_rel);
        while (m_Done.load(std::memory_order_acquire) != kPosters)
            std::this_thread::yield();
    }

private:
    std::atomic<uint32_t> m_Generation{0};
    std::atomic<int> m_Done{0};
    std::vector<std::thread> m_Threads;
};

constexpr int kRoundsPerPass = 200;

void QueueOurs(benchmark::State& state)
{
    BenchManager manager;
    MutexQueue baseline;
    Posters ours([&](uint32_t v)
                 { manager.PostMessage(MSG_GLOBAL_ALERT, nullptr, reinterpret_cast<void*>(uintptr_t(v))); });
    Posters base([&](uint32_t v) { baseline.Post(MSG_GLOBAL_ALERT, v); });
    for (auto _ : state)
    {
        ours.Round();
        manager.DispatchMessages();
    }
    state.SetItemsProcessed(state.iterations() * kPosters * kPerPoster);
    auto passOurs = [&]
    {
        for (int r = 0; r < kRoundsPerPass; ++r)
        {
            ours.Round();
            manager.DispatchMessages();
        }
    };
    auto passBase = [&]
    {
        for (int r = 0; r < kRoundsPerPass; ++r)
        {
            base.Round();
            baseline.Dispatch();
        }
    };
    vbench::ReportGoal(state, "ratio", vbench::RatioOfPasses(passOurs, passBase), vbench::Goal::AtMost, 1.0);
    // Both handled every message: the sums of the values agree per round.
    const uint64_t perRound = uint64_t(kPosters * kPerPoster) * (kPosters * kPerPoster - 1) / 2;
    if (manager.handled % perRound != 0 || baseline.handled % perRound != 0)
        state.SkipWithError("a message was lost");
}
BENCHMARK(QueueOurs)->Unit(benchmark::kMicrosecond)->UseRealTime();

void QueueMutexVector(benchmark::State& state)
{
    MutexQueue baseline;
    Posters base([&](uint32_t v) { baseline.Post(MSG_GLOBAL_ALERT, v); });
    for (auto _ : state)
    {
        base.Round();
        baseline.Dispatch();
    }
    state.SetItemsProcessed(state.iterations() * kPosters * kPerPoster);
}
BENCHMARK(QueueMutexVector)->Unit(benchmark::kMicrosecond)->UseRealTime();

class NoLevel : public ILevel
{
public:
    float GetLevelTime() const override { return 0.0f; }
    const char* GetMissionName() const override { return nullptr; }
};

// The baseline handshake: the worker waits for "go", does nothing, says "done".
class PingPong
{
public:
    PingPong()
        : m_Worker(
              [this]
              {
                  std::unique_lock<std::mutex> lock(m_Lock);
                  for (;;)
                  {
                      m_Cv.wait(lock, [this] { return m_Go || m_Quit; });
                      if (m_Quit)
                          return;
                      m_Go = false;
                      ++passes;
                      m_Done = true;
                      m_Cv.notify_all();
                  }
              })
    {
    }
    ~PingPong()
    {
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            m_Quit = true;
        }
        m_Cv.notify_all();
        m_Worker.join();
    }
    void Frame()
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        m_Cv.wait(lock, [this] { return m_Done; });
        m_Done = false;
        m_Go = true;
        m_Cv.notify_all();
    }
    void Finish()
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        m_Cv.wait(lock, [this] { return m_Done; });
    }
    uint64_t passes = 0;

private:
    std::mutex m_Lock;
    std::condition_variable m_Cv;
    bool m_Go = false, m_Done = true, m_Quit = false;
    std::thread m_Worker;
};

void FrameOurs(benchmark::State& state)
{
    NoLevel level;
    BenchManager manager;
    manager.Initialize(&level);
    PingPong baseline;
    for (auto _ : state)
    {
        manager.WaitFrame();
        manager.BeginFrame(0.0f);
    }
    state.SetItemsProcessed(state.iterations());
    auto passOurs = [&]
    {
        for (int r = 0; r < kRoundsPerPass; ++r)
        {
            manager.WaitFrame();
            manager.BeginFrame(0.0f);
        }
    };
    auto passBase = [&]
    {
        for (int r = 0; r < kRoundsPerPass; ++r)
            baseline.Frame();
    };
    vbench::ReportGoal(state, "ratio", vbench::RatioOfPasses(passOurs, passBase), vbench::Goal::AtMost, 1.5);
    manager.WaitFrame();
    manager.Shutdown();
    baseline.Finish();
}
BENCHMARK(FrameOurs)->Unit(benchmark::kMicrosecond)->UseRealTime();

void FramePingPong(benchmark::State& state)
{
    PingPong baseline;
    for (auto _ : state)
        baseline.Frame();
    baseline.Finish();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(FramePingPong)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    GlobalObjectManager::Build();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    GlobalObjectManager::Destroy();
    return 0;
}
