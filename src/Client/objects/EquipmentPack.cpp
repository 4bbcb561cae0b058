// Equipment packs read from the world file.
#include "Client/app/EquipmentPack.h"

#include <cstring>
#include <new>

#include "Client/app/BaseClassTemplate.h"
#include "Client/objects/BaseCombatWeaponTemplate.h"
#include "Client/app/LevelChunksReader.h"
#include "Core/BufString.h"
#include "Core/Log.h"

namespace Vesk::kavrel
{

namespace
{

constexpr uint32_t kTextSize = 512;
// The fewest bytes a pack takes: five texts of two bytes, two values and the spare texts.
constexpr uint32_t kMinPackBytes = 5 * 2 + 2 * 4;

BaseCombatWeaponTemplate* FindWeapon(const BaseTemplateManager* manager, ObjectClassID id, const char* name)
{
    // An empty name means the slot has no weapon, so no lookup is made.
    if (name[0] == 0)
        return nullptr;
    return static_cast<BaseCombatWeaponTemplate*>(manager->FindTemplate(id, name));
}

} // namespace

EquipmentPack::~EquipmentPack()
{
    ClearAll();
}

// Resets the pointer and the count together, so Find sees an empty list and a repeated call does
// no harm.
void EquipmentPack::ClearAll()
{
    delete[] m_Packs;
    m_Packs = nullptr;
    m_NumPacks = 0;
}

bool EquipmentPack::Load(IFileStream* stream, uint32_t size)
{
    ObjectClassID weaponID;
    const BaseTemplateManager* weapons = BaseTemplateManager::FindClassIDByKeyword("Weapon", weaponID);
    if (weapons == nullptr)
    {
        LogWarning("WARNING: Failed to find weapon template manager..");
        return false;
    }
    ChunkReader in = ChunkReader::ForChunk(stream, size);
    // Checked before ClearAll: an unsupported version leaves the packs already loaded in place,
    // whereas any failure further down leaves none.
    if (in.U32() != kStoreVersion)
    {
        LogWarning("WARNING: Unsupported store version of equipment pack");
        return false;
    }
    // The level clears the packs first; a second chunk replaces the first one's packs.
    ClearAll();
    const uint32_t count = in.U32();
    // A chunk with no packs ends here, before the spare count is read.
    if (count == 0)
        return in.Ok();
    const uint32_t spares = in.U32();
    // Both counts are held against the chunk before anything is allocated. The product is taken in
    // 64 bits, since 70000 * 70000 would wrap in 32.
    if (!in.Fits(count, kMinPackBytes) || !in.Fits(uint64_t(count) * spares, 2))
    {
        LogWarning("WARNING: Equipment pack counts %u, %u exceed their chunk", count, spares);
        return false;
    }
    Pack* packs = new (std::nothrow) Pack[count];
    if (packs == nullptr)
        return false;

    char text[kTextSize];
    for (uint32_t i = 0; i < count && in.Ok(); ++i)
    {
        Pack& pack = packs[i];
        in.Text(text, kTextSize);
        if (std::strlen(text) >= 31)
            LogWarning("WARNING: Equipment pack name <%s> is too long (strlen(name) < 31)", text);
        // A longer name keeps its first 31 characters.
        SafeStrCopy(pack.m_Name, text, kNameSize);
        in.Text(text, kTextSize);
        pack.m_ShoulderWeapon = FindWeapon(weapons, weaponID, text);
        pack.m_ShoulderValue = in.U32();
        in.Text(text, kTextSize);
        pack.m_PistolWeapon = FindWeapon(weapons, weaponID, text);
        pack.m_PistolValue = in.U32();
        // Runs spares + 1 times, so one text is read even when spares is 0. The texts are dropped,
        // but reading them keeps the stream in step for the next field.
        for (uint32_t s = 0; s <= spares && in.Ok(); ++s)
            in.Text(text, kTextSize);
        in.Text(text, kTextSize);
        // A last text that is not empty is followed by a count and that many further texts, which
        // are also read and dropped.
        if (text[0] != 0)
        {
            const uint32_t more = in.U32();
            if (!in.Fits(more, 2))
                in.Fail();
            for (uint32_t s = 0; s < more && in.Ok(); ++s)
                in.Text(text, kTextSize);
        }
    }
    // The members are set only after the whole chunk was read, so a broken stream never exposes
    // half-filled packs.
    if (!in.Ok())
    {
        delete[] packs;
        LogWarning("WARNING: Broken equipment pack stream");
        return false;
    }
    m_Packs = packs;
    m_NumPacks = count;
    return true;
}

// The first match wins when names repeat. The pointer goes stale once the packs are cleared or
// replaced.
const EquipmentPack::Pack* EquipmentPack::Find(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < m_NumPacks; ++i)
        if (faststricmp(m_Packs[i].m_Name, name))
            return &m_Packs[i];
    return nullptr;
}

} // namespace Vesk::kavrel
