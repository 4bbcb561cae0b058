/*
 * Runs the RootServer main loop against a headless window and a clock the tests move by hand, then
 * checks its root paths, command line and message queues. Run alternates calls of
 * TestProcess::Process with dispatching window messages until Stop is called; TestWindowProc
 * receives those messages and passes activation changes back to the server. The server registers
 * itself in g_opServerSingleton and a second one is a fatal report, so each test keeps its server
 * local.
 */
#include "Core/RootServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Core/Timer.h"
#include "Platform/window/Window.h"
#include "support/FatalTrap.h"

namespace Vesk
{
namespace
{

constexpr int64_t kSecond = 1000000000; // test counter ticks per second

// Drains the headless queue so that every test starts and ends with an empty one.
void DrainMessages()
{
    window::MSG msg;
    while (window::PeekMessageA(&msg, nullptr, 0, 0, window::PM_REMOVE))
    {
    }
}

// Stands in for the game: it records every step and callback, and ends the loop itself by calling
// Stop on the pass given by stopAfter. A test that calls Run must set server first.
struct TestProcess : ServerProcess
{
    RootServer* server = nullptr;
    TimerTestClock* clock = nullptr;
    int stopAfter = 3;
    std::vector<float> steps;
    std::vector<std::string> events;
    std::function<void(int pass)> onPass;

    void Process(float dt) override
    {
        steps.push_back(dt);
        events.push_back("process");
        // Passes count from 1, because the step was stored just before.
        const int pass = int(steps.size());
        if (onPass)
            onPass(pass);
        // The clock moves after onPass, so this time shows up as the dt of the following pass.
        // Without a clock, time stands still.
        if (clock != nullptr)
            clock->counter += kSecond / 100; // each pass takes 10 ms
        if (pass >= stopAfter)
            server->Stop();
    }
    void OnFatalExit() override { events.push_back("fatal"); }
    void OnActivate() override { events.push_back("activate"); }
    void OnDeactivate() override { events.push_back("deactivate"); }
};

// The window procedure is a plain function and gets no test object, so it reaches the state of the
// running test through these globals. Null switches the matching part off.
RootServer* g_WindowServer = nullptr;
std::vector<uint32_t>* g_Dispatched = nullptr;
std::function<void(bool)>* g_OnActivation = nullptr;

window::LRESULT TestWindowProc(window::HWND, uint32_t message, window::WPARAM wParam, window::LPARAM)
{
    if (g_Dispatched != nullptr)
        g_Dispatched->push_back(message);
    if (message == window::WM_ACTIVATEAPP && g_WindowServer != nullptr)
    {
        // The hook runs before SetActive, so a clock jump made on activation still falls within
        // the inactive span.
        if (g_OnActivation != nullptr)
            (*g_OnActivation)(wParam != 0);
        g_WindowServer->SetActive(wParam != 0);
    }
    return 0;
}

struct RootServerTest : ::testing::Test
{
    TimerTestClock clock;
    window::HWND hwnd = nullptr;
    std::vector<uint32_t> dispatched;

    void SetUp() override
    {
        // Set before the test body builds its server, so that no timer reading comes from the real
        // clock.
        SetTimerTestClock(&clock);
        DrainMessages();
        ASSERT_TRUE(window::RegisterClassEx("RootServerTest", &TestWindowProc));
        hwnd = window::CreateWindow("RootServerTest", "test", 0, 0, 0, 64, 64);
        ASSERT_NE(hwnd, nullptr);
        g_Dispatched = &dispatched;
    }
    void TearDown() override
    {
        // The server and the hook were locals of the test body and are already destroyed. Clearing
        // the pointers first keeps any message sent while the window goes away from reaching them.
        g_Dispatched = nullptr;
        g_WindowServer = nullptr;
        g_OnActivation = nullptr;
        DrainMessages();
        window::DestroyWindow(hwnd);
        window::UnregisterClass("RootServerTest");
        // The pause is global state and would otherwise carry over into the next test.
        if (GlobalTimer::IsPaused())
            GlobalTimer::Resume();
        // The clock is a member of this fixture and ends with it, so the timers must let go of it
        // here.
        SetTimerTestClock(nullptr);
    }
};

TEST_F(RootServerTest, RunsFramesUntilStopAndDispatchesMessagesBetweenPasses)
{
    RootServer server;
    EXPECT_EQ(g_opServerSingleton, &server);
    EXPECT_TRUE(server.IsStopped());
    TestProcess process;
    process.server = &server;
    process.clock = &clock;
    process.stopAfter = 5;
    process.onPass = [&](int pass)
    {
        EXPECT_FALSE(server.IsStopped());
        // A message posted during a pass is dispatched after it, before the next one.
        window::PostMessage(hwnd, window::WM_CHAR, window::WPARAM('a' + pass), 0);
        // In pass 3, for example, the messages of passes 1 and 2 have arrived and the one just
        // posted is still waiting.
        EXPECT_EQ(dispatched.size(), size_t(pass - 1));
    };
    server.SetProcess(&process);
    server.Run();
    EXPECT_TRUE(server.IsStopped());
    ASSERT_EQ(process.steps.size(), 5u);
    // The first step is left out, since no pass had moved the clock before it; each later one
    // measures the 10 ms added by its predecessor.
    for (size_t i = 1; i < process.steps.size(); ++i)
        EXPECT_FLOAT_EQ(process.steps[i], 0.01f);
    // The fifth pass called Stop: its message was left waiting.
    EXPECT_EQ(dispatched.size(), 4u);
    window::MSG msg;
    ASSERT_TRUE(window::PeekMessageA(&msg, nullptr, 0, 0, window::PM_REMOVE));
    EXPECT_EQ(msg.wParam, window::WPARAM('a' + 5));
}

TEST_F(RootServerTest, StopInsideProcessLeavesThatPassesMessagesUndispatched)
{
    RootServer server;
    TestProcess process;
    process.server = &server;
    process.stopAfter = 1;
    process.onPass = [&](int) { window::PostMessage(hwnd, window::WM_KEYDOWN, 0x41, 0); };
    server.SetProcess(&process);
    server.Run();
    EXPECT_EQ(process.steps.size(), 1u);
    EXPECT_TRUE(dispatched.empty());
    window::MSG msg;
    // The message is only looked at, not taken; TearDown drains it.
    EXPECT_TRUE(window::PeekMessageA(&msg, hwnd, 0, 0, window::PM_NOREMOVE));
}

TEST_F(RootServerTest, PausesWhileInactiveAndExcludesTheInactiveSpan)
{
    RootServer server;
    g_WindowServer = &server;
    TestProcess process;
    process.server = &server;
    process.clock = &clock;
    process.stopAfter = 5;
    std::thread poster;
    int passesWhenDeactivated = -1;
    process.onPass = [&](int pass)
    {
        if (pass == 2)
        {
            // Other threads deactivate the application, then activate it again a little later,
            // while the loop sleeps in WaitMessage.
            std::thread deactivator([this] { window::PostMessage(hwnd, window::WM_ACTIVATEAPP, 0, 0); });
            // Joining here makes sure the deactivation is queued before pass 2 returns, so the
            // loop handles it before a third pass can start.
            deactivator.join();
            poster = std::thread(
                [this]
                {
                    std::this_thread::sleep_for(std::chrono::milliseconds(30));
                    window::PostMessage(hwnd, window::WM_ACTIVATEAPP, 1, 0);
                });
        }
    };
    // Called from the window procedure while Run dispatches, so it touches the clock and the steps
    // on the loop's own thread.
    std::function<void(bool)> onActivation = [&](bool active)
    {
        if (active)
            clock.counter += 5 * kSecond; // the span spent inactive
        else
            passesWhenDeactivated = int(process.steps.size());
    };
    g_OnActivation = &onActivation;
    server.SetProcess(&process);
    server.Run();
    // The poster's message is what lets Run go on, so it has posted by now; the thread must still
    // be joined before its object is destroyed.
    poster.join();

    EXPECT_EQ(passesWhenDeactivated, 2);
    ASSERT_EQ(process.steps.size(), 5u);
    EXPECT_FLOAT_EQ(process.steps[1], 0.01f);
    // The first pass after reactivation: the frame timer was paused, the 5 s do not count.
    EXPECT_LT(process.steps[2], 0.02f);
    EXPECT_FLOAT_EQ(process.steps[3], 0.01f);
    EXPECT_EQ(process.events, (std::vector<std::string>{"process", "process", "deactivate", "activate",
                                                        "process", "process", "process"}));
}

TEST_F(RootServerTest, SetActiveCallsTheProcessOnlyOnChange)
{
    RootServer server;
    TestProcess process;
    server.SetActive(false); // no process attached: nothing to call
    server.SetActive(true);
    server.SetProcess(&process);
    // The server was already set active before the process was attached, so this is no change and
    // gives no callback.
    server.SetActive(true);
    EXPECT_TRUE(process.events.empty());
    server.SetActive(false);
    server.SetActive(false);
    server.SetActive(true);
    EXPECT_EQ(process.events, (std::vector<std::string>{"deactivate", "activate"}));
}

TEST_F(RootServerTest, FatalReportCallsTheAttachedProcess)
{
    test::FatalTrap trap; // installed first, so the server's hook chains to it
    {
        RootServer server;
        TestProcess process;
        server.SetProcess(&process);
        // The report reaches OnFatalExit through the server's hook and still arrives at the outer
        // trap, which keeps the test running.
        EXPECT_FATAL(LogError("boom"), "boom");
        EXPECT_EQ(process.events, (std::vector<std::string>{"fatal"}));
    }
}

TEST(RootServerSingleton, SecondServerAndMissingServerAreAssertions)
{
    EXPECT_FATAL(GetRootServer(), "g_opServerSingleton");
    RootServer server;
    EXPECT_EQ(GetRootServer(), &server);
    {
        test::FatalTrap trap;
        EXPECT_FATAL(RootServer second, "g_opServerSingleton == NULL");
    }
    // The refused construction must neither replace nor clear the pointer to the first server.
    EXPECT_EQ(g_opServerSingleton, &server);
}

TEST(RootServerPaths, ResolveExamples)
{
    RootServer server;
    // The path is put in front of the rest of the name as it stands, with no separator added, so
    // it has to end in a backslash itself.
    server.SetRootPath("scripts", "Data\\Scripts\\");
    server.SetRootPath("ui", "Data\\UI\\");
    struct Case
    {
        const char* name;
        const char* resolved;
    };
    const Case cases[] = {
        {"C:\\data\\file.txt", "C:\\data\\file.txt"}, // a drive letter
        {"plain\\file.txt", "plain\\file.txt"},
        {"SCRIPTS:ai.lua", "Data\\Scripts\\ai.lua"},
        {"ui:menu.vs", "Data\\UI\\menu.vs"},
        {"other:ai.lua", "ai.lua"}, // an identifier that matches no record is dropped
        {"script:x", "x"},          // a prefix of an identifier is no match
        {"scriptsx:x", "x"},
    };
    for (const Case& c : cases)
    {
        EXPECT_STREQ(server.ResolvePath(c.name), c.resolved) << c.name;
        EXPECT_STREQ(ResolvePath(c.name), c.resolved) << c.name;
        BufString<32, 0> out;
        EXPECT_STREQ(ResolvePathTo(c.name, out), c.resolved) << c.name;
        char buffer[64];
        EXPECT_STREQ(ResolvePathToBuffer(c.name, buffer, sizeof(buffer)), c.resolved) << c.name;
    }
    char small[8];
    // Eight bytes hold seven characters and the terminator, so this variant cuts the result where
    // it is full.
    EXPECT_STREQ(ResolvePathToBuffer("SCRIPTS:ai.lua", small, sizeof(small)), "Data\\Sc");
}

TEST(RootServerPaths, SetRootPathReplacesRemovesAndKeepsOrder)
{
    RootServer server;
    server.SetRootPath("a", "A\\");
    server.SetRootPath("b", "B\\");
    server.SetRootPath("c", "C\\");
    // Identifiers match without regard to case, so this replaces the path of "b" in place; the
    // record keeps its position and its old spelling.
    server.SetRootPath("B", "Other\\");
    EXPECT_STREQ(server.GetRootPath("b"), "Other\\");
    EXPECT_STREQ(GetRootPath("B"), "Other\\");
    server.SetRootPath("A", nullptr);
    server.SetRootPath("missing", nullptr);
    ASSERT_EQ(server.GetNumRootPaths(), 2u);
    EXPECT_STREQ(server.GetRootPathID(0), "b");
    EXPECT_STREQ(server.GetRootPathID(1), "c");
    EXPECT_EQ(server.GetRootPath("a"), nullptr);

    test::FatalTrap trap;
    EXPECT_FATAL(server.SetRootPath(nullptr, "x"), "pathID");
    // With the terminator this needs 65 bytes; 63 characters is the longest identifier accepted.
    const std::string longID(64, 'i');
    EXPECT_FATAL(server.SetRootPath(longID.c_str(), "x"), "strlen(pathID) < 64");
}

TEST(RootServerPaths, OverlongResolvedPathIsRefusedNotCut)
{
    RootServer server;
    server.SetRootPath("deep", std::string(1000, 'd').c_str());
    // 1000 + 23 = 1023 characters still resolve; one more gives an empty string instead of a
    // shortened path that could name another file.
    EXPECT_STREQ(server.ResolvePath(("deep:" + std::string(23, 'f')).c_str()),
                 std::string(1000, 'd').append(23, 'f').c_str());
    EXPECT_STREQ(server.ResolvePath(("deep:" + std::string(24, 'f')).c_str()), "");
}

TEST(RootServerPaths, MakeRootPathIsTheInverse)
{
    RootServer server;
    server.SetRootPath("game", "Data\\Game\\");
    BufString<32, 0> out;
    // The root path is matched without regard to case, and the remainder keeps its own spelling. A
    // name outside the root, or an unknown identifier, comes back unchanged.
    EXPECT_STREQ(MakeRootPath("data\\GAME\\level1\\world.vs", "game", out), "game:level1\\world.vs");
    EXPECT_STREQ(MakeRootPath("Data\\Other\\x", "game", out), "Data\\Other\\x");
    EXPECT_STREQ(MakeRootPath("Data\\Game\\x", "nope", out), "Data\\Game\\x");
    EXPECT_STREQ(MakeRootPath("Data", "game", out), "Data");

    char buffer[16];
    EXPECT_STREQ(MakeRootPathToBuffer("Data\\Game\\a.vs", "game", buffer, sizeof(buffer)), "game:a.vs");
    // "game:abcdefghij.vs" has 18 characters and does not fit into 16 bytes. Unlike
    // ResolvePathToBuffer, this function then returns null rather than a cut name.
    EXPECT_EQ(MakeRootPathToBuffer("Data\\Game\\abcdefghij.vs", "game", buffer, sizeof(buffer)), nullptr);
    EXPECT_EQ(MakeRootPathToBuffer("Data\\Game\\a.vs", "game", buffer, 7), nullptr);
}

TEST(RootServerArguments, ComparesEveryArgumentWithoutCase)
{
    RootServer server;
    const char* argv[] = {"game", "-Windowed", "-logvfs"};
    RootServer::SetCommandLine(3, argv);
    // The program name in argv[0] is compared like the other arguments.
    EXPECT_TRUE(server.IsArgument("GAME"));
    EXPECT_TRUE(server.IsArgument("-windowed"));
    EXPECT_TRUE(server.IsArgument("-LOGVFS"));
    // Whole arguments are compared, so the beginning of "-logvfs" is not enough.
    EXPECT_FALSE(server.IsArgument("-log"));
    test::FatalTrap trap;
    EXPECT_FATAL(server.IsArgument(nullptr), "strParam");
}

struct CountingListener : MessageListener
{
    std::vector<std::string>* calls;
    std::string name;
    uint32_t result;
    CountingListener(std::vector<std::string>* c, std::string n, uint32_t r)
        : calls(c), name(std::move(n)), result(r)
    {
    }
    uint32_t OnMessage(uint32_t queueID, uint32_t message, void* pointer, uint32_t value) override
    {
        // The pointer is logged as 0 or 1, which keeps the expected text independent of addresses.
        calls->push_back(name + ":" + std::to_string(queueID) + "," + std::to_string(message) + "," +
                         std::to_string(pointer != nullptr) + "," + std::to_string(value));
        return result;
    }
};

TEST(RootServerMessages, SendFindsTheQueueAndCallsTheListsInOrder)
{
    RootServer server;
    EXPECT_FALSE(server.SendMessage(5, 3, nullptr, 0)); // no queue exists
    std::vector<std::string> calls;
    CountingListener a(&calls, "a", 1), b(&calls, "b", 2), c(&calls, "c", 3);
    MessageQueue* queue = server.AddMessageQueue(5);
    EXPECT_EQ(server.AddMessageQueue(5), queue);
    EXPECT_EQ(queue->Dispatch(1, nullptr, 0), 0u);
    // The first argument selects the list. List 0 is called before list 2, although a was added
    // first, and within a list the order of adding holds.
    queue->AddListener(2, &a);
    queue->AddListener(0, &b);
    queue->AddListener(0, &c);
    int device = 0;
    EXPECT_TRUE(server.SendMessage(5, 3, &device, 0));
    EXPECT_EQ(calls, (std::vector<std::string>{"b:5,3,1,0", "c:5,3,1,0", "a:5,3,1,0"}));
    // The result is that of the last listener called: b gives 2, c gives 3, then a gives 1. Once a
    // is removed, c comes last and the result is 3.
    EXPECT_EQ(queue->Dispatch(4, nullptr, 9), 1u);
    EXPECT_TRUE(queue->RemoveListener(&a));
    EXPECT_FALSE(queue->RemoveListener(&a));
    EXPECT_EQ(queue->Dispatch(4, nullptr, 9), 3u);
    EXPECT_FALSE(server.SendMessage(6, 3, nullptr, 0));
}

} // namespace
} // namespace Vesk
