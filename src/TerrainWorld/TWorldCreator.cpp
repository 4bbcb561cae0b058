// The terrain world's creator and the render globals all worlds share.
#include "TerrainWorld/TWorldCreator.h"

#include <cmath>
#include <new>

#include "Core/Log.h"
#include "EffectSystem/ParticleRender.h"
#include "RenderSystem/RenderManager.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/RenderTarget.h"
#include "RenderSystem/Shaders.h"
#include "RenderSystem/Texture.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "TerrainWorld/TerrainWorld.h"
#include "UI/ConVar.h"

namespace Vesk
{

// Creates terrain worlds and builds and tears down the render resources they share.
// InitWorldGlobals registers the creator with the render server, loads the shaders, builds the
// shadow cube maps and creates the particle renderer and shadow manager; further calls do nothing
// until ReleaseWorldGlobals has undone that work. Both keep their state in g_TWorldGlobals and the
// loose pointers beside it, where null means not loaded. Around a device loss,
// ReleaseDeviceObjects and RestoreDeviceObjects drop and rebuild just the cube maps, through the
// same helpers that the full load and release use.
TerrainWorldCreator g_TerrainWorldCreator;
TWorldGlobals g_TWorldGlobals;
VertexShader* g_PostVertexShader = nullptr;
PixelShader* g_SimpleTexturePShader = nullptr;
PixelShader* g_BloomPShader = nullptr;
PixelShader* g_BloomColorShader = nullptr;
PixelShader* g_MotionBlurShader = nullptr;
PixelShader* g_SSAOShader = nullptr;
ParticleRender* s_ParticleRender = nullptr;
RenderManager* s_ShadowManager = nullptr;

namespace
{

// The terrain world is the default world wherever this unit is linked.
struct InstallAtStart
{
    // Runs while this unit's globals are initialized, before main. The creator has a constexpr
    // constructor, so its address can be handed out whatever order the units start in.
    InstallAtStart() { g_DefaultWorldCreator = &g_TerrainWorldCreator; }
} s_InstallAtStart;

// Each face's rectangle in the atlas (x0, y0, x1, y1), per map.
constexpr int32_t kFaceRects[NUM_INDIRECTION_MAPS][6][4] = {
    {{4, 4, 508, 508},
     {4, 516, 508, 1020},
     {516, 4, 1020, 508},
     {516, 516, 1020, 1020},
     {1028, 4, 1532, 508},
     {1028, 516, 1532, 1020}},
    {{2, 2, 254, 254},
     {2, 514, 254, 766},
     {514, 2, 766, 254},
     {514, 514, 766, 766},
     {1026, 2, 1278, 254},
     {1026, 514, 1278, 766}},
};

// Works for whatever has a Release method, so the render targets go through it too. Clearing the
// pointer makes a second call harmless and lets the null asserts of InitWorldGlobals hold on the
// next load.
template <class T> void ReleaseShader(T*& shader)
{
    if (shader != nullptr)
        shader->Release();
    shader = nullptr;
}

// A variable that is not registered is skipped without a message. One that exists must already be
// a float, because the value is written without conversion.
void SetFloatVar(const char* name, float value)
{
    ConVar* v = ConVar::Find(name);
    if (v == nullptr)
        return;
    VESK_ASSERT_TEXT(v->GetType() == ConVar::T_FLOAT, "m_varType==T_FLOAT");
    v->SetFloat(value);
}

void SetIntVar(const char* name, int32_t value)
{
    ConVar* v = ConVar::Find(name);
    if (v == nullptr)
        return;
    VESK_ASSERT_TEXT(v->GetType() == ConVar::T_INT, "m_varType==T_INT");
    v->SetInt(value);
}

// One map: a system-memory cube filled face by face, copied into a default-pool cube.
TextureCUBE* BuildIndirectionMap(RenderServer& rs, int32_t map)
{
    // The caller owns the returned texture. Each failure path gives back what was created so far
    // and returns null.
    IDirect3DDevice9* device = rs.GetDevice();
    if (device == nullptr)
        return nullptr;
    const uint32_t edge = uint32_t(kIndirectionMapEdges[map]);
    IDirect3DCubeTexture9* gpu = nullptr;
    IDirect3DCubeTexture9* staging = nullptr;
    // A default-pool cube without dynamic usage cannot be locked, so the texels are written to a
    // system-memory twin of the same size, format and single level, the pairing UpdateTexture
    // needs. If the first creation fails the second is not tried and staging stays null, hence the
    // separate null checks below.
    if (FAILED(device->CreateCubeTexture(edge, 1, 0, D3DFMT_G16R16, D3DPOOL_DEFAULT, &gpu, nullptr)) ||
        FAILED(device->CreateCubeTexture(edge, 1, 0, D3DFMT_G16R16, D3DPOOL_SYSTEMMEM, &staging, nullptr)))
    {
        if (gpu != nullptr)
            gpu->Release();
        if (staging != nullptr)
            staging->Release();
        return nullptr;
    }
    for (int32_t face = 0; face < 6; ++face)
    {
        D3DLOCKED_RECT locked{};
        if (FAILED(staging->LockRect(D3DCUBEMAP_FACES(face), 0, &locked, nullptr, 0)))
        {
            gpu->Release();
            staging->Release();
            return nullptr;
        }
        for (uint32_t y = 0; y < edge; ++y)
        {
            // Rows are stepped by the driver's Pitch, which may be larger than edge * 4 bytes. In
            // G16R16 the low word is red, so each texel is the pair row[x * 2] (red) and row[x * 2
            // + 1] (green).
            auto* row = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch));
            for (uint32_t x = 0; x < edge; ++x)
                ComputeIndirectionTexel(map, face, int32_t(x), int32_t(y), row[x * 2], row[x * 2 + 1]);
        }
        staging->UnlockRect(D3DCUBEMAP_FACES(face), 0);
    }
    const bool copied = SUCCEEDED(device->UpdateTexture(staging, gpu));
    // The staging cube is finished with whether or not the copy succeeded, so it goes before the
    // result is checked.
    staging->Release();
    if (!copied)
    {
        gpu->Release();
        return nullptr;
    }
    auto* texture = new (std::nothrow) TextureCUBE();
    const bool wrapped = texture != nullptr && texture->SetTexture(gpu);
    gpu->Release(); // the texture object holds its own reference
    if (!wrapped)
    {
        // The local reference to the cube is already gone here, so only the wrapper is left to
        // release.
        if (texture != nullptr)
            texture->Release();
        return nullptr;
    }
    return texture;
}

void ReleaseIndirectionMaps()
{
    for (TextureCUBE*& map : g_TWorldGlobals.IndirectionMaps)
        if (map != nullptr)
        {
            map->Release();
            map = nullptr;
        }
}

} // namespace

// Maps the texel grid of a face onto the texel centres of its atlas rectangle. Map 0, face 0, x =
// 0 gives (0 + 0.5 + 4) / 1536, stored as 192; x = 255 gives (503 + 0.5 + 4) / 1536, stored as
// 21653. The caller must keep map, face, x and y in range, as nothing is checked.
void ComputeIndirectionTexel(int32_t map, int32_t face, int32_t x, int32_t y, uint16_t& red, uint16_t& green)
{
    const int32_t* r = kFaceRects[map][face];
    // Dividing by edge - 1 (255 or 127) makes the last texel land on the rectangle's last texel
    // centre. Together with the half-texel offset, this keeps coordinates from pointing into a
    // neighbouring cell.
    const float e = float(kIndirectionMapEdges[map] - 1);
    const float u = ((float(x) / e) * float(r[2] - r[0] - 1) + 0.5f + float(r[0])) / float(SHADOW_ATLAS_WIDTH);
    const float v = ((float(y) / e) * float(r[3] - r[1] - 1) + 0.5f + float(r[1])) / float(SHADOW_ATLAS_HEIGHT);
    // Adding 0.5 rounds to nearest. The rectangles end inside the atlas, so u and v stay below 1
    // and the result fits 16 bits.
    red = uint16_t(u * 65535.0f + 0.5f);
    green = uint16_t(v * 65535.0f + 0.5f);
}

// Called on the first load and again after a device loss. The second call rebuilds because
// ReleaseIndirectionMaps has set the entries to null.
bool InitShadowIndirectionMaps()
{
    if (g_TWorldGlobals.IndirectionMaps[0] != nullptr)
        return true;
    if (g_pRenderSg == nullptr)
        return false;
    for (int32_t map = 0; map < NUM_INDIRECTION_MAPS; ++map)
    {
        g_TWorldGlobals.IndirectionMaps[map] = BuildIndirectionMap(*g_pRenderSg, map);
        if (g_TWorldGlobals.IndirectionMaps[map] == nullptr)
        {
            // The number logged is the edge length, 256 or 128, not the map's index.
            LogWarning("WARNING: Failed to create indirection map <%d>..", kIndirectionMapEdges[map]);
            return false;
        }
    }
    return true;
}

TerrainWorldCreator* InstallTerrainWorldCreator()
{
    g_DefaultWorldCreator = &g_TerrainWorldCreator;
    return &g_TerrainWorldCreator;
}

IWorld* TerrainWorldCreator::Create()
{
    // Returns null when memory runs out instead of throwing, so the caller has to check.
    return new (std::nothrow) TerrainWorld();
}

void TerrainWorldCreator::ResetRenderSettings()
{
    SetFloatVar("r_dofsky", 1.0f);
    SetFloatVar("r_motionblur", 0.0f);
    SetFloatVar("r_lodfactor", 1.0f);
    SetFloatVar("r_fogfactor", 1.0f);
    SetIntVar("r_shadowmaplimit", 0);
    SetFloatVar("r_terrainlod", 600.0f);
    SetFloatVar("r_farclip", 4000.0f);
    SetFloatVar("r_nearclip", 1.0f);
}

// Every path returns true: a shader, texture or script that fails to load does not stop the start,
// and its pointer may stay null.
bool TerrainWorldCreator::InitWorldGlobals()
{
    TWorldGlobals& g = g_TWorldGlobals;
    if (g.Initialized)
        return true;
    // Set before the work and regardless of the render server. When there is no server the shaders
    // are skipped, and a later call will not load them until ReleaseWorldGlobals has cleared the
    // flag.
    g.Initialized = true;
    RenderServer* rs = g_pRenderSg;
    if (rs != nullptr)
    {
        // Registration brings the release and restore callbacks for the cube maps. The check keeps
        // the creator from being entered twice.
        if (!rs->IsRestorableResourceRegistered(this))
            rs->RegisterRestorableResource(this);

        // A pointer still set here would be overwritten and its reference lost, so the globals
        // must have been released first.
        VESK_ASSERT_TEXT(g_PostVertexShader == nullptr, "g_PostVertexShader==NULL");
        g_PostVertexShader = rs->GetVertexShader("vs:PostProcessSimple.vsh");
        if (g_PostVertexShader == nullptr)
            LogWarning("WARNING: Failed to intialize glow vertex shader (PostProcessSimple.vsh)");
        g.RadialBlurPShader = rs->GetPixelShader("ps:RadialBlur.psh");
        g.RadialBlurVShader = rs->GetVertexShader("vs:RadialBlur.vsh");

        VESK_ASSERT_TEXT(g_SimpleTexturePShader == nullptr, "g_SimpleTexturePShader==NULL");
        VESK_ASSERT_TEXT(g_BloomPShader == nullptr, "g_BloomPShader==NULL");
        VESK_ASSERT_TEXT(g_BloomColorShader == nullptr, "g_BloomColorShader==NULL");
        g_SimpleTexturePShader = rs->GetPixelShader("ps:Texture.psh");
        if (g_SimpleTexturePShader == nullptr)
            LogWarning("WARNING: Failed to initialize Texture.psh..");
        g_BloomPShader = rs->GetPixelShader("ps:TextureAdd.psh");
        if (g_BloomPShader == nullptr)
            LogWarning("WARNING: Failed to initialize TextureAdd.psh");
        g_BloomColorShader = rs->GetPixelShader("ps:BloomColorBlur.psh");
        if (g_BloomColorShader == nullptr)
            LogWarning("WARNING: Failed to initialize BloomColorBlur.psh");

        VESK_ASSERT_TEXT(g_MotionBlurShader == nullptr, "g_MotionBlurShader==NULL");
        g_MotionBlurShader = rs->GetPixelShader("ps:SimpleMotion.psh");
        g.LuminanceShader = rs->GetPixelShader("ps:Luminance.psh");

        for (int32_t i = 0; i < NUM_TABLE_FILTER_KEYS; ++i)
        {
            // Slot i of both filter arrays belongs to kTableFilterKeys[i], so code that picks a
            // shader by index depends on the order of that table.
            const PixelShaderKey key = kTableFilterKeys[i];
            g.TableFilterShaders[i] = rs->GetPixelShader("ps:PostFilterTable.psh", &key);
            if (g.TableFilterShaders[i] == nullptr)
                LogWarning("WARNING: Failed to initialize table post filter effect pixel shader (0x%X)", key);
            g.TableFilterLerpShaders[i] = rs->GetPixelShader("ps:PostFilterTableLerp.psh", &key);
            if (g.TableFilterLerpShaders[i] == nullptr)
                LogWarning("WARNING: Failed to initialize table post filter lerp shader (0x%X)", key);
        }
        for (int32_t i = 0; i < NUM_DOF_SHADERS; ++i)
        {
            const PixelShaderKey key = kDepthOfFieldKeys[i];
            g.DepthOfFieldShaders[i] = rs->GetPixelShader("ps:DepthOfField.psh", &key);
        }

        // Ambient occlusion needs pixel shader 3.0. The server's flag word says nothing about the
        // device's shaders (its low bits mark a texture sweep and the dynamic buffers), so the
        // shader version alone decides.
        if (rs->GetDeviceCaps().PixelShaderVersion >= D3DPS_VERSION(3, 0))
        {
            VESK_ASSERT_TEXT(g_SSAOShader == nullptr, "g_SSAOShader==NULL");
            const PixelShaderKey key = 0;
            g_SSAOShader = rs->GetPixelShader("ps:AmbientOcclusion.psh", &key);
            g.SSAOBlurShader = rs->GetPixelShader("ps:AmbientOcclusionBlur.psh", &key);
            g.SSAOVShader = rs->GetVertexShader("vs:AmbientOcclusion.vsh");
            g.SSAOFilterTexture = rs->CreateTexture("textures:ssaofilter.tga<mips=none>");
        }
        InitShadowIndirectionMaps();
    }

    // A missing physics manager and a failed load end in the same warning; Load is not called on a
    // null manager.
    if (TPhysicsManager* physics = TPhysicsManager::m_Sg; physics == nullptr || !physics->Load("scripts:Physics.veskvs"))
        LogWarning("WARNING: Failed to load physics.veskvs");

    VESK_ASSERT_TEXT(s_ParticleRender == nullptr, "s_ParticleRender==NULL");
    // Created even without a render server, and kept when Initialize fails, so s_ParticleRender is
    // set after every completed load.
    s_ParticleRender = new ParticleRender();
    s_ParticleRender->SetMaxParticleEmitters(512);
    if (!s_ParticleRender->Initialize())
        LogWarning("WARNING: Failed to initialize particle render");

    VESK_ASSERT_TEXT(s_ShadowManager == nullptr, "s_ShadowManager==NULL");
    s_ShadowManager = new RenderManager(true);
    s_ShadowManager->SetUsed();
    return true;
}

// Does nothing unless a load has run. Each pointer is set to null so that InitWorldGlobals can
// start over; the render switches are left as they are.
void TerrainWorldCreator::ReleaseWorldGlobals()
{
    TWorldGlobals& g = g_TWorldGlobals;
    if (!g.Initialized)
        return;
    ReleaseShader(g_PostVertexShader);
    ReleaseShader(g_SSAOShader);
    ReleaseShader(g.SSAOBlurShader);
    if (g.SSAOFilterTexture != nullptr)
        g.SSAOFilterTexture->Release();
    g.SSAOFilterTexture = nullptr;
    ReleaseShader(g.SSAOVShader);
    ReleaseShader(g.RadialBlurPShader);
    ReleaseShader(g.RadialBlurVShader);
    ReleaseShader(g_SimpleTexturePShader);
    ReleaseShader(g_BloomPShader);
    ReleaseShader(g_BloomColorShader);
    ReleaseShader(g_MotionBlurShader);
    ReleaseShader(g.LuminanceShader);
    ReleaseShader(g.ShadowMapTarget);
    ReleaseShader(g.RefractionTarget);
    ReleaseIndirectionMaps();
    delete s_ParticleRender;
    s_ParticleRender = nullptr;
    delete s_ShadowManager;
    s_ShadowManager = nullptr;
    for (int32_t i = 0; i < NUM_TABLE_FILTER_KEYS; ++i)
    {
        ReleaseShader(g.TableFilterShaders[i]);
        ReleaseShader(g.TableFilterLerpShaders[i]);
    }
    for (PixelShader*& s : g.DepthOfFieldShaders)
        ReleaseShader(s);
    // The server may already be gone at shutdown, in which case there is nothing to unregister
    // from.
    if (g_pRenderSg != nullptr)
        g_pRenderSg->UnregisterRestorableResource(this);
    g.Initialized = false;
}

void TerrainWorldCreator::SetRenderSwitch(int32_t kind, int32_t flag)
{
    // Kinds are 0 to 2 and others are ignored. Any nonzero flag switches on.
    if (kind >= 0 && kind < 3)
        g_TWorldGlobals.RenderSwitches[kind] = flag != 0;
}

bool TerrainWorldCreator::GetRenderSwitch(int32_t kind) const
{
    // An unknown kind reads as false, the same answer as a switch that is off.
    return kind >= 0 && kind < 3 ? g_TWorldGlobals.RenderSwitches[kind] : false;
}

uint32_t TerrainWorldCreator::ReleaseDeviceObjects()
{
    // Direct3D 9 refuses to reset a device while default-pool resources exist, so the cubes must
    // go first. The shaders survive a reset and stay loaded.
    ReleaseIndirectionMaps();
    return 1;
}

bool TerrainWorldCreator::RestoreDeviceObjects(IDirect3DDevice9* device)
{
    (void)device;
    // The maps are built on the device held by g_pRenderSg, not on the argument. A failed build
    // shows up in the log, not in the return value.
    InitShadowIndirectionMaps();
    return true;
}

uint32_t TerrainWorldCreator::GetTypeTag()
{
    return TWorldTag("WRLD");
}

} // namespace Vesk
