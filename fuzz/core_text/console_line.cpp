// Console lines are outside input: any bytes split into at most the slot count of arguments,
// and every reader of an argument stays inside its buffers. The same bytes also run as a
// command file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Core/Log.h"
#include "Core/OutputDevice.h"
#include "UI/ConCommand.h"
#include "UI/ParseArgs.h"
#include "resvault/resvault.h"

#include "../QuietLog.h"

namespace
{

int32_t ReadAll(Vesk::ParseArgs& args, Vesk::OutputDevice*, void*)
{
    char buffer[64];
    // Any integers may come: they are summed with wrap-around, as unsigned values.
    uint32_t sum = 0;
    for (int32_t i = 0; i < args.GetNumArgs(); ++i)
    {
        sum += uint32_t(args.GetInt(i)) + uint32_t(args.GetBool(i));
        (void)args.GetFloat(i);
        (void)args.GetString(i, buffer, sizeof(buffer));
        (void)args.GetWord(i, buffer, sizeof(buffer));
        (void)args.GetString(i, buffer, 1);
        (void)args.GetWord(i, buffer, 1);
    }
    return int32_t(sum & 0x7FFFFFFF);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Vesk::ParseArgs args(32, 1024);
    static Vesk::ConCommand command("cmd", &ReadAll);
    static vfuzz::NullDevice& device = vfuzz::QuietLog();
    static const bool started = []
    {
        Vesk::ConCommand::SetParseArgs(&args);
        return VFS_Init() != 0;
    }();
    (void)started;

    std::string line(reinterpret_cast<const char*>(data), size);
    args.Parse(line.c_str());
    if (args.GetNumArgs() > args.GetMaxArgs())
        std::abort();
    ReadAll(args, &device, nullptr);
    Vesk::ConCommand::Execute(("cmd " + line).c_str(), &device);

    if (size > 0)
    {
        void* block = std::malloc(size);
        std::memcpy(block, data, size);
        if (VFS_AddMemoryFile("fuzz.cfg", block, int(size)) == 1)
        {
            Vesk::ConCommand::ExecuteFile("fuzz.cfg", &device);
            VFS_RemoveMemoryFile("fuzz.cfg", 1);
        }
        else
            std::free(block);
    }
    return 0;
}
