// The hall's pool: still water standing on the hall's floor round the spot where the demo's second
// figure collapses, so that it falls in, floats and comes to rest there. It is a water zone of the
// world's global physics only (nothing draws it); the ocean's zone outdoors keeps the waves.
#pragma once

#include "world/DemoCrates.h"
#include "world/WorldChunkWriters.h"

namespace Vesk::worldfile
{

// Clear of the hall's door, its lift and its crates; its surface half a unit over the floor.
inline constexpr Vec3 kDemoPoolMin{-2.5f, 0.0f, -6.5f};
inline constexpr Vec3 kDemoPoolMax{1.2f, kDemoFloorTop + 0.5f, -1.5f};
// The figure's masses are in kilograms over sizes in metres (a tenth of the engine's scale), so
// the water that carries it weighs a tonne to the cubic unit.
inline constexpr float kDemoPoolDensity = 1000.0f;
inline constexpr float kDemoPoolDrag = 1.0f;

inline WaterZoneDesc DemoPoolZone()
{
    return {0, kDemoPoolMin, kDemoPoolMax, kDemoPoolDensity, kDemoPoolDrag}; // value 0: no waves
}

} // namespace Vesk::worldfile
