// One step of the sense machine with 100 guards around one player: every guard's player test, the
// object scans of six of them, the body scheduling and the ring's sight tests of four bodies, all
// through a see-through hedge, and three sounds reported each step. "ms" is one step in
// milliseconds; "ratio" is that step over its budget of 0.3 ms of one core (goal at most 1). The
// run checks that every guard got his player result each step.
#include "../BenchTiming.h"
#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/logic/AI_ConditionsSystem.h"
#include "AI/manager/AI_Manager.h"
#include "AI/actors/AI_ObjectsManager.h"
#include "AI/manager/AI_Player.h"
#include "AI/perception/AI_SenceMachine.h"
#include "AI/tasks/combat/AI_LevelAI.h"
#include "AI/tasks/AI_TaskSystem.h"
#include "AI/foundation/AI_Timer.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/GlobalObject.h"
#include "Core/RootServer.h"
#include "World/INode.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

using namespace Vesk;
using namespace Vesk::kavrel;
using namespace Vesk::kavrel::ai;

namespace
{

constexpr int kGuards = 100;
constexpr int kBodies = 4;
constexpr double kBudgetSeconds = 0.0003;

// Members are destroyed in reverse order of declaration, so the clients go before their nodes, and
// both go before the manager and the root server.
struct Level
{
    Level()
    {
        SetAITime(10.0f);
        manager.GetComponent<ConditionsSystem>()->Initialize();
        manager.GetComponent<TaskSystemManager>()->Initialize();
        actors = manager.GetComponent<ActorManager>();
        objects = manager.GetComponent<ObjectsManager>();
        // The cast gives null when the slot is empty or holds another type; Step uses the pointer
        // untested, so SenseMachineStep checks it first.
        senses = dynamic_cast<SenseMachine*>(manager.GetComponentSlot(COMPONENT_SENSE_MACHINE));
        playerNode.m_LocalMatrix.SetTranslationPart(Vector3(0.0f, 0.0f, 0.0f));
        playerCharacter.m_Node = &playerNode;
        manager.AddPlayer(&playerCharacter, nullptr, false, false);
        clients.resize(kGuards);
        nodes.resize(kGuards);
        for (int i = 0; i < kGuards; ++i)
        {
            nodes[size_t(i)] = std::make_unique<INode>();
            // Ten guards to a row, 8 units apart: guard 37 is in column 7 of row 3, at x = 56 - 40
            // = 16 and z = 24 + 20 = 44. The nearest row is at z 20, the farthest at z 92.
            nodes[size_t(i)]->m_LocalMatrix.SetTranslationPart(
                Vector3(float(i % 10) * 8.0f - 40.0f, 0.0f, float(i / 10) * 8.0f + 20.0f));
            clients[size_t(i)] = std::make_unique<BaseCombatActor>();
            clients[size_t(i)]->m_Node = nodes[size_t(i)].get();
            // A guard whose actor is not made is left out of the list, and the benchmark then
            // stops because the list's size is not kGuards.
            if (Actor* a = actors->CreateActor(clients[size_t(i)].get(), nullptr))
            {
                clients[size_t(i)]->m_AIActor = a;
                a->Enable();
                guards.push_back(a);
            }
        }
        actors->UpdateEnabling();
        for (int i = 0; i < kBodies; ++i)
        {
            // Each body is allocated on its own, so the address given to the objects manager stays
            // valid when the vector grows.
            bodies.push_back(std::make_unique<BaseEntity>());
            objects->AddDeadBody(bodies.back().get());
            objects->GetObject(Object::OBJECT_TYPE_BODY, bodies.back().get());
        }
        // The box fills z 10 to 14, between the player at z 0 and the first row at z 20. It is
        // wide enough for the outermost lines too: from x -40, z 20 the line to the player passes
        // z 14 at x -28, inside the box's -50.
        if (senses != nullptr)
            senses->AddBlockVisionBox(0, Box3{Vector3(-50.0f, 0.0f, 10.0f), Vector3(50.0f, 20.0f, 14.0f)}, 0.3f,
                                      0.6f, false);
    }
    ~Level()
    {
        // This runs while the clients still exist, since removal looks an actor up by its client.
        // Index 0 is taken each time because the list shrinks.
        while (actors->NumActors() > 0)
            actors->RemoveActor(actors->GetActor(0)->GetClientActor());
        manager.RemovePlayer(&playerCharacter);
        playerCharacter.m_Node = nullptr;
        // The nodes belong to this struct, so the characters drop their pointers to them before
        // either is destroyed.
        for (auto& c : clients)
            c->m_Node = nullptr;
    }
    // One step, timed alone; the guards' events are taken away after it. False when a guard
    // missed his player result.
    bool Step(double& seconds)
    {
        // The clock moves on by a thirtieth of a second before the update, and the sounds are
        // added before the timer starts, so neither is counted.
        time += 1.0f / 30.0f;
        SetAITime(time);
        for (int i = 0; i < 3; ++i)
            senses->AddSound(Sound{Vector3(float(i) * 10.0f, 0.0f, 40.0f), 60.0f, uint32_t(i)});
        const auto start = std::chrono::steady_clock::now();
        senses->UpdateAsync();
        // The time is added to what the caller passed, so the caller must start from zero.
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        bool all = true;
        for (uint32_t i = 0; i < actors->NumEnabledActors(); ++i)
        {
            Actor* a = actors->GetEnabledActor(i);
            bool result = false;
            // The events are read before ProcessEvents; a result left in the queue would otherwise
            // pass for the next step's. With no enabled actors the check would hold trivially,
            // which the benchmark's minimum of 55 rules out.
            for (uint32_t e = 0; e < a->NumEvents(); ++e)
                result = result || a->GetEvent(e).kind == Actor::EVENT_ENEMY_INFO;
            all = all && result;
            a->ProcessEvents();
        }
        return all;
    }

    std::unique_ptr<RootServer> root = std::make_unique<RootServer>();
    Manager manager;
    ActorManager* actors = nullptr;
    ObjectsManager* objects = nullptr;
    SenseMachine* senses = nullptr;
    INode playerNode;
    BaseCombatActor playerCharacter;
    std::vector<std::unique_ptr<INode>> nodes;
    std::vector<std::unique_ptr<BaseCombatActor>> clients;
    std::vector<std::unique_ptr<BaseEntity>> bodies;
    std::vector<Actor*> guards;
    float time = 10.0f;
};

void SenseMachineStep(benchmark::State& state)
{
    Level level;
    if (level.senses == nullptr || level.guards.size() != size_t(kGuards) || level.actors->NumEnabledActors() < 55)
    {
        state.SkipWithError("the guards were not made or do not run");
        return;
    }
    double seconds = 0.0;
    bool all = true;
    // Step stands left of the && so that it still runs after an earlier step has failed.
    for (auto _ : state)
        all = level.Step(seconds) && all;
    if (!all)
        state.SkipWithError("a guard missed his player result");
    // The library's own loop also times the sounds and the event handling, so the reported figure
    // comes from this separate run, which sums only the update times over about 300 ms.
    double timed = 0.0;
    int steps = 0;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(300))
    {
        level.Step(timed);
        ++steps;
    }
    // For example, 0.012 s over 50 steps is 0.00024 s a step: "ms" is 0.24 and "ratio" 0.8.
    const double perStep = timed / steps;
    state.counters["ms"] = perStep * 1000.0;
    vbench::ReportGoal(state, "ratio", perStep / kBudgetSeconds, vbench::Goal::AtMost, 1.0);
    state.counters["enabled"] = double(level.actors->NumEnabledActors());
    state.SetItemsProcessed(state.iterations() * kGuards);
}

} // namespace

BENCHMARK(SenseMachineStep)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // The global objects must outlast every Level; each Level is local to its benchmark function,
    // so it is gone before Destroy.
    GlobalObjectManager::Build();
    Vesk::kavrel::ai::RegisterLevelAI();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    GlobalObjectManager::Destroy();
    return 0;
}
