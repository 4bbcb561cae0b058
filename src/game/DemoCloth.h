// The demo level's two cloths, a flag on its pole and a curtain, preloaded into the cloth cache at
// start, the flag's prepared pose read from its state file into a cloth of the flag's mesh, and a
// log line of what was loaded. The cloths move once the spring cloth exists (not yet).
#pragma once

#include <cstdint>

namespace Vesk::kavrel
{

inline constexpr const char* kDemoFlagCloth = "models\\cloth\\flag.cloth";
inline constexpr const char* kDemoCurtainCloth = "models\\cloth\\curtain.cloth";
inline constexpr const char* kDemoFlagState = "models\\cloth\\flag.state";

struct DemoClothResult
{
    int32_t files = 0;     // files the cache holds
    uint32_t vertices = 0; // summed over their 'CLTH' chunks
    bool flagPose = false; // the flag's state read into the flag's mesh
};

// Loads both files through the cache and logs "Cloth: <files> of 2 demo cloth files loaded, <n>
// vertices", then reads the flag's state into a cloth of its mesh and logs "Cloth: the flag's
// pose <name> read into its <n> vertices" (or warns that it could not be read).
DemoClothResult PreloadDemoCloths();

} // namespace Vesk::kavrel
