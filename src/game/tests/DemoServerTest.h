// What the tests of the demo's drawing share: a root server for the suite, and a render server on
// the headless device in a window of its own.
#pragma once

#include "Core/LoadBuffer.h"
#include "Core/RootServer.h"
#include "game/tests/showcase/RenderDemo.h"

#include <gtest/gtest.h>

#include <string>

namespace Vesk::kavrel
{

class DemoServerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_Root = new RootServer(); }
    static void TearDownTestSuite()
    {
        delete s_Root;
        s_Root = nullptr;
    }
    // A window of the class name and a render server of 160 x 120 in it, and the load buffer the
    // models' pictures are read through, as at start-up (unless the test has one already).
    void StartServer(const char* className)
    {
        m_OwnLoadBuffer = !LoadBuffer::IsInitialized();
        if (m_OwnLoadBuffer)
            LoadBuffer::Initialize(1u << 22);
        m_Class = className;
        window::RegisterClassEx(className, window::DefWindowProc);
        m_Window = window::CreateWindow(className, className, window::WS_CAPTION, window::CW_USEDEFAULT,
                                        window::CW_USEDEFAULT, 160, 120);
        ASSERT_NE(m_Window, nullptr);
        m_Server = StartRenderServer(m_Window, 160, 120, &m_Filter);
        ASSERT_NE(m_Server, nullptr);
    }
    void StopServer()
    {
        StopRenderServer(m_Server);
        m_Server = nullptr;
        window::DestroyWindow(m_Window);
        window::UnregisterClass(m_Class.c_str());
        if (m_OwnLoadBuffer)
            LoadBuffer::Dispose();
        m_OwnLoadBuffer = false;
    }

    static inline RootServer* s_Root = nullptr;
    std::string m_Class;
    window::HWND m_Window = nullptr;
    VideoValidator m_Filter;
    RenderServer* m_Server = nullptr;
    bool m_OwnLoadBuffer = false;
};

} // namespace Vesk::kavrel
