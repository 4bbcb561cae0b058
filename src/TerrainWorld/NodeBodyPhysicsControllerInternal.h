// What the body controller's source files share.
#pragma once

#include <cstdint>

#include "TerrainWorld/NodeBodyPhysicsController.h"
#include "UI/DebugOutput.h"

namespace Vesk
{

// The physics manager's fixed step rate of bodies (steps per second; 80 with the default rate),
// 0 without a manager.
int32_t BodyStepRate();
// The physics manager's gravity of bodies.
Vector3 BodyGravity();

// The sweep spheres of a geometry whose centre sits at `centre` (body space): how many it wrote,
// at most `max`; each threshold is radius x steps per second x 0.5.
int32_t MakeSweepSpheres(const CollisionGeom* geometry, const Vector3& centre, float stepsPerSecond,
                         BodyRecords::SweepTest* out, int32_t max);

// Sizes the physics manager's geometry of a shape kind from the shape description; false when the
// geometry is not of the class the shape needs.
bool AssignShapeParameters(CollisionGeom* geom, uint32_t kind, const TPhysicsManager::ShapeParams& shape);

// The box turned about its centre by the angular velocity x dt and moved by the linear velocity
// x dt, merged with the box itself.
Box3 SweepBoxByMotion(const Box3& box, const Vector3& angular, const Vector3& linear, float dt);

// The overlay of the body controllers ("ph_draw_node_body_physics_controller").
TDebugOutput<NodeBodyPhysicsController>* GetBodyControllerDebugOutput();

} // namespace Vesk
