// The demo's world inside the demo frame: its visible model nodes, each in its first skin, are
// drawn through the main render manager between the frame's start and its presentation.
#include "game/tests/showcase/DemoWorld.h"

#include "DemoServerTest.h"
#include "Platform/gpu/DeviceTestHooks.h"
#include "RenderSystem/RenderManager.h"
#include "World/SimpleWorld.h"
#include "databuilder/WorldDemoData.h"
#include "game/tests/showcase/DemoFrame.h"
#include "mesh/MeshDemo.h"
#include "resvault/resvault.h"
#include "tests/support/LogLines.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace Vesk::kavrel
{
namespace
{

// Fixture that serves the model files and the world's files from memory. Both sets go through Add,
// which notes each path for TearDown to remove before the server stops.
class DemoWorldTest : public DemoServerTest
{
protected:
    void SetUp() override
    {
        StartServer("DemoWorldTest");
        for (const writers::DemoFile& f : writers::ModelDemoFiles())
            Add(f.path, std::string(f.data.begin(), f.data.end()));
        for (const demo::WorldDemoFile& f : demo::MakeWorldDemoFiles())
            Add(f.path, f.data);
    }
    void TearDown() override
    {
        for (const std::string& path : m_Paths)
            VFS_RemoveMemoryFile(path.c_str(), 1);
        StopServer();
    }
    void Add(const std::string& path, const std::string& bytes)
    {
        void* block = std::malloc(bytes.size());
        std::memcpy(block, bytes.data(), bytes.size());
        // A failed ASSERT returns from Add only, so SetUp carries on with the next file; gtest
        // then skips the test body because of the fatal failure. The path is recorded after the
        // check, so TearDown removes registered files only.
        ASSERT_EQ(VFS_AddMemoryFile(path.c_str(), block, int(bytes.size())), 1) << path;
        m_Paths.push_back(path);
    }
    std::vector<std::string> m_Paths;
};

TEST_F(DemoWorldTest, VisibleModelNodesAreDrawnInTheirSkinsBeforeThePresent)
{
    test::LogLines log;
    DemoWorld world;
    ASSERT_TRUE(world.Ready());
    // Read before any frame runs, so it covers what was logged while the world was being built.
    EXPECT_FALSE(log.Contains("has no skin"));
    DemoProcess demo(*m_Server, 0);
    // The starting values cannot pass the checks below: if the scene callback never ran, presents
    // would not be 0 and contexts would not match the drawn count.
    uint32_t presents = ~0u, draws = 0;
    int32_t contexts = -1;
    demo.SetScene(
        [&](float dt)
        {
            presents = Gpu::GetDeviceCallCount(Gpu::DeviceCall::Present);
            // The difference of two readings counts the world's own draw calls and leaves out
            // those the frame made earlier.
            const uint32_t before = Gpu::GetDeviceCallCount(Gpu::DeviceCall::DrawIndexedPrimitive);
            world.Frame(dt);
            draws = Gpu::GetDeviceCallCount(Gpu::DeviceCall::DrawIndexedPrimitive) - before;
            contexts = m_Server->GetRenderManager()->GetNumModelContexts();
        });
    // Clears the calls made during setup, so the counts below belong to this one frame.
    Gpu::ResetDeviceCallCounts();
    demo.Process(0.1f);
    EXPECT_EQ(presents, 0u) << "the world is drawn inside the frame";
    // Together with the 0 read inside the callback, a count of 1 here shows that the single
    // present came after the world was drawn.
    EXPECT_EQ(Gpu::GetDeviceCallCount(Gpu::DeviceCall::Present), 1u);
    EXPECT_EQ(world.Frames(), 1u);
    // The cast is not checked at run time; it relies on DemoWorld's world being a SimpleWorld.
    const SimpleWorld::FrameStats& stats = static_cast<SimpleWorld*>(world.World())->GetStats();
    EXPECT_EQ(stats.Drawn, 2) << "the figure and the wall; the blocks stand behind the wall";
    EXPECT_EQ(contexts, stats.Drawn) << "every drawn node has a skin";
    // A lower bound, since a node may take more than one draw call: two drawn nodes need at least
    // two.
    EXPECT_GE(draws, uint32_t(stats.Drawn));
}

} // namespace
} // namespace Vesk::kavrel
