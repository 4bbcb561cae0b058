// The demo's posed figure: a third demo figure standing in the first room that, a fifth of a second
// into the run, gives its skeleton to a virtual ragdoll. The ragdoll turns the figure from where it
// stood into its walk's last frame over a short blend, tells the demo when it has arrived ('VRGN'),
// and a little later the figure blends back into its live walk. The log says each step.
#pragma once

#include <cstdint>
#include <memory>

namespace Vesk
{
class TerrainWorld;
class VmfNode;
class NodeVirtualRagdollController;
struct Init_HumanRagdoll;
} // namespace Vesk

namespace Vesk::kavrel
{

inline constexpr float kDemoVirtualRagdollStart = 0.2f;
inline constexpr float kDemoVirtualRagdollBack = 0.65f; // the blend back into the walk begins
inline constexpr float kDemoVirtualRagdollBackTime = 0.2f;

class DemoVirtualRagdoll
{
public:
    // world may be null: nothing is done then. Destroy it while the world still lives.
    explicit DemoVirtualRagdoll(TerrainWorld* world);
    ~DemoVirtualRagdoll();
    DemoVirtualRagdoll(const DemoVirtualRagdoll&) = delete;
    DemoVirtualRagdoll& operator=(const DemoVirtualRagdoll&) = delete;

    void Frame(float time);
    const NodeVirtualRagdollController* Ragdoll() const { return m_Ragdoll.get(); }
    int32_t GetNotices() const;

private:
    class Listener;
    TerrainWorld* m_World = nullptr;
    std::unique_ptr<VmfNode> m_Figure;
    std::unique_ptr<Init_HumanRagdoll> m_Info;
    std::unique_ptr<NodeVirtualRagdollController> m_Ragdoll;
    std::unique_ptr<Listener> m_Listener;
    float m_Started = -1.0f;
    float m_LastTime = 0.0f;
    uint32_t m_WorldFrame = 0; // the world's frame counter at the last call
    bool m_Back = false;
};

} // namespace Vesk::kavrel
