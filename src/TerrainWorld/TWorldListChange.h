// Helpers of the things the game adds to the world while the level runs (effects, flares): the
// room at a point and the locks held while a room list or a tree entry changes.
#pragma once

#include "Core/CriticalSection.h"
#include "TerrainWorld/TerrainWorld.h"

namespace Vesk
{

// Held while a room list or a tree entry changes: the trace lock, then the cull lock, so the cull
// thread and traces never walk a list being changed.
class TWorldListChange
{
public:
    explicit TWorldListChange(TerrainWorld& world) : m_Trace(world.m_TraceLock), m_Cull(world.m_CullLock) {}

private:
    CriticalSectionGuard m_Trace;
    CriticalSectionGuard m_Cull;
};

// The first room that contains the point; null outdoors or without a tree.
inline VisibleArea* TWorldRoomAt(TerrainWorld& world, const Vector3& point)
{
    return world.GetQuadTree() != nullptr ? world.GetRoom(world.GetPointArea(point)) : nullptr;
}

} // namespace Vesk
