// The scene graph's demo data: a hand-held prop, a wall that hides what stands behind it (an
// occluder of its own), a block for the objects behind the wall, each with a skin of the demo
// effect, a textured bottle, and a script that places the figure through the "node" table.
#pragma once

#include <string>
#include <vector>

#include "mesh/MeshWriters.h"

namespace Vesk::demo
{

inline constexpr const char* kDemoPropModelPath = "models\\prop.vmf";
inline constexpr const char* kDemoWallModelPath = "models\\wall.vmf";
inline constexpr const char* kDemoBlockModelPath = "models\\block.vmf";
// A bottle that breaks into pieces of its texture.
inline constexpr const char* kDemoBottleModelPath = "models\\bottle.vmf";
inline constexpr const char* kDemoPlaceScriptPath = "scripts\\World\\place_figure.lua";
// The script's name through the scripts' root.
inline constexpr const char* kDemoPlaceScript = "scripts:World\\place_figure.lua";

// The script's text: it expects the figure's node in the global "figure".
std::string PlaceFigureScript();

writers::Bytes DemoPropModel();
writers::Bytes DemoWallModel();
writers::Bytes DemoBlockModel();
writers::Bytes DemoBottleModel();

struct WorldDemoFile
{
    std::string path;
    std::string data;
};
std::vector<WorldDemoFile> MakeWorldDemoFiles();

} // namespace Vesk::demo
