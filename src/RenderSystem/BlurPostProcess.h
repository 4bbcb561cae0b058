// The renderer's texture post-process: full-screen passes that blur, downsample and offset-sample
// a texture into whatever render target the caller has set, for the glow and depth-of-field
// effects. The render server makes one at start-up and lists it under the id 'BLUR'; callers
// find it there and drive its passes themselves. Its programs are the server's shared shaders.
#pragma once

#include "RenderSystem/TexturePostProcess.h"

#include <cstdint>

namespace Vesk
{

class PixelShader;
class VertexShader;

class BlurPostProcess : public ITexturePostProcess
{
public:
    static constexpr uint32_t kFilterId = 0x424C5552; // 'BLUR'
    enum BlurType : uint32_t
    {
        BLUR_HORIZONTAL = 0,
        BLUR_VERTICAL = 1,
    };
    // Offset patterns of DrawOffsets.
    enum OffsetType : uint32_t
    {
        OFFSETS_VERTICAL = 0,
        OFFSETS_HORIZONTAL = 1,
        OFFSETS_DIAGONAL = 2,
    };

    BlurPostProcess() = default;
    ~BlurPostProcess() override;

    // Its programs belong to the server's shader cache: nothing to release or restore.
    uint32_t ReleaseDeviceObjects() override { return 1; }
    bool RestoreDeviceObjects(IDirect3DDevice9*) override { return true; }
    uint32_t GetFilterId() override { return kFilterId; }
    // One offset blur with its own state set-up: the texture on stages 0 to 3, clamped.
    void Process(Texture* texture, float width, float height) override;

    // Loads the programs and computes the weights; false when an offset-blur program is missing.
    bool Initialize();
    // Fills the Gaussian weight vectors for the tap count (5 or 9).
    void ComputeWeights(float sigma);
    void SetOffsetParams(float scale, bool rotated);
    // Bind the offset-blur programs and clamp stages 0 to 3 / wrap them again.
    void BeginOffsets();
    void EndOffsets();
    void DrawOffsets(Texture* texture, float width, float height);
    // Clamp / wrap stage 0.
    void BeginGauss();
    void EndGauss();
    // One Gaussian pass of the texture into the current target; without setConstants the
    // constants of the previous pass of the same size are used again. A pixel shader given
    // replaces the pass's own.
    void GaussPass(uint32_t type, Texture* texture, bool setConstants, PixelShader* pixelShader);
    // Four texels into one: the source's mean over 4 x 4 blocks.
    void Downsample4x(Texture* pSource);

    uint16_t GetNumTaps() const { return m_NumTaps; }
    const float* GetWeightsA() const { return m_WeightsA; }
    const float* GetWeightsB() const { return m_WeightsB; }

    // Pattern of DrawOffsets.
    uint32_t m_OffsetType = OFFSETS_DIAGONAL;

private:
    // Binds the texture to stages 0 to stages - 1 (through the server's cache).
    void SetStageTexture(uint32_t stages, Texture* texture);
    void SetAddressing(uint32_t stages, uint32_t mode);
    void SetTargetSizes(Texture* texture);

    PixelShader* m_PixelShader_1_1 = nullptr;
    VertexShader* m_VertexShader_1_1 = nullptr;
    float m_OffsetScale = 0.5f;
    bool m_Rotated = false;
    PixelShader* m_GaussPixel[2] = {};
    VertexShader* m_GaussVertex[2] = {};
    PixelShader* m_DownsamplePixel = nullptr;
    VertexShader* m_DownsampleVertex = nullptr;
    uint16_t m_NumTaps = 5;
    float m_WeightsA[4] = {};
    float m_WeightsB[4] = {};
};

} // namespace Vesk
