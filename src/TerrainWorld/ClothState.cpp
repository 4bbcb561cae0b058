// A cloth's state as a flat record, little-endian: the version word (0) and a flags word (0), the
// N simulated positions (x, y, z), the N rest positions when the sphere constraint is on, the
// enabled word (1 or 0) and, when enabled, the N velocities. Its layout descriptor is 'META', 1
// and one letter per value ("w" word, "f" float, "i" integer). The record carries no vertex
// count: it is read only by a cloth of the same count and sphere constraint, which its size
// shows.
#include <cstring>

#include "Core/Log.h"
#include "TerrainWorld/ClothCache.h"
#include "TerrainWorld/NodeClothController.h"
#include "resvault/resvault.h"

namespace Vesk
{

namespace
{

constexpr uint32_t kMetaTag = 0x4D455441u; // 'META', the bytes "ATEM" in a file
constexpr uint32_t kMetaVersion = 1;

void PutTriples(uint8_t*& out, const NodeClothController::VertexData* data, uint32_t n, size_t member)
{
    for (uint32_t i = 0; i < n; ++i)
    {
        std::memcpy(out, reinterpret_cast<const uint8_t*>(&data[i]) + member, 12);
        out += 12;
    }
}

} // namespace

int32_t NodeClothController::GetStateSize() const
{
    return int32_t(StateSize(m_NumVertexes, (m_Flags & FLAG_SPHERE_CONSTRAINT) != 0, !IsDisabled()));
}

bool NodeClothController::SaveState(void* buffer)
{
    if (buffer == nullptr)
        return false;
    auto* out = static_cast<uint8_t*>(buffer);
    const StateHeader header{0, 0};
    std::memcpy(out, &header, sizeof(header));
    out += sizeof(header);
    PutTriples(out, m_VertexesData, m_NumVertexes, offsetof(VertexData, Position));
    if ((m_Flags & FLAG_SPHERE_CONSTRAINT) != 0)
        for (uint32_t i = 0; i < m_NumVertexes; ++i)
        {
            std::memcpy(out, m_VertexesData[i].pConfig->InitialPosLS, 12);
            out += 12;
        }
    const int32_t enabled = IsDisabled() ? 0 : 1;
    std::memcpy(out, &enabled, 4);
    out += 4;
    if (enabled != 0)
        PutTriples(out, m_VertexesData, m_NumVertexes, offsetof(VertexData, Velocity));
    return true;
}

bool NodeClothController::LoadState(const void* state, uint32_t size)
{
    if (state == nullptr || size < sizeof(StateHeader))
    {
        LogWarning("WARNING: Cloth: a state record of %u bytes is refused", size);
        return false;
    }
    const auto* in = static_cast<const uint8_t*>(state);
    StateHeader header;
    std::memcpy(&header, in, sizeof(header));
    if (header.Version != 0)
    {
        LogWarning("WARNING: Cloth: a state record of version %u is refused", header.Version);
        return false;
    }
    const bool rest = (m_Flags & FLAG_SPHERE_CONSTRAINT) != 0;
    const uint32_t disabledSize = StateSize(m_NumVertexes, rest, false);
    if (m_NumVertexes == 0 || size < disabledSize)
    {
        LogWarning("WARNING: Cloth: a state record of %u bytes does not fit a cloth of %u vertices", size,
                   m_NumVertexes);
        return false;
    }
    int32_t enabled = 0;
    std::memcpy(&enabled, in + disabledSize - 4, 4);
    // Records hold 1 or 0 there; another value is a record of another layout read at the wrong
    // place (one with rest positions has the size of one with velocities).
    if (enabled != 0 && enabled != 1)
    {
        LogWarning("WARNING: Cloth: a state record whose enabled word is %d does not fit a cloth of %u vertices",
                   enabled, m_NumVertexes);
        return false;
    }
    const uint32_t expected = StateSize(m_NumVertexes, rest, enabled != 0);
    if (size != expected)
    {
        LogWarning("WARNING: Cloth: a state record of %u bytes does not fit a cloth of %u vertices (%u bytes)", size,
                   m_NumVertexes, expected);
        return false;
    }
    if (header.Flags != 0)
        LogWarning("WARNING: Cloth: a state record with the flags 0x%04X is read as one without (flags == 0)",
                   header.Flags);
    in += sizeof(header);
    for (uint32_t i = 0; i < m_NumVertexes; ++i, in += 12)
    {
        VertexData& d = m_VertexesData[i];
        std::memcpy(d.Position, in, 12);
        std::memcpy(d.pConfig->pRenderVertex->Position, in, 12);
    }
    if (rest)
        for (uint32_t i = 0; i < m_NumVertexes; ++i, in += 12)
            std::memcpy(m_VertexesData[i].pConfig->InitialPosLS, in, 12);
    in += 4;
    if (enabled != 0)
        for (uint32_t i = 0; i < m_NumVertexes; ++i, in += 12)
            std::memcpy(m_VertexesData[i].Velocity, in, 12);
    UpdateNormals();
    UpdateBoundingBox();
    return true;
}

bool NodeClothController::LoadStateFromFile(const char* name)
{
    ClothCache* cache = ClothCache::Get();
    if (name == nullptr || cache == nullptr)
        return false;
    const ClothCache::Image image = cache->LoadCloth(name);
    return image.Data != nullptr && LoadState(image.Data, image.Size);
}

bool NodeClothController::BuildMetaData(void* buffer, uint32_t* size, uint32_t capacity)
{
    const bool rest = (m_Flags & FLAG_SPHERE_CONSTRAINT) != 0;
    const bool enabled = !IsDisabled();
    const uint32_t triples = 3u * m_NumVertexes;
    const uint32_t need = 8u + 2u + triples + (rest ? triples : 0u) + 1u + (enabled ? triples : 0u);
    if (size != nullptr)
        *size = need;
    if (buffer == nullptr || need > capacity)
        return false;
    auto* out = static_cast<uint8_t*>(buffer);
    std::memcpy(out, &kMetaTag, 4);
    std::memcpy(out + 4, &kMetaVersion, 4);
    char* letters = reinterpret_cast<char*>(out + 8);
    *letters++ = 'w';
    *letters++ = 'w';
    std::memset(letters, 'f', triples * (rest ? 2u : 1u));
    letters += triples * (rest ? 2u : 1u);
    *letters++ = 'i';
    if (enabled)
        std::memset(letters, 'f', triples);
    return true;
}

} // namespace Vesk
