// The creator of terrain worlds and the render globals all of them share: the post-process,
// motion-blur, luminance, filter, depth-of-field and ambient-occlusion shaders, the two shadow
// indirection cube maps, the particle renderer and the shadow-map render manager. The one
// creator of the process is the default world creator; it rebuilds the cube maps (the only
// globals in default-pool video memory) when the device comes back after a loss.
#pragma once

#include <cstdint>

#include "RenderSystem/RestorableResource.h"
#include "World/IWorld.h"

namespace Vesk
{

class PixelShader;
class VertexShader;
class Texture;
class TextureCUBE;
class RenderTarget;
class RenderManager;
class ParticleRender;

inline constexpr int32_t NUM_TABLE_FILTER_KEYS = 6;
inline constexpr int32_t NUM_DOF_SHADERS = 3;
inline constexpr uint32_t kTableFilterKeys[NUM_TABLE_FILTER_KEYS] = {0x0, 0x4, 0x10, 0x14, 0x4010, 0x4014};
inline constexpr uint32_t kDepthOfFieldKeys[NUM_DOF_SHADERS] = {0x0, 0x20, 0x10};

// The point-light shadow atlas the indirection maps point into: three columns and two rows of
// 512-texel cells.
inline constexpr int32_t SHADOW_ATLAS_WIDTH = 1536;
inline constexpr int32_t SHADOW_ATLAS_HEIGHT = 1024;
inline constexpr int32_t NUM_INDIRECTION_MAPS = 2;
inline constexpr int32_t kIndirectionMapEdges[NUM_INDIRECTION_MAPS] = {256, 128};

class TerrainWorldCreator final : public WorldCreator, public RestorableResource
{
public:
    constexpr TerrainWorldCreator() = default;

    IWorld* Create() override;
    const char* GetName() const override { return "TerrainWorld"; }
    void ResetRenderSettings() override;
    bool InitWorldGlobals() override;
    void ReleaseWorldGlobals() override;
    void SetRenderSwitch(int32_t kind, int32_t flag) override;
    bool GetRenderSwitch(int32_t kind) const override;

    uint32_t ReleaseDeviceObjects() override;
    bool RestoreDeviceObjects(IDirect3DDevice9* device) override;
    uint32_t GetTypeTag() override;
};

// The world globals.
struct TWorldGlobals
{
    bool Initialized = false;
    PixelShader* RadialBlurPShader = nullptr;
    VertexShader* RadialBlurVShader = nullptr;
    PixelShader* LuminanceShader = nullptr;
    PixelShader* TableFilterShaders[NUM_TABLE_FILTER_KEYS] = {};
    PixelShader* TableFilterLerpShaders[NUM_TABLE_FILTER_KEYS] = {};
    PixelShader* DepthOfFieldShaders[NUM_DOF_SHADERS] = {};
    PixelShader* SSAOBlurShader = nullptr;
    VertexShader* SSAOVShader = nullptr;
    Texture* SSAOFilterTexture = nullptr;
    TextureCUBE* IndirectionMaps[NUM_INDIRECTION_MAPS] = {};
    RenderTarget* ShadowMapTarget = nullptr;
    RenderTarget* RefractionTarget = nullptr;
    bool RenderSwitches[3] = {true, true, true};
};

extern TerrainWorldCreator g_TerrainWorldCreator;
extern TWorldGlobals g_TWorldGlobals;
extern VertexShader* g_PostVertexShader;
extern PixelShader* g_SimpleTexturePShader;
extern PixelShader* g_BloomPShader;
extern PixelShader* g_BloomColorShader;
extern PixelShader* g_MotionBlurShader;
extern PixelShader* g_SSAOShader;
extern ParticleRender* s_ParticleRender;
extern RenderManager* s_ShadowManager;

// Builds the two indirection cube maps unless the first exists; false when a map failed.
bool InitShadowIndirectionMaps();
// The texel of face f of map m at (x, y): the atlas coordinates, each as 16 bits (red, green).
void ComputeIndirectionTexel(int32_t map, int32_t face, int32_t x, int32_t y, uint16_t& red, uint16_t& green);
// Makes the terrain world's creator the default world creator (it is from program start when
// this unit is linked); the creator.
TerrainWorldCreator* InstallTerrainWorldCreator();

} // namespace Vesk
