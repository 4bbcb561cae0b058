// The figure's walk through the demo world's door: the rooms it enters are logged in order and
// the door's portal opens and closes; without a world nothing walks.
#include "game/DemoDoorWalk.h"

#include "DemoServerTest.h"
#include "TerrainWorld/TerrainWorld.h"
#include "game/DemoTerrainWorld.h"
#include "resvault/resvault.h"
#include "tests/support/LogLines.h"
#include "world/WorldDemo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace Vesk::kavrel
{
namespace
{

// Serves a demo world from a file held in memory, steps a figure's walk through it at a fixed
// frame time, and checks the walk's counters, the door portal's state and the captured log. The
// fixture starts the server before each test, and its teardown runs even when an ASSERT ends the
// body early.
class DemoDoorWalkTest : public DemoServerTest
{
protected:
    void SetUp() override { StartServer("DemoDoorWalkTest"); }
    void TearDown() override
    {
        VFS_RemoveMemoryFile(kPath, 1);
        StopServer();
    }
    static constexpr const char* kPath = "levels\\test\\doors.vwd";
};

TEST_F(DemoDoorWalkTest, TheFigureCrossesTheDoorAndBackWhileItSwings)
{
    const worldfile::Bytes bytes = worldfile::DemoWorldFile();
    // The file system gets a heap copy because the byte vector is const and local; the test never
    // frees the block itself.
    void* block = std::malloc(bytes.size());
    std::memcpy(block, bytes.data(), bytes.size());
    ASSERT_EQ(VFS_AddMemoryFile(kPath, block, int(bytes.size())), 1);
    DemoTerrainWorld level(kPath);
    ASSERT_TRUE(level.Loaded());

    test::LogLines log;
    {
        // The inner scope destroys the walk while the level and log still live, so its cleanup and
        // closing log line can be checked below.
        DemoDoorWalk walk(level.World());
        ASSERT_TRUE(walk.Walking());
        EXPECT_EQ(level.World()->GetNumNodes(), 1);
        const WorldHandle door = level.World()->FindPortalByID(kDemoDoorPortalId);
        ASSERT_NE(door, 0u);
        bool sawClosed = false;
        for (int32_t i = 0; i < 200; ++i) // 3.3 s: hall, store, hall
        {
            walk.Frame(1.0f / 60.0f);
            // Latched every frame, since the portal may be open again by the last one.
            sawClosed = sawClosed || !level.World()->IsPortalOpen(door);
        }
        EXPECT_EQ(walk.RoomsEntered(), 3);
        EXPECT_EQ(walk.Room(), 0);
        EXPECT_TRUE(sawClosed);
        EXPECT_EQ(walk.DoorSwings(), 6);
        EXPECT_TRUE(log.Contains("Figure: enters the hall (room 0)"));
        EXPECT_TRUE(log.Contains("Figure: enters the store (room 1)"));
        EXPECT_TRUE(log.Contains("Door <0x401>: closed"));
        EXPECT_TRUE(log.Contains("Door <0x401>: opened"));
    }
    EXPECT_EQ(level.World()->GetNumNodes(), 0) << "the figure leaves the world with its walk";
    EXPECT_TRUE(log.Contains("Door walk: 3 room(s) entered, the door swung 6 time(s)"));

    // A null world must leave construction, Frame and destruction harmless.
    DemoDoorWalk none(nullptr);
    EXPECT_FALSE(none.Walking());
    none.Frame(0.1f);
}

} // namespace
} // namespace Vesk::kavrel
