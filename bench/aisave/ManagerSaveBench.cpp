// The level AI's chunk of 100 guards and one player, saved into memory and loaded back, against
// writing the same bytes to a temporary file with fwrite and reading them back with fread. "ratio"
// is the reference's time over ours (goal at least 0.5); "bytes" the chunk's size.
#include "../BenchTiming.h"
#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/logic/AI_ConditionsSystem.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Player.h"
#include "AI/tasks/AI_TaskSystem.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/GlobalObject.h"
#include "Core/ILoad.h"
#include "Core/LoadBuffer.h"
#include "Core/RootServer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

using namespace Vesk;
using namespace Vesk::kavrel;
using namespace Vesk::kavrel::ai;

namespace
{

constexpr int kGuards = 100;

struct Level
{
    Level()
    {
        SetAITime(10.0f);
        manager.GetComponent<ConditionsSystem>()->Initialize();
        manager.GetComponent<TaskSystemManager>()->Initialize();
        actors = manager.GetComponent<ActorManager>();
        manager.AddPlayer(&playerCharacter, nullptr, false, false);
        clients.resize(kGuards);
        for (int i = 0; i < kGuards; ++i)
        {
            clients[size_t(i)] = std::make_unique<BaseCombatActor>();
            if (Actor* a = actors->CreateActor(clients[size_t(i)].get(), nullptr))
                clients[size_t(i)]->m_AIActor = a;
        }
        for (uint32_t group = 0; group < 20; ++group)
            manager.SetAlertGroup(group * 7, true, 60.0f);
    }
    ~Level()
    {
        while (actors->NumActors() > 0)
            actors->RemoveActor(actors->GetActor(0)->GetClientActor());
        manager.RemovePlayer(&playerCharacter);
    }
    // The chunk, with the characters registered under the writer's ids as a restore does.
    std::vector<uint8_t> Save()
    {
        test::SerialSave save;
        if (!manager.Save(&save))
            return {};
        ILoad::ClearPointers();
        for (const auto& [object, id] : save.ids)
            ILoad::RegisterPointer(const_cast<void*>(object), id);
        return save.bytes;
    }
    bool Load(const std::vector<uint8_t>& bytes)
    {
        test::MemoryLoad load(bytes);
        const bool ok = manager.Load(&load);
        manager.SyncTimers();
        manager.SetFlags(manager.GetFlags() & ~Manager::F_LOAD_STATE);
        return ok;
    }

    std::unique_ptr<RootServer> root = std::make_unique<RootServer>();
    Manager manager;
    ActorManager* actors = nullptr;
    BaseCombatActor playerCharacter;
    std::vector<std::unique_ptr<BaseCombatActor>> clients;
};

void ChunkSaveLoad(benchmark::State& state)
{
    Level level;
    if (level.actors->NumActors() != uint32_t(kGuards))
    {
        state.SkipWithError("the guards were not made");
        return;
    }
    const std::vector<uint8_t> bytes = level.Save();
    if (bytes.empty() || !level.Load(bytes) || level.Save() != bytes)
    {
        state.SkipWithError("the chunk does not come back");
        return;
    }
    auto ours = [&] {
        const std::vector<uint8_t> saved = level.Save();
        benchmark::DoNotOptimize(level.Load(saved));
    };
    std::vector<uint8_t> read(bytes.size());
    auto reference = [&] {
        std::FILE* f = std::tmpfile();
        if (f == nullptr)
            return;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fflush(f);
        std::rewind(f);
        benchmark::DoNotOptimize(std::fread(read.data(), 1, read.size(), f));
        std::fclose(f);
    };
    for (auto _ : state)
        ours();
    reference();
    if (read != bytes)
    {
        state.SkipWithError("the reference did not read its bytes back");
        return;
    }
    state.counters["ratio"] = 1.0 / vbench::RatioOfPasses(ours, reference);
    state.counters["bytes"] = double(bytes.size());
}

} // namespace

BENCHMARK(ChunkSaveLoad)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    GlobalObjectManager::Build();
    // The reader's pointer table lives in the load buffer.
    LoadBuffer::Initialize(LoadBuffer::kDefaultSize);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ILoad::ClearPointers();
    LoadBuffer::Dispose();
    GlobalObjectManager::Destroy();
    return 0;
}
