// Deterministic random placements for the property and oracle tests (and the benchmark).
#pragma once

#include "Math/Vector4.h"

#include <cmath>
#include <cstdint>

namespace Vesk::test
{

class PairRandom
{
public:
    explicit PairRandom(uint32_t seed) : m_State(seed) {}

    // Uniform in [lo, hi).
    float Range(float lo, float hi)
    {
        m_State = m_State * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(m_State >> 8) * (1.0f / 16777216.0f);
    }
    Vector3 Point(float extent)
    {
        return Vector3(Range(-extent, extent), Range(-extent, extent), Range(-extent, extent));
    }

    // A random rotation and a position within extent.
    Matrix4 Pose(float extent)
    {
        Vector3 axis(Range(-1, 1), Range(-1, 1), Range(-1, 1));
        if (axis.GetLength() < 1e-3f)
            axis = Vector3(0, 1, 0);
        axis.Normalize();
        Quaternion q;
        q.SetAxisAngle(Range(-3.1f, 3.1f), axis);
        Matrix4 m;
        q.ToMatrix(m);
        m.SetTranslationPart(Point(extent));
        return m;
    }

private:
    uint32_t m_State;
};

} // namespace Vesk::test
