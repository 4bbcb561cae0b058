// The demo level's AI data: the world file's global AI chunk (bounds, an obstacle, a vision box,
// a 2D and a 3D sound fader, a body-hiding box), and the jobs and zones files beside the world.
#pragma once

#include <vector>

#include "world/WorldDemo.h"
#include "world/WorldFileWriter.h"

namespace Vesk::worldfile
{

// The mission's name (the jobs file's folder) and the guard's job identifier.
inline constexpr const char* kDemoMissionName = "demo";
inline constexpr const char* kDemoGuardJobId = "GRD1";
inline constexpr const char* kDemoJobsPath = "levels\\demo\\jobs.veskvs";
inline constexpr const char* kDemoZonesPath = "levels\\demo\\zones.veskvs";

// The body of the demo world's 'AI  ' chunk (version 0x1005).
Bytes DemoAIChunk();
// Adds the chunk to the world file.
void AddDemoAIChunk(WorldComposer& file);
// A jobs or zones file without any block: a level whose guards have no jobs and no zones.
Bytes EmptyConfigFile();
// Adds the jobs and zones files to the demo's files.
void AppendDemoAIFiles(std::vector<WorldDemoFile>& files);

} // namespace Vesk::worldfile
