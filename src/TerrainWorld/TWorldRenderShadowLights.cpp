// Shadow-casting point lights between frames: the rooms a light belongs to and reaches, and the
// brushes that may throw its shadow, each with the cube faces it falls into; and the objects a
// light's box reaches through open portals, which the light passes use every frame.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "Core/Log.h"
#include "MeshSystem/VmfModelRef.h"
#include "Platform/os/Os.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldNodeData.h"
#include "TerrainWorld/TWorldReport.h"
#include "TerrainWorld/TWorldVisAreas.h"
#include "TerrainWorld/TWorldUtility.h"
#include "TerrainWorld/TerrainWorld.h"
#include "TerrainWorld/ViewFrame.h"
#include "TerrainWorld/VisPortal.h"
#include "TerrainWorld/VisibleArea.h"
#include "Visibility/QuadTree.h"

namespace Vesk
{

namespace
{
constexpr int32_t kRoomTreeChannel = 3;
constexpr int32_t kObjectTreeChannel = 0;
constexpr int32_t kMaxPointRooms = 16;
constexpr int32_t kMaxBoxRooms = 96;
constexpr uint32_t kInsideRoomCategory = 0x400;
constexpr uint32_t kOutdoorCategory = 8;
// m_TMFlags of brushes that never cast a lamp's shadow, and of those that do.
constexpr uint32_t kNoLightShadow = 0x2000000u | 0x40u | 0x1000000u;
constexpr uint32_t kCastsLightShadow = 0x20u;
constexpr uint32_t kHiddenTint = 0xFF000000u;
// m_TMFlags of a brush that spans several rooms; the skin flag of a lightmapped skin.
constexpr uint32_t kBrushManyRooms = 0x1000000u;
constexpr uint32_t kSkinLightmapped = 0x20u;

bool IsLinked(const ListStructContainer& list, const ListStruct& link)
{
    return link.NextIt != nullptr || link.PrevIt != nullptr || list.BeginIt == &link;
}

void Unlink(TLightAreaProxy& proxy)
{
    if (proxy.Area != nullptr)
    {
        ListStructContainer& list = proxy.Area->m_Lists[VisibleArea::LIST_LIGHTS];
        if (IsLinked(list, proxy))
            list.Remove(&proxy);
    }
    proxy.NextIt = proxy.PrevIt = nullptr;
    proxy.Area = nullptr;
}

// The quad tree's box query of objects of one kind (brushes or entity nodes) in channel 0,
// appended after the n already listed: brushes stamped by this query and nodes already listed are
// not listed again.
int32_t AppendOutdoorObjects(QuadTree& tree, const Box3& box, int32_t kind, uint32_t stamp, QTreeData** out,
                             int32_t n, int32_t max)
{
    if (n >= max)
        return n;
    QTreeData* found[TerrainWorld::MAX_LIGHT_OBJECTS];
    const int32_t m =
        tree.GetDataInBox(box, found, std::min(max - n, int32_t(TerrainWorld::MAX_LIGHT_OBJECTS)), kObjectTreeChannel, 0);
    const bool brushes = kind == TerrainWorld::LIGHT_OBJECTS_BRUSHES;
    const uint32_t channel = brushes ? TERRVIS_STATIC_CHANNEL : TERRVIS_NODE_CHANNEL;
    const int32_t listed = n;
    for (int32_t i = 0; i < m && n < max; ++i)
    {
        QTreeData* item = found[i];
        if (item->m_VisChannel != channel || item->m_Owner == nullptr)
            continue;
        if (brushes)
        {
            auto* model = static_cast<TWorldModel*>(item->m_Owner);
            if (model->m_QueryStamp == stamp)
                continue;
            model->m_QueryStamp = stamp;
        }
        else if (std::find(out, out + listed, item) != out + listed)
            continue;
        out[n++] = item;
    }
    return n;
}

// The entity nodes of a room's node list whose boxes overlap the box.
int32_t RoomNodes(VisibleArea& room, const Box3& box, QTreeData** out, int32_t max)
{
    int32_t n = 0;
    for (ListStruct* l = room.m_Lists[VisibleArea::LIST_NODES].BeginIt; l != nullptr && n < max; l = l->NextIt)
    {
        auto* nd = reinterpret_cast<TWorldNodeData*>(reinterpret_cast<char*>(l) - offsetof(TWorldNodeData, AreaLink));
        if (nd->Node != nullptr && nd->Item.m_WorldAABB != nullptr && BoxesOverlap(*nd->Item.m_WorldAABB, box))
            out[n++] = &nd->Item;
    }
    return n;
}
} // namespace

// ---- Collecting a light's objects ---------------------------------------------------------------

int32_t TerrainWorld::CollectLightObjects(TWorldLight* light, int32_t kind, QTreeData** out, int32_t max)
{
    VESK_ASSERT_TEXT(m_BaseThreadId == 0 || m_BaseThreadId == os::GetCurrentThreadId(),
                     "m_BaseThreadId == GetCurrentThreadId()");
    if (light == nullptr || out == nullptr || max <= 0 || m_QuadTree == nullptr)
        return 0;
    const Box3& box = light->m_Box;
    VisibleArea* own = light->m_AreaProxy.Area;
    const bool brushes = kind == LIGHT_OBJECTS_BRUSHES;

    if ((light->m_Flags & TWorldLight::F_OWN_AREA_ONLY) != 0)
    {
        if (own == nullptr)
            return AppendOutdoorObjects(*m_QuadTree, box, kind, NextTraceStamp(0), out, 0, max);
        return brushes ? own->CollectBrushes(box, out, max) : RoomNodes(*own, box, out, max);
    }

    // Two portal marks of this query: entry allowed, entry refused; each portal is tested once.
    if (m_CollisionStamps[0] > 0x0FFFFFFFu)
        ResetCollisionStamps(0);
    const uint32_t allow = m_CollisionStamps[0] + 1, refuse = m_CollisionStamps[0] + 2;
    m_CollisionStamps[0] += 3;
    const uint32_t objectStamp = NextTraceStamp(0);
    auto portalOpens = [&](uint16_t index) {
        VisPortal& p = m_Portals[index];
        if (p.m_CollisionStamps[0] != allow && p.m_CollisionStamps[0] != refuse)
            p.m_CollisionStamps[0] = BoxesOverlap(p.m_Box, box) ? allow : refuse;
        return (p.m_Flags & VisPortal::F_OPEN) != 0 && p.m_CollisionStamps[0] == allow;
    };
    auto outerPortalOpens = [&](const VisibleArea& area) {
        for (int32_t k = 0; k < area.m_NumOutsidePortals; ++k)
            if (portalOpens(area.m_OutsidePortalList[k]))
                return true;
        return false;
    };

    QTreeData* rooms[kMaxPointRooms];
    const int32_t numRooms = m_QuadTree->GetDataInBox(box, rooms, kMaxPointRooms, kRoomTreeChannel, 0);
    bool outdoors = own == nullptr;
    int32_t n = 0;
    for (int32_t r = 0; r < numRooms && n < max; ++r)
    {
        auto* area = static_cast<VisibleArea*>(rooms[r]->m_Owner);
        if (area == nullptr || (area->m_AreaMask & light->m_Render.AreaMask) == 0)
            continue;
        if (area != own)
        {
            bool enter = own == nullptr && outerPortalOpens(*area);
            for (int32_t k = 0; !enter && k < area->m_NumPortals; ++k)
                enter = portalOpens(area->m_PortalList[k]);
            if (!enter)
                continue;
        }
        if (brushes)
        {
            n += area->CollectBrushesStamped(box, out + n, max - n, objectStamp);
            if (n > MAX_LIGHT_AREA_BRUSHES)
                return n;
        }
        else
        {
            // A node listed by two rooms is listed once.
            QTreeData* nodes[MAX_LIGHT_OBJECTS];
            const int32_t m = RoomNodes(*area, box, nodes, std::min(max - n, int32_t(MAX_LIGHT_OBJECTS)));
            const int32_t listed = n;
            for (int32_t k = 0; k < m; ++k)
                if (std::find(out, out + listed, nodes[k]) == out + listed)
                    out[n++] = nodes[k];
        }
        if (!outdoors && outerPortalOpens(*area))
            outdoors = true;
    }
    if (outdoors)
        n = AppendOutdoorObjects(*m_QuadTree, box, kind, objectStamp, out, n, max);
    return n;
}

namespace
{
// A brush in one room whose current skin is lightmapped (skin flag 0x20) has the lights of its
// room baked in: switching a shadow-casting lamp leaves its light list as it is. A brush without
// its model or with a skin past its model's skins is reported and relit like any other.
bool HasBakedLights(TWorldModel& brush)
{
    if ((brush.m_TMFlags & kBrushManyRooms) != 0)
        return false;
    VmfModelContext& model = brush.GetModel();
    const VmfModelRef* ref = model.GetModel();
    TWORLD_REPORT_UNLESS(ref != nullptr, "m_ModelRef");
    if (ref == nullptr)
        return false;
    TWORLD_REPORT_UNLESS(model.m_Skin >= 0 && model.m_Skin < ref->GetNumSkins(),
                         "m_Skin>=0&&m_Skin<m_ModelRef->m_NumSkins");
    const Skin* skin = ref->GetSkin(model.m_Skin);
    return skin != nullptr && (skin->GetFlags() & kSkinLightmapped) != 0;
}
} // namespace

void TerrainWorld::MarkLitForRelighting(TWorldLight* light, bool switched)
{
    if (light == nullptr)
        return;
    QTreeData* found[MAX_LIGHT_OBJECTS];
    const bool shadows = (light->m_Flags & TWorldLight::F_CASTSHADOWS) != 0;
    const bool hiddenToo = switched && shadows;
    const int32_t numBrushes = CollectLightObjects(light, LIGHT_OBJECTS_BRUSHES, found, MAX_LIGHT_OBJECTS);
    for (int32_t i = 0; i < numBrushes; ++i)
        if (auto* brush = static_cast<TWorldModel*>(found[i]->m_Owner);
            brush != nullptr && (hiddenToo || (brush->m_TMFlags & TMF_NODRAW) == 0) &&
            !(hiddenToo && HasBakedLights(*brush)))
            brush->m_TMState |= 0x2u;
    if (!switched || shadows)
        return;
    const int32_t numNodes = CollectLightObjects(light, LIGHT_OBJECTS_NODES, found, MAX_LIGHT_OBJECTS);
    for (int32_t i = 0; i < numNodes; ++i)
        reinterpret_cast<TWorldNodeData*>(reinterpret_cast<char*>(found[i]) - offsetof(TWorldNodeData, Item))
            ->State |= TWorldNodeData::STATE_CHANGED;
}

// ---- Light set-up ---------------------------------------------------------------------------------

void TerrainWorld::UpdateShadowLight(TWorldLight* light, bool areasOnly)
{
    TWORLD_REPORT_UNLESS(light != nullptr && (light->m_Flags & TWorldLight::F_CASTSHADOWS) != 0,
                         "light->Flags & TWorldLight::F_CASTSHADOWS");
    if (light == nullptr || (light->m_Flags & TWorldLight::F_CASTSHADOWS) == 0 || m_QuadTree == nullptr)
        return;

    // The room that contains the light.
    TLightAreaProxy& proxy = light->m_AreaProxy;
    if (proxy.Area == nullptr || !proxy.Area->IsPointInside(light->m_Position))
    {
        QTreeData* found[kMaxPointRooms];
        const int32_t n =
            m_QuadTree->GetDataAtPoint(light->m_Position, found, kMaxPointRooms, kRoomTreeChannel, 0xFFFFFFFFu);
        VisibleArea* room = nullptr;
        for (int32_t k = 0; k < n && room == nullptr; ++k)
        {
            auto* area = static_cast<VisibleArea*>(found[k]->m_Owner);
            if (area != nullptr && area->IsPointInside(light->m_Position))
                room = area;
        }
        if (room != proxy.Area)
        {
            Unlink(proxy);
            if (room != nullptr)
                room->AddLight(&proxy);
        }
        light->m_QTreeData.m_VisBits = room != nullptr ? kInsideRoomCategory : kOutdoorCategory;
    }

    // A room the loader gave by position is taken into its light list here.
    if (proxy.Area != nullptr && !IsLinked(proxy.Area->m_Lists[VisibleArea::LIST_LIGHTS], proxy))
    {
        VisibleArea* room = proxy.Area;
        proxy.Area = nullptr;
        room->AddLight(&proxy);
    }

    // A light of its own room only reaches no further rooms.
    if ((light->m_Flags & TWorldLight::F_OWN_AREA_ONLY) == 0)
    {
        // The further rooms its box reaches, compared as sets with those linked now.
        QTreeData* found[kMaxBoxRooms];
        const int32_t n = m_QuadTree->GetDataInBox(light->m_Box, found, kMaxBoxRooms, kRoomTreeChannel, 0);
        VisibleArea* reached[TWorldLight::MAX_EXTRA_AREAS];
        int32_t count = 0;
        for (int32_t k = 0; k < n && count < TWorldLight::MAX_EXTRA_AREAS; ++k)
        {
            auto* area = static_cast<VisibleArea*>(found[k]->m_Owner);
            if (area == nullptr || area == proxy.Area || (area->m_AreaMask & light->m_Render.AreaMask) == 0 ||
                std::find(reached, reached + count, area) != reached + count)
                continue;
            reached[count++] = area;
        }
        bool same = count == light->m_NumExtraAreas;
        for (int32_t k = 0; same && k < count; ++k)
        {
            const TLightAreaProxy* begin = light->m_ExtraAreas;
            const TLightAreaProxy* end = begin + light->m_NumExtraAreas;
            same = std::find_if(begin, end, [&](const TLightAreaProxy& p) { return p.Area == reached[k]; }) != end;
        }
        if (!same)
        {
            for (int32_t k = 0; k < light->m_NumExtraAreas; ++k)
                Unlink(light->m_ExtraAreas[k]);
            light->m_NumExtraAreas = 0;
            for (int32_t k = 0; k < count; ++k)
                reached[k]->AddLight(&light->m_ExtraAreas[light->m_NumExtraAreas++]);
            if (count > 0 && !areasOnly)
            {
                LogPrintf("ShadowLight <%f,%f,%f> intersects %d visareas...", double(light->m_Position.x),
                          double(light->m_Position.y), double(light->m_Position.z), count);
                ++light->m_ShadowLogs;
            }
        }
    }
    if (areasOnly)
        return;

    // The brushes the light reaches.
    QTreeData* objects[MAX_LIGHT_OBJECTS];
    const int32_t numObjects = CollectLightObjects(light, LIGHT_OBJECTS_BRUSHES, objects, MAX_LIGHT_OBJECTS);
    light->m_Casters.clear();
    light->m_Casters.reserve(size_t(numObjects));

    // The frusta of the enabled cube faces.
    Matrix4 projection;
    TWorldUtility::PerspectiveFov(projection, 3.14159265f * 0.5f, 1.0f, 1.0f, light->m_Radius);
    TWorldPlane faces[6][6];
    for (int32_t face = 0; face < 6; ++face)
    {
        if ((light->m_Flags & (TWorldLight::F_FACE0 << face)) == 0)
            continue;
        Matrix4 view, viewProjection;
        TWorldUtility::CubeFaceView(view, face, light->m_Position);
        view.Multiply(projection, viewProjection);
        TWorldUtility::PlanesFromMatrix(viewProjection, faces[face]);
    }

    // Each brush with the faces its box falls into.
    for (int32_t i = 0; i < numObjects; ++i)
    {
        auto* brush = static_cast<TWorldModel*>(objects[i]->m_Owner);
        if (brush == nullptr || (brush->m_TMFlags & TMF_NODRAW) != 0 || (brush->m_TMFlags & kNoLightShadow) != 0 ||
            brush->GetParent() != nullptr || brush->m_Color == kHiddenTint)
            continue;
        if ((light->m_Flags & TWorldLight::F_OWN_AREA_ONLY) != 0 && brush->m_VisArea != proxy.Area)
            continue;
        uint32_t mask = 0;
        if ((brush->m_TMFlags & kCastsLightShadow) != 0)
            for (int32_t face = 0; face < 6; ++face)
                if ((light->m_Flags & (TWorldLight::F_FACE0 << face)) != 0 &&
                    TWorldUtility::IsBoxInPlanes(faces[face], brush->m_WorldBox))
                    mask |= 1u << face;
        light->m_Casters.push_back({brush, mask});
    }
}

} // namespace Vesk
