// What the lamp and projector passes share (and the cascades, for the vector): a world vector
// parameter set by handle, a sampler's texture slot bound by handle, a model node walked with its
// shown children, and their additive passes' manager made ready.
#pragma once

#include <cstdint>

#include "Platform/gpu/Device3D.h"
#include "RenderSystem/RenderManager.h"
#include "RenderSystem/ShaderParameters.h"
#include "World/INodeAnimationController.h"
#include "World/VmfNode.h"

namespace Vesk::lightpass
{

inline void SetVector(uint32_t handle, float x, float y, float z, float w)
{
    Shader::Parameters* params = Shader::g_pShaderParameters;
    if (handle == VESK_INVALID || params == nullptr || handle >= params->GetNumFloat4s())
        return;
    float* v = params->GetFloat4(handle).Value;
    v[0] = x, v[1] = y, v[2] = z, v[3] = w;
}

// The texture the sampler's core slot holds is replaced; the previous one is returned.
inline Texture* BindSampler(uint32_t handle, Texture* texture)
{
    Shader::Parameters* params = Shader::g_pShaderParameters;
    if (handle == VESK_INVALID || params == nullptr || handle >= params->GetNumSamplers())
        return nullptr;
    const uint32_t id = params->GetSampler(handle).TextureIndex;
    if (id >= Shader::TEXTURE_NUMBER_IDS)
        return nullptr;
    Texture* previous = params->GetCoreTexture(id);
    params->SetCoreTexture(id, texture);
    return previous;
}

// Poses a caster for the frame of the stamp before it casts, when the frame has not drawn it (its
// shadow alone is seen); a node the frame posed already is left as it is.
inline void PoseForFrame(INode& node, uint32_t stamp, float timeStep)
{
    if (auto* animation = dynamic_cast<INodeAnimationController*>(node.m_AnimationController))
        animation->RunForFrame(stamp, timeStep);
}

// The node and its shown children with models, two levels deep.
template <class F> void ForShownModels(VmfNode& node, F&& f, int32_t depth = 0)
{
    f(node);
    if (depth >= 2)
        return;
    for (VmfNode* child = node.GetFirstTagNode(); child != nullptr; child = child->GetNextTagNode())
        if ((child->m_INodeFlags & INode::HIDDEN) == 0 && child->GetModel().GetModel() != nullptr)
            ForShownModels(*child, f, depth + 1);
}

// Casters into a shadow map: the opaque groups, then the alpha-tested ones, each sorted for
// depth.
inline void DrawCasters(RenderManager& manager)
{
    manager.SortPipelines(PIPELINE_OPAQUE, 3);
    manager.SortPipelines(PIPELINE_ALPHATEST, 4);
    manager.Render(PIPELINE_OPAQUE);
    if (manager.HasGroups(PIPELINE_ALPHATEST))
        manager.Render(PIPELINE_ALPHATEST);
}

// The additive passes' manager: the frame manager's times and stamp, the camera's position, a
// black ambient and no fog (the frame's pass already drew both).
inline void PrepareAdditiveManager(RenderManager& manager, const RenderManager& frame, const Vector3* eye,
                                   IDirect3DDevice9* device)
{
    manager.SetUsed();
    manager.m_AnimTime = frame.m_AnimTime;
    manager.m_AnimTime2 = frame.m_AnimTime2;
    manager.m_FrameStamp = frame.m_FrameStamp;
    manager.m_CameraPosition = eye;
    manager.m_AmbientColor = ShaderVector{{0.0f, 0.0f, 0.0f, 1.0f}};
    manager.m_AmbientPacked = 0xFF000000u;
    device->SetRenderState(D3DRS_FOGENABLE, 0);
    manager.m_FogSwitch = 0;
}

} // namespace Vesk::lightpass
