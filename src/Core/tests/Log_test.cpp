/*
 * Tests the log from its front functions down to the file device. CurrentDevice puts a
 * RecordingDevice in place of the log device, so the texts of LogPrintf, LogWarning and LogError
 * can be compared in memory, while MessageBoxes catches the boxes an error would show. The
 * OutputFileDevice tests write real files: lines are queued for a worker thread, so a test flushes
 * or destroys the device before it reads the file back. Cases that end the process or change its
 * limits run in a child process. The log device, the error callbacks and the box hook are global,
 * so the tests put them back.
 */
#include "Core/GlobalObject.h"
#include "Core/Log.h"
#include "Core/OutputDevice.h"
#include "Core/OutputFileDevice.h"
#include "Platform/os/Os.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/FatalTrap.h"

namespace Vesk
{
namespace
{

// Keeps every finished text it is given.
class RecordingDevice : public OutputDevice
{
public:
    void Write(const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

// Makes a recording device the current log device for one test.
struct CurrentDevice
{
    RecordingDevice device;
    OutputDevice* previous;
    CurrentDevice() : previous(GetLogOutputDevice()) { SetLogOutputDevice(&device); }
    // Runs before the member device is destroyed, so the log does not keep a pointer to a dead
    // device. Each object remembers its own predecessor, so two of them can be nested.
    ~CurrentDevice() { SetLogOutputDevice(previous); }
};

struct MessageBoxes
{
    // Static because Record is a plain function without an object. The lists outlive a test, so
    // the constructor empties them.
    static inline std::vector<std::string> texts, captions;
    static inline std::vector<uint32_t> styles;
    os::MessageBoxHook previous;
    MessageBoxes()
    {
        texts.clear();
        captions.clear();
        styles.clear();
        previous = os::SetMessageBoxHook(&Record);
    }
    ~MessageBoxes() { os::SetMessageBoxHook(previous); }
    static int Record(const char* text, const char* caption, uint32_t style)
    {
        texts.emplace_back(text);
        captions.emplace_back(caption);
        styles.push_back(style);
        // Answers the box at once, so no test waits for a user.
        return os::IDOK;
    }
};

// Starts from an empty directory, so lines of an earlier run can't satisfy or spoil a check. A
// second call with the same name deletes what the first one's files held, so each test uses its
// own name.
std::string TestDir(const char* name)
{
    std::string dir = std::string(VESK_TEST_TMP_DIR) + "/log/" + name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// A file that can't be opened gives an empty vector; callers that index the result check its size
// first or compare whole vectors.
std::vector<std::string> ReadLines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool Contains(const std::vector<std::string>& lines, const std::string& text)
{
    for (const std::string& l : lines)
        if (l == text)
            return true;
    return false;
}

TEST(Log, FileHasTheHeaderAndEveryThreadsLinesInOrder)
{
    std::string path = TestDir("order") + "/vesk.log";
    OpenLogFile(path.c_str());

    constexpr int kThreads = 4, kLines = 150;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back(
            [t]()
            {
                for (int i = 0; i < kLines; ++i)
                    LogPrintf("thread %d line %d", t, i);
            });
    for (auto& w : writers)
        w.join();
    // The worker writes the lines, so the file is complete only after the flush.
    GetLogOutputDevice()->Flush();

    std::vector<std::string> lines = ReadLines(path);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], std::string(80, '-'));
    EXPECT_EQ(lines[1], " Vesk v0.9x, Release debug build ( May 26 2014, 14:11:29 )");
    EXPECT_EQ(lines[2].rfind(" File created on ", 0), 0u);
    // 24 is the length of asctime's text without its newline: weekday 3, month 3, day 2, time 8,
    // year 4 and four spaces.
    EXPECT_EQ(lines[2].size(), std::string(" File created on ").size() + 24); // asctime form
    EXPECT_EQ(lines[3], std::string(80, '-'));
    EXPECT_EQ(lines[4], "");
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[5], "Output file device thread started");

    // next[t] is the line number expected from thread t. Lines of different threads may mix
    // freely, but those of one thread must come as 0, 1, 2 and so on.
    std::vector<int> next(kThreads, 0);
    int count = 0;
    for (const std::string& line : lines)
    {
        int t = -1, i = -1;
        // Header lines and the worker's own lines don't match the pattern and are skipped.
        if (std::sscanf(line.c_str(), "thread %d line %d", &t, &i) != 2)
            continue;
        ASSERT_TRUE(t >= 0 && t < kThreads);
        EXPECT_EQ(i, next[size_t(t)]) << line;
        next[size_t(t)] = i + 1;
        ++count;
    }
    // The order check alone would miss lines lost at the end of a thread; the total of 4 * 150 =
    // 600 does not.
    EXPECT_EQ(count, kThreads * kLines);
}

TEST(Log, LongFileLineIsQueuedAsSeveralLinesWithNothingLost)
{
    OutputFileDevice device;
    std::string path = TestDir("long") + "/long.log";
    device.CreateFileA(path.c_str(), false);
    // 1634 characters: two full parts of 767 and a rest of 100.
    std::string text(767 * 2 + 100, 'x');
    // The alphabet doesn't divide 767 evenly (767 = 29 * 26 + 13), so the second part starts with
    // 'n' and swapped or missing parts show up in the joined text.
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = char('a' + i % 26);
    device.Write(text.c_str());
    // Exactly one full part: it must stay a single line with no empty line after it.
    device.Write(std::string(767, 'y').c_str());
    device.Flush();

    std::vector<std::string> lines = ReadLines(path);
    std::string joined;
    std::vector<size_t> sizes;
    for (const std::string& l : lines)
    {
        // Leaves out the worker's start line; the test's own texts never contain this word.
        if (l.find("thread") != std::string::npos)
            continue;
        sizes.push_back(l.size());
        joined += l;
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{767, 767, 100, 767}));
    EXPECT_EQ(joined, text + std::string(767, 'y'));
}

TEST(Log, FileDeviceWithoutFileAcceptsLinesAndStopLineIsWritten)
{
    std::string path = TestDir("nofile") + "/late.log";
    {
        OutputFileDevice device;
        // An empty name is accepted and leaves the device without a file.
        device.CreateFileA("", true);
        EXPECT_FALSE(device.HasFile());
        device.Write("before the file"); // kept until a file is set
        device.CreateFileA(path.c_str(), true);
        EXPECT_TRUE(device.HasFile());
        device.Write("after the file");
    } // destruction flushes and stops the worker
    std::vector<std::string> lines = ReadLines(path);
    EXPECT_TRUE(Contains(lines, "before the file"));
    EXPECT_TRUE(Contains(lines, "after the file"));
    // The worker adds its stop line after the last queued text, so it ends the file.
    EXPECT_EQ(lines.back(), "Output file device thread stoped");
}

// Lines written while no file descriptor is left: the child process lowers its own limit and
// takes every descriptor, logs, gives them back and logs once more. The file stays open from the
// moment it is set, so no pass needs a descriptor of its own.
void LogWithoutDescriptors(const std::string& path, int lines)
{
    OutputFileDevice device;
    // Opened before the limit is lowered, so the device already holds its descriptor when the
    // others run out.
    device.CreateFileA(path.c_str(), false);
    // Lowers the hard limit as well, which an ordinary process can't raise again; one more reason
    // to run this in a child.
    rlimit limit{64, 64};
    // Exit code 2 tells a failed setup from the 0 of a finished run.
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
        _exit(2);
    std::vector<int> taken;
    // Ends at the first failed open, when every descriptor below the limit is in use.
    for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;)
        taken.push_back(fd);
    for (int i = 0; i < lines; ++i)
    {
        device.Write(("held " + std::to_string(i)).c_str());
        if (i % 7 == 0)
            os::Sleep(1); // worker passes in between
    }
    device.Flush();
    for (int fd : taken)
        close(fd);
    device.Write("after");
    device.Flush();
    // Leaves without running destructors, so the worker writes no stop line and "after" is the
    // last line the parent expects.
    _exit(0);
}

TEST(LogDeathTest, LinesWrittenWithNoDescriptorLeftReachTheOpenFileInOrder)
{
    // In this style the child is a fresh start of the test program instead of a fork, so it
    // doesn't inherit a process with half its threads missing.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs the test from its beginning, so it empties the directory too, but before it
    // logs anything. The parent reads the file after the child has ended.
    const std::string path = TestDir("nodescriptors") + "/held.log";
    EXPECT_EXIT(LogWithoutDescriptors(path, 50), testing::ExitedWithCode(0), "");
    std::vector<std::string> expected{"Output file device thread started"};
    for (int i = 0; i < 50; ++i)
        expected.push_back("held " + std::to_string(i));
    expected.push_back("after");
    EXPECT_EQ(ReadLines(path), expected);
}

// The worker's passes write to the one descriptor the device opened: after many passes the
// process holds the file open exactly once.
TEST(Log, TheFileIsOpenedOnceAndKeptOpenAcrossPasses)
{
    const std::string path = TestDir("keptopen") + "/kept.log";
    // The file doesn't exist yet, which weakly_canonical allows. Links in the path are resolved
    // because the entries of /proc/self/fd point to resolved paths.
    const std::filesystem::path file = std::filesystem::weakly_canonical(path);
    auto openCount = [&file]
    {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        {
            std::error_code error;
            // An entry that can't be read, such as one closed in the meantime, gives an empty path
            // and is not counted.
            if (std::filesystem::read_symlink(entry.path(), error) == file)
                ++count;
        }
        return count;
    };
    {
        OutputFileDevice device;
        device.CreateFileA(path.c_str(), true);
        for (int i = 0; i < 20; ++i)
        {
            device.Write(("pass " + std::to_string(i)).c_str());
            // Gives the worker time to run between lines, so that the 20 lines are spread over
            // several passes.
            os::Sleep(1);
        }
        device.Flush();
        EXPECT_EQ(openCount(), 1);
        EXPECT_TRUE(Contains(ReadLines(path), "pass 19"));
    }
    // Destroying the device closes the file.
    EXPECT_EQ(openCount(), 0);
}

TEST(Log, WithoutAFileAFlushDropsTheLinesAndTheBacklogIsBounded)
{
    const std::string dir = TestDir("backlog");
    {
        OutputFileDevice device;
        device.Write("flushed away");
        device.Flush(); // no file: the line is dropped, not held for later
        // Five lines more than the backlog holds: the first kMaxBacklog are kept and the newest
        // ones are dropped, not the oldest.
        for (size_t i = 0; i < OutputFileDevice::kMaxBacklog + 5; ++i)
            device.Write(("early " + std::to_string(i)).c_str());
        // The file is set after the lines were written; the end of the scope then flushes the
        // backlog into it.
        device.CreateFileA((dir + "/backlog.log").c_str(), false);
    }
    const std::vector<std::string> lines = ReadLines(dir + "/backlog.log");
    EXPECT_FALSE(Contains(lines, "flushed away"));
    EXPECT_TRUE(Contains(lines, "early " + std::to_string(OutputFileDevice::kMaxBacklog - 1)));
    EXPECT_FALSE(Contains(lines, "early " + std::to_string(OutputFileDevice::kMaxBacklog)));
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("written late"), std::string::npos) << line;
}

TEST(Log, ReopeningFinishesTheOldFileFirst)
{
    std::string dir = TestDir("reopen");
    OutputFileDevice device;
    device.CreateFileA((dir + "/first.log").c_str(), false);
    device.Write("to the first");
    device.CreateFileA((dir + "/second.log").c_str(), false);
    device.Write("to the second");
    device.Flush();
    // The second CreateFileA stops the first worker, so the first file already has its stop line.
    EXPECT_EQ(ReadLines(dir + "/first.log"),
              (std::vector<std::string>{"Output file device thread started", "to the first",
                                        "Output file device thread stoped"}));
    // The device is still alive here, so the second file has no stop line yet.
    EXPECT_EQ(ReadLines(dir + "/second.log"),
              (std::vector<std::string>{"Output file device thread started", "to the second"}));
}

// A log file that takes no byte (a full disk) is told once on standard error, not once a line.
TEST(Log, AFileThatCannotBeWrittenIsToldOnceOnStandardError)
{
    // Every write to /dev/full fails as on a full disk. Systems without it skip the test.
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    testing::internal::CaptureStderr();
    {
        OutputFileDevice device;
        device.CreateFileA("/dev/full", true);
        for (int i = 0; i < 3; ++i)
        {
            device.Write(std::string(5000, 'x').c_str()); // past any buffer
            device.Flush();
        }
        const std::string path = TestDir("full") + "/after.log";
        // A failed file must not spoil the next one: the new file takes lines again.
        device.CreateFileA(path.c_str(), false);
        device.Write("room again");
        device.Flush();
        EXPECT_TRUE(Contains(ReadLines(path), "room again"));
    }
    // Read after the device is destroyed, so anything its destructor prints is captured as well.
    // The exact comparison below proves that three failed rounds gave one warning.
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string told =
        "WARNING: the log file /dev/full cannot be written (No space left on device); the log "
        "is incomplete from here\n";
    EXPECT_EQ(err, told);
}

TEST(Log, DeviceFormattingCutsAt8191AndIgnoresNull)
{
    RecordingDevice device;
    device.Printf("%s", std::string(9000, 'z').c_str());
    device.Print(nullptr);
    device.VPrintf(nullptr, nullptr);
    // The 9000 characters give one text, cut to 8191; the two null calls write nothing.
    ASSERT_EQ(device.lines.size(), 1u);
    EXPECT_EQ(device.lines[0].size(), 8191u);
}

// Threads that print on one device at once (the script host prints on the log device without the
// log's lock) each write their own whole text.
TEST(Log, ThreadsFormattingOnOneDeviceAtOnceWriteWholeTexts)
{
    struct LockedDevice : OutputDevice
    {
        void Write(const char* text) override
        {
            // The lock covers just the storing of a finished text. Printf formats before it calls
            // Write, so a buffer shared between threads would still show up as mixed letters.
            std::lock_guard<std::mutex> guard(mutex);
            lines.emplace_back(text);
        }
        std::mutex mutex;
        std::vector<std::string> lines;
    } device;
    constexpr int kLines = 2000;
    auto print = [&device](char letter)
    {
        // 200 equal letters, then a space and a number, such as 200 times 'a' followed by " 17".
        const std::string text(200, letter);
        for (int i = 0; i < kLines; ++i)
            device.Printf("%s %d", text.c_str(), i);
    };
    std::thread a(print, 'a'), b(print, 'b');
    a.join();
    b.join();
    ASSERT_EQ(device.lines.size(), size_t(2 * kLines));
    int wrong = 0;
    // The first character that differs from the first letter must be the space at index 200, and
    // with at least one digit after it a whole line has 202 characters or more. A letter from the
    // other thread is found earlier.
    for (const std::string& line : device.lines)
        if (line.size() < 202 || line.find_first_not_of(line[0]) != 200)
            ++wrong;
    EXPECT_EQ(wrong, 0);
}

TEST(Log, PrintfPrintAndFilePrintfGoWhereTheyShould)
{
    CurrentDevice current;
    LogPrintf("value %d", 3);
    LogPrint("plain");
    LogPrint(nullptr);
    LogFilePrintf("only to the file");
    // Neither the null text nor the LogFilePrintf text reaches a device that isn't the log file.
    EXPECT_EQ(current.device.lines, (std::vector<std::string>{"value 3", "plain"}));
}

// Filled by the callbacks in the order they run: 2 for CallbackB, 1 for CallbackA. The test sets
// the count back to 0 before it registers them.
int g_CallbackOrder[8];
int g_CallbackCount = 0;
void CallbackA()
{
    g_CallbackOrder[g_CallbackCount++] = 1;
}
void CallbackB()
{
    g_CallbackOrder[g_CallbackCount++] = 2;
}

TEST(Log, ErrorReportsToLogAndMessageBoxRunsCallbacksThenTheHook)
{
    CurrentDevice current;
    MessageBoxes boxes;
    g_CallbackCount = 0;
    // B is registered before A, so the expected order 2, 1 is the order of registration.
    AddErrorCallback(&CallbackB);
    AddErrorCallback(&CallbackA);
    AddErrorCallback(&CallbackB); // already registered: kept once
    // Must stay directly above the assertion. The expected text contains that line number, so even
    // a comment put between the two would break the test.
    int line = __LINE__ + 1;
    EXPECT_FATAL(VESK_ASSERT(1 + 1 == 3), "Assertion failed! (1 + 1 == 3) -> File ( ");
    // The callbacks are global; left registered, they would run on the errors of later tests.
    RemoveErrorCallback(&CallbackB);
    RemoveErrorCallback(&CallbackA);
    RemoveErrorCallback(&CallbackA); // unknown now: nothing happens

    ASSERT_EQ(g_CallbackCount, 2);
    EXPECT_EQ(g_CallbackOrder[0], 2);
    EXPECT_EQ(g_CallbackOrder[1], 1);
    std::string expected = std::string("Assertion failed! (1 + 1 == 3) -> File ( ") + __FILE__ +
                           " ), Line ( " + std::to_string(line) + " )";
    // The log gets the banner and the message as two lines, while the box below shows just the
    // message.
    ASSERT_EQ(current.device.lines.size(), 2u);
    EXPECT_EQ(current.device.lines[0], "*** ERROR ****************************************************:");
    EXPECT_EQ(current.device.lines[1], expected);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], expected);
    EXPECT_EQ(boxes.captions[0], "Error:");
    EXPECT_EQ(boxes.styles[0], os::MB_ICONEXCLAMATION | os::MB_SYSTEMMODAL);

    // A trapped report abandons its exit, so later reports are processed as well.
    for (int i = 0; i < 4; ++i)
        EXPECT_FATAL(LogError("report %d", i), "report");
}

TEST(Log, WarningsNeverShowABoxAndRepeatsAreRateLimited)
{
    CurrentDevice current;
    MessageBoxes boxes;
    for (int i = 0; i < 5; ++i)
        LogWarning("WARNING: texture %s missing", "a.dds");
    LogWarning("WARNING: something else");
    EXPECT_TRUE(boxes.texts.empty());
    const std::string banner = "*** WARNING **************************************************:";
    // The first of the five is written and the other four are counted. The count comes out when a
    // different warning arrives, ahead of that warning's banner.
    EXPECT_EQ(current.device.lines,
              (std::vector<std::string>{banner, "WARNING: texture a.dds missing",
                                        "WARNING: the previous warning was repeated 4 more times", banner,
                                        "WARNING: something else"}));
}

TEST(Log, ANewDeviceGetsTheFirstCopyOfAWarningTheLastOneSaw)
{
    CurrentDevice first;
    LogWarning("WARNING: the same warning");
    {
        // Installing another device makes the log forget the last warning, so the same text counts
        // as new here.
        CurrentDevice second;
        LogWarning("WARNING: the same warning");
        EXPECT_EQ(second.device.lines,
                  (std::vector<std::string>{"*** WARNING **************************************************:",
                                            "WARNING: the same warning"}));
    }
    LogWarning("WARNING: the same warning"); // back on the first device, which has not seen it since
    // One copy from before the switch and one from after it.
    EXPECT_EQ(std::count(first.device.lines.begin(), first.device.lines.end(), "WARNING: the same warning"), 2);
}

TEST(Log, ACountOfRepeatsHeldBackIsWrittenBeforeTheNextLineOfAnyKind)
{
    const std::string count = "WARNING: the previous warning was repeated 2 more times";
    // Each case gives an action that must bring out the held count. A null line means the action
    // itself writes nothing to the recorder: LogFilePrintf goes to the file, and a device change
    // logs no text.
    const struct
    {
        const char* kind;
        void (*next)();
        const char* line; // what the next line writes to the device after the count, if anything
    } cases[] = {
        {"LogPrintf", [] { LogPrintf("progress %d", 1); }, "progress 1"},
        {"LogPrint", [] { LogPrint("plain"); }, "plain"},
        {"LogFilePrintf", [] { LogFilePrintf("to the file"); }, nullptr},
        {"LogError", [] { EXPECT_FATAL(LogError("broken"), "broken"); },
         "*** ERROR ****************************************************:"},
        {"another device", [] { CurrentDevice other; }, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.kind);
        CurrentDevice current;
        // The kind makes the text differ from case to case, so no warning can pass for a repeat
        // from the case before.
        const std::string warning = std::string("WARNING: burst before ") + c.kind;
        // One warning is written and two are held back, which gives the 2 in the count text.
        for (int i = 0; i < 3; ++i)
            LogWarning("%s", warning.c_str());
        ASSERT_EQ(current.device.lines.size(), 2u); // the banner and the first of them
        c.next();
        ASSERT_GE(current.device.lines.size(), 3u);
        // Index 2 comes right after the banner and the warning, so the count goes to the device
        // that saw the warning, even when the action installs another one.
        EXPECT_EQ(current.device.lines[2], count);
        if (c.line != nullptr)
        {
            ASSERT_GE(current.device.lines.size(), 4u);
            EXPECT_EQ(current.device.lines[3], c.line);
        }
        LogPrint("once"); // the count is written once
        EXPECT_EQ(current.device.lines.back(), "once");
        EXPECT_EQ(std::count(current.device.lines.begin(), current.device.lines.end(), count), 1);
    }
}

// The log of a process whose global objects are built and destroyed as the program does.
TEST(LogDeathTest, ACountOfRepeatsHeldBackIsWrittenWhenTheLogCloses)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process: no log worker inherited
    const std::string path = TestDir("close") + "/vesk.log";
    // No further line follows the four warnings, so destroying the global objects is what has to
    // write the count. _exit then ends the child with nothing else run.
    EXPECT_EXIT(
        {
            GlobalObjectManager::Build();
            OpenLogFile(path.c_str());
            for (int i = 0; i < 4; ++i)
                LogWarning("WARNING: the last words");
            GlobalObjectManager::Destroy();
            _exit(0);
        },
        testing::ExitedWithCode(0), "");
    const std::vector<std::string> lines = ReadLines(path);
    const auto last = std::find(lines.begin(), lines.end(), "WARNING: the last words");
    ASSERT_NE(last, lines.end());
    // Makes sure there is a line after the warning before last[1] is read.
    ASSERT_NE(last + 1, lines.end());
    // Four warnings: one written, three held back.
    EXPECT_EQ(last[1], "WARNING: the previous warning was repeated 3 more times");
}

TEST(LogDeathTest, ErrorEndsTheProcessWithMinusOne)
{
    // An exit status keeps 8 bits, so -1 arrives as 255. The last argument is a pattern searched
    // for in the child's standard error, hence the escaped brackets in the next check.
    EXPECT_EXIT(LogError("broken state %d", 7), testing::ExitedWithCode(255), "Error: broken state 7");
    EXPECT_EXIT(VESK_ASSERT(false), testing::ExitedWithCode(255), "Assertion failed! \\(false\\)");
}

// Each report raised while the process exits (here: from the fatal-exit hook) begins one more
// exit, up to three; the fourth is dropped.
int g_HookDepth = 0;
void ReportAgain(const char*)
{
    ++g_HookDepth;
    std::fprintf(stderr, "hook %d\n", g_HookDepth);
    // Doesn't return while another exit may begin, since that exit calls this hook again. The path
    // is "first", hook 1, "again 1", hook 2, "again 2", hook 3; "again 3" is the fourth report, so
    // it is dropped, the call returns and the last line is printed with depth 3.
    LogError("again %d", g_HookDepth);
    std::fprintf(stderr, "dropped after %d\n", g_HookDepth);
}

TEST(LogDeathTest, ReportsDuringExitAreProcessedThreeTimesThenDropped)
{
    EXPECT_EXIT(
        {
            SetFatalExitHook(&ReportAgain);
            LogError("first");
        },
        testing::ExitedWithCode(255), "hook 1.*hook 2.*hook 3\ndropped after 3\n");
}

} // namespace
} // namespace Vesk
