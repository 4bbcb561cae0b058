// The HUD's kept services: action button selections clamped to their labels, buttons that do not
// exist refused, the highlight list's limit, the overlay resolved on its second request and the
// weapon choice panel's stepping.
#include "Client/Hud.h"

#include "support/LogLines.h"

#include <gtest/gtest.h>

namespace Vesk::hud
{
namespace
{

TEST(HudServices, ActionButtonSelectionsAreClamped)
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

TEST(HudServices, HighlightsOverlaysAndTheWeaponPanel)
{
    int nodes[65];
    for (int i = 0; i < 64; ++i)
        EXPECT_TRUE(AddFlashObject(&nodes[i], 0xDEC8AA, 0.0f));
    EXPECT_FALSE(AddFlashObject(&nodes[64], 0xDEC8AA, 0.0f)); // at most 64
    EXPECT_FALSE(AddFlashObject(&nodes[3], 0xDEC8AA, 0.0f));  // already listed
    RemoveFlashObject(&nodes[3]);
    EXPECT_EQ(GetNumFlashObjects(), 63);
    for (int i = 0; i < 64; ++i)
        RemoveFlashObject(&nodes[i]);
    EXPECT_EQ(GetNumFlashObjects(), 0);

    SetOverlay("locklook");
    EXPECT_FALSE(IsOverlayResolved());
    SetOverlay("locklook");
    EXPECT_TRUE(IsOverlayResolved());
    SetOverlay(nullptr);
    EXPECT_STREQ(GetOverlay(), "");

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
