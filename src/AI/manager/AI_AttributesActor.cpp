/*
 * Fills the actor set's fields from a script block, one key path per field. The constructor only
 * takes the set's name from the shared table, and the initialisers in the class stand until Load
 * runs. Load hands the address of each field to the reader of its type and finishes with the
 * OnLoaded hook.
 */
#include "AI/manager/AI_AttributesActor.h"

namespace Vesk::kavrel::ai
{

ActorAttributes::ActorAttributes() : IAttributes(strAttributesNames[SetId], "default") {}

// The path, not the field name, decides what is read, and the two often differ:
// Attention/ReduceTime goes to AttentionReduceTime. A field can be renamed freely, but a changed
// path no longer matches existing data.
void ActorAttributes::Load(const VScriptBlock* b)
{
    using namespace attribute_read;
    Float(b, "EnemyInformation/KnowPositionTime", &KnowPositionTime);
    Float(b, "EnemyInformation/ForgetCamouflageTime", &ForgetCamouflageTime);
    Float(b, "EnemyInformation/ForgetKnowPlayerTime", &ForgetKnowPlayerTime);
    Float(b, "EnemyInformation/KnowPlayerNotAggressionForgetFormTime",
          &KnowPlayerNotAggressionForgetFormTime);
    Float(b, "EnemyInformation/InformationSynchronizeSpeedOutdoor", &InformationSynchronizeSpeedOutdoor);
    Float(b, "EnemyInformation/InformationSynchronizeSpeedIndoor", &InformationSynchronizeSpeedIndoor);
    Float(b, "Reaction/SeeReactionTime", &SeeReactionTime);
    Float(b, "Reaction/SeeMaximumReactionTime", &SeeMaximumReactionTime);
    Float(b, "Reaction/MissedReactionTime", &MissedReactionTime);
    Float(b, "Attention/ReduceTime", &AttentionReduceTime);
    Float(b, "Task/TaskLookAround/CasualPause/Relax", &LookAroundPauseRelax);
    Float(b, "Task/TaskLookAround/CasualPause/Guarder", &LookAroundPauseGuarder);
    Float(b, "Task/TaskLookAround/CasualPause/Alarm", &LookAroundPauseAlarm);
    // Each pair splits one pause by weapon. With the defaults the plain pause is 0.2 for
    // MachineGun and 0.15 for Pistol, while both Escape pauses are 0.4.
    Float(b, "Task/TaskSmartFight/CasualPause/MachineGun_Time", &SmartFightMachineGunTime);
    Float(b, "Task/TaskSmartFight/CasualPause/Pistol_Time", &SmartFightPistolTime);
    Float(b, "Task/TaskSmartFight/CasualPause/Escape_MachineGun_Time", &SmartFightEscapeMachineGunTime);
    Float(b, "Task/TaskSmartFight/CasualPause/Escape_Pistol_Time", &SmartFightEscapePistolTime);
    Float(b, "Task/TaskSmartFight/CasualPause/Shoot_MachineGun_Time", &SmartFightShootMachineGunTime);
    Float(b, "Task/TaskSmartFight/CasualPause/Shoot_Pistol_Time", &SmartFightShootPistolTime);
    Float(b, "Task/TaskSmartFight/CasualPause/KneelShoot_MachineGun_Time",
          &SmartFightKneelShootMachineGunTime);
    Float(b, "Task/TaskSmartFight/CasualPause/KneelShoot_Pistol_Time", &SmartFightKneelShootPistolTime);
    Float(b, "Task/TaskSmartFight/CasualPause/LocalInterval", &SmartFightLocalInterval);
    Float(b, "Task/TaskSmartFight/CasualPause/GlobalInterval", &SmartFightGlobalInterval);
    Bool(b, "Attention/DisableGuardAfterAlert", &DisableGuardAfterAlert);
    // Read from the top of the block, with no sub-block in its path.
    Int(b, "DifficultLevel", &DifficultLevel);
    Float(b, "EnemyInformation/HeadShotInfoPlayerDistance", &HeadShotInfoPlayerDistance);
    Float(b, "EnemyInformation/HeadShotInfoProbability", &HeadShotInfoProbability);
    Float(b, "Alert/TimeCoeff", &AlertTimeCoeff);
    Float(b, "Task/TaskLookPlayer/StopDistance", &LookPlayerStopDistance);
    Float(b, "Task/TaskProtectiveManouver/HitCasualPause", &ProtectiveManouverHitCasualPause);
    // Comes last so that the hook runs on a completely read set; this class does not override it.
    OnLoaded();
}

} // namespace Vesk::kavrel::ai
