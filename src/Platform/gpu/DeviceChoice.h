// Which device draws: the software rasteriser, or a draw back-end on a GPU driver. The program
// says what it wants (the "-device" switch, the user's video setting, or nothing) before the
// render server makes its device; every device the factory makes is then handed to the installer
// a program linking another back-end registered, which decides and says why in the log.
#pragma once

#include <string>

struct IDirect3DDevice9;

namespace Vesk::Gpu
{

enum class DeviceKind
{
    Automatic, // the OpenGL device where a GPU driver draws, else the software one
    Gl,        // the OpenGL device on whatever renderer the driver has (Mesa's on the CPU too)
    Software,
};

// "auto", "gl" or "soft", compared without regard to case; false for anything else (out
// unchanged).
bool ParseDeviceKind(const std::string& text, DeviceKind* out);
const char* DeviceKindName(DeviceKind kind);

// What the next devices made should be, and what asked for it ("the switch -device gl", say),
// for the log's line.
void SetWantedDevice(DeviceKind kind, const std::string& source);
DeviceKind WantedDevice();
std::string WantedDeviceSource();

// Puts a device just made on the back-end the wanted kind asks for, or leaves it on the
// rasteriser; logs the one line of which device draws and why.
using BackendInstaller = void (*)(IDirect3DDevice9* device, DeviceKind wanted, const std::string& source);
void SetBackendInstaller(BackendInstaller installer);

// Called by the factory for every device it makes: the installer's choice, or without one the
// software device (with a warning when another was asked for).
void InstallWantedBackend(IDirect3DDevice9* device);

} // namespace Vesk::Gpu
