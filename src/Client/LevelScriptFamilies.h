// The families of the "Level" script table that live in files of their own; the table's
// registration joins each of them to the level's functions.
#pragma once

#include "Script/ScriptManager.h"

namespace Vesk::kavrel::levelscript
{

// Timers, triggers, action handlers and action lists; missions, statistics and switches.
const ScriptFunctionList* TimerFunctions();
const ScriptFunctionList* MissionFunctions();
// Items, weapons and containers; and the wear-form function of the table "AI".
const ScriptFunctionList* ItemFunctions();
const ScriptFunctionList* AIItemFunctions();

} // namespace Vesk::kavrel::levelscript
