// The post effects that need more than the frame's colour: ambient occlusion from the scene depth,
// depth of field (a blurred copy of the frame blended over it by depth) and motion blur (a history
// image of earlier frames, captured about 30 times a second, blended over the frame).
#include <algorithm>

#include "Core/Log.h"
#include "RenderSystem/BlurPostProcess.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/RenderTarget.h"
#include "RenderSystem/Shaders.h"
#include "RenderSystem/Texture.h"
#include "TerrainWorld/TWorldCreator.h"
#include "TerrainWorld/TWorldRenderPostShared.h"
#include "TerrainWorld/TWorldRenderVars.h"
#include "TerrainWorld/TWorldReport.h"
#include "TerrainWorld/TerrainWorld.h"
#include "Visibility/Camera.h"

namespace Vesk
{

namespace
{
constexpr float kHistoryStep = 0.03333f; // the motion-blur history's capture interval

IDirect3DBaseTexture9* DeviceTexture(Texture* texture)
{
    return texture != nullptr ? texture->GetTexture() : nullptr;
}

// The scene depth's texture: the target's second (depth) texture when it has one.
Texture* DepthTexture(RenderTarget* depth)
{
    if (depth->GetDepthTexture() != nullptr)
        return depth->GetDepthTexture();
    return depth->GetColorTexture();
}
} // namespace

// ---- Ambient occlusion -----------------------------------------------------------------------

int32_t TerrainWorld::RenderAmbientOcclusion()
{
    RenderServer* rs = g_pRenderSg;
    if (rs == nullptr || m_DepthBuffer == nullptr || m_PostSceneTarget == nullptr || !r_depthmap.GetBool())
        return 0;
    const TWorldGlobals& g = g_TWorldGlobals;
    if (g_SSAOShader == nullptr || g.SSAOBlurShader == nullptr || g.SSAOVShader == nullptr ||
        g.SSAOFilterTexture == nullptr)
    {
        r_ssao.SetBool(false);
        return 0;
    }
    IDirect3DDevice9* device = rs->GetDevice();
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    post::DepthAndFogOff(device);
    rs->SetRenderTarget(m_PostSceneTarget, true);

    // The occlusion into the post-scene target.
    rs->SetTexture(0, DeviceTexture(DepthTexture(m_DepthBuffer)));
    post::SetFilter(device, 0, D3DTEXF_POINT, D3DTEXF_NONE);
    post::SetAddress(device, 0, D3DTADDRESS_CLAMP);
    rs->SetTexture(1, DeviceTexture(g.SSAOFilterTexture));
    post::SetFilter(device, 1, D3DTEXF_LINEAR, D3DTEXF_POINT);
    post::SetAddress(device, 1, D3DTADDRESS_WRAP);
    const float width = float(rs->GetWidth()), height = float(rs->GetHeight());
    const float vc0[4] = {-1.0f / width, 1.0f / height, width / 4.0f, height / 4.0f};
    device->SetVertexShaderConstantF(0, vc0, 1);
    const Camera* camera = m_CurrentCamera;
    const float nearPlane = camera != nullptr ? camera->m_Near : 1.0f;
    const float farPlane = camera != nullptr ? camera->m_Far : 4000.0f;
    const float pc[3][4] = {{farPlane, farPlane * nearPlane, farPlane - nearPlane, 0.002f},
                            {m_SSAOParams.x, m_SSAOParams.y, m_SSAOParams.z, m_SSAOParams.w},
                            {0.5f / width, 0.5f / height, 0.0f, 0.0f}};
    device->SetPixelShaderConstantF(0, &pc[0][0], 3);
    post::DrawQuad(*rs, g.SSAOVShader, g_SSAOShader);

    // Blurred over four diagonal taps and multiplied into the frame.
    rs->SetRenderTarget(nullptr, false);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR);
    rs->SetTexture(2, DeviceTexture(m_PostSceneTarget->GetColorTexture()));
    post::SetFilter(device, 2, D3DTEXF_LINEAR, D3DTEXF_POINT);
    post::SetAddress(device, 2, D3DTADDRESS_CLAMP);
    const float taps[2][4] = {{1.0f / width, -1.0f / height, -1.0f / width, -1.0f / height},
                              {1.0f / width, 1.0f / height, -1.0f / width, 1.0f / height}};
    device->SetPixelShaderConstantF(0, &taps[0][0], 2);
    const bool drawn = post::DrawQuad(*rs, g.SSAOVShader, g.SSAOBlurShader);

    post::SetFilter(device, 0, D3DTEXF_LINEAR, D3DTEXF_POINT);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    return drawn ? 1 : 0;
}

// ---- Depth of field --------------------------------------------------------------------------

void TerrainWorld::RenderDepthOfField(int32_t dofType)
{
    RenderServer* rs = g_pRenderSg;
    if (rs == nullptr || m_DepthBuffer == nullptr || !r_depthmap.GetBool() || rs->GetCurrentRenderTarget() != nullptr)
        return;
    const TWorldGlobals& g = g_TWorldGlobals;
    for (PixelShader* shader : g.DepthOfFieldShaders)
        if (shader == nullptr)
        {
            r_dof.SetBool(false);
            return;
        }
    TWORLD_REPORT_UNLESS(dofType > 0 && dofType < 4, "dofType>0&&dofType<4");
    if (dofType <= 0 || dofType >= 4)
        return;
    if (m_PostSceneTarget == nullptr)
        TakePostSceneTarget();
    RenderTarget* sharp = m_PostSceneTarget;
    RenderTarget* blurred = m_BloomTargets[0];
    // The blur runs through the intermediate target into the first bloom target: without them
    // there is nothing to blend.
    if (sharp == nullptr || blurred == nullptr || m_SimpleTarget == nullptr)
        return;
    if (!CopyBackBufferTo(sharp, true))
        return;
    IDirect3DDevice9* device = rs->GetDevice();
    post::DepthAndFogOff(device);

    BlurPostProcess* blur = post::Blur(m_BlurTexture);
    TWORLD_REPORT_UNLESS(blur != nullptr, "m_BlurTexture");
    if (blur == nullptr)
        return;
    blur->BeginOffsets();
    blur->SetOffsetParams(r_dofblur.GetFloat(), false);
    rs->SetRenderTarget(m_SimpleTarget, true);
    blur->DrawOffsets(sharp->GetColorTexture(), float(sharp->m_rtWidth), float(sharp->m_rtHeight));
    rs->SetRenderTarget(blurred, true);
    blur->DrawOffsets(m_SimpleTarget->GetColorTexture(), float(m_SimpleTarget->m_rtWidth),
                      float(m_SimpleTarget->m_rtHeight));
    blur->EndOffsets();
    rs->SetRenderTarget(nullptr, false);

    rs->SetTexture(0, DeviceTexture(blurred->GetColorTexture()));
    rs->SetTexture(1, DeviceTexture(DepthTexture(m_DepthBuffer)));
    post::SetFilter(device, 1, D3DTEXF_POINT, D3DTEXF_NONE);
    post::SetTexelConstant(*rs, float(sharp->m_rtWidth), float(sharp->m_rtHeight));

    const Camera* camera = m_CurrentCamera;
    const float nearPlane = camera != nullptr ? camera->m_Near : 1.0f;
    const float farPlane = camera != nullptr ? camera->m_Far : 4000.0f;
    const float range = farPlane - nearPlane;
    const TWorldFloat4& v = m_Params[7];
    const float pc[2][4] = {{range, farPlane, r_dofsky.GetFloat(), v.w},
                            {(v.y - nearPlane) / range, v.w / ((v.z - v.y - nearPlane) / range),
                             (v.x - nearPlane) / range, v.w / ((v.x - nearPlane) / range)}};
    device->SetPixelShaderConstantF(0, &pc[0][0], 2);

    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // The blurred frame is filtered up from its small target: clamped, its edges stay its own
    // (wrapped, the top of the frame would blur into the bottom).
    post::SetAddress(device, 0, D3DTADDRESS_CLAMP);
    post::DrawQuad(*rs, g_PostVertexShader, g.DepthOfFieldShaders[dofType - 1]);
    post::SetAddress(device, 0, D3DTADDRESS_WRAP);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    post::SetFilter(device, 1, D3DTEXF_LINEAR, D3DTEXF_POINT);
}

// ---- Motion blur -----------------------------------------------------------------------------

float TerrainWorld::MotionBlurAlpha(float timeStep)
{
    // The history is blended once per frame: at shorter steps it is blended more often, so each
    // blend weighs less (a step of 1/60 s blends with half the amount), and the trail's length
    // does not change with the frame rate. Longer steps keep the full amount.
    const float scale = timeStep > 1e-6f ? std::min(1.0f, timeStep / kHistoryStep) : 1.0f;
    return r_motionblur.GetFloat() * scale;
}

void TerrainWorld::RenderMotionBlurEffect(float timeStep)
{
    RenderServer* rs = g_pRenderSg;
    if (rs == nullptr || m_MotionBlurPixelShader == nullptr || !PostProcessAllowed())
        return;
    const uint32_t width = rs->GetWidth(), height = rs->GetHeight();
    if (m_MotionBlurTarget != nullptr && (m_MotionBlurTarget->m_rtWidth != width || m_MotionBlurTarget->m_rtHeight != height))
    {
        // Another back-buffer size: a new history.
        m_MotionBlurTarget->Release();
        m_MotionBlurTarget = nullptr;
    }
    if (m_MotionBlurTarget == nullptr)
    {
        auto* target = new RenderTarget();
        if (!target->Create(width, height, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN, 0, TWorldTag("MBLR")))
        {
            LogWarning("WARNING: Failed to initialize render target for motion blur effect..");
            target->Release();
            // Motion blur stays off for the rest of the world's life.
            m_MotionBlurPixelShader->Release();
            m_MotionBlurPixelShader = nullptr;
            return;
        }
        m_MotionBlurTarget = target;
        m_MotionBlurFrame = -1;
    }

    IDirect3DDevice9* device = rs->GetDevice();
    if (m_MotionBlurFrame >= 0)
    {
        rs->SetTexture(0, DeviceTexture(m_MotionBlurTarget->GetColorTexture()));
        post::SetFilter(device, 0, D3DTEXF_POINT, D3DTEXF_NONE);
        device->SetRenderState(D3DRS_ZENABLE, 0);
        device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
        post::SetTexelConstant(*rs, float(width), float(height));
        const float alpha = MotionBlurAlpha(timeStep);
        const float c0[4] = {0.0f, 0.0f, 0.0f, alpha};
        device->SetPixelShaderConstantF(0, c0, 1);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        device->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
        if (alpha > 0.0f)
            post::DrawQuad(*rs, g_PostVertexShader, m_MotionBlurPixelShader);
        post::SetFilter(device, 0, D3DTEXF_LINEAR, D3DTEXF_POINT);
    }

    // The history takes this frame, its blur included, about 30 times a second.
    m_MotionBlurBlend += timeStep;
    if (m_MotionBlurFrame < 0 || m_MotionBlurBlend > kHistoryStep)
    {
        if (!CopyBackBufferTo(m_MotionBlurTarget, true))
            m_MotionBlurFrame = -1;
        else
        {
            m_MotionBlurFrame = int32_t(m_RenderFrameCount);
            m_MotionBlurBlend -= kHistoryStep;
        }
    }
}

} // namespace Vesk
