/*
 * Exercises the os layer's events, threads, locks, clocks, message boxes and user folder lookup
 * with GoogleTest. The event tests get their handles from one small owner that closes them at
 * scope end, while the thread tests close theirs by hand. Where several threads take part, results
 * are read after a join or through atomics polled for a bounded time. The system tests steer the
 * layer through environment variables and a message box hook, both shared by the whole process, so
 * what one test leaves behind is seen by the next.
 */
#include "Platform/os/Os.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace Vesk::os
{
namespace
{

// Owns the events of one test and closes them at scope end, also when an ASSERT leaves the test
// early.
struct Handles
{
    std::vector<HANDLE> list;
    ~Handles()
    {
        for (HANDLE h : list)
            CloseHandle(h);
    }
    // A manual event stays set after a wait, and an initial one starts set. The list keeps
    // ownership, so a caller must not close the returned handle.
    HANDLE Event(bool manual, bool initial)
    {
        list.push_back(CreateEvent(manual, initial));
        return list.back();
    }
};

TEST(OsEvents, AutoResetWaitConsumesManualResetStays)
{
    Handles h;
    HANDLE autoEvent = h.Event(false, true);
    HANDLE manualEvent = h.Event(true, true);

    EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_TIMEOUT); // consumed by the first wait
    EXPECT_EQ(WaitForSingleObject(manualEvent, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manualEvent, 0), WAIT_OBJECT_0);
    // A satisfied wait does not clear a manual-reset event, so it takes this explicit reset to
    // make the next wait time out.
    ResetEvent(manualEvent);
    EXPECT_EQ(WaitForSingleObject(manualEvent, 0), WAIT_TIMEOUT);
    // Setting twice before a wait still releases one wait only.
    SetEvent(autoEvent);
    SetEvent(autoEvent);
    EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(autoEvent, 1), WAIT_TIMEOUT);
    // A null handle gives WAIT_FAILED, which a caller can tell apart from a timeout.
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
}

TEST(OsEvents, WaitAnyReturnsLowestSignalledIndexAndConsumesOnlyIt)
{
    Handles h;
    // Auto-reset, with index 0 unset and 1 and 2 set: the first wait takes 1, the second takes 2
    // and the third finds nothing.
    HANDLE events[3] = {h.Event(false, false), h.Event(false, true), h.Event(false, true)};
    EXPECT_EQ(WaitForMultipleObjects(3, events, false, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(3, events, false, 0), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(WaitForMultipleObjects(3, events, false, 0), WAIT_TIMEOUT);
    // Set in the order 2, then 0: the results below follow the position in the array, not the
    // order of the sets.
    SetEvent(events[2]);
    SetEvent(events[0]);
    EXPECT_EQ(WaitForMultipleObjects(3, events, false, INFINITE), WAIT_OBJECT_0);
    // Index 2 must have survived the wait before. Had that wait used up both events, this one
    // would hang instead of failing.
    EXPECT_EQ(WaitForMultipleObjects(3, events, false, INFINITE), WAIT_OBJECT_0 + 2);
}

TEST(OsEvents, WaitAllConsumesTogetherOnlyWhenAllAreSet)
{
    Handles h;
    HANDLE events[2] = {h.Event(false, true), h.Event(false, false)};
    EXPECT_EQ(WaitForMultipleObjects(2, events, true, 0), WAIT_TIMEOUT);
    // The signalled one was not consumed by the failed wait.
    EXPECT_EQ(WaitForSingleObject(events[0], 0), WAIT_OBJECT_0);
    // The single wait above used up events[0], so both need setting before the wait for all can
    // succeed.
    SetEvent(events[0]);
    SetEvent(events[1]);
    EXPECT_EQ(WaitForMultipleObjects(2, events, true, 0), WAIT_OBJECT_0);
    // A wait for any event finds nothing, which shows that the successful wait for all cleared
    // both.
    EXPECT_EQ(WaitForMultipleObjects(2, events, false, 0), WAIT_TIMEOUT);
}

TEST(OsEvents, AutoResetSetReleasesExactlyOneOfSeveralWaiters)
{
    Handles h;
    HANDLE event = h.Event(false, false);
    std::atomic<int> waiting{0}, released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back(
            [&]()
            {
                ++waiting;
                if (WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0)
                    ++released;
            });
    // Each thread counts itself before it starts to wait, so a count of 3 does not yet mean that
    // all are blocked. The sleep after the loop gives them time to get there.
    while (waiting.load() < 3)
        Sleep(1);
    Sleep(10);
    SetEvent(event);
    // Bounded to 1000 rounds of 2 ms, so a lost wake-up shows as a failed expectation instead of
    // an endless loop here.
    for (int i = 0; i < 1000 && released.load() == 0; ++i)
        Sleep(2);
    // Gives a second waiter, if one was released by mistake, time to count itself before the check
    // for exactly one.
    Sleep(20);
    EXPECT_EQ(released.load(), 1);
    // Each further set releases one more waiter.
    SetEvent(event);
    for (int i = 0; i < 1000 && released.load() < 2; ++i)
        Sleep(2);
    EXPECT_EQ(released.load(), 2);
    // The third set frees the last waiter. The joins make the final count settled without polling.
    SetEvent(event);
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(released.load(), 3);
}

TEST(OsEvents, WaitWakesWhenAnotherThreadSets)
{
    Handles h;
    HANDLE events[2] = {h.Event(false, false), h.Event(false, false)};
    std::thread setter(
        [&]()
        {
            // The delay makes it likely that the main thread is already waiting. If it is not, the
            // result is the same, since the event stays set until a wait takes it.
            Sleep(10);
            SetEvent(events[1]);
        });
    EXPECT_EQ(WaitForMultipleObjects(2, events, false, INFINITE), WAIT_OBJECT_0 + 1);
    setter.join();
}

// Thread entry that hands its argument back as the exit code: 42 passed as a pointer value comes
// out as 42u.
uint32_t ReturnArgument(void* argument)
{
    return uint32_t(reinterpret_cast<uintptr_t>(argument));
}

TEST(OsThreads, WaitJoinsAndGivesTheExitCodeSuspendedWaitsForResume)
{
    HANDLE thread = CreateThread(&ReturnArgument, reinterpret_cast<void*>(uintptr_t(42)));
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    uint32_t code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_TRUE(CloseHandle(thread));

    // The third argument creates the thread suspended, so it cannot end before ResumeThread.
    HANDLE suspended = CreateThread(&ReturnArgument, reinterpret_cast<void*>(uintptr_t(7)), true);
    ASSERT_NE(suspended, nullptr);
    EXPECT_EQ(WaitForSingleObject(suspended, 20), WAIT_TIMEOUT);
    // There is no exit code to give while the thread has not finished.
    EXPECT_FALSE(GetExitCodeThread(suspended, &code));
    EXPECT_TRUE(ResumeThread(suspended));
    EXPECT_EQ(WaitForSingleObject(suspended, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeThread(suspended, &code));
    EXPECT_EQ(code, 7u);
    // Resuming works once: a thread that has already run to its end is refused.
    EXPECT_FALSE(ResumeThread(suspended));
    CloseHandle(suspended);
}

TEST(OsThreads, ThreadIdsAreDistinctAndNeverTheInvalidValue)
{
    uint32_t mine = GetCurrentThreadId();
    uint32_t other = 0;
    std::thread t([&]() { other = GetCurrentThreadId(); });
    t.join();
    EXPECT_NE(mine, other);
    EXPECT_EQ(mine, GetCurrentThreadId());
    for (uint32_t id : {mine, other})
    {
        EXPECT_NE(id, 0u);
        EXPECT_NE(id, 0xFFFFFFFFu);
    }
    // Linux keeps at most 15 characters of a thread name and pthread_setname_np refuses longer
    // ones, so the layer has to cut the name itself.
    SetCurrentThreadName("a name longer than fifteen characters");
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    EXPECT_STREQ(name, "a name longer t");
}

TEST(OsLocks, CriticalSectionIsRecursiveAndExcludesOtherThreads)
{
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    // The owner enters a second time, so the section is two levels deep and needs both leaves
    // below before another thread can get in.
    EXPECT_TRUE(TryEnterCriticalSection(&section));
    // Starts as true, so the false expected later can only come from the thread's own attempt.
    bool otherGotIt = true;
    std::thread t([&]() { otherGotIt = TryEnterCriticalSection(&section); });
    t.join();
    EXPECT_FALSE(otherGotIt);
    LeaveCriticalSection(&section);
    LeaveCriticalSection(&section);
    std::thread t2(
        [&]()
        {
            otherGotIt = TryEnterCriticalSection(&section);
            // The section belongs to the thread that entered it, so t2 has to leave it before it
            // ends.
            if (otherGotIt)
                LeaveCriticalSection(&section);
        });
    t2.join();
    EXPECT_TRUE(otherGotIt);
    DeleteCriticalSection(&section);
}

TEST(OsLocks, InterlockedResults)
{
    // The word runs through 0, 1, 5, 9, 8 and 10. Increment and decrement return the new value,
    // while the exchanges and the add return the old one. Compare-exchange takes the new value
    // before the one it compares with.
    volatile int32_t word = 0;
    EXPECT_EQ(InterlockedIncrement(&word), 1);
    EXPECT_EQ(InterlockedCompareExchange(&word, 5, 0), 1); // no change: the old value
    EXPECT_EQ(InterlockedCompareExchange(&word, 5, 1), 1);
    EXPECT_EQ(word, 5);
    EXPECT_EQ(InterlockedExchange(&word, 9), 5);
    EXPECT_EQ(InterlockedDecrement(&word), 8);
    EXPECT_EQ(InterlockedExchangeAdd(&word, 2), 8);
    EXPECT_EQ(InterlockedRead(&word), 10);
}

struct Item
{
    SLIST_ENTRY entry; // first, so the entry's address is the item's
    int value;
};

TEST(OsLocks, LockFreeStackKeepsEveryEntryPushedFromManyThreads)
{
    SLIST_HEADER head;
    InitializeSListHead(&head);
    EXPECT_EQ(InterlockedPopEntrySList(&head), nullptr);

    constexpr int kThreads = 4, kPerThread = 500;
    // Sized once and never grown, because the stack links raw pointers into this storage.
    std::vector<Item> items(kThreads * kPerThread);
    std::vector<std::thread> pushers;
    // The index is captured by value, since the loop goes on changing it while the threads run.
    for (int t = 0; t < kThreads; ++t)
        pushers.emplace_back(
            [&, t]()
            {
                for (int i = 0; i < kPerThread; ++i)
                {
                    // Each thread writes only its own slots, such as 1000 to 1499 for t = 2, so
                    // the list head is the only thing they contend for.
                    Item& item = items[size_t(t * kPerThread + i)];
                    item.value = t * kPerThread + i;
                    InterlockedPushEntrySList(&head, &item.entry);
                }
            });
    for (auto& p : pushers)
        p.join();
    EXPECT_EQ(QueryDepthSList(&head), uint32_t(kThreads * kPerThread));

    std::vector<bool> seen(items.size(), false);
    int popped = 0;
    while (SLIST_ENTRY* e = InterlockedPopEntrySList(&head))
    {
        int v = reinterpret_cast<Item*>(e)->value;
        // A value popped twice fails here, and a lost one shows in the final count.
        EXPECT_FALSE(seen[size_t(v)]);
        seen[size_t(v)] = true;
        ++popped;
    }
    EXPECT_EQ(popped, kThreads * kPerThread);

    // Last in, first out; a flush takes the whole chain.
    InterlockedPushEntrySList(&head, &items[0].entry);
    InterlockedPushEntrySList(&head, &items[1].entry);
    SLIST_ENTRY* chain = InterlockedFlushSList(&head);
    // Asserted, not just expected, because the next line reads through the pointer.
    ASSERT_EQ(chain, &items[1].entry);
    EXPECT_EQ(chain->Next, &items[0].entry);
    EXPECT_EQ(InterlockedPopEntrySList(&head), nullptr);
}

TEST(OsClocks, CountersMoveForwardAtTheirFrequency)
{
    int64_t frequency = 0, a = 0, b = 0;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    // One tick is a nanosecond, so the 5 ms sleep must show as at least 5,000,000 ticks.
    EXPECT_EQ(frequency, 1000000000);
    QueryPerformanceCounter(&a);
    uint32_t ms = timeGetTime();
    Sleep(5);
    QueryPerformanceCounter(&b);
    EXPECT_GE(b - a, frequency / 1000 * 5);
    // Unsigned subtraction stays right if the 32-bit counter wraps between the reads. The limit of
    // 4 leaves one millisecond of slack.
    EXPECT_GE(timeGetTime() - ms, 4u);
}

// The hook is a plain function without a context argument, so it can only report through globals.
int g_BoxCalls = 0;
std::string g_BoxText, g_BoxCaption;
uint32_t g_BoxStyle = 0;
// Answers IDNO, which differs from the headless answer IDYES, so the test can tell who replied.
int RecordBox(const char* text, const char* caption, uint32_t style)
{
    ++g_BoxCalls;
    g_BoxText = text;
    g_BoxCaption = caption;
    g_BoxStyle = style;
    return IDNO;
}

// With a display, too, the beep writes nothing to the terminal (it used to ring its bell).
TEST(OsSystem, MessageBeepRingsNoBellOnTheTerminal)
{
    const char* display = std::getenv("DISPLAY");
    // Copied, because a later setenv may invalidate the pointer that getenv returned.
    const std::string saved = display != nullptr ? display : "";
    setenv("VESK_HEADLESS", "0", 1);
    setenv("DISPLAY", ":99", 1);
    EXPECT_FALSE(IsHeadless());
    testing::internal::CaptureStderr();
    EXPECT_TRUE(MessageBeep(0xFFFFFFFFu));
    const std::string err = testing::internal::GetCapturedStderr();
    if (display != nullptr)
        setenv("DISPLAY", saved.c_str(), 1);
    else
        unsetenv("DISPLAY");
    setenv("VESK_HEADLESS", "1", 1);
    EXPECT_EQ(err, "");
}

TEST(OsSystem, MessageBoxHeadlessAnswersFirstButtonAndHookStandsInForTheUser)
{
    setenv("VESK_HEADLESS", "1", 1);
    EXPECT_TRUE(IsHeadless());
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxA(nullptr, "disk full", "Error:", MB_ICONEXCLAMATION), IDOK);
    EXPECT_EQ(MessageBoxA(nullptr, "go on?", "Warning:", MB_YESNO), IDYES);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Error: disk full\n"), std::string::npos);
    EXPECT_NE(err.find("Warning: go on?\n"), std::string::npos);

    g_BoxCalls = 0;
    // The call returns the former hook, which goes back in right after the one box so that later
    // boxes do not reach RecordBox.
    MessageBoxHook previous = SetMessageBoxHook(&RecordBox);
    EXPECT_EQ(MessageBoxA(nullptr, "go on?", "Warning:", MB_YESNO | MB_TASKMODAL), IDNO);
    SetMessageBoxHook(previous);
    EXPECT_EQ(g_BoxCalls, 1);
    EXPECT_EQ(g_BoxText, "go on?");
    EXPECT_EQ(g_BoxCaption, "Warning:");
    EXPECT_EQ(g_BoxStyle, MB_YESNO | MB_TASKMODAL);
}

TEST(OsSystem, UserFolderOverrideThenXdgThenHome)
{
    std::string base = std::string(VESK_TEST_TMP_DIR) + "/os_userdir";
    // Starts from an empty tree, or the check for a folder that is not there yet could meet one
    // from an earlier run.
    std::filesystem::remove_all(base);
    auto saved = [](const char* name)
    { return std::getenv(name) ? std::string(std::getenv(name)) : std::string(); };
    std::string savedOverride = saved("VESK_USER_DIR"), savedHome = saved("HOME"),
                savedXdg = saved("XDG_DATA_HOME");
    std::string folder;

    setenv("VESK_USER_DIR", (base + "/over/deep/").c_str(), 1);
    ASSERT_TRUE(GetUserDocumentsFolder(folder, true));
    // The trailing slash is dropped, and the missing parent folders were created too.
    EXPECT_EQ(folder, base + "/over/deep");
    struct stat info;
    EXPECT_EQ(stat(folder.c_str(), &info), 0);

    // The override wins over the other two variables, so it has to go before they can be seen.
    unsetenv("VESK_USER_DIR");
    setenv("XDG_DATA_HOME", (base + "/xdg").c_str(), 1);
    EXPECT_FALSE(GetUserDocumentsFolder(folder, false)); // not there yet
    EXPECT_TRUE(GetUserDocumentsFolder(folder, true));
    EXPECT_EQ(folder, base + "/xdg");

    // A relative XDG_DATA_HOME is passed over, and the lookup goes on to .local/share under HOME.
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    setenv("HOME", (base + "/home").c_str(), 1);
    EXPECT_TRUE(GetUserDocumentsFolder(folder, true));
    EXPECT_EQ(folder, base + "/home/.local/share");
    EXPECT_FALSE(folder.empty());
    auto restore = [](const char* name, const std::string& value)
    {
        if (value.empty())
            unsetenv(name);
        else
            setenv(name, value.c_str(), 1);
    };
    restore("VESK_USER_DIR", savedOverride);
    restore("HOME", savedHome);
    restore("XDG_DATA_HOME", savedXdg);
}

TEST(OsSystemDeathTest, ExitProcessEndsWithTheCode)
{
    // Runs in a child process, so the test program itself survives. The system keeps only the low
    // eight bits of the status, so -1 arrives as 255.
    EXPECT_EXIT(ExitProcess(-1), testing::ExitedWithCode(255), "");
}

} // namespace
} // namespace Vesk::os
