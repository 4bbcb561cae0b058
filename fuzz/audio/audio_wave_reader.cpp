// Any bytes as a disk file for the WAVE reader: refused with a result code, or opened with a
// format, sample reads that stay inside the data chunk and a packet table of whole packets.
#include "Audio/WaveFileReader.h"

#include "../QuietLog.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vfuzz::QuietLog();
    if (size > (1u << 20))
        return 0;
    // The reader opens a path: an in-memory file reached through /proc.
    const int fd = ::memfd_create("wave", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    if (size > 0 && ::write(fd, data, size) != ssize_t(size))
    {
        ::close(fd);
        return 0;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    Vesk::WaveFileReader reader;
    if (reader.Open(path.c_str()) == Vesk::WAVE_OK)
    {
        Vesk::audio::WAVEFORMATEXTENSIBLE format;
        Vesk::audio::XMA2WAVEFORMATEX xma2;
        uint32_t packets = 0;
        if (reader.GetFormat(&format, &xma2, &packets) == Vesk::WAVE_OK)
        {
            std::vector<uint8_t> samples(4096);
            uint32_t read = 0;
            for (uint32_t offset : {0u, 1000u, reader.GetDataSize() - 1, 0xFFFFFFFFu})
                if (reader.ReadSample(offset, samples.data(), uint32_t(samples.size()), &read) == Vesk::WAVE_OK &&
                    read > samples.size())
                    __builtin_trap();
            if (packets > 0 && packets < (1u << 18))
            {
                std::vector<uint32_t> table(packets + 1, 0xA5A5A5A5u);
                reader.ReadSeekTable(table.data());
                if (table[packets] != 0xA5A5A5A5u)
                    __builtin_trap(); // written past the caller's table
            }
        }
    }
    reader.Close();
    ::close(fd);
    return 0;
}
