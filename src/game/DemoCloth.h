// The demo level's two cloths, a flag on its pole and a curtain, preloaded into the cloth cache at
// start, the flag's prepared pose read from its state file into a cloth of the flag's mesh, and a
// log line of what was loaded; then the flag, a spring cloth held along its pole edge, waves in the
// wind for a few seconds while the pole's skeleton follows it through a bone cloth transformer
// (the pole's box mesh is not skinned to that skeleton yet).
#pragma once

#include <cstdint>

namespace Vesk::kavrel
{

inline constexpr const char* kDemoFlagCloth = "models\\cloth\\flag.cloth";
inline constexpr const char* kDemoCurtainCloth = "models\\cloth\\curtain.cloth";
inline constexpr const char* kDemoFlagState = "models\\cloth\\flag.state";
inline constexpr const char* kDemoFlagPoleSkeleton = "models\\cloth_pole.skel";
inline constexpr int32_t kDemoFlagFrames = 120;

struct DemoClothResult
{
    int32_t files = 0;     // files the cache holds
    uint32_t vertices = 0; // summed over their 'CLTH' chunks
    bool flagPose = false; // the flag's state read into the flag's mesh
    uint32_t springs = 0;   // the flag's springs, read from its file
    float flagEnergy = 0.0f;
    float flagCorner[3] = {0.0f, 0.0f, 0.0f}; // the free corner at the end, the flag's frame
    float flagSwing = 0.0f;                   // the corner's largest swing along z
    int32_t poleBones = 0;                    // the pole's bones bound to the flag
    bool fixedBoneHeld = false;               // "Cloth_FixedBone" kept its place
    float cornerBone[3] = {0.0f, 0.0f, 0.0f}; // the pole's corner bone at the end, the flag's frame
};

// Loads both files through the cache and logs "Cloth: <files> of 2 demo cloth files loaded, <n>
// vertices", then reads the flag's state into a cloth of its mesh and logs "Cloth: the flag's
// pose <name> read into its <n> vertices" (or warns that it could not be read); then steps the
// flag and logs "Cloth: the flag waves on <s> springs: energy <e>, free corner (<x>, <y>, <z>)
// after <frames> frames", then "Cloth: the pole's <n> bones follow the flag ("Cloth_FixedBone" held),
// its corner bone at (<x>, <y>, <z>)".
DemoClothResult PreloadDemoCloths();

} // namespace Vesk::kavrel
