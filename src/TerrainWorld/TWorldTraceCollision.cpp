// The ray traces of the trace service and its queue of traces for the cull thread.
//
// Every trace holds the world's m_TraceLock from the start of its gathering to its answer, so the
// four slots trace one after another and node removal never meets a trace half way.
#include "TerrainWorld/TWorldTraceCollision.h"

#include <cmath>

#include "Collision/CollisionMesh.h"
#include "Collision/MeshCollider.h"
#include "Landscape/LandScape.h"
#include "Landscape/QuadTreeMesh.h"
#include "MeshSystem/VmfModelContext.h"
#include "MeshSystem/VmfModelRef.h"
#include "Platform/os/Os.h"
#include "TerrainWorld/NodeClothController.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "TerrainWorld/TWorldReport.h"
#include "TerrainWorld/TerrainWorld.h"
#include "TerrainWorld/VisPortal.h"
#include "TerrainWorld/VisibleArea.h"
#include "World/INodeController.h"
#include "World/VmfNode.h"

namespace Vesk
{

namespace
{
// 127 is 0x7F, so the bits 0x01 to 0x40 are set and 0x80 is clear. A trace without a filter
// therefore ranks by horizontal distance (8), prefers a world model's second collision set in
// NearestHit (16), gathers outdoor objects and room contents in TraceRay (64) and lets models with
// a physics controller block in FirstBlock (4), but gives explosive models no exemption from the
// box test (0x80).
constexpr uint32_t kDefaultCategories = 127;
// A handle: this tag, the slot in bits 16..23, the record's generation in bits 7..15 and its
// index in bits 0..6, so that a handle fetched once never names the record's next request.
constexpr uint32_t kHandleTag = 0x7A000000u;
constexpr uint32_t kIndexBits = 7;
// Nine bits are kept, which fill bits 7 to 15 of a handle exactly. Both HandleOf and RequestOf
// mask the record's counter with this, so the counter itself may run on beyond 511.
constexpr uint32_t kGenerationMask = 0x1FFu;
// Seven index bits can name 128 records. A larger pool would spill its index into the generation
// bits and make two handles look alike, so the build stops here instead.
static_assert(MAX_TRACE_REQUESTS <= (1 << kIndexBits));
constexpr uint32_t kOptionWantsNormal = 0x2;
constexpr uint32_t kTMFlagNoTrace = 0x2000;
constexpr float kNormalEpsilon = 1e-6f;

// The squared distance in the ground plane, with the height left out: (0, 5, 0) and (3, 9, 4) give
// 9 + 16 = 25. Squares keep the order of the distances, so comparing hits needs no square root,
// but a result may only be compared with other squares.
float Horizontal(const Vector3& a, const Vector3& b)
{
    const float dx = a.x - b.x, dz = a.z - b.z;
    return dx * dx + dz * dz;
}

Vector3 FacePoint(const CollisionGeomMesh& mesh, const RayHit& hit)
{
    const uint16_t* f = mesh.Faces + size_t(hit.mFaceID) * 3;
    const Vector3& a = mesh.Verts[f[0]];
    const Vector3& b = mesh.Verts[f[1]];
    const Vector3& c = mesh.Verts[f[2]];
    return a * (1.0f - hit.mU - hit.mV) + b * hit.mU + c * hit.mV;
}

// A vector no longer than kNormalEpsilon comes back unchanged, which avoids dividing by a length
// near zero. Callers can thus receive a vector that is not of unit length, for instance from a
// face without area.
Vector3 Normalised(const Vector3& v)
{
    const float len = std::sqrt(v.Dot(v));
    return len > kNormalEpsilon ? v * (1.0f / len) : v;
}

// Stored face normals win when the mesh has them; otherwise the normal comes from the cross
// product of two edges, so its side follows the order of the face's corners. Either way it is in
// mesh space, and NearestHit turns it into world space.
Vector3 FaceNormal(const CollisionGeomMesh& mesh, int32_t face)
{
    if (mesh.FaceNormals != nullptr)
        return mesh.FaceNormals[face];
    const uint16_t* f = mesh.Faces + size_t(face) * 3;
    const Vector3& a = mesh.Verts[f[0]];
    return Normalised((mesh.Verts[f[1]] - a).Cross(mesh.Verts[f[2]] - a));
}

// The landscape's surface of a terrain leaf's face: its material id's surface, none without ids.
const void* TerrainSurface(const TerrainWorld& world, const CollisionGeomMesh& mesh, uint32_t face)
{
    // Each link down to the terrain mesh may be absent, and then the hit still counts but reports
    // no surface. The id is also checked against the material list below, because it comes from
    // the face data and may lie past the list's end.
    if (mesh.FacesMatID == nullptr || world.m_Terrain == nullptr || world.m_Terrain->GetTerrainMesh() == nullptr)
        return nullptr;
    const auto& materials = world.m_Terrain->GetTerrainMesh()->GetMaterials();
    const uint8_t id = mesh.FacesMatID[face];
    return id < materials.size() ? materials[id].SurfaceMaterial : nullptr;
}

// The bounds are inclusive, so a point exactly on a side counts as inside. BeyondBest relies on
// this to keep a candidate whose box only touches the best point.
bool PointInBox(const Vector3& p, const Box3& b)
{
    return p.x >= b.min.x && p.x <= b.max.x && p.y >= b.min.y && p.y <= b.max.y && p.z >= b.min.z && p.z <= b.max.z;
}

INodeCollisionController* CollisionControllerOf(INode* node)
{
    // The class id is checked before the downcast because static_cast does no check of its own,
    // and this controller slot may hold another class. Null sends the caller on to the node's
    // physics object.
    INodeController* c = node->GetController(2);
    return c != nullptr && c->GetClassID() == NODECTRL_CLASSID_COLLISION ? static_cast<INodeCollisionController*>(c)
                                                                         : nullptr;
}

VmfNode* ModelCollisionNode(INode* node)
{
    // Null covers both a node of another class and a model node without the model collision flag.
    // In both cases the traces go on to ask for a collision controller and then for a collision
    // object.
    if (!node->IsClassID(NODE_CLASSID_VMF))
        return nullptr;
    auto* vmf = static_cast<VmfNode*>(node);
    return (vmf->GetVmfFlags() & VmfNode::VMFNODE_MODEL_COLLISION) ? vmf : nullptr;
}

// The ray of a query as a collision object: its origin the translation, its direction the third
// column of the matrix (flags 0x30000, as the traces build it).
struct RayObject
{
    // Object below points at this instance's Geom and Transform. That is why copying is deleted: a
    // copy's Object would still point into the source. The instance has to outlive each Collide
    // call made with it.
    CollisionGeomRay Geom{};
    Matrix4 Transform = Matrix4::IDENTITY;
    CollisionObject Object{nullptr, nullptr, nullptr, nullptr};

    RayObject(const Vector3& start, const Vector3& direction, float length)
    {
        // The direction is stored as given, without normalising it. Callers pass a unit vector
        // with the length apart, since elsewhere the same pair is turned into an end point as
        // start + direction * length.
        InitCollisionGeom(&Geom);
        Geom.Length = length;
        Geom.Flags = 0x30000u;
        Transform.m[0][2] = direction.x;
        Transform.m[1][2] = direction.y;
        Transform.m[2][2] = direction.z;
        Transform.SetTranslationPart(start);
        Object = CollisionObject{&Geom, &Transform, nullptr, nullptr};
    }
    RayObject(const RayObject&) = delete;
    RayObject& operator=(const RayObject&) = delete;

    // The first contact of the ray with the object (its normal facing the ray), if any.
    bool Hits(const CollisionObject& other, CollisionContact& contact) const
    {
        return Collide(&Object, &other, 1, &contact, nullptr, nullptr) > 0;
    }
};

// The tracer of a world model's cloth, while one is attached.
ICustomTrace* CustomTracerOf(const TWorldModel& model)
{
    // Null when the model has no cloth, as a static_cast of a null pointer stays null. NearestHit
    // uses that to choose between the tracer and the model's collision shapes.
    return static_cast<ICustomTrace*>(model.m_ClothData);
}

// The surface a custom tracer's hit on a world model reports: face 0 of the first shape of the
// model's second collision set, none without one.
const void* CustomTraceSurface(TWorldModel& model)
{
    // A tracer answers with a point and a normal but no face, so the surface has to come from a
    // fixed place. The checks run from the model down to the shape's class id, because GetSurface
    // is to be given a mesh shape.
    const VmfModelRef* ref = model.GetModel().GetModel();
    if (ref == nullptr || ref->GetNumCollisionSets() < 2)
        return nullptr;
    const VmfModelRef::CollisionSet& set = ref->GetCollisionSet(1);
    if (set.m_NumMeshes <= 0 || set.m_Meshes == nullptr || set.m_Meshes[0].ClassID != COLOBJ_CLASSID_MESH)
        return nullptr;
    return model.GetSurface(&set.m_Meshes[0], nullptr, 0);
}

// Calls visit (mesh, its world matrix, the collision object, the model mesh index) for each mesh
// shape of a collision set, only those of enabled meshes when asked, until it answers true;
// whether one did.
template <class Visit>
bool VisitShapes(VmfModelContext& context, int32_t setIndex, bool enabledOnly, const Matrix4* inverses, Visit visit)
{
    // The caller must have checked that the context has a model and that setIndex exists; neither
    // is tested here. The visitor's answer steers the walk: those looking for the nearest hit
    // answer false throughout and see all the shapes, those looking for a blocker answer true and
    // end it.
    const VmfModelRef* model = context.GetModel();
    const VmfModelRef::CollisionSet& set = model->GetCollisionSet(setIndex);
    for (int32_t k = 0; k < set.m_NumMeshes; ++k)
    {
        // A shape is numbered within its set, but matrices, inverses and the enabled mask go by
        // the model's mesh index. A set without an index list ties all its shapes to mesh 0. An
        // index outside the model's meshes is skipped before it can reach the matrix arrays.
        const int32_t meshIndex = set.m_MeshIndex != nullptr ? set.m_MeshIndex[k] : 0;
        if (meshIndex < 0 || meshIndex >= model->GetNumMeshes() ||
            (enabledOnly && !(context.GetEnabledMask() & (1u << (meshIndex % 32)))))
            continue;
        CollisionGeomMesh& mesh = set.m_Meshes[k];
        const Matrix4& world = context.GetWorldMatrix(meshIndex);
        // The inverses are optional and are indexed by the model's mesh, not by the shape's number
        // k. With null the collision object simply carries no inverse.
        const CollisionObject object{&mesh, &world, inverses != nullptr ? &inverses[meshIndex] : nullptr, nullptr};
        if (visit(mesh, world, object, meshIndex))
            return true;
    }
    return false;
}
} // namespace

// ---- Requests --------------------------------------------------------------------------------

TWorldTraceCollision::TWorldTraceCollision()
{
    // The free list is a stack popped from its end, so it is filled backwards: the last entry
    // holds record 0, and the first request gets record 0, the next one record 1.
    for (int32_t i = 0; i < MAX_TRACE_REQUESTS; ++i)
        m_FreeRequests[i] = &m_Requests[MAX_TRACE_REQUESTS - 1 - i];
    m_NumFreeRequests = MAX_TRACE_REQUESTS;
}

TWorldTraceCollision::~TWorldTraceCollision() = default;

// For slot 1, generation 3 and record 5 this is 0x7A000000 | 0x10000 | 0x180 | 0x5 = 0x7A010185.
// RequestOf takes the same fields apart, so the two must change together.
uint32_t TWorldTraceCollision::HandleOf(const TraceRequest* request) const
{
    return kHandleTag | (uint32_t(m_ThreadId) << 16) | ((uint32_t(request->Generation) & kGenerationMask) << kIndexBits) |
           uint32_t(request - m_Requests);
}

TraceRequest* TWorldTraceCollision::RequestOf(uint32_t handle)
{
    // A handle is refused unless its tag, its slot, its index and its generation all fit. The slot
    // check keeps a handle of one instance from reaching the records of another, and the index is
    // checked before it is used on m_Requests.
    if ((handle & 0xFF000000u) != kHandleTag || ((handle >> 16) & 0xFFu) != uint32_t(m_ThreadId))
        return nullptr;
    const uint32_t index = handle & ((1u << kIndexBits) - 1);
    if (index >= uint32_t(MAX_TRACE_REQUESTS))
        return nullptr;
    TraceRequest* request = &m_Requests[index];
    // 0x7A010185 shifted right by 7 and masked gives generation 3. Once the record has been handed
    // out again its generation is 4, and the old handle gives null.
    return ((handle >> kIndexBits) & kGenerationMask) == (uint32_t(request->Generation) & kGenerationMask) ? request
                                                                                                        : nullptr;
}

// Takes a record from the free stack under m_RequestLock, fills it and pushes it on the lock-free
// pending list, from which ProcessQueuedTraces answers it. VESK_INVALID means that nothing was
// queued, either because this is the wrong slot or because all records are in use. A returned
// handle must be fetched in the end, since only FetchQueuedTrace gives the record back.
uint32_t TWorldTraceCollision::QueueTrace(const Vector3& start, const Vector3& direction, float length, int32_t mask,
                                          uint32_t unused, const uint32_t* options)
{
    (void)unused;
    // Only the cull thread's instance answers its queue: a request anywhere else would wait for
    // ever and hold its record.
    if (m_ThreadId != 1)
        return VESK_INVALID;
    TraceRequest* request = nullptr;
    {
        CriticalSectionGuard guard(m_RequestLock);
        // Records are held from here until their fetch, not just until their answer, so answers
        // that nobody collects use up the pool as well.
        if (m_NumFreeRequests == 0)
            return VESK_INVALID;
        request = m_FreeRequests[--m_NumFreeRequests];
    }
    // From the pop to the push below the record belongs to this call alone, so it is filled
    // outside the lock.
    request->Hit = 0;
    // Raised before the handle is made, so that handles of the record's earlier use stop matching
    // from here on.
    ++request->Generation;
    request->Start = start;
    request->Direction = direction;
    request->Length = length;
    request->Mask = mask;
    // Just the one option bit is kept, as 0 or 1; other bits of the caller's word are dropped.
    // ProcessQueuedTraces tests it for being non-zero.
    request->Options = uint16_t(options != nullptr && (*options & kOptionWantsNormal) ? 1 : 0);
    // Relaxed order is enough here, because the release exchange that links the record into the
    // list publishes this store together with the fields above it.
    request->State.store(TraceRequest::PENDING, std::memory_order_relaxed);
    TraceRequest* head = m_PendingRequests.load(std::memory_order_relaxed);
    do
        request->Next = head;
    while (!m_PendingRequests.compare_exchange_weak(head, request, std::memory_order_release, std::memory_order_relaxed));
    // The trace may already be answered at this point, but the record goes back to the free stack
    // only through a fetch, so its generation is still that of this request.
    return HandleOf(request);
}

// Answers pending requests until the list is empty and returns how many it served. Requests are
// pushed and popped at the same end, so the newest is served first, and callers may not count on
// queue order. Requests pushed while this runs are picked up too.
int32_t TWorldTraceCollision::ProcessQueuedTraces()
{
    int32_t served = 0;
    for (;;)
    {
        // Popped one at a time, as the interlocked list does.
        TraceRequest* request = m_PendingRequests.load(std::memory_order_acquire);
        // A failed exchange reloads request with the current head, so the loop needs no body: it
        // ends either with a record taken off the list or with null for an empty list.
        while (request != nullptr &&
               !m_PendingRequests.compare_exchange_weak(request, request->Next, std::memory_order_acquire))
        {
        }
        if (request == nullptr)
            return served;
        // A request that asked for a normal also traces with filter flag 2, with which NearestHit
        // passes over world models that carry kTMFlagNoTrace.
        const TraceFilter filter{request->Options != 0 ? 2u : 0u, kDefaultCategories, VESK_INVALID, VESK_INVALID};
        TraceResult result;
        Vector3 normal(0.0f, 0.0f, 0.0f);
        // A null Normal tells NearestHit to skip the work on normals. The local vector stays zero
        // unless a hit writes it.
        result.Normal = request->Options != 0 ? &normal : nullptr;
        request->Hit = TraceRay(request->Start, request->Direction, request->Length, request->Mask, result, &filter,
                                nullptr)
                           ? 1
                           : 0;
        // After a miss the record still holds the answer of some earlier use in these fields, so
        // Hit has to be looked at first, as FetchQueuedTrace does.
        if (request->Hit)
        {
            request->Position = result.Position;
            request->Normal = normal;
            request->HitObject = result.HitObject;
            request->HitFlags = result.HitFlags;
            request->Part = result.Part;
            request->Surface = result.Surface;
            request->HitNode = result.HitNode;
        }
        // The release store comes last, after all the answer's fields. It pairs with the acquire
        // load in FetchQueuedTrace, so whoever sees DONE also sees the whole answer.
        request->State.store(TraceRequest::DONE, std::memory_order_release);
        ++served;
    }
}

// True means that an answer was handed over, which may still be a miss; hit tells the two apart.
// False means an unknown or outdated handle or a trace not answered yet, and then neither hit nor
// result is touched, so the caller can ask again later. A handle yields its answer once.
bool TWorldTraceCollision::FetchQueuedTrace(uint32_t handle, uint8_t* hit, TraceResult& result)
{
    TraceRequest* request = RequestOf(handle);
    if (request == nullptr || request->State.load(std::memory_order_acquire) != TraceRequest::DONE)
        return false;
    // The answer is copied out before the state changes, because after the record is back on the
    // free stack another QueueTrace may take it and overwrite it.
    const uint8_t wasHit = request->Hit;
    const Vector3 position = request->Position, normal = request->Normal;
    const void* surface = request->Surface;
    const int32_t part = request->Part;
    INode* node = request->HitNode;
    TWorldModel* object = request->HitObject;
    const uint32_t flags = request->HitFlags;
    // Two fetches of one handle: only one takes the request back.
    uint8_t done = TraceRequest::DONE;
    if (!request->State.compare_exchange_strong(done, TraceRequest::FREE, std::memory_order_acq_rel))
        return false;
    {
        CriticalSectionGuard guard(m_RequestLock);
        // Reached only by the fetch that won the exchange above. Without that, two fetches of one
        // handle could put the record on the stack twice, and two later requests would share it.
        m_FreeRequests[m_NumFreeRequests++] = request;
    }
    if (hit != nullptr)
        *hit = wasHit;
    // On a miss the caller's result keeps what it held before. The normal is written only if the
    // caller supplied a place for it.
    if (wasHit)
    {
        result.Position = position;
        result.Surface = surface;
        result.Part = part;
        result.HitNode = node;
        result.HitObject = object;
        result.HitFlags = flags;
        if (result.Normal != nullptr)
            *result.Normal = normal;
    }
    return true;
}

// ---- Tests of the candidates -------------------------------------------------------------------

struct TWorldTraceCollision::BestHit
{
    // While this is false Measure has no meaning, which is why Takes looks at it first and accepts
    // the first hit at whatever distance.
    bool Found = false;
    float Measure = 0.0f;
    Vector3 Point{0.0f, 0.0f, 0.0f};
    // Null with Found set marks a hit of a controller, a physics object or a cloth tracer. Those
    // have no face to derive a normal from, so their normal is written to the result at once.
    const CollisionGeomMesh* Mesh = nullptr;
    int32_t Face = -1;
    // Null for terrain, whose points and normals are used as they stand.
    const Matrix4* Transform = nullptr;
    TWorldModel* Model = nullptr;
    bool Renormalise = false;

    // The comparison is strict, so of two hits with equal measures the one gathered earlier stays.
    // The measures are squares and must not be mixed with plain distances.
    bool Takes(float measure) const { return !Found || measure < Measure; }
};

// Tests all enabled shapes of one collision set, the second if there is one and otherwise the
// first, and updates best and result together on each improvement. The best hit is shared over the
// candidates, so a node's shape must also beat hits found on terrain or other objects.
void TWorldTraceCollision::TraceModelNearest(VmfNode& node, BestHit& best, TraceResult& result, const Vector3& start,
                                             const Vector3& direction, float length)
{
    VmfModelContext& context = node.GetModel();
    const VmfModelRef* model = context.GetModel();
    if (model == nullptr || model->GetNumCollisionSets() <= 0)
        return;
    VisitShapes(context, model->GetNumCollisionSets() > 1 ? 1 : 0, true, context.m_InverseWorldTransforms,
                [&](CollisionGeomMesh& mesh, const Matrix4& world, const CollisionObject& object, int32_t meshIndex) {
                    RayHit hit{};
                    if (!TestRayMesh(start, direction, length, &object, &hit))
                        return false;
                    const Vector3 point = world.TransformPoint(FacePoint(mesh, hit));
                    const float measure = Horizontal(point, start);
                    if (!best.Takes(measure))
                        return false;
                    // The addresses of the mesh and of its matrix are kept, not copies. NearestHit
                    // reads both after the walk over the candidates to build the normal, so they
                    // must stay valid until then.
                    best = BestHit{true, measure, point, &mesh, int32_t(hit.mFaceID), &world, nullptr, false};
                    result.HitNode = &node;
                    result.Part = meshIndex;
                    result.Surface = node.GetSurface(&mesh, nullptr, hit.mFaceID);
                    return false;
                });
}

// Ends at the first shape the ray meets, so the point and surface are those of that shape and not
// necessarily of the nearest one. Either output pointer may be null, and both targets stay
// untouched when nothing is hit.
bool TWorldTraceCollision::TraceModelAny(VmfNode& node, const void** surface, Vector3* point, int32_t firstSet,
                                         const Vector3& start, const Vector3& direction, float length)
{
    VmfModelContext& context = node.GetModel();
    const VmfModelRef* model = context.GetModel();
    if (model == nullptr || model->GetNumCollisionSets() <= 0)
        return false;
    // Only the low byte of firstSet counts, and zero there prefers the second set: 0 and 0x100
    // choose set 1 of a model with two sets, 1 chooses set 0. With a single set the choice is
    // always set 0.
    const bool second = (firstSet & 0xFF) == 0 && model->GetNumCollisionSets() > 1;
    return VisitShapes(context, second ? 1 : 0, true, context.m_InverseWorldTransforms,
                       [&](CollisionGeomMesh& mesh, const Matrix4& world, const CollisionObject& object, int32_t) {
                           RayHit hit{};
                           if (CollideRayMesh(start, direction, length, &object, &hit, 1) <= 0)
                               return false;
                           if (surface != nullptr)
                               *surface = node.GetSurface(&mesh, nullptr, hit.mFaceID);
                           if (point != nullptr)
                               *point = world.TransformPoint(FacePoint(mesh, hit));
                           return true;
                       });
}

namespace
{
// Whether a candidate's box lies wholly beyond the best hit: both of its horizontal corners are
// farther than the best measure and the best point is not inside it.
bool BeyondBest(float measure, const Vector3& bestPoint, const Vector3& start, const Box3& box)
{
    // With the start at the origin and a best hit at (3, 0, 0) the measure is 9. A box from (4, 0,
    // 0) to (6, 2, 1) has corner values 16 and 37 and does not hold the point, so it is passed
    // over. The measure is horizontal, hence the heights are left out here too.
    const float dx1 = box.max.x - start.x, dz1 = box.max.z - start.z;
    const float dx0 = box.min.x - start.x, dz0 = box.min.z - start.z;
    return dx1 * dx1 + dz1 * dz1 > measure && dx0 * dx0 + dz0 * dz0 > measure && !PointInBox(bestPoint, box);
}

// The node keeps its box as six floats, the minimum's x, y, z followed by the maximum's.
Box3 TerrainBox(const QuadTreeMesh::Node& node)
{
    return Box3{Vector3(node.Box[0], node.Box[1], node.Box[2]), Vector3(node.Box[3], node.Box[4], node.Box[5])};
}

// Packs what a caller may want to know about the model that was hit: 1 for an explosion model, 8
// for a user value, 2 for physics, 4 for a flagged physics template, and the hit notification from
// bit 16 up. A model with an explosion model and m_HitNotify 2 gives 0x20001. Area traces pass
// physicsBits as false and never get 2 or 4.
uint32_t WorldModelHitFlags(const TWorldModel& model, bool physicsBits)
{
    uint32_t flags = (model.m_ExplosionModel != nullptr ? 0x1u : 0u) | (model.m_UserValue != 0 ? 0x8u : 0u) |
                     (uint32_t(model.m_HitNotify) << 16);
    if (physicsBits && (model.m_TMFlags & TMF_PHYSICS))
    {
        flags |= 0x2u;
        TPhysicsManager* manager = TPhysicsManager::m_Sg;
        // 255 stands for no template. It is tested before the lookup, and without a manager or a
        // template the bit 4 just stays clear.
        const TPhysicsManager::Template* t =
            manager != nullptr && model.m_PhysicsTemplate != 255 ? manager->GetTemplate(model.m_PhysicsTemplate) : nullptr;
        if (t != nullptr && (t->Flags & 0x1u))
            flags |= 0x4u;
    }
    return flags;
}
} // namespace

// Works on the candidates already gathered for this ray, so it must run in the same trace scope as
// GatherCandidates. All candidates compete for one best hit, since their order says nothing about
// distance, and the mesh normal is computed once for the winner. On a miss Surface and HitNode are
// null, while the other fields of result are left alone.
bool TWorldTraceCollision::NearestHit(const Vector3& start, const Vector3& direction, float length, TraceResult& result,
                                      const TraceFilter* filter, INode* const* ignore, bool inAreas)
{
    const uint32_t flags = filter != nullptr ? filter->Flags : 0u;
    const uint32_t categories = filter != nullptr ? (filter->Categories & 0xFFu) : kDefaultCategories;
    // Decides whether height counts when terrain, cloth and world models are measured. For a hit 3
    // across and 4 below the start the measure is 9 when horizontal and 25 otherwise.
    const bool horizontal = inAreas || (categories & 8u);
    // The box test compares horizontal distances, so for terrain, nodes and world models it is
    // used only under the condition that also makes the measure horizontal.
    const bool earlyOut = inAreas || (categories & 8u);
    result.Surface = nullptr;
    result.HitNode = nullptr;
    const RayObject ray(start, direction, length);
    BestHit best;
    for (int32_t c = 0; c < m_NumCandidates; ++c)
    {
        const TraceCandidate& candidate = m_Candidates[c];
        if (candidate.Kind == TRACE_CANDIDATE_TERRAIN)
        {
            const auto* leaf = static_cast<const QuadTreeMesh::Node*>(candidate.Object);
            if (best.Found && earlyOut && BeyondBest(best.Measure, best.Point, start, TerrainBox(*leaf)))
                continue;
            const auto* mesh = static_cast<const CollisionGeomMesh*>(leaf->Collision);
            TWORLD_REPORT_UNLESS(mesh != nullptr, "node->Collision");
            if (mesh == nullptr)
                continue;
            // No matrix is given, so the leaf's vertices are taken as world coordinates, and the
            // point from FacePoint needs no transform. The const_cast is there because the
            // collision object holds a non-const geometry pointer.
            const CollisionObject object{const_cast<CollisionGeomMesh*>(mesh), nullptr, nullptr, nullptr};
            RayHit hit{};
            if (!TestRayMesh(start, direction, length, &object, &hit))
                continue;
            const Vector3 point = FacePoint(*mesh, hit);
            const float dy = point.y - start.y;
            const float measure = Horizontal(point, start) + (horizontal ? 0.0f : dy * dy);
            if (!best.Takes(measure))
                continue;
            best = BestHit{true, measure, point, mesh, int32_t(hit.mFaceID), nullptr, nullptr, false};
            result.HitNode = nullptr;
            result.Surface = TerrainSurface(*m_World, *mesh, hit.mFaceID);
            continue;
        }
        if (candidate.Kind == TRACE_CANDIDATE_VEGETATION)
        {
            const auto* plant = static_cast<const Vegetation::Instance*>(candidate.Object);
            // Plants are measured horizontally whatever the categories say, and their box test
            // does not depend on earlyOut.
            if (best.Found && BeyondBest(best.Measure, best.Point, start, plant->Box))
                continue;
            const Vegetation::Collider* collider = m_World->m_Vegetation->RayColliderOf(*plant);
            if (collider == nullptr)
                continue;
            CollisionGeomMesh* mesh = m_World->m_Vegetation->RayMeshOf(*plant);
            const CollisionObject object{mesh, &collider->Transform, &collider->Inverse, nullptr};
            RayHit hit{};
            if (!TestRayMesh(start, direction, length, &object, &hit))
                continue;
            const Vector3 point = collider->Transform.TransformPoint(FacePoint(*mesh, hit));
            const float measure = Horizontal(point, start);
            if (!best.Takes(measure))
                continue;
            // The last field asks for the normal to be brought back to unit length after the
            // plant's matrix has turned it, whatever scale that matrix holds.
            best = BestHit{true,    measure, point, mesh, int32_t(hit.mFaceID), &collider->Transform,
                           nullptr, true};
            result.HitNode = nullptr;
            result.Surface = TerrainWorld::GetModelSurface(mesh, nullptr, int32_t(hit.mFaceID));
            continue;
        }
        if (candidate.Kind != TRACE_CANDIDATE_QTREE_DATA)
        {
            TWORLD_REPORT_UNLESS(false, "0");
            continue;
        }
        const auto* item = static_cast<const QTreeData*>(candidate.Object);
        const Box3& box = *item->m_WorldAABB;
        // The visibility channel decides what m_Owner points to: a TWorldModel on the static
        // channel, an INode on the others. The casts below depend on this test, as the pointer
        // itself carries no type.
        if (item->m_VisChannel != TERRVIS_STATIC_CHANNEL)
        {
            auto* node = static_cast<INode*>(item->m_Owner);
            if (node == nullptr || (best.Found && earlyOut && BeyondBest(best.Measure, best.Point, start, box)))
                continue;
            bool ignored = false;
            // The ignore list ends with a null entry, and a null list ignores nothing. Only nodes
            // are compared with it; terrain, plants and world models cannot be excluded this way.
            for (INode* const* i = ignore; i != nullptr && *i != nullptr && !ignored; ++i)
                ignored = *i == node;
            if (ignored)
                continue;
            if (VmfNode* vmf = ModelCollisionNode(node))
            {
                TraceModelNearest(*vmf, best, result, start, direction, length);
                continue;
            }
            // Its collision controller answers for the node, else the collision object of its physics.
            bool hit = false;
            Vector3 point(0.0f, 0.0f, 0.0f);
            Vector3 normal = direction * -1.0f; // a controller reports none: the reversed direction
            // Starts from what the result already holds, because a physics object has no part to
            // report; only a controller replaces it, with its bone id.
            int32_t part = result.Part;
            if (INodeCollisionController* controller = CollisionControllerOf(node))
            {
                NodeTraceResult answer{};
                hit = controller->TraceSegment(start, start + direction * length, 0.0f, answer);
                point = answer.Point;
                part = answer.BoneId;
            }
            else if (const CollisionObject* object = TerrainWorld::GetNodeCollisionObject(node))
            {
                CollisionContact contact{};
                hit = ray.Hits(*object, contact);
                point = contact.position;
                normal = contact.normal;
            }
            const float measure = Horizontal(point, start);
            // The measure of a miss comes from a point that means nothing, so the hit flag is
            // tested first.
            if (!hit || !best.Takes(measure))
                continue;
            best = BestHit{true, measure, point, nullptr, -1, nullptr, nullptr, false};
            // There is no mesh from which the normal could be built after the loop, so it is
            // stored now. If a mesh hit later proves nearer, its normal overwrites this one at the
            // end.
            if (result.Normal != nullptr)
                *result.Normal = normal;
            result.HitNode = node;
            result.Part = part;
            result.Surface = nullptr;
            continue;
        }
        auto* model = static_cast<TWorldModel*>(item->m_Owner);
        if (model == nullptr || ((flags & 2u) && (model->m_TMFlags & kTMFlagNoTrace)))
            continue;
        // Under category 0x80 an explosive model is tested by the ray even when its box would rule
        // it out. It gets no advantage beyond that and still has to win by its measure.
        const bool keep = !inAreas && (categories & 0x80u) && (model->m_TMFlags & TMF_EXPLOSION);
        if (best.Found && earlyOut && !keep && BeyondBest(best.Measure, best.Point, start, box))
            continue;
        // A model with cloth answers through the cloth's tracer alone.
        if (ICustomTrace* tracer = !inAreas ? CustomTracerOf(*model) : nullptr)
        {
            // The reversed ray direction is the normal to fall back on if the tracer hits but
            // writes none.
            Vector3 point(0.0f, 0.0f, 0.0f), normal = direction * -1.0f;
            if (!tracer->TraceRay(start, direction, length, &point,
                                  result.Normal != nullptr ? &normal : nullptr))
                continue;
            const float dy = point.y - start.y;
            const float measure = Horizontal(point, start) + (horizontal ? 0.0f : dy * dy);
            if (!best.Takes(measure))
                continue;
            best = BestHit{true, measure, point, nullptr,
                           -1,   nullptr, model, (model->m_TMState & TMS_SCALED) != 0};
            if (result.Normal != nullptr)
                *result.Normal = normal;
            result.HitNode = nullptr;
            result.Surface = CustomTraceSurface(*model);
            continue;
        }
        VmfModelContext& context = model->GetModel();
        const VmfModelRef* ref = context.GetModel();
        if (ref == nullptr || ref->GetNumCollisionSets() <= 0)
            continue;
        // Category 16 prefers the second collision set, and a model with a single set always uses
        // its first. All shapes of the set are visited, without regard to the enabled mask that
        // model nodes obey.
        const int32_t setIndex = (categories & 16u) && ref->GetNumCollisionSets() > 1 ? 1 : 0;
        VisitShapes(context, setIndex, false, model->m_InversedTransform,
                    [&](CollisionGeomMesh& mesh, const Matrix4& world, const CollisionObject& object, int32_t) {
                        RayHit hit{};
                        if (!TestRayMesh(start, direction, length, &object, &hit))
                            return false;
                        const Vector3 point = world.TransformPoint(FacePoint(mesh, hit));
                        const float dy = point.y - start.y;
                        const float measure = Horizontal(point, start) + (horizontal ? 0.0f : dy * dy);
                        if (!best.Takes(measure))
                            return false;
                        best = BestHit{true, measure, point, &mesh, int32_t(hit.mFaceID), &world, model,
                                       (model->m_TMState & TMS_SCALED) != 0};
                        result.HitNode = nullptr;
                        result.Surface = model->GetSurface(&mesh, nullptr, hit.mFaceID);
                        return false;
                    });
    }
    if (!best.Found)
        return false;
    // Hits without a mesh stored their normal in the loop. For the others it is built here, so the
    // work is done for the winning face alone.
    if (best.Mesh != nullptr && result.Normal != nullptr)
    {
        Vector3 n = FaceNormal(*best.Mesh, best.Face);
        if (best.Transform != nullptr)
            n = best.Transform->TransformVector(n);
        // A matrix with scale also changes a normal's length: with a uniform scale of 2 a unit
        // normal comes out with length 2. Normals under matrices not marked as scaled skip the
        // square root.
        if (best.Renormalise || (best.Model != nullptr && (best.Model->m_TMState & TMS_SCALED)))
            n = Normalised(n);
        *result.Normal = n;
    }
    // Only a world model fills HitObject and its flags. For all other winners both are reset, so a
    // result that is used again does not keep the object of an earlier trace.
    if (best.Model != nullptr && result.HitNode == nullptr && (!inAreas || best.Mesh != nullptr))
    {
        result.HitObject = best.Model;
        result.HitFlags = WorldModelHitFlags(*best.Model, !inAreas);
    }
    else
    {
        result.HitObject = nullptr;
        result.HitFlags = 0;
    }
    result.Position = best.Point;
    return true;
}

// Answers whether something blocks the ray and stops at the first candidate that does, in the
// order they were gathered, so hitPoint need not be the nearest point. Nodes that block through a
// controller or a physics object leave hitPoint as it was and surface null. Callers that need the
// closest hit use NearestHit.
bool TWorldTraceCollision::FirstBlock(const Vector3& start, const Vector3& direction, float length, int32_t firstSet,
                                      const void** surface, Vector3* hitPoint, TraceSurfaceFilter surfaceFilter,
                                      uint32_t flags, uint32_t categories)
{
    if (surface != nullptr)
        *surface = nullptr;
    const RayObject ray(start, direction, length);
    for (int32_t c = 0; c < m_NumCandidates; ++c)
    {
        const TraceCandidate& candidate = m_Candidates[c];
        if (candidate.Kind == TRACE_CANDIDATE_TERRAIN)
        {
            const auto* leaf = static_cast<const QuadTreeMesh::Node*>(candidate.Object);
            const auto* mesh = static_cast<const CollisionGeomMesh*>(leaf->Collision);
            TWORLD_REPORT_UNLESS(mesh != nullptr, "node->Collision");
            if (mesh == nullptr)
                continue;
            const CollisionObject object{const_cast<CollisionGeomMesh*>(mesh), nullptr, nullptr, nullptr};
            RayHit hit{};
            if (CollideRayMesh(start, direction, length, &object, &hit, 1) <= 0)
                continue;
            if (surface != nullptr)
                *surface = TerrainSurface(*m_World, *mesh, hit.mFaceID);
            if (hitPoint != nullptr)
                *hitPoint = FacePoint(*mesh, hit);
            return true;
        }
        if (candidate.Kind == TRACE_CANDIDATE_VEGETATION)
        {
            const auto* plant = static_cast<const Vegetation::Instance*>(candidate.Object);
            const Vegetation::Collider* collider = m_World->m_Vegetation->RayColliderOf(*plant);
            if (collider == nullptr)
                continue;
            CollisionGeomMesh* mesh = m_World->m_Vegetation->RayMeshOf(*plant);
            const CollisionObject object{mesh, &collider->Transform, &collider->Inverse, nullptr};
            RayHit hit{};
            if (CollideRayMesh(start, direction, length, &object, &hit, 1) <= 0)
                continue;
            if (surface != nullptr)
                *surface = TerrainWorld::GetModelSurface(mesh, nullptr, int32_t(hit.mFaceID));
            if (hitPoint != nullptr)
                *hitPoint = collider->Transform.TransformPoint(FacePoint(*mesh, hit));
            return true;
        }
        if (candidate.Kind != TRACE_CANDIDATE_QTREE_DATA)
        {
            TWORLD_REPORT_UNLESS(false, "0");
            continue;
        }
        const auto* item = static_cast<const QTreeData*>(candidate.Object);
        if (item->m_VisChannel != TERRVIS_STATIC_CHANNEL)
        {
            auto* node = static_cast<INode*>(item->m_Owner);
            if (node == nullptr)
                continue;
            if (VmfNode* vmf = ModelCollisionNode(node))
            {
                if (TraceModelAny(*vmf, surface, hitPoint, firstSet, start, direction, length))
                    return true;
            }
            else if (INodeCollisionController* controller = CollisionControllerOf(node))
            {
                // The controller is only asked for yes or no here, which is why no point or
                // surface follows from it.
                if (controller->TestSegment(start, start + direction * length, 0.0f))
                    return true;
            }
            else if (const CollisionObject* object = TerrainWorld::GetNodeCollisionObject(node))
            {
                // Every solid kind the ray meets blocks (a capsule too, which has no overlap test).
                CollisionContact contact{};
                if (ray.Hits(*object, contact))
                    return true;
            }
            continue;
        }
        auto* model = static_cast<TWorldModel*>(item->m_Owner);
        // Besides the models flagged against tracing, those with a physics controller are left out
        // unless category 4 is set. The default categories include it.
        if (model == nullptr || ((flags & 2u) && (model->m_TMFlags & kTMFlagNoTrace)) ||
            (model->m_PhysicsCtrl != nullptr && !(categories & 4u)))
            continue;
        VmfModelContext& context = model->GetModel();
        const VmfModelRef* ref = context.GetModel();
        if (ref == nullptr || ref->GetNumCollisionSets() <= 0)
            continue;
        const int32_t setIndex = (firstSet & 0xFF) == 0 && ref->GetNumCollisionSets() > 1 ? 1 : 0;
        const bool blocked = VisitShapes(
            context, setIndex, false, model->m_InversedTransform,
            [&](CollisionGeomMesh& mesh, const Matrix4& world, const CollisionObject& object, int32_t) {
                RayHit hit{};
                if (CollideRayMesh(start, direction, length, &object, &hit, 1) <= 0)
                    return false;
                const void* faceSurface = model->GetSurface(&mesh, nullptr, hit.mFaceID);
                // The filter answers true for a surface that lets the ray through. It is consulted
                // only when the caller also wants the surface; with a null surface pointer each
                // hit blocks, whatever its material.
                bool blocks = surface == nullptr || surfaceFilter == nullptr || !surfaceFilter(faceSurface);
                if (!blocks)
                {
                    // A see-through face: the nearest face of the shape decides.
                    RayHit nearest{};
                    // The first query may return any face the ray crosses. If that was a
                    // see-through one and the nearest face is another, the nearest is judged
                    // instead: with glass found first but a wall nearer, the ray is blocked. If
                    // both are the same face the verdict stands.
                    if (TestRayMesh(start, direction, length, &object, &nearest) && nearest.mFaceID != hit.mFaceID)
                    {
                        hit = nearest;
                        faceSurface = model->GetSurface(&mesh, nullptr, hit.mFaceID);
                        blocks = !surfaceFilter(faceSurface);
                    }
                }
                // False sends VisitShapes on to the next shape, so a see-through shape does not
                // hide a solid one in the same model.
                if (!blocks)
                    return false;
                if (surface != nullptr)
                    *surface = faceSurface;
                if (hitPoint != nullptr)
                    *hitPoint = world.TransformPoint(FacePoint(mesh, hit));
                return true;
            });
        if (blocked)
            return true;
    }
    return false;
}

// ---- The four traces -------------------------------------------------------------------------

VisibleArea* TWorldTraceCollision::ResolveTraceArea(AreaHandle area, const Vector3& point)
{
    // Null means outdoors. It is returned at once for AREA_OUTSIDE, while AREA_NONE or a handle
    // without a room leads to a search by the point, which may come out as null too.
    if (area == AREA_OUTSIDE)
        return nullptr;
    VisibleArea* room = area != AREA_NONE ? m_World->GetRoom(area) : nullptr;
    return room != nullptr ? room : FindStartArea(point);
}

namespace
{
// The frame every trace shares: the slot rule of the base thread and the trace lock.
class TraceScope
{
public:
    // The lock is taken in the initialiser, before the body runs, and is held until the scope
    // object dies. As the traces evaluate their return value first, the candidates are still
    // protected while they are being tested.
    TraceScope(TerrainWorld& world, int32_t slot) : m_Guard(world.m_TraceLock)
    {
        // The base thread has to trace through the base slot. Other threads are not restricted by
        // this test.
        TWORLD_REPORT_UNLESS(world.GetBaseThreadId() != os::GetCurrentThreadId() || slot == THREAD_ID_BASE,
                             "(m_World->m_BaseThreadId == GetCurrentThreadId()) ? m_ThreadId == THREAD_ID_BASE : true");
    }

private:
    CriticalSectionGuard m_Guard;
};
} // namespace

bool TWorldTraceCollision::TraceRay(const Vector3& start, const Vector3& direction, float length, int32_t mask,
                                    TraceResult& result, const TraceFilter* filter, INode* const* ignore)
{
    // Tested before the scope is made, because the lock itself lives in the world. The two fields
    // are cleared as on an ordinary miss.
    if (m_World == nullptr || m_World->m_QuadTree == nullptr)
    {
        result.Surface = nullptr;
        result.HitNode = nullptr;
        return false;
    }
    TraceScope scope(*m_World, m_ThreadId);
    // The room and candidate lists are members reused by each trace of this slot. They are reset
    // only under the lock, and before gathering, or candidates of the previous ray would be tested
    // again.
    m_NumTraceRooms = 0;
    m_NumCandidates = 0;
    const uint32_t categories = filter != nullptr ? (filter->Categories & 0xFFu) : kDefaultCategories;
    GatherOptions options;
    // Category 64 governs both the objects outdoors and the contents of rooms; the caller cannot
    // choose them apart here.
    options.OutdoorObjects = (categories & 64u) != 0;
    options.RoomContents = (categories & 64u) != 0;
    options.BrushFlags = filter != nullptr ? filter->Flags : 0u;
    GatherCandidates(start, start + direction * length, mask, FindStartArea(start), options);
    return NearestHit(start, direction, length, result, filter, ignore, false);
}

// Like TraceRay, but the caller names the areas at both ends, which spares the search for the
// start area when its handle is good. It ranks by horizontal distance whatever the categories say,
// takes no ignore list, tests cloth models by their collision shapes and reports no physics bits.
bool TWorldTraceCollision::TraceRayInAreas(const Vector3& start, const Vector3& direction, float length, int32_t mask,
                                           TraceResult& result, AreaHandle startArea, AreaHandle endArea,
                                           const TraceFilter* filter)
{
    if (m_World == nullptr || m_World->m_QuadTree == nullptr)
    {
        result.Surface = nullptr;
        result.HitNode = nullptr;
        return false;
    }
    TraceScope scope(*m_World, m_ThreadId);
    m_NumTraceRooms = 0;
    m_NumCandidates = 0;
    VisibleArea* from = ResolveTraceArea(startArea, start);
    VisibleArea* to = nullptr;
    if (endArea != AREA_OUTSIDE)
    {
        TWORLD_REPORT_UNLESS(endArea != AREA_NONE, "endRoomId!=0");
        to = m_World->GetRoom(endArea);
        if (to != nullptr)
        {
            // The flag goes into this slot's own entry, and the room becomes the first in the
            // list, whose count was set to zero above. A handle that names no room leaves the list
            // empty.
            to->m_TraceFlags[m_ThreadId] |= 0x1u;
            m_TraceRooms[m_NumTraceRooms++] = to;
        }
    }
    GatherOptions options;
    // Both ends must be the same actual room. Two null areas also compare equal, but they mean
    // outdoors and do not skip the walk.
    options.SkipRoomWalk = from != nullptr && from == to;
    GatherCandidates(start, start + direction * length, mask, from, options);
    return NearestHit(start, direction, length, result, filter, nullptr, true);
}

bool TWorldTraceCollision::TraceRayFiltered(const Vector3& start, const Vector3& direction, float length, int32_t mask,
                                            int32_t firstSet, const void** surface, Vector3* hitPoint,
                                            TraceSurfaceFilter surfaceFilter, const TraceFilter* filter)
{
    // Cleared before the world is checked, so the caller never reads an old surface after a false
    // answer.
    if (surface != nullptr)
        *surface = nullptr;
    if (m_World == nullptr || m_World->m_QuadTree == nullptr)
        return false;
    TraceScope scope(*m_World, m_ThreadId);
    m_NumTraceRooms = 0;
    m_NumCandidates = 0;
    GatherOptions options;
    options.StampBrushLinks = false;
    GatherCandidates(start, start + direction * length, mask, FindStartArea(start), options);
    return FirstBlock(start, direction, length, firstSet, surface, hitPoint, surfaceFilter,
                      filter != nullptr ? filter->Flags : 0u,
                      filter != nullptr ? (filter->Categories & 0xFFu) : kDefaultCategories);
}

bool TWorldTraceCollision::TraceRayFilteredInAreas(const Vector3& start, const Vector3& direction, float length,
                                                   int32_t mask, int32_t firstSet, const void** surface,
                                                   Vector3* hitPoint, TraceSurfaceFilter surfaceFilter,
                                                   AreaHandle startArea, AreaHandle endArea, const TraceFilter* filter)
{
    if (surface != nullptr)
        *surface = nullptr;
    if (m_World == nullptr || m_World->m_QuadTree == nullptr)
        return false;
    TraceScope scope(*m_World, m_ThreadId);
    m_NumTraceRooms = 0;
    m_NumCandidates = 0;
    const Vector3 end = start + direction * length;
    // The portal tests below use this segment, so it has to be set before them and not left to the
    // gathering.
    m_Segment.Set(start, end);

    VisibleArea* to = nullptr;
    if (endArea != AREA_OUTSIDE)
    {
        TWORLD_REPORT_UNLESS(endArea != AREA_NONE, "endRoomId!=0");
        to = m_World->GetRoom(endArea);
    }
    VisibleArea* from = nullptr;
    if (startArea != AREA_OUTSIDE)
    {
        VisibleArea* given = startArea != AREA_NONE ? m_World->GetRoom(startArea) : nullptr;
        from = given;
        // The caller's start room is only a hint. If the point is not inside it, the area found by
        // position takes its place, and if none is found the given room stays, except in the case
        // below.
        if (given == nullptr || !given->IsPointInside(start))
        {
            VisibleArea* found = FindStartArea(start);
            if (found != nullptr)
                from = found;
            else if (given != nullptr && to != nullptr && (to->m_NumOutsidePortals > 0 || to->m_ValueB != given->m_ValueB))
                from = nullptr; // the start is taken as outdoors
        }
    }
    if (to != nullptr)
    {
        // The end room counts as reachable if the start lies in it or if the segment meets the box
        // of one of its open portals. Portals to the outside are checked apart and without regard
        // to their open flag.
        bool reachable = to->IsPointInside(start);
        for (int32_t i = 0; i < to->m_NumPortals && !reachable; ++i)
        {
            const VisPortal& portal = m_World->m_Portals[to->m_PortalList[i]];
            reachable = (portal.m_Flags & VisPortal::F_OPEN) && m_Segment.Overlaps(portal.m_Box);
        }
        bool throughOutside = false;
        for (int32_t i = 0; i < to->m_NumOutsidePortals && !throughOutside; ++i)
            throughOutside = m_Segment.Overlaps(m_World->m_Portals[to->m_OutsidePortalList[i]].m_Box);
        // No way into the end room crosses the ray, so it is reported as blocked without gathering
        // anything. The point is set just in front of the start: from (0, 0, 0) along (1, 0, 0) it
        // is (0.01, 0, 0). The surface stays null.
        if (!reachable && !throughOutside)
        {
            if (hitPoint != nullptr)
                *hitPoint = start + direction * 0.01f;
            return true;
        }
        to->m_TraceFlags[m_ThreadId] |= 0x1u;
        m_TraceRooms[m_NumTraceRooms++] = to;
        // Without inner portals and without an outside portal on the way, the room can have passed
        // the test above only because the start lies inside it. That contradicts a start declared
        // as outdoors, so the ray counts as blocked at its very start.
        if (startArea == AREA_OUTSIDE && to->m_NumPortals == 0 && !throughOutside)
        {
            // This path returns without gathering, so the mark and the list entry made just above
            // are taken back here; otherwise the room would stay flagged for this slot.
            to->m_TraceFlags[m_ThreadId] &= ~0x1u;
            m_NumTraceRooms = 0;
            if (hitPoint != nullptr)
                *hitPoint = start;
            return true;
        }
    }
    GatherOptions options;
    options.StampBrushLinks = false;
    options.SkipRoomWalk = from != nullptr && from == to;
    GatherCandidates(start, end, mask, from, options);
    return FirstBlock(start, direction, length, firstSet, surface, hitPoint, surfaceFilter,
                      filter != nullptr ? filter->Flags : 0u,
                      filter != nullptr ? (filter->Categories & 0xFFu) : kDefaultCategories);
}

// ---- Shadow traces of the light level ---------------------------------------------------------

bool TWorldTraceCollision::IsLightHidden(const Vector3& point, const Vector3& light, uint32_t flags)
{
    // The ray runs from the point to the light and is exactly as long as the gap, so objects
    // behind the light do not count. For a light 10 above the point it is (0, 1, 0) with length
    // 10.
    const Vector3 way = light - point;
    const float distance = way.GetLength();
    // A point at the light's own position is not hidden, and the test also keeps the division
    // below away from zero.
    if (distance <= 0.0f)
        return false;
    const TraceFilter filter{flags, kDefaultCategories, VESK_INVALID, VESK_INVALID};
    TraceResult result;
    return TraceRay(point, way * (1.0f / distance), distance, 1, result, &filter, nullptr);
}

bool TWorldTraceCollision::IsSunHidden(const Vector3& point, const Vector3& sunDirection)
{
    constexpr float kSunReach = 1000.0f;
    // The direction may have any length, as it is normalised below. A zero vector has no direction
    // to trace, and the sun then counts as visible.
    const float length = sunDirection.GetLength();
    if (length <= 0.0f)
        return false;
    const Vector3 d = sunDirection * (1.0f / length);
    const TraceFilter filter{SHADOW_TRACE_SUN, kDefaultCategories, VESK_INVALID, VESK_INVALID};
    TraceResult result;
    // The ray starts kSunReach before the point and ends at it, so sunDirection is the way the
    // light travels. With (0, -2, 0) d becomes (0, -1, 0) and the trace comes down from 1000
    // above. Objects farther off than that cast no shadow here.
    return TraceRay(point - d * kSunReach, d, kSunReach, 1, result, &filter, nullptr);
}

} // namespace Vesk
