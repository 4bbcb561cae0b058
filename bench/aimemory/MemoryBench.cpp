// The actor's memory on its hot path against a plain baseline, in the same run on the same work:
// one register of a kind kept one object per entity and sorted by entity (as bodies and seen
// entities are), 32 entities; a pass stores each entity's description, finds each by its
// entity, and stores each again (the refresh of an entity already remembered). The baseline is a
// std::unordered_map from the entity's id to the same record (description, store time, both
// timers' start), doing the same stores, finds and refreshes. Goal: ratio at most 1.5.
// The "ratio" counter is our median pass time over the baseline's; passes alternate.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <unordered_map>
#include <vector>

#include "../BenchTiming.h"
#include "AI/AI_BaseMemory.h"
#include "AI/AI_Manager.h"
#include "AI/AI_Object.h"
#include "AI/AI_Timer.h"
#include "Client/BaseEntity.h"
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

uint64_t PassOurs(World& w)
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

uint64_t PassBase(World& w, Baseline& b)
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

constexpr int kPassesPerSample = 50;

void MemoryOurs(benchmark::State& state)
{
    World w;
    Baseline baseline;
    for (auto _ : state)
        benchmark::DoNotOptimize(PassOurs(w));
    state.SetItemsProcessed(state.iterations() * kEntities * 3);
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
    state.counters["ratio"] = vbench::RatioOfPasses(ours, base);
    // Both remember every entity once, and find each.
    if (w.memory->GetRegister(w.reg).Size() != kEntities || baseline.Size() != kEntities ||
        PassOurs(w) != kEntities || PassBase(w, baseline) != kEntities)
        state.SkipWithError("an entity was lost");
}
BENCHMARK(MemoryOurs)->Unit(benchmark::kMicrosecond);

void MemoryUnorderedMap(benchmark::State& state)
{
    World w;
    Baseline baseline;
    for (auto _ : state)
        benchmark::DoNotOptimize(PassBase(w, baseline));
    state.SetItemsProcessed(state.iterations() * kEntities * 3);
}
BENCHMARK(MemoryUnorderedMap)->Unit(benchmark::kMicrosecond);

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
