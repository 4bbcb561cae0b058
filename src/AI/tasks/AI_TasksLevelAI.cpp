/*
 * Plugs the task layer into the level AI by handing over the schedule maker, the creator of the
 * task system manager component and two lists of script functions.
 */
#include "AI/tasks/AI_TasksLevelAI.h"

#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/manager/AI_ComponentCreators.h"
#include "AI/manager/AI_ManagerScriptLists.h"
#include "AI/tasks/AI_TaskManager.h"
#include "AI/tasks/AI_TaskSystem.h"

namespace Vesk::kavrel::ai
{

void RegisterTasksLevelAI()
{
    TaskSchedule::SetMaker(&TaskScheduleImpl::New);
    ComponentCreators::Get().Register(COMPONENT_TASK_SYSTEM_MANAGER, &CreateComponentOf<TaskSystemManager>);
    AddManagerScriptFunctions(GetTasksScriptFunctions());
    AddManagerScriptFunctions(GetSelectScriptFunctions());
}

} // namespace Vesk::kavrel::ai
