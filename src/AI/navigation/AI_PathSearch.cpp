// Path search: the end points joined to the waypoint graph, the graph searched inside one
// network or across networks through the portals, and the distance estimates with their cache of
// portal-to-portal lengths.
#include <algorithm>
#include <cmath>
#include <limits>

#include "AI/navigation/AI_DijkstraPathFinder.h"
#include "AI/navigation/AI_Field.h"
#include "AI/manager/AI_IManager.h"
#include "AI/manager/AI_Manager.h"
#include "AI/navigation/AI_NavigateService.h"
#include "AI/navigation/AI_Network.h"
#include "AI/navigation/AI_PathManager.h"
#include "AI/navigation/AI_UC_WayPointPath.h"
#include "AI/npc/AI_WayPoint.h"
#include "AI/navigation/AI_WayPointList.h"
#include "Core/AssertText.h"
#include "Core/Memory.h"

namespace Vesk::kavrel::ai
{

namespace
{
// Answer of the distance methods when no route is known. Adding a finite leg leaves it infinite,
// so sums need no separate check.
constexpr float INF = std::numeric_limits<float>::infinity();

// Squared length over all three axes. Unlike NavDistance it counts any height difference, and
// thresholds compared with it must be squared too.
float DistSq(const Vector3& a, const Vector3& b)
{
    const Vector3 d = a - b;
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

// A two-point list of temporary waypoints, or null.
WayPointList* StraightList(const Vector3& start, const Vector3& finish)
{
    WayPointList* list = WayPointList::Allocate();
    if (list == nullptr)
        return nullptr;
    list->PushBack(WayPoint::CreateTemporary(start));
    list->PushBack(WayPoint::CreateTemporary(finish));
    return list;
}
} // namespace

// Turns a waypoint list into a path in stages: build, optimize, detour round obstacles, detour
// round actors. The list belongs to this method until WayPointPath::Create succeeds, so each
// earlier exit has to release it.
IPath* PathManager::FindPath(const Vector3& start, const Vector3& finish, uint32_t method,
                             const PathConstraints* constraints)
{
    WayPointList* list = BuildWayPointList(start, finish, method, constraints);
    if (list == nullptr)
        return nullptr;
    list->Optimize();
    // Optimizing can shorten the list, and a path needs at least a start and an end, so the count
    // is checked after it.
    if (list->Count() < 2)
    {
        WayPointList::Release(list);
        return nullptr;
    }
    // An obstacle that cannot be avoided fails the whole request, whereas the actor detour below
    // gives no result and the path is created either way.
    if (IsBlockedByObstacles(list) && !AvoidObstacles(list, method, constraints))
    {
        WayPointList::Release(list);
        return nullptr;
    }
    // Runs after the obstacle detour so that actors are tested against the route as it stands by
    // then. The asker is passed along, or null without constraints.
    if (IsBlockedByActors(list, constraints != nullptr ? constraints->asker : nullptr))
        AvoidActors(list, method, constraints);
    IPath* path = WayPointPath::Create(list, false);
    // When Create gives null the list is still owned here; on success it must not be released,
    // since the path now uses it.
    if (path == nullptr)
        WayPointList::Release(list);
    return path;
}

// Tries the direct way first and turns to the graph only when that is not open. Null means no
// path: the ends nearly coincide, an end cannot be joined to the graph, or the graph search fails.
WayPointList* PathManager::BuildWayPointList(const Vector3& start, const Vector3& finish, uint32_t method,
                                             const PathConstraints* constraints)
{
    // The limit is squared, so ends closer than 0.1 give no path: 0.05 apart on x alone gives
    // 0.0025 and returns null.
    if (DistSq(start, finish) < 0.01f)
        return nullptr;
    NavigateService* nav = GetComponent<NavigateService>(m_Manager);
    NavigateInfo info;
    if (constraints != nullptr)
        info.pAsker = constraints->asker;
    if (nav->IsSimpleWay(start, finish, NavigateService::DEFAULT_METHOD,
                         constraints != nullptr ? &info : nullptr))
        return StraightList(start, finish);
    // The flag governs the start waypoint's constraints alone. The asker and the field are used
    // whenever constraints are given, with or without it.
    const bool useConstraints = (method & F_USE_NAVIGATE_CONSTRAINTS) != 0;
    VESK_ASSERT_TEXT(!useConstraints || constraints != nullptr,
                     "((method & F_USE_NAVIGATE_CONSTRAINTS) == FALSE) || state != NULL");
    const WayPoint* r = nav->FindNearestReachableWayPoint(
        start, &finish, useConstraints && constraints != nullptr ? &constraints->nearest : nullptr);
    // The start may fall back to a waypoint that is merely visible. The finish has no such
    // fallback, so a finish without a reachable waypoint fails the request.
    if (r == nullptr)
        r = nav->FindNearestVisibleWayPoint(start, 0);
    const WayPoint* s = nav->FindNearestReachableWayPoint(finish, &start, nullptr);
    if (r == nullptr || s == nullptr)
        return nullptr;
    if (r != s)
    {
        // Lengths of the two joining legs, from each end to its waypoint. If either exceeds 200
        // the request fails before the graph is searched.
        const float m = NavDistance(start, r->GetPosition());
        const float o = NavDistance(finish, s->GetPosition());
        if (m > 200.0f || o > 200.0f)
            return nullptr;
        WayPointList* list =
            FindWayPointList(r, s, method, constraints != nullptr ? constraints->field : nullptr);
        if (list == nullptr)
            return nullptr;
        // An end within 0.25 of its waypoint is not added, as the waypoint stands in for it. With
        // m = 0.1 and o = 3 the list starts at r and ends at a temporary waypoint on finish.
        if (m > 0.25f)
            list->PushFront(WayPoint::CreateTemporary(start));
        if (o > 0.25f)
            list->PushBack(WayPoint::CreateTemporary(finish));
        return list;
    }
    // Both ends joined to the same waypoint: the way leads through it, unless it practically
    // coincides with an end. Then a middle point would repeat that end, and the two-point list is
    // used.
    if (NavDistance(r->GetPosition(), start) > 0.0001f && NavDistance(r->GetPosition(), finish) > 0.0001f)
    {
        WayPointList* list = WayPointList::Allocate();
        if (list == nullptr)
            return nullptr;
        list->PushBack(WayPoint::CreateTemporary(start));
        list->PushBack(r);
        list->PushBack(WayPoint::CreateTemporary(finish));
        return list;
    }
    return StraightList(start, finish);
}

// Picks the search by where the ends lie. Equal parents are not enough to stay inside one network:
// when w1 is a portal the pair still goes through the portal search.
WayPointList* PathManager::FindWayPointList(const WayPoint* w1, const WayPoint* w2, uint32_t /*method*/,
                                            IField* field)
{
    if (w1->GetParent() != w2->GetParent() || w1->IsPortal())
        return FindAcrossNetworks(w1, w2, field);
    VESK_ASSERT_TEXT(!w2->IsPortal(), "w2->IsPortal() == false");
    return FindInNetwork(w1->GetParent(), w1, w2, 0, field);
}

// Searches a single network and simplifies the result, except with F_PORTAL in the filter, when
// the list is returned as the search gave it. Identical ends give null, which FindAcrossNetworks
// counts as a failed stretch.
WayPointList* PathManager::FindInNetwork(const Network* network, const WayPoint* w1, const WayPoint* w2,
                                         uint32_t filter, IField* field)
{
    VESK_ASSERT_TEXT(network != nullptr, "net != NULL");
    VESK_ASSERT_TEXT(w1 != nullptr && w2 != nullptr && w1 != w2, "w1 != NULL && w2 != NULL && w1 != w2");
    if (network == nullptr || w1 == nullptr || w2 == nullptr || w1 == w2)
        return nullptr;
    DijkstraPathFinder finder(network, filter, static_cast<Manager*>(m_Manager));
    WayPointList* list = finder.FindPath(w1, w2, field);
    if (list != nullptr && (filter & WayPoint::F_PORTAL) == 0)
        list->Simplify();
    return list;
}

// Finds the cheapest unblocked portal belonging to both networks, or null when they share none
// that is usable. FindPortalPath and GetPathDistance try this before choosing a separate portal
// for each end.
const WayPoint* PathManager::FindCommonPortal(const WayPoint* w1, const WayPoint* w2, IField* field)
{
    const Network* n1 = w1->GetParent();
    const Network* n2 = w2->GetParent();
    if (n1 == nullptr || n2 == nullptr)
        return nullptr;
    std::vector<WayPoint*> shared;
    shared.reserve(32);
    // The intersection works only if both portal arrays are sorted by pointer value; an unsorted
    // array would lose shared portals. A negative count is treated as an empty array.
    std::set_intersection(n1->m_Portals, n1->m_Portals + std::max(n1->m_NumPortals, 0), n2->m_Portals,
                          n2->m_Portals + std::max(n2->m_NumPortals, 0), std::back_inserter(shared));
    const WayPoint* best = nullptr;
    float bestCost = INF;
    for (const WayPoint* p : shared)
    {
        if (p->IsBlocked())
            continue;
        // Costs add squared distances, which favours a portal lying between the ends: legs of 3
        // and 3 cost 18, legs of 1 and 5 cost 26, though both add up to 6.
        const float d1 = DistSq(w1->GetPosition(), p->GetPosition());
        const float d2 = DistSq(w2->GetPosition(), p->GetPosition());
        float cost = d1 + d2;
        if (field != nullptr)
            cost += field->GetSegmentCost(w1->GetPosition(), p->GetPosition(), d1) +
                    field->GetSegmentCost(w2->GetPosition(), p->GetPosition(), d2);
        // The strict comparison keeps the first of equal portals and never accepts an infinite
        // cost, so a field can rule a portal out that way.
        if (cost < bestCost)
        {
            bestCost = cost;
            best = p;
        }
    }
    return best;
}

// Gives the chain of portals that leads from start's network to finish's, without the walks
// between them; FindAcrossNetworks fills those in. An end that is itself a portal serves as its
// own end of the chain.
WayPointList* PathManager::FindPortalPath(const WayPoint* start, const WayPoint* finish, IField* field)
{
    VESK_ASSERT_TEXT(start != nullptr, "wStart != NULL");
    VESK_ASSERT_TEXT(finish != nullptr, "wFinish != NULL");
    if (start == nullptr || finish == nullptr || start->GetParent() == nullptr ||
        finish->GetParent() == nullptr)
        return nullptr;
    NetworkManager* networks = GetComponent<NetworkManager>(m_Manager);
    const Network* portalNet = networks->GetNetwork(NetworkManager::PORTAL_NETWORK);
    // Held across all the portal choices below, which read the field. No return lies between here
    // and the Unlock, so the two stay paired.
    if (field != nullptr)
        field->Lock();
    const WayPoint* startPortal = nullptr;
    const WayPoint* finishPortal = nullptr;
    if (start->IsPortal())
        startPortal = start;
    else if (finish->IsPortal())
    {
        startPortal = networks->ChoosePortal(start, finish, field);
        finishPortal = finish;
    }
    else
    {
        // A portal shared by both networks serves as both ends of the chain, which is then a
        // single portal and needs no search.
        startPortal = FindCommonPortal(start, finish, field);
        if (startPortal != nullptr)
            finishPortal = startPortal;
        else
            startPortal = networks->ChoosePortal(start, finish, field);
    }
    // Reached with no finish portal when start is a portal or no common portal was found. The
    // arguments are swapped because the first one is the waypoint whose portal is wanted.
    if (startPortal != nullptr && finishPortal == nullptr)
        finishPortal = finish->IsPortal() ? finish : networks->ChoosePortal(finish, start, field);
    if (field != nullptr)
        field->Unlock();
    // Checked for both ends because a portal passed in as start or finish has not been tested for
    // blocking before this point.
    if (startPortal == nullptr || finishPortal == nullptr || startPortal->IsBlocked() ||
        finishPortal->IsBlocked())
        return nullptr;
    WayPointList* list = nullptr;
    if (startPortal == finishPortal)
    {
        list = WayPointList::Allocate();
        if (list != nullptr)
            list->PushBack(startPortal);
        return list;
    }
    DijkstraPathFinder finder(portalNet, WayPoint::F_PORTAL, static_cast<Manager*>(m_Manager));
    list = finder.FindPath(startPortal, finishPortal, field);
    if (list == nullptr)
        return nullptr;
    // The walk inside start's network reaches the latest portal of the chain that opens into it.
    if (!start->IsPortal() && list->Count() > 1)
        for (WayPointListNode* n = list->Back(); n != list->Begin(); n = n->m_Prev)
            if (start->GetParent()->IsPortal(n->m_WayPoint))
            {
                // For a chain A B C D where A and B both open into start's network, the backward
                // walk stops at B and drops A, leaving B C D. The node found stays, so the chain
                // is never emptied.
                list->EraseRange(list->Begin(), n);
                break;
            }
    // ... and the walk inside finish's network leaves at the earliest one.
    if (!finish->IsPortal() && list->Count() > 1)
        for (WayPointListNode* n = list->Begin(); n != list->End(); n = n->m_Next)
            if (finish->GetParent()->IsPortal(n->m_WayPoint))
            {
                // Continuing with B C D, if C and D both open into finish's network the forward
                // walk stops at C and drops D.
                list->EraseRange(n->m_Next, list->End());
                break;
            }
    return list;
}

// Builds the full route as stretches: start to the first portal, portal to portal, last portal to
// finish. Three portals between two ordinary waypoints make 1 + 2 + 1 = 4 stretches. One failed
// stretch fails the route.
WayPointList* PathManager::FindAcrossNetworks(const WayPoint* start, const WayPoint* finish, IField* field)
{
    WayPointList* portals = FindPortalPath(start, finish, field);
    if (portals == nullptr)
        return nullptr;
    const uint32_t n = portals->Count();
    // The stretches' table holds 254 entries: a longer chain of portals fails the search.
    if (n < 1 || n + 1 >= MAX_STRETCHES)
    {
        // With ordinary waypoints at both ends, 253 portals need exactly 254 stretches and still
        // pass; 254 portals are refused.
        WayPointList::Release(portals);
        return nullptr;
    }
    NetworkManager* networks = GetComponent<NetworkManager>(m_Manager);
    WayPointList* stretches[MAX_STRETCHES - 1] = {};
    uint32_t used = 0;
    bool failed = false;
    std::vector<const WayPoint*> chain;
    chain.reserve(n);
    for (const WayPointListNode* p = portals->Begin(); p != portals->End(); p = p->m_Next)
        chain.push_back(p->m_WayPoint);
    if (!start->IsPortal())
    {
        stretches[used] = FindInNetwork(start->GetParent(), start, chain[0], 0, field);
        failed = stretches[used++] == nullptr;
    }
    for (uint32_t i = 1; i < n && !failed; ++i)
    {
        // Neighbours in the chain are linked in the portal network only, so the actual walk
        // between them is searched inside the network they share.
        const Network* shared = networks->GetCommonNetwork(chain[i - 1], chain[i]);
        VESK_ASSERT_TEXT(shared != nullptr, "net != NULL");
        stretches[used] =
            shared != nullptr ? FindInNetwork(shared, chain[i - 1], chain[i], 0, field) : nullptr;
        failed = stretches[used++] == nullptr;
    }
    if (!failed && !finish->IsPortal())
    {
        stretches[used] = FindInNetwork(finish->GetParent(), chain[n - 1], finish, 0, field);
        failed = stretches[used++] == nullptr;
    }
    WayPointList* joined = nullptr;
    if (!failed)
    {
        if (used == 0)
        {
            // Portal to portal through one portal: the chain itself.
            joined = WayPointList::Allocate();
            if (joined != nullptr)
                joined->PushBack(chain[0]);
        }
        else
            joined = WayPointList::Allocate(stretches, used, field != nullptr);
    }
    // Runs on success and on failure alike; only the joined list goes to the caller.
    for (uint32_t i = 0; i < used; ++i)
        WayPointList::Release(stretches[i]);
    WayPointList::Release(portals);
    return joined;
}

// The table is stored row by row: with 4 portals, entry (2, 3) is at 2 * 4 + 3 = 11. An index out
// of range gives -1, the same answer as a length not yet known.
float PathManager::GetPortalTableEntry(uint32_t i, uint32_t j) const
{
    const size_t at = size_t(i) * m_PortalNetworkTableSize + j;
    return i < m_PortalNetworkTableSize && j < m_PortalNetworkTableSize ? m_PortalNetworkTable[at] : -1.0f;
}

// Length of the portal chain between two portals, measured in straight lines from portal to
// portal. The first successful search stores it for later calls; p1 to p2 and p2 to p1 are
// separate entries.
float PathManager::GetPortalDistance(const WayPoint* p1, const WayPoint* p2)
{
    VESK_ASSERT_TEXT(p1 != nullptr, "wp1 != NULL");
    VESK_ASSERT_TEXT(p2 != nullptr, "wp2 != NULL");
    if (p1 == nullptr || p2 == nullptr || !p1->IsPortal() || !p2->IsPortal())
        return INF;
    if (p1 == p2)
        return 0.0f;
    NetworkManager* networks = GetComponent<NetworkManager>(m_Manager);
    const Network* portalNet = networks->GetNetwork(NetworkManager::PORTAL_NETWORK);
    const WayPoint* base = portalNet->m_WayPoints;
    const ptrdiff_t i = p1 - base;
    const ptrdiff_t j = p2 - base;
    // A portal's row and column is its position in the portal network's waypoint array. A pair
    // outside the table is still searched, but its length is not stored.
    const bool inTable = base != nullptr && i >= 0 && j >= 0 && size_t(i) < m_PortalNetworkTableSize &&
                         size_t(j) < m_PortalNetworkTableSize;
    if (inTable)
    {
        // Real lengths are never negative, so -1 can mark an empty entry, and the exact comparison
        // holds because that very value was written by InitPortalNetworkTable.
        const float known = m_PortalNetworkTable[size_t(i) * m_PortalNetworkTableSize + size_t(j)];
        if (known != -1.0f)
            return known;
    }
    // Searched without a field, since the stored length is shared by all callers and must not
    // depend on one request's tactical costs.
    DijkstraPathFinder finder(portalNet, WayPoint::F_PORTAL, static_cast<Manager*>(m_Manager));
    WayPointList* list = finder.FindPath(p1, p2, nullptr);
    // A failure is not stored, so the next call for this pair searches again.
    if (list == nullptr)
        return INF;
    float length = 0.0f;
    // Stops at the last node, which has no following waypoint to measure to. Portals at x = 0, 40
    // and 100 give 40 + 60 = 100.
    for (const WayPointListNode* n = list->Begin(); n->m_Next != list->End(); n = n->m_Next)
        length += NavDistance(n->m_WayPoint->GetPosition(), n->m_Next->m_WayPoint->GetPosition());
    WayPointList::Release(list);
    if (inTable)
        m_PortalNetworkTable[size_t(i) * m_PortalNetworkTableSize + size_t(j)] = length;
    return length;
}

// An estimate, not a search of the ordinary waypoints: a straight line inside one network, two
// legs through a common portal, or leg, portal distance and leg. Legs of 10 and 20 with portals
// 100 apart give 130.
float PathManager::GetPathDistance(const WayPoint* w1, const WayPoint* w2)
{
    VESK_ASSERT_TEXT(w1 != nullptr, "w1 != NULL");
    VESK_ASSERT_TEXT(w2 != nullptr, "w2 != NULL");
    if (w1 == nullptr || w2 == nullptr)
        return INF;
    if (w1->GetParent() == w2->GetParent() && !w1->IsPortal())
        return NavDistance(w1->GetPosition(), w2->GetPosition());
    if (!w1->IsPortal() && !w2->IsPortal())
        if (const WayPoint* c = FindCommonPortal(w1, w2, nullptr))
            return NavDistance(w1->GetPosition(), c->GetPosition()) +
                   NavDistance(c->GetPosition(), w2->GetPosition());
    NetworkManager* networks = GetComponent<NetworkManager>(m_Manager);
    // A portal stands for itself, which makes its leg zero. ChoosePortal takes first the waypoint
    // whose portal is wanted.
    const WayPoint* c1 = w1->IsPortal() ? w1 : networks->ChoosePortal(w1, w2, nullptr);
    const WayPoint* c2 = w2->IsPortal() ? w2 : networks->ChoosePortal(w2, w1, nullptr);
    if (c1 == nullptr || c2 == nullptr)
        return INF;
    return NavDistance(w1->GetPosition(), c1->GetPosition()) + GetPortalDistance(c1, c2) +
           NavDistance(w2->GetPosition(), c2->GetPosition());
}

// Joins the point to the graph as BuildWayPointList joins its start, by a reachable waypoint or
// else a visible one, but without constraints or a goal to steer the choice.
float PathManager::GetPathDistance(const Vector3& point, const WayPoint* w)
{
    VESK_ASSERT_TEXT(w != nullptr, "w2 != NULL");
    if (w == nullptr)
        return INF;
    NavigateService* nav = GetComponent<NavigateService>(m_Manager);
    const WayPoint* w1 = nav->FindNearestReachableWayPoint(point, nullptr, nullptr);
    if (w1 == nullptr)
        w1 = nav->FindNearestVisibleWayPoint(point, 0);
    if (w1 == nullptr)
        return INF;
    return NavDistance(point, w1->GetPosition()) + GetPathDistance(w1, w);
}

// Both positions are measured through their waypoints, with no test for a direct way. Two
// positions that share a waypoint get the sum of their distances to it, as the middle part is then
// zero.
float PathManager::GetPathDistance(const Vector3& from, const Vector3& to)
{
    NavigateService* nav = GetComponent<NavigateService>(m_Manager);
    auto join = [&](const Vector3& p)
    {
        const WayPoint* w = nav->FindNearestReachableWayPoint(p, nullptr, nullptr);
        return w != nullptr ? w : nav->FindNearestVisibleWayPoint(p, 0);
    };
    const WayPoint* w1 = join(from);
    const WayPoint* w2 = join(to);
    if (w1 == nullptr || w2 == nullptr)
        return INF;
    return NavDistance(from, w1->GetPosition()) + GetPathDistance(w1, w2) +
           NavDistance(to, w2->GetPosition());
}

// Has to run again whenever the portal network changes, because table entries are addressed by
// waypoint position and would otherwise describe other portals.
void PathManager::InitPortalNetworkTable()
{
    CriticalSectionGuard guard(m_Lock);
    VESK_MARK_ALLOCATION_SITE("PathManager::InitPortalNetworkTable");
    NetworkManager* networks = GetComponent<NetworkManager>(m_Manager);
    int32_t largest = 0;
    for (uint32_t n = 0; n < NetworkManager::MAX_NETWORKS; ++n)
        largest = std::max(largest, networks->GetNetwork(n)->m_NumWayPoints);
    // Room for the largest network is reserved up front, so searches that fit within it need not
    // reallocate the shared scratch.
    m_Scratch.records.reserve(size_t(largest) + 2);
    m_Scratch.owners.reserve(size_t(largest) + 2);
    m_Scratch.open.reserve(size_t(largest) + 2);
    const uint32_t portals =
        uint32_t(std::max(networks->GetNetwork(NetworkManager::PORTAL_NETWORK)->m_NumWayPoints, 0));
    // The table is square, so 100 portals take 10,000 entries. Assigning also wipes the lengths
    // kept from earlier networks, and the new size is set under the same lock.
    m_PortalNetworkTable.assign(size_t(portals) * portals, -1.0f);
    m_PortalNetworkTableSize = portals;
}

} // namespace Vesk::kavrel::ai
