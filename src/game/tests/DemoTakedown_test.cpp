// The demo's takedowns on the demo level as the game runs them: the knife takedown of the guard
// ahead, then the block fight against the guard who always blocks. Pressed ten times a second the
// player wins it and the guard dies; without a press the fight drifts to a loss and the guard is let
// go where he stood. The routine's log says which, from what the fight really did. The fire control
// takes what the use actions offer: a takedown judged before the knife was raised, or a character
// standing in front of the player nearer than the guard, is waited out or turned away from.
#include <gtest/gtest.h>

#include "DemoLevelFiles.h"
#include "DemoStart.h"

#include "AI/manager/AI_Manager.h"
#include "AI/actors/AI_PassiveActor.h"
#include "Client/player/ActorControl.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/app/GameConfig.h"
#include "Client/hud/Hud.h"
#include "Client/app/ItemInitParams.h"
#include "Client/app/Level.h"
#include "Client/app/MainPC.h"
#include "Input/InputServer.h"
#include "Script/ScriptManager.h"
#include "game/tests/showcase/DemoTakedown.h"
#include "support/LogLines.h"

#include <cmath>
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

struct FightCase
{
    bool pressing;
    bool misleadingOffers; // the use actions offer the wrong takedown, then the wrong character
    const char* result;    // the fight's line
    const char* guardEnd;  // the line after the result pair
    const char* aiEnd;     // a won fight leaves his actor switched off; only a lost one wakes it
};

void RunTheBlockFight(const FightCase& c)
{
    test::LogLines log;
    const fs::path dir = fs::path(VESK_TEST_TMP_DIR) / "demo_takedown" /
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
        kavrel::Level* level = process->GetActiveLevel();
        ASSERT_NE(level, nullptr);
        hud::s_State = hud::HUD_STATE_IDLE; // the level is played, as after the menu's new game
        float time = 1.0f;
        for (int32_t frame = 0; frame < 20; ++frame, time += 0.04f)
            level->Update(time, 0.04f);
        kavrel::ActorControl* control =
            static_cast<kavrel::ActorControl*>(level->GetActorControl(level->GetPlayer()));
        ASSERT_NE(control, nullptr);
        ASSERT_NE(control->m_Config, nullptr);
        ASSERT_NE(g_sgInputServer, nullptr);
        const uint16_t action = control->m_Config->m_KeysConfig.Action;
        kavrel::DemoTakedown takedown(true);
        takedown.SetPressing(c.pressing);
        // The misleading offers: once the knife is ready, the last scan still offers the second
        // guard for the bare hands' takedown (as one made before the knife was raised would); at
        // the fight a character nearer than the guard and a little aside, in reach, whom the use
        // actions offer first while the player faces the guard down the hall.
        bool staleOffer = false;
        kavrel::ai::PassiveActor bystanderLink;
        kavrel::BaseActor* bystander = nullptr;
        for (int32_t frame = 0; frame < 3000 && !takedown.Done(); ++frame, time += 0.04f)
        {
            takedown.Frame(level, true);
            // After this frame the routine aims at the second guard (its own check of the moment).
            auto* fighter = static_cast<kavrel::BaseCombatActor*>(control->GetActor());
            const bool aiming = c.misleadingOffers && !staleOffer &&
                                log.Contains("the player takes a knife") &&
                                fighter->m_CurrentWeapon != nullptr && !fighter->IsEventRunning() &&
                                control->m_WeaponRaiseTime <= 0.0f && level->GetActiveCamera() == control;
            if (c.misleadingOffers && bystander == nullptr &&
                log.Contains("at the hall's south end a third guard"))
            {
                kavrel::BaseActor* player = level->GetPlayer();
                const float yaw = player->m_Angle;
                kavrel::ItemInitParams params;
                params.m_Position = player->GetModelNode().m_Position +
                                    Vector3(3.0f * std::cos(yaw) + 4.0f * std::sin(yaw), 0.0f,
                                            -3.0f * std::sin(yaw) + 4.0f * std::cos(yaw));
                params.m_Angles = Vector3(0.0f, yaw, 0.0f);
                bystander = level->CreateActorFromTemplate("Guard", &params);
                ASSERT_NE(bystander, nullptr);
                bystander->m_AIActor = &bystanderLink;
            }
            // The tests run no keyboard device: the taps reach the key buffer as its read would put
            // them there.
            InputServer& input = *g_sgInputServer;
            for (int32_t i = 0; i < takedown.TapsThisFrame() && input.m_nNumKeys < InputServer::kQueueSize;
                 ++i)
                input.m_KeyQueue[input.m_nNumKeys++] = action;
            level->Update(time, 0.04f);
            if (aiming && control->m_TakedownCandidate != nullptr)
            {
                staleOffer = true;
                control->m_TakedownCandidateType = 3 << 16; // the bare hands' takedown from behind
                control->m_ActionsTimer = 0.0f;             // the next scan a few frames away
            }
            if (hud::s_DialogMode && g_ScriptMgr != nullptr)
            {
                ScriptLock lock; // the level's start tip, answered as its button would
                g_ScriptMgr->RunString("Level.SetTipMessage(-1)\n", false);
            }
        }
        EXPECT_TRUE(takedown.Done());
        EXPECT_TRUE(Has(log, "Takedown: the fire control starts the takedown (player <KnifeBack>"));
        EXPECT_TRUE(Has(log, "Takedown: over after")) << "the knife's takedown comes first";
        EXPECT_TRUE(Has(log, "frames: the guard is dead (health 0)")) << "the knife kills him";
        EXPECT_TRUE(Has(log, "he always blocks a takedown; his AI actor: GRDD"));
        EXPECT_TRUE(Has(log, "Takedown: the choice gives the block <Knife_Block>"));
        EXPECT_TRUE(Has(log, "Takedown: the block fight begins after"));
        EXPECT_TRUE(Has(log, c.result));
        EXPECT_TRUE(Has(log, c.guardEnd));
        EXPECT_TRUE(Has(log, "his AI actor was switched off when seized, waiting in the fight"))
            << "the seizing and the fight's start reach the victim's actor";
        EXPECT_TRUE(Has(log, c.aiEnd));
        EXPECT_FALSE(Has(log, "the routine stops"));
        // The line's figures: the fight took presses only when they were sent.
        for (const std::string& line : log.lines)
            if (line.find("Takedown: the block fight ran") != std::string::npos)
            {
                int frames = 0, sent = 0, took = 0;
                ASSERT_EQ(std::sscanf(line.c_str(),
                                      "Takedown: the block fight ran %d frames (%*f s): %d presses of the "
                                      "action key <%*[^>]> sent, %d frames",
                                      &frames, &sent, &took),
                          3)
                    << line;
                if (c.pressing)
                {
                    // Ten a second at 25 frames a second: a press every 2 or 3 frames, each taken.
                    EXPECT_GE(sent, 11) << line;
                    EXPECT_GE(took, 11) << line;
                    EXPECT_LE(took, sent) << line;
                }
                else
                {
                    EXPECT_EQ(sent, 0) << line;
                    EXPECT_EQ(took, 0) << line;
                    EXPECT_GE(frames, 140)
                        << "the balance falls by 1/6 a second: six seconds to -1; " << line;
                }
            }
        if (::testing::Test::HasFailure())
            for (const std::string& line : log.lines)
                if (line.rfind("Takedown", 0) == 0 || line.rfind("Box", 0) == 0 ||
                    line.find("WARNING") != std::string::npos)
                    std::printf("%s\n", line.c_str());
        if (bystander != nullptr)
        {
            EXPECT_FALSE(bystander->HasFlag(kavrel::BaseActor::F_INUSE)) << "the bystander was never seized";
            EXPECT_EQ(int(bystander->m_Health), 255);
            bystander->m_AIActor = nullptr;
        }
        takedown.Release();
        process->Shut();
    }
    delete process;
    kavrel::ai::IManager::SetCreator(nullptr);
    ::unsetenv("VESK_USER_DIR");
}

} // namespace

TEST(DemoTakedown, PressedTenTimesASecondThePlayerWinsTheBlockFightAndTheGuardDies)
{
    RunTheBlockFight({true, false, ": won (<Knife_BlockWin>)", "after the block the guard is dead (health 0)",
                      "and is now switched off, no longer waiting"});
}

TEST(DemoTakedown, WithoutPressesTheFightIsLostAndTheGuardIsLetGoWhereHeStood)
{
    RunTheBlockFight({false, false, ": lost (<Knife_BlockLoose>)",
                      "after the block the guard is standing (health 255) at (0.00, 5.00, -84.00)",
                      "and is now awake, no longer waiting"});
}

TEST(DemoTakedown, TheFireControlWaitsUntilTheUseActionsOfferTheGuardWithTheKnifesTakedown)
{
    RunTheBlockFight({true, true, ": won (<Knife_BlockWin>)", "after the block the guard is dead (health 0)",
                      "and is now switched off, no longer waiting"});
}
