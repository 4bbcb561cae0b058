// What the tactics folder adds to the level AI at start-up: its component classes, registered
// with the manager's factory, and its functions of the "AI" table.
#pragma once

#include "Script/ScriptManager.h"

namespace Vesk::kavrel::ai
{

// The tactical level, field and service, the anchor manager, the fire positions, the grenades,
// the risk level and the safety analyzers, the folder's functions of the manager table, the
// process-wide anchor script cache, the networks' fire points and the actors' tactical data.
void RegisterTacticsLevelAI();

// The folder's functions of the manager table: the tactical target.
const ScriptFunctionList* GetTacticsScriptFunctions();

} // namespace Vesk::kavrel::ai
