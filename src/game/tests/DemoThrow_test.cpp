// The demo's throw on the demo level as the application runs it: nothing is thrown before the
// level may be changed; then the bottle is thrown once, flies, lands on the hall floor and
// shatters, and the log tells how many frames it flew.
#include <gtest/gtest.h>

#include "DemoLevelFiles.h"
#include "DemoStart.h"

#include "Client/objects/BaseEquipment.h"
#include "Client/app/Level.h"
#include "Client/app/MainPC.h"
#include "game/DemoScale.h"
#include "game/tests/showcase/DemoThrow.h"
#include "level/LevelDemo.h"
#include "mesh/MeshDemo.h"
#include "resvault/resvault.h"
#include "support/LogLines.h"
#include "world/DemoCrates.h"
#include "world/WorldDemo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace Vesk;
namespace fs = std::filesystem;

namespace
{

// Runs the whole application on the demo level, lets DemoThrow throw the bottle and judges the
// flight mostly by the log. Count gives the number of lines holding a text, a line counting once
// however often it occurs there, so the test can tell one throw from two. Each simulated frame
// updates the level first and then calls the routine, which sees the bottle where that step left
// it. The process is shut down and deleted at the end, while the log is still listening.
int32_t Count(const test::LogLines& log, const std::string& text)
{
    int32_t n = 0;
    for (const std::string& line : log.lines)
        n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
}

} // namespace

TEST(DemoThrow, TheBottleIsThrownOnceLandsOnTheHallFloorAndShatters)
{
    test::LogLines log;
    const fs::path dir = fs::path(VESK_TEST_TMP_DIR) / "demo_throw";
    // Files left by an earlier run are cleared before the folder becomes the user directory.
    fs::remove_all(dir);
    fs::create_directories(dir);
    ::setenv("VESK_USER_DIR", dir.c_str(), 1);
    static const char* args[] = {"game", "-windowed", "-res", "800x600"};
    SetApplicationArguments(4, args);
    auto* process = new MainProcess();
    // The global pointer is set before Initialize, so code reached from there can already find the
    // process.
    g_sgProcess = process;
    process->Initialize(nullptr);
    {
        test::DemoLevelFiles files;
        ASSERT_TRUE(test::OnDemoLevel(*process));
        kavrel::Level* level = process->GetActiveLevel();
        ASSERT_NE(level, nullptr);
        kavrel::BaseThrowable* bottle = kavrel::FindDemoThrowable(*level);
        ASSERT_NE(bottle, nullptr);
        // Noted before the throw, because the bottle can no longer be found once it has shattered.
        const Vector3 place = bottle->GetModelNode().GetWorldPosition();

        kavrel::DemoThrow demo;
        demo.Frame(level, false);
        EXPECT_FALSE(demo.Thrown()) << "not before the level may be changed";
        demo.Frame(level, true);
        ASSERT_TRUE(demo.Thrown());
        EXPECT_EQ(Count(log, "Demo throw: <bottle01> thrown from"), 1);
        // Runs five frames past the routine's limit; the frames after the landing also show that
        // no second throw follows.
        for (int32_t frame = 0; frame < kavrel::DemoThrow::kMaxFrames + 5; ++frame)
        {
            level->Update(1.0f, 1.0f / 30.0f);
            demo.Frame(level, true);
        }
        EXPECT_EQ(Count(log, "Demo throw: <bottle01> thrown from"), 1) << "once";
        EXPECT_EQ(Count(log, "Demo throw: the bottle landed after"), 1);
        EXPECT_EQ(Count(log, "Demo throw: the bottle still flies"), 0);
        EXPECT_EQ(kavrel::FindDemoThrowable(*level), nullptr);
        bool shattered = false;
        for (const std::string& line : log.lines)
        {
            float x = 0.0f, y = 0.0f, z = 0.0f;
            // All three numbers are read only from a line that begins with this text, so other log
            // lines are passed over.
            if (std::sscanf(line.c_str(), "Item <bottle01>: shattered at (%f, %f, %f)", &x, &y, &z) == 3)
            {
                shattered = true;
                // Height may be off by half a scaled unit, but the sideways drift in z by just a
                // tenth: the flight has to stay straight along x.
                EXPECT_NEAR(y, worldfile::kDemoFloorTop, 0.5f * kDemoScale) << "on the hall's floor";
                EXPECT_GT(x, place.x) << "thrown along x";
                EXPECT_NEAR(z, place.z, 0.1f * kDemoScale);
            }
        }
        // Without this flag a log lacking the line would pass, as the checks in the loop would not
        // run.
        EXPECT_TRUE(shattered);
        // Shut down inside the block, while the level files are still in place.
        process->Shut();
    }
    delete process;
    ::unsetenv("VESK_USER_DIR");
}
