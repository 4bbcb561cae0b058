// Mesh colliders: each answers, for one collision mesh, which faces a query shape touches (a
// sphere, an axis-aligned box, an oriented box, a capsule) or where a ray crosses them. The
// base keeps the caller's output list with its count and capacity; the tree walks are one
// family of templates (TreeWalk) over the query, the hybrid leaves and the primitive tests, so
// that the variants share one body. A collider lives on the stack of the thread that runs the
// query and only reads the mesh.
#pragma once

#include "Collision/CollisionMesh.h"
#include "Collision/CollisionTree.h"

#include <cstdint>

namespace Vesk
{

enum : uint32_t
{
    COLLIDER_UNSUPPORTED_OPTION = 0x2,
    COLLIDER_NO_PRIMITIVE_TESTS = 0x10,
};

class MeshCollider
{
public:
    virtual ~MeshCollider() = default;

    uint32_t m_Flags = 0;
    int32_t m_nNumContacts = 0;
    int32_t m_nMaxContacts = 0;
};

class VolumeCollider : public MeshCollider
{
public:
    // Starts a query: count 0, the capacity, the list. False when the list or capacity is
    // unusable (reported); the query then lists nothing.
    bool InitQuery(void* prim, int32_t maxContacts);

    bool Full() const { return m_nNumContacts >= m_nMaxContacts; }
    // Appends a face index; a full list is never written past.
    void AddFace(uint32_t face)
    {
        if (m_nNumContacts < m_nMaxContacts)
            static_cast<uint32_t*>(m_TouchedPrimitives)[m_nNumContacts++] = face;
    }
    void ListSubtree(const CollisionTreeStd::Node* node);
    void ListSubtree(const CollisionTreeNoLeaf::Node* node);

    void* m_TouchedPrimitives = nullptr;
    int32_t m_NbVolumeBVTests = 0;
    int32_t m_NbVolumePrimTests = 0;
    const uint16_t* m_LeafIndices = nullptr;
    const uint32_t* m_LeafTriangles = nullptr;
};

namespace detail
{

// The walk family. Q supplies:
//   bool Overlap(const Vector3& center, const Vector3& extents)   node test (counts it)
//   bool Contains(const Vector3& center, const Vector3& extents)  the node lies inside the query
//   void Face(uint32_t face)                                      test one face, record a hit
//   void List(uint32_t face)                                      record a face untested
//   bool Full() const; ListSubtree(node); m_LeafIndices, m_LeafTriangles
// Hybrid: a leaf names a group of up to 16 faces. Tested: false lists leaves untested.
template <class Q, bool Hybrid, bool Tested> struct TreeWalk
{
    using StdNode = CollisionTreeStd::Node;
    using NlNode = CollisionTreeNoLeaf::Node;

    static void Leaf(Q& q, uint32_t primitive)
    {
        if constexpr (Hybrid)
        {
            const uint32_t w = q.m_LeafTriangles[primitive];
            const uint16_t* faces = q.m_LeafIndices + (w >> 4);
            for (uint32_t i = 0; i <= (w & 15u); ++i)
            {
                q.Face(faces[i]);
                if (q.Full())
                    return;
            }
        }
        else if constexpr (Tested)
            q.Face(primitive);
        else
            q.List(primitive);
    }

    // A node inside the query: plain meshes list its faces untested, hybrid groups are tested.
    static void Contained(Q& q, const StdNode* node)
    {
        if constexpr (Hybrid)
        {
            for (;;)
            {
                if (node->IsLeaf())
                {
                    Leaf(q, node->GetPrimitive());
                    return;
                }
                Contained(q, node->GetPos());
                if (q.Full())
                    return;
                node = node->GetNeg();
            }
        }
        else
            q.ListSubtree(node);
    }
    static void Contained(Q& q, const NlNode* node)
    {
        if constexpr (Hybrid)
        {
            for (;;)
            {
                if (node->HasPosLeaf())
                    Leaf(q, LeafPrimitive(node->m_PosData));
                else
                    Contained(q, node->GetPos());
                if (q.Full())
                    return;
                if (node->HasNegLeaf())
                {
                    Leaf(q, LeafPrimitive(node->m_NegData));
                    return;
                }
                node = node->GetNeg();
            }
        }
        else
            q.ListSubtree(node);
    }

    static void Walk(Q& q, const StdNode* node)
    {
        for (;;)
        {
            if (!q.Overlap(node->m_Center, node->m_Extents))
                return;
            if (q.Contains(node->m_Center, node->m_Extents))
            {
                Contained(q, node);
                return;
            }
            if (node->IsLeaf())
            {
                Leaf(q, node->GetPrimitive());
                return;
            }
            Walk(q, node->GetPos());
            if (q.Full())
                return;
            node = node->GetNeg();
        }
    }

    static void Walk(Q& q, const NlNode* node)
    {
        for (;;)
        {
            if (!q.Overlap(node->m_Center, node->m_Extents))
                return;
            if (q.Contains(node->m_Center, node->m_Extents))
            {
                Contained(q, node);
                return;
            }
            if (node->HasPosLeaf())
                Leaf(q, LeafPrimitive(node->m_PosData));
            else
                Walk(q, node->GetPos());
            if (q.Full())
                return;
            if (node->HasNegLeaf())
            {
                Leaf(q, LeafPrimitive(node->m_NegData));
                return;
            }
            node = node->GetNeg();
        }
    }
};

template <class Q, bool Hybrid, bool Tested> void WalkTree(Q& q, const CollisionGeomMesh& mesh)
{
    if (mesh.IsNoLeaf())
    {
        const auto* nodes = static_cast<const CollisionTreeNoLeaf*>(mesh.Tree)->GetNodes();
        if (nodes)
            TreeWalk<Q, Hybrid, Tested>::Walk(q, nodes);
    }
    else
    {
        const auto* nodes = static_cast<const CollisionTreeStd*>(mesh.Tree)->GetNodes();
        if (nodes)
            TreeWalk<Q, Hybrid, Tested>::Walk(q, nodes);
    }
}

// Runs a query over a whole mesh: meshes without a tree have their faces tested directly (a
// single face, or every face of a hybrid mesh's only group, in index order); otherwise the
// walk that the mesh's tree kind, hybrid form and the primitive-test option select. A mesh
// without faces, vertices, tree or group arrays answers nothing.
template <class Q> void RunMeshQuery(Q& q, const CollisionGeomMesh& mesh, bool tested)
{
    if (!mesh.Faces || !mesh.Verts || mesh.NumFaces <= 0 || !mesh.ArraysCoverTree())
        return;
    if (mesh.HasNoTree())
    {
        const int32_t count = mesh.IsHybrid() ? mesh.NumFaces : 1;
        for (int32_t f = 0; f < count && !q.Full(); ++f)
        {
            if (tested)
                q.Face(static_cast<uint32_t>(f));
            else
                q.List(static_cast<uint32_t>(f));
        }
        return;
    }
    if (!mesh.Tree)
        return;
    if (mesh.IsHybrid())
    {
        if (!mesh.HbTriangles || !mesh.HbIndices)
            return;
        q.m_LeafTriangles = mesh.HbTriangles;
        q.m_LeafIndices = mesh.HbIndices;
        WalkTree<Q, true, true>(q, mesh);
    }
    else if (tested)
        WalkTree<Q, false, true>(q, mesh);
    else
        WalkTree<Q, false, false>(q, mesh);
}

// Box-triangle overlap (separating axes: box faces, triangle plane, nine edge crosses) with the
// box centred at the origin; touching counts as overlap.
bool TriBoxOverlap(const Vector3& h, const Vector3& a, const Vector3& b, const Vector3& c);
// Squared distance from p to the triangle v0 v1 v2 with the parameters of the closest point
// (v0 + s*e0 + t*e1); the largest float for a degenerate triangle whose solution is interior.
float PointTriangleSqrDist(const Vector3& p, const Vector3& v0, const Vector3& e0, const Vector3& e1,
                           float* s, float* t);
// Squared distance between the segment p0 p1 and a box (centre, half extents).
float SegmentBoxSqrDist(const Vector3& p0, const Vector3& p1, const Vector3& center, const Vector3& extents);
// Squared distance between the segment p0 p1 and the triangle v0 v1 v2.
float SegmentTriangleSqrDist(const Vector3& p0, const Vector3& p1, const Vector3& v0, const Vector3& v1,
                             const Vector3& v2);

// The world-to-mesh matrix of an object: its inverse when given, else the rigid inverse of its
// transform. False when the object has no transform (the mesh frame is the world frame).
bool WorldToMesh(const CollisionObject* object, Matrix4& out);

} // namespace detail

// --- The colliders ---

class SphereCollider : public VolumeCollider
{
public:
    int32_t Collide(const Vector3& center, float radius, const CollisionObject* object, uint32_t* touched,
                    int32_t maxContacts);
    bool TestTriangle(const Vector3& v0, const Vector3& v1, const Vector3& v2);

    // Walk interface.
    bool Overlap(const Vector3& c, const Vector3& e);
    bool Contains(const Vector3& c, const Vector3& e) const;
    void Face(uint32_t f);
    void List(uint32_t f) { AddFace(f); }

    Vector3 m_Center;
    float m_RadiusSq = 0.0f;
    const uint16_t* m_Faces = nullptr;
    const Vector3* m_Verts = nullptr;
};

class AABBCollider : public VolumeCollider
{
public:
    // box: six floats (min x, y, z, max x, y, z) in the mesh frame.
    int32_t Collide(const float* box, const CollisionGeomMesh* mesh, uint32_t* touched, int32_t maxContacts);

    bool Overlap(const Vector3& c, const Vector3& e);
    bool Contains(const Vector3& c, const Vector3& e) const;
    void Face(uint32_t f);
    void List(uint32_t f) { AddFace(f); }

    Vector3 m_Center, m_Extents, m_Min, m_Max;
    const uint16_t* m_Faces = nullptr;
    const Vector3* m_Verts = nullptr;
};

class BoxCollider : public VolumeCollider
{
public:
    // extents: the half sizes; transform: the box's world matrix (null: identity, rigid).
    int32_t Collide(const Vector3& extents, const Matrix4* transform, const CollisionObject* object,
                    uint32_t* touched, int32_t maxContacts);

    bool Overlap(const Vector3& c, const Vector3& e);
    bool Contains(const Vector3& c, const Vector3& e) const;
    void Face(uint32_t f);
    void List(uint32_t f) { AddFace(f); }

    Matrix4 m_AR; // |box-to-mesh| + 1e-6, 3x3 part
    Matrix4 m_MeshToBox;
    Matrix4 m_BoxToMesh;
    Vector3 m_BoxCenter; // in the mesh frame
    Vector3 m_Extents;
    Vector3 m_InsideMax, m_InsideMin, m_AxisReach;
    float m_CrossReach[9] = {};
    bool m_FullBoxTest = false;
    const uint16_t* m_Faces = nullptr;
    const Vector3* m_Verts = nullptr;
};

class CylinderCollider : public VolumeCollider
{
public:
    // The capsule around the segment p0 p1 (world, or mapped by segmentMatrix).
    int32_t Collide(const Vector3& p0, const Vector3& p1, float radius, const Matrix4* segmentMatrix,
                    const CollisionObject* object, uint32_t* touched, int32_t maxFaces);

    bool Overlap(const Vector3& c, const Vector3& e);
    bool Contains(const Vector3&, const Vector3&) const { return false; }
    void Face(uint32_t f);
    void List(uint32_t f) { AddFace(f); }

    Vector3 m_P0, m_P1;
    float m_RadiusSq = 0.0f;
    const uint16_t* m_Faces = nullptr;
    const Vector3* m_Verts = nullptr;
};

struct RayHit
{
    uint32_t mFaceID;
    float mDistance;
    float mU, mV;
};

using RayHitFilter = bool (*)(const CollisionGeomMesh* mesh, RayHit* hit, void* data);

class RayCollider : public VolumeCollider
{
public:
    RayCollider() = default;

    int32_t Collide(const Vector3& origin, const Vector3& dir, const CollisionObject* object, RayHit* hits,
                    int32_t maxHits);
    int32_t CollideFiltered(const Vector3& origin, const Vector3& dir, const CollisionObject* object,
                            RayHit* hits, int32_t maxHits);
    bool IsRay() const;
    // Ray-triangle test of face f into m_CurHit.
    bool TestFace(uint32_t f);

    bool m_Culling = true;
    bool m_ClosestHit = false;
    float m_MaxDist = 3.40282347e38f;
    RayHitFilter m_IntersectFunc = nullptr;
    void* m_IntersectData = nullptr;

    Vector3 m_Origin, m_Dir, m_LineExtents, m_HalfSeg, m_SegCenter;
    int32_t m_NumNodeTests = 0, m_NumFaceTests = 0, m_NumHits = 0;
    RayHit m_CurHit{};
    float m_BestDist = 3.40282347e38f;
    RayHit* m_OutHit = nullptr;
    const uint16_t* m_Faces = nullptr;
    const Vector3* m_Verts = nullptr;
    const uint8_t* m_FaceMask = nullptr;
    const CollisionGeomMesh* m_Mesh = nullptr;

private:
    int32_t Run(const Vector3& origin, const Vector3& dir, const CollisionObject* object, RayHit* hits,
                int32_t maxHits, bool filtered);
};

// --- Entry points for other subsystems ---

// Faces that the world-space box (min x, y, z, max x, y, z) overlaps.
int32_t CollideAABBMesh(const float* box, const CollisionObject* obj, uint32_t* touched, int32_t maxContacts);
// Faces that the oriented box (half sizes, world matrix or null) overlaps.
int32_t CollideOBBMesh(const Vector3& extents, const Matrix4* transform, const CollisionObject* object,
                       uint32_t* list, int32_t maxContacts);
// Faces within the capsule of a cylinder object.
int32_t CollideCylinderMesh(const CollisionObject* obj1, const CollisionObject* obj2, uint32_t* touched,
                            int32_t maxFaces);
// All hits of the segment (culling on), up to maxHits.
int32_t CollideRayMesh(const Vector3& origin, const Vector3& dir, float length, const CollisionObject* object,
                       RayHit* hits, int32_t maxHits);
// The nearest hit of the segment (culling on).
bool TestRayMesh(const Vector3& origin, const Vector3& dir, float length, const CollisionObject* object,
                 RayHit* hit);

inline constexpr int32_t MAX_BOXMESH_CONTACTS = 33;
inline constexpr int32_t MAX_COLLISION_FACES = 32;
inline constexpr int32_t MAX_SPHEREMESH_FACES = 16;
inline constexpr int32_t MAX_CYLINDERMESH_FACES = 16;

} // namespace Vesk
