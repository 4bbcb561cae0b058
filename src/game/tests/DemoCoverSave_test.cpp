// The demo's game saved in cover: on the demo level the player takes cover at the level's wall,
// slot 0 is written and loaded, and the loaded game has him in cover at the same wall.
#include <gtest/gtest.h>

#include "DemoLevelFiles.h"
#include "DemoStart.h"

#include "AI/manager/AI_Manager.h"
#include "Client/player/ActorControl.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/hud/Hud.h"
#include "Client/app/Level.h"
#include "Client/app/MainPC.h"
#include "Input/InputServer.h"
#include "Script/ScriptManager.h"
#include "game/tests/showcase/DemoCoverSave.h"
#include "support/LogLines.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace Vesk;
namespace fs = std::filesystem;

namespace
{

// Matches a case-sensitive piece of a single line, anywhere in it; it tells neither how often nor
// in what order lines came.
bool Has(const test::LogLines& log, const std::string& text)
{
    for (const std::string& line : log.lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

} // namespace

TEST(DemoCoverSave, TheGameSavedInCoverAtTheLevelsWallLoadsBackInCoverThere)
{
    test::LogLines log;
    test::DemoApplication app(test::UnderTestName("demo_cover_save"));
    MainProcess* process = app.Process();
    {
        test::DemoLevelFiles files;
        ASSERT_TRUE(test::OnDemoLevel(*process));
        kavrel::Level* level = process->GetActiveLevel();
        ASSERT_NE(level, nullptr);
        hud::s_State = hud::HUD_STATE_IDLE;
        float time = 1.0f;
        // 20 steps of 0.04 s take the clock from 1.0 to about 1.8 before cover is tried.
        for (int32_t frame = 0; frame < 20; ++frame, time += 0.04f)
            level->Update(time, 0.04f);
        kavrel::DemoCoverSave cover;
        int32_t frames = 0;
        // Prepare is asked before each update, and the count rises only when it returns false, so
        // at most 200 updates (8 s) run. Running out does not fail here; the log checks below show
        // it.
        while (!cover.Prepare(level) && frames++ < 200)
        {
            level->Update(time, 0.04f);
            time += 0.04f;
        }
        // The text stops inside the parenthesis, so whatever follows "snapped" in the line is left
        // free.
        EXPECT_TRUE(Has(
            log, "Cover save: the player takes cover at the wall 'WAL1' before the game is saved (snapped"));
        EXPECT_TRUE(Has(log, "the game is saved with him in cover"));
        ASSERT_EQ(process->SaveSlot(0), 0);
        // The game goes on out of cover before the load.
        kavrel::ActorControl* control =
            static_cast<kavrel::ActorControl*>(level->GetActorControl(level->GetPlayer()));
        ASSERT_NE(control, nullptr);
        // With the flag cleared first, cover found after the load cannot be left over from before
        // it.
        control->SetCover(nullptr, false);
        ASSERT_EQ(control->m_Flags & kavrel::ActorControl::F_WALLSNAP, 0u);
        ASSERT_EQ(process->LoadSlot(0), 0);
        // The level and the control are fetched anew after the load instead of reusing the earlier
        // pointers.
        level = process->GetActiveLevel();
        ASSERT_NE(level, nullptr);
        cover.CheckRestored(level);
        EXPECT_TRUE(Has(log, "Cover save: after the load the player is in cover at the wall 'WAL1'"));
        // He leaves it for what follows.
        control = static_cast<kavrel::ActorControl*>(level->GetActorControl(level->GetPlayer()));
        ASSERT_NE(control, nullptr);
        // This would also hold had cover never been restored; the log line above is what proves it
        // was.
        EXPECT_EQ(control->m_Flags & kavrel::ActorControl::F_WALLSNAP, 0u);
        if (::testing::Test::HasFailure())
            for (const std::string& line : log.lines)
                if (line.rfind("Cover", 0) == 0 || line.find("WARNING") != std::string::npos)
                    std::printf("%s\n", line.c_str());
        // Shut runs inside the block, while the level files object still exists.
        process->Shut();
    }
}
