// Equipment packs: named sets of weapons the level designer defines once per level. A character
// placed with the extra parameter "EquipmentPack" is given the pack's weapons. The packs come from
// the world file's equipment-pack chunk and are kept by the level.
#pragma once

#include <cstdint>

class IFileStream;

namespace Vesk::kavrel
{

class BaseCombatWeaponTemplate;

class EquipmentPack
{
public:
    static constexpr uint32_t kNameSize = 32;
    static constexpr uint32_t kStoreVersion = 258;

    struct Pack
    {
        char m_Name[kNameSize] = {};
        BaseCombatWeaponTemplate* m_ShoulderWeapon = nullptr;
        BaseCombatWeaponTemplate* m_PistolWeapon = nullptr;
        uint32_t m_ShoulderValue = 0;
        uint32_t m_PistolValue = 0;
        uint8_t m_Reserved[32] = {};
    };

    EquipmentPack() = default;
    ~EquipmentPack();
    EquipmentPack(const EquipmentPack&) = delete;
    EquipmentPack& operator=(const EquipmentPack&) = delete;

    // Reads the chunk body. False, with a warning and no packs, without the "Weapon" template
    // manager, for a store version other than 258 and when the body ends before its last pack.
    // The level clears the packs before every load. The body is the size bytes from the stream's
    // position (or the rest of the stream).
    bool Load(IFileStream* stream, uint32_t size = 0xFFFFFFFFu);
    void ClearAll();
    // The first pack of that name (ASCII letters compared without case), or null.
    const Pack* Find(const char* name) const;

    uint32_t GetNumPacks() const { return m_NumPacks; }
    const Pack* GetPacks() const { return m_Packs; }

    Pack* m_Packs = nullptr;
    uint32_t m_NumPacks = 0;
};

} // namespace Vesk::kavrel
