// Worker threads that run in lock-step with their owner: the owner releases the worker, the
// worker performs one pass of its callback and goes back to sleep, and the owner can wait for
// the pass to end.
#pragma once

#include <atomic>
#include <cstdint>

#include "Core/CriticalSection.h"
#include "Core/Log.h"
#include "Core/Types.h"
#include "Platform/os/Os.h"

namespace Vesk
{

// The operations a worker runs. OnStart, OnStop and Process run on the worker; OnSync runs on the
// releasing thread while the worker is idle (the place to exchange data with it without further
// locking); OnSyncBusy runs on the releasing thread when a timed release finds the worker still
// inside its previous pass.
class IThreadCallback
{
public:
    virtual void OnStart() = 0;
    virtual void OnStop() = 0;
    virtual void Process() = 0;
    virtual void OnSync() {}
    virtual void OnSyncBusy() {}

    virtual ~IThreadCallback() = default;
};

// Thread-process modes. Every worker of the engine uses THREAD_PROCESS_SYNC; a lock-free worker
// may ask whether it runs on its own thread before the thread has started.
enum ThreadProcessMode : int
{
    THREAD_PROCESS_LOCKFREE = 1,
    THREAD_PROCESS_SYNC = 2,
};

template <class Owner, int tp = THREAD_PROCESS_SYNC> class BaseThread
{
public:
    static constexpr uint32_t kTryResumeTimeoutMs = 10;

    BaseThread() = default;
    ~BaseThread()
    {
        if (m_Thread != nullptr)
            Stop();
    }
    BaseThread(const BaseThread&) = delete;
    BaseThread& operator=(const BaseThread&) = delete;

    // Starts the worker at once (a running worker is stopped first). It waits for the first release.
    // The name, when given, is the thread's name for debuggers and system tools.
    void Start(IThreadCallback* callback, const char* name = nullptr)
    {
        if (m_Thread != nullptr)
            Stop();
        m_Callback = callback;
        m_Name = name;
        m_WakeEvent = os::CreateEvent(false, false);
        m_DoneEvent = os::CreateEvent(false, true);
        m_StopEvent = os::CreateEvent(false, false);
        m_InCycleEvent = os::CreateEvent(true, true);
        m_Thread = os::CreateThread(&BaseThread::ThreadProc, this);
        VESK_ASSERT(m_Thread != NULL);
    }

    // Blocking release: waits for the previous pass to end, then wakes the worker.
    void Resume()
    {
        if (m_Thread == nullptr)
            return;
        VESK_ASSERT((m_ThreadId == VESK_INVALID) || (IsThisThread() == false));
        os::WaitForSingleObject(m_DoneEvent, os::INFINITE);
        // Cleared only once the previous pass has ended: a worker that was slow to start that
        // pass sets in-cycle late, and a clear before the wait would be lost, letting Wait
        // return between that pass and the next.
        os::ResetEvent(m_InCycleEvent);
        if (m_Callback != nullptr)
            m_Callback->OnSync();
        os::SetEvent(m_WakeEvent);
    }

    // Timed release: when the previous pass has not ended within 10 ms the busy hook runs and the
    // worker is left alone. Returns whether the worker was released.
    bool TryResume()
    {
        if (m_Thread == nullptr)
            return false;
        VESK_ASSERT((m_ThreadId == VESK_INVALID) || (IsThisThread() == false));
        if (os::WaitForSingleObject(m_DoneEvent, kTryResumeTimeoutMs) != os::WAIT_OBJECT_0)
        {
            if (m_Callback != nullptr)
                m_Callback->OnSyncBusy();
            return false;
        }
        os::ResetEvent(m_InCycleEvent);
        if (m_Callback != nullptr)
            m_Callback->OnSync();
        os::SetEvent(m_WakeEvent);
        return true;
    }

    // Release without waiting: a busy worker runs one more pass after the current one, however
    // many signals arrive during it.
    void Signal()
    {
        if (m_Thread == nullptr)
            return;
        VESK_ASSERT((m_ThreadId == VESK_INVALID) || (IsThisThread() == false));
        if (m_Callback != nullptr)
            m_Callback->OnSync();
        os::SetEvent(m_WakeEvent);
    }

    // Returns when the pass started by the last release has finished.
    void Wait()
    {
        if (m_Thread == nullptr)
            return;
        os::WaitForSingleObject(m_InCycleEvent, os::INFINITE);
        CriticalSectionGuard guard(m_Lock);
        VESK_ASSERT(m_Processing == FALSE);
    }

    // Ends the worker after its current pass and closes its handles. Returns the result of the
    // last handle closing (0 when no thread existed).
    int Stop()
    {
        if (m_Thread == nullptr)
            return 0;
        {
            CriticalSectionGuard guard(m_Lock);
            os::SetEvent(m_StopEvent);
            os::SetEvent(m_WakeEvent);
        }
        os::WaitForSingleObject(m_Thread, os::INFINITE);
        int result = 0;
        for (os::HANDLE* handle : {&m_Thread, &m_WakeEvent, &m_DoneEvent, &m_StopEvent, &m_InCycleEvent})
        {
            result = os::CloseHandle(*handle) ? 1 : 0;
            *handle = nullptr;
        }
        return result;
    }

    bool IsThisThread() const
    {
        if (tp != THREAD_PROCESS_LOCKFREE)
            VESK_ASSERT((tp == THREAD_PROCESS_LOCKFREE) || (m_ThreadId != VESK_INVALID));
        return os::GetCurrentThreadId() == m_ThreadId.load();
    }
    bool IsThreadProcessing() const { return m_Processing.load() != 0; }

    // The worker's identifier while its procedure runs, VESK_INVALID otherwise.
    uint32_t GetThreadId() const { return m_ThreadId.load(); }
    bool IsRunning() const { return m_Thread != nullptr; }

private:
    static uint32_t ThreadProc(void* argument)
    {
        auto* self = static_cast<BaseThread*>(argument);
        self->Run();
        return 0;
    }

    void Run()
    {
        if (m_Name != nullptr)
            os::SetCurrentThreadName(m_Name);
        if (m_Callback != nullptr)
            m_Callback->OnStart();
        m_ThreadId = os::GetCurrentThreadId();
        os::WaitForSingleObject(m_WakeEvent, os::INFINITE);
        m_Lock.Enter();
        os::SetEvent(m_InCycleEvent);
        while (os::WaitForSingleObject(m_StopEvent, 0) != os::WAIT_OBJECT_0)
        {
            m_Processing = 1;
            if (m_Callback != nullptr)
                m_Callback->Process();
            m_Processing = 0;
            os::SetEvent(m_DoneEvent);
            m_Lock.Leave();
            os::WaitForSingleObject(m_WakeEvent, os::INFINITE);
            m_Lock.Enter();
            os::SetEvent(m_InCycleEvent);
        }
        m_Lock.Leave();
        if (m_Callback != nullptr)
            m_Callback->OnStop();
        m_ThreadId = VESK_INVALID;
    }

    os::HANDLE m_Thread = nullptr;
    os::HANDLE m_WakeEvent = nullptr;
    os::HANDLE m_DoneEvent = nullptr;
    os::HANDLE m_StopEvent = nullptr;
    os::HANDLE m_InCycleEvent = nullptr;
    CriticalSection m_Lock;
    IThreadCallback* m_Callback = nullptr;
    const char* m_Name = nullptr;
    std::atomic<uint32_t> m_ThreadId{VESK_INVALID};
    std::atomic<int32_t> m_Processing{0};
};

} // namespace Vesk
