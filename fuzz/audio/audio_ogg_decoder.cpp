// Any bytes as a file for the Ogg Vorbis stream decoder: refused, or decoded (a bounded amount),
// seeked and reset.
#include "Audio/StreamDecoder.h"
#include "resvault/resvault.h"

#include "../QuietLog.h"
#include "../pixkit/MemoryFile.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vfuzz::QuietLog();
    // The size is tested first, so an oversized input is never registered and needs no removal.
    if (size > (1u << 20) || !pixfuzz::AddInput("fuzz.ogg", data, size))
        return 0;
    {
        // The inner scope destroys the decoder before the input it reads from is removed.
        Vesk::OggDecoder decoder;
        if (decoder.Open("fuzz.ogg"))
        {
            const Vesk::audio::WAVEFORMATEX& f = decoder.GetFormat();
            // Two bytes per sample and channel are required, so stereo must report a block of 4.
            if (f.nChannels == 0 || f.nBlockAlign != 2 * f.nChannels || f.nSamplesPerSec == 0)
                __builtin_trap();
            uint8_t buffer[4096];
            // At most 64 reads of 4096 bytes, 256 KiB in all, keep a small file that decodes to
            // very long audio from stalling the run.
            for (int i = 0; i < 64; ++i)
            {
                int32_t read = 0;
                if (!decoder.Read(buffer, int32_t(sizeof(buffer)), &read) || read <= 0)
                    break;
                if (read > int32_t(sizeof(buffer)))
                    __builtin_trap();
            }
            // Seek and reset run wherever the loop stopped, including after a failed read.
            decoder.TimeSeek(0.1f);
            decoder.Reset();
        }
    }
    pixfuzz::RemoveInput("fuzz.ogg");
    return 0;
}
