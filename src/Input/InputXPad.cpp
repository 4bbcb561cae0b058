/*
 * Fills a pad's public state from XInput and filters it in place, so readers get thresholded
 * triggers and right stick while the left stick stays raw. The slot table links construction,
 * destruction and PollPads, which reaches pads through it alone. Poll needs the state kept from
 * its previous call, because released bits come from comparing old and new buttons. Vibrate arms a
 * timer that later polls count down, so its timed stop depends on polling going on.
 */
#include "Input/InputXPad.h"

namespace Vesk
{

namespace
{

using namespace input;

InputXPad* g_Pads[InputXPad::kNumSlots] = {};

// The buttons that can enter the released mask.
constexpr uint16_t kReleasable[] = {
    InputXPad::DPAD_UP,           InputXPad::DPAD_DOWN,          InputXPad::DPAD_LEFT,
    InputXPad::DPAD_RIGHT,        InputXPad::BUTTON_START,       InputXPad::BUTTON_BACK,
    InputXPad::BUTTON_A,          InputXPad::BUTTON_B,           InputXPad::BUTTON_X,
    InputXPad::BUTTON_Y,          0x0800,                        InputXPad::BUTTON_LEFT_THUMB,
    InputXPad::BUTTON_RIGHT_THUMB, InputXPad::BUTTON_LEFT_SHOULDER, InputXPad::BUTTON_RIGHT_SHOULDER,
};

// A speed of 0..1 as a motor speed; speeds outside are held at the ends.
uint16_t MotorSpeed(float speed)
{
    // The negated test also turns a NaN into 0 before it can reach the integer cast.
    if (!(speed > 0.0f))
        return 0;
    if (speed >= 1.0f)
        return 65535;
    // Truncates: 0.5 gives 32767.
    return uint16_t(speed * 65535.0f);
}

uint8_t Threshold(uint8_t trigger)
{
    return trigger < InputXPad::kTriggerThreshold ? 0 : trigger;
}

int16_t DeadZone(int16_t v)
{
    // 8688 reads 0, while 8689 and -8689 pass unchanged, without rescaling.
    return v > -InputXPad::kRightStickDeadZone && v < InputXPad::kRightStickDeadZone ? 0 : v;
}

} // namespace

InputXPad::InputXPad(uint16_t userIndex) : m_UserIndex(userIndex)
{
    // A second pad for an occupied slot stays unregistered, so PollPads skips it.
    if (userIndex < kNumSlots && !g_Pads[userIndex])
        g_Pads[userIndex] = this;
}

InputXPad::~InputXPad()
{
    // The comparison keeps an unregistered duplicate from emptying the slot of the pad that holds
    // it.
    if (m_UserIndex < kNumSlots && g_Pads[m_UserIndex] == this)
        g_Pads[m_UserIndex] = nullptr;
}

uint32_t InputXPad::PollPads(float dt)
{
    uint32_t failed = 0;
    for (int32_t i = 0; i < kNumSlots; ++i)
        if (g_Pads[i] && !g_Pads[i]->Poll(dt))
            failed |= 1u << i;
    return failed;
}

bool InputXPad::Poll(float dt)
{
    if (m_bVibrating)
    {
        m_VibrationTime = float(double(m_VibrationTime) - double(dt));
        if (m_VibrationTime < 0.0f)
        {
            XINPUT_VIBRATION stop = {0, 0};
            if (XInputSetState(m_UserIndex, &stop) == ERROR_SUCCESS)
                m_bVibrating = 0; // a failed stop is tried again at the next poll
        }
    }
    // Saved first, since XInputGetState overwrites m_State.
    const uint16_t previous = m_State.Gamepad.wButtons;
    m_Released = 0;
    if (XInputGetState(m_UserIndex, &m_State) != ERROR_SUCCESS)
    {
        // The next good poll then compares against no buttons, so those held at the failure do not
        // count as released.
        m_State = {};
        return false;
    }
    XINPUT_GAMEPAD& pad = m_State.Gamepad;
    if (pad.wButtons != previous)
        for (uint16_t bit : kReleasable)
            if ((previous & bit) && !(pad.wButtons & bit))
                m_Released |= bit;
    pad.bLeftTrigger = Threshold(pad.bLeftTrigger);
    pad.bRightTrigger = Threshold(pad.bRightTrigger);
    pad.sThumbRX = DeadZone(pad.sThumbRX);
    pad.sThumbRY = DeadZone(pad.sThumbRY);
    return true;
}

bool InputXPad::IsConnected() const
{
    XINPUT_STATE scratch;
    return XInputGetState(m_UserIndex, &scratch) != ERROR_DEVICE_NOT_CONNECTED;
}

bool InputXPad::SetVibration(float left, float right)
{
    XINPUT_VIBRATION vibration = {MotorSpeed(left), MotorSpeed(right)};
    return XInputSetState(m_UserIndex, &vibration) == ERROR_SUCCESS;
}

bool InputXPad::Vibrate(float left, float right, float seconds)
{
    if (!SetVibration(left, right))
        return false;
    m_VibrationTime = seconds;
    m_bVibrating = 1;
    return true;
}

} // namespace Vesk
