// What the task folder adds to the level AI: the actors' task schedules, the task system
// manager, registered with the manager's factory, and the tasks' functions of the "AI" table
// (RegisterLevelAI calls it).
#pragma once

#include "Script/ScriptManager.h"

namespace Vesk::kavrel::ai
{

// The maker of task schedules, the task system manager and the tasks' functions of the manager
// table.
void RegisterTasksLevelAI();
// The tasks' functions of the manager table: the actor that follows the active player.
const ScriptFunctionList* GetTasksScriptFunctions();
// AI.Select: actors or doors by a query over their state, rooms and tasks.
const ScriptFunctionList* GetSelectScriptFunctions();

} // namespace Vesk::kavrel::ai
