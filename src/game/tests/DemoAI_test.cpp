// The game's AI at start-up: the normal difficulty is set up, the stand-in level's manager runs
// its frames on the AI thread while the console switches to the hard difficulty, and stops with
// the level; the initialisation script runs at start and end.
#include "game/tests/showcase/DemoAI.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "Core/GlobalObject.h"
#include "Core/RootServer.h"
#include "databuilder/AIDemoData.h"
#include "tests/support/LogLines.h"

namespace Vesk::kavrel
{
namespace
{

TEST(DemoAITest, TheLevelAIRunsItsFramesAndTheConsoleSwitchesTheDifficulty)
{
    RootServer root;
    const std::filesystem::path dir = std::filesystem::path(VESK_TEST_TMP_DIR) / "game-ai";
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    ASSERT_TRUE(demo::WriteAIDemoFiles(dir));
    root.SetRootPath("scripts", (dir.string() + "/Scripts/").c_str());
    test::LogLines log;
    const DemoAIResult result = StartDemoAI(12);
    EXPECT_TRUE(result.manager);
    EXPECT_EQ(result.frames, 12u);
    for (const char* line :
         {"Setup normal difficult level [1]", "AI thread started", "AI Service Thread started",
          "Setup hard difficult level [2]", "AI Service Thread stopped", "AI thread stopped",
          "NPC.FIRE_POLICY_ATTENTIVE = 524294"})
        EXPECT_TRUE(log.Contains(line)) << line;
    EXPECT_FALSE(log.Contains("WARNING: Can't run file"));
    StopDemoAI();
    EXPECT_FALSE(log.Contains("ScriptError"));
}

} // namespace
} // namespace Vesk::kavrel
