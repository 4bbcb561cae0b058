// The waypoint reference of the AI save stream (mark 'w'): a presence byte, then either the
// check hash, id and persistent id of a level waypoint, or 0xFFFFFFFF and the position of a
// temporary one, which loading makes anew. Loading finds a level waypoint by its persistent id
// when it has one, else by its id, through the manager's network manager.
#pragma once

#include <cstdint>

#include "AI/foundation/AI_SerializerEx.h"

namespace Vesk::kavrel::ai
{
class WayPoint;
}

namespace Vesk::kavrel::ai::utility
{

// The check hash saved with a level waypoint: the low 16 bits of the sum of its coordinates,
// each cut toward zero, with its flag byte from bit 15 up. Never 0xFFFFFFFF.
uint32_t WayPointSaveHash(const WayPoint& waypoint);

// A waypoint reference: a pointer to the slot it is read into or written from.
struct WayPointItem
{
    const WayPoint** waypoint;
};

template <> struct SerializeAdapterObject<WayPointItem> : PlainAdapterBase<WayPointItem>
{
    static constexpr uint32_t kSize = 4;
    static bool WriteFormat(ISave* s, char*) { return s->WriteChar('w'); }
    static bool ReadFormat(ILoad* l, char* e);
    static bool Write(ISave* s, char* e, const WayPointItem& v, IManager* manager, uint32_t);
    static bool Read(ILoad* l, char* e, WayPointItem& v, IManager* manager, uint32_t);
};

} // namespace Vesk::kavrel::ai::utility
