/*
 * Turns vision grids into byte images, appending each number lowest byte first. Two small helpers
 * write words and boxes for both the grass file and the outdoor chunk body. The demo functions
 * only fill a grid and hand it to the matching writer. The two grids are indexed differently:
 * grass by z then x, outdoor by x then z.
 */
#include "world/VisionMapWriters.h"

#include <cstring>

#include "game/DemoScale.h"

namespace Vesk::worldfile
{

namespace
{
void PutU32(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

void PutBox(Bytes& out, const float box[6])
{
    for (int i = 0; i < 6; ++i)
    {
        // The float's bit pattern is copied; a plain cast to an integer would drop the fraction.
        uint32_t bits = 0;
        std::memcpy(&bits, &box[i], 4);
        PutU32(out, bits);
    }
}
} // namespace

Bytes GrassVisionMapFile(const std::vector<GrassVisionGrid>& layers)
{
    Bytes out;
    PutU32(out, 0x5347564Cu);
    // The count has to fit one byte: 256 layers would wrap to 0. Layers past the 255th are left
    // out.
    const size_t count = layers.size() < 255 ? layers.size() : 255;
    out.push_back(uint8_t(count));
    for (size_t i = 0; i < count; ++i)
    {
        const GrassVisionGrid& layer = layers[i];
        PutBox(out, layer.box);
        PutU32(out, layer.width);
        PutU32(out, layer.height);
        // No cell count is written, so cells must hold exactly width * height bytes or the
        // following layer starts at the wrong offset.
        out.insert(out.end(), layer.cells.begin(), layer.cells.end());
    }
    return out;
}

Bytes OutdoorVisionMapChunk(const float box[6], const std::vector<uint8_t>& bytes)
{
    Bytes out;
    PutBox(out, box);
    // The side isn't stored, only the total: 1024 bytes here stand for a 32 x 32 grid.
    PutU32(out, uint32_t(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

Bytes DemoGrassVisionMap()
{
    // A 16 x 16 patch north of the house over the yard (z 14 to 30).
    GrassVisionGrid patch;
    constexpr float u = kDemoScale;
    const float box[6] = {-8.0f * u, -5.0f * u, 14.0f * u, 8.0f * u, 5.0f * u, 30.0f * u};
    std::memcpy(patch.box, box, sizeof(box));
    patch.width = 16;
    patch.height = 16;
    patch.cells.resize(256);
    for (uint32_t z = 0; z < 16; ++z)
        for (uint32_t x = 0; x < 16; ++x)
        {
            // Doubling puts the centre between cells 7 and 8, which give -1 and 1, so the rings
            // are symmetric in whole numbers. Cell (7, 7) has d2 = 2 and gets 40, (15, 7) has 226
            // and gets 140, a corner has 450 and gets 255.
            const int32_t dx = int32_t(x) * 2 - 15;
            const int32_t dz = int32_t(z) * 2 - 15;
            const int32_t d2 = dx * dx + dz * dz; // 2 .. 450
            patch.cells[z * 16 + x] = uint8_t(d2 < 100 ? 40 : (d2 < 250 ? 140 : 255));
        }
    return GrassVisionMapFile({patch});
}

Bytes DemoOutdoorVisionMap()
{
    // 32 x 32 cells over 128 x 128 of ground.
    constexpr float u = kDemoScale;
    const float box[6] = {-64.0f * u, -20.0f * u, -64.0f * u, 64.0f * u, 40.0f * u, 64.0f * u};
    std::vector<uint8_t> bytes(32 * 32);
    for (uint32_t ix = 0; ix < 32; ++ix)
        for (uint32_t iz = 0; iz < 32; ++iz)
            bytes[ix * 32 + iz] = uint8_t(ix + iz < 16 ? 160 : 0);
    return OutdoorVisionMapChunk(box, bytes);
}

} // namespace Vesk::worldfile
