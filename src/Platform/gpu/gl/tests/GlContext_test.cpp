// The OpenGL contexts: which renderers count as a GPU, and a headless core context on this
// machine (skipped where EGL has none).
#include "Platform/gpu/gl/GlContext.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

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

TEST(GlContext, WindowContextWithoutAWindowIsAReasonNotACrash)
{
    std::string error;
    EXPECT_EQ(Vesk::Gpu::Gl::CreateWindowContext(nullptr, &error), nullptr);
    EXPECT_FALSE(error.empty());
}

} // namespace
