// Small builders of collision objects for the tests: each holds its record, its matrix and the
// object pointing at both, so it must not be copied.
#pragma once

#include "Collision/Collision.h"

#include <gtest/gtest.h>

namespace Vesk::test
{

template <typename G> struct Obj
{
    G g;
    Matrix4 m;
    CollisionObject o;

    Obj()
    {
        InitCollisionGeom(&g);
        m = Matrix4::IDENTITY;
        o = {&g, &m, nullptr, nullptr};
    }
    Obj(const Obj&) = delete;
    Obj& operator=(const Obj&) = delete;

    void At(const Vector3& p) { m.SetTranslationPart(p); }
    // Rotation (X, then Y, then Z) and position.
    void Pose(const Vector3& angles, const Vector3& p)
    {
        m.SetRotation(angles.x, angles.y, angles.z);
        m.SetTranslationPart(p);
    }
};

struct SphereObj : Obj<CollisionGeomSphere>
{
    SphereObj(float r, const Vector3& c, void* body = nullptr)
    {
        g.Radius = r;
        At(c);
        o.Body = body;
    }
};

struct BoxObj : Obj<CollisionGeomBox>
{
    BoxObj(const Vector3& size, const Vector3& c, void* body = nullptr)
    {
        g.Size = size;
        At(c);
        o.Body = body;
    }
};

struct CylObj : Obj<CollisionGeomCylinder>
{
    CylObj(float r, float length, int axis, const Vector3& c, void* body = nullptr)
    {
        g.Radius = r;
        g.Length = length;
        g.Axis = axis;
        At(c);
        o.Body = body;
    }
};

struct PlaneObj : Obj<CollisionGeomPlane>
{
    PlaneObj(const Vector3& n, float d, void* body = nullptr)
    {
        g.Normal = n;
        g.Distance = d;
        o.Body = body;
    }
};

// A ray as the trace queries build it: zero matrix with [0][0], [1][1], [3][3] = 1, the
// direction in the third column and the origin in the last row.
struct RayObj : Obj<CollisionGeomRay>
{
    RayObj(const Vector3& origin, const Vector3& dir, float length, void* body = nullptr)
    {
        g.Length = length;
        Set(origin, dir);
        o.Body = body;
    }
    void Set(const Vector3& origin, const Vector3& dir)
    {
        m.SetZero();
        m.m[0][0] = 1.0f;
        m.m[1][1] = 1.0f;
        m.m[3][3] = 1.0f;
        m.m[0][2] = dir.x;
        m.m[1][2] = dir.y;
        m.m[2][2] = dir.z;
        m.SetTranslationPart(origin);
    }
};

struct ComplexObj : Obj<CollisionGeomComplex>
{
    ComplexObj(CollisionGeom* a, const Vector3& offA, CollisionGeom* b, const Vector3& offB,
               void* body = nullptr)
    {
        g.Geoms[0] = a;
        g.Geoms[1] = b;
        g.Offsets[0] = offA;
        g.Offsets[1] = offB;
        o.Body = body;
    }
};

// A geometry head of a kind that has no record of its own here (mesh, or an unused id).
struct RawObj
{
    CollisionGeom g;
    Matrix4 m = Matrix4::IDENTITY;
    CollisionObject o;
    explicit RawObj(int32_t classId)
    {
        g.ClassID = classId;
        g.Ops = nullptr;
        o = {&g, &m, nullptr, nullptr};
    }
    RawObj(const RawObj&) = delete;
};

inline void ExpectVec(const Vector3& a, const Vector3& b, float tol, const char* what = "")
{
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

// Makes sure the tables are filled once for the whole test binary.
inline void EnsureTables()
{
    static const bool done = []
    {
        InitCollisionTables();
        return true;
    }();
    (void)done;
}

class CollisionTest : public ::testing::Test
{
protected:
    void SetUp() override { EnsureTables(); }
    CollisionContact c[32] = {};
};

} // namespace Vesk::test
