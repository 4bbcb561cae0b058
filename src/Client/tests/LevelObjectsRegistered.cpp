// The client's tests run with the level's tag points and items registered, as the game's object
// model start-up registers them.
#include "Client/objects/BaseItem.h"
#include "Client/objects/TagPoint.h"

namespace
{

const bool g_Registered = (Vesk::kavrel::RegisterLevelTagPoints(), Vesk::kavrel::RegisterLevelItems(), true);

} // namespace
