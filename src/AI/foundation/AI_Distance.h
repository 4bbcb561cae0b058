// The AI's distance of two points: horizontal while their heights differ by less than 30, else
// the full distance (so a guard on a floor and one on the floor below are far apart).
#pragma once

#include <cmath>

#include "Math/Vector3.h"

namespace Vesk::kavrel::ai
{

inline float AIDistance(const Vector3& a, const Vector3& b)
{
    const Vector3 d = b - a;
    if (d.y > -30.0f && d.y < 30.0f)
        return std::sqrt(d.x * d.x + d.z * d.z);
    return d.GetLength();
}

} // namespace Vesk::kavrel::ai
