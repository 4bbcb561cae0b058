// Writers of the vision maps: the grass vision map file ("LVGS", layers of byte grids over
// rectangles of the ground) and the body of the world file's outdoor vision map chunk 'ODGL'
// (a square byte grid over a box), with the demo level's two maps.
#pragma once

#include <cstdint>
#include <vector>

#include "world/WorldFileWriter.h"

namespace Vesk::worldfile
{

// One layer of a grass vision map: its box (min x, y, z, max x, y, z), its size and its bytes,
// row by row (row z holds x = 0 .. width - 1).
struct GrassVisionGrid
{
    float box[6] = {};
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> cells;
};

// The file: "LVGS", the layer count (at most 255 are written), then each layer's box, width,
// height and cells.
Bytes GrassVisionMapFile(const std::vector<GrassVisionGrid>& layers);

// The chunk body: the box, the byte count, the bytes (byte (ix, iz) at ix * side + iz).
Bytes OutdoorVisionMapChunk(const float box[6], const std::vector<uint8_t>& bytes);

// The demo level's grass map lies beside its world under this name.
inline constexpr const char* kDemoGrassVisionMapName = "grass.lvgs";
inline constexpr const char* kDemoGrassVisionMapPath = "levels\\demo\\grass.lvgs";
// A grass patch over the yard, thickest in its middle.
Bytes DemoGrassVisionMap();
// The level's ground: bright in the open, shaded towards the south-west corner.
Bytes DemoOutdoorVisionMap();

} // namespace Vesk::worldfile
