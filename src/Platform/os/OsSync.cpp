// Events, waits and threads. Every waitable object is guarded by one process-wide mutex, so
// that a wait for several objects can test and consume them all at one instant; a waiting
// thread sleeps on a condition variable of its own, which the objects it waits for wake.
#include "Platform/os/Os.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <time.h>

namespace Vesk::os
{

namespace
{

// Guards the signal state and waiter list of each shared object, and suspended, ended and exitCode
// of a started thread. The reference count is atomic and needs no lock.
std::mutex g_waitLock;

struct Waiter
{
    std::condition_variable wake;
};

// One waiter per thread is enough, since a thread sleeps in only one wait at a time. It dies with
// the thread, so no object may still list it then.
Waiter& ThisWaiter()
{
    static thread_local Waiter waiter;
    return waiter;
}

} // namespace

struct WaitObject
{
    virtual ~WaitObject() = default;

    bool manualReset = true;
    bool signalled = false;
    std::vector<Waiter*> waiters; // threads sleeping on this object (under g_waitLock)
    std::atomic<int> references{1};

    // The caller holds g_waitLock. The list stays as it is, because each woken thread tests again
    // and removes itself when its wait ends. If an auto-reset event has three sleepers, all wake,
    // the first to get the lock consumes the signal and the others find it gone.
    void WakeWaiters()
    {
        for (Waiter* w : waiters)
            w->wake.notify_one();
    }
};

namespace
{

struct EventObject : WaitObject
{
};

// manualReset keeps its default of true, so an ended thread stays signalled for every later wait.
struct ThreadObject : WaitObject
{
    ThreadProc proc = nullptr;
    void* argument = nullptr;
    bool suspended = false;
    bool ended = false;
    uint32_t exitCode = 0;
    std::condition_variable resumed;
};

void ReleaseObject(WaitObject* object)
{
    if (object->references.fetch_sub(1) == 1)
        delete object;
}

void Unregister(uint32_t count, const HANDLE* objects, Waiter* waiter)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        auto& list = objects[i]->waiters;
        list.erase(std::remove(list.begin(), list.end(), waiter), list.end());
    }
}

// Tests the objects under the lock; consumes what a successful wait consumes. Returns the
// wait result or WAIT_TIMEOUT when the wait is not yet satisfied.
uint32_t TrySatisfy(uint32_t count, const HANDLE* objects, bool waitAll)
{
    if (waitAll)
    {
        for (uint32_t i = 0; i < count; ++i)
            if (!objects[i]->signalled)
                return WAIT_TIMEOUT;
        // Consuming starts only after every object has passed: a wait for two events with one set
        // returns WAIT_TIMEOUT and leaves that one set.
        for (uint32_t i = 0; i < count; ++i)
            if (!objects[i]->manualReset)
                objects[i]->signalled = false;
        return WAIT_OBJECT_0;
    }
    // The lowest index wins and only that object is consumed. With objects 1 and 2 signalled, the
    // result is WAIT_OBJECT_0 + 1 and object 2 keeps its signal.
    for (uint32_t i = 0; i < count; ++i)
    {
        if (objects[i]->signalled)
        {
            if (!objects[i]->manualReset)
                objects[i]->signalled = false;
            return WAIT_OBJECT_0 + i;
        }
    }
    return WAIT_TIMEOUT;
}

std::atomic<uint32_t> g_nextThreadId{1};

} // namespace

HANDLE CreateEvent(bool manualReset, bool initialState)
{
    auto* event = new EventObject;
    event->manualReset = manualReset;
    event->signalled = initialState;
    return event;
}

bool SetEvent(HANDLE event)
{
    if (event == nullptr)
        return false;
    std::lock_guard<std::mutex> lock(g_waitLock);
    event->signalled = true;
    event->WakeWaiters();
    return true;
}

bool ResetEvent(HANDLE event)
{
    if (event == nullptr)
        return false;
    std::lock_guard<std::mutex> lock(g_waitLock);
    event->signalled = false;
    return true;
}

uint32_t WaitForSingleObject(HANDLE object, uint32_t timeoutMs)
{
    return WaitForMultipleObjects(1, &object, false, timeoutMs);
}

uint32_t WaitForMultipleObjects(uint32_t count, const HANDLE* objects, bool waitAll, uint32_t timeoutMs)
{
    if (count == 0 || objects == nullptr)
        return WAIT_FAILED;
    for (uint32_t i = 0; i < count; ++i)
        if (objects[i] == nullptr)
            return WAIT_FAILED;

    // A fixed point in time, so repeated wake-ups do not lengthen the wait. It is ignored for
    // INFINITE.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    Waiter* waiter = &ThisWaiter();
    std::unique_lock<std::mutex> lock(g_waitLock);
    bool registered = false;
    for (;;)
    {
        // Testing before the time check lets a signal already present at the deadline win, and
        // makes a timeout of 0 a poll that never sleeps.
        uint32_t result = TrySatisfy(count, objects, waitAll);
        bool timedOut = false;
        if (result == WAIT_TIMEOUT && timeoutMs != INFINITE)
            timedOut = timeoutMs == 0 || std::chrono::steady_clock::now() >= deadline;
        if (result != WAIT_TIMEOUT || timedOut)
        {
            if (registered)
                Unregister(count, objects, waiter);
            return result;
        }
        if (!registered)
        {
            // Registering under the same hold of the lock as the failed test leaves no gap in
            // which SetEvent could go unnoticed.
            for (uint32_t i = 0; i < count; ++i)
                objects[i]->waiters.push_back(waiter);
            registered = true;
        }
        // Sleeping releases the lock and waking takes it back. A wake-up alone proves nothing, so
        // the loop tests again.
        if (timeoutMs == INFINITE)
            waiter->wake.wait(lock);
        else
            waiter->wake.wait_until(lock, deadline);
    }
}

// Gives up the handle's reference only; a running thread holds its own, so its object lasts until
// the worker ends.
bool CloseHandle(HANDLE object)
{
    if (object == nullptr)
        return false;
    ReleaseObject(object);
    return true;
}

HANDLE CreateThread(ThreadProc proc, void* argument, bool suspended)
{
    if (proc == nullptr)
        return nullptr;
    auto* thread = new ThreadObject;
    thread->proc = proc;
    thread->argument = argument;
    thread->suspended = suspended;
    thread->references = 2; // the handle and the running thread
    try
    {
        std::thread worker(
            [thread]()
            {
                {
                    std::unique_lock<std::mutex> lock(g_waitLock);
                    // The predicate is checked before sleeping, so a ResumeThread that came first
                    // is not lost. The lock is dropped with this block, before proc runs, or every
                    // other wait in the process would stall.
                    thread->resumed.wait(lock, [thread]() { return !thread->suspended; });
                }
                uint32_t code = thread->proc(thread->argument);
                {
                    // Exit code and signal change under one hold of the lock, so whoever sees the
                    // thread signalled can read its code at once.
                    std::lock_guard<std::mutex> lock(g_waitLock);
                    thread->exitCode = code;
                    thread->ended = true;
                    thread->signalled = true;
                    thread->WakeWaiters();
                }
                ReleaseObject(thread);
            });
        worker.detach();
    }
    catch (...)
    {
        // No worker exists to give up the second reference, so a single release would not free the
        // object.
        delete thread;
        return nullptr;
    }
    return thread;
}

// Null and event handles fail the cast. suspended is a flag, not a count: one call starts the
// thread and a second returns false.
bool ResumeThread(HANDLE handle)
{
    auto* thread = dynamic_cast<ThreadObject*>(handle);
    if (thread == nullptr)
        return false;
    std::lock_guard<std::mutex> lock(g_waitLock);
    if (!thread->suspended)
        return false;
    thread->suspended = false;
    thread->resumed.notify_all();
    return true;
}

bool GetExitCodeThread(HANDLE handle, uint32_t* code)
{
    auto* thread = dynamic_cast<ThreadObject*>(handle);
    if (thread == nullptr || code == nullptr)
        return false;
    std::lock_guard<std::mutex> lock(g_waitLock);
    if (!thread->ended)
        return false;
    *code = thread->exitCode;
    return true;
}

uint32_t GetCurrentThreadId()
{
    static thread_local uint32_t id = 0;
    if (id == 0)
    {
        // Zero marks an id not yet assigned, so it must be skipped when the counter wraps.
        do
            id = g_nextThreadId.fetch_add(1);
        while (id == 0 || id == 0xFFFFFFFFu);
    }
    return id;
}

void SetCurrentThreadName(const char* name)
{
    if (name == nullptr)
        return;
    // Linux refuses thread names over 16 bytes with the terminator, so longer ones are cut to 15.
    char shortName[16] = {};
    for (int i = 0; i < 15 && name[i] != '\0'; ++i)
        shortName[i] = name[i];
    pthread_setname_np(pthread_self(), shortName);
}

void Sleep(uint32_t milliseconds)
{
    if (milliseconds == 0)
    {
        sched_yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// ---------------------------------------------------------------------------------------------

void InitializeCriticalSection(CRITICAL_SECTION*) {}
void DeleteCriticalSection(CRITICAL_SECTION*) {}
void EnterCriticalSection(CRITICAL_SECTION* section)
{
    section->mutex.lock();
}
bool TryEnterCriticalSection(CRITICAL_SECTION* section)
{
    return section->mutex.try_lock();
}
void LeaveCriticalSection(CRITICAL_SECTION* section)
{
    section->mutex.unlock();
}

// ---------------------------------------------------------------------------------------------

namespace
{

// The list head packs the first entry's address into the low 48 bits and a change counter into the
// top 16, so entry addresses must fit in 48 bits.
constexpr uint64_t kAddressMask = (uint64_t(1) << 48) - 1;

SLIST_ENTRY* EntryOf(uint64_t value)
{
    return reinterpret_cast<SLIST_ENTRY*>(uintptr_t(value & kAddressMask));
}
// The counter steps on each change and wraps from 0xFFFF to 0. It tells apart states with the same
// first entry: if A and B are popped and A is pushed back during another thread's pop, the count
// has moved by 3, so that thread's exchange fails instead of installing B.
uint64_t Pack(SLIST_ENTRY* entry, uint64_t previous)
{
    uint64_t count = ((previous >> 48) + 1) & 0xFFFF;
    return (uint64_t(reinterpret_cast<uintptr_t>(entry)) & kAddressMask) | (count << 48);
}

} // namespace

void InitializeSListHead(SLIST_HEADER* head)
{
    __atomic_store_n(&head->Value, uint64_t(0), __ATOMIC_SEQ_CST);
}

SLIST_ENTRY* InterlockedPushEntrySList(SLIST_HEADER* head, SLIST_ENTRY* entry)
{
    uint64_t old = __atomic_load_n(&head->Value, __ATOMIC_SEQ_CST);
    for (;;)
    {
        // The link must be in place before the exchange publishes the entry. A failed exchange
        // reloads old, so it is redone each round.
        entry->Next = EntryOf(old);
        if (__atomic_compare_exchange_n(&head->Value, &old, Pack(entry, old), false, __ATOMIC_SEQ_CST,
                                        __ATOMIC_SEQ_CST))
            return EntryOf(old);
    }
}

SLIST_ENTRY* InterlockedPopEntrySList(SLIST_HEADER* head)
{
    uint64_t old = __atomic_load_n(&head->Value, __ATOMIC_SEQ_CST);
    for (;;)
    {
        SLIST_ENTRY* first = EntryOf(old);
        if (first == nullptr)
            return nullptr;
        // Another thread may have taken first by now, making next stale; the exchange then fails
        // on the count. An entry's memory must stay readable while pops are in progress.
        SLIST_ENTRY* next = __atomic_load_n(&first->Next, __ATOMIC_SEQ_CST);
        if (__atomic_compare_exchange_n(&head->Value, &old, Pack(next, old), false, __ATOMIC_SEQ_CST,
                                        __ATOMIC_SEQ_CST))
            return first;
    }
}

SLIST_ENTRY* InterlockedFlushSList(SLIST_HEADER* head)
{
    uint64_t old = __atomic_load_n(&head->Value, __ATOMIC_SEQ_CST);
    for (;;)
    {
        if (EntryOf(old) == nullptr)
            return nullptr;
        // Detaches the whole chain in one step, still linked through Next. The count goes on, say
        // from 7 to 8, so that a pop in progress notices.
        if (__atomic_compare_exchange_n(&head->Value, &old, Pack(nullptr, old), false, __ATOMIC_SEQ_CST,
                                        __ATOMIC_SEQ_CST))
            return EntryOf(old);
    }
}

uint32_t QueryDepthSList(SLIST_HEADER* head)
{
    // A snapshot: exact while no other thread changes the stack.
    uint32_t depth = 0;
    for (SLIST_ENTRY* e = EntryOf(__atomic_load_n(&head->Value, __ATOMIC_SEQ_CST)); e != nullptr; e = e->Next)
        ++depth;
    return depth;
}

} // namespace Vesk::os
