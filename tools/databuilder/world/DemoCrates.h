// The demo level's falling crates: rigid-body brushes of the "DynamicBrush" template and the
// "Wood" material whose body init records wake them at load, the store room's floor they land on
// (a static slab with a collision mesh), and one outdoors that lands on the landscape. The world
// demo and the tests share them.
#pragma once

#include <vector>

#include "game/DemoScale.h"
#include "world/BrushWriters.h"
#include "world/WorldFileWriter.h"

namespace Vesk::worldfile
{

inline constexpr const char* kDemoFloorModelPath = "models\\store_floor.vmf";
// The rooms' floor slabs: the same planks, from wall to wall of a room (9.98 on a side).
inline constexpr const char* kDemoRoomFloorModelPath = "models\\room_floor.vmf";
// The floor's top, and where a crate (0.5 on a side) rests on it.
inline constexpr float kDemoFloorTop = 0.5f * kDemoScale;
inline constexpr float kDemoCrateHalf = 0.25f * kDemoScale;

// The crate's model with a collision box of its size: what is built of it (the weapons' table)
// carries what is put on it and stands in the way of thrown things and rays. The plain crate
// model has none: its rigid bodies take their box from their template.
inline constexpr const char* kDemoSolidCrateModelPath = "models\\solid_crate.vmf";
Bytes DemoSolidCrateModel();

// The crates' tint of their room's light: light wood.
inline constexpr uint32_t kDemoCrateColour = 0xFF907050u;

// A crate woken at load (the demo configuration's template 1 and material 1).
BrushDesc DemoFallingCrate(uint32_t saveId, const Vec3& at, const char* model);
// The store room's floor slab (room 1), its top at kDemoFloorTop.
BrushDesc DemoStoreFloor(uint32_t saveId);
// The hall's floor slab (room 0), the same slab: the walking figure crosses both.
BrushDesc DemoHallFloor(uint32_t saveId);
// The floor's model file (the slab the doors, the lift and the pillar are made of).
Bytes DemoStoreFloorModel();
// The rooms' floor model file.
Bytes DemoRoomFloorModel();
// The demo's falling crates: their save ids and where they start; the floor's save id.
struct DemoCrateSpot
{
    uint32_t saveId;
    Vec3 at;
};
std::vector<DemoCrateSpot> DemoFallingCrateSpots();
inline constexpr uint32_t kDemoStoreFloorSaveId = 9;
inline constexpr uint32_t kDemoHallFloorSaveId = 10;
// The crates that are body hiding places: the crate's mesh with a collision box of its size, so
// that a figure walking into one stops at it, in a folder of their own under the name their
// body-hide template goes by ("crate").
inline constexpr const char* kDemoHidingCrateModelPath = "models\\hiding\\crate.vmf";
// The crate in the hall that is a body hiding place: x and z in the demo's unit (its hiding face
// is +z).
inline constexpr uint32_t kDemoBodyHideSaveId = 200;
inline constexpr float kDemoHallHideX = 4.0f, kDemoHallHideZ = -7.0f;
// The crate in the store that is a body hiding place too, on the floor against its front wall
// between the hall's open door (its leaf stands to x = 3) and the loading platform (from x = 3.6),
// a few steps from the corner guard's post: x and z in the demo's unit (its hiding face is +z,
// towards the store).
inline constexpr uint32_t kDemoStoreBodyHideSaveId = 201;
inline constexpr float kDemoStoreHideX = 3.3f, kDemoStoreHideZ = 0.55f;
// The two hiding crates, each marked as a place to hide bodies in (its template found by the
// model's name).
void AppendDemoHidingCrates(std::vector<BrushDesc>& brushes);
// The table in the hall the demo's weapons lie on, and the height of its top.
inline constexpr uint32_t kDemoWeaponTableSaveId = 120;
inline constexpr float kDemoWeaponTableTop = kDemoFloorTop + 0.8f * kDemoScale;

// A crate outdoors that falls onto the landscape: over a ground vertex, away from the rooms, with
// no room of its own.
inline constexpr uint32_t kDemoGroundCrateSaveId = 11;
BrushDesc DemoGroundCrate(const char* model);
// The ground's height under it.
float DemoGroundCrateGround();
DemoCrateSpot DemoGroundCrateSpot();

} // namespace Vesk::worldfile
