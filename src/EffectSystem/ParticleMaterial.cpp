// Particle materials: the texture, the flip-book frames and the blend type of a particle system.
#include "EffectSystem/ParticleMaterial.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "Core/Log.h"
#include "EffectSystem/EffectReader.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Texture.h"

namespace Vesk
{

// Manages a frame table and one counted texture reference. Load takes the settings, frames and
// texture name from effect data but leaves fetching the texture to LoadTexture. A raised m_Reload
// makes the next LoadTexture drop the held texture and ask the render server for the stored name;
// SetFileName, SetTexture and ReleaseTexture raise it.
const ParticleFrame ParticleMaterial::s_DefaultFrame = {{{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}}};

namespace
{
// Frame tables larger than this are refused (a grid of 1/1000 cells is already a million).
constexpr int64_t kMaxFrames = 65536;
} // namespace

ParticleMaterial::ParticleMaterial() = default;

ParticleMaterial::~ParticleMaterial()
{
    if (m_Texture != nullptr)
        m_Texture->Release();
    m_Texture = nullptr;
    FreeFrames();
}

void ParticleMaterial::FreeFrames()
{
    // Only the allocated table is deleted, since m_Frames may point at the inline member.
    delete[] m_AllocatedFrames;
    m_AllocatedFrames = nullptr;
    m_Frames = nullptr;
    m_NumFrames = 0;
}

bool ParticleMaterial::SetNumFrames(int32_t n)
{
    // An equal count keeps the table and its contents; any other count discards the old frames,
    // even when the new count is then refused.
    if (n == m_NumFrames)
        return true;
    FreeFrames();
    if (n < 0 || n > kMaxFrames)
        return false;
    if (n > 1)
    {
        m_AllocatedFrames = new (std::nothrow) ParticleFrame[size_t(n)];
        if (m_AllocatedFrames == nullptr)
            return false;
        m_Frames = m_AllocatedFrames;
    }
    else if (n == 1)
        m_Frames = &m_InlineFrame;
    m_NumFrames = n;
    return true;
}

ParticleFrame* ParticleMaterial::CreateDefaultFrame()
{
    SetNumFrames(1);
    m_InlineFrame = s_DefaultFrame;
    return m_Frames;
}

void ParticleMaterial::SetFramesGrid(float w, float h)
{
    // Written as negated comparisons so that a size that is not a number is refused too.
    if (!(w > 0.0f) || !(h > 0.0f))
        return;
    // The quotients are taken in single precision, as the cell sizes are given: a cell of 0.1f
    // makes ten columns (1.0f / 0.1f rounds to 10), where the double quotient 9.9999998... would
    // truncate to nine.
    const double rowsF = std::trunc(double(1.0f / h)), columnsF = std::trunc(double(1.0f / w));
    // Checked in double before the casts, so a huge product cannot overflow int32_t. Cells of
    // 1/256 each way make exactly 65536 frames and pass; 1/512 makes 262144 and is refused.
    if (rowsF * columnsF > double(kMaxFrames))
    {
        LogWarning("WARNING: Particle frame grid of %gx%g cells is too fine", double(w), double(h));
        return;
    }
    const int32_t rows = int32_t(rowsF), columns = int32_t(columnsF);
    if (!SetNumFrames(rows * columns))
        return;
    int32_t k = 0;
    for (int32_t j = 0; j < rows; ++j)
        for (int32_t i = 0; i < columns; ++i, ++k)
        {
            // With w 0.25 and h 0.5 there are 4 columns and 2 rows; frame 5 is column 1, row 1 and
            // spans (0.25, 0.5) to (0.5, 1).
            const float u0 = float(i) * w, v0 = float(j) * h;
            ParticleFrame& f = m_Frames[k];
            f.uv[0][0] = u0;
            f.uv[0][1] = v0;
            f.uv[1][0] = u0 + w;
            f.uv[1][1] = v0;
            f.uv[2][0] = u0 + w;
            f.uv[2][1] = v0 + h;
            f.uv[3][0] = u0;
            f.uv[3][1] = v0 + h;
        }
}

bool ParticleMaterial::SetFileName(const char* name, bool load)
{
    if (name == nullptr)
        name = "";
    if (std::strlen(name) > kMaxFileNameLength)
    {
        LogWarning("WARNING: Particle texture name <%.64s> is too long (at most %u characters)", name,
                   kMaxFileNameLength);
        return false;
    }
    std::strcpy(m_FileName, name);
    m_Reload = 1;
    // The result of loading is not passed on: true means that the name was accepted.
    if (load)
        LoadTexture();
    return true;
}

void ParticleMaterial::SetTexture(Texture* texture)
{
    VESK_ASSERT_TEXT(texture != nullptr, "texture");
    if (texture == nullptr)
        return;
    const char* name = texture->GetName();
    if (std::strlen(name) <= kMaxFileNameLength)
        std::strcpy(m_FileName, name);
    else
        m_FileName[0] = 0;
    m_Reload = 1;
    // The new reference comes before the old release, so setting the texture already held cannot
    // drop its last reference in between.
    texture->AddRef();
    if (m_Texture != nullptr)
        m_Texture->Release();
    m_Texture = texture;
}

bool ParticleMaterial::LoadTexture()
{
    if (m_Reload == 0)
        return true;
    if (m_Texture != nullptr)
        m_Texture->Release();
    m_Texture = nullptr;
    if (m_FileName[0] == 0)
        return true;
    // Without a render server there is nothing to load into; the name waits for the next call.
    if (g_pRenderSg == nullptr)
        return false;
    m_Texture = g_pRenderSg->CreateTexture(m_FileName);
    // Cleared even when no texture came back, so a failed name is not requested again until
    // something raises the flag.
    m_Reload = 0;
    return m_Texture != nullptr;
}

int32_t ParticleMaterial::ReleaseTexture()
{
    int32_t result = 0;
    if (m_Texture != nullptr)
        result = m_Texture->Release();
    m_Texture = nullptr;
    // The file name is kept, which is what lets a later LoadTexture fetch the texture again.
    m_Reload = 1;
    return result;
}

const uint8_t* ParticleMaterial::Load(const uint8_t* data, const uint8_t* end)
{
    EffectDataReader r(data, end);
    const uint32_t loop = r.U32();
    const float frameRate = r.F32();
    const uint32_t blendType = r.U32();
    const int32_t numFrames = r.I32();
    if (!r.Ok())
        return nullptr;
    // Dividing the bytes left avoids an overflowing product: 100 bytes hold 3 whole frames of 32,
    // so a count of 4 is refused before anything is allocated.
    if (numFrames < 0 || int64_t(numFrames) > kMaxFrames || r.Left() / sizeof(ParticleFrame) < size_t(numFrames))
    {
        LogWarning("WARNING: Particle material of %d frames does not fit its data", numFrames);
        return nullptr;
    }
    m_Loop = loop != 0 ? 1 : 0;
    m_FrameRate = frameRate;
    m_BlendType = blendType;
    if (numFrames == 0)
        CreateDefaultFrame();
    else
    {
        if (!SetNumFrames(numFrames))
            return nullptr;
        for (int32_t k = 0; k < numFrames; ++k)
            for (int c = 0; c < 4; ++c)
            {
                m_Frames[k].uv[c][0] = r.F32();
                // The stored v runs the other way: 0.25 in the data becomes 0.75.
                m_Frames[k].uv[c][1] = 1.0f - r.F32();
            }
    }

    // Name, folder: a length, then the characters with their terminating zero.
    char parts[2][kFileNameSize * 2] = {};
    uint32_t lengths[2] = {0, 0};
    for (int i = 0; i < 2; ++i)
    {
        lengths[i] = r.U32();
        if (!r.Ok() || r.Left() < lengths[i])
        {
            LogWarning("WARNING: Particle material name does not fit its data");
            return nullptr;
        }
        const char* text = reinterpret_cast<const char*>(r.Pos());
        size_t n = 0;
        // Bounded by the stored length as well, so text without a terminating zero is not read
        // beyond its own bytes.
        while (n < lengths[i] && text[n] != 0)
            ++n;
        if (n >= sizeof(parts[i]))
            n = sizeof(parts[i]) - 1; // too long anyway: refused below
        std::memcpy(parts[i], text, n);
        // Skips the stored length, not n, so the next field is found even when a zero came early.
        r.Skip(lengths[i]);
    }
    const uint32_t mips = r.U32();
    if (!r.Ok())
        return nullptr;
    if (lengths[0] != 0)
    {
        // The mip setting travels as a suffix of the name and counts towards its length limit: 0
        // gives <mips=none>, 3 gives <mips=3>, 255 adds nothing.
        char option[24] = "";
        if (mips == 0)
            std::snprintf(option, sizeof(option), "<mips=none>");
        else if (mips != 255)
            std::snprintf(option, sizeof(option), "<mips=%u>", mips);
        char full[sizeof(parts[0]) * 2 + sizeof(option)];
        // The folder goes first and no separator is added, so it has to bring its own: "fx/" and
        // "smoke" give "fx/smoke".
        std::snprintf(full, sizeof(full), "%s%s%s", parts[1], parts[0], option);
        SetFileName(full, false);
    }
    return r.Ok() ? r.Pos() : nullptr;
}

} // namespace Vesk
