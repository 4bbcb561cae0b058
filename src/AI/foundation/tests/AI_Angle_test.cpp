/*
 * Checks that Angle keeps its value in the range from 0 up to but not including 2pi, and that
 * difference, direction and stepwise rotation all take the shorter way round, including across
 * zero. Exact comparison is kept for results that must not carry rounding; the others allow a
 * small error.
 */
#include "AI/foundation/AI_Angle.h"

#include <cmath>

#include <gtest/gtest.h>

#include "Core/UnitTest.h"

namespace Vesk::kavrel::ai::utility
{
namespace
{

constexpr float kPi = 3.1415927410125732f;
constexpr float k2Pi = 6.2831854820251465f;

TEST(AIAngle, NormalisesIntoTheHalfOpenTurn)
{
    EXPECT_EQ(Angle(k2Pi).Get(), 0.0f);
    EXPECT_EQ(Angle(-k2Pi).Get(), 0.0f);
    EXPECT_FLOAT_EQ(Angle(-0.1f).Get(), k2Pi - 0.1f);
    // About 100 turns plus 1.5, so one subtraction of 2pi would not be enough.
    const float big = Angle(629.8185f).Get();
    EXPECT_GE(big, 0.0f);
    EXPECT_LT(big, k2Pi);
    // A tiny negative value whose sum with 2pi rounds to 2pi becomes 0, never 2pi.
    EXPECT_EQ(Angle(-1e-8f).Get(), 0.0f);
    EXPECT_TRUE(Angle::UnitTest());
}

TEST(AIAngle, TheSelfTestIsRegisteredUnderItsName)
{
    const auto* registry = Testing::ITest::GetRegistry();
    ASSERT_NE(registry, nullptr);
    bool found = false;
    // Run's result goes into found, so the test fails both when the name is missing and when the
    // self test fails.
    for (Testing::ITest* test : *registry)
        if (test->GetName() == "Class::Angle")
            found = test->Run();
    EXPECT_TRUE(found);
}

TEST(AIAngle, FromDirectionVectors)
{
    // Zero points along -Z and the angle grows through -X, +Z and +X.
    EXPECT_FLOAT_EQ(Angle(Vector3(0, 0, -1)).Get(), 0.0f);
    EXPECT_FLOAT_EQ(Angle(Vector3(-1, 0, 0)).Get(), kPi / 2);
    EXPECT_FLOAT_EQ(Angle(Vector3(1, 0, 0)).Get(), 3 * kPi / 2);
    EXPECT_FLOAT_EQ(Angle(Vector3(0, 0, 1)).Get(), kPi);
}

TEST(AIAngle, DifferenceTakesTheShortWay)
{
    EXPECT_NEAR(Angle::Difference(0.1f, k2Pi - 0.1f), 0.2f, 1e-6f);
    EXPECT_NEAR(Angle::Difference(1.0f, 2.5f), 1.5f, 1e-6f);
    EXPECT_EQ(Angle::Difference(1.0f, 1.0f), 0.0f);
}

TEST(AIAngle, RotateDirection)
{
    struct Case
    {
        float from, to;
        Angle::Direction expected;
    };
    // LEFT is the growing angle. From 0.5 to 3.0 is 2.5, less than pi, so LEFT; to 4.0 it is 3.5,
    // so the shorter way is RIGHT. Equal angles and an exact half turn also give RIGHT.
    const Case cases[] = {
        {0.1f, k2Pi - 0.1f, Angle::RIGHT}, {k2Pi - 0.1f, 0.1f, Angle::LEFT}, {1.0f, 1.5f, Angle::LEFT},
        {1.5f, 1.0f, Angle::RIGHT},        {1.0f, 1.0f, Angle::RIGHT},       {0.0f, kPi, Angle::RIGHT},
        {0.5f, 3.0f, Angle::LEFT},         {3.0f, 5.0f, Angle::LEFT},        {0.5f, 4.0f, Angle::RIGHT},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Angle(c.from).GetRotateDirection(Angle(c.to)), c.expected) << c.from << " -> " << c.to;
}

TEST(AIAngle, RotateTowardsIsBoundedByTheStep)
{
    // The return value is the signed turn made. The gap of 0.5 is below the step of 2.0, so the
    // angle stops on the target without overshooting.
    Angle a(1.0f);
    EXPECT_FLOAT_EQ(a.RotateTowards(Angle(1.5f), 2.0f), 0.5f);
    EXPECT_FLOAT_EQ(a.Get(), 1.5f);

    Angle b(1.5f);
    EXPECT_FLOAT_EQ(b.RotateTowards(Angle(1.0f), 2.0f), -0.5f);
    EXPECT_FLOAT_EQ(b.Get(), 1.0f);

    Angle c(1.0f);
    EXPECT_FLOAT_EQ(c.RotateTowards(Angle(2.0f), 0.25f), 0.25f);
    EXPECT_FLOAT_EQ(c.Get(), 1.25f);

    // The target lies 1.05 below through zero, so the step of 0.1 goes down: 0.05 - 0.1 wraps to
    // 2pi - 0.05.
    Angle d(0.05f);
    EXPECT_FLOAT_EQ(d.RotateTowards(Angle(k2Pi - 1.0f), 0.1f), -0.1f);
    EXPECT_NEAR(d.Get(), k2Pi - 0.05f, 1e-6f);

    Angle e(2.0f);
    EXPECT_EQ(std::fabs(e.RotateTowards(Angle(3.0f), 0.0f)), 0.0f);
    EXPECT_FLOAT_EQ(e.Get(), 2.0f);
}

} // namespace
} // namespace Vesk::kavrel::ai::utility
