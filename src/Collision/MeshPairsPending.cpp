// Pair functions against triangle meshes. Not yet: they need the collision mesh and its
// colliders, which come later. Until then they keep their dispatch cells filled and report
// nothing (no contact, no overlap, no face normal); the arguments are still checked.
#include "Collision/CollisionInternal.h"

namespace Vesk
{

namespace
{

bool CheckPair(const CollisionObject* o1, const CollisionObject* o2)
{
    return COLL_REQUIRE(o1 != nullptr && o2 != nullptr, "obj1 != NULL && obj2 != NULL") &&
           COLL_REQUIRE(o1->Geom != nullptr, "obj1->Geom != NULL") &&
           COLL_REQUIRE(o2->Geom != nullptr, "obj2->Geom != NULL");
}

} // namespace

int32_t CollideSphereMesh(const CollisionObject* o1, const CollisionObject* o2, int32_t, CollisionContact*)
{
    CheckPair(o1, o2);
    return 0; // not yet
}

int32_t CollideMeshBox(const CollisionObject* obj1, const CollisionObject* obj2, int32_t, CollisionContact*)
{
    CheckPair(obj1, obj2);
    return 0; // not yet
}

bool TestBoxMesh(const CollisionObject* obj1, const CollisionObject* obj2)
{
    CheckPair(obj1, obj2);
    return false; // not yet
}

int32_t GetBoxMeshFaceNormals(const CollisionObject* obj1, const CollisionObject* obj2, int32_t, Vector3*)
{
    CheckPair(obj1, obj2);
    return 0; // not yet
}

int32_t CollideRayMeshObjects(const CollisionObject* obj1, const CollisionObject* obj2, int32_t,
                              CollisionContact*)
{
    CheckPair(obj1, obj2);
    return 0; // not yet
}

bool TestRayMeshObjects(const CollisionObject* obj1, const CollisionObject* obj2)
{
    CheckPair(obj1, obj2);
    return false; // not yet
}

int32_t GetRayMeshFaceNormals(const CollisionObject* obj1, const CollisionObject* obj2, int32_t, Vector3*)
{
    CheckPair(obj1, obj2);
    return 0; // not yet
}

int32_t CollideMeshCylinder(const CollisionObject* obj1, const CollisionObject* obj2, int32_t,
                            CollisionContact*)
{
    CheckPair(obj1, obj2);
    return 0; // not yet
}

} // namespace Vesk
