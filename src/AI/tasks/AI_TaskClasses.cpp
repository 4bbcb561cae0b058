#include "AI/tasks/AI_TaskClasses.h"

#include <strings.h>

#include "Core/AssertText.h"
// The hit defence, the protective manoeuvre, the surrender and following an actor.
#include "AI/tasks/routine/AI_TaskFollowActor.h"
#include "AI/tasks/combat/AI_TaskHitDefend.h"
#include "AI/tasks/combat/AI_TaskProtectiveManouver.h"
#include "AI/tasks/combat/AI_TaskSurrender.h"
// The investigate-combat task.
#include "AI/tasks/combat/AI_TaskInvestigateCombat.h"
// Following the player (on the combat base).
#include "AI/tasks/routine/AI_TaskFollowPlayer.h"
// The show-stop-move task.
#include "AI/tasks/combat/AI_TaskShowStopMove.h"
// The panic task.
#include "AI/tasks/combat/AI_TaskPanic.h"
// The smart fight.
#include "AI/tasks/combat/AI_TaskSmartFight.h"

namespace Vesk::kavrel::ai
{

namespace
{
struct InternalTaskEntry
{
    const char* name;
    TaskDeclaration::CreateTaskProc proc;
};

// In index order; every index has its class.
InternalTaskEntry g_InternalTasks[INT_TASK_COUNT] = {
    {"INT_TASK_IDLE", &NewTaskIdle},
    {"INT_TASK_GO_ASIDE", &NewTaskGoAside},
    {"INT_TASK_LOOK_AROUND", &NewTaskLookAround},
    {"INT_TASK_FOLLOW_PLAYER", &NewTaskFollowPlayer},
    {"INT_TASK_FIND_PLAYER", &NewTaskFindPlayer},
    {"INT_TASK_PANIC", &NewTaskPanic},
    {"INT_TASK_PROTECTIVE_MANOEUVRE", &NewTaskProtectiveManouver},
    {"INT_TASK_INVESTIGATE_COMBAT", &NewTaskInvestigateCombat},
    {"INT_TASK_INVESTIGATE_POINT", &NewTaskInvestigatePoint},
    {"INT_TASK_INVESTIGATE_BODY", &NewTaskInvestigateBody},
    {"INT_TASK_SMART_FIGHT", &NewTaskSmartFight},
    {"INT_TASK_SCRIPT", &NewTaskScript},
    {"INT_TASK_PATROL", &NewTaskPatrol},
    {"INT_TASK_CALL_ALERT", &NewTaskCallAlert},
    {"&SERVICE_INT_TASK_DISABLE", &NewTaskDisable},
    {"INT_TASK_FOLLOW_ACTOR", &NewTaskFollowActor},
    {"INT_TASK_SHOW_STOP_MOVE", &NewTaskShowStopMove},
    {"INT_TASK_LOOK_PLAYER", &NewTaskLookPlayer},
    {"INT_TASK_HIT_DEFEND", &NewTaskHitDefend},
    {"INT_TASK_ANCHOR", &NewTaskAnchor},
    {"INT_TASK_SURRENDER", &NewTaskSurrender},
    {"INT_TASK_IDLE_GUARDER", &NewTaskIdleGuarder},
    {"INT_TASK_ANIMATION", &NewTaskAnimation},
};

bool InTable(int32_t index)
{
    return index >= 0 && index < INT_TASK_COUNT;
}
} // namespace

int32_t FindInternalTask(const char* name)
{
    VESK_ASSERT_TEXT(name != nullptr, "internal_task != NULL");
    if (name == nullptr)
        return -1;
    for (int32_t i = 0; i < INT_TASK_COUNT; ++i)
        if (strcasecmp(g_InternalTasks[i].name, name) == 0)
            return i;
    return -1;
}

const char* GetInternalTaskName(int32_t index)
{
    return InTable(index) ? g_InternalTasks[index].name : nullptr;
}

TaskDeclaration::CreateTaskProc GetInternalTaskProc(int32_t index)
{
    return InTable(index) ? g_InternalTasks[index].proc : nullptr;
}

TaskDeclaration::InitDeclarationProc GetInternalTaskInit(int32_t index)
{
    return index == INT_TASK_SMART_FIGHT ? &InitTaskSmartFightDeclaration : nullptr;
}

TaskDeclaration::CreateTaskProc ReplaceInternalTaskProc(int32_t index, TaskDeclaration::CreateTaskProc proc)
{
    if (!InTable(index))
        return nullptr;
    const TaskDeclaration::CreateTaskProc old = g_InternalTasks[index].proc;
    g_InternalTasks[index].proc = proc;
    return old;
}

} // namespace Vesk::kavrel::ai
