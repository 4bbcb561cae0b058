// Projected lights: a projector throws its picture through its camera's frustum onto the
// receivers it was given and, when asked, onto the model nodes in its box, as additive passes of
// the shadow manager after the lamps. Shadow-casting projectors near enough first render their
// casters' depth into the shared shadow target (a square of 384 to 1024 texels at its origin).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Log.h"
#include "Core/Rand.h"
#include "RenderSystem/RenderManager.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/RenderTarget.h"
#include "RenderSystem/ShaderEffect.h"
#include "RenderSystem/ShaderParameters.h"
#include "RenderSystem/Texture.h"
#include "TerrainWorld/TWorldCreator.h"
#include "TerrainWorld/TWorldCull.h"
#include "TerrainWorld/TWorldLights.h"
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

// ---- The projector as a light -------------------------------------------------------------------

bool ProjectorLight::UpdateFrustum()
{
    if (m_Camera.IsProjectionDirty() || m_Camera.m_ViewDirty)
        m_Camera.Update();
    Matrix4 viewProjection, inverse;
    m_Camera.GetView().Multiply(m_Camera.GetProjection(), viewProjection);
    if (!TWorldUtility::InverseProjective(viewProjection, inverse))
        return false;
    static constexpr float kClip[8][3] = {{-1, 1, -1}, {1, 1, -1}, {-1, -1, -1}, {1, -1, -1},
                                          {-1, 1, 1},  {1, 1, 1},  {-1, -1, 1},  {1, -1, 1}};
    Vector3 corners[8];
    for (int32_t i = 0; i < 8; ++i)
    {
        const Vector3 c(kClip[i][0], kClip[i][1], kClip[i][2]);
        const float w =
            c.x * inverse.m[0][3] + c.y * inverse.m[1][3] + c.z * inverse.m[2][3] + inverse.m[3][3];
        // A camera whose frustum cannot be placed (a broken projection) keeps its last corners.
        if (!(w > 0.0f))
            return false;
        corners[i] = inverse.TransformPoint(c) * (1.0f / w);
    }
    Box3 box{Vector3(1.0e7f, 1.0e7f, 1.0e7f), Vector3(-1.0e7f, -1.0e7f, -1.0e7f)};
    for (int32_t i = 0; i < 8; ++i)
    {
        m_Corners[i] = corners[i];
        box.min = Vector3(std::min(box.min.x, corners[i].x), std::min(box.min.y, corners[i].y),
                          std::min(box.min.z, corners[i].z));
        box.max = Vector3(std::max(box.max.x, corners[i].x), std::max(box.max.y, corners[i].y),
                          std::max(box.max.z, corners[i].z));
    }
    m_FrustumBox = box;
    const Vector3 d = m_Camera.GetDirection();
    m_LightRecord.Position[0] = -d.x;
    m_LightRecord.Position[1] = -d.y;
    m_LightRecord.Position[2] = -d.z;
    Matrix4 toTexture = Matrix4::IDENTITY;
    toTexture.m[0][0] = 0.5f;
    toTexture.m[1][1] = -0.5f;
    toTexture.m[3][0] = 0.5f;
    toTexture.m[3][1] = 0.5f;
    viewProjection.Multiply(toTexture, m_TextureMatrix);
    return true;
}

void ProjectorLight::SetEnabled(bool on)
{
    if (on)
        m_Flags &= ~uint32_t(F_OFF);
    else
        m_Flags |= F_OFF;
}

bool ProjectorLight::BindVideo(const char* name, int32_t option)
{
    (void)option;
    m_Flags &= ~uint32_t(F_VIDEO_LOOPS);
    // This system has no video factory: a projector keeps its static texture.
    return name == nullptr;
}

bool ProjectorLight::PlayVideo(bool loop)
{
    (void)loop;
    return false; // no video is ever bound
}

Texture* ProjectorLight::GetCurrentTexture()
{
    return m_Texture;
}

void ProjectorLight::AttachBlink(TWorldLight::BlinkEffect* effect)
{
    if (effect != nullptr)
    {
        m_Blink = effect;
        const float length = std::sqrt(m_Color.x * m_Color.x + m_Color.y * m_Color.y + m_Color.z * m_Color.z);
        effect->ColorScale = length > 0.0f ? m_SpecularLevel / length : 0.0f;
        effect->BaseColor = m_Color;
        return;
    }
    if (m_Blink == nullptr)
        return;
    m_Color = m_Blink->BaseColor;
    m_NormalizedColor = m_Blink->BaseColor * m_Blink->ColorScale;
    m_Blink = nullptr;
}

void ProjectorLight::UpdateBlink(float timeStep)
{
    VESK_ASSERT_TEXT(m_Blink != nullptr, "m_BlinkEffect!=NULL");
    if (m_Blink == nullptr)
        return;
    TWorldLight::BlinkEffect& b = *m_Blink;
    b.Timer -= timeStep;
    if (b.Timer >= 0.0f)
        return;
    const float r1 = float(Rand()) / 32767.0f;
    const float r2 = float(Rand()) / 32767.0f;
    const float r3 = float(Rand()) / 32767.0f;
    b.Timer = r1 * b.P[0] + b.P[1];
    const float f = std::max(0.0f, r2 * b.P[2] + 1.0f - r3 * b.P[3]);
    m_Color = b.BaseColor * f;
    m_NormalizedColor = m_Color * b.ColorScale;
}

void ProjectorLight::RefreshLightRecord()
{
    m_LightRecord.Type = 0;
    m_LightRecord.Intensity = m_Intensity;
    m_LightColor =
        ShaderVector{{m_Color.x * m_Intensity, m_Color.y * m_Intensity, m_Color.z * m_Intensity, 1.0f}};
    m_SpecularColor = ShaderVector{{m_NormalizedColor.x, m_NormalizedColor.y, m_NormalizedColor.z, 1.0f}};
    m_LightParams =
        ShaderVector{{m_ShadowDepthBias, m_ShadowSlopeBias, m_ViewDistanceSq, m_SecondDistanceSq}};
    m_LightList = LightList{};
    m_LightList.Lights[0] = &m_LightRecord;
    m_LightList.NumLights = 1;
    m_LightList.Colors = &m_LightColor;
    m_LightList.Attenuation = &m_LightParams;
    m_NodeLightList = m_LightList;
    m_NodeLightList.Colors = &m_SpecularColor;
}

// ---- Per frame ----------------------------------------------------------------------------------------

namespace
{
using lightpass::BindSampler;
using lightpass::ForShownModels;
using lightpass::PoseForFrame;
using lightpass::SetVector;
constexpr uint32_t PIPE_OPAQUE = PIPELINE_OPAQUE, PIPE_ALPHA_TESTED = PIPELINE_ALPHATEST,
                   PIPE_SCENE = PIPELINE_OPAQUE | PIPELINE_ALPHATEST, PIPE_BLENDED = PIPELINE_BLENDED;
constexpr int32_t kWorldRendersShadows = 0x20;
constexpr int32_t kShadowOptionCreatorSwitch = 1;
constexpr int32_t kCasterTechnique = Shader::Effect::SPECIAL_SHADOWMAP;
constexpr uint32_t kShadowCastBit = 0x400;
constexpr uint32_t kReceiverCasts = 0x400; // m_TMFlags of a receiver that also casts its shadow
// The mode words of a projector's light block: the plain pass, and both passes of a shadow
// projector.
constexpr uint32_t LIGHTMODE_PROJECTOR = 0x2000100;
constexpr uint32_t LIGHTMODE_SHADOW_PROJECTOR = 0x82000100u;

// What the manager needs of an object a projector lights: the block's render-state key and tint,
// the projector's picture of the frame (the second word of the record the block points at) as the
// object's first texture, and the projector's matrices made for it (the depth map's too in the
// shadowed pass).
ModelRenderParams ProjectorObjectParams(const TWorldLightBlock& block, bool shadowed)
{
    ModelRenderParams params = TerrainWorld::ToRenderParams(block);
    const auto* frame = static_cast<const ProjectorLight::FrameTexture*>(block.ObjectPointer);
    params.DynamicTextures = frame != nullptr ? &frame->Current : nullptr;
    params.Flags |= RENDER_PROJECTOR1 | (shadowed ? uint32_t(RENDER_PROJECTOR2) : 0u);
    return params;
}

} // namespace

int32_t ProjectorShadowMapSize(uint32_t flags, float distance)
{
    int32_t size = (flags & ProjectorLight::F_HALF_SHADOW) != 0 ? 512 : 1024;
    if (distance > 500.0f)
        size = int32_t(float(size) * 0.375f);
    else if (distance > 250.0f)
        size = int32_t(float(size) * 0.5f);
    return std::max(size, 384);
}

int32_t TerrainWorld::QueueProjectorNodes(ProjectorLight& projector, const TWorldLightBlock& block,
                                          bool cameraTest)
{
    const bool shadowed = block.Mode == LIGHTMODE_SHADOW_PROJECTOR;
    if ((projector.m_Flags & ProjectorLight::F_LIGHTS_NODES) == 0)
        return 0;
    INode* nodes[MAX_NODES_SHADOWS];
    const int32_t n = CollectProjectorNodes(projector, nodes, MAX_NODES_SHADOWS);
    RenderManager& manager = *m_ShadowManager;
    manager.m_LightList = &projector.m_NodeLightList;
    int32_t queued = 0;
    for (int32_t k = 0; k < n; ++k)
    {
        INode* node = nodes[k];
        if (node == nullptr || !node->IsClassID(NODE_CLASSID_VMF) ||
            (node->m_INodeFlags & INode::HIDDEN) != 0)
            continue;
        auto* vmf = static_cast<VmfNode*>(node);
        if (vmf->GetModel().m_DrawnFrame != int32_t(m_RenderStamp))
            continue;
        if (cameraTest && !projector.m_Camera.IsBoxVisible(vmf->m_WorldBox))
            continue;
        const NodeData* data = GetNodeData(node);
        TWorldLightBlock b = block;
        b.Tint = data != nullptr ? data->Render.Tint : kNeutralTint;
        const int32_t lod = data != nullptr ? data->Render.Lod : 0;
        ForShownModels(*vmf,
                       [&](VmfNode& m)
                       {
                           manager.AddModelContext(&m.GetModel(), ProjectorObjectParams(b, shadowed), nullptr,
                                                   lod);
                           ++queued;
                       });
    }
    return queued;
}

void TerrainWorld::RenderProjectedLights(float timeStep, bool inside)
{
    (void)inside;
    m_ProjectorStats = TWorldProjectorStats{};
    ViewFrame& frame = m_ViewFrames[m_RenderViewFrame];
    VisibilityData& visible = frame.m_Visible;
    const int32_t count = visible.GetCount(TERRVIS_PROJECTOR_CHANNEL);
    RenderServer* rs = g_pRenderSg;
    if (count == 0 || rs == nullptr || m_ShadowManager == nullptr || m_RenderManager == nullptr)
        return;
    IDirect3DDevice9* device = rs->GetDevice();

    // The projectors' passes go through the shadow manager, under the main camera, with black
    // ambient and no fog; only effects with a projector state draw.
    RenderManager& manager = *m_ShadowManager;
    lightpass::PrepareAdditiveManager(manager, *m_RenderManager, &m_FrameEye, device);
    manager.Clear();
    manager.SetCamera(&m_FrameView, &m_FrameProjection, &m_FrameViewProjection);
    manager.SetSpecialRenderStateId(-1);
    manager.m_KeyedStatesOnly = 1;

    // Whether shadow maps may be drawn this frame; the shadowed projectors are set aside for
    // their own passes.
    const bool shadowsPossible = (m_RenderMask & kWorldRendersShadows) != 0 && r_shadowmaps.GetBool() &&
                                 r_shadowmapsize.GetInt() != 1 &&
                                 g_TWorldGlobals.RenderSwitches[kShadowOptionCreatorSwitch];
    ProjectorLight* shadowList[MAX_SHADOW_PROJECTORS];
    int32_t numShadow = 0;

    // Each visible projector that is on: one asked to skip a frame skips this one, one for full
    // passes only waits for a full pass, one beyond its view distance adds nothing.
    for (int32_t i = 0; i < count; ++i)
    {
        auto* projector =
            static_cast<ProjectorLight*>(visible.GetItems(TERRVIS_PROJECTOR_CHANNEL)[i]->m_Owner);
        if (projector == nullptr || (projector->m_Flags & ProjectorLight::F_OFF) != 0)
            continue;
        if ((projector->m_Flags & ProjectorLight::F_SKIP_NEXT_FRAME) != 0)
        {
            projector->m_Flags &= ~uint32_t(ProjectorLight::F_SKIP_NEXT_FRAME);
            ++m_ProjectorStats.Skipped;
            continue;
        }
        if ((projector->m_Flags & ProjectorLight::F_FULL_PASS_ONLY) != 0 && m_RenderMask != -1)
            continue;
        const Vector3 d = m_FrameEye - projector->m_Camera.GetPosition();
        const float distSq = d.x * d.x + d.y * d.y + d.z * d.z;
        if (projector->m_ViewDistanceSq > 0.01f && distSq > projector->m_ViewDistanceSq)
            continue;
        // A shadow-casting projector within its second distance goes to the shadow passes; when
        // their list is full it is drawn unshadowed here.
        if (shadowsPossible && (projector->m_Flags & ProjectorLight::F_CASTS_SHADOWS) != 0 &&
            (projector->m_SecondDistanceSq <= 0.01f || projector->m_SecondDistanceSq > distSq))
        {
            if (numShadow < MAX_SHADOW_PROJECTORS)
            {
                shadowList[numShadow++] = projector;
                continue;
            }
            ++m_ProjectorStats.Unshadowed;
        }
        // Its receivers are found again when it or the world's placements moved; its blink and
        // light record follow the frame.
        Texture* texture = projector->GetCurrentTexture();
        if (projector->m_ReceiverStamp != m_PlacementStamp || projector->m_PlacementStamp != m_PlacementStamp)
        {
            BuildProjectorReceivers(*projector);
            projector->m_ReceiverStamp = m_PlacementStamp;
        }
        if (projector->m_Blink != nullptr)
            projector->UpdateBlink(timeStep);
        projector->RefreshLightRecord();
        // Its receiving brushes are queued with its texture matrix and light list, each at the
        // level of detail the frame drew it at.
        manager.ProjectorTransform1 = &projector->m_TextureMatrix;
        manager.m_LightList = &projector->m_LightList;
        projector->m_FrameTexture.Current = texture;
        TWorldLightBlock block;
        block.First = 1;
        block.Mode = LIGHTMODE_PROJECTOR;
        block.ObjectPointer = &projector->m_FrameTexture;
        for (TWorldModel* brush : projector->m_Recievers)
        {
            if (brush == nullptr || brush->m_RenderStamp != m_RenderStamp ||
                brush->GetModel().GetModel() == nullptr)
                continue;
            block.Tint = brush->m_Color;
            manager.AddModelContext(&brush->GetModel(), ProjectorObjectParams(block, false),
                                    brush->m_InversedTransform, brush->m_Render.Lod);
            ++m_ProjectorStats.LitObjects;
        }
        // Each projector lights its nodes with its own list, so the groups queued for one
        // keep its light however many follow.
        m_ProjectorStats.LitObjects += QueueProjectorNodes(*projector, block, true);
        manager.m_LightList = &projector->m_LightList;
        // The landscape's patches it lights.
        RenderProjectorTerrain(*projector, LIGHTMODE_PROJECTOR, texture, nullptr);
        ++m_ProjectorStats.Plain;
    }

    // One additive pass draws every unshadowed projector's queued objects (equal depth, no depth
    // writes); blended objects follow with their own blending, colour only.
    device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_EQUAL);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    if (manager.HasGroups(PIPE_SCENE))
    {
        manager.SortPipelines(PIPE_SCENE, 10);
        manager.Render(PIPE_SCENE);
        ++m_ProjectorStats.Passes;
    }
    if (manager.HasGroups(PIPE_BLENDED))
    {
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        device->SetRenderState(D3DRS_COLORWRITEENABLE, 0x7);
        manager.SortPipelines(PIPE_BLENDED, 4);
        manager.m_DestBlendSwitch = 1;
        manager.Render(PIPE_BLENDED);
        manager.m_DestBlendSwitch = 0;
        device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    }

    // Then the shadowed projectors; if their shadow map cannot be made, shadow maps are
    // switched off.
    manager.m_LightList = nullptr;
    if (numShadow > 0 && !RenderShadowProjectors(timeStep, shadowList, numShadow))
        r_shadowmaps.SetBool(false);

    // The manager and the device's states as the frame had them.
    manager.m_KeyedStatesOnly = 0;
    manager.ProjectorTransform1 = manager.ProjectorTransform2 = nullptr;
    manager.Clear();
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    device->SetRenderState(D3DRS_FOGENABLE, 1);
    manager.m_FogSwitch = 1;
}

bool TerrainWorld::RenderShadowProjectors(float timeStep, ProjectorLight* const* list, int32_t count)
{
    RenderServer* rs = g_pRenderSg;
    // Nothing is drawn without a shadow map size or a shadow target that can be made.
    if (rs == nullptr || r_shadowmapsize.GetInt() == 0 ||
        (m_ShadowTarget == nullptr && !InitShadowBuffer()) || m_ShadowManager == nullptr)
        return false;
    IDirect3DDevice9* device = rs->GetDevice();
    RenderManager& manager = *m_ShadowManager;
    ViewFrame& frame = m_ViewFrames[m_RenderViewFrame];
    Camera& camera = frame.m_Camera;
    const int32_t view = m_RenderViewFrame;

    // The lit passes read the shadow target's colour (the projector programs have no variant for
    // a depth texture, as the lamps' have none); the frame's target and viewport are kept to go back
    // to after each map.
    BindSampler(m_ShaderHandles[SHADERH_SHADOWBUFFER_SAMPLER], m_ShadowTarget->GetColorTexture());
    RenderTarget* const frameTarget = rs->GetCurrentRenderTarget();
    D3DVIEWPORT9 saved{};
    device->GetViewport(&saved);
    const float targetWidth = float(rs->GetTargetWidth()), targetHeight = float(rs->GetTargetHeight());
    const bool scissorCaps = (rs->GetDeviceCaps().RasterCaps & D3DPRASTERCAPS_SCISSORTEST) != 0;
    const float shadowWidth = float(m_ShadowTarget->m_rtWidth),
                shadowHeight = float(m_ShadowTarget->m_rtHeight);

    for (int32_t i = 0; i < count; ++i)
    {
        ProjectorLight& projector = *list[i];
        // Its receivers are found again when it or the world's placements moved, and the nodes in
        // its frustum are gathered when it lights nodes.
        if (projector.m_ReceiverStamp != m_PlacementStamp || projector.m_PlacementStamp != m_PlacementStamp)
        {
            BuildProjectorReceivers(projector);
            projector.m_ReceiverStamp = m_PlacementStamp;
        }
        INode* nodes[MAX_NODES_SHADOWS];
        const int32_t numNodes = (projector.m_Flags & ProjectorLight::F_LIGHTS_NODES) != 0
                                     ? CollectProjectorNodes(projector, nodes, MAX_NODES_SHADOWS)
                                     : 0;
        // Where it stands against the camera: inside the view, behind the near plane, and the plane
        // through it facing the camera.
        const Vector3 p = projector.m_Camera.GetPosition();
        const bool inside = camera.ArePointsVisible(&p, 1);
        const bool behind = !inside && camera.GetPlane(Camera::PLANE_NEAR).Distance(p) < 0.0f;
        const Vector3 toCamera = m_FrameEye - p;
        const float dist =
            std::sqrt(toCamera.x * toCamera.x + toCamera.y * toCamera.y + toCamera.z * toCamera.z);
        const Vector3 d = dist > 1e-6f ? toCamera * (1.0f / dist) : Vector3(0.0f, 0.0f, 1.0f);
        TWorldPlane backPlane;
        backPlane.Normal = d;
        backPlane.Distance = -(d.x * p.x + d.y * p.y + d.z * p.z);

        // The screen rectangle of its frustum's corners, for the scissor test of its lit pass (none
        // when a corner is behind the camera).
        bool scissor = false;
        RECT rect{};
        if (scissorCaps)
        {
            float lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f};
            bool valid = true;
            for (const Vector3& c : projector.m_Corners)
            {
                const Matrix4& m = m_FrameViewProjection;
                const float x = c.x * m.m[0][0] + c.y * m.m[1][0] + c.z * m.m[2][0] + m.m[3][0];
                const float y = c.x * m.m[0][1] + c.y * m.m[1][1] + c.z * m.m[2][1] + m.m[3][1];
                const float w = c.x * m.m[0][3] + c.y * m.m[1][3] + c.z * m.m[2][3] + m.m[3][3];
                if (w < 0.0f)
                {
                    valid = false;
                    break;
                }
                const float px = targetWidth * (x / w * 0.5f + 0.5f),
                            py = targetHeight * (0.5f - y / w * 0.5f);
                lo[0] = std::min(lo[0], px), lo[1] = std::min(lo[1], py);
                hi[0] = std::max(hi[0], px), hi[1] = std::max(hi[1], py);
            }
            if (valid)
            {
                rect.left = int32_t(std::clamp(lo[0], 0.0f, targetWidth));
                rect.top = int32_t(std::clamp(lo[1], 0.0f, targetHeight));
                rect.right = int32_t(std::clamp(hi[0], 0.0f, targetWidth));
                rect.bottom = int32_t(std::clamp(hi[1], 0.0f, targetHeight));
                scissor = rect.right - rect.left < int32_t(targetWidth) ||
                          rect.bottom - rect.top < int32_t(targetHeight);
            }
        }

        // Its camera brought up to date, then the casters drawn into its shadow map from it.
        if (projector.m_Camera.IsProjectionDirty() || projector.m_Camera.m_ViewDirty)
            projector.m_Camera.Update();
        m_ProjectorView = projector.m_Camera.GetView();
        m_ProjectorProjection = projector.m_Camera.GetProjection();
        m_ProjectorView.Multiply(m_ProjectorProjection, m_ProjectorViewProjection);
        manager.Clear();
        manager.SetCamera(&m_ProjectorView, &m_ProjectorProjection, &m_ProjectorViewProjection);
        manager.SetSpecialRenderStateId(kCasterTechnique);
        manager.m_KeyedStatesOnly = 0;
        manager.m_LightList = nullptr;
        ModelRenderParams casterParams;
        const float reach = projector.m_Camera.m_Far;
        int32_t casters = 0;
        for (TWorldModel* brush : projector.m_Recievers)
        {
            if (brush == nullptr || (brush->m_TMFlags & kReceiverCasts) == 0 ||
                brush->GetModel().GetModel() == nullptr)
                continue;
            const bool drawn = brush->m_RenderStamp == m_RenderStamp;
            if (!IsLampCasterSeen(brush->m_WorldBox, brush->m_VisArea, p, reach, backPlane, inside, behind,
                                  drawn, brush->m_ViewState[view] == CULL_IN_VIEW))
                continue;
            brush->m_TMState |= kShadowCastBit;
            manager.AddModelContext(&brush->GetModel(), casterParams, brush->m_InversedTransform,
                                    brush->m_Render.Lod);
            ++casters;
        }
        for (int32_t k = 0; k < numNodes; ++k)
        {
            INode* node = nodes[k];
            if (node == nullptr || !node->IsClassID(NODE_CLASSID_VMF) ||
                (node->m_INodeFlags & INode::HIDDEN) != 0)
                continue;
            auto* vmf = static_cast<VmfNode*>(node);
            if (!projector.m_Camera.IsBoxVisible(vmf->m_WorldBox))
                continue;
            const NodeData* data = GetNodeData(node);
            const bool drawn = vmf->GetModel().m_DrawnFrame == int32_t(m_RenderStamp);
            const bool areaVisible =
                data != nullptr && (data->CullValues[NODE_CULL_VIEW + view] & 0xFF) == CULL_IN_VIEW;
            if (!IsLampCasterSeen(vmf->m_WorldBox, data != nullptr ? data->Area : nullptr, p, reach,
                                  backPlane, inside, behind, drawn, areaVisible))
                continue;
            if (m_RenderMask == -1)
                PoseForFrame(*node, m_RenderStamp, timeStep);
            const int32_t lod = data != nullptr ? data->Render.Lod : 0;
            ForShownModels(*vmf,
                           [&](VmfNode& m)
                           {
                               if (m.GetModel().GetModel() != nullptr)
                                   manager.AddModelContext(&m.GetModel(), casterParams, nullptr, lod);
                           });
            ++casters;
        }
        m_ProjectorStats.Casters += casters;

        // Its depth map.
        rs->SetRenderTarget(m_ShadowTarget, false);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFFFFFFu, 1.0f, 0);
        SetVector(m_ShaderHandles[SHADERH_DEPTHBIAS], 0.0f, 1.0f, projector.m_ShadowDepthBias, 0.0f);
        const int32_t size = ProjectorShadowMapSize(projector.m_Flags, dist);
        m_ProjectorStats.LastMapSize = size;
        if (manager.HasGroups(PIPE_SCENE))
        {
            const D3DVIEWPORT9 viewport = {0, 0, uint32_t(size), uint32_t(size), 0.0f, 1.0f};
            device->SetViewport(&viewport);
            device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
            device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
            device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
            manager.SortPipelines(PIPE_OPAQUE, 3);
            manager.SortPipelines(PIPE_ALPHA_TESTED, 4);
            manager.Render(PIPE_OPAQUE);
            if (manager.HasGroups(PIPE_ALPHA_TESTED))
                manager.Render(PIPE_ALPHA_TESTED);
            ++m_ProjectorStats.ShadowMaps;
        }
        manager.SetSpecialRenderStateId(-1);
        // Back to the frame's target and viewport; its blink and light record follow the frame.
        device->SetViewport(&saved);
        if (projector.m_Blink != nullptr)
            projector.UpdateBlink(timeStep);
        rs->SetRenderTarget(frameTarget, false);
        projector.RefreshLightRecord();

        // The shadow matrix: the texture matrix scaled onto the map's square of the shadow target.
        m_ProjectorFrameTexture = ProjectorLight::FrameTexture{};
        m_ProjectorFrameTexture.Current = projector.GetCurrentTexture();
        m_ProjectorShadowMatrix = projector.m_TextureMatrix;
        for (int32_t r = 0; r < 4; ++r)
        {
            m_ProjectorShadowMatrix.m[r][0] *= float(size) / shadowWidth;
            m_ProjectorShadowMatrix.m[r][1] *= float(size) / shadowHeight;
        }
        manager.ProjectorTransform1 = &projector.m_TextureMatrix;
        manager.ProjectorTransform2 = &m_ProjectorShadowMatrix;
        manager.Clear();
        manager.SetCamera(&m_FrameView, &m_FrameProjection, &m_FrameViewProjection);
        manager.m_KeyedStatesOnly = 1;

        // Its lit pass: its receiving brushes, each at the level of detail the frame drew it at, and
        // its nodes.
        manager.m_LightList = &projector.m_LightList;
        TWorldLightBlock block;
        block.First = 3;
        block.Mode = LIGHTMODE_SHADOW_PROJECTOR;
        block.ObjectPointer = &m_ProjectorFrameTexture;
        for (TWorldModel* brush : projector.m_Recievers)
        {
            if (brush == nullptr || brush->m_RenderStamp != m_RenderStamp ||
                brush->GetModel().GetModel() == nullptr)
                continue;
            block.Tint = brush->m_Color;
            manager.AddModelContext(&brush->GetModel(), ProjectorObjectParams(block, true),
                                    brush->m_InversedTransform, brush->m_Render.Lod);
            ++m_ProjectorStats.LitObjects;
        }
        m_ProjectorStats.LitObjects += QueueProjectorNodes(projector, block, false);

        // Added under the equal depth test, within its screen rectangle when it has one.
        device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_EQUAL);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
        if (scissor)
        {
            device->SetScissorRect(&rect);
            device->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
        }
        if (manager.HasGroups(PIPE_SCENE))
        {
            manager.SortPipelines(PIPE_SCENE, 4);
            manager.Render(PIPE_SCENE);
            ++m_ProjectorStats.Passes;
        }
        // The landscape's patches it lights, with its shadow map.
        RenderProjectorTerrain(projector, LIGHTMODE_SHADOW_PROJECTOR, m_ProjectorFrameTexture.Current,
                               &m_ProjectorShadowMatrix);
        device->SetRenderState(D3DRS_SCISSORTESTENABLE, 0);
        ++m_ProjectorStats.Shadowed;
    }

    // The manager and the device's states as the frame had them.
    manager.SetSpecialRenderStateId(-1);
    manager.m_LightList = nullptr;
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    return true;
}

} // namespace Vesk
