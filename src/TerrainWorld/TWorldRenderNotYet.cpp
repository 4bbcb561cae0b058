// The world frame's passes that are not built yet, one small block each. They draw nothing and
// change no state, except that the scene geometry is queued plainly (the visible world models and
// model nodes lit by the sun, without light lists, constant blocks, level of detail or receivers),
// the sky and the landscape are drawn plainly, so that a frame still shows the world. The sun
// cascades answer false: the opaque pass draws unshadowed.
#include "Landscape/LandScape.h"
#include "Landscape/SkyDome.h"
#include "RenderSystem/RenderManager.h"
#include "RenderSystem/RenderServer.h"
#include "TerrainWorld/TWorldCull.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TerrainWorld.h"
#include "World/VmfNode.h"

namespace Vesk
{

namespace
{
// The sun of the plain queue: the manager reads the list when it draws, after the queueing.
struct PlainSun
{
    Light Sun;
    ShaderVector Color{{0.0f, 0.0f, 0.0f, 1.0f}};
    ShaderVector Attenuation{{0.0f, 0.0f, 0.0f, 0.0f}};
    LightList Lights;
};
PlainSun g_PlainSun;

void QueuePlain(RenderManager& manager, VmfModelContext& model)
{
    ModelRenderParams params;
    manager.AddModelContext(&model, params, nullptr, 0);
}
} // namespace

// ---- Ocean (not yet): the "OceanParams" block is not refreshed ----
void TerrainWorld::SetOceanShaderParams(Camera* camera)
{
    (void)camera;
}

// ---- Brushes (not yet: plain queue of the visible world models, sun-lit) ----
void TerrainWorld::RenderBrushes(const TWorldFloat4* csmRange)
{
    (void)csmRange;
    ViewFrame& frame = m_ViewFrames[m_RenderViewFrame];
    PlainSun& sun = g_PlainSun;
    sun.Sun.Type = Light::DIRECTIONAL;
    sun.Sun.Position[0] = m_SunDirection.x;
    sun.Sun.Position[1] = m_SunDirection.y;
    sun.Sun.Position[2] = m_SunDirection.z;
    sun.Color = ShaderVector{{m_SunDiffuseCopy.x, m_SunDiffuseCopy.y, m_SunDiffuseCopy.z, 1.0f}};
    sun.Lights = LightList{};
    if (m_HasSun != 0)
    {
        sun.Lights.Lights[0] = &sun.Sun;
        sun.Lights.NumLights = 1;
    }
    sun.Lights.Colors = &sun.Color;
    sun.Lights.Attenuation = &sun.Attenuation;
    m_RenderManager->m_LightList = &sun.Lights;
    const VisibilityData& visible = frame.m_Visible;
    for (int32_t i = 0; i < visible.GetCount(TERRVIS_STATIC_CHANNEL); ++i)
    {
        auto* model = static_cast<TWorldModel*>(visible.GetItems(TERRVIS_STATIC_CHANNEL)[i]->m_Owner);
        if (model == nullptr || model->m_ViewState[m_RenderViewFrame] == CULL_OCCLUDED ||
            (model->m_INodeFlags & INode::HIDDEN) != 0 || model->GetModel().GetModel() == nullptr)
            continue;
        model->m_RenderStamp = m_RenderStamp;
        QueuePlain(*m_RenderManager, model->GetModel());
    }
}

// ---- Entities (not yet: plain queue of the visible model nodes, sun-lit) ----
void TerrainWorld::RenderEntities(const TWorldFloat4* csmRange, float time, float timeStep)
{
    (void)csmRange;
    (void)time;
    (void)timeStep;
    const VisibilityData& visible = m_ViewFrames[m_RenderViewFrame].m_Visible;
    m_RenderManager->m_LightList = &g_PlainSun.Lights;
    // Nodes are read under the lock their removal takes.
    CriticalSectionGuard guard(m_CullLock);
    for (int32_t i = 0; i < visible.GetCount(TERRVIS_NODE_CHANNEL); ++i)
    {
        QTreeData* item = visible.GetItems(TERRVIS_NODE_CHANNEL)[i];
        auto* record = reinterpret_cast<TWorldNodeData*>(reinterpret_cast<char*>(item) - offsetof(TWorldNodeData, Item));
        auto* node = static_cast<INode*>(item->m_Owner);
        if (node == nullptr || !node->IsClassID(NODE_CLASSID_VMF) || (node->m_INodeFlags & INode::HIDDEN) != 0 ||
            (record->CullValues[NODE_CULL_VIEW + m_RenderViewFrame] & 0xFF) == CULL_OCCLUDED)
            continue;
        auto* vmf = static_cast<VmfNode*>(node);
        if (vmf->GetModel().GetModel() != nullptr)
            QueuePlain(*m_RenderManager, vmf->GetModel());
    }
}

// ---- Terrain (not yet: the landscape collects its own leaves for the frame camera) ----
void TerrainWorld::RenderTerrain(Camera& camera, bool csm)
{
    (void)csm;
    static LandScape::RenderLeaf s_Leafs[LandScape::MAX_RENDER_LEAFS];
    const int32_t n = m_Terrain->CollectLeaves(&camera, s_Leafs);
    m_Terrain->SetRenderLeafs(s_Leafs, n);
    m_TerrainVisible = m_Terrain->Prepare(&camera);
}

// ---- Sun cascades (not yet): declined, so the frame is drawn unshadowed ----
bool TerrainWorld::RenderCascadeShadowMaps(Camera& camera, float frameTime, bool terrain, bool vegetation,
                                           bool renderCascadedDepthmap)
{
    (void)camera;
    (void)frameTime;
    (void)terrain;
    (void)vegetation;
    (void)renderCascadedDepthmap;
    return false;
}

// ---- Point lights with cube shadows (not yet) ----
void TerrainWorld::RenderShadowLights(float time, float timeStep)
{
    (void)time;
    (void)timeStep;
}

// ---- Projected lights (not yet) ----
void TerrainWorld::RenderProjectedLights(float timeStep, bool inside)
{
    (void)timeStep;
    (void)inside;
}

// ---- Effects (not yet) ----
void TerrainWorld::UpdateEffects(float time, float timeStep, Camera& camera, bool inside)
{
    (void)time;
    (void)timeStep;
    (void)camera;
    (void)inside;
}

// ---- Decals (not yet) ----
void TerrainWorld::RenderDecals(float time, Camera& camera)
{
    (void)time;
    (void)camera;
}

// ---- Sky (not yet: the sky drawn plainly) ----
void TerrainWorld::RenderSky(float timeStep, RenderServer* rs, Camera& camera)
{
    (void)rs;
    const float fog[4] = {m_FogColorFloats.x, m_FogColorFloats.y, m_FogColorFloats.z, 1.0f};
    m_SkyBox->Render(timeStep, m_FrameView, m_FrameProjection, &camera, fog, 1.0f, false);
}

// ---- The frame's copy for refraction (not yet): no copy, so those groups are skipped ----
bool TerrainWorld::CopySceneToRefraction()
{
    return false;
}

// ---- Flares (not yet) ----
void TerrainWorld::RenderFlares(float time, float timeStep, Camera& camera)
{
    (void)time;
    (void)timeStep;
    (void)camera;
}

// ---- Glow (not yet): nothing to composite ----
bool TerrainWorld::RenderGlow()
{
    return false;
}

// ---- Colour table (not yet): declined ----
bool TerrainWorld::RenderTableFilter(Texture* table, float weight, bool* stateDirty, float blendTime, bool glowReady)
{
    (void)table;
    (void)weight;
    (void)stateDirty;
    (void)blendTime;
    (void)glowReady;
    return false;
}

// ---- Glow composite (not yet) ----
void TerrainWorld::CompositeGlow(bool* stateDirty)
{
    (void)stateDirty;
}

// ---- Ambient occlusion (not yet) ----
void TerrainWorld::RenderAmbientOcclusion() {}

// ---- Luminance (not yet) ----
void TerrainWorld::RenderLuminanceFilter(bool* stateDirty)
{
    (void)stateDirty;
}

// ---- Highlights (not yet) ----
void TerrainWorld::RenderHighlights(float timeStep, bool apply)
{
    (void)timeStep;
    (void)apply;
}

// ---- Depth of field (not yet) ----
void TerrainWorld::RenderDepthOfField(int32_t dofType)
{
    (void)dofType;
}

// ---- Radial blur (not yet) ----
void TerrainWorld::RenderRadialBlur(bool* stateDirty)
{
    (void)stateDirty;
}

// ---- Motion blur (not yet) ----
void TerrainWorld::RenderMotionBlurEffect(float timeStep)
{
    (void)timeStep;
}

// ---- The world models' animation after the frame (not yet) ----
void TerrainWorld::AdvanceWorldAnimations(float timeStep, uint32_t frameStamp)
{
    (void)timeStep;
    (void)frameStamp;
}

} // namespace Vesk
