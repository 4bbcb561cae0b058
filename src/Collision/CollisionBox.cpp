// Box geometry: the box-box pair and the box's operations, with the water clip.
#include "Collision/CollisionInternal.h"

namespace Vesk
{

using namespace detail;

namespace
{

// The cast is unchecked, so ClassID has to be confirmed as COLOBJ_CLASSID_BOX beforehand. FrameOf
// and ClipBoxByLevel make no such check themselves and rely on their callers for it.
const CollisionGeomBox* Box(const CollisionObject* o)
{
    return static_cast<const CollisionGeomBox*>(o->Geom);
}

// Corner signs of the half sizes, in corner order.
constexpr float kCornerSign[8][3] = {{-1, -1, -1}, {+1, -1, -1}, {+1, -1, +1}, {-1, -1, +1},
                                     {-1, +1, -1}, {+1, +1, -1}, {+1, +1, +1}, {-1, +1, +1}};
// Edges: first corner, second corner, the size component along it (0 x, 1 y, 2 z).
constexpr int kEdge[12][3] = {{0, 1, 0}, {1, 2, 2}, {2, 3, 0}, {3, 0, 2}, {4, 5, 0}, {5, 6, 2},
                              {6, 7, 0}, {7, 4, 2}, {0, 4, 1}, {1, 5, 1}, {2, 6, 1}, {3, 7, 1}};

// Splits the transform into a centre and three axes, taken from the matrix rows, and halves Size
// into extents along them. The axes are used as they stand, without normalising, so the overlap
// arithmetic built on them expects a transform without scale.
void FrameOf(const CollisionObject* o, BoxFrame* frame, float half[3])
{
    const Matrix4& m = *o->Transform;
    frame->Center = Origin(m);
    for (int i = 0; i < 3; ++i)
        frame->Axis[i] = Row(m, i);
    const Vector3& s = Box(o)->Size;
    half[0] = s.x * 0.5f;
    half[1] = s.y * 0.5f;
    half[2] = s.z * 0.5f;
}

} // namespace

// Reduces both boxes to a frame plus half sizes and leaves the contact search to
// GenerateBoxBoxContacts. Returns the number of records filled; a failed check returns 0 before
// contacts is touched.
int32_t CollideBoxBox(const CollisionObject* o1, const CollisionObject* o2, int32_t maxContacts,
                      CollisionContact* contacts)
{
    if (!COLL_CHECK_O1(COLOBJ_CLASSID_BOX) || !COLL_CHECK_O2(COLOBJ_CLASSID_BOX) ||
        !COLL_REQUIRE(contacts != nullptr, "contact"))
        return 0;
    BoxFrame f1, f2;
    float h1[3], h2[3];
    FrameOf(o1, &f1, h1);
    FrameOf(o2, &f2, h2);
    Vector3 normal;
    float depth;
    int32_t code;
    const int32_t n = GenerateBoxBoxContacts(f1, h1, f2, h2, &normal, &depth, &code, maxContacts, contacts);
    for (int32_t i = 0; i < n; ++i)
    {
        // The generator yields one normal for the whole pair, and every contact receives it with
        // the sign reversed.
        contacts[i].normal = -normal;
        SetBodies(&contacts[i], o1, o2);
    }
    return n;
}

// Separating axis test: two boxes are apart when their projections leave a gap on one of 15 axes,
// three face normals from each box and nine edge cross products. The first gap ends the search.
// The comparisons are strict, so touching counts as overlap: two aligned unit cubes with centres 1
// apart along x give 1 - (0.5 + 0.5) = 0 and return true.
bool TestBoxBox(const CollisionObject* o1, const CollisionObject* o2)
{
    if (!COLL_CHECK_O1(COLOBJ_CLASSID_BOX) || !COLL_CHECK_O2(COLOBJ_CLASSID_BOX))
        return false;
    BoxFrame f1, f2;
    float A[3], B[3];
    FrameOf(o1, &f1, A);
    FrameOf(o2, &f2, B);
    const Vector3 D = f2.Center - f1.Center;
    float p[3], R[3][3], Q[3][3];
    for (int i = 0; i < 3; ++i)
    {
        // p is the centre offset in the first box's axes and R holds the cosines between the two
        // sets of axes. Q keeps their absolute values, so a projected half extent is a plain sum
        // of half sizes times Q.
        p[i] = D.Dot(f1.Axis[i]);
        for (int j = 0; j < 3; ++j)
        {
            R[i][j] = f1.Axis[i].Dot(f2.Axis[j]);
            Q[i][j] = std::fabs(R[i][j]);
        }
    }
    for (int i = 0; i < 3; ++i)
        if (std::fabs(p[i]) - (A[i] + B[0] * Q[i][0] + B[1] * Q[i][1] + B[2] * Q[i][2]) > 0.0f)
            return false;
    // Face normals of the second box. p is expressed in the first box's axes, so D has to be
    // projected afresh here.
    for (int j = 0; j < 3; ++j)
        if (std::fabs(D.Dot(f2.Axis[j])) - (A[0] * Q[0][j] + A[1] * Q[1][j] + A[2] * Q[2][j] + B[j]) > 0.0f)
            return false;
    // The axis tested is the cross product of edge i of the first box and edge j of the second. It
    // need not be normalised, because e and r carry the same factor. Exactly parallel edges make
    // both 0 and so separate nothing.
    for (int i = 0; i < 3; ++i)
    {
        const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j)
        {
            const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            const float e = p[i2] * R[i1][j] - p[i1] * R[i2][j];
            const float r = A[i1] * Q[i2][j] + A[i2] * Q[i1][j] + B[j1] * Q[i][j2] + B[j2] * Q[i][j1];
            if (std::fabs(e) - r > 0.0f)
                return false;
        }
    }
    return true;
}

// Brings the plane y = level into box space and does the sorting and cutting there. Corners and
// crossings therefore come out in box space; a caller that wants world points must apply
// Transform, as BoxGetCenterBelow does.
void ClipBoxByLevel(const CollisionObject* object, float level, BoxLevelClip* clip)
{
    const Vector3& size = Box(object)->Size;
    const float half[3] = {size.x * 0.5f, size.y * 0.5f, size.z * 0.5f};
    const float full[3] = {size.x, size.y, size.z};
    Matrix4 W;
    // A supplied inverse saves the inversion. Part objects built by a compound's ForEachPart carry
    // none, so the other branch is needed too.
    if (object->InvTransform)
        W = *object->InvTransform;
    else
    {
        W = *object->Transform;
        W.Invert();
    }
    clip->LevelPoint = W.TransformPoint(Vector3(0.0f, level, 0.0f));
    clip->LevelNormal = W.TransformVector(Vector3(0.0f, 1.0f, 0.0f));
    const Vector3& P = clip->LevelPoint;
    const Vector3& N = clip->LevelNormal;
    for (int i = 0; i < 8; ++i)
    {
        BoxLevelClip::Corner& c = clip->Corners[i];
        c.Pos =
            Vector3(kCornerSign[i][0] * half[0], kCornerSign[i][1] * half[1], kCornerSign[i][2] * half[2]);
        // A corner exactly on the level counts as not below.
        c.Below = (c.Pos - P).Dot(N) < 0.0f;
    }
    // Callers pass an uninitialised clip, so the counter has to be cleared before it is used as an
    // index.
    clip->NumCrossings = 0;
    for (int e = 0; e < 12; ++e)
    {
        BoxLevelClip::Edge& edge = clip->Edges[e];
        edge.First = kEdge[e][0];
        edge.Second = kEdge[e][1];
        edge.Length = full[kEdge[e][2]];
        // -1 marks an uncut edge; the volume and centre queries branch on it.
        edge.Crossing = -1;
        const BoxLevelClip::Corner& a = clip->Corners[edge.First];
        const BoxLevelClip::Corner& b = clip->Corners[edge.Second];
        if (a.Below == b.Below)
            continue;
        const Vector3 ab = b.Pos - a.Pos;
        const float B = ab.Dot(N);
        if (B == 0.0f)
            continue; // corners on different sides need a non-zero extent; nothing to divide by
        // Fraction of the way from a to b at which the plane is met. For an unrotated box 2 high
        // at the origin and level 0.5, a vertical edge runs from y -1 to 1, so t = 1.5 / 2 = 0.75
        // and the cut lies at y 0.5.
        const float t = (P - a.Pos).Dot(N) / B;
        clip->Crossings[clip->NumCrossings] = a.Pos + ab * t;
        edge.Crossing = clip->NumCrossings++;
    }
}

// --- Operations ---

namespace
{

// The macro is given just the class id, so the function using it must name its parameter object.
#define BOX_CHECK() COLL_CHECK_OBJECT(COLOBJ_CLASSID_BOX)

// Returns the longest side, not the diagonal. Like the volume query it reads nothing but Size, so
// it also works for the parts a compound passes with a null transform.
float BoxGetMaxSize(const CollisionObject* object)
{
    if (!COLL_CHECK_OBJECT_NO_TRANSFORM(COLOBJ_CLASSID_BOX))
        return 0.0f;
    const Vector3& s = Box(object)->Size;
    return std::fmax(std::fmax(s.x, s.y), s.z);
}

float BoxGetVolume(const CollisionObject* object)
{
    if (!COLL_CHECK_OBJECT_NO_TRANSFORM(COLOBJ_CLASSID_BOX))
        return 0.0f;
    const Vector3& s = Box(object)->Size;
    return s.x * s.y * s.z;
}

// The exact world box around the box grown by 0.5 on every side.
void BoxGetBounds(const CollisionObject* object, Box3* bounds)
{
    if (!COLL_REQUIRE(bounds != nullptr, "bounds") || !BOX_CHECK())
        return;
    const Matrix4& M = *object->Transform;
    const Vector3& s = Box(object)->Size;
    // The margin is added to the half sizes before rotation, so it follows the box's own axes. A
    // side of 2 gives h = 1.5.
    const float h[3] = {s.x * 0.5f + 0.5f, s.y * 0.5f + 0.5f, s.z * 0.5f + 0.5f};
    const Vector3 corner = M.TransformPoint(Vector3(-h[0], -h[1], -h[2]));
    float mn[3] = {corner.x, corner.y, corner.z};
    float mx[3] = {corner.x, corner.y, corner.z};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
        {
            // World component k of the full edge along box axis i. Starting from one corner,
            // positive components can only push the maximum out and negative ones the minimum,
            // which avoids transforming the other seven corners.
            const float e = 2.0f * h[i] * M.m[i][k];
            if (e >= 0.0f)
                mx[k] += e;
            else
                mn[k] += e;
        }
    bounds->min = Vector3(mn[0], mn[1], mn[2]);
    bounds->max = Vector3(mx[0], mx[1], mx[2]);
}

void BoxDraw(const CollisionObject* object, uint32_t color)
{
    if (!BOX_CHECK())
        return;
    // Drawing is optional: without an installed drawer, or one lacking a Box callback, nothing
    // happens.
    const CollisionDebugDraw* draw = GetCollisionDebugDraw();
    if (draw && draw->Box)
        draw->Box(*object->Transform, Box(object)->Size, color);
}

// Compares the point with the half sizes in box space. The comparisons are strict, so a point on a
// face is outside and a box with a zero side contains nothing.
bool BoxIsPointInside(const CollisionObject* object, const Vector3& point)
{
    if (!BOX_CHECK())
        return false;
    Matrix4 inv;
    const Matrix4* W = object->InvTransform;
    if (!W)
    {
        object->Transform->GetInverse(inv);
        W = &inv;
    }
    const Vector3 l = W->TransformPoint(point);
    const Vector3& s = Box(object)->Size;
    return s.x / 2 > std::fabs(l.x) && s.y / 2 > std::fabs(l.y) && s.z / 2 > std::fabs(l.z);
}

float BoxGetVolumeBelow(const CollisionObject* object, float level)
{
    if (!BOX_CHECK())
        return 0.0f;
    BoxLevelClip clip;
    ClipBoxByLevel(object, level, &clip);
    const Vector3& N = clip.LevelNormal;
    float below = 0.0f, above = 0.0f;
    for (const BoxLevelClip::Edge& edge : clip.Edges)
    {
        const BoxLevelClip::Corner& a = clip.Corners[edge.First];
        const Vector3& bp = clip.Corners[edge.Second].Pos;
        Vector3 d = bp - a.Pos;
        d.Normalize();
        const float c = std::fabs(d.Dot(N));
        // Both ends are on the same side, so the first corner decides for the whole edge.
        if (edge.Crossing < 0)
        {
            (a.Below ? below : above) += edge.Length * c;
            continue;
        }
        const Vector3& X = clip.Crossings[edge.Crossing];
        const float wa = (a.Pos - X).GetLength() * c;
        const float wb = (bp - X).GetLength() * c;
        if (a.Below)
        {
            below += wa;
            above += wb;
        }
        else
        {
            above += wa;
            below += wb;
        }
    }
    const float s = below + above;
    // With no vertical extent there is no ratio to form.
    if (s < 1e-6f)
        return 0.0f;
    const Vector3& size = Box(object)->Size;
    return (below / s) * size.x * size.y * size.z;
}

// Averages the cut points and the submerged corners, then draws the result towards the box centre
// as the box sinks. When nothing is below the level it returns false with out set to zero.
bool BoxGetCenterBelow(const CollisionObject* object, Vector3* out, float level)
{
    if (!COLL_REQUIRE(out != nullptr, "out") || !BOX_CHECK())
        return false;
    *out = Vector3::ZERO;
    BoxLevelClip clip;
    ClipBoxByLevel(object, level, &clip);
    int count = 0;
    for (const BoxLevelClip::Edge& edge : clip.Edges)
        if (edge.Crossing >= 0)
        {
            *out += clip.Crossings[edge.Crossing];
            ++count;
        }
    for (const BoxLevelClip::Corner& c : clip.Corners)
        if (c.Below)
        {
            *out += c.Pos;
            ++count;
        }
    if (count < 1)
        return false;
    *out = *out / static_cast<float>(count);
    *out = object->Transform->TransformPoint(*out);
    const Vector3 centre = Origin(*object->Transform);
    const float depth = level - centre.y;
    // With the centre at or above the level the plain average stands.
    if (!(depth > 0.0f))
        return true;
    const Vector3& s = Box(object)->Size;
    const float smallest = std::fmin(std::fmin(s.x, s.y), s.z);
    // K grows from 0 at the surface to 1 once the centre is half the smallest side deep. With a
    // smallest side of 2 and a depth of 0.5, K is 0.5 and the result lies midway. A zero side
    // takes the first branch, so nothing is divided by zero.
    const float K = depth > smallest / 2 ? 1.0f : depth / (smallest / 2);
    *out = centre * K + *out * (1.0f - K);
    return true;
}

// Area of the box's silhouette seen along dir: each face area weighted by the cosine between dir
// and its normal. dir should have unit length; along the box's x axis the sum reduces to s.y *
// s.z.
float BoxGetCrossSection(const CollisionObject* object, const Vector3& /*point*/, const Vector3& dir)
{
    if (!BOX_CHECK())
        return 0.0f;
    const Matrix4& M = *object->Transform;
    const Vector3& s = Box(object)->Size;
    return std::fabs(dir.Dot(Row(M, 0))) * s.y * s.z + std::fabs(dir.Dot(Row(M, 1))) * s.x * s.z +
           std::fabs(dir.Dot(Row(M, 2))) * s.x * s.y;
}

// sizes holds three full side lengths in x, y, z order, not half sizes.
void BoxSetSize(CollisionGeom* geom, const float* sizes)
{
    if (!COLL_REQUIRE(geom != nullptr, "geom != NULL") ||
        !COLL_REQUIRE(geom->ClassID == COLOBJ_CLASSID_BOX, "geom->ClassID == COLOBJ_CLASSID_BOX") ||
        !COLL_REQUIRE(sizes != nullptr, "sizes"))
        return;
    static_cast<CollisionGeomBox*>(geom)->Size = Vector3(sizes[0], sizes[1], sizes[2]);
}

// Writes the world corners in the order of kCornerSign, which is also the order of clip.Corners.
// With room for fewer than eight it writes none and returns 0.
int32_t BoxGetPoints(const CollisionObject* object, Vector3* points, int32_t maxPoints)
{
    if (!BOX_CHECK() || !COLL_REQUIRE(points != nullptr, "points") ||
        !COLL_REQUIRE(maxPoints >= 8, "maxPoints >= 8"))
        return 0;
    const Vector3& s = Box(object)->Size;
    const float half[3] = {s.x * 0.5f, s.y * 0.5f, s.z * 0.5f};
    for (int i = 0; i < 8; ++i)
        points[i] = object->Transform->TransformPoint(
            Vector3(kCornerSign[i][0] * half[0], kCornerSign[i][1] * half[1], kCornerSign[i][2] * half[2]));
    return 8;
}

} // namespace

// The entries are matched by position, so their order has to follow the members of
// CollisionGeomOps.
const CollisionGeomOps g_BoxOps = {BoxGetMaxSize,    BoxGetVolume,      BoxGetBounds,      BoxDraw,
                                   BoxIsPointInside, BoxGetVolumeBelow, BoxGetCenterBelow, BoxGetCrossSection,
                                   BoxSetSize,       BoxGetPoints};

} // namespace Vesk
