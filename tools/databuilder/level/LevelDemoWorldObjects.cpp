// The demo level's area triggers and helpers.
#include "level/LevelDemoWorldObjects.h"

#include "level/LevelDemo.h"
#include "world/DemoMiniGameDoors.h"

namespace Vesk::levelwriters
{

namespace
{

constexpr uint32_t Tag(const char (&t)[5])
{
    return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 |
           uint32_t(uint8_t(t[3]));
}

const char* const kGateScript = "Levels\\level08.zamok\\trigger_gate.lua";
const char* const kSharedScript = "Levels\\level08.zamok\\trigger_shared.lua";
const char* const kPanelScript = "Levels\\level08.zamok\\trigger_panel.lua";
const char* const kPlacesScript = "Levels\\level08.zamok\\trigger_places.lua";
// The mini-games' doors in the yard, in the demo's unit.
constexpr float kPinLockX = worldfile::kDemoPinLockDoorX / kDemoScale;
constexpr float kPinLockZ = worldfile::kDemoPinLockDoorZ / kDemoScale;
constexpr float kSafeX = worldfile::kDemoSafeDoorX / kDemoScale, kSafeZ = worldfile::kDemoSafeDoorZ / kDemoScale;

} // namespace

gamechunks::Bytes DemoLevelTriggers()
{
    gamechunks::TriggerRecord gate;
    gate.name = "HallGate";
    gate.first = "DemoGate";
    gate.second = kGateScript;
    gate.a = DemoAt(-2.0f, -1.0f, -9.0f);
    gate.b = DemoAt(2.0f, 3.0f, -5.0f);
    gate.position = DemoAt(0.0f, 0.0f, -7.0f);
    gate.stringIndex = 0;
    gate.value = 1;
    gate.uniqueId = Tag("TRG1");
    gamechunks::TriggerRecord left = gate;
    left.flags = 0x2; // the table is shared
    left.name = "StoreLeft";
    left.first = "DemoShared";
    left.second = kSharedScript;
    left.a = DemoAt(-4.0f, -1.0f, 3.0f);
    left.b = DemoAt(0.0f, 3.0f, 7.0f);
    left.stringIndex = 1;
    left.uniqueId = Tag("TRG2");
    gamechunks::TriggerRecord right = left;
    right.name = "StoreRight";
    right.a = DemoAt(0.0f, -1.0f, 3.0f);
    right.b = DemoAt(4.0f, 3.0f, 7.0f);
    right.stringIndex = 2;
    right.uniqueId = Tag("TRG3");
    // The footprint places instinct mode lights up in the hall: triggers named "Foot", without a script.
    std::vector<gamechunks::TriggerRecord> all = {gate, left, right};
    for (int32_t i = 0; i < 2; ++i)
    {
        gamechunks::TriggerRecord foot;
        foot.name = "Foot";
        foot.position = DemoAt(-3.0f + 2.0f * float(i), 0.5f, 4.0f + 3.0f * float(i));
        foot.a = {foot.position.x - 1.0f * kDemoScale, 0.0f, foot.position.z - 1.0f * kDemoScale};
        foot.b = {foot.position.x + 1.0f * kDemoScale, 1.0f * kDemoScale,
                  foot.position.z + 1.0f * kDemoScale};
        foot.uniqueId = Tag(i == 0 ? "FOT1" : "FOT2");
        all.push_back(foot);
    }
    // The mission's papers on the store's floor: the level's player action of taking them is
    // named after this trigger, which has no script of its own.
    gamechunks::TriggerRecord papers;
    papers.name = kDemoPapersTriggerName;
    papers.position = DemoAt(kDemoPapersX, 0.2f, kDemoPapersZ);
    papers.a = DemoAt(kDemoPapersX - kDemoPapersReach, 0.0f, kDemoPapersZ - kDemoPapersReach);
    papers.b = DemoAt(kDemoPapersX + kDemoPapersReach, 2.0f, kDemoPapersZ + kDemoPapersReach);
    papers.uniqueId = Tag("PAPT");
    all.push_back(papers);
    // The electric panel on the yard's apron, past the mini-games' doors: whoever steps up to it
    // starts the player's circuit game, and its table hears the result.
    gamechunks::TriggerRecord panel;
    panel.name = kDemoPanelTriggerName;
    panel.first = "DemoPanel";
    panel.second = kPanelScript;
    panel.position = {kDemoPanelX, 0.5f * kDemoScale, kDemoPanelZ};
    panel.a = {kDemoPanelX - 1.0f * kDemoScale, -1.0f * kDemoScale, kDemoPanelZ - 1.0f * kDemoScale};
    panel.b = {kDemoPanelX + 1.0f * kDemoScale, 3.0f * kDemoScale, kDemoPanelZ + 1.0f * kDemoScale};
    panel.uniqueId = Tag("PANL");
    all.push_back(panel);
    // Places the level tells the moment the player steps into them (the walk's own step finds
    // him there, not the level's tick): a step inside the store's door (told as the front of his
    // body reaches it, so it lies a body's depth in: all of him is then past the doorway's lining,
    // which a turn there caught on); the store's front left
    // corner; along the west wall in front of the ladder, at its foot; a strip along the east wall
    // in front of the loading platform (told as the front of his body reaches it, he then stands at
    // the platform's east end, and a longer stride ends against the wall: the hang there has the
    // ledge's length to move along); a step in front of the platform, under the ledge; a step
    // before the hall's door out into the yard; in the yard the ground before the pin-locked
    // door's lock and the safe's, on the side towards the hall; and a step before guard05 at the
    // store's bench, on the side towards the store's door, within a punch of him.
    struct Place
    {
        float x0, z0, x1, z1;
        uint32_t id;
        bool onGround = false; // the yard's: its heights from the ground under its middle
    };
    const Place places[] = {
        {-1.0f, 1.0f, 1.0f, 1.3f, Tag("PLC1")},
        {-4.9f, 0.0f, -4.6f, 0.8f, Tag("PLC2")},
        {kDemoLadderX - 0.5f, kDemoLadderZ - 1.4f, kDemoLadderX + 0.5f, kDemoLadderZ - 0.7f, Tag("PLC5")},
        {4.7f, kDemoLedgeZ + 1.0f, 5.0f, kDemoPostZ - 0.1f, Tag("PLC3")},
        {worldfile::kDemoPlatformX0, kDemoLedgeZ, worldfile::kDemoPlatformX1, kDemoLedgeZ + 0.3f, Tag("PLC4")},
        {3.4f, -6.2f, 4.4f, -4.8f, Tag("PLC6")},
        // (Walking into these he comes to a stop up to a stride and a half in, however slow the
        // frames; they begin that far west of the leaves' middles, so that he stops short of the
        // reach of the lock and walks into it along the leaf.)
        {kPinLockX - 1.6f, kPinLockZ + 1.0f, kPinLockX + 1.0f, kPinLockZ + 3.0f, Tag("PLC7"), true},
        // (The safe's is walked into from nearer its leaf, from the picked door's lock: the walk
        // along the leaf is shorter.)
        {kSafeX - 1.3f, kSafeZ + 1.0f, kSafeX + 1.0f, kSafeZ + 3.0f, Tag("PLC8"), true},
        {kDemoBenchGuardX - 0.6f, kDemoBenchGuardZ - 1.4f, kDemoBenchGuardX + 0.6f, kDemoBenchGuardZ - 0.8f,
         Tag("PLC9")},
    };
    uint32_t param = 3;
    for (const Place& at : places)
    {
        gamechunks::TriggerRecord place;
        place.flags = 0x2; // the table is shared
        place.name = "DemoPlaces";
        place.first = "DemoPlaces";
        place.second = kPlacesScript;
        place.a = DemoAt(at.x0, -1.0f, at.z0);
        place.b = DemoAt(at.x1, 3.0f, at.z1);
        place.position = DemoAt((at.x0 + at.x1) * 0.5f, 0.5f, (at.z0 + at.z1) * 0.5f);
        if (at.onGround)
        {
            const float ground = worldfile::DemoYardGround(place.position.x, place.position.z);
            place.a.y += ground;
            place.b.y += ground;
            place.position.y += ground;
        }
        place.stringIndex = param++;
        place.value = 1;
        place.uniqueId = at.id;
        all.push_back(place);
    }
    // The reach of the lever by the hall's gate: the level's player action of pulling it asks the
    // player to stand in it; like the papers' it has no script of its own.
    gamechunks::TriggerRecord lever;
    lever.name = kDemoLeverTriggerName;
    lever.position = DemoAt(kDemoLeverX, 1.0f, kDemoLeverZ);
    lever.a = DemoAt(kDemoLeverX - 0.5f * kDemoLeverReach, -1.0f, kDemoLeverZ);
    lever.b = DemoAt(kDemoLeverX + 0.5f * kDemoLeverReach, 3.0f, kDemoLeverZ + kDemoLeverReach);
    lever.uniqueId = Tag("LEVT");
    all.push_back(lever);
    return gamechunks::Triggers(all, 258,
                                {"hall", "store left", "store right", "inside the store's door",
                                 "in the store's front left corner", "at the ladder's foot", "in front of the ledge",
                                 "under the ledge", "before the hall's yard door", "before the yard's locked door",
                                 "before the yard's safe", "before guard05"});
}

gamechunks::Bytes DemoLevelWallSnaps()
{
    gamechunks::HelperRecord wall;
    wall.position = DemoAt(0.0f, 1.5f, -10.0f);
    wall.size = DemoAt(8.0f, 3.0f, 0.4f);
    wall.id = Tag("WAL1");
    gamechunks::HelperRecord crate;
    crate.position = DemoAt(3.0f, 0.5f, -3.0f);
    crate.size = DemoAt(1.0f, 1.0f, 1.0f);
    crate.kind = 1;
    crate.id = Tag("CRT1");
    return gamechunks::Helpers({wall, crate}, false);
}

gamechunks::Bytes DemoLevelGeomHelpers()
{
    gamechunks::HelperRecord ladder;
    ladder.position = DemoAt(kDemoLadderX, kDemoLadderFoot + kDemoLadderHeight * 0.5f, kDemoLadderZ);
    // Deep enough that a player walking up to it is offered the climb before he is past it.
    ladder.size = DemoAt(1.0f, kDemoLadderHeight, 1.2f);
    ladder.kind = 2;
    ladder.id = Tag("LAD1");
    ladder.value = 1;
    gamechunks::HelperRecord ledge;
    // Along the platform's front edge, reaching a step out in front of it, turned to face the
    // platform: he hangs from the edge facing the hall.
    ledge.position = DemoAt(kDemoLedgeX, kDemoLedgeTop - 0.15f, kDemoLedgeZ + 0.5f);
    ledge.rotation = {0.0f, 1.0f, 0.0f, 0.0f};
    ledge.size = DemoAt(kDemoLedgeWidth, 0.3f, 1.0f);
    ledge.kind = 3;
    ledge.id = Tag("LDG1");
    gamechunks::HelperRecord vault;
    vault.position = DemoAt(kDemoVaultX, 0.5f, kDemoVaultZ);
    vault.size = DemoAt(1.0f, 1.0f, 1.0f);
    vault.kind = 1;
    vault.flags = 0x2; // used from one side only
    vault.id = Tag("VLT1");
    return gamechunks::Helpers({ladder, ledge, vault}, true);
}

std::vector<std::pair<std::string, std::string>> DemoTriggerScripts()
{
    const std::string gate = "DemoGate = {}\n"
                             "function DemoGate:OnInit()\n"
                             "  print('Trigger: ' .. tostring(self.ObjectName) .. ' is set up')\n"
                             "end\n"
                             "function DemoGate:OnEnterArea(node)\n"
                             "  print('Trigger: something entered ' .. tostring(self.ObjectName))\n"
                             "end\n"
                             "function DemoGate:OnLeaveArea(node)\n"
                             "  print('Trigger: something left ' .. tostring(self.ObjectName))\n"
                             "end\n";
    const std::string shared = "DemoShared = {}\n"
                               "function DemoShared.OnInit()\n"
                               "  print('Trigger: the shared table is set up')\n"
                               "end\n"
                               "function DemoShared.OnEnterArea(node, trigger, param)\n"
                               "  print('Trigger: something entered the ' .. tostring(param))\n"
                               "end\n"
                               "function DemoShared.OnLeaveArea(node, trigger, param)\n"
                               "  print('Trigger: something left the ' .. tostring(param))\n"
                               "end\n";
    const std::string panel = "DemoPanel = {}\n"
                              "function DemoPanel:OnEnterArea(node)\n"
                              "  local started = Level.StartElectroGame('PANL', 2, 30, self.ObjectName)\n"
                              "  print('Trigger: the panel starts the circuit: ' .. tostring(started))\n"
                              "end\n"
                              "function DemoPanel:OnFinishElectroMiniGame(id, success, aborted)\n"
                              "  print('Trigger: the circuit ' .. tostring(id) .. ' is over, solved: ' .. "
                              "tostring(success) .. ', given up: ' .. tostring(aborted))\n"
                              "end\n";
    const std::string places = "DemoPlaces = {}\n"
                               "function DemoPlaces.OnEnterArea(node, trigger, place)\n"
                               "  local player = Level.GetPlayer()\n"
                               "  if player != nil and Actor.GetNode(player) == node then\n"
                               "    print('Level: the player stands ' .. tostring(place))\n"
                               "  end\n"
                               "end\n";
    return {{kGateScript, gate}, {kSharedScript, shared}, {kPanelScript, panel}, {kPlacesScript, places}};
}

} // namespace Vesk::levelwriters
