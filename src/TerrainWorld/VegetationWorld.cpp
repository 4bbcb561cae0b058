// The world's side of its vegetation and weather: loading the map its properties name, the cull
// step into the frame being collected, and the weather list (creation by code, the per-frame
// step and queueing, deletion).
#include <cstring>

#include "UI/ConVar.h"
#include "Core/Log.h"
#include "Core/RootServer.h"
#include "Core/VScript.h"
#include "Visibility/Camera.h"
#include "EffectSystem/ParticleRender.h"
#include "Landscape/LandScape.h"
#include "TerrainWorld/TerrainEffect.h"
#include "TerrainWorld/TerrainWorld.h"
#include "TerrainWorld/VegetationVars.h"
#include "Visibility/OcclusionSystem.h"
#include "Visibility/QuadTree.h"
#include "World/INode.h"
#include "resvault/resvault.h"

namespace Vesk
{

// Connects a world to its plants and its weather. LoadVegetation takes over the plants kept from
// an earlier world or builds new ones, CullVegetation fills one of two alternating frames with
// what is visible, and ReleaseVegetation empties both frames and drops the world's reference.
// Weather effects live in a linked list that the world owns: creation adds at most one per code,
// the update moves and queues each in turn, and deletion unlinks before freeing. The quad tree
// must exist before vegetation is loaded, since the plants are attached to it.
extern ConVar r_occlusion; // the world cull's switch of its occlusion pass

namespace
{
// The world's occluders of the frame being collected, as the plants' cull asks them.
class WorldOcclusion final : public IVegetationOcclusion
{
public:
    // Holds a reference only, so the adapter must not outlive the occlusion system. CullVegetation
    // makes it on the stack for a single call.
    explicit WorldOcclusion(const OcclusionSystem& system) : m_System(system) {}
    bool IsBoxOccluded(const Box3& box) override { return m_System.IsBoxOccluded(box); }
    bool IsSphereOccluded(const Vector3& centre, float radius, const Box3& box) override
    {
        return m_System.IsSphereOccluded(centre, radius, box, 0);
    }

private:
    const OcclusionSystem& m_System;
};
} // namespace

// m_Vegetation is set only after every step has succeeded; each failure releases the reference
// taken here and leaves the world without plants. A world that already has vegetation ignores the
// call until ReleaseVegetation has run.
void TerrainWorld::LoadVegetation(const VScriptBlock* root, const char* mapName)
{
    if (mapName == nullptr || m_Vegetation != nullptr)
        return;
    if (m_QuadTree == nullptr)
    {
        LogWarning("WARNING: Failed to load vegetation map <%s>", mapName);
        return;
    }
    float width = 0.0f, length = 0.0f;
    int32_t subdiv = 0;
    // Without a root or a QuadTree block the sizes and the subdivision stay 0 and are passed to
    // Initialize like that.
    if (const VScriptBlock* qt = root != nullptr ? root->GetChildBlock("QuadTree") : nullptr)
    {
        qt->GetFloat("AreaWidth", width);
        qt->GetFloat("AreaLength", length);
        qt->GetInt("Subdiv", subdiv);
    }
    if (!VFS_IsSafeName(mapName))
    {
        LogWarning("WARNING: Failed to load vegetation map <%s>", mapName);
        return;
    }
    char resolved[512];
    // The kept plants remember the resolved path, so the comparison below has to use the resolved
    // name too.
    ResolvePathToBuffer(mapName, resolved, sizeof(resolved));
    // The plants the last world kept are taken again when they come from the same map: their
    // marks restart, they cull into this world's buffers and hang in its quad tree.
    if (Vegetation* kept = CachedVegetation(); kept != nullptr && kept->m_MapName == resolved)
    {
        // This reference belongs to the new world. It is given back below if attaching fails, or
        // later by ReleaseVegetation. Neither OpenMap nor Initialize runs on this path.
        kept->AddRef();
        kept->ResetMarks();
        kept->SetTerrainParams(nullptr, m_TerrainLightmapProjection);
        kept->BindThreadFrame(0, m_VegetationFrames[0]);
        kept->BindThreadFrame(1, m_VegetationFrames[1]);
        if (!kept->AttachToQuadTree(m_QuadTree))
        {
            LogWarning("WARNING: Failed to initialize vegetation");
            kept->Release();
            return;
        }
        m_Vegetation = kept;
        LogPrintf("Vegetation map <%s>: kept from the last level", mapName);
        return;
    }
    VESK_MARK_ALLOCATION_SITE("TerrainWorld::LoadVegetation");
    Vegetation* veg = new Vegetation();
    // The terrain parameters go in before OpenMap, because loading the models already consults
    // them.
    veg->SetTerrainParams(nullptr, m_TerrainLightmapProjection);
    if (!veg->OpenMap(resolved))
    {
        LogWarning("WARNING: Failed to load vegetation map <%s>", mapName);
        veg->Release();
        return;
    }
    QuadTreeMesh* mesh = m_Terrain != nullptr ? m_Terrain->GetTerrainMesh() : nullptr;
    if (!veg->Initialize(width, length, subdiv, mesh, &m_SunDirection, 2))
    {
        LogWarning("WARNING: Failed to initialize vegetation");
        veg->Release();
        return;
    }
    // The two frames are the ones CullVegetation selects with the lowest bit of its frame index.
    veg->BindThreadFrame(0, m_VegetationFrames[0]);
    veg->BindThreadFrame(1, m_VegetationFrames[1]);
    if (!veg->AttachToQuadTree(m_QuadTree))
    {
        LogWarning("WARNING: Failed to initialize vegetation");
        veg->Release();
        return;
    }
    m_Vegetation = veg;
    LogPrintf("Vegetation map <%s>: %d objects, %d instances", mapName, veg->m_NumObjects,
              veg->m_NumInstances);
}

void TerrainWorld::ReleaseVegetation()
{
    if (m_Vegetation == nullptr)
        return;
    // The frames are emptied before the reference goes, so that neither still lists objects of
    // plants that Release may free.
    m_VegetationFrames[0] = Vegetation::CullFrame();
    m_VegetationFrames[1] = Vegetation::CullFrame();
    m_Vegetation->Release();
    m_Vegetation = nullptr;
}

void TerrainWorld::CullVegetation(int32_t frameIndex, Camera& camera, bool grassAllowed)
{
    // Only the lowest bit counts, so frames 4 and 5 use entries 0 and 1. The entry is emptied
    // before the test for vegetation, so a world without plants does not show an old result.
    Vegetation::CullFrame& frame = m_VegetationFrames[frameIndex & 1];
    frame.RenderObjects = frame.ShadowObjects = nullptr;
    frame.NumAlphaInstances = 0;
    if (m_Vegetation == nullptr)
        return;
    // The cull's own stamp of visible cells (the quad tree's column of the cull); the occluders
    // the world's cull built for this frame, when its occlusion pass runs.
    WorldOcclusion occluders(m_Occlusion);
    // A null pointer means culling without occluders. The adapter is a local of this function and
    // so stays valid for the whole Cull call.
    IVegetationOcclusion* occlusion =
        r_occlusion.GetBool() && m_Occlusion.GetNumOccluders() > 0 ? &occluders : nullptr;
    m_Vegetation->Cull(camera, m_QTreeFrame, occlusion, nullptr, 0, true, grassAllowed && r_grass.GetBool(),
                       false, frame);
}

bool TerrainWorld::BoxTouchesVisArea(const Box3& box)
{
    return m_QuadTree != nullptr && m_NumVisAreas > 0 && m_QuadTree->HasDataInBox(box, 3, 0);
}

TerrainEffect* TerrainWorld::FindWeatherEffect(uint32_t code)
{
    for (ListClass* it = m_WeatherEffects.m_Head; it != nullptr; it = it->m_Next)
    {
        auto* effect = static_cast<TerrainEffect*>(it);
        if (effect->GetType() == code)
            return effect;
    }
    return nullptr;
}

// Returns the effect already listed for the code, in which case the given node is not used. An
// unknown code or a failed Initialize gives null and leaves the list unchanged.
IEffect* TerrainWorld::CreateWeatherEffect(uint32_t code, INode* node)
{
    if (node == nullptr)
        return nullptr;
    if (TerrainEffect* listed = FindWeatherEffect(code))
        return listed;
    TerrainEffect* effect = nullptr;
    VESK_MARK_ALLOCATION_SITE("TerrainWorld::CreateWeatherEffect");
    if (code == WEATHER_RAIN)
        effect = new RainEffect(this, node);
    else if (code == WEATHER_SNOW)
        effect = new SnowEffect(this, node);
    else
        return nullptr;
    if (!effect->Initialize())
    {
        delete effect;
        return nullptr;
    }
    m_WeatherEffects.AddTail(effect);
    if (code == WEATHER_SNOW)
    {
        // The air is full of snow from the start.
        const Vector3 at = node->GetWorldMatrix().GetTranslation();
        // 59 steps of 0.05 advance the snow by 2.95 seconds at the node's position, with no camera
        // and without queueing anything to draw.
        for (int32_t i = 0; i < 59; ++i)
            effect->UpdateWeather(at, 0.05f, nullptr);
    }
    return effect;
}

// Effects of other types, and null, fail the cast and are ignored. A weather effect is freed only
// when it is found in this world's list, because Remove relies on its links.
void TerrainWorld::DeleteCustomEffect(IEffect* effect)
{
    auto* weather = dynamic_cast<TerrainEffect*>(effect);
    if (weather == nullptr)
        return;
    bool listed = false;
    for (ListClass* it = m_WeatherEffects.m_Head; it != nullptr && !listed; it = it->m_Next)
        listed = it == weather;
    if (!listed)
    {
        LogWarning("WARNING: A weather effect the world does not list was to be deleted");
        return;
    }
    m_WeatherEffects.Remove(weather);
    weather->m_Next = weather->m_Prev = nullptr;
    delete weather;
}

void TerrainWorld::FreeWeatherEffects()
{
    // The head is by nature a listed effect, so each call shortens the list; a call that returned
    // early would keep this loop running for ever.
    while (!m_WeatherEffects.IsEmpty())
        DeleteCustomEffect(static_cast<TerrainEffect*>(m_WeatherEffects.m_Head));
}

// Positions each effect, advances it, then queues it. The next link is read after the update, so
// an effect must not be deleted from inside its own step.
void TerrainWorld::UpdateWeatherEffects(float timeStep, Camera* camera)
{
    for (ListClass* it = m_WeatherEffects.m_Head; it != nullptr; it = it->m_Next)
    {
        auto* effect = static_cast<TerrainEffect*>(it);
        Vector3 at(0.0f, 0.0f, 0.0f);
        // The camera's position is used when the effect asks for it and there is one, then the
        // node's, then the camera's for an effect without a node. With neither, the effect stays
        // at the origin.
        if (effect->m_UseCamera && camera != nullptr)
            at = camera->GetPosition();
        else if (effect->m_Node != nullptr)
            at = effect->m_Node->GetWorldMatrix().GetTranslation();
        else if (camera != nullptr)
            at = camera->GetPosition();
        // The step comes before Render so that the particles queued are those of this frame.
        effect->UpdateWeather(at, timeStep, camera);
        if (m_ParticlesRender != nullptr)
            effect->Render(m_ParticlesRender);
    }
}

} // namespace Vesk
