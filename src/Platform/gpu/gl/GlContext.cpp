/*
 * Makes the OpenGL contexts that draws go through, either headless on a surfaceless EGL display or
 * on an SDL window, and reports what driver stands behind them. Both creators first ask for a
 * context that is lost on a driver reset, fall back to a plain one while keeping the reason for
 * the refusal, make the result current and only then query the driver. The answers end in the
 * renderer description and the extension list that the base class holds. Headless contexts share
 * EGL displays through a locked user count, so each one made must give back its share exactly
 * once.
 */
#include "Platform/gpu/gl/GlContext.h"

#include "Platform/gpu/Device3D.h"

#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#if defined(VESK_HAVE_SDL2)
#include <SDL.h>
#endif

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <map>
#include <mutex>

namespace Vesk::Gpu::Gl
{

// Sorts a driver into GPU or CPU by its renderer string alone; vendor and version only go into the
// text. Both early returns leave `hardware` false, so a nameless driver counts as no GPU, while a
// name that matches none of the listed ones counts as one.
RendererInfo DescribeRenderer(const std::string& vendor, const std::string& renderer,
                              const std::string& version)
{
    // The values are positional, so they must follow the order in which RendererInfo declares its
    // fields.
    RendererInfo info{vendor, renderer, version, false, {}, false, {}};
    std::string lower = renderer;
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // plain char can hold for bytes above 127.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (renderer.empty())
    {
        info.reason = "the driver names no renderer";
        return info;
    }
    // Compared in lower case as a substring: "Softpipe" becomes "softpipe", matches the second
    // name and is reported with it. The first match ends the search.
    for (const char* name : {"llvmpipe", "softpipe", "swrast", "software rasterizer"})
        if (lower.find(name) != std::string::npos)
        {
            info.reason = "renderer \"" + renderer + "\" draws on the CPU (" + name + ")";
            return info;
        }
    info.hardware = true;
    info.reason = "renderer \"" + renderer + "\" (" + vendor + ", OpenGL " + version + ") is a GPU";
    return info;
}

// Matches whole names only: the list has a space on both sides of each name, so asking for
// "GL_KHR_robustness" does not hit a longer name that starts the same way. ReadDriver must have
// filled the list before.
bool Context::HasExtension(const char* name) const
{
    return m_Extensions.find(std::string(" ") + name + " ") != std::string::npos;
}

// Needs this context current on the calling thread, and m_ResetsRefused set beforehand, since that
// goes into the resets text.
void Context::ReadDriver()
{
    // glGetString returns null on failure, and building a std::string from null is undefined, so
    // null becomes an empty string.
    auto text = [](GLenum what)
    {
        const GLubyte* s = glGetString(what);
        return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
    };
    m_Renderer = DescribeRenderer(text(GL_VENDOR), text(GL_RENDERER), text(GL_VERSION));
    // The leading space gives the first name the same delimiters as the others, which HasExtension
    // relies on.
    std::string list(1, ' ');
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    // Contexts older than OpenGL 3.0 do not know GL_NUM_EXTENSIONS and raise an error, which leads
    // to the single-string query below. A core profile needs the indexed path, because it no
    // longer accepts GL_EXTENSIONS in glGetString.
    if (glGetError() == GL_NO_ERROR && count > 0)
    {
        for (GLint i = 0; i < count; ++i)
            if (const GLubyte* e = glGetStringi(GL_EXTENSIONS, GLuint(i)))
                list.append(reinterpret_cast<const char*>(e)).push_back(' ');
    }
    else if (const GLubyte* all = glGetString(GL_EXTENSIONS))
        list.append(reinterpret_cast<const char*>(all)).push_back(' ');
    m_Extensions = std::move(list);
    // A reset shows in glGetGraphicsResetStatus only where the context is lost on one: made
    // without reset notification, the driver answers "no error" whatever happened.
    GLint major = 0, minor = 0, strategy = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    // Version 4.5 passes by its number, 4.4 or 3.3 only with the extension. Where the driver does
    // not know the version queries, both numbers stay 0 and the extension alone decides.
    const bool statusCall = HasExtension("GL_KHR_robustness") || major > 4 || (major == 4 && minor >= 5);
    // Asked only where the driver knows the enum; otherwise `strategy` stays 0 and cannot equal
    // the lose-on-reset value.
    if (statusCall)
        glGetIntegerv(GL_RESET_NOTIFICATION_STRATEGY, &strategy);
    m_Renderer.reportsResets = statusCall && strategy == GL_LOSE_CONTEXT_ON_RESET;
    if (m_Renderer.reportsResets)
        m_Renderer.resets = "its context reports driver resets";
    else
        m_Renderer.resets = "its context cannot report driver resets (" +
                            (!m_ResetsRefused.empty() ? m_ResetsRefused
                             : statusCall            ? std::string("the driver made it without reset notification")
                                                     : std::string("the driver has no glGetGraphicsResetStatus")) +
                            "), only a failed call shows one";
    // The queries above can leave errors behind on older drivers. They are drained here so that a
    // later glGetError does not blame them on an unrelated call.
    while (glGetError() != GL_NO_ERROR)
    {
    }
}

namespace
{
// EGL hands out one display per platform and device, initialised once: it is terminated when the
// last context made on it goes, not under the others' feet.
std::mutex g_DisplayLock;
// Counts, per display, the live contexts plus any creation still under way; guarded by
// g_DisplayLock.
std::map<EGLDisplay, int> g_DisplayUsers;
// Once set, a display whose count falls to 0 stays initialised and keeps its entry, and the next
// context counts it up to 1 again.
bool g_KeepDisplays = false;
std::atomic<bool> g_SpoilResetRequests{false};

// Undoes one count taken in CreateHeadlessContext. With two contexts on a display the first
// release leaves 1 and the display lives; the second reaches 0 and terminates it, unless displays
// are kept.
void ReleaseDisplay(EGLDisplay display)
{
    std::lock_guard<std::mutex> lock(g_DisplayLock);
    if (--g_DisplayUsers[display] <= 0 && !g_KeepDisplays)
    {
        g_DisplayUsers.erase(display);
        eglTerminate(display);
    }
}

// Owns the EGL context and one count on its display. It has no surface, so drawing has to go to
// framebuffer objects.
class EglContext final : public Context
{
public:
    EglContext(EGLDisplay display, EGLConfig config, EGLContext context)
        : m_Display(display), m_Config(config), m_Context(context)
    {
    }
    ~EglContext() override
    {
        // EGL puts off destroying a context that is still current, so it is unbound first. The
        // display is released last because destroying the context needs it initialised.
        if (IsCurrent())
            eglMakeCurrent(m_Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(m_Display, m_Context);
        ReleaseDisplay(m_Display);
    }
    bool IsCurrent() const override { return eglGetCurrentContext() == m_Context; }
    bool MakeCurrent() override
    {
        return eglMakeCurrent(m_Display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_Context) == EGL_TRUE;
    }
    void ReleaseCurrent() override
    {
        eglMakeCurrent(m_Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    // The refusal is stored before ReadDriver runs, as the resets text prefers it over its own
    // explanations. Empty means a robust context was made or none was asked for.
    void Read(const std::string& resetsRefused)
    {
        m_ResetsRefused = resetsRefused;
        ReadDriver();
    }

    // Public so that GetEglHandles can read them; the config is kept for that use alone.
    EGLDisplay m_Display;
    EGLConfig m_Config;
    EGLContext m_Context;
};

// Lets a creator report and return in one statement; a caller that wants no reason may pass a null
// `error`.
std::unique_ptr<Context> Fail(std::string* error, const std::string& why)
{
    if (error)
        *error = why;
    return nullptr;
}
} // namespace

// Affects contexts made afterwards, in both creators: the request for reset notification is made
// unacceptable, so that their fallback to a plain context runs. Contexts already made keep what
// they have.
void SpoilResetRequests(bool on)
{
    g_SpoilResetRequests = on;
}

// Nothing here switches this off again. It has to come before the last context of a display goes,
// since a display already terminated is not brought back by it.
void KeepDisplays()
{
    std::lock_guard<std::mutex> lock(g_DisplayLock);
    g_KeepDisplays = true;
}

// On success the new context is left current on the calling thread. Once the display has been
// counted, every failure has to release it exactly once: by hand until an EglContext exists, by
// its destructor from then on.
std::unique_ptr<Context> CreateHeadlessContext(Profile profile, std::string* error)
{
    // This is an extension entry point that the EGL library need not export, so it is looked up at
    // run time.
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay)
        return Fail(error, "EGL has no eglGetPlatformDisplayEXT");
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor))
        return Fail(error, "no surfaceless EGL display");
    {
        std::lock_guard<std::mutex> lock(g_DisplayLock);
        // Counted as soon as it is initialised, so that another context ending during the steps
        // below does not terminate the display under them.
        ++g_DisplayUsers[display];
    }
    // EGL takes the sizes as minimums, so the chosen configuration may have more bits than asked
    // for.
    const EGLint attrs[] = {EGL_SURFACE_TYPE,
                            EGL_PBUFFER_BIT,
                            EGL_RENDERABLE_TYPE,
                            EGL_OPENGL_BIT,
                            EGL_RED_SIZE,
                            8,
                            EGL_GREEN_SIZE,
                            8,
                            EGL_BLUE_SIZE,
                            8,
                            EGL_ALPHA_SIZE,
                            8,
                            EGL_DEPTH_SIZE,
                            24,
                            EGL_STENCIL_SIZE,
                            8,
                            EGL_NONE};
    EGLConfig config;
    EGLint count = 0;
    // The bound API is per thread and starts as OpenGL ES, so desktop OpenGL must be bound before
    // any eglCreateContext below.
    if (!eglChooseConfig(display, attrs, &config, 1, &count) || count == 0 || !eglBindAPI(EGL_OPENGL_API))
    {
        ReleaseDisplay(display);
        return Fail(error, "EGL offers no OpenGL configuration with 8-bit colour, depth and stencil");
    }
    EGLContext context = EGL_NO_CONTEXT;
    std::string refused;
    if (profile == Profile::Core33)
    {
        // 0 is not a reset strategy EGL defines, so with the test hook on both robust requests are
        // meant to fail and the plain one is reached.
        const EGLint lose = g_SpoilResetRequests ? 0 : EGL_LOSE_CONTEXT_ON_RESET;
        // Robust and lost on a reset: asked for first with the names EGL_KHR_create_context gives
        // desktop OpenGL, then with the robustness extension's own.
        const EGLint robust[2][11] = {
            {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3, EGL_CONTEXT_OPENGL_PROFILE_MASK,
             EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_CONTEXT_FLAGS_KHR, EGL_CONTEXT_OPENGL_ROBUST_ACCESS_BIT_KHR,
             EGL_CONTEXT_OPENGL_RESET_NOTIFICATION_STRATEGY_KHR, lose, EGL_NONE},
            {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3, EGL_CONTEXT_OPENGL_PROFILE_MASK,
             EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_CONTEXT_OPENGL_ROBUST_ACCESS_EXT, EGL_TRUE,
             EGL_CONTEXT_OPENGL_RESET_NOTIFICATION_STRATEGY_EXT, lose, EGL_NONE},
        };
        const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
        // Padding both strings with spaces finds the whole name only, also at either end of the
        // list.
        if (extensions && (std::string(" ") + extensions + " ").find(" EGL_EXT_create_context_robustness ") !=
                              std::string::npos)
        {
            for (const EGLint* attrs : robust)
                if ((context = eglCreateContext(display, config, EGL_NO_CONTEXT, attrs)) != EGL_NO_CONTEXT)
                    break;
            if (context == EGL_NO_CONTEXT)
            {
                char why[64];
                // eglGetError tells of the latest call, here the second request, and clears it, so
                // it is read before any other EGL call. The text is 38 characters plus at most 8
                // hex digits, which fits the 64.
                std::snprintf(why, sizeof why, "EGL refuses a robust context: error 0x%04X", unsigned(eglGetError()));
                refused = why;
            }
        }
        else
            refused = "EGL has no EGL_EXT_create_context_robustness";
        // `refused` stays set even when this plain context succeeds; it then explains in the log
        // why resets are not reported.
        if (context == EGL_NO_CONTEXT)
        {
            const EGLint core[] = {EGL_CONTEXT_MAJOR_VERSION,
                                   3,
                                   EGL_CONTEXT_MINOR_VERSION,
                                   3,
                                   EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                   EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                   EGL_NONE};
            context = eglCreateContext(display, config, EGL_NO_CONTEXT, core);
        }
    }
    else
        context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
    // Reached for both profiles. Any profile but Core33 passed no attributes, leaving the version
    // to the driver, which is why ReadDriver also copes with old contexts.
    if (context == EGL_NO_CONTEXT)
    {
        ReleaseDisplay(display);
        return Fail(error, profile == Profile::Core33 ? "the driver makes no OpenGL 3.3 core context"
                                                      : "the driver makes no OpenGL context");
    }
    // Ownership passes here: if making it current fails, the destructor destroys the context and
    // releases the display, and a ReleaseDisplay by hand would count twice.
    auto made = std::make_unique<EglContext>(display, config, context);
    if (!made->MakeCurrent())
        return Fail(error, "the OpenGL context cannot be made current without a surface");
    made->Read(refused);
    return made;
}

// The handles are borrowed and last only as long as `context`. One that is not an EglContext, such
// as a window's, gives empty handles.
EglHandles GetEglHandles(const Context& context)
{
    if (auto* egl = dynamic_cast<const EglContext*>(&context))
        return {egl->m_Display, egl->m_Config, egl->m_Context};
    return {};
}

#if defined(VESK_HAVE_SDL2)
namespace
{
// Owns the OpenGL context but only borrows the window, which has to outlive it.
class SdlContext final : public Context
{
public:
    SdlContext(SDL_Window* window, SDL_GLContext context) : m_Window(window), m_Context(context) {}
    ~SdlContext() override { SDL_GL_DeleteContext(m_Context); }
    bool MakeCurrent() override { return SDL_GL_MakeCurrent(m_Window, m_Context) == 0; }
    void ReleaseCurrent() override { SDL_GL_MakeCurrent(m_Window, nullptr); }
    bool IsCurrent() const override { return SDL_GL_GetCurrentContext() == m_Context; }
    bool InWindow() const override { return true; }
    void DrawableSize(int* width, int* height) const override { SDL_GL_GetDrawableSize(m_Window, width, height); }
    // The interval is set only when it changes: calls with 1, 1, 0 set it twice.
    void SwapBuffers(int interval) override
    {
        if (interval != m_Interval)
        {
            // Stored before the driver answers, so a refused interval is tried and logged once
            // instead of at every frame.
            m_Interval = interval;
            // A driver that cannot wait for the refresh shows every frame at once.
            const bool set = SDL_GL_SetSwapInterval(interval) == 0;
            LogLine("Device: the OpenGL device draws in the window, vsync %s%s", interval ? "on" : "off",
                    set ? "" : (std::string(" asked for, which the driver refuses (") + SDL_GetError() + ")").c_str());
        }
        SDL_GL_SwapWindow(m_Window);
    }
    void Read(const std::string& resetsRefused)
    {
        m_ResetsRefused = resetsRefused;
        ReadDriver();
    }

private:
    SDL_Window* m_Window;
    SDL_GLContext m_Context;
    int m_Interval = -1; // the swap interval last set; none yet
};
} // namespace

// Like the headless creator, leaves the new context current on success. The window must already
// carry the OpenGL flag, which is checked before any attribute is touched.
std::unique_ptr<Context> CreateWindowContext(void* sdlWindow, std::string* error)
{
    auto* window = static_cast<SDL_Window*>(sdlWindow);
    if (!window)
        return Fail(error, "no window for the OpenGL context");
    if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL))
        return Fail(error, "the window was not made for OpenGL");
    // Robust and lost on a reset where the driver makes such a context (SDL asks for the loss
    // only where the driver lists robustness, and the driver refuses the robust flag where it has
    // none); the test hook spoils the request with a version no driver has.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, g_SpoilResetRequests ? 99 : 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_ROBUST_ACCESS_FLAG);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_RESET_NOTIFICATION, SDL_GL_CONTEXT_RESET_LOSE_CONTEXT);
    SDL_GLContext context = SDL_GL_CreateContext(window);
    std::string refused;
    if (!context)
    {
        // The message is copied at once, because later SDL calls can replace it.
        refused = std::string("the driver refuses a robust context: ") + SDL_GetError();
        // Takes back the hook's 99 as well as the robust request; minor version and core profile
        // stay as set, so the second try asks for plain 3.3 core.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_RESET_NOTIFICATION, SDL_GL_CONTEXT_RESET_NO_NOTIFICATION);
        context = SDL_GL_CreateContext(window);
    }
    // The attributes are SDL's for every context it makes from here on: back to its defaults.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_RESET_NOTIFICATION, SDL_GL_CONTEXT_RESET_NO_NOTIFICATION);
    if (!context)
        return Fail(error, std::string("SDL makes no OpenGL 3.3 core context: ") + SDL_GetError());
    auto made = std::make_unique<SdlContext>(window, context);
    // The message is built before `made` goes out of scope and deletes the context, so it still
    // tells of the failed call.
    if (!made->MakeCurrent())
        return Fail(error,
                    std::string("the window's OpenGL context cannot be made current: ") + SDL_GetError());
    made->Read(refused);
    return made;
}
#else
// Keeps the same contract as the SDL version, so the maker in GlChoice.cpp goes on to a headless
// context on the null it gets.
std::unique_ptr<Context> CreateWindowContext(void*, std::string* error)
{
    return Fail(error, "this build has no SDL2 for windowed OpenGL");
}
#endif

} // namespace Vesk::Gpu::Gl
