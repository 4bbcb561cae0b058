// The input is a buffer of chunks read one after another into one cloth. A chunk that is taken
// must leave every index inside the mesh: the triangles' vertices, the adjacency ranges and their
// triangles; the cursor never leaves the buffer.
#include <cstddef>
#include <cstdint>

#include "ClothFuzz.h"

#include "../QuietLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    vfuzz::QuietLog();
    vfuzz::StartCloth();
    if (size == 0)
        return 0;
    vfuzz::FuzzCloth cloth;
    const uint8_t* cursor = bytes;
    const uint8_t* end = bytes + size;
    while (cursor < end)
    {
        const uint8_t* before = cursor;
        const bool ok = cloth.LoadFromBuffer(&cursor, size_t(end - cursor));
        vfuzz::Check(cursor >= before && cursor <= end);
        if (ok)
            vfuzz::CheckMesh(cloth);
        if (cursor == before)
            break;
    }
    return 0;
}
