// Players: spawning on tag points, the switch of control and the next playable character, when
// the game may be saved, and the damage of hits on player characters.
#include "Client/app/Level.h"
#include "Client/player/ActorControl.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/app/CameraObject.h"
#include "Client/app/ClientSystem.h"
#include "Client/app/ConsoleCommands.h"
#include "Client/hud/Hud.h"
#include "Client/objects/TagPoint.h"
#include "Client/app/LevelCommands.h"
#include "Client/tests/AIActorDouble.h"
#include "Client/tests/LevelTestSupport.h"
#include "Core/Rand.h"
#include "Core/RootServer.h"
#include "Input/InputXPad.h"
#include "MeshSystem/tests/ModelTestSupport.h"
#include "Platform/input/InputSource.h"
#include "UI/ConVar.h"

#include "mesh/MeshDemo.h"
#include "support/LogLines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace Vesk::kavrel
{

extern ConVar pdmg;

namespace
{

using gamechunks::Tag;

class LevelPlayers : public test::ModelTest
{
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        if (g_opServerSingleton == nullptr)
            m_Root = std::make_unique<RootServer>();
        AddFile(writers::kDemoFigurePath, writers::SkeletonFile(writers::DemoFigure()));
        AddFile(writers::kDemoFigureModelPath, writers::DemoFigureModel());
        for (const char* name : {"Player", "P1", "P2", "P3", "P4"})
        {
            auto t = std::make_unique<BaseActorTemplate>();
            t->SetName(name);
            t->m_Model = writers::kDemoFigureModelPath;
            t->m_UniqueId = std::string(name) == "Player" ? Tag("PLYR") : Tag("PL00") + uint32_t(name[1] - '0');
            actors.Add(std::move(t));
        }
        level = std::make_unique<Level>();
        level->Initialize();
        level->m_ActorTemplates = &actors;
    }
    void TearDown() override
    {
        level.reset();
        ModelTest::TearDown();
        m_Root.reset();
    }
    void AddTagPoint(uint16_t kind, const char* name)
    {
        auto* point = static_cast<TagPoint*>(tagPoints.Allocate(kind));
        point->SetName(name);
        point->m_Position = Vector3(1.0f, 2.0f, 3.0f);
        point->m_Rotation = Quaternion::IDENTITY;
        level->m_TagPoints.AddTail(point);
    }
    uint32_t IdOf(int player) const { return level->m_PlayerControls[player].GetActor()->m_UniqueID; }

    std::unique_ptr<RootServer> m_Root;
    test::TestManager actors{"Actor", ObjectClassID(BASEACTOR_SUPER_CLASSID, 0)};
    TagPointFactory tagPoints;
    std::unique_ptr<Level> level;
};

TEST_F(LevelPlayers, SpawnCases)
{
    struct Case
    {
        std::vector<std::pair<uint16_t, const char*>> points;
        const char* named;
        bool spawned;
        int players;
        int steered;          // control index
        const char* template_; // of the steered player
        const char* warning;
    };
    const Case cases[] = {
        {{{2, "Start:P2"}, {1, "Other:P1"}}, "start:p2", true, 1, 0, "P2", nullptr},
        {{{0, "Door"}}, "door", true, 1, 0, "Player", nullptr},
        {{{1, "a:P1"}, {0, "b:P4"}, {1, "Active:P2"}, {1, "c:P3"}, {1, "d:P4"}}, nullptr, true, 3, 1, "P2",
         "WARNING: More spawn tagpoints then players found.."},
        {{{1, "Active:P2"}, {1, "Active:P3"}}, nullptr, true, 2, 0, "P2", nullptr}, // the first "Active" wins
        {{{1, "a:Nobody"}, {1, "b:P3"}}, nullptr, true, 1, 0, "P3", "WARNING: Failed to spawn player <Nobody>.."},
        {{{1, "a:Nobody"}}, nullptr, false, 0, 0, nullptr, "WARNING: Failed to spawn player <Nobody>.."},
        {{{2, "NotASpawn"}}, nullptr, false, 0, 0, nullptr, nullptr},
        {{{1, "a:P1"}}, "missing", false, 0, 0, nullptr, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.points.front().second);
        level = std::make_unique<Level>();
        level->Initialize();
        level->m_ActorTemplates = &actors;
        for (const auto& p : c.points)
            AddTagPoint(p.first, p.second);
        test::LogLines log;
        EXPECT_EQ(level->SpawnPlayers(c.named), c.spawned);
        EXPECT_EQ(level->m_NumPlayers, c.players);
        if (c.warning != nullptr)
        {
            EXPECT_TRUE(log.Contains(c.warning));
        }
        if (!c.spawned)
        {
            EXPECT_EQ(level->GetPlayer(), nullptr);
            continue;
        }
        BaseCombatActor* player = level->GetPlayer();
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(level->m_CurrentControl, c.steered);
        EXPECT_EQ(level->m_PlayerControls[c.steered].GetActor(), player);
        EXPECT_STREQ(player->GetActorTemplate()->GetName(), c.template_);
        EXPECT_EQ(level->GetActiveCamera(), &level->m_PlayerControls[c.steered]);
        EXPECT_TRUE(level->m_PlayerControls.As<ActorControl>(c.steered).IsInputEnabled());
        EXPECT_NE(player->m_StateFlags & 0x8000000u, 0u);
        EXPECT_TRUE(player->HasFlag(BaseActor::F_PLAYER));
        // Placed on the tag point, heading turned about.
        EXPECT_EQ(player->GetModelNode().m_Position.z, 3.0f);
        EXPECT_EQ(level->m_Actors.BeginIt, static_cast<ListStruct*>(player));
        // A single player has no other to switch to.
        if (c.players == 1)
        {
            EXPECT_EQ(level->GetNextPlayableActorId(), -1);
        }
        // A full set of players takes no more.
        if (c.players == 3)
        {
            EXPECT_FALSE(level->SpawnPlayers(nullptr));
        }
    }
}

// A spawned player's weapons reach the level's handler of weapon changes, when the script asked
// for it; another character's do not.
TEST_F(LevelPlayers, TheLevelHearsOfTheSpawnedPlayersWeapons)
{
    AddTagPoint(1, "P1");
    ASSERT_TRUE(level->SpawnPlayers(nullptr));
    BaseCombatActor* player = level->GetPlayer();
    ASSERT_NE(player, nullptr);
    level->m_ActionHandlerMask |= Level::HandlerMaskBit(17);
    BaseCombatWeapon knife;
    ASSERT_TRUE(player->AddItem(&knife));
    ASSERT_EQ(level->m_HandlerNotifys.GetNumElements(), 1);
    EXPECT_EQ(level->m_HandlerNotifys[0].kind, 17u);
    EXPECT_EQ(level->m_HandlerNotifys[0].entity, static_cast<BaseEntity*>(player));
    level->m_HandlerNotifys.Clear();
    EXPECT_TRUE(player->RemoveItem(&knife));
    EXPECT_EQ(level->m_HandlerNotifys.GetNumElements(), 1) << "the weapon that leaves him is told too";
    level->m_HandlerNotifys.Clear();
    BaseCombatActor guard;
    guard.m_Level = level.get();
    BaseCombatWeapon pistol;
    ASSERT_TRUE(guard.AddItem(&pistol));
    EXPECT_EQ(level->m_HandlerNotifys.GetNumElements(), 0);
    guard.RemoveItem(&pistol);
}

TEST_F(LevelPlayers, SwitchingAndTheNextPlayable)
{
    AddTagPoint(1, "Active:P1");
    AddTagPoint(1, "b:P2");
    AddTagPoint(1, "c:P3");
    ASSERT_TRUE(level->SpawnPlayers(nullptr));
    const uint32_t a = IdOf(0), b = IdOf(1), c = IdOf(2);
    EXPECT_EQ(a, Tag("PL01"));
    EXPECT_EQ(level->GetNextPlayableActorId(), int32_t(b)); // the first after the current

    level->m_PlayerControls.As<ActorControl>(1).m_InstinctEnergy = 5.0f;
    level->m_CameraChanged = false;
    ASSERT_TRUE(level->SetControlledPlayer(b));
    EXPECT_TRUE(level->m_CameraChanged);
    // A switch keeps the reserve.
    EXPECT_EQ(level->m_PlayerControls.As<ActorControl>(1).m_InstinctEnergy, 5.0f);
    EXPECT_EQ(level->GetPlayer(), level->m_PlayerControls[1].GetActor());
    EXPECT_EQ(level->m_CurrentControl, 1);
    EXPECT_EQ(level->GetActiveCamera(), &level->m_PlayerControls[1]);
    EXPECT_FALSE(level->m_PlayerControls.As<ActorControl>(0).IsInputEnabled());
    EXPECT_EQ(level->m_PrevPlayerId, int32_t(a));
    EXPECT_EQ(level->GetNextPlayableActorId(), int32_t(a)); // the previous one first

    ASSERT_TRUE(level->SetControlledPlayer(a));
    EXPECT_EQ(level->GetNextPlayableActorId(), int32_t(b));
    level->m_PlayerControls[1].GetActor()->m_SwitchLocked = true;
    EXPECT_EQ(level->GetNextPlayableActorId(), int32_t(c));
    EXPECT_FALSE(level->SetControlledPlayer(b));
    level->m_PlayerControls[2].GetActor()->m_SwitchLocked = true;
    EXPECT_EQ(level->GetNextPlayableActorId(), -1);

    // The steered one again: true, nothing changes; after the mission's end: false.
    level->m_PrevPlayerId = 77;
    EXPECT_TRUE(level->SetControlledPlayer(a));
    EXPECT_EQ(level->m_PrevPlayerId, 77);
    level->m_MissionEnded = true;
    level->m_PlayerControls[1].GetActor()->m_SwitchLocked = false;
    EXPECT_FALSE(level->SetControlledPlayer(b));
    EXPECT_FALSE(level->SetControlledPlayer(Tag("NONE")));
    EXPECT_FALSE(level->CanSaveGame());
    level->m_MissionEnded = false;
    EXPECT_TRUE(level->CanSaveGame());
    hud::s_State = hud::HUD_STATE_MINIGAME;
    EXPECT_FALSE(level->CanSaveGame());
    hud::s_State = hud::HUD_STATE_MAP;
    EXPECT_TRUE(level->CanSaveGame());
    hud::s_State = hud::HUD_STATE_IDLE;
    level->m_Flags |= Level::FLAG_SAVING_DISABLED;
    EXPECT_FALSE(level->CanSaveGame());
}

// The player key's release switches to the next playable character: not with a pad, and not
// within 0.3 s of the player-switch panel closing (that release closed the panel).
TEST_F(LevelPlayers, ThePlayerKeysReleaseSwitchesToTheNextCharacter)
{
    AddTagPoint(1, "Active:P1");
    AddTagPoint(1, "b:P2");
    ASSERT_TRUE(level->SpawnPlayers(nullptr));
    struct Case
    {
        const char* what;
        bool pad;
        float sincePanel;
        bool switches;
    };
    const Case cases[] = {
        {"a tap", false, 5.0f, true},
        {"with a pad", true, 5.0f, false},
        {"0.29 s after the panel closed", false, 0.29f, false},
        {"0.31 s after it", false, 0.31f, true},
    };
    input::script::PlugPad(0);
    InputXPad pad(0);
    level->m_Time = 20.0f;
    for (const Case& c : cases)
    {
        const int32_t before = level->m_CurrentControl;
        ActorControl& control = level->m_PlayerControls.As<ActorControl>(before);
        SetPlayerPad(c.pad ? &pad : nullptr);
        ActorControl::s_SwitchPanelClosedTime = level->m_Time - c.sincePanel;
        test::LogLines log;
        control.DispatchAction(ActorControl::INPUT_SWITCHPLAYER);
        control.ReleaseAction(ActorControl::INPUT_SWITCHPLAYER);
        EXPECT_EQ(level->m_CurrentControl != before, c.switches) << c.what;
        // The log tells whom the player controls now (a playthrough waits for it).
        const std::string told =
            std::string("Level: the player takes control of <") + level->m_PlayerControls[level->m_CurrentControl].GetActor()->GetName() + ">";
        EXPECT_EQ(log.Contains(told), c.switches) << c.what;
        EXPECT_EQ(control.m_Flags2 & ActorControl::F2_SWITCHKEYHELD, 0u) << c.what;
    }
    // A release without the press (the key held when the control took over) switches nothing.
    SetPlayerPad(nullptr);
    const int32_t before = level->m_CurrentControl;
    level->m_PlayerControls.As<ActorControl>(before).ReleaseAction(ActorControl::INPUT_SWITCHPLAYER);
    EXPECT_EQ(level->m_CurrentControl, before);
    input::script::UnplugPad(0);
    ActorControl::s_SwitchPanelClosedTime = -1.0f;
}

// The frame makes a switch of control that was refused when it was asked for, as soon as it can.
TEST_F(LevelPlayers, TheFrameMakesAPendingSwitchOnceItCan)
{
    AddTagPoint(1, "Active:P1");
    AddTagPoint(1, "b:P2");
    ASSERT_TRUE(level->SpawnPlayers(nullptr));
    const uint32_t b = IdOf(1);
    level->m_PlayerControls[1].GetActor()->m_SwitchLocked = true;
    level->m_PendingControlId = int32_t(b);
    level->Update(0.0f, 0.1f);
    EXPECT_EQ(level->m_PendingControlId, int32_t(b));
    EXPECT_EQ(level->m_CurrentControl, 0);
    level->m_PlayerControls[1].GetActor()->m_SwitchLocked = false;
    level->Update(0.1f, 0.1f);
    EXPECT_EQ(level->m_PendingControlId, -1);
    EXPECT_EQ(level->m_CurrentControl, 1);
}

// The combat music: a living non-player character whose AI fights holds it for 30 s after the
// last frame of the fight; the dead and the players' characters do not count.
TEST_F(LevelPlayers, TheCombatMusicFollowsTheFightsOfTheOtherCharacters)
{
    AddTagPoint(1, "Active:P1");
    ASSERT_TRUE(level->SpawnPlayers(nullptr));
    test::AIActorDouble playerAI, guardAI;
    playerAI.fighting = true;
    level->m_PlayerControls[0].GetActor()->m_AIActor = &playerAI;
    auto* guard = new BaseCombatActor();
    guard->m_UniqueID = Tag("GRD1");
    level->m_Actors.AddTail(guard);
    guard->m_AIActor = &guardAI;
    level->m_CombatMusicState = 0;

    level->Update(0.0f, 0.1f);
    EXPECT_EQ(level->m_CombatMusicState, 0) << "the player's own fight";
    guardAI.fighting = true;
    guard->SetFlag(BaseActor::F_DISABLED, true);
    level->Update(0.1f, 0.1f);
    EXPECT_EQ(level->m_CombatMusicState, 0) << "a guard down";
    guard->SetFlag(BaseActor::F_DISABLED, false);
    level->Update(0.2f, 0.1f);
    EXPECT_EQ(level->m_CombatMusicState, 2);
    guardAI.fighting = false;
    level->Update(0.3f, 29.0f);
    EXPECT_EQ(level->m_CombatMusicState, 2) << "1 s of the 30 left";
    level->Update(29.3f, 1.0f);
    EXPECT_EQ(level->m_CombatMusicState, 0);
    level->m_PlayerControls[0].GetActor()->m_AIActor = nullptr;
    guard->m_AIActor = nullptr;
}

// The console's view of the level: the player's place, else the free camera's, and moving them.
TEST_F(LevelPlayers, TheConsoleCommandsSeeAndMoveThePlayerAndTheFreeCamera)
{
    LevelCommands commands(level.get());
    Camera& camera = *level->m_FreeCamera.GetCamera();
    camera.SetFreeAxes(false);
    camera.m_Target = Vector3(0.0f, 0.0f, 10.0f);
    Vector3 at;
    ASSERT_TRUE(commands.GetViewPosition(at));
    EXPECT_EQ(at, camera.GetPosition()) << "no player: the free camera";
    EXPECT_FALSE(commands.HasPlayer());
    commands.MovePlayer(Vector3(1.0f, 1.0f, 1.0f)); // nobody to move

    commands.MoveFreeCamera(Vector3(10.0f, 0.0f, 10.0f));
    EXPECT_EQ(camera.GetPosition(), Vector3(10.0f, 0.0f, 10.0f));
    EXPECT_NEAR(camera.GetDirection().x, -1.0f, 1e-6f) << "it looks at its target again";
    camera.SetFreeAxes(true);
    commands.MoveFreeCamera(Vector3(10.0f, 0.0f, 20.0f));
    EXPECT_NEAR(camera.GetDirection().x, -1.0f, 1e-6f) << "free axes keep the direction";

    AddTagPoint(1, "Active:P1");
    ASSERT_TRUE(level->SpawnPlayers(nullptr));
    ASSERT_TRUE(commands.HasPlayer());
    // Twice before the world's update (the console's move after his control's): his node is
    // queued for the world once, where a second queue ended the game on the world's check.
    {
        test::LogLines moves;
        commands.MovePlayer(Vector3(4.0f, 5.0f, 5.0f));
        commands.MovePlayer(Vector3(4.0f, 5.0f, 6.0f));
        EXPECT_FALSE(moves.Contains("Assertion failed"));
    }
    EXPECT_EQ(level->GetPlayer()->GetModelNode().m_Position, Vector3(4.0f, 5.0f, 6.0f));
    ASSERT_TRUE(commands.GetViewPosition(at));
    EXPECT_EQ(at, Vector3(4.0f, 5.0f, 6.0f));
    EXPECT_FALSE(commands.HasAIManager());
    EXPECT_EQ(commands.GetCheatFlags(), 0u);
    EXPECT_FALSE(LevelCommands().GetViewPosition(at));
}

TEST_F(LevelPlayers, ExternalCameraAndBack)
{
    AddTagPoint(1, "P1");
    ASSERT_TRUE(level->SpawnPlayers(nullptr));
    CameraObject* control = level->GetActiveCamera();
    // Behind no external camera: the camera is the active one at once.
    level->SetActiveCamera(&level->m_FreeCamera, true);
    EXPECT_EQ(level->GetActiveCamera(), &level->m_FreeCamera);
    level->SetActiveCamera(control, false);
    ASSERT_TRUE(level->SetExternalCamera(&level->m_TargetCamera));
    EXPECT_TRUE(level->HasExternalCamera());
    EXPECT_EQ(level->GetActiveCamera(), &level->m_TargetCamera);
    EXPECT_NE(level->m_Flags & Level::FLAG_TINT_SHOWN, 0u); // the tint frozen
    EXPECT_TRUE(hud::s_ExternalCamera);                        // the HUD hides its panels
    // A camera set behind the external one is where it returns to.
    level->SetActiveCamera(&level->m_FreeCamera, true);
    EXPECT_EQ(level->GetActiveCamera(), &level->m_TargetCamera);
    ASSERT_TRUE(level->SetExternalCamera(nullptr));
    EXPECT_FALSE(level->HasExternalCamera());
    EXPECT_FALSE(hud::s_ExternalCamera);
    EXPECT_EQ(level->GetActiveCamera(), &level->m_FreeCamera);
    EXPECT_EQ(level->m_Flags & Level::FLAG_TINT_SHOWN, 0u);
    level->SetActiveCamera(nullptr, false);
    ASSERT_TRUE(level->SetExternalCamera(&level->m_TargetCamera));
    ASSERT_TRUE(level->SetExternalCamera(nullptr));
    EXPECT_EQ(level->GetActiveCamera(), control); // back to the current control
}

TEST_F(LevelPlayers, DamageKinds)
{
    AddTagPoint(1, "P1");
    AddTagPoint(1, "P2");
    ASSERT_TRUE(level->SpawnPlayers(nullptr));
    BaseActor* steered = level->GetPlayer();
    BaseActor* other = level->m_PlayerControls[1].GetActor();
    auto fraction = [](uint32_t seed) {
        SeedRand(seed);
        return float(Rand()) / float(VESK_RAND_MAX);
    };
    struct Case
    {
        uint32_t hit;
        int32_t kind;
        float amount;
        int difficulty;
        int32_t expected; // -1: computed from the random fraction
        float base, range;
    };
    const Case cases[] = {
        {Tag("HEAD"), 2, 1.0f, DIFFICULTY_NORMAL, -1, 32.0f, 16.0f},
        {Tag("LCLF"), 2, 0.5f, DIFFICULTY_NORMAL, -1, 12.0f, 12.0f},
        {Tag("RHIP"), 2, 1.0f, DIFFICULTY_EASY, -1, 12.0f, 14.0f},
        {Tag("LHND"), 2, 1.0f, DIFFICULTY_NORMAL, -1, 10.0f, 10.0f},
        {Tag("RUAR"), 2, 1.0f, DIFFICULTY_NORMAL, -1, 16.0f, 8.0f},
        {Tag("XXXX"), 2, 1.0f, DIFFICULTY_NORMAL, -1, 32.0f, 16.0f},
        {0, 3, 0.5f, DIFFICULTY_NORMAL, 10000, 0, 0},
        {0, 3, 0.49f, DIFFICULTY_NORMAL, -1, 200.0f, 256.0f},
        {0, 5, 0.2f, DIFFICULTY_NORMAL, 0, 0, 0},
        {0, 5, 0.25f, DIFFICULTY_NORMAL, 16, 0, 0},  // squared below 0.65
        {0, 5, 0.65f, DIFFICULTY_NORMAL, 166, 0, 0}, // as it is from 0.65
        {0, 7, 0.5f, DIFFICULTY_NORMAL, 128, 0, 0},
        {0, 9, 0.25f, DIFFICULTY_NORMAL, 64, 0, 0},
        {0, 4, 1.0f, DIFFICULTY_NORMAL, 0, 0, 0},
    };
    const int previous = GetGameDifficulty();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.amount);
        SetGameDifficulty(c.difficulty);
        int32_t expected = c.expected;
        if (expected < 0)
        {
            int32_t raw = int32_t(c.base + c.range * fraction(11));
            if (c.difficulty == DIFFICULTY_EASY)
                raw = int32_t(float(raw) * 0.85f);
            expected = c.kind == 2 ? int32_t(float(int32_t(float(raw) * c.amount)) * 0.5f) : raw;
        }
        SeedRand(11);
        level->m_Flags = 0;
        EXPECT_EQ(level->ComputePlayerDamage(other, c.hit, c.kind, c.amount, nullptr, nullptr), expected);
        EXPECT_EQ((level->m_Flags & Level::FLAG_PLAYER_HIT) != 0, expected > 0);
        EXPECT_EQ(level->m_PlayerHits[1].hit, expected > 0);
        level->m_PlayerHits[1] = {};
    }
    SetGameDifficulty(previous);

    // The console's damage factor scales hits on body parts.
    pdmg.SetFloat(2.0f);
    SeedRand(11);
    const int32_t doubled = level->ComputePlayerDamage(other, Tag("HEAD"), 2, 1.0f, nullptr, nullptr);
    pdmg.SetFloat(1.0f);
    SeedRand(11);
    EXPECT_EQ(doubled, 2 * level->ComputePlayerDamage(other, Tag("HEAD"), 2, 1.0f, nullptr, nullptr));

    // Superman: no damage and no hit state, but the steered player's tint still flashes.
    cl_superman.SetBool(true);
    level->m_Flags = 0;
    EXPECT_EQ(level->ComputePlayerDamage(steered, 0, 7, 0.0625f, nullptr, nullptr), 0);
    EXPECT_EQ(level->m_Flags & Level::FLAG_PLAYER_HIT, 0u);
    EXPECT_NE(level->m_Flags & Level::FLAG_TINT_SHOWN, 0u);
    EXPECT_FLOAT_EQ(level->m_ScreenTintTime, 1.4f - 16.0f / 32.0f);
    cl_superman.SetBool(false);
    EXPECT_EQ(level->ComputePlayerDamage(steered, 0, 7, 1.0f, nullptr, nullptr), 256);
    EXPECT_FLOAT_EQ(level->m_ScreenTintTime, 1.4f);
    EXPECT_EQ(level->ComputePlayerDamage(steered, 0, 7, 0.125f, nullptr, nullptr), 32);
    EXPECT_FLOAT_EQ(level->m_ScreenTintTime, 1.4f); // from 32 on the tint is full
    EXPECT_EQ(level->ComputePlayerDamage(steered, 0, 7, 0.12f, nullptr, nullptr), 30);
    EXPECT_FLOAT_EQ(level->m_ScreenTintTime, 1.4f - 30.0f / 32.0f);

    // A hit shakes the pad for a quarter second; the other player character's message line says
    // it is hit (priority 128, 5 s), the steered one's says nothing.
    input::script::PlugPad(0);
    InputXPad pad(0);
    SetPlayerPad(&pad);
    hud::ResetPlayerMessages();
    EXPECT_EQ(level->ComputePlayerDamage(steered, 0, 7, 0.125f, nullptr, nullptr), 32);
    EXPECT_FLOAT_EQ(pad.m_VibrationTime, 0.25f);
    EXPECT_EQ(hud::s_PlayerHud[0].timeLeft, 0.0f);
    pad.m_VibrationTime = 0.0f;
    EXPECT_EQ(level->ComputePlayerDamage(other, 0, 7, 0.0f, nullptr, nullptr), 0);
    EXPECT_EQ(pad.m_VibrationTime, 0.0f) << "no damage, no shake";
    EXPECT_EQ(hud::s_PlayerHud[1].timeLeft, 0.0f);
    EXPECT_EQ(level->ComputePlayerDamage(other, 0, 7, 0.125f, nullptr, nullptr), 32);
    EXPECT_FLOAT_EQ(pad.m_VibrationTime, 0.25f);
    EXPECT_EQ(uint8_t(hud::s_PlayerHud[1].priority), 128);
    EXPECT_FLOAT_EQ(hud::s_PlayerHud[1].timeLeft, 5.0f);
    SetPlayerPad(nullptr);
    input::script::UnplugPad(0);
    hud::ResetPlayerMessages();
}

// The HUD reads the screen tint's alpha from the level each frame: fading with the tint's time,
// held at 0.7 for a dead player, and 0 once the tint is over or taken away.
TEST_F(LevelPlayers, TheHudFollowsTheScreenTintsAlpha)
{
    AddTagPoint(1, "P1");
    ASSERT_TRUE(level->SpawnPlayers(nullptr));
    BaseActor* steered = level->GetPlayer();
    EXPECT_EQ(level->ComputePlayerDamage(steered, 0, 7, 0.125f, nullptr, nullptr), 32);
    level->Update(0.0f, 0.2f);
    EXPECT_FLOAT_EQ(hud::s_RedTint, 0.6f);
    level->Update(0.2f, 2.0f);
    EXPECT_EQ(level->m_Flags & Level::FLAG_TINT_SHOWN, 0u);
    EXPECT_EQ(hud::s_RedTint, 0.0f);

    level->ComputePlayerDamage(steered, 0, 7, 0.125f, nullptr, nullptr);
    steered->SetFlag(BaseActor::F_DISABLED, true);
    level->Update(2.2f, 0.1f);
    EXPECT_FLOAT_EQ(hud::s_RedTint, 0.7f);
    steered->SetFlag(BaseActor::F_DISABLED, false);
    level->m_Flags &= ~Level::FLAG_TINT_SHOWN;
    level->Update(2.3f, 0.1f);
    EXPECT_EQ(hud::s_RedTint, 0.0f);
}

// The steered character starts in his own clothes: the level keeps their outfit id, by which the
// statistics tell kills in borrowed clothes from the others.
TEST_F(LevelPlayers, TheInitialFormIsTheSteeredCharactersOutfit)
{
    AddTagPoint(1, "a:P1");
    AddTagPoint(1, "Active:P2");
    EXPECT_EQ(level->m_PlayerInitialForm, -1);
    ASSERT_TRUE(level->SpawnPlayers(nullptr));
    const uint16_t first = level->m_PlayerControls[0].GetActor()->m_WearFormId;
    const uint16_t steered = level->m_PlayerControls[1].GetActor()->m_WearFormId;
    ASSERT_NE(first, steered) << "each character has an outfit of his own";
    EXPECT_EQ(level->m_PlayerInitialForm, int32_t(steered));
}

// A hit on the steered character brings the health panel up for 15 s and starts the hit flash
// at 0; a hit on another player character makes its message strip flash red for damage/32 + 0.1
// seconds, 0.8 at most.
TEST_F(LevelPlayers, AHitShowsTheHealthPanelOrFlashesTheOtherCharactersStrip)
{
    AddTagPoint(1, "P1");
    AddTagPoint(1, "P2");
    ASSERT_TRUE(level->SpawnPlayers(nullptr));
    BaseActor* steered = level->GetPlayer();
    BaseActor* other = level->m_PlayerControls[1].GetActor();
    hud::ResetPlayerMessages();
    hud::s_HealthShowTime = 0.0f;
    hud::s_DamageFlash = -1.0f;
    EXPECT_EQ(level->ComputePlayerDamage(steered, 0, 7, 0.125f, nullptr, nullptr), 32);
    EXPECT_EQ(hud::s_HealthShowTime, 15.0f);
    EXPECT_EQ(hud::s_DamageFlash, 0.0f);
    EXPECT_EQ(hud::s_PlayerHud[0].flashTime, -12.0f) << "the steered one's strip does not flash";

    hud::s_HealthShowTime = 3.0f;
    const struct
    {
        float amount;
        int32_t damage;
        float flash;
    } hits[] = {{0.03125f, 8, 0.35f}, {0.0625f, 16, 0.6f}, {0.0859375f, 22, 0.7875f}, {0.125f, 32, 0.8f}};
    for (const auto& h : hits)
    {
        EXPECT_EQ(level->ComputePlayerDamage(other, 0, 7, h.amount, nullptr, nullptr), h.damage);
        EXPECT_FLOAT_EQ(hud::s_PlayerHud[1].flashTime, h.flash) << h.damage;
    }
    EXPECT_EQ(hud::s_HealthShowTime, 3.0f) << "another character's hit leaves the panel alone";
    // No damage, no flash; superman takes the flash away with the damage.
    hud::s_PlayerHud[1].flashTime = -12.0f;
    EXPECT_EQ(level->ComputePlayerDamage(other, 0, 7, 0.0f, nullptr, nullptr), 0);
    cl_superman.SetBool(true);
    EXPECT_EQ(level->ComputePlayerDamage(other, 0, 7, 0.125f, nullptr, nullptr), 0);
    cl_superman.SetBool(false);
    EXPECT_EQ(hud::s_PlayerHud[1].flashTime, -12.0f);
    hud::ResetPlayerMessages();
}

// The steered character cries out with his template's pain sound unless the hit kills him;
// hits on body parts (kind 2) at most every 0.2 s of level time, other hits every time.
TEST_F(LevelPlayers, ThePainSoundComesWithHitsThatDoNotKill)
{
    AddTagPoint(1, "a:P1");
    AddTagPoint(1, "b:P2");
    ASSERT_TRUE(level->SpawnPlayers(nullptr));
    BaseActor* steered = level->GetPlayer();
    BaseActor* other = level->m_PlayerControls[1].GetActor();
    int32_t& pain = steered->m_Template->m_Sounds[BaseActorTemplate::ASND_DAMAGE];
    other->m_Template->m_Sounds[BaseActorTemplate::ASND_DAMAGE] = 1;
    EXPECT_EQ(level->m_PainSoundTime, -1.0f);
    level->m_Time = 1.0f;
    EXPECT_GT(level->ComputePlayerDamage(steered, Tag("LHND"), 2, 1.0f, nullptr, nullptr), 0);
    EXPECT_EQ(level->m_PainSoundTime, -1.0f) << "a template without a pain sound";
    pain = 1;
    const struct
    {
        float time;
        int32_t kind;
        float amount;
        uint8_t health;
        bool cries;
    } hits[] = {
        {0.1f, 2, 1.0f, 255, true},    // the first hit, however early in the level
        {0.25f, 2, 1.0f, 255, false},  // within 0.2 s of the last cry
        {0.3f, 2, 1.0f, 255, true},    // 0.2 s on
        {0.35f, 7, 0.125f, 255, true}, // other kinds cry every time
        {1.0f, 7, 0.125f, 32, false},  // 32 points of 32: the hit kills
        {1.0f, 7, 0.125f, 33, true},
    };
    level->m_PainSoundTime = -1.0f;
    for (const auto& h : hits)
    {
        SCOPED_TRACE(testing::Message() << h.time << " " << h.kind);
        const float before = level->m_PainSoundTime;
        level->m_Time = h.time;
        steered->m_Health = h.health;
        EXPECT_GT(level->ComputePlayerDamage(steered, Tag("LHND"), h.kind, h.amount, nullptr, nullptr), 0);
        EXPECT_EQ(level->m_PainSoundTime, h.cries ? h.time : before);
    }
    // Only the steered character cries.
    level->m_Time = 5.0f;
    level->ComputePlayerDamage(other, 0, 7, 0.125f, nullptr, nullptr);
    EXPECT_EQ(level->m_PainSoundTime, 1.0f);
    steered->m_Health = 255;
}

// A switch of control flashes the screen white for a quarter second, takes the health panel down,
// and gives both characters fresh message strips; the new one keeps the danger level the AI gave.
TEST_F(LevelPlayers, ASwitchFlashesAndStartsTheHudAfresh)
{
    AddTagPoint(1, "Active:P1");
    AddTagPoint(1, "b:P2");
    AddTagPoint(1, "c:P3");
    ASSERT_TRUE(level->SpawnPlayers(nullptr));
    hud::StopFade();
    for (hud::PlayerHud& p : hud::s_PlayerHud)
    {
        std::strcpy(p.text, "hit");
        p.timeLeft = 3.0f;
        p.flashTime = 0.5f;
        p.dangerLevel = 0.7f;
    }
    hud::s_HealthShowTime = 15.0f;
    hud::s_DamageFlash = 0.0f;
    ASSERT_TRUE(level->SetControlledPlayer(IdOf(1)));
    EXPECT_TRUE(hud::s_Fade.active);
    EXPECT_FALSE(hud::s_Fade.fadeOut);
    EXPECT_EQ(hud::s_Fade.colour, 0x64FFFFFFu);
    EXPECT_FLOAT_EQ(hud::s_Fade.duration, 0.25f);
    EXPECT_EQ(hud::s_HealthShowTime, 0.0f);
    EXPECT_EQ(hud::s_DamageFlash, 1.0f);
    for (int i : {0, 1})
    {
        SCOPED_TRACE(i);
        EXPECT_STREQ(hud::s_PlayerHud[i].text, "");
        EXPECT_EQ(hud::s_PlayerHud[i].timeLeft, 0.0f);
        EXPECT_EQ(hud::s_PlayerHud[i].flashTime, -12.0f);
    }
    EXPECT_EQ(hud::s_PlayerHud[0].dangerLevel, 0.0f);
    EXPECT_EQ(hud::s_PlayerHud[1].dangerLevel, 0.7f);
    EXPECT_STREQ(hud::s_PlayerHud[2].text, "hit") << "a third character's strip stays";
    // A refused switch changes nothing.
    hud::StopFade();
    level->m_PlayerControls[2].GetActor()->m_SwitchLocked = true;
    EXPECT_FALSE(level->SetControlledPlayer(IdOf(2)));
    EXPECT_FALSE(hud::s_Fade.active);
    EXPECT_EQ(hud::s_PlayerHud[2].dangerLevel, 0.7f);
    hud::StopFade();
    hud::ResetPlayerMessages();
}

} // namespace
} // namespace Vesk::kavrel
