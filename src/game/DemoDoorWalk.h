// The figure's walk through the demo level's door: a node of the figure registered with the
// terrain world walks from the hall through the door into the store and back, the world's update
// re-placing it every frame, and each room it enters is logged. The door's portal opens and
// closes on its own beat.
#pragma once

#include <cstdint>
#include <memory>

#include "World/IWorld.h"

namespace Vesk
{
class TerrainWorld;
class VmfNode;
} // namespace Vesk

namespace Vesk::kavrel
{

// The demo world's door between the hall and the store.
inline constexpr uint32_t kDemoDoorPortalId = 0x401;

class DemoDoorWalk
{
public:
    // Nothing walks without a loaded world.
    explicit DemoDoorWalk(TerrainWorld* world);
    ~DemoDoorWalk();
    DemoDoorWalk(const DemoDoorWalk&) = delete;
    DemoDoorWalk& operator=(const DemoDoorWalk&) = delete;

    // One frame: the figure's step, the world's two updates, the door's beat.
    void Frame(float dt);

    bool Walking() const { return m_Figure != nullptr; }
    int32_t RoomsEntered() const { return m_RoomsEntered; }
    int32_t DoorSwings() const { return m_DoorSwings; }
    // The room the figure is in (its index in the world), -1 outdoors.
    int32_t Room() const { return m_Room; }

private:
    TerrainWorld* m_World = nullptr;
    std::unique_ptr<VmfNode> m_Figure;
    WorldHandle m_Door = 0;
    bool m_DoorOpen = true;
    float m_Time = 0.0f;
    float m_DoorTime = 0.0f;
    int32_t m_Room = -2;
    int32_t m_RoomsEntered = 0;
    int32_t m_DoorSwings = 0;
};

} // namespace Vesk::kavrel
