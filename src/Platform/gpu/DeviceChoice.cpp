/*
 * Holds the process-wide choice of draw device and passes it to the registered installer when a
 * device is made. The setters and InstallWantedBackend share four globals under one mutex, and the
 * wanted kind and its source are written together so the log names the right origin. A choice or
 * installer set after a device was installed affects later devices only.
 */
#include "Platform/gpu/DeviceChoice.h"

#include "Platform/gpu/Device3D.h"

#include <mutex>
#include <strings.h>

namespace Vesk::Gpu
{

namespace
{
std::mutex g_Lock;
DeviceKind g_Wanted = DeviceKind::Automatic;
std::string g_Source = "the default";
BackendInstaller g_Installer = nullptr;
} // namespace

bool ParseDeviceKind(const std::string& text, DeviceKind* out)
{
    DeviceKind kind;
    if (!strcasecmp(text.c_str(), "auto"))
        kind = DeviceKind::Automatic;
    else if (!strcasecmp(text.c_str(), "gl"))
        kind = DeviceKind::Gl;
    else if (!strcasecmp(text.c_str(), "soft"))
        kind = DeviceKind::Software;
    else
        return false;
    // A null out turns the call into a plain check of the text.
    if (out)
        *out = kind;
    return true;
}

const char* DeviceKindName(DeviceKind kind)
{
    switch (kind)
    {
    case DeviceKind::Gl:
        return "gl";
    case DeviceKind::Software:
        return "soft";
    // Leaves the switch for the shared return, so a value outside the enum also reads as "auto".
    case DeviceKind::Automatic:
        break;
    }
    return "auto";
}

void SetWantedDevice(DeviceKind kind, const std::string& source)
{
    std::lock_guard<std::mutex> lock(g_Lock);
    g_Wanted = kind;
    g_Source = source;
}

DeviceKind WantedDevice()
{
    std::lock_guard<std::mutex> lock(g_Lock);
    return g_Wanted;
}

std::string WantedDeviceSource()
{
    std::lock_guard<std::mutex> lock(g_Lock);
    return g_Source;
}

void SetBackendInstaller(BackendInstaller installer)
{
    std::lock_guard<std::mutex> lock(g_Lock);
    g_Installer = installer;
}

void InstallWantedBackend(IDirect3DDevice9* device)
{
    DeviceKind wanted;
    std::string source;
    BackendInstaller installer;
    {
        // The three values are copied as one consistent set and the lock is released before the
        // installer runs. The mutex is not recursive, so an installer calling WantedDevice() under
        // it would deadlock.
        std::lock_guard<std::mutex> lock(g_Lock);
        wanted = g_Wanted;
        source = g_Source;
        installer = g_Installer;
    }
    if (installer)
    {
        installer(device, wanted, source);
        return;
    }
    // A program without another back-end has the rasteriser only.
    if (wanted == DeviceKind::Gl)
        LogLine("WARNING: this program has no OpenGL device (asked for by %s); the software device draws",
                source.c_str());
}

} // namespace Vesk::Gpu
