// The window, the display mode at start-up and its later changes, the aspect mode, the gamma and
// the screenshots.
#include "Client/app/ClientSystem.h"
#include "Client/app/LevelHud.h"
#include "Client/app/MainPC.h"
#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Input/InputServer.h"
#include "Platform/os/Os.h"
#include "RenderSystem/RenderServer.h"
#include "UI/Console.h"

#include <cmath>
#include <cstdio>

using namespace Vesk;

namespace
{

// CreateVideoWindow registers the class under this name and then creates the window by the same
// name, so both calls must keep using the one constant.
constexpr const char* kWindowClass = "Vesk";
constexpr const char* kWindowTitle = "Vesk Demo";
// A popup window has no caption or border, so AdjustWindowRect leaves the rectangle at the size of
// the display mode.
constexpr uint32_t kFullScreenStyle = window::WS_POPUP | window::WS_VISIBLE;
// WS_THICKFRAME gives a sizing border, yet dragging it changes nothing: MainWindowProc answers
// WM_GETMINMAXINFO with equal minimum and maximum sizes.
constexpr uint32_t kWindowedStyle =
    window::WS_CAPTION | window::WS_SYSMENU | window::WS_THICKFRAME | window::WS_MINIMIZEBOX;

// The window's rectangle for a client area of w x h, and its top-left corner: centred when
// windowed, the default place in full screen.
void WindowPlacement(bool windowed, int32_t w, int32_t h, uint32_t& style, RECT& rect, int32_t& x, int32_t& y)
{
    style = windowed ? kWindowedStyle : kFullScreenStyle;
    rect = {0, 0, w, h};
    // The rectangle grows outwards from the client area, so left and top can turn negative. With
    // an 8 pixel border and 30 pixels above the client, 1280 x 720 becomes {-8, -30, 1288, 728}, a
    // window of 1296 x 758. Callers must therefore take right - left and bottom - top as the size.
    window::AdjustWindowRect(&rect, style, false);
    if (windowed)
    {
        // Half of the screen width less the window width: on a screen 1920 wide, a window of 1296
        // starts at (1920 - 1296) / 2 = 312. A window larger than the screen gets a negative
        // corner and overhangs both sides equally.
        x = (window::GetSystemMetrics(window::SM_CXSCREEN) + rect.left - rect.right) >> 1;
        y = (window::GetSystemMetrics(window::SM_CYSCREEN) + rect.top - rect.bottom) >> 1;
    }
    else
        x = y = window::CW_USEDEFAULT;
}

// The bits are meant to be or-ed into the renderer's video flags. A level that is not listed, such
// as 3 or 8, gives 0 and so asks for no multisampling.
uint32_t MultisampleBits(int32_t antialiasing)
{
    switch (antialiasing)
    {
    case 2:
        return 0x20;
    case 4:
        return 0x40;
    case 6:
        return 0x480;
    default:
        return 0;
    }
}

} // namespace

// A case that breaks still reaches DefWindowProc at the end, while one that returns 0 keeps the
// message from the default handling. The process, the root server and the input server are each
// tested for null before use.
window::LRESULT MainWindowProc(window::HWND hwnd, uint32_t message, window::WPARAM wParam, window::LPARAM lParam)
{
    MainProcess* process = g_sgProcess;
    switch (message)
    {
    case window::WM_ACTIVATEAPP:
        // wParam is nonzero when the application becomes the active one and zero when it loses
        // that place.
        if (RootServer* root = g_opServerSingleton)
            root->SetActive(wParam != 0);
        if (process != nullptr)
            process->DisableAccessibilityShortcuts(wParam == 0);
        break;
    case window::WM_GETMINMAXINFO:
        // Until a mode width is set, the default size limits apply.
        if (process != nullptr && process->m_ModeWidth > 0)
        {
            // The mode is a client size but the tracking sizes are window sizes, so the frame of
            // the window's current style is added first. Equal minimum and maximum then fix the
            // window to the mode.
            RECT rect = {0, 0, process->m_ModeWidth, process->m_ModeHeight};
            window::AdjustWindowRect(&rect, window::GetWindowStyle(hwnd), false);
            auto* info = reinterpret_cast<window::MINMAXINFO*>(lParam);
            if (info != nullptr)
            {
                info->ptMinTrackSize = {rect.right - rect.left, rect.bottom - rect.top};
                info->ptMaxTrackSize = info->ptMinTrackSize;
            }
            return 0;
        }
        break;
    case window::WM_CLOSE:
    case window::WM_QUIT:
        return 0; // the game ends through 'QUIT' or Escape
    case window::WM_CHAR:
        if (g_sgInputServer != nullptr)
            g_sgInputServer->PushChar(uint16_t(wParam));
        break;
    case window::WM_SYSCOMMAND:
        // Windows uses the low four bits of wParam itself in this message, so they are masked off
        // before the comparison. Returning 0 keeps the screen saver and the monitor's power saving
        // from starting during the game.
        if ((wParam & 0xFFF0) == window::SC_SCREENSAVE || (wParam & 0xFFF0) == window::SC_MONITORPOWER)
            return 0;
        break;
    default:
        break;
    }
    return window::DefWindowProc(hwnd, message, wParam, lParam);
}

// Only these three 32-bit colour layouts pass; a 16-bit format is refused.
bool MainProcess::VideoValidator::AcceptFormat(IDirect3D9*, D3DFORMAT format)
{
    return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8 || format == D3DFMT_A2R10G10B10;
}

// Both sides must reach their minimum, so 1024 x 576 is refused for its height. CreateVideoWindow
// replaces a requested mode by the same limits.
bool MainProcess::VideoValidator::AcceptMode(uint32_t width, uint32_t height, uint32_t)
{
    return width >= 800 && height >= 600;
}

// The order is 1280 x 720, then 1024 x 768, then the first listed mode at least 800 wide, and the
// depth must match exactly each time. A list of 800 x 600 and 1024 x 768 gives the second, though
// it comes later. When nothing fits, w and h keep their values and the result is false.
bool MainProcess::ChooseStartupMode(const VideoMode* modes, uint32_t count, uint32_t bpp, int32_t& w, int32_t& h)
{
    if (modes == nullptr)
        return false;
    auto has = [&](uint32_t width, uint32_t height)
    {
        for (uint32_t i = 0; i < count; ++i)
            if (modes[i].width == width && modes[i].height == height && modes[i].bpp == bpp)
                return true;
        return false;
    };
    if (has(1280, 720))
    {
        w = 1280;
        h = 720;
        return true;
    }
    if (has(1024, 768))
    {
        w = 1024;
        h = 768;
        return true;
    }
    for (uint32_t i = 0; i < count; ++i)
        if (modes[i].width >= 800 && modes[i].bpp == bpp)
        {
            w = int32_t(modes[i].width);
            h = int32_t(modes[i].height);
            return true;
        }
    return false;
}

// This only adds bits to those passed in. Windowed, refresh 0 and antialiasing 4 add VF_WINDOWED,
// VF_HIGHEST_REFRESH and 0x40.
uint32_t MainProcess::StartupVideoFlags(uint32_t flags, bool windowed, int32_t refresh, int32_t antialiasing)
{
    if (windowed)
        flags |= RenderServer::VF_WINDOWED;
    if (refresh == 0)
        flags |= RenderServer::VF_HIGHEST_REFRESH;
    return flags | MultisampleBits(antialiasing);
}

// Unlike the start-up version, this also clears bits, since the flags carry the previous choice.
// The vsync bit is inverted: it is set when vsync is off.
uint32_t MainProcess::ChangedVideoFlags(uint32_t flags, int32_t antialiasing, bool vsync, bool triple)
{
    if (vsync)
        flags &= ~RenderServer::VF_NO_VSYNC;
    else
        flags |= RenderServer::VF_NO_VSYNC;
    if (triple)
        flags |= RenderServer::VF_TWO_BACKBUFFERS;
    else
        flags &= ~RenderServer::VF_TWO_BACKBUFFERS;
    flags &= ~0xE0u;
    return flags | MultisampleBits(antialiasing);
}

// The steps depend on each other: the renderer supplies the list of modes, the mode gives the
// window its size, and SetDisplayMode needs the window's handle.
bool MainProcess::CreateVideoWindow(void* instance, bool windowed)
{
    (void)instance;
    // The render server and its adapter.
    m_Renderer = new RenderServer(nullptr);
    if (!m_Renderer->Initialize(&m_VideoValidator, m_Adapter))
    {
        LogWarning("WARNING: Renderer failed to initialize");
        return false;
    }
    // The mode, when none fit was asked for.
    if (m_ModeWidth < 800 || m_ModeHeight < 600)
    {
        // Width and height go in by reference, so the choice lands directly in the members that
        // WindowPlacement and the window procedure use.
        if (VideoDriverInfo* info = m_Renderer->GetVideoDriverInfo(m_Renderer->GetAdapterIndex()))
            ChooseStartupMode(info->m_Modes, info->m_NumModes, uint32_t(m_ModeBpp), m_ModeWidth, m_ModeHeight);
    }
    // The window class.
    if (!window::RegisterClassEx(kWindowClass, &MainWindowProc))
    {
        LogWarning("WARNING: RegisterClassEx() failed, code(0x%X)", 0u);
        return false;
    }
    // The window.
    uint32_t style = 0;
    RECT rect = {};
    int32_t x = 0, y = 0;
    WindowPlacement(windowed, m_ModeWidth, m_ModeHeight, style, rect, x, y);
    m_hWnd = window::CreateWindow(kWindowClass, kWindowTitle, style, x, y, rect.right - rect.left,
                                  rect.bottom - rect.top);
    if (m_hWnd == nullptr)
    {
        LogWarning("WARNING: CreateWindow() failed, code(0x%X)", 0u);
        return false;
    }
    window::ShowWindow(m_hWnd, window::SW_SHOW);
    window::UpdateWindow(m_hWnd);
    // The display mode, a second time with the automatic resolution. The user's own level
    // is asked for as it is (a device without it says so); the default asks only what the device
    // has, the most samples up to it, or none.
    if (m_Antialiasing > 0 && !kavrel::UserSettingsChooseAntialiasing(UserFile("kavrel.veskvs").c_str()))
        m_Antialiasing = int32_t(m_Renderer->BestMultiSample(uint32_t(m_Antialiasing), windowed));
    // The combined flags stay local and m_VideoFlags is not changed here; SetVideoMode asks the
    // renderer whether it is windowed.
    const uint32_t flags = StartupVideoFlags(m_VideoFlags, windowed, m_ModeRefreshRate, m_Antialiasing);
    const DisplayModeRequest mode = {uint32_t(m_ModeWidth),  uint32_t(m_ModeHeight), D3DFMT_X8R8G8B8,
                                     uint32_t(m_ModeBpp),    D3DFMT_D24S8,           uint32_t(m_ModeRefreshRate)};
    // The second call runs only if the first fails, and the warning appears only if both do.
    if (!m_Renderer->SetDisplayMode(&mode, m_hWnd, uint32_t(m_DisplayParam), flags) &&
        !m_Renderer->SetDisplayMode(&mode, m_hWnd, uint32_t(m_DisplayParam), flags | RenderServer::VF_AUTO_RESOLUTION))
        LogWarning("WARNING: Can't initialize video mode.");
    LogPrintf("Video: %d x %d, %s", m_ModeWidth, m_ModeHeight, windowed ? "windowed" : "full screen");
    // The aspect mode; the multisampling really used.
    m_Renderer->SetAspectMode(uint32_t(m_AspectMode));
    m_Antialiasing = int32_t(m_Renderer->GetMultiSample());
    // Pixel shader 2.0 at least.
    if (m_Renderer->GetDevice() != nullptr &&
        m_Renderer->GetDeviceCaps().PixelShaderVersion < D3DPS_VERSION(2, 0))
    {
        os::MessageBoxA(nullptr, "Video card with pixel shader 2.0 support required", "Error:", os::MB_OK);
        LogPrintf("Video card with pixel shader 2.0 support required");
        os::ExitProcess(-1);
    }
    // The gamma and the brightness.
    if (m_Gamma != 1.0f)
        m_Renderer->SetGamma(m_Gamma);
    // Gamma 1.0 and brightness 0.0 count as neutral, and the renderer is not called for them.
    if (m_Brightness != 0.0f)
        m_Renderer->SetBrightness(m_Brightness);
    return true;
}

// True means either that the mode was changed or that the request was stored for later, so a
// caller cannot take it as proof that the new mode is active.
bool MainProcess::SetVideoMode(int32_t width, int32_t height, int32_t antialiasing, bool vsync, bool triple)
{
    // Without a window nothing; during a frame, at its end.
    if (m_hWnd == nullptr || m_Renderer == nullptr)
        return false;
    if (m_InFrame)
    {
        // There is room for one request: a later one in the same frame overwrites it.
        m_PendingMode = {width, height, antialiasing, vsync, triple};
        return true;
    }
    // The window.
    const bool windowed = (m_Renderer->GetVideoFlags() & RenderServer::VF_WINDOWED) != 0;
    uint32_t style = 0;
    RECT rect = {};
    int32_t x = 0, y = 0;
    WindowPlacement(windowed, width, height, style, rect, x, y);
    const int32_t oldWidth = m_ModeWidth, oldHeight = m_ModeHeight;
    // The new size must be stored before SetWindowPos, because resizing sends WM_GETMINMAXINFO and
    // the window procedure would otherwise hold the window to the old size.
    m_ModeWidth = width;
    m_ModeHeight = height;
    if (!window::SetWindowPos(m_hWnd, window::HWND_TOPMOST, x, y, rect.right - rect.left, rect.bottom - rect.top,
                              window::SWP_SHOWWINDOW))
    {
        m_ModeWidth = oldWidth;
        m_ModeHeight = oldHeight;
        return false;
    }
    window::UpdateWindow(m_hWnd);
    // The flags and the new resolution.
    const uint32_t flags = ChangedVideoFlags(m_VideoFlags, antialiasing, vsync, triple);
    // Read before the change and set again after it, so the player's aspect mode survives whatever
    // the change does to it.
    const uint32_t aspect = m_Renderer->GetAspectMode();
    if (!m_Renderer->ChangeResolution(uint32_t(width), uint32_t(height), flags))
    {
        // m_VideoFlags and m_Antialiasing are assigned only after success, so the two sizes are
        // the only members to put back.
        m_ModeWidth = oldWidth;
        m_ModeHeight = oldHeight;
        LogWarning("WARNING: Failed to change resolution <%d,%d>", width, height);
        return false;
    }
    // The aspect mode, the flags and the multisampling really used.
    m_Renderer->SetAspectMode(aspect);
    // This must come before WriteUserVideoSettings, which takes the triple buffering setting from
    // m_VideoFlags.
    m_VideoFlags = flags;
    m_Antialiasing = int32_t(m_Renderer->GetMultiSample());
    // The console and the cursor's limits follow.
    if (m_Console != nullptr)
        m_Console->SetRect(10, 10, width - 10, int32_t(float(height) * 0.4f));
    // The limits are the screen's size, not the mode's, and are read after the change because a
    // full-screen mode can alter them.
    if (m_Input != nullptr)
        m_Input->m_CursorRect = {0, 0, window::GetSystemMetrics(window::SM_CXSCREEN),
                                 window::GetSystemMetrics(window::SM_CYSCREEN)};
    // The user's settings file, the HUD's layout.
    WriteUserVideoSettings(m_Adapter, width, height, m_Antialiasing, (m_VideoFlags & RenderServer::VF_NO_VSYNC) == 0);
    kavrel::levelhud::OnDisplayChanged();
    return true;
}

// An unchanged mode returns early and spares the HUD a new layout. Without a renderer the request
// is dropped and m_AspectMode stays as it was.
void MainProcess::SetAspectMode(int32_t mode)
{
    if (m_Renderer == nullptr || m_Renderer->GetAspectMode() == uint32_t(mode))
        return;
    m_Renderer->SetAspectMode(uint32_t(mode));
    m_AspectMode = mode;
    kavrel::levelhud::OnDisplayChanged();
}

void MainProcess::WriteUserVideoSettings(int32_t adapter, int32_t width, int32_t height, int32_t antialiasing,
                                         bool vsync)
{
    // A negative adapter stands for the one in use.
    const int32_t written = adapter >= 0 ? adapter : m_Adapter;
    if (m_UserFolder.Empty())
        return;
    // Triple buffering and texture quality are not parameters but come from the members, so these
    // must be up to date before the call.
    if (!kavrel::WriteUserSettings(UserFile("kavrel.veskvs").c_str(), written, width, height, antialiasing, vsync,
                                   (m_VideoFlags & RenderServer::VF_TWO_BACKBUFFERS) != 0, m_TextureQuality))
        LogWarning("WARNING: Can't write the user settings <%s>", UserFile("kavrel.veskvs").c_str());
}

void MainProcess::ResetGammaRamp(window::HWND hwnd)
{
    // One table of 256 entries for each colour channel, laid end to end; all three get the same
    // values.
    uint16_t ramp[3 * 256];
    for (int32_t i = 0; i < 256; ++i)
    {
        // With the exponent 1.0 the ramp is a straight line of i * 256: entry 128 is 32768 and
        // entry 255 is 65280.
        const double value = std::pow(double(i) / 256.0, 1.0) * 65536.0;
        // The limits come before the cast, since converting a double outside the range of uint16_t
        // is undefined.
        const uint16_t entry = value < 0.0 ? 0 : value > 65535.0 ? 65535 : uint16_t(value);
        ramp[i] = ramp[256 + i] = ramp[512 + i] = entry;
    }
    window::SetDeviceGammaRamp(hwnd, ramp);
}

// tm_mon counts from 0 and tm_year from 1900, so 2 is written as 03 and 124 as 24. The counter, 7
// written as 007, keeps apart shots taken within one second.
std::string MainProcess::ScreenShotName(const struct tm& local, uint32_t counter)
{
    char name[96];
    std::snprintf(name, sizeof(name), "vesk_%02d_%02d_%02d_%02d-%02d-%02d_%03u.bmp", local.tm_mday, local.tm_mon + 1,
                  local.tm_year % 100, local.tm_hour, local.tm_min, local.tm_sec, counter);
    return name;
}

bool MainProcess::TakeScreenShot()
{
    // The counter goes up even when the shot is not saved, so numbers can be skipped.
    const std::string name = ScreenShotName(os::GetLocalTime(), m_ScreenShotCounter++);
    if (m_Renderer == nullptr || m_UserFolder.Empty())
        return false;
    const std::string path = std::string(m_UserFolder.Get()) + "/" + name;
    if (!m_Renderer->SaveScreenshot(path.c_str()))
    {
        LogWarning("WARNING: Screen shot %s not saved", name.c_str());
        return false;
    }
    LogPrintf("Screen shot %s saved...", name.c_str());
    return true;
}

// ---------------------------------------------------------------------------------------------

bool SetVideoMode(int32_t width, int32_t height, int32_t antialiasing, bool vsync, bool triple)
{
    // Without a process this reports failure, as the method does without a window.
    return g_sgProcess != nullptr && g_sgProcess->SetVideoMode(width, height, antialiasing, vsync, triple);
}

void WriteUserVideoSettings(int32_t adapter, int32_t width, int32_t height, int32_t antialiasing, bool vsync)
{
    // Without a process nothing is written, and the caller is not told.
    if (g_sgProcess != nullptr)
        g_sgProcess->WriteUserVideoSettings(adapter, width, height, antialiasing, vsync);
}

void SetAspectMode(int32_t mode)
{
    if (g_sgProcess != nullptr)
        g_sgProcess->SetAspectMode(mode);
}

void SetGammaValue(float gamma)
{
    if (g_sgProcess != nullptr)
        g_sgProcess->SetGammaValue(gamma);
}
