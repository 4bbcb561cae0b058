// Writers of the landscape file's chunks ("VLND" terrain header, "HTMP" height map), shared by the
// data builder and the tests.
#pragma once

#include <cstdint>
#include <vector>

namespace Vesk::landscape
{

using Bytes = std::vector<uint8_t>;

struct TerrainHeader
{
    uint32_t Version = 0x300;
    int32_t NumNodes = 0;
    int32_t NumLeafs = 0;
    int32_t NumLODs = 1;
    uint32_t Flags = 0;
    int32_t NumTexChannels = 1;
    int32_t TotalFaces = 0;
    int32_t TotalVerts = 0;
    int32_t TotalGroups = 0;
    int32_t NumTextures = 0;
};

struct HeightMapData
{
    uint32_t Version = 0x100;
    uint32_t Width = 0;
    uint32_t Height = 0;
    float Min[2] = {0.0f, 0.0f};
    float Max[2] = {0.0f, 0.0f};
    std::vector<float> Heights;
};

// A chunk {tag, 32-bit size, payload}.
Bytes Chunk(const char tag[4], const Bytes& payload);
// A "VLND" chunk holding the header only (a mesh of no nodes, or a header to be refused).
Bytes TerrainChunk(const TerrainHeader& header);
Bytes HeightMapChunk(const HeightMapData& map);
// Rolling heights over a square grid of `size` samples between -half and +half.
HeightMapData RollingHeights(uint32_t size, float half);
// Writes the bytes through the system's atomic writer; false when the write fails.
bool WriteFile(const char* path, const Bytes& bytes);

} // namespace Vesk::landscape
