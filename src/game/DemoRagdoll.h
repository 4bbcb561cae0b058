// The demo's falling figure: a second demo figure standing in the first room that, a third of a second into
// the run, collapses as a human ragdoll from its walk (its bodies take the motion of the walk's
// first frames), falls, and comes to rest on the floor. Its skinned mesh follows the bodies,
// blended in from the walk over half a second. The log says when it falls and when it rests.
#pragma once

#include <memory>

namespace Vesk
{
class TerrainWorld;
class VmfNode;
class NodeHumanRagdollCtrl;
class Skeleton;
struct Init_HumanRagdoll;
} // namespace Vesk

namespace Vesk::kavrel
{

inline constexpr float kDemoRagdollStart = 0.3f;

// The ragdoll record of the demo figure: the player template's ragdoll (written in the figure's
// scale) and the figure's bones for the bodies; false when the template file lacks it or the
// skeleton lacks one of the bones.
bool FillDemoRagdollRecord(Init_HumanRagdoll& info, const Skeleton& skeleton);

class DemoRagdoll
{
public:
    // world may be null: nothing is done then. Destroy it while the world still lives.
    explicit DemoRagdoll(TerrainWorld* world);
    ~DemoRagdoll();
    DemoRagdoll(const DemoRagdoll&) = delete;
    DemoRagdoll& operator=(const DemoRagdoll&) = delete;

    // The run's time: the fall starts at kDemoRagdollStart; afterwards the skeleton follows.
    void Frame(float time);
    const NodeHumanRagdollCtrl* Ragdoll() const { return m_Ragdoll.get(); }

private:
    TerrainWorld* m_World = nullptr;
    std::unique_ptr<VmfNode> m_Figure;
    std::unique_ptr<Init_HumanRagdoll> m_Info;
    std::unique_ptr<NodeHumanRagdollCtrl> m_Ragdoll;
    float m_Fell = -1.0f;
    float m_LastTime = 0.0f;
    bool m_Rested = false;
};

} // namespace Vesk::kavrel
