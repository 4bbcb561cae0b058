// MSpace allocation and release against malloc and free, for the block sizes the engine uses.
// Each MSpace benchmark reports "ratio", its time over the C library's on the same sequence of
// requests, timed in rounds; the goal is at most 1.5. Before the timing, both sides run a checked
// pass: every block filled with a pattern of its own and read back after all the blocks of the
// pass are taken, so that overlapping or short blocks fail the row.
#include <benchmark/benchmark.h>

#include "../PairRatio.h"
#include "BatchOrder.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "Core/MSpace.h"

namespace
{

constexpr int kBatch = 512;
constexpr double kGoal = 1.5;

struct LibraryHeap
{
    void* Alloc(uint32_t size) { return std::malloc(size); }
    void Free(void* p) { std::free(p); }
};

// One block allocated and released at once, `count` times.
template <class Heap> __attribute__((noinline)) void AllocFreePass(Heap& heap, uint32_t size, int count)
{
    for (int i = 0; i < count; ++i)
    {
        void* p = heap.Alloc(size);
        benchmark::DoNotOptimize(p);
        heap.Free(p);
    }
}

// A batch of blocks allocated, then released in a shuffled order.
template <class Heap>
__attribute__((noinline)) void BatchPass(Heap& heap, uint32_t size, const std::vector<int>& order,
                                         std::vector<void*>& blocks)
{
    for (int i = 0; i < kBatch; ++i)
    {
        blocks[size_t(i)] = heap.Alloc(size);
        benchmark::DoNotOptimize(blocks[size_t(i)]);
    }
    for (int i : order)
        heap.Free(blocks[size_t(i)]);
}

// Mixed sizes from 16 to 4096 bytes with random releases, as a long-running heap sees them:
// `count` steps, each replacing the block of a random slot.
struct MixedState
{
    std::mt19937 rng{3};
    std::vector<void*> live = std::vector<void*>(kBatch, nullptr);
};

template <class Heap> __attribute__((noinline)) void MixedPass(Heap& heap, MixedState& m, int count)
{
    for (int i = 0; i < count; ++i)
    {
        const size_t slot = m.rng() % kBatch;
        if (m.live[slot] != nullptr)
            heap.Free(m.live[slot]);
        m.live[slot] = heap.Alloc(16u + uint32_t(m.rng() % 4081));
        benchmark::DoNotOptimize(m.live[slot]);
    }
}

template <class Heap> void ReleaseAll(Heap& heap, MixedState& m)
{
    for (void*& p : m.live)
    {
        if (p != nullptr)
            heap.Free(p);
        p = nullptr;
    }
}

// Blocks of the given sizes, each filled with its own pattern once all are taken, then read back;
// the count of blocks that kept their pattern (every one, for a sound heap).
template <class Heap> int CheckedPass(Heap& heap, const std::vector<uint32_t>& sizes)
{
    std::vector<void*> blocks(sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i)
        blocks[i] = heap.Alloc(sizes[i]);
    for (size_t i = 0; i < sizes.size(); ++i)
        if (blocks[i] != nullptr)
            std::memset(blocks[i], int(i * 7 + 1) & 0xFF, sizes[i]);
    int sound = 0;
    for (size_t i = 0; i < sizes.size(); ++i)
    {
        const auto* bytes = static_cast<const unsigned char*>(blocks[i]);
        bool kept = bytes != nullptr;
        for (uint32_t b = 0; kept && b < sizes[i]; ++b)
            kept = bytes[b] == ((i * 7 + 1) & 0xFF);
        sound += kept ? 1 : 0;
    }
    for (void* p : blocks)
        if (p != nullptr)
            heap.Free(p);
    return sound;
}

// The checked pass on both heaps, then the ratio of the two passes given, timed in rounds.
template <class Ours, class Library>
void ReportHeapRatio(benchmark::State& state, Vesk::MSpace& heap, const std::vector<uint32_t>& sizes, Ours ours,
                     Library library)
{
    LibraryHeap c;
    const int oursSound = CheckedPass(heap, sizes);
    const int librarySound = CheckedPass(c, sizes);
    if (oursSound != int(sizes.size()) || librarySound != int(sizes.size()))
    {
        state.SkipWithError("a block did not keep its bytes");
        return;
    }
    ours();
    library();
    vbench::ReportGoal(state, "ratio", vbench::RatioOfWarmPasses(ours, library), vbench::Goal::AtMost, kGoal);
}

void BM_MSpaceAllocFree(benchmark::State& state)
{
    Vesk::MSpace heap(16 << 20, "Bench");
    LibraryHeap c;
    const uint32_t size = uint32_t(state.range(0));
    for (auto _ : state)
        AllocFreePass(heap, size, 1);
    ReportHeapRatio(
        state, heap, std::vector<uint32_t>(kBatch, size), [&] { AllocFreePass(heap, size, 1000); },
        [&] { AllocFreePass(c, size, 1000); });
}

void BM_MallocFree(benchmark::State& state)
{
    LibraryHeap c;
    const uint32_t size = uint32_t(state.range(0));
    for (auto _ : state)
        AllocFreePass(c, size, 1);
}

void BM_MSpaceBatch(benchmark::State& state)
{
    Vesk::MSpace heap(16 << 20, "Bench");
    LibraryHeap c;
    const uint32_t size = uint32_t(state.range(0));
    const std::vector<int> order = Vesk::bench::ShuffledOrder(kBatch);
    std::vector<void*> blocks(kBatch);
    for (auto _ : state)
        BatchPass(heap, size, order, blocks);
    state.SetItemsProcessed(state.iterations() * kBatch);
    ReportHeapRatio(
        state, heap, std::vector<uint32_t>(kBatch, size), [&] { BatchPass(heap, size, order, blocks); },
        [&] { BatchPass(c, size, order, blocks); });
}

void BM_MallocBatch(benchmark::State& state)
{
    LibraryHeap c;
    const uint32_t size = uint32_t(state.range(0));
    const std::vector<int> order = Vesk::bench::ShuffledOrder(kBatch);
    std::vector<void*> blocks(kBatch);
    for (auto _ : state)
        BatchPass(c, size, order, blocks);
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_MSpaceMixed(benchmark::State& state)
{
    Vesk::MSpace heap(16 << 20, "Bench");
    LibraryHeap c;
    MixedState m;
    for (auto _ : state)
        MixedPass(heap, m, 1);
    ReleaseAll(heap, m);
    // Both sides step the same random sequence from the same seed, on states of their own.
    MixedState ours;
    MixedState library;
    std::vector<uint32_t> sizes;
    std::mt19937 rng(3);
    for (int i = 0; i < kBatch; ++i)
        sizes.push_back(16u + uint32_t(rng() % 4081));
    ReportHeapRatio(
        state, heap, sizes, [&] { MixedPass(heap, ours, 1000); }, [&] { MixedPass(c, library, 1000); });
    ReleaseAll(heap, ours);
    ReleaseAll(c, library);
}

void BM_MallocMixed(benchmark::State& state)
{
    LibraryHeap c;
    MixedState m;
    for (auto _ : state)
        MixedPass(c, m, 1);
    ReleaseAll(c, m);
}

} // namespace

BENCHMARK(BM_MSpaceAllocFree)->RangeMultiplier(2)->Range(16, 4096);
BENCHMARK(BM_MallocFree)->RangeMultiplier(2)->Range(16, 4096);
BENCHMARK(BM_MSpaceBatch)->RangeMultiplier(2)->Range(16, 4096);
BENCHMARK(BM_MallocBatch)->RangeMultiplier(2)->Range(16, 4096);
BENCHMARK(BM_MSpaceMixed);
BENCHMARK(BM_MallocMixed);
