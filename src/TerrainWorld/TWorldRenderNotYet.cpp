// The world frame's passes that are not built yet, one small block each. They draw nothing and
// change no state.
#include "TerrainWorld/TerrainWorld.h"

namespace Vesk
{

// ---- Glow (not yet): nothing to composite ----
bool TerrainWorld::RenderGlow()
{
    return false;
}

// ---- Colour table (not yet): declined ----
bool TerrainWorld::RenderTableFilter(Texture* table, float weight, bool* stateDirty, float blendTime, bool glowReady)
{
    (void)table;
    (void)weight;
    (void)stateDirty;
    (void)blendTime;
    (void)glowReady;
    return false;
}

// ---- Glow composite (not yet) ----
void TerrainWorld::CompositeGlow(bool* stateDirty)
{
    (void)stateDirty;
}

// ---- Ambient occlusion (not yet) ----
void TerrainWorld::RenderAmbientOcclusion() {}

// ---- Luminance (not yet) ----
void TerrainWorld::RenderLuminanceFilter(bool* stateDirty)
{
    (void)stateDirty;
}

// ---- Highlights (not yet) ----
void TerrainWorld::RenderHighlights(float timeStep, bool apply)
{
    (void)timeStep;
    (void)apply;
}

// ---- Depth of field (not yet) ----
void TerrainWorld::RenderDepthOfField(int32_t dofType)
{
    (void)dofType;
}

// ---- Radial blur (not yet) ----
void TerrainWorld::RenderRadialBlur(bool* stateDirty)
{
    (void)stateDirty;
}

// ---- Motion blur (not yet) ----
void TerrainWorld::RenderMotionBlurEffect(float timeStep)
{
    (void)timeStep;
}

// ---- The world models' animation after the frame (not yet) ----
void TerrainWorld::AdvanceWorldAnimations(float timeStep, uint32_t frameStamp)
{
    (void)timeStep;
    (void)frameStamp;
}

} // namespace Vesk
