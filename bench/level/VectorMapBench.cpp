// The floor vector map's grid query for a view box over 10,000 objects, against testing every
// object's box (the plain loop the grid replaces), on the same map and boxes. Both must find the
// same objects. The "ratio" counter is the plain loop's time over the grid's, passes of the two
// taken in turn (higher is better; goal at least 20, as for the navigation's space queries).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "../BenchTiming.h"
#include "Client/app/LevelVectorMap.h"
#include "Core/Rand.h"
#include "support/VectorMapWriter.h"

namespace
{

using Vesk::Box3;
using Vesk::Vector3;
using Vesk::kavrel::LevelVectorMap;
using Object = LevelVectorMap::Object;

constexpr int32_t kObjects = 10000;
constexpr int32_t kCapacity = 1024;

// A 4,000 x 4,000 floor of small rooms and a few long walls, and 64 view boxes of about a screen.
struct Setup
{
    Setup()
    {
        Vesk::SeedRand(11);
        Vesk::vmapwriter::File file;
        for (int32_t i = 0; i < kObjects; ++i)
        {
            const float x = float(Vesk::Rand() % 4000), z = float(Vesk::Rand() % 4000);
            const float size = i % 100 == 0 ? 300.0f : float(2 + Vesk::Rand() % 30);
            file.shapes.push_back(Vesk::vmapwriter::Square(x, z, size, uint8_t(i % 16), uint8_t(i % 3)));
        }
        const std::vector<uint8_t> bytes = Vesk::vmapwriter::Write(file);
        ok = map.LoadFromMemory(bytes.data(), bytes.size());
        for (int32_t i = 0; i < 64; ++i)
        {
            const float x = float(Vesk::Rand() % 3600), z = float(Vesk::Rand() % 3600);
            boxes.push_back(Box3{{x, -10.0f, z}, {x + 320.0f, 10.0f, z + 180.0f}});
        }
    }
    LevelVectorMap map;
    std::vector<Box3> boxes;
    bool ok = false;
};

int32_t GridPass(LevelVectorMap& map, const std::vector<Box3>& boxes)
{
    static const Object* first[kCapacity];
    static const Object* second[kCapacity];
    int32_t total = 0;
    for (const Box3& box : boxes)
    {
        int32_t n1 = 0, n2 = 0;
        map.QueryObjects(box, first, n1, kCapacity, second, n2, kCapacity);
        total += n1;
    }
    return total;
}

int32_t PlainPass(const LevelVectorMap& map, const std::vector<Box3>& boxes)
{
    static const Object* out[kCapacity];
    int32_t total = 0;
    for (const Box3& box : boxes)
        total += map.QueryAll(box, out, kCapacity);
    return total;
}

void GridQuery(benchmark::State& state)
{
    Setup s;
    if (!s.ok || !s.map.HasGrid())
    {
        state.SkipWithError("the map was not built with its grid");
        return;
    }
    if (GridPass(s.map, s.boxes) != PlainPass(s.map, s.boxes))
    {
        state.SkipWithError("the grid query found other objects than the plain loop");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(GridPass(s.map, s.boxes));
    state.counters["found"] = double(GridPass(s.map, s.boxes));
    vbench::ReportGoal(state, "ratio",
                       1.0 / vbench::RatioOfPasses([&] { benchmark::DoNotOptimize(GridPass(s.map, s.boxes)); },
                                                   [&] { benchmark::DoNotOptimize(PlainPass(s.map, s.boxes)); }),
                       vbench::Goal::AtLeast, 20.0);
}

void PlainQuery(benchmark::State& state)
{
    Setup s;
    for (auto _ : state)
        benchmark::DoNotOptimize(PlainPass(s.map, s.boxes));
}

} // namespace

BENCHMARK(GridQuery)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainQuery)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
