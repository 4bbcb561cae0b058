// The in-game menu and the start menu on the real UI server with scripted keys and pad: their
// items, what each command posts or opens, the questions they ask, the newest save the start menu
// continues, the forum page, the picture strip and logo, and their pictures against the
// checked-in references.
#include "Client/tests/HudMenusTestSupport.h"

#include "Client/hud/HudMenuIngame.h"
#include "Client/app/SaveSlotInfo.h"
#include "Core/Rand.h"
#include "Platform/gpu/tests/ReferenceImage.h"
#include "support/LogLines.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace HudMenuTest;
using hud::GameMenu;
using hud::MenuList;
using hud::QueryHudWindow;
using hud::StartupMenu;

namespace
{

std::vector<std::string> g_OpenedPages;
bool RecordPage(const char* url)
{
    g_OpenedPages.emplace_back(url);
    return true;
}

class HudGameMenuTest : public MenuFixture
{
protected:
    void SetUp() override
    {
        MenuFixture::SetUp();
        AddMenuStrings();
        m_Folder = m_Dir + "/profile";
        std::filesystem::create_directories(m_Folder);
        m_Process = std::make_unique<MainProcess>();
        m_Process->SetProfilesFolder(m_Folder.c_str());
        g_sgProcess = m_Process.get();
        g_OpenedPages.clear();
        StartupMenu::s_OpenPage = &RecordPage;
        m_Host = hud::s_Host;
        hud::s_Host.postCommand = &::PostCommand;
        hud::s_Host.activeLevel = &::GetActiveLevel;
    }
    void TearDown() override
    {
        MenuFixture::TearDown();
        hud::GetSaveGameWindow().Close();
        hud::GetStartupMenu().ReleaseResources();
        StartupMenu::s_OpenPage = nullptr;
        hud::s_Host = m_Host;
        m_Process.reset();
        g_sgProcess = nullptr;
    }
    // The menus' texts on top of the toolkit's.
    void AddMenuStrings()
    {
        Block root{Block::Root{}};
        const char* local[][2] = {
            {"GMN1", "Resume"}, {"GMN2", "Save"},    {"GMN3", "Load"},     {"GMN4", "Restart"},
            {"GMN5", "Options"}, {"GMN6", "Quit"},   {"GMN7", "Forum"},    {"GMN8", "Open the forum?"},
            {"OP30", "Exit?"},  {"OP31", "Continue"}, {"OP32", "New game"}, {"OP33", "Quit?"},
            {"OP34", "Restart?"}, {"EXIT", "Exit"},  {"BTYS", "Yes"},      {"BTNO", "No"},
            {"BYS1", "YES"},    {"BNO1", "NO"},      {"BTSL", "Select"},   {"BTBK", "Back"},
        };
        for (const auto& s : local)
            root.NewKey(s[0])->AddString(s[1]);
        Block* hud = root.NewBlock("HUD_STRINGS");
        for (int i = 0; i < int(hud::HUD_NUM_STRINGS); ++i)
            hud->NewKey(("S" + std::to_string(i)).c_str())->AddString(("hud " + std::to_string(i)).c_str());
        Write("ui/menus.veskvs", uiwriters::VScriptBytes(root));
        m_UI->LoadLocalStrings("ui/menus.veskvs");
    }
    // A slot file written minutes ago (not a readable save: listed under its file name).
    // A saved game's file laid out whole (its header, a level chunk and a HUD chunk), or only its
    // first keep bytes.
    void Slot(int32_t slot, int32_t minutesAgo, size_t keep = std::string::npos)
    {
        char name[16];
        std::snprintf(name, sizeof(name), "%02d.vsv", slot);
        const std::filesystem::path path = std::filesystem::path(m_Folder) / name;
        std::string bytes;
        const auto word = [&bytes](uint32_t v)
        {
            for (int i = 0; i < 4; ++i)
                bytes.push_back(char(v >> (8 * i)));
        };
        const auto tag = [](const char* t)
        { return uint32_t(t[0]) << 24 | uint32_t(t[1]) << 16 | uint32_t(t[2]) << 8 | uint32_t(t[3]); };
        word(kavrel::kSaveFileMagic);
        word(kavrel::kSaveFileVersion);
        for (const char* text : {"Title", "level"})
        {
            word(uint32_t(std::strlen(text) + 1));
            bytes.append(text, std::strlen(text) + 1);
        }
        word(tag("LEVL"));
        word(4);
        word(7);
        word(tag("HUDD"));
        word(0);
        std::ofstream(path, std::ios::binary) << bytes.substr(0, keep);
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() -
                                                   std::chrono::minutes(minutesAgo));
    }
    template <class Menu>
    Menu& Open(Menu& menu)
    {
        menu.OpenWithList(&hud::GetSharedMenuList());
        hud::OpenWindow(&menu);
        return menu;
    }
    // One frame: every window drawn first to last, then the top one updated.
    void Frame(float dt = 0.016f)
    {
        InScene(
            [&]
            {
                std::vector<hud::IHudWindow*> order;
                for (hud::IHudWindow* w = hud::GetTopWindow(); w != nullptr;
                     w = static_cast<hud::IHudWindow*>(w->PrevIt))
                    order.insert(order.begin(), w);
                for (hud::IHudWindow* w : order)
                    w->Draw(dt, 1.0f, w == hud::GetTopWindow());
                for (auto it = order.rbegin(); it != order.rend(); ++it)
                    (*it)->Update(dt, *it == hud::GetTopWindow());
            });
        NewFrame();
    }
    QueryHudWindow* TopQuestion()
    {
        return hud::GetTopWindow() == &hud::GetQuestionWindow() ? &hud::GetQuestionWindow() : nullptr;
    }
    void Answer(int32_t answer)
    {
        QueryHudWindow* q = TopQuestion();
        ASSERT_NE(q, nullptr);
        q->m_Listener->OnMessage(hud::kMsgQuestionAnswered, q, uint32_t(answer));
    }
    const MenuList& List() const { return hud::GetSharedMenuList(); }
    std::vector<bool> Disabled() const
    {
        std::vector<bool> out;
        for (int32_t i = 0; i < List().GetCount(); ++i)
            out.push_back(List().IsItemDisabled(i));
        return out;
    }

    std::string m_Folder;
    std::unique_ptr<MainProcess> m_Process;
    hud::Host m_Host;
};

} // namespace

TEST_F(HudGameMenuTest, WithoutARunningLevelTheInGameMenuOffersOnlyLoadAndTheRest)
{
    GameMenu& menu = Open(hud::GetGameMenu());
    ASSERT_EQ(List().GetCount(), 6);
    EXPECT_STREQ(List().GetItem(0), "Resume");
    EXPECT_STREQ(List().GetItem(5), "Quit");
    EXPECT_EQ(Disabled(), (std::vector<bool>{true, true, false, false, false, false}));
    EXPECT_EQ(List().m_Focus, 2);
    EXPECT_EQ(List().m_Chosen, 2);
    EXPECT_TRUE((menu.m_Back.m_Flags & hud::HintButton::kDisabled) != 0);
    EXPECT_EQ(List().m_FocusStyle.targetScale, 1.1f);
    // The rectangle at 800 x 450 (the wide layout): 0.1 to 0.4 of the width, 0.2 of the height down.
    EXPECT_EQ(menu.m_Left, 80);
    EXPECT_EQ(menu.m_Right, 320);
    EXPECT_EQ(menu.m_Top, 90);
    EXPECT_EQ(menu.m_Bottom, 364); // 0.81 of the height in the wide layout

    // Back (Escape) and resume do nothing without a playable level: no command, still on top.
    Key(hud::kKeyEscape);
    Frame();
    menu.OnCommand(0);
    menu.OnCommand(1);
    EXPECT_EQ(hud::GetTopWindow(), &menu);
    EXPECT_EQ(m_Process->GetPendingCommand(), MainProcess::kNoCommand);
    EXPECT_FALSE(menu.m_Waiting);
}

TEST_F(HudGameMenuTest, InGameCommandsOpenTheLoadWindowAndAskBeforeRestartOrQuit)
{
    GameMenu& menu = Open(hud::GetGameMenu());
    menu.OnCommand(2);
    EXPECT_TRUE(menu.m_Waiting);
    ASSERT_EQ(hud::GetTopWindow(), &hud::GetSaveGameWindow());
    EXPECT_FALSE(hud::GetSaveGameWindow().m_SaveMode);
    EXPECT_TRUE(hud::GetSaveGameWindow().m_InGame);
    // While waiting nothing of the menu is drawn or takes input; the child's close brings it back.
    hud::GetSharedMenuList().m_FadeTime = 3.0f;
    hud::GetSharedMenuList().m_Flags |= MenuList::kChosen;
    menu.OnMessage(hud::kMsgWindowClosed, &hud::GetSaveGameWindow(), hud::WindowCode('S', 'A', 'V', 'E'));
    EXPECT_FALSE(menu.m_Waiting);
    EXPECT_EQ(List().m_FadeTime, 0.0f);
    EXPECT_EQ(List().m_Flags & MenuList::kChosen, 0u);
    hud::CloseWindow(&hud::GetSaveGameWindow());

    // Restart and quit ask first; no closes the question and leaves the menu; yes posts the
    // command and leaves the question to the new state.
    const struct
    {
        int32_t item;
        uint32_t id;
        const char* text;
        uint32_t command;
        int32_t argument;
    } cases[] = {
        {3, hud::kQuestionRestart, "Restart?", MainProcess::CMD_REST, 0},
        {5, hud::kQuestionQuit, "Quit?", MainProcess::CMD_LLVL, hud::kMenuLevelArg},
    };
    for (const auto& c : cases)
    {
        menu.OnCommand(c.item);
        QueryHudWindow* q = TopQuestion();
        ASSERT_NE(q, nullptr) << c.item;
        EXPECT_EQ(q->GetWindowId(), c.id);
        EXPECT_STREQ(q->m_Text, c.text);
        EXPECT_EQ(q->m_Left, (int32_t(kWidth) - q->m_Width) / 2);
        EXPECT_FALSE(menu.m_Waiting); // the menu stays visible behind its question
        const uint32_t before = m_Process->GetPendingCommand();
        Answer(1);
        EXPECT_EQ(hud::GetTopWindow(), &menu) << c.item;
        EXPECT_EQ(m_Process->GetPendingCommand(), before);
        menu.OnCommand(c.item);
        Answer(0);
        EXPECT_NE(TopQuestion(), nullptr) << c.item;
        EXPECT_EQ(m_Process->GetPendingCommand(), c.command) << c.item;
        EXPECT_EQ(m_Process->GetPendingCommandArg(), c.argument) << c.item;
        hud::CloseWindow(TopQuestion());
    }
}

TEST_F(HudGameMenuTest, ThePadsStartAndBGoBackAndTheHintsShowOnlyWithAPad)
{
    GameMenu& menu = Open(hud::GetGameMenu());
    Frame();
    EXPECT_TRUE(hud::IsCursorMode()); // no pad: the HUD takes the mouse
    InputXPad& pad = PlugPad();
    Hold(InputXPad::BUTTON_START);
    Frame();
    Hold(0); // Start released: consumed, back runs (nothing without a level)
    Frame();
    EXPECT_EQ(pad.m_Released & InputXPad::BUTTON_START, 0);
    EXPECT_FALSE(hud::IsCursorMode());
    EXPECT_EQ(hud::GetTopWindow(), &menu);
}

TEST_F(HudGameMenuTest, TheStartMenuOpensOnNewGameWithoutASaveAndOnContinueWithOne)
{
    StartupMenu& menu = Open(hud::GetStartupMenu());
    EXPECT_EQ(menu.GetWindowId(), hud::kWindowStartMenu);
    ASSERT_EQ(List().GetCount(), 6);
    EXPECT_STREQ(List().GetItem(0), "Continue");
    EXPECT_STREQ(List().GetItem(5), "Exit");
    EXPECT_EQ(Disabled(), (std::vector<bool>{true, false, true, false, false, false}));
    EXPECT_EQ(List().m_Focus, 1);
    EXPECT_EQ(menu.m_CameraItem, 1); // no level: remembered, no camera moved
    EXPECT_EQ(menu.m_IdleTimer, 5.0f);
    EXPECT_EQ(StartupMenu::FindNewestSave(), -1);
    menu.OnCommand(0); // nothing to continue
    EXPECT_EQ(m_Process->GetPendingCommand(), MainProcess::kNoCommand);
    menu.OnCommand(1);
    EXPECT_EQ(m_Process->GetPendingCommand(), MainProcess::CMD_DEMO);
    hud::CloseWindow(&menu);

    // Saves in 2, 5 and 7; slot 5 the newest. Slot 11 is newer still but no slot of the ten.
    Slot(2, 40);
    Slot(5, 3);
    Slot(7, 20);
    EXPECT_EQ(StartupMenu::FindNewestSave(), 5);
    // Newer files that are no whole saved game are passed over: empty, cut in the header, cut in
    // a chunk, or with a chunk that reaches past the file's end.
    for (const size_t keep : {size_t(0), size_t(6), size_t(20), size_t(38), size_t(42)})
    {
        Slot(1, 1, keep);
        EXPECT_EQ(StartupMenu::FindNewestSave(), 5) << keep;
    }
    Slot(1, 1);
    EXPECT_EQ(StartupMenu::FindNewestSave(), 1) << "whole again";
    std::filesystem::remove(std::filesystem::path(m_Folder) / "01.vsv");
    Open(menu);
    EXPECT_EQ(Disabled(), (std::vector<bool>(6, false)));
    EXPECT_EQ(List().m_Focus, 0);
    menu.OnCommand(0);
    EXPECT_EQ(m_Process->GetPendingCommand(), MainProcess::CMD_LOAD);
    EXPECT_EQ(m_Process->GetPendingCommandArg(), 5);
    // Loading from the start menu is not in a game.
    menu.OnCommand(2);
    EXPECT_TRUE(menu.m_Waiting);
    EXPECT_FALSE(hud::GetSaveGameWindow().m_InGame);
    EXPECT_FALSE(menu.IsLogoShown(false)); // under the load window
}

TEST_F(HudGameMenuTest, TheStartMenuAsksBeforeExitAndBeforeTheForumPage)
{
    StartupMenu& menu = Open(hud::GetStartupMenu());
    // The pad's Start does nothing; B asks to exit, as Escape does.
    InputXPad& pad = PlugPad();
    Hold(InputXPad::BUTTON_START);
    Frame();
    Hold(0);
    Frame();
    EXPECT_EQ(TopQuestion(), nullptr);
    Hold(InputXPad::BUTTON_B);
    Frame();
    Hold(0);
    Frame();
    ASSERT_NE(TopQuestion(), nullptr);
    EXPECT_EQ(TopQuestion()->GetWindowId(), hud::kQuestionQuit);
    EXPECT_STREQ(TopQuestion()->m_Text, "Exit?");
    EXPECT_TRUE(menu.IsLogoShown(false));
    EXPECT_EQ(pad.m_Released & InputXPad::BUTTON_B, 0);
    // Yes: the game ends and the question stays while it does.
    Answer(0);
    EXPECT_EQ(m_Process->GetPendingCommand(), MainProcess::CMD_QUIT);
    EXPECT_NE(TopQuestion(), nullptr);
    hud::CloseWindow(TopQuestion());

    g_XPad = nullptr;
    Key(hud::kKeyEscape);
    Frame();
    ASSERT_NE(TopQuestion(), nullptr);
    Answer(1); // no: back to the menu
    EXPECT_EQ(hud::GetTopWindow(), &menu);

    // The forum: asked first; yes closes the question, then the page opens.
    menu.OnCommand(4);
    ASSERT_NE(TopQuestion(), nullptr);
    EXPECT_EQ(TopQuestion()->GetWindowId(), hud::kQuestionForum);
    EXPECT_TRUE(menu.IsLogoShown(false));
    Answer(0);
    EXPECT_EQ(hud::GetTopWindow(), &menu);
    EXPECT_EQ(g_OpenedPages, std::vector<std::string>{hud::GetForumPageAddress()});
    EXPECT_EQ(std::string(hud::GetForumPageAddress()).rfind("https://", 0), 0u);

    // An opener that fails is reported.
    test::LogLines log;
    StartupMenu::s_OpenPage = [](const char*) { return false; };
    menu.OnCommand(4);
    Answer(0);
    EXPECT_TRUE(log.Contains("WARNING: HUD: can't open the forum page <"));
}

TEST_F(HudGameMenuTest, TheStripScrollsAtTheAverageFrameTimeAndItsTexturesComeAndGo)
{
    StartupMenu& menu = Open(hud::GetStartupMenu());
    EXPECT_EQ(menu.m_NumScroller, 6);
    ASSERT_NE(menu.m_Logo, nullptr);
    ASSERT_NE(menu.m_Scroller[5], nullptr);
    // Two frames of 0.5 s and 0.1 s: the strip moves by the average of the frames so far.
    menu.m_ScrollPos = 0.0f;
    InScene([&] { menu.Draw(0.5f, 1.0f, true); });
    EXPECT_FLOAT_EQ(menu.m_ScrollPos, 16.0f);
    InScene([&] { menu.Draw(0.1f, 1.0f, true); });
    EXPECT_FLOAT_EQ(menu.m_ScrollPos, 16.0f + 0.3f * 32.0f);
    // Past the strip's height (six tiles of 1024 scaled pixels) it wraps by that height.
    const float strip = 6.0f * 1024.0f * hud::menu::ScaleY();
    menu.m_ScrollPos = strip - 1.0f;
    InScene([&] { menu.Draw(0.1f, 1.0f, true); });
    EXPECT_LT(menu.m_ScrollPos, 32.0f);
    EXPECT_GE(menu.m_ScrollPos, 0.0f);
    // The frame counter starts again past its limit.
    menu.m_FrameCount = StartupMenu::kFrameCountLimit + 1;
    InScene([&] { menu.Draw(0.25f, 1.0f, true); });
    EXPECT_EQ(menu.m_FrameCount, 1);
    EXPECT_FLOAT_EQ(menu.m_FrameTimeSum, 0.25f);

    // The tiles seen cover the screen from its top to its bottom, in strip order, wherever the
    // strip stands (tiles of 640 pixels over 450 here).
    const struct
    {
        float scroll;
        std::vector<int32_t> tiles;
    } stands[] = {{0.0f, {0}}, {300.0f, {0, 1}}, {1600.0f, {2, 3}}, {3800.0f, {5, 0}}};
    for (const auto& c : stands)
    {
        StartupMenu::StripTile tiles[StartupMenu::kMaxStripTiles];
        const int32_t n = StartupMenu::StripTiles(c.scroll, 640.0f, 450.0f, tiles, StartupMenu::kMaxStripTiles);
        std::vector<int32_t> got;
        for (int32_t i = 0; i < n; ++i)
            got.push_back(tiles[i].index);
        EXPECT_EQ(got, c.tiles) << c.scroll;
        ASSERT_GT(n, 0);
        EXPECT_LE(tiles[0].top, 0.0f) << c.scroll;
        EXPECT_GE(tiles[n - 1].top + 640.0f, 450.0f) << c.scroll;
    }
    StartupMenu::StripTile none[1];
    EXPECT_EQ(StartupMenu::StripTiles(0.0f, 0.5f, 450.0f, none, 1), 0); // no tile height: nothing

    menu.ReleaseResources();
    EXPECT_EQ(menu.m_NumScroller, 0);
    EXPECT_EQ(menu.m_Logo, nullptr);
    menu.Layout(); // laid out again: the textures come back
    EXPECT_EQ(menu.m_NumScroller, 6);
    EXPECT_NE(menu.m_Logo, nullptr);
}

TEST_F(HudGameMenuTest, EachFocusedItemHasItsViewpoint)
{
    float eye[3], target[3];
    ASSERT_TRUE(StartupMenu::GetViewpoint(1, true, eye, target));
    EXPECT_EQ(eye[0], 139.0f); // new game with continue disabled looks where continue does
    ASSERT_TRUE(StartupMenu::GetViewpoint(1, false, eye, target));
    EXPECT_EQ(eye[0], 127.34f);
    EXPECT_EQ(target[0], 150.38f);
    ASSERT_TRUE(StartupMenu::GetViewpoint(5, false, eye, target));
    EXPECT_EQ(eye[2], 149.4f);
    EXPECT_EQ(target[2], 98.14f);
    EXPECT_FALSE(StartupMenu::GetViewpoint(-1, false, eye, target));
    EXPECT_FALSE(StartupMenu::GetViewpoint(6, false, eye, target));
    // Moving the focus sends the camera (remembered without a level).
    StartupMenu& menu = Open(hud::GetStartupMenu());
    PlugPad();
    hud::GetSharedMenuList().m_Focus = 3;
    Frame();
    EXPECT_EQ(menu.m_CameraItem, 3);
}

TEST_F(HudGameMenuTest, PicturesOfTheInGameAndStartMenus)
{
    // A fixed moment of the animations: fully in, the cursor on load, a pad showing the hints.
    const auto settle = [this](hud::GameMenu& menu, int32_t focus)
    {
        MenuList& list = hud::GetSharedMenuList();
        list.m_FadeTime = 10.0f;
        list.m_Focus = focus;
        list.m_FocusStyle.currentScale = 1.1f;
        list.m_Offsets[focus] = 10.0f;
        menu.m_Cursor.m_Item = focus;
        menu.m_Cursor.m_Progress = 1.0f;
        MoveMouse(0, 0);
        PlugPad();
        SeedRand(1);
    };
    GameMenu& game = Open(hud::GetGameMenu());
    settle(game, 2);
    std::vector<uint32_t> pixels = DrawFrameInto(
        kWidth, kHeight, 0xFF304050u, [&] { game.Draw(0.0f, 1.0f, true); }, kWidth, kHeight);
    GpuTest::ExpectFrameMatchesReferenceIn("src/Client/tests/data", "hud_game_menu", pixels, kWidth, kHeight);
    hud::CloseWindow(&game);

    // The start menu: the strip at a fixed place, the logo and the demo notice drawn by its update.
    StartupMenu& start = Open(hud::GetStartupMenu());
    settle(start, 1);
    start.m_ScrollPos = 100.0f;
    start.m_FrameTimeSum = 0.0f;
    start.m_FrameCount = 0;
    pixels = DrawFrameInto(
        kWidth, kHeight, 0xFF304050u,
        [&]
        {
            start.Draw(0.0f, 1.0f, true);
            start.Update(0.0f, true);
        },
        kWidth, kHeight);
    GpuTest::ExpectFrameMatchesReferenceIn("src/Client/tests/data", "hud_start_menu", pixels, kWidth, kHeight);
}
