#include "Platform/gpu/gl/GlChoice.h"

#include "Platform/gpu/Device3D.h"
#include "Platform/gpu/gl/GlBackend.h"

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
        d.line = "Device: the OpenGL device draws" + by + ": " + renderer->reason;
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
    void Written(IDirect3DSurface9* surface) override { m_Gl->Written(surface); }
    void Forget(const IDirect3DResource9* resource) override { m_Gl->Forget(resource); }
    void QueryIssued(IDirect3DQuery9* query, bool restart) override { m_Gl->QueryIssued(query, restart); }
    bool CollectQuery(IDirect3DQuery9* query, bool wait) override { return m_Gl->CollectQuery(query, wait); }
    void ForgetQuery(const IDirect3DQuery9* query) override { m_Gl->ForgetQuery(query); }
    bool Lost() const override { return m_Gl->Lost(); }
    bool Restart() override { return m_Gl->Restart(); }

private:
    std::unique_ptr<IDrawBackend> m_Gl;
};
} // namespace

void InstallChosenBackend(IDirect3DDevice9* device, DeviceKind wanted, const std::string& source,
                          ContextMaker make)
{
    if (!device)
        return;
    std::unique_ptr<Context> context;
    std::string error;
    if (wanted != DeviceKind::Software)
    {
        context = make ? make(&error) : nullptr;
        if (!context && error.empty())
            error = "no context was made";
    }
    const DeviceDecision d = DecideDevice(wanted, source, context ? &context->Renderer() : nullptr, error);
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

void Install(IDirect3DDevice9* device, DeviceKind wanted, const std::string& source)
{
    InstallChosenBackend(device, wanted, source, &MakeHeadless);
}
} // namespace

void UseChosenDevices()
{
    KeepDisplays();
    SetBackendInstaller(&Install);
}

} // namespace Vesk::Gpu::Gl
