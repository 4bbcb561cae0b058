// Walking the chunk list of a world file.
#include "TerrainWorld/TWorldLoaderChunks.h"

#include "Core/Log.h"

namespace Vesk
{

// Reads the magic and header word through one window over the whole file, then steps from chunk
// header to chunk header and lends the visitor a temporary window on each payload. False means
// that no chunk was visited; damage further on ends the loop but still returns true.
bool TWorldWalkChunks(IFileStream* file, const char* fileName, TWorldChunkVisitor& visitor)
{
    if (file == nullptr)
        return false;
    const char* name = fileName != nullptr ? fileName : "";
    const uint32_t end = file->GetSize();
    TWorldChunkStream whole(file, 0, end);
    uint32_t magic = 0, header = 0;
    if (!TWorldRead::U32(&whole, magic) || magic != TWORLD_FILE_MAGIC)
    {
        LogPrintf("WARNING: Unrecognized file identifier <%s>", name);
        return false;
    }
    TWorldRead::U32(&whole, header); // not used by any reader
    uint32_t at = whole.Tell();
    while (at < end)
    {
        uint32_t tag = 0, size = 0;
        if (end - at < 8 || !TWorldRead::U32(&whole, tag) || !TWorldRead::U32(&whole, size))
        {
            LogPrintf("WARNING: Torn vwd chunk header at offset %u of <%s>", unsigned(at), name);
            break;
        }
        const uint32_t begin = at + 8;
        char text[5];
        TWorldTagText(tag, text);
        // Compared by subtraction because begin + size could wrap. With end 100 and begin 88, 12
        // bytes are left, so a size of 13 is refused, as is 0xFFFFFFFF.
        if (size > end - begin)
        {
            LogPrintf("WARNING: vwd chunk('%s',%u) runs past the end of <%s> and is skipped", text,
                      unsigned(size), name);
            break;
        }
        TWorldChunkStream chunk(file, begin, size);
        visitor.OnChunk(tag, chunk);
        // Moves on by at least the 8 header bytes, so empty chunks cannot stall the loop.
        at = begin + size;
        if (!whole.Seek(int32_t(at), 0))
            break;
    }
    return true;
}

} // namespace Vesk
