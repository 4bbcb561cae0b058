/*
 * Builds the fallback effect in code: one render state with a single fixed-function pass that
 * multiplies texture by diffuse colour, handed to an empty effect that is validated before it is
 * returned.
 */
#include "Platform/gpu/GpuTypes.h"
#include "RenderSystem/ShaderEffect.h"
#include "RenderSystem/ShaderPass.h"
#include "RenderSystem/ShaderRenderState.h"

namespace Vesk
{

Shader::Effect* RenderServer_CreateDefaultShader()
{
    Shader::RenderState* rs = new Shader::RenderState;
    rs->SetName("RS_Default");
    Shader::Pass* pass = rs->CreatePass();
    pass->AddRenderState(D3DRS_ALPHABLENDENABLE, 0, false);
    pass->AddRenderState(D3DRS_ALPHATESTENABLE, 0, false);
    pass->AddTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE, false);
    pass->AddTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE, false);
    pass->AddTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE, false);
    pass->AddTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE, false);
    pass->AddTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE, false);
    pass->AddTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE, false);
    // A disabled stage ends the texture cascade, so stage 0's result is what gets drawn.
    pass->AddTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE, false);
    pass->AddTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE, false);
    // No programs: the fixed stages draw.
    pass->SetPixelShader(nullptr, 0, nullptr);
    pass->SetVertexShader(nullptr, 0, nullptr);

    Shader::Effect* effect = Shader::CreateEmptyShader("_defaultShader", 0);
    if (effect == nullptr)
    {
        rs->Release();
        return nullptr;
    }
    // The effect keeps an accepted state, which also becomes its default; a refused one is
    // released here, and the effect is still returned.
    if (!effect->AddRenderState(rs))
        rs->Release();
    else
        effect->SetDefaultRenderState(rs);
    effect->Validate();
    return effect;
}

} // namespace Vesk
