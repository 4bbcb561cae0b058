// Any bytes as a game chunk of the world file: the first four bytes name the chunk (its tag),
// the rest is the body. The dispatch reads it inside the body's bytes; whatever it keeps is
// consistent (every text terminated, every list within its own counts) and the level tears it
// all down again.
#include "Client/hud/HudRegistration.h"
#include "Client/player/ActorControl.h"
#include "Client/app/Level.h"
#include "Client/objects/TagPoint.h"
#include "Core/LoadBuffer.h"
#include "resvault/resvault.h"

#include "../QuietLog.h"
#include "../pixkit/MemoryFile.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The game code reaches the HUD's services as in the game, where the HUD registers them.
    Vesk::hud::RegisterServices();
    Vesk::kavrel::RegisterLevelControls();
    using namespace Vesk::kavrel;
    vfuzz::QuietLog();
    if (size < 4 || size > (1u << 20))
        return 0;
    if (!Vesk::LoadBuffer::IsInitialized())
        Vesk::LoadBuffer::Initialize(1 << 22);
    static TagPointFactory tagPoints;
    uint32_t tag = 0;
    std::memcpy(&tag, data, 4);
    if (!pixfuzz::AddInput("chunk.bin", data + 4, size - 4))
        return 0;
    IFileStream* stream = VFS_OpenFile("chunk.bin", VFS_OPEN_EXISTING);
    if (stream != nullptr)
    {
        auto* level = new Level();
        level->LoadGameChunk(stream, tag, uint32_t(size - 4));
        if (stream->Tell() > size - 4)
            __builtin_trap();
        for (int32_t i = 0; i < level->m_NumSounds; ++i)
            for (uint32_t n = 0; n < level->m_Sounds[i].numNames; ++n)
                if (std::strlen(level->m_Sounds[i].GetName(n)) >= 64)
                    __builtin_trap();
        int32_t entries = 0;
        for (int32_t i = 0; i < level->m_ActionLists.Size(); ++i)
        {
            const Level::ActionList& list = level->m_ActionLists[i];
            if (list.first != entries || std::strlen(list.name) >= sizeof(list.name))
                __builtin_trap();
            entries += list.count;
        }
        if (entries != level->m_NumActionListEntries)
            __builtin_trap();
        for (int32_t i = 0; i < level->m_NumTriggerStrings; ++i)
            (void)std::strlen(level->m_TriggerStrings[i]);
        delete level;
        VFS_CloseFile(stream);
    }
    pixfuzz::RemoveInput("chunk.bin");
    return 0;
}
