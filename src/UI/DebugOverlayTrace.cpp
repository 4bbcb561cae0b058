/*
 * Answers the blocking ray test by turning the segment into a ray geometry and colliding it with
 * the listed shapes until one is hit.
 */
#include "UI/DebugOverlayTrace.h"

namespace Vesk::ui
{

OverlayShapeTrace::OverlayShapeTrace()
{
    InitCollisionTables();
}

bool OverlayShapeTrace::TraceRayFiltered(const Vector3& start, const Vector3& direction, float length, int32_t mask,
                                         int32_t firstSet, const void** surface, Vector3* hitPoint,
                                         TraceSurfaceFilter surfaceFilter, const TraceFilter* filter)
{
    (void)mask, (void)firstSet, (void)surfaceFilter, (void)filter;
    if (surface != nullptr)
        *surface = nullptr;
    // Written as a negation so that a NaN length is refused along with zero and negative ones.
    if (!(length > 0.0f))
        return false;
    // The ray's frame: the direction is the third column, the start the translation.
    Matrix4 frame = {{{1.0f, 0.0f, direction.x, 0.0f},
                      {0.0f, 1.0f, direction.y, 0.0f},
                      {0.0f, 0.0f, direction.z, 0.0f},
                      {start.x, start.y, start.z, 1.0f}}};
    CollisionGeomRay ray;
    InitCollisionGeom(&ray);
    ray.Length = length;
    ray.Flags = 0;
    const CollisionObject rayObject{&ray, &frame, nullptr, nullptr};
    // List order decides, not distance: the first shape hit ends the search, even if a later one
    // lies nearer to the start. When nothing is hit, hitPoint is left as it was.
    for (const CollisionObject& shape : m_Shapes)
    {
        CollisionContact contact = {};
        if (Collide(&rayObject, &shape, 1, &contact, nullptr, shape.Body) > 0)
        {
            if (hitPoint != nullptr)
                *hitPoint = contact.position;
            return true;
        }
    }
    return false;
}

} // namespace Vesk::ui
