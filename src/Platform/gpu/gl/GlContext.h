// OpenGL contexts for the GL draw back-end and for the tests that draw with Mesa: headless
// through EGL's surfaceless platform, or in a window through SDL2. Every failure comes back as a
// reason text for the log, never as a crash.
#pragma once

#include <memory>
#include <string>

namespace Vesk::Gpu::Gl
{

// What the driver says it is, and whether it draws on a GPU: Mesa's llvmpipe, softpipe and
// swrast (and any renderer that names itself a software rasteriser) draw on the CPU.
struct RendererInfo
{
    std::string vendor, renderer, version;
    bool hardware = false;
    std::string reason; // one line for the log: why it counts as hardware or not
    // Whether the driver tells the context of a reset (it was made to be lost on a reset, and the
    // driver answers glGetGraphicsResetStatus), and a phrase for the log that says so or why not.
    bool reportsResets = false;
    std::string resets;
};
RendererInfo DescribeRenderer(const std::string& vendor, const std::string& renderer,
                              const std::string& version);

enum class Profile
{
    Core33,        // OpenGL 3.3 core: what the draw back-end uses
    Compatibility, // any version with the old fixed pipeline, for reference drawings in tests
};

class Context
{
public:
    virtual ~Context() = default;
    // Makes the context current on this thread (without a window surface when headless).
    virtual bool MakeCurrent() = 0;
    virtual void ReleaseCurrent() = 0;
    // Whether this context is the calling thread's current one (another may have been made
    // current since, by other code or another context's creation).
    virtual bool IsCurrent() const = 0;
    // Whether the context draws into a window's own framebuffer (0), which SwapBuffers shows.
    virtual bool InWindow() const { return false; }
    // The size of the window's drawable in pixels; 0 x 0 when headless.
    virtual void DrawableSize(int* width, int* height) const
    {
        *width = 0;
        *height = 0;
    }
    // Shows the window's back buffer, waiting for the display's refresh when `interval` is 1, at
    // once when it is 0 (set again only when it changes); nothing when headless.
    virtual void SwapBuffers(int interval) { (void)interval; }
    // Read from the driver once the context was made.
    const RendererInfo& Renderer() const { return m_Renderer; }
    // Whether the driver lists the extension (GL_EXT_texture_compression_s3tc, ...).
    bool HasExtension(const char* name) const;

protected:
    // Fills m_Renderer and the extension list; the context must be current.
    void ReadDriver();
    RendererInfo m_Renderer;
    std::string m_Extensions; // space separated, with a space at each end
    // Why the maker got no context with reset notification (empty: it did, or did not ask).
    std::string m_ResetsRefused;
};

// Test hook: from here on (while `on`) the contexts are asked for reset notification with a value
// the driver refuses, as a driver without it does, so that they are made without it.
void SpoilResetRequests(bool on);

// A headless context on EGL's surfaceless platform. A 3.3 core context is asked for with robust
// access and to be lost on a reset (EGL_EXT_create_context_robustness), and made plain where the
// driver has no such context. Null with `error` set when none can be made here (no EGL, no such
// platform, no configuration or context of that profile).
std::unique_ptr<Context> CreateHeadlessContext(Profile profile, std::string* error);

// From here on EGL's displays stay initialised (their driver loaded) until the process ends, as a
// program that may make its device again wants: a driver is not loaded again for each device, and
// what it keeps for the process's life is still its own at the end (a leak check can tell it).
void KeepDisplays();

// The EGL objects of a headless context, for callers that make pbuffer surfaces of their own
// (the reference drawings); null handles for other contexts.
struct EglHandles
{
    void* display = nullptr;
    void* config = nullptr;
    void* context = nullptr;
};
EglHandles GetEglHandles(const Context& context);

// A context on an SDL2 window (an SDL_Window*), robust and lost on a reset where the driver makes
// one, else plain; null with `error` set when SDL2 is missing or the window cannot take an OpenGL
// 3.3 core context.
std::unique_ptr<Context> CreateWindowContext(void* sdlWindow, std::string* error);

} // namespace Vesk::Gpu::Gl
