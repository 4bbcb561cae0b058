#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "Client/app/LevelHud.h"
#include "Client/app/Level.h"
#include "Client/hud/Hud.h"

namespace Vesk::hud
{
namespace
{

// The table is function pointers only: every one of them is the HUD's.
TEST(HudLevelTest, TheHudFillsEveryEntryOfTheLevelsTable)
{
    const kavrel::LevelHud kept = kavrel::GetLevelHud();
    kavrel::SetLevelHud(kavrel::LevelHud{});
    RegisterWithLevel();
    const kavrel::LevelHud& calls = kavrel::GetLevelHud();
    static_assert(sizeof(kavrel::LevelHud) % sizeof(void (*)()) == 0);
    for (size_t i = 0; i < sizeof(kavrel::LevelHud) / sizeof(void (*)()); ++i)
    {
        uintptr_t entry = 0;
        std::memcpy(&entry, reinterpret_cast<const char*>(&calls) + i * sizeof(entry), sizeof(entry));
        EXPECT_NE(entry, 0u) << "entry " << i;
    }
    kavrel::SetLevelHud(kept);
}

} // namespace
} // namespace Vesk::hud
