// A lift's travel: when it plays its stop sound as it slows down towards a floor, the cabin that
// follows the lift after rendering, and the saved state of each of its states.
#include <cmath>
#include <filesystem>
#include <string>

#include "Client/app/Level.h"
#include "Client/characters/BaseLift.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/LoadBuffer.h"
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
// Axis y, speed 10, ramp time 1, no sway, floors at 0 and 100, starting at floor 0.
gamechunks::Bytes TwoFloors()
{
    Writer w;
    w.U32(0x1000).U32(0).F32(0.0f).F32(1.0f).F32(0.0f).F32(10.0f).F32(1.0f).F32(0.0f).U32(2).F32(10.0f);
    w.Text("").U32(0).F32(0.0f).U32(0).F32(100.0f).U32(0);
    w.F32(0.0f).F32(0.0f).F32(0.0f).U32(0);
    return w.bytes;
}

class LiftTravel : public ::testing::Test
{
protected:
    void SetUp() override { level.m_World = &world; }
    void TearDown() override
    {
        level.m_UpdateEntitys.Resize(0);
        level.m_World = nullptr;
    }
    bool Load(BaseLift& lift)
    {
        const WorldObject cabin = world.Add(0x4C463031u, 182, Vector3(0.0f, 0.0f, 0.0f));
        test::ByteStream s(TwoFloors());
        if (!lift.LoadParams(&level, &s, cabin))
            return false;
        lift.BindObjects();
        return true;
    }
    LeafWorld world;
    Level level;
};

TEST_F(LiftTravel, TheStopSoundPlaysOnTheFrameThatSlowsTheComingStep)
{
    BaseLift lift;
    ASSERT_TRUE(Load(lift));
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

// The cabin object follows the lift after rendering, by the step of the frame before, and stands
// at its floor when the lift arrives.
TEST_F(LiftTravel, TheCabinFollowsAfterRenderingAndArrivesAtTheFloor)
{
    BaseLift lift;
    ASSERT_TRUE(Load(lift));
    ASSERT_TRUE(lift.Call(1));
    for (int i = 0; i < 400 && lift.GetState() == BaseLift::STATE_MOVING; ++i)
    {
        const float before = world.m_Objects[lift.m_Object].matrix.GetTranslation().y;
        lift.Update(0.1f);
        const Vector3 step = lift.m_FrameStep;
        lift.PostRenderUpdate(0.1f);
        EXPECT_NEAR(world.m_Objects[lift.m_Object].matrix.GetTranslation().y, before + step.y, 1e-4f);
    }
    ASSERT_EQ(lift.GetState(), BaseLift::STATE_OPENING);
    EXPECT_NEAR(world.m_Objects[lift.m_Object].matrix.GetTranslation().y, 100.0f, 1e-3f);
}

// A saved lift comes back in the state it was saved in, each of the five, at its place; a saved
// ramp time of 0, which the speed ramps divide by, refuses the state.
TEST_F(LiftTravel, ASavedLiftComesBackInEachOfItsStates)
{
    if (!LoadBuffer::IsInitialized())
        LoadBuffer::Initialize(1u << 20);
    std::filesystem::create_directories(VESK_TEST_TMP_DIR);
    const std::string path = std::string(VESK_TEST_TMP_DIR) + "/lift_states.bin";
    for (uint8_t state = BaseLift::STATE_MOVING; state <= BaseLift::STATE_WAITING + 1; ++state)
    {
        SCOPED_TRACE(testing::Message() << "state " << int(state));
        const bool broken = state > BaseLift::STATE_WAITING;
        BaseLift lift;
        ASSERT_TRUE(Load(lift));
        lift.m_State = broken ? uint8_t(BaseLift::STATE_IDLE) : state;
        if (broken)
            lift.m_AccelTime = 0.0f;
        lift.m_LiftNode.m_Position = Vector3(0.0f, 42.0f, 0.0f);
        {
            ISave* save = ISave::CreateInterface(ISave::KIND_DEFAULT, path.c_str());
            ASSERT_NE(save, nullptr);
            save->BeginChunk(0x4C494653u);
            EXPECT_TRUE(lift.SaveState(save));
            save->EndChunk();
            EXPECT_TRUE(save->Close());
            save->Release();
        }
        level.m_UpdateEntitys.Resize(0);
        BaseLift copy;
        ASSERT_TRUE(Load(copy));
        ILoad* load = ILoad::CreateInterface(ILoad::KIND_FILE, path.c_str());
        ASSERT_NE(load, nullptr);
        ASSERT_TRUE(load->BeginChunk());
        EXPECT_EQ(copy.LoadState(load), !broken);
        load->Release();
        level.m_UpdateEntitys.Resize(0);
        // The loaded lift registered itself under its saved id; later cases must not find it.
        ILoad::ClearPointers();
        if (broken)
        {
            EXPECT_FLOAT_EQ(copy.m_AccelTime, 1.0f);
            continue;
        }
        EXPECT_EQ(copy.GetState(), state);
        EXPECT_FLOAT_EQ(copy.m_LiftNode.m_Position.y, 42.0f);
    }
}

} // namespace
} // namespace Vesk::kavrel
