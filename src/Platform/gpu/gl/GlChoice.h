// Whether the OpenGL device draws: what was asked for against what the driver says it is.
#pragma once

#include "Platform/gpu/DeviceChoice.h"
#include "Platform/gpu/gl/GlContext.h"

#include <memory>
#include <string>

namespace Vesk::Gpu::Gl
{

struct DeviceDecision
{
    bool gl = false;      // the OpenGL back-end draws
    bool warning = false; // the line is a warning: the OpenGL device was wanted and cannot be made
    std::string line;     // the log's one line of which device draws and why
};

// `renderer` is the renderer of the context that could be made, null when none could (`error`
// says why). Asked for by `source` ("the switch -device gl", ...).
DeviceDecision DecideDevice(DeviceKind wanted, const std::string& source, const RendererInfo* renderer,
                            const std::string& error);

// Makes the context the OpenGL device would draw through; null with `error` set when it cannot.
using ContextMaker = std::unique_ptr<Context> (*)(std::string* error);

// Decides for a device just made, logs the line, and puts the device on the OpenGL back-end
// when that draws. A software choice makes no context at all.
void InstallChosenBackend(IDirect3DDevice9* device, DeviceKind wanted, const std::string& source,
                          ContextMaker make);

// Registers the factory's installer: every device made from here on is decided as above, on a
// headless OpenGL 3.3 core context (EGL's surfaceless platform) whose frames the device shows
// as it shows the rasteriser's.
void UseChosenDevices();

} // namespace Vesk::Gpu::Gl
