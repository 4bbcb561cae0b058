// The figure of the demo level walking with a std controller: from the hall through the door
// into the store and back, moved by the terrain world's standard movement, each room it enters
// logged. The demo level has no floor yet, so the figure moves as asked without world collision.
#pragma once

#include <cstdint>
#include <memory>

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

class DemoStdWalk
{
public:
    explicit DemoStdWalk(TerrainWorld* world);
    ~DemoStdWalk();
    DemoStdWalk(const DemoStdWalk&) = delete;
    DemoStdWalk& operator=(const DemoStdWalk&) = delete;

    // One frame of the walk and of the world's standard movement.
    void Frame(float dt);

    bool Walking() const { return m_Controller != nullptr; }
    // The rooms entered since the walk began.
    int32_t RoomChanges() const { return m_RoomChanges; }

private:
    TerrainWorld* m_World = nullptr;
    std::unique_ptr<VmfNode> m_Figure;
    NodePhysicsController* m_Controller = nullptr;
    const VisibleArea* m_Room = nullptr;
    float m_Direction = 1.0f;
    int32_t m_RoomChanges = 0;
};

} // namespace Vesk::kavrel
