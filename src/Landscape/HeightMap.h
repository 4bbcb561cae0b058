// The landscape's height map: a grid of heights between two corners, read from the landscape
// file's "HTMP" chunk.
#pragma once

#include <cstdint>

class IFileStream;

namespace Vesk
{

class HeightMap
{
public:
    static constexpr uint32_t kVersion = 0x100;
    // Version, width, height and the two corners.
    static constexpr uint32_t kHeaderSize = 28;

    HeightMap() = default;
    ~HeightMap() { Clear(); }
    HeightMap(const HeightMap&) = delete;
    HeightMap& operator=(const HeightMap&) = delete;

    // Reads the chunk's payload of `chunkSize` bytes from the stream's position. A wrong version,
    // an empty grid or a grid larger than its chunk is refused with a warning and leaves the map
    // as it was.
    bool Load(IFileStream* stream, uint32_t chunkSize);
    void Clear();

    bool IsEmpty() const { return m_Heights == nullptr; }
    uint32_t GetWidth() const { return m_Width; }
    uint32_t GetHeight() const { return m_Height; }
    const float* GetHeights() const { return m_Heights; }
    const float* GetMin() const { return m_Min; }
    const float* GetMax() const { return m_Max; }
    const float* GetHalfExtents() const { return m_HalfExtents; }
    // 1 / cell size per axis; 0 along an axis without extent (equal corners or a single row).
    const float* GetInvCellSize() const { return m_InvCellSize; }

private:
    float* m_Heights = nullptr;
    uint32_t m_Width = 0;
    uint32_t m_Height = 0;
    float m_HalfExtents[2] = {0.0f, 0.0f};
    float m_Min[2] = {0.0f, 0.0f};
    float m_Max[2] = {0.0f, 0.0f};
    float m_InvCellSize[2] = {0.0f, 0.0f};
};

} // namespace Vesk
