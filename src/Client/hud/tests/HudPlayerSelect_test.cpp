// The player selection's input: the pad's, keys' and wheel's steps with their repeat, the end of
// the list, and the confirm that hands control over only to a character that can take it.
#include "Client/tests/HudTestSupport.h"
#include "Client/player/ActorControl.h"

#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/objects/BaseCombatWeaponTemplate.h"
#include "Client/hud/HudInternal.h"
#include "Client/hud/HudPlayerSelect.h"
#include "Input/InputServer.h"
#include "Input/InputXPad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace Vesk;
using namespace HudTest;

InputXPad* g_Pad = nullptr;

class HudPlayerSelectTest : public HudFixture
{
protected:
    void SetUp() override
    {
        HudFixture::SetUp();
        ASSERT_TRUE(StartHud(1280, 720));
        hud::s_MenuHost.pad = []() -> InputXPad* { return g_Pad; };
        hud::s_PlayerSelectIndex = 0;
    }
    void TearDown() override
    {
        hud::s_MenuHost = hud::MenuHost();
        g_Pad = nullptr;
        m_Pad.reset();
        m_State->level.m_Player = nullptr;
        HudFixture::TearDown();
    }
    InputXPad& PlugPad()
    {
        m_Pad = std::make_unique<InputXPad>(7);
        g_Pad = m_Pad.get();
        return *m_Pad;
    }
    // The level's player controls over the given characters, each with an id of its own; the
    // first is controlled and is the player.
    void GiveControls(kavrel::BaseCombatActor* actors, int32_t count)
    {
        kavrel::Level& level = m_State->level;
        for (int32_t i = 0; i < count; ++i)
        {
            actors[i].m_UniqueID = 0x41414141u + uint32_t(i);
            level.m_PlayerControls.As<kavrel::ActorControl>(i).m_ControlActor = &actors[i];
        }
        level.m_CurrentControl = 0;
        level.m_Player = &actors[0];
    }
    // Runs frames of dt until the time; the times (from the first frame) at which the selection moved.
    std::vector<float> Run(float dt, float until, int32_t count)
    {
        std::vector<float> moves;
        for (float t = 0.0f; t <= until + 1e-4f; t += dt)
        {
            const int32_t before = hud::s_PlayerSelectIndex;
            hud::UpdatePlayerSelectInput(t == 0.0f ? 0.0f : dt, m_Characters, count);
            if (hud::s_PlayerSelectIndex != before)
                moves.push_back(t);
        }
        return moves;
    }

    kavrel::BaseActor* m_Characters[4] = {};
    std::unique_ptr<InputXPad> m_Pad;
};

TEST_F(HudPlayerSelectTest, AHeldStickMovesAtOnceThenEveryFourTenthsAndStopsAtTheEnd)
{
    InputXPad& pad = PlugPad();
    pad.m_State.Gamepad.sThumbLX = 20000;
    // Frames of 0.03 s: each step on the first frame after 0.4 s have passed.
    const std::vector<float> moves = Run(0.03f, 2.0f, 4);
    ASSERT_EQ(moves.size(), 3u) << "0 -> 1 -> 2 -> 3 and no wrap";
    EXPECT_FLOAT_EQ(moves[0], 0.0f);
    EXPECT_NEAR(moves[1], 0.42f, 1e-3f);
    EXPECT_NEAR(moves[2], 0.84f, 1e-3f);
    EXPECT_EQ(hud::s_PlayerSelectIndex, 3);
    EXPECT_FLOAT_EQ(hud::s_PlayerSelectFlash, 1.0f);

    // Back with the d-pad, which overrides the stick; let go and push again: at once.
    hud::s_PlayerSelectIndex = 0;
    pad.m_State.Gamepad.wButtons = InputXPad::DPAD_LEFT;
    Run(0.05f, 0.2f, 3);
    EXPECT_EQ(hud::s_PlayerSelectIndex, 0);
    pad.m_State.Gamepad.wButtons = 0;
    pad.m_State.Gamepad.sThumbLX = 0;
    hud::UpdatePlayerSelectInput(0.05f, m_Characters, 3);
    EXPECT_FLOAT_EQ(hud::s_PlayerSelectRepeat, -1.0f);
    pad.m_State.Gamepad.sThumbRX = 16385; // the right stick too
    hud::UpdatePlayerSelectInput(0.05f, m_Characters, 3);
    EXPECT_EQ(hud::s_PlayerSelectIndex, 1);
    hud::UpdatePlayerSelectInput(0.05f, m_Characters, 3);
    EXPECT_EQ(hud::s_PlayerSelectIndex, 1);
}

TEST_F(HudPlayerSelectTest, KeysRepeatAndEveryWheelStepMovesAtOnce)
{
    m_Input->m_arStatusBuffer[0xCD] = 1; // right arrow
    const std::vector<float> moves = Run(0.15f, 1.0f, 3);
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_NEAR(moves[1], 0.45f, 1e-3f);
    // The step comes when the timer falls below 0, not when it reaches 0: frames of 0.2 s leave
    // it at 0 after 0.4 s and step at 0.6 s.
    m_Input->m_arStatusBuffer[0xCD] = 0;
    hud::UpdatePlayerSelectInput(0.01f, m_Characters, 3);
    hud::s_PlayerSelectIndex = 0;
    m_Input->m_arStatusBuffer[0xCD] = 1;
    const std::vector<float> fifths = Run(0.2f, 0.7f, 3);
    ASSERT_EQ(fifths.size(), 2u);
    EXPECT_NEAR(fifths[1], 0.6f, 1e-3f);
    m_Input->m_arStatusBuffer[0xCD] = 0;

    hud::s_PlayerSelectIndex = 0;
    for (int32_t frame = 1; frame <= 3; ++frame)
    {
        m_Input->m_MouseWheel = -1; // backward
        hud::UpdatePlayerSelectInput(0.01f, m_Characters, 3);
        EXPECT_EQ(hud::s_PlayerSelectIndex, std::min(frame, 2));
    }
    m_Input->m_MouseWheel = 1;
    hud::UpdatePlayerSelectInput(0.01f, m_Characters, 3);
    EXPECT_EQ(hud::s_PlayerSelectIndex, 1);
    m_Input->m_MouseWheel = 0;
}

TEST_F(HudPlayerSelectTest, ConfirmingChangesNothingOnTheControlledOrARefusingCharacter)
{
    kavrel::BaseCombatActor controlled, stranger;
    controlled.m_UniqueID = 0x53545247u;
    stranger.m_UniqueID = 0x4B4F564Cu;
    m_Characters[0] = &controlled;
    m_Characters[1] = &stranger;
    m_State->level.m_Player = &controlled;
    for (int32_t slot : {0, 1})
    {
        hud::s_PlayerSelectIndex = slot;
        hud::s_PlayerSelectFlash = 0.0f;
        m_Input->m_KeyQueue[0] = 0x1C; // Enter
        m_Input->m_nNumKeys = 1;
        hud::UpdatePlayerSelectInput(0.01f, m_Characters, 2);
        EXPECT_EQ(hud::s_PlayerSelectIndex, slot);
        EXPECT_FLOAT_EQ(hud::s_PlayerSelectFlash, 0.0f) << slot;
        EXPECT_EQ(m_State->level.m_Player, &controlled);
    }
    m_Input->m_nNumKeys = 0;
    // While the pop-up list holds items it takes all input.
    const char* items[1] = {"x"};
    hud::playersel::Popup.SetItems(items, 1);
    m_Input->m_arStatusBuffer[0xCB] = 1;
    hud::s_PlayerSelectIndex = 1;
    hud::UpdatePlayerSelectInput(0.01f, m_Characters, 2);
    EXPECT_EQ(hud::s_PlayerSelectIndex, 1);
    hud::playersel::Popup.SetItems(nullptr, 0);
    m_Input->m_arStatusBuffer[0xCB] = 0;
}

TEST_F(HudPlayerSelectTest, ACharacterWithoutAnAIPlayerHasNoOrder)
{
    kavrel::BaseCombatActor companion;
    EXPECT_EQ(hud::GetCompanionOrderState(&companion), 0);
    EXPECT_EQ(hud::GetCompanionOrderState(nullptr), 0);
    char text[8] = {};
    bool empty = true;
    hud::GetPlayerStatusText(&companion, true, empty, text, int32_t(sizeof(text)));
    EXPECT_STREQ(text, "?");
    EXPECT_FALSE(empty);
}

// The rows' lists: a companion's weapons row offers "none" and the firearms with rounds in the
// clip or spare, the carried one current; the controlled character's row every weapon he may take
// into his hands. The weapon row's text names the carried weapon and tells when it is empty.
TEST_F(HudPlayerSelectTest, TheRowsListTheWeaponsAndItemsTheCharactersCarry)
{
    using WT = kavrel::BaseCombatWeaponTemplate;
    struct Kind
    {
        const char* name;
        int32_t weaponClass, rounds, spare;
        uint32_t flags;
    };
    const Kind kinds[] = {{"Pistol", WT::CLASS_PISTOL, 7, 0, 0},
                          {"Dry", WT::CLASS_PISTOL, 0, 0, 0},
                          {"Rifle", WT::CLASS_RIFLE, 0, 20, 0},
                          {"Knife", WT::CLASS_KNIFE, 0, 0, 0},
                          {"Hidden", WT::CLASS_PISTOL, 5, 0, WT::WF_NO_SELECT}};
    // HUD string 6 names no item, 42 no weapon.
    std::vector<const char*> strings(hud::HUD_NUM_STRINGS, "");
    strings[6] = "nothing";
    strings[42] = "none";
    hud::s_Strings = strings.data();
    WT templates[5];
    kavrel::BaseCombatWeapon weapons[5];
    kavrel::BaseCombatActor controlled, companion;
    controlled.m_UniqueID = 0x53545247u;
    companion.m_UniqueID = 0x4B4F564Cu;
    m_State->level.m_Player = &controlled;
    for (int32_t i = 0; i < 5; ++i)
    {
        templates[i].m_HudName = kinds[i].name;
        templates[i].m_Flags = kinds[i].flags;
        weapons[i].m_Template = &templates[i];
        weapons[i].m_WeaponClass = kinds[i].weaponClass;
        weapons[i].SetCount(kinds[i].rounds);
        weapons[i].m_SavedOnly = kinds[i].spare;
        weapons[i].m_NextItem = i < 4 ? &weapons[i + 1] : nullptr;
    }
    const auto list = [](kavrel::BaseActor* who, bool ordersRow, int32_t& current)
    {
        const char* texts[8] = {};
        kavrel::BaseItem* items[8] = {};
        const int32_t n = hud::GetPlayerMenuItems(who, ordersRow, current, texts, 8, items);
        std::string joined;
        for (int32_t i = 0; i < n; ++i)
            joined += std::string(i > 0 ? "|" : "") + texts[i] + (items[i] != nullptr ? "*" : "");
        return joined;
    };
    int32_t current = -1;
    companion.m_Inventory = &weapons[0];
    companion.m_CurrentWeapon = &weapons[2];
    EXPECT_EQ(list(&companion, false, current), "none|Pistol*|Rifle*");
    EXPECT_EQ(current, 2);
    controlled.m_Inventory = &weapons[0];
    controlled.m_CurrentWeapon = &weapons[3];
    EXPECT_EQ(list(&controlled, true, current), "nothing|Pistol*|Dry*|Rifle*|Knife*");
    EXPECT_EQ(current, 4);
    // A short list keeps to its capacity.
    const char* two[2] = {};
    EXPECT_EQ(hud::GetPlayerMenuItems(&controlled, true, current, two, 2), 2);

    const struct
    {
        kavrel::BaseCombatWeapon* carried;
        const char* text;
        bool empty;
    } rows[] = {{&weapons[2], "Rifle", false}, {&weapons[1], "Dry", true}, {nullptr, "none", false}};
    for (const auto& r : rows)
    {
        companion.m_CurrentWeapon = r.carried;
        char text[32] = {};
        bool empty = !r.empty;
        hud::GetPlayerStatusText(&companion, false, empty, text, int32_t(sizeof(text)));
        EXPECT_STREQ(text, r.text);
        EXPECT_EQ(empty, r.empty) << r.text;
    }
    companion.m_Inventory = controlled.m_Inventory = nullptr;
    companion.m_CurrentWeapon = controlled.m_CurrentWeapon = nullptr;
    hud::s_Strings = nullptr;
}

// With a pad, a row's list opens once its button has been held for more than 0.3 s: a
// companion's orders row by Y (his weapon row's X does not open it).
TEST_F(HudPlayerSelectTest, AHeldRowButtonOpensTheListAfterMoreThanAThirdOfASecond)
{
    hud::ResetPlayerSelect();
    kavrel::BaseCombatActor controlled, companion;
    m_State->level.m_Player = &controlled;
    InputXPad& pad = PlugPad();
    const float rect[4] = {100.0f, 100.0f, 400.0f, 130.0f};
    pad.m_State.Gamepad.wButtons = InputXPad::BUTTON_X;
    for (int32_t i = 0; i < 4; ++i)
        hud::UpdatePlayerMenu(0, 1, &companion, 0.15f, rect);
    EXPECT_EQ(hud::playersel::Popup.m_Count, 0) << "X belongs to the weapon row";
    pad.m_State.Gamepad.wButtons = InputXPad::BUTTON_Y;
    hud::UpdatePlayerMenu(0, 1, &companion, 0.15f, rect);
    hud::UpdatePlayerMenu(0, 1, &companion, 0.15f, rect);
    EXPECT_EQ(hud::playersel::Popup.m_Count, 0) << "held for 0.3 s";
    hud::UpdatePlayerMenu(0, 1, &companion, 0.01f, rect);
    EXPECT_EQ(hud::playersel::Popup.m_Count, 3) << "the three orders";
    // The list stays while the button is held and, let go, until its 0.03 s input delay is over;
    // then the entry is taken and the list closes.
    for (int32_t i = 0; i < 10; ++i)
        hud::UpdatePlayerMenu(0, 1, &companion, 0.1f, rect);
    EXPECT_EQ(hud::playersel::Popup.m_Count, 3) << "held";
    hud::ResetPlayerSelect();
    pad.m_State.Gamepad.wButtons = InputXPad::BUTTON_Y;
    hud::UpdatePlayerMenu(0, 1, &companion, 0.31f, rect);
    ASSERT_EQ(hud::playersel::Popup.m_Count, 3);
    pad.m_State.Gamepad.wButtons = 0;
    hud::UpdatePlayerMenu(0, 1, &companion, 0.02f, rect);
    EXPECT_EQ(hud::playersel::Popup.m_Count, 3) << "let go within the delay";
    hud::UpdatePlayerMenu(0, 1, &companion, 0.02f, rect);
    EXPECT_EQ(hud::playersel::Popup.m_Count, 0) << "let go after it";
    hud::ResetPlayerSelect();
}

} // namespace

// The screen's mouse: the neighbours show beside the shown character and a click on one steps to
// it; an arrow is there (to hover) only while more characters lie beyond the neighbour on its
// side, so the middle one of three has none.
TEST_F(HudPlayerSelectTest, NeighboursStepOnAClickAndArrowsTellOfMoreBeyondThem)
{
    kavrel::BaseCombatActor actors[3];
    kavrel::Level& level = m_State->level;
    GiveControls(actors, 3);
    hud::ComputeScreenMetrics();
    // The backdrop of 512 x 0.9 at 1280 x 720: (409.6, 129.6)-(870.4, 590.4); the arrows 43.2
    // square at its middle height, 10 pixels inside its sides; the neighbours 55.3 square round
    // 0.185 and 0.815 of its width.
    const auto frame = [&](int32_t x, int32_t y, bool released)
    {
        m_Input->m_CursorX = x;
        m_Input->m_CursorY = y;
        m_Input->m_bMouseButton0 = 0;
        m_Input->m_bMouseButton0Changed = released ? 1 : 0;
        hud::DrawPlayerSelect(0.0f, 1.0f);
        m_Input->m_bMouseButton0Changed = 0;
        return hud::s_PlayerSelectHover;
    };
    const struct
    {
        int32_t count, index, x, hover;
    } arrows[] = {{2, 0, 840, -1}, {2, 1, 440, -1}, {3, 0, 440, -1}, {3, 0, 840, 1},
                  {3, 1, 440, -1}, {3, 1, 840, -1}, {3, 2, 440, 0},  {3, 2, 840, -1}};
    for (const auto& t : arrows)
    {
        level.m_NumPlayers = t.count;
        hud::s_PlayerSelectIndex = t.index;
        EXPECT_EQ(frame(t.x, 360, false), t.hover) << t.count << " " << t.index << " at " << t.x;
    }
    level.m_NumPlayers = 3;
    hud::s_PlayerSelectIndex = 1;
    frame(495, 360, true); // the left neighbour
    EXPECT_EQ(hud::s_PlayerSelectIndex, 0);
    frame(785, 360, true);
    EXPECT_EQ(hud::s_PlayerSelectIndex, 1);
    frame(785, 360, false); // no click: no step
    EXPECT_EQ(hud::s_PlayerSelectIndex, 1);
    EXPECT_EQ(level.m_Player, &actors[0]) << "a neighbour's click only shows him";
    for (int32_t i = 0; i < 3; ++i)
        level.m_PlayerControls.As<kavrel::ActorControl>(i).m_ControlActor = nullptr;
    level.m_NumPlayers = 0;
}

// Each row tells how its list opens: with a pad the button held for it (B on the controlled
// character's row, Y on a companion's orders, X on his weapon) stands before the text; with the
// mouse a bar lies under the row, brighter while the mouse is on it. Each glyph and the bar have
// a colour of their own here, so the picture tells which were drawn.
TEST_F(HudPlayerSelectTest, EachRowShowsItsPadButtonOrTheMouseBar)
{
    const struct
    {
        const char* sprite;
        const char* texture;
        uint32_t rgb;
    } own[] = {{"xbtn_B", "own_b", 0x0000FFu}, {"xbtn_Y", "own_y", 0xFFFF00u}, {"xbtn_X", "own_x", 0x00FF00u},
               {"map_floor3", "own_bar", 0xFF00FFu}, {"AAAB", "own_face", 0x00FFFFu}};
    std::vector<hudwriters::SpriteEntry> sprites =
        hudwriters::AtlasSprites(hudwriters::HudSpriteNames(), "textures:white.tga", 16, 256, {});
    sprites.push_back({"AAAB", "", 32, 32}); // the companion's portrait
    for (const auto& o : own)
    {
        const uint32_t argb = 0xFF000000u | o.rgb;
        Write(std::string("Textures/") + o.texture + ".tga",
              imagewriter::Tga(8, 8, [argb](uint32_t, uint32_t, uint32_t, uint32_t) { return argb; }));
        for (hudwriters::SpriteEntry& e : sprites)
            if (e.name == o.sprite)
            {
                e.texture = std::string("textures:") + o.texture + ".tga";
                e.u0 = e.v0 = 0.0f;
                e.u1 = e.v1 = 1.0f;
            }
    }
    Write("ui/hud_sprites.veskvs", hudwriters::SpriteFile(sprites));
    WriteStandardConfig();
    ASSERT_TRUE(hud::Initialize("ui\\ui.veskvs"));
    hud::ComputeScreenMetrics();

    kavrel::BaseCombatActor actors[2];
    kavrel::Level& level = m_State->level;
    GiveControls(actors, 2);
    level.m_NumPlayers = 2;
    InputXPad& pad = PlugPad();

    struct Seen
    {
        int32_t b = 0, y = 0, x = 0, bar = 0;
        uint32_t barBrightest = 0;
    };
    const auto frame = [&](int32_t slot, bool withPad, int32_t mx, int32_t my)
    {
        g_Pad = withPad ? &pad : nullptr;
        m_Input->m_CursorX = mx;
        m_Input->m_CursorY = my;
        hud::s_PlayerSelectIndex = slot;
        hud::DrawPlayerSelect(0.5f, 1.0f); // the screen faded in
        const std::vector<uint32_t> pixels =
            DrawFrameInto(1280, 720, 0xFF000000u, [] { hud::DrawPlayerSelect(0.0f, 1.0f); }, 1280, 720);
        Seen seen;
        for (const uint32_t p : pixels)
        {
            const uint32_t rgb = p & 0xFFFFFFu, r = rgb >> 16, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
            seen.b += rgb == 0x0000FFu;
            seen.y += rgb == 0xFFFF00u;
            seen.x += rgb == 0x00FF00u;
            if (r > 16 && r == b && g == 0)
            {
                ++seen.bar;
                seen.barBrightest = std::max(seen.barBrightest, r);
            }
        }
        return seen;
    };
    const struct
    {
        const char* what;
        int32_t slot;
        bool pad;
        int32_t mx, my;
        bool b, y, x, bar;
        uint32_t brightest;
    } cases[] = {
        {"a companion with a pad", 1, true, 1, 1, false, true, true, false, 0},
        {"the controlled character with a pad", 0, true, 1, 1, true, false, false, false, 0},
        {"a companion with the mouse elsewhere", 1, false, 1, 1, false, false, false, true, 64},
        {"the mouse on the companion's first row", 1, false, 460, 505, false, false, false, true, 160},
    };
    for (const auto& c : cases)
    {
        const Seen seen = frame(c.slot, c.pad, c.mx, c.my);
        EXPECT_EQ(seen.b > 20, c.b) << c.what << ": B " << seen.b;
        EXPECT_EQ(seen.y > 20, c.y) << c.what << ": Y " << seen.y;
        EXPECT_EQ(seen.x > 20, c.x) << c.what << ": X " << seen.x;
        EXPECT_EQ(seen.bar > 20, c.bar) << c.what << ": bar " << seen.bar;
        if (c.bar)
        {
            EXPECT_NEAR(double(seen.barBrightest), double(c.brightest), 3.0) << c.what;
        }
    }

    // The portrait is the sprite named by the character's id, else "shadow_icon" (white here);
    // a slot whose character changes looks its portrait up again.
    const auto centre = [&](kavrel::BaseCombatActor* inSlot)
    {
        level.m_PlayerControls.As<kavrel::ActorControl>(1).m_ControlActor = inSlot;
        g_Pad = nullptr;
        m_Input->m_CursorX = m_Input->m_CursorY = 1;
        hud::s_PlayerSelectIndex = 1;
        hud::DrawPlayerSelect(0.5f, 1.0f);
        hud::s_PlayerSelectFlash = 0.0f;
        const std::vector<uint32_t> pixels =
            DrawFrameInto(1280, 720, 0xFF000000u, [] { hud::DrawPlayerSelect(0.0f, 1.0f); }, 1280, 720);
        return pixels[360u * 1280u + 640u] & 0xFFFFFFu;
    };
    kavrel::BaseCombatActor stranger;
    stranger.m_UniqueID = 0x41414143u;
    EXPECT_EQ(centre(&actors[1]), 0x00FFFFu);
    EXPECT_EQ(centre(&stranger), 0xFFFFFFu);
    EXPECT_EQ(centre(&actors[1]), 0x00FFFFu);
    hud::Shut();
    for (int32_t i = 0; i < 2; ++i)
        level.m_PlayerControls.As<kavrel::ActorControl>(i).m_ControlActor = nullptr;
    level.m_NumPlayers = 0;
}
