// What the menu toolkit's tests share: the UI server on the headless device with three fonts,
// the HUD's menu sprites and strings, an input server whose frame the tests set by hand, and a
// game pad the tests plug in and press.
#pragma once

#include "UI/tests/UITestSupport.h"

#include "Client/hud/Hud.h"
#include "Client/hud/HudUtils.h"
#include "Client/hud/HudUtilsSupport.h"
#include "Client/app/MainPC.h"
#include "Input/InputXPad.h"

#include <string>

namespace HudMenuTest
{

using namespace Vesk;
using Vesk::VScriptSave::Block;

// Brings up a UI with written-out fonts, sprites and strings for each test, and lets the test play
// the input devices. SetUp loads the data first, then resets the HUD and hands it the strings and
// the pad source. A test frame runs NewFrame, then the input setters, then menu code, inside
// InScene when it draws. The HUD's state and g_XPad outlive a fixture, so TearDown puts them back
// before the base fixture goes.
class MenuFixture : public UITest::UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        ASSERT_TRUE(Start(kWidth, kHeight));
        Write("Textures/glyphs.tga", GlyphTexture());
        Write("big.vfnt", uiwriters::FontFile(BigFont()));
        // The same file is loaded three times, so the three fonts share their metrics and text
        // measures alike in each.
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(m_UI->LoadFont("big.vfnt", "textures:glyphs.tga"));
        WriteSprites();
        WriteStrings();
        hud::ResetForTests();
        // Taken only after WriteStrings has loaded the strings, and after the reset, so that the
        // reset cannot undo it.
        hud::s_Strings = m_UI->m_HudStrings;
        g_XPad = nullptr;
        TakePad();
    }
    void TearDown() override
    {
        // Windows are closed while the UI still stands. The loop ends only when no top window is
        // left, so each CloseWindow has to take its window off the top.
        while (hud::IHudWindow* w = hud::GetTopWindow())
            hud::CloseWindow(w);
        hud::ResetForTests();
        hud::s_MenuHost = hud::MenuHost();
        // Cleared before the delete, so the global never points at a freed pad.
        g_XPad = nullptr;
        delete m_Pad;
        m_Pad = nullptr;
        UIFixture::TearDown();
    }
    // The menus take the test's pad (g_XPad) whenever it is set.
    static void TakePad()
    {
        // The global is read at each call, so a pad plugged in after SetUp is found without
        // setting the host again; until then the menus get null.
        hud::s_MenuHost.pad = []() -> InputXPad* { return g_XPad; };
    }

    static constexpr uint32_t kWidth = 800, kHeight = 450;

    // A glyph picture: every character a block of its own pattern, the space empty.
    static std::string GlyphTexture()
    {
        return imagewriter::Tga(128, 128,
                                [](uint32_t, uint32_t, uint32_t x, uint32_t y)
                                {
                                    // The picture is 16 cells of 8 x 8 across, and the cell number
                                    // is the character code. Pixel (10, 33) lies in column 1 of
                                    // row 4, so c is 65, 'A', with lx 2 and ly 1.
                                    const uint32_t c = (y / 8) * 16 + x / 8, lx = x % 8, ly = y % 8;
                                    if (lx >= 6 || c <= ' ')
                                        return 0u;
                                    const bool edge = lx == 0 || ly == 0 || ly == 7;
                                    return edge || (c * 7 + lx * 3 + ly * 5) % 4 == 0 ? 0xFFFFFFFFu : 0u;
                                });
    }
    // 24 x 32 glyphs, 28 apart, lines 40 apart.
    static uiwriters::FontDesc BigFont()
    {
        uiwriters::FontDesc f = UIFixture::CellFont();
        f.lineHeight = 40;
        f.baseline = 32;
        for (uiwriters::GlyphRecord& g : f.glyphs)
        {
            // Four times the base font's cell: 6 x 8 with an advance of 7 becomes 24 x 32 with 28.
            // Fields not touched here stay as the base font set them.
            g.width = uint16_t(g.width * 4);
            g.height = uint16_t(g.height * 4);
            g.offsetY = int16_t(g.offsetY * 4);
            g.advance = int16_t(g.advance * 4);
        }
        return f;
    }
    void WriteSprites()
    {
        Write("Textures/frame.tga", imagewriter::Tga(32, 32,
                                                     [](uint32_t, uint32_t, uint32_t x, uint32_t y)
                                                     {
                                                         const bool edge = x < 2 || y < 2 || x > 29 || y > 29;
                                                         return edge ? 0xFFC0C8D0u : 0xE0202838u;
                                                     }));
        Block root{Block::Root{}};
        // Adds a sprite of one layer that starts at (0, 0) and fills the sprite, with the whole
        // texture stretched over it.
        const auto sprite = [&root](const char* name, int32_t w, int32_t h, const char* texture)
        {
            Block* b = root.NewBlock("sprite", name);
            b->NewKey("width")->AddInt(w);
            b->NewKey("height")->AddInt(h);
            Block* l = b->NewBlock("layer");
            auto* p = l->NewKey("position");
            p->AddInt(0);
            p->AddInt(0);
            auto* s = l->NewKey("size");
            s->AddInt(w);
            s->AddInt(h);
            // Corners in the order top left, top right, bottom right, bottom left, matching tc0 to
            // tc3.
            const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            const char* keys[4] = {"tc0", "tc1", "tc2", "tc3"};
            for (int i = 0; i < 4; ++i)
            {
                auto* k = l->NewKey(keys[i]);
                k->AddFloat(uv[i][0]);
                k->AddFloat(uv[i][1]);
            }
            b->NewKey("texture")->AddString(texture);
        };
        // The 32 x 32 frame is stretched 16 times across and 8 times down, so its 2-pixel border
        // shows 32 wide at the sides and 16 high at top and bottom.
        sprite("window", 512, 256, "textures:frame.tga");
        for (const char* name : {"menu_ovr", "btn_arrow", "xbtn_fon", "btn_sel", "arrow_up", "arrow_down"})
            sprite(name, 32, 32, "textures:white.tga");
        for (const char* name : {"btn_h", "btn_m", "btn_s", "xbtn_A", "xbtn_B", "xbtn_X", "xbtn_Y"})
            sprite(name, 32, 32, "textures:checker.tga");
        Write("ui/sprites.veskvs", uiwriters::VScriptBytes(root));
        ASSERT_NE(m_UI->LoadSprites(MakeTypeTag('H', 'U', 'D', 'S'), "ui/sprites.veskvs"), nullptr);
    }
    void WriteStrings()
    {
        Block root{Block::Root{}};
        const char* local[][2] = {{"BTYS", "Yes"},     {"BTNO", "No"},       {"BYS1", "YES"},  {"BNO1", "NO"},
                                  {"BTCL", "Cancel"},  {"BTCN", "Continue"}, {"BTSL", "Select"}, {"BTBK", "Back"},
                                  {"BTRM", "Remove"}};
        for (const auto& s : local)
            root.NewKey(s[0])->AddString(s[1]);
        Block* hud = root.NewBlock("HUD_STRINGS");
        for (int i = 0; i < int(hud::HUD_NUM_STRINGS); ++i)
        {
            // A slot's text carries its own number, so slot 12 has key "S12" and reads "hud 12"
            // and a wrong index shows up in a test. The slots below get fixed texts instead.
            std::string text = "hud " + std::to_string(i);
            if (i == 41)
                text = "- free -";
            else if (i == 54)
                text = "Overwrite %s?";
            else if (i == 57)
                text = "Searching";
            else if (i == 58)
                text = "SAVE GAME";
            else if (i == 61)
                text = "LOAD GAME";
            hud->NewKey(("S" + std::to_string(i)).c_str())->AddString(text.c_str());
        }
        Write("ui/strings.veskvs", uiwriters::VScriptBytes(root));
        m_UI->LoadLocalStrings("ui/strings.veskvs");
    }

    // ---- the frame's input ----
    void NewFrame()
    {
        // Clears only what changed in the last frame. Buttons held down stay held until Left,
        // Right or Hold says otherwise.
        m_Input->m_nNumKeys = 0;
        m_Input->m_bMouseButton0Changed = 0;
        m_Input->m_bMouseButton1Changed = 0;
        if (m_Pad != nullptr)
            m_Pad->m_Released = 0;
    }
    void Key(uint16_t code)
    {
        // The queue holds one key at a time here: a second call in the same frame replaces the
        // first.
        m_Input->m_KeyQueue[0] = code;
        m_Input->m_nNumKeys = 1;
    }
    void Left(bool down)
    {
        // The change is marked even when the button was already in that state.
        m_Input->m_bMouseButton0 = down ? 1 : 0;
        m_Input->m_bMouseButton0Changed = 1;
    }
    void Right(bool down)
    {
        m_Input->m_bMouseButton1 = down ? 1 : 0;
        m_Input->m_bMouseButton1Changed = 1;
    }
    InputXPad& PlugPad()
    {
        if (m_Pad == nullptr)
            m_Pad = new InputXPad(7);
        // Set on each call, so a test that cleared g_XPad gets the same pad back with its state.
        g_XPad = m_Pad;
        return *m_Pad;
    }
    // The pad's buttons held this frame; those held before and not now read released.
    void Hold(uint16_t buttons)
    {
        // Worked out before the new state overwrites the old: going from 0x3000 to 0x1000 gives
        // 0x2000 as released. PlugPad must have been called, since m_Pad is used unchecked.
        m_Pad->m_Released = uint16_t(m_Pad->m_State.Gamepad.wButtons & ~buttons);
        m_Pad->m_State.Gamepad.wButtons = buttons;
    }
    // One UI frame around the calls (the batch is open for drawing).
    template <class F>
    void InScene(F&& f)
    {
        m_Server->BeginFrame();
        m_UI->BeginScene();
        f();
        m_UI->EndScene(false);
        m_Server->EndFrame();
    }

    // Owned by the fixture, null until PlugPad and deleted in TearDown; g_XPad only borrows it.
    InputXPad* m_Pad = nullptr;
};

} // namespace HudMenuTest
