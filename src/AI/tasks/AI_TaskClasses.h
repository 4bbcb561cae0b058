// The table of the 23 built-in task classes ("internal tasks"): the name a declaration's
// "InternalTask" key gives, and the creation procedure of the class. A class that no task folder
// has registered (see RegisterInternalTask) has no procedure, so a declaration naming it cannot be
// loaded.
#pragma once

#include <cstddef>
#include <cstdint>

#include "AI/actors/AI_TaskDeclaration.h"

namespace Vesk::kavrel::ai
{

enum InternalTask : int32_t
{
    INT_TASK_IDLE = 0,
    INT_TASK_GO_ASIDE,
    INT_TASK_LOOK_AROUND,
    INT_TASK_FOLLOW_PLAYER,
    INT_TASK_FIND_PLAYER,
    INT_TASK_PANIC,
    INT_TASK_PROTECTIVE_MANOEUVRE,
    INT_TASK_INVESTIGATE_COMBAT,
    INT_TASK_INVESTIGATE_POINT,
    INT_TASK_INVESTIGATE_BODY,
    INT_TASK_SMART_FIGHT,
    INT_TASK_SCRIPT,
    INT_TASK_PATROL,
    INT_TASK_CALL_ALERT,
    INT_TASK_DISABLE,
    INT_TASK_FOLLOW_ACTOR,
    INT_TASK_SHOW_STOP_MOVE,
    INT_TASK_LOOK_PLAYER,
    INT_TASK_HIT_DEFEND,
    INT_TASK_ANCHOR,
    INT_TASK_SURRENDER,
    INT_TASK_IDLE_GUARDER,
    INT_TASK_ANIMATION,
    INT_TASK_COUNT
};

// The index of an internal-task name (compared ignoring case), or -1.
int32_t FindInternalTask(const char* name);
// The table's name of an index, or null outside 0..22.
const char* GetInternalTaskName(int32_t index);
// The creation procedure of an index; null outside 0..22 and for a class no task folder has
// registered.
TaskDeclaration::CreateTaskProc GetInternalTaskProc(int32_t index);
// The declaration initialiser of an index (only the smart fight has one), or null.
TaskDeclaration::InitDeclarationProc GetInternalTaskInit(int32_t index);

// The task classes live in the task folders above this one: each folder registers its classes
// (RegisterRoutineTasks, RegisterCombatTasks, both called by RegisterLevelAI when the program
// starts) before a declaration is loaded. Registering an index outside the table, or without a procedure, is refused.
bool RegisterInternalTask(int32_t index, TaskDeclaration::CreateTaskProc proc,
                          TaskDeclaration::InitDeclarationProc init = nullptr);

// Puts a creation procedure in place of a table entry and returns the one it replaces; tests
// plug their own task classes in with it and put the old one back.
TaskDeclaration::CreateTaskProc ReplaceInternalTaskProc(int32_t index, TaskDeclaration::CreateTaskProc proc);

// What the script task lends the declarations and the task system: the state list a scripted
// declaration's script file names, the script's preloading, and binding a new task to a
// script-task file. The routine tasks' folder registers them with its classes.
struct ScriptTaskHooks
{
    StateRegCache* (*parseStateList)(const char* text, size_t size) = nullptr;
    void (*preload)(const char* fileName) = nullptr;
    // False, with a warning, when the task is no script task or the file cannot be loaded.
    bool (*bindScript)(IBaseTaskData* task, const char* fileName) = nullptr;
};
// Refused (false) unless every hook is given.
bool RegisterScriptTaskHooks(const ScriptTaskHooks& hooks);
// The registered hooks, or null before the registration.
const ScriptTaskHooks* GetScriptTaskHooks();

} // namespace Vesk::kavrel::ai
