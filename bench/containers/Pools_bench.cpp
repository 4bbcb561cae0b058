// Pools and pooled lists against the general heap and std::list. Ours report "ratio", their time
// over the reference's on the same work, with the goal at most 1.5. The pools' passes write each
// record's number once all 256 are taken and read them back (two records sharing a slot would
// change the sum); the lists' passes count what is left after the erasures and the pointers kept.
//
// The heap-backed PoolList marks the allocation site of every node it makes and frees, as the
// engine's containers do, where std::list's nodes go unmarked; with the memory tracker on, a
// marked allocation costs about as much as an unmarked one (BM_MarkedNewDelete of bench_core).
#include <benchmark/benchmark.h>

#include "../PairRatio.h"

#include <cstdint>
#include <list>
#include <vector>

#include "Core/DynamicArray.h"
#include "Core/ItemArray.h"
#include "Core/PoolList.h"

namespace
{

constexpr double kGoal = 1.5;

struct Record
{
    int32_t a = 0;
    float b = 0.0f;
    void* c = nullptr;
    explicit Record(int32_t v = 0) : a(v) {}
};

constexpr int kLive = 256;

int64_t SumOfNumbers(std::vector<Record*>& live)
{
    for (int i = 0; i < kLive; ++i)
        live[size_t(i)]->a = i;
    int64_t sum = 0;
    for (Record* r : live)
        sum += r->a;
    return sum;
}

// Takes 256 records and gives them back, in the reverse order of taking.
struct HeapRecords
{
    std::vector<Record*> live = std::vector<Record*>(kLive);
    __attribute__((noinline)) int64_t Pass()
    {
        for (int i = 0; i < kLive; ++i)
            live[size_t(i)] = new Record(i);
        const int64_t sum = SumOfNumbers(live);
        for (int i = kLive - 1; i >= 0; --i)
            delete live[size_t(i)];
        return sum;
    }
};

struct DynamicArrayRecords
{
    Vesk::DynamicArray<Record, 512> pool;
    std::vector<Record*> live = std::vector<Record*>(kLive);
    __attribute__((noinline)) int64_t Pass()
    {
        for (int i = 0; i < kLive; ++i)
            live[size_t(i)] = pool.New(i);
        const int64_t sum = SumOfNumbers(live);
        for (int i = kLive - 1; i >= 0; --i)
            pool.Delete(live[size_t(i)]);
        return sum;
    }
};

struct ItemArrayRecords
{
    Vesk::ItemArray<Record> items{kLive};
    std::vector<Record*> live = std::vector<Record*>(kLive);
    ItemArrayRecords() { items.InitializeArray(); }
    __attribute__((noinline)) int64_t Pass()
    {
        for (int i = 0; i < kLive; ++i)
            live[size_t(i)] = items.Take();
        const int64_t sum = SumOfNumbers(live);
        for (int i = kLive - 1; i >= 0; --i)
            items.Release(live[size_t(i)]);
        return sum;
    }
};

// The ring gives its records back in the order of taking.
struct ItemRingArrayRecords
{
    Vesk::ItemRingArray<Record> items{kLive};
    std::vector<Record*> live = std::vector<Record*>(kLive);
    __attribute__((noinline)) int64_t Pass()
    {
        for (int i = 0; i < kLive; ++i)
            live[size_t(i)] = items.Take();
        const int64_t sum = SumOfNumbers(live);
        for (int i = 0; i < kLive; ++i)
            items.Release(live[size_t(i)]);
        return sum;
    }
};

template <class Ours> void PoolBench(benchmark::State& state)
{
    Ours ours;
    HeapRecords heap;
    for (auto _ : state)
        benchmark::DoNotOptimize(ours.Pass());
    state.SetItemsProcessed(state.iterations() * kLive);
    vbench::ReportRatio(state, [&] { return ours.Pass(); }, [&] { return heap.Pass(); }, kGoal, 4);
}

void BM_DynamicArray_NewDelete(benchmark::State& state)
{
    PoolBench<DynamicArrayRecords>(state);
}
BENCHMARK(BM_DynamicArray_NewDelete);

void BM_Heap_NewDelete(benchmark::State& state)
{
    HeapRecords heap;
    for (auto _ : state)
        benchmark::DoNotOptimize(heap.Pass());
    state.SetItemsProcessed(state.iterations() * kLive);
}
BENCHMARK(BM_Heap_NewDelete);

void BM_ItemArray_TakeRelease(benchmark::State& state)
{
    PoolBench<ItemArrayRecords>(state);
}
BENCHMARK(BM_ItemArray_TakeRelease);

void BM_ItemRingArray_TakeRelease(benchmark::State& state)
{
    PoolBench<ItemRingArrayRecords>(state);
}
BENCHMARK(BM_ItemRingArray_TakeRelease);

// Builds a way-point list of 64 pointers, erases every other one, then clears it; what was left
// before the clear: the count and the sum of the kept values' places.
template <class List> __attribute__((noinline)) int64_t FillEraseClear(List& list, std::vector<int>& values)
{
    for (int& v : values)
        list.push_back(&v);
    for (auto it = list.begin(); it != list.end();)
    {
        it = list.erase(it);
        if (it != list.end())
            ++it;
    }
    int64_t check = int64_t(list.size()) << 32;
    for (int* p : list)
        check += p - values.data();
    list.clear();
    return check;
}

template <class List> void ListBench(benchmark::State& state, List& list)
{
    std::list<int*> reference;
    std::vector<int> values(64);
    for (auto _ : state)
        benchmark::DoNotOptimize(FillEraseClear(list, values));
    state.SetItemsProcessed(state.iterations() * 64);
    vbench::ReportRatio(state, [&] { return FillEraseClear(list, values); },
                        [&] { return FillEraseClear(reference, values); }, kGoal, 16);
}

void BM_PoolList_Pooled(benchmark::State& state)
{
    Vesk::PoolListDynamicArray<int*, 5012> pool;
    Vesk::PoolList<int*, Vesk::PoolListPoolSource<int*, 5012>> list{
        Vesk::PoolListPoolSource<int*, 5012>(&pool)};
    ListBench(state, list);
}
BENCHMARK(BM_PoolList_Pooled);

void BM_PoolList_Heap(benchmark::State& state)
{
    Vesk::PoolList<int*> list;
    ListBench(state, list);
}
BENCHMARK(BM_PoolList_Heap);

void BM_StdList(benchmark::State& state)
{
    std::list<int*> list;
    std::vector<int> values(64);
    for (auto _ : state)
        benchmark::DoNotOptimize(FillEraseClear(list, values));
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_StdList);

} // namespace
