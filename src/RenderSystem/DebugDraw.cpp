/*
 * Draws wireframe lines, boxes, spheres and cylinders through the global render server. Each
 * public call fetches the server and does nothing without one, then holds a StateGuard while it
 * draws, plus a WorldGuard if the shape is placed by a matrix. Lines, spheres and cylinders go out
 * as pairs of vertices between BeginPrimitive and EndPrimitive, with the vertex count announced up
 * front. Boxes use the server's own wire box call.
 */
#include "RenderSystem/DebugDraw.h"

#include "Core/Log.h"
#include "RenderSystem/RenderServer.h"

#include <cmath>

namespace Vesk::DebugDraw
{

namespace
{

constexpr float kStep = 0.3926991f; // pi / 8
// Seven rings of 32 segments and 16 more to the lower pole make 240 segments of two vertices. It
// must change along with the loops in DrawSphere.
constexpr uint32_t kSphereVertices = 480;
// 16 steps with 3 segments each and 16 segments around each of the two rims make 80 segments, or
// 160 vertices.
constexpr uint32_t kCylinderVertices = 160;

// Depth test on and blending off while a shape draws; both are put back as they were, also
// when the drawing is left early.
class StateGuard
{
public:
    explicit StateGuard(IDirect3DDevice9* device) : m_Device(device)
    {
        // The old values are read before the new ones are set, otherwise there would be nothing to
        // put back.
        m_Device->GetRenderState(D3DRS_ZENABLE, &m_ZEnable);
        m_Device->GetRenderState(D3DRS_ALPHABLENDENABLE, &m_AlphaBlend);
        m_Device->SetRenderState(D3DRS_ZENABLE, 1);
        m_Device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    }
    ~StateGuard()
    {
        m_Device->SetRenderState(D3DRS_ZENABLE, m_ZEnable);
        m_Device->SetRenderState(D3DRS_ALPHABLENDENABLE, m_AlphaBlend);
    }
    // Not copyable, as a copy would put the states back a second time, possibly in the middle of a
    // drawing.
    StateGuard(const StateGuard&) = delete;
    StateGuard& operator=(const StateGuard&) = delete;

private:
    IDirect3DDevice9* m_Device;
    uint32_t m_ZEnable = 0;
    uint32_t m_AlphaBlend = 0;
};

// The world transform of a shape drawn under a matrix; identity again afterwards.
class WorldGuard
{
public:
    WorldGuard(RenderServer* rs, const Matrix4& world) : m_Server(rs)
    {
        // The cast relies on Matrix4 having the same memory layout as D3DMATRIX.
        m_Server->SetTransform(D3DTS_WORLD, reinterpret_cast<const D3DMATRIX*>(&world));
    }
    ~WorldGuard() { m_Server->SetTransform(D3DTS_WORLD, nullptr); }
    WorldGuard(const WorldGuard&) = delete;
    WorldGuard& operator=(const WorldGuard&) = delete;

private:
    RenderServer* m_Server;
};

// Gives null both without a server and without a device, so callers need one test before they use
// either.
RenderServer* Server()
{
    VESK_ASSERT(g_pRenderSg);
    RenderServer* rs = g_pRenderSg;
    return rs != nullptr && rs->GetDevice() != nullptr ? rs : nullptr;
}

// Adds one line of a line list, so it belongs between BeginPrimitive and EndPrimitive.
void Segment(RenderServer* rs, const Vector3& a, const Vector3& b, uint32_t color)
{
    rs->AddVertex(a.x, a.y, a.z, color, 0, 0);
    rs->AddVertex(b.x, b.y, b.z, color, 0, 0);
}

void DrawLine(const Vector3& from, const Vector3& to, uint32_t color)
{
    RenderServer* rs = Server();
    if (rs == nullptr)
        return;
    StateGuard state(rs->GetDevice());
    if (rs->BeginPrimitive(D3DPT_LINELIST, 2, false) == nullptr)
        return;
    Segment(rs, from, to, color);
    rs->EndPrimitive(-1);
}

// Builds the sphere from the upper pole down, joining each ring to the one before. It sets no
// states itself; callers hold the guards.
void DrawSphere(RenderServer* rs, const Vector3& c, uint32_t color, float r)
{
    if (rs->BeginPrimitive(D3DPT_LINELIST, kSphereVertices, false) == nullptr)
        return;
    Vector3 prev[16], ring[16];
    // All 16 points start at the upper pole, so the first ring's joining lines become spokes to it
    // without a special case.
    for (Vector3& p : prev)
        p = c + Vector3(0, r, 0);
    float t = 0.0f;
    for (int k = 1; k <= 7; ++k)
    {
        t += kStep;
        // Height and radius of the ring at angle t from the pole. At k = 4, t is pi / 2: the ring
        // lies at the centre's height with the full radius.
        const float y = c.y + r * std::cos(t), q = r * std::sin(t);
        for (int i = 0; i < 16; ++i)
        {
            const float a = float(i) * kStep;
            ring[i] = Vector3(c.x + q * std::cos(a), y, c.z + q * std::sin(a));
            Segment(rs, ring[i], prev[i], color);
            if (i > 0)
                Segment(rs, ring[i - 1], ring[i], color);
        }
        // Closes the ring, since the inner loop joins only neighbours 0 to 15.
        Segment(rs, ring[15], ring[0], color);
        for (int i = 0; i < 16; ++i)
            prev[i] = ring[i];
    }
    for (const Vector3& p : prev)
        Segment(rs, p, c - Vector3(0, r, 0), color);
    rs->EndPrimitive(-1);
}

// axis 0 = x, 1 = y, 2 = z. A point (u, a, v) of the cylinder's own frame in world axes.
Vector3 CylinderPoint(int axis, float u, float a, float v)
{
    switch (axis)
    {
    case 0:
        return Vector3(a, u, v);
    case 2:
        return Vector3(u, v, a);
    default:
        return Vector3(u, a, v);
    }
}

// The cylinder is centred on the matrix's origin, reaching half the height each way along the
// axis. The three public versions differ only in the axis they pass.
void DrawCylinder(const Matrix4& world, uint32_t color, float height, float radius, int axis)
{
    RenderServer* rs = Server();
    if (rs == nullptr)
        return;
    StateGuard state(rs->GetDevice());
    WorldGuard transform(rs, world);
    if (rs->BeginPrimitive(D3DPT_LINELIST, kCylinderVertices, false) == nullptr)
        return;
    const float top = height / 2, bottom = -height / 2;
    const Vector3 topCentre = CylinderPoint(axis, 0, top, 0),
                  bottomCentre = CylinderPoint(axis, 0, bottom, 0);
    Vector3 prevTop = topCentre, prevBottom = bottomCentre, firstTop = topCentre, firstBottom = bottomCentre;
    for (int s = 0; s < 16; ++s)
    {
        const float a = float(s) * kStep;
        const float u = radius * std::cos(a), v = radius * std::sin(a);
        const Vector3 rimTop = CylinderPoint(axis, u, top, v), rimBottom = CylinderPoint(axis, u, bottom, v);
        Segment(rs, rimBottom, rimTop, color);
        Segment(rs, rimTop, topCentre, color);
        Segment(rs, rimBottom, bottomCentre, color);
        // The first step has no earlier rim point to join, so its points are kept to close both
        // rims after the loop.
        if (s > 0)
        {
            Segment(rs, rimBottom, prevBottom, color);
            Segment(rs, rimTop, prevTop, color);
        }
        else
        {
            firstTop = rimTop;
            firstBottom = rimBottom;
        }
        prevTop = rimTop;
        prevBottom = rimBottom;
    }
    Segment(rs, firstBottom, prevBottom, color);
    Segment(rs, firstTop, prevTop, color);
    rs->EndPrimitive(-1);
}

} // namespace

void Line(const Vector3& from, const Vector3& to, uint32_t color)
{
    DrawLine(from, to, color);
}

// The direction is not normalised, so length multiplies it: direction (0, 2, 0) with length 3 ends
// 6 units away.
void Ray(const Vector3& origin, const Vector3& direction, uint32_t color, float length)
{
    DrawLine(origin, origin + direction * length, color);
}

void Box(const Matrix4& world, const Vector3& size, uint32_t color)
{
    RenderServer* rs = Server();
    if (rs == nullptr)
        return;
    StateGuard state(rs->GetDevice());
    WorldGuard transform(rs, world);
    const Vector3 half = size * 0.5f;
    // Minimum corner first, then maximum. Size holds full edge lengths, so (2, 4, 6) gives -1, -2,
    // -3, 1, 2, 3 around the matrix's origin.
    const float box[6] = {-half.x, -half.y, -half.z, half.x, half.y, half.z};
    rs->DrawWireBox(box, color);
}

void Sphere(const Vector3& centre, uint32_t color, float radius)
{
    RenderServer* rs = Server();
    if (rs == nullptr)
        return;
    StateGuard state(rs->GetDevice());
    DrawSphere(rs, centre, color, radius);
}

// Builds the sphere around the local origin and leaves placing it to the matrix, so a scale in the
// matrix also changes its size or shape.
void SphereTransformed(const Matrix4& world, uint32_t color, float radius)
{
    RenderServer* rs = Server();
    if (rs == nullptr)
        return;
    StateGuard state(rs->GetDevice());
    WorldGuard transform(rs, world);
    DrawSphere(rs, Vector3(0, 0, 0), color, radius);
}

void CylinderX(const Matrix4& world, uint32_t color, float height, float radius)
{
    DrawCylinder(world, color, height, radius, 0);
}

void CylinderY(const Matrix4& world, uint32_t color, float height, float radius)
{
    DrawCylinder(world, color, height, radius, 1);
}

void CylinderZ(const Matrix4& world, uint32_t color, float height, float radius)
{
    DrawCylinder(world, color, height, radius, 2);
}

} // namespace Vesk::DebugDraw
