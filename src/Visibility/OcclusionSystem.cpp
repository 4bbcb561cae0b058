/*
 * Builds a set of planes for each useful occluder and tests boxes and spheres against them. A
 * frame runs BeginOccludersList, AddOccluder for the candidates, then EndOccludersList, after
 * which the tests may be asked. All planes lie in one shared array, where an occluder owns the
 * range from FirstPlane over NumPlanes, and m_Order lists the occluders from large to small.
 * Unlike the camera's view planes, these count the negative side as inside: an object is hidden
 * when a single occluder has it on that side of every plane.
 */
#include "Visibility/OcclusionSystem.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/AssertText.h"
#include "Core/Log.h"
#include "MeshSystem/VmfOccluder.h"
#include "Visibility/BoxTransform.h"

namespace Vesk
{

namespace
{
// Grows an array to at least count entries (copying the old ones); new entries are zero.
template <class T> void Reserve(T*& array, int32_t& capacity, int32_t count, int32_t extra)
{
    // Growth moves the array, so pointers into it go stale. Entries are copied as raw memory and T
    // must allow that. A request for 100 with capacity 64 and extra 32 allocates 132.
    if (count <= capacity)
        return;
    const int32_t grown = count + extra;
    T* fresh = new T[size_t(grown)];
    std::memset(static_cast<void*>(fresh), 0, sizeof(T) * size_t(grown));
    std::memcpy(static_cast<void*>(fresh), array, sizeof(T) * size_t(capacity));
    delete[] array;
    array = fresh;
    capacity = grown;
}

// The largest value any corner of the box gives for the plane.
float MaxCorner(const CameraPlane& p, const Box3& b)
{
    // Taking the larger product per axis finds that corner without trying all eight. For the plane
    // x - 5 and a box from x = 2 to 4 the result is -1, so the whole box is on the negative side.
    return std::fmax(p.a * b.min.x, p.a * b.max.x) + std::fmax(p.b * b.min.y, p.b * b.max.y) +
           std::fmax(p.c * b.min.z, p.c * b.max.z) + p.d;
}

float ProjectedY(const Matrix4& m, const Vector3& p)
{
    const float y = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
    float w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
    if (w == 0.0f)
        w = 1.0f;
    return y / w;
}
} // namespace

OcclusionSystem::OcclusionSystem()
{
    m_Order = new uint16_t[size_t(m_OrderCapacity)];
    m_FrontFaces = new const void*[size_t(m_FrontFaceCapacity)];
    // Prepare toggles these flags and expects them to start at zero, hence the initialised array.
    m_EdgeFlags = new uint8_t[size_t(m_EdgeFlagCapacity)]();
    m_Planes = new CameraPlane[size_t(m_PlaneCapacity)];
    m_Occluders = new Occluder[size_t(m_MaxOccluders)];
    m_ViewProj = Matrix4::IDENTITY;
}

OcclusionSystem::~OcclusionSystem()
{
    delete[] m_Order;
    delete[] m_FrontFaces;
    delete[] m_EdgeFlags;
    delete[] m_Planes;
    delete[] m_Occluders;
}

void OcclusionSystem::BeginOccludersList(Camera* camera)
{
    m_NumOccluders = 0;
    m_Camera = camera;
    if (camera == nullptr)
        return;
    // GetView and GetProjection return the stored matrices without a refresh, so both must be
    // current before they are multiplied.
    camera->UpdateProjection();
    camera->Update();
    camera->GetView().Multiply(camera->GetProjection(), m_ViewProj);
}

int32_t OcclusionSystem::AddOccluder(const VmfOccluder* mesh, const Matrix4* matrix, const Box3* box,
                                     const Matrix4* inverse, uint32_t owner)
{
    if (mesh == nullptr || box == nullptr)
        return -1;
    if (m_NumOccluders == m_MaxOccluders)
    {
        auto* grown = new Occluder[size_t(m_MaxOccluders + 64)];
        std::memcpy(static_cast<void*>(grown), m_Occluders, sizeof(Occluder) * size_t(m_MaxOccluders));
        delete[] m_Occluders;
        m_Occluders = grown;
        m_MaxOccluders += 64;
    }
    Occluder& o = m_Occluders[m_NumOccluders];
    // Only the pointers are kept. Mesh and box must live until EndOccludersList is done, and the
    // matrix until TransformPlanesToWorld if that is called.
    o.Mesh = mesh;
    o.Matrix = matrix;
    o.Box = box;
    o.Inverse = inverse;
    o.InverseMatrix = Matrix4::IDENTITY;
    o.Eye = Vector3(0.0f, 0.0f, 0.0f);
    o.FirstPlane = 0;
    o.Owner = owner;
    o.NumPlanes = 0;
    o.Hidden = 0;
    // The height between the projected min and max corners: y values of -0.2 and 0.3 give 0.5.
    o.Size = std::fabs(ProjectedY(m_ViewProj, box->max) - ProjectedY(m_ViewProj, box->min));
    // The count has not been raised yet, so the next call simply reuses this slot.
    if (m_MinSize > o.Size)
        return -1;
    return m_NumOccluders++;
}

void OcclusionSystem::ReservePlanes(int32_t count)
{
    Reserve(m_Planes, m_PlaneCapacity, count, 32);
}

void OcclusionSystem::Prepare(Occluder& o)
{
    const VmfOccluder& mesh = *o.Mesh;
    Reserve(m_FrontFaces, m_FrontFaceCapacity, mesh.m_NumFaces, 32);
    Reserve(m_EdgeFlags, m_EdgeFlagCapacity, mesh.m_NumEdges, 32);
    const Vector3 camera = m_Camera != nullptr ? m_Camera->GetPosition() : Vector3(0.0f, 0.0f, 0.0f);
    if (o.Matrix != nullptr)
    {
        if (o.Inverse != nullptr)
            o.InverseMatrix = *o.Inverse;
        else
            o.Matrix->GetInverseRigid(o.InverseMatrix);
        // Moving the eye into the mesh's space is one transform, against one for every vertex the
        // other way round.
        o.Eye = o.InverseMatrix.TransformPoint(camera);
    }
    else
        o.Eye = camera;
    const Vector3 eye = o.Eye;

    m_NumFrontFaces = 0;
    for (int32_t f = 0; f < mesh.m_NumFaces; ++f)
    {
        const VmfOccluder::Face& face = mesh.m_Faces[f];
        const Vector3& v = mesh.m_Vertices[face.First[0].Vertex];
        // Faces turned away from the eye or seen edge-on are left out.
        if (face.Normal.Dot(v - eye) >= 0.0f)
            continue;
        m_FrontFaces[m_NumFrontFaces++] = &face;
        // An edge shared by two front faces is toggled twice and ends at 0. One with a front face
        // on a single side ends at 1 and is part of the silhouette.
        for (uint16_t k = 0; k < face.NumCorners; ++k)
            m_EdgeFlags[face.First[k].Edge] ^= 1;
    }
    o.FirstPlane = m_NumPlanes;
    o.NumPlanes = 0;
    // Without front faces no flag was toggled, and zero planes make the tests pass over this
    // occluder.
    if (m_NumFrontFaces == 0)
        return;
    // Room for the worst case, every edge and every face, so the loops below can write without
    // checking.
    ReservePlanes(m_NumPlanes + mesh.m_NumEdges + mesh.m_NumFaces);
    for (int32_t e = 0; e < mesh.m_NumEdges; ++e)
    {
        if (!m_EdgeFlags[e])
            continue;
        // Clearing the flag here leaves the array at zero for the next occluder.
        m_EdgeFlags[e] = 0;
        const Vector3 a = mesh.m_Vertices[mesh.m_Edges[e].V[0]] - eye;
        const Vector3 b = mesh.m_Vertices[mesh.m_Edges[e].V[1]] - eye;
        // The cross product of the two rays from the eye is the normal of the plane through the
        // eye and the edge. It is scaled to unit length because IsSphereOccluded compares
        // distances with a radius.
        Vector3 n = a.Cross(b);
        const float len = std::sqrt(n.Dot(n));
        if (len > 1e-6f)
            n = n * (1.0f / len);
        CameraPlane p{n.x, n.y, n.z, -n.Dot(eye)};
        // The mesh centre must be on the negative side, whichever way the edge runs.
        if (p.Distance(mesh.m_Centre) > 0.0f)
            p = CameraPlane{-p.a, -p.b, -p.c, -p.d};
        m_Planes[m_NumPlanes++] = p;
    }
    // The front faces close the volume towards the eye; without them an object in front of the
    // occluder would count as hidden.
    for (int32_t f = 0; f < m_NumFrontFaces; ++f)
    {
        const auto* face = static_cast<const VmfOccluder::Face*>(m_FrontFaces[f]);
        m_Planes[m_NumPlanes++] = CameraPlane{face->Normal.x, face->Normal.y, face->Normal.z, face->D};
    }
    o.NumPlanes = uint16_t(m_NumPlanes - o.FirstPlane);
}

int32_t OcclusionSystem::EndOccludersList()
{
    const int32_t n = m_NumOccluders;
    m_NumPlanes = 0;
    if (n == 0)
        return 0;
    if (n > m_OrderCapacity)
    {
        delete[] m_Order;
        m_OrderCapacity = n + 32;
        m_Order = new uint16_t[size_t(m_OrderCapacity)];
    }
    for (int32_t i = 0; i < n; ++i)
        m_Order[i] = uint16_t(i);
    // A stable sort keeps occluders of equal size in the order they were added.
    std::stable_sort(m_Order, m_Order + n,
                     [this](uint16_t a, uint16_t b) { return m_Occluders[a].Size > m_Occluders[b].Size; });
    for (int32_t i = 0; i < n; ++i)
    {
        Occluder& o = m_Occluders[m_Order[i]];
        // Only the larger occluders already prepared may hide this one.
        m_NumOccluders = i;
        o.NumPlanes = 0;
        // This test also honours m_SkipOwner, so an occluder of that owner hides no others here. A
        // hidden one keeps zero planes and takes no part in later tests.
        if (IsBoxOccluded(*o.Box))
        {
            o.Hidden = 1;
            continue;
        }
        o.Hidden = 0;
        Prepare(o);
    }
    // The full count comes back, hidden occluders included.
    m_NumOccluders = n;
    return n;
}

void OcclusionSystem::TransformPlanesToWorld()
{
    for (int32_t i = 0; i < m_NumOccluders; ++i)
    {
        Occluder& o = m_Occluders[i];
        if (o.Matrix == nullptr)
            continue;
        const Matrix4& m = *o.Matrix;
        const Vector3 t = m.GetTranslation();
        for (int32_t k = 0; k < o.NumPlanes; ++k)
        {
            CameraPlane& p = m_Planes[o.FirstPlane + k];
            const Vector3 n = m.TransformVector(Vector3(p.a, p.b, p.c));
            // Moving a plane along t shifts d by the turned normal's share of t: x - 2 moved by
            // (10, 0, 0) becomes x - 12.
            p = CameraPlane{n.x, n.y, n.z, p.d - n.Dot(t)};
        }
        // A null matrix tells the tests to use world coordinates and keeps a second call from
        // moving the planes again.
        o.Matrix = nullptr;
    }
}

bool OcclusionSystem::BoxInside(const Occluder& o, const Box3& box) const
{
    Box3 local = box;
    if (o.Matrix != nullptr)
        TransformBox(box, o.InverseMatrix, local);
    for (int32_t k = 0; k < o.NumPlanes; ++k)
    {
        // A corner exactly on the plane still counts as inside. With no planes the answer would be
        // true, so callers must skip such occluders first.
        if (MaxCorner(m_Planes[o.FirstPlane + k], local) > 0.0f)
            return false;
    }
    return true;
}

bool OcclusionSystem::IsBoxOccluded(const Box3& box) const
{
    for (int32_t i = 0; i < m_NumOccluders; ++i)
    {
        const Occluder& o = m_Occluders[m_Order[i]];
        if (o.NumPlanes == 0 || o.Owner == m_SkipOwner)
            continue;
        // One occluder has to cover the whole box; two that each cover half do not hide it.
        if (BoxInside(o, box))
            return true;
    }
    return false;
}

bool OcclusionSystem::IsSphereOccluded(const Vector3& centre, float radius, const Box3& box,
                                       int32_t unsupported) const
{
    if (unsupported != 0)
    {
        VESK_ASSERT_TEXT(false, "0");
        return false;
    }
    for (int32_t i = 0; i < m_NumOccluders; ++i)
    {
        const Occluder& o = m_Occluders[m_Order[i]];
        if (o.NumPlanes == 0 || o.Owner == m_SkipOwner)
            continue;
        // Only the centre is transformed and the radius is used unchanged, which presumes a matrix
        // without scale.
        const Vector3 c = o.Matrix != nullptr ? o.InverseMatrix.TransformPoint(centre) : centre;
        bool inside = true;
        for (int32_t k = 0; k < o.NumPlanes; ++k)
        {
            const float v = m_Planes[o.FirstPlane + k].Distance(c);
            // With radius 2, a distance of 3 is fully outside and rules the occluder out, -1
            // straddles the plane, and -5 is fully inside and goes on to the next plane.
            if (v >= radius)
            {
                inside = false;
                break;
            }
            if (v >= -radius)
            {
                // The sphere straddles this plane: the box decides for this occluder.
                inside = BoxInside(o, box);
                break;
            }
        }
        if (inside)
            return true;
    }
    return false;
}

} // namespace Vesk
