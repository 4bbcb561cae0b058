// Projected lights: made by name, found by name in the world's projector list, kept in the room
// that holds their position or outdoors in the quad tree, and taken out of the world.
#include <strings.h>

#include "Core/Log.h"
#include "TerrainWorld/TWorldReport.h"
#include "TerrainWorld/VisibleArea.h"
#include "Visibility/QuadTree.h"
#include "TerrainWorld/TWorldLights.h"
#include "TerrainWorld/TWorldListChange.h"
#include "TerrainWorld/TerrainWorld.h"

namespace Vesk
{

WorldHandle TerrainWorld::FindProjector(const char* name)
{
    if (name == nullptr)
        return VESK_INVALID;
    for (ListClass* l = m_ProjectorList.m_Head; l != nullptr; l = l->m_Next)
    {
        auto* projector = static_cast<ProjectorLight*>(l);
        if (strcasecmp(projector->GetName(), name) == 0)
            return m_ProjectorHandles.Add(projector);
    }
    return VESK_INVALID;
}

// Deleting a projector is an ordinary request: it leaves its room or the tree and the projector
// list, and one the world made is deleted; those of the world file stay with the world's array.
void TerrainWorld::DeleteProjector(WorldHandle handle)
{
    if (handle == 0 || handle == VESK_INVALID)
        return;
    ProjectorLight* projector = m_ProjectorHandles.Get(handle);
    if (projector == nullptr)
    {
        LogWarning("WARNING: TerrainWorld::DeleteProjector() -> no projector <0x%X>", unsigned(handle));
        return;
    }
    UnplaceProjector(*projector);
    if (projector->m_Next != nullptr || projector->m_Prev != nullptr || m_ProjectorList.m_Head == projector)
    {
        TWorldListChange guard(*this);
        m_ProjectorList.Remove(projector);
    }
    m_ProjectorHandles.Remove(projector);
    SetProjectorBlink(*projector, TWorldFloat4{});
    if ((projector->m_Flags & ProjectorLight::F_MADE_BY_WORLD) != 0)
        delete projector;
}

namespace
{
constexpr int32_t kPlacementRooms = 16;
constexpr int32_t kProjectorTreeChannel = 2;

bool IsListed(const ListStructContainer& list, const ListStruct& link)
{
    return link.NextIt != nullptr || link.PrevIt != nullptr || list.BeginIt == &link;
}
} // namespace

WorldHandle TerrainWorld::CreateProjector(const char* name)
{
    TWORLD_REPORT_UNLESS(name != nullptr, "name");
    if (name == nullptr)
        return VESK_INVALID;
    auto* projector = new ProjectorLight();
    // A projector is set up from its name by the name alone; its camera, texture and colour
    // come through the projector setter.
    projector->SetName(name);
    projector->m_Flags |= ProjectorLight::F_MADE_BY_WORLD;
    projector->m_Space = m_MemArena.GetSpace();
    projector->m_QTreeData.m_WorldAABB = &projector->m_Box;
    projector->m_QTreeData.m_VisChannel = TERRVIS_PROJECTOR_CHANNEL;
    projector->m_QTreeData.m_VisBits = TV_MASK_PROJECTOR;
    projector->m_QTreeData.m_Owner = projector;
    // The direction follows the target.
    projector->m_Camera.SetFreeAxes(false);
    projector->UpdateFrustumBox();
    {
        TWorldListChange guard(*this);
        m_ProjectorList.AddTail(projector);
    }
    PlaceProjector(*projector);
    return m_ProjectorHandles.Add(projector);
}

void TerrainWorld::UnplaceProjector(ProjectorLight& projector)
{
    UnlinkProjectorExtraRooms(projector);
    TWorldListChange guard(*this);
    if (projector.m_Room != nullptr)
    {
        ListStructContainer& list = projector.m_Room->m_Lists[VisibleArea::LIST_PROJECTORS];
        if (IsListed(list, projector.m_RoomLink))
            list.Remove(&projector.m_RoomLink);
        projector.m_RoomLink.NextIt = projector.m_RoomLink.PrevIt = nullptr;
        projector.m_Room = nullptr;
    }
    if (projector.m_QTreeData.m_Tree != nullptr)
        projector.m_QTreeData.m_Tree->RemoveData(&projector.m_QTreeData, true);
}

// A moving projector finds its extra rooms again on every placement, also when it stays in its
// room (it would otherwise stop lighting the rooms it shines into).
void TerrainWorld::PlaceProjector(ProjectorLight& projector)
{
    if ((projector.m_Flags & ProjectorLight::F_STATIC) == 0)
        UnlinkProjectorExtraRooms(projector);
    projector.m_PlacementStamp = 0;
    const Vector3& at = projector.m_Camera.GetPosition();
    if (projector.m_Room != nullptr && projector.m_Room->IsPointInside(at))
    {
        FindProjectorExtraRooms(projector);
        return;
    }
    VisibleArea* room = m_QuadTree != nullptr ? FindPointArea(at, kPlacementRooms) : nullptr;
    PlaceProjectorIn(projector, room);
    FindProjectorExtraRooms(projector);
}

void TerrainWorld::PlaceProjectorIn(ProjectorLight& projector, VisibleArea* room)
{
    TWorldListChange guard(*this);
    if (projector.m_Room != nullptr)
    {
        projector.m_Room->m_Lists[VisibleArea::LIST_PROJECTORS].Remove(&projector.m_RoomLink);
        projector.m_RoomLink.NextIt = projector.m_RoomLink.PrevIt = nullptr;
        projector.m_Room = nullptr;
    }
    if (room != nullptr)
    {
        if (projector.m_QTreeData.m_Tree != nullptr)
            projector.m_QTreeData.m_Tree->RemoveData(&projector.m_QTreeData, true);
        room->m_Lists[VisibleArea::LIST_PROJECTORS].AddTail(&projector.m_RoomLink);
        projector.m_Room = room;
    }
    else if (m_QuadTree != nullptr)
    {
        TWORLD_REPORT_UNLESS(projector.m_QTreeData.m_VisChannel == TERRVIS_PROJECTOR_CHANNEL,
                             "projector.m_QTreeData.Channel==TERRVIS_PROJECTOR_CHANNEL");
        TWORLD_REPORT_UNLESS(projector.m_QTreeData.m_VisBits == TV_MASK_PROJECTOR,
                             "projector.m_QTreeData.Mask ==TV_MASK_PROJECTOR");
        if (projector.m_QTreeData.m_Tree != nullptr)
            projector.m_QTreeData.m_Tree->UpdateData(&projector.m_QTreeData, true);
        else if (!m_QuadTree->AddData(&projector.m_QTreeData, kProjectorTreeChannel, true))
            LogPrintf("WARNING: Failed to place projector <%s> in tree", projector.GetName());
    }
}

void TerrainWorld::PlaceProjectors()
{
    for (ListClass* l = m_ProjectorList.m_Head; l != nullptr; l = l->m_Next)
        PlaceProjector(*static_cast<ProjectorLight*>(l));
}

} // namespace Vesk
