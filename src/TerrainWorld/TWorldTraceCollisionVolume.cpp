// The box collections of the trace service: the quad-tree items (CollectNodes) or the objects
// behind them (CollectObjects) whose boxes overlap a box, answered from the rooms' lists first and
// from the quad tree only outdoors or when the box's centre lies in no room.
//
// The two sweeps (CheckQuad, CheckSphere) are not yet: they need the world's physics collection
// and triangle gathering; until then they answer as the interface does (the move is free).
#include <algorithm>

#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldNodeData.h"
#include "TerrainWorld/TWorldReport.h"
#include "TerrainWorld/TWorldTraceCollision.h"
#include "TerrainWorld/TWorldVisAreas.h"
#include "TerrainWorld/TerrainWorld.h"
#include "TerrainWorld/VisPortal.h"
#include "TerrainWorld/VisibleArea.h"
#include "Visibility/QuadTree.h"

namespace Vesk
{

namespace
{
constexpr int32_t kMaxOutput = 256;
constexpr int32_t kObjectChannel = 0;
constexpr int32_t kRoomChannel = 3;
constexpr int32_t kTriggerChannel = 4;
constexpr int32_t kCentreRoomQuery = 8;
constexpr uint32_t kClosedPortalsBlock = 32;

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

int32_t TWorldTraceCollision::CollectInBox(const Box3& box, QTreeData** items, void** objects, int32_t capacity,
                                           uint32_t mask, const void* exclude, bool includeTriggers,
                                           const TraceFilter* filter)
{
    if (m_World == nullptr || (items == nullptr && objects == nullptr) || capacity <= 0)
        return 0;
    CriticalSectionGuard guard(m_World->m_TraceLock);
    QuadTree* tree = m_World->m_QuadTree;
    if (tree == nullptr)
        return 0;
    BoxOutput out{items, objects, std::min(capacity, kMaxOutput)};
    const int32_t slot = m_ThreadId;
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
                if ((item->m_Category & mask) && item->m_WorldAABB != nullptr && BoxesOverlap(*item->m_WorldAABB, box))
                    out.Add(item, item->m_Owner);
            }
    }

    const bool centreInRoom = numAreas > 0 && !outdoor && m_World->FindPointArea(centre, kCentreRoomQuery) != nullptr;
    if (!out.Full() && (!centreInRoom || includeTriggers))
    {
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
    if (objects != nullptr && exclude != nullptr)
        out.Count = int32_t(std::remove(objects, objects + out.Count, exclude) - objects);
    return out.Count;
}

int32_t TWorldTraceCollision::CollectNodes(const Box3& box, QTreeData** out, int32_t capacity, int32_t mask,
                                           int32_t includeTriggers, const TraceFilter* filter)
{
    return CollectInBox(box, out, nullptr, capacity, uint32_t(mask), nullptr, (includeTriggers & 0xFF) != 0, filter);
}

int32_t TWorldTraceCollision::CollectObjects(const Box3& box, void** out, int32_t capacity, int32_t mask,
                                             const void* exclude, int32_t includeTriggers, const TraceFilter* filter)
{
    return CollectInBox(box, nullptr, out, capacity, uint32_t(mask), exclude, (includeTriggers & 0xFF) != 0, filter);
}

} // namespace Vesk
