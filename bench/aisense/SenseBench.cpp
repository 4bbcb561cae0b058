// An actor's CanSeePlayer on the demo level's world, at its scale (a metre is kDemoScale units): a
// guard at the hall's south end looks north for a player at 256 places ahead of him, in the hall
// and through the door in the store, a third of them low behind the floor's edge. Each place lies inside his cone and height band, so every question costs exactly one ray.
// - CanSeePlayer: the sense's whole question (cone, band, room-aware ray); the "ratio" counter is
//   its time over the reference's, at most 1.5;
// - SenseRays: the reference, the same rays through the world wrapper alone.
// Before timing, the sense's answers are checked against the rays'.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "../BenchTiming.h"
#include "../aiworld/DemoWorldAI.h"
#include "../terrainworld/BrushFieldWorld.h"
#include "AI/actors/AI_Actor.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Player.h"
#include "AI/actors/AI_Sence.h"
#include "AI/manager/AI_WorldWrapper.h"
#include "Client/characters/BaseCombatActor.h"
#include "TerrainWorld/TerrainWorld.h"
#include "mesh/MeshDemo.h"
#include "world/DemoCrates.h"
#include "world/WorldDemo.h"

namespace
{

using namespace Vesk;
using namespace Vesk::kavrel::ai;

constexpr const char* kBench = "bench_aisense";
constexpr int32_t kPlaces = 256;

class Guard : public Actor
{
public:
    using Actor::Actor;
    void Look(const Vector3& eye, float heading, int32_t room)
    {
        GetHead().m_HeadState.Position = eye;
        GetHead().m_HeadState.Yaw = heading;
        m_Room = room;
    }
};

class Target : public Player
{
public:
    using Player::Player;
    void Stand(const Vector3& sight, int32_t room)
    {
        m_Position = sight - Vector3(0.0f, 1.5f * kDemoScale, 0.0f);
        m_SightPoint = sight;
        m_Room = room;
    }
};

struct Place
{
    Vector3 sight;
    int32_t room;
};

struct Scene : vbench::DemoWorldAI
{
    kavrel::BaseCombatActor guardBody;
    kavrel::BaseCombatActor playerBody;
    Guard* guard = nullptr;
    Target* player = nullptr;
    // The eye 1.7 above the hall's floor, half a metre from its south wall.
    Vector3 eye{0.0f, worldfile::kDemoFloorTop + 1.7f * kDemoScale, -9.5f * kDemoScale};
    int32_t eyeRoom = -1;
    std::vector<Place> places;

    Scene() : DemoWorldAI(kBench)
    {
        OpenHallDoor(kBench);
        eyeRoom = wrapper->GetRoomId(eye);
        guard = new Guard(manager, &guardBody);
        // Heading pi faces +z, along the hall towards the store.
        guard->Look(eye, 3.14159265f, eyeRoom);
        player = new Target(&playerBody, manager, 0);
        // A grid of 16 x 16 points ahead (x -2 to 1.75, z -6 to 7.5, the door at z 0): rows along
        // the hall and into the store, every third row's sight points a little below the floor's
        // top so that the floor hides them, the others 1.5 above it.
        constexpr float m = kDemoScale;
        for (int32_t i = 0; i < kPlaces; ++i)
        {
            const float height = (i / 16) % 3 == 0 ? -0.2f * m : 1.5f * m;
            const Vector3 at((-2.0f + 0.25f * float(i % 16)) * m, worldfile::kDemoFloorTop + height,
                             (-6.0f + 0.9f * float(i / 16)) * m);
            places.push_back({at, wrapper->GetRoomId(at)});
        }
    }
};

Scene& GetScene()
{
    static Scene scene;
    return scene;
}

int32_t PassSense()
{
    Scene& s = GetScene();
    int32_t seen = 0;
    for (const Place& p : s.places)
    {
        s.player->Stand(p.sight, p.room);
        seen += s.guard->GetSense().CanSeePlayer(s.player, Sense::SEE_TRACE, 1.0f) ? 1 : 0;
    }
    return seen;
}

int32_t PassRays()
{
    Scene& s = GetScene();
    int32_t seen = 0;
    for (const Place& p : s.places)
    {
        s.player->Stand(p.sight, p.room);
        const void* hit = nullptr;
        Vector3 at;
        const bool blocked = p.room != 0 ? s.wrapper->TraceRayWithAreas(s.eye, p.sight, 0, s.eyeRoom, p.room, &hit, &at, nullptr)
                                         : s.wrapper->TraceRay(s.eye, p.sight, 0, &hit, &at, nullptr);
        seen += blocked ? 0 : 1;
    }
    return seen;
}

double Ratio()
{
    double bestA = 1e30;
    double bestB = 1e30;
    for (int32_t turn = 0; turn < 15; ++turn)
    {
        bestA = std::min(bestA, vbench::SecondsPerPass(PassSense, std::chrono::milliseconds(20)));
        bestB = std::min(bestB, vbench::SecondsPerPass(PassRays, std::chrono::milliseconds(20)));
    }
    return bestA / bestB;
}

void CanSeePlayer(benchmark::State& state)
{
    const int32_t seen = PassSense();
    if (seen != PassRays())
    {
        state.SkipWithError("the sense and its rays disagree");
        return;
    }
    if (seen == 0 || seen == kPlaces)
    {
        state.SkipWithError("the places do not mix seen and hidden");
        return;
    }
    // The scene is the one described: the low places are hidden, and some places in the store,
    // through the door, are seen.
    Scene& s = GetScene();
    int32_t lowSeen = 0;
    int32_t storeSeen = 0;
    for (int32_t i = 0; i < kPlaces; ++i)
    {
        const Place& p = s.places[size_t(i)];
        s.player->Stand(p.sight, p.room);
        if (!s.guard->GetSense().CanSeePlayer(s.player, Sense::SEE_TRACE, 1.0f))
            continue;
        lowSeen += (i / 16) % 3 == 0 ? 1 : 0;
        storeSeen += p.sight.z > 0.0f ? 1 : 0;
    }
    if (lowSeen != 0 || storeSeen == 0)
    {
        state.SkipWithError("the floor does not hide the low places or the door shows nothing of the store");
        return;
    }
    state.counters["seen"] = double(seen);
    for (auto _ : state)
        benchmark::DoNotOptimize(PassSense());
    state.SetItemsProcessed(state.iterations() * kPlaces);
    vbench::ReportGoal(state, "ratio", Ratio(), vbench::Goal::AtMost, 1.5);
}

void SenseRays(benchmark::State& state)
{
    // The world is loaded before the timing, whichever benchmark runs first.
    GetScene();
    for (auto _ : state)
        benchmark::DoNotOptimize(PassRays());
    state.SetItemsProcessed(state.iterations() * kPlaces);
}

BENCHMARK(CanSeePlayer)->Unit(benchmark::kMicrosecond);
BENCHMARK(SenseRays)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return vbench::RunDemoWorldAIBenchmarks(argc, argv);
}
