// The tip: its buffer and the dialog mode it opens, the expansion of its "#XXXX" key names (bounded,
// a '#' near the end left as text), the "Level" functions for tips, buttons and the tutorial
// highlight, the buttons calling the level script's "OnTipButtonSignal" (Escape for the marked
// one), and the tip window's picture, on the real UI server and script host.
#include "Client/tests/HudTestSupport.h"

#include "Client/app/GameConfig.h"
#include "Client/hud/HudKeyHints.h"
#include "Input/InputServer.h"
#include "Platform/gpu/tests/ReferenceImage.h"
#include "Script/ScriptManager.h"
#include "support/FuzzSeeds.h"
#include "support/LogLines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace HudTest
{
namespace
{

const char* KeyNames(uint32_t control)
{
    if (control == hud::WindowCode('K', 'A', 'C', 'T'))
        return "E";
    if (control == hud::WindowCode('K', 'U', 'S', 'E'))
        return "SPACE";
    return nullptr;
}

TEST(HudTipText, KeyNamesExpandIntoSizedBuffers)
{
    const struct
    {
        const char* text;
        int32_t titleSize, bodySize;
        bool ok;
        const char* title;
        const char* body;
    } cases[] = {
        {"Doors@Press #KACT to open", 64, 64, true, "Doors", "Press E to open"},
        {"T@#KUSE#KACT#NONE!", 64, 64, true, "T", "SPACEE?!"},
        {"T@end #KAC", 64, 64, true, "T", "end #KAC"}, // a '#' among the last four stays text
        {"T@#", 64, 64, true, "T", "#"},
        {"T@x #KUSE", 64, 6, true, "T", "x SPA"},     // cut to the buffer
        {"Long title@b", 5, 64, true, "Long", "b"},
        {"Ab@cd", 1, 64, true, "", "cd"},            // room for the terminator only
        {"@", 8, 8, true, "", ""},
        {"no separator", 64, 64, false, "", ""},
        {"", 64, 64, false, "", ""},
    };
    int32_t seed = 0;
    for (const auto& c : cases)
    {
        char title[64], body[64];
        EXPECT_EQ(hud::ExpandTipText(c.text, title, c.titleSize, body, c.bodySize, KeyNames), c.ok) << c.text;
        EXPECT_STREQ(title, c.title) << c.text;
        EXPECT_STREQ(body, c.body) << c.text;
        test::WriteFuzzSeed("hud_tip_text", "case" + std::to_string(seed++), std::string(c.text));
    }
    char title[4], body[4];
    EXPECT_FALSE(hud::ExpandTipText(nullptr, title, 4, body, 4, KeyNames));
    EXPECT_TRUE(hud::ExpandTipText("a@#KACT", title, 4, body, 4, nullptr));
    EXPECT_STREQ(body, "?");
}

class HudTips : public HudFixture
{
protected:
    void SetUp() override
    {
        HudFixture::SetUp();
        ASSERT_TRUE(StartHud(kWidth, kHeight));
        const hudwriters::FontBlock f{"ui\\hud.vfnt", "textures:white.tga"};
        hudwriters::CursorBlock c;
        c.texture = "textures:white.tga";
        WriteConfig({f, f, f, f}, {c});
        // The sprites, the tip's plate and bands with pictures and sizes of their own.
        Write("Textures/plate.tga", imagewriter::Tga(64, 32, [](uint32_t, uint32_t, uint32_t x, uint32_t y)
                                                     {
                                                         const bool edge = x < 3 || y < 3 || x > 60 || y > 28;
                                                         return edge ? 0xFFC0C8D0u : 0xE0202838u;
                                                     }));
        Write("Textures/band.tga", imagewriter::Tga(32, 8, [](uint32_t, uint32_t, uint32_t x, uint32_t)
                                                    { return (0x80u + x * 3u) << 24 | 0x6A5A30u; }));
        std::vector<hudwriters::SpriteEntry> sprites =
            hudwriters::AtlasSprites(hudwriters::HudSpriteNames(), "textures:white.tga", 16, 256, {});
        for (hudwriters::SpriteEntry& e : sprites)
            if (e.name == "window" || e.name == "map_floor3" || e.name == "menu_ovr" || e.name.rfind("xbtn_", 0) == 0)
            {
                const bool plate = e.name == "window";
                e.texture = plate ? "textures:plate.tga" : e.name[0] == 'x' ? "textures:checker.tga" : "textures:band.tga";
                e.width = plate ? 512 : 32;
                e.height = plate ? 256 : 32;
                e.u0 = e.v0 = 0.0f;
                e.u1 = e.v1 = 1.0f;
            }
        Write("ui/hud_sprites.veskvs", hudwriters::SpriteFile(sprites));
        // The HUD strings and one local string for a tip button.
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        root.NewKey("TIPA")->AddString("Understood");
        hudwriters::AddHudStrings(root, hudwriters::NumberedHudStrings(67));
        Write("ui/strings.veskvs", uiwriters::VScriptBytes(root));
        VScript strings;
        ASSERT_TRUE(strings.Load("ui\\strings.veskvs"));
        m_UI->LoadLocalStrings(strings.GetRootBlock());
        ASSERT_TRUE(hud::Initialize("ui\\ui.veskvs"));
        hud::ComputeScreenMetrics();
        m_Config.InitKeys();
        m_Script = std::make_unique<ScriptManager>();
        m_State->level.RegisterScriptLibrary();
    }
    void TearDown() override
    {
        // The dialog's cursor mode is not part of the HUD's reset.
        hud::SetCursorMode(false);
        kavrel::Level::UnregisterScriptLibrary();
        m_Script.reset();
        hud::Shut();
        HudFixture::TearDown();
    }
    void Run(const char* text) { m_Script->RunString(text, false); }
    std::string Global(const char* name)
    {
        lua_State* L = m_Script->GetState();
        lua_pushstring(L, name);
        lua_gettable(L, LUA_GLOBALSINDEX);
        const char* s = lua_tostring(L, -1);
        std::string r = s != nullptr ? s : "nil";
        lua_pop(L, 1);
        return r;
    }
    // One frame of the HUD inside a UI scene, with the key of the frame (0 none).
    void Frame(float uiDt, uint16_t key)
    {
        m_Input->m_KeyQueue[0] = key;
        m_Input->m_nNumKeys = key != 0 ? 1 : 0;
        m_Server->BeginFrame();
        m_UI->BeginScene();
        hud::Process(0.0f, uiDt);
        m_UI->EndScene(false);
        m_Server->EndFrame();
    }

    static constexpr uint32_t kWidth = 640, kHeight = 360;
    kavrel::Config m_Config;
    std::unique_ptr<ScriptManager> m_Script;
};

TEST_F(HudTips, TheTipBufferGrowsOnlyWhenTooSmallAndNoTextRemovesTheTip)
{
    const std::string longer(35, 'x');
    hud::SetTipMessage("a@b", false, 3.0f);
    EXPECT_EQ(hud::game::TipMessageCapacity, 2u * 3 + 320);
    const char* buffer = hud::game::TipMessage;
    hud::SetTipMessage(longer.c_str(), false, 3.0f);
    EXPECT_EQ(hud::game::TipMessage, buffer) << "2 x 35 + 256 still fits";
    const std::string longest(200, 'y');
    hud::SetTipMessage(longest.c_str(), false, 2.0f);
    EXPECT_EQ(hud::game::TipMessageCapacity, 2u * 200 + 320);
    EXPECT_EQ(std::string(hud::game::TipMessage), longest);
    EXPECT_FLOAT_EQ(hud::game::TipTime, 2.0f);
    for (const auto& removal : {std::pair<const char*, float>{"a@b", -1.0f}, {"", 3.0f}, {nullptr, 3.0f}})
    {
        hud::SetTipMessage("a@b", false, 3.0f);
        hud::SetTipMessage(removal.first, false, removal.second);
        EXPECT_FLOAT_EQ(hud::game::TipTime, -1.0f);
        EXPECT_FLOAT_EQ(hud::game::TipAnimation, 0.0f);
    }
}

TEST_F(HudTips, AModalTipReplacesTheInGameMenuWithTheDialog)
{
    hud::ShowGameMenu(true);
    ASSERT_EQ(hud::background::FNDraw, &hud::DrawGameMenu);
    hud::SetTipMessage("Stop@Read this", true, 5.0f);
    EXPECT_EQ(hud::background::FNDraw, &hud::DrawDialogMode);
    EXPECT_TRUE(hud::s_DialogMode);
    // A second modal tip while the dialog is open keeps it: no second pause, no second opening.
    const int32_t pauses = m_State->CountCommand(kPSON);
    hud::SetTipMessage("Next@Read this too", true, 5.0f);
    EXPECT_EQ(m_State->CountCommand(kPSON), pauses);
    EXPECT_TRUE(hud::s_DialogMode);
    hud::SetTipMessage(nullptr, false, 0.0f);
    EXPECT_FALSE(hud::s_DialogMode);
}

TEST_F(HudTips, TheLevelsTipFunctionsReachTheHud)
{
    Run("Level.SetTipMessage(4, 'Hi@there', true)");
    EXPECT_STREQ(hud::game::TipMessage, "Hi@there");
    EXPECT_TRUE(hud::s_DialogMode);
    Run("Level.SetTipMessage(4)");
    EXPECT_FLOAT_EQ(hud::game::TipTime, -1.0f);
    EXPECT_FALSE(hud::s_DialogMode);

    Run("Level.SetTutorialMode('COMP')");
    EXPECT_EQ(hud::game::TutorialHighlight, int32_t(hud::WindowCode('C', 'O', 'M', 'P')));
    Run("Level.SetTutorialMode('ab')");
    EXPECT_EQ(hud::game::TutorialHighlight, int32_t(hud::WindowCode('a', 'b', ' ', ' ')));
    for (const char* clear : {"Level.SetTutorialMode('')", "Level.SetTutorialMode(nil)", "Level.SetTutorialMode()"})
    {
        Run("Level.SetTutorialMode('COMP')");
        Run(clear);
        EXPECT_EQ(hud::game::TutorialHighlight, -1) << clear;
    }

    // Texts through the local strings (the id itself without one); types given or 2, 0, 1.
    Run("Level.SetTipButtons('TIPA', nil, 'NONE', 2, 3, 3, 1)");
    ASSERT_EQ(hud::GetTipButtonCount(), 2);
    EXPECT_STREQ(hud::GetTipButton(0)->m_Label, "Understood");
    EXPECT_STREQ(hud::GetTipButton(1)->m_Label, "NONE");
    EXPECT_EQ(hud::GetTipButton(0)->m_Type, 3);
    EXPECT_EQ(hud::GetTipButton(1)->m_Type, 1);
    EXPECT_EQ(hud::GetTipEscapeButton(), 1);
    Run("Level.SetTipButtons(nil, 'a', 'b', 0)");
    EXPECT_EQ(hud::GetTipButtonCount(), 2);
    EXPECT_EQ(hud::GetTipButton(0)->m_Type, 0);
    EXPECT_EQ(hud::GetTipEscapeButton(), -1) << "the marked text was nil";
    // A type the pad has no button for shows the A button.
    Run("Level.SetTipButtons('a', 'b', 'c', 0, 4, -1, 3)");
    ASSERT_EQ(hud::GetTipButtonCount(), 3);
    EXPECT_EQ(hud::GetTipButton(0)->m_Type, 0);
    EXPECT_EQ(hud::GetTipButton(1)->m_Type, 0);
    EXPECT_EQ(hud::GetTipButton(2)->m_Type, 3);
    hud::ClearAll();
    EXPECT_EQ(hud::GetTipEscapeButton(), -1);
}

TEST_F(HudTips, EscapeCallsTheLevelsAnswerWithTheMarkedButton)
{
    Run("g = 'none'; function Level.OnTipButtonSignal(i) g = tostring(i) end");
    Run("Level.SetTipButtons('first', nil, 'third', 2)");
    Run("Level.SetTipMessage(10, 'Choose@#KACT or #KUSE', true)");
    ASSERT_TRUE(hud::s_DialogMode);
    Frame(0.1f, 0);
    EXPECT_EQ(Global("g"), "none");
    Frame(0.1f, hud::kKeyEscape);
    EXPECT_EQ(Global("g"), "1");
    EXPECT_EQ(m_Script->GetCurrentTable(), nullptr);

    // Without the answer in the level's table the button does nothing.
    Run("g = 'none'; Level.OnTipButtonSignal = nil");
    Frame(0.1f, hud::kKeyEscape);
    EXPECT_EQ(Global("g"), "none");
}

// A modal tip keeps its dialog while it lives: when the closing of another mode takes the
// background away under it (the in-game menu's close does so for whatever mode is open), the
// next frame opens the dialog again, and Escape still answers the tip.
TEST_F(HudTips, AModalTipGetsItsDialogBackWhenAnotherModesCloseTookIt)
{
    Run("g = 'none'; function Level.OnTipButtonSignal(i) g = tostring(i) end");
    Run("Level.SetTipButtons('first', nil, 'third', 2)");
    Run("Level.SetTipMessage(10, 'Stop@Read this', true)");
    ASSERT_EQ(hud::background::FNDraw, &hud::DrawDialogMode);
    hud::ShowGameMenu(false);
    ASSERT_EQ(hud::s_State, hud::HUD_STATE_IDLE);
    Frame(0.1f, 0);
    EXPECT_EQ(hud::background::FNDraw, &hud::DrawDialogMode);
    EXPECT_EQ(hud::s_State, hud::HUD_STATE_BACKGROUND);
    EXPECT_TRUE(hud::s_DialogMode);
    EXPECT_TRUE(hud::IsCursorMode());
    Frame(0.1f, hud::kKeyEscape);
    EXPECT_EQ(Global("g"), "1");
    // A tip that is not modal, or one whose time is over, brings no dialog back.
    for (const bool modal : {false, true})
    {
        hud::SetTipMessage(nullptr, false, 0.0f);
        hud::SetTipMessage("Note@Just a note", modal, 5.0f);
        if (modal)
        {
            hud::ShowGameMenu(false);
            hud::game::TipTime = -1.0f;
        }
        Frame(0.1f, 0);
        EXPECT_EQ(hud::background::FNDraw, nullptr) << modal;
        EXPECT_FALSE(hud::s_DialogMode) << modal;
    }
}

TEST_F(HudTips, TheTipWindowPicture)
{
    Run("Level.SetTipButtons('Accept', nil, 'Later', 2)");
    hud::SetTipMessage("Locked door@Press #KACT to pick the lock.", true, 10.0f);
    hud::game::TipAnimation = 2.0f;
    MoveMouse(0, 0);
    const std::vector<uint32_t> pixels = DrawFrameInto(
        kWidth, kHeight, 0xFF101418u, [&] { hud::DrawTipWindow(0.0f, hud::s_AspectScale, true); }, kWidth, kHeight);
    GpuTest::ExpectFrameMatchesReferenceIn("src/Client/tests/data", "hud_tip_window", pixels, kWidth, kHeight);
}

} // namespace
} // namespace HudTest
