// The point lights of the frame: each visible lamp adds its light over the objects it reaches in
// an additive pass (source and destination ONE, depth EQUAL over the opaque pass's depth, within
// the lamp's scissor rectangle). A lamp that casts shadows first renders the cube faces its
// casters fall into, each a tile of the shared 1536 x 1024 shadow target (R32F: the distance to
// the lamp over its radius); the lighting shaders find a direction's tile through the indirection
// cube bound with it.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Log.h"
#include "RenderSystem/RenderManager.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/RenderTarget.h"
#include "RenderSystem/ShaderEffect.h"
#include "RenderSystem/ShaderParameters.h"
#include "RenderSystem/Texture.h"
#include "TerrainWorld/TWorldCreator.h"
#include "TerrainWorld/TWorldCull.h"
#include "TerrainWorld/TWorldLight.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldNodeData.h"
#include "TerrainWorld/TWorldRenderLightPasses.h"
#include "TerrainWorld/TWorldRenderScene.h"
#include "TerrainWorld/TWorldRenderVars.h"
#include "TerrainWorld/TWorldUtility.h"
#include "TerrainWorld/TerrainWorld.h"
#include "TerrainWorld/ViewFrame.h"
#include "World/VmfNode.h"

namespace Vesk
{

namespace
{
using lightpass::BindSampler;
using lightpass::ForShownModels;
using lightpass::PoseForFrame;
using lightpass::SetVector;
constexpr uint32_t PIPE_OPAQUE = PIPELINE_OPAQUE, PIPE_ALPHA_TESTED = PIPELINE_ALPHATEST,
                   PIPE_SCENE = PIPELINE_OPAQUE | PIPELINE_ALPHATEST;
constexpr int32_t kCasterTechnique = Shader::Effect::SPECIAL_SHADOWMAP;
constexpr int32_t kShadowOptionCreatorSwitch = 1;
constexpr int32_t kWorldRendersShadows = 0x20;
constexpr uint32_t kShadowCastBit = 0x400; // a brush's "cast a shadow this frame" state bit
constexpr float kSmallTileDistance = 250.0f;
constexpr int32_t kLargeTile = 512, kSmallTile = 256;
// The mode word of a lamp's light block: one light, the lamp pass; LIGHTMODE_RECEIVER is added
// while the lamp's cube shadow of the frame is bound.
constexpr uint32_t LIGHTMODE_LAMP = 0x2000001;
constexpr uint32_t kLampWorldRegister = 21; // the lamp programs' world position of the lamp
// Where each cube face's tile starts in the shadow target.
constexpr int32_t kFaceTiles[6][2] = {{0, 0}, {0, 512}, {512, 0}, {512, 512}, {1024, 0}, {1024, 512}};

using lightpass::DrawCasters;

// The eight corners of a box, and the same eight pushed away from the light by its reach: the
// volume the box's shadow can darken.
void ShadowVolume(const Box3& box, const Vector3& light, float reach, Vector3 out[16])
{
    for (int32_t k = 0; k < 8; ++k)
    {
        const Vector3 c((k & 1) ? box.max.x : box.min.x, (k & 2) ? box.max.y : box.min.y,
                        (k & 4) ? box.max.z : box.min.z);
        Vector3 d = c - light;
        const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        if (length > 1e-6f)
            d = d * (1.0f / length);
        out[k] = c;
        out[8 + k] = c + d * reach;
    }
}

bool BoxBehindPlane(const Box3& box, const TWorldPlane& plane)
{
    return !TWorldUtility::IsBoxInConvex(box, &plane, 1);
}

} // namespace

// ---- Casters of one lamp ------------------------------------------------------------------------------

bool TerrainWorld::IsLampCasterSeen(const Box3& box, const VisibleArea* area, const Vector3& light,
                                    float reach, const TWorldPlane& backPlane, bool lightInside,
                                    bool lightBehind, bool drawn, bool areaVisible)
{
    ViewFrame& frame = m_ViewFrames[m_RenderViewFrame];
    const VisibleArea* cameraArea = frame.CameraArea;
    if (lightInside && !drawn && !areaVisible)
        return false;
    if (!lightInside && drawn)
        return true;
    if (!lightInside && lightBehind && BoxBehindPlane(box, backPlane))
        return false;
    Vector3 volume[16];
    ShadowVolume(box, light, reach, volume);
    if (!lightInside && !frame.m_Camera.ArePointsVisible(volume, 16))
        return false;
    if (cameraArea == nullptr || area == nullptr || cameraArea == area)
        return true;
    for (int32_t k = 0; k < frame.m_NumCameraPortalSets; ++k)
    {
        const ViewFrame::CameraPortalSet& s = frame.m_CameraPortalSets[k];
        if (TWorldUtility::ArePointsInConvex(volume, 16, s.Planes, s.NumPlanes))
            return true;
    }
    return false;
}

// ---- Per frame ----------------------------------------------------------------------------------------

bool TerrainWorld::LampShadowsPossible(RenderServer& rs)
{
    if ((m_RenderMask & kWorldRendersShadows) == 0 || !r_shadowmaps.GetBool() ||
        r_shadowmapsize.GetInt() == 1 || !g_TWorldGlobals.RenderSwitches[kShadowOptionCreatorSwitch] ||
        m_ShaderHandles[SHADERH_SHADOWBUFFER_SAMPLER] == VESK_INVALID ||
        g_TWorldGlobals.IndirectionMaps[0] == nullptr)
        return false;
    if (m_ShadowTarget == nullptr && !InitShadowBuffer())
    {
        r_shadowmaps.SetBool(false);
        return false;
    }
    // The lighting shaders need the lamp's depth scale and the indirection cube; without their
    // handles the lamps are drawn unshadowed.
    if (m_ShaderHandles[SHADERH_LIGHTPARAMS_Q] == VESK_INVALID ||
        m_ShaderHandles[SHADERH_INDIRECTIONMAP] == VESK_INVALID)
    {
        if (!m_LampHandlesWarned)
            LogWarning("WARNING: Lamp shadows need the 'LightParamsQ' and 'IndirectionMap' shader handles..");
        m_LampHandlesWarned = true;
        return false;
    }
    (void)rs;
    return true;
}

void TerrainWorld::RenderShadowLights(float time, float timeStep)
{
    (void)time;
    (void)timeStep; // the lamps' flicker is stepped by the world's update and their blink effects
    m_LampStats = TWorldLampStats{};
    ViewFrame& frame = m_ViewFrames[m_RenderViewFrame];
    VisibilityData& visible = frame.m_Visible;
    const int32_t numLights = visible.GetCount(TERRVIS_LIGHT_CHANNEL);
    RenderServer* rs = g_pRenderSg;
    if (numLights == 0 || rs == nullptr || m_ShadowManager == nullptr || m_RenderManager == nullptr)
        return;
    IDirect3DDevice9* device = rs->GetDevice();

    // Whether lamps may cast their cube shadows this frame.
    const bool shadows = LampShadowsPossible(*rs);

    // The light passes go through the shadow manager, set up with the main manager's times,
    // black ambient and no fog.
    RenderManager& manager = *m_ShadowManager;
    lightpass::PrepareAdditiveManager(manager, *m_RenderManager, &m_FrameEye, device);

    // The lighting shaders read the shadow map; the sampler's previous texture goes back at the end.
    Texture* previousShadow = nullptr;
    if (shadows)
        previousShadow =
            BindSampler(m_ShaderHandles[SHADERH_SHADOWBUFFER_SAMPLER], m_ShadowTarget->GetColorTexture());

    // The passes add their light. The cube faces' projection (a little wider than 90 degrees, so
    // that the faces' edges overlap) is made again only when a shadowed lamp's radius differs from
    // the last one's.
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    Matrix4 faceProjection = Matrix4::IDENTITY;
    float projectionRadius = -1.0f;
    bool terrainProjectionReady = false;
    const bool scissor = (rs->GetDeviceCaps().RasterCaps & D3DPRASTERCAPS_SCISSORTEST) != 0;
    const int32_t width = int32_t(rs->GetWidth()), height = int32_t(rs->GetHeight());

    for (int32_t i = 0; i < numLights; ++i)
    {
        auto* light = static_cast<TWorldLight*>(visible.GetItems(TERRVIS_LIGHT_CHANNEL)[i]->m_Owner);
        if (light == nullptr || (light->m_Flags & TWorldLight::F_ENABLED) == 0)
            continue;
        const Vector3& p = light->m_Position;
        const Vector3 toCamera = m_FrameEye - p;
        const float distSq = toCamera.x * toCamera.x + toCamera.y * toCamera.y + toCamera.z * toCamera.z;
        // A lamp farther from the camera than its view distance adds nothing.
        if ((light->m_Flags & TWorldLight::F_VIEW_DISTANCE) != 0 && distSq > light->m_ViewDistanceSq)
            continue;
        // The rectangle its sphere covers on the screen: a lamp whose rectangle is empty is skipped,
        // one that covers part of the screen is drawn under a scissor rectangle.
        TWorldUtility::ScissorRect rect;
        const bool partial = TWorldUtility::GetSphereScissorRect(
            m_FrameView.TransformPoint(p), m_FrameProjection.m[0][0], m_FrameProjection.m[1][1],
            light->m_Radius, width, height, rect);
        if (partial && (rect.Right - rect.Left <= 0 || rect.Bottom - rect.Top <= 0))
        {
            ++m_LampStats.Skipped;
            continue;
        }
        // A shadow-casting lamp that moved since its last shadow set-up gets it again; then its
        // render record takes the lamp's current colour and place.
        if ((light->m_Flags & TWorldLight::F_SETUP_DIRTY) != 0 &&
            (light->m_Flags & TWorldLight::F_CASTSHADOWS) != 0)
        {
            UpdateShadowLight(light, false);
            light->m_Flags &= ~uint32_t(TWorldLight::F_SETUP_DIRTY);
        }
        RefreshRenderLight(*light);

        // The nodes within its reach, and the unit direction from the lamp to the camera.
        QTreeData* nodes[MAX_LIGHT_OBJECTS];
        const int32_t numNodes = CollectLightObjects(light, LIGHT_OBJECTS_NODES, nodes, MAX_LIGHT_OBJECTS);
        const float dist = std::sqrt(distSq);
        const Vector3 d = dist > 1e-6f ? toCamera * (1.0f / dist) : Vector3(0.0f, 0.0f, 1.0f);

        // Within its shadow range (or with none) the lamp draws its cube shadow map, and its pass
        // then reads it as a receiver.
        uint32_t mode = LIGHTMODE_LAMP;
        const bool fadeOk = light->m_ShadowRange < 0.001f || dist < light->m_ShadowRange;
        if (shadows && (light->m_Flags & TWorldLight::F_CASTSHADOWS) != 0 && fadeOk &&
            RenderLampShadow(*light, nodes, numNodes, d, dist, faceProjection, projectionRadius, timeStep))
            mode |= LIGHTMODE_RECEIVER;

        // The additive pass: its shadow casters' brushes and the drawn nodes it reaches, each at the
        // level of detail the frame drew it at, so that the equal depth test meets its pixels.
        manager.Clear();
        manager.SetCamera(&m_FrameView, &m_FrameProjection, &m_FrameViewProjection);
        manager.SetSpecialRenderStateId(-1);
        // Only effects with a lamp state draw in the additive pass: a plain state would paint
        // the object over instead of adding the lamp's light to it.
        manager.m_KeyedStatesOnly = 1;
        TWorldRenderLight& r = light->m_Render;
        m_LampBrushList = LightList{};
        m_LampBrushList.Lights[0] = &r.Record;
        m_LampBrushList.NumLights = 1;
        m_LampBrushList.Colors = &r.Color;
        m_LampBrushList.Attenuation = &r.Params;
        m_LampNodeList = m_LampBrushList;
        m_LampNodeList.Colors = &r.Specular;
        TWorldLightBlock block;
        block.Mode = mode;
        manager.m_LightList = &m_LampBrushList;
        int32_t queued = 0;
        for (const TWorldLight::ShadowCaster& c : light->m_Casters)
        {
            TWorldModel* brush = c.Brush;
            if (brush == nullptr || brush->m_RenderStamp != m_RenderStamp ||
                brush->GetModel().GetModel() == nullptr)
                continue;
            block.Tint = brush->m_Color;
            block.ObjectPointer = &brush->GetModel().m_OwnerWords[0];
            manager.AddModelContext(&brush->GetModel(), ToRenderParams(block), brush->m_InversedTransform,
                                    brush->m_Render.Lod);
            ++queued;
        }
        manager.m_LightList = &m_LampNodeList;
        for (int32_t k = 0; k < numNodes; ++k)
        {
            auto* node = static_cast<INode*>(nodes[k]->m_Owner);
            if (node == nullptr || !node->IsClassID(NODE_CLASSID_VMF) ||
                (node->m_INodeFlags & INode::HIDDEN) != 0)
                continue;
            auto* vmf = static_cast<VmfNode*>(node);
            if (vmf->GetModel().m_DrawnFrame != int32_t(m_RenderStamp))
                continue;
            const NodeData* data = GetNodeData(node);
            block.Tint = data != nullptr ? data->Render.Tint : kNeutralTint;
            block.ObjectPointer = nullptr;
            const int32_t lod = data != nullptr ? data->Render.Lod : 0;
            ForShownModels(*vmf,
                           [&](VmfNode& n)
                           {
                               manager.AddModelContext(&n.GetModel(), ToRenderParams(block), nullptr, lod);
                               ++queued;
                           });
        }
        if (scissor && partial)
        {
            const RECT scissorRect = {rect.Left, rect.Top, rect.Right, rect.Bottom};
            device->SetScissorRect(&scissorRect);
            device->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
        }
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_EQUAL);
        device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
        // The lamp programs take the lamp's world position here rather than from the light
        // stream, whose object-space position does not carry every object's scale.
        device->SetVertexShaderConstantF(kLampWorldRegister, r.Second.v, 1);
        if (manager.HasGroups(PIPE_SCENE))
        {
            manager.SortPipelines(PIPE_SCENE, 10);
            manager.Render(PIPE_SCENE);
            ++m_LampStats.LightPasses;
        }
        manager.m_KeyedStatesOnly = 0;
        m_LampStats.LitObjects += queued;
        ++m_LampStats.Lights;
        m_LampStats.LastMode = mode;
        // A lamp that lights the terrain adds its light to the landscape's patches in its box.
        if ((light->m_Flags & TWorldLight::F_LIGHTS_TERRAIN) != 0)
            RenderLampTerrain(*light, mode, terrainProjectionReady);
        // Back to opaque drawing for the next lamp.
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        device->SetRenderState(D3DRS_SCISSORTESTENABLE, 0);
    }

    // The manager, the shadow sampler and the depth and fog states as the frame had them.
    manager.m_LightList = nullptr;
    manager.Clear();
    if (shadows)
        BindSampler(m_ShaderHandles[SHADERH_SHADOWBUFFER_SAMPLER], previousShadow);
    device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    device->SetRenderState(D3DRS_FOGENABLE, 1);
    manager.m_FogSwitch = 1;
}

bool TerrainWorld::RenderLampShadow(TWorldLight& light, QTreeData* const* nodes, int32_t numNodes,
                                    const Vector3& toCamera, float dist, Matrix4& faceProjection,
                                    float& projectionRadius, float timeStep)
{
    RenderServer* rs = g_pRenderSg;
    IDirect3DDevice9* device = rs->GetDevice();
    ViewFrame& frame = m_ViewFrames[m_RenderViewFrame];
    const int32_t view = m_RenderViewFrame;
    Camera& camera = frame.m_Camera;
    RenderManager& manager = *m_ShadowManager;
    const float radius = light.m_Radius;
    const Vector3& p = light.m_Position;

    // Which casters the camera can see the shadow of.
    const bool inside = camera.ArePointsVisible(&p, 1);
    const CameraPlane& nearPlane = camera.GetPlane(Camera::PLANE_NEAR);
    const bool behind = !inside && nearPlane.Distance(p) < 0.0f;
    TWorldPlane backPlane;
    backPlane.Normal = toCamera;
    backPlane.Distance = -(toCamera.x * p.x + toCamera.y * p.y + toCamera.z * p.z);
    TWorldModel* casters[MAX_LAMP_CASTERS];
    uint32_t masks[MAX_LAMP_CASTERS];
    int32_t numCasters = 0;
    uint32_t anyFaces = 0;
    for (const TWorldLight::ShadowCaster& c : light.m_Casters)
    {
        if (c.FaceMask == 0 || c.Brush == nullptr || numCasters >= MAX_LAMP_CASTERS)
            continue;
        TWorldModel* brush = c.Brush;
        const bool drawn = brush->m_RenderStamp == m_RenderStamp;
        const bool areaVisible = brush->m_ViewState[view] == CULL_IN_VIEW;
        if (!IsLampCasterSeen(brush->m_WorldBox, brush->m_VisArea, p, radius, backPlane, inside, behind,
                              drawn, areaVisible))
            continue;
        brush->m_TMState |= kShadowCastBit;
        casters[numCasters] = brush;
        masks[numCasters++] = c.FaceMask;
        anyFaces |= c.FaceMask;
    }
    VmfNode* casterNodes[MAX_NODES_SHADOWS];
    int32_t numCasterNodes = 0;
    for (int32_t k = 0; k < numNodes && numCasterNodes < MAX_NODES_SHADOWS; ++k)
    {
        auto* node = static_cast<INode*>(nodes[k]->m_Owner);
        if (node == nullptr || !node->IsClassID(NODE_CLASSID_VMF) ||
            (node->m_INodeFlags & INode::HIDDEN) != 0 || nodes[k]->m_WorldAABB == nullptr)
            continue;
        auto* vmf = static_cast<VmfNode*>(node);
        const NodeData* data = GetNodeData(node);
        const bool drawn = vmf->GetModel().m_DrawnFrame == int32_t(m_RenderStamp);
        const bool areaVisible =
            data != nullptr && (data->CullValues[NODE_CULL_VIEW + view] & 0xFF) == CULL_IN_VIEW;
        if (!IsLampCasterSeen(*nodes[k]->m_WorldAABB, data != nullptr ? data->Area : nullptr, p, radius,
                              backPlane, inside, behind, drawn, areaVisible))
            continue;
        if (m_RenderMask == -1)
            PoseForFrame(*node, m_RenderStamp, timeStep);
        casterNodes[numCasterNodes++] = vmf;
    }
    m_LampStats.Casters += numCasters + numCasterNodes;
    if (numCasters == 0 && numCasterNodes == 0)
        return false;

    // Into the shadow target: cleared to the far distance. The cube tiles always hold the
    // casters' depth as colour, which is what the lamp programs read: these passes have no
    // depth-texture variant, so a device with hardware shadow maps (never the built-in one,
    // which offers no depth textures) would give the lamps the target's low-precision colour.
    const float q = radius > 1.0f ? radius / (radius - 1.0f) : 1.0f;
    SetVector(m_ShaderHandles[SHADERH_LIGHTPARAMS_Q], q, q, 1.0f, radius);
    RenderTarget* const frameTarget = rs->GetCurrentRenderTarget();
    rs->SetRenderTarget(m_ShadowTarget, false);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFFFFFFu, 1.0f, 0);
    SetVector(m_ShaderHandles[SHADERH_DEPTHBIAS], 0.0f, 1.0f, light.m_ShadowParam, 0.0f);
    device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    const bool small = dist > kSmallTileDistance && g_TWorldGlobals.IndirectionMaps[1] != nullptr;
    const int32_t tile = small ? kSmallTile : kLargeTile;
    BindSampler(m_ShaderHandles[SHADERH_INDIRECTIONMAP], g_TWorldGlobals.IndirectionMaps[small ? 1 : 0]);
    m_LampStats.TileSize = tile;
    m_LampStats.IndirectionMap = small ? 1 : 0;

    if (radius != projectionRadius)
    {
        TWorldUtility::PerspectiveFov(faceProjection, 3.14159265f * 0.5f * 1.01f, 1.0f, 1.0f, radius);
        projectionRadius = radius;
    }
    D3DVIEWPORT9 saved{};
    device->GetViewport(&saved);
    manager.SetSpecialRenderStateId(kCasterTechnique);
    manager.m_LightList = nullptr;
    ModelRenderParams params;
    uint32_t facesDrawn = 0;
    for (int32_t face = 0; face < 6; ++face)
    {
        if ((light.m_Flags & (TWorldLight::F_FACE0 << face)) == 0)
            continue;
        Matrix4& faceView = m_LampFaceViews[face];
        Matrix4& faceViewProjection = m_LampFaceViewProjections[face];
        TWorldUtility::CubeFaceView(faceView, face, p);
        faceView.Multiply(faceProjection, faceViewProjection);
        if (!inside)
        {
            // The camera must see some of the face's frustum.
            Matrix4 inverse;
            if (!TWorldUtility::InverseProjective(faceViewProjection, inverse))
                continue;
            Vector3 corners[8];
            bool valid = true;
            for (int32_t k = 0; k < 8; ++k)
            {
                const float x = (k & 1) ? 1.0f : -1.0f, y = (k & 2) ? 1.0f : -1.0f,
                            z = (k & 4) ? 1.0f : -1.0f;
                const float w =
                    x * inverse.m[0][3] + y * inverse.m[1][3] + z * inverse.m[2][3] + inverse.m[3][3];
                valid = valid && w > 0.0f;
                const Vector3 c = inverse.TransformPoint(Vector3(x, y, z));
                corners[k] = w > 0.0f ? c * (1.0f / w) : c;
            }
            if (valid && !camera.ArePointsVisible(corners, 8))
                continue;
        }
        manager.Clear();
        manager.SetCamera(&faceView, &faceProjection, &faceViewProjection);
        for (int32_t k = 0; k < numCasters; ++k)
            if ((masks[k] & (1u << face)) != 0 && casters[k]->GetModel().GetModel() != nullptr)
                manager.AddModelContext(&casters[k]->GetModel(), params, casters[k]->m_InversedTransform,
                                        casters[k]->m_Render.Lod);
        if (numCasterNodes > 0)
        {
            TWorldPlane planes[6];
            TWorldUtility::PlanesFromMatrix(faceViewProjection, planes);
            for (int32_t k = 0; k < numCasterNodes; ++k)
            {
                if (!TWorldUtility::IsBoxInPlanes(planes, casterNodes[k]->m_WorldBox))
                    continue;
                const NodeData* data = GetNodeData(casterNodes[k]);
                const int32_t lod = data != nullptr ? data->Render.Lod : 0;
                ForShownModels(*casterNodes[k],
                               [&](VmfNode& n)
                               {
                                   if (n.GetModel().GetModel() != nullptr)
                                       manager.AddModelContext(&n.GetModel(), params, nullptr, lod);
                               });
            }
        }
        if (!manager.HasGroups(PIPE_SCENE))
            continue;
        const D3DVIEWPORT9 viewport = {uint32_t(kFaceTiles[face][0]),
                                       uint32_t(kFaceTiles[face][1]),
                                       uint32_t(tile),
                                       uint32_t(tile),
                                       0.0f,
                                       1.0f};
        device->SetViewport(&viewport);
        DrawCasters(manager);
        facesDrawn |= 1u << face;
    }
    manager.SetSpecialRenderStateId(-1);
    device->SetViewport(&saved);
    rs->SetRenderTarget(frameTarget, false);
    m_LampStats.LastFaces = facesDrawn;
    if (facesDrawn == 0)
        return false;
    ++m_LampStats.ShadowMaps;
    return true;
}

} // namespace Vesk
