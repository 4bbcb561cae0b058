// The actor set ("actor", set 6): enemy information, reactions, attention and task pauses.
#pragma once

#include "AI/manager/AI_Template.h"

namespace Vesk::kavrel::ai
{

// Holds the values that Load reads one by one. Each initialiser stands until then, and a new field
// needs its own read in Load to be set from the data.
class ActorAttributes : public IAttributes
{
public:
    // Picks the set's name out of strAttributesNames in the constructor.
    static constexpr uint32_t SetId = ATTRIBUTES_ACTOR;

    ActorAttributes();
    void Load(const VScriptBlock* block) override;

    float KnowPositionTime = 3.0f;
    float ForgetCamouflageTime = 45.0f;
    float ForgetKnowPlayerTime = 45.0f;
    float KnowPlayerNotAggressionForgetFormTime = 40.0f;
    // Outdoors and indoors have separate speeds; by default the indoor one is half the outdoor
    // one, 50 against 100.
    float InformationSynchronizeSpeedOutdoor = 100.0f;
    float InformationSynchronizeSpeedIndoor = 50.0f;
    float SeeReactionTime = 0.2f;
    float SeeMaximumReactionTime = 18.0f;
    float MissedReactionTime = 2.0f;
    float AttentionReduceTime = 40.0f;
    float LookAroundPauseRelax = 0.0f;
    float LookAroundPauseGuarder = 0.0f;
    float LookAroundPauseAlarm = 0.0f;
    float SmartFightMachineGunTime = 0.2f;
    float SmartFightPistolTime = 0.15f;
    float SmartFightEscapeMachineGunTime = 0.4f;
    float SmartFightEscapePistolTime = 0.4f;
    float SmartFightShootMachineGunTime = 0.4f;
    float SmartFightShootPistolTime = 0.5f;
    float SmartFightKneelShootMachineGunTime = 0.4f;
    float SmartFightKneelShootPistolTime = 0.5f;
    float SmartFightLocalInterval = 200.0f;
    float SmartFightGlobalInterval = 30.0f;
    bool DisableGuardAfterAlert = false;
    // The one integer of the set, so Load reads it with Int.
    int32_t DifficultLevel = 1;
    float HeadShotInfoPlayerDistance = 30.0f;
    // A fraction, not a percentage: 0.25 is one chance in four.
    float HeadShotInfoProbability = 0.25f;
    float AlertTimeCoeff = 1.0f;
    float LookPlayerStopDistance = 19.0f;
    float ProtectiveManouverHitCasualPause = 0.0f;
};

} // namespace Vesk::kavrel::ai
