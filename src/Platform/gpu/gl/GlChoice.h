// Whether the OpenGL device draws: what was asked for against what the driver says it is.
#pragma once

#include "Platform/gpu/DeviceChoice.h"
#include "Platform/gpu/gl/GlContext.h"

#include <functional>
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
using ContextMaker = std::function<std::unique_ptr<Context>(std::string* error)>;

// What the driver answered the first time a context was made, kept for the process: the
// automatic choice decides from it for every later device, and makes a context again only where
// the answer was a GPU (which then draws).
struct DriverAnswer
{
    bool known = false;
    bool made = false;     // a context could be made, on `renderer`
    RendererInfo renderer;
    std::string error;     // why none could
};

// Decides for a device just made, logs the line, and puts the device on the OpenGL back-end
// when that draws. A software choice makes no context at all; with `answer`, neither does an
// automatic one that the first answer already decided for the software device.
void InstallChosenBackend(IDirect3DDevice9* device, DeviceKind wanted, const std::string& source,
                          const ContextMaker& make, DriverAnswer* answer = nullptr);

// Registers the factory's installer: every device made from here on is decided as above, with
// one answer of the driver for the process. A device of a real window draws through an OpenGL
// 3.3 core context on that window (real windows are made for OpenGL from here on) and shows its
// frames itself; any other draws on a headless one (EGL's surfaceless platform), as does one
// whose window takes no context (a warning), its frames read back and shown by the window layer.
void UseChosenDevices();

} // namespace Vesk::Gpu::Gl
