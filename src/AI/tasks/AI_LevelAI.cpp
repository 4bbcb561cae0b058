/*
 * Gathers the component classes and script functions of the AI folders by calling each folder's
 * register function in turn, the tasks' own last. The tasks' step gives the component factory a
 * creator for TaskSystemManager and adds the tasks' functions to the manager's script list.
 */
#include "AI/tasks/AI_LevelAI.h"

#include "AI/actors/AI_ActorsLevelAI.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/manager/AI_ComponentCreators.h"
#include "AI/manager/AI_ManagerScriptLists.h"
#include "AI/navigation/AI_NavigationLevelAI.h"
#include "AI/npc/AI_NpcLevelAI.h"
#include "AI/perception/AI_PerceptionLevelAI.h"
#include "AI/tactics/AI_TacticsLevelAI.h"
#include "AI/tasks/AI_TaskSystem.h"

namespace Vesk::kavrel::ai
{

void RegisterTasksLevelAI()
{
    ComponentCreators::Get().Register(COMPONENT_TASK_SYSTEM_MANAGER, &CreateComponentOf<TaskSystemManager>);
    AddManagerScriptFunctions(GetTasksScriptFunctions());
}

void RegisterLevelAI()
{
    RegisterActorsLevelAI();
    RegisterNpcLevelAI();
    RegisterPerceptionLevelAI();
    RegisterNavigationLevelAI();
    RegisterTacticsLevelAI();
    RegisterTasksLevelAI();
}

} // namespace Vesk::kavrel::ai
