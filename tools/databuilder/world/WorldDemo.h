// The demo level's world file "levels\demo\demo.vwd" and the explosion definitions beside it: the
// properties (quad tree, sun and fog, the landscape and sky of the demo ground), the lightmaps,
// environment samples, two rooms with a door and a window to the outside, brushes (a lamp with
// its switch, crates with rigid bodies, a breakable crate, water), lights (a lamp, a flickering
// one, a shadow caster), a projector, an occluder, the global physics, the effect library with a
// placed effect, and the AI's and the navigation's chunks, which a level's listener reads.
#pragma once

#include <string>
#include <vector>

#include "world/WorldFileWriter.h"

namespace Vesk::worldfile
{

inline constexpr const char* kDemoWorldFilePath = "levels\\demo\\demo.vwd";
inline constexpr const char* kDemoExplDefinesPath = "levels\\demo\\expldefines.veskvs";

struct WorldDemoFile
{
    std::string path;
    Bytes bytes;
};

Bytes DemoWorldFile();
// The world file, the explosion definitions, the lightmaps and the water's frames.
std::vector<WorldDemoFile> WorldDemoFiles();

} // namespace Vesk::worldfile
