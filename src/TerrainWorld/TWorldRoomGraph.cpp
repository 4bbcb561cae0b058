// The room graph queries of the trace service: the scene nodes a sound reaches from a point
// within a budget, and the cheapest way between two points through rooms and portals. The
// caller's portal callback prices every portal; the service never subtracts distances itself.
//
// Both queues are fixed: a full queue, or a room with more portals than a path search looks at,
// stops the expansion there instead of writing past the end.
#include <algorithm>
#include <cmath>

#include "TerrainWorld/TWorldNodeData.h"
#include "TerrainWorld/TWorldReport.h"
#include "TerrainWorld/TWorldTraceCollision.h"
#include "TerrainWorld/TerrainWorld.h"
#include "TerrainWorld/TWorldVisAreas.h"
#include "TerrainWorld/VisPortal.h"
#include "TerrainWorld/VisibleArea.h"
#include "Visibility/QuadTree.h"
#include "World/INode.h"

namespace Vesk
{

namespace
{
// Upper limit on a collection whatever the caller's array holds: with a capacity of 1000 at most
// 256 objects are returned.
constexpr int32_t kMaxOutput = 256;
constexpr int32_t kStartRoomQuery = 64;
constexpr int32_t kOutdoorRoomQuery = 64;
// The channel decides what m_Owner points to in the tree's results: an INode for this one, a
// VisibleArea for the room channel. The casts below depend on that pairing.
constexpr int32_t kObjectChannel = 0;
constexpr int32_t kRoomChannel = 3;

// A cube whose half edge is the budget. It is a coarse test: something near a corner passes
// although it lies farther from the centre than the budget.
Box3 BudgetBox(const Vector3& p, float budget)
{
    const Vector3 h(budget, budget, budget);
    return Box3{p - h, p + h};
}

float Length(const Vector3& v)
{
    return std::sqrt(v.Dot(v));
}

// The side and value a portal offers its callback.
bool OfferPortal(PortalPassCallback callback, const VisPortal& portal, const Vector3& from, float& budget)
{
    // Without a callback nothing prices a portal, so none can be passed and a search stays in the
    // area it starts in.
    if (callback == nullptr)
        return false;
    // Byte 0 is offered only when the portal is open and not barred from outside; otherwise it is
    // byte 1. The byte is scaled to 0..1, so 51 gives 0.2. The callback gets the budget by address
    // and may lower it there; its result says whether the way goes on.
    const uint8_t side = (portal.m_Flags & VisPortal::F_OPEN) && !(portal.m_Flags & VisPortal::F_NO_ENTRY_FROM_OUTSIDE) ? 0 : 1;
    const float value = float(portal.m_ParamBytes[side]) / 255.0f;
    return callback(&from, &portal.m_Center, side, value, &budget) != 0;
}

// Gives the area on the other side. The result is null when that side has no area, so callers test
// it before use.
VisibleArea* FarArea(const VisPortal& portal, const VisibleArea* from)
{
    return portal.m_Areas[0] != from ? portal.m_Areas[0] : portal.m_Areas[1];
}

// The output of a collection: objects and, when asked, their distances.
struct RoomOutput
{
    void** Objects;
    float* Distances;
    int32_t Capacity;
    int32_t Count;
    const void* Exclude;

    // Add writes without checking for room, so a caller has to ask Full first. The excluded object
    // takes no place in the output.
    bool Full() const { return Count >= Capacity; }
    void Add(void* object, float distance)
    {
        if (object == Exclude)
            return;
        Objects[Count] = object;
        if (Distances != nullptr)
            Distances[Count] = std::max(distance, 0.0f);
        ++Count;
    }
};
} // namespace

// Spreads breadth-first from the rooms pushed into it, using a ring in the tracer's m_Queue.
// CollectRoomObjects runs it up to twice with one stamp: first from the start room, then from
// rooms entered from outside, so a room walked in the first run is not entered again in the
// second.
struct TWorldTraceCollision::RoomWalk
{
    TWorldTraceCollision& Tracer;
    RoomOutput& Out;
    uint32_t Mask;
    float Radius;
    PortalPassCallback Callback;
    uint32_t Stamp;
    int32_t Head = 0;
    int32_t Size = 0;

    // The point is kept as an address, so it must outlive the walk; the callers pass their own
    // query point or the centre of a portal held by the world.
    bool Push(VisibleArea* area, float budget, const Vector3* point)
    {
        if (Size >= MAX_ROOM_QUEUE)
            return false;
        // The index wraps: with Head on the last slot and one entry queued, the new entry goes to
        // slot 0.
        Tracer.m_Queue[(Head + Size) % MAX_ROOM_QUEUE] = RoomEntry{area, budget, point};
        ++Size;
        return true;
    }
    // Empties the queue; false when the output ran full.
    bool Run(bool outsidePortals, uint32_t roomMark)
    {
        const int32_t slot = Tracer.m_ThreadId;
        TerrainWorld& world = *Tracer.m_World;
        while (Size > 0)
        {
            // Taken by value because the slot is free once Head moves on, and a push further down
            // may overwrite it while this room's portals are still being tested.
            const RoomEntry entry = Tracer.m_Queue[Head];
            Head = (Head + 1) % MAX_ROOM_QUEUE;
            --Size;
            VisibleArea& area = *entry.Area;
            const Box3 box = BudgetBox(*entry.Point, entry.Budget);
            if (outsidePortals)
                area.m_QTreeData.m_Marks[slot] = roomMark;
            if (area.m_QuadTree != nullptr)
                TWORLD_REPORT_UNLESS(false, "$TODO");
            else
            {
                for (ListStruct* l = area.m_Lists[VisibleArea::LIST_NODES].BeginIt; l != nullptr; l = l->NextIt)
                {
                    // The list link is read as the whole record, which holds only while the link
                    // sits at the very start of TWorldNodeData.
                    const auto* record = reinterpret_cast<const TWorldNodeData*>(l);
                    const Box3* itemBox = record->Item.m_WorldAABB;
                    if (!(record->CollisionMask & Mask) || itemBox == nullptr || !BoxesOverlap(*itemBox, box))
                        continue;
                    if (Out.Full())
                        return false;
                    TWORLD_REPORT_UNLESS(record->Node != nullptr, "node != NULL");
                    if (record->Node == nullptr)
                        continue;
                    // Radius minus the remaining budget is what the way here has cost, and the
                    // straight line from the entry point is added. With radius 50, 30 left and a
                    // node 8 away, the distance is 28.
                    Out.Add(record->Node,
                            (Radius - entry.Budget) + Length(*entry.Point - record->Node->GetWorldPosition()));
                }
            }
            for (int32_t i = 0; i < area.m_NumPortals; ++i)
            {
                const VisPortal& portal = world.m_Portals[area.m_PortalList[i]];
                VisibleArea* far = FarArea(portal, &area);
                // A room is entered once per query, so the first way that reaches it fixes its
                // budget, even if a later one would leave more.
                if (far == nullptr || far->m_Stamps[slot] == Stamp || !BoxesOverlap(portal.m_Box, box))
                    continue;
                // A fresh copy for each portal, because the callback changes it; sharing one would
                // charge the next portal for this one.
                float budget = entry.Budget;
                if (!OfferPortal(Callback, portal, *entry.Point, budget))
                    continue;
                // Stamped only after the callback has agreed, so a refused portal leaves the room
                // open to another one.
                far->m_Stamps[slot] = Stamp;
                TWORLD_REPORT_UNLESS(Size < MAX_ROOM_QUEUE, "nextRoom");
                Push(far, budget, &portal.m_Center);
            }
            if (!outsidePortals)
                continue;
            for (int32_t i = 0; i < area.m_NumOutsidePortals; ++i)
            {
                const VisPortal& portal = world.m_Portals[area.m_OutsidePortalList[i]];
                if (!BoxesOverlap(portal.m_Box, box))
                    continue;
                float budget = entry.Budget;
                if (OfferPortal(Callback, portal, *entry.Point, budget))
                    Tracer.m_OutdoorPortals.PushBack(OutdoorPortal{budget, &portal.m_Center});
            }
        }
        return true;
    }
};

// Works in three stages under one lock: walk the rooms from the start room, search outdoors around
// the point or around the portals that led out, then walk the rooms that can be entered from
// outside. A full output in the first stage ends the query. Returns the number of entries written
// to out.
int32_t TWorldTraceCollision::CollectRoomObjects(const Vector3* point, float radius, void** out, int32_t capacity,
                                                 int32_t mask, PortalPassCallback callback, const void* exclude,
                                                 float* distances)
{
    if (m_World == nullptr || point == nullptr || out == nullptr)
        return 0;
    CriticalSectionGuard guard(m_World->m_TraceLock);
    QuadTree* tree = m_World->m_QuadTree;
    if (tree == nullptr)
        return 0;
    TWORLD_REPORT_UNLESS(capacity > 0, "MaxObjects>0");
    if (capacity <= 0)
        return 0;
    RoomOutput output{out, distances, std::min(capacity, kMaxOutput), 0, exclude};
    const int32_t slot = m_ThreadId;
    VisibleArea* startRoom = m_World->FindPointArea(*point, kStartRoomQuery);
    // A new stamp makes the marks of earlier queries count as old, so no room has to be cleared.
    // Stamps are kept per thread slot.
    const uint32_t p = m_World->NextCollisionStamp(uint32_t(slot));
    const uint32_t q = tree->BeginMark(slot);
    m_OutdoorPortals.Clear();
    // The two lowest bits of the caller's mask never select a node.
    const uint32_t nodeMask = uint32_t(mask) & ~3u;
    RoomWalk walk{*this, output, nodeMask, radius, callback, p};

    if (startRoom != nullptr)
    {
        startRoom->m_Stamps[slot] = p;
        walk.Push(startRoom, radius, point);
        if (!walk.Run(true, q))
            return output.Count;
        // The query began indoors and found no way out, so there is nothing to search outdoors.
        if (m_OutdoorPortals.Size() == 0)
            return output.Count;
    }

    // The outdoor boxes: around the point, or around each portal that let the query out (one box
    // holding them all once there are four or more).
    Box3 boxes[4];
    int32_t numBoxes = 0;
    if (startRoom == nullptr)
        boxes[numBoxes++] = BudgetBox(*point, radius);
    else if (m_OutdoorPortals.Size() < 4)
    {
        for (uint32_t i = 0; i < m_OutdoorPortals.Size(); ++i)
            boxes[numBoxes++] = BudgetBox(*m_OutdoorPortals[i].Centre, m_OutdoorPortals[i].Budget);
    }
    else
    {
        // Up to three portals keep a box each; from the fourth on they are merged. The larger box
        // may take in space between the portals that none of them covers alone.
        Box3 all = BudgetBox(*m_OutdoorPortals[0].Centre, m_OutdoorPortals[0].Budget);
        for (uint32_t i = 1; i < m_OutdoorPortals.Size(); ++i)
        {
            const Box3 b = BudgetBox(*m_OutdoorPortals[i].Centre, m_OutdoorPortals[i].Budget);
            all.min = Vector3(std::min(all.min.x, b.min.x), std::min(all.min.y, b.min.y), std::min(all.min.z, b.min.z));
            all.max = Vector3(std::max(all.max.x, b.max.x), std::max(all.max.y, b.max.y), std::max(all.max.z, b.max.z));
        }
        boxes[numBoxes++] = all;
    }
    Box3 united = boxes[0];
    for (int32_t b = 0; b < numBoxes; ++b)
    {
        const Box3& box = boxes[b];
        united.min = Vector3(std::min(united.min.x, box.min.x), std::min(united.min.y, box.min.y),
                             std::min(united.min.z, box.min.z));
        united.max = Vector3(std::max(united.max.x, box.max.x), std::max(united.max.y, box.max.y),
                             std::max(united.max.z, box.max.z));
        // Skips the search but not the loop, since united must still grow around the remaining
        // boxes for the room query below.
        if (output.Full())
            continue;
        const Vector3 centre = (box.min + box.max) * 0.5f;
        // For a box around one centre, half is the budget left there, so radius - half is the cost
        // so far: radius 50 with 30 left adds 20. If the query began outdoors the addition is
        // zero. For a merged box the distance is only an estimate from its middle.
        const float half = 0.5f * std::max(box.max.x - box.min.x, box.max.z - box.min.z);
        const int32_t n = tree->GetMoreDataInBoxMasked(box, m_AreaScratch, std::min(output.Capacity - output.Count, MAX_AREA_SCRATCH),
                                                       kObjectChannel, nodeMask, slot);
        for (int32_t i = 0; i < n && !output.Full(); ++i)
        {
            auto* node = static_cast<INode*>(m_AreaScratch[i]->m_Owner);
            TWORLD_REPORT_UNLESS(node != nullptr, "node != NULL");
            if (node != nullptr)
                output.Add(node, Length(centre - node->GetWorldPosition()) + radius - half);
        }
    }

    // Rooms entered from outside, each through its outside portal that leaves the most budget.
    TWORLD_REPORT_UNLESS(walk.Size == 0, "m_Queue.IsEmpty() != false");
    // Reuses the scratch array, whose node results have already been copied to the output.
    const int32_t numRooms = tree->GetMoreDataInBox(united, m_AreaScratch, kOutdoorRoomQuery, kRoomChannel, slot);
    for (int32_t r = 0; r < numRooms; ++r)
    {
        auto* room = static_cast<VisibleArea*>(m_AreaScratch[r]->m_Owner);
        if (room == nullptr || room->m_Stamps[slot] == p)
            continue;
        // Starts below zero so that a portal which leaves a budget of exactly 0 can still be
        // chosen.
        float bestBudget = -1.0f;
        const Vector3* bestCentre = nullptr;
        for (int32_t i = 0; i < room->m_NumOutsidePortals; ++i)
        {
            const VisPortal& portal = m_World->m_Portals[room->m_OutsidePortalList[i]];
            if (!BoxesOverlap(portal.m_Box, united))
                continue;
            float budget = radius;
            if (OfferPortal(callback, portal, *point, budget) && budget > bestBudget)
            {
                bestBudget = budget;
                bestCentre = &portal.m_Center;
            }
        }
        if (bestCentre == nullptr)
            continue;
        room->m_Stamps[slot] = p;
        walk.Push(room, bestBudget, bestCentre);
    }
    // With outside portals off, a room entered from outdoors leads only to other rooms and not out
    // again, which ends the search here.
    walk.Run(false, q);
    return output.Count;
}

// Searches rooms in order of estimated total length. A result of maxDistance also covers "no way
// found" and null points, so a caller cannot tell these from a path of just that length. entry is
// written only when a way through a portal or into the finish room is found.
float TWorldTraceCollision::GetAreaPathDistance(const Vector3* from, const Vector3* to, float maxDistance,
                                                PortalPassCallback callback, AreaHandle fromHint, AreaHandle toHint,
                                                Vector3* entry)
{
    if (from == nullptr || to == nullptr)
        return maxDistance;
    const float d = Length(*from - *to);
    if (d > maxDistance)
        return maxDistance;
    if (m_World == nullptr)
        return d < maxDistance ? d : maxDistance;
    // Doors open and close while the AI asks: the portals are read under the trace lock.
    CriticalSectionGuard guard(m_World->m_TraceLock);
    VisibleArea* fromArea = ResolveTraceArea(fromHint, *from);
    VisibleArea* toArea = ResolveTraceArea(toHint, *to);
    // Covers two points in one room and two points outdoors, where both areas are null. No portal
    // lies between them, so the straight distance is the answer.
    if (fromArea == toArea)
        return d < maxDistance ? d : maxDistance;

    const int32_t slot = m_ThreadId;
    const uint32_t p = m_World->NextCollisionStamp(uint32_t(slot));
    m_OutdoorPortals.Clear();
    m_NumQueues = 0;
    VisibleArea* startArea = fromArea;
    VisibleArea* finishArea = toArea;
    const Vector3* pos = from;
    const Vector3* target = to;
    // The search has to begin in a room, so with the first point outdoors it runs backwards. A
    // null finishArea then means that the goal is outdoors. Both cannot be null here, because
    // equal areas have already returned.
    if (fromArea == nullptr)
    {
        std::swap(startArea, finishArea);
        std::swap(pos, target);
    }
    TWORLD_REPORT_UNLESS(startArea != nullptr, "startArea != NULL");
    // The standard heap functions keep the largest element in front; the reversed comparison
    // brings the smallest key there instead.
    const auto later = [](const PathEntry& a, const PathEntry& b) { return a.Key > b.Key; };
    m_PathQueue[m_NumQueues++] = PathEntry{startArea, maxDistance, pos, 0.0f};
    startArea->m_Stamps[slot] = p;

    VisibleArea* passed[MAX_PATH_PORTALS];
    while (m_NumQueues > 0)
    {
        // pop_heap only moves the best entry to the end of the range; the decrement on the next
        // line takes it out. The copy is needed because a push below may reuse that slot.
        std::pop_heap(m_PathQueue, m_PathQueue + m_NumQueues, later);
        const PathEntry room = m_PathQueue[--m_NumQueues];
        const Vector3& k = *room.Point;
        const float r = room.Radius;
        const bool ownTree = room.Area->m_QuadTree != nullptr;
        if (ownTree)
            TWORLD_REPORT_UNLESS(false, "$TODO");
        if (room.Area == finishArea && !ownTree)
        {
            TWORLD_REPORT_UNLESS(r <= maxDistance, "room.Radius <= max_distance");
            if (entry != nullptr)
                *entry = k;
            const float l = Length(k - *target);
            // Cost so far plus the last straight line: with a limit of 100, 40 left and 25 to go,
            // the result is 85. With 45 to go the remaining budget is too small and the limit is
            // returned.
            return r < l ? maxDistance : (maxDistance - r) + l;
        }
        const Box3 box = BudgetBox(k, r);
        // A room's portals beyond the first 32 are not looked at.
        const int32_t numPortals = std::min(room.Area->m_NumPortals, MAX_PATH_PORTALS);
        TWORLD_REPORT_UNLESS(room.Area->m_NumPortals <= MAX_PATH_PORTALS, "i < 32");
        int32_t numPassed = 0;
        for (int32_t i = 0; i < numPortals; ++i)
        {
            const VisPortal& portal = m_World->m_Portals[room.Area->m_PortalList[i]];
            VisibleArea* far = FarArea(portal, room.Area);
            if (far == nullptr || far->m_Stamps[slot] == p || !BoxesOverlap(portal.m_Box, box))
                continue;
            float budget = r;
            if (!OfferPortal(callback, portal, k, budget))
                continue;
            passed[numPassed++] = far;
            TWORLD_REPORT_UNLESS(m_NumQueues != MAX_ROOM_QUEUE, "m_NumQueues != QSize");
            if (m_NumQueues == MAX_ROOM_QUEUE)
                continue;
            // The key is the cost so far plus the straight line to the target: limit 100, 70 left
            // and 25 to go give 55.
            m_PathQueue[m_NumQueues++] =
                PathEntry{far, budget, &portal.m_Center, (maxDistance - budget) + Length(*target - portal.m_Center)};
            std::push_heap(m_PathQueue, m_PathQueue + m_NumQueues, later);
        }
        // Stamped only after all portals of the room have been tried, so two portals into the same
        // neighbour both enter the queue and the one with the smaller key is expanded first.
        // numPassed cannot exceed MAX_PATH_PORTALS, as numPortals is held to it.
        for (int32_t i = 0; i < numPassed; ++i)
            passed[i]->m_Stamps[slot] = p;
        // Outside portals matter only when the goal is outdoors; a search between two rooms never
        // leaves through them and ends with the empty list below.
        if (finishArea != nullptr)
            continue;
        for (int32_t i = 0; i < room.Area->m_NumOutsidePortals; ++i)
        {
            const VisPortal& portal = m_World->m_Portals[room.Area->m_OutsidePortalList[i]];
            if (!BoxesOverlap(portal.m_Box, box))
                continue;
            float budget = r;
            if (OfferPortal(callback, portal, k, budget))
                m_OutdoorPortals.PushBack(OutdoorPortal{budget, &portal.m_Center});
        }
    }
    if (m_OutdoorPortals.Size() == 0)
        return maxDistance;
    float bestLength = 0.0f;
    const Vector3* bestCentre = nullptr;
    for (uint32_t i = 0; i < m_OutdoorPortals.Size(); ++i)
    {
        const OutdoorPortal& o = m_OutdoorPortals[i];
        const float toTarget = Length(*o.Centre - *target);
        // The same sum for each portal that led out: limit 100, 70 left and 20 to the target give
        // 50. A budget at or above the limit counts as no cost, so the sum never falls below the
        // straight line.
        const float length = o.Budget >= maxDistance ? toTarget : (maxDistance - o.Budget) + toTarget;
        if (bestCentre == nullptr || length < bestLength)
        {
            bestLength = length;
            bestCentre = o.Centre;
        }
    }
    if (entry != nullptr)
        *entry = *bestCentre;
    return bestLength > maxDistance ? maxDistance : bestLength;
}

} // namespace Vesk
