// Helpers shared by the collision sources.
#pragma once

#include "Collision/Collision.h"

#include <cmath>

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

// At most one contact between the spheres (p1, r1) and (p2, r2); p1 is the first object's. A
// squared distance beyond the squared sum of the radii by more than a millionth leaves before
// the root is taken: that margin is wider than the rounding of the square and of the root, so the
// answer is always the one the distance itself gives.
inline int32_t SphereContact(const Vector3& p1, float r1, const Vector3& p2, float r2, CollisionContact* c)
{
    const Vector3 v = p1 - p2;
    const float rr = r1 + r2;
    const float d2 = v.GetSquaredLength();
    if (d2 > rr * rr * 1.000001f)
        return 0;
    const float d = std::sqrt(d2);
    if (d > rr)
        return 0;
    if (d <= 0.0f)
    {
        c->position = p1;
        c->normal = Vector3(1.0f, 0.0f, 0.0f);
        c->depth = rr;
        return 1;
    }
    const Vector3 n = v * (1.0f / d);
    c->position = p1 + n * ((r2 - r1 - d) * 0.5f);
    c->normal = n;
    c->depth = rr - d;
    return 1;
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

// The arguments of a pair function: the contact array, then each object with its geometry of the
// expected kind and its transform. Sound arguments pass on one test of everything, so that the
// pair needs no stack frame for the reports; broken ones are reported check by check, in that
// order, from a call of their own.
inline bool PairArgumentsSound(const CollisionObject* o1, int32_t kind1, const CollisionObject* o2, int32_t kind2,
                               const CollisionContact* contacts)
{
    return contacts && o1 && o2 && o1->Geom && o2->Geom && o1->Transform && o2->Transform &&
           o1->Geom->ClassID == kind1 && o2->Geom->ClassID == kind2;
}

[[gnu::cold, gnu::noinline]] inline void ReportPairArguments(const CollisionObject* o1, int32_t kind1,
                                                             const char* class1, const CollisionObject* o2,
                                                             int32_t kind2, const char* class2,
                                                             const CollisionContact* contacts, const char* file,
                                                             int line)
{
    (void)(CollisionRequire(contacts != nullptr, "contact", file, line) &&
           CheckObject(o1, kind1, "o1!= NULL", "o1->Geom != NULL", class1, "o1->Transform != NULL", file, line) &&
           CheckObject(o2, kind2, "o2!= NULL", "o2->Geom != NULL", class2, "o2->Transform != NULL", file, line));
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
// Leaves a pair function with no contacts unless its contact array and both objects pass
// COLL_REQUIRE(contacts), COLL_CHECK_O1(kind1) and COLL_CHECK_O2(kind2), reported as those would.
#define COLL_PAIR_OR_RETURN(kind1, kind2)                                                                    \
    if (!::Vesk::detail::PairArgumentsSound(o1, kind1, o2, kind2, contacts)) [[unlikely]]                   \
    {                                                                                                        \
        ::Vesk::detail::ReportPairArguments(o1, kind1, "o1->Geom->ClassID == " #kind1, o2, kind2,            \
                                            "o2->Geom->ClassID == " #kind2, contacts, __FILE__, __LINE__);   \
        return 0;                                                                                            \
    }
#define COLL_CHECK_OBJECT(kind)                                                                              \
    ::Vesk::detail::CheckObject(object, kind, "object!= NULL", "object->Geom != NULL",                       \
                                "object->Geom->ClassID == " #kind, "object->Transform != NULL", __FILE__,    \
                                __LINE__)
#define COLL_CHECK_OBJECT_NO_TRANSFORM(kind)                                                                 \
    ::Vesk::detail::CheckObject(object, kind, "object!= NULL", "object->Geom != NULL",                       \
                                "object->Geom->ClassID == " #kind, nullptr, __FILE__, __LINE__)
