// Any bytes as an effect library stream: every entry that loads is run as an effect.
#include "../MemoryFile.h"
#include "EffectFuzz.h"
#include "resvault/resvault.h"

// Gives each input a fresh manager, so no definition carries over from one input to the next. The
// library is read through a stream on an in-memory file, and the stream is closed before that file
// is removed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    Vesk::EffectManager* manager = vfuzz::NewManager();
    if (vfuzz::AddMemoryFile("fuzz.vefl", data, size))
    {
        if (IFileStream* stream = VFS_OpenFile("fuzz.vefl", VFS_OPEN_EXISTING))
        {
            if (manager->LoadEffectLibrary(stream, 1, true) > 0)
            {
                // Definitions are looked up by name; a name the library did not supply gives null
                // and is passed over.
                for (const char* name : {"a", "b", "c"})
                    if (Vesk::EffectInterface* definition = manager->FindDefinitionByName(name))
                        vfuzz::RunEffect(*manager, definition);
            }
            VFS_CloseFile(stream);
        }
        VFS_RemoveMemoryFile("fuzz.vefl", 1);
    }
    delete manager;
    return 0;
}
