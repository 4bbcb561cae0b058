// The game's tests run on the engine's global objects (pools, caches, the physics manager, the
// shader parameters), built once for the binary as the program entry builds them; the HUD is
// registered with the player's control, as the game's HUD registers itself when it starts.
#include "support/GlobalObjectsEnvironment.h"
#include "Client/tests/HudServicesEnvironment.h"

#include <gtest/gtest.h>

#include <string>

#include "Core/MSpace.h"

VESK_TEST_BUILD_GLOBAL_OBJECTS();
VESK_TEST_REGISTER_HUD_SERVICES();

// The program's one sound heap (the audio code's): its line is listed once.
TEST(GlobalObjects, TheProgramHasOneSoundHeap)
{
    int heaps = 0;
    Vesk::MSpaceLargeAlign::SetDrawStatistics(true);
    Vesk::MSpaceLargeAlign::DrawStatistics(
        [](void* user, const char*, const char* text, uint32_t)
        { *static_cast<int*>(user) += std::string(text).rfind("SoundBuffer. ", 0) == 0 ? 1 : 0; },
        &heaps);
    Vesk::MSpaceLargeAlign::SetDrawStatistics(false);
    EXPECT_EQ(1, heaps);
}
