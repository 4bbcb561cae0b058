// The demo level's ground: a landscape file of rolling hills (8 × 8 leaves with two levels of
// detail and two materials, and a height map), the effect and textures that draw it, and the
// level's explosion definitions.
#pragma once

#include <string>
#include <vector>

#include "landscape/LandscapeWriters.h"

namespace Vesk::landscape
{

inline constexpr const char* kDemoLandscapePath = "levels\\demo\\terrain.vlnd";
inline constexpr const char* kDemoExplosionsPath = "levels\\demo\\explosions.veskvs";
// The landscape effect, with its programs "vs:Landscape.vsh" and "ps:Landscape.psh".
inline constexpr const char* kDemoLandscapeEffect = "Shaders\\Landscape.vfx";
// The level's world properties: the "Terrain" block (its "Textures", "TerrainVLD" and
// "ShaderDriver") and the "Sky" block.
inline constexpr const char* kDemoWorldPath = "levels\\demo\\world.veskvs";
// The demo's cinematic fly-over ("MACV"): a look-at camera whose position and target follow
// tracks over kDemoFlyoverSeconds.
inline constexpr const char* kDemoFlyoverPath = "levels\\demo\\flyover.macv";
inline constexpr float kDemoFlyoverSeconds = 8.0f;
// Where the ground's textures are, as the "Terrain" block's "Textures" names it.
inline constexpr const char* kDemoTextureFolder = "textures:terrain";

// The ground height of the demo landscape's vertices at (x, z).
float DemoHeight(float x, float z);

struct DemoFile
{
    std::string path;
    Bytes bytes;
};
// The landscape file, the explosion definitions, the landscape effect with its programs and the
// ground's textures, each at the path the data holds it (backslashes).
std::vector<DemoFile> LandscapeDemoFiles();

} // namespace Vesk::landscape
