// Two actors' memories meet: one register of a kind sorted by entity (as bodies are), 500
// entities in each, 450 of them shared. A pass synchronises the two memories at a distance past
// the kind's radius, so both directions' lists are gathered (the ordered differences of the two
// registers) and nothing is stored, and the next pass finds the same work. The baseline is
// std::set_difference in both directions over the same sorted entity ids. Goal: ratio at most 2.
// The "ratio" counter is our median pass time over the baseline's; passes alternate. At the end
// a synchronisation within reach must leave both memories with the 550 entities of the union.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

#include "../BenchTiming.h"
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

constexpr uint32_t kEach = 500;
constexpr uint32_t kShared = 450;
constexpr uint32_t kUnion = 2 * kEach - kShared;

struct World
{
    World()
    {
        SetAITime(10.0f);
        kinds = std::make_unique<MemoryManager>(&manager);
        MemoryManager::ObjectDscr d;
        d.dwFlags = MemoryManager::F_SYNCHRONIZE | MemoryManager::F_HAS_ENTITY | MemoryManager::F_ENTITY_SINGLETON |
                    MemoryManager::F_SORT_ENTITY | MemoryManager::F_HASH_OBJECTS;
        d.fSynchronizeRadius = 100.0f;
        reg = kinds->RegisterObjectDscr("bodies", d)->dwRegister;
        for (auto& m : memories)
        {
            m = std::make_unique<BaseMemory>(kinds->GetRegs(), kinds.get());
            m->EnsureRegister(reg);
        }
        for (uint32_t i = 0; i < kUnion; ++i)
        {
            auto e = std::make_unique<BaseEntity>();
            e->m_UniqueID = 1000u + (i * 7919u) % 65536u; // ids in no order of making
            objects.push_back(std::make_unique<Object>(Object::OBJECT_TYPE_SCRIPT, e.get(), &manager));
            entities.push_back(std::move(e));
            BaseMemory::ObjectData data;
            data.m_EntityData = objects.back().get();
            // The first memory knows 0..499, the second 50..549.
            if (i < kEach)
            {
                memories[0]->StoreInRegister(reg, &data, BaseMemory::STORE_SILENT, -1.0f);
                ids[0].push_back(entities.back()->m_UniqueID);
            }
            if (i >= kUnion - kEach)
            {
                memories[1]->StoreInRegister(reg, &data, BaseMemory::STORE_SILENT, -1.0f);
                ids[1].push_back(entities.back()->m_UniqueID);
            }
        }
        std::sort(ids[0].begin(), ids[0].end());
        std::sort(ids[1].begin(), ids[1].end());
        SetAITime(20.0f);
    }
    ~World()
    {
        for (auto& m : memories)
            m.reset();
        objects.clear();
        kinds.reset();
        SetAITime(0.0f);
    }

    Manager manager;
    std::unique_ptr<MemoryManager> kinds;
    std::unique_ptr<BaseMemory> memories[2];
    uint32_t reg = 0;
    std::vector<std::unique_ptr<BaseEntity>> entities;
    std::vector<std::unique_ptr<Object>> objects;
    std::vector<uint32_t> ids[2];
};

// Past the radius: the lists are gathered, nothing passes.
constexpr float kFar = 1000.0f;

bool PassOurs(World& w)
{
    return BaseMemory::Synchronize(w.memories[0].get(), w.memories[1].get(), &kFar);
}

size_t PassBase(const World& w)
{
    std::vector<uint32_t> toTwo;
    std::vector<uint32_t> toOne;
    std::set_difference(w.ids[0].begin(), w.ids[0].end(), w.ids[1].begin(), w.ids[1].end(), std::back_inserter(toTwo));
    std::set_difference(w.ids[1].begin(), w.ids[1].end(), w.ids[0].begin(), w.ids[0].end(), std::back_inserter(toOne));
    return toTwo.size() + toOne.size();
}

constexpr int kPassesPerSample = 20;

void SyncOurs(benchmark::State& state)
{
    World w;
    for (auto _ : state)
        benchmark::DoNotOptimize(PassOurs(w));
    state.SetItemsProcessed(state.iterations() * 2 * kEach);
    auto ours = [&]
    {
        for (int i = 0; i < kPassesPerSample; ++i)
            benchmark::DoNotOptimize(PassOurs(w));
    };
    auto base = [&]
    {
        for (int i = 0; i < kPassesPerSample; ++i)
            benchmark::DoNotOptimize(PassBase(w));
    };
    vbench::ReportGoal(state, "ratio", vbench::RatioOfPasses(ours, base), vbench::Goal::AtMost, 2.0);
    // Within reach both memories end with the union, as the baseline's differences say.
    const size_t missing = PassBase(w);
    if (PassOurs(w) || !BaseMemory::Synchronize(w.memories[0].get(), w.memories[1].get(), nullptr) ||
        missing != 2 * (kEach - kShared) || w.memories[0]->GetRegister(w.reg).Size() != kUnion ||
        w.memories[1]->GetRegister(w.reg).Size() != kUnion)
        state.SkipWithError("the exchange lost or doubled an entity");
}
BENCHMARK(SyncOurs)->Unit(benchmark::kMicrosecond);

void SyncSetDifference(benchmark::State& state)
{
    World w;
    for (auto _ : state)
        benchmark::DoNotOptimize(PassBase(w));
    state.SetItemsProcessed(state.iterations() * 2 * kEach);
}
BENCHMARK(SyncSetDifference)->Unit(benchmark::kMicrosecond);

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
