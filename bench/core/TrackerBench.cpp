// The allocation operators (the memory tracker when the build has it on) against malloc and free
// on the same sizes: one block at a time, a batch released in shuffled order, and blocks released
// on another thread than the one that allocated them. The "ratio" counter of each operator
// benchmark is its time per block over the C library's, measured in the same run (BM_MallocFree
// of the heap benchmarks lists the C library alone).
#include <benchmark/benchmark.h>

#include "BatchOrder.h"

#include <chrono>
#include <cstdlib>
#include <new>
#include <random>
#include <thread>
#include <vector>

#include "../MemoryTrackerContext.h"
#include "Core/Memory.h"
#include "Core/MemoryTracker.h"

namespace
{

constexpr int kBatch = 512;

template <typename Fn> double SecondsPerPass(Fn fn)
{
    using Clock = std::chrono::steady_clock;
    int passes = 0;
    const auto start = Clock::now();
    auto now = start;
    do
    {
        fn();
        ++passes;
        now = Clock::now();
    } while (now - start < std::chrono::milliseconds(100));
    return std::chrono::duration<double>(now - start).count() / passes;
}

void MallocFreeOnce(size_t size)
{
    for (int i = 0; i < 1000; ++i)
    {
        void* p = std::malloc(size);
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}

void NewDeleteOnce(size_t size)
{
    for (int i = 0; i < 1000; ++i)
    {
        void* p = ::operator new(size);
        benchmark::DoNotOptimize(p);
        ::operator delete(p);
    }
}

// One block allocated and released at once, unmarked (as the standard library's containers do).
void BM_NewDelete(benchmark::State& state)
{
    const size_t size = size_t(state.range(0));
    for (auto _ : state)
    {
        void* p = ::operator new(size);
        benchmark::DoNotOptimize(p);
        ::operator delete(p);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["ratio"] =
        SecondsPerPass([&] { NewDeleteOnce(size); }) / SecondsPerPass([&] { MallocFreeOnce(size); });
}

// The same with the site marked, as engine code allocates.
void BM_MarkedNewDelete(benchmark::State& state)
{
    const size_t size = size_t(state.range(0));
    for (auto _ : state)
    {
        VESK_MARK_ALLOCATION_SITE("BM_MarkedNewDelete");
        void* p = ::operator new(size);
        benchmark::DoNotOptimize(p);
        VESK_MARK_ALLOCATION_SITE("BM_MarkedNewDelete");
        ::operator delete(p);
    }
    state.SetItemsProcessed(state.iterations());
}

template <bool kOperators>
void BatchPass(size_t size, const std::vector<int>& order, std::vector<void*>& blocks)
{
    for (int i = 0; i < kBatch; ++i)
    {
        blocks[size_t(i)] = kOperators ? ::operator new(size) : std::malloc(size);
        benchmark::DoNotOptimize(blocks[size_t(i)]);
    }
    for (int i : order)
    {
        if (kOperators)
            ::operator delete(blocks[size_t(i)]);
        else
            std::free(blocks[size_t(i)]);
    }
}

// 512 blocks live at once, released in shuffled order.
void BM_NewDeleteBatch(benchmark::State& state)
{
    const size_t size = size_t(state.range(0));
    const std::vector<int> order = Vesk::bench::ShuffledOrder(kBatch);
    std::vector<void*> blocks(kBatch);
    for (auto _ : state)
        BatchPass<true>(size, order, blocks);
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["ratio"] = SecondsPerPass([&] { BatchPass<true>(size, order, blocks); }) /
                              SecondsPerPass([&] { BatchPass<false>(size, order, blocks); });
}

// Blocks allocated on this thread and released on a second one, 512 at a time.
template <bool kOperators> void HandOverPass(size_t size, std::vector<void*>& blocks)
{
    for (int i = 0; i < kBatch; ++i)
        blocks[size_t(i)] = kOperators ? ::operator new(size) : std::malloc(size);
    std::thread other(
        [&]
        {
            for (void* p : blocks)
            {
                if (kOperators)
                    ::operator delete(p);
                else
                    std::free(p);
            }
        });
    other.join();
}

void BM_NewDeleteHandOver(benchmark::State& state)
{
    const size_t size = size_t(state.range(0));
    std::vector<void*> blocks(kBatch);
    for (auto _ : state)
        HandOverPass<true>(size, blocks);
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["ratio"] = SecondsPerPass([&] { HandOverPass<true>(size, blocks); }) /
                              SecondsPerPass([&] { HandOverPass<false>(size, blocks); });
}

} // namespace

BENCHMARK(BM_NewDelete)->RangeMultiplier(2)->Range(16, 256);
BENCHMARK(BM_MarkedNewDelete)->RangeMultiplier(2)->Range(16, 256);
BENCHMARK(BM_NewDeleteBatch)->RangeMultiplier(4)->Range(16, 256);
BENCHMARK(BM_NewDeleteHandOver)->Arg(64);
