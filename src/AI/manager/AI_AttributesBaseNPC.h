// The NPC set ("basenpc", set 4): head, body and fire parameters of the NPC.
#pragma once

#include "AI/manager/AI_Template.h"

namespace Vesk::kavrel::ai
{

// Every field has its default here and its key in Load; the two have to be kept in step when a
// field is added.
class BaseNPCAttributes : public IAttributes
{
public:
    static constexpr uint32_t SetId = ATTRIBUTES_BASENPC;

    BaseNPCAttributes();
    void Load(const VScriptBlock* block) override;

    float TirednessTimeCriticalLimit = 2.0f;
    float ScriptRunSpeed = 0.2f;
    float ScriptCrouchSpeed = 1.0f;
    float ScriptNormalSpeed = 0.5f;
    float VelocityCoeffRelax = 1.0f;
    float VelocityCoeffGuarded = 1.0f;
    float VelocityCoeffAlarm = 1.8f;
    float TargetingDispersion = 20.0f;
    float RadiusCoeff = 0.5f;
    bool GaussRandomMethod = false;
    float InProcessDistanceAddition = 20.0f;
    float AimCoeff_1 = 1.6f;
    float AimCoeff_2 = 1.0f;

protected:
    // Reports false and changes nothing, whereas the eye set converts its angles in this hook and
    // reports true.
    bool OnSave() override { return false; }
};

} // namespace Vesk::kavrel::ai
