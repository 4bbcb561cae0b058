// A view: eye position, orientation, projection and the six planes of its view volume, with
// the visibility tests of points, spheres and boxes. Matrices are rebuilt lazily: setters mark
// the view or the projection dirty and every test first brings a dirty camera up to date.
// Matrices use row vectors with the translation in the last row.
#pragma once

#include <cmath>

#include <cstdint>

#include "Math/Vector4.h"

class IFileStream;

namespace Vesk
{

// A plane a.x + b.y + c.z + d; a point is inside when the value is not negative.
struct CameraPlane
{
    float a, b, c, d;
    float Distance(const Vector3& p) const { return a * p.x + b * p.y + c * p.z + d; }
};

class Camera
{
public:
    enum Plane : int32_t
    {
        PLANE_NEAR = 0,
        PLANE_FAR = 1,
        PLANE_LEFT = 2,
        PLANE_RIGHT = 3,
        PLANE_TOP = 4,
        PLANE_BOTTOM = 5,
        NUM_PLANES = 6,
    };

    Camera();

    // Angles back to 0, axes to right (1, 0, 0), up (0, 1, 0), direction (0, 0, 1); the dirty
    // flags stay as they are.
    void ResetOrientation();
    // Looks at a point; the same target (bit for bit) changes nothing.
    void SetTarget(const Vector3& point);
    void UpdateProjection();
    // Rebuilds the view and the planes when the view is dirty (and the projection with it).
    void Update();

    // Each test brings the camera up to date first; plane may be null, and names the first plane
    // that rejects.
    bool IsSphereVisible(const Vector3& centre, float radius, int32_t* plane = nullptr);
    bool IsBoxVisible(const Box3& box, int32_t* plane = nullptr);
    bool IsRectVisible(float minX, float minZ, float maxX, float maxZ, float lowY, float highY,
                       int32_t* plane = nullptr);
    bool ArePointsVisible(const Vector3* points, int32_t count, int32_t* plane = nullptr);
    // -1 when IsBoxVisible rejects the box, 1 when every corner is inside every plane, else 0.
    int32_t ClassifyBox(const Box3& box);
    // The same tests over the planes whose bits (1 << plane) are set in planes, for walks that
    // know a box lies inside the others: ClassifyBox clears the bits of the planes the box is
    // wholly inside and answers 1 once none is left.
    int32_t ClassifyBox(const Box3& box, uint32_t& planes);
    bool IsBoxVisible(const Box3& box, uint32_t planes)
    {
        Refresh();
        return IsBoxInPlanes(box, planes);
    }
    // IsBoxVisible over some planes without bringing the camera up to date, for a walk that has.
    bool IsBoxInPlanes(const Box3& box, uint32_t planes) const
    {
        for (; planes != 0; planes &= planes - 1)
        {
            if (std::signbit(FarCorner(m_Planes[__builtin_ctz(planes)], box)))
                return false;
        }
        return true;
    }
    // The plane's value at the box's farthest corner along its normal, from the two products per
    // axis (the larger taken in registers: the same answer as std::fmax for numbers).
    static float FarCorner(const CameraPlane& p, const Box3& box)
    {
        return Larger(p.a * box.min.x, p.a * box.max.x) + Larger(p.b * box.min.y, p.b * box.max.y) +
               Larger(p.c * box.min.z, p.c * box.max.z) + p.d;
    }
    static float Larger(float u, float v) { return u > v ? u : v; }
    static float Smaller(float u, float v) { return u < v ? u : v; }
    static constexpr uint32_t ALL_PLANES = (1u << NUM_PLANES) - 1u;

    // Reads a camera stream (free-axes flag, projection mode, position, fov, far, near, aspect,
    // angles, direction, then up and right or target and distance); false at the first short
    // read, with the fields read so far kept.
    bool Load(IFileStream* stream);

    void SetPosition(const Vector3& p)
    {
        m_Position = p;
        m_ViewDirty = true;
    }
    void SetAngles(const Vector3& a)
    {
        m_Angles = a;
        m_ViewDirty = true;
    }
    // Projection values: both flags are marked.
    void SetProjection(float fov, float aspect, float nearPlane, float farPlane)
    {
        m_Fov = fov;
        m_Aspect = aspect;
        m_Near = nearPlane;
        m_Far = farPlane;
        m_ProjectionDirty = m_ViewDirty = true;
    }
    void SetProjectionMode(uint32_t mode)
    {
        m_ProjectionMode = mode;
        m_ProjectionDirty = m_ViewDirty = true;
    }
    void SetFreeAxes(bool on)
    {
        m_FreeAxes = on ? 1u : 0u;
        m_ViewDirty = true;
    }

    const Matrix4& GetView() const { return m_View; }
    const Matrix4& GetProjection() const { return m_Projection; }
    const CameraPlane& GetPlane(int32_t i) const { return m_Planes[i]; }
    const Vector3& GetPosition() const { return m_Position; }
    const Vector3& GetDirection() const { return m_Direction; }
    const Vector3& GetRight() const { return m_Right; }
    const Vector3& GetUp() const { return m_Up; }
    bool IsViewDirty() const { return m_ViewDirty; }
    bool IsProjectionDirty() const { return m_ProjectionDirty; }

    float m_Fov;
    float m_TargetDistance;
    uint32_t m_FreeAxes;
    Vector3 m_Position;
    Vector3 m_Direction;
    Vector3 m_Target;
    Vector3 m_Angles;
    Vector3 m_PrevAngles;
    Vector3 m_Up;
    Vector3 m_Right;
    float m_Far;
    float m_Near;
    float m_Aspect;
    bool m_ProjectionDirty;
    bool m_ViewDirty;
    Matrix4 m_Projection;
    Matrix4 m_View;
    uint32_t m_ProjectionMode;
    float m_SideNormals[8];
    CameraPlane m_Planes[NUM_PLANES];

private:
    void BuildFreeAxesView();
    void BuildLookView();
    void BuildPlanes();
    void Refresh()
    {
        if (m_ViewDirty)
            Update();
    }
};

// Fills out as the orthographic branch of the camera's projection does.
void BuildOrthoProjection(float fov, float aspect, float nearPlane, float farPlane, Matrix4& out);
// The view matrix of the axes and the eye: rows (R.x, U.x, F.x, 0), (R.y, U.y, F.y, 0),
// (R.z, U.z, F.z, 0), (-P.R, -P.U, -P.F, 1).
void BuildViewMatrix(const Vector3& right, const Vector3& up, const Vector3& forward, const Vector3& eye,
                     Matrix4& out);

} // namespace Vesk
