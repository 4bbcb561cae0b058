// The demo's world: made by the default world creator, the figure placed by a script through the
// "node" table, a prop in its right hand (a tag node), a wall and blocks behind it, each model in
// its first skin. Each frame, inside the demo frame's drawing, the world runs its node updates,
// culls what the camera sees and draws the visible model nodes through the main render manager,
// logging the nodes culled and hidden behind the wall.
#pragma once

#include <cstdint>
#include <memory>

#include "Visibility/Camera.h"
#include "World/VmfNode.h"

namespace Vesk
{
class IWorld;
}

namespace Vesk::kavrel
{

class DemoWorld
{
public:
    // Needs the render server (the models' buffers) and the script host when there is one.
    DemoWorld();
    ~DemoWorld();
    DemoWorld(const DemoWorld&) = delete;
    DemoWorld& operator=(const DemoWorld&) = delete;

    bool Ready() const { return m_World != nullptr; }
    // Updates and draws the world: called between the frame's start and its presentation.
    void Frame(float dt);
    uint32_t Frames() const { return m_Frames; }
    IWorld* World() const { return m_World; }
    const VmfNode& Figure() const { return m_Figure; }
    VmfNode& Figure() { return m_Figure; }
    Camera* GetCamera() { return &m_Camera; }

private:
    void AddModel(VmfNode& node, const char* model, const Vector3& position);

    IWorld* m_World = nullptr;
    Camera m_Camera;
    VmfNode m_Figure, m_Prop, m_Wall;
    VmfNode m_Blocks[3];
    float m_Time = 0.0f;
    uint32_t m_Frames = 0;
};

} // namespace Vesk::kavrel
