// The waypoint reference of the AI save stream (mark 'w'): a presence byte, then either the
// check hash, id and persistent id of a level waypoint, or 0xFFFFFFFF and the position of a
// temporary one, which loading makes anew. Loading finds a level waypoint by its persistent id
// when it has one, else by its id, through the manager's network manager. The item itself
// (WayPointItem) is the save stream's (AI_SaveReferences.h); the navigation registers its codec.
#pragma once

#include <cstdint>

#include "AI/foundation/AI_SaveReferences.h"

namespace Vesk::kavrel::ai
{
class WayPoint;
}

namespace Vesk::kavrel::ai::utility
{

// The check hash saved with a level waypoint: the low 16 bits of the sum of its coordinates,
// each cut toward zero, with its flag byte from bit 15 up. Never 0xFFFFFFFF.
uint32_t WayPointSaveHash(const WayPoint& waypoint);

} // namespace Vesk::kavrel::ai::utility
