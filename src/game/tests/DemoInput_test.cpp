// The game's input: start-up, the "default" control, the first pad, the frame's reading, the
// window messages, and the console's bind commands.
#include "game/tests/showcase/DemoInput.h"

#include "Platform/input/InputSource.h"
#include "UI/ConCommand.h"
#include "UI/ConVar.h"
#include "UI/ParseArgs.h"

#include "support/LogLines.h"

#include <gtest/gtest.h>

using namespace Vesk;
using namespace Vesk::kavrel;
namespace script = Vesk::input::script;

namespace
{

// Drives the input layer from a scripted source: a test presses keys, moves the mouse or plugs in
// pads through `script`, has BeginFrame read them, and checks the server, the yaw and pitch, or a
// console variable. Window messages and console lines skip that path and act as soon as they are
// sent. The script's state and the console's parse arguments outlive a single test, so SetUp
// installs fresh ones and TearDown puts them back. A DemoInput is local to its test body and so is
// destroyed before the window it was given.
class DemoInputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        script::Reset();
        window::RegisterClassEx("DemoInputTest", window::DefWindowProc);
        m_Window = window::CreateWindow("DemoInputTest", "input", window::WS_CAPTION, 0, 0, 320, 240);
        ASSERT_NE(m_Window, nullptr);
        // The earlier arguments are kept for TearDown: m_Args dies with the fixture, and the
        // console must not be left pointing at it.
        m_PreviousArgs = ConCommand::SetParseArgs(&m_Args);
    }
    void TearDown() override
    {
        ConCommand::SetParseArgs(m_PreviousArgs);
        window::MSG m;
        // Takes out messages of any kind that a test left waiting, while the window still exists.
        // The class is unregistered last, since Win32 refuses that while a window of the class is
        // open.
        while (window::PeekMessageA(&m, m_Window, 0, 0, window::PM_REMOVE))
        {
        }
        window::DestroyWindow(m_Window);
        window::UnregisterClass("DemoInputTest");
        script::Reset();
    }
    // Whether a close message waits for the window (and takes it).
    bool CloseWaiting()
    {
        window::MSG m;
        // Both ends of the filter are WM_CLOSE, so other messages stay queued. Removing the
        // message lets a second call tell a new close from the one already seen.
        return window::PeekMessageA(&m, m_Window, window::WM_CLOSE, window::WM_CLOSE, window::PM_REMOVE);
    }

    window::HWND m_Window = nullptr;
    ParseArgs m_Args{ConCommand::kMaxArgs, ConCommand::kLineBufferSize};
    ParseArgs* m_PreviousArgs = nullptr;
};

} // namespace

TEST_F(DemoInputTest, StartUpAndTheDefaultControl)
{
    {
        test::LogLines log;
        DemoInput failed(nullptr, false);
        EXPECT_FALSE(failed.Ready());
        EXPECT_TRUE(log.Contains("WARNING: Can't initialize input devices"));
        failed.BeginFrame(0.1f); // nothing to read
        failed.EndFrame();
    }
    DemoInput in(m_Window, false);
    ASSERT_TRUE(in.Ready());
    EXPECT_EQ(g_sgInputServer, &in.Server());
    EXPECT_FLOAT_EQ(in.Server().m_MouseSensitivity, 2.5f);
    EXPECT_EQ(in.Pad(), nullptr); // no pad plugged in
    InputControl* control = in.Server().FindCtrl("default");
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->m_Group, 0xFFFFFFFFu);
    EXPECT_EQ(window::ShowCursor(true), 0); // hidden: the count was -1
    // Undoes the probe above: ShowCursor returns the count after changing it, so reading it raised
    // it from -1 to 0.
    window::ShowCursor(false);

    // Escape closes the window on its press only; the console's pattern keeps the control.
    in.Server().PushCtrlState();
    in.Server().SetCtrlState(0, 1, false);
    script::PressKey(uint8_t(DIK_ESCAPE));
    in.BeginFrame(0.016f);
    in.EndFrame();
    EXPECT_TRUE(CloseWaiting());
    script::ReleaseKey(uint8_t(DIK_ESCAPE));
    in.BeginFrame(0.016f);
    EXPECT_FALSE(CloseWaiting());
    in.Server().PopCtrlState();
}

TEST_F(DemoInputTest, TheFirstPadFoundIsOpened)
{
    // Plugged in as 3, then 2, yet 2 is opened: the search goes by index, not by order of
    // plugging.
    script::PlugPad(3);
    script::PlugPad(2);
    {
        DemoInput in(m_Window, false);
        ASSERT_NE(in.Pad(), nullptr);
        EXPECT_EQ(in.Pad()->m_UserIndex, 2);
    }
    script::Reset();
    // Nothing in this test plugs pad 0, so finding it shows that the constructor's second argument
    // did.
    DemoInput scripted(m_Window, true); // the headless run plugs one in first
    ASSERT_NE(scripted.Pad(), nullptr);
    EXPECT_EQ(scripted.Pad()->m_UserIndex, 0);
}

TEST_F(DemoInputTest, KeysMouseAndPadTurnTheCube)
{
    script::PlugPad(0);
    DemoInput in(m_Window, false);
    ASSERT_NE(in.Pad(), nullptr);
    script::PressKey(uint8_t(DIK_LEFT));
    in.BeginFrame(0.1f);
    in.EndFrame();
    EXPECT_FLOAT_EQ(in.Yaw(), 0.2f);
    EXPECT_FLOAT_EQ(in.Pitch(), 0.0f);
    in.BeginFrame(1.0f); // the step is held at 0.4 s
    in.EndFrame();
    // The key turns by 2 a second: 0.2 from the first frame plus 0.4 * 2 makes 1.0. The full
    // second would have given 2.2.
    EXPECT_FLOAT_EQ(in.Yaw(), 1.0f);
    // Released before the mouse frame, or the held key would add another 0.2 to the yaw expected
    // to stay at 1.0.
    script::ReleaseKey(uint8_t(DIK_LEFT));
    script::MoveMouse(0, 100); // 250 counts with the sensitivity
    in.BeginFrame(0.1f);
    in.EndFrame();
    EXPECT_FLOAT_EQ(in.Yaw(), 1.0f);
    EXPECT_FLOAT_EQ(in.Pitch(), -1.0f);

    input::XINPUT_GAMEPAD g = {};
    g.sThumbLY = 32767;
    g.wButtons = InputXPad::BUTTON_A;
    script::MovePad(0, g);
    in.BeginFrame(0.1f);
    in.EndFrame();
    // Full stick matches the key's rate: -1.0 + 0.1 * 2 = -0.8. The mouse's 250 counts were used
    // up in their own frame and don't count again.
    EXPECT_FLOAT_EQ(in.Pitch(), -0.8f);
    EXPECT_EQ(script::VibrationCount(0), 0u);
    g.wButtons = 0;
    script::MovePad(0, g);
    in.BeginFrame(0.1f); // A released: the pad vibrates
    EXPECT_EQ(script::LastVibration(0).wLeftMotorSpeed, 65535);
    EXPECT_EQ(script::LastVibration(0).wRightMotorSpeed, 32767);
    // The released bit is already 0 when BeginFrame returns, in the very frame that saw the
    // release, so later code can't learn of it here.
    EXPECT_EQ(in.Pad()->m_Released & InputXPad::BUTTON_A, 0);

    script::UnplugPad(0);
    in.BeginFrame(0.1f);
    EXPECT_EQ(in.Pad(), nullptr); // a pad that is gone is given up
}

TEST_F(DemoInputTest, CharactersAndActivationFromTheWindow)
{
    DemoInput in(m_Window, false);
    OnInputMessage(window::WM_CHAR, 'x');
    EXPECT_EQ(in.Server().m_nNumChars, 1);
    EXPECT_EQ(in.Server().m_CharQueue[0], 'x');
    script::PressKey(uint8_t(DIK_W));
    in.BeginFrame(0.016f);
    EXPECT_EQ(in.Server().m_arStatusBuffer[DIK_W], 1);
    OnInputMessage(window::WM_ACTIVATEAPP, 0);
    EXPECT_EQ(in.Server().m_arStatusBuffer[DIK_W], 1);
    OnInputMessage(window::WM_ACTIVATEAPP, 1); // active again: nothing held
    // The script still holds W and no frame has run since, so the 0 comes from the activation
    // message itself.
    EXPECT_EQ(in.Server().m_arStatusBuffer[DIK_W], 0);
}

TEST_F(DemoInputTest, BindAndUnbind)
{
    DemoInput in(m_Window, false);
    // Bind finds its variable by name, so these exist before the lines run; the number serves as
    // the one of the wrong type.
    ConVar flag("demo_input_test_switch", false);
    ConVar number("demo_input_test_number", int32_t(3));
    test::LogLines out;
    struct Case
    {
        const char* line;
        const char* said;
    };
    const Case errors[] = {
        {"bind F5 command", "Bind: Invalid Parameters"},
        {"bind F99 command x", "Bind: Unknown key <F99>"},
        {"bind mouse:F99 command x", "Bind: Unknown key <F99>"},
        {"bind F5 toggle x", "Bind: Unknown bind type <toggle>"},
        {"bind F5 switch no_such_variable", "Bind: Switch variable <no_such_variable> not found"},
        {"bind F5 switch demo_input_test_number", "Bind: Switch variable can be only of type bool"},
        {"bind F5 command \"unclosed", "Bind: Invalid Parameters"},
        {"unbind", "Unbind: Invalid Parameters"},
        {"unbind keyboard:Nothing", "Unbind: Unknown key <Nothing>"},
    };
    for (const Case& c : errors)
    {
        out.Clear();
        ConCommand::Execute(c.line, &out);
        ASSERT_EQ(out.lines.size(), 1u) << c.line;
        EXPECT_EQ(out.lines[0], c.said) << c.line;
    }
    // Failed binds leave no control behind; it first appears with a bind that succeeds.
    EXPECT_EQ(in.Server().FindCtrl("bind_control"), nullptr);
    ConCommand::Execute("unbind F5", &out); // no bind control yet: nothing happens

    // F5 is bound twice: a switch and a command that unbinds F6; both act on one press.
    out.Clear();
    ConCommand::Execute("bind keyboard:F5 switch demo_input_test_switch", &out);
    ConCommand::Execute("bind F5 command \"unbind F6\"", &out);
    ConCommand::Execute("bind F6 switch demo_input_test_switch", &out);
    EXPECT_TRUE(out.lines.empty());
    InputControl* control = in.Server().FindCtrl("bind_control");
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->m_Group, 0u);
    ASSERT_EQ(control->m_Controls.Size(), 3);
    EXPECT_EQ(control->m_Controls[0].k1, DIK_F5);
    EXPECT_EQ(control->m_Controls[0].flags, INPUTCONTROL_NOTIFY);

    script::PressKey(uint8_t(DIK_F5));
    in.BeginFrame(0.016f);
    EXPECT_TRUE(flag.GetBool());
    // F5's command runs inside BeginFrame and shrinks the list from 3 to 2, so the code acting on
    // a press must cope with entries vanishing meanwhile.
    ASSERT_EQ(control->m_Controls.Size(), 2); // F6 is gone
    script::ReleaseKey(uint8_t(DIK_F5));
    script::PressKey(uint8_t(DIK_F6));
    in.BeginFrame(0.016f);
    EXPECT_TRUE(flag.GetBool()); // the release does nothing, and F6 is no longer bound

    ConCommand::Execute("unbind F5", &out);
    // One unbind removes both of F5's entries, and the emptied control stays.
    EXPECT_EQ(control->m_Controls.Size(), 0);
    script::PressKey(uint8_t(DIK_F5));
    in.BeginFrame(0.016f);
    EXPECT_TRUE(flag.GetBool());
}
