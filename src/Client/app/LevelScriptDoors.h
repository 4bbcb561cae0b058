// The "Level" script functions of the doors, the lifts and the geometry helpers: doors are handed
// to scripts as handles checked against the level's door list on every use; lifts and helpers
// are named by their four-character identifiers.
#pragma once

#include <cstdint>

namespace Vesk::kavrel
{
class BaseLift;
}

namespace Vesk::kavrel::levelscript
{

// A call of the lift to a floor, as the script's CallLift makes it. A floor outside 0..31 (the
// width of a call mask) or outside the lift's own floors is refused with a warning and changes
// nothing; true when the lift took the call.
bool CallLift(BaseLift& lift, double floor, bool direct);

} // namespace Vesk::kavrel::levelscript
