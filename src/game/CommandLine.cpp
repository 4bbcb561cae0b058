#include "game/CommandLine.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <strings.h>

namespace Vesk::kavrel
{

bool ParseSize(const char* text, int& w, int& h)
{
    char* end = nullptr;
    long a = std::strtol(text, &end, 10);
    if (end == text || (*end != 'x' && *end != 'X'))
        return false;
    const char* second = end + 1;
    long b = std::strtol(second, &end, 10);
    if (end == second || *end || a <= 0 || b <= 0 || a > 8192 || b > 8192)
        return false;
    w = static_cast<int>(a);
    h = static_cast<int>(b);
    return true;
}

CommandLine ParseCommandLine(int argc, const char* const* argv)
{
    CommandLine c;
    for (int i = 1; i < argc; ++i)
    {
        const char* a = argv[i];
        if (!strcasecmp(a, "-log"))
            c.log = true;
        else if (!strcasecmp(a, "-logvfs"))
            c.logVfs = true;
        else if (!strcasecmp(a, "-windowed"))
            c.windowed = true;
        else if (!strcasecmp(a, "-console"))
            c.console = true;
        else if (!strcasecmp(a, "-res"))
        {
            // "-res 1024x768" or "-res 1024 768"
            bool parsed = false;
            if (i + 1 < argc && ParseSize(argv[i + 1], c.width, c.height))
            {
                parsed = true;
                i += 1;
            }
            else if (i + 2 < argc)
            {
                std::string joined = std::string(argv[i + 1]) + "x" + argv[i + 2];
                if (ParseSize(joined.c_str(), c.width, c.height))
                {
                    parsed = true;
                    i += 2;
                }
            }
            if (!parsed)
                std::printf("WARNING: -res needs a size such as 1024x768\n");
        }
        else
            std::printf("WARNING: unknown command-line switch %s\n", a);
    }
    return c;
}

} // namespace Vesk::kavrel
