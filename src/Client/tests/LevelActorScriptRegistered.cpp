// The tests run with the "Actor" table registered for the level's scripts, as the game's object
// model start-up registers it.
#include "Client/app/CombatActorScript.h"

namespace
{

const bool g_Registered = (Vesk::kavrel::RegisterLevelActorScript(), true);

} // namespace
