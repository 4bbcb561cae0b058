// The demo's knife takedown, use actions and keyhole on the demo level as the application runs
// them one after the other: the guard ahead is taken down from behind; the player's control offers
// the door, the guard's body and the level script's action, and each is carried out; then he
// looks through a keyhole.
#include <gtest/gtest.h>

#include "DemoLevelFiles.h"
#include "DemoStart.h"

#include "AI/manager/AI_Manager.h"
#include "Client/characters/BaseBodyHide.h"
#include "Client/player/ActorControl.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/hud/Hud.h"
#include "Client/app/Level.h"
#include "Client/app/MainPC.h"
#include "Script/ScriptManager.h"
#include "World/ITraceCollision.h"
#include "World/IWorld.h"
#include "game/tests/showcase/DemoPeek.h"
#include "game/tests/showcase/DemoTakedown.h"
#include "game/tests/showcase/DemoUse.h"
#include "support/LogLines.h"
#include "world/DemoCrates.h"
#include "world/DemoMiniGameDoors.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace Vesk;
namespace fs = std::filesystem;

namespace
{

bool Has(const test::LogLines& log, const std::string& text)
{
    for (const std::string& line : log.lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

} // namespace

// The routines on the demo level; with a full crate the player puts the guard's body down beside
// it instead of hiding it.
void RunTheUseRoutines(bool crateFull)
{
    test::LogLines log;
    const fs::path dir = fs::path(VESK_TEST_TMP_DIR) / "demo_use" /
                         ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir);
    fs::create_directories(dir);
    ::setenv("VESK_USER_DIR", dir.c_str(), 1);
    static const char* args[] = {"game", "-windowed", "-res", "800x600"};
    SetApplicationArguments(4, args);
    kavrel::ai::IManager::SetCreator(&kavrel::ai::Manager::New);
    auto* process = new MainProcess();
    g_sgProcess = process;
    process->Initialize(nullptr);
    {
        test::DemoLevelFiles files;
        ASSERT_TRUE(test::OnDemoLevel(*process));
        // The routines run after a saved game was written and read back, as in the game: the
        // level script sets its lever's action up again.
        for (int32_t frame = 0; frame < 40; ++frame)
            process->GetActiveLevel()->Update(1.0f + 0.04f * float(frame), 0.04f);
        ASSERT_EQ(process->SaveSlot(3), 0);
        ASSERT_EQ(process->LoadSlot(3), 0);
        kavrel::Level* level = process->GetActiveLevel();
        ASSERT_NE(level, nullptr);
        hud::s_State = hud::HUD_STATE_IDLE; // the level is played, as after the menu's new game
        if (crateFull)
        {
            ASSERT_GT(level->m_NumBodyHideObjects, 0);
            level->m_BodyHideObjects[0]->SetInUse(true);
        }
        kavrel::DemoTakedown takedown(true);
        kavrel::DemoUse use(true);
        kavrel::DemoPeek peek(true);
        float time = 3.0f;
        for (int32_t frame = 0; frame < 2000 && !peek.Done(); ++frame)
        {
            takedown.Frame(level, true);
            use.Frame(level, takedown.Done());
            peek.Frame(level, use.Done());
            level->Update(time, 0.04f);
            time += 0.04f;
            if (hud::s_DialogMode && g_ScriptMgr != nullptr)
            {
                // The level's start tip, answered as its button would.
                ScriptLock lock;
                g_ScriptMgr->RunString("Level.SetTipMessage(-1)\n", false);
            }
        }
        EXPECT_TRUE(peek.Done());
        EXPECT_TRUE(Has(log, "the check gives a takedown (type 0, from behind)"));
        EXPECT_TRUE(Has(log, "Takedown: the fire control starts the takedown"));
        EXPECT_TRUE(Has(log, "Use: the 'open door' action is offered"));
        EXPECT_TRUE(Has(log, "Use: the door is opening"));
        EXPECT_TRUE(Has(log, "Use: the 'clothes' action is offered"));
        EXPECT_TRUE(Has(log, "Use: the 'carry' action is offered"));
        EXPECT_TRUE(Has(log, crateFull
                                 ? "Use: the player carries the guard to the crate (it holds a body already)"
                                 : "Use: the player carries the guard to the crate (it holds nothing)"));
        EXPECT_EQ(Has(log, "Use: the 'hide body' action is offered"), !crateFull);
        EXPECT_TRUE(Has(log, "Use: the player has put the body down"));
        EXPECT_EQ(level->GetPlayer()->m_PickupBody, nullptr)
            << "his hands are free for the lock and the keyhole";
        EXPECT_TRUE(Has(log, "Use: the 'level action' action is offered"));
        EXPECT_TRUE(Has(log, "Peek: the player looks through the keyhole of door DRL1: yes"));
        EXPECT_FALSE(Has(log, "Use: no '")) << "no use action left out";
        if (::testing::Test::HasFailure())
            for (const std::string& line : log.lines)
                if (line.find("ission") != std::string::npos || line.find("dead") != std::string::npos ||
                    line.rfind("Takedown", 0) == 0 || line.rfind("Use", 0) == 0 ||
                    line.rfind("Peek", 0) == 0 || line.rfind("Box", 0) == 0 ||
                    line.find("WARNING") != std::string::npos)
                    std::printf("%s\n", line.c_str());
        process->Shut();
    }
    delete process;
    kavrel::ai::IManager::SetCreator(nullptr);
    ::unsetenv("VESK_USER_DIR");
}

TEST(DemoUse, TheTakedownTheUseActionsAndTheKeyholeAreOfferedAndDone)
{
    RunTheUseRoutines(false);
}

TEST(DemoUse, WithTheCrateFullThePlayerPutsTheBodyDownAndGoesOn)
{
    RunTheUseRoutines(true);
}

// The hall's lever is offered in the pickup list only within its reach by the hall's gate, as the
// other use actions are: not across the hall, not at the spawn point a few steps from it, not in
// the yard.
TEST(DemoUse, TheHallsLeverIsOfferedOnlyWithinItsReach)
{
    test::LogLines log;
    test::DemoApplication app(test::UnderTestName("demo_use"));
    MainProcess* process = app.Process();
    {
        test::DemoLevelFiles files;
        ASSERT_TRUE(test::OnDemoLevel(*process));
        kavrel::Level* level = process->GetActiveLevel();
        ASSERT_NE(level, nullptr);
        // The level's script sets its player actions up a second in.
        for (int32_t frame = 0; frame < 40; ++frame)
            level->Update(1.0f + 0.04f * float(frame), 0.04f);
        hud::s_State = hud::HUD_STATE_IDLE;
        kavrel::BaseCombatActor* player = level->m_Player;
        ASSERT_NE(player, nullptr);
        kavrel::ActorControl* control = static_cast<kavrel::ActorControl*>(level->GetActorControl(player));
        ASSERT_NE(control, nullptr);
        ASSERT_GE(level->FindPlayerAction(StringToFourCC("LEVR"), player), 0);
        ITraceCollision* trace = level->GetWorld()->GetTraceContext(0);
        using namespace levelwriters;
        struct Case
        {
            const char* where;
            float x, z;
            bool yard, offered;
        };
        const float yardX = worldfile::kDemoPinLockDoorX / kDemoScale, yardZ = worldfile::kDemoPinLockDoorZ / kDemoScale;
        const Case cases[] = {
            {"before the lever", kDemoLeverX, kDemoLeverZ + 0.5f * kDemoLeverReach, false, true},
            {"at the side of its reach", kDemoLeverX - 0.45f * kDemoLeverReach, kDemoLeverZ + 0.9f * kDemoLeverReach,
             false, true},
            {"a step out of its reach", kDemoLeverX, kDemoLeverZ + 1.4f * kDemoLeverReach, false, false},
            {"at the spawn point", 0.0f, -7.0f, false, false},
            {"across the hall", 3.5f, -9.2f, false, false},
            {"in the yard", yardX, yardZ + 2.0f, true, false},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.where);
            const float x = c.x * kDemoScale, z = c.z * kDemoScale;
            const float yaw = 0.0f;
            player->SetTransform(Vector3(x, c.yard ? worldfile::DemoYardGround(x, z) : worldfile::kDemoFloorTop, z),
                                 &yaw);
            control->ClearActions();
            control->UpdateUseActions(trace, player->GetModelNode().GetWorldMatrix());
            bool lever = false;
            for (int32_t i = 0; i < control->m_NumLastTimePickupActions; ++i)
            {
                const kavrel::ActorControl::UseAction& a = kavrel::ActorControl::m_LastTimePickupActions[i];
                lever = lever || (a.Kind == kavrel::ActorControl::ACTION_PLAYERACTION &&
                                  uint32_t(uintptr_t(a.Target)) == StringToFourCC("LEVR"));
            }
            EXPECT_EQ(lever, c.offered);
        }
        process->Shut();
    }
}
