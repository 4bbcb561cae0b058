// The input is what follows a valid 'CLTH' chunk (a 4 x 4 grid) in a spring cloth's file: its
// 'CLTS' chunk and anything after it. The file is read from a buffer and from a stream; a cloth
// that takes it has only springs between two different particles of its mesh, and the cursor and
// the stream stay inside the file.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "../MemoryFile.h"
#include "../QuietLog.h"
#include "../cloth_chunk/ClothFuzz.h"
#include "TerrainWorld/NodeSpringClothController.h"
#include "world/ClothWriters.h"

namespace
{

void CheckSprings(const Vesk::NodeSpringClothController& cloth)
{
    const uint32_t n = cloth.GetNumVertexes();
    vfuzz::Check(cloth.GetNumConnections() == 0 || cloth.GetConnections() != nullptr);
    for (uint32_t i = 0; i < cloth.GetNumConnections(); ++i)
    {
        const auto& c = cloth.GetConnections()[i];
        vfuzz::Check(c.Index1 < n && c.Index2 < n && c.Index1 != c.Index2);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    vfuzz::QuietLog();
    vfuzz::StartCloth();
    if (size > (1u << 20))
        return 0;
    static const std::vector<uint8_t> head =
        Vesk::worldfile::ClothChunk(Vesk::worldfile::ClothGrid(4, 4, 3.0f, 3.0f, 1.0f));
    std::vector<uint8_t> file = head;
    file.insert(file.end(), bytes, bytes + size);

    {
        Vesk::NodeSpringClothController cloth;
        const uint8_t* cursor = file.data();
        const bool ok = cloth.LoadFromBuffer(&cursor, file.size());
        vfuzz::Check(cursor >= file.data() && cursor <= file.data() + file.size());
        vfuzz::Check(cloth.GetNumVertexes() == 16);
        if (ok)
            CheckSprings(cloth);
        vfuzz::Check(ok || cloth.GetNumConnections() == 0);
    }

    const char* name = "fuzz_springs.cloth";
    if (!vfuzz::AddMemoryFile(name, file.data(), file.size()))
        return 0;
    if (IFileStream* stream = VFS_OpenFile(name, VFS_OPEN_EXISTING))
    {
        Vesk::NodeSpringClothController cloth;
        const bool ok = cloth.LoadFromStream(stream);
        vfuzz::Check(stream->Tell() <= file.size());
        if (ok)
            CheckSprings(cloth);
        VFS_CloseFile(stream);
    }
    VFS_RemoveMemoryFile(name, 1);
    return 0;
}
