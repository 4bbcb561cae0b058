// The figure of the demo level walking with a std controller: from the hall through the door
// into the store and back on the rooms' floors, moved by the terrain world's standard movement
// with world collision, each room it enters logged. The door's portal opens and closes on its own
// beat while the figure walks.
#pragma once

#include <cstdint>
#include <memory>

#include "World/IWorld.h"

namespace Vesk
{
class TerrainWorld;
class NodePhysicsController;
class VmfNode;
class VisibleArea;
} // namespace Vesk

namespace Vesk::kavrel
{

inline constexpr const char* kStdWalkModel = "models\\figure.vmf";
// The demo world's door between the hall and the store.
inline constexpr uint32_t kDemoDoorPortalId = 0x401;

class DemoStdWalk
{
public:
    // Nothing walks without a loaded world. levelSteps: a level runs the world's passes each
    // frame (the walk only steers the figure then); else the walk runs them itself.
    explicit DemoStdWalk(TerrainWorld* world, bool levelSteps = false);
    ~DemoStdWalk();
    DemoStdWalk(const DemoStdWalk&) = delete;
    DemoStdWalk& operator=(const DemoStdWalk&) = delete;

    // One frame of the walk, of the world's standard movement and of the door's beat.
    void Frame(float dt);
    // Takes the figure out of the world and ends the walk (before the world goes).
    void Release();

    bool Walking() const { return m_Controller != nullptr; }
    // The rooms entered since the walk began, and the door's swings.
    int32_t RoomChanges() const { return m_RoomChanges; }
    int32_t DoorSwings() const { return m_DoorSwings; }
    // Where the figure stands (its feet).
    float Height() const;
    bool OnGround() const;

private:
    TerrainWorld* m_World = nullptr;
    bool m_LevelSteps = false;
    std::unique_ptr<VmfNode> m_Figure;
    NodePhysicsController* m_Controller = nullptr;
    const VisibleArea* m_Room = nullptr;
    float m_Direction = 1.0f;
    float m_Time = 0.0f;
    int32_t m_RoomChanges = 0;
    WorldHandle m_Door = 0;
    float m_DoorTime = 0.0f;
    int32_t m_DoorSwings = 0;
};

} // namespace Vesk::kavrel
