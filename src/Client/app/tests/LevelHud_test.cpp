#include "Client/app/LevelHud.h"

#include <gtest/gtest.h>

#include "Audio/tests/AudioTestSupport.h"

namespace Vesk::kavrel
{
namespace
{

// Before the HUD registers, a level's call does nothing, answers its empty value and says so once
// for each call: the level runs while the application starts and in programs without a HUD.
TEST(LevelHudTest, ACallWithoutTheHudIsReportedOnceAndAnswersNothing)
{
    IGameHud* const kept = FindGameHud();
    SetGameHud(nullptr);
    test::LogCapture log;
    EXPECT_EQ(levelhud::FindFlashObject(nullptr), -1);
    EXPECT_EQ(levelhud::FindFlashObject(nullptr), -1);
    EXPECT_EQ(levelhud::GetHudString(3), nullptr);
    EXPECT_FALSE(levelhud::IsIdle());
    EXPECT_FALSE(levelhud::InMiniGame());
    EXPECT_FALSE(levelhud::IsBackground());
    EXPECT_FALSE(levelhud::SaveState(nullptr));
    EXPECT_EQ(levelhud::GetDangerLevel(0), 0.0f);
    levelhud::StopMiniGame();
    EXPECT_EQ(log.Count("The HUD has not registered: the level's call <FindFlashObject> does nothing."), 1u)
        << log.All();
    EXPECT_TRUE(log.Has("<GetHudString>"));
    EXPECT_TRUE(log.Has("<IsIdle>"));
    EXPECT_TRUE(log.Has("<StopMiniGame>"));
    EXPECT_FALSE(log.Has("nothing..")) << log.All();
    SetGameHud(kept);
}

} // namespace
} // namespace Vesk::kavrel
