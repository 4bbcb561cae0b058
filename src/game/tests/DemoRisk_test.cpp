// The risk report on the demo level as the application runs it: each second the log tells the
// player's risk level, the safety of the demo guard's spot and the guard's grenade decision.
#include <gtest/gtest.h>

#include "DemoLevelFiles.h"
#include "DemoStart.h"

#include "AI/manager/AI_Manager.h"
#include "AI/tactics/AI_RiskLevelAnalyzer.h"
#include "Client/app/Level.h"
#include "Client/app/MainPC.h"
#include "Core/Rand.h"
#include "game/tests/showcase/DemoActors.h"
#include "game/tests/showcase/DemoRisk.h"
#include "support/LogLines.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace Vesk;
namespace fs = std::filesystem;

namespace
{

int Count(const test::LogLines& log, const std::string& text)
{
    int n = 0;
    for (const std::string& line : log.lines)
        n += line.find(text) != std::string::npos;
    return n;
}

} // namespace

TEST(DemoRisk, EachSecondTheLogTellsTheRiskTheGuardsSpotAndHisGrenade)
{
    test::LogLines log;
    const fs::path dir = fs::path(VESK_TEST_TMP_DIR) / "demo_risk";
    fs::remove_all(dir);
    fs::create_directories(dir);
    ::setenv("VESK_USER_DIR", dir.c_str(), 1);
    static const char* args[] = {"game", "-windowed", "-res", "800x600"};
    SetApplicationArguments(4, args);
    kavrel::ai::IManager::SetCreator(&kavrel::ai::Manager::New);
    SeedRand(73);
    auto* process = new MainProcess();
    g_sgProcess = process;
    process->Initialize(nullptr);
    {
        test::DemoLevelFiles files;
        ASSERT_TRUE(test::OnDemoLevel(*process));
        kavrel::DemoActors actors;
        kavrel::DemoRisk demo;
        // 25 frames a second for a little over three seconds.
        float time = 1.0f;
        for (int32_t frame = 0; frame < 80; ++frame)
        {
            kavrel::Level* level = process->GetActiveLevel();
            ASSERT_NE(level, nullptr);
            time += 0.04f;
            level->Update(time, 0.04f);
            actors.Frame(level);
            demo.Frame(level, actors.GetGuardActor(), 0.04f);
        }
        EXPECT_EQ(demo.Reports(), 3);
        EXPECT_EQ(Count(log, "Risk: the player's risk level is "), 3);
        // The guard has his actor by then: his spot's safety and his grenade are told.
        EXPECT_GE(Count(log, "'s spot has safety "), 1);
        EXPECT_EQ(Count(log, "Grenade: guard "), Count(log, "'s spot has safety "));
        // The risk the log tells is the analyzer's.
        auto* manager = dynamic_cast<kavrel::ai::Manager*>(process->GetActiveLevel()->GetAI());
        ASSERT_NE(manager, nullptr);
        EXPECT_NE(manager->GetComponentSlot(kavrel::ai::COMPONENT_RISK_LEVEL_ANALYZER), nullptr);
        if (::testing::Test::HasFailure())
            for (const std::string& line : log.lines)
                if (line.find("Risk") != std::string::npos || line.find("Grenade") != std::string::npos ||
                    line.find("WARNING") != std::string::npos)
                    std::printf("%s\n", line.c_str());
        actors.Stop();
        demo.Release();
        process->Shut();
    }
    delete process;
    kavrel::ai::IManager::SetCreator(nullptr);
    ::unsetenv("VESK_USER_DIR");
}
