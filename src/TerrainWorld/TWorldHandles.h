// The world's handle tables. Rooms, portals, lights, projectors, flares, effects and world
// objects leave the world as 32-bit ids, never as addresses: an id carries its kind (top nibble,
// 1..7), a generation (8 bits, 1..255) and a slot index (20 bits). Every use looks the id up, so
// a stale, forged or wrongly typed handle finds nothing. No id is ever 0, VESK_INVALID or the
// sun's -3.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "Core/Types.h"

namespace Vesk
{

enum TWorldHandleKind : uint32_t
{
    TWH_ROOM = 1,
    TWH_PORTAL = 2,
    TWH_LIGHT = 3,
    TWH_PROJECTOR = 4,
    TWH_FLARE = 5,
    TWH_EFFECT = 6,
    TWH_OBJECT = 7,
};

// The light handle that stands for the sun.
inline constexpr uint32_t LIGHT_SUN = 0xFFFFFFFDu;

class TWorldHandleTable
{
public:
    static constexpr uint32_t kIndexBits = 20;
    static constexpr uint32_t kMaxSlots = 1u << kIndexBits;

    explicit TWorldHandleTable(uint32_t kind) : m_Kind(kind) {}
    TWorldHandleTable(const TWorldHandleTable&) = delete;
    TWorldHandleTable& operator=(const TWorldHandleTable&) = delete;

    // The id of a pointer, registering it first; 0 for null or when the table is full.
    uint32_t Add(void* pointer);
    // The pointer of a live id of this table, else null.
    void* Get(uint32_t id) const;
    // The id of a registered pointer, else 0.
    uint32_t Find(const void* pointer) const;
    // Forgets the pointer's id (later uses of it find nothing); false when it was not registered.
    bool Remove(const void* pointer);
    void Clear();
    int32_t Count() const;
    uint32_t GetKind() const { return m_Kind; }

private:
    struct Slot
    {
        void* Pointer = nullptr;
        uint32_t Generation = 0;
    };
    uint32_t MakeId(uint32_t index, uint32_t generation) const
    {
        return (m_Kind << 28) | (generation << kIndexBits) | index;
    }

    uint32_t m_Kind;
    mutable std::mutex m_Lock;
    std::vector<Slot> m_Slots;
    std::vector<uint32_t> m_Free;
    std::unordered_map<const void*, uint32_t> m_Ids;
};

// A table of one record type.
template <class T, uint32_t Kind> class TWorldHandles
{
public:
    TWorldHandles() : m_Table(Kind) {}
    uint32_t Add(T* item) { return m_Table.Add(item); }
    T* Get(uint32_t id) const { return static_cast<T*>(m_Table.Get(id)); }
    uint32_t Find(const T* item) const { return m_Table.Find(item); }
    bool Remove(const T* item) { return m_Table.Remove(item); }
    void Clear() { m_Table.Clear(); }
    int32_t Count() const { return m_Table.Count(); }

private:
    TWorldHandleTable m_Table;
};

} // namespace Vesk
