#include "world/DemoCrates.h"

#include "world/BreakableWriters.h"
#include "world/WorldModelWriters.h"

namespace Vesk::worldfile
{

BrushDesc DemoFallingCrate(uint32_t saveId, const Vec3& at, const char* model)
{
    BrushDesc crate;
    crate.saveId = saveId;
    crate.name = model;
    crate.position = at;
    crate.subChunks = {BrushVisAreaSub(1)};
    crate.hasPhysics = true;
    crate.physics.a = 1;             // "Wood"
    crate.physics.templateIndex = 1; // "DynamicBrush"
    BodyInitDesc init;
    init.flags = 0x8; // woken at load
    crate.physics.data = BodyInitBytes(init);
    return crate;
}

BrushDesc DemoStoreFloor(uint32_t saveId)
{
    BrushDesc floor;
    floor.saveId = saveId;
    floor.name = kDemoFloorModelPath;
    floor.position = {0.0f, kDemoFloorTop - 0.25f, 5.0f};
    floor.subChunks = {BrushVisAreaSub(1)};
    return floor;
}

Bytes DemoStoreFloorModel()
{
    return BoxModelFile({-4.9f, -0.25f, -4.9f}, {4.9f, 0.25f, 4.9f});
}

std::vector<DemoCrateSpot> DemoFallingCrateSpots()
{
    // Two side by side and one dropped onto the second from higher up.
    return {{2, {-2.0f, 2.5f, 4.0f}}, {3, {2.0f, 2.0f, 4.0f}}, {8, {2.1f, 3.5f, 4.1f}}};
}

} // namespace Vesk::worldfile
