// The actor's memory: registers of remembered objects, their store rules, the forgetting pass,
// lookups, the object pool and the hashes.
#include "AI/actors/AI_BaseMemory.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "AI/foundation/AI_Alloc.h"
#include "AI/manager/AI_Object.h"
#include "Core/FixPool.h"
#include "Core/GlobalObject.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

namespace
{

using ObjectPool = FixPool<MemoryObject, int(BaseMemory::POOL_SIZE), 0>;
// Get may return null, so New, Delete and NumPooled each test the pool before they use it.
GlobalObjectWrapper<ObjectPool, 3> g_ObjectPool(GlobalObjectCategory{"AI:Memory"});

// The table of the reflected CRC-32 polynomial.
struct CrcTable
{
    uint32_t entries[256];
    constexpr CrcTable() : entries{}
    {
        // Each entry is its index put through eight shift steps. Index 128 shifts down to 1 in
        // seven steps, and the eighth drops that bit and leaves the polynomial itself, 0xEDB88320.
        for (uint32_t i = 0; i < 256; ++i)
        {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1u) != 0 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            entries[i] = c;
        }
    }
};
constexpr CrcTable g_Crc;

// Starts from 0 and does not invert the result, so the values differ from the common CRC-32 of the
// same bytes. No bytes, or only zero bytes, give 0.
uint32_t Crc(const uint8_t* bytes, size_t n)
{
    uint32_t h = 0;
    for (size_t i = 0; i < n; ++i)
        h = (h >> 8) ^ g_Crc.entries[(h ^ bytes[i]) & 0xFFu];
    return h;
}

// The count is taken modulo 32, and 0 is handled apart because a shift by the full 32 bits is
// undefined. Rotl(0x80000001, 1) is 3.
uint32_t Rotl(uint32_t v, uint32_t n)
{
    n &= 31u;
    return n == 0 ? v : (v << n) | (v >> (32u - n));
}

// Writes the lowest byte first whatever the machine's byte order, so an image has the same bytes
// everywhere.
void Put32(uint8_t* at, uint32_t v)
{
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
    at[2] = uint8_t(v >> 16);
    at[3] = uint8_t(v >> 24);
}

// The raw bits, not the value, go into an image: 0.0 and -0.0 count as different there.
uint32_t FloatBits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof(bits));
    return bits;
}

// No entity gives id 0, so objects without one stand at the front of a register sorted by entity.
uint32_t EntityId(const Object* entity)
{
    return entity != nullptr ? entity->GetEntityId() : 0u;
}

// A coordinate times ten, truncated toward zero, taken modulo 2^32 (huge values and NaN are
// brought into range first).
uint32_t TruncTenth(float v)
{
    // The range is tested before the cast, as converting a value outside int64 is undefined. NaN
    // fails every comparison and ends as 0. For -1.27 the product is about -12.7, which truncates
    // to -12 and wraps to 4294967284.
    const double t = double(v) * 10.0;
    if (!(t > -9.0e18 && t < 9.0e18))
        return t > 0.0 ? uint32_t(int64_t(9.0e18)) : (t < 0.0 ? uint32_t(int64_t(-9.0e18)) : 0u);
    return uint32_t(int64_t(t));
}

// A seen or store timer's start, for ordering by age: a stopped timer counts as the oldest.
float StartOf(const utility::Timer& timer)
{
    return timer.IsActive() ? timer.GetStartTime() : -INFINITY;
}

// The register list's storage grows by four objects at a time.
template <class V> void PushGrowing(V& list, MemoryObject* object)
{
    if (list.size() == list.capacity())
        list.reserve(list.capacity() + 4);
    list.push_back(object);
}

// A small stable insertion sort: registers hold a handful of objects.
template <class V, class Less> void InsertionSort(V& list, Less less)
{
    // An object moves forward only past those it is strictly less than, so equals keep their
    // order. The entity index and FindSorted both count on that when they return the first object
    // about an entity.
    for (size_t i = 1; i < list.size(); ++i)
    {
        MemoryObject* o = list[i];
        size_t j = i;
        for (; j > 0 && less(o, list[j - 1]); --j)
            list[j] = list[j - 1];
        list[j] = o;
    }
}

// The entity index holds at least this many slots per object.
constexpr size_t INDEX_SLOTS_PER_OBJECT = 4;

// The first object about the entity in a register sorted by entity; null when there is none.
[[gnu::always_inline]] inline MemoryObject* FindSorted(const MemoryObjectArray& arr, const Object* entity)
{
    // A filled index always matches the list, since EraseAt empties it with each removal and Sort
    // builds it anew.
    if (!arr.m_EntityIndex.empty())
        return arr.FindIndexed(entity);
    // Not indexed since an object was taken out: the list is still in order of entity id, and
    // two AI objects may share one id.
    const auto& list = arr.m_Objects;
    const size_t n = list.size();
    const uint32_t id = EntityId(entity);
    size_t i = 0;
    while (i < n && list[i]->m_EntityKey < id)
        ++i;
    // The id only narrows the search to a run of equal keys; the pointer decides, because of the
    // shared ids.
    for (; i < n && list[i]->m_EntityKey == id; ++i)
        if (list[i]->GetEntity() == entity)
            return list[i];
    return nullptr;
}

// Takes the object at an index out of a register's list; the entity index waits for the next Sort.
void EraseAt(MemoryObjectArray& arr, size_t i)
{
    // The index points at the objects themselves, so one left standing could still return the
    // object taken out. The object is not deleted: the caller must put it in the trash, reuse it
    // or store it again.
    arr.m_EntityIndex.clear();
    arr.m_Objects.erase(arr.m_Objects.begin() + std::ptrdiff_t(i));
}

// Gives up a timer's place among the connected ones and starts it on the AI clock.
void Restart(utility::Timer& timer)
{
    if (timer.IsConnected())
        timer.Disconnect();
    timer.Start();
}

// Fills a stored object's description, its store time, kind and owner.
[[gnu::always_inline]] inline void FillDescription(MemoryObject* reuse, const MemoryObjectData* data,
                                                   float storeTime, const MemoryKinds::ObjectDscr* dscr,
                                                   BaseMemory* owner)
{
    // A store time of 0 or less asks for the kind's default. If that default is negative, Update
    // never forgets the object by age.
    reuse->m_StoreTime = storeTime > 0.0f ? storeTime : dscr->fDefaultStoreTime;
    reuse->m_Data = *data;
    // The id is copied into the object so that sorting and hashing need not go through the entity.
    // It must be set before the register is sorted.
    reuse->m_EntityKey = EntityId(data->m_EntityData);
    reuse->m_Flags = 0;
    reuse->m_Dscr = dscr;
    reuse->m_Owner = owner;
}

// Fills a stored object: the description, its store time, kind and owner, both timers (a
// refresh with STORE_KEEP_TIMERS leaves running ones going) and its hash.
[[gnu::always_inline]] inline void FillStored(MemoryObject* reuse, const MemoryObjectData* data,
                                              uint32_t options, float storeTime,
                                              const MemoryKinds::ObjectDscr* dscr, BaseMemory* owner)
{
    FillDescription(reuse, data, storeTime, dscr, owner);
    const bool keepTimers = (options & BaseMemory::STORE_KEEP_TIMERS) != 0;
    // A timer is kept only when it runs on its own; a stopped or connected one is started afresh
    // even when the caller asks to keep timers.
    if (!keepTimers || !reuse->m_StoreTimer.IsActive() || reuse->m_StoreTimer.IsConnected())
        Restart(reuse->m_StoreTimer);
    if (!keepTimers || !reuse->m_SeenTimer.IsActive() || reuse->m_SeenTimer.IsConnected())
        Restart(reuse->m_SeenTimer);
    // Records where the entity is at this moment, and only when the description brings no position
    // of its own.
    if ((options & BaseMemory::STORE_ADD_POSITION) != 0 && reuse->m_Data.m_EntityData != nullptr &&
        reuse->m_Data.m_Positions.Empty())
        reuse->m_Data.m_Positions.PushBack(reuse->m_Data.m_EntityData->GetPositionRef());
    // The hash comes last because it covers the description including the position that may just
    // have been added.
    reuse->m_Hash = (dscr->dwFlags & MemoryKinds::F_HASH_OBJECTS) != 0 ? reuse->m_Data.Hash() : 0u;
}

} // namespace

// ---- descriptions ---------------------------------------------------------------------------

void MemoryObjectData::GetImage(uint8_t (&image)[IMAGE_SIZE]) const
{
    // Slots that stay unused must be zero, or two equal descriptions would differ in leftover
    // stack bytes and so in hash and comparison.
    std::memset(image, 0, IMAGE_SIZE);
    Put32(image + 0, uint32_t(m_Id));
    Put32(image + 4, m_Param);
    Put32(image + 8, m_Mask);
    Put32(image + 12, EntityId(m_EntityData));
    // Each loop stops at the room its part has in the image, but the count written after it is the
    // full one, so lists of different length differ even when their first entries agree.
    for (int32_t i = 0; i < m_Params.Size() && i < 2; ++i)
        Put32(image + 16 + 4 * i, m_Params[i]);
    Put32(image + 24, uint32_t(m_Params.Size()));
    for (int32_t i = 0; i < m_Positions.Size() && i < 3; ++i)
    {
        // Positions lie 12 bytes apart: the second one (i = 1) takes the bytes from 40 to 51.
        Put32(image + 28 + 12 * i, FloatBits(m_Positions[i].x));
        Put32(image + 32 + 12 * i, FloatBits(m_Positions[i].y));
        Put32(image + 36 + 12 * i, FloatBits(m_Positions[i].z));
    }
    Put32(image + 64, uint32_t(m_Positions.Size()));
    for (int32_t i = 0; i < m_Values.Size() && i < 2; ++i)
        Put32(image + 68 + 4 * i, FloatBits(m_Values[i]));
    Put32(image + 76, uint32_t(m_Values.Size()));
    // A name counts by its first 16 characters. Byte 96 is never written and stays zero, and the
    // length follows it.
    const uint16_t length = m_Name.Length() <= 16 ? m_Name.Length() : 16;
    std::memcpy(image + 80, m_Name.Get(), length);
    image[97] = uint8_t(length);
    image[98] = uint8_t(length >> 8);
}

uint32_t MemoryObjectData::Hash() const
{
    uint8_t image[IMAGE_SIZE];
    GetImage(image);
    return Crc(image, IMAGE_SIZE);
}

bool MemoryObjectData::operator==(const MemoryObjectData& other) const
{
    // The entity is compared by pointer first, since the image holds only its id and two AI
    // objects may share one.
    if (m_EntityData != other.m_EntityData)
        return false;
    uint8_t a[IMAGE_SIZE];
    uint8_t b[IMAGE_SIZE];
    GetImage(a);
    other.GetImage(b);
    return std::memcmp(a, b, IMAGE_SIZE) == 0;
}

// Every condition must hold, and an unset one lets all objects pass: a null entity, an id of -1 or
// 0, zero flags. The mask asks for all its bits: 0x5 matches an object with 0x7 but not one with
// 0x4. Id 0 therefore cannot be searched for.
bool MemoryObjectQuery::Match(const MemoryObject* object) const
{
    if (object == nullptr)
        return false;
    const MemoryObjectData& d = object->m_Data;
    return (d.m_Mask & m_Mask) == m_Mask && (m_Entity == nullptr || m_Entity == d.m_EntityData) &&
           (m_Id == -1 || m_Id == 0 || m_Id == d.m_Id) &&
           (object->m_Flags & m_RequiredFlags) == m_RequiredFlags &&
           (object->m_Flags & m_ForbiddenFlags) == 0;
}

// ---- objects --------------------------------------------------------------------------------

MemoryObject* MemoryObject::New()
{
    // The pool is tried first; without one, or when it yields nothing, the object comes from
    // dynamic memory. StoreByRules still tests the result for null.
    ObjectPool* pool = g_ObjectPool.Get();
    MemoryObject* object = pool != nullptr ? pool->New() : nullptr;
    if (object == nullptr)
        object = utility::new_dynamic<MemoryObject>();
    return object;
}

void MemoryObject::Delete(MemoryObject* object)
{
    VESK_ASSERT(object != NULL);
    if (object == nullptr)
        return;
    // Both timers give up their connections before the memory goes, so that nothing stays linked
    // to a freed object.
    object->m_StoreTimer.Disconnect();
    object->m_SeenTimer.Disconnect();
    ObjectPool* pool = g_ObjectPool.Get();
    // An object has to go back where New got it from, and only the pool can tell whether it is one
    // of its own.
    if (pool != nullptr && pool->Contains(object))
        pool->Delete(object);
    else
        utility::delete_dynamic(object);
}

// Counts the objects in the pool alone; those New took from dynamic memory are not included.
uint32_t MemoryObject::NumPooled()
{
    ObjectPool* pool = g_ObjectPool.Get();
    return pool != nullptr ? pool->GetAllocated() : 0u;
}

// ---- registers ------------------------------------------------------------------------------

MemoryObject* MemoryObjectArray::GetBest() const
{
    if (m_Objects.empty())
        return nullptr;
    // A register sorted by time has the latest seen object in front, and a singleton register
    // holds one, so neither needs the search below.
    const uint32_t flags = GetFlags();
    if (m_Objects.size() == 1 || (flags & (MemoryKinds::F_SINGLETON | MemoryKinds::F_TIME_OBJ_SORT)) != 0)
        return m_Objects.front();
    // The most recently stored: the latest seen start (the first of equals).
    MemoryObject* best = m_Objects.front();
    for (MemoryObject* o : m_Objects)
        if (StartOf(o->m_SeenTimer) > StartOf(best->m_SeenTimer))
            best = o;
    return best;
}

// A fingerprint of the register in its present order, so it has to be taken after sorting. What
// counts depends on the kind: entity ids if it has entities, else positions if it has those, else
// the objects' own hashes. An empty register gives 0.
uint32_t MemoryObjectArray::CalcHash() const
{
    const uint32_t flags = GetFlags();
    const uint32_t n = Size();
    uint32_t span = 0;
    if ((flags & MemoryKinds::F_HAS_ENTITY) != 0 && n > 0)
    {
        uint32_t lo = m_Objects[0]->m_EntityKey;
        uint32_t hi = lo;
        for (MemoryObject* o : m_Objects)
        {
            const uint32_t id = o->m_EntityKey;
            lo = id < lo ? id : lo;
            hi = id > hi ? id : hi;
        }
        // The width of the id range spaces the places apart, so that an id at one place cannot
        // equal another id at the next. Ids 3 and 5 give a span of 3 and the values 3 + 3 = 6 and
        // 5 + 6 = 11; the result is 6 ^ (11 rotated by 1) = 6 ^ 22 = 16.
        span = hi - lo + 1u;
    }
    uint32_t r = 0;
    for (uint32_t i = 0; i < n; ++i)
    {
        const MemoryObject* o = m_Objects[i];
        uint32_t c = 0;
        if ((flags & MemoryKinds::F_HAS_ENTITY) != 0)
            c = o->m_EntityKey + span * (i + 1u);
        else if ((flags & MemoryKinds::F_HAS_POSITION) != 0)
        {
            // The rotation grows by i + 1 with each position, so the order of positions within an
            // object counts too: the first object rotates by 1, 2, 3, the second by 2, 4, 6.
            uint32_t d = i + 1u;
            for (const Vector3& p : o->m_Data.m_Positions)
            {
                const uint32_t f =
                    (TruncTenth(p.z) * 21472u) ^ (TruncTenth(p.y) * 214748u) ^ (TruncTenth(p.x) * 21474u);
                c ^= Rotl(f, d % 32u);
                d += i + 1u;
            }
        }
        else
            c = Rotl(o->m_Hash, i % 32u);
        r ^= Rotl(c, i % 32u);
    }
    return r;
}

// Only the first sort flag found counts, in the order entity, time, hash; with none the objects
// stay in the order they were stored. Sorting by entity also builds the index that FindSorted
// uses.
void MemoryObjectArray::Sort()
{
    const uint32_t flags = GetFlags();
    m_EntityIndex.clear();
    if ((flags & MemoryKinds::F_SORT_ENTITY) != 0)
    {
        InsertionSort(m_Objects, [](const MemoryObject* a, const MemoryObject* b)
                      { return a->m_EntityKey < b->m_EntityKey; });
        if (m_Objects.empty())
            return;
        // The slot count is a power of two so that the mask can wrap a slot number, and at least a
        // quarter as full as it could be, so a probe always meets an empty slot. Five objects need
        // 20 slots and get 32.
        size_t slots = 8;
        while (slots < INDEX_SLOTS_PER_OBJECT * m_Objects.size())
            slots *= 2;
        m_EntityIndex.assign(slots, EntitySlot{nullptr, nullptr});
        const uint32_t mask = uint32_t(slots - 1);
        for (size_t i = 0; i < m_Objects.size(); ++i)
        {
            // The first object about each AI object has the slot.
            const Object* entity = m_Objects[i]->GetEntity();
            uint32_t slot = MemoryObjectArray::IndexSlot(entity, mask);
            // A slot is empty when its object is null. The entity cannot show that, as an object
            // without an entity has a null one too.
            while (m_EntityIndex[slot].m_Object != nullptr && m_EntityIndex[slot].m_Entity != entity)
                slot = (slot + 1) & mask;
            if (m_EntityIndex[slot].m_Object == nullptr)
                m_EntityIndex[slot] = EntitySlot{entity, m_Objects[i]};
        }
    }
    else if ((flags & MemoryKinds::F_TIME_OBJ_SORT) != 0)
        InsertionSort(m_Objects, [](const MemoryObject* a, const MemoryObject* b)
                      { return StartOf(a->m_SeenTimer) > StartOf(b->m_SeenTimer); });
    else if ((flags & MemoryKinds::F_HASH_SORT) != 0)
        InsertionSort(m_Objects,
                      [](const MemoryObject* a, const MemoryObject* b) { return a->m_Hash < b->m_Hash; });
}

void MemoryObjectArray::Refresh()
{
    // Sorting comes first because CalcHash depends on the order. Whoever adds or removes objects
    // calls this once when done.
    Sort();
    m_Hash = (GetFlags() & MemoryKinds::F_HASH_OBJECTS) != 0 ? CalcHash() : 0u;
}

// ---- the memory -----------------------------------------------------------------------------

BaseMemory::BaseMemory(StateRegCache* cache, MemoryKinds* manager)
    : m_MemoryManager(manager), m_RegCache(cache)
{
    VESK_ASSERT_TEXT(cache != nullptr, "cash != NULL");
    VESK_ASSERT_TEXT(manager != nullptr, "manager != NULL");
}

// The memory owns the objects in its registers and in the trash, and deletes both here without
// telling the listener.
BaseMemory::~BaseMemory()
{
    for (ObjectArray& arr : m_Stored)
    {
        for (Object* o : arr.m_Objects)
            Object::Delete(o);
        arr.m_Objects.clear();
    }
    for (Object* o : m_Trash)
        Object::Delete(o);
    m_Trash.clear();
}

void BaseMemory::Notify(int32_t event, Object* object)
{
    if (m_Listener != nullptr)
        m_Listener->OnMemoryChanged(event, object, utility::Variant::MakeDWORD(0),
                                    utility::Variant::MakeDWORD(0));
}

// Turns a kind into its register and makes that register ready before the store. Null means that
// nothing was stored.
BaseMemory::Object* BaseMemory::Store(uint32_t kind, const ObjectData* data, uint32_t options,
                                      float storeTime)
{
    const uint32_t reg = m_MemoryManager->GetGameRegister(kind);
    if (reg == VESK_INVALID)
    {
        LogWarning("WARNING: Memory kind %u has no register", kind);
        return nullptr;
    }
    if (!EnsureRegister(reg))
        return nullptr;
    return StoreInRegister(reg, data, options, storeTime);
}

BaseMemory::Object* BaseMemory::StoreByName(const char* name, const ObjectData* data, uint32_t options,
                                            float storeTime)
{
    if (name == nullptr || name[0] == '\0')
    {
        LogWarning("WARNING: A memory store names no kind");
        return nullptr;
    }
    uint32_t reg = m_RegCache->GetCache().Find(name);
    if (reg == VESK_INVALID)
    {
        // An unknown name gets a default description first and is then looked up again for its
        // register number.
        const ObjectDscr* dscr = m_MemoryManager->RegisterDefaultDscr(name);
        if (dscr == nullptr)
            return nullptr;
        reg = m_RegCache->GetCache().Find(name);
    }
    if (!EnsureRegister(reg))
        return nullptr;
    return StoreInRegister(reg, data, options, storeTime);
}

// Makes a register usable on its first store and does nothing afterwards. False means that the
// number is out of range or has no kind, and the callers then store nothing.
bool BaseMemory::EnsureRegister(uint32_t reg)
{
    if (reg >= MAX_REGISTERS)
    {
        LogWarning("WARNING: Memory register %u is past the %u registers", reg, MAX_REGISTERS);
        return false;
    }
    if (m_StoredSet.Test(reg))
        return true;
    const ObjectDscr* dscr = m_MemoryManager->Get(reg);
    if (dscr == nullptr)
    {
        LogWarning("WARNING: Memory register %u <%s> has no kind", reg, m_RegCache->GetCache().GetName(reg));
        return false;
    }
    // Room is made in steps of 16: register 5 reserves 16, 20 reserves 32 and 40 reserves 48.
    // Growing can move the registers, so a reference to one must not be kept across this call.
    if (m_Stored.capacity() <= reg)
        m_Stored.reserve(reg < 16 ? 16 : (reg < 32 ? 32 : ((reg + 16) / 16) * 16));
    // Lower numbers skipped so far are filled with empty registers but not marked in m_StoredSet,
    // which is why the passes over m_Stored test that set.
    while (m_Stored.size() <= reg)
        m_Stored.push_back(m_EmptyArray);
    ObjectArray& arr = m_Stored[reg];
    arr.m_Dscr = dscr;
    arr.m_Owner = this;
    arr.m_Hash = 0;
    m_StoredSet.Set(reg, true);
    return true;
}

BaseMemory::ObjectArray& BaseMemory::GetRegister(uint32_t reg)
{
    VESK_ASSERT_TEXT(HasRegister(reg), "m_Stored.Has(reg)");
    return m_Stored[reg];
}

const BaseMemory::ObjectArray& BaseMemory::GetRegister(uint32_t reg) const
{
    VESK_ASSERT_TEXT(HasRegister(reg), "m_Stored.Has(reg)");
    return m_Stored[reg];
}

// Calls the listener without testing it, so the caller must know that there is one; Notify is the
// form that tests.
BaseMemory::Object* BaseMemory::TellStored(Object* object)
{
    m_Listener->OnMemoryChanged(MEMORY_EVENT_STORED, object, utility::Variant::MakeDWORD(0),
                                utility::Variant::MakeDWORD(0));
    return object;
}

void BaseMemory::RefuseStore(uint32_t reg, const ObjectData* data) const
{
    // The second message is reached only with a valid register and description, which leaves the
    // lock as the reason.
    if (!HasRegister(reg) || data == nullptr)
        LogWarning("WARNING: Memory store into register %u refused: %s", reg,
                   data == nullptr ? "no description" : "no such register");
    else
        LogWarning("WARNING: Memory store into register %u refused while the memory forgets", reg);
}

// Finds an object to reuse by the kind's flags and the caller's options, makes room in a full
// register, fills the object and puts it in order. The register must exist and the description
// must not be null. The memory keeps ownership of the object returned.
BaseMemory::Object* BaseMemory::StoreByRules(uint32_t reg, const ObjectData* data, uint32_t options,
                                             float storeTime)
{
    // While this is set, Remove and Update refuse to work, so the list cannot change under the
    // steps below. Every way out has to clear it.
    m_LockMemory = true;
    ObjectArray& arr = m_Stored[reg];
    const ObjectDscr* dscr = arr.m_Dscr;
    const uint32_t flags = dscr->dwFlags;
    auto& list = arr.m_Objects;
    Object* reuse = nullptr;

    // The index of a reused object left in the list (sorted registers refreshed in place).
    constexpr size_t NOT_IN_PLACE = ~size_t(0);
    size_t inPlace = NOT_IN_PLACE;
    // Takes the first match out of the list; from then on only reuse refers to it until it is
    // pushed back.
    auto takeFirst = [&arr](auto match) -> Object*
    {
        for (size_t i = 0; i < arr.m_Objects.size(); ++i)
            if (match(arr.m_Objects[i]))
            {
                Object* o = arr.m_Objects[i];
                EraseAt(arr, i);
                return o;
            }
        return nullptr;
    };

    if ((flags & MemoryKinds::F_SINGLETON) != 0 || (options & STORE_SINGLETON) != 0)
    {
        // The first object is kept for reuse and the others go to the trash, where they stay valid
        // until the next Update deletes them.
        for (size_t i = 1; i < list.size(); ++i)
            ToTrash(list[i]);
        reuse = list.empty() ? nullptr : list.front();
        list.clear();
        arr.m_EntityIndex.clear();
    }
    else if (((flags & MemoryKinds::F_HAS_ENTITY) != 0 &&
              (flags & MemoryKinds::F_ENTITY_SINGLETON) != 0) ||
             (options & STORE_SAME_ENTITY) != 0)
    {
        // A register sorted by entity keeps a refreshed object in its place: its entity, and so
        // its place in the order, stays the same. Its place is the one the lookup found.
        if ((flags & MemoryKinds::F_SORT_ENTITY) != 0)
        {
            reuse = FindSorted(arr, data->m_EntityData);
            if (reuse != nullptr)
                inPlace = size_t(std::find(list.begin(), list.end(), reuse) - list.begin());
        }
        else
            reuse =
                takeFirst([data](const Object* o) { return o->m_Data.m_EntityData == data->m_EntityData; });
    }
    else if ((options & STORE_SAME_MASK) != 0)
        reuse = takeFirst([data](const Object* o) { return o->m_Data.m_Mask == data->m_Mask; });

    // Tried only when no earlier rule found an object; an id of -1 means that the description has
    // none.
    if (reuse == nullptr && (flags & MemoryKinds::F_REPLACE_UNIQUE_ID) != 0 && data->m_Id != -1)
        reuse = takeFirst([data](const Object* o) { return o->m_Data.m_Id == data->m_Id; });

    // A full register gives up its oldest object (the earliest store, the first of equals); an
    // object refreshed in place counts as taken out.
    if (dscr->nMaxObjects > 0)
        while (list.size() - (inPlace != NOT_IN_PLACE ? 1 : 0) >= size_t(dscr->nMaxObjects))
        {
            size_t oldest = NOT_IN_PLACE;
            for (size_t i = 0; i < list.size(); ++i)
                if (i != inPlace && (oldest == NOT_IN_PLACE ||
                                     StartOf(list[i]->m_StoreTimer) < StartOf(list[oldest]->m_StoreTimer)))
                    oldest = i;
            if (oldest == NOT_IN_PLACE)
                break;
            Object* evicted = list[oldest];
            EraseAt(arr, oldest);
            // Taking out an earlier object moves the refreshed one down: with index 1 gone, index
            // 3 becomes 2.
            if (inPlace != NOT_IN_PLACE && oldest < inPlace)
                --inPlace;
            // The first evicted object serves as storage for the new one, which spares an
            // allocation; further ones go to the trash.
            if (reuse == nullptr)
                reuse = evicted;
            else
                ToTrash(evicted);
        }

    if (reuse == nullptr)
        reuse = Object::New();
    if (reuse == nullptr)
    {
        arr.Refresh();
        m_LockMemory = false;
        LogWarning("WARNING: Memory store into register %u refused: no memory for the object", reg);
        return nullptr;
    }

    // Filled before it is pushed, since Refresh sorts by the key, timers and hash that are set
    // here.
    FillStored(reuse, data, options, storeTime, dscr, this);

    if (inPlace == NOT_IN_PLACE)
    {
        PushGrowing(list, reuse);
        arr.Refresh();
    }
    else
    {
        // An object evicted beside the refresh left the entity index to be made again.
        if (arr.m_EntityIndex.empty())
            arr.Sort();
        // The order has not changed, but the description may have, so only the register's hash is
        // computed again.
        if ((flags & MemoryKinds::F_HASH_OBJECTS) != 0)
            arr.m_Hash = arr.CalcHash();
    }
    // Unlocked before the listener is told, so that it can itself store or remove.
    m_LockMemory = false;
    if ((options & STORE_SILENT) == 0 && m_Listener != nullptr)
        Notify(MEMORY_EVENT_STORED, reuse);
    return reuse;
}

// Finds the first object about an entity: through the order in a register sorted by entity, by a
// plain walk in others. Null when the register does not exist or holds none.
BaseMemory::Object* BaseMemory::FindByEntityUnindexed(uint32_t reg, const ai::Object* entity) const
{
    const ObjectArray* arr = FindRegister(reg);
    if (arr == nullptr)
        return nullptr;
    const auto& list = arr->m_Objects;
    if ((arr->GetFlags() & MemoryKinds::F_SORT_ENTITY) != 0)
    {
        return FindSorted(*arr, entity);
    }
    for (Object* o : list)
        if (o->GetEntity() == entity)
            return o;
    return nullptr;
}

BaseMemory::Object* BaseMemory::FindById(uint32_t reg, int32_t id) const
{
    const ObjectArray* arr = FindRegister(reg);
    if (arr == nullptr)
        return nullptr;
    for (Object* o : arr->m_Objects)
        if (o->m_Data.m_Id == id)
            return o;
    return nullptr;
}

// Copies up to max matches into out, in the register's order, and returns how many. The pointers
// still belong to the memory. A missing register, query or output gives 0.
uint32_t BaseMemory::Select(uint32_t reg, const ObjectQuery* query, Object** out, uint32_t max) const
{
    const ObjectArray* arr = FindRegister(reg);
    if (arr == nullptr || query == nullptr || out == nullptr)
        return 0;
    uint32_t n = 0;
    for (Object* o : arr->m_Objects)
    {
        if (n >= max)
            break;
        if (query->Match(o))
            out[n++] = o;
    }
    return n;
}

BaseMemory::Object* BaseMemory::GetBest(uint32_t reg) const
{
    const ObjectArray* arr = FindRegister(reg);
    return arr != nullptr ? arr->GetBest() : nullptr;
}

// Moves every match to the trash, puts the register in order and only then tells the listener,
// which so finds it consistent. The objects are deleted later, by Update.
void BaseMemory::Remove(uint32_t reg, const ObjectQuery* query)
{
    ObjectArray* arr = FindRegister(reg);
    if (arr == nullptr || query == nullptr)
        return;
    if (m_LockMemory)
    {
        LogWarning("WARNING: Memory removal from register %u refused while the memory forgets", reg);
        return;
    }
    auto& list = arr->m_Objects;
    const size_t first = m_Trash.size();
    // Walks from the end, so that erasing an object does not shift those still to be visited.
    for (size_t i = list.size(); i-- > 0;)
        if (query->Match(list[i]))
        {
            ToTrash(list[i]);
            EraseAt(*arr, i);
        }
    if (m_Trash.size() == first)
        return;
    arr->Refresh();
    // The listener may store and remove again: walk by index over the ones taken here.
    const size_t last = m_Trash.size();
    for (size_t i = first; i < last; ++i)
        Notify(MEMORY_EVENT_FORGOTTEN, m_Trash[i]);
}

// When an AI object is destroyed, takes everything remembered about it out of all registers,
// because their entity pointers would no longer be valid. Other events are ignored, and the result
// is true in every case.
bool BaseMemory::OnEvent(int32_t event, utility::Variant first, utility::Variant)
{
    if (event != AI_EVENT_OBJECT_DESTROYED)
        return true;
    if (first.Type != utility::Variant::VARIANT_TYPE_OBJECT &&
        first.Type != utility::Variant::VARIANT_TYPE_ACTOR)
        return true;
    // An actor's AI object is its first base.
    const ai::Object* gone = static_cast<const ai::Object*>(first.GetPointer());
    if (gone == nullptr)
        return true;
    for (uint32_t reg = 0; reg < m_Stored.size(); ++reg)
    {
        if (!m_StoredSet.Test(reg))
            continue;
        ObjectArray& arr = m_Stored[reg];
        for (size_t i = arr.m_Objects.size(); i-- > 0;)
            if (arr.m_Objects[i]->GetEntity() == gone)
            {
                ToTrash(arr.m_Objects[i]);
                EraseAt(arr, i);
            }
        arr.Refresh();
    }
    return true;
}

// The forgetting pass: moves expired objects to the trash, tells the listener about them and then
// deletes all that the trash holds, including what stores and removals left there. Pointers to
// such objects are good only until this runs.
void BaseMemory::Update()
{
    if (m_LockMemory || m_LockUpdate)
    {
        LogWarning("WARNING: A memory's forgetting pass was asked for inside another");
        return;
    }
    m_LockMemory = true;
    m_LockUpdate = true;
    // Marks where this pass begins in the trash. Objects that Remove put there before have already
    // been reported and must not be reported twice.
    const size_t first = m_Trash.size();
    for (uint32_t reg = 0; reg < m_Stored.size(); ++reg)
    {
        if (!m_StoredSet.Test(reg))
            continue;
        ObjectArray& arr = m_Stored[reg];
        const float interval = arr.m_Dscr != nullptr ? arr.m_Dscr->fUpdateInterval : 0.0f;
        // A register whose timer has not started is checked at once, later only when more than its
        // interval has passed.
        if (arr.m_UpdateTimer.IsActive() && !(arr.m_UpdateTimer.GetTime() > interval))
            continue;
        bool taken = false;
        for (size_t i = arr.m_Objects.size(); i-- > 0;)
        {
            Object* o = arr.m_Objects[i];
            // A negative store time means no expiry by age. With a store time of 5 and an interval
            // of 2, an object can outlast its 5 by about 2, until the register's next check.
            if (o->m_StoreTime >= 0.0f && o->m_StoreTimer.IsActive() &&
                o->m_StoreTimer.GetTime() > o->m_StoreTime)
            {
                ToTrash(o);
                EraseAt(arr, i);
                taken = true;
            }
        }
        if (taken)
            arr.Refresh();
        arr.m_UpdateTimer.Disconnect();
        arr.m_UpdateTimer.Start();
    }
    // Stores and removals are allowed again for the listener, but m_LockUpdate stays set: a nested
    // pass would empty the trash while it is being walked here.
    m_LockMemory = false;
    // Fixed before the walk, since a listener that removes objects appends to the trash and Remove
    // reports those itself.
    const size_t last = m_Trash.size();
    for (size_t i = first; i < last; ++i)
        Notify(MEMORY_EVENT_FORGOTTEN, m_Trash[i]);
    for (Object* o : m_Trash)
        Object::Delete(o);
    m_Trash.clear();
    m_LockUpdate = false;
}

// Deletes all objects without events, but leaves the registers set up with their kinds, so that
// later stores can use them directly.
void BaseMemory::Clear()
{
    for (ObjectArray& arr : m_Stored)
    {
        for (Object* o : arr.m_Objects)
            Object::Delete(o);
        arr.m_Objects.clear();
        arr.m_EntityIndex.clear();
        arr.m_Hash = 0;
    }
    for (Object* o : m_Trash)
        Object::Delete(o);
    m_Trash.clear();
}

BufString<64, 0> BaseMemory::GetChannelText(uint32_t, int32_t channel) const
{
    char text[32];
    std::snprintf(text, sizeof(text), "channel: %d", channel);
    return BufString<64, 0>(text);
}

// Writes the flags in binary from the highest set bit down: 5 gives "flags: 101", and 0 gives no
// digits. The longest text takes 7 + 32 characters and the end mark, 40 of the 48 bytes.
BufString<64, 0> BaseMemory::GetFlagsText(uint32_t, uint32_t flags) const
{
    char text[48] = "flags: ";
    size_t n = std::strlen(text);
    bool started = false;
    for (int bit = 31; bit >= 0; --bit)
    {
        const bool on = ((flags >> bit) & 1u) != 0;
        if (on)
            started = true;
        if (started)
            text[n++] = on ? '1' : '0';
    }
    text[n] = '\0';
    return BufString<64, 0>(text);
}

// True blocks a direction for the register and false opens it again. A number past the last
// register is ignored.
void BaseMemory::SetSynchBlock(uint32_t reg, bool give, bool receive)
{
    if (reg >= MAX_REGISTERS)
        return;
    m_SynchGiveBlocked.Set(reg, give);
    m_SynchReceiveBlocked.Set(reg, receive);
}

void BaseMemory::ResetSynch()
{
    m_SynchFlags = 0;
    m_SynchGiveBlocked.Clear();
    m_SynchReceiveBlocked.Clear();
}

} // namespace Vesk::kavrel::ai
