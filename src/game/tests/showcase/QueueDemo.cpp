/*
 * Loads the demo's models once and hands them to the render server's main manager each frame.
 * LoadModel returns either a context whose skin has materials or null, and the rest of the class
 * treats null as a model left out. The constructor ties the light list to the object's own fields.
 * Draw then sets the manager's frame state, adds the models, sorts and renders, in that order,
 * while UseFigure swaps the own figure for one posed elsewhere.
 */
#include "game/tests/showcase/QueueDemo.h"

#include "Core/Log.h"
#include "MeshSystem/VmfModelContext.h"
#include "RenderSystem/RenderServer.h"
#include "game/DemoScale.h"

#include <cmath>
#include <cstring>

namespace Vesk::kavrel
{

namespace
{

std::unique_ptr<VmfModelContext> LoadModel(const char* name)
{
    auto context = std::make_unique<VmfModelContext>();
    if (!context->Load(name, 0))
    {
        LogWarning("Queue demo: can't load model %s", name);
        return nullptr;
    }
    context->PrepareSkins(); // the materials bound to their effects before the skin is taken
    if (context->m_Skin < 0)
        context->SetSkin(0, VmfModelContext::SKIN_ACQUIRE);
    const Skin* skin = context->GetModel()->GetSkin(context->m_Skin < 0 ? 0 : context->m_Skin);
    if (skin == nullptr || skin->NumberOfMaterials() == 0)
    {
        LogWarning("Queue demo: model %s has no materials to draw with; left out", name);
        return nullptr;
    }
    LogPrintf("Queue demo: model %s, %d meshes", name, context->GetModel()->GetNumMeshes());
    return context;
}

void Copy(const D3DXMATRIX& from, Matrix4& to)
{
    // The size comes from the destination, so both matrices must hold the same 4 x 4 floats in the
    // same order.
    std::memcpy(to.m, from.m, sizeof(to.m));
}

} // namespace

QueueDemo::QueueDemo()
{
    m_Figure = LoadModel("models\\figure.vmf");
    for (auto& crate : m_Crates)
        crate = LoadModel("models\\crate.vmf");
    m_Light.Type = Light::DIRECTIONAL;
    m_Light.Position[0] = 0.4f;
    m_Light.Position[1] = -0.8f;
    m_Light.Position[2] = 0.45f;
    m_Light.Specular[0] = m_Light.Specular[1] = m_Light.Specular[2] = 0.5f;
    // The list points into this object, so the object must not move; the deleted copy operations
    // see to that.
    m_Lights.Lights[0] = &m_Light;
    m_Lights.NumLights = 1;
    m_Lights.Colors = &m_LightColor;
    m_Lights.Attenuation = &m_Attenuation;
    m_View.SetIdentity();
    m_Projection.SetIdentity();
}

QueueDemo::~QueueDemo() = default;

void QueueDemo::UseFigure(VmfModelContext* posed)
{
    // Not owned: the caller keeps it alive while it is set. The own copy is freed for good, so a
    // later null leaves no figure at all.
    m_Posed = posed;
    if (posed != nullptr)
        m_Figure.reset();
}

int32_t QueueDemo::NumModels() const
{
    return (m_Figure || m_Posed ? 1 : 0) + (m_Crates[0] ? 1 : 0) + (m_Crates[1] ? 1 : 0);
}

void QueueDemo::Draw(float seconds, const D3DXMATRIX& view, const D3DXMATRIX& projection, const D3DXVECTOR3& eye)
{
    RenderManager* manager = g_pRenderSg != nullptr ? g_pRenderSg->GetRenderManager() : nullptr;
    if (manager == nullptr)
        return;
    Copy(view, m_View);
    Copy(projection, m_Projection);
    m_Eye = Vector3(eye.x, eye.y, eye.z);

    manager->Clear();
    manager->SetCamera(&m_View, &m_Projection, nullptr);
    // The manager holds this address, which is why the eye is a member and not a local of Draw.
    manager->m_CameraPosition = &m_Eye;
    manager->SetFog(20.0f * kDemoScale, 60.0f * kDemoScale, 1.0f);
    const float fog[3] = {0.1f, 0.1f, 0.15f};
    manager->SetFogColor(fog);
    manager->m_AmbientColor = ShaderVector{{0.35f, 0.35f, 0.4f, 1.0f}};
    // The ambient colour above as a colour word: 0.35 * 255 gives 89 (0x59) and 0.4 * 255 gives
    // 102 (0x66). Change the two together.
    manager->m_AmbientPacked = 0xFF595966u;
    manager->m_LightList = &m_Lights;
    manager->m_AnimTime = seconds;

    ModelRenderParams params;
    if (m_Posed != nullptr)
        manager->AddModelContext(m_Posed, params, nullptr, 0);
    else if (m_Figure)
    {
        Matrix4 place;
        place.SetRotationY(seconds * 0.3f);
        place.SetTranslationPart(Vector3(-1.6f, -1.0f, 1.0f) * kDemoScale);
        m_Figure->Animate(seconds);
        m_Figure->UpdateTransforms(place);
        manager->AddModelContext(m_Figure.get(), params, nullptr, 0);
    }
    // The crate twice, the second tinted red.
    for (int32_t i = 0; i < 2; ++i)
    {
        if (!m_Crates[i])
            continue;
        Matrix4 place;
        place.SetIdentity();
        place.SetTranslationPart(Vector3(1.4f + 0.9f * float(i), -1.0f, 0.5f + 1.5f * float(i)) * kDemoScale);
        m_Crates[i]->UpdateTransforms(place);
        // Written for both crates, since they share params; the figure was added before with the
        // default tint.
        params.Tint = i == 0 ? kNeutralTint : 0xFFFF6060u;
        manager->AddModelContext(m_Crates[i].get(), params, nullptr, 0);
    }
    manager->SortScenePipelines();
    m_LastGroups = 0;
    for (uint32_t bit = PIPELINE_OPAQUE; bit <= PIPELINE_SPECIAL2; bit <<= 1)
        m_LastGroups += manager->GetPipeline(bit)->m_NumGroups;
    // Frames without a manager return earlier and are not counted, so this logs the first frame
    // really drawn.
    if (m_Frames++ == 0)
        LogPrintf("Queue demo: %d models, %d groups queued", NumModels(), m_LastGroups);
    manager->Render(PIPELINE_ALL);
    // m_Lights belongs to this object, so the manager must not keep its address after the frame.
    manager->m_LightList = nullptr;
    // The fixed-function draws leave their world transform behind.
    g_pRenderSg->SetTransform(D3DTS_WORLD, nullptr);
}

} // namespace Vesk::kavrel
