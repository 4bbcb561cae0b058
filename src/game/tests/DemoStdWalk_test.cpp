// The demo level's figure walking with a std controller: from the hall through the door into the
// store and back, each room it enters logged.
#include "game/tests/showcase/DemoStdWalk.h"
#include "game/tests/showcase/DemoNodeOverlay.h"

#include "DemoServerTest.h"
#include "Core/LoadBuffer.h"
#include "MeshSystem/VmfModelRef.h"
#include "TerrainWorld/TerrainWorld.h"
#include "game/DemoScale.h"
#include "game/tests/showcase/DemoTerrainWorld.h"
#include "mesh/MeshDemo.h"
#include "resvault/resvault.h"
#include "tests/support/LogLines.h"
#include "UI/ConVar.h"
#include "world/DemoCrates.h"
#include "world/WorldDemo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <cstring>

namespace Vesk::kavrel
{
namespace
{

void AddFile(const char* name, const writers::Bytes& bytes)
{
    void* block = std::malloc(bytes.size());
    std::memcpy(block, bytes.data(), bytes.size());
    ASSERT_EQ(VFS_AddMemoryFile(name, block, int(bytes.size())), 1);
}

class DemoStdWalkTest : public DemoServerTest
{
protected:
    void SetUp() override
    {
        StartServer("DemoStdWalkTest");
        m_OwnLoadBuffer = !LoadBuffer::IsInitialized();
        if (m_OwnLoadBuffer)
            LoadBuffer::Initialize(1 << 22);
        for (const writers::DemoFile& f : writers::ModelDemoFiles())
            AddFile(f.path.c_str(), f.data);
        AddFile(kPath, worldfile::DemoWorldFile());
        AddFile(worldfile::kDemoFloorModelPath, worldfile::DemoStoreFloorModel());
        AddFile(worldfile::kDemoRoomFloorModelPath, worldfile::DemoRoomFloorModel()); // the rooms' floors
    }
    void TearDown() override
    {
        VmfModelRef::ReleaseAll();
        for (const writers::DemoFile& f : writers::ModelDemoFiles())
            VFS_RemoveMemoryFile(f.path.c_str(), 1);
        VFS_RemoveMemoryFile(kPath, 1);
        VFS_RemoveMemoryFile(worldfile::kDemoFloorModelPath, 1);
        VFS_RemoveMemoryFile(worldfile::kDemoRoomFloorModelPath, 1);
        if (m_OwnLoadBuffer)
            LoadBuffer::Dispose();
        StopServer();
    }
    static constexpr const char* kPath = "levels\\test\\walk.vwd";
    bool m_OwnLoadBuffer = false;
};

TEST_F(DemoStdWalkTest, TheFigureWalksOnTheFloorsThroughTheSwingingDoorIntoTheStoreAndBack)
{
    test::LogLines log;
    DemoTerrainWorld level(kPath);
    ASSERT_TRUE(level.Loaded());
    const int32_t nodes = level.World()->GetNumNodes(); // the demo's own (the marked figure)
    {
        DemoStdWalk walk(level.World());
        ASSERT_TRUE(walk.Walking());
        EXPECT_EQ(level.World()->GetNumNodes(), nodes + 1);
        EXPECT_TRUE(log.Contains("Walk: the figure starts in room 0 with a std controller"));
        const WorldHandle door = level.World()->FindPortalByID(kDemoDoorPortalId);
        ASSERT_NE(door, 0u);
        bool sawClosed = false;
        float lowest = 100.0f * kDemoScale;
        for (int i = 0; i < 120; ++i)
        {
            walk.Frame(1.0f / 16.0f);
            sawClosed = sawClosed || !level.World()->IsPortalOpen(door);
            if (i >= 16) // landed from its start a little above the floor
            {
                lowest = std::min(lowest, walk.Height());
                EXPECT_TRUE(walk.OnGround()) << i << " at " << walk.Height();
            }
            if (i == 59)
            {
                EXPECT_TRUE(log.Contains("Walk: the figure goes from room 0 into room 1"));
            }
        }
        // The floors' top is at 0.5: the figure walks on them, it does not fall through.
        EXPECT_NEAR(0.5f * kDemoScale, lowest, 0.05f * kDemoScale);
        EXPECT_NEAR(0.5f * kDemoScale, walk.Height(), 0.05f * kDemoScale);
        EXPECT_TRUE(log.Contains("Walk: the figure goes from room 1 into room 0"));
        EXPECT_GE(walk.RoomChanges(), 2);
        EXPECT_TRUE(sawClosed);
        EXPECT_EQ(walk.DoorSwings(), 15); // 7.5 s at a swing each half second
        EXPECT_TRUE(log.Contains("Door <0x401>: closed"));
        EXPECT_TRUE(log.Contains("Door <0x401>: opened"));
    }
    EXPECT_EQ(level.World()->GetNumNodes(), nodes) << "the figure leaves the world with its walk";
    EXPECT_TRUE(log.Contains("room change(s), the door swung 15 time(s)"));
}

// Frames as slow as a level's can be (0.4 s, the longest step it takes): the figure still walks on
// the floors through the door, a sixteenth of a second's way a frame, instead of being carried past
// the floor's edge and falling.
TEST_F(DemoStdWalkTest, SlowFramesDoNotCarryTheFigurePastTheFloor)
{
    test::LogLines log;
    DemoTerrainWorld level(kPath);
    ASSERT_TRUE(level.Loaded());
    DemoStdWalk walk(level.World());
    ASSERT_TRUE(walk.Walking());
    for (int i = 0; i < 60; ++i)
    {
        walk.Frame(0.4f);
        if (i >= 8)
        {
            EXPECT_NEAR(0.5f * kDemoScale, walk.Height(), 0.05f * kDemoScale) << i;
        }
    }
    EXPECT_TRUE(log.Contains("Walk: the figure goes from room 0 into room 1"));
}

TEST_F(DemoStdWalkTest, TheWalkingFiguresControllerShowsThroughItsOverlayOnce)
{
    test::LogLines log;
    DemoTerrainWorld level(kPath);
    ASSERT_TRUE(level.Loaded());
    DemoStdWalk walk(level.World());
    ASSERT_TRUE(walk.Walking());
    DemoNodeOverlay overlay;
    for (uint32_t i = 0; i < DemoNodeOverlay::kShowFrame + 5; ++i)
    {
        walk.Frame(1.0f / 15.0f);
        overlay.Frame();
    }
    EXPECT_GE(overlay.Messages(), 1u);
    EXPECT_TRUE(log.Contains("message(s), first: dynamic block time: "));
    EXPECT_EQ(std::count_if(log.lines.begin(), log.lines.end(),
                            [](const std::string& l) { return l.find("Node overlay: ") != std::string::npos; }),
              1) << "once";
    const ConVar* on = ConVar::Find("ph_draw_node_physics_controller");
    ASSERT_NE(on, nullptr);
    EXPECT_FALSE(on->GetBool()) << "switched off again";
}

TEST_F(DemoStdWalkTest, WithoutAWorldNobodyWalks)
{
    DemoStdWalk walk(nullptr);
    EXPECT_FALSE(walk.Walking());
    walk.Frame(0.1f);
}

} // namespace
} // namespace Vesk::kavrel
