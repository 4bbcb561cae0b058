// Ring queue and priority heap against std::queue and std::priority_queue.
#include <benchmark/benchmark.h>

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

// Keeps the ring half full: one push and one pop per step, as the command rings do.
void BM_Queue_PushPop(benchmark::State& state)
{
    Vesk::Queue<Entry, 255> q;
    for (int i = 0; i < 128; ++i)
        q.Push({float(i), i});
    int32_t i = 0;
    for (auto _ : state)
    {
        q.Push({float(i), i});
        benchmark::DoNotOptimize(q.Pop());
        ++i;
    }
}
BENCHMARK(BM_Queue_PushPop);

void BM_StdQueue_PushPop(benchmark::State& state)
{
    std::queue<Entry> q;
    for (int i = 0; i < 128; ++i)
        q.push({float(i), i});
    int32_t i = 0;
    for (auto _ : state)
    {
        q.push({float(i), i});
        benchmark::DoNotOptimize(q.front());
        q.pop();
        ++i;
    }
}
BENCHMARK(BM_StdQueue_PushPop);

// Fills the heap with n random keys and drains it, as one distance-ordered room trace does.
void BM_PriorityQueue_FillDrain(benchmark::State& state)
{
    const std::vector<float> keys = Keys(int(state.range(0)));
    Vesk::PriorityQueue<Entry, 255> q;
    for (auto _ : state)
    {
        q.Clear();
        for (size_t i = 0; i < keys.size(); ++i)
            q.Push({keys[i], int32_t(i)});
        while (q.Size() > 0)
            benchmark::DoNotOptimize(q.Pop());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(keys.size()));
}
BENCHMARK(BM_PriorityQueue_FillDrain)->Arg(16)->Arg(255);

void BM_StdPriorityQueue_FillDrain(benchmark::State& state)
{
    const std::vector<float> keys = Keys(int(state.range(0)));
    for (auto _ : state)
    {
        std::priority_queue<Entry, std::vector<Entry>, EntryGreater> q;
        for (size_t i = 0; i < keys.size(); ++i)
            q.push({keys[i], int32_t(i)});
        while (!q.empty())
        {
            benchmark::DoNotOptimize(q.top());
            q.pop();
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(keys.size()));
}
BENCHMARK(BM_StdPriorityQueue_FillDrain)->Arg(16)->Arg(255);

} // namespace
