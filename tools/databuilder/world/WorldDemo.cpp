// The demo level's world file.
#include "world/WorldDemo.h"

#include <cstring>

#include "Core/VScript.h"
#include "ImageWriter.h"
#include "Core/VScriptSave.h"
#include "effects/EffectDemo.h"
#include "effects/EffectWriters.h"
#include "landscape/LandscapeDemo.h"
#include "mesh/MeshDemo.h"
#include "world/BreakableWriters.h"
#include "world/ClothWriters.h"
#include "world/DemoCrates.h"
#include "world/DemoDoorsLifts.h"
#include "world/DemoMiniGameDoors.h"
#include "world/DemoLamps.h"
#include "world/DemoMachines.h"
#include "world/DemoPool.h"
#include "world/DemoRendering.h"
#include "world/DemoUnits.h"
#include "world/DemoVegetation.h"
#include "world/BrushWriters.h"
#include "world/VisAreaWriters.h"
#include "world/WorldModelWriters.h"
#include "world/DemoAIWorld.h"
#include "world/DemoAnchors.h"
#include "world/DemoNavigation.h"
#include "world/VisionMapWriters.h"
#include "world/WorldChunkWriters.h"
#include "world/WorldStateWriter.h"

namespace Vesk::worldfile
{

namespace
{

const landscape::DemoFile* FindLandscapeFile(const std::vector<landscape::DemoFile>& files, const char* path)
{
    for (const landscape::DemoFile& f : files)
        if (f.path == path)
            return &f;
    return nullptr;
}

void AddFloats(VScriptSave::Block* b, const char* key, std::initializer_list<float> values)
{
    VScriptSave::Key* k = b->NewKey(key);
    for (float f : values)
        k->AddFloat(f);
}

// The demo's open water: a calm swell from the south-west with a warm highlight.
void AddDemoOcean(VScriptSave::Block& root)
{
    VScriptSave::Block* ocean = root.NewBlock("Ocean");
    ocean->NewKey("WaveDirection")->AddFloat(-135.0f);
    ocean->NewKey("WaveAmplitude")->AddFloat(0.6f * kDemoScale);
    ocean->NewKey("WaveSpeed")->AddFloat(1.5f);
    ocean->NewKey("WaveLength")->AddFloat(320.0f * kDemoScale);
    VScriptSave::Key* fog = ocean->NewKey("WaterFogColor");
    for (int32_t v : {0x0C, 0x3A, 0x48, 0x01})
        fog->AddInt(v);
    VScriptSave::Key* sun = ocean->NewKey("SunSpecularColor");
    for (int32_t v : {0xF0, 0xD8, 0x90, 0x00})
        sun->AddInt(v);
}

// The properties: the demo ground's "Terrain" and "Sky" blocks as the landscape writes them, with
// the world's quad tree, sun and fog.
Bytes DemoProperties(const std::vector<landscape::DemoFile>& land)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    if (const landscape::DemoFile* world = FindLandscapeFile(land, landscape::kDemoWorldPath);
        world != nullptr && world->bytes.size() > 4)
    {
        VScript script;
        if (const VScriptBlock* blocks =
                script.Load(world->bytes.data() + 4, uint32_t(world->bytes.size() - 4), "demo"))
            root.CopyFrom(blocks);
    }
    // The yard's trees and grass.
    if (VScriptSave::Block* terrain = root.FindBlock("Terrain"))
        terrain->NewKey("Vegetation")->AddString(kDemoVegetationPath);
    VScriptSave::Block* qt = root.NewBlock("QuadTree");
    qt->NewKey("AreaWidth")->AddFloat(512.0f * kDemoScale);
    qt->NewKey("AreaLength")->AddFloat(512.0f * kDemoScale);
    qt->NewKey("MinHeight")->AddFloat(-50.0f * kDemoScale);
    qt->NewKey("MaxHeight")->AddFloat(200.0f * kDemoScale);
    qt->NewKey("Subdiv")->AddInt(16);
    VScriptSave::Block* env = root.NewBlock("Env");
    VScriptSave::Block* sun = env->NewBlock("SunLight");
    AddFloats(sun, "Diffuse", {1.0f, 0.95f, 0.85f});
    AddFloats(sun, "Specular", {0.6f, 0.6f, 0.6f});
    AddFloats(sun, "Ambient", {0.3f, 0.32f, 0.4f});
    AddFloats(sun, "Direction", {-0.4f, -0.8f, 0.45f});
    sun->NewKey("Shadow")->AddFloat(0.4f);
    sun->NewKey("HasOutdoor")->AddBool(true);
    env->NewKey("FogColor")->AddInt(int32_t(0xFF8096B4u));
    env->NewKey("FogStart")->AddFloat(0.8f);
    env->NewKey("FogEnd")->AddFloat(0.97f);
    VScriptSave::Block* filters = root.NewBlock("Filters");
    filters->NewKey("GlowEnabled")->AddBool(true);
    filters->NewKey("GlowSky")->AddInt(128);
    filters->NewKey("TableTexture")->AddString(kDemoWorldTableName);
    filters->NewKey("TableFactor")->AddFloat(1.0f);
    AddDemoOcean(root);
    return PropertiesChunk(root);
}

std::vector<LightDesc> DemoLights()
{
    LightDesc lamp;
    lamp.name = "room_lamp";
    lamp.id = 0x101;
    lamp.flags = 0x1 | 0x10;
    lamp.position = DemoAt(0.0f, 3.0f, -5.0f);
    // A warm white bulb, dim enough that the hall's plaster keeps its own colour under it (the
    // lamps' light is added over the surfaces' pictures).
    lamp.diffuse = {0.6f, 0.56f, 0.48f, 1.0f};
    lamp.radius = 8.0f * kDemoScale;
    LightDesc flicker = lamp;
    flicker.name = "torch";
    flicker.id = 0x102;
    flicker.flags = 0x1 | 0x10 | 0x10000;
    flicker.position = DemoAt(0.0f, 2.5f, 5.0f);
    flicker.diffuse = {0.55f, 0.36f, 0.2f, 1.0f};
    flicker.radius = 5.0f * kDemoScale;
    flicker.blink = {0.15f, 0.05f, 0.2f, 0.3f};
    LightDesc yard;
    yard.name = "yard_light";
    yard.id = 0x103;
    yard.flags = 0x1 | 0x2 | 0x20;
    yard.position = DemoAt(0.0f, 10.0f, 20.0f);
    yard.boxMinOffset = DemoAt(-12.0f, -10.0f, -12.0f);
    yard.boxMaxOffset = DemoAt(12.0f, 2.0f, 12.0f);
    yard.radius = 14.0f * kDemoScale;
    yard.intensity = 1.0f;
    yard.viewDistance = 120.0f * kDemoScale;
    return {lamp, flicker, yard};
}

std::vector<ProjectorDesc> DemoProjectors()
{
    ProjectorDesc p;
    p.name = "window_light";
    p.flags = 0x8;
    p.colour = {0.9f, 0.9f, 1.0f};
    p.intensity = 1.5f;
    p.texture = kDemoProjectorPictureName;
    p.viewDistance = 60.0f * kDemoScale;
    p.secondDistance = 30.0f * kDemoScale;
    // Under the store room's ceiling on the right, throwing its picture down onto the floor ahead
    // of the door (the game recolours it and makes it blink).
    p.camera.position = DemoAt(2.5f, 3.8f, 3.0f);
    p.camera.target = DemoAt(2.5f, 0.5f, 6.0f);
    p.camera.direction = {0.0f, -0.74f, 0.67f};
    p.camera.targetDistance = 4.46f * kDemoScale;
    p.camera.projectionMode = 1; // a perspective projection
    p.camera.fov = 0.9f;
    p.camera.nearPlane = 0.1f * kDemoScale;
    p.camera.farPlane = 8.0f * kDemoScale;
    p.id = 0x201;
    return {p};
}

// Two rooms along z, joined by a door at z = 0; the second looks outdoors through a window.
std::vector<RoomDesc> DemoRooms()
{
    RoomDesc hall = BoxRoomDesc("hall", DemoAt(-5.0f, 0.0f, -10.0f), DemoAt(5.0f, 4.0f, 0.0f));
    RoomDesc store = BoxRoomDesc("store", DemoAt(-5.0f, 0.0f, 0.0f), DemoAt(5.0f, 4.0f, 10.0f));
    hall.visibleRooms = {1};
    store.visibleRooms = {0};
    // The hall door's leaf stands in the doorway between them: the store room collides with it too.
    store.linkIds = {kDemoHallDoorLinkId};
    std::vector<RoomDesc> rooms{hall, store};
    LightDemoRooms(rooms);
    return rooms;
}

std::vector<PortalDesc> DemoPortals()
{
    constexpr float u = kDemoScale;
    // The hall's door out into the yard, in its east wall: the opening across x, facing out, wound
    // clockwise as seen from the hall (looking along +x, -z is to the right).
    PortalDesc yard = DoorPortalDesc(kDemoYardDoorPortalId, 0, 0xFFFFFFFFu, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    const float x = 5.0f * u, z0 = kDemoYardDoorZ0 * u, z1 = kDemoYardDoorZ1 * u, top = kDemoYardDoorTop * u;
    yard.vertices = {{x, 0.0f, z0}, {x, 0.0f, z1}, {x, top, z1}, {x, top, z0}};
    yard.normal = {1.0f, 0.0f, 0.0f};
    // Seen through from the yard within 20 of it: the hall shows to whoever walks up to the doorway,
    // not to the views across the yard from afar.
    yard.distanceLimit = 20.0f * u;
    return {DoorPortalDesc(0x401, 0, 1, -1.0f * u, 0.0f, 1.0f * u, 2.5f * u, 0.0f),
            DoorPortalDesc(0x402, 1, 0xFFFFFFFFu, -1.5f * u, 1.0f * u, 1.5f * u, 2.5f * u, 10.0f * u), yard};
}

// The store room's floor and the crates that fall onto it, and the crate that falls onto the
// landscape.
void AppendDemoFallingCrates(std::vector<BrushDesc>& brushes)
{
    for (const DemoCrateSpot& spot : DemoFallingCrateSpots())
        brushes.push_back(DemoFallingCrate(spot.saveId, spot.at, writers::kDemoCrateModelPath));
    brushes.push_back(DemoStoreFloor(kDemoStoreFloorSaveId));
    brushes.push_back(DemoGroundCrate(writers::kDemoCrateModelPath));
}

// The lamp (its switch works the hall's lamp), crates with rigid bodies, a breakable crate and a
// pool of water.
std::vector<BrushDesc> DemoBrushes()
{
    BrushDesc lamp;
    lamp.saveId = 1;
    lamp.objectId = 0x4C485357u; // 'LHSW': the level script switches it
    lamp.name = writers::kDemoCrateModelPath;
    lamp.position = DemoAt(-4.5f, 1.0f, -5.0f);
    lamp.scale = {0.2f, 0.2f, 0.2f};
    lamp.colour = kDemoCrateColour;
    lamp.subChunks = {BrushVisAreaSub(0),
                      BrushLightSwitchSub(2.0f * kDemoScale, {0x101, 0, 0}, {0.0f, 1.0f, 0.0f})};
    std::vector<BrushDesc> brushes{lamp};
    AppendDemoFallingCrates(brushes);
    brushes.push_back(DemoHallFloor(kDemoHallFloorSaveId));
    BrushDesc breakable;
    breakable.saveId = kDemoBreakableSaveId;
    breakable.name = writers::kDemoCrateModelPath;
    breakable.position = {2.0f * kDemoScale, kDemoFloorTop + kDemoCrateHalf,
                          -7.0f * kDemoScale}; // on the hall's floor
    breakable.colour = kDemoCrateColour;
    breakable.flags = 0x800000; // breaks with the explosion model of its name (DemoBreakableCrate)
    breakable.subChunks = {BrushVisAreaSub(0)};
    brushes.push_back(breakable);
    // The crates in the hall and the store that bodies are hidden in.
    AppendDemoHidingCrates(brushes);
    BrushDesc pool;
    pool.saveId = 5;
    pool.name = writers::kDemoCrateModelPath;
    pool.position = DemoAt(30.0f, -0.5f, 30.0f);
    pool.scale = {8.0f, 0.1f, 8.0f};
    pool.colour = 0xFF4870A0u; // the water's tint
    WaterDesc water;
    water.frameCount = 4;
    water.framePattern = "textures:water%02d.dds";
    pool.subChunks = {BrushWaterSub(water)};
    brushes.push_back(pool);
    for (const BrushDesc& b : DemoRenderingBrushes())
        brushes.push_back(b);
    // The table in the hall the demo's pistol lies on.
    BrushDesc table;
    table.saveId = kDemoWeaponTableSaveId;
    table.name = kDemoSolidCrateModelPath; // what lies on it stays on it
    // 1.6 long, 1 deep and 0.8 high, standing on the floor by the west wall, out of the way of the
    // patrol round and its follower from the doorway: its top at kDemoWeaponTableTop.
    table.position = {-4.0f * kDemoScale, 0.5f * (kDemoFloorTop + kDemoWeaponTableTop), -6.0f * kDemoScale};
    table.scale = {1.6f * kDemoScale / (2.0f * kDemoCrateHalf),
                   (kDemoWeaponTableTop - kDemoFloorTop) / (2.0f * kDemoCrateHalf),
                   1.0f * kDemoScale / (2.0f * kDemoCrateHalf)};
    table.colour = kDemoCrateColour;
    table.subChunks = {BrushVisAreaSub(0)};
    brushes.push_back(table);
    return brushes;
}

} // namespace

Bytes DemoWorldFile()
{
    const std::vector<landscape::DemoFile> land = landscape::LandscapeDemoFiles();
    WorldComposer file(1);
    file.AddChunk(ChunkTag("PROP"), DemoProperties(land));
    file.AddChunk(ChunkTag("LTPS"), LightmapsChunk("levels\\demo\\lm_", 2));
    file.AddChunk(ChunkTag("ENVS"),
                  EnvSamplesChunk({{7, DemoAt(0.0f, 2.0f, 0.0f), "textures:terrain\\ground_rock.tga"}}));
    file.AddChunk(ChunkTag("VACP"), RoomParamsPayload(DemoRoomParams(), {}));
    file.AddChunk(ChunkTag("VISA"), VisAreasPayload(DemoRooms()));
    file.AddChunk(ChunkTag("PRTL"), PortalsPayload(DemoPortals()));
    std::vector<BrushDesc> brushes = DemoBrushes();
    std::vector<writers::TrackRecord> physicsTracks(1); // the first is the bob below
    AppendDemoMachines(brushes, physicsTracks);
    AppendDemoClothBrushes(brushes);
    AppendDemoDoorsAndLifts(brushes);
    // The hall's door to the store, after the yard's doors (the level's fifth door).
    brushes.push_back(DemoHallDoor());
    // The cover of the hall's corner fire point.
    brushes.push_back(DemoCornerPillar());
    // The lock and the safe of the HUD's mini-games, after every other door.
    AppendDemoMiniGameDoors(brushes);
    std::vector<LightDesc> lights = DemoLights();
    AppendDemoShadowLamp(lights, brushes);
    // The loading platform the player gets up onto by its edge.
    brushes.push_back(DemoLoadingPlatform());
    // The hall's door out into the yard, the last door.
    brushes.push_back(DemoYardDoor());
    file.AddChunk(ChunkTag("BRSH"), BrushesPayload(brushes, 281, 1));
    file.AddChunk(ChunkTag("LITS"), LightsChunk(lights, DemoBlinkRecords(lights)));
    file.AddChunk(ChunkTag("PRJL"), ProjectorsChunk(DemoProjectors()));
    WorldOccluderDesc wall;
    wall.id = 0x301;
    wall.mesh = writers::BoxOccluder(DemoAt(-0.2f, 0.0f, -4.0f), DemoAt(0.2f, 3.0f, 4.0f));
    wall.boxMin = DemoAt(-0.2f, 0.0f, -4.0f);
    wall.boxMax = DemoAt(0.2f, 3.0f, 4.0f);
    file.AddChunk(ChunkTag("OCCL"), OccludersChunk({wall}));
    writers::TrackRecord bob;
    bob.mode = 1;
    bob.type = 1;
    bob.keys = {writers::TrackKey{0.0f, {0.0f}}, writers::TrackKey{2.0f, {0.5f}}};
    physicsTracks[0] = bob;
    // The ocean's zone outdoors (with waves), then the hall's pool.
    file.AddChunk(ChunkTag("PHSC"), GlobalPhysicsChunk({{1, DemoAt(20.0f, -5.0f, 20.0f),
                                                         DemoAt(40.0f, 0.0f, 40.0f), 1.0f, 0.5f},
                                                        DemoPoolZone()},
                                                       physicsTracks));
    file.AddChunk(ChunkTag("ELIB"), effectwriters::DemoEffectLibrary());
    ParticleDesc sparks;
    sparks.position = DemoAt(6.0f, 2.0f, 0.5f);
    sparks.effectId = effectwriters::EffectID(effectwriters::kDemoSparksID);
    sparks.name = "Sparks";
    file.AddChunk(ChunkTag("PTCL"), ParticlesChunk({sparks}));
    AddDemoAIChunk(file);
    // The outdoor vision map of the level's ground.
    file.AddChunk(ChunkTag("ODGL"), DemoOutdoorVisionMap());
    AddDemoNavigationChunks(file);
    // The anchors come after the waypoints, which bind them.
    AddDemoAnchorChunk(file);
    return file.Build();
}

namespace
{
Bytes SmallDds(const imagewriter::Texel& texel)
{
    const std::string dds = imagewriter::Dds(imagewriter::MakeDds(imagewriter::DdsKind::Texture,
                                                                  imagewriter::DdsFormat::A8R8G8B8, 16, 16, 1, 1),
                                             texel);
    return Bytes(dds.begin(), dds.end());
}
} // namespace

std::vector<WorldDemoFile> WorldDemoFiles()
{
    std::vector<WorldDemoFile> files{{kDemoWorldFilePath, DemoWorldFile()}};
    // The two lightmaps the world file names (soft light across each), and the water's frames.
    for (uint32_t i = 0; i < 2; ++i)
        files.push_back({std::string("levels\\demo\\lm_00") + char('0' + i) + ".dds",
                         SmallDds([i](uint32_t, uint32_t, uint32_t x, uint32_t y)
                                  {
                                      const uint32_t v = 96 + (x + y) * 4 + i * 16;
                                      return 0xFF000000u | (v << 16) | (v << 8) | v;
                                  })});
    for (uint32_t f = 0; f < 4; ++f)
        files.push_back({std::string("textures\\water0") + char('0' + f) + ".dds",
                         SmallDds([f](uint32_t, uint32_t, uint32_t x, uint32_t y)
                                  {
                                      const uint32_t wave = ((x + y + f * 4) % 16) * 6;
                                      return 0xC0000000u | ((40 + wave) << 8) | (120 + wave);
                                  })});
    files.push_back({kDemoFloorModelPath, DemoStoreFloorModel()});
    files.push_back({kDemoRoomFloorModelPath, DemoRoomFloorModel()});
    files.push_back({kDemoSolidCrateModelPath, DemoSolidCrateModel()});
    files.push_back({kDemoHidingCrateModelPath, DemoSolidCrateModel()});
    AppendDemoMachineFiles(files);
    AppendDemoVegetationFiles(files);
    // The decal texture (a dark scorch fading to clear at its rim), the flare texture (a soft
    // round glow) and the saved state the game loads at start.
    const auto radial = [](uint32_t x, uint32_t y)
    {
        const int32_t dx = int32_t(x) * 2 - 15, dy = int32_t(y) * 2 - 15;
        const int32_t d = dx * dx + dy * dy; // 2 .. 450
        return uint32_t(d >= 225 ? 0 : 255 - d * 255 / 225);
    };
    files.push_back({kDemoDecalTexturePath, SmallDds([&](uint32_t, uint32_t, uint32_t x, uint32_t y)
                                                     { return (radial(x, y) << 24) | 0x00201810u; })});
    files.push_back({kDemoFlareTexturePath, SmallDds([&](uint32_t, uint32_t, uint32_t x, uint32_t y)
                                                     {
                                                         const uint32_t a = radial(x, y);
                                                         return (a << 24) | (a << 16) | (a << 8) | (a * 3 / 4);
                                                     })});
    files.push_back({kDemoWorldStatePath, DemoWorldState()});
    // The explosion definitions beside the world: the breakable crate's parts.
    files.push_back({kDemoExplDefinesPath, ExplosionDefinesFile({DemoBreakableCrate(writers::kDemoCrateModelPath)})});
    AppendDemoRenderingFiles(files);
    AppendDemoAIFiles(files);
    for (ClothDemoFile& cloth : DemoClothFiles())
        files.push_back({cloth.path, std::move(cloth.bytes)});
    return files;
}

} // namespace Vesk::worldfile
