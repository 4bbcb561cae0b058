// The pads with the scripted source: connection, state and packet numbers, vibration.
#include "Platform/input/InputSource.h"
#include "Platform/input/XInput.h"

#include <gtest/gtest.h>

using namespace Vesk::input;

namespace
{

// Resets before and after each test, as the pad table is shared by the whole process.
class XInputTest : public ::testing::Test
{
protected:
    void SetUp() override { script::Reset(); }
    void TearDown() override { script::Reset(); }
};

} // namespace

TEST_F(XInputTest, StateOfPluggedAndEmptyIndices)
{
    XINPUT_STATE s = {};
    // An arbitrary mark: if it survives, the failed call did not write to the state.
    s.dwPacketNumber = 77;
    EXPECT_EQ(XInputGetState(0, &s), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(s.dwPacketNumber, 77u); // left alone
    EXPECT_EQ(XInputGetState(4, &s), ERROR_BAD_ARGUMENTS);
    EXPECT_EQ(XInputGetState(0, nullptr), ERROR_BAD_ARGUMENTS);

    script::PlugPad(2);
    ASSERT_EQ(XInputGetState(2, &s), ERROR_SUCCESS);
    // Later checks count from this number, so the test does not depend on where a new pad starts.
    const uint32_t first = s.dwPacketNumber;
    EXPECT_EQ(s.Gamepad.wButtons, 0);

    XINPUT_GAMEPAD g = {};
    g.wButtons = XINPUT_GAMEPAD_A | XINPUT_GAMEPAD_DPAD_LEFT;
    // The trigger and stick values are the ends of their ranges, so a clipped or narrowed value
    // would show.
    g.bLeftTrigger = 255;
    g.sThumbLY = 32767;
    g.sThumbRX = -32768;
    script::MovePad(2, g);
    ASSERT_EQ(XInputGetState(2, &s), ERROR_SUCCESS);
    EXPECT_EQ(s.Gamepad.wButtons, XINPUT_GAMEPAD_A | XINPUT_GAMEPAD_DPAD_LEFT);
    EXPECT_EQ(s.Gamepad.bLeftTrigger, 255);
    EXPECT_EQ(s.Gamepad.sThumbLY, 32767);
    EXPECT_EQ(s.Gamepad.sThumbRX, -32768);
    EXPECT_EQ(s.dwPacketNumber, first + 1);
    script::MovePad(2, g); // the same state is no new packet
    XInputGetState(2, &s);
    EXPECT_EQ(s.dwPacketNumber, first + 1);

    script::UnplugPad(2);
    EXPECT_EQ(XInputGetState(2, &s), ERROR_DEVICE_NOT_CONNECTED);
    script::MovePad(2, g); // a pad that is not there does not move
    // Plugging in again starts from an empty state: neither the buttons held before the unplugging
    // nor the move made while unplugged may appear.
    script::PlugPad(2);
    XInputGetState(2, &s);
    EXPECT_EQ(s.Gamepad.wButtons, 0);
}

TEST_F(XInputTest, VibrationIsRecordedAndCanFail)
{
    XINPUT_VIBRATION v = {65535, 32767};
    EXPECT_EQ(XInputSetState(1, &v), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(XInputSetState(9, &v), ERROR_BAD_ARGUMENTS);
    script::PlugPad(1);
    ASSERT_EQ(XInputSetState(1, &v), ERROR_SUCCESS);
    EXPECT_EQ(script::LastVibration(1).wLeftMotorSpeed, 65535);
    EXPECT_EQ(script::LastVibration(1).wRightMotorSpeed, 32767);
    EXPECT_EQ(script::VibrationCount(1), 1u);

    // Exactly one command fails. It changes neither the recorded speeds nor the count, so the
    // count is 2 after three commands to the connected pad.
    script::FailVibration(1, 1);
    XINPUT_VIBRATION stop = {0, 0};
    EXPECT_EQ(XInputSetState(1, &stop), ERROR_GEN_FAILURE);
    EXPECT_EQ(script::LastVibration(1).wLeftMotorSpeed, 65535); // not taken
    EXPECT_EQ(XInputSetState(1, &stop), ERROR_SUCCESS);
    EXPECT_EQ(script::LastVibration(1).wLeftMotorSpeed, 0);
    EXPECT_EQ(script::VibrationCount(1), 2u);

    // The script's calls on an index that cannot be there change nothing.
    script::FailVibration(4, 1);
    script::PlugPad(4);
    EXPECT_EQ(script::VibrationCount(4), 0u);
    // Pad 1 still accepts commands, so the failure scripted for index 4 did not land on it.
    EXPECT_EQ(XInputSetState(1, &stop), ERROR_SUCCESS);
}
