// The main thread, the AI thread and the service thread tracing through the world wrapper at
// once, each on its own slot of the world, the cached rays shared under the cache lock. Built on
// its own under ThreadSanitizer too (scripts/build.sh tsan), where a race fails the run.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "AI/manager/AI_ServiceThread.h"
#include "AIWorldFixture.h"

namespace Vesk::kavrel::ai
{
namespace
{

using testkit::AIWorldTest;
using testkit::kAbove;
using testkit::kAcross;
using testkit::kBelowFloor;

// Traces a few rays whose answers are known and counts the wrong ones.
struct Tally
{
    std::atomic<int> rays{0};
    std::atomic<int> wrong{0};
    std::atomic<uint32_t> slots{0}; // a bit per slot seen

    void Trace(WorldWrapper& w, int round)
    {
        slots.fetch_or(1u << w.GetThreadSlot());
        const Vector3 shift(0.1f * float(round % 30), 0.0f, 0.0f);
        const bool hits[3] = {w.TraceRay(kAbove + shift, kBelowFloor + shift, 0),
                              w.TraceRay(kAbove, kAcross, 0),
                              w.CachedTrace(kAbove + shift, kBelowFloor + shift, 0)};
        wrong.fetch_add((hits[0] ? 0 : 1) + (hits[1] ? 1 : 0) + (hits[2] ? 0 : 1));
        rays.fetch_add(3);
    }
};

// A component that traces on the AI thread (UpdateAsync) and on the service thread.
class Tracer : public IComponent
{
public:
    explicit Tracer(Manager* m) : IComponent(m) {}
    uint32_t GetClassId() const override { return COMPONENT_TACTICAL_LEVEL; }
    bool Save(ISave*) override { return true; }
    bool Load(ILoad*) override { return true; }
    void UpdateAsync() override
    {
        for (int i = 0; i < 20; ++i)
            onAI.Trace(*m_Manager->GetComponent<WorldWrapper>(), ++aiRound);
    }
    uint32_t ServiceUpdate(utility::Variant*) override
    {
        if (onService.rays.load() < 3000)
            for (int i = 0; i < 20; ++i)
                onService.Trace(*m_Manager->GetComponent<WorldWrapper>(), ++serviceRound);
        return ASYNC_NOT_FINISHED;
    }
    Tally onAI;
    Tally onService;
    int aiRound = 0;
    int serviceRound = 0;
};

class TracerFactory : public ComponentFactory
{
public:
    IComponent* CreateComponent(Manager* manager, uint32_t classId) override
    {
        if (classId == COMPONENT_TACTICAL_LEVEL)
            return new Tracer(manager);
        return ComponentFactory::CreateComponent(manager, classId);
    }
};

TEST_F(AIWorldTest, ThreeThreadsTraceAtOnceEachOnItsOwnSlot)
{
    TracerFactory factory;
    testkit::LevelManager& manager = TheManager(&factory);
    ASSERT_TRUE(manager.Initialize(&m_Level));
    auto& tracer = *static_cast<Tracer*>(manager.GetComponentSlot(COMPONENT_TACTICAL_LEVEL));
    WorldWrapper& w = *manager.GetComponent<WorldWrapper>();
    Tally onMain;
    for (int frame = 0; frame < 60 || tracer.onService.rays.load() == 0; ++frame)
    {
        manager.BeginFrame(0.033f);
        // The AI thread's pass and the service thread run while the main thread traces.
        for (int i = 0; i < 20; ++i)
            onMain.Trace(w, frame * 20 + i);
        manager.WaitFrame();
        ASSERT_LT(frame, 6000) << "the service thread never traced";
    }
    ASSERT_TRUE(manager.Shutdown());
    EXPECT_EQ(onMain.wrong.load(), 0);
    EXPECT_EQ(tracer.onAI.wrong.load(), 0);
    EXPECT_EQ(tracer.onService.wrong.load(), 0);
    EXPECT_GT(tracer.onAI.rays.load(), 0);
    EXPECT_GT(tracer.onService.rays.load(), 0);
    EXPECT_EQ(onMain.slots.load(), 1u << WorldWrapper::SLOT_MAIN);
    EXPECT_EQ(tracer.onAI.slots.load(), 1u << WorldWrapper::SLOT_AI);
    EXPECT_EQ(tracer.onService.slots.load(), 1u << WorldWrapper::SLOT_SERVICE);
    EXPECT_LE(w.GetCacheSize(), 31u) << "the three threads shared the cached rays";
    DropManager(); // before the factory goes
}

// Every trace is counted once, whether it is a plain ray or a cache miss that stores its entry
// (the counter shares its word with the cache lock), while three threads trace and fill the cache
// past its clears at once.
TEST(AIWorldWrapper, NoTraceGoesUncountedWhileThreadsMissTheCacheAtOnce)
{
    testkit::LevelManager manager;
    WorldWrapper& w = *manager.GetComponent<WorldWrapper>();
    constexpr int kThreads = 3;
    constexpr int kRays = 1500;
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&w, &ready, t]()
            {
                ready.fetch_add(1);
                while (ready.load() < kThreads)
                    std::this_thread::yield();
                for (int i = 0; i < kRays; ++i)
                {
                    // Ends a unit apart per ray and thread: no two share a key.
                    const Vector3 start(float(t) * 5000.0f + float(i), 1.0f, 0.0f);
                    w.CachedTrace(start, start + Vector3(0.0f, -1.0f, 0.0f), 0);
                    w.TraceRay(start, start + Vector3(0.0f, -1.0f, 0.0f), 0);
                }
            });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(w.GetTraceCount(), uint32_t(kThreads * kRays * 2));
    EXPECT_LE(w.GetCacheSize(), WorldWrapper::CACHE_LIMIT + kThreads);
    w.UpdateAsync();
    EXPECT_EQ(w.GetTraceCount(), 0u);
    // The lock's tickets survive the reset: the cache still takes entries.
    w.CachedTrace(Vector3(-7.0f, 1.0f, 0.0f), Vector3(-7.0f, 0.0f, 0.0f), 0);
    EXPECT_EQ(w.GetTraceCount(), 1u);
}

} // namespace
} // namespace Vesk::kavrel::ai
