// The frame's colour post effects: glow (the blurred bright copy of the frame and its composite),
// the colour-table filter with its weight smoothing and table cross-fade, the luminance filter
// and the radial blur, and the highlight pass that redraws the objects that carry a highlight
// colour in it over their own pixels. Each of the others reads a copy of the back buffer in the post-scene target and draws
// the render server's full-screen quad over the frame.
#include <cmath>

#include "Core/Log.h"
#include "RenderSystem/BlurPostProcess.h"
#include "RenderSystem/RenderManager.h"
#include "RenderSystem/ShaderEffect.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/RenderTarget.h"
#include "RenderSystem/RenderableBuffer.h"
#include "RenderSystem/Shaders.h"
#include "RenderSystem/Texture.h"
#include "TerrainWorld/TWorldCreator.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldNodeData.h"
#include "TerrainWorld/TWorldRenderLightPasses.h"
#include "TerrainWorld/TWorldRenderScene.h"
#include "TerrainWorld/TWorldRenderPostShared.h"
#include "TerrainWorld/TWorldRenderVars.h"
#include "TerrainWorld/TWorldReport.h"
#include "TerrainWorld/TerrainWorld.h"
#include "TerrainWorld/ViewFrame.h"
#include "World/VmfNode.h"

namespace Vesk
{

namespace
{
// At this rate a full change from 0 to 1 takes about half a second: with a blendTime of 0.1 one
// call moves the weight by 0.2. StepTableFade and RenderTableFilter share it, so the weight and
// the cross-fade move at the same speed.
constexpr float kTableFadeRate = 2.0f; // weight and cross-fade, per second

// A null texture gives a null device texture, so a caller can pass the result straight to
// SetTexture without a test of its own.
IDirect3DBaseTexture9* DeviceTexture(Texture* texture)
{
    return texture != nullptr ? texture->GetTexture() : nullptr;
}

// Takes the pointer by reference and nulls it, so the holder gives up its one reference exactly
// once and a second call does nothing. The table code depends on this, because a null table there
// means "no table".
void Release(Texture*& texture)
{
    if (texture != nullptr)
        texture->Release();
    texture = nullptr;
}
} // namespace

// ---- Shared by the post effects ----------------------------------------------------------------

namespace post
{

// Minification and magnification share one filter; the mip filter is separate, and D3DTEXF_NONE
// there keeps sampling on the top level. Sampler states outlive the draw, so passes that switch to
// point sampling mostly set LINEAR with POINT mips again afterwards.
void SetFilter(IDirect3DDevice9* device, uint32_t stage, uint32_t filter, uint32_t mip)
{
    device->SetSamplerState(stage, D3DSAMP_MINFILTER, filter);
    device->SetSamplerState(stage, D3DSAMP_MAGFILTER, filter);
    device->SetSamplerState(stage, D3DSAMP_MIPFILTER, mip);
}

// Covers u and v alone. The third coordinate, which the colour tables use, is set separately in
// RenderTableFilter.
void SetAddress(IDirect3DDevice9* device, uint32_t stage, uint32_t mode)
{
    device->SetSamplerState(stage, D3DSAMP_ADDRESSU, mode);
    device->SetSamplerState(stage, D3DSAMP_ADDRESSV, mode);
}

// Fills vertex constant c0 with the size of one texel, so 1280 by 720 gives about 0.00078 and
// 0.00139. Width and height must not be zero. The call replaces whatever c0 held, so it belongs
// after any other use of that register and before the draw.
void SetTexelConstant(RenderServer& rs, float width, float height, float z, float w)
{
    const float c0[4] = {1.0f / width, 1.0f / height, z, w};
    rs.GetDevice()->SetVertexShaderConstantF(0, c0, 1);
}

// Sets the two programs and draws, nothing more: textures, constants, samplers and render states
// must be in place before the call. The programs stay bound afterwards. False means that nothing
// was drawn.
bool DrawQuad(RenderServer& rs, VertexShader* vs, PixelShader* ps)
{
    RenderableBuffer* quad = rs.GetQuadBuffer();
    TWORLD_REPORT_UNLESS(quad != nullptr, "q");
    // Without either program the quad is not drawn (a missing post-process vertex program was
    // reported when the world's globals were made).
    if (quad == nullptr || vs == nullptr || ps == nullptr)
        return false;
    rs.SetVertexShader(vs->GetShader());
    rs.SetPixelShader(ps->GetShader());
    quad->Render();
    return true;
}

// Leaves blending and alpha test alone, unlike ResetPostProcessStates, and puts nothing back:
// whoever draws geometry next has to turn depth and fog on again.
void DepthAndFogOff(IDirect3DDevice9* device)
{
    device->SetRenderState(D3DRS_FOGENABLE, 0);
    device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    device->SetRenderState(D3DRS_ZENABLE, 0);
}

// The filter id is compared before the static_cast, which checks nothing itself. A null filter or
// one of another kind gives null, and RenderGlow then gives up.
BlurPostProcess* Blur(ITexturePostProcess* filter)
{
    if (filter == nullptr || filter->GetFilterId() != BlurPostProcess::kFilterId)
        return nullptr;
    return static_cast<BlurPostProcess*>(filter);
}

} // namespace post

// Sets up a quad that is mixed over the frame by its own alpha: the result is quad * a + frame *
// (1 - a), so an alpha of 0.25 keeps three quarters of the frame. CompositeGlow's plain path ends
// in this same set of states, which is what a true stateDirty stands for.
void ResetPostProcessStates(RenderServer& rs)
{
    IDirect3DDevice9* device = rs.GetDevice();
    device->SetRenderState(D3DRS_FOGENABLE, 0);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    device->SetRenderState(D3DRS_ZENABLE, 0);
}

namespace
{
// Copies the whole source over the whole target, since both rectangles are null; differing sizes
// are scaled. A target without a surface fails.
bool CopySurface(IDirect3DDevice9* device, IDirect3DSurface9* source, RenderTarget* target, bool filtered)
{
    IDirect3DSurface9* dest = target->GetRenderSurface();
    if (dest == nullptr)
        return false;
    // A refused linear copy is not final: it falls through to the unfiltered copy below, and the
    // function fails if that one is refused too.
    if (filtered && SUCCEEDED(device->StretchRect(source, nullptr, dest, nullptr, D3DTEXF_LINEAR)))
        return true;
    return SUCCEEDED(device->StretchRect(source, nullptr, dest, nullptr, D3DTEXF_NONE));
}
} // namespace

// Reads the swap chain's back buffer whatever render target is bound at the time. The effects need
// the copy because their programs cannot sample the surface they are drawing to.
bool TerrainWorld::CopyBackBufferTo(RenderTarget* target, bool filtered)
{
    RenderServer* rs = g_pRenderSg;
    if (target == nullptr || rs == nullptr || rs->GetDevice() == nullptr)
        return false;
    IDirect3DDevice9* device = rs->GetDevice();
    IDirect3DSurface9* back = nullptr;
    if (FAILED(device->GetBackBuffer(0, 0, 0, &back)) || back == nullptr)
        return false;
    const bool ok = CopySurface(device, back, target, filtered);
    // GetBackBuffer added a reference, which has to go whether the copy worked or not: a device
    // cannot be reset while a back buffer reference is still held.
    back->Release();
    return ok;
}

// Drops the three table references and returns the fade to its resting state. The cross-fade flag
// must be cleared together with the tables, or StepTableFade would carry on a fade between two
// nulls. The weight restarts at 1, so a first request for full weight needs no ramp; the next
// table still fades in from none.
void TerrainWorld::ReleasePostEffectTables()
{
    Release(m_TablePostTexture);
    Release(m_TablePostTextureDest);
    Release(m_TableOverride);
    m_TablePostCrossFading = false;
    m_TablePostFade = 0.0f;
    m_TableSmoothedWeight = 1.0f;
}

// ---- Glow ------------------------------------------------------------------------------------

bool TerrainWorld::RenderGlow()
{
    // Copies the frame into the post-scene target, shrinks that into bloom target 0 and blurs it
    // there by way of target 1. The frame itself is not changed: the result waits in target 0
    // until CompositeGlow or RenderTableFilter adds it, so one of them has to run after this and
    // before anything overwrites that target.
    RenderServer* rs = g_pRenderSg;
    RenderTarget* bloom = m_BloomTargets[0];
    // Both bloom targets take part in the blur: without the second there is nothing to blur into.
    if (rs == nullptr || bloom == nullptr || m_BloomTargets[1] == nullptr || m_PostSceneTarget == nullptr)
        return false;
    IDirect3DDevice9* device = rs->GetDevice();
    RenderTarget* previous = rs->GetCurrentRenderTarget();
    IDirect3DSurface9* source = nullptr;
    bool copied = false;
    // The current render target is copied if there is one; null stands for the back buffer, which
    // has its own copy path.
    if (previous != nullptr)
    {
        source = previous->GetRenderSurface();
        if (source == nullptr)
            return false;
        copied = CopySurface(device, source, m_PostSceneTarget, false);
    }
    else
        copied = CopyBackBufferTo(m_PostSceneTarget, false);
    if (!copied)
    {
        // A failed copy clears the setting itself and not just this frame's result, so r_glow
        // stays off until something turns it on again.
        r_glow.SetBool(false);
        return false;
    }
    post::DepthAndFogOff(device);
    BlurPostProcess* blur = post::Blur(m_BlurTexture);
    TWORLD_REPORT_UNLESS(blur != nullptr, "m_BlurTexture");
    if (blur == nullptr)
        return false;

    // The two targets take turns because a target cannot be read while it is drawn to: 0 is
    // sampled for the horizontal pass into 1, then 1 for the vertical pass into 0. With two passes
    // the result lands back in target 0, where the readers expect it. The passes stay between
    // BeginGauss and EndGauss.
    rs->SetRenderTarget(bloom, true);
    blur->BeginGauss();
    blur->Downsample4x(m_PostSceneTarget->GetColorTexture());
    rs->SetRenderTarget(m_BloomTargets[1], true);
    blur->GaussPass(BlurPostProcess::BLUR_HORIZONTAL, bloom->GetColorTexture(), true, nullptr);
    rs->SetRenderTarget(bloom, true);
    blur->GaussPass(BlurPostProcess::BLUR_VERTICAL, m_BloomTargets[1]->GetColorTexture(), true, nullptr);
    blur->EndGauss();
    // The target found on entry is bound again, null included, so that the next draw reaches the
    // frame and not the bloom target.
    rs->SetRenderTarget(previous, false);
    return true;
}

// Puts the blurred image from bloom target 0 over the frame, so RenderGlow must have succeeded
// first. A tint picks the program that mixes the frame and the glow itself; otherwise the glow is
// added by blending. stateDirty is raised by the blended path alone, because that path leaves the
// post-process blend states set.
void TerrainWorld::CompositeGlow(bool* stateDirty)
{
    RenderServer* rs = g_pRenderSg;
    RenderTarget* bloom = m_BloomTargets[0];
    if (rs == nullptr || bloom == nullptr)
        return;
    TWORLD_REPORT_UNLESS(rs->GetQuadBuffer() != nullptr, "q");
    if (rs->GetQuadBuffer() == nullptr)
        return;
    IDirect3DDevice9* device = rs->GetDevice();
    device->SetRenderState(D3DRS_FOGENABLE, 0);
    rs->SetTexture(0, DeviceTexture(bloom->GetColorTexture()));
    post::SetTexelConstant(*rs, float(rs->GetWidth()), float(rs->GetHeight()));
    device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    device->SetRenderState(D3DRS_ZENABLE, 0);

    const TWorldFloat4& tint = m_Params[16];
    // A tint strength of 0.01 or less counts as no tint, and so does a missing tint program: both
    // fall through to the plain glow. RenderTableFilter uses the same threshold.
    if (m_BloomColorPShader != nullptr && tint.w > 0.01f)
    {
        // The tinted glow mixes the frame and its glow in the shader: it reads a copy of the frame.
        if (!CopyBackBufferTo(m_PostSceneTarget, true))
            return;
        rs->SetTexture(1, DeviceTexture(m_PostSceneTarget->GetColorTexture()));
        const float color[4] = {tint.x, tint.y, tint.z, tint.w};
        device->SetPixelShaderConstantF(0, color, 1);
        post::SetFilter(device, 1, D3DTEXF_POINT, D3DTEXF_NONE);
        // Clamped like the plain glow: a glow at one edge of the frame stays off the other.
        post::SetAddress(device, 0, D3DTADDRESS_CLAMP);
        post::DrawQuad(*rs, g_PostVertexShader, m_BloomColorPShader);
        post::SetAddress(device, 0, D3DTADDRESS_WRAP);
        post::SetFilter(device, 1, D3DTEXF_LINEAR, D3DTEXF_POINT);
        return;
    }
    if (m_SimpleTexturePShader == nullptr)
        return;
    // The plain glow is added by its own alpha.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    // Pixels with zero alpha would add nothing, so the alpha test drops them before blending. The
    // rest give frame + glow * alpha: a frame value of 0.5 with a glow of 0.4 at alpha 0.5 becomes
    // 0.7.
    device->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    device->SetRenderState(D3DRS_ALPHAREF, 0);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    post::SetAddress(device, 0, D3DTADDRESS_CLAMP);
    post::DrawQuad(*rs, g_PostVertexShader, m_SimpleTexturePShader);
    // Together with the states set above, these two lines give exactly what ResetPostProcessStates
    // sets, so RenderLuminanceFilter can skip its reset when it sees the flag.
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    post::SetAddress(device, 0, D3DTADDRESS_WRAP);
    if (stateDirty != nullptr)
        *stateDirty = true;
}

// ---- Colour table ------------------------------------------------------------------------------

void TerrainWorld::StepTableFade(Texture* table, float blendTime)
{
    // During a fade m_TablePostTexture is the table being left, m_TablePostTextureDest the one
    // being reached, and m_TablePostFade the old table's share, running from 1 to 0. Either may be
    // null for "no table", so the flag, not the pointers, tells whether a fade is running. A third
    // table asked for meanwhile has to wait: the running fade ends first and a later call starts
    // the next.
    if (m_TablePostCrossFading)
    {
        m_TablePostFade -= kTableFadeRate * blendTime;
        if (table == m_TablePostTexture && table != m_TablePostTextureDest)
        {
            // Back to the table faded from: the fade runs the other way from where it got to.
            Texture* current = m_TablePostTexture;
            m_TablePostTexture = m_TablePostTextureDest;
            m_TablePostTextureDest = current;
            // The shares are kept across the swap, so the picture does not jump: with 0.7 of the
            // old table left, the new "from" table starts at its present 0.3. The step above may
            // already have taken the fade below zero, say to -0.1, and the minimum holds the
            // resulting 1.1 at 1.
            m_TablePostFade = std::fmin(1.0f - m_TablePostFade, 1.0f);
        }
        if (m_TablePostFade < 0.0f)
        {
            m_TablePostFade = 0.0f;
            Release(m_TablePostTexture);
            // The destination's reference moves over with the pointer, so the destination is
            // nulled and not released; releasing it would drop the table now in use.
            m_TablePostTexture = m_TablePostTextureDest;
            m_TablePostTextureDest = nullptr;
            m_TablePostCrossFading = false;
        }
        return;
    }
    if (table == m_TablePostTexture)
    {
        TWORLD_REPORT_UNLESS(m_TablePostTextureDest == nullptr, "m_TablePostTextureDest==NULL");
        m_TablePostFade = 0.0f;
        return;
    }
    m_TablePostFade = 1.0f;
    m_TablePostCrossFading = true;
    // The new reference is taken before the old destination is released, so the table survives
    // even if both are the same object.
    if (table != nullptr)
        table->AddRef();
    Release(m_TablePostTextureDest);
    // In the start-of-level case below, the nested call finds the fade running and takes 2 * 999
    // from 1, which is far below zero, so the fade completes there and the nesting ends.
    m_TablePostTextureDest = table;
    // At the start of a level the table is taken at once.
    if (blendTime >= 1000.0f && m_RenderStamp < 2)
        StepTableFade(table, 999.0f);
}

// Redraws the frame through a colour table, adding the glow in the same draw when glowReady is
// set. Stage 0 holds the frame copy, 1 the table, 2 a second table to mix in and 3 the glow. False
// means the quad was not drawn, and then the glow was not added here either.
bool TerrainWorld::RenderTableFilter(Texture* table, float weight, bool* stateDirty, float blendTime, bool glowReady)
{
    RenderServer* rs = g_pRenderSg;
    const TWorldGlobals& g = g_TWorldGlobals;
    if (rs == nullptr || !r_tablefilter.GetBool() || g.TableFilterShaders[0] == nullptr ||
        g.TableFilterLerpShaders[0] == nullptr || m_PostSceneTarget == nullptr)
        return false;

    // The weight moves toward the one asked for at the fade rate.
    const float step = kTableFadeRate * blendTime;
    // Within one step of the goal the weight snaps to it, which prevents it from swinging around
    // the goal. From 1 to 0 with a blendTime of 0.1 it passes 0.8, 0.6, 0.4 and 0.2.
    if (std::fabs(weight - m_TableSmoothedWeight) <= step)
        m_TableSmoothedWeight = weight;
    else
        m_TableSmoothedWeight += weight > m_TableSmoothedWeight ? step : -step;
    float f = m_TableSmoothedWeight;
    const bool overrideHeld = m_TableOverride != nullptr;
    // This return comes before StepTableFade, so a cross-fade stands still while the weight is
    // practically zero. A held override keeps both going, since it brings its own weight.
    if (f < 0.001f && !overrideHeld)
        return false;

    StepTableFade(table, blendTime);
    Texture* used = m_TablePostTexture;
    bool lerp = false;
    // With a table on one side only, the fade is folded into the weight and the single-table
    // program is enough: at weight 0.8 and fade 0.25, fading out gives 0.2 and fading in gives
    // 0.6. Two tables need the lerp program.
    if (m_TablePostCrossFading)
    {
        if (m_TablePostTextureDest == nullptr)
            f *= m_TablePostFade; // fading out to no table
        else if (m_TablePostTexture == nullptr)
        {
            used = m_TablePostTextureDest; // fading in from no table
            f *= 1.0f - m_TablePostFade;
        }
        else
            lerp = true;
    }
    // The override replaces both the table and the weight, and its weight is taken as it stands,
    // without smoothing.
    const bool overrideUsed = overrideHeld && m_Params[5].x > 0.001f;
    if (overrideUsed)
    {
        used = m_TableOverride;
        f = m_Params[5].x;
    }
    if (used == nullptr)
        return false;

    // The copy waits until a table is certain, so the returns above cost no full-screen copy.
    if (!CopyBackBufferTo(m_PostSceneTarget, true))
        return false;
    IDirect3DDevice9* device = rs->GetDevice();
    device->SetRenderState(D3DRS_FOGENABLE, 0);
    rs->SetTexture(0, DeviceTexture(m_PostSceneTarget->GetColorTexture()));
    rs->SetTexture(1, DeviceTexture(used));
    if (glowReady && m_BloomTargets[0] != nullptr)
        rs->SetTexture(3, DeviceTexture(m_BloomTargets[0]->GetColorTexture()));
    post::SetTexelConstant(*rs, float(rs->GetWidth()), float(rs->GetHeight()));

    const bool full = f >= 0.99f;
    const bool tint = m_Params[16].w > 0.01f;
    // The index has three parts: 0 for full weight or 1 for partial, plus 2 with the glow, or plus
    // 4 with a tinted glow. Partial weight with a tinted glow gives 5. A tint without the glow
    // does not change the index.
    int32_t variant = full ? 0 : 1;
    if (glowReady)
        variant += tint ? 4 : 2;
    if (tint)
    {
        const float color[4] = {m_Params[16].x, m_Params[16].y, m_Params[16].z, m_Params[16].w};
        device->SetPixelShaderConstantF(1, color, 1);
    }

    PixelShader* shader = nullptr;
    Texture* second = nullptr;
    // The last component is the filter's weight over the frame; the first matters to the lerp
    // programs, as the share of the table on stage 2.
    float c0[4] = {1.0f, 1.0f, 1.0f, f};
    if (lerp && !overrideUsed)
    {
        shader = g.TableFilterLerpShaders[variant];
        second = m_TablePostTextureDest;
        // The destination is on stage 2, so its share is what the old table has lost: a fade of
        // 0.25 gives 0.75.
        c0[0] = 1.0f - m_TablePostFade;
    }
    else if (overrideUsed && m_TablePostTexture != nullptr && !full)
    {
        // The override over the world's own table by its weight.
        shader = g.TableFilterLerpShaders[variant - 1];
        // Here the weight mixes two tables instead of table and frame. At an override weight of
        // 0.3 the world's table gets 0.7 on stage 2 and the overall weight becomes 1. That calls
        // for the full-weight program, one below the odd index that a partial weight chose, so the
        // index cannot drop below 0.
        second = m_TablePostTexture;
        c0[0] = 1.0f - f;
        c0[3] = 1.0f;
    }
    else
        shader = g.TableFilterShaders[variant];
    // The check on entry covers the first program of each set, so the chosen variant has to be
    // tested here.
    if (shader == nullptr)
        return false;
    device->SetPixelShaderConstantF(0, c0, 1);
    if (second != nullptr)
    {
        rs->SetTexture(2, DeviceTexture(second));
        post::SetFilter(device, 2, D3DTEXF_LINEAR, D3DTEXF_POINT);
        device->SetSamplerState(2, D3DSAMP_ADDRESSW, D3DTADDRESS_WRAP);
    }

    TWORLD_REPORT_UNLESS(rs->GetQuadBuffer() != nullptr, "q");
    if (rs->GetQuadBuffer() == nullptr)
        return false;
    // A true flag means that an earlier pass already turned depth off. This pass reads the flag
    // but does not change it.
    if (stateDirty == nullptr || !*stateDirty)
    {
        device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
        device->SetRenderState(D3DRS_ZENABLE, 0);
    }
    // The tables wrap in w (their programs look them up between their end texels' centres); the
    // glow is added clamped, as its own composite takes it.
    device->SetSamplerState(1, D3DSAMP_ADDRESSW, D3DTADDRESS_WRAP);
    if (glowReady)
        post::SetAddress(device, 3, D3DTADDRESS_CLAMP);
    // The frame copy is read texel by texel, so neighbouring pixels are not averaged; the tables
    // are read linearly, so a colour between two entries gets a mix of them.
    post::SetFilter(device, 0, D3DTEXF_POINT, D3DTEXF_NONE);
    post::SetFilter(device, 1, D3DTEXF_LINEAR, D3DTEXF_POINT);
    if (glowReady)
        post::SetFilter(device, 3, D3DTEXF_LINEAR, D3DTEXF_POINT);
    post::DrawQuad(*rs, g_PostVertexShader, shader);
    if (glowReady)
        post::SetAddress(device, 3, D3DTADDRESS_WRAP);
    post::SetFilter(device, 0, D3DTEXF_LINEAR, D3DTEXF_POINT);
    return true;
}

// ---- Luminance -------------------------------------------------------------------------------

void TerrainWorld::RenderLuminanceFilter(bool* stateDirty)
{
    // Draws a weighted grey version of the frame copy over the frame. The three channel weights
    // travel in one constant with the strength from m_Params[14].x as the fourth component.
    RenderServer* rs = g_pRenderSg;
    if (rs == nullptr || m_PostSceneTarget == nullptr || m_LuminancePShader == nullptr)
        return;
    if (!CopyBackBufferTo(m_PostSceneTarget, true))
        return;
    IDirect3DDevice9* device = rs->GetDevice();
    rs->SetTexture(0, DeviceTexture(m_PostSceneTarget->GetColorTexture()));
    post::SetTexelConstant(*rs, float(rs->GetWidth()), float(rs->GetHeight()));
    const float weights[4] = {m_LuminanceWeights.x, m_LuminanceWeights.y, m_LuminanceWeights.z, m_Params[14].x};
    device->SetPixelShaderConstantF(0, weights, 1);
    // The grey image is blended over the frame by the strength.
    if (stateDirty != nullptr && !*stateDirty)
    {
        // Skipped when an earlier pass left these states in place. With a null flag nothing is set
        // either, so such a caller must have the blend states ready.
        ResetPostProcessStates(*rs);
        *stateDirty = true;
    }
    post::SetFilter(device, 0, D3DTEXF_POINT, D3DTEXF_NONE);
    post::DrawQuad(*rs, g_PostVertexShader, m_LuminancePShader);
    post::SetFilter(device, 0, D3DTEXF_LINEAR, D3DTEXF_POINT);
}

// ---- Radial blur -----------------------------------------------------------------------------

void TerrainWorld::RenderRadialBlur(bool* stateDirty)
{
    // Mixes the frame with copies of itself turned about the centre. The angle is in degrees, and
    // below 0.01 the pass does nothing.
    RenderServer* rs = g_pRenderSg;
    const TWorldGlobals& g = g_TWorldGlobals;
    const float angle = m_Params[13].x;
    if (rs == nullptr || g.RadialBlurPShader == nullptr || g.RadialBlurVShader == nullptr || angle < 0.01f)
        return;
    RenderTarget* bloom = m_BloomTargets[0];
    // Bloom target 0 is borrowed for a second copy of the frame, which destroys the glow in it.
    // The glow therefore has to be composited before this pass.
    if (m_PostSceneTarget == nullptr || bloom == nullptr || !CopyBackBufferTo(m_PostSceneTarget, true) ||
        !CopyBackBufferTo(bloom, true))
        return;
    IDirect3DDevice9* device = rs->GetDevice();
    // Four rotations of the frame about its centre: -2a, -a, a and 2a.
    const float steps[4] = {-2.0f, -1.0f, 1.0f, 2.0f};
    float rotations[4][4];
    // Each rotation fills one constant as a 2x2 matrix (cos, -sin, sin, cos), in vertex constants
    // c1 to c4 behind the texel size in c0. An angle of 2 gives turns of -4, -2, 2 and 4 degrees;
    // the third holds about 0.9994 and 0.0349.
    for (int32_t i = 0; i < 4; ++i)
    {
        const float radians = steps[i] * angle * 0.01745329f;
        const float c = std::cos(radians), s = std::sin(radians);
        rotations[i][0] = c;
        rotations[i][1] = -s;
        rotations[i][2] = s;
        rotations[i][3] = c;
    }
    device->SetVertexShaderConstantF(1, &rotations[0][0], 4);
    const float width = float(rs->GetWidth()), height = float(rs->GetHeight());
    post::SetTexelConstant(*rs, width, height, width, height);
    const float strength[4] = {0.2f * m_Params[12].x, 0.0f, 0.0f, 0.0f};
    device->SetPixelShaderConstantF(0, strength, 1);
    rs->SetTexture(0, DeviceTexture(m_PostSceneTarget->GetColorTexture()));
    post::SetFilter(device, 0, D3DTEXF_POINT, D3DTEXF_NONE);
    rs->SetTexture(1, DeviceTexture(bloom->GetColorTexture()));
    post::SetFilter(device, 1, D3DTEXF_LINEAR, D3DTEXF_POINT);
    if (stateDirty == nullptr || !*stateDirty)
    {
        device->SetRenderState(D3DRS_FOGENABLE, 0);
        device->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
        device->SetRenderState(D3DRS_ZENABLE, 0);
        device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    }
    // The program's output replaces the frame, so blending goes off. The flag is lowered below for
    // that reason: a following RenderLuminanceFilter must set its blend states again.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    if (stateDirty != nullptr)
        *stateDirty = false;
    // Near the corners the turned copies reach past the frame's edges: clamped, they take the
    // edge there, where wrapped they would bring in the far side of the frame.
    post::SetAddress(device, 1, D3DTADDRESS_CLAMP);
    post::DrawQuad(*rs, g.RadialBlurVShader, g.RadialBlurPShader);
    post::SetAddress(device, 1, D3DTADDRESS_WRAP);
}

// ---- Highlights ------------------------------------------------------------------------------

bool TerrainWorld::RenderHighlights(float timeStep, bool blend)
{
    (void)timeStep;
    // Queues the highlighted objects that this frame drew and renders them again over their own
    // pixels. It needs the frame's depth still in place for the equal test. It also empties the
    // shared render manager, so it must come after the passes that still need their queued groups.
    // The result tells whether anything was rendered.
    RenderServer* rs = g_pRenderSg;
    if (m_RenderManager == nullptr || rs == nullptr)
        return false;
    IDirect3DDevice9* device = rs->GetDevice();
    RenderManager& manager = *m_RenderManager;
    manager.Clear();
    // Stays in force for the manager until the matching reset to -1 near the end, so no return may
    // be added between the two.
    manager.SetSpecialRenderStateId(Shader::Effect::SPECIAL_SELECTED);
    manager.m_LightList = nullptr;
    manager.SetCamera(&m_FrameView, &m_FrameProjection, &m_FrameViewProjection);
    manager.m_CameraPosition = &m_FrameEye;

    // Each highlighted object takes one vector of the frame's constants: its colour, and four
    // times its alpha (the effect's programs scale it down again).
    const auto take = [this](uint32_t colour) -> const ShaderVector* {
        // The array is shared by the whole frame, so room is checked before the pointer moves.
        // When it is full the loops below stop, and the remaining objects go without a highlight.
        if (m_ShaderConstants == nullptr || m_ShaderConstantsPtr >= m_ShaderConstants + MAX_SHADER_CONSTANTS)
            return nullptr;
        // The colour is packed as alpha, red, green, blue from the top byte down: 0x80FF0000
        // becomes 1, 0, 0 and an alpha of 4 * 128 / 255, about 2.01.
        auto* v = reinterpret_cast<ShaderVector*>(m_ShaderConstantsPtr++);
        *v = ShaderVector{{float((colour >> 16) & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
                           float(colour & 0xFF) / 255.0f, 4.0f * float(colour >> 24) / 255.0f}};
        return v;
    };
    const auto block = [](const ShaderVector* v) {
        TWorldLightBlock b;
        b.ObjectVectors = v;
        b.NumObjectVectors = 1;
        return ToRenderParams(b);
    };
    ViewFrame& frame = m_ViewFrames[m_RenderViewFrame];
    VisibilityData& visible = frame.m_Visible;
    int32_t queued = 0;
    for (int32_t i = 0; i < visible.GetCount(TERRVIS_NODE_CHANNEL); ++i)
    {
        auto* node = static_cast<INode*>(visible.GetItems(TERRVIS_NODE_CHANNEL)[i]->m_Owner);
        // A colour of 0 means no highlight. The class test has to come before the cast to VmfNode
        // below, which is unchecked.
        if (node == nullptr || node->m_HighlightColor == 0 || !node->IsClassID(NODE_CLASSID_VMF))
            continue;
        auto* vmf = static_cast<VmfNode*>(node);
        // A visible node may still not have been drawn this frame; without its depth in the buffer
        // the equal test would have nothing of it to match.
        if (vmf->GetModel().m_DrawnFrame != int32_t(m_RenderStamp))
            continue;
        const ShaderVector* v = take(node->m_HighlightColor);
        if (v == nullptr)
            break;
        // The pass's equal depth test meets only the geometry the frame drew: each object is
        // queued at the level of detail it was drawn at, its children at their parent's.
        const NodeData* data = GetNodeData(node);
        const int32_t lod = data != nullptr ? data->Render.Lod : 0;
        // The node and its shown children share one constant vector and one level of detail, so a
        // whole assembly uses a single slot of the array.
        lightpass::ForShownModels(*vmf, [&](VmfNode& m) {
            if (m.GetModel().GetModel() != nullptr)
                manager.AddModelContext(&m.GetModel(), block(v), nullptr, lod);
            ++queued;
        });
    }
    for (int32_t i = 0; i < visible.GetCount(TERRVIS_STATIC_CHANNEL); ++i)
    {
        // Brushes follow the same rules as nodes: a colour, a stamp from this frame, a loaded
        // model and the level they were drawn at. They also pass their inverse transform.
        auto* brush = static_cast<TWorldModel*>(visible.GetItems(TERRVIS_STATIC_CHANNEL)[i]->m_Owner);
        if (brush == nullptr || brush->m_HighlightColor == 0 || brush->m_RenderStamp != m_RenderStamp ||
            brush->GetModel().GetModel() == nullptr)
            continue;
        const ShaderVector* v = take(brush->m_HighlightColor);
        if (v == nullptr)
            break;
        manager.AddModelContext(&brush->GetModel(), block(v), brush->m_InversedTransform, brush->m_Render.Lod);
        ++queued;
    }
    m_HighlightsQueued = queued;

    bool drawn = false;
    device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    device->SetRenderState(D3DRS_ZENABLE, 1);
    constexpr uint32_t kHighlightPipes = PIPELINE_OPAQUE | PIPELINE_BLENDED;
    if (manager.HasGroups(kHighlightPipes))
    {
        device->SetRenderState(D3DRS_FOGENABLE, 0);
        // Equal lets through just the pixels where the object itself is in front, so parts hidden
        // behind other geometry stay unmarked.
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_EQUAL);
        if (blend)
        {
            device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
            device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
            device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        }
        manager.SortPipelines(kHighlightPipes, 10);
        manager.Render(kHighlightPipes);
        // Back to the comparison that RenderOpaquePass also restores; left at equal, later
        // geometry would fail wherever its depth was not already in the buffer.
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        drawn = true;
    }
    manager.SetSpecialRenderStateId(-1);
    device->SetRenderState(D3DRS_ZENABLE, 1);
    return drawn;
}

} // namespace Vesk
