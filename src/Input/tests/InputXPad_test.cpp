// Game pads over the scripted pads: the released mask, the trigger threshold, the right stick's
// dead zone, vibration and its timer, the two slots, unplugging.
#include "Input/InputXPad.h"
#include "Platform/input/InputSource.h"

#include <gtest/gtest.h>

using namespace Vesk;
namespace script = Vesk::input::script;
using Vesk::input::XINPUT_GAMEPAD;

namespace
{

// The scripted pads are shared by the whole process, so they are reset on both sides of a test;
// otherwise plugged pads and vibration counts would carry over.
class InputXPadTest : public ::testing::Test
{
protected:
    void SetUp() override { script::Reset(); }
    void TearDown() override { script::Reset(); }

    // Sends a complete pad state in which sticks and triggers are at rest, so each call replaces
    // the buttons held before instead of adding to them.
    static void Buttons(uint32_t user, uint16_t buttons)
    {
        XINPUT_GAMEPAD g = {};
        g.wButtons = buttons;
        script::MovePad(user, g);
    }
};

} // namespace

// The released mask compares one poll with the one before: a listed button held then and up now is
// set, and the next poll drops it again unless ClearReleased took it out earlier.
TEST_F(InputXPadTest, ReleasedButtonsForOnePoll)
{
    script::PlugPad(0);
    InputXPad pad(0);
    Buttons(0, InputXPad::BUTTON_A | InputXPad::BUTTON_START | 0x0400);
    EXPECT_EQ(InputXPad::PollPads(0.016f), 0u);
    EXPECT_EQ(pad.m_Released, 0);
    EXPECT_EQ(pad.m_State.Gamepad.wButtons, InputXPad::BUTTON_A | InputXPad::BUTTON_START | 0x0400);

    Buttons(0, 0);
    InputXPad::PollPads(0.016f);
    EXPECT_EQ(pad.m_Released, InputXPad::BUTTON_A | InputXPad::BUTTON_START); // 0x0400 never enters
    pad.ClearReleased(InputXPad::BUTTON_START);
    EXPECT_EQ(pad.m_Released, InputXPad::BUTTON_A);
    // Nothing changed since the last poll, so the bit of A left in the mask goes without being
    // cleared by hand.
    InputXPad::PollPads(0.016f);
    EXPECT_EQ(pad.m_Released, 0);

    // Pressed and released between two polls: never seen held, never released.
    Buttons(0, InputXPad::BUTTON_A);
    Buttons(0, 0);
    InputXPad::PollPads(0.016f);
    EXPECT_EQ(pad.m_Released, 0);

    // All sixteen bits go down, and the mask afterwards is 0xFFFF without 0x0400, which is 0xFBFF.
    Buttons(0, 0xFFFF);
    InputXPad::PollPads(0.016f);
    Buttons(0, 0);
    InputXPad::PollPads(0.016f);
    EXPECT_EQ(pad.m_Released, 0xFBFF); // every listed button, 0x0800 among them
}

TEST_F(InputXPadTest, TriggerThresholdAndRightStickDeadZone)
{
    script::PlugPad(1);
    InputXPad pad(1);
    struct Case
    {
        uint8_t trigger, triggerRead;
        int16_t stick, stickRead;
    };
    // Both sides of each limit: a trigger of 29 reads 0 and 30 passes, a stick of 8688 reads 0 and
    // 8689 passes. Values that pass are not rescaled. -32768 is included because its magnitude
    // does not fit in an int16_t.
    const Case cases[] = {
        {29, 0, 8688, 0},        {30, 30, 8689, 8689},     {31, 31, -8689, -8689}, {0, 0, -8688, 0},
        {255, 255, 32767, 32767}, {1, 0, -32768, -32768}, {100, 100, 0, 0},
    };
    for (const Case& c : cases)
    {
        XINPUT_GAMEPAD g = {};
        g.bLeftTrigger = g.bRightTrigger = c.trigger;
        g.sThumbRX = g.sThumbRY = c.stick;
        g.sThumbLX = c.stick; // the left stick passes raw
        g.sThumbLY = 100;
        script::MovePad(1, g);
        ASSERT_EQ(InputXPad::PollPads(0.0f), 0u);
        // The cast prints the trigger as a number; a uint8_t would be streamed as a character.
        SCOPED_TRACE(testing::Message() << int(c.trigger) << " " << c.stick);
        EXPECT_EQ(pad.m_State.Gamepad.bLeftTrigger, c.triggerRead);
        EXPECT_EQ(pad.m_State.Gamepad.bRightTrigger, c.triggerRead);
        EXPECT_EQ(pad.m_State.Gamepad.sThumbRX, c.stickRead);
        EXPECT_EQ(pad.m_State.Gamepad.sThumbRY, c.stickRead);
        EXPECT_EQ(pad.m_State.Gamepad.sThumbLX, g.sThumbLX);
        EXPECT_EQ(pad.m_State.Gamepad.sThumbLY, g.sThumbLY);
    }
}

TEST_F(InputXPadTest, VibrationStopsAfterItsTimeAndAFailedStopIsRetried)
{
    script::PlugPad(0);
    InputXPad pad(0);
    ASSERT_TRUE(pad.Vibrate(1.0f, 0.5f, 0.2f));
    // Speeds scale to 65535 and the fraction is cut: 0.5 gives 32767.5, sent as 32767.
    EXPECT_EQ(script::LastVibration(0).wLeftMotorSpeed, 65535);
    EXPECT_EQ(script::LastVibration(0).wRightMotorSpeed, 32767);
    EXPECT_EQ(pad.m_bVibrating, 1);

    InputXPad::PollPads(0.1f);
    InputXPad::PollPads(0.09f);
    EXPECT_EQ(script::VibrationCount(0), 1u); // 0.01 s left
    // Makes the next vibration call fail. The poll after it takes the time left from 0.01 to -0.04
    // s, so that call is the stop.
    script::FailVibration(0, 1);
    InputXPad::PollPads(0.05f);
    EXPECT_EQ(pad.m_bVibrating, 1); // the stop failed
    EXPECT_EQ(script::VibrationCount(0), 1u);
    // No time passes here; the timer is already below zero, which is enough to try the stop again.
    InputXPad::PollPads(0.0f);
    EXPECT_EQ(pad.m_bVibrating, 0);
    EXPECT_EQ(script::VibrationCount(0), 2u);
    EXPECT_EQ(script::LastVibration(0).wLeftMotorSpeed, 0);
    EXPECT_EQ(script::LastVibration(0).wRightMotorSpeed, 0);
    InputXPad::PollPads(1.0f);
    EXPECT_EQ(script::VibrationCount(0), 2u);

    // Stopped when the time left is below zero, not at zero.
    ASSERT_TRUE(pad.Vibrate(0.5f, 0.5f, 0.25f));
    // 0.25 is exact in binary, so the subtraction leaves exactly zero and the strict comparison is
    // what gets tested.
    InputXPad::PollPads(0.25f);
    EXPECT_EQ(pad.m_bVibrating, 1);
    InputXPad::PollPads(0.0f);
    EXPECT_EQ(pad.m_bVibrating, 1);
    InputXPad::PollPads(0.001f);
    EXPECT_EQ(pad.m_bVibrating, 0);

    // Speeds are held at 0..1; SetVibration leaves the timer alone; a failed start changes nothing.
    EXPECT_TRUE(pad.SetVibration(2.0f, -1.0f));
    EXPECT_EQ(script::LastVibration(0).wLeftMotorSpeed, 65535);
    EXPECT_EQ(script::LastVibration(0).wRightMotorSpeed, 0);
    EXPECT_EQ(pad.m_bVibrating, 0);
    // 0.25 * 65535 is 16383.75, sent as 16383. The failed call below must leave both this speed
    // and the 3 s timer in place.
    ASSERT_TRUE(pad.Vibrate(0.25f, 0.0f, 3.0f));
    script::FailVibration(0, 1);
    EXPECT_FALSE(pad.Vibrate(1.0f, 1.0f, 0.5f));
    EXPECT_FLOAT_EQ(pad.m_VibrationTime, 3.0f);
    EXPECT_EQ(script::LastVibration(0).wLeftMotorSpeed, 16383);
}

TEST_F(InputXPadTest, OnlyTheFirstPadOfSlotZeroOrOneIsPolled)
{
    for (uint32_t i = 0; i < 4; ++i)
    {
        script::PlugPad(i);
        // Every plugged pad holds Y, so a state that still reads 0 shows that the object was not
        // polled.
        Buttons(i, InputXPad::BUTTON_Y);
    }
    auto first = std::make_unique<InputXPad>(1);
    auto taken = std::make_unique<InputXPad>(1);
    InputXPad third(2);
    InputXPad::PollPads(0.0f);
    EXPECT_EQ(first->m_State.Gamepad.wButtons, InputXPad::BUTTON_Y);
    EXPECT_EQ(taken->m_State.Gamepad.wButtons, 0);
    EXPECT_EQ(third.m_State.Gamepad.wButtons, 0);
    // Holds although no poll filled this pad's state, so being connected does not depend on having
    // a slot.
    EXPECT_TRUE(third.IsConnected());

    taken.reset(); // leaves the registered pad in its slot
    Buttons(1, InputXPad::BUTTON_X);
    InputXPad::PollPads(0.0f);
    EXPECT_EQ(first->m_State.Gamepad.wButtons, InputXPad::BUTTON_X);
    // Destroying the registered pad frees its slot, and the next pad made for user 1 is polled in
    // its place.
    first.reset();
    InputXPad again(1);
    InputXPad::PollPads(0.0f);
    EXPECT_EQ(again.m_State.Gamepad.wButtons, InputXPad::BUTTON_X);
}

TEST_F(InputXPadTest, AnUnpluggedPadReadsZeroAndFailsItsSlot)
{
    script::PlugPad(0);
    script::PlugPad(1);
    InputXPad a(0), b(1);
    XINPUT_GAMEPAD g = {};
    g.wButtons = InputXPad::BUTTON_B;
    g.bLeftTrigger = 200;
    g.sThumbLX = -500;
    script::MovePad(1, g);
    ASSERT_EQ(InputXPad::PollPads(0.0f), 0u);
    script::UnplugPad(1);
    // The result has one bit per failed slot: slot 1 gives 2, and both slots give 1 | 2 = 3 at the
    // end.
    EXPECT_EQ(InputXPad::PollPads(0.0f), 2u);
    EXPECT_EQ(b.m_State.dwPacketNumber, 0u);
    EXPECT_EQ(b.m_State.Gamepad.wButtons, 0);
    EXPECT_EQ(b.m_State.Gamepad.bLeftTrigger, 0);
    EXPECT_EQ(b.m_State.Gamepad.sThumbLX, 0);
    EXPECT_EQ(b.m_Released, 0); // not a release of B
    EXPECT_FALSE(b.IsConnected());
    EXPECT_TRUE(a.IsConnected());
    // A start that fails must not mark the pad as vibrating, or later polls would try to stop
    // motors that never ran.
    EXPECT_FALSE(b.Vibrate(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(b.m_bVibrating, 0);
    script::UnplugPad(0);
    EXPECT_EQ(InputXPad::PollPads(0.0f), 3u);
}
