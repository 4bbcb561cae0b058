// The opaque pass: the frame's clear, the depth map (which also lays down the frame's depth when
// the map has no depth surface of its own, so the colour draw then tests EQUAL without writing
// depth), the sun cascades, and what they did not draw.
#include "Landscape/LandScape.h"
#include "RenderSystem/RenderManager.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/RenderTarget.h"
#include "TerrainWorld/TWorldRenderVars.h"
#include "TerrainWorld/TWorldReport.h"
#include "TerrainWorld/TerrainWorld.h"

namespace Vesk
{

namespace
{
constexpr uint32_t PIPE_OPAQUE = 0x1, PIPE_ALPHA_TESTED = 0x2, PIPE_SCENE = PIPE_OPAQUE | PIPE_ALPHA_TESTED;
// The channel filter: receivers beyond the last split, and the groups that receive no sun shadow.
constexpr uint8_t FILTER_BEYOND_SPLITS = 16, FILTER_NO_SUN_SHADOW = 17, FILTER_ALL = 255;

void DepthEqual(IDirect3DDevice9* device)
{
    device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_EQUAL);
}

// Pipelines 1 and 2 in their depth techniques: sorted for depth (modes 7 and 8) and drawn.
void DrawSceneDepth(RenderManager& manager)
{
    manager.SaveRenderStates(PIPE_SCENE);
    manager.ApplySpecialRenderState(PIPE_SCENE, 0);
    manager.SortPipelines(PIPE_OPAQUE, 7);
    manager.SortPipelines(PIPE_ALPHA_TESTED, 8);
    manager.Render(PIPE_OPAQUE);
    if (manager.HasGroups(PIPE_ALPHA_TESTED))
        manager.Render(PIPE_ALPHA_TESTED);
    manager.RestoreRenderStates(PIPE_SCENE);
}

void DrawScene(RenderManager& manager)
{
    manager.SortPipelines(PIPE_SCENE, 10);
    manager.Render(PIPE_SCENE);
}
} // namespace

bool TerrainWorld::RenderDepthMap(bool terrain, bool vegetation)
{
    TWORLD_REPORT_UNLESS(m_DepthBuffer != nullptr, "m_DepthBuffer");
    RenderServer* rs = g_pRenderSg;
    IDirect3DDevice9* device = rs->GetDevice();
    const bool ownDepth = m_DepthBuffer->GetDepthSurface() != nullptr;
    // Without a depth surface of its own the frame's depth surface stays bound.
    rs->SetRenderTarget(m_DepthBuffer, false);
    device->Clear(0, nullptr, ownDepth ? (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER) : D3DCLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0);
    device->SetRenderState(D3DRS_FOGENABLE, 0);
    m_RenderManager->m_ChannelFilter = FILTER_ALL;
    DrawSceneDepth(*m_RenderManager);
    if (vegetation)
        RenderVegetationDepth(m_ViewFrames[m_RenderViewFrame].m_Camera, false);
    if (terrain && m_Terrain != nullptr)
        m_Terrain->RenderDepth(m_FrameView, m_FrameViewProjection, 0);
    device->SetRenderState(D3DRS_FOGENABLE, 1);
    rs->SetRenderTarget(nullptr, false);
    ++m_DepthMapPasses;
    return true;
}

void TerrainWorld::RenderOpaquePass(float frameTime, bool csm, bool terrainDrawn, bool vegetationDrawn, bool inside)
{
    RenderServer* rs = g_pRenderSg;
    IDirect3DDevice9* device = rs->GetDevice();
    RenderManager& manager = *m_RenderManager;
    Camera& camera = m_ViewFrames[m_RenderViewFrame].m_Camera;

    // The clear: black indoors only, else the fog colour.
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL,
                  inside ? 0u : (m_FogColor & 0x00FFFFFFu), 1.0f, 0);

    // The depth map, in one pass unless the cascades write it split by split.
    const bool depthOK = r_depthmap.GetBool() && m_RenderMask == -1 && CheckCreateDepthBuffer();
    const bool ownDepth = depthOK && m_DepthBuffer->GetDepthSurface() != nullptr;
    bool renderCascadedDepthmap = depthOK && !r_depthmappass.GetBool() && csm && !ownDepth;
    bool depthEqual = false;
    bool cascades = false;
    bool skipToCascadedDepth = false;
    if (depthOK && !renderCascadedDepthmap)
    {
        RenderDepthMap(terrainDrawn, vegetationDrawn);
        if (!ownDepth)
        {
            if (!csm)
            {
                DepthEqual(device);
                depthEqual = true;
                manager.m_ChannelFilter = FILTER_ALL;
                skipToCascadedDepth = true;
            }
            else
                device->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);
        }
    }

    if (!skipToCascadedDepth)
    {
        if (csm)
        {
            // The cascades; declined, the depth map is drawn after all and the frame unshadowed.
            cascades = RenderCascadeShadowMaps(camera, frameTime, terrainDrawn, vegetationDrawn, renderCascadedDepthmap);
            if (!cascades && renderCascadedDepthmap)
            {
                RenderDepthMap(terrainDrawn, vegetationDrawn);
                if (!ownDepth)
                {
                    DepthEqual(device);
                    depthEqual = true;
                }
                renderCascadedDepthmap = false;
            }
            if (!cascades)
            {
                // Unshadowed after all: the receivers are drawn with their plain render states.
                manager.m_ChannelFilter = FILTER_ALL;
                DropSunShadowReceivers();
            }
            if (camera.m_ViewDirty || camera.m_ProjectionDirty)
                camera.Update();
            m_FrameView = camera.GetView();
            m_FrameProjection = camera.GetProjection();
        }
        else
        {
            // Declined: every group is drawn, without cascades.
            TWORLD_REPORT_UNLESS(!renderCascadedDepthmap, "renderCascadedDepthmap==false");
            manager.m_ChannelFilter = FILTER_ALL;
            cascades = false;
        }
    }

    // The cascades laid down their receivers' depth: the rest of the depth map now.
    if (renderCascadedDepthmap)
    {
        rs->SetRenderTarget(m_DepthBuffer, false);
        device->SetRenderState(D3DRS_FOGENABLE, 0);
        device->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
        manager.m_ChannelFilter = FILTER_BEYOND_SPLITS;
        DrawSceneDepth(manager);
        device->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
        manager.m_ChannelFilter = FILTER_NO_SUN_SHADOW;
        DrawSceneDepth(manager);
        device->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
        if (vegetationDrawn)
            RenderVegetationDepth(camera, true);
        if (terrainDrawn && m_Terrain != nullptr)
            m_Terrain->RenderDepth(m_FrameView, m_FrameViewProjection, 0);
        rs->SetRenderTarget(nullptr, false);
        device->SetRenderState(D3DRS_FOGENABLE, 1);
        device->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
        TWORLD_REPORT_UNLESS(m_DepthBuffer->GetDepthSurface() == nullptr, "m_DepthBuffer->GetDepthStencil()==NULL");
        DepthEqual(device);
        depthEqual = true;
    }

    // The receivers beyond the last split.
    if (cascades)
    {
        device->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
        manager.m_ChannelFilter = FILTER_BEYOND_SPLITS;
        DrawScene(manager);
        device->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
        manager.m_ChannelFilter = FILTER_NO_SUN_SHADOW;
    }

    // Everything else (everything when the cascades did not draw).
    DrawScene(manager);
    // The plants the cascades did not draw (all of them without the sun's shadows).
    if (vegetationDrawn)
        RenderVegetationOpaque(camera, csm, cascades, renderCascadedDepthmap);
    ++m_OpaqueDraws;

    // The terrain.
    if (terrainDrawn && m_Terrain != nullptr)
    {
        if (csm)
            m_Terrain->SelectRenderState((m_Flags & TWF_LIGHTMAP_TERRAIN) != 0 ? (16u | (1u << 29)) : 16u);
        if (m_TerrainVisible)
        {
            if (cascades)
                device->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
            m_Terrain->Render(m_FrameViewProjection, m_FrameEye);
            if (cascades)
                device->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
        }
        // The patches belong to the frame's buffer, which the cull fills again.
        m_Terrain->SetRenderLeafs(nullptr, 0);
    }

    // Depth writes and the usual comparison again.
    if (depthEqual)
    {
        device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    }
}

} // namespace Vesk
