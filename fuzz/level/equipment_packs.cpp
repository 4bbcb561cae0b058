// Any bytes as an equipment-pack chunk body: refused with no packs, or read into packs whose
// names are terminated and found again.
#include "Client/app/EquipmentPack.h"
#include "Client/objects/BaseCombatWeaponTemplate.h"
#include "Core/BufString.h"
#include "resvault/resvault.h"

#include "../QuietLog.h"
#include "../pixkit/MemoryFile.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vesk::kavrel;
    vfuzz::QuietLog();
    if (size > (1u << 20))
        return 0;
    // The "Weapon" manager the packs look their templates up in (empty).
    static WeaponTemplateManager weapons(BASEWEAPON_CLASS_ID, "Weapon");
    if (!pixfuzz::AddInput("packs.bin", data, size))
        return 0;
    IFileStream* stream = VFS_OpenFile("packs.bin", VFS_OPEN_EXISTING);
    if (stream != nullptr)
    {
        EquipmentPack packs;
        if (packs.Load(stream, uint32_t(size)))
        {
            for (uint32_t i = 0; i < packs.GetNumPacks(); ++i)
            {
                const char* name = packs.GetPacks()[i].m_Name;
                if (std::strlen(name) >= EquipmentPack::kNameSize || packs.Find(name) == nullptr)
                    __builtin_trap();
            }
        }
        else if (packs.GetNumPacks() != 0 || packs.m_Packs != nullptr)
            __builtin_trap();
        VFS_CloseFile(stream);
    }
    pixfuzz::RemoveInput("packs.bin");
    return 0;
}
