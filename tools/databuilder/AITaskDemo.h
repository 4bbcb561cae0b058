// The demo's task declarations: the default file "Scripts\tasks.veskvs" and the guards' own
// "Scripts\Tasks\guard.veskvs", which inherits it and adds the guards' tasks with their custom and
// input parameters and their weapon logics.
#pragma once

#include "Core/VScriptSave.h"

namespace Vesk::demo
{

inline constexpr const char* kDemoTasksFile = "Scripts\\tasks.veskvs";
inline constexpr const char* kDemoGuardTasksFile = "Scripts\\Tasks\\guard.veskvs";
// The guards' "Tasks" property: the name by which the AI reaches their file.
inline constexpr const char* kDemoGuardTasks = "scripts:Tasks\\guard.veskvs";
// The guards' own declaration: the disable class under a name of their own.
inline constexpr const char* kDemoGuardStunTask = "TASK_GUARD_STUNNED";
// The idle task: every actor's default, thinking with its own logic file.
inline constexpr const char* kDemoIdleTask = "TASK_IDLE";
inline constexpr const char* kDemoIdleLogicFile = "Scripts\\logic\\idle.veskvs";
inline constexpr const char* kDemoIdleLogic = "scripts:logic\\idle.veskvs";
// The demo guards' idle at their posts: the bench in the hall's queue, the figure's idle
// animations, voice commands and smoking; they talk with the "default" conference template.
inline constexpr const char* kDemoGuardIdleTask = "TASK_GUARD_IDLE";
// The idle animation the idle task plays: a state of the guards' animation database over the
// demo figure's own idle.
inline constexpr const char* kDemoIdleAnimation = "ANIMATION_IDLE";
// The bench anchor of the demo level, the one anchor of the guards' queue.
inline constexpr const char* kDemoIdleAnchor = "BN01";

// The look-around task: a guard turns to what he heard and looks at it; he stops at the sight
// of the player by a footstep near the point.
inline constexpr const char* kDemoLookAroundTask = "TASK_LOOK_AROUND";
inline constexpr const char* kDemoLookAroundLogicFile = "Scripts\\logic\\look_around.veskvs";
inline constexpr const char* kDemoLookAroundLogic = "scripts:logic\\look_around.veskvs";
// The investigate-point task: a guard walks to what he heard or the strange object he saw and
// looks around there, playing the figure's idle animation.
inline constexpr const char* kDemoInvestigatePointTask = "TASK_INVESTIGATE_POINT";
inline constexpr const char* kDemoInvestigatePointLogicFile = "Scripts\\logic\\investigate_point.veskvs";
inline constexpr const char* kDemoInvestigatePointLogic = "scripts:logic\\investigate_point.veskvs";

// The default declarations (every actor's until its own file is known); each task class adds its
// declaration here as it comes.
void FillDemoTasks(VScriptSave::Block& root);
// The guards' declarations: "Inherits" the default file.
void FillDemoGuardTasks(VScriptSave::Block& root);
// The idle task's logic file: its states, each one its own.
void FillDemoIdleLogic(VScriptSave::Block& root);
// The look-around and investigate-point tasks' logic files: their states, each one its own.
void FillDemoLookAroundLogic(VScriptSave::Block& root);
void FillDemoInvestigatePointLogic(VScriptSave::Block& root);

} // namespace Vesk::demo
