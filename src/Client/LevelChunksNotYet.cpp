// The game chunks the level reads itself. Not yet: their readers; each chunk is skipped (the
// world moves on by the chunk's size) and said so in the log.
#include "Client/Level.h"
#include "Core/Log.h"

namespace Vesk::kavrel
{

bool Level::LoadGameChunk(IFileStream* stream, uint32_t tag, uint32_t size)
{
    (void)stream;
    const char name[5] = {char(tag >> 24), char(tag >> 16), char(tag >> 8), char(tag), 0};
    LogPrintf("Level: not yet, the game chunk '%s' (%u bytes) is skipped", name, size);
    return false;
}

} // namespace Vesk::kavrel
