// The input is a cloth file: its 'CLTH' chunks read one after another from a stream into one
// cloth. A chunk that is taken keeps every index inside the mesh, and the stream never moves
// back nor past the file's end.
#include <cstddef>
#include <cstdint>

#include "../MemoryFile.h"
#include "../QuietLog.h"
#include "../cloth_chunk/ClothFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    vfuzz::QuietLog();
    vfuzz::StartCloth();
    if (size == 0 || size > (1u << 20))
        return 0;
    const char* name = "fuzz.cloth";
    if (!vfuzz::AddMemoryFile(name, bytes, size))
        return 0;
    if (IFileStream* stream = VFS_OpenFile(name, VFS_OPEN_EXISTING))
    {
        vfuzz::FuzzCloth cloth;
        while (stream->Tell() + 8 <= size)
        {
            const uint32_t before = stream->Tell();
            const bool ok = cloth.LoadFromStream(stream);
            vfuzz::Check(stream->Tell() >= before && stream->Tell() <= size);
            if (ok)
                vfuzz::CheckMesh(cloth);
            else
                break;
        }
        VFS_CloseFile(stream);
    }
    VFS_RemoveMemoryFile(name, 1);
    return 0;
}
