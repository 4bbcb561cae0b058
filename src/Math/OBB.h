// Oriented box with its world bounds, and the segment tests against upright shapes that the
// AI and the game use.
#pragma once

#include "Math/Vector4.h"

namespace Vesk
{

class OBB
{
public:
    Matrix4 m_WorldToBox; // maps world points into box space; the box is centred at its origin
    Box3 m_Bounds;        // world bounds of the eight corners
    Vector3 m_Size;       // full extents along the box's x, y and z axes

    // Stores the size and the inverse of boxToWorld (null: identity), then updates the bounds.
    void Set(const Vector3& size, const Matrix4* boxToWorld);
    void SetSize(float x, float y, float z);
    // The eight corners in world space, in the order (+-,-,-), (-,-,-), (-,-,+), (+,-,+),
    // (+,+,-), (-,+,-), (-,+,+), (+,+,+) of the half sizes.
    void GetCorners(Vector3* verts) const;
    void UpdateBounds();
    // The box around a path link from p0 to p1 for a character of height h and width w.
    void SetFromLink(const Vector3& p0, const Vector3& p1, float h, float w);
};

// Whether the segment p0-p1 meets the upright cylinder standing on base with radius and height.
bool TestSegmentCylinder(const Vector3& p0, const Vector3& p1, const Vector3& base, float radius,
                         float height);

// The parameters t in [0, 1] at which start + t * delta crosses the sides of the box's x-z
// footprint. With a null output returns 1 as soon as one crossing is found; otherwise stores
// up to capacity values and returns their number.
int SegmentBoxCrossings(const Vector3& start, const Vector3& delta, const Box3& box, float* out,
                        int capacity);

} // namespace Vesk
