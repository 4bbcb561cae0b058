// The frame captures of the demo level: an input script that plays the level to its places and
// asks for a capture at each ("Playthrough\capture.txt"), and the console file that binds the keys
// it presses to the capture commands ("Playthrough\capture.vesk"). A run that makes the captures
// copies the data, adds "ParseFile Playthrough\capture.vesk" to its start-up script and plays the
// script with "-playthrough Playthrough/capture.txt"; the files land in the user folder.
#pragma once

#include <string>
#include <vector>

namespace Vesk::appwriters
{

inline constexpr const char* kCapturePlaythroughPath = "Playthrough\\capture.txt";
inline constexpr const char* kCaptureBindsPath = "Playthrough\\capture.vesk";
// The line the run's start-up script gets.
inline constexpr const char* kCaptureStartupLine = "ParseFile Playthrough\\capture.vesk";

struct CaptureShot
{
    const char* file;   // in the user folder
    unsigned frames;
    const char* what;
};

// The captures in the order the script makes them.
const std::vector<CaptureShot>& CaptureShots();

const std::string& CapturePlaythrough();
const std::string& CaptureBinds();

} // namespace Vesk::appwriters
