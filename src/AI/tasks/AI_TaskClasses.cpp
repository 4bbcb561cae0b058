/*
 * Keeps the table of built-in task classes, which ties an index and a name to the procedures that
 * create a task and initialise its declaration. The names are fixed, while the procedures start as
 * null and arrive through registration, so a lookup made earlier finds the name but no procedure.
 * The hooks of the script task are held beside the table as one set. All of it is global state
 * without locking.
 */
#include "AI/tasks/AI_TaskClasses.h"

#include <strings.h>

#include "Core/AssertText.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

namespace
{
struct InternalTaskEntry
{
    const char* name;
    TaskDeclaration::CreateTaskProc proc;
    TaskDeclaration::InitDeclarationProc init;
};

// In index order; the task folders fill in the procedures.
InternalTaskEntry g_InternalTasks[INT_TASK_COUNT] = {
    {"INT_TASK_IDLE", nullptr, nullptr},
    {"INT_TASK_GO_ASIDE", nullptr, nullptr},
    {"INT_TASK_LOOK_AROUND", nullptr, nullptr},
    {"INT_TASK_FOLLOW_PLAYER", nullptr, nullptr},
    {"INT_TASK_FIND_PLAYER", nullptr, nullptr},
    {"INT_TASK_PANIC", nullptr, nullptr},
    {"INT_TASK_PROTECTIVE_MANOEUVRE", nullptr, nullptr},
    {"INT_TASK_INVESTIGATE_COMBAT", nullptr, nullptr},
    {"INT_TASK_INVESTIGATE_POINT", nullptr, nullptr},
    {"INT_TASK_INVESTIGATE_BODY", nullptr, nullptr},
    {"INT_TASK_SMART_FIGHT", nullptr, nullptr},
    {"INT_TASK_SCRIPT", nullptr, nullptr},
    {"INT_TASK_PATROL", nullptr, nullptr},
    {"INT_TASK_CALL_ALERT", nullptr, nullptr},
    {"&SERVICE_INT_TASK_DISABLE", nullptr, nullptr},
    {"INT_TASK_FOLLOW_ACTOR", nullptr, nullptr},
    {"INT_TASK_SHOW_STOP_MOVE", nullptr, nullptr},
    {"INT_TASK_LOOK_PLAYER", nullptr, nullptr},
    {"INT_TASK_HIT_DEFEND", nullptr, nullptr},
    {"INT_TASK_ANCHOR", nullptr, nullptr},
    {"INT_TASK_SURRENDER", nullptr, nullptr},
    {"INT_TASK_IDLE_GUARDER", nullptr, nullptr},
    {"INT_TASK_ANIMATION", nullptr, nullptr},
};

ScriptTaskHooks g_ScriptTaskHooks;
bool g_ScriptTaskHooksSet = false;

bool InTable(int32_t index)
{
    // Every access by a caller's index goes through this check, so a bad index, such as the -1 of
    // a failed name search, yields null instead of a read outside the table.
    return index >= 0 && index < INT_TASK_COUNT;
}
} // namespace

int32_t FindInternalTask(const char* name)
{
    VESK_ASSERT_TEXT(name != nullptr, "internal_task != NULL");
    if (name == nullptr)
        return -1;
    // The row number is the result, so the rows must keep the order of the indices. Case is
    // ignored: "int_task_idle" gives 0.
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
    return InTable(index) ? g_InternalTasks[index].init : nullptr;
}

bool RegisterInternalTask(int32_t index, TaskDeclaration::CreateTaskProc proc, TaskDeclaration::InitDeclarationProc init)
{
    // A creation procedure is required, but init may be null. Registering an index again
    // overwrites both.
    if (!InTable(index) || proc == nullptr)
    {
        LogWarning("WARNING: Task class %d cannot be registered%s", index, proc == nullptr ? " without a procedure" : "");
        return false;
    }
    g_InternalTasks[index].proc = proc;
    g_InternalTasks[index].init = init;
    return true;
}

TaskDeclaration::CreateTaskProc ReplaceInternalTaskProc(int32_t index, TaskDeclaration::CreateTaskProc proc)
{
    if (!InTable(index))
        return nullptr;
    // The old procedure is handed back so that the caller can call it or restore it later; init
    // stays untouched, and a null replacement is accepted.
    const TaskDeclaration::CreateTaskProc old = g_InternalTasks[index].proc;
    g_InternalTasks[index].proc = proc;
    return old;
}

bool RegisterScriptTaskHooks(const ScriptTaskHooks& hooks)
{
    // The three hooks are taken together or not at all, so whoever gets the set can call each
    // without a null check.
    if (hooks.parseStateList == nullptr || hooks.preload == nullptr || hooks.bindScript == nullptr)
    {
        LogWarning("WARNING: The script task's hooks cannot be registered with one missing");
        return false;
    }
    g_ScriptTaskHooks = hooks;
    g_ScriptTaskHooksSet = true;
    return true;
}

const ScriptTaskHooks* GetScriptTaskHooks()
{
    // Null means that nothing has been registered yet. Otherwise the pointer leads to the shared
    // copy, which a later registration changes in place.
    return g_ScriptTaskHooksSet ? &g_ScriptTaskHooks : nullptr;
}

} // namespace Vesk::kavrel::ai
