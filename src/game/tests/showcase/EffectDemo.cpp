/*
 * Finds a shader effect by alias, draws the demo cube through each of its passes and tints the
 * light by rewriting shared shader parameters. The constructor remembers where the light's colours
 * are and what they were; SetTint works from those remembered values, and the destructor uses it
 * to put them back. PrepareEffects has to run before a cube is made, since the alias is looked up
 * only once.
 */
#include "game/tests/showcase/EffectDemo.h"

#include "Core/Log.h"
#include "RenderSystem/ShaderEffect.h"
#include "RenderSystem/ShaderParameters.h"
#include "RenderSystem/ShaderPass.h"
#include "RenderSystem/ShaderRenderState.h"
#include "game/tests/showcase/RenderDemo.h"
#include "resvault/resvault.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Vesk::kavrel
{

EffectSource PrepareEffects(bool useArena)
{
    return LoadShaders(useArena);
}

void ReleaseEffects()
{
    Shader::ClearAll();
}

EffectCube::EffectCube(const char* alias)
{
    m_Effect = Shader::FindEffect(alias, 0);
    if (m_Effect == nullptr)
    {
        LogWarning("WARNING: No effect for the alias %s; the cube is drawn without it", alias);
        return;
    }
    LogPrintf("Effect %s for the alias %s (%s)", m_Effect->GetName(), alias,
              m_Effect->IsArenaEffect() ? "from the shader arena" : "compiled from its text");
    // The game writes the light's colours every frame; it finds them once.
    if (Shader::Parameters* params = Shader::g_pShaderParameters)
    {
        m_LightColor = params->FindIndex("LightColor");
        m_Ambient = params->FindIndex("AmbientColor");
        // These copies are the untinted colours that SetTint scales, so repeated tints do not
        // build up: 0.8 under a tint of 0.5 gives 0.4 however often it is set.
        if (m_LightColor >= 0)
            std::memcpy(m_BaseLightColor, params->GetFloat4(uint32_t(m_LightColor)).Value,
                        sizeof m_BaseLightColor);
        if (m_Ambient >= 0)
            std::memcpy(m_BaseAmbient, params->GetFloat4(uint32_t(m_Ambient)).Value, sizeof m_BaseAmbient);
    }
}

EffectCube::~EffectCube()
{
    // The parameters are global and outlive the cube, so the base colours are put back; a null
    // tint means a factor of 1.
    SetTint(nullptr);
    if (m_Effect != nullptr)
        m_Effect->Release();
}

void EffectCube::SetTint(const float* tint)
{
    Shader::Parameters* params = Shader::g_pShaderParameters;
    if (params == nullptr)
        return;
    auto scale = [&](int32_t index, const float* base)
    {
        // A name that was not found, or an index beyond the present count, is passed over.
        if (index < 0 || uint32_t(index) >= params->GetNumFloat4s())
            return;
        float* v = params->GetFloat4(uint32_t(index)).Value;
        // The fourth component keeps its base value whatever the tint, and tint is read only for
        // its first three floats.
        for (int c = 0; c < 4; ++c)
            v[c] = base[c] * (tint != nullptr && c < 3 ? tint[c] : 1.0f);
    };
    scale(m_LightColor, m_BaseLightColor);
    scale(m_Ambient, m_BaseAmbient);
}

int32_t EffectCube::Draw(DemoCube& cube, const D3DXMATRIX& world, const D3DXMATRIX& viewProj)
{
    if (m_Effect == nullptr)
        return 0;
    Shader::Effect* effect = m_Effect->Select(0, 0);
    // Without an effect or a render state nothing is drawn, and the result is 0 passes.
    Shader::RenderState* rs = effect != nullptr ? effect->SelectRenderState(0, -1, -1) : nullptr;
    if (rs == nullptr)
        return 0;
    // Row-vector matrices go up transposed: each register is a column.
    float object[Shader::OBJECT_CONSTANT_FLOATS] = {};
    D3DXMATRIX wvp, t;
    D3DXMatrixMultiply(&wvp, &world, &viewProj);
    D3DXMatrixTranspose(&t, &wvp);
    std::memcpy(object, &t.m[0][0], 16 * sizeof(float));
    D3DXMatrixTranspose(&t, &world);
    // Only three registers of the world matrix follow the four of wvp. After the transpose the
    // fourth row of an affine matrix is 0, 0, 0, 1, and the translation sits in each register's
    // last component.
    std::memcpy(object + 16, &t.m[0][0], 12 * sizeof(float));
    const float material[Shader::MATERIAL_CONSTANT_FLOATS] = {};
    Texture* const noTextures[Shader::TEXTURE_NUMBER_IDS] = {};
    for (int32_t i = 0; i < rs->GetNumPasses(); ++i)
    {
        Shader::Pass* pass = rs->GetPass(i);
        // The pass is applied before its material and object constants are, and the cube is drawn
        // once for each pass.
        pass->Apply();
        pass->ApplyMaterialParameters(material, noTextures);
        pass->ApplyObjectParameters(object, noTextures);
        cube.Draw();
    }
    // Runs once after the last pass, when the render state has such a pass; it draws nothing and
    // is not counted in the result.
    if (Shader::Pass* restore = rs->GetRestorePass())
        restore->Apply();
    return rs->GetNumPasses();
}

} // namespace Vesk::kavrel
