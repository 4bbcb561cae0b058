// The Dijkstra search and waypoint lists on writer-made networks.
#include <gtest/gtest.h>

#include <queue>
#include <string>
#include <vector>

#include "AI/navigation/AI_DijkstraPathFinder.h"
#include "AI/manager/AI_Manager.h"
#include "AI/navigation/AI_Network.h"
#include "AI/navigation/AI_WayPointList.h"
#include "AI/navigation/AI_Field.h"
#include "support/WayPointChunkWriter.h"

namespace Vesk::kavrel::ai
{
namespace
{

namespace wc = waypointchunk;

class PathFinding : public ::testing::Test
{
protected:
    Manager manager;
    NetworkManager& nm = *manager.GetComponent<NetworkManager>();
    wc::Graph g;

    void Load()
    {
        const std::vector<uint8_t> body = wc::Body(g.Build());
        ASSERT_TRUE(nm.LoadFromBytes(body.data(), body.size()));
    }
    WayPoint* W(int handle) { return &nm.GetWayPoints()[g.Index(handle)]; }
    // The handles of a list's waypoints, as text ("0 1 2"); "none" for null.
    std::string Names(const WayPointList* list)
    {
        if (list == nullptr)
            return "none";
        std::string out;
        for (const WayPointListNode* n = list->Begin(); n != list->End(); n = n->m_Next)
        {
            for (int h = 0; h < int(g.nodes.size()); ++h)
                if (n->m_WayPoint == W(h))
                    out += (out.empty() ? "" : " ") + std::to_string(h);
            if (n->m_WayPoint->IsTemp())
                out += out.empty() ? "t" : " t";
        }
        return out;
    }
    std::string Find(uint32_t network, int from, int to, uint32_t filter = 0)
    {
        DijkstraPathFinder finder(nm.GetNetwork(network), filter, &manager);
        WayPointList* list = finder.FindPath(W(from), W(to), nullptr);
        const std::string names = Names(list);
        WayPointList::Release(list);
        for (uint32_t i = 0; i < nm.GetNumWayPoints(); ++i)
            EXPECT_EQ(nm.GetWayPoints()[i].m_SearchData, nullptr) << "waypoint " << i << " after " << names;
        return names;
    }
};

TEST_F(PathFinding, TheCheapestChainOfLinksIsFound)
{
    const int a = g.Add(1, {0, 0, 0});   // 0
    const int b = g.Add(1, {10, 0, 0});  // 1
    const int c = g.Add(1, {20, 0, 0});  // 2
    const int d = g.Add(1, {10, 0, 30}); // 3
    const int e = g.Add(1, {90, 0, 0});  // 4, alone
    g.Both(a, b, 10);
    g.Both(b, c, 10);
    g.Both(a, d, 5);
    g.Both(d, c, 14); // 19 against 20
    g.Link(e, a, 1);  // one way: e leaves, nothing comes back
    Load();
    EXPECT_EQ(Find(1, a, c), "0 3 2");
    EXPECT_EQ(Find(1, c, a), "2 3 0");
    EXPECT_EQ(Find(1, a, e), "none");
    EXPECT_EQ(Find(1, e, c), "4 0 3 2");
    W(d)->m_RuntimeFlags |= WayPoint::RF_BLOCKED;
    EXPECT_EQ(Find(1, a, c), "0 1 2") << "around the blocked waypoint";
    W(b)->m_RuntimeFlags |= WayPoint::RF_BLOCKED;
    EXPECT_EQ(Find(1, a, c), "none") << "both routes blocked";
}

// On a yard with uneven link lengths (the open set grows and reorders many times) every found
// chain costs what the cheapest route costs.
TEST_F(PathFinding, EveryChainOnAnUnevenYardIsTheCheapest)
{
    constexpr int n = 9;
    for (int x = 0; x < n; ++x)
        for (int z = 0; z < n; ++z)
            g.Add(1, {float(x) * 10.0f, 0.0f, float(z) * 10.0f});
    uint32_t seed = 12345;
    auto length = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return 1.0f + float((seed >> 16) % 40u);
    };
    std::vector<std::vector<std::pair<int, float>>> links(n * n);
    auto both = [&](int a, int b) {
        const float l = length();
        g.Both(a, b, l);
        links[size_t(a)].push_back({b, l});
        links[size_t(b)].push_back({a, l});
    };
    for (int x = 0; x < n; ++x)
        for (int z = 0; z < n; ++z)
        {
            if (x + 1 < n)
                both(x * n + z, (x + 1) * n + z);
            if (z + 1 < n)
                both(x * n + z, x * n + z + 1);
        }
    Load();
    // The cheapest costs from waypoint 0 by relaxing every link until nothing changes.
    std::vector<double> best(n * n, 1e30);
    best[0] = 0.0;
    for (bool changed = true; changed;)
    {
        changed = false;
        for (int a = 0; a < n * n; ++a)
            for (const auto& [b, l] : links[size_t(a)])
                if (best[size_t(a)] + l < best[size_t(b)] - 1e-9)
                {
                    best[size_t(b)] = best[size_t(a)] + l;
                    changed = true;
                }
    }
    for (int to = 1; to < n * n; to += 7)
    {
        DijkstraPathFinder finder(nm.GetNetwork(1), 0, &manager);
        WayPointList* list = finder.FindPath(W(0), W(to), nullptr);
        ASSERT_NE(list, nullptr) << to;
        EXPECT_EQ(list->Begin()->m_WayPoint, W(0));
        EXPECT_EQ(list->Back()->m_WayPoint, W(to));
        double cost = 0.0;
        for (const WayPointListNode* m = list->Begin(); m->m_Next != list->End(); m = m->m_Next)
        {
            const WayPoint* w = m->m_WayPoint;
            float step = -1.0f;
            for (uint16_t k = 0; k < w->m_NumLinks; ++k)
                if (w->m_Links[k].m_Target == m->m_Next->m_WayPoint)
                    step = w->m_Links[k].m_Data->Length;
            ASSERT_GT(step, 0.0f) << "consecutive waypoints are linked";
            cost += step;
        }
        EXPECT_NEAR(cost, best[size_t(to)], 1e-3) << "to " << to;
        WayPointList::Release(list);
    }
}

// On a yard whose links take a few whole lengths, many routes tie. The search's open set is a
// binary heap ordered on the cost alone that moves its entries as the standard library's heap
// does: of two waypoints queued at one cost, the one the heap gives first is expanded first and
// keeps the links it reached. A plain search over std::priority_queue with the same rules (a later
// route replaces only when strictly cheaper, the finish never expanded, the search ends once the
// cheapest open cost reaches the finish's) must find the very same chains.
TEST_F(PathFinding, TiedRoutesComeOutInTheStandardHeapsOrder)
{
    constexpr int n = 14;
    for (int x = 0; x < n; ++x)
        for (int z = 0; z < n; ++z)
            g.Add(1, {float(x) * 10.0f, 0.0f, float(z) * 10.0f});
    uint32_t seed = 777;
    auto length = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return float(1u + (seed >> 16) % 3u);
    };
    for (int x = 0; x < n; ++x)
        for (int z = 0; z < n; ++z)
        {
            if (x + 1 < n)
                g.Both(x * n + z, (x + 1) * n + z, length());
            if (z + 1 < n)
                g.Both(x * n + z, x * n + z + 1, length());
        }
    Load();
    auto plain = [&](int from, int to) {
        struct Entry
        {
            float cost;
            int at;
        };
        auto costsMore = [](const Entry& a, const Entry& b) { return a.cost > b.cost; };
        std::priority_queue<Entry, std::vector<Entry>, decltype(costsMore)> open(costsMore);
        std::vector<float> cost(size_t(n * n), 1e30f);
        std::vector<int> previous(size_t(n * n), -1);
        std::vector<uint8_t> reached(size_t(n * n), 0), closed(size_t(n * n), 0);
        const WayPoint* w = nm.GetWayPoints();
        cost[size_t(from)] = 0.0f;
        reached[size_t(from)] = 1;
        open.push({0.0f, from});
        while (!open.empty())
        {
            const Entry e = open.top();
            open.pop();
            if (closed[size_t(e.at)])
                continue;
            if (e.cost >= cost[size_t(to)])
                break;
            closed[size_t(e.at)] = 1;
            const WayPoint& c = w[e.at];
            for (uint16_t l = 0; l < c.m_NumLinks; ++l)
            {
                const int t = int(c.m_Links[l].m_Target - w);
                if (closed[size_t(t)])
                    continue;
                const float next = float(double(c.m_Links[l].m_Data->Length) + double(cost[size_t(e.at)]));
                if (reached[size_t(t)] && !(cost[size_t(t)] > next))
                    continue;
                reached[size_t(t)] = 1;
                cost[size_t(t)] = next;
                previous[size_t(t)] = e.at;
                if (t != to)
                    open.push({next, t});
            }
        }
        std::string names = std::to_string(to);
        for (int at = previous[size_t(to)]; at >= 0; at = previous[size_t(at)])
            names = std::to_string(at) + " " + names;
        return names;
    };
    // Both searches name the waypoints by their places in the network's array.
    const WayPoint* w = nm.GetWayPoints();
    auto found = [&](int from, int to) {
        DijkstraPathFinder finder(nm.GetNetwork(1), 0, &manager);
        WayPointList* list = finder.FindPath(&w[from], &w[to], nullptr);
        std::string names;
        for (const WayPointListNode* m = list != nullptr ? list->Begin() : nullptr; m != nullptr && m != list->End();
             m = m->m_Next)
            names += (names.empty() ? "" : " ") + std::to_string(m->m_WayPoint - w);
        WayPointList::Release(list);
        return names;
    };
    for (int from = 0; from < n * n; from += 17)
        for (int to = 5; to < n * n; to += 23)
        {
            if (from != to)
            {
                EXPECT_EQ(found(from, to), plain(from, to)) << from << " to " << to;
            }
        }
}

// A cost field that adds its extra cost to the links whose middle lies past a line, and counts
// how often it is locked.
class TollField : public IField
{
public:
    float tollBeyondZ = 1e9f;
    float toll = 0.0f;
    int locks = 0, unlocks = 0;
    void Lock() override { ++locks; }
    void Unlock() override { ++unlocks; }
    float GetSegmentCost(const Vector3& from, const Vector3& to, float) override
    {
        return (from.z + to.z) * 0.5f > tollBeyondZ ? toll : 0.0f;
    }
    float GetSegmentValue(const Vector3&, const Vector3&) override { return 0.0f; }
    float GetValue(const Vector3&) override { return 0.0f; }
    uint32_t GetSaveType() const override { return SAVE_TYPE_TACTICAL_FIELD_ASYNC; }
    bool Save(ISave*, Manager*) override { return false; }
    bool Load(ILoad*, Manager*) override { return false; }
    bool OnEvent(int32_t, utility::Variant, utility::Variant) override { return true; }
};

// With a cost field each link costs its length plus the field's extra cost, summed along the
// route; the field is locked once around the search.
TEST_F(PathFinding, ACostFieldAddsItsTollToEveryLinkOfTheRoute)
{
    const int a = g.Add(1, {0, 0, 0});
    const int b = g.Add(1, {10, 0, 0});
    const int c = g.Add(1, {20, 0, 0});
    const int e = g.Add(1, {30, 0, 0});
    const int d = g.Add(1, {15, 0, 20});
    g.Both(a, b, 10);
    g.Both(b, c, 10);
    g.Both(c, e, 10); // 30 along the line
    g.Both(a, d, 16);
    g.Both(d, e, 16); // 32 by d
    Load();
    TollField field;
    auto find = [&] {
        DijkstraPathFinder finder(nm.GetNetwork(1), 0, &manager);
        WayPointList* list = finder.FindPath(W(a), W(e), &field);
        const std::string names = Names(list);
        WayPointList::Release(list);
        return names;
    };
    EXPECT_EQ(find(), "0 1 2 3") << "no toll: the line is cheaper";
    EXPECT_EQ(field.locks, 1);
    EXPECT_EQ(field.unlocks, 1);
    field.tollBeyondZ = -1.0f;
    field.toll = 3.0f;
    EXPECT_EQ(find(), "0 4 3") << "a toll on every link: two links beat three";
    field.tollBeyondZ = 5.0f;
    field.toll = 100.0f;
    EXPECT_EQ(find(), "0 1 2 3") << "a toll past z 5: the line again";
    (void)c;
    (void)d;
}

TEST_F(PathFinding, OfTwoEqualRoutesTheFirstToReachTheFinishStays)
{
    const int a = g.Add(1, {0, 0, 0});
    const int b = g.Add(1, {5, 0, 0});
    const int c = g.Add(1, {0, 0, 10});
    const int f = g.Add(1, {20, 0, 0});
    g.Link(a, c, 10); // c is listed first but reached later in cost
    g.Link(a, b, 5);
    g.Link(b, f, 15);
    g.Link(c, f, 10);
    Load();
    EXPECT_EQ(Find(1, a, f), "0 1 3") << "b reaches f at 20 first; c's 20 is not cheaper";
    W(c)->m_Links[0].m_Data->Length = 9.5f;
    EXPECT_EQ(Find(1, a, f), "0 2 3") << "strictly cheaper replaces";
}

TEST_F(PathFinding, FlagFiltersAndPortals)
{
    const int p = g.AddPortal({0, 0, 0}, {1, 2}); // 0
    const int a = g.Add(1, {20, 0, 0});           // 1
    const int f = g.Add(1, {40, 0, 0});           // 2
    const int x = g.Add(2, {0, 0, 20});           // 3
    const int q = g.AddPortal({40, 0, 40}, {1, 2});
    const int r = g.AddPortal({80, 0, 40}, {2});
    const int s = g.Add(1, {60, 0, 0}, 10.0f, 0x10); // 6
    const int t = g.Add(1, {60, 0, 20}, 10.0f, 0x10); // 7
    g.Both(p, a, 20);
    g.Both(a, f, 20);
    g.Link(p, x, 1);
    g.Link(x, f, 1); // a link across networks leads nowhere
    g.Both(f, q, 1);
    g.Both(q, r, 10);
    g.Both(p, q, 100);
    g.Both(f, s, 5);
    g.Both(f, t, 5);
    g.Both(s, t, 50);
    Load();
    EXPECT_EQ(Find(1, p, f), "0 1 2") << "from a portal only the searched network is entered";
    EXPECT_EQ(Find(1, p, q), "0 1 2 4") << "a portal may end the way";
    EXPECT_EQ(Find(1, s, t), "6 2 7");
    EXPECT_EQ(Find(1, s, t, 0x10), "6 7") << "a waypoint without the filter's bits takes no part";
    EXPECT_EQ(Find(255, p, r, 0x01), "0 4 5") << "portals are plain nodes in the portal network";
}

TEST_F(PathFinding, ListsJoinAndCutLoops)
{
    for (int i = 0; i < 6; ++i)
        g.Add(0, {float(i) * 100.0f, 0, 0}); // a b c d x y
    Load();
    auto list = [&](std::vector<int> handles) {
        WayPointList* l = WayPointList::Allocate();
        for (int h : handles)
            l->PushBack(W(h));
        return l;
    };
    struct Case
    {
        std::vector<int> first, second;
        bool cut;
        const char* joined;
    } cases[] = {
        {{0, 1, 2}, {2, 3}, false, "0 1 2 3"},
        {{0, 1, 2, 3}, {4, 1, 5}, true, "0 1 5"},
        {{0, 1, 2, 3}, {4, 1, 5}, false, "0 1 2 3 4 1 5"},
        {{0, 1}, {1, 0}, true, "0 1 0"}, // the second list's ends never cut
    };
    for (const Case& c : cases)
    {
        WayPointList* parts[2] = {list(c.first), list(c.second)};
        WayPointList* joined = WayPointList::Allocate(parts, 2, c.cut);
        EXPECT_EQ(Names(joined), c.joined);
        for (WayPointList* l : {parts[0], parts[1], joined})
            WayPointList::Release(l);
    }
    WayPointList* l = list({0, 1, 2, 3});
    l->Reverse();
    EXPECT_EQ(Names(l), "3 2 1 0");
    EXPECT_EQ(l->Advance(2)->m_WayPoint, W(1));
    EXPECT_EQ(l->Advance(9), l->End());
    const Box3 box = l->GetBoundingBox();
    EXPECT_FLOAT_EQ(box.max.x, 300.0f);
    EXPECT_FLOAT_EQ(box.max.y, 10.0f);
    WayPointList::Release(l);
}

TEST_F(PathFinding, OptimizeTrimsTemporaryEndsAndDropsDuplicates)
{
    const int a = g.Add(0, {0, 0, 0}, 30.0f);
    const int b = g.Add(0, {20, 0, 0}, 30.0f);
    const int c = g.Add(0, {80, 0, 0}, 5.0f);
    Load();
    const uint32_t temps = WayPoint::GetTemporaryPoolUse();
    {
        WayPointList* l = WayPointList::Allocate();
        l->PushBack(W(a));
        l->PushBack(W(b));
        ASSERT_TRUE(l->Optimize());
        EXPECT_EQ(Names(l), "0 1") << "two file waypoints stay";
        WayPointList::Release(l);
    }
    {
        // A temporary start inside a's and b's boxes: the start keeps b, the farthest holding it.
        WayPointList* l = WayPointList::Allocate();
        l->PushBack(WayPoint::CreateTemporary(Vector3(10, 0, 0)));
        l->PushBack(W(a));
        l->PushBack(W(b));
        l->PushBack(W(c));
        l->Optimize();
        EXPECT_EQ(Names(l), "t 1 2");
        WayPointList::Release(l);
    }
    {
        // A temporary finish on the last file waypoint is the duplicate dropped and released.
        WayPointList* l = WayPointList::Allocate();
        l->PushBack(W(b));
        l->PushBack(W(c));
        l->PushBack(WayPoint::CreateTemporary(W(c)->GetPosition()));
        l->Optimize();
        EXPECT_EQ(Names(l), "1 2");
        EXPECT_EQ(WayPoint::GetTemporaryPoolUse(), temps);
        WayPointList::Release(l);
    }
    {
        // No temporary first: TrimStart leaves the list alone.
        WayPointList* l = WayPointList::Allocate();
        for (int h : {a, b, c})
            l->PushBack(W(h));
        l->TrimStart();
        EXPECT_EQ(Names(l), "0 1 2");
        l->Simplify();
        EXPECT_EQ(Names(l), "0 1 2") << "c's box holds neither a nor does a's hold c";
        W(a)->m_FreeBox.max.x = 80.0f;
        l->Simplify();
        EXPECT_EQ(Names(l), "0 2") << "a's box reaches c exactly (sides count): the corner is cut";
        WayPointList::Release(l);
    }
    EXPECT_EQ(WayPoint::GetTemporaryPoolUse(), temps);
}

} // namespace
} // namespace Vesk::kavrel::ai
