// Walks an arbitrary chunk image: every sub-chunk, token and read must stay inside the bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Core/DataChunk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < Vesk::DataChunk::kHeaderSize)
        return 0;
    // The image's declared size is bounded by the bytes given, as every caller of the cursor does.
    std::vector<uint8_t> image(data, data + size);
    uint32_t room = uint32_t(size - Vesk::DataChunk::kHeaderSize);
    uint32_t declared = uint32_t(image[4]) | (uint32_t(image[5]) << 8) | (uint32_t(image[6]) << 16) |
                        (uint32_t(image[7]) << 24);
    if (declared > room)
        return 0;
    Vesk::DataChunk parent(image.data());
    Vesk::DataChunk child;
    char token[16];
    uint8_t buffer[16];
    for (int guard = 0; guard < 4096; ++guard)
    {
        if (!parent.NextChunk(child))
            break;
        while (child.ReadToken(token, sizeof(token), ";= ") > 0)
            child.Read(buffer, sizeof(buffer) / 2);
        child.Skip(-3);
    }
    parent.Skip(int32_t(declared / 2));
    parent.Read(buffer, sizeof(buffer));
    return 0;
}
