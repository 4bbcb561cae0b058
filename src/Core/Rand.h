// The engine's random generator: 15-bit results (0 to 32767) from a linear congruential
// sequence. Each thread has its own state, starting from seed 1, so a thread's seeded draws are
// reproducible whatever other threads draw.
#pragma once

#include <cstdint>

namespace Vesk
{

inline constexpr int32_t VESK_RAND_MAX = 32767;

int32_t Rand();
void SeedRand(uint32_t seed);

} // namespace Vesk
