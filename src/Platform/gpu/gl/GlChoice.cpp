#include "Platform/gpu/gl/GlChoice.h"

#include "Platform/gpu/Device3D.h"
#include "Platform/gpu/gl/GlBackend.h"
#include "Platform/window/Window.h"

#include <memory>
#include <string>

#if defined(VESK_HAVE_SDL2)
#include <SDL.h>
#endif

namespace Vesk::Gpu::Gl
{

DeviceDecision DecideDevice(DeviceKind wanted, const std::string& source, const RendererInfo* renderer,
                            const std::string& error)
{
    DeviceDecision d;
    const std::string by = " (" + source + ")";
    if (wanted == DeviceKind::Software)
    {
        d.line = "Device: the software device draws" + by;
        return d;
    }
    if (!renderer)
    {
        d.warning = true;
        d.line = "WARNING: no OpenGL device (" + error + ")" + (wanted == DeviceKind::Gl ? ", asked for by " + source : "") +
                 "; the software device draws";
        return d;
    }
    if (wanted == DeviceKind::Gl || renderer->hardware)
    {
        d.gl = true;
        d.line = "Device: the OpenGL device draws" + by + ": " + renderer->reason +
                 (renderer->resets.empty() ? "" : "; " + renderer->resets);
        return d;
    }
    d.line = "Device: the software device draws" + by + ": " + renderer->reason +
             ", which counts as no GPU (-device gl draws through it all the same)";
    return d;
}

namespace
{
// The OpenGL back-end of a chosen device, which says in the log at the device's end how many
// draws it drew and how many it left to the rasteriser.
class Reporting final : public IDrawBackend
{
public:
    explicit Reporting(std::unique_ptr<IDrawBackend> gl) : m_Gl(std::move(gl)) {}
    ~Reporting() override
    {
        const BackendCounts c = Counts(m_Gl.get());
        LogLine("Device: the OpenGL device drew %llu draw(s) and left %llu to the software device",
                static_cast<unsigned long long>(c.drawn), static_cast<unsigned long long>(c.declined));
    }
    void Clear(IDirect3DSurface9* target, IDirect3DSurface9* depth, const std::vector<RECT>& areas, uint32_t flags,
               D3DCOLOR color, float z, uint32_t stencil) override
    {
        m_Gl->Clear(target, depth, areas, flags, color, z, stencil);
    }
    bool Draw(const DrawInputs& in) override { return m_Gl->Draw(in); }
    bool Copy(IDirect3DSurface9* src, const RECT& s, IDirect3DSurface9* dst, const RECT& d,
              D3DTEXTUREFILTERTYPE filter) override
    {
        return m_Gl->Copy(src, s, dst, d, filter);
    }
    void ReadBack() override { m_Gl->ReadBack(); }
    void ReadBack(IDirect3DSurface9* surface) override { m_Gl->ReadBack(surface); }
    void Written(IDirect3DSurface9* surface) override { m_Gl->Written(surface); }
    void Discard(IDirect3DSurface9* surface) override { m_Gl->Discard(surface); }
    void Forget(const IDirect3DResource9* resource) override { m_Gl->Forget(resource); }
    void QueryIssued(IDirect3DQuery9* query, bool restart) override { m_Gl->QueryIssued(query, restart); }
    bool CollectQuery(IDirect3DQuery9* query, bool wait) override { return m_Gl->CollectQuery(query, wait); }
    void ForgetQuery(const IDirect3DQuery9* query) override { m_Gl->ForgetQuery(query); }
    bool Lost() const override { return m_Gl->Lost(); }
    bool Restart() override { return m_Gl->Restart(); }
    bool Present(IDirect3DSurface9* backBuffer, const uint32_t* argb, int interval) override
    {
        return m_Gl->Present(backBuffer, argb, interval);
    }
    bool ReadShown(std::vector<uint32_t>* argb) override { return m_Gl->ReadShown(argb); }

private:
    std::unique_ptr<IDrawBackend> m_Gl;
};
} // namespace

void InstallChosenBackend(IDirect3DDevice9* device, DeviceKind wanted, const std::string& source,
                          const ContextMaker& make, DriverAnswer* answer)
{
    if (!device)
        return;
    std::unique_ptr<Context> context;
    const RendererInfo* renderer = nullptr;
    std::string error;
    if (wanted == DeviceKind::Automatic && answer && answer->known && !(answer->made && answer->renderer.hardware))
    {
        // Decided before in this process: no GPU, and no context made only to hear it again.
        renderer = answer->made ? &answer->renderer : nullptr;
        error = answer->error;
    }
    else if (wanted != DeviceKind::Software)
    {
        context = make ? make(&error) : nullptr;
        if (!context && error.empty())
            error = "no context was made";
        renderer = context ? &context->Renderer() : nullptr;
        if (answer && !answer->known)
            *answer = {true, renderer != nullptr, renderer ? *renderer : RendererInfo{}, error};
    }
    const DeviceDecision d = DecideDevice(wanted, source, renderer, error);
    LogLine("%s", d.line.c_str());
    if (!d.gl)
        return;
#if defined(VESK_HAVE_SDL2)
    // The window shows the frames through SDL's own framebuffer, which by default may draw them
    // with an OpenGL context of its own on the same thread: a thread has one current context
    // across GLX and EGL, so that one and the device's would fail each other (an X error that
    // ends the program). The window's framebuffer is then the system's plain one.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
#endif
    BackendOptions options;
    options.remake = make; // a new context after a loss, made as this one was
    device->SetDrawBackend(std::make_unique<Reporting>(CreateBackend(std::move(context), std::move(options))));
}

namespace
{
std::unique_ptr<Context> MakeHeadless(std::string* error)
{
    return CreateHeadlessContext(Profile::Core33, error);
}

DriverAnswer g_Answer; // devices are made on the thread that owns the window

void Install(IDirect3DDevice9* device, DeviceKind wanted, const std::string& source)
{
    // The maker is kept by the back-end to make a new context after a loss: what it reads outlives
    // this call.
    auto refused = std::make_shared<std::string>();
    void* sdlWindow = window::OpenGlWindow(static_cast<window::HWND>(device->DeviceWindow()), refused.get());
    if (!sdlWindow && refused->empty())
    {
        InstallChosenBackend(device, wanted, source, &MakeHeadless, &g_Answer);
        return;
    }
    InstallChosenBackend(
        device, wanted, source,
        [sdlWindow, refused](std::string* error)
        {
            if (sdlWindow)
                if (auto context = CreateWindowContext(sdlWindow, refused.get()))
                    return context;
            return MakeHeadless(error);
        },
        &g_Answer);
    if (!refused->empty() && device->DrawBackend())
        LogLine("WARNING: the OpenGL device cannot draw in the window (%s); it draws offscreen and its frames "
                "are read back into the window",
                refused->c_str());
}
} // namespace

void UseChosenDevices()
{
    KeepDisplays();
    window::MakeWindowsForOpenGl(true);
    SetBackendInstaller(&Install);
}

} // namespace Vesk::Gpu::Gl
