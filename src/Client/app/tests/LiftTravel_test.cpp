// A lift's travel: when it plays its stop sound as it slows down towards a floor.
#include <cmath>

#include "Client/app/Level.h"
#include "Client/characters/BaseLift.h"
#include "support/ByteStream.h"
#include "support/GameChunkWriter.h"
#include "Client/tests/WorldObjectsFixture.h"

#include <gtest/gtest.h>

namespace Vesk::kavrel
{
namespace
{

using gamechunks::Writer;
using worldtest::LeafWorld;

// The stop sound belongs to the slowing down: it plays once, on the frame after which the
// cabin's coming speed has fallen by more than 5 %, that is the first frame that leaves the cabin
// nearer its floor than 0.7 x speed x ramp time (no sway, the start ramp long over).
class LiftTravel : public ::testing::Test
{
protected:
    void SetUp() override { level.m_World = &world; }
    void TearDown() override
    {
        level.m_UpdateEntitys.Resize(0);
        level.m_World = nullptr;
    }
    LeafWorld world;
    Level level;
};

TEST_F(LiftTravel, TheStopSoundPlaysOnTheFrameThatSlowsTheComingStep)
{
    const WorldObject cabin = world.Add(0x4C463031u, 182, Vector3(0.0f, 0.0f, 0.0f));
    // Axis y, speed 10, ramp time 1, no sway, floors at 0 and 100, starting at floor 0.
    Writer w;
    w.U32(0x1000).U32(0).F32(0.0f).F32(1.0f).F32(0.0f).F32(10.0f).F32(1.0f).F32(0.0f).U32(2).F32(10.0f);
    w.Text("").U32(0).F32(0.0f).U32(0).F32(100.0f).U32(0);
    w.F32(0.0f).F32(0.0f).F32(0.0f).U32(0);
    test::ByteStream s(w.bytes);
    BaseLift lift;
    ASSERT_TRUE(lift.LoadParams(&level, &s, cabin));
    lift.BindObjects();
    ASSERT_TRUE(lift.Call(1));
    ASSERT_EQ(lift.GetState(), BaseLift::STATE_MOVING);

    const float slowing = 0.7f * 10.0f * 1.0f;
    int frames = 0;
    for (; frames < 400 && (lift.m_Flags & BaseLift::F_STOPSOUND) == 0; ++frames)
    {
        const float before = 100.0f - lift.m_LiftNode.m_Position.y;
        lift.Update(0.1f);
        const float after = 100.0f - lift.m_LiftNode.m_Position.y;
        ASSERT_EQ(lift.GetState(), BaseLift::STATE_MOVING);
        if ((lift.m_Flags & BaseLift::F_STOPSOUND) != 0)
        {
            EXPECT_LT(after, slowing);
            EXPECT_GE(before, slowing);
        }
    }
    EXPECT_NE(lift.m_Flags & BaseLift::F_STOPSOUND, 0);
    // Once a travel: the flag stays until the cabin arrives.
    for (int i = 0; i < 100 && lift.GetState() == BaseLift::STATE_MOVING; ++i)
    {
        lift.Update(0.1f);
        if (lift.GetState() == BaseLift::STATE_MOVING)
        {
            EXPECT_NE(lift.m_Flags & BaseLift::F_STOPSOUND, 0);
        }
    }
    EXPECT_EQ(lift.GetState(), BaseLift::STATE_OPENING);
    EXPECT_EQ(lift.m_Flags & BaseLift::F_STOPSOUND, 0);
}

} // namespace
} // namespace Vesk::kavrel
