// Cuts triangles to the square of a projected decal: SetProjection builds two texture axes across
// the decal's normal, SetOrigin puts the decal's position at (0.5, 0.5), and ClipTriangle returns
// the part of a triangle whose texture coordinates lie strictly inside the unit square. The state
// is one static set of values: one decal is built at a time, on one thread.
#pragma once

#include <cstdint>

#include "Math/Vector3.h"

namespace Vesk
{

class DecalClip
{
public:
    static constexpr int32_t MAX_DECALCLIPVERT = 32;
    static constexpr int32_t kBufferSize = MAX_DECALCLIPVERT + 16;

    struct Vertex
    {
        float x, y, z;
        float u, v;
        float e0, e1; // carried through the clipping and interpolated
    };

    // The system passes no up direction; with one, the axes are built from it unscaled.
    static void SetProjection(const Vector3& normal, const Vector3* up, float scaleU, float scaleV);
    static void SetOrigin(const Vector3& position);
    // The clipped polygon in a static buffer valid until the next call, with `count` vertices
    // (0 when nothing lies inside). Each extra is null or two floats for that corner.
    static const Vertex* ClipTriangle(const Vector3& p0, const Vector3& p1, const Vector3& p2, int32_t& count,
                                      const float* extra0 = nullptr, const float* extra1 = nullptr,
                                      const float* extra2 = nullptr);

    static const Vector3& GetAxisU() { return m_AxisU; }
    static const Vector3& GetAxisV() { return m_AxisV; }

private:
    static Vector3 m_Normal;
    static Vector3 m_AxisU;
    static Vector3 m_AxisV;
    static float m_OffsetU;
    static float m_OffsetV;
    static Vertex m_Buffers[2][kBufferSize];
};

} // namespace Vesk
