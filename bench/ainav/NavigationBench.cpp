// The navigation's searches against plain baselines, measured in the same run on the same data:
//  - Dijkstra: 64 fixed pairs of a grid network of 500 or 5,000 waypoints (four links each, lengths
//    of 10 to 20), against a textbook Dijkstra on a std::priority_queue with lazy deletion over
//    the same links, stopping at the finish and giving its path too; every pair's path cost is
//    checked equal first (goal: ratio at most 1);
//  - Space: 256 box queries of 200 x 200 units over 20,000 waypoints in a level 10,000 wide,
//    against a linear scan of the same waypoints (goal: the scan at least 20 times slower, so the
//    "ratio" counter, ours over the scan's, at most 0.05).
//  - Path requests: 64 fixed pairs of waypoints of a level of 16 networks of 300 waypoints (a 4 x 4
//    layout of 15 x 20 grids) joined by a portal between each two neighbouring networks, searched
//    by the path manager (within a network, or across through the portals and the portal network)
//    against a plain A* (binary heap, straight-line heuristic) over the same graph flattened; every
//    result is checked to be a chain of links first (goal: ratio at most 1).
// Ratios come from alternating turns, the fastest turn of each kept.
// Dijkstra over 500 waypoints read 1.00 to 1.03 while the heap's pop chose between two children
// with a jump: which child is cheaper follows the costs, and the jump missed about half the time.
// Taken as a number (the same choice, so the same moves and ties) it reads 0.80, and 0.71 over
// 5,000 waypoints (0.97 to 0.99 before), at loads of 9 to 25 on 15 cores, three runs each.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <queue>
#include <vector>

#include "../BenchTiming.h"
#include "AI/navigation/AI_DijkstraPathFinder.h"
#include "AI/manager/AI_Manager.h"
#include "AI/navigation/AI_Network.h"
#include "AI/navigation/AI_PathManager.h"
#include "AI/navigation/AI_Space.h"
#include "AI/navigation/AI_WayPointList.h"
#include "AI/tasks/combat/AI_LevelAI.h"
#include "Core/GlobalObject.h"
#include "support/WayPointChunkWriter.h"

namespace
{

using namespace Vesk;
using namespace Vesk::kavrel::ai;
namespace wc = Vesk::waypointchunk;

// Ends the whole process with exit code 1, so a wrong result or a failed load never yields a
// ratio. Being noreturn, it lets callers use a pointer right after their null test without an else
// branch.
[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "bench_ainav: %s\n", what);
    std::exit(1);
}

// One state shared by the grids, the field and the level, and never reset. The data therefore
// depends on what was built earlier in the run: PathRequests run alone draws other pairs than it
// does after the other benchmarks.
uint32_t g_Seed = 12345;
// A linear congruential step modulo 2^32 through unsigned wraparound. The shift drops the low
// eight bits, which repeat with short periods in such a generator, and leaves results from 0 to
// 16,777,215.
uint32_t Next()
{
    g_Seed = g_Seed * 1664525u + 1013904223u;
    return g_Seed >> 8;
}

// Time of a over time of b, so a value below 1 means that a is faster. The least time is kept
// because other load on the machine can lengthen a turn but hardly shorten it, and alternating the
// two lets a slow stretch touch both sides.
template <class A, class B> double Ratio(A a, B b)
{
    double bestA = 1e30, bestB = 1e30;
    for (int turn = 0; turn < 11; ++turn)
    {
        bestA = std::min(bestA, vbench::SecondsPerPass(a, std::chrono::milliseconds(20)));
        bestB = std::min(bestB, vbench::SecondsPerPass(b, std::chrono::milliseconds(20)));
    }
    return bestA / bestB;
}

// A grid network and the plain search over it.
struct Grid
{
    Manager manager;
    NetworkManager* nm = nullptr;
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    // The plain search's scratch, kept between searches as the finder's is.
    std::vector<float> dist;
    // Not cleared between searches: an entry means something just for a waypoint whose dist was
    // lowered in the current search, so it may be followed only from a finish that this search
    // reached.
    std::vector<uint32_t> previous;
    std::vector<uint8_t> done;
    std::vector<uint32_t> path; // the plain search's result, as the finder's is a list

    // Builds side x side waypoints, loads them through the network manager and draws the 64 pairs.
    // Link lengths run from 10.00 to 19.99 and are independent of the positions, which stand 20
    // apart, so straight-line distance is no lower bound on cost here.
    explicit Grid(int side)
    {
        wc::Graph g;
        for (int z = 0; z < side; ++z)
            for (int x = 0; x < side; ++x)
                g.Add(0, {float(x) * 20.0f, 0.0f, float(z) * 20.0f});
        // Relies on the graph numbering its waypoints in the order they were added, row by row.
        // With side 22, (3, 2) is 2 * 22 + 3 = 47.
        auto at = [side](int x, int z) { return z * side + x; };
        for (int z = 0; z < side; ++z)
            for (int x = 0; x < side; ++x)
            {
                // Linking just to the right and downwards covers each neighbouring pair once.
                // Without the bound, the last column would join the next row: with side 22, at(22,
                // 0) is 22, which is also at(0, 1).
                if (x + 1 < side)
                    g.Both(at(x, z), at(x + 1, z), 10.0f + float(Next() % 1000) * 0.01f);
                if (z + 1 < side)
                    g.Both(at(x, z), at(x, z + 1), 10.0f + float(Next() % 1000) * 0.01f);
            }
        nm = manager.GetComponent<NetworkManager>();
        const std::vector<uint8_t> body = wc::Body(g.Build());
        if (!nm->LoadFromBytes(body.data(), body.size()))
            Fail("the grid did not load");
        const uint32_t n = nm->GetNumWayPoints();
        for (int i = 0; i < 64; ++i)
        {
            uint32_t a = Next() % n, b = Next() % n;
            // Moves b on by one so that no search starts at its own finish; the modulo takes the
            // last waypoint round to 0.
            if (a == b)
                b = (b + 1) % n;
            pairs.push_back({a, b});
        }
        dist.resize(n);
        previous.resize(n);
        done.resize(n);
    }

    // The cost the finder's list walks, link by link.
    float ListCost(const WayPointList* list) const
    {
        // Sums from start to finish, the order in which Plain builds up its distances, because
        // Check compares the two floats exactly. The loop looks one node ahead and stops at the
        // last one, so it needs a list that is not empty.
        float cost = 0.0f;
        for (const WayPointListNode* p = list->Begin(); p->m_Next != list->End(); p = p->m_Next)
        {
            const WayPoint* from = p->m_WayPoint;
            // Stays at -1 if the two waypoints are not linked, so a broken chain changes the sum
            // instead of passing as a free step.
            float best = -1.0f;
            for (uint16_t l = 0; l < from->m_NumLinks; ++l)
                if (from->m_Links[l].m_Target == p->m_Next->m_WayPoint)
                    best = from->m_Links[l].m_Data->Length;
            // Added in double and rounded to float once per link, just as Plain does it; another
            // rounding or order could make equal paths compare unequal.
            cost = float(double(best) + double(cost));
        }
        return cost;
    }

    // Runs one search with a finder made for that call, so making the finder is part of the
    // measured time. The result has two meanings: the path's cost with checkCost, otherwise the
    // number of waypoints in the list, which spares the timed passes the walk over the links.
    float Ours(uint32_t a, uint32_t b, bool checkCost)
    {
        WayPoint* w = nm->GetWayPoints();
        DijkstraPathFinder finder(nm->GetNetwork(0), 0, &manager);
        WayPointList* list = finder.FindPath(&w[a], &w[b], nullptr);
        if (list == nullptr)
            Fail("a pair has no path");
        const float cost = checkCost ? ListCost(list) : float(list->Count());
        // The list belongs to the caller after FindPath and goes back here, after its cost or
        // count has been read.
        WayPointList::Release(list);
        return cost;
    }

    // Returns the least cost from a to b, or 1e30 if b cannot be reached, and leaves the waypoints
    // from a to b in path. Resetting dist and done takes time in proportion to the whole grid and
    // counts towards the baseline.
    float Plain(uint32_t a, uint32_t b)
    {
        const WayPoint* w = nm->GetWayPoints();
        std::fill(dist.begin(), dist.end(), 1e30f);
        std::fill(done.begin(), done.end(), uint8_t(0));
        using Item = std::pair<float, uint32_t>;
        // std::greater turns the queue into a min-heap: the cheapest entry is on top, and equal
        // costs go by the lower index.
        std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
        dist[a] = 0.0f;
        open.push({0.0f, a});
        while (!open.empty())
        {
            const auto [d, u] = open.top();
            open.pop();
            // A waypoint is pushed again each time its distance drops, and the older entries stay
            // in the queue. If v was pushed at 30 and then at 25, the 25 settles it and the 30 is
            // skipped here.
            if (done[u])
                continue;
            done[u] = 1;
            // The test comes when b is popped, not when it is first reached, since a cheaper way
            // to b may still turn up until then.
            if (u == b)
                break;
            for (uint16_t l = 0; l < w[u].m_NumLinks; ++l)
            {
                // The difference of pointers is the target's index, which holds because links
                // point into the same waypoint array.
                const uint32_t v = uint32_t(w[u].m_Links[l].m_Target - w);
                const float nd = float(double(w[u].m_Links[l].m_Data->Length) + double(d));
                if (nd < dist[v])
                {
                    dist[v] = nd;
                    previous[v] = u;
                    open.push({nd, v});
                }
            }
        }
        path.clear();
        // Walks back from b, hence the reverse below. The test of done[b] keeps the walk off stale
        // entries of previous when b was not reached; path then holds a alone.
        for (uint32_t at = b; done[b] && at != a; at = previous[at])
            path.push_back(at);
        path.push_back(a);
        std::reverse(path.begin(), path.end());
        return dist[b];
    }

    // Sums waypoint counts, whereas PassPlain sums costs, so the two totals are not comparable.
    // They give the timed work a result that is used; Check does the comparing.
    int32_t PassOurs()
    {
        int32_t steps = 0;
        for (const auto& [a, b] : pairs)
            steps += int32_t(Ours(a, b, false));
        return steps;
    }
    float PassPlain()
    {
        float sum = 0.0f;
        for (const auto& [a, b] : pairs)
            sum += Plain(a, b);
        return sum;
    }
    // Exact float comparison is intended: both sides add the same lengths with the same rounding.
    // Where several paths are equally cheap the two may choose different ones, as costs are
    // compared and not waypoints.
    void Check()
    {
        for (const auto& [a, b] : pairs)
            if (Ours(a, b, true) != Plain(a, b))
                Fail("a path's cost differs from the plain search's");
    }
};

void Dijkstra(benchmark::State& state)
{
    // Both grids are built on the first call, whatever the argument, and are kept, because the
    // library may call this function several times with growing iteration counts. Check still runs
    // on each call, before the timed loop.
    static Grid small(22);  // 484 waypoints
    static Grid large(71);  // 5,041 waypoints
    Grid& grid = state.range(0) == 500 ? small : large;
    grid.Check();
    for (auto _ : state)
        benchmark::DoNotOptimize(grid.PassOurs());
    state.SetItemsProcessed(state.iterations() * int64_t(grid.pairs.size()));
    // Runs after the timed loop, so its turns are not part of the time reported for the benchmark;
    // the ratio comes from its own measurements of both sides.
    vbench::ReportGoal(state, "ratio", Ratio([&] { return grid.PassOurs(); }, [&] { return grid.PassPlain(); }),
                       vbench::Goal::AtMost, 1.0);
}

// Waypoints scattered at random over a flat square, put into a Space, and the boxes asked of it.
// PassOurs and PassScan answer the same queries and return the total number of hits, which makes
// them directly comparable.
struct Field
{
    Manager manager;
    std::vector<WayPoint> wayPoints;
    std::vector<Box3> boxes;
    Space* space = nullptr;

    Field()
    {
        // Sized once before any address is handed to the Space; growing the vector later would
        // move the waypoints and leave those pointers dangling.
        wayPoints.resize(20000);
        for (WayPoint& wp : wayPoints)
            wp.m_Position = Vector3(float(Next() % 10000) - 5000.0f, 0.0f, float(Next() % 10000) - 5000.0f);
        space = manager.GetComponent<Space>();
        space->SetBounds(Box3{Vector3(-5000, -1000, -5000), Vector3(5000, 1000, 5000)});
        // Two full passes over the waypoints: all are counted before the first is inserted.
        for (const WayPoint& wp : wayPoints)
            space->CountWayPoint(&wp);
        for (const WayPoint& wp : wayPoints)
            if (!space->Insert(&wp))
                Fail("a waypoint did not go into the Space");
        for (int i = 0; i < 256; ++i)
        {
            // Centres lie between -4800 and 4799 and a box reaches 100 to either side, so all
            // boxes stay inside the bounds. In height they span -50 to 50 around the waypoints' 0,
            // so x and z alone decide.
            const Vector3 c(float(Next() % 9600) - 4800.0f, 0.0f, float(Next() % 9600) - 4800.0f);
            boxes.push_back(Box3{c - Vector3(100, 50, 100), c + Vector3(100, 50, 100)});
        }
    }
    int32_t PassOurs()
    {
        // Reused by each query, as just the count is kept. A box covers 40,000 of 100,000,000
        // square units, so it holds about 8 of the 20,000 waypoints on average, far below the room
        // for 256.
        const WayPoint* out[256];
        int32_t found = 0;
        for (const Box3& b : boxes)
            found += space->FindWayPointsInBox(b, out, 256);
        return found;
    }
    int32_t PassScan()
    {
        int32_t found = 0;
        for (const Box3& b : boxes)
            for (const WayPoint& wp : wayPoints)
            {
                const Vector3& p = wp.GetPosition();
                // Both borders count as inside. Coordinates are whole numbers, so waypoints do
                // fall exactly on a border, and the Space has to treat them the same way for the
                // totals to agree.
                found += p.x >= b.min.x && p.x <= b.max.x && p.y >= b.min.y && p.y <= b.max.y && p.z >= b.min.z &&
                         p.z <= b.max.z;
            }
        return found;
    }
};

void SpaceBoxQueries(benchmark::State& state)
{
    static Field field;
    // Compares the totals over all 256 boxes before anything is timed.
    if (field.PassOurs() != field.PassScan())
        Fail("the Space found other waypoints than the scan");
    for (auto _ : state)
        benchmark::DoNotOptimize(field.PassOurs());
    state.SetItemsProcessed(state.iterations() * int64_t(field.boxes.size()));
    vbench::ReportGoal(state, "ratio", Ratio([&] { return field.PassOurs(); }, [&] { return field.PassScan(); }),
                       vbench::Goal::AtMost, 0.05);
}

// Sixteen networks of 300 waypoints and the portals between neighbours.
struct Level
{
    Manager manager;
    NetworkManager* nm = nullptr;
    PathManager* pm = nullptr;
    std::vector<std::pair<uint32_t, uint32_t>> pairs; // array indices of ordinary waypoints
    std::vector<Vector3> position;
    // The flattened graph: for each waypoint, portals included, its links as target index and
    // length.
    std::vector<std::vector<std::pair<uint32_t, float>>> links;
    std::vector<float> g;
    std::vector<uint32_t> previous;
    // 2 once a waypoint is settled and 0 before that; no other value is written.
    std::vector<uint8_t> state;

    Level()
    {
        constexpr int kCols = 15, kRows = 20, kBlocks = 4;
        constexpr float kStep = 20.0f;
        // The blocks repeat every 15 * 20 + 60 = 360 units in x and 20 * 20 + 60 = 460 in z. As
        // the last column stands at 280, the gap to the next block is 80 either way, and a portal
        // in its middle is 40 from both sides.
        constexpr float kBlock = float(kCols) * kStep + 60.0f;
        wc::Graph graph;
        std::vector<std::vector<int>> nets(kBlocks * kBlocks);
        for (int by = 0; by < kBlocks; ++by)
            for (int bx = 0; bx < kBlocks; ++bx)
            {
                const uint32_t net = uint32_t(by * kBlocks + bx);
                for (int z = 0; z < kRows; ++z)
                    for (int x = 0; x < kCols; ++x)
                        nets[net].push_back(graph.Add(net, {float(bx) * kBlock + float(x) * kStep, 0.0f,
                                                            float(by) * (float(kRows) * kStep + 60.0f) + float(z) * kStep},
                                                      8.0f));
                auto at = [&](int x, int z) { return nets[net][size_t(z * kCols + x)]; };
                for (int z = 0; z < kRows; ++z)
                    for (int x = 0; x < kCols; ++x)
                    {
                        if (x + 1 < kCols)
                            graph.Both(at(x, z), at(x + 1, z));
                        if (z + 1 < kRows)
                            graph.Both(at(x, z), at(x, z + 1));
                    }
            }
        // A portal between each two neighbours, linked to the nearest waypoint on either side; the
        // portals of one network are linked to each other across the portal network.
        std::vector<std::vector<int>> portalsOf(kBlocks * kBlocks);
        for (int by = 0; by < kBlocks; ++by)
            for (int bx = 0; bx < kBlocks; ++bx)
            {
                const int net = by * kBlocks + bx;
                if (bx + 1 < kBlocks)
                {
                    // Row 10 is where side neighbours meet: index 164 is its last column in this
                    // network and index 150 its first in the next.
                    const int a = nets[size_t(net)][size_t(10 * kCols + kCols - 1)];
                    const int b = nets[size_t(net + 1)][size_t(10 * kCols)];
                    // These refer into graph.nodes, which may move when a node is added, so they
                    // are read for AddPortal's arguments and not used after the call.
                    const auto& pa = graph.nodes[size_t(a)].position;
                    const auto& pb = graph.nodes[size_t(b)].position;
                    const int p = graph.AddPortal({(pa.x + pb.x) * 0.5f, 0.0f, pa.z}, {uint8_t(net), uint8_t(net + 1)}, 8.0f);
                    graph.Both(a, p);
                    graph.Both(p, b);
                    portalsOf[size_t(net)].push_back(p);
                    portalsOf[size_t(net + 1)].push_back(p);
                }
                if (by + 1 < kBlocks)
                {
                    // Column 7 joins the blocks in z: index 292 in the last row of this network,
                    // index 7 in the first row of the one below.
                    const int a = nets[size_t(net)][size_t((kRows - 1) * kCols + 7)];
                    const int b = nets[size_t(net + kBlocks)][size_t(7)];
                    const auto& pa = graph.nodes[size_t(a)].position;
                    const auto& pb = graph.nodes[size_t(b)].position;
                    const int p = graph.AddPortal({pa.x, 0.0f, (pa.z + pb.z) * 0.5f},
                                                  {uint8_t(net), uint8_t(net + kBlocks)}, 8.0f);
                    graph.Both(a, p);
                    graph.Both(p, b);
                    portalsOf[size_t(net)].push_back(p);
                    portalsOf[size_t(net + kBlocks)].push_back(p);
                }
            }
        // Starting j at i + 1 links each pair once and no portal to itself. An inner network has 4
        // portals and so 6 links, a corner one 2 portals and 1 link. Two networks share at most
        // one portal, so no pair comes up in two lists.
        for (const std::vector<int>& ps : portalsOf)
            for (size_t i = 0; i < ps.size(); ++i)
                for (size_t j = i + 1; j < ps.size(); ++j)
                    graph.Both(ps[i], ps[j]);
        nm = manager.GetComponent<NetworkManager>();
        pm = manager.GetComponent<PathManager>();
        const std::vector<uint8_t> body = wc::Body(graph.Build());
        if (!nm->LoadFromBytes(body.data(), body.size()))
            Fail("the level did not load");
        // Must follow the load, which supplies the networks and portals, and precede the first
        // search.
        pm->InitPortalNetworkTable();
        const uint32_t n = nm->GetNumWayPoints();
        const WayPoint* w = nm->GetWayPoints();
        position.resize(n);
        links.resize(n);
        for (uint32_t i = 0; i < n; ++i)
        {
            position[i] = w[i].GetPosition();
            for (uint16_t l = 0; l < w[i].m_NumLinks; ++l)
                links[i].push_back({uint32_t(w[i].m_Links[l].m_Target - w), w[i].m_Links[l].m_Data->Length});
        }
        // 4 * 4 * 15 * 20 = 4,800. The graph received these before the 24 portals, so drawing
        // below this number avoids portals as long as loading keeps that order.
        const uint32_t ordinary = uint32_t(kBlocks * kBlocks * kCols * kRows);
        for (int i = 0; i < 64; ++i)
        {
            uint32_t a = Next() % ordinary, b = Next() % ordinary;
            if (a == b)
                b = (b + 1) % ordinary;
            pairs.push_back({a, b});
        }
        g.resize(n);
        previous.resize(n);
        state.resize(n);
    }

    // Tests the direction from a to b alone; a link from b back to a does not count.
    bool Linked(const WayPoint* a, const WayPoint* b) const
    {
        for (uint16_t l = 0; l < a->m_NumLinks; ++l)
            if (a->m_Links[l].m_Target == b)
                return true;
        return false;
    }
    // With check set, tests that the list starts at a, ends at b and follows a link at each step.
    // It does not compare the path's cost with the plain search's, unlike the check of the grids.
    uint32_t Ours(uint32_t a, uint32_t b, bool check)
    {
        const WayPoint* w = nm->GetWayPoints();
        WayPointList* list = pm->FindWayPointList(&w[a], &w[b], 0, nullptr);
        if (list == nullptr)
            Fail("a pair has no path across the networks");
        if (check)
        {
            if (list->Begin()->m_WayPoint != &w[a] || list->Back()->m_WayPoint != &w[b])
                Fail("a path does not join its pair");
            for (const WayPointListNode* p = list->Begin(); p->m_Next != list->End(); p = p->m_Next)
                if (!Linked(p->m_WayPoint, p->m_Next->m_WayPoint))
                    Fail("a path of the path manager is not a chain of links");
        }
        const uint32_t count = list->Count();
        WayPointList::Release(list);
        return count;
    }
    float Distance(uint32_t a, uint32_t b) const
    {
        const Vector3 d = position[a] - position[b];
        return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    }
    // A* over the flattened links; returns the number of waypoints on the path, both ends
    // included. An unreachable finish ends the run even without check, so the walk back along
    // previous always starts from a settled b.
    uint32_t Plain(uint32_t a, uint32_t b, bool check)
    {
        std::fill(g.begin(), g.end(), 1e30f);
        std::fill(state.begin(), state.end(), uint8_t(0));
        using Item = std::pair<float, uint32_t>;
        std::vector<Item> open;
        g[a] = 0.0f;
        open.push_back({Distance(a, b), a});
        while (!open.empty())
        {
            // Moves the entry with the lowest estimate to the back, where it can be read and
            // removed. The heap functions here and at the push must use the same comparison, or
            // the order breaks.
            std::pop_heap(open.begin(), open.end(), std::greater<Item>());
            const uint32_t u = open.back().second;
            open.pop_back();
            if (state[u] == 2)
                continue;
            state[u] = 2;
            if (u == b)
                break;
            for (const auto& [v, length] : links[u])
            {
                // Uses g[u] and not the popped key, which also contains the estimated distance to
                // b.
                const float ng = g[u] + length;
                // A settled waypoint is not opened again. That keeps the cost least as long as no
                // link is shorter than the straight line between its ends.
                if (state[v] != 2 && ng < g[v])
                {
                    g[v] = ng;
                    previous[v] = u;
                    open.push_back({ng + Distance(v, b), v});
                    std::push_heap(open.begin(), open.end(), std::greater<Item>());
                }
            }
        }
        if (state[b] != 2)
            Fail("a pair has no plain path");
        // Starts at 1 for a, which the loop does not count: a path of three links gives 4.
        uint32_t count = 1;
        for (uint32_t at = b; at != a; at = previous[at])
        {
            if (check)
            {
                bool linked = false;
                for (const auto& link : links[previous[at]])
                    linked = linked || link.first == at;
                if (!linked)
                    Fail("a plain path is not a chain of links");
            }
            ++count;
        }
        return count;
    }
    uint32_t PassOurs()
    {
        uint32_t sum = 0;
        for (const auto& [a, b] : pairs)
            sum += Ours(a, b, false);
        return sum;
    }
    uint32_t PassPlain()
    {
        uint32_t sum = 0;
        for (const auto& [a, b] : pairs)
            sum += Plain(a, b, false);
        return sum;
    }
    // The results are dropped because the tests sit inside the two searches, which end the run
    // through Fail.
    void Check()
    {
        for (const auto& [a, b] : pairs)
        {
            (void)Ours(a, b, true);
            (void)Plain(a, b, true);
        }
    }
};

void PathRequests(benchmark::State& state)
{
    // Built on the first call and kept for later ones, so loading the level is never inside the
    // timed loop.
    static Level level;
    level.Check();
    for (auto _ : state)
        benchmark::DoNotOptimize(level.PassOurs());
    state.SetItemsProcessed(state.iterations() * int64_t(level.pairs.size()));
    vbench::ReportGoal(state, "ratio", Ratio([&] { return level.PassOurs(); }, [&] { return level.PassPlain(); }),
                       vbench::Goal::AtMost, 1.0);
}

// The argument reaches Dijkstra as state.range(0): 500 picks the small grid and any other value
// the large one.
BENCHMARK(Dijkstra)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(SpaceBoxQueries)->Unit(benchmark::kMicrosecond);
BENCHMARK(PathRequests)->Unit(benchmark::kMicrosecond);

} // namespace

// The global objects and the registration come before the benchmarks run, since their first calls
// create the Managers. Those live in function statics and are destroyed after main returns, so a
// teardown placed at the end of main would run before their destructors.
int main(int argc, char** argv)
{
    Vesk::GlobalObjectManager::Build();
    Vesk::kavrel::ai::RegisterLevelAI();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
