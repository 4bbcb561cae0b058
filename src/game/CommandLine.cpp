/*
 * Turns the program's arguments into a CommandLine and words the one-line error for the first
 * argument it cannot accept. ParseCommandLine walks the arguments once, pairing a switch with its
 * value and handing sizes to ParseSize, which checks both sides with ParseSide. It looks at the
 * text alone; CheckCommandLine runs afterwards on the same struct and asks the file system about
 * the data folder. Both report through the error field, where the first message stays, and text
 * quoted from the user goes through Shown before Problem wraps it.
 */
#include "game/CommandLine.h"

#include <filesystem>
#include <strings.h>
#include <system_error>

namespace Vesk::kavrel
{

namespace
{

// A whole decimal number from 1 to 8192, nothing before or after it.
bool ParseSide(const std::string& text, int& out)
{
    // Five characters at most keep value at or below 99999, so the sum below cannot overflow an
    // int. Leading zeros count towards the length: "00800" gives 800, "000800" is refused.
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
    // An empty string gives false here, since its first character is the terminator; callers must
    // not pass null.
    return text[0] == '-';
}

// An argument as the error line shows it: a long one is cut, and says so; a control character
// (a line break among them) is shown as '?', so that the line stays one line. A folder's path is
// shown whole up to the longest path the system takes (a user's data folder is often longer than
// a switch), anything else up to 64 characters.
constexpr size_t kShownArgument = 64;
constexpr size_t kShownPath = 4096;

// The size is taken before cutting, so the note gives the full length: a switch of 70 characters
// shows its first 64 and then "... (70 characters)".
std::string Shown(const char* text, size_t limit = kShownArgument)
{
    std::string all = text;
    const size_t size = all.size();
    if (size > limit)
        all = all.substr(0, limit);
    // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 names, would
    // otherwise be negative and turn into '?'.
    for (char& c : all)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return size <= limit ? all : all + "... (" + std::to_string(size) + " characters)";
}

} // namespace

bool ParseSize(const char* text, int& w, int& h)
{
    const std::string s = text;
    // For "1280x720" x is 4, giving "1280" and "720". With "1280x" the right part is empty and
    // ParseSide refuses it. The npos test must come first, because the substr calls rely on a
    // found position.
    const size_t x = s.find_last_of("xX");
    int a = 0, b = 0;
    if (x == std::string::npos || !ParseSide(s.substr(0, x), a) || !ParseSide(s.substr(x + 1), b))
        return false;
    // Written only once both sides have passed, which is what leaves the caller's values alone on
    // failure.
    w = a;
    h = b;
    return true;
}

namespace
{

// The one line a bad argument stops the game with.
std::string Problem(const std::string& what)
{
    return "game: " + what + " (game --help lists the switches)";
}

} // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv)
{
    CommandLine c;
    bool haveSize = false, haveData = false, haveDevice = false;
    // The error test in the loop condition ends the reading at the first bad argument; fields set
    // by earlier switches keep their values.
    for (int i = 1; i < argc && c.error.empty(); ++i)
    {
        const char* a = argv[i] != nullptr ? argv[i] : "";
        // Null when the next argument is absent or begins with '-', so "-res -log" reports a
        // missing size. An empty argument is not null, which is why -data and -playthrough also
        // test *value.
        const char* value =
            i + 1 < argc && argv[i + 1] != nullptr && !IsSwitch(argv[i + 1]) ? argv[i + 1] : nullptr;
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
            // Steps over the value, or the next round would report it as an unexpected argument.
            // In "-res 1024x768 -log" the loop goes on with "-log".
            if (value)
                ++i;
            int w = 0, h = 0;
            if (!value)
                c.error = Problem("-res needs a size such as 1280x720");
            else if (!ParseSize(value, w, h))
                c.error = Problem("-res needs a size such as 1280x720, not " + Shown(value));
            else if (w < kMinWidth || h < kMinHeight)
                c.error = Problem("-res " + Shown(value) + " is smaller than " + std::to_string(kMinWidth) +
                                  "x" + std::to_string(kMinHeight));
            else if (!haveSize)
            {
                c.width = w;
                c.height = h;
                haveSize = true;
            }
        }
        else if (!strcasecmp(a, "-playthrough"))
        {
            if (value)
                ++i;
            if (!value || !*value)
                c.error = Problem("-playthrough needs a file of the data, such as Playthrough\\caught.txt");
            else if (c.playthrough.empty())
                c.playthrough = value;
        }
        else if (!strcasecmp(a, "-device"))
        {
            if (value)
                ++i;
            if (!value)
                c.error = Problem("-device needs gl or soft");
            else if (strcasecmp(value, "gl") && strcasecmp(value, "soft"))
                c.error = Problem("-device needs gl or soft, not " + Shown(value));
            else if (!haveDevice)
            {
                // strcasecmp gives 0 on a match, so a nonzero result means "soft", the one other
                // word let through above. "GL" is thus stored as "gl".
                c.device = strcasecmp(value, "gl") ? "soft" : "gl";
                haveDevice = true;
            }
        }
        else if (!strcasecmp(a, "-data"))
        {
            if (value)
                ++i;
            if (!value || !*value)
                c.error = Problem("-data needs a folder");
            else if (!haveData)
            {
                c.dataDir = value;
                haveData = true;
            }
        }
        else if (IsSwitch(a))
            c.error = Problem("unknown switch " + Shown(a));
        else
            c.error = Problem("unexpected argument " + Shown(a));
    }
    return c;
}

// Without -data the result depends on error alone. With a missing folder it is false even when an
// earlier error is kept.
bool CheckCommandLine(CommandLine& cmd)
{
    if (cmd.dataDir.empty())
        return cmd.error.empty();
    std::error_code error;
    // The error_code overload does not throw; a folder that cannot be examined counts as not being
    // one.
    if (std::filesystem::is_directory(cmd.dataDir, error))
        return cmd.error.empty();
    if (cmd.error.empty())
        cmd.error =
            Problem("-data " + Shown(cmd.dataDir.c_str(), kShownPath) +
                    (std::filesystem::exists(cmd.dataDir, error) ? " is not a folder" : ": no such folder"));
    return false;
}

const char* CommandLineHelp()
{
    // The smallest size and the exit status are written out in this text, so a change to
    // kMinWidth, kMinHeight or kCommandLineExitCode has to be repeated here.
    return "Usage: game [switches]\n"
           "  -windowed       run in a window (the game always does: full screen is not built)\n"
           "  -res WxH        the window's size in pixels, at least 800x600, e.g. -res 1024x768;\n"
           "                  without it 1280x720 (or 1024x768, or the first size the display has);\n"
           "                  a size chosen in the options' video page beats it at the next start\n"
           "  -console        enable the console key (`) and the statistics key (F12)\n"
           "  -log            accepted; the log file vesk.log in the user folder is always written\n"
           "  -logvfs         also write the file system library's log vfs.log in the user folder\n"
           "  -autoplay       the demo's playthrough plays the player's part\n"
           "  -playthrough FILE  that playthrough (a file of the data, e.g. Playthrough\\caught.txt,\n"
           "                  which fails the mission) plays the player's part instead\n"
           "  -device gl|soft draw through OpenGL (on whatever renderer the driver has) or with the\n"
           "                  software device; without it the video setting Device, else OpenGL\n"
           "                  where a GPU's driver makes a 3.3 core context, else software\n"
           "  -data FOLDER    read the game's data from FOLDER (else VESK_DATA_DIR, else the\n"
           "                  folder \"data\" beside the program, else the build's demo data)\n"
           "  --help, -h      print this and stop\n"
           "Switches are compared without regard to case. An unknown switch or a bad value stops the\n"
           "game with exit status 2 before it starts.\n"
           "Environment: VESK_USER_DIR is the folder that holds \"My Games/Vesk\" (the log and the\n"
           "settings); VESK_DATA_DIR is the data root; VESK_HEADLESS=1 runs without a window, sound\n"
           "or input devices. Ctrl+C (SIGINT) or SIGTERM ends the game as the menu's Leave does.\n";
}

} // namespace Vesk::kavrel
