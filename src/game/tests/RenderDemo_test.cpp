// The demo frame through the render server: the application's filter, the cube and the shapes
// drawn each frame, a minimised window that loses the device and gets it back, and the
// screenshot of the last frame.
#include "game/tests/showcase/DemoFrame.h"
#include "game/tests/showcase/RenderDemo.h"

#include "Platform/d3dx/D3DXImage.h"
#include "Platform/gpu/DeviceTestHooks.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace Vesk;
using namespace Vesk::kavrel;

TEST(RenderDemo, TheValidatorTakesThirtyTwoBitFormatsAndModesFromEightHundredBySixHundred)
{
    VideoValidator v;
    EXPECT_TRUE(v.AcceptFormat(nullptr, D3DFMT_X8R8G8B8));
    EXPECT_TRUE(v.AcceptFormat(nullptr, D3DFMT_A2R10G10B10));
    EXPECT_FALSE(v.AcceptFormat(nullptr, D3DFMT_R5G6B5));
    EXPECT_TRUE(v.AcceptMode(800, 600, 60));
    // Each refused mode is one short in a single dimension, so width and height are both shown to
    // be checked, and 800 by 600 itself shows that the limits are inclusive.
    EXPECT_FALSE(v.AcceptMode(799, 600, 60));
    EXPECT_FALSE(v.AcceptMode(800, 599, 60));
}

TEST(RenderDemo, FramesSurviveAMinimisedWindowAndEndInAScreenshot)
{
    window::RegisterClassEx("RenderDemoTest", window::DefWindowProc);
    window::HWND hwnd = window::CreateWindow("RenderDemoTest", "demo", window::WS_CAPTION,
                                             window::CW_USEDEFAULT, window::CW_USEDEFAULT, 160, 120);
    ASSERT_NE(hwnd, nullptr);
    VideoValidator filter;
    RenderServer* server = StartRenderServer(hwnd, 160, 120, &filter);
    ASSERT_NE(server, nullptr);
    // Integer division: 208 / 3 gives 69 and the remainder is dropped.
    EXPECT_EQ(server->GetBonesPaletteSize(), (256u - 48u) / 3u);
    {
        DemoProcess demo(*server, 0);
        // The counter is not reset here, so the frame's draws are measured against this starting
        // value.
        const uint32_t draws = Gpu::GetDeviceCallCount(Gpu::DeviceCall::DrawIndexedPrimitive);
        demo.Process(0.1f);
        EXPECT_EQ(Gpu::GetDeviceCallCount(Gpu::DeviceCall::DrawIndexedPrimitive), draws + 1); // the cube
        EXPECT_EQ(window::PresentedFrameCount(hwnd), 1u);

        // Posted, not handled at once: the test reads no messages itself until its end, so the
        // frames that follow have to pick this up.
        window::PostMessage(hwnd, window::WM_SIZE, window::SIZE_MINIMIZED, 0);
        demo.Process(0.1f);
        demo.Process(0.1f);
        EXPECT_EQ(window::PresentedFrameCount(hwnd), 1u); // lost: not shown
        // The size is the one the window started with, which the screenshot's 160 by 120 below
        // relies on.
        window::PostMessage(hwnd, window::WM_SIZE, window::SIZE_RESTORED, window::MAKELPARAM(160, 120));
        demo.Process(0.1f); // this present finds the device ready for its reset
        demo.Process(0.1f);
        EXPECT_EQ(window::PresentedFrameCount(hwnd), 2u);
        // Frames that could not be shown count as well: 1 + 2 + 1 + 1 makes 5 processed, of which
        // only the first and the last were presented.
        EXPECT_EQ(demo.Frames(), 5u);
    }
    const fs::path folder = fs::path(VESK_TEST_TMP_DIR) / "game" / "RenderDemo";
    fs::remove_all(folder);
    fs::create_directories(folder);
    // The demo process is already destroyed, so the picture must come from the server, which
    // therefore has to be running still.
    ASSERT_TRUE(SaveDemoScreenshot(*server, folder.string()));
    D3DXIMAGE_INFO info{};
    const std::string bmp = (folder / "screenshot.bmp").string();
    std::vector<uint8_t> bytes(fs::file_size(bmp));
    FILE* f = std::fopen(bmp.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
    ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(bytes.data(), uint32_t(bytes.size()), &info), D3D_OK);
    EXPECT_EQ(info.Width, 160u);
    EXPECT_EQ(info.Height, 120u);
    // An empty folder name is refused with false.
    EXPECT_FALSE(SaveDemoScreenshot(*server, ""));
    StopRenderServer(server);
    // StopRenderServer also clears the caller's pointer.
    EXPECT_EQ(server, nullptr);
    window::MSG msg;
    // Takes the messages still queued for the window before it is destroyed.
    while (window::PeekMessageA(&msg, hwnd, 0, 0, window::PM_REMOVE))
    {
    }
    window::DestroyWindow(hwnd);
}
