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

// The default declarations (every actor's until its own file is known); each task class adds its
// declaration here as it comes.
void FillDemoTasks(VScriptSave::Block& root);
// The guards' declarations: "Inherits" the default file.
void FillDemoGuardTasks(VScriptSave::Block& root);

} // namespace Vesk::demo
