// Compound geometry: up to two parts placed at offsets in the compound's frame. Every query is
// answered by the parts, each as a temporary object placed where the part lies.
#include "Collision/CollisionInternal.h"

namespace Vesk
{

using namespace detail;

namespace
{

// Capacity of the stack buffer that takes one part's contacts in CollideComplexParts, and so the
// most a single part can add there.
constexpr int32_t kScratchContacts = 32;

// Unchecked cast: the class id has to be verified before this is called.
const CollisionGeomComplex* Complex(const CollisionObject* o)
{
    return static_cast<const CollisionGeomComplex*>(o->Geom);
}

using PairRoutine = int32_t (*)(const CollisionObject*, const CollisionObject*, int32_t, CollisionContact*);

// Gives the yes/no overlap test the signature of a contact routine, so CollideComplexPairs can
// serve both purposes. An overlap is reported as the full limit, which makes the pair loop stop at
// the first hit. The check on contacts merely reports; its result does not alter the answer.
int32_t TestPairAsCount(const CollisionObject* o1, const CollisionObject* o2, int32_t limit,
                        CollisionContact* contacts)
{
    COLL_REQUIRE(contacts == nullptr, "contacts == NULL");
    return TestOverlap(o1, o2) ? limit : 0;
}

// The part's transform: the compound's rotation, the compound's position plus the offset
// turned into the world.
Matrix4 PartTransform(const Matrix4& m, const Vector3& offset)
{
    // TransformVector turns the offset without adding the translation, so the compound's position
    // enters once, through Origin. With the compound at (10, 0, 0), unrotated, and an offset of
    // (0, 2, 0), the part lands at (10, 2, 0).
    Matrix4 t = m;
    t.SetTranslationPart(Origin(m) + m.TransformVector(offset));
    return t;
}

// Keeps loops inside the two part slots whatever Count holds: -1 becomes 0 and 5 becomes 2.
int32_t PartCount(const CollisionGeomComplex* g)
{
    return g->Count < 0 ? 0 : (g->Count > 2 ? 2 : g->Count);
}

// Runs routine on every pairing of a part of o1 with a part of o2 and packs the results one after
// another in contacts. A null contacts selects pure testing, where just the count matters. Unlike
// CollideComplexParts it keeps contacts that lie close together.
int32_t CollideComplexPairs(const CollisionObject* o1, const CollisionObject* o2, int32_t limit,
                            CollisionContact* contacts, PairRoutine routine)
{
    if (!COLL_CHECK_O1(COLOBJ_CLASSID_COMPLEX) || !COLL_CHECK_O2(COLOBJ_CLASSID_COMPLEX))
        return 0;
    const CollisionGeomComplex* g1 = Complex(o1);
    const CollisionGeomComplex* g2 = Complex(o2);
    int32_t count = 0;
    for (int32_t i = 0; i < PartCount(g1); ++i)
    {
        for (int32_t j = 0; j < PartCount(g2); ++j)
        {
            // A missing part is reported and its pairing skipped; the other pairings still count.
            if (!COLL_REQUIRE(g1->Geoms[i] != nullptr, "object[0] != NULL") ||
                !COLL_REQUIRE(g2->Geoms[j] != nullptr, "object[1] != NULL"))
                continue;
            const Matrix4 t1 = PartTransform(*o1->Transform, g1->Offsets[i]);
            const Matrix4 t2 = PartTransform(*o2->Transform, g2->Offsets[j]);
            Matrix4 i1, i2;
            t1.GetInverseRigid(i1);
            t2.GetInverseRigid(i2);
            // The temporary objects point at the matrices of this iteration, so nothing may hold
            // on to them after routine returns.
            const CollisionObject p1 = {g1->Geoms[i], &t1, &i1, nullptr};
            const CollisionObject p2 = {g2->Geoms[j], &t2, &i2, nullptr};
            CollisionContact* out = contacts ? contacts + count : nullptr;
            // The routine gets the remaining room together with a pointer past the records already
            // stored. With a limit of 8 and 3 stored, it may add 5 starting at contacts[3].
            const int32_t n = routine(&p1, &p2, limit - count, out);
            if (out)
                for (int32_t k = 0; k < n; ++k)
                {
                    // A normal that is not of unit length is reported, but the contact is kept.
                    COLL_REQUIRE(std::fabs(out[k].normal.GetSquaredLength() - 1.0f) < 0.001f,
                                 "fabsf( contact[k].normal.GetSquaredLength() - 1.0f ) < 0.001f");
                    // The pair routine was given the temporary parts as its bodies, so the
                    // compounds themselves have to be entered again.
                    SetBodies(&out[k], o1, o2);
                }
            count += n;
            if (count >= limit)
                return count;
        }
    }
    return count;
}

// Collides each part of o1 with the single object o2, gathering contacts in a scratch buffer first
// so that near duplicates between parts can be dropped. A compound as o2 is refused, since
// CollideComplexPairs handles that combination.
int32_t CollideComplexParts(const CollisionObject* o1, const CollisionObject* o2, int32_t limit,
                            CollisionContact* contacts, PairRoutine routine)
{
    if (!COLL_CHECK_O1(COLOBJ_CLASSID_COMPLEX) || !COLL_REQUIRE(o2 != nullptr, "o2!= NULL") ||
        !COLL_REQUIRE(o2->Geom != nullptr, "o2->Geom != NULL") ||
        !COLL_REQUIRE(o2->Geom->ClassID != COLOBJ_CLASSID_COMPLEX,
                      "o2->Geom->ClassID != COLOBJ_CLASSID_COMPLEX"))
        return 0;
    if (!contacts)
        return 0;
    const CollisionGeomComplex* g = Complex(o1);
    Matrix4 inverse;
    // The compound's inverse is found once, outside the loop, and then adjusted for each part.
    if (o1->InvTransform)
        inverse = *o1->InvTransform;
    else
        o1->Transform->GetInverseRigid(inverse);

    int32_t count = 0;
    for (int32_t i = 0; i < PartCount(g); ++i)
    {
        if (!COLL_REQUIRE(g->Geoms[i] != nullptr, "object != NULL"))
            continue;
        Matrix4 t = *o1->Transform;
        Matrix4 inv = inverse;
        const Vector3& f = g->Offsets[i];
        // An offset no longer than 0.001 is treated as none, and the part uses the compound's
        // matrices unchanged.
        if (f.GetSquaredLength() > 1e-6f)
        {
            const Vector3 w = t.TransformVector(f);
            t.SetTranslationPart(Origin(t) + w);
            // Moving an object by w in the world means subtracting w before the inverse is
            // applied. The rotation stays the same, so just the translation changes, by the turned
            // -w. Both matrices must be moved together, or the part's two transforms would
            // disagree.
            inv.SetTranslationPart(Origin(inv) + inv.TransformVector(-w));
        }
        const CollisionObject part = {g->Geoms[i], &t, &inv, nullptr};
        CollisionContact scratch[kScratchContacts];
        // The smaller of the space left for the caller and the scratch capacity. With a limit of
        // 40 and 4 stored, 36 are left and room is 32.
        const int32_t room = limit - count < kScratchContacts ? limit - count : kScratchContacts;
        const int32_t n = routine(&part, o2, room, scratch);
        // Freezes the number of contacts from earlier parts. The duplicate search stops there, so
        // contacts of the same part are never compared with one another.
        const int32_t before = count;
        int32_t appended = 0;
        for (int32_t k = 0; k < n && k < kScratchContacts; ++k)
        {
            bool duplicate = false;
            // Squared distance, so positions less than 0.1 apart count as the same contact. This
            // happens where two parts adjoin and both touch o2 at the joint; the earlier part's
            // contact wins.
            for (int32_t e = 0; e < before && !duplicate; ++e)
                duplicate = (contacts[e].position - scratch[k].position).GetSquaredLength() < 0.01f;
            if (duplicate)
                continue;
            CollisionContact& dst = contacts[before + appended];
            dst = scratch[k];
            SetBodies(&dst, o1, o2);
            ++appended;
        }
        count += appended;
        if (count >= limit)
            return count;
    }
    return count;
}

} // namespace

// Passing CollideObjects as the routine sends each pair of parts through the general collision
// entry, so the parts may be of different kinds.
int32_t CollideComplexComplex(const CollisionObject* o1, const CollisionObject* o2, int32_t maxContacts,
                              CollisionContact* contacts)
{
    if (!COLL_REQUIRE(contacts != nullptr, "contact"))
        return 0;
    return CollideComplexPairs(o1, o2, maxContacts, contacts, CollideObjects);
}

// A limit of 1 is enough here: the first overlapping pair of parts raises the count to 1 and ends
// the search.
bool TestComplexComplex(const CollisionObject* o1, const CollisionObject* o2)
{
    return CollideComplexPairs(o1, o2, 1, nullptr, TestPairAsCount) > 0;
}

// Order matters: o1 has to be the compound and o2 the other object.
int32_t CollideComplexOther(const CollisionObject* o1, const CollisionObject* o2, int32_t maxContacts,
                            CollisionContact* contacts)
{
    if (!COLL_REQUIRE(contacts != nullptr, "contact"))
        return 0;
    return CollideComplexParts(o1, o2, maxContacts, contacts, CollideObjects);
}

// Each part, placed where it lies, is tested against the other object.
bool TestComplexOther(const CollisionObject* o1, const CollisionObject* o2)
{
    if (!COLL_CHECK_O1(COLOBJ_CLASSID_COMPLEX) || !COLL_REQUIRE(o2 != nullptr, "o2!= NULL") ||
        !COLL_REQUIRE(o2->Geom != nullptr, "o2->Geom != NULL") ||
        !COLL_REQUIRE(o2->Geom->ClassID != COLOBJ_CLASSID_COMPLEX,
                      "o2->Geom->ClassID != COLOBJ_CLASSID_COMPLEX"))
        return false;
    // Stops at the first part that overlaps, so the order of the parts affects the cost but not
    // the answer.
    const CollisionGeomComplex* g = Complex(o1);
    for (int32_t i = 0; i < PartCount(g); ++i)
    {
        if (!COLL_REQUIRE(g->Geoms[i] != nullptr, "object != NULL"))
            continue;
        const Matrix4 t = PartTransform(*o1->Transform, g->Offsets[i]);
        Matrix4 inv;
        // The part needs its own inverse; the compound's would measure points from the compound's
        // origin and ignore the offset.
        t.GetInverseRigid(inv);
        const CollisionObject part = {g->Geoms[i], &t, &inv, nullptr};
        if (TestOverlap(&part, o2))
            return true;
    }
    return false;
}

// --- Operations ---

namespace
{

// Expects the surrounding function to call its parameter object.
#define COMPLEX_CHECK() COLL_CHECK_OBJECT(COLOBJ_CLASSID_COMPLEX)

// The part's own operations table, or null (reported) for a missing or table-less part.
const CollisionGeomOps* PartOps(const CollisionGeom* part)
{
    if (!COLL_REQUIRE(part != nullptr, "object != NULL") ||
        !COLL_REQUIRE(part->Ops != nullptr, "object->Ops != NULL"))
        return nullptr;
    return part->Ops;
}

// Calls fn(ops, part object) for each part; placed selects the part transform.
template <typename Fn> void ForEachPart(const CollisionObject* object, bool placed, Fn fn)
{
    // The callback returns true to go on and false to stop. Parts without a usable operations
    // table are skipped. The part object lives for one call only, so the callback must not keep
    // its address.
    const CollisionGeomComplex* g = Complex(object);
    for (int32_t i = 0; i < PartCount(g); ++i)
    {
        const CollisionGeomOps* ops = PartOps(g->Geoms[i]);
        if (!ops)
            continue;
        Matrix4 t;
        if (placed)
            t = PartTransform(*object->Transform, g->Offsets[i]);
        // Unplaced parts get a null transform, which suits size and volume alone. The inverse is
        // null in both modes, so a part operation that needs one works it out itself, as the box
        // and capsule ones do.
        const CollisionObject part = {g->Geoms[i], placed ? &t : nullptr, nullptr, nullptr};
        if (!fn(*ops, part))
            return;
    }
}

// The largest size among the parts. Offsets play no role, so parts placed far apart do not raise
// it.
float ComplexGetMaxSize(const CollisionObject* object)
{
    float best = 0.0f;
    if (COLL_CHECK_OBJECT_NO_TRANSFORM(COLOBJ_CLASSID_COMPLEX))
        ForEachPart(object, false,
                    [&](const CollisionGeomOps& ops, const CollisionObject& part)
                    {
                        best = std::fmax(best, ops.GetMaxSize(&part));
                        return true;
                    });
    return best;
}

// Returns the largest single part's volume, not a sum: parts of 3 and 5 give 5. The water volume
// and cross section below combine their parts in the same way, which keeps the three comparable.
float ComplexGetVolume(const CollisionObject* object)
{
    float best = 0.0f;
    if (COLL_CHECK_OBJECT_NO_TRANSFORM(COLOBJ_CLASSID_COMPLEX))
        ForEachPart(object, false,
                    [&](const CollisionGeomOps& ops, const CollisionObject& part)
                    {
                        best = std::fmax(best, ops.GetVolume(&part));
                        return true;
                    });
    return best;
}

void ComplexGetBounds(const CollisionObject* object, Box3* bounds)
{
    if (!COLL_REQUIRE(bounds != nullptr, "bounds") || !COMPLEX_CHECK())
        return;
    // Starts from an inverted box, so the first part's bounds replace both corners. If no part is
    // usable, min stays above max. Parts have to lie within 1e7 of the origin for this start to
    // work.
    bounds->min = Vector3(1e7f, 1e7f, 1e7f);
    bounds->max = Vector3(-1e7f, -1e7f, -1e7f);
    ForEachPart(object, true,
                [&](const CollisionGeomOps& ops, const CollisionObject& part)
                {
                    Box3 b;
                    ops.GetBounds(&part, &b);
                    bounds->min =
                        Vector3(std::fmin(bounds->min.x, b.min.x), std::fmin(bounds->min.y, b.min.y),
                                std::fmin(bounds->min.z, b.min.z));
                    bounds->max =
                        Vector3(std::fmax(bounds->max.x, b.max.x), std::fmax(bounds->max.y, b.max.y),
                                std::fmax(bounds->max.z, b.max.z));
                    return true;
                });
}

void ComplexDraw(const CollisionObject* object, uint32_t color)
{
    if (!COMPLEX_CHECK())
        return;
    ForEachPart(object, true,
                [&](const CollisionGeomOps& ops, const CollisionObject& part)
                {
                    ops.Draw(&part, color);
                    return true;
                });
}

// A point is inside when one part contains it; returning !inside ends the walk at that part.
bool ComplexIsPointInside(const CollisionObject* object, const Vector3& point)
{
    bool inside = false;
    if (COMPLEX_CHECK())
        ForEachPart(object, true,
                    [&](const CollisionGeomOps& ops, const CollisionObject& part)
                    {
                        inside = ops.IsPointInside(&part, point);
                        return !inside;
                    });
    return inside;
}

// The largest submerged volume of a single part, with every part measured against the same world
// level.
float ComplexGetVolumeBelow(const CollisionObject* object, float level)
{
    float best = 0.0f;
    if (COMPLEX_CHECK())
        ForEachPart(object, true,
                    [&](const CollisionGeomOps& ops, const CollisionObject& part)
                    {
                        best = std::fmax(best, ops.GetVolumeBelow(&part, level));
                        return true;
                    });
    return best;
}

// Plain average of the parts' submerged centres, not weighted by volume. Parts that report nothing
// below the level are left out of the count, and if that leaves none, out is not written.
bool ComplexGetCenterBelow(const CollisionObject* object, Vector3* out, float level)
{
    if (!COLL_REQUIRE(out != nullptr, "out") || !COMPLEX_CHECK())
        return false;
    Vector3 sum = Vector3::ZERO;
    int count = 0;
    ForEachPart(object, true,
                [&](const CollisionGeomOps& ops, const CollisionObject& part)
                {
                    Vector3 p;
                    if (ops.GetCenterBelow(&part, &p, level))
                    {
                        sum += p;
                        ++count;
                    }
                    return true;
                });
    if (count < 1)
        return false;
    *out = sum / static_cast<float>(count);
    return true;
}

// Takes the largest part's section; overlap between parts as seen along dir is not considered.
float ComplexGetCrossSection(const CollisionObject* object, const Vector3& point, const Vector3& dir)
{
    float best = 0.0f;
    if (COMPLEX_CHECK())
        ForEachPart(object, true,
                    [&](const CollisionGeomOps& ops, const CollisionObject& part)
                    {
                        best = std::fmax(best, ops.GetCrossSection(&part, point, dir));
                        return true;
                    });
    return best;
}

// A compound has no size of its own, so this validates geom and changes nothing. The && keeps the
// second check from reading through a null geom.
void ComplexSetSize(CollisionGeom* geom, const float* /*sizes*/)
{
    COLL_REQUIRE(geom != nullptr, "geom != NULL") &&
        COLL_REQUIRE(geom->ClassID == COLOBJ_CLASSID_COMPLEX, "geom->ClassID == COLOBJ_CLASSID_COMPLEX");
}

// A compound offers no points, so the count is 0 whatever the outcome of the check, which serves
// just to report a bad object.
int32_t ComplexGetPoints(const CollisionObject* object, Vector3* /*points*/, int32_t /*maxPoints*/)
{
    COMPLEX_CHECK();
    return 0;
}

} // namespace

// Positional like the other tables: a new operation must be inserted at the same place in each of
// them.
const CollisionGeomOps g_ComplexOps = {ComplexGetMaxSize,     ComplexGetVolume,       ComplexGetBounds,
                                       ComplexDraw,           ComplexIsPointInside,   ComplexGetVolumeBelow,
                                       ComplexGetCenterBelow, ComplexGetCrossSection, ComplexSetSize,
                                       ComplexGetPoints};

} // namespace Vesk
