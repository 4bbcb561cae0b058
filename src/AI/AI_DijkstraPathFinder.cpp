#include "AI/AI_DijkstraPathFinder.h"

#include <algorithm>
#include <limits>

#include "AI/AI_Field.h"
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

// The path manager's lock and search scratch. The path manager is not built yet: until it
// comes, the search keeps its own (one search runs at a time anyway, under the waypoint search
// lock).
struct SearchPlace
{
    CriticalSection lock;
    PathManager::SearchScratch scratch;
};

SearchPlace& Place()
{
    static SearchPlace s_Place;
    return s_Place;
}

// Orders a after b when a costs more: a min-heap on the records' cost.
struct CostsMore
{
    bool operator()(const WayPoint* a, const WayPoint* b) const
    {
        return a->GetPathFindData()->cost > b->GetPathFindData()->cost;
    }
};

// Leaves every search slot the search set as it was before: null.
void ClearSlots(const Network* network, const WayPoint* start, const WayPoint* finish)
{
    for (int32_t i = 0; i < network->m_NumWayPoints; ++i)
        network->m_WayPoints[i].m_SearchData = nullptr;
    start->m_SearchData = nullptr;
    finish->m_SearchData = nullptr;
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
    SearchPlace& place = Place();
    WayPointList* result = nullptr;
    {
        CriticalSectionGuard managerGuard(place.lock);
        VESK_MARK_ALLOCATION_SITE("DijkstraPathFinder::FindPath");
        const size_t count = size_t(std::max(m_Network->m_NumWayPoints, 0));
        std::vector<PathFindData>& records = place.scratch.records;
        std::vector<const WayPoint*>& open = place.scratch.open;
        // Sized before the search, so that the records never move while it runs.
        records.clear();
        open.clear();
        records.reserve(count + 3);
        open.reserve(count + 2);
        for (size_t i = 0; i < count; ++i)
        {
            records.push_back({INF, nullptr, PATH_FIND_UNREACHED});
            m_Network->m_WayPoints[i].m_SearchData = &records.back();
        }
        records.push_back({0.0f, nullptr, PATH_FIND_OPEN});
        start->m_SearchData = &records.back();
        records.push_back({INF, nullptr, PATH_FIND_UNREACHED});
        finish->m_SearchData = &records.back();
        PathFindData* const finishRecord = finish->GetPathFindData();

        const bool portalSearch = (m_eFilter & WayPoint::F_PORTAL) != 0;
        open.push_back(start);
        while (!open.empty())
        {
            std::pop_heap(open.begin(), open.end(), CostsMore());
            const WayPoint* c = open.back();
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
                PathFindData* gr = g->GetPathFindData();
                if (gr == nullptr || gr->state == PATH_FIND_CLOSED)
                    continue;
                double sum = double(d->Length) + double(cr->cost);
                if (cost != nullptr)
                    sum += double(cost->GetSegmentCost(c->GetPosition(), g->GetPosition(), d->Length));
                const float newCost = float(sum);
                if (gr->state == PATH_FIND_OPEN)
                {
                    if (gr->cost > newCost)
                    {
                        gr->cost = newCost;
                        gr->previous = c;
                        std::make_heap(open.begin(), open.end(), CostsMore());
                    }
                }
                else
                {
                    gr->previous = c;
                    gr->cost = newCost;
                    gr->state = PATH_FIND_OPEN;
                    if (g != finish)
                    {
                        open.push_back(g);
                        std::push_heap(open.begin(), open.end(), CostsMore());
                    }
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
            ClearSlots(m_Network, start, finish);
            if (result != nullptr && (result->Count() == 0 || result->Begin()->m_WayPoint != start))
            {
                WayPointList::Release(result);
                result = nullptr;
            }
        }
        else
        {
            ClearSlots(m_Network, start, finish);
        }
    }
    if (cost != nullptr)
        cost->Unlock();
    return result;
}

} // namespace Vesk::kavrel::ai
