// The four thread slots tracing at once while the world's own cull thread collects frames for the
// main thread and, after each collect, serves the traces queued on its slot. Built on its own
// under ThreadSanitizer too (scripts/build.sh tsan), where a race between the slots, the queue and
// the cull thread fails the run.
#include <gtest/gtest.h>

#include "TerrainWorld/ViewFrame.h"
#include "TraceWorldFixture.h"

namespace Vesk::test
{
namespace
{

TEST_F(TraceWorldTest, FourSlotsTraceWhileTheCullThreadCollectsAndServesTheQueue)
{
    ASSERT_TRUE(LoadHouse({Solid(1, {5, 1, 5}), Solid(2, {5, 1, 15}), Solid(3, {5, 1, -5})}));
    m_World->StartCullThread();
    ASSERT_TRUE(m_World->HasCullThread());
    constexpr int32_t kQueued = 200;
    // Each of the main thread's frames hands the cull thread the next collect.
    const FourSlotCounts counts =
        RunFourSlots(kQueued, std::chrono::seconds(60),
                     [this](uint32_t frame)
                     {
                         Camera camera;
                         camera.SetProjection(1.4f, 4.0f / 3.0f, 0.1f, 200.0f);
                         camera.SetPosition(Vector3(5.0f, 2.0f, 1.0f + float(frame % 8)));
                         m_World->CollectViewForRender(camera);
                     });
    m_World->SuspendThreads(1);
    EXPECT_EQ(counts.wrong, 0);
    EXPECT_EQ(counts.fetched, kQueued) << "after " << counts.frames << " frames";
    EXPECT_GT(m_World->GetNumCollects(), 0u);
    m_World->ResumeThreads(1);
}

} // namespace
} // namespace Vesk::test
