// The headless window back-end: classes, windows, the message queue and pump, metrics, cursor
// and gamma. Tests run with VESK_HEADLESS=1.
#include "Platform/window/Window.h"
#include "Platform/gpu/Device3D.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace Vesk::window;

namespace
{

// Holds the messages RecordingProc was handed, in order of dispatch. It is global because a window
// procedure is a plain function pointer and cannot carry the fixture.
std::vector<MSG> g_Received;

// Logs each message before acting on it. Only WM_CLOSE goes on to DefWindowProc, so that a test
// can watch the default close destroy a window.
LRESULT RecordingProc(HWND w, uint32_t m, WPARAM wp, LPARAM lp)
{
    g_Received.push_back({w, m, wp, lp});
    if (m == WM_CLOSE)
        return DefWindowProc(w, m, wp, lp);
    return 0;
}

class WindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Received.clear();
        ASSERT_TRUE(RegisterClassEx("VeskTest", RecordingProc));
        // The class name is written in another case than it was registered with, so each test also
        // depends on the lookup ignoring case.
        m_Window =
            CreateWindow("vesktest", "Test", WS_CAPTION | WS_SYSMENU, CW_USEDEFAULT, CW_USEDEFAULT, 320, 200);
        ASSERT_NE(m_Window, nullptr);
        MSG m;
        // Empties the queue without dispatching, so the tests start with nothing waiting and their
        // counts cover just what they post themselves.
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        {
        }
    }
    void TearDown() override
    {
        DestroyWindow(m_Window);
        EXPECT_TRUE(UnregisterClass("VeskTest"));
    }
    HWND m_Window = nullptr;
};

} // namespace

TEST_F(WindowTest, ClassesAndWindows)
{
    EXPECT_FALSE(RegisterClassEx("VESKTEST", RecordingProc)); // names compare without case
    EXPECT_EQ(CreateWindow("Unknown", "x", 0, 0, 0, 10, 10), nullptr);
    // A client area with no width is refused even though the class is known.
    EXPECT_EQ(CreateWindow("VeskTest", "x", 0, 0, 0, 0, 10), nullptr);
    RECT r;
    ASSERT_TRUE(GetClientRect(m_Window, &r));
    EXPECT_EQ(r.right, 320);
    EXPECT_EQ(r.bottom, 200);
    SetHeadlessScreenSize(1280, 720);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
    ASSERT_TRUE(SetWindowPos(m_Window, HWND_TOP, 100, 50, 640, 480, SWP_SHOWWINDOW));
    POINT p = {10, 20};
    // The layer's windows have no frame, so the client origin is the window position: 10 + 100 =
    // 110 and 20 + 50 = 70.
    ASSERT_TRUE(ClientToScreen(m_Window, &p));
    EXPECT_EQ(p.x, 110);
    EXPECT_EQ(p.y, 70);
    ASSERT_TRUE(ScreenToClient(m_Window, &p));
    EXPECT_EQ(p.x, 10);
    GetClientRect(m_Window, &r);
    EXPECT_EQ(r.right, 640);
    EXPECT_FALSE(SetWindowPos(m_Window, HWND_TOP, 0, 0, -5, 10, 0));
    SetWindowStyle(m_Window, WS_POPUP | WS_VISIBLE);
    EXPECT_EQ(GetWindowStyle(m_Window), WS_POPUP | WS_VISIBLE);
    EXPECT_FALSE(GetClientRect(reinterpret_cast<HWND>(uintptr_t(0x1234)), &r)); // not a window
}

TEST_F(WindowTest, MessagesArePumpedInOrderAndFiltered)
{
    PostMessage(m_Window, WM_ACTIVATEAPP, 0, 0);
    PostMessage(m_Window, WM_CHAR, 'a', 0);
    PostMessage(m_Window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(800, 600));
    MSG m;
    // A range filter takes only matching messages and leaves the rest in order.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_CHAR, WM_CHAR, PM_REMOVE));
    EXPECT_EQ(m.message, WM_CHAR);
    // PM_NOREMOVE leaves the message queued, so the loop below still meets it.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_ACTIVATEAPP);
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
    {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    // Two, not three: the WM_CHAR was taken out by the filtered peek and never dispatched.
    ASSERT_EQ(g_Received.size(), 2u);
    EXPECT_EQ(g_Received[0].message, WM_ACTIVATEAPP);
    EXPECT_EQ(g_Received[1].message, WM_SIZE);
    EXPECT_EQ(LOWORD_SIGNED(g_Received[1].lParam), 800);
    EXPECT_EQ(HIWORD_SIGNED(g_Received[1].lParam), 600);

    // A quit message has no window and reaches no procedure.
    PostQuitMessage(3);
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 3u);
    EXPECT_EQ(DispatchMessageA(&m), 0);
}

TEST_F(WindowTest, WaitMessageSleepsUntilSomethingIsPosted)
{
    std::atomic<bool> woke{false};
    std::thread poster(
        [&]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            // Checked before the post, because afterwards the main thread may set the flag at any
            // moment. A wait that returned early would already have set it.
            EXPECT_FALSE(woke.load());
            PostMessage(m_Window, WM_ACTIVATEAPP, 1, 0);
        });
    // Sleeps only because SetUp left the queue empty; a leftover message would end the wait at
    // once.
    WaitMessage();
    woke = true;
    poster.join();
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.wParam, 1u);
}

TEST_F(WindowTest, DefaultCloseDestroysTheWindowAndItsMessages)
{
    HWND other = CreateWindow("VeskTest", "Other", 0, 0, 0, 50, 50);
    ASSERT_NE(other, nullptr);
    // Both messages are queued before the close is handled, so the character is still waiting when
    // its window goes.
    PostMessage(other, WM_CLOSE, 0, 0);
    PostMessage(other, WM_CHAR, 'x', 0);
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    DispatchMessageA(&m); // the default handling destroys the window
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_FALSE(PostMessage(other, WM_CHAR, 'y', 0));
}

TEST_F(WindowTest, CursorCountGammaAndPresentedFrames)
{
    // ShowCursor returns the count after its change, so base already includes this call. The next
    // hide gives base - 1, the second base - 2, and the show after it base - 1 again.
    int base = ShowCursor(true);
    EXPECT_EQ(ShowCursor(false), base - 1);
    ShowCursor(false);
    EXPECT_EQ(ShowCursor(true), base - 1);
    ShowCursor(false); // back to where it was

    uint16_t ramp[768], back[768];
    for (int i = 0; i < 768; ++i)
        ramp[i] = uint16_t((i % 256) * 200);
    ASSERT_TRUE(SetDeviceGammaRamp(m_Window, ramp));
    ASSERT_TRUE(GetDeviceGammaRamp(m_Window, back));
    // Entry 300 lies in the second ramp: 300 % 256 = 44, and 44 * 200 = 8800.
    EXPECT_EQ(back[300], ramp[300]);
    // Leaves the window with a straight ramp over the full range, as 255 * 257 = 65535.
    for (int i = 0; i < 768; ++i)
        ramp[i] = uint16_t((i % 256) * 257);
    SetDeviceGammaRamp(m_Window, ramp);

    // The graphics device presents into the window it was made for.
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 32;
    pp.BackBufferHeight = 16;
    pp.Windowed = 1;
    pp.hDeviceWindow = m_Window;
    IDirect3DDevice9* dev = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, m_Window, 0, &pp, &dev), D3D_OK);
    EXPECT_EQ(PresentedFrameCount(m_Window), 0u);
    dev->Present(nullptr, nullptr, nullptr, nullptr);
    dev->Present(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(PresentedFrameCount(m_Window), 2u);
    // The device goes before TearDown destroys the window it presents into.
    dev->Release();
    d3d->Release();
}

TEST_F(WindowTest, SizeMessagesChangeTheWindowState)
{
    WindowState st = GetWindowState(m_Window);
    ASSERT_TRUE(st.known);
    EXPECT_FALSE(st.minimized);
    EXPECT_EQ(st.width, 320);
    // The state changes as soon as the message is posted: nothing is pumped between a post and the
    // check after it.
    PostMessage(m_Window, WM_SIZE, SIZE_MINIMIZED, 0);
    EXPECT_TRUE(GetWindowState(m_Window).minimized);
    PostMessage(m_Window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(640, 360));
    st = GetWindowState(m_Window);
    EXPECT_FALSE(st.minimized);
    EXPECT_EQ(st.width, 640);
    EXPECT_EQ(st.height, 360);
    RECT r;
    GetClientRect(m_Window, &r);
    EXPECT_EQ(r.right, 640);
    EXPECT_FALSE(GetWindowState(reinterpret_cast<HWND>(uintptr_t(0x99))).known);
    MSG m;
    // The two size messages are still queued, since posting applied them without removing them.
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
    {
    }
}
