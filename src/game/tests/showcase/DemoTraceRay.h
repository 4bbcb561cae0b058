// Each second of the demo a ray from the camera into the demo level's terrain world, and a log
// line of what it hits: a world model (by its save id), a scene node, the ground, or nothing.
#pragma once

#include <cstdint>
#include "game/DemoScale.h"

namespace Vesk
{
class Camera;
class TerrainWorld;
} // namespace Vesk

namespace Vesk::kavrel
{

class DemoTraceRay
{
public:
    static constexpr float kInterval = 1.0f;
    static constexpr float kLength = 100.0f * kDemoScale;

    // Counts the frame's time; once a second has passed, traces and logs. False when no ray was
    // traced this frame (no world, no camera, or not yet time).
    bool Frame(float dt, TerrainWorld* world, const Camera* camera);
    uint32_t Rays() const { return m_Rays; }
    uint32_t Hits() const { return m_Hits; }

private:
    float m_Time = 0.0f;
    uint32_t m_Rays = 0;
    uint32_t m_Hits = 0;
};

} // namespace Vesk::kavrel
