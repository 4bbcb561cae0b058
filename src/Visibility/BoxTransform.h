// The world box of a local box under a matrix (rows 0..2 axes, row 3 translation): both corners
// start at the local min corner moved by the matrix, and each term extent[i] * m[i][j] widens the
// max side when it is not negative and the min side otherwise.
#pragma once

#include <cmath>

#include "Math/Vector4.h"

namespace Vesk
{

inline void TransformBox(const Box3& local, const Matrix4& m, Box3& out)
{
    const float e[3] = {local.max.x - local.min.x, local.max.y - local.min.y, local.max.z - local.min.z};
    const Vector3 start = m.TransformPoint(local.min);
    float lo[3] = {start.x, start.y, start.z};
    float hi[3] = {start.x, start.y, start.z};
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 3; ++j)
        {
            const float t = e[i] * m.m[i][j];
            if (std::signbit(t))
                lo[j] += t;
            else
                hi[j] += t;
        }
    }
    out.min = Vector3(lo[0], lo[1], lo[2]);
    out.max = Vector3(hi[0], hi[1], hi[2]);
}

} // namespace Vesk
