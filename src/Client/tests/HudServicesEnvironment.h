// Registers the HUD's services with the game code below it before a test program's first test,
// as the game's HUD does when it starts: the tests run that code without starting the HUD. A
// test program opts in by writing, in one of its files:
//
//     VESK_TEST_REGISTER_HUD_SERVICES();
#pragma once

#include <gtest/gtest.h>

#include "Client/hud/HudRegistration.h"

namespace Vesk::test
{

class HudServicesEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { hud::RegisterServices(); }
};

} // namespace Vesk::test

#define VESK_TEST_REGISTER_HUD_SERVICES()                                                                    \
    [[maybe_unused]] static ::testing::Environment* const vesk_hud_services_environment_ =                   \
        ::testing::AddGlobalTestEnvironment(new ::Vesk::test::HudServicesEnvironment)
