// The demo yard's plants: a vegetation map of young trees along the yard's far side and grass
// tufts before them, the tree and grass models (one group each, drawn by the "plants" effect),
// and the name the world's "Terrain" block gives the map; the trees' trunks are solid.
#pragma once

#include <string>
#include <vector>

#include "support/VegetationMapWriter.h"
#include "world/WorldDemo.h"

namespace Vesk::worldfile
{

inline constexpr const char* kDemoVegetationPath = "levels\\demo\\plants.vveg";
inline constexpr const char* kDemoTreeModelPath = "models\\tree.vmf";
inline constexpr const char* kDemoGrassModelPath = "models\\grass.vmf";

// The map as the tests read it back: object 0 the tree, object 1 the grass.
vegmap::Map DemoVegetationMap();
// The map, the tree and the grass.
void AppendDemoVegetationFiles(std::vector<WorldDemoFile>& files);

} // namespace Vesk::worldfile
