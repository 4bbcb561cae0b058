// Collision objects, geometry records, contacts, the pair dispatch and the process-wide hooks.
//
// A collision object couples a geometry record with its world matrix (row vectors, translation
// in the last row), an optional inverse and the owner's body pointer. Contact normals point from
// the second object of a call toward the first: moving the first object by normal * depth
// separates the pair. Everything here is stateless once InitCollisionTables has run and may be
// called from several threads at once.
#pragma once

#include "Math/Vector4.h"

#include <cstdint>

namespace Vesk
{

// Geometry class identifiers. 0 and 8 are used by no record: their dispatch cells are empty.
enum : int32_t
{
    COLOBJ_CLASSID_SPHERE = 1,
    COLOBJ_CLASSID_BOX = 2,
    COLOBJ_CLASSID_RAY = 3,
    COLOBJ_CLASSID_PLANE = 4,
    COLOBJ_CLASSID_MESH = 5,
    COLOBJ_CLASSID_CYLINDER = 6,
    COLOBJ_CLASSID_COMPLEX = 7,
    COLOBJ_NUMOBJECTS = 9,
};

struct CollisionGeomOps;

// Common head of every geometry record.
struct CollisionGeom
{
    int32_t ClassID;
    const CollisionGeomOps* Ops; // null for ray, plane and mesh
};

struct CollisionGeomSphere : CollisionGeom
{
    float Radius;
};

struct CollisionGeomBox : CollisionGeom
{
    Vector3 Size; // full side lengths along the local axes
};

// A capsule: a cylinder closed by two hemispheres, Length measured tip to tip along Axis
// (0 = X, 1 = Y, 2 = Z of the object's frame).
struct CollisionGeomCylinder : CollisionGeom
{
    float Radius;
    float Length;
    int32_t Axis;
};

// Bit 17 of the ray flags switches back-face culling on for mesh contacts.
inline constexpr uint32_t COLRAY_FLAG_CULL_BACKFACES = 1u << 17;

// The segment from the object's translation row along the third column of its matrix.
struct CollisionGeomRay : CollisionGeom
{
    float Length;
    uint32_t Flags;
};

// The world plane Normal . x = Distance; the solid side is Normal . x <= Distance.
struct CollisionGeomPlane : CollisionGeom
{
    Vector3 Normal;
    float Distance;
};

// A compound of N parts placed at offsets in the compound's frame (no rotation of their own).
// Geoms and Offsets point at the record's own inline arrays: initialise the record in place
// with InitCollisionGeom and do not copy it.
template <int N> struct TCollisionGeomComplex : CollisionGeom
{
    CollisionGeom** Geoms;
    Vector3* Offsets;
    int32_t Count;
    CollisionGeom* GeomStorage[N];
    Vector3 OffsetStorage[N];
};
using CollisionGeomComplex = TCollisionGeomComplex<2>;

struct CollisionObject
{
    CollisionGeom* Geom;
    const Matrix4* Transform;    // local to world
    const Matrix4* InvTransform; // world to local, or null
    void* Body;                  // owner, never dereferenced here
};

struct CollisionContact
{
    Vector3 position;
    Vector3 normal;
    float depth;
    int32_t face; // mesh face index; written only by mesh contact functions
    void* body1;
    void* body2;
};

// The operations table of the solid kinds (sphere, box, cylinder, compound).
struct CollisionGeomOps
{
    float (*GetMaxSize)(const CollisionObject* object);
    float (*GetVolume)(const CollisionObject* object);
    void (*GetBounds)(const CollisionObject* object, Box3* bounds);
    void (*Draw)(const CollisionObject* object, uint32_t color);
    bool (*IsPointInside)(const CollisionObject* object, const Vector3& point);
    float (*GetVolumeBelow)(const CollisionObject* object, float level);
    bool (*GetCenterBelow)(const CollisionObject* object, Vector3* out, float level);
    float (*GetCrossSection)(const CollisionObject* object, const Vector3& point, const Vector3& dir);
    void (*SetSize)(CollisionGeom* geom, const float* sizes);
    int32_t (*GetPoints)(const CollisionObject* object, Vector3* points, int32_t maxPoints);
};

extern const CollisionGeomOps g_SphereOps;
extern const CollisionGeomOps g_BoxOps;
extern const CollisionGeomOps g_CylinderOps;
extern const CollisionGeomOps g_ComplexOps;

// Record set-up: class id, operations table, zero sizes (cylinders get axis Z, compounds
// point their arrays at their own storage with null parts and zero offsets).
void InitCollisionGeom(CollisionGeomSphere* geom);
void InitCollisionGeom(CollisionGeomBox* geom);
void InitCollisionGeom(CollisionGeomCylinder* geom);
void InitCollisionGeom(CollisionGeomRay* geom);
void InitCollisionGeom(CollisionGeomPlane* geom);
void InitCollisionGeom(CollisionGeomComplex* geom);

// --- Pair dispatch ---

using CollideFunc = int32_t (*)(const CollisionObject* o1, const CollisionObject* o2, int32_t maxContacts,
                                CollisionContact* contacts);
using TestFunc = bool (*)(const CollisionObject* o1, const CollisionObject* o2);
// Writes one world-space face normal per mesh face that the other object touches.
using FaceNormalsFunc = int32_t (*)(const CollisionObject* o1, const CollisionObject* o2, int32_t maxNormals,
                                    Vector3* normals);

struct CollideTableCell
{
    CollideFunc Func;
    int32_t Reverse; // 1: called with the two objects swapped, normals negated afterwards
};
struct FaceNormalsTableCell
{
    FaceNormalsFunc Func;
    int32_t Reverse;
};

inline constexpr int COLOBJ_TABLE_CELLS = COLOBJ_NUMOBJECTS * COLOBJ_NUMOBJECTS;
// Cell of a pair: first ClassID * 9 + second ClassID. Filled by InitCollisionTables.
extern CollideTableCell g_CollideTable[COLOBJ_TABLE_CELLS];
extern TestFunc g_TestTable[COLOBJ_TABLE_CELLS];
extern FaceNormalsTableCell g_FaceNormalsTable[COLOBJ_TABLE_CELLS];

// Clears and fills the three tables; called once at start-up, before any query.
void InitCollisionTables();

// Contacts of o1 against o2 (at most maxContacts); every contact carries body1 and body2.
int32_t Collide(const CollisionObject* o1, const CollisionObject* o2, int32_t maxContacts,
                CollisionContact* contacts, void* body1, void* body2);
// Collide with the objects' own Body words.
int32_t CollideObjects(const CollisionObject* o1, const CollisionObject* o2, int32_t maxContacts,
                       CollisionContact* contacts);
bool TestOverlap(const CollisionObject* obj1, const CollisionObject* obj2);

// --- Hooks ---

// Turns a surface-material name into the game's surface object (null when unknown).
using SurfaceMaterialResolver = void* (*)(const char* name);
// Turns a texture name into the game's surface object and its ray-pixel value.
using TextureSurfaceResolver = void* (*)(const char* textureName, int32_t* rayPixel);

void SetSurfaceMaterialResolver(SurfaceMaterialResolver fn);
SurfaceMaterialResolver GetSurfaceMaterialResolver();
void* ResolveSurfaceMaterial(const char* name);

void SetTextureSurfaceResolver(TextureSurfaceResolver fn);
TextureSurfaceResolver GetTextureSurfaceResolver();
// Null (and a ray-pixel value of 0) when no resolver is registered.
void* ResolveTextureSurface(const char* textureName, int32_t* rayPixel);

void SetCollisionBuildEnabled(bool enabled);
bool IsCollisionBuildEnabled();

// Debug drawing of the shapes goes through the renderer, which registers these at start-up;
// without them the Draw slots draw nothing.
struct CollisionDebugDraw
{
    void (*Box)(const Matrix4& transform, const Vector3& size, uint32_t color);
    void (*SphereTransformed)(const Matrix4& transform, uint32_t color, float radius);
    void (*CylinderX)(const Matrix4& transform, uint32_t color, float length, float radius);
    void (*CylinderY)(const Matrix4& transform, uint32_t color, float length, float radius);
    void (*CylinderZ)(const Matrix4& transform, uint32_t color, float length, float radius);
};
void SetCollisionDebugDraw(const CollisionDebugDraw* draw);
const CollisionDebugDraw* GetCollisionDebugDraw();

// --- Pair functions of the primitive kinds ---

int32_t CollideSphereSphere(const CollisionObject* o1, const CollisionObject* o2, int32_t maxContacts,
                            CollisionContact* contacts);
int32_t CollideSphereBox(const CollisionObject* o1, const CollisionObject* o2, int32_t maxContacts,
                         CollisionContact* contacts);
bool TestSphereSphere(const CollisionObject* o1, const CollisionObject* o2);
bool TestSphereBox(const CollisionObject* o1, const CollisionObject* o2);

int32_t CollideBoxBox(const CollisionObject* o1, const CollisionObject* o2, int32_t maxContacts,
                      CollisionContact* contacts);
bool TestBoxBox(const CollisionObject* o1, const CollisionObject* o2);

int32_t CollideSpherePlane(const CollisionObject* o1, const CollisionObject* o2, int32_t maxContacts,
                           CollisionContact* contacts);
bool TestSpherePlane(const CollisionObject* o1, const CollisionObject* o2);
int32_t CollideRayPlane(const CollisionObject* o1, const CollisionObject* o2, int32_t maxContacts,
                        CollisionContact* contacts);
bool TestRayPlane(const CollisionObject* o1, const CollisionObject* o2);
int32_t CollideBoxPlane(const CollisionObject* o1, const CollisionObject* o2, int32_t maxContacts,
                        CollisionContact* contacts);
bool TestBoxPlane(const CollisionObject* o1, const CollisionObject* o2);

int32_t CollideRaySphere(const CollisionObject* o1, const CollisionObject* o2, int32_t maxContacts,
                         CollisionContact* contacts);
bool TestRaySphere(const CollisionObject* o1, const CollisionObject* o2);
int32_t CollideRayBox(const CollisionObject* o1, const CollisionObject* o2, int32_t maxContacts,
                      CollisionContact* contacts);
bool TestRayBox(const CollisionObject* o1, const CollisionObject* o2);
int32_t CollideRayCylinder(const CollisionObject* o1, const CollisionObject* o2, int32_t maxContacts,
                           CollisionContact* contacts);
// The ray-sphere intersection shared by the sphere and capsule functions; fills position,
// normal and depth of one contact.
int32_t IntersectRaySphere(const Matrix4& rayTransform, const CollisionGeomRay& ray, const Vector3& center,
                           float radius, bool inside, CollisionContact* contact);

int32_t CollideCylinderSphere(const CollisionObject* o1, const CollisionObject* o2, int32_t maxContacts,
                              CollisionContact* contacts);
int32_t CollideCylinderCylinder(const CollisionObject* o1, const CollisionObject* o2, int32_t maxContacts,
                                CollisionContact* contacts);
int32_t CollideCylinderPlane(const CollisionObject* o1, const CollisionObject* o2, int32_t maxContacts,
                             CollisionContact* contacts);
int32_t CollideCylinderBox(const CollisionObject* o1, const CollisionObject* o2, int32_t maxContacts,
                           CollisionContact* contacts);

int32_t CollideComplexComplex(const CollisionObject* o1, const CollisionObject* o2, int32_t maxContacts,
                              CollisionContact* contacts);
bool TestComplexComplex(const CollisionObject* o1, const CollisionObject* o2);
int32_t CollideComplexOther(const CollisionObject* o1, const CollisionObject* o2, int32_t maxContacts,
                            CollisionContact* contacts);
bool TestComplexOther(const CollisionObject* o1, const CollisionObject* o2);

// --- Pair functions against meshes (the mesh colliders) ---

int32_t CollideSphereMesh(const CollisionObject* o1, const CollisionObject* o2, int32_t maxContacts,
                          CollisionContact* contacts);
int32_t CollideMeshBox(const CollisionObject* obj1, const CollisionObject* obj2, int32_t maxContacts,
                       CollisionContact* contacts);
bool TestBoxMesh(const CollisionObject* obj1, const CollisionObject* obj2);
int32_t GetBoxMeshFaceNormals(const CollisionObject* obj1, const CollisionObject* obj2, int32_t maxc,
                              Vector3* normals);
int32_t CollideRayMeshObjects(const CollisionObject* obj1, const CollisionObject* obj2, int32_t maxContacts,
                              CollisionContact* contacts);
bool TestRayMeshObjects(const CollisionObject* obj1, const CollisionObject* obj2);
int32_t GetRayMeshFaceNormals(const CollisionObject* obj1, const CollisionObject* obj2, int32_t maxc,
                              Vector3* normals);
int32_t CollideMeshCylinder(const CollisionObject* obj1, const CollisionObject* obj2, int32_t maxContacts,
                            CollisionContact* contacts);

// --- Box-box contact generation ---

// A box's centre and unit axes in world space.
struct BoxFrame
{
    Vector3 Center;
    Vector3 Axis[3];
};

// Separating-axis test over fifteen axes and contact generation. Returns the number of
// contacts (0: apart). normal (from box 1 toward box 2) and depth are written once an axis is
// chosen; axisCode (1..3 faces of box 1, 4..6 faces of box 2, 7..15 edge pairs) only with
// contacts. contacts must hold max(1, maxContacts) records; position and depth are written.
int32_t GenerateBoxBoxContacts(const BoxFrame& box1, const float half1[3], const BoxFrame& box2,
                               const float half2[3], Vector3* normal, float* depth, int32_t* axisCode,
                               int32_t maxContacts, CollisionContact* contacts);
// Clips the quadrilateral quad[4][2] against the rectangle |x| < h0, |y| < h1; writes at most
// 8 points into out and returns their number.
int32_t ClipQuadToRect(const float quad[8], float h0, float h1, float out[16]);
// Picks m of the n points (x, y pairs) spread around their polygon, starting with i0.
void SelectSpreadPoints(const float* points, int32_t n, int32_t m, int32_t i0, int32_t* out);

// --- Water clip of a box (buoyancy) ---

struct BoxLevelClip
{
    struct Corner
    {
        Vector3 Pos; // box frame
        bool Below;
    };
    struct Edge
    {
        int32_t First, Second;
        int32_t Crossing; // index into Crossings, or -1
        float Length;
    };
    Corner Corners[8];
    Edge Edges[12];
    Vector3 Crossings[12];
    int32_t NumCrossings;
    Vector3 LevelPoint;  // the level plane in box coordinates
    Vector3 LevelNormal; // not normalised
};
void ClipBoxByLevel(const CollisionObject* object, float level, BoxLevelClip* clip);

} // namespace Vesk
