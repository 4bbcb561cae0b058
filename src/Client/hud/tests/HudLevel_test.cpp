/*
 * Checks that calls made through kavrel::levelhud reach the HUD's own globals once
 * RegisterServices has installed the HUD. Each test keeps the HUD that was installed before and
 * copies of the globals it overwrites, then registers, writes or asks through levelhud and
 * compares the globals. At the end it puts everything back, because these globals outlive a test
 * and the next one would start from changed values.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "Client/app/LevelHud.h"
#include "Client/app/Level.h"
#include "Client/hud/Hud.h"

namespace Vesk::hud
{
namespace
{

// The HUD that RegisterServices registers answers the level's calls with its own records.
TEST(HudLevelTest, TheLevelsCallsReachTheRegisteredHud)
{
    kavrel::IGameHud* const kept = kavrel::FindGameHud();
    // With the slot emptied first, the pointer found below can only come from RegisterServices,
    // not from an earlier test.
    kavrel::SetGameHud(nullptr);
    RegisterServices();
    ASSERT_NE(kavrel::FindGameHud(), nullptr);
    const float tint = s_RedTint;
    const float showTime = s_HealthShowTime;
    const float damageFlash = s_DamageFlash;
    // Three different values, so that a swap between the targets shows. Each is an exact binary
    // fraction, so the comparisons need no tolerance.
    kavrel::levelhud::SetRedTint(0.25f);
    kavrel::levelhud::SetDamagePanel(2.0f, 0.75f);
    EXPECT_EQ(s_RedTint, 0.25f);
    EXPECT_EQ(s_HealthShowTime, 2.0f);
    EXPECT_EQ(s_DamageFlash, 0.75f);
    s_RedTint = tint;
    s_HealthShowTime = showTime;
    s_DamageFlash = damageFlash;
    kavrel::SetGameHud(kept);
}

// The level's questions of the HUD's state, for each state.
TEST(HudLevelTest, TheStateQuestionsAnswerForTheirStateOnly)
{
    kavrel::IGameHud* const kept = kavrel::FindGameHud();
    RegisterServices();
    const int32_t state = s_State;
    struct Case
    {
        int32_t state;
        bool idle, miniGame, background;
    };
    // The map and player select rows answer no to all three questions, so none of them may be
    // answered as the opposite of another.
    const Case cases[] = {{HUD_STATE_IDLE, true, false, false},
                          {HUD_STATE_BACKGROUND, false, false, true},
                          {HUD_STATE_MINIGAME, false, true, false},
                          {HUD_STATE_MAP, false, false, false},
                          {HUD_STATE_PLAYER_SELECT, false, false, false}};
    for (const Case& c : cases)
    {
        s_State = c.state;
        EXPECT_EQ(kavrel::levelhud::IsIdle(), c.idle) << c.state;
        EXPECT_EQ(kavrel::levelhud::InMiniGame(), c.miniGame) << c.state;
        EXPECT_EQ(kavrel::levelhud::IsBackground(), c.background) << c.state;
    }
    s_State = state;
    kavrel::SetGameHud(kept);
}

// The first and last records take the level's writes; an index past them is let go.
TEST(HudLevelTest, PanelAndFlashWritesStayInsideTheHudsRecords)
{
    kavrel::IGameHud* const kept = kavrel::FindGameHud();
    RegisterServices();
    // These are copies by value; a reference would follow the writes below and restore nothing.
    const PlayerHud first = s_PlayerHud[0];
    const PlayerHud last = s_PlayerHud[player::MAX_PLAYERS - 1];
    kavrel::levelhud::SetDangerLevel(0, 0.25f);
    kavrel::levelhud::SetPlayerFlash(player::MAX_PLAYERS - 1, 0.5f);
    EXPECT_EQ(kavrel::levelhud::GetDangerLevel(0), 0.25f);
    EXPECT_EQ(s_PlayerHud[player::MAX_PLAYERS - 1].flashTime, 0.5f);
    // MAX_PLAYERS is one past the last index and -1 one before the first. Reading the refused
    // index gives 0, not the 1.0 just offered.
    kavrel::levelhud::SetDangerLevel(player::MAX_PLAYERS, 1.0f);
    kavrel::levelhud::SetPlayerFlash(-1, 1.0f);
    EXPECT_EQ(kavrel::levelhud::GetDangerLevel(player::MAX_PLAYERS), 0.0f);
    s_PlayerHud[0] = first;
    s_PlayerHud[player::MAX_PLAYERS - 1] = last;

    const FlashObject flash = s_FlashObjects[0];
    kavrel::levelhud::SetFlashObjectPhase(0, 0.5f);
    EXPECT_EQ(s_FlashObjects[0].phase, 0.5f);
    kavrel::levelhud::SetFlashObjectPhase(MAX_FLASH_OBJECTS, 0.5f);
    s_FlashObjects[0] = flash;
    kavrel::SetGameHud(kept);
}

} // namespace
} // namespace Vesk::hud
