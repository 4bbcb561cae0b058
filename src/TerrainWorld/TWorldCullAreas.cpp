// The cull's collect of what rooms hold, the rooms seen from outdoors through their outside
// portals, and the clip portals' filter of what the quad tree found outdoors.
#include <cstddef>

#include "EffectSystem/IEffect.h"
#include "TerrainWorld/TWorldCull.h"
#include "TerrainWorld/TWorldLight.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldPortalTraversal.h"
#include "TerrainWorld/TWorldReport.h"
#include "TerrainWorld/TWorldUtility.h"
#include "TerrainWorld/TWorldVisAreas.h"
#include "TerrainWorld/TerrainWorld.h"
#include "TerrainWorld/ViewFrame.h"
#include "TerrainWorld/VisPortal.h"
#include "TerrainWorld/VisibleArea.h"

namespace Vesk
{

namespace
{
// Steps back from a link embedded in a record to the record itself. The offset must be that of the
// very member the list threads through in T, or the result points at the wrong memory. The brush
// and light lists do not need this, because their links are the base of a proxy type and a
// static_cast is enough.
template <class T> T* LinkOwner(ListStruct* link, size_t offset)
{
    return reinterpret_cast<T*>(reinterpret_cast<char*>(link) - offset);
}

inline constexpr uint32_t EFFECT_INDOOR_ONLY = 0x400;
inline constexpr uint32_t FLARE_INDOOR_ONLY = 0x4;
// Size of the on-stack array of entry portals for one room. Outside portals beyond this number are
// not considered for that room.
inline constexpr int32_t MAX_ENTRY_PORTALS = 16;

// Prefers the box the quad-tree item points to and falls back to the model's own box when the item
// has none. It returns a reference, so the model must outlive its use.
const Box3& ModelBox(const TWorldModel& model)
{
    return model.m_QtreeData.m_WorldAABB != nullptr ? *model.m_QtreeData.m_WorldAABB : model.m_WorldBox;
}
} // namespace

// ---- Plane sets --------------------------------------------------------------------------------

bool CullPlaneSets::ContainsBox(const Box3& box) const
{
    // The sets form a union: passing one of them is enough. With no sets at all the answer is
    // false, so "no restriction" has to be expressed by a null pointer or a skipped call, not by
    // an empty CullPlaneSets.
    for (int32_t i = 0; i < Num; ++i)
        if (TWorldUtility::IsBoxInPlanes(box, Planes[i], Counts[i]))
            return true;
    return false;
}

bool CullPlaneSets::ContainsPoints(const Vector3* points, int32_t count) const
{
    for (int32_t i = 0; i < Num; ++i)
        if (TWorldUtility::ArePointsInPlanes(points, count, Planes[i], Counts[i]))
            return true;
    return false;
}

bool CullPlaneSets::ContainsSphere(const Vector3& centre, float radius) const
{
    for (int32_t i = 0; i < Num; ++i)
        if (TWorldUtility::IsSphereInPlanes(centre, radius, Planes[i], Counts[i]))
            return true;
    return false;
}

// Builds one set per clip portal from the planes already stored on the portals, so their
// m_ClipPlanes and m_ClipNumPlanes must be filled in before this is called.
CullPlaneSets TWorldPortalWalk::ClipSets() const
{
    CullPlaneSets sets;
    for (int32_t i = 0; i < m_World.m_NumClipPortals; ++i)
    {
        const VisPortal* p = m_World.m_ClipPortalList[i];
        sets.Add(static_cast<const TWorldPlane*>(p->m_ClipPlanes), p->m_ClipNumPlanes);
    }
    return sets;
}

// ---- A room's members --------------------------------------------------------------------------

void TWorldPortalWalk::CollectAreaObjects(VisibleArea& area, const CullPlaneSets& sets, const CullPlaneSets* outerSets)
{
    TerrainWorld& w = m_World;
    ViewFrame& f = *m_Frame;
    // The stamp of the current collect. A mark equal to it means the item is already settled,
    // which keeps something listed in several rooms from being filed twice.
    const uint32_t frame = w.m_QTreeFrame;
    const bool outside = f.m_OutsideView != 0;

    // A member taken by box: skipped when marked, dropped (marked) when indoor-only outdoors, by
    // the outer sets or out of view, filed (marked) otherwise.
    auto takeBox = [&](QTreeData& item, const Box3& box, bool indoorOnly, const CullPlaneSets* outer, int32_t channel) {
        uint32_t& mark = item.m_Marks[CULL_MARK_COLUMN];
        if (mark == frame)
            return false;
        if (indoorOnly && outside)
        {
            mark = frame;
            return false;
        }
        // A miss here leaves the mark alone, since the same item may still be seen through the
        // portals of another room that lists it.
        if (!sets.ContainsBox(box))
            return false;
        // Marked before the camera test because that answer does not depend on the room: an item
        // out of view need not be tested again when another room lists it.
        mark = frame;
        if ((outer != nullptr && !outer->ContainsBox(box)) || !f.m_Camera.IsBoxVisible(box))
            return false;
        f.m_Visible.Add(channel, &item);
        return true;
    };

    for (ListStruct* l = area.m_Lists[VisibleArea::LIST_BRUSHES].BeginIt; l != nullptr; l = l->NextIt)
    {
        TWorldModel* brush = static_cast<TWorldAreaProxy*>(l)->Model;
        if (brush == nullptr || (brush->m_TMFlags & TMF_NODRAW) != 0)
            continue;
        uint32_t& mark = brush->m_QtreeData.m_Marks[CULL_MARK_COLUMN];
        if (mark == frame)
            continue;
        if ((brush->m_TMFlags & TMF_INDOOR_ONLY) != 0 && outside)
        {
            mark = frame;
            continue;
        }
        // The portal sets are asked first, so BrushInView runs only for brushes that this room's
        // openings can show.
        if (sets.ContainsBox(ModelBox(*brush)) && BrushInView(*brush))
            FileBrush(*brush);
    }

    // Scene nodes, with their shadows.
    for (ListStruct* l = area.m_Lists[VisibleArea::LIST_NODES].BeginIt; l != nullptr; l = l->NextIt)
    {
        auto* node = LinkOwner<TWorldNodeData>(l, offsetof(TWorldNodeData, AreaLink));
        QTreeData& item = node->Item;
        // The null check must stay ahead of the box test, which dereferences the pointer. A node
        // outside the sets stays unmarked, so another room can still take it.
        if (item.m_Marks[CULL_MARK_COLUMN] == frame || item.m_WorldAABB == nullptr || !sets.ContainsBox(*item.m_WorldAABB))
            continue;
        // The frustum answer is kept on the node together with its stamp, so the camera test runs
        // only if no answer has been stored for this stamp yet.
        if (node->CullValues[NODE_CULL_TESTED] != frame)
        {
            node->CullValues[NODE_CULL_TESTED] = frame;
            node->CullValues[NODE_CULL_ANSWER] = f.m_Camera.IsBoxVisible(*item.m_WorldAABB) ? CULL_IN_VIEW : CULL_OUT_OF_VIEW;
        }
        // Marked whatever the answer is, so a node out of view is dropped for the rest of this
        // collect.
        item.m_Marks[CULL_MARK_COLUMN] = frame;
        if (node->CullValues[NODE_CULL_ANSWER] != CULL_IN_VIEW)
            continue;
        f.m_Visible.Add(TERRVIS_NODE_CHANNEL, &item);
        // The shadow goes along with its visible node without a box test of its own. Marking it
        // makes the shadow loop below pass over it.
        if (TWorldShadowInfo* shadow = node->ShadowInfo; shadow != nullptr && shadow->Item.m_Marks[CULL_MARK_COLUMN] != frame)
        {
            shadow->Item.m_Marks[CULL_MARK_COLUMN] = frame;
            f.m_Visible.Add(TERRVIS_NODE_SHADOW_CHANNEL, &shadow->Item);
        }
    }
    for (ListStruct* l = area.m_Lists[VisibleArea::LIST_NODE_SHADOWS].BeginIt; l != nullptr; l = l->NextIt)
    {
        auto* shadow = LinkOwner<TWorldShadowInfo>(l, offsetof(TWorldShadowInfo, AreaLink));
        // Takes shadows by their own box, so one can be filed here even though its node is out of
        // view.
        takeBox(shadow->Item, shadow->Box, false, outerSets, TERRVIS_NODE_SHADOW_CHANNEL);
    }
    for (ListStruct* l = area.m_Lists[VisibleArea::LIST_FLARES].BeginIt; l != nullptr; l = l->NextIt)
    {
        auto* flare = LinkOwner<TWorldFlareData>(l, offsetof(TWorldFlareData, AreaLink));
        takeBox(flare->Item, flare->Box, (flare->Flags & FLARE_INDOOR_ONLY) != 0, outerSets, TERRVIS_FLARE_CHANNEL);
    }
    for (ListStruct* l = area.m_Lists[VisibleArea::LIST_EFFECTS].BeginIt; l != nullptr; l = l->NextIt)
    {
        auto* effect = LinkOwner<TWorldEffectData>(l, offsetof(TWorldEffectData, AreaLink));
        if (effect->Item.m_WorldAABB == nullptr)
            continue;
        // A record without an effect object counts as not restricted to indoors.
        const bool indoorOnly = effect->Effect != nullptr && (effect->Effect->GetFlags() & EFFECT_INDOOR_ONLY) != 0;
        takeBox(effect->Item, *effect->Item.m_WorldAABB, indoorOnly, outerSets, TERRVIS_EFFECT_CHANNEL);
    }
    // Lights by their sphere: one that reaches into the pyramid by any part of its radius counts.
    for (ListStruct* l = area.m_Lists[VisibleArea::LIST_LIGHTS].BeginIt; l != nullptr; l = l->NextIt)
    {
        TWorldLight* light = static_cast<TLightAreaProxy*>(l)->Light;
        if (light == nullptr)
            continue;
        uint32_t& mark = light->m_QTreeData.m_Marks[CULL_MARK_COLUMN];
        // Same order as for boxes: a light missed by the sets stays unmarked for other rooms,
        // while one that reaches them is marked before the outer and camera tests.
        if (mark == frame || !sets.ContainsSphere(light->m_Position, light->m_Radius))
            continue;
        mark = frame;
        if ((outerSets != nullptr && !outerSets->ContainsSphere(light->m_Position, light->m_Radius)) ||
            !f.m_Camera.IsSphereVisible(light->m_Position, light->m_Radius))
            continue;
        f.m_Visible.Add(TERRVIS_LIGHT_CHANNEL, &light->m_QTreeData);
    }
    // Projected lights listed in the room: its own and those shining into it.
    w.CollectAreaProjectors(area, f);
}

// ---- Rooms seen from outdoors ------------------------------------------------------------------

void TWorldPortalWalk::CollectOutsideAreas(ViewFrame& frame, int32_t numClip)
{
    // CollectAreaObjects takes the frame from this member and not from a parameter, so it has to
    // be set before any room is entered.
    m_Frame = &frame;
    TerrainWorld& w = m_World;
    const uint32_t stamp = w.m_QTreeFrame;
    const Vector3 eye = frame.m_Camera.GetPosition();
    const float lod = CullLodFactor();
    const CullPlaneSets clip = numClip > 0 ? ClipSets() : CullPlaneSets();
    // Null when there are no clip portals, which skips the outer test. An empty set would reject
    // everything instead.
    const CullPlaneSets* outer = numClip > 0 ? &clip : nullptr;

    // The channel grows while rooms are entered (their members are not rooms): its count now is
    // the rooms to enter.
    const int32_t numAreas = frame.m_Visible.GetCount(TERRVIS_AREA_CHANNEL);
    for (int32_t a = 0; a < numAreas; ++a)
    {
        auto* vis = static_cast<VisibleArea*>(frame.m_Visible.GetItems(TERRVIS_AREA_CHANNEL)[a]->m_Owner);
        if (vis == nullptr || vis == frame.CameraArea)
            continue;
        // A portal is compared with the eye box only if the room's box touches it, which spares
        // the portal tests for distant rooms.
        const bool nearArea = BoxesOverlap(w.m_EyeBox, vis->m_Box);

        // The entry portals.
        VisPortal* entries[MAX_ENTRY_PORTALS];
        int32_t numEntries = 0;
        for (int32_t i = 0; i < vis->m_NumOutsidePortals && numEntries < MAX_ENTRY_PORTALS; ++i)
        {
            const uint16_t index = vis->m_OutsidePortalList[i];
            if (index >= w.m_NumPortals)
                continue;
            VisPortal& p = w.m_Portals[index];
            if ((p.m_Flags & VisPortal::F_OPEN) == 0 || (p.m_Flags & VisPortal::F_NO_ENTRY_FROM_OUTSIDE) != 0 ||
                p.m_NumVertices < 3)
                continue;
            // A portal touched by the eye box is taken at once, without the facing, distance, view
            // and clip tests. This keeps the room from vanishing while the eye passes through the
            // opening.
            bool take = nearArea && BoxesOverlap(w.m_EyeBox, p.m_Box);
            if (!take)
            {
                // From outdoors the eye must be on the portal's outer side.
                const float d = p.m_Normal.Dot(p.m_Vertices[0] - eye);
                const bool first = p.m_Areas[0] == vis;
                const bool facing = (first && d < 0.0f) || (!first && d > 0.0f) || d == 0.0f;
                if (!facing)
                    continue;
                // The factor scales the squared distance, so a larger one shortens the reach. With
                // a squared limit of 10000, a factor of 1 reaches 100 units and a factor of 4 only
                // 50.
                if ((p.m_Flags & VisPortal::F_DISTANCE_LIMIT) != 0 &&
                    (eye - p.m_Center).GetSquaredLength() * lod > p.m_DistanceLimitSq)
                    continue;
                if (!frame.m_Camera.ArePointsVisible(p.m_Vertices, p.m_NumVertices))
                    continue;
                // Records that distance and view have passed for this stamp, so the loop over the
                // room's own portals can skip those tests. It is set before the clip test and says
                // nothing about that one.
                p.m_ViewStamps[0] = stamp;
                if (numClip > 0 && !clip.ContainsPoints(p.m_Vertices, p.m_NumVertices))
                    continue;
                take = true;
            }
            if (p.m_OccluderOff != nullptr)
                *p.m_OccluderOff = 1;
            // Reports when the sixteenth portal takes the last slot. That portal is still stored,
            // and the loop condition then ends the search.
            TWORLD_REPORT_UNLESS(numEntries < MAX_ENTRY_PORTALS - 1, "nbPortals<16");
            entries[numEntries++] = &p;
        }
        if (numEntries == 0)
            continue;

        // Their planes, facing from the outdoors into the room.
        w.m_PlaneCount = 0;
        CullPlaneSets entrySets;
        // Once one portal's planes do not fit in the store, no later portal of this room gets
        // planes, even a smaller one.
        bool full = false;
        for (int32_t e = 0; e < numEntries; ++e)
        {
            VisPortal& p = *entries[e];
            const int32_t first = w.m_PlaneCount;
            if (!full && w.m_PlaneCount + p.m_NumVertices <= MAX_PORTAL_STORE_PLANES)
            {
                // Entering from outdoors: as passing from the outdoors' side to the room's.
                const bool reversed = p.m_Areas[0] == vis;
                for (int32_t k = 0; k < p.m_NumVertices; ++k)
                {
                    const Vector3& self = p.m_Vertices[k];
                    // The modulo closes the outline: four vertices give the edges 0-1, 1-2, 2-3
                    // and 3-0, hence four planes.
                    const Vector3& next = p.m_Vertices[(k + 1) % p.m_NumVertices];
                    // Swapping the two ends of an edge turns its plane round, so the planes face
                    // the right way whichever side of the portal the room is on.
                    w.m_EntryPortalPlanes[w.m_PlaneCount++] =
                        reversed ? PortalEdgePlane(next, self, eye) : PortalEdgePlane(self, next, eye);
                }
            }
            else
                full = true;
            // The portal refers into the shared store, which is refilled from the start for the
            // next room, so these planes hold only while this room is being handled. A portal that
            // did not fit gets a count of 0.
            p.m_ClipPlanes = &w.m_EntryPortalPlanes[first];
            p.m_ClipFirstPlane = uint16_t(first);
            p.m_ClipNumPlanes = uint16_t(w.m_PlaneCount - first);
            entrySets.Add(&w.m_EntryPortalPlanes[first], w.m_PlaneCount - first);
        }
        if (w.m_PlaneCount == 0)
            continue;

        // The room's members.
        const int32_t numLinks = vis->m_NumBrushLinks;
        for (int32_t i = 0; i < numLinks; ++i)
        {
            TWorldModel* brush = vis->m_BrushLinks[i];
            if (brush == nullptr || (brush->m_TMFlags & TMF_NODRAW) != 0 ||
                brush->m_QtreeData.m_Marks[CULL_MARK_COLUMN] == stamp)
                continue;
            // Brushes from the link array are filed before the room's lists are walked. The mark
            // tests in both places keep a brush found in both from being filed twice.
            if (entrySets.ContainsBox(ModelBox(*brush)) && BrushInView(*brush))
                FileBrush(*brush);
        }
        CollectAreaObjects(*vis, entrySets, outer);

        // The rooms beyond its own portals.
        for (int32_t i = 0; i < vis->m_NumPortals; ++i)
        {
            const uint16_t index = vis->m_PortalList[i];
            if (index >= w.m_NumPortals)
                continue;
            VisPortal& p = w.m_Portals[index];
            // The second stamp marks a portal that the clip portals have already ruled out in this
            // collect.
            if ((p.m_Flags & VisPortal::F_OPEN) == 0 || p.m_ViewStamps[1] == stamp || p.m_NumVertices < 3)
                continue;
            if (!BoxesOverlap(w.m_EyeBox, p.m_Box))
            {
                if (PortalFacesAwayFromArea(p, vis, eye))
                    continue;
                // A portal stamped during the entry search has passed these tests for the same eye
                // and is not tested again.
                if (p.m_ViewStamps[0] != stamp && !PortalPassesDistanceAndView(p, eye))
                    continue;
            }
            if (!entrySets.ContainsBox(p.m_Box))
                continue;
            if (numClip > 0 && !clip.ContainsPoints(p.m_Vertices, p.m_NumVertices))
            {
                // The clip portals are the same for every room here, so the rejection holds for
                // the whole collect. A miss of entrySets is not stamped, because those planes
                // belong to this room alone.
                p.m_ViewStamps[1] = stamp;
                continue;
            }
            const Vector3* polygon = p.m_Vertices;
            int32_t numVerts = p.m_NumVertices;
            // The outline can be cut only against a single entry portal. Several entries form a
            // union of volumes, which one clipping pass cannot express, so the uncut portal is
            // used then. Cutting may change the vertex count: a square losing one corner has five,
            // which is why numVerts is updated.
            if (numEntries == 1 && entrySets.Counts[0] > 0)
            {
                polygon = ClipPolygonByPlanes(entrySets.Counts[0], p.m_Vertices, p.m_NumVertices, entrySets.Planes[0], numVerts);
                if (polygon == nullptr)
                    continue;
            }
            VisibleArea* target = p.m_Areas[0] == vis ? p.m_Areas[1] : p.m_Areas[0];
            TWORLD_REPORT_UNLESS(target != nullptr, "targetArea!=NULL");
            TWORLD_REPORT_UNLESS(target != vis, "targetArea!=vis");
            if (target == nullptr || target == vis)
                continue;
            if (p.m_OccluderOff != nullptr)
                *p.m_OccluderOff = 1;
            // Each portal starts from an empty stack, so the planes of the previous one do not
            // narrow the walk behind this one.
            w.m_PlanesStack.SetSize(0);
            // The direction is the opposite of the entry case: here the walk leaves the room, so
            // the reversed form is used when the room is not m_Areas[0].
            TWorldPlane* pushed = p.m_Areas[0] == vis ? w.m_PlanesStack.PushPortalPlanes(polygon, numVerts, eye)
                                                      : w.m_PlanesStack.PushPortalPlanesReversed(polygon, numVerts, eye);
            if (pushed == nullptr)
                continue;
            TraverseArea(vis, target, vis, pushed, numVerts, eye, false);
        }
    }
}

// ---- The clip portals' filter ------------------------------------------------------------------

void TWorldPortalWalk::FilterByClipPortals(ViewFrame& frame, int32_t staticStart, int32_t nodeStart)
{
    TerrainWorld& w = m_World;
    // Must come before the sets are built and applied: without clip portals the set is empty, and
    // the filter would remove everything it looks at.
    if (!w.m_ClipPortals)
        return;
    const CullPlaneSets clip = ClipSets();
    // The channels are swapped into place from the end, so removal goes from the last down.
    auto filter = [&](int32_t channel, int32_t start) {
        // Entries below start are left as they are. With start 2 and five entries, indices 4, 3
        // and 2 are tested. An entry without a box cannot be tested and is removed.
        QTreeData** items = frame.m_Visible.GetItems(channel);
        for (int32_t i = frame.m_Visible.GetCount(channel) - 1; i >= start; --i)
            if (items[i]->m_WorldAABB == nullptr || !clip.ContainsBox(*items[i]->m_WorldAABB))
                frame.m_Visible.RemoveAt(channel, i);
    };
    filter(TERRVIS_STATIC_CHANNEL, staticStart);
    filter(TERRVIS_NODE_CHANNEL, nodeStart);
    // Landscape patches no clip portal shows are not drawn.
    if (w.m_Terrain != nullptr && CullTestsTerrain())
        for (int32_t i = 0; i < frame.m_NumLandscapePatches; ++i)
        {
            ViewFrame::LandscapePatch& patch = frame.m_LandscapePatches[i];
            // A patch without a node has no box to test and is skipped too. Patches stay in the
            // array and only their path changes, so the patch count and the indices remain valid.
            if (patch.Path != LandScape::PATH_SKIP && (patch.Node == nullptr || !clip.ContainsBox(PatchBox(patch))))
                patch.Path = LandScape::PATH_SKIP;
        }
}

} // namespace Vesk
