// The in-game panels on the real UI server over the headless device: the weapon box's counter and
// its blinking empty clip, the gadget panel's opening and hold, the subtitle's cut and wrap, the
// player message rows, the decoy plate, the health and danger colours, the examined picture's
// requests and placement, the weapon panel's prompt, and a whole in-game frame against its
// checked-in picture.
#include "Client/tests/HudTestSupport.h"
#include "Client/player/ActorControl.h"

#include "Client/characters/BaseCombatActor.h"
#include "Client/player/ActorControlHands.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/objects/BaseCombatWeaponTemplate.h"
#include "Client/hud/HudDraw.h"
#include "Client/hud/HudInternal.h"
#include "Client/hud/HudKeyHints.h"
#include "Client/hud/HudPanels.h"
#include "Client/hud/HudPlayerSelect.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Platform/gpu/tests/ReferenceImage.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Texture.h"
#include "support/FuzzSeeds.h"
#include "support/LogLines.h"
#include "ImageWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <functional>
#include <string>

namespace HudTest
{
namespace
{

using kavrel::BaseCombatWeapon;
using kavrel::BaseCombatWeaponTemplate;

class HudPanels : public HudFixture
{
protected:
    void SetUp() override
    {
        HudFixture::SetUp();
        ASSERT_TRUE(StartHud());
        // Glyphs four times the cell font's: a subtitle line holds 27 characters.
        uiwriters::FontDesc font = CellFont();
        font.lineHeight = 40;
        for (uiwriters::GlyphRecord& g : font.glyphs)
        {
            g.width = uint16_t(g.width * 4);
            g.height = uint16_t(g.height * 4);
            g.offsetY = int16_t(g.offsetY * 4);
            g.advance = int16_t(g.advance * 4);
        }
        Write("ui/hud.vfnt", uiwriters::FontFile(font));
        WritePanelSprites();
        WriteStandardConfig();
        LoadHudStrings(int32_t(hud::HUD_NUM_STRINGS));
        ASSERT_TRUE(hud::Initialize("ui\\ui.veskvs"));
        hud::ComputeScreenMetrics();
        m_State->level.m_PlayerControls.As<Vesk::kavrel::ActorControl>(0).m_ControlActor = &m_Actor;
        m_Pistol.ResetForAllocation(0);
        m_Pistol.m_Template = &m_PistolTemplate;
        m_Pistol.m_WeaponClass = BaseCombatWeaponTemplate::CLASS_PISTOL;
        m_Pistol.m_ItemFlags |= 4u;
        m_PistolTemplate.m_ClipSize = 7;
        m_PistolTemplate.m_WeaponId = 0x50495354u; // 'PIST'
    }
    void TearDown() override
    {
        m_State->level.m_PlayerControls.As<Vesk::kavrel::ActorControl>(0).m_ControlActor = nullptr;
        m_Pistol.m_Template = nullptr;
        hud::Shut();
        HudFixture::TearDown();
    }
    // The vertices the calls write into the batch, flushes and all.
    std::vector<ui::UIVertex> Drawn(const std::function<void()>& draw)
    {
        m_Server->BeginFrame();
        m_UI->BeginScene();
        m_UI->DrawRect(0, 0, 1, 1, 0);
        const int32_t first = m_UI->m_VBPos;
        draw();
        const int32_t count = m_UI->m_VBPos - first;
        m_UI->EndScene(false);
        m_Server->EndFrame();
        return count > 0 ? Vertices(first, count) : std::vector<ui::UIVertex>{};
    }
    // The sprites of one atlas of 32 x 32 cells, each cell a tint of its own with a light edge; the
    // panels' own sprites at sizes near the game's, the others (the portraits' stand-in
    // "shadow_icon" among them) 16 x 16.
    void WritePanelSprites()
    {
        Write("ui/panels_atlas.tga", imagewriter::Tga(512, 512,
                                                      [](uint32_t, uint32_t, uint32_t x, uint32_t y)
                                                      {
                                                          const uint32_t cell = (y / 32) * 16 + x / 32;
                                                          const uint32_t cx = x % 32, cy = y % 32;
                                                          if (cx < 2 || cy < 2 || cx > 29 || cy > 29)
                                                              return 0xFFD6CEB2u;
                                                          return 0xC8000000u | ((40 + cell * 37 % 160) << 16) |
                                                                 ((60 + cell * 17 % 140) << 8) | (80 + cell * 23 % 120);
                                                      }));
        std::vector<std::string> names = hudwriters::HudSpriteNames();
        names.emplace_back("wc_PIST");
        std::vector<hudwriters::SpriteEntry> sprites =
            hudwriters::AtlasSprites(names, "ui:panels_atlas.tga", 32, 512);
        const struct Size
        {
            const char* name;
            int32_t w, h;
        } sizes[] = {{"w_pod", 160, 48},    {"w_podsel3", 200, 72}, {"w_podsel", 128, 96}, {"threat_p", 64, 64},
                     {"t_health", 48, 48},  {"t_stamina", 48, 48},  {"xbtn_fon", 64, 32},  {"w_ammo", 64, 16},
                     {"wc_PIST", 96, 48},   {"pricel_m", 24, 24},   {"threat_!", 48, 48},  {"w_cnt", 40, 24}};
        for (hudwriters::SpriteEntry& e : sprites)
        {
            e.width = e.height = 16;
            for (const Size& z : sizes)
                if (e.name == z.name)
                    e.width = z.w, e.height = z.h;
        }
        Write("ui/hud_sprites.veskvs", hudwriters::SpriteFile(sprites));
    }
    template <class F> void InFrame(F&& f)
    {
        m_Server->BeginFrame();
        m_UI->BeginScene();
        f();
        m_UI->EndScene(false);
        m_Server->EndFrame();
    }
    static size_t CountColour(const std::vector<ui::UIVertex>& v, uint32_t colour)
    {
        return size_t(std::count_if(v.begin(), v.end(), [&](const ui::UIVertex& x) { return x.color == colour; }));
    }
    void SelectGadget(kavrel::BaseItem* item, int32_t spare)
    {
        hud::weapon::SelectedGadget = 0;
        hud::weapon::GadgetItems[0] = item;
        hud::weapon::GadgetSprites[0] = hud::GetSprite("i_gun");
        if (kavrel::BaseCombatWeapon* w = kavrel::AsWeapon(item))
            w->m_SavedOnly = spare;
    }

    kavrel::BaseCombatActor m_Actor;
    BaseCombatWeapon m_Pistol;
    BaseCombatWeaponTemplate m_PistolTemplate;
};

TEST_F(HudPanels, TheWeaponBoxCounterByWeapon)
{
    BaseCombatWeaponTemplate counted, plain;
    counted.m_Flags = BaseCombatWeaponTemplate::WF_HAS_COUNT;
    BaseCombatWeapon item;
    item.ResetForAllocation(0);
    const struct Case
    {
        const char* what;
        BaseCombatWeaponTemplate* tmpl;
        int32_t weaponClass, flag4, clip, spare, counter;
    } cases[] = {
        {"a pistol with spares: clip/spare", &plain, 1, 1, 7, 21, -1},
        {"a pistol without spares: its clip", &plain, 1, 1, 7, 0, 7},
        {"HasCount pools clip and spares", &counted, 1, 0, 2, 3, 5},
        {"a pooled count above 99 turns to clip/spare", &counted, 1, 0, 60, 50, -1},
        {"99 still one number", &counted, 1, 0, 60, 39, 99},
        {"chloroform counts without the flag", &plain, 11, 0, 1, 0, 1},
        {"a knife counts nothing", &plain, 4, 0, 1, 0, hud::kNoCounter},
    };
    for (const Case& c : cases)
    {
        item.m_Template = c.tmpl;
        item.m_WeaponClass = c.weaponClass;
        item.m_ItemFlags = c.flag4 != 0 ? 4u : 0u;
        item.m_Cartridges = c.clip;
        EXPECT_EQ(hud::GadgetCounter(&item, c.spare), c.counter) << c.what;
    }
    item.m_Template = nullptr;
    EXPECT_EQ(hud::GadgetCounter(nullptr, 3), hud::kNoCounter);
}

TEST_F(HudPanels, TheWeaponPanelsSpareUnitsFollowTheWeaponInTheHands)
{
    BaseCombatWeaponTemplate counted;
    counted.m_Flags = BaseCombatWeaponTemplate::WF_HAS_COUNT;
    BaseCombatWeapon chloroform;
    chloroform.ResetForAllocation(0);
    chloroform.m_Template = &counted;
    chloroform.m_WeaponClass = BaseCombatWeaponTemplate::CLASS_CHLOROFORM;
    const struct Case
    {
        const char* what;
        BaseCombatWeapon* weapon;
        int32_t clip, reserve, units;
    } cases[] = {
        {"a pistol: three magazines of 7 in 21", &m_Pistol, 7, 21, 3},
        {"the last magazine partly filled", &m_Pistol, 7, 22, 4},
        {"no reserve", &m_Pistol, 3, 0, 0},
        {"a chloroform's uses", &chloroform, 3, 9, 3},
    };
    for (const Case& c : cases)
    {
        c.weapon->m_Cartridges = c.clip;
        c.weapon->m_SavedOnly = c.reserve;
        hud::FollowWeaponInHand(c.weapon, 0.1f);
        EXPECT_EQ(hud::weapon::SpareUnits, c.units) << c.what;
    }
    // A weapon with "HasCount" shows its rounds and reserve together.
    chloroform.m_WeaponClass = BaseCombatWeaponTemplate::CLASS_KNIFE;
    EXPECT_EQ(hud::WeaponSpareUnits(&chloroform), 12);
    chloroform.m_Template = nullptr;
    EXPECT_EQ(hud::WeaponSpareUnits(&chloroform), -1) << "a plain knife counts nothing";
    EXPECT_EQ(hud::WeaponSpareUnits(nullptr), -1);
    // A gun whose template gives no clip size counts its reserve in rounds.
    m_PistolTemplate.m_ClipSize = 0;
    m_Pistol.m_SavedOnly = 5;
    EXPECT_EQ(hud::WeaponSpareUnits(&m_Pistol), 5);
    m_PistolTemplate.m_ClipSize = 7;
    hud::ClearAll();
}

TEST_F(HudPanels, AnEmptyClipBlinksItsZerosEveryFifthOfASecondWhileTheSparesStay)
{
    SelectGadget(&m_Pistol, 21);
    const auto glyphs = [&](float dt)
    {
        // The box, the icon, then six vertices a character.
        return (Drawn([&] { hud::DrawGadgetPanel(dt, 1.0f, true); }).size() - 12) / 6;
    };
    m_Pistol.m_Cartridges = 7;
    EXPECT_EQ(glyphs(0.1f), 5u) << "07/21";
    m_Pistol.m_Cartridges = 0;
    std::vector<size_t> seen;
    for (int i = 0; i < 9; ++i)
        seen.push_back(glyphs(0.1f));
    // "00/21", then "/21" and "00/21" by turns, each 0.2 s long.
    EXPECT_EQ(seen, (std::vector<size_t>{5, 3, 3, 5, 5, 3, 3, 5, 5}));
    // The counts are written as they are, with at least two digits.
    m_Pistol.m_Cartridges = 7;
    m_Pistol.m_SavedOnly = 150;
    EXPECT_EQ(glyphs(0.1f), 6u) << "07/150";
    m_Pistol.m_Cartridges = 120;
    EXPECT_EQ(glyphs(0.1f), 7u) << "120/150";
}

// A single counter (a chloroform's uses) blinks its 0 and shows steadily with uses; after uses
// return and run out again its 0 starts shown.
TEST_F(HudPanels, ASingleCounterStartsItsBlinkShownAfterItHadUses)
{
    m_Pistol.m_WeaponClass = BaseCombatWeaponTemplate::CLASS_CHLOROFORM;
    SelectGadget(&m_Pistol, 0);
    const auto shown = [&](float dt)
    {
        // The box and the icon, then the counter's plate and its one glyph.
        return Drawn([&] { hud::DrawGadgetPanel(dt, 1.0f, true); }).size() > 12;
    };
    m_Pistol.m_Cartridges = 0;
    int32_t frames = 0;
    while (shown(0.1f) && frames < 10)
        ++frames;
    ASSERT_LT(frames, 10) << "the 0 blinks";
    m_Pistol.m_Cartridges = 3;
    EXPECT_TRUE(shown(0.0f));
    m_Pistol.m_Cartridges = 0;
    EXPECT_TRUE(shown(0.0f)) << "the blink starts shown";
    m_Pistol.m_WeaponClass = BaseCombatWeaponTemplate::CLASS_PISTOL;
}

TEST_F(HudPanels, HalfOpenTheWheelTakesTheIconHalfwayAndTheBoxFadesToNinety)
{
    m_Pistol.m_Cartridges = 7;
    SelectGadget(&m_Pistol, 0);
    hud::s_GadgetPanelState = 1;
    hud::s_GadgetPanelAlpha = 0.5f;
    std::vector<ui::UIVertex> v = Drawn([] { hud::DrawGadgetPanel(0.0f, 1.0f, true); });
    EXPECT_EQ(CountColour(v, 0x5AFFFFFFu), 6u) << "the box at alpha 90";
    // The selected icon between the box (x0 + box width - 32) and its wheel place at the top.
    const ui::Sprite* box = hud::GetSprite("w_podsel");
    const ui::Sprite* pad = hud::GetSprite("w_selpad");
    ASSERT_NE(box, nullptr);
    ASSERT_NE(pad, nullptr);
    const float boxX = 0.02734375f * 1280.0f + float(box->m_Width) - 32.0f;
    const float wheelX = 0.09375f * 1280.0f + float(pad->m_Width) * 0.5f;
    float iconX = 0.0f;
    for (size_t i = 0; i + 6 <= v.size(); i += 6)
        if (v[i].color == 0xFFFFFFFFu)
        {
            float l = 1e9f, r = -1e9f;
            for (size_t k = i; k < i + 6; ++k)
                l = std::min(l, v[k].x), r = std::max(r, v[k].x);
            iconX = (l + r) * 0.5f + 0.5f;
        }
    EXPECT_NEAR(iconX, (boxX + wheelX) * 0.5f, 0.5f);
    // Slot 8 shows in the box but never in the wheel.
    hud::weapon::SelectedGadget = 8;
    hud::weapon::GadgetItems[8] = &m_Pistol;
    hud::weapon::GadgetSprites[8] = hud::GetSprite("i_gun");
    hud::s_GadgetPanelState = 0;
    EXPECT_FALSE(Drawn([] { hud::DrawGadgetPanel(0.0f, 1.0f, true); }).empty());
    hud::weapon::SelectedGadget = 9;
    EXPECT_TRUE(Drawn([] { hud::DrawGadgetPanel(0.0f, 1.0f, true); }).empty()) << "there is no tenth slot";
    hud::weapon::SelectedGadget = 8;
    hud::s_GadgetPanelState = 3;
    hud::s_GadgetPanelAlpha = 1.0f;
    hud::weapon::GadgetItems[0] = nullptr;
    hud::weapon::GadgetSprites[0] = nullptr;
    v = Drawn([] { hud::DrawGadgetPanel(0.0f, 1.0f, true); });
    EXPECT_EQ(CountColour(v, 0xB2FFFFFFu), 0u) << "no slot icon in the wheel";
}

TEST_F(HudPanels, TheWheelShowsASlotsAmmunitionIconOutsideItFartherForAKnife)
{
    SelectGadget(&m_Pistol, 0);
    hud::s_GadgetPanelState = 3;
    hud::s_GadgetPanelAlpha = 1.0f;
    hud::weapon::GadgetItems[1] = &m_Pistol;
    hud::weapon::GadgetSprites[1] = hud::GetSprite("i_gun");
    const ui::Sprite* pad = hud::GetSprite("w_selpad");
    ASSERT_NE(pad, nullptr);
    const float cx = 0.09375f * 1280.0f + float(pad->m_Width) * 0.5f;
    const float cy = 0.75f * float(hud::s_ScreenHeight) + float(pad->m_Height) * hud::s_ScaleY * 0.5f;
    const float t = -3.14159265f / 4.0f;        // slot 1, up and to the right
    m_PistolTemplate.m_HudIconId = 0x50495354u; // 'PIST': the "wc_PIST" icon
    BaseCombatWeapon knife;
    knife.ResetForAllocation(0);
    knife.m_Template = &m_PistolTemplate;
    knife.m_WeaponClass = BaseCombatWeaponTemplate::CLASS_KNIFE;
    const struct Case
    {
        BaseCombatWeapon* ammo;
        float radius;
    } cases[] = {{&m_Pistol, 110.0f}, {&knife, 125.0f}, {nullptr, 0.0f}};
    for (const Case& c : cases)
    {
        hud::SetGadgetAmmo(1, c.ammo);
        const std::vector<ui::UIVertex> v = Drawn([] { hud::DrawGadgetPanel(0.0f, 1.0f, true); });
        // The ammunition icon in the wheel's dimmest white.
        std::vector<ui::UIVertex> icon;
        std::copy_if(v.begin(), v.end(), std::back_inserter(icon),
                     [](const ui::UIVertex& x) { return x.color == 0x99FFFFFFu; });
        if (c.ammo == nullptr)
        {
            EXPECT_TRUE(icon.empty()) << "a slot without ammunition shows none";
            continue;
        }
        ASSERT_EQ(icon.size(), 6u) << c.radius;
        float l = 1e9f, r = -1e9f, top = 1e9f, bottom = -1e9f;
        for (const ui::UIVertex& x : icon)
            l = std::min(l, x.x), r = std::max(r, x.x), top = std::min(top, x.y),
            bottom = std::max(bottom, x.y);
        EXPECT_NEAR((l + r) * 0.5f + 0.5f, cx + c.radius * std::cos(t) * hud::s_ScaleX, 1.0f) << c.radius;
        EXPECT_NEAR((top + bottom) * 0.5f + 0.5f, cy + c.radius * std::sin(t) * hud::s_ScaleY, 1.0f)
            << c.radius;
        EXPECT_NEAR(r - l, 0.39f * 96.0f * hud::s_ScaleX, 1.0f)
            << "0.6 of the slot icons' 0.65 of the 96 wide icon";
    }
    // A weapon without an icon of its own still sets its slot's placing: after a knife, a pistol
    // with no icon brings the slot's next icon back to the near ring.
    BaseCombatWeaponTemplate plain;
    plain.m_HudIconId = 0x4E4F4E45u; // 'NONE': no "wc_NONE" sprite
    BaseCombatWeapon unseen;
    unseen.ResetForAllocation(0);
    unseen.m_Template = &plain;
    unseen.m_WeaponClass = BaseCombatWeaponTemplate::CLASS_PISTOL;
    hud::SetGadgetAmmo(1, &knife);
    EXPECT_TRUE(hud::IsGadgetAmmoFar(1));
    hud::SetGadgetAmmo(1, &unseen);
    EXPECT_FALSE(hud::HasGadgetAmmoIcon(1));
    EXPECT_FALSE(hud::IsGadgetAmmoFar(1));
    knife.m_Template = nullptr;
    hud::weapon::GadgetItems[1] = nullptr;
    hud::weapon::GadgetSprites[1] = nullptr;
}

TEST_F(HudPanels, TheGadgetPanelOpensInAnEighthAndHoldsTwoSeconds)
{
    m_State->pad = true;
    SelectGadget(&m_Pistol, 0);
    hud::s_GadgetPanelState = 1;
    const struct Step
    {
        float dt;
        int32_t state;
        float alpha;
    } steps[] = {
        {1.0f / 16.0f, 1, 0.5f}, {1.0f / 16.0f + 0.001f, 3, 1.0f}, {1.0f, 3, 1.0f},
        {0.99f, 3, 1.0f},        {0.02f, 2, 1.0f},                 {1.0f / 16.0f, 2, 0.5f},
        {1.0f / 16.0f + 0.001f, 0, 0.0f},
    };
    for (const Step& s : steps)
    {
        InFrame([&] { hud::Process(s.dt, s.dt); });
        EXPECT_EQ(hud::s_GadgetPanelState, s.state) << s.dt;
        EXPECT_NEAR(hud::s_GadgetPanelAlpha, s.alpha, 0.01f) << s.dt;
    }
}

TEST_F(HudPanels, ASubtitleIsCutTo383BytesAndEightLines)
{
    std::string longText(500, 'x');
    hud::SetSubtitle(longText.c_str(), false, 5.0f);
    EXPECT_EQ(std::string(hud::GetSubtitle()).size(), 383u);
    EXPECT_EQ(hud::s_SubtitleLineCount, 1) << "one word keeps its line";
    test::WriteFuzzSeed("hud_subtitle", "long_word", longText.data(), longText.size());

    // Words wider than half the line (65 % of the width) each: one a line, the eighth holds the rest.
    std::string words;
    for (int i = 0; i < 12; ++i)
        words += std::string(20, char('a' + i)) + " ";
    hud::SetSubtitle(words.c_str(), false, 5.0f);
    ASSERT_EQ(hud::s_SubtitleLineCount, 8);
    EXPECT_EQ(std::string(hud::s_SubtitleLines[0]), std::string(20, 'a'));
    EXPECT_EQ(std::string(hud::s_SubtitleLines[7]), words.substr(7 * 21));
    EXPECT_EQ(hud::GetSubtitle(), words.substr(0, 383)) << "the whole text stays readable";
    test::WriteFuzzSeed("hud_subtitle", "twelve_words", words.data(), words.size());

    // The save keeps the whole text, not its first line.
    const std::string path = m_Dir + "/hud.sav";
    ISave* save = ISave::CreateInterface(ISave::KIND_DEFAULT, path.c_str());
    ASSERT_NE(save, nullptr);
    EXPECT_TRUE(hud::SaveState(save));
    EXPECT_TRUE(save->Close());
    save->Release();
    hud::ClearAll();
    EXPECT_STREQ(hud::GetSubtitle(), "");
    ILoad* load = ILoad::CreateInterface(ILoad::KIND_FILE, path.c_str());
    ASSERT_NE(load, nullptr);
    EXPECT_TRUE(hud::LoadState(load));
    load->Release();
    EXPECT_EQ(hud::GetSubtitle(), words.substr(0, 383));
    EXPECT_EQ(hud::s_SubtitleLineCount, 8);
}

TEST_F(HudPanels, TheSubtitleDrawsUpwardsFromItsLastLineAndRunsOutWhileHidden)
{
    hud::SetSubtitle("one line", false, 3.0f);
    float top = 0.0f;
    std::vector<ui::UIVertex> v = Drawn([&] { top = hud::DrawSubtitle(0.5f, 1.0f); });
    EXPECT_FLOAT_EQ(top, 0.88f) << "one line: its own y";
    EXPECT_EQ(CountColour(v, 0xFFFFFFFFu), 7u * 6u) << "seven glyphs, white";
    EXPECT_EQ(CountColour(v, 0x5C000000u), 7u * 6u) << "their shadow, black at 92";

    const std::string three = std::string(20, 'a') + " " + std::string(20, 'b') + " " + std::string(20, 'c');
    hud::SetSubtitle(three.c_str(), false, 1.0f);
    ASSERT_EQ(hud::s_SubtitleLineCount, 3);
    v = Drawn([&] { top = hud::DrawSubtitle(0.0f, 1.0f); });
    // Lines of the font's 40 pixels x its height scale 1 x 1.05 apart.
    EXPECT_NEAR(top, 0.88f - 2.0f * 40.0f * 1.05f / 720.0f, 1e-4f);
    EXPECT_EQ(CountColour(v, 0x7FFFFFFFu), 60u * 6u) << "the last 2 s fade it: alpha 127 at 1 s";

    hud::SetSubtitle("by the cut scene", true, 2.0f);
    v = Drawn([&] { top = hud::DrawSubtitle(1.5f, 1.0f); });
    EXPECT_EQ(v.size(), 0u) << "hidden from the player's own camera";
    EXPECT_FLOAT_EQ(top, 0.88f);
    EXPECT_EQ(hud::s_SubtitleLineCount, 1);
    hud::DrawSubtitle(1.0f, 1.0f);
    EXPECT_EQ(hud::s_SubtitleLineCount, 0) << "its time ran out all the same";
    EXPECT_STREQ(hud::GetSubtitle(), "");
}

TEST_F(HudPanels, MessageRowsFollowTheIconAndAPlayerOutsideTheLevelIsSkipped)
{
    test::LogLines log;
    m_State->level.m_NumPlayers = 3;
    for (int32_t i = 0; i < 3; ++i)
        hud::s_PlayerHud[i].fade = 1.0f;
    hud::SetPlayerMessage(1, "over here", 0.5f, 100, false);
    hud::s_PlayerHud[1].fade = 1.0f;
    float y = 0.0f;
    std::vector<ui::UIVertex> v = Drawn(
        [&]
        {
            for (int32_t i = 0; i < 3; ++i)
                hud::DrawPlayerMessage(i, 1.0f, 1.0f, y);
        });
    // The fixture's icons are 16 high: rows of 16 x 0.5 x 1.3 pixels, also for records without text.
    EXPECT_FLOAT_EQ(y, 3.0f * 16.0f * 0.5f * 1.3f);
    EXPECT_TRUE(log.Contains("WARNING: Not found hud icon for")) << "shadow_icon takes the place";
    EXPECT_EQ(CountColour(v, 0x00000000u), 6u) << "the ending strip is drawn once more at alpha 0";
    EXPECT_STREQ(hud::s_PlayerHud[1].text, "") << "and its text is gone";

    y = 0.0f;
    m_State->level.m_NumPlayers = 1;
    v = Drawn([&] { hud::DrawPlayerMessage(2, 0.1f, 1.0f, y); });
    EXPECT_TRUE(log.Contains("Assertion failed! (index < m_NumPlayers)"));
    EXPECT_TRUE(v.empty());
    EXPECT_FLOAT_EQ(y, 0.0f);
    Drawn([&] { hud::DrawPlayerMessage(-1, 0.1f, 1.0f, y); });
    EXPECT_FLOAT_EQ(y, 0.0f);
}

TEST_F(HudPanels, TheDecoyPlateShowsItsMessageAndHidesWithoutLosingItsClock)
{
    test::LogLines log;
    BaseCombatWeaponTemplate tmpl;
    tmpl.m_FuseTime = 10.0f;
    tmpl.m_ExplosionRadius = 100.0f;
    BaseCombatWeapon decoy;
    decoy.ResetForAllocation(0);
    decoy.m_Template = &tmpl;
    decoy.m_WeaponClass = BaseCombatWeaponTemplate::CLASS_ATTRACTOR;
    decoy.m_TimeA = 5.0f;
    decoy.m_VmfNode.m_World = &m_State->world;
    m_Actor.m_CombatFlags |= kavrel::COMBAT_HAS_ATTRACTOR;
    hud::game::Decoy = &decoy;
    // The last HUD string is a message; one past it is reported and shows the lighting hint.
    hud::game::DecoyMessageId = 66;
    Drawn([] { hud::DrawDecoy(0.0f); });
    EXPECT_EQ(hud::game::DecoyMessageId, 66);
    EXPECT_FALSE(log.Contains("Assertion failed! (game::DecoyMessageId<HUD_NUM_STRINGS)"));
    hud::game::DecoyMessageId = 67;
    hud::game::DecoyTime = 2.0f;
    Drawn([] { hud::DrawDecoy(0.25f); });
    EXPECT_TRUE(log.Contains("Assertion failed! (game::DecoyMessageId<HUD_NUM_STRINGS)"));
    EXPECT_EQ(hud::game::DecoyMessageId, 255) << "the lighting hint in its place";
    EXPECT_FLOAT_EQ(hud::game::DecoyTime, 3.0f) << "4 units a second";

    // Hidden during a takedown and outside the idle state: the clock stands still.
    hud::s_TakedownActive = true;
    EXPECT_TRUE(Drawn([] { hud::DrawDecoy(1.0f); }).empty());
    hud::s_TakedownActive = false;
    hud::s_State = hud::HUD_STATE_MAP;
    EXPECT_TRUE(Drawn([] { hud::DrawDecoy(1.0f); }).empty());
    hud::s_State = hud::HUD_STATE_IDLE;
    EXPECT_FLOAT_EQ(hud::game::DecoyTime, 3.0f);

    // The fuse burnt out: the fuse-ended message, shown from the next frame.
    decoy.m_TimeA = 0.0f;
    Drawn([] { hud::DrawDecoy(0.0f); });
    EXPECT_EQ(hud::game::DecoyMessageId, 48);
    EXPECT_TRUE(hud::game::DecoyFuseEnded);
    EXPECT_FLOAT_EQ(hud::game::DecoyTime, 0.0f);

    // Off the world: the panel lets it go.
    decoy.m_VmfNode.m_World = nullptr;
    Drawn([] { hud::DrawDecoy(0.1f); });
    EXPECT_EQ(hud::game::Decoy, nullptr);
    decoy.m_Template = nullptr;
}

TEST_F(HudPanels, HealthColoursTheGaugeAndNoControlledCharacterSkipsThePanel)
{
    const struct Case
    {
        uint8_t health;
        uint32_t colour;
    } cases[] = {{64, 0xFFFF7F7Fu}, {200, 0xFFFFFFFFu}, {0, 0xFFFF0000u}, {127, 0xFFFFFDFDu}};
    for (const Case& c : cases)
    {
        hud::s_HealthShowTime = 15.0f;
        m_Actor.m_Health = c.health;
        const std::vector<ui::UIVertex> v = Drawn([] { hud::DrawHealthPanel(0.0f, 1.0f, true); });
        EXPECT_GE(CountColour(v, c.colour), 6u + 3u * 4u) << int(c.health) << ": the icon and the ring";
    }

    // Health 47 holds the gauge up; at 48 and more it counts its 15 s down.
    m_Actor.m_Health = 47;
    hud::s_HealthShowTime = 1.0f;
    Drawn([] { hud::DrawHealthPanel(3.0f, 1.0f, true); });
    EXPECT_FLOAT_EQ(hud::s_HealthShowTime, 15.0f);
    m_Actor.m_Health = 48;
    Drawn([] { hud::DrawHealthPanel(3.0f, 1.0f, true); });
    EXPECT_FLOAT_EQ(hud::s_HealthShowTime, 12.0f);

    // A full energy bar fades its gauge out over 8 s.
    hud::s_StaminaValue = 1.0f;
    hud::s_EnergyPanelAlpha = 1.0f;
    Drawn([] { hud::DrawHealthPanel(4.0f, 1.0f, true); });
    EXPECT_FLOAT_EQ(hud::s_EnergyPanelAlpha, 0.5f);

    // A second of instinct: puffs at the ring's end, at most 16, each living 0.25 to 0.75 s.
    m_State->world.instinct = true;
    hud::s_StaminaValue = 0.5f;
    int32_t most = 0;
    for (int i = 0; i < 60; ++i)
    {
        Drawn([] { hud::DrawHealthPanel(1.0f / 60.0f, 1.0f, true); });
        most = std::max(most, hud::s_BurnPuffCount);
        for (int32_t k = 0; k < hud::s_BurnPuffCount; ++k)
            EXPECT_TRUE(hud::s_BurnPuffs[k].life >= 0.5f && hud::s_BurnPuffs[k].life <= 1.5f);
    }
    EXPECT_GT(most, 4);
    EXPECT_LE(most, hud::kMaxBurnPuffs);
    // A puff is added once the spawn clock passes 1, not when it reaches it.
    hud::s_BurnPuffCount = 0;
    hud::s_BurnPuffClock = 0.0f;
    Drawn([] { hud::DrawHealthPanel(0.0625f, 1.0f, true); });
    EXPECT_EQ(hud::s_BurnPuffCount, 0) << "the clock at 1";
    Drawn([] { hud::DrawHealthPanel(0.0625f, 1.0f, true); });
    EXPECT_EQ(hud::s_BurnPuffCount, 1);
    EXPECT_FLOAT_EQ(hud::s_BurnPuffClock, 0.0f);
    m_State->world.instinct = false;
    hud::s_HealthShowTime = 8.0f;

    // No controlled character: nothing drawn, no timer moves; a control index outside the
    // players is none.
    m_State->level.m_CurrentControl = kavrel::Level::MAX_PLAYERS;
    EXPECT_TRUE(Drawn([] { hud::DrawHealthPanel(1.0f, 1.0f, true); }).empty());
    m_State->level.m_CurrentControl = 0;
    m_State->level.m_PlayerControls.As<Vesk::kavrel::ActorControl>(0).m_ControlActor = nullptr;
    const std::vector<ui::UIVertex> v = Drawn([] { hud::DrawHealthPanel(1.0f, 1.0f, true); });
    EXPECT_TRUE(v.empty());
    EXPECT_FLOAT_EQ(hud::s_HealthShowTime, 8.0f) << "no timer moves";
}

// The tracked task's card stays while the controlled character keeps the state he had when it was
// asked for; in another state its time runs down.
TEST_F(HudPanels, TheTaskMarkerHoldsWhileTheCharacterKeepsItsState)
{
    m_State->level.AddMissionTask("First", 0x54534B30u, "", 0); // 'TSK0'
    m_Actor.GetAnimContext().m_StateID = 5;
    hud::s_TaskMarkerIndex = 0;
    hud::s_TaskMarkerForced = false;
    hud::s_TaskMarkerShowTime = 2.0f;
    hud::s_TaskMarkerStateId = 5;
    InFrame([] { hud::Process(0.5f, 0.5f); });
    EXPECT_FLOAT_EQ(hud::s_TaskMarkerShowTime, 2.0f) << "the same state holds the card";
    // A busy character (his own flag word) lets it run down; the level's marks of its player
    // slots do not.
    const struct
    {
        uint32_t flags, levelMarks;
        int32_t state;
        float left;
    } cases[] = {{kavrel::BaseActor::F_BUSY, 0, 5, 1.5f}, {0, 0x10u, 5, 2.0f}, {0, 0, 6, 1.5f}};
    for (const auto& c : cases)
    {
        hud::s_TaskMarkerShowTime = 2.0f;
        m_Actor.m_Flags = c.flags;
        m_Actor.m_StateFlags = c.levelMarks;
        m_Actor.GetAnimContext().m_StateID = c.state;
        InFrame([] { hud::Process(0.5f, 0.5f); });
        EXPECT_FLOAT_EQ(hud::s_TaskMarkerShowTime, c.left) << c.flags << " " << c.levelMarks << " " << c.state;
    }
    m_Actor.m_Flags = m_Actor.m_StateFlags = 0;
    m_Actor.GetAnimContext().m_StateID = -1;
    // Forced on, the card comes up however short its time; let go with no time left, it fades.
    hud::s_TaskMarkerShowTime = 0.0f;
    hud::s_TaskMarkerAlpha = 0.0f;
    hud::s_TaskMarkerForced = true;
    InFrame([] { hud::Process(0.125f, 0.125f); });
    EXPECT_FLOAT_EQ(hud::s_TaskMarkerAlpha, 1.0f);
    hud::s_TaskMarkerForced = false;
    InFrame([] { hud::Process(0.03125f, 0.03125f); });
    EXPECT_FLOAT_EQ(hud::s_TaskMarkerAlpha, 0.5f);
    // The card is drawn only while its alpha is above 0.01.
    const auto drawnAt = [&](float alpha)
    {
        hud::s_TaskMarkerAlpha = alpha;
        return Drawn([] { hud::Process(0.0f, 0.0f); }).size();
    };
    const size_t none = drawnAt(0.0f);
    EXPECT_EQ(drawnAt(0.01f), none);
    EXPECT_GT(drawnAt(0.02f), none);
    hud::s_TaskMarkerIndex = -1;
}

// A player in danger above 0.6 without a message of his own gets HUD string 46 for 4 s at
// priority 64; the controlled player and a lower danger get none.
TEST_F(HudPanels, APlayerInDangerGetsTheDangerMessage)
{
    m_State->level.m_NumPlayers = 3;
    m_State->level.m_CurrentControl = 0;
    const struct
    {
        int32_t player;
        float danger;
        bool message;
    } cases[] = {{1, 0.7f, true}, {1, 0.6f, false}, {2, 0.95f, true}, {0, 0.9f, false}};
    for (const auto& c : cases)
    {
        hud::ResetPlayerMessages();
        hud::s_PlayerHud[c.player].dangerLevel = c.danger;
        InFrame([] { hud::Process(0.0f, 0.0f); });
        const hud::PlayerHud& p = hud::s_PlayerHud[c.player];
        EXPECT_EQ(std::string(p.text) == "HUD string 46", c.message) << c.player << " " << c.danger;
        if (c.message)
        {
            EXPECT_EQ(p.priority, 64);
            EXPECT_FLOAT_EQ(p.timeLeft, 4.0f);
        }
    }
    hud::ResetPlayerMessages();
    m_State->level.m_NumPlayers = 1;
}

// The danger filter pulses the world's parameter 5 while the danger is above 0.5 and holds it at
// 0 above 0.99; once the danger is gone the pulse and the filter end, and a heartbeat left
// playing is stopped.
TEST_F(HudPanels, TheDangerFilterAndTheHeartbeatFollowTheControlledPlayersDanger)
{
    HudWorld& world = m_State->world;
    const struct
    {
        float danger;
        bool pulse;  // parameter 5 follows the pulse
        bool beat;   // the heartbeat's handle is kept
    } cases[] = {{0.8f, true, true}, {0.995f, false, true}, {0.4f, true, false}, {0.0f, false, false}};
    for (const auto& c : cases)
    {
        hud::s_HeartSound = 5;
        hud::s_PlayerHud[0].dangerLevel = c.danger;
        world.params.clear();
        InFrame([] { hud::Process(0.1f, 0.1f); });
        float last = -1.0f;
        for (const auto& p : world.params)
            if (p.first == 5)
                last = p.second;
        if (c.pulse)
        {
            EXPECT_FLOAT_EQ(last, std::sin(hud::s_DangerPulse) * 0.75f) << c.danger;
        }
        else if (c.danger > 0.0f)
        {
            EXPECT_FLOAT_EQ(last, 0.0f) << c.danger;
        }
        EXPECT_EQ(hud::s_HeartSound == 5, c.beat) << c.danger;
    }
    EXPECT_FLOAT_EQ(hud::s_DangerPulse, 0.0f);
    hud::s_HeartSound = -1;
    hud::s_PlayerHud[0].dangerLevel = 0.0f;
}

// A full-screen sprite covers the crosshair.
TEST_F(HudPanels, AFullScreenSpriteHidesTheCrosshair)
{
    hud::s_CrosshairAlpha = 0.5f;
    const auto crosshair = [&] { return CountColour(Drawn([] { hud::Process(0.0f, 0.0f); }), 0x7FFFFFFFu); };
    EXPECT_GT(crosshair(), 0u);
    hud::s_FullScreenSprite = hud::GetSprite("back01");
    ASSERT_NE(hud::s_FullScreenSprite, nullptr);
    EXPECT_EQ(crosshair(), 0u);
    hud::s_FullScreenSprite = nullptr;
    hud::s_CrosshairAlpha = 0.0f;
}

TEST_F(HudPanels, TheDangerSignBlinksFasterAsTheDangerRises)
{
    const struct Case
    {
        float danger;
        uint32_t ring;
        bool blinks;
    } cases[] = {{0.3f, 0x48FFFFFFu, false}, {0.7f, 0xC8FFFFFFu, true}, {0.96f, 0xC8FFFFFFu, true}};
    for (const Case& c : cases)
    {
        hud::s_DangerLevel = c.danger;
        hud::s_DangerBlink = true;
        hud::s_DangerBlinkTime = -1.0f;
        int32_t lit = 0;
        std::vector<ui::UIVertex> v;
        for (int i = 0; i < 20; ++i)
        {
            v = Drawn([] { hud::DrawDangerIndicator(0.05f, 1.0f); });
            lit += CountColour(v, 0xFFFFFFFFu) > 0 ? 1 : 0;
        }
        EXPECT_GT(CountColour(v, c.ring), 0u) << c.danger;
        if (c.blinks)
            EXPECT_LT(lit, 20) << c.danger;
        else
            EXPECT_EQ(lit, 20) << c.danger << ": steady at alpha 255";
    }
    // The level reset lights the sign again.
    hud::s_DangerBlink = false;
    hud::ClearAll();
    EXPECT_TRUE(hud::s_DangerBlink);
    EXPECT_FLOAT_EQ(hud::s_DangerBlinkTime, -1.0f);
    // At 0.96 the sign blinks without its pulse: one sign drawn when lit.
    hud::s_DangerLevel = 0.96f;
    hud::s_DangerBlink = false;
    hud::s_DangerBlinkTime = -1.0f;
    const std::vector<ui::UIVertex> v = Drawn([] { hud::DrawDangerIndicator(0.0f, 1.0f); });
    EXPECT_EQ(CountColour(v, 0xFFFFFFFFu), 6u);
    // The sign stands at the middle of the screen's width.
    float l = 1e9f, r = -1e9f;
    for (const ui::UIVertex& x : v)
        if (x.color == 0xFFFFFFFFu)
            l = std::min(l, x.x), r = std::max(r, x.x);
    EXPECT_NEAR((l + r) * 0.5f, float(hud::s_ScreenWidth / 2), 1.0f);
}

TEST_F(HudPanels, APictureRequestWithdrawnBeforeTheFrameShowsNothing)
{
    Texture* texture = g_pRenderSg->CreateTexture("textures:white.tga");
    ASSERT_NE(texture, nullptr);
    hud::RequestPicture(texture);
    hud::s_PictureRequested = true;
    hud::RequestPicture(nullptr);
    hud::s_PictureRequested = false;
    InFrame([] { hud::Process(0.1f, 0.1f); });
    EXPECT_FALSE(hud::s_PictureShown);
    EXPECT_FALSE(hud::s_PicturePending);

    hud::RequestPicture(texture);
    hud::s_PictureRequested = true;
    InFrame([] { hud::Process(0.1f, 0.1f); });
    ASSERT_TRUE(hud::s_PictureShown);
    m_State->world.tints.clear();
    const std::vector<ui::UIVertex> v = Drawn([] { hud::DrawPicture(0.1f); });
    ASSERT_EQ(v.size(), 5u * 6u);
    // 830 x 830 at (225, -55); the window in the black runs from (385, 105) to (890, 610).
    const auto bounds = [&](size_t quad)
    {
        float l = 1e9f, t = 1e9f, r = -1e9f, b = -1e9f;
        for (size_t i = quad * 6; i < quad * 6 + 6; ++i)
        {
            l = std::min(l, v[i].x + 0.5f), r = std::max(r, v[i].x + 0.5f);
            t = std::min(t, v[i].y + 0.5f), b = std::max(b, v[i].y + 0.5f);
        }
        return std::vector<float>{l, t, r, b};
    };
    EXPECT_EQ(bounds(4), (std::vector<float>{225.0f, -55.0f, 1055.0f, 775.0f}));
    EXPECT_FLOAT_EQ(bounds(0)[3], 106.0f);
    EXPECT_FLOAT_EQ(bounds(1)[1], 609.0f);
    EXPECT_FLOAT_EQ(bounds(2)[2], 386.0f);
    EXPECT_FLOAT_EQ(bounds(3)[0], 889.0f);
    ASSERT_EQ(m_State->world.tints.size(), 1u);
    EXPECT_FLOAT_EQ(m_State->world.tints[0], (1.0f - 0.4f) * 5.0f) << "the flash fades within 0.25 s";
    hud::ClearAll();
    EXPECT_EQ(hud::GetPictureSprite()->m_pTexture, nullptr) << "the reset lets the texture go";
    // A picture shown without a texture in its sprite goes off and draws nothing.
    hud::s_PictureShown = true;
    EXPECT_TRUE(Drawn([] { hud::DrawPicture(0.1f); }).empty());
    EXPECT_FALSE(hud::s_PictureShown);
    // The frame's call of a waiting request shows the picture at once.
    hud::RequestPicture(texture);
    hud::RequestPicture(texture);
    EXPECT_TRUE(hud::s_PictureShown);
    EXPECT_FALSE(hud::s_PicturePending);
    hud::ClearAll();
    texture->Release();
}

TEST_F(HudPanels, APromptOutsideTheStringsOrAButtonPastTheKeyCapIsSkipped)
{
    test::LogLines log;
    hud::s_WeaponItem = &m_Pistol;
    hud::s_WeaponPanelAlpha = 1.0f;
    hud::weapon::SpareUnits = 3;
    m_Pistol.m_Cartridges = 7;
    hud::s_PromptHighlight = 1.0f;
    hud::s_PromptHighlightId = 45;
    const auto glyphCount = [&] { return Drawn([] { hud::DrawWeaponPanel(0.0f, 1.0f, true); }).size(); };
    const size_t plain = glyphCount();
    hud::weapon::TakedownStringId = 45;
    hud::weapon::TakedownButton = 1;
    EXPECT_GT(glyphCount(), plain) << "the prompt and its glyph";
    hud::weapon::TakedownStringId = 67;
    EXPECT_EQ(glyphCount(), plain);
    EXPECT_TRUE(log.Contains("Assertion failed! (weapon::TakedownStringId < HUD_NUM_STRINGS)"));
    hud::weapon::TakedownStringId = 45;
    hud::weapon::TakedownButton = 6;
    EXPECT_EQ(glyphCount(), plain);
    EXPECT_TRUE(log.Contains("Assertion failed! (weapon::TakedownButton < 5)"));

    // Without a pad the prompt's first glyph is the action key's cap with its name.
    hud::weapon::TakedownButton = 0;
    m_State->pad = true;
    const size_t withPad = glyphCount();
    m_State->pad = false;
    EXPECT_GT(glyphCount(), withPad);

    // One round left: its count blinks while the brackets and the spares stay.
    hud::weapon::TakedownStringId = -1;
    m_Pistol.m_Cartridges = 1;
    std::vector<size_t> seen;
    for (int i = 0; i < 4; ++i)
        seen.push_back(Drawn([] { hud::DrawWeaponPanel(0.1f, 1.0f, true); }).size());
    EXPECT_EQ(seen[0], seen[3]);
    EXPECT_EQ(seen[1], seen[2]);
    EXPECT_EQ(seen[0], seen[1] + 12u) << "the two digits of the rounds";
    hud::ClearAll();
    EXPECT_EQ(hud::s_WeaponItem, nullptr) << "a level's start lets the last level's weapon go";
    EXPECT_FLOAT_EQ(hud::s_WeaponPanelAlpha, 0.0f);
}

// The ammunition line counts rounds and spare magazines while either is left; only with both
// gone does it show the empty text.
TEST_F(HudPanels, TheAmmunitionLineCountsWhileRoundsOrMagazinesAreLeft)
{
    hud::s_WeaponItem = &m_Pistol;
    hud::s_WeaponPanelAlpha = 1.0f;
    hud::weapon::TakedownStringId = -1;
    const auto line = [&]
    {
        std::vector<hud::draw::Step> steps;
        hud::draw::s_Record = &steps;
        Drawn([] { hud::DrawWeaponPanel(0.0f, 1.0f, true); });
        hud::draw::s_Record = nullptr;
        std::string text;
        for (const hud::draw::Step& s : steps)
            if (s.kind == hud::draw::Step::TEXT)
                text += s.text;
        return text;
    };
    const struct
    {
        int32_t rounds, spare;
        std::string want;
    } cases[] = {{5, 0, "[05/00]"}, {3, 2, "[03/02]"}, {0, 0, std::string(hud::GetHudString(41)) + "  "}};
    for (const auto& c : cases)
    {
        m_Pistol.m_Cartridges = c.rounds;
        hud::weapon::SpareUnits = c.spare;
        EXPECT_EQ(line(), c.want) << c.rounds << " rounds, " << c.spare << " magazines";
    }
    hud::ClearAll();
}

// The frame runs the player selection screen in its own state and in no other.
TEST_F(HudPanels, TheFrameRunsThePlayerSelectionOnlyInItsState)
{
    const int32_t players = m_State->level.m_NumPlayers;
    m_State->level.m_NumPlayers = 1;
    hud::ResetPlayerSelect();
    InFrame([] { hud::Process(0.1f, 0.1f); });
    EXPECT_EQ(hud::playersel::NumSlots, 0) << "idle";
    int32_t opener = 0;
    ASSERT_TRUE(hud::ShowPlayerSelect(true, &opener));
    InFrame([] { hud::Process(0.1f, 0.1f); });
    EXPECT_EQ(hud::playersel::NumSlots, 1) << "the controlled character's slot";
    hud::SetExternalCameraActive(true); // closes it at once
    hud::SetExternalCameraActive(false);
    EXPECT_EQ(hud::s_State, hud::HUD_STATE_IDLE);
    hud::ResetPlayerSelect();
    m_State->level.m_NumPlayers = players;
}

TEST_F(HudPanels, EveryCallOfTheDrawingSeamReplaysAsItDrew)
{
    const ui::Sprite* s = hud::GetSprite("w_pod");
    ASSERT_NE(s, nullptr);
    const auto scene = [s]
    {
        ui::Server* ui = ui::g_sgUI;
        const float turn[2] = {0.3f, 0.95f}, pivot[2] = {300.0f, 200.0f};
        const int32_t size[2] = {200, 40};
        hud::draw::Sprite(ui, *s, 10, 10, 170, 58);
        hud::draw::SpriteSinCos(ui, *s, 200, 100, 360, 148, turn, 0xC0FFFFFFu, pivot);
        hud::draw::SpriteTurned(ui, *s, 400, 100, 560, 148, 0.4f, 0xFFFFFFFFu, 480, 124, 1.5f);
        hud::draw::Rect(ui, 600, 10, 700, 60, 0x80FF0000u);
        hud::draw::PieCW(ui, 800, 100, 40, 30, 0xFF00FF00u, 2.0f, s);
        hud::draw::PieCCW(ui, 900, 100, 40, 30, 0xFF0000FFu, 2.0f, s);
        hud::SetFontScale(2, 1.0f, 1.0f, 720.0f, 1.0f);
        hud::draw::TextSinCos(ui, 2, 300, 300, 0xFFFFFFFFu, "Turned", turn, pivot, size);
        hud::draw::TextSinCos(ui, 2, 300, 400, 0xFFFFFF00u, "Free", turn, nullptr, nullptr);
        hud::draw::Scissor(0, 500, 640, 560);
        hud::draw::Sprite(ui, *s, 0, 480, 1280, 600, 0xFFFFFFFFu);
        hud::draw::ScissorOff();
        hud::draw::DestBlend(D3DBLEND_ONE);
        hud::draw::Sprite(ui, *s, 700, 520, 900, 620, 0x80FFFFFFu);
        hud::draw::DestBlend(D3DBLEND_INVSRCALPHA);
        hud::draw::AlphaProgram(true);
        hud::draw::Sprite(ui, *s, 950, 520, 1150, 620, 0x80FFFFFFu);
        hud::draw::AlphaProgram(false);
        // The text scale changes between two texts; each is replayed at its own.
        hud::SetFontScale(2, 2.0f, 2.0f, 720.0f, 1.0f);
        hud::draw::Text(ui, 2, 0.1f, 0.85f, 0xFFFFFFFFu, "Big");
        hud::draw::FlushBatch();
    };
    std::vector<hud::draw::Step> steps;
    hud::draw::s_Record = &steps;
    const std::vector<uint32_t> recorded = DrawFrameInto(1280, 720, 0xFF304050u, scene, 1280, 720);
    hud::draw::s_Record = nullptr;
    m_UI->m_TextScaleX = m_UI->m_TextScaleY = 0.1f;
    const std::vector<uint32_t> replayed =
        DrawFrameInto(1280, 720, 0xFF304050u, [&] { hud::draw::Replay(steps); }, 1280, 720);
    EXPECT_EQ(replayed, recorded);
    // The replay leaves the UI server's own pixel program on, as the record did.
    EXPECT_FALSE(m_UI->m_bCustomPixelShader);
}

TEST_F(HudPanels, AnInGameFrameDrawsItsReferenceImage)
{
    // The crosshair, the weapon panel with a pistol, health 64 and half the energy, a message and a
    // two-line subtitle, through the frame as the game draws them, at a level's start.
    hud::s_CrosshairAlpha = 1.0f;
    hud::s_WeaponItem = &m_Pistol;
    hud::s_WeaponPanelAlpha = 1.0f;
    hud::weapon::SpareUnits = 2;
    m_Pistol.m_Cartridges = 5;
    m_Actor.m_Health = 64;
    hud::s_HealthShowTime = 15.0f;
    hud::s_StaminaValue = 0.5f;
    hud::SetPlayerMessage(0, "Someone is coming", 10.0f, 100, false);
    hud::s_PlayerHud[0].fade = 1.0f;
    hud::SetSubtitle("The store is quiet. Find the way out before the guards come back.", false, 10.0f);
    hud::s_DangerLevel = 0.0f;
    const uint32_t w = 1280, h = 720;
    std::vector<uint32_t> pixels =
        DrawFrameInto(w, h, 0xFF304050u, [] { hud::Process(0.0f, 0.0f); }, w, h);
    GpuTest::ExpectFrameMatchesReferenceIn("src/Client/tests/data", "hud_ingame_frame", pixels, w, h);
    // Every widget of the frame draws through the drawing seam: its record, replayed straight on
    // the UI server, draws the same picture (the scissored slide of the message, the health
    // panel's blend and the gauge's clip included).
    std::vector<hud::draw::Step> steps;
    hud::draw::s_Record = &steps;
    const std::vector<uint32_t> recorded = DrawFrameInto(
        w, h, 0xFF304050u, [] { hud::Process(0.0f, 0.0f); }, w, h);
    hud::draw::s_Record = nullptr;
    const std::vector<uint32_t> replayed = DrawFrameInto(
        w, h, 0xFF304050u, [&] { hud::draw::Replay(steps); }, w, h);
    EXPECT_EQ(replayed, recorded);
    EXPECT_EQ(recorded, pixels);
    hud::s_WeaponItem = nullptr;
}

} // namespace
} // namespace HudTest
