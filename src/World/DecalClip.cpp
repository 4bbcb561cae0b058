/*
 * Projects a triangle's corners onto two axes to get u and v, then trims the polygon against the
 * four sides of the unit square, one side per pass. SetProjection must run before SetOrigin,
 * because the offsets are dot products with the current axes, and both before ClipTriangle.
 * Positions and extras are interpolated along with u and v, so new corners stay on the triangle's
 * edges.
 */
#include "World/DecalClip.h"

#include <cmath>

namespace Vesk
{

Vector3 DecalClip::m_Normal{0.0f, 1.0f, 0.0f};
Vector3 DecalClip::m_AxisU{1.0f, 0.0f, 0.0f};
Vector3 DecalClip::m_AxisV{0.0f, 0.0f, 1.0f};
float DecalClip::m_OffsetU = 0.0f;
float DecalClip::m_OffsetV = 0.0f;
DecalClip::Vertex DecalClip::m_Buffers[2][DecalClip::kBufferSize] = {};

namespace
{

Vector3 ScaledAxis(Vector3 axis, float scale)
{
    // A near-zero vector has no usable direction to normalize, so it is only scaled.
    if (axis.GetLength() > 1e-6f)
        axis.Normalize();
    return axis * scale;
}

DecalClip::Vertex Lerp(const DecalClip::Vertex& a, const DecalClip::Vertex& b, float t)
{
    auto mix = [t](float x, float y) { return x + (y - x) * t; };
    return {mix(a.x, b.x), mix(a.y, b.y), mix(a.z, b.z), mix(a.u, b.u), mix(a.v, b.v), mix(a.e0, b.e0),
            mix(a.e1, b.e1)};
}

// One limit of the clipping: keeps the part where the coordinate (u or v) is strictly below (or,
// with `above`, strictly above) the limit. Returns the output count.
int32_t ClipAgainst(const DecalClip::Vertex* in, int32_t count, DecalClip::Vertex* out, bool useV, bool above,
                    float limit)
{
    auto coord = [useV](const DecalClip::Vertex& p) { return useV ? p.v : p.u; };
    auto inside = [&](const DecalClip::Vertex& p) { return above ? coord(p) > limit : coord(p) < limit; };
    int32_t outCount = 0;
    // Without this, an earlier pass that left nothing would make the next line read in[-1].
    if (count == 0)
        return 0;
    // Starting from the last vertex makes the closing edge part of the loop.
    const DecalClip::Vertex* prev = &in[count - 1];
    for (int32_t i = 0; i < count; ++i)
    {
        const DecalClip::Vertex& cur = in[i];
        const bool prevIn = inside(*prev);
        const bool curIn = inside(cur);
        if (prevIn != curIn && outCount < DecalClip::kBufferSize)
        {
            // The divisor can't be zero: one end is inside and the other is not, so their
            // coordinates differ. With limit 1, prev 0.5 and cur 1.5, t is 0.5.
            const float t = (limit - coord(*prev)) / (coord(cur) - coord(*prev));
            out[outCount++] = Lerp(*prev, cur, t);
        }
        if (curIn && outCount < DecalClip::kBufferSize)
            out[outCount++] = cur;
        prev = &cur;
    }
    return outCount;
}

} // namespace

void DecalClip::SetProjection(const Vector3& n, const Vector3* up, float scaleU, float scaleV)
{
    m_Normal = n;
    if (up != nullptr)
    {
        // Axes across the normal with U along the given up direction's side, unscaled.
        m_AxisU = ScaledAxis(up->Cross(n), 1.0f);
        m_AxisV = ScaledAxis(n.Cross(m_AxisU), 1.0f);
        return;
    }
    Vector3 u, v;
    // Crossing with the X axis here and the Y axis otherwise keeps the reference axis from being
    // parallel to a unit normal, which would give a zero vector.
    if (std::fabs(n.y) > 0.70710677f)
    {
        v = Vector3(1.0f, 0.0f, 0.0f).Cross(n);
        u = v.Cross(n);
    }
    else
    {
        u = Vector3(0.0f, 1.0f, 0.0f).Cross(n);
        v = n.Cross(u);
    }
    m_AxisU = ScaledAxis(u, scaleU);
    m_AxisV = ScaledAxis(v, scaleV);
}

void DecalClip::SetOrigin(const Vector3& p)
{
    // With scaleU 0.5, a point one unit from p along U gets u = 0.5 + 0.5 = 1.0, just on the
    // border.
    m_OffsetU = p.Dot(m_AxisU) - 0.5f;
    m_OffsetV = p.Dot(m_AxisV) - 0.5f;
}

const DecalClip::Vertex* DecalClip::ClipTriangle(const Vector3& p0, const Vector3& p1, const Vector3& p2,
                                                 int32_t& count, const float* extra0, const float* extra1,
                                                 const float* extra2)
{
    const Vector3* corners[3] = {&p0, &p1, &p2};
    const float* extras[3] = {extra0, extra1, extra2};
    Vertex* a = m_Buffers[0];
    Vertex* b = m_Buffers[1];
    for (int32_t i = 0; i < 3; ++i)
    {
        const Vector3& p = *corners[i];
        Vertex& out = a[i];
        out.x = p.x;
        out.y = p.y;
        out.z = p.z;
        out.u = p.Dot(m_AxisU) - m_OffsetU;
        out.v = p.Dot(m_AxisV) - m_OffsetV;
        if (extras[i] != nullptr)
        {
            out.e0 = extras[i][0];
            out.e1 = extras[i][1];
        }
    }
    // Each pass adds at most one vertex to a convex polygon, so three corners become seven at
    // most. The passes alternate buffers, and their even number leaves the result in a.
    int32_t n = ClipAgainst(a, 3, b, true, false, 1.0f);
    n = ClipAgainst(b, n, a, false, true, 0.0f);
    n = ClipAgainst(a, n, b, false, false, 1.0f);
    n = ClipAgainst(b, n, a, true, true, 0.0f);
    count = n;
    return a;
}

} // namespace Vesk
