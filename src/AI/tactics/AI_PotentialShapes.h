// The plain potentials' shapes (those that ask nothing of the world) as inline functions of a
// point's horizontal coordinates, shared by a record's Value, the field's sum at one point and
// its sum over many points, so that the three give the same bits. The arithmetic and its order
// are those AI_Potential.h describes.
#pragma once

#include <cmath>
#include <cstdint>

#include "AI/tactics/AI_Potential.h"
#include "Core/AssertText.h"

namespace Vesk::kavrel::ai::shapes
{

// exp(a), 100000 above 13.5. Below -104 the single-precision exponential is +0 (its nearest
// float), so the library call and its underflow path are skipped.
inline float ClampedExp(float a)
{
    if (a < -104.0f)
        return 0.0f;
    return a > 13.5f ? 100000.0f : std::exp(a);
}

inline utility::ScaledOffset Offset(const Vector3& centre, float scale, float x, float z)
{
    const float u = (x - centre.x) * scale;
    const float v = (z - centre.z) * scale;
    const float U = u * u;
    const float V = v * v;
    return {U, V, U + V};
}

inline float PotentialShape(const utility::ScaledOffset& o)
{
    const float d2 = o.D * o.D;
    return 1.0f / (1.0f + 3.0f * o.U + 3.0f * o.V + 16.0f * d2 * o.D);
}

inline float FixPointShape(const utility::ScaledOffset& o)
{
    const float uu = o.U * o.U;
    const float vv = o.V * o.V;
    const float e = ClampedExp(-4.0f * uu - 4.0f * vv);
    return 0.05f * o.U - e + 0.05f * o.V;
}

inline float ConeShape(const utility::ScaledOffset& o)
{
    const float sum = o.U + o.V;
    const float root = std::sqrt(sum);
    const float argument = 1.0f + 1.8f * root;
    return std::log(argument);
}

inline float EllipseShape(const Vector3& centre, float scale, const Vector3& direction, float px, float pz)
{
    const float dx = px - centre.x;
    const float dz = pz - centre.z;
    const float dist = std::sqrt(dx * dx + dz * dz);
    const float proj = direction.x * dx + direction.y * 0.0f + direction.z * dz;
    const float perp2 = dist * dist - proj * proj;
    float x = 0.0f;
    float y = scale;
    if (perp2 > 1e-6f)
    {
        x = std::sqrt(perp2) * scale;
        y = proj * scale;
    }
    VESK_ASSERT_TEXT(x <= 1000.0f, "x <= 1000.0f");
    VESK_ASSERT_TEXT(x >= -1000.0f, "x >= -1000.0f");
    VESK_ASSERT_TEXT(y <= 1000.0f, "y <= 1000.0f");
    VESK_ASSERT_TEXT(y >= -1000.0f, "y >= -1000.0f");
    const float x2 = x * x;
    const float y2 = y * y;
    return 1.0f / (1.0f + 22.0f * x2 + 4.0f * y2);
}

inline float WellShape(const Vector3& centre, float scale, float px, float pz)
{
    const utility::ScaledOffset o = Offset(centre, scale, px, pz);
    const float r = std::sqrt(o.D);
    if (r > 4.0f)
        return 0.05316123f * r + 1.7441672f;
    const float q = 0.5f / (0.01f * o.V + 0.01f * o.U + 1.0f) + 0.8f;
    const float qq = std::pow(q, 2.0f);
    const float d2 = o.D * o.D;
    const float p2 = qq * qq;
    return ((0.5220063f * d2 - 9.211875f * r * o.D) / (5.2200627f * d2 + 1.0f) + 1.0f) * 0.5f * p2 + 1.2f;
}

// The shape of a plain record at (x, z), before its weight.
inline float Shape(const utility::Potential& r, float x, float z)
{
    return PotentialShape(Offset(r.centre, r.scale, x, z));
}
inline float Shape(const utility::InversePotential& r, float x, float z)
{
    return 1.0f - PotentialShape(Offset(r.centre, r.scale, x, z));
}
inline float Shape(const utility::FixPointPotential& r, float x, float z)
{
    return FixPointShape(Offset(r.centre, r.scale, x, z));
}
inline float Shape(const utility::ConePotential& r, float x, float z)
{
    return ConeShape(Offset(r.centre, r.scale, x, z));
}
inline float Shape(const EllipsePotential& r, float x, float z)
{
    return EllipseShape(r.centre, r.scale, r.direction, x, z);
}
inline float Shape(const WellPotential& r, float x, float z)
{
    return WellShape(r.centre, r.scale, x, z);
}

// Adds to totals[i] the value Sum gives at points[i] from that total, for count points: the
// records that only compute are added list by list over a block of points, those that ask the
// world point by point in Sum's order.
void SumPoints(const FieldPotentials& potentials, const Vector3* points, uint32_t count, float* totals);

} // namespace Vesk::kavrel::ai::shapes
