// Any bytes as a landscape file: the chunks are walked, the terrain header and the height map
// read.
#include <cstdlib>
#include <cstring>

#include "Landscape/LandScape.h"
#include "resvault/resvault.h"

#include "../QuietLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vesk;
    vfuzz::QuietLog();
    static const bool started = VFS_IsInit() != 0 || VFS_Init() != 0;
    (void)started;
    if (size == 0)
        return 0;
    void* block = std::malloc(size);
    std::memcpy(block, data, size);
    if (VFS_AddMemoryFile("fuzz.vlnd", block, int(size)) != 1)
    {
        std::free(block);
        return 0;
    }
    {
        LandScape land;
        land.Load("fuzz.vlnd", 0, LandScape::kNoFormatOverride);
    }
    VFS_RemoveMemoryFile("fuzz.vlnd", 1);
    return 0;
}
