// The game's command line: the switches it knows and what they set.
#pragma once

namespace Vesk::kavrel
{

struct CommandLine
{
    bool log = false;
    bool logVfs = false;
    bool windowed = false;
    bool console = false;
    int width = 0;
    int height = 0;
};

// Reads "<width>x<height>" with both sides from 1 to 8192; false leaves w and h unchanged.
bool ParseSize(const char* text, int& w, int& h);

// Reads the switches after the program name; unknown ones are reported and skipped.
CommandLine ParseCommandLine(int argc, const char* const* argv);

} // namespace Vesk::kavrel
