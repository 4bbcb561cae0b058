/*
 * Runs the registration functions of the AI's layers one after another, with the task layer ahead
 * of the routine and combat task classes.
 */
#include "AI/tasks/combat/AI_LevelAI.h"

#include "AI/actors/AI_ActorsLevelAI.h"
#include "AI/actors/AI_SaveReferencesActors.h"
#include "AI/navigation/AI_NavigationLevelAI.h"
#include "AI/navigation/AI_SaveReferencesNavigation.h"
#include "AI/npc/AI_NpcLevelAI.h"
#include "AI/perception/AI_PerceptionLevelAI.h"
#include "AI/tactics/AI_SaveReferencesTactics.h"
#include "AI/tactics/AI_TacticsLevelAI.h"
#include "AI/tasks/AI_TasksLevelAI.h"
#include "AI/tasks/combat/AI_CombatTasks.h"
#include "AI/tasks/routine/AI_RoutineTasks.h"

namespace Vesk::kavrel::ai
{

void RegisterLevelAI()
{
    RegisterActorsLevelAI();
    // Actors, navigation and tactics each take a second call, which registers their save
    // references separately from their other registrations.
    RegisterActorsSaveReferences();
    RegisterNpcLevelAI();
    RegisterPerceptionLevelAI();
    RegisterNavigationLevelAI();
    RegisterNavigationSaveReferences();
    RegisterTacticsLevelAI();
    RegisterTacticsSaveReferences();
    RegisterTasksLevelAI();
    RegisterRoutineTasks();
    RegisterCombatTasks();
}

} // namespace Vesk::kavrel::ai
