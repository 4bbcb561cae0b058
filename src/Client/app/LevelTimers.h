// How many script timers a level can hold: the first ones live inside the level, all of them in a
// block once there are more, whose capacity starts at twice the inline count and grows by the
// inline count within 16 bits. One more would find no room.
#pragma once

#include <cstdint>

namespace Vesk::kavrel
{

constexpr uint32_t MaxTimersFor(uint32_t inlineCount)
{
    return 2 * inlineCount + inlineCount * ((0xFFFFu - 2 * inlineCount) / inlineCount);
}

static_assert(MaxTimersFor(32) == 65504);

} // namespace Vesk::kavrel
