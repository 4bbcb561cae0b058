// The off-screen targets the world renderer draws into: the post-scene copy of the frame, the
// scene depth as a float texture, and the shared shadow map.
#include "Core/Log.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/RenderTarget.h"
#include "RenderSystem/ShaderParameters.h"
#include "TerrainWorld/TWorldCreator.h"
#include "TerrainWorld/TWorldReport.h"
#include "TerrainWorld/TerrainWorld.h"
#include "TerrainWorld/TWorldRenderVars.h"
#include "UI/ConVar.h"

namespace Vesk
{


namespace
{
// Finds or creates each target and keeps the world's reference to it. The post-scene target is
// looked up in the render server, the depth texture belongs to this world and follows the screen
// size, and the shadow map is made once and shared through g_TWorldGlobals. A failed depth or
// shadow target also switches its console variable off, so the feature stops being asked for.
inline constexpr uint32_t kShadowMapWidth = 1536;
inline constexpr uint32_t kShadowMapHeight = 1024;
inline constexpr uint32_t kHardwareShadowUsage = 8;
inline constexpr uint8_t kFilterLinear = 2;
inline constexpr uint8_t kFilterNone = 0;

// r_shadowmapsize belongs to the client's settings; without it shadow maps keep their default on.
int32_t ShadowMapSize()
{
    // Only zero or non-zero matters to InitShadowBuffer: the map's own size is fixed by the
    // constants above.
    const ConVar* v = ConVar::Find("r_shadowmapsize");
    return v != nullptr ? v->GetInt() : 1024;
}

void SwitchShadowMapsOff()
{
    // Without the variable nothing is stored, and ShadowMapSize goes on answering 1024.
    if (ConVar* v = ConVar::Find("r_shadowmapsize"))
        v->SetInt(0);
}

// The "ShadowBuffer" sampler reads the shadow map with linear filters and no mip levels.
void SetShadowBufferFilters(RenderServer& rs)
{
    Shader::Parameters* params = Shader::g_pShaderParameters;
    TWORLD_REPORT_UNLESS(params != nullptr, "g_pShaderParameters != NULL");
    if (params == nullptr)
        return;
    const int32_t index = params->FindSamplerIndex("ShadowBuffer");
    if (index < 0)
        return;
    TWORLD_REPORT_UNLESS(uint32_t(index) < params->GetNumSamplers(), "index < Size()");
    Shader::Sampler& sampler = params->GetSampler(uint32_t(index));
    const int32_t stateId = sampler.StateSet;
    TWORLD_REPORT_UNLESS(stateId >= 0 && stateId < rs.GetNumSamplerStateSets(),
                         "samplerStateId < m_SamplerStates.Size()");
    if (stateId < 0 || stateId >= rs.GetNumSamplerStateSets())
        return;
    // The state set is edited as a copy, because other samplers may use the same set; only this
    // sampler is moved to the changed one.
    SamplerState copy = rs.GetSamplerStateSet(stateId);
    copy.minFilter = kFilterLinear;
    copy.magFilter = kFilterLinear;
    copy.mipFilter = kFilterNone;
    const int32_t id = rs.FindSamplerStateSet(copy, true);
    // A negative id leaves the sampler on its former set.
    if (id >= 0)
        sampler.StateSet = id;
}
} // namespace

// Hands the target out only on the call that first takes it. Null means either that the world
// already holds it or that the lookup failed.
RenderTarget* TerrainWorld::TakePostSceneTarget()
{
    if (m_PostSceneTarget != nullptr)
        return nullptr;
    TWORLD_REPORT_UNLESS(g_pRenderSg != nullptr, "g_pRenderSg");
    RenderTarget* target = g_pRenderSg != nullptr ? g_pRenderSg->FindRenderTarget(TWorldTag("POST")) : nullptr;
    if (target == nullptr)
    {
        LogPrintf("ERROR: Failed to initialize postscene render target");
        return nullptr;
    }
    m_PostSceneTarget = target;
    // This reference is the one m_PostSceneTarget holds; the returned pointer carries none of its
    // own.
    target->AddRef();
    return target;
}

bool TerrainWorld::CheckCreateDepthBuffer()
{
    RenderServer* rs = g_pRenderSg;
    if (rs == nullptr)
        return false;
    const uint32_t width = rs->GetWidth();
    const uint32_t height = rs->GetHeight();
    // A target of the right size answers with the stored outcome of its creation, so a known
    // failure is not tried again on each call. A changed width or height leads to a new attempt.
    if (m_DepthBuffer != nullptr && m_DepthBuffer->m_rtWidth == width && m_DepthBuffer->m_rtHeight == height)
        return !m_DepthBufferFailed;
    if (m_DepthBuffer != nullptr)
        m_DepthBuffer->Release();
    m_DepthBuffer = new RenderTarget();
    // The server draws into targets with its own depth surface: the target asks for none.
    m_DepthBufferFailed =
        !m_DepthBuffer->Create(width, height, D3DFMT_R32F, D3DFMT_UNKNOWN, 0, TWorldTag("DPTH"));
    // The failed target stays in m_DepthBuffer, so a non-null pointer does not prove it usable;
    // m_DepthBufferFailed tells.
    if (m_DepthBufferFailed)
    {
        LogWarning("WARNING: Failed to create depth buffer render target (%d,%d)", int32_t(width), int32_t(height));
        r_depthmap.SetBool(false);
        return false;
    }
    return true;
}

bool TerrainWorld::InitShadowBuffer()
{
    if (ShadowMapSize() == 0)
        return false;
    // Gives back only this world's reference. The global pointer keeps the one from creation, so
    // the shared map outlives the release.
    if (m_ShadowTarget != nullptr)
    {
        m_ShadowTarget->Release();
        m_ShadowTarget = nullptr;
    }
    RenderServer* rs = g_pRenderSg;
    const bool hardware = rs != nullptr && (rs->GetFlags() & RenderServer::RSF_HW_SHADOW_MAPS) != 0;
    if (hardware)
        SetShadowBufferFilters(*rs);
    // Bound by reference, so the assignment below sets the global itself.
    RenderTarget*& shared = g_TWorldGlobals.ShadowMapTarget;
    if (shared == nullptr)
    {
        auto* target = new RenderTarget();
        // With hardware shadow maps the depth surface is what gets sampled and the colour format
        // can be small; otherwise depth is written as a float into the colour texture.
        if (rs == nullptr || !target->Create(kShadowMapWidth, kShadowMapHeight, hardware ? D3DFMT_R5G6B5 : D3DFMT_R32F,
                                             D3DFMT_D24X8, hardware ? kHardwareShadowUsage : 0, 0))
        {
            LogWarning("WARNING: Failed to create shadow map r32f render target");
            target->Release();
            SwitchShadowMapsOff();
            return false;
        }
        // Stored only after creation succeeds, so a failure leaves the global null and a later
        // call can try again.
        shared = target;
    }
    m_ShadowTarget = shared;
    m_ShadowTarget->AddRef();
    return true;
}

} // namespace Vesk
