// Stands in for the world renderer until it exists: each frame it runs the cull's hand-shake and
// draws the collected frame plainly, the sky and the landscape first, then the visible world
// models and model nodes through the main render manager, lit by the sun. None of the world
// renderer's passes (shadows, lightmaps, point and projected lights, water, post-processing,
// flares, effects, decals) are drawn yet.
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
uint32_t PackColor(const Vector3& c)
{
    auto byte = [](float v) { return uint32_t(v <= 0.0f ? 0.0f : v >= 1.0f ? 255.0f : v * 255.0f + 0.5f); };
    return 0xFF000000u | (byte(c.x) << 16) | (byte(c.y) << 8) | byte(c.z);
}
} // namespace

void TerrainWorld::Render(float time, float frameTime, Camera* camera, uint32_t reserved)
{
    (void)reserved;
    m_StandInModels = 0;
    if (camera == nullptr)
        return;
    camera->Update();
    ViewFrame& frame = CollectViewForRender(*camera);
    DrawStandInFrame(frame, time, frameTime);
}

void TerrainWorld::DrawStandInFrame(ViewFrame& frame, float time, float frameTime)
{
    RenderServer* rs = g_pRenderSg;
    RenderManager* manager = rs != nullptr ? rs->GetRenderManager() : nullptr;
    if (manager == nullptr)
        return;
    // The bytes the cull wrote for this buffer.
    const int32_t view = &frame == &m_ViewFrames[0] ? 0 : 1;
    Camera& camera = frame.m_Camera;
    camera.Update();
    const Matrix4& viewMatrix = camera.GetView();
    const Matrix4& projection = camera.GetProjection();
    const float fog[4] = {m_FogColorFloats.x, m_FogColorFloats.y, m_FogColorFloats.z, 1.0f};

    if (m_SkyBox != nullptr && frame.m_NoOutsideView == 0)
        m_SkyBox->Render(frameTime, viewMatrix, projection, &camera, fog, 1.0f, false);
    // The landscape's patches the cull collected for this frame.
    if (m_Terrain != nullptr && frame.m_NoOutsideView == 0 && frame.m_NumLandscapePatches > 0)
    {
        m_Terrain->SetRenderLeafs(frame.m_LandscapePatches, frame.m_NumLandscapePatches);
        Matrix4 viewProj;
        viewMatrix.Multiply(projection, viewProj);
        if (m_Terrain->Prepare(&camera))
            m_Terrain->Render(viewProj, camera.GetPosition());
        m_Terrain->SetRenderLeafs(nullptr, 0);
    }

    // The sun, and its ambient.
    Light sun;
    sun.Type = Light::DIRECTIONAL;
    sun.Position[0] = m_SunDirection.x;
    sun.Position[1] = m_SunDirection.y;
    sun.Position[2] = m_SunDirection.z;
    sun.Specular[0] = m_SunSpecularCopy.x;
    sun.Specular[1] = m_SunSpecularCopy.y;
    sun.Specular[2] = m_SunSpecularCopy.z;
    const ShaderVector sunColor{{m_SunDiffuseCopy.x, m_SunDiffuseCopy.y, m_SunDiffuseCopy.z, 1.0f}};
    const ShaderVector attenuation{{0.0f, 0.0f, 0.0f, 0.0f}};
    LightList lights;
    if (m_HasSun != 0)
    {
        lights.Lights[0] = &sun;
        lights.NumLights = 1;
    }
    lights.Colors = &sunColor;
    lights.Attenuation = &attenuation;
    Vector3 eye = camera.GetPosition();

    manager->Clear();
    manager->SetCamera(&viewMatrix, &projection, nullptr);
    manager->m_CameraPosition = &eye;
    manager->SetFog(m_FogStart * camera.m_Far, m_FogEnd * camera.m_Far, m_FogFactor);
    manager->SetFogColor(fog);
    manager->m_AmbientColor = ShaderVector{{m_SunAmbient.x, m_SunAmbient.y, m_SunAmbient.z, 1.0f}};
    manager->m_AmbientPacked = PackColor(m_SunAmbient);
    manager->m_LightList = &lights;
    manager->m_AnimTime = time;

    ModelRenderParams params;
    const VisibilityData& visible = frame.m_Visible;
    for (int32_t i = 0; i < visible.GetCount(TERRVIS_STATIC_CHANNEL); ++i)
    {
        auto* model = static_cast<TWorldModel*>(visible.GetItems(TERRVIS_STATIC_CHANNEL)[i]->m_Owner);
        if (model == nullptr || model->m_ViewState[view] == CULL_OCCLUDED ||
            (model->m_INodeFlags & INode::HIDDEN) != 0 || model->GetModel().GetModel() == nullptr)
            continue;
        manager->AddModelContext(&model->GetModel(), params, nullptr, 0);
        ++m_StandInModels;
    }
    {
        // Nodes are read under the lock their removal takes.
        CriticalSectionGuard guard(m_CullLock);
        for (int32_t i = 0; i < visible.GetCount(TERRVIS_NODE_CHANNEL); ++i)
        {
            QTreeData* item = visible.GetItems(TERRVIS_NODE_CHANNEL)[i];
            auto* record = reinterpret_cast<TWorldNodeData*>(reinterpret_cast<char*>(item) - offsetof(TWorldNodeData, Item));
            auto* node = static_cast<INode*>(item->m_Owner);
            if (node == nullptr || !node->IsClassID(NODE_CLASSID_VMF) || (node->m_INodeFlags & INode::HIDDEN) != 0 ||
                (record->CullValues[NODE_CULL_VIEW + view] & 0xFF) == CULL_OCCLUDED)
                continue;
            auto* vmf = static_cast<VmfNode*>(node);
            if (vmf->GetModel().GetModel() == nullptr)
                continue;
            manager->AddModelContext(&vmf->GetModel(), params, nullptr, 0);
            ++m_StandInModels;
        }
    }
    manager->SortScenePipelines();
    manager->Render(PIPELINE_ALL);
    manager->m_LightList = nullptr;
    manager->m_CameraPosition = nullptr;
    rs->SetTransform(D3DTS_WORLD, nullptr);
}

} // namespace Vesk
