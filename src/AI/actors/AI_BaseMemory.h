// An actor's memory: one register per memory kind, each a short list of remembered objects
// (entities seen, bodies, sounds, points...). Stores follow the kind's rules (singleton, one
// object per entity, refresh by mask or id, a most-objects limit with eviction of the oldest);
// every actor step the memory forgets objects whose store time has run out and tells its
// listener of every object stored or forgotten. Objects come from a process-wide pool of 1024
// and fall back to the AI dynamic space.
//
// Everything that orders objects or registers by an entity uses the AI object's 32-bit entity
// id, never its address, so two runs of one game store, sort, hash and save alike (the entity
// index spreads its slots by address, which no result depends on).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "AI/foundation/AI_Component.h"
#include "AI/actors/AI_MemoryKinds.h"
#include "AI/logic/AI_RegCash.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/foundation/AI_Variant.h"
#include "Core/BitSet.h"
#include "Core/BufString.h"
#include "Core/FixArray.h"
#include "Math/Vector3.h"

namespace Vesk
{
class ISave;
class ILoad;
} // namespace Vesk

namespace Vesk::kavrel::ai
{

class Object;
class Manager;
class IDebugDrawCheck;
class BaseMemory;

// The description of a remembered object that a caller fills and passes to a store. It is
// compared and hashed as one byte image in which the padding, the unused array slots and the
// characters past the name's end are zero and the entity enters by its 32-bit id; a new or
// cleared record is all zero (so m_Id starts at 0; set -1 for "no id").
struct MemoryObjectData
{
    int32_t m_Id;
    uint32_t m_Param;
    uint32_t m_Mask;
    Object* m_EntityData;
    FixArray<uint32_t, 2> m_Params;
    FixArray<Vector3, 3> m_Positions;
    FixArray<float, 2> m_Values;
    FixString<16> m_Name;

    MemoryObjectData() { Clear(); }
    MemoryObjectData(const MemoryObjectData& other)
    {
        std::memcpy(static_cast<void*>(this), &other, sizeof(*this));
    }
    MemoryObjectData& operator=(const MemoryObjectData& other)
    {
        if (this != &other)
            std::memcpy(static_cast<void*>(this), &other, sizeof(*this));
        return *this;
    }
    void Clear() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }

    // The byte image that comparison and hashing read.
    static constexpr size_t IMAGE_SIZE = 100;
    void GetImage(uint8_t (&image)[IMAGE_SIZE]) const;
    // The reflected CRC-32 of the image with initial value 0 and no final xor.
    uint32_t Hash() const;
    bool operator==(const MemoryObjectData& other) const;
    bool operator!=(const MemoryObjectData& other) const { return !(*this == other); }
};

// One remembered object (BaseMemory::Object). Made only by New and given back only by Delete.
class MemoryObject
{
public:
    // Object flag bits this memory sets itself.
    enum : uint32_t
    {
        F_SYNCHRONIZED = 0x2, // came from another memory
    };

    // The next free slot of the pool, or, with the pool full, a block of the AI dynamic space.
    static MemoryObject* New();
    // Disconnects both timers and gives the object back where it came from.
    static void Delete(MemoryObject* object);
    // Objects of the pool now in use (for statistics and tests).
    static uint32_t NumPooled();

    const MemoryObjectData& GetData() const { return m_Data; }
    MemoryObjectData& GetData() { return m_Data; }
    Object* GetEntity() const { return m_Data.m_EntityData; }

    uint32_t m_Flags = 0;
    MemoryObjectData m_Data;
    float m_StoreTime = -1.0f;
    utility::Timer m_StoreTimer;
    utility::Timer m_SeenTimer;
    uint32_t m_Hash = 0;
    BaseMemory* m_Owner = nullptr;
    const MemoryKinds::ObjectDscr* m_Dscr = nullptr;
    // The entity's 32-bit id as of the store (0 without an entity): registers sort and search by
    // it without reaching into the AI object.
    uint32_t m_EntityKey = 0;
};

// A filter over objects (BaseMemory::ObjectQuery).
struct MemoryObjectQuery
{
    uint32_t m_RequiredFlags = 0;
    uint32_t m_ForbiddenFlags = 0;
    Object* m_Entity = nullptr;
    uint32_t m_Mask = 0;
    int32_t m_Id = -1;

    // Every mask bit set in the object's m_Mask, the entity null or the object's, the id -1 or 0
    // or the object's, every required flag set and no forbidden flag set.
    bool Match(const MemoryObject* object) const;
};

// One register (BaseMemory::ObjectArray).
struct MemoryObjectArray
{
    const MemoryKinds::ObjectDscr* m_Dscr = nullptr;
    BaseMemory* m_Owner = nullptr;
    uint32_t m_Hash = 0;
    utility::Timer m_UpdateTimer;
    std::vector<MemoryObject*, DynamicStdAllocator<MemoryObject*>> m_Objects;
    // A slot of the entity index: an AI object and the first object about it (null: a free
    // slot). The slot names the object itself, so that a lookup reads no more than the slot.
    struct EntitySlot
    {
        const Object* m_Entity;
        MemoryObject* m_Object;
    };
    // In a register sorted by entity, an open-addressed table from an AI object to the first
    // object about it, at most a quarter full. Sort makes it again; taking an object out leaves it
    // empty until then, and lookups then walk the list by entity id.
    std::vector<EntitySlot, DynamicStdAllocator<EntitySlot>> m_EntityIndex;

    // The entity index's slot of an AI object to start probing from: bits 32 and up of a 64-bit
    // Fibonacci product of its address (every bit of the address reaches them), within the
    // table's size (mask + 1 slots, a power of two). The address only spreads the slots; what a
    // lookup finds does not depend on where a slot lies.
    static uint32_t IndexSlot(const Object* entity, uint32_t mask)
    {
        const uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(entity)) * 0x9E3779B97F4A7C15ull;
        return uint32_t(h >> 32) & mask;
    }
    // The first object about an AI object through the entity index, which must not be empty;
    // null when there is none. The probe ends at the AI object's slot or at a free one (a free
    // slot names no object, so a null entity stops there too); the table is at most a quarter
    // full.
    MemoryObject* FindIndexed(const Object* entity) const
    {
        const uint32_t mask = uint32_t(m_EntityIndex.size() - 1);
        const EntitySlot* slots = m_EntityIndex.data();
        uint32_t at = IndexSlot(entity, mask);
        while (slots[at].m_Entity != entity && slots[at].m_Object != nullptr)
            at = (at + 1) & mask;
        return slots[at].m_Object;
    }

    uint32_t Size() const { return uint32_t(m_Objects.size()); }
    bool Empty() const { return m_Objects.empty(); }
    MemoryObject* operator[](uint32_t i) const { return i < m_Objects.size() ? m_Objects[i] : nullptr; }
    uint32_t GetFlags() const { return m_Dscr != nullptr ? m_Dscr->dwFlags : 0; }

    // The most recently stored object (the first one of a singleton or time-sorted register);
    // null when empty.
    MemoryObject* GetBest() const;
    // The register's fingerprint over its objects (entities, positions or object hashes).
    uint32_t CalcHash() const;
    // Sorts by the kind's first sort key (entity id, seen age, object hash) and makes the entity
    // index again.
    void Sort();
    // Sorts and refreshes m_Hash.
    void Refresh();
};

// The listener events.
enum MemoryEvent : int32_t
{
    MEMORY_EVENT_STORED = 0,
    MEMORY_EVENT_FORGOTTEN = 1,
    MEMORY_EVENT_PASSED = 2,
    MEMORY_EVENT_RECEIVED = 3,
};

class BaseMemory : public IEventReceiver
{
public:
    using Object = MemoryObject;
    using ObjectData = MemoryObjectData;
    using ObjectQuery = MemoryObjectQuery;
    using ObjectArray = MemoryObjectArray;
    using ObjectDscr = MemoryKinds::ObjectDscr;

    static constexpr uint32_t POOL_SIZE = 1024;
    static constexpr uint32_t MAX_REGISTERS = 32 * uint32_t(BASE_BITSET_SIZE);

    // Store options.
    enum : uint32_t
    {
        STORE_SINGLETON = 0x1,     // keep only this object in the register
        STORE_SAME_MASK = 0x2,     // refresh the object with the same m_Mask
        STORE_SAME_ENTITY = 0x4,   // refresh the object about the same entity
        STORE_KEEP_TIMERS = 0x8,   // a refreshed object's running timers go on
        STORE_ADD_POSITION = 0x10, // an entity without positions gets its current position
        STORE_SILENT = 0x20,       // no listener event
    };

    // Synchronisation switches (m_SynchFlags).
    enum : uint32_t
    {
        SYNCH_F_NO_SORTED = 0x1,
        SYNCH_F_RECEIVED = 0x2,
    };

    // Both must be non-null.
    BaseMemory(StateRegCache* cache, MemoryKinds* manager);
    // Gives every object back without listener events.
    virtual ~BaseMemory();
    BaseMemory(const BaseMemory&) = delete;
    BaseMemory& operator=(const BaseMemory&) = delete;

    void SetListener(IMemoryListener* listener) { m_Listener = listener; }
    IMemoryListener* GetListener() const { return m_Listener; }
    void SetDebugDraw(IDebugDrawCheck* check) { m_DebugDraw = check; }
    IDebugDrawCheck* GetDebugDraw() const { return m_DebugDraw; }
    MemoryKinds* GetMemoryManager() const { return m_MemoryManager; }
    StateRegCache* GetRegCache() const { return m_RegCache; }

    // Stores into the register of a game kind id. Null (with a warning) when the kind has no
    // register or the register cannot be made.
    Object* Store(uint32_t kind, const ObjectData* data, uint32_t options = 0, float storeTime = -1.0f);
    // Stores into the register of a kind name, registering a kind with default rules when the name
    // is new; a name past the 128 registers is refused with a warning (null).
    Object* StoreByName(const char* name, const ObjectData* data, uint32_t options = 0,
                        float storeTime = -1.0f);
    // Makes the register of a number exist; false (with a warning) for a number past the 128 or
    // one without a kind.
    bool EnsureRegister(uint32_t reg);
    // Stores into an existing register by the kind's rules; null when the register does not exist
    // or the memory is in its forgetting pass. The common refresh is built into the caller.
    Object* StoreInRegister(uint32_t reg, const ObjectData* data, uint32_t options, float storeTime);

    bool HasRegister(uint32_t reg) const { return reg < MAX_REGISTERS && m_StoredSet.Test(reg); }
    // The register of a number, which must exist ("m_Stored.Has(reg)").
    ObjectArray& GetRegister(uint32_t reg);
    const ObjectArray& GetRegister(uint32_t reg) const;
    // The register of a number, or null.
    ObjectArray* FindRegister(uint32_t reg) { return HasRegister(reg) ? &m_Stored[reg] : nullptr; }
    const ObjectArray* FindRegister(uint32_t reg) const
    {
        return HasRegister(reg) ? &m_Stored[reg] : nullptr;
    }
    // Registers exist for numbers below this (some of them may be unused slots).
    uint32_t GetRegisterSlots() const { return uint32_t(m_Stored.size()); }

    // The first object about an AI object; a lookup through the entity index is built into the
    // caller.
    Object* FindByEntity(uint32_t reg, const ai::Object* entity) const;
    Object* FindById(uint32_t reg, int32_t id) const;
    // Copies the matching objects in register order, at most max; the count.
    uint32_t Select(uint32_t reg, const ObjectQuery* query, Object** out, uint32_t max) const;
    // The best object of a register, or null (also when the register does not exist).
    Object* GetBest(uint32_t reg) const;

    // Takes out every matching object (listener event 1 each).
    void Remove(uint32_t reg, const ObjectQuery* query);
    // Event 0 (an AI object leaves): every object about it goes, without listener events.
    bool OnEvent(int32_t event, utility::Variant first, utility::Variant second) override;
    // The forgetting pass, once per actor step.
    void Update();
    // Gives every object back at once; the registers stay; no listener events.
    void Clear();

    // The memory's save record inside the actor's own record (AI_MemorySave.cpp). A load first
    // empties the memory, then holds exactly the saved registers and objects.
    virtual bool Save(ISave* stream, Manager* manager);
    virtual bool Load(ILoad* stream, Manager* manager);
    virtual BufString<64, 0> GetChannelText(uint32_t reg, int32_t channel) const;
    virtual BufString<64, 0> GetFlagsText(uint32_t reg, uint32_t flags) const;

    // Synchronisation between two actors' memories. The switches hold for one pairing: the actor
    // sets them just before Synchronize and clears them with ResetSynch right after.
    void SetSynchFlags(uint32_t flags) { m_SynchFlags = flags; }
    uint32_t GetSynchFlags() const { return m_SynchFlags; }
    void SetSynchBlock(uint32_t reg, bool give, bool receive);
    void ResetSynch();

    // ---- the exchange between two memories ----
    // Descriptor bits the memory manager sets for game kinds: the kind exchanges only the best
    // object of each side; an object that arrived by synchronisation is not passed on.
    static constexpr uint32_t DSCR_SYNCH_BEST = 0x1000;
    static constexpr uint32_t DSCR_SYNCH_NOT_PASSED_ON = 0x2000;
    // Sets (on) or clears the bits of mask in the synchronisation flags.
    void SetSynchFlags(uint32_t mask, bool on)
    {
        m_SynchFlags = on ? (m_SynchFlags | mask) : (m_SynchFlags & ~mask);
    }
    // With bit 0x1 of which the register's give block, with bit 0x2 its receive block.
    void SetSynchBlocked(uint32_t reg, uint32_t which, bool on);
    bool IsGiveBlocked(uint32_t reg) const { return reg < MAX_REGISTERS && m_SynchGiveBlocked.Test(reg); }
    bool IsReceiveBlocked(uint32_t reg) const
    {
        return reg < MAX_REGISTERS && m_SynchReceiveBlocked.Test(reg);
    }
    // Exchanges objects in both directions for every synchronised kind; true when either memory
    // received anything. distance (null: any) is the distance between the two actors.
    static bool Synchronize(BaseMemory* m1, BaseMemory* m2, const float* distance);
    // Stores copies of the listed objects of source's register that may pass at that distance,
    // then tells both listeners; true when any was stored. The list may be of any length.
    bool ReceiveFrom(BaseMemory* source, uint32_t reg, Object* const* list, uint32_t count,
                     const float* distance);
    // Whether an object may pass to an actor at that distance (null: no distance limit).
    static bool CanPassOn(const Object* object, const float* distance);
    // Whether two registers of one kind hold the same objects.
    static bool Equals(const ObjectArray& a, const ObjectArray& b);
    // Whether two objects' descriptions are equal image for image.
    static bool ObjectDataEquals(const Object* a, const Object* b);

    bool IsLocked() const { return m_LockMemory; }
    bool IsUpdating() const { return m_LockUpdate; }
    uint32_t GetTrashSize() const { return uint32_t(m_Trash.size()); }

protected:
    void Notify(int32_t event, Object* object);
    // A store by every rule of the register's kind (StoreInRegister takes the common refresh
    // itself).
    [[gnu::noinline]] Object* StoreByRules(uint32_t reg, const ObjectData* data, uint32_t options,
                                           float storeTime);
    // The warning of a store refused before it began.
    [[gnu::cold]] void RefuseStore(uint32_t reg, const ObjectData* data) const;
    // Tells the listener of a stored object (as Notify does); the object. Kept out of line, so
    // that the common refresh calls nothing else.
    [[gnu::noinline]] Object* TellStored(Object* object);
    // FindByEntity where no entity index answers: no such register, one not sorted by entity, or
    // one whose index waits for the next Sort.
    Object* FindByEntityUnindexed(uint32_t reg, const ai::Object* entity) const;
    void ToTrash(Object* object) { m_Trash.push_back(object); }

    MemoryKinds* m_MemoryManager;
    StateRegCache* m_RegCache;
    IMemoryListener* m_Listener = nullptr;
    IDebugDrawCheck* m_DebugDraw = nullptr;
    uint32_t m_SynchFlags = 0;
    BitSet<BASE_BITSET_SIZE> m_SynchGiveBlocked;
    BitSet<BASE_BITSET_SIZE> m_SynchReceiveBlocked;
    // The registers: the set of numbers that exist and a slot per number up to the highest.
    BitSet<BASE_BITSET_SIZE> m_StoredSet;
    std::vector<ObjectArray, DynamicStdAllocator<ObjectArray>> m_Stored;
    ObjectArray m_EmptyArray;
    std::vector<Object*, DynamicStdAllocator<Object*>> m_Trash;
    bool m_LockMemory = false;
    bool m_LockUpdate = false;
};

inline BaseMemory::Object* BaseMemory::FindByEntity(uint32_t reg, const ai::Object* entity) const
{
    if (HasRegister(reg))
    {
        const ObjectArray& arr = m_Stored[reg];
        if ((arr.GetFlags() & MemoryKinds::F_SORT_ENTITY) != 0 && !arr.m_EntityIndex.empty())
            return arr.FindIndexed(entity);
    }
    return FindByEntityUnindexed(reg, entity);
}

inline BaseMemory::Object* BaseMemory::StoreInRegister(uint32_t reg, const ObjectData* data, uint32_t options,
                                                       float storeTime)
{
    if (!HasRegister(reg) || data == nullptr || m_LockMemory) [[unlikely]]
    {
        RefuseStore(reg, data);
        return nullptr;
    }
    ObjectArray& arr = m_Stored[reg];
    const ObjectDscr* dscr = arr.m_Dscr;
    const uint32_t flags = dscr->dwFlags;
    // The common store: an indexed register sorted by entity refreshes the object about an entity
    // it holds in its place, with nothing to evict. When the kind keeps no hashes, no position is
    // to be added and neither timer waits for a loaded clock, the refresh calls nothing before the
    // listener hears of it (so nothing can reach the memory meanwhile). The object keeps its
    // entity key: it was found by its AI object, whose id never changes. Everything else, the
    // other refreshes in place included, takes the full rules.
    constexpr uint32_t ONE_PER_ENTITY = MemoryKinds::F_HAS_ENTITY | MemoryKinds::F_ENTITY_SINGLETON;
    if ((flags & (MemoryKinds::F_SORT_ENTITY | MemoryKinds::F_SINGLETON | MemoryKinds::F_HASH_OBJECTS)) ==
            MemoryKinds::F_SORT_ENTITY &&
        (options & (STORE_SINGLETON | STORE_ADD_POSITION)) == 0 &&
        ((flags & ONE_PER_ENTITY) == ONE_PER_ENTITY || (options & STORE_SAME_ENTITY) != 0) &&
        !arr.m_EntityIndex.empty() &&
        (dscr->nMaxObjects <= 0 || arr.m_Objects.size() <= size_t(dscr->nMaxObjects)))
    {
        Object* reuse = arr.FindIndexed(data->m_EntityData);
        if (reuse != nullptr && !reuse->m_StoreTimer.IsConnected() && !reuse->m_SeenTimer.IsConnected())
        {
            reuse->m_StoreTime = storeTime > 0.0f ? storeTime : dscr->fDefaultStoreTime;
            reuse->m_Data = *data;
            reuse->m_Flags = 0;
            reuse->m_Dscr = dscr;
            reuse->m_Owner = this;
            const bool keepTimers = (options & STORE_KEEP_TIMERS) != 0;
            if (!keepTimers || !reuse->m_StoreTimer.IsActive())
                reuse->m_StoreTimer.Start();
            if (!keepTimers || !reuse->m_SeenTimer.IsActive())
                reuse->m_SeenTimer.Start();
            reuse->m_Hash = 0;
            if ((options & STORE_SILENT) == 0 && m_Listener != nullptr)
                return TellStored(reuse);
            return reuse;
        }
    }
    return StoreByRules(reg, data, options, storeTime);
}

} // namespace Vesk::kavrel::ai
