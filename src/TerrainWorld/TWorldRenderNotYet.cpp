// The world frame's passes that are not built yet, one small block each. They draw nothing and
// change no state, except that the landscape is drawn plainly, so that a frame still shows the
// world. The sun cascades answer false: the opaque pass draws unshadowed.
#include "Landscape/LandScape.h"
#include "TerrainWorld/TWorldCull.h"
#include "TerrainWorld/TerrainWorld.h"

namespace Vesk
{

// ---- Terrain (not yet: the patches the cull collected are drawn plainly, with the world's fog,
// without the receiver flags, detail distance or batch mode of the terrain pass) ----
void TerrainWorld::RenderTerrain(Camera& camera, bool csm)
{
    (void)csm;
    SetTerrainFog();
    ViewFrame& frame = m_ViewFrames[m_RenderViewFrame];
    m_Terrain->SetRenderLeafs(frame.m_LandscapePatches, frame.m_NumLandscapePatches);
    m_TerrainVisible = frame.m_NumLandscapePatches > 0 && m_Terrain->Prepare(&camera);
}

// ---- Sun cascades (not yet): declined, so the frame is drawn unshadowed ----
bool TerrainWorld::RenderCascadeShadowMaps(Camera& camera, float frameTime, bool terrain, bool vegetation,
                                           bool renderCascadedDepthmap)
{
    (void)camera;
    (void)frameTime;
    (void)terrain;
    (void)vegetation;
    (void)renderCascadedDepthmap;
    return false;
}

// ---- Point lights with cube shadows (not yet) ----
void TerrainWorld::RenderShadowLights(float time, float timeStep)
{
    (void)time;
    (void)timeStep;
}

// ---- Projected lights (not yet) ----
void TerrainWorld::RenderProjectedLights(float timeStep, bool inside)
{
    (void)timeStep;
    (void)inside;
}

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
