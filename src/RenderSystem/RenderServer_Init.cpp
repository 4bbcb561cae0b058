// The render server's start-up half: the factory and the adapters, display modes, device
// creation with its vertex-processing fallbacks, resolution and vertical-sync changes, the
// device resets, closing the device and the gamma ramp.
#include "RenderSystem/RenderServer.h"

#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Core/RootServer.h"
#include "Platform/window/Window.h"
#include "RenderSystem/RenderTarget.h"
#include "RenderSystem/ShaderEffect.h"
#include "RenderSystem/Shaders.h"
#include "RenderSystem/VideoInfo.h"
#include "UI/ConVar.h"

#include <algorithm>
#include <cmath>

namespace Vesk
{

namespace
{

// Read in SetDisplayMode only, so a change takes effect with the next display mode set, not at
// once.
ConVar r_use3dc("r_use3dc", false);

// The root server's queue that hears of the device, and its two messages.
constexpr uint32_t kDeviceQueue = 5;
// Sent when the device and its surfaces exist, but before RestoreResources has run.
constexpr uint32_t kMsgDeviceCreated = 3;
// Sent after ReleaseResources, while the device pointer that goes with it is still valid.
constexpr uint32_t kMsgDeviceClosing = 4;

// The device's gamma flag for a calibrated ramp (the software device applies every ramp as given).
constexpr uint32_t kGammaCalibrate = 1;

// A display format as a back-buffer format.
D3DFORMAT BackBufferFormatOf(D3DFORMAT display)
{
    // The back buffer gets an alpha channel of its own, which the display format lacks. Formats
    // other than the two handled here pass through unchanged.
    if (display == D3DFMT_X8R8G8B8)
        return D3DFMT_A8R8G8B8;
    if (display == D3DFMT_R5G6B5)
        return D3DFMT_A1R5G5B5;
    return display;
}

// If several sample flags are set, the lowest count wins: 2 and 6 together give 2. The result is
// cast straight to D3DMULTISAMPLE_TYPE, whose values equal the sample counts, and 0 means none.
uint32_t MultisampleOf(uint32_t flags)
{
    if (flags & RenderServer::VF_MULTISAMPLE2)
        return 2;
    if (flags & RenderServer::VF_MULTISAMPLE4)
        return 4;
    if (flags & RenderServer::VF_MULTISAMPLE6)
        return 6;
    return 0;
}

// The first record of that size and depth with exactly that refresh, or -1.
int32_t FindExactMode(const VideoDriverInfo& info, uint32_t width, uint32_t height, uint32_t bpp,
                      uint32_t refresh)
{
    for (uint32_t i = 0; i < info.GetNumModes(); ++i)
    {
        const VideoMode* m = info.GetMode(int32_t(i));
        if (m->width == width && m->height == height && m->bpp == bpp && m->refresh == refresh)
            return int32_t(i);
    }
    return -1;
}

} // namespace

// Must run before any mode is set: it creates the Direct3D object, gathers one record per usable
// adapter and picks the one that later calls work on. It creates no device; SetDisplayMode does
// that.
bool RenderServer::Initialize(VideoFilter* filter, int32_t adapter)
{
    VESK_ASSERT(m_opD3D == NULL);
    VESK_ASSERT(m_VideoInfo == NULL);
    Gpu::InstallShaderMachine(); // the device's programmable stages
    m_opD3D = Direct3DCreate9(D3D_SDK_VERSION);
    if (m_opD3D == nullptr)
    {
        LogError("RenderServer::Initialize() -> Could not initialize Direct3D 9.");
        return false;
    }
    const uint32_t total = m_opD3D->GetAdapterCount();
    if (total == 0)
    {
        LogError("RenderServer::Initialize() -> No supported D3D devices.");
        return false;
    }
    // Sized for every adapter reported but filled without gaps, so an index here isn't a Direct3D
    // ordinal. If the second of three adapters is rejected, slots 0 and 1 hold ordinals 0 and 2,
    // and slot 2 stays null. Direct3D calls therefore take the ordinal from the record's
    // GetAdapter().
    m_VideoInfo = new VideoDriverInfo*[total]();
    for (uint32_t a = 0; a < total; ++a)
    {
        auto* info = new VideoDriverInfo;
        if (SUCCEEDED(info->GatherInfo(a, m_opD3D, filter)))
            m_VideoInfo[m_NumAdapters++] = info;
        else
            delete info;
    }
    if (m_NumAdapters == 0)
    {
        LogError("RenderServer::Initialize() -> No supported adapters found.");
        return false;
    }
    uint32_t selected = 0;
    // The argument counts accepted adapters, not Direct3D ordinals. A negative or too large value
    // selects the first one.
    if (adapter >= 0 && uint32_t(adapter) < m_NumAdapters)
        selected = uint32_t(adapter);
    LogPrintf("Supported adapters found %d out of %d.", m_NumAdapters, total);
    LogPrintf("Select %d adapter.", selected);
    LogPrintf("Video modes found %d.", m_VideoInfo[selected]->GetNumModes());
    m_SelectedAdapter = selected;
    return true;
}

VideoDriverInfo* RenderServer::GetVideoDriverInfo(uint32_t dwAdapter)
{
    VESK_ASSERT(dwAdapter < m_NumAdapters);
    VESK_ASSERT(m_VideoInfo);
    // The range is tested again after the asserts, so a bad index gives null even where asserts do
    // nothing.
    return dwAdapter < m_NumAdapters && m_VideoInfo != nullptr ? m_VideoInfo[dwAdapter] : nullptr;
}

// Passes m_pd3dDevice along, so it has to be called after the device is created and before the
// pointer is cleared. Without a root server the message is dropped.
void RenderServer::NotifyRootServer(uint32_t message)
{
    if (g_opServerSingleton != nullptr)
        g_opServerSingleton->SendMessage(kDeviceQueue, message, m_pd3dDevice, 0);
}

// Closes any current device, records the request in members, then lets SetWindowed or
// SetFullScreen create the new device from them. The default resources are built on the first
// success only, while the format support flags are worked out again each time.
bool RenderServer::SetDisplayMode(const DisplayModeRequest* mode, window::WindowObject* window,
                                  uint32_t behaviourFlags, uint32_t displayFlags)
{
    if (m_pd3dDevice != nullptr)
        DeviceClose();
    // The size stays 0 until FetchDeviceSurfaces reads it from the real back buffer.
    m_Width = m_Height = 0;
    m_VideoFlags = displayFlags;
    m_BehaviourFlags = behaviourFlags;
    m_hWnd = window;
    // Stays null in windowed mode; InitializeDevice refuses to go full screen without it.
    m_SelectedMode = nullptr;
    m_MultiSample = MultisampleOf(displayFlags);
    m_BackBufferCount = (displayFlags & VF_TWO_BACKBUFFERS) ? 2 : 1;
    if (displayFlags & VF_WINDOWED)
    {
        const HRESULT hr = SetWindowed(mode, displayFlags);
        if (FAILED(hr))
        {
            LogPrintf("RenderServer::SetDisplayMode(Windowed) failed, code (0x%X)", uint32_t(hr));
            return false;
        }
    }
    else
    {
        const HRESULT hr = SetFullScreen(mode, displayFlags);
        if (FAILED(hr))
        {
            LogPrintf("RenderServer::SetDisplayMode() failed, code (0x%X)", uint32_t(hr));
            return false;
        }
    }
    // These defaults are made after the mode is set, when there is a device, and the flag keeps
    // later mode changes from building them again.
    if (!(m_Flags & RSF_DEFAULTS_BUILT))
    {
        CreateVertexFormats();
        VESK_ASSERT_TEXT(m_DefaultShdr == nullptr, "m_DefaultShdr==NULL");
        if (m_DefaultShdr == nullptr)
        {
            // The references the default effect takes on the server are not the server's own.
            const int32_t before = m_nRefCount;
            m_DefaultShdr = RenderServer_CreateDefaultShader();
            // If building the effect raises the count from 1 to 4, 3 is stored here and the
            // server's count goes back to 1.
            m_DefaultShdrRefs = m_nRefCount - before;
            m_nRefCount = before;
            if (m_DefaultShdr == nullptr)
                LogError("Failed to initialize _defaultShader.sha");
        }
        ResetStateCache();
        if (m_RenderManager == nullptr && m_DefaultShdr != nullptr)
            m_RenderManager = CreateRenderManager(false);
        if (m_HeldVertexShader == nullptr)
        {
            // Kept for the server's lifetime: it does not hold the server.
            m_HeldVertexShader = GetVertexShader("vs:Default.vsh", nullptr);
            if (m_HeldVertexShader != nullptr)
                DropShaderReference();
        }
        m_Flags |= RSF_DEFAULTS_BUILT;
    }
    // Both flags depend on the adapter and display format, so they're cleared before each test;
    // otherwise a result from the previous mode could linger.
    m_Flags &= ~(RSF_HW_SHADOW_MAPS | RSF_3DC_TEXTURES);
    D3DDISPLAYMODE display = {};
    m_pd3dDevice->GetDisplayMode(0, &display);
    const uint32_t ordinal = m_VideoInfo[m_SelectedAdapter]->GetAdapter();
    // Asks whether a depth-stencil surface can also be a texture under the current display format,
    // which is what hardware shadow maps need.
    if (SUCCEEDED(m_opD3D->CheckDeviceFormat(ordinal, D3DDEVTYPE_HAL, display.Format, D3DUSAGE_DEPTHSTENCIL,
                                             D3DRTYPE_TEXTURE, D3DFMT_D24X8)))
    {
        m_Flags |= RSF_HW_SHADOW_MAPS;
        LogPrintf("Found support of hardware shadow buffer (d24s8)..");
    }
    if (r_use3dc.GetBool() && SUCCEEDED(m_opD3D->CheckDeviceFormat(ordinal, D3DDEVTYPE_HAL, display.Format, 0,
                                                                   D3DRTYPE_TEXTURE, D3DFMT_ATI2)))
    {
        m_Flags |= RSF_3DC_TEXTURES;
        LogPrintf("Found support of 3dc textures..");
    }
    return true;
}

// Turns the request into a mode record and leaves it in m_SelectedMode for InitializeDevice. It
// refuses to run while a device exists, so SetDisplayMode closes the old one first.
HRESULT RenderServer::SetFullScreen(const DisplayModeRequest* pMode, uint32_t flags)
{
    VESK_ASSERT(pMode);
    if (pMode == nullptr)
        return D3DERR_INVALIDCALL;
    LogPrintf("Change video mode: %d x %d x %d (%dhz)", pMode->width, pMode->height, pMode->bpp,
              pMode->refresh);
    if (m_pd3dDevice != nullptr || m_opD3D == nullptr || m_SelectedAdapter == VESK_INVALID ||
        m_VideoInfo == nullptr)
        return D3DERR_INVALIDCALL;
    const VideoDriverInfo& info = *m_VideoInfo[m_SelectedAdapter];
    uint32_t width = pMode->width, height = pMode->height;
    const uint32_t bpp = pMode->bpp;
    // A refresh of 0 can't match a record exactly, so it is treated as a request for any rate.
    if (pMode->refresh == 0)
        flags |= VF_ANY_REFRESH;
    if (flags & VF_AUTO_RESOLUTION)
    {
        // The automatic choice tries 1280x720, then 1024x768, then the first listed mode at least
        // 800 wide, all at the requested depth. If none fits, the requested size stands. The
        // requested refresh belonged to another size, so any rate is accepted.
        flags |= VF_ANY_REFRESH;
        if (info.FindLowestRefresh(1280, 720, bpp) >= 0)
            width = 1280, height = 720;
        else if (info.FindLowestRefresh(1024, 768, bpp) >= 0)
            width = 1024, height = 768;
        else
            for (uint32_t i = 0; i < info.GetNumModes(); ++i)
                if (const VideoMode* m = info.GetMode(int32_t(i)); m->width > 799 && m->bpp == bpp)
                {
                    width = m->width;
                    height = m->height;
                    break;
                }
    }
    // An any-refresh decision made in here is stored too, because ChangeResolution reads it from
    // m_VideoFlags when it looks for a mode later.
    m_VideoFlags |= flags & VF_ANY_REFRESH;
    int32_t index;
    if (flags & (VF_HIGHEST_REFRESH | VF_ANY_REFRESH))
        index = info.GetDisplayMode(width, height, bpp, (flags & VF_HIGHEST_REFRESH) != 0);
    else
    {
        // The exact refresh is preferred; if that size and depth lack it, GetDisplayMode chooses a
        // record instead, so a wrong rate alone doesn't fail the call.
        index = FindExactMode(info, width, height, bpp, pMode->refresh);
        if (index < 0)
            index = info.GetDisplayMode(width, height, bpp, false);
    }
    if (index < 0)
    {
        LogPrintf("RenderServer::SetFullScreen() failed, mode not found.");
        return D3DERR_NOTAVAILABLE;
    }
    m_SelectedMode = info.GetMode(index);
    LogPrintf("Selected format: %d", m_SelectedMode->format);
    return InitializeDevice();
}

HRESULT RenderServer::SetWindowed(const DisplayModeRequest* pMode, uint32_t flags)
{
    VESK_ASSERT(pMode);
    if (pMode == nullptr || m_SelectedAdapter == VESK_INVALID || m_VideoInfo == nullptr)
        return D3DERR_INVALIDCALL;
    if (!m_VideoInfo[m_SelectedAdapter]->IsWindowedCapable())
    {
        LogPrintf("RenderServer::SetWindowed() failed, device not capabile to render windowed.");
        return D3DERR_NOTAVAILABLE;
    }
    // The requested size is meant for the client area, so it is widened by the window's borders
    // before the window is placed. With VF_KEEP_WINDOW the window isn't touched and the requested
    // size goes unused.
    if (!(flags & VF_KEEP_WINDOW))
    {
        RECT outer = {0, 0, int32_t(pMode->width), int32_t(pMode->height)};
        window::AdjustWindowRect(&outer, window::GetWindowStyle(m_hWnd), false);
        // left - right is minus the outer width, so this halves the space left over: a 1920 wide
        // screen and a 1296 wide window give (1920 - 1296) >> 1 = 312.
        const int32_t x = (window::GetSystemMetrics(window::SM_CXSCREEN) + outer.left - outer.right) >> 1;
        const int32_t y = (window::GetSystemMetrics(window::SM_CYSCREEN) + outer.top - outer.bottom) >> 1;
        window::SetWindowPos(m_hWnd, window::HWND_TOP, x, y, outer.right - outer.left,
                             outer.bottom - outer.top, 0);
    }
    // InitializeDevice sizes the back buffer from this rectangle, so it follows what the window
    // really got and not the request.
    window::GetClientRect(m_hWnd, &m_ClientRect);
    return InitializeDevice();
}

// Works on m_PresentParams directly: an unsupported sample type is replaced by none and its
// quality by 0, so the device can still be created or reset. False means the type was dropped, and
// the callers here carry on regardless.
bool RenderServer::CheckMultisample(D3DFORMAT backBufferFormat, bool windowed)
{
    const auto type = m_PresentParams.MultiSampleType;
    if (type == D3DMULTISAMPLE_NONE)
        return true;
    if (SUCCEEDED(m_opD3D->CheckDeviceMultiSampleType(m_VideoInfo[m_SelectedAdapter]->GetAdapter(),
                                                      D3DDEVTYPE_HAL, backBufferFormat, windowed ? 1 : 0,
                                                      type, nullptr)))
        return true;
    LogPrintf("WARNING: Device doesn't support requested multisample type <%d>", uint32_t(type));
    m_PresentParams.MultiSampleType = D3DMULTISAMPLE_NONE;
    m_PresentParams.MultiSampleQuality = 0;
    return false;
}

// Tries 6, 4 and 2 samples in that order, skipping counts above the wanted one: a wish for 5
// starts at 4. Returns 0 if none is supported or no adapter is selected yet.
uint32_t RenderServer::BestMultiSample(uint32_t wanted, bool windowed) const
{
    if (m_opD3D == nullptr || m_VideoInfo == nullptr || m_SelectedAdapter == VESK_INVALID)
        return 0;
    const VideoDriverInfo& info = *m_VideoInfo[m_SelectedAdapter];
    const D3DFORMAT format = windowed ? BackBufferFormatOf(info.GetDesktopMode().Format) : D3DFMT_X8R8G8B8;
    for (const uint32_t samples : {6u, 4u, 2u})
        if (samples <= wanted &&
            SUCCEEDED(m_opD3D->CheckDeviceMultiSampleType(info.GetAdapter(), D3DDEVTYPE_HAL, format, windowed ? 1 : 0,
                                                          D3DMULTISAMPLE_TYPE(samples), nullptr)))
            return samples;
    return 0;
}

// Fills the present parameters from the stored flags and mode, creates the device, fetches its
// caps and surfaces, and only then announces it and restores resources. m_ClientRect must be
// current for a window, m_SelectedMode for full screen.
HRESULT RenderServer::InitializeDevice()
{
    if (m_opD3D == nullptr)
        return D3DERR_INVALIDCALL;
    VESK_ASSERT(m_pd3dDevice == NULL);
    VESK_ASSERT(m_pBackBufferSurface == NULL);
    VESK_ASSERT(m_pDepthBufferSurface == NULL);
    const bool windowed = (m_VideoFlags & VF_WINDOWED) != 0;
    if (!windowed && m_SelectedMode == nullptr)
        return D3DERR_INVALIDCALL;
    VESK_ASSERT(m_SelectedAdapter != VESK_INVALID);
    VESK_ASSERT(m_VideoInfo);
    const VideoDriverInfo& info = *m_VideoInfo[m_SelectedAdapter];

    D3DFORMAT depth = D3DFMT_UNKNOWN;
    if (windowed)
    {
        const D3DDISPLAYMODE& desktop = info.GetDesktopMode();
        // A window shares the desktop's mode, so its depth format comes from the record that
        // matches the desktop's size and format. Without such a record there is no format to use
        // and creation stops.
        const VideoMode* m = info.GetMode(info.FindMode(desktop.Width, desktop.Height, desktop.Format));
        if (m == nullptr || m->depthFormat == D3DFMT_UNKNOWN)
        {
            LogPrintf(
                "RenderServer::InitializeDevice() -> Depthstencil format can't be found for windowed mode.");
            return D3DERR_NOTAVAILABLE;
        }
        depth = m->depthFormat;
    }
    else
        depth = m_SelectedMode->depthFormat;

    D3DPRESENT_PARAMETERS& pp = m_PresentParams;
    // Cleared first so that nothing from an earlier device, such as a multisample quality, carries
    // over.
    pp = {};
    pp.Windowed = windowed ? 1 : 0;
    pp.BackBufferCount = m_BackBufferCount;
    pp.MultiSampleType = D3DMULTISAMPLE_TYPE(m_MultiSample);
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = m_hWnd;
    pp.EnableAutoDepthStencil = 1;
    pp.AutoDepthStencilFormat = depth;
    pp.Flags = (m_VideoFlags & VF_DISCARD_DEPTH) ? D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL : 0;
    pp.PresentationInterval =
        (m_VideoFlags & VF_NO_VSYNC) ? D3DPRESENT_INTERVAL_IMMEDIATE : D3DPRESENT_INTERVAL_DEFAULT;
    if (windowed)
    {
        pp.BackBufferWidth = uint32_t(m_ClientRect.right - m_ClientRect.left);
        pp.BackBufferHeight = uint32_t(m_ClientRect.bottom - m_ClientRect.top);
        pp.BackBufferFormat = BackBufferFormatOf(info.GetDesktopMode().Format);
        pp.FullScreen_RefreshRateInHz = 0;
    }
    else
    {
        const VideoMode& m = *m_SelectedMode;
        pp.BackBufferWidth = m.width;
        pp.BackBufferHeight = m.height;
        pp.BackBufferFormat = BackBufferFormatOf(m.format);
        uint32_t refresh = m.refresh;
        // Rates above 120 are lowered: a 144 Hz mode becomes 120 if that size and depth list it,
        // otherwise the rate of the record FindLowestRefresh gives, and 60 if there is none.
        if (refresh > 120)
        {
            if (info.HasMode(m.width, m.height, m.bpp, 120))
                refresh = 120;
            else if (const VideoMode* low = info.GetMode(info.FindLowestRefresh(m.width, m.height, m.bpp)))
                refresh = low->refresh;
            else
            {
                refresh = 60;
                LogPrintf("WARNING: Failed to find display mode with lowest hz (%d,%d)", m.width, m.height);
            }
        }
        pp.FullScreen_RefreshRateInHz = refresh;
        if (m_VideoFlags & VF_MODE_QUALITY)
            pp.MultiSampleQuality = m.multisampleQuality > 0 ? m.multisampleQuality - 1 : 0;
    }
    // Has to come after the back-buffer format is set, since support is tested for that format,
    // and before creation, which fails on an unsupported type.
    CheckMultisample(pp.BackBufferFormat, windowed);

    HRESULT hr = CreateDeviceWithFallbacks();
    if (FAILED(hr))
        return hr;
    hr = m_pd3dDevice->GetDeviceCaps(&m_Caps);
    if (FAILED(hr))
    {
        LogPrintf("WARNING: GetDeviceCaps failed, code (0x%X)", uint32_t(hr));
        return hr;
    }
    hr = FetchDeviceSurfaces();
    if (FAILED(hr))
        return hr;
    // CheckMultisample may have dropped the type, so the count really in use is read back.
    // ChangeResolution compares against it.
    m_MultiSample = uint32_t(pp.MultiSampleType);
    if (!windowed)
    {
        // The window loses its frame and covers the screen from the corner, at the size
        // FetchDeviceSurfaces has just stored.
        window::SetWindowStyle(m_hWnd, window::WS_POPUP | window::WS_VISIBLE | window::WS_CLIPSIBLINGS |
                                           window::WS_CLIPCHILDREN);
        window::SetWindowPos(m_hWnd, window::HWND_TOPMOST, 0, 0, int32_t(m_Width), int32_t(m_Height),
                             window::SWP_SHOWWINDOW);
    }
    // Listeners hear of the device before the server's resources are restored; DeviceClose runs
    // the mirror order, releasing resources before it sends its message.
    NotifyRootServer(kMsgDeviceCreated);
    RestoreResources();
    return D3D_OK;
}

// Tries up to three kinds of vertex processing and keeps the first device that works.
// Caller-supplied behaviour flags replace only the first, hardware attempt; mixed and software
// still follow if it fails.
HRESULT RenderServer::CreateDeviceWithFallbacks()
{
    const uint32_t ordinal = m_VideoInfo[m_SelectedAdapter]->GetAdapter();
    struct Attempt
    {
        uint32_t behaviour;
        const char* success;
    };
    const Attempt attempts[] = {
        {m_BehaviourFlags != 0 ? m_BehaviourFlags : D3DCREATE_HARDWARE_VERTEXPROCESSING,
         m_BehaviourFlags != 0 ? "Created Direct3D device using user defined vertex processing."
                               : "Created Direct3D device using hardware vertex processing."},
        {D3DCREATE_MIXED_VERTEXPROCESSING, "Created Direct3D device using mixed vertex processing."},
        {D3DCREATE_SOFTWARE_VERTEXPROCESSING, "Created Direct3D device using software vertex processing."},
    };
    HRESULT hr = D3DERR_INVALIDCALL;
    for (const Attempt& a : attempts)
    {
        hr = m_opD3D->CreateDevice(ordinal, D3DDEVTYPE_HAL, m_hWnd, a.behaviour, &m_PresentParams,
                                   &m_pd3dDevice);
        if (SUCCEEDED(hr) && m_pd3dDevice != nullptr)
        {
            LogPrintf("%s", a.success);
            return D3D_OK;
        }
        // Cleared after each failed try so that no stale pointer is left behind, as a non-null
        // m_pd3dDevice means an open device elsewhere in this class.
        m_pd3dDevice = nullptr;
        LogPrintf("WARNING: Failed to create device, fullScreen_Refresh: %d, code (0x%X)",
                  m_PresentParams.FullScreen_RefreshRateInHz, uint32_t(hr));
    }
    return hr;
}

// Runs after each creation and each successful reset. Both getters add a reference that
// ReleaseDeviceSurfaces gives back, and on failure the pointer is nulled so it isn't released
// later.
HRESULT RenderServer::FetchDeviceSurfaces()
{
    HRESULT hr = m_pd3dDevice->GetBackBuffer(0, 0, 0, &m_pBackBufferSurface);
    if (FAILED(hr))
    {
        LogPrintf("WARNING: GetBackBuffer failed, code (0x%X)", uint32_t(hr));
        m_pBackBufferSurface = nullptr;
        return hr;
    }
    m_pBackBufferSurface->GetDesc(&m_BackBufferDesc);
    hr = m_pd3dDevice->GetDepthStencilSurface(&m_pDepthBufferSurface);
    if (FAILED(hr))
    {
        LogPrintf("WARNING: GetDepthStencilSurface failed, code (0x%X)", uint32_t(hr));
        m_pDepthBufferSurface = nullptr;
        return hr;
    }
    VESK_ASSERT(m_pDepthBufferSurface);
    // Borrowed: no reference is added, which is why ReleaseDeviceSurfaces clears this pointer
    // without releasing it.
    m_CurrentDepthSurface = m_pDepthBufferSurface;
    // The size and format come from the surface itself, so they hold what the device made and not
    // what was asked for.
    m_Width = m_BackBufferDesc.Width;
    m_Height = m_BackBufferDesc.Height;
    m_BackBufferFormat = m_BackBufferDesc.Format;
    return D3D_OK;
}

// Nulls the pointers after releasing them, so a second call, for instance when a reset is tried
// again after a failure, does nothing.
void RenderServer::ReleaseDeviceSurfaces()
{
    if (m_pDepthBufferSurface != nullptr)
        m_pDepthBufferSurface->Release();
    if (m_pBackBufferSurface != nullptr)
        m_pBackBufferSurface->Release();
    m_pDepthBufferSurface = nullptr;
    m_pBackBufferSurface = nullptr;
    m_CurrentDepthSurface = nullptr;
}

// Changes size and, unless flags is VESK_INVALID, the back buffers, vertical sync and
// multisampling as well, by resetting the existing device. Windowed or full screen stays as it
// was; only SetDisplayMode switches that.
bool RenderServer::ChangeResolution(uint32_t width, uint32_t height, uint32_t flags)
{
    const bool windowed = (m_VideoFlags & VF_WINDOWED) != 0;
    if (m_SelectedAdapter == VESK_INVALID || m_VideoInfo == nullptr ||
        (!windowed && m_SelectedMode == nullptr))
        return false;
    const bool keepOptions = flags == VESK_INVALID;
    if (width == m_Width && height == m_Height)
    {
        if (keepOptions)
            return true;
        // At an unchanged size the reset is still needed if the sample count or vertical sync
        // differs, or if two back buffers are wanted where there is one.
        if (MultisampleOf(flags) == m_MultiSample && (flags & VF_NO_VSYNC) == (m_VideoFlags & VF_NO_VSYNC) &&
            (!(flags & VF_TWO_BACKBUFFERS) || m_BackBufferCount != 1))
            return true;
    }
    // Kept for undoing a failed reset. The new mode, flags and back-buffer count wait in locals
    // and reach the members only after success.
    const D3DPRESENT_PARAMETERS saved = m_PresentParams;
    const uint32_t savedWidth = m_Width, savedHeight = m_Height;
    const VideoMode* mode = m_SelectedMode;
    uint32_t videoFlags = m_VideoFlags;
    uint32_t backBuffers = m_BackBufferCount;
    D3DPRESENT_PARAMETERS& pp = m_PresentParams;
    if (!windowed)
    {
        const VideoDriverInfo& info = *m_VideoInfo[m_SelectedAdapter];
        const int32_t index =
            (m_VideoFlags & (VF_HIGHEST_REFRESH | VF_ANY_REFRESH))
                ? info.GetDisplayMode(width, height, mode->bpp, (m_VideoFlags & VF_HIGHEST_REFRESH) != 0)
                : FindExactMode(info, width, height, mode->bpp, mode->refresh);
        if (index < 0)
        {
            LogPrintf("WARNING: Failed to find resolution mode <%d,%d>", width, height);
            return false;
        }
        mode = info.GetMode(index);
        const D3DFORMAT format = BackBufferFormatOf(mode->format);
        if (format != pp.BackBufferFormat)
            LogPrintf("WARNING: Format of backbuffer changed..<%d -> %d>", pp.BackBufferFormat, format);
        pp.BackBufferFormat = format;
        // A rate of 0 leaves the choice to the driver; otherwise the record's rate is capped at
        // 120.
        pp.FullScreen_RefreshRateInHz = (m_VideoFlags & VF_ANY_REFRESH) ? 0 : std::min(mode->refresh, 120u);
    }
    if (!keepOptions)
    {
        backBuffers = (flags & VF_TWO_BACKBUFFERS) ? 2 : 1;
        pp.BackBufferCount = backBuffers;
        pp.PresentationInterval =
            (flags & VF_NO_VSYNC) ? D3DPRESENT_INTERVAL_IMMEDIATE : D3DPRESENT_INTERVAL_DEFAULT;
        pp.MultiSampleType = D3DMULTISAMPLE_TYPE(MultisampleOf(flags));
        const uint32_t options =
            VF_TWO_BACKBUFFERS | VF_NO_VSYNC | VF_MULTISAMPLE2 | VF_MULTISAMPLE4 | VF_MULTISAMPLE6;
        // Only the option bits are swapped for the new ones; the windowed and refresh bits keep
        // their old values.
        videoFlags = (videoFlags & ~options) | (flags & options);
    }
    CheckMultisample(pp.BackBufferFormat, windowed);
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    // Set ahead of the reset. A successful one writes them again from the new back buffer, and a
    // failed one puts the saved size back.
    m_Width = width;
    m_Height = height;
    if (FAILED(ResetD3DDevice()))
    {
        m_PresentParams = saved;
        m_Width = savedWidth;
        m_Height = savedHeight;
        return false;
    }
    m_SelectedMode = windowed ? m_SelectedMode : mode;
    m_VideoFlags = videoFlags;
    m_MultiSample = uint32_t(pp.MultiSampleType);
    m_BackBufferCount = backBuffers;
    return true;
}

void RenderServer::SetVSync(bool on)
{
    // The setting is read from the present parameters, and the flag below is toggled, not
    // assigned. The two must therefore stay in step: VF_NO_VSYNC set means immediate presentation.
    const bool current = m_PresentParams.PresentationInterval == D3DPRESENT_INTERVAL_DEFAULT;
    if (on == current)
        return;
    m_VideoFlags ^= VF_NO_VSYNC;
    m_PresentParams.PresentationInterval = on ? D3DPRESENT_INTERVAL_DEFAULT : D3DPRESENT_INTERVAL_IMMEDIATE;
    ResetDevice();
}

// Resets with the current parameters. The desktop format may have changed since the device was
// made, so for a window it is read again and the back-buffer format is derived from it.
bool RenderServer::ResetDevice()
{
    if (m_VideoFlags & VF_WINDOWED)
    {
        VESK_ASSERT(m_SelectedAdapter != VESK_INVALID && m_VideoInfo != NULL);
        if (m_SelectedAdapter == VESK_INVALID || m_VideoInfo == nullptr)
            return false;
        VideoDriverInfo& info = *m_VideoInfo[m_SelectedAdapter];
        m_opD3D->GetAdapterDisplayMode(info.GetAdapter(), &info.m_DesktopMode);
        m_PresentParams.BackBufferFormat = BackBufferFormatOf(info.m_DesktopMode.Format);
    }
    return SUCCEEDED(ResetD3DDevice());
}

// Gives up what the server holds on the device, resets it and takes everything back. Direct3D 9
// refuses a reset while default-pool resources or extra references to the back buffer remain, so
// all releases come before Reset.
HRESULT RenderServer::ResetD3DDevice()
{
    if (m_opD3D == nullptr || m_pd3dDevice == nullptr)
        return D3DERR_INVALIDCALL;
    LogPrintf("Reseting video device..");
    // An active render target is unbound first, while the back buffer and depth surface still
    // exist to take its place.
    if (m_CurrentRenderTarget != nullptr)
        SetRenderTarget(nullptr, false);
    ReleaseDeviceSurfaces();
    m_pd3dDevice->EvictManagedResources();
    ReleaseResources();
    HRESULT hr = m_pd3dDevice->Reset(&m_PresentParams);
    if (FAILED(hr))
    {
        LogPrintf("Reseting video device failed, code (0x%X)", uint32_t(hr));
        return hr;
    }
    hr = FetchDeviceSurfaces();
    if (FAILED(hr))
        return hr;
    // Resources return only after the new surfaces and size are known. After a failure above they
    // stay released.
    RestoreResources();
    LogPrintf("Reseting video device succesfully finished.");
    return D3D_OK;
}

// Lets go in order: render target, resources, the message to listeners, surfaces, then the device.
// The message must come before the final Release because it carries the device pointer.
void RenderServer::DeviceClose()
{
    VESK_ASSERT(m_pd3dDevice != NULL);
    if (m_pd3dDevice == nullptr)
        return;
    if (m_CurrentRenderTarget != nullptr)
        SetRenderTarget(nullptr, false);
    ReleaseResources();
    NotifyRootServer(kMsgDeviceClosing);
    ReleaseDeviceSurfaces();
    // What the server bound belongs to the device that goes.
    m_CurrentDecl = nullptr;
    m_CurrentPixelShader = nullptr;
    m_CurrentVertexShader = nullptr;
    // Release returns the references left. Anything but 0 means someone else still holds the
    // device; that is only logged, and the server forgets its pointer either way.
    if (m_pd3dDevice->Release() != 0)
        LogPrintf("WARNING: RenderServer:DeviceClose() -> D3D Device not completly released");
    m_pd3dDevice = nullptr;
}

// Computes one curve from m_Gamma and m_Brightness and uses it for red, green and blue alike. A
// window sends it through the window layer, full screen through the device, if there is one.
void RenderServer::ApplyGammaRamp()
{
    const bool windowed = (m_VideoFlags & VF_WINDOWED) != 0;
    uint16_t ramp[256];
    for (uint32_t i = 0; i < 256; ++i)
    {
        const float x = float(i) / (windowed ? 256.0f : 255.0f);
        // With gamma 1 and brightness 0, entry 128 gives 32768 in a window (128 / 256) and 32896
        // in full screen (128 / 255). Brightness shifts the whole curve, 0.5 adding 16384.
        const float value = 65536.0f * std::pow(x, m_Gamma) + 32768.0f * m_Brightness;
        // The clamp comes before the cast because the sum can leave the 16-bit range: full-screen
        // entry 255 reaches 65536 at brightness 0, and a negative brightness can push low entries
        // below 0.
        ramp[i] = uint16_t(std::clamp(value, 0.0f, 65535.0f));
    }
    if (windowed)
    {
        // The window call takes the three channels as one block of 3 * 256 entries, so the curve
        // is copied in at 0, 256 and 512.
        uint16_t ramps[768];
        for (uint32_t c = 0; c < 3; ++c)
            std::copy(ramp, ramp + 256, ramps + 256 * c);
        window::SetDeviceGammaRamp(m_hWnd, ramps);
    }
    else if (m_pd3dDevice != nullptr)
    {
        D3DGAMMARAMP g;
        std::copy(ramp, ramp + 256, g.red);
        std::copy(ramp, ramp + 256, g.green);
        std::copy(ramp, ramp + 256, g.blue);
        m_pd3dDevice->SetGammaRamp(0, kGammaCalibrate, &g);
    }
}

} // namespace Vesk
