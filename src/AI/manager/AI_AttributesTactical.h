// The tactical set ("tactical", set 1): portals, actor gathering and grenades.
#pragma once

#include "AI/manager/AI_Template.h"

namespace Vesk::kavrel::ai
{

// The values below stand until Load reads the block, where every field has a key of its own.
class TacticalAttributes : public IAttributes
{
public:
    static constexpr uint32_t SetId = ATTRIBUTES_TACTICAL;

    TacticalAttributes();
    void Load(const VScriptBlock* block) override;

    float PortalClosedFactor = 0.1f;
    float GatherActorsInterval = 0.5f;
    float TacticalRadiusAddition = 0.0f;
    bool GrenadeEnabled = true;
    // Outdoor and indoor throws are tuned apart. By default indoors has the shorter interval, 2.5
    // against 10, and the higher probability, 1 against 0.5.
    float GrenadeGlobalOutdoorInterval = 10.0f;
    float GrenadeGlobalIndoorInterval = 2.5f;
    float GrenadeMinimumVelocity = 5.0f;
    float GrenadeMaximumVelocity = 150.0f;
    float GrenadePhysicsFps = 50.0f;
    // Carries its sign: the default is negative, so data that replaces it has to include the sign
    // too.
    float GrenadePhysicsGravity = -90.0f;
    float GrenadeOutdoorProbability = 0.5f;
    float GrenadeIndoorProbability = 1.0f;
    float GrenadePhysicsNoise = 50.0f;
    float GrenadeOutdoorMinDistance = 70.0f;
    float GrenadeOutdoorMaxDistance = 400.0f;
    bool GrenadeOutdoorOnlyAnimating = true;
    float GrenadePlayerRelaxTime = 1.5f;
};

} // namespace Vesk::kavrel::ai
