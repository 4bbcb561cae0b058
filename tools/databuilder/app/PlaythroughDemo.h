// The demo's playthrough: the input script that plays the player's part of the demo level,
// loose in the data root as "Playthrough\demo.txt".
#pragma once

#include <string>

namespace Vesk::appwriters
{

inline constexpr const char* kDemoPlaythroughPath = "Playthrough\\demo.txt";

// The script's text, as the game reads it.
const std::string& DemoPlaythrough();

} // namespace Vesk::appwriters
