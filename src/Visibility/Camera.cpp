/*
 * Turns a camera's pose and lens into a view matrix, a projection matrix and six world-space
 * planes, then tests spheres, boxes and point sets against those planes. Dirty flags put the work
 * off until Update(), which builds the view, then the projection, then the planes that draw on
 * both. The tests call Refresh() before they read the planes. Orientation takes one of two forms:
 * free axes that accumulate turns, or a look direction with angle offsets on top. Vectors are rows
 * multiplied from the left, and plane normals point into the visible volume.
 */
#include "Visibility/Camera.h"

#include <cmath>
#include <cstring>

#include "resvault/resvault.h"

namespace Vesk
{

namespace
{
constexpr float kPiOver4 = 0.785398163f;

// A vector of length 1e-6 or less is left as it is, which avoids dividing by almost zero.
void Normalise(Vector3& v)
{
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (len > 1e-6f)
    {
        v.x /= len;
        v.y /= len;
        v.z /= len;
    }
}

// Uses only the upper 3x3 part, so a direction is turned but not translated.
Vector3 RowTimes(const Vector3& v, const Matrix4& m)
{
    return Vector3(v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
                   v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
                   v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]);
}

bool ReadFloats(IFileStream* stream, float* out, uint32_t count)
{
    return stream->Read(out, count * sizeof(float)) == 1;
}
} // namespace

Camera::Camera()
    : m_Fov(kPiOver4), m_TargetDistance(1.0f), m_FreeAxes(1), m_Position(0.0f, 0.0f, 0.0f),
      m_Direction(0.0f, 0.0f, 1.0f), m_Target(0.0f, 0.0f, 1.0f), m_Angles(0.0f, 0.0f, 0.0f),
      m_PrevAngles(0.0f, 0.0f, 0.0f), m_Up(0.0f, 1.0f, 0.0f), m_Right(1.0f, 0.0f, 0.0f), m_Far(100000.0f),
      m_Near(100.0f), m_Aspect(0.75f), m_ProjectionDirty(true), m_ViewDirty(true), m_Projection(Matrix4::IDENTITY),
      m_View(Matrix4::IDENTITY), m_ProjectionMode(1), m_SideNormals{}, m_Planes{}
{
}

void Camera::ResetOrientation()
{
    // Both angle sets are zeroed together so that BuildFreeAxesView() finds no difference and
    // leaves the reset axes unturned.
    m_Angles = m_PrevAngles = Vector3(0.0f, 0.0f, 0.0f);
    m_Up = Vector3(0.0f, 1.0f, 0.0f);
    m_Right = Vector3(1.0f, 0.0f, 0.0f);
    m_Direction = Vector3(0.0f, 0.0f, 1.0f);
}

void Camera::SetTarget(const Vector3& point)
{
    if (std::memcmp(&point, &m_Target, sizeof(Vector3)) == 0)
        return;
    Vector3 d = point - m_Position;
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    m_TargetDistance = len;
    m_Target = point;
    // With the target on the camera position the direction stays the zero vector, which
    // BuildLookView() turns into yaw 0 and pitch 0, a view along +z.
    if (len > 0.0f)
        d = Vector3(d.x / len, d.y / len, d.z / len);
    m_Direction = d;
    m_ViewDirty = true;
}

// Depth maps linearly: z = nearPlane gives 0 and z = farPlane gives 1. The half height of the view
// is nearPlane * sin(fov / 2), and the half width is that divided by aspect.
void BuildOrthoProjection(float fov, float aspect, float nearPlane, float farPlane, Matrix4& out)
{
    const float s = std::sin(fov * 0.5f);
    out.SetZero();
    out.m[0][0] = aspect / (nearPlane * s);
    out.m[1][1] = 1.0f / (nearPlane * s);
    out.m[2][2] = 1.0f / (farPlane - nearPlane);
    out.m[3][2] = nearPlane / (nearPlane - farPlane);
    out.m[3][3] = 1.0f;
}

// The axes go into the columns, which inverts the rotation only if they are orthonormal. Row 3
// then moves the eye to the origin.
void BuildViewMatrix(const Vector3& right, const Vector3& up, const Vector3& forward, const Vector3& eye,
                     Matrix4& out)
{
    out.m[0][0] = right.x, out.m[0][1] = up.x, out.m[0][2] = forward.x, out.m[0][3] = 0.0f;
    out.m[1][0] = right.y, out.m[1][1] = up.y, out.m[1][2] = forward.y, out.m[1][3] = 0.0f;
    out.m[2][0] = right.z, out.m[2][1] = up.z, out.m[2][2] = forward.z, out.m[2][3] = 0.0f;
    out.m[3][0] = -eye.Dot(right);
    out.m[3][1] = -eye.Dot(up);
    out.m[3][2] = -eye.Dot(forward);
    out.m[3][3] = 1.0f;
}

void Camera::UpdateProjection()
{
    if (!m_ProjectionDirty)
        return;
    float hx, hy;
    if (m_ProjectionMode == 1)
    {
        const float t = std::tan(m_Fov * 0.5f);
        const float g = 1.0f / t;
        m_Projection.SetZero();
        m_Projection.m[0][0] = m_Aspect * g;
        m_Projection.m[1][1] = g;
        m_Projection.m[2][2] = m_Far / (m_Far - m_Near);
        m_Projection.m[2][3] = 1.0f;
        m_Projection.m[3][2] = -m_Near * m_Far / (m_Far - m_Near);
        // The aspect is height over width, so it divides here. With the constructor's values t is
        // about 0.414, hy about 41.4 and hx about 55.2.
        hx = m_Near * t / m_Aspect;
        hy = m_Near * t;
    }
    else
    {
        BuildOrthoProjection(m_Fov, m_Aspect, m_Near, m_Far, m_Projection);
        const float s = std::sin(m_Fov * 0.5f);
        hx = m_Near * s / m_Aspect;
        hy = m_Near * s;
    }
    const float L = m_Near;
    const float lx = 1.0f / std::sqrt(hx * hx + L * L);
    const float ly = 1.0f / std::sqrt(hy * hy + L * L);
    // Each pair weights a side axis and the forward axis to give a unit normal pointing inwards.
    // For hx = 55.2 and L = 100 the first pair is about (0.875, 0.483), and the edge point at -hx
    // sideways and L forward yields zero.
    const float normals[8] = {L * lx, hx * lx, -L * lx, hx * lx, -L * ly, hy * ly, L * ly, hy * ly};
    std::memcpy(m_SideNormals, normals, sizeof(normals));
    m_ProjectionDirty = false;
}

void Camera::BuildFreeAxesView()
{
    // Only the change since the last build is applied, because the stored axes already hold the
    // earlier turns.
    const Vector3 d = m_Angles - m_PrevAngles;
    if (d.x != 0.0f || d.y != 0.0f || d.z != 0.0f)
    {
        Quaternion qU, qR, qF;
        qU.SetAxisAngle(d.y, m_Up);
        qR.SetAxisAngle(d.x, m_Right);
        qF.SetAxisAngle(d.z, m_Direction);
        const Quaternion q = (qU * qR) * qF;
        Matrix4 rot;
        q.ToMatrix(rot);
        m_Right = RowTimes(m_Right, rot);
        m_Up = RowTimes(m_Up, rot);
        // Rebuilding the direction from the other two keeps it perpendicular to both; normalising
        // afterwards stops rounding errors from growing over many updates.
        m_Direction = m_Right.Cross(m_Up);
        Normalise(m_Right);
        Normalise(m_Up);
        Normalise(m_Direction);
        m_PrevAngles = m_Angles;
    }
    BuildViewMatrix(m_Right, m_Up, m_Direction, m_Position, m_View);
}

void Camera::BuildLookView()
{
    const float baseYaw = std::atan2(m_Direction.x, m_Direction.z);
    // Rounding can push the y component just past 1, where asin would return NaN, hence the clamp.
    const float basePitch = std::asin(m_Direction.y < -1.0f ? -1.0f : (m_Direction.y > 1.0f ? 1.0f : m_Direction.y));
    // The angles are offsets from the stored direction, which is not written back, so repeated
    // builds do not add up. With all angles zero, column 2 equals the unit direction.
    const float Y = -baseYaw - m_Angles.y;
    const float X = basePitch - m_Angles.x;
    const float Z = m_Angles.z;
    const float sY = std::sin(Y), cY = std::cos(Y), sX = std::sin(X), cX = std::cos(X), sZ = std::sin(Z),
                cZ = std::cos(Z);
    Matrix4& v = m_View;
    v.m[0][0] = sX * sY * sZ + cZ * cY, v.m[0][1] = sX * sY * cZ - sZ * cY, v.m[0][2] = -sY * cX;
    v.m[1][0] = sZ * cX, v.m[1][1] = cZ * cX, v.m[1][2] = sX;
    v.m[2][0] = cZ * sY - sZ * cY * sX, v.m[2][1] = -sX * cZ * cY - sZ * sY, v.m[2][2] = cX * cY;
    v.m[0][3] = v.m[1][3] = v.m[2][3] = 0.0f;
    const Vector3& P = m_Position;
    v.m[3][0] = -P.Dot(v.GetColumn(0));
    v.m[3][1] = -P.Dot(v.GetColumn(1));
    v.m[3][2] = -P.Dot(v.GetColumn(2));
    v.m[3][3] = 1.0f;
    m_Right = v.GetColumn(0);
    m_Up = v.GetColumn(1);
}

void Camera::BuildPlanes()
{
    // Forward is taken from the view matrix because in look mode m_Direction lacks the angle
    // offsets.
    const Vector3 F = m_View.GetColumn(2);
    const Vector3& P = m_Position;
    const float pf = P.Dot(F);
    // With the eye at z = 10, forward +z and m_Near = 100, d is -110, so a point at z = 110 lies
    // exactly on the plane.
    m_Planes[PLANE_NEAR] = {F.x, F.y, F.z, -(m_Near + pf)};
    m_Planes[PLANE_FAR] = {-F.x, -F.y, -F.z, m_Far + pf};
    const Vector3* axes[4] = {&m_Right, &m_Right, &m_Up, &m_Up};
    for (int i = 0; i < 4; ++i)
    {
        const float s = m_SideNormals[2 * i], f = m_SideNormals[2 * i + 1];
        const Vector3 n = *axes[i] * s + F * f;
        // This choice of d makes the side planes pass through the camera position.
        m_Planes[PLANE_LEFT + i] = {n.x, n.y, n.z, -n.Dot(P)};
    }
}

void Camera::Update()
{
    if (!m_ViewDirty)
        return;
    if (m_FreeAxes)
        BuildFreeAxesView();
    else
        BuildLookView();
    // Must run before BuildPlanes(), which reads the m_SideNormals filled here.
    UpdateProjection();
    BuildPlanes();
    m_ViewDirty = false;
}

// A sphere that touches or straddles a plane counts as visible. The index of the first rejecting
// plane is stored only on failure, and plane may be null.
bool Camera::IsSphereVisible(const Vector3& centre, float radius, int32_t* plane)
{
    Refresh();
    for (int32_t i = 0; i < NUM_PLANES; ++i)
    {
        if (m_Planes[i].Distance(centre) < -radius)
        {
            if (plane)
                *plane = i;
            return false;
        }
    }
    return true;
}

bool Camera::IsBoxVisible(const Box3& box, int32_t* plane)
{
    Refresh();
    for (int32_t i = 0; i < NUM_PLANES; ++i)
    {
        if (std::signbit(FarCorner(m_Planes[i], box)))
        {
            if (plane)
                *plane = i;
            return false;
        }
    }
    return true;
}

int32_t Camera::ClassifyBox(const Box3& box)
{
    uint32_t planes = ALL_PLANES;
    return ClassifyBox(box, planes);
}

// Returns -1 for outside, 1 for fully inside the planes asked about and 0 for straddling. Planes
// that the box is wholly inside are cleared from the mask, so a caller can pass the reduced mask
// on for boxes contained in this one. An empty mask returns 1 at once.
int32_t Camera::ClassifyBox(const Box3& box, uint32_t& planes)
{
    Refresh();
    for (uint32_t left = planes; left != 0; left &= left - 1)
    {
        const int32_t i = __builtin_ctz(left);
        const CameraPlane& p = m_Planes[i];
        const float ax = p.a * box.min.x, bx = p.a * box.max.x, ay = p.b * box.min.y, by = p.b * box.max.y,
                    az = p.c * box.min.z, bz = p.c * box.max.z;
        if (std::signbit(Larger(ax, bx) + Larger(ay, by) + Larger(az, bz) + p.d))
            return -1;
        // For a plane with a = 1, b = c = 0 and d = -5, a box spanning x 3..8 gives 3 - 5 = -2 and
        // keeps its bit, while 6..8 gives 1 and clears it.
        if (!(Smaller(ax, bx) + Smaller(ay, by) + Smaller(az, bz) + p.d < 0.0f))
            planes &= ~(1u << i);
    }
    return planes == 0 ? 1 : 0;
}

bool Camera::IsRectVisible(float minX, float minZ, float maxX, float maxZ, float lowY, float highY, int32_t* plane)
{
    const Box3 box{{minX, lowY, minZ}, {maxX, highY, maxZ}};
    return IsBoxVisible(box, plane);
}

// Rejects only when one single plane has all points outside; points outside different planes still
// count as visible. A count of 0 returns false with plane index 0.
bool Camera::ArePointsVisible(const Vector3* points, int32_t count, int32_t* plane)
{
    Refresh();
    for (int32_t i = 0; i < NUM_PLANES; ++i)
    {
        int32_t outside = 0;
        while (outside < count && std::signbit(m_Planes[i].Distance(points[outside])))
            ++outside;
        if (outside == count)
        {
            if (plane)
                *plane = i;
            return false;
        }
    }
    return true;
}

// The read order is the stream layout, and the last fields depend on m_FreeAxes. A failed read
// returns false with the earlier fields already overwritten and the dirty flags untouched.
bool Camera::Load(IFileStream* stream)
{
    if (stream == nullptr)
        return false;
    uint32_t words[2];
    if (stream->Read(&words[0], 4) != 1)
        return false;
    m_FreeAxes = words[0];
    if (stream->Read(&words[1], 4) != 1)
        return false;
    m_ProjectionMode = words[1];
    if (!ReadFloats(stream, &m_Position.x, 3) || !ReadFloats(stream, &m_Fov, 1) || !ReadFloats(stream, &m_Far, 1) ||
        !ReadFloats(stream, &m_Near, 1) || !ReadFloats(stream, &m_Aspect, 1) || !ReadFloats(stream, &m_Angles.x, 3) ||
        !ReadFloats(stream, &m_Direction.x, 3))
        return false;
    if (m_FreeAxes)
    {
        if (!ReadFloats(stream, &m_Up.x, 3) || !ReadFloats(stream, &m_Right.x, 3))
            return false;
    }
    else if (!ReadFloats(stream, &m_Target.x, 3) || !ReadFloats(stream, &m_TargetDistance, 1))
        return false;
    // The loaded axes already include these angles, so equal values keep the next build from
    // turning them again.
    m_PrevAngles = m_Angles;
    m_ViewDirty = m_ProjectionDirty = true;
    return true;
}

} // namespace Vesk
