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

// The world renderer draws the world: not yet, nothing is drawn.
void TerrainWorld::Render(float time, float frameTime, Camera* camera, uint32_t reserved)
{
    (void)time;
    (void)frameTime;
    (void)camera;
    (void)reserved;
}

// The cull option and the reserved query: TWorldParameters.cpp.

// ---- Lights: their queries and switch are in TWorldParameters.cpp; the light changes of the
// per-frame update and the light level come with the world's later parts ----------------------

void TerrainWorld::UpdateLight(WorldHandle light, const WorldLightParams* params)
{
    (void)light;
    (void)params;
}

WorldLightInfo* TerrainWorld::FindLightByKey(uint32_t id)
{
    (void)id;
    return nullptr;
}

float TerrainWorld::GetLightingAt(const Vector3& point, uint32_t threadSlot)
{
    (void)point;
    (void)threadSlot;
    return 0.0f;
}

// ---- Projectors: finding and deleting them is in TWorldProjectors.cpp; making them by name and
// their parameters come with the projected lights' set-up: not yet ---------------------------

WorldHandle TerrainWorld::CreateProjector(const char* name)
{
    (void)name;
    return VESK_INVALID;
}

void TerrainWorld::SetProjectorParams(WorldHandle projector, const WorldProjectorParams* params)
{
    (void)projector;
    (void)params;
}

void TerrainWorld::GetProjectorParams(WorldHandle projector, WorldProjectorParams* params)
{
    (void)projector;
    (void)params;
}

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

// ---- Node velocities (slots 131 to 134) ------------------------------------------------------

namespace
{
TerrainWorld::PhysicsExInfo* FindExInfo(TerrainWorld::PhysicsExInfo* table, int32_t count, const INode* node)
{
    for (int32_t i = 0; i < count; ++i)
        if (table[i].Node == node)
            return &table[i];
    return nullptr;
}

bool IsZero(const Vector3& v)
{
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}
} // namespace

void TerrainWorld::GetNodeLinearVelocity(INode* node, Vector3& out)
{
    const PhysicsExInfo* info = FindExInfo(m_PhysicsExInfo, m_NumPhysicsExInfo, node);
    out = info != nullptr ? info->Linear : Vector3(0.0f, 0.0f, 0.0f);
}

void TerrainWorld::GetNodeAngularVelocity(INode* node, Vector3& out)
{
    const PhysicsExInfo* info = FindExInfo(m_PhysicsExInfo, m_NumPhysicsExInfo, node);
    out = info != nullptr ? info->Angular : Vector3(0.0f, 0.0f, 0.0f);
}

// A node's record is taken when one of its velocities becomes non-zero and freed when both are
// zero again; a full table drops the change.
static void SetExInfo(TerrainWorld& world, INode* node, const Vector3& v, bool linear)
{
    if (node == nullptr)
        return;
    TerrainWorld::PhysicsExInfo* info = FindExInfo(world.m_PhysicsExInfo, world.m_NumPhysicsExInfo, node);
    if (info == nullptr)
    {
        if (IsZero(v) || world.m_NumPhysicsExInfo >= MAX_PHYSICSEX_INFO)
            return;
        info = &world.m_PhysicsExInfo[world.m_NumPhysicsExInfo++];
        *info = TerrainWorld::PhysicsExInfo{};
        info->Node = node;
    }
    (linear ? info->Linear : info->Angular) = v;
    if (IsZero(info->Linear) && IsZero(info->Angular))
        *info = world.m_PhysicsExInfo[--world.m_NumPhysicsExInfo];
}

void TerrainWorld::SetNodeLinearVelocity(INode* node, const Vector3& v)
{
    SetExInfo(*this, node, v, true);
}

void TerrainWorld::SetNodeAngularVelocity(INode* node, const Vector3& v)
{
    SetExInfo(*this, node, v, false);
}

} // namespace Vesk
