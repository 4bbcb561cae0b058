// The actor's memory on its hot path against a plain baseline, in the same run on the same work:
// one register of a kind kept one object per entity and sorted by entity (as bodies and seen
// entities are), 32 entities; a pass stores each entity's description, finds each by its
// entity, and stores each again (the refresh of an entity already remembered). The baseline is a
// std::unordered_map from the entity's id to the same record (description, store time, both
// timers' start), doing the same stores, finds and refreshes. Goal: ratio at most 1.5.
// The "ratio" counter: samples of ours and of the baseline run back to back in turn (either one
// first), so that both sides of a pair meet the same load; a round's ratio is the median of its
// pairs' ratios, and the counter is the median of the rounds' ratios ("ratio_lo" and "ratio_hi"
// give the lowest and highest round). After the timing both sides must hold the same records.
//
// The ratio stood at 1.68 to 1.83 on a quiet machine while the entity index held a place in the
// list of objects (one more dependent load than the map) and the store was a call of its own
// (which tested its options and store time at every call). With the index naming the object
// itself and the common refresh and the indexed lookup built into the caller, it read 1.12 to
// 1.28 on a machine loaded by other work (load average 45 to 50; main's code read 1.71 to 1.77
// there in turn).
#include <benchmark/benchmark.h>

#include "../BenchTiming.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <unordered_map>
#include <vector>

#include "AI/actors/AI_BaseMemory.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Object.h"
#include "AI/perception/AI_MemoryManager.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/tasks/combat/AI_LevelAI.h"
#include "Client/app/BaseEntity.h"
#include "Core/GlobalObject.h"

using namespace Vesk;
using namespace Vesk::kavrel;
using namespace Vesk::kavrel::ai;

namespace
{

constexpr uint32_t kEntities = 32;

struct Record
{
    BaseMemory::ObjectData data;
    float storeTime = -1.0f;
    float storeStart = -1.0f;
    float seenStart = -1.0f;
};

class Baseline
{
public:
    void Store(const BaseMemory::ObjectData& d, float storeTime)
    {
        Record& r = m_Map[d.m_EntityData->GetEntityId()];
        r.data = d;
        r.storeTime = storeTime;
        r.storeStart = r.seenStart = GetAITime();
    }
    const Record* Find(const Object* entity) const
    {
        const auto it = m_Map.find(entity->GetEntityId());
        return it != m_Map.end() ? &it->second : nullptr;
    }
    size_t Size() const { return m_Map.size(); }

private:
    std::unordered_map<uint32_t, Record> m_Map;
};

struct World
{
    World()
    {
        kinds = std::make_unique<MemoryManager>(&manager);
        MemoryManager::ObjectDscr d;
        d.dwFlags =
            MemoryManager::F_HAS_ENTITY | MemoryManager::F_ENTITY_SINGLETON | MemoryManager::F_SORT_ENTITY;
        reg = kinds->RegisterObjectDscr("seen", d)->dwRegister;
        memory = std::make_unique<BaseMemory>(kinds->GetRegs(), kinds.get());
        memory->EnsureRegister(reg);
        for (uint32_t i = 0; i < kEntities; ++i)
        {
            auto e = std::make_unique<BaseEntity>();
            e->m_UniqueID = 1000u + (i * 7919u) % 4096u; // ids in no order of making
            objects.push_back(std::make_unique<Object>(Object::OBJECT_TYPE_SCRIPT, e.get(), &manager));
            entities.push_back(std::move(e));
            BaseMemory::ObjectData data;
            data.m_EntityData = objects.back().get();
            data.m_Id = int32_t(i);
            data.m_Positions.PushBack(Vector3(float(i), 0.0f, 2.0f * float(i)));
            descriptions.push_back(data);
        }
    }
    ~World()
    {
        memory.reset();
        objects.clear();
        kinds.reset();
    }

    Manager manager;
    std::unique_ptr<MemoryManager> kinds;
    std::unique_ptr<BaseMemory> memory;
    uint32_t reg = 0;
    std::vector<std::unique_ptr<BaseEntity>> entities;
    std::vector<std::unique_ptr<Object>> objects;
    std::vector<BaseMemory::ObjectData> descriptions;
};

// Each side's pass is a call of its own, so that a profiler can count them apart.
[[gnu::noinline]] uint64_t PassOurs(World& w)
{
    uint64_t found = 0;
    for (const BaseMemory::ObjectData& d : w.descriptions)
        w.memory->StoreInRegister(w.reg, &d, 0, 5.0f);
    for (const auto& o : w.objects)
        found += w.memory->FindByEntity(w.reg, o.get()) != nullptr;
    for (const BaseMemory::ObjectData& d : w.descriptions)
        w.memory->StoreInRegister(w.reg, &d, 0, 5.0f);
    return found;
}

[[gnu::noinline]] uint64_t PassBase(World& w, Baseline& b)
{
    uint64_t found = 0;
    for (const BaseMemory::ObjectData& d : w.descriptions)
        b.Store(d, 5.0f);
    for (const auto& o : w.objects)
        found += b.Find(o.get()) != nullptr;
    for (const BaseMemory::ObjectData& d : w.descriptions)
        b.Store(d, 5.0f);
    return found;
}

constexpr int kPassesPerSample = 20;
constexpr int kRounds = 7;
constexpr auto kRoundLength = std::chrono::milliseconds(200);

double Median(std::vector<double>& v)
{
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

struct Ratios
{
    double median = 0.0;
    double lo = 0.0;
    double hi = 0.0;
};

// Ours over the base as the header describes.
template <class A, class B> Ratios PairedRatios(A ours, B base)
{
    using Clock = std::chrono::steady_clock;
    std::vector<double> rounds;
    for (int round = 0; round < kRounds; ++round)
    {
        std::vector<double> pairs;
        const auto start = Clock::now();
        for (int pair = 0; Clock::now() - start < kRoundLength; ++pair)
        {
            const bool oursFirst = (pair & 1) == 0;
            const auto t0 = Clock::now();
            oursFirst ? ours() : base();
            const auto t1 = Clock::now();
            oursFirst ? base() : ours();
            const auto t2 = Clock::now();
            const double first = std::chrono::duration<double>(t1 - t0).count();
            const double second = std::chrono::duration<double>(t2 - t1).count();
            pairs.push_back(oursFirst ? first / second : second / first);
        }
        rounds.push_back(Median(pairs));
    }
    Ratios r;
    r.lo = *std::min_element(rounds.begin(), rounds.end());
    r.hi = *std::max_element(rounds.begin(), rounds.end());
    r.median = Median(rounds);
    return r;
}

// Whether our memory and the baseline hold the same records: one object per entity, each with the
// baseline's description, store time and timer starts, and no object left over in the pool.
bool SameRecords(World& w, const Baseline& b)
{
    if (w.memory->GetRegister(w.reg).Size() != kEntities || b.Size() != kEntities ||
        MemoryObject::NumPooled() != kEntities)
        return false;
    for (const auto& o : w.objects)
    {
        const MemoryObject* ours = w.memory->FindByEntity(w.reg, o.get());
        const Record* base = b.Find(o.get());
        if (ours == nullptr || base == nullptr || ours->m_Data != base->data ||
            ours->m_StoreTime != base->storeTime || !ours->m_StoreTimer.IsActive() ||
            ours->m_StoreTimer.GetStartTime() != base->storeStart || !ours->m_SeenTimer.IsActive() ||
            ours->m_SeenTimer.GetStartTime() != base->seenStart)
            return false;
    }
    return true;
}

void MemoryOurs(benchmark::State& state)
{
    SetAITime(12.5f);
    World w;
    for (auto _ : state)
        benchmark::DoNotOptimize(PassOurs(w));
    state.SetItemsProcessed(state.iterations() * kEntities * 3);
}
BENCHMARK(MemoryOurs)->Unit(benchmark::kMicrosecond);

void MemoryUnorderedMap(benchmark::State& state)
{
    SetAITime(12.5f);
    World w;
    Baseline baseline;
    for (auto _ : state)
        benchmark::DoNotOptimize(PassBase(w, baseline));
    state.SetItemsProcessed(state.iterations() * kEntities * 3);
}
BENCHMARK(MemoryUnorderedMap)->Unit(benchmark::kMicrosecond);

// The ratio, measured once per repetition (--benchmark_repetitions=N gives the median of N).
void MemoryRatio(benchmark::State& state)
{
    SetAITime(12.5f);
    World w;
    Baseline baseline;
    auto ours = [&]
    {
        for (int i = 0; i < kPassesPerSample; ++i)
            benchmark::DoNotOptimize(PassOurs(w));
    };
    auto base = [&]
    {
        for (int i = 0; i < kPassesPerSample; ++i)
            benchmark::DoNotOptimize(PassBase(w, baseline));
    };
    Ratios r;
    for (auto _ : state)
        r = PairedRatios(ours, base);
    vbench::ReportGoal(state, "ratio", r.median, vbench::Goal::AtMost, 1.5);
    state.counters["ratio_lo"] = r.lo;
    state.counters["ratio_hi"] = r.hi;
    // Both find every entity, and hold the same records.
    if (PassOurs(w) != kEntities || PassBase(w, baseline) != kEntities || !SameRecords(w, baseline))
        state.SkipWithError("the memory and the baseline differ");
}
BENCHMARK(MemoryRatio)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    GlobalObjectManager::Build();
    Vesk::kavrel::ai::RegisterLevelAI();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    GlobalObjectManager::Destroy();
    return 0;
}
