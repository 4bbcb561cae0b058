// A fast body's sweep spheres at the physics hand-off while another thread slot traces through
// the same room (run under the thread sanitizer too): the traces always see the body as a body,
// and the sweep's gathering never meets theirs.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "TerrainWorld/NodeBodyPhysicsController.h"
#include "TerrainWorld/TWorldTraceCollision.h"
#include "FallingCrateFixture.h"

namespace Vesk
{
namespace
{

class NodeBodySweepThreads : public test::FallingCrateTest
{
protected:
    NodeBodyPhysicsController* Body(uint32_t saveId)
    {
        return dynamic_cast<NodeBodyPhysicsController*>(BySaveId(saveId)->m_PhysicsCtrl);
    }
};

TEST_F(NodeBodySweepThreads, AnotherSlotTracesTheBodyWhileItsSpheresSweep)
{
    // A thin floor, a crate thrown down at it each frame so that its sweep spheres always run,
    // and a second crate at rest beside it that the other slot's ray has to hit.
    worldfile::BrushDesc thin = Floor();
    thin.scale = {9, 0.05f, 9};
    Load({thin, Crate(2, {5, 4, 5}), Crate(3, {8, 2, 5}, 0)});
    Frame(1.0f / 60.0f);
    ASSERT_NE(Body(2), nullptr);
    ASSERT_GT(Body(2)->GetNumSweepTests(), 0);
    TWorldModel* still = BySaveId(3);
    ASSERT_NE(still, nullptr);

    std::atomic<bool> stop{false};
    std::atomic<int32_t> traces{0};
    std::atomic<int32_t> wrong{0};
    std::thread other(
        [&]
        {
            TWorldTraceCollision& tracer = m_World->m_Tracer[2];
            while (!stop.load())
            {
                TraceResult r;
                const Vector3 from(8.0f, 2.0f, 1.0f);
                if (!tracer.TraceRay(from, {0, 0, 1}, 8.0f, 3, r, nullptr, nullptr) || r.HitObject != still)
                    ++wrong;
                // Down through the thrown crate's column: hits it or the floor below.
                TraceResult down;
                tracer.TraceRay(Vector3(5.0f, 6.0f, 5.0f), {0, -1, 0}, 8.0f, 3, down, nullptr, nullptr);
                ++traces;
            }
        });
    // 240 frames at least, and on until the other slot has traced a while beside them: on a
    // loaded machine its thread may not have run at all in the first 240.
    for (int32_t i = 0; (i < 240 || traces.load() < 100) && i < 240 * 100 && wrong.load() == 0; ++i)
    {
        if (NodeBodyPhysicsController* body = Body(2))
            body->SetLinearVelocity(Vector3(0, -400, 0));
        Frame(1.0f / 60.0f);
    }
    stop = true;
    other.join();
    EXPECT_GT(traces.load(), 0);
    EXPECT_EQ(wrong.load(), 0) << "of " << traces.load() << " traces";
}

} // namespace
} // namespace Vesk
