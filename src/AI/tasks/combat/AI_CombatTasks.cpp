/*
 * Fills the table of internal tasks by pairing each combat task's INT_TASK identifier with the
 * function that makes its task object. For example, INT_TASK_CALL_ALERT is paired with
 * NewTaskCallAlert, which passes the actor and declaration on to TaskCallAlert::NewTask. No task
 * is created here, and no call uses the result of another.
 */
#include "AI/tasks/combat/AI_CombatTasks.h"

#include "AI/tasks/AI_TaskClasses.h"
#include "AI/tasks/combat/AI_TaskCallAlert.h"
#include "AI/tasks/combat/AI_TaskFindPlayer.h"
#include "AI/tasks/combat/AI_TaskHitDefend.h"
#include "AI/tasks/combat/AI_TaskInvestigateBody.h"
#include "AI/tasks/combat/AI_TaskInvestigateCombat.h"
#include "AI/tasks/combat/AI_TaskInvestigatePoint.h"
#include "AI/tasks/combat/AI_TaskLookAround.h"
#include "AI/tasks/combat/AI_TaskLookPlayer.h"
#include "AI/tasks/combat/AI_TaskPanic.h"
#include "AI/tasks/combat/AI_TaskProtectiveManouver.h"
#include "AI/tasks/combat/AI_TaskShowStopMove.h"
#include "AI/tasks/combat/AI_TaskSmartFight.h"
#include "AI/tasks/combat/AI_TaskSurrender.h"

namespace Vesk::kavrel::ai
{

void RegisterCombatTasks()
{
    RegisterInternalTask(INT_TASK_LOOK_AROUND, &NewTaskLookAround);
    RegisterInternalTask(INT_TASK_FIND_PLAYER, &NewTaskFindPlayer);
    RegisterInternalTask(INT_TASK_PANIC, &NewTaskPanic);
    RegisterInternalTask(INT_TASK_PROTECTIVE_MANOEUVRE, &NewTaskProtectiveManouver);
    RegisterInternalTask(INT_TASK_INVESTIGATE_COMBAT, &NewTaskInvestigateCombat);
    RegisterInternalTask(INT_TASK_INVESTIGATE_POINT, &NewTaskInvestigatePoint);
    RegisterInternalTask(INT_TASK_INVESTIGATE_BODY, &NewTaskInvestigateBody);
    // Smart fight alone passes a third argument, the initialiser for its declaration; the other
    // twelve calls leave that parameter at its default.
    RegisterInternalTask(INT_TASK_SMART_FIGHT, &NewTaskSmartFight, &InitTaskSmartFightDeclaration);
    RegisterInternalTask(INT_TASK_CALL_ALERT, &NewTaskCallAlert);
    RegisterInternalTask(INT_TASK_SHOW_STOP_MOVE, &NewTaskShowStopMove);
    RegisterInternalTask(INT_TASK_LOOK_PLAYER, &NewTaskLookPlayer);
    RegisterInternalTask(INT_TASK_HIT_DEFEND, &NewTaskHitDefend);
    RegisterInternalTask(INT_TASK_SURRENDER, &NewTaskSurrender);
}

} // namespace Vesk::kavrel::ai
