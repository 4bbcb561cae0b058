// The memory's save record inside the actor's: 'MEMO', the existing registers by kind name (so a
// save stays readable when the configuration adds or reorders kinds) with their objects in
// register order, the synchronisation switches and block sets, and the two re-entry flags.
// Hashes, fingerprints, owners and descriptors are not written: loading rebuilds them.
#include <cstring>

#include "AI/actors/AI_BaseMemory.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Object.h"
#include "AI/manager/AI_ObjectItems.h"
#include "AI/foundation/AI_SaveReferences.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "Core/AssertText.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

namespace
{
using utility::SerializerEx;

constexpr uint16_t MEMORY_DATA_VERSION = 0x1000;
constexpr uint32_t MEMORY_CHECK = 0x4D454D4F; // 'MEMO'
constexpr uint32_t NAME_CAPACITY = 16;

void SaveObject(SerializerEx& pass, const MemoryObject& object)
{
    const MemoryObjectData& d = object.m_Data;
    pass.Save(object.m_Flags);
    pass.Save(object.m_StoreTime);
    pass.Save(object.m_StoreTimer);
    pass.Save(object.m_SeenTimer);
    pass.Save(d.m_Mask);
    pass.Save(uint32_t(d.m_Id));
    pass.Save(d.m_Param);
    Object* entity = d.m_EntityData;
    pass.Save(utility::ObjectItem{&entity});
    pass.SaveFixArray(d.m_Params, [](SerializerEx& s, const uint32_t& v) { s.Save(v); });
    pass.SaveFixArray(d.m_Positions, [](SerializerEx& s, const Vector3& v) { s.Save(v); });
    pass.Save(BufString<32, 0>(d.m_Name.Get()));
    pass.SaveFixArray(d.m_Values, [](SerializerEx& s, const float& v) { s.Save(v); });
}

// Reads one object's fields into a new object; false (the pass in error) when any is missing.
bool LoadObject(SerializerEx& pass, MemoryObject& object)
{
    MemoryObjectData& d = object.m_Data;
    d.Clear();
    pass.Load(object.m_Flags);
    pass.Load(object.m_StoreTime);
    pass.Load(object.m_StoreTimer);
    pass.Load(object.m_SeenTimer);
    pass.Load(d.m_Mask);
    uint32_t id = 0;
    pass.Load(id);
    d.m_Id = int32_t(id);
    pass.Load(d.m_Param);
    Object* entity = nullptr;
    utility::ObjectItem entityItem{&entity};
    pass.Load(entityItem);
    d.m_EntityData = entity;
    pass.LoadFixArray(d.m_Params, [](SerializerEx& s, uint32_t& v) { s.Load(v); });
    pass.LoadFixArray(d.m_Positions, [](SerializerEx& s, Vector3& v) { s.Load(v); });
    BufString<32, 0> name;
    pass.Load(name);
    if (!pass.HasError())
    {
        // A name longer than the record holds was not written by this program.
        if (name.Length() > NAME_CAPACITY)
            pass.SetError("Loaded object is incorrect");
        else
            d.m_Name = name;
    }
    pass.LoadFixArray(d.m_Values, [](SerializerEx& s, float& v) { s.Load(v); });
    return !pass.HasError();
}

} // namespace

bool BaseMemory::Save(ISave* stream, Manager* manager)
{
    VESK_ASSERT_TEXT(m_RegCache != nullptr, "m_RegCache != NULL");
    if (stream == nullptr || m_RegCache == nullptr)
        return false;
    SerializerEx pass(manager);
    if (!pass.Begin(nullptr, stream, MEMORY_DATA_VERSION, 0))
        return false;
    pass.CheckFourCC(MEMORY_CHECK);
    const RegCache& names = m_RegCache->GetCache();
    const uint32_t slots = names.Size() < MAX_REGISTERS ? names.Size() : MAX_REGISTERS;
    int32_t count = 0;
    for (uint32_t reg = 0; reg < slots; ++reg)
        count += HasRegister(reg) ? 1 : 0;
    pass.Save(count);
    for (uint32_t reg = 0; reg < slots; ++reg)
    {
        if (!HasRegister(reg))
            continue;
        const ObjectArray& arr = m_Stored[reg];
        pass.Save(BufString<32, 0>(names.GetName(reg)));
        pass.Save(arr.m_UpdateTimer);
        pass.Save(int32_t(arr.Size()));
        for (const MemoryObject* object : arr.m_Objects)
            SaveObject(pass, *object);
    }
    pass.Save(m_SynchFlags);
    pass.Save(BitSet<1>(m_SynchGiveBlocked.GetWords(), 0));
    pass.Save(BitSet<1>(m_SynchReceiveBlocked.GetWords(), 0));
    pass.Save(m_LockMemory);
    pass.Save(m_LockUpdate);
    return !pass.HasError();
}

bool BaseMemory::Load(ILoad* stream, Manager* manager)
{
    VESK_ASSERT_TEXT(m_RegCache != nullptr, "m_RegCache != NULL");
    if (stream == nullptr || m_RegCache == nullptr)
        return false;
    // The memory holds what the record holds: whatever it knew before goes first.
    Clear();
    m_Stored.clear();
    m_StoredSet.Clear();
    SerializerEx pass(manager);
    if (!pass.Begin(stream, nullptr, MEMORY_DATA_VERSION, 0))
        return false;
    pass.CheckFourCC(MEMORY_CHECK);
    int32_t count = 0;
    pass.Load(count);
    if (!pass.HasError() && (count < 0 || uint32_t(count) > MAX_REGISTERS))
        pass.SetError("Loaded object is incorrect");
    // Every register costs bytes of the stream, so the loop ends with the stream at the latest.
    for (int32_t i = 0; i < count && !pass.HasError(); ++i)
    {
        BufString<32, 0> name;
        pass.Load(name);
        if (pass.HasError())
            break;
        const uint32_t reg = m_RegCache->GetCache().Find(name.Get());
        if (reg == VESK_INVALID || reg >= MAX_REGISTERS || m_MemoryManager->Get(reg) == nullptr)
        {
            LogPrintf("Bad memory register: %s", name.Get());
            return false;
        }
        // Each kind is written once; a second record of it is not this program's.
        if (HasRegister(reg) || !EnsureRegister(reg))
        {
            pass.SetError("Loaded object is incorrect");
            break;
        }
        ObjectArray& arr = m_Stored[reg];
        pass.Load(arr.m_UpdateTimer);
        int32_t objects = 0;
        pass.Load(objects);
        if (!pass.HasError() && objects < 0)
            pass.SetError("Loaded object is incorrect");
        for (int32_t n = 0; n < objects && !pass.HasError(); ++n)
        {
            MemoryObject* object = MemoryObject::New();
            if (object == nullptr)
            {
                pass.SetError("Out of memory objects");
                break;
            }
            if (!LoadObject(pass, *object))
            {
                MemoryObject::Delete(object);
                break;
            }
            object->m_Owner = this;
            object->m_Dscr = arr.m_Dscr;
            object->m_EntityKey = object->m_Data.m_EntityData != nullptr ? object->m_Data.m_EntityData->GetEntityId() : 0u;
            object->m_Hash = object->m_Data.Hash();
            arr.m_Objects.push_back(object);
        }
        // The saved order stands for time-ordered kinds; entity and hash orders are made again,
        // as the object hashes and entity ids of this run may differ.
        const uint32_t flags = arr.GetFlags();
        if ((flags & MemoryKinds::F_SORT_ENTITY) != 0 || (flags & MemoryKinds::F_TIME_OBJ_SORT) == 0)
            arr.Sort();
        arr.m_Hash = (flags & MemoryKinds::F_HASH_OBJECTS) != 0 ? arr.CalcHash() : 0u;
    }
    pass.Load(m_SynchFlags);
    BitSet<1> give;
    BitSet<1> receive;
    pass.Load(give);
    pass.Load(receive);
    if (!pass.HasError())
    {
        m_SynchGiveBlocked = BitSet<BASE_BITSET_SIZE>(give.GetWords(), 0);
        m_SynchReceiveBlocked = BitSet<BASE_BITSET_SIZE>(receive.GetWords(), 0);
    }
    // The re-entry guards are read to keep the stream aligned, never applied: a memory is not
    // inside a store or a forgetting pass when it is loaded.
    bool lockMemory = false;
    bool lockUpdate = false;
    pass.Load(lockMemory);
    pass.Load(lockUpdate);
    return !pass.HasError();
}

} // namespace Vesk::kavrel::ai
