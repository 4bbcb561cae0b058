// The actor functions of the script table "AI" (their list and constants are handed to the
// registration through AI_ManagerScript.h): their count and the reading of task parameters.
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

// The number of actor functions in the list (the list ends with a pair of nulls).
inline constexpr uint32_t ACTOR_SCRIPT_FUNCTIONS = 45;

// Adds the task parameters of the script table at the index: every pair with a text key whose
// value is a float, an integer, a text, a boolean or a table with all of x, y and z.
void ReadTaskParams(lua_State* L, int index, utility::VariantTableParams& out);

} // namespace Vesk::kavrel::ai
