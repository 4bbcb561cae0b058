// Spheres whose squared distance lies just above the squared sum of their radii, while the
// distance itself still rounds to that sum: they touch (depth 0), and one step further they part.
#include "CollisionTestUtil.h"

#include <cmath>

using namespace Vesk;
using namespace Vesk::test;

namespace
{
class SphereContactRule : public CollisionTest
{
};

// The largest b for which the distance of (rr, b, 0) from the origin, as a float, is still rr.
float LastTouching(float rr)
{
    float lo = 0.0f, hi = rr;
    for (int i = 0; i < 200; ++i)
    {
        const float mid = (lo + hi) * 0.5f;
        if (mid == lo || mid == hi)
            break;
        (Vector3(rr, mid, 0.0f).GetLength() > rr ? hi : lo) = mid;
    }
    return lo;
}
} // namespace

TEST_F(SphereContactRule, TouchingUpToTheRoundingOfTheDistance)
{
    // sums of radii that are powers of two: the float above their square still has them as root
    const float radii[][2] = {{0.5f, 0.5f}, {0.75f, 0.25f}, {0.125f, 0.125f}, {1.5f, 0.5f}};
    for (const auto& r : radii)
    {
        const float rr = r[0] + r[1];
        const float b = LastTouching(rr);
        SCOPED_TRACE(rr);
        // the squared distance is above the squared sum: only the root tells that they touch
        ASSERT_GT(Vector3(rr, b, 0.0f).GetSquaredLength(), rr * rr);
        SphereObj a(r[0], Vector3(rr, b, 0.0f)), o(r[1], Vector3::ZERO);
        ASSERT_EQ(CollideSphereSphere(&a.o, &o.o, 1, c), 1);
        EXPECT_EQ(c[0].depth, 0.0f);
        a.At(Vector3(rr, std::nextafter(b, 1.0f), 0.0f));
        EXPECT_EQ(CollideSphereSphere(&a.o, &o.o, 1, c), 0);
    }
}
