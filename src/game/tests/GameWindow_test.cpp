// The built game in a real window, played as a player plays it: a virtual X server of the test's
// own (Xvfb), the game started on it with a fresh user folder, keys and mouse sent with xdotool.
// The waits follow the game's log; the figure's place is read with the console's PL_SavePos,
// which writes the view's position into the game's current folder.
#include "game/tests/GameRun.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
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
using namespace std::chrono_literals;

bool HasProgram(const char* name)
{
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && ::access((fs::path(dir) / name).c_str(), X_OK) == 0)
            return true;
    return false;
}

// Runs a program with DISPLAY set and waits for it; its exit status, or -1.
int RunTool(const std::string& display, const std::vector<std::string>& args)
{
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::setenv("DISPLAY", display.c_str(), 1);
        std::vector<std::string> all = args;
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A virtual X server on a display number it picks itself.
class VirtualScreen
{
public:
    VirtualScreen()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        m_Pid = ::fork();
        if (m_Pid == 0)
        {
            ::close(fds[0]);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x900x24", "-nolisten", "tcp",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (!number.empty())
            m_Display = ":" + number;
    }

    ~VirtualScreen()
    {
        if (m_Pid > 0)
        {
            ::kill(m_Pid, SIGTERM);
            ::waitpid(m_Pid, nullptr, 0);
        }
    }

    const std::string& Display() const { return m_Display; }

private:
    pid_t m_Pid = -1;
    std::string m_Display;
};

// One run of the game in a window: its own user folder and current folder, its output in files,
// the window's system libraries' start-up leaks suppressed.
class WindowRun : public vtest::GameRun
{
public:
    WindowRun(const std::string& name, const std::string& display)
        : vtest::GameRun("game_window", name,
                         {{"-windowed", "-res", "1280x720", "-console"}, display, true,
                          {{"LSAN_OPTIONS", std::string("suppressions=") + VESK_SOURCE_DIR +
                                                "/tests/support/lsan-x11.supp"}}}),
          m_Display(display)
    {
    }

    bool Xdo(const std::vector<std::string>& args)
    {
        std::vector<std::string> all = {"xdotool"};
        all.insert(all.end(), args.begin(), args.end());
        return RunTool(m_Display, all) == 0;
    }

    // A key or button held long enough for a frame of the slowest build to see it.
    void Tap(const std::string& key, bool button = false)
    {
        Xdo({button ? "mousedown" : "keydown", key});
        std::this_thread::sleep_for(300ms);
        Xdo({button ? "mouseup" : "keyup", key});
    }

    // Clicks the start menu's "New game" and waits for the demo level's first frames of play.
    bool StartNewGame()
    {
        if (!WaitForLog("Level: loading <gamemenu>", 120s) || !WaitForLog("Server started...", 120s))
            return false;
        // The menu takes clicks once it has faded in; a click that came too early is given again.
        std::this_thread::sleep_for(6s);
        bool loading = false;
        for (int attempt = 0; attempt < 4 && !loading; ++attempt)
        {
            // The menu's cursor follows the pointer's moves once the menu is up: a move from
            // elsewhere brings it over the item.
            Xdo({"mousemove", "600", "600"});
            std::this_thread::sleep_for(500ms);
            Xdo({"mousemove", "430", "398"});
            std::this_thread::sleep_for(500ms);
            Tap("1", true);
            loading = WaitForLog("Level: loading <level08.zamok>", 20s);
        }
        return loading && WaitForLog("Level: the demo level begins", 120s);
    }

    // The view's position from the console's PL_SavePos, which writes it into the game's current
    // folder (the data folder): a name of this run's own, removed once read. None when the file
    // does not come.
    std::optional<std::array<float, 3>> ViewPosition(const std::string& label)
    {
        const std::string name = "gamewindow_" + std::to_string(::getpid()) + "_" + label;
        std::error_code error;
        const fs::path folder = fs::read_symlink("/proc/" + std::to_string(Pid()) + "/cwd", error);
        if (error)
            return std::nullopt;
        const fs::path file = folder / (name + ".pos");
        fs::remove(file, error);
        Tap("grave");
        std::this_thread::sleep_for(1s);
        // The console takes one typed character a frame: typed slowly, as the slowest build's
        // frames allow.
        Xdo({"type", "--delay", "1000", "PL_SavePos " + name});
        Tap("Return");
        const auto deadline = Clock::now() + 30s;
        while (!fs::exists(file) && Clock::now() < deadline)
            std::this_thread::sleep_for(50ms);
        Tap("grave");
        const std::string bytes = vtest::ReadWholeFile(file);
        fs::remove(file, error);
        if (bytes.size() != 12)
            return std::nullopt;
        std::array<float, 3> xyz{};
        for (int i = 0; i < 3; ++i)
        {
            uint32_t bits = 0;
            for (int b = 0; b < 4; ++b)
                bits |= uint32_t(uint8_t(bytes[size_t(i * 4 + b)])) << (8 * b);
            std::memcpy(&xyz[size_t(i)], &bits, 4);
        }
        return xyz;
    }

private:
    std::string m_Display;
};

float Distance(const std::array<float, 3>& a, const std::array<float, 3>& b)
{
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

#define VESK_NEED_X()                                                                                       \
    if (!HasProgram("Xvfb") || !HasProgram("xdotool"))                                                      \
    GTEST_SKIP() << "needs xvfb and xdotool (scripts/install-deps.sh installs them)"

// A new game in a real window: the start menu's click loads the demo level, and SIGTERM ends the
// game with status 0, the system libraries' start-up leaks aside.
TEST(GameWindow, NewGameLoadsTheDemoLevelInAWindowAndSigtermEndsItCleanly)
{
    VESK_NEED_X();
    VirtualScreen screen;
    ASSERT_FALSE(screen.Display().empty()) << "Xvfb did not start";
    WindowRun run("new_game", screen.Display());
    ASSERT_TRUE(run.StartNewGame()) << run.Err();
    run.Send(SIGTERM);
    ASSERT_TRUE(run.WaitForEnd(60s));
    EXPECT_EQ(run.Code(), 0) << run.Err();
    EXPECT_EQ(run.Err().find("LeakSanitizer"), std::string::npos) << run.Err();
}

// What a player tries first: W held for a second walks the figure a metre (10 units) or more, and
// with no input the figure stays where it stood.
// Disabled until the console keeps what is typed: it takes one character a frame from the top of
// the queue and the frame's end drops another, so on slow frames (the sanitizer build under load)
// a typed PL_SavePos loses letters and the position cannot be read.
TEST(GameWindow, DISABLED_WHeldForASecondWalksTheFigureAndWithNoInputItStays)
{
    VESK_NEED_X();
    VirtualScreen screen;
    ASSERT_FALSE(screen.Display().empty()) << "Xvfb did not start";
    WindowRun run("walk", screen.Display());
    ASSERT_TRUE(run.StartNewGame()) << run.Err();
    ASSERT_TRUE(run.WaitForLog("Level: cut-scene intro ends", 240s));
    std::this_thread::sleep_for(5s); // the view goes back to the figure
    run.Tap("space");                // the level's first tip waits for a key

    const auto start = run.ViewPosition("start");
    ASSERT_TRUE(start.has_value()) << "PL_SavePos wrote no position";
    run.Xdo({"keydown", "w"});
    std::this_thread::sleep_for(1s);
    run.Xdo({"keyup", "w"});
    std::this_thread::sleep_for(1s); // the figure comes to a stop
    const auto walked = run.ViewPosition("walked");
    ASSERT_TRUE(walked.has_value());
    EXPECT_GE(Distance(*start, *walked), 10.0f);

    std::this_thread::sleep_for(10s); // no input
    const auto idle = run.ViewPosition("idle");
    ASSERT_TRUE(idle.has_value());
    EXPECT_LE(Distance(*walked, *idle), 0.5f);
}

} // namespace
