// The demo level's machines: a door hinged to the world in the hall, a lamp hanging on two springs
// from the hall's ceiling, a buoy floating on the ocean outdoors, and a lift under the lamp that
// rises and turns along its curves and bumps the lamp at the top of its way. The world demo, the
// game and the tests share them.
#pragma once

#include <vector>

#include "mesh/MeshWriters.h"
#include "world/BrushWriters.h"
#include "world/DemoUnits.h"
#include "world/WorldDemo.h"

namespace Vesk::worldfile
{

// Save ids of the machines.
inline constexpr uint32_t kDemoDoorSaveId = 50;
inline constexpr uint32_t kDemoLampSaveId = 51;
inline constexpr uint32_t kDemoBuoySaveId = 52;
inline constexpr uint32_t kDemoLiftSaveId = 53;

// Their models (boxes with collision meshes).
inline constexpr const char* kDemoDoorModelPath = "models\\machine_door.vmf";
inline constexpr const char* kDemoLampModelPath = "models\\machine_lamp.vmf";
inline constexpr const char* kDemoBuoyModelPath = "models\\machine_buoy.vmf";
inline constexpr const char* kDemoLiftModelPath = "models\\machine_lift.vmf";

// The door's hinge (world space): its edge at the hall's east side, turning about y.
inline constexpr Vec3 kDemoDoorHinge = DemoAt(4.6f, 1.55f, -2.0f);
// Half its width (its height is 2, its thickness 0.1).
inline constexpr float kDemoDoorHalfWidth = 1.3f * kDemoScale;
// Where the lamp hangs, and the ceiling points its springs hold to: over the lift's edge, so that
// the rising lift catches its side and tips it aside; hung square over the lift, it would come to
// rest on the lift and hold it where it met it.
inline constexpr Vec3 kDemoLampAt = DemoAt(-2.8f, 2.9f, -3.0f);
// Where the buoy floats, inside the ocean's water zone.
inline constexpr Vec3 kDemoBuoyAt = DemoAt(25.0f, 0.0f, 25.0f);
// The lift's start; its curve raises it by kDemoLiftRise and back in kDemoLiftPeriod seconds,
// turning it a quarter round and back.
inline constexpr Vec3 kDemoLiftAt = DemoAt(-3.5f, 0.8f, -3.0f);
inline constexpr float kDemoLiftRise = 2.0f * kDemoScale;
inline constexpr float kDemoLiftPeriod = 8.0f;

// The machines' brushes; their curves are appended to tracks (the global physics chunk's), whose
// indices the lift's motion record names.
void AppendDemoMachines(std::vector<BrushDesc>& brushes, std::vector<writers::TrackRecord>& tracks);
// Their model files.
void AppendDemoMachineFiles(std::vector<WorldDemoFile>& files);

} // namespace Vesk::worldfile
