// The AI's door to the level's world (component 24): rooms, portals, lights, effects, world
// objects, rays and objects in range. Every call reaches the world through the manager's level
// and traces on the collider of the calling thread's slot (main 0, AI thread 2, service thread
// 3). On top of the world it keeps a per-step trace budget and a cache of ray results keyed by
// the rays' quantised ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>

#include "AI/AI_Component.h"
#include "AI/AI_ComponentFactory.h"
#include "Core/CriticalSection.h"
#include "Math/Vector3.h"
#include "World/ITraceCollision.h"

namespace Vesk
{
class IWorld;
class INode;
} // namespace Vesk

namespace Vesk::kavrel::ai
{

class Actor;

// One cached ray test.
struct TraceCacheInfo
{
    Vector3 start;
    Vector3 end;
    uint32_t startHash = 0;
    uint32_t endHash = 0;
    uint8_t option = 0; // the low byte of the trace option
    uint8_t result = 0; // 1 when the ray hit something
    uint8_t spare = 0;
};

// By option, then start hash, then end hash (unsigned, ascending).
struct TraceCacheLess
{
    bool operator()(const TraceCacheInfo& a, const TraceCacheInfo& b) const
    {
        if (a.option != b.option)
            return a.option < b.option;
        if (a.startHash != b.startHash)
            return a.startHash < b.startHash;
        return a.endHash < b.endHash;
    }
};

// A portal as the AI sees it: the world's description with the two rooms it joins (-1 none).
struct PortalInfo
{
    Vector3 center;
    Vector3 normal;
    uint32_t value = 0;
    Vector3 vector;
    int32_t room1 = -1;
    int32_t room2 = -1;
};

// The record of TraceWithInfo: the hit point, where the normal goes, and five words.
struct TraceInfo
{
    Vector3 position;
    Vector3* normal = nullptr;
    uint32_t words[5] = {};
};

// A bump allocator over the wrapper's fixed pool: blocks are never given back one by one; the
// whole pool is reset when the cache is cleared.
struct TraceCachePool
{
    uint8_t* start = nullptr;
    uint8_t* current = nullptr;
    size_t size = 0;
    // A block of the size, aligned; null when the pool has no room left.
    void* Take(size_t bytes, size_t alignment);
    size_t Left() const { return size - size_t(current - start); }
    void Reset() { current = start; }
};

template <class T> class allocator_linear
{
public:
    using value_type = T;
    explicit allocator_linear(TraceCachePool* pool) : m_Pool(pool) {}
    template <class U> allocator_linear(const allocator_linear<U>& other) : m_Pool(other.m_Pool) {}
    T* allocate(size_t n) { return static_cast<T*>(m_Pool->Take(n * sizeof(T), alignof(T))); }
    void deallocate(T*, size_t) {}
    template <class U> bool operator==(const allocator_linear<U>& other) const { return m_Pool == other.m_Pool; }

    TraceCachePool* m_Pool;
};

class WorldWrapper : public IComponent
{
public:
    static constexpr uint32_t ClassId = COMPONENT_WORLD_WRAPPER;
    // Budgeted ray tests per AI step.
    static constexpr uint32_t MAX_TRACES_PER_STEP = 256;
    // More entries than this and the next cached test clears the cache first.
    static constexpr uint32_t CACHE_LIMIT = 1024;
    // The pool's room, in set nodes.
    static constexpr uint32_t POOL_NODES = CACHE_LIMIT + 2;
    // Room for the set's nodes: the entry and the tree's links.
    static constexpr size_t POOL_NODE_BYTES = (sizeof(TraceCacheInfo) + 4 * sizeof(void*) + 15) & ~size_t(15);
    // The local arrays of object collection.
    static constexpr uint32_t MAX_RANGE_OBJECTS = 256;
    // The node mask of the AI's rays.
    static constexpr int32_t TRACE_NODE_MASK = 3;
    // The kind mask of the actor search.
    static constexpr int32_t ACTOR_KIND_MASK = 4;
    // Thread slots.
    static constexpr uint32_t SLOT_MAIN = 0;
    static constexpr uint32_t SLOT_AI = 2;
    static constexpr uint32_t SLOT_SERVICE = 3;
    // The room text key "Zone".
    static constexpr uint32_t ZONE_KEY = 0x5A6F6E65;

    using CacheSet = std::set<TraceCacheInfo, TraceCacheLess, allocator_linear<TraceCacheInfo>>;

    explicit WorldWrapper(Manager* manager);
    ~WorldWrapper() override;

    // The hash of a point quantised to tenths of a unit. Coordinates are truncated toward zero
    // and saturate at the 32-bit range (NaN counts as 0); the products wrap.
    static uint32_t PointHash(const Vector3& point);

    // IComponent
    uint32_t GetClassId() const override { return ClassId; }
    const char* GetName() const override { return "world wrapper"; }
    bool Initialize() override { return true; }
    void Lock(bool lock) override;
    // Once per AI step: the trace budget starts again.
    void UpdateAsync() override;
    bool Save(ISave*) override { return true; }
    bool Load(ILoad*) override { return true; }
    bool LoadConfig(const VScriptBlock*) override { return true; }
    void CompactMemory(int32_t level) override;

    // The level's world, or null while there is none.
    IWorld* GetWorld() const;
    // 0 for the main thread (and any other), 2 for the AI thread, 3 for the service thread.
    uint32_t GetThreadSlot() const;

    // ---- rooms, portals, lights, effects, world objects ----
    // Room -1: whether no room holds the position.
    bool IsInRoom(int32_t roomId, const Vector3& position);
    int32_t GetRoomId(const Vector3& position);
    void GetRoomBox(int32_t roomId, Box3& out);
    int32_t GetNodeRoomId(INode* node);
    // A room's doors and portals (mode 0 or 1); "not yet" in this world: 0.
    int32_t GetRoomObjects(int32_t roomId, void** out, int32_t capacity, int32_t mode, uint32_t flags);
    const char* GetRoomZoneName(int32_t roomId);
    bool GetPortal(uint32_t portalId, PortalInfo* out);
    uintptr_t FindObjectById(uint32_t id);
    uint32_t GetObjectId(uintptr_t object);
    const char* GetObjectModelName(uint32_t id);
    bool SetEffectVisible(uint32_t effectId, bool visible);
    bool SwitchLight(uint32_t lightId, bool on);
    float GetLightLevel(const Vector3& position);

    // ---- traces (each counts one) ----
    bool TraceRay(const Vector3& start, const Vector3& end, int32_t option, const void** hitObject = nullptr,
                  Vector3* hitPoint = nullptr, TraceSurfaceFilter filter = nullptr);
    bool TraceRayWithAreas(const Vector3& start, const Vector3& end, int32_t option, int32_t startArea,
                           int32_t endArea, const void** hitObject, Vector3* hitPoint, TraceSurfaceFilter filter);
    bool TraceWithInfo(const Vector3& start, const Vector3& direction, float length, int32_t mask,
                       TraceInfo& info);
    float SoundDistance(const Vector3& from, const Vector3& to, float maxDistance, PortalPassCallback filter,
                        uint32_t fromHint, uint32_t toHint);
    // TraceRay through the cache.
    bool CachedTrace(const Vector3& start, const Vector3& end, int32_t option);
    // -1 when the step's budget is spent, else 1 for a hit and 0 for none.
    int32_t TestRay(const Vector3& start, const Vector3& end, int32_t option, bool useCache);

    // ---- objects in range (never on the service thread) ----
    int32_t CollectObjects(const Vector3& centre, float radius, void** out, int32_t capacity, int32_t kindMask,
                           const void* filterData, float* distances);
    // The AI actors of the nodes near the centre; a maximum above 256 is taken as 256.
    int32_t FindActorsInRange(const Vector3& centre, float radius, Actor** out, int32_t maxObjects,
                              const void* filterData, float* distances);

    // The actor of a node's game entity; the actor manager sets it when it comes (until then,
    // no node has one).
    using ActorLookup = std::function<Actor*(INode* node)>;
    void SetActorLookup(ActorLookup lookup) { m_ActorLookup = std::move(lookup); }

    uint32_t GetTraceCount() const { return m_TraceCount.load(std::memory_order_relaxed); }
    uint32_t GetCacheSize();

private:
    ITraceCollision* Collider();
    void CountTrace() { m_TraceCount.fetch_add(1, std::memory_order_relaxed); }
    void ResetCache();

    CriticalSection m_Lock;
    TraceCachePool m_Pool;
    std::optional<CacheSet> m_Cache;
    std::atomic<uint32_t> m_TraceCount{0};
    CriticalSection m_CacheLock;
    ActorLookup m_ActorLookup;
};

} // namespace Vesk::kavrel::ai
