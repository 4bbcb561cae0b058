#include "world/DemoMachines.h"

#include <cmath>

#include "world/BreakableWriters.h"
#include "world/DemoCrates.h"
#include "world/WorldModelWriters.h"

namespace Vesk::worldfile
{

namespace
{

// The demo configuration's templates and materials.
constexpr uint8_t kDynamicTemplate = 1, kDebrisTemplate = 3;
constexpr uint8_t kWood = 1, kMetal = 3;

BrushDesc Machine(uint32_t saveId, const char* model, const Vec3& at, uint32_t room, uint8_t material,
                  uint8_t templateIndex)
{
    BrushDesc b;
    b.saveId = saveId;
    b.name = model;
    b.position = at;
    if (room != 0xFFFFFFFFu)
        b.subChunks = {BrushVisAreaSub(room)};
    b.hasPhysics = true;
    b.physics.a = material;
    b.physics.templateIndex = templateIndex;
    return b;
}

// A rigid body made at load that keeps its controller while it sleeps.
BrushDesc Body(uint32_t saveId, const char* model, const Vec3& at, uint32_t room, uint8_t material,
               BodyInitDesc init)
{
    BrushDesc b = Machine(saveId, model, at, room, material, kDynamicTemplate);
    init.flags |= 0x8 | 0x4;
    b.physics.data = BodyInitBytes(init);
    return b;
}

// A scripted mover started at load.
BrushDesc Mover(uint32_t saveId, const char* model, const Vec3& at, uint32_t room, uint8_t material,
                uint8_t templateIndex, MotionInitDesc motion)
{
    BrushDesc b = Machine(saveId, model, at, room, material, templateIndex);
    motion.flags |= 0x8;
    b.subChunks.push_back(BrushScriptPhysicsSub(MotionInitBytes(motion)));
    return b;
}

constexpr float kLampHalf = 0.15f * kDemoScale;

} // namespace

void AppendDemoMachines(std::vector<BrushDesc>& brushes, std::vector<writers::TrackRecord>& tracks)
{
    // The door: its panel reaches west from the hinge, clear of the hall's floor.
    BodyInitDesc door;
    door.flags = 0x1 | (1u << 16); // a hinge
    door.anchor = kDemoDoorHinge;
    door.axis = {0.0f, 1.0f, 0.0f};
    brushes.push_back(Body(kDemoDoorSaveId, kDemoDoorModelPath,
                           {kDemoDoorHinge[0] - kDemoDoorHalfWidth, kDemoDoorHinge[1], kDemoDoorHinge[2]}, 0, kWood, door));

    // The lamp: two springs from its top corners to the ceiling, a little wider apart. A long
    // spring pulls by its stretch alone, but the damping its ratio gives grows with the square
    // root of its length: the ratio falls as much, so the sway dies away alike at any size.
    BodyInitDesc lamp;
    lamp.flags = 0x2;
    for (float side : {-1.0f, 1.0f})
        lamp.springs.push_back(
            {-1,
             {side * kLampHalf, kLampHalf, 0.0f},
             {kDemoLampAt[0] + side * 0.5f * kDemoScale, 4.0f * kDemoScale, kDemoLampAt[2]},
             0.02f,
             0.1f / std::sqrt(kDemoScale)});
    brushes.push_back(Body(kDemoLampSaveId, kDemoLampModelPath, kDemoLampAt, 0, kMetal, lamp));

    // The buoy: it holds its height above the waves and tilts with them; nothing blocks it.
    MotionInitDesc buoy;
    buoy.kind = 5;
    buoy.valueA = 0.6f; // tilt gain
    buoy.valueB = 0.8f; // height gain
    brushes.push_back(
        Mover(kDemoBuoySaveId, kDemoBuoyModelPath, kDemoBuoyAt, 0xFFFFFFFFu, kWood, kDebrisTemplate, buoy));

    // The lift: up and down along its position curve, a quarter turn and back along its rotation
    // curve, looping. At the top of its way it bumps the lamp: the lamp blocks it and it pushes
    // the lamp up and aside.
    writers::TrackRecord rise;
    rise.type = 2;
    rise.keys = {writers::TrackKey{0.0f, {0.0f, 0.0f, 0.0f}},
                 writers::TrackKey{kDemoLiftPeriod * 0.5f, {0.0f, kDemoLiftRise, 0.0f}},
                 writers::TrackKey{kDemoLiftPeriod, {0.0f, 0.0f, 0.0f}}};
    writers::TrackRecord turn;
    turn.type = 3;
    turn.keys = {writers::TrackKey{0.0f, {0.0f, 0.0f, 0.0f, 1.0f}},
                 writers::TrackKey{kDemoLiftPeriod * 0.5f, {0.0f, 0.70710678f, 0.0f, 0.70710678f}},
                 writers::TrackKey{kDemoLiftPeriod, {0.0f, 0.0f, 0.0f, 1.0f}}};
    MotionInitDesc lift;
    lift.kind = 6; // looping curves
    lift.trackA = uint16_t(tracks.size());
    lift.trackB = uint16_t(tracks.size() + 1);
    lift.trackMode = 0; // with the rotation curve
    tracks.push_back(rise);
    tracks.push_back(turn);
    brushes.push_back(Mover(kDemoLiftSaveId, kDemoLiftModelPath, kDemoLiftAt, 0, kMetal, kDynamicTemplate, lift));
}

void AppendDemoMachineFiles(std::vector<WorldDemoFile>& files)
{
    const float door = kDemoDoorHalfWidth;
    files.push_back({kDemoDoorModelPath, TintedBoxModelFile({-door, -1.0f * kDemoScale, -0.05f * kDemoScale},
                                                            {door, 1.0f * kDemoScale, 0.05f * kDemoScale},
                                                            "door", 0.5f, 0.35f, 0.2f)});
    files.push_back({kDemoLampModelPath,
                     TintedBoxModelFile({-kLampHalf, -kLampHalf, -kLampHalf},
                                        {kLampHalf, kLampHalf, kLampHalf}, "lamp", 0.9f, 0.85f, 0.6f,
                                        textures::kMetalTexturePath)});
    files.push_back(
        {kDemoBuoyModelPath, TintedBoxModelFile(DemoAt(-0.5f, -0.5f, -0.5f), DemoAt(0.5f, 0.5f, 0.5f), "buoy",
                                                0.9f, 0.3f, 0.1f, textures::kMetalTexturePath)});
    files.push_back(
        {kDemoLiftModelPath, TintedBoxModelFile(DemoAt(-0.6f, -0.075f, -0.6f), DemoAt(0.6f, 0.075f, 0.6f),
                                                "lift", 0.4f, 0.4f, 0.45f, textures::kMetalTexturePath)});
}

} // namespace Vesk::worldfile
