#include "AI/navigation/AI_DijkstraPathFinder.h"

#include <algorithm>
#include <limits>

#include "AI/navigation/AI_Field.h"
#include "AI/manager/AI_Manager.h"
#include "AI/navigation/AI_Network.h"
#include "AI/navigation/AI_PathManager.h"
#include "AI/npc/AI_WayPoint.h"
#include "AI/navigation/AI_WayPointList.h"
#include "Core/AssertText.h"
#include "Core/Memory.h"

namespace Vesk::kavrel::ai
{

namespace
{
constexpr float INF = std::numeric_limits<float>::infinity();

// The path manager's lock and search scratch; a search without a manager that has one (a tool,
// a test of the search alone) keeps its own (one search runs at a time anyway, under the
// waypoint search lock).
struct SearchPlace
{
    CriticalSection& lock;
    PathManager::SearchScratch& scratch;
};

SearchPlace Place(Manager* manager)
{
    static CriticalSection s_Lock;
    static PathManager::SearchScratch s_Scratch;
    if (manager != nullptr)
        if (PathManager* paths = dynamic_cast<PathManager*>(GetComponentAt(manager, PathManager::ClassId)))
            return SearchPlace{paths->GetLock(), paths->GetScratch()};
    return SearchPlace{s_Lock, s_Scratch};
}

using OpenEntry = PathManager::OpenEntry;

// The open set: a binary min-heap on the queued costs over a plain array, in the same order of
// moves as the standard library's heap algorithms (so ties come out in the same order), with its
// ends kept in locals of the search.
inline bool CostsMore(const OpenEntry& a, const OpenEntry& b)
{
    return a.cost > b.cost;
}

inline void SiftUp(OpenEntry* heap, size_t hole, size_t top, OpenEntry value)
{
    size_t parent = (hole - 1) / 2;
    while (hole > top && CostsMore(heap[parent], value))
    {
        heap[hole] = heap[parent];
        hole = parent;
        parent = (hole - 1) / 2;
    }
    heap[hole] = value;
}

inline void HeapPush(OpenEntry* heap, size_t& size, OpenEntry value)
{
    SiftUp(heap, size, 0, value);
    ++size;
}

// Takes the cheapest entry out.
inline OpenEntry HeapPop(OpenEntry* heap, size_t& size)
{
    const OpenEntry top = heap[0];
    const size_t len = --size;
    if (len == 0)
        return top;
    const OpenEntry value = heap[len];
    size_t hole = 0;
    size_t child = 0;
    while (child < (len - 1) / 2)
    {
        // The cheaper of the two children, the right one on a tie. Which one it is follows the
        // costs, not a pattern the branch predictor could learn: taken as a number, not a jump.
        child = 2 * (child + 1);
        child -= size_t(CostsMore(heap[child], heap[child - 1]));
        heap[hole] = heap[child];
        hole = child;
    }
    if ((len & 1) == 0 && child == (len - 2) / 2)
    {
        child = 2 * (child + 1);
        heap[hole] = heap[child - 1];
        hole = child - 1;
    }
    SiftUp(heap, hole, 0, value);
    return top;
}

// Leaves every search slot the search set as it was before: null.
void ClearSlots(const WayPoint* const* owners, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        owners[i]->m_SearchData = nullptr;
}
} // namespace

DijkstraPathFinder::DijkstraPathFinder(const Network* network, uint32_t filter, Manager* manager)
    : m_Network(network), m_eFilter(filter), m_Manager(manager)
{
    VESK_ASSERT_TEXT(network != nullptr, "network != NULL");
}

WayPointList* DijkstraPathFinder::FindPath(const WayPoint* start, const WayPoint* finish, IField* cost)
{
    VESK_ASSERT_TEXT(start != nullptr && finish != nullptr && start != finish,
                     "start != NULL && finish != NULL && start != finish");
    VESK_ASSERT_TEXT(m_Network != nullptr, "m_Network != NULL");
    if (start == nullptr || finish == nullptr || start == finish || m_Network == nullptr)
        return nullptr;
    VESK_ASSERT_TEXT(start->GetParent() == m_Network || start->IsPortal(),
                     "start->GetParent() == m_Network || start->IsPortal()");
    VESK_ASSERT_TEXT(finish->GetParent() == m_Network || finish->IsPortal(),
                     "finish->GetParent() == m_Network || finish->IsPortal()");
    VESK_ASSERT_TEXT((start->GetFlag() & m_eFilter) == m_eFilter, "(start->GetFlag() & m_eFilter) == m_eFilter");
    VESK_ASSERT_TEXT((finish->GetFlag() & m_eFilter) == m_eFilter, "(finish->GetFlag() & m_eFilter) == m_eFilter");

    CriticalSectionGuard searchGuard(GetWayPointSearchLock());
    if (cost != nullptr)
        cost->Lock();
    SearchPlace place = Place(m_Manager);
    WayPointList* result = nullptr;
    {
        CriticalSectionGuard managerGuard(place.lock);
        VESK_MARK_ALLOCATION_SITE("DijkstraPathFinder::FindPath");
        const size_t count = size_t(std::max(m_Network->m_NumWayPoints, 0));
        std::vector<PathFindData>& records = place.scratch.records;
        std::vector<const WayPoint*>& owners = place.scratch.owners;
        std::vector<OpenEntry>& open = place.scratch.open;
        // Sized before the search and kept between searches: the records never move while one
        // runs, and each is written whole when the search first reaches its waypoint.
        const size_t capacity = count + 3;
        if (records.size() < capacity)
        {
            records.resize(capacity);
            owners.resize(capacity);
        }
        if (open.size() < 2 * count + 2)
            open.resize(2 * count + 2);
        PathFindData* const recs = records.data();
        const WayPoint** const own = owners.data();
        OpenEntry* heap = open.data();
        size_t heapCapacity = open.size();
        size_t used = 0;
        size_t queued = 0;
        // A network waypoint gets its record {+infinity, none, unreached} when the search first
        // reaches it (a null slot is an unreached waypoint); start and finish have theirs first.
        auto give = [&](const WayPoint* wp, float cost, uint32_t state) {
            PathFindData* r = recs + used;
            *r = {cost, nullptr, state};
            own[used++] = wp;
            wp->m_SearchData = r;
            return r;
        };
        give(start, 0.0f, PATH_FIND_OPEN);
        PathFindData* const finishRecord = give(finish, INF, PATH_FIND_UNREACHED);

        // In locals: the stores into the records and slots would otherwise reload them.
        const uint32_t filter = m_eFilter;
        const Network* const network = m_Network;
        const bool portalSearch = (filter & WayPoint::F_PORTAL) != 0;
        // A waypoint whose cost falls is queued again at the new cost; the entry it leaves behind
        // comes out after it, finds the waypoint closed and is dropped. This stands for rebuilding
        // the heap over the open set on every fall in cost; only the order in which waypoints of
        // exactly the same cost come out can differ from a rebuilt heap.
        HeapPush(heap, queued, {0.0f, 0});
        while (queued > 0)
        {
            const uint32_t at = HeapPop(heap, queued).record;
            const WayPoint* c = own[at];
            PathFindData* cr = recs + at;
            if (cr->state == PATH_FIND_CLOSED)
                continue;
            // Without a cost field every link costs more than nothing: a route through a waypoint
            // no cheaper than the finish can never be strictly cheaper.
            if (cost == nullptr && cr->cost >= finishRecord->cost)
                break;
            cr->state = PATH_FIND_CLOSED;
            // What the links' loop reads of the expanded waypoint, read once.
            const double reached = double(cr->cost);
            const WayPointLink* const links = c->m_Links;
            const uint16_t numLinks = c->m_NumLinks;
            const bool fromPortal = c->IsPortal();
            for (uint16_t l = 0; l < numLinks; ++l)
            {
                const WayPoint* g = links[l].m_Target;
                const LinkData* d = links[l].m_Data;
                VESK_ASSERT_TEXT(g != nullptr, "connected != NULL");
                if (g == nullptr || d == nullptr)
                    continue;
                // Closed waypoints first: the commonest skip.
                PathFindData* gr = g->GetPathFindData();
                if (gr != nullptr && gr->state == PATH_FIND_CLOSED)
                    continue;
                if ((g->GetFlag() & filter) != filter || g->IsBlocked())
                    continue;
                if (!portalSearch)
                {
                    if (g->IsPortal() && g != finish)
                        continue;
                    if (fromPortal && g->GetParent() != network)
                        continue;
                }
                // A link out of the searched network (broken data) leads nowhere.
                if (g != start && g != finish && g->GetParent() != network)
                    continue;
                if (gr == nullptr)
                {
                    // Every network waypoint has room: count + 3 records.
                    if (used == capacity)
                        continue;
                    gr = give(g, INF, PATH_FIND_UNREACHED);
                }
                // Summed in double, stored as float; the field's cost is added last.
                const float newCost =
                    cost == nullptr
                        ? float(double(d->Length) + reached)
                        : float(double(d->Length) + reached +
                                double(cost->GetSegmentCost(c->GetPosition(), g->GetPosition(), d->Length)));
                // A later route replaces only when strictly cheaper.
                if (gr->state == PATH_FIND_OPEN && !(gr->cost > newCost))
                    continue;
                gr->previous = c;
                gr->cost = newCost;
                gr->state = PATH_FIND_OPEN;
                // The finish is never expanded.
                if (g != finish)
                {
                    if (queued == heapCapacity)
                    {
                        open.resize(2 * heapCapacity);
                        heap = open.data();
                        heapCapacity = open.size();
                    }
                    HeapPush(heap, queued, {newCost, uint32_t(gr - recs)});
                }
            }
        }

        if (finishRecord->previous != nullptr)
        {
            result = WayPointList::Allocate();
            const WayPoint* at = finish;
            // The walk ends at the start, whose record has no previous; a chain is never longer
            // than the network and its two ends.
            for (size_t steps = 0; result != nullptr && at != nullptr && steps < count + 2; ++steps)
            {
                result->PushFront(at);
                at = at->GetPathFindData()->previous;
            }
            ClearSlots(own, used);
            if (result != nullptr && (result->Count() == 0 || result->Begin()->m_WayPoint != start))
            {
                WayPointList::Release(result);
                result = nullptr;
            }
        }
        else
        {
            ClearSlots(own, used);
        }
    }
    if (cost != nullptr)
        cost->Unlock();
    return result;
}

} // namespace Vesk::kavrel::ai
