// The SDL2 back-end of the keyboard, the mouse and the game pads: SDL events from the window
// layer's pump become device events, the foreground state and pad states.
#include "Platform/input/InputSource.h"
#include "Platform/input/KeyTable.h"
#include "Platform/input/PadBackEnd.h"

#if VESK_HAVE_SDL2

#include "Platform/window/Window.h"

#include <SDL.h>

#include <mutex>

namespace Vesk::input
{

namespace
{

// An SDL2 game controller standing at a user index.
struct Controller
{
    // Null marks a free slot; SlotOf and Open test this pointer before they trust the id.
    SDL_GameController* controller = nullptr;
    SDL_JoystickID id = -1;
    // Button and axis events bring one change at a time, so the whole pad state is kept here,
    // changed in place and handed to SetPadState.
    XINPUT_GAMEPAD state = {};
};

// StartSdlControllers, ControllerEvent and SdlRumble take the mutex before they touch a slot. Open
// and Close take the pad table's lock in XInput.cpp while it is held, so the order is this mutex
// first; code that holds the pad lock must not call in here.
struct Controllers
{
    std::recursive_mutex mutex;
    bool started = false;
    Controller slot[XUSER_MAX_COUNT];
};

Controllers& C()
{
    static Controllers c;
    return c;
}

// Used twice: ButtonBit looks up the button of one event, and Open walks the rows to poll the
// buttons already held.
const struct
{
    SDL_GameControllerButton button;
    uint16_t bit;
} kButtons[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, XINPUT_GAMEPAD_DPAD_UP},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, XINPUT_GAMEPAD_DPAD_DOWN},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, XINPUT_GAMEPAD_DPAD_LEFT},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, XINPUT_GAMEPAD_DPAD_RIGHT},
    {SDL_CONTROLLER_BUTTON_START, XINPUT_GAMEPAD_START},
    {SDL_CONTROLLER_BUTTON_BACK, XINPUT_GAMEPAD_BACK},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, XINPUT_GAMEPAD_LEFT_THUMB},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, XINPUT_GAMEPAD_RIGHT_THUMB},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, XINPUT_GAMEPAD_LEFT_SHOULDER},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, XINPUT_GAMEPAD_RIGHT_SHOULDER},
    {SDL_CONTROLLER_BUTTON_A, XINPUT_GAMEPAD_A},
    {SDL_CONTROLLER_BUTTON_B, XINPUT_GAMEPAD_B},
    {SDL_CONTROLLER_BUTTON_X, XINPUT_GAMEPAD_X},
    {SDL_CONTROLLER_BUTTON_Y, XINPUT_GAMEPAD_Y},
};

// A button without a row gives 0, which leaves wButtons as it is both when pressed (OR with 0) and
// when released (AND with all ones).
uint16_t ButtonBit(int button)
{
    for (const auto& b : kButtons)
        if (b.button == button)
            return b.bit;
    return 0;
}

// SDL's y axes point down, the pads' up.
int16_t Upwards(int16_t v)
{
    // Negating -32768 gives 32768, one more than int16_t holds, so it is held at 32767; 32767
    // itself becomes -32767.
    return v == -32768 ? int16_t(32767) : int16_t(-v);
}

// SDL's triggers run from 0 to 32767, the pads' from 0 to 255.
uint8_t Trigger(int16_t v)
{
    // Adding 16383, half the divisor, rounds to the nearest step: 32767 gives 255, 16384 gives
    // 128, 65 gives 1 and 64 still gives 0.
    return v <= 0 ? 0 : uint8_t((int32_t(v) * 255 + 16383) / 32767);
}

// Open's polling and the motion events share this, so both convert alike; an axis without a case
// changes nothing.
void SetAxis(XINPUT_GAMEPAD& s, int axis, int16_t v)
{
    switch (axis)
    {
    case SDL_CONTROLLER_AXIS_LEFTX:
        s.sThumbLX = v;
        break;
    case SDL_CONTROLLER_AXIS_LEFTY:
        s.sThumbLY = Upwards(v);
        break;
    case SDL_CONTROLLER_AXIS_RIGHTX:
        s.sThumbRX = v;
        break;
    case SDL_CONTROLLER_AXIS_RIGHTY:
        s.sThumbRY = Upwards(v);
        break;
    case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
        s.bLeftTrigger = Trigger(v);
        break;
    case SDL_CONTROLLER_AXIS_TRIGGERRIGHT:
        s.bRightTrigger = Trigger(v);
        break;
    default:
        break;
    }
}

// Finds a controller by its instance id, which stays the same while it is plugged in, as a device
// index may not; -1 when no slot holds it.
int SlotOf(Controllers& c, SDL_JoystickID id)
{
    for (uint32_t i = 0; i < XUSER_MAX_COUNT; ++i)
        if (c.slot[i].controller && c.slot[i].id == id)
            return int(i);
    return -1;
}

// Opens the controller of a device index at the first free user index, with its present state.
void Open(Controllers& c, int deviceIndex)
{
    if (!SDL_IsGameController(deviceIndex))
        return;
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    // A controller that StartSdlControllers found can also have an added event waiting; without
    // this check it would take a second index.
    if (SlotOf(c, id) >= 0)
        return;
    for (uint32_t i = 0; i < XUSER_MAX_COUNT; ++i)
    {
        Controller& s = c.slot[i];
        // An index can be taken by a scripted pad, which has no controller in the slot, so the pad
        // table is asked too.
        if (s.controller || IsPadConnected(i))
            continue;
        s.controller = SDL_GameControllerOpen(deviceIndex);
        if (!s.controller)
            return;
        s.id = id;
        s.state = {};
        // Events tell of changes only, so what is already held or tilted at this moment has to be
        // polled.
        for (const auto& b : kButtons)
            if (SDL_GameControllerGetButton(s.controller, b.button))
                s.state.wButtons |= b.bit;
        for (int axis = 0; axis < SDL_CONTROLLER_AXIS_MAX; ++axis)
            SetAxis(s.state, axis, SDL_GameControllerGetAxis(s.controller, SDL_GameControllerAxis(axis)));
        // Connect first: SetPadState ignores an index that is not connected, and connecting clears
        // the state.
        SetPadConnected(i, true);
        SetPadState(i, s.state);
        return;
    }
}

void Close(Controllers& c, SDL_JoystickID id)
{
    const int i = SlotOf(c, id);
    if (i < 0)
        return;
    SDL_GameControllerClose(c.slot[i].controller);
    c.slot[i] = Controller();
    SetPadConnected(uint32_t(i), false);
}

void ControllerEvent(const SDL_Event& e)
{
    Controllers& c = C();
    std::lock_guard<std::recursive_mutex> lock(c.mutex);
    // Dropping early events loses no controller, because StartSdlControllers opens those plugged
    // in when it runs.
    if (!c.started)
        return;
    switch (e.type)
    {
    // Here "which" is a device index; in the removed, button and axis events it is the instance
    // id.
    case SDL_CONTROLLERDEVICEADDED:
        Open(c, e.cdevice.which);
        break;
    case SDL_CONTROLLERDEVICEREMOVED:
        Close(c, e.cdevice.which);
        break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        if (const int i = SlotOf(c, e.cbutton.which); i >= 0)
        {
            const uint16_t bit = ButtonBit(e.cbutton.button);
            if (e.type == SDL_CONTROLLERBUTTONDOWN)
                c.slot[i].state.wButtons |= bit;
            else
                c.slot[i].state.wButtons &= uint16_t(~bit);
            SetPadState(uint32_t(i), c.slot[i].state);
        }
        break;
    case SDL_CONTROLLERAXISMOTION:
        if (const int i = SlotOf(c, e.caxis.which); i >= 0)
        {
            SetAxis(c.slot[i].state, e.caxis.axis, e.caxis.value);
            SetPadState(uint32_t(i), c.slot[i].state);
        }
        break;
    default:
        break;
    }
}

} // namespace

void StartSdlControllers()
{
    Controllers& c = C();
    std::lock_guard<std::recursive_mutex> lock(c.mutex);
    if (c.started)
        return;
    // HasRealWindows is asked first, so SDL's controllers are not started without real windows.
    if (!window::HasRealWindows() || SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        return; // tried again on the next call
    c.started = true;
    // SDL_NumJoysticks counts joysticks of all kinds; Open passes over those that are not game
    // controllers.
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        Open(c, i);
}

void SdlRumble(uint32_t userIndex, uint16_t left, uint16_t right)
{
    Controllers& c = C();
    std::lock_guard<std::recursive_mutex> lock(c.mutex);
    // A scripted pad has no controller here, so its vibration is only recorded by XInputSetState.
    if (userIndex < XUSER_MAX_COUNT && c.slot[userIndex].controller)
        SDL_GameControllerRumble(c.slot[userIndex].controller, left, right, 0xFFFFFFFFu);
}

void HandleSdlEvent(const SDL_Event& e)
{
    switch (e.type)
    {
    // A key the table does not know has the code 0 and posts nothing.
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        // The devices report changes only: the system's key repeats are not events.
        if (!e.key.repeat)
            if (const uint8_t code = ScanCodeFromSdl(e.key.keysym.scancode))
                PostKey(code, e.type == SDL_KEYDOWN);
        break;
    case SDL_MOUSEMOTION:
        PostMouseMotion(e.motion.xrel, e.motion.yrel);
        break;
    case SDL_MOUSEWHEEL:
        // One wheel step counts 120, so y = 2 posts 240, or -240 when the system reports the
        // direction as flipped.
        PostMouseWheel((e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y) * 120);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    {
        const int b = e.button.button;
        // SDL numbers the middle button before the right one, while the devices want left 0, right
        // 1, middle 2; a button not named here becomes 4.
        const uint32_t button = b == SDL_BUTTON_LEFT     ? 0
                                : b == SDL_BUTTON_RIGHT  ? 1
                                : b == SDL_BUTTON_MIDDLE ? 2
                                : b == SDL_BUTTON_X1     ? 3
                                                         : 4;
        PostMouseButton(button, e.type == SDL_MOUSEBUTTONDOWN);
        break;
    }
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
            SetForeground(true);
        else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
            SetForeground(false);
        break;
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
    case SDL_CONTROLLERAXISMOTION:
        ControllerEvent(e);
        break;
    default:
        break;
    }
}

} // namespace Vesk::input

#else

namespace Vesk::input
{

// Without SDL2 these do nothing, so XInput.cpp can call them unconditionally.
void StartSdlControllers() {}
void SdlRumble(uint32_t, uint16_t, uint16_t) {}
void HandleSdlEvent(const SDL_Event&) {}

} // namespace Vesk::input

#endif
