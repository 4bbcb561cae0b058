// The demo level's two cloths, a flag on its pole and a curtain, preloaded into the cloth cache at
// start, and a log line of what was loaded. The cloths move once the spring cloth exists (not yet).
#pragma once

#include <cstdint>

namespace Vesk::kavrel
{

inline constexpr const char* kDemoFlagCloth = "models\\cloth\\flag.cloth";
inline constexpr const char* kDemoCurtainCloth = "models\\cloth\\curtain.cloth";

struct DemoClothResult
{
    int32_t files = 0;     // files the cache holds
    uint32_t vertices = 0; // summed over their 'CLTH' chunks
};

// Loads both files through the cache and logs "Cloth: <files> of 2 demo cloth files loaded, <n>
// vertices".
DemoClothResult PreloadDemoCloths();

} // namespace Vesk::kavrel
