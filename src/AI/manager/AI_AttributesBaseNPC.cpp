/*
 * Reads the NPC set from a script block: each field is handed by address to a typed reader, with
 * its key path under Head, Body or Fire. The OnLoaded hook closes the load, once every value has
 * been read.
 */
#include "AI/manager/AI_AttributesBaseNPC.h"

namespace Vesk::kavrel::ai
{

BaseNPCAttributes::BaseNPCAttributes() : IAttributes(strAttributesNames[SetId], "default") {}

void BaseNPCAttributes::Load(const VScriptBlock* b)
{
    using namespace attribute_read;
    Float(b, "Head/Tiredness/TimeCriticalLimit", &TirednessTimeCriticalLimit);
    Float(b, "Head/Script/RunSpeed", &ScriptRunSpeed);
    Float(b, "Head/Script/CrouchSpeed", &ScriptCrouchSpeed);
    Float(b, "Head/Script/NormalSpeed", &ScriptNormalSpeed);
    Float(b, "Body/VelocityCoeff/Relax", &VelocityCoeffRelax);
    Float(b, "Body/VelocityCoeff/Guarded", &VelocityCoeffGuarded);
    Float(b, "Body/VelocityCoeff/Alarm", &VelocityCoeffAlarm);
    Float(b, "Fire/TargetingDispersion", &TargetingDispersion);
    Float(b, "Fire/RadiusCoeff", &RadiusCoeff);
    // The one switch among floats, so it needs the Bool reader to match the field's type.
    Bool(b, "Fire/GaussRandomMethod", &GaussRandomMethod);
    Float(b, "Fire/InProcessDistanceAddition", &InProcessDistanceAddition);
    Float(b, "Fire/AimCoeff_1", &AimCoeff_1);
    Float(b, "Fire/AimCoeff_2", &AimCoeff_2);
    OnLoaded();
}

} // namespace Vesk::kavrel::ai
