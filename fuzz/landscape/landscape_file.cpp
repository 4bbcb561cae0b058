// Any bytes as a landscape file: the chunks are walked, the terrain header and the height map
// read.
#include "Landscape/LandScape.h"
#include "resvault/resvault.h"

#include "../MemoryFile.h"
#include "../QuietLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vesk;
    vfuzz::QuietLog();
    if (size == 0 || !vfuzz::AddMemoryFile("fuzz.vlnd", data, size))
        return 0;
    {
        LandScape land;
        land.Load("fuzz.vlnd", 0, LandScape::kNoFormatOverride);
    }
    VFS_RemoveMemoryFile("fuzz.vlnd", 1);
    return 0;
}
