/*
 * Maps pointers to 32-bit ids and back, with one mutex per table held over each access to the
 * slots, free list and map. Adding reuses a freed slot or appends one and raises its generation,
 * which outdated ids then fail to match. The map holds one id per registered pointer, so adding a
 * pointer twice gives the same id.
 */
#include "TerrainWorld/TWorldHandles.h"

namespace Vesk
{

namespace
{
constexpr uint32_t kIndexMask = TWorldHandleTable::kMaxSlots - 1;
constexpr uint32_t kMaxGeneration = 255;
} // namespace

uint32_t TWorldHandleTable::Add(void* pointer)
{
    if (pointer == nullptr)
        return 0;
    std::lock_guard<std::mutex> guard(m_Lock);
    if (auto it = m_Ids.find(pointer); it != m_Ids.end())
        return it->second;
    uint32_t index;
    if (!m_Free.empty())
    {
        index = m_Free.back();
        m_Free.pop_back();
    }
    else
    {
        // A larger index would spill into the generation bits of the id.
        if (m_Slots.size() >= kMaxSlots)
            return 0;
        index = uint32_t(m_Slots.size());
        m_Slots.push_back(Slot{});
    }
    Slot& slot = m_Slots[index];
    // A new slot goes from 0 to 1 and 255 wraps to 1, so generation 0 is never issued. Kind 3,
    // generation 2, index 5 gives 0x30200005.
    slot.Generation = slot.Generation >= kMaxGeneration ? 1 : slot.Generation + 1;
    slot.Pointer = pointer;
    const uint32_t id = MakeId(index, slot.Generation);
    m_Ids.emplace(pointer, id);
    return id;
}

void* TWorldHandleTable::Get(uint32_t id) const
{
    if ((id >> 28) != m_Kind)
        return nullptr;
    const uint32_t index = id & kIndexMask;
    const uint32_t generation = (id >> kIndexBits) & 0xFF;
    std::lock_guard<std::mutex> guard(m_Lock);
    if (index >= m_Slots.size())
        return nullptr;
    const Slot& slot = m_Slots[index];
    // A freed slot still matches its last id, but its pointer is null. The lock ends here and does
    // not keep the object alive.
    return slot.Generation == generation ? slot.Pointer : nullptr;
}

uint32_t TWorldHandleTable::Find(const void* pointer) const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    auto it = m_Ids.find(pointer);
    return it != m_Ids.end() ? it->second : 0;
}

bool TWorldHandleTable::Remove(const void* pointer)
{
    std::lock_guard<std::mutex> guard(m_Lock);
    auto it = m_Ids.find(pointer);
    if (it == m_Ids.end())
        return false;
    // Read before the erase, which invalidates the iterator.
    const uint32_t index = it->second & kIndexMask;
    m_Ids.erase(it);
    // The slot keeps its generation, so the old id stays dead when the slot is used again.
    m_Slots[index].Pointer = nullptr;
    m_Free.push_back(index);
    return true;
}

void TWorldHandleTable::Clear()
{
    std::lock_guard<std::mutex> guard(m_Lock);
    // Slots are emptied, not erased, to keep their generations. Those already empty are in the
    // free list; listing one twice would give two pointers the same slot.
    for (uint32_t i = 0; i < m_Slots.size(); ++i)
        if (m_Slots[i].Pointer != nullptr)
        {
            m_Slots[i].Pointer = nullptr;
            m_Free.push_back(i);
        }
    m_Ids.clear();
}

int32_t TWorldHandleTable::Count() const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    return int32_t(m_Ids.size());
}

} // namespace Vesk
