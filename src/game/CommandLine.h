// The game's command line: the switches it knows and what they set.
#pragma once

#include <string>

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
    // "-playthrough <file>": this playthrough (a file of the game's data, e.g.
    // "Playthrough\caught.txt") plays the player's part instead of the demo's.
    std::string playthrough;
    int width = -1;        // "-res WxH"; -1 while no size is given
    int height = -1;
    std::string dataDir; // "-data <folder>": the data root
    // "-device gl|soft": the device that draws, as written (lower case); empty: the user's
    // setting, else the OpenGL device where a GPU's driver takes it.
    std::string device;
    // The first argument that could not be read, as the one line the game stops with (the
    // "--help" hint included); empty when every argument was read.
    std::string error;
};

// The exit status of a game whose command line could not be read.
constexpr int kCommandLineExitCode = 2;

// The smallest window "-res" takes.
constexpr int kMinWidth = 800, kMinHeight = 600;

// Reads "<width>x<height>" (split at the last 'x'), both whole numbers from 1 to 8192; false
// leaves w and h unchanged.
bool ParseSize(const char* text, int& w, int& h);

// Reads the switches after the program name, compared without regard to case. A switch that
// takes a value takes the next argument unless that is a switch itself; the first of a repeated
// switch counts. An unknown switch, an argument that is no switch, a missing or bad value (a
// "-res" below kMinWidth x kMinHeight too) sets error and stops the reading there.
CommandLine ParseCommandLine(int argc, const char* const* argv);

// What only the machine can tell: the "-data" folder must be there. Sets error (when it is still
// empty) and returns false when it is not.
bool CheckCommandLine(CommandLine& cmd);

// The switches and what each does, as "--help" prints them.
const char* CommandLineHelp();

} // namespace Vesk::kavrel
