// The allocation operators (the memory tracker when the build has it on) against malloc and free
// on the same sizes: one block at a time, a batch released in shuffled order, and blocks released
// on another thread than the one that allocated them. The "ratio" counter of each operator
// benchmark is its time per block over the C library's, measured in the same run (BM_MallocFree
// of the heap benchmarks lists the C library alone). The goal for the tracker: at most 3 for
// blocks of 16 to 256 bytes, one at a time and in batches.
#include <benchmark/benchmark.h>

#include "../BenchTiming.h"
#include "BatchOrder.h"

#include <algorithm>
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

// Time per pass of the operators over the C library's: short runs of the two taken in turn, the
// median of their ratios. On a shared machine the speed of both drifts with the load; runs side by
// side see the same drift.
template <typename Operators, typename Library> double Ratio(Operators operators, Library library)
{
    constexpr int kRounds = 21;
    constexpr std::chrono::microseconds kLength(5000);
    std::vector<double> ratios;
    for (int round = 0; round < kRounds; ++round)
        ratios.push_back(vbench::SecondsPerPass(operators, kLength) /
                         vbench::SecondsPerPass(library, kLength));
    std::nth_element(ratios.begin(), ratios.begin() + kRounds / 2, ratios.end());
    return ratios[kRounds / 2];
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
    state.counters["ratio"] = Ratio([&] { NewDeleteOnce(size); }, [&] { MallocFreeOnce(size); });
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
    state.counters["ratio"] =
        Ratio([&] { BatchPass<true>(size, order, blocks); }, [&] { BatchPass<false>(size, order, blocks); });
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
    state.counters["ratio"] =
        Ratio([&] { HandOverPass<true>(size, blocks); }, [&] { HandOverPass<false>(size, blocks); });
}

} // namespace

BENCHMARK(BM_NewDelete)->RangeMultiplier(2)->Range(16, 256);
BENCHMARK(BM_MarkedNewDelete)->RangeMultiplier(2)->Range(16, 256);
BENCHMARK(BM_NewDeleteBatch)->RangeMultiplier(4)->Range(16, 256);
BENCHMARK(BM_NewDeleteHandOver)->Arg(64);
