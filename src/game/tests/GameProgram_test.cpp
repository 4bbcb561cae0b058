// The built game program run as a new user runs it: its terminal, its command line and the
// signals that end it. Each test starts the program headless as a child process with a user
// folder of its own.
#include "Client/app/StopSignals.h"
#include "Platform/window/Window.h"
#include "support/ChildProcess.h"
#include "game/tests/GameRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// One run of the game, headless.
class GameRun : public vtest::GameRun
{
public:
    GameRun(const std::string& name, const std::vector<std::string>& args, const std::string& program = {})
        : vtest::GameRun("game_program", name, {args, {}, false, {}}, {}, -1, program)
    {
    }
};


constexpr auto kStartLimit = std::chrono::seconds(120); // the sanitizer build starts slowly
const char kFrameLoop[] = "Server started...";

TEST(GameProgram, HelpPrintsTheSwitchesThatTheReadmeLists)
{
    GameRun run("help", {"--help"});
    ASSERT_TRUE(run.WaitForEnd(std::chrono::seconds(30)));
    EXPECT_EQ(run.Code(), 0);
    EXPECT_EQ(run.Err(), "");
    EXPECT_FALSE(run.UserFolderMade());
    const std::string help = run.Out();
    const std::string readme = vtest::ReadWholeFile(fs::path(VESK_SOURCE_DIR) / "README.md");
    for (const char* s :
         {"-windowed", "-res WxH", "-console", "-log", "-logvfs", "-autoplay", "-data FOLDER", "-device gl", "--help",
          "1280x720", "800x600", "VESK_HEADLESS", "VESK_DATA_DIR", "VESK_USER_DIR", "SIGTERM"})
    {
        EXPECT_NE(help.find(s), std::string::npos) << s;
        EXPECT_NE(readme.find(s), std::string::npos) << s;
    }
}

// An unknown switch, a bad value, a -data that names no folder: one line with the --help hint,
// exit status 2, and nothing started (not even the user folder or its log).
TEST(GameProgram, ABadCommandLineStopsWithOneLineAndStatusTwo)
{
    const std::vector<std::vector<std::string>> cases = {
        {"-bogus"}, {"-res", "abc"}, {"-res", "640x480"}, {"-data", "/nonexistent/vesk-data"},
        {"-data"},  {"level08"}, {"-device", "vulkan"}, {"-device"}};
    int index = 0;
    for (const std::vector<std::string>& args : cases)
    {
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : std::string()));
        GameRun run("bad" + std::to_string(index++), args);
        ASSERT_TRUE(run.WaitForEnd(std::chrono::seconds(30)));
        EXPECT_EQ(run.Code(), 2);
        EXPECT_EQ(run.Out(), "");
        const std::vector<std::string> lines = Lines(run.Err());
        ASSERT_EQ(lines.size(), 1u) << run.Err();
        EXPECT_NE(lines[0].find("--help"), std::string::npos);
        EXPECT_NE(lines[0].find(args[0]), std::string::npos);
        EXPECT_FALSE(run.UserFolderMade());
    }
}

// SIGINT and SIGTERM end the game as the menu's Leave does: within two seconds, the shutdown in
// the log, status 0. The terminal meanwhile gets a few lines at the start, one at the end, no bell.
TEST(GameProgram, SigintOrSigtermEndsTheGameWithinTwoSeconds)
{
    for (const int sig : {SIGINT, SIGTERM})
    {
        const std::string name = sig == SIGINT ? "SIGINT" : "SIGTERM";
        SCOPED_TRACE(name);
        GameRun run("stop_" + name, {}, vtest::OptimisedGame());
        ASSERT_TRUE(run.WaitForLog(kFrameLoop, kStartLimit)) << run.Err();
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // a few frames
        const size_t startLines = Lines(run.Out()).size() + Lines(run.Err()).size();
        const std::string atStart = run.Out();
        run.Send(sig);
        ASSERT_TRUE(run.WaitForEnd(std::chrono::seconds(2))) << "still running two seconds after " << name;
        EXPECT_EQ(run.Code(), 0);

        const std::string log = run.Log();
        for (const std::string& step : {"Stop: " + name + "; the game ends", std::string("Server stoped..."),
                                        std::string("Shutdown"), std::string("Destroy global objects...")})
            EXPECT_NE(log.find(step), std::string::npos) << step;

        const std::string out = run.Out(), err = run.Err();
        EXPECT_GE(startLines, 3u); // the game, its data folder, its log file
        EXPECT_LE(startLines, 6u) << out << err;
        const std::vector<std::string> lines = Lines(out);
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines[0].find("Vesk"), std::string::npos);
        EXPECT_NE(out.find("Data: "), std::string::npos);
        EXPECT_NE(out.find("Log file: " + run.LogFile().string()), std::string::npos);
        ASSERT_EQ(out.compare(0, atStart.size(), atStart), 0);
        EXPECT_EQ(Lines(out.substr(atStart.size())), std::vector<std::string>{"Vesk: the game has ended"});
        EXPECT_EQ(err, "");
        EXPECT_EQ(out.find('\a'), std::string::npos);
        EXPECT_EQ(err.find('\a'), std::string::npos);
    }
}

// The optimised game's clean end can be over before a second signal is sent (on a quiet machine
// it often is, within a few milliseconds): the game is held where it is once the first one is in
// the log, looked for every millisecond, and the second one reaches it there. A run whose clean
// end came first shows nothing either way and is tried again.
TEST(GameProgram, ASecondSigintEndsTheGameAtOnce)
{
    for (int attempt = 0; attempt < 10; ++attempt)
    {
        GameRun run("stop_twice" + std::to_string(attempt), {}, vtest::OptimisedGame());
        ASSERT_TRUE(run.WaitForLog(kFrameLoop, kStartLimit)) << run.Err();
        run.Send(SIGINT);
        ASSERT_TRUE(run.WaitForLog("Stop: SIGINT", std::chrono::seconds(2), std::chrono::milliseconds(1)));
        if (!run.Hold())
        {
            EXPECT_EQ(run.Code(), 0) << "the first signal's clean end";
            continue;
        }
        run.Send(SIGINT);
        run.Resume();
        ASSERT_TRUE(run.WaitForEnd(std::chrono::seconds(1)));
        EXPECT_EQ(run.KilledBy(), SIGINT);
        return;
    }
    FAIL() << "every run's clean end came before the second SIGINT";
}

// The same in the process itself, where nothing races: the first signal asks for the stop, the
// second ends the process by that signal.
TEST(StopSignals, TheFirstSignalAsksTheSecondEnds)
{
    const vtest::ChildResult once = vtest::RunInChild(
        []
        {
            Vesk::kavrel::StopSignals signals;
            if (Vesk::kavrel::StopRequested())
                return 1;
            ::raise(SIGTERM);
            return Vesk::kavrel::StopRequested() ? 0 : 2;
        });
    EXPECT_TRUE(once.exited);
    EXPECT_EQ(once.code, 0);

    const vtest::ChildResult twice = vtest::RunInChild(
        []
        {
            Vesk::kavrel::StopSignals signals;
            ::raise(SIGINT);
            ::raise(SIGINT);
            return 3; // not reached
        });
    EXPECT_FALSE(twice.exited);
    EXPECT_EQ(twice.signal, SIGINT);

    // Once the catcher is gone the signals' own handling is back.
    const vtest::ChildResult after = vtest::RunInChild(
        []
        {
            {
                Vesk::kavrel::StopSignals signals;
            }
            ::raise(SIGTERM);
            return 4;
        });
    EXPECT_EQ(after.signal, SIGTERM);
}

// A game whose window lost the focus sleeps in its message wait and runs no frames: the signal
// wakes it with the window made active again, so that the frame that ends it runs.
TEST(StopSignals, TheSignalWakesASleepingWindowAndMakesItActive)
{
    const vtest::ChildResult woken = vtest::RunInChild(
        []
        {
            namespace w = Vesk::window;
            if (!w::RegisterClassEx("VeskStopTest",
                                    [](w::HWND, uint32_t, w::WPARAM, w::LPARAM) -> w::LRESULT { return 0; }))
                return 1;
            const w::HWND window = w::CreateWindow("VeskStopTest", "Stop", 0, 0, 0, 320, 200);
            if (window == nullptr)
                return 2;
            w::MSG m;
            while (w::PeekMessageA(&m, nullptr, 0, 0, w::PM_REMOVE))
            {
            }
            Vesk::kavrel::StopSignals signals;
            std::thread later(
                []
                {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    ::kill(::getpid(), SIGINT);
                });
            w::WaitMessage(); // returns only once something is posted
            later.join();
            const bool active = w::PeekMessageA(&m, nullptr, 0, 0, w::PM_REMOVE) && m.hwnd == window &&
                                m.message == w::WM_ACTIVATEAPP && m.wParam == 1;
            return active && Vesk::kavrel::StopRequested() ? 0 : 3;
        },
        10);
    EXPECT_TRUE(woken.exited);
    EXPECT_EQ(woken.code, 0);
}

} // namespace
