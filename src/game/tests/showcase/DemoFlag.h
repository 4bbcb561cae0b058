// The flag on the demo world's pole: a spring cloth of the flag's file (through the cloth cache),
// started from its prepared pose and held along its pole edge, stepped once a frame after the
// world's physics hand-off in the physics manager's wind; a bone cloth transformer binds it to the
// pole model's skeleton, so that the pole's skinned mesh, drawn by the world, waves with it. After
// kDemoFlagFrames frames the log says how it waves.
#pragma once

#include <cstdint>
#include <memory>

#include "Math/Vector4.h"
#include "game/DemoScale.h"

namespace Vesk
{
class TerrainWorld;
class TWorldModel;
class NodeSpringClothController;
class BoneClothTransformer;
} // namespace Vesk

namespace Vesk::kavrel
{

// The flag's material catches the wind this much (its wind factor, coefficient 11): the manager's
// wind waves are at most 1 long, and the flag is to wave in them against the cloth's gravity. The
// wind pushes each particle by its share of the cloth's area, which grows with the square of the
// demo's size while gravity grows with the size alone: the factor falls with the size.
inline constexpr float kDemoFlagWindFactor = 40.0f / kDemoScale;
// The longest step the flag takes in one frame.
inline constexpr float kDemoFlagMaxStep = 1.0f / 25.0f;

struct DemoFlagResult
{
    int32_t frames = 0;
    uint32_t springs = 0;
    int32_t bones = 0;                    // the pole's bones that follow the flag
    float wind = 0.0f;                    // the largest wind strength the manager gave
    float energy = 0.0f;                  // the flag's kinetic energy after its last step
    float swing = 0.0f;                   // the free corner's largest swing out of the flag's plane
    Vector3 corner{0.0f, 0.0f, 0.0f};     // the free corner, in the pole's frame
    Vector3 cornerBone{0.0f, 0.0f, 0.0f}; // the pole's corner bone, posed, in the pole's frame
    bool fixedBoneHeld = false;           // "Cloth_FixedBone" kept its place
};

class DemoFlag
{
public:
    // Nothing is done without a world, without the pole, or when the pole's model has no skeleton
    // (a warning says which).
    explicit DemoFlag(TerrainWorld* world);
    ~DemoFlag();
    DemoFlag(const DemoFlag&) = delete;
    DemoFlag& operator=(const DemoFlag&) = delete;

    bool Ready() const { return m_Flag != nullptr; }
    // Once a frame, after the world's hand-off: the manager's wind, one step of at most
    // kDemoFlagMaxStep, the pole's bones posed.
    void Frame(float dt);
    const DemoFlagResult& Result() const { return m_Result; }
    TWorldModel* Pole() const { return m_Pole; }
    const NodeSpringClothController* Cloth() const { return m_Flag.get(); }

private:
    void Report();

    TerrainWorld* m_World = nullptr;
    TWorldModel* m_Pole = nullptr;
    std::unique_ptr<NodeSpringClothController> m_Flag;
    std::unique_ptr<BoneClothTransformer> m_Transformer;
    uint32_t m_Corner = 0;
    float m_CornerStart = 0.0f;
    DemoFlagResult m_Result;
};

} // namespace Vesk::kavrel
