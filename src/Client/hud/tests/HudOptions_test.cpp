// The options menu and its option list on the real UI server, with scripted keys and pad: the
// list's stepping, pad repeat and scrolling; the pages' rows; previews put back by Cancel; the
// keys page's reassignment and its refused Apply; and the menu's picture against its reference.
#include "Client/tests/HudMenusTestSupport.h"

#include "Client/hud/HudMenuIngame.h"
#include "Client/hud/HudOptions.h"
#include "Client/app/SoundManager.h"
#include "Platform/gpu/tests/ReferenceImage.h"
#include "RenderSystem/RenderServer.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace HudMenuTest;
using hud::OptionsListWindow;
using hud::OptionsMenu;

namespace
{

// Records what the option list tells its parent.
struct Parent : IMessageListener
{
    void OnMessage(uint32_t message, void*, uint32_t value) override { got.push_back({message, value}); }
    struct Got
    {
        uint32_t message, value;
        bool operator==(const Got&) const = default;
    };
    std::vector<Got> got;
};

uint32_t NoPads(uint32_t)
{
    return 1167;
}
uint32_t PadAtUser2(uint32_t user)
{
    return user == 2 ? 0 : 1167;
}

class HudOptionsTest : public MenuFixture
{
protected:
    void SetUp() override
    {
        MenuFixture::SetUp();
        AddOptionStrings();
        m_Process = std::make_unique<MainProcess>();
        g_sgProcess = m_Process.get();
        m_Process->GetConfig().InitKeys();
        AddSliderSprites();
        hud::SetPadStateQuery(&NoPads);
        m_Host = hud::s_MenuHost;
        TakePad();
        hud::s_MenuHost.setAspectMode = [](int32_t mode) { s_Aspect = mode; };
        hud::s_MenuHost.setGammaValue = [](float gamma) { s_Gamma = gamma; };
        s_Aspect = -1;
        s_Gamma = -1.0f;
    }
    void TearDown() override
    {
        hud::SetCursorMode(false); // the menus' updates leave it on
        MenuFixture::TearDown();
        hud::SetPadStateQuery(nullptr);
        hud::s_MenuHost = hud::MenuHost();
        m_Sound.reset();
        m_Process.reset();
        g_sgProcess = nullptr;
    }
    void AddOptionStrings()
    {
        Block root{Block::Root{}};
        const char* local[][2] = {
            {"OP26", "Video"},    {"OP27", "Sound"},       {"OP28", "Mouse"},      {"OP29", "Keys"},
            {"OP35", "Pad"},      {"OP12", "VIDEO"},       {"OP07", "SOUND"},      {"OP02", "MOUSE"},
            {"OP01", "KEYS"},     {"OP18", "Resolution"},  {"OP19", "Aspect"},     {"OP20", "Sync"},
            {"OP21", "Samples"},  {"OP22", "Gamma"},       {"OP23", "Shadows"},    {"OP24", "Water"},
            {"OP25", "Glow"},     {"OP13", "Auto"},        {"OP04", "Off"},        {"OP03", "On"},
            {"OP14", "2x"},       {"OP15", "4x"},          {"OP16", "Low"},        {"OP17", "High"},
            {"OP08", "Master"},   {"OP09", "Effects"},     {"OP10", "Ambience"},   {"OP11", "Voice"},
            {"OP05", "Speed"},    {"OP06", "Invert"},      {"OP36", "Use pad"},    {"OP37", "Adapter"},
            {"OP38", "Restart?"}, {"WATK", "Press a key for %s"}, {"BADK", "No key for %s"},
            {"BTCN", "Continue"}, {"BTCL", "Cancel"},      {"BTAP", "Apply"},      {"BTDF", "Defaults"},
            {"BTSL", "Select"},   {"BTBK", "Back"},        {"KFRD", "Forward"},    {"KBRD", "Backward"},
            {"BTYS", "Yes"},      {"BTNO", "No"},
        };
        for (const auto& s : local)
            root.NewKey(s[0])->AddString(s[1]);
        Block* hud = root.NewBlock("HUD_STRINGS");
        for (int i = 0; i < int(hud::HUD_NUM_STRINGS); ++i)
            hud->NewKey(("S" + std::to_string(i)).c_str())->AddString(("hud " + std::to_string(i)).c_str());
        Write("ui/options.veskvs", uiwriters::VScriptBytes(root));
        m_UI->LoadLocalStrings("ui/options.veskvs");
        hud::s_Strings = m_UI->m_HudStrings;
    }
    // The slider's bar and knob and the scroll bar's line and knob.
    void AddSliderSprites()
    {
        Block root{Block::Root{}};
        for (const char* name : {"elec_time", "lpck_pinc", "line_v", "line_h"})
        {
            Block* b = root.NewBlock("sprite", name);
            b->NewKey("width")->AddInt(16);
            b->NewKey("height")->AddInt(16);
            Block* l = b->NewBlock("layer");
            for (const char* key : {"position", "size"})
            {
                auto* k = l->NewKey(key);
                k->AddInt(key[0] == 'p' ? 0 : 16);
                k->AddInt(key[0] == 'p' ? 0 : 16);
            }
            const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            const char* keys[4] = {"tc0", "tc1", "tc2", "tc3"};
            for (int i = 0; i < 4; ++i)
            {
                auto* k = l->NewKey(keys[i]);
                k->AddFloat(uv[i][0]);
                k->AddFloat(uv[i][1]);
            }
            b->NewKey("texture")->AddString("textures:white.tga");
        }
        Write("ui/options_sprites.veskvs", uiwriters::VScriptBytes(root));
        ASSERT_NE(m_UI->LoadSprites(MakeTypeTag('O', 'P', 'T', 'S'), "ui/options_sprites.veskvs"), nullptr);
    }
    // The options menu opened from a parent window and one of its pages chosen.
    OptionsMenu& OpenPage(int32_t page, bool inGame = false)
    {
        OptionsMenu& menu = hud::GetOptionsMenu();
        menu.ShowFrom(nullptr, inGame);
        hud::OpenWindow(&menu);
        menu.OnCommand(page);
        return menu;
    }
    OptionsListWindow& List() { return hud::GetOptionsMenu().m_OptionsList; }
    // What the list's Apply (true) or Cancel does: it leaves the window list and tells the menu.
    void ClosePage(OptionsMenu& menu, bool apply)
    {
        hud::CloseWindow(&List());
        menu.OnMessage(hud::kMsgWindowClosed, &List(), apply ? 1u : 0u);
    }
    std::vector<int32_t> Ids()
    {
        std::vector<int32_t> ids;
        for (int32_t i = 0; i < List().GetNumOptions(); ++i)
            ids.push_back(List().GetOption(i)->id);
        return ids;
    }
    // One frame of the top window: drawn, then updated.
    void Frame(float dt = 0.016f)
    {
        InScene(
            [&]
            {
                if (hud::IHudWindow* top = hud::GetTopWindow())
                {
                    top->Draw(dt, 1.0f, true);
                    top->Update(dt, true);
                }
            });
        NewFrame();
    }
    const char* Text(int32_t row) { return List().GetOption(row)->choices[List().GetOption(row)->value].Get(); }

    static inline int32_t s_Aspect = -1;
    static inline float s_Gamma = -1.0f;
    std::unique_ptr<MainProcess> m_Process;
    std::unique_ptr<SoundManager> m_Sound;
    hud::MenuHost m_Host;
};

TEST_F(HudOptionsTest, ChoiceRowsStepByClickSideAndWrapAndOneChoiceNeverChanges)
{
    Parent parent;
    OptionsListWindow& list = List();
    ASSERT_TRUE(list.Initialize(&parent, "PAGE", 2, 7, true));
    const char* three[] = {"a", "b", "c", nullptr};
    const char* one[] = {"only", nullptr};
    list.SetListOption(0, "three", three, 0, 10, false);
    list.SetListOption(1, "one", one, 0, 11, false);
    list.Relayout(true);
    struct Case
    {
        int32_t line;
        float hit;
        int32_t expected;
    } cases[] = {
        {0, 0.9f, 1}, // the right fifth steps forward
        {0, 0.5f, 0}, // elsewhere back
        {0, 0.1f, 2}, // back from the first wraps to the last
        {0, 0.81f, 0}, // forward from the last wraps to the first
        {1, 0.9f, 0}, // a single choice stays
    };
    for (const Case& c : cases)
    {
        list.m_List.m_Chosen = c.line;
        list.m_List.m_Focus = c.line;
        list.m_List.m_HitFraction = c.hit;
        list.StepOption(0);
        EXPECT_EQ(list.GetOption(c.line)->value, c.expected) << c.line << " at " << c.hit;
    }
    // Each step told the parent the page's row.
    ASSERT_EQ(parent.got.size(), 5u);
    EXPECT_EQ(parent.got[4], (Parent::Got{hud::kMsgOptionChosen, 1u}));
    // A row index outside the rows is reported and skipped.
    list.SetSliderOption(2, "none", 0, 1, 0, 0);
    list.SetOptionValue(-1, 3);
    EXPECT_EQ(list.GetNumOptions(), 2);
}

TEST_F(HudOptionsTest, PadHeldOnASliderStepsFasterAndStopsExactlyAtItsLimits)
{
    Parent parent;
    OptionsListWindow& list = List();
    ASSERT_TRUE(list.Initialize(&parent, "PAGE", 1, 1, false));
    list.SetSliderOption(0, "volume", 0, 2000, 0, 0);
    PlugPad();
    list.Relayout(true);
    list.m_List.m_Focus = 0;
    // Held one way until the slider stops: the steps of each repeat, 0.08 s apart.
    const auto holdUntilStill = [&](uint16_t button)
    {
        Hold(0);
        list.Update(0.02f, true);
        Hold(button);
        std::vector<int32_t> steps;
        int32_t last = list.GetOption(0)->value, still = 0;
        for (int32_t frame = 0; frame < 5000 && still < 50; ++frame)
        {
            list.Update(0.02f, true);
            const int32_t value = list.GetOption(0)->value;
            if (value != last)
                steps.push_back(value - last);
            still = value == last ? still + 1 : 0;
            last = value;
        }
        return steps;
    };
    // The step is floor(hold + 1): 1 at first, 11 once held ten seconds; the maximum is met exactly.
    std::vector<int32_t> steps = holdUntilStill(InputXPad::DPAD_RIGHT);
    ASSERT_GE(steps.size(), 100u);
    EXPECT_EQ(steps.front(), 1);
    EXPECT_EQ(*std::max_element(steps.begin(), steps.end()), 11);
    EXPECT_EQ(steps[steps.size() - 2], 11);
    EXPECT_EQ(list.GetOption(0)->value, 2000);
    // Each change was told to the parent once; held at the limit, nothing more.
    EXPECT_EQ(parent.got.size(), steps.size());
    steps = holdUntilStill(InputXPad::DPAD_LEFT);
    EXPECT_EQ(steps.front(), -1);
    EXPECT_EQ(list.GetOption(0)->value, 0);
}

TEST_F(HudOptionsTest, TheMouseDragsASliderAndClicksApply)
{
    m_Sound = std::make_unique<SoundManager>();
    ASSERT_TRUE(m_Sound->Initialize(nullptr, -1, 0));
    m_Sound->SetMasterVolume(0.8f);
    OpenPage(OptionsMenu::PAGE_SOUND);
    const auto moveTo = [this](float x, float y) { MoveMouse(int32_t(std::lround(x)), int32_t(std::lround(y))); };
    float x = 0.0f, y = 0.0f;
    ASSERT_TRUE(List().GetSliderPoint(0, 80, &x, &y));
    moveTo(x, y);
    Frame(); // the line under the mouse takes the focus
    Left(true);
    Frame(); // the press on a focused slider starts the drag
    ASSERT_TRUE(List().GetSliderPoint(0, 30, &x, &y));
    moveTo(x, y);
    Frame();
    EXPECT_EQ(List().GetOption(0)->value, 30);
    EXPECT_FLOAT_EQ(m_Sound->GetMasterVolume(), 0.3f); // previewed while dragged
    Left(false);
    Frame();
    // A press well away from the bar moves nothing.
    ASSERT_TRUE(List().GetSliderPoint(0, 30, &x, &y));
    moveTo(x - 200.0f, y);
    Frame();
    Left(true);
    Frame();
    Left(false);
    Frame();
    EXPECT_EQ(List().GetOption(0)->value, 30);

    List().GetButtonPoint(OptionsListWindow::BUTTON_APPLY, &x, &y);
    moveTo(x, y);
    Frame(); // hovered
    Left(true);
    Frame();
    Left(false);
    Frame();
    EXPECT_EQ(hud::GetTopWindow(), &hud::GetOptionsMenu());
    EXPECT_FLOAT_EQ(m_Process->GetConfig().GetSoundSettings().master, 0.3f);
}

TEST_F(HudOptionsTest, TheWheelScrollsOnlyALongPage)
{
    Parent parent;
    OptionsListWindow& list = List();
    for (int32_t count : {3, 40})
    {
        ASSERT_TRUE(list.Initialize(&parent, "PAGE", count, 0, false));
        list.Relayout(true);
        ASSERT_LE(list.m_RowsPerPage, OptionsListWindow::kMaxRowsPerPage);
        for (int i = 0; i < 3; ++i)
        {
            m_Input->m_MouseWheel = -120;
            list.Update(0.016f, true);
        }
        m_Input->m_MouseWheel = 0;
        EXPECT_EQ(list.m_FirstRow, count > list.m_RowsPerPage ? 3 : 0) << count;
        m_Input->m_MouseWheel = 120;
        list.Update(0.016f, true);
        m_Input->m_MouseWheel = 0;
        EXPECT_EQ(list.m_FirstRow, count > list.m_RowsPerPage ? 2 : 0) << count;
    }
}

// The scroll bar's knob dragged past the end of its travel: the first row is the last that can
// be first, and the page lays itself out again without restarting its fade.
TEST_F(HudOptionsTest, TheScrollKnobDraggedPastItsEndShowsTheLastRows)
{
    Parent parent;
    OptionsListWindow& list = List();
    ASSERT_TRUE(list.Initialize(&parent, "PAGE", 40, 0, false));
    list.Relayout(true);
    const int32_t rows = list.m_RowsPerPage;
    ASSERT_TRUE(list.Initialize(&parent, "PAGE", rows + 1, 0, false));
    list.Relayout(true);
    hud::OpenWindow(&list);
    const float W = float(hud::menu::ScreenWidth()), H = float(hud::menu::ScreenHeight());
    const float frame[4] = {0.1f * W, 0.22f * H, 0.6f * W, (hud::menu::WideScreen() ? 0.78f : 0.825f) * H};
    const float turn[4] = {std::sin(-0.0873f), std::cos(-0.0873f), (frame[0] + frame[2]) / 2.0f,
                           (frame[1] + frame[3]) / 2.0f};
    // A point right of the frame, at a height of its own frame, turned onto the screen.
    const auto at = [&](float y)
    {
        float x = frame[2] + 12.0f * hud::menu::ScaleX();
        hud::menu::Rotate(turn, x, y);
        MoveMouse(int32_t(std::lround(x)), int32_t(std::lround(y)));
    };
    Frame();
    at(frame[1] + 40.0f);
    Left(true);
    Frame();
    EXPECT_EQ(list.m_FirstRow, 0);
    at(frame[3]);
    Frame();
    EXPECT_EQ(list.m_FirstRow, 1);
    EXPECT_GT(list.m_List.m_FadeTime, 0.15f) << "the fade goes on";
    Left(false);
    Frame();
    hud::CloseWindow(&list);
}

TEST_F(HudOptionsTest, TheVideoPageShowsFiveRowsInALevelAndEightWithOneAdapter)
{
    ASSERT_EQ(g_pRenderSg->GetNumAdapters(), 1u);
    OpenPage(OptionsMenu::PAGE_VIDEO, true);
    EXPECT_EQ(Ids(), (std::vector<int32_t>{1, 4, 5, 6, 7}));
    EXPECT_EQ(hud::GetTopWindow(), &List());
    hud::CloseWindow(&List());
    hud::CloseWindow(&hud::GetOptionsMenu());

    OpenPage(OptionsMenu::PAGE_VIDEO, false);
    EXPECT_EQ(Ids(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    // The current mode is the resolution row's value, listed once as "WxH".
    const OptionsListWindow::Option* resolution = List().GetOption(0);
    ASSERT_GT(resolution->choices.Size(), 0);
    char current[32];
    std::snprintf(current, sizeof current, "%ux%u", g_pRenderSg->GetWidth(), g_pRenderSg->GetHeight());
    if (g_pRenderSg->GetWidth() >= 800 && g_pRenderSg->GetHeight() >= 600)
    {
        EXPECT_STREQ(Text(0), current);
    }
    for (int32_t i = 0; i < resolution->choices.Size(); ++i)
        for (int32_t j = i + 1; j < resolution->choices.Size(); ++j)
            EXPECT_STRNE(resolution->choices[i].Get(), resolution->choices[j].Get());
}

TEST_F(HudOptionsTest, CancelPutsTheGammaBackAndApplyStoresAspectAndGamma)
{
    const float gamma = g_pRenderSg->GetGamma();
    OptionsMenu& menu = OpenPage(OptionsMenu::PAGE_VIDEO, true);
    const int32_t row = List().FindOption(OptionsMenu::ROW_GAMMA);
    List().SetOptionValue(row, 90);
    List().NotifyChanged(row);
    EXPECT_FLOAT_EQ(g_pRenderSg->GetGamma(), 1.8f); // previewed at once
    Key(hud::kKeyEscape);
    Frame();
    EXPECT_FLOAT_EQ(g_pRenderSg->GetGamma(), gamma);
    EXPECT_EQ(hud::GetTopWindow(), &menu);
    EXPECT_FALSE(menu.m_Waiting);

    menu.OnCommand(OptionsMenu::PAGE_VIDEO);
    List().SetOptionValue(row, 60);
    List().SetOptionValue(List().FindOption(OptionsMenu::ROW_ASPECT), 2);
    ClosePage(menu, true);
    EXPECT_FLOAT_EQ(g_pRenderSg->GetGamma(), 1.2f);
    EXPECT_FLOAT_EQ(s_Gamma, 1.2f);
    EXPECT_EQ(s_Aspect, 2);
    EXPECT_FLOAT_EQ(m_Process->GetConfig().m_Gamma, 1.2f);
    EXPECT_EQ(m_Process->GetConfig().m_AspectMode, 2);
    EXPECT_EQ(m_Process->GetConfig().m_SaveRequested, 1);
}

TEST_F(HudOptionsTest, CancelRestoresAllFourVolumesAndAMutedMasterStoresTheSoundOff)
{
    m_Sound = std::make_unique<SoundManager>();
    ASSERT_TRUE(m_Sound->Initialize(nullptr, -1, 0));
    m_Sound->SetMasterVolume(0.5f);
    m_Sound->SetEffectsVolume(0.6f);
    m_Sound->SetAmbienceVolume(0.7f);
    m_Sound->SetVoiceVolume(0.8f);
    OptionsMenu& menu = OpenPage(OptionsMenu::PAGE_SOUND);
    for (int32_t row = 0; row < 4; ++row)
    {
        List().SetOptionValue(row, 10 + row);
        List().NotifyChanged(row);
    }
    EXPECT_FLOAT_EQ(m_Sound->GetMasterVolume(), 0.10f);
    EXPECT_FLOAT_EQ(m_Sound->GetVoiceVolume(), 0.13f);
    ClosePage(menu, false);
    EXPECT_NEAR(m_Sound->GetMasterVolume(), 0.5f, 0.011f);
    EXPECT_NEAR(m_Sound->GetEffectsVolume(), 0.6f, 0.011f);
    EXPECT_NEAR(m_Sound->GetAmbienceVolumeSetting(), 0.7f, 0.011f);
    EXPECT_NEAR(m_Sound->GetVoiceVolume(), 0.8f, 0.011f);

    menu.OnCommand(OptionsMenu::PAGE_SOUND);
    List().SetOptionValue(0, 0);
    ClosePage(menu, true);
    const kavrel::Config::SoundSettings stored = m_Process->GetConfig().GetSoundSettings();
    EXPECT_EQ(stored.musicEnabled, 0u);
    EXPECT_FLOAT_EQ(stored.master, 0.0f);
}

TEST_F(HudOptionsTest, AReusedKeyLeavesTheOtherActionUnboundAndApplyIsRefusedUntilItIsBound)
{
    kavrel::Config& config = m_Process->GetConfig();
    OptionsMenu& menu = OpenPage(OptionsMenu::PAGE_KEYS);
    ASSERT_EQ(List().GetNumOptions(), config.GetNumKeys());
    ASSERT_GE(List().GetNumOptions(), 2);
    const uint32_t backward = menu.m_KeyMap[1].value;
    ASSERT_NE(backward, 0u);

    // Choosing the first row asks for a key; Escape and F11 leave the binding as it was.
    for (uint32_t key : {1u, 87u})
    {
        List().m_List.m_Chosen = 0;
        List().StepOption(0);
        hud::QueryHudWindow& question = hud::GetQuestionWindow();
        ASSERT_EQ(hud::GetTopWindow(), &question);
        EXPECT_TRUE(question.m_WaitForKey);
        EXPECT_STREQ(menu.m_QuestionText, "Press a key for Forward");
        menu.OnMessage(hud::kMsgAnyKey, &question, key);
        EXPECT_EQ(hud::GetTopWindow(), &List());
        EXPECT_NE(menu.m_KeyMap[0].value, key);
    }

    // The first action takes the second one's key: the second shows "???".
    menu.AssignKey(0, int32_t(backward));
    EXPECT_EQ(menu.m_KeyMap[0].value, backward);
    EXPECT_EQ(menu.m_KeyMap[1].value, 0u);
    EXPECT_STREQ(Text(1), "???");
    EXPECT_STREQ(Text(0), config.GetKeyName(backward));

    // Apply is refused with a question naming the unbound action; the page stays open under it.
    const uint32_t before = *config.GetKeyEntry(0).key;
    ClosePage(menu, true);
    ASSERT_EQ(hud::GetTopWindow(), &hud::GetQuestionWindow());
    EXPECT_EQ(hud::GetQuestionWindow().GetWindowId(), hud::kQuestionBadKeys);
    EXPECT_STREQ(menu.m_QuestionText, "No key for Backward");
    EXPECT_EQ(*config.GetKeyEntry(0).key, before);
    menu.OnMessage(hud::kMsgQuestionAnswered, &hud::GetQuestionWindow(), 0);
    EXPECT_EQ(hud::GetTopWindow(), &List());

    // Bound again (to the first action's old key, now free), Apply stores the keys.
    menu.AssignKey(1, int32_t(before));
    ClosePage(menu, true);
    EXPECT_EQ(*config.GetKeyEntry(0).key, backward);
    EXPECT_EQ(*config.GetKeyEntry(1).key, before);
    // Defaults put every row back to its registered key.
    menu.OnCommand(OptionsMenu::PAGE_KEYS);
    menu.OnMessage(hud::kMsgOptionDefaults, &List(), 0);
    EXPECT_EQ(menu.m_KeyMap[1].value, uint32_t(config.GetKeyEntry(1).value));
    EXPECT_STREQ(Text(1), config.GetKeyName(config.GetKeyEntry(1).value));
}

TEST_F(HudOptionsTest, ThePadPageIsOfferedOnlyWithAConnectedPad)
{
    OptionsMenu& menu = hud::GetOptionsMenu();
    menu.ShowFrom(nullptr, false);
    EXPECT_TRUE(menu.m_MenuList.IsItemDisabled(OptionsMenu::PAGE_PAD));
    hud::SetPadStateQuery(&PadAtUser2);
    hud::OpenWindow(&menu);
    Frame();
    EXPECT_FALSE(menu.m_MenuList.IsItemDisabled(OptionsMenu::PAGE_PAD));
    EXPECT_FALSE(menu.m_MenuList.IsItemDisabled(OptionsMenu::PAGE_KEYS));
    // A pad in use takes the mouse and keys pages away at the next poll.
    PlugPad();
    Frame(0.35f);
    EXPECT_TRUE(menu.m_MenuList.IsItemDisabled(OptionsMenu::PAGE_MOUSE));
    EXPECT_TRUE(menu.m_MenuList.IsItemDisabled(OptionsMenu::PAGE_KEYS));
    menu.OnCommand(OptionsMenu::PAGE_PAD);
    EXPECT_EQ(List().GetNumOptions(), 15);
    EXPECT_TRUE(List().GetOption(14)->disabled);
    EXPECT_STREQ(List().GetOption(14)->label, "Whistle");
    EXPECT_FALSE(List().m_Notify) << "the pad page reports no chosen rows";
}

// The sound and mouse pages: their rows by id, and neither reports chosen rows (only the video
// and keys pages do).
TEST_F(HudOptionsTest, TheSoundAndMousePagesHoldTheirRows)
{
    const struct
    {
        int32_t page;
        std::vector<int32_t> ids;
    } pages[] = {{OptionsMenu::PAGE_SOUND, {0, 1, 2, 3}}, {OptionsMenu::PAGE_MOUSE, {0, 1}}};
    for (const auto& p : pages)
    {
        OptionsMenu& menu = OpenPage(p.page);
        EXPECT_EQ(Ids(), p.ids) << p.page;
        EXPECT_FALSE(List().m_Notify) << p.page;
        hud::CloseWindow(&List());
        hud::CloseWindow(&menu);
    }
}

TEST_F(HudOptionsTest, TheStartMenuOpensTheOptionsAndBackReturnsToIt)
{
    hud::StartupMenu& start = hud::GetStartupMenu();
    start.OpenWithList(&hud::GetSharedMenuList());
    hud::OpenWindow(&start);
    start.OnCommand(3);
    OptionsMenu& menu = hud::GetOptionsMenu();
    ASSERT_EQ(hud::GetTopWindow(), &menu);
    EXPECT_TRUE(start.m_Waiting);
    EXPECT_TRUE(start.IsLogoShown(false));
    // Enter on the focused sound item opens its page, the start menu updated under it.
    for (int i = 0; i < 60; ++i)
        Frame();
    MoveMouse(0, 0);
    menu.m_MenuList.m_Focus = OptionsMenu::PAGE_SOUND;
    Key(hud::kKeyEnter);
    InScene([&] { menu.Update(0.016f, true); start.Update(0.016f, false); });
    NewFrame();
    ASSERT_EQ(hud::GetTopWindow(), &List());
    EXPECT_EQ(List().m_PageId, OptionsMenu::PAGE_SOUND);
    ClosePage(menu, false);
    menu.OnCommand(OptionsMenu::PAGE_MOUSE);
    EXPECT_TRUE(start.m_Waiting); // hidden while the page shows
    ClosePage(menu, false);
    menu.OnBack();
    EXPECT_EQ(hud::GetTopWindow(), &start);
    EXPECT_FALSE(start.m_Waiting);
    hud::GetStartupMenu().ReleaseResources();
}

TEST_F(HudOptionsTest, PictureOfTheVideoPage)
{
    OpenPage(OptionsMenu::PAGE_VIDEO, true);
    OptionsListWindow& list = List();
    list.m_Appearance = 1.0f;
    list.m_List.m_FadeTime = 10.0f;
    list.m_List.m_Focus = 1;
    list.m_List.m_FocusStyle.currentScale = 1.1f;
    list.m_List.m_Offsets[1] = 10.0f;
    list.m_Cursor.m_Item = 1;
    list.m_Cursor.m_Progress = 1.0f;
    MoveMouse(0, 0);
    const std::vector<uint32_t> pixels =
        DrawFrameInto(kWidth, kHeight, 0xFF304050u, [&] { list.Draw(0.0f, 1.0f, true); }, kWidth, kHeight);
    GpuTest::ExpectFrameMatchesReferenceIn("src/Client/tests/data", "hud_options_video", pixels, kWidth, kHeight);
}

} // namespace
