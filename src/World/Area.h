// World areas (rooms) as the systems outside the world keep them: a 32-bit handle that the world
// hands out and takes back. 0 names no area (or "find it" where an operation takes a hint) and
// VESK_INVALID the outside of every area.
#pragma once

#include "Core/Types.h"

#include <cstdint>

namespace Vesk
{

using AreaHandle = uint32_t;

inline constexpr AreaHandle AREA_NONE = 0;
inline constexpr AreaHandle AREA_OUTSIDE = VESK_INVALID;

} // namespace Vesk
