// One AI frame of 100 guards walking paths on a generated level (a 24 x 24 grid network, 20
// units apart): each guard's movement step (steering along its path, waypoint holds, the stuck
// detector, the direct-way, obstacle, path and blocking-NPC checks, the door check and its body,
// head and fire parts) and the main thread's dirty blends (every fourth guard holds a dirty
// position). The "ratio" counter is the frame's time over the budget of 0.5 ms of one core (a
// quarter of the AI frame's 2 ms): at most 1.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "../BenchTiming.h"
#include "AI/manager/AI_Manager.h"
#include "AI/actors/AI_NPC.h"
#include "AI/navigation/AI_PathManager.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/actors/AI_UC_Path.h"
#include "AI/tasks/combat/AI_LevelAI.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/GlobalObject.h"
#include "World/INode.h"
#include "support/WayPointChunkWriter.h"

namespace
{

using namespace Vesk;
using namespace Vesk::kavrel;
using namespace Vesk::kavrel::ai;
namespace wc = Vesk::waypointchunk;

constexpr int kSide = 24;
constexpr float kSpacing = 20.0f;
constexpr int kGuards = 100;
constexpr double kBudget = 0.0005;
constexpr float kStep = 1.0f / 30.0f;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "bench_npcmove: %s\n", what);
    std::exit(1);
}

class Guard : public NPC
{
public:
    Guard(Manager* manager, BaseCombatActor* actor) : NPC(manager, actor) {}
    void Walk(IPath* path)
    {
        m_Status.dwStatusKind = m_NewStatusKind = STATUS_MOVE;
        m_Status.dwPolicy[MOVETYPE_POLICY] = m_NewPolicy[MOVETYPE_POLICY] = MOVETYPE_POLICY_PATH;
        m_Status.dwPolicy[MOVE_POLICY] = m_NewPolicy[MOVE_POLICY] = MOVE_POLICY_WALK;
        m_Status.dwPolicy[BODY_POLICY] = m_NewPolicy[BODY_POLICY] = BODY_POLICY_SIMPLE_MOVEMENT;
        m_dwFlag &= ~(F_STATUS_CHANGED | F_POLICY_CHANGED);
        SetPath(path);
    }
};

struct Level
{
    Manager manager;
    std::vector<std::unique_ptr<BaseCombatActor>> actors;
    std::vector<std::unique_ptr<Guard>> guards;

    Level()
    {
        wc::Graph g;
        for (int z = 0; z < kSide; ++z)
            for (int x = 0; x < kSide; ++x)
                g.Add(0, {float(x) * kSpacing, 0.0f, float(z) * kSpacing}, 8.0f);
        auto at = [](int x, int z) { return z * kSide + x; };
        for (int z = 0; z < kSide; ++z)
            for (int x = 0; x < kSide; ++x)
            {
                if (x + 1 < kSide)
                    g.Both(at(x, z), at(x + 1, z));
                if (z + 1 < kSide)
                    g.Both(at(x, z), at(x, z + 1));
            }
        wc::Chunk chunk = g.Build();
        chunk.boxMin = {-40.0f, -20.0f, -40.0f};
        chunk.boxMax = {kSide * kSpacing + 40.0f, 30.0f, kSide * kSpacing + 40.0f};
        test::MemoryLoad load(wc::Body(chunk));
        if (!manager.LoadWayPoints(&load, nullptr))
            Fail("the grid did not load");
        PathManager* paths = manager.GetComponent<PathManager>();
        for (int i = 0; i < kGuards; ++i)
        {
            const int x = (i * 7) % kSide, z = (i * 11) % kSide;
            const Vector3 start{float(x) * kSpacing, 0.0f, float(z) * kSpacing};
            const Vector3 finish{float((x + 12) % kSide) * kSpacing, 0.0f, float((z + 9) % kSide) * kSpacing};
            actors.push_back(std::make_unique<BaseCombatActor>());
            INode* node = actors.back()->m_Node;
            node->m_Position = start + Vector3(1.0f, 0.0f, 1.0f);
            node->UpdateLocalTransform();
            guards.push_back(std::make_unique<Guard>(&manager, actors.back().get()));
            IPath* path = paths->FindPath(start, finish, 0, nullptr);
            if (path == nullptr)
                Fail("a guard has no path");
            guards.back()->Walk(path);
            IPath::Release(path);
            if (i % 4 == 0)
            {
                const Vector3 aside = start + Vector3(3.0f, 0.0f, 0.0f);
                guards.back()->SetTargetPosition(&aside);
            }
        }
    }
    ~Level()
    {
        guards.clear();
        actors.clear();
    }

    void Frame()
    {
        SetAITime(GetAITime() + kStep);
        for (auto& guard : guards)
            guard->BlendDirtyPosition();
        for (auto& guard : guards)
            guard->Step(false, false, false);
    }

    // Every guard is in the Space and steers along a unit direction; a guard with a dirty
    // position has its node there.
    void Check() const
    {
        for (size_t i = 0; i < guards.size(); ++i)
        {
            const Guard& guard = *guards[i];
            if (guard.GetSpaceId() == -1)
                Fail("a guard is not in the Space");
            const float length = guard.GetMoveDirection().GetLength();
            if (!(length > 0.99f && length < 1.01f))
                Fail("a guard steers along no direction");
            if (guard.IsDirtyPosition() &&
                (actors[i]->m_Node->GetWorldPosition() - guard.GetBaseActorState().Position).GetLength() > 0.05f)
                Fail("a dirty position did not blend");
        }
    }
};

void GuardsFrame(benchmark::State& state)
{
    SetAITime(100.0f);
    SetAITimeStep(kStep);
    Level level;
    for (int i = 0; i < 4; ++i)
        level.Frame();
    level.Check();
    for (auto _ : state)
        level.Frame();
    const double seconds = vbench::SecondsPerPass([&] { level.Frame(); });
    level.Check();
    vbench::ReportGoal(state, "ratio", seconds / kBudget, vbench::Goal::AtMost, 1.0);
    SetAITimeStep(0.0f);
    SetAITime(0.0f);
}

BENCHMARK(GuardsFrame)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    Vesk::GlobalObjectManager::Build();
    Vesk::kavrel::ai::RegisterLevelAI();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
