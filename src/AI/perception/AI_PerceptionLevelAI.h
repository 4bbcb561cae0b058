// What the perception folder adds to the level AI at start-up: its component classes, registered
// with the manager's factory, and its functions of the "AI" table.
#pragma once

#include "Script/ScriptManager.h"

namespace Vesk::kavrel::ai
{

// The sense machine, the memory manager, the camouflage, conference and vision analyzers, the
// zones, the wear forms, the sound types and the guards' voices, and the folder's functions of
// the manager table.
void RegisterPerceptionLevelAI();

// The folder's functions of the manager table: the perception volumes, the zones and the AI sounds.
const ScriptFunctionList* GetPerceptionScriptFunctions();

} // namespace Vesk::kavrel::ai
