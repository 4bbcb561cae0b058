// The demo world's lengths in the demo's unit of length (kDemoScale): every place, size and
// distance the demo world files hold is given in it, so the whole demo grows or shrinks with it.
#pragma once

#include <array>

#include "game/DemoScale.h"

namespace Vesk::worldfile
{

// A place, an offset or a size of the demo world, in the demo's unit.
constexpr std::array<float, 3> DemoAt(float x, float y, float z)
{
    return {x * kDemoScale, y * kDemoScale, z * kDemoScale};
}

} // namespace Vesk::worldfile
