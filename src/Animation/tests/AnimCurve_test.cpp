// Animation curves: rotation packing, looping against clamping, hold interpolation, the key
// search with hints (the galloping rewind among them) and the key setters' checks.
#include "Animation/AnimCurve.h"

#include "tests/support/FatalTrap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

namespace Vesk
{
namespace
{

bool SameBits(const Vector3& a, const Vector3& b)
{
    return a == b;
}

// A vector curve with keys at the times; key k's value is (k, 2k, 3k).
void VectorCurve(AnimCurve& curve, const std::vector<float>& times, bool clamp, uint8_t interpolation = 1)
{
    // The order matters: changing the type discards key contents, and the setter refuses an index
    // not below the key count. As x equals the key index, a linear result shows its place between
    // keys directly.
    curve.SetCurveType(CURVE_3_SAMPLE);
    curve.SetInterpolation(interpolation);
    curve.SetClamp(clamp);
    curve.SetNumKeys(int32_t(times.size()));
    for (size_t k = 0; k < times.size(); ++k)
        curve.SetKeyVector(int32_t(k), times[k], float(k), 2.0f * float(k), 3.0f * float(k));
}

TEST(AnimCurve, PacksRotationComponentsIn16Bits)
{
    // Packing clamps to -1..1, scales by 32767 and cuts toward zero: 0.5 gives 16383.5 and packs
    // as 16383, and 0.99999 gives 32766.67 and packs as 32766. Rounding would turn the latter into
    // a full 1. NaN packs as 0.
    const struct
    {
        float value;
        int16_t packed;
    } kCases[] = {
        {1.0f, 32767},     {-1.0f, -32767},  {0.99999f, 32766}, {-0.99999f, -32766}, {0.5f, 16383},
        {0.0f, 0},         {1.5f, 32767},    {-3.0f, -32767},   {std::numeric_limits<float>::quiet_NaN(), 0},
        {1e30f, 32767},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(AnimCurve::PackComponent(c.value), c.packed) << c.value;
    // Both ends must unpack to exactly 1 and -1, or an identity rotation would come back slightly
    // short.
    EXPECT_EQ(AnimCurve::UnpackComponent(32767), 1.0f);
    EXPECT_EQ(AnimCurve::UnpackComponent(-32767), -1.0f);

    AnimCurve curve;
    curve.SetCurveType(CURVE_4_SAMPLE);
    curve.SetNumKeys(1);
    curve.SetKeyQuat(0, 0.0f, 1.0f, -1.0f, 0.99999f, 0.0f);
    Quaternion q;
    // With a single key, a time far past it still gives that key, so the result shows the packing
    // alone without interpolation.
    curve.EvaluateQuat(5.0f, q);
    EXPECT_EQ(q.x, 1.0f);
    EXPECT_EQ(q.y, -1.0f);
    EXPECT_EQ(q.z, 32766.0f / 32767.0f);
    EXPECT_EQ(curve.GetQuatKeys()[0].Q[2], 32766);
}

TEST(AnimCurve, LoopsOrClampsAtTheLastKey)
{
    const std::vector<float> times = {0.0f, 1.0f, 2.0f, 4.0f};
    AnimCurve clamped, looping;
    VectorCurve(clamped, times, true);
    VectorCurve(looping, times, false);
    Vector3 v;
    // At T: the clamped curve gives the last key and index n - 2, the looping one time 0.
    EXPECT_EQ(clamped.EvaluateVector3(4.0f, v), 2);
    EXPECT_EQ(v, Vector3(3, 6, 9));
    EXPECT_EQ(clamped.EvaluateVector3(9.0f, v), 2);
    EXPECT_EQ(v, Vector3(3, 6, 9));
    EXPECT_EQ(looping.EvaluateVector3(4.0f, v), 0);
    EXPECT_EQ(v, Vector3(0, 0, 0));
    Vector3 wrapped, direct;
    // 12.5 is three lengths of 4 plus 0.5, and these values are exact in binary, so the wrapped
    // result can be compared for equality.
    looping.EvaluateVector3(4.5f + 8.0f, wrapped);
    looping.EvaluateVector3(0.5f, direct);
    EXPECT_TRUE(SameBits(wrapped, direct));
    // Times before the first key are not wrapped: the first interval with a negative u.
    EXPECT_EQ(looping.EvaluateVector3(-0.5f, v), 0);
    // The first interval runs from x = 0 at time 0 to x = 1 at time 1, so u = -0.5 extends the
    // line to x = -0.5.
    EXPECT_FLOAT_EQ(v.x, -0.5f);

    // A loop whose last key time is 0 has no length to wrap into: it holds its last key.
    AnimCurve still;
    VectorCurve(still, {-2.0f, 0.0f}, false);
    // Wrapping by a length of 0 would give NaN. The result is key 1 at index 0, the sole interval.
    EXPECT_EQ(still.EvaluateVector3(3.0f, v), 0);
    EXPECT_EQ(v, Vector3(1, 2, 3));
    EXPECT_FALSE(std::isnan(v.x));

    AnimCurve one;
    VectorCurve(one, {3.0f}, false);
    // One key has no interval at all: the index is 0 and the hint of 5, past the end, must not be
    // used to read a key.
    EXPECT_EQ(one.EvaluateVector3(100.0f, v, 5), 0);
    EXPECT_EQ(v, Vector3(0, 0, 0));
}

TEST(AnimCurve, HoldInterpolationKeepsEachKeyUntilTheNext)
{
    AnimCurve curve;
    VectorCurve(curve, {0.0f, 1.0f, 2.0f}, true, CURVE_INTERP_HOLD);
    Vector3 v;
    // Just before the next key the value is still that of key 0; linear interpolation would give x
    // = 0.99.
    EXPECT_EQ(curve.EvaluateVector3(0.99f, v), 0);
    EXPECT_EQ(v, Vector3(0, 0, 0));
    EXPECT_EQ(curve.EvaluateVector3(1.5f, v), 1);
    EXPECT_EQ(v, Vector3(1, 2, 3));
}

TEST(AnimCurve, RotationsLerpOrSlerp)
{
    AnimCurve curve;
    curve.SetCurveType(CURVE_4_SAMPLE);
    curve.SetNumKeys(2);
    // The second key is a quarter turn about y, as sin and cos of 45 degrees are both the root of
    // one half.
    const float s = std::sqrt(0.5f);
    curve.SetKeyQuat(0, 0.0f, 0, 0, 0, 1);
    curve.SetKeyQuat(1, 1.0f, 0, s, 0, s);
    Quaternion q;
    curve.SetInterpolation(CURVE_INTERP_LINEAR);
    curve.EvaluateQuat(0.5f, q);
    // The expected value goes through the same packing as the stored key, so the loss to 16 bits
    // does not count as an error.
    const float sy = AnimCurve::UnpackComponent(AnimCurve::PackComponent(s));
    EXPECT_FLOAT_EQ(q.y, 0.5f * sy); // not renormalised
    // Halfway, y is about 0.354 and w about 0.854, whose squares add up to about 0.854. A
    // renormalised result would give 1 and fail here.
    EXPECT_LT(q.Dot(q), 0.9f);
    // Every component is lerped on its own.
    AnimCurve lerped;
    lerped.SetCurveType(CURVE_4_SAMPLE);
    lerped.SetInterpolation(CURVE_INTERP_LINEAR);
    lerped.SetNumKeys(2);
    // Four unrelated values per key show a swapped or shared component. The keys lie at 0 and 2,
    // so time 0.5 is u = 0.25, and x goes from 0.25 towards -0.75 and reaches about 0.
    const float a[4] = {0.25f, -0.5f, 0.75f, 0.125f}, b[4] = {-0.75f, 0.25f, 0.5f, 0.625f};
    lerped.SetKeyQuat(0, 0.0f, a[0], a[1], a[2], a[3]);
    lerped.SetKeyQuat(1, 2.0f, b[0], b[1], b[2], b[3]);
    Quaternion l;
    lerped.EvaluateQuat(0.5f, l);
    const float got[4] = {l.x, l.y, l.z, l.w};
    for (int c = 0; c < 4; ++c)
    {
        const float ka = AnimCurve::UnpackComponent(AnimCurve::PackComponent(a[c]));
        const float kb = AnimCurve::UnpackComponent(AnimCurve::PackComponent(b[c]));
        EXPECT_NEAR(got[c], ka + (kb - ka) * 0.25f, 1e-6f) << c;
    }
    curve.SetInterpolation(CURVE_INTERP_SPHERICAL);
    curve.EvaluateQuat(0.5f, q);
    EXPECT_NEAR(q.Dot(q), 1.0f, 1e-4f);
    // Halfway through a quarter turn is 45 degrees, and a quaternion holds the sine of half that
    // angle, pi / 8.
    EXPECT_NEAR(q.y, std::sin(3.14159265f / 8.0f), 1e-4f);
}

TEST(AnimCurve, EveryHintGivesTheSearchsAnswer)
{
    // 1000 keys at uneven times, so that rewinds take the galloping walk.
    std::vector<float> times;
    float t = 0.0f;
    for (int k = 0; k < 1000; ++k)
    {
        times.push_back(t);
        t += 0.25f + float(k % 7) * 0.1f;
    }
    AnimCurve curve;
    VectorCurve(curve, times, true);
    const int32_t n = int32_t(times.size());
    // The samples are a time before the first key, the last key and a time after it, then key
    // times and interval midpoints. A step of 37 shares no factor with the 7-step pattern of gaps,
    // so different gap lengths are met.
    std::vector<float> samples = {-3.0f, times.back(), times.back() + 1.0f};
    for (int k = 0; k < n - 1; k += 37)
    {
        samples.push_back(times[size_t(k)]);
        samples.push_back((times[size_t(k)] + times[size_t(k) + 1]) * 0.5f);
    }
    for (float time : samples)
    {
        Vector3 expected;
        const int32_t index = curve.EvaluateVector3(time, expected, -1);
        // The reference is the last key not after the time, found independently of the curve. The
        // clamp covers the ends: -3 gives -1 and becomes 0, and the last key gives 999 and becomes
        // 998, the last interval.
        int32_t reference = int32_t(std::upper_bound(times.begin(), times.end(), time) - times.begin()) - 1;
        reference = std::clamp(reference, 0, n - 2);
        EXPECT_EQ(index, reference) << time;
        // A hint may change the cost of the search but not its result. These lie below zero, near
        // the answer on both sides, far from it in both directions, and past the last key.
        for (int32_t hint : {-9, 0, 1, index - 300, index - 40, index - 17, index - 16, index - 15, index - 3, index - 1,
                             index, index + 1, index + 2, index + 16, index + 200, n - 2, n - 1, n, 70000})
        {
            Vector3 v;
            EXPECT_EQ(curve.EvaluateVector3(time, v, hint), index) << time << " hint " << hint;
            EXPECT_TRUE(SameBits(v, expected)) << time << " hint " << hint;
        }
    }
}

TEST(AnimCurve, KeySettersCheckTheirIndexAndType)
{
    AnimCurve curve;
    curve.SetCurveType(CURVE_4_SAMPLE);
    curve.SetNumKeys(2);
    curve.SetKeyQuat(0, 0.0f, 0, 0, 0, 1);
    curve.SetKeyQuat(1, 1.0f, 0, 0, 0, 1);
    EXPECT_FATAL(curve.SetKeyQuat(2, 5.0f, 1, 1, 1, 1), "index>=0 && index<m_NumKeys");
    EXPECT_FATAL(curve.SetKeyQuat(-1, 5.0f, 1, 1, 1, 1), "index>=0 && index<m_NumKeys");
    EXPECT_FATAL(curve.SetKeyVector(0, 5.0f, 1, 1, 1), "m_CurveType==CURVE_2_SAMPLE||m_CurveType==CURVE_3_SAMPLE");
    // The refused calls carried time 5, so unchanged key times show that nothing was written
    // before the check.
    EXPECT_EQ(curve.GetKeyTime(0), 0.0f);
    EXPECT_EQ(curve.GetKeyTime(1), 1.0f);

    // A new type keeps the number of keys and discards their contents.
    curve.SetCurveType(CURVE_3_SAMPLE);
    EXPECT_EQ(curve.GetNumKeys(), 2);
    EXPECT_EQ(curve.GetQuatKeys(), nullptr);
    curve.ClearAll();
    Vector3 v(7, 7, 7);
    // Without keys the index is 0 and the output is left as it was, so a caller must give it a
    // starting value.
    EXPECT_EQ(curve.EvaluateVector3(1.0f, v), 0);
    EXPECT_EQ(v, Vector3(7, 7, 7));
}

} // namespace
} // namespace Vesk
