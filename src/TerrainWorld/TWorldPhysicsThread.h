// The world's physics thread: a worker that forwards its five callbacks to the world's slots 135
// to 139 (start, stop, the pass, the hand-off and the busy hand-off).
#pragma once

#include "Core/BaseThread.h"
#include "TerrainWorld/TerrainWorld.h"

namespace Vesk
{

class ConVar;
// The cloths' sub-step rate and their switch.
extern ConVar ph_cloth_fps;
extern ConVar ph_simulate_clothes;

// The order of a controller's candidates: the larger data channel first; on channel 0 the
// smaller category first; otherwise the lower box centre first.
bool CompareCollisionCandidates(const QTreeData* a, const QTreeData* b);

class TerrainWorld::PhysicsThread final : public IThreadCallback
{
public:
    explicit PhysicsThread(TerrainWorld* world) : m_World(world) {}
    void OnStart() override { m_World->OnPhysicsThreadStart(); }
    void OnStop() override { m_World->OnPhysicsThreadStop(); }
    void Process() override { m_World->ProcessPhysics(); }
    void OnSync() override { m_World->SyncPhysics(); }
    void OnSyncBusy() override { m_World->SyncPhysicsBusy(); }

    BaseThread<PhysicsThread> m_Thread;

private:
    TerrainWorld* m_World;
};

} // namespace Vesk
