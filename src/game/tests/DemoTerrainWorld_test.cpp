// The demo level's terrain world: made by the default creator, loaded with the game chunks handed
// to the logging listener, listed, and shut down; a missing file leaves no world loaded.
#include "game/tests/showcase/DemoFrameShots.h"
#include "game/DemoScale.h"
#include "game/tests/showcase/DemoTerrainWorld.h"

#include "DemoServerTest.h"
#include "TerrainWorld/TWorldCreator.h"
#include "TerrainWorld/TerrainWorld.h"
#include "resvault/resvault.h"
#include "tests/support/LogLines.h"
#include "world/WorldFileWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <cstring>

namespace Vesk::kavrel
{
namespace
{

// Builds small world files in memory, opens them as a DemoTerrainWorld and checks the log, the
// frame counters and the shared terrain globals. A test composes its bytes with WorldComposer and
// AddWorld puts them under kPath, the name the world is then loaded from; the last test adds no
// file and opens another name. The server has to run before a file is added, and TearDown takes
// the file out before stopping it.
class DemoTerrainWorldTest : public DemoServerTest
{
protected:
    void SetUp() override { StartServer("DemoTerrainWorldTest"); }
    void TearDown() override
    {
        VFS_RemoveMemoryFile(kPath, 1);
        StopServer();
    }
    static constexpr const char* kPath = "levels\\test\\level.vwd";
    // The world file at kPath.
    static void AddWorld(const worldfile::WorldComposer& composer)
    {
        const worldfile::Bytes bytes = composer.Build();
        // The composed bytes end with this function, while the file must stay readable until
        // TearDown, so it gets a block of its own.
        void* block = std::malloc(bytes.size());
        std::memcpy(block, bytes.data(), bytes.size());
        // A failed ASSERT leaves just this helper; the calling test goes on and stops at its own
        // Loaded check.
        ASSERT_EQ(VFS_AddMemoryFile(kPath, block, int(bytes.size())), 1);
    }
};

TEST_F(DemoTerrainWorldTest, LoadsThroughTheDefaultCreatorAndLogsTheGameChunks)
{
    worldfile::WorldComposer composer;
    // The chunks differ in size, 12 and 3 bytes, so each log line below can match just its own
    // chunk.
    composer.AddChunk(worldfile::ChunkTag("ENTS"), worldfile::Bytes(12, 7));
    composer.AddChunk(worldfile::ChunkTag("PATH"), worldfile::Bytes(3, 1));
    AddWorld(composer);

    // Declared outside the inner block, so it still listens when the level is destroyed and logs
    // its shutdown.
    test::LogLines log;
    {
        DemoTerrainWorld level(kPath);
        ASSERT_TRUE(level.Loaded());
        ASSERT_NE(level.World(), nullptr);
        EXPECT_EQ(level.GameChunks(), 2);
        EXPECT_TRUE(log.Contains("World: game chunk 'ENTS', 12 bytes"));
        EXPECT_TRUE(log.Contains("World: game chunk 'PATH', 3 bytes"));
        EXPECT_TRUE(log.Contains("0 rooms, 0 portals, 0 brushes"));
        EXPECT_TRUE(g_TWorldGlobals.Initialized);
        // The world frame draws nothing of a world without a quad tree: no collect is asked for.
        level.Frame(0.016f);
        level.Frame(0.016f);
        EXPECT_EQ(level.Frames(), 2u);
        EXPECT_EQ(level.World()->GetNumCollects(), 0u);
        EXPECT_TRUE(log.Contains("Terrain world drawn by the world frame: outdoors, 0 models"));
    }
    // The closing brace above destroyed the level, and that alone must shut the world down.
    EXPECT_TRUE(log.Contains("TerrainWorld::Shutdown..."));
    EXPECT_FALSE(g_TWorldGlobals.Initialized) << "the globals it made are released with it";
}

TEST_F(DemoTerrainWorldTest, TheWalkLeavesTheRoomAndTheAskedFrameIsWritten)
{
    // A composer without chunks still gives a file that loads.
    AddWorld(worldfile::WorldComposer());
    test::LogLines log;
    DemoTerrainWorld level(kPath);
    ASSERT_TRUE(level.Loaded());
    // Without rooms the walk starts at (0, 2, 0) and heads for z = 10, which it passes in two seconds.
    EXPECT_FLOAT_EQ(level.WalkEye(0.0f).z, 0.0f);
    // Ten units in two seconds is a pace of 5 a second before scaling; at four seconds the eye
    // must be farther still, so the walk does not stop there.
    EXPECT_FLOAT_EQ(level.WalkEye(2.0f).z, 10.0f * kDemoScale);
    EXPECT_GT(level.WalkEye(4.0f).z, 10.0f * kDemoScale);
    const std::string path = std::string(VESK_TEST_TMP_DIR) + "/terrainworld_frame3.bmp";
    const std::string nowhere = std::string(VESK_TEST_TMP_DIR) + "/no-such-folder/frame4.bmp";
    // A picture left by an earlier run would let the fopen below succeed without this run writing
    // one.
    std::remove(path.c_str());
    DemoFrameShots shots("Terrain world");
    shots.Ask(3, path);
    shots.Ask(4, nowhere);
    for (uint32_t frame = 1; frame <= 5; ++frame)
    {
        level.Frame(0.016f);
        shots.Frame(frame);
        // Frames 1 and 2 give 0 and frame 3 gives 1; frame 4 fails on its absent folder and must
        // not raise the count.
        EXPECT_EQ(shots.Written(), frame >= 3 ? 1u : 0u) << frame;
    }
    EXPECT_TRUE(log.Contains("Terrain world frame 3 written to " + path));
    EXPECT_TRUE(log.Contains("WARNING: Terrain world frame 4 could not be written to " + nowhere));
    FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
}

TEST_F(DemoTerrainWorldTest, AMissingWorldFileIsReportedAndNothingIsLoaded)
{
    test::LogLines log;
    DemoTerrainWorld level("levels\\test\\missing.vwd");
    EXPECT_FALSE(level.Loaded());
    // A frame without a world must return quietly and leave the counter at zero.
    level.Frame(0.016f);
    EXPECT_EQ(level.Frames(), 0u) << "nothing to draw";
    EXPECT_TRUE(log.Contains("WARNING: The terrain world <levels\\test\\missing.vwd> is not loaded"));
}

} // namespace
} // namespace Vesk::kavrel
