// The actor functions of the script table "AI": their list and constants, their registration,
// their count and the reading of task parameters.
#pragma once

#include <cstdint>

#include "Script/ScriptManager.h"

struct lua_State;

namespace Vesk::kavrel::ai
{

namespace utility
{
class VariantTableParams;
}
struct ScriptConstant;

// The actor table (no upvalue) and its constants (ended by a {nullptr, 0} entry).
const ScriptFunctionList* GetActorScriptFunctions();
const ScriptConstant* GetActorScriptConstants();
// The actor table (functions and constants) into "AI", and its removal. The script host's
// registrator (the actors' registration, AI_ActorsLevelAI.cpp) calls these for every host that
// registers all tables; they take the lock. Nothing without a host.
void RegisterActorTable(ScriptManager* host);
void UnregisterActorTable(ScriptManager* host);

// The number of actor functions in the list (the list ends with a pair of nulls).
inline constexpr uint32_t ACTOR_SCRIPT_FUNCTIONS = 45;

// Adds the task parameters of the script table at the index: every pair with a text key whose
// value is a float, an integer, a text, a boolean or a table with all of x, y and z.
void ReadTaskParams(lua_State* L, int index, utility::VariantTableParams& out);

} // namespace Vesk::kavrel::ai
