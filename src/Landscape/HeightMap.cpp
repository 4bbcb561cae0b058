/*
 * Reads a height grid from a stream and derives its cell and extent values. The header, the
 * corners and the heights are read in that order, and the new array replaces the old one only
 * after the last read has succeeded. A failure at any step therefore leaves the previous grid
 * usable.
 */
#include "Landscape/HeightMap.h"

#include <new>

#include "Core/Log.h"
#include "resvault/resvault.h"

namespace Vesk
{

namespace
{

float InverseCell(float minimum, float maximum, uint32_t count)
{
    // A row of count samples has count - 1 cells: 0 to 100 with 5 samples gives cells of 25 and a
    // result of 0.04.
    if (count < 2)
        return 0.0f;
    const float cell = (maximum - minimum) / float(count - 1);
    return cell != 0.0f ? 1.0f / cell : 0.0f;
}

} // namespace

// Corners and derived values keep their old contents; IsEmpty goes by the pointer alone.
void HeightMap::Clear()
{
    delete[] m_Heights;
    m_Heights = nullptr;
    m_Width = m_Height = 0;
}

bool HeightMap::Load(IFileStream* stream, uint32_t chunkSize)
{
    if (stream == nullptr)
        return false;
    uint32_t head[3] = {0, 0, 0};
    if (chunkSize < kHeaderSize || stream->Read(head, sizeof(head)) != 1)
    {
        LogWarning("WARNING: Heightmap chunk is too short");
        return false;
    }
    if (head[0] != kVersion)
    {
        LogWarning("WARNING: Heightmap has unsupported version");
        return false;
    }
    const uint32_t width = head[1];
    const uint32_t height = head[2];
    if (width == 0 || height == 0)
    {
        LogWarning("WARNING: Heightmap has unsupported width or height");
        return false;
    }
    const uint64_t bytes = uint64_t(width) * uint64_t(height) * sizeof(float);
    // The subtraction cannot wrap, since chunks below 28 bytes were refused above. A 3 x 2 grid
    // needs 24 bytes of heights, so a chunk of at least 52.
    if (bytes > uint64_t(chunkSize) - kHeaderSize)
    {
        LogWarning("WARNING: Heightmap of %u x %u does not fit its chunk of %u bytes", width, height, chunkSize);
        return false;
    }
    float corners[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (stream->Read(corners, sizeof(corners)) != 1)
    {
        LogWarning("WARNING: Heightmap chunk is too short");
        return false;
    }
    float* heights = new (std::nothrow) float[size_t(width) * height];
    if (heights == nullptr || stream->Read(heights, uint32_t(bytes)) != 1)
    {
        LogWarning("WARNING: Heightmap heights could not be read");
        delete[] heights;
        return false;
    }
    Clear();
    m_Heights = heights;
    m_Width = width;
    m_Height = height;
    m_Min[0] = corners[0];
    m_Min[1] = corners[1];
    m_Max[0] = corners[2];
    m_Max[1] = corners[3];
    // Half the distance between the first and last sample, in cells: a width of 5 gives 2.
    m_HalfExtents[0] = float(width) / 2.0f - 0.5f;
    m_HalfExtents[1] = float(height) / 2.0f - 0.5f;
    m_InvCellSize[0] = InverseCell(m_Min[0], m_Max[0], width);
    m_InvCellSize[1] = InverseCell(m_Min[1], m_Max[1], height);
    return true;
}

} // namespace Vesk
