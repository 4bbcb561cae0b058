// The device's draw back-end on OpenGL 3.3 core: resources mirrored into GL objects, render
// targets and depth surfaces as framebuffer objects, the fixed-function stages as generated
// programs (see DrawBackend.h for how it meets the device).
#pragma once

#include "Platform/gpu/DrawBackend.h"
#include "Platform/gpu/gl/GlContext.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Vesk::Gpu::Gl
{

struct BackendOptions
{
    // Block-compressed textures are sent compressed where the driver takes them; off, they are
    // decoded on the CPU as for a driver without the extension.
    bool s3tc = true;
    // Makes the new context after the old one was lost (null: none can be made, and the device
    // draws on in software).
    std::function<std::unique_ptr<Context>(std::string* error)> remake;
    // Test hook: texture formats sent to the driver as a format it does not have, so that it
    // refuses them as a driver that lacks them does.
    std::vector<D3DFORMAT> refusedFormats;
    // Test hook: render targets and depth surfaces of these formats are attached to their
    // framebuffers by a level they do not have, so that the driver makes no complete one of them.
    std::vector<D3DFORMAT> incompleteFormats;
};

// A back-end drawing through `context` (made current on the calling thread while it works).
std::unique_ptr<IDrawBackend> CreateBackend(std::unique_ptr<Context> context, BackendOptions options = {});

// The draws an OpenGL back-end drew and those it left to the rasteriser, and the texture levels
// it sent decoded on the CPU (zero for another back-end or none).
struct BackendCounts
{
    uint64_t drawn = 0, declined = 0;
    uint64_t decodedLevels = 0;
};
BackendCounts Counts(const IDrawBackend* backend);

// Test hook: the back-end's next look at its context finds it lost, as after the driver reset it.
void SimulateContextLoss(IDrawBackend* backend);

// Puts `device` on a headless OpenGL back-end (which makes a new headless context after a loss),
// with what its driver is in `reason` and whether it draws on a GPU in `hardware`. False, with the
// reason logged as a warning and the device left on the software rasteriser, when no context can
// be made.
bool UseHeadlessGl(IDirect3DDevice9* device, std::string* reason = nullptr, bool* hardware = nullptr);

// The OpenGL format a texture or surface format is mirrored in; false for a format the
// back-end keeps on the software path. Block formats are sent compressed only with `s3tc`, else
// decoded to 8-bit channels on the CPU.
struct TextureFormat
{
    unsigned internal = 0, format = 0, type = 0;
    int swizzle[4] = {0, 0, 0, 0}; // GL_RED.. or GL_ZERO/GL_ONE for each of r, g, b, a
    bool compressed = false;
    bool decoded = false; // sent as the device's A8R8G8B8 decoding of the blocks
};
bool GetTextureFormat(D3DFORMAT format, bool s3tc, TextureFormat* out);

} // namespace Vesk::Gpu::Gl
