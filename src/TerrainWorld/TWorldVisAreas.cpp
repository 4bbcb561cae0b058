/*
 * Loads a room's geometry from the world file and keeps what the room holds: filed objects,
 * brushes, lights and its scaled fog range. The geometry reader builds all arrays locally and
 * hands them to the room only after the node tree has passed its check, which the point test
 * relies on. Objects filed in a room carry a link to the room's own tree data, and that link is
 * how the room is found again from an object. A shared list of id and room pairs is added to while
 * rooms are read and emptied by later lookups.
 */
#include "TerrainWorld/TWorldVisAreas.h"

#include <new>
#include <vector>

#include "Core/Log.h"
#include "TerrainWorld/TWorldAreaProxy.h"
#include "TerrainWorld/TWorldLight.h"
#include "TerrainWorld/TWorldLoaderStream.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldVisAreasTree.h"
#include "TerrainWorld/ViewFrame.h"
#include "TerrainWorld/VisibleArea.h"
#include "RenderSystem/Texture.h"

namespace Vesk
{

namespace
{

constexpr uint32_t kGeometryVersion = 258;

struct BrushLink
{
    uint32_t Id;
    VisibleArea* Area;
};
std::vector<BrushLink>& BrushLinks()
{
    static std::vector<BrushLink> links;
    return links;
}

// The fields add up to 2 + 2 + 2 + 1 + 1 + 12 + 12 = 32 bytes, the record size the node count is
// checked with, so the two must change together.
bool ReadNode(IFileStream* s, VisAreaNode& n)
{
    return TWorldRead::U16(s, n.FrontChild) && TWorldRead::U16(s, n.BackChild) && TWorldRead::U16(s, n.PlaneIndex) &&
           TWorldRead::U8(s, n.FrontIsOutside) && TWorldRead::U8(s, n.NoBox) && TWorldRead::Vector(s, n.BoxMin) &&
           TWorldRead::Vector(s, n.BoxMax);
}

// u32 count, then count records of recordBytes skipped.
bool SkipRecords(IFileStream* s, uint32_t recordBytes)
{
    uint32_t n = 0;
    // The count is checked before n * recordBytes is formed, because that 32-bit product would
    // wrap for a large count.
    return TWorldRead::U32(s, n) && TWorldRead::CountFits(s, n, recordBytes) && TWorldRead::Skip(s, n * recordBytes);
}

} // namespace

void ClearVisAreaBrushLinks()
{
    BrushLinks().clear();
}

// Ids are not compared with those already stored, so several rooms may name the same one.
void AddVisAreaBrushLink(uint32_t linkId, VisibleArea* area)
{
    BrushLinks().push_back({linkId, area});
}

// Searches from the front and erases in place, so rooms sharing an id come out in the order they
// were added. With {7, A}, {9, B}, {7, C}, taking 7 gives A, then C, then null.
VisibleArea* TakeVisAreaBrushLink(uint32_t linkId)
{
    std::vector<BrushLink>& links = BrushLinks();
    for (size_t i = 0; i < links.size(); ++i)
    {
        if (links[i].Id == linkId)
        {
            VisibleArea* area = links[i].Area;
            links.erase(links.begin() + std::ptrdiff_t(i));
            return area;
        }
    }
    return nullptr;
}

void FreeVisAreaBrushLinks()
{
    // Swapping with an empty vector gives the storage back; clear() alone would keep the capacity.
    std::vector<BrushLink>().swap(BrushLinks());
}

// On any failure the room keeps the geometry it had, since nothing is written to it before the
// last check has passed.
bool LoadVisAreaGeometry(VisibleArea& area, IFileStream* s, const char* name, bool& blockRead)
{
    blockRead = false;
    uint32_t flags = 0, version = 0;
    if (!TWorldRead::U32(s, flags) || !TWorldRead::U32(s, version) || version != kGeometryVersion)
        return false;
    if (!SkipRecords(s, 12))
        return false;
    uint32_t numPlanes = 0;
    if (!TWorldRead::U32(s, numPlanes) || !TWorldRead::CountFits(s, numPlanes, 16))
        return false;
    TWorldFloat4* planes = new (std::nothrow) TWorldFloat4[numPlanes > 0 ? numPlanes : 1];
    if (planes == nullptr)
        return false;
    // From here on a failure only clears ok and the later steps skip themselves, so that one place
    // below frees whatever was allocated.
    bool ok = true;
    for (uint32_t i = 0; ok && i < numPlanes; ++i)
        ok = TWorldRead::Float(s, planes[i].x) && TWorldRead::Float(s, planes[i].y) &&
             TWorldRead::Float(s, planes[i].z) && TWorldRead::Float(s, planes[i].w);
    ok = ok && SkipRecords(s, 2) && SkipRecords(s, 16);
    uint32_t numNodes = 0;
    ok = ok && TWorldRead::U32(s, numNodes) && TWorldRead::CountFits(s, numNodes, 32);
    VisAreaNode* nodes = ok ? new (std::nothrow) VisAreaNode[numNodes > 0 ? numNodes : 1] : nullptr;
    ok = ok && nodes != nullptr;
    for (uint32_t i = 0; ok && i < numNodes; ++i)
        ok = ReadNode(s, nodes[i]);
    uint32_t numSides = 0;
    ok = ok && TWorldRead::U32(s, numSides) && TWorldRead::CountFits(s, numSides, 28);
    // The count is widened before the multiplication; a room without side records still gets one
    // byte, and the read is then left out.
    uint8_t* sides = ok ? new (std::nothrow) uint8_t[numSides > 0 ? size_t(numSides) * 28 : 1] : nullptr;
    ok = ok && sides != nullptr && (numSides == 0 || s->Read(sides, numSides * 28) == 1);
    Box3 box{};
    ok = ok && TWorldRead::Vector(s, box.min) && TWorldRead::Vector(s, box.max);
    // Set before the tree is checked: a refused tree still leaves the stream after the block,
    // whereas a short read does not.
    blockRead = ok;
    // The walk of IsPointInside must stay inside the arrays: a tree that would leave them is
    // refused here, and the room keeps no geometry.
    ok = ok && numNodes <= 0xFFFF && CheckRoomTree(nodes, numNodes, numPlanes, name);
    if (!ok)
    {
        delete[] planes;
        delete[] nodes;
        delete[] sides;
        return false;
    }
    // The old arrays go only now, so loading a room a second time replaces its geometry without a
    // leak.
    delete[] area.m_Planes;
    delete[] area.m_Nodes;
    delete[] area.m_SideRecords;
    area.m_Flags = flags;
    area.m_Planes = planes;
    area.m_NumPlanes = int32_t(numPlanes);
    area.m_Nodes = nodes;
    area.m_NumNodes = int32_t(numNodes);
    area.m_SideRecords = sides;
    area.m_NumSideRecords = int32_t(numSides);
    area.m_Box = box;
    return true;
}

// The room leaves the quadtree first, because the tree holds pointers to its data and box.
VisibleArea::~VisibleArea()
{
    if (m_QTreeData.m_Tree != nullptr)
        m_QTreeData.m_Tree->RemoveData(&m_QTreeData, true);
    // Objects still filed here belong to their owners: they leave the room, not a dangling link.
    for (QTreeData* object : m_Objects)
        object->m_Linked = nullptr;
    delete[] m_Planes;
    delete[] m_Nodes;
    delete[] m_SideRecords;
    delete[] m_PortalHeap;
    // The pointer may refer to the array inside the room, which must not be passed to delete[].
    if (m_BrushLinks != m_BrushLinksInline)
        delete[] m_BrushLinks;
    if (m_VolumeTexture != nullptr)
        m_VolumeTexture->Release();
}

bool VisibleArea::Load(IFileStream* stream)
{
    bool blockRead = false;
    return LoadVisAreaGeometry(*this, stream, "", blockRead);
}

bool VisibleArea::IsPointInside(const Vector3& point) const
{
    // The plane count is not handed over: the loader accepted these nodes only after CheckRoomTree
    // had tested them against it.
    return IsPointInRoomTree(m_Nodes, uint32_t(m_NumNodes), m_Planes, point);
}

// The tree entry points at m_Box inside the room, so the room must stay at its address while it is
// in the tree. Portals have to be counted before this call, since the visibility bits are 64 with
// at least one portal and 0 without.
void VisibleArea::InsertIntoQuadTree(QuadTree* tree)
{
    VESK_ASSERT_TEXT(tree, "tree");
    VESK_ASSERT_TEXT(m_QTreeData.m_Tree == nullptr, "m_QTreeData.GetTree()==NULL");
    if (tree == nullptr || m_QTreeData.m_Tree != nullptr)
        return;
    m_QTreeData.m_VisChannel = TERRVIS_AREA_CHANNEL;
    m_QTreeData.m_VisBits = (m_NumPortals + m_NumOutsidePortals) > 0 ? 64u : 0u;
    m_QTreeData.m_Owner = this;
    m_QTreeData.m_WorldAABB = &m_Box;
    if (tree->AddData(&m_QTreeData, 3, true))
        m_InQuadTree = 1;
}

void VisibleArea::AddObject(QTreeData* object)
{
    VESK_ASSERT_TEXT(object, "object");
    VESK_ASSERT_TEXT(object == nullptr || object->m_Linked == nullptr, "object->GetChild()==NULL");
    if (object == nullptr || object->m_Linked != nullptr)
        return;
    // Owner and channel are set here as well, because HolderOf reads them and the room may not
    // have been put into a quadtree.
    m_QTreeData.m_Owner = this;
    m_QTreeData.m_VisChannel = TERRVIS_AREA_CHANNEL;
    object->m_Linked = &m_QTreeData;
    m_Objects.push_back(object);
}

void VisibleArea::RemoveObject(QTreeData* object)
{
    VESK_ASSERT_TEXT(object != nullptr && object->m_Linked == &m_QTreeData,
                     "object->GetChild() == reinterpret_cast<QuadTreeData*>( this )");
    if (object == nullptr || object->m_Linked != &m_QTreeData)
        return;
    object->m_Linked = nullptr;
    for (size_t i = 0; i < m_Objects.size(); ++i)
        if (m_Objects[i] == object)
        {
            // The last entry fills the gap, so removal moves no other entries but does not keep
            // the list's order.
            m_Objects[i] = m_Objects.back();
            m_Objects.pop_back();
            break;
        }
}

// An object that is in a tree itself has no holder. The channel test must come before the cast, as
// it is what tells that the linked owner is a room.
VisibleArea* VisibleArea::HolderOf(const QTreeData& object)
{
    const QTreeData* link = object.m_Linked;
    if (object.m_Tree != nullptr || link == nullptr || link->m_VisChannel != TERRVIS_AREA_CHANNEL)
        return nullptr;
    return static_cast<VisibleArea*>(link->m_Owner);
}

// The proxy itself is linked into the list, not a copy, so it has to outlive its place there.
void VisibleArea::AddBrush(TWorldAreaProxy* brush)
{
    VESK_ASSERT_TEXT(brush, "brush");
    VESK_ASSERT_TEXT(brush->Model != nullptr, "brush->Model!=NULL");
    VESK_ASSERT_TEXT(m_QuadTree == nullptr, "m_QuadTree==NULL");
    brush->Area = this;
    m_Lists[LIST_BRUSHES].AddTail(brush);
}

void VisibleArea::AddLight(TLightAreaProxy* light)
{
    VESK_ASSERT_TEXT(light, "light");
    VESK_ASSERT_TEXT(light->Light != nullptr, "light->Light!=NULL");
    VESK_ASSERT_TEXT(m_QuadTree == nullptr, "m_QuadTree==NULL");
    light->Area = this;
    m_Lists[LIST_LIGHTS].AddTail(light);
}

// Stops without notice once maxObjects are found. A model with proxies in several rooms is
// returned by each of them; the stamped variant avoids that.
int32_t VisibleArea::CollectBrushes(const Box3& box, QTreeData** out, int32_t maxObjects)
{
    VESK_ASSERT_TEXT(maxObjects > 0, "MaxObjects>0");
    int32_t n = 0;
    for (ListStruct* l = m_Lists[LIST_BRUSHES].BeginIt; l != nullptr && n < maxObjects; l = l->NextIt)
    {
        TWorldModel* model = static_cast<TWorldAreaProxy*>(l)->Model;
        if (model != nullptr && BoxesOverlap(model->m_WorldBox, box))
            out[n++] = &model->m_QtreeData;
    }
    return n;
}

// One stamp is meant for one query over several rooms: a model met in an earlier room is skipped.
// The stamp should not be 0, the value ResetStamps leaves, or freshly reset models would all be
// passed over.
int32_t VisibleArea::CollectBrushesStamped(const Box3& box, QTreeData** out, int32_t maxObjects, uint32_t stamp)
{
    VESK_ASSERT_TEXT(maxObjects > 0, "MaxObjects>0");
    int32_t n = 0;
    for (ListStruct* l = m_Lists[LIST_BRUSHES].BeginIt; l != nullptr && n < maxObjects; l = l->NextIt)
    {
        TWorldModel* model = static_cast<TWorldAreaProxy*>(l)->Model;
        if (model == nullptr || model->m_QueryStamp == stamp)
            continue;
        // Stamped before the box test, so a model that misses the box is not tested again in the
        // next room.
        model->m_QueryStamp = stamp;
        if (BoxesOverlap(model->m_WorldBox, box))
            out[n++] = &model->m_QtreeData;
    }
    return n;
}

int32_t VisibleArea::CollectLights(const Box3& box, QTreeData** out, int32_t maxObjects)
{
    VESK_ASSERT_TEXT(maxObjects > 0, "MaxObjects>0");
    int32_t n = 0;
    for (ListStruct* l = m_Lists[LIST_LIGHTS].BeginIt; l != nullptr && n < maxObjects; l = l->NextIt)
    {
        TWorldLight* light = static_cast<TLightAreaProxy*>(l)->Light;
        if (light != nullptr && BoxesOverlap(light->m_Box, box))
            out[n++] = &light->m_QTreeData;
    }
    return n;
}

void VisibleArea::ResetStamps()
{
    for (ListStruct* l = m_Lists[LIST_BRUSHES].BeginIt; l != nullptr; l = l->NextIt)
        if (TWorldModel* model = static_cast<TWorldAreaProxy*>(l)->Model)
            model->m_QueryStamp = 0;
}

// With start 100, end 500, distanceScale 0.5 and farScale 0.8 the range becomes 50 to 200 and the
// scale 1 / 150. A farScale of 0 or less leaves the end as distanceScale made it.
void VisibleArea::UpdateFog(float distanceScale, float farScale)
{
    m_ScaledFogStart = m_FogStart * distanceScale;
    m_ScaledFogEnd = m_FogEnd * distanceScale;
    if (farScale > 0.0f)
        m_ScaledFogEnd *= farScale;
    const float span = m_ScaledFogEnd - m_ScaledFogStart;
    // An empty or reversed range gives 1, which avoids dividing by zero.
    m_FogScale = span < 0.00001f ? 1.0f : 1.0f / span;
}

} // namespace Vesk
