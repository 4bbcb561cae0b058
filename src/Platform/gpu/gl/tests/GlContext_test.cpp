// The OpenGL contexts: which renderers count as a GPU, and a headless core context on this
// machine (skipped where EGL has none).
#include "Platform/gpu/gl/GlContext.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#if defined(VESK_HAVE_SDL2)
#include <SDL.h>
#endif

#include <cstdlib>

// The OpenGL driver keeps allocations of its compiled code until the process ends; leak checks
// are for the project's own code, which the other test programs cover. (For the whole test
// program: the other files of it do not say it again.)
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}

namespace
{
using Vesk::Gpu::Gl::DescribeRenderer;

TEST(GlRenderer, SoftwareRenderersAreNoHardware)
{
    struct Case
    {
        const char* renderer;
        bool hardware;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", false},
        {"softpipe", false},
        {"Mesa X11 swrast", false},
        {"Generic Software Rasterizer", false},
        {"LLVMPIPE", false},
        {"", false},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49)", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", true},
    };
    for (const Case& c : cases)
    {
        auto info = DescribeRenderer("Mesa", c.renderer, "4.5 (Core Profile) Mesa 22.3.6");
        EXPECT_EQ(info.hardware, c.hardware) << c.renderer;
        EXPECT_FALSE(info.reason.empty()) << c.renderer;
    }
    EXPECT_NE(DescribeRenderer("Mesa", "llvmpipe (LLVM 15)", "4.5").reason.find("llvmpipe"),
              std::string::npos);
}

TEST(GlContext, HeadlessCoreContextReportsItsRenderer)
{
    std::string error;
    auto context = Vesk::Gpu::Gl::CreateHeadlessContext(Vesk::Gpu::Gl::Profile::Core33, &error);
    if (!context)
        GTEST_SKIP() << "no headless OpenGL 3.3 context here: " << error;
    EXPECT_TRUE(error.empty());
    EXPECT_FALSE(context->Renderer().renderer.empty());
    EXPECT_FALSE(context->Renderer().reason.empty());
    EXPECT_TRUE(context->HasExtension("GL_ARB_framebuffer_object") || context->Renderer().version >= "3");
    EXPECT_FALSE(context->HasExtension("GL_NO_SUCH_EXTENSION"));
    EXPECT_FALSE(context->HasExtension(""));
    EXPECT_TRUE(context->MakeCurrent());
}

// Contexts share EGL's display: one going away leaves the others working, and each knows whether
// it is the current one.
TEST(GlContext, ContextsOutliveEachOther)
{
    std::string error;
    auto first = Vesk::Gpu::Gl::CreateHeadlessContext(Vesk::Gpu::Gl::Profile::Core33, &error);
    if (!first)
        GTEST_SKIP() << "no headless OpenGL 3.3 context here: " << error;
    EXPECT_TRUE(first->IsCurrent());
    {
        auto second = Vesk::Gpu::Gl::CreateHeadlessContext(Vesk::Gpu::Gl::Profile::Compatibility, &error);
        ASSERT_NE(second, nullptr) << error;
        EXPECT_TRUE(second->IsCurrent());
        EXPECT_FALSE(first->IsCurrent());
    }
    ASSERT_TRUE(first->MakeCurrent());
    EXPECT_TRUE(first->IsCurrent());
    EXPECT_NE(glGetString(GL_RENDERER), nullptr);
    first->ReleaseCurrent();
    EXPECT_FALSE(first->IsCurrent());
}

// The core context is asked to be lost on a driver reset; where the driver refuses that (the
// hook asks in a way it refuses), a plain context is made all the same, and what the driver
// answers says which, as the log's phrase does.
TEST(GlContext, AContextIsMadeWithOrWithoutResetNotification)
{
    for (const bool refused : {false, true})
    {
        SCOPED_TRACE(refused ? "the request refused" : "as asked");
        Vesk::Gpu::Gl::SpoilResetRequests(refused);
        std::string error;
        auto context = Vesk::Gpu::Gl::CreateHeadlessContext(Vesk::Gpu::Gl::Profile::Core33, &error);
        Vesk::Gpu::Gl::SpoilResetRequests(false);
        if (!context)
            GTEST_SKIP() << "no headless OpenGL 3.3 context here: " << error;
        const Vesk::Gpu::Gl::RendererInfo& info = context->Renderer();
        ASSERT_TRUE(context->MakeCurrent());
        GLint strategy = 0;
        glGetIntegerv(GL_RESET_NOTIFICATION_STRATEGY, &strategy);
        while (glGetError() != GL_NO_ERROR)
        {
        }
        EXPECT_EQ(info.reportsResets, strategy == GL_LOSE_CONTEXT_ON_RESET) << info.resets;
        if (refused)
        {
            EXPECT_FALSE(info.reportsResets);
            EXPECT_EQ(info.resets.rfind("its context cannot report driver resets (", 0), 0u) << info.resets;
            EXPECT_TRUE(info.resets.find("refuses a robust context") != std::string::npos ||
                        info.resets.find("EGL has no EGL_EXT_create_context_robustness") != std::string::npos)
                << info.resets;
        }
        EXPECT_FALSE(info.resets.empty());
        EXPECT_NE(glGetString(GL_RENDERER), nullptr);
    }
}

#if defined(VESK_HAVE_SDL2)
// The same for a window's context (where there is a display to make a window on).
TEST(GlContext, AWindowContextIsMadeWithOrWithoutResetNotification)
{
    if (!std::getenv("DISPLAY") || SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        GTEST_SKIP() << "no display for a window here";
    SDL_Window* window = SDL_CreateWindow("", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    for (const bool refused : {false, true})
    {
        SCOPED_TRACE(refused ? "the request refused" : "as asked");
        Vesk::Gpu::Gl::SpoilResetRequests(refused);
        std::string error;
        auto context = Vesk::Gpu::Gl::CreateWindowContext(window, &error);
        Vesk::Gpu::Gl::SpoilResetRequests(false);
        ASSERT_NE(context, nullptr) << error;
        const Vesk::Gpu::Gl::RendererInfo& info = context->Renderer();
        if (refused)
        {
            EXPECT_FALSE(info.reportsResets);
            EXPECT_NE(info.resets.find("(the driver refuses a robust context: "), std::string::npos) << info.resets;
        }
        EXPECT_FALSE(info.resets.empty());
        EXPECT_NE(glGetString(GL_RENDERER), nullptr);
        // SDL's attributes are back to its defaults for the contexts made after.
        int flags = -1;
        SDL_GL_GetAttribute(SDL_GL_CONTEXT_FLAGS, &flags);
        EXPECT_EQ(flags, 0);
    }
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
#endif

TEST(GlContext, WindowContextWithoutAWindowIsAReasonNotACrash)
{
    std::string error;
    EXPECT_EQ(Vesk::Gpu::Gl::CreateWindowContext(nullptr, &error), nullptr);
    EXPECT_FALSE(error.empty());
}

} // namespace
