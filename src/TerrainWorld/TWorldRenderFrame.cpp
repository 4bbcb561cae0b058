// The world frame: on the main thread, once per frame, the hand-off with the cull thread (the
// frame draws the set collected for the previous frame's camera), the frame's preparation, then
// the passes in their fixed order and the post effects.
#include <algorithm>
#include <cstring>

#include "Core/Log.h"
#include "EffectSystem/ParticleRender.h"
#include "Landscape/LandScape.h"
#include "Landscape/SkyDome.h"
#include "RenderSystem/RenderManager.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/RenderTarget.h"
#include "RenderSystem/ShaderParameters.h"
#include "TerrainWorld/NodeVirtualRagdollController.h"
#include "TerrainWorld/TWorldCreator.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldRenderVars.h"
#include "TerrainWorld/TWorldReport.h"
#include "TerrainWorld/TerrainWorld.h"
#include "TerrainWorld/VisibleArea.h"

namespace Vesk
{

namespace
{
constexpr uint32_t kColorRGB = D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE;
constexpr uint32_t kColorRGBA = kColorRGB | D3DCOLORWRITEENABLE_ALPHA;
constexpr uint32_t PIPE_OPAQUE = 0x1, PIPE_BLENDED = 0x4, PIPE_DEPTH_FADED = 0x10, PIPE_REFRACTION = 0x20;

uint32_t FloatBits(float f)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

const D3DMATRIX* AsDeviceMatrix(const Matrix4& m)
{
    static_assert(sizeof(Matrix4) == sizeof(D3DMATRIX), "the device matrix is sixteen floats");
    return reinterpret_cast<const D3DMATRIX*>(&m);
}

uint32_t Channel255(float v)
{
    // Truncated, as the packed ambient key is.
    return uint32_t(std::clamp(v, 0.0f, 1.0f) * 255.0f);
}

// Clip space to texture space: rows (0.5, 0, 0, 0), (0, -0.5, 0, 0), (0, 0, 1, 0), (0.5, 0.5, 0, 1).
Matrix4 ClipToTexture()
{
    Matrix4 t = Matrix4::IDENTITY;
    t.m[0][0] = 0.5f;
    t.m[1][1] = -0.5f;
    t.m[3][0] = 0.5f;
    t.m[3][1] = 0.5f;
    return t;
}

// The texture a world sampler handle reads (the core table entry it names), and its binding.
Texture* SwapSamplerTexture(uint32_t handle, Texture* texture)
{
    Shader::Parameters* params = Shader::g_pShaderParameters;
    if (handle == VESK_INVALID || params == nullptr || handle >= params->GetNumSamplers())
        return nullptr;
    const uint32_t id = params->GetSampler(handle).TextureIndex;
    TWORLD_REPORT_UNLESS(id < Shader::TEXTURE_NUMBER_IDS, "id<TEXTURE_NUMBER_IDS");
    if (id >= Shader::TEXTURE_NUMBER_IDS)
        return nullptr;
    Texture* previous = params->GetCoreTexture(id);
    params->SetCoreTexture(id, texture);
    return previous;
}

void SetFloat4(uint32_t handle, float x, float y, float z, float w)
{
    Shader::Parameters* params = Shader::g_pShaderParameters;
    if (handle == VESK_INVALID || params == nullptr || handle >= params->GetNumFloat4s())
        return;
    float* v = params->GetFloat4(handle).Value;
    v[0] = x;
    v[1] = y;
    v[2] = z;
    v[3] = w;
}

void SetArray(uint32_t handle, const float* data, int32_t count)
{
    Shader::Parameters* params = Shader::g_pShaderParameters;
    if (handle == VESK_INVALID || params == nullptr || handle >= params->GetNumArrays())
        return;
    params->GetArray(handle).Data = data;
    params->GetArray(handle).Count = count;
}
} // namespace

// ---- Preparation -----------------------------------------------------------------------------

void TerrainWorld::UploadSunParameters()
{
    SetFloat4(m_ShaderHandles[SHADERH_SUNDIRECTION], m_SunDirection.x, m_SunDirection.y, m_SunDirection.z,
              0.0f);
    // The three sun colours, twelve floats.
    m_SunColorsBlock[0] = m_SunDiffuseCopy;
    m_SunColorsBlock[1] = m_SunSpecularCopy;
    m_SunColorsBlock[2] = TWorldFloat4{m_SunAmbient.x, m_SunAmbient.y, m_SunAmbient.z, 1.0f};
    SetArray(m_ShaderHandles[SHADERH_SUNCOLORS], &m_SunColorsBlock[0].x, 12);
    SetFloat4(m_ShaderHandles[SHADERH_HUMANSKINAMBIENT], m_HumanSkinAmbient.x, m_HumanSkinAmbient.y,
              m_HumanSkinAmbient.z, m_HumanSkinAmbient.w);
    m_SunParamsDirty = false;
}

void TerrainWorld::ResetRenderStamps()
{
    for (int32_t i = 0; i < m_NumBrushes; ++i)
        m_Brushes[i].m_RenderStamp = 0;
    for (int32_t i = 0; i < m_WorldModels.Size(); ++i)
        m_WorldModels[i]->m_RenderStamp = 0;
    ResetSceneStamps();
    for (int32_t i = 0; i < m_NumVisAreas; ++i)
        m_VisAreas[i].ResetStamps();
    // The landscape's patches carry the frame that drew them; a stamp of the old count would
    // read as drawn in a new frame of the same number.
    if (m_Terrain != nullptr)
        m_Terrain->ResetFrameStamps();
    m_RenderStamp = 1;
}

void TerrainWorld::BeginRenderFrame()
{
    RenderServer* rs = g_pRenderSg;
    BeginScenePasses();
    m_ShaderConstantsPtr = m_ShaderConstants;

    if (++m_RenderStamp == 0xFFFFFFFFu)
        ResetRenderStamps();
    // The world's frame counter is the frame stamp of its last drawn frame, so that what the
    // render stamps (drawn models, node animations) reads as this frame's.
    SetFrameCounter(m_RenderStamp);
    if (m_SunParamsDirty)
        UploadSunParameters();

    Camera& camera = m_ViewFrames[m_RenderViewFrame].m_Camera;
    if (m_ShaderHandles[SHADERH_OCEANPARAMS] != VESK_INVALID)
        SetOceanShaderParams(&camera);

    const float width = float(rs->GetWidth());
    const float height = float(rs->GetHeight());
    SetFloat4(m_ShaderHandles[SHADERH_SCREENSIZE], width, height, 0.5f / width, 0.5f / height);

    // The fog end is scaled for the frame and given back at its end.
    const float scale = std::max(m_Params[19].x * r_fogfactor.GetFloat(), m_Params[20].x);
    if (scale > 0.0f)
        m_FogEnd *= scale;
    if (r_farclip.GetFloat() != m_FogAppliedFarClip || r_fogfactor.GetFloat() != m_FogAppliedFactor)
    {
        for (int32_t i = 0; i < m_NumVisAreas; ++i)
            m_VisAreas[i].UpdateFog(r_farclip.GetFloat(), scale);
        const float fog[4] = {m_FogColorFloats.x, m_FogColorFloats.y, m_FogColorFloats.z, 1.0f};
        m_RenderManager->SetFogColor(fog);
        m_FogAppliedFarClip = r_farclip.GetFloat();
        m_FogAppliedFactor = r_fogfactor.GetFloat();
        ++m_RoomFogUpdates;
    }

    ++m_RenderFrameCount;
    m_CurrentCamera = &camera;

    rs->SetTextureFiltering(uint32_t(r_tex_filter.GetInt() + 1), 4, 4);
    rs->SetRenderTarget(nullptr, false);
    for (uint32_t stage = 0; stage < 8; ++stage)
        rs->ApplySamplerStateSet(stage, -1);

    // The plane r_csmdist ahead of the eye, facing it.
    const Vector3 forward = camera.GetDirection();
    const Vector3 eye = camera.GetPosition();
    const float distance = r_csmdist.GetFloat();
    m_SunLimitPlane.Normal = Vector3(-forward.x, -forward.y, -forward.z);
    const Vector3 limit(eye.x + forward.x * distance, eye.y + forward.y * distance,
                        eye.z + forward.z * distance);
    m_SunLimitPlane.Distance = forward.x * limit.x + forward.y * limit.y + forward.z * limit.z;

    SetFloat4(m_ShaderHandles[SHADERH_CAMERAPLANES], camera.m_Near, camera.m_Far,
              camera.m_Far - camera.m_Near, 1.0f / camera.m_Far);
}

// ---- Particles and the sky flare ---------------------------------------------------------------

bool TerrainWorld::HasParticles(int32_t list) const
{
    if (m_ParticlesRender == nullptr)
        return false;
    switch (list)
    {
    case ParticleRender::LIST_MAIN:
        return m_ParticlesRender->GetNumParticleEmitters() + m_ParticlesRender->GetNumCustomEmitters() > 0;
    case ParticleRender::LIST_SECOND:
        return m_ParticlesRender->GetNumSecondEmitters() > 0;
    default:
        return m_ParticlesRender->GetNumThirdEmitters() > 0;
    }
}

void TerrainWorld::RenderParticles(Camera& camera, const TWorldFloat4* fog, const TWorldFloat4& fogColor,
                                   int32_t list)
{
    (void)fogColor; // the particle renderer takes the fog colour from the device's fog state
    const float none[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    m_ParticlesRender->Render(&camera, fog != nullptr ? &fog->x : none, list);
    // The emitters that draw themselves (the glass shards) are queued with the first list.
    if (list == ParticleRender::LIST_MAIN)
        for (int32_t i = 0; i < m_ParticlesRender->GetNumCustomEmitters(); ++i)
            if (IParticleEmitter* emitter = m_ParticlesRender->GetCustomEmitter(i))
                emitter->RenderCustom(g_pRenderSg, &camera, nullptr);
}

void TerrainWorld::RenderSkyFlare(const Matrix4& projection)
{
    m_SkyBox->RenderFlare(projection);
}

// ---- The frame -------------------------------------------------------------------------------

void TerrainWorld::Render(float time, float timeStep, Camera* camera, uint32_t reserved)
{
    (void)reserved;
    // Nothing is drawn before a world is loaded.
    if (m_QuadTree == nullptr || camera == nullptr)
        return;
    RenderServer* rs = g_pRenderSg;
    TWORLD_REPORT_UNLESS(rs != nullptr, "g_pRenderSg");
    TWORLD_REPORT_UNLESS(Shader::g_pShaderParameters != nullptr, "g_pShaderParameters != NULL");
    TWORLD_REPORT_UNLESS(m_ParticlesRender != nullptr, "m_ParticlesRender");
    if (rs == nullptr || m_RenderManager == nullptr)
        return;
    IDirect3DDevice9* device = rs->GetDevice();
    const float fogEndOnEntry = m_FogEnd;

    // Clip distances, before the camera goes to the cull.
    if (camera->m_Near != r_nearclip.GetFloat())
    {
        camera->m_Near = r_nearclip.GetFloat();
        camera->m_ProjectionDirty = true;
    }
    if (camera->m_Far != r_farclip.GetFloat())
    {
        camera->m_Far = r_farclip.GetFloat();
        camera->m_ProjectionDirty = true;
    }

    // The hand-off: this frame draws what the cull collected for the previous camera.
    ViewFrame& frame = CollectViewForRender(*camera);
    Camera& frameCamera = frame.m_Camera;
    const bool inside = frame.m_NoOutsideView != 0;

    // Preparation.
    BeginRenderFrame();

    // Fog.
    const float fogStartDistance = m_FogStart * frameCamera.m_Far;
    const float fogEndDistance = m_FogEnd * frameCamera.m_Far;
    device->SetRenderState(D3DRS_FOGENABLE, 1);
    device->SetRenderState(D3DRS_FOGEND, FloatBits(fogEndDistance));
    device->SetRenderState(D3DRS_FOGSTART, FloatBits(fogStartDistance));
    device->SetRenderState(D3DRS_FOGCOLOR, m_FogColor);
    device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);

    // Camera matrices.
    if (frameCamera.m_ProjectionDirty)
        frameCamera.UpdateProjection();
    rs->SetTransform(D3DTS_PROJECTION, AsDeviceMatrix(frameCamera.GetProjection()));
    if (frameCamera.m_ViewDirty)
        frameCamera.Update();
    rs->SetTransform(D3DTS_VIEW, AsDeviceMatrix(frameCamera.GetView()));
    m_FrameView = frameCamera.GetView();
    m_FrameProjection = frameCamera.GetProjection();
    m_FrameView.Multiply(m_FrameProjection, m_FrameViewProjection);

    // The main manager.
    RenderManager& manager = *m_RenderManager;
    manager.Clear();
    manager.SetCamera(&m_FrameView, &m_FrameProjection, &m_FrameViewProjection);
    for (RenderManager* m : {m_RenderManager, m_ShadowManager})
    {
        if (m == nullptr)
            continue;
        m->m_AnimTime = time;
        m->m_AnimTime2 = timeStep;
        m->m_FrameStamp = m_RenderStamp;
    }
    m_FrameEye = frameCamera.GetPosition();
    manager.m_CameraPosition = &m_FrameEye;
    manager.SetFog(fogStartDistance, fogEndDistance, m_FogFactor);
    manager.m_AmbientColor = ShaderVector{{m_SunAmbient.x, m_SunAmbient.y, m_SunAmbient.z, 1.0f}};
    manager.m_AmbientPacked = 0xFF000000u | (Channel255(m_SunAmbient.x) << 16) |
                              (Channel255(m_SunAmbient.y) << 8) | Channel255(m_SunAmbient.z);

    // Sun shadows and their range.
    const bool csm =
        (!inside || frame.m_OutsideView != 0) && r_csmsplits.GetInt() > 0 && r_shadowmapsize.GetInt() > 0;
    const float csmDist = r_csmdist.GetFloat();
    const float csmNear = 0.98f * csmDist;
    m_CSMShadowRange = TWorldFloat4{csmNear, 1.0f / (csmDist - csmNear), 0.0f, 0.0f};
    SetFloat4(m_ShaderHandles[SHADERH_CSMSHADOWRANGE], m_CSMShadowRange.x, m_CSMShadowRange.y, 0.0f, 0.0f);
    const TWorldFloat4* range = csm ? &m_CSMShadowRange : nullptr;

    // Brushes and entities.
    if (r_brushes.GetBool())
        RenderBrushes(range);
    if (r_entitys.GetBool())
        RenderEntities(range, time, timeStep);

    // Animated sun casters count as in view for their advance.
    if (csm)
        MarkAnimatedSunCasters(frame);

    // Terrain.
    bool terrainDrawn = false;
    m_TerrainVisible = false;
    if (!inside && r_terrain.GetBool() && m_Terrain != nullptr)
    {
        RenderTerrain(frameCamera, csm);
        terrainDrawn = true;
    }
    // Vegetation: the frame's cull results and this frame's wind.
    bool vegetationDrawn = false;
    if (m_Vegetation != nullptr && !inside)
    {
        m_Vegetation->SetFrame(m_VegetationFrames[m_RenderViewFrame & 1]);
        m_Vegetation->UpdateWind(timeStep);
        vegetationDrawn = true;
    }

    // Opaque pass, point lights, projected lights.
    manager.m_AlphaWrite = 0;
    RenderOpaquePass(timeStep, csm, terrainDrawn, vegetationDrawn, inside);
    RenderShadowLights(time, timeStep);
    RenderProjectedLights(timeStep, inside);

    // Colour without alpha from here; effects, decals.
    device->SetRenderState(D3DRS_COLORWRITEENABLE, kColorRGB);
    UpdateEffects(time, timeStep, frameCamera, inside);
    // Rain and snow that the scripts asked for are stepped and drawn here with the frame's
    // camera: their list is the world's own, and without this they would never be seen.
    UpdateWeatherEffects(timeStep, &frameCamera);
    if (r_decals.GetBool())
        RenderDecals(time, frameCamera);

    // Sky.
    bool skyDrawn = false;
    if (m_SkyBox != nullptr && r_sky.GetBool() && !inside)
    {
        RenderSky(timeStep, rs, frameCamera);
        device->SetRenderState(D3DRS_FOGENABLE, 1);
        skyDrawn = true;
    }

    // Refraction groups.
    const Matrix4 clipToTexture = ClipToTexture();
    Matrix4 screen = Matrix4::IDENTITY;
    bool hasRefraction = manager.HasGroups(PIPE_REFRACTION);
    if (hasRefraction && CopySceneToRefraction() && m_DepthBuffer != nullptr && r_depthmap.GetBool() &&
        m_RefractionTarget != nullptr)
    {
        device->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        Texture* oldIndirection = SwapSamplerTexture(m_ShaderHandles[SHADERH_INDIRECTIONMAP],
                                                     m_RefractionTarget->GetColorTexture());
        Texture* oldShadow = SwapSamplerTexture(m_ShaderHandles[SHADERH_SHADOWBUFFER_SAMPLER],
                                                m_DepthBuffer->GetColorTexture());
        m_FrameViewProjection.Multiply(clipToTexture, screen);
        // Kept for the passes that read it; the manager gives each group its own screen matrix
        // (its world times this view-projection and the same texture bias) as it draws it.
        m_ScreenMatrix = screen;
        manager.SortPipelines(PIPE_REFRACTION, 10);
        manager.Render(PIPE_REFRACTION);
        SwapSamplerTexture(m_ShaderHandles[SHADERH_INDIRECTIONMAP], oldIndirection);
        SwapSamplerTexture(m_ShaderHandles[SHADERH_SHADOWBUFFER_SAMPLER], oldShadow);
    }
    else
        hasRefraction = false;

    // Grass, drawn without culling.
    if (vegetationDrawn)
    {
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        m_Vegetation->RenderAlphaInstances(rs, &manager);
        device->SetRenderState(D3DRS_COLORWRITEENABLE, kColorRGB);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    }

    // Particles, list 0.
    const float farDistance = frameCamera.m_Far;
    const float fogEndFraction = m_FogEnd < 0.86f ? 0.9f : m_FogEnd;
    const float particleStart = std::max(m_FogStart, 0.3f) * farDistance;
    const float particleEnd = fogEndFraction * farDistance;
    const TWorldFloat4 particleFog{particleStart, particleEnd,
                                   1.0f / std::max(particleEnd - particleStart, 0.001f), 1.0f};
    m_LastParticleFog = particleFog;
    if (HasParticles(ParticleRender::LIST_MAIN))
        RenderParticles(frameCamera, &particleFog, m_FogColorFloats, ParticleRender::LIST_MAIN);

    // Flares.
    RenderFlares(time, timeStep, frameCamera);

    // Transparent groups.
    manager.m_ChannelFilter = 255;
    manager.SortPipelines(PIPE_BLENDED, 2);
    manager.Render(PIPE_BLENDED);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, kColorRGB);
    manager.m_AlphaWrite = 1;

    // Depth-faded groups and particles.
    const bool fadedGroups = manager.HasGroups(PIPE_DEPTH_FADED);
    const bool thirdList = HasParticles(ParticleRender::LIST_THIRD);
    if ((fadedGroups || thirdList) && CopySceneToRefraction() && m_RefractionTarget != nullptr &&
        m_DepthBuffer != nullptr && r_depthmap.GetBool())
    {
        device->SetRenderState(D3DRS_FOGENABLE, 1);
        device->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        SwapSamplerTexture(m_ShaderHandles[SHADERH_INDIRECTIONMAP], m_RefractionTarget->GetColorTexture());
        SwapSamplerTexture(m_ShaderHandles[SHADERH_SHADOWBUFFER_SAMPLER], m_DepthBuffer->GetColorTexture());
        if (!hasRefraction)
            m_FrameViewProjection.Multiply(clipToTexture, screen);
        if (fadedGroups)
        {
            m_ScreenMatrix = screen;
            manager.SortPipelines(PIPE_DEPTH_FADED, 10);
            manager.Render(PIPE_DEPTH_FADED);
        }
        if (thirdList)
        {
            device->SetRenderState(D3DRS_FOGENABLE, 0);
            Matrix4 projectionToTexture;
            m_FrameProjection.Multiply(clipToTexture, projectionToTexture);
            device->SetVertexShaderConstantF(16, &projectionToTexture.m[0][0], 4);
            rs->SetTexture(1, m_RefractionTarget->GetColorTexture()->GetTexture());
            rs->SetTexture(2, m_DepthBuffer->GetColorTexture()->GetTexture());
            RenderParticles(frameCamera, nullptr, m_FogColorFloats, ParticleRender::LIST_THIRD);
            device->SetRenderState(D3DRS_FOGENABLE, 1);
        }
    }

    // Particles, list 1.
    if (HasParticles(ParticleRender::LIST_SECOND))
        RenderParticles(frameCamera, &particleFog, m_FogColorFloats, ParticleRender::LIST_SECOND);

    // All channels again; glow.
    device->SetRenderState(D3DRS_COLORWRITEENABLE, kColorRGBA);
    bool stateDirty = false;
    const bool glowReady = r_glow.GetBool() ? RenderGlow() : false;

    // The colour table.
    Texture* table = m_ColorTable;
    float tableWeight = m_ColorTable != nullptr ? m_TableFactor : 1.0f;
    // A room with a table of its own (its "volume" block) uses it while the filter is on.
    const VisibleArea* cameraArea = frame.CameraArea;
    if (cameraArea != nullptr && (cameraArea->m_Flags & VisibleArea::AREA_VOLUME_FOG) != 0 &&
        m_Params[3].x != 0.0f)
    {
        table = cameraArea->m_VolumeTexture;
        tableWeight = table != nullptr ? cameraArea->m_FogDensity : 1.0f;
    }

    // A post-scene target of another size than the back buffer is made again.
    CheckPostSceneTarget();

    // Post effects.
    const bool tableFilter = m_Params[3].x != 0.0f && r_tablefilter.GetBool();
    if (tableFilter)
    {
        const float blendTime = m_RenderStamp > 1 ? timeStep : 1000.0f;
        if (!RenderTableFilter(table, tableWeight, &stateDirty, blendTime, glowReady) && glowReady)
            CompositeGlow(&stateDirty);
    }
    else if (glowReady)
        CompositeGlow(&stateDirty);

    if (!r_ssao.GetBool() || !AmbientOcclusionAllowed() || (m_Flags & TWF_PARAM_18) != 0)
    {
        device->SetRenderState(D3DRS_ZENABLE, 0);
        device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
        device->SetRenderState(D3DRS_FOGENABLE, 0);
        rs->SetRenderTarget(nullptr, false);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        device->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    }
    else
        RenderAmbientOcclusion();

    stateDirty = true;
    if (m_Params[14].x > 0.01f)
        RenderLuminanceFilter(&stateDirty);
    if ((m_Flags & TWF_PARAM_17) != 0)
    {
        RenderHighlights(timeStep, true);
        stateDirty = false;
    }

    if (skyDrawn && m_SkyBox->GetTexture(3) != nullptr && m_SkyBox->m_FlareAlpha > 0.0001f)
    {
        // The sun flare uses the camera of this call, its depth pushed to the far plane.
        if (camera->m_ProjectionDirty)
            camera->UpdateProjection();
        Matrix4 flareProjection = camera->GetProjection();
        flareProjection.m[2][2] = 1.000004f;
        flareProjection.m[3][2] = -1.000004f;
        if (!stateDirty)
        {
            device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
            device->SetRenderState(D3DRS_ZENABLE, 0);
            device->SetRenderState(D3DRS_FOGENABLE, 0);
            device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
            stateDirty = true;
        }
        RenderSkyFlare(flareProjection);
    }

    if (r_dof.GetBool() && PostProcessAllowed())
    {
        const int32_t dofType = DepthOfFieldType(timeStep, frame.CameraArea);
        if (dofType > 0)
        {
            device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
            device->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
            RenderDepthOfField(dofType);
            stateDirty = false;
        }
    }

    if (m_Params[12].x > 0.001f)
        RenderRadialBlur(&stateDirty);

    if (r_motionblurenabled.GetBool() && r_motionblur.GetFloat() > 0.001f)
    {
        RenderMotionBlurEffect(timeStep);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        device->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    }
    else
    {
        m_MotionBlurFrame = -1;
        m_MotionBlurBlend = 0.0f;
        if (stateDirty)
        {
            device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
            device->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
        }
    }

    // Depth on again; the post-render hook.
    device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    device->SetRenderState(D3DRS_ZENABLE, 1);
    if (m_PostRenderHook != nullptr)
        m_PostRenderHook->Render(timeStep, rs, frameCamera);

    // The frame is done: the world models' animation, then the virtual ragdolls' pose.
    m_LastRenderedStamp = m_RenderStamp;
    AdvanceWorldAnimations(timeStep, m_RenderStamp);
    UpdateVirtualRagdolls(timeStep);

    // The fog end as it was.
    m_FogEnd = fogEndOnEntry;
    manager.m_CameraPosition = nullptr;
    manager.m_LightList = nullptr;
}

void TerrainWorld::UpdateVirtualRagdolls(float timeStep)
{
    for (ListStruct* it = m_ControllerLists.Get(TWCL_VIRTUAL_RAGDOLL).BeginIt; it != nullptr; it = it->NextIt)
    {
        // A ragdoll's link names the part of it that the physics pass drives.
        INodeController* owner = static_cast<NodeControllerLink*>(it)->Owner;
        auto* part = dynamic_cast<RagdollPassPart*>(owner);
        INodeController* c = part != nullptr ? &part->GetRagdoll() : owner;
        if (auto* ragdoll = dynamic_cast<NodeVirtualRagdollController*>(c))
            ragdoll->FrameUpdate(timeStep, false);
    }
}

void TerrainWorld::MarkAnimatedSunCasters(ViewFrame& frame)
{
    const VisibilityData& visible = frame.m_Visible;
    for (int32_t i = 0; i < visible.GetCount(TERRVIS_STATIC_SHADOW_CHANNEL); ++i)
    {
        auto* brush = static_cast<TWorldModel*>(visible.GetItems(TERRVIS_STATIC_SHADOW_CHANNEL)[i]->m_Owner);
        // A caster without animation has nothing to advance: skipped, and the walk goes on to the
        // animated ones after it.
        if (brush == nullptr || brush->m_AnimationController == nullptr)
            continue;
        brush->m_TMState |= TMS_ADVANCE_IN_VIEW;
    }
}

void TerrainWorld::CheckPostSceneTarget()
{
    RenderServer* rs = g_pRenderSg;
    RenderTarget* target = m_PostSceneTarget;
    if (target == nullptr)
        return;
    const uint32_t width = rs->GetWidth(), height = rs->GetHeight();
    if (target->m_rtWidth == width && target->m_rtHeight == height)
        return;
    // Any shape of the wrong size is made again, a square one too: a square target left at its old
    // size after the back buffer changed would have every post effect read and write a picture
    // of the wrong size.
    LogPrintf("Post scene render target size mismatch. Rebuilding..(%dx%d -> %dx%d)", int32_t(width),
              int32_t(height), int32_t(target->m_rtWidth), int32_t(target->m_rtHeight));
    target->Release();
    m_PostSceneTarget = nullptr;
    ++m_PostSceneRebuilds;
    TakePostSceneTarget();
}

bool TerrainWorld::AmbientOcclusionAllowed() const
{
    return g_TWorldGlobals.RenderSwitches[2];
}

bool TerrainWorld::PostProcessAllowed() const
{
    return g_TWorldGlobals.RenderSwitches[0];
}

int32_t TerrainWorld::DepthOfFieldType(float timeStep, const VisibleArea* cameraArea)
{
    // World parameter 6 names a type without a target; else the camera room's type, when it has
    // one, or parameter 8, with their target values (the room's, or parameter 9), which the
    // current ones (parameter 7) move toward by at most 200 units a second.
    if (const int32_t fixedType = int32_t(m_Params[6].x); fixedType != 0)
        return fixedType;
    const bool roomOwn = cameraArea != nullptr && cameraArea->m_DofType >= 0;
    const int32_t type = roomOwn ? cameraArea->m_DofType : int32_t(m_Params[8].x);
    if (type > 0)
    {
        float* current = &m_Params[7].x;
        const float* target = roomOwn ? &cameraArea->m_DofValues.x : &m_Params[9].x;
        const float step = 200.0f * timeStep;
        for (int32_t i = 0; i < 3; ++i)
        {
            const float delta = target[i] - current[i];
            current[i] = std::abs(delta) <= step ? target[i] : current[i] + (delta > 0.0f ? step : -step);
        }
    }
    return type;
}

} // namespace Vesk
