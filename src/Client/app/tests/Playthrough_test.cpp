// The playthrough's script: its lines, good and bad, and the player that feeds its events on the
// game's clock and waits on the log.
#include "Client/app/Playthrough.h"
#include "Input/InputServer.h"
#include "Core/Log.h"
#include "Core/OutputDevice.h"
#include "Platform/input/KeyCodes.h"
#include "support/FuzzSeeds.h"
#include "support/LogLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace Vesk;
using namespace Vesk::kavrel;
using Kind = PlaythroughCommand::Kind;
using Press = PlaythroughCommand::Press;

// The key names of the game's own table (the options' keys page shows the same).
uint16_t KeyCode(const char* name)
{
    if (g_sgInputServer != nullptr)
        return g_sgInputServer->GetKeyCode(name);
    // A server of its own for the lookup, gone again after it: a server left behind would be
    // the one the next test's start-up finds already made.
    const InputServer server;
    return server.GetKeyCode(name);
}

PlaythroughScript Parse(const std::string& text)
{
    return ParsePlaythrough(text, &KeyCode);
}

// The scripts the tests read are the playthrough fuzz target's seeds.
void Seed(const std::string& name, const std::string& text)
{
    EXPECT_TRUE(test::WriteFuzzSeed("playthrough", name, text)) << name;
}

TEST(PlaythroughScriptTest, GoodLinesGiveTheirCommands)
{
    struct Case
    {
        const char* line;
        Kind kind;
        uint32_t code;
        Press press;
        float value0, value1;
        int32_t x, y;
        const char* text;
    };
    const Case cases[] = {
        {"wait 1.5", Kind::Wait, 0, Press::Tap, 1.5f, 0, 0, 0, ""},
        {"wait 0", Kind::Wait, 0, Press::Tap, 0.0f, 0, 0, 0, ""},
        {"wait log \"Level: loading <level08\"", Kind::WaitLog, 0, Press::Tap, 60.0f, 0, 0, 0, "Level: loading <level08"},
        {"WAIT LOG \"Loaded save!\" 20  # the load", Kind::WaitLog, 0, Press::Tap, 20.0f, 0, 0, 0, "Loaded save!"},
        {"key W down", Kind::Key, DIK_W, Press::Down, 0, 0, 0, 0, ""},
        {"key w up", Kind::Key, DIK_W, Press::Up, 0, 0, 0, 0, ""},
        {"key Esc tap", Kind::Key, DIK_ESCAPE, Press::Tap, 0, 0, 0, 0, ""},
        {"  key \"Right Shift\" tap", Kind::Key, DIK_RSHIFT, Press::Tap, 0, 0, 0, 0, ""},
        {"key Enter tap", Kind::Key, DIK_RETURN, Press::Tap, 0, 0, 0, 0, ""},
        {"hold Shift 0.25", Kind::Hold, DIK_LSHIFT, Press::Tap, 0.25f, 0, 0, 0, ""},
        {"type \"say \\\"hi\\\" # not a comment\"", Kind::Type, 0, Press::Tap, 0, 0, 0, 0, "say \"hi\" # not a comment"},
        {"mouse move -40 12", Kind::MouseMove, 0, Press::Tap, 0, 0, -40, 12, ""},
        {"mouse to 512 384", Kind::MouseTo, 0, Press::Tap, 0, 0, 512, 384, ""},
        {"mouse to menu 5", Kind::MouseToItem, 5, Press::Tap, 10.0f, 0, 0, 0, "menu"},
        {"mouse to Slot 0 30", Kind::MouseToItem, 0, Press::Tap, 30.0f, 0, 0, 0, "slot"},
        {"mouse to score 1 20", Kind::MouseToItem, 1, Press::Tap, 20.0f, 0, 0, 0, "score"},
        {"mouse to MAP 1", Kind::MouseToItem, 1, Press::Tap, 10.0f, 0, 0, 0, "map"},
        {"mouse face -12.5", Kind::MouseFace, 0, Press::Tap, -12.5f, 5.0f, 0, 0, ""},
        {"mouse face 180 2", Kind::MouseFace, 0, Press::Tap, 180.0f, 2.0f, 0, 0, ""},
        {"mouse button 1 click", Kind::MouseButton, 1, Press::Tap, 0, 0, 0, 0, ""},
        {"mouse button 0 down", Kind::MouseButton, 0, Press::Down, 0, 0, 0, 0, ""},
        {"wheel -2", Kind::Wheel, 0, Press::Tap, 0, 0, -2, 0, ""},
        {"pad plug", Kind::PadPlug, 0, Press::Tap, 0, 0, 0, 0, ""},
        {"pad unplug", Kind::PadUnplug, 0, Press::Tap, 0, 0, 0, 0, ""},
        {"pad button A tap", Kind::PadButton, input::XINPUT_GAMEPAD_A, Press::Tap, 0, 0, 0, 0, ""},
        {"pad button down down", Kind::PadButton, input::XINPUT_GAMEPAD_DPAD_DOWN, Press::Down, 0, 0, 0, 0, ""},
        {"pad stick right -1 0.5", Kind::PadStick, 1, Press::Tap, -1.0f, 0.5f, 0, 0, ""},
        {"pad trigger left 1", Kind::PadTrigger, 0, Press::Tap, 1.0f, 0, 0, 0, ""},
        {"milestone \"the level is loaded\"", Kind::Milestone, 0, Press::Tap, 0, 0, 0, 0, "the level is loaded"},
        {"quit", Kind::Quit, 0, Press::Tap, 0, 0, 0, 0, ""},
    };
    std::string all;
    for (const Case& c : cases)
        all += std::string(c.line) + "\n";
    Seed("good_lines", all);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        const PlaythroughScript script = Parse(std::string("# a comment\n\n") + c.line + "\n");
        ASSERT_TRUE(script.errors.empty()) << script.errors[0];
        ASSERT_EQ(script.commands.size(), 1u);
        const PlaythroughCommand& got = script.commands[0];
        EXPECT_EQ(got.kind, c.kind);
        EXPECT_EQ(got.line, 3);
        EXPECT_EQ(got.code, c.code);
        EXPECT_EQ(got.press, c.press);
        EXPECT_FLOAT_EQ(got.value[0], c.value0);
        EXPECT_FLOAT_EQ(got.value[1], c.value1);
        EXPECT_EQ(got.x, c.x);
        EXPECT_EQ(got.y, c.y);
        EXPECT_EQ(got.text, c.text);
    }
}

TEST(PlaythroughScriptTest, BadLinesSayTheirLineAndWhy)
{
    struct Case
    {
        const char* line;
        const char* why;
    };
    const Case cases[] = {
        {"jump", "no command \"jump\""},
        {"wait", "wait takes seconds"},
        {"wait -1", "wait takes seconds (0 or more)"},
        {"wait 1s", "wait takes seconds (0 or more)"},
        {"wait log", "wait takes seconds, or log"},
        {"wait log \"\"", "wait log needs a text"},
        {"wait log \"x\" 0", "timeout is seconds above 0"},
        {"wait log \"x", "a quoted text is not closed"},
        {"key Escape tap", "no key is named \"Escape\""},
        {"key Right Shift tap", "key takes a key name and down, up, tap or steady"},
        {"key W press", "key takes down, up, tap or steady, not \"press\""},
        {"hold W", "hold takes a key name and seconds"},
        {"hold W long", "hold takes seconds"},
        {"type hello world", "type takes one quoted text"},
        {"mouse move 1", "mouse takes move"},
        {"mouse move 1.5 2", "mouse move takes two whole numbers"},
        {"mouse to answer -1", "mouse to answer takes an item 0 to 99"},
        {"mouse to menu 1 0", "the wait for a menu item is seconds above 0"},
        {"mouse face 181", "mouse face takes a heading of -180 to 180 degrees"},
        {"mouse face north", "mouse face takes a heading of -180 to 180 degrees"},
        {"mouse face 0 0", "the wait for the view to turn is seconds above 0"},
        {"mouse button 4 click", "mouse button takes a button 0 to 3"},
        {"mouse button 0 tap", "down, up or click, not \"tap\""},
        {"wheel 0", "wheel takes a whole number of steps other than 0"},
        {"pad button Z tap", "the pad has no button \"Z\""},
        {"pad stick left 2 0", "a pad stick's x and y are -1 to 1"},
        {"pad stick middle 0 0", "pad stick takes left or right"},
        {"pad trigger right -0.1", "a pad trigger is 0 to 1"},
        {"pad wiggle", "pad takes plug, unplug"},
        {"milestone", "milestone takes one quoted name"},
        {"quit now", "quit takes nothing"},
        {"repeat 3", "repeat takes until log"},
        {"repeat until log \"x\" 0", "a repeat's rounds are a whole number above 0"},
        {"end", "end without a repeat"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        const PlaythroughScript script = Parse(std::string("wait 1\n") + c.line + "\nquit\n");
        ASSERT_EQ(script.errors.size(), 1u);
        EXPECT_EQ(script.errors[0].rfind("line 2: ", 0), 0u) << script.errors[0];
        EXPECT_NE(script.errors[0].find(c.why), std::string::npos) << script.errors[0];
        EXPECT_EQ(script.commands.size(), 2u); // the good lines around it
    }
}

// Records the events with the player's clock at the time.
class RecordedInput final : public PlaythroughInput
{
public:
    const PlaythroughPlayer* player = nullptr;
    std::vector<std::string> events;
    int32_t cursorX = 100, cursorY = 50;
    bool hasCursor = true;

    void Key(uint8_t code, bool down) override { Add("key " + std::to_string(code) + (down ? " down" : " up")); }
    void Char(uint32_t character) override { Add(std::string("char ") + char(character)); }
    void MouseMove(int32_t dx, int32_t dy) override
    {
        cursorX += dx, cursorY += dy;
        viewYaw = std::remainder(viewYaw + float(dx) * degreesPerCount, 360.0f);
        Add("move " + std::to_string(dx) + " " + std::to_string(dy));
    }
    bool Cursor(int32_t& x, int32_t& y) override
    {
        x = cursorX, y = cursorY;
        return hasCursor;
    }
    // The level's view, which the mouse's x turns by degreesPerCount a count (with the lag of a frame
    // the game's view has: read before the frame's input).
    bool hasView = true;
    float viewYaw = 0.0f;
    float degreesPerCount = 0.1f;
    bool ViewYaw(float& degrees) override
    {
        degrees = viewYaw;
        return hasView;
    }
    // The menu's items, once it is shown.
    bool menuShown = false;
    bool ItemPoint(const std::string& menu, int32_t item, int32_t& x, int32_t& y, bool& focused) override
    {
        if (!menuShown || menu != "menu")
            return false;
        x = 300, y = 100 + 20 * item;
        focused = cursorX == x && cursorY == y; // the item takes the focus under the mouse
        return true;
    }
    void MouseButton(uint32_t button, bool down) override
    {
        Add("button " + std::to_string(button) + (down ? " down" : " up"));
    }
    void Wheel(int32_t steps) override { Add("wheel " + std::to_string(steps)); }
    void PadConnected(bool connected) override { Add(connected ? "pad plug" : "pad unplug"); }
    void PadState(const input::XINPUT_GAMEPAD& s) override
    {
        Add("pad " + std::to_string(s.wButtons) + " " + std::to_string(s.sThumbLX) + " " + std::to_string(s.sThumbLY) +
            " " + std::to_string(s.bRightTrigger));
    }

private:
    void Add(const std::string& what)
    {
        char at[32];
        std::snprintf(at, sizeof(at), "%.2f ", player != nullptr ? player->GetClock() : -1.0);
        events.push_back(at + what);
    }
};

class PlaythroughPlayerTest : public ::testing::Test
{
protected:
    void Load(const std::string& text)
    {
        PlaythroughScript script = Parse(text);
        ASSERT_TRUE(script.errors.empty()) << script.errors[0];
        player = std::make_unique<PlaythroughPlayer>(std::move(script.commands), input);
        input.player = player.get();
    }
    // Frames of the step until the clock reaches the time.
    void RunUntil(double time, float step = 0.1f)
    {
        while (player->GetClock() < time - 1e-6 && player->GetState() == PlaythroughPlayer::State::Running)
            player->Update(step);
    }

    test::LogLines log;
    RecordedInput input;
    std::unique_ptr<PlaythroughPlayer> player;
};

TEST_F(PlaythroughPlayerTest, EventsComeWhenTheyAreDueOnTheGameClock)
{
    Load("key W down\n"
         "wait 0.5\n"
         "key W up\n"
         "hold Shift 0.25\n"
         "key Esc tap\n"
         "mouse button 0 click\n"
         "mouse move 3 -4\n"
         "mouse to 10 20\n"
         "wheel 2\n"
         "type \"ok\"\n"
         "milestone \"walked\"\n");
    player->Update(0.0f);
    EXPECT_EQ(input.events, (std::vector<std::string>{"0.00 key 17 down"}));
    RunUntil(0.25, 0.25f);
    EXPECT_EQ(input.events.size(), 1u) << "nothing more before the wait's end";
    RunUntil(2.0, 0.25f);
    EXPECT_EQ(input.events, (std::vector<std::string>{
                                "0.00 key 17 down", "0.50 key 17 up", "0.50 key 42 down", "0.75 key 42 up",
                                "0.75 key 1 down",
                                // a tap's key is let go on the next frame, and the script goes on there
                                "1.00 key 1 up", "1.00 button 0 down", "1.25 button 0 up", "1.25 move 3 -4",
                                "1.25 move -93 -26", "1.25 wheel 2", "1.25 char o", "1.50 char k"}));
    EXPECT_EQ(player->GetState(), PlaythroughPlayer::State::Finished);
    EXPECT_TRUE(log.Contains("Playthrough milestone: walked"));
    EXPECT_TRUE(log.Contains("Playthrough finished"));
}

// The game reads the characters typed once a frame from a queue of kQueueSize: a text longer than
// that, typed in one frame, lost its first characters. It goes a character a frame, the next command
// on the frame after its last.
TEST_F(PlaythroughPlayerTest, ALongTextIsTypedACharacterAFrameAndNothingIsLost)
{
    const std::string text(InputServer::kQueueSize + 8, 'x');
    std::string typed = text;
    for (size_t i = 0; i < typed.size(); ++i)
        typed[i] = char('a' + i % 26);
    Load("type \"" + typed + "\"\nmouse move 1 0\n");
    size_t frames = 0;
    std::vector<std::string> seen;
    while (player->GetState() == PlaythroughPlayer::State::Running && frames < 200)
    {
        const size_t before = input.events.size();
        player->Update(0.1f);
        ++frames;
        ASSERT_LE(input.events.size() - before, 1u) << "one event a frame, at frame " << frames;
    }
    ASSERT_EQ(player->GetState(), PlaythroughPlayer::State::Finished);
    ASSERT_EQ(input.events.size(), typed.size() + 1);
    std::string got;
    for (size_t i = 0; i < typed.size(); ++i)
        got += input.events[i].back();
    EXPECT_EQ(got, typed);
    EXPECT_EQ(input.events.back().substr(input.events.back().find(' ') + 1), "move 1 0");
}

// A steady tap held over a frame longer than a tap the game takes for a key held: it waits for a
// short frame (up to a limit), and a key let go in a frame goes down again only in the next. A plain
// tap goes in its frame however long it is (one that lands while the player walks past).
TEST_F(PlaythroughPlayerTest, ASteadyTapWaitsForAShortFrameAndATapForTheFrameAfterItsRelease)
{
    Load("key Up tap\n");
    player->Update(0.1f, PlaythroughPlayer::kLongestTapFrame + 0.5f);
    EXPECT_EQ(input.events, (std::vector<std::string>{"0.10 key 200 down"})) << "a plain tap never waits";
    input.events.clear();
    Load("milestone \"before\"\nkey Right steady\nkey Right steady\nkey Left steady\n");
    const float slow = PlaythroughPlayer::kLongestTapFrame + 0.05f;
    player->Update(0.1f, slow);
    EXPECT_TRUE(log.Contains("Playthrough milestone: before")) << "only taps wait for a short frame";
    player->Update(0.1f, slow);
    EXPECT_TRUE(input.events.empty()) << "held off over slow frames";
    player->Update(0.1f, 0.02f);
    EXPECT_EQ(input.events, (std::vector<std::string>{"0.30 key 205 down"}));
    // Let go in this frame: the same key waits for the next; another key would not.
    player->Update(0.1f, 0.02f);
    EXPECT_EQ(input.events.size(), 2u);
    player->Update(0.1f, 0.02f);
    player->Update(0.1f, 0.02f);
    EXPECT_EQ(input.events, (std::vector<std::string>{"0.30 key 205 down", "0.40 key 205 up", "0.50 key 205 down",
                                                      "0.60 key 205 up", "0.60 key 203 down"}));
    // Slow frames without end: the tap goes after the hold-off all the same.
    Load("key Esc steady\n");
    for (int i = 0; i < 30 && input.events.size() == 5; ++i)
        player->Update(0.1f, 1.0f);
    ASSERT_EQ(input.events.size(), 6u);
    EXPECT_GE(player->GetClock(), double(PlaythroughPlayer::kTapHoldOff));
    EXPECT_LE(player->GetClock(), double(PlaythroughPlayer::kTapHoldOff) + 0.15);
}

// The game's log handed to the player as the game's own tap hands it: a milestone's line reaches
// the player as the milestone logs it.
class LogToPlayer final : public OutputDevice
{
public:
    explicit LogToPlayer(PlaythroughPlayer& player) : m_Player(player), m_Previous(GetLogOutputDevice())
    {
        SetLogOutputDevice(this);
    }
    ~LogToPlayer() override { SetLogOutputDevice(m_Previous); }
    void Write(const char* text) override
    {
        m_Previous->Write(text);
        m_Player.OnLogLine(text);
    }

private:
    PlaythroughPlayer& m_Player;
    OutputDevice* m_Previous;
};

// A log wait looks at the lines written since the command before it began: an offer the game
// logged while the player walked past, before that command, does not answer it; a line the command
// before it brought (the game's answer to a tap, a milestone's own line) does.
TEST_F(PlaythroughPlayerTest, ALogWaitLooksAtTheLinesSinceTheCommandBeforeItBegan)
{
    Load("key W down\n"
         "wait 1\n"
         "key W up\n"
         "wait log \"offers pick the lock\" 5\n"
         "milestone \"at the lock\"\n");
    player->Update(0.1f);
    player->OnLogLine("Player: the use key offers pick the lock");
    RunUntil(3.0);
    EXPECT_EQ(player->GetNext(), 4u);
    EXPECT_EQ(player->GetState(), PlaythroughPlayer::State::Running) << "a line from before the key went up";
    player->OnLogLine("Player: the use key offers pick the lock");
    player->Update(0.1f);
    EXPECT_EQ(player->GetState(), PlaythroughPlayer::State::Finished);

    // The tap's answer, logged in the tap's frame before the wait runs.
    Load("wait 1\nkey Space tap\nwait log \"sets to a lock\" 5\n");
    while (player->GetNext() < 2 && player->GetClock() < 2.0)
        player->Update(0.1f);
    player->OnLogLine("Player: sets to a lock of 3 pin(s)");
    player->Update(0.1f);
    EXPECT_EQ(player->GetState(), PlaythroughPlayer::State::Finished);

    // A milestone reached is the line the wait after it looks for.
    Load("wait 1\nmilestone \"the dial turns\"\nwait log \"Playthrough milestone: the dial turns\" 1\n");
    {
        const LogToPlayer toPlayer(*player);
        RunUntil(1.5);
    }
    EXPECT_EQ(player->GetState(), PlaythroughPlayer::State::Finished);
}

// Waits one after another: the second may take a line the first was met by in the same frame,
// written after the one that met it; the line found and those before it are used up.
TEST_F(PlaythroughPlayerTest, AWaitAfterAWaitLooksAfterTheLineThatMetIt)
{
    Load("key Enter tap\n"
         "wait log \"Level: loading <level08\" 30\n"
         "wait log \"Level: the demo level begins\"\n"
         "milestone \"loaded\"\n");
    player->Update(0.1f);
    player->OnLogLine("Level: loading <level08.zamok> (0)");
    player->OnLogLine("Level: the demo level begins");
    player->Update(0.1f);
    EXPECT_EQ(player->GetState(), PlaythroughPlayer::State::Finished);

    // A milestone between them begins with the line that met the first wait: the line after it,
    // written in the same frame, is the second one's.
    Load("wait log \"cut-scene intro ends\"\nmilestone \"over\"\nwait log \"the start tip is shown\" 1\n");
    player->OnLogLine("Level: cut-scene intro ends");
    player->OnLogLine("Level: the start tip is shown");
    player->Update(0.1f);
    EXPECT_EQ(player->GetState(), PlaythroughPlayer::State::Finished);

    Load("wait log \"Save slot\"\nwait log \"Save slot\" 5\nmilestone \"twice\"\n");
    player->OnLogLine("Save slot 00: a");
    player->Update(0.1f);
    EXPECT_EQ(player->GetNext(), 2u);
    RunUntil(3.0);
    EXPECT_EQ(player->GetState(), PlaythroughPlayer::State::Running);
    player->OnLogLine("Save slot 00: b");
    player->Update(0.1f);
    EXPECT_EQ(player->GetState(), PlaythroughPlayer::State::Finished);
}

TEST_F(PlaythroughPlayerTest, AWaitThatRunsOutFailsAndLetsGoOfWhatIsHeld)
{
    Load("key W down\nmouse button 1 down\npad plug\npad button A down\n"
         "wait log \"never\" 2\nmilestone \"unreached\"\n");
    RunUntil(2.0, 0.5f);
    EXPECT_EQ(player->GetState(), PlaythroughPlayer::State::Running) << "the wait began at 0.5 s";
    player->OnLogLine("something else");
    RunUntil(2.5, 0.5f);
    ASSERT_EQ(player->GetState(), PlaythroughPlayer::State::Failed);
    EXPECT_EQ(player->GetFailure(), "line 5: no log line with \"never\" within 2 s");
    EXPECT_TRUE(log.Contains("Playthrough failed: line 5: no log line with \"never\" within 2 s"));
    EXPECT_FALSE(log.Contains("unreached"));
    const std::vector<std::string> tail(input.events.end() - 3, input.events.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"2.50 pad 0 0 0 0", "2.50 button 1 up", "2.50 key 17 up"}));
    // A failed playthrough plays nothing more.
    player->Update(1.0f);
    EXPECT_EQ(player->GetClock(), 2.5);
}

TEST(PlaythroughScriptTest, ARepeatNeedsItsEndAndDoesNotNest)
{
    const PlaythroughScript nested = Parse("repeat until log \"a\" 2\nrepeat until log \"b\" 2\nend\n");
    ASSERT_EQ(nested.errors.size(), 1u);
    EXPECT_EQ(nested.errors[0], "line 2: a repeat inside a repeat");
    const PlaythroughScript open = Parse("wait 1\nrepeat until log \"a\" 2\nwait 1\n");
    ASSERT_EQ(open.errors.size(), 1u);
    EXPECT_EQ(open.errors[0], "line 2: a repeat without its end");
}

// A round ends at "end": the text found there goes on past it, else the round plays again, and the
// last round without it fails.
TEST_F(PlaythroughPlayerTest, ARepeatPlaysItsRoundsUntilTheLogSaysSo)
{
    const char* picking = "repeat until log \"the lock gives\" 4\nkey Up tap\nwait 1\nend\nmilestone \"open\"\n";
    Seed("repeat", picking);
    Load(picking);
    RunUntil(2.5, 0.5f);
    EXPECT_EQ(input.events, (std::vector<std::string>{"0.50 key 200 down", "1.00 key 200 up", "2.00 key 200 down",
                                                      "2.50 key 200 up"}));
    player->OnLogLine("Player: the lock gives");
    RunUntil(5.0, 0.5f);
    EXPECT_EQ(player->GetState(), PlaythroughPlayer::State::Finished);
    EXPECT_EQ(input.events.size(), 4u) << "no round after the line came";
    EXPECT_TRUE(log.Contains("Playthrough milestone: open"));

    Load("repeat until log \"never\" 2\nwait 1\nend\nmilestone \"unreached\"\n");
    RunUntil(1.5, 0.5f);
    EXPECT_EQ(player->GetState(), PlaythroughPlayer::State::Running);
    RunUntil(3.0, 0.5f);
    ASSERT_EQ(player->GetState(), PlaythroughPlayer::State::Failed);
    EXPECT_EQ(player->GetFailure(), "line 1: no log line with \"never\" after 2 rounds");
    EXPECT_FALSE(log.Contains("unreached"));
}

// A repeat looks at the lines since the command before it began, as a log wait does; to the
// command after it the repeat is one command: a wait there takes a line its last round brought.
TEST_F(PlaythroughPlayerTest, ARepeatTakesNoOlderLineAndTheWaitAfterItTakesItsRoundsLines)
{
    Load("wait 1\nmilestone \"picking\"\nrepeat until log \"the lock gives\" 3\nkey Up tap\nwait 1\nend\n"
         "wait log \"the lock is picked\" 1\n");
    RunUntil(0.5, 0.5f);
    player->OnLogLine("Player: the lock gives"); // before the milestone
    RunUntil(3.5, 0.5f);
    EXPECT_EQ(input.events.size(), 4u) << "a second round";
    player->OnLogLine("Player: the lock gives");
    player->OnLogLine("Level: the lock is picked");
    RunUntil(5.0, 0.5f);
    EXPECT_EQ(player->GetState(), PlaythroughPlayer::State::Finished) << player->GetFailure();
    EXPECT_EQ(input.events.size(), 4u);
}

TEST_F(PlaythroughPlayerTest, PadStatesCarryButtonsSticksAndTriggers)
{
    Load("pad plug\npad stick left 1 -0.5\npad trigger right 0.5\npad button Start tap\nquit\nmilestone \"after quit\"\n");
    RunUntil(1.0);
    EXPECT_EQ(input.events, (std::vector<std::string>{"0.10 pad plug", "0.10 pad 0 32767 -16384 0",
                                                      "0.10 pad 0 32767 -16384 128", "0.10 pad 16 32767 -16384 128",
                                                      "0.20 pad 0 32767 -16384 128"}));
    EXPECT_EQ(player->GetState(), PlaythroughPlayer::State::Finished);
    EXPECT_FALSE(log.Contains("after quit"));
}

TEST_F(PlaythroughPlayerTest, TheLastTapEndsTheScriptInItsOwnFrame)
{
    // The tap that leaves the game may be the last frame there is: the end is logged with it.
    Load("key W down\nmilestone \"leaving\"\nkey Enter tap\n");
    player->Update(0.1f);
    EXPECT_EQ(player->GetState(), PlaythroughPlayer::State::Finished);
    EXPECT_TRUE(log.Contains("Playthrough finished"));
    EXPECT_EQ(input.events, (std::vector<std::string>{"0.10 key 17 down", "0.10 key 28 down", "0.10 key 17 up"}));
    player->Update(0.1f);
    EXPECT_EQ(input.events.back(), "0.10 key 28 up");
}

TEST_F(PlaythroughPlayerTest, MouseToAnItemWaitsUntilTheMenuShowsIt)
{
    Load("mouse to menu 2 3\nkey Enter tap\nmouse to menu 1 1\n");
    RunUntil(1.0);
    EXPECT_TRUE(input.events.empty());
    input.menuShown = true;
    player->Update(0.1f);
    EXPECT_EQ(input.events, (std::vector<std::string>{"1.10 move 200 90"}));
    // Enter once the item has the focus.
    player->Update(0.1f);
    EXPECT_EQ(input.events, (std::vector<std::string>{"1.10 move 200 90", "1.20 key 28 down"}));
    // An item the menu does not show fails once its wait is over.
    input.menuShown = false;
    RunUntil(3.0);
    ASSERT_EQ(player->GetState(), PlaythroughPlayer::State::Failed);
    EXPECT_EQ(player->GetFailure(), "line 3: no menu item 1 was shown and focused within 1 s");
}

TEST_F(PlaythroughPlayerTest, MouseFaceTurnsTheViewWhicheverWayTheMouseTurnsIt)
{
    struct Case
    {
        float start, target, degreesPerCount;
    };
    // Either way round, the short way across 180 degrees, a fine and a coarse mouse.
    const Case cases[] = {{-12.0f, 0.0f, 0.115f}, {9.0f, 0.0f, -0.115f}, {170.0f, -170.0f, 0.5f}, {-3.0f, 4.0f, -1.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.start << " to " << c.target << " at " << c.degreesPerCount);
        input.events.clear();
        input.viewYaw = c.start;
        input.degreesPerCount = c.degreesPerCount;
        char script[64];
        std::snprintf(script, sizeof(script), "mouse face %g\nmilestone \"faced\"\n", double(c.target));
        Load(script);
        RunUntil(5.0);
        ASSERT_EQ(player->GetState(), PlaythroughPlayer::State::Finished);
        EXPECT_LE(std::fabs(std::remainder(input.viewYaw - c.target, 360.0f)), PlaythroughPlayer::kFaceTolerance);
        EXPECT_LT(input.events.size(), 30u) << "a turn of a few frames";
        EXPECT_TRUE(log.Contains("Playthrough: the view looks along "));
        for (const std::string& e : input.events)
            EXPECT_EQ(e.substr(e.size() - 2), " 0") << "only sideways motion: " << e;
    }
}

TEST_F(PlaythroughPlayerTest, MouseFaceWithoutAViewThatTurnsFailsAfterItsWait)
{
    Load("mouse face 30 1\nmilestone \"faced\"\n");
    input.hasView = false;
    RunUntil(0.5);
    EXPECT_TRUE(input.events.empty()) << "no view, no motion";
    input.hasView = true;
    input.degreesPerCount = 0.0f; // a cut-scene's camera: the mouse does not turn it
    RunUntil(2.0);
    ASSERT_EQ(player->GetState(), PlaythroughPlayer::State::Failed);
    EXPECT_EQ(player->GetFailure(), "line 1: the view did not turn to 30.0 degrees within 1 s");
    EXPECT_FALSE(log.Contains("faced"));
}

TEST_F(PlaythroughPlayerTest, MouseToWithoutACursorFails)
{
    Load("mouse to 1 2\n");
    input.hasCursor = false;
    player->Update(0.1f);
    EXPECT_EQ(player->GetState(), PlaythroughPlayer::State::Failed);
    EXPECT_EQ(player->GetFailure(), "line 1: there is no mouse cursor to move");
}

} // namespace
