/*
 * Runs queued jobs step by step on a worker thread and hands their results back on the thread that
 * calls UpdateAsync. AddWorker queues a job and signals the worker; Process then serves the
 * components, picks a batch of jobs and steps them in order of priority. Jobs that have ended stay
 * queued until UpdateAsync removes them and calls the callbacks of those with a result.
 * m_QueueLock guards the queue, m_PassLock a pass over the jobs and m_ComponentLock a single job
 * step. Where the pass and queue locks are held together, the pass lock is taken first.
 */
#include "AI/manager/AI_ServiceThread.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "AI/manager/AI_Manager.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "Core/AssertText.h"
#include "Core/BufArray.h"
#include "Core/Log.h"
#include "Core/Memory.h"
#include "Core/Rand.h"

namespace Vesk::kavrel::ai
{

using utility::Variant;

namespace
{
// Seconds since the first call, which itself returns about 0. The steady clock does not jump when
// the system time is changed, so a pass's budget is not disturbed by it.
float ProgramClock()
{
    using namespace std::chrono;
    static const steady_clock::time_point start = steady_clock::now();
    return duration<float>(steady_clock::now() - start).count();
}
ServiceThread::Clock g_Clock = &ProgramClock;

// Draws r = Rand() / 32767.
float Draw()
{
    return float(Rand()) / float(VESK_RAND_MAX);
}
} // namespace

// Null brings the program clock back. The clock is shared by every ServiceThread.
void ServiceThread::SetClock(Clock clock)
{
    g_Clock = clock != nullptr ? clock : &ProgramClock;
}

// ---- the worker queue ---------------------------------------------------------------------

void ServiceThread::WorkerList::PushBack(IAsyncWorker* worker)
{
    // The 33rd job moves the queue from the inline array to a reserve of 64, and the 65th grows
    // that to 96. The inline array is full when it is copied, so its whole size can be taken.
    if (!inReserve && size == QUEUE_INLINE)
    {
        VESK_MARK_ALLOCATION_SITE("ServiceThread::WorkerList");
        reserve = new IAsyncWorker*[QUEUE_FIRST_RESERVE];
        capacity = QUEUE_FIRST_RESERVE;
        std::memcpy(reserve, inner, sizeof(inner));
        inReserve = true;
    }
    else if (inReserve && size == capacity)
    {
        VESK_MARK_ALLOCATION_SITE("ServiceThread::WorkerList");
        auto* grown = new IAsyncWorker*[capacity + QUEUE_RESERVE_STEP];
        std::memcpy(grown, reserve, size * sizeof(IAsyncWorker*));
        delete[] reserve;
        reserve = grown;
        capacity += QUEUE_RESERVE_STEP;
    }
    Data()[size++] = worker;
}

// Inline, the last entry fills the gap and the order changes; in the reserve, the later entries
// move down and the order is kept.
void ServiceThread::WorkerList::Erase(uint32_t index)
{
    VESK_ASSERT(index < size);
    IAsyncWorker** data = Data();
    if (!inReserve)
    {
        data[index] = data[size - 1];
        --size;
        return;
    }
    for (uint32_t i = index + 1; i < size; ++i)
        data[i - 1] = data[i];
    // Back at 32 entries the queue returns to the inline array, so the next PushBack allocates
    // again. The copy has to come before Free, which deletes its source.
    if (--size == QUEUE_INLINE)
    {
        std::memcpy(inner, reserve, sizeof(inner));
        Free();
    }
}

// Frees only the array. The references to the jobs are the caller's to release beforehand, as the
// destructor does.
void ServiceThread::WorkerList::Free()
{
    VESK_MARK_ALLOCATION_SITE("ServiceThread::WorkerList");
    delete[] reserve;
    reserve = nullptr;
    capacity = 0;
    inReserve = false;
}

// ---- the component ------------------------------------------------------------------------

ServiceThread::ServiceThread(Manager* manager) : IComponent(manager) {}

// The worker is stopped before the queue is emptied, so no pass is still using the jobs when their
// references are released.
ServiceThread::~ServiceThread()
{
    if (m_Thread.IsRunning())
        m_Thread.Stop();
    CriticalSectionGuard guard(m_QueueLock);
    for (uint32_t i = 0; i < m_Workers.size; ++i)
        if (IAsyncWorker* worker = m_Workers.Data()[i])
            worker->Release();
    m_Workers.size = 0;
    m_Workers.Free();
}

bool ServiceThread::Initialize()
{
    m_Thread.Start(this, "AI service");
    return true;
}

// Jobs still queued are kept, along with their references, until the destructor releases them.
void ServiceThread::Shutdown()
{
    m_Thread.Stop();
}

// Each entry needs its matching leave, or the worker waits at its next job step. The components'
// ServiceUpdate calls in Process run outside this lock.
void ServiceThread::Lock(bool lock)
{
    if (lock)
        m_ComponentLock.Enter();
    else
        m_ComponentLock.Leave();
}

void ServiceThread::OnStart()
{
    LogPrintf("AI Service Thread started");
}

void ServiceThread::OnStop()
{
    LogPrintf("AI Service Thread stopped");
}

bool ServiceThread::Save(ISave* stream)
{
    utility::SerializerEx pass(m_Manager);
    return pass.Begin(nullptr, stream, AI_DATA_VERSION, 0) && !pass.HasError();
}

bool ServiceThread::Load(ILoad* stream)
{
    utility::SerializerEx pass(m_Manager);
    return pass.Begin(stream, nullptr, AI_DATA_VERSION, 0) && !pass.HasError();
}

void ServiceThread::Wake()
{
    m_Thread.Signal();
}

// The queue's reference is taken before the job becomes visible to the worker. The signal comes
// after the lock is released, so the woken thread need not wait for this one. A null job is an
// assertion and is not queued.
void ServiceThread::AddWorker(IAsyncWorker* worker)
{
    VESK_ASSERT_TEXT(worker != nullptr, "worker != NULL");
    if (worker == nullptr)
        return;
    {
        CriticalSectionGuard guard(m_QueueLock);
        worker->AddRef();
        m_Workers.PushBack(worker);
    }
    Wake();
}

// Ended jobs are counted too until UpdateAsync collects them.
uint32_t ServiceThread::GetNumWorkers()
{
    CriticalSectionGuard guard(m_QueueLock);
    return m_Workers.size;
}

bool ServiceThread::QueueUsesReserve()
{
    CriticalSectionGuard guard(m_QueueLock);
    return m_Workers.inReserve;
}

bool ServiceThread::OnEvent(int32_t kind, Variant first, Variant second)
{
    // Waiting for the pass lock means that no job is in the middle of a step while its state is
    // changed here.
    CriticalSectionGuard pass(m_PassLock);
    CriticalSectionGuard queue(m_QueueLock);
    if (kind == AI_EVENT_OBJECT_DESTROYED || kind == AI_EVENT_ACTOR_KILLED || kind == AI_EVENT_ACTOR_DISABLED)
    {
        // An AI object is its own callback: compare the callback's object with the one named.
        const void* object = first.GetPointer();
        for (uint32_t i = 0; object != nullptr && i < m_Workers.size; ++i)
        {
            IAsyncWorker* worker = m_Workers.Data()[i];
            // The cast to void gives the address of the complete object, which can differ from
            // that of its callback base. A cancelled job is marked finished, not done, so
            // UpdateAsync drops it without calling back. A null object cancels nothing.
            if (worker != nullptr && worker->GetCallback() != nullptr &&
                dynamic_cast<const void*>(worker->GetCallback()) == object)
                worker->SetState(IAsyncWorker::STATE_FINISHED);
        }
    }
    for (uint32_t i = 0; i < m_Workers.size; ++i)
        if (IAsyncWorker* worker = m_Workers.Data()[i])
            worker->OnEvent(kind, first, second);
    return true;
}

void ServiceThread::Process()
{
    const float start = g_Clock();
    auto overBudget = [start] { return g_Clock() - start > PASS_BUDGET; };

    for (uint32_t component = 0; component < NUM_COMPONENTS; ++component)
    {
        VESK_ASSERT_TEXT(component < MAX_COMPONENTS, "component < MAX_COMPONENTS");
        if (IComponent* c = m_Manager != nullptr ? m_Manager->GetComponentSlot(component) : nullptr)
        {
            Variant cleared;
            c->ServiceUpdate(&cleared);
        }
        // Tested after the call, so the first component gets its turn in every pass. Running over
        // ends only this loop; the jobs still follow.
        if (overBudget())
            break;
    }

    {
        CriticalSectionGuard queue(m_QueueLock);
        if (m_Workers.size == 0)
            return;
    }
    // The queue lock is let go before this one is taken. OnEvent takes the pass lock and then the
    // queue lock, and the opposite order here could leave both threads waiting for each other.
    CriticalSectionGuard pass(m_PassLock);
    BufArray<IAsyncWorker*, 32> batch;
    {
        CriticalSectionGuard queue(m_QueueLock);
        uint32_t count[3] = {};
        for (uint32_t i = 0; i < m_Workers.size; ++i)
            if (IAsyncWorker* w = m_Workers.Data()[i]; w != nullptr && w->GetPriority() < 3)
                ++count[w->GetPriority()];
        for (uint32_t i = 0; i < m_Workers.size; ++i)
        {
            IAsyncWorker* w = m_Workers.Data()[i];
            if (w == nullptr)
                continue;
            // While an urgent job is queued, another one joins the batch only on a draw of at most
            // 0.05, about one pass in twenty: 0.04 joins, 0.5 waits for a later pass.
            if (count[0] > 0 && w->GetPriority() != IAsyncWorker::PRIORITY_URGENT && Draw() > 0.05f)
                continue;
            // With normal jobs waiting, a low one sits out about half of the passes. If urgent
            // jobs wait as well, it has to pass both draws, roughly one time in forty.
            if (count[1] > 0 && count[2] > 0 && w->GetPriority() == IAsyncWorker::PRIORITY_LOW &&
                Draw() < 0.5f)
                continue;
            // The batch holds its own reference because UpdateAsync does not wait for the pass and
            // may drop the queue's reference meanwhile.
            w->AddRef();
            batch.PushBack(w);
        }
    }
    // Lower numbers run first. std::sort promises no order among jobs of equal priority.
    std::sort(&batch[0], &batch[0] + batch.Size(),
              [](IAsyncWorker* a, IAsyncWorker* b) { return a->GetPriority() < b->GetPriority(); });

    for (uint32_t i = 0; i < batch.Size(); ++i)
    {
        IAsyncWorker* w = batch[i];
        // A job that ended in an earlier pass may still be queued and must not be stepped again.
        const uint16_t state = w->GetState();
        if (state == IAsyncWorker::STATE_DONE || state == IAsyncWorker::STATE_FINISHED)
            continue;
        Variant result;
        uint32_t r;
        {
            // Held for one step at a time, so a caller of Lock gets its chance between two jobs.
            CriticalSectionGuard component(m_ComponentLock);
            r = w->ServiceUpdate(&result);
        }
        // Without a result the job is marked finished and its callback is not called. One that is
        // not finished stays queued for a later pass.
        if (r == ASYNC_FINISHED_NO_RESULT)
        {
            w->SetState(IAsyncWorker::STATE_FINISHED);
            continue;
        }
        if (r == ASYNC_NOT_FINISHED)
            continue;
        if (r == ASYNC_FINISHED)
            w->Finish(result);
        if (overBudget())
            break;
    }

    CriticalSectionGuard queue(m_QueueLock);
    // Covers the whole batch, including jobs that were skipped or not reached.
    for (uint32_t i = 0; i < batch.Size(); ++i)
        batch[i]->Release();
}

void ServiceThread::UpdateAsync()
{
    BufArray<IAsyncWorker*, 32> finished;
    {
        CriticalSectionGuard queue(m_QueueLock);
        // Walked from the back, because Erase moves only entries behind the erased one, and those
        // have been looked at already.
        for (uint32_t i = m_Workers.size; i-- > 0;)
        {
            IAsyncWorker* w = m_Workers.Data()[i];
            if (w == nullptr)
            {
                m_Workers.Erase(i);
                continue;
            }
            const uint16_t state = w->GetState();
            if (state == IAsyncWorker::STATE_FINISHED)
            {
                w->Release();
                m_Workers.Erase(i);
            }
            else if (state == IAsyncWorker::STATE_DONE)
            {
                // Taken before the queue's reference is released, so the job lives until its
                // callback has run.
                w->AddRef();
                finished.PushBack(w);
                w->Release();
                m_Workers.Erase(i);
            }
        }
    }
    // The callbacks run without the queue lock: one that broadcasts an event (which waits for a
    // running pass) or queues new jobs cannot block against the service thread.
    for (uint32_t i = 0; i < finished.Size(); ++i)
    {
        IAsyncWorker* w = finished[i];
        if (w->GetState() == IAsyncWorker::STATE_DONE && w->GetCallback() != nullptr)
            w->GetCallback()->OnAsyncResult(w->GetKind(), w->GetRequest(), &w->GetResult());
        w->Release();
    }
    // Signalled on every call, even with nothing collected, so unfinished jobs and the components
    // get their next pass.
    Wake();
}

} // namespace Vesk::kavrel::ai
