// The blur post-process: separable Gaussian passes, 4x downsampling and the four-tap offset blur,
// each drawn with the render server's full-screen quad.
#include "RenderSystem/BlurPostProcess.h"

#include "Core/AssertText.h"
#include "Core/Log.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/RenderableBuffer.h"
#include "RenderSystem/Shaders.h"
#include "RenderSystem/Texture.h"

#include <cmath>

namespace Vesk
{

namespace
{

constexpr const char* kGaussPixel = "ps:BlurGauss.psh";
constexpr const char* kGaussVertex = "vs:BlurGauss.vsh";
constexpr float kPi = 3.14159265358979f;

// Normal density at distance x from the centre. The constant factor drops out when ComputeWeights
// normalises, so only the exponential shapes the weights. Sigma divides and must not be zero.
float Gaussian(float x, float sigma)
{
    return std::exp(-(x * x) / (2.0f * sigma * sigma)) / (std::sqrt(2.0f * kPi) * sigma);
}

// Takes the pointer by reference so that it can be nulled, which makes a second call harmless.
// Null is accepted because a program may have failed to load.
template <class T> void ReleaseShader(T*& shader)
{
    if (shader != nullptr)
        shader->Release();
    shader = nullptr;
}

} // namespace

// Gives back the references obtained in Initialize. Members that a failed or partial Initialize
// left null are skipped.
BlurPostProcess::~BlurPostProcess()
{
    ReleaseShader(m_PixelShader_1_1);
    ReleaseShader(m_VertexShader_1_1);
    for (uint32_t i = 0; i < 2; ++i)
    {
        ReleaseShader(m_GaussPixel[i]);
        ReleaseShader(m_GaussVertex[i]);
    }
    ReleaseShader(m_DownsamplePixel);
    ReleaseShader(m_DownsampleVertex);
}

// Meant to run once: the asserts expect the offset programs to be unset. Only those two programs
// decide the result. A missing Gaussian program is logged and GaussPass then draws nothing, and a
// missing downsampling program makes Downsample4x return early.
bool BlurPostProcess::Initialize()
{
    VESK_ASSERT(m_PixelShader_1_1 == NULL);
    VESK_ASSERT(m_VertexShader_1_1 == NULL);
    RenderServer* rs = g_pRenderSg;
    VESK_ASSERT(rs);
    if (rs == nullptr)
        return false;
    m_PixelShader_1_1 = rs->GetPixelShader("ps:PostProcessBlur.psh");
    m_VertexShader_1_1 = rs->GetVertexShader("vs:PostProcessOffsets.vsh");
    if (m_PixelShader_1_1 == nullptr || m_VertexShader_1_1 == nullptr)
        return false;
    // Set before the loop and ComputeWeights, because both the vertex shader key and the layout of
    // the weights depend on it.
    m_NumTaps = 9;
    for (uint32_t type = BLUR_HORIZONTAL; type <= BLUR_VERTICAL; ++type)
    {
        // Each direction has its own variant of the same source file, chosen by the key.
        const PixelShaderKey pixelKey = type == BLUR_VERTICAL ? 0x5020 : 0x1020;
        m_GaussPixel[type] = rs->GetPixelShader(kGaussPixel, &pixelKey);
        VertexShaderKey vertexKey; // flags, two zero counts, then the word 1
        // For this shader one flag bit stands for nine taps and the other for the vertical
        // direction, whatever the shared flag names say.
        vertexKey.flags = (m_NumTaps == 9 ? uint32_t(VSK_VERTEX_COLORS_ENABLED) : 0u) |
                          (type == BLUR_VERTICAL ? uint32_t(VSK_DEFORM_ENABLED) : 0u);
        m_GaussVertex[type] = rs->GetVertexShader(kGaussVertex, &vertexKey);
        if (m_GaussPixel[type] == nullptr)
            LogPrintf("WARNING: Failed to compile gauss pixel shader <%s,%d>..", kGaussPixel, int32_t(type));
        if (m_GaussVertex[type] == nullptr)
            LogPrintf("WARNING: Failed to compile gauss vertex shader <%s,%d>..", kGaussVertex,
                      int32_t(type));
    }
    m_DownsamplePixel = rs->GetPixelShader("ps:Downsample4x.psh");
    m_DownsampleVertex = rs->GetVertexShader("vs:Downsample4x.vsh");
    ComputeWeights(2.7f);
    return true;
}

// Computes one side of a symmetric kernel and scales it so that all taps together sum to 1, which
// keeps the image's brightness. The result stays in the members until a GaussPass with
// setConstants uploads it.
void BlurPostProcess::ComputeWeights(float sigma)
{
    VESK_ASSERT(m_NumTaps == 5 || m_NumTaps == 9);
    constexpr int32_t maxNumberOfTaps = 5;
    // The centre plus the taps on one side: 9 taps give 5 and 5 taps give 3.
    const int32_t numberOfTaps = (int32_t(m_NumTaps) - 1) / 2 + 1;
    VESK_ASSERT(numberOfTaps > 0 && numberOfTaps <= maxNumberOfTaps);
    if (numberOfTaps <= 0 || numberOfTaps > maxNumberOfTaps)
        return;
    float n[maxNumberOfTaps] = {};
    float total = 0.0f;
    for (int32_t i = 0; i < numberOfTaps; ++i)
    {
        n[i] = Gaussian(float(i), sigma);
        // Side taps count twice because each occurs on both sides of the centre. With sigma 2.7
        // and 9 taps the normalised weights are about 0.163, 0.152, 0.124, 0.088 and 0.054, and
        // 0.163 + 2 * 0.418 is 1 within rounding.
        total += i == 0 ? n[i] : 2.0f * n[i];
    }
    for (int32_t i = 0; i < numberOfTaps; ++i)
        n[i] /= total;
    m_WeightsA[0] = n[0];
    m_WeightsA[1] = m_WeightsA[2] = m_WeightsA[3] = 0.0f;
    // With 5 taps the four side weights fit one vector and are written out from one end to the
    // other. With 9 taps there is room for one side only, so each entry serves two mirrored taps.
    if (m_NumTaps == 5)
    {
        m_WeightsB[0] = n[2];
        m_WeightsB[1] = n[1];
        m_WeightsB[2] = n[1];
        m_WeightsB[3] = n[2];
    }
    else
        for (int32_t i = 0; i < 4; ++i)
            m_WeightsB[i] = n[i + 1];
}

// The scale is a distance in texels. The rotated pattern ignores it and always steps one texel,
// and DrawOffsets looks at the rotated flag only when its pattern is neither vertical nor
// horizontal.
void BlurPostProcess::SetOffsetParams(float scale, bool rotated)
{
    m_OffsetScale = scale;
    m_Rotated = rotated;
}

void BlurPostProcess::SetStageTexture(uint32_t stages, Texture* texture)
{
    for (uint32_t i = 0; i < stages; ++i)
        g_pRenderSg->SetTexture(i, texture != nullptr ? texture->GetTexture() : nullptr);
}

// Sets the sampler states directly on the device, for the U and V axes of the first stages.
void BlurPostProcess::SetAddressing(uint32_t stages, uint32_t mode)
{
    IDirect3DDevice9* device = g_pRenderSg->GetDevice();
    for (uint32_t i = 0; i < stages; ++i)
    {
        device->SetSamplerState(i, D3DSAMP_ADDRESSU, mode);
        device->SetSamplerState(i, D3DSAMP_ADDRESSV, mode);
    }
}

// Vertex constant c0: the half-pixel shift of the current target and the texel of the texture.
void BlurPostProcess::SetTargetSizes(Texture* texture)
{
    RenderServer* rs = g_pRenderSg;
    // Clip space is 2 units wide, so 1 / width is half a pixel: 1/640 for a target 640 wide. The
    // target must therefore be set before the call, and the texture's size must not be zero, which
    // the callers check.
    const float c0[4] = {-1.0f / float(rs->GetTargetWidth()), 1.0f / float(rs->GetTargetHeight()),
                         1.0f / float(texture->GetTextureWidth()), 1.0f / float(texture->GetTextureHeight())};
    rs->GetDevice()->SetVertexShaderConstantF(0, c0, 1);
}

// Has to come before DrawOffsets, which binds no programs itself. Clamping makes taps beyond the
// border repeat the edge texel instead of fetching from the opposite side.
void BlurPostProcess::BeginOffsets()
{
    RenderServer* rs = g_pRenderSg;
    if (m_PixelShader_1_1 != nullptr)
        rs->SetPixelShader(m_PixelShader_1_1->GetShader());
    if (m_VertexShader_1_1 != nullptr)
        rs->SetVertexShader(m_VertexShader_1_1->GetShader());
    SetAddressing(4, D3DTADDRESS_CLAMP);
}

// Sets wrapping outright; the mode in force before BeginOffsets is not remembered.
void BlurPostProcess::EndOffsets()
{
    SetAddressing(4, D3DTADDRESS_WRAP);
}

// Changes the addressing only, as GaussPass binds its own programs. One stage is enough because
// the pass reads a single texture.
void BlurPostProcess::BeginGauss()
{
    SetAddressing(1, D3DTADDRESS_CLAMP);
}

void BlurPostProcess::EndGauss()
{
    SetAddressing(1, D3DTADDRESS_WRAP);
}

// Draws one quad whose four taps are moved by the chosen pattern, between BeginOffsets and
// EndOffsets. The size comes from the caller, not from the texture, and divides the offsets, so
// both values must be above zero.
void BlurPostProcess::DrawOffsets(Texture* texture, float TexWidth, float TexHeight)
{
    RenderableBuffer* quad = g_pRenderSg->GetQuadBuffer();
    if (quad == nullptr)
        return;
    SetStageTexture(4, texture);
    VESK_ASSERT(TexWidth > 0.0f);
    VESK_ASSERT_TEXT(TexHeight > 0.0f, "TexHeight> 0.0f");
    const float s = m_OffsetScale, w = TexWidth, h = TexHeight;
    // Half a texel, added to every tap. With the default scale 0.5 and a width of 256, the
    // diagonal pattern's x offsets become 0 and 1/256.
    const float hx = 0.5f / w, hy = 0.5f / h;
    float c[4][4] = {};
    auto set = [&](int i, float x, float y)
    {
        c[i][0] = x;
        c[i][1] = y;
    };
    if (m_OffsetType == OFFSETS_VERTICAL)
    {
        set(0, hx, hy - s / h);
        set(1, hx, hy - 2.0f * s / h);
        set(2, hx, hy + s / h);
        set(3, hx, hy + 2.0f * s / h);
    }
    else if (m_OffsetType == OFFSETS_HORIZONTAL)
    {
        set(0, hx - s / w, hy);
        set(1, hx - 2.0f * s / w, hy);
        set(2, hx + s / w, hy);
        set(3, hx + 2.0f * s / w, hy);
    }
    else if (m_Rotated)
    {
        // The three directions of Process, shifted by the half texel.
        set(0, hx, hy);
        // Three taps one texel from the centre, 120 degrees apart: (0, -1), (0.87, 0.5) and
        // (-0.87, 0.5) in texels.
        for (int i = 0; i < 3; ++i)
        {
            const float angle = float(i) * 2.0f * kPi / 3.0f;
            set(i + 1, hx + std::sin(angle) / w, hy - std::cos(angle) / h);
        }
    }
    else
    {
        set(0, hx - s / w, hy - s / h);
        set(1, hx - s / w, hy + s / h);
        set(2, hx + s / w, hy + s / h);
        set(3, hx + s / w, hy - s / h);
    }
    // One register per tap, c0 to c3. This overwrites the c0 that SetTargetSizes fills.
    g_pRenderSg->GetDevice()->SetVertexShaderConstantF(0, &c[0][0], 4);
    quad->Render();
}

void BlurPostProcess::GaussPass(uint32_t type, Texture* pTexture, bool setConstants, PixelShader* pixelShader)
{
    VESK_ASSERT(type == BLUR_HORIZONTAL || type == BLUR_VERTICAL);
    // The type indexes two-element arrays, so a bad value must stop here even where the assert
    // does not. Being unsigned, it needs no lower check.
    if (type > BLUR_VERTICAL)
        return;
    RenderServer* rs = g_pRenderSg;
    VertexShader* vs = m_GaussVertex[type];
    PixelShader* ps = pixelShader != nullptr ? pixelShader : m_GaussPixel[type];
    RenderableBuffer* quad = rs->GetQuadBuffer();
    if (vs == nullptr || ps == nullptr || quad == nullptr || pTexture == nullptr)
        return;
    rs->SetTexture(0, pTexture->GetTexture());
    rs->SetPixelShader(ps->GetShader());
    rs->SetVertexShader(vs->GetShader());
    // Skipping the upload is valid only while the constants of the last pass are intact.
    // DrawOffsets, Process and Downsample4x all write vertex constant c0, so the first pass after
    // one of them needs setConstants.
    if (setConstants)
    {
        VESK_ASSERT(pTexture->GetTextureWidth() > 0 && pTexture->GetTextureHeight() > 0);
        if (pTexture->GetTextureWidth() == 0 || pTexture->GetTextureHeight() == 0)
            return;
        SetTargetSizes(pTexture);
        // Pixel constants are separate from vertex constants, so these leave the sizes just set in
        // vertex c0 alone.
        rs->GetDevice()->SetPixelShaderConstantF(0, m_WeightsA, 1);
        rs->GetDevice()->SetPixelShaderConstantF(1, m_WeightsB, 1);
    }
    quad->Render();
}

// Draws into the current target with whatever addressing stage 0 has, and replaces vertex constant
// c0.
void BlurPostProcess::Downsample4x(Texture* pSource)
{
    VESK_ASSERT(m_DownsamplePixel);
    VESK_ASSERT(m_DownsampleVertex);
    VESK_ASSERT(pSource);
    if (m_DownsamplePixel == nullptr || m_DownsampleVertex == nullptr || pSource == nullptr)
        return;
    RenderServer* rs = g_pRenderSg;
    RenderableBuffer* quad = rs->GetQuadBuffer();
    VESK_ASSERT(rs->GetQuadBuffer());
    if (quad == nullptr)
        return;
    VESK_ASSERT(pSource->GetTextureWidth() > 0 && pSource->GetTextureHeight() > 0);
    if (pSource->GetTextureWidth() == 0 || pSource->GetTextureHeight() == 0)
        return;
    SetTargetSizes(pSource);
    rs->SetTexture(0, pSource->GetTexture());
    rs->SetPixelShader(m_DownsamplePixel->GetShader());
    rs->SetVertexShader(m_DownsampleVertex->GetShader());
    quad->Render();
}

// Unlike DrawOffsets, it binds the programs and sets the addressing itself, ignores m_OffsetType
// and adds no half texel to the offsets.
void BlurPostProcess::Process(Texture* texture, float TexWidth, float TexHeight)
{
    RenderServer* rs = g_pRenderSg;
    RenderableBuffer* quad = rs->GetQuadBuffer();
    if (quad == nullptr)
        return;
    SetStageTexture(4, texture);
    BeginOffsets();
    VESK_ASSERT(TexWidth > 0.0f);
    VESK_ASSERT_TEXT(TexHeight > 0.0f, "TexHeight> 0.0f");
    const float w = TexWidth, h = TexHeight, s = m_OffsetScale;
    float c[4][4] = {};
    if (m_Rotated)
        for (int i = 0; i < 3; ++i)
        {
            const float angle = float(i) * 2.0f * kPi / 3.0f;
            // Tap 0 stays at zero, the centre; the other three surround it at one texel.
            c[i + 1][0] = std::sin(angle) / w;
            c[i + 1][1] = -std::cos(angle) / h;
        }
    else
    {
        // The corners of a square around the centre, s texels away on each axis.
        const float corners[4][2] = {{-s / w, -s / h}, {-s / w, s / h}, {s / w, s / h}, {s / w, -s / h}};
        for (int i = 0; i < 4; ++i)
        {
            c[i][0] = corners[i][0];
            c[i][1] = corners[i][1];
        }
    }
    rs->GetDevice()->SetVertexShaderConstantF(0, &c[0][0], 4);
    quad->Render();
    EndOffsets();
}

} // namespace Vesk
