/*
 * Keeps the vision parameters in one table that drives both registration and loading, and converts
 * the angles between degrees and radians. EyeValues binds each row to a field of the given object;
 * the constructor registers the rows under their write keys with their defaults, and Load reads
 * the same rows under their read keys. Load ends in OnLoaded, which scales five fields to radians,
 * and OnSave scales those five back to degrees. The fields carry no mark of their current unit, so
 * the order of these calls matters.
 */
#include "AI/manager/AI_AttributesSence.h"

namespace Vesk::kavrel::ai
{

namespace
{
// One row of the table. The two keys are separate because many values are read under one path and
// registered under another, as with Activity/RunningFovPersent and Activity/Running/FovPersent.
struct EyeValue
{
    // Points into the object passed to EyeValues, so a row is of use only while that object lives.
    float* field;
    const char* readKey;
    const char* writeKey;
    // Given in the file's unit, so angles are degrees here. The constructor passes it on; Load
    // does not use it.
    float defaultValue;
};

// Has to equal the number of rows: a row too many does not compile, while a row too few would
// leave a zeroed one, with null field and keys, for the loops to use.
constexpr uint32_t NUM_EYE_VALUES = 48;

// Every value of the set with its read key, its write-back key and its default, in the order the
// set reads them.
template <class Eye> void EyeValues(Eye* e, EyeValue (&out)[NUM_EYE_VALUES])
{
    // The literal indices follow the enums of the class. In the player arrays the first is the
    // movement kind and the second the stance, so [1][1] is walking while crouched, with defaults
    // of 80 for distance, 85 for field of view and 40 for the vision limit. In the attention
    // arrays 0, 1 and 2 are relax, guarded and alarm.
    const EyeValue values[NUM_EYE_VALUES] = {
        {&e->DefaultDistance, "DefaultDistance", "DefaultDistance", 500.0f},
        {&e->DefaultFov, "DefaultFov", "DefaultFov", 110.0f},
        {&e->DefaultQuickCoeff, "DefaultQuickCoeff", "DefaultQuickCoeff", 0.5f},
        {&e->PotentialDistancePersent, "PotentialDistancePersent", "PotentialDistancePersent", 25.0f},
        {&e->PotentialFovPersent, "PotentialFovPersent", "PotentialFovPersent", 25.0f},
        {&e->MaxDefaultDistance, "MaxDefaultDistance", "MaxDefaultDistance", 1000.0f},
        {&e->MinDefaultDistance, "MinDefaultDistance", "MinDefaultDistance", 200.0f},
        {&e->MinDefaultFov, "MinDefaultFov", "MinDefaultFov", 60.0f},
        {&e->MaxDefaultFov, "MaxDefaultFov", "MaxDefaultFov", 160.0f},
        {&e->TransformBlendDistanceVelocity, "TransformBlendDistanceVelocity",
         "TransformBlendDistanceVelocity", 15.0f},
        {&e->TransformBlendFovVelocity, "TransformBlendFovVelocity", "TransformBlendFovVelocity", 20.0f},
        {&e->Y_DifferentCoeff, "Y_DifferentCoeff", "Y_DifferentCoeff", 1.0f},
        {&e->FovPlayerNearAddition, "FovPlayerNearAddition", "FovPlayerNearAddition", 0.0f},
        {&e->FovPlayerNearMinRadius, "FovPlayerNearMinRadius", "FovPlayerNearMinRadius", 0.0f},
        {&e->FovPlayerNearMaxRadius, "FovPlayerNearMaxRadius", "FovPlayerNearMaxRadius", 50.0f},
        {&e->ActivityFovPersent[0], "Activity/RunningFovPersent", "Activity/Running/FovPersent", 80.0f},
        {&e->ActivityDistancePersent[0], "Activity/RunningDistancePersent",
         "Activity/Running/DistancePersent", 80.0f},
        {&e->ActivityFovPersent[1], "Activity/CrouchingFovPersent", "Activity/Crouching/FovPersent", 100.0f},
        {&e->ActivityDistancePersent[1], "Activity/CrouchingDistancePersent",
         "Activity/Crouching/DistancePersent", 100.0f},
        {&e->ActivityFovPersent[2], "Activity/PatrolingFovPersent", "Activity/Patroling/FovPersent", 100.0f},
        {&e->ActivityDistancePersent[2], "Activity/PatrolingDistancePersent",
         "Activity/Patroling/DistancePersent", 100.0f},
        {&e->AttentionFovPersent[0], "Attention/RelaxFovPersent", "Attention/Relax/FovPersent", 80.0f},
        {&e->AttentionDistancePersent[0], "Attention/Relax/DistancePersent",
         "Attention/Relax/DistancePersent", 100.0f},
        {&e->AttentionFovPersent[1], "Attention/GuardedFovPersent", "Attention/Guarded/FovPersent", 90.0f},
        {&e->AttentionDistancePersent[1], "Attention/Guarded/DistancePersent",
         "Attention/Guarded/DistancePersent", 135.0f},
        {&e->AttentionFovPersent[2], "Attention/AlarmFovPersent", "Attention/Alarm/FovPersent", 100.0f},
        {&e->AttentionDistancePersent[2], "Attention/Alarm/DistancePersent",
         "Attention/Alarm/DistancePersent", 185.0f},
        {&e->AttentionVisionLevelLimit[0], "Attention/RelaxVisionLevelLimit",
         "Attention/Relax/VisionLevelLimit", 0.0f},
        {&e->AttentionVisionLevelLimit[1], "Attention/GuardedVisionLevelLimit",
         "Attention/Guarded/VisionLevelLimit", 30.0f},
        {&e->AttentionVisionLevelLimit[2], "Attention/AlarmVisionLevelLimit",
         "Attention/Alarm/VisionLevelLimit", 80.0f},
        {&e->PlayerDistancePersent[0][0], "Player/MoveRun/Normal/DistancePersent",
         "Player/Move/Run/Normal/DistancePersent", 100.0f},
        {&e->PlayerFovPersent[0][0], "Player/MoveRun/Normal/FovPersent", "Player/Move/Run/Normal/FovPersent",
         100.0f},
        {&e->PlayerVisionLevelLimit[0][0], "Player/MoveRun/Normal/VisionLevelLimit",
         "Player/Move/Run/Normal/VisionLevelLimit", 70.0f},
        {&e->PlayerDistancePersent[0][1], "Player/MoveRun/Crouch/DistancePersent",
         "Player/Move/Run/Crouch/DistancePersent", 100.0f},
        {&e->PlayerFovPersent[0][1], "Player/MoveRun/Crouch/FovPersent", "Player/Move/Run/Crouch/FovPersent",
         100.0f},
        {&e->PlayerVisionLevelLimit[0][1], "Player/MoveRun/Crouch/VisionLevelLimit",
         "Player/Move/Run/Crouch/VisionLevelLimit", 50.0f},
        {&e->PlayerDistancePersent[1][0], "Player/MoveWalk/Normal/DistancePersent",
         "Player/Move/Walk/Normal/DistancePersent", 100.0f},
        {&e->PlayerFovPersent[1][0], "Player/MoveWalk/Normal/FovPersent",
         "Player/Move/Walk/Normal/FovPersent", 100.0f},
        {&e->PlayerVisionLevelLimit[1][0], "Player/MoveWalk/Normal/VisionLevelLimit",
         "Player/Move/Walk/Normal/VisionLevelLimit", 60.0f},
        {&e->PlayerDistancePersent[1][1], "Player/MoveWalk/Crouch/DistancePersent",
         "Player/Move/Walk/Crouch/DistancePersent", 80.0f},
        {&e->PlayerFovPersent[1][1], "Player/MoveWalk/Crouch/FovPersent",
         "Player/Move/Walk/Crouch/FovPersent", 85.0f},
        {&e->PlayerVisionLevelLimit[1][1], "Player/MoveWalk/Crouch/VisionLevelLimit",
         "Player/Move/Walk/Crouch/VisionLevelLimit", 40.0f},
        {&e->PlayerDistancePersent[2][0], "Player/StandNormal/DistancePersent",
         "Player/Stand/Normal/DistancePersent", 100.0f},
        {&e->PlayerFovPersent[2][0], "Player/StandNormal/FovPersent", "Player/Stand/Normal/FovPersent",
         100.0f},
        {&e->PlayerVisionLevelLimit[2][0], "Player/StandNormal/VisionLevelLimit",
         "Player/Stand/Normal/VisionLevelLimit", 50.0f},
        {&e->PlayerDistancePersent[2][1], "Player/StandCrouch/DistancePersent",
         "Player/Stand/Crouch/DistancePersent", 80.0f},
        {&e->PlayerFovPersent[2][1], "Player/StandCrouch/FovPersent", "Player/Stand/Crouch/FovPersent",
         85.0f},
        {&e->PlayerVisionLevelLimit[2][1], "Player/StandCrouch/VisionLevelLimit",
         "Player/Stand/Crouch/VisionLevelLimit", 30.0f},
    };
    // Copied row by row, since an array cannot be assigned as a whole.
    for (uint32_t i = 0; i < NUM_EYE_VALUES; ++i)
        out[i] = values[i];
}
} // namespace

// Does no unit conversion: the defaults registered here are in degrees, and the scaling to radians
// waits until Load reaches OnLoaded.
EyeAttributes::EyeAttributes() : IAttributes(strAttributesNames[SetId], "default")
{
    EyeValue values[NUM_EYE_VALUES];
    EyeValues(this, values);
    for (const EyeValue& v : values)
        Registrate(v.writeKey, v.field, &v.defaultValue);
}

void EyeAttributes::Load(const VScriptBlock* block)
{
    // The rows are built anew for this object, so the set does not have to store a table of
    // pointers to its own fields.
    EyeValue values[NUM_EYE_VALUES];
    EyeValues(this, values);
    for (const EyeValue& v : values)
        attribute_read::Float(block, v.readKey, v.field);
    // Must come after the last read, as an angle read later would overwrite the converted value
    // and stay in degrees.
    OnLoaded();
}

namespace
{
// Multiplies in place the fields that hold an angle or an angular speed. The Persent fields stay
// out, being ratios; a new angle field has to join this list to be converted in both directions.
template <class Eye> void ScaleAngles(Eye* e, float factor)
{
    for (float* angle : {&e->DefaultFov, &e->MinDefaultFov, &e->MaxDefaultFov, &e->TransformBlendFovVelocity,
                         &e->FovPlayerNearAddition})
        *angle *= factor;
}
} // namespace

bool EyeAttributes::OnLoaded()
{
    // A field of view of 110 degrees becomes about 1.92 radians. Scaling that result once more
    // would give about 0.034, so each pass needs values that are in degrees.
    ScaleAngles(this, DEG_TO_RAD);
    return true;
}

bool EyeAttributes::OnSave()
{
    // Undoes the scaling of OnLoaded, for instance 1.92 back to about 110. Both factors are
    // rounded floats, so the last digits may differ from the value first read. The fields hold
    // degrees from here until they are scaled again.
    ScaleAngles(this, RAD_TO_DEG);
    return true;
}

} // namespace Vesk::kavrel::ai
