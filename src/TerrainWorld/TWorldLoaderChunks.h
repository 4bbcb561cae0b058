// The world file's layout: the magic, the header word and the chunk list, walked chunk by chunk.
// Each chunk is handed over as a window of exactly its declared bytes, so whatever a reader
// consumes, the walk goes on at the chunk's declared end.
#pragma once

#include <cstdint>

#include "TerrainWorld/TWorldLoaderStream.h"

namespace Vesk
{

// The magic as the u32 whose bytes in the file are "KVWD".
inline constexpr uint32_t TWORLD_FILE_MAGIC = 0x4457564Bu;

class TWorldChunkVisitor
{
public:
    virtual ~TWorldChunkVisitor() = default;
    virtual void OnChunk(uint32_t tag, TWorldChunkStream& chunk) = 0;
};

// Checks the magic (a mismatch logs "WARNING: Unrecognized file identifier <name>" and returns
// false), skips the header word and visits every chunk in order. A chunk that claims more bytes
// than the file has left, or a torn chunk header, is skipped with a warning and ends the walk.
bool TWorldWalkChunks(IFileStream* file, const char* fileName, TWorldChunkVisitor& visitor);

} // namespace Vesk
