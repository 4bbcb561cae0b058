// The "AI" table's functions on players, actors and objects (AI_ScriptPlayers.cpp) and on
// navigation, perception volumes, zones, sounds, anchors and doors (AI_ScriptWorld.cpp); the
// manager table's registration takes both through GetWorldScriptFunctions.
#pragma once

#include "Script/ScriptManager.h"

namespace Vesk::kavrel::ai
{

const ScriptFunctionList* ScriptPlayerFunctions();
const ScriptFunctionList* ScriptWorldFunctions();

} // namespace Vesk::kavrel::ai
