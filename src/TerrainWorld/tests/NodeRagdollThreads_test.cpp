// Other objects collide with a ragdoll while it changes its colliders (run under the thread
// sanitizer too): each collision sees the colliders as they were before or after a change.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "BoxRagdoll.h"

namespace Vesk
{
namespace
{

using test::BoxRagdoll;
using test::Slab;

TEST(NodeRagdollThreads, CollideWaitsWhileTheRagdollChangesItsColliders)
{
    InitCollisionTables();
    Slab slab;
    BoxRagdoll r;
    r.AddBone(Vector3(0.0f, 0.4f, 0.0f), Vector3(1.0f, 1.0f, 1.0f));
    r.AddBone(Vector3(5.0f, 0.4f, 0.0f), Vector3(1.0f, 1.0f, 1.0f));
    CollisionContact c[16];
    const int32_t one = r.Collide(&slab.object, 16, c) / 2;
    std::atomic<bool> stop{false};
    std::thread changer([&] {
        while (!stop)
            r.ToggleLastBone();
    });
    bool consistent = true;
    for (int32_t i = 0; i < 2000; ++i)
    {
        const int32_t n = r.Collide(&slab.object, 16, c);
        consistent = consistent && (n == one || n == 2 * one);
    }
    stop = true;
    changer.join();
    EXPECT_TRUE(consistent);
}

} // namespace
} // namespace Vesk
