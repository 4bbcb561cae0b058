// The script table "NPC" (its functions and the named policy words and event ids).
#pragma once

struct lua_State;

namespace Vesk
{
class ScriptManager;
}

namespace Vesk::kavrel::ai
{

class BaseNPC;

// Publishes the table on a script host (the static registrator does it for every host that
// registers all tables).
void RegisterNPCScript(ScriptManager* manager);

// The live NPC a script argument names (its script object as a light user data, or its script
// handle); null for anything else.
BaseNPC* ScriptObjectToNPC(lua_State* L, int index);

} // namespace Vesk::kavrel::ai
