// The client's tests run with the level's doors and lifts registered, as the game's object model
// start-up registers them.
#include "Client/characters/BaseDoor.h"

namespace
{

const bool g_Registered = (Vesk::kavrel::RegisterLevelDoors(), true);

} // namespace
