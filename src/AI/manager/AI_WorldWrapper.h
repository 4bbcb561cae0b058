// The AI's door to the level's world (component 24): rooms, portals, lights, effects, world
// objects, rays and objects in range. Every call reaches the world through the manager's level
// and traces on the collider of the calling thread's slot (main 0, AI thread 2, service thread
// 3). On top of the world it keeps a per-step trace budget and a cache of ray results keyed by
// the rays' quantised ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "AI/foundation/AI_Component.h"
#include "AI/foundation/AI_ComponentFactory.h"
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

// Two entries are the same key when their option bytes and both hashes agree.
inline bool SameTraceKey(const TraceCacheInfo& a, const TraceCacheInfo& b)
{
    return a.option == b.option && a.startHash == b.startHash && a.endHash == b.endHash;
}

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

// The ray cache: an open-addressing table (linear probing) allocated once at construction, the
// keys apart from the rays' ends so that a lookup walks a small array. A slot is in use when the
// generation in its tag is the table's, so clearing the whole cache is one increment.
//
// Readers follow the table's sequence number: odd while one thread changes the table, even
// otherwise. A change takes the cache lock, turns the number odd, writes, turns it even again and
// lets the lock go; a lookup takes no lock and keeps what it read only when the number was even
// and unchanged around its reads. Every shared word is an atomic, so readers never race with the
// writer. The lock is not held across a ray test: two threads missing the same ray at once both
// trace it, and the second finds the first's entry when it comes to store.
//
// The cache lock is a ticket lock whose tickets share one word with the wrapper's trace counter
// (tickets in the low half, the counter in the high half): a miss counts its trace and draws its
// ticket in one atomic addition, waits until its ticket is served (at once unless another thread
// is storing) and serves the next one with a plain store.
class TraceCacheTable
{
public:
    // Slots of the table, a power of two: four times the most entries it ever holds, so that a
    // lookup mostly finds its key or a free slot at the first it tries.
    static constexpr uint32_t SLOTS = 4096;

    // Where a key is or would go, as one lookup saw the table.
    struct Lookup
    {
        int32_t entry = -1;    // the slot of the key's option and hashes, or -1
        int32_t free = -1;     // without an entry: the slot for the key, or -1 (no table)
        uint32_t sequence = 0; // the table's sequence number then
    };

    TraceCacheTable();
    ~TraceCacheTable();
    TraceCacheTable(const TraceCacheTable&) = delete;
    TraceCacheTable& operator=(const TraceCacheTable&) = delete;

    bool IsReady() const { return m_Keys != nullptr; }
    uint32_t Count() const { return m_Count.load(std::memory_order_relaxed); }

    // The wrapper's trace counter, kept beside the lock's tickets.
    uint32_t TraceCount() const { return uint32_t(m_Tickets.load(std::memory_order_relaxed) >> 32); }
    void CountTrace() { m_Tickets.fetch_add(ONE_TRACE, std::memory_order_relaxed); }
    void ResetTraceCount() { m_Tickets.fetch_and(TICKET_MASK, std::memory_order_relaxed); }

    // 1 or 0, the result of the key's entry when both its ends lie within one unit of the key's;
    // else -1 (no entry, or an entry too far), with where the key is or would go in `lookup`.
    int32_t Read(const TraceCacheInfo& key, Lookup& lookup) const;
    // Empties the table when it holds more than `limit` entries.
    void ClearAbove(uint32_t limit);
    // Counts one trace and stores the key (its result set) unless its option and hashes are
    // present by then.
    void CountAndInsert(const TraceCacheInfo& key, const Lookup& lookup);

private:
    struct Key
    {
        std::atomic<uint32_t> tag; // generation in the high half, result byte, option byte
        std::atomic<uint32_t> startHash;
        std::atomic<uint32_t> endHash;
    };
    static uint32_t SlotOf(const TraceCacheInfo& key);
    void Probe(const TraceCacheInfo& key, Lookup& lookup) const;
    static constexpr uint64_t ONE_TRACE = uint64_t(1) << 32;
    static constexpr uint64_t TICKET_MASK = 0xFFFFFFFFu;
    // Takes the lock, adding `traces` to the counter, and turns the sequence odd; true when the
    // number was still `seen` then. `sequence` is the number before, `ticket` the one drawn.
    bool BeginChange(uint32_t seen, uint64_t traces, uint32_t& sequence, uint32_t& ticket);
    // The sequence even again, then the next ticket served.
    void EndChange(uint32_t sequence, uint32_t ticket);

    // A bit a slot, set while the slot may hold an entry of the table's generation; cleared with
    // the table. Small enough to stay in the nearest cache, so that a miss mostly learns from it
    // alone that its slot is free.
    static constexpr uint32_t USED_WORDS = SLOTS / 32;
    std::atomic<uint32_t> m_Used[USED_WORDS];
    Key* m_Keys = nullptr;
    std::atomic<float>* m_Ends = nullptr; // six floats a slot: start, then end
    std::atomic<uint32_t> m_Sequence{0};
    std::atomic<uint64_t> m_Tickets{0}; // the trace counter, then the next ticket to draw
    std::atomic<uint32_t> m_Serving{0}; // the ticket that holds the lock or is next to
    std::atomic<uint32_t> m_Generation{1};
    std::atomic<uint32_t> m_Count{0};
};

class WorldWrapper : public IComponent
{
public:
    static constexpr uint32_t ClassId = COMPONENT_WORLD_WRAPPER;
    // Budgeted ray tests per AI step.
    static constexpr uint32_t MAX_TRACES_PER_STEP = 256;
    // More entries than this and the next cached test clears the cache first.
    static constexpr uint32_t CACHE_LIMIT = 1024;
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
    // A room's doors and portals (mode 0 or 1) as the world lists them; 0 without a world or room.
    int32_t GetRoomObjects(int32_t roomId, void** out, int32_t capacity, int32_t mode, uint32_t flags);
    const char* GetRoomZoneName(int32_t roomId);
    bool GetPortal(uint32_t portalId, PortalInfo* out);
    uintptr_t FindObjectById(uint32_t id);
    uint32_t GetObjectId(uintptr_t object);
    // The world's code of the object with this id (its four-character id), 0 when the world has
    // no such object (or no world, or the id is -1).
    uint32_t GetObjectById(uint32_t id);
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
    // SoundDistance with the AI's own leg rule: each leg's length comes off the budget, a leg
    // through a closed portal (a door) damps what is left by the tactical set's closed-portal
    // factor, and below 0.000001 nothing is left and the propagation stops.
    float DoorDampedSoundDistance(const Vector3& from, const Vector3& to, float budget, uint32_t fromHint = 0,
                                  uint32_t toHint = 0);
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
    // The same through the rooms' portals with a propagation callback (null: every portal passes).
    int32_t FindActorsInRangeTraced(const Vector3& centre, float radius, Actor** out, int32_t maxObjects,
                                    PortalPassCallback callback, const void* filterData, float* distances);

    // The actor of a node's game entity; the actor manager sets it when it comes (until then,
    // no node has one).
    using ActorLookup = std::function<Actor*(INode* node)>;
    void SetActorLookup(ActorLookup lookup) { m_ActorLookup = std::move(lookup); }

    uint32_t GetTraceCount() const { return m_Cache.TraceCount(); }
    uint32_t GetCacheSize();

private:
    ITraceCollision* Collider();
    void CountTrace() { m_Cache.CountTrace(); }
    // TraceRay without counting: a cache miss counts its trace as it stores it.
    bool TraceRayUncounted(const Vector3& start, const Vector3& end, int32_t option, const void** hitObject,
                           Vector3* hitPoint, TraceSurfaceFilter filter);
    CriticalSection m_Lock;
    TraceCacheTable m_Cache; // also the trace counter
    ActorLookup m_ActorLookup;
};

} // namespace Vesk::kavrel::ai
