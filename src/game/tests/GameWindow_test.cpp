// The built game in a real window, played as a player plays it: a virtual X server of the test's
// own (Xvfb), the game started on it with a fresh user folder, keys and mouse sent with xdotool.
// The waits follow the game's log; the figure's place, the view's yaw and the frame's number come
// from the player trace ("cl_traceplayer", set in the user file's "Vars" block), one line a frame.
#include "game/tests/GameRun.h"

#include "Core/VScriptSave.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// The user file's "Vars" block that turns the player trace on for every frame.
void WriteTraceSettings(const fs::path& user)
{
    const fs::path folder = user / "My Games" / "Vesk";
    fs::create_directories(folder);
    Vesk::VScriptSave::Block root{Vesk::VScriptSave::Block::Root{}};
    root.NewBlock("Vars")->NewKey("cl_traceplayer")->AddInt(1);
    if (!root.Save((folder / "kavrel.veskvs").c_str()))
        ADD_FAILURE() << "cannot write the user file";
}

// One run of the game in a window: its own user folder and current folder, its output in files,
// the window's system libraries' start-up leaks suppressed.
class WindowRun : public vtest::GameRun
{
public:
    // traced: the user file turns the player trace on for every frame.
    // program: the game to run; empty for this build's. more: switches after the usual ones.
    // env: more variables for the game.
    WindowRun(const std::string& name, const std::string& display, bool traced = false,
              const std::string& program = {}, const std::vector<std::string>& more = {},
              std::vector<std::pair<std::string, std::string>> env = {})
        : vtest::GameRun("game_window", name,
                         {Switches(more),
                          display,
                          true,
                          WithLeakSuppressions(std::move(env))},
                         [traced](const fs::path& user) {
                             if (traced)
                                 WriteTraceSettings(user);
                         },
                         -1, program),
          m_Display(display)
    {
    }

    static std::vector<std::pair<std::string, std::string>>
    WithLeakSuppressions(std::vector<std::pair<std::string, std::string>> env)
    {
        env.emplace_back("LSAN_OPTIONS",
                         std::string("suppressions=") + VESK_SOURCE_DIR + "/tests/support/lsan-x11.supp");
        return env;
    }

    static std::vector<std::string> Switches(const std::vector<std::string>& more)
    {
        std::vector<std::string> all = {"-windowed", "-res", "1280x720", "-console"};
        all.insert(all.end(), more.begin(), more.end());
        return all;
    }

    bool Xdo(const std::vector<std::string>& args)
    {
        std::vector<std::string> all = {"xdotool"};
        all.insert(all.end(), args.begin(), args.end());
        return RunTool(m_Display, all) == 0;
    }

    // A key or button held long enough for a frame of the slowest build to see it.
    void Tap(const std::string& key, bool button = false, std::chrono::milliseconds hold = 300ms)
    {
        Xdo({button ? "mousedown" : "keydown", key});
        std::this_thread::sleep_for(hold);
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
        for (int attempt = 1; attempt <= 6 && !loading; ++attempt)
        {
            // The menu's cursor follows the pointer's moves once the menu is up: a move from
            // elsewhere brings it over the item, and the item takes a click once a frame has seen
            // the cursor on it. Each attempt gives the frames longer (a loaded machine's menu
            // frames take a second or more).
            const auto frames = attempt * 500ms;
            Xdo({"mousemove", "600", "600"});
            std::this_thread::sleep_for(frames);
            Xdo({"mousemove", "430", "398"});
            std::this_thread::sleep_for(frames);
            Tap("1", true, frames);
            loading = WaitForLog("Level: loading <level08.zamok>", 20s);
        }
        return loading && WaitForLog("Level: the demo level begins", 120s);
    }

    struct Trace
    {
        uint32_t frame = 0;
        std::array<float, 3> figure{};
        float yaw = 0.0f;
    };

    // The player trace's lines so far, oldest first (a line still being written is left out).
    std::vector<Trace> Traces() const
    {
        std::vector<Trace> traces;
        std::istringstream lines(Log());
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("Player trace: ", 0) == 0 && !lines.eof())
                if (const auto trace = ParseTrace(line))
                    traces.push_back(*trace);
        return traces;
    }

    // The newest frame the trace has told of; 0 before its first line.
    uint32_t Frame() const
    {
        const auto traces = Traces();
        return traces.empty() ? 0 : traces.back().frame;
    }

    // Where the figure stood and where the view looked over the frames [from, from + count), as
    // the middle value of each (characters passing close nudge a standing figure for a frame or
    // two, and it goes back): waits until the game has played them.
    std::optional<Trace> Standing(uint32_t from, uint32_t count, std::chrono::seconds limit)
    {
        const auto deadline = Clock::now() + limit;
        std::vector<Trace> window;
        while (true)
        {
            const auto traces = Traces();
            if (!traces.empty() && traces.back().frame >= from + count - 1)
            {
                for (const Trace& t : traces)
                    if (t.frame >= from && t.frame < from + count)
                        window.push_back(t);
                break;
            }
            if (Clock::now() > deadline || WaitForEnd(0ms))
                return std::nullopt;
            std::this_thread::sleep_for(50ms);
        }
        if (window.empty())
            return std::nullopt;
        auto middle = [&window](auto get) {
            std::vector<float> values;
            for (const Trace& t : window)
                values.push_back(get(t));
            std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
            return values[values.size() / 2];
        };
        Trace place;
        place.frame = from;
        for (size_t i = 0; i < 3; ++i)
            place.figure[i] = middle([i](const Trace& t) { return t.figure[i]; });
        place.yaw = middle([](const Trace& t) { return t.yaw; });
        return place;
    }

    // Standing over the next count frames, from the newest one on.
    std::optional<Trace> StandingNext(uint32_t count, std::chrono::seconds limit)
    {
        return Standing(Frame() + 1, count, limit);
    }

    // The level's first frames of play: the start tip answered and the opening cut-scene over.
    // The tip is modal and up for 1.5 s of the game's time (4 frames of a slow build): Escape
    // answers it, once it is drawn (a frame after the script shows it). Unanswered, it leaves the
    // HUD in its state and Escape no longer opens the in-game menu.
    bool ReachPlay()
    {
        if (!StartNewGame() || !WaitForLog("Level: the start tip is shown", 240s) ||
            !WaitForLog("Player trace: frame ", 60s) || !Standing(Frame() + 1, 1, 120s))
            return false;
        Tap("Escape");
        if (!WaitForLog("Level: the start tip was answered", 60s) || !WaitForLog("Level: cut-scene intro ends", 240s))
            return false;
        return Standing(Frame() + 10, 1, 120s).has_value(); // the view goes back to the figure
    }

    // A key held until the game has played two frames, as a player holds a key to be sure it is
    // taken (a tap within one frame is taken too: the input holds it for that frame).
    bool Press(const std::string& key)
    {
        Xdo({"keydown", key});
        const bool seen = Standing(Frame() + 2, 1, 120s).has_value();
        Xdo({"keyup", key});
        return seen;
    }

    // What the game's own screenshot of its next frame shows (F11 writes a 24-bit bitmap into the
    // user folder): the spread of its brightness (the standard deviation, 0 to 1) and the share of
    // its pixels that are black. A room in view spreads from dark to light with next to no black;
    // a blank view is black, a skewed one a flat colour or black beside it.
    struct Picture
    {
        double spread = 0.0;
        double black = 1.0;
    };
    // Nothing when no new screenshot came within the time.
    std::optional<Picture> TakePicture(std::chrono::seconds limit)
    {
        const fs::path folder = UserDir() / "My Games" / "Vesk";
        auto shots = [&folder] {
            std::vector<fs::path> found;
            std::error_code error;
            for (const auto& e : fs::directory_iterator(folder, error))
                if (e.path().extension() == ".bmp")
                    found.push_back(e.path());
            return found;
        };
        const size_t before = shots().size();
        Tap("F11");
        const auto deadline = Clock::now() + limit;
        std::vector<fs::path> now;
        while ((now = shots()).size() <= before && Clock::now() < deadline)
            std::this_thread::sleep_for(200ms);
        if (now.size() <= before)
            return std::nullopt;
        std::sort(now.begin(), now.end(), [](const fs::path& a, const fs::path& b) {
            return fs::last_write_time(a) < fs::last_write_time(b);
        });
        std::this_thread::sleep_for(500ms); // written whole
        const std::string bytes = vtest::ReadWholeFile(now.back());
        auto word = [&bytes](size_t at) {
            uint32_t v = 0;
            for (size_t i = 0; i < 4; ++i)
                v |= uint32_t(uint8_t(bytes[at + i])) << (8 * i);
            return v;
        };
        if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M' || (word(28) & 0xFFFF) != 24)
            return std::nullopt;
        const uint32_t offset = word(10), width = word(18), height = word(22);
        const size_t row = (size_t(width) * 3 + 3) / 4 * 4;
        if (width == 0 || height == 0 || bytes.size() < offset + row * height)
            return std::nullopt;
        const auto* bits = reinterpret_cast<const uint8_t*>(bytes.data()) + offset;
        return Measure(width, height, [&](uint32_t x, uint32_t y) {
            const uint8_t* p = bits + y * row + x * 3;
            return std::array<uint8_t, 3>{p[2], p[1], p[0]};
        });
    }

    // What the X server shows in the window's place (the game's window is centred on the screen),
    // measured as TakePicture measures: the pixels the window really got, whoever put them there.
    std::optional<Picture> ScreenPicture(uint32_t width, uint32_t height)
    {
        const fs::path file = Folder() / "screen.ppm";
        std::error_code error;
        fs::remove(file, error);
        RunTool(m_Display, {"import", "-window", "root", "-depth", "8", file.string()});
        const std::string bytes = vtest::ReadWholeFile(file);
        std::istringstream header(bytes);
        std::string magic;
        uint32_t sw = 0, sh = 0, levels = 0;
        header >> magic >> sw >> sh >> levels;
        const size_t start = size_t(header.tellg()) + 1; // one white space after the header
        if (!header || magic != "P6" || levels != 255 || sw < width || sh < height ||
            bytes.size() < start + size_t(sw) * sh * 3)
            return std::nullopt;
        const auto* bits = reinterpret_cast<const uint8_t*>(bytes.data()) + start;
        const uint32_t left = (sw - width) / 2, top = (sh - height) / 2;
        return Measure(width, height, [&](uint32_t x, uint32_t y) {
            const uint8_t* p = bits + (size_t(top + y) * sw + left + x) * 3;
            return std::array<uint8_t, 3>{p[0], p[1], p[2]};
        });
    }

    // The screen as it is, into the run's folder (for the one who looks into a failure).
    void Screenshot(const std::string& name)
    {
        RunTool(m_Display, {"import", "-window", "root", (Folder() / (name + ".png")).string()});
    }

private:
    // The spread and the black share of a picture whose pixel (x, y) is red, green, blue.
    template <typename Pixel>
    static Picture Measure(uint32_t width, uint32_t height, Pixel pixel)
    {
        double sum = 0.0, squares = 0.0, black = 0.0;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
            {
                const std::array<uint8_t, 3> p = pixel(x, y);
                const double grey = (0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]) / 255.0;
                sum += grey;
                squares += grey * grey;
                black += p[0] < 12 && p[1] < 12 && p[2] < 12 ? 1.0 : 0.0;
            }
        const double n = double(width) * double(height), mean = sum / n;
        return Picture{std::sqrt(std::max(0.0, squares / n - mean * mean)), black / n};
    }

    static std::optional<Trace> ParseTrace(const std::string& line)
    {
        Trace t;
        unsigned frame = 0;
        if (std::sscanf(line.c_str(), "Player trace: frame %u, figure at (%f, %f, %f), view yaw %f", &frame,
                        &t.figure[0], &t.figure[1], &t.figure[2], &t.yaw) != 5)
            return std::nullopt;
        t.frame = frame;
        return t;
    }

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

// The OpenGL device in a window: the demo level drawn through the window's own OpenGL context,
// shown by it (vsync off, as the default video settings say) and ended as on the software device.
// The hall in view once the start tip is answered spreads about 0.2 with no black, as there: in
// the window as the X server shows it, and in the game's own screenshot, which reads the shown
// frame back from the device.
TEST(GameWindow, TheOpenGLDeviceDrawsTheDemoLevelInAWindow)
{
    VESK_NEED_X();
    VirtualScreen screen;
    ASSERT_FALSE(screen.Display().empty()) << "Xvfb did not start";
    WindowRun run("new_game_gl", screen.Display(), true, vtest::OptimisedGame(), {"-device", "gl"});
    ASSERT_TRUE(run.ReachPlay()) << run.Err();
    const std::optional<WindowRun::Picture> shown = run.ScreenPicture(1280, 720);
    ASSERT_TRUE(shown.has_value()) << "no picture of the screen";
    EXPECT_GT(shown->spread, 0.1) << "the window shows one flat colour";
    EXPECT_LT(shown->black, 0.1) << "the window is black";
    const std::optional<WindowRun::Picture> picture = run.TakePicture(60s);
    ASSERT_TRUE(picture.has_value()) << "no screenshot";
    EXPECT_GT(picture->spread, 0.1) << "the hall is one flat colour";
    EXPECT_LT(picture->black, 0.1) << "the hall is black";
    EXPECT_NE(run.Log().find("Device: the OpenGL device draws in the window, vsync off"), std::string::npos);
    EXPECT_EQ(run.Log().find("WARNING: the OpenGL device cannot draw in the window"), std::string::npos);
    run.Send(SIGTERM);
    ASSERT_TRUE(run.WaitForEnd(60s));
    EXPECT_EQ(run.Code(), 0) << run.Err();
    const std::string log = run.Log();
    EXPECT_NE(log.find("Device: the OpenGL device draws (the switch -device gl)"), std::string::npos);
    EXPECT_NE(log.find("Device: the OpenGL device drew "), std::string::npos);
    EXPECT_EQ(run.Err().find("X Error"), std::string::npos) << run.Err();
}

// Where SDL makes no OpenGL window (here its OpenGL library cannot be loaded), the OpenGL device
// says so in one warning and draws offscreen, its frames read back and shown in the window: the
// hall is in the window, not a black window.
TEST(GameWindow, AWindowWithoutOpenGLShowsTheOpenGLDevicesFramesReadBack)
{
    VESK_NEED_X();
    VirtualScreen screen;
    ASSERT_FALSE(screen.Display().empty()) << "Xvfb did not start";
    WindowRun run("new_game_gl_read_back", screen.Display(), true, vtest::OptimisedGame(), {"-device", "gl"},
                  {{"SDL_OPENGL_LIBRARY", "/nonexistent/libGL.so.1"}});
    ASSERT_TRUE(run.ReachPlay()) << run.Err();
    const std::optional<WindowRun::Picture> shown = run.ScreenPicture(1280, 720);
    ASSERT_TRUE(shown.has_value()) << "no picture of the screen";
    EXPECT_GT(shown->spread, 0.1) << "the window shows one flat colour";
    EXPECT_LT(shown->black, 0.1) << "the window is black";
    run.Send(SIGTERM);
    ASSERT_TRUE(run.WaitForEnd(60s));
    EXPECT_EQ(run.Code(), 0) << run.Err();
    const std::string log = run.Log();
    const std::string warning = "WARNING: the OpenGL device cannot draw in the window (SDL makes no OpenGL window: ";
    const size_t first = log.find(warning);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(warning, first + 1), std::string::npos) << "warned more than once";
    EXPECT_EQ(log.find("draws in the window, vsync"), std::string::npos);
    EXPECT_NE(log.find("Device: the OpenGL device drew "), std::string::npos);
    EXPECT_EQ(run.Err().find("X Error"), std::string::npos) << run.Err();
}

// The yaw's change from a to b, the shorter way round, in degrees.
float YawChange(float a, float b)
{
    return std::fabs(std::fmod(b - a + 540.0f, 360.0f) - 180.0f);
}

std::string Shown(const std::array<float, 3>& p)
{
    std::ostringstream text;
    text << "(" << p[0] << ", " << p[1] << ", " << p[2] << ")";
    return text.str();
}

// A slow frame of the sanitizer build under load takes up to half a second.
constexpr auto kFramesWait = 240s;

// The walking and idle tests play the optimised build's game when the test script names it
// (vtest::OptimisedGame), else this build's: they hold keys for wall-clock time, and the sanitizer
// build on a loaded machine plays a frame or two a second, so a second of W is then less than a
// second of the game's time.

// What a player tries first, the figure and the view read from the player trace: the mouse turns
// the view (and a quarter of the way round, the game's own screenshot shows the hall, not a blank
// screen), W held for a second walks the figure a metre (10 units) or more, Escape opens the
// in-game menu. The figure starts in the hall facing its far door, where the guards gather: the
// view is turned about, to the 30 units of hall behind him, and a step turns him to it before he
// walks.
TEST(GameWindow, WWalksTheFigureTheMouseTurnsTheViewEscapeOpensTheMenu)
{
    VESK_NEED_X();
    VirtualScreen screen;
    ASSERT_FALSE(screen.Display().empty()) << "Xvfb did not start";
    WindowRun run("walk", screen.Display(), true, vtest::OptimisedGame());
    ASSERT_TRUE(run.ReachPlay()) << run.Err();

    const auto start = run.StandingNext(15, kFramesWait);
    ASSERT_TRUE(start.has_value());
    // A quarter turn, then another: the hall is in view on the way round, not a blank screen.
    run.Xdo({"mousemove_relative", "--", "315", "0"});
    ASSERT_TRUE(run.Standing(run.Frame() + 10, 15, kFramesWait).has_value());
    // The hall seen a quarter of the way round spreads about 0.2 with no black; a skewed view (the
    // camera's free axes left unturned) showed the ceiling alone (0.07) or black beside it (half).
    const std::optional<WindowRun::Picture> picture = run.TakePicture(60s);
    ASSERT_TRUE(picture.has_value()) << "no screenshot";
    EXPECT_GT(picture->spread, 0.1) << "a quarter turn round, the picture is one flat colour";
    EXPECT_LT(picture->black, 0.1) << "a quarter turn round, the picture is black";
    run.Xdo({"mousemove_relative", "--", "315", "0"}); // about half a turn in all
    const auto turned = run.Standing(run.Frame() + 10, 15, kFramesWait);
    ASSERT_TRUE(turned.has_value());
    EXPECT_GE(YawChange(start->yaw, turned->yaw), 5.0f) << "the view stays at " << start->yaw;

    // A step turns the figure the way the view looks (a slow frame's first step still goes the
    // old way), then W is held for a second.
    run.Xdo({"keydown", "w"});
    const auto stepped = run.Standing(run.Frame() + 2, 1, kFramesWait);
    run.Xdo({"keyup", "w"});
    ASSERT_TRUE(stepped.has_value());
    const auto facing = run.Standing(run.Frame() + 10, 15, kFramesWait);
    ASSERT_TRUE(facing.has_value());
    run.Xdo({"keydown", "w"});
    std::this_thread::sleep_for(1s);
    run.Xdo({"keyup", "w"});
    const auto walked = run.Standing(run.Frame() + 10, 15, kFramesWait); // once it has stopped
    ASSERT_TRUE(walked.has_value());
    run.Screenshot("walked");
    EXPECT_GE(Distance(facing->figure, walked->figure), 10.0f)
        << "from " << Shown(facing->figure) << " to " << Shown(walked->figure) << ", the view at "
        << turned->yaw;

    ASSERT_TRUE(run.Press("Escape"));
    EXPECT_TRUE(run.WaitForLog("Menu: the in-game menu opens", 60s));
    run.Send(SIGTERM);
    ASSERT_TRUE(run.WaitForEnd(60s));
    EXPECT_EQ(run.Code(), 0) << run.Err();
}

// With no input for 300 frames the figure stays where it stood and the view where it looked.
TEST(GameWindow, WithNoInputForThreeHundredFramesTheFigureStaysWhereItStood)
{
    VESK_NEED_X();
    VirtualScreen screen;
    ASSERT_FALSE(screen.Display().empty()) << "Xvfb did not start";
    WindowRun run("idle", screen.Display(), true, vtest::OptimisedGame());
    ASSERT_TRUE(run.ReachPlay()) << run.Err();

    const auto stood = run.StandingNext(15, kFramesWait);
    ASSERT_TRUE(stood.has_value());
    const auto later = run.Standing(stood->frame + 300, 15, 2 * kFramesWait);
    ASSERT_TRUE(later.has_value());
    run.Screenshot("later");
    EXPECT_LE(Distance(stood->figure, later->figure), 0.5f)
        << "from " << Shown(stood->figure) << " to " << Shown(later->figure);
    EXPECT_LE(YawChange(stood->yaw, later->yaw), 1.0f);
    run.Send(SIGTERM);
    ASSERT_TRUE(run.WaitForEnd(60s));
    EXPECT_EQ(run.Code(), 0) << run.Err();
}

} // namespace
