// The table of the 23 built-in task classes ("internal tasks"): the name a declaration's
// "InternalTask" key gives, and the creation procedure of the class. A class whose code is not
// in the system yet has no procedure, so a declaration naming it cannot be loaded.
#pragma once

#include <cstdint>

#include "AI/AI_TaskDeclaration.h"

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
// The creation procedure of an index; null outside 0..22 and for classes not built yet.
TaskDeclaration::CreateTaskProc GetInternalTaskProc(int32_t index);
// The declaration initialiser of an index (only the smart fight has one), or null.
TaskDeclaration::InitDeclarationProc GetInternalTaskInit(int32_t index);

// Puts a creation procedure in place of a table entry and returns the one it replaces; tests
// plug their own task classes in with it and put the old one back.
TaskDeclaration::CreateTaskProc ReplaceInternalTaskProc(int32_t index, TaskDeclaration::CreateTaskProc proc);

// The disable task's creation procedure (the disable task's own source file defines it).
IBaseTaskData* NewTaskDisable(Actor* actor, TaskDeclaration* declaration);
// The idle task's (TaskIdle::NewTask).
IBaseTaskData* NewTaskIdle(Actor* actor, TaskDeclaration* declaration);
// The go-aside task's (TaskGoAside::NewTask).
IBaseTaskData* NewTaskGoAside(Actor* actor, TaskDeclaration* declaration);
// The script task's (TaskScript::NewTask).
IBaseTaskData* NewTaskScript(Actor* actor, TaskDeclaration* declaration);

} // namespace Vesk::kavrel::ai
