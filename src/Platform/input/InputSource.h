// Where the input devices' events come from. The SDL2 back-end: the window layer's event pump hands
// every SDL event to HandleSdlEvent, which turns keys, mouse motion, wheel and buttons into device
// events, focus changes into the foreground state, and game-controller events into pad states.
// Headless: the scripted source below, which tests and the game's headless run fill; it can also
// fail an acquire, lose a device, fail a read, the key-name call or a vibration on request, and
// it records the vibration sent to each pad.
#pragma once

#include "Platform/input/DirectInput.h"
#include "Platform/input/XInput.h"

#include <cstdint>

union SDL_Event;

namespace Vesk::input
{

// Events for every acquired device of the kind (what the back-ends call).
void PostKey(uint8_t scanCode, bool down);
void PostMouseMotion(int32_t dx, int32_t dy);
void PostMouseWheel(int32_t delta);
void PostMouseButton(uint32_t button, bool down);
// The application's window gained (true) or lost the foreground: losing it unacquires every
// foreground device; while in the background they cannot be acquired. In the foreground at start.
void SetForeground(bool foreground);
bool IsForeground();

// A pad at a user index: plugged in (with a zero state) or pulled out, and its new state (the
// packet number advances when it changes).
void SetPadConnected(uint32_t userIndex, bool connected);
void SetPadState(uint32_t userIndex, const XINPUT_GAMEPAD& state);

// The SDL2 back-end's part of the window layer's pump (does nothing without SDL2).
void HandleSdlEvent(const SDL_Event& event);

enum class DeviceKind
{
    Keyboard,
    Mouse,
};

// The scripted source.
namespace script
{

void PressKey(uint8_t scanCode);
void ReleaseKey(uint8_t scanCode);
// A character message to the active window (what typing gives besides the key events).
void TypeChar(uint32_t character);
// Relative mouse motion; the system cursor moves by the same amount.
void MoveMouse(int32_t dx, int32_t dy);
void TurnWheel(int32_t delta);
void PressButton(uint32_t button);
void ReleaseButton(uint32_t button);

void PlugPad(uint32_t userIndex);
void UnplugPad(uint32_t userIndex);
void MovePad(uint32_t userIndex, const XINPUT_GAMEPAD& state);

// The next count calls of Acquire on devices of the kind fail with DIERR_OTHERAPPHASPRIO.
void FailAcquire(DeviceKind kind, uint32_t count);
// Every acquired device of the kind is lost: unacquired, and its next read says DIERR_INPUTLOST.
void LoseDevice(DeviceKind kind);
// The next read of a device of the kind fails with the result.
void FailNextRead(DeviceKind kind, HRESULT result);
// The next count calls of GetKeyNameTextA fail with the error.
void FailKeyNameText(uint32_t count, uint32_t error);
// The next count calls of XInputSetState on the index fail with ERROR_GEN_FAILURE.
void FailVibration(uint32_t userIndex, uint32_t count);

// The last vibration set on the index and the number of successful calls.
XINPUT_VIBRATION LastVibration(uint32_t userIndex);
uint32_t VibrationCount(uint32_t userIndex);

// Back to the start: no pads, no pending failures, in the foreground, the records cleared.
// Devices that exist keep their state.
void Reset();

} // namespace script

} // namespace Vesk::input
