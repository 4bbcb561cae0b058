// The look of a particle system: one texture, a table of frames (texture rectangles) for
// flip-book animation, a frame rate and a blend type.
#pragma once

#include <cstdint>

namespace Vesk
{

class Texture;

// Four texture-coordinate corners (u, v) in the order of the quad's corners 0 to 3.
struct ParticleFrame
{
    float uv[4][2];
};
static_assert(sizeof(ParticleFrame) == 32, "a frame is 32 bytes");

class ParticleMaterial
{
public:
    // The texture name field, its terminating zero included; names are at most 46 characters.
    static constexpr uint32_t kFileNameSize = 48;
    static constexpr uint32_t kMaxFileNameLength = 46;

    enum BlendType : uint32_t
    {
        BLEND_OPAQUE = 0,
        BLEND_ALPHA = 1,
        BLEND_ADDITIVE = 2,
        BLEND_NOT_VALID = 3, // drawn as multiplicative
        BLEND_MULTIPLY = 4,
        BLEND_ALPHA_THIRD = 5, // alpha blend, drawn in the third list with the second shader pair
    };

    // The frame of materials without frames: (0, 0), (1, 0), (1, 1), (0, 1).
    static const ParticleFrame s_DefaultFrame;

    ParticleMaterial();
    ~ParticleMaterial();
    ParticleMaterial(const ParticleMaterial&) = delete;
    ParticleMaterial& operator=(const ParticleMaterial&) = delete;

    // n frames, not initialised: an allocated table above 1, the inline frame for 1, none for 0.
    // False (and no frames) when the table cannot be allocated or n is negative.
    bool SetNumFrames(int32_t n);
    // One inline frame with the default corners.
    ParticleFrame* CreateDefaultFrame();
    // A grid of cells w wide and h high, columns first; nothing for a cell size of 0 or less.
    void SetFramesGrid(float w, float h);
    // The texture name (null: empty); with load the texture is loaded at once. A name longer
    // than 46 characters is refused with a warning and the old name kept (false).
    bool SetFileName(const char* name, bool load);
    // Takes the texture's name and a reference to it; the old texture is released.
    void SetTexture(Texture* texture);
    // Loads the texture when the name changed; false when a named texture could not be had.
    bool LoadTexture();
    // Releases the texture; the next LoadTexture loads it again.
    int32_t ReleaseTexture();
    // Reads the material data from [data, end): the position after it, or null (with a warning)
    // when the data do not fit.
    const uint8_t* Load(const uint8_t* data, const uint8_t* end);

    // Frame n, held inside the table (the default frame when there is none).
    const ParticleFrame& GetFrame(int32_t n) const
    {
        if (m_NumFrames <= 0 || m_Frames == nullptr)
            return s_DefaultFrame;
        if (n <= 0)
            return m_Frames[0];
        return m_Frames[n < m_NumFrames ? n : m_NumFrames - 1];
    }

    Texture* GetTexture() const { return m_Texture; }
    const char* GetFileName() const { return m_FileName; }
    bool NeedsReload() const { return m_Reload != 0; }
    float GetFrameRate() const { return m_FrameRate; }
    void SetFrameRate(float rate) { m_FrameRate = rate; }
    uint32_t GetBlendType() const { return m_BlendType; }
    void SetBlendType(uint32_t type) { m_BlendType = type; }
    bool IsLooping() const { return m_Loop != 0; }
    void SetLoop(bool loop) { m_Loop = loop ? 1 : 0; }
    int32_t GetNumFrames() const { return m_NumFrames; }
    ParticleFrame* GetFrames() const { return m_Frames; }

private:
    void FreeFrames();

    Texture* m_Texture = nullptr;
    char m_FileName[kFileNameSize] = {};
    uint8_t m_Reload = 0;
    float m_FrameRate = 0.0f;
    uint32_t m_BlendType = 0;
    ParticleFrame* m_Frames = nullptr;
    uint8_t m_Loop = 0;
    int32_t m_NumFrames = 0;
    ParticleFrame* m_AllocatedFrames = nullptr;
    ParticleFrame m_InlineFrame = {};
};

} // namespace Vesk
