// The levels the game loads: the demo level 'DEMO' asks for ("level08.zamok": the terrain world's
// demo world with the game's chunks, its script and three loading pictures) and the tiny menu
// level 'LLVL' asks for ("gamemenu"), all under "Levels\"; and the physics templates the level's
// characters take.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Core/VScriptSave.h"
#include "game/DemoScale.h"
#include "support/GameChunkWriter.h"

namespace Vesk::levelwriters
{

// A place of the demo level given in the demo's unit of length.
inline gamechunks::Vec3 DemoAt(float x, float y, float z)
{
    return {x * kDemoScale, y * kDemoScale, z * kDemoScale};
}

inline constexpr const char* kDemoLevelName = "level08.zamok";
inline constexpr const char* kMenuLevelName = "gamemenu";
// The demo level's shot camera, keyed in frames of the game's run: the headless run's pictures of
// kDemoShotFrames are drawn from it, and so are the kDemoShotLeadFrames frames before each.
inline constexpr const char* kDemoLevelShotCameraPath = "Levels\\level08.zamok\\shots.macv";
inline constexpr uint32_t kDemoShotFrames[] = {60, 120};
inline constexpr uint32_t kDemoShotLeadFrames = 3;
struct DemoShotKey
{
    uint32_t frame;
    float eye[3];
    float target[3];
};

// The mission's places, in the demo's unit of length: the papers on the store's floor inside its
// door; the guards' post, the store beyond this z; and the hall's gate, a stretch of floor along
// the hall's back wall (x and z from the first corner to the second). The level's script watches
// the player for each.
inline constexpr float kDemoPapersX = 0.0f, kDemoPapersZ = 1.5f, kDemoPapersReach = 1.5f;
inline constexpr float kDemoPostZ = 4.0f;
// The corner guard's post in the store's front east corner, in front of the loading platform, a
// few steps from the hiding crate beside it.
inline constexpr float kDemoCornerGuardX = 4.2f, kDemoCornerGuardZ = 2.2f;
// guard05's post by the store's bench, short of the guards' post.
inline constexpr float kDemoBenchGuardX = 1.2f, kDemoBenchGuardZ = 3.4f;
// The trigger round the papers, which names the script's table of the action that takes them.
inline constexpr const char* kDemoPapersTriggerName = "Papers";
inline constexpr float kDemoGateZone[4] = {-2.5f, -10.0f, 2.5f, -8.6f};
// The lever by the hall's gate, on the hall's back wall left of the gate's middle, and the reach in
// front of it where the player's pickup list offers to pull it (its trigger names the script's
// table of the action).
inline constexpr const char* kDemoLeverTriggerName = "Lever";
inline constexpr float kDemoLeverX = -1.2f, kDemoLeverZ = -9.8f, kDemoLeverReach = 1.2f;
// The knife on the hall's weapon table (the level's script tells when it is within the player's reach).
inline constexpr float kDemoKnifeX = -3.6f, kDemoKnifeZ = -6.1f;

struct LevelDemoFile
{
    std::string path;
    std::vector<uint8_t> bytes;
};

// The game's chunks of the demo level: "MISS", "ENTY" (a guard), "TAGP" (the spawn point
// "Active"), "FLAR", "SNDS", "ACLS" and "EQMP", each framed as a world-file chunk.
std::vector<uint8_t> DemoLevelGameChunks();
// The items the demo level's "ENTY" holds after its guard: a bottle, a wear form and a custom item
// (LevelDemoItems.cpp).
std::vector<gamechunks::EntityRecord> DemoLevelItems();
// The demo level's world file: the terrain world's demo world followed by the game's chunks.
std::vector<uint8_t> DemoLevelWorldFile();
// The demo level's map, its floors' vector maps and the opening cut-scene's subtitles
// (LevelDemoMap.cpp).
std::vector<LevelDemoFile> DemoLevelMapFiles();
// The shot camera's keys, frame by frame, and its file (LevelDemoShots.cpp).
const std::vector<DemoShotKey>& DemoLevelShotKeys();
std::vector<uint8_t> DemoLevelShotCamera();
// Every file of both levels.
std::vector<LevelDemoFile> LevelDemoFiles();
// The demo level's script (LevelDemoScript.cpp).
std::string DemoLevelScript();
// The physics templates "Player", "Actor" and "Entity" (items) in the configuration's "Templates" block.
void AddLevelPhysicsTemplates(VScriptSave::Block& root);

} // namespace Vesk::levelwriters
