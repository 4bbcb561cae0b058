// What the folders above the manager add to the level AI: their component classes, registered
// with the manager's factory, and their functions of the "AI" table. The program calls
// RegisterLevelAI once before it makes its first manager (where it registers the manager's
// creator); a manager made without it lacks those components and says so.
#pragma once

#include "Script/ScriptManager.h"

namespace Vesk::kavrel::ai
{

// The task system manager and the tasks' functions of the manager table.
void RegisterTasksLevelAI();
// The tasks' functions of the manager table: the actor that follows the active player.
const ScriptFunctionList* GetTasksScriptFunctions();

// Every folder's classes and functions: the actors', the NPC's, perception's, navigation's,
// tactics' and the tasks'. Calling it again changes nothing.
void RegisterLevelAI();

} // namespace Vesk::kavrel::ai
