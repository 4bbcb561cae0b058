// Any bytes as a chunk file read through the file system library: chunks are walked to any depth
// the reader follows, and strings of every form are read from each.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Core/ILoad.h"
#include "Core/LoadBuffer.h"
#include "Core/Log.h"
#include "Core/OutputDevice.h"
#include "resvault/resvault.h"

#include "../QuietLog.h"

namespace
{

void WalkLevel(Vesk::ILoad& load, int depth)
{
    int guard = 0;
    while (!load.IsChunkEnd() && ++guard < 4096)
    {
        if (!load.BeginChunk())
            return;
        uint32_t tag = load.GetChunkTag();
        switch (tag & 3)
        {
        case 0:
            WalkLevel(load, depth + 1);
            break;
        case 1:
        {
            Vesk::BufString<32, 0> text;
            (void)load.ReadString(text);
            break;
        }
        case 2:
        {
            char buffer[64];
            (void)load.ReadCString(buffer, sizeof(buffer));
            break;
        }
        default:
            (void)load.GetDword(nullptr);
            (void)load.GetFloat(nullptr);
            break;
        }
        load.EndChunk();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vfuzz::QuietLog();
    static const bool started = []
    {
        Vesk::LoadBuffer::Initialize(1 << 20);
        return VFS_Init() != 0;
    }();
    (void)started;
    if (size == 0 || size > (1u << 20))
        return 0;
    void* block = std::malloc(size);
    std::memcpy(block, data, size);
    if (VFS_AddMemoryFile("fuzz.sav", block, int(size)) != 1)
    {
        std::free(block);
        return 0;
    }
    Vesk::ILoad* load = Vesk::ILoad::CreateInterface(Vesk::ILoad::KIND_VFS, "fuzz.sav");
    if (load != nullptr)
    {
        WalkLevel(load[0], 0);
        // Top-level strings as well, outside any chunk.
        Vesk::BufString<32, 0> text;
        (void)load->ReadString(text);
        load->Release();
    }
    VFS_RemoveMemoryFile("fuzz.sav", 1);
    return 0;
}
