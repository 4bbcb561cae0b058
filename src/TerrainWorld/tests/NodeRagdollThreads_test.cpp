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
    std::thread changer(
        [&]
        {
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

// The physics thread turns the ragdoll on and off while the main thread reads its state and
// changes another of its bits: neither side's change is lost.
TEST(NodeRagdollThreads, StateBitsChangedFromTwoThreadsAreNotLost)
{
    struct WaterRagdoll : BoxRagdoll
    {
        void SetWater(bool on)
        {
            if (on)
                m_Flags |= F_IN_WATER;
            else
                m_Flags &= ~uint32_t(F_IN_WATER);
        }
    };
    WaterRagdoll r;
    constexpr int32_t kRounds = 20000;
    std::thread physics(
        [&]
        {
            for (int32_t i = 0; i < kRounds; ++i)
            {
                r.DoEnable();
                r.DoDisable();
            }
            r.DoEnable();
        });
    int32_t reads = 0;
    for (int32_t i = 0; i < kRounds; ++i)
    {
        r.SetWater((i & 1) == 0);
        reads += r.IsDisabled() ? 1 : 0;
    }
    r.SetWater(true);
    physics.join();
    (void)reads;
    EXPECT_FALSE(r.IsDisabled());
    EXPECT_TRUE(r.IsInWater());
}

} // namespace
} // namespace Vesk
