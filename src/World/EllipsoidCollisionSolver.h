// Moves an axis-aligned ellipsoid through a set of triangles: swept unit sphere against triangles
// in ellipsoid space (plane, vertex and edge sweeps), sliding along the contact plane with
// recursion, a climbable-slope limit for walls, and a separate gravity pass. Sweep stops a shape
// just before its first contact.
//
// Use: ClearTriangles, AddTriangle for the triangles near the motion (world space), SetRadius,
// ToEllipsoidSpace once per filling, then one motion operation.
#pragma once

#include <cstdint>

#include "Math/Vector3.h"

namespace Vesk
{

class EllipsoidCollisionSolver
{
public:
    static constexpr int32_t MAX_TRIANGLES = 512;

    struct Triangle
    {
        Vector3 p[3];
        Vector3 Normal;
        float D; // n·p + D = 0 on the plane
        uint32_t UserData; // not read by the solver
    };
    static_assert(sizeof(Triangle) == 56);

    EllipsoidCollisionSolver() = default;

    // Positive radii; a radius that is not positive is refused with a warning and the old radii stay.
    bool SetRadius(const Vector3& radius);
    bool SetRadius(float radius);
    const Vector3& GetRadius() const { return m_Radius; }

    void ClearTriangles() { m_NumTriangles = 0; }
    // Adds one triangle with its plane computed from the corners; false (with one warning per
    // filling) once MAX_TRIANGLES are held.
    bool AddTriangle(const Vector3& p0, const Vector3& p1, const Vector3& p2, uint32_t userData = 0);
    int32_t GetNumTriangles() const { return m_NumTriangles; }
    Triangle& GetTriangle(int32_t i) { return m_Triangles[i]; }

    // Divides every vertex by the radii. With rebuildPlanes the planes are recomputed in ellipsoid
    // space; without, the normals are divided by the radii (not normalised) and D recomputed.
    void ToEllipsoidSpace(bool rebuildPlanes = true);

    // Movement pass by the velocity, then a gravity pass by the gravity vector. The velocity is
    // replaced by the displacement; true when the ellipsoid moved.
    bool CollideAndSlide(const Vector3& position, Vector3& velocity, const Vector3& gravity);
    // One pass: a movement pass, or a gravity pass with the flag set.
    bool Move(const Vector3& position, Vector3& velocity, bool gravity);
    // Moves from `from` towards `to` and stops just before the first contact; `to` becomes the
    // stop point. False when the shape cannot move at all.
    bool Sweep(const Vector3& from, Vector3& to);

    int32_t GetLastHitTriangle() const { return m_LastHitTriangle; }
    // The deepest recursion level the last motion reached.
    int32_t GetMaxDepthReached() const { return m_MaxDepth; }

    float m_SlopeLimit = 0.8f;
    float m_GravitySlopeLimit = 0.95f;
    float m_StepHeight = 0.0f;
    bool m_PushBackOnGravity = false;

private:
    static constexpr float kPushBack = 0.0005f;
    static constexpr int32_t kMaxDepth = 5;

    void CheckTriangle(int32_t index);
    void CheckAllTriangles(const Vector3& base, const Vector3& velocity);
    Vector3 CollideWithWorld(const Vector3& position, const Vector3& velocity, bool gravity);
    bool Finish(const Vector3& start, const Vector3& endEllipsoid, Vector3& velocity) const;

    Triangle m_Triangles[MAX_TRIANGLES] = {};
    int32_t m_NumTriangles = 0;
    Vector3 m_Radius{1.0f, 1.0f, 1.0f};
    Vector3 m_InvRadius{1.0f, 1.0f, 1.0f};
    Vector3 m_Velocity{0.0f, 0.0f, 0.0f};
    float m_VelocityLength = 0.0f;
    Vector3 m_NormVelocity{0.0f, 0.0f, 0.0f};
    Vector3 m_BasePoint{0.0f, 0.0f, 0.0f};
    bool m_FoundCollision = false;
    float m_NearestDistance = 0.0f;
    Vector3 m_IntersectionPoint{0.0f, 0.0f, 0.0f};
    int32_t m_HitTriangle = -1;
    int32_t m_Depth = 0;
    int32_t m_LastHitTriangle = -1;
    int32_t m_PassHitTriangle = -1;
    int32_t m_MaxDepth = 0;
    bool m_WarnedFull = false;
};

} // namespace Vesk
