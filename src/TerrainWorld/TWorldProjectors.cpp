// Projected lights: found by name in the world's projector list and taken out of the world.
#include <strings.h>

#include "Core/Log.h"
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

// Deleting a projector is an ordinary request: it leaves the tree and the projector list, and one
// the world made is deleted; those of the world file stay with the world's array. (Projectors are
// not yet listed in rooms: their placement comes with the projected lights' set-up.)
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
    {
        TWorldListChange guard(*this);
        if (projector->m_QTreeData.m_Tree != nullptr)
            projector->m_QTreeData.m_Tree->RemoveData(&projector->m_QTreeData, true);
        if (projector->m_Next != nullptr || projector->m_Prev != nullptr || m_ProjectorList.m_Head == projector)
            m_ProjectorList.Remove(projector);
    }
    m_ProjectorHandles.Remove(projector);
    if ((projector->m_Flags & ProjectorLight::F_MADE_BY_WORLD) != 0)
        delete projector;
}

} // namespace Vesk
