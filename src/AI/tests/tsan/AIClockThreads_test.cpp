// The AI clock between the AI thread, which sets it at the start of each asynchronous pass, and
// the service thread, whose jobs measure their timers against it meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "AI/foundation/AI_Alloc.h"
#include "AI/foundation/AI_Component.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_ServiceThread.h"
#include "AI/foundation/AI_Timer.h"

namespace Vesk::kavrel::ai
{
namespace
{

// A job that ages a timer on the service thread until it has seen the clock run a second.
class AgingJob : public IAsyncWorker
{
public:
    explicit AgingJob(std::atomic<int>& passes) : IAsyncWorker(1, 0, nullptr), m_Passes(passes)
    {
        m_Timer.Start();
    }
    uint32_t ServiceUpdate(utility::Variant* result) override
    {
        ++m_Passes;
        if (m_Timer.GetTime() < 1.0f)
            return ASYNC_NOT_FINISHED;
        *result = utility::Variant::MakeFloat(m_Timer.GetTime());
        return ASYNC_FINISHED;
    }

private:
    std::atomic<int>& m_Passes;
    utility::Timer m_Timer;
};

TEST(AIClockThreads, TheServiceThreadsJobsReadTheClockTheAIThreadAdvances)
{
    SetAITime(10.0f);
    auto manager = std::make_unique<Manager>();
    ServiceThread* thread = manager->GetComponent<ServiceThread>();
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(thread->Initialize());
    std::atomic<int> passes{0};
    auto* job = utility::new_dynamic<AgingJob>(passes);
    ASSERT_NE(job, nullptr);
    thread->AddWorker(job);
    // The AI thread's passes: each sets the clock a little later and wakes the worker.
    float now = 10.0f;
    for (int i = 0; i < 20000 && job->GetState() != IAsyncWorker::STATE_DONE; ++i)
    {
        now += 0.0001f;
        SetAITime(now);
        SetAITimeStep(0.0001f);
        thread->WakeWorker();
        if ((i & 63) == 0)
            std::this_thread::yield();
    }
    thread->Shutdown();
    EXPECT_EQ(job->GetState(), IAsyncWorker::STATE_DONE);
    EXPECT_GT(passes.load(), 1);
    EXPECT_GE(job->GetResult().GetFloat(), 1.0f);
    thread->UpdateAsync();
    job->Release();
    manager.reset();
    SetAITime(0.0f);
    SetAITimeStep(0.0f);
}

} // namespace
} // namespace Vesk::kavrel::ai
