// The demo level's two cloths, a flag on its pole and a curtain, preloaded into the cloth cache at
// start, the flag's prepared pose read from its state file into a cloth of the flag's mesh, and a
// log line of what was loaded. The flag waves on the world's pole (DemoFlag.h).
#pragma once

#include <cstdint>

namespace Vesk::kavrel
{

inline constexpr const char* kDemoFlagCloth = "models\\cloth\\flag.cloth";
inline constexpr const char* kDemoCurtainCloth = "models\\cloth\\curtain.cloth";
inline constexpr const char* kDemoFlagState = "models\\cloth\\flag.state";
inline constexpr const char* kDemoFlagPoleSkeleton = "models\\cloth_pole.skel";
// The save id of the world's flag pole.
inline constexpr uint32_t kDemoFlagPoleSaveId = 80;
inline constexpr int32_t kDemoFlagFrames = 120;

struct DemoClothResult
{
    int32_t files = 0;     // files the cache holds
    uint32_t vertices = 0; // summed over their 'CLTH' chunks
    bool flagPose = false; // the flag's state read into the flag's mesh
    uint32_t springs = 0;  // the flag's springs, read from its file
};

// Loads both files through the cache and logs "Cloth: <files> of 2 demo cloth files loaded, <n>
// vertices", then reads the flag's state into a spring cloth of its file and logs "Cloth: the
// flag's pose <name> read into its <n> vertices" (or warns that it could not be read).
DemoClothResult PreloadDemoCloths();

} // namespace Vesk::kavrel
