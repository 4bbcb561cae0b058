#include "Client/app/LevelHud.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Audio/tests/AudioTestSupport.h"

namespace Vesk::kavrel
{
namespace
{

// Puts the table back as the test program registered it.
class LevelHudTest : public ::testing::Test
{
protected:
    void TearDown() override { SetLevelHud(m_Kept); }
    LevelHud m_Kept = GetLevelHud();
};

float s_Tint = -1.0f;
int32_t s_Player = -1;
float s_Seconds = -1.0f;

TEST_F(LevelHudTest, CallsGoToTheRegisteredEntries)
{
    LevelHud calls;
    calls.setRedTint = [](float alpha) { s_Tint = alpha; };
    calls.setPlayerFlash = [](int32_t player, float seconds)
    {
        s_Player = player;
        s_Seconds = seconds;
    };
    calls.findFlashObject = [](INode*) { return 7; };
    SetLevelHud(calls);
    levelhud::SetRedTint(0.25f);
    levelhud::SetPlayerFlash(2, 0.5f);
    EXPECT_EQ(s_Tint, 0.25f);
    EXPECT_EQ(s_Player, 2);
    EXPECT_EQ(s_Seconds, 0.5f);
    EXPECT_EQ(levelhud::FindFlashObject(nullptr), 7);
}

// Without the HUD's entry a call does nothing, answers its empty value and says so once.
TEST_F(LevelHudTest, AMissingEntryIsReportedOnceAndAnswersNothing)
{
    SetLevelHud(LevelHud{});
    test::LogCapture log;
    EXPECT_EQ(levelhud::FindFlashObject(nullptr), -1);
    EXPECT_EQ(levelhud::FindFlashObject(nullptr), -1);
    EXPECT_EQ(levelhud::GetHudString(3), nullptr);
    EXPECT_FALSE(levelhud::IsIdle());
    EXPECT_EQ(levelhud::GetDangerLevel(0), 0.0f);
    levelhud::StopMiniGame();
    EXPECT_EQ(log.Count("The HUD has not registered <findFlashObject>"), 1u) << log.All();
    EXPECT_TRUE(log.Has("The HUD has not registered <getHudString>"));
    EXPECT_TRUE(log.Has("The HUD has not registered <stopMiniGame>"));
}

} // namespace
} // namespace Vesk::kavrel
