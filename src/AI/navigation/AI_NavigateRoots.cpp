// The root search of the navigation service: the waypoints reached along links from the
// waypoint nearest a point, cheapest first, as a tree of entries that each name the entry they
// were reached from. Everything lives on the stack: 256 search records, an open set of 256 and a
// list of 512 touched waypoints.
#include <cstdint>

#include "AI/navigation/AI_NavigateService.h"
#include "AI/npc/AI_WayPoint.h"
#include "Core/AssertText.h"

namespace Vesk::kavrel::ai
{

namespace
{

constexpr int32_t MAX_RECORDS = 256;
constexpr int32_t MAX_TOUCHED = 512;

// A waypoint's m_SearchData points at its record while a search runs; null there means the search
// has not reached it yet.
struct RootSearchRecord
{
    float cost = 0.0f;
    const WayPoint* waypoint = nullptr;
    const WayPoint* previous = nullptr;
    uint16_t closed = 0;
    uint16_t written = 0; // 0xFFFF once written out
    int32_t entry = -1;   // index of the written entry
    // Kept current by Push, Swap and Pop, so that a record whose cost drops can be moved up
    // without searching the heap; -1 while outside it.
    int32_t heapIndex = -1;
};

// A binary min-heap of records by cost.
struct OpenSet
{
    RootSearchRecord* items[MAX_RECORDS];
    int32_t size = 0;

    void Swap(int32_t a, int32_t b)
    {
        RootSearchRecord* t = items[a];
        items[a] = items[b];
        items[b] = t;
        items[a]->heapIndex = a;
        items[b]->heapIndex = b;
    }
    // Equal costs stop the climb. Index 4 has parent 1, and index 1 has parent 0.
    void Up(int32_t i)
    {
        while (i > 0)
        {
            const int32_t parent = (i - 1) / 2;
            if (!(items[i]->cost < items[parent]->cost))
                break;
            Swap(i, parent);
            i = parent;
        }
    }
    void Down(int32_t i)
    {
        for (;;)
        {
            const int32_t l = 2 * i + 1, r = l + 1;
            int32_t m = i;
            if (l < size && items[l]->cost < items[m]->cost)
                m = l;
            if (r < size && items[r]->cost < items[m]->cost)
                m = r;
            if (m == i)
                return;
            Swap(i, m);
            i = m;
        }
    }
    // Does no bounds check. The caller pushes a record once, on creation, so the 256 records
    // cannot overflow the 256 slots.
    void Push(RootSearchRecord* r)
    {
        items[size] = r;
        r->heapIndex = size;
        Up(size++);
    }
    // Needs a non-empty heap. The last record takes the root's place and sinks.
    RootSearchRecord* Pop()
    {
        RootSearchRecord* top = items[0];
        --size;
        if (size > 0)
        {
            items[0] = items[size];
            items[0]->heapIndex = 0;
            Down(0);
        }
        top->heapIndex = -1;
        return top;
    }
};

float Distance3(const Vector3& a, const Vector3& b)
{
    return (a - b).GetLength();
}

RootSearchRecord* RecordOf(const WayPoint* w)
{
    return static_cast<RootSearchRecord*>(w->m_SearchData);
}

} // namespace

// Writes at most max entries to out, by rising path cost, and returns their number. Parents are
// pointers into out, so the tree holds only while that array stays in place.
int32_t NavigateService::FindRootPoints(const Vector3& point, RootPoint* out, int32_t max, float minDistance,
                                        float maxDistance, float minPath, float maxPath)
{
    if (out == nullptr || max <= 0)
        return 0;
    // Held until the end, because the records hang on the waypoints themselves and two searches at
    // once would read each other's.
    CriticalSectionGuard searchLock(GetWayPointSearchLock());
    const WayPoint* start = FindNearestReachableWayPoint(point, nullptr, nullptr);
    if (start == nullptr)
        start = FindNearestVisibleWayPoint(point, 0);
    if (start == nullptr || start->IsBlocked())
        return 0;

    CriticalSectionGuard ownLock(m_Lock);
    RootSearchRecord records[MAX_RECORDS];
    int32_t numRecords = 0;
    const WayPoint* touched[MAX_TOUCHED];
    int32_t numTouched = 0;
    OpenSet open;

    RootSearchRecord* first = &records[numRecords++];
    // Costs start with the walk from the point to the first waypoint, so minPath and maxPath
    // measure from the point.
    first->cost = Distance3(point, start->GetPosition());
    first->waypoint = start;
    start->m_SearchData = first;
    touched[numTouched++] = start;
    open.Push(first);

    int32_t written = 0;
    while (open.size > 0 && written < max)
    {
        RootSearchRecord* w = open.Pop();
        w->closed = 1;
        const WayPoint* W = w->waypoint;
        const float straight = Distance3(W->GetPosition(), point);
        // A waypoint outside the ranges is not written, but its links are still followed.
        if (w->cost >= minPath && w->cost <= maxPath && straight >= minDistance && straight <= maxDistance)
        {
            RootPoint& e = out[written];
            e.waypoint = W;
            e.distance = w->cost;
            e.parent = nullptr;
            // The parent stays null if the previous waypoint was not written. With minPath 20 and
            // a chain of costs 10, 25 and 40, the entry at 25 has no parent and the one at 40
            // names it.
            if (w->previous != nullptr)
            {
                const RootSearchRecord* prev = RecordOf(w->previous);
                VESK_ASSERT_TEXT(prev != nullptr, "pfd != NULL");
                if (prev != nullptr && prev->written == 0xFFFF)
                    e.parent = &out[prev->entry];
            }
            w->written = 0xFFFF;
            w->entry = written;
            if (++written == max)
                break;
        }
        bool full = false;
        for (uint32_t k = 0; k < W->m_NumLinks && !full; ++k)
        {
            const WayPoint* G = W->m_Links[k].m_Target;
            if (G == nullptr || G->IsBlocked() || (W->IsPortal() && G->IsPortal()))
                continue;
            const float d = w->cost + Distance3(W->GetPosition(), G->GetPosition());
            RootSearchRecord* g = RecordOf(G);
            if (g == nullptr)
            {
                if (open.size >= MAX_RECORDS || numRecords >= MAX_RECORDS)
                    break;
                // Costs only grow along links, so nothing reached through this waypoint could come
                // back under maxPath.
                if (d > maxPath)
                    continue;
                g = &records[numRecords++];
                g->cost = d;
                g->waypoint = G;
                g->previous = W;
                G->m_SearchData = g;
                open.Push(g);
                touched[numTouched++] = G;
                full = numTouched >= MAX_TOUCHED;
            }
            else if (g->closed == 0 && g->cost > d)
            {
                // A cheaper way to a waypoint still open: lower its cost, then restore the heap
                // order from its place. Closed records are final, as they were popped cheapest
                // first.
                g->cost = d;
                g->previous = W;
                open.Up(g->heapIndex);
            }
        }
    }
    // The records die with this call, so each pointer to them must be cleared, or the next search
    // would take it for a record of its own.
    for (int32_t i = 0; i < numTouched; ++i)
        touched[i]->m_SearchData = nullptr;
    return written;
}

} // namespace Vesk::kavrel::ai
