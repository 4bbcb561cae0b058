// The room of 100,000 points among 64 generated rooms (an 8 × 8 grid of rooms, each a box cut by
// a slanted wall, so its plane tree has seven nodes): the world's way, a quad-tree query at the
// point followed by the plane-tree test of the rooms found, against the plain way, the plane-tree
// test of every room in turn. As in a level, the rooms stand in a larger outdoors: they cover the
// middle quarter of the world, and the points are spread over all of it (a quarter of them fall in
// the rooms' part). Both ways must find the same room for every point. The "ratio" counter is the
// plain way's time over ours (goal: at least 1).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "../BenchTiming.h"
#include "Core/Rand.h"
#include "TerrainWorld/VisibleArea.h"
#include "Visibility/QuadTree.h"

namespace
{

using namespace Vesk;

constexpr int32_t kGrid = 8;
constexpr int32_t kRooms = kGrid * kGrid;
constexpr int32_t kPoints = 100000;
constexpr float kWorld = 512.0f;
constexpr float kRoomsSide = kWorld / 2;    // the rooms' part, in the middle
constexpr float kCell = kRoomsSide / kGrid; // 32 units a room, with a 2-unit gap on each side

struct Scene
{
    VisibleArea* rooms = new VisibleArea[kRooms];
    QuadTree tree;
    std::vector<Vector3> points;

    Scene()
    {
        tree.CreateTree(kWorld, kWorld, -10.0f, 50.0f, 64);
        for (int32_t i = 0; i < kRooms; ++i)
        {
            VisibleArea& a = rooms[i];
            const float x0 = -kRoomsSide / 2 + (i % kGrid) * kCell + 2.0f, x1 = x0 + kCell - 4.0f;
            const float z0 = -kRoomsSide / 2 + (i / kGrid) * kCell + 2.0f, z1 = z0 + kCell - 4.0f;
            const float y0 = 0.0f, y1 = 8.0f + float(i % 3);
            a.m_Box = {{x0, y0, z0}, {x1, y1, z1}};
            // Outward planes; the last cuts the corner at high x and z (x + z > x1 + z1 - 10).
            a.m_Planes = new TWorldFloat4[7]{{-1, 0, 0, x0}, {1, 0, 0, -x1}, {0, -1, 0, y0}, {0, 1, 0, -y1},
                                              {0, 0, -1, z0}, {0, 0, 1, -z1}, {0.7071f, 0, 0.7071f, -0.7071f * (x1 + z1 - 10.0f)}};
            a.m_NumPlanes = 7;
            a.m_Nodes = new VisAreaNode[7];
            a.m_NumNodes = 7;
            for (uint16_t k = 0; k < 7; ++k)
            {
                VisAreaNode& n = a.m_Nodes[k];
                n.PlaneIndex = k;
                n.FrontIsOutside = 1;
                n.BackChild = k + 1 < 7 ? uint16_t(k + 1) : uint16_t(0xFFFF);
                n.NoBox = k == 0 ? 0 : 1;
                n.BoxMin = a.m_Box.min;
                n.BoxMax = a.m_Box.max;
            }
            a.m_Index = i;
            a.InsertIntoQuadTree(&tree);
        }
        SeedRand(7);
        points.reserve(kPoints);
        for (int32_t i = 0; i < kPoints; ++i)
            points.push_back({(float(Rand()) / 32767.0f - 0.5f) * kWorld, float(Rand()) / 32767.0f * 12.0f,
                              (float(Rand()) / 32767.0f - 0.5f) * kWorld});
    }
    ~Scene()
    {
        tree.ReleaseTree();
        delete[] rooms;
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
};

Scene& GetScene()
{
    static Scene* scene = new Scene();
    return *scene;
}

int32_t RoomByTree(Scene& s, const Vector3& p)
{
    QTreeData* found[16];
    const int32_t n = s.tree.GetDataAtPoint(p, found, 16, 3, 0xFFFFFFFFu);
    for (int32_t k = 0; k < n; ++k)
    {
        const auto* a = static_cast<const VisibleArea*>(found[k]->m_Owner);
        if (a->IsPointInside(p))
            return a->m_Index;
    }
    return -1;
}

int32_t RoomByEveryTree(Scene& s, const Vector3& p)
{
    for (int32_t i = 0; i < kRooms; ++i)
        if (s.rooms[i].IsPointInside(p))
            return i;
    return -1;
}

int64_t PassTree()
{
    Scene& s = GetScene();
    int64_t sum = 0;
    for (const Vector3& p : s.points)
        sum += RoomByTree(s, p);
    return sum;
}

int64_t PassEveryTree()
{
    Scene& s = GetScene();
    int64_t sum = 0;
    for (const Vector3& p : s.points)
        sum += RoomByEveryTree(s, p);
    return sum;
}

void CheckAgree()
{
    Scene& s = GetScene();
    int32_t inside = 0;
    for (const Vector3& p : s.points)
    {
        const int32_t a = RoomByTree(s, p), b = RoomByEveryTree(s, p);
        if (a != b)
            std::abort();
        inside += a >= 0 ? 1 : 0;
    }
    if (inside == 0 || inside == kPoints)
        std::abort(); // the points must fall both inside and outside the rooms
}

void PointRoomQuadTree(benchmark::State& state)
{
    CheckAgree();
    for (auto _ : state)
        benchmark::DoNotOptimize(PassTree());
    state.SetItemsProcessed(state.iterations() * kPoints);
    vbench::ReportGoal(state, "ratio",
                       vbench::SecondsPerPass(PassEveryTree) / vbench::SecondsPerPass(PassTree),
                       vbench::Goal::AtLeast, 1.0);
}

void PointRoomEveryTree(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(PassEveryTree());
    state.SetItemsProcessed(state.iterations() * kPoints);
}

BENCHMARK(PointRoomQuadTree)->Unit(benchmark::kMillisecond);
BENCHMARK(PointRoomEveryTree)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
