// A heading about the vertical axis, always kept in [0, 2pi). Heading 0 faces -Z, pi/2 faces -X,
// pi faces +Z and 3pi/2 faces +X.
#pragma once

#include <cstdint>

#include "Math/Vector3.h"

namespace Vesk::kavrel::ai::utility
{

class Angle
{
public:
    enum Direction : int32_t
    {
        LEFT = 0,  // the heading increases
        RIGHT = 1, // the heading decreases
    };

    Angle() : m_Angle(0.0f) {}
    Angle(float radians) { Set(radians); }
    explicit Angle(const Vector3& vAxis);

    Angle& operator=(float radians)
    {
        Set(radians);
        return *this;
    }

    float Get() const;
    operator float() const { return Get(); }

    // The unsigned angle between two headings, in [0, pi].
    static float Difference(float a1, float a2);
    // Which way this heading turns towards the target along the shorter way.
    Direction GetRotateDirection(const Angle& target) const;
    // Turns towards the target by at most step radians; the signed amount turned (positive LEFT).
    float RotateTowards(const Angle& target, float step);

    // The normalisation check over a fixed list of values (the registered test "Class::Angle").
    static bool UnitTest();

private:
    void Set(float radians);

    float m_Angle;
};

} // namespace Vesk::kavrel::ai::utility
