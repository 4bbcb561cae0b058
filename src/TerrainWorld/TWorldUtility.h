// Plane tests of the world's culling: boxes and point sets against sets of planes that face
// inwards. A value whose sign bit is set is behind a plane, so -0 is behind and +0 in front.
#pragma once

#include <cstdint>

#include "Math/Vector3.h"
#include "TerrainWorld/PlanesStack.h"

namespace Vesk
{

struct CameraPlane;

namespace TWorldUtility
{

inline float PlaneValue(const TWorldPlane& plane, const Vector3& p)
{
    return plane.Normal.x * p.x + plane.Normal.y * p.y + plane.Normal.z * p.z + plane.Distance;
}

// False, with the index of the first plane that has all eight corners of the box behind it,
// else true; true for an empty plane list.
bool IsBoxInPlanes(const Box3& box, const TWorldPlane* planes, int32_t numPlanes, int32_t* rejectingPlane = nullptr);
// False when for some plane every point gives a value below 0, else true; true for an empty
// plane list.
bool ArePointsInPlanes(const Vector3* points, int32_t numPoints, const TWorldPlane* planes, int32_t numPlanes);
// Whether the sphere reaches in front of every plane (out when -radius > value for some plane).
bool IsSphereInPlanes(const Vector3& centre, float radius, const TWorldPlane* planes, int32_t numPlanes);

// A camera plane as a world plane.
TWorldPlane ToPlane(const CameraPlane& plane);

} // namespace TWorldUtility
} // namespace Vesk
