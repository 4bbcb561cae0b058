// Any bytes as "engine.veskvs": refused, or read with its keys of the right signatures only; the
// archives it names are given back after each run.
#include "Client/app/ClientSystem.h"
#include "Client/app/ConsoleCommands.h"
#include "Core/RootServer.h"
#include "resvault/resvault.h"

#include "../QuietLog.h"
#include "../pixkit/MemoryFile.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vfuzz::QuietLog();
    if (size > (1u << 20))
        return 0;
    static Vesk::RootServer* root = [] {
        Vesk::kavrel::UseClientCommands(); // the client's console variables, which "Vars" sets
        return new Vesk::RootServer();
    }();
    (void)root;
    if (!pixfuzz::AddInput("fuzz.veskvs", data, size))
        return 0;
    Vesk::kavrel::EngineConfig config;
    Vesk::kavrel::ReadEngineConfig("fuzz.veskvs", config);
    std::vector<std::string> archives;
    for (uint32_t i = 0; i < VFS_GetNumResourceFiles(); ++i)
        if (IResourceFile* file = VFS_GetResourceFile(int(i)))
            archives.emplace_back(file->GetName());
    for (const std::string& name : archives)
        VFS_RemoveResourceFile(name.c_str());
    pixfuzz::RemoveInput("fuzz.veskvs");
    return 0;
}
