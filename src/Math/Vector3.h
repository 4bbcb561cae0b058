// Three-component float vector and axis-aligned box, the engine's basic geometry types.
// Conventions: row vectors, world up is (0, 1, 0).
#pragma once

#include "Core/Log.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace Vesk
{

// The limit is absolute, not relative. Normalize tests a length against it, Matrix4::Orthogonalize
// a dot product, and the two slerps the distance of a cosine from 1 or -1, so changing it moves
// those thresholds together.
inline constexpr float V3D_EPSILON = 1e-6f;
inline constexpr float V3D_PI = 3.1415927f;
inline constexpr float V3D_2PI = 6.2831855f;

class Vector3
{
public:
    float x, y, z;

    static const Vector3 ZERO;

    // Leaves x, y and z uninitialised in a plain local declaration; assign them before reading.
    Vector3() = default;
    constexpr Vector3(float fx, float fy, float fz) : x(fx), y(fy), z(fz) {}

    // Selects by comparison, so index 2 and anything above it lands on z; the assertion is what
    // holds the range to 0..2.
    float operator[](unsigned i) const
    {
        VESK_ASSERT(i < 3);
        return i == 0 ? x : (i == 1 ? y : z);
    }
    float& operator[](unsigned i)
    {
        VESK_ASSERT(i < 3);
        return i == 0 ? x : (i == 1 ? y : z);
    }

    Vector3 operator+(const Vector3& v) const { return Vector3(x + v.x, y + v.y, z + v.z); }
    Vector3 operator-(const Vector3& v) const { return Vector3(x - v.x, y - v.y, z - v.z); }
    Vector3 operator-() const { return Vector3(-x, -y, -z); }
    Vector3 operator*(float s) const { return Vector3(x * s, y * s, z * s); }
    friend Vector3 operator*(float s, const Vector3& v) { return Vector3(v.x * s, v.y * s, v.z * s); }
    // Multiplies by the reciprocal, which can differ in the last bit from dividing each component.
    // Only an exact zero is refused: a divisor as small as 1e-39 still passes, and its reciprocal
    // overflows to infinity.
    Vector3 operator/(float fScalar) const
    {
        VESK_ASSERT(fScalar != 0.0f);
        const float inv = 1.0f / fScalar;
        return Vector3(x * inv, y * inv, z * inv);
    }

    Vector3& operator+=(const Vector3& v)
    {
        x += v.x;
        y += v.y;
        z += v.z;
        return *this;
    }
    Vector3& operator-=(const Vector3& v)
    {
        x -= v.x;
        y -= v.y;
        z -= v.z;
        return *this;
    }
    Vector3& operator*=(float s)
    {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    // Uses the same reciprocal as operator/, so both forms round alike.
    Vector3& operator/=(float fScalar)
    {
        VESK_ASSERT(fScalar != 0.0f);
        const float inv = 1.0f / fScalar;
        x *= inv;
        y *= inv;
        z *= inv;
        return *this;
    }

    // Bit-for-bit comparison: +0 and -0 differ, a NaN equals the same NaN pattern.
    bool operator==(const Vector3& v) const
    {
        return std::bit_cast<uint32_t>(x) == std::bit_cast<uint32_t>(v.x) &&
               std::bit_cast<uint32_t>(y) == std::bit_cast<uint32_t>(v.y) &&
               std::bit_cast<uint32_t>(z) == std::bit_cast<uint32_t>(v.z);
    }
    bool operator!=(const Vector3& v) const { return !(*this == v); }

    float Dot(const Vector3& v) const { return x * v.x + y * v.y + z * v.z; }
    // Order matters: (1, 0, 0) x (0, 1, 0) gives (0, 0, 1), and swapping the operands flips the
    // sign.
    Vector3 Cross(const Vector3& v) const
    {
        return Vector3(y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x);
    }
    float GetSquaredLength() const { return x * x + y * y + z * z; }
    float GetLength() const { return std::sqrt(x * x + y * y + z * z); }

    // Vectors not longer than 1e-6 stay unchanged.
    void Normalize()
    {
        const float len = GetLength();
        // A NaN length fails this test too, so such a vector is left as it is.
        if (len > V3D_EPSILON)
        {
            const float inv = 1.0f / len;
            x *= inv;
            y *= inv;
            z *= inv;
        }
    }
    // Reports the length from before the scaling, even when the vector is too short to be scaled:
    // (3, 0, 4) reports 5 and becomes (0.6, 0, 0.8). length is written first, so it must not refer
    // to a component of this vector.
    void NormalizeGetLength(float& length)
    {
        length = GetLength();
        if (length > V3D_EPSILON)
        {
            const float inv = 1.0f / length;
            x *= inv;
            y *= inv;
            z *= inv;
        }
    }
    // The result is not unit length for a vector at or below the limit; a zero vector comes back
    // as zero.
    Vector3 GetNormalized() const
    {
        Vector3 v = *this;
        v.Normalize();
        return v;
    }

    void Set(float fx, float fy, float fz)
    {
        x = fx;
        y = fy;
        z = fz;
    }
};

// The class is still incomplete inside its own body, so the member is declared const there and can
// become constexpr only here.
inline constexpr Vector3 Vector3::ZERO{0.0f, 0.0f, 0.0f};

inline float DotProduct(const Vector3& a, const Vector3& b)
{
    return a.Dot(b);
}
inline Vector3 CrossProduct(const Vector3& a, const Vector3& b)
{
    return a.Cross(b);
}

// Axis-aligned box: min corner, then max corner.
struct Box3
{
    // Nothing here enforces min <= max; whoever fills the box keeps that order.
    Vector3 min;
    Vector3 max;
};

} // namespace Vesk
