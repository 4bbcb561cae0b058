// The client's tests run with the level's tag points registered, as the game's object model
// start-up registers them.
#include "Client/objects/TagPoint.h"

namespace
{

const bool g_Registered = (Vesk::kavrel::RegisterLevelTagPoints(), true);

} // namespace
