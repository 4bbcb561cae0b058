// Oriented box and segment tests against upright shapes.
#include "Math/OBB.h"

#include <limits>

namespace Vesk
{

// A null matrix leaves the box axis-aligned at the world origin. UpdateBounds comes last because
// it works from both the size and the matrix.
void OBB::Set(const Vector3& size, const Matrix4* boxToWorld)
{
    m_Size = size;
    if (boxToWorld)
        boxToWorld->GetInverse(m_WorldToBox);
    else
        m_WorldToBox.SetIdentity();
    UpdateBounds();
}

// Keeps the current matrix, so the box grows or shrinks about its own centre.
void OBB::SetSize(float x, float y, float z)
{
    m_Size.Set(x, y, z);
    UpdateBounds();
}

void OBB::GetCorners(Vector3* verts) const
{
    VESK_ASSERT(verts != NULL);
    if (!verts)
        return;
    // Only the world-to-box matrix is stored, so each call inverts it again; it must be
    // invertible.
    Matrix4 boxToWorld;
    m_WorldToBox.GetInverse(boxToWorld);
    const float hx = m_Size.x * 0.5f, hy = m_Size.y * 0.5f, hz = m_Size.z * 0.5f;
    const Vector3 local[8] = {{+hx, -hy, -hz}, {-hx, -hy, -hz}, {-hx, -hy, +hz}, {+hx, -hy, +hz},
                              {+hx, +hy, -hz}, {-hx, +hy, -hz}, {-hx, +hy, +hz}, {+hx, +hy, +hz}};
    for (int i = 0; i < 8; ++i)
        verts[i] = boxToWorld.TransformPoint(local[i]);
}

void OBB::UpdateBounds()
{
    Vector3 corners[8];
    GetCorners(corners);
    // Starting from inverted infinities lets the first corner replace both limits. fmin and fmax
    // pass over a NaN operand, so a NaN coordinate does not displace a valid limit.
    const float inf = std::numeric_limits<float>::infinity();
    m_Bounds.min.Set(inf, inf, inf);
    m_Bounds.max.Set(-inf, -inf, -inf);
    for (const Vector3& c : corners)
    {
        m_Bounds.min.x = std::fmin(m_Bounds.min.x, c.x);
        m_Bounds.min.y = std::fmin(m_Bounds.min.y, c.y);
        m_Bounds.min.z = std::fmin(m_Bounds.min.z, c.z);
        m_Bounds.max.x = std::fmax(m_Bounds.max.x, c.x);
        m_Bounds.max.y = std::fmax(m_Bounds.max.y, c.y);
        m_Bounds.max.z = std::fmax(m_Bounds.max.z, c.z);
    }
}

void OBB::SetFromLink(const Vector3& p0, const Vector3& p1, float h, float w)
{
    m_WorldToBox.SetIdentity();
    Vector3 d = p1 - p0;
    const float linkLength = d.GetLength();
    d.Normalize();
    Matrix4 r;
    r.SetDirection(d);
    r.Transpose3x3(); // rows: right, up, d
    // The centre is raised along the link's own up axis, not the world's. With h = 72 the lift is
    // 33.5 and the half height 37, so the box spans from 3.5 below the link to 70.5 above it.
    const Vector3 mid = (p0 + p1) * 0.5f;
    r.SetTranslationPart(mid + r.GetRow(1) * ((h - 5.0f) * 0.5f));
    const Vector3 tmp_z = r.TransformVector(Vector3(0.0f, 0.0f, 1.0f)) - d;
    VESK_ASSERT((tmp_z).GetLength() < 1e-3f);
    // The extra 0.9 * w extends the box by 0.45 * w past each end of the link.
    m_Size.Set(w, h + 2.0f, linkLength + 0.9f * w);
    UpdateBounds();
    // The final bounds need this matrix, so UpdateBounds has to follow it.
    r.GetInverse(m_WorldToBox);
    UpdateBounds();
}

bool TestSegmentCylinder(const Vector3& p0, const Vector3& p1, const Vector3& base, float radius,
                         float height)
{
    const float r2 = radius * radius;
    // A segment shorter than about 0.001 is tested as the single point p0.
    if ((p0 - p1).GetSquaredLength() < 1e-6f)
    {
        const float hx = p0.x - base.x, hz = p0.z - base.z;
        if (hx * hx + hz * hz > r2)
            return false;
        return base.y <= p0.y && p0.y <= base.y + height;
    }
    const float dx = p1.x - p0.x, dz = p1.z - p0.z;
    const float dlen = std::sqrt(dx * dx + dz * dz);
    if (dlen > V3D_EPSILON)
    {
        const float nx = dx / dlen, nz = dz / dlen;
        // The 2D cross product with the unit direction is the distance from the axis to the
        // endless line. A line along x at z = 3 passes an axis at z = 0 by 3, so radius 2 rejects
        // it.
        if (std::fabs(nx * (base.z - p0.z) - nz * (base.x - p0.x)) > radius)
            return false;
    }
    const float top = base.y + height;
    if ((p0.y < base.y && p1.y < base.y) || (p0.y > top && p1.y > top))
        return false;
    // Closest point of the horizontal projection to the axis. A vertical segment has no
    // horizontal extent: its start is the closest point.
    Vector3 c = p0;
    const float dd = dx * dx + dz * dz;
    if (dd > 0.0f)
    {
        float t = -((p0.z - base.z) * dz + (p0.x - base.x) * dx) / dd;
        // Clamping makes an end point the closest one when the axis projects beyond the segment.
        t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
        c = Vector3(p0.x + t * dx, p0.y, p0.z + t * dz);
    }
    const float cx = c.x - base.x, cz = c.z - base.z;
    return cx * cx + cz * cz <= r2;
}

int SegmentBoxCrossings(const Vector3& start, const Vector3& delta, const Box3& box, float* out, int capacity)
{
    const Vector3 end = start + delta;
    auto inside = [&box](const Vector3& p)
    { return box.min.x <= p.x && p.x <= box.max.x && box.min.z <= p.z && p.z <= box.max.z; };
    // The footprint is convex, so a segment with both ends in it, edges included, cannot leave it.
    // Height is ignored throughout.
    if (inside(start) && inside(end))
        return 0;
    if (out && capacity <= 0)
        return 0;

    int count = 0;
    // One side: the coordinate 'a' (x or z) equals X; 'b' is the other coordinate, which must
    // lie within [bmin, bmax] at the crossing.
    auto side = [&](float sa, float va, float X, float sb, float vb, float bmin, float bmax) -> bool
    {
        float t;
        if (std::fabs(va) < V3D_EPSILON)
        {
            if (!(std::fabs(sa - X) < V3D_EPSILON))
                return false;
            t = 0.0f;
        }
        else
        {
            // With sa = -5, va = 20 and X = 0, t is 0.25, and b is then checked at that point.
            t = (X - sa) / va;
            const float b = sb + t * vb;
            if (!(b >= bmin && b <= bmax && t >= 0.0f && t <= 1.0f))
                return false;
        }
        if (out)
            out[count] = t;
        ++count;
        // True tells the caller to stop: one hit is enough without an output, otherwise the array
        // is full.
        return !out || count >= capacity;
    };
    // Values are stored in side order, not sorted by t. A diagonal through two corners can give
    // 0.25, 0.75, 0.25, 0.75, since each corner belongs to two sides.
    if (side(start.x, delta.x, box.min.x, start.z, delta.z, box.min.z, box.max.z))
        return count;
    if (side(start.x, delta.x, box.max.x, start.z, delta.z, box.min.z, box.max.z))
        return count;
    if (side(start.z, delta.z, box.min.z, start.x, delta.x, box.min.x, box.max.x))
        return count;
    side(start.z, delta.z, box.max.z, start.x, delta.x, box.min.x, box.max.x);
    return count;
}

} // namespace Vesk
