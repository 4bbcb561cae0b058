#include "game/tests/showcase/DemoStdWalk.h"

#include "Core/Log.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "TerrainWorld/TerrainWorld.h"
#include "TerrainWorld/VisibleArea.h"
#include "World/NodePhysicsController.h"
#include "World/VmfNode.h"
#include "game/DemoScale.h"

#include <algorithm>

namespace Vesk::kavrel
{

namespace
{

constexpr float kSpeed = 4.0f * kDemoScale;      // units a second
constexpr float kTurnNear = -6.0f * kDemoScale;  // the walk turns back at these depths
constexpr float kTurnFar = 6.0f * kDemoScale;
constexpr float kFloorTop = 0.5f * kDemoScale;   // the top of the rooms' floor slabs
constexpr float kHalfHeight = 0.9f * kDemoScale; // the figure's ellipsoid: 0.4 wide, 1.8 tall
constexpr float kDrop = 0.3f * kDemoScale;       // the figure starts a little above the floor and lands
constexpr float kDoorBeat = 0.5f;                // seconds between the door's swings
// The figure's way in one frame is at most a sixteenth of a second's: a slow frame (a level's
// frames are as long as they take, up to 0.4 s) would carry it past the floor's edge.
constexpr float kLongestStep = 1.0f / 16.0f;

int32_t RoomIndex(const TerrainWorld& w, const VisibleArea* a)
{
    return a != nullptr ? int32_t(a - w.m_VisAreas) : -1;
}

} // namespace

DemoStdWalk::DemoStdWalk(TerrainWorld* world, bool levelSteps) : m_World(world), m_LevelSteps(levelSteps)
{
    if (world == nullptr || world->GetNumVisAreas() == 0 || TPhysicsManager::m_Sg == nullptr)
        return;
    m_Figure = std::make_unique<VmfNode>();
    if (!m_Figure->LoadModel(kStdWalkModel, 0))
    {
        LogWarning("WARNING: The walking figure's model <%s> is not loaded", kStdWalkModel);
        m_Figure.reset();
        return;
    }
    m_Controller = TPhysicsManager::m_Sg->CreateStdController(true);
    if (m_Controller == nullptr)
    {
        m_Figure.reset();
        return;
    }
    // The node stands at the figure's feet; its ellipsoid's centre is half its height above.
    m_Figure->m_Position = Vector3(0.0f, kFloorTop + kDrop, -5.0f * kDemoScale);
    m_Figure->UpdateLocalTransform();
    m_Figure->UpdateBox(nullptr);
    world->AddNode(m_Figure.get(), 0);
    const Vector3 centre(0.0f, kHalfHeight, 0.0f);
    m_Controller->SetSize({0.4f * kDemoScale, kHalfHeight, 0.4f * kDemoScale}, 0.4f * kDemoScale, &centre,
                          true);
    m_Figure->SetController(0, m_Controller, false);
    world->ExecuteNodeCommands();
    m_Room = world->GetNodeData(m_Figure.get()) != nullptr ? world->GetNodeData(m_Figure.get())->Area : nullptr;
    LogPrintf("Walk: the figure starts in room %d with a std controller", RoomIndex(*world, m_Room));
    m_Time = world->GetWorldTime();
    m_Door = world->FindPortalByID(kDemoDoorPortalId);
    if (m_Door == 0)
        LogWarning("WARNING: The demo world has no door <0x%X>", kDemoDoorPortalId);
}

DemoStdWalk::~DemoStdWalk()
{
    Release();
}

void DemoStdWalk::Release()
{
    if (m_Figure != nullptr && m_World != nullptr)
    {
        m_Figure->SetController(0, nullptr, false);
        m_World->ExecuteNodeCommands();
        m_World->RemoveNode(m_Figure.get());
    }
    if (m_Controller != nullptr && TPhysicsManager::m_Sg != nullptr)
    {
        TPhysicsManager::m_Sg->QueueReleaseStdController(m_Controller);
        TPhysicsManager::m_Sg->FlushReleases();
    }
    if (m_Figure != nullptr)
        LogPrintf("Walk: %d room change(s), the door swung %d time(s)", m_RoomChanges, m_DoorSwings);
    m_Controller = nullptr;
    m_Figure.reset();
    m_World = nullptr;
}

float DemoStdWalk::Height() const
{
    return m_Figure != nullptr ? m_Figure->m_Position.y : 0.0f;
}

bool DemoStdWalk::OnGround() const
{
    return m_Controller != nullptr && (m_Controller->m_Flags & NodePhysicsFlags::StandingGround) != 0;
}

void DemoStdWalk::Frame(float dt)
{
    if (m_Controller == nullptr || dt <= 0.0f)
        return;
    const float z = m_Figure->m_Position.z;
    if (z > kTurnFar)
        m_Direction = -1.0f;
    else if (z < kTurnNear)
        m_Direction = 1.0f;
    m_Controller->m_Motion = Vector3(0.0f, 0.0f, m_Direction * kSpeed * std::min(dt, kLongestStep));
    // As a level does: the physics hand-off early (the standard movement runs in it), the moved
    // nodes after the objects moved. A world without its physics thread moves its std nodes here.
    // Under a level the level's update runs both passes after this scene, on its clock.
    m_Time += dt;
    if (!m_LevelSteps)
        m_World->Update(m_Time, dt, 1);
    if (!m_World->HasPhysicsThread())
    {
        m_World->PrepareStdPhysics(dt, false);
        m_World->UpdateStdPhysics(dt, false);
        m_World->ApplyStdPhysics(dt, false);
    }
    if (!m_LevelSteps)
        m_World->Update(m_Time, dt, 6);
    m_Figure->UpdateBox(nullptr);
    const TerrainWorld::NodeData* record = m_World->GetNodeData(m_Figure.get());
    const VisibleArea* room = record != nullptr ? record->Area : nullptr;
    if (room != m_Room)
    {
        LogPrintf("Walk: the figure goes from room %d into room %d at z = %.2f", RoomIndex(*m_World, m_Room),
                  RoomIndex(*m_World, room), double(m_Figure->m_Position.z));
        m_Room = room;
        ++m_RoomChanges;
    }

    m_DoorTime += dt;
    if (m_Door != 0 && m_DoorTime >= kDoorBeat)
    {
        m_DoorTime -= kDoorBeat;
        m_World->SetPortalOpen(m_Door, !m_World->IsPortalOpen(m_Door));
        ++m_DoorSwings;
        LogPrintf("Door <0x%X>: %s", kDemoDoorPortalId, m_World->IsPortalOpen(m_Door) ? "opened" : "closed");
    }
}

} // namespace Vesk::kavrel
