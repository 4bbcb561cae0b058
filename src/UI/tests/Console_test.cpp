// The console window on the real UI server and controls, with an input server fed by the
// platform's headless input source: keys, history, the log's lines, the controls it disables
// while open, the lines of other threads, and a picture of it.
#include "ConsoleTestSupport.h"

#include "Platform/gpu/tests/ReferenceImage.h"
#include "Platform/input/InputSource.h"
#include "UI/ConCommand.h"
#include "UI/Console.h"
#include "UI/ParseArgs.h"
#include "UI/UIEdit.h"
#include "UI/UIList.h"

#include <memory>
#include <thread>

using namespace UITest;

namespace
{

std::vector<std::string> g_Echoed;

int32_t EchoCommand(ParseArgs& args, OutputDevice* out, void*)
{
    g_Echoed.emplace_back(args.GetNumArgs() > 1 ? args.GetArg(1) : "");
    out->Printf("echo %s", g_Echoed.back().c_str());
    return 1;
}

ConCommand s_Echo("console_test_echo", &EchoCommand);

class ConsoleTest : public UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        input::script::Reset();
        g_Echoed.clear();
    }
    void TearDown() override
    {
        m_Console.reset();
        UIFixture::TearDown();
        input::script::Reset();
    }
    // The three servers (the input server on the headless devices), the grid font and the
    // console as the game sets it up.
    bool StartConsole(uint32_t width = 640, uint32_t height = 480)
    {
        if (!StartServer(RenderTest::Mode(width, height)))
            return false;
        m_Input = new InputServer();
        if (!m_Input->Initialize(nullptr, m_Window, false, true))
            return false;
        m_UI = new Server();
        Write("block.vfnt", BlockFontFile());
        if (!m_UI->Initialize() || !m_UI->LoadFont("block.vfnt", "textures:white.tga"))
            return false;
        m_Console = std::make_unique<Console>();
        m_Console->SetRect(10, 10, int32_t(width) - 10, int32_t(height) * 40 / 100);
        m_Console->SetFont(0);
        m_Console->SetTextColor(0xFFFFFFFFu);
        m_Console->Show();
        return true;
    }
    // A key pressed and released, the frame's reads, and the console's update between them.
    void Key(uint8_t code, uint16_t character = 0)
    {
        input::script::PressKey(code);
        m_Input->Update(0.016f);
        if (character != 0)
            m_Input->PushChar(character);
        m_Console->Update();
        input::script::ReleaseKey(code);
        m_Input->Update(0.016f);
    }
    void Type(const char* text)
    {
        for (const char* c = text; *c != '\0'; ++c)
        {
            m_Input->PushChar(uint16_t(uint8_t(*c)));
            m_Console->Update();
        }
    }
    void Enter(const char* line)
    {
        Type(line);
        Key(uint8_t(Console::kKeyEnter));
    }
    std::string EditText() const { return m_Console->GetEdit()->GetWindowText(); }
    std::vector<std::string> Rows() const
    {
        std::vector<std::string> rows;
        const ListCtrl* list = m_Console->GetList();
        for (int32_t i = 0; i < list->GetNumLines(); ++i)
            rows.emplace_back(list->GetLine(i).m_Text.Get());
        return rows;
    }
    bool HasRow(const std::string& text) const
    {
        for (const std::string& row : Rows())
            if (row.find(text) != std::string::npos)
                return true;
        return false;
    }

    std::unique_ptr<Console> m_Console;
};

TEST_F(ConsoleTest, EnterRunsTheLineKeepsItAndEmptiesTheEditLine)
{
    ASSERT_TRUE(StartConsole());
    Key(uint8_t(Console::kKeyEnter)); // an empty line does nothing
    EXPECT_EQ(m_Console->GetHistorySize(), 0);
    EXPECT_EQ(m_Console->GetHistoryPosition(), -1);

    Enter("console_test_echo hello");
    EXPECT_EQ(g_Echoed, std::vector<std::string>{"hello"});
    EXPECT_EQ(EditText(), "");
    EXPECT_EQ(m_Console->GetHistorySize(), 1);
    EXPECT_STREQ(m_Console->GetHistoryLine(0), "console_test_echo hello");
    EXPECT_STREQ(m_Console->GetPrompt(), ">");
    EXPECT_TRUE(HasRow("echo hello")); // the command answers into the list
}

TEST_F(ConsoleTest, TheListAndTheEditLineArePlacedInTheRectangle)
{
    ASSERT_TRUE(StartConsole(640, 480)); // the rectangle 10, 10, 630, 192; lines of 10
    m_Console->SetRect(20, 30, 600, 200);
    const ListCtrl* list = m_Console->GetList();
    const EditCtrl* edit = m_Console->GetEdit();
    EXPECT_EQ(list->m_Pos.x, 30);
    EXPECT_EQ(list->m_Pos.y, 40);
    EXPECT_EQ(list->m_Size.cx, 600 - 20 - 20);
    EXPECT_EQ(list->m_Size.cy, (200 - 2 * 10) - 30 - 20);
    m_Console->Update(); // the frame's layout: the list above the edit line behind the prompt
    EXPECT_EQ(list->m_Size.cy, 200 - 10 - 30 - 25);
    EXPECT_EQ(list->m_ScreenPos.x, 30);
    EXPECT_EQ(edit->m_ScreenPos.x, 20 + 7 + 12); // the prompt ">" is one glyph wide
    EXPECT_EQ(edit->m_ScreenPos.y, 200 - 10 - 5);
    EXPECT_EQ(edit->m_Size.cx, 600 - (20 + 7 + 12) - 10);
    EXPECT_EQ(edit->m_Size.cy, 10);
    EXPECT_EQ(edit->m_dwTextColor & 0x00FFFFFFu, 0x00FFFFFFu);
}

TEST_F(ConsoleTest, UpAndDownBrowseTheHistory)
{
    ASSERT_TRUE(StartConsole());
    Enter("first");
    Enter("second");
    // Up three times: the newest, the older, and it stays there; Down goes back to an empty line.
    const struct
    {
        uint16_t key;
        const char* shown;
    } steps[] = {{Console::kKeyUp, "second"}, {Console::kKeyUp, "first"},   {Console::kKeyUp, "first"},
                 {Console::kKeyDown, "second"}, {Console::kKeyDown, ""}, {Console::kKeyDown, ""}};
    for (const auto& step : steps)
    {
        Key(uint8_t(step.key));
        EXPECT_EQ(EditText(), step.shown) << "after key " << step.key;
    }
}

TEST_F(ConsoleTest, NineCommandsKeepTheLastEight)
{
    ASSERT_TRUE(StartConsole());
    for (int i = 1; i <= 9; ++i)
        Enter(("cmd" + std::to_string(i)).c_str());
    EXPECT_EQ(m_Console->GetHistorySize(), 8);
    for (int back = 9; back >= 2; --back)
    {
        Key(uint8_t(Console::kKeyUp));
        EXPECT_EQ(EditText(), "cmd" + std::to_string(back));
    }
    Key(uint8_t(Console::kKeyUp)); // the first is gone: the oldest stays
    EXPECT_EQ(EditText(), "cmd2");
}

TEST_F(ConsoleTest, TheConsoleKeyNeverTypes)
{
    ASSERT_TRUE(StartConsole());
    Key(uint8_t(Console::kKeyConsole), '`');
    EXPECT_EQ(EditText(), "");
    Key(0x1E, 'a'); // any other key with its character types
    EXPECT_EQ(EditText(), "a");
    EXPECT_EQ(m_Input->m_nNumKeys, 0); // each key handled once
    EXPECT_EQ(m_Input->m_nNumChars, 0);
}

// A slow frame holds several typed characters: each is typed once, in the order it came, and the
// frame's end finds none left to drop.
TEST_F(ConsoleTest, CharactersTypedWithinOneFrameAllTypeInTheirOrder)
{
    ASSERT_TRUE(StartConsole());
    for (const char* c = "PL_SavePos a"; *c != '\0'; ++c)
        m_Input->PushChar(uint16_t(uint8_t(*c)));
    m_Console->Update();
    m_Input->EndFrame();
    EXPECT_EQ(EditText(), "PL_SavePos a");
    m_Console->Update(); // nothing is typed twice
    EXPECT_EQ(EditText(), "PL_SavePos a");
}

// A line holds 255 characters: typed beyond, the console says so once and runs what fits; the
// next line may be full again and is told again.
TEST_F(ConsoleTest, ALineTypedPastItsEndWarnsOnceAndRunsWhatFits)
{
    RenderTest::LogLines log; // the console passes its lines on to it
    ASSERT_TRUE(StartConsole());
    const std::string head = "console_test_echo ";
    const auto fill = [&head](char c) { return std::string(255 - head.size(), c); };
    const auto warnings = [&log] { return log.Count("a line holds at most 255 characters"); };
    Type((head + fill('x')).c_str());
    EXPECT_EQ(warnings(), 0) << "exactly full is not cut";
    Type("yyyy");
    EXPECT_EQ(EditText(), head + fill('x'));
    EXPECT_EQ(warnings(), 1);
    EXPECT_TRUE(log.Has("<console_test_echo xxxxxx...>"));
    Key(uint8_t(Console::kKeyEnter));
    ASSERT_EQ(g_Echoed.size(), 1u);
    EXPECT_EQ(g_Echoed[0], fill('x'));
    EXPECT_EQ(m_Console->GetHistoryLine(0), head + fill('x'));

    // Backspace makes room: the line takes one more and is told again when it is over.
    Type((head + fill('y')).c_str());
    Key(14); // Backspace
    Type("zz");
    EXPECT_EQ(EditText(), head + fill('y').substr(1) + "z");
    EXPECT_EQ(warnings(), 2);

    // A longer line handed to the console runs cut as well, and says so.
    m_Console->Execute((head + fill('z') + "tail").c_str());
    ASSERT_EQ(g_Echoed.size(), 2u);
    EXPECT_EQ(g_Echoed[1], fill('z'));
    EXPECT_EQ(warnings(), 3);
    m_Console.reset(); // before the log it passes its lines to
}

TEST_F(ConsoleTest, LogLinesAreWrappedIntoAtMost256Rows)
{
    ASSERT_TRUE(StartConsole());
    std::string longLine;
    while (longLine.size() < 300)
        longLine += "word" + std::to_string(longLine.size() % 10) + " ";
    longLine.resize(300);
    LogPrintf("%s", longLine.c_str());
    const std::vector<std::string> rows = Rows();
    ASSERT_GT(rows.size(), 2u);
    const int32_t width = m_Console->GetList()->m_Size.cx;
    std::string joined;
    for (const std::string& row : rows)
    {
        int32_t w = 0, h = 0;
        m_UI->GetTextExtentPixels(0, row.c_str(), w, h);
        EXPECT_LE(w, width) << row;
        joined += row;
    }
    EXPECT_EQ(joined.find("word"), 0u); // broken at spaces, nothing lost
    for (int i = 0; i < 300; ++i)
        LogPrintf("line %d", i);
    EXPECT_EQ(m_Console->GetList()->GetNumLines(), 256);
    EXPECT_TRUE(HasRow("line 299"));
    EXPECT_FALSE(HasRow("line 43"));
}

TEST_F(ConsoleTest, ShowDisablesTheGameControlsAndHideRestoresThemExactly)
{
    ASSERT_TRUE(StartConsole());
    m_Console->Hide();
    InputControl* game = m_Input->NewCtrl("game", 0);
    InputControl* off = m_Input->NewCtrl("off", 0);
    InputControl* menu = m_Input->NewCtrl("menu", 5);
    off->m_bEnabled = 0;
    m_Console->Show();
    EXPECT_EQ(game->m_bEnabled, 0);
    EXPECT_EQ(off->m_bEnabled, 0);
    EXPECT_EQ(menu->m_bEnabled, 1);
    EXPECT_EQ(m_Input->m_bTextCapture, 1);
    m_Console->Show(); // already open: nothing more is saved
    m_Console->Hide();
    EXPECT_EQ(game->m_bEnabled, 1);
    EXPECT_EQ(off->m_bEnabled, 0);
    EXPECT_EQ(menu->m_bEnabled, 1);
    EXPECT_EQ(m_Input->m_bTextCapture, 0);
    EXPECT_EQ(m_Input->m_topOfStack, 0);
    m_Console->Toggle();
    EXPECT_TRUE(m_Console->IsShown());
}

TEST_F(ConsoleTest, LinesOfOtherThreadsWaitForTheMainThread)
{
    ASSERT_TRUE(StartConsole());
    std::thread writer([] { LogPrintf("from the worker"); });
    writer.join();
    EXPECT_FALSE(HasRow("from the worker")); // the list is not touched by the worker
    m_Console->Update();
    EXPECT_TRUE(HasRow("from the worker"));
    LogPrintf("from the main thread");
    EXPECT_TRUE(HasRow("from the main thread"));
}

TEST_F(ConsoleTest, LinesGoOnToThePreviousDeviceAndTheDeviceIsGivenBack)
{
    ASSERT_TRUE(StartServer(RenderTest::Mode(320, 240)));
    m_Input = new InputServer();
    m_UI = new Server();
    ASSERT_TRUE(m_UI->Initialize());
    RenderTest::LogLines log;
    {
        Console console;
        EXPECT_EQ(GetLogOutputDevice(), console.GetOutputDevice());
        LogPrintf("seen by both");
    }
    EXPECT_EQ(GetLogOutputDevice(), &log);
    EXPECT_TRUE(log.Has("seen by both"));
}

TEST_F(ConsoleTest, APictureOfTheConsole)
{
    constexpr uint32_t kW = 320, kH = 200;
    ASSERT_TRUE(StartConsole(kW, kH));
    for (int i = 0; i < 5; ++i)
        LogPrintf("log line %d", i);
    Type("typed");
    const std::vector<uint32_t> pixels = DrawFrameInto(kW, kH, 0xFF306040u, [&] { m_Console->Draw(); }, kW, kH);
    GpuTest::ExpectFrameMatchesReferenceIn("src/UI/tests/data", "ui_console", pixels, kW, kH);
}

} // namespace
