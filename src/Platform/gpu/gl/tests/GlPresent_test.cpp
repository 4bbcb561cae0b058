// The OpenGL device showing its frames in a window itself: the swap interval from the present
// parameters (Reset sets it again), the frame blitted the right way up and scaled to the window's
// drawable, no frame handed to the window layer, and the frame's pixels in memory only when
// something asks for them (a screenshot, a present hook, a gamma ramp to apply).
//
// The "window" is an EGL pbuffer of a headless context: its framebuffer 0 stands for the window's,
// so what the blit put there can be read back.
#include "Platform/gpu/Device3D.h"
#include "Platform/gpu/DrawBackend.h"
#include "Platform/gpu/gl/GlBackend.h"
#include "Platform/gpu/gl/GlCalls.h"
#include "Platform/window/Window.h"

#include <EGL/egl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace Vesk::Gpu::Gl;
namespace win = Vesk::window;

// A headless context drawing into a pbuffer of `width` x `height` as into a window, which keeps
// the swap intervals it was shown with.
class PbufferWindow final : public Context
{
public:
    PbufferWindow(std::unique_ptr<Context> real, int width, int height, std::vector<int>* swaps)
        : m_Real(std::move(real)), m_Width(width), m_Height(height), m_Swaps(swaps)
    {
        m_Renderer = m_Real->Renderer();
        const EglHandles egl = GetEglHandles(*m_Real);
        m_Display = egl.display;
        m_Context = egl.context;
        const EGLint attrs[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
        m_Surface = eglCreatePbufferSurface(m_Display, egl.config, attrs);
    }
    ~PbufferWindow() override
    {
        m_Real.reset();
        if (m_Surface != EGL_NO_SURFACE)
            eglDestroySurface(m_Display, m_Surface);
    }
    bool Made() const { return m_Surface != EGL_NO_SURFACE; }
    bool MakeCurrent() override
    {
        return eglMakeCurrent(m_Display, m_Surface, m_Surface, m_Context) == EGL_TRUE;
    }
    void ReleaseCurrent() override { m_Real->ReleaseCurrent(); }
    bool IsCurrent() const override
    {
        return eglGetCurrentContext() == m_Context && eglGetCurrentSurface(EGL_DRAW) == m_Surface;
    }
    bool InWindow() const override { return true; }
    void DrawableSize(int* width, int* height) const override
    {
        *width = m_Width;
        *height = m_Height;
    }
    void SwapBuffers(int interval) override { m_Swaps->push_back(interval); }

private:
    std::unique_ptr<Context> m_Real;
    EGLDisplay m_Display = EGL_NO_DISPLAY;
    EGLContext m_Context = EGL_NO_CONTEXT;
    EGLSurface m_Surface = EGL_NO_SURFACE;
    int m_Width, m_Height;
    std::vector<int>* m_Swaps;
};

Vesk::window::LRESULT Ignore(win::HWND, uint32_t, win::WPARAM, win::LPARAM)
{
    return 0;
}

std::vector<uint32_t> g_Hooked;
void Hook(const uint32_t* argb, uint32_t w, uint32_t h, void*)
{
    g_Hooked.assign(argb, argb + size_t(w) * h);
}

constexpr uint32_t kW = 16, kH = 12;
constexpr D3DCOLOR kTop = 0xFFC02010, kBottom = 0xFF1040E0;

class WindowPresent : public testing::Test
{
protected:
    void SetUp() override
    {
        setenv("VESK_HEADLESS", "1", 1); // the window layer's own headless windows
        std::string error;
        auto real = CreateHeadlessContext(Profile::Core33, &error);
        if (!real)
            GTEST_SKIP() << "no headless OpenGL 3.3 context here: " << error;
        auto window = std::make_unique<PbufferWindow>(std::move(real), int(kW) * 2, int(kH) * 2, &m_Swaps);
        if (!window->Made())
            GTEST_SKIP() << "EGL makes no pbuffer here";
        m_Window = window.get();
        win::RegisterClassEx("present test", &Ignore);
        m_Hwnd = win::CreateWindow("present test", "", 0, 0, 0, int32_t(kW), int32_t(kH));
        ASSERT_NE(m_Hwnd, nullptr);
        m_D3D = Direct3DCreate9(D3D_SDK_VERSION);
        m_Params.BackBufferWidth = kW;
        m_Params.BackBufferHeight = kH;
        m_Params.BackBufferFormat = D3DFMT_X8R8G8B8;
        m_Params.Windowed = 1;
        m_Params.hDeviceWindow = m_Hwnd;
        m_Params.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        ASSERT_EQ(m_D3D->CreateDevice(0, D3DDEVTYPE_HAL, m_Hwnd, 0, &m_Params, &m_Dev), D3D_OK);
        m_Dev->SetDrawBackend(CreateBackend(std::move(window)));
    }
    void TearDown() override
    {
        Vesk::Gpu::SetPresentHook(nullptr, nullptr);
        if (m_Dev)
            m_Dev->Release();
        if (m_D3D)
            m_D3D->Release();
        if (m_Hwnd)
            win::DestroyWindow(m_Hwnd);
        win::UnregisterClass("present test");
    }

    // The top half one colour, the bottom half another.
    void DrawFrame()
    {
        const RECT top = {0, 0, int32_t(kW), int32_t(kH / 2)},
                   bottom = {0, int32_t(kH / 2), int32_t(kW), int32_t(kH)};
        ASSERT_EQ(m_Dev->Clear(1, &top, D3DCLEAR_TARGET, kTop, 1.0f, 0), D3D_OK);
        ASSERT_EQ(m_Dev->Clear(1, &bottom, D3DCLEAR_TARGET, kBottom, 1.0f, 0), D3D_OK);
    }

    // The window's pixel at (x, y) from its top left, as ARGB.
    uint32_t WindowPixel(int x, int y)
    {
        EXPECT_TRUE(m_Window->MakeCurrent());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        uint8_t bgra[4] = {};
        glReadPixels(x, int(kH) * 2 - 1 - y, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, bgra);
        return 0xFF000000u | uint32_t(bgra[2]) << 16 | uint32_t(bgra[1]) << 8 | bgra[0];
    }

    bool BackBufferOnTheGlSide()
    {
        IDirect3DSurface9* back = nullptr;
        EXPECT_EQ(m_Dev->GetBackBuffer(0, 0, 0, &back), D3D_OK);
        const bool waiting = (back->m_Waiting & IDirect3DSurface9::kBackendWrites) != 0;
        back->Release();
        return waiting;
    }

    std::vector<int> m_Swaps;
    PbufferWindow* m_Window = nullptr;
    win::HWND m_Hwnd = nullptr;
    IDirect3D9* m_D3D = nullptr;
    IDirect3DDevice9* m_Dev = nullptr;
    D3DPRESENT_PARAMETERS m_Params{};
};

TEST_F(WindowPresent, TheSwapIntervalFollowsThePresentParameters)
{
    const struct
    {
        uint32_t presentation;
        int swap;
    } cases[] = {
        {D3DPRESENT_INTERVAL_IMMEDIATE, 0},
        {D3DPRESENT_INTERVAL_DEFAULT, 1},
        {1u, 1}, // every refresh
        {2u, 1}, // every second refresh: the window waits for one
        {D3DPRESENT_INTERVAL_IMMEDIATE, 0},
    };
    // As made (immediate), then after each Reset that changes the mode.
    DrawFrame();
    ASSERT_EQ(m_Dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    ASSERT_EQ(m_Swaps, std::vector<int>{0});
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.presentation);
        m_Swaps.clear();
        D3DPRESENT_PARAMETERS pp = m_Params;
        pp.PresentationInterval = c.presentation;
        ASSERT_EQ(m_Dev->Reset(&pp), D3D_OK);
        DrawFrame();
        ASSERT_EQ(m_Dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        ASSERT_EQ(m_Dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        EXPECT_EQ(m_Swaps, (std::vector<int>{c.swap, c.swap}));
    }
}

// The back-end shows the frame: the right way up, scaled to the drawable, the window layer given
// nothing and the back buffer not read back; the frame comes into memory when asked for.
TEST_F(WindowPresent, TheFrameIsShownInTheWindowAndReadBackOnlyWhenAskedFor)
{
    DrawFrame();
    ASSERT_EQ(m_Dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(m_Swaps.size(), 1u);
    EXPECT_EQ(win::PresentedFrameCount(m_Hwnd), 0u) << "the window layer was given the frame too";
    EXPECT_TRUE(BackBufferOnTheGlSide()) << "the frame was read back to be shown";
    EXPECT_EQ(WindowPixel(3, 3), kTop);
    EXPECT_EQ(WindowPixel(int(kW) * 2 - 4, int(kH) * 2 - 4), kBottom);

    // Asked for (as a screenshot asks): the frame as shown, rows from the top.
    const std::vector<uint32_t>& frame = m_Dev->PresentedFrame();
    ASSERT_EQ(frame.size(), size_t(kW) * kH);
    EXPECT_EQ(frame[0], kTop);
    EXPECT_EQ(frame[size_t(kW) * kH - 1], kBottom);
    IDirect3DSurface9* shot = nullptr;
    ASSERT_EQ(m_Dev->CreateOffscreenPlainSurface(kW, kH, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &shot, nullptr),
              D3D_OK);
    ASSERT_EQ(m_Dev->GetFrontBufferData(0, shot), D3D_OK);
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(shot->Bits() + (kH - 1) * size_t(shot->Pitch())) |
                  0xFF000000u,
              kBottom);
    shot->Release();

    // The next frame drawn over it: the shown one stays what a screenshot reads until it is shown.
    ASSERT_EQ(m_Dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    ASSERT_EQ(m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0), D3D_OK);
    EXPECT_EQ(m_Dev->PresentedFrame()[0], kTop);
}

// A present hook, or a gamma ramp, wants the frame in memory: it is read back, and the window is
// shown what the device made of it, by the back-end still.
TEST_F(WindowPresent, AHookOrARampReadsTheFrameBackAndTheBackEndShowsIt)
{
    Vesk::Gpu::SetPresentHook(&Hook, nullptr);
    DrawFrame();
    ASSERT_EQ(m_Dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    ASSERT_EQ(g_Hooked.size(), size_t(kW) * kH);
    EXPECT_EQ(g_Hooked[0], kTop);
    EXPECT_EQ(g_Hooked.back(), kBottom);
    EXPECT_EQ(WindowPixel(3, 3), kTop);
    EXPECT_EQ(WindowPixel(int(kW) * 2 - 4, int(kH) * 2 - 4), kBottom);
    Vesk::Gpu::SetPresentHook(nullptr, nullptr);

    // A ramp that halves every level: the window shows the halved frame, memory keeps the frame.
    D3DGAMMARAMP half;
    for (uint32_t i = 0; i < 256; ++i)
        half.red[i] = half.green[i] = half.blue[i] = uint16_t((i / 2) << 8);
    m_Dev->SetGammaRamp(0, 0, &half);
    DrawFrame();
    ASSERT_EQ(m_Dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(WindowPixel(3, 3), 0xFF601008u);
    EXPECT_EQ(WindowPixel(int(kW) * 2 - 4, int(kH) * 2 - 4), 0xFF082070u);
    EXPECT_EQ(m_Dev->PresentedFrame()[0], kTop);
    EXPECT_EQ(m_Swaps.size(), 2u);
    EXPECT_EQ(win::PresentedFrameCount(m_Hwnd), 0u);
}

} // namespace
