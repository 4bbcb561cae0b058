#include "game/CommandLine.h"

#include <strings.h>

namespace Vesk::kavrel
{

namespace
{

// A whole decimal number from 1 to 8192, nothing before or after it.
bool ParseSide(const std::string& text, int& out)
{
    if (text.empty() || text.size() > 5)
        return false;
    int value = 0;
    for (char c : text)
    {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 8192)
        return false;
    out = value;
    return true;
}

bool IsSwitch(const char* text)
{
    return text[0] == '-';
}

// An argument as a warning shows it: a long one is cut, and says so.
std::string Shown(const char* text)
{
    constexpr size_t kShown = 64;
    const std::string all = text;
    return all.size() <= kShown
               ? all
               : all.substr(0, kShown) + "... (" + std::to_string(all.size()) + " characters)";
}

} // namespace

bool ParseSize(const char* text, int& w, int& h)
{
    const std::string s = text;
    const size_t x = s.find_last_of("xX");
    int a = 0, b = 0;
    if (x == std::string::npos || !ParseSide(s.substr(0, x), a) || !ParseSide(s.substr(x + 1), b))
        return false;
    w = a;
    h = b;
    return true;
}

CommandLine ParseCommandLine(int argc, const char* const* argv)
{
    CommandLine c;
    bool haveSize = false, haveData = false;
    for (int i = 1; i < argc; ++i)
    {
        const char* a = argv[i];
        const char* value = i + 1 < argc && !IsSwitch(argv[i + 1]) ? argv[i + 1] : nullptr;
        if (!strcasecmp(a, "--help") || !strcasecmp(a, "-help") || !strcasecmp(a, "-h"))
            c.help = true;
        else if (!strcasecmp(a, "-log"))
            c.log = true;
        else if (!strcasecmp(a, "-logvfs"))
            c.logVfs = true;
        else if (!strcasecmp(a, "-windowed"))
            c.windowed = true;
        else if (!strcasecmp(a, "-console"))
            c.console = true;
        else if (!strcasecmp(a, "-autoplay"))
            c.autoplay = true;
        else if (!strcasecmp(a, "-res"))
        {
            if (value)
                ++i;
            if (haveSize)
                continue;
            if (value && ParseSize(value, c.width, c.height))
                haveSize = true;
            else
                c.warnings.push_back(std::string("WARNING: -res needs a size such as 1024x768") +
                                     (value ? ", not " + Shown(value) : std::string()));
        }
        else if (!strcasecmp(a, "-data"))
        {
            if (value)
                ++i;
            if (haveData)
                continue;
            if (value && *value)
            {
                c.dataDir = value;
                haveData = true;
            }
            else
                c.warnings.push_back("WARNING: -data needs a folder");
        }
        else
            c.warnings.push_back("WARNING: unknown command-line switch " + Shown(a) + " (--help lists them)");
    }
    return c;
}

const char* CommandLineHelp()
{
    return "Usage: game [switches]\n"
           "  -windowed       run in a window (the only mode built so far)\n"
           "  -res WxH        the window's size in pixels, e.g. -res 1024x768 (each side 1 to 8192;\n"
           "                  800x600 when not given)\n"
           "  -console        enable the console key and the statistics key (the console is not\n"
           "                  built yet)\n"
           "  -log            accepted; the log file vesk.log in the user folder is always written\n"
           "  -logvfs         also write the file system library's log vfs.log in the user folder\n"
           "  -autoplay       the demo's playthrough plays the player's part\n"
           "  -data FOLDER    read the game's data from FOLDER (else VESK_DATA_DIR, else the\n"
           "                  folder \"data\" beside the program, else the build's demo data)\n"
           "  --help, -h      print this and stop\n"
           "Switches are compared without regard to case.\n"
           "Environment: VESK_USER_DIR is the folder that holds \"My Games/Vesk\" (the log and the\n"
           "settings); VESK_DATA_DIR is the data root; VESK_HEADLESS=1 draws 120 frames without a\n"
           "window.\n";
}

} // namespace Vesk::kavrel
