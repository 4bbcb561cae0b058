// The exchange between two actors' memories: for every kind marked for synchronisation each
// memory receives copies of the objects the other has and it lacks, once they have been known
// long enough to travel the distance between the actors at the kind's speed, and never beyond
// the kind's radius. Registers sorted by entity or by object hash are compared by one merge over
// the two sorted lists; equal registers are caught by their fingerprints first.
#include <cmath>
#include <vector>

#include "AI/foundation/AI_Alloc.h"
#include "AI/actors/AI_BaseMemory.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

namespace
{

using List = std::vector<MemoryObject*, DynamicStdAllocator<MemoryObject*>>;

// The objects of from whose key (entity id or object hash) is not in to, in register order: an
// ordered difference of two lists sorted by that key. Within a run of equal entity ids (two AI
// objects may share one) an object counts as present only when the same entity is there.
template <class Key, class Same>
void Difference(const MemoryObjectArray& from, const MemoryObjectArray& to, List& out, Key key, Same same)
{
    const auto& a = from.m_Objects;
    const auto& b = to.m_Objects;
    const size_t na = a.size();
    const size_t nb = b.size();
    size_t j = 0;
    uint32_t kb = nb != 0 ? key(b[0]) : 0u;
    for (size_t i = 0; i < na; ++i)
    {
        const uint32_t k = key(a[i]);
        while (j < nb && kb < k)
            kb = ++j < nb ? key(b[j]) : 0u;
        bool present = false;
        if (j < nb && kb == k)
            for (size_t r = j; r < nb && key(b[r]) == k && !present; ++r)
                present = same(a[i], b[r]);
        if (!present)
            out.push_back(a[i]);
    }
}

float SeenAge(const MemoryObject* object)
{
    return object != nullptr && object->m_SeenTimer.IsActive() ? object->m_SeenTimer.GetTime() : INFINITY;
}

} // namespace

void BaseMemory::SetSynchBlocked(uint32_t reg, uint32_t which, bool on)
{
    VESK_ASSERT_TEXT(reg != VESK_INVALID, "reg != VESK_INVALID");
    if (reg >= MAX_REGISTERS)
        return;
    if ((which & 0x1u) != 0)
        m_SynchGiveBlocked.Set(reg, on);
    if ((which & 0x2u) != 0)
        m_SynchReceiveBlocked.Set(reg, on);
}

bool BaseMemory::CanPassOn(const Object* object, const float* distance)
{
    if (object == nullptr || object->m_Dscr == nullptr)
        return false;
    const ObjectDscr* dscr = object->m_Dscr;
    if ((dscr->dwFlags & DSCR_SYNCH_NOT_PASSED_ON) != 0 && (object->m_Flags & Object::F_SYNCHRONIZED) != 0)
        return false;
    if (distance == nullptr)
        return true;
    if (*distance > dscr->fSynchronizeRadius)
        return false;
    VESK_ASSERT_TEXT(object->m_StoreTimer.IsActive(), "m_StoreTimer.IsActive()");
    if (!object->m_StoreTimer.IsActive())
        return false;
    return object->m_StoreTimer.GetTime() * dscr->fSynchronizeSpeed > *distance;
}

bool BaseMemory::ObjectDataEquals(const Object* a, const Object* b)
{
    return a != nullptr && b != nullptr && a->m_Data == b->m_Data;
}

bool BaseMemory::Equals(const ObjectArray& a, const ObjectArray& b)
{
    VESK_ASSERT_TEXT(a.m_Dscr == b.m_Dscr, "arr1.m_Dscr == arr2.m_Dscr");
    if (a.Size() != b.Size())
        return false;
    const uint32_t flags = a.GetFlags();
    if ((flags & MemoryKinds::F_HASH_OBJECTS) != 0)
        return a.m_Hash == b.m_Hash;
    if ((flags & MemoryKinds::F_SORT_ENTITY) != 0)
    {
        for (uint32_t i = 0; i < a.Size(); ++i)
            if (a[i]->GetEntity() != b[i]->GetEntity())
                return false;
        return true;
    }
    if ((flags & MemoryKinds::F_HASH_SORT) != 0)
    {
        for (uint32_t i = 0; i < a.Size(); ++i)
            if (a[i]->m_Hash != b[i]->m_Hash)
                return false;
        return true;
    }
    auto covered = [](const ObjectArray& x, const ObjectArray& y)
    {
        for (const Object* o : x.m_Objects)
        {
            bool found = false;
            for (const Object* p : y.m_Objects)
                if (ObjectDataEquals(o, p))
                {
                    found = true;
                    break;
                }
            if (!found)
                return false;
        }
        return true;
    };
    return covered(a, b) && covered(b, a);
}

bool BaseMemory::Synchronize(BaseMemory* m1, BaseMemory* m2, const float* distance)
{
    VESK_ASSERT_TEXT(m1 != nullptr, "bm1 != NULL");
    VESK_ASSERT_TEXT(m2 != nullptr, "bm2 != NULL");
    if (m1 == nullptr || m2 == nullptr || m1 == m2)
        return false;
    VESK_ASSERT_TEXT(m1->m_MemoryManager == m2->m_MemoryManager, "bm1->m_MemoryManager == bm2->m_MemoryManager");
    VESK_ASSERT_TEXT(m1->m_RegCache == m2->m_RegCache, "bm1->m_RegCache == bm2->m_RegCache");
    if (m1->m_MemoryManager != m2->m_MemoryManager || m1->m_RegCache != m2->m_RegCache)
        return false;
    const bool oneToTwo = (m1->m_SynchFlags & SYNCH_F_NO_SORTED) == 0 && (m2->m_SynchFlags & SYNCH_F_RECEIVED) == 0;
    const bool twoToOne = (m2->m_SynchFlags & SYNCH_F_NO_SORTED) == 0 && (m1->m_SynchFlags & SYNCH_F_RECEIVED) == 0;

    bool received = false;
    List toOne;
    List toTwo;
    uint32_t registers = m1->m_RegCache->GetCache().Size();
    if (registers > MAX_REGISTERS)
        registers = MAX_REGISTERS;
    for (uint32_t reg = 0; reg < registers; ++reg)
    {
        const ObjectDscr* dscr = m1->m_MemoryManager->Get(reg);
        if (dscr == nullptr)
            continue;
        if ((dscr->dwFlags & MemoryKinds::F_SYNCHRONIZE) == 0 || (!m1->HasRegister(reg) && !m2->HasRegister(reg)))
            continue;
        if (!m1->EnsureRegister(reg) || !m2->EnsureRegister(reg))
            continue;
        ObjectArray& a1 = m1->m_Stored[reg];
        ObjectArray& a2 = m2->m_Stored[reg];
        VESK_ASSERT_TEXT(a1.m_Dscr == dscr, "arr1.m_Dscr == dscr");
        VESK_ASSERT_TEXT(a2.m_Dscr == dscr, "arr2.m_Dscr == dscr");
        const bool give12 = oneToTwo && !m1->m_SynchGiveBlocked.Test(reg) && !m2->m_SynchReceiveBlocked.Test(reg);
        const bool give21 = twoToOne && !m2->m_SynchGiveBlocked.Test(reg) && !m1->m_SynchReceiveBlocked.Test(reg);
        if (Equals(a1, a2))
            continue;
        toOne.clear();
        toTwo.clear();
        // At most the whole of each side passes: one allocation per list and pairing.
        if (give21 && toOne.capacity() < a2.Size())
            toOne.reserve(a2.Size());
        if (give12 && toTwo.capacity() < a1.Size())
            toTwo.reserve(a1.Size());
        const uint32_t flags = dscr->dwFlags;
        if ((flags & MemoryKinds::F_SORT_ENTITY) != 0 && (flags & MemoryKinds::F_HAS_ENTITY) != 0)
        {
            auto key = [](const Object* o) { return o->m_EntityKey; };
            auto same = [](const Object* o, const Object* p) { return o->GetEntity() == p->GetEntity(); };
            if (give12)
                Difference(a1, a2, toTwo, key, same);
            if (give21)
                Difference(a2, a1, toOne, key, same);
        }
        else if ((flags & MemoryKinds::F_HASH_OBJECTS) != 0 && (flags & MemoryKinds::F_HASH_SORT) != 0)
        {
            auto key = [](const Object* o) { return o->m_Hash; };
            auto same = [](const Object*, const Object*) { return true; };
            if (give12)
                Difference(a1, a2, toTwo, key, same);
            if (give21)
                Difference(a2, a1, toOne, key, same);
        }
        else if ((flags & DSCR_SYNCH_BEST) != 0 || (flags & MemoryKinds::F_SINGLETON) != 0)
        {
            // The younger best object goes to the other side, whatever the switches say.
            Object* b1 = a1.GetBest();
            Object* b2 = a2.GetBest();
            const float age1 = SeenAge(b1);
            const float age2 = SeenAge(b2);
            // Two empty registers give two infinite ages, whose difference does not compare.
            if (std::fabs(age1 - age2) > 0.01f)
            {
                if (age1 < age2 && b1 != nullptr)
                    toTwo.push_back(b1);
                else if (age2 < age1 && b2 != nullptr)
                    toOne.push_back(b2);
            }
        }
        else
        {
            VESK_ASSERT_TEXT(false, "NULL");
            continue;
        }
        const bool one = !toOne.empty() && m1->ReceiveFrom(m2, reg, toOne.data(), uint32_t(toOne.size()), distance);
        const bool two = !toTwo.empty() && m2->ReceiveFrom(m1, reg, toTwo.data(), uint32_t(toTwo.size()), distance);
        received = received || one || two;
    }
    return received;
}

bool BaseMemory::ReceiveFrom(BaseMemory* source, uint32_t reg, Object* const* list, uint32_t count,
                             const float* distance)
{
    VESK_ASSERT_TEXT(source != nullptr, "source != NULL");
    VESK_ASSERT_TEXT(reg != VESK_INVALID, "reg != VESK_INVALID");
    if (source == nullptr || !HasRegister(reg) || (list == nullptr && count != 0))
        return false;
    // Any number of objects passes: the pairs are kept in a growing list, never a fixed array.
    struct Passed
    {
        Object* given;
        Object* made;
    };
    std::vector<Passed, DynamicStdAllocator<Passed>> passed;
    for (uint32_t i = 0; i < count; ++i)
    {
        Object* o = list[i];
        if (o == nullptr || !CanPassOn(o, distance))
            continue;
        Object* made = StoreInRegister(reg, &o->m_Data, STORE_SILENT, o->m_StoreTime);
        if (made == nullptr)
            continue;
        made->m_SeenTimer = o->m_SeenTimer;
        made->m_Flags |= Object::F_SYNCHRONIZED;
        passed.push_back(Passed{o, made});
    }
    if (passed.empty())
        return false;
    // A refresh of the seen timer may change a time-sorted register's order.
    m_Stored[reg].Refresh();
    for (const Passed& p : passed)
    {
        if (source->m_Listener != nullptr)
            source->m_Listener->OnMemoryChanged(
                MEMORY_EVENT_PASSED, p.given,
                utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_MEMORY_LISTENER, m_Listener),
                utility::Variant::MakeDWORD(0));
        Notify(MEMORY_EVENT_RECEIVED, p.made);
    }
    return true;
}

} // namespace Vesk::kavrel::ai
