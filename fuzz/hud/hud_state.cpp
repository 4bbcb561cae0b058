// Any bytes as the HUD's record of a saved game: refused, or read into a flash list of at most 64
// entries and player texts that end inside their 95 bytes.
#include "Client/hud/Hud.h"
#include "Core/ILoad.h"
#include "Core/LoadBuffer.h"

#include "../QuietLog.h"
#include "../pixkit/MemoryFile.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vesk;
    vfuzz::QuietLog();
    if (size > (1u << 20))
        return 0;
    if (!LoadBuffer::IsInitialized())
        LoadBuffer::Initialize(1 << 22);
    if (!pixfuzz::AddInput("fuzz.bin", data, size))
        return 0;
    hud::ClearAll();
    if (ILoad* load = ILoad::CreateInterface(ILoad::KIND_VFS, "fuzz.bin"))
    {
        hud::LoadState(load);
        load->Release();
    }
    if (hud::s_NumFlashObjects < 0 || hud::s_NumFlashObjects > hud::MAX_FLASH_OBJECTS)
        __builtin_trap();
    for (const hud::PlayerHud& p : hud::s_PlayerHud)
        if (std::memchr(p.text, 0, sizeof(p.text)) == nullptr)
            __builtin_trap();
    if (std::memchr(hud::s_SubtitleText, 0, sizeof(hud::s_SubtitleText)) == nullptr)
        __builtin_trap();
    pixfuzz::RemoveInput("fuzz.bin");
    return 0;
}
