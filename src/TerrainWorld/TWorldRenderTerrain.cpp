// The terrain pass: the landscape patches the cull collected get the world's fog, their render
// flags and technique (sun-shadow receivers within the shadow distance, near detail within
// r_terrainlod), the batch mode and the frame stamp; their decal managers join the frame's list.
#include "Landscape/LandScape.h"
#include "TerrainWorld/TWorldCull.h"
#include "TerrainWorld/TWorldRenderScene.h"
#include "TerrainWorld/TWorldRenderVars.h"
#include "TerrainWorld/TWorldReport.h"
#include "TerrainWorld/TerrainWorld.h"

namespace Vesk
{

namespace
{

// Chooses a flag key, and under sun shadows a technique, for each visible landscape patch, then
// passes the whole array to the landscape to prepare. RenderTerrain works in place on the patches
// of the current view frame. DropTerrainReceivers later edits the same patches, relying on the
// User values that a RenderTerrain call with sunShadows set has written.
uint32_t TerrainBaseFlags(uint32_t worldFlags, bool sunShadows)
{
    uint32_t flags = TERRAIN_FLAGS_BASE;
    if (worldFlags & TWF_LIGHTMAP_TERRAIN)
    {
        flags |= TERRAIN_FLAG_LIGHTMAP;
        // Lightmapped terrain gives up near detail while sun shadows are on, whatever the patch's
        // distance.
        if (sunShadows)
            flags &= ~TERRAIN_FLAG_NEAR_DETAIL;
    }
    return flags;
}

float DistanceSqToCentre(const Box3& box, const Vector3& eye)
{
    const Vector3 d = (box.min + box.max) * 0.5f - eye;
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

} // namespace

void TerrainWorld::RenderTerrain(Camera& camera, bool sunShadows)
{
    TWORLD_REPORT_UNLESS(m_Terrain != nullptr, "m_Terrain");
    if (m_Terrain == nullptr)
        return;
    SetTerrainFog();

    const uint32_t base = TerrainBaseFlags(m_Flags, sunShadows);
    const uint32_t receiver = TERRAIN_FLAGS_RECEIVER;
    m_Terrain->SelectRenderState(sunShadows ? receiver : base);
    const float lod = r_terrainlod.GetFloat();
    // Squared to match DistanceSqToCentre and spare a root per patch: a lod of 50 gives 2500, so a
    // centre 60 away (3600) counts as far.
    const float detailSq = lod * lod;
    const int32_t batch = r_terrainbatchmat.GetBool() ? LandScape::PATH_BATCHED : LandScape::PATH_SORTED;
    const Vector3 eye = camera.GetPosition();

    ViewFrame& frame = m_ViewFrames[m_RenderViewFrame];
    for (int32_t i = 0; i < frame.m_NumLandscapePatches; ++i)
    {
        ViewFrame::LandscapePatch& patch = frame.m_LandscapePatches[i];
        if (patch.Path == LandScape::PATH_SKIP || patch.Node == nullptr)
        {
            // Clears what an earlier frame may have left, so a skipped patch does not pass for a
            // receiver.
            if (sunShadows)
                patch.User = 0;
            continue;
        }
        if (patch.Leaf != nullptr && patch.Leaf->Decals != nullptr)
            for (DecalManager* m = patch.Leaf->Decals->GetFirst(); m != nullptr; m = m->m_Next)
                if (!m_SceneLists.AddStaticDecal(m))
                    break;
        // Overwrites the value tested above, so the skip test has to come first.
        patch.Path = batch;
        patch.Node->VisibleFrame = m_RenderStamp;
        const Box3 box = PatchBox(patch);
        const bool far = DistanceSqToCentre(box, eye) > detailSq;
        if (!sunShadows)
        {
            patch.Key = far ? base & ~TERRAIN_FLAG_NEAR_DETAIL : base;
            continue;
        }
        // A box that straddles the limit plane still counts as a receiver, so shadows are not cut
        // off inside a patch.
        if (!BoxNotBehindPlane(box, m_SunLimitPlane))
        {
            // Wholly beyond the shadow distance.
            patch.User = TECHNIQUE_PLAIN;
            patch.Key = base;
            continue;
        }
        patch.User = TECHNIQUE_RECEIVER;
        patch.Key = far ? receiver & ~TERRAIN_FLAG_NEAR_DETAIL : receiver;
    }

    m_Terrain->SetRenderLeafs(frame.m_LandscapePatches, frame.m_NumLandscapePatches);
    // With no patches Prepare is not called and the terrain counts as not visible.
    m_TerrainVisible = frame.m_NumLandscapePatches > 0 && m_Terrain->Prepare(&camera);
}

// Turns receiver patches back into ordinary ones by editing their keys, restoring the lightmap
// flag that the receiver key replaced. Clearing and setting bits this way makes a second call
// harmless. User keeps its value.
void TerrainWorld::DropTerrainReceivers()
{
    ViewFrame& frame = m_ViewFrames[m_RenderViewFrame];
    for (int32_t i = 0; i < frame.m_NumLandscapePatches; ++i)
    {
        ViewFrame::LandscapePatch& patch = frame.m_LandscapePatches[i];
        if (patch.Path == LandScape::PATH_SKIP || patch.User == 0)
            continue;
        patch.Key &= ~TERRAIN_FLAG_RECEIVER;
        if (m_Flags & TWF_LIGHTMAP_TERRAIN)
            patch.Key |= TERRAIN_FLAG_LIGHTMAP;
    }
}

} // namespace Vesk
