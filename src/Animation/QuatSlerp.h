// Spherical interpolation of rotation keys along the shorter arc, as animation samples it many
// times a frame. Between keys (0 <= t <= 1) the weights sin((1 - t) theta) / sin(theta) and
// sin(t theta) / sin(theta) come without library calls and agree with the exact ones to float
// rounding (1.2e-7):
// - keys close together (cos theta >= 0.95, neighbouring keys of an animation) sum the first four
//   terms of the weights' series in cos(theta) - 1;
// - others take the angle from a polynomial arc cosine (Abramowitz and Stegun 4.4.46, error 2e-8)
//   and the sines from their series to the 11th power (error 6e-8 on the quarter turn that these
//   angles stay within).
// Parallel keys (cos >= 0.9999) and times outside the interval take the platform's slerp, which
// blends linearly there.
#pragma once

#include "Math/Vector4.h"
#include "Platform/d3dx/D3DXMath.h"

#include <cmath>

namespace Vesk::detail
{

// acos(x) / sqrt(1 - x) for 0 <= x <= 1. The polynomials are summed in pairs of terms (Estrin's
// scheme), so that their products do not wait on one another.
inline float ArcCosUnitOverRoot(float x)
{
    const float x2 = x * x, x4 = x2 * x2;
    const float p01 = 1.5707963050f - 0.2145988016f * x, p23 = 0.0889789874f - 0.0501743046f * x;
    const float p45 = 0.0308918810f - 0.0170881256f * x, p67 = 0.0066700901f - 0.0012624911f * x;
    return (p01 + p23 * x2) + (p45 + p67 * x2) * x4;
}

// sin(y) for 0 <= y <= pi / 2.
inline float SineQuarter(float y)
{
    const float y2 = y * y, y4 = y2 * y2;
    const float p01 = -1.6666667e-1f + 8.3333333e-3f * y2, p23 = -1.9841270e-4f + 2.7557319e-6f * y2;
    const float p = p01 + (p23 - 2.5052108e-8f * y4) * y4;
    return y + y * y2 * p;
}

inline Quaternion SlerpShorterArc(const Quaternion& a, const Quaternion& b, float t)
{
    float c = a.Dot(b);
    float sign = 1.0f;
    if (c < 0.0f)
    {
        c = -c;
        sign = -1.0f;
    }
    if (!(c < 0.9999f && t >= 0.0f && t <= 1.0f))
    {
        D3DXQUATERNION qa{a.x, a.y, a.z, a.w}, qb{b.x, b.y, b.z, b.w}, r;
        D3DXQuaternionSlerp(&r, &qa, &qb, t);
        return Quaternion(r.x, r.y, r.z, r.w);
    }
    if (c >= 0.95f)
    {
        // sin(t theta) / sin(theta) = t (1 + b1 (1 + b2 (1 + b3 (1 + b4)))), with
        // bi = (t^2 - i^2) (c - 1) / (i (2 i + 1)); the same with 1 - t for the other weight.
        const float cm1 = c - 1.0f, d = 1.0f - t, t2 = t * t, d2 = d * d;
        float ct = 1.0f, cd = 1.0f;
        for (int i = 4; i >= 1; --i)
        {
            const float u = 1.0f / float(i * (2 * i + 1)), v = float(i) / float(2 * i + 1);
            ct = 1.0f + (u * t2 - v) * cm1 * ct;
            cd = 1.0f + (u * d2 - v) * cm1 * cd;
        }
        const float wa = d * cd, wb = sign * t * ct;
        return Quaternion(a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb);
    }
    // sin(theta) = sqrt((1 - c)(1 + c)): 1 - c is exact, and the division need not wait for the
    // angle.
    const float root = std::sqrt(1.0f - c);
    const float inv = 1.0f / (root * std::sqrt(1.0f + c));
    const float theta = root * ArcCosUnitOverRoot(c);
    const float wa = SineQuarter((1.0f - t) * theta) * inv, wb = sign * SineQuarter(t * theta) * inv;
    return Quaternion(a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb);
}

} // namespace Vesk::detail
