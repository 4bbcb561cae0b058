// The allocation operators (the memory tracker when the build has it on) against malloc and free
// on the same sizes: one block at a time, a batch released in shuffled order, and blocks released
// on another thread than the one that allocated them. The "ratio" counter of each operator
// benchmark is its time per block over the C library's, measured in the same run (BM_MallocFree
// of the heap benchmarks lists the C library alone). The goal for the tracker: at most 3 for
// blocks of 16 to 256 bytes, one at a time (marked or not), in batches and handed over to another
// thread. Before the timing, 512 blocks from each side are filled with patterns of their own and
// read back once all are taken: a block that loses its bytes fails the row.
//
// A site marked with literal texts (as every engine site is) keeps their pointers in the record;
// the texts are cut only when a record is looked at, so a marked block costs little more than an
// unmarked one.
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

constexpr double kGoal = 3.0;

// 512 blocks of the size from the operators or the C library, each filled with its own pattern once
// all are taken and then read back: true when every block kept its bytes.
template <bool kOperators> bool BlocksKeepTheirBytes(size_t size)
{
    std::vector<unsigned char*> blocks(kBatch);
    for (auto& b : blocks)
        b = static_cast<unsigned char*>(kOperators ? ::operator new(size) : std::malloc(size));
    for (size_t i = 0; i < blocks.size(); ++i)
        for (size_t k = 0; k < size; ++k)
            blocks[i][k] = static_cast<unsigned char>(i * 13 + k);
    bool kept = true;
    for (size_t i = 0; i < blocks.size(); ++i)
        for (size_t k = 0; k < size; ++k)
            kept = kept && blocks[i][k] == static_cast<unsigned char>(i * 13 + k);
    for (auto* b : blocks)
    {
        if (kOperators)
            ::operator delete(b);
        else
            std::free(b);
    }
    return kept;
}

// The check of both sides, then the ratio with its goal.
template <typename Operators, typename Library>
void ReportTrackerRatio(benchmark::State& state, size_t size, Operators operators, Library library)
{
    if (!BlocksKeepTheirBytes<true>(size) || !BlocksKeepTheirBytes<false>(size))
    {
        state.SkipWithError("a block did not keep its bytes");
        return;
    }
    vbench::ReportGoal(state, "ratio", Ratio(operators, library), vbench::Goal::AtMost, kGoal);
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

void MarkedNewDeleteOnce(size_t size)
{
    for (int i = 0; i < 1000; ++i)
    {
        VESK_MARK_ALLOCATION_SITE("BM_MarkedNewDelete");
        void* p = ::operator new(size);
        benchmark::DoNotOptimize(p);
        VESK_MARK_ALLOCATION_SITE("BM_MarkedNewDelete");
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
    ReportTrackerRatio(state, size, [&] { NewDeleteOnce(size); }, [&] { MallocFreeOnce(size); });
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
    ReportTrackerRatio(state, size, [&] { MarkedNewDeleteOnce(size); }, [&] { MallocFreeOnce(size); });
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
    ReportTrackerRatio(
        state, size, [&] { BatchPass<true>(size, order, blocks); }, [&] { BatchPass<false>(size, order, blocks); });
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
    ReportTrackerRatio(state, size, [&] { HandOverPass<true>(size, blocks); },
                       [&] { HandOverPass<false>(size, blocks); });
}

} // namespace

BENCHMARK(BM_NewDelete)->RangeMultiplier(2)->Range(16, 256);
BENCHMARK(BM_MarkedNewDelete)->RangeMultiplier(2)->Range(16, 256);
BENCHMARK(BM_NewDeleteBatch)->RangeMultiplier(4)->Range(16, 256);
BENCHMARK(BM_NewDeleteHandOver)->Arg(64);
