// Any bytes as "settings.vcg": refused with every setting kept, or read; a file that is read
// writes back as its first 101 bytes.
#include "Client/app/GameConfig.h"

#include "../QuietLog.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include "../TempFile.h"

namespace
{

std::string TempName(const char* what)
{
    return vfuzz::TempPath("vesk_fuzz_settings_", what);
}

bool WriteFile(const std::string& path, const uint8_t* data, size_t size)
{
    std::FILE* fp = std::fopen(path.c_str(), "wb");
    if (fp == nullptr)
        return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, fp) == size;
    // The file is closed even after a short write, and a failing close counts too, because
    // buffered bytes may reach the disk only then.
    return std::fclose(fp) == 0 && ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using Vesk::kavrel::Config;
    vfuzz::QuietLog();
    if (size > 4096)
        return 0;
    static const std::string input = TempName(".in"), output = TempName(".out");
    if (!WriteFile(input, data, size))
        return 0;
    Config config;
    config.InitKeys();
    // The settings to compare against are taken after the default keys are set and before the
    // load, so any difference later comes from the load alone.
    const Config::KeysConfig keys = config.m_KeysConfig;
    const float gamma = config.m_Gamma, volume = config.m_VoiceVolume;
    const uint8_t pad = config.m_PadEnabled;
    if (!config.Load(input.c_str()))
    {
        // Refused: nothing was taken.
        if (std::memcmp(&config.m_KeysConfig, &keys, sizeof(keys)) != 0 || config.m_Gamma != gamma ||
            config.m_VoiceVolume != volume || config.m_PadEnabled != pad)
            __builtin_trap();
    }
    else
    {
        // Accepting a file shorter than the fixed record is as much a failure as being unable to
        // save what was just loaded.
        if (size < Config::kFileSize || !config.Save(output.c_str()))
            __builtin_trap();
        // One spare byte exposes a save that is too long: with a record of 101 bytes the read asks
        // for 102, and getting 102 fails the size test below.
        uint8_t back[Config::kFileSize + 1];
        std::FILE* fp = std::fopen(output.c_str(), "rb");
        const size_t n = fp != nullptr ? std::fread(back, 1, sizeof(back), fp) : 0;
        if (fp != nullptr)
            std::fclose(fp);
        // A file that could not be opened leaves n at 0 and stops here before the unfilled buffer
        // is compared. Input bytes past the record are ignored.
        if (n != Config::kFileSize || std::memcmp(back, data, Config::kFileSize) != 0)
            __builtin_trap();
    }
    return 0;
}
