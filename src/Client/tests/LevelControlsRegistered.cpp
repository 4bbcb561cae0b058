// The client's tests make their levels with the player's controls registered, as the game
// program registers them.
#include "Client/player/ActorControl.h"

namespace
{

const bool g_Registered = (Vesk::kavrel::RegisterLevelControls(), true);

} // namespace
