// The player's control reaches the HUD only through what the HUD registered: the HUD's modes as
// the control tells them apart, the lock picker's end record, and a call with nothing registered.
#include <gtest/gtest.h>

#include "Client/hud/Hud.h"
#include "Client/hud/HudRegistration.h"
#include "Client/app/GameHud.h"
#include "Client/tests/HudServicesEnvironment.h"
#include "support/FatalTrap.h"

VESK_TEST_REGISTER_HUD_SERVICES();

namespace Vesk::kavrel
{
namespace
{

TEST(ControlHud, TellsTheHudModesApart)
{
    hud::ResetForTests();
    const struct
    {
        int32_t state;
        HudScreen screen;
    } cases[] = {
        {hud::HUD_STATE_IDLE, HudScreen::Idle},
        {hud::HUD_STATE_MAP, HudScreen::Map},
        {hud::HUD_STATE_MINIGAME, HudScreen::MiniGame},
        {hud::HUD_STATE_PLAYER_SELECT, HudScreen::PlayerSelect},
        {hud::HUD_STATE_BACKGROUND, HudScreen::Other},
        {hud::HUD_STATE_PAD, HudScreen::Other},
        {2, HudScreen::Other},
    };
    for (const auto& c : cases)
    {
        hud::s_State = c.state;
        EXPECT_EQ(ControlHud().Screen(), c.screen) << "HUD state " << c.state;
    }
    hud::ResetForTests();
}

TEST(ControlHud, ReadsTheLockPickersEndRecord)
{
    int32_t result = -7;
    void* door = &result;
    EXPECT_FALSE(ControlHud().ReadLockPickEnd(0, result, door));
    EXPECT_EQ(result, -7);

    int32_t theDoor = 0;
    hud::LockPickEnd end;
    end.result = 1;
    end.door = &theDoor;
    ASSERT_TRUE(ControlHud().ReadLockPickEnd(reinterpret_cast<uintptr_t>(&end), result, door));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(door, &theDoor);
}

TEST(ControlHud, StaminaAndConsoleGoToTheHud)
{
    hud::ResetForTests();
    ControlHud().SetStamina(0.25f);
    EXPECT_FLOAT_EQ(hud::s_StaminaValue, 0.25f);

    static int closed = 0;
    closed = 0;
    ControlHud().CloseConsole(); // the application gave no way: nothing to call
    hud::s_Host.closeConsole = [] { ++closed; };
    ControlHud().CloseConsole();
    EXPECT_EQ(closed, 1);
    hud::s_Host.closeConsole = nullptr;
    hud::ResetForTests();
}

TEST(ControlHud, ACallWithNoHudRegisteredIsFatal)
{
    SetGameHud(nullptr);
    EXPECT_FATAL(ControlHud(), "the HUD has not registered");
    hud::RegisterServices();
    hud::ResetForTests();
    EXPECT_EQ(ControlHud().Screen(), HudScreen::Idle);
}

} // namespace
} // namespace Vesk::kavrel
