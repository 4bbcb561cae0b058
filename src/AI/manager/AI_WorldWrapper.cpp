/*
 * Turns the AI's questions about rooms, portals, objects, lights, sounds and rays into calls on
 * the level's world, and remembers ray results in a table shared between threads. Room, portal,
 * light and object queries fetch the world anew through the manager; traces, sound distances and
 * range searches go to the trace context of the calling thread's slot. TestRay first checks the
 * trace budget, then either traces directly or goes through CachedTrace, which reads the table,
 * traces on a miss and inserts the result. Readers of the table take no lock: they repeat a lookup
 * when its sequence number shows a change, while changers queue by ticket. UpdateAsync starts the
 * trace count over.
 */
#include "AI/manager/AI_WorldWrapper.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "AI/manager/AI_AttributesTactical.h"
#include "AI/manager/AI_IManager.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Template.h"
#include "Core/AssertText.h"
#include "Core/Log.h"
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
    // Both of the world's "none" values become -1, so callers have one value to test.
    return handle == AREA_NONE || handle == VESK_INVALID ? -1 : int32_t(handle);
}

// The most room contents one query hands on.
constexpr int32_t MAX_ROOM_OBJECTS = 64;

// Room 0 counts as no room just like -1; callers use this to return before the id is turned into a
// world handle.
bool IsNoRoom(int32_t roomId)
{
    return roomId == -1 || roomId == 0;
}

// x * 10 truncated toward zero, saturated at the 32-bit range; NaN gives 0. (Exact: a float
// times 10 fits a double's mantissa.)
inline uint32_t Quantise(float value)
{
    // The NaN test and both bounds must come before the cast, because converting a double outside
    // the int32 range is undefined. Example: 1.27 gives 12.7 and then 12; -0.05 gives -0.5 and
    // then 0, so the cell around zero reaches from -0.1 to 0.1 and is twice as wide as the others.
    double scaled = double(value) * 10.0;
    scaled = scaled == scaled ? scaled : 0.0;
    scaled = std::min(scaled, 2147483647.0);
    scaled = std::max(scaled, -2147483648.0);
    return uint32_t(int32_t(scaled));
}

// Unsigned products wrap, which the hash relies on. The factors for x and z are close, so unlike
// points can meet: quantised (1, 0, 1) gives 21474 ^ 21472 = 2. The table therefore also stores
// the real ends of a ray and compares them in Read.
inline uint32_t HashOfQuantised(uint32_t x, uint32_t y, uint32_t z)
{
    return (y * 214748u) ^ (x * 21474u) ^ (z * 21472u);
}

inline uint32_t HashOf(const Vector3& point)
{
    return HashOfQuantised(Quantise(point.x), Quantise(point.y), Quantise(point.z));
}

// The hashes of a ray's two ends, as HashOf gives them; on every cached ray, so done for both
// ends at once where the processor can: each coordinate of the two ends times ten, truncated, and
// multiplied in one lane each. The truncation gives 0x80000000 for NaN and values out of the
// 32-bit range (and for -2^31 itself); a ray with one such coordinate takes the exact path.
inline void HashEnds(const Vector3& start, const Vector3& end, uint32_t& startHash, uint32_t& endHash)
{
#if defined(__SSE2__)
    const __m128d ten = _mm_set1_pd(10.0);
    // The start goes into the low lane and the end into the high one. The conversion leaves two
    // integers in the lower half of the register and zeros in the upper half, which can't match
    // the 0x80000000 marker below.
    const __m128i x = _mm_cvttpd_epi32(_mm_mul_pd(_mm_setr_pd(double(start.x), double(end.x)), ten));
    const __m128i y = _mm_cvttpd_epi32(_mm_mul_pd(_mm_setr_pd(double(start.y), double(end.y)), ten));
    const __m128i z = _mm_cvttpd_epi32(_mm_mul_pd(_mm_setr_pd(double(start.z), double(end.z)), ten));
    const __m128i outside = _mm_set1_epi32(int32_t(0x80000000u));
    const __m128i odd = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi32(x, outside), _mm_cmpeq_epi32(y, outside)),
                                     _mm_cmpeq_epi32(z, outside));
    // One marked lane sends both ends to the scalar path, since only Quantise saturates and turns
    // NaN into 0. Both paths must give equal hashes for ordinary points, or PointHash would
    // disagree with the keys.
    if (_mm_movemask_epi8(odd) == 0)
    {
        // Lanes 0 and 2 hold the start's and the end's products (their low 32 bits wrap as the
        // scalar products do).
        const __m128i hx = _mm_mul_epu32(_mm_unpacklo_epi32(x, x), _mm_set1_epi32(21474));
        const __m128i hy = _mm_mul_epu32(_mm_unpacklo_epi32(y, y), _mm_set1_epi32(214748));
        const __m128i hz = _mm_mul_epu32(_mm_unpacklo_epi32(z, z), _mm_set1_epi32(21472));
        const __m128i hashes = _mm_xor_si128(_mm_xor_si128(hx, hy), hz);
        startHash = uint32_t(_mm_cvtsi128_si32(hashes));
        // Shifting by 8 bytes brings lane 2, the end's hash, down to where the 32-bit read takes
        // it.
        endHash = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(hashes, 8)));
        return;
    }
#endif
    startHash = HashOf(start);
    endHash = HashOf(end);
}

// Direction and length of a ray from start to end; a ray shorter than 1e-6 keeps its plain
// difference as direction.
float RaySetup(const Vector3& start, const Vector3& end, Vector3& direction)
{
    direction = end - start;
    // The length is returned even when it is too short to divide by, so coinciding ends give a
    // zero direction and length 0 instead of an infinite factor. Example: (0, 0, 0) to (0, 0, 5)
    // gives direction (0, 0, 1) and 5.
    const float length = direction.GetLength();
    if (length > 1e-6f)
        direction = direction * (1.0f / length);
    return length;
}
} // namespace

// Allocates the keys and the ray ends, six floats a slot. It keeps both arrays or neither, so a
// null m_Keys alone tells the other methods that there is no table; each lookup then misses and
// rays are still traced and counted.
TraceCacheTable::TraceCacheTable()
{
    VESK_MARK_ALLOCATION_SITE("TraceCacheTable::TraceCacheTable");
    m_Keys = new (std::nothrow) Key[SLOTS];
    m_Ends = new (std::nothrow) std::atomic<float>[size_t(SLOTS) * 6];
    if (m_Keys == nullptr || m_Ends == nullptr)
    {
        delete[] m_Keys;
        delete[] m_Ends;
        m_Keys = nullptr;
        m_Ends = nullptr;
        return;
    }
    // Tags start at 0 and ClearAbove skips generation 0 when the number wraps, so a zeroed tag
    // isn't taken for a current one there. The ends need no start value: they count only for a
    // matched key, whose insert has written them.
    for (uint32_t i = 0; i < SLOTS; ++i)
        m_Keys[i].tag.store(0, std::memory_order_relaxed);
    for (std::atomic<uint32_t>& word : m_Used)
        word.store(0, std::memory_order_relaxed);
}

TraceCacheTable::~TraceCacheTable()
{
    delete[] m_Keys;
    delete[] m_Ends;
}

namespace
{
// A short wait for another thread's change of the table: a few spins, then the processor is
// given up.
inline void WaitABit(uint32_t& spins)
{
#if defined(__SSE2__)
    // The first 63 calls only pause; the 64th yields and starts the count again. Without SSE2 each
    // call yields.
    if (++spins < 64)
    {
        _mm_pause();
        return;
    }
#endif
    spins = 0;
    std::this_thread::yield();
}

// Compares squared lengths, so no root is needed. Example: an offset of 0.6 on each axis gives
// 1.08 and fails. A NaN coordinate fails too, which Read treats as a miss.
inline bool WithinOneUnit(const float* a, const Vector3& b)
{
    const float dx = a[0] - b.x;
    const float dy = a[1] - b.y;
    const float dz = a[2] - b.z;
    return dx * dx + dy * dy + dz * dz <= 1.0f;
}
} // namespace

// Opens a change of the table: takes a ticket, waits for its turn and makes the sequence number
// odd. The same atomic add books the traces in the upper part of the ticket word, so an insert
// needs no second one. Returns true when nothing changed since the lookup that saw the number
// "seen", meaning its free slot still holds. Each call must be followed by EndChange with the same
// sequence and ticket, or later changers wait forever.
inline bool TraceCacheTable::BeginChange(uint32_t seen, uint64_t traces, uint32_t& sequence, uint32_t& ticket)
{
    // (The tickets wrap into the counter once in 2^32 changes: a budget one trace short then.)
    ticket = uint32_t(m_Tickets.fetch_add(traces + 1, std::memory_order_acquire));
    for (uint32_t spins = 0; m_Serving.load(std::memory_order_acquire) != ticket;)
        WaitABit(spins);
    // A relaxed read is enough: the acquire on m_Serving pairs with the release in EndChange, so
    // the previous changer's writes are visible here.
    sequence = m_Sequence.load(std::memory_order_relaxed);
    m_Sequence.store(sequence + 1, std::memory_order_relaxed);
    // The entries written next are seen only after the odd number.
    std::atomic_thread_fence(std::memory_order_release);
    return sequence == seen;
}

// The sequence goes from, say, 4 through 5 to 6, and its release store publishes the entries to
// readers. It must be stored before the turn is passed on, or the next changer could start from
// the old number.
inline void TraceCacheTable::EndChange(uint32_t sequence, uint32_t ticket)
{
    m_Sequence.store(sequence + 2, std::memory_order_release);
    m_Serving.store(ticket + 1, std::memory_order_release);
}

// Empties the table if it still holds more than limit entries.
void TraceCacheTable::ClearAbove(uint32_t limit)
{
    uint32_t sequence = 0;
    uint32_t ticket = 0;
    BeginChange(0, 0, sequence, ticket);
    // Counted again now that the turn is ours: when two threads both saw the table over the limit,
    // the second finds it already emptied and leaves the new entries alone.
    if (Count() > limit)
    {
        m_Count.store(0, std::memory_order_relaxed);
        for (std::atomic<uint32_t>& word : m_Used)
            word.store(0, std::memory_order_relaxed);
        // The tag has 16 bits for the generation, so the counter is cut to the same width. Raising
        // it makes the old tags stale without visiting the slots; only the step from 0xFFFF to 0
        // needs the full sweep below.
        uint32_t generation = (m_Generation.load(std::memory_order_relaxed) + 1) & 0xFFFFu;
        if (generation == 0 && m_Keys != nullptr)
        {
            // The generations went round: forget every slot once.
            for (uint32_t i = 0; i < SLOTS; ++i)
                m_Keys[i].tag.store(0, std::memory_order_relaxed);
            generation = 1;
        }
        m_Generation.store(generation, std::memory_order_relaxed);
    }
    EndChange(sequence, ticket);
}

// The first slot to try for a key. The shift folds the high bits, where the option's byte was
// mixed in, down into the low bits that the mask keeps. The mask works only while SLOTS is a power
// of two.
inline uint32_t TraceCacheTable::SlotOf(const TraceCacheInfo& key)
{
    uint32_t h = key.startHash * 0x9E3779B1u;
    h ^= (key.endHash ^ (uint32_t(key.option) << 24)) * 0x85EBCA77u;
    h ^= h >> 15;
    return h & (SLOTS - 1);
}

// Walks from the key's first slot to the next ones and sets either entry (found) or free (where it
// could go); both stay -1 without a table or after a full round. It may stop at the first free
// slot because entries are never removed singly, so a key can't lie beyond a gap. Read calls it
// without a turn and must check the sequence afterwards; CountAndInsert calls it while holding the
// turn.
inline void TraceCacheTable::Probe(const TraceCacheInfo& key, Lookup& lookup) const
{
    lookup.entry = -1;
    lookup.free = -1;
    if (m_Keys == nullptr)
        return;
    const uint32_t generation = m_Generation.load(std::memory_order_relaxed);
    // Never full: the wrapper clears the table long before half of it is used; a reader that
    // meets a table being changed stops after one round at most.
    for (uint32_t at = SlotOf(key), probes = 0; probes < SLOTS; at = (at + 1) & (SLOTS - 1), ++probes)
    {
        if ((m_Used[at / 32].load(std::memory_order_relaxed) & (1u << (at % 32))) == 0)
        {
            lookup.free = int32_t(at);
            return;
        }
        const Key& slot = m_Keys[at];
        const uint32_t tag = slot.tag.load(std::memory_order_relaxed);
        if ((tag >> 16) != generation)
        {
            lookup.free = int32_t(at);
            return;
        }
        // Only hashes and option are compared, so two different rays can match the same entry;
        // Read settles that with the stored ends.
        if ((tag & 0xFFu) == key.option && slot.startHash.load(std::memory_order_relaxed) == key.startHash &&
            slot.endHash.load(std::memory_order_relaxed) == key.endHash)
        {
            lookup.entry = int32_t(at);
            return;
        }
    }
}

// Looks a ray up without locking: 1 for a stored hit, 0 for a stored clear ray, -1 when it must be
// traced. Whatever was read counts only if the sequence number was even before and is unchanged
// after; otherwise the loop waits a little and starts over. The number is handed on in lookup, so
// an insert can tell whether the free slot is still good.
inline int32_t TraceCacheTable::Read(const TraceCacheInfo& key, Lookup& lookup) const
{
    for (uint32_t spins = 0;; WaitABit(spins))
    {
        const uint32_t sequence = m_Sequence.load(std::memory_order_acquire);
        if ((sequence & 1u) != 0)
            continue;
        Probe(key, lookup);
        if (lookup.entry < 0)
        {
            // The fence keeps the relaxed loads of the probe before the second look at the
            // sequence; without it a half-written table could pass the check.
            std::atomic_thread_fence(std::memory_order_acquire);
            if (m_Sequence.load(std::memory_order_relaxed) != sequence)
                continue;
            lookup.sequence = sequence;
            return -1;
        }
        const std::atomic<float>* at = m_Ends + size_t(lookup.entry) * 6;
        float ends[6];
        for (int32_t i = 0; i < 6; ++i)
            ends[i] = at[i].load(std::memory_order_relaxed);
        const uint32_t result = (m_Keys[lookup.entry].tag.load(std::memory_order_relaxed) >> 8) & 0xFFu;
        std::atomic_thread_fence(std::memory_order_acquire);
        if (m_Sequence.load(std::memory_order_relaxed) != sequence)
            continue;
        lookup.sequence = sequence;
        // The hashes matched but the ray lies elsewhere. lookup.entry stays set, so CountAndInsert
        // will count the trace and leave the older entry in place.
        if (!WithinOneUnit(ends, key.start) || !WithinOneUnit(ends + 3, key.end))
            return -1;
        return result != 0 ? 1 : 0;
    }
}

// Books one finished trace and stores its result if the key is new. The count goes up on every
// path, also when nothing is stored, because the trace has been made.
inline void TraceCacheTable::CountAndInsert(const TraceCacheInfo& key, const Lookup& lookup)
{
    if (m_Keys == nullptr || lookup.entry >= 0)
    {
        CountTrace();
        return;
    }
    uint32_t sequence = 0;
    uint32_t ticket = 0;
    int32_t slot = lookup.free;
    // The trace is counted along with the ticket, so CountTrace must not be called on this path as
    // well.
    if (!BeginChange(lookup.sequence, ONE_TRACE, sequence, ticket))
    {
        // The table changed since the lookup: look again.
        Lookup again;
        Probe(key, again);
        // Another thread may have stored the same key meanwhile; slot -1 then skips the write, and
        // the table never holds a key twice within a generation.
        slot = again.entry < 0 ? again.free : -1;
    }
    if (slot >= 0)
    {
        Key& at = m_Keys[slot];
        at.startHash.store(key.startHash, std::memory_order_relaxed);
        at.endHash.store(key.endHash, std::memory_order_relaxed);
        std::atomic<float>* ends = m_Ends + size_t(slot) * 6;
        ends[0].store(key.start.x, std::memory_order_relaxed);
        ends[1].store(key.start.y, std::memory_order_relaxed);
        ends[2].store(key.start.z, std::memory_order_relaxed);
        ends[3].store(key.end.x, std::memory_order_relaxed);
        ends[4].store(key.end.y, std::memory_order_relaxed);
        ends[5].store(key.end.z, std::memory_order_relaxed);
        // Generation in the upper 16 bits, then the result, then the option in the low byte.
        // Example: generation 3, a hit and option 2 give 0x00030102. Probe and Read take the tag
        // apart by the same shifts.
        at.tag.store((m_Generation.load(std::memory_order_relaxed) << 16) | (uint32_t(key.result) << 8) |
                         key.option,
                     std::memory_order_relaxed);
        std::atomic<uint32_t>& used = m_Used[uint32_t(slot) / 32];
        // A plain load and store will do instead of an atomic "or", since only the holder of the
        // turn writes these words; the same goes for the count.
        used.store(used.load(std::memory_order_relaxed) | (1u << (uint32_t(slot) % 32)),
                   std::memory_order_relaxed);
        m_Count.store(Count() + 1, std::memory_order_relaxed);
    }
    EndChange(sequence, ticket);
}

WorldWrapper::WorldWrapper(Manager* manager) : IComponent(manager) {}

WorldWrapper::~WorldWrapper()
{
    VESK_ASSERT_TEXT(m_Cache.IsReady(), "m_Ptr != NULL");
}

uint32_t WorldWrapper::PointHash(const Vector3& point)
{
    return HashOf(point);
}

// Takes or leaves the lock that the range searches below also hold, so a caller can keep them out
// over several steps. Each true needs a matching false.
void WorldWrapper::Lock(bool lock)
{
    if (lock)
        m_Lock.Enter();
    else
        m_Lock.Leave();
}

void WorldWrapper::UpdateAsync()
{
    m_Cache.ResetTraceCount();
}

void WorldWrapper::CompactMemory(int32_t)
{
    VESK_ASSERT_TEXT(IsCompactMemoryLocked() == false, "IsCompactMemoryLocked() == false");
}

// Null without a manager, a level or a world. The pointer is fetched for each query and not kept,
// so a change of level is seen at the next call.
IWorld* WorldWrapper::GetWorld() const
{
    ILevel* level = m_Manager != nullptr ? m_Manager->GetLevel() : nullptr;
    return level != nullptr ? level->GetWorld() : nullptr;
}

// The slot that selects the trace context and the lighting query's context. A thread that is
// neither the AI's nor the service's counts as the main one, as does any thread when there is no
// manager.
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

// Fetch this on the thread that will use it: the context depends on the calling thread's slot.
ITraceCollision* WorldWrapper::Collider()
{
    IWorld* world = GetWorld();
    return world != nullptr ? world->GetTraceContext(GetThreadSlot()) : nullptr;
}

// ---- rooms, portals, lights, effects, world objects ----------------------------------------

bool WorldWrapper::IsInRoom(int32_t roomId, const Vector3& position)
{
    IWorld* world = GetWorld();
    if (world == nullptr)
        return roomId == -1;
    // Room -1 asks whether the point lies in no room at all, so it has to be handled before
    // IsNoRoom turns the id away. Without a world each point counts as being in room -1.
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

// Leaves out untouched when there is no world or no such room, so callers should give it a start
// value.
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

int32_t WorldWrapper::GetRoomObjects(int32_t roomId, void** out, int32_t capacity, int32_t mode, uint32_t flags)
{
    VESK_ASSERT_TEXT(mode == 0 || mode == 1, "NULL");
    IWorld* world = GetWorld();
    if (world == nullptr || out == nullptr || capacity <= 0 || IsNoRoom(roomId) || (mode != 0 && mode != 1))
        return 0;
    // The world writes handles; the callers keep them as the objects' ids. More than a room ever
    // has is taken as that many.
    WorldHandle handles[MAX_ROOM_OBJECTS];
    // Keeps the answer inside both the local array and the caller's. Example: capacity 100 asks
    // for 64, and a returned 70 is taken as 64; a negative return becomes 0.
    const int32_t asked = std::min(capacity, MAX_ROOM_OBJECTS);
    const int32_t found = std::clamp(world->GetAreaObjects(WorldHandle(roomId), handles, asked, mode, flags), 0, asked);
    // The pointers written here are handle numbers in pointer form, not addresses, and must not be
    // dereferenced.
    for (int32_t i = 0; i < found; ++i)
        out[i] = reinterpret_cast<void*>(uintptr_t(handles[i]));
    return found;
}

// Without a world or a room the name is an empty string, not null.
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
    WorldPortalInfo info;
    const bool result = world->GetPortalInfo(WorldHandle(portalId), &info);
    // The fields are copied whatever the world answered, so a caller must go by the return value
    // before using them. Without a world, out isn't touched.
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

// Goes from id to object and back to the object's own id, which makes it a test for existence: 0
// means that no object was found.
uint32_t WorldWrapper::GetObjectById(uint32_t id)
{
    const uintptr_t object = id != VESK_INVALID ? FindObjectById(id) : 0;
    return object != 0 && object != VESK_INVALID_PTR ? GetObjectId(object) : 0;
}

const char* WorldWrapper::GetObjectModelName(uint32_t id)
{
    IWorld* world = GetWorld();
    if (world == nullptr)
        return nullptr;
    const WorldObject object = world->FindObjectByID(id);
    if (object == 0 || object == VESK_INVALID_PTR)
        return nullptr;
    return world->GetObjectModelName(object);
}

// The world's flag means "disabled", so visible clears it and hidden sets it. False means that the
// effect wasn't found and nothing changed.
bool WorldWrapper::SetEffectVisible(uint32_t effectId, bool visible)
{
    IWorld* world = GetWorld();
    IEffect* effect = world != nullptr ? world->FindEffect(effectId) : nullptr;
    if (effect == nullptr)
        return false;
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

// Without a world the place counts as fully lit. Values above 1 are cut to 1; there is no lower
// bound here.
float WorldWrapper::GetLightLevel(const Vector3& position)
{
    IWorld* world = GetWorld();
    if (world == nullptr)
        return 1.0f;
    const float level = world->GetLightingAt(position, GetThreadSlot());
    return level > 1.0f ? 1.0f : level;
}

// ---- traces ---------------------------------------------------------------------------------

bool WorldWrapper::TraceRay(const Vector3& start, const Vector3& end, int32_t option, const void** hitObject,
                            Vector3* hitPoint, TraceSurfaceFilter filter)
{
    // Counted before the collider is looked up, so a call without a world uses up budget too.
    CountTrace();
    return TraceRayUncounted(start, end, option, hitObject, hitPoint, filter);
}

// For CachedTrace, whose insert does the counting; going through TraceRay there would count each
// miss twice. No collider means no hit.
bool WorldWrapper::TraceRayUncounted(const Vector3& start, const Vector3& end, int32_t option,
                                     const void** hitObject, Vector3* hitPoint, TraceSurfaceFilter filter)
{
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

bool WorldWrapper::TraceWithInfo(const Vector3& start, const Vector3& direction, float length, int32_t mask,
                                 TraceInfo& info)
{
    CountTrace();
    ITraceCollision* collider = Collider();
    if (collider == nullptr)
        return false;
    TraceResult record;
    // The record starts from the caller's values, so a field that the collider leaves alone comes
    // back as it was given.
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

// Without a collider the sound counts as being at maxDistance.
float WorldWrapper::SoundDistance(const Vector3& from, const Vector3& to, float maxDistance,
                                  PortalPassCallback filter, uint32_t fromHint, uint32_t toHint)
{
    ITraceCollision* collider = Collider();
    if (collider == nullptr)
        return maxDistance;
    return collider->GetAreaPathDistance(&from, &to, maxDistance, filter, fromHint, toHint, nullptr);
}

namespace
{
// The closed-portal factor of the sound query under way on this thread (the world's callback has
// no context of its own).
thread_local float t_DoorFactor = 0.1f;

// Takes the factor from the current tactical set, or from a default-constructed one while there is
// no manager or no set. HasAttributes is asked first because GetAttributes expects the set to
// exist.
float ClosedPortalFactor()
{
    TemplateManager* templates = TemplateManager::Get();
    if (templates == nullptr || !templates->HasAttributes(TacticalAttributes::SetId))
        return TacticalAttributes().PortalClosedFactor;
    const TacticalAttributes* set = templates->Get<TacticalAttributes>();
    return set != nullptr ? set->PortalClosedFactor : TacticalAttributes().PortalClosedFactor;
}

// Charges one leg of a sound's path to the budget; returns 1 with the rest stored, or 0 when
// nothing is left or a pointer is null.
uint8_t DoorDampedLeg(const Vector3* from, const Vector3* to, uint8_t closed, float, float* budget)
{
    if (from == nullptr || to == nullptr)
        LogWarning("WARNING: Assertion failed! (%s)", from == nullptr ? "sourcePoint != NULL" : "destPoint != NULL");
    if (from == nullptr || to == nullptr || budget == nullptr)
        return 0;
    // The length comes off first and the closed portal scales only what remains. Example: budget
    // 30, a leg of 10 and factor 0.1 leave 20 and then 2; the other order would give 3 - 10 and
    // end the path.
    float left = *budget - (*to - *from).GetLength();
    if (closed != 0)
        left *= t_DoorFactor;
    if (left < 1e-6f)
    {
        *budget = 0.0f;
        return 0;
    }
    *budget = left;
    return 1;
}
} // namespace

float WorldWrapper::DoorDampedSoundDistance(const Vector3& from, const Vector3& to, float budget, uint32_t fromHint,
                                            uint32_t toHint)
{
    // Must be set before the query, since DoorDampedLeg reads it during the call. Reading it each
    // time picks up a rebuilt set, and the thread-local variable keeps queries on other threads
    // apart.
    t_DoorFactor = ClosedPortalFactor();
    return SoundDistance(from, to, budget, &DoorDampedLeg, fromHint, toHint);
}

// Answers from the table when it can, otherwise traces and stores the result. The trace runs
// between Read and CountAndInsert with no turn held, so a slow ray doesn't block other threads;
// two of them may trace the same ray, and the later insert then only counts.
bool WorldWrapper::CachedTrace(const Vector3& start, const Vector3& end, int32_t option)
{
    // More than the limit: start again.
    if (m_Cache.Count() > CACHE_LIMIT)
        m_Cache.ClearAbove(CACHE_LIMIT);
    TraceCacheInfo key;
    key.start = start;
    key.end = end;
    HashEnds(start, end, key.startHash, key.endHash);
    // The tag has one byte for the option, so options must differ in their low byte to be cached
    // apart.
    key.option = uint8_t(option & 0xFF);
    TraceCacheTable::Lookup lookup;
    const int32_t cached = m_Cache.Read(key, lookup);
    // A cached answer returns without raising the trace count.
    if (cached >= 0)
        return cached != 0;
    const bool hit = TraceRayUncounted(start, end, option, nullptr, nullptr, nullptr);
    key.result = hit ? 1 : 0;
    // A key already present keeps its entry.
    m_Cache.CountAndInsert(key, lookup);
    return hit;
}

// Three answers: 1 for a hit, 0 for a clear ray, -1 when this step's budget is spent. Don't
// convert the result straight to bool, as -1 would read as a hit.
int32_t WorldWrapper::TestRay(const Vector3& start, const Vector3& end, int32_t option, bool useCache)
{
    // Checked before the cache, so even a stored ray gets -1 once the budget is spent. Checking
    // and counting are separate steps, so threads that pass together can go slightly over the
    // limit.
    if (GetTraceCount() >= MAX_TRACES_PER_STEP)
        return -1;
    const bool hit = useCache ? CachedTrace(start, end, option) : TraceRay(start, end, option);
    return hit ? 1 : 0;
}

uint32_t WorldWrapper::GetCacheSize()
{
    return m_Cache.Count();
}

// ---- objects in range -----------------------------------------------------------------------

int32_t WorldWrapper::CollectObjects(const Vector3& centre, float radius, void** out, int32_t capacity,
                                     int32_t kindMask, const void* filterData, float* distances)
{
    VESK_ASSERT_TEXT(m_Manager->IsServiceThread() == false, "m_Manager->IsServiceThread() == false");
    // Held until return, so the collection can't overlap another range search or a caller of Lock.
    CriticalSectionGuard guard(&m_Lock);
    ITraceCollision* collider = Collider();
    if (collider == nullptr || out == nullptr || capacity <= 0)
        return 0;
    return collider->CollectRoomObjects(&centre, radius, out, capacity, kindMask, nullptr, filterData, distances);
}

int32_t WorldWrapper::FindActorsInRange(const Vector3& centre, float radius, Actor** out, int32_t maxObjects,
                                        const void* filterData, float* distances)
{
    return FindActorsInRangeTraced(centre, radius, out, maxObjects, nullptr, filterData, distances);
}

// Collects nodes of the actor kind, then keeps those that the lookup maps to an actor. maxObjects
// limits the nodes before that step, so the result can be smaller than maxObjects although more
// actors are in range.
int32_t WorldWrapper::FindActorsInRangeTraced(const Vector3& centre, float radius, Actor** out, int32_t maxObjects,
                                              PortalPassCallback callback, const void* filterData, float* distances)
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
    // Distances go to a local array first because they are indexed by node, while the caller's
    // must line up with the actors written.
    const int32_t found = collider->CollectRoomObjects(&centre, radius, nodes, maxObjects, ACTOR_KIND_MASK,
                                                       callback, filterData, nodeDistances);
    int32_t written = 0;
    for (int32_t i = 0; i < found && i < maxObjects; ++i)
    {
        // Without a lookup function no node becomes an actor and the result is 0.
        Actor* actor = m_ActorLookup ? m_ActorLookup(static_cast<INode*>(nodes[i])) : nullptr;
        if (actor == nullptr)
            continue;
        // Closes the gaps left by skipped nodes. Example: if the second of three nodes has no
        // actor, out[1] and distances[1] come from the third.
        out[written] = actor;
        if (distances != nullptr)
            distances[written] = nodeDistances[i];
        ++written;
    }
    return written;
}

} // namespace Vesk::kavrel::ai
