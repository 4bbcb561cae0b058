// Wireframe shapes in one colour for debugging views, drawn at once with the render server's
// immediate primitives (fixed function, depth test on, no blending; both states are put back).
#pragma once

#include "Math/Vector3.h"
#include "Math/Vector4.h"

#include <cstdint>

namespace Vesk::DebugDraw
{

void Line(const Vector3& from, const Vector3& to, uint32_t color);
void Ray(const Vector3& origin, const Vector3& direction, uint32_t color, float length);
// The box from -size / 2 to +size / 2 under the matrix.
void Box(const Matrix4& world, const Vector3& size, uint32_t color);
// In world space, with whatever world transform is current.
void Sphere(const Vector3& centre, uint32_t color, float radius);
void SphereTransformed(const Matrix4& world, uint32_t color, float radius);
void CylinderX(const Matrix4& world, uint32_t color, float height, float radius);
void CylinderY(const Matrix4& world, uint32_t color, float height, float radius);
void CylinderZ(const Matrix4& world, uint32_t color, float height, float radius);

} // namespace Vesk::DebugDraw
