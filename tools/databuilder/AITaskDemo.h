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

// The investigate-body task: a guard who finds a body runs to it, looks at it and looks round;
// its logic file names its states.
inline constexpr const char* kDemoInvestigateBodyTask = "TASK_INVESTIGATE_BODY";
inline constexpr const char* kDemoInvestigateBodyLogicFile = "Scripts\\logic\\investigate_body.veskvs";
inline constexpr const char* kDemoInvestigateBodyLogic = "scripts:logic\\investigate_body.veskvs";
// The call-alert task: the guard runs to an alarm phone and uses it.
inline constexpr const char* kDemoCallAlertTask = "TASK_CALL_ALERT";
inline constexpr const char* kDemoCallAlertLogicFile = "Scripts\\logic\\call_alert.veskvs";
inline constexpr const char* kDemoCallAlertLogic = "scripts:logic\\call_alert.veskvs";

// The default declarations (every actor's until its own file is known); each task class adds its
// declaration here as it comes.
void FillDemoTasks(VScriptSave::Block& root);
// The guards' declarations: "Inherits" the default file.
void FillDemoGuardTasks(VScriptSave::Block& root);
// The idle task's logic file: its states, each one its own.
void FillDemoIdleLogic(VScriptSave::Block& root);
// The investigate-body and call-alert tasks' logic files: their states, each one its own.
void FillDemoInvestigateBodyLogic(VScriptSave::Block& root);
void FillDemoCallAlertLogic(VScriptSave::Block& root);

} // namespace Vesk::demo
