#include "world/DemoCrates.h"

#include "Core/VScriptSave.h"
#include "landscape/LandscapeDemo.h"
#include "mesh/MeshDemo.h"
#include "textures/DemoTextures.h"
#include "world/BreakableWriters.h"
#include "world/DemoUnits.h"
#include "world/WorldModelWriters.h"

namespace Vesk::worldfile
{

BrushDesc DemoFallingCrate(uint32_t saveId, const Vec3& at, const char* model)
{
    BrushDesc crate;
    crate.saveId = saveId;
    crate.name = model;
    crate.position = at;
    crate.colour = kDemoCrateColour;
    crate.subChunks = {BrushVisAreaSub(1)};
    crate.hasPhysics = true;
    crate.physics.a = 1;             // "Wood"
    crate.physics.templateIndex = 1; // "DynamicBrush"
    BodyInitDesc init;
    init.flags = 0x8; // woken at load
    crate.physics.data = BodyInitBytes(init);
    return crate;
}

namespace
{

// A floor slab in the middle of a room of the demo (both are 10 deep along z).
BrushDesc DemoFloor(uint32_t saveId, uint32_t room, float z)
{
    BrushDesc floor;
    floor.saveId = saveId;
    floor.name = kDemoRoomFloorModelPath;
    floor.position = {0.0f, kDemoFloorTop - 0.25f * kDemoScale, z};
    floor.colour = 0xFF6A5A48u; // the tint of its room's light: dark planks
    floor.subChunks = {BrushVisAreaSub(room)};
    return floor;
}

} // namespace

BrushDesc DemoStoreFloor(uint32_t saveId)
{
    return DemoFloor(saveId, 1, 5.0f * kDemoScale);
}

BrushDesc DemoHallFloor(uint32_t saveId)
{
    return DemoFloor(saveId, 0, -5.0f * kDemoScale);
}

Bytes DemoStoreFloorModel()
{
    VScriptSave::Block skins{VScriptSave::Block::Root{}};
    writers::AddDemoSkin(skins, "planks", {"box"}, 0.45f, 0.36f, 0.28f, "world", textures::kWoodTexturePath);
    return BoxModelFile(DemoAt(-4.9f, -0.25f, -4.9f), DemoAt(4.9f, 0.25f, 4.9f), "box", &skins);
}

Bytes DemoRoomFloorModel()
{
    // Its room from wall to wall but for a hair at each (where the hall's and the store's floors
    // meet in the doorway, a figure walking across keeps to the room it is in): nothing thrown
    // falls past its edges.
    VScriptSave::Block skins{VScriptSave::Block::Root{}};
    writers::AddDemoSkin(skins, "planks", {"box"}, 0.45f, 0.36f, 0.28f, "world", textures::kWoodTexturePath);
    return BoxModelFile(DemoAt(-4.99f, -0.25f, -4.99f), DemoAt(4.99f, 0.25f, 4.99f), "box", &skins);
}

Bytes DemoSolidCrateModel()
{
    // The crate's own mesh and skin, with its box as a collision mesh.
    VScriptSave::Block skins{VScriptSave::Block::Root{}};
    writers::AddDemoSkin(skins, "wood", {"crate"}, 0.72f, 0.55f, 0.34f, "world", textures::kWoodTexturePath);
    writers::ModelDesc model = writers::DemoCrateModelDesc();
    const Vec3 lo{-kDemoCrateHalf, -kDemoCrateHalf, -kDemoCrateHalf}, hi{kDemoCrateHalf, kDemoCrateHalf, kDemoCrateHalf};
    model.collisionSets = {{{"crate", 3, BoxCollisionMesh(lo, hi)}}};
    model.config = &skins;
    return writers::ModelFile(model);
}

void AppendDemoHidingCrates(std::vector<BrushDesc>& brushes)
{
    ByteWriter mark;
    mark.U32(0); // a body hide
    mark.U32(0); // its template found by the model's name
    const struct
    {
        uint32_t saveId, room;
        float x, z;
    } crates[] = {{kDemoBodyHideSaveId, 0, kDemoHallHideX, kDemoHallHideZ},
                  {kDemoStoreBodyHideSaveId, 1, kDemoStoreHideX, kDemoStoreHideZ}};
    for (const auto& c : crates)
    {
        BrushDesc hide;
        hide.saveId = c.saveId;
        hide.name = kDemoHidingCrateModelPath;
        hide.position = {c.x * kDemoScale, kDemoFloorTop + kDemoCrateHalf, c.z * kDemoScale};
        hide.colour = kDemoCrateColour;
        hide.subChunks = {BrushVisAreaSub(c.room), BrushSubChunk{ChunkTag("ACTM"), mark.Get()}};
        brushes.push_back(hide);
    }
}

std::vector<DemoCrateSpot> DemoFallingCrateSpots()
{
    // Two side by side and one dropped onto the second from higher up.
    return {{2, DemoAt(-2.0f, 2.5f, 4.0f)}, {3, DemoAt(2.0f, 2.0f, 4.0f)}, {8, DemoAt(2.1f, 3.5f, 4.1f)}};
}

namespace
{
// A vertex of both of the ground's levels of detail (250 apart from -2000, in the engine's units as
// the ground is laid out), inside the world's quad tree and away from the rooms.
constexpr float kGroundCrateX = 0.0f, kGroundCrateZ = 1000.0f;
} // namespace

float DemoGroundCrateGround()
{
    return landscape::DemoHeight(kGroundCrateX, kGroundCrateZ);
}

DemoCrateSpot DemoGroundCrateSpot()
{
    return {kDemoGroundCrateSaveId,
            {kGroundCrateX, DemoGroundCrateGround() + 1.5f * kDemoScale, kGroundCrateZ}};
}

BrushDesc DemoGroundCrate(const char* model)
{
    const DemoCrateSpot spot = DemoGroundCrateSpot();
    BrushDesc crate = DemoFallingCrate(spot.saveId, spot.at, model);
    crate.subChunks.clear(); // outdoors
    return crate;
}

} // namespace Vesk::worldfile
