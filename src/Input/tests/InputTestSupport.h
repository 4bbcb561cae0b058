// The input tests' fixture: a headless window and an input server initialised for it (keyboard
// non-exclusive, mouse exclusive, as the game asks), fed by the platform's scripted source, with
// the message boxes recorded.
#pragma once

#include "Input/InputServer.h"
#include "Platform/input/InputSource.h"
#include "Platform/os/Os.h"
#include "Platform/window/Window.h"

#include "support/LogLines.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Vesk::test
{

struct MessageBoxRecord
{
    std::string text, caption;
    uint32_t style;
};

class InputTest : public ::testing::Test
{
protected:
    static constexpr int32_t kWindowX = 100, kWindowY = 50;

    void SetUp() override
    {
        input::script::Reset();
        s_Boxes.clear();
        s_Answer = os::IDYES;
        m_PreviousHook = os::SetMessageBoxHook(&RecordBox);
        window::SetHeadlessScreenSize(1280, 720);
        window::RegisterClassEx("VeskInputServerTest", &Proc);
        m_Window = window::CreateWindow("VeskInputServerTest", "input", 0, kWindowX, kWindowY, 640, 480);
        ASSERT_NE(m_Window, nullptr);
        m_Server = std::make_unique<InputServer>();
        ASSERT_TRUE(m_Server->Initialize(nullptr, m_Window, false, true));
    }
    void TearDown() override
    {
        m_Server.reset();
        window::DestroyWindow(m_Window);
        window::UnregisterClass("VeskInputServerTest");
        os::SetMessageBoxHook(m_PreviousHook);
        input::script::Reset();
    }

    // One frame as the application runs it, without the end of the frame.
    void Frame() { m_Server->Update(0.016f); }
    uint8_t Status(uint32_t code) const { return m_Server->m_arStatusBuffer[code]; }
    void Tap(uint8_t code)
    {
        input::script::PressKey(code);
        input::script::ReleaseKey(code);
    }

    static window::LRESULT Proc(window::HWND, uint32_t, window::WPARAM, window::LPARAM) { return 0; }
    static int RecordBox(const char* text, const char* caption, uint32_t style)
    {
        s_Boxes.push_back({text, caption, style});
        return (style & os::MB_YESNO) ? s_Answer : os::IDOK;
    }

    static inline std::vector<MessageBoxRecord> s_Boxes;
    static inline int s_Answer = os::IDYES;
    os::MessageBoxHook m_PreviousHook = nullptr;
    window::HWND m_Window = nullptr;
    std::unique_ptr<InputServer> m_Server;
};

} // namespace Vesk::test
