// Pair dispatch tables, the dispatchers, the process-wide hooks and box-box contact generation.
#include "Collision/CollisionInternal.h"

#include <atomic>
#include <cstring>
#include <limits>

namespace Vesk
{

using namespace detail;

// Routes a query on two shapes to the function for their kinds: the class ids of both geometry
// records index a 9 by 9 table, and the cell says which function runs and whether it takes the
// objects swapped. InitCollisionTables has to run before the first query, since the dispatchers
// read an empty cell as no contact and no overlap. Collide brings the results of swapped calls
// back to the caller's order and stamps the bodies. The hooks are single atomic pointers or flags
// shared by the whole process. The box-box part finds the axis of least overlap, then builds
// either one edge contact or a clipped face patch thinned to the caller's limit.
CollideTableCell g_CollideTable[COLOBJ_TABLE_CELLS];
TestFunc g_TestTable[COLOBJ_TABLE_CELLS];
FaceNormalsTableCell g_FaceNormalsTable[COLOBJ_TABLE_CELLS];

namespace
{

std::atomic<SurfaceMaterialResolver> g_SurfaceMaterialResolver{nullptr};
std::atomic<TextureSurfaceResolver> g_TextureSurfaceResolver{nullptr};
std::atomic<bool> g_CollisionBuildEnabled{true};
// Holds just the pointer, so the table handed to SetCollisionDebugDraw must outlive its
// registration.
std::atomic<const CollisionDebugDraw*> g_CollisionDebugDraw{nullptr};

// A test cell whose function takes the second object first.
template <TestFunc F> bool TestSwapped(const CollisionObject* o1, const CollisionObject* o2)
{
    return F(o2, o1);
}

// The overlap answer of the pairs that have contacts but no test of their own: whether the
// contact dispatcher finds a contact.
bool TestByContacts(const CollisionObject* o1, const CollisionObject* o2)
{
    // One slot is enough because only the presence of a contact matters; the record and its null
    // bodies are dropped on return.
    CollisionContact contact;
    return Collide(o1, o2, 1, &contact, nullptr, nullptr) > 0;
}

void SetCollide(int32_t a, int32_t b, CollideFunc f, int32_t reverse)
{
    // The first object picks the row and the second the column: box (2) against mesh (5) is cell 2
    // * 9 + 5 = 23, its mirror 5 * 9 + 2 = 47. Both orders need their own entry.
    g_CollideTable[a * COLOBJ_NUMOBJECTS + b] = {f, reverse};
}

void SetTest(int32_t a, int32_t b, TestFunc f)
{
    g_TestTable[a * COLOBJ_NUMOBJECTS + b] = f;
}

} // namespace

void InitCollisionTables()
{
    // A zeroed cell has a null function, which means the pair is not handled. The fill-in loop
    // further down also relies on this to tell which tests are still absent.
    std::memset(g_CollideTable, 0, sizeof(g_CollideTable));
    std::memset(g_TestTable, 0, sizeof(g_TestTable));
    std::memset(g_FaceNormalsTable, 0, sizeof(g_FaceNormalsTable));

    constexpr int32_t S = COLOBJ_CLASSID_SPHERE, B = COLOBJ_CLASSID_BOX, R = COLOBJ_CLASSID_RAY,
                      P = COLOBJ_CLASSID_PLANE, M = COLOBJ_CLASSID_MESH, C = COLOBJ_CLASSID_CYLINDER,
                      X = COLOBJ_CLASSID_COMPLEX;

    // Contacts: the function takes the objects in its own order; reversed cells swap them.
    SetCollide(S, S, CollideSphereSphere, 0);
    SetCollide(S, B, CollideSphereBox, 0);
    SetCollide(B, S, CollideSphereBox, 1);
    SetCollide(S, P, CollideSpherePlane, 0);
    SetCollide(P, S, CollideSpherePlane, 1);
    SetCollide(S, M, CollideSphereMesh, 0);
    SetCollide(M, S, CollideSphereMesh, 1);
    SetCollide(B, B, CollideBoxBox, 0);
    SetCollide(B, P, CollideBoxPlane, 0);
    SetCollide(P, B, CollideBoxPlane, 1);
    // The mesh comes first for this contact function, while TestBoxMesh below takes the box first.
    // The swapped cell is therefore box-mesh among the contacts but mesh-box among the tests.
    SetCollide(M, B, CollideMeshBox, 0);
    SetCollide(B, M, CollideMeshBox, 1);
    SetCollide(R, S, CollideRaySphere, 0);
    SetCollide(S, R, CollideRaySphere, 1);
    SetCollide(R, B, CollideRayBox, 0);
    SetCollide(B, R, CollideRayBox, 1);
    SetCollide(R, C, CollideRayCylinder, 0);
    SetCollide(C, R, CollideRayCylinder, 1);
    SetCollide(R, P, CollideRayPlane, 0);
    SetCollide(P, R, CollideRayPlane, 1);
    SetCollide(R, M, CollideRayMeshObjects, 0);
    SetCollide(M, R, CollideRayMeshObjects, 1);
    SetCollide(C, S, CollideCylinderSphere, 0);
    SetCollide(S, C, CollideCylinderSphere, 1);
    SetCollide(C, B, CollideCylinderBox, 0);
    SetCollide(B, C, CollideCylinderBox, 1);
    SetCollide(C, P, CollideCylinderPlane, 0);
    SetCollide(P, C, CollideCylinderPlane, 1);
    SetCollide(C, C, CollideCylinderCylinder, 0);
    SetCollide(M, C, CollideMeshCylinder, 0);
    SetCollide(C, M, CollideMeshCylinder, 1);
    // A compound is paired here with each kind but itself; two compounds have a function of their
    // own.
    for (int32_t other : {S, B, R, P, M, C})
    {
        SetCollide(X, other, CollideComplexOther, 0);
        SetCollide(other, X, CollideComplexOther, 1);
    }
    SetCollide(X, X, CollideComplexComplex, 0);

    // Tests.
    SetTest(S, S, TestSphereSphere);
    SetTest(S, B, TestSphereBox);
    SetTest(B, S, TestSwapped<TestSphereBox>);
    SetTest(S, R, TestSwapped<TestRaySphere>);
    SetTest(R, S, TestRaySphere);
    SetTest(S, P, TestSpherePlane);
    SetTest(P, S, TestSwapped<TestSpherePlane>);
    SetTest(B, B, TestBoxBox);
    SetTest(B, R, TestSwapped<TestRayBox>);
    SetTest(R, B, TestRayBox);
    SetTest(B, P, TestBoxPlane);
    SetTest(P, B, TestSwapped<TestBoxPlane>);
    SetTest(B, M, TestBoxMesh);
    SetTest(M, B, TestSwapped<TestBoxMesh>);
    SetTest(R, P, TestRayPlane);
    SetTest(P, R, TestSwapped<TestRayPlane>);
    SetTest(R, M, TestRayMeshObjects);
    SetTest(M, R, TestSwapped<TestRayMeshObjects>);
    for (int32_t other : {S, B, R, P, M, C})
    {
        SetTest(X, other, TestComplexOther);
        SetTest(other, X, TestSwapped<TestComplexOther>);
    }
    SetTest(X, X, TestComplexComplex);
    // Pairs with contacts but no test of their own answer through their contacts, so that a
    // test never says "apart" where the contact dispatcher finds a touch.
    for (int32_t a = 0; a < COLOBJ_NUMOBJECTS; ++a)
        for (int32_t b = 0; b < COLOBJ_NUMOBJECTS; ++b)
        {
            // Has to run after all SetCollide and SetTest calls. It fills sphere-mesh,
            // mesh-cylinder and the cylinder's pairs with sphere, box, ray, plane and cylinder, in
            // both orders. Pairs with neither function, such as plane-plane or mesh-mesh, stay
            // null and TestOverlap answers false for them.
            const int32_t cell = a * COLOBJ_NUMOBJECTS + b;
            if (!g_TestTable[cell] && g_CollideTable[cell].Func)
                g_TestTable[cell] = TestByContacts;
        }

    // Normals per face exist for box-mesh and ray-mesh alone. Whoever reads a cell with Reverse 1
    // has to pass the mesh as the second argument.
    g_FaceNormalsTable[B * COLOBJ_NUMOBJECTS + M] = {GetBoxMeshFaceNormals, 0};
    g_FaceNormalsTable[M * COLOBJ_NUMOBJECTS + B] = {GetBoxMeshFaceNormals, 1};
    g_FaceNormalsTable[R * COLOBJ_NUMOBJECTS + M] = {GetRayMeshFaceNormals, 0};
    g_FaceNormalsTable[M * COLOBJ_NUMOBJECTS + R] = {GetRayMeshFaceNormals, 1};
}

namespace
{
// The first of the dispatcher's argument checks that fails, reported.
[[gnu::cold, gnu::noinline]] void ReportCollideArguments(const CollisionObject* o1, const CollisionObject* o2,
                                                         const CollisionContact* contacts)
{
    (void)(!COLL_REQUIRE(o1 && o2, "o1 && o2") || !COLL_REQUIRE(o1->Geom && o2->Geom, "o1->Geom && o2->Geom") ||
           !COLL_REQUIRE(contacts != nullptr, "c") ||
           !COLL_REQUIRE(ValidClassId(o1->Geom->ClassID), "o1->Geom->ClassID<COLOBJ_NUMOBJECTS") ||
           !COLL_REQUIRE(ValidClassId(o2->Geom->ClassID), "o2->Geom->ClassID<COLOBJ_NUMOBJECTS"));
}

// |length - 1| < 0.1, compared on the squared length.
inline bool UnitNormal(const CollisionContact& c)
{
    // The bounds are 0.9 and 1.1 squared, which saves a square root. A NaN normal fails both
    // comparisons and so counts as bad.
    const float len2 = c.normal.GetSquaredLength();
    return len2 > 0.81f && len2 < 1.21f;
}

// The rest of Collide's work on the contacts from `from` on, once one has failed the normal check:
// each bad normal is reported, every contact turned and given its bodies.
[[gnu::cold, gnu::noinline]] void FinishContacts(CollisionContact* contacts, int32_t from, int32_t n, bool reverse,
                                                 void* body1, void* body2)
{
    // Starts at the first bad contact because Collide has already turned the ones before it;
    // starting at 0 would negate those twice. A bad normal is reported, but its contact stays in
    // the result.
    for (int32_t i = from; i < n; ++i)
    {
        CollisionContact* cn = &contacts[i];
        COLL_REQUIRE(UnitNormal(*cn), "fabsf(cn->normal.GetLength() - 1.0f) < 0.1f");
        if (reverse)
            cn->normal = -cn->normal;
        cn->body1 = body1;
        cn->body2 = body2;
    }
}
} // namespace

int32_t Collide(const CollisionObject* o1, const CollisionObject* o2, int32_t maxContacts,
                CollisionContact* contacts, void* body1, void* body2)
{
    // Comes before the argument checks, so a call with no room for contacts returns 0 without
    // reporting anything, even when its pointers are null.
    if (maxContacts <= 0)
        return 0;
    // One combined condition keeps the normal path short; ReportCollideArguments repeats the
    // checks one by one to name the first that fails. The order matters, as the class ids can be
    // read only after the pointers are known to be set.
    if (!(o1 && o2 && o1->Geom && o2->Geom && contacts && ValidClassId(o1->Geom->ClassID) &&
          ValidClassId(o2->Geom->ClassID))) [[unlikely]]
    {
        ReportCollideArguments(o1, o2, contacts);
        return 0;
    }

    const CollideTableCell& cell = g_CollideTable[o1->Geom->ClassID * COLOBJ_NUMOBJECTS + o2->Geom->ClassID];
    if (!cell.Func)
        return 0;
    const bool reverse = cell.Reverse != 0;
    // For box against sphere the cell holds CollideSphereBox with Reverse 1, so the sphere goes in
    // first and the normal comes back pointing toward the sphere. Negating it below makes it point
    // toward the box, the caller's first object.
    const int32_t n = reverse ? cell.Func(o2, o1, maxContacts, contacts) : cell.Func(o1, o2, maxContacts, contacts);
    for (int32_t i = 0; i < n; ++i)
    {
        CollisionContact* cn = &contacts[i];
        if (!UnitNormal(*cn)) [[unlikely]]
        {
            FinishContacts(contacts, i, n, reverse, body1, body2);
            break;
        }
        if (reverse)
            cn->normal = -cn->normal;
        // The bodies follow the caller's order and are not exchanged for a reversed cell, because
        // the negated normal already matches that order.
        cn->body1 = body1;
        cn->body2 = body2;
    }
    return n;
}

int32_t CollideObjects(const CollisionObject* o1, const CollisionObject* o2, int32_t maxContacts,
                       CollisionContact* contacts)
{
    if (maxContacts <= 0)
        return 0;
    // Needed here although Collide checks its arguments too, since the Body fields are read before
    // that call is made.
    if (!COLL_REQUIRE(o1 && o2, "o1 && o2"))
        return 0;
    return Collide(o1, o2, maxContacts, contacts, o1->Body, o2->Body);
}

bool TestOverlap(const CollisionObject* obj1, const CollisionObject* obj2)
{
    // The checks short-circuit from left to right, so each dereference happens after its pointer
    // has been tested. Any failure answers false, the same as two shapes apart.
    if (!COLL_REQUIRE(obj1 && obj2, "obj1 && obj2") ||
        !COLL_REQUIRE(obj1->Geom && obj2->Geom, "obj1->Geom && obj2->Geom") ||
        !COLL_REQUIRE(ValidClassId(obj1->Geom->ClassID), "obj1->Geom->ClassID<COLOBJ_NUMOBJECTS") ||
        !COLL_REQUIRE(ValidClassId(obj2->Geom->ClassID), "obj2->Geom->ClassID<COLOBJ_NUMOBJECTS"))
        return false;
    const TestFunc f = g_TestTable[obj1->Geom->ClassID * COLOBJ_NUMOBJECTS + obj2->Geom->ClassID];
    return f ? f(obj1, obj2) : false;
}

// --- Hooks ---

void SetSurfaceMaterialResolver(SurfaceMaterialResolver fn)
{
    g_SurfaceMaterialResolver.store(fn);
}
SurfaceMaterialResolver GetSurfaceMaterialResolver()
{
    return g_SurfaceMaterialResolver.load();
}
void* ResolveSurfaceMaterial(const char* name)
{
    // The pointer is loaded once into a local, so another thread clearing the hook between the
    // test and the call cannot lead to a call through null.
    const SurfaceMaterialResolver fn = g_SurfaceMaterialResolver.load();
    return fn ? fn(name) : nullptr;
}

void SetTextureSurfaceResolver(TextureSurfaceResolver fn)
{
    g_TextureSurfaceResolver.store(fn);
}
TextureSurfaceResolver GetTextureSurfaceResolver()
{
    return g_TextureSurfaceResolver.load();
}
void* ResolveTextureSurface(const char* textureName, int32_t* rayPixel)
{
    if (rayPixel)
        *rayPixel = 0;
    const TextureSurfaceResolver fn = g_TextureSurfaceResolver.load();
    if (!fn)
        return nullptr;
    // The resolver gets the address of a local, so it can write its value even when the caller
    // passed null for rayPixel. Starting at 0 gives a defined result if the resolver writes
    // nothing.
    int32_t value = 0;
    void* surface = fn(textureName, &value);
    if (rayPixel)
        *rayPixel = value;
    return surface;
}

void SetCollisionBuildEnabled(bool enabled)
{
    g_CollisionBuildEnabled.store(enabled);
}
bool IsCollisionBuildEnabled()
{
    return g_CollisionBuildEnabled.load();
}

void SetCollisionDebugDraw(const CollisionDebugDraw* draw)
{
    g_CollisionDebugDraw.store(draw);
}
const CollisionDebugDraw* GetCollisionDebugDraw()
{
    return g_CollisionDebugDraw.load();
}

// --- Record set-up ---

void InitCollisionGeom(CollisionGeomSphere* geom)
{
    geom->ClassID = COLOBJ_CLASSID_SPHERE;
    geom->Ops = &g_SphereOps;
    geom->Radius = 0.0f;
}

void InitCollisionGeom(CollisionGeomBox* geom)
{
    geom->ClassID = COLOBJ_CLASSID_BOX;
    geom->Ops = &g_BoxOps;
    geom->Size = Vector3::ZERO;
}

void InitCollisionGeom(CollisionGeomCylinder* geom)
{
    geom->ClassID = COLOBJ_CLASSID_CYLINDER;
    geom->Ops = &g_CylinderOps;
    geom->Radius = 0.0f;
    geom->Length = 0.0f;
    // Axis 2 is Z, the direction along which Length is measured.
    geom->Axis = 2;
}

void InitCollisionGeom(CollisionGeomRay* geom)
{
    geom->ClassID = COLOBJ_CLASSID_RAY;
    geom->Ops = nullptr;
    geom->Length = 0.0f;
    geom->Flags = 0;
}

void InitCollisionGeom(CollisionGeomPlane* geom)
{
    geom->ClassID = COLOBJ_CLASSID_PLANE;
    geom->Ops = nullptr;
    // The default plane is the ground y = 0, with the solid side at y <= 0.
    geom->Normal = Vector3(0.0f, 1.0f, 0.0f);
    geom->Distance = 0.0f;
}

void InitCollisionGeom(CollisionGeomComplex* geom)
{
    geom->ClassID = COLOBJ_CLASSID_COMPLEX;
    geom->Ops = &g_ComplexOps;
    // These pointers refer into this very record, so a byte copy would still point at the arrays
    // of the original.
    geom->Geoms = geom->GeomStorage;
    geom->Offsets = geom->OffsetStorage;
    // Count already covers both slots while their parts are still null.
    geom->Count = 2;
    for (int i = 0; i < 2; ++i)
    {
        geom->GeomStorage[i] = nullptr;
        geom->OffsetStorage[i] = Vector3::ZERO;
    }
}

// --- Box-box contact generation ---

int32_t ClipQuadToRect(const float quad[8], float h0, float h1, float out[16])
{
    // Each pass reads one buffer and writes the other, then the two swap roles. Both hold 8
    // points, the most a convex quadrilateral can reach, as each of the four passes adds at most
    // one.
    float buffer[16];
    float* src = out;
    float* dst = buffer;
    for (int i = 0; i < 8; ++i)
        out[i] = quad[i];
    int32_t n = 4;
    const float h[2] = {h0, h1};
    for (int dir = 0; dir < 2; ++dir)
    {
        const int other = 1 - dir;
        for (float sign = -1.0f; sign <= 1.0f; sign += 2.0f)
        {
            int32_t m = 0;
            for (int32_t i = 0; i < n; ++i)
            {
                const float* p = &src[i * 2];
                const float* q = &src[((i + 1) % n) * 2];
                // Strictly inside, so a corner lying on the border counts as outside and comes
                // back as a crossing point. A quad equal to the rectangle still yields 4 points:
                // the first pass keeps the two at x = h0 and recreates the two at x = -h0.
                const bool pin = sign * p[dir] < h[dir];
                const bool qin = sign * q[dir] < h[dir];
                if (pin)
                {
                    dst[m * 2] = p[0];
                    dst[m * 2 + 1] = p[1];
                    if (++m == 8)
                        break;
                }
                if (pin != qin)
                {
                    // One end is inside and the other is not, so the divisor below cannot be zero.
                    // With h0 = 1, p = (0, 0) and q = (2, 1), the crossing is x = 1, y = 0 + 1 / 2
                    // * (1 - 0) = 0.5.
                    dst[m * 2 + dir] = sign * h[dir];
                    dst[m * 2 + other] =
                        p[other] + (q[other] - p[other]) / (q[dir] - p[dir]) * (sign * h[dir] - p[dir]);
                    if (++m == 8)
                        break;
                }
            }
            float* t = src;
            src = dst;
            dst = t;
            n = m;
            if (n == 8)
                goto done;
        }
    }
done:
    // Four full passes swap the buffers back, so the result is already in out; the copy serves an
    // exit after an odd number of passes.
    if (src != out)
        std::memcpy(out, src, sizeof(float) * 2 * static_cast<size_t>(n));
    return n;
}

void SelectSpreadPoints(const float* points, int32_t n, int32_t m, int32_t i0, int32_t* out)
{
    if (!COLL_REQUIRE(points && out, "points && out") ||
        !COLL_REQUIRE(n >= 1 && n <= 8 && m >= 1 && m <= n, "m >= 1 && m <= n && n <= 8") ||
        !COLL_REQUIRE(i0 >= 0 && i0 < n, "i0 >= 0 && i0 < n"))
        return;

    float cx, cy;
    if (n == 1)
    {
        cx = points[0];
        cy = points[1];
    }
    else if (n == 2)
    {
        cx = 0.5f * (points[0] + points[2]);
        cy = 0.5f * (points[1] + points[3]);
    }
    else
    {
        // Centroid by the cross products of neighbouring points, with the closing edge from last
        // to first added after the loop. The points must follow the outline in order. For the unit
        // square the products sum to 2, area3 is 6 and sx ends at 3, so cx = 0.5.
        float a = 0.0f, sx = 0.0f, sy = 0.0f;
        for (int32_t i = 0; i < n - 1; ++i)
        {
            const float q = points[i * 2] * points[i * 2 + 3] - points[i * 2 + 2] * points[i * 2 + 1];
            a += q;
            sx += q * (points[i * 2] + points[i * 2 + 2]);
            sy += q * (points[i * 2 + 1] + points[i * 2 + 3]);
        }
        const float q = points[(n - 1) * 2] * points[1] - points[0] * points[(n - 1) * 2 + 1];
        const float area3 = 3.0f * (a + q);
        if (std::fabs(area3) > 1e-12f)
        {
            const float f = 1.0f / area3;
            cx = f * (sx + q * (points[(n - 1) * 2] + points[0]));
            cy = f * (sy + q * (points[(n - 1) * 2 + 1] + points[1]));
        }
        else
        {
            // NaN sends this case into the fallback below, which also catches a centroid that
            // overflowed.
            cx = cy = std::numeric_limits<float>::quiet_NaN();
        }
        if (!std::isfinite(cx) || !std::isfinite(cy))
        {
            // A polygon of (nearly) zero area has no centroid: use the mean of its points.
            cx = cy = 0.0f;
            for (int32_t i = 0; i < n; ++i)
            {
                cx += points[i * 2];
                cy += points[i * 2 + 1];
            }
            cx /= static_cast<float>(n);
            cy /= static_cast<float>(n);
        }
    }

    float angle[8];
    for (int32_t i = 0; i < n; ++i)
        angle[i] = std::atan2(points[i * 2 + 1] - cy, points[i * 2] - cx);

    bool avail[8];
    for (int32_t i = 0; i < n; ++i)
        avail[i] = true;
    avail[i0] = false;
    out[0] = i0;
    for (int32_t j = 1; j < m; ++j)
    {
        // Targets are m equal steps around the centre, starting at the direction of i0. For m = 4
        // and i0 at 0 degrees they are 90, 180 and 270, the last wrapped to -90 to match the range
        // of atan2.
        float t = static_cast<float>(j) * (V3D_2PI / static_cast<float>(m)) + angle[i0];
        if (t > V3D_PI)
            t -= V3D_2PI;
        float best = 1e9f;
        int32_t pick = -1;
        for (int32_t i = 0; i < n; ++i)
        {
            if (!avail[i])
                continue;
            float diff = std::fabs(angle[i] - t);
            // Takes the shorter way round: -170 against a target of 180 degrees differs by 350,
            // which becomes 10.
            if (diff > V3D_PI)
                diff = V3D_2PI - diff;
            if (diff < best)
            {
                best = diff;
                pick = i;
            }
        }
        if (pick < 0) // angles not finite: take the lowest available index
            for (int32_t i = 0; i < n && pick < 0; ++i)
                if (avail[i])
                    pick = i;
        // Marking the point as used keeps the indices in out distinct. As m is at most n, a free
        // point remains for each step.
        avail[pick] = false;
        out[j] = pick;
    }
}

int32_t GenerateBoxBoxContacts(const BoxFrame& box1, const float half1[3], const BoxFrame& box2,
                               const float half2[3], Vector3* normal, float* depth, int32_t* axisCode,
                               int32_t maxContacts, CollisionContact* contacts)
{
    const Vector3* u = box1.Axis;
    const Vector3* w = box2.Axis;
    const float* A = half1;
    const float* B = half2;
    const Vector3 D = box2.Center - box1.Center;
    // p is the centre offset in box 1's frame, and R holds the cosines between the axes of both
    // boxes. Q, their absolute values, gives the reach of a box along an axis whatever the signs.
    float p[3], R[3][3], Q[3][3];
    for (int i = 0; i < 3; ++i)
    {
        p[i] = D.Dot(u[i]);
        for (int j = 0; j < 3; ++j)
        {
            R[i][j] = u[i].Dot(w[j]);
            Q[i][j] = std::fabs(R[i][j]);
        }
    }

    // Overlap is kept as a negative separation, so the largest s is the axis of least penetration.
    // Minus infinity lets the first face axis win for finite input.
    float s = -std::numeric_limits<float>::infinity();
    int32_t code = 0;
    bool invert = false;
    Vector3 N = Vector3::ZERO;
    float kLocal[3] = {0.0f, 0.0f, 0.0f}; // edge axis in box 1's frame

    // Face axes of box 1, then of box 2.
    for (int i = 0; i < 3; ++i)
    {
        const float e = p[i];
        const float r = A[i] + B[0] * Q[i][0] + B[1] * Q[i][1] + B[2] * Q[i][2];
        // Centre distance minus both reaches. Aligned cubes of half size 1 with centres 1.5 apart
        // along x give 1.5 - 2 = -0.5 on x and -2 on y and z, so code becomes 1 and the depth 0.5.
        // On a tie the earlier axis stays.
        const float s2 = std::fabs(e) - r;
        if (s2 > 0.0f)
            return 0;
        if (s2 > s)
        {
            s = s2;
            N = u[i];
            // A negative projection means the axis points away from box 2; the flip after the
            // search makes N run from box 1 to box 2.
            invert = e < 0.0f;
            code = 1 + i;
        }
    }
    for (int j = 0; j < 3; ++j)
    {
        const float e = D.Dot(w[j]);
        const float r = A[0] * Q[0][j] + A[1] * Q[1][j] + A[2] * Q[2][j] + B[j];
        const float s2 = std::fabs(e) - r;
        if (s2 > 0.0f)
            return 0;
        if (s2 > s)
        {
            s = s2;
            N = w[j];
            invert = e < 0.0f;
            code = 4 + j;
        }
    }
    // Edge pairs u_i x w_j; an edge axis wins only when it beats the best so far by 5 percent.
    for (int i = 0; i < 3; ++i)
    {
        const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j)
        {
            const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            const float e = p[i2] * R[i1][j] - p[i1] * R[i2][j];
            const float r = A[i1] * Q[i2][j] + A[i2] * Q[i1][j] + B[j1] * Q[i][j2] + B[j2] * Q[i][j1];
            float s2 = std::fabs(e) - r;
            if (s2 > 0.0f)
                return 0;
            // The cross product of two unit edges has the sine of their angle as its length, so s2
            // must be divided by it before it compares with the face axes. Parallel edges give
            // length 0 and no axis, and are skipped.
            const float l = std::sqrt(R[i1][j] * R[i1][j] + R[i2][j] * R[i2][j]);
            if (l > 0.0f)
            {
                s2 /= l;
                // Both values are negative, so the factor makes the edge look deeper. Against s =
                // -1.0 an edge at -0.96 becomes -1.008 and loses, while one at -0.95 becomes
                // -0.9975 and wins. The stored s is the unscaled value.
                if (s2 * 1.05f > s)
                {
                    s = s2;
                    kLocal[i] = 0.0f;
                    kLocal[i1] = -R[i2][j] / l;
                    kLocal[i2] = R[i1][j] / l;
                    invert = e < 0.0f;
                    code = 7 + 3 * i + j;
                }
            }
        }
    }
    // Reached with NaN input, for which every comparison above is false and no axis gets chosen.
    if (code == 0)
        return 0;
    if (code >= 7)
        N = u[0] * kLocal[0] + u[1] * kLocal[1] + u[2] * kLocal[2];
    if (invert)
        N = -N;
    if (normal)
        *normal = N;
    // Normal and depth are set before clipping, so they may be written although the face branch
    // then returns 0.
    if (depth)
        *depth = -s;

    if (code >= 7)
    {
        // Edge-edge: one contact between the closest points of the two touching edges.
        Vector3 pa = box1.Center;
        // Picks the corner of box 1 farthest along N; the loop for box 2 picks the one farthest
        // against N. Each lies on the line of its touching edge.
        for (int j = 0; j < 3; ++j)
            pa += u[j] * (N.Dot(u[j]) > 0.0f ? A[j] : -A[j]);
        Vector3 pb = box2.Center;
        for (int j = 0; j < 3; ++j)
            pb += w[j] * (N.Dot(w[j]) > 0.0f ? -B[j] : B[j]);
        // Undoes code = 7 + 3 * i + j: code 12 leaves 5, which is axis 1 of box 1 and axis 2 of
        // box 2.
        const Vector3& ua = u[(code - 7) / 3];
        const Vector3& ub = w[(code - 7) % 3];
        const Vector3 d = pb - pa;
        const float q = ua.Dot(ub);
        const float q1 = ua.Dot(d);
        const float q2 = -ub.Dot(d);
        const float den = 1.0f - q * q;
        float alpha = 0.0f, beta = 0.0f;
        // Solves for the nearest points of the two edge lines. For parallel edges den is 0 and
        // both offsets stay 0, so the midpoint of the two corners is used.
        if (den > 0.0f)
        {
            alpha = (q1 + q * q2) / den;
            beta = (q * q1 + q2) / den;
        }
        contacts[0].position = ((pa + ua * alpha) + (pb + ub * beta)) * 0.5f;
        contacts[0].depth = -s;
        if (axisCode)
            *axisCode = code;
        return 1;
    }

    // Face contacts: clip the incident face against the reference face.
    const Vector3 *Ra, *Rb;
    const float *Sa, *Sb;
    Vector3 pa, pb, nref;
    if (code <= 3)
    {
        Ra = u;
        Sa = A;
        pa = box1.Center;
        Rb = w;
        Sb = B;
        pb = box2.Center;
        nref = N;
    }
    else
    {
        Ra = w;
        Sa = B;
        pa = box2.Center;
        Rb = u;
        Sb = A;
        pb = box1.Center;
        // nref must point out of the reference box toward the other one. N runs from box 1 to box
        // 2, so it is turned when box 2 supplies the reference face.
        nref = -N;
    }
    float nr[3], anr[3];
    for (int k = 0; k < 3; ++k)
    {
        nr[k] = nref.Dot(Rb[k]);
        anr[k] = std::fabs(nr[k]);
    }
    // L is the axis of the incident box most nearly parallel to nref, which selects its face; j1
    // and j2 are the two axes spanning that face.
    int L, j1, j2;
    if (anr[1] > anr[0])
    {
        if (anr[1] > anr[2])
        {
            L = 1;
            j1 = 0;
            j2 = 2;
        }
        else
        {
            L = 2;
            j1 = 0;
            j2 = 1;
        }
    }
    else
    {
        if (anr[0] > anr[2])
        {
            L = 0;
            j1 = 1;
            j2 = 2;
        }
        else
        {
            L = 2;
            j1 = 0;
            j2 = 1;
        }
    }
    // Becomes the centre of the incident face relative to the reference centre. If the axis points
    // against nref, the face on its positive side looks at the reference box, otherwise the one on
    // its negative side.
    Vector3 ctr = pb - pa;
    if (nr[L] < 0.0f)
        ctr += Rb[L] * Sb[L];
    else
        ctr -= Rb[L] * Sb[L];

    // Index of the reference axis within its own box, so codes 2 and 5 both give 1. f1 and f2 are
    // the remaining two axes.
    const int F = (code <= 3 ? code : code - 3) - 1;
    const int f1 = F == 0 ? 1 : 0;
    const int f2 = F == 2 ? 1 : 2;
    const float g1 = ctr.Dot(Ra[f1]);
    const float g2 = ctr.Dot(Ra[f2]);
    const float m11 = Ra[f1].Dot(Rb[j1]);
    const float m12 = Ra[f1].Dot(Rb[j2]);
    const float m21 = Ra[f2].Dot(Rb[j1]);
    const float m22 = Ra[f2].Dot(Rb[j2]);
    const float k1 = m11 * Sb[j1];
    const float k2 = m21 * Sb[j1];
    const float k3 = m12 * Sb[j2];
    const float k4 = m22 * Sb[j2];
    // The corners run around the outline, (-,-), (-,+), (+,+), (+,-), because ClipQuadToRect
    // treats neighbours in the list as edges.
    const float quad[8] = {g1 - k1 - k3, g2 - k2 - k4, g1 - k1 + k3, g2 - k2 + k4,
                           g1 + k1 + k3, g2 + k2 + k4, g1 + k1 - k3, g2 + k2 - k4};
    float clip[16];
    const int32_t nclip = ClipQuadToRect(quad, Sa[f1], Sa[f2], clip);
    if (nclip < 1)
        return 0;

    // Inverts the map from incident face coordinates to the reference plane. For perpendicular
    // unit axes the determinant has the size of nr[L], the largest of three components of a unit
    // vector, so at least about 0.577; choosing another axis for L could bring it near zero.
    const float det = 1.0f / (m11 * m22 - m12 * m21);
    Vector3 point[8];
    float pointDepth[8];
    float point2d[16];
    int32_t kept = 0;
    for (int32_t j = 0; j < nclip; ++j)
    {
        const float x = clip[j * 2] - g1;
        const float y = clip[j * 2 + 1] - g2;
        const float t1 = det * (m22 * x - m12 * y);
        const float t2 = det * (-m21 * x + m11 * y);
        const Vector3 pt = ctr + Rb[j1] * t1 + Rb[j2] * t2;
        // Depth below the reference face; points in front of it are dropped. In the cube example
        // each corner sits at x = 0.5 from the reference centre, so the depth is 1 - 0.5 = 0.5.
        const float dep = Sa[F] - nref.Dot(pt);
        if (dep >= 0.0f)
        {
            point[kept] = pt;
            pointDepth[kept] = dep;
            point2d[kept * 2] = clip[j * 2];
            point2d[kept * 2 + 1] = clip[j * 2 + 1];
            ++kept;
        }
    }
    if (kept < 1)
        return 0;

    int32_t m = maxContacts < kept ? maxContacts : kept;
    // At least one contact is written even for maxContacts of 0 or less, so the array needs room
    // for one.
    if (m < 1)
        m = 1;
    if (kept <= m)
    {
        for (int32_t j = 0; j < kept; ++j)
        {
            contacts[j].position = point[j] + pa;
            contacts[j].depth = pointDepth[j];
        }
    }
    else
    {
        // The deepest point seeds the selection and is therefore among the chosen ones, whatever
        // the limit; the others are spread around it to support the patch.
        int32_t i0 = 0;
        float maxDepth = pointDepth[0];
        for (int32_t j = 1; j < kept; ++j)
            if (pointDepth[j] > maxDepth)
            {
                maxDepth = pointDepth[j];
                i0 = j;
            }
        int32_t pick[8];
        SelectSpreadPoints(point2d, kept, m, i0, pick);
        for (int32_t j = 0; j < m; ++j)
        {
            // The points are relative to the reference box's centre, so adding pa brings them into
            // world space.
            contacts[j].position = point[pick[j]] + pa;
            contacts[j].depth = pointDepth[pick[j]];
        }
    }
    if (axisCode)
        *axisCode = code;
    return kept <= m ? kept : m;
}

} // namespace Vesk
