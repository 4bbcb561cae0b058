// The fixed slot pool against the heap, the 16-bucket name table against std::unordered_map, and
// the quad tree's box walk against a linear scan of the same points.
#include <benchmark/benchmark.h>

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

void BM_FixPool_NewDelete(benchmark::State& state)
{
    static Vesk::FixPool<Task, 256> pool; // a global object in the engine
    std::vector<Task*> live(128);
    for (auto _ : state)
    {
        for (int i = 0; i < 128; ++i)
            live[i] = pool.New(i);
        for (int i = 127; i >= 0; --i)
            pool.Delete(live[i]);
    }
    state.SetItemsProcessed(state.iterations() * 128);
}
BENCHMARK(BM_FixPool_NewDelete);

void BM_FixPoolHeap_NewDelete(benchmark::State& state)
{
    std::vector<Task*> live(128);
    for (auto _ : state)
    {
        for (int i = 0; i < 128; ++i)
            live[i] = new Task(i);
        for (int i = 127; i >= 0; --i)
            delete live[i];
    }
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

// Looks up every cached texture by its name in another case, as the render server does.
void BM_HashList_Find(benchmark::State& state)
{
    const std::vector<std::string> names = TextureNames(int(state.range(0)));
    std::vector<Texture> textures;
    textures.reserve(names.size());
    Vesk::HashList<Texture, 16> cache;
    for (const std::string& n : names)
    {
        textures.emplace_back(n);
        cache.Add(&textures.back());
    }
    std::vector<std::string> queries;
    for (std::string n : names)
    {
        for (char& c : n)
            c = (c >= 'a' && c <= 'z') ? char(c - 32) : c;
        queries.push_back(n);
    }
    for (auto _ : state)
        for (const std::string& q : queries)
            benchmark::DoNotOptimize(cache.Find(q.c_str()));
    for (Texture& t : textures)
        cache.Remove(&t);
    state.SetItemsProcessed(state.iterations() * int64_t(queries.size()));
}
BENCHMARK(BM_HashList_Find)->Arg(16)->Arg(256);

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

void BM_UnorderedMap_Find(benchmark::State& state)
{
    const std::vector<std::string> names = TextureNames(int(state.range(0)));
    std::unordered_map<std::string, int, CaseFoldHash, CaseFoldEqual> cache;
    for (size_t i = 0; i < names.size(); ++i)
        cache.emplace(names[i], int(i));
    std::vector<std::string> queries;
    for (std::string n : names)
    {
        for (char& c : n)
            c = (c >= 'a' && c <= 'z') ? char(c - 32) : c;
        queries.push_back(n);
    }
    for (auto _ : state)
        for (const std::string& q : queries)
            benchmark::DoNotOptimize(cache.find(q));
    state.SetItemsProcessed(state.iterations() * int64_t(queries.size()));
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

// Small box queries over 20,000 way points in the navigation space's tree.
void BM_QuadTree_BoxWalk(benchmark::State& state)
{
    const std::vector<Point> points = Waypoints();
    Vesk::BaseQuadTree<Cell, PointTest, 1> tree;
    tree.GenerateStructure(Vesk::Box3{{-5000, -1000, -5000}, {5000, 1000, 5000}}, 140.0f);
    for (const Point& p : points)
        tree.Insert(&p);
    std::vector<const Point*> out(256);
    int32_t q = 0;
    for (auto _ : state)
    {
        const Point& c = points[size_t(q++) % points.size()];
        InBox query{c.x - 150, c.z - 150, c.x + 150, c.z + 150};
        const Vesk::Box3 box{{query.minX, 0, query.minZ}, {query.maxX, 0, query.maxZ}};
        benchmark::DoNotOptimize(tree.Walk(box, query, out.data(), int32_t(out.size())));
    }
}
BENCHMARK(BM_QuadTree_BoxWalk);

void BM_LinearScan_Box(benchmark::State& state)
{
    const std::vector<Point> points = Waypoints();
    std::vector<const Point*> out(256);
    int32_t q = 0;
    for (auto _ : state)
    {
        const Point& c = points[size_t(q++) % points.size()];
        InBox query{c.x - 150, c.z - 150, c.x + 150, c.z + 150};
        int32_t n = 0;
        for (const Point& p : points)
            if (n < int32_t(out.size()) && query.Accepts(&p))
                out[n++] = &p;
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_LinearScan_Box);

} // namespace
