// The demo world's doors and lift.
#include "world/DemoDoorsLifts.h"

#include "landscape/LandscapeDemo.h"
#include "mesh/MeshDemo.h"
#include "world/DemoCrates.h"
#include "world/DemoRendering.h"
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

// Little-endian fields of a custom-parameter block.
struct Record
{
    Bytes bytes;
    Record& U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    Record& F32(float f)
    {
        uint32_t v;
        static_assert(sizeof(v) == sizeof(f));
        __builtin_memcpy(&v, &f, 4);
        return U32(v);
    }
    Record& Text(const std::string& s)
    {
        const uint16_t n = uint16_t(s.size() + 1);
        bytes.push_back(uint8_t(n));
        bytes.push_back(uint8_t(n >> 8));
        bytes.insert(bytes.end(), s.begin(), s.end());
        bytes.push_back(0);
        return *this;
    }
};

// A sliding door's record: the extra block makes it slide (100 degrees slide it by its whole
// width); a portal id names the doorway's portal, which it closes while it is shut.
Bytes SlidingDoorRecord(uint32_t flags, uint32_t portalId)
{
    return Record()
        .U32(flags | 0x10000000)
        .F32(1.0f)
        .F32(100.0f)
        .U32(portalId)
        .U32(0)
        .U32(0)
        .U32(2)
        .U32(1)
        .F32(3.0f)
        .bytes;
}

// A sliding door record of a door that closes by itself.
Bytes SlidingDoor(uint32_t flags)
{
    return SlidingDoorRecord(flags | 0x4, 0);
}

// A door's leaf: the crate's box with its collision mesh, which characters walk into while it
// stands in their way and which moves with it.
BrushDesc Leaf(uint32_t saveId, uint32_t objectId, const Vec3& at)
{
    BrushDesc leaf;
    leaf.saveId = saveId;
    leaf.objectId = objectId;
    leaf.name = kDemoSolidCrateModelPath;
    leaf.position = at;
    leaf.colour = 0xFF806040u;
    return leaf;
}

} // namespace

BrushDesc DemoHallDoor()
{
    BrushDesc leaf =
        Leaf(kDemoHallDoorSaveId, Id("DRH1"), {0.0f, kDemoFloorTop + 0.5f * kDemoHallDoorHeight, 0.0f});
    leaf.scale = {kDemoHallDoorWidth / (2.0f * kDemoCrateHalf), kDemoHallDoorHeight / (2.0f * kDemoCrateHalf),
                  kDemoHallDoorThickness / (2.0f * kDemoCrateHalf)};
    // Opens positive, the doorway's portal its own; it stays where it is put.
    leaf.subChunks = {BrushVisAreaSub(0),
                      BrushSubChunk{ChunkTag("DOOR"), SlidingDoorRecord(0x1, kDemoHallDoorPortalId)}};
    leaf.linkId = kDemoHallDoorLinkId;
    return leaf;
}

BrushDesc DemoYardDoor()
{
    // The leaf fills the doorway from the floor to its top, as thick as the store's door; turned a
    // quarter about y (its own x, along which it slides, runs along +z), it slides towards -z as
    // it opens.
    const float height = kDemoYardDoorTop * kDemoScale - kDemoFloorTop;
    BrushDesc leaf = Leaf(kDemoYardDoorSaveId, Id("DRH3"),
                          {kDemoYardDoorX * kDemoScale, kDemoFloorTop + 0.5f * height,
                           0.5f * (kDemoYardDoorZ0 + kDemoYardDoorZ1) * kDemoScale});
    leaf.scale = {(kDemoYardDoorZ1 - kDemoYardDoorZ0) * kDemoScale / (2.0f * kDemoCrateHalf),
                  height / (2.0f * kDemoCrateHalf), kDemoHallDoorThickness / (2.0f * kDemoCrateHalf)};
    leaf.rotation = {0.0f, -0.70710678f, 0.0f, 0.70710678f};
    leaf.subChunks = {BrushVisAreaSub(0),
                      BrushSubChunk{ChunkTag("DOOR"), SlidingDoorRecord(0x1, kDemoYardDoorPortalId)}};
    return leaf;
}

void AppendDemoDoorsAndLifts(std::vector<BrushDesc>& brushes)
{
    // The ground the doors stand on and the guard walks over (the yard has none of its own at the
    // rooms' height).
    BrushDesc ground;
    ground.saveId = kDemoLevelDoorGroundSaveId;
    ground.name = kDemoFloorModelPath;
    ground.position = {42.0f * kDemoScale, kDemoFloorTop - 0.25f * kDemoScale, 40.0f * kDemoScale};
    ground.colour = 0xFF6A5A48u;
    brushes.push_back(ground);
    // The lock picker stands 4 along the door from its lock and 4.5 off its door's plane, which
    // is beyond that ground's west and north edges (37.1 and 44.9), and the cover routine takes
    // him on from there: a wider apron of the same slab, at the same height, carries him (x 29.2
    // to 54.8, z 35.2 to 64.8).
    BrushDesc apron = ground;
    apron.saveId = kDemoLevelDoorApronSaveId;
    apron.position = {42.0f * kDemoScale, kDemoFloorTop - 0.25f * kDemoScale, 50.0f * kDemoScale};
    apron.scale = {2.6f, 1.0f, 3.0f};
    brushes.push_back(apron);
    // The landscape lies flat under both, a hand under their top.
    constexpr landscape::DemoFlatGround flat = landscape::kDemoApronGround;
    static_assert(flat.x0 <= 42.0f - 2.6f * 4.9f && flat.x1 >= 42.0f + 2.6f * 4.9f && flat.z0 <= 40.0f - 4.9f &&
                  flat.z1 >= 50.0f + 3.0f * 4.9f && landscape::kDemoFlatGround < kDemoFloorTop);

    // The swinging door: two leaves of 1 x 2 units, 0.2 thick, leaving a doorway of 2 units; the
    // first leaf carries the record, the second is named by its id.
    constexpr float kLeafHeight = 2.0f * kDemoScale;
    const Vec3 leafScale{1.0f * kDemoScale / (2.0f * kDemoCrateHalf), kLeafHeight / (2.0f * kDemoCrateHalf),
                         0.2f * kDemoScale / (2.0f * kDemoCrateHalf)};
    BrushDesc left = Leaf(kDemoLevelDoorLeftSaveId, Id("DRL1"),
                          {39.5f * kDemoScale, kDemoFloorTop + 0.5f * kLeafHeight, 40.0f * kDemoScale});
    left.scale = leafScale;
    const Bytes swing =
        Record()
            .U32(0x1 | 0x4 | 0x40000000 | 0x10000000) // positive, shuts itself; sounds, extra block
            .F32(1.0f)
            .F32(90.0f)
            .U32(0)
            .U32(2) // lock-picking level: it starts locked
            .U32(Id("DRL2"))
            .Text("door_open")
            .Text("door_close")
            .U32(0x4) // the extra block holds its trap: the level's small grenade 'TRP1'
            .U32(Id("TRP1"))
            .bytes;
    left.subChunks = {BrushSubChunk{ChunkTag("DOOR"), swing}};
    brushes.push_back(left);
    BrushDesc right = Leaf(kDemoLevelDoorRightSaveId, Id("DRL2"),
                           {40.5f * kDemoScale, kDemoFloorTop + 0.5f * kLeafHeight, 40.0f * kDemoScale});
    right.scale = leafScale;
    brushes.push_back(right);

    BrushDesc slide = Leaf(kDemoLevelSlideDoorSaveId, Id("DRS1"),
                           {44.0f * kDemoScale, kDemoFloorTop + kDemoCrateHalf, 40.0f * kDemoScale});
    slide.subChunks = {BrushSubChunk{ChunkTag("DOOR"), SlidingDoor(0x1)}};
    brushes.push_back(slide);

    // The lift: a platform of 2 x 2 units on the ground, floors at 0 and 3 above its base, a
    // sliding door in front of each. Its riders are found in the box above the platform.
    BrushDesc cabin =
        Leaf(kDemoLevelLiftSaveId, Id("LFT1"),
             {48.0f * kDemoScale, kDemoFloorTop + 0.5f * kDemoYardLiftThickness, 40.0f * kDemoScale});
    // A slab of the rooms' floor (9.8 x 0.5 x 9.8), which characters stand on.
    cabin.name = kDemoFloorModelPath;
    cabin.scale = {kDemoYardLiftWidth / (9.8f * kDemoScale), kDemoYardLiftThickness / (0.5f * kDemoScale),
                   kDemoYardLiftWidth / (9.8f * kDemoScale)};
    const Bytes lift = Record()
                           .U32(0x1001) // the start and stop sounds follow
                           .U32(0x1)    // its own box
                           .F32(0.0f)
                           .F32(1.0f)
                           .F32(0.0f) // up
                           .F32(2.0f * kDemoScale)
                           .F32(1.0f)
                           .F32(0.0f) // speed, ramp, no sway
                           .U32(2)
                           .F32(3.0f) // the doors stay open 3 s
                           .Text("lift_move")
                           .U32(0)
                           .F32(0.0f)
                           .U32(Id("LFD0"))
                           .F32(kDemoYardLiftRise)
                           .U32(Id("LFD1"))
                           .F32(48.0f * kDemoScale)
                           .F32(kDemoFloorTop + 0.5f * kDemoYardLiftThickness)
                           .F32(40.0f * kDemoScale)
                           .U32(0)
                           // The box: the platform and the room of a figure above it.
                           .F32(0.0f)
                           .F32(0.5f * kDemoYardLiftBoxHeight)
                           .F32(0.0f)
                           .F32(kDemoYardLiftWidth)
                           .F32(kDemoYardLiftBoxHeight)
                           .F32(kDemoYardLiftWidth)
                           .Text("lift_start")
                           .Text("lift_stop")
                           .Text("")
                           .bytes;
    cabin.subChunks = {BrushSubChunk{ChunkTag("LIFT"), lift}};
    brushes.push_back(cabin);
    for (int floor = 0; floor < 2; ++floor)
    {
        BrushDesc door =
            Leaf(floor == 0 ? kDemoLevelLiftDoor0SaveId : kDemoLevelLiftDoor1SaveId,
                 floor == 0 ? Id("LFD0") : Id("LFD1"),
                 {48.0f * kDemoScale, kDemoFloorTop + kDemoCrateHalf + kDemoYardLiftRise * float(floor),
                  40.0f * kDemoScale + 0.5f * kDemoYardLiftWidth + kDemoCrateHalf + 0.05f * kDemoScale});
        door.subChunks = {BrushSubChunk{ChunkTag("DOOR"), SlidingDoor(0x1 & ~0x4u)}};
        brushes.push_back(door);
    }

    // The gate: locked without a lock to pick, and closed to characters; only a script opens it.
    BrushDesc gate =
        Leaf(kDemoGateSaveId, Id("DRG1"), {kDemoGateX, kDemoFloorTop + 0.5f * kDemoGateHeight, kDemoGateZ});
    gate.scale = {kDemoGateWidth / (2.0f * kDemoCrateHalf), kDemoGateHeight / (2.0f * kDemoCrateHalf),
                  kDemoGateThickness / (2.0f * kDemoCrateHalf)};
    const Bytes gateRecord = Record().U32(kDemoGateFlags).F32(1.0f).F32(90.0f).U32(0).U32(0).U32(0).bytes;
    gate.subChunks = {BrushSubChunk{ChunkTag("DOOR"), gateRecord}};
    brushes.push_back(gate);
}

} // namespace Vesk::worldfile
