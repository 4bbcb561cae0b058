// The volume checks of the trace service. The two sweeps (CheckQuad, CheckSphere; main thread
// only) move an ellipsoid or a sphere through the world's triangles with the world's ellipsoid
// solver, on the world's own collection and triangle gathering. The box collections list the
// quad-tree items (CollectNodes) or the objects behind them (CollectObjects) whose boxes overlap a
// box, answered from the rooms' lists first and from the quad tree only outdoors or when the box's
// centre lies in no room.
#include <algorithm>

#include "TerrainWorld/TWorldCollisionRecords.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldNodeData.h"
#include "TerrainWorld/TWorldReport.h"
#include "TerrainWorld/TWorldTraceCollision.h"
#include "TerrainWorld/TWorldVisAreas.h"
#include "TerrainWorld/TerrainWorld.h"
#include "TerrainWorld/VisPortal.h"
#include "TerrainWorld/VisibleArea.h"
#include "Visibility/QuadTree.h"
#include "World/EllipsoidCollisionSolver.h"

namespace Vesk
{

namespace
{
// Upper limit for one box collection, even when the caller's array is larger.
constexpr int32_t kMaxOutput = 256;
constexpr int32_t kObjectChannel = 0;
constexpr int32_t kRoomChannel = 3;
constexpr int32_t kTriggerChannel = 4;
constexpr int32_t kCentreRoomQuery = 8;
// A bit of the filter's categories. When it is set, a room that does not hold the box's centre is
// reached only through an open portal or from outside.
constexpr uint32_t kClosedPortalsBlock = 32;

// Writes into one of two arrays: Items when it is set, otherwise Objects. Add does not check the
// space itself, so each call has to be preceded by a test of Full.
struct BoxOutput
{
    QTreeData** Items;
    void** Objects;
    int32_t Capacity;
    int32_t Count = 0;

    bool Full() const { return Count >= Capacity; }
    void Add(QTreeData* item, void* object)
    {
        if (Items != nullptr)
            Items[Count++] = item;
        else
            Objects[Count++] = object;
    }
};
} // namespace

// ---- Sweeps ----

namespace
{

Vector3 Min3(const Vector3& a, const Vector3& b)
{
    return Vector3(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z));
}

Vector3 Max3(const Vector3& a, const Vector3& b)
{
    return Vector3(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z));
}

// Whether the box touches one of the listed portals. Indices beyond the world's portal count are
// passed over. The open flag is not looked at, so a closed portal counts as well.
bool OverlapsAnyPortal(const TerrainWorld& w, const uint16_t* list, int32_t count, const Box3& box)
{
    for (int32_t i = 0; i < count; ++i)
        if (list[i] < w.m_NumPortals && BoxesOverlap(box, w.m_Portals[list[i]].m_Box))
            return true;
    return false;
}

} // namespace

// The sweeps share the solver, the collection and the touched-node list with the main thread's
// physics: another slot's instance would race with it, so it is refused (the shape stays).
bool TWorldTraceCollision::OnMainSlot(const Vector3& start, Vector3* out) const
{
    TWORLD_REPORT_UNLESS(m_ThreadId == THREAD_ID_BASE, "m_ThreadId == THREAD_ID0");
    if (m_ThreadId == THREAD_ID_BASE)
        return true;
    if (out != nullptr)
        *out = start;
    return false;
}

// Keeps the rooms in two places: in this instance for its getters and in the world's buffers for
// the collection. Both get the same list and count, cut to MAX_NEAR_ROOMS. A count of 0 empties
// both.
void TWorldTraceCollision::SetNearAreas(VisibleArea* const* areas, int32_t count)
{
    TWorldCollisionBuffers& b = m_World->m_CollisionBuffers;
    count = std::min(count, MAX_NEAR_ROOMS);
    for (int32_t i = 0; i < count; ++i)
        m_NearVisAreas[i] = b.NearAreas[i] = areas[i];
    m_NumNearVisArea = b.NumNearAreas = count;
}

// The last step of both sweeps. It expects the world's collection to be filled, the solver's
// radius to be set and its triangle list to be cleared. It returns true when the way is free. With
// nothing gathered the solver is not run, and out keeps the end point.
bool TWorldTraceCollision::GatherAndSweep(const Box3& box, const Vector3& start, const Vector3& end, Vector3& out,
                                          const TraceFilter* filter)
{
    out = end;
    bool gathered;
    if (filter == nullptr)
        gathered = m_World->GatherTraceTriangles(box, 0xFFFFFFFFu);
    else if ((filter->Categories & 0xFFu) == 127u)
        gathered = m_World->GatherTraceTriangles(box, filter->Mask1);
    else
        gathered = m_World->GatherTraceTrianglesEx(box, filter->Categories, filter->Mask1);
    if (!gathered)
        return true;
    EllipsoidCollisionSolver& solver = m_World->m_EllipsoidSolver;
    // Comes after the gathering and before the sweep, so that it covers all the triangles the
    // sweep will meet.
    solver.ToEllipsoidSpace();
    return solver.Sweep(start, out);
}

// Moves an ellipsoid from start to end. It returns true when the way is free and writes the point
// reached to out, if there is one. Without a world nothing can block, so the end point is reached.
bool TWorldTraceCollision::CheckQuad(const Vector3& radii, const Vector3& start, const Vector3& end, Vector3* out,
                                     int32_t mask, uint32_t unused, const TraceFilter* filter)
{
    (void)unused;
    if (!OnMainSlot(start, out))
        return false;
    Vector3 stop = end;
    bool free = true;
    if (m_World != nullptr)
    {
        // Covers the shape over its whole way. With a radius of 1 and a move from x = 0 to x = 10,
        // the box runs from -1 to 11.
        const Box3 box{Min3(start - radii, end - radii), Max3(start + radii, end + radii)};
        // Runs on every call, wherever the shape starts; CheckSphere makes this step depend on
        // whether the sphere is or gets outside.
        m_World->CollectInBox(box, uint32_t(mask), false, 0xFFFFFFFFu, 0xFFu);
        TWORLD_REPORT_UNLESS(radii.x > 0.0f && radii.y > 0.0f && radii.z > 0.0f,
                             "radius.x > 0.0f && radius.y > 0.0f && radius.z > 0.0f");
        EllipsoidCollisionSolver& solver = m_World->m_EllipsoidSolver;
        // A shape without a size says nothing about the way: it is taken as unable to move.
        if (!solver.SetRadius(radii))
        {
            if (out != nullptr)
                *out = start;
            return false;
        }
        // The solver is shared, and triangles left from the previous sweep would otherwise block
        // this one.
        solver.ClearTriangles();
        m_NumTouched = 0;
        int32_t near = 0;
        VisibleArea* areas[MAX_NEAR_ROOMS];
        if (m_World->m_QuadTree != nullptr)
        {
            QTreeData* found[MAX_NEAR_ROOMS];
            const int32_t n = m_World->m_QuadTree->GetDataInBox(box, found, MAX_NEAR_ROOMS, kRoomChannel, m_ThreadId);
            // Room items without an owner are dropped here, so near can be smaller than n and the
            // list has no null entries.
            for (int32_t i = 0; i < n; ++i)
                if (found[i]->m_Owner != nullptr)
                    areas[near++] = static_cast<VisibleArea*>(found[i]->m_Owner);
        }
        // Set before CollectAreaContents, which is given no room list of its own. It is called
        // with a count of 0 too, so that rooms of an earlier sweep do not remain.
        SetNearAreas(areas, near);
        if (near > 0)
            m_World->CollectAreaContents(box, uint32_t(mask), false, 0xFFFFFFFFu, 0xFFu);
        free = GatherAndSweep(box, start, end, stop, filter);
    }
    if (out != nullptr)
        *out = stop;
    return free;
}

// Moves a sphere in two stages: this method picks the rooms and decides whether the outdoor world
// takes part, then FinishSphere collects, sweeps and asks the callback.
bool TWorldTraceCollision::CheckSphere(float radius, const Vector3& start, const Vector3& end, Vector3* out,
                                       int32_t mask, ISweepTouchCallback* callback, const TraceFilter* filter)
{
    TWORLD_REPORT_UNLESS(radius > 0.0f, "radius > 0.0f");
    if (!OnMainSlot(start, out))
        return false;
    if (out != nullptr)
        *out = end;
    if (m_World == nullptr)
        return true;
    TerrainWorld& w = *m_World;
    const Vector3 r(radius, radius, radius);
    const Box3 box{Min3(start, end) - r, Max3(start, end) + r};
    EllipsoidCollisionSolver& solver = w.m_EllipsoidSolver;
    if (!solver.SetRadius(radius))
    {
        if (out != nullptr)
            *out = start;
        return false;
    }
    solver.ClearTriangles();
    m_NumTouched = 0;

    // The room at the start, then the rooms the box reaches through their portals.
    VisibleArea* startArea = nullptr;
    VisibleArea* kept[MAX_NEAR_ROOMS];
    int32_t numKept = 0;
    if (w.m_QuadTree != nullptr)
    {
        QTreeData* found[MAX_NEAR_ROOMS];
        // The tree only offers rooms filed at the point; IsPointInside decides. The first one that
        // holds the start is taken, and none at all means that the sphere starts outdoors.
        int32_t n = w.m_QuadTree->GetDataAtPoint(start, found, MAX_NEAR_ROOMS, kRoomChannel, 0xFFFFFFFFu);
        for (int32_t i = 0; i < n && startArea == nullptr; ++i)
        {
            auto* area = static_cast<VisibleArea*>(found[i]->m_Owner);
            if (area != nullptr && area->IsPointInside(start))
                startArea = area;
        }
        bool outdoor = startArea == nullptr;
        n = w.m_QuadTree->GetDataInBox(box, found, MAX_NEAR_ROOMS, kRoomChannel, m_ThreadId);
        int32_t startAt = -1;
        for (int32_t i = 0; i < n; ++i)
        {
            auto* area = static_cast<VisibleArea*>(found[i]->m_Owner);
            if (area == nullptr)
                continue;
            // The start room is kept in any case, another room only when the box touches one of
            // its portals. A room that merely overlaps the box behind a wall is left out. Touching
            // an outside portal of a kept room also brings in the outdoor world, even for a sphere
            // that starts indoors.
            const bool outside = OverlapsAnyPortal(w, area->m_OutsidePortalList, area->m_NumOutsidePortals, box);
            if (area != startArea && !OverlapsAnyPortal(w, area->m_PortalList, area->m_NumPortals, box) && !outside)
                continue;
            // Remembers the index the room is about to get, so this has to stand before the
            // increment.
            if (area == startArea)
                startAt = numKept;
            kept[numKept++] = area;
            outdoor = outdoor || outside;
        }
        // Puts the start room first. At -1 there is none in the list and at 0 it is already in
        // front, so only larger indices need the swap.
        if (startAt > 0)
            std::swap(kept[0], kept[startAt]);
        uint8_t flag = outdoor ? 1 : 0;
        SetNearAreas(kept, numKept);
        return FinishSphere(box, radius, start, end, out, mask, callback, filter, flag);
    }
    // Without a quad tree no rooms can be found. The count of 0 keeps the unfilled array from
    // being read, and the sweep runs as an outdoor one.
    SetNearAreas(kept, 0);
    return FinishSphere(box, radius, start, end, out, mask, callback, filter, 1);
}

bool TWorldTraceCollision::FinishSphere(const Box3& box, float radius, const Vector3& start, const Vector3& end,
                                        Vector3* out, int32_t mask, ISweepTouchCallback* callback,
                                        const TraceFilter* filter, uint8_t outdoor)
{
    TerrainWorld& w = *m_World;
    TWorldCollisionBuffers& b = w.m_CollisionBuffers;
    // Indoors the outdoor collection is skipped, but its counts still hold the previous query's
    // numbers. They are set to 0 so that GatherAndSweep does not take up old landscape, plants or
    // candidates.
    if (outdoor != 0)
        w.CollectInBox(box, uint32_t(mask), false, 0xFFFFFFFFu, 0xFFu);
    else
        b.NumLandscape = b.NumVegetation = b.NumCandidates = 0;
    if (b.NumNearAreas > 0)
        w.CollectAreaContents(box, uint32_t(mask), outdoor == 0, filter != nullptr ? filter->Mask2 : 0xFFFFFFFFu,
                              uint8_t(filter != nullptr ? filter->Mask1 : 0xFFu));
    Vector3 stop = end;
    const bool free = GatherAndSweep(box, start, end, stop, filter);
    if (out != nullptr)
        *out = stop;
    // A blocked sweep returns at once, so the callback hears of touched nodes only when the way
    // itself was free.
    if (!free)
        return false;
    if (callback == nullptr)
        return true;
    for (int32_t i = 0; i < m_NumTouched; ++i)
    {
        // A fresh copy for each node, so a change made by the callback does not reach the next
        // call. A nonzero answer or a flag of 0 after the call ends the sweep as blocked, with out
        // still at the point reached. Indoors the flag starts at 0, so the callback must raise it
        // for the loop to go on.
        uint8_t flag = outdoor;
        if (callback->OnTouch(w.m_TouchedNodes[i], radius, start, stop, &flag) != 0 || flag == 0)
            return false;
    }
    return true;
}

// Fills the one array that is not null and returns the number of entries. Rooms whose boxes
// overlap the query box are read first; the tree's own objects follow only when the rooms do not
// settle the answer.
int32_t TWorldTraceCollision::CollectInBox(const Box3& box, QTreeData** items, void** objects, int32_t capacity,
                                           uint32_t mask, const void* exclude, bool includeTriggers,
                                           const TraceFilter* filter)
{
    if (m_World == nullptr || (items == nullptr && objects == nullptr) || capacity <= 0)
        return 0;
    // Held to the end, because m_AreaScratch and the slot's marks are used in several steps that
    // must not mix with another query.
    CriticalSectionGuard guard(m_World->m_TraceLock);
    QuadTree* tree = m_World->m_QuadTree;
    if (tree == nullptr)
        return 0;
    BoxOutput out{items, objects, std::min(capacity, kMaxOutput)};
    const int32_t slot = m_ThreadId;
    // Without a filter the seven low category bits are set, and 127 contains 32, so closed portals
    // block by default.
    const uint32_t categories = filter != nullptr ? filter->Categories : 127u;
    const Vector3 centre = (box.min + box.max) * 0.5f;
    const uint32_t p = m_World->NextCollisionStamp(uint32_t(slot));
    const int32_t numAreas = tree->GetDataInBox(box, m_AreaScratch, MAX_AREA_SCRATCH, kRoomChannel, slot);
    bool outdoor = false;
    for (int32_t a = 0; a < numAreas && !out.Full(); ++a)
    {
        VisibleArea* area = static_cast<VisibleArea*>(m_AreaScratch[a]->m_Owner);
        if (area == nullptr)
            continue;
        bool touchesOutside = false;
        for (int32_t i = 0; i < area->m_NumOutsidePortals && !touchesOutside; ++i)
            touchesOutside = BoxesOverlap(box, m_World->m_Portals[area->m_OutsidePortalList[i]].m_Box);
        // A room that holds the box's centre is read without any portal test. For the others,
        // touching an outside portal is enough; failing that, the blocking bit decides whether an
        // open portal is needed.
        if (!area->IsPointInside(centre))
        {
            if (touchesOutside)
                outdoor = true;
            else if (categories & kClosedPortalsBlock)
            {
                // Only through an open portal that this query crossed already or that the box
                // touches.
                bool open = false;
                for (int32_t i = 0; i < area->m_NumPortals && !open; ++i)
                {
                    VisPortal& portal = m_World->m_Portals[area->m_PortalList[i]];
                    if (!(portal.m_Flags & VisPortal::F_OPEN))
                        continue;
                    // The stamp carries the result from room to room: once the box was found to
                    // touch this portal, the room on its other side is let in without a second
                    // test.
                    if (portal.m_CollisionStamps[slot] == p || BoxesOverlap(box, portal.m_Box))
                    {
                        portal.m_CollisionStamps[slot] = p;
                        open = true;
                    }
                }
                if (!open)
                    continue;
            }
        }
        else if (touchesOutside)
            outdoor = true;
        if (area->m_QuadTree != nullptr)
        {
            TWORLD_REPORT_UNLESS(false, "$TODO");
            continue;
        }
        for (ListStruct* l = area->m_Lists[VisibleArea::LIST_NODES].BeginIt; l != nullptr && !out.Full(); l = l->NextIt)
        {
            auto* record = reinterpret_cast<TWorldNodeData*>(l);
            const Box3* itemBox = record->Item.m_WorldAABB;
            if ((record->CollisionMask & mask) && itemBox != nullptr && BoxesOverlap(*itemBox, box))
                out.Add(&record->Item, record->Node);
        }
        // The two low mask bits ask for world geometry; without them the brush list is not walked
        // at all.
        if (mask & 3u)
        {
            for (ListStruct* l = area->m_Lists[VisibleArea::LIST_BRUSHES].BeginIt; l != nullptr && !out.Full();
                 l = l->NextIt)
            {
                TWorldModel* model = static_cast<TWorldAreaProxy*>(l)->Model;
                if (model != nullptr && (model->m_TypeMask & mask) && BoxesOverlap(model->m_WorldBox, box))
                    out.Add(&model->m_QtreeData, model);
            }
        }
        // The items of scene objects the room files (PlaceQNode): node collections with triggers.
        if (includeTriggers && items != nullptr)
            for (QTreeData* item : area->m_Objects)
            {
                if (out.Full())
                    break;
                // These items are matched by their own category, not by the CollisionMask that the
                // node records above use.
                if ((item->m_Category & mask) && item->m_WorldAABB != nullptr && BoxesOverlap(*item->m_WorldAABB, box))
                    out.Add(item, item->m_Owner);
            }
    }

    // True only when the rooms can answer alone: the box overlaps a room, no room led outside, and
    // a room really holds the centre.
    const bool centreInRoom = numAreas > 0 && !outdoor && m_World->FindPointArea(centre, kCentreRoomQuery) != nullptr;
    // A box well inside a room, without triggers, never reaches the tree. With triggers, only the
    // trigger channel is read. When the box gets outside or its centre is in no room, the object
    // channel is read, together with the trigger channel if triggers are wanted.
    if (!out.Full() && (!centreInRoom || includeTriggers))
    {
        // m_AreaScratch is used again here, now for objects. That overwrites the room list, so the
        // loop over the rooms has to be finished by this point.
        const int32_t room = std::min(out.Capacity - out.Count, MAX_AREA_SCRATCH);
        int32_t n = 0;
        if (centreInRoom)
            n = tree->GetDataInBoxMasked(box, m_AreaScratch, room, kTriggerChannel, mask, slot);
        else if (includeTriggers)
        {
            TWORLD_REPORT_UNLESS((mask & AREATRIGGER_COLLISION_MASK) == 0,
                                 "(collisionMask & AREATRIGGER_COLLISION_MASK) == 0");
            n = tree->GetDataInBoxTwoChannels(box, m_AreaScratch, room, kObjectChannel, kTriggerChannel, mask, slot);
        }
        else
            n = tree->GetDataInBoxMasked(box, m_AreaScratch, room, kObjectChannel, mask, slot);
        for (int32_t i = 0; i < n && !out.Full(); ++i)
            out.Add(m_AreaScratch[i], m_AreaScratch[i]->m_Owner);
    }
    // Takes out every occurrence and closes the gaps without changing the order. Entries after the
    // returned count are leftovers. The excluded object used up space until now, so a full array
    // can come back with fewer entries than its capacity.
    if (objects != nullptr && exclude != nullptr)
        out.Count = int32_t(std::remove(objects, objects + out.Count, exclude) - objects);
    return out.Count;
}

int32_t TWorldTraceCollision::CollectNodes(const Box3& box, QTreeData** out, int32_t capacity, int32_t mask,
                                           int32_t includeTriggers, const TraceFilter* filter)
{
    // Only the low byte of includeTriggers counts: 1 turns triggers on, 0x100 does not.
    return CollectInBox(box, out, nullptr, capacity, uint32_t(mask), nullptr, (includeTriggers & 0xFF) != 0, filter);
}

int32_t TWorldTraceCollision::CollectObjects(const Box3& box, void** out, int32_t capacity, int32_t mask,
                                             const void* exclude, int32_t includeTriggers, const TraceFilter* filter)
{
    // Objects are taken from the owners of the same items. includeTriggers adds only the tree's
    // trigger channel here, since the items filed in rooms are listed for CollectNodes alone.
    return CollectInBox(box, nullptr, out, capacity, uint32_t(mask), exclude, (includeTriggers & 0xFF) != 0, filter);
}

} // namespace Vesk
