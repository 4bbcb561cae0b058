// The demo level's ground: a landscape file of rolling hills (8 × 8 leaves with two levels of
// detail and two materials, and a height map), the effect and textures that draw it, and the
// level's explosion definitions.
#pragma once

#include <string>
#include <vector>

#include "game/DemoScale.h"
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

// Where the ground lies flat, a hand under the rooms' floor top (kDemoFlatGround), so that whoever
// walks there from a room or onto a slab at the rooms' floor height steps across: a rectangle from
// x0 to x1 and z0 to z1 in the demo's unit, flat for a margin beyond it (at least to the vertices
// of the landscape's mesh round it, so that no slanted cell reaches under what stands there), and
// then rising to the hills over a ramp.
struct DemoFlatGround
{
    float x0, z0, x1, z1, margin, ramp;
};
inline constexpr float kDemoFlatGround = 0.45f * kDemoScale;
// The yard's apron, the slab the gate, the door pair, the lift and the car stand on.
// (Its ramp keeps out of the ground the yard's picture shows from the slope south-west of it.)
inline constexpr DemoFlatGround kDemoApronGround{29.2f, 35.0f, 54.8f, 64.8f, 4.5f, 10.0f};
// The step out of the hall's east doorway into the yard, to the mesh's vertices beyond the wall.
inline constexpr DemoFlatGround kDemoDoorstepGround{5.0f, -6.5f, 6.5f, 0.0f, 0.1f, 3.0f};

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
