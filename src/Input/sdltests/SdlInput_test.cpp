// The SDL2 back-end end to end, under SDL's dummy video driver: events pushed into SDL's queue go
// through the window layer's pump to the input devices and pads, and the input server reads them
// as key codes, mouse motion, wheel steps, buttons and pad states. A program of its own, because
// the window layer picks its back-end once per process.
#include "Input/InputServer.h"
#include "Input/InputXPad.h"
#include "Platform/input/InputSource.h"
#include "Platform/input/XInput.h"
#include "Platform/os/Os.h"
#include "Platform/window/Window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

using namespace Vesk;

namespace
{

// The server of the running test, for Proc, which is a plain function and has no access to the
// fixture. It is null between tests, so characters that arrive then are dropped.
InputServer* g_Server = nullptr;

// Feeds WM_CHAR into the server's character queue, as an application's window procedure would.
// WM_CLOSE is answered here because the standard default answer is to destroy the window, which
// all tests of the suite share.
window::LRESULT Proc(window::HWND hwnd, uint32_t message, window::WPARAM wParam, window::LPARAM lParam)
{
    if (message == window::WM_CHAR && g_Server)
        g_Server->PushChar(uint16_t(wParam));
    return message == window::WM_CLOSE ? 0 : window::DefWindowProc(hwnd, message, wParam, lParam);
}

// One window serves the whole suite, while each test gets a fresh server, so held keys, queues and
// bindings do not carry over. A test pushes SDL events and then calls Frame, which carries them
// through the pump and the devices into the server's public state.
class SdlInputTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Stops the suite early if the environment set in main did not lead to a back-end with
        // real windows; without one the pushed events would have no way to the devices.
        ASSERT_TRUE(window::HasRealWindows()) << SDL_GetError();
        window::RegisterClassEx("VeskSdlInput", &Proc);
        s_Window = window::CreateWindow("VeskSdlInput", "input", window::WS_VISIBLE, 0, 0, 320, 240);
        ASSERT_NE(s_Window, nullptr);
    }
    static void TearDownTestSuite()
    {
        window::DestroyWindow(s_Window);
        window::UnregisterClass("VeskSdlInput");
    }
    void SetUp() override
    {
        // Drains what an earlier test left in the queue before the new server exists, so that it
        // cannot show up in this test's first frame.
        Pump();
        // TextAndFocus takes the focus away and may stop before giving it back; the devices have
        // to be in the foreground for Initialize to acquire them.
        input::SetForeground(true);
        m_Server = std::make_unique<InputServer>();
        g_Server = m_Server.get();
        ASSERT_TRUE(m_Server->Initialize(nullptr, s_Window, false, true));
    }
    void TearDown() override
    {
        // Cleared before the server is destroyed, so Proc cannot reach a dead object.
        g_Server = nullptr;
        m_Server.reset();
    }

    static void Pump()
    {
        window::MSG m;
        // The null window takes messages for any window of the thread, and the loop ends once the
        // queue is empty.
        while (window::PeekMessageA(&m, nullptr, 0, 0, window::PM_REMOVE))
        {
            window::TranslateMessage(&m);
            // Dispatching is what brings WM_CHAR to Proc and so to the server's character queue.
            window::DispatchMessageA(&m);
        }
    }
    // SDL_PushEvent copies the event and returns 1 when it was queued, 0 when a filter dropped it
    // and a negative value on error. A failed assertion leaves just this helper, so the calling
    // test still runs on.
    static void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
    // Fills in the scancode and leaves the virtual key code at 0, so the mapping under test has to
    // work from the physical key.
    static void Key(SDL_Scancode code, bool down, bool repeat = false)
    {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat ? 1 : 0;
        e.key.keysym.scancode = code;
        Push(e);
    }
    void Frame()
    {
        // The pump goes first because it moves SDL's events to the devices that Update then reads.
        // In the other order, each event would reach the server one frame late.
        Pump();
        m_Server->Update(0.016f);
    }

    static inline window::HWND s_Window = nullptr;
    std::unique_ptr<InputServer> m_Server;
};

} // namespace

TEST_F(SdlInputTest, EveryNamedKeyArrivesAsItsCode)
{
    // One key: its name in the key-name table, the SDL scancode to push and the key code expected
    // in the server.
    struct Row
    {
        const char* name;
        SDL_Scancode sdl;
        uint16_t code;
        bool foundByName; // false for the names an earlier entry shadows
    };
    const Row rows[] = {
        {"Esc", SDL_SCANCODE_ESCAPE, 1, true}, {"1", SDL_SCANCODE_1, 2, true}, {"2", SDL_SCANCODE_2, 3, true},
        {"3", SDL_SCANCODE_3, 4, true}, {"4", SDL_SCANCODE_4, 5, true}, {"5", SDL_SCANCODE_5, 6, true},
        {"6", SDL_SCANCODE_6, 7, true}, {"7", SDL_SCANCODE_7, 8, true}, {"8", SDL_SCANCODE_8, 9, true},
        {"9", SDL_SCANCODE_9, 10, true}, {"0", SDL_SCANCODE_0, 11, true}, {"-", SDL_SCANCODE_MINUS, 12, true},
        {"=", SDL_SCANCODE_EQUALS, 13, true}, {"Backspace", SDL_SCANCODE_BACKSPACE, 14, true},
        {"Tab", SDL_SCANCODE_TAB, 15, true}, {"Q", SDL_SCANCODE_Q, 16, true}, {"W", SDL_SCANCODE_W, 17, true},
        {"E", SDL_SCANCODE_E, 18, true}, {"R", SDL_SCANCODE_R, 19, true}, {"T", SDL_SCANCODE_T, 20, true},
        {"Y", SDL_SCANCODE_Y, 21, true}, {"U", SDL_SCANCODE_U, 22, true}, {"I", SDL_SCANCODE_I, 23, true},
        {"O", SDL_SCANCODE_O, 24, true}, {"P", SDL_SCANCODE_P, 25, true}, {"[", SDL_SCANCODE_LEFTBRACKET, 26, true},
        {"]", SDL_SCANCODE_RIGHTBRACKET, 27, true}, {"Enter", SDL_SCANCODE_RETURN, 28, true},
        {"Ctrl", SDL_SCANCODE_LCTRL, 29, true}, {"A", SDL_SCANCODE_A, 30, true}, {"S", SDL_SCANCODE_S, 31, true},
        {"D", SDL_SCANCODE_D, 32, true}, {"F", SDL_SCANCODE_F, 33, true}, {"G", SDL_SCANCODE_G, 34, true},
        {"H", SDL_SCANCODE_H, 35, true}, {"J", SDL_SCANCODE_J, 36, true}, {"K", SDL_SCANCODE_K, 37, true},
        {"L", SDL_SCANCODE_L, 38, true}, {";", SDL_SCANCODE_SEMICOLON, 39, true},
        {"'", SDL_SCANCODE_APOSTROPHE, 40, true}, {"`", SDL_SCANCODE_GRAVE, 41, true},
        {"Shift", SDL_SCANCODE_LSHIFT, 42, true}, {"\\", SDL_SCANCODE_BACKSLASH, 43, true},
        {"Z", SDL_SCANCODE_Z, 44, true}, {"X", SDL_SCANCODE_X, 45, true}, {"C", SDL_SCANCODE_C, 46, true},
        {"V", SDL_SCANCODE_V, 47, true}, {"B", SDL_SCANCODE_B, 48, true}, {"N", SDL_SCANCODE_N, 49, true},
        {"M", SDL_SCANCODE_M, 50, true}, {",", SDL_SCANCODE_COMMA, 51, true}, {".", SDL_SCANCODE_PERIOD, 52, true},
        {"/", SDL_SCANCODE_SLASH, 53, true}, {"Right Shift", SDL_SCANCODE_RSHIFT, 54, true},
        {"*", SDL_SCANCODE_KP_MULTIPLY, 55, true}, {"Alt", SDL_SCANCODE_LALT, 56, true},
        {"Caps Lock", SDL_SCANCODE_CAPSLOCK, 58, true}, {"Space", SDL_SCANCODE_SPACE, 57, true},
        {"F1", SDL_SCANCODE_F1, 59, true}, {"F2", SDL_SCANCODE_F2, 60, true}, {"F3", SDL_SCANCODE_F3, 61, true},
        {"F4", SDL_SCANCODE_F4, 62, true}, {"F5", SDL_SCANCODE_F5, 63, true}, {"F6", SDL_SCANCODE_F6, 64, true},
        {"F7", SDL_SCANCODE_F7, 65, true}, {"F8", SDL_SCANCODE_F8, 66, true}, {"F9", SDL_SCANCODE_F9, 67, true},
        {"F10", SDL_SCANCODE_F10, 68, true}, {"Num Lock", SDL_SCANCODE_NUMLOCKCLEAR, 69, true},
        {"Scroll Lock", SDL_SCANCODE_SCROLLLOCK, 70, true}, {"Num 1", SDL_SCANCODE_KP_1, 79, true},
        {"Num 2", SDL_SCANCODE_KP_2, 80, true}, {"Num 3", SDL_SCANCODE_KP_3, 81, true},
        {"Num 4", SDL_SCANCODE_KP_4, 75, true}, {"Num 5", SDL_SCANCODE_KP_5, 76, true},
        {"Num 6", SDL_SCANCODE_KP_6, 77, true}, {"Num 7", SDL_SCANCODE_KP_7, 71, true},
        {"Num 8", SDL_SCANCODE_KP_8, 72, true}, {"Num 9", SDL_SCANCODE_KP_9, 73, true},
        {"Num 0", SDL_SCANCODE_KP_0, 82, true}, {"-", SDL_SCANCODE_KP_MINUS, 74, false},
        {"+", SDL_SCANCODE_KP_PLUS, 78, true}, {"Num Del", SDL_SCANCODE_KP_PERIOD, 83, true},
        {"\\", SDL_SCANCODE_NONUSBACKSLASH, 86, false}, {"Delete", SDL_SCANCODE_DELETE, 211, true},
        {"F11", SDL_SCANCODE_F11, 87, true}, {"F12", SDL_SCANCODE_F12, 88, true},
        {"F13", SDL_SCANCODE_F13, 100, true}, {"F14", SDL_SCANCODE_F14, 101, true},
        {"F15", SDL_SCANCODE_F15, 102, true}, {"Prnt Scrn", SDL_SCANCODE_PRINTSCREEN, 183, true},
        {"Num Enter", SDL_SCANCODE_KP_ENTER, 156, true}, {"Right Ctrl", SDL_SCANCODE_RCTRL, 157, true},
        {"Num /", SDL_SCANCODE_KP_DIVIDE, 181, true}, {"Pause", SDL_SCANCODE_PAUSE, 197, true},
        {"Home", SDL_SCANCODE_HOME, 199, true}, {"End", SDL_SCANCODE_END, 207, true},
        {"Insert", SDL_SCANCODE_INSERT, 210, true}, {"Left Windows", SDL_SCANCODE_LGUI, 219, true},
        {"Right Windows", SDL_SCANCODE_RGUI, 220, true}, {"Application", SDL_SCANCODE_APPLICATION, 221, true},
        {"Power", SDL_SCANCODE_POWER, 222, true}, {"Sleep", SDL_SCANCODE_SLEEP, 223, true},
        {"Right Alt", SDL_SCANCODE_RALT, 184, true}, {"Up", SDL_SCANCODE_UP, 200, true},
        {"Page Up", SDL_SCANCODE_PAGEUP, 201, true}, {"Left", SDL_SCANCODE_LEFT, 203, true},
        {"Right", SDL_SCANCODE_RIGHT, 205, true}, {"Down", SDL_SCANCODE_DOWN, 208, true},
        {"Page Down", SDL_SCANCODE_PAGEDOWN, 209, true},
    };
    // Catches a row lost or added by mistake, which the loop itself would not notice.
    ASSERT_EQ(std::size(rows), 110u);
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.name);
        // A shadowed name finds the earlier key: "-" gives 12, so the keypad row with code 74
        // would fail this lookup. Such rows are still pressed and released below.
        if (r.foundByName)
        {
            EXPECT_EQ(m_Server->GetKeyCode(r.name), r.code);
        }
        Key(r.sdl, true);
        Frame();
        // One press makes one queue entry. This is an assertion that stops the test, since
        // GetKey(0) needs an entry to read.
        ASSERT_EQ(m_Server->m_nNumKeys, 1);
        EXPECT_EQ(m_Server->GetKey(0), r.code);
        EXPECT_EQ(m_Server->m_arStatusBuffer[r.code], 1);
        char name[64];
        // The display name may differ from the row's name, so the lookup below checks the round
        // trip on the name actually returned.
        EXPECT_TRUE(m_Server->GetKeyName(r.code, name, sizeof(name)));
        if (r.foundByName)
        {
            EXPECT_EQ(m_Server->GetKeyCode(name), r.code) << name; // the shown name finds the key again
        }
        Key(r.sdl, false);
        Frame();
        EXPECT_EQ(m_Server->m_arStatusBuffer[r.code], 0);
        // Takes this row's press off the queue, so the next row counts from 0 again. The release
        // must not have queued an entry of its own, or the next count would be 2.
        m_Server->EndFrame();
    }

    // The system's repeats are no events; keys SDL has but the table lacks are dropped.
    Key(SDL_SCANCODE_A, true);
    Key(SDL_SCANCODE_A, true, true);
    Key(SDL_SCANCODE_VOLUMEUP, true);
    Frame();
    // Three events were pushed and one entry remains, the first press of A.
    EXPECT_EQ(m_Server->m_nNumKeys, 1);
}

TEST_F(SdlInputTest, MouseMotionWheelAndButtons)
{
    // A factor other than 1 tells scaled motion from the unscaled cursor: the relative 3 and -4
    // become 6 and -8, while the cursor goes to 30, 40.
    m_Server->m_MouseSensitivity = 2.0f;
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = 30;
    e.motion.y = 40;
    e.motion.xrel = 3;
    e.motion.yrel = -4;
    Push(e);
    Frame();
    EXPECT_FLOAT_EQ(m_Server->m_MouseX, 6.0f);
    EXPECT_FLOAT_EQ(m_Server->m_MouseY, -8.0f);
    // The position comes from the event's absolute coordinates, which lie inside the 320 by 240
    // window and so are not clamped.
    EXPECT_EQ(m_Server->m_CursorX, 30);
    EXPECT_EQ(m_Server->m_CursorY, 40);

    struct Wheel
    {
        int32_t y;
        bool flipped;
        int32_t steps;
    };
    // A flipped wheel reports the opposite sign, so 3 has to arrive as -3. The steps belong to one
    // frame and do not add up: after -2, the next frame reads 1 and not -1.
    for (const Wheel w : {Wheel{-2, false, -2}, Wheel{1, false, 1}, Wheel{3, true, -3}})
    {
        SDL_Event wheel{};
        wheel.type = SDL_MOUSEWHEEL;
        wheel.wheel.y = w.y;
        wheel.wheel.direction = w.flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
        Push(wheel);
        Frame();
        EXPECT_EQ(m_Server->m_MouseWheel, w.steps) << w.y;
    }

    // SDL numbers the middle button 2 and the right one 3, but the key codes put right (258)
    // before middle (259). Adding a fixed offset to SDL's number would swap the two.
    const struct
    {
        uint8_t sdl;
        uint16_t code;
    } buttons[] = {{SDL_BUTTON_LEFT, 257}, {SDL_BUTTON_RIGHT, 258}, {SDL_BUTTON_MIDDLE, 259}, {SDL_BUTTON_X1, 260}};
    for (const auto& b : buttons)
    {
        SDL_Event down{};
        down.type = SDL_MOUSEBUTTONDOWN;
        down.button.button = b.sdl;
        down.button.state = SDL_PRESSED;
        Push(down);
        Frame();
        EXPECT_EQ(m_Server->m_arStatusBuffer[b.code], 1) << b.code;
        // The copy keeps the button number, so the release matches the press.
        SDL_Event up = down;
        up.type = SDL_MOUSEBUTTONUP;
        up.button.state = SDL_RELEASED;
        Push(up);
        Frame();
        EXPECT_EQ(m_Server->m_arStatusBuffer[b.code], 0) << b.code;
    }
}

// A key and a mouse button tapped between two frames (down and up in SDL's queue before one
// pump): their bindings are pressed on that frame and released on the next, once each.
TEST_F(SdlInputTest, ATapBetweenTwoFramesReachesTheBindings)
{
    InputControl* c = m_Server->NewCtrl("game", 0);
    int notified = 0;
    // The counter travels through the callback's user pointer because a lambda with captures could
    // not become a plain function pointer. Both bindings share it, so it counts their
    // notifications together.
    c->SetCallback([](InputControl*, _INPUTCONTROL*, void* n) { ++*static_cast<int*>(n); }, &notified);
    c->AddBinding(1, DIK_C, 0, INPUTCONTROL_NOTIFY, nullptr);
    c->AddBinding(2, DIK_MOUSEBUTT0, 0, INPUTCONTROL_NOTIFY, nullptr);
    // No frame runs between these pushes, so a single pump delivers both presses and both
    // releases.
    Key(SDL_SCANCODE_C, true);
    Key(SDL_SCANCODE_C, false);
    SDL_Event button{};
    button.type = SDL_MOUSEBUTTONDOWN;
    button.button.button = SDL_BUTTON_LEFT;
    button.button.state = SDL_PRESSED;
    Push(button);
    button.type = SDL_MOUSEBUTTONUP;
    button.button.state = SDL_RELEASED;
    Push(button);

    // Frame 0 finds down and up together and keeps both inputs held: two press notifications.
    // Frame 1 lets them go, two more, which makes 4. Frame 2 has nothing left to do, so the total
    // stays at 4 and no release is reported twice.
    const uint8_t states[] = {1, 0, 0};
    const int notifications[] = {2, 4, 4};
    for (int frame = 0; frame < 3; ++frame)
    {
        Frame();
        SCOPED_TRACE(frame);
        for (const _INPUTCONTROL& b : c->m_Controls)
        {
            EXPECT_EQ(b.state, states[frame]) << b.command;
            // The raw table and the binding must agree in each frame, because bindings are
            // evaluated from that table.
            EXPECT_EQ(m_Server->m_arStatusBuffer[b.k1], states[frame]) << b.command;
        }
        EXPECT_EQ(m_Server->m_bMouseButton0, states[frame]);
        EXPECT_EQ(notified, notifications[frame]);
    }
    // The loop does not call EndFrame, so the entry from frame 0 is still there. It is the key's
    // alone: the mouse button adds nothing to the key queue.
    EXPECT_EQ(m_Server->m_nNumKeys, 1);
    EXPECT_EQ(m_Server->GetKey(0), DIK_C);
}

TEST_F(SdlInputTest, TextAndFocus)
{
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    // Three bytes of UTF-8 for two characters: 0x68 is "h", and the pair C3 A9 gives 3 * 64 + 41 =
    // 233, which is 0xE9. Passing the bytes on one by one would queue three entries.
    std::strcpy(text.text.text, "h\xC3\xA9");
    Push(text);
    Frame();
    // The text reaches the queue through WM_CHAR and Proc during the pump, not through Update.
    ASSERT_EQ(m_Server->m_nNumChars, 2);
    EXPECT_EQ(m_Server->m_CharQueue[0], 'h');
    EXPECT_EQ(m_Server->m_CharQueue[1], 0xE9);

    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    Push(focus);
    Frame();
    EXPECT_EQ(m_Server->m_bKeyboardAcquired, 0); // in the background: one attempt, and the frame goes on
    EXPECT_EQ(m_Server->m_bMouseAcquired, 0);
    // The key is pushed ahead of the focus event, so the pump handles it while the window is still
    // in the background. Swapping the two would make it an ordinary press.
    Key(SDL_SCANCODE_B, true);
    focus.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    Push(focus);
    Frame();
    EXPECT_EQ(m_Server->m_bKeyboardAcquired, 1);
    EXPECT_EQ(m_Server->m_arStatusBuffer[DIK_B], 0); // pressed while in the background
    // Shows that input flows again after the devices were acquired anew, so the missing B was
    // dropped for its timing and not because the keyboard had stopped working.
    Key(SDL_SCANCODE_N, true);
    Frame();
    EXPECT_EQ(m_Server->m_arStatusBuffer[DIK_N], 1);
}

TEST_F(SdlInputTest, AGameControllerIsAPad)
{
    input::XINPUT_STATE state;
    EXPECT_EQ(input::XInputGetState(0, &state), input::ERROR_DEVICE_NOT_CONNECTED); // starts the controllers
    SDL_VirtualJoystickDesc desc;
    // Clears the optional fields, such as the callbacks, that this test leaves unused.
    SDL_zero(desc);
    // SDL refuses a description whose version it does not know.
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    const int device = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(device, 0) << SDL_GetError();
    // Lets the back-end see the new controller before its state is asked for.
    Pump();
    ASSERT_EQ(input::XInputGetState(0, &state), input::ERROR_SUCCESS);
    // One controller fills one user index; the second must still read as not connected.
    EXPECT_EQ(input::XInputGetState(1, &state), input::ERROR_DEVICE_NOT_CONNECTED);
    // Controller events carry the instance id, whereas attaching and detaching use the device
    // index. The two are separate numberings, so both values are kept.
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device);

    // Pairs each SDL button with its bit in the pad state. The guide button has 0 because pressing
    // it must leave the button mask empty.
    const struct
    {
        uint8_t button;
        uint16_t bit;
    } buttons[] = {
        {SDL_CONTROLLER_BUTTON_A, 0x1000},         {SDL_CONTROLLER_BUTTON_B, 0x2000},
        {SDL_CONTROLLER_BUTTON_X, 0x4000},         {SDL_CONTROLLER_BUTTON_Y, 0x8000},
        {SDL_CONTROLLER_BUTTON_BACK, 0x20},        {SDL_CONTROLLER_BUTTON_START, 0x10},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, 0x40},   {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 0x80},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0x100}, {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0x200},
        {SDL_CONTROLLER_BUTTON_DPAD_UP, 0x1},      {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0x2},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0x4},    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0x8},
        {SDL_CONTROLLER_BUTTON_GUIDE, 0},
    };
    for (const auto& b : buttons)
    {
        SDL_Event e{};
        e.type = SDL_CONTROLLERBUTTONDOWN;
        e.cbutton.which = id;
        e.cbutton.button = b.button;
        e.cbutton.state = SDL_PRESSED;
        Push(e);
        Pump();
        input::XInputGetState(0, &state);
        // Comparing the whole mask, not one bit, also proves that the previous button was released
        // and that no other bit came along.
        EXPECT_EQ(state.Gamepad.wButtons, b.bit) << int(b.button);
        e.type = SDL_CONTROLLERBUTTONUP;
        e.cbutton.state = SDL_RELEASED;
        Push(e);
        Pump();
    }

    // Sticks point up, triggers run to 255.
    const struct
    {
        uint8_t axis;
        int16_t value;
    } axes[] = {
        {SDL_CONTROLLER_AXIS_LEFTX, 1234},          {SDL_CONTROLLER_AXIS_LEFTY, -32768},
        {SDL_CONTROLLER_AXIS_RIGHTX, -9000},        {SDL_CONTROLLER_AXIS_RIGHTY, 8000},
        {SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767},   {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 16384},
    };
    // All axes are queued before one pump, so a single read of the state has to show them side by
    // side, each in its own field.
    for (const auto& a : axes)
    {
        SDL_Event e{};
        e.type = SDL_CONTROLLERAXISMOTION;
        e.caxis.which = id;
        e.caxis.axis = a.axis;
        e.caxis.value = a.value;
        Push(e);
    }
    Pump();
    ASSERT_EQ(input::XInputGetState(0, &state), input::ERROR_SUCCESS);
    EXPECT_EQ(state.Gamepad.sThumbLX, 1234);
    // SDL's y axis grows downwards, so the sign is turned round. Negating -32768 would give 32768,
    // which does not fit 16 bits, so the result is held at 32767; the right stick's 8000 simply
    // becomes -8000.
    EXPECT_EQ(state.Gamepad.sThumbLY, 32767);
    EXPECT_EQ(state.Gamepad.sThumbRX, -9000);
    EXPECT_EQ(state.Gamepad.sThumbRY, -8000);
    EXPECT_EQ(state.Gamepad.bLeftTrigger, 255);
    // The middle of the trigger's range reads 128; cutting off 16384 * 255 / 32767 = 127.5 would
    // give 127.
    EXPECT_EQ(state.Gamepad.bRightTrigger, 128);

    // Through the game pad: the dead zone takes the right stick's y; vibration goes to the pad.
    {
        // Registers itself for slot 0 and leaves the table at the end of this block, before the
        // controller is detached.
        InputXPad pad(0);
        // No other pad is registered here, so 0 means that slot 0 was read. The zero time step is
        // harmless as no vibration is running yet.
        EXPECT_EQ(InputXPad::PollPads(0.0f), 0u);
        // -9000 lies outside the dead zone of 8689 and passes unchanged, while -8000 lies inside
        // and reads 0.
        EXPECT_EQ(pad.m_State.Gamepad.sThumbRX, -9000);
        EXPECT_EQ(pad.m_State.Gamepad.sThumbRY, 0);
        EXPECT_TRUE(pad.Vibrate(1.0f, 0.5f, 0.1f));
        // 0.5 * 65535 = 32767.5 is truncated. No poll follows, so the timer does not run out and
        // the last command seen is the shake, not the stop.
        EXPECT_EQ(input::script::LastVibration(0).wRightMotorSpeed, 32767);
    }

    // Takes the device index from the attach, not the instance id.
    ASSERT_EQ(SDL_JoystickDetachVirtual(device), 0);
    Pump();
    EXPECT_EQ(input::XInputGetState(0, &state), input::ERROR_DEVICE_NOT_CONNECTED);
}

// The system's D-Bus library keeps a block for the process's lifetime once SDL's input-method
// support has talked to it; the leak checker of the sanitizer build is told so.
extern "C" const char* __lsan_default_suppressions()
{
    // The sanitizer's runtime looks this function up by name, hence the C linkage. The entry hides
    // leaks whose stack passes through that library, and leaks elsewhere are still reported.
    return "leak:libdbus-1.so\n";
}

int main(int argc, char** argv)
{
    // A real SDL2 window on SDL's dummy driver, whatever the environment says.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    // The last argument replaces a value already set. These variables have to be in place before
    // the tests first touch the window layer, because its back-end is chosen once.
    setenv("VESK_HEADLESS", "0", 1);
    const char* display = std::getenv("DISPLAY");
    // An empty DISPLAY counts as unset, while a real one is left alone.
    if (!display || !*display)
        setenv("DISPLAY", ":vesk-dummy", 1); // names a display so that the layer does not go headless
    // Answers message boxes at once, so a failure that asks a question cannot leave the run
    // waiting for a user: yes to yes/no boxes, OK to others.
    os::SetMessageBoxHook([](const char*, const char*, uint32_t style) {
        return (style & os::MB_YESNO) ? os::IDYES : os::IDOK;
    });
    ::testing::InitGoogleTest(&argc, argv);
    // The result becomes the exit code, nonzero when a test failed.
    return RUN_ALL_TESTS();
}
