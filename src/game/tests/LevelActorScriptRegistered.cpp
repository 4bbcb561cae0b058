// The game's tests that make a level without the application's start-up find the "Actor" table
// registered for its scripts, as the object model's start-up registers it.
#include "Client/app/CombatActorScript.h"

namespace
{

const bool g_Registered = (Vesk::kavrel::RegisterLevelActorScript(), true);

} // namespace
