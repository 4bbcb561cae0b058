// The factory object: one software adapter, its display modes and format checks.
#include "Platform/gpu/Device3D.h"
#include "Platform/d3dx/D3DXShader.h"
#include "Platform/gpu/DeviceChoice.h"
#include "Platform/gpu/DeviceTestHooks.h"
#include "Platform/window/Window.h"

#include <cstdio>
#include <cstring>

namespace
{

// Answers which adapters, modes and formats exist, and builds the device. Most queries first ask
// HasScriptedAdapters() and hand over to the scripted answers when it is true; otherwise only
// adapter 0 with D3DDEVTYPE_HAL is served, from a fixed mode table and the pixel format table.
// GetAdapterIdentifier and CreateDevice instead turn a scripted ordinal into 0 through
// MapScriptedAdapter and go on with the software adapter. A wrong ordinal, device type or pointer
// gives D3DERR_INVALIDCALL, a combination that is merely not offered gives D3DERR_NOTAVAILABLE.
struct ModeSize
{
    uint32_t width, height;
};

// The position in this table is the mode number EnumAdapterModes takes. The same sizes are listed
// for each display format, at 60 Hz.
const ModeSize kModes[] = {{640, 480},   {800, 600},  {1024, 768}, {1280, 720},
                           {1280, 1024}, {1600, 900}, {1920, 1080}};

bool IsDisplayFormat(D3DFORMAT f)
{
    return f == D3DFMT_X8R8G8B8 || f == D3DFMT_R5G6B5 || f == D3DFMT_X1R5G5B5 || f == D3DFMT_A2R10G10B10;
}

// A back buffer may also carry alpha, which a display mode may not: D3DFMT_A8R8G8B8 passes here
// and fails IsDisplayFormat.
bool IsBackBufferFormat(D3DFORMAT f)
{
    return IsDisplayFormat(f) || f == D3DFMT_A8R8G8B8 || f == D3DFMT_A1R5G5B5;
}

} // namespace

// The count can be 0 when an empty scripted list is set, so callers must not take adapter 0 for
// granted.
uint32_t IDirect3D9::GetAdapterCount() const
{
    return Vesk::Gpu::HasScriptedAdapters() ? Vesk::Gpu::ScriptedAdapterCount() : 1;
}

// Returns null when the caller was built against another SDK version; otherwise the caller owns
// the new object.
IDirect3D9* Direct3DCreate9(uint32_t sdkVersion)
{
    if (sdkVersion != D3D_SDK_VERSION)
        return nullptr;
    return new IDirect3D9();
}

HRESULT IDirect3D9::GetAdapterIdentifier(uint32_t adapter, uint32_t, D3DADAPTER_IDENTIFIER9* id) const
{
    // The ordinal is changed in place. With three scripted adapters, 2 becomes 0 and passes the
    // next test; with none scripted, 2 stays 2 and is refused there.
    if (!Vesk::Gpu::MapScriptedAdapter(adapter))
        return D3DERR_INVALIDCALL;
    if (!id || adapter != 0)
        return D3DERR_INVALIDCALL;
    // Clears the fields that are not set below, so that identifiers compare equal from call to
    // call.
    std::memset(id, 0, sizeof(*id));
    std::snprintf(id->Driver, sizeof(id->Driver), "vesk-soft");
    std::snprintf(id->Description, sizeof(id->Description), "Vesk software rasteriser");
    std::snprintf(id->DeviceName, sizeof(id->DeviceName), "soft0");
    id->DriverVersionHighPart = 1;
    id->DriverVersionLowPart = kVeskHlslCompilerVersion; // shader caches follow the compiler
    // A fixed identifier: the shader cache is valid as long as the device draws the same.
    const uint8_t ident[16] = {'V', 'E', 'S', 'K', '-', 'S', 'O', 'F', 'T', '-', 'G', 'P', 'U', 0, 0, 1};
    std::memcpy(id->DeviceIdentifier, ident, 16);
    return D3D_OK;
}

HRESULT IDirect3D9::GetAdapterDisplayMode(uint32_t adapter, D3DDISPLAYMODE* mode) const
{
    if (Vesk::Gpu::HasScriptedAdapters())
        return Vesk::Gpu::ScriptedDisplayMode(adapter, mode);
    if (!mode || adapter != 0)
        return D3DERR_INVALIDCALL;
    // The desktop's own size: a windowed screenshot is taken from a desktop-sized copy of the
    // screen at the window's place on it. Without a display the window layer's screen is
    // 1280x720.
    const int32_t width = Vesk::window::GetSystemMetrics(Vesk::window::SM_CXSCREEN);
    // Each size falls back on its own when the window layer reports 0 or less.
    const int32_t height = Vesk::window::GetSystemMetrics(Vesk::window::SM_CYSCREEN);
    *mode = {width > 0 ? uint32_t(width) : 1280u, height > 0 ? uint32_t(height) : 720u, 60, D3DFMT_X8R8G8B8};
    return D3D_OK;
}

HRESULT IDirect3D9::GetDeviceCaps(uint32_t adapter, D3DDEVTYPE type, D3DCAPS9* caps) const
{
    if (Vesk::Gpu::HasScriptedAdapters())
        return type == D3DDEVTYPE_HAL ? Vesk::Gpu::ScriptedCaps(adapter, caps) : D3DERR_INVALIDCALL;
    if (!caps || adapter != 0 || type != D3DDEVTYPE_HAL)
        return D3DERR_INVALIDCALL;
    Vesk::Gpu::FillCaps(caps);
    return D3D_OK;
}

// Returns 0 for a wrong adapter or a format that is no display format, and EnumAdapterModes relies
// on that.
uint32_t IDirect3D9::GetAdapterModeCount(uint32_t adapter, D3DFORMAT format) const
{
    if (Vesk::Gpu::HasScriptedAdapters())
        return Vesk::Gpu::ScriptedModeCount(adapter, format);
    if (adapter != 0 || !IsDisplayFormat(format))
        return 0;
    return uint32_t(sizeof(kModes) / sizeof(kModes[0]));
}

HRESULT IDirect3D9::EnumAdapterModes(uint32_t adapter, D3DFORMAT format, uint32_t mode,
                                     D3DDISPLAYMODE* out) const
{
    if (Vesk::Gpu::HasScriptedAdapters())
        return Vesk::Gpu::ScriptedEnumMode(adapter, format, mode, out);
    // One test covers three cases: with a count of 0 for a wrong adapter or format, even mode 0 is
    // out of range, so kModes is never read past its seven entries.
    if (!out || mode >= GetAdapterModeCount(adapter, format))
        return D3DERR_INVALIDCALL;
    *out = {kModes[mode].width, kModes[mode].height, 60, format};
    return D3D_OK;
}

HRESULT IDirect3D9::CheckDeviceType(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT display,
                                    D3DFORMAT backBuffer, int32_t) const
{
    if (Vesk::Gpu::HasScriptedAdapters())
        return type == D3DDEVTYPE_HAL ? Vesk::Gpu::ScriptedCheckDeviceType(adapter, display, backBuffer)
                                      : D3DERR_INVALIDCALL;
    if (adapter != 0 || type != D3DDEVTYPE_HAL)
        return D3DERR_INVALIDCALL;
    // Display and back buffer are checked each for itself; a format missing from either list is an
    // answer of not available, not an invalid call.
    return IsDisplayFormat(display) && IsBackBufferFormat(backBuffer) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT IDirect3D9::CheckDeviceFormat(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT, uint32_t usage,
                                      D3DRESOURCETYPE rtype, D3DFORMAT format) const
{
    if (Vesk::Gpu::HasScriptedAdapters())
        return type == D3DDEVTYPE_HAL ? Vesk::Gpu::ScriptedCheckDeviceFormat(adapter, usage, rtype, format)
                                      : D3DERR_INVALIDCALL;
    if (adapter != 0 || type != D3DDEVTYPE_HAL)
        return D3DERR_INVALIDCALL;
    const Vesk::Gpu::FormatInfo* info = Vesk::Gpu::GetFormatInfo(format);
    if (!info)
        return D3DERR_NOTAVAILABLE;
    // The usage decides the branch, so a colour format asked for with depth usage is refused here
    // before its render-target ability matters.
    if (usage & D3DUSAGE_DEPTHSTENCIL)
    {
        if (!info->depth)
            return D3DERR_NOTAVAILABLE;
        // Depth textures: the samplers read colour formats only, so no depth format is offered as
        // a texture and the renderer takes its R32F shadow maps.
        if (rtype == D3DRTYPE_TEXTURE)
            return D3DERR_NOTAVAILABLE;
        return rtype == D3DRTYPE_SURFACE ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    // Reached without depth usage: a depth format cannot serve as a plain texture or surface.
    if (info->depth)
        return D3DERR_NOTAVAILABLE;
    if ((usage & D3DUSAGE_RENDERTARGET) && !info->renderTarget)
        return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

HRESULT IDirect3D9::CheckDepthStencilMatch(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT, D3DFORMAT target,
                                           D3DFORMAT depth) const
{
    if (Vesk::Gpu::HasScriptedAdapters())
        return type == D3DDEVTYPE_HAL ? Vesk::Gpu::ScriptedCheckDepthStencilMatch(adapter, target, depth)
                                      : D3DERR_INVALIDCALL;
    if (adapter != 0 || type != D3DDEVTYPE_HAL)
        return D3DERR_INVALIDCALL;
    const Vesk::Gpu::FormatInfo* t = Vesk::Gpu::GetFormatInfo(target);
    const Vesk::Gpu::FormatInfo* d = Vesk::Gpu::GetFormatInfo(depth);
    // Any render-target format goes with any depth format; only an unknown format or one of the
    // wrong sort fails.
    return t && d && t->renderTarget && d->depth ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT IDirect3D9::CheckDeviceMultiSampleType(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT, int32_t,
                                               D3DMULTISAMPLE_TYPE ms, uint32_t* quality) const
{
    if (Vesk::Gpu::HasScriptedAdapters())
        return type == D3DDEVTYPE_HAL ? Vesk::Gpu::ScriptedCheckMultiSampleType(adapter, ms, quality)
                                      : D3DERR_INVALIDCALL;
    if (adapter != 0 || type != D3DDEVTYPE_HAL)
        return D3DERR_INVALIDCALL;
    // The rasteriser takes one sample per pixel.
    if (ms != D3DMULTISAMPLE_NONE)
    {
        if (quality)
            *quality = 0;
        return D3DERR_NOTAVAILABLE;
    }
    // The count of quality levels, so the one valid quality index is 0.
    if (quality)
        *quality = 1;
    return D3D_OK;
}

HRESULT IDirect3D9::CreateDevice(uint32_t adapter, D3DDEVTYPE type, void* window, uint32_t behaviour,
                                 D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device)
{
    // Comes before the argument checks, so a call that is refused later is counted too and a
    // queued failure is used up by it.
    if (HRESULT hr = Vesk::Gpu::EnterDeviceCall(Vesk::Gpu::DeviceCall::CreateDevice); FAILED(hr))
        return hr;
    // Kept because MapScriptedAdapter overwrites adapter with 0. The scripted entry on the next
    // line must be looked up before that for the same reason: ordinal 2 would otherwise find the
    // entry of adapter 0.
    const uint32_t ordinal = adapter;
    const Vesk::Gpu::ScriptedAdapter* scripted = Vesk::Gpu::GetScriptedAdapter(adapter);
    if (!Vesk::Gpu::MapScriptedAdapter(adapter))
        return D3DERR_INVALIDCALL;
    if (!params || !device || adapter != 0 || type != D3DDEVTYPE_HAL)
        return D3DERR_INVALIDCALL;
    // The default serves this check only; params keeps D3DFMT_UNKNOWN when it is handed to the
    // device. A width or height of 0 passes as well.
    D3DFORMAT bb = params->BackBufferFormat == D3DFMT_UNKNOWN ? D3DFMT_X8R8G8B8 : params->BackBufferFormat;
    if (!IsBackBufferFormat(bb) || params->BackBufferWidth > 8192 || params->BackBufferHeight > 8192)
        return D3DERR_INVALIDCALL;
    if (params->EnableAutoDepthStencil)
    {
        const Vesk::Gpu::FormatInfo* d = Vesk::Gpu::GetFormatInfo(params->AutoDepthStencilFormat);
        if (!d || !d->depth)
            return D3DERR_INVALIDCALL;
    }
    // The rasteriser takes one sample per pixel; a scripted adapter may claim more.
    if (params->MultiSampleType != D3DMULTISAMPLE_NONE &&
        !(scripted && Vesk::Gpu::ScriptedMultisample(*scripted, params->MultiSampleType, nullptr)))
        return D3DERR_NOTAVAILABLE;
    // Written into the caller's structure, and before the device is built from it.
    if (!params->hDeviceWindow)
        params->hDeviceWindow = window;
    // Set before the constructor runs, so that capability queries are answered by the chosen
    // adapter from the start.
    Vesk::Gpu::SetScriptedDeviceAdapter(ordinal);
    *device = new IDirect3DDevice9(*params, behaviour);
    // The rasteriser, or the back-end the program asked for where it can be made.
    Vesk::Gpu::InstallWantedBackend(*device);
    return D3D_OK;
}
