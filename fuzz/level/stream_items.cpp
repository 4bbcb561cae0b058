// Any bytes as the body of the level script's chunk, read back through the "Stream" table's item
// readers: the typed ones of the level's code and the script's untyped "Stream.Read". The first
// byte picks the order of the readers; each read stays within the chunk, and the chunk closes
// whatever was read.
#include "Client/app/ScriptSave.h"
#include "Core/GlobalObject.h"
#include "Core/ILoad.h"
#include "Core/LoadBuffer.h"
#include "Script/ScriptManager.h"

#include "../QuietLog.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace
{

using namespace Vesk;

ScriptManager* Start()
{
    static ScriptManager* scripts = []
    {
        GlobalObjectManager::Build();
        if (!LoadBuffer::IsInitialized())
            LoadBuffer::Initialize(1 << 22);
        auto* manager = new ScriptManager();
        kavrel::ScriptSave::Register(manager);
        return manager;
    }();
    return scripts;
}

void PutU32(std::FILE* file, uint32_t value)
{
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                              uint8_t(value >> 24)};
    std::fwrite(bytes, 1, sizeof(bytes), file);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vfuzz::QuietLog();
    ScriptManager* scripts = Start();
    if (size == 0 || size > (1u << 16))
        return 0;
    static const std::string path = "/tmp/vesk-fuzz-stream-" + std::to_string(::getpid()) + ".bin";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return 0;
    const uint32_t body = uint32_t(size - 1);
    PutU32(file, 0x53435054u); // 'SCPT'
    PutU32(file, body);
    std::fwrite(data + 1, 1, body, file);
    std::fclose(file);

    ILoad* load = ILoad::CreateInterface(ILoad::KIND_FILE, path.c_str());
    if (load == nullptr)
        return 0;
    if (!load->BeginChunk())
        __builtin_trap();
    kavrel::ScriptSave::SetLoadStream(load);
    // Every read takes at least its tag while the body lasts; a few more at its end.
    for (uint32_t step = 0; step < body + 4; ++step)
    {
        switch ((data[0] + step) % 5)
        {
        case 0:
            kavrel::ScriptSave::ReadIntItem(load);
            break;
        case 1:
            kavrel::ScriptSave::ReadBoolItem(load);
            break;
        case 2:
            kavrel::ScriptSave::ReadFloatItem(load);
            break;
        case 3:
            if (kavrel::ScriptSave::ReadStringItem(load).size() > body)
                __builtin_trap(); // more text than the chunk holds
            break;
        default:
            scripts->RunString("local v = Stream.Read()", false);
            break;
        }
    }
    kavrel::ScriptSave::ClearStreams();
    load->EndChunk();
    load->Release();
    std::remove(path.c_str());
    return 0;
}
