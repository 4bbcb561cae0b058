// The polynomial slerp of rotation keys against the platform's slerp and an exact one in double
// precision, over the whole arc, near parallel keys and outside the interval.
#include "Animation/QuatSlerp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace Vesk
{
namespace
{

Quaternion Platform(const Quaternion& a, const Quaternion& b, float t)
{
    D3DXQUATERNION qa{a.x, a.y, a.z, a.w}, qb{b.x, b.y, b.z, b.w}, r;
    D3DXQuaternionSlerp(&r, &qa, &qb, t);
    return Quaternion(r.x, r.y, r.z, r.w);
}

TEST(QuatSlerp, MatchesTheExactSlerpOverTheWholeArc)
{
    std::mt19937 rng(11);
    std::normal_distribution<float> n(0.0f, 1.0f);
    auto unit = [&]()
    {
        Quaternion q(n(rng), n(rng), n(rng), n(rng));
        const float len = std::sqrt(q.Dot(q));
        return Quaternion(q.x / len, q.y / len, q.z / len, q.w / len);
    };
    double worst = 0.0;
    for (int i = 0; i < 4000; ++i)
    {
        const Quaternion a = unit();
        // Far apart, opposite hemispheres and close neighbours alike.
        Quaternion b = unit();
        if (i % 3 == 1)
            b = Quaternion(a.x + 0.02f * b.x, a.y + 0.02f * b.y, a.z + 0.02f * b.z, a.w + 0.02f * b.w);
        const float t = float(i % 101) / 100.0f;
        const Quaternion s = detail::SlerpShorterArc(a, b, t);
        double c = double(a.Dot(b)), sign = 1.0;
        if (c < 0.0)
        {
            c = -c;
            sign = -1.0;
        }
        if (c >= 0.9999)
        {
            // Parallel keys blend linearly, exactly as the platform does.
            const Quaternion p = Platform(a, b, t);
            EXPECT_EQ(s.x, p.x);
            EXPECT_EQ(s.w, p.w);
            continue;
        }
        const double theta = std::acos(c), st = std::sin(theta);
        const double wa = std::sin((1.0 - t) * theta) / st, wb = sign * std::sin(t * theta) / st;
        const double exact[4] = {a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb};
        const float got[4] = {s.x, s.y, s.z, s.w};
        for (int k = 0; k < 4; ++k)
            worst = std::max(worst, std::fabs(got[k] - exact[k]));
    }
    EXPECT_LT(worst, 5e-7);
    // Outside the interval (samples before a track's first key) the platform's slerp extrapolates.
    const Quaternion a(0, 0, 0, 1), b(0, 0.6f, 0, 0.8f);
    for (float t : {-0.5f, 1.5f})
    {
        const Quaternion s = detail::SlerpShorterArc(a, b, t), p = Platform(a, b, t);
        EXPECT_EQ(s.y, p.y) << t;
        EXPECT_EQ(s.w, p.w) << t;
    }
}

} // namespace
} // namespace Vesk
