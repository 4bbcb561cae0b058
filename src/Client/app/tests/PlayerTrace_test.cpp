#include "Client/app/PlayerTrace.h"

#include <gtest/gtest.h>

#include <cmath>


namespace Vesk::kavrel
{
namespace
{

// The view's yaw turns as the figures' angles do: a figure at angle a faces (sin a, 0, cos a).
TEST(PlayerTrace, TheViewsYawFollowsTheFiguresAngles)
{
    for (const float degrees : {0.0f, 30.0f, 90.0f, 135.0f, -45.0f, -170.0f})
    {
        const float a = degrees * 3.14159265f / 180.0f;
        EXPECT_NEAR(degrees, ViewYawDegrees(Vector3(2.0f * std::sin(a), 0.7f, 2.0f * std::cos(a))), 0.01f)
            << degrees;
    }
    EXPECT_EQ(0.0f, ViewYawDegrees(Vector3(0.0f, -1.0f, 0.0f))); // straight down
    EXPECT_EQ("Player trace: frame 42, figure at (1.0, -2.5, 300.1), view yaw 90.0",
              PlayerTraceLine(42, Vector3(1.0f, -2.5f, 300.06f), Vector3(1.0f, 0.0f, 0.0f)));
}

} // namespace
} // namespace Vesk::kavrel
