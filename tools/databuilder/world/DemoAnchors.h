// The demo level's anchors: the world file's anchor chunk ('AIAN') with a bench in the hall, run
// by the anchor script, an alarm phone in the store, the patrol's window, the two benches of
// guard09's round in the hall and two search corners, each on a waypoint of the level's networks
// (their classes are in "Scripts\anchors.veskvs").
#pragma once

#include "world/WorldFileWriter.h"

namespace Vesk::worldfile
{

// The body of the demo world's 'AIAN' chunk.
Bytes DemoAnchorChunk();
// Adds the chunk to the world file.
void AddDemoAnchorChunk(WorldComposer& file);

} // namespace Vesk::worldfile
