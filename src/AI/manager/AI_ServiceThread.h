// The AI service thread (component 32): a worker of its own that gives every component a share
// of background work and runs queued jobs by priority, under a budget of 0.2 s per pass. The AI
// thread collects finished jobs in UpdateAsync and calls their result callbacks there.
#pragma once

#include <cstdint>

#include "AI/foundation/AI_Component.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "Core/BaseThread.h"
#include "Core/CriticalSection.h"

namespace Vesk::kavrel::ai
{

class ServiceThread : public IComponent, public IThreadCallback, public IThreadOwner
{
public:
    static constexpr uint32_t ClassId = COMPONENT_SERVICE_THREAD;
    static constexpr float PASS_BUDGET = 0.2f;
    static constexpr uint32_t QUEUE_INLINE = 32;
    static constexpr uint32_t QUEUE_FIRST_RESERVE = 64;
    static constexpr uint32_t QUEUE_RESERVE_STEP = 32;

    explicit ServiceThread(Manager* manager);
    ~ServiceThread() override;

    uint32_t GetClassId() const override { return ClassId; }
    const char* GetName() const override { return "service thread"; }
    // Starts the worker (a running one is stopped first); true.
    bool Initialize() override;
    void Shutdown() override;
    // true enters the component lock, false leaves it: no job step runs meanwhile.
    void Lock(bool lock) override;
    // Hands finished jobs back (their callbacks run here) and wakes the worker.
    void UpdateAsync() override;
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;
    // Kinds 0, 1 and 2 cancel the jobs whose callback is the named object; every event then
    // reaches every queued job.
    bool OnEvent(int32_t kind, utility::Variant first, utility::Variant second) override;

    // Queues a job (one reference held by the queue) and wakes the worker. Not on the worker.
    void AddWorker(IAsyncWorker* worker);
    // Wakes the worker for the components' share of work. Not on the worker.
    void WakeWorker() { Wake(); }

    uint32_t GetWorkerThreadId() const override { return m_Thread.GetThreadId(); }
    bool IsThisThread() const { return m_Thread.GetThreadId() == os::GetCurrentThreadId(); }
    bool IsRunning() const { return m_Thread.IsRunning(); }
    uint32_t GetNumWorkers();
    bool QueueUsesReserve();

    // The pass's clock, seconds (the program clock by default); tests replace it.
    using Clock = float (*)();
    static void SetClock(Clock clock);

    // One pass, as the worker runs it (tests call it directly while no worker runs).
    void Process() override;

private:
    void OnStart() override;
    void OnStop() override;
    void Wake();

    // The worker queue: 32 inline, then a reserve (64 first, growing by 32).
    struct WorkerList
    {
        IAsyncWorker* inner[QUEUE_INLINE];
        IAsyncWorker** reserve = nullptr;
        uint32_t capacity = 0;
        uint32_t size = 0;
        bool inReserve = false;

        IAsyncWorker** Data() { return inReserve ? reserve : inner; }
        void PushBack(IAsyncWorker* worker);
        void Erase(uint32_t index);
        void Free();
    };

    BaseThread<ServiceThread> m_Thread;
    CriticalSection m_QueueLock;
    CriticalSection m_PassLock;
    CriticalSection m_ComponentLock;
    WorkerList m_Workers;
};

} // namespace Vesk::kavrel::ai
