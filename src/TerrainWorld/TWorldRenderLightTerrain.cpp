// The landscape under the lamps and projectors: the patches a light reaches that the frame drew
// get the light's additive pass from the landscape itself, under the light's own render state of
// the landscape's effect (an effect without that state draws nothing there, as the lit objects'
// effects do). The lamp hands its colour and its position with its radius, the projector its
// direction, colour and parameter vector, and its picture, as the pass's object values.
#include <cstring>

#include "Landscape/LandScape.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/ShaderEffect.h"
#include "TerrainWorld/TWorldLight.h"
#include "TerrainWorld/TWorldLights.h"
#include "TerrainWorld/TWorldRenderVars.h"
#include "TerrainWorld/TerrainWorld.h"
#include "TerrainWorld/ViewFrame.h"

namespace Vesk
{

namespace
{

constexpr int32_t kMaxLampPatches = 8;
constexpr float kLampTerrainNearScale = 1.004f;

// Whether the landscape's effect has a state of its own for the light's key.
bool HasLightState(const LandScape& land, uint32_t key)
{
    const Shader::Effect* effect = land.GetShader();
    return effect != nullptr && effect->m_StateMap.count(key) != 0;
}

// The landscape's first projection as it was, to put back after a projector set its own.
struct SavedProjection
{
    explicit SavedProjection(LandScape& l) : land(l)
    {
        std::memcpy(stored, land.GetProjection(), sizeof(stored));
    }
    ~SavedProjection()
    {
        // The landscape keeps the matrix transposed and transposes what it is given.
        float m[16];
        for (int32_t r = 0; r < 4; ++r)
            for (int32_t c = 0; c < 4; ++c)
                m[r * 4 + c] = stored[c * 4 + r];
        land.SetRenderParam(LandScape::PARAM_PROJECTION, m);
        land.SetRenderParam(LandScape::PARAM_PROJECTION2, nullptr);
    }
    SavedProjection(const SavedProjection&) = delete;
    SavedProjection& operator=(const SavedProjection&) = delete;

    LandScape& land;
    float stored[16];
};

} // namespace

bool TerrainWorld::TerrainLit() const
{
    return r_terrain.GetBool() && m_Terrain != nullptr;
}

int32_t TerrainWorld::RenderLampTerrain(const TWorldLight& light, uint32_t mode, bool& projectionReady)
{
    RenderServer* rs = g_pRenderSg;
    if (rs == nullptr || !TerrainLit() || m_Terrain->GetTerrainMesh() == nullptr ||
        !HasLightState(*m_Terrain, mode))
        return 0;
    const float box[6] = {light.m_Box.min.x, light.m_Box.min.y, light.m_Box.min.z,
                          light.m_Box.max.x, light.m_Box.max.y, light.m_Box.max.z};
    const QuadTreeMesh::Node* found[kMaxLampPatches];
    const int32_t n = m_Terrain->GetTerrainMesh()->GetLeavesInBox(box, kMaxLampPatches, found);
    if (n <= 0)
        return 0;
    ViewFrame& frame = m_ViewFrames[m_RenderViewFrame];
    Camera& camera = frame.m_Camera;
    if (!projectionReady)
    {
        // The near plane a little further out: the patches' light passes the depth test over
        // the patches' own depth.
        const float nearPlane = camera.m_Near * kLampTerrainNearScale, farPlane = camera.m_Far;
        Matrix4 projection = m_FrameProjection;
        const float scale = farPlane / (farPlane - nearPlane);
        projection.m[2][2] = scale;
        projection.m[3][2] = -scale * nearPlane;
        m_FrameView.Multiply(projection, m_LampTerrainViewProjection);
        projectionReady = true;
    }
    QuadTreeMesh::Node* nodes[kMaxLampPatches];
    for (int32_t i = 0; i < n; ++i)
        nodes[i] = const_cast<QuadTreeMesh::Node*>(found[i]);
    const TWorldRenderLight& r = light.m_Render;
    const float values[8] = {r.Color.v[0],       r.Color.v[1],       r.Color.v[2],       1.0f,
                             light.m_Position.x, light.m_Position.y, light.m_Position.z, light.m_Radius};
    IDirect3DDevice9* device = rs->GetDevice();
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    m_Terrain->RenderProjected(&camera, mode, m_RenderStamp, nodes, n, &m_LampTerrainViewProjection, values,
                               nullptr, nullptr);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_EQUAL);
    ++m_LampStats.TerrainPasses;
    return n;
}

int32_t TerrainWorld::RenderProjectorTerrain(ProjectorLight& projector, uint32_t mode, Texture* picture,
                                             const Matrix4* shadowMatrix)
{
    RenderServer* rs = g_pRenderSg;
    if (rs == nullptr || projector.m_NumLandPatches <= 0 || !TerrainLit() || !HasLightState(*m_Terrain, mode))
        return 0;
    IDirect3DDevice9* device = rs->GetDevice();
    device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_EQUAL);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    SavedProjection saved(*m_Terrain);
    m_Terrain->SetRenderParam(LandScape::PARAM_PROJECTION, &projector.m_TextureMatrix.m[0][0]);
    if (shadowMatrix != nullptr)
    {
        for (int32_t row = 0; row < 4; ++row)
            for (int32_t c = 0; c < 4; ++c)
                m_ProjectorShadowMatrixT.m[row][c] = shadowMatrix->m[c][row];
        m_Terrain->SetRenderParam(LandScape::PARAM_PROJECTION2, &m_ProjectorShadowMatrixT.m[0][0]);
    }
    const Vector3 d = projector.m_Camera.GetDirection();
    const ShaderVector& colour = projector.m_LightColor;
    const float values[12] = {d.x,
                              d.y,
                              d.z,
                              0.0f,
                              colour.v[0],
                              colour.v[1],
                              colour.v[2],
                              colour.v[3],
                              projector.m_Parameter.x,
                              projector.m_Parameter.y,
                              projector.m_Parameter.z,
                              0.0f};
    Texture* const textures[1] = {picture};
    QuadTreeMesh::Node* nodes[ProjectorLight::MAX_LAND_PATCHES];
    for (int32_t i = 0; i < projector.m_NumLandPatches; ++i)
        nodes[i] = const_cast<QuadTreeMesh::Node*>(projector.m_LandPatches[i]);
    m_Terrain->RenderProjected(&m_ViewFrames[m_RenderViewFrame].m_Camera, mode, m_RenderStamp, nodes,
                               projector.m_NumLandPatches, &m_FrameViewProjection, values, textures, nullptr);
    ++m_ProjectorStats.TerrainPasses;
    return projector.m_NumLandPatches;
}

} // namespace Vesk
