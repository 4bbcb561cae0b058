// The demo's knock-out on the demo level as the application runs it: nothing happens before the
// level may be changed; then the player puts on the uniform lying in the hall, the guard is knocked
// out into a real ragdoll, the player picks him up, carries him to the hall's crate and hides him;
// the saved game written then and read back still has him in the crate, out of sight.
#include <gtest/gtest.h>

#include "DemoLevelFiles.h"
#include "DemoStart.h"

#include "AI/AI_Manager.h"
#include "Client/BaseActor.h"
#include "Client/BaseBodyHide.h"
#include "Client/Level.h"
#include "Client/MainPC.h"
#include "Core/BufString.h"
#include "game/DemoKnockOut.h"
#include "level/LevelDemo.h"
#include "support/LogLines.h"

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

TEST(DemoKnockOut, TheGuardIsKnockedOutCarriedAndHiddenAndTheCrateKeepsHimAcrossTheSave)
{
    test::LogLines log;
    const fs::path dir = fs::path(VESK_TEST_TMP_DIR) / "demo_knockout";
    fs::remove_all(dir);
    fs::create_directories(dir);
    ::setenv("VESK_USER_DIR", dir.c_str(), 1);
    static const char* args[] = {"game", "-windowed", "-res", "800x600"};
    SetApplicationArguments(4, args);
    // The levels get their AI manager, as in the game.
    kavrel::ai::IManager::SetCreator(&kavrel::ai::Manager::New);
    auto* process = new MainProcess();
    g_sgProcess = process;
    process->Initialize(nullptr);
    {
        test::DemoLevelFiles files;
        ASSERT_TRUE(test::OnDemoLevel(*process));
        kavrel::Level* level = process->GetActiveLevel();
        ASSERT_NE(level, nullptr);
        kavrel::BaseBodyHide* crate = kavrel::FindBodyHide(*level, kavrel::DemoKnockOut::kCrateSaveId);
        ASSERT_NE(crate, nullptr);
        kavrel::BaseActor* guard = level->FindActorById(StringToFourCC("GRD1"));
        ASSERT_NE(guard, nullptr);

        const Vector3 standing = guard->GetModelNode().GetWorldPosition();
        kavrel::DemoKnockOut demo(*process, true);
        demo.Frame(false);
        EXPECT_FALSE(guard->HasFlag(kavrel::BaseActor::F_DOWN)) << "not before the level may be changed";
        bool loaded = false;
        for (int32_t frame = 0; frame < 400 && !demo.Done(); ++frame)
        {
            demo.Frame(true);
            if (!loaded && Has(log, "Knock-out: slot 1 written"))
            {
                // What the application does with the posted 'LOAD' at the end of its frame.
                loaded = true;
                ASSERT_EQ(process->LoadSlot(kavrel::DemoKnockOut::kSaveSlot), 0);
                continue;
            }
            if (kavrel::Level* now = process->GetActiveLevel())
                now->Update(1.0f, 0.04f);
        }
        ASSERT_TRUE(demo.Done());
        EXPECT_FALSE(Has(log, "Failed to loadstate")) << "the saved game comes back whole, its AI too";
        // The loaded level's AI holds its two player characters again (its guards look for them).
        kavrel::Level* after = process->GetActiveLevel();
        ASSERT_NE(after, nullptr);
        ASSERT_NE(after->GetAI(), nullptr);
        EXPECT_EQ(after->GetAI()->GetNumPlayers(), 2u);
        EXPECT_TRUE(Has(
            log, "Uniform: the player puts on <uniform01>: dressed (skin 1, was -1; the uniform now holds "
                 "skin -1)"))
            << "the guard's clothes from the uniform; the uniform takes the template's own";
        EXPECT_TRUE(Has(log, "Knock-out: the guard is knocked out at")) << "a real ragdoll";
        EXPECT_TRUE(Has(log, "falling as a ragdoll"));
        // Down on the store's floor (his torso stood 1.26 above his feet), not standing.
        bool down = false;
        for (const std::string& line : log.lines)
        {
            float x = 0.0f, y = 0.0f, z = 0.0f;
            int frames = 0;
            if (std::sscanf(line.c_str(), "Knock-out: the guard's torso lies at (%f, %f, %f) after %d frames",
                            &x, &y, &z, &frames) == 4)
            {
                down = y < standing.y + 0.8f;
            }
        }
        EXPECT_TRUE(down);
        EXPECT_TRUE(Has(log, "and picks him up"));
        EXPECT_TRUE(Has(log, "Knock-out: the player carries the guard after"));
        EXPECT_TRUE(Has(log, "he puts the body in"));
        EXPECT_TRUE(Has(log, "Knock-out: the guard is hidden in the crate after"));
        EXPECT_TRUE(
            Has(log, "Knock-out: after the load the guard is in the crate (out of sight: yes, down: yes"));
        EXPECT_FALSE(Has(log, "the routine stops"));
        if (::testing::Test::HasFailure())
            for (const std::string& line : log.lines)
                if (line.find("Knock-out") != std::string::npos || line.find("WARNING") != std::string::npos)
                    std::printf("%s\n", line.c_str());
        process->Shut();
    }
    delete process;
    kavrel::ai::IManager::SetCreator(nullptr);
    ::unsetenv("VESK_USER_DIR");
}
