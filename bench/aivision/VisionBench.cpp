// The vision query on the demo level's world, with the demo's outdoor and grass vision maps.
// 1024 positions at the world's scale (a metre is kDemoScale units), half on the floor of the hall
// and the store and half on the ground of the yard's grass north of the house:
// - ComputeVision: the query with the light and the grass terms (flags 3); the "ratio" counter is
//   its time over the world wrapper's look-ups it makes (the room id above the spot, and indoors
//   the two light levels) called alone for the same positions, at most 1.5;
// - WrapperLookups: the reference.
// Before timing, the query's answers are checked against the maps and the wrapper's light, and the
// row stops with the reason when they differ.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "../BenchTiming.h"
#include "../aiworld/DemoWorldAI.h"
#include "../terrainworld/BrushFieldWorld.h"
#include "AI/manager/AI_Manager.h"
#include "AI/perception/AI_VisionAnalyzer.h"
#include "AI/manager/AI_WorldWrapper.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "TerrainWorld/TerrainWorld.h"
#include "mesh/MeshDemo.h"
#include "world/DemoCrates.h"
#include "world/VisionMapWriters.h"
#include "world/WorldDemo.h"

namespace
{

using namespace Vesk;
using namespace Vesk::kavrel::ai;

constexpr const char* kBench = "bench_aivision";
constexpr int32_t kPoints = 1024;
const Vector3 kUp{0.0f, 1.0f, 0.0f};

struct Scene : vbench::DemoWorldAI
{
    VisionAnalyzer* vision = nullptr;
    std::vector<Vector3> points;

    Scene() : DemoWorldAI(kBench)
    {
        vision = VisionAnalyzer::Of(manager);
        if (vision == nullptr)
            vbench::Fail(kBench, "the manager has no vision analyzer");
        Vesk::kavrel::ai::test::MemoryLoad outdoor(worldfile::DemoOutdoorVisionMap());
        const std::vector<uint8_t> grass = worldfile::DemoGrassVisionMap();
        if (!vision->LoadOutdoorVisionMap(&outdoor) || !vision->LoadGrassVisionMap(grass.data(), grass.size()))
            vbench::Fail(kBench, "the demo's vision maps did not load");
        // The rooms span x -5 to 5 and z -10 to 10 (the hall south of z 0, the store north of it),
        // the yard's grass x -8 to 8 and z 14 to 30, all in metres.
        constexpr float m = kDemoScale;
        for (int32_t i = 0; i < kPoints / 2; ++i)
        {
            points.push_back({(-4.0f + 0.25f * float(i % 32)) * m, worldfile::kDemoFloorTop,
                              (-9.0f + 1.1f * float(i / 32)) * m});
            points.push_back({(-7.5f + 0.5f * float(i % 32)) * m, 0.0f, (15.0f + 0.9f * float(i / 32)) * m});
        }
    }

    // What is wrong with the scene or the query's answers, or null.
    const char* Check() const
    {
        int32_t indoors = 0;
        for (const Vector3& p : points)
        {
            const int32_t room = wrapper->GetRoomId(p + kUp * 5.0f);
            const bool inside = room != -1 && room != 0;
            indoors += inside ? 1 : 0;
            const float light = inside ? std::fmax(wrapper->GetLightLevel(p + kUp * 8.0f),
                                                   wrapper->GetLightLevel(p + kUp * 4.0f))
                                       : vision->GetOutdoorVisibility(p);
            const float expected = std::fmin(light, vision->SampleGrassSmoothed(p));
            if (vision->ComputeVision(p, VISION_LIGHT | VISION_GRASS, nullptr) != expected)
                return "the query disagrees with the maps and the wrapper";
        }
        if (indoors != kPoints / 2)
            return "the positions do not mix rooms and the yard";
        return nullptr;
    }
};

Scene& GetScene()
{
    static Scene scene;
    return scene;
}

float PassQueries()
{
    Scene& s = GetScene();
    float sum = 0.0f;
    for (const Vector3& p : s.points)
        sum += s.vision->ComputeVision(p, VISION_LIGHT | VISION_GRASS, nullptr);
    return sum;
}

// The wrapper's part of the same queries: the room above each spot and, inside, both lights.
float PassLookups()
{
    Scene& s = GetScene();
    float sum = 0.0f;
    for (const Vector3& p : s.points)
    {
        const int32_t room = s.wrapper->GetRoomId(p + kUp * 5.0f);
        if (room != -1 && room != 0)
            sum += std::fmax(s.wrapper->GetLightLevel(p + kUp * 8.0f), s.wrapper->GetLightLevel(p + kUp * 4.0f));
    }
    return sum;
}

void ComputeVision(benchmark::State& state)
{
    if (const char* wrong = GetScene().Check())
    {
        state.SkipWithError(wrong);
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(PassQueries());
    state.SetItemsProcessed(state.iterations() * kPoints);
    vbench::ReportGoal(state, "ratio", vbench::RatioOfPasses(PassQueries, PassLookups), vbench::Goal::AtMost, 1.5);
}

void WrapperLookups(benchmark::State& state)
{
    GetScene();
    for (auto _ : state)
        benchmark::DoNotOptimize(PassLookups());
    state.SetItemsProcessed(state.iterations() * kPoints);
}

} // namespace

BENCHMARK(ComputeVision)->Unit(benchmark::kMicrosecond);
BENCHMARK(WrapperLookups)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    return vbench::RunDemoWorldAIBenchmarks(argc, argv);
}
