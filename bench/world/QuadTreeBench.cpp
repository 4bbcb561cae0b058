// The quad tree over 10,000 boxes in a 4096 x 4096 ground: 500 box queries (GetDataInBox)
// against Boost.Geometry's R-tree (quadratic, 16 entries a node, packed from the same boxes)
// answering the same boxes, and the view walk (CollectVisible) against a brute-force camera test
// of every item. Both sides must find the same items. The "ratio" counter is our time per pass
// over the reference's (goal: at most 1): the median of passes run in turn, either one first, in
// the same run; "ratio_alone" times each side on its own for 0.3 s, with its data warm.
//
// The walk stamps every item it meets and files those in view; the brute force only counts the
// boxes of one packed array that the camera sees. "ratio_filing" sets the walk against a brute
// force that does the walk's job in a plain loop: every item's box through its pointer, and the
// items in view filed in a visibility set. The camera stands in a corner and looks across the
// whole ground: about 41% of the items are in view. "ratio_near" is the same comparison in turn
// with the far plane at 1500 instead of 3000, about 10% of the items in view.
#include "Visibility/Camera.h"
#include "Visibility/QuadTree.h"

#include "../mesh/BenchTiming.h"

#include <benchmark/benchmark.h>
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace
{

using namespace Vesk;
namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using BPoint = bg::model::point<float, 3, bg::cs::cartesian>;
using BBox = bg::model::box<BPoint>;
using RTree = bgi::rtree<std::pair<BBox, uint32_t>, bgi::quadratic<16>>;

constexpr int kItems = 10000;
constexpr int kQueries = 500;

BBox ToBoost(const Box3& b)
{
    return BBox(BPoint(b.min.x, b.min.y, b.min.z), BPoint(b.max.x, b.max.y, b.max.z));
}

struct Scene
{
    std::vector<Box3> boxes, queries;
    std::vector<QTreeData> items;
    QuadTree tree;
    RTree rtree;
    Camera camera, nearCamera;
    VisibilityData visible, filedOneByOne;
    std::vector<QTreeData*> out;
    bool agree = true;

    Scene()
    {
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> pos(-2000.0f, 2000.0f), size(2.0f, 20.0f), height(0.0f, 50.0f),
            query(40.0f, 160.0f);
        boxes.resize(kItems);
        items.resize(kItems);
        std::vector<std::pair<BBox, uint32_t>> values;
        tree.CreateTree(4096.0f, 4096.0f, -100.0f, 200.0f, 64);
        for (int i = 0; i < kItems; ++i)
        {
            const float x = pos(rng), z = pos(rng), y = height(rng), s = size(rng);
            boxes[size_t(i)] = Box3{{x, y, z}, {x + s, y + s, z + s}};
            items[size_t(i)].m_WorldAABB = &boxes[size_t(i)];
            items[size_t(i)].m_VisBits = 1;
            items[size_t(i)].m_Owner = reinterpret_cast<void*>(uintptr_t(i));
            tree.AddData(&items[size_t(i)], 0, true);
            values.emplace_back(ToBoost(boxes[size_t(i)]), uint32_t(i));
        }
        rtree = RTree(values.begin(), values.end());
        for (int i = 0; i < kQueries; ++i)
        {
            const float x = pos(rng), z = pos(rng), s = query(rng);
            queries.push_back(Box3{{x, -100.0f, z}, {x + s, 200.0f, z + s}});
        }
        camera.SetPosition(Vector3(-1800.0f, 60.0f, -1800.0f));
        camera.SetFreeAxes(false);
        camera.SetTarget(Vector3(0.0f, 0.0f, 0.0f));
        camera.SetProjection(1.0f, 0.75f, 1.0f, 3000.0f);
        camera.Update();
        nearCamera.SetPosition(Vector3(-1800.0f, 60.0f, -1800.0f));
        nearCamera.SetFreeAxes(false);
        nearCamera.SetTarget(Vector3(0.0f, 0.0f, 0.0f));
        nearCamera.SetProjection(1.0f, 0.75f, 1.0f, 1500.0f);
        nearCamera.Update();
        visible.SetChannelSize(kItems);
        filedOneByOne.SetChannelSize(kItems);
        out.resize(kItems);
        agree = Check();
    }

    int64_t Ours()
    {
        int64_t n = 0;
        for (const Box3& q : queries)
            n += tree.GetDataInBox(q, out.data(), kItems, 0, 0);
        return n;
    }
    int64_t Boost()
    {
        int64_t n = 0;
        std::vector<std::pair<BBox, uint32_t>> found;
        for (const Box3& q : queries)
        {
            found.clear();
            rtree.query(bgi::intersects(ToBoost(q)), std::back_inserter(found));
            n += int64_t(found.size());
        }
        return n;
    }
    int64_t Walk(Camera& c)
    {
        visible.ResetCounts();
        tree.BeginMark(1);
        return tree.CollectVisible(&c, &visible, 1, 0, 1, 1);
    }
    int64_t Brute(Camera& c)
    {
        int64_t n = 0;
        for (const Box3& b : boxes)
            n += c.IsBoxVisible(b);
        return n;
    }
    int64_t Walk() { return Walk(camera); }
    int64_t Brute() { return Brute(camera); }

    int64_t BruteFiling()
    {
        filedOneByOne.ResetCounts();
        int64_t n = 0;
        for (QTreeData& d : items)
        {
            if ((d.m_VisBits & 1) != 0 && camera.IsBoxVisible(*d.m_WorldAABB))
                n += filedOneByOne.Add(int32_t(d.m_VisChannel), &d);
        }
        return n;
    }

    bool Check()
    {
        // The same items for every query, and every item the walk files is one the camera sees.
        std::vector<std::pair<BBox, uint32_t>> found;
        for (const Box3& q : queries)
        {
            found.clear();
            rtree.query(bgi::intersects(ToBoost(q)), std::back_inserter(found));
            const int n = tree.GetDataInBox(q, out.data(), kItems, 0, 0);
            std::vector<uint32_t> a, b;
            for (int i = 0; i < n; ++i)
                a.push_back(uint32_t(reinterpret_cast<uintptr_t>(out[size_t(i)]->m_Owner)));
            for (const auto& f : found)
                b.push_back(f.second);
            std::sort(a.begin(), a.end());
            std::sort(b.begin(), b.end());
            if (a != b)
                return false;
        }
        // The walk files the items the camera's own test of every box finds, each once.
        const auto owners = [](VisibilityData& list)
        {
            std::vector<uint32_t> ids;
            for (int i = 0; i < list.GetCount(0); ++i)
                ids.push_back(uint32_t(reinterpret_cast<uintptr_t>(list.GetItems(0)[i]->m_Owner)));
            return ids;
        };
        const auto seenBy = [this](Camera& view)
        {
            std::vector<uint32_t> ids;
            for (int i = 0; i < kItems; ++i)
                if (view.IsBoxVisible(boxes[size_t(i)]))
                    ids.push_back(uint32_t(i));
            return ids;
        };
        const int64_t walked = Walk(), brute = Brute();
        if (walked != brute || walked <= 0 || walked >= kItems || visible.GetCount(0) != walked)
            return false;
        std::vector<uint32_t> a = owners(visible);
        const std::vector<uint32_t> b = seenBy(camera);
        std::sort(a.begin(), a.end());
        if (a != b || BruteFiling() != walked || owners(filedOneByOne) != b)
            return false;
        // The nearer view: the same items by count and by name.
        const int64_t nearWalked = Walk(nearCamera);
        if (nearWalked != Brute(nearCamera) || nearWalked <= 0)
            return false;
        a = owners(visible);
        std::sort(a.begin(), a.end());
        return a == seenBy(nearCamera);
    }
};

Scene& S()
{
    static Scene scene;
    return scene;
}

void GetDataInBoxQuadTree(benchmark::State& state)
{
    Scene& s = S();
    if (!s.agree)
    {
        state.SkipWithError("the quad tree and the R-tree disagree");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(s.Ours());
    state.SetItemsProcessed(state.iterations() * kQueries);
    vbench::ReportGoal(state, "ratio",
                       vbench::RatioOfPasses([&] { benchmark::DoNotOptimize(s.Ours()); },
                                             [&] { benchmark::DoNotOptimize(s.Boost()); }),
                       vbench::Goal::AtMost, 1.0);
}
void GetDataInBoxBoostRTree(benchmark::State& state)
{
    Scene& s = S();
    for (auto _ : state)
        benchmark::DoNotOptimize(s.Boost());
    state.SetItemsProcessed(state.iterations() * kQueries);
}
void CollectVisibleQuadTree(benchmark::State& state)
{
    Scene& s = S();
    if (!s.agree)
    {
        state.SkipWithError("the walk and the camera test disagree");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(s.Walk());
    state.counters["visible"] = double(s.Walk());
    vbench::ReportGoal(state, "ratio",
                       vbench::RatioOfPasses([&] { benchmark::DoNotOptimize(s.Walk()); },
                                             [&] { benchmark::DoNotOptimize(s.Brute()); }),
                       vbench::Goal::AtMost, 1.0);
    state.counters["ratio_alone"] =
        vbench::SecondsPerPass([&] { return s.Walk(); }) / vbench::SecondsPerPass([&] { return s.Brute(); });
    state.counters["ratio_filing"] = vbench::RatioOfPasses([&] { benchmark::DoNotOptimize(s.Walk()); }, [&]
                                                           { benchmark::DoNotOptimize(s.BruteFiling()); });
    state.counters["ratio_near"] =
        vbench::RatioOfPasses([&] { benchmark::DoNotOptimize(s.Walk(s.nearCamera)); },
                              [&] { benchmark::DoNotOptimize(s.Brute(s.nearCamera)); });
}
void CollectVisibleBruteForce(benchmark::State& state)
{
    Scene& s = S();
    for (auto _ : state)
        benchmark::DoNotOptimize(s.Brute());
}

BENCHMARK(GetDataInBoxQuadTree);
BENCHMARK(GetDataInBoxBoostRTree);
BENCHMARK(CollectVisibleQuadTree);
BENCHMARK(CollectVisibleBruteForce);
void CollectVisibleBruteForceFiling(benchmark::State& state)
{
    Scene& s = S();
    for (auto _ : state)
        benchmark::DoNotOptimize(s.BruteFiling());
}
BENCHMARK(CollectVisibleBruteForceFiling);

} // namespace

BENCHMARK_MAIN();
