// The key hints' records (clamped selections, refused button ids, the pad sprite of a key), their
// draw with a pad or with keyboard and mouse, the gadget slots with the panel's open, hold and
// close, and the item list's rebuild and wrap, on the real UI server with the HUD's sprites.
#include "Client/tests/HudTestSupport.h"

#include "Client/objects/BaseCombatWeapon.h"
#include "Client/objects/BaseCombatWeaponTemplate.h"
#include "Client/objects/BaseItem.h"
#include "Client/app/GameConfig.h"
#include "Client/hud/HudDraw.h"
#include "Client/hud/HudKeyHints.h"
#include "Core/BufString.h"
#include "UI/UISprite.h"
#include "support/LogLines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace HudTest
{
namespace
{

// An item with a HUD code and a name.
class CodedItem : public kavrel::BaseItem
{
public:
    explicit CodedItem(const char* code, const char* name = "") : m_Code(StringToFourCCZero(code)), m_Name(name) {}
    uint32_t GetIconId() const override { return m_Code; }
    const char* GetDisplayName() const override { return m_Name; }
    uint32_t m_Code;
    const char* m_Name;
};

class HudKeyHints : public HudFixture
{
protected:
    void SetUp() override
    {
        HudFixture::SetUp();
        ASSERT_TRUE(StartHud());
        const hudwriters::FontBlock f{"ui\\hud.vfnt", "textures:white.tga"};
        hudwriters::CursorBlock c;
        c.texture = "textures:white.tga";
        WriteConfig({f, f, f, f}, {c});
        std::vector<std::string> names = hudwriters::HudSpriteNames();
        for (const char* n : {"wc_KNIF", "wc_PIST", "wi_PIST", "wi_KNIF", "wi_WIRE"})
            names.emplace_back(n);
        Write("ui/hud_sprites.veskvs",
              hudwriters::SpriteFile(hudwriters::AtlasSprites(names, "textures:white.tga", 16, 256, {})));
        LoadHudStrings(67);
        ASSERT_TRUE(hud::Initialize("ui\\ui.veskvs"));
    }
    void TearDown() override
    {
        hud::Shut();
        HudFixture::TearDown();
    }
    // The vertices one draw writes into the UI batch.
    template <class F>
    std::vector<ui::UIVertex> DrawnBy(F&& draw)
    {
        m_Server->BeginFrame();
        m_UI->BeginScene();
        m_UI->DrawRect(0, 0, 1, 1, 0);
        const ui::UIVertex* at = m_UI->m_pLocked;
        draw();
        std::vector<ui::UIVertex> v = Written(at);
        m_UI->EndScene(false);
        m_Server->EndFrame();
        return v;
    }
};

TEST_F(HudKeyHints, SetKeyHintClampsItsCountAndSelection)
{
    // A fresh record: nothing shown, no selection, white, closed, visible, opaque, no ring, no key.
    const hud::KeyHint fresh;
    EXPECT_EQ(fresh.count, 0);
    EXPECT_EQ(fresh.selected, -1);
    EXPECT_EQ(fresh.colour, 0xFFFFFFu);
    EXPECT_FALSE(fresh.menuOpen);
    EXPECT_FALSE(fresh.hidden);
    EXPECT_FLOAT_EQ(fresh.alpha, 1.0f);
    EXPECT_FLOAT_EQ(fresh.progress, 0.0f);
    EXPECT_EQ(fresh.key, -1);
    EXPECT_EQ(fresh.sprite, nullptr);
    const char* texts[10] = {"t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8", "t9"};
    const struct
    {
        int32_t n, selected;
        bool menuOpen;
        int32_t count, expect;
    } cases[] = {
        {10, 9, false, 8, 7}, {10, 9, true, 8, 8}, {3, 2, false, 3, 2}, {3, 3, false, 3, 2}, {3, 3, true, 3, 3},
        {3, -4, true, 3, -1}, {0, 2, false, 0, -1}, {0, 0, true, 0, 0},  {-2, 1, false, 0, -1},
    };
    for (const auto& c : cases)
    {
        hud::SetKeyHintMenu(1, -1, c.menuOpen);
        hud::SetKeyHint(1, texts, c.n, c.selected, false);
        EXPECT_EQ(hud::GetKeyHintNumItems(1), c.count) << c.n << " " << c.selected;
        EXPECT_EQ(hud::GetKeyHintActiveMenu(1), c.expect) << c.n << " " << c.selected << " " << c.menuOpen;
    }
    EXPECT_EQ(hud::GetKeyHintRecord(1)->texts[8], nullptr);

    // A selection past the extra entry is cut to it; button ids outside 0..3 are refused.
    hud::SetKeyHint(2, texts, 3, 0, false);
    test::LogLines log;
    hud::SetKeyHintMenu(2, 7, true);
    EXPECT_EQ(hud::GetKeyHintActiveMenu(2), 3);
    EXPECT_TRUE(hud::IsKeyHintMenuOpen(2));
    EXPECT_TRUE(log.Contains("Assertion failed! (activeMenu <= btn.GetNumItems())"));
    for (int32_t id : {4, -1})
    {
        hud::SetKeyHint(id, texts, 3, 0, false);
        hud::SetKeyHintMenu(id, 0, true);
        hud::SetKeyHintProgress(id, 0.5f, 0.5f);
        hud::SetKeyHintSprite(id, 'B');
        EXPECT_EQ(hud::GetKeyHintNumItems(id), 0);
        EXPECT_EQ(hud::GetKeyHintActiveMenu(id), -1);
        EXPECT_FALSE(hud::IsKeyHintMenuOpen(id));
    }
    EXPECT_TRUE(log.Contains("Assertion failed! (buttonId < 4)"));
}

TEST_F(HudKeyHints, SpritesProgressAndTheResetKeepTheHiddenFlag)
{
    const hud::KeyHint& r = *hud::GetKeyHintRecord(3);
    EXPECT_EQ(r.key, 'X');
    EXPECT_EQ(r.sprite, hud::GetSprite("xbtn_X"));
    EXPECT_EQ(hud::GetKeyHintRecord(2)->key, 'Y');
    hud::SetKeyHintSprite(3, 'B');
    EXPECT_EQ(r.sprite, hud::GetSprite("xbtn_B"));
    test::LogLines log;
    hud::SetKeyHintSprite(3, 'Q');
    EXPECT_EQ(r.sprite, hud::GetSprite("xbtn_A"));
    EXPECT_EQ(r.key, 'A');
    EXPECT_TRUE(log.Contains("Assertion failed! (spriteId == 'A')"));
    hud::SetKeyHintProgress(3, 0.5f, 0.25f);
    EXPECT_FLOAT_EQ(r.progress, 3.14159265f / 2.0f);
    EXPECT_FLOAT_EQ(r.alpha, 0.5f);

    const char* one[1] = {"Open"};
    hud::SetKeyHint(3, one, 1, 0, true);
    hud::ClearAll();
    EXPECT_EQ(r.key, 'X');
    EXPECT_EQ(r.sprite, hud::GetSprite("xbtn_X"));
    EXPECT_EQ(r.count, 0);
    EXPECT_FLOAT_EQ(r.alpha, 1.0f);
    EXPECT_FLOAT_EQ(r.progress, 0.0f);
    EXPECT_TRUE(r.hidden) << "the reset keeps the hidden flag";
}

// The control's action buttons are the records: keepPast is the open menu.
TEST_F(HudKeyHints, ActionButtonsAreTheKeyHintRecords)
{
    const char* labels[3] = {"Open", "Close", "Peek"};
    ASSERT_TRUE(hud::SetActionButton(0, labels, 3, 7, true));
    EXPECT_EQ(hud::GetKeyHintActiveMenu(0), 3);
    EXPECT_TRUE(hud::IsKeyHintMenuOpen(0));
    hud::SetActionButtonValue(0, 0.7f, 0.5f);
    EXPECT_FLOAT_EQ(hud::GetKeyHintRecord(0)->progress, 3.14159265f);
    hud::SetActionButtonPad(0, 'Y');
    EXPECT_EQ(hud::GetKeyHintRecord(0)->key, 'Y');
    hud::ClearActionButtons();
    EXPECT_EQ(hud::GetKeyHintNumItems(0), 0);
    EXPECT_EQ(hud::GetKeyHintRecord(0)->key, 'Y') << "the pad stays";
}

// The draw: a pad shows the record's glyph; keyboard and mouse the key cap ("pc_btn") with the
// key's name, or for a mouse button its icon and no cap.
TEST_F(HudKeyHints, TheDrawShowsThePadGlyphTheKeyCapOrTheMouse)
{
    kavrel::Config config;
    config.InitKeys();
    const char* one[1] = {"Open"};
    hud::SetKeyHint(0, one, 1, 0, false);
    hud::KeyHint record = *hud::GetKeyHintRecord(0);
    // The vertices at the button's top-left corner (100, 100): the button sprite's quad.
    const auto drawn = [&]
    {
        m_Server->BeginFrame();
        m_UI->BeginScene();
        m_UI->DrawRect(0, 0, 1, 1, 0);
        const ui::UIVertex* at = m_UI->m_pLocked;
        hud::DrawKeyHint(record, m_UI, 100, 100, 1.0f, 1.0f, true, 255, 2);
        const std::vector<ui::UIVertex> v = Written(at);
        m_UI->EndScene(false);
        m_Server->EndFrame();
        int32_t n = 0;
        for (const ui::UIVertex& x : v)
            n += x.x >= 99.0f && x.x <= 100.5f && x.y >= 99.0f && x.y <= 100.5f ? 1 : 0;
        return n;
    };
    m_State->pad = true;
    EXPECT_GT(drawn(), 0);
    m_State->pad = false;
    config.m_KeysConfig.Action = 0x1E; // A key: its cap
    EXPECT_GT(drawn(), 0);
    // The three mouse buttons: no cap, the icon further right; the code past them is a key.
    for (const uint16_t code : {uint16_t(DIK_MOUSEBUTT0), uint16_t(DIK_MOUSEBUTT1), uint16_t(DIK_MOUSEBUTT2)})
    {
        config.m_KeysConfig.Action = code;
        EXPECT_EQ(drawn(), 0) << code;
    }
    config.m_KeysConfig.Action = uint16_t(DIK_MOUSEBUTT2 + 1);
    EXPECT_GT(drawn(), 0);
    config.m_KeysConfig.Action = DIK_MOUSEBUTT1;
    // A sprite-less record with a keyboard key is reported, not drawn past the mouse icons.
    record.key = 'X';
    hud::s_Sprites[hud::SPR_PC_BTN] = nullptr;
    test::LogLines log;
    EXPECT_EQ(drawn(), 0);
    EXPECT_TRUE(log.Contains("Assertion failed! (keyId >= DIK_MOUSEBUTT0 && keyId <= DIK_MOUSEBUTT2)"));
}

// Opaque white vertices at two opposite texture corners of the sprite (neighbouring atlas cells
// share corners): the sprite was drawn.
bool Shows(const std::vector<ui::UIVertex>& v, const char* sprite)
{
    const ui::Sprite* s = hud::GetSprite(sprite);
    if (s == nullptr || s->m_SubSprites == nullptr)
        return false;
    const ui::SubSprite& sub = s->m_SubSprites[0];
    bool first = false, third = false;
    for (const ui::UIVertex& x : v)
        if (x.color == 0xFFFFFFFFu)
        {
            first = first || (x.u == sub.u[0] && x.v == sub.v[0]);
            third = third || (x.u == sub.u[2] && x.v == sub.v[2]);
        }
    return first && third;
}

TEST_F(HudKeyHints, TheListFormShowsArrowsOnlyWhereEntriesRemain)
{
    m_State->pad = true;
    const char* texts[5] = {"t0", "t1", "t2", "t3", "t4"};
    const struct
    {
        int32_t selected, mode;
        bool menuOpen, up, down;
    } cases[] = {
        {0, 1, false, false, true}, {2, 1, false, true, true}, {4, 1, false, true, false},
        {3, 1, true, true, true},   {4, 1, true, true, false}, {5, 1, true, true, false},
        {2, 2, false, false, false},
    };
    for (const auto& c : cases)
    {
        hud::SetKeyHintMenu(0, -1, c.menuOpen);
        hud::SetKeyHint(0, texts, 5, c.selected, false);
        const hud::KeyHint& r = *hud::GetKeyHintRecord(0);
        const auto v = DrawnBy([&] { hud::DrawKeyHint(r, m_UI, 100, 100, 1.0f, 1.0f, true, 255, c.mode); });
        EXPECT_EQ(Shows(v, "arrow_up"), c.up) << c.selected << " " << c.mode << " " << c.menuOpen;
        EXPECT_EQ(Shows(v, "arrow_down"), c.down) << c.selected << " " << c.mode << " " << c.menuOpen;
    }
}

// One record with its menu open: the other hints are drawn at alpha 24.
TEST_F(HudKeyHints, AnOpenMenuDimsTheOtherHints)
{
    m_State->pad = true;
    hud::ComputeScreenMetrics();
    const char* one[1] = {"Take"};
    hud::SetKeyHint(0, one, 1, 0, false);
    hud::SetKeyHint(2, one, 1, 0, false);
    const auto alphas = [&]
    {
        std::set<uint32_t> a;
        for (const ui::UIVertex& x : DrawnBy([] { hud::DrawKeyHints(0.88f, 1.0f); }))
            if ((x.color & 0xFFFFFFu) == 0xFFFFFFu)
                a.insert(x.color >> 24);
        return a;
    };
    EXPECT_EQ(alphas().count(24), 0u);
    hud::SetKeyHintMenu(2, 0, true);
    const std::set<uint32_t> dimmed = alphas();
    EXPECT_EQ(dimmed.count(24), 1u);
    EXPECT_EQ(dimmed.count(255), 1u);
    hud::SetKeyHint(0, one, 1, 0, true); // a hidden record is not drawn
    EXPECT_EQ(alphas().count(24), 0u);
}

// Record B's list shows one entry on each side of its selection under a shown record A, and two
// when A has no texts or is hidden.
TEST_F(HudKeyHints, RecordBListsFewerNeighboursUnderAShownRecordA)
{
    m_State->pad = true;
    hud::ComputeScreenMetrics();
    const char* one[1] = {"Take"};
    const char* five[5] = {"a", "bb", "ccc", "dddd", "eeeee"};
    const auto drawn = [&] { return DrawnBy([] { hud::DrawKeyHints(0.88f, 1.0f); }).size(); };
    hud::SetKeyHint(0, one, 1, 0, false);
    const size_t aAlone = drawn();
    hud::SetKeyHint(1, five, 5, 2, false);
    const size_t bUnderA = drawn() - aAlone;
    hud::SetKeyHint(0, one, 1, 0, true);
    const size_t bUnderHiddenA = drawn();
    hud::SetKeyHint(0, nullptr, 0, 0, false);
    const size_t bAlone = drawn();
    EXPECT_GT(bUnderHiddenA, bUnderA) << "two neighbours a side, not one";
    EXPECT_EQ(bAlone, bUnderHiddenA);
    hud::SetKeyHint(1, nullptr, 0, 0, false);
}

TEST_F(HudKeyHints, GadgetSlotsKeepOnlyItemsWithIconsAndThePanelOpensHoldsAndCloses)
{
    CodedItem knife("KNIF"), pistol("PIST"), nameless(""), unknown("ZZZZ");
    kavrel::BaseItem* items[9] = {&knife, &nameless, &pistol, &unknown};
    hud::SetGadgets(items, 2, true);
    EXPECT_EQ(hud::GetGadgetItem(0), &knife);
    EXPECT_EQ(hud::GetGadgetItem(1), nullptr);
    EXPECT_EQ(hud::GetGadgetItem(3), nullptr) << "no wc_ sprite: an empty slot";
    EXPECT_EQ(hud::GetSelectedGadgetItem(), &pistol);
    EXPECT_TRUE(hud::IsGadgetPanelOpen());
    EXPECT_FLOAT_EQ(hud::s_GadgetPanelFlash, 1.0f);

    // Opens in 1/8 s, holds 2 s after the last opening, closes in 1/8 s.
    const auto step = [](float dt, int n)
    {
        for (int i = 0; i < n; ++i)
            hud::Process(dt, dt);
    };
    step(0.0625f, 2);
    EXPECT_EQ(hud::s_GadgetPanelState, 1);
    step(0.0625f, 1);
    EXPECT_EQ(hud::s_GadgetPanelState, 3);
    step(0.5f, 3);
    hud::SetGadgets(nullptr, -1, true); // again within the hold: it starts over
    EXPECT_EQ(hud::GetSelectedGadget(), 2) << "-1 keeps the selection";
    step(0.0625f, 1);
    step(0.5f, 3);
    EXPECT_EQ(hud::s_GadgetPanelState, 3);
    step(0.5f, 2);
    EXPECT_EQ(hud::s_GadgetPanelState, 2);
    step(0.0625f, 3);
    EXPECT_EQ(hud::s_GadgetPanelState, 0);
    EXPECT_FALSE(hud::IsGadgetPanelOpen());
    // Open while opening or holding; closed and closing are not.
    for (int32_t state = 0; state < 4; ++state)
    {
        hud::s_GadgetPanelState = state;
        EXPECT_EQ(hud::IsGadgetPanelOpen(), state == 1 || state == 3) << state;
    }
    hud::s_GadgetPanelState = 0;

    // Selection -2 closes at once and keeps the slots and the selection; 9 is refused.
    hud::SetGadgets(nullptr, 0, true);
    hud::SetGadgets(nullptr, -2, false);
    EXPECT_EQ(hud::s_GadgetPanelState, 0);
    EXPECT_FLOAT_EQ(hud::s_GadgetPanelAlpha, 0.0f);
    EXPECT_EQ(hud::GetGadgetItem(0), &knife);
    test::LogLines log;
    hud::SetGadgets(nullptr, 9, false);
    EXPECT_EQ(hud::GetSelectedGadget(), 0);
    EXPECT_EQ(hud::GetGadgetItem(9), nullptr);
    EXPECT_FALSE(hud::HasGadgetAmmoIcon(-1));
    hud::SetGadgetAmmo(9, &knife);
    EXPECT_TRUE(log.Contains("Assertion failed! (selected < 9)"));
    EXPECT_TRUE(log.Contains("Assertion failed! (index>=0 && index<9)"));
    EXPECT_TRUE(log.Contains("Assertion failed! (gadget >= 0 && gadget < 9)"));

    // Ammunition icons: a knife-kind weapon goes further out.
    kavrel::BaseCombatWeaponTemplate bladeKind;
    kavrel::BaseCombatWeapon blade;
    bladeKind.m_HudIconId = StringToFourCC("KNIF");
    blade.m_Template = &bladeKind;
    blade.m_WeaponClass = kavrel::BaseCombatWeaponTemplate::CLASS_KNIFE;
    hud::SetGadgetAmmo(2, &blade);
    EXPECT_TRUE(hud::HasGadgetAmmoIcon(2));
    EXPECT_TRUE(hud::IsGadgetAmmoFar(2));
    hud::SetGadgetAmmo(2, &unknown);
    EXPECT_FALSE(hud::HasGadgetAmmoIcon(2));
}

// The control's bar: emptying the selected slot (a thrown knife) leaves nothing selected, so that
// the weapon box never looks for the item of an empty slot; another slot emptied keeps it.
TEST_F(HudKeyHints, TheControlsBarDropsTheSelectionOfASlotItEmpties)
{
    CodedItem knife("KNIF"), pistol("PIST");
    hud::SetGadgetSlot(0, &pistol);
    hud::SetGadgetSlot(2, &knife);
    hud::SelectGadgetSlot(2, false);
    hud::SetGadgetSlot(0, nullptr);
    EXPECT_EQ(hud::GetSelectedGadgetSlot(), 2);
    hud::SetGadgetSlot(2, &knife); // the same item again: still selected
    EXPECT_EQ(hud::GetSelectedGadgetSlot(), 2);
    EXPECT_EQ(hud::GetGadgetSlot(2), &knife);
    EXPECT_EQ(hud::GetGadgetSlot(9), nullptr);
    hud::SetGadgetSlot(2, nullptr);
    EXPECT_EQ(hud::GetSelectedGadgetSlot(), -1);
    hud::SetGadgetSlot(0, &knife);
    EXPECT_EQ(hud::GetGadgetSlot(0), &knife) << "the first slot too";
    EXPECT_EQ(hud::GetGadgetSlot(hud::GetSelectedGadgetSlot()), nullptr);
}

TEST_F(HudKeyHints, TheItemListWrapsAndLeavesOutItemsWithoutIcons)
{
    CodedItem pistol("PIST", "Pistol"), knife("KNIF", "Knife"), lost("NONE", "Lost"), wire("WIRE", "Wire");
    kavrel::BaseItem* items[5] = {nullptr, &pistol, &lost, &knife, &wire};
    constexpr uint32_t kLeft = 0xFF0000u | 203, kRight = 0xFF0000u | 205;
    hud::SetItemSelect(items, 5, 0);
    ASSERT_EQ(hud::GetItemSelectCount(), 4) << "the empty hands stay, an item without a sprite goes";
    const struct
    {
        uint32_t code;
        int32_t expect;
    } moves[] = {{kLeft, 3}, {kRight, 0}, {kRight, 1}, {0xFF0000u | 17, 1}, {2, 2}, {7, 3}, {0xFFFF, 3}, {kRight, 0}};
    for (const auto& m : moves)
    {
        hud::SetItemSelect(nullptr, 0, m.code);
        EXPECT_EQ(hud::GetItemSelectIndex(), m.expect) << std::hex << m.code;
    }
    EXPECT_EQ(hud::GetSelectedEquipItem(), nullptr) << "the empty hands";
    EXPECT_TRUE(hud::HasEquipSelection());
    // A rebuild keeps the index, wrapped into the new size.
    hud::SetItemSelect(nullptr, 0, 3);
    hud::SetItemSelect(items, 2, kRight);
    EXPECT_EQ(hud::GetItemSelectIndex(), 0);
    hud::SetItemSelect(nullptr, 0, 0xFFFFFFFFu);
    EXPECT_FALSE(hud::HasItemSelect());
    EXPECT_EQ(hud::GetSelectedEquipItem(), nullptr);
}

// A new selection flashes the pod: drawn again over it, fading, with the UI server's alpha
// program on for just that draw.
TEST_F(HudKeyHints, TheItemListFlashesItsPodThroughTheAlphaProgram)
{
    ASSERT_TRUE(hud::draw::HasAlphaProgram());
    hud::ComputeScreenMetrics(1280, 720, 0);
    CodedItem pistol("PIST", "Pistol");
    kavrel::BaseItem* items[1] = {&pistol};
    hud::SetItemSelect(items, 1, 0);
    const ui::Sprite* pod = hud::s_Sprites[hud::SPR_W_POD];
    ASSERT_NE(pod, nullptr);
    std::vector<hud::draw::Step> steps;
    hud::draw::s_Record = &steps;
    DrawnBy([] { hud::DrawItemSelect(0.1f, 1.0f, true); });
    hud::draw::s_Record = nullptr;
    std::vector<std::pair<int, uint32_t>> seen; // (kind, colour) of the pod's draws and the program's switches
    for (const hud::draw::Step& s : steps)
        if (s.kind == hud::draw::Step::ALPHA_PROGRAM || (s.kind == hud::draw::Step::SPRITE && s.sprite == pod))
            seen.emplace_back(int(s.kind), s.colour);
    const std::vector<std::pair<int, uint32_t>> expected = {{hud::draw::Step::SPRITE, 0xFFFFFFFFu},
                                                            {hud::draw::Step::ALPHA_PROGRAM, 1u},
                                                            {hud::draw::Step::SPRITE, 0x67FFFFFFu},
                                                            {hud::draw::Step::ALPHA_PROGRAM, 0u}};
    EXPECT_EQ(seen, expected);
    EXPECT_FLOAT_EQ(hud::GetItemSelectFlash(), 0.2f);
    // Once the flash has run out, the pod is drawn once and the program stays off.
    DrawnBy([] { hud::DrawItemSelect(1.0f, 1.0f, true); });
    steps.clear();
    hud::draw::s_Record = &steps;
    DrawnBy([] { hud::DrawItemSelect(0.1f, 1.0f, true); });
    hud::draw::s_Record = nullptr;
    EXPECT_EQ(std::count_if(steps.begin(), steps.end(),
                            [](const hud::draw::Step& s) { return s.kind == hud::draw::Step::ALPHA_PROGRAM; }),
              0);
    hud::SetItemSelect(nullptr, 0, 0xFFFFFFFFu);
}

// The selected icon is drawn opaque; beside it the entries before it, small, as many as the
// list holds besides the selection (two at most).
TEST_F(HudKeyHints, TheItemListShowsUpToTwoEntriesBeforeTheSelection)
{
    hud::ComputeScreenMetrics(1280, 720, 0);
    CodedItem pistol("PIST", "Pistol"), knife("KNIF", "Knife"), wire("WIRE", "Wire");
    kavrel::BaseItem* items[3] = {&pistol, &knife, &wire};
    const ui::Sprite* selected = hud::s_HudSprites->FindSprite("wi_PIST");
    ASSERT_NE(selected, nullptr);
    for (int32_t n = 1; n <= 3; ++n)
    {
        hud::SetItemSelect(items, n, 0);
        std::vector<hud::draw::Step> steps;
        hud::draw::s_Record = &steps;
        DrawnBy([] { hud::DrawItemSelect(0.0f, 1.0f, true); });
        hud::draw::s_Record = nullptr;
        int32_t small = 0, opaque = 0;
        for (const hud::draw::Step& s : steps)
            if (s.kind == hud::draw::Step::SPRITE)
            {
                small += s.colour == 0xC0FFFFFFu ? 1 : 0;
                opaque += s.colour == 0xFFFFFFFFu && s.sprite == selected ? 1 : 0;
            }
        EXPECT_EQ(small, std::min(n - 1, 2)) << n;
        EXPECT_EQ(opaque, 1) << n;
    }
    hud::SetItemSelect(nullptr, 0, 0xFFFFFFFFu);
}

TEST_F(HudKeyHints, TheItemListNamesFirearmsWithTheirAmmunition)
{
    kavrel::BaseCombatWeaponTemplate kind;
    kind.m_HudName = "Pistol";
    kavrel::BaseCombatWeapon gun;
    gun.m_Template = &kind;
    gun.m_WeaponClass = kavrel::BaseCombatWeaponTemplate::CLASS_PISTOL;
    CodedItem plain("KNIF", "Knife");
    char text[64];
    // The reserve is the gun's own spare rounds.
    const struct
    {
        int32_t cartridges, reserve;
        bool single;
        const char* expect;
    } cases[] = {{7, 0, false, "Pistol [07/00]"},  {7, 21, false, "Pistol [07/21]"},
                 {0, 21, false, "Pistol [00/21]"}, {0, 0, false, "Pistol [HUD string 41]"},
                 {3, 0, true, "Pistol [3]"},       {3, 4, true, "Pistol [7]"}};
    for (const auto& c : cases)
    {
        gun.SetCount(c.cartridges);
        gun.m_SavedOnly = c.reserve;
        kind.m_OneBulletReload = c.single;
        hud::FormatItemSelectText(&gun, text, int32_t(sizeof(text)));
        EXPECT_STREQ(text, c.expect);
    }
    hud::FormatItemSelectText(&plain, text, int32_t(sizeof(text)));
    EXPECT_STREQ(text, "Knife");
    hud::FormatItemSelectText(nullptr, text, int32_t(sizeof(text)));
    EXPECT_STREQ(text, "HUD string 6");
    hud::FormatItemSelectText(&plain, text, 4);
    EXPECT_STREQ(text, "Kni");
}

} // namespace
} // namespace HudTest
