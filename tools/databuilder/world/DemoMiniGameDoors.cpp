// The demo world's doors of the HUD's mini-games.
#include "world/DemoMiniGameDoors.h"

#include "landscape/LandscapeDemo.h"
#include "world/DemoCrates.h"
#include "world/WorldFileWriter.h"

namespace Vesk::worldfile
{

namespace
{

constexpr uint32_t Id(const char (&t)[5])
{
    return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 |
           uint32_t(uint8_t(t[3]));
}

void Put(Bytes& out, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

void PutF32(Bytes& out, float f)
{
    uint32_t v;
    static_assert(sizeof(v) == sizeof(f));
    __builtin_memcpy(&v, &f, 4);
    Put(out, v, 4);
}

// A swinging leaf of 1 (or the width) x 2 units, 0.2 thick, locked by its lock-picking level; a setting other
// than 0 makes it a safe (the option follows the record). It is the solid crate, as every door's
// leaf is: its collision mesh stops whoever walks into it while it is shut and moves with it. A
// keyhole lets the player look through it while it is shut; a room (its index) holds an indoor
// door's leaf.
BrushDesc LockedLeaf(uint32_t saveId, uint32_t objectId, float x, float z, float ground, uint16_t level,
                     uint16_t setting, bool keyhole = false, int32_t room = -1, float width = 1.0f * kDemoScale)
{
    constexpr float kHeight = 2.0f * kDemoScale;
    BrushDesc leaf;
    leaf.saveId = saveId;
    leaf.objectId = objectId;
    leaf.name = kDemoSolidCrateModelPath;
    leaf.position = {x, ground + 0.5f * kHeight, z};
    leaf.scale = {width / (2.0f * kDemoCrateHalf), kHeight / (2.0f * kDemoCrateHalf),
                  0.2f * kDemoScale / (2.0f * kDemoCrateHalf)};
    leaf.colour = setting != 0 ? 0xFF708090u : 0xFF806040u;
    Bytes record;
    // Opens positive; the option follows; the keyhole.
    Put(record, 0x1u | (setting != 0 ? 0x1000u : 0u) | (keyhole ? 0x2u : 0u), 4);
    PutF32(record, 1.0f);
    PutF32(record, 90.0f);
    Put(record, 0, 4);     // no portal
    Put(record, level, 4); // lock-picking level: it starts locked
    Put(record, 0, 4);     // no second leaf
    if (setting != 0)
        Put(record, setting, 2);
    leaf.subChunks = {BrushSubChunk{ChunkTag("DOOR"), record}};
    if (room >= 0)
        leaf.subChunks.insert(leaf.subChunks.begin(), BrushVisAreaSub(uint32_t(room)));
    return leaf;
}

} // namespace

float DemoYardGround(float x, float z)
{
    return landscape::DemoHeight(x, z);
}

void AppendDemoMiniGameDoors(std::vector<BrushDesc>& brushes)
{
    brushes.push_back(LockedLeaf(kDemoPinLockDoorSaveId, Id("DRP1"), kDemoPinLockDoorX, kDemoPinLockDoorZ,
                                 DemoYardGround(kDemoPinLockDoorX, kDemoPinLockDoorZ), kDemoPinLockLevel, 0,
                                 false, -1, kDemoMiniGameDoorWidth));
    brushes.push_back(LockedLeaf(kDemoSafeDoorSaveId, Id("DRV1"), kDemoSafeDoorX, kDemoSafeDoorZ,
                                 DemoYardGround(kDemoSafeDoorX, kDemoSafeDoorZ), kDemoSafeLevel,
                                 kDemoSafeSetting, false, -1, kDemoMiniGameDoorWidth));
    brushes.push_back(LockedLeaf(kDemoSideDoorSaveId, Id("DRH2"), kDemoSideDoorX, kDemoSideDoorZ, kDemoFloorTop,
                                 kDemoSideDoorLevel, 0, true, 0));
}

} // namespace Vesk::worldfile
