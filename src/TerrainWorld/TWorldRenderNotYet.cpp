// The world frame's passes that are not built yet, one small block each. They draw nothing and
// change no state.
#include "TerrainWorld/TerrainWorld.h"

namespace Vesk
{

// ---- The world models' animation after the frame (not yet) ----
void TerrainWorld::AdvanceWorldAnimations(float timeStep, uint32_t frameStamp)
{
    (void)timeStep;
    (void)frameStamp;
}

} // namespace Vesk
