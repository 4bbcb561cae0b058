// The client's tests run with the characters registered as items and weapons reach them, as the
// game's object model start-up registers them.
#include "Client/characters/BaseCombatActor.h"

namespace
{

const bool g_Registered = (Vesk::kavrel::RegisterItemCharacters(), true);

} // namespace
