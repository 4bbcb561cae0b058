// The demo level's unit of length. The data builder writes every length of the demo files (places,
// sizes, radii, distances, heights, speeds and accelerations) as a multiple of it, and the game's
// demo routines and the tests that stand things at demo places take their lengths from it too, so
// the whole demo can be built at another size by changing this one value.
//
// The engine's own distances (what a character reaches, sees, hears; how far a use action or a
// door looks) are fixed in the code and fit a figure about 18 units tall: the demo stands at 10.
// Angles, times, counts, colours and masses are not lengths and never scale (so densities, given
// per cubic unit, are divided by the cube of the scale to keep each body's mass).
#pragma once

namespace Vesk
{

inline constexpr float kDemoScale = 10.0f;

} // namespace Vesk
