// Any bytes as "kavrel.veskvs": refused, or read; writing the video mode over it keeps a file
// that reads back with that mode.
#include "Client/app/ClientSystem.h"
#include "Client/app/ConsoleCommands.h"
#include "Core/RootServer.h"
#include "resvault/resvault.h"

#include "../QuietLog.h"
#include "../pixkit/MemoryFile.h"

#include <cstdint>
#include <string>
#include <unistd.h>
#include "../TempFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vfuzz::QuietLog();
    if (size > (1u << 18))
        return 0;
    static Vesk::RootServer* root = [] {
        Vesk::kavrel::UseClientCommands();
        return new Vesk::RootServer();
    }();
    (void)root;
    static const std::string output = vfuzz::TempPath("vesk_fuzz_user_", ".veskvs");
    if (!pixfuzz::AddInput("fuzz.veskvs", data, size))
        return 0;
    Vesk::kavrel::UserSettings settings;
    if (Vesk::kavrel::ReadUserSettings("fuzz.veskvs", settings))
    {
        // The menu's write starts from the file's contents.
        std::FILE* fp = std::fopen(output.c_str(), "wb");
        const bool copied = fp != nullptr && std::fwrite(data, 1, size, fp) == size;
        if (fp != nullptr)
            std::fclose(fp);
        if (copied && Vesk::kavrel::WriteUserSettings(output.c_str(), 0, 1280, 720, 4, true, false, 2))
        {
            Vesk::kavrel::UserSettings back;
            if (!Vesk::kavrel::ReadUserSettings(output.c_str(), back))
                __builtin_trap();
            // A file whose blocks are not named "Video" keeps no mode.
            if (back.modeWidth != 1280 && back.modeWidth != settings.modeWidth && back.modeWidth != -1)
                __builtin_trap();
        }
    }
    pixfuzz::RemoveInput("fuzz.veskvs");
    return 0;
}
