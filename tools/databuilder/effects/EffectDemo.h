// The demo's effects: two effect files for the start-up folder ("Scripts\Effects": a looping
// plume of smoke and flame, a burst ring of sparks) and a library of two more (a spark fountain
// and a glow), shared by the data builder, the game's tests and the effect tests.
#pragma once

#include <string>
#include <vector>

#include "effects/EffectWriters.h"

namespace Vesk::effectwriters
{

inline constexpr const char* kDemoPlumeName = "Plume";
inline constexpr const char* kDemoBurstName = "Burst";
inline constexpr const char* kDemoPlumeID = "PLUM";
inline constexpr const char* kDemoBurstID = "BRST";
inline constexpr const char* kDemoSparksID = "SPRK";
inline constexpr const char* kDemoGlowID = "GLOW";
// The library beside the effect files, by its file system name.
inline constexpr const char* kDemoLibraryPath = "Scripts\\Effects\\Demo.vefl";

struct EffectDemoFile
{
    std::string path; // with '\' between folders, below the data root
    Bytes bytes;
};

Bytes DemoPlumeEffect();
Bytes DemoBurstEffect();
Bytes DemoEffectLibrary();
// The two effect files and the library.
std::vector<EffectDemoFile> EffectDemoFiles();

} // namespace Vesk::effectwriters
