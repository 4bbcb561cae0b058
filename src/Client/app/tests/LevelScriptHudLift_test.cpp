// The "Level" table's HUD and map functions from a script.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Client/characters/BaseCombatActor.h"
#include "Client/hud/Hud.h"
#include "Client/app/Level.h"
#include "Client/app/LevelMap.h"
#include "Script/tests/ScriptHostFixture.h"
#include "support/LogLines.h"

namespace Vesk::kavrel
{
namespace
{

// Runs short Lua calls to the "Level" table and then reads the C++ side directly: the level's own
// fields, the map's marks and the variables in the hud namespace. The script library is registered
// once the script host is up and taken away before the level is destroyed. Maps and actors are
// built by hand and linked into the level with plain pointers; the tests undo the actor links
// themselves, while the teardown releases the map. The hud variables outlive a single test, so a
// test sets them before it checks them.
class LevelScriptHud : public test::ScriptHostTest
{
protected:
    void SetUp() override
    {
        ScriptHostTest::SetUp();
        level->RegisterScriptLibrary();
    }
    void TearDown() override
    {
        Level::UnregisterScriptLibrary();
        // Just the map test sets a map; it is made with new there and not deleted by the test.
        if (level->m_Map != nullptr)
            level->ReleaseLevelMap();
        level.reset();
        ScriptHostTest::TearDown();
    }
    std::unique_ptr<Level> level = std::make_unique<Level>();
};

TEST_F(LevelScriptHud, MapMarksAndTheWaypointFromTheScript)
{
    // Without a map nothing happens.
    RunAndGet("Level.EnableMapMark('GATE', false); Level.SetMapMarker(0, 1, 2, 3)");
    auto* map = new LevelMap(level.get());
    map->m_Floors = new LevelMap::Floor[2];
    map->m_NumFloors = 2;
    map->m_Marks = new LevelMap::Mark[1];
    map->m_NumMarks = 1;
    map->m_Marks[0].Id = StringToFourCC("GATE");
    map->m_SenseMarks = new LevelMap::SenseMark[1];
    map->m_NumSenseMarks = 1;
    map->m_SenseMarks[0].Id = StringToFourCC("HUMS");
    level->m_Map = map;
    EXPECT_FALSE(map->NeedsSave());
    RunAndGet("Level.EnableMapMark('GATE', false); Level.EnableSenseMark('HUMS', false); "
              "Level.EnableMapMark('NONE', true)");
    // Compared as a whole value: a mark switched off holds the change flag and no other bit.
    EXPECT_EQ(map->m_Marks[0].Flags, LevelMap::Mark::FLAG_CHANGED);
    EXPECT_EQ(map->m_SenseMarks[0].Flags, LevelMap::Mark::FLAG_CHANGED);
    RunAndGet("Level.SetMapMarker(1, 4, 5, 6)");
    EXPECT_EQ(map->m_TargetFloor, 1);
    EXPECT_FLOAT_EQ(map->m_TargetPos.y, 5.0f);
    test::LogLines log;
    // Two floors give the valid indices 0 and 1, so 2 is the first one refused.
    RunAndGet("Level.SetMapMarker(2, 0, 0, 0)"); // beyond the floors: refused, not ended
    EXPECT_EQ(map->m_TargetFloor, 1);
    EXPECT_TRUE(log.Contains("WARNING: The map has no floor 2"));
    // -1 is no floor either, yet it is accepted and stored, unlike 2.
    RunAndGet("Level.SetMapMarker(-1, 0, 0, 0)");
    EXPECT_EQ(map->m_TargetFloor, -1);
}

TEST_F(LevelScriptHud, SubtitlesFadesEffectsAndMessages)
{
    RunAndGet("Level.SetSubtitle('hello')");
    EXPECT_STREQ(hud::GetSubtitle(), "hello");
    RunAndGet("Level.SetSubtitle('')");
    EXPECT_STREQ(hud::GetSubtitle(), "");
    // The colour is packed as alpha, red, green, blue with alpha full: 255, 0, 0 gives 0xFFFF0000.
    RunAndGet("Level.SetHudFadeIn(0.5, 255, 0, 0)");
    EXPECT_EQ(hud::s_Fade.colour, 0xFFFF0000u);
    // Without colour arguments the fade is black; the red of the call before does not carry over.
    RunAndGet("Level.SetHudFadeIn(-1)");
    EXPECT_EQ(hud::s_Fade.colour, 0xFF000000u);
    // Lines is set and cleared again and Other adds no bit, so the noise bit alone remains.
    RunAndGet("Level.SetHudEffect('noise', true); Level.SetHudEffect('Lines', true); "
              "Level.SetHudEffect('Lines', false);"
              "Level.SetHudEffect('Other', true)");
    EXPECT_EQ(level->m_HudEffectFlags, Level::HUD_EFFECT_NOISE);
    // After a load the effects of the game before go; the recorded flags stay for the next save.
    struct Effect : hud::HudEffect
    {
        bool* gone;
        explicit Effect(bool* g) : gone(g) {}
        // Writes through a pointer to a local of the test, so deletion of the effect can be seen
        // from outside.
        ~Effect() override { *gone = true; }
    };
    bool gone = false;
    hud::AddEffect(new Effect(&gone));
    level->RestoreHudEffects();
    EXPECT_TRUE(gone);
    EXPECT_EQ(level->m_HudEffectFlags, Level::HUD_EFFECT_NOISE);
    RunAndGet("Level.SetTutorialNotify('TUTORIAL_WALL_WEAPON_RAISE', true); "
              "Level.SetTutorialNotify('tutorial_wall_weapon_raise', false)");
    EXPECT_EQ(level->m_TutorialNotifyMask & 1u, 1u);

    auto* hero = new BaseCombatActor();
    hero->m_UniqueID = StringToFourCC("HERO");
    level->m_Actors.AddTail(hero);
    level->m_NumPlayers = 1;
    level->m_PlayerControls[0].SetControlActor(hero);
    auto* other = new BaseCombatActor();
    other->m_UniqueID = StringToFourCC("GRD1");
    level->m_Actors.AddTail(other);
    hud::ResetPlayerMessages();
    // GRD1 is on the level's list, but no player control holds him, so slot 0 keeps its empty
    // text.
    RunAndGet("Level.SetPlayerMessage(Level.FindActor('GRD1'), 'not a player')");
    EXPECT_STREQ(hud::s_PlayerHud[0].text, "");
    RunAndGet("Level.SetPlayerMessage(Level.FindActor('HERO'), 'the gate', 3)");
    EXPECT_STREQ(hud::s_PlayerHud[0].text, "the gate");
    // The control and the list hold plain pointers, so both let go before the actors are deleted.
    level->m_PlayerControls[0].SetControlActor(nullptr);
    level->m_Actors.Remove(hero);
    level->m_Actors.Remove(other);
    delete hero;
    delete other;
}

TEST_F(LevelScriptHud, PlayerActionsFromTheScript)
{
    auto* hero = new BaseCombatActor();
    hero->m_UniqueID = StringToFourCC("HERO");
    level->m_Actors.AddTail(hero);
    level->m_Player = hero;
    auto* guard = new BaseCombatActor();
    guard->m_UniqueID = StringToFourCC("GRD1");
    level->m_Actors.AddTail(guard);
    RunAndGet("p = Level.FindActor('HERO')");
    struct Case
    {
        const char* call;
        uint16_t kind;
        uint16_t flags;
        int32_t extra;
    };
    // Kind 5 ends up as 0, while 2 and 1 are kept. The first switch gives 0x1; in PICK the second
    // switch and the closing false together give 0x2 | 0x4 | 0x8. An omitted action name leaves
    // requiredAction at -1.
    const Case cases[] = {
        {"Level.AddPlayerAction(p, 'OPEN', 'Open', 'door1', 5, true, false, 0.01)", 0, 0x1, -1},
        {"Level.AddPlayerAction(p, 'PICK', 'Pick', 'lock1', 2, false, true, 0.02, false)", 2, 0x2 | 0x4 | 0x8,
         -1},
        {"Level.AddPlayerAction(p, 'TAKE', 'Take', 'box1', 1, false, false, 0, true, 'ANMT')", 1, 0,
         int32_t(StringToFourCC("ANMT"))},
    };
    for (const Case& c : cases)
    {
        const int32_t before = level->m_NumPlayerActions;
        RunAndGet(c.call);
        ASSERT_EQ(level->m_NumPlayerActions, before + 1) << c.call;
        const Level::PlayerAction& a = level->m_PlayerActions[before];
        EXPECT_EQ(a.kind, c.kind) << c.call;
        EXPECT_EQ(a.flags, c.flags) << c.call;
        EXPECT_EQ(a.requiredAction, c.extra) << c.call;
        EXPECT_EQ(a.playerActor, hero) << c.call;
    }
    EXPECT_FLOAT_EQ(level->m_PlayerActions[1].facing, 0.02f);
    // With nil for the actor OPEN is still found; the guard, who owns no such entry, gets false.
    EXPECT_EQ(
        RunAndGet(
            "g = tostring(Level.HasPlayerAction(p, 'PICK')) .. tostring(Level.HasPlayerAction(nil, 'OPEN'))"
            " .. tostring(Level.HasPlayerAction(Level.FindActor('GRD1'), 'OPEN'))"),
        "truetruefalse");
    // A character action needs one of its two flags and a target that exists.
    EXPECT_EQ(
        RunAndGet(
            "g = tostring(Level.AddPlayerActorAction('DRAG', 'GRD1', 0, 'Drag', 'drag', true, false)) .. "
            "tostring(Level.AddPlayerActorAction('DRAG', 'GRD1', 0, 'Drag', 'drag', false, false)) .. "
            "tostring(Level.AddPlayerActorAction('DRAG', 'NONE', 0, 'Drag', 'drag', true, true))"),
        "truefalsefalse");
    EXPECT_EQ(level->m_PlayerActions[3].object, guard);
    EXPECT_EQ(level->m_PlayerActions[3].flags,
              Level::PlayerAction::FLAG_ACTOR | Level::PlayerAction::FLAG_ACTOR_DEAD);
    // Sixteen at most.
    for (int32_t i = level->m_NumPlayerActions; i < 17; ++i)
        RunAndGet("Level.AddPlayerAction(p, 'MORE', 'More', 'more', 0, false, false, 0)");
    // The loop starts with 4 entries and makes 13 calls for 12 free places; the last one changes
    // nothing.
    EXPECT_EQ(level->m_NumPlayerActions, Level::MAX_PLAYER_ACTIONS);
    // Without an actor one call removes every entry of that name: 12 go and 4 stay.
    RunAndGet("Level.RemovePlayerAction('MORE')");
    EXPECT_EQ(level->m_NumPlayerActions, 4);
    RunAndGet("Level.RemovePlayerAction(Level.FindActor('GRD1'), 'OPEN')");
    EXPECT_EQ(level->m_NumPlayerActions, 4);
    RunAndGet("Level.RemovePlayerAction(p, 'OPEN')");
    EXPECT_EQ(level->m_NumPlayerActions, 3);

    // Three numbers store the point, false disarms it, and true arms it again with the stored
    // point, so z is still 3.
    RunAndGet("Level.SetPlayerDropBodyPos(1, 2, 3); Level.SetPlayerDropBodyPos(false)");
    EXPECT_FALSE(level->m_DropBodyArmed);
    RunAndGet("Level.SetPlayerDropBodyPos(true)");
    EXPECT_TRUE(level->m_DropBodyArmed);
    EXPECT_FLOAT_EQ(level->m_DropBodyPosition.z, 3.0f);
    EXPECT_EQ(RunAndGet("g = tostring(Level.IsPlayerOutdoor())"), "false"); // no world
    // The entries point at hero and guard, so the list is emptied before both are deleted.
    level->m_NumPlayerActions = 0;
    level->m_Player = nullptr;
    level->m_Actors.Remove(hero);
    level->m_Actors.Remove(guard);
    delete hero;
    delete guard;
}

TEST_F(LevelScriptHud, TheInstinctIndicatorStartsFullAndFadesByAQuarterASecond)
{
    hud::s_InstinctFound = 0.0f;
    RunAndGet("Level.NotifyInstinctFound()");
    EXPECT_FLOAT_EQ(hud::s_InstinctFound, 1.0f);
    // 1 - 2 * 0.25 = 0.5.
    hud::UpdateInstinctFound(2.0f);
    EXPECT_FLOAT_EQ(hud::s_InstinctFound, 0.5f);
    // Three more seconds would take 0.75 from 0.5; the value stops at 0.
    hud::UpdateInstinctFound(3.0f);
    EXPECT_FLOAT_EQ(hud::s_InstinctFound, 0.0f);
}

} // namespace
} // namespace Vesk::kavrel
