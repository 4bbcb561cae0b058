// A tactical query of 512 candidates on the service's private field with six potentials (four
// marked waypoints, a fix point and the empiric cone), run on the real AI service thread: the
// field set up from the query's state, rebuilt, and its lowest candidate found. The reference,
// on the same thread and the same candidates, is the same six sums written as one plain loop.
// "ratio" is ours over the reference (goal at most 1.5); "us" is one query in microseconds.
#include "../BenchTiming.h"
#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/foundation/AI_Alloc.h"
#include "AI/logic/AI_ConditionsSystem.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_ServiceThread.h"
#include "AI/navigation/AI_Space.h"
#include "AI/tactics/AI_TacticalField.h"
#include "AI/tactics/AI_TacticalService.h"
#include "AI/tasks/combat/AI_LevelAI.h"
#include "AI/tasks/AI_TaskSystem.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/GlobalObject.h"
#include "Core/RootServer.h"
#include "support/WayPointChunkWriter.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace Vesk;
using namespace Vesk::kavrel;
using namespace Vesk::kavrel::ai;

namespace
{

// Laid out by Level as 32 columns 2.5 apart and 16 rows 5 apart: candidate 33 is at x -37.5, z
// -35, and the whole grid spans x -40 to 37.5, z -40 to 35.
constexpr int kCandidates = 512;
const Vector3 kMarked[4] = {{20, 0, 20}, {-20, 0, 20}, {20, 0, -20}, {-20, 0, -20}};
// Both ways use these points and radii, so a change here moves the field and the plain loop
// together. The weights and the 0.2 scale are literals in Plain and have to be matched by hand.
const Vector3 kFixPoint(10, 0, 0);
constexpr float kFixRadius = 15.0f;
const Vector3 kEmpiric(0, 0, 30);
constexpr float kEmpiricRadius = 50.0f;
constexpr uint32_t kFields = (1u << TacticalField::FIELD_BAD_POINTS) | (1u << TacticalField::FIELD_FIX_POINT) |
                             (1u << TacticalField::FIELD_DISTANCE_EMPIRIC);

// One job on the service thread: runs the function once and finishes.
class Job : public IAsyncWorker
{
public:
    explicit Job(std::function<void()> run) : IAsyncWorker(0, 0, nullptr), m_Run(std::move(run)) {}
    uint32_t ServiceUpdate(utility::Variant*) override
    {
        m_Run();
        return ASYNC_FINISHED_NO_RESULT;
    }

private:
    std::function<void()> m_Run;
};

// Holds everything a query needs. Members are destroyed in reverse order, so the client and the
// root server, declared before the manager, outlive it.
struct Level
{
    Level()
    {
        SetAITime(10.0f);
        manager = std::make_unique<Manager>();
        manager->GetComponent<ConditionsSystem>()->Initialize();
        manager->GetComponent<TaskSystemManager>()->Initialize();
        manager->GetComponent<Space>()->SetBounds(Box3{{-2000, -100, -2000}, {2000, 500, 2000}});
        guard = dynamic_cast<Actor*>(manager->CreateActor(&client, nullptr));
        client.m_AIActor = guard;
        namespace wc = waypointchunk;
        wc::Graph g;
        for (const Vector3& p : kMarked)
            g.Add(0, {p.x, p.y, p.z}, 10.0f);
        test::MemoryLoad body(wc::Body(g.Build()));
        manager->LoadWayPoints(&body, nullptr);
        service = dynamic_cast<TacticalService*>(GetComponentAt(manager.get(), COMPONENT_TACTICAL_SERVICE));
        field = dynamic_cast<TacticalField*>(GetComponentAt(manager.get(), COMPONENT_TACTICAL_FIELD));
        thread = manager->GetComponent<ServiceThread>();
        // An early return leaves the candidates empty and the thread not initialized;
        // TacticalQuery tests the same three pointers before it uses the level.
        if (service == nullptr || field == nullptr || guard == nullptr)
            return;
        // The query's state, as a task configures its field before it asks.
        field->Lock(guard, region, kFields);
        field->SetFixPoint(kFixPoint, kFixRadius, 1.0f);
        field->SetEmpiricPoint(kEmpiric, kEmpiricRadius, 1.0f);
        // Copied out while the lock is still held. Ours replays this copy on every pass, so the
        // shared field isn't needed again.
        state = field->GetState();
        field->Unlock();
        for (int i = 0; i < kCandidates; ++i)
            candidates.push_back(Vector3(-40.0f + 2.5f * float(i % 32), 0.0f, -40.0f + 5.0f * float(i / 32)));
        // Comes after the state and the candidates are filled. Jobs read both without a lock,
        // which holds only as long as nothing writes them from here on.
        thread->Initialize();
    }
    ~Level()
    {
        // The thread stops first, so that no job runs while the actors and the manager are taken
        // down.
        if (thread != nullptr)
            thread->Shutdown();
        ActorManager* actors = manager->GetComponent<ActorManager>();
        // Takes the first actor each time, since the count shrinks with each removal.
        while (actors->NumActors() > 0)
            actors->RemoveActor(actors->GetActor(0)->GetClientActor());
        manager.reset();
    }

    // The service's way: its private field takes the query's state, rebuilds and is searched.
    const Vector3* Ours()
    {
        TacticalField& own = service->GetPrivateField();
        own.Lock(state.m_RequestActor, state.m_Region, state.m_Fields);
        own.SetState(state);
        own.Evaluate();
        const Vector3* best = own.FindMinPoint(candidates.data(), candidates.data() + candidates.size());
        own.Unlock();
        return best;
    }

    // The same sums as one plain loop.
    const Vector3* Plain() const
    {
        const Vector3* best = nullptr;
        // Meaningless until best is set; the null test below makes the first candidate the
        // starting minimum whatever its total.
        float bestValue = 0.0f;
        const float fixScale = 1.0f / kFixRadius, coneScale = 1.0f / kEmpiricRadius;
        for (const Vector3& p : candidates)
        {
            float total = 0.0f;
            for (const Vector3& c : kMarked)
            {
                const float u = (p.x - c.x) * 0.2f, v = (p.z - c.z) * 0.2f;
                const float U = u * u, V = v * v, D = U + V, D2 = D * D;
                // Adds 1 on the mark itself and falls off fast: 5 units away along x, u, U and D
                // are 1, which gives 1 / (1 + 3 + 16) = 0.05.
                total += 1.0f / (1.0f + 3.0f * U + 3.0f * V + 16.0f * D2 * D);
            }
            {
                const float u = (p.x - kFixPoint.x) * fixScale, v = (p.z - kFixPoint.z) * fixScale;
                const float U = u * u, V = v * v, U2 = U * U, V2 = V * V;
                // A well with its floor at the fix point, where the term is -1. At 15 units along
                // x, U is 1 and it gives 0.05 - exp(-4), about 0.03; further out the 0.05 slopes
                // take over.
                total += 0.05f * U - std::exp(-4.0f * U2 - 4.0f * V2) + 0.05f * V;
            }
            {
                const float u = (p.x - kEmpiric.x) * coneScale, v = (p.z - kEmpiric.z) * coneScale;
                const float root = std::sqrt(u * u + v * v);
                // Zero at the empiric point and rising slowly with distance: at the full radius of
                // 50, root is 1 and the term is ln 2.8, about 1.03.
                total += std::log(1.0f + 1.8f * root);
            }
            // Strictly greater, so of equal totals the earlier candidate stays.
            if (best == nullptr || bestValue > total)
            {
                best = &p;
                bestValue = total;
            }
        }
        return best;
    }

    // Runs the function on the service thread and waits for it.
    bool OnServiceThread(std::function<void()> run)
    {
        auto* job = utility::new_dynamic<Job>(std::move(run));
        if (job == nullptr)
            return false;
        thread->AddWorker(job);
        while (job->GetState() == IAsyncWorker::STATE_PENDING)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        // Released only after the last read of its state.
        job->Release();
        return true;
    }

    std::unique_ptr<RootServer> root = std::make_unique<RootServer>();
    BaseCombatActor client;
    std::unique_ptr<Manager> manager;
    Actor* guard = nullptr;
    TacticalService* service = nullptr;
    TacticalField* field = nullptr;
    ServiceThread* thread = nullptr;
    Box3 region{{-100, -50, -100}, {100, 50, 100}};
    TacticalField::State state;
    std::vector<Vector3> candidates;
};

void TacticalQuery(benchmark::State& bench)
{
    Level level;
    if (level.service == nullptr || level.field == nullptr || level.guard == nullptr)
    {
        bench.SkipWithError("the level was not made");
        return;
    }
    // Stays false if the job never runs, so that case ends in the error below and no figures are
    // reported.
    bool same = false;
    double ratio = 0.0, seconds = 0.0;
    level.OnServiceThread(
        [&]
        {
            // Compares addresses in the same vector, so a tie resolved differently would also
            // count as a mismatch.
            same = level.Ours() == level.Plain();
            // DoNotOptimize keeps the compiler from dropping a search whose result is otherwise
            // unused.
            ratio = vbench::RatioOfPasses([&] { benchmark::DoNotOptimize(level.Ours()); },
                                          [&] { benchmark::DoNotOptimize(level.Plain()); });
            seconds = vbench::SecondsPerPass([&] { return level.Ours(); });
        });
    if (!same)
    {
        bench.SkipWithError("the service and the plain loop chose different candidates");
        return;
    }
    // This loop's time includes handing over the job and the 200 microsecond polling sleep. The
    // ratio and "us" were therefore measured inside one job, where only the queries count.
    for (auto _ : bench)
        level.OnServiceThread([&] { benchmark::DoNotOptimize(level.Ours()); });
    vbench::ReportGoal(bench, "ratio", ratio, vbench::Goal::AtMost, 1.5);
    bench.counters["us"] = seconds * 1e6;
    bench.SetItemsProcessed(bench.iterations() * kCandidates);
}

} // namespace

BENCHMARK(TacticalQuery)->Unit(benchmark::kMicrosecond)->Iterations(20);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // The global objects must exist before a Level is made and outlast it; each Level is local to
    // TacticalQuery, so it is gone before Destroy.
    GlobalObjectManager::Build();
    Vesk::kavrel::ai::RegisterLevelAI();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    GlobalObjectManager::Destroy();
    return 0;
}
