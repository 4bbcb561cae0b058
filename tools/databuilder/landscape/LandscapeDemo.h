// The demo level's ground: a landscape file of rolling hills (8 × 8 leaves with two levels of
// detail and two materials, and a height map) and the level's explosion definitions.
#pragma once

#include <string>
#include <vector>

#include "landscape/LandscapeWriters.h"

namespace Vesk::landscape
{

inline constexpr const char* kDemoLandscapePath = "levels\\demo\\terrain.vlnd";
inline constexpr const char* kDemoExplosionsPath = "levels\\demo\\explosions.veskvs";

// The ground height of the demo landscape's vertices at (x, z).
float DemoHeight(float x, float z);

struct DemoFile
{
    std::string path;
    Bytes bytes;
};
std::vector<DemoFile> LandscapeDemoFiles();

} // namespace Vesk::landscape
