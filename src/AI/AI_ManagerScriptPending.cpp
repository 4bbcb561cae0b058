// Stand-ins for the function lists that other source files of the table "AI" define: not yet
// there, each list is empty.
#include "AI/AI_ManagerScript.h"

namespace Vesk::kavrel::ai
{

namespace
{
const ScriptFunctionList g_NotYet[] = {{nullptr, nullptr}};
const ScriptConstant g_NoConstants[] = {{nullptr, 0}};
} // namespace

// Not yet: AI.Select.
const ScriptFunctionList* GetSelectScriptFunctions()
{
    return g_NotYet;
}

// Not yet: the actor functions and the attention constants.
const ScriptFunctionList* GetActorScriptFunctions()
{
    return g_NotYet;
}

const ScriptConstant* GetActorScriptConstants()
{
    return g_NoConstants;
}

} // namespace Vesk::kavrel::ai
