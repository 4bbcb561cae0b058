// MSpace allocation and release against malloc and free, for the block sizes the engine uses.
#include <benchmark/benchmark.h>

#include "BatchOrder.h"

#include <cstdlib>
#include <random>
#include <vector>

#include "Core/MSpace.h"

namespace
{

constexpr int kBatch = 512;

// One block allocated and released at once.
void BM_MSpaceAllocFree(benchmark::State& state)
{
    Vesk::MSpace heap(16 << 20, "Bench");
    const uint32_t size = uint32_t(state.range(0));
    for (auto _ : state)
    {
        void* p = heap.Alloc(size);
        benchmark::DoNotOptimize(p);
        heap.Free(p);
    }
}

void BM_MallocFree(benchmark::State& state)
{
    const size_t size = size_t(state.range(0));
    for (auto _ : state)
    {
        void* p = std::malloc(size);
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}

// A batch of blocks allocated, then released in a shuffled order.
void BM_MSpaceBatch(benchmark::State& state)
{
    Vesk::MSpace heap(16 << 20, "Bench");
    const uint32_t size = uint32_t(state.range(0));
    const std::vector<int> order = Vesk::bench::ShuffledOrder(kBatch);
    std::vector<void*> blocks(kBatch);
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
            blocks[size_t(i)] = heap.Alloc(size);
        for (int i : order)
            heap.Free(blocks[size_t(i)]);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_MallocBatch(benchmark::State& state)
{
    const size_t size = size_t(state.range(0));
    const std::vector<int> order = Vesk::bench::ShuffledOrder(kBatch);
    std::vector<void*> blocks(kBatch);
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
        {
            blocks[size_t(i)] = std::malloc(size);
            benchmark::DoNotOptimize(blocks[size_t(i)]);
        }
        for (int i : order)
            std::free(blocks[size_t(i)]);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// Mixed sizes from 16 to 4096 bytes with random releases, as a long-running heap sees them.
void BM_MSpaceMixed(benchmark::State& state)
{
    Vesk::MSpace heap(16 << 20, "Bench");
    std::mt19937 rng(3);
    std::vector<void*> live(kBatch, nullptr);
    for (auto _ : state)
    {
        const size_t slot = rng() % kBatch;
        if (live[slot] != nullptr)
            heap.Free(live[slot]);
        live[slot] = heap.Alloc(16u + uint32_t(rng() % 4081));
    }
    for (void* p : live)
        if (p != nullptr)
            heap.Free(p);
}

void BM_MallocMixed(benchmark::State& state)
{
    std::mt19937 rng(3);
    std::vector<void*> live(kBatch, nullptr);
    for (auto _ : state)
    {
        const size_t slot = rng() % kBatch;
        std::free(live[slot]);
        live[slot] = std::malloc(16u + rng() % 4081);
        benchmark::DoNotOptimize(live[slot]);
    }
    for (void* p : live)
        std::free(p);
}

} // namespace

BENCHMARK(BM_MSpaceAllocFree)->RangeMultiplier(2)->Range(16, 4096);
BENCHMARK(BM_MallocFree)->RangeMultiplier(2)->Range(16, 4096);
BENCHMARK(BM_MSpaceBatch)->RangeMultiplier(2)->Range(16, 4096);
BENCHMARK(BM_MallocBatch)->RangeMultiplier(2)->Range(16, 4096);
BENCHMARK(BM_MSpaceMixed);
BENCHMARK(BM_MallocMixed);
