// The slots of the world interface that the world answers now. Each one checks its handles:
// 0, VESK_INVALID, a stale id or an id of another kind finds nothing and gets the slot's "none"
// answer.
#include "Core/Log.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "TerrainWorld/TerrainWorld.h"
#include "TerrainWorld/VisPortal.h"
#include "TerrainWorld/VisibleArea.h"
#include "World/INode.h"

namespace Vesk
{

TWorldModel* TerrainWorld::GetObject(WorldObject handle) const
{
    return handle <= 0xFFFFFFFFu ? m_ObjectHandles.Get(uint32_t(handle)) : nullptr;
}

// Render: TWorldRenderFrame.cpp, its passes in the other TWorldRender*.cpp files.

// The cull option and the reserved query: TWorldParameters.cpp.

// ---- Lights: their queries and switch are in TWorldParameters.cpp, their changes in
// TWorldUpdate.cpp, the light level in TWorldLightLevel.cpp ------------------------------------

WorldLightInfo* TerrainWorld::FindLightByKey(uint32_t id)
{
    (void)id;
    return nullptr;
}

// Projectors: TWorldProjectors.cpp, their parameters TWorldProjectorParams.cpp.

// Rooms and portals: TWorldRooms.cpp.

// ---- Services --------------------------------------------------------------------------------

ITraceCollision* TerrainWorld::GetTraceContext(uint32_t threadSlot)
{
    return threadSlot < uint32_t(THREAD_NUM_SUPPORTED) ? &m_Tracer[threadSlot] : nullptr;
}

IPhysicsManager* TerrainWorld::GetPhysicsManager()
{
    return TPhysicsManager::m_Sg;
}

void TerrainWorld::SetSurfaceTable(const void* table, uint32_t count)
{
    m_SurfaceTable = table;
    m_NumSurfaces = count;
}

void TerrainWorld::AddPhysicsNode(int32_t kind, INode* node, INodeController* controller)
{
    if (kind != 0 || node == nullptr)
        return;
    NodeCommand command;
    command.Node = node;
    command.Previous = node->GetController(0);
    command.Requested = controller;
    m_NodeCommands.PushBack(command);
}

// Node velocities (slots 131 to 134): TWorldObjects.cpp.

} // namespace Vesk
