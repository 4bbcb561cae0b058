// What the navigation folder adds to the level AI at start-up: its component classes, registered
// with the manager's factory, and its functions of the "AI" table.
#pragma once

#include "Script/ScriptManager.h"

namespace Vesk::kavrel::ai
{

// The space, the waypoint network, the dynamic obstacles, the path manager, the navigate service
// and the room analyzer, and the folder's functions of the manager table.
void RegisterNavigationLevelAI();

// The folder's functions of the manager table: the navigation tests, the dynamic obstacles and the doors.
const ScriptFunctionList* GetNavigationScriptFunctions();

} // namespace Vesk::kavrel::ai
