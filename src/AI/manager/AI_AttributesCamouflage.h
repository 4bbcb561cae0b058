// The camouflage set ("camouflage", set 3): the decamouflage methods and the distances and times
// of danger points, sounds and dead bodies.
#pragma once

#include "AI/manager/AI_Template.h"

namespace Vesk::kavrel::ai
{

struct DecamouflageMethod
{
    float CriticRadius = 0.0f;
    float PotentialRadius = __builtin_huge_valf();
    float MaxReactionTime = 15.0f;
    float MinReactionTime = 0.0f;
    float ThGrReacCoeff = 1.0f;
    int32_t Index = 0;
    int32_t ThreatGroup = -1;
    bool ChangeIconAlways = true;
    bool Enable = true;
    bool UseTaskDcState = false;
    bool UseTaskDcStateTactical = false;
    bool Aggression = true;
    BufString<32, 0> Name;
    BufString<32, 0> Description;
    BufString<32, 0> Icon{"Default"};
};

class CamouflageAttributes : public IAttributes
{
public:
    static constexpr uint32_t SetId = ATTRIBUTES_CAMOUFLAGE;
    static constexpr uint32_t MAX_METHODS = 32;
    static constexpr uint32_t NUM_METHODS = 17;
    // The sub-blocks of "Method" for entries 1..16 (entry 0 has none).
    static const char* const MethodNames[NUM_METHODS];

    CamouflageAttributes();
    void Load(const VScriptBlock* block) override;

    // The first entry among 0..16 whose name equals the text (case-sensitive), or -1.
    int32_t FindMethod(const char* name) const;

    DecamouflageMethod Methods[MAX_METHODS];
    float DangerPointMaxLiveTime = 25.0f;
    float NeutralCamouflageTime = 2.0f;
    float SniperPosMaxDistance = 30.0f;
    float SniperPosPotentialDistance = 50.0f;
    float DangerousSoundDistance = 50.0f;
    float DangerousSoundPotentialDistance = 70.0f;
    float DeadBodyTime = 10.0f;
    float DeadBodyDistance = 30.0f;
    float DeadBodyPotentialDistance = 60.0f;
    // One more than the largest threat group among entries 0..16; 0 when none has one.
    int32_t ThreatGroupCount = 0;

protected:
    bool OnLoaded() override;
};

} // namespace Vesk::kavrel::ai
