// What a projector reaches: the rooms it shines into besides its own, the world models and
// landscape patches it lights, the scene nodes inside its view, and the projectors the cull files
// from the rooms it walks.
#include <cstddef>

#include "Landscape/LandScape.h"
#include "TerrainWorld/TWorldPortalTraversal.h"
#include "TerrainWorld/TWorldLights.h"
#include "TerrainWorld/TWorldListChange.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldNodeData.h"
#include "TerrainWorld/TWorldReport.h"
#include "TerrainWorld/TWorldVisAreas.h"
#include "TerrainWorld/TerrainWorld.h"
#include "TerrainWorld/ViewFrame.h"
#include "TerrainWorld/VisPortal.h"
#include "TerrainWorld/VisibleArea.h"
#include "Visibility/QuadTree.h"

namespace Vesk
{

namespace
{
// Finds what a projector touches with a coarse test against its box and a finer one against its
// camera's view. Placement links the projector into the lists of the extra rooms it shines into,
// and through those links the cull and the node search find it or its nodes beyond its own room.
// The receivers are built separately: candidate models come from the room, a walk through open
// portals or the quad tree, and are then filtered by state and view. Stamps and marks keep a
// model, room, portal or projector met on several paths from being handled twice.
constexpr int32_t kRoomTreeChannel = 3;
constexpr int32_t kModelTreeChannel = 0;
constexpr int32_t kMaxNearRooms = 16;
constexpr int32_t kMaxCollected = ProjectorLight::MAX_RECEIVERS;
constexpr int32_t kMaxStaticPatches = 8;
constexpr int32_t kMaxWalkRooms = 64;
constexpr uint32_t kReceiverExcluded = 0x800; // m_TMFlags: a model projectors never light

// A link alone in its list has no neighbours, just like an unlinked one; only the comparison with
// the list's head tells them apart.
bool IsListed(const ListStructContainer& list, const ListStruct& link)
{
    return link.NextIt != nullptr || link.PrevIt != nullptr || list.BeginIt == &link;
}

// Null stands for the outdoors. The room passed must be one of the portal's two sides, otherwise
// the first side is returned.
VisibleArea* OtherSide(const VisPortal& p, const VisibleArea* from)
{
    return p.m_Areas[0] == from ? p.m_Areas[1] : p.m_Areas[0];
}

// Whether a portal of the room (between rooms, then to the outdoors) lies in the camera's view.
bool HasPortalInView(const TerrainWorld& w, const VisibleArea& room, Camera& camera, bool outsideOnly)
{
    // An outdoor projector enters a room directly only through an outside portal, so it skips the
    // portals between rooms. Open and closed portals count alike here.
    if (!outsideOnly)
        for (int32_t i = 0; i < room.m_NumPortals; ++i)
            if (camera.IsBoxVisible(w.m_Portals[room.m_PortalList[i]].m_Box))
                return true;
    for (int32_t i = 0; i < room.m_NumOutsidePortals; ++i)
        if (camera.IsBoxVisible(w.m_Portals[room.m_OutsidePortalList[i]].m_Box))
            return true;
    return false;
}

// Looks only at portals between rooms and only at boxes; the camera is not asked.
bool HasPortalInBox(const TerrainWorld& w, const VisibleArea& room, const Box3& box)
{
    for (int32_t i = 0; i < room.m_NumPortals; ++i)
        if (BoxesOverlap(w.m_Portals[room.m_PortalList[i]].m_Box, box))
            return true;
    return false;
}

// The row belongs to the room looked from and is indexed by the other room's m_Index. A room
// without a row marks nothing, so a projector inside it gets no extra rooms.
bool Marks(const VisibleArea& from, const VisibleArea& to)
{
    return from.m_VisibleRow != nullptr && from.m_VisibleRow[to.m_Index] != 0;
}
} // namespace

// ---- Extra rooms ----------------------------------------------------------------------------------

void TerrainWorld::UnlinkProjectorExtraRooms(ProjectorLight& projector)
{
    TWorldListChange guard(*this);
    // Safe to repeat: with no extra rooms linked the loop does nothing.
    for (int32_t i = 0; i < projector.m_NumExVisAreas; ++i)
    {
        ProjectorLight::ExVisArea& e = projector.m_ExVisAreas[i];
        if (e.Area != nullptr)
        {
            ListStructContainer& list = e.Area->m_Lists[VisibleArea::LIST_PROJECTORS];
            if (IsListed(list, e))
                list.Remove(&e);
        }
        // Both pointers must be null afterwards, or IsListed would take the entry for a linked
        // one.
        e.NextIt = e.PrevIt = nullptr;
        e.Area = nullptr;
    }
    projector.m_NumExVisAreas = 0;
}

// Appends after the links already present, so those must be removed first, as PlaceProjector does.
// Static projectors and worlds without a quad tree get no extra rooms.
void TerrainWorld::FindProjectorExtraRooms(ProjectorLight& projector)
{
    if ((projector.m_Flags & ProjectorLight::F_STATIC) != 0 || m_QuadTree == nullptr)
        return;
    Camera& camera = projector.m_Camera;
    camera.Update();
    QTreeData* found[kMaxNearRooms];
    // The tree answers by box alone and gives at most 16 rooms; the portal tests below narrow them
    // down.
    const int32_t n = m_QuadTree->GetDataInBox(projector.m_Box, found, kMaxNearRooms, kRoomTreeChannel, 0);
    VisibleArea* extra[ProjectorLight::MAX_EX_VISAREAS];
    int32_t count = 0;
    // Drops null, the projector's own room, repeats, and whatever comes after the limit is
    // reached, so earlier finds take precedence.
    auto take = [&](VisibleArea* room) {
        if (count >= ProjectorLight::MAX_EX_VISAREAS || room == nullptr || room == projector.m_Room)
            return;
        for (int32_t k = 0; k < count; ++k)
            if (extra[k] == room)
                return;
        extra[count++] = room;
    };
    VisibleArea* own = projector.m_Room;
    if (own != nullptr)
    {
        // From indoors a room needs both conditions: the own room marks it as visible, and one of
        // its portals lies in the projector's view.
        for (int32_t i = 0; i < n; ++i)
        {
            auto* room = static_cast<VisibleArea*>(found[i]->m_Owner);
            if (room != nullptr && room != own && Marks(*own, *room) && HasPortalInView(*this, *room, camera, false))
                take(room);
        }
    }
    else
    {
        for (int32_t i = 0; i < n; ++i)
        {
            auto* room = static_cast<VisibleArea*>(found[i]->m_Owner);
            if (room != nullptr && HasPortalInView(*this, *room, camera, true))
                take(room);
        }
        // Rooms seen only through the first ones follow.
        const int32_t first = count;
        // The second pass runs only when one or two rooms were entered directly. The count is
        // frozen in first: with A entered directly, B marked by A is added, but C marked only by B
        // is not, because k stops at 1.
        if (first == 1 || first == 2)
            for (int32_t i = 0; i < n; ++i)
            {
                auto* room = static_cast<VisibleArea*>(found[i]->m_Owner);
                // Only rooms without outside portals are considered; those with one were already
                // judged in the first pass.
                if (room == nullptr || room->m_NumOutsidePortals != 0 || !HasPortalInBox(*this, *room, projector.m_Box))
                    continue;
                for (int32_t k = 0; k < first; ++k)
                    if (Marks(*extra[k], *room))
                    {
                        take(room);
                        break;
                    }
            }
    }
    TWorldListChange guard(*this);
    for (int32_t i = 0; i < count; ++i)
    {
        TWORLD_REPORT_UNLESS(projector.m_NumExVisAreas < ProjectorLight::MAX_EX_VISAREAS,
                             "projector.m_NumExVisAreas<ProjectorLight::MAX_EX_VISAREAS");
        // The entry is itself the list link and lives inside the projector, so it must be taken
        // out of the room's list before the projector is deleted.
        ProjectorLight::ExVisArea& e = projector.m_ExVisAreas[projector.m_NumExVisAreas++];
        e.Area = extra[i];
        extra[i]->m_Lists[VisibleArea::LIST_PROJECTORS].AddTail(&e);
    }
}

// ---- Lit world models and patches ---------------------------------------------------------------

void TerrainWorld::ClearProjectorReceivers(ProjectorLight& projector)
{
    // The stamp returns to 0 together with the lists; BuildProjectorReceivers sets it again once
    // they are filled.
    projector.m_Recievers.clear();
    projector.m_NumLandPatches = 0;
    projector.m_PlacementStamp = 0;
}

// Gathers candidates by box; the caller does the view test. A static projector in a room takes
// that room's brushes only, a moving one walks the open portals, and an outdoor one asks the quad
// tree. out must have room for kMaxCollected entries.
int32_t TerrainWorld::CollectProjectorModels(ProjectorLight& projector, TWorldModel** out, bool& sawOutdoors)
{
    Camera& camera = projector.m_Camera;
    const Box3& box = projector.m_Box;
    int32_t n = 0;
    sawOutdoors = projector.m_Room == nullptr;
    if (projector.m_Room == nullptr || (projector.m_Flags & ProjectorLight::F_STATIC) != 0)
    {
        if (projector.m_Room != nullptr)
        {
            QTreeData* found[kMaxCollected];
            const int32_t m = projector.m_Room->CollectBrushes(box, found, kMaxCollected);
            for (int32_t i = 0; i < m; ++i)
                out[n++] = static_cast<TWorldModel*>(found[i]->m_Owner);
            return n;
        }
        sawOutdoors = true;
    }
    // A model can be met in several rooms and again in the tree. It is stamped before its box is
    // tested, so a miss is not tested twice either.
    const uint32_t stamp = NextTraceStamp(0);
    auto takeModel = [&](TWorldModel* model) {
        if (model == nullptr || n >= kMaxCollected || model->m_TraceStamps[0] == stamp)
            return;
        model->m_TraceStamps[0] = stamp;
        if (BoxesOverlap(model->m_WorldBox, box))
            out[n++] = model;
    };
    if (projector.m_Room != nullptr)
    {
        // The rooms reached through open portals inside the view volume, each portal once.
        const uint32_t portalStamp = NextCollisionStamp(0);
        // The array is the queue of the walk: the loop below runs while rooms are still being
        // appended, nearest first, up to 64.
        VisibleArea* rooms[kMaxWalkRooms];
        int32_t numRooms = 0;
        rooms[numRooms++] = projector.m_Room;
        // The starting room is stamped too, so that a portal leading back does not queue it again.
        projector.m_Room->m_Stamps[0] = portalStamp;
        for (int32_t r = 0; r < numRooms; ++r)
        {
            VisibleArea& room = *rooms[r];
            for (ListStruct* l = room.m_Lists[VisibleArea::LIST_BRUSHES].BeginIt; l != nullptr; l = l->NextIt)
                takeModel(static_cast<TWorldAreaProxy*>(l)->Model);
            const int32_t total = room.m_NumPortals + room.m_NumOutsidePortals;
            // One index runs over both lists: with 3 portals between rooms and 2 to the outdoors,
            // k = 3 reads entry 0 of the outside list.
            for (int32_t k = 0; k < total; ++k)
            {
                const uint16_t index = k < room.m_NumPortals ? room.m_PortalList[k]
                                                             : room.m_OutsidePortalList[k - room.m_NumPortals];
                VisPortal& p = m_Portals[index];
                if (p.m_CollisionStamps[0] == portalStamp)
                    continue;
                // Stamped before the tests, so a portal that fails them is not tried again from
                // its other side.
                p.m_CollisionStamps[0] = portalStamp;
                if ((p.m_Flags & VisPortal::F_OPEN) == 0 || !BoxesOverlap(p.m_Box, box) || !camera.IsBoxVisible(p.m_Box))
                    continue;
                VisibleArea* other = OtherSide(p, &room);
                // The walk notes that the outdoors is reached but does not go on from there into
                // other rooms.
                if (other == nullptr)
                    sawOutdoors = true;
                else if (other->m_Stamps[0] != portalStamp && numRooms < kMaxWalkRooms && BoxesOverlap(other->m_Box, box))
                {
                    other->m_Stamps[0] = portalStamp;
                    rooms[numRooms++] = other;
                }
            }
        }
    }
    if (sawOutdoors && m_QuadTree != nullptr && n < kMaxCollected)
    {
        QTreeData* found[kMaxCollected];
        const int32_t m = m_QuadTree->GetDataInBox(box, found, kMaxCollected - n, kModelTreeChannel, 0);
        // The same tree channel also holds scene nodes, so the owner may be cast to a model only
        // after the item's own channel is checked.
        for (int32_t i = 0; i < m; ++i)
            if (found[i]->m_VisChannel == TERRVIS_STATIC_CHANNEL)
                takeModel(static_cast<TWorldModel*>(found[i]->m_Owner));
    }
    return n;
}

// Rebuilds the receivers and landscape patches from scratch, replacing those of an earlier call.
void TerrainWorld::BuildProjectorReceivers(ProjectorLight& projector)
{
    Camera& camera = projector.m_Camera;
    // The view tests below need the camera's current planes.
    camera.Update();
    TWorldModel* models[kMaxCollected];
    bool sawOutdoors = false;
    const int32_t n = CollectProjectorModels(projector, models, sawOutdoors);
    projector.m_Recievers.clear();
    for (int32_t i = 0; i < n; ++i)
    {
        TWorldModel* m = models[i];
        // Undrawn, excluded and exploded models are dropped here, since the collection looks only
        // at boxes.
        if ((m->m_TMFlags & (TMF_NODRAW | kReceiverExcluded)) != 0 || (m->m_TMState & TMS_EXPLODED) != 0)
            continue;
        if (camera.IsBoxVisible(m->m_WorldBox))
            projector.m_Recievers.push_back(m);
    }
    // The landscape's patches a static projector lights (flag 0x4).
    projector.m_NumLandPatches = 0;
    QuadTreeMesh* land = m_Terrain != nullptr ? m_Terrain->GetTerrainMesh() : nullptr;
    // Both flags must be set: a static projector without the landscape flag, or a moving one with
    // it, keeps 0 patches.
    if (land != nullptr && (projector.m_Flags & (ProjectorLight::F_STATIC | ProjectorLight::F_LIGHTS_LANDSCAPE)) ==
                               (ProjectorLight::F_STATIC | ProjectorLight::F_LIGHTS_LANDSCAPE))
    {
        const Box3& b = projector.m_Box;
        // The same order as a patch's Box below: the three minima, then the three maxima.
        const float boxf[6] = {b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z};
        const QuadTreeMesh::Node* patches[kMaxStaticPatches];
        const int32_t np = land->GetLeavesInBox(boxf, kMaxStaticPatches, patches);
        for (int32_t i = 0; i < np && projector.m_NumLandPatches < ProjectorLight::MAX_LAND_PATCHES; ++i)
        {
            const QuadTreeMesh::Node* p = patches[i];
            const Box3 pb{{p->Box[0], p->Box[1], p->Box[2]}, {p->Box[3], p->Box[4], p->Box[5]}};
            if ((p->Flags & 0x1) != 0 && camera.IsBoxVisible(pb))
                projector.m_LandPatches[projector.m_NumLandPatches++] = p;
        }
    }
    // Written last, when both lists are complete; PlaceProjector and ClearProjectorReceivers set
    // it back to 0.
    projector.m_PlacementStamp = m_PlacementStamp;
}

// Writes up to capacity distinct nodes and returns their number. It reads the extra rooms found by
// the last placement, so the projector must be placed first.
int32_t TerrainWorld::CollectProjectorNodes(ProjectorLight& projector, INode** out, int32_t capacity)
{
    if (out == nullptr || capacity <= 0)
        return 0;
    Camera& camera = projector.m_Camera;
    camera.Update();
    const Box3& box = projector.m_Box;
    int32_t n = 0;
    auto take = [&](QTreeData& item, INode* node) {
        if (n >= capacity || node == nullptr || item.m_WorldAABB == nullptr)
            return;
        if (!BoxesOverlap(*item.m_WorldAABB, box) || !camera.IsBoxVisible(*item.m_WorldAABB))
            return;
        // The same node may come from a room and from the tree, so it is looked up among those
        // already written.
        for (int32_t k = 0; k < n; ++k)
            if (out[k] == node)
                return;
        out[n++] = node;
    };
    auto takeRoom = [&](VisibleArea* room) {
        if (room == nullptr)
            return;
        for (ListStruct* l = room->m_Lists[VisibleArea::LIST_NODES].BeginIt; l != nullptr; l = l->NextIt)
        {
            // The list runs through the AreaLink member inside each TWorldNodeData; subtracting
            // the member's offset leads back to the whole object. That holds only while the list
            // contains no other kind of link.
            auto* nd = reinterpret_cast<TWorldNodeData*>(reinterpret_cast<char*>(l) - offsetof(TWorldNodeData, AreaLink));
            take(nd->Item, nd->Node);
        }
    };
    takeRoom(projector.m_Room);
    for (int32_t i = 0; i < projector.m_NumExVisAreas; ++i)
        takeRoom(projector.m_ExVisAreas[i].Area);
    // Asked for indoor projectors as well: the box and view tests in take decide, not the portals.
    if (m_QuadTree != nullptr)
    {
        QTreeData* found[kMaxCollected];
        const int32_t m = m_QuadTree->GetDataInBox(box, found, kMaxCollected, kModelTreeChannel, 0);
        for (int32_t i = 0; i < m; ++i)
            if (found[i]->m_VisChannel == TERRVIS_NODE_CHANNEL)
                take(*found[i], static_cast<INode*>(found[i]->m_Owner));
    }
    return n;
}

// ---- The cull's side --------------------------------------------------------------------------

void TerrainWorld::CollectAreaProjectors(VisibleArea& area, ViewFrame& frame)
{
    // A projector is linked in its own room and in its extra rooms, so the cull can meet it
    // several times; the mark lets it be filed once per value of m_QTreeFrame.
    const uint32_t mark = m_QTreeFrame;
    for (ListStruct* l = area.m_Lists[VisibleArea::LIST_PROJECTORS].BeginIt; l != nullptr; l = l->NextIt)
    {
        // The list mixes the links of projectors that live in the room with those of projectors
        // shining into it; both lead to their projector through RoomLink.
        ProjectorLight* p = static_cast<ProjectorLight::RoomLink*>(l)->Projector;
        if (p == nullptr)
            continue;
        uint32_t& seen = p->m_QTreeData.m_Marks[CULL_MARK_COLUMN];
        if (seen == mark)
            continue;
        // Marked before the tests, so a projector that is off or out of view is not examined again
        // from the next room.
        seen = mark;
        // The eye's view is tested against the whole lit box, so a projector counts even when its
        // own position is out of view.
        if ((p->m_Flags & ProjectorLight::F_OFF) == 0 && frame.m_Camera.IsBoxVisible(p->m_Box))
            frame.m_Visible.Add(TERRVIS_PROJECTOR_CHANNEL, &p->m_QTreeData);
    }
}

} // namespace Vesk
