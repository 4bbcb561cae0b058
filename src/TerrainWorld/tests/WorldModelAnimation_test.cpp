// A world model's animation by time: one-shot ends, loops, reverse play, a zero span, and play
// only while drawn.
#include <gtest/gtest.h>

#include "TerrainWorld/TWorldAnimationController.h"
#include "TerrainWorld/TWorldModel.h"

namespace Vesk
{
namespace
{

// Each case starts a controller on a model of its own, takes one step and checks both the returned
// running state and the time.
TEST(WorldModelAnimation, TimeRunsToItsEndOrWraps)
{
    struct Case
    {
        const char* what;
        float from, to, speed;
        uint16_t flags;
        float dt;
        bool running;
        float time;
    };
    const uint16_t LOOP = TWorldAnimationController::ANIM_LOOP;
    // Worked wraps: from 1 to 3 at speed 1, a step of 2.5 reaches 3.5, which is 0.5 past the end,
    // so the time is 1.5. Played in reverse from 3 to 1 at speed 2, a step of 1.5 reaches 0, which
    // is 1 past the end, so the time is 3 - 1 = 2.
    const Case cases[] = {
        {"one-shot within", 0.0f, 2.0f, 1.0f, 0, 1.5f, true, 1.5f},
        {"one-shot overshoot ends at its end", 0.0f, 2.0f, 1.0f, 0, 2.5f, false, 2.0f},
        {"one-shot reverse ends at its start", 2.0f, 0.0f, 1.0f, 0, 3.0f, false, 0.0f},
        {"loop wraps by the overshoot", 1.0f, 3.0f, 1.0f, LOOP, 2.5f, true, 1.5f},
        {"loop wraps more than a span", 1.0f, 3.0f, 1.0f, LOOP, 5.5f, true, 2.5f},
        {"reverse loop wraps from the end", 3.0f, 1.0f, 2.0f, LOOP, 1.5f, true, 2.0f},
        {"speed scales the step", 0.0f, 10.0f, 4.0f, 0, 1.0f, true, 4.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TWorldModel model;
        TWorldAnimationController a;
        // A start time of -1 lets play begin at the from value; a time given here would be used
        // instead.
        ASSERT_TRUE(a.Set(&model, c.from, c.to, c.speed, c.flags, -1.0f));
        model.m_TMState |= 0x400u; // drawn this frame
        EXPECT_EQ(a.Advance(c.dt, 0), c.running);
        EXPECT_FLOAT_EQ(a.m_Time, c.time);
    }
}

TEST(WorldModelAnimation, AZeroSpanNeverRunsNorDivides)
{
    TWorldModel model;
    TWorldAnimationController a;
    EXPECT_FALSE(a.Set(&model, 2.0f, 2.0f, 1.0f, TWorldAnimationController::ANIM_LOOP, -1.0f));
    EXPECT_FALSE(a.Advance(1.0f, 0));
    // Forced active, the wrap of a zero span stays at its start.
    a.m_Active = 1;
    a.m_Flags = TWorldAnimationController::ANIM_LOOP;
    EXPECT_TRUE(a.Advance(1.0f, 0));
    EXPECT_FLOAT_EQ(a.m_Time, 2.0f);
}

TEST(WorldModelAnimation, PlaysOnlyWhileDrawnWhenAsked)
{
    TWorldModel model;
    TWorldAnimationController a;
    ASSERT_TRUE(a.Set(&model, 0.0f, 1.0f, 1.0f,
                      TWorldAnimationController::ANIM_WHEN_DRAWN | TWorldAnimationController::ANIM_LOOP, -1.0f));
    EXPECT_TRUE(a.Advance(1.5f, 0));
    EXPECT_FLOAT_EQ(a.m_Time, 1.5f) << "not drawn: the time is not wrapped nor handed over";
    model.m_TMState |= 0x400u;
    // A step of zero is enough to wrap the waiting 1.5 to 0.5, because the model now counts as
    // drawn.
    EXPECT_TRUE(a.Advance(0.0f, 0));
    EXPECT_FLOAT_EQ(a.m_Time, 0.5f);
    EXPECT_EQ(model.m_TMState & 0x400u, 0u) << "the drawn mark is taken";
}

} // namespace
} // namespace Vesk
