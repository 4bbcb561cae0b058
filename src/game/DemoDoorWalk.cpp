#include "game/DemoDoorWalk.h"

#include <cmath>

#include "Core/Log.h"
#include "TerrainWorld/TerrainWorld.h"
#include "TerrainWorld/VisibleArea.h"
#include "World/VmfNode.h"

namespace Vesk::kavrel
{

namespace
{
constexpr float kDoorBeat = 0.5f; // seconds between the door's swings
constexpr float kPace = 2.0f;     // the walk's angular pace: hall to store in about 1.6 s

// The figure's place at a time: from z = -3 in the hall to z = 3 in the store and back.
Vector3 WalkPoint(float t)
{
    return Vector3(0.0f, 0.0f, -3.0f + 6.0f * (0.5f - 0.5f * std::cos(t * kPace)));
}

// The demo world's rooms by index.
const char* RoomName(int32_t index)
{
    static const char* const kNames[] = {"hall", "store"};
    return index >= 0 && index < 2 ? kNames[index] : "room";
}
} // namespace

DemoDoorWalk::DemoDoorWalk(TerrainWorld* world) : m_World(world)
{
    if (m_World == nullptr)
        return;
    m_Figure = std::make_unique<VmfNode>();
    const Box3 box{{-0.4f, 0.0f, -0.4f}, {0.4f, 1.8f, 0.4f}};
    m_Figure->SetLocalBox(&box);
    m_Figure->m_Position = WalkPoint(0.0f);
    m_Figure->UpdateLocalTransform();
    m_Figure->m_INodeFlags |= INode::TRANSFORM_CHANGED;
    m_Figure->TransformChanged(3);
    m_World->AddNode(m_Figure.get(), 0);
    m_Door = m_World->FindPortalByID(kDemoDoorPortalId);
    if (m_Door == 0)
        LogWarning("WARNING: The demo world has no door <0x%X>", kDemoDoorPortalId);
    else
        m_DoorOpen = m_World->IsPortalOpen(m_Door);
}

DemoDoorWalk::~DemoDoorWalk()
{
    if (m_World != nullptr && m_Figure != nullptr && m_Figure->GetWorld() != nullptr)
        m_World->RemoveNode(m_Figure.get());
    if (m_RoomsEntered > 0 || m_DoorSwings > 0)
        LogPrintf("Door walk: %d room(s) entered, the door swung %d time(s)", m_RoomsEntered, m_DoorSwings);
}

void DemoDoorWalk::Frame(float dt)
{
    if (m_Figure == nullptr)
        return;
    m_Time += dt;
    m_Figure->m_Position = WalkPoint(m_Time);
    m_Figure->UpdateLocalTransform();
    m_Figure->m_INodeFlags |= INode::TRANSFORM_CHANGED;
    m_Figure->NotifyUpdate(1);
    // As a level does: the physics hand-off early, the moved nodes after the objects moved.
    m_World->Update(m_Time, dt, 1);
    m_World->Update(m_Time, dt, 6);

    const VisibleArea* area = m_World->GetRoom(m_World->GetNodeArea(m_Figure.get()));
    const int32_t room = area != nullptr ? area->m_Index : -1;
    if (room != m_Room)
    {
        if (room >= 0)
            LogPrintf("Figure: enters the %s (room %d) at z = %.2f", RoomName(room), room, m_Figure->m_Position.z);
        else
            LogPrintf("Figure: outdoors at z = %.2f", m_Figure->m_Position.z);
        m_Room = room;
        ++m_RoomsEntered;
    }

    m_DoorTime += dt;
    if (m_Door != 0 && m_DoorTime >= kDoorBeat)
    {
        m_DoorTime -= kDoorBeat;
        m_DoorOpen = !m_DoorOpen;
        m_World->SetPortalOpen(m_Door, m_DoorOpen);
        ++m_DoorSwings;
        LogPrintf("Door <0x%X>: %s", kDemoDoorPortalId, m_World->IsPortalOpen(m_Door) ? "opened" : "closed");
    }
}

} // namespace Vesk::kavrel
