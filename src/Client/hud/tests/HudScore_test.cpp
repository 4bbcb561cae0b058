// The mission rating from the statistics (cases as a table) and the score screen's two buttons.
#include "Client/tests/HudTestSupport.h"

#include "Client/hud/HudMenuIngame.h"
#include "Client/hud/HudScore.h"
#include "Client/app/MainPC.h"
#include "ui/HudDemo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace
{

using namespace Vesk;
using hud::MissionStats;

MissionStats Clean()
{
    MissionStats s;
    s.tasksCounted = 2;
    s.tasksDone = 2;
    return s;
}

TEST(MissionRating, CasesFromTheCleanRunToTheBloodyOne)
{
    struct Case
    {
        const char* what;
        MissionStats stats;
        int32_t rating;
        float overall;
    };
    MissionStats target = Clean();
    target.enemiesKilled = target.missionTargets = 1;
    target.takedowns[1] = 1;
    MissionStats alarms = Clean();
    alarms.alarms = 12;
    MissionStats bloody = alarms;
    bloody.civilianOthersKilled = 4;
    MissionStats poor = alarms;
    poor.missionTargets = 1;
    poor.bulletsFired = 10;
    poor.tasksDone = 0;
    MissionStats headless = Clean();
    headless.headHits = 5; // without a shot they do not count
    const Case cases[] = {
        {"clean, no targets", Clean(), 9, 1.0f},
        {"the one target, taken down", target, 10, 0.9f},
        {"twelve alarms", alarms, 13, 1.0f},
        {"twelve alarms and civilians", bloody, 14, 0.8f}, // the kills leave no clean part
        {"twelve alarms, missed shots, no task", poor, 15, 0.3f},
        {"head hits without shots", headless, 9, 1.0f},
    };
    for (const Case& c : cases)
    {
        const hud::MissionRating r = hud::ComputeMissionRating(c.stats);
        EXPECT_EQ(r.rating, c.rating) << c.what;
        EXPECT_NEAR(r.overall, c.overall, 1e-5f) << c.what;
    }
    const hud::MissionRating a = hud::ComputeMissionRating(alarms);
    EXPECT_NEAR(a.alert, 0.4f, 1e-6f);
    EXPECT_FLOAT_EQ(hud::ComputeMissionRating(headless).accuracy, 1.0f);
    EXPECT_FLOAT_EQ(hud::ComputeMissionRating(bloody).violence, 1.0f);
}

// The demo's strings give every row of the score screen its label: the title, the four bars,
// the eight counters, the rating and each of its seven names.
TEST(ScoreScreenTexts, TheDemoStringsLabelEveryRow)
{
    const auto& strings = hudwriters::DemoMenuStrings();
    const auto text = [&strings](const std::string& id)
    {
        const auto it = std::find_if(strings.begin(), strings.end(), [&](const auto& s) { return s.first == id; });
        return it != strings.end() ? it->second : std::string();
    };
    for (int32_t i = 1; i <= 14; ++i)
    {
        const std::string id = (i < 10 ? "SC0" : "SC") + std::to_string(i);
        EXPECT_FALSE(text(id).empty()) << id;
    }
    for (int32_t i = 1; i <= 7; ++i)
        EXPECT_FALSE(text("SCR" + std::to_string(i)).empty()) << i;
    EXPECT_NE(text("SC12"), text("SC14")) << "the rating's label is not the screen's title";
}

TEST(MissionRating, TheBoundariesOfTheBestRating)
{
    // A kill beyond the targets or a takedown keeps the rating from 9; 29 alarms still 13.
    MissionStats kill = Clean();
    kill.enemiesKilled = 1;
    kill.nonCivilians = 4;
    kill.takedowns[0] = 1;
    const hud::MissionRating k = hud::ComputeMissionRating(kill);
    EXPECT_NEAR(k.violence, 0.08f + 0.2f * 0.25f, 1e-6f);
    EXPECT_EQ(k.rating, 10);
    MissionStats taken = Clean();
    taken.enemiesStunned = 1;
    taken.takedowns[0] = 1;
    EXPECT_EQ(hud::ComputeMissionRating(taken).rating, 10);
    // The mission's own targets are no violence; a civilian killed counts among the clean part's
    // victims (one takedown of two: C = 0.75).
    MissionStats target = Clean();
    target.enemiesKilled = target.missionTargets = 2;
    EXPECT_FLOAT_EQ(hud::ComputeMissionRating(target).violence, 0.0f);
    MissionStats civilian = Clean();
    civilian.civilianMenKilled = 1;
    civilian.enemiesStunned = 1;
    civilian.takedowns[0] = 1;
    civilian.missionTargets = 1;
    EXPECT_NEAR(hud::ComputeMissionRating(civilian).overall, 0.1f + 0.5f + 0.3f * 0.75f, 1e-5f);
    MissionStats alarms = Clean();
    alarms.alarms = 5; // alert 1/6: above 0.1, below 0.2
    EXPECT_EQ(hud::ComputeMissionRating(alarms).rating, 11);
    alarms.alarms = 6; // 0.2 exactly is not below it
    EXPECT_EQ(hud::ComputeMissionRating(alarms).rating, 13);
}

class HudScoreTest : public HudTest::HudFixture
{
protected:
    void SetUp() override
    {
        HudFixture::SetUp();
        ASSERT_TRUE(StartHud(1280, 720));
    }
    void TearDown() override
    {
        hud::SetCursorMode(false); // the window's update takes the mouse
        HudFixture::TearDown();
    }
};

TEST_F(HudScoreTest, ReplayRestartsAndExitGoesToTheStartMenu)
{
    hud::ScoreMenu& menu = hud::GetScoreMenu();
    menu.Open();
    menu.m_Buttons[0].m_Flags |= hud::HintButton::kClicked;
    menu.m_Buttons[0].m_Flags &= uint16_t(~hud::HintButton::kDisabled);
    menu.Update(0.0f, true);
    menu.m_Buttons[1].m_Flags |= hud::HintButton::kClicked;
    menu.Update(0.0f, true);
    EXPECT_EQ(m_State->CountCommand(MainProcess::CMD_REST), 1);
    ASSERT_EQ(m_State->CountCommand(MainProcess::CMD_LLVL), 1);
    EXPECT_EQ(m_State->commands.back().second, hud::kMenuLevelArg);
    // The level's statistics: counters in their places.
    kavrel::Level& level = m_State->level;
    level.m_Statistics.values[0] = 3;
    level.m_Statistics.values[15] = 1;
    level.m_Statistics.values[16] = 2;
    level.m_Statistics.values[25] = 1;
    level.m_Statistics.values[kavrel::Level::Statistics::kCivilianMen] = 0;
    level.AddMissionTask("Count me", 1, "", kavrel::Level::MissionTask::FLAG_SECONDARY);
    const MissionStats s = hud::GatherMissionStats(level);
    EXPECT_EQ(s.enemiesKilled, 3);
    EXPECT_EQ(s.takedowns[0] + s.takedowns[1], 3);
    EXPECT_EQ(s.missionTargets, 1);
    EXPECT_EQ(s.tasksCounted, 1);
    EXPECT_EQ(s.tasksDone, 0);
}

} // namespace
