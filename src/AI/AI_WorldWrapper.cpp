/*
 * Answers the AI's questions about the world: rooms, portals, lights, effects, ray traces and
 * objects in range. Queries reach the world through the manager's level, and traces go through
 * Collider, which picks the trace context for the calling thread; with no world, each query falls
 * back to a fixed answer. TestRay applies the trace limit of a step, which UpdateAsync starts
 * afresh, and can go through CachedTrace, whose ordered cache lives in a fixed memory pool.
 * m_CacheLock guards that cache and m_Lock the range collection.
 */
#include "AI/AI_WorldWrapper.h"

#include <cmath>
#include <new>

#include "AI/AI_IManager.h"
#include "AI/AI_Manager.h"
#include "Core/AssertText.h"
#include "Core/Memory.h"
#include "EffectSystem/IEffect.h"
#include "TerrainWorld/TWorldRooms.h"
#include "World/IWorld.h"

namespace Vesk::kavrel::ai
{

namespace
{
// A world handle as the AI's room id: -1 for none.
int32_t RoomOf(WorldHandle handle)
{
    return handle == AREA_NONE || handle == VESK_INVALID ? -1 : int32_t(handle);
}

// Counts 0 as no room as well as -1, so neither is passed to the world as an area handle.
bool IsNoRoom(int32_t roomId)
{
    return roomId == -1 || roomId == 0;
}

// x * 10 truncated toward zero, saturated at the 32-bit range; NaN gives 0.
uint32_t Quantise(float value)
{
    const double scaled = double(value) * 10.0;
    if (std::isnan(scaled))
        return 0;
    if (scaled >= 2147483647.0)
        return uint32_t(INT32_MAX);
    if (scaled <= -2147483648.0)
        return uint32_t(INT32_MIN);
    return uint32_t(int32_t(scaled));
}

float DistanceSq(const Vector3& a, const Vector3& b)
{
    const Vector3 d = a - b;
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

// Direction and length of a ray from start to end; a ray shorter than 1e-6 keeps its plain
// difference as direction.
float RaySetup(const Vector3& start, const Vector3& end, Vector3& direction)
{
    direction = end - start;
    const float length = direction.GetLength();
    if (length > 1e-6f)
        direction = direction * (1.0f / length);
    return length;
}
} // namespace

// Rounds the current position up to the alignment, which must be a power of two, then moves it
// past the block: at 0x1003 with alignment 8 the block starts at 0x1008. A request that does not
// fit gives null and leaves the position alone. Single blocks are not given back; ResetCache
// reclaims the whole pool at once.
void* TraceCachePool::Take(size_t bytes, size_t alignment)
{
    const uintptr_t at = (uintptr_t(current) + alignment - 1) & ~uintptr_t(alignment - 1);
    if (at + bytes > uintptr_t(start + size))
        return nullptr;
    current = reinterpret_cast<uint8_t*>(at + bytes);
    return reinterpret_cast<void*>(at);
}

WorldWrapper::WorldWrapper(Manager* manager) : IComponent(manager)
{
    VESK_MARK_ALLOCATION_SITE("WorldWrapper::WorldWrapper");
    m_Pool.size = size_t(POOL_NODES) * POOL_NODE_BYTES;
    m_Pool.start = new (std::nothrow) uint8_t[m_Pool.size];
    // With size 0, Take refuses any request for one byte or more.
    if (m_Pool.start == nullptr)
        m_Pool.size = 0;
    m_Pool.current = m_Pool.start;
    m_Cache.emplace(TraceCacheLess(), allocator_linear<TraceCacheInfo>(&m_Pool));
}

WorldWrapper::~WorldWrapper()
{
    VESK_ASSERT_TEXT(m_Cache.has_value(), "m_Ptr != NULL");
    // The cache's nodes lie in the pool, so the cache must go before the pool's memory is deleted.
    m_Cache.reset();
    delete[] m_Pool.start;
}

// Points in the same 0.1-wide cell get the same hash, and different cells can collide, so equal
// hashes do not prove equal points. The point (1, 0, 0) quantises to x = 10 and hashes to 214740.
uint32_t WorldWrapper::PointHash(const Vector3& point)
{
    const uint32_t x = Quantise(point.x);
    const uint32_t y = Quantise(point.y);
    const uint32_t z = Quantise(point.z);
    return (y * 214748u) ^ (x * 21474u) ^ (z * 21472u);
}

// Enters or leaves the lock that CollectObjects and FindActorsInRange also take. Each Lock(true)
// needs a matching Lock(false) on the same thread, or range queries from other threads stay
// blocked.
void WorldWrapper::Lock(bool lock)
{
    if (lock)
        m_Lock.Enter();
    else
        m_Lock.Leave();
}

void WorldWrapper::UpdateAsync()
{
    m_TraceCount.store(0, std::memory_order_relaxed);
}

void WorldWrapper::CompactMemory(int32_t)
{
    VESK_ASSERT_TEXT(IsCompactMemoryLocked() == false, "IsCompactMemoryLocked() == false");
}

IWorld* WorldWrapper::GetWorld() const
{
    ILevel* level = m_Manager != nullptr ? m_Manager->GetLevel() : nullptr;
    return level != nullptr ? level->GetWorld() : nullptr;
}

// The AI thread and the service thread have slots of their own; any other thread, or a wrapper
// without a manager, counts as main. Trace contexts and lighting queries are chosen by this slot.
uint32_t WorldWrapper::GetThreadSlot() const
{
    if (m_Manager == nullptr)
        return SLOT_MAIN;
    if (m_Manager->IsThisThread())
        return SLOT_AI;
    if (m_Manager->IsServiceThread())
        return SLOT_SERVICE;
    return SLOT_MAIN;
}

ITraceCollision* WorldWrapper::Collider()
{
    IWorld* world = GetWorld();
    return world != nullptr ? world->GetTraceContext(GetThreadSlot()) : nullptr;
}

// ---- rooms, portals, lights, effects, world objects ----------------------------------------

bool WorldWrapper::IsInRoom(int32_t roomId, const Vector3& position)
{
    IWorld* world = GetWorld();
    // Without a world each point lies in no room, which agrees with GetRoomId giving -1.
    if (world == nullptr)
        return roomId == -1;
    if (roomId == -1)
        return RoomOf(world->GetPointArea(position)) == -1;
    if (IsNoRoom(roomId))
        return false;
    return world->IsPointInArea(WorldHandle(roomId), position);
}

int32_t WorldWrapper::GetRoomId(const Vector3& position)
{
    IWorld* world = GetWorld();
    if (world == nullptr)
        return -1;
    const WorldHandle room = world->GetPointArea(position);
    VESK_ASSERT_TEXT(room != 0, "roomId != 0");
    return RoomOf(room);
}

// The box is left untouched when there is no world or no room, so the caller should set it
// beforehand.
void WorldWrapper::GetRoomBox(int32_t roomId, Box3& out)
{
    IWorld* world = GetWorld();
    if (world != nullptr && !IsNoRoom(roomId))
        world->GetAreaBox(WorldHandle(roomId), out);
}

int32_t WorldWrapper::GetNodeRoomId(INode* node)
{
    IWorld* world = GetWorld();
    if (world == nullptr || node == nullptr)
        return -1;
    return RoomOf(world->GetNodeArea(node));
}

int32_t WorldWrapper::GetRoomObjects(int32_t, void**, int32_t, int32_t mode, uint32_t)
{
    VESK_ASSERT_TEXT(mode == 0 || mode == 1, "NULL");
    return 0; // the world's query of a room's doors and portals: not yet
}

const char* WorldWrapper::GetRoomZoneName(int32_t roomId)
{
    IWorld* world = GetWorld();
    if (world == nullptr || IsNoRoom(roomId))
        return "";
    return world->FindAreaLinkName(WorldHandle(roomId), ZONE_KEY);
}

bool WorldWrapper::GetPortal(uint32_t portalId, PortalInfo* out)
{
    IWorld* world = GetWorld();
    if (world == nullptr || out == nullptr)
        return false;
    // The fields are copied whatever the query returns, so the caller must go by the result and
    // not by the contents of out.
    WorldPortalInfo info;
    const bool result = world->GetPortalInfo(WorldHandle(portalId), &info);
    out->center = info.Center;
    out->normal = info.Normal;
    out->value = info.ParamValue;
    out->vector = info.ParamVector;
    out->room1 = RoomOf(info.FirstRoom);
    out->room2 = RoomOf(info.SecondRoom);
    return result;
}

uintptr_t WorldWrapper::FindObjectById(uint32_t id)
{
    IWorld* world = GetWorld();
    return world != nullptr ? world->FindObjectByID(id) : 0;
}

uint32_t WorldWrapper::GetObjectId(uintptr_t object)
{
    IWorld* world = GetWorld();
    return world != nullptr ? world->GetObjectID(object) : 0;
}

const char* WorldWrapper::GetObjectModelName(uint32_t id)
{
    IWorld* world = GetWorld();
    if (world == nullptr)
        return nullptr;
    const WorldObject object = world->FindObjectByID(id);
    // Both 0 and VESK_INVALID_PTR mean that no object was found.
    if (object == 0 || object == VESK_INVALID_PTR)
        return nullptr;
    return world->GetObjectModelName(object);
}

bool WorldWrapper::SetEffectVisible(uint32_t effectId, bool visible)
{
    IWorld* world = GetWorld();
    IEffect* effect = world != nullptr ? world->FindEffect(effectId) : nullptr;
    if (effect == nullptr)
        return false;
    // The flag means disabled, so showing the effect clears it.
    if (visible)
        effect->m_Flags &= ~uint32_t(EFFECT_FLAG_DISABLED);
    else
        effect->m_Flags |= EFFECT_FLAG_DISABLED;
    return true;
}

bool WorldWrapper::SwitchLight(uint32_t lightId, bool on)
{
    IWorld* world = GetWorld();
    if (world == nullptr)
        return false;
    const WorldHandle light = world->FindLight(lightId);
    if (light == 0 || light == VESK_INVALID)
        return false;
    world->EnableLight(light, on);
    return true;
}

float WorldWrapper::GetLightLevel(const Vector3& position)
{
    IWorld* world = GetWorld();
    if (world == nullptr)
        return 1.0f;
    const float level = world->GetLightingAt(position, GetThreadSlot());
    // Caps bright places at 1, which is also the answer without a world; low values pass as they
    // are.
    return level > 1.0f ? 1.0f : level;
}

// ---- traces ---------------------------------------------------------------------------------

bool WorldWrapper::TraceRay(const Vector3& start, const Vector3& end, int32_t option, const void** hitObject,
                            Vector3* hitPoint, TraceSurfaceFilter filter)
{
    // Counted before the collider is looked up, so a call that finds no world counts too.
    CountTrace();
    ITraceCollision* collider = Collider();
    if (collider == nullptr)
        return false;
    Vector3 direction;
    const float length = RaySetup(start, end, direction);
    return collider->TraceRayFiltered(start, direction, length, TRACE_NODE_MASK, option, hitObject, hitPoint,
                                      filter, nullptr);
}

bool WorldWrapper::TraceRayWithAreas(const Vector3& start, const Vector3& end, int32_t option, int32_t startArea,
                                     int32_t endArea, const void** hitObject, Vector3* hitPoint,
                                     TraceSurfaceFilter filter)
{
    CountTrace();
    ITraceCollision* collider = Collider();
    if (collider == nullptr)
        return false;
    Vector3 direction;
    const float length = RaySetup(start, end, direction);
    return collider->TraceRayFilteredInAreas(start, direction, length, TRACE_NODE_MASK, option, hitObject,
                                             hitPoint, filter, AreaHandle(startArea), AreaHandle(endArea),
                                             nullptr);
}

// Takes a direction and length as given, without the normalising that RaySetup does for the other
// traces. The info structure works both ways: its words go into the record first, so those the
// collider does not write come back unchanged. The node itself is not passed on; words[4] just
// tells whether there was one.
bool WorldWrapper::TraceWithInfo(const Vector3& start, const Vector3& direction, float length, int32_t mask,
                                 TraceInfo& info)
{
    CountTrace();
    ITraceCollision* collider = Collider();
    if (collider == nullptr)
        return false;
    TraceResult record;
    record.Position = info.position;
    record.Normal = info.normal;
    record.Part = int32_t(info.words[0]);
    record.HitFlags = info.words[1];
    record.User[0] = info.words[2];
    record.User[1] = info.words[3];
    const bool result = collider->TraceRay(start, direction, length, mask, record, nullptr, nullptr);
    info.position = record.Position;
    info.words[0] = uint32_t(record.Part);
    info.words[1] = record.HitFlags;
    info.words[2] = record.User[0];
    info.words[3] = record.User[1];
    info.words[4] = record.HitNode != nullptr ? 1u : 0u;
    return result;
}

float WorldWrapper::SoundDistance(const Vector3& from, const Vector3& to, float maxDistance,
                                  PortalPassCallback filter, uint32_t fromHint, uint32_t toHint)
{
    ITraceCollision* collider = Collider();
    // With no way to measure, the sound counts as being at the maximum distance.
    if (collider == nullptr)
        return maxDistance;
    return collider->GetAreaPathDistance(&from, &to, maxDistance, filter, fromHint, toHint, nullptr);
}

// The order matters: the old cache has to release its nodes before the pool is rewound, or new
// nodes would overwrite live ones. CachedTrace calls this with m_CacheLock held; the method takes
// no lock itself.
void WorldWrapper::ResetCache()
{
    m_Cache.reset();
    m_Pool.Reset();
    m_Cache.emplace(TraceCacheLess(), allocator_linear<TraceCacheInfo>(&m_Pool));
}

bool WorldWrapper::CachedTrace(const Vector3& start, const Vector3& end, int32_t option)
{
    // Held over the trace as well, so that no other thread can change the cache while the position
    // found below is still needed.
    CriticalSectionGuard guard(&m_CacheLock);
    // More than the limit, or a pool without room for one more node: start again.
    if (m_Cache->size() > CACHE_LIMIT || m_Pool.Left() < POOL_NODE_BYTES)
        ResetCache();
    TraceCacheInfo key;
    key.start = start;
    key.end = end;
    key.startHash = PointHash(start);
    key.endHash = PointHash(end);
    key.option = uint8_t(option & 0xFF);
    // One descent finds the entry or the place of a new one.
    const auto at = m_Cache->lower_bound(key);
    const bool present = at != m_Cache->end() && !TraceCacheLess()(key, *at);
    // Equal keys need not mean the same ray, so both ends must also lie within 1 unit of the
    // stored ones. The squared distance serves here because the limit is 1. A stored answer may
    // therefore belong to a slightly different ray.
    if (present && DistanceSq(at->start, start) <= 1.0f && DistanceSq(at->end, end) <= 1.0f)
        return at->result != 0;
    const bool hit = TraceRay(start, end, option);
    key.result = hit ? 1 : 0;
    // A key already present keeps its entry.
    if (!present)
        m_Cache->emplace_hint(at, key);
    return hit;
}

// Gives 1 for a hit, 0 for none and -1 when the limit of the step is used up, so the result must
// not be read as a plain bool. The limit is tested first, so -1 comes back even if the cache holds
// the answer.
int32_t WorldWrapper::TestRay(const Vector3& start, const Vector3& end, int32_t option, bool useCache)
{
    if (m_TraceCount.load(std::memory_order_relaxed) >= MAX_TRACES_PER_STEP)
        return -1;
    const bool hit = useCache ? CachedTrace(start, end, option) : TraceRay(start, end, option);
    return hit ? 1 : 0;
}

uint32_t WorldWrapper::GetCacheSize()
{
    CriticalSectionGuard guard(&m_CacheLock);
    return uint32_t(m_Cache->size());
}

// ---- objects in range -----------------------------------------------------------------------

int32_t WorldWrapper::CollectObjects(const Vector3& centre, float radius, void** out, int32_t capacity,
                                     int32_t kindMask, const void* filterData, float* distances)
{
    VESK_ASSERT_TEXT(m_Manager->IsServiceThread() == false, "m_Manager->IsServiceThread() == false");
    CriticalSectionGuard guard(&m_Lock);
    ITraceCollision* collider = Collider();
    if (collider == nullptr || out == nullptr || capacity <= 0)
        return 0;
    return collider->CollectRoomObjects(&centre, radius, out, capacity, kindMask, nullptr, filterData, distances);
}

// Collects nodes into local arrays, then turns each into an actor through m_ActorLookup and drops
// those that have none. Without a lookup the result is 0.
int32_t WorldWrapper::FindActorsInRange(const Vector3& centre, float radius, Actor** out, int32_t maxObjects,
                                        const void* filterData, float* distances)
{
    VESK_ASSERT_TEXT(m_Manager->IsServiceThread() == false, "m_Manager->IsServiceThread() == false");
    CriticalSectionGuard guard(&m_Lock);
    // More than the local arrays hold is taken as their size.
    if (maxObjects > int32_t(MAX_RANGE_OBJECTS))
        maxObjects = int32_t(MAX_RANGE_OBJECTS);
    ITraceCollision* collider = Collider();
    if (collider == nullptr || out == nullptr || maxObjects <= 0)
        return 0;
    void* nodes[MAX_RANGE_OBJECTS];
    float nodeDistances[MAX_RANGE_OBJECTS];
    const int32_t found = collider->CollectRoomObjects(&centre, radius, nodes, maxObjects, ACTOR_KIND_MASK,
                                                       nullptr, filterData, nodeDistances);
    int32_t written = 0;
    for (int32_t i = 0; i < found && i < maxObjects; ++i)
    {
        Actor* actor = m_ActorLookup ? m_ActorLookup(static_cast<INode*>(nodes[i])) : nullptr;
        if (actor == nullptr)
            continue;
        // Packs the results: if nodes 0 and 2 are actors and node 1 is not, they land in out[0]
        // and out[1], and the distances move with them. The count returned can thus be lower than
        // the number of nodes found.
        out[written] = actor;
        if (distances != nullptr)
            distances[written] = nodeDistances[i];
        ++written;
    }
    return written;
}

} // namespace Vesk::kavrel::ai
