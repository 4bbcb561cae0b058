// The fixed slot pool against the heap, the 16-bucket name table against std::unordered_map, and
// the quad tree's box walk against a linear scan of the same points. Ours report "ratio", their
// time over the reference's on the same work (the results must agree), with the goal at most 1.5.
#include <benchmark/benchmark.h>

#include "../PairRatio.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "Core/BufString.h"
#include "Core/FixPool.h"
#include "Core/HashList.h"
#include "Core/QuadTree.h"
#include "Core/Rand.h"

namespace
{

struct Task
{
    int32_t id;
    float timer;
    void* owner;
    explicit Task(int32_t i) : id(i), timer(0.0f), owner(nullptr) {}
};

// 128 tasks taken and given back in the reverse order; their ids read back once all are taken.
__attribute__((noinline)) int64_t FixPoolPass(Vesk::FixPool<Task, 256>& pool, std::vector<Task*>& live)
{
    for (int i = 0; i < 128; ++i)
        live[size_t(i)] = pool.New(i);
    int64_t sum = 0;
    for (Task* t : live)
        sum += t->id;
    for (int i = 127; i >= 0; --i)
        pool.Delete(live[size_t(i)]);
    return sum;
}

__attribute__((noinline)) int64_t HeapTaskPass(std::vector<Task*>& live)
{
    for (int i = 0; i < 128; ++i)
        live[size_t(i)] = new Task(i);
    int64_t sum = 0;
    for (Task* t : live)
        sum += t->id;
    for (int i = 127; i >= 0; --i)
        delete live[size_t(i)];
    return sum;
}

void BM_FixPool_NewDelete(benchmark::State& state)
{
    static Vesk::FixPool<Task, 256> pool; // a global object in the engine
    std::vector<Task*> live(128);
    for (auto _ : state)
        benchmark::DoNotOptimize(FixPoolPass(pool, live));
    state.SetItemsProcessed(state.iterations() * 128);
    std::vector<Task*> heapLive(128);
    vbench::ReportRatio(state, [&] { return FixPoolPass(pool, live); }, [&] { return HeapTaskPass(heapLive); }, 1.5,
                        8);
}
BENCHMARK(BM_FixPool_NewDelete);

void BM_FixPoolHeap_NewDelete(benchmark::State& state)
{
    std::vector<Task*> live(128);
    for (auto _ : state)
        benchmark::DoNotOptimize(HeapTaskPass(live));
    state.SetItemsProcessed(state.iterations() * 128);
}
BENCHMARK(BM_FixPoolHeap_NewDelete);

struct Texture : Vesk::ListClass
{
    explicit Texture(const std::string& n) : name(n) {}
    const char* GetName() const { return name.c_str(); }
    std::string name;
};

std::vector<std::string> TextureNames(int n)
{
    std::vector<std::string> names;
    char buf[64];
    for (int i = 0; i < n; ++i)
    {
        std::snprintf(buf, sizeof(buf), "textures\\level\\wall_%03d.dds", i);
        names.push_back(buf);
    }
    return names;
}

std::vector<std::string> UpperCase(const std::vector<std::string>& names)
{
    std::vector<std::string> queries;
    for (std::string n : names)
    {
        for (char& c : n)
            c = (c >= 'a' && c <= 'z') ? char(c - 32) : c;
        queries.push_back(n);
    }
    return queries;
}

struct CaseFoldHash
{
    size_t operator()(const std::string& s) const
    {
        size_t h = 1469598103934665603ull;
        for (char c : s)
            h = (h ^ uint8_t((c >= 'a' && c <= 'z') ? c - 32 : c)) * 1099511628211ull;
        return h;
    }
};
struct CaseFoldEqual
{
    bool operator()(const std::string& a, const std::string& b) const
    {
        return Vesk::faststricmp(a.c_str(), b.c_str());
    }
};

// Every cached texture looked up by its name in another case, as the render server does: the
// table of 16 buckets and the hash map over the same names. The table's design fixes its 16
// buckets, each a list walked name by name: with 256 names a lookup compares about eight names of
// the bucket (sharing their first 20 characters here) where the map compares one; the table folds
// the name it looks for once, for its hash and all the bucket's compares. A pass gives the sum of
// the found textures' places in the cache (each name must find its own texture).
struct TextureCaches
{
    std::vector<std::string> names;
    std::vector<Texture> textures;
    mutable Vesk::HashList<Texture, 16> cache; // Find is not const
    std::unordered_map<std::string, int, CaseFoldHash, CaseFoldEqual> map;
    std::vector<std::string> queries;

    explicit TextureCaches(int n) : names(TextureNames(n)), queries(UpperCase(names))
    {
        textures.reserve(names.size());
        for (size_t i = 0; i < names.size(); ++i)
        {
            textures.emplace_back(names[i]);
            cache.Add(&textures.back());
            map.emplace(names[i], int(i));
        }
    }
    ~TextureCaches()
    {
        for (Texture& t : textures)
            cache.Remove(&t);
    }

    __attribute__((noinline)) int64_t HashListPass() const
    {
        int64_t sum = 0;
        for (const std::string& q : queries)
        {
            const Texture* t = cache.Find(q.c_str());
            sum += t != nullptr ? t - textures.data() : -1000000;
        }
        return sum;
    }
    __attribute__((noinline)) int64_t MapPass() const
    {
        int64_t sum = 0;
        for (const std::string& q : queries)
        {
            const auto it = map.find(q);
            sum += it != map.end() ? it->second : -1000000;
        }
        return sum;
    }
};

void BM_HashList_Find(benchmark::State& state)
{
    const TextureCaches caches(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(caches.HashListPass());
    state.SetItemsProcessed(state.iterations() * int64_t(caches.queries.size()));
    vbench::ReportRatio(state, [&] { return caches.HashListPass(); }, [&] { return caches.MapPass(); }, 1.5,
                        std::max(1, 256 / int(caches.queries.size())));
}
BENCHMARK(BM_HashList_Find)->Arg(16)->Arg(256);

void BM_UnorderedMap_Find(benchmark::State& state)
{
    const TextureCaches caches(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(caches.MapPass());
    state.SetItemsProcessed(state.iterations() * int64_t(caches.queries.size()));
}
BENCHMARK(BM_UnorderedMap_Find)->Arg(16)->Arg(256);

struct Point
{
    float x, z;
};

struct Cell
{
    std::vector<const Point*> points;
    void Add(const Point* p) { points.push_back(p); }
    void Count(const Point*) {}
    bool Remove(const Point*) { return false; }
};

struct PointTest
{
    static bool Test(const Point* p, const Vesk::QuadTreeRect& r) { return r.ContainsPoint(p->x, p->z); }
};

struct InBox
{
    float minX, minZ, maxX, maxZ;
    bool Accepts(const Point* p) const
    {
        return p->x >= minX && p->x <= maxX && p->z >= minZ && p->z <= maxZ;
    }
    int32_t Collect(Cell& cell, const Point** out, int32_t room)
    {
        int32_t n = 0;
        for (const Point* p : cell.points)
            if (n < room && Accepts(p))
                out[n++] = p;
        return n;
    }
};

std::vector<Point> Waypoints()
{
    Vesk::SeedRand(11);
    std::vector<Point> points(20000);
    for (Point& p : points)
        p = {float(Vesk::Rand()) / 32767.0f * 9990.0f - 4995.0f,
             float(Vesk::Rand()) / 32767.0f * 9990.0f - 4995.0f};
    return points;
}

// Small box queries over 20,000 way points in the navigation space's tree, against a scan of all
// the points; a pass is 64 queries around successive points, and gives the count of points found
// and the sum of their places (both sides must find the same points).
struct WaypointQueries
{
    std::vector<Point> points = Waypoints();
    Vesk::BaseQuadTree<Cell, PointTest, 1> tree;
    std::vector<const Point*> out = std::vector<const Point*>(256);
    int32_t treeQuery = 0;
    int32_t scanQuery = 0;

    WaypointQueries()
    {
        tree.GenerateStructure(Vesk::Box3{{-5000, -1000, -5000}, {5000, 1000, 5000}}, 140.0f);
        for (const Point& p : points)
            tree.Insert(&p);
    }

    int64_t Found(int32_t n) const
    {
        int64_t sum = int64_t(n) << 32;
        for (int32_t i = 0; i < n; ++i)
            sum += out[size_t(i)] - points.data();
        return sum;
    }

    __attribute__((noinline)) int64_t TreePass(int queries)
    {
        int64_t sum = 0;
        for (int k = 0; k < queries; ++k)
        {
            const Point& c = points[size_t(treeQuery++) % points.size()];
            InBox query{c.x - 150, c.z - 150, c.x + 150, c.z + 150};
            const Vesk::Box3 box{{query.minX, 0, query.minZ}, {query.maxX, 0, query.maxZ}};
            sum += Found(tree.Walk(box, query, out.data(), int32_t(out.size())));
        }
        return sum;
    }

    __attribute__((noinline)) int64_t ScanPass(int queries)
    {
        int64_t sum = 0;
        for (int k = 0; k < queries; ++k)
        {
            const Point& c = points[size_t(scanQuery++) % points.size()];
            InBox query{c.x - 150, c.z - 150, c.x + 150, c.z + 150};
            int32_t n = 0;
            for (const Point& p : points)
                if (n < int32_t(out.size()) && query.Accepts(&p))
                    out[size_t(n++)] = &p;
            sum += Found(n);
        }
        return sum;
    }
};

void BM_QuadTree_BoxWalk(benchmark::State& state)
{
    WaypointQueries q;
    for (auto _ : state)
        benchmark::DoNotOptimize(q.TreePass(1));
    // The check compares the points found, so both sides start from the same query every pass.
    q.treeQuery = q.scanQuery = 0;
    if (q.TreePass(64) != q.ScanPass(64))
    {
        state.SkipWithError("the tree and the scan found different points");
        return;
    }
    const double ratio = vbench::RatioOfWarmPasses([&] { benchmark::DoNotOptimize(q.TreePass(64)); },
                                               [&] { benchmark::DoNotOptimize(q.ScanPass(64)); });
    vbench::ReportGoal(state, "ratio", ratio, vbench::Goal::AtMost, 1.5);
}
BENCHMARK(BM_QuadTree_BoxWalk);

void BM_LinearScan_Box(benchmark::State& state)
{
    WaypointQueries q;
    for (auto _ : state)
        benchmark::DoNotOptimize(q.ScanPass(1));
}
BENCHMARK(BM_LinearScan_Box);

} // namespace
