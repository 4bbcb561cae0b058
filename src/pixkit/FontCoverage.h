// Coverage of the font bitmaps: the rasteriser's 65 grey levels (0 to 64) rescaled to bytes.
#pragma once

#include <cstdint>

namespace pixkit
{

// An 8-bit grey value of the outline renderer to the nearest of the 65 levels.
inline uint32_t GreyLevel(uint32_t grey)
{
    return (grey * 64u + 127u) / 255u;
}

// A level to coverage: level x 255/64, truncated; above 250 is full, below 5 is none, so levels
// 63 and 64 are fully covered and levels 0 and 1 uncovered.
inline uint8_t LevelCoverage(uint32_t level)
{
    const uint32_t v = static_cast<uint32_t>(static_cast<float>(level) * 3.984375f);
    return static_cast<uint8_t>(v > 250 ? 255 : (v < 5 ? 0 : v));
}

} // namespace pixkit
