// The game's tests that make a level without the application's start-up find its doors and lifts
// registered, as the object model's start-up registers them.
#include "Client/characters/BaseDoor.h"

namespace
{

const bool g_Registered = (Vesk::kavrel::RegisterLevelDoors(), true);

} // namespace
