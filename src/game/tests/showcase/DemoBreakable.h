// The demo level's breakable crate and explosion, until the game's weapons do it: hits of 10
// damage on the breakable brush until it breaks, the break carried out as the physics hand-off
// does, and an explosion where it stood that pushes its loose parts; each step is logged.
#pragma once

#include <cstdint>

namespace Vesk
{
class TerrainWorld;
}

namespace Vesk::kavrel
{

struct DemoBreakableResult
{
    int32_t hits = 0;   // hits until the brush broke (0: there was no breakable brush)
    bool broken = false;
    int32_t parts = 0;  // dynamic brushes made by the break
    int32_t pushed = 0; // loose parts the explosion reached (at once or when their physics wakes)
};

DemoBreakableResult RunDemoBreakable(TerrainWorld& world);

} // namespace Vesk::kavrel
