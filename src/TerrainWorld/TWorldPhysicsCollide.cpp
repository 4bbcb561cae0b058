// Finding the world geometry near a box on the main thread: the rooms around it through their
// open portals, their brushes and nodes, and, when the rooms open to the outdoors, the landscape
// cells and the quad tree's objects. The result of the last collection sits in the world's
// collection buffers (slot 0) until the next one; the controllers' preparation copies it into the
// pass's frame pools as each body's candidate set.
#include <algorithm>

#include "Landscape/LandScape.h"
#include "Platform/os/Os.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "TerrainWorld/TWorldReport.h"
#include "TerrainWorld/TWorldVisAreas.h"
#include "TerrainWorld/TerrainWorld.h"
#include "TerrainWorld/VisPortal.h"
#include "TerrainWorld/VisibleArea.h"
#include "World/INodePhysicsController.h"
#include "World/NodePhysicsController.h"

namespace Vesk
{

namespace
{

constexpr int32_t kSlot = 0;             // the main thread's stamps and quad-tree marks
constexpr int32_t kObjectChannel = 0;    // world models and scene nodes
constexpr int32_t kRoomChannel = 3;      // the rooms
// This limit and the next size arrays on the stack and are passed to the tree query as its
// capacity, so array and query must keep using the same constant.
constexpr int32_t kMaxBoxRooms = 16;     // rooms a box collection asks the quad tree for
constexpr int32_t kMaxPointRooms = 96;   // rooms a point lookup asks the quad tree for

bool IsDynamic(const TWorldModel& m)
{
    return (m.m_TMFlags & TMF_PHYSICS) != 0;
}

uint8_t CollisionCategory(const TWorldModel& m)
{
    return (m.m_TMFlags & TMF_BRUSH_COLLISION) ? COLLISION_CATEGORY_BRUSH : COLLISION_CATEGORY_MODEL;
}

// Whether a world model may join a collection: a dynamic one by its template, a static one by
// its category.
bool ModelPasses(const TWorldModel& m, uint32_t templateMask, uint8_t staticBlock)
{
    // A dynamic model ignores staticBlock and a static one ignores templateMask. A dynamic model
    // without a template has ID 0 and so passes for no mask.
    if (IsDynamic(m))
        return (TerrainWorld::GetModelTemplateID(&m) & templateMask) != 0;
    return (CollisionCategory(m) & staticBlock) != 0;
}

TWorldNodeData* NodeRecord(const INode* node)
{
    return node != nullptr ? static_cast<TWorldNodeData*>(node->m_WorldData) : nullptr;
}

// The quad-tree item and room of a node: a world model's own, another node's world record's.
void NodeItemAndArea(INode* node, QTreeData*& item, VisibleArea*& area)
{
    // Both results are cleared first, so a node that is neither a world model nor the holder of a
    // world record comes back with two nulls, which the callers test for.
    item = nullptr;
    area = nullptr;
    if (node->IsClassID(NODE_CLASSID_WORLD))
    {
        auto* m = static_cast<TWorldModel*>(node);
        item = &m->m_QtreeData;
        area = m->m_VisArea;
        return;
    }
    if (TWorldNodeData* rec = NodeRecord(node))
    {
        item = &rec->Item;
        area = rec->Area;
    }
}

void AddCandidate(TWorldCollisionBuffers& b, QTreeData* item)
{
    // A full list drops further items without a report, so the order in which the collectors run
    // decides what gets in.
    if (b.NumCandidates < MAX_COLLECT_CANDIDATES)
        b.Candidates[b.NumCandidates++] = item;
}

} // namespace

const PhysicsTemplateParams* TerrainWorld::GetModelTemplate(const TWorldModel* model)
{
    // 0xFF marks a model without a template. An index beyond the manager's count is refused as
    // well, so the caller gets null instead of a read past the templates.
    if (model == nullptr || model->m_PhysicsTemplate == 0xFF || TPhysicsManager::m_Sg == nullptr)
        return nullptr;
    if (model->m_PhysicsTemplate >= TPhysicsManager::m_Sg->GetNumTemplates())
        return nullptr;
    return TPhysicsManager::m_Sg->GetTemplate(model->m_PhysicsTemplate);
}

bool TerrainWorld::IsSimulatedController(const INodeController* c)
{
    if (c == nullptr)
        return false;
    const int32_t kind = c->GetClassID();
    // GetNodeCollisionObject casts to INodePhysicsController on the strength of this answer, so a
    // class belongs in this list only if it derives from that type.
    return kind == int32_t(NODECTRL_CLASSID_PHYSICS_HUMAN_RAGDOLL) || kind == int32_t(NODECTRL_CLASSID_PHYSICS_BODY) ||
           kind == int32_t(NODECTRL_CLASSID_PHYSICS_CLOTH) || kind == int32_t(NODECTRL_CLASSID_PHYSICS_SCRIPT);
}

INodeController* TerrainWorld::GetNodePhysicsController(INode* node)
{
    if (node == nullptr)
        return nullptr;
    if (node->IsClassID(NODE_CLASSID_WORLD))
        return static_cast<TWorldModel*>(node)->m_PhysicsCtrl;
    return node->m_PhysicsController;
}

const CollisionObject* TerrainWorld::GetNodeCollisionObject(INode* node)
{
    INodeController* c = GetNodePhysicsController(node);
    if (!IsSimulatedController(c))
        return nullptr;
    // The slot holds the controller's object pointer and may be empty. An object lacking geometry
    // or transform is also answered with null, so a caller need not test those two again.
    CollisionObject** slot = static_cast<INodePhysicsController*>(c)->GetCollisionSlot();
    const CollisionObject* object = slot != nullptr ? *slot : nullptr;
    return object != nullptr && object->Geom != nullptr && object->Transform != nullptr ? object : nullptr;
}

uint32_t TerrainWorld::GetModelTemplateID(const TWorldModel* model)
{
    const PhysicsTemplateParams* t = GetModelTemplate(model);
    // An ID of 0 stands for no template and fails every mask test, since 0 & mask is 0.
    return t != nullptr ? t->TemplateMaskID : 0;
}

uint32_t TerrainWorld::GetNodeTemplateID(const INode* node)
{
    const PhysicsTemplateParams* t = GetNodeTemplate(node);
    return t != nullptr ? t->TemplateMaskID : 0;
}

const PhysicsTemplateParams* TerrainWorld::GetNodeTemplate(const INode* node)
{
    if (node == nullptr)
        return nullptr;
    // A world model is answered from its own template index whether or not it has a controller.
    // Another node has a template only through its controller.
    if (node->IsClassID(NODE_CLASSID_WORLD))
        return GetModelTemplate(static_cast<const TWorldModel*>(node));
    const INodeController* c = node->m_PhysicsController;
    if (c == nullptr)
        return nullptr;
    const int32_t kind = c->GetClassID();
    if (kind == NodePhysicsController::CLASS_ID)
        return static_cast<const NodePhysicsController*>(c)->m_Template;
    // The range test guards the cast below and relies on the class ids between these two belonging
    // to INodePhysicsController types. A new controller id placed inside the range must keep to
    // that.
    if (kind < int32_t(NODECTRL_CLASSID_PHYSICS_HUMAN_RAGDOLL) || kind > int32_t(NODECTRL_CLASSID_PHYSICS_VIRTUAL_RAGDOLL))
        return nullptr;
    return static_cast<const INodePhysicsController*>(c)->GetTemplate();
}

// ---- Near rooms ---------------------------------------------------------------------------------

namespace
{

// Appends the room and, through open portals whose box meets the query box, the rooms behind
// them, until the list holds MAX_NEAR_ROOMS; outdoor becomes true at the first open outdoor
// portal that meets the box.
void GatherNearAreas(TerrainWorld& w, VisibleArea* area, const Box3& box, uint32_t stamp, bool& outdoor)
{
    VisibleArea** list = w.m_CollisionBuffers.NearAreas;
    int32_t& count = w.m_CollisionBuffers.NumNearAreas;
    // The limit is tested before the room is stamped, so a room carries the current stamp exactly
    // when it has a place in the list. It also bounds the depth of the recursion.
    if (count >= MAX_NEAR_AREAS)
        return;
    // Stamping before the portals are followed keeps the walk from turning back. With rooms A and
    // B joined by an open portal, B finds A stamped and skips it; without the stamp the two would
    // fill the list in turns.
    area->m_Stamps[kSlot] = stamp;
    list[count++] = area;
    if (!outdoor)
    {
        for (int32_t i = 0; i < area->m_NumOutsidePortals; ++i)
        {
            const VisPortal& p = w.m_Portals[area->m_OutsidePortalList[i]];
            if ((p.m_Flags & VisPortal::F_OPEN) && BoxesOverlap(p.m_Box, box))
            {
                outdoor = true;
                break;
            }
        }
    }
    for (int32_t i = 0; i < area->m_NumPortals; ++i)
    {
        VisPortal& p = w.m_Portals[area->m_PortalList[i]];
        // The current room may be on either side of the portal, so the far room is the entry that
        // is not area. A portal with no second room, or with area on both sides, is passed over
        // below.
        VisibleArea* other = p.m_Areas[0] == area ? p.m_Areas[1] : p.m_Areas[0];
        if (other == nullptr || other == area || other->m_Stamps[kSlot] == stamp)
            continue;
        if ((p.m_Flags & VisPortal::F_OPEN) && BoxesOverlap(p.m_Box, box))
            GatherNearAreas(w, other, box, stamp, outdoor);
    }
}

} // namespace

// The contents of the near rooms: brushes linked to them (withBrushes), their own brushes and
// their scene nodes. Each world model is taken once per collection by its trace stamp.
void TerrainWorld::CollectAreaContents(const Box3& box, uint32_t kinds, bool withBrushes, uint32_t templateMask,
                                       uint8_t staticBlock)
{
    TerrainWorld& w = *this;
    TWorldCollisionBuffers& b = w.m_CollisionBuffers;
    // A fresh stamp makes the world models count as untaken at once, with no marks to clear from
    // the last collection.
    const uint32_t stamp = w.NextTraceStamp(kSlot);
    for (int32_t a = 0; a < b.NumNearAreas; ++a)
    {
        VisibleArea* area = b.NearAreas[a];
        if (withBrushes)
        {
            for (int32_t i = 0; i < area->m_NumBrushLinks; ++i)
            {
                TWorldModel* m = area->m_BrushLinks[i];
                // The category test also hides a body from its own collection:
                // CollectForController sets the item's m_Category to 0, and 0 & kinds is 0
                // whatever is asked for.
                if (m == nullptr || m->m_TraceStamps[kSlot] == stamp || (m->m_QtreeData.m_Category & kinds) == 0)
                    continue;
                if (IsDynamic(*m) && (TerrainWorld::GetModelTemplateID(m) & templateMask) == 0)
                    continue;
                // The stamp is set before the box test, so a model linked to several near rooms
                // has its box tested once, whether it fits or not.
                m->m_TraceStamps[kSlot] = stamp;
                if (BoxesOverlap(m->m_WorldBox, box))
                    AddCandidate(b, &m->m_QtreeData);
            }
        }
        // The kinds value picks the lists to walk: 3 takes the brushes and skips the nodes, 4
        // takes the nodes and skips the brushes, and 7 walks both. The category test inside each
        // loop then does the exact filtering.
        if (kinds & 3)
        {
            for (ListStruct* l = area->m_Lists[VisibleArea::LIST_BRUSHES].BeginIt; l != nullptr; l = l->NextIt)
            {
                TWorldModel* m = static_cast<TWorldAreaProxy*>(l)->Model;
                if (m == nullptr || m->m_TraceStamps[kSlot] == stamp || (m->m_QtreeData.m_Category & kinds) == 0)
                    continue;
                if (!ModelPasses(*m, templateMask, staticBlock))
                    continue;
                m->m_TraceStamps[kSlot] = stamp;
                if (BoxesOverlap(m->m_WorldBox, box))
                    AddCandidate(b, &m->m_QtreeData);
            }
        }
        if (kinds != 3)
        {
            for (ListStruct* l = area->m_Lists[VisibleArea::LIST_NODES].BeginIt; l != nullptr; l = l->NextIt)
            {
                auto* rec = reinterpret_cast<TWorldNodeData*>(l); // the area link is the record's first member
                if ((rec->Item.m_Category & kinds) == 0 || rec->Node == nullptr)
                    continue;
                // A node without a template has ID 0 and is dropped here, so a scene node needs a
                // controller with a template to become a candidate.
                if ((TerrainWorld::GetNodeTemplateID(rec->Node) & templateMask) == 0)
                    continue;
                if (BoxesOverlap(rec->Node->m_WorldBox, box))
                    AddCandidate(b, &rec->Item);
            }
        }
    }
}

// Landscape cells and the collidable plants under the box.
static void CollectLandscape(TerrainWorld& w, const Box3& box, uint32_t kinds)
{
    TWorldCollisionBuffers& b = w.m_CollisionBuffers;
    // Both counts are cleared before kinds is tested. Otherwise a collection without bit 0 would
    // leave the previous landscape and plants in the buffers, and BuildCollisionCandidates would
    // copy them for the wrong body.
    b.NumLandscape = 0;
    b.NumVegetation = 0;
    if ((kinds & 1) == 0)
        return;
    if (w.m_Terrain != nullptr && w.m_Terrain->GetTerrainMesh() != nullptr)
    {
        const float bounds[6] = {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z};
        b.NumLandscape =
            w.m_Terrain->GetTerrainMesh()->GetCollisionLeaves(bounds, MAX_COLLECT_LANDSCAPE, b.Landscape);
    }
    if (w.m_Vegetation != nullptr)
        b.NumVegetation = w.m_Vegetation->CollectCollidersInBox(box, b.Vegetation, MAX_COLLECT_VEGETATION);
}

static void CollectTreeObjects(TerrainWorld& w, const Box3& box, uint32_t kinds)
{
    TWorldCollisionBuffers& b = w.m_CollisionBuffers;
    if (w.m_QuadTree == nullptr || b.NumCandidates >= MAX_COLLECT_CANDIDATES)
        return;
    // The query appends behind what is already held and is offered just the space that remains:
    // with 10 candidates in the list, writing starts at entry 10 and the capacity is the maximum
    // less 10.
    b.NumCandidates += w.m_QuadTree->GetDataInBoxMasked(box, b.Candidates + b.NumCandidates,
                                                        MAX_COLLECT_CANDIDATES - b.NumCandidates, kObjectChannel,
                                                        kinds, kSlot);
}

static void AssertMainThread(const TerrainWorld& w)
{
    // The collection buffers and the slot 0 stamps are shared and used here without a lock, so
    // collecting belongs to the base thread. An m_BaseThreadId of 0 passes the test.
    TWORLD_REPORT_UNLESS(w.m_BaseThreadId == 0 || w.m_BaseThreadId == os::GetCurrentThreadId(),
                         "m_BaseThreadId == GetCurrentThreadId()");
}

// Returns 1 if the walk met an open outdoor portal and 0 if it stayed indoors; the candidate count
// is read from the buffers. A null start finds no rooms and gives an empty collection.
uint32_t TerrainWorld::CollectInArea(VisibleArea* start, const Box3& box, uint32_t kinds, uint32_t templateMask,
                                     uint8_t staticBlock)
{
    AssertMainThread(*this);
    TWorldCollisionBuffers& b = m_CollisionBuffers;
    const uint32_t stamp = NextCollisionStamp(kSlot);
    b.NumNearAreas = 0;
    bool outdoor = false;
    if (start != nullptr)
        GatherNearAreas(*this, start, box, stamp, outdoor);
    // The collectors below append, so the list has to be emptied before either branch runs.
    b.NumCandidates = 0;
    if (!outdoor)
    {
        // CollectLandscape does not run on this path, so its counts are cleared by hand to keep
        // out entries of an earlier collection. The linked brushes are taken from the rooms
        // because the quad tree is not asked for objects either.
        b.NumLandscape = 0;
        b.NumVegetation = 0;
        CollectAreaContents(box, kinds, true, templateMask, staticBlock);
        return 0;
    }
    CollectLandscape(*this, box, kinds);
    CollectTreeObjects(*this, box, kinds);
    CollectAreaContents(box, kinds, false, templateMask, staticBlock);
    return 1;
}

int32_t TerrainWorld::CollectInBox(const Box3& box, uint32_t kinds, bool withAreas, uint32_t templateMask,
                                   uint8_t staticBlock)
{
    AssertMainThread(*this);
    TWorldCollisionBuffers& b = m_CollisionBuffers;
    CollectLandscape(*this, box, kinds);
    b.NumCandidates = 0;
    // When this block is skipped, the near rooms of the previous collection stay in the buffers,
    // so NumNearAreas then says nothing about this box.
    if (withAreas && m_QuadTree != nullptr)
    {
        // The rooms the box reaches become the near rooms, and their contents join: a box
        // collection that added the near rooms of whatever walk ran last would hand a body the
        // rooms around another one.
        QTreeData* rooms[kMaxBoxRooms];
        const int32_t n = m_QuadTree->GetDataInBox(box, rooms, kMaxBoxRooms, kRoomChannel, kSlot);
        b.NumNearAreas = 0;
        for (int32_t i = 0; i < n && b.NumNearAreas < MAX_NEAR_AREAS; ++i)
            if (auto* area = static_cast<VisibleArea*>(rooms[i]->m_Owner))
                b.NearAreas[b.NumNearAreas++] = area;
        if (b.NumNearAreas > 0)
            CollectAreaContents(box, kinds, false, templateMask, staticBlock);
    }
    CollectTreeObjects(*this, box, kinds);
    // The tree query is given no template mask or static category, so both are tested here. The
    // loop runs backwards because the last entry fills the gap of a dropped one: with A, B, C and
    // B failing, C moves to slot 1, and C has already been tested.
    for (int32_t i = b.NumCandidates - 1; i >= 0; --i)
    {
        QTreeData* item = b.Candidates[i];
        bool keep = true;
        if (item->m_VisChannel == COLLECT_KIND_WORLD_MODEL)
        {
            const auto* m = static_cast<const TWorldModel*>(item->m_Owner);
            // A template match keeps a model whether it is static or dynamic. Without a match a
            // static model can still stay by its category, while a dynamic one goes.
            keep = (GetModelTemplateID(m) & templateMask) != 0 ||
                   (!IsDynamic(*m) && (CollisionCategory(*m) & staticBlock) != 0);
        }
        else if (item->m_VisChannel == COLLECT_KIND_SCENE_NODE)
        {
            keep = (GetNodeTemplateID(static_cast<const INode*>(item->m_Owner)) & templateMask) != 0;
        }
        if (!keep)
            b.Candidates[i] = b.Candidates[--b.NumCandidates];
    }
    return b.NumCandidates;
}

int32_t TerrainWorld::CollectForNode(const Box3& box, TWorldNodeData* record, uint32_t kinds, uint32_t templateMask,
                                     uint8_t staticBlock)
{
    // A known room starts the portal walk, which stops at closed portals. Without one the box
    // search takes the rooms the tree reports and does not look at portals.
    if (record != nullptr && record->Area != nullptr)
    {
        CollectInArea(record->Area, box, kinds, templateMask, staticBlock);
        return m_CollisionBuffers.NumCandidates;
    }
    return CollectInBox(box, kinds, true, templateMask, staticBlock);
}

int32_t TerrainWorld::CollectExcept(uint32_t kinds, const Box3& box, QTreeData* exclude, VisibleArea* start,
                                    bool* outdoor, uint32_t templateMask, uint8_t staticBlock)
{
    // Without a start room the rooms the box reaches stand in for the walk.
    if (start != nullptr)
        CollectInArea(start, box, kinds, templateMask, staticBlock);
    else
        CollectInBox(box, kinds, true, templateMask, staticBlock);
    if (outdoor != nullptr)
    {
        const int32_t near = m_CollisionBuffers.NumNearAreas;
        *outdoor = start != nullptr ? near > 1 : near > 0;
    }
    TWorldCollisionBuffers& b = m_CollisionBuffers;
    // The result is the index at which the excluded item was found, or -1 if it was not collected.
    // The last entry fills the gap, so the order changes and the index may now belong to another
    // item.
    for (int32_t i = 0; i < b.NumCandidates; ++i)
    {
        if (b.Candidates[i] == exclude)
        {
            b.Candidates[i] = b.Candidates[--b.NumCandidates];
            return i;
        }
    }
    return -1;
}

int32_t TerrainWorld::CollectForController(uint32_t kinds, INode* node, const Box3& box, uint32_t templateMask,
                                           uint8_t staticBlock)
{
    TWORLD_REPORT_UNLESS(node != nullptr, "node != NULL");
    if (node == nullptr)
        return -1;
    QTreeData* item = nullptr;
    VisibleArea* area = nullptr;
    NodeItemAndArea(node, item, area);
    // The node's own item answers no query while its controller collects.
    const uint32_t category = item != nullptr ? item->m_Category : 0;
    if (item != nullptr)
        item->m_Category = 0;
    bool outdoor = false;
    const int32_t at = CollectExcept(kinds, box, item, area, &outdoor, templateMask, staticBlock);
    // The category has to be put back before returning, or the node would stay missing from later
    // collections made for other bodies.
    if (item != nullptr)
        item->m_Category = category;
    return at;
}

int32_t TerrainWorld::CollectForStd(VisibleArea* area, const Box3& box, uint32_t kinds, uint32_t templateMask,
                                    uint8_t staticBlock)
{
    if (area != nullptr)
    {
        CollectInArea(area, box, kinds, templateMask, staticBlock);
        return m_CollisionBuffers.NumCandidates;
    }
    CollectInBox(box, kinds, true, templateMask, staticBlock);
    if (m_CollisionBuffers.NumNearAreas > 0)
        CollectAreaContents(box, kinds, false, templateMask, staticBlock);
    return m_CollisionBuffers.NumCandidates;
}

VisibleArea* TerrainWorld::FindAreaOfPoint(const Vector3& p)
{
    if (m_QuadTree == nullptr)
        return nullptr;
    QTreeData* found[kMaxPointRooms];
    // The mask of all ones asks for rooms of whatever category. The tree's answers are a
    // shortlist: IsPointInside decides, and the first room that holds the point wins where rooms
    // overlap.
    const int32_t n = m_QuadTree->GetDataAtPoint(p, found, kMaxPointRooms, kRoomChannel, 0xFFFFFFFFu);
    for (int32_t i = 0; i < n; ++i)
    {
        auto* area = static_cast<VisibleArea*>(found[i]->m_Owner);
        if (area != nullptr && area->IsPointInside(p))
            return area;
    }
    return nullptr;
}

// Null is an ordinary answer, for a node without a room or a position that lies in none.
// CollectForStd accepts it and falls back to the box search.
VisibleArea* TerrainWorld::FindAreaOfNode(INode* node)
{
    if (node == nullptr)
        return nullptr;
    // A standard controller may ask for the room at the node's position; any other node answers
    // with its record's room.
    if (INodeController* c = GetNodePhysicsController(node);
        c != nullptr && c->GetClassID() == int32_t(NODECTRL_CLASSID_PHYSICS_STD) &&
        (static_cast<NodePhysicsController*>(c)->m_Flags & NodePhysicsFlags::AreaAtPosition) != 0)
        return FindAreaOfPoint(node->GetWorldPosition());
    QTreeData* item = nullptr;
    VisibleArea* area = nullptr;
    NodeItemAndArea(node, item, area);
    return area;
}

// Has to run after the body's own collection and before the next one overwrites the buffers. The
// pointers in out refer to the shared frame pools, so they hold good only while the pool entries
// are left in place.
void TerrainWorld::BuildCollisionCandidates(CollisionCandidates& out, uint32_t mask, INode* self)
{
    AssertMainThread(*this);
    TWorldCollisionBuffers& b = m_CollisionBuffers;

    // The body gets what still fits: with 5 entries collected and space for 3, nl is 3 and the
    // other two are dropped. With a full pool nl is 0, and the pointer then stands at the pool's
    // end and must not be read.
    const int32_t nl = std::min(b.NumLandscape, MAX_FRAME_LANDSCAPE - b.NumFrameLandscape);
    out.Landscape = b.FrameLandscape + b.NumFrameLandscape;
    std::copy(b.Landscape, b.Landscape + nl, out.Landscape);
    out.NumLandscape = nl;
    b.NumFrameLandscape += nl;

    const int32_t nv = std::min(b.NumVegetation, MAX_FRAME_VEGETATION - b.NumFrameVegetation);
    out.Vegetation = b.FrameVegetation + b.NumFrameVegetation;
    std::copy(b.Vegetation, b.Vegetation + nv, out.Vegetation);
    out.NumVegetation = nv;
    b.NumFrameVegetation += nv;

    // The three lists start at the current ends of their pools and grow together with the NumFrame
    // counters, which keeps one body's entries side by side. Nothing else may append to these
    // pools until the loop is done.
    out.StaticModels = b.FrameStatic + b.NumFrameStatic;
    out.DynamicModels = b.FrameDynamic + b.NumFrameDynamic;
    out.Nodes = b.FrameNodes + b.NumFrameNodes;
    out.NumStaticModels = out.NumDynamicModels = out.NumNodes = 0;
    for (int32_t i = 0; i < b.NumCandidates; ++i)
    {
        QTreeData* item = b.Candidates[i];
        if (item->m_Owner == self)
            continue;
        if (item->m_VisChannel == COLLECT_KIND_WORLD_MODEL)
        {
            auto* m = static_cast<TWorldModel*>(item->m_Owner);
            if (!IsDynamic(*m))
            {
                // Static models join whatever mask holds; the mask is applied to dynamic models
                // and scene nodes.
                if (b.NumFrameStatic < MAX_FRAME_STATIC_MODELS)
                {
                    b.FrameStatic[b.NumFrameStatic++] = m;
                    ++out.NumStaticModels;
                }
            }
            else if ((GetModelTemplateID(m) & mask) != 0 && b.NumFrameDynamic < MAX_FRAME_DYNAMIC_MODELS)
            {
                b.FrameDynamic[b.NumFrameDynamic++] = m;
                ++out.NumDynamicModels;
            }
        }
        else if (item->m_VisChannel == COLLECT_KIND_SCENE_NODE)
        {
            auto* node = static_cast<INode*>(item->m_Owner);
            if ((GetNodeTemplateID(node) & mask) != 0 && b.NumFrameNodes < MAX_FRAME_SCENE_NODES)
            {
                b.FrameNodes[b.NumFrameNodes++] = node;
                ++out.NumNodes;
            }
        }
    }
}

void TerrainWorld::WakeObjectsNearBody(uint32_t mask)
{
    TWorldCollisionBuffers& b = m_CollisionBuffers;
    // Works on the candidates of the last collection, so it must be called before another body's
    // collection replaces them.
    for (int32_t i = 0; i < b.NumCandidates; ++i)
    {
        QTreeData* item = b.Candidates[i];
        if (item->m_VisChannel == COLLECT_KIND_WORLD_MODEL)
        {
            auto* m = static_cast<TWorldModel*>(item->m_Owner);
            if ((GetModelTemplateID(m) & mask) == 0 || !IsDynamic(*m))
                continue;
            // A model whose physics is already set up is woken only if it is drawn this frame. One
            // without TMS_PHYSICS_INIT goes through whether drawn or not.
            if ((m->m_TMState & TMS_PHYSICS_INIT) && !m->IsDrawnThisFrame())
                continue;
            MarkNodeFramePhysics(m, INode::FRAME_PHYSICS_ACTIVATE, 0xFFFF);
        }
        else if (item->m_VisChannel == COLLECT_KIND_SCENE_NODE)
        {
            auto* node = static_cast<INode*>(item->m_Owner);
            // Scene nodes have no drawn test; a matching template is enough to mark them.
            if ((GetNodeTemplateID(node) & mask) != 0)
                MarkNodeFramePhysics(node, INode::FRAME_PHYSICS_ACTIVATE, 0xFFFF);
        }
    }
}

} // namespace Vesk
