// Stand-ins for the function lists that other source files of the table "AI" define: not yet
// there, each list is empty.
#include "AI/AI_ManagerScript.h"

namespace Vesk::kavrel::ai
{

namespace
{
const ScriptFunctionList g_NotYet[] = {{nullptr, nullptr}};
} // namespace

// Not yet: the players, actors and objects, the navigation, volumes, zones, sounds, anchors and doors.
const ScriptFunctionList* GetWorldScriptFunctions()
{
    return g_NotYet;
}

// Not yet: the anchor manager's anchors, so no anchor handle names a live anchor.
BaseAnchor* FindLiveAnchor(Manager*, const ::Vesk::ILuaObject*)
{
    return nullptr;
}

} // namespace Vesk::kavrel::ai
