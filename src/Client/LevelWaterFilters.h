// Filters of playing sounds, and the level's two water filters: how loud a sound is above and
// under the open water's surface.
#pragma once

#include "Math/Vector3.h"

namespace Vesk
{

class IWorld;

// A sound-effect filter: a volume factor 0..1 for a sound at a position.
class ISoundEffectFx
{
public:
    virtual ~ISoundEffectFx() = default;
    virtual float GetVolumeFactor(const Vector3& position) = 0;
};

namespace kavrel
{

// One of the level's water filters. It asks the world for the open water's wave at the sound's
// position and the level's time, and turns the wave's third value b (its vertical speed) into a
// factor: above the water (b + 0.25) / 1.25 while b > -0.25, under it (b - 0.25) / -1.25 while
// b < 0.25, else 0; at most 1. A world without open water changes nothing (factor 1).
class OceanVolumeEffect final : public ISoundEffectFx
{
public:
    // The world and the level's clock stay with their owner, who outlives the filter.
    OceanVolumeEffect(IWorld* world, const float* time, bool underWater)
        : m_World(world), m_Time(time), m_UnderWater(underWater)
    {
    }

    float GetVolumeFactor(const Vector3& position) override;
    // The factor of a wave's third value.
    static float FactorOf(float b, bool underWater);

    bool IsUnderWater() const { return m_UnderWater; }

private:
    IWorld* m_World;
    const float* m_Time;
    bool m_UnderWater;
};

} // namespace kavrel
} // namespace Vesk
