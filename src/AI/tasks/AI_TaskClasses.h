// The table of the 23 built-in task classes ("internal tasks"): the name a declaration's
// "InternalTask" key gives, and the creation procedure of the class. A class whose code is not
// in the system yet has no procedure, so a declaration naming it cannot be loaded.
#pragma once

#include <cstdint>

#include "AI/tasks/AI_TaskDeclaration.h"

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
// The creation procedure of an index; null outside 0..22.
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
// The patrol task's (TaskPatrol::NewTask).
IBaseTaskData* NewTaskPatrol(Actor* actor, TaskDeclaration* declaration);
// The idle guarder task's (TaskIdleGuarder::NewTask).
IBaseTaskData* NewTaskIdleGuarder(Actor* actor, TaskDeclaration* declaration);
// The go-aside task's (TaskGoAside::NewTask).
IBaseTaskData* NewTaskGoAside(Actor* actor, TaskDeclaration* declaration);
// The script task's (TaskScript::NewTask).
IBaseTaskData* NewTaskScript(Actor* actor, TaskDeclaration* declaration);
// The anchor task's (TaskAnchor::NewTask).
IBaseTaskData* NewTaskAnchor(Actor* actor, TaskDeclaration* declaration);
// The animation task's (TaskAnimation::NewTask).
IBaseTaskData* NewTaskAnimation(Actor* actor, TaskDeclaration* declaration);
// The find-player task's (TaskFindPlayer::NewTask) and the look-at-player task's (TaskLookPlayer::NewTask).
IBaseTaskData* NewTaskFindPlayer(Actor* actor, TaskDeclaration* declaration);
IBaseTaskData* NewTaskLookPlayer(Actor* actor, TaskDeclaration* declaration);
// The look-around task's (TaskLookAround::NewTask) and the investigate-point task's
// (TaskInvestigatePoint::NewTask).
IBaseTaskData* NewTaskLookAround(Actor* actor, TaskDeclaration* declaration);
IBaseTaskData* NewTaskInvestigatePoint(Actor* actor, TaskDeclaration* declaration);
// The investigate-body task's (TaskInvestigateBody::NewTask).
IBaseTaskData* NewTaskInvestigateBody(Actor* actor, TaskDeclaration* declaration);
// The call-alert task's (TaskCallAlert::NewTask).
IBaseTaskData* NewTaskCallAlert(Actor* actor, TaskDeclaration* declaration);

} // namespace Vesk::kavrel::ai
