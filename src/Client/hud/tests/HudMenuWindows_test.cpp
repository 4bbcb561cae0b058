// The question window and the save and load window on the real UI server, with scripted input,
// a profile folder of slot files, and their pictures against the checked-in references.
#include "Client/tests/HudMenusTestSupport.h"

#include "Core/Rand.h"
#include "Platform/gpu/tests/ReferenceImage.h"
#include "support/LogLines.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

using namespace HudMenuTest;
using hud::QueryHudWindow;
using hud::SaveGameWindow;

namespace
{

// Records the messages a window gets.
struct Listener : IMessageListener
{
    void OnMessage(uint32_t message, void* sender, uint32_t value) override
    {
        got.push_back({message, value, sender});
    }
    struct Got
    {
        uint32_t message, value;
        void* sender;
    };
    std::vector<Got> got;
};

// A window that counts how often it was opened.
struct PlainWindow : hud::IHudWindow
{
    void Draw(float, float, bool) override {}
    void Update(float, bool) override {}
    void Open() override
    {
        ClearLinks();
        ++opened;
    }
    int32_t opened = 0;
};

TEST(HudWindowContract, ReopenLaysAWindowOutAgainWhereItSitsInTheList)
{
    PlainWindow a, b, c;
    for (PlainWindow* w : {&a, &b, &c})
    {
        w->Open();
        hud::OpenWindow(w);
    }
    b.Reopen();
    EXPECT_EQ(b.opened, 2);
    EXPECT_EQ(hud::GetTopWindow(), &c);
    EXPECT_EQ(c.PrevIt, &b);
    EXPECT_EQ(b.PrevIt, &a);
    EXPECT_EQ(a.NextIt, &b);
    EXPECT_TRUE(b.CanClose());
    EXPECT_EQ(b.GetWindowId(), 0u);
    for (PlainWindow* w : {&c, &b, &a})
        hud::CloseWindow(w);
    EXPECT_EQ(hud::GetTopWindow(), nullptr);
}

class HudQuestionTest : public MenuFixture
{
protected:
    // Draws the question until its text has faded in.
    void FadeIn(QueryHudWindow& q)
    {
        InScene([&] { q.Draw(0.6f, 1.0f, true); });
    }
};

TEST_F(HudQuestionTest, TextsAreCutToTheirBufferAndWrappedIntoAtMostSixLines)
{
    QueryHudWindow& q = hud::GetQuestionWindow();
    Listener l;
    const std::string longText(200, 'x');
    q.Ask(longText.c_str(), &l, 100000, nullptr);
    EXPECT_EQ(std::string(q.m_Text), std::string(127, 'x'));
    EXPECT_EQ(q.m_NumLines, 1);

    // Words of "ab" 36 pixels wide, lines of 120 (the HUD's wrapping counts the words, not the
    // spaces): three words a line, and of the seven lines only six are kept.
    std::string words;
    for (int32_t i = 0; i < 20; ++i)
        words += "ab ";
    q.Ask(words.c_str(), &l, 120, nullptr);
    EXPECT_EQ(q.m_NumLines, 6);
    EXPECT_STREQ(q.m_Lines[0], "ab ab ab");
    EXPECT_STREQ(q.m_Lines[5], "ab ab ab") << "the words past the sixth line are not shown";
    // Yes and no by default: the window is 1.5 times the width, centred on the screen.
    EXPECT_EQ(q.m_Width, 180);
    EXPECT_EQ(q.m_Left, (int32_t(kWidth) - 180) / 2);
    EXPECT_EQ(q.m_Answers.GetCount(), 2);
    EXPECT_STREQ(q.m_Answers.GetItem(0), "YES");
    EXPECT_EQ(q.m_Answers.m_Focus, 0);
    EXPECT_EQ(q.GetWindowId(), 0u);

    // Moved, the answers and the buttons move with the window.
    const int32_t left = q.m_Answers.m_Left, top = q.m_Answers.m_Top;
    const float bx = q.m_Buttons[1].m_X, by = q.m_Buttons[1].m_Y;
    q.MoveTo(q.m_Left + 80, q.m_Top - 45);
    EXPECT_EQ(q.m_Answers.m_Left, left + 80);
    EXPECT_EQ(q.m_Answers.m_Top, top - 45);
    EXPECT_FLOAT_EQ(q.m_Buttons[1].m_X, bx + 0.1f);
    EXPECT_FLOAT_EQ(q.m_Buttons[1].m_Y, by - 0.1f);
}

TEST_F(HudQuestionTest, AnswersWaitForTheTextAndComeByKeyboardMouseAndPad)
{
    QueryHudWindow& q = hud::GetQuestionWindow();
    Listener l;
    q.Ask("Quit the game?", &l, 200, nullptr);
    q.m_WindowId = 5;
    hud::OpenWindow(&q);
    // Escape before the text has faded in is ignored.
    NewFrame();
    Key(hud::kKeyEscape);
    q.Update(0.016f, true);
    EXPECT_TRUE(l.got.empty());
    FadeIn(q);
    q.Update(0.016f, true);
    ASSERT_EQ(l.got.size(), 1u);
    EXPECT_EQ(l.got[0].message, hud::kMsgQuestionAnswered);
    EXPECT_EQ(l.got[0].value, 1u);
    EXPECT_EQ(static_cast<QueryHudWindow*>(l.got[0].sender)->GetWindowId(), 5u);

    // The mouse on the first answer, Enter: answer 0.
    l.got.clear();
    int32_t r[4] = {};
    ASSERT_TRUE(q.m_Answers.GetItemRect(0, r));
    MoveMouse((r[0] + r[2]) / 2, (r[1] + r[3]) / 2);
    FadeIn(q);
    NewFrame();
    Key(hud::kKeyEnter);
    q.Update(0.016f, true);
    ASSERT_EQ(l.got.size(), 1u);
    EXPECT_EQ(l.got[0].value, 0u);

    // With a pad: the buttons answer on release, the second is 1.
    l.got.clear();
    InputXPad& pad = PlugPad();
    q.Ask("Quit the game?", &l, 200, nullptr);
    FadeIn(q);
    Hold(InputXPad::BUTTON_B);
    q.Update(0.016f, true);
    EXPECT_TRUE(l.got.empty());
    Hold(0);
    q.Update(0.016f, true);
    ASSERT_EQ(l.got.size(), 1u);
    EXPECT_EQ(l.got[0].value, 1u);
    EXPECT_EQ(pad.m_Released & InputXPad::BUTTON_B, 0); // the release is used up
    // The question never closes itself.
    EXPECT_EQ(hud::GetTopWindow(), &q);
}

TEST_F(HudQuestionTest, OneAnswerStillTakesEscapeAndWaitForKeyReportsAnyKey)
{
    QueryHudWindow& q = hud::GetQuestionWindow();
    Listener l;
    const uint32_t one[2] = {hud::WindowCode('B', 'T', 'C', 'N'), 0xFFFFFFFFu};
    q.Ask("Saving failed", &l, 200, one);
    // Font 1 at full size: glyphs 18 apart, lines 25 high. Two lines of text make a block of
    // 2 x 35; the window adds 6 lines below it.
    EXPECT_EQ(q.m_NumLines, 2);
    EXPECT_EQ(q.m_Height, 70 + 150);
    EXPECT_EQ(q.m_Answers.GetCount(), 1);
    EXPECT_STREQ(q.m_Buttons[0].m_Label, "Continue");
    EXPECT_EQ(q.m_Buttons[1].m_Label, nullptr);
    FadeIn(q);
    NewFrame();
    Key(hud::kKeyEscape);
    q.Update(0.016f, true);
    ASSERT_EQ(l.got.size(), 1u);
    EXPECT_EQ(l.got[0].value, 1u);

    // Wait for a key: Escape is key 1 like any other; the mouse buttons are 257 and 258.
    const uint32_t none[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    q.Ask("Press a key", &l, 200, none);
    EXPECT_EQ(q.m_Height, 35 + 100); // one line and no buttons: 4 lines below the text
    q.m_WaitForKey = true;
    FadeIn(q);
    struct Step
    {
        uint16_t key;
        bool left, right;
        uint32_t expected;
    };
    for (const Step& s : {Step{hud::kKeyEscape, false, false, 1}, Step{0x1E, false, false, 0x1E},
                          Step{0, true, false, 257}, Step{0, false, true, 258}})
    {
        l.got.clear();
        NewFrame();
        if (s.key != 0)
            Key(s.key);
        if (s.left)
            Left(true);
        if (s.right)
            Right(true);
        q.Update(0.016f, true);
        ASSERT_EQ(l.got.size(), 1u);
        EXPECT_EQ(l.got[0].message, hud::kMsgAnyKey);
        EXPECT_EQ(l.got[0].value, s.expected);
        m_Input->m_bMouseButton0 = m_Input->m_bMouseButton1 = 0;
    }
}

// ---- the save and load window ------------------------------------------------------------

class HudSaveWindowTest : public MenuFixture
{
protected:
    void SetUp() override
    {
        MenuFixture::SetUp();
        m_Folder = m_Dir + "/profile";
        std::filesystem::create_directories(m_Folder);
        m_Process = std::make_unique<MainProcess>();
        m_Process->SetProfilesFolder(m_Folder.c_str());
        g_sgProcess = m_Process.get();
        TakePad(); // the application's own hook asks the real pad
    }
    void TearDown() override
    {
        MenuFixture::TearDown();
        hud::GetSaveGameWindow().Close();
        m_Process.reset();
        g_sgProcess = nullptr;
    }
    // A slot file that is no readable save (listed under its file name), written minutes ago.
    void Slot(int32_t slot, int32_t minutesAgo)
    {
        char name[16];
        std::snprintf(name, sizeof(name), "%02d.vsv", slot);
        const std::filesystem::path path = std::filesystem::path(m_Folder) / name;
        std::ofstream(path, std::ios::binary) << "not a save";
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() -
                                                   std::chrono::minutes(minutesAgo));
    }
    bool SlotExists(int32_t slot) const
    {
        char name[16];
        std::snprintf(name, sizeof(name), "%02d.vsv", slot);
        return std::filesystem::exists(std::filesystem::path(m_Folder) / name);
    }
    SaveGameWindow& Show(bool saveMode, bool inGame)
    {
        SaveGameWindow& w = hud::GetSaveGameWindow();
        w.ShowFrom(&m_Owner, saveMode, inGame);
        hud::OpenWindow(&w);
        return w;
    }
    void DrawAll(float dt = 0.016f)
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
            });
    }
    // Chooses a row by the keyboard: the mouse onto it, Enter.
    void ChooseRow(SaveGameWindow& w, int32_t row)
    {
        w.m_List.m_Focus = row;
        w.m_List.m_Chosen = row;
        NewFrame();
        Key(hud::kKeyEnter);
        w.Update(0.016f, true);
    }
    QueryHudWindow* TopQuestion()
    {
        return hud::GetTopWindow() == &hud::GetQuestionWindow() ? &hud::GetQuestionWindow() : nullptr;
    }

    std::string m_Folder;
    std::unique_ptr<MainProcess> m_Process;
    Listener m_Owner;
};

TEST_F(HudSaveWindowTest, SavingOverSlotsZeroOneAndThreeOffersTheOtherSlotsInOrder)
{
    Slot(0, 30);
    Slot(1, 10);
    Slot(3, 20);
    Slot(12, 1); // past the ten slots: not listed
    SaveGameWindow& w = Show(true, true);
    EXPECT_TRUE(w.IsEnumerating());
    EXPECT_FALSE(w.CanClose());
    DrawAll();
    ASSERT_FALSE(w.IsEnumerating());
    ASSERT_EQ(w.m_SaveCount, 3);
    // Newest first, then the free rows for slots 2, 4 to 9.
    std::vector<int32_t> slots;
    for (int32_t row = 0; row < w.m_List.GetCount(); ++row)
        slots.push_back(w.GetRowRecord(row) != nullptr ? w.GetRowRecord(row)->slot : w.GetFreeRowSlot(row));
    EXPECT_EQ(slots, (std::vector<int32_t>{1, 3, 0, 2, 4, 5, 6, 7, 8, 9}));
    EXPECT_STREQ(w.m_List.GetItem(0), "01.vsv");
    EXPECT_STREQ(w.m_List.GetItem(3), "- free -");

    // Choosing a save asks before overwriting it, naming it.
    ChooseRow(w, 0);
    ASSERT_NE(TopQuestion(), nullptr);
    EXPECT_STREQ(TopQuestion()->m_Lines[1], "01.vsv?");
    w.OnMessage(hud::kMsgQuestionAnswered, TopQuestion(), 1);
    ChooseRow(w, 1);
    QueryHudWindow* q = TopQuestion();
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->GetWindowId(), SaveGameWindow::kQuestionOverwrite);
    ASSERT_EQ(q->m_NumLines, 2); // wrapped in place at a quarter of the screen
    EXPECT_STREQ(q->m_Lines[0], "Overwrite");
    EXPECT_STREQ(q->m_Lines[1], "03.vsv?");
    EXPECT_STREQ(q->m_Answers.GetItem(1), "Cancel");
    // Cancel closes the question and saves nothing.
    {
        test::LogLines log;
        w.OnMessage(hud::kMsgQuestionAnswered, q, 1);
        EXPECT_EQ(hud::GetTopWindow(), &w);
        EXPECT_FALSE(log.Contains("Failed to save game"));
    }
    // Yes saves: without a level the application refuses (12), which is logged and told.
    test::LogLines log;
    ChooseRow(w, 1);
    w.OnMessage(hud::kMsgQuestionAnswered, TopQuestion(), 0);
    EXPECT_TRUE(log.Contains("WARNING: Failed to save game, errorId (12)"));
    q = TopQuestion();
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->GetWindowId(), SaveGameWindow::kQuestionFailed);
    EXPECT_EQ(q->m_Answers.GetCount(), 1);
    w.OnMessage(hud::kMsgQuestionAnswered, q, 0);
    EXPECT_EQ(hud::GetTopWindow(), &w);
}

TEST_F(HudSaveWindowTest, LoadingAsksOnlyInARunningLevel)
{
    Slot(4, 5);
    Slot(7, 50);
    // From the start menu the chosen save loads at once, for its slot.
    SaveGameWindow& w = Show(false, false);
    DrawAll();
    ASSERT_EQ(w.m_List.GetCount(), 2); // no free rows when loading
    ChooseRow(w, 1);
    EXPECT_EQ(TopQuestion(), nullptr);
    EXPECT_EQ(m_Process->GetPendingCommand(), MainProcess::CMD_LOAD);
    EXPECT_EQ(m_Process->GetPendingCommandArg(), 7);

    // With no saves there is nothing to select.
    hud::CloseWindow(&w);
    std::filesystem::remove_all(m_Folder);
    std::filesystem::create_directories(m_Folder);
    SaveGameWindow& empty = Show(false, false);
    DrawAll();
    EXPECT_EQ(empty.m_List.GetCount(), 0);
    ChooseRow(empty, 0);
    EXPECT_EQ(TopQuestion(), nullptr);
    hud::CloseWindow(&empty);
    Slot(4, 5);
    Slot(7, 50);

    // In a level it asks first; yes loads.
    m_Process->PostCommand(MainProcess::CMD_DEMO, 0);
    SaveGameWindow& inGame = Show(false, true);
    DrawAll();
    ChooseRow(inGame, 0);
    QueryHudWindow* q = TopQuestion();
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->GetWindowId(), SaveGameWindow::kQuestionLoad);
    EXPECT_STREQ(q->m_Text, "hud 63");
    EXPECT_EQ(m_Process->GetPendingCommand(), MainProcess::CMD_DEMO);
    inGame.OnMessage(hud::kMsgQuestionAnswered, q, 0);
    EXPECT_EQ(m_Process->GetPendingCommand(), MainProcess::CMD_LOAD);
    EXPECT_EQ(m_Process->GetPendingCommandArg(), 4);
}

TEST_F(HudSaveWindowTest, BackWaitsForTheListingAndTellsTheOwner)
{
    Slot(2, 5);
    SaveGameWindow& w = Show(true, true);
    NewFrame();
    Key(hud::kKeyEscape);
    w.Update(0.016f, true);
    EXPECT_EQ(hud::GetTopWindow(), &w); // still listing
    EXPECT_TRUE(m_Owner.got.empty());
    DrawAll();
    NewFrame();
    Key(hud::kKeyEscape);
    w.Update(0.016f, true);
    EXPECT_EQ(hud::GetTopWindow(), nullptr);
    ASSERT_EQ(m_Owner.got.size(), 1u);
    EXPECT_EQ(m_Owner.got[0].message, hud::kMsgWindowClosed);
    EXPECT_EQ(m_Owner.got[0].value, hud::WindowCode('S', 'A', 'V', 'E'));
}

TEST_F(HudSaveWindowTest, RemovingASaveWorksWithAPadInSaveModeAndListsAgain)
{
    Slot(0, 5);
    Slot(5, 10);
    InputXPad& pad = PlugPad();
    SaveGameWindow& w = Show(true, true);
    DrawAll();
    ASSERT_EQ(w.m_SaveCount, 2);
    EXPECT_EQ(w.m_List.m_Focus, 0) << "a new list starts on its first row";
    // X on a free row does nothing; on a save it asks.
    w.m_List.m_Focus = 4;
    Hold(InputXPad::BUTTON_X);
    w.Update(0.016f, true);
    Hold(0);
    w.Update(0.016f, true);
    EXPECT_EQ(TopQuestion(), nullptr);
    w.m_List.m_Focus = 1;
    Hold(InputXPad::BUTTON_X);
    w.Update(0.016f, true);
    Hold(0);
    w.Update(0.016f, true);
    QueryHudWindow* q = TopQuestion();
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->GetWindowId(), SaveGameWindow::kQuestionRemove);
    w.OnMessage(hud::kMsgQuestionAnswered, q, 0);
    EXPECT_FALSE(SlotExists(5));
    EXPECT_TRUE(SlotExists(0));
    EXPECT_TRUE(w.IsEnumerating());
    DrawAll();
    EXPECT_EQ(w.m_SaveCount, 1);
    (void)pad;

    // The application refuses to delete what is no slot.
    test::LogLines log;
    EXPECT_FALSE(m_Process->DeleteSaveSlot(-1));
    EXPECT_FALSE(m_Process->DeleteSaveSlot(kavrel::kMaxSaveSlots));
    EXPECT_TRUE(log.Contains("WARNING: No save slot -1 to delete"));
}

// ---- pictures --------------------------------------------------------------------------

class HudMenuImageTest : public HudSaveWindowTest
{
};

TEST_F(HudMenuImageTest, TheSaveWindowAndItsQuestion)
{
    Slot(0, 30);
    Slot(1, 10);
    Slot(3, 20);
    SaveGameWindow& w = Show(true, true);
    DrawAll();
    // Every save at one local time, so that the date column does not change.
    for (kavrel::SaveSlotInfo& r : w.m_Records)
        r.time = {2026, 7, 14, 21, 5, 0, 1};
    // A fixed moment of the animations: fully in, the cursor on row 1, the mouse away.
    MoveMouse(0, 0);
    w.m_List.m_FadeTime = 10.0f;
    w.m_Appearance = 1.0f;
    PlugPad();
    w.m_List.m_Focus = 1;
    w.m_List.m_FocusStyle.currentScale = 1.1f;
    w.m_List.m_Offsets[1] = 10.0f;
    w.m_Cursor.m_Item = 1;
    w.m_Cursor.m_Progress = 1.0f;
    SeedRand(1);
    std::vector<uint32_t> pixels = DrawFrameInto(
        kWidth, kHeight, 0xFF101418u, [&] { w.Draw(0.0f, 1.0f, true); }, kWidth, kHeight);
    GpuTest::ExpectFrameMatchesReferenceIn("src/Client/tests/data", "hud_save_window", pixels, kWidth, kHeight);

    // Its question over it, without a pad: the answers as a list.
    g_XPad = nullptr;
    w.m_List.m_Chosen = 1;
    w.Activate(true);
    QueryHudWindow* q = TopQuestion();
    ASSERT_NE(q, nullptr);
    q->m_Grow = 1.0f;
    q->m_TextAlpha = 1.0f;
    q->m_Answers.m_FadeTime = 10.0f;
    q->m_Answers.m_FocusStyle.currentScale = 1.1f;
    q->m_Cursor.m_Item = 0;
    q->m_Cursor.m_Progress = 1.0f;
    w.m_Appearance = 0.85f;
    SeedRand(1);
    pixels = DrawFrameInto(
        kWidth, kHeight, 0xFF101418u,
        [&]
        {
            w.Draw(0.0f, 1.0f, false);
            q->Draw(0.0f, 1.0f, true);
        },
        kWidth, kHeight);
    GpuTest::ExpectFrameMatchesReferenceIn("src/Client/tests/data", "hud_question_window", pixels, kWidth, kHeight);
}

} // namespace
