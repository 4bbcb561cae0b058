// The demo's models through the main render manager: the figure of the demo data is queued and
// drawn each frame, a model without materials is warned about and left out, and without the data
// nothing is queued.
#include "game/tests/showcase/QueueDemo.h"

#include "Platform/gpu/DeviceTestHooks.h"
#include "DemoServerTest.h"
#include "game/tests/showcase/DemoFrame.h"
#include "game/DemoScale.h"
#include "mesh/MeshDemo.h"
#include "resvault/resvault.h"
#include "tests/support/LogLines.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace Vesk::kavrel
{
namespace
{

class QueueDemoTest : public DemoServerTest
{
protected:
    void SetUp() override { StartServer("QueueDemoTest"); }
    void TearDown() override { StopServer(); }
    static void AddDemoFiles(bool add)
    {
        for (const writers::DemoFile& f : writers::ModelDemoFiles())
        {
            if (!add)
            {
                VFS_RemoveMemoryFile(f.path.c_str(), 1);
                continue;
            }
            void* block = std::malloc(f.data.size());
            std::memcpy(block, f.data.data(), f.data.size());
            ASSERT_EQ(VFS_AddMemoryFile(f.path.c_str(), block, int(f.data.size())), 1) << f.path;
        }
    }
};

TEST_F(QueueDemoTest, TheFigureIsQueuedAndDrawnEachFrame)
{
    ASSERT_NE(m_Server->GetRenderManager(), nullptr);
    AddDemoFiles(true);
    // A crate without a skin in place of the demo's.
    VFS_RemoveMemoryFile(writers::kDemoCrateModelPath, 1);
    const writers::Bytes bare = writers::ModelFile(writers::DemoCrateModelDesc());
    void* block = std::malloc(bare.size());
    std::memcpy(block, bare.data(), bare.size());
    ASSERT_EQ(VFS_AddMemoryFile(writers::kDemoCrateModelPath, block, int(bare.size())), 1);
    test::LogLines log;
    {
        QueueDemo queue;
        AddDemoFiles(false);
        EXPECT_EQ(queue.NumModels(), 1);
        EXPECT_TRUE(log.Contains("Queue demo: model models\\figure.vmf, 4 meshes"));
        EXPECT_TRUE(log.Contains("Queue demo: model models\\crate.vmf has no materials to draw with; left out"));
        DemoProcess demo(*m_Server, 0);
        demo.SetQueue(&queue);
        for (int frame = 0; frame < 2; ++frame)
        {
            Gpu::ResetDeviceCallCounts();
            demo.Process(0.1f);
            EXPECT_GT(queue.LastGroups(), 0);
            EXPECT_TRUE(m_Server->GetRenderManager()->WasUsed());
            EXPECT_GE(Gpu::GetDeviceCallCount(Gpu::DeviceCall::DrawIndexedPrimitive), uint32_t(queue.LastGroups()));
            // The figure queued is the one the frame poses and places left of the cube, not the
            // queue's own copy; the frame does not draw it a second time itself.
            RenderManager* manager = m_Server->GetRenderManager();
            for (uint32_t bit = PIPELINE_OPAQUE; bit <= PIPELINE_SPECIAL2; bit <<= 1)
                for (int32_t g = 0; g < manager->GetPipeline(bit)->m_NumGroups; ++g)
                {
                    const Matrix4* world = manager->GetPipeline(bit)->m_RenderGroups[g].World;
                    ASSERT_NE(world, nullptr);
                    EXPECT_LT(world->GetTranslation().x, -2.4f * kDemoScale)
                        << "the queue's own copy stands at x -1.6";
                }
            // The cube's one draw and each of the figure's groups once.
            EXPECT_EQ(Gpu::GetDeviceCallCount(Gpu::DeviceCall::DrawIndexedPrimitive), uint32_t(queue.LastGroups()) + 1);
        }
        EXPECT_TRUE(log.Contains("Queue demo: 1 models, "));
    }
}

TEST_F(QueueDemoTest, WithoutTheDataNothingIsQueued)
{
    test::LogLines log;
    QueueDemo queue;
    EXPECT_EQ(queue.NumModels(), 0);
    EXPECT_TRUE(log.Contains("Queue demo: can't load model models\\figure.vmf"));
    DemoProcess demo(*m_Server, 0);
    demo.SetQueue(&queue);
    demo.Process(0.1f);
    EXPECT_EQ(queue.LastGroups(), 0);
    EXPECT_FALSE(m_Server->GetRenderManager()->WasUsed());
}

} // namespace
} // namespace Vesk::kavrel
