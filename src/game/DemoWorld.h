// The demo's world: made by the default world creator, the figure placed by a script through the
// "node" table, a prop in its right hand (a tag node), a wall and crates behind it. Each frame the
// world runs its node updates and culls what the camera sees, logging the nodes culled and
// hidden behind the wall.
#pragma once

#include <cstdint>
#include <memory>

#include "Core/RootServer.h"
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
    void Frame(float dt);
    uint32_t Frames() const { return m_Frames; }
    IWorld* World() const { return m_World; }
    const VmfNode& Figure() const { return m_Figure; }

private:
    void AddModel(VmfNode& node, const char* model, const Vector3& position);

    IWorld* m_World = nullptr;
    Camera m_Camera;
    VmfNode m_Figure, m_Prop, m_Wall;
    VmfNode m_Crates[3];
    float m_Time = 0.0f;
    uint32_t m_Frames = 0;
};

// Runs the world after the inner process each frame.
class DemoWorldProcess final : public ServerProcess
{
public:
    DemoWorldProcess(ServerProcess& inner, DemoWorld& world) : m_Inner(inner), m_World(world) {}
    void Process(float dt) override
    {
        m_Inner.Process(dt);
        m_World.Frame(dt);
    }
    void OnFatalExit() override { m_Inner.OnFatalExit(); }
    void OnActivate() override { m_Inner.OnActivate(); }
    void OnDeactivate() override { m_Inner.OnDeactivate(); }

private:
    ServerProcess& m_Inner;
    DemoWorld& m_World;
};

} // namespace Vesk::kavrel
