// The frame's ocean step: the water shaders' block brought up to date for the camera and handed
// to them as "OceanParams".
#include "RenderSystem/ShaderParameters.h"
#include "TerrainWorld/TerrainWorld.h"
#include "Visibility/Camera.h"

namespace Vesk
{

void TerrainWorld::SetOceanShaderParams(Camera* camera)
{
    const uint32_t handle = m_ShaderHandles[SHADERH_OCEANPARAMS];
    Shader::Parameters* params = Shader::g_pShaderParameters;
    if (handle == uint32_t(VESK_INVALID) || params == nullptr || handle >= params->GetNumArrays())
        return;
    if (camera != nullptr)
        m_Ocean.UpdateConstants(camera->m_Far, camera->m_Near);
    Shader::ArrayParam& block = params->GetArray(handle);
    block.Data = m_Ocean.GetConstants();
    block.Count = OceanParams::NUM_CONSTANTS;
}

} // namespace Vesk
