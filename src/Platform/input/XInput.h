// Game pads in the shape the engine reads them: four user indices, each empty or holding one pad
// whose state (buttons, two triggers 0..255, two sticks with y pointing up) is read with
// XInputGetState and whose two motors are set with XInputSetState.
//
// Pads come from SDL2 game controllers (a new controller takes the first free index; the window
// layer's event pump hands their events to the state) or from the scripted source of
// InputSource.h. The button bits, ERROR_DEVICE_NOT_CONNECTED (1167) and the ranges are the values
// the engine code was written against; the other error codes are this layer's own.
#pragma once

#include <cstdint>

namespace Vesk::input
{

inline constexpr uint32_t XUSER_MAX_COUNT = 4;

inline constexpr uint32_t ERROR_SUCCESS = 0;
inline constexpr uint32_t ERROR_GEN_FAILURE = 31;
inline constexpr uint32_t ERROR_BAD_ARGUMENTS = 160;
inline constexpr uint32_t ERROR_DEVICE_NOT_CONNECTED = 1167;

inline constexpr uint16_t XINPUT_GAMEPAD_DPAD_UP = 0x0001;
inline constexpr uint16_t XINPUT_GAMEPAD_DPAD_DOWN = 0x0002;
inline constexpr uint16_t XINPUT_GAMEPAD_DPAD_LEFT = 0x0004;
inline constexpr uint16_t XINPUT_GAMEPAD_DPAD_RIGHT = 0x0008;
inline constexpr uint16_t XINPUT_GAMEPAD_START = 0x0010;
inline constexpr uint16_t XINPUT_GAMEPAD_BACK = 0x0020;
inline constexpr uint16_t XINPUT_GAMEPAD_LEFT_THUMB = 0x0040;
inline constexpr uint16_t XINPUT_GAMEPAD_RIGHT_THUMB = 0x0080;
inline constexpr uint16_t XINPUT_GAMEPAD_LEFT_SHOULDER = 0x0100;
inline constexpr uint16_t XINPUT_GAMEPAD_RIGHT_SHOULDER = 0x0200;
inline constexpr uint16_t XINPUT_GAMEPAD_A = 0x1000;
inline constexpr uint16_t XINPUT_GAMEPAD_B = 0x2000;
inline constexpr uint16_t XINPUT_GAMEPAD_X = 0x4000;
inline constexpr uint16_t XINPUT_GAMEPAD_Y = 0x8000;

struct XINPUT_GAMEPAD
{
    uint16_t wButtons;
    uint8_t bLeftTrigger;
    uint8_t bRightTrigger;
    int16_t sThumbLX;
    int16_t sThumbLY;
    int16_t sThumbRX;
    int16_t sThumbRY;
};

struct XINPUT_STATE
{
    uint32_t dwPacketNumber; // changes whenever the pad's state changes
    XINPUT_GAMEPAD Gamepad;
};

struct XINPUT_VIBRATION
{
    uint16_t wLeftMotorSpeed; // the low-frequency motor
    uint16_t wRightMotorSpeed;
};

// ERROR_SUCCESS with the state; ERROR_DEVICE_NOT_CONNECTED for an empty index (the state is left
// alone); ERROR_BAD_ARGUMENTS for an index of 4 or more or a null state.
uint32_t XInputGetState(uint32_t userIndex, XINPUT_STATE* state);
// The motors run at the speeds until the next call; the same errors as XInputGetState.
uint32_t XInputSetState(uint32_t userIndex, XINPUT_VIBRATION* vibration);

} // namespace Vesk::input
