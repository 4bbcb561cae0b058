// Helpers shared by the collision sources.
#pragma once

#include "Collision/Collision.h"

namespace Vesk::detail
{

// Reports a broken precondition with the engine's assertion text and tells whether it held,
// so that the caller can leave with its neutral result instead of reading through null.
inline bool CollisionRequire(bool ok, const char* text, const char* file, int line)
{
    if (!ok)
        LogError("Assertion failed! (%s) -> File ( %s ), Line ( %d )", text, file, line);
    return ok;
}

inline bool ValidClassId(int32_t id)
{
    return id >= 0 && id < COLOBJ_NUMOBJECTS;
}

inline float Clampf(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// The translation row and the axis rows of a matrix.
inline Vector3 Origin(const Matrix4& m)
{
    return Vector3(m.m[3][0], m.m[3][1], m.m[3][2]);
}
inline Vector3 Row(const Matrix4& m, int r)
{
    return Vector3(m.m[r][0], m.m[r][1], m.m[r][2]);
}

// Contacts of two primitive kinds carry the two objects' Body words; Collide overwrites them.
inline void SetBodies(CollisionContact* c, const CollisionObject* o1, const CollisionObject* o2)
{
    c->body1 = o1->Body;
    c->body2 = o2->Body;
}

// Checks an object of the given kind with its geometry and transform.
inline bool CheckObject(const CollisionObject* o, int32_t classId, const char* textObj, const char* textGeom,
                        const char* textClass, const char* textTransform, const char* file, int line)
{
    if (!CollisionRequire(o != nullptr, textObj, file, line))
        return false;
    if (!CollisionRequire(o->Geom != nullptr, textGeom, file, line))
        return false;
    if (!CollisionRequire(o->Geom->ClassID == classId, textClass, file, line))
        return false;
    if (textTransform && !CollisionRequire(o->Transform != nullptr, textTransform, file, line))
        return false;
    return true;
}

} // namespace Vesk::detail

namespace Vesk
{
// Closest points of the segments a1a2 and b1b2 (capsule cores).
void ClosestSegmentPoints(const Vector3& a1, const Vector3& a2, const Vector3& b1, const Vector3& b2,
                          Vector3* cp1, Vector3* cp2);
// Closest points of the segment p1p2 and a box given by centre, unit axes and half sides.
void ClosestSegmentBoxPoints(const Vector3& p1, const Vector3& p2, const Vector3& center,
                             const Vector3 axis[3], const float half[3], Vector3* onSegment, Vector3* onBox);
} // namespace Vesk

#define COLL_REQUIRE(cond, text) (::Vesk::detail::CollisionRequire((cond), text, __FILE__, __LINE__))
// The first and second object of a pair function, with the usual assertion texts.
#define COLL_CHECK_O1(kind)                                                                                  \
    ::Vesk::detail::CheckObject(o1, kind, "o1!= NULL", "o1->Geom != NULL", "o1->Geom->ClassID == " #kind,    \
                                "o1->Transform != NULL", __FILE__, __LINE__)
#define COLL_CHECK_O2(kind)                                                                                  \
    ::Vesk::detail::CheckObject(o2, kind, "o2!= NULL", "o2->Geom != NULL", "o2->Geom->ClassID == " #kind,    \
                                "o2->Transform != NULL", __FILE__, __LINE__)
#define COLL_CHECK_OBJECT(kind)                                                                              \
    ::Vesk::detail::CheckObject(object, kind, "object!= NULL", "object->Geom != NULL",                       \
                                "object->Geom->ClassID == " #kind, "object->Transform != NULL", __FILE__,    \
                                __LINE__)
#define COLL_CHECK_OBJECT_NO_TRANSFORM(kind)                                                                 \
    ::Vesk::detail::CheckObject(object, kind, "object!= NULL", "object->Geom != NULL",                       \
                                "object->Geom->ClassID == " #kind, nullptr, __FILE__, __LINE__)
