/*
 * Feeds, reads and logs the demo's input, and turns it into the yaw and pitch of the cube. It
 * works in one of two modes. With its own input server a frame is BeginFrame and then EndFrame,
 * and window messages arrive through OnInputMessage. On the application's server Feed runs before
 * the application reads the devices and Read runs after it. In both modes the scripted sequence
 * advances by m_Frame, and without a ready server the frame calls do nothing.
 */
#include "game/tests/showcase/DemoInput.h"

#include "Client/app/ConsoleCommands.h"
#include "Client/app/MainPC.h"
#include "Core/Log.h"
#include "Core/OutputDevice.h"
#include "Core/RootServer.h"
#include "Platform/input/InputSource.h"
#include "Platform/input/XInput.h"
#include "UI/ConCommand.h"
#include "UI/ConVar.h"
#include "UI/ParseArgs.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace Vesk::kavrel
{

namespace
{

namespace script = input::script;

// The application's key control and its one action.
constexpr const char* kDefaultControl = "default";
constexpr uint32_t kApplicationGroup = 0xFFFFFFFF;
constexpr int32_t kActionEscape = 1;

// The window handle comes back as userData, as the constructor handed it to SetCallback. The close
// is posted rather than carried out here, so the input update that called this finishes first.
void OnDefaultControl(InputControl*, _INPUTCONTROL* binding, void* userData)
{
    // Only the press acts. Escape closes the window, which ends the game.
    if (binding->state == 1 && binding->command == kActionEscape)
        window::PostMessage(static_cast<window::HWND>(userData), window::WM_CLOSE, 0, 0);
}

// The console's "bind" command keeps its keys in this control.
constexpr const char* kBindControl = "bind_control";

// ---------------------------------------------------------------------------------------------

bool Held(const InputServer& s, uint16_t code)
{
    // Without a status buffer every key counts as up.
    return s.m_arStatusBuffer && s.m_arStatusBuffer[code] == 1;
}

// The control may not exist, for instance before anything was bound; that counts as 0 bindings.
int32_t BindCount(const InputServer& s)
{
    const InputControl* control = s.FindCtrl(kBindControl);
    return control ? control->m_Controls.Size() : 0;
}

DemoInput* s_Current = nullptr;

} // namespace

// Messages are dropped while no DemoInput with its own server exists: the other constructor does
// not set s_Current.
void OnInputMessage(uint32_t message, window::WPARAM wParam)
{
    if (!s_Current)
        return;
    if (message == window::WM_CHAR)
        s_Current->OnChar(uint32_t(wParam));
    else if (message == window::WM_ACTIVATEAPP)
        s_Current->OnActivate(wParam != 0);
}

DemoInput::DemoInput(window::HWND hwnd, bool scripted) : m_Scripted(scripted)
{
    // The console's commands (among them "bind", which the scripted sequence uses).
    UseClientCommands();
    s_Current = this;
    m_OwnServer = std::make_unique<InputServer>();
    m_Server = m_OwnServer.get();
    m_Server->ShowMouseCursor(false);
    // On failure the object stays usable but idle: m_Ready remains false, so the frame calls and
    // the message handlers return at once, and the destructor still shows the cursor again.
    if (!m_Server->Initialize(nullptr, hwnd, false, true))
    {
        LogWarning("WARNING: %s", "Can't initialize input devices");
        return;
    }
    m_Ready = true;
    m_Server->m_MouseSensitivity = kSensitivity;
    InputControl* control = m_Server->NewCtrl(kDefaultControl, kApplicationGroup);
    control->SetCallback(&OnDefaultControl, hwnd);
    control->AddBinding(kActionEscape, DIK_ESCAPE, 0, INPUTCONTROL_NOTIFY, nullptr);

    // This has to come before the search below, or the scripted pad would not be found and the pad
    // steps of the script would have nothing to move.
    if (m_Scripted)
        script::PlugPad(0);
    // The first pad whose state can be read.
    for (uint16_t user = 0; user < input::XUSER_MAX_COUNT; ++user)
    {
        input::XINPUT_STATE state;
        // Any other result takes the pad, and the search ends at the first one, so a second pad is
        // ignored.
        if (input::XInputGetState(user, &state) != input::ERROR_DEVICE_NOT_CONNECTED)
        {
            m_OwnPad = std::make_unique<InputXPad>(user);
            m_Pad = m_OwnPad.get();
            LogPrintf("Input: game pad %u", user);
            break;
        }
    }
}

DemoInput::DemoInput(bool scripted) : m_Scripted(scripted)
{
    m_Server = g_sgInputServer;
    m_Adopted = true;
    m_Ready = m_Server != nullptr && m_Server->m_opDeviceKeyboard != nullptr;
    if (m_Ready && m_Scripted)
    {
        // The pad is plugged in and found again before the frames start.
        script::PlugPad(0);
        EnableXBOXController(true);
    }
    // Taken after EnableXBOXController, so that a pad found by that call is the one used. It
    // belongs to the application and m_OwnPad stays empty.
    m_Pad = g_XPad;
}

// The plain pointers are cleared before the objects they may point to are destroyed. On the
// application's input both owners are empty, so neither its pad nor its server is touched.
DemoInput::~DemoInput()
{
    m_Pad = nullptr;
    m_OwnPad.reset();
    if (m_OwnServer)
        m_OwnServer->ShowMouseCursor(true);
    m_Server = nullptr;
    m_OwnServer.reset(); // with the bind control
    if (s_Current == this)
        s_Current = nullptr;
}

// The queue lengths are noted just before the application reads the devices; Read logs what lies
// beyond them.
void DemoInput::Feed()
{
    if (!m_Ready)
        return;
    ++m_Frame;
    if (m_Scripted)
        RunScript();
    m_KeysBefore = m_Server->m_nNumKeys;
    m_CharsBefore = m_Server->m_nNumChars;
}

void DemoInput::Read(float dt)
{
    if (!m_Ready)
        return;
    m_Pad = g_XPad; // the application deletes an unplugged pad
    // A stalled frame turns the cube by at most 0.4 seconds' worth: a dt of 3 seconds gives 0.8
    // radians for a held key, not 6.
    dt = std::clamp(dt, 0.002f, 0.4f);
    ReadPad(dt);
    Turn(dt);
    if (m_Scripted)
        LogFrame(m_KeysBefore, m_CharsBefore);
}

void DemoInput::BeginFrame(float dt)
{
    if (!m_Ready)
        return;
    ++m_Frame;
    // The script acts before Update, so the devices are read after this frame's scripted input has
    // been put in.
    if (m_Scripted)
        RunScript();
    const int32_t keysBefore = m_Server->m_nNumKeys;
    m_Server->Update(dt);
    dt = std::clamp(dt, 0.002f, 0.4f);
    ReadPad(dt);
    Turn(dt);
    if (m_Scripted)
        LogFrame(keysBefore, m_CharsBefore);
}

// Keys and stick give a speed and are scaled by dt; the mouse gives a distance and is not. With dt
// 0.016 a held key turns 0.032 radians and a stick at 20000 about 0.02, while a mouse movement of
// 30 turns 0.12 whatever the frame time. Opposite keys held together cancel out.
void DemoInput::Turn(float dt)
{
    const InputServer& s = *m_Server;
    const float turn = 2.0f * dt;
    m_Yaw += turn * float(int(Held(s, DIK_LEFT)) - int(Held(s, DIK_RIGHT))) - s.m_MouseX * 0.004f;
    m_Pitch += turn * float(int(Held(s, DIK_UP)) - int(Held(s, DIK_DOWN))) - s.m_MouseY * 0.004f;
    if (m_Pad)
    {
        m_Yaw -= turn * float(m_Pad->m_State.Gamepad.sThumbLX) / 32767.0f;
        m_Pitch += turn * float(m_Pad->m_State.Gamepad.sThumbLY) / 32767.0f;
    }
}

void DemoInput::EndFrame()
{
    if (!m_Ready)
        return;
    m_Server->EndFrame();
    // Noted at the end of the frame and not in BeginFrame, because the window procedure can push
    // characters between two frames; these are then still logged as new.
    m_CharsBefore = m_Server->m_nNumChars;
}

void DemoInput::OnChar(uint32_t character)
{
    if (m_Ready)
        m_Server->PushChar(uint16_t(character));
}

void DemoInput::OnActivate(bool active)
{
    if (m_Ready && active)
        m_Server->ClearStatus();
}

void DemoInput::ReadPad(float dt)
{
    if (!m_Pad)
        return;
    // Remembered before the poll: a changed packet number afterwards shows that the pad's state is
    // new, so an unmoved pad is not logged every frame.
    const uint32_t packet = m_Pad->m_State.dwPacketNumber;
    // The application polls its own pad (and deletes it when it is gone).
    if (!m_Adopted && InputXPad::PollPads(dt) != 0)
    {
        // The poll can fail for a pad that is still connected; that one is kept and tried again
        // next frame. For a lost pad m_Pad is cleared together with its owner, so Turn finds null
        // and not a deleted object.
        if (!m_Pad->IsConnected())
        {
            LogPrintf("Input: the game pad is gone");
            m_Pad = nullptr;
            m_OwnPad.reset();
        }
        return;
    }
    const input::XINPUT_GAMEPAD& g = m_Pad->m_State.Gamepad;
    if (m_Scripted && m_Pad->m_State.dwPacketNumber != packet)
        LogPrintf("Input: pad buttons 0x%04X, left stick (%d, %d)", g.wButtons, g.sThumbLX, g.sThumbLY);
    if (m_Pad->m_Released & InputXPad::BUTTON_A)
    {
        // Cleared once it is handled, so one release gives one vibration.
        m_Pad->ClearReleased(InputXPad::BUTTON_A);
        if (m_Pad->Vibrate(1.0f, 0.5f, 0.2f))
            LogPrintf("Input: the pad vibrates");
    }
    if (!m_Adopted && (m_Pad->m_Released & InputXPad::BUTTON_START))
    {
        m_Pad->ClearReleased(InputXPad::BUTTON_START);
        // On its own input server the demo runs without the application, whose in-game menu
        // answers Start; here it is only logged.
        LogPrintf("Input: Start released (no game menu runs on the demo's own input)");
    }
}

void DemoInput::LogFrame(int32_t keysBefore, int32_t charsBefore)
{
    const InputServer& s = *m_Server;
    // New entries stand at the end of the queues (the oldest may have been dropped).
    for (int32_t k = std::max(std::min(keysBefore, s.m_nNumKeys), 0); k < s.m_nNumKeys; ++k)
    {
        char name[64] = "?";
        s.GetKeyName(s.GetKey(k), name, sizeof(name));
        LogPrintf("Input: key %s (%u)", name, s.GetKey(k));
    }
    for (int32_t c = std::max(std::min(charsBefore, s.m_nNumChars), 0); c < s.m_nNumChars; ++c)
        LogPrintf("Input: character %u", unsigned(s.m_CharQueue[c]));
    if (s.m_MouseX != 0.0f || s.m_MouseY != 0.0f)
        LogPrintf("Input: mouse (%.1f, %.1f), cursor (%d, %d)", s.m_MouseX, s.m_MouseY, s.m_CursorX, s.m_CursorY);
    if (s.m_MouseWheel != 0)
        LogPrintf("Input: wheel %d", s.m_MouseWheel);
}

// The headless sequence, by frame.
void DemoInput::RunScript()
{
    // The pad state starts empty on every call, so a step sends just what it sets. Frame 50
    // presses A and centres the stick of frame 40 in one go, and frames 51 and 61 send an empty
    // state, which releases the buttons.
    input::XINPUT_GAMEPAD pad = {};
    if (m_Adopted)
    {
        // The application's keys: a screenshot, then the statistics (with "-console").
        switch (m_Frame)
        {
        case 90:
            script::PressKey(uint8_t(DIK_F11));
            break;
        case 91:
            script::ReleaseKey(uint8_t(DIK_F11));
            break;
        case 95:
            script::PressKey(uint8_t(DIK_F12));
            break;
        case 96:
            script::ReleaseKey(uint8_t(DIK_F12));
            break;
        default:
            break;
        }
    }
    switch (m_Frame)
    {
    // The key stays down from frame 5 until frame 15, so Turn sees it held for several frames.
    // Frames count from 1, as m_Frame is raised before the script runs.
    case 5:
        script::PressKey(uint8_t(DIK_RIGHT));
        break;
    case 15:
        script::ReleaseKey(uint8_t(DIK_RIGHT));
        break;
    case 20:
        script::TypeChar('o');
        script::TypeChar('k');
        break;
    case 25:
        script::MoveMouse(30, -12);
        script::TurnWheel(-240);
        break;
    case 30:
        // Binds a key whose command removes its own binding: the count logged here and the one
        // logged after the key at frame 33 show whether the command ran.
        ConCommand::Execute("bind keyboard:F5 command \"unbind F5\"", nullptr);
        LogPrintf("Input: F5 bound, %d binding(s)", BindCount(*m_Server));
        break;
    case 32:
        script::PressKey(uint8_t(DIK_F5)); // runs "unbind F5"
        break;
    case 33:
        script::ReleaseKey(uint8_t(DIK_F5));
        LogPrintf("Input: after F5, %d binding(s)", BindCount(*m_Server));
        break;
    case 40:
        pad.sThumbLX = 20000;
        pad.sThumbLY = -8000;
        script::MovePad(0, pad);
        break;
    case 50:
        pad.wButtons = InputXPad::BUTTON_A;
        script::MovePad(0, pad);
        break;
    case 51:
        script::MovePad(0, pad);
        break;
    case 60:
        // The application takes Start as Escape, which ends the game while no level is loaded.
        if (!m_Adopted)
        {
            pad.wButtons = InputXPad::BUTTON_START;
            script::MovePad(0, pad);
        }
        break;
    case 61:
        script::MovePad(0, pad);
        break;
    // The last step tests the loss of a pad in use; no later step moves it.
    case 70:
        script::UnplugPad(0);
        break;
    default:
        break;
    }
}

} // namespace Vesk::kavrel
