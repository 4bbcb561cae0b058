// The plants in the world's shared passes: their casters in each split of the sun's cascades,
// their split walks drawn with each split's shadow matrix (and into the depth map first when the
// cascades write it split by split), the depth pass, and what the opaque pass draws of them after
// the cascades. Every walk replaces the pipes of the one before, so a redraw follows its own walk.
#include "RenderSystem/RenderManager.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/ShaderEffect.h"
#include "TerrainWorld/TWorldRenderVars.h"
#include "TerrainWorld/TerrainWorld.h"
#include "TerrainWorld/VegetationVars.h"
#include "TerrainWorld/ViewFrame.h"

namespace Vesk
{

namespace
{
// The depth variant of the plants' effects.
constexpr int32_t kDepthState = Shader::Effect::SPECIAL_ZDEPTH;
} // namespace

bool TerrainWorld::VegetationCasts(bool vegetationDrawn) const
{
    return vegetationDrawn && m_Vegetation != nullptr && m_Vegetation->m_ShadowObjects != nullptr;
}

bool TerrainWorld::VegetationReceives(bool vegetationDrawn) const
{
    return vegetationDrawn && m_Vegetation != nullptr && r_vegreceiveshadows.GetBool();
}

bool TerrainWorld::RenderVegetationSplitCasters(const TWorldPlane splitPlanes[2], const TWorldPlane casterVolume[6],
                                                const Matrix4& lightView, const Matrix4& render)
{
    if (m_Vegetation == nullptr)
        return false;
    // With the plants' shadows switched off the split still counts as cast: its receivers keep
    // their shadowed variants over a map that holds nothing of the plants.
    if (!rvs.GetBool())
        return true;
    const bool cast = m_Vegetation->RenderShadows(splitPlanes, casterVolume, lightView, render);
    m_VegetationSplitCasts += cast ? 1 : 0;
    return cast;
}

void TerrainWorld::RenderVegetationSplitDepth(Camera& camera, const TWorldPlane splitPlanes[2])
{
    if (m_Vegetation == nullptr)
        return;
    m_Vegetation->Render(&camera, g_pRenderSg, m_RenderManager, nullptr, splitPlanes, false, true, kDepthState);
}

void TerrainWorld::RenderVegetationSplit(Camera& camera, const TWorldPlane splitPlanes[2], const Matrix4& shadowMatrix,
                                         bool casted, bool cascadedDepth)
{
    if (m_Vegetation == nullptr)
        return;
    m_Vegetation->m_ShadowMatrix = &shadowMatrix;
    m_Vegetation->m_DrawCalls = 0; // the split's colour draws alone, not its depth walk's
    if (cascadedDepth)
        m_Vegetation->RenderPipes(casted, -1); // the walk that just wrote the split's depth
    else
        m_Vegetation->Render(&camera, g_pRenderSg, m_RenderManager, nullptr, splitPlanes, casted, true, -1);
    m_VegetationSplitDraws += m_Vegetation->m_DrawCalls;
    // The split's matrix is only this split's: a later walk (the next frame's depth, another
    // world's) must not read it.
    m_Vegetation->m_ShadowMatrix = nullptr;
}

void TerrainWorld::RenderVegetationDepth(Camera& camera, bool afterSplits)
{
    if (m_Vegetation == nullptr)
        return;
    // After the splits only what no split took is left to write; otherwise the whole walk, one
    // sided.
    if (afterSplits && r_vegreceiveshadows.GetBool())
    {
        m_Vegetation->Render(&camera, g_pRenderSg, m_RenderManager, &m_FrameViewProjection, nullptr, false, true,
                             kDepthState);
        return;
    }
    IDirect3DDevice9* device = g_pRenderSg != nullptr ? g_pRenderSg->GetDevice() : nullptr;
    uint32_t clip = 0;
    if (afterSplits && device != nullptr)
    {
        device->GetRenderState(D3DRS_CLIPPLANEENABLE, &clip);
        device->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    }
    m_Vegetation->RenderSpecialState(kDepthState, false, &camera, m_RenderManager, &m_FrameViewProjection);
    if (afterSplits && device != nullptr)
        device->SetRenderState(D3DRS_CLIPPLANEENABLE, clip);
}

void TerrainWorld::RenderVegetationOpaque(Camera& camera, bool csm, bool cascades, bool cascadedDepth)
{
    if (m_Vegetation == nullptr)
        return;
    RenderServer* rs = g_pRenderSg;
    if (!csm || !r_vegreceiveshadows.GetBool())
    {
        m_Vegetation->Render(&camera, rs, m_RenderManager, &m_FrameViewProjection, nullptr, false, false, -1);
        return;
    }
    // With the sun's shadows the splits drew their plants; the rest are those no split took,
    // beyond the last split's far plane when the cascades drew.
    IDirect3DDevice9* device = rs != nullptr ? rs->GetDevice() : nullptr;
    if (cascades && device != nullptr)
        device->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
    if (cascades && cascadedDepth)
        m_Vegetation->RenderPipes(false, -1);
    else
        m_Vegetation->Render(&camera, rs, m_RenderManager, &m_FrameViewProjection, nullptr, false, true, -1);
    if (cascades && device != nullptr)
        device->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
}

} // namespace Vesk
