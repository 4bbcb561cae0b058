// The hall's pool: still water standing on the hall's floor round the spot where the demo's second
// figure collapses, so that it falls in, floats and comes to rest there. It is a water zone of the
// world's global physics only (nothing draws it); the ocean's zone outdoors keeps the waves.
#pragma once

#include "world/DemoCrates.h"
#include "world/DemoUnits.h"
#include "world/WorldChunkWriters.h"

namespace Vesk::worldfile
{

// Clear of the hall's door, its lift and its crates; its surface half a unit over the floor. The
// bottle on the hall's floor lies a quarter unit beyond its side: a body's water is found by its
// box grown by the engine's margin of one unit, which must not reach into the pool.
inline constexpr Vec3 kDemoPoolMin = DemoAt(-2.5f, 0.0f, -6.5f);
inline constexpr Vec3 kDemoPoolMax{1.0f * kDemoScale, kDemoFloorTop + 0.5f * kDemoScale, -1.5f * kDemoScale};
// The figure's masses are in kilograms and a metre is kDemoScale units, so the water that
// carries it weighs a tonne to the cubic metre: 1000 to the cubic unit at a unit of a metre (a
// tenth of the engine's scale), 1 (like the ocean's) at the engine's own size. What floats and
// how deep it sinks stay the same at any scale.
inline constexpr float kDemoPoolDensity = 1000.0f / (kDemoScale * kDemoScale * kDemoScale);
inline constexpr float kDemoPoolDrag = 1.0f;

inline WaterZoneDesc DemoPoolZone()
{
    return {0, kDemoPoolMin, kDemoPoolMax, kDemoPoolDensity, kDemoPoolDrag}; // value 0: no waves
}

} // namespace Vesk::worldfile
