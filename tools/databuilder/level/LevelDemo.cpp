#include "level/LevelDemo.h"

#include <cstring>
#include <utility>

#include "level/LevelDemoWorldObjects.h"

#include "AITaskDemo.h"
#include "AIZoneDemo.h"
#include "ImageWriter.h"
#include "PhysicsConfig.h"
#include "landscape/LandscapeDemo.h"
#include "support/GameChunkWriter.h"
#include "world/DemoAIWorld.h"
#include "world/DemoCrates.h"
#include "world/DemoLamps.h"
#include "world/SmallLevelWriters.h"
#include "world/VisionMapWriters.h"
#include "world/WorldDemo.h"
#include "world/WorldFileWriter.h"

namespace Vesk::levelwriters
{

namespace
{

using gamechunks::Bytes;
using gamechunks::Chunk;
using gamechunks::Tag;

// A place on the floor and one on the hall's weapon table: x and z in the demo's unit, the heights
// as the world has them.
gamechunks::Vec3 OnFloor(float x, float z)
{
    return {x * kDemoScale, worldfile::kDemoFloorTop, z * kDemoScale};
}
// A place on the landscape's ground outside the buildings: on its hills' height there.
gamechunks::Vec3 OnGround(float x, float z)
{
    return {x * kDemoScale, landscape::DemoHeight(x * kDemoScale, z * kDemoScale), z * kDemoScale};
}
gamechunks::Vec3 OnTable(float x, float z)
{
    return {x * kDemoScale, worldfile::kDemoWeaponTableTop, z * kDemoScale};
}

Bytes MissionChunk(const std::string& script)
{
    gamechunks::Writer w;
    w.U32(1).Text(script);
    return w.bytes;
}

std::string LevelPath(const char* level, const std::string& file)
{
    return std::string("Levels\\") + level + "\\" + file;
}

// A loading picture: a warm gradient with a band that moves with the picture's number.
std::vector<uint8_t> LoaderFrame(uint32_t number)
{
    using imagewriter::DdsFormat;
    using imagewriter::DdsKind;
    const auto texel = [number](uint32_t, uint32_t, uint32_t x, uint32_t y)
    {
        const bool band = ((y / 16) % 3) == number;
        const uint32_t r = 60 + x * 2, g = 40 + y, b = band ? 200 : 60;
        return 0xFF000000u | (r << 16) | ((g & 0xFF) << 8) | b;
    };
    const std::string image =
        imagewriter::Dds(imagewriter::MakeDds(DdsKind::Texture, DdsFormat::A8R8G8B8, 64, 128, 1, 1), texel);
    return std::vector<uint8_t>(image.begin(), image.end());
}

// One extra parameter of an entity: a text (type 4), a float (1), an integer (2) or a flag (3,
// an integer the AI reads as a yes or no).
struct ExParameter
{
    uint32_t type;
    std::string name;
    std::string text;
    uint32_t word = 0;
};

ExParameter TextParameter(const std::string& name, const std::string& text)
{
    return {4, name, text};
}
ExParameter IntParameter(const std::string& name, int32_t value)
{
    return {2, name, {}, uint32_t(value)};
}
ExParameter FlagParameter(const std::string& name, bool value)
{
    return {3, name, {}, value ? 1u : 0u};
}

// An entity's extra-parameter block: the count, the names and texts, then each entry's type, name
// offset, text offset (from its name) and value.
Bytes ExParameterBlock(const std::vector<ExParameter>& params)
{
    Bytes b;
    const auto put = [&b](uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    };
    Bytes strings;
    std::vector<uint32_t> offsets;
    for (const ExParameter& p : params)
    {
        offsets.push_back(uint32_t(strings.size()));
        strings.insert(strings.end(), p.name.begin(), p.name.end());
        strings.push_back(0);
        if (p.type == 4)
        {
            strings.insert(strings.end(), p.text.begin(), p.text.end());
            strings.push_back(0);
        }
    }
    put(uint32_t(params.size()));
    put(uint32_t(strings.size()));
    b.insert(b.end(), strings.begin(), strings.end());
    for (size_t i = 0; i < params.size(); ++i)
    {
        const ExParameter& p = params[i];
        put(p.type);
        put(offsets[i]);
        put(p.type == 4 ? uint32_t(p.name.size() + 1) : 0u);
        if (p.type != 4)
            put(p.word);
    }
    return b;
}

// The creation flag of a world-file character that thinks (the level sets it on every record it
// reads from the file as well).
constexpr uint32_t kThinks = 0x4000000;

// A demo character's keys: the guards' logic and the guards' uniform as his form, then his own.
std::vector<ExParameter> BrainKeys(std::vector<ExParameter> own)
{
    std::vector<ExParameter> keys = {TextParameter("AI_Logic", "Guard"), TextParameter("AI_Form", demo::kDemoGuardForm)};
    keys.insert(keys.end(), own.begin(), own.end());
    return keys;
}

std::vector<uint8_t> Text(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

} // namespace

std::vector<uint8_t> DemoLevelGameChunks()
{
    Bytes out;
    const auto add = [&out](const char(&tag)[5], const Bytes& body)
    {
        const Bytes chunk = Chunk(Tag(tag), body);
        out.insert(out.end(), chunk.begin(), chunk.end());
    };
    add("MISS", MissionChunk(kDemoLevelName));

    // The spawn point in the hall, looking down the room towards the door.
    gamechunks::TagPointRecord spawn;
    spawn.name = "Active";
    spawn.position = OnFloor(0.0f, -7.0f); // on the floor, not in its slab
    // The second playable character beside him, whom the player selection switches to: his own
    // template (after the colon), so that his id is his own.
    gamechunks::TagPointRecord second;
    second.name = "Second:Partner";
    second.position = OnFloor(3.0f, -7.0f);
    add("TAGP", gamechunks::TagPoints({spawn, second}));

    // The guard's equipment: a rifle on his shoulder and a pistol in his holster. The packs come
    // before the entities that name them.
    gamechunks::EquipmentPackRecord pack;
    pack.name = "guard_pack";
    pack.shoulder = "Rifle";
    pack.pistol = "Pistol";
    add("EQMP", gamechunks::EquipmentPacks({pack}));

    // A guard in the store room, equipped from his pack. Every character of the world file thinks:
    // the level makes each one's AI actor from his record's AI keys (it marks every record it reads
    // as one of the file's; the records say so too).
    gamechunks::EntityRecord guard;
    guard.classAndTemplate = "Actor\\Guard";
    guard.name = "guard01";
    guard.flags = kThinks;
    guard.position = OnFloor(1.0f, 7.5f); // on the floor, clear of the crates
    guard.id = Tag("GRD1");
    // His AI: the guards' kind in the guards' uniform, a middling aim, always awake; the level
    // script hears of his alarm and his guard.
    guard.exParameters = ExParameterBlock(
        BrainKeys({TextParameter("EquipmentPack", "guard_pack"), IntParameter("AI_FireAccurancy", 2),
                   FlagParameter("AI_EnableAlways", true),
                   TextParameter("EssAttentionAlarm", "OnGuardAttentionAlarm"),
                   TextParameter("EssAttentionGuarder", "OnGuardAttentionGuarder")}));
    // The other guards of the level: armed from the same pack, always awake.
    gamechunks::EntityRecord armed = guard;
    armed.exParameters = ExParameterBlock(
        BrainKeys({TextParameter("EquipmentPack", "guard_pack"), FlagParameter("AI_EnableAlways", true)}));
    // On the hall's table: a pistol; beside it a knife and a grenade the script sets off.
    gamechunks::EntityRecord pistol;
    pistol.classAndTemplate = "Weapon\\Pistol";
    pistol.name = "pistol01";
    pistol.position = OnTable(-4.0f, -6.0f);
    pistol.id = Tag("PST1");
    gamechunks::EntityRecord knife = pistol;
    knife.classAndTemplate = "Weapon\\Knife";
    knife.name = "knife01";
    knife.position = OnTable(kDemoKnifeX, kDemoKnifeZ);
    knife.id = Tag("KNF1");
    gamechunks::EntityRecord grenade = pistol;
    grenade.classAndTemplate = "Weapon\\Grenade";
    grenade.name = "grenade01";
    grenade.position = OnFloor(3.0f, -3.0f);
    grenade.id = Tag("GRN1");
    // A second guard far beyond the actors' enabling distance (150) from the hall: his actor is
    // switched off while the player stays inside. He stands on the landscape's ground, inside the
    // world's tree (2,560 each way from the origin) and the ground (2,000): beyond them nothing
    // holds him up and nothing files him.
    gamechunks::EntityRecord farGuard = guard;
    farGuard.name = "guard02";
    farGuard.exParameters = ExParameterBlock(BrainKeys({TextParameter("EquipmentPack", "guard_pack")}));
    farGuard.position = OnGround(1.0f, 150.0f);
    farGuard.id = Tag("GRD2");
    // A character's trailing record is read from the stream that follows it: the far guard is not
    // the last entity.
    // The patrol guard starts in the hall on the closed path "patrol", facing the door he walks
    // through next (a yaw of pi faces +z); a second guard stands in the store on the patrol's
    // way, on the other room's network.
    gamechunks::EntityRecord patrolGuard = armed;
    patrolGuard.name = "guard04";
    patrolGuard.position = OnFloor(0.5f, -2.5f);
    patrolGuard.angles = {0.0f, 3.14159265f, 0.0f};
    patrolGuard.id = Tag("GRD4");
    gamechunks::EntityRecord standingGuard = armed;
    standingGuard.name = "guard05";
    standingGuard.position = OnFloor(kDemoBenchGuardX, kDemoBenchGuardZ);
    standingGuard.id = Tag("GRD5");
    // The store's bench is his: its use group is his idle group.
    standingGuard.exParameters = ExParameterBlock(
        BrainKeys({TextParameter("EquipmentPack", "guard_pack"), FlagParameter("AI_EnableAlways", true),
                   IntParameter("AI_IdleGroup", demo::kDemoIdleBenchGroup)}));
    // A guard standing beside the store's standing guard, facing him: the two idle there and talk.
    gamechunks::EntityRecord idleGuard = armed;
    idleGuard.name = "guard06";
    idleGuard.position = OnFloor(2.6f, 3.4f);
    idleGuard.angles = {0.0f, 1.5707963f, 0.0f};
    idleGuard.id = Tag("GRD6");
    std::vector<gamechunks::EntityRecord> entities = {guard,    pistol,      knife,         grenade,
                                                      farGuard, patrolGuard, standingGuard, idleGuard};
    // The patrol guard's follower, one to his left and one behind him in the hall: the two walk
    // the round together, the follower keeping that place.
    gamechunks::EntityRecord patrolFollower = armed;
    patrolFollower.name = "guard07";
    patrolFollower.position = OnFloor(-0.5f, -3.5f);
    patrolFollower.angles = {0.0f, 3.14159265f, 0.0f};
    patrolFollower.id = Tag("GRD7");
    entities.push_back(patrolFollower);
    // A civilian in the hall, unarmed, who surrenders when the player aims at him (before the
    // items: a character's trailing record is read from the entity after it).
    {
        gamechunks::EntityRecord civilian = armed;
        civilian.name = "civilian01";
        // By the west wall, off the walks and clear of the hall's side door, which he would open once
        // its lock is picked were he to step into its way.
        civilian.position = OnFloor(-3.8f, -2.6f);
        civilian.id = Tag("CIV1");
        civilian.exParameters = ExParameterBlock(BrainKeys({FlagParameter("AI_EnableAlways", true)}));
        entities.push_back(civilian);
    }
    // Guard09 goes his round in the hall through the benches of the anchor task ('GRD9').
    gamechunks::EntityRecord roundGuard = armed;
    roundGuard.name = "guard09";
    roundGuard.position = OnFloor(2.0f, -6.5f);
    roundGuard.id = Tag("GRD9");
    // The benches of his round serve his idle group alone.
    roundGuard.exParameters = ExParameterBlock(
        BrainKeys({TextParameter("EquipmentPack", "guard_pack"), FlagParameter("AI_EnableAlways", true),
                   IntParameter("AI_IdleGroup", demo::kDemoRoundBenchGroup)}));
    entities.push_back(roundGuard);
    // The searching guard ('GRDC'): he stands at the hall's west end; when the player runs off he
    // searches for him, in the hall's corner first.
    gamechunks::EntityRecord searchGuard = armed;
    searchGuard.name = "guard12";
    searchGuard.position = OnFloor(-3.0f, -5.0f);
    searchGuard.id = Tag("GRDC");
    entities.push_back(searchGuard);
    // A guard in the hall's east half, facing into the hall (+z): a noise behind him makes him
    // look around, and a second one across the hall sends him to investigate it.
    gamechunks::EntityRecord noiseGuard = armed;
    noiseGuard.name = "guard10";
    noiseGuard.position = OnFloor(3.5f, -4.0f);
    noiseGuard.angles = {0.0f, 3.14159265f, 0.0f};
    noiseGuard.id = Tag("GRDA");
    entities.push_back(noiseGuard);
    // guard11 in the store, by the west wall: he comes upon the knocked-out guard's body and then
    // calls the alarm at the hall's phone.
    gamechunks::EntityRecord bodyFinder = armed;
    bodyFinder.name = "guard11";
    bodyFinder.position = OnFloor(-2.0f, 7.0f);
    bodyFinder.angles = {0.0f, 3.14159265f, 0.0f};
    bodyFinder.id = Tag("GRDB");
    entities.push_back(bodyFinder);
    // The script job's guard in the hall's west corner, facing the door: his job walks him six
    // across the hall and back (he may step aside, unlike the others).
    gamechunks::EntityRecord jobGuard = armed;
    jobGuard.name = "guard08";
    jobGuard.position = OnFloor(-3.0f, -8.0f);
    jobGuard.angles = {0.0f, 3.14159265f, 0.0f};
    jobGuard.id = Tag("GRD8");
    jobGuard.exParameters =
        ExParameterBlock(BrainKeys({TextParameter("EquipmentPack", "guard_pack"), FlagParameter("AI_EnableAlways", true),
                                    FlagParameter("AI_CanGoAside", true)}));
    entities.push_back(jobGuard);
    // The squad in the hall ('SQD1' to 'SQD3'), next to the store: a fight in the store sends the
    // three to its door, where they kneel until the leader orders them in.
    {
        const struct
        {
            const char* name;
            char id[5];
            float x, z;
        } squad[] = {{"squad01", "SQD1", 4.3f, -1.0f}, {"squad02", "SQD2", -4.3f, -0.8f}, {"squad03", "SQD3", 4.3f, -8.8f}};
        for (const auto& member : squad)
        {
            gamechunks::EntityRecord squadGuard = armed;
            squadGuard.name = member.name;
            squadGuard.position = OnFloor(member.x, member.z);
            squadGuard.angles = {0.0f, 3.14159265f, 0.0f}; // facing the store
            squadGuard.id = Tag(member.id);
            entities.push_back(squadGuard);
        }
    }
    // The player's companion ('CMP1'), armed from the guards' pack, beside the spawn point: he
    // follows the player with the follow-player task.
    gamechunks::EntityRecord companion = armed;
    companion.name = "companion01";
    companion.position = OnFloor(1.5f, -7.5f);
    companion.angles = {0.0f, 3.14159265f, 0.0f};
    companion.id = Tag("CMP1");
    entities.push_back(companion);
    // guard13 ('GRDS') keeps the restricted zone in the hall's middle, facing the spawn point: he
    // shows the player to stop there and walks up to him when he goes on.
    gamechunks::EntityRecord stopGuard = armed;
    stopGuard.name = "guard13";
    stopGuard.position = OnFloor(-1.5f, -3.0f);
    stopGuard.angles = {0.0f, 0.0f, 0.0f};
    stopGuard.id = Tag("GRDS");
    entities.push_back(stopGuard);
    // guard14 ('GRDK') keeps a post of his own in the store's front east corner, facing the east
    // wall, his back to the store's door; the hiding crate stands a few steps behind him, beside
    // the loading platform.
    gamechunks::EntityRecord cornerGuard = armed;
    cornerGuard.name = "guard14";
    cornerGuard.position = OnFloor(kDemoCornerGuardX, kDemoCornerGuardZ);
    cornerGuard.angles = {0.0f, -1.5707963f, 0.0f};
    cornerGuard.id = Tag("GRDK");
    entities.push_back(cornerGuard);
    // A second civilian by the hall's west wall ('CIV2'), unarmed: shots near him or the armed
    // player close by make him panic; he cowers, runs away and surrenders when aimed at.
    {
        gamechunks::EntityRecord civilian = armed;
        civilian.name = "civilian02";
        civilian.position = OnFloor(-2.8f, -3.2f); // by the west wall, off the walks
        civilian.id = Tag("CIV2");
        civilian.exParameters = ExParameterBlock(BrainKeys({FlagParameter("AI_EnableAlways", true)}));
        entities.push_back(civilian);
    }
    // A character's trailing record is read from the stream that follows it: the level's items
    // come after the characters.
    for (const gamechunks::EntityRecord& item : DemoLevelItems())
        entities.push_back(item);
    add("ENTY", gamechunks::Entities(entities));

    // The sounds before the flares: the loading stages then only move forwards. The hall hums
    // (looped, from the start, silent while the alarm is on); the siren is the alarm set.
    gamechunks::SoundRecord hum;
    hum.name = "hall_hum";
    hum.position = DemoAt(0.0f, 2.0f, -5.0f);
    hum.flags = 0x1 | 0x2 | 0x80;
    hum.volume = 40; // beside the demo's own sounds, the mix stays below full scale
    hum.minDistance = 1.0f * kDemoScale;
    hum.maxDistance = 8.0f * kDemoScale;
    hum.files = {"Sounds\\demo_mono16.wav"};
    gamechunks::SoundRecord siren;
    siren.name = "alarm_siren";
    siren.position = DemoAt(2.0f, 2.5f, 5.0f);
    siren.flags = 0x2 | 0x100;
    siren.volume = 40;
    siren.minDistance = 1.0f * kDemoScale;
    siren.maxDistance = 20.0f * kDemoScale;
    siren.files = {"Sounds\\fx_orbit.wav"};
    add("SNDS", gamechunks::Sounds({hum, siren}));

    // The glow of the hall's lamp under the ceiling.
    gamechunks::FlareRecord flare;
    flare.position = DemoAt(0.0f, 3.5f, -5.0f);
    flare.id = 1;
    flare.size = worldfile::kDemoLampGlowSize;
    flare.texture = worldfile::kDemoLampGlowPictureName;
    flare.colour = 0xFFFFE0B0u;
    add("FLAR", gamechunks::Flares({flare}));

    gamechunks::ActionListRecord list;
    list.name = "door_open";
    gamechunks::ActionEntry entry;
    entry.type = 3;
    entry.text = "OnDoorOpen";
    list.entries = {entry};
    add("ACLS", gamechunks::ActionLists({list}));

    // Area triggers with their scripts, the walls to press against and the climbing helpers.
    add("TRGR", DemoLevelTriggers());
    add("SWAL", DemoLevelWallSnaps());
    add("GHLP", DemoLevelGeomHelpers());
    return out;
}

std::vector<uint8_t> DemoLevelWorldFile()
{
    // The world file is its header and a flat run of chunks: the game's chunks follow the world's.
    std::vector<uint8_t> file = worldfile::DemoWorldFile();
    const std::vector<uint8_t> game = DemoLevelGameChunks();
    file.insert(file.end(), game.begin(), game.end());
    return file;
}

namespace
{

// The menu level's script: the camera the start menu glides between its viewpoints, and the
// start menu itself.
std::string MenuLevelScript()
{
    return "-- The menu level's script.\n"
           "Level = Level or {}\n"
           "function Level.OnInitialize(arg)\n"
           "  Level.AddCinematicCamera('@MenuCamera')\n"
           "  Level.Enable('startmenu', true)\n"
           "end\n";
}

} // namespace

std::vector<LevelDemoFile> LevelDemoFiles()
{
    std::vector<LevelDemoFile> files;
    const std::string demo = kDemoLevelName;
    files.push_back({LevelPath(kDemoLevelName, demo + ".vwd"), DemoLevelWorldFile()});
    files.push_back({LevelPath(kDemoLevelName, demo + ".lua"),
                     Text(DemoLevelScript())});
    for (const auto& [path, text] : DemoTriggerScripts())
        files.push_back({path, Text(text)});
    // The explosion definitions the world reads beside its file: the demo world's own.
    for (const worldfile::WorldDemoFile& f : worldfile::WorldDemoFiles())
    {
        if (f.path == worldfile::kDemoExplDefinesPath)
            files.push_back({LevelPath(kDemoLevelName, "expldefines.veskvs"), f.bytes});
        // The AI's jobs and zones of the mission, beside the level's world.
        if (f.path == worldfile::kDemoJobsPath)
            files.push_back({LevelPath(kDemoLevelName, "jobs.veskvs"), f.bytes});
        if (f.path == worldfile::kDemoZonesPath)
            files.push_back({LevelPath(kDemoLevelName, "zones.veskvs"), f.bytes});
        // The grass vision map, beside the level's world.
        if (f.path == worldfile::kDemoGrassVisionMapPath)
            files.push_back({LevelPath(kDemoLevelName, worldfile::kDemoGrassVisionMapName), f.bytes});
    }
    for (uint32_t i = 1; i <= 3; ++i)
        files.push_back({LevelPath(kDemoLevelName, "loader_frame_0" + std::to_string(i) + ".dds"), LoaderFrame(i - 1)});
    for (LevelDemoFile& f : DemoLevelMapFiles())
        files.push_back(std::move(f));
    files.push_back({kDemoLevelShotCameraPath, DemoLevelShotCamera()});

    // The menu level: the quad tree and its mission; no jobs and no zones; the loading screen's
    // frames.
    worldfile::WorldComposer menu;
    menu.AddChunk(worldfile::ChunkTag("PROP"), worldfile::QuadTreePropertiesChunk());
    menu.AddChunk(worldfile::ChunkTag("MISS"), MissionChunk(kMenuLevelName));
    files.push_back({LevelPath(kMenuLevelName, std::string(kMenuLevelName) + ".vwd"), menu.Build()});
    files.push_back({LevelPath(kMenuLevelName, std::string(kMenuLevelName) + ".lua"),
                     Text(MenuLevelScript())});
    files.push_back({LevelPath(kMenuLevelName, "jobs.veskvs"), worldfile::EmptyConfigFile()});
    files.push_back({LevelPath(kMenuLevelName, "zones.veskvs"), worldfile::EmptyConfigFile()});
    for (uint32_t i = 1; i <= 3; ++i)
        files.push_back({LevelPath(kMenuLevelName, "loader_frame_0" + std::to_string(i) + ".dds"), LoaderFrame(i - 1)});
    return files;
}

void AddLevelPhysicsTemplates(VScriptSave::Block& root)
{
    VScriptSave::Block* player = physicsconfig::AddTemplate(root, "Player");
    physicsconfig::SetBool(player, "StdTouchNotifyClient", true);
    physicsconfig::SetMask(player, "BlockMask", "Static | DynamicBrush");
    physicsconfig::SetMask(player, "CtrlCollideMask", "Character | Actor");
    VScriptSave::Block* actor = physicsconfig::AddTemplate(root, "Actor");
    physicsconfig::SetBool(actor, "StdTouchNotifyClient", true);
    physicsconfig::SetMask(actor, "BlockMask", "Static | DynamicBrush");
    physicsconfig::SetMask(actor, "CtrlCollideMask", "Character | Player");
    // Items lying about: the template their physics names unless they give another.
    VScriptSave::Block* entity = physicsconfig::AddTemplate(root, "Entity");
    physicsconfig::SetMask(entity, "BlockMask", "Static | DynamicBrush");
    // The bottle's: light and hard, it hardly bounces.
    VScriptSave::Block* glass = physicsconfig::AddMaterial(root, "Glass");
    physicsconfig::SetFloat(glass, "Density", physicsconfig::DemoDensity(0.25f));
    physicsconfig::SetFloat(glass, "Friction", 0.5f);
    physicsconfig::SetFloat(glass, "Bounce", 0.1f);
    physicsconfig::SetFloat(glass, "SoftErp", 0.2f);
    physicsconfig::SetString(glass, "SoundTag", "glass");
}

} // namespace Vesk::levelwriters
