// Surface values: the 32-bit numbers that stand for the game's surface objects where a record
// keeps a surface in 32 bits (the collision solver's triangles, the standard movement's ground).
// A value is handed out the first time a surface is asked for and stays its value for the run;
// 0 stands for no surface.
#pragma once

#include <cstdint>

namespace Vesk
{

// The value of the surface (0 for null).
uint32_t SurfaceValueOf(const void* surface);
// The surface a value stands for; null for 0 or a value never handed out.
void* SurfaceOfValue(uint32_t value);

} // namespace Vesk
