// Any bytes as a file for the WAVE stream decoder: refused, or read to its end, seeked and reset
// without leaving its data.
#include "Audio/StreamDecoder.h"
#include "resvault/resvault.h"

#include "../QuietLog.h"
#include "../pixkit/MemoryFile.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vfuzz::QuietLog();
    if (size > (1u << 20) || !pixfuzz::AddInput("fuzz.wav", data, size))
        return 0;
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
    pixfuzz::RemoveInput("fuzz.wav");
    return 0;
}
