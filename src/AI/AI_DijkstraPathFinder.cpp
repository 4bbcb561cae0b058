#include "AI/AI_DijkstraPathFinder.h"

#include <algorithm>
#include <limits>

#include "AI/AI_Field.h"
#include "AI/AI_Manager.h"
#include "AI/AI_Network.h"
#include "AI/AI_PathManager.h"
#include "AI/AI_WayPoint.h"
#include "AI/AI_WayPointList.h"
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

// Orders a after b when a costs more: a min-heap on the queued costs.
struct CostsMore
{
    bool operator()(const PathManager::OpenEntry& a, const PathManager::OpenEntry& b) const { return a.cost > b.cost; }
};

// Leaves every search slot the search set as it was before: null.
void ClearSlots(const std::vector<const WayPoint*>& owners)
{
    for (const WayPoint* wp : owners)
        wp->m_SearchData = nullptr;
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
        std::vector<PathManager::OpenEntry>& open = place.scratch.open;
        // Sized before the search, so that the records never move while it runs.
        records.clear();
        owners.clear();
        open.clear();
        records.reserve(count + 3);
        owners.reserve(count + 3);
        open.reserve(2 * count + 2);
        // A network waypoint gets its record {+infinity, none, unreached} when the search first
        // reaches it (a null slot is an unreached waypoint); start and finish have theirs first.
        auto give = [&](const WayPoint* wp, float cost, uint32_t state) {
            records.push_back({cost, nullptr, state});
            owners.push_back(wp);
            wp->m_SearchData = &records.back();
            return &records.back();
        };
        give(start, 0.0f, PATH_FIND_OPEN);
        PathFindData* const finishRecord = give(finish, INF, PATH_FIND_UNREACHED);

        const bool portalSearch = (m_eFilter & WayPoint::F_PORTAL) != 0;
        // A waypoint whose cost falls is queued again at the new cost; the entry it leaves behind
        // comes out after it, finds the waypoint closed and is dropped.
        open.push_back({0.0f, start});
        while (!open.empty())
        {
            std::pop_heap(open.begin(), open.end(), CostsMore());
            const WayPoint* c = open.back().waypoint;
            open.pop_back();
            PathFindData* cr = c->GetPathFindData();
            if (cr->state == PATH_FIND_CLOSED)
                continue;
            // Without a cost field every link costs more than nothing: a route through a waypoint
            // no cheaper than the finish can never be strictly cheaper.
            if (cost == nullptr && cr->cost >= finishRecord->cost)
                break;
            cr->state = PATH_FIND_CLOSED;
            for (uint16_t l = 0; l < c->m_NumLinks; ++l)
            {
                const WayPoint* g = c->m_Links[l].m_Target;
                const LinkData* d = c->m_Links[l].m_Data;
                VESK_ASSERT_TEXT(g != nullptr, "connected != NULL");
                if (g == nullptr || d == nullptr)
                    continue;
                // Closed waypoints first: the commonest skip.
                PathFindData* gr = g->GetPathFindData();
                if (gr != nullptr && gr->state == PATH_FIND_CLOSED)
                    continue;
                if ((g->GetFlag() & m_eFilter) != m_eFilter || g->IsBlocked())
                    continue;
                if (!portalSearch)
                {
                    if (g->IsPortal() && g != finish)
                        continue;
                    if (c->IsPortal() && g->GetParent() != m_Network)
                        continue;
                }
                // A link out of the searched network (broken data) leads nowhere.
                if (g != start && g != finish && g->GetParent() != m_Network)
                    continue;
                if (gr == nullptr)
                {
                    // Every network waypoint has room: count + 3 records.
                    if (records.size() == records.capacity())
                        continue;
                    gr = give(g, INF, PATH_FIND_UNREACHED);
                }
                double sum = double(d->Length) + double(cr->cost);
                if (cost != nullptr)
                    sum += double(cost->GetSegmentCost(c->GetPosition(), g->GetPosition(), d->Length));
                const float newCost = float(sum);
                // A later route replaces only when strictly cheaper.
                if (gr->state == PATH_FIND_OPEN && !(gr->cost > newCost))
                    continue;
                gr->previous = c;
                gr->cost = newCost;
                gr->state = PATH_FIND_OPEN;
                // The finish is never expanded.
                if (g != finish)
                {
                    open.push_back({newCost, g});
                    std::push_heap(open.begin(), open.end(), CostsMore());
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
            ClearSlots(owners);
            if (result != nullptr && (result->Count() == 0 || result->Begin()->m_WayPoint != start))
            {
                WayPointList::Release(result);
                result = nullptr;
            }
        }
        else
        {
            ClearSlots(owners);
        }
    }
    if (cost != nullptr)
        cost->Unlock();
    return result;
}

} // namespace Vesk::kavrel::ai
