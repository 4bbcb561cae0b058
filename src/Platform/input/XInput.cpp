/*
 * Keeps one locked table of pads and answers the engine's state reads and motor commands from it.
 * The SDL2 back-end and the script functions both write connection and state through
 * SetPadConnected and SetPadState, so a reader cannot tell the two sources apart. A pad has to be
 * connected before its state or a motor command is accepted. The mutex is not recursive, and calls
 * into the SDL2 back-end are made without holding it, since that side takes its own lock first and
 * this one second.
 */
#include "Platform/input/XInput.h"

#include "Platform/input/InputSource.h"
#include "Platform/input/PadBackEnd.h"

#include <cstring>
#include <mutex>

namespace Vesk::input
{

namespace
{

struct Pad
{
    bool connected = false;
    XINPUT_STATE state = {};
    XINPUT_VIBRATION vibration = {};
    // Counts accepted commands only; a scripted failure leaves it and the last vibration alone.
    uint32_t vibrationCount = 0;
    uint32_t vibrationFailures = 0;
};

struct Pads
{
    std::mutex mutex;
    Pad pad[XUSER_MAX_COUNT];
};

Pads& P()
{
    static Pads pads;
    return pads;
}

} // namespace

uint32_t XInputGetState(uint32_t userIndex, XINPUT_STATE* state)
{
    // Must come before the lock: it may plug in controllers through SetPadConnected, which takes
    // the same mutex.
    StartSdlControllers();
    if (userIndex >= XUSER_MAX_COUNT || !state)
        return ERROR_BAD_ARGUMENTS;
    Pads& p = P();
    std::lock_guard<std::mutex> lock(p.mutex);
    const Pad& pad = p.pad[userIndex];
    if (!pad.connected)
        return ERROR_DEVICE_NOT_CONNECTED;
    *state = pad.state;
    return ERROR_SUCCESS;
}

uint32_t XInputSetState(uint32_t userIndex, XINPUT_VIBRATION* vibration)
{
    StartSdlControllers();
    if (userIndex >= XUSER_MAX_COUNT || !vibration)
        return ERROR_BAD_ARGUMENTS;
    {
        // The block ends the lock before SdlRumble takes the controllers' mutex; holding both in
        // this order could deadlock with Open.
        Pads& p = P();
        std::lock_guard<std::mutex> lock(p.mutex);
        Pad& pad = p.pad[userIndex];
        if (!pad.connected)
            return ERROR_DEVICE_NOT_CONNECTED;
        if (pad.vibrationFailures > 0)
        {
            --pad.vibrationFailures;
            return ERROR_GEN_FAILURE;
        }
        pad.vibration = *vibration;
        ++pad.vibrationCount;
    }
    SdlRumble(userIndex, vibration->wLeftMotorSpeed, vibration->wRightMotorSpeed);
    return ERROR_SUCCESS;
}

void SetPadConnected(uint32_t userIndex, bool connected)
{
    if (userIndex >= XUSER_MAX_COUNT)
        return;
    Pads& p = P();
    std::lock_guard<std::mutex> lock(p.mutex);
    Pad& pad = p.pad[userIndex];
    // Connecting a connected pad again keeps its state and packet number.
    if (pad.connected == connected)
        return;
    pad.connected = connected;
    pad.state = {};
}

void SetPadState(uint32_t userIndex, const XINPUT_GAMEPAD& state)
{
    if (userIndex >= XUSER_MAX_COUNT)
        return;
    Pads& p = P();
    std::lock_guard<std::mutex> lock(p.mutex);
    Pad& pad = p.pad[userIndex];
    // A byte comparison is enough because XINPUT_GAMEPAD is 12 bytes without padding (2 + 1 + 1 +
    // 4 * 2).
    if (!pad.connected || std::memcmp(&pad.state.Gamepad, &state, sizeof(state)) == 0)
        return;
    pad.state.Gamepad = state;
    ++pad.state.dwPacketNumber;
}

bool IsPadConnected(uint32_t userIndex)
{
    if (userIndex >= XUSER_MAX_COUNT)
        return false;
    Pads& p = P();
    std::lock_guard<std::mutex> lock(p.mutex);
    return p.pad[userIndex].connected;
}

void ResetPads()
{
    Pads& p = P();
    std::lock_guard<std::mutex> lock(p.mutex);
    for (Pad& pad : p.pad)
        pad = Pad();
}

namespace script
{

void PlugPad(uint32_t userIndex)
{
    SetPadConnected(userIndex, true);
}

void UnplugPad(uint32_t userIndex)
{
    SetPadConnected(userIndex, false);
}

void MovePad(uint32_t userIndex, const XINPUT_GAMEPAD& state)
{
    SetPadState(userIndex, state);
}

void FailVibration(uint32_t userIndex, uint32_t count)
{
    if (userIndex >= XUSER_MAX_COUNT)
        return;
    Pads& p = P();
    std::lock_guard<std::mutex> lock(p.mutex);
    // Replaces the remaining count rather than adding to it, and works before the pad is plugged
    // in.
    p.pad[userIndex].vibrationFailures = count;
}

XINPUT_VIBRATION LastVibration(uint32_t userIndex)
{
    if (userIndex >= XUSER_MAX_COUNT)
        return {};
    Pads& p = P();
    std::lock_guard<std::mutex> lock(p.mutex);
    return p.pad[userIndex].vibration;
}

uint32_t VibrationCount(uint32_t userIndex)
{
    if (userIndex >= XUSER_MAX_COUNT)
        return 0;
    Pads& p = P();
    std::lock_guard<std::mutex> lock(p.mutex);
    return p.pad[userIndex].vibrationCount;
}

} // namespace script

} // namespace Vesk::input
