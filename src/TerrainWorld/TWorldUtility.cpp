#include "TerrainWorld/TWorldUtility.h"

#include <cmath>

#include "Visibility/Camera.h"

namespace Vesk::TWorldUtility
{

bool IsBoxInPlanes(const Box3& box, const TWorldPlane* planes, int32_t numPlanes, int32_t* rejectingPlane)
{
    for (int32_t i = 0; i < numPlanes; ++i)
    {
        const TWorldPlane& plane = planes[i];
        // The corner farthest in front of the plane stands for the box: on each axis the end the
        // normal points to.
        const Vector3 p(plane.Normal.x >= 0.0f ? box.max.x : box.min.x, plane.Normal.y >= 0.0f ? box.max.y : box.min.y,
                        plane.Normal.z >= 0.0f ? box.max.z : box.min.z);
        if (std::signbit(PlaneValue(plane, p)))
        {
            if (rejectingPlane != nullptr)
                *rejectingPlane = i;
            return false;
        }
    }
    return true;
}

bool ArePointsInPlanes(const Vector3* points, int32_t numPoints, const TWorldPlane* planes, int32_t numPlanes)
{
    for (int32_t i = 0; i < numPlanes; ++i)
    {
        bool inFront = false;
        for (int32_t k = 0; k < numPoints && !inFront; ++k)
            inFront = !(PlaneValue(planes[i], points[k]) < 0.0f);
        if (!inFront)
            return false;
    }
    return true;
}

bool IsSphereInPlanes(const Vector3& centre, float radius, const TWorldPlane* planes, int32_t numPlanes)
{
    for (int32_t i = 0; i < numPlanes; ++i)
        if (-radius > PlaneValue(planes[i], centre))
            return false;
    return true;
}

TWorldPlane ToPlane(const CameraPlane& plane)
{
    TWorldPlane out;
    out.Normal = Vector3(plane.a, plane.b, plane.c);
    out.Distance = plane.d;
    return out;
}

} // namespace Vesk::TWorldUtility
