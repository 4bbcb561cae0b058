// The AI frame of 100 guards and one player with every guard's relations on top: the enemy
// choice, the watch-actor choice of ten companions among all hundred, and the conditions update
// of each guard that runs a task. "ms" is one such frame in milliseconds, "budget" that frame over
// the AI frame budget of 2 ms of one core (goal at most 1); "ratio" is the frame over the same
// frame without the relations (the plain actor steps).
#include "../BenchTiming.h"
#include "AI/AI_Actor.h"
#include "AI/AI_ActorManager.h"
#include "AI/AI_ConditionsSystem.h"
#include "AI/AI_EnemyInformation.h"
#include "AI/AI_Manager.h"
#include "AI/AI_Player.h"
#include "AI/AI_TaskSystem.h"
#include "AI/AI_Timer.h"
#include "Client/BaseCombatActor.h"
#include "Core/GlobalObject.h"
#include "Core/RootServer.h"
#include "World/INode.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace Vesk;
using namespace Vesk::kavrel;
using namespace Vesk::kavrel::ai;

namespace
{

constexpr int kGuards = 100;
constexpr int kCompanions = 10;
constexpr double kBudgetSeconds = 0.002;

// Makes a guard the companion of a player (the set-up's "AI_FriendPlayer").
struct Companion : Actor
{
    static void Befriend(Actor* actor, Player* player) { actor->*(&Companion::m_FriendPlayer) = player; }
};

struct Level
{
    Level()
    {
        SetAITime(10.0f);
        manager.GetComponent<ConditionsSystem>()->Initialize();
        manager.GetComponent<TaskSystemManager>()->Initialize();
        actors = manager.GetComponent<ActorManager>();
        playerNode.m_LocalMatrix.SetTranslationPart(Vector3(0.0f, 0.0f, 0.0f));
        playerCharacter.m_Node = &playerNode;
        player = static_cast<Player*>(manager.AddPlayer(&playerCharacter, nullptr, false, false).player);
        clients.resize(kGuards);
        nodes.resize(kGuards);
        for (int i = 0; i < kGuards; ++i)
        {
            const float far = i % 2 == 0 ? 0.0f : 2000.0f;
            nodes[size_t(i)] = std::make_unique<INode>();
            nodes[size_t(i)]->m_LocalMatrix.SetTranslationPart(
                Vector3(far + float(i % 10) * 5.0f, 0.0f, float(i / 10) * 5.0f));
            clients[size_t(i)] = std::make_unique<BaseCombatActor>();
            clients[size_t(i)]->m_Node = nodes[size_t(i)].get();
            if (Actor* a = actors->CreateActor(clients[size_t(i)].get(), nullptr))
            {
                clients[size_t(i)]->m_AIActor = a;
                guards.push_back(a);
            }
        }
        // The player joins: every guard gets its records of him; half of them know where he is.
        manager.Update(0.0f);
        for (size_t i = 0; i < guards.size(); ++i)
        {
            if (player != nullptr && i % 2 == 0)
                if (EnemyInformation* record = guards[i]->GetEnemyInfo(player->GetIndex()))
                    record->SetFlags(EnemyInformation::F_KNOW_POSITION | EnemyInformation::F_KNOW_FORM);
            // The companions stand among the near guards.
            if (i % 2 == 0 && i < size_t(2 * kCompanions))
            {
                Companion::Befriend(guards[i], player);
                guards[i]->SetActorFlags(guards[i]->GetActorFlags() | Actor::F_WATCH_ACTORS);
            }
        }
    }
    ~Level()
    {
        while (actors->NumActors() > 0)
            actors->RemoveActor(actors->GetActor(0)->GetClientActor());
        manager.RemovePlayer(&playerCharacter);
        playerCharacter.m_Node = nullptr;
        for (auto& c : clients)
            c->m_Node = nullptr;
    }
    void Frame(bool relations)
    {
        time += 1.0f / 30.0f;
        SetAITime(time);
        if (player != nullptr)
            player->Update();
        actors->StepMain(0.0f);
        actors->FlushQueues();
        if (player != nullptr)
            player->UpdateAsync();
        if (relations)
            for (Actor* a : guards)
            {
                a->ChooseEnemyPlayer();
                if ((a->GetActorFlags() & Actor::F_WATCH_ACTORS) != 0)
                    a->UpdateWatchActor();
            }
        actors->PreStepActors(0.0f);
        actors->StepActors(0.0f);
        actors->PostStepActors(0.0f);
        if (relations)
            for (Actor* a : guards)
                if (a->GetConditions() != nullptr && a->GetTaskSchedule() != nullptr &&
                    !a->GetTaskSchedule()->IsEmpty())
                    a->UpdateConditions();
        ++frame;
    }

    std::unique_ptr<RootServer> root = std::make_unique<RootServer>();
    Manager manager;
    ActorManager* actors = nullptr;
    INode playerNode;
    BaseCombatActor playerCharacter;
    Player* player = nullptr;
    std::vector<std::unique_ptr<INode>> nodes;
    std::vector<std::unique_ptr<BaseCombatActor>> clients;
    std::vector<Actor*> guards;
    float time = 10.0f;
    size_t frame = 0;
};

void RelationsFrame(benchmark::State& state)
{
    Level level;
    if (level.guards.size() != size_t(kGuards) || level.player == nullptr)
    {
        state.SkipWithError("the guards or the player were not made");
        return;
    }
    if (level.guards[0]->GetEnemyInfo(level.player->GetIndex()) == nullptr)
    {
        state.SkipWithError("the joining player gave the guards no records");
        return;
    }
    // A second of frames, then every near companion watches a guard and a guard that knows the
    // player has chosen him.
    for (int i = 0; i < 30; ++i)
        level.Frame(true);
    int watching = 0;
    for (int i = 0; i < 2 * kCompanions; i += 2)
        watching += level.guards[size_t(i)]->GetWatchActor() != nullptr ? 1 : 0;
    if (watching != kCompanions)
    {
        state.SkipWithError("a companion watches nobody");
        return;
    }
    if (level.guards[30]->GetEnemyPlayer() != level.player)
    {
        state.SkipWithError("a guard that knows the player did not choose him");
        return;
    }
    for (auto _ : state)
        level.Frame(true);
    const double seconds = vbench::SecondsPerPass([&] { level.Frame(true); });
    state.counters["ms"] = seconds * 1000.0;
    state.counters["budget"] = seconds / kBudgetSeconds;
    state.counters["ratio"] = vbench::RatioOfPasses([&] { level.Frame(true); }, [&] { level.Frame(false); });
    state.SetItemsProcessed(state.iterations() * kGuards);
}

} // namespace

BENCHMARK(RelationsFrame)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    GlobalObjectManager::Build();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    GlobalObjectManager::Destroy();
    return 0;
}
