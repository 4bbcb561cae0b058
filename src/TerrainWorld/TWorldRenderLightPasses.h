// What the lamp and projector passes share: a world vector parameter set by handle, a sampler's
// texture slot bound by handle, and a model node walked with its shown children.
#pragma once

#include <cstdint>

#include "RenderSystem/ShaderParameters.h"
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

} // namespace Vesk::lightpass
