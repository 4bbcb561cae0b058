// Any bytes as a file for the WAVE stream decoder: refused, or read to its end, seeked and reset
// without leaving its data.
#include "Audio/StreamDecoder.h"
#include "resvault/resvault.h"

#include "../QuietLog.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vfuzz::QuietLog();
    static const bool started = VFS_Init() != 0;
    (void)started;
    if (size > (1u << 20))
        return 0;
    void* block = std::malloc(size > 0 ? size : 1);
    if (block == nullptr)
        return 0;
    if (size > 0)
        std::memcpy(block, data, size);
    if (!VFS_AddMemoryFile("fuzz.wav", block, int(size)))
    {
        std::free(block); // refused (an empty file): the block stays ours
        return 0;
    }
    {
        Vesk::WavDecoder decoder;
        if (decoder.Open("fuzz.wav"))
        {
            uint8_t buffer[4096];
            uint64_t total = 0;
            for (int i = 0; i < 4096; ++i)
            {
                int32_t read = 0;
                if (!decoder.Read(buffer, int32_t(sizeof(buffer)), &read) || read <= 0)
                    break;
                total += uint32_t(read);
            }
            if (total > decoder.GetSize())
                __builtin_trap();
            decoder.TimeSeek(0.25f);
            decoder.Reset();
        }
    }
    VFS_RemoveMemoryFile("fuzz.wav", 1);
    return 0;
}
