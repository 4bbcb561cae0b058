// The menu toolkit's widgets on the real UI server: the menu list (items, layout, pad, keyboard
// and mouse), its cursor, hint buttons, the scroll list and the free helpers.
#include "Client/tests/HudMenusTestSupport.h"

#include "Math/Vector3.h"
#include "support/LogLines.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace HudMenuTest;
using hud::HintButton;
using hud::MenuList;
using hud::ScrollList;

namespace
{

class HudMenuListTest : public MenuFixture
{
protected:
    // Five items laid out from (100, 100), centred neither way, font 1 at 0.4.
    void Fill(MenuList& list, int32_t count = 5, uint32_t flags = 0)
    {
        list.Clear();
        for (int32_t i = 0; i < count; ++i)
            ASSERT_TRUE(list.AddItem(kNames[i]));
        ASSERT_TRUE(list.Setup(1, 0.4f, 0.4f, 1.5f, 100, 100, 500, 400, 0, flags));
        list.m_FocusStyle.targetScale = 1.0f;
    }
    int32_t DrawList(MenuList& list, bool acceptMouse = true, float dt = 0.0f)
    {
        int32_t hit = -1;
        InScene([&] { hit = list.Draw(dt, 0xFFB8B8B8u, acceptMouse); });
        return hit;
    }
    // The centre of an item's rectangle.
    void MouseOn(const MenuList& list, int32_t item)
    {
        int32_t r[4] = {};
        ASSERT_TRUE(list.GetItemRect(item, r));
        MoveMouse((r[0] + r[2]) / 2, (r[1] + r[3]) / 2);
    }
    static constexpr const char* kNames[] = {"Continue", "Save", "Load", "Options", "Quit",  "A", "B", "C",
                                             "D",        "E",    "F",    "G",       "H",     "I", "J", "K",
                                             "L"};
};

TEST_F(HudMenuListTest, ItemsBeyondSixteenAndNullTextsAreReportedAndNotStored)
{
    test::LogLines log;
    MenuList list;
    for (int32_t i = 0; i < 16; ++i)
        EXPECT_TRUE(list.AddItem(kNames[i]));
    EXPECT_FALSE(list.AddItem(kNames[16]));
    EXPECT_FALSE(list.AddItem(nullptr));
    EXPECT_EQ(list.GetCount(), 16);
    EXPECT_STREQ(list.GetItem(15), "K");
    EXPECT_TRUE(log.Contains("Assertion failed! (m_NumMenus < MAX_MENUS)"));
    EXPECT_TRUE(log.Contains("Assertion failed! (Name)"));

    // An index outside the list is reported and gives no rectangle.
    ASSERT_TRUE(list.Setup(1, 0.4f, 0.4f, 1.5f, 100, 100, 500, 400, 0, 0));
    int32_t r[4] = {};
    for (int32_t bad : {-1, 16, 100})
        EXPECT_FALSE(list.GetItemRect(bad, r)) << bad;
    EXPECT_TRUE(log.Contains("menu >=0 && menu < m_NumMenus"));
}

TEST_F(HudMenuListTest, SetupLaysOutPagesAndCentresAndRefusesWhatCannotBeLaidOut)
{
    MenuList list;
    EXPECT_FALSE(list.Setup(1, 0.4f, 0.4f, 1.5f, 0, 0, 100, 100, 0, 0)); // no items
    for (int32_t i = 0; i < 5; ++i)
        list.AddItem(kNames[i]);
    // Font 1 is 40 high; at 0.4 on an 800 wide screen an "A" is 40 x 0.4 x 800 / 1280 = 10 high.
    ASSERT_TRUE(list.Setup(1, 0.4f, 0.4f, 1.5f, 500, 400, 100, 100, 0, MenuList::kChosen | 0x20));
    EXPECT_FLOAT_EQ(list.m_LineHeight, 15.0f);
    EXPECT_EQ(list.m_Left, 100); // reversed edges are swapped
    EXPECT_EQ(list.m_Bottom, 400);
    EXPECT_EQ(list.m_PageSize, 20);
    EXPECT_EQ(list.m_Flags, 0x20u); // state bits are cleared
    // Centred both ways: "Continue" is the widest, 8 x 28 x 0.25 = 56 wide (glyphs rounded up).
    ASSERT_TRUE(list.Setup(1, 0.4f, 0.4f, 1.5f, 100, 100, 500, 400, 0, MenuList::kCentreX | MenuList::kCentreY));
    EXPECT_EQ(list.m_Left, 100 + (400 - 56) / 2);
    EXPECT_EQ(list.m_Top, 100 + int32_t((300.0f - 5 * 15.0f) / 2));
    // A rectangle narrower than the widest item keeps its left edge.
    ASSERT_TRUE(list.Setup(1, 0.4f, 0.4f, 1.5f, 100, 100, 140, 400, 0, MenuList::kCentreX));
    EXPECT_EQ(list.m_Left, 100);
    // A line height below one pixel is not laid out; a rectangle lower than a line holds one.
    EXPECT_FALSE(list.Setup(1, 0.01f, 0.01f, 1.0f, 0, 0, 100, 100, 0, 0));
    ASSERT_TRUE(list.Setup(1, 0.4f, 0.4f, 1.5f, 100, 100, 500, 110, 0, 0));
    EXPECT_EQ(list.m_PageSize, 1);
}

TEST_F(HudMenuListTest, ARotatedListHitTestsTheMouseInItsOwnFrameAndOneItemIsEnough)
{
    MenuList list;
    Fill(list, 1, MenuList::kRotated);
    const float angle = 0.5f;
    list.m_Rotation[0] = std::sin(angle);
    list.m_Rotation[1] = std::cos(angle);
    list.m_RotationCentre[0] = 300.0f;
    list.m_RotationCentre[1] = 250.0f;
    int32_t r[4] = {};
    ASSERT_TRUE(list.GetItemRect(0, r));
    // The item's centre turned about the centre onto the screen.
    const float dx = float(r[0] + r[2]) / 2 - 300.0f, dy = float(r[1] + r[3]) / 2 - 250.0f;
    MoveMouse(int32_t(300.0f + std::cos(angle) * dx - std::sin(angle) * dy),
              int32_t(250.0f + std::sin(angle) * dx + std::cos(angle) * dy));
    EXPECT_EQ(DrawList(list), 0);
    // Where the unturned item lies, the mouse hits nothing.
    MouseOn(list, 0);
    EXPECT_EQ(DrawList(list), -1);
    // The single item is chosen with Enter like any other.
    list.m_Focus = 0;
    NewFrame();
    Key(hud::kKeyEnter);
    list.HandleInput(0.016f);
    EXPECT_EQ(list.m_Chosen, 0);
}

TEST_F(HudMenuListTest, ItemsFadeInOneAfterAnotherAndDisabledOnesStayAtHalf)
{
    MenuList list;
    Fill(list);
    list.SetItemDisabled(2, true);
    EXPECT_EQ(list.GetItemAlpha(0), 0);
    DrawList(list, false, 0.25f); // fade time 1: item 0 fully in, item 1 at 0.8
    EXPECT_EQ(list.GetItemAlpha(0), 255);
    EXPECT_EQ(list.GetItemAlpha(1), 204);
    // Item i is in after (1 + 0.2 i) / 4 seconds.
    DrawList(list, false, 0.05f * 2 + 0.0001f);
    EXPECT_EQ(list.GetItemAlpha(2), 255);
    EXPECT_EQ(list.GetItemAlpha(3), 204);
    // Drawn, the disabled item's alpha is halved: its vertices carry 127.
    m_Server->BeginFrame();
    m_UI->BeginScene();
    m_UI->DrawRect(0, 0, 1, 1, 0);
    const ui::UIVertex* from = m_UI->m_pLocked;
    list.Draw(0.0f, 0xFFFFFFFFu, false);
    const std::vector<ui::UIVertex> v = Written(from);
    m_UI->EndScene(false);
    m_Server->EndFrame();
    std::vector<uint32_t> alphas;
    for (const ui::UIVertex& x : v)
        alphas.push_back(x.color >> 24);
    EXPECT_NE(std::find(alphas.begin(), alphas.end(), 127u), alphas.end());
    EXPECT_EQ(*std::max_element(alphas.begin(), alphas.end()), 255u);
}

TEST_F(HudMenuListTest, PadWrapsPastDisabledItemsAndLeavesNoFocusWhenAllAreDisabled)
{
    MenuList list;
    Fill(list, 4, MenuList::kBackButtons);
    InputXPad& pad = PlugPad();
    list.SetItemDisabled(1, true);
    struct Step
    {
        uint16_t button;
        int32_t focus;
    };
    // From no focus: down to 0, down skips 1, down to 3, down wraps to 0, up wraps to 3.
    const Step steps[] = {{InputXPad::DPAD_DOWN, 0}, {InputXPad::DPAD_DOWN, 2}, {InputXPad::DPAD_DOWN, 3},
                          {InputXPad::DPAD_DOWN, 0}, {InputXPad::DPAD_UP, 3},   {InputXPad::DPAD_UP, 2}};
    for (const Step& s : steps)
    {
        NewFrame();
        pad.m_Released = s.button;
        list.HandleInput(0.016f);
        EXPECT_EQ(list.m_Focus, s.focus);
    }
    EXPECT_EQ(list.m_Flags & (MenuList::kChosen | MenuList::kBack), 0u);
    // A chooses the focus; B means back.
    NewFrame();
    pad.m_Released = InputXPad::BUTTON_A | InputXPad::BUTTON_B;
    list.HandleInput(0.016f);
    EXPECT_EQ(list.m_Chosen, 2);
    EXPECT_NE(list.m_Flags & MenuList::kChosen, 0u);
    EXPECT_NE(list.m_Flags & MenuList::kBack, 0u);

    // Every item disabled: no focus, and A chooses nothing.
    Fill(list, 4);
    for (int32_t i = 0; i < 4; ++i)
        list.SetItemDisabled(i, true);
    NewFrame();
    pad.m_Released = InputXPad::DPAD_DOWN;
    list.HandleInput(0.016f);
    EXPECT_EQ(list.m_Focus, -1);
    NewFrame();
    pad.m_Released = InputXPad::BUTTON_A;
    list.HandleInput(0.016f);
    EXPECT_EQ(list.m_Flags & MenuList::kChosen, 0u);
    EXPECT_EQ(list.m_Chosen, -1);
}

TEST_F(HudMenuListTest, AHeldStickRepeatsEveryThreeTenthsAndAFreshPushActsAtOnce)
{
    MenuList list;
    Fill(list, 8);
    InputXPad& pad = PlugPad();
    pad.m_State.Gamepad.sThumbLY = -30000; // down
    // Frames of 1/8 s: the stick acts at once, then once 0.3 s have run out (the fourth frame on).
    std::vector<int32_t> focus;
    for (int32_t frame = 0; frame < 9; ++frame)
    {
        NewFrame();
        list.HandleInput(0.125f);
        focus.push_back(list.m_Focus);
    }
    EXPECT_EQ(focus, (std::vector<int32_t>{0, 0, 0, 0, 1, 1, 1, 1, 2}));
    // Inside the threshold the timer rests; the next push acts at once, up from 2 to 1.
    pad.m_State.Gamepad.sThumbLY = 24000;
    list.HandleInput(0.125f);
    EXPECT_FLOAT_EQ(list.m_StickTimer, -1.0f);
    EXPECT_EQ(list.m_Focus, 2);
    pad.m_State.Gamepad.sThumbLY = 24001;
    list.HandleInput(0.125f);
    EXPECT_EQ(list.m_Focus, 1);
}

TEST_F(HudMenuListTest, MouseChoosesTheItemUnderItOnReleaseAndEnterChoosesAtOnce)
{
    MenuList list;
    Fill(list, 5, MenuList::kBackButtons | MenuList::kBackEscape);
    // Hovering focuses; pressing and releasing on the item chooses it.
    MouseOn(list, 2);
    EXPECT_EQ(DrawList(list), 2);
    EXPECT_EQ(list.m_Focus, 2);
    NewFrame();
    Left(true);
    list.HandleInput(0.016f);
    EXPECT_EQ(list.m_Flags & MenuList::kChosen, 0u);
    NewFrame();
    Left(false);
    list.HandleInput(0.016f);
    EXPECT_EQ(list.m_Chosen, 2);
    EXPECT_NE(list.m_Flags & MenuList::kChosen, 0u);
    list.m_Flags &= ~MenuList::kChosen;

    // Pressed on item 1, released outside every item: nothing.
    MouseOn(list, 1);
    DrawList(list);
    NewFrame();
    Left(true);
    list.HandleInput(0.016f);
    MoveMouse(700, 20);
    EXPECT_EQ(DrawList(list), -1);
    EXPECT_EQ(list.m_Focus, -1);
    NewFrame();
    Left(false);
    list.HandleInput(0.016f);
    EXPECT_EQ(list.m_Flags & MenuList::kChosen, 0u);
    EXPECT_EQ(list.m_Chosen, 2);

    // Enter chooses the focused item at once.
    MouseOn(list, 3);
    DrawList(list);
    NewFrame();
    Key(hud::kKeyEnter);
    list.HandleInput(0.016f);
    EXPECT_EQ(list.m_Chosen, 3);

    // The right button's release and Escape mean back.
    NewFrame();
    Right(true);
    list.HandleInput(0.016f);
    EXPECT_EQ(list.m_Flags & MenuList::kBack, 0u);
    NewFrame();
    Right(false);
    list.HandleInput(0.016f);
    EXPECT_NE(list.m_Flags & MenuList::kBack, 0u);
    list.m_Flags &= ~MenuList::kBack;
    NewFrame();
    Key(hud::kKeyEscape);
    list.HandleInput(0.016f);
    EXPECT_NE(list.m_Flags & MenuList::kBack, 0u);

    // A list that is not the top one draws with no focus.
    MouseOn(list, 3);
    EXPECT_EQ(DrawList(list, false), -1);
    EXPECT_EQ(list.m_Focus, -1);

    // Without the back flags neither the right button nor Escape means back.
    MenuList plain;
    Fill(plain, 3, 0);
    MouseOn(plain, 1);
    DrawList(plain);
    NewFrame();
    Right(true);
    plain.HandleInput(0.016f);
    NewFrame();
    Right(false);
    plain.HandleInput(0.016f);
    NewFrame();
    Key(hud::kKeyEscape);
    plain.HandleInput(0.016f);
    EXPECT_EQ(plain.m_Flags & (MenuList::kBack | MenuList::kRightDown), 0u);
}

TEST_F(HudMenuListTest, ChoosingTheChosenItemAgainDoesNothingWithNoRechoose)
{
    MenuList list;
    Fill(list, 3, MenuList::kNoRechoose);
    list.m_Chosen = 1;
    MouseOn(list, 1);
    DrawList(list);
    NewFrame();
    Key(hud::kKeyEnter);
    list.HandleInput(0.016f);
    EXPECT_EQ(list.m_Flags & MenuList::kChosen, 0u);
    MouseOn(list, 0);
    DrawList(list);
    list.HandleInput(0.016f);
    EXPECT_EQ(list.m_Chosen, 0);
    EXPECT_NE(list.m_Flags & MenuList::kChosen, 0u);
}

TEST_F(HudMenuListTest, AConnectedPadKeepsTheMouseFromTheFocus)
{
    MenuList list;
    Fill(list, 3);
    PlugPad();
    list.m_Focus = 0;
    MouseOn(list, 2);
    EXPECT_EQ(DrawList(list), -1);
    EXPECT_EQ(list.m_Focus, 0);
}

TEST_F(HudMenuListTest, TheFocusedItemGrowsAndSlidesToItsStyleAndItsRectangleFollows)
{
    MenuList list;
    Fill(list, 3, MenuList::kBrackets);
    list.m_FocusStyle.targetScale = 1.5f;
    list.m_FocusStyle.targetOffset = 40.0f;
    int32_t before[4] = {};
    ASSERT_TRUE(list.GetItemRect(1, before));
    // With a pad the mouse leaves the focus alone: scale 2 a second, offset 100 a second.
    PlugPad();
    list.m_Focus = 1;
    DrawList(list, true, 0.1f);
    EXPECT_FLOAT_EQ(list.m_FocusStyle.currentScale, 1.2f);
    EXPECT_FLOAT_EQ(list.m_Offsets[1], 10.0f);
    for (int32_t i = 0; i < 4; ++i)
        DrawList(list, true, 0.1f);
    EXPECT_FLOAT_EQ(list.m_FocusStyle.currentScale, 1.5f);
    EXPECT_FLOAT_EQ(list.m_Offsets[1], 40.0f);
    int32_t after[4] = {};
    ASSERT_TRUE(list.GetItemRect(1, after));
    // Offset 40 of 1280 on 800 pixels is 25; the text is 1.5 times as wide plus the brackets.
    EXPECT_EQ(after[0], before[0] + 25);
    EXPECT_LT(after[1], before[1]); // moved up to stay centred on its line
    EXPECT_GT(after[2] - after[0], 3 * (before[2] - before[0]) / 2);
    // Without the focus the item slides back by the slide speed.
    g_XPad = nullptr;
    DrawList(list, false, 0.1f);
    EXPECT_EQ(list.m_Focus, -1);
    DrawList(list, false, 0.1f);
    EXPECT_FLOAT_EQ(list.m_Offsets[1], 30.0f);
}

TEST_F(HudMenuListTest, AShortItemKeepsTheFocusWhenItSlidesFromUnderTheMouse)
{
    MenuList list;
    Fill(list, 2);
    list.m_FocusStyle.targetOffset = 40.0f; // 25 pixels: wider than "A"
    list.m_Items[1] = "A";
    int32_t r[4] = {};
    ASSERT_TRUE(list.GetItemRect(1, r));
    ASSERT_LT(r[2] - r[0], 25);
    MoveMouse(r[0] + 1, (r[1] + r[3]) / 2);
    std::vector<int32_t> focus;
    for (int32_t frame = 0; frame < 6; ++frame)
    {
        DrawList(list, true, 0.5f);
        focus.push_back(list.m_Focus);
    }
    EXPECT_EQ(focus, std::vector<int32_t>(6, 1));
    EXPECT_FLOAT_EQ(list.m_Offsets[1], 40.0f);
    // Left of where the item started it is lost.
    MoveMouse(r[0] - 3, (r[1] + r[3]) / 2);
    DrawList(list, true, 0.5f);
    EXPECT_EQ(list.m_Focus, -1);
}

TEST_F(HudMenuListTest, HintButtonsClickOnReleaseByPadOrMouse)
{
    HintButton b;
    b.Setup("Select", HintButton::TYPE_A, 0.5f, 0.5f, 0.8f, 0.8f, 1, true, false);
    InputXPad& pad = PlugPad();
    Hold(InputXPad::BUTTON_A);
    b.Update(0.016f, &pad);
    EXPECT_EQ(b.m_Flags & HintButton::kPressed, HintButton::kPressed);
    b.Update(0.016f, &pad); // still held
    EXPECT_FALSE(b.IsClicked());
    Hold(0);
    b.Update(0.016f, &pad);
    EXPECT_TRUE(b.IsClicked());
    b.Consume(&pad);
    EXPECT_FALSE(b.IsClicked());
    EXPECT_EQ(pad.m_Released & InputXPad::BUTTON_A, 0);

    // A type without a pad button ignores the pad.
    HintButton none;
    none.Setup("None", 4, 0.5f, 0.5f, 0.8f, 0.8f, 1, true, false);
    Hold(0xFFFF);
    none.Update(0.016f, &pad);
    Hold(0);
    none.Update(0.016f, &pad);
    EXPECT_EQ(none.m_Flags & (HintButton::kPressed | HintButton::kClicked), 0);

    // The mouse: pressed over the hint and released outside it does not click; over it, it does.
    g_XPad = nullptr;
    b.Setup("Select", HintButton::TYPE_A, 0.5f, 0.5f, 0.8f, 0.8f, 1, false, false);
    MoveMouse(int32_t(kWidth / 2 + 4), int32_t(kHeight / 2 + 4));
    InScene([&] { b.Draw(0.1f, 1.0f, 1.0f, 0xCEC091u, nullptr); });
    ASSERT_NE(b.m_Flags & HintButton::kHover, 0);
    EXPECT_FLOAT_EQ(b.m_HoverTime, 0.15f);
    NewFrame();
    Left(true);
    b.Update(0.016f, nullptr);
    MoveMouse(5, 5);
    InScene([&] { b.Draw(0.1f, 1.0f, 1.0f, 0xCEC091u, nullptr); });
    EXPECT_EQ(b.m_HoverTime, 0.0f);
    NewFrame();
    Left(false);
    b.Update(0.016f, nullptr);
    EXPECT_FALSE(b.IsClicked());
    MoveMouse(int32_t(kWidth / 2 + 4), int32_t(kHeight / 2 + 4));
    InScene([&] { b.Draw(0.1f, 1.0f, 1.0f, 0xCEC091u, nullptr); });
    for (bool down : {true, false})
    {
        NewFrame();
        Left(down);
        b.Update(0.016f, nullptr);
    }
    EXPECT_TRUE(b.IsClicked());
    // Disabled: never hovered, no input.
    b.Consume(nullptr);
    b.SetEnabled(false);
    InScene([&] { b.Draw(0.1f, 1.0f, 1.0f, 0xCEC091u, nullptr); });
    EXPECT_EQ(b.m_Flags & HintButton::kHover, 0);
}

TEST_F(HudMenuListTest, AScrollListWalksItsRowsEveryFifteenHundredthsAndThePageFollows)
{
    static const char* rows[] = {"r0", "r1", "r2", "r3", "r4", "r5", "r6"};
    const ui::Sprite* row = hud::menu::Sprite("menu_ovr"); // 32 high: rows of 32 x 0.625 x 1.25 = 25
    ASSERT_NE(row, nullptr);
    ScrollList list;
    const int32_t rect[4] = {100, 100, 400, 176};
    list.Setup(1, 0.4f, 0.4f, row, 4.0f, 1.0f, 1.25f, 0.1f, rect, 0.0f, 0.0f);
    EXPECT_EQ(list.m_PageSize, 3);
    list.m_Selected = 6;
    list.SetItems(rows, 4); // the selection past the rows moves to the last
    EXPECT_EQ(list.m_Selected, 3);
    list.SetItems(rows, 7);
    list.m_Selected = 0;
    ScrollList::ResetRepeat();
    InputXPad& pad = PlugPad();
    pad.m_State.Gamepad.sThumbLY = -20000;
    std::vector<int32_t> sel, first;
    for (int32_t frame = 0; frame < 8; ++frame)
    {
        list.HandleInput(0.0625f);
        sel.push_back(list.m_Selected);
        first.push_back(list.m_FirstVisible);
    }
    EXPECT_EQ(sel, (std::vector<int32_t>{1, 1, 1, 2, 2, 2, 3, 3}));
    EXPECT_EQ(first, (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 1, 1}));
    // Released and pushed up again: it acts at once.
    pad.m_State.Gamepad.sThumbLY = 0;
    list.HandleInput(0.0625f);
    pad.m_State.Gamepad.wButtons = InputXPad::DPAD_UP;
    list.HandleInput(0.0625f);
    EXPECT_EQ(list.m_Selected, 2);

    // At the threshold itself the stick is at rest.
    pad.m_State.Gamepad.wButtons = 0;
    pad.m_State.Gamepad.sThumbLY = 16384;
    list.HandleInput(0.0625f);
    list.HandleInput(0.0625f);
    EXPECT_EQ(list.m_Selected, 2);

    // The mouse selects the row under it, or none.
    g_XPad = nullptr;
    MoveMouse(150, 100 + 25 + 10);
    list.HandleInput(0.016f);
    EXPECT_EQ(list.m_Selected, list.m_FirstVisible + 1);
    MoveMouse(50, 50);
    list.HandleInput(0.016f);
    EXPECT_EQ(list.m_Selected, -1);

    // Resting on the lower arrow (left of the last row shown) scrolls a row each quarter second,
    // not past the end; the upper arrow scrolls back.
    list.m_ArrowOffset = 0.0f;
    list.m_FirstVisible = 0;
    MoveMouse(100 - 10, 100 + 2 * 25 + 10);
    std::vector<int32_t> firsts;
    for (int32_t frame = 0; frame < 24; ++frame)
    {
        list.HandleInput(0.05f);
        firsts.push_back(list.m_FirstVisible);
    }
    EXPECT_EQ(firsts[3], 0);
    EXPECT_EQ(firsts[5], 1);
    EXPECT_EQ(firsts.back(), 4);
    MoveMouse(100 - 10, 100 + 10);
    for (int32_t frame = 0; frame < 6; ++frame)
        list.HandleInput(0.05f);
    EXPECT_EQ(list.m_FirstVisible, 3);
}

TEST(HudMenuHelpers, YawDifferenceIsSignedAndWithinPi)
{
    const float pi = 3.14159265f;
    struct Case
    {
        Vector3 a, b;
        float expected;
    };
    const Case cases[] = {
        {{0, 0, -1}, {0, 0, -1}, 0.0f},     // equal
        {{0, 0, -1}, {1, 0, 0}, -pi / 2},  // a quarter turn one way
        {{1, 0, 0}, {0, 0, -1}, pi / 2},   // and back
        {{-1, 0, 0}, {1, 0, 0}, pi},        // opposite
        {{0, 0, -1}, {-1, 0, -1}, pi / 4}, // across the wrap
    };
    for (const Case& c : cases)
    {
        const float d = hud::GetYawDifference(c.a, c.b);
        EXPECT_NEAR(std::fabs(d), std::fabs(c.expected), 1e-5f);
        if (std::fabs(c.expected) < pi - 1e-3f)
        {
            EXPECT_NEAR(d, c.expected, 1e-5f);
        }
        EXPECT_LE(std::fabs(d), pi + 1e-5f);
    }
}

TEST(HudMenuHelpers, IsSaveNewerOrdersByTheWholeLocalTimeAndPutsTimelessSavesLast)
{
    using kavrel::SaveSlotInfo;
    const auto at = [](int32_t slot, uint16_t y, uint8_t mo, uint8_t d, uint8_t h, uint8_t mi, uint8_t s)
    {
        SaveSlotInfo i;
        i.slot = slot;
        i.time = {y, mo, d, h, mi, s, 1};
        return i;
    };
    std::vector<SaveSlotInfo> saves = {at(0, 2026, 5, 1, 10, 0, 0), at(1, 2025, 12, 31, 23, 59, 59),
                                       at(2, 2026, 5, 1, 10, 0, 1), at(3, 2026, 4, 30, 23, 0, 0), SaveSlotInfo(),
                                       at(5, 2026, 5, 1, 9, 59, 59)};
    saves[4].slot = 4;
    std::stable_sort(saves.begin(), saves.end(), hud::IsSaveNewer);
    std::vector<int32_t> order;
    for (const SaveSlotInfo& s : saves)
        order.push_back(s.slot);
    EXPECT_EQ(order, (std::vector<int32_t>{2, 0, 5, 3, 1, 4}));
    EXPECT_FALSE(hud::IsSaveNewer(saves[0], saves[0]));
}

TEST(HudMenuHelpers, HudTextsFillOnlyTheirStringPlacesWithinTheBuffer)
{
    const char* args[] = {"Hall", "Yard"};
    struct Case
    {
        const char* format;
        int32_t size;
        int32_t numArgs;
        const char* expected;
    };
    const Case cases[] = {
        {"Overwrite %s?", 64, 1, "Overwrite Hall?"},
        {"%s and %s and %s", 64, 2, "Hall and Yard and "}, // a missing argument is empty
        {"%d %n %x%", 64, 2, "%d %n %x%"},                 // other conversions are plain text
        {"100%% sure", 64, 0, "100% sure"},
        {"Overwrite %s?", 8, 1, "Overwri"}, // bounded by the buffer
        {"%s", 3, 1, "Ha"},
        {nullptr, 8, 0, ""},
    };
    for (const Case& c : cases)
    {
        char out[80];
        std::fill(std::begin(out), std::end(out), 'x');
        hud::FormatHudText(out, c.size, c.format, args, c.numArgs);
        EXPECT_STREQ(out, c.expected) << (c.format != nullptr ? c.format : "null");
        EXPECT_EQ(out[c.size], 'x'); // nothing written past the size
    }
}

} // namespace
