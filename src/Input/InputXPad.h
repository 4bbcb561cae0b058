// Game pads. A pad made for user index 0 or 1 registers itself in a table of two slots; one static
// poll per frame refreshes every registered pad, works out the buttons released since the
// previous poll, applies the trigger threshold and the right stick's dead zone, and runs each
// pad's vibration timer. The game reads the state directly, takes released buttons away with
// ClearReleased and shakes the pad with Vibrate. Main thread only.
#pragma once

#include "Platform/input/XInput.h"

#include <cstdint>

namespace Vesk
{

class InputXPad
{
public:
    // Button bits of the state's buttons and of the released mask.
    static constexpr uint16_t DPAD_UP = 0x0001;
    static constexpr uint16_t DPAD_DOWN = 0x0002;
    static constexpr uint16_t DPAD_LEFT = 0x0004;
    static constexpr uint16_t DPAD_RIGHT = 0x0008;
    static constexpr uint16_t BUTTON_START = 0x0010;
    static constexpr uint16_t BUTTON_BACK = 0x0020;
    static constexpr uint16_t BUTTON_LEFT_THUMB = 0x0040;
    static constexpr uint16_t BUTTON_RIGHT_THUMB = 0x0080;
    static constexpr uint16_t BUTTON_LEFT_SHOULDER = 0x0100;
    static constexpr uint16_t BUTTON_RIGHT_SHOULDER = 0x0200;
    static constexpr uint16_t BUTTON_A = 0x1000;
    static constexpr uint16_t BUTTON_B = 0x2000;
    static constexpr uint16_t BUTTON_X = 0x4000;
    static constexpr uint16_t BUTTON_Y = 0x8000;

    static constexpr int32_t kNumSlots = 2;
    static constexpr uint8_t kTriggerThreshold = 30;    // a trigger below reads 0
    static constexpr int16_t kRightStickDeadZone = 8689; // a right-stick axis strictly inside reads 0

    explicit InputXPad(uint16_t userIndex);
    ~InputXPad();
    InputXPad(const InputXPad&) = delete;
    InputXPad& operator=(const InputXPad&) = delete;

    // Polls every registered pad; bit i of the result is set when slot i could not be read.
    static uint32_t PollPads(float dt);

    // Whether a pad is plugged in at the index (the pad's own state is not changed).
    bool IsConnected() const;
    // Motor speeds from 0 to 1; true when the pad took them. The vibration timer is not touched.
    bool SetVibration(float left, float right);
    // As SetVibration, and on success the motors stop at the first poll after the seconds.
    bool Vibrate(float left, float right, float seconds);
    void ClearReleased(uint16_t mask) { m_Released &= uint16_t(~mask); }

    uint16_t m_Released = 0; // held at the previous poll and not held now
    uint16_t m_UserIndex;
    input::XINPUT_STATE m_State = {};
    float m_VibrationTime = 0.0f; // seconds left
    int32_t m_bVibrating = 0;

private:
    // One poll of this pad; false when it could not be read.
    bool Poll(float dt);
};

} // namespace Vesk
