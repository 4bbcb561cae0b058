// The client's test program hands the level the HUD's calls before its tests run, as the
// application does when it starts: the level's tests check what the HUD shows.
#include <gtest/gtest.h>

#include "Client/hud/Hud.h"

namespace
{

class RegisterHud : public ::testing::Environment
{
public:
    void SetUp() override { Vesk::hud::RegisterWithLevel(); }
};

[[maybe_unused]] ::testing::Environment* const s_RegisterHud = ::testing::AddGlobalTestEnvironment(new RegisterHud);

} // namespace
