// What a ray trace gathers before it tests anything: the start room, the rooms reached through
// open portals, the landscape leaves and the outdoor quad tree when the ray is outside, then the
// members of every traced room, sorted by distance. Marks of the instance's slot keep an object
// from being gathered twice in one query.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "Landscape/LandScape.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldNodeData.h"
#include "TerrainWorld/TWorldReport.h"
#include "TerrainWorld/TWorldTraceCollision.h"
#include "TerrainWorld/TerrainWorld.h"
#include "TerrainWorld/VisPortal.h"
#include "TerrainWorld/VisibleArea.h"
#include "Visibility/QuadTree.h"

namespace Vesk
{

namespace
{
// Room items are read from channel 3 of a quad-tree cell, the objects a ray can hit outdoors from
// channel 0.
constexpr int32_t kRoomChannel = 3;
constexpr int32_t kObjectChannel = 0;
constexpr int32_t kStartAreaQuery = 16;
// A bit of m_TraceFlags[slot]. It is set with |= and cleared with &= ~, so the other bits of the
// entry survive a query.
constexpr uint32_t kVisited = 0x1;

// Left squared because the results are only compared with each other, and a root would not change
// their order.
float DistanceSq(const Vector3& a, const Vector3& b)
{
    const Vector3 d = a - b;
    return d.Dot(d);
}

Vector3 BoxCentre(const Box3& b)
{
    return Vector3((b.min.x + b.max.x) * 0.5f, (b.min.y + b.max.y) * 0.5f, (b.min.z + b.max.z) * 0.5f);
}

// The room on the portal's other side. This can be null, so TraceRooms tests the result before it
// follows it.
VisibleArea* FarArea(const VisPortal& portal, const VisibleArea* from)
{
    return portal.m_Areas[0] != from ? portal.m_Areas[0] : portal.m_Areas[1];
}
} // namespace

// The gathering steps work on this form. From (0,0,0) to (10,-4,0), Mid is (5,-2,0), Half is
// (5,-2,0) and Extent is (5,2,0). Mid - Half gives the start back and Mid + Half the end.
void TraceSegment::Set(const Vector3& start, const Vector3& end)
{
    Mid = (start + end) * 0.5f;
    Half = (end - start) * 0.5f;
    Extent = Vector3(std::fabs(Half.x), std::fabs(Half.y), std::fabs(Half.z));
}

bool TraceSegment::Overlaps(const Box3& box) const
{
    // Summed in double so that large coordinates keep their low bits until the halving is done;
    // only the result is narrowed to float.
    const Vector3 c(float((double(box.min.x) + box.max.x) * 0.5), float((double(box.min.y) + box.max.y) * 0.5),
                    float((double(box.min.z) + box.max.z) * 0.5));
    const Vector3 s(float((double(box.max.x) - box.min.x) * 0.5), float((double(box.max.y) - box.min.y) * 0.5),
                    float((double(box.max.z) - box.min.z) * 0.5));
    const Vector3 d = Mid - c;
    const Vector3& h = Half;
    const Vector3& e = Extent;
    // The three box axes: the centres may lie no further apart than both half sizes together. The
    // comparison is > and not >=, which is what lets a mere touch count. A segment of zero length
    // passes the cross tests below with 0 against 0, so it is decided here alone.
    if (std::fabs(d.x) > e.x + s.x || std::fabs(d.y) > e.y + s.y || std::fabs(d.z) > e.z + s.z)
        return false;
    // The three cross axes catch a diagonal segment that passes a box's corner. In the xy plane,
    // take Mid (5,5), Half (5,5) and a box at (9,1) with half size 1: d is (-4,4), which the box
    // axes accept (4 <= 6), but the last test gets |5*4 - 5*(-4)| = 40 against 5*1 + 5*1 = 10 and
    // reports a miss.
    if (std::fabs(h.y * d.z - h.z * d.y) > e.y * s.z + e.z * s.y)
        return false;
    if (std::fabs(h.z * d.x - h.x * d.z) > e.x * s.z + e.z * s.x)
        return false;
    return std::fabs(h.x * d.y - h.y * d.x) <= e.x * s.y + e.y * s.x;
}

uint32_t TWorldTraceCollision::GetItemMask(const QTreeData* item)
{
    // The channel tells which record the item sits in. A static item leads to its world model
    // through m_Owner, and without an owner it gets mask 0, which matches no query.
    if (item->m_VisChannel == TERRVIS_STATIC_CHANNEL)
    {
        const auto* model = static_cast<const TWorldModel*>(item->m_Owner);
        return model != nullptr ? model->m_TypeMask : 0;
    }
    // Steps back from the item to the record that embeds it. This holds only for items that are
    // the Item member of a TWorldNodeData, so an item of another kind must not be passed in.
    const auto* record = reinterpret_cast<const TWorldNodeData*>(reinterpret_cast<const char*>(item) -
                                                                 offsetof(TWorldNodeData, Item));
    return record->CollisionMask;
}

bool TWorldTraceCollision::AddCandidate(void* object, uint32_t kind, float distanceSq)
{
    // A full list refuses the new entry whatever its distance. Sorting comes after gathering, so
    // the list then holds the first 256 found, not the nearest 256.
    if (m_NumCandidates >= MAX_TRACE_CANDIDATES)
        return false;
    m_Candidates[m_NumCandidates++] = TraceCandidate{object, kind, distanceSq};
    return true;
}

VisibleArea* TWorldTraceCollision::FindStartArea(const Vector3& point)
{
    return m_World->FindPointArea(point, kStartAreaQuery);
}

// Follows the segment from room to room by recursion. Each call adds one room, so the depth cannot
// exceed MAX_TRACE_ROOMS. The outdoor flag is only ever raised here, never lowered.
void TWorldTraceCollision::TraceRooms(VisibleArea* area, bool& outdoor)
{
    TWORLD_REPORT_UNLESS(m_NumTraceRooms < MAX_TRACE_ROOMS, "numTraced < MAX_TRACE_ROOMS");
    if (m_NumTraceRooms >= MAX_TRACE_ROOMS)
        return;
    // Marked before the portals are followed: two rooms that share a portal would otherwise enter
    // each other again and again. The flag and the list entry are set together, because
    // ClearTraceRooms finds the flags to clear through the list.
    area->m_TraceFlags[m_ThreadId] |= kVisited;
    m_TraceRooms[m_NumTraceRooms++] = area;
    // The open flag is not asked for portals to the outside; touching the box is enough. Once
    // outdoor is set, by this room or an earlier one, the remaining tests are skipped.
    for (int32_t i = 0; i < area->m_NumOutsidePortals && !outdoor; ++i)
        if (m_Segment.Overlaps(m_World->m_Portals[area->m_OutsidePortalList[i]].m_Box))
            outdoor = true;
    if (m_NumTraceRooms >= MAX_TRACE_ROOMS)
        return;
    for (int32_t i = 0; i < area->m_NumPortals && m_NumTraceRooms < MAX_TRACE_ROOMS; ++i)
    {
        const VisPortal& portal = m_World->m_Portals[area->m_PortalList[i]];
        if (!(portal.m_Flags & VisPortal::F_OPEN))
            continue;
        VisibleArea* far = FarArea(portal, area);
        if (far == nullptr || (far->m_TraceFlags[m_ThreadId] & kVisited))
            continue;
        if (m_Segment.Overlaps(portal.m_Box))
            TraceRooms(far, outdoor);
    }
}

void TWorldTraceCollision::CollectTerrainCandidates(const Vector3& start, const Vector3& end)
{
    LandScape* terrain = m_World->m_Terrain;
    QuadTreeMesh* mesh = terrain != nullptr ? terrain->GetTerrainMesh() : nullptr;
    // Terrain leaves share the candidate list with everything else, so the mesh is asked for no
    // more than the space left, which also keeps it within the 256 entries of hits.
    const int32_t room = MAX_TRACE_CANDIDATES - m_NumCandidates;
    if (mesh == nullptr || room <= 0)
        return;
    QuadTreeMesh::SegmentHit hits[MAX_TRACE_CANDIDATES];
    const int32_t n = mesh->GetLeavesOnSegment(start, end, hits, room, TRACE_CANDIDATE_TERRAIN);
    for (int32_t i = 0; i < n; ++i)
        AddCandidate(const_cast<QuadTreeMesh::Node*>(hits[i].Leaf), TRACE_CANDIDATE_TERRAIN, hits[i].DistSq);
}

// Walks the quad tree for objects, and also for rooms the ray can enter from outside. Those rooms
// join m_TraceRooms, so their contents are gathered later by CollectRoomContents; this is why it
// has to run first.
void TWorldTraceCollision::CollectOutdoorCandidates(int32_t mask)
{
    QuadTree* tree = m_World->m_QuadTree;
    const int32_t slot = m_ThreadId;
    // Two separate marks: q tells which items of the tree this query has handled, p which portals
    // it has found crossed.
    const uint32_t q = tree->BeginMark(slot);
    const uint32_t p = m_World->NextCollisionStamp(uint32_t(slot));
    const Vector3 start = m_Segment.Mid - m_Segment.Half;

    // Depth first over the hierarchy on a stack of our own; whole subtrees the segment misses are
    // passed over.
    const QuadTree::Node* stack[QT_WALK_STACK];
    int32_t depth = 0;
    if (tree->GetRoot() != nullptr)
        stack[depth++] = tree->GetRoot();
    while (depth > 0 && m_NumCandidates < MAX_TRACE_CANDIDATES)
    {
        const QuadTree::Node* node = stack[--depth];
        if (!m_Segment.Overlaps(node->Box))
            continue;
        // The children of an inner node are nodes again, those of a lowest node are cells. The
        // casts below depend on this test.
        if (!node->Lowest)
        {
            // Pushed in reverse so that child 0 is opened first.
            for (int32_t i = 3; i >= 0; --i)
                if (node->Children[i] != nullptr && depth < QT_WALK_STACK)
                    stack[depth++] = static_cast<const QuadTree::Node*>(node->Children[i]);
            continue;
        }
        for (int32_t c = 0; c < 4 && m_NumCandidates < MAX_TRACE_CANDIDATES; ++c)
        {
            const auto* cell = static_cast<const QuadTree::Cell*>(node->Children[c]);
            if (cell == nullptr)
                continue;
            const QuadTree::CellChannel& objects = cell->Channels[kObjectChannel];
            for (int32_t k = 0; k < objects.NumData; ++k)
            {
                QTreeData* item = objects.Entries[k].Data;
                // An item can be filed in several cells, and the mark lets it through once. Items
                // without a category or with no mask bit in common are passed over unmarked.
                if (item->m_Category == 0 || !(GetItemMask(item) & uint32_t(mask)) || item->m_Marks[slot] == q)
                    continue;
                // A refused candidate means that the list is full. The break leaves this cell's
                // objects only; its rooms are still looked at before the loop conditions end the
                // walk.
                if (m_Segment.Overlaps(objects.Entries[k].Box) &&
                    !AddCandidate(item, TRACE_CANDIDATE_QTREE_DATA, DistanceSq(start, BoxCentre(objects.Entries[k].Box))))
                    break;
                item->m_Marks[slot] = q;
            }
            const QuadTree::CellChannel& rooms = cell->Channels[kRoomChannel];
            for (int32_t k = 0; k < rooms.NumData; ++k)
            {
                QTreeData* item = rooms.Entries[k].Data;
                if (item->m_Marks[slot] == q)
                    continue;
                auto* area = static_cast<VisibleArea*>(item->m_Owner);
                // Rooms already listed, by TraceRooms or as the query's end room, carry the
                // visited flag and are not added twice. For the others, touching the room's box is
                // not enough: the segment must also meet an outside portal or an open inner
                // portal.
                if (area != nullptr && !(area->m_TraceFlags[slot] & kVisited) && m_Segment.Overlaps(rooms.Entries[k].Box))
                {
                    bool enter = false;
                    for (int32_t i = 0; i < area->m_NumOutsidePortals && !enter; ++i)
                        enter = m_Segment.Overlaps(m_World->m_Portals[area->m_OutsidePortalList[i]].m_Box);
                    for (int32_t i = 0; i < area->m_NumPortals && !enter; ++i)
                    {
                        VisPortal& portal = m_World->m_Portals[area->m_PortalList[i]];
                        if (!(portal.m_Flags & VisPortal::F_OPEN))
                            continue;
                        // A portal joins two rooms and so comes up once for each. The stamp left
                        // by the first room spares the second the box test and gives it the same
                        // answer.
                        if (portal.m_CollisionStamps[slot] == p)
                            enter = true;
                        else if (m_Segment.Overlaps(portal.m_Box))
                        {
                            portal.m_CollisionStamps[slot] = p;
                            enter = true;
                        }
                    }
                    if (enter)
                    {
                        // Checked before the flag is set, since a flagged room outside the list
                        // would keep its flag after the query.
                        if (m_NumTraceRooms >= MAX_TRACE_ROOMS)
                            break;
                        area->m_TraceFlags[slot] |= kVisited;
                        m_TraceRooms[m_NumTraceRooms++] = area;
                    }
                }
                item->m_Marks[slot] = q;
            }
        }
    }

    // The plants a ray can stop at: collidable ones with a ray mesh, sorted in by their position
    // (the translation of their matrix), so that plants and other candidates are tested nearest first.
    Vegetation* plants = m_World->m_Vegetation;
    // Plants count as world geometry, so a mask without either of its two low bits never asks for
    // them.
    const int32_t room = MAX_TRACE_CANDIDATES - m_NumCandidates;
    if (plants == nullptr || !(mask & 3) || room <= 0)
        return;
    Vegetation::Instance* found[MAX_TRACE_CANDIDATES];
    const int32_t n =
        plants->CollectRayInstancesOnSegment(start, m_Segment.Mid + m_Segment.Half, slot, found, room);
    for (int32_t i = 0; i < n; ++i)
    {
        const Matrix4& w = found[i]->World;
        AddCandidate(found[i], TRACE_CANDIDATE_VEGETATION,
                     DistanceSq(start, Vector3(w.m[3][0], w.m[3][1], w.m[3][2])));
    }
}

// Adds what the traced rooms hold. Rooms are handled in the order they were listed, so the start
// room's contents come in before those of rooms further on if the candidate list fills up.
void TWorldTraceCollision::CollectRoomContents(int32_t mask, bool outdoor, const GatherOptions& options)
{
    const int32_t slot = m_ThreadId;
    // One stamp for the whole call. Brush links and brush lists both test it, so a model that
    // several rooms name, or that is in both places of one room, is gathered once.
    const uint32_t t = m_World->NextTraceStamp(uint32_t(slot));
    const bool world = (mask & 3) != 0;
    const Vector3 start = m_Segment.Mid - m_Segment.Half;
    for (int32_t r = 0; r < m_NumTraceRooms && m_NumCandidates < MAX_TRACE_CANDIDATES; ++r)
    {
        VisibleArea* area = m_TraceRooms[r];
        // Brush links are used only while the ray stayed inside; a ray that is or got outside
        // leaves them out.
        if (!outdoor && world)
        {
            for (int32_t i = 0; i < area->m_NumBrushLinks; ++i)
            {
                TWorldModel* model = area->m_BrushLinks[i];
                if (model == nullptr)
                    continue;
                if (options.StampBrushLinks)
                {
                    if (model->m_TraceStamps[slot] == t)
                        continue;
                    model->m_TraceStamps[slot] = t;
                }
                if (m_Segment.Overlaps(model->m_WorldBox))
                    AddCandidate(&model->m_QtreeData, TRACE_CANDIDATE_QTREE_DATA, DistanceSq(start, model->m_Center));
            }
        }
        if (area->m_QuadTree != nullptr)
        {
            TWORLD_REPORT_UNLESS(false, "$TODO");
            continue;
        }
        if (world)
        {
            for (ListStruct* l = area->m_Lists[VisibleArea::LIST_BRUSHES].BeginIt;
                 l != nullptr && m_NumCandidates < MAX_TRACE_CANDIDATES; l = l->NextIt)
            {
                TWorldModel* model = static_cast<TWorldAreaProxy*>(l)->Model;
                if (model == nullptr || model->m_TraceStamps[slot] == t)
                    continue;
                // Stamped before the flag and box tests, so a model that fails them is not tested
                // again for the next room.
                model->m_TraceStamps[slot] = t;
                const uint32_t f = options.BrushFlags;
                // The shadow traces' restrictions, with 4 as the switch for all of them.
                // SHADOW_TRACE_LIGHT is 12 = 4 + 8 and so needs bit 29 and 0x20;
                // SHADOW_TRACE_PROJECTOR is 20 = 4 + 16 and needs bit 29 and 0x400;
                // SHADOW_TRACE_SUN is 4 and needs bit 29 alone.
                if (f & 4)
                {
                    if (!(model->m_TMFlags & (1u << 29)) || ((f & 8) && !(model->m_TMFlags & 0x20)) ||
                        ((f & 16) && !(model->m_TMFlags & 0x400)))
                        continue;
                }
                if (m_Segment.Overlaps(model->m_WorldBox))
                    AddCandidate(&model->m_QtreeData, TRACE_CANDIDATE_QTREE_DATA, DistanceSq(start, model->m_Center));
            }
        }
        // A mask of exactly 3 is a query for world geometry and skips the scene nodes. Other
        // masks, 1 or 7 for instance, walk the list and leave the choice to each record's
        // CollisionMask.
        if (mask != 3)
        {
            for (ListStruct* l = area->m_Lists[VisibleArea::LIST_NODES].BeginIt;
                 l != nullptr && m_NumCandidates < MAX_TRACE_CANDIDATES; l = l->NextIt)
            {
                // The cast takes the list link's address as the record's address, so the link has
                // to stay at the very start of TWorldNodeData.
                auto* record = reinterpret_cast<TWorldNodeData*>(l);
                const Box3* box = record->Item.m_WorldAABB;
                if (box == nullptr || !(record->CollisionMask & uint32_t(mask)) || !m_Segment.Overlaps(*box))
                    continue;
                AddCandidate(&record->Item, TRACE_CANDIDATE_QTREE_DATA, DistanceSq(start, BoxCentre(*box)));
            }
        }
    }
}

// Has to run at the end of each gathering: a flag left behind would make the next query of this
// slot take the room for visited. The list and its count stay as they are for later readers.
void TWorldTraceCollision::ClearTraceRooms()
{
    for (int32_t i = 0; i < m_NumTraceRooms; ++i)
        m_TraceRooms[i]->m_TraceFlags[m_ThreadId] &= ~kVisited;
}

// Neither m_NumCandidates nor m_NumTraceRooms is reset here: both go on from the values they have
// at the call, so leftovers of an earlier query would be gathered and sorted along with the new
// ones.
void TWorldTraceCollision::GatherCandidates(const Vector3& start, const Vector3& end, int32_t mask,
                                            VisibleArea* startArea, const GatherOptions& options)
{
    m_Segment.Set(start, end);
    bool outdoor = startArea == nullptr;
    // With SkipRoomWalk the start room is listed alone and no portal is tested, so outdoor stays
    // false.
    if (startArea != nullptr && !options.SkipRoomWalk)
        TraceRooms(startArea, outdoor);
    else if (startArea != nullptr && m_NumTraceRooms == 0)
    {
        startArea->m_TraceFlags[m_ThreadId] |= kVisited;
        m_TraceRooms[m_NumTraceRooms++] = startArea;
    }
    // Tested only after the room walk, which may have found a way outside for a ray that began in
    // a room.
    if (outdoor)
    {
        if (mask & 3)
            CollectTerrainCandidates(start, end);
        if (options.OutdoorObjects)
            CollectOutdoorCandidates(mask);
    }
    if (m_NumTraceRooms > 0 && options.RoomContents)
        CollectRoomContents(mask, outdoor, options);
    ClearTraceRooms();
    // Most distances are measured to an item's centre, so the order is only a guide. A model
    // centred at 20 with half size 15 begins at 5, yet it sorts behind a small one centred at 10.
    // A hit on an early candidate therefore does not rule out a nearer one later in the list.
    if (m_NumCandidates > 1)
        std::sort(m_Candidates, m_Candidates + m_NumCandidates,
                  [](const TraceCandidate& a, const TraceCandidate& b) { return a.DistanceSq < b.DistanceSq; });
}

} // namespace Vesk
