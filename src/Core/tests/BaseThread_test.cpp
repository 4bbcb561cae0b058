/*
 * Drives a worker thread through start, release, wait and stop, and checks how many passes its
 * callback runs. The recorder counts the hooks in atomics because the worker and the test touch
 * them from different threads. Two events freeze a pass halfway: Hold closes the gate, a release
 * starts the pass, WaitEntered proves that it is inside Process, and Open lets it finish. Hold
 * must come before the release, or the pass could be over before the test acts. The last tests
 * cover misuse that ends the process.
 */
#include "Core/BaseThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace Vesk
{
namespace
{

// Counts every callback; a pass can be held inside Process until the test opens the gate.
class Recorder : public IThreadCallback
{
public:
    // The gate stays signalled until it is reset, so one Open lets later passes through as well.
    // The entered event is used up by the wait that sees it.
    Recorder() : gate(os::CreateEvent(true, true)), entered(os::CreateEvent(false, false)) {}
    ~Recorder()
    {
        os::CloseHandle(gate);
        os::CloseHandle(entered);
    }
    void OnStart() override { ++starts; }
    void OnStop() override { ++stops; }
    void Process() override
    {
        // Stays false in tests that leave thread null, and each pass overwrites it.
        sawOwnThread = thread != nullptr && thread->IsThisThread() && thread->IsThreadProcessing();
        // Counted before the gate, so a held pass is already included. WaitPasses(2) can therefore
        // return while the second pass still runs, and a Wait has to follow it.
        ++passes;
        os::SetEvent(entered);
        os::WaitForSingleObject(gate, os::INFINITE);
    }
    void OnSync() override { ++syncs; }
    void OnSyncBusy() override { ++busy; }

    void Hold() { os::ResetEvent(gate); }
    void Open() { os::SetEvent(gate); }
    bool WaitEntered() { return os::WaitForSingleObject(entered, 5000) == os::WAIT_OBJECT_0; }
    // Polls for about two seconds, so a lost pass fails the test instead of hanging it.
    bool WaitPasses(int n)
    {
        for (int i = 0; i < 1000 && passes.load() < n; ++i)
            os::Sleep(2);
        return passes.load() >= n;
    }

    os::HANDLE gate, entered;
    std::atomic<int> starts{0}, stops{0}, passes{0}, syncs{0}, busy{0};
    std::atomic<bool> sawOwnThread{false};
    BaseThread<Recorder>* thread = nullptr;
};

TEST(BaseThread, SignalsDuringAPassGiveExactlyOneMorePass)
{
    // Declared before the worker and so destroyed after it: the callback outlives the thread
    // object.
    Recorder r;
    BaseThread<Recorder> worker;
    r.thread = &worker;
    worker.Start(&r);
    r.Hold();
    worker.Signal();
    ASSERT_TRUE(r.WaitEntered());
    // The first pass is still held here, so these three signals merge into one further pass: 1 + 1
    // = 2.
    worker.Signal();
    worker.Signal();
    worker.Signal();
    // OnSync follows the releases, not the passes: four signals, two passes.
    EXPECT_EQ(r.syncs.load(), 4);
    r.Open();
    ASSERT_TRUE(r.WaitPasses(2));
    worker.Wait();
    // Gives an unwanted third pass time to show up before the count is checked.
    os::Sleep(20);
    EXPECT_EQ(r.passes.load(), 2);
    EXPECT_TRUE(r.sawOwnThread.load());
    EXPECT_FALSE(worker.IsThreadProcessing());
    EXPECT_EQ(worker.Stop(), 1);
    EXPECT_EQ(r.stops.load(), 1);
    EXPECT_EQ(worker.Stop(), 0); // no thread any more
    EXPECT_EQ(r.stops.load(), 1);
}

TEST(BaseThread, TimedResumeOnABusyWorkerCallsTheBusyHookAndLeavesItRunning)
{
    Recorder r;
    BaseThread<Recorder> worker;
    worker.Start(&r);
    r.Hold();
    worker.Resume(); // the first release does not block: done starts signalled
    ASSERT_TRUE(r.WaitEntered());
    EXPECT_FALSE(worker.TryResume());
    EXPECT_EQ(r.busy.load(), 1);
    // The refused release reaches OnSyncBusy but not OnSync, so this count stays at one.
    EXPECT_EQ(r.syncs.load(), 1);
    r.Open();
    worker.Wait(); // the running pass ends
    EXPECT_EQ(r.passes.load(), 1);
    EXPECT_TRUE(worker.TryResume());
    EXPECT_EQ(r.syncs.load(), 2);
    worker.Wait();
    EXPECT_EQ(r.passes.load(), 2);
    EXPECT_EQ(r.busy.load(), 1);
}

TEST(BaseThread, SecondResumeWaitsForTheFirstPass)
{
    Recorder r;
    BaseThread<Recorder> worker;
    worker.Start(&r);
    r.Hold();
    worker.Resume();
    ASSERT_TRUE(r.WaitEntered());
    std::atomic<bool> returned{false};
    std::thread second(
        [&]()
        {
            worker.Resume();
            returned = true;
        });
    os::Sleep(30);
    EXPECT_FALSE(returned.load());
    r.Open();
    second.join();
    EXPECT_TRUE(returned.load());
    worker.Wait();
    EXPECT_EQ(r.passes.load(), 2);
}

TEST(BaseThread, WaitBeforeReleaseReturnsStopAfterPassAndRestart)
{
    Recorder r;
    BaseThread<Recorder> worker;
    worker.Wait(); // no thread: returns
    worker.Start(&r);
    worker.Wait(); // started, never released: returns at once
    EXPECT_EQ(r.passes.load(), 0);

    r.Hold();
    worker.Signal();
    ASSERT_TRUE(r.WaitEntered());
    // Stop blocks this thread until the held pass ends, so another thread has to open the gate.
    std::thread opener(
        [&]()
        {
            os::Sleep(20);
            r.Open();
        });
    worker.Stop(); // returns only after the pass
    opener.join();
    EXPECT_EQ(r.passes.load(), 1);
    EXPECT_EQ(r.stops.load(), 1);
    EXPECT_EQ(worker.GetThreadId(), VESK_INVALID);

    worker.Start(&r);
    worker.Start(&r); // a running worker is stopped (joined) first
    // One stop came from the explicit call above, the second from the repeated Start.
    EXPECT_EQ(r.stops.load(), 2);
    worker.Stop();
    EXPECT_EQ(r.starts.load(), 3);
    EXPECT_EQ(r.stops.load(), 3);
}

// Releases its own worker from inside a pass, which the release asserts against.
class SignalsItself : public IThreadCallback
{
public:
    void OnStart() override {}
    void OnStop() override {}
    void Process() override { thread->Signal(); }
    BaseThread<SignalsItself>* thread = nullptr;
};

TEST(BaseThreadDeathTest, ReleaseFromTheWorkerItselfIsAnAssertion)
{
    // The block runs in a child process, so the exit does not end the test program. The sleep
    // keeps the child alive until the worker reaches the assertion, and the brackets and bars are
    // escaped because the text is matched as a pattern.
    EXPECT_EXIT(
        {
            SignalsItself s;
            BaseThread<SignalsItself> worker;
            s.thread = &worker;
            worker.Start(&s);
            worker.Signal();
            os::Sleep(5000);
        },
        testing::ExitedWithCode(255),
        "\\(m_ThreadId == VESK_INVALID\\) \\|\\| \\(IsThisThread\\(\\) == false\\)");
}

TEST(BaseThreadDeathTest, IsThisThreadWithoutWorkerIsAnAssertionUnlessLockFree)
{
    BaseThread<Recorder, THREAD_PROCESS_LOCKFREE> lockFree;
    EXPECT_FALSE(lockFree.IsThisThread());
    EXPECT_EXIT(
        {
            BaseThread<Recorder> worker;
            (void)worker.IsThisThread();
        },
        testing::ExitedWithCode(255), "m_ThreadId != VESK_INVALID");
}

} // namespace
} // namespace Vesk
