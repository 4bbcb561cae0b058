// The demo level's falling crates: the level's frames handed to the terrain world's physics
// (Update with the hand-off flag) until the crates that woke at load have come to rest; each
// crate's resting place is logged.
#pragma once

#include <cstdint>

namespace Vesk
{
class TerrainWorld;
}

namespace Vesk::kavrel
{

struct DemoCratesResult
{
    int32_t bodies = 0;  // crates with a rigid body
    int32_t resting = 0; // of them at rest at the end
    int32_t frames = 0;  // frames run
};

// At most maxSeconds of 60 Hz frames; each frame waits for the physics pass it started, so a run
// is the same every time.
DemoCratesResult RunDemoCrates(TerrainWorld& world, float maxSeconds = 4.0f);

} // namespace Vesk::kavrel
