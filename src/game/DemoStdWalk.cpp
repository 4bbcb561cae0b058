/*
 * Moves a model back and forth along z through a physics controller and logs when the area holding
 * it changes. Construction ends with both figure and controller set or both null, so Frame need
 * only check the controller before it uses the figure and the world. The world is borrowed and
 * must outlive this object, since the destructor still calls it.
 */
#include "game/DemoStdWalk.h"

#include "Core/Log.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "TerrainWorld/TerrainWorld.h"
#include "TerrainWorld/VisibleArea.h"
#include "World/NodePhysicsController.h"
#include "World/VmfNode.h"

namespace Vesk::kavrel
{

namespace
{

constexpr float kSpeed = 4.0f;      // units a second
constexpr float kTurnNear = -6.0f;  // the walk turns back at these depths
constexpr float kTurnFar = 6.0f;
constexpr float kStartHeight = 1.0f; // the box's centre above the rooms' floors

int32_t RoomIndex(const TerrainWorld& w, const VisibleArea* a)
{
    // Pointer difference gives the array index, so the area must be an element of this world's
    // m_VisAreas: &m_VisAreas[2] gives 2, and null gives -1.
    return a != nullptr ? int32_t(a - w.m_VisAreas) : -1;
}

} // namespace

DemoStdWalk::DemoStdWalk(TerrainWorld* world) : m_World(world)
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
        // Dropping the figure keeps the destructor from detaching and removing a node that was
        // never added to the world.
        m_Figure.reset();
        return;
    }
    m_Figure->m_Position = Vector3(0.0f, kStartHeight, -5.0f);
    m_Figure->UpdateLocalTransform();
    m_Figure->UpdateBox(nullptr);
    world->AddNode(m_Figure.get(), 0);
    const Vector3 centre(0.0f, 0.0f, 0.0f);
    m_Controller->SetSize({0.4f, 0.9f, 0.4f}, 0.4f, &centre, true);
    m_Controller->m_Flags &= ~NodePhysicsFlags::Collide;
    m_Figure->SetController(0, m_Controller, false);
    world->ExecuteNodeCommands();
    m_Room = world->GetNodeData(m_Figure.get()) != nullptr ? world->GetNodeData(m_Figure.get())->Area : nullptr;
    LogPrintf("Walk: the figure starts in room %d with a std controller", RoomIndex(*world, m_Room));
}

DemoStdWalk::~DemoStdWalk()
{
    if (m_Figure != nullptr && m_World != nullptr)
    {
        // The controller is detached and the node removed before the controller is released; the
        // figure itself is freed only after this body, when the world no longer lists it.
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
        LogPrintf("Walk: %d room change(s)", m_RoomChanges);
}

void DemoStdWalk::Frame(float dt)
{
    if (m_Controller == nullptr || dt <= 0.0f)
        return;
    const float z = m_Figure->m_Position.z;
    // Between the limits the direction is kept: a figure at 6.1 turns to -1 and holds it until it
    // is below -6.
    if (z > kTurnFar)
        m_Direction = -1.0f;
    else if (z < kTurnNear)
        m_Direction = 1.0f;
    // The motion is a distance for this frame, not a speed: dt 0.02 gives 4 * 0.02 = 0.08 units.
    m_Controller->m_Motion = Vector3(0.0f, 0.0f, m_Direction * kSpeed * dt);
    m_World->PrepareStdPhysics(dt, false);
    m_World->UpdateStdPhysics(dt, false);
    m_World->ApplyStdPhysics(dt, false);
    m_Figure->UpdateBox(nullptr);
    const TerrainWorld::NodeData* record = m_World->GetNodeData(m_Figure.get());
    const VisibleArea* room = record != nullptr ? record->Area : nullptr;
    // No record counts as room -1, so going out of the rooms is a change too.
    if (room != m_Room)
    {
        LogPrintf("Walk: the figure goes from room %d into room %d at z = %.2f", RoomIndex(*m_World, m_Room),
                  RoomIndex(*m_World, room), double(m_Figure->m_Position.z));
        m_Room = room;
        ++m_RoomChanges;
    }
}

} // namespace Vesk::kavrel
