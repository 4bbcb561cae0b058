// The trace service of the terrain world: one instance per thread slot. It answers ray and volume
// queries against the world's rooms, portals, quad tree and landscape, walks the room graph for
// the AI, and keeps the traces other threads queue for the cull thread.
//
// A query gathers candidates first (the rooms the ray passes, the outdoor quad tree when the ray
// is or gets outside, the landscape leaves and the collidable plants), sorts them by distance and
// tests them in that order.
// Per-slot marks in the shared world data keep an object from being gathered twice, so queries of
// different slots may run at once; every ray trace and collection holds the world's m_TraceLock.
//
// A world model with cloth answers the nearest-hit trace through its cloth's tracer; a scene node
// without model collision or a collision controller answers through the collision object of its
// body, ragdoll, cloth or scripted mover.
#pragma once

#include <atomic>
#include <cstdint>

#include "Core/BufArray.h"
#include "Core/CriticalSection.h"
#include "Math/Vector3.h"
#include "World/ITraceCollision.h"

namespace Vesk
{

class TerrainWorld;
class VisibleArea;
class VmfNode;
struct CollisionGeomMesh;
struct QTreeData;
struct VisPortal;
class Matrix4;

inline constexpr int32_t THREAD_NUM_SUPPORTED = 4;
inline constexpr int32_t THREAD_ID_BASE = 0;
inline constexpr int32_t MAX_TRACE_REQUESTS = 128;
inline constexpr int32_t MAX_TRACE_ROOMS = 48;
inline constexpr int32_t MAX_TRACE_CANDIDATES = 256;
inline constexpr int32_t MAX_AREA_SCRATCH = 256;
inline constexpr int32_t MAX_NEAR_ROOMS = 8;
inline constexpr int32_t MAX_ROOM_QUEUE = 255;
inline constexpr int32_t MAX_PATH_PORTALS = 32;
inline constexpr uint32_t AREATRIGGER_COLLISION_MASK = 0x40000000u;

// The filter flags of the light level's shadow traces: only rooms' brushes with the shadow flag
// (bit 29) block, lights also need 0x20 and projectors 0x400.
inline constexpr uint32_t SHADOW_TRACE_SUN = 4;
inline constexpr uint32_t SHADOW_TRACE_LIGHT = 12;
inline constexpr uint32_t SHADOW_TRACE_PROJECTOR = 20;

// Candidate kinds.
inline constexpr uint32_t TRACE_CANDIDATE_TERRAIN = 1;
inline constexpr uint32_t TRACE_CANDIDATE_QTREE_DATA = 2;
inline constexpr uint32_t TRACE_CANDIDATE_VEGETATION = 4;

// A ray queued for the cull thread and its answer.
struct TraceRequest
{
    enum : uint8_t
    {
        FREE = 0,
        PENDING,
        DONE
    };
    TraceRequest* Next = nullptr;
    Vector3 Start{0.0f, 0.0f, 0.0f};
    Vector3 Direction{0.0f, 0.0f, 0.0f};
    float Length = 0.0f;
    int32_t Mask = 0;
    uint16_t Options = 0; // wants the normal and skips world models with 0x2000
    // The answer.
    Vector3 Position{0.0f, 0.0f, 0.0f};
    Vector3 Normal{0.0f, 0.0f, 0.0f};
    TWorldModel* HitObject = nullptr;
    uint32_t HitFlags = 0;
    int32_t Part = 0;
    const void* Surface = nullptr;
    INode* HitNode = nullptr;
    uint8_t Hit = 0;
    uint16_t Generation = 0; // counts the times the record was queued; part of its handle
    std::atomic<uint8_t> State{FREE}; // DONE is written last
};

// A candidate of a ray: the item, what it is and its squared distance from the ray's start.
struct TraceCandidate
{
    void* Object = nullptr;
    uint32_t Kind = 0;
    float DistanceSq = 0.0f;
};

// The segment of a query as midpoint, half vector and absolute half vector.
struct TraceSegment
{
    Vector3 Mid{0.0f, 0.0f, 0.0f};
    Vector3 Half{0.0f, 0.0f, 0.0f};
    Vector3 Extent{0.0f, 0.0f, 0.0f};

    void Set(const Vector3& start, const Vector3& end);
    // The separating-axis test of the segment against the box (touching counts).
    bool Overlaps(const Box3& box) const;
};

class TWorldTraceCollision : public ITraceCollision
{
public:
    TWorldTraceCollision();
    ~TWorldTraceCollision() override;
    TWorldTraceCollision(const TWorldTraceCollision&) = delete;
    TWorldTraceCollision& operator=(const TWorldTraceCollision&) = delete;

    // Set by the world right after it has made its four instances.
    void SetWorld(TerrainWorld* world, int32_t threadSlot)
    {
        m_World = world;
        m_ThreadId = threadSlot;
    }
    TerrainWorld* GetWorld() const { return m_World; }
    int32_t GetThreadSlot() const { return m_ThreadId; }

    // ---- The interface ----
    // The sweeps run on the main thread's instance only and share the world's collection, solver
    // and touched-node list with the standard movement.
    bool CheckQuad(const Vector3& radii, const Vector3& start, const Vector3& end, Vector3* out, int32_t mask,
                   uint32_t unused, const TraceFilter* filter) override;
    bool CheckSphere(float radius, const Vector3& start, const Vector3& end, Vector3* out, int32_t mask,
                     ISweepTouchCallback* callback, const TraceFilter* filter) override;
    int32_t CollectNodes(const Box3& box, QTreeData** out, int32_t capacity, int32_t mask, int32_t includeTriggers,
                         const TraceFilter* filter) override;
    int32_t CollectObjects(const Box3& box, void** out, int32_t capacity, int32_t mask, const void* exclude,
                           int32_t includeTriggers, const TraceFilter* filter) override;
    int32_t CollectRoomObjects(const Vector3* point, float radius, void** out, int32_t capacity, int32_t mask,
                               PortalPassCallback callback, const void* exclude, float* distances) override;
    float GetAreaPathDistance(const Vector3* from, const Vector3* to, float maxDistance, PortalPassCallback callback,
                              AreaHandle fromHint, AreaHandle toHint, Vector3* entry) override;
    bool TraceRay(const Vector3& start, const Vector3& direction, float length, int32_t mask, TraceResult& result,
                  const TraceFilter* filter, INode* const* ignore) override;
    bool TraceRayInAreas(const Vector3& start, const Vector3& direction, float length, int32_t mask,
                         TraceResult& result, AreaHandle startArea, AreaHandle endArea,
                         const TraceFilter* filter) override;
    bool TraceRayFiltered(const Vector3& start, const Vector3& direction, float length, int32_t mask, int32_t firstSet,
                          const void** surface, Vector3* hitPoint, TraceSurfaceFilter surfaceFilter,
                          const TraceFilter* filter) override;
    bool TraceRayFilteredInAreas(const Vector3& start, const Vector3& direction, float length, int32_t mask,
                                 int32_t firstSet, const void** surface, Vector3* hitPoint,
                                 TraceSurfaceFilter surfaceFilter, AreaHandle startArea, AreaHandle endArea,
                                 const TraceFilter* filter) override;
    uint32_t QueueTrace(const Vector3& start, const Vector3& direction, float length, int32_t mask, uint32_t unused,
                        const uint32_t* options) override;
    bool FetchQueuedTrace(uint32_t request, uint8_t* hit, TraceResult& result) override;

    // The shadow traces of the light level (GetLightLevel), on the caller's slot: whether a
    // shadow-casting world model hides a point light (SHADOW_TRACE_LIGHT) or a projector
    // (SHADOW_TRACE_PROJECTOR) from the point, or the sun, whose rays run along sunDirection
    // (SHADOW_TRACE_SUN, traced over the 1000 units before the point).
    bool IsLightHidden(const Vector3& point, const Vector3& light, uint32_t flags);
    bool IsSunHidden(const Vector3& point, const Vector3& sunDirection);

    // Answers every trace queued for this instance (the cull thread's, after each collect); the
    // number served.
    int32_t ProcessQueuedTraces();
    int32_t ProcessRequests() { return ProcessQueuedTraces(); }
    int32_t GetNumFreeRequests() const { return m_NumFreeRequests; }

    // The near rooms and touched count that the main thread's collection shares with the sweeps.
    VisibleArea* const* GetNearVisAreas() const { return m_NearVisAreas; }
    int32_t GetNumNearVisAreas() const { return m_NumNearVisArea; }
    int32_t GetNumTouched() const { return m_NumTouched; }
    void SetNumTouched(int32_t n) { m_NumTouched = n; }

    // What the last ray trace gathered (the tests and the debug overlay read them).
    int32_t GetNumCandidates() const { return m_NumCandidates; }
    const TraceCandidate& GetCandidate(int32_t i) const { return m_Candidates[i]; }
    int32_t GetNumTraceRooms() const { return m_NumTraceRooms; }
    VisibleArea* GetTraceRoom(int32_t i) const { return m_TraceRooms[i]; }

    // The 32-bit mask that the record holding a quad-tree item keeps for query filters: a world
    // model's type mask, a scene node record's copy of its node's mask.
    static uint32_t GetItemMask(const QTreeData* item);

    // ---- Candidate gathering (TWorldTraceCollisionGather.cpp) ----
    struct GatherOptions
    {
        bool OutdoorObjects = true;   // the outdoor quad tree when the ray is outside
        bool RoomContents = true;     // the traced rooms' members
        bool StampBrushLinks = true;  // the rooms' brush links taken once per query
        uint32_t BrushFlags = 0;      // the nearest trace's restrictions on the rooms' brush lists
        bool SkipRoomWalk = false;    // start and end room are the same
    };
    // The first room at the point that holds it, among 16 of the quad tree.
    VisibleArea* FindStartArea(const Vector3& point);
    // Gathers and sorts the candidates of the segment; startArea null means outdoors.
    // m_TraceRooms may hold rooms already (the end room of the area forms).
    void GatherCandidates(const Vector3& start, const Vector3& end, int32_t mask, VisibleArea* startArea,
                          const GatherOptions& options);

private:
    struct BestHit;
    struct RoomWalk;
    struct RoomEntry
    {
        VisibleArea* Area;
        float Budget;
        const Vector3* Point;
    };
    struct PathEntry
    {
        VisibleArea* Area;
        float Radius;
        const Vector3* Point;
        float Key;
    };
    struct OutdoorPortal
    {
        float Budget;
        const Vector3* Centre;
    };

    TraceRequest* RequestOf(uint32_t handle);
    uint32_t HandleOf(const TraceRequest* request) const;

    // Room walk, outdoor walk, landscape, room contents.
    void TraceRooms(VisibleArea* area, bool& outdoor);
    void CollectOutdoorCandidates(int32_t mask);
    void CollectTerrainCandidates(const Vector3& start, const Vector3& end);
    void CollectRoomContents(int32_t mask, bool outdoor, const GatherOptions& options);
    bool AddCandidate(void* object, uint32_t kind, float distanceSq);

    // The tests of the ray forms (TWorldTraceCollision.cpp).
    bool NearestHit(const Vector3& start, const Vector3& direction, float length, TraceResult& result,
                    const TraceFilter* filter, INode* const* ignore, bool inAreas);
    bool FirstBlock(const Vector3& start, const Vector3& direction, float length, int32_t firstSet,
                    const void** surface, Vector3* hitPoint, TraceSurfaceFilter surfaceFilter, uint32_t flags,
                    uint32_t categories);
    void TraceModelNearest(VmfNode& node, BestHit& best, TraceResult& result, const Vector3& start,
                           const Vector3& direction, float length);
    bool TraceModelAny(VmfNode& node, const void** surface, Vector3* point, int32_t firstSet, const Vector3& start,
                       const Vector3& direction, float length);
    // VESK_INVALID: outdoors; a room's handle: that room; else the room found at the point.
    VisibleArea* ResolveTraceArea(AreaHandle area, const Vector3& point);
    // The shared run of CollectNodes (objects null) and CollectObjects (items null).
    int32_t CollectInBox(const Box3& box, QTreeData** items, void** objects, int32_t capacity, uint32_t mask,
                         const void* exclude, bool includeTriggers, const TraceFilter* filter);
    void ClearTraceRooms();
    // The sweeps' shared steps (TWorldTraceCollisionVolume.cpp): the near rooms into the world's
    // collection, the triangles gathered and swept, the sphere's collection and touch callback.
    bool OnMainSlot(const Vector3& start, Vector3* out) const;
    void SetNearAreas(VisibleArea* const* areas, int32_t count);
    bool GatherAndSweep(const Box3& box, const Vector3& start, const Vector3& end, Vector3& out,
                        const TraceFilter* filter);
    bool FinishSphere(const Box3& box, float radius, const Vector3& start, const Vector3& end, Vector3* out,
                      int32_t mask, ISweepTouchCallback* callback, const TraceFilter* filter, uint8_t outdoor);

    TraceRequest m_Requests[MAX_TRACE_REQUESTS];
    TraceRequest* m_FreeRequests[MAX_TRACE_REQUESTS];
    int32_t m_NumFreeRequests = 0;
    std::atomic<TraceRequest*> m_PendingRequests{nullptr};
    CriticalSection m_RequestLock;
    TerrainWorld* m_World = nullptr;
    QTreeData* m_AreaScratch[MAX_AREA_SCRATCH] = {};
    VisibleArea* m_TraceRooms[MAX_TRACE_ROOMS] = {};
    int32_t m_NumTraceRooms = 0;
    TraceCandidate m_Candidates[MAX_TRACE_CANDIDATES];
    int32_t m_NumCandidates = 0;
    TraceSegment m_Segment;
    RoomEntry m_Queue[MAX_ROOM_QUEUE];
    PathEntry m_PathQueue[MAX_ROOM_QUEUE];
    int32_t m_NumQueues = 0;
    BufArray<OutdoorPortal, 64> m_OutdoorPortals;
    VisibleArea* m_NearVisAreas[16] = {};
    int32_t m_NumNearVisArea = 0;
    int32_t m_NumTouched = 0;
    int32_t m_ThreadId = 0;
};

} // namespace Vesk
