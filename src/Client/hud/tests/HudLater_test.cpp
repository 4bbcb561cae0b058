// The state the HUD keeps for the player's control until its later widgets exist: action button
// selections clamped to their labels, buttons that do not exist refused, and the weapon choice
// panel's stepping.
#include "Client/hud/Hud.h"

#include "support/LogLines.h"

#include <gtest/gtest.h>

namespace Vesk::hud
{
namespace
{

TEST(HudLater, ActionButtonSelectionsAreClamped)
{
    const char* labels[3] = {"Open", "Close", "Peek"};
    const struct
    {
        int32_t count, selected;
        bool keepPast;
        int32_t expect;
    } cases[] = {{3, -5, false, -1}, {3, 1, false, 1}, {3, 7, false, 2}, {3, 7, true, 3}, {0, 2, false, -1}};
    for (const auto& c : cases)
    {
        ASSERT_TRUE(SetActionButton(1, labels, c.count, c.selected, c.keepPast));
        EXPECT_EQ(GetActionButtonSelection(1), c.expect) << c.count << " " << c.selected;
        EXPECT_EQ(IsActionButtonKept(1), c.keepPast);
    }
    test::LogLines log;
    EXPECT_FALSE(SetActionButton(4, labels, 3, 0, false));
    EXPECT_TRUE(log.Contains("WARNING: HUD action button 4 does not exist"));
    ClearActionButtons();
    EXPECT_EQ(GetActionButtonCount(1), 0);
}

TEST(HudLater, TheWeaponChoiceStepsRound)
{
    int nodes[3];
    const void* items[3] = {&nodes[0], &nodes[1], &nodes[2]};
    ShowWeaponChoice(items, 3, 2);
    EXPECT_EQ(GetWeaponChoiceSelected(), &nodes[2]);
    WeaponChoiceStep(true);
    EXPECT_EQ(GetWeaponChoiceSelected(), &nodes[0]); // round to the first
    WeaponChoiceStep(false);
    EXPECT_EQ(GetWeaponChoiceSelected(), &nodes[2]);
    CloseWeaponChoice();
    EXPECT_EQ(GetWeaponChoiceSelected(), nullptr);
    EXPECT_FALSE(IsWeaponChoiceShown());
}

} // namespace
} // namespace Vesk::hud
