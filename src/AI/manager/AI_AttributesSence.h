// The eye set ("eye", set 0): the vision parameters of the actor's view cone. Every value is
// registered with its write-back key, so the set can be saved; angles are degrees in the file
// and radians in memory.
#pragma once

#include "AI/manager/AI_Template.h"

namespace Vesk::kavrel::ai
{

class EyeAttributes : public IAttributes
{
public:
    static constexpr uint32_t SetId = ATTRIBUTES_EYE;
    static constexpr float DEG_TO_RAD = 3.14159265358979323846f / 180.0f;
    static constexpr float RAD_TO_DEG = 57.2957763671875f;

    // Activities, attention levels, player movement kinds and stances.
    enum Activity : uint32_t
    {
        ACTIVITY_RUNNING = 0,
        ACTIVITY_CROUCHING = 1,
        ACTIVITY_PATROLING = 2,
        NUM_ACTIVITIES = 3
    };
    enum Move : uint32_t
    {
        MOVE_RUN = 0,
        MOVE_WALK = 1,
        MOVE_STAND = 2,
        NUM_MOVES = 3
    };
    enum Stance : uint32_t
    {
        STANCE_NORMAL = 0,
        STANCE_CROUCH = 1,
        NUM_STANCE_COLUMNS = 4
    };

    EyeAttributes();
    void Load(const VScriptBlock* block) override;

    float DefaultDistance;
    float DefaultFov;
    float DefaultQuickCoeff;
    float PotentialDistancePersent;
    float PotentialFovPersent;
    float MaxDefaultDistance;
    float MinDefaultDistance;
    float MinDefaultFov;
    float MaxDefaultFov;
    float TransformBlendDistanceVelocity;
    float TransformBlendFovVelocity;
    float Y_DifferentCoeff;
    float FovPlayerNearAddition;
    float FovPlayerNearMinRadius;
    float FovPlayerNearMaxRadius;

    float ActivityFovPersent[NUM_ACTIVITIES];
    float ActivityDistancePersent[NUM_ACTIVITIES];
    float AttentionFovPersent[3];
    float AttentionDistancePersent[3];
    float AttentionVisionLevelLimit[3];

    // By movement kind and stance column. Only the normal and crouch columns have keys and
    // defaults; the two further columns hold 0, are neither read nor written back, and no stand
    // type in use selects them.
    float PlayerDistancePersent[NUM_MOVES][NUM_STANCE_COLUMNS] = {};
    float PlayerFovPersent[NUM_MOVES][NUM_STANCE_COLUMNS] = {};
    float PlayerVisionLevelLimit[NUM_MOVES][NUM_STANCE_COLUMNS] = {};

protected:
    bool OnLoaded() override;
    bool OnSave() override;
};

} // namespace Vesk::kavrel::ai
