// A trace query over a plain list of collision shapes, for the debug overlay's hidden-label test
// where no world answers traces: the blocking ray test casts a ray against every shape in turn.
// The other queries answer as the interface's defaults do (nothing hit, nothing collected).
#pragma once

#include <vector>

#include "Collision/Collision.h"
#include "World/ITraceCollision.h"

namespace Vesk::ui
{

class OverlayShapeTrace final : public ITraceCollision
{
public:
    // Fills the collision tables the rays need.
    OverlayShapeTrace();

    // The shape must outlive the trace (its geometry and matrices are read at each query).
    void AddShape(const CollisionObject& shape) { m_Shapes.push_back(shape); }
    void Clear() { m_Shapes.clear(); }
    size_t GetNumShapes() const { return m_Shapes.size(); }

    // True when a shape lies on the segment from start along direction over length; the hit
    // point (of the first shape hit) when asked. Surfaces are not known: the surface is null and
    // the surface filter is not asked.
    bool TraceRayFiltered(const Vector3& start, const Vector3& direction, float length, int32_t mask,
                          int32_t firstSet, const void** surface, Vector3* hitPoint,
                          TraceSurfaceFilter surfaceFilter, const TraceFilter* filter) override;

private:
    std::vector<CollisionObject> m_Shapes;
};

} // namespace Vesk::ui
