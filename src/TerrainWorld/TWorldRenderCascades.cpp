// The sun's cascaded shadow maps. The view range up to r_csmdist is cut into splits; for each
// split a depth map is rendered from the sun into the top-left 1024 x 1024 of the shared shadow
// target, and right after it the receivers that lie in that split are drawn into the frame with
// it, clipped to the split by two user clip planes. The receivers' technique byte is their split
// mark: 1..n drawn in split n, 0 not in the current one, 16 beyond the last split.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Log.h"
#include "Landscape/LandScape.h"
#include "RenderSystem/RenderManager.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/RenderTarget.h"
#include "RenderSystem/ShaderEffect.h"
#include "RenderSystem/ShaderParameters.h"
#include "RenderSystem/Texture.h"
#include "TerrainWorld/TWorldCreator.h"
#include "TerrainWorld/TWorldCull.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldRenderLightPasses.h"
#include "TerrainWorld/TWorldRenderScene.h"
#include "TerrainWorld/TWorldRenderVars.h"
#include "TerrainWorld/TWorldReport.h"
#include "TerrainWorld/TWorldUtility.h"
#include "TerrainWorld/TerrainWorld.h"
#include "TerrainWorld/ViewFrame.h"

namespace Vesk
{

namespace
{
constexpr uint32_t PIPE_OPAQUE = PIPELINE_OPAQUE, PIPE_ALPHA_TESTED = PIPELINE_ALPHATEST,
                   PIPE_SCENE = PIPELINE_OPAQUE | PIPELINE_ALPHATEST;
// Split marks start at 1, so 0 is free to mean no split. The mark for what lies beyond must stay
// larger than the highest split number, or those receivers would pass the filter of a real split.
constexpr uint8_t MARK_NONE = 0, MARK_BEYOND_SPLITS = 16;
// The split viewport and the scaling of the shadow matrices both use this size. They have to
// agree, or receivers would sample outside the area the casters were drawn into.
constexpr int32_t kSplitTexels = 1024;
constexpr int32_t kCasterTechnique = Shader::Effect::SPECIAL_SHADOWMAP;
constexpr int32_t kShadowOptionCreatorSwitch = 1;

// A world-space plane moved into clip space: the plane times the inverse view-projection.
void ToClipSpace(const TWorldPlane& plane, const Matrix4& inverseViewProjection, float out[4])
{
    // Points are row vectors here, so a plane is a column and moves with the inverse matrix: a
    // point times the matrix, dotted with the inverse times the plane, gives the same distance as
    // in world space. Direct3D 9 expects user clip planes in clip space when a vertex shader is in
    // use.
    const float p[4] = {plane.Normal.x, plane.Normal.y, plane.Normal.z, plane.Distance};
    for (int32_t r = 0; r < 4; ++r)
        out[r] = inverseViewProjection.m[r][0] * p[0] + inverseViewProjection.m[r][1] * p[1] +
                 inverseViewProjection.m[r][2] * p[2] + inverseViewProjection.m[r][3] * p[3];
}

// Turns a plane round so that it keeps the other half. A plane (0, 0, -1, 50) keeps everything up
// to z = 50, and its negation (0, 0, 1, -50) keeps everything from there on.
TWorldPlane Negated(const TWorldPlane& p)
{
    TWorldPlane n = p;
    n.Normal = Vector3(-p.Normal.x, -p.Normal.y, -p.Normal.z);
    n.Distance = -p.Distance;
    return n;
}

// A node's model and those of its attached children two levels deep; hidden ones are passed
// over with their own children.
template <class F> void ForShownModels(VmfNode& node, F&& f)
{
    lightpass::ForShownModels(node, [&](VmfNode& n) { f(n.GetModel()); });
}

using lightpass::DrawCasters;

void DrawReceivers(RenderManager& manager)
{
    manager.SortPipelines(PIPE_SCENE, 10);
    manager.Render(PIPE_SCENE);
}

// The "ShadowBuffer" sampler's table entry takes the texture.
void BindShadowBuffer(uint32_t samplerHandle, Texture* texture)
{
    Shader::Parameters* params = Shader::g_pShaderParameters;
    // A shader set without this sampler is no error; the call then does nothing. Samplers with a
    // nonzero slot are left alone too.
    if (params == nullptr || samplerHandle == VESK_INVALID || samplerHandle >= params->GetNumSamplers())
        return;
    const Shader::Sampler& s = params->GetSampler(samplerHandle);
    if (s.SlotId == 0)
        params->SetCoreTexture(s.TextureIndex, texture);
}

// Direct3D 9 takes float render states as the raw 32 bits of the float. A plain cast would convert
// the value instead: 1.0 has to arrive as 0x3F800000, not as 1.
uint32_t FloatBits(float f)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

using lightpass::SetVector;
} // namespace

// ---- Receivers ------------------------------------------------------------------------------------

void TerrainWorld::SetReceiverMark(TWorldModel& brush, uint8_t mark, bool clearReceiverBit)
{
    // A brush holds its mark and its flags twice, in the model context and in m_Render. Both
    // copies are written together here and in SetReceiverBit; changing one alone would make them
    // disagree.
    VmfModelContext& context = brush.GetModel();
    context.m_ChannelByte = mark;
    brush.m_Render.Technique = mark;
    if (clearReceiverBit)
    {
        context.m_RenderStateKey &= ~uint32_t(LIGHTMODE_RECEIVER);
        brush.m_Render.RenderFlags &= ~uint32_t(LIGHTMODE_RECEIVER);
    }
}

void TerrainWorld::SetReceiverMark(VmfNode& node, uint8_t mark, bool clearReceiverBit)
{
    ForShownModels(node,
                   [&](VmfModelContext& context)
                   {
                       // The whole attachment tree gets the same mark, so children are drawn in
                       // the same split as their parent. Hidden subtrees keep their old marks.
                       context.m_ChannelByte = mark;
                       if (clearReceiverBit)
                           context.m_RenderStateKey &= ~uint32_t(LIGHTMODE_RECEIVER);
                   });
}

void TerrainWorld::SetReceiverBit(TWorldModel& brush)
{
    brush.GetModel().m_RenderStateKey |= LIGHTMODE_RECEIVER;
    brush.m_Render.RenderFlags |= LIGHTMODE_RECEIVER;
}

void TerrainWorld::SetReceiverBit(VmfNode& node)
{
    ForShownModels(node, [](VmfModelContext& context) { context.m_RenderStateKey |= LIGHTMODE_RECEIVER; });
}

// Works in two phases around the drawing of a split without casters. With marking set it marks the
// receivers in the split, takes their receiver bit and returns their number. Without it, it gives
// the bit back, drops the finished receivers from the lists and returns 0. The second call needs
// the same mark and the inside flags left by the first.
int32_t TerrainWorld::MarkSplitReceivers(uint8_t mark, const TWorldPlane splitPlanes[2], bool marking)
{
    TWorldSceneLists& lists = m_SceneLists;
    int32_t marked = 0;
    if (marking)
    {
        for (int32_t i = 0; i < lists.NumReceiverBrushes; ++i)
        {
            TWorldModel& brush = *lists.ReceiverBrushes[i];
            // Only the far plane is tested, since receivers wholly inside an earlier split have
            // already left the lists. With splits ending at 10, 30 and 90, a box from 25 to 40 is
            // neither inside nor touching at 10, touches at 30, and lies wholly inside at 90. It
            // is therefore drawn in splits 2 and 3, each time trimmed by the clip planes.
            const bool inside = TWorldUtility::BoxInsidePlane(splitPlanes, brush.m_WorldBox, 1);
            if (inside || TWorldUtility::BoxTouchesPlane(splitPlanes, brush.m_WorldBox, 1))
            {
                SetReceiverMark(brush, mark, true);
                // The flag remembers whether this split finishes the receiver, so the retiring
                // call doesn't have to test the box again.
                m_ReceiverBrushInside[size_t(i)] = inside ? 1 : 0;
                ++marked;
            }
            else
                SetReceiverMark(brush, MARK_NONE, false);
        }
        for (int32_t i = 0; i < lists.NumReceiverEntities; ++i)
        {
            VmfNode& node = *lists.ReceiverEntities[i];
            const Box3& box = node.m_WorldBox;
            const bool inside = TWorldUtility::BoxInsidePlane(splitPlanes, box, 1);
            if (inside || TWorldUtility::BoxTouchesPlane(splitPlanes, box, 1))
            {
                SetReceiverMark(node, mark, true);
                m_ReceiverEntityInside[i] = inside ? 1 : 0;
                ++marked;
            }
            else
                SetReceiverMark(node, MARK_NONE, false);
        }
        return marked;
    }
    // Retiring the split: its receivers take their receiver bit back; those wholly inside it are
    // done.
    for (int32_t i = lists.NumReceiverBrushes - 1; i >= 0; --i)
    {
        // Running from the end makes removal by moving the last entry into the gap work: that
        // entry has a higher index and has already been visited.
        TWorldModel& brush = *lists.ReceiverBrushes[i];
        if (brush.GetModel().m_ChannelByte != mark)
            continue;
        // The bit returns to receivers that only touch the split as well, since the next split may
        // have casters and needs them shadowed again.
        SetReceiverBit(brush);
        if (m_ReceiverBrushInside[size_t(i)] == 1)
        {
            m_ReceiverBrushInside[size_t(i)] = -1;
            const int32_t last = --lists.NumReceiverBrushes;
            lists.ReceiverBrushes[i] = lists.ReceiverBrushes[last];
            // The inside flag moves with its receiver, so list and flags stay parallel.
            m_ReceiverBrushInside[size_t(i)] = m_ReceiverBrushInside[size_t(last)];
        }
    }
    for (int32_t i = lists.NumReceiverEntities - 1; i >= 0; --i)
    {
        VmfNode& node = *lists.ReceiverEntities[i];
        // The mark on the node's own model stands for the whole node, because marking wrote the
        // same value to all its shown models.
        if (node.GetModel().m_ChannelByte != mark)
            continue;
        SetReceiverBit(node);
        if (m_ReceiverEntityInside[i] == 1)
        {
            const int32_t last = --lists.NumReceiverEntities;
            lists.ReceiverEntities[i] = lists.ReceiverEntities[last];
            m_ReceiverEntityInside[i] = m_ReceiverEntityInside[last];
        }
    }
    return marked;
}

// ---- Casters of one split -----------------------------------------------------------------------------

bool TerrainWorld::RenderSplitCasters(const Matrix4& lightView, const Matrix4& renderProjection,
                                      const Matrix4& render, const Matrix4& cullViewProjection,
                                      const TWorldPlane splitPlanes[2], bool vegetationCasts)
{
    // Draws the depth of everything that casts into one split. The caller must have bound and
    // cleared the shadow target and set the split's viewport. The result tells whether anything
    // was drawn, plants included, and it decides whether the receivers use the shadowed or the
    // unshadowed path.
    TWorldPlane volume[6];
    TWorldUtility::PlanesFromMatrix(cullViewProjection, volume);
    ViewFrame& frame = m_ViewFrames[m_RenderViewFrame];
    VisibilityData& visible = frame.m_Visible;
    // Plants are drawn before the early return below, so a scene where nothing but vegetation
    // casts still reports casters.
    const bool plantsCast =
        vegetationCasts && RenderVegetationSplitCasters(splitPlanes, volume, lightView, render);
    if (visible.GetCount(TERRVIS_STATIC_SHADOW_CHANNEL) == 0 &&
        visible.GetCount(TERRVIS_NODE_SHADOW_CHANNEL) == 0)
        return plantsCast;

    RenderManager& manager = *m_ShadowManager;
    // One manager serves all splits, so the contexts of the previous split must go first.
    manager.Clear();
    // The manager is given the addresses of the matrices. They are copied into members so that
    // they outlive the parameters of this call.
    m_ShadowCameraView = lightView;
    m_ShadowCameraProjection = renderProjection;
    m_ShadowCameraViewProjection = render;
    manager.SetCamera(&m_ShadowCameraView, &m_ShadowCameraProjection, &m_ShadowCameraViewProjection);
    manager.m_LightList = nullptr;
    manager.SetSpecialRenderStateId(kCasterTechnique);
    ModelRenderParams params;

    // Brushes: one wholly in front of the split's far plane is needed by no later split.
    for (int32_t i = visible.GetCount(TERRVIS_STATIC_SHADOW_CHANNEL) - 1; i >= 0; --i)
    {
        // The owner is fetched before any removal, so the brush can still be drawn in this split
        // after its entry has left the list.
        auto* brush = static_cast<TWorldModel*>(visible.GetItems(TERRVIS_STATIC_SHADOW_CHANNEL)[i]->m_Owner);
        if (brush == nullptr)
            continue;
        // Removal concerns the later splits only. A removed brush goes on to the volume test and
        // can still cast here, while one that isn't removed must also reach into the split's depth
        // range. The loop runs backwards so that a removal doesn't disturb the indices still to
        // come.
        if (TWorldUtility::BoxInsidePlane(splitPlanes, brush->m_ShadowBox, 1))
            visible.RemoveAt(TERRVIS_STATIC_SHADOW_CHANNEL, i);
        else if (!TWorldUtility::IsBoxInNearFar(splitPlanes, brush->m_ShadowBox))
            continue;
        // The depth range is tested with the shadow box, the light's volume with the box of the
        // brush itself.
        if (TWorldUtility::IsBoxInPlanes(volume, brush->m_WorldBox) &&
            brush->GetModel().GetModel() != nullptr)
            manager.AddModelContext(&brush->GetModel(), params, brush->m_InversedTransform, 0);
    }
    // Entity nodes the same way, by the box of their entry, posed for the frame first; their
    // attached children cast with them when they draw them.
    for (int32_t i = visible.GetCount(TERRVIS_NODE_SHADOW_CHANNEL) - 1; i >= 0; --i)
    {
        QTreeData* item = visible.GetItems(TERRVIS_NODE_SHADOW_CHANNEL)[i];
        // The owner is stored untyped, so it is first turned back into the INode pointer and only
        // then into the derived node. That lets the compiler adjust the address if the base
        // doesn't sit at offset 0.
        auto* node = static_cast<VmfNode*>(static_cast<INode*>(item->m_Owner));
        // Hidden nodes are skipped without being removed, so their entries remain in the list.
        if (node == nullptr || item->m_WorldAABB == nullptr || (node->m_INodeFlags & INode::HIDDEN) != 0)
            continue;
        if (TWorldUtility::BoxInsidePlane(splitPlanes, *item->m_WorldAABB, 1))
            visible.RemoveAt(TERRVIS_NODE_SHADOW_CHANNEL, i);
        else if (!TWorldUtility::IsBoxInNearFar(splitPlanes, *item->m_WorldAABB))
            continue;
        if (node->GetModel().GetModel() == nullptr || !TWorldUtility::IsBoxInPlanes(volume, node->m_WorldBox))
            continue;
        // Posing comes after all the tests, so nodes that are culled for this split cost no
        // animation work.
        lightpass::PoseForFrame(*node, m_RenderStamp, m_CasterTimeStep);
        if ((node->GetVmfFlags() & VmfNode::VMFNODE_DRAW_TAG_NODES) != 0)
            ForShownModels(*node,
                           [&](VmfModelContext& c) { manager.AddModelContext(&c, params, nullptr, 0); });
        else
            manager.AddModelContext(&node->GetModel(), params, nullptr, 0);
    }

    // All casters may have been culled even though the lists weren't empty. In that case nothing
    // is drawn and the split counts as uncast unless plants were drawn.
    const bool drawn = manager.HasGroups(PIPE_SCENE);
    if (drawn)
        DrawCasters(manager);
    // The special state must be taken off again, or later use of this manager would still draw
    // with the shadow map technique. The early return above comes before it is set.
    manager.SetSpecialRenderStateId(-1);
    return drawn || plantsCast;
}

// ---- Per frame ----------------------------------------------------------------------------------------

bool TerrainWorld::RenderCascadeShadowMaps(Camera& camera, float frameTime, bool terrain, bool vegetation,
                                           bool renderCascadedDepthmap)
{
    // Kept in a member because RenderSplitCasters needs it to pose the nodes. The method returns
    // true when the cascades have run; each return of false means that no split was drawn.
    m_CasterTimeStep = frameTime;
    RenderServer* rs = g_pRenderSg;
    if (rs == nullptr || m_RenderManager == nullptr)
        return false;
    IDirect3DDevice9* device = rs->GetDevice();

    // The number of splits: the last one only with the game's shadow option; six slots.
    int32_t n = r_csmsplits.GetInt();
    // With the switch off, three configured splits become two and a single one becomes zero, which
    // ends the method just below.
    if (!g_TWorldGlobals.RenderSwitches[kShadowOptionCreatorSwitch])
        --n;
    n = std::min(n, TWorldUtility::ShadowSpliter::MAX_SPLITS);
    if (n <= 0 || r_shadowmapsize.GetInt() == 0)
        return false;

    // Nothing casts, or nothing receives.
    ViewFrame& frame = m_ViewFrames[m_RenderViewFrame];
    VisibilityData& visible = frame.m_Visible;
    // These tests come before the shadow target is created, so a scene without casters or
    // receivers doesn't allocate it.
    if (visible.GetCount(TERRVIS_STATIC_SHADOW_CHANNEL) == 0 &&
        visible.GetCount(TERRVIS_NODE_SHADOW_CHANNEL) == 0 && !VegetationCasts(vegetation))
        return false;
    if (m_SceneLists.NumReceiverBrushes == 0 && m_SceneLists.NumReceiverEntities == 0 && !terrain &&
        !VegetationReceives(vegetation))
        return false;

    // Two user clip planes are needed.
    const uint32_t planes = rs->GetDeviceCaps().MaxUserClipPlanes;
    if (planes < 2)
    {
        LogWarning("WARNING: MaxUserClipPlanes = %d for current device.. Shadows not supported.",
                   int32_t(planes));
        // Setting the split count to 0 makes the next frames leave at the earlier test, so the
        // warning isn't repeated every frame.
        r_csmsplits.SetInt(0);
        return false;
    }

    // The shadow target and the casters' manager.
    if (m_ShadowTarget == nullptr && !InitShadowBuffer())
        return false;
    if (m_ShadowManager == nullptr)
        return false;
    m_ShadowManager->SetUsed();

    // The split distances.
    TWorldUtility::ShadowSpliter& spliter = m_ShadowSpliter;
    // The view, projection and near distance are used throughout the rest of the method, so a
    // changed camera is brought up to date first.
    if (camera.m_ViewDirty || camera.m_ProjectionDirty)
        camera.Update();
    spliter.CalculateSplits(n, camera.m_Near, r_csmdist.GetFloat());
    // The loop reads Splits[i] and Splits[i + 1], so n splits need n + 1 distances. A spliter that
    // settled on another count can't be used.
    if (spliter.Count != n || spliter.Splits == nullptr)
        return false;

    // The light's view from the sun towards the camera.
    const Vector3 eye = camera.GetPosition();
    Matrix4 lightView;
    // When the sun stands almost straight above or below, the Y axis is nearly parallel to the
    // view direction and gives no usable sideways axis. Z takes over in that case.
    const Vector3 up = std::fabs(m_SunLightVector.y) > 0.99f ? Vector3(0, 0, 1) : Vector3(0, 1, 0);
    TWorldUtility::LookAt(lightView, eye + m_SunLightVector, eye, up);

    // Border white; the texture adjustment from clip space to the target's texels.
    device->SetSamplerState(0, D3DSAMP_BORDERCOLOR, 0xFFFFFFFFu);
    const float width = float(m_ShadowTarget->m_rtWidth), height = float(m_ShadowTarget->m_rtHeight);
    // Clip coordinates from -1 to 1 are halved and shifted to 0..1. Y is negated because texture
    // rows run downwards: clip y = 1 is the top row, v = 0.
    Matrix4 texture = Matrix4::IDENTITY;
    texture.m[0][0] = 0.5f;
    texture.m[1][1] = -0.5f;
    texture.m[3][0] = 0.5f + 0.5f / width;
    texture.m[3][1] = 0.5f + 0.5f / height;

    // World planes into clip space.
    Matrix4 viewProjection;
    camera.GetView().Multiply(camera.GetProjection(), viewProjection);
    // A perspective view-projection needs the full inverse (the affine one drops its last column).
    Matrix4 inverseViewProjection;
    if (!TWorldUtility::InverseProjective(viewProjection, inverseViewProjection))
        return false;

    // The scene's render states are kept while the cascades write the depth map.
    if (renderCascadedDepthmap)
        m_RenderManager->SaveRenderStates(PIPE_SCENE);
    const int32_t batch = r_terrainbatchmat.GetBool() ? LandScape::PATH_BATCHED : LandScape::PATH_SORTED;

    // The shadow map's texture, the frame's viewport and the split's.
    const bool hardware = m_ShadowTarget->GetDepthTexture() != nullptr &&
                          (rs->GetFlags() & RenderServer::RSF_HW_SHADOW_MAPS) != 0;
    // With hardware shadow maps the depth texture is sampled directly. Otherwise the casters'
    // depth is read from the colour texture, so the clears and write masks below depend on the
    // same flag.
    BindShadowBuffer(m_ShaderHandles[SHADERH_SHADOWBUFFER_SAMPLER],
                     hardware ? static_cast<Texture*>(m_ShadowTarget->GetDepthTexture())
                              : static_cast<Texture*>(m_ShadowTarget->GetColorTexture()));
    D3DVIEWPORT9 saved{};
    // The frame's viewport is kept because each split replaces it with its own for the caster
    // pass.
    device->GetViewport(&saved);
    const D3DVIEWPORT9 splitViewport = {0, 0, uint32_t(kSplitTexels), uint32_t(kSplitTexels), 0.0f, 1.0f};
    const float fov = camera.m_Fov;
    // The slice corners take the inverse ratio, so a camera aspect of 1.6 is passed as 0.625. An
    // aspect of zero or less falls back to 1.
    const float aspect = camera.m_Aspect > 0.0f ? 1.0f / camera.m_Aspect : 1.0f;
    TWorldPlane previousFar{};
    TWorldPlane splitPlanes[2];
    ViewFrame::LandscapePatch* patches = frame.m_LandscapePatches;
    // Zero patches disable every patch loop below, so the terrain switch needs no further test
    // there.
    const int32_t numPatches = terrain ? frame.m_NumLandscapePatches : 0;
    m_CascadeSplitsCast = 0;
    std::fill(std::begin(m_SplitReceivers), std::end(m_SplitReceivers), 0);
    // Sized for the lists as they stand now. They only shrink during the splits, so their indices
    // stay valid; at least one element is kept for an empty list.
    m_ReceiverBrushInside.assign(size_t(std::max(m_SceneLists.NumReceiverBrushes, 1)), 0);
    std::fill(std::begin(m_ReceiverEntityInside), std::end(m_ReceiverEntityInside), int8_t(0));
    for (int32_t i = 0; i < n; ++i)
    {
        const uint8_t mark = uint8_t(i + 1);
        // The split's frustum, its corners and the light's projections.
        Matrix4 splitProjection = camera.GetProjection();
        const float zn = spliter.Splits[i], zf = spliter.Splits[i + 1];
        // Only the depth terms of the camera's projection are replaced; field of view and aspect
        // stay. With zn = 10 and zf = 30 the terms are 1.5 and -15: depth 10 gives (15 - 15) / 10
        // = 0 and depth 30 gives (45 - 15) / 30 = 1.
        splitProjection.m[2][2] = zf / (zf - zn);
        splitProjection.m[3][2] = -zn * zf / (zf - zn);
        Matrix4 splitViewProjection;
        camera.GetView().Multiply(splitProjection, splitViewProjection);
        // Index 0 is the split's near plane and index 1 its far plane; the code below relies on
        // that order.
        TWorldUtility::NearFarPlanesFromMatrix(splitViewProjection, splitPlanes);
        Vector3 corners[8];
        TWorldUtility::GetSliceCorners(corners, eye, camera.GetDirection(), camera.GetUp(), camera.GetRight(),
                                       zn, zf, fov, aspect, 1.0f);
        Matrix4 m[4];
        // The first matrix is the light's view as input, and the other three come back as
        // projections. p3 renders the casters, p2 bounds their culling, and p1 goes into the
        // receivers' matrix when there is no hardware shadow map.
        m[0] = lightView;
        float remap[2];
        TWorldUtility::FitSplitProjections(m, corners, spliter.Extents[i], spliter.LightCameraBias,
                                           spliter.OffNearBias, remap);
        const Matrix4 &p1 = m[1], &p2 = m[2], &p3 = m[3];

        // The light's translation snapped to whole texels of the target (kept for the next
        // splits).
        {
            const Vector3 t = lightView.GetTranslation();
            // The position is moved into the light's clip space, cut down to multiples of the step
            // and moved back. With a height of 1024 the step is 2 / 1024 = 0.001953125, so 0.005
            // becomes 0.00390625. Steady steps keep shadow edges from crawling as the camera
            // moves.
            Vector3 c = p3.TransformPoint(t);
            const float texel = 2.0f / height;
            c = Vector3(c.x - std::fmod(c.x, texel), c.y - std::fmod(c.y, texel),
                        c.z - std::fmod(c.z, texel));
            Matrix4 inverse;
            p3.GetInverse(inverse);
            lightView.SetTranslationPart(inverse.TransformPoint(c));
        }
        Matrix4 render;
        // Must follow the snapping, or casters and receivers would use a light position that
        // differs from the one carried into the next split.
        lightView.Multiply(p3, render);

        // The comparison bias and the depth remap.
        SetVector(m_ShaderHandles[SHADERH_DEPTHBIAS], spliter.Biases[i], remap[0],
                  spliter.Biases[i] + remap[1] + 0.001f, remap[1]);

        // Into the shadow target.
        rs->SetRenderTarget(m_ShadowTarget, false);
        // The clip planes of the previous split belong to the camera's view and would cut casters
        // away in the light's view. Fog would change the depth that is written as colour.
        device->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
        device->SetRenderState(D3DRS_FOGENABLE, 0);
        if (hardware)
        {
            // The bias is applied while the casters are drawn, and only with hardware depth maps.
            // It has to be reset before the receivers are drawn.
            device->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, FloatBits(spliter.DepthSlope));
            device->SetRenderState(D3DRS_DEPTHBIAS, FloatBits(spliter.DepthBias));
            device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
            // Colour writes are off in this path, so clearing the depth is enough. The other path
            // also clears the colour to white, which stands for the farthest depth.
            device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        }
        else
            device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFFFFFFu, 1.0f, 0);
        // Set after the target, because Direct3D 9 resets the viewport to the full surface
        // whenever the render target changes.
        device->SetViewport(&splitViewport);

        // The casters.
        Matrix4 lightCull;
        // Culling uses a projection of its own, so the volume that selects casters may differ from
        // the one they are drawn with.
        lightView.Multiply(p2, lightCull);
        const bool casted =
            RenderSplitCasters(lightView, p3, render, lightCull, splitPlanes, VegetationCasts(vegetation));
        m_CascadeSplitsCast += casted ? 1 : 0;

        // Back to the frame; the receivers' shadow matrix.
        if (hardware)
        {
            // Undoes the bias and the colour mask of the caster pass; 0xF enables all four
            // channels again.
            device->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, 0);
            device->SetRenderState(D3DRS_DEPTHBIAS, 0);
            device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
        }
        else
            lightView.Multiply(p1, render);
        device->SetRenderState(D3DRS_FOGENABLE, 1);
        device->SetViewport(&saved);
        Matrix4& shadowMatrix = m_SplitShadowMatrices[i];
        // At this point render holds the product with p3 for hardware maps and the one with p1
        // otherwise. The texture adjustment is appended on the right, so it acts after the
        // projection.
        render.Multiply(texture, shadowMatrix);
        for (int32_t r = 0; r < 4; ++r)
        {
            // Shrinks the coordinates to the corner the split was drawn into. On a target 2048
            // wide the factor is 0.5, so u runs from 0 to 0.5 instead of 0 to 1.
            shadowMatrix.m[r][0] *= float(kSplitTexels) / width;
            shadowMatrix.m[r][1] *= float(kSplitTexels) / height;
        }

        // The split's depth range as two clip planes.
        float clip[4];
        ToClipSpace(splitPlanes[1], inverseViewProjection, clip);
        device->SetClipPlane(0, clip);
        // From the second split on, the near limit is the previous far plane turned round, not the
        // split's own near plane. Neighbours then share exactly the same plane and leave no gap or
        // overlap from rounding.
        ToClipSpace(i == 0 ? splitPlanes[0] : Negated(previousFar), inverseViewProjection, clip);
        device->SetClipPlane(1, clip);
        device->SetRenderState(D3DRS_CLIPPLANEENABLE, D3DCLIPPLANE0 | D3DCLIPPLANE1);
        // Saved after use, since the next split needs this far plane as its near limit.
        previousFar = splitPlanes[1];

        // The receivers of the split.
        int32_t marked = 0;
        // A split with casters keeps the receiver bits, so finished receivers can leave the lists
        // at once. Without casters the bits must be taken and later given back, which is why
        // MarkSplitReceivers does it in two steps.
        if (casted)
        {
            TWorldSceneLists& lists = m_SceneLists;
            for (int32_t k = lists.NumReceiverBrushes - 1; k >= 0; --k)
            {
                TWorldModel& brush = *lists.ReceiverBrushes[k];
                const bool inside = TWorldUtility::BoxInsidePlane(splitPlanes, brush.m_WorldBox, 1);
                const bool in = inside || TWorldUtility::BoxTouchesPlane(splitPlanes, brush.m_WorldBox, 1);
                SetReceiverMark(brush, in ? mark : MARK_NONE, false);
                marked += in ? 1 : 0;
                // The receiver leaves the list but keeps its mark. It is drawn in this split
                // through the filter, and no later split's filter matches that mark.
                if (inside)
                    lists.ReceiverBrushes[k] = lists.ReceiverBrushes[--lists.NumReceiverBrushes];
            }
            for (int32_t k = lists.NumReceiverEntities - 1; k >= 0; --k)
            {
                VmfNode& node = *lists.ReceiverEntities[k];
                const bool inside = TWorldUtility::BoxInsidePlane(splitPlanes, node.m_WorldBox, 1);
                const bool in = inside || TWorldUtility::BoxTouchesPlane(splitPlanes, node.m_WorldBox, 1);
                SetReceiverMark(node, in ? mark : MARK_NONE, false);
                marked += in ? 1 : 0;
                if (inside)
                    lists.ReceiverEntities[k] = lists.ReceiverEntities[--lists.NumReceiverEntities];
            }
        }
        else
            marked = MarkSplitReceivers(mark, splitPlanes, true);
        m_SplitReceivers[i] = marked;

        // The landscape patches of the split.
        for (int32_t k = 0; k < numPatches; ++k)
        {
            ViewFrame::LandscapePatch& patch = patches[k];
            // A patch with User 0 was finished by an earlier split, and plain patches take no part
            // in the splits. Both are skipped explicitly, because Path still holds the value from
            // the previous split.
            if (patch.User == 0 || patch.User == TECHNIQUE_PLAIN || patch.Node == nullptr)
            {
                patch.Path = LandScape::PATH_SKIP;
                continue;
            }
            const Box3 box = PatchBox(patch);
            if (TWorldUtility::BoxInsidePlane(splitPlanes, box, 1))
            {
                // Drawn in this split for the last time: Path selects it now, and User = 0 keeps
                // later splits and the final loop away from it. A patch that only touches the far
                // plane keeps its User and is considered again.
                patch.Path = batch;
                patch.User = 0;
            }
            else
                patch.Path =
                    TWorldUtility::BoxTouchesPlane(splitPlanes, box, 1) ? batch : LandScape::PATH_SKIP;
        }

        // The main manager draws the split's mark.
        m_RenderManager->m_ChannelFilter = mark;

        // The receivers' depth into the depth map first.
        if (renderCascadedDepthmap && m_DepthBuffer != nullptr)
        {
            // The equal comparison set below relies on this pass having written the same depth
            // buffer the frame is drawn with, so the target is expected to bring no depth surface
            // of its own.
            TWORLD_REPORT_UNLESS(m_DepthBuffer->GetDepthSurface() == nullptr,
                                 "m_DepthBuffer->GetDepthStencil()==NULL");
            rs->SetRenderTarget(m_DepthBuffer, false);
            // The map is cleared once, for the first split. The later splits add their own depth
            // ranges to it.
            if (i == 0)
                device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0);
            device->SetRenderState(D3DRS_FOGENABLE, 0);
            m_RenderManager->ApplySpecialRenderState(PIPE_SCENE, 0);
            m_RenderManager->SortPipelines(PIPE_OPAQUE, 7);
            m_RenderManager->SortPipelines(PIPE_ALPHA_TESTED, 8);
            m_RenderManager->Render(PIPE_OPAQUE);
            if (m_RenderManager->HasGroups(PIPE_ALPHA_TESTED))
                m_RenderManager->Render(PIPE_ALPHA_TESTED);
            // The states were saved once before the loop and are restored in every split, because
            // the depth pass replaces them each time. The colour pass of the receivers needs the
            // original ones.
            m_RenderManager->RestoreRenderStates(PIPE_SCENE);
            if (VegetationReceives(vegetation))
                RenderVegetationSplitDepth(camera, splitPlanes);
            if (numPatches > 0 && m_Terrain != nullptr)
                m_Terrain->RenderDepth(m_FrameView, m_FrameViewProjection, 0);
            rs->SetRenderTarget(nullptr, false);
            device->SetRenderState(D3DRS_FOGENABLE, 1);
            // The depth of these surfaces is already in place. With writes off and an equal
            // comparison, only the visible pixels are shaded in the colour pass.
            device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
            device->SetRenderState(D3DRS_ZFUNC, D3DCMP_EQUAL);
        }
        else
            rs->SetRenderTarget(nullptr, false);

        // The split's receivers with its shadow matrix; after a split without casters they
        // are drawn in their unshadowed variants and retired.
        m_RenderManager->UpdateProjectorTransforms(false, &shadowMatrix, mark, PIPE_SCENE);
        // Marking took the receiver bit from these models, so their render states have to be
        // resolved again for the change to reach the drawing.
        if (!casted)
            m_RenderManager->ResolveRenderStates(PIPE_SCENE, mark);
        DrawReceivers(*m_RenderManager);
        ++m_CascadeReceiverDraws;
        // Must come after the draw: it returns the receiver bits and drops the finished receivers,
        // and it finds them by the mark that the next split will overwrite.
        if (!casted)
            MarkSplitReceivers(mark, splitPlanes, false);
        // The split's plants.
        if (VegetationReceives(vegetation))
            RenderVegetationSplit(camera, splitPlanes, shadowMatrix, casted, renderCascadedDepthmap);

        // The split's patches.
        if (numPatches > 0 && m_Terrain != nullptr && m_TerrainVisible)
        {
            // Patches take the unshadowed path by their key: the receiver flag goes off for this
            // one draw, and the lightmap flag is set when the terrain uses a lightmap.
            if (!casted)
                for (int32_t k = 0; k < numPatches; ++k)
                    if (patches[k].Path != LandScape::PATH_SKIP)
                        patches[k].Key = (patches[k].Key & ~TERRAIN_FLAG_RECEIVER) |
                                         ((m_Flags & TWF_LIGHTMAP_TERRAIN) != 0 ? TERRAIN_FLAG_LIGHTMAP : 0u);
            m_Terrain->Render(m_FrameViewProjection, m_FrameEye);
            // The receiver flag goes back on after the draw, so a patch reaching into the next
            // split can be shadowed there.
            if (!casted)
                for (int32_t k = 0; k < numPatches; ++k)
                    if (patches[k].Path != LandScape::PATH_SKIP)
                        patches[k].Key |= TERRAIN_FLAG_RECEIVER;
        }

        // Depth writes and the usual comparison again after a split written with equal depth.
        if (renderCascadedDepthmap)
        {
            // The next split's casters and depth pass need normal depth writes, so the states
            // can't wait until the end of the loop.
            device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
            device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        }
    }

    // Everything beyond the last split.
    TWORLD_REPORT_UNLESS(rs->GetCurrentRenderTarget() == nullptr, "rs->GetRenderTarget()==currentTarget");
    float clip[4];
    ToClipSpace(Negated(splitPlanes[1]), inverseViewProjection, clip);
    device->SetClipPlane(0, clip);

    // The receivers that remain are drawn unshadowed beyond the splits.
    TWorldSceneLists& lists = m_SceneLists;
    // The receiver bit is taken for good here, as no further split will ask for it. The states are
    // resolved after the marking because they are selected by that mark and depend on the cleared
    // bit.
    if (lists.NumReceiverBrushes + lists.NumReceiverEntities > 0)
    {
        for (int32_t k = 0; k < lists.NumReceiverBrushes; ++k)
            SetReceiverMark(*lists.ReceiverBrushes[k], MARK_BEYOND_SPLITS, true);
        for (int32_t k = 0; k < lists.NumReceiverEntities; ++k)
            SetReceiverMark(*lists.ReceiverEntities[k], MARK_BEYOND_SPLITS, true);
        m_RenderManager->m_ChannelFilter = MARK_BEYOND_SPLITS;
        m_RenderManager->ResolveRenderStates(PIPE_SCENE, MARK_BEYOND_SPLITS);
        // The lists are used up by the cascades: after this method returns true they no longer
        // describe the frame's receivers.
        lists.NumReceiverBrushes = 0;
        lists.NumReceiverEntities = 0;
    }

    // The patches no split consumed are drawn by the opaque pass, unshadowed.
    for (int32_t k = 0; k < numPatches; ++k)
    {
        ViewFrame::LandscapePatch& patch = patches[k];
        // This also picks up the plain patches that every split passed over. The patches finished
        // by a split have User 0 and are skipped, so they aren't drawn a second time.
        if (patch.User != 0 && patch.Node != nullptr)
        {
            patch.Key &= ~TERRAIN_FLAG_RECEIVER;
            if ((m_Flags & TWF_LIGHTMAP_TERRAIN) != 0)
                patch.Key |= TERRAIN_FLAG_LIGHTMAP;
            patch.Path = batch;
        }
        else
            patch.Path = LandScape::PATH_SKIP;
    }

    // The user clip planes off again.
    device->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    return true;
}

} // namespace Vesk
