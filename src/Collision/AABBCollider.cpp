// Axis-aligned box against a triangle mesh: the faces the box overlaps, in the mesh's frame.
#include "Collision/CollisionInternal.h"
#include "Collision/MeshCollider.h"

#include <cmath>

namespace Vesk
{

// Collects the mesh faces that an axis-aligned box touches. CollideAABBMesh checks the object,
// brings the world box into the mesh's frame and calls Collide, which stores the box both as
// corners and as centre with half extents. Collide then passes the collider to the mesh query, for
// which Overlap, Contains and Face are the tests, so these rely on the box stored there.
bool AABBCollider::Overlap(const Vector3& c, const Vector3& e)
{
    ++m_NbVolumeBVTests;
    for (unsigned i = 0; i < 3; ++i)
        if (std::fabs(m_Center[i] - c[i]) > e[i] + m_Extents[i])
            return false;
    return true;
}

// Limits are inclusive: a box flush with the query box's side still counts as inside.
bool AABBCollider::Contains(const Vector3& c, const Vector3& e) const
{
    for (unsigned i = 0; i < 3; ++i)
        if (!(m_Min[i] <= c[i] - e[i] && c[i] + e[i] <= m_Max[i]))
            return false;
    return true;
}

void AABBCollider::Face(uint32_t f)
{
    const uint16_t* face = m_Faces + f * 3;
    ++m_NbVolumePrimTests;
    // The vertices are shifted by the box's centre, so the test sees a box centred on the origin.
    if (detail::TriBoxOverlap(m_Extents, m_Verts[face[0]] - m_Center, m_Verts[face[1]] - m_Center,
                              m_Verts[face[2]] - m_Center))
        AddFace(f);
}

int32_t AABBCollider::Collide(const float* box, const CollisionGeomMesh* mesh, uint32_t* touched,
                              int32_t maxContacts)
{
    if (!COLL_REQUIRE(mesh, "mesh") || !COLL_REQUIRE(touched, "TouchPrim") ||
        !InitQuery(touched, maxContacts))
        return 0;
    // The six floats are the minimum corner, then the maximum corner.
    m_Min = Vector3(box[0], box[1], box[2]);
    m_Max = Vector3(box[3], box[4], box[5]);
    m_Center = (m_Min + m_Max) * 0.5f;
    m_Extents = (m_Max - m_Min) * 0.5f;
    if (!m_Faces || !m_Verts)
        return 0;
    detail::RunMeshQuery(*this, *mesh, !(m_Flags & COLLIDER_NO_PRIMITIVE_TESTS));
    return m_nNumContacts;
}

int32_t CollideAABBMesh(const float* box, const CollisionObject* obj, uint32_t* touched, int32_t maxContacts)
{
    AABBCollider collider;
    if (!COLL_REQUIRE(obj != nullptr, "obj != NULL") ||
        !COLL_REQUIRE(obj->Geom != nullptr, "obj->Geom != NULL") ||
        !COLL_REQUIRE(obj->Geom->ClassID == COLOBJ_CLASSID_MESH,
                      "obj->Geom->ClassID == COLOBJ_CLASSID_MESH") ||
        !COLL_REQUIRE(box != nullptr, "box"))
        return 0;
    const CollisionGeomMesh* mesh = static_cast<const CollisionGeomMesh*>(obj->Geom);
    collider.m_Flags &= ~(COLLIDER_NO_PRIMITIVE_TESTS | COLLIDER_UNSUPPORTED_OPTION);
    collider.m_Faces = mesh->Faces;
    collider.m_Verts = mesh->Verts;
    // Stays the world box unless WorldToMesh supplies a matrix.
    float local[6] = {box[0], box[1], box[2], box[3], box[4], box[5]};
    Matrix4 m;
    if (detail::WorldToMesh(obj, m))
    {
        // The box enclosing the image of the world box.
        const Vector3 p = m.TransformPoint(Vector3(box[0], box[1], box[2]));
        float mn[3] = {p.x, p.y, p.z}, mx[3] = {p.x, p.y, p.z};
        const float d[3] = {box[3] - box[0], box[4] - box[1], box[5] - box[2]};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
            {
                // The world box's edge along axis i moves the image by d[i] * m[i][j] on mesh axis
                // j. Negative shares lower the minimum and the others raise the maximum: an edge
                // of 2 with a factor of -0.5 lowers mn[j] by 1. Under a rotation the result can be
                // larger than the box itself, so faces near its corners may be reported too.
                const float v = d[i] * m.m[i][j];
                if (std::signbit(v))
                    mn[j] += v;
                else
                    mx[j] += v;
            }
        for (int j = 0; j < 3; ++j)
        {
            local[j] = mn[j];
            local[3 + j] = mx[j];
        }
    }
    return collider.Collide(local, mesh, touched, maxContacts);
}

} // namespace Vesk
