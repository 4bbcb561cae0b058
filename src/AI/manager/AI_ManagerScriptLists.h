// The lists of the manager table (the "AI" functions on the level's manager) that the folders
// above the manager hand in at start-up, each from its registration function: they are
// registered and unregistered with the manager's own lists, the manager as their upvalue.
#pragma once

#include "Script/ScriptManager.h"

namespace Vesk::kavrel::ai
{

// Adds the list (ended by a {nullptr, nullptr} pair) to the manager table of the managers
// registered from now on. Adding the same list again changes nothing; a null list is an
// assertion and false.
bool AddManagerScriptFunctions(const ScriptFunctionList* list);

} // namespace Vesk::kavrel::ai
