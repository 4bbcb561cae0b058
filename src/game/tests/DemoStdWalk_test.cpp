// The demo level's figure walking with a std controller: from the hall through the door into the
// store and back, each room it enters logged.
#include "game/DemoStdWalk.h"
#include "game/DemoNodeOverlay.h"

#include "DemoServerTest.h"
#include "Core/LoadBuffer.h"
#include "MeshSystem/VmfModelRef.h"
#include "game/DemoTerrainWorld.h"
#include "mesh/MeshDemo.h"
#include "resvault/resvault.h"
#include "tests/support/LogLines.h"
#include "UI/ConVar.h"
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
    }
    void TearDown() override
    {
        VmfModelRef::ReleaseAll();
        for (const writers::DemoFile& f : writers::ModelDemoFiles())
            VFS_RemoveMemoryFile(f.path.c_str(), 1);
        VFS_RemoveMemoryFile(kPath, 1);
        if (m_OwnLoadBuffer)
            LoadBuffer::Dispose();
        StopServer();
    }
    static constexpr const char* kPath = "levels\\test\\walk.vwd";
    bool m_OwnLoadBuffer = false;
};

TEST_F(DemoStdWalkTest, TheFigureWalksThroughTheDoorIntoTheStoreAndBack)
{
    test::LogLines log;
    DemoTerrainWorld level(kPath);
    ASSERT_TRUE(level.Loaded());
    {
        DemoStdWalk walk(level.World());
        ASSERT_TRUE(walk.Walking());
        EXPECT_TRUE(log.Contains("Walk: the figure starts in room 0 with a std controller"));
        for (int i = 0; i < 60; ++i)
            walk.Frame(1.0f / 15.0f);
        EXPECT_TRUE(log.Contains("Walk: the figure goes from room 0 into room 1"));
        for (int i = 0; i < 60; ++i)
            walk.Frame(1.0f / 15.0f);
        EXPECT_TRUE(log.Contains("Walk: the figure goes from room 1 into room 0"));
        EXPECT_GE(walk.RoomChanges(), 2);
    }
    EXPECT_TRUE(log.Contains("room change(s)"));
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
