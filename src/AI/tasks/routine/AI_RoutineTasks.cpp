/*
 * Fills the task system's table of internal tasks with one creator function for each routine task
 * kind, then hands over three hooks for script tasks. RegisterRoutineTasks does both in one pass
 * and keeps no state of its own. The two local functions are only stored as hooks here: one passes
 * a file name on to the script loader, the other ties a script file to a task that has already
 * been created.
 */
#include "AI/tasks/routine/AI_RoutineTasks.h"

#include "AI/tasks/AI_TaskClasses.h"
#include "AI/tasks/routine/AI_TaskAnchor.h"
#include "AI/tasks/routine/AI_TaskAnimation.h"
#include "AI/tasks/routine/AI_TaskDisable.h"
#include "AI/tasks/routine/AI_TaskFollowActor.h"
#include "AI/tasks/routine/AI_TaskFollowPlayer.h"
#include "AI/tasks/routine/AI_TaskGoAside.h"
#include "AI/tasks/routine/AI_TaskIdle.h"
#include "AI/tasks/routine/AI_TaskIdleGuarder.h"
#include "AI/tasks/routine/AI_TaskPatrol.h"
#include "AI/tasks/routine/AI_TaskScript.h"
#include "AI/tasks/routine/AI_TaskScriptScript.h"
#include "AI/tasks/routine/AI_TaskStateList.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

namespace
{
// Without a loader instance the request is dropped silently and is not kept for later.
void PreloadScript(const char* fileName)
{
    if (TaskScriptScript* loader = TaskScriptScript::Get())
        loader->Preload(fileName);
}

// Only a script task can be bound; the binding warns about a file it cannot load.
bool BindScript(IBaseTaskData* task, const char* fileName)
{
    // The cast gives null for a task of another class and for a null task alike, so both end in
    // the warning and a false result.
    auto* script = dynamic_cast<TaskScript*>(task);
    if (script == nullptr)
    {
        LogWarning("WARNING: Task for script task file <%s> is no script task", fileName);
        return false;
    }
    return script->OpenScript(fileName);
}
} // namespace

void RegisterRoutineTasks()
{
    RegisterInternalTask(INT_TASK_IDLE, &NewTaskIdle);
    RegisterInternalTask(INT_TASK_GO_ASIDE, &NewTaskGoAside);
    RegisterInternalTask(INT_TASK_FOLLOW_PLAYER, &NewTaskFollowPlayer);
    RegisterInternalTask(INT_TASK_SCRIPT, &NewTaskScript);
    RegisterInternalTask(INT_TASK_PATROL, &NewTaskPatrol);
    RegisterInternalTask(INT_TASK_DISABLE, &NewTaskDisable);
    RegisterInternalTask(INT_TASK_FOLLOW_ACTOR, &NewTaskFollowActor);
    RegisterInternalTask(INT_TASK_ANCHOR, &NewTaskAnchor);
    RegisterInternalTask(INT_TASK_IDLE_GUARDER, &NewTaskIdleGuarder);
    RegisterInternalTask(INT_TASK_ANIMATION, &NewTaskAnimation);
    ScriptTaskHooks hooks;
    hooks.parseStateList = &ParseScriptStateList;
    hooks.preload = &PreloadScript;
    hooks.bindScript = &BindScript;
    RegisterScriptTaskHooks(hooks);
}

} // namespace Vesk::kavrel::ai
