// Ring queue and priority heap against std::queue and std::priority_queue. Ours report "ratio",
// their time over the standard one's on the same work (the entries popped must agree), with the
// goal at most 1.5.
#include <benchmark/benchmark.h>

#include "../PairRatio.h"

#include <cstdint>
#include <queue>
#include <vector>

#include "Core/PriorityQueue.h"
#include "Core/Queue.h"
#include "Core/Rand.h"

namespace
{

struct Entry
{
    float key;
    int32_t room;
    bool operator<(const Entry& other) const { return key < other.key; }
};

struct EntryGreater
{
    bool operator()(const Entry& a, const Entry& b) const { return b < a; }
};

std::vector<float> Keys(int n)
{
    Vesk::SeedRand(7);
    std::vector<float> keys;
    for (int i = 0; i < n; ++i)
        keys.push_back(float(Vesk::Rand()) / 32767.0f * 1000.0f);
    return keys;
}

// Keeps the ring half full: one push and one pop per step, as the command rings do. A pass is
// 1,000 steps; the sum of the rooms popped.
struct RingSteps
{
    Vesk::Queue<Entry, 255> q;
    int32_t i = 0;
    RingSteps()
    {
        for (int k = 0; k < 128; ++k)
            q.Push({float(k), k});
    }
    __attribute__((noinline)) int64_t Pass(int steps)
    {
        int64_t sum = 0;
        for (int k = 0; k < steps; ++k, ++i)
        {
            q.Push({float(i), i});
            sum += q.Pop().room;
        }
        return sum;
    }
};

struct StdQueueSteps
{
    std::queue<Entry> q;
    int32_t i = 0;
    StdQueueSteps()
    {
        for (int k = 0; k < 128; ++k)
            q.push({float(k), k});
    }
    __attribute__((noinline)) int64_t Pass(int steps)
    {
        int64_t sum = 0;
        for (int k = 0; k < steps; ++k, ++i)
        {
            q.push({float(i), i});
            sum += q.front().room;
            q.pop();
        }
        return sum;
    }
};

void BM_Queue_PushPop(benchmark::State& state)
{
    {
        RingSteps timed;
        for (auto _ : state)
            benchmark::DoNotOptimize(timed.Pass(1));
    }
    RingSteps ours;
    StdQueueSteps reference;
    vbench::ReportRatio(state, [&] { return ours.Pass(1000); }, [&] { return reference.Pass(1000); }, 1.5);
}
BENCHMARK(BM_Queue_PushPop);

void BM_StdQueue_PushPop(benchmark::State& state)
{
    StdQueueSteps reference;
    for (auto _ : state)
        benchmark::DoNotOptimize(reference.Pass(1));
}
BENCHMARK(BM_StdQueue_PushPop);

// Fills the heap with n random keys and drains it, as one distance-ordered room trace does; the
// keys in the order popped, folded into one number (keys, not rooms: equal keys may leave in
// either order).
__attribute__((noinline)) uint64_t PriorityQueuePass(Vesk::PriorityQueue<Entry, 255>& q, const std::vector<float>& keys)
{
    q.Clear();
    for (size_t i = 0; i < keys.size(); ++i)
        q.Push({keys[i], int32_t(i)});
    uint64_t order = 0;
    while (q.Size() > 0)
        order = order * 31 + uint64_t(q.Pop().key * 1024.0f);
    return order;
}

__attribute__((noinline)) uint64_t StdPriorityQueuePass(const std::vector<float>& keys)
{
    std::priority_queue<Entry, std::vector<Entry>, EntryGreater> q;
    for (size_t i = 0; i < keys.size(); ++i)
        q.push({keys[i], int32_t(i)});
    uint64_t order = 0;
    while (!q.empty())
    {
        order = order * 31 + uint64_t(q.top().key * 1024.0f);
        q.pop();
    }
    return order;
}

void BM_PriorityQueue_FillDrain(benchmark::State& state)
{
    const std::vector<float> keys = Keys(int(state.range(0)));
    Vesk::PriorityQueue<Entry, 255> q;
    for (auto _ : state)
        benchmark::DoNotOptimize(PriorityQueuePass(q, keys));
    state.SetItemsProcessed(state.iterations() * int64_t(keys.size()));
    vbench::ReportRatio(state, [&] { return PriorityQueuePass(q, keys); }, [&] { return StdPriorityQueuePass(keys); },
                        1.5, 4096 / int(keys.size()));
}
BENCHMARK(BM_PriorityQueue_FillDrain)->Arg(16)->Arg(255);

void BM_StdPriorityQueue_FillDrain(benchmark::State& state)
{
    const std::vector<float> keys = Keys(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(StdPriorityQueuePass(keys));
    state.SetItemsProcessed(state.iterations() * int64_t(keys.size()));
}
BENCHMARK(BM_StdPriorityQueue_FillDrain)->Arg(16)->Arg(255);

} // namespace
