// The demo level's unit of length. The data builder writes every length of the demo files (places,
// sizes, radii, distances, heights, speeds and accelerations) as a multiple of it, and the game's
// demo routines and the tests that stand things at demo places take their lengths from it too, so
// the whole demo can be built at another size by changing this one value.
//
// The engine's own distances (what a character reaches, sees, hears; how far a use action or a
// door looks) are fixed in the code and fit a figure about 18 units tall, a demo at 10. Not yet:
// the demo still stands at 1, a tenth of that size, while its lengths are moved onto this value.
// Angles, times, counts, colours and masses are not lengths and never scale.
#pragma once

namespace Vesk
{

inline constexpr float kDemoScale = 10.0f;

} // namespace Vesk
