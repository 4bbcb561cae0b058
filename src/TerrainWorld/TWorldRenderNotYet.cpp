// The world frame's passes that are not built yet, one small block each. They draw nothing and
// change no state.
#include "TerrainWorld/TerrainWorld.h"

namespace Vesk
{

// ---- Highlights (not yet): nodes and world models carry no highlight colour yet ----
void TerrainWorld::RenderHighlights(float timeStep, bool apply)
{
    (void)timeStep;
    (void)apply;
}

// ---- The world models' animation after the frame (not yet) ----
void TerrainWorld::AdvanceWorldAnimations(float timeStep, uint32_t frameStamp)
{
    (void)timeStep;
    (void)frameStamp;
}

} // namespace Vesk
