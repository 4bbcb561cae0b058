// The world properties ('PROP'): a configuration tree in the binary script format that sets up
// what the level needs before its geometry: the world quad tree, the sun and the fog, the sky
// dome, the height-map terrain with its lightmap and the post filters.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Core/FloatToInt.h"
#include "Core/LoadBuffer.h"
#include "Core/Log.h"
#include "Core/VScript.h"
#include "Landscape/LandScape.h"
#include "Landscape/SkyDome.h"
#include "RenderSystem/RenderManager.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/ShaderParameters.h"
#include "RenderSystem/Texture.h"
#include "TerrainWorld/TWorldLoaderStream.h"
#include "TerrainWorld/TWorldRenderVars.h"
#include "TerrainWorld/TerrainWorld.h"
#include "UI/ConVar.h"
#include "Visibility/QuadTree.h"
#include "World/ICustomLoad.h"

namespace Vesk
{


namespace
{

// The first count values of a key, all floats. A key with fewer values or other types is
// reported and leaves the output alone.
bool Floats(const VScriptBlock* b, const char* name, float* out, uint32_t count)
{
    // A null block counts the same as a missing key, so callers can pass an optional block without
    // testing it. An absent key returns false silently; the warning is kept for keys that exist
    // but have the wrong shape.
    const VScriptKey* key = b != nullptr ? b->GetKey(name) : nullptr;
    if (key == nullptr)
        return false;
    bool ok = key->GetNumValues() >= count;
    // The test on ok in the loop condition stops at the first bad value, and it also keeps the
    // loop from reading values that a too short key doesn't have. Extra values beyond count are
    // accepted and ignored.
    for (uint32_t i = 0; ok && i < count; ++i)
        ok = key->GetValues()[i]->Type == VScriptKey::T_FLOAT;
    if (!ok)
    {
        LogPrintf("WARNING: World property <%s> needs %u floats and is ignored", name, unsigned(count));
        return false;
    }
    // The output is written only after every value has passed, so the caller's defaults survive
    // whole. A key whose third value is an integer doesn't leave two new floats beside one old
    // one.
    for (uint32_t i = 0; i < count; ++i)
        out[i] = key->GetValues()[i]->Float;
    return true;
}

bool GetColor3(const VScriptBlock* b, const char* key, TWorldFloat4& out)
{
    float v[3];
    if (!Floats(b, key, v, 3))
        return false;
    // The fourth component is always 0 here, not 1, and the copies of the sun colours inherit it.
    out = TWorldFloat4{v[0], v[1], v[2], 0.0f};
    return true;
}

void Progress(ICustomLoad* listener, float fraction)
{
    if (listener != nullptr)
        listener->SetProgress(fraction);
}

} // namespace

// Reads the whole chunk into a temporary buffer, parses it as a script and hands the tree to
// LoadProperties. A chunk of size 0 is valid and changes nothing.
void TerrainWorld::LoadPropertiesChunk(IFileStream* stream, uint32_t size, ICustomLoad* listener)
{
    if (size == 0)
        return;
    // The choice of allocator is remembered here, because the buffer must go back to the one it
    // came from at the end of the method.
    const bool fromLoadBuffer = LoadBuffer::IsInitialized();
    auto* buffer = static_cast<uint8_t*>(fromLoadBuffer ? LoadBuffer::Alloc(size) : std::malloc(size));
    if (buffer == nullptr)
    {
        LogPrintf("WARNING: No buffer of %u bytes for the properties of <%s>: the chunk is skipped",
                  unsigned(size), GetWorldFileName());
        return;
    }
    if (stream->Read(buffer, size) == 1)
    {
        // The script lives only in this inner scope, so it is destroyed before the buffer it was
        // loaded from is freed. Keep that order when moving code: the tree must not be used after
        // the release below.
        VScript script;
        if (script.Load(buffer, size, GetWorldFileName()) != nullptr)
            LoadProperties(&script, listener);
        else
            LogPrintf("WARNING: Broken properties chunk in <%s>", GetWorldFileName());
    }
    if (fromLoadBuffer)
        LoadBuffer::Free(buffer);
    else
        std::free(buffer);
}

// Applies the blocks in a fixed order. Env has to come before Terrain, since the terrain takes its
// ambient colour from m_TerrainAmbient. The quad tree, the sky and the terrain are each created
// only while their pointer is null, so a second call keeps the existing objects but reads the sun,
// fog and filter values again.
void TerrainWorld::LoadProperties(VScript* script, ICustomLoad* listener)
{
    const VScriptBlock* root = script != nullptr ? script->GetRootBlock() : nullptr;
    if (root == nullptr)
        return;
    m_RenderValues[0] = m_RenderValues[1] = 0.0f;

    // The world quad tree.
    if (const VScriptBlock* qt = root->GetChildBlock("QuadTree"))
    {
        // Zero defaults make a block with missing extents fail the test below instead of building
        // a tree from undefined values.
        float width = 0.0f, length = 0.0f, minHeight = 0.0f, maxHeight = 0.0f;
        int32_t subdiv = 0;
        qt->GetFloat("AreaWidth", width);
        qt->GetFloat("AreaLength", length);
        qt->GetFloat("MinHeight", minHeight);
        qt->GetFloat("MaxHeight", maxHeight);
        qt->GetInt("Subdiv", subdiv);
        // The tree needs an extent and a grid it can hold (at most 4096 cells a side).
        const bool buildable = width > 0.0f && length > 0.0f && std::isfinite(width) &&
                               std::isfinite(length) && subdiv >= 2 && subdiv <= 4096;
        // The warning is given only when there is no tree yet. With a tree already present neither
        // branch runs, whatever the block says, so the next branch can count on valid numbers.
        if (!buildable && m_QuadTree == nullptr)
        {
            LogPrintf("WARNING: Quadtree of <%s> cannot be built (%g x %g, subdivision %d)",
                      GetWorldFileName(), double(width), double(length), int32_t(subdiv));
        }
        else if (m_QuadTree == nullptr)
        {
            m_QuadTree = new QuadTree();
            if (!m_QuadTree->CreateTree(width, length, minHeight, maxHeight, subdiv))
            {
                LogPrintf("WARNING: Quadtree of <%s> cannot be built (subdivision %d)", GetWorldFileName(),
                          int32_t(subdiv));
                // A half-built tree isn't kept: the pointer goes back to null, which is the state
                // the checks above take as no tree.
                delete m_QuadTree;
                m_QuadTree = nullptr;
            }
        }
    }
    else
    {
        LogPrintf("WARNING: Quadtree not defined");
    }

    // The sun and the fog.
    if (const VScriptBlock* env = root->GetChildBlock("Env"))
    {
        if (const VScriptBlock* sun = env->GetChildBlock("SunLight"))
        {
            // The copy follows only when the key was valid, so colour and copy keep their earlier
            // values together.
            if (GetColor3(sun, "Diffuse", m_Sun.m_Diffuse))
                m_SunDiffuseCopy = m_Sun.m_Diffuse;
            if (GetColor3(sun, "Specular", m_Sun.m_Specular))
                m_SunSpecularCopy = m_Sun.m_Specular;
            TWorldFloat4 ambient;
            if (GetColor3(sun, "Ambient", ambient))
            {
                m_SunAmbient = Vector3(ambient.x, ambient.y, ambient.z);
                // Each channel is scaled to 0..255 and cut, then packed as alpha, red, green, blue
                // with alpha fixed at FF. An ambient of (0.5, 1.0, 0.0) gives 127, 255 and 0,
                // hence 0xFF7FFF00.
                auto byte = [](float c) { return uint32_t(TruncToInt(c * 255.0f)) & 0xFFu; };
                m_SunAmbientPacked =
                    0xFF000000u + byte(ambient.x) * 65536u + byte(ambient.y) * 256u + byte(ambient.z);
            }
            float dir[3];
            if (Floats(sun, "Direction", dir, 3))
                m_SunDirection = Vector3(dir[0], dir[1], dir[2]);
            float shadow = 0.0f;
            // The script gives the strength of the shadow and the member keeps the rest of it:
            // 0.25 is stored as 0.75. Without the key the earlier weight stays.
            if (sun->GetFloat("Shadow", shadow))
                m_SunShadowWeight = 1.0f - shadow;
            m_HasSun = 1;
            // The negated direction points from the scene towards the sun. The cascades place
            // their light's eye along this vector, so it must be derived again whenever
            // m_SunDirection changes.
            m_SunLightVector = Vector3(-m_SunDirection.x, -m_SunDirection.y, -m_SunDirection.z);
            bool outdoor = true;
            sun->GetBool("HasOutdoor", outdoor);
            m_Outdoor = outdoor ? 1 : 0;
            float colorMod = 0.7f;
            sun->GetFloat("ColorMod", colorMod);
            m_SunColorModulation = colorMod;
            const TWorldFloat4& d = m_SunDiffuseCopy;
            const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            // The diffuse colour is brought to the length colorMod, which keeps its hue and drops
            // its brightness. A diffuse of (3, 4, 0) has length 5, so with 0.7 the factor is 0.14
            // and the result (0.42, 0.56, 0). A black sun gets factor 0 instead of a division by
            // zero.
            const float s = len > 0.0f ? colorMod / len : 0.0f;
            m_ColorModColor[0] = m_ColorModColor[1] = TWorldFloat4{d.x * s, d.y * s, d.z * s, d.w};
        }
        // Colours travel through GetInt as signed integers, but only their bit pattern matters.
        // The default is opaque white.
        int32_t fog = int32_t(0xFFFFFFFFu);
        env->GetInt("FogColor", fog);
        m_FogColor = uint32_t(fog);
        // The defaults are written first on every load with an Env block, so fog values of an
        // earlier level don't carry over.
        m_FogStart = 0.875f;
        m_FogEnd = 0.95f;
        m_FogFactor = 1.0f;
        env->GetFloat("FogStart", m_FogStart);
        env->GetFloat("FogEnd", m_FogEnd);
        env->GetFloat("FogFactor", m_FogFactor);
        // Red, green and blue are unpacked from the high byte down and the alpha byte is dropped.
        // 0xFF336699 becomes (0.2, 0.4, 0.6, 0).
        m_FogColorFloats =
            TWorldFloat4{float((m_FogColor >> 16) & 0xFF) / 255.0f, float((m_FogColor >> 8) & 0xFF) / 255.0f,
                         float(m_FogColor & 0xFF) / 255.0f, 0.0f};
        int32_t terrainAmbient = int32_t(0xFFFFFFFFu);
        env->GetInt("TerrainAmbient", terrainAmbient);
        m_TerrainAmbient = uint32_t(terrainAmbient);
        if (m_RenderManager != nullptr)
            m_RenderManager->SetFogColor(&m_FogColorFloats.x);
        m_ShadowCamBias = 500.0f;
        m_ShadowLitBias = 100.0f;
        env->GetFloat("ShadowCamBias", m_ShadowCamBias);
        env->GetFloat("ShadowLitBias", m_ShadowLitBias);
    }

    // The sky dome.
    if (const VScriptBlock* sky = root->GetChildBlock("Sky"); sky != nullptr && m_SkyBox == nullptr)
    {
        // The sky is tried once per load. On failure the pointer returns to null, so a non-null
        // m_SkyBox means its properties loaded.
        m_SkyBox = new SkyDome();
        if (!m_SkyBox->LoadProperties(*sky))
        {
            LogPrintf("WARNING: Failed to create sky box");
            delete m_SkyBox;
            m_SkyBox = nullptr;
        }
    }
    Progress(listener, 0.1f);

    // The height-map terrain and its lightmap.
    if (const VScriptBlock* terrain = root->GetChildBlock("Terrain");
        terrain != nullptr && m_Terrain == nullptr)
    {
        m_Terrain = new LandScape();
        if (m_Terrain->LoadProperties(*terrain, 0, LandScape::kNoFormatOverride))
        {
            // The shader driver is optional; it is set only after the properties have loaded.
            if (const char* driver = terrain->GetString("ShaderDriver"))
                m_Terrain->SetShader(driver);
        }
        else
        {
            // A failed terrain is given up through Release, not delete, unlike the sky dome and
            // the quad tree above.
            m_Terrain->Release();
            m_Terrain = nullptr;
            LogPrintf("WARNING: Failed to initialize terrain");
        }
        if (m_Terrain != nullptr)
        {
            float scaleA = 1.0f, scaleB = 1.0f;
            const char* lightmap = terrain->GetString("LightmapTexture");
            if (lightmap != nullptr && g_pRenderSg != nullptr)
            {
                uint32_t option = 0;
                // Texture option 3 is global to the render server. It is saved, set to 0 for this
                // one texture and put back right after, so textures created later aren't affected.
                g_pRenderSg->GetTextureOption(3, &option);
                g_pRenderSg->SetTextureOption(3, 0);
                Texture* texture = g_pRenderSg->CreateTexture(lightmap);
                g_pRenderSg->SetTextureOption(3, option);
                if (m_TerrainLightmap != nullptr)
                    m_TerrainLightmap->Release();
                m_TerrainLightmap = texture;
                m_Terrain->SetRenderParam(3, texture);
                bool lightmapTerrain = false;
                terrain->GetBool("LightmapTerrain", lightmapTerrain);
                if (lightmapTerrain)
                    m_Flags |= TWF_LIGHTMAP_TERRAIN;
                float offset[4];
                if (Floats(terrain, "LightmapOffset", offset, 4))
                {
                    // Scales under 0.0001, negative ones included, are replaced by 1, which keeps
                    // the reciprocals below finite. An offset of (4, 2, 0.5, 0.5) yields the
                    // projection (0.25, -0.5, 0.5, 0.5); the second scale is negated to flip that
                    // axis.
                    scaleA = offset[0] < 0.0001f ? 1.0f : offset[0];
                    scaleB = offset[1] < 0.0001f ? 1.0f : offset[1];
                    m_TerrainLightmapScale[0] = scaleA;
                    m_TerrainLightmapScale[1] = scaleB;
                    m_TerrainLightmapProjection[0] = 1.0f / scaleA;
                    m_TerrainLightmapProjection[1] = -1.0f / scaleB;
                    m_TerrainLightmapProjection[2] = offset[2];
                    m_TerrainLightmapProjection[3] = offset[3];
                }
            }
            // Here the alpha byte is kept as the fourth component, unlike in the fog colour.
            const float ambient[4] = {float((m_TerrainAmbient >> 16) & 0xFF) / 255.0f,
                                      float((m_TerrainAmbient >> 8) & 0xFF) / 255.0f,
                                      float(m_TerrainAmbient & 0xFF) / 255.0f,
                                      float((m_TerrainAmbient >> 24) & 0xFF) / 255.0f};
            m_Terrain->SetRenderParam(2, ambient);
        }
        // The shaders' terrain projection, where the shader parameters have it.
        if (Shader::g_pShaderParameters != nullptr)
        {
            // The projection is copied as it stands in the member, whether or not this script gave
            // an offset. A negative index means the parameters have no such entry.
            const int32_t index = Shader::g_pShaderParameters->FindIndex("TerrainProj");
            if (index >= 0)
                std::memcpy(Shader::g_pShaderParameters->GetFloat4(uint32_t(index)).Value,
                            m_TerrainLightmapProjection, sizeof(m_TerrainLightmapProjection));
        }
        Progress(listener, 0.6f);
        // Vegetation is looked up by name, so the root is passed along and not just the terrain
        // block.
        if (const char* vegetation = terrain->GetString("Vegetation"))
            LoadVegetation(root, vegetation);
    }

    // The post filters.
    if (const VScriptBlock* filters = root->GetChildBlock("Filters"))
    {
        filters->GetFloat("TableFactor", m_TableFactor);
        if (const char* table = filters->GetString("TableTexture");
            table != nullptr && g_pRenderSg != nullptr)
        {
            char name[600];
            // The suffix asks for a volume texture without mips. The cast below still checks what
            // came back, because only a volume can serve as the table.
            std::snprintf(name, sizeof(name), "%s<volume=true,mips=none>", table);
            Texture* texture = g_pRenderSg->CreateTexture(name);
            if (texture != nullptr && dynamic_cast<TextureVolume*>(texture) != nullptr)
            {
                // The old table is released only once its replacement is accepted, so a bad name
                // leaves the previous one in use.
                if (m_ColorTable != nullptr)
                    m_ColorTable->Release();
                m_ColorTable = texture;
                m_Params[3] = TWorldFloat4{1.0f, 0.0f, 0.0f, 0.0f};
            }
            else
            {
                if (texture != nullptr)
                    texture->Release();
                LogPrintf("WARNING: Failed to set table filter texture <%s>", table);
            }
        }
        // Without a valid key the first value is 0, which turns the effect off, while the other
        // three keep their current values.
        float ssao[4] = {0.0f, m_SSAOParams.y, m_SSAOParams.z, m_SSAOParams.w};
        if (!Floats(filters, "SSAO", ssao, 4))
            ssao[0] = 0.0f;
        m_SSAOParams = TWorldFloat4{ssao[0], ssao[1], ssao[2], ssao[3]};
        r_ssao.SetBool(ssao[0] > 0.0f);
        bool glow = false;
        filters->GetBool("GlowEnabled", glow);
        r_glow.SetBool(glow);
        // The glow's values are kept whether the glow is on or not.
        int32_t glowSky = 255;
        filters->GetInt("GlowSky", glowSky);
        float factor[3] = {8.0f, 1.1f, 1.0f};
        Floats(filters, "GlowFactor", factor, 3);
        // The order changes on the way in: the sky value goes into z and the third factor into w.
        // A GlowSky of 51 is stored as 0.2, the default of 255 as 1.0.
        m_Params[2] = TWorldFloat4{factor[0], factor[1], float(glowSky) / 255.0f, factor[2]};
    }
    // The ocean is called on every load, with a null block when the script has none.
    m_Ocean.Load(root->GetChildBlock("Ocean"));
    Progress(listener, 1.0f);
}

} // namespace Vesk
