/*
 * Keeps the AI's world objects and dead-body records in two lists that own what they hold, and
 * saves and restores both. GetObject looks for an object of the given type and entity and makes
 * one when there is none, while RemoveObject announces and deletes what an entity has. A body
 * object holds a pointer to its entity's record, so whichever of the two is made second does the
 * linking, and objects are deleted before records. A spin lock guards changes to the record list;
 * one thread cannot take it twice, so the methods ending in Locked expect their caller to hold it.
 */
#include "AI/actors/AI_ObjectsManager.h"

#include <thread>

#include "AI/foundation/AI_Alloc.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_ObjectItems.h"
#include "Core/AssertText.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

namespace
{
struct TypeRow
{
    const char* name;
    uint32_t flags;
};
// Rows are indexed by object type, and saved games store the type as that number. Moving a row, or
// adding one in the middle, would give existing types another name and other flags.
constexpr TypeRow kTypes[Object::OBJECT_TYPE_LAST] = {
    {"Grenade", 5}, {"Body", 1}, {"BaseActor", 5}, {"Knife", 5}, {"Player", 2}, {"NPC", 2}, {"Script", 5},
};

// Holds the dead-body lock for its lifetime.
class DeadBodyGuard
{
public:
    explicit DeadBodyGuard(std::atomic<int32_t>& word) : m_Word(word)
    {
        // The word is 0 when free and 1 when held. Acquire here pairs with the release in the
        // destructor, so the next holder sees the list as the last one left it.
        int32_t expected = 0;
        while (!m_Word.compare_exchange_weak(expected, 1, std::memory_order_acquire))
        {
            // A failed exchange writes the value it saw into expected. Left at 1, the next try
            // would swap 1 for 1 and succeed while another thread still holds the lock.
            expected = 0;
            std::this_thread::yield();
        }
    }
    ~DeadBodyGuard() { m_Word.store(0, std::memory_order_release); }
    DeadBodyGuard(const DeadBodyGuard&) = delete;
    DeadBodyGuard& operator=(const DeadBodyGuard&) = delete;

private:
    std::atomic<int32_t>& m_Word;
};

// One dead-body record of the save: everything but the entity, which goes first.
void SerializeRecord(utility::SerializerEx& pass, DeadBodyInfo& record)
{
    // The same calls write or read, depending on how the pass was opened, so Save and Load cannot
    // drift apart. The order of these lines is the stream's layout: moving one makes existing
    // saves read wrongly.
    pass.Serialize(record.position);
    pass.Serialize(record.timer);
    pass.Serialize(record.flags);
    pass.Serialize(record.light);
    pass.Serialize(record.position2);
    pass.Serialize(record.word);
    pass.Serialize(record.index);
}
} // namespace

ObjectsManager::ObjectsManager(Manager* manager) : IComponent(manager)
{
    // The table is copied because Load may replace names and flags with saved ones, while kTypes
    // stays as the fixed reference for the manual-manage bit.
    for (uint32_t i = 0; i < Object::OBJECT_TYPE_LAST; ++i)
    {
        m_Types[i].name = kTypes[i].name;
        m_Types[i].flags = kTypes[i].flags;
    }
}

ObjectsManager::~ObjectsManager()
{
    DestroyAll();
}

// Used by the destructor and by Load, before it reads and again when it fails. Unlike RemoveObject
// it sends no event. Objects go before records, so no listed object is left pointing to a freed
// record.
void ObjectsManager::DestroyAll()
{
    // Each object's destructor takes it out of the Space.
    for (uint32_t i = 0; i < m_Objects.Size(); ++i)
        utility::delete_static<Object>(m_Objects[i]);
    m_Objects.Clear();
    DeadBodyGuard guard(m_LockDeadBodies);
    for (uint32_t i = 0; i < m_DeadBodies.Size(); ++i)
        FreeDeadBody(m_DeadBodies[i]);
    m_DeadBodies.Clear();
}

const ObjectsManager::TypeInfo& ObjectsManager::GetInfo(uint32_t type) const
{
    VESK_ASSERT_TEXT(type < Object::OBJECT_TYPE_LAST, "type < OBJECT_TYPE_LAST");
    // A type out of range falls back to row 0, so the returned reference is always valid. With
    // seven types, asking for type 7 gives the same row as asking for type 0.
    return m_Types[type < Object::OBJECT_TYPE_LAST ? type : 0];
}

void ObjectsManager::UpdateMain()
{
    for (uint32_t i = 0; i < m_Objects.Size(); ++i)
        m_Objects[i]->UpdateFromEntity();
}

void ObjectsManager::UpdateAsync()
{
    for (uint32_t i = 0; i < m_Objects.Size(); ++i)
        m_Objects[i]->UpdateSpace();
}

bool ObjectsManager::OnEvent(int32_t kind, utility::Variant first, utility::Variant second)
{
    for (uint32_t i = 0; i < m_Objects.Size(); ++i)
        m_Objects[i]->OnEvent(kind, first, second);
    // What the objects made of the event is not passed back: the result is true even with an empty
    // list.
    return true;
}

// ---- objects --------------------------------------------------------------------------------

Object* ObjectsManager::GetObject(uint32_t type, BaseEntity* entity)
{
    VESK_ASSERT_TEXT(type < Object::OBJECT_TYPE_LAST, "type < OBJECT_TYPE_LAST");
    if (type >= Object::OBJECT_TYPE_LAST)
        return nullptr;
    VESK_ASSERT_TEXT((GetInfo(type).flags & F_MANUALMANAGE) == 0, "(GetInfo(type).flags & F_MANUALMANAGE) == FALSE");
    // Manually managed types are made elsewhere, so they are refused here, as is a null entity.
    // Callers must be ready for a null result, which also comes when the object cannot be made.
    if ((GetInfo(type).flags & F_MANUALMANAGE) != 0 || entity == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < m_Objects.Size(); ++i)
        if (m_Objects[i]->GetType() == type && m_Objects[i]->GetEntity() == entity)
            return m_Objects[i];
    // Reached only when the search found no such pair, which keeps the list to one object per type
    // and entity.
    Object* object = Object::New(type, entity, m_Manager);
    if (object == nullptr)
        return nullptr;
    if (type == Object::OBJECT_TYPE_BODY)
    {
        // If the death was recorded before this object existed, the record is attached now. In the
        // opposite order AddDeadBody does the linking.
        DeadBodyGuard guard(m_LockDeadBodies);
        if (DeadBodyInfo* record = FindDeadBodyLocked(entity))
            object->SetDeadBodyObject(record);
    }
    m_Objects.PushBack(object);
    return object;
}

void ObjectsManager::RemoveObject(BaseEntity* entity)
{
    // Every object of the entity goes, each with its event: one left behind would keep no entity
    // (the event drops it) and could not be saved.
    // They are taken out of the list first, since the event clears the entity of the others.
    BufArray<Object*, 8> leaving;
    // Walking from the end means Erase only disturbs places already visited: with three objects
    // the loop looks at 2, 1, 0. A null entity skips the loop, so objects without an entity are
    // not matched by it.
    for (uint32_t i = m_Objects.Size(); entity != nullptr && i-- > 0;)
        if (m_Objects[i]->GetEntity() == entity)
        {
            leaving.PushBack(m_Objects[i]);
            m_Objects.Erase(i);
        }
    for (uint32_t i = 0; i < leaving.Size(); ++i)
    {
        // The event carries the object's pointer, so it must go out before the object is deleted.
        m_Manager->OnEvent(0, utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_OBJECT, leaving[i]),
                           utility::Variant::MakeDWORD(0));
        utility::delete_static<Object>(leaving[i]);
    }
    // Records are handled after the objects, when no body object of this entity is left to point
    // at one. The list holds at most one record per entity, so the search stops at the first
    // match.
    DeadBodyGuard guard(m_LockDeadBodies);
    for (uint32_t i = 0; i < m_DeadBodies.Size(); ++i)
        if (m_DeadBodies[i]->ParentActor == entity)
        {
            DeadBodyInfo* record = m_DeadBodies[i];
            m_DeadBodies.Erase(i);
            FreeDeadBody(record);
            break;
        }
}

// An entity may have several objects of different types; the one earliest in the list is returned,
// whatever its type.
Object* ObjectsManager::FindObjectByEntity(const BaseEntity* entity) const
{
    for (uint32_t i = 0; i < m_Objects.Size(); ++i)
        if (m_Objects[i]->GetEntity() == entity)
            return m_Objects[i];
    return nullptr;
}

Object* ObjectsManager::FindObjectById(uint32_t id) const
{
    for (uint32_t i = 0; i < m_Objects.Size(); ++i)
        if (m_Objects[i]->GetEntityId() == id)
            return m_Objects[i];
    return nullptr;
}

Object* ObjectsManager::FindObjectByLuaObject(const ::Vesk::ILuaObject* object) const
{
    // The object is converted to its ILuaObject base before comparing, because that base may lie
    // at another address than the Object itself.
    for (uint32_t i = 0; i < m_Objects.Size(); ++i)
        if (static_cast<const ::Vesk::ILuaObject*>(m_Objects[i]) == object)
            return m_Objects[i];
    return nullptr;
}

// The position is what saved references store for an object. It holds only while the list does not
// change, since RemoveObject erases entries.
int32_t ObjectsManager::GetObjectIndex(const Object* object) const
{
    for (uint32_t i = 0; i < m_Objects.Size(); ++i)
        if (m_Objects[i] == object)
            return int32_t(i);
    return -1;
}

Object* ObjectsManager::GetObjectByIndex(uint32_t index) const
{
    VESK_ASSERT_TEXT(index != VESK_INVALID, "ptrId != VESK_INVALID");
    VESK_ASSERT_TEXT(index < m_Objects.Size(), "ptrId < m_Objects.Size()");
    return index < m_Objects.Size() ? m_Objects[index] : nullptr;
}

// ---- dead bodies ----------------------------------------------------------------------------

DeadBodyInfo* ObjectsManager::FindDeadBodyLocked(const BaseEntity* entity) const
{
    for (uint32_t i = 0; i < m_DeadBodies.Size(); ++i)
        if (m_DeadBodies[i]->ParentActor == entity)
            return m_DeadBodies[i];
    return nullptr;
}

// The caller must hold the lock and make sure the entity has no record yet; the assert only
// reports a second one.
DeadBodyInfo* ObjectsManager::AddDeadBodyLocked(BaseEntity* entity)
{
    for (uint32_t i = 0; i < m_DeadBodies.Size(); ++i)
        VESK_ASSERT_TEXT(m_DeadBodies[i]->ParentActor != entity, "m_DeadBodies[i]->ParentActor != entity");
    return NewDeadBodyLocked(entity);
}

// Makes a record without looking for an earlier one. Load needs this: several loaded records may
// have no entity, and AddDeadBodyLocked's assert would take the second of them for a duplicate.
// When the allocation fails, the list is left alone and null is returned.
DeadBodyInfo* ObjectsManager::NewDeadBodyLocked(BaseEntity* entity)
{
    DeadBodyInfo* record = utility::new_static<DeadBodyInfo>(entity);
    if (record != nullptr)
        m_DeadBodies.PushBack(record);
    return record;
}

DeadBodyInfo* ObjectsManager::AddDeadBody(BaseEntity* entity)
{
    // The lock is held until the links are made, so GetObject cannot look for the record halfway
    // through.
    DeadBodyGuard guard(m_LockDeadBodies);
    DeadBodyInfo* record = AddDeadBodyLocked(entity);
    // The body's object may have come first (the character's fall reached the AI before his
    // death): it takes its record now, or no message about the body could ever reach it.
    for (uint32_t i = 0; record != nullptr && i < m_Objects.Size(); ++i)
        if (m_Objects[i]->IsBody() && m_Objects[i]->GetEntity() == entity &&
            m_Objects[i]->GetDeadBodyObject() == nullptr)
            m_Objects[i]->SetDeadBodyObject(record);
    return record;
}

// The lock is released on return, so the pointer is good only until RemoveObject or DestroyAll
// frees the record.
DeadBodyInfo* ObjectsManager::FindDeadBody(const BaseEntity* entity)
{
    DeadBodyGuard guard(m_LockDeadBodies);
    return FindDeadBodyLocked(entity);
}

// Both callers hold the lock and take the record out of the list themselves. The timer is
// disconnected while the record it lies in still exists.
void ObjectsManager::FreeDeadBody(DeadBodyInfo* record)
{
    record->timer.Disconnect();
    utility::delete_static<DeadBodyInfo>(record);
}

int32_t ObjectsManager::GetDeadBodyIndex(const DeadBodyInfo* record) const
{
    for (uint32_t i = 0; i < m_DeadBodies.Size(); ++i)
        if (m_DeadBodies[i] == record)
            return int32_t(i);
    return -1;
}

DeadBodyInfo* ObjectsManager::GetDeadBodyByIndex(uint32_t index) const
{
    VESK_ASSERT_TEXT(index != VESK_INVALID, "ptrId != VESK_INVALID");
    VESK_ASSERT_TEXT(index < m_DeadBodies.Size(), "ptrId < m_DeadBodies.Size()");
    return index < m_DeadBodies.Size() ? m_DeadBodies[index] : nullptr;
}

// ---- save -----------------------------------------------------------------------------------

bool ObjectsManager::Save(ISave* stream)
{
    utility::SerializerEx pass(m_Manager);
    if (!pass.Begin(nullptr, stream, AI_DATA_VERSION, 0))
        return false;
    // The stream holds, in order: the dead-body code, the record count and records, the object
    // count with a type and entity for each, the type count and table, the objects code, and last
    // each object's own data. Load reads the same sequence.
    pass.Save(DEAD_BODIES_CODE);
    pass.Save(int32_t(m_DeadBodies.Size()));
    for (uint32_t i = 0; i < m_DeadBodies.Size(); ++i)
    {
        DeadBodyInfo* record = m_DeadBodies[i];
        // The entity comes first because Load needs it to check for a duplicate and to make the
        // record before the other fields have a place to go.
        pass.Save(utility::EntityItem{&record->ParentActor});
        SerializeRecord(pass, *record);
    }
    // The list of types and entities is written apart from the objects' data, so that Load can
    // make every object before it reads the data of the first.
    pass.Save(int32_t(m_Objects.Size()));
    for (uint32_t i = 0; i < m_Objects.Size(); ++i)
    {
        Object* object = m_Objects[i];
        VESK_ASSERT_TEXT(object != nullptr, "object != NULL");
        VESK_ASSERT_TEXT(object->GetEntity() != nullptr, "object->GetEntity() != NULL");
        BaseEntity* entity = object->GetEntity();
        pass.Save(object->GetType());
        pass.Save(utility::EntityItem{&entity});
    }
    // Load checks this count, so a save made with another number of types is refused instead of
    // being read out of step.
    pass.Save(uint32_t(Object::OBJECT_TYPE_LAST));
    for (uint32_t i = 0; i < Object::OBJECT_TYPE_LAST; ++i)
    {
        pass.Save(m_Types[i].flags);
        pass.Save(m_Types[i].name);
    }
    pass.Save(int32_t(OBJECTS_CODE));
    for (uint32_t i = 0; i < m_Objects.Size() && !pass.HasError(); ++i)
        if (!m_Objects[i]->Save(stream))
            pass.SetError("Can't save object");
    return !pass.HasError();
}

bool ObjectsManager::Load(ILoad* stream)
{
    // The assert expects an empty list, but the call below clears leftovers anyway, dead-body
    // records included.
    VESK_ASSERT_TEXT(m_Objects.Size() == 0, "m_Objects.Size() == 0");
    DestroyAll();
    utility::SerializerEx pass(stream, AI_DATA_VERSION, 0, m_Manager);
    if (pass.HasError())
        return false;
    pass.Check(DEAD_BODIES_CODE);
    int32_t bodies = 0;
    pass.Load(bodies);
    // A count the stream cannot hold is refused before anything is made for it.
    if (!pass.HasError() && (bodies < 0 || uint32_t(bodies) > MAX_SAVED_DEAD_BODIES))
    {
        LogPrintf("WARNING: Saved dead bodies <%d> out of range", bodies);
        pass.SetError("Loaded object is incorrect");
    }
    // Records are restored before objects, because GetObject attaches a body's record while it
    // makes the body and would find none in the other order.
    for (int32_t i = 0; i < bodies && !pass.HasError(); ++i)
    {
        BaseEntity* entity = nullptr;
        utility::EntityItem item{&entity};
        pass.Load(item);
        if (pass.HasError())
            break;
        DeadBodyInfo* record = nullptr;
        {
            DeadBodyGuard guard(m_LockDeadBodies);
            // A second record of one entity would break the one-record rule: refused. A record
            // whose entity is gone from the game stays, with no entity.
            if (entity != nullptr && FindDeadBodyLocked(entity) != nullptr)
                pass.SetError("Loaded object is incorrect");
            else
                record = NewDeadBodyLocked(entity);
        }
        // Null means either a duplicate entity or a failed allocation; both end the load.
        if (record == nullptr)
        {
            pass.SetError("Loaded object is incorrect");
            break;
        }
        SerializeRecord(pass, *record);
    }
    int32_t objects = 0;
    pass.Load(objects);
    if (!pass.HasError() && (objects < 0 || uint32_t(objects) > MAX_SAVED_OBJECTS))
    {
        LogPrintf("WARNING: Saved objects <%d> out of range", objects);
        pass.SetError("Loaded object is incorrect");
    }
    // Objects are appended in their saved order, so positions stored in the stream mean the same
    // objects as before. The tests ahead of GetObject in the condition turn a bad type or entity
    // into a load error before GetObject's asserts can see it.
    for (int32_t i = 0; i < objects && !pass.HasError(); ++i)
    {
        uint32_t type = 0;
        BaseEntity* entity = nullptr;
        utility::EntityItem item{&entity};
        pass.Load(type);
        pass.Load(item);
        if (pass.HasError())
            break;
        // Only types made here, with an entity that exists.
        if (type >= Object::OBJECT_TYPE_LAST || (kTypes[type].flags & F_MANUALMANAGE) != 0 || entity == nullptr ||
            GetObject(type, entity) == nullptr)
            pass.SetError("Loaded object is incorrect");
    }
    pass.Check(uint32_t(Object::OBJECT_TYPE_LAST));
    // The table is read into a local copy first, so a stream that breaks off halfway leaves
    // m_Types unchanged.
    TypeInfo types[Object::OBJECT_TYPE_LAST];
    for (uint32_t i = 0; i < Object::OBJECT_TYPE_LAST && !pass.HasError(); ++i)
    {
        pass.Load(types[i].flags);
        pass.Load(types[i].name);
    }
    // Which types are made here is this program's rule, not the saved game's: the saved table
    // keeps the constructed manual-manage bit.
    if (!pass.HasError())
        for (uint32_t i = 0; i < Object::OBJECT_TYPE_LAST; ++i)
        {
            m_Types[i] = types[i];
            // The manual-manage bit comes from kTypes and the other bits from the save. If the
            // save has the bit set and kTypes has it clear, the result has it clear.
            m_Types[i].flags = (types[i].flags & ~F_MANUALMANAGE) | (kTypes[i].flags & F_MANUALMANAGE);
        }
    pass.Check(int32_t(OBJECTS_CODE));
    for (uint32_t i = 0; i < m_Objects.Size() && !pass.HasError(); ++i)
    {
        Object* object = m_Objects[i];
        // Taken before the object's own Load, which may overwrite both.
        const uint32_t type = object->GetType();
        BaseEntity* entity = object->GetEntity();
        // An object's own record must name the type and entity it was listed with.
        if (!object->Load(stream) || object->GetType() != type || object->GetEntity() != entity)
            pass.SetError("Can't load object");
    }
    // Nothing half-loaded stays: a load that failed leaves no objects and no records.
    if (pass.HasError())
        DestroyAll();
    return !pass.HasError();
}

} // namespace Vesk::kavrel::ai
