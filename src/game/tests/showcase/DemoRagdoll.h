// The demo's falling figure: a second demo figure standing in the first room that, a third of a second into
// the run, collapses as a human ragdoll from its walk (its bodies take the motion of the walk's
// first frames), falls into the hall's pool, floats, and comes to rest. Its skinned mesh follows the bodies,
// blended in from the walk over half a second. The log says when it falls, when it meets the water and
// when it rests.
//
// A fallen figure is kept in a saved world state as a record of its own (Save): its model, its node's
// transform, the time since its fall and the ragdoll's saved state. Restore brings it back into a world
// lying as it lay, moving on as it moved.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace Vesk
{
class ISave;
class TerrainWorld;
class VmfNode;
class NodeHumanRagdollCtrl;
class Skeleton;
struct Init_HumanRagdoll;
} // namespace Vesk

namespace Vesk::kavrel
{

inline constexpr float kDemoRagdollStart = 0.3f;
// The tag of the figure's record among a saved world state's chunks ('DRFG').
inline constexpr uint32_t kDemoRagdollChunk = 0x44524647u;
inline constexpr uint32_t kDemoRagdollRecordVersion = 1;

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

    // A figure kept by Save, back in the world (the record is the chunk's body). The whole record is
    // read and checked before the world is touched: a short, damaged or foreign record is refused with
    // a warning and null is returned, leaving nothing behind in the world.
    static std::unique_ptr<DemoRagdoll> Restore(TerrainWorld* world, const std::vector<uint8_t>& record);

    // The run's time: the fall starts at kDemoRagdollStart; afterwards the skeleton follows.
    void Frame(float time);
    const NodeHumanRagdollCtrl* Ragdoll() const { return m_Ragdoll.get(); }
    const VmfNode* Figure() const { return m_Figure.get(); }
    bool Restored() const { return m_Restored; }
    bool MetWater() const { return m_MetWater; }
    bool Rested() const { return m_Rested; }

    // Writes the figure's record (the body of a kDemoRagdollChunk chunk); false, writing nothing,
    // before the figure has fallen, or when a write fails. Call it while the world's physics pass rests.
    bool Save(ISave& save) const;

private:
    DemoRagdoll() = default;

    TerrainWorld* m_World = nullptr;
    std::unique_ptr<VmfNode> m_Figure;
    std::unique_ptr<Init_HumanRagdoll> m_Info;
    std::unique_ptr<NodeHumanRagdollCtrl> m_Ragdoll;
    float m_Fell = -1.0f;
    float m_LastTime = 0.0f;
    // A restored figure: how long it had been down when it was saved (its fall time is set from the
    // first frame's time).
    float m_SinceFallAtRestore = -1.0f;
    uint32_t m_Frames = 0;
    bool m_Restored = false;
    bool m_MetWater = false;
    bool m_Rested = false;
};

} // namespace Vesk::kavrel
