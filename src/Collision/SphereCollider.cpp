// Sphere against a triangle mesh: the faces a sphere overlaps, and the merged contact of the
// faces it penetrates from the front.
#include "Collision/CollisionInternal.h"
#include "Collision/MeshCollider.h"

#include <cmath>

namespace Vesk
{

using detail::PointTriangleSqrDist;

// Turns a sphere query into a list of touched face indices, then into one merged contact.
// SphereCollider::Collide stores the squared radius and the centre in mesh space, and hands itself
// to detail::RunMeshQuery; Overlap, Contains and TestTriangle work on that stored state, so it
// must be set first. CollideSphereMesh runs this query, tests each touched face again in world
// space and merges the survivors into contacts[0].
bool SphereCollider::Overlap(const Vector3& c, const Vector3& e)
{
    ++m_NbVolumeBVTests;
    float m = 0.0f;
    for (unsigned i = 0; i < 3; ++i)
    {
        const float delta = m_Center[i] - c[i];
        float k = delta + e[i];
        if (k < 0.0f)
        {
            // m sums the squared gap per axis between the centre and the box; an axis on which the
            // centre lies within the box adds nothing. Centre 3, box centre 0 and half size 1 give
            // k = 2 and add 4.
            m += k * k;
            if (m > m_RadiusSq)
                return false;
        }
        else
        {
            k = delta - e[i];
            if (k > 0.0f)
            {
                m += k * k;
                if (m > m_RadiusSq)
                    return false;
            }
        }
    }
    // A box that just touches the sphere counts as overlapping: with radius 2, a sum of exactly 4
    // returns true.
    return !(m_RadiusSq < m);
}

// Both shapes are convex, so the whole box is inside once its eight corners are. A corner exactly
// on the sphere's surface counts as outside.
bool SphereCollider::Contains(const Vector3& c, const Vector3& e) const
{
    for (int corner = 0; corner < 8; ++corner)
    {
        // Bits 0, 1 and 2 of corner choose the sign on x, y and z: corner 5 is (+x, -y, +z).
        const Vector3 p(c.x + ((corner & 1) ? e.x : -e.x), c.y + ((corner & 2) ? e.y : -e.y),
                        c.z + ((corner & 4) ? e.z : -e.z));
        if (!((p - m_Center).GetSquaredLength() < m_RadiusSq))
            return false;
    }
    return true;
}

bool SphereCollider::TestTriangle(const Vector3& v0, const Vector3& v1, const Vector3& v2)
{
    ++m_NbVolumePrimTests;
    // The vertex tests are cheap and can settle the answer before the full distance is computed.
    // They include equality, while the closest-point test below is strict.
    if (m_RadiusSq >= (v2 - m_Center).GetSquaredLength() ||
        m_RadiusSq >= (v1 - m_Center).GetSquaredLength() || m_RadiusSq >= (v0 - m_Center).GetSquaredLength())
        return true;
    const float q = PointTriangleSqrDist(m_Center, v0, v1 - v0, v2 - v0, nullptr, nullptr);
    return m_RadiusSq > std::fabs(q);
}

void SphereCollider::Face(uint32_t f)
{
    // Each face takes three consecutive indices, so face 4 reads entries 12 to 14.
    const uint16_t* face = m_Faces + f * 3;
    if (TestTriangle(m_Verts[face[0]], m_Verts[face[1]], m_Verts[face[2]]))
        AddFace(f);
}

// m_Faces and m_Verts must be set before the call. The return value counts the faces recorded in
// touched, not merged contacts.
int32_t SphereCollider::Collide(const Vector3& center, float radius, const CollisionObject* object,
                                uint32_t* touched, int32_t maxContacts)
{
    if (maxContacts <= 0)
        return 0;
    if (!COLL_CHECK_OBJECT_NO_TRANSFORM(COLOBJ_CLASSID_MESH) || !COLL_REQUIRE(m_Faces, "m_Faces") ||
        !COLL_REQUIRE(m_Verts, "m_Verts") || !InitQuery(touched, maxContacts))
        return 0;
    const CollisionGeomMesh& mesh = *static_cast<const CollisionGeomMesh*>(object->Geom);
    m_RadiusSq = radius * radius;
    m_Center = center;
    Matrix4 inv;
    // The boxes and vertices are in mesh space, so the centre is moved there too. The radius is
    // not converted, which relies on a transform that keeps lengths.
    if (detail::WorldToMesh(object, inv))
        m_Center = inv.TransformPoint(center);
    detail::RunMeshQuery(*this, mesh, !(m_Flags & COLLIDER_NO_PRIMITIVE_TESTS));
    return m_nNumContacts;
}

namespace
{

// The sphere's contact with one world-space face seen from its front.
bool SphereTriangleContact(const Vector3& v0, const Vector3& e0, const Vector3& e1, const Vector3& center,
                           float radius, float* s, float* t, float* depth)
{
    Vector3 n = e0.Cross(e1);
    // A face without area has no front: it makes no contact.
    if (!(n.GetLength() > 1e-6f))
        return false;
    n.Normalize();
    // A centre behind the face's plane makes no contact; one exactly on the plane still does.
    if ((center - v0).Dot(n) < 0.0f)
        return false;
    // s and t are the weights of v1 and v2 at the closest point, from which the caller rebuilds
    // the position. They are written even if the distance test then fails.
    const float q = PointTriangleSqrDist(center, v0, e0, e1, s, t);
    const float dist = std::sqrt(std::fabs(q));
    if (dist > radius)
        return false;
    *depth = radius - dist;
    return true;
}

} // namespace

// Returns 0 or 1, yet contacts needs room for maxContacts records, since slots after the first may
// be overwritten with single-face contacts.
int32_t CollideSphereMesh(const CollisionObject* o1, const CollisionObject* o2, int32_t maxContacts,
                          CollisionContact* contacts)
{
    if (!detail::CheckObject(o1, COLOBJ_CLASSID_SPHERE, "obj1 != NULL", "obj1->Geom != NULL",
                             "obj1->Geom->ClassID == COLOBJ_CLASSID_SPHERE", "tsphere", __FILE__, __LINE__) ||
        !detail::CheckObject(o2, COLOBJ_CLASSID_MESH, "obj2 != NULL", "obj2->Geom != NULL",
                             "obj2->Geom->ClassID == COLOBJ_CLASSID_MESH", nullptr, __FILE__, __LINE__) ||
        maxContacts <= 0 || !contacts)
        return 0;
    const CollisionGeomMesh& mesh = *static_cast<const CollisionGeomMesh*>(o2->Geom);
    if (!mesh.Faces || !mesh.Verts)
        return 0;
    SphereCollider collider;
    // With primitive tests left off, faces could be reported without TestTriangle having checked
    // them.
    collider.m_Flags &= ~(COLLIDER_UNSUPPORTED_OPTION | COLLIDER_NO_PRIMITIVE_TESTS);
    collider.m_Verts = mesh.Verts;
    collider.m_Faces = mesh.Faces;
    // The contacts double as scratch before the merge: never more than the local list holds.
    const int32_t max = maxContacts < MAX_SPHEREMESH_FACES ? maxContacts : MAX_SPHEREMESH_FACES;
    const Vector3 center = detail::Origin(*o1->Transform);
    const float radius = static_cast<const CollisionGeomSphere*>(o1->Geom)->Radius;
    uint32_t touched[MAX_SPHEREMESH_FACES];
    const int32_t n = collider.Collide(center, radius, o2, touched, max);
    if (n == 0)
        return 0;

    int32_t made = 0;
    for (int32_t i = 0; i < n && made < max; ++i)
    {
        const uint16_t* face = mesh.Faces + touched[i] * 3;
        Vector3 v0 = mesh.Verts[face[0]], v1 = mesh.Verts[face[1]], v2 = mesh.Verts[face[2]];
        // The centre and radius are in world space here, so the vertices must be brought there
        // before distances are compared.
        if (o2->Transform)
        {
            v0 = o2->Transform->TransformPoint(v0);
            v1 = o2->Transform->TransformPoint(v1);
            v2 = o2->Transform->TransformPoint(v2);
        }
        const Vector3 e0 = v1 - v0, e1 = v2 - v0;
        float s = 0, t = 0, depth = 0;
        if (!SphereTriangleContact(v0, e0, e1, center, radius, &s, &t, &depth))
            continue;
        CollisionContact& c = contacts[made++];
        c.position = v0 * (1.0f - s - t) + v1 * s + v2 * t;
        // The reversed cross product points away from the front; the negation at the end turns the
        // result back to the front side, towards the sphere.
        c.normal = e1.Cross(e0);
        c.normal.Normalize();
        c.depth = depth < 0.0f ? 0.0f : depth;
        c.face = static_cast<int32_t>(touched[i]);
    }
    if (made == 0)
        return 0;
    // Normals are weighted by depth, so deeper faces steer the merged direction more, while
    // positions are averaged equally. The face index stays that of the first contact kept.
    if (made >= 2)
    {
        Vector3 w = Vector3::ZERO, pos = Vector3::ZERO;
        for (int32_t k = 0; k < made; ++k)
        {
            w += contacts[k].normal * contacts[k].depth;
            pos += contacts[k].position;
        }
        const float inv = 1.0f / static_cast<float>(made);
        contacts[0].position = pos * inv;
        const float len2 = w.GetSquaredLength();
        // Two perpendicular faces, each 0.2 deep, give len2 = 0.08 and a merged depth of sqrt(0.08
        // / 2) = 0.2.
        contacts[0].depth = std::sqrt(len2 * inv);
        const float len = std::sqrt(len2);
        // Depths of zero leave no direction to merge: keep the first face's normal then.
        if (len > 1e-6f)
            contacts[0].normal = w * (1.0f / len);
    }
    contacts[0].normal = -contacts[0].normal;
    contacts[0].body1 = o1->Body;
    contacts[0].body2 = o2->Body;
    return 1;
}

} // namespace Vesk
