// Angle helpers in radians.
#pragma once

#include "Math/Vector3.h"

#include <cmath>

namespace Vesk
{

// Wraps an angle into [-pi, pi], whatever its size (a step-by-step wrap of a huge angle never
// ends: subtracting 2 pi no longer changes it). A non-finite angle gives NaN.
inline float WrapAnglePi(float a)
{
    if (a >= -V3D_PI && a <= V3D_PI)
        return a;
    return std::remainder(a, V3D_2PI);
}

} // namespace Vesk
