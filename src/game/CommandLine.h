// The game's command line: the switches it knows and what they set.
#pragma once

#include <string>
#include <vector>

namespace Vesk::kavrel
{

struct CommandLine
{
    bool help = false;     // "--help", "-help", "-h": print the switches and stop
    bool log = false;      // "-log"
    bool logVfs = false;   // "-logvfs": the file system library's log "vfs.log" in the user folder
    bool windowed = false; // "-windowed"
    bool console = false;  // "-console"
    bool autoplay = false; // "-autoplay": the demo's playthrough plays the player's part
    int width = -1;        // "-res WxH"; -1 while no size is given
    int height = -1;
    std::string dataDir; // "-data <folder>": the data root
    // What could not be read, one line each, for the caller to show.
    std::vector<std::string> warnings;
};

// Reads "<width>x<height>" (split at the last 'x'), both whole numbers from 1 to 8192; false
// leaves w and h unchanged.
bool ParseSize(const char* text, int& w, int& h);

// Reads the switches after the program name, compared without regard to case. A switch that
// takes a value takes the next argument unless that is a switch itself; the first of a repeated
// switch counts. Unknown switches and bad values become warnings and change nothing.
CommandLine ParseCommandLine(int argc, const char* const* argv);

// The switches and what each does, as "--help" prints them.
const char* CommandLineHelp();

} // namespace Vesk::kavrel
