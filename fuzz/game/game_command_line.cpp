// Any arguments after the program name, split at the input's zero bytes: the parse takes only
// sizes it can use, and what it cannot take is one line.
#include "game/CommandLine.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    std::vector<std::string> parts(1, "game");
    parts.emplace_back();
    for (size_t i = 0; i < size; ++i)
    {
        if (data[i] == 0)
            parts.emplace_back();
        else
            parts.back().push_back(char(data[i]));
    }
    if (size > 0 && data[size - 1] == 0)
        parts.pop_back();
    std::vector<const char*> argv;
    for (const std::string& p : parts)
        argv.push_back(p.c_str());
    const Vesk::kavrel::CommandLine c = Vesk::kavrel::ParseCommandLine(int(argv.size()), argv.data());
    const bool sized = c.width != -1 || c.height != -1;
    if (sized && (c.width < Vesk::kavrel::kMinWidth || c.width > 8192 || c.height < Vesk::kavrel::kMinHeight ||
                  c.height > 8192))
        __builtin_trap();
    if (c.error.find('\n') != std::string::npos || c.error.find('\r') != std::string::npos)
        __builtin_trap();
    for (size_t i = 1; i < argv.size(); ++i)
    {
        int w = -1, h = -1;
        if (Vesk::kavrel::ParseSize(argv[i], w, h) && (w < 1 || w > 8192 || h < 1 || h > 8192))
            __builtin_trap();
    }
    return 0;
}
