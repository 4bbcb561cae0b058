/*
 * Reads the tactical set from a script block. The first three values sit at the top of the block
 * and the others under Grenade, whose name becomes the prefix of their fields. Each read goes
 * straight to its field, and the OnLoaded hook runs after the last one.
 */
#include "AI/manager/AI_AttributesTactical.h"

namespace Vesk::kavrel::ai
{

TacticalAttributes::TacticalAttributes() : IAttributes(strAttributesNames[SetId], "default") {}

void TacticalAttributes::Load(const VScriptBlock* b)
{
    using namespace attribute_read;
    Float(b, "PortalClosedFactor", &PortalClosedFactor);
    Float(b, "GatherActorsInterval", &GatherActorsInterval);
    Float(b, "TacticalRadiusAddition", &TacticalRadiusAddition);
    Bool(b, "Grenade/Enabled", &GrenadeEnabled);
    Float(b, "Grenade/GlobalOutdoorInterval", &GrenadeGlobalOutdoorInterval);
    Float(b, "Grenade/GlobalIndoorInterval", &GrenadeGlobalIndoorInterval);
    // Minimum and maximum are read independently and not compared here, so their order rests on
    // the data.
    Float(b, "Grenade/MinimumVelocity", &GrenadeMinimumVelocity);
    Float(b, "Grenade/MaximumVelocity", &GrenadeMaximumVelocity);
    Float(b, "Grenade/PhysicsFps", &GrenadePhysicsFps);
    Float(b, "Grenade/PhysicsGravity", &GrenadePhysicsGravity);
    Float(b, "Grenade/OutdoorProbability", &GrenadeOutdoorProbability);
    Float(b, "Grenade/IndoorProbability", &GrenadeIndoorProbability);
    Float(b, "Grenade/PhysicsNoise", &GrenadePhysicsNoise);
    Float(b, "Grenade/OutdoorMinDistance", &GrenadeOutdoorMinDistance);
    Float(b, "Grenade/OutdoorMaxDistance", &GrenadeOutdoorMaxDistance);
    Bool(b, "Grenade/OutdoorOnlyAnimating", &GrenadeOutdoorOnlyAnimating);
    Float(b, "Grenade/PlayerRelaxTime", &GrenadePlayerRelaxTime);
    OnLoaded();
}

} // namespace Vesk::kavrel::ai
