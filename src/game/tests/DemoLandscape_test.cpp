// The demo level's ground and sky behind the demo frame: with the data builder's files they load,
// draw each frame through the fly-over, and at its end the camera blends to circling the ground;
// without them nothing is drawn and the frame goes on.
#include "game/tests/showcase/DemoLandscape.h"

#include "Core/LoadBuffer.h"
#include "Core/RootServer.h"
#include "Platform/gpu/DeviceTestHooks.h"
#include "RenderSystem/ShaderEffect.h"
#include "game/tests/showcase/DemoFrame.h"
#include "game/tests/showcase/DemoResources.h"
#include "game/DemoScale.h"
#include "landscape/LandscapeDemo.h"
#include "resvault/resvault.h"
#include "tests/support/LogLines.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace Vesk::kavrel
{
namespace
{

// The root server and the load buffer are made once and serve both tests, while the window and the
// render server are made anew for each one. Teardown runs in the reverse order of setup at both
// levels.
class DemoLandscapeTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_Root = new RootServer();
        SetRenderRootPaths("");
        // Remembers whether the buffer was made here, so that the suite's end disposes of it only
        // then and leaves one that already existed alone.
        s_OwnLoadBuffer = !LoadBuffer::IsInitialized();
        if (s_OwnLoadBuffer)
            LoadBuffer::Initialize(1u << 22);
    }
    static void TearDownTestSuite()
    {
        if (s_OwnLoadBuffer)
            LoadBuffer::Dispose();
        delete s_Root;
    }
    void SetUp() override
    {
        window::RegisterClassEx("DemoLandscapeTest", window::DefWindowProc);
        m_Window = window::CreateWindow("DemoLandscapeTest", "ground", window::WS_CAPTION, window::CW_USEDEFAULT,
                                        window::CW_USEDEFAULT, 160, 120);
        ASSERT_NE(m_Window, nullptr);
        m_Server = StartRenderServer(m_Window, 160, 120, &m_Filter);
        ASSERT_NE(m_Server, nullptr);
    }
    void TearDown() override
    {
        Shader::ClearAll(); // the landscape's effect holds the server's programs
        StopRenderServer(m_Server);
        window::DestroyWindow(m_Window);
        window::UnregisterClass("DemoLandscapeTest");
    }
    // Adding and removing walk the same list, so the paths taken out are exactly those put in. It
    // returns void because ASSERT_EQ needs that; a failed assertion leaves this helper, not the
    // test that called it.
    static void AddDemoFiles(bool add)
    {
        for (const landscape::DemoFile& f : landscape::LandscapeDemoFiles())
        {
            if (!add)
            {
                VFS_RemoveMemoryFile(f.path.c_str(), 1);
                continue;
            }
            void* block = std::malloc(f.bytes.size());
            std::memcpy(block, f.bytes.data(), f.bytes.size());
            ASSERT_EQ(VFS_AddMemoryFile(f.path.c_str(), block, int(f.bytes.size())), 1) << f.path;
        }
    }
    static RootServer* s_Root;
    static bool s_OwnLoadBuffer;
    window::HWND m_Window = nullptr;
    // Handed to the render server by address; as a member it lives until after TearDown has
    // stopped that server.
    VideoValidator m_Filter;
    RenderServer* m_Server = nullptr;
};

RootServer* DemoLandscapeTest::s_Root = nullptr;
bool DemoLandscapeTest::s_OwnLoadBuffer = false;

TEST_F(DemoLandscapeTest, GroundAndSkyDrawBehindTheFrameAndTheCameraFliesIn)
{
    AddDemoFiles(true);
    test::LogLines log;
    {
        // The block ends the landscape's life before the test does: the summary of the walk is
        // looked for in the log after it, and the files are taken out only once nothing here uses
        // them.
        DemoLandscape ground;
        ASSERT_TRUE(ground.Ready());
        EXPECT_TRUE(ground.HasSky());
        EXPECT_EQ(ground.GetNumExplosionModels(), 2);
        EXPECT_TRUE(log.Contains("Landscape: loaded, sky loaded, fly-over loaded, 2 explosion models"));
        DemoProcess demo(*m_Server, 0);
        demo.SetBackdrop([&ground](float dt) { ground.Frame(dt); });
        // Counting from here leaves out whatever was drawn while loading, so the count below
        // belongs to one processed frame.
        Gpu::ResetDeviceCallCounts();
        demo.Process(0.1f);
        EXPECT_GT(ground.GetLeavesDrawn(), 0);
        EXPECT_TRUE(log.Contains("Landscape: frame 0, "));
        // The sky's sides, its top or not, and the ground's batches come before the cube's draw.
        EXPECT_GE(Gpu::GetDeviceCallCount(Gpu::DeviceCall::DrawIndexedPrimitive), 4u);
        // One frame of 0.1 s has already moved the camera, hence the wide tolerance around the
        // first key.
        const Vector3 start = ground.GetCamera().GetPosition();
        EXPECT_NEAR(start.x, -1600.0f, 50.0f) << "the fly-over starts at its first key";
        // Brings the landscape's time to 0.1 + 90 * 0.1 = 9.1 s, past the end of the fly-over; the
        // 40 frames after it reach 13.1 s, when the blend is over too.
        for (int32_t i = 0; i < 90; ++i)
            ground.Frame(0.1f);
        EXPECT_TRUE(ground.IsFollowing());
        for (int32_t i = 0; i < 40; ++i)
            ground.Frame(0.1f);
        const Vector3 p = ground.GetCamera().GetPosition();
        // The distance is measured on the ground plane from the origin; the camera's height plays
        // no part.
        EXPECT_NEAR(std::sqrt(p.x * p.x + p.z * p.z), 900.0f, 1.0f) << "circling once the blend is done";
        EXPECT_GT(ground.GetLeavesDrawn(), 0);
        // The figure walked all the while, at walking pace; a footstep leaves a footprint.
        ASSERT_NE(ground.GetWalk(), nullptr);
        // 13.1 s is the sum of all 131 frames: one through the demo's backdrop, then 90 and 40
        // called directly.
        EXPECT_NEAR(ground.GetWalk()->Walked(), FigureWalk::kSpeed * 13.1f, 0.5f * kDemoScale);
        ground.Footstep(true);
        EXPECT_EQ(ground.GetWalk()->Footprints(), 1);
    }
    EXPECT_TRUE(log.Contains("Landscape: the figure walked 18.3 m, 1 footprints on the ground"));
    // The test without the data needs these paths to be absent again.
    AddDemoFiles(false);
}

TEST_F(DemoLandscapeTest, WithoutTheDataNothingIsDrawn)
{
    test::LogLines log;
    DemoLandscape ground;
    EXPECT_FALSE(ground.Ready());
    EXPECT_FALSE(ground.HasSky());
    EXPECT_TRUE(log.Contains("WARNING: Demo world properties <levels\\demo\\world.veskvs> not found"));
    // Reset after the landscape is constructed, so the zero below speaks for its Frame call alone.
    Gpu::ResetDeviceCallCounts();
    ground.Frame(0.1f);
    EXPECT_EQ(Gpu::GetDeviceCallCount(Gpu::DeviceCall::DrawIndexedPrimitive), 0u);
}

} // namespace
} // namespace Vesk::kavrel
